#!/usr/bin/python3
# Makes the mesh fixtures of the converter's COLLADA road tests with Debian's
# python3-collada (run once by hand: the tests read the files it leaves, they never
# run it). Usage:
#   /usr/bin/python3 make_mesh_fixtures.py <output folder>
#   /usr/bin/python3 make_mesh_fixtures.py --dump <.dae> <dump file>
# The dump lists what python3-collada reads from a document: per geometry its
# positions, and per primitive its kind, polygon sizes, vertex indices, normals and
# texture coordinates by corner.
import sys

import numpy
import collada
from collada import scene, asset, source, geometry


def dump(path):
    document = collada.Collada(path)
    lines = []
    for geom in document.geometries:
        lines.append("geometry %s" % geom.id)
        for prim in geom.primitives:
            kind = type(prim).__name__
            lines.append("  %s count %d" % (kind, len(prim)))
            for poly in prim.polygons() if hasattr(prim, "polygons") else prim:
                corners = " ".join("%d" % v for v in poly.indices)
                lines.append("    corners %s" % corners)
                lines.append("    points %s" % " ".join("%.6f" % v for v in numpy.array(poly.vertices).flatten()))
                if poly.normals is not None:
                    lines.append("    normals %s" % " ".join("%.6f" % v for v in numpy.array(poly.normals).flatten()))
                for s, uvs in enumerate(poly.texcoords):
                    lines.append("    uv%d %s" % (s, " ".join("%.6f" % v for v in numpy.array(uvs).flatten())))
    return "\n".join(lines) + "\n"


if len(sys.argv) > 1 and sys.argv[1] == "--dump":
    with open(sys.argv[3], "w") as f:
        f.write(dump(sys.argv[2]))
    sys.exit(0)

out = sys.argv[1] if len(sys.argv) > 1 else "."
doc = collada.Collada()
doc.assetInfo.upaxis = asset.UP_AXIS.Y_UP
doc.assetInfo.unitmeter = 1.0
doc.assetInfo.unitname = "meter"

quad_points = numpy.array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0], dtype=float)
up = numpy.array([0, 0, 1, 0, 0, -1], dtype=float)
uv0 = numpy.array([0, 0, 1, 0, 1, 1, 0, 1], dtype=float)
uv1 = numpy.array([0.5, 0.5, 0.25, 0.75], dtype=float)


def geometry_of(gid, sources, build):
    geom = geometry.Geometry(doc, gid, gid, sources)
    build(geom)
    doc.geometries.append(geom)
    return geom


def positions(gid):
    return source.FloatSource(gid + "-pos", quad_points, ("X", "Y", "Z"))


# Triangles with normals and one UV set: VERTEX 0, NORMAL 1, TEXCOORD 2 set 0.
def build_triangles(geom):
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#tris-pos")
    inputs.addInput(1, "NORMAL", "#tris-nrm")
    inputs.addInput(2, "TEXCOORD", "#tris-uv0", set="0")
    indices = numpy.array([0, 0, 0, 1, 0, 1, 2, 0, 2, 0, 1, 0, 2, 1, 2, 3, 1, 3])
    geom.primitives.append(geom.createTriangleSet(indices, inputs, None))


tris = geometry_of("tris", [positions("tris"), source.FloatSource("tris-nrm", up, ("X", "Y", "Z")),
                            source.FloatSource("tris-uv0", uv0, ("S", "T"))], build_triangles)


# A polylist of a quad and a triangle with two UV sets and no normals.
def build_polylist(geom):
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#quad-pos")
    inputs.addInput(1, "TEXCOORD", "#quad-uv0", set="0")
    inputs.addInput(2, "TEXCOORD", "#quad-uv1", set="1")
    indices = numpy.array([0, 0, 0, 1, 1, 1, 2, 2, 0, 3, 3, 1, 1, 1, 0, 4, 0, 1, 2, 2, 0])
    geom.primitives.append(geom.createPolylist(indices, numpy.array([4, 3]), inputs, "m0"))


quad = geometry_of("quad", [positions("quad"), source.FloatSource("quad-uv0", uv0, ("S", "T")),
                            source.FloatSource("quad-uv1", uv1, ("S", "T"))], build_polylist)


# Polygons: a quad and a triangle, positions only.
def build_polygons(geom):
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#poly-pos")
    indices = [numpy.array([0, 1, 2, 3]), numpy.array([1, 4, 2])]
    geom.primitives.append(geom.createPolygons(indices, inputs, "m0"))


poly = geometry_of("poly", [positions("poly")], build_polygons)

nodes = [scene.Node("triangles", children=[scene.GeometryNode(tris, [])]),
         scene.Node("polylist", transforms=[scene.TranslateTransform(3, 0, 0)],
                    children=[scene.GeometryNode(quad, [])]),
         scene.Node("polygons", transforms=[scene.TranslateTransform(6, 0, 0)],
                    children=[scene.GeometryNode(poly, [])]),
         scene.Node("shared", transforms=[scene.TranslateTransform(0, 3, 0)],
                    children=[scene.GeometryNode(tris, [])])]
vs = scene.Scene("mesh_scene", nodes)
doc.scenes.append(vs)
doc.scene = vs
doc.write(out + "/meshes.dae")
