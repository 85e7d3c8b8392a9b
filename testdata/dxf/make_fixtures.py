#!/usr/bin/python3
"""Writes the DXF road fixtures with ezdxf (Debian's python3-ezdxf).

Run from this folder: /usr/bin/python3 make_fixtures.py
The expected scene texts in expected/ come from our own program and are checked by
hand when a fixture changes.
"""
import ezdxf


def polyface_r12():
    # A polyface box side and a face with an invisible edge, on a coloured layer.
    doc = ezdxf.new("R12")
    doc.layers.new("WALL", dxfattribs={"color": 1})
    doc.layers.new("Off", dxfattribs={"color": -3})
    msp = doc.modelspace()
    pf = msp.add_polyface(dxfattribs={"layer": "wall"})
    pf.append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    pf.append_face([(0, 0, 0), (1, 0, 0), (1, 0, 1)])
    pf2 = msp.add_polyface(dxfattribs={"layer": "Off", "color": 5})
    pf2.append_face([(0, 0, 2), (1, 0, 2), (1, 1, 2)])
    msp.add_line((0, 0, 0), (5, 5, 5), dxfattribs={"layer": "lines"})
    doc.saveas("polyface_r12.dxf")


def faces_r2000():
    # Two 3DFACEs sharing an edge, a triangle written with a repeated corner, a
    # dropped degenerate face, an LWPOLYLINE and a circle the reader passes over.
    doc = ezdxf.new("R2000")
    doc.layers.new("Faces", dxfattribs={"color": 3})
    msp = doc.modelspace()
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], dxfattribs={"layer": "Faces"})
    msp.add_3dface([(1, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 0)], dxfattribs={"layer": "Faces"})
    msp.add_3dface([(0, 0, 1), (1, 0, 1), (0, 1, 1), (0, 1, 1)], dxfattribs={"layer": "Faces", "color": 11})
    msp.add_3dface([(0, 0, 2), (0, 0, 2), (1, 0, 2)], dxfattribs={"layer": "Faces"})
    msp.add_lwpolyline([(0, 0), (3, 0), (3, 3)], dxfattribs={"layer": "Faces"})
    msp.add_circle((0, 0), 2)
    doc.saveas("faces_r2000.dxf")


def blocks(version, name):
    # Nested blocks: OUTER holds a face and two INSERTs of INNER; the model space
    # inserts OUTER scaled and rotated, and INNER with a negative base point.
    doc = ezdxf.new(version)
    inner = doc.blocks.new("INNER", base_point=(-1, -2, 0))
    inner.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0)], dxfattribs={"color": 2})
    outer = doc.blocks.new("OUTER")
    outer.add_3dface([(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0)])
    outer.add_blockref("INNER", (5, 0, 0))
    outer.add_blockref("INNER", (0, 5, 0))
    msp = doc.modelspace()
    msp.add_blockref("OUTER", (1, 2, 3), dxfattribs={"xscale": 2, "yscale": 3, "zscale": 4, "rotation": 90})
    msp.add_blockref("INNER", (0, 0, 0))
    msp.add_blockref("MISSING", (0, 0, 0))
    doc.saveas(name)


def mesh_crlf():
    # A polymesh (M x N, not a polyface: passed over) and a polyface, saved with
    # CRLF line ends.
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    mesh = msp.add_polymesh(size=(2, 2))
    for m in range(2):
        for n in range(2):
            mesh.set_mesh_vertex((m, n), (m, n, 0))
    pf = msp.add_polyface(dxfattribs={"layer": "Crlf", "color": 250})
    pf.append_face([(0, 0, 0), (0, 1, 0), (0, 1, 1), (0, 0, 1)])
    doc.saveas("mesh_crlf.dxf")
    with open("mesh_crlf.dxf", "rb") as f:
        data = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    with open("mesh_crlf.dxf", "wb") as f:
        f.write(data)


polyface_r12()
faces_r2000()
blocks("R12", "blocks_r12.dxf")
blocks("R2000", "blocks_r2000.dxf")
mesh_crlf()
