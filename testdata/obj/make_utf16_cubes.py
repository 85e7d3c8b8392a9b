#!/usr/bin/python3
# Writes the cube saved three ways: utf8_cube.obj (plain UTF-8), utf16le_cube.obj and
# utf16be_cube.obj (the same text as UTF-16 with its byte-order mark), each naming a
# library of the same encoding (utf8_cube.mtl, utf16le_cube.mtl, utf16be_cube.mtl);
# group and material names hold letters outside ASCII. Also writes the hostile UTF-16
# files of the OBJ fuzz corpus.
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.join(HERE, "..", "fuzz", "obj")

CUBE = """# A cube, its faces in two materials
mtllib {library}
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
g W\u00fcrfel \u65b9\u5757
usemtl Mat\u00e9riau rouge
f 1/1 2/2 3/3 4/4
f 6/1 5/2 8/3 7/4
usemtl \u00c9mail \U0001F9CA
f 5/1 1/2 4/3 8/4
f 2/1 6/2 7/3 3/4
f 4/1 3/2 7/3 8/4
f 5/1 6/2 2/3 1/4
"""
LIBRARY = """newmtl Mat\u00e9riau rouge
Kd 0.8 0.1 0.1
newmtl \u00c9mail \U0001F9CA
Kd 0.2 0.4 0.9
"""

for stem, encoding, mark in [("utf8_cube", "utf-8", b""), ("utf16le_cube", "utf-16-le", b"\xff\xfe"),
                             ("utf16be_cube", "utf-16-be", b"\xfe\xff")]:
    with open(os.path.join(HERE, stem + ".obj"), "wb") as f:
        f.write(mark + CUBE.format(library=stem + ".mtl").replace("\n", "\r\n" if mark else "\n").encode(encoding))
    with open(os.path.join(HERE, stem + ".mtl"), "wb") as f:
        f.write(mark + LIBRARY.encode(encoding))

triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\ng T\nf 1 2 3\n"
hostile = {
    # An odd byte count: the last byte is half a character.
    "utf16le_odd_length.obj": b"\xff\xfe" + triangle.encode("utf-16-le") + b"\x41",
    # Surrogates without partners: a high one before a letter, a low one alone, a high
    # one cut off by the end of the file.
    "utf16be_lone_surrogates.obj": b"\xfe\xff" + "g ".encode("utf-16-be") + b"\xd8\x3d" +
    "A\n".encode("utf-16-be") + b"\xdc\x00" + triangle.encode("utf-16-be") + b"\xd8\x00",
    # A mark and nothing else.
    "utf16le_mark_only.obj": b"\xff\xfe",
    # A UTF-8 mark before the statements.
    "utf8_mark.obj": b"\xef\xbb\xbf" + triangle.encode("utf-8"),
    # NUL characters and a UTF-32 mark read as UTF-16.
    "utf32le_mark.obj": b"\xff\xfe\x00\x00" + triangle.encode("utf-32-le"),
}
for name, data in hostile.items():
    with open(os.path.join(FUZZ, name), "wb") as f:
        f.write(data)
