#!/usr/bin/python3
# Loads OBJ files with Debian's python3-tinyobjloader, an implementation independent
# of ours, and prints per file one line per shape: "shape <file> <name> <material of
# each face>" ("-" for a face without material), and one line per material with a
# diffuse texture: "map <file> <material> <texture file name>". Run by hand; the OBJ
# road tests compare what they read with the lines stored in
# testdata/obj/expected/tinyobj_faces.txt.
import os
import sys

import tinyobjloader

for path in [os.path.abspath(p) for p in sys.argv[1:]]:
    reader = tinyobjloader.ObjReader()
    config = tinyobjloader.ObjReaderConfig()
    config.triangulate = False
    # Libraries are looked up beside the file.
    os.chdir(os.path.dirname(path))
    name = os.path.basename(path)
    if not reader.ParseFromFile(name, config):
        print(f"{name} failed: {reader.Error()}")
        continue
    materials = reader.GetMaterials()
    for shape in reader.GetShapes():
        ids = shape.mesh.material_ids
        names = [materials[i].name if i >= 0 else "-" for i in ids]
        print(f"shape {name} {shape.name} {' '.join(names)}")
    for material in materials:
        if material.diffuse_texname:
            print(f"map {name} {material.name} {material.diffuse_texname}")
