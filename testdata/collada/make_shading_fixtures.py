#!/usr/bin/python3
# Makes the shading, camera and light fixture of the converter's COLLADA road tests
# with Debian's python3-collada (run once by hand: the tests read the file it leaves,
# they never run it). Usage:
#   /usr/bin/python3 make_shading_fixtures.py <output folder>
#   /usr/bin/python3 make_shading_fixtures.py --dump <.dae> <dump file>
# The dump lists what python3-collada reads from a document: images, effects with
# their shading model and channels, materials, cameras, lights and, per geometry
# primitive, its material symbol and polygon count.
import sys

import numpy
import collada
from collada import asset, camera, geometry, light, material, scene, source


def channel(value):
    if value is None:
        return "none"
    if isinstance(value, material.Map):
        return "texture " + value.sampler.surface.image.id
    if isinstance(value, tuple):
        return " ".join("%.6f" % v for v in value)
    return "%.6f" % value


def dump(path):
    document = collada.Collada(path, ignore=[collada.DaeUnsupportedError])
    lines = []
    for image in document.images:
        lines.append("image %s %s" % (image.id, image.path))
    for effect in document.effects:
        lines.append("effect %s %s" % (effect.id, effect.shadingtype))
        for name in ("emission", "ambient", "diffuse", "specular", "shininess", "reflective", "reflectivity",
                     "transparent", "transparency"):
            lines.append("  %s %s" % (name, channel(getattr(effect, name, None))))
    for mat in document.materials:
        lines.append("material %s %s %s" % (mat.id, mat.name, mat.effect.id))
    for cam in document.cameras:
        if isinstance(cam, camera.PerspectiveCamera):
            lines.append("camera %s perspective xfov %s yfov %s aspect %s znear %.6f zfar %.6f" %
                         (cam.id, cam.xfov, cam.yfov, cam.aspect_ratio, cam.znear, cam.zfar))
        else:
            lines.append("camera %s orthographic xmag %s ymag %s" % (cam.id, cam.xmag, cam.ymag))
    for lig in document.lights:
        extra = ""
        if isinstance(lig, light.SpotLight):
            extra = " falloff %s" % lig.falloff_ang
        lines.append("light %s %s color %s%s" % (lig.id, type(lig).__name__, channel(tuple(lig.color)), extra))
    for geom in document.geometries:
        for prim in geom.primitives:
            lines.append("geometry %s %s material %s count %d" % (geom.id, type(prim).__name__, prim.material,
                                                                   len(prim)))
    return "\n".join(lines) + "\n"


if len(sys.argv) > 1 and sys.argv[1] == "--dump":
    with open(sys.argv[3], "w") as f:
        f.write(dump(sys.argv[2]))
    sys.exit(0)

out = sys.argv[1] if len(sys.argv) > 1 else "."
doc = collada.Collada()
doc.assetInfo.upaxis = asset.UP_AXIS.Y_UP
doc.assetInfo.unitmeter = 0.01
doc.assetInfo.unitname = "centimeter"

# A textured phong, a red lambert and a half transparent blinn.
wood_image = material.CImage("wood-img", "maps/wood%20grain.png")
doc.images.append(wood_image)
surface = material.Surface("wood-surface", wood_image)
sampler = material.Sampler2D("wood-sampler", surface)
wood_fx = material.Effect("wood-fx", [surface, sampler], "phong", diffuse=material.Map(sampler, "UVSET0"),
                          specular=(0.5, 0.5, 0.5, 1.0), shininess=12.0)
red_fx = material.Effect("red-fx", [], "lambert", diffuse=(1.0, 0.0, 0.0, 1.0), ambient=(0.1, 0.1, 0.1, 1.0))
glass_fx = material.Effect("glass-fx", [], "blinn", diffuse=(0.2, 0.4, 0.6, 1.0), transparent=(0.5, 0.5, 0.5, 1.0),
                           transparency=0.5, opaque_mode="RGB_ZERO")
