#!/bin/bash
# Races texture exports against a texture swapped under them. A scene text naming
# tex.png is written, RUNS times each, to OBJ (the texture is copied beside the
# output) and to binary DEZ 7 with the media embedded, while another process keeps
# replacing tex.png by a regular file, a symbolic link to /proc/self/environ and a
# FIFO. The exports run with a marker in their environment. Fails when an output or
# a copied texture holds the marker (the environment was published), when a run
# outlives its timeout (a hang), or when a run crashes; prints the distinct notes
# the runs wrote on standard error with their counts.
#
#   scripts/texturerace.sh BUILD/scenebridge [RUNS] [SWAPPER_USER]
#
# With SWAPPER_USER (run as root), the texture folder belongs to that user and the
# swapper runs as that user.
set -euo pipefail
bin=$(realpath "$1")
runs=${2:-1000}
user=${3:-}
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
swapper=
cleanup() {
    set +e
    [ -n "$swapper" ] && kill "$swapper" 2>/dev/null && wait "$swapper" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
chmod 755 "$work"
mkdir "$work/tex" "$work/out"
printf '\211PNG\r\n\032\nregular texture bytes\n' >"$work/tex/regular.png"
sed "s|@TESTDATA@/obj/wood.png|$work/tex/tex.png|" "$source/testdata/obj/expected/textured_box.txt" >"$work/scene.txt"
cp "$work/tex/regular.png" "$work/tex/tex.png"
marker="texturerace_$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"

# Each state comes in by rename, so the name always exists and changes at once.
swap='cd "$1"; while :; do
    cp regular.png next && mv -f next tex.png
    ln -sfn /proc/self/environ next && mv -Tf next tex.png
    mkfifo next && mv -f next tex.png
done'
if [ -n "$user" ]; then
    chown -R "$user" "$work/tex"
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups bash -c "$swap" _ "$work/tex" &
else
    bash -c "$swap" _ "$work/tex" &
fi
swapper=$!

args_obj=(-1 binary DEZ202000 MayaZUp False False False False False False False False Blender False 0 Unreal)
args_dez=(-1 binary DEZ202000 MayaZUp False False False False False False False False Blender True 0 Unreal)
hung=0 crashed=0 leaked=0 failed=0
notes="$work/notes"
: >"$notes"
for ((i = 0; i < runs; i++)); do
    for road in obj dez; do
        dir="$work/out/$road"
        rm -rf "$dir"
        mkdir "$dir"
        if [ $road = obj ]; then args=("${args_obj[@]}"); else args=("${args_dez[@]}"); fi
        rc=0
        (cd "$dir" && exec env TEXTURERACE_MARKER="$marker" timeout -k 5 20 "$bin" "$work/scene.txt" "o.$road" "${args[@]}") \
            >"$work/stdout" 2>"$work/stderr" || rc=$?
        case $rc in
            0) ;;
            124 | 137) hung=$((hung + 1)); echo "run $i $road: timed out" ;;
            255) failed=$((failed + 1)) ;;
            *) crashed=$((crashed + 1)); echo "run $i $road: exit status $rc" ;;
        esac
        if grep -rqa "$marker" "$dir"; then
            leaked=$((leaked + 1))
            echo "run $i $road: the environment was published:"
            grep -rla "$marker" "$dir"
        fi
        sed "s|$work|WORK|g; s|[0-9][0-9]*|N|g" "$work/stderr" >>"$notes"
    done
done
echo "$((2 * runs)) exports: $hung timed out, $crashed crashed, $failed failed (255), $leaked published the environment"
echo "Notes on standard error (count, text with numbers as N):"
sort "$notes" | uniq -c | sort -rn
[ $hung -eq 0 ] && [ $crashed -eq 0 ] && [ $leaked -eq 0 ]
