#!/usr/bin/env bash
# The bash completion of ferrovox-render completes what the tool itself lists: options, control
# names after --set, factory presets after --preset.
# Usage: CheckCompletion.sh <completion script> <ferrovox-render>
set -u
source "$1"
tool=$2
fail=0
expect() { # <words...> -- <expected completions>
    local words=() want
    while [ "$1" != "--" ]; do words+=("$1"); shift; done
    shift
    want="$*"
    COMP_WORDS=("$tool" "${words[@]}")
    COMP_CWORD=${#words[@]}
    COMPREPLY=()
    _ferrovox_render
    local got="${COMPREPLY[*]}"
    if [ "$got" != "$want" ]; then
        echo "completing '${words[*]}': got '$got', expected '$want'"
        fail=1
    fi
}
expect --set Th -- Thresh=
expect --set cha -- ""
expect --set Cha -- Cha/Bus=
expect --preset ta -- tape-warmth
expect --preset bus -- bus-glue
expect --pre -- --precision --preset
expect --list-p -- --list-presets
expect --format pcm -- pcm24 pcm16
exit $fail
