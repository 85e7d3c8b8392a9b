#!/usr/bin/python3
# Makes the animated scene texts of the converter's road tests (run once by hand; the
# tests read the files it leaves): a rig of three bones, a camera whose focal length
# is keyed, a light and a mesh with two keyed blend shapes and two named UV sets
# (animated_scene.txt), and the same rig keyed in four stacks, two without a name and
# two of one name (animated_stacks.txt). Usage: make_animated_scenes.py [<folder>]
import math
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "."

def scene(STACKS):
    lines = ["[FrameRate,30.000000]", ""]
    H = [("0","ARMATURE","Rig","-1"),("0.1","BONE","Hip","0"),("0.2","BONE","Spine","0.1"),("0.3","BONE","Head","0.2"),
         ("4","CAMERA","Cam","-1"),("5","LIGHT","Lamp","-1"),("6","MESH","Face","-1")]
    for k,t,n,p in H: lines.append(f"[Hierarchy,{k},{t},{n},{p}]")
    lines.append("")
    def fm(v): return "%.6f" % v
    def mat(tx,ty,tz,s=0.01):
        return [s,0,0,0, 0,s,0,0, 0,0,s,0, tx,ty,tz,1]
    for i,(k,t,n,p) in enumerate(H):
        recs = [f"[Node,{k},BindPose,,{i}]", f"[Node,{k},DefaultPose,,{i}]"]
        if t in ("ARMATURE","BONE"): recs += [f"[Node,{k},PoseKey,{name},{i + 4 * s}]" for s, name in enumerate(STACKS)]
        if t == "BONE": recs.append(f"[Node,{k},Deform,,1]")
        if t == "CAMERA": recs += [f"[Node,{k},Camera,,0]", f"[Node,{k},CameraKey,Take 001,0]"]
        if t == "LIGHT": recs.append(f"[Node,{k},Light,,0]")
        if t == "MESH":
            recs += [f"[Node,{k},Polygon,Face,0]", f"[Node,{k},PolygonMaterial,,0]", f"[Node,{k},Shape,Smile,0]", f"[Node,{k},Shape,Frown,1]",
                     f"[Node,{k},ShapeKey,Take 001,0]", f"[Node,{k},UV,UVMap,0]", f"[Node,{k},UV,Uv two,1]", f"[Node,{k},Vertex,,0]"]
        recs.append(f"[Node,{k},Visibility,,1]")
        lines += sorted(recs, key=lambda r: r.split(",")[2]) + [""]
    base = [mat(0,0,0), mat(0,0,0), mat(0,0,0.5), mat(0,0,0.5), mat(0,-2,0.5), mat(1,1,2), mat(0,0,0)]
    for tag in ("DefaultPose","BindPose"):
        for i,m in enumerate(base): lines.append(f"[{tag},{i},"+",".join(fm(v) for v in m)+"]")
        lines.append("")
    N = 24
    for s in range(len(STACKS)):
      for i in range(4):
        for f in range(N):
            m = list(base[i]); m[12] += 0.1*i*math.sin(f/4.0 + s); m[13] += 0.05*f*(i%2)
            lines.append(f"[PoseKey,{i + 4 * s},{f},{N},{f+1},"+",".join(fm(v) for v in m)+"]")
        lines.append("")
    for f in range(N):
        lines.append(f"[ShapeKey,0,{f},{N},{f+1},1,{fm(f/(N-1))},2,{fm(0.5*math.sin(f/3.0)**2)}]")
    lines.append("")
    for f in range(N):
        lines.append(f"[CameraKey,0,{f},{N},{f+1},{fm(20+f)},{fm(0.05)}]")
    lines.append("")
    lines += ["[Vertex,0,0,4,0.000000,0.000000,0.000000]","[Vertex,0,1,4,1.000000,0.000000,0.000000]",
              "[Vertex,0,2,4,1.000000,1.000000,0.000000]","[Vertex,0,3,4,0.000000,1.000000,0.000000]",""]
    lines += ["[Shape,0,0,0.000000,0.000000,1.000000,2,1.000000,1.000000,1.000000]",
              "[Shape,1,1,1.000000,0.000000,-1.000000,3,0.000000,1.000000,-1.000000]",""]
    lines += ["[Polygon,0,0,2,0,1,2]","[Polygon,0,1,2,0,2,3]",""]
    lines += ["[UV,0,0,2,0.000000,0.000000,1.000000,0.000000,1.000000,1.000000]","[UV,0,1,2,0.000000,0.000000,1.000000,1.000000,0.000000,1.000000]",""]
    lines += ["[UV,1,0,2,0.500000,0.500000,0.250000,0.750000,0.125000,0.500000]","[UV,1,1,2,0.500000,0.500000,0.125000,0.500000,0.750000,0.250000]",""]
    lines += ["[PolygonMaterial,0,0,2,0]","[PolygonMaterial,0,1,2,0]",""]
    lines += ["[Camera,0,PERSP,35.000000,0,0.050000,54.432224,54.432224,37.849289,MILLIMETERS,0.010000,10.000000,36.000000,24.000000,0.000000,0.000000]",""]
    lines += ["[Light,0,POINT,1.000000,0.500000,0.500000,1.000000]",""]
    return "\n".join(lines) + "\n"


with open(out + "/animated_scene.txt", "w") as f:
    f.write(scene(["Take 001"]))
with open(out + "/animated_stacks.txt", "w") as f:
    f.write(scene(["", "", "Run", "Run"]))
