#!/usr/bin/env python3
"""Writes the large scene text files the whole-program timings run on.

    scripts/perf_scenes.py OUTDIR [grid] [anim] [shapes] [textured] [nodes]

grid:   a 1000 x 1000 grid (10^6 control points, 998,001 quads) with one UV set and
        one normal set given per corner (about 330 MB of text);
anim:   one armature of 30 chains of 10 bones sampled over 10,000 frames
        (3 * 10^6 pose keys, about 535 MB);
shapes: a 10^5-point mesh with 200 blend shapes, each moving 20,000 points;
textured: a 1000 x 1000 grid whose polygons take in turn one of 1,000 materials, each
        material showing textures of its own on three channels (3,000 textures); the
        environment variables SIDE and MATERIALS make it smaller;
nodes:  10^3, 10^4 and 10^5 empty nodes below the top (nodes1000.txt ...), each with
        its default and bind poses, for the time per node as scenes grow.

Time them with /usr/bin/time -v build/dev/scenebridge IN OUT -1 binary 7400 ...; the
files are big, so they are made on demand and never committed.
"""
import math
import os
import sys


def write_lines(f, lines):
    f.write("\n".join(lines))
    f.write("\n")


def header(f):
    f.write("[FrameRate,30.000000]\n\n")


def pose(s, angle, tx, ty, tz):
    c, n = math.cos(angle) * s, math.sin(angle) * s
    return [c, n, 0.0, 0.0, -n, c, 0.0, 0.0, 0.0, 0.0, s, 0.0, tx, ty, tz, 1.0]


def numbers(values):
    return ",".join("%.6f" % v for v in values)


def mesh_records(f, side_x, side_y, extra_node_lines=()):
    points = side_x * side_y
    quads = (side_x - 1) * (side_y - 1)
    f.write("[Hierarchy,0,MESH,Grid,-1]\n\n")
    node = ["[Node,0,BindPose,,0]", "[Node,0,DefaultPose,,0]", "[Node,0,Normal,,0]",
            "[Node,0,Polygon,Grid,0]"] + list(extra_node_lines) + ["[Node,0,UV,UVMap,0]",
            "[Node,0,Vertex,,0]", "[Node,0,Visibility,,1]"]
    write_lines(f, node)
    f.write("\n")
    m = numbers(pose(0.01, 0.0, 0.0, 0.0, 0.0))
    f.write("[DefaultPose,0,%s]\n\n[BindPose,0,%s]\n\n" % (m, m))
    chunk = []
    for i in range(points):
        x, y = i % side_x, i // side_x
        chunk.append("[Vertex,0,%d,%d,%.6f,%.6f,%.6f]" % (i, points, x * 0.01, y * 0.01,
                                                            0.05 * math.sin(x * 0.05) * math.cos(y * 0.07)))
        if len(chunk) == 100000:
            write_lines(f, chunk)
            chunk = []
    write_lines(f, chunk)
    f.write("\n")
    return points, quads


def quad_corners(q, side_x):
    x, y = q % (side_x - 1), q // (side_x - 1)
    a = y * side_x + x
    return (a, a + 1, a + side_x + 1, a + side_x)


