# Reference Delaunay triangulations of convex polygons (scipy's Qhull): for a
# convex polygon given as one closed loop the constrained triangulation equals the
# Delaunay triangulation of its corners. Writes convex_delaunay.txt:
#   n, then n lines "x y", then n-2 lines "i j k" (sorted, each rotated to its
#   smallest index first, counter-clockwise).
import numpy as np
from scipy.spatial import Delaunay

rng = np.random.default_rng(2024)
out = []
for case in range(30):
    n = int(rng.integers(4, 40))
    ang = np.sort(rng.uniform(0, 2 * np.pi, n))
    rx, ry = rng.uniform(0.5, 3.0, 2)
    pts = np.stack([rx * np.cos(ang) + rng.uniform(-5, 5), ry * np.sin(ang) + rng.uniform(-5, 5)], axis=1)
    tri = Delaunay(pts)
    if len(tri.convex_hull) != n or len(tri.simplices) != n - 2:
        continue
    tris = []
    for s in tri.simplices:
        a, b, c = (int(v) for v in s)
        p = pts
        if (p[b][0] - p[a][0]) * (p[c][1] - p[a][1]) - (p[b][1] - p[a][1]) * (p[c][0] - p[a][0]) < 0:
            b, c = c, b
        k = [a, b, c].index(min(a, b, c))
        tris.append(tuple([a, b, c][k:] + [a, b, c][:k]))
    tris.sort()
    out.append(str(n))
    out += ["%.17g %.17g" % (x, y) for x, y in pts]
    out += ["%d %d %d" % t for t in tris]
open("convex_delaunay.txt", "w").write("\n".join(out) + "\n")
