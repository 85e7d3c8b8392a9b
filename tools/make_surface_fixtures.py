#!/usr/bin/python3
"""Writes the fixtures of polygons that keep their surface on the import roads:
polygons that visit a point twice (a keyhole ring, a repeated outline), quads whose
projection crosses itself, an OBJ whose last line has no line end, COLLADA strips
and fans, and DXF faces with repeated corners (with ezdxf, Debian's python3-ezdxf).

Run from the top of the repository: /usr/bin/python3 tools/make_surface_fixtures.py
"""
import math

import ezdxf

OBJ = "testdata/obj/"
DAE = "testdata/collada/"
DXF = "testdata/dxf/"


def ring(count, radius):
    return [(radius * math.cos(2 * math.pi * i / count), radius * math.sin(2 * math.pi * i / count), 0.0)
            for i in range(count)]


def keyhole_corners(outer, inner):
    # Outer ring counter-clockwise, a bridge to the inner ring, the inner ring the
    # other way round, and the bridge back: outer + inner + 2 corners.
    corners = list(range(outer)) + [0, outer]
    corners += [outer + i for i in range(inner - 1, 0, -1)] + [outer]
    return corners


def obj_files():
    points = ring(32, 2.0) + ring(32, 1.0)
    with open(OBJ + "keyhole.obj", "w") as f:
        f.write("# A ring of 32 outer and 32 inner corners as one polygon joined by a bridge\n")
        for x, y, z in points:
            f.write("v %g %g %g\n" % (x, y, z))
        for x, y, z in points:
            f.write("vt %g %g\n" % (x / 4 + 0.5, y / 4 + 0.5))
        f.write("f %s\n" % " ".join("%d/%d" % (c + 1, c + 1) for c in keyhole_corners(32, 32)))

    with open(OBJ + "repeated_outline.obj", "w") as f:
        f.write("# A cube of six quads with a normal per face, and a square whose outline runs five times\n")
        cube = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
        for p in cube + [(3, 0, 0), (4, 0, 0), (4, 1, 0), (3, 1, 0)]:
            f.write("v %g %g %g\n" % p)
        faces = [((1, 4, 3, 2), (0, 0, -1)), ((5, 6, 7, 8), (0, 0, 1)), ((1, 2, 6, 5), (0, -1, 0)),
                 ((2, 3, 7, 6), (1, 0, 0)), ((3, 4, 8, 7), (0, 1, 0)), ((4, 1, 5, 8), (-1, 0, 0))]
        for _, n in faces:
            f.write("vn %g %g %g\n" % n)
        f.write("g cube\n")
        for i, (face, _) in enumerate(faces):
            f.write("f %s\n" % " ".join("%d//%d" % (c, i + 1) for c in face))
        f.write("g square\n")
        f.write("f %s\n" % " ".join(str(c) for c in [9, 10, 11, 12] * 5))

    with open(OBJ + "crossing_quads.obj", "w") as f:
        f.write("# A quad bent so that its projection crosses itself, and a flat bow tie\n")
        for p in [(0, 0, 0), (1, 0, 2), (0.4, 1.5, -0.1), (0, 1, 0.6), (3, 0, 0), (4, 1, 0), (4, 0, 0), (3, 1, 0)]:
            f.write("v %g %g %g\n" % p)
        f.write("g warped\nf 1 2 3 4\ng bowtie\nf 5 6 7 8\n")

    with open(OBJ + "last_line.obj", "wb") as f:
        f.write(b"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng triangle1\nf 1 2 3\ng triangle2\nf 4 2 1")


DAE_HEAD = """<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
"""


def floats(values):
    return " ".join("%g" % v for v in values)


def source(sid, values, params):
    count = len(values) // len(params)
    names = "".join('<param name="%s" type="float"/>' % p for p in params)
    return ("""      <source id="%s"><float_array id="%s-array" count="%d">%s</float_array>
        <technique_common><accessor source="#%s-array" count="%d" stride="%d">%s</accessor></technique_common>
      </source>
""" % (sid, sid, len(values), floats(values), sid, count, len(params), names))


def geometry(gid, sources, primitives):
    return ("""    <geometry id="%s" name="%s"><mesh>
%s      <vertices id="%s-vertices"><input semantic="POSITION" source="#%s-positions"/></vertices>
%s    </mesh></geometry>
""" % (gid, gid, sources, gid, gid, primitives))


def scene(nodes):
    body = "".join("""      <node id="%s" name="%s"><instance_geometry url="#%s">%s</instance_geometry></node>
""" % (n, n, g, binds) for n, g, binds in nodes)
    return """  <library_visual_scenes><visual_scene id="scene">
%s  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
""" % body


MATERIALS = """  <library_effects>
    <effect id="red-fx"><profile_COMMON><technique sid="t"><lambert><diffuse><color>1 0 0 1</color></diffuse></lambert></technique></profile_COMMON></effect>
    <effect id="blue-fx"><profile_COMMON><technique sid="t"><lambert><diffuse><color>0 0 1 1</color></diffuse></lambert></technique></profile_COMMON></effect>
  </library_effects>
  <library_materials>
    <material id="red" name="red"><instance_effect url="#red-fx"/></material>
    <material id="blue" name="blue"><instance_effect url="#blue-fx"/></material>
  </library_materials>
"""

BIND = """<bind_material><technique_common><instance_material symbol="first" target="#red"/><instance_material symbol="second" target="#blue"/></technique_common></bind_material>"""