def corner_records(f, side_x, side_y, quads, normal):
    """Polygon, UV and Normal records of the quads, the normal of corner c being normal(c)."""
    for kind in ("Polygon", "UV", "Normal"):
        chunk = []
        for q in range(quads):
            corners = quad_corners(q, side_x)
            if kind == "Polygon":
                values = ",".join(str(c) for c in corners)
            elif kind == "UV":
                values = numbers(v for c in corners for v in ((c % side_x) / (side_x - 1), (c // side_x) / (side_y - 1)))
            else:
                values = numbers(v for c in corners for v in normal(c))
            chunk.append("[%s,0,%d,%d,%s]" % (kind, q, quads, values))
            if len(chunk) == 100000:
                write_lines(f, chunk)
                chunk = []
        write_lines(f, chunk)
        f.write("\n")


def grid(path):
    side = 1000
    with open(path, "w") as f:
        header(f)
        points, quads = mesh_records(f, side, side)
        corner_records(f, side, side, quads, lambda c: (0.01 * math.sin(c * 0.001), 0.01 * math.cos(c * 0.003), 0.9999))


def anim(path):
    chains, depth, frames = 30, 10, 10000
    with open(path, "w") as f:
        header(f)
        keys = ["0"]
        lines = ["[Hierarchy,0,ARMATURE,Rig,-1]"]
        for c in range(chains):
            parent = "0"
            for d in range(depth):
                key = "0.%d" % (1 + c * depth + d)
                lines.append("[Hierarchy,%s,BONE,b%d_%d,%s]" % (key, c, d, parent))
                keys.append(key)
                parent = key
        write_lines(f, lines)
        f.write("\n")
        for n, key in enumerate(keys):
            lines = ["[Node,%s,BindPose,,%d]" % (key, n), "[Node,%s,DefaultPose,,%d]" % (key, n)]
            if n > 0:
                lines += ["[Node,%s,Deform,,0]" % key, "[Node,%s,PoseKey,Take,%d]" % (key, n - 1)]
            lines.append("[Node,%s,Visibility,,1]" % key)
            write_lines(f, lines)
            f.write("\n")
        for kind in ("DefaultPose", "BindPose"):
            write_lines(f, ["[%s,%d,%s]" % (kind, n, numbers(pose(0.01, 0.0, 0.0, 0.0, 0.1 * n % 3)))
                            for n in range(len(keys))])
            f.write("\n")
        for b in range(chains * depth):
            chunk = []
            for k in range(frames):
                angle = 0.5 * math.sin(k * 0.01 + b) + (b % 7) * 0.1
                m = pose(0.01, angle, 0.001 * b, 0.1, 0.002 * k)
                chunk.append("[PoseKey,%d,%d,%d,%d,%s]" % (b, k, frames, k + 1, numbers(m)))
            write_lines(f, chunk)
            f.write("\n")


def shapes(path):
    side_x, side_y, count, moved = 100, 1000, 200, 20000
    with open(path, "w") as f:
        header(f)
        shape_nodes = ["[Node,0,Shape,Key%d,%d]" % (s, s) for s in range(count)]
        points, quads = mesh_records(f, side_x, side_y, shape_nodes)
        corner_records(f, side_x, side_y, quads, lambda c: (0.0, 0.0, 1.0))
        for s in range(count):
            first = (s * 997) % (points - moved)
            parts = []
            for i in range(first, first + moved):
                x, y = i % side_x, i // side_x
                parts.append("%d,%.6f,%.6f,%.6f" % (i, x * 0.01, y * 0.01, 0.02 * ((s + i) % 13)))
            f.write("[Shape,%d,%s]\n" % (s, ",".join(parts)))
        f.write("\n")


def textured(path):
    side, count = int(os.environ.get("SIDE", "1000")), int(os.environ.get("MATERIALS", "1000"))
    with open(path, "w") as f:
        header(f)
        points, quads = mesh_records(f, side, side, ["[Node,0,MeshMaterial,,0]", "[Node,0,PolygonMaterial,,0]"])
        corner_records(f, side, side, quads, lambda c: (0.0, 0.0, 1.0))
        chunk = []
        for q in range(quads):
            chunk.append("[PolygonMaterial,0,%d,%d,%d]" % (q, quads, q % count))
            if len(chunk) == 100000:
                write_lines(f, chunk)
                chunk = []
        write_lines(f, chunk)
        f.write("\n")
        write_lines(f, ["[Texture,%d,/textures/t%d.png]" % (t, t) for t in range(3 * count)])
        f.write("\n")
        lines = []
        for m in range(count):
            channels = []
            for c in range(10):
                texture = 3 * m + (0, 3, 6).index(c) if c in (0, 3, 6) else -1
                channels.append("0.500000,0.500000,0.500000,%d" % texture)
            lines.append("[Material,%d,m%d,%s,-1]" % (m, m, ",".join(channels)))
        write_lines(f, lines)
        f.write("\n")
        f.write("[MeshMaterial,0,%s]\n\n" % ",".join(str(m) for m in range(count)))


def nodes(path):
    folder = os.path.dirname(path)
    pose = ",".join("%.6f" % v for v in (0.01, 0, 0, 0, 0, 0.01, 0, 0, 0, 0, 0.01, 0))
    for n in (1000, 10000, 100000):
        with open(os.path.join(folder, "nodes%d.txt" % n), "w") as f:
            header(f)
            write_lines(f, ["[Hierarchy,%d,EMPTY,Empty%d,-1]" % (i, i) for i in range(n)])
            f.write("\n")
            for i in range(n):
                write_lines(f, ["[Node,%d,BindPose,,%d]" % (i, i), "[Node,%d,DefaultPose,,%d]" % (i, i),
                                "[Node,%d,Visibility,,1]" % i])
                f.write("\n")
            for kind in ("DefaultPose", "BindPose"):
                write_lines(f, ["[%s,%d,%s,%d.000000,0.000000,0.000000,1.000000]" % (kind, i, pose, i % 100)
                                for i in range(n)])
                f.write("\n")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 1
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    which = sys.argv[2:] or ["grid", "anim", "shapes"]
    makers = {"grid": grid, "anim": anim, "shapes": shapes, "textured": textured, "nodes": nodes}
    for name in which:
        makers[name](os.path.join(out, name + ".txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
