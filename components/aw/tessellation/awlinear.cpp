/*
 * Implements the geometry kernel of the tessellation: tolerances, vectors and normals, ranges,
 * weighted combinations, distances, projections, angles and intersections. Most functions are pure
 * and work on values; state is limited to constants. Normals carry a valid flag that the parallel
 * and perpendicular tests and several others check before using the direction, and functions that
 * can fail report it through a bool or a count. Ranges have an unbounded state that is handled
 * before their limits are used in the inclusion, containment and distance functions. The
 * higher-level intersections build on the line-plane one and on the projections.
 */
#include "components/aw/tessellation/awlinear.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace awLinear
{

// Length tolerances come in pairs, the second being the square of the first, so that squared
// lengths can be compared without a root.
const double epsilonTol = 1e-12;
const double epsilon2Tol = 1e-24;
const float epsilonTolFlt = 1e-6f;
const float epsilon2TolFlt = 1e-12f;
const double degreeTol = 1e-5;
// Thresholds for dot products of unit vectors that are within 1e-5 degrees of perpendicular or
// parallel: about 1.745e-7 for the sine, and about 1.5e-14 below 1 for the cosine. The squares
// must follow the values they are made from, since initialization runs in order of definition.
const double perpendicularTol = std::sin(toRadians(1e-5));
const double perpendicular2Tol = perpendicularTol * perpendicularTol;
const double parallelTol = std::cos(toRadians(1e-5));
const double parallel2Tol = parallelTol * parallelTol;

const Point2 Point2::origin{0, 0};
const Vector2 Vector2::zero{0, 0};
const Vector2 Vector2::x_axis{1, 0};
const Vector2 Vector2::y_axis{0, 1};
const Point Point::origin{0, 0, 0};
const Vector Vector::zero{0, 0, 0};
const Vector Vector::x_axis{1, 0, 0};
const Vector Vector::y_axis{0, 1, 0};
const Vector Vector::z_axis{0, 0, 1};
const Normal Normal::x_axis{1, 0, 0};
const Normal Normal::y_axis{0, 1, 0};
const Normal Normal::z_axis{0, 0, 1};
const Range2d Range2d::unitSquare{{0, 0}, {1, 1}};

evalFunction::~evalFunction() = default;

bool Vector2::normalize()
{
    const double l = length();
    // A vector that is too short is left as it was, and the caller learns of it from the result
    // alone.
    if (l < epsilonTol)
        return false;
    x /= l;
    y /= l;
    return true;
}

void Normal::set(double px, double py, double pz)
{
    const double l2 = px * px + py * py + pz * pz;
    // Compares the squared length with the squared tolerance. The negated form also sends NaN to
    // the invalid state. For valid input (3, 0, 4) the length is 5 and the result (0.6, 0, 0.8).
    if (!(l2 > epsilon2Tol))
    {
        setInvalid();
        return;
    }
    const double l = std::sqrt(l2);
    x = px / l, y = py / l, z = pz / l;
    valid = true;
}

bool Vector::normalize()
{
    // Unlike Vector2::normalize, this overwrites the vector even when no direction can be formed,
    // so the result must be checked before the components are used.
    const Normal n(*this);
    *this = Vector(n);
    return n.valid;
}

Normal Vector::normalized() const
{
    return Normal(*this);
}

Vector Vector::orthogonalVector() const
{
    return cross(Vector(-z, x, y), *this);
}

Point::Point(const HPoint& p)
{
    // p.w must not be 0, as the division isn't guarded.
    const double k = 1 / p.w;
    x = p.x * k, y = p.y * k, z = p.z * k;
}

Point ParamLine::projectBounded(const Point& p, double lo, double hi) const
{
    // t is in multiples of the line's own direction vector, not in units of length, and lo and hi
    // must be given in the same measure.
    double t = projectParam(p, *this);
    if (lo > t)
        t = lo;
    else if (t > hi)
        t = hi;
    return eval(t);
}

Plane::Plane(const Point& a, const Point& b, const Point& c) : origin(a), normal(cross(b - a, c - a)) {}

Plane::Plane(const Point& p, const Vector& u, const Vector& v) : origin(p), normal(cross(u, v)) {}

ParamPlane::ParamPlane(const Point& p, const Normal& n, const Vector& pu, const Vector& pv, bool keepScale)
    : origin(p), normal(n), u(pu), v(pv)
{
    orthogonalize(keepScale);
}

ParamPlane::ParamPlane(const Point& p, const Vector& pu, const Vector& pv, bool keepScale)
    : origin(p), normal(cross(pu, pv)), u(pu), v(pv)
{
    orthogonalize(keepScale);
}

// Passing true makes v end up as long as b - a, so c fixes the plane and the side on which v lies,
// but not the length of v.
ParamPlane::ParamPlane(const Point& a, const Point& b, const Point& c) : ParamPlane(a, b - a, c - a, true) {}

void ParamPlane::orthogonalize(bool keepScale)
{
    // side is perpendicular to both the normal and u, so projecting v onto it removes v's part
    // along u. With normal z, u = (2, 0, 0) and v = (1, 3, 0), v becomes (0, 3, 0).
    const Normal side(cross(normal, u));
    v = project(v, side);
    if (keepScale)
    {
        // Despite its name, the flag gives v the length of u: in the example above v ends as (0,
        // 2, 0).
        const Normal dir(v);
        v = Vector(dir) * u.length();
    }
}

// Ranges.

void Range1d::include(double a)
{
    // Unbounded already covers everything, so adding a value must not shrink it to finite limits.
    if (isUnbounded())
        return;
    min = std::min(min, a);
    max = std::max(max, a);
}

void Range1d::include(const Range1d& r)
{
    // An unbounded argument makes this range unbounded too. Otherwise adding both limits is
    // enough.
    if (r.isUnbounded())
    {
        *this = r;
        return;
    }
    include(r.min);
    include(r.max);
}

bool Range1d::contains(double a, double tol) const
{
    // The limits themselves are inside, and a positive tol widens the range on both ends.
    return isUnbounded() || (a >= min - tol && a <= max + tol);
}

bool Range1d::contains(const Range1d& r, double tol) const
{
    if (isUnbounded())
        return true;
    // No finite range can hold an unbounded one, whatever the tolerance.
    if (r.isUnbounded())
        return false;
    return r.min >= min - tol && r.max <= max + tol;
}

bool Range1d::intersects(const Range1d& r, double tol) const
{
    if (isUnbounded() || r.isUnbounded())
        return true;
    // Touching is not an intersection when tol is 0: [0, 1] and [1, 2] give false. With tol 0.1
    // the test becomes 1 >= 1.1, which fails, so they intersect.
    return !(r.max <= min - tol || r.min >= max + tol);
}

Vector2 Range2d::size() const
{
    // Negative sizes mark an unbounded range, which sets it apart from an empty extent of 0.
    return isUnbounded() ? Vector2(-1, -1) : Vector2(max.x - min.x, max.y - min.y);
}

double Range2d::area() const
{
    return isUnbounded() ? -1 : (max.x - min.x) * (max.y - min.y);
}

void Range2d::include(const Point2& p)
{
    if (isUnbounded())
        return;
    min.x = std::min(min.x, p.x), min.y = std::min(min.y, p.y);
    max.x = std::max(max.x, p.x), max.y = std::max(max.y, p.y);
}

void Range2d::include(const Range2d& r)
{
    if (r.isUnbounded())
    {
        *this = r;
        return;
    }
    include(r.min);
    include(r.max);
}

bool Range2d::contains(const Point2& p, double tol) const
{
    return isUnbounded() ||
           (p.x >= min.x - tol && p.x <= max.x + tol && p.y >= min.y - tol && p.y <= max.y + tol);
}

bool Range2d::contains(const Range2d& r, double tol) const
{
    if (isUnbounded())
        return true;
    if (r.isUnbounded())
        return false;
    // Two opposite corners suffice because the sides are parallel to the axes.
    return contains(r.min, tol) && contains(r.max, tol);
}

bool Range2d::intersects(const Range2d& r, double tol) const
{
    if (isUnbounded() || r.isUnbounded())
        return true;
    // Being apart on one axis is enough to rule out an overlap. As in one dimension, touching
    // edges don't count when tol is 0.
    return !(r.max.x <= min.x - tol || r.min.x >= max.x + tol || r.max.y <= min.y - tol || r.min.y >= max.y + tol);
}

void Range2d::clipTo(const Range2d& r)
{
    if (r.isUnbounded())
        return;
    if (isUnbounded())
    {
        *this = r;
        return;
    }
    // Ranges that don't overlap are not caught here: clipping [0, 1] to [2, 3] on an axis leaves
    // min 2 and max 1.
    min.x = std::max(min.x, r.min.x), min.y = std::max(min.y, r.min.y);
    max.x = std::min(max.x, r.max.x), max.y = std::min(max.y, r.max.y);
}

Vector Range3d::size() const
{
    return isUnbounded() ? Vector(-1, -1, -1) : max - min;
}

double Range3d::volume() const
{
    // Checked first, as the product below has no meaning for an unbounded box; -1 can't be
    // mistaken for a real volume.
    if (isUnbounded())
        return -1;
    const Vector s = max - min;
    return s.x * s.y * s.z;
}

void Range3d::include(const Point& p)
{
    if (isUnbounded())
        return;
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

void Range3d::include(const Range3d& r)
{
    if (r.isUnbounded())
    {
        *this = r;
        return;
    }
    include(r.min);
    include(r.max);
}

bool Range3d::contains(const Point& p, double tol) const
{
    return isUnbounded() || (p.x >= min.x - tol && p.x <= max.x + tol && p.y >= min.y - tol &&
                             p.y <= max.y + tol && p.z >= min.z - tol && p.z <= max.z + tol);
}

bool Range3d::contains(const Range3d& r, double tol) const
{
    if (isUnbounded())
        return true;
    if (r.isUnbounded())
        return false;
    return contains(r.min, tol) && contains(r.max, tol);
}

bool Range3d::intersects(const Range3d& r, double tol) const
{
    if (isUnbounded() || r.isUnbounded())
        return true;
    return !(r.max.x <= min.x - tol || r.min.x >= max.x + tol || r.max.y <= min.y - tol ||
             r.min.y >= max.y + tol || r.max.z <= min.z - tol || r.min.z >= max.z + tol);
}

// Combination.

Point combine(const Point& a, const Point& b)
{
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
}
Point2 combine(const Point2& a, const Point2& b)
{
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}
Vector combine(const Vector& a, const Vector& b)
{
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5};
}
Vector2 combine(const Vector2& a, const Vector2& b)
{
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}
HPoint combine(const HPoint& a, const HPoint& b)
{
    // Averages the homogeneous coordinates as they are, w included, with no division by w. With
    // unequal w the result is therefore not the midpoint of the two projected points.
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5, (a.w + b.w) * 0.5};
}
Point combine(double wa, const Point& a, double wb, const Point& b)
{
    // The weights are used as given and not divided by their sum. They should add up to 1 for a
    // result that doesn't depend on where the origin lies.
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}
Point2 combine(double wa, const Point2& a, double wb, const Point2& b)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y};
}
Vector combine(double wa, const Vector& a, double wb, const Vector& b)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}
HPoint combine(double wa, const HPoint& a, double wb, const HPoint& b)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}
PointFlt combine(const PointFlt& a, const PointFlt& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}
Point2Flt combine(const Point2Flt& a, const Point2Flt& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}
VectorFlt combine(const VectorFlt& a, const VectorFlt& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}
Vector2Flt combine(const Vector2Flt& a, const Vector2Flt& b)
{
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}
PointFlt combine(float wa, const PointFlt& a, float wb, const PointFlt& b)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}
Point2Flt combine(float wa, const Point2Flt& a, float wb, const Point2Flt& b)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y};
}
VectorFlt combine(float wa, const VectorFlt& a, float wb, const VectorFlt& b)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}
Vector2Flt combine(float wa, const Vector2Flt& a, float wb, const Vector2Flt& b)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y};
}
Vector2 combine(double wa, const Vector2& a, double wb, const Vector2& b)
{
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y};
}
Point combine(int n, const double* weights, const Point* items)
{
    Point r;
    // Each point is taken as an offset from the origin so that it can be scaled and added. The
    // weights aren't normalized here either.
    for (int i = 0; i < n; ++i)
        r = r + (items[i] - Point::origin) * weights[i];
    return r;
}
Point combine(int n, const Point* items)
{
    Point r;
    for (int i = 0; i < n; ++i)
        r = r + (items[i] - Point::origin);
    // n must be greater than 0, since the sum is divided by it.
    const double k = 1.0 / n;
    return {r.x * k, r.y * k, r.z * k};
}

