#!/usr/bin/python3
# Writes testdata/dxf/zero_area_faces.dxf with Debian's python3-ezdxf: a 3DFACE whose
# four corners share one x and lie on one line (two of them 1e-12 apart, the last
# repeated), so it encloses no area; a small face whose corners are 4e-7 apart, away
# from the origin; and a plain quad. Reads the file back with ezdxf and prints its
# 3DFACEs and those with an area, the line kept in testdata/dxf/expected/ezdxf_faces.txt.
import os

import ezdxf

HERE = os.path.dirname(os.path.abspath(__file__))
doc = ezdxf.new("R2000")
msp = doc.modelspace()
# Three distinct corners on one line, the third repeated: no area.
msp.add_3dface([(2, 0, 0), (2, 1, 1), (2, 1 + 1e-12, 1 + 1e-12), (2, 1 + 1e-12, 1 + 1e-12)],
               dxfattribs={"layer": "Faces"})
# A small triangle, its corners 4e-7 apart, the third repeated.
msp.add_3dface([(5, 5, 5), (5 + 4e-7, 5, 5), (5, 5 + 4e-7, 5), (5, 5 + 4e-7, 5)], dxfattribs={"layer": "Faces"})
# A plain quad.
msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], dxfattribs={"layer": "Faces"})
path = os.path.join(HERE, "zero_area_faces.dxf")
doc.saveas(path)


def area(face):
    corners = [face.dxf.vtx0, face.dxf.vtx1, face.dxf.vtx2, face.dxf.vtx3]
    total = ezdxf.math.Vec3()
    for i in range(1, 3):
        total += (corners[i] - corners[0]).cross(corners[i + 1] - corners[0])
    return total.magnitude / 2


faces = ezdxf.readfile(path).modelspace().query("3DFACE")
print(f"zero_area_faces.dxf faces={len(faces)} with_area={sum(1 for f in faces if area(f) > 0)}")
