#!/usr/bin/python3
# Makes the skin fixture of the converter's COLLADA road tests with Debian's
# python3-collada, and dumps what python3-collada reads of skins, morphs and
# animations (run once by hand: the tests read the files it leaves). Usage:
#   /usr/bin/python3 make_controller_fixtures.py <output folder>
#   /usr/bin/python3 make_controller_fixtures.py --dump <.dae> <dump file>
# python3-collada writes geometry and nodes but not controllers or animations: those
# are added to its document tree as elements, then the document is loaded back by
# python3-collada to prove that it reads them.
import sys

import numpy
import collada
from collada import asset, geometry, scene, source
from lxml import etree


def dump(path):
    document = collada.Collada(path)
    lines = []
    for controller in document.controllers:
        if isinstance(controller, collada.controller.Skin):
            lines.append("skin %s of %s, %d vertices" % (controller.id, controller.geometry.id, len(controller)))
            lines.append("  bind shape %s" % " ".join("%.6f" % v for v in controller.bind_shape_matrix.flatten()))
            lines.append("  joints %s" % " ".join(str(j) for j in controller.weight_joints))
            for i, (joints, weights) in enumerate(zip(controller.joint_index, controller.weight_index)):
                values = [float(controller.weights[w][0]) for w in weights]
                lines.append("  vertex %d joints %s weights %s sum %.6f" % (
                    i, " ".join(str(j) for j in joints), " ".join("%.6f" % v for v in values), sum(values)))
        else:
            lines.append("morph %s of %s" % (controller.id, controller.source_geometry.id))
            for target, weight in controller.target_list:
                lines.append("  target %s weight %.6f" % (target.id, weight))

    def walk(animation, depth):
        for sid, src in sorted(animation.sourceById.items()):
            data = numpy.array(src.data).flatten()
            text = " ".join(("%.6f" % v) if isinstance(v, float) else str(v) for v in data.tolist())
            lines.append("%sanimation %s source %s: %s" % ("  " * depth, animation.id, sid, text))
        for child in animation.children:
            walk(child, depth + 1)

    for animation in document.animations:
        walk(animation, 0)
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

# An arm of two quads along x, skinned to a shoulder and an elbow without a bind
# shape matrix; joints named by id.
points = numpy.array([0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0], dtype=float)
vertex_source = source.FloatSource("Arm-positions", points, ("X", "Y", "Z"))
arm = geometry.Geometry(doc, "Arm", "Arm", [vertex_source])
inputs = source.InputList()
inputs.addInput(0, "VERTEX", "#Arm-positions")
arm.primitives.append(arm.createPolylist(numpy.array([0, 2, 3, 1, 2, 4, 5, 3]), numpy.array([4, 4]), inputs, "none"))
doc.geometries.append(arm)

arm_node = scene.Node("ArmNode", children=[scene.GeometryNode(arm, [])])
elbow = scene.Node("Elbow", transforms=[scene.TranslateTransform(1, 0, 0)])
shoulder = scene.Node("Shoulder", children=[elbow])
doc.scenes.append(scene.Scene("Scene", [shoulder, arm_node]))
doc.scene = doc.scenes[0]
doc.save()

C = "{http://www.collada.org/2005/11/COLLADASchema}"
root = doc.xmlnode.getroot()


def sub(parent, tag, text=None, **attributes):
    element = etree.SubElement(parent, C + tag, {k: str(v) for k, v in attributes.items()})
    if text is not None:
        element.text = text
    return element


def float_source(parent, sid, values, stride, params, kind="float_array", ptype="float"):
    src = sub(parent, "source", id=sid)
    sub(src, kind, " ".join(str(v) for v in values), id=sid + "-array", count=len(values))
    accessor = sub(sub(src, "technique_common"), "accessor", source="#" + sid + "-array",
                   count=len(values) // stride, stride=stride)
    for name in params:
        sub(accessor, "param", name=name, type=ptype)


# library_controllers goes after library_geometries, library_animations after it.
geometries = root.find(C + "library_geometries")
controllers = etree.Element(C + "library_controllers")
geometries.addnext(controllers)
skin = sub(sub(controllers, "controller", id="ArmSkin", name="ArmSkin"), "skin", source="#Arm")
float_source(skin, "ArmSkin-joints", ["Shoulder", "Elbow"], 1, ["JOINT"], "IDREF_array", "IDREF")
identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
elbow_inverse = [1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
float_source(skin, "ArmSkin-matrices", identity + elbow_inverse, 16, ["TRANSFORM"], ptype="float4x4")
float_source(skin, "ArmSkin-weights", [1.0, 0.5, 0.3, 0.7], 1, ["WEIGHT"])
joints = sub(skin, "joints")
sub(joints, "input", semantic="JOINT", source="#ArmSkin-joints")
sub(joints, "input", semantic="INV_BIND_MATRIX", source="#ArmSkin-matrices")
weights = sub(skin, "vertex_weights", count=6)
sub(weights, "input", semantic="JOINT", source="#ArmSkin-joints", offset=0)
sub(weights, "input", semantic="WEIGHT", source="#ArmSkin-weights", offset=1)
sub(weights, "vcount", "1 1 2 2 2 1")
sub(weights, "v", "0 0 0 0 0 1 1 1 0 1 1 1 0 2 1 3 1 0")

animations = etree.Element(C + "library_animations")
controllers.addnext(animations)
animation = sub(animations, "animation", id="Elbow-rotate")
float_source(animation, "Elbow-rotate-input", [0.0, 0.5, 1.0], 1, ["TIME"])
float_source(animation, "Elbow-rotate-output", [0.0, 45.0, 90.0], 1, ["ANGLE"])
float_source(animation, "Elbow-rotate-interpolation", ["LINEAR"] * 3, 1, ["INTERPOLATION"], "Name_array", "name")
sampler = sub(animation, "sampler", id="Elbow-rotate-sampler")
for semantic, sid in (("INPUT", "input"), ("OUTPUT", "output"), ("INTERPOLATION", "interpolation")):
    sub(sampler, "input", semantic=semantic, source="#Elbow-rotate-" + sid)
sub(animation, "channel", source="#Elbow-rotate-sampler", target="Elbow/rotateZ.ANGLE")

# The elbow gets the rotation the animation aims at, the arm node the skin.
for node in root.iter(C + "node"):
    if node.get("id") == "Elbow":
        node.set("type", "JOINT")
        sub(node, "rotate", "0 0 1 0", sid="rotateZ")
    elif node.get("id") == "Shoulder":
        node.set("type", "JOINT")
    elif node.get("id") == "ArmNode":
        for instance in node.findall(C + "instance_geometry"):
            node.remove(instance)
        sub(sub(node, "instance_controller", url="#ArmSkin"), "skeleton", "#Shoulder")

path = out + "/skin_pycollada.dae"
etree.ElementTree(root).write(path, pretty_print=True, xml_declaration=True, encoding="utf-8")
collada.Collada(path)  # python3-collada reads it back
