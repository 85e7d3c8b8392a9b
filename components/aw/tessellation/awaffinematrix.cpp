/*
 * Builds, combines, inverts and applies affine transforms. Matrix products go through the static
 * product(), and translate, scale, rotate and mirror put their step in front of what the matrix
 * already does, so in a chain the step written last acts first on a point. Points pick up the
 * translation and vectors don't, while plane normals go through the inverse transpose from
 * vectorMatrix(). The overloads for lines, planes and boxes are built from the point and vector
 * ones. The two inversions work on local storage and assign the result only on success.
 */
#include "components/aw/tessellation/awaffinematrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace awLinear
{

// The constructor isn't constexpr, so static initializers in other source files can't rely on this
// being filled in before they run.
const AffineMatrix AffineMatrix::Identity(1);

AffineMatrix::AffineMatrix(double d)
{
    zero();
    m[0][0] = m[1][1] = m[2][2] = d;
}

AffineMatrix::AffineMatrix(const AffineMatrixFlt& f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = f.m[r][c];
}

AffineMatrix::AffineMatrix(Promise, const ProjMatrix& p)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = p.m[r][c];
}

void AffineMatrix::set(const double* v)
{
    std::memcpy(m, v, sizeof m);
}

void AffineMatrix::get(double* v) const
{
    std::memcpy(v, m, sizeof m);
}

bool AffineMatrix::operator==(const AffineMatrix& o) const
{
    // Written as a negated ==, so a NaN entry makes the matrices differ, even when a matrix is
    // compared with itself.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(m[r][c] == o.m[r][c]))
                return false;
    return true;
}

bool equivalent(const AffineMatrix& a, const AffineMatrix& b, double tol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(tol > std::fabs(a.m[r][c] - b.m[r][c])))
                return false;
    return true;
}

AffineMatrix& AffineMatrix::identity()
{
    return *this = AffineMatrix(1);
}

AffineMatrix& AffineMatrix::zero()
{
    for (auto& row : m)
        row[0] = row[1] = row[2] = 0;
    return *this;
}

AffineMatrix& AffineMatrix::outerProduct(const Vector& u, const Vector& w)
{
    const double a[3] = {u.x, u.y, u.z}, b[3] = {w.x, w.y, w.z};
    zero();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = a[i] * b[j];
    return *this;
}

// With a row vector p, p times this matrix is cross(p, w): for w = (0, 0, 1), the x axis gives row
// 0, (0, -1, 0). The rotation code depends on this sign.
AffineMatrix& AffineMatrix::crossMatrix(const Vector& w)
{
    zero();
    m[0][1] = -w.z, m[0][2] = w.y;
    m[1][0] = w.z, m[1][2] = -w.x;
    m[2][0] = -w.y, m[2][1] = w.x;
    return *this;
}

// (a · b): rows of a's linear part through b; a's translation through b plus b's.
static AffineMatrix product(const AffineMatrix& a, const AffineMatrix& b)
{
    // A local result lets callers assign back to one of the operands. The unstored fourth column
    // is 0, 0, 0, 1, so b's translation enters row 3 alone. For a translation by (1, 0, 0)
    // followed by a scaling by 2, row 3 becomes (2, 0, 0).
    AffineMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + (i == 3 ? b.m[3][j] : 0);
    return r;
}

AffineMatrix& AffineMatrix::preMult(const AffineMatrix& a)
{
    return *this = product(a, *this);
}

void AffineMatrix::preMult(AffineMatrix& result, const AffineMatrix& a) const
{
    result = product(a, *this);
}

AffineMatrix& AffineMatrix::operator*=(const AffineMatrix& b)
{
    return *this = product(*this, b);
}

AffineMatrix& AffineMatrix::operator+=(const AffineMatrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] += b.m[r][c];
    return *this;
}

AffineMatrix& AffineMatrix::operator-=(const AffineMatrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] -= b.m[r][c];
    return *this;
}

