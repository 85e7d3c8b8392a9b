#!/bin/sh
# Takes COLLADA sources through the program (source -> scene text -> .dae) and shows
# what Blender 3.4 (at its default import settings) and python3-collada make of the
# source and of the written document: Blender's bounding boxes at the first and last
# key frame, python3-collada's world matrices. Run by hand (not in CI):
#   tools/blendercheck/unit_roads.sh build/dev/scenebridge OUTPUT_FOLDER [SOURCE.dae...]
# Without sources it takes the moving square beside this script and testdata's
# skinned and animated documents.
set -e
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
shift 2
[ $# -gt 0 ] || set -- "$here/moving_square.dae" "$here/../../testdata/collada/skin_morph_anim.dae" \
    "$here/../../testdata/collada/skin_pycollada.dae"
mkdir -p "$out"
for source in "$@"; do
    name=$(basename "$source" .dae)
    "$program" "$source" "$out/$name.txt" -1 binary DEZ202000 MayaZUp False True False False False False False \
        False Import False 0 Unreal >/dev/null
    "$program" "$out/$name.txt" "$out/${name}_written.dae" -1 binary DEZ202000 MayaZUp False False False False \
        False False False False Blender False 0 Unreal >/dev/null
    blender -b --factory-startup --python "$here/blender_frames.py" -- "$source" "$out/${name}_written.dae" \
        2>/dev/null | grep -E '^(==|frame)'
    /usr/bin/python3 "$here/pycollada_frames.py" "$out/${name}_written.dae"
done
