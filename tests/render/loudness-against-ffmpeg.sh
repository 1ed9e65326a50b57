#!/usr/bin/env bash
# The renderer's loudness figures against an independent meter, ffmpeg's ebur128 filter:
# integrated loudness and loudness range within 0.1 LU, true peak within 0.1 dB, for the demo's
# input and renders (stereo), a mono and a 5.1 file, per file and for a batch of files together.
# ffmpeg prints one decimal, so its figure is itself up to 0.05 away from its own measure: the
# tolerance is 0.1 plus that rounding.
# Usage: loudness-against-ffmpeg.sh RENDER_TOOL WORK_DIR [RUNNER...]
set -euo pipefail
tool=$1
work=$2
shift 2
runner=("$@")
rm -rf "$work"
mkdir -p "$work"
cd "$work"

render() { "${runner[@]}" "$tool" "$@"; }
failures=0

# ffmpeg's summary: "I: ... LUFS", "LRA: ... LU", "Peak: ... dBFS", or its concat of several files.
ffmpeg_figures() {
  local inputs=() filter="ebur128=peak=true"
  for f in "$@"; do inputs+=(-i "$f"); done
  if [ $# -gt 1 ]; then
    local pads=""
    for ((i = 0; i < $#; i++)); do pads+="[$i:a]"; done
    filter="${pads}concat=n=$#:v=0:a=1,ebur128=peak=true"
    ffmpeg -nostats -hide_banner -nostdin "${inputs[@]}" -filter_complex "$filter" -f null - 2>&1
  else
    ffmpeg -nostats -hide_banner -nostdin "${inputs[@]}" -af "$filter" -f null - 2>&1
  fi | awk '/Summary:/ {s = 1} s && $1 == "I:" {i = $2} s && $1 == "LRA:" {r = $2} s && $1 == "Peak:" {p = $2}
            END {print i, r, p}'
}

# Our report's loudness line for "in" or "out" (the last such line: a batch's is its summary).
our_figures() { # report which
  awk -v which="$2" '$1 == which && $3 == "LUFS" {i = $2; r = $4; p = $6} END {print i, r, p}' "$1"
}

compare() { # label ours(3) theirs(3)
  local label=$1
  shift
  if ! awk -v label="$label" -v i1="$1" -v r1="$2" -v p1="$3" -v i2="$4" -v r2="$5" -v p2="$6" 'BEGIN {
      di = i1 - i2; if (di < 0) di = -di
      dr = r1 - r2; if (dr < 0) dr = -dr
      dp = p1 - p2; if (dp < 0) dp = -dp
      printf "%-28s ours I %7s LRA %5s TP %6s  ffmpeg I %6s LRA %4s TP %5s\n", label, i1, r1, p1, i2, r2, p2
      if (i1 == "" || i2 == "" || di > 0.15 || dr > 0.15 || dp > 0.15) exit 1
    }'; then
    echo "FAIL: $label differs from ffmpeg's ebur128 by more than 0.1 (plus its rounding)"
    failures=$((failures + 1))
  fi
}

render --demo demo > /dev/null
ffmpeg -nostdin -loglevel error -i demo/input.wav -af "pan=mono|c0=FL" -c:a pcm_f32le mono.wav
ffmpeg -nostdin -loglevel error -i demo/input.wav \
  -af "pan=5.1|c0=FL|c1=FR|c2=0.5*FL+0.5*FR|c3=0.3*FL|c4=0.7*FL|c5=0.6*FR" -c:a pcm_f32le surround.wav

# One file at a time: its input and its output.
for case in "demo/input.wav:" "mono.wav:--set Thresh=0.4" "surround.wav:--set Thresh=0.3 --set More=0.3" \
            "demo/input.wav:--set Thresh=0.2 --set Fader=0.8" "demo/input.wav:--preset demo/tape-push.preset"; do
  in=${case%%:*}
  read -r -a opts <<< "${case#*:}"
  name=$(basename "$in" .wav)
  render "$in" "out-$name.wav" -f "${opts[@]}" > "report-$name.txt"
  read -r -a ours_in <<< "$(our_figures "report-$name.txt" in)"
  read -r -a ours_out <<< "$(our_figures "report-$name.txt" out)"
  read -r -a theirs_in <<< "$(ffmpeg_figures "$in")"
  read -r -a theirs_out <<< "$(ffmpeg_figures "out-$name.wav")"
  compare "$name in (${case#*:})" "${ours_in[@]}" "${theirs_in[@]}"
  compare "$name out (${case#*:})" "${ours_out[@]}" "${theirs_out[@]}"
done

# A batch: every input and every output measured as one programme.
mkdir -p batch
render demo/defaults.wav demo/bus-glue.wav demo/tape-push.wav -o batch --set Thresh=0.3 -j 2 > report-batch.txt
read -r -a ours_in <<< "$(our_figures report-batch.txt in)"
read -r -a ours_out <<< "$(our_figures report-batch.txt out)"
read -r -a theirs_in <<< "$(ffmpeg_figures demo/defaults.wav demo/bus-glue.wav demo/tape-push.wav)"
read -r -a theirs_out <<< "$(ffmpeg_figures batch/defaults.wav batch/bus-glue.wav batch/tape-push.wav)"
compare "batch in" "${ours_in[@]}" "${theirs_in[@]}"
compare "batch out" "${ours_out[@]}" "${theirs_out[@]}"

if [ "$failures" -gt 0 ]; then
  echo "$failures figures disagree"
  exit 1
fi
echo "all figures agree"