AffineMatrix& AffineMatrix::operator*=(double d)
{
    for (auto& row : m)
        row[0] *= d, row[1] *= d, row[2] *= d;
    return *this;
}

AffineMatrix operator*(const AffineMatrix& a, const AffineMatrix& b)
{
    return product(a, b);
}
AffineMatrix operator+(const AffineMatrix& a, const AffineMatrix& b)
{
    AffineMatrix r = a;
    return r += b;
}
AffineMatrix operator-(const AffineMatrix& a, const AffineMatrix& b)
{
    AffineMatrix r = a;
    return r -= b;
}
AffineMatrix operator*(const AffineMatrix& a, double d)
{
    AffineMatrix r = a;
    return r *= d;
}
AffineMatrix operator*(double d, const AffineMatrix& a)
{
    return a * d;
}

void AffineMatrix::preMult(Point& out, const Point& in) const
{
    if (&out == &in)
        return;
    out = {in.x * m[0][0] + in.y * m[1][0] + in.z * m[2][0] + m[3][0],
           in.x * m[0][1] + in.y * m[1][1] + in.z * m[2][1] + m[3][1],
           in.x * m[0][2] + in.y * m[1][2] + in.z * m[2][2] + m[3][2]};
}

void AffineMatrix::preMult(HPoint& out, const HPoint& in) const
{
    if (&out == &in)
        return;
    out = {in.x * m[0][0] + in.y * m[1][0] + in.z * m[2][0] + in.w * m[3][0],
           in.x * m[0][1] + in.y * m[1][1] + in.z * m[2][1] + in.w * m[3][1],
           in.x * m[0][2] + in.y * m[1][2] + in.z * m[2][2] + in.w * m[3][2], in.w};
}

void AffineMatrix::preMult(Vector& out, const Vector& in) const
{
    if (&out == &in)
        return;
    out = {in.x * m[0][0] + in.y * m[1][0] + in.z * m[2][0], in.x * m[0][1] + in.y * m[1][1] + in.z * m[2][1],
           in.x * m[0][2] + in.y * m[1][2] + in.z * m[2][2]};
}

void AffineMatrix::preMult(Line& out, const Line& in) const
{
    // The locals keep the inner calls from seeing the same object twice, so out may be in here,
    // unlike in the point and vector overloads.
    Point o;
    Vector d;
    preMult(o, in.origin);
    preMult(d, Vector(in.direction));
    out.origin = o;
    out.direction = Normal(d);
}

void AffineMatrix::preMult(ParamLine& out, const ParamLine& in) const
{
    Point o;
    Vector d;
    preMult(o, in.origin);
    preMult(d, in.direction);
    out.origin = o;
    out.direction = d;
}

void AffineMatrix::preMult(Plane& out, const Plane& in, const AffineMatrix& vm) const
{
    Point o;
    Vector n;
    preMult(o, in.origin);
    // Normals need the inverse transpose to stay perpendicular to the surface. Scaling x by 2
    // turns the tangent (1, -1, 0) into (2, -1, 0), and the normal (1, 1, 0) must become (0.5, 1,
    // 0), whose dot product with it is 0.
    vm.preMult(n, Vector(in.normal));
    out.origin = o;
    out.normal = Normal(n);
}

void AffineMatrix::preMult(Plane& out, const Plane& in) const
{
    bool ok = false;
    // ok is not examined: for a matrix that can't be inverted, vectorMatrix returns a plain copy,
    // and the normal is then carried by the matrix itself.
    preMult(out, in, vectorMatrix(ok));
}

void AffineMatrix::preMult(ParamPlane& out, const ParamPlane& in) const
{
    Plane p;
    preMult(p, Plane(in));
    Vector u, v;
    preMult(u, in.u);
    preMult(v, in.v);
    out.origin = p.origin;
    out.normal = p.normal;
    out.u = u;
    out.v = v;
    // A shear or uneven scaling can leave u and v oblique. This keeps u and reduces v to its part
    // perpendicular to u and the normal; false keeps the length of that part.
    out.orthogonalize(false);
}

