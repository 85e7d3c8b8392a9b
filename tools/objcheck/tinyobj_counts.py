#!/usr/bin/python3
# Loads OBJ files with Debian's python3-tinyobjloader, an implementation independent
# of ours, and prints one line per file: name, vertices, texture coordinates,
# normals, faces and materials. Run by hand on the files the OBJ tests write; the
# tests compare their own counts with the lines stored in
# testdata/obj/expected/tinyobj_counts.txt.
import os
import sys

import tinyobjloader

for path in [os.path.abspath(p) for p in sys.argv[1:]]:
    reader = tinyobjloader.ObjReader()
    config = tinyobjloader.ObjReaderConfig()
    config.triangulate = False
    # Libraries are looked up beside the file.
    os.chdir(os.path.dirname(os.path.abspath(path)))
    if not reader.ParseFromFile(os.path.basename(path), config):
        print(f"{os.path.basename(path)} failed: {reader.Error()}")
        continue
    attrib = reader.GetAttrib()
    faces = sum(len(shape.mesh.num_face_vertices) for shape in reader.GetShapes())
    print(f"{os.path.basename(path)} {len(attrib.vertices) // 3} {len(attrib.texcoords) // 2} "
          f"{len(attrib.normals) // 3} {faces} {len(reader.GetMaterials())}")
