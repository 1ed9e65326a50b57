#!/usr/bin/env bash
# The LV2 plug-in's meters in Ardour 7, headless, with a private HOME under the work folder:
# Ardour must list the two meter ports as outputs with their names, and while its Dummy
# backend's sine plays through the stereo strip, the gain reduction must read above 1 dB with
# the compressor hard at work (Thresh 0) and 0 with it out (Thresh 1), and the output peak must
# read a level (above the meter's floor of -70 dBFS).
#   ardour-meters.sh <bundle folder> <work folder> <lua script>
# Exits 77 (skipped) when Ardour is not installed.
set -euo pipefail
bundle=$1 work=$2 script=$3
if ! command -v ardour7-lua >/dev/null; then
  echo "Ardour 7 is not installed (package ardour): skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/home"
export HOME=$work/home LV2_PATH=$(dirname "$bundle")
export FERROVOX_URI=https://quillstone.example/plugins/ferrovox
# Ports: 22 controls, 2 audio inputs, 2 outputs, then the meters.
export FERROVOX_THRESH_PORT=8 FERROVOX_CONTROLS=22 FERROVOX_GR_PORT=26 FERROVOX_PEAK_PORT=27

# Ardour 7 now and then crashes in a headless run; a run that dies of a signal is tried again.
log=$work/meters.log
for try in 1 2 3; do
  status=0
  rm -rf "$work/session"
  FERROVOX_SESSION=$work/session ardour7-lua "$script" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && break
  if [ "$status" -lt 128 ] || [ "$try" -eq 3 ]; then
    cat "$log"
    exit 1
  fi
  echo "ardour7-lua died with status $status; running it once more"
done
grep -E "^(port|meter) " "$log"

fail() {
  echo "FAIL: $1"
  cat "$log"
  exit 1
}
grep -q "^port 26 output=true name=Gain Reduction$" "$log" || fail "no Gain Reduction output port"
grep -q "^port 27 output=true name=Output Peak$" "$log" || fail "no Output Peak output port"
read -r working_gr working_peak < <(awk -F'[ =]' '/^meter thresh=0 / {print $5, $7}' "$log")
read -r off_gr off_peak < <(awk -F'[ =]' '/^meter thresh=1 / {print $5, $7}' "$log")
[ -n "${working_gr:-}" ] && [ -n "${off_gr:-}" ] || fail "no meter readings"
awk -v g="$working_gr" 'BEGIN {exit !(g > 1.0)}' || fail "gain reduction $working_gr dB while compressing"
awk -v g="$off_gr" 'BEGIN {exit !(g == 0)}' || fail "gain reduction $off_gr dB with the compressor out"
for p in "$working_peak" "$off_peak"; do
  awk -v p="$p" 'BEGIN {exit !(p > -70.0 && p <= 6.0)}' || fail "output peak $p dBFS"
done
echo "Ardour shows both meters; gain reduction $working_gr dB compressing, $off_gr dB out"
