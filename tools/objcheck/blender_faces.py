# Imports OBJ files with Blender's own OBJ importer and prints, like tinyobj_faces.py,
# "shape <file> <object> <material of each face>" and, for every material whose
# node tree holds an image, "map <file> <material> <image file name>". Run by hand:
#   blender -b --factory-startup --python tools/objcheck/blender_faces.py -- FILE.obj...
import os
import sys

import bpy

files = sys.argv[sys.argv.index("--") + 1:]
for path in files:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.wm.obj_import(filepath=os.path.abspath(path))
    name = os.path.basename(path)
    for obj in sorted(bpy.context.scene.objects, key=lambda o: o.name):
        if obj.type != "MESH":
            continue
        slots = [s.material.name if s.material else "-" for s in obj.material_slots]
        faces = [slots[p.material_index] if slots else "-" for p in obj.data.polygons]
        print(f"shape {name} {obj.name} {' '.join(faces)}")
    for material in bpy.data.materials:
        if material.node_tree:
            for node in material.node_tree.nodes:
                if node.type == "TEX_IMAGE" and node.image:
                    print(f"map {name} {material.name} {os.path.basename(node.image.filepath)}")
