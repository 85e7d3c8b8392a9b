#!/bin/sh
# Takes the writers' fixtures through the program (scene text -> .dae and .obj) and
# shows what Blender 3.4 and python3-collada make of them: camera lens and angles
# (COLLADA cameras given by one angle, both, or one and an aspect ratio, through the
# scene text), names outside plain ASCII letters, a rigged mesh with two shapes, and
# quads under a scaled, rotated parent; the .dae files are checked against the schema.
# Run by hand (not in CI):
#   tools/blendercheck/writer_roads.sh build/dev/scenebridge OUTPUT_FOLDER
set -e
here=$(cd "$(dirname "$0")" && pwd)
data=$here/../../testdata
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2
shift 2
mkdir -p "$out"
cd "$out"
export_road() {
    "$program" "$1" "$2" -1 binary DEZ202000 MayaZUp False False False False False False False False Blender False 0 \
        Unreal >/dev/null
}
import_road() {
    "$program" "$1" "$2" -1 binary DEZ202000 MayaZUp False True False False False False False False Import False 0 \
        Unreal >/dev/null
}
for form in "<yfov>37.8492</yfov><aspect_ratio>1.5</aspect_ratio>" "<xfov>50</xfov>" "<yfov>37.8492</yfov>" \
    "<xfov>54.4</xfov><yfov>37.8492</yfov>"; do
    name=camera$(printf '%s' "$form" | tr -dc '0-9')
    printf '%s' "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\"><asset><unit meter=\"1\"/><up_axis>Z_UP</up_axis></asset><library_cameras><camera id=\"cam\"><optics><technique_common><perspective>$form<znear>0.1</znear><zfar>100</zfar></perspective></technique_common></optics></camera></library_cameras><library_visual_scenes><visual_scene id=\"s\"><node id=\"eye\" name=\"eye\"><instance_camera url=\"#cam\"/></node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>" >"$name.dae"
    import_road "$name.dae" "$name.txt"
    export_road "$name.txt" "${name}_written.dae"
    set -- "$@" "$name.dae" "${name}_written.dae"
done
/usr/bin/python3 - <<'PY'
names = ["Würfel", "日本語", "Box001-Pivot", "0", "my box", 'a&b<c>"d']
out = ["[FrameRate,30.000000]", ""]
out += [f"[Hierarchy,{i},MESH,{n},-1]" for i, n in enumerate(names)] + [""]
for i, n in enumerate(names):
    out += [f"[Node,{i},BindPose,,{i}]", f"[Node,{i},DefaultPose,,{i}]", f"[Node,{i},Polygon,{n},0]",
            f"[Node,{i},PolygonMaterial,,0]", f"[Node,{i},Vertex,,0]", f"[Node,{i},Visibility,,1]", ""]
for kind in ("DefaultPose", "BindPose"):
    out += [f"[{kind},{i},1,0,0,0,0,1,0,0,0,0,1,0,{2 * i},0,0,1]" for i in range(len(names))] + [""]
out += ["[Vertex,0,0,3,0,0,0]", "[Vertex,0,1,3,1,0,0]", "[Vertex,0,2,3,0,1,0]", "", "", "[Polygon,0,0,1,0,1,2]", "",
        "[PolygonMaterial,0,0,1,0]"]
open("names.txt", "w").write("\n".join(out) + "\n")
PY
sed 's/^\[Node,3,Polygon,Skinned,0\]$/&\n[Node,3,Shape,Smile,0]\n[Node,3,Shape,Frown,1]/' \
    "$data/collada/skin_morph_anim.txt" >rig.txt
cp "$data/converter/scaled_parent.txt" scaled_parent.txt
for scene in names rig scaled_parent; do
    export_road "$scene.txt" "$scene.dae"
    export_road "$scene.txt" "$scene.obj"
done
blender -b --factory-startup --python "$here/blender_writers.py" -- "$@" names.dae names.obj rig.dae \
    scaled_parent.dae scaled_parent.obj 2>/dev/null | grep -E '^(==|object)'
/usr/bin/python3 "$here/pycollada_writers.py" names.dae rig.dae scaled_parent.dae
"$here/validate_schema.sh" names.dae rig.dae scaled_parent.dae ./*_written.dae
