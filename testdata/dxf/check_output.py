#!/usr/bin/python3
"""Checks DXF files our writer made with an independent library (Debian's python3-ezdxf).

Run from this folder: /usr/bin/python3 check_output.py expected/*.dxf
Every file must load and pass ezdxf's audit without errors or fixes. For each file
one line is printed: the file name, the layer entries (without the "0" and
"Defpoints" layers ezdxf adds), then per polyface POLYLINE its layer, vertex count and
face count. expected/ezdxf_counts.txt keeps these lines; the writer tests compare our
own count of the same files with them.
"""
import sys

import ezdxf


def counts(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    if auditor.errors or auditor.fixes:
        for entry in list(auditor.errors) + list(auditor.fixes):
            print(path, "audit:", entry.message, file=sys.stderr)
        raise SystemExit(1)
    layers = [layer.dxf.name for layer in doc.layers if layer.dxf.name not in ("0", "Defpoints")]
    parts = [path.split("/")[-1], "layers=" + ",".join(layers)]
    for entity in doc.modelspace():
        if entity.dxftype() == "POLYLINE" and entity.is_poly_face_mesh:
            vertices, faces = entity.indexed_faces()
            parts.append("%s:%d:%d" % (entity.dxf.layer, len(vertices), len(list(faces))))
    return " ".join(parts)


if __name__ == "__main__":
    for name in sys.argv[1:]:
        print(counts(name))
