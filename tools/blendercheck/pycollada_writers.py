#!/usr/bin/python3
# Loads COLLADA files with Debian's python3-collada and prints the controllers (each
# skin with its geometry, each morph with its base and targets), the node names, and
# each bound geometry's world corners.
# Usage: /usr/bin/python3 tools/blendercheck/pycollada_writers.py FILE...
import sys

import numpy
import collada

for path in sys.argv[1:]:
    print("== " + path)
    document = collada.Collada(path)
    for controller in document.controllers:
        if isinstance(controller, collada.controller.Skin):
            print(f"skin {controller.id} of {controller.geometry.id}: {len(controller.weights)} weights")
        else:
            targets = [target.id for target, _ in controller.target_list]
            print(f"morph {controller.id} of {controller.source_geometry.id}: targets {targets}")
    for node in document.scene.nodes:
        print("node", node.id)
    for bound in document.scene.objects("geometry"):
        for primitive in bound.primitives():
            corners = sorted({tuple(numpy.round(p, 4)) for p in primitive.vertex})
            print(f"geometry {bound.original.id} corners {corners}")
    for bound in document.scene.objects("controller"):
        print("controller", type(bound).__name__)