for effect in (wood_fx, red_fx, glass_fx):
    doc.effects.append(effect)
wood = material.Material("wood", "wood", wood_fx)
red = material.Material("red", "red", red_fx)
glass = material.Material("glass", "glass", glass_fx)
for mat in (wood, red, glass):
    doc.materials.append(mat)

# A quad of two triangles, each with its own material, and a triangle of glass.
points = numpy.array([0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0], dtype=float)
uvs = numpy.array([0, 0, 1, 0, 1, 1, 0, 1], dtype=float)
geom = geometry.Geometry(doc, "panel", "panel", [source.FloatSource("panel-pos", points, ("X", "Y", "Z")),
                                                 source.FloatSource("panel-uv", uvs, ("S", "T"))])
inputs = source.InputList()
inputs.addInput(0, "VERTEX", "#panel-pos")
inputs.addInput(1, "TEXCOORD", "#panel-uv", set="0")
geom.primitives.append(geom.createTriangleSet(numpy.array([0, 0, 1, 1, 2, 2]), inputs, "woodSymbol"))
geom.primitives.append(geom.createTriangleSet(numpy.array([0, 0, 2, 2, 3, 3]), inputs, "redSymbol"))
doc.geometries.append(geom)
tri = geometry.Geometry(doc, "pane", "pane", [source.FloatSource("pane-pos", points, ("X", "Y", "Z"))])
tri_inputs = source.InputList()
tri_inputs.addInput(0, "VERTEX", "#pane-pos")
tri.primitives.append(tri.createTriangleSet(numpy.array([0, 1, 2]), tri_inputs, "glassSymbol"))
doc.geometries.append(tri)

# A perspective camera with both angles, an orthographic one, and four lights.
persp = camera.PerspectiveCamera("persp", 1.0, 1000.0, xfov=60.0, yfov=40.0)
ortho = camera.OrthographicCamera("ortho", 0.5, 200.0, xmag=8.0, aspect_ratio=1.5)
sun = light.DirectionalLight("sun", (1.0, 0.9, 0.8))
bulb = light.PointLight("bulb", (0.5, 0.5, 1.0), constant_att=1.0)
spot = light.SpotLight("spot", (1.0, 1.0, 1.0), falloff_ang=35.0)
fill = light.AmbientLight("fill", (0.1, 0.1, 0.1))
for cam in (persp, ortho):
    doc.cameras.append(cam)
for lig in (sun, bulb, spot, fill):
    doc.lights.append(lig)

nodes = [
    scene.Node("panel", children=[scene.GeometryNode(geom, [
        scene.MaterialNode("woodSymbol", wood, inputs=[("UVSET0", "TEXCOORD", "0")]),
        scene.MaterialNode("redSymbol", red, inputs=[])])]),
    scene.Node("pane", transforms=[scene.TranslateTransform(0, 0, 5)],
               children=[scene.GeometryNode(tri, [scene.MaterialNode("glassSymbol", glass, inputs=[])])]),
    scene.Node("camera", transforms=[scene.TranslateTransform(0, 0, 50)], children=[scene.CameraNode(persp)]),
    scene.Node("topview", transforms=[scene.TranslateTransform(0, 100, 0)], children=[scene.CameraNode(ortho)]),
    scene.Node("sun", transforms=[scene.RotateTransform(1, 0, 0, -45)], children=[scene.LightNode(sun)]),
    scene.Node("bulb", transforms=[scene.TranslateTransform(5, 5, 20)], children=[scene.LightNode(bulb)]),
    scene.Node("spot", transforms=[scene.TranslateTransform(0, 30, 0)], children=[scene.LightNode(spot)]),
    scene.Node("fill", children=[scene.LightNode(fill)]),
]
vs = scene.Scene("shading_scene", nodes)
doc.scenes.append(vs)
doc.scene = vs
doc.write(out + "/shading.dae")