void AffineMatrix::preMult(Range3d& out, const Range3d& in) const
{
    if (in.isUnbounded())
    {
        out = in;
        return;
    }
    Range3d r;
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i choose max over min for x, y and z: i = 5 is (max.x, min.y, max.z).
        // All eight corners are needed because a rotation can make any of them the extreme one.
        const Point c((i & 1) ? in.max.x : in.min.x, (i & 2) ? in.max.y : in.min.y, (i & 4) ? in.max.z : in.min.z);
        Point t;
        preMult(t, c);
        // include does nothing on an unbounded box, so the first corner has to go in through set.
        if (i == 0)
            r.set(t);
        else
            r.include(t);
    }
    out = r;
}

Point operator*(const Point& p, const AffineMatrix& m)
{
    Point r;
    m.preMult(r, p);
    return r;
}
HPoint operator*(const HPoint& p, const AffineMatrix& m)
{
    HPoint r;
    m.preMult(r, p);
    return r;
}
Vector operator*(const Vector& v, const AffineMatrix& m)
{
    Vector r;
    m.preMult(r, v);
    return r;
}
Line operator*(const Line& l, const AffineMatrix& m)
{
    Line r;
    m.preMult(r, l);
    return r;
}
ParamLine operator*(const ParamLine& l, const AffineMatrix& m)
{
    ParamLine r;
    m.preMult(r, l);
    return r;
}
Plane operator*(const Plane& p, const AffineMatrix& m)
{
    Plane r;
    m.preMult(r, p);
    return r;
}
ParamPlane operator*(const ParamPlane& p, const AffineMatrix& m)
{
    ParamPlane r;
    m.preMult(r, p);
    return r;
}
Range3d operator*(const Range3d& r, const AffineMatrix& m)
{
    Range3d o;
    m.preMult(o, r);
    return o;
}

AffineMatrix& AffineMatrix::translate(double x, double y, double z)
{
    // The offset is measured in the matrix's own frame. If the linear part scales by 2,
    // translate(1, 0, 0) adds 2 to m[3][0].
    for (int j = 0; j < 3; ++j)
        m[3][j] += x * m[0][j] + y * m[1][j] + z * m[2][j];
    return *this;
}

AffineMatrix& AffineMatrix::scale(double sx, double sy, double sz)
{
    // Row 3 stays as it is because the scaling acts on the point before the existing translation.
    for (int j = 0; j < 3; ++j)
        m[0][j] *= sx, m[1][j] *= sy, m[2][j] *= sz;
    return *this;
}

// Rows a and b become c·a + s·b and -s·a + c·b.
static void turnRows(double (&m)[4][3], int a, int b, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    for (int j = 0; j < 3; ++j)
    {
        // Both old values are read first, since the new row b still needs the old row a.
        const double ra = m[a][j], rb = m[b][j];
        m[a][j] = c * ra + s * rb;
        m[b][j] = -s * ra + c * rb;
    }
}

AffineMatrix& AffineMatrix::rotateX(double a)
{
    turnRows(m, 1, 2, a);
    return *this;
}

AffineMatrix& AffineMatrix::rotateY(double a)
{
    // The order 2, 0 gives the right-handed sign: a quarter turn takes z onto x. Passing 0, 2
    // would reverse the rotation.
    turnRows(m, 2, 0, a);
    return *this;
}

AffineMatrix& AffineMatrix::rotateZ(double a)
{
    turnRows(m, 0, 1, a);
    return *this;
}

AffineMatrix& AffineMatrix::rotate(double angle, const Normal& axis)
{
    // Builds cos·I + (1 - cos)·(axis outer axis) - sin·K, with K from crossMatrix. K is subtracted
    // because p K is cross(p, axis), the opposite of the turn wanted: about z by 90 degrees, x
    // becomes (0, 1, 0). The axis must have unit length.
    const double c = std::cos(angle), s = std::sin(angle);
    AffineMatrix r(c);
    r += AffineMatrix().outerProduct(Vector(axis), Vector(axis)) * (1 - c);
    r -= AffineMatrix().crossMatrix(Vector(axis)) * s;
    return preMult(r);
}

