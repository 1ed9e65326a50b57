#!/usr/bin/env bash
# Ferrovox's VST3 bundle in Ardour 7, headless, with a private HOME under the build folder.
#   ardour-test.sh scan   <bundle> <work folder>
#       Ardour's VST3 scanner must accept the bundle and list both plug-ins.
#   ardour-test.sh render <bundle> <work folder> <ferrovox-render> <script folder>
#       A session with one stereo track renders a test signal through the stereo plug-in at a
#       non-default setting; the export must equal ferrovox-render's output of the same file
#       with the same settings and block size, bit for bit, in every frame that Ardour itself
#       leaves alone: its export ramps the first frames in, plug-in or not, which a second
#       export without the plug-in measures.
# Exits 77 (skipped) when Ardour is not installed.
set -euo pipefail

mode=$1 bundle=$2 work=$3
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if ! command -v ardour7-lua >/dev/null || [ ! -x "$scanner" ]; then
  echo "Ardour 7 is not installed (package ardour): skipped"
  exit 77
fi

export HOME=$work/home
installed=$HOME/.vst3/Ferrovox.vst3

scan() {
  rm -rf "$HOME/.vst3" "$HOME/.cache/ardour7/vst"
  mkdir -p "$HOME/.vst3"
  cp -r "$bundle" "$installed"
  # Ardour trusts a cache entry only if it is newer than the module (one-second resolution).
  find "$installed" -exec touch -h -d '2 minutes ago' {} +
  LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q "$installed"
  local cache
  cache=$(cat "$HOME"/.cache/ardour7/vst/*.v3i)
  for uid in 6291964CA6CD3E48EFBCBA3BE9287FDB F6187CE62C85C5B154ED5149FFDC653E; do
    if ! grep -q "uid=\"$uid\"" <<<"$cache"; then
      echo "Ardour's scan cache lacks the plug-in $uid:"
      echo "$cache"
      exit 1
    fi
  done
  echo "Ardour's VST3 scanner lists both plug-ins of $installed"
}

if [ "$mode" = scan ]; then
  scan
  exit 0
fi

render_tool=$4 scripts=$5
# Runs one Lua session script; Ardour 7 now and then crashes in a headless run (seen while
# recording and exporting with no plug-in in the session at all), so a run that dies of a signal
# is tried again, up to three times. A recording starts again from no session.
ardour_lua() {
  local log=$1 script=$2 status
  for try in 1 2 3; do
    status=0
    [ "$script" = "$scripts/record.lua" ] && rm -rf "$work/session"
    ardour7-lua "$script" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && return 0
    if [ "$status" -lt 128 ] || [ "$try" -eq 3 ]; then
      cat "$log"
      return 1
    fi
    echo "ardour7-lua $(basename "$script") died with status $status; running it once more"
  done
}
rate=44100 block=256
# The setting: every control that leaves the compressor alone (its clock runs from the
# instance's start, which Ardour's pre-roll moves), with the band gains flat.
settings=(Input=0.65 Cha/Bus=0.8 More=0.6 Lowpass=0.7 LowpasQ=0.3 Pan=0.45 Fader=0.9)
ardour_settings="12=0.65,13=0.8,15=0.6,16=0.7,17=0.3,20=0.45,21=0.9"

rm -rf "$work/session" "$work/out" "$work/signal"
mkdir -p "$work/out" "$work/signal" "$HOME/.config/ardour7/export"
cp "$scripts"/ferrovox-float.format "$scripts"/ferrovox-float.preset "$HOME/.config/ardour7/export/"
scan

export FERROVOX_SESSION=$work/session FERROVOX_RATE=$rate FERROVOX_BLOCK=$block FERROVOX_SECONDS=3
ardour_lua "$work/record.log" "$scripts/record.lua" || exit 1

# Replace the captured audio with a test signal of the same length and format: two sweeps with
# an offset, so no sample comes near the strip's input guard (whose noise depends on the seeds).
captures=("$work"/session/interchange/session/audiofiles/*%L.wav)
left=${captures[0]}
right=${left%\%L.wav}%R.wav
frames=$(soxi -s "$left" 2>/dev/null)
if [ "$frames" -le $((2 * rate)) ]; then
  echo "Ardour recorded only $frames frames"
  exit 1
fi
sox -r $rate -n -c 1 -b 32 -e floating-point "$work/signal/left.wav" synth "${frames}s" sine 110:1760 gain -4 dcshift 0.03
sox -r $rate -n -c 1 -b 32 -e floating-point "$work/signal/right.wav" synth "${frames}s" sine 140:1250 gain -5 dcshift -0.02
cp "$work/signal/left.wav" "$left"
cp "$work/signal/right.wav" "$right"
sox -M "$work/signal/left.wav" "$work/signal/right.wav" "$work/signal/stereo.wav"

export FERROVOX_OUT=$work/out FERROVOX_SET=$ardour_settings
ardour_lua "$work/export.log" "$scripts/export.lua" || exit 1
mkdir -p "$work/out/plain"
FERROVOX_OUT=$work/out/plain FERROVOX_SET=none ardour_lua "$work/export-plain.log" "$scripts/export.lua" || exit 1

set_args=()
for s in "${settings[@]}"; do
  set_args+=(--set "$s")
done
"$render_tool" "$work/signal/stereo.wav" "$work/out/renderer.wav" "${set_args[@]}" --block $block --quiet

raw() { sox "$1" -t f32 "$2" 2>/dev/null; }
raw "$work/out/render.wav" "$work/out/ardour.f32"
raw "$work/out/plain/render.wav" "$work/out/ardour-plain.f32"
raw "$work/out/renderer.wav" "$work/out/renderer.f32"
raw "$work/signal/stereo.wav" "$work/out/input.f32"
for f in ardour ardour-plain renderer input; do
  bytes=$(stat -c %s "$work/out/$f.f32")
  if [ "$bytes" -ne $((frames * 8)) ]; then
    echo "$f holds $bytes bytes, expected $((frames * 8))"
    exit 1
  fi
done
# The frames (8 bytes each; cmp -l counts bytes from 1) in which two raw files differ.
differing() { cmp -l "$1" "$2" | awk '{print int(($1 - 1) / 8)}' | uniq || true; }
# Ardour's own ramp: the frames its export without a plug-in changes.
ramp=$(differing "$work/out/ardour-plain.f32" "$work/out/input.f32" | tail -1)
ramp=$((${ramp:--1} + 1))
if [ "$ramp" -gt $((rate / 2)) ]; then
  echo "Ardour changes the first $ramp frames of a plain export: more than its ramp should"
  exit 1
fi
plugin_diff=$(differing "$work/out/ardour.f32" "$work/out/renderer.f32")
in_ramp=$(awk -v l=$ramp '$1 < l' <<<"$plugin_diff" | grep -c . || true)
after=$(awk -v l=$ramp '$1 >= l' <<<"$plugin_diff" | grep -c . || true)
echo "Ardour against ferrovox-render, $frames frames at $rate Hz in blocks of $block, ${settings[*]}:"
echo "  Ardour's export ramps in its first $ramp frames (its export without the plug-in does too);"
echo "  $in_ramp of them differ from the renderer's output, and $after frames after them"
if [ "$after" -ne 0 ]; then
  echo "  first differing frame after the ramp: $(awk -v l=$ramp '$1 >= l' <<<"$plugin_diff" | head -1)"
  exit 1
fi
