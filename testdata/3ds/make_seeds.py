#!/usr/bin/env python3
"""Writes small 3DS files that exercise every record kind of the chunk toolkit:
the fuzz seeds in testdata/fuzz/3dsftk/. Run from the repository root."""
import struct, os

def chunk(tag, body=b""):
    return struct.pack("<HI", tag, len(body) + 6) + body

def s(text):
    return text.encode() + b"\0"

def f(*values):
    return struct.pack("<%df" % len(values), *values)

def u16(*values):
    return struct.pack("<%dH" % len(values), *values)

def u32(*values):
    return struct.pack("<%dI" % len(values), *values)

def mesh(name, n=4):
    pts = u16(n) + b"".join(f(i, i * 2, -i) for i in range(n))
    uvs = u16(n) + b"".join(f(i * 0.25, 1 - i * 0.25) for i in range(n))
    faces = u16(n - 2) + b"".join(u16(0, i + 1, i + 2, 7) for i in range(n - 2))
    faces += chunk(0x4130, s("red") + u16(1, 0))
    faces += chunk(0x4150, u32(*([1] * (n - 2))))
    faces += chunk(0x4190, b"".join(s("red") for _ in range(6)))
    tri = chunk(0x4110, pts) + chunk(0x4140, uvs) + chunk(0x4120, faces) + chunk(0x4160, f(*range(12)))
    tri += chunk(0x4165, b"\x03") + chunk(0x4170, u16(1) + f(*([1.0] * 20)))
    return chunk(0x4000, s(name) + chunk(0x4100, tri) + chunk(0x4010))

def material(name):
    color = lambda r, g, b: chunk(0x0011, bytes([r, g, b]))
    pct = lambda v: chunk(0x0030, u16(v))
    tex = chunk(0x0030, u16(80)) + chunk(0xA300, s("tex.tga")) + chunk(0xA351, u16(0x0011))
    tex += chunk(0xA354, f(2)) + chunk(0xA360, bytes([1, 2, 3]))
    body = chunk(0xA000, s(name)) + chunk(0xA010, color(10, 20, 30)) + chunk(0xA020, color(255, 0, 0))
    body += chunk(0xA030, chunk(0x0010, f(0.5, 0.5, 0.5))) + chunk(0xA040, pct(40)) + chunk(0xA050, pct(10))
    body += chunk(0xA100, u16(3)) + chunk(0xA081) + chunk(0xA200, tex) + chunk(0xA230, tex + chunk(0xA252, u16(40)))
    body += chunk(0xA310, b"\x01\x02" + u16(0x19) + u32(100, 1)) + chunk(0xA320, b"proc")
    return chunk(0xAFFF, body)

def light(name, spot):
    body = f(1, 2, 3) + chunk(0x0010, f(1, 0.5, 0.25)) + chunk(0x4654, s("Box01")) + chunk(0x465B, f(2))
    if spot:
        body += chunk(0x4610, f(0, 0, 0, 30, 40) + chunk(0x4630) + chunk(0x4627) + chunk(0x4641, f(1, 3) + u16(512))
                      + chunk(0x4653, s("proj")) + chunk(0x4656, f(5)))
    return chunk(0x4000, s(name) + chunk(0x4600, body))

def camera(name):
    return chunk(0x4000, s(name) + chunk(0x4700, f(0, 0, 10, 0, 0, 0, 0, 50) + chunk(0x4720, f(1, 5000))))

def track(tag, keys, value):
    body = u16(0) + u32(0, 0, len(keys))
    for k in keys:
        body += u32(k) + u16(1) + f(0.5) + value
    return chunk(tag, body)

def node(tag, name, nid, parent, extra=b"", instance=None):
    body = chunk(0xB030, u16(nid)) + chunk(0xB010, s(name) + u16(0, 0) + struct.pack("<h", parent))
    if instance:
        body += chunk(0xB011, s(instance))
    return chunk(tag, body + extra)

def keyframer():
    obj = chunk(0xB013, f(1, 2, 3)) + chunk(0xB014, f(0, 0, 0, 1, 1, 1)) + chunk(0xB015, f(30))
    obj += track(0xB020, [0, 10], f(1, 2, 3)) + track(0xB021, [0], f(1, 0, 0, 1))
    obj += track(0xB022, [0], f(1, 1, 1))
    obj += chunk(0xB026, u16(0) + u32(0, 0, 1) + u32(0) + u16(0) + s("target"))
    obj += chunk(0xB029, u16(0) + u32(0, 0, 1) + u32(5) + u16(0))
    kf = chunk(0xB00A, struct.pack("<h", 5) + s("scene") + u32(100)) + chunk(0xB008, u32(0, 100)) + chunk(0xB009, u32(3))
    kf += node(0xB002, "Box01", 0, -1, obj, "A") + node(0xB002, "Box02", 1, 0, obj)
    kf += node(0xB005, "Omni01", 2, -1, track(0xB020, [0], f(0, 0, 0)) + track(0xB025, [0], f(1, 1, 1)))
    kf += node(0xB007, "Spot01", 3, -1, track(0xB027, [0], f(30)) + track(0xB028, [0], f(40)) + track(0xB024, [0], f(0)))
    kf += node(0xB006, "Spot01", 4, -1, track(0xB020, [0], f(0, 0, 0)))
    kf += node(0xB003, "Cam01", 5, -1, track(0xB023, [0, 5, 9], f(45)))
    kf += node(0xB004, "Cam01", 6, -1, track(0xB020, [0], f(1, 1, 1)))
    return chunk(0xB000, kf)

def scene(with_kf=True):
    mdata = chunk(0x3D3E, u32(3)) + material("red") + chunk(0x0100, f(1)) + chunk(0x1400, f(1))
    mdata += chunk(0x2100, chunk(0x0011, bytes([255, 128, 0]))) + chunk(0x1100, s("sky.tga")) + chunk(0x1201)
    mdata += chunk(0x1200, chunk(0x0010, f(0, 0, 1))) + chunk(0x1300, f(0.5) + chunk(0x0010, f(1, 0, 0)) + chunk(0x0010, f(0, 1, 0)))
    mdata += mesh("Box01") + mesh("Box02", 5) + light("Omni01", False) + light("Spot01", True) + camera("Cam01")
    mdata += chunk(0x8000, chunk(0x8001, chunk(0x8002, s("app")) + chunk(0x8003, s("text"))))
    body = chunk(0x0002, u32(3)) + chunk(0x3D3D, mdata)
    if with_kf:
        body += keyframer()
    return chunk(0x4D4D, body)

out = "testdata/fuzz/3dsftk"
os.makedirs(out, exist_ok=True)
open(os.path.join(out, "scene.3ds"), "wb").write(scene())
open(os.path.join(out, "scene_nokf.3ds"), "wb").write(scene(False))
open(os.path.join(out, "matlib.mli"), "wb").write(chunk(0x3DAA, material("red") + material("blue")))
open(os.path.join(out, "project.prj"), "wb").write(chunk(0xC23D, chunk(0x3D3D, mesh("P1"))))