def dae_keyhole():
    points = ring(32, 2.0) + ring(32, 1.0)
    corners = keyhole_corners(32, 32)
    sources = source("keyhole-positions", [v for p in points for v in p], ["X", "Y", "Z"])
    sources += source("keyhole-uv", [v for p in points for v in (p[0] / 4 + 0.5, p[1] / 4 + 0.5)], ["S", "T"])
    p = " ".join("%d %d" % (c, c) for c in corners)
    prim = """      <polylist count="1"><input semantic="VERTEX" source="#keyhole-vertices" offset="0"/>
        <input semantic="TEXCOORD" source="#keyhole-uv" offset="1" set="0"/>
        <vcount>%d</vcount><p>%s</p></polylist>
""" % (len(corners), p)
    with open(DAE + "keyhole.dae", "w") as f:
        f.write(DAE_HEAD + "  <library_geometries>\n" + geometry("keyhole", sources, prim) +
                "  </library_geometries>\n" + scene([("keyhole", "keyhole", "")]))


def dae_strips():
    # A cube of six strips, normals, positions and UVs at offsets 0, 1 and 2 (the
    # positions not first); a fan of 8 corners and a strip with a repeated index in
    # one mesh with two materials.
    cube = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
    faces = [((0, 3, 2, 1), (0, 0, -1)), ((4, 5, 6, 7), (0, 0, 1)), ((0, 1, 5, 4), (0, -1, 0)),
             ((1, 2, 6, 5), (1, 0, 0)), ((2, 3, 7, 6), (0, 1, 0)), ((3, 0, 4, 7), (-1, 0, 0))]
    sources = source("cube-positions", [v for p in cube for v in p], ["X", "Y", "Z"])
    sources += source("cube-normals", [v for _, n in faces for v in n], ["X", "Y", "Z"])
    sources += source("cube-uv", [0, 0, 1, 0, 1, 1, 0, 1], ["S", "T"])
    strips = ""
    for i, (face, _) in enumerate(faces):
        # A quad a b c d as the strip a b d c.
        order = [(face[0], 0), (face[1], 1), (face[3], 3), (face[2], 2)]
        strips += "<p>%s</p>" % " ".join("%d %d %d" % (i, v, uv) for v, uv in order)
    prim = """      <tristrips count="6"><input semantic="NORMAL" source="#cube-normals" offset="0"/>
        <input semantic="VERTEX" source="#cube-vertices" offset="1"/>
        <input semantic="TEXCOORD" source="#cube-uv" offset="2" set="0"/>
        %s</tristrips>
""" % strips
    fan = ring(7, 1.0)
    fan_points = [(0.0, 0.0, 0.0)] + fan + [(3, 0, 0), (4, 0, 0), (3, 1, 0), (4, 1, 0), (3, 2, 0)]
    fan_sources = source("mixed-positions", [v for p in fan_points for v in p], ["X", "Y", "Z"])
    fan_p = " ".join(str(i) for i in range(8))
    # The strip 8 9 10 10 11 12: the triangles 9 10 10 and 10 10 11 repeat an index and go.
    mixed = """      <trifans count="1" material="first"><input semantic="VERTEX" source="#mixed-vertices" offset="0"/><p>%s</p></trifans>
      <tristrips count="1" material="second"><input semantic="VERTEX" source="#mixed-vertices" offset="0"/><p>8 9 10 10 11 12</p></tristrips>
""" % fan_p
    with open(DAE + "strips_fans.dae", "w") as f:
        f.write(DAE_HEAD + MATERIALS + "  <library_geometries>\n" + geometry("cube", sources, prim) +
                geometry("mixed", fan_sources, mixed) + "  </library_geometries>\n" +
                scene([("cube", "cube", ""), ("mixed", "mixed", BIND)]))


def dxf_files():
    # A sphere of 3DFACEs whose pole triangles repeat their first corner (8 at each
    # pole, 16 quads between), 3DFACEs with each pair of corners equal, and a
    # polyface whose faces repeat an index.
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    rings, segments = 4, 8

    def at(r, s):
        theta = math.pi * r / rings
        phi = 2 * math.pi * s / segments
        return (round(math.sin(theta) * math.cos(phi), 6), round(math.sin(theta) * math.sin(phi), 6),
                round(math.cos(theta), 6))

    for r in range(rings):
        for s in range(segments):
            a, b, c, d = at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)
            if r == 0:
                msp.add_3dface([a, b, c, d], dxfattribs={"layer": "sphere"})  # a == b: the north pole
            elif r == rings - 1:
                msp.add_3dface([c, d, a, b], dxfattribs={"layer": "sphere"})  # c == d: the south pole
            else:
                msp.add_3dface([a, b, c, d], dxfattribs={"layer": "sphere"})
    pairs = [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
    for k, (i, j) in enumerate(pairs):
        corners = [(5 + k, 0, 0), (6 + k, 0, 0), (6 + k, 1, 0), (5 + k, 1, 0)]
        corners[j] = corners[i]
        msp.add_3dface(corners, dxfattribs={"layer": "pairs"})
    pf = msp.add_polyface(dxfattribs={"layer": "polyface"})
    pf.append_face([(0, 5, 0), (0, 5, 0), (1, 5, 0), (1, 6, 0)])
    pf.append_face([(2, 5, 0), (3, 5, 0), (3, 5, 0), (3, 6, 0)])
    pf.append_face([(4, 5, 0), (5, 5, 0), (5, 6, 0), (4, 5, 0)])
    pf.append_face([(6, 5, 0), (6, 5, 0), (6, 5, 0), (7, 6, 0)])
    doc.saveas(DXF + "repeated_corners.dxf")


obj_files()
dae_keyhole()
dae_strips()
dxf_files()
