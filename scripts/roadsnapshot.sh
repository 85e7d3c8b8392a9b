#!/bin/bash
# Records what every road of a built scenebridge makes of every file under testdata/:
# each scene file read into a scene text (two sets of import arguments), and each
# scene text written to every output format. For each run it keeps the output (or its
# hash), standard output, standard error and the exit status, with the clock and the
# place of the runs taken out, so two snapshots compare with `diff -r`. The runs read
# a copy of testdata/ in a fresh temporary folder: a DEZ file's embedded media are
# extracted beside it, and a DEZ output stores texture paths relative to itself, so
# the copy keeps the source tree clean and the paths the same whichever checkout runs.
#
#   scripts/roadsnapshot.sh BUILD/scenebridge OUTDIR
set -euo pipefail
# Without faketime every run would fail alike and two snapshots would compare nothing.
if ! command -v faketime >/dev/null; then
    echo "roadsnapshot.sh needs faketime (Debian package faketime)" >&2
    exit 1
fi
bin=$(realpath "$1")
out=$2
source=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
cp -r "$source/testdata" "$repo/testdata"

one() {
    local bin=$1 repo=$2 out=$3 file=$4 road=$5 ext=$6
    shift 6
    local id
    id=$(echo "$file" | tr '/' '_')
    local dir="$repo/runs/$id.$road"
    mkdir -p "$dir"
    cd "$dir"
    local rc=0
    faketime -f '2020-01-02 03:04:05' "$bin" "$repo/$file" "o.$ext" "$@" >stdout 2>stderr || rc=$?
    echo "$rc" >rc
    sed -i "s|$repo|REPO|g; s|$dir|RUN|g" stdout stderr
    if [ -f "o.$ext" ]; then
        case $ext in
            txt|dae|obj|dxf|mtl) sed "s|$repo|REPO|g; s|$dir|RUN|g" "o.$ext" >"$out/$id.$road.$ext" ;;
            *) sha256sum <"o.$ext" >"$out/$id.$road.$ext.sha256" ;;
        esac
    fi
    for f in *; do
        case $f in stdout|stderr|rc|"o.$ext") ;; *) find "$f" -type f -exec sha256sum {} + >>"$out/$id.$road.extra" || true ;; esac
    done
    mv stdout "$out/$id.$road.stdout"
    mv stderr "$out/$id.$road.stderr"
    mv rc "$out/$id.$road.rc"
}
export -f one

cd "$repo"
{
    find testdata -type f \( -iname '*.dez' -o -iname '*.dae' -o -iname '*.obj' -o -iname '*.dxf' -o -iname '*.3ds' \) | sort | while read -r f; do
        echo "$f plain txt -1 binary DEZ202000 MayaZUp False False False False False False False False Import False 0 Unreal"
        echo "$f full txt 2.5 binary DEZ202000 Other True True False False True True True True DIVIVA False 0 Unity"
    done
    grep -rl --include='*.txt' '^\[Hierarchy,' testdata | sort | while read -r f; do
        echo "$f dez7 dez -1 binary DEZ202000 MayaZUp False False False False False False False False Blender False 0 Unreal"
        echo "$f dez7a dez -1 ascii DEZ202000 Other False False True True True False True False DIVIVA False 0.5 Unity"
        echo "$f dez6 dez -1 binary DEZ201000 MayaZUp False False False False False False False False Blender False 0 Unreal"
        echo "$f dez6a dez -1 ascii DEZ201000 MayaZUp False False False False False False False False Blender False 0 Unreal"
        echo "$f dae dae -1 binary DEZ202000 MayaZUp False False False False False False False False Blender False 0 Unreal"
        echo "$f daez dae 3 binary DEZ202000 Other False False True True True False True False DIVIVA False 0 Unity"
        echo "$f obj obj -1 binary DEZ202000 MayaZUp False False False False False False False False Blender False 0 Unreal"
        echo "$f dxf dxf -1 binary DEZ202000 MayaZUp False False False False False False False False Blender False 0 Unreal"
    done
} | xargs -P "$(nproc)" -L 1 bash -c 'one "$@"' _ "$bin" "$repo" "$out"
echo "$(ls "$out" | wc -l) files in $out"