AffineMatrix& AffineMatrix::rotate(double angle, const Line& line)
{
    AffineMatrix r(1);
    r.rotate(angle, line.direction);
    const Point o = line.origin;
    Point moved;
    // r has no translation yet, so moved is where the pure rotation takes the line's origin.
    // Setting row 3 to o - moved brings that point back to itself, which puts the axis on the
    // line.
    AffineMatrix linear = r;
    linear.preMult(moved, o);
    r.m[3][0] = o.x - moved.x, r.m[3][1] = o.y - moved.y, r.m[3][2] = o.z - moved.z;
    return preMult(r);
}

AffineMatrix& AffineMatrix::rotate(const Normal& from, const Normal& to)
{
    Normal axis(cross(from, to));
    double theta = angle(from, to);
    // Parallel directions have a zero cross product and so no axis. The angle is then near 0 or
    // near 180 degrees, and comparing with 90 degrees tells the two apart; equal directions need
    // no turn.
    if (!axis.valid)
    {
        if (theta <= 1.5707963267948966)
            return *this;
        axis = Normal(Vector(from).orthogonalVector());
        theta = toRadians(180);
    }
    return rotate(theta, axis);
}

AffineMatrix& AffineMatrix::mirror(const Plane& plane)
{
    AffineMatrix r(1);
    // I - 2·(n outer n) flips the part of a vector along the normal. Row 3 is then chosen so that
    // the plane's origin stays fixed: for the plane z = 1, moved.z is -1 and m[3][2] becomes 2,
    // which sends the point 0 to z = 2.
    r -= AffineMatrix().outerProduct(Vector(plane.normal), Vector(plane.normal)) * 2;
    Point moved;
    r.preMult(moved, plane.origin);
    r.m[3][0] = plane.origin.x - moved.x, r.m[3][1] = plane.origin.y - moved.y, r.m[3][2] = plane.origin.z - moved.z;
    return preMult(r);
}

AffineMatrix& AffineMatrix::transpose()
{
    std::swap(m[0][1], m[1][0]);
    std::swap(m[0][2], m[2][0]);
    std::swap(m[1][2], m[2][1]);
    m[3][0] = m[3][1] = m[3][2] = 0;
    return *this;
}

double AffineMatrix::det3x3() const
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool AffineMatrix::invert()
{
    double a[3][6];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            a[i][j] = m[i][j];
            a[i][j + 3] = i == j ? 1 : 0;
        }
    for (int col = 0; col < 3; ++col)
    {
        // Taking the largest remaining entry as pivot limits rounding error and copes with a zero
        // on the diagonal.
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // The negated comparison also rejects a NaN pivot. Returning here leaves the matrix as it
        // was, because the elimination runs on a.
        if (!(std::fabs(a[pivot][col]) >= epsilonTol))
            return false;
        if (pivot != col)
            for (int j = 0; j < 6; ++j)
                std::swap(a[pivot][j], a[col][j]);
        const double inv = 1 / a[col][col];
        for (int j = 0; j < 6; ++j)
            a[col][j] *= inv;
        for (int r = 0; r < 3; ++r)
            if (r != col)
            {
                const double f = a[r][col];
                for (int j = 0; j < 6; ++j)
                    a[r][j] -= f * a[col][j];
            }
    }
    AffineMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a[i][j + 3];
    // The inverse translation is -t·inverse(L). Passing a Vector picks the overload that ignores
    // row 3. With scale 2 and translation (4, 0, 0), the result is scale 0.5 and translation (-2,
    // 0, 0).
    Vector t;
    r.preMult(t, getTranslate());
    r.m[3][0] = -t.x, r.m[3][1] = -t.y, r.m[3][2] = -t.z;
    *this = r;
    return true;
}

