# Imports COLLADA or OBJ files into an empty Blender scene and prints what a user
# would see: each object with its name, each mesh with its vertex and face counts,
# bounding box and the corners that do not shade flat, each material with its alpha,
# and each image a material reads.
# Run by hand (not in CI) with Debian's blender 3.4:
#   blender -b --factory-startup --python tools/blendercheck/blender_report.py -- FILE...
import sys

import bpy
from mathutils import Vector


def clear():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def load(path):
    if path.lower().endswith(".dae"):
        bpy.ops.wm.collada_import(filepath=path)
    else:
        bpy.ops.wm.obj_import(filepath=path)


def material_alpha(material):
    if material.use_nodes:
        for node in material.node_tree.nodes:
            if node.type == "BSDF_PRINCIPLED":
                return node.inputs["Alpha"].default_value
    return material.diffuse_color[3]


def images(material):
    if not material.use_nodes:
        return []
    return [node.image.filepath for node in material.node_tree.nodes if node.type == "TEX_IMAGE" and node.image]


def report(path):
    clear()
    load(path)
    print(f"== {path}")
    bpy.context.view_layer.update()
    for obj in sorted(bpy.context.scene.objects, key=lambda o: o.name):
        line = f"object {obj.name} type {obj.type}"
        if obj.type == "MESH":
            corners = [obj.matrix_world @ Vector(c) for c in obj.bound_box]
            low = [min(c[i] for c in corners) for i in range(3)]
            high = [max(c[i] for c in corners) for i in range(3)]
            line += (f" vertices {len(obj.data.vertices)} faces {len(obj.data.polygons)}"
                     f" box {[round(v, 4) for v in low]} {[round(v, 4) for v in high]}")
            mesh = obj.data
            mesh.calc_normals_split()
            # Corners whose shading normal leaves their face's normal: 0 for a mesh
            # that shades flat.
            bent = sum(1 for p in mesh.polygons for i in p.loop_indices
                       if mesh.loops[i].normal.dot(p.normal) < 0.999)
            line += f" custom_normals {mesh.has_custom_normals} corners_off_face_normal {bent}"
        print(line)
    for material in bpy.data.materials:
        print(f"material {material.name} alpha {round(material_alpha(material), 4)} images {images(material)}")


for file in sys.argv[sys.argv.index("--") + 1:]:
    report(file)
