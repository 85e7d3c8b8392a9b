# Imports COLLADA files into an empty Blender scene at its default import settings
# and prints, at the first and the last key frame of the imported animation, each
# object with its parent and, for a mesh, the world bounding box of its deformed
# points (skins and shape keys applied).
# Run by hand (not in CI) with Debian's blender 3.4:
#   blender -b --factory-startup --python tools/blendercheck/blender_frames.py -- FILE...
import sys

import bpy


def report(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.wm.collada_import(filepath=path)
    ranges = [action.frame_range for action in bpy.data.actions]
    first = int(min((r[0] for r in ranges), default=1))
    last = int(max((r[1] for r in ranges), default=first))
    print(f"== {path}")
    for frame in sorted({first, last}):
        bpy.context.scene.frame_set(frame)
        graph = bpy.context.evaluated_depsgraph_get()
        for obj in sorted(bpy.context.scene.objects, key=lambda o: o.name):
            line = f"frame {frame} {obj.name} {obj.type} parent {obj.parent.name if obj.parent else '-'}"
            if obj.type == "MESH":
                evaluated = obj.evaluated_get(graph)
                points = [evaluated.matrix_world @ v.co for v in evaluated.to_mesh().vertices]
                low = [round(min(p[i] for p in points), 4) for i in range(3)]
                high = [round(max(p[i] for p in points), 4) for i in range(3)]
                line += f" box {low} {high}"
                evaluated.to_mesh_clear()
            print(line)


for file in sys.argv[sys.argv.index("--") + 1:]:
    report(file)
