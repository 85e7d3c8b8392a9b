#!/usr/bin/python3
"""Writes box_r2000.dxf with ezdxf (Debian's python3-ezdxf): a box standing on the XY
plane, 2 x 1 wide and 3 high along +Z, its corner at (1, 2, 0.5), as six 3DFACEs on
the layer "Décor", which an R2000 file holds in Windows-1252.

Run from this folder: /usr/bin/python3 make_box_fixture.py
"""
import ezdxf

doc = ezdxf.new("R2000")
doc.layers.new("Décor", dxfattribs={"color": 3})
msp = doc.modelspace()
corners = [(1 + 2 * dx, 2 + dy, 0.5 + 3 * dz) for dz in (0, 1) for dy in (0, 1) for dx in (0, 1)]
for face in [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]:
    msp.add_3dface([corners[i] for i in face], dxfattribs={"layer": "Décor"})
doc.saveas("box_r2000.dxf")
