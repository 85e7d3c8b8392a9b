#!/usr/bin/python3
# Makes the small fixtures of the converter's COLLADA fault road tests
# (converter/tests/colladafaults_test.cpp) and checks them with Debian's
# python3-collada (run once by hand: the tests read the files it leaves, they never
# run it). shared_skin.dae is written by hand, instanced_nested_node.dae by
# python3-collada's own writer. Usage:
#   /usr/bin/python3 make_fault_fixtures.py <output folder>
#   /usr/bin/python3 make_fault_fixtures.py --check <.dae>...
# The check prints, per geometry instance and per skin (bound at its bind shape),
# the triangle count and the box of the used points in metres: the world places the
# road tests expect at bind. Keys are not evaluated by python3-collada: the tests
# work the poses at a frame out by the COLLADA rules.
import os
import sys

HEAD = """<?xml version="1.0" encoding="utf-8"?>
<!-- %s -->
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset>%s<up_axis>Z_UP</up_axis></asset>
"""
TAIL = """  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
"""


def source(sid, values, stride, params):
    count = len(values)
    accessor = "".join('<param name="%s" type="float"/>' % p for p in params)
    return ('        <source id="%s"><float_array id="%s-a" count="%d">%s</float_array>\n'
            '          <technique_common><accessor source="#%s-a" count="%d" stride="%d">%s</accessor>'
            '</technique_common></source>\n'
            % (sid, sid, count, " ".join("%g" % v for v in values), sid, count // stride, stride, accessor))


# A cube one unit across, centred at the origin: 8 points, 12 triangles.
CUBE_POINTS = [c for z in (-0.5, 0.5) for y in (-0.5, 0.5) for x in (-0.5, 0.5) for c in (x, y, z)]
CUBE_TRIANGLES = [t for a, b, c, d in [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2),
                                       (1, 3, 7, 5)] for t in ((a, b, c), (a, c, d))]


def cube_geometry(gid, uvs=None, uv_index=None):
    text = '    <geometry id="%s" name="%s"><mesh>\n' % (gid, gid)
    text += source(gid + "-p", CUBE_POINTS, 3, "XYZ")
    if uvs is not None:
        text += source(gid + "-uv", uvs, 2, "ST")
    text += '        <vertices id="%s-v"><input semantic="POSITION" source="#%s-p"/></vertices>\n' % (gid, gid)
    text += '        <triangles count="%d"><input semantic="VERTEX" source="#%s-v" offset="0"/>' % (
        len(CUBE_TRIANGLES), gid)
    if uvs is not None:
        text += '<input semantic="TEXCOORD" source="#%s-uv" offset="1" set="0"/>' % gid
    corners = []
    for k, point in enumerate(p for t in CUBE_TRIANGLES for p in t):
        corners.append(point)
        if uvs is not None:
            corners.append(uv_index(k))
    text += "\n          <p>%s</p></triangles>\n      </mesh></geometry>\n" % " ".join(map(str, corners))
    return text


def write(folder, name, comment, unit, geometries, scene):
    text = HEAD % (comment, unit) + "  <library_geometries>\n" + geometries + "  </library_geometries>\n"
    text += ('  <library_visual_scenes>\n    <visual_scene id="scene">\n' + scene +
             "    </visual_scene>\n  </library_visual_scenes>\n" + TAIL)
    with open(os.path.join(folder, name), "w") as out:
        out.write(text)


def keys_between_frames(folder):
    times = [k / 24 for k in range(1, 25)]
    values = [2 + 6 * t for t in times]
    n = len(times)
    words = lambda xs: " ".join("%.6f" % x for x in xs)
    text = """<?xml version="1.0" encoding="utf-8"?>
<!-- A bone keyed at 24 keys a second from 1/24 s; the scene samples at 30 frames a second.
     Its x is 2 + 6 t metres between the first and the last key. -->
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_animations>
    <animation id="bone-anim">
      <source id="bone-in"><float_array id="bone-in-a" count="%d">%s</float_array>
        <technique_common><accessor source="#bone-in-a" count="%d"><param name="TIME" type="float"/></accessor></technique_common></source>
      <source id="bone-out"><float_array id="bone-out-a" count="%d">%s</float_array>
        <technique_common><accessor source="#bone-out-a" count="%d"><param name="X" type="float"/></accessor></technique_common></source>
      <source id="bone-interp"><Name_array id="bone-interp-a" count="%d">%s</Name_array>
        <technique_common><accessor source="#bone-interp-a" count="%d"><param name="INTERPOLATION" type="name"/></accessor></technique_common></source>
      <sampler id="bone-sampler"><input semantic="INPUT" source="#bone-in"/><input semantic="OUTPUT" source="#bone-out"/><input semantic="INTERPOLATION" source="#bone-interp"/></sampler>
      <channel source="#bone-sampler" target="bone/translate.X"/>
    </animation>
  </library_animations>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="bone" sid="bone" name="bone" type="JOINT"><translate sid="translate">2 0 0</translate></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
""" % (n, words(times), n, n, words(values), n, n, " ".join(["LINEAR"] * n), n)
    with open(os.path.join(folder, "keys_between_frames.dae"), "w") as out:
        out.write(text)


def instanced_nested_node(folder):
    # Written by python3-collada itself, which also prints where it puts both cups:
    # the cup nested in the table, and its copy that the shelf instances by id.
    import datetime
    import numpy
    import collada
    from collada import asset, geometry, scene, source

    document = collada.Collada()
    document.assetInfo.unitmeter = 1.0
    document.assetInfo.unitname = "meter"
    document.assetInfo.upaxis = asset.UP_AXIS.Z_UP
    document.assetInfo.created = document.assetInfo.modified = datetime.datetime(2026, 1, 1)
    box = geometry.Geometry(document, "box", "box", [source.FloatSource("box-p", numpy.array(CUBE_POINTS), "XYZ")])
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#box-p")
    box.primitives.append(box.createTriangleSet(numpy.array(CUBE_TRIANGLES).flatten(), inputs, None))
    document.geometries.append(box)
    cup = scene.Node("cup", [scene.GeometryNode(box, [])], [scene.TranslateTransform(2, 0, 0.5)])
    table = scene.Node("table", [cup], [scene.TranslateTransform(0, 0, 1)])
    shelf = scene.Node("shelf", [scene.NodeNode(cup)], [scene.TranslateTransform(0, 10, 0)])
    document.scene = scene.Scene("scene", [table, shelf])
    document.scenes.append(document.scene)
    for bound in document.scene.objects("geometry"):
        for primitive in bound.primitives():
            points = primitive.vertex[primitive.vertex_index].reshape(-1, 3)
            print("instanced_nested_node.dae cup triangles %d low %s high %s"
                  % (len(primitive), points.min(0).tolist(), points.max(0).tolist()))
    document.write(os.path.join(folder, "instanced_nested_node.dae"))


def make(folder):
    cube_node = '      <node id="cube" name="cube"><instance_geometry url="#box"/></node>\n'
    write(folder, "no_unit.dae", "A cube one unit across and no unit: COLLADA counts it in metres.", "",
          cube_geometry("box"), cube_node)
    write(folder, "empty_unit.dae", "A cube one unit across with a unit element that says nothing: metres.",
          "<unit/>", cube_geometry("box"), cube_node)
    # 14 values (7 pairs) addressed up to 23: corner k uses index k mod 24.
    write(folder, "texcoord_past.dae",
          "A cube whose texture coordinate indices run past their 14-value array (up to 23).",
          '<unit name="meter" meter="1"/>',
          cube_geometry("box", [0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5, 0.25, 0.75, 0.75, 0.25], lambda k: k % 24),
          cube_node)
    write(folder, "instanced_scene_node.dae",
          "A scene node instanced a second time under another node; a node that instances the node holding it "
          "is refused.",
          '<unit name="meter" meter="1"/>', cube_geometry("box"),
          '      <node id="teapot" name="teapot"><translate>0 0 1</translate><instance_geometry url="#box"/></node>\n'
          '      <node id="shelf" name="shelf"><translate>10 0 0</translate><instance_node url="#teapot"/></node>\n'
          '      <node id="loop" name="loop"><translate>0 5 0</translate><instance_geometry url="#box"/>\n'
          '        <node id="inner" name="inner"><translate>0 0 3</translate><instance_node url="#loop"/></node>'
          '</node>\n')
    instanced_nested_node(folder)
    keys_between_frames(folder)


def check(paths):
    import collada

    for path in paths:
        try:
            document = collada.Collada(path, ignore=[collada.DaeUnsupportedError, collada.DaeBrokenRefError])
        except collada.DaeError as error:
            print(path, "refused:", str(error)[:100])
            continue
        metre = document.assetInfo.unitmeter or 1.0
        print(path, "unit", document.assetInfo.unitmeter)
        if document.scene is None:
            print("  no scene:", "; ".join(str(e) for e in document.errors))
            continue

        def show(kind, name, primitives):
            for primitive in primitives:
                points = primitive.vertex[primitive.vertex_index].reshape(-1, 3) * metre
                print("  %s %s triangles %d low %s high %s" % (kind, name, len(primitive),
                                                               points.min(0).round(6).tolist(),
                                                               points.max(0).round(6).tolist()))

        for bound in document.scene.objects("geometry"):
            show("geometry", bound.original.id, bound.primitives())
        for bound in document.scene.objects("controller"):
            show("skin", bound.id, bound.geometry.primitives())


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--check":
        check(sys.argv[2:])
    elif len(sys.argv) == 2:
        make(sys.argv[1])
    else:
        sys.exit("usage: make_fault_fixtures.py <output folder> | --check <.dae>...")
