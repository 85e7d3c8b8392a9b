#!/usr/bin/python3
# Makes the COLLADA fixtures of the converter's road tests with Debian's
# python3-collada (run once by hand: the tests read the files it leaves, they never
# run it). Usage: /usr/bin/python3 make_fixtures.py <output folder> [<written .dae> <dump file>]
import sys

import numpy
import collada
from collada import scene, asset, source, geometry

out = sys.argv[1] if len(sys.argv) > 1 else "."


def triangle(mesh, gid):
    verts = numpy.array([0, 0, 0, 1, 0, 0, 0, 1, 0], dtype=float)
    src = source.FloatSource(gid + "-verts", verts, ("X", "Y", "Z"))
    geom = geometry.Geometry(mesh, gid, gid, [src])
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#" + gid + "-verts")
    geom.primitives.append(geom.createTriangleSet(numpy.array([0, 1, 2]), inputs, None))
    mesh.geometries.append(geom)
    return geom


# Y up, metres: matrices, transform stacks, a library node used twice, a geometry
# used by two nodes, an unknown extra.
mesh = collada.Collada()
mesh.assetInfo.upaxis = asset.UP_AXIS.Y_UP
mesh.assetInfo.unitmeter = 1.0
mesh.assetInfo.unitname = "meter"
geom = triangle(mesh, "tri")
part = scene.Node("part", children=[scene.Node("part_tip", transforms=[scene.TranslateTransform(0, 0.5, 0)])],
                  transforms=[scene.TranslateTransform(0.25, 0, 0)])
mesh.nodes.append(part)
stack = scene.Node("stack", transforms=[scene.TranslateTransform(1, 2, 3), scene.RotateTransform(0, 0, 1, 30),
                                        scene.RotateTransform(0, 1, 0, 20), scene.RotateTransform(1, 0, 0, 10),
                                        scene.ScaleTransform(2, 2, 2)],
                   children=[scene.GeometryNode(geom, [])])
baked = scene.Node("baked", transforms=[scene.MatrixTransform(numpy.array(
    [0, -1, 0, 4, 1, 0, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1], dtype=numpy.float32))],
                   children=[scene.NodeNode(part), scene.NodeNode(part)])
plain = scene.Node("plain node", children=[scene.GeometryNode(geom, [])])
root = scene.Node("root", children=[stack, baked, plain])
vs = scene.Scene("yup_scene", [root])
mesh.scenes.append(vs)
mesh.scene = vs
mesh.write(out + "/yup_meter.dae")

# Z up, inches: a deeper chain, a node named like a default camera, a joint.
mesh = collada.Collada()
mesh.assetInfo.upaxis = asset.UP_AXIS.Z_UP
mesh.assetInfo.unitmeter = 0.0254
mesh.assetInfo.unitname = "inch"
chain = scene.Node("c3", transforms=[scene.TranslateTransform(0, 0, 1)])
for i in (2, 1):
    chain = scene.Node("c%d" % i, transforms=[scene.TranslateTransform(0, 0, 1), scene.RotateTransform(0, 0, 1, 90)],
                       children=[chain])
camera = scene.Node("persp", transforms=[scene.TranslateTransform(5, 5, 5)])
vs = scene.Scene("zup_scene", [chain, camera])
mesh.scenes.append(vs)
mesh.scene = vs
mesh.write(out + "/zup_inch.dae")


# What python3-collada makes of a document our writer wrote: every node's name and
# world matrix (written once to yup_meter_roundtrip.pycollada.txt).
def dump(path):
    lines = []
    document = collada.Collada(path)

    def walk(node, parent, depth):
        world = parent @ node.matrix
        lines.append("  " * depth + "%s %s" % (node.id, " ".join("%.6f" % v for v in world.flatten())))
        for child in node.children:
            if isinstance(child, scene.Node):
                walk(child, world, depth + 1)

    for node in document.scene.nodes:
        walk(node, numpy.identity(4), 0)
    return "\n".join(lines) + "\n"


if len(sys.argv) > 2:
    with open(sys.argv[3], "w") as f:
        f.write(dump(sys.argv[2]))