Vector cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
VectorFlt cross(const VectorFlt& a, const VectorFlt& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector cross(const Normal& a, const Normal& b)
{
    return cross(Vector(a), Vector(b));
}
Vector cross(const Normal& a, const Vector& b)
{
    return cross(Vector(a), b);
}
Vector cross(const Vector& a, const Normal& b)
{
    return cross(a, Vector(b));
}

// Distances.

double distance(const Point& a, const Point& b)
{
    return (a - b).length();
}
double distance(const Point2& a, const Point2& b)
{
    return (a - b).length();
}
double distance(const PointFlt& a, const PointFlt& b)
{
    return distance(Point(a), Point(b));
}
double distance(const Point2Flt& a, const Point2Flt& b)
{
    return distance(Point2(a.x, a.y), Point2(b.x, b.y));
}
double distance(const Tuple2& a, const Tuple2& b)
{
    return distance(Point2(a.x, a.y), Point2(b.x, b.y));
}
double distance(const Tuple3& a, const Tuple3& b)
{
    return distance(Point(a.x, a.y, a.z), Point(b.x, b.y, b.z));
}
double distance2(const Point& a, const Point& b)
{
    return (a - b).length2();
}
double distance2(const Point2& a, const Point2& b)
{
    return (a - b).length2();
}
double distance(const Point& p, const Plane& plane)
{
    return std::fabs(plane.eval(p));
}
double distance(const Point& p, const Line& line)
{
    // Takes away the part of d along the line and measures what is left. This needs a unit
    // direction.
    const Vector d = p - line.origin;
    return (d - Vector(line.direction) * dot(d, Vector(line.direction))).length();
}

namespace
{

double gap(double amin, double amax, double bmin, double bmax)
{
    // The interval that starts first decides which gap to measure: [0, 1] and [3, 5] give 3 - 1 =
    // 2. Overlapping or nested intervals give a negative difference, which max turns into 0.
    if (amin < bmin)
        return std::max(0.0, bmin - amax);
    return std::max(0.0, amin - bmax);
}

double outside(double a, double lo, double hi)
{
    // Signed excess isn't needed, as callers square it or return it as a distance; inside the
    // limits it is 0.
    return a < lo ? lo - a : (a > hi ? a - hi : 0.0);
}

} // namespace

double distance(double a, const Range1d& r)
{
    return r.isUnbounded() ? 0 : outside(a, r.min, r.max);
}
double distance(const Point2& p, const Range2d& r)
{
    if (r.isUnbounded())
        return 0;
    return std::hypot(outside(p.x, r.min.x, r.max.x), outside(p.y, r.min.y, r.max.y));
}
double distance(const Point& p, const Range3d& r)
{
    if (r.isUnbounded())
        return 0;
    const double dx = outside(p.x, r.min.x, r.max.x), dy = outside(p.y, r.min.y, r.max.y),
                 dz = outside(p.z, r.min.z, r.max.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
double distance(const Range1d& a, const Range1d& b)
{
    if (a.isUnbounded() || b.isUnbounded())
        return 0;
    return gap(a.min, a.max, b.min, b.max);
}
double distance(const Range2d& a, const Range2d& b)
{
    if (a.isUnbounded() || b.isUnbounded())
        return 0;
    // The nearest points of two boxes are separated by the gap on each axis, so gaps of 3 and 4
    // give a distance of 5. An axis on which they overlap adds nothing.
    const double gx = gap(a.min.x, a.max.x, b.min.x, b.max.x), gy = gap(a.min.y, a.max.y, b.min.y, b.max.y);
    return std::sqrt(gx * gx + gy * gy);
}
double distance(const Range3d& a, const Range3d& b)
{
    if (a.isUnbounded() || b.isUnbounded())
        return 0;
    const double gx = gap(a.min.x, a.max.x, b.min.x, b.max.x), gy = gap(a.min.y, a.max.y, b.min.y, b.max.y),
                 gz = gap(a.min.z, a.max.z, b.min.z, b.max.z);
    return std::sqrt(gx * gx + gy * gy + gz * gz);
}

// Equivalence.

namespace
{
bool near(double a, double b, double tol)
{
    // The comparison is strict, so a tol of 0 matches nothing, not even equal values. NaN doesn't
    // match either.
    return tol > std::fabs(a - b);
}
} // namespace

bool equivalent(const Point& a, const Point& b, double tol)
{
    return near(a.x, b.x, tol) && near(a.y, b.y, tol) && near(a.z, b.z, tol);
}
bool equivalent(const Point2& a, const Point2& b, double tol)
{
    return near(a.x, b.x, tol) && near(a.y, b.y, tol);
}
bool equivalent(const Vector& a, const Vector& b, double tol)
{
    return near(a.x, b.x, tol) && near(a.y, b.y, tol) && near(a.z, b.z, tol);
}
bool equivalent(const Vector2& a, const Vector2& b, double tol)
{
    return near(a.x, b.x, tol) && near(a.y, b.y, tol);
}
bool equivalent(const Normal& a, const Normal& b, double tol)
{
    return near(a.x, b.x, tol) && near(a.y, b.y, tol) && near(a.z, b.z, tol);
}
bool equivalent(const Range1d& a, const Range1d& b, double tol)
{
    return near(a.min, b.min, tol) && near(a.max, b.max, tol);
}
bool equivalent(const Range2d& a, const Range2d& b, double tol)
{
    return equivalent(a.min, b.min, tol) && equivalent(a.max, b.max, tol);
}
bool equivalent(const Range3d& a, const Range3d& b, double tol)
{
    return equivalent(a.min, b.min, tol) && equivalent(a.max, b.max, tol);
}
bool equivalent(const Line& a, const Line& b)
{
    // isParallel ignores the sign, so a line equals its reverse. One point of a lying on b then
    // settles the position.
    return isParallel(a.direction, b.direction, parallelTol) && distance(a.origin, b) < epsilonTol;
}
bool equivalent(const Plane& a, const Plane& b)
{
    // The sign of the normal is ignored here too: planes facing opposite ways are equivalent.
    return isParallel(a.normal, b.normal, parallelTol) && distance(a.origin, b) < epsilonTol;
}
bool equivalent(const ParamPlane& a, const ParamPlane& b)
{
    // The origins and the u and v vectors must match as well, because equal parameters should lead
    // to equal points.
    return isParallel(a.normal, b.normal, parallelTol) && equivalent(a.origin, b.origin, epsilonTol) &&
           equivalent(a.u, b.u, epsilonTol) && equivalent(a.v, b.v, epsilonTol);
}

// Projection.

double projectMagnitude(const Vector& v, const Normal& n)
{
    return dot(v, Vector(n));
}
double projectParam(const Vector& v, const Normal& n)
{
    return dot(v, Vector(n));
}
double projectParam(const Vector& v, const Vector& w)
{
    // A vector this short gives no usable scale, and returning 0 avoids a division by nearly 0.
    // Otherwise the result is a multiple of w: v = (3, 0, 0) on w = (2, 0, 0) gives 1.5.
    if (w.length() < epsilonTol)
        return 0;
    return dot(v, w) / w.length2();
}
double projectParam(const Point& p, const Line& line)
{
    return dot(p - line.origin, Vector(line.direction));
}
double projectParam(const Point& p, const ParamLine& line)
{
    return projectParam(p - line.origin, line.direction);
}
Point2 projectParam(const Point& p, const ParamPlane& plane)
{
    const Vector d = p - plane.origin;
    // Solving for the two parameters separately is right only when u and v are perpendicular,
    // which orthogonalize() arranges.
    return {projectParam(d, plane.u), projectParam(d, plane.v)};
}
Vector project(const Vector& v, const Normal& n)
{
    return Vector(n) * dot(v, Vector(n));
}
Vector project(const Vector& v, const Plane& plane)
{
    return v - project(v, plane.normal);
}
Point project(const Point& p, const Line& line)
{
    double t;
    return project(p, line, t);
}
Point project(const Point& p, const Line& line, double& t)
{
    t = projectParam(p, line);
    return line.eval(t);
}
Point project(const Point& p, const ParamLine& line, double& t)
{
    t = projectParam(p, line);
    return line.eval(t);
}
Point project(const Point& p, const Plane& plane)
{
    // The dot product is the signed height above the plane for a unit normal, and stepping back by
    // it lands on the plane.
    return p - Vector(plane.normal) * dot(p - plane.origin, Vector(plane.normal));
}
Point project(const Point& p, const ParamPlane& plane, Point2& st)
{
    st = projectParam(p, plane);
    return plane.eval(st);
}
Line project(const Line& line, const Plane& plane, bool& ok)
{
    Line r;
    r.origin = project(line.origin, plane);
    // A line along the plane's normal projects to a single point. Its direction is then invalid
    // and ok is false, but the origin still holds that point.
    r.direction = Normal(project(Vector(line.direction), plane));
    ok = r.direction.valid;
    return r;
}

// Rotation and angles.

Vector rotate(const Vector& v, const Normal& axis, double a)
{
    if (!axis.valid)
        return v;
    const double c = std::cos(a), s = std::sin(a);
    // Splits v into p along the axis, which the turn leaves alone, and r across it, which turns in
    // the plane spanned by r and cross(axis, r). Turning x about z by 90 degrees gives p = 0, r =
    // x and the result y.
    const Vector p = project(v, axis);
    const Vector r = v - p;
    return p + r * c + cross(axis, r) * s;
}

double angle(const Normal& a, const Normal& b)
{
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos would
    // return NaN.
    const double d = std::clamp(dot(Vector(a), Vector(b)), -1.0, 1.0);
    return std::acos(d);
}

bool angle(const Normal& a, const Normal& b, double& out)
{
    if (!a.valid || !b.valid)
    {
        // An undefined direction yields 90 degrees along with false, so out is written in both
        // cases.
        out = 1.5707963267948966;
        return false;
    }
    out = angle(a, b);
    return true;
}

Normal interpolate(const Normal& a, const Normal& b, double t)
{
    if (!a.valid || !b.valid)
        return a;
    Normal axis(cross(a, b));
    const double theta = angle(a, b);
    // Without an axis the directions are the same or opposite. An angle up to 90 degrees means the
    // same, and nothing has to turn; otherwise the axis is taken from orthogonalVector().
    if (!axis.valid)
    {
        if (theta <= 1.5707963267948966)
            return a;
        axis = Normal(Vector(a).orthogonalVector());
    }
    // Turns by a fraction of the full angle, so equal steps of t give equal angles. With x and y
    // as ends, t = 1/3 is a turn of 30 degrees.
    return Normal(rotate(Vector(a), axis, t * theta));
}

Vector interpolate(const Vector& a, const Vector& b, double t)
{
    const Normal n = interpolate(Normal(a), Normal(b), t);
    // Direction and length are interpolated separately, so the length changes linearly and doesn't
    // dip as it would on a straight line between the tips.
    return Vector(n) * ((1 - t) * a.length() + t * b.length());
}

double unitCircleRotation(const Normal& n, const Normal& xAxis, const Normal& yAxis, bool positive)
{
    if (!n.valid)
        return 0;
    // atan2 uses the signs of both components and gives the angle over the full circle, from -pi
    // to pi. With positive set, negative angles move up by a full turn: -90 degrees becomes 270.
    double r = std::atan2(dot(Vector(n), Vector(yAxis)), dot(Vector(n), Vector(xAxis)));
    if (positive && r < 0)
        r += 6.283185307179586;
    return r;
}

bool isAbove(const Point& p, const Plane& plane, double tol)
{
    // Points up to tol below the plane still count as above it.
    return plane.eval(p) >= -tol;
}
bool isParallel(const Normal& a, const Normal& b, double tol)
{
    // tol is the smallest accepted cosine, so a larger value is stricter, the reverse of
    // isPerpendicular. Opposite directions count as parallel.
    return a.valid && b.valid && std::fabs(dot(Vector(a), Vector(b))) >= tol;
}
bool isPerpendicular(const Normal& a, const Normal& b, double tol)
{
    return a.valid && b.valid && std::fabs(dot(Vector(a), Vector(b))) <= tol;
}

bool areCollinear(const Point& a, const Point& b, const Point& c, double tol)
{
    // Two coinciding points lie on a line with any third one, and handling them here keeps the
    // longest side from being nearly 0.
    if (equivalent(a, b, tol) || equivalent(a, c, tol) || equivalent(b, c, tol))
        return true;
    // Picks the longest side as the base s0-s1 and the remaining point as q, so that the result
    // doesn't hinge on a short, poorly defined base.
    Point s0 = a, s1 = b, q = c;
    double l2 = distance2(a, b);
    if (distance2(a, c) > l2)
        l2 = distance2(a, c), s0 = a, s1 = c, q = b;
    if (distance2(b, c) > l2)
        l2 = distance2(b, c), s0 = b, s1 = c, q = a;
    const Vector r = q - combine(s0, s1);
    const double w = dot(s1 - s0, r);
    // Rearranged without a division, this asks whether q's distance from the base line is at most
    // tol times the base length. For a base from 0 to (2, 0, 0) and q = (1, 0.1, 0), w is 0 and
    // tol must be at least 0.1 / 2 = 0.05.
    return w * w + (tol * l2) * (tol * l2) >= r.length2() * l2;
}

double min(double a, double b, double c)
{
    return std::min(std::min(a, b), c);
}
double min(double a, double b, double c, double d)
{
    return std::min(min(a, b, c), d);
}
double max(double a, double b, double c)
{
    return std::max(std::max(a, b), c);
}
double max(double a, double b, double c, double d)
{
    return std::max(max(a, b, c), d);
}

// Intersections.

Point intersect(const Line& line, const Plane& plane, bool& ok, double tol)
{
    const double den = dot(Vector(plane.normal), Vector(line.direction));
    // For unit vectors den is the sine of the angle between line and plane. Below tol they count
    // as parallel, even if the line lies in the plane, and the line's origin is returned with ok
    // false.
    if (std::fabs(den) < tol)
    {
        ok = false;
        return line.origin;
    }
    ok = true;
    // Solves n·(origin + t·direction) + D = 0 for t.
    const double t = -(dot(Vector(plane.normal), line.origin - Point::origin) + plane.calculateD()) / den;
    return line.eval(t);
}

Point intersect(const Line& l1, const Line& l2, bool& ok, double tol)
{
    const Vector c = cross(l1.direction, l2.direction);
    // For unit directions this is the squared sine of the angle between the lines, so tol has to
    // be a squared tolerance.
    if (c.length2() < tol)
    {
        ok = false;
        return l1.origin;
    }
    Plane plane;
    plane.origin = l1.origin;
    // This plane contains l1 and runs parallel to c, the common perpendicular. Where l2 pierces it
    // is the point of l2 nearest to l1. Skew lines therefore also succeed, and the result lies on
    // l2 but not necessarily on l1.
    plane.normal = Normal(cross(c, l1.direction));
    return intersect(l2, plane, ok, tol);
}

Line intersect(const Plane& p1, const Plane& p2, bool& ok)
{
    Line r;
    r.direction = Normal(cross(p1.normal, p2.normal));
    if (!r.direction.valid)
    {
        // For parallel planes the returned line is p1's origin and normal, not an intersection, so
        // ok must be checked.
        ok = false;
        r.origin = p1.origin;
        r.direction = p1.normal;
        return r;
    }
    Line inP2;
    inP2.origin = p2.origin;
    // Walks inside p2 along the steepest way towards p1. The point where this line meets p1
    // belongs to both planes, and serves as the origin.
    inP2.direction = Normal(project(Vector(p1.normal), p2));
    r.origin = intersect(inP2, p1, ok, epsilon2Tol);
    return r;
}

Point intersect(const Plane& p1, const Plane& p2, const Plane& p3, bool& ok)
{
    const Line l = intersect(p1, p2, ok);
    if (!ok)
        return l.origin;
    // The common line of the first two planes is cut with the third; ok turns false if that line
    // runs parallel to p3.
    return intersect(l, p3, ok, perpendicular2Tol);
}

Range1d intersect(const ParamLine& line, const Range3d& box)
{
    const Line l(line);
    // The cross product with a zero vector gives no direction, so these entries supply the points
    // alone. The loop sets the normals from the table below, which must keep the same order: z, z,
    // x, x, y, y.
    const Plane faces[6] = {
        {box.min, Vector(0, 0, 1), Vector::zero}, {box.max, Vector(0, 0, 1), Vector::zero},
        {box.min, Vector(1, 0, 0), Vector::zero}, {box.max, Vector(1, 0, 0), Vector::zero},
        {box.min, Vector(0, 1, 0), Vector::zero}, {box.max, Vector(0, 1, 0), Vector::zero},
    };
    static const Normal normals[6] = {Normal::z_axis, Normal::z_axis, Normal::x_axis,
                                      Normal::x_axis, Normal::y_axis, Normal::y_axis};
    Range1d r;
    int hits = 0;
    for (int i = 0; i < 6; ++i)
    {
        Plane p = faces[i];
        p.normal = normals[i];
        bool ok = false;
        const Point hit = intersect(l, p, ok, perpendicular2Tol);
        // A crossing with a face's infinite plane counts only if it also lies in the box. The
        // tolerance keeps points that rounding has pushed just off the face.
        if (!ok || !box.contains(hit, epsilonTol))
            continue;
        // Converted back to the parameter of the given line, since l may measure its length
        // differently.
        const double t = projectParam(hit, line);
        if (hits++ == 0)
            r.set(t);
        else
            r.include(t);
    }
    // Fewer than two hits count as a miss, which is reported as an unbounded range and not as an
    // empty one. Callers have to test for that before using the limits.
    if (hits < 2)
        r.setUnbounded();
    return r;
}

Range1d intersect(const Range1d& a, const Range1d& b, double tol)
{
    if (a.isUnbounded())
        return b;
    if (b.isUnbounded())
        return a;
    // An overlap gives lo <= hi. A gap smaller than tol is returned as the gap itself: [0, 1] and
    // [1.05, 2] with tol 0.1 give [1, 1.05]. A wider gap gives [0, 0], which looks the same as a
    // true meeting at 0.
    const double lo = std::max(a.min, b.min), hi = std::min(a.max, b.max);
    Range1d r;
    if (lo <= hi)
        r.set(lo, hi);
    else if (lo - hi < tol)
        r.set(hi, lo);
    else
        r.set(0, 0);
    return r;
}

Range2d intersect(const Range2d& a, const Range2d& b, double tol)
{
    if (a.isUnbounded())
        return b;
    if (b.isUnbounded())
        return a;
    // The axes are handled independently, so boxes that are apart in x alone get x limits of 0 and
    // 0 but keep their real overlap in y.
    const Range1d x = intersect(Range1d{a.min.x, a.max.x}, Range1d{b.min.x, b.max.x}, tol);
    const Range1d y = intersect(Range1d{a.min.y, a.max.y}, Range1d{b.min.y, b.max.y}, tol);
    Range2d r;
    r.set(x, y);
    return r;
}

Range3d intersect(const Range3d& a, const Range3d& b, double tol)
{
    if (a.isUnbounded())
        return b;
    if (b.isUnbounded())
        return a;
    const Range1d x = intersect(Range1d{a.min.x, a.max.x}, Range1d{b.min.x, b.max.x}, tol);
    const Range1d y = intersect(Range1d{a.min.y, a.max.y}, Range1d{b.min.y, b.max.y}, tol);
    const Range1d z = intersect(Range1d{a.min.z, a.max.z}, Range1d{b.min.z, b.max.z}, tol);
    Range3d r;
    r.set({x.min, y.min, z.min}, {x.max, y.max, z.max});
    return r;
}

int solveQuadratic(double a, double b, double c, double roots[2])
{
    // With a negligible square term the equation is linear and has one root at most, stored in
    // roots[0]. If b is negligible as well, 0 is returned whatever c is.
    if (std::fabs(a) < epsilonTol)
    {
        if (std::fabs(b) < epsilonTol)
            return 0;
        roots[0] = -c / b;
        return 1;
    }
    const double h = b / (2 * a);
    if (std::fabs(a * h * h) < epsilonTol)
    {
        // A double root is reported as two equal roots, so a return value of 2 doesn't mean that
        // they differ.
        if (std::fabs(c) < epsilonTol)
        {
            roots[0] = roots[1] = 0;
            return 2;
        }
        if (c > 0 || std::isnan(c))
            return 0;
        const double r = std::sqrt(-c / a);
        roots[0] = -r;
        roots[1] = r;
        if (roots[0] > roots[1])
            std::swap(roots[0], roots[1]);
        return 2;
    }
    // k is 4ac / b², so the discriminant is negative exactly when k is above 1.
    const double k = c / (a * h * h);
    if (1 - k < 0)
        return 0;
    const double d = std::sqrt(1 - k);
    // The first root adds two terms of the same sign, and the second comes from the product c/a,
    // so neither loses digits by cancellation. For x² - 3x + 2, h = -1.5, k = 8/9 and d = 1/3,
    // which gives 2 and 1, swapped below into ascending order.
    double x1 = h * (-1 - d), x2 = h * k / (-1 - d);
    if (x1 > x2)
        std::swap(x1, x2);
    roots[0] = x1;
    roots[1] = x2;
    return 2;
}

int classifySegmentRangeIntersection(const Range2d& range, const Point2& p, const Point2& q)
{
    // Gives a point one bit for each side of the range it lies beyond. Points on the border get 0
    // and count as inside.
    auto code = [&](const Point2& s) {
        int c = 0;
        if (s.x < range.min.x)
            c |= 1;
        else if (s.x > range.max.x)
            c |= 2;
        if (s.y < range.min.y)
            c |= 4;
        else if (s.y > range.max.y)
            c |= 8;
        return c;
    };
    const int a = code(p), b = code(q);
    // A shared bit means that both ends lie beyond the same side, so the segment can't reach the
    // range.
    if ((a & b) != 0)
        return 0;
    if (a == 0 && b == 0)
        return 1;
    if (a == 0 || b == 0)
        return 2;
    // The ends lie beyond left and right (1 | 2) or beyond bottom and top (4 | 8) and within the
    // limits on the other axis, so the segment must pass through. Any other pair, such as left
    // with top, may or may not cross and returns 4.
    if ((a | b) == 3 || (a | b) == 12)
        return 3;
    return 4;
}

bool doLineSegmentsIntersect(const Point& a1, const Point& a2, const Point& b1, const Point& b2, double& t,
                             Point& point, bool& single, double tol)
{
    // t stays -1 unless an intersection is found. The z coordinates are dropped below, so the test
    // is made in the xy plane.
    t = -1;
    single = false;
    const Point pa1(a1.x, a1.y, 0), pa2(a2.x, a2.y, 0), pb1(b1.x, b1.y, 0), pb2(b2.x, b2.y, 0);
    const ParamLine A(pa1, pa2), B(pb1, pb2);
    const Line la(A), lb(B);
    if (!la.direction.valid || !lb.direction.valid)
        return false;
    double s1, s2;
    const Point f1 = project(pb1, A, s1), f2 = project(pb2, A, s2);
    const double d1 = distance2(f1, pb1), d2 = distance2(f2, pb2);
    const double tol2 = tol * tol;
    // Both ends of b lie on the line through a, so this case is about overlapping intervals in a's
    // parameter, s1 to s2, against 0 to 1.
    if (tol2 > std::fabs(d1) && tol2 > std::fabs(d2))
    {
        Range1d r;
        r.set(s1);
        r.include(s2);
        // The strict comparisons demand a real overlap: a segment on the same line that begins
        // exactly at a's end, with r.min = 1, is refused.
        if (!(r.max > 0 && r.min < 1))
            return false;
        const double lo = std::max(r.min, 0.0), hi = std::min(r.max, 1.0);
        // An overlap this short counts as one point. For a longer one single stays false, point
        // isn't written, and t is where the overlap starts.
        if (hi - lo < 0.001 && equivalent(A.eval(lo), A.eval(hi), tol))
        {
            single = true;
            point = A.eval(lo);
        }
        t = lo;
        return true;
    }
    // single doubles as the success flag of the line intersection. It stays true if the point is
    // later found to lie outside a segment, so single and point mean something to the caller only
    // when the function returns true.
    const Point x = intersect(la, lb, single, perpendicular2Tol);
    if (!single)
        return false;
    point = x;
    const double u = projectParam(x, A), v = projectParam(x, B);
    auto accepted = [&](double w, const Point& e0, const Point& e1) {
        // Accepts a crossing slightly beyond an end if it is within tol of that end. The test is
        // by distance because w depends on the segment's length, so t can come out a little below
        // 0 or above 1.
        if (w < 0 && equivalent(point, e0, tol))
            return true;
        if (w > 1 && equivalent(point, e1, tol))
            return true;
        return w >= 0 && w <= 1;
    };
    if (accepted(u, pa1, pa2) && accepted(v, pb1, pb2))
    {
        t = u;
        return true;
    }
    return false;
}

bool doesRayIntersectRange2d(const Point2& origin, const Vector2& direction, const Range2d& range, double tmin,
                             double tmax)
{
    if (range.isUnbounded())
        return true;
    auto slab = [](double o, double d, double lo, double hi, double& t0, double& t1) {
        // Parameters at which the ray meets the two limits of one axis. A negative direction
        // reaches hi first, hence the swap.
        t0 = (lo - o) / d;
        t1 = (hi - o) / d;
        if (t0 > t1)
            std::swap(t0, t1);
    };
    double x0, x1, y0, y1;
    if (std::fabs(direction.x) < epsilonTol)
    {
        slab(origin.y, direction.y, range.min.y, range.max.y, y0, y1);
        return tmax > y0 && y1 > tmin;
    }
    slab(origin.x, direction.x, range.min.x, range.max.x, x0, x1);
    if (std::fabs(direction.y) < epsilonTol)
        return tmax > x0 && x1 > tmin;
    slab(origin.y, direction.y, range.min.y, range.max.y, y0, y1);
    // The ray is within the x limits and within the y limits at separate times, so it misses. From
    // (0, 0) along (1, 1), a box with x in [1, 2] and y in [3, 4] gives y0 = 3 > x1 = 2.
    if (x0 > y1 || y0 > x1)
        return false;
    // The time inside the box, from the later entry to the earlier exit, must overlap tmin to
    // tmax. Merely touching at an end doesn't count.
    return tmax > std::max(x0, y0) && std::min(x1, y1) > tmin;
}

bool testBorder(float p, float q, float r, float h)
{
    // Compares the extent of three coordinates with the interval from -h to h, so they must
    // already be relative to the box centre. Touching counts as overlap.
    const float lo = std::min(std::min(p, q), r), hi = std::max(std::max(p, q), r);
    return !(lo > h || hi < -h);
}

bool testAxis(const Vector2Flt& e, const Point2Flt& p, const Point2Flt& q, const Vector2Flt& h)
{
    // Projects onto (e.y, -e.x), the perpendicular of the edge e. Both ends of the edge project to
    // the same value, so one of them and the opposite corner give the triangle's whole extent.
    const float a = p.x * e.y - p.y * e.x, b = q.x * e.y - q.y * e.x;
    // Half the extent of the box along that axis. The axis isn't normalized, but both sides of the
    // comparison carry the same factor.
    const float rad = std::fabs(e.y) * h.x + std::fabs(e.x) * h.y;
    return !(std::min(a, b) > rad || std::max(a, b) < -rad);
}

bool triangleBoxOverlap(const Point2Flt& centre, const Vector2Flt& halfSize, const Point2Flt& a, const Point2Flt& b,
                        const Point2Flt& c)
{
    // Moving the box centre to the origin makes its projections symmetric, as testBorder and
    // testAxis require.
    const Point2Flt ra{a.x - centre.x, a.y - centre.y}, rb{b.x - centre.x, b.y - centre.y},
        rc{c.x - centre.x, c.y - centre.y};
    // Separating axis test: the shapes are apart if their projections are apart on a box axis or
    // on the perpendicular of a triangle edge. The two box axes come first as the cheaper check.
    if (!testBorder(ra.x, rb.x, rc.x, halfSize.x) || !testBorder(ra.y, rb.y, rc.y, halfSize.y))
        return false;
    // The two corners passed with each edge must include the one opposite to it: c for ab, a for
    // bc and b for ca. Passing both ends of the edge would lose the triangle's extent.
    return testAxis({rb.x - ra.x, rb.y - ra.y}, rb, rc, halfSize) &&
           testAxis({rc.x - rb.x, rc.y - rb.y}, ra, rb, halfSize) &&
           testAxis({ra.x - rc.x, ra.y - rc.y}, rb, rc, halfSize);
}

} // namespace awLinear
