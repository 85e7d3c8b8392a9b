# Reference NURBS surface points from scipy's BSpline, for the surfaces in
# nurbs_surfaces.txt. Each case: a header line
#   orderU orderV countU countV stepU stepV closedU closedV
# then the U knots, the V knots, the control points (x y z w, U fastest) each on one
# line, then X Y and the X*Y expected points (x y z, row by row, U fastest).
# The sample parameters follow the evaluator's walk: from the span's first knot,
# adding (span length) / (step + 1e-8) per sample, in floating point; a closed
# direction blends control points i mod n over knots of n + 2k - 1 entries.
import numpy as np
from scipy.interpolate import BSpline

rng = np.random.default_rng(36)

def params(t, n, k, step, closed):
    a = n + 2 * k - 1 if closed else n + k
    spans = [i for i in range(k - 1, a - k) if t[i + 1] - t[i] > 1e-8]
    out = []
    j = 0
    for s in range(len(spans)):
        while j + k < len(t) and t[j + k] - t[j + k - 1] < 1e-8:
            j += 1
        samples = step + 1 if (not closed and s == len(spans) - 1) else step
        u = t[j + k - 1]
        inc = (t[j + k] - t[j + k - 1]) / (step + 1e-8)
        for i in range(samples):
            out.append(u)
            u += inc
        j += 1
    return out

def surface(ku, kv, nu, nv, tu, tv, cps, w, su, sv, cu, cv):
    hu = params(tu, nu, ku, su, cu)
    hv = params(tv, nv, kv, sv, cv)
    mu = nu + ku - 1 if cu else nu
    mv = nv + kv - 1 if cv else nv
    # Homogeneous coefficients over the (wrapped) index grid.
    coef = np.zeros((mv, mu, 4))
    for r in range(mv):
        for c in range(mu):
            p = cps[r % nv][c % nu]
            ww = w[r % nv][c % nu]
            coef[r, c] = [p[0] * ww, p[1] * ww, p[2] * ww, ww]
    pts = []
    for v in hv:
        row = []
        for m in range(mv):
            pass
        bv = BSpline(np.array(tv), np.eye(mv), kv - 1, extrapolate=False)(v)
        for u in hu:
            bu = BSpline(np.array(tu), np.eye(mu), ku - 1, extrapolate=False)(u)
            h = np.einsum('m,l,mlc->c', np.nan_to_num(bv), np.nan_to_num(bu), coef)
            pts.append(h[:3] / h[3])
    return len(hu), len(hv), pts

cases = []
def add(ku, kv, nu, nv, tu, tv, su, sv, cu=False, cv=False, weights=None):
    cps = rng.uniform(-2, 2, (nv, nu, 3))
    w = weights if weights is not None else np.ones((nv, nu))
    x, y, pts = surface(ku, kv, nu, nv, tu, tv, cps, w, su, sv, cu, cv)
    lines = ["%d %d %d %d %d %d %d %d" % (ku, kv, nu, nv, su, sv, int(cu), int(cv))]
    lines.append(" ".join("%.17g" % v for v in tu))
    lines.append(" ".join("%.17g" % v for v in tv))
    for r in range(nv):
        for c in range(nu):
            lines.append("%.17g %.17g %.17g %.17g" % (cps[r][c][0], cps[r][c][1], cps[r][c][2], w[r][c]))
    lines.append("%d %d" % (x, y))
    lines += ["%.17g %.17g %.17g" % tuple(p) for p in pts]
    cases.append("\n".join(lines))

# Bicubic Bezier patch, open.
add(4, 4, 4, 4, [0, 0, 0, 0, 1, 1, 1, 1], [0, 0, 0, 0, 1, 1, 1, 1], 4, 4)
# Cubic with a repeated interior knot (degenerate interval) in U, quadratic V.
add(4, 3, 6, 5, [0, 0, 0, 0, 1, 1, 2, 2, 2, 2], [0, 0, 0, 0.5, 1.5, 2, 2, 2], 3, 2)
# Rational: one weight 2, others random.
w = rng.uniform(0.5, 2, (4, 5)); w[1][2] = 2
add(4, 3, 5, 4, [0, 0, 0, 0, 0.4, 1, 1, 1, 1], [0, 0, 0, 0.3, 1, 1, 1], 3, 3, weights=w)
# Quintic (order 6) in U: six basis functions, a 6 x 4 window.
add(6, 4, 7, 4, [0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1, 1], [0, 0, 0, 0, 1, 1, 1, 1], 3, 2)
# Closed (periodic layout) cubic in U over 5 points, uniform knots of n + 2k - 1 = 12 entries.
add(4, 4, 5, 4, [float(i) for i in range(12)], [0, 0, 0, 0, 1, 1, 1, 1], 2, 2, cu=True)
open("nurbs_surfaces.txt", "w").write("\n".join(cases) + "\n")
