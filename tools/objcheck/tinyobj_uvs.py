#!/usr/bin/python3
# Loads OBJ files with Debian's python3-tinyobjloader, an implementation independent
# of ours, and prints one line per face corner: "uv <file> <vertex index> <u> <v>"
# (0-based vertex index over the whole file, the corner's texture coordinate with six
# decimals, or "-" for a corner without one). Run by hand; the OBJ road tests compare
# the lines stored in testdata/obj/expected/tinyobj_uvs.txt with the UVs of the scene
# text the file was written from.
import os
import sys

import tinyobjloader

for path in [os.path.abspath(p) for p in sys.argv[1:]]:
    reader = tinyobjloader.ObjReader()
    config = tinyobjloader.ObjReaderConfig()
    config.triangulate = False
    os.chdir(os.path.dirname(path))
    name = os.path.basename(path)
    if not reader.ParseFromFile(name, config):
        print(f"{name} failed: {reader.Error()}")
        continue
    texcoords = reader.GetAttrib().texcoords
    for shape in reader.GetShapes():
        for index in shape.mesh.indices:
            t = index.texcoord_index
            uv = f"{texcoords[2 * t]:.6f} {texcoords[2 * t + 1]:.6f}" if t >= 0 else "-"
            print(f"uv {name} {index.vertex_index} {uv}")
