#!/usr/bin/env bash
# Qtractor's plug-in scanner on Ferrovox.clap, with a private HOME under the build folder: it
# reads "CLAP:<file>" lines and prints one line per plug-in found (name, audio ins:outs, MIDI
# ins:outs, parameters in:out, ...); both plug-ins must be there with their ports and controls.
#   qtractor-scan.sh <Ferrovox.clap> <work folder>
# Exits 77 (skipped) when Qtractor is not installed.
set -euo pipefail
clap=$1 work=$2
scanners=(/usr/lib/*/qtractor/qtractor_plugin_scan)
scanner=${scanners[0]}
if [ ! -x "$scanner" ]; then
  echo "Qtractor is not installed (package qtractor): skipped"
  exit 77
fi
mkdir -p "$work/home"
# Only CLAP lines: an unknown hint would stop the scanner reading.
out=$(echo "CLAP:$clap" | HOME=$work/home timeout 120 "$scanner")
echo "$out"
for expected in "CLAP|Ferrovox|2:2|0:0|22:0|" "CLAP|Ferrovox Mono|1:1|0:0|21:0|"; do
  if ! grep -qF "$expected" <<<"$out"; then
    echo "missing: $expected"
    exit 1
  fi
done
