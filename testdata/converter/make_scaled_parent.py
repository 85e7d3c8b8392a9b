#!/usr/bin/python3
# Makes scaled_parent.txt (run once by hand): an empty "frame" scaled 4.83/3.50/3.49 and
# rotated, with two quads under it: "window", whose world matrix has no shear (its
# local matrix has), and "panel", whose local matrix is a plain translation, rotation
# and scaling (its world matrix is sheared).
import math
def mul(a, b):  # 4x4 row-major, row vectors: p' = p*M
    return [[sum(a[i][k]*b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]
def S(x, y, z): return [[x,0,0,0],[0,y,0,0],[0,0,z,0],[0,0,0,1]]
def T(x, y, z): return [[1,0,0,0],[0,1,0,0],[0,0,1,0],[x,y,z,1]]
def R(axis, deg):
    x, y, z = axis; n = math.sqrt(x*x+y*y+z*z); x, y, z = x/n, y/n, z/n
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg)); C = 1-c
    # column-vector rotation matrix, transposed for row vectors
    m = [[c+x*x*C, x*y*C-z*s, x*z*C+y*s], [y*x*C+z*s, c+y*y*C, y*z*C-x*s], [z*x*C-y*s, z*y*C+x*s, c+z*z*C]]
    return [[m[j][i] for j in range(3)] + [0] for i in range(3)] + [[0,0,0,1]]
P = mul(mul(S(4.83, 3.50, 3.49), R((0.3, 0.5, 0.8), 35)), T(1, 2, 3))
window = mul(R((1, -0.2, 0.4), 50), T(2.5, -1, 4))            # rigid world under the scaled parent
panel = mul(mul(mul(S(0.5, 1.2, 0.8), R((0, 1, 0.3), 20)), T(0.3, 0.2, 0.1)), P)  # TRS local, sheared world
objs = [("frame", "EMPTY", -1, P), ("window", "MESH", 0, window), ("panel", "MESH", 0, panel)]
out = ["[FrameRate,30.000000]", ""]
for i, (n, t, p, m) in enumerate(objs): out.append(f"[Hierarchy,{i},{t},{n},{p}]")
out.append("")
for i, (n, t, p, m) in enumerate(objs):
    out += [f"[Node,{i},BindPose,,{i}]", f"[Node,{i},DefaultPose,,{i}]"]
    if t == "MESH": out += [f"[Node,{i},Polygon,{n},0]", f"[Node,{i},PolygonMaterial,,0]", f"[Node,{i},Vertex,,0]"]
    out += [f"[Node,{i},Visibility,,1]", ""]
for kind in ("DefaultPose", "BindPose"):
    for i, (n, t, p, m) in enumerate(objs):
        out.append(f"[{kind},{i}," + ",".join("%f" % m[r][c] for r in range(4) for c in range(4)) + "]")
    out.append("")
out += ["[Vertex,0,0,4,0.000000,0.000000,0.000000]", "[Vertex,0,1,4,1.000000,0.000000,0.000000]", "[Vertex,0,2,4,1.000000,1.000000,0.000000]", "[Vertex,0,3,4,0.000000,1.000000,0.500000]", "", "", "[Polygon,0,0,1,0,1,2,3]", "", "[PolygonMaterial,0,0,1,0]", "", "", "", "", "", ""]
open("scaled_parent.txt", "w").write("\n".join(out) + "\n")