bool AffineMatrix::invertFast()
{
    // This test is stricter for small scales than the pivot test of invert(). A uniform scale of
    // 1e-5 has determinant 1e-15 and is refused here and by isInvertible(), yet its pivots of 1e-5
    // pass in invert().
    const double det = det3x3();
    if (!(std::fabs(det) >= epsilonTol))
        return false;
    AffineMatrix r;
    auto cof = [&](int i, int j) {
        // Stepping the indices cyclically builds the cofactor's sign in, so no separate (-1)^(i+j)
        // is needed. The loop below stores them transposed.
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        return m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[j][i] = cof(i, j) / det;
    Vector t;
    r.preMult(t, getTranslate());
    r.m[3][0] = -t.x, r.m[3][1] = -t.y, r.m[3][2] = -t.z;
    *this = r;
    return true;
}

AffineMatrix AffineMatrix::inverse() const
{
    AffineMatrix r = *this;
    r.invert();
    return r;
}

bool AffineMatrix::isInvertible() const
{
    return std::fabs(det3x3()) >= epsilonTol;
}

AffineMatrix AffineMatrix::vectorMatrix(bool& ok) const
{
    AffineMatrix r = *this;
    ok = r.invert();
    // transpose() also clears the translation. On failure the copy keeps both its linear part and
    // its translation.
    if (ok)
        r.transpose();
    return r;
}

AffineMatrix AffineMatrix::normalMatrix(bool& ok) const
{
    AffineMatrix r = vectorMatrix(ok);
    // For a mirroring matrix the inverse transpose points opposite to the cross product of
    // transformed edges; the negation brings them into line. With diag(1, 1, -1) the result is
    // diag(-1, -1, 1), so the normal of the unchanged x and y edges stays (0, 0, 1).
    if (ok && det3x3() < 0)
        r.preMult(AffineMatrix(-1));
    return r;
}

void AffineMatrix::getFrame(Point& origin, Vector& x, Vector& y, Vector& z) const
{
    origin = {m[3][0], m[3][1], m[3][2]};
    x = {m[0][0], m[0][1], m[0][2]};
    y = {m[1][0], m[1][1], m[1][2]};
    z = {m[2][0], m[2][1], m[2][2]};
}

void AffineMatrix::setFrame(const Point& origin, const Vector& x, const Vector& y, const Vector& z)
{
    m[3][0] = origin.x, m[3][1] = origin.y, m[3][2] = origin.z;
    m[0][0] = x.x, m[0][1] = x.y, m[0][2] = x.z;
    m[1][0] = y.x, m[1][1] = y.y, m[1][2] = y.z;
    m[2][0] = z.x, m[2][1] = z.y, m[2][2] = z.z;
}

int intersectCylinder(const ParamLine& ray, const Line& axis, double radius, double t[2])
{
    // Moves the ray into a frame where the axis is the z axis. The translation is written last so
    // that it acts first, taking the axis origin to 0 before the turn.
    AffineMatrix to(1);
    to.rotate(axis.direction, Normal::z_axis);
    to.translate(-(axis.origin - Point::origin));
    ParamLine r;
    to.preMult(r, ray);
    const double ox = r.origin.x, oy = r.origin.y, dx = r.direction.x, dy = r.direction.y;
    double roots[2];
    // Only x and y matter: the equation is |o + t d|² = radius². For radius 1, o = (-3, 0) and d =
    // (2, 0) it is 4t² - 12t + 8 = 0, giving t = 1 and 2. The direction isn't normalized, so t
    // holds for the original ray. A ray parallel to the axis gives no crossing.
    if (solveQuadratic(dx * dx + dy * dy, 2 * (ox * dx + oy * dy), ox * ox + oy * oy - radius * radius, roots) != 2)
        return 0;
    t[0] = roots[0];
    // Roots this close count as a tangent; t[1] is then left unwritten.
    if (roots[1] - roots[0] < epsilonTol)
        return 1;
    t[1] = roots[1];
    return 2;
}

} // namespace awLinear
