#!/usr/bin/python3
# Writes testdata/dxf/thin_faces.dxf with Debian's python3-ezdxf: 3DFACEs stored with a
# repeated corner, one of them thin (two of its corners 4e-7 apart, closer than the
# readers' welding tolerance, yet an area of 2e-7), and one without an area. Reads the
# file back with ezdxf and prints its 3DFACEs and those with an area, the line kept in
# testdata/dxf/expected/ezdxf_faces.txt.
import os

import ezdxf

HERE = os.path.dirname(os.path.abspath(__file__))
doc = ezdxf.new("R2000")
msp = doc.modelspace()
# A triangle whose third corner is repeated.
msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (1, 1, 0)], dxfattribs={"layer": "Faces"})
# A thin triangle whose third corner is repeated.
msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 4e-7, 0), (1, 4e-7, 0)], dxfattribs={"layer": "Faces"})
# A triangle whose first corner is repeated last.
msp.add_3dface([(2, 0, 0), (3, 0, 0), (3, 1, 0), (2, 0, 0)], dxfattribs={"layer": "Faces"})
# Two corners, each given twice: no area.
msp.add_3dface([(5, 0, 0), (6, 0, 0), (5, 0, 0), (6, 0, 0)], dxfattribs={"layer": "Faces"})
path = os.path.join(HERE, "thin_faces.dxf")
doc.saveas(path)


def area(face):
    corners = [face.dxf.vtx0, face.dxf.vtx1, face.dxf.vtx2, face.dxf.vtx3]
    total = ezdxf.math.Vec3()
    for i in range(1, 3):
        total += (corners[i] - corners[0]).cross(corners[i + 1] - corners[0])
    return total.magnitude / 2


faces = ezdxf.readfile(path).modelspace().query("3DFACE")
print(f"thin_faces.dxf faces={len(faces)} with_area={sum(1 for f in faces if area(f) > 0)}")
