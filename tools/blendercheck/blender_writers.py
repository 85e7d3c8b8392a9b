# Imports COLLADA or OBJ files into an empty Blender scene and prints what the
# writers' road tests check: each camera's lens and angles, each object's name, each
# mesh's shape keys, armature modifiers and vertex groups, and its world corners.
# Run by hand (not in CI) with Debian's blender 3.4:
#   blender -b --factory-startup --python tools/blendercheck/blender_writers.py -- FILE...
import math
import sys

import bpy


def load(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    if path.lower().endswith(".dae"):
        bpy.ops.wm.collada_import(filepath=path)
    else:
        bpy.ops.wm.obj_import(filepath=path)
    bpy.context.view_layer.update()


for path in sys.argv[sys.argv.index("--") + 1:]:
    load(path)
    print(f"== {path}")
    for obj in sorted(bpy.context.scene.objects, key=lambda o: o.name):
        line = f"object {obj.name!r} type {obj.type}"
        if obj.type == "CAMERA":
            cam = obj.data
            line += (f" lens {cam.lens:.4f} sensor {cam.sensor_width:.3f}"
                     f" angle_x {math.degrees(cam.angle_x):.4f} angle_y {math.degrees(cam.angle_y):.4f}")
        if obj.type == "MESH":
            keys = [k.name for k in obj.data.shape_keys.key_blocks] if obj.data.shape_keys else []
            armatures = [m.object.name for m in obj.modifiers if m.type == "ARMATURE" and m.object]
            line += f" keys {keys} armatures {armatures} groups {[g.name for g in obj.vertex_groups]}"
            corners = sorted(tuple(round(c, 4) for c in obj.matrix_world @ v.co) for v in obj.data.vertices)
            line += f" corners {corners}"
        print(line)
