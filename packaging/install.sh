#!/bin/sh
# Installs Ferrovox from this folder (the Linux tarball) into the user's plug-in folders, or
# under a prefix, and removes it again.
#   ./install.sh                   plug-ins into ~/.vst, ~/.vst3, ~/.clap, ~/.lv2; presets into
#                                  ~/.vst3/presets and ~/.local/share/ferrovox; ferrovox-render
#                                  into ~/.local/bin (man page and bash completion beside it)
#   ./install.sh --prefix DIR      into DIR/lib/{vst,vst3,clap,lv2}, DIR/bin and DIR/share
#   ./install.sh --uninstall [--prefix DIR]   removes exactly what the install put there
# Every installed path is listed in <data folder>/ferrovox/installed-files, which --uninstall
# reads; folders are removed only when they are left empty.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
prefix=""
uninstall=0
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 2; }
                  prefix=$2; shift 2 ;;
        --prefix=*) prefix=${1#--prefix=}; shift ;;
        --uninstall) uninstall=1; shift ;;
        -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "install.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
    esac
done

if [ -n "$prefix" ]; then
    case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
    vst=$prefix/lib/vst; vst3=$prefix/lib/vst3; clap=$prefix/lib/clap; lv2=$prefix/lib/lv2
    bin=$prefix/bin; share=$prefix/share
    vst3presets=$share/vst3/presets; data=$share/ferrovox
    man=$share/man/man1; completion=$share/bash-completion/completions
else
    : "${HOME:?HOME is not set}"
    vst=$HOME/.vst; vst3=$HOME/.vst3; clap=$HOME/.clap; lv2=$HOME/.lv2
    bin=$HOME/.local/bin; share=${XDG_DATA_HOME:-$HOME/.local/share}
    vst3presets=$HOME/.vst3/presets; data=$share/ferrovox
    man=$share/man/man1; completion=$share/bash-completion/completions
fi
list=$data/installed-files

if [ $uninstall -eq 1 ]; then
    if [ ! -f "$list" ]; then
        echo "install.sh: nothing to remove: $list does not exist" >&2
        exit 1
    fi
    # Files first, then the folders the install created, deepest first, each only if empty.
    created=$(mktemp)
    grep '^d ' "$list.dirs" 2>/dev/null | cut -c3- | sort -r > "$created" || true
    grep '^f ' "$list" | cut -c3- | while IFS= read -r path; do rm -f "$path"; done
    rm -f "$list" "$list.dirs"
    while IFS= read -r path; do rmdir "$path" 2>/dev/null || true; done < "$created"
    rm -f "$created"
    echo "Ferrovox removed."
    exit 0
fi

if [ -f "$list" ]; then
    echo "install.sh: Ferrovox is installed there already; run $0 --uninstall${prefix:+ --prefix $prefix} first" >&2
    exit 1
fi
files=$(mktemp) dirs=$(mktemp)
trap 'rm -f "$files" "$dirs"' EXIT
# makedir <folder>: creates it and every missing parent, listing each folder it creates.
makedir() {
    [ -d "$1" ] && return 0
    makedir "$(dirname "$1")"
    mkdir "$1"
    echo "d $1" >> "$dirs"
}
# copy <source file or folder> <destination folder>: the source's tree under the destination,
# every folder created and every file written listed.
copy() {
    src=$1 dest=$2
    base=$(basename "$src")
    makedir "$dest"
    (cd "$(dirname "$src")" && find "$base" -type d) | sort | while IFS= read -r d; do makedir "$dest/$d"; done
    (cd "$(dirname "$src")" && find "$base" ! -type d) | sort | while IFS= read -r f; do
        cp -p "$(dirname "$src")/$f" "$dest/$f"
        echo "f $dest/$f" >> "$files"
    done
}
makedir "$data"

copy "$here/vst/Ferrovox.so" "$vst"
copy "$here/vst3/Ferrovox.vst3" "$vst3"
copy "$here/clap/Ferrovox.clap" "$clap"
copy "$here/lv2/ferrovox.lv2" "$lv2"
copy "$here/presets/vst3/quillstone" "$vst3presets"
copy "$here/presets/ferrovox/presets" "$data"
copy "$here/bin/ferrovox-render" "$bin"
copy "$here/man/ferrovox-render.1" "$man"
copy "$here/bash-completion/ferrovox-render" "$completion"
cp "$files" "$list"
cp "$dirs" "$list.dirs"

echo "Ferrovox installed: VST2 $vst, VST3 $vst3, CLAP $clap, LV2 $lv2, ferrovox-render $bin."
echo "Remove it with: $0 --uninstall${prefix:+ --prefix $prefix}"
