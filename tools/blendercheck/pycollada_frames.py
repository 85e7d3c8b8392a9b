#!/usr/bin/python3
# Loads COLLADA files with Debian's python3-collada and prints every node of the
# visual scene with its world matrix (rounded), so that a frame our writer puts
# around an animated top node can be seen to be the identity.
# Usage: /usr/bin/python3 tools/blendercheck/pycollada_frames.py FILE...
import sys

import numpy
import collada
from collada import scene


def walk(node, parent, depth):
    world = parent @ node.matrix
    print("  " * depth + "%s %s" % (node.id, " ".join("%g" % v for v in numpy.round(world, 6).flatten())))
    for child in node.children:
        if isinstance(child, scene.Node):
            walk(child, world, depth + 1)


for path in sys.argv[1:]:
    print("== " + path)
    document = collada.Collada(path)
    for node in document.scene.nodes:
        walk(node, numpy.identity(4), 0)
