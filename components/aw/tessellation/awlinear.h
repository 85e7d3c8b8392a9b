// Double-precision geometry of the tessellation code: points, vectors, unit normals,
// lines, planes, ranges and the free functions over them, under global tolerances.
#pragma once

#include <cmath>

namespace awLinear
{

/// Length tolerance.
extern const double epsilonTol;
/// Squared length tolerance; a normal whose squared length is not above it is invalid.
extern const double epsilon2Tol;
/// Length tolerance of the float types (1e-6f).
extern const float epsilonTolFlt;
/// Squared length tolerance of the float types (1e-12f).
extern const float epsilon2TolFlt;
/// Angle tolerance in degrees.
extern const double degreeTol;
/// Sine of the angle tolerance.
extern const double perpendicularTol;
/// Square of perpendicularTol.
extern const double perpendicular2Tol;
/// Cosine of the angle tolerance.
extern const double parallelTol;
/// Square of parallelTol.
extern const double parallel2Tol;

/// Degrees to radians.
inline double toRadians(double a) { return a * 0.017453292519943295; }
/// Radians to degrees.
inline double toDegrees(double a) { return a * 57.29577951308232; }

struct Vector2;

/// A point in the plane.
struct Point2
{
    double x = 0, y = 0;
    Point2() = default;
    /// From two coordinates.
    Point2(double px, double py) : x(px), y(py) {}
    /// From an array of two.
    explicit Point2(const double* v) : x(v[0]), y(v[1]) {}
    /// The origin.
    static const Point2 origin;
    bool operator==(const Point2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point2& o) const { return !(*this == o); }
};

/// A displacement in the plane.
struct Vector2
{
    double x = 0, y = 0;
    Vector2() = default;
    /// From two coordinates.
    Vector2(double px, double py) : x(px), y(py) {}
    /// From an array of two.
    explicit Vector2(const double* v) : x(v[0]), y(v[1]) {}
    /// Euclidean length.
    double length() const { return std::sqrt(x * x + y * y); }
    /// Squared length.
    double length2() const { return x * x + y * y; }
    /// Divides by the length; false and unchanged when shorter than epsilonTol.
    bool normalize();
    /// (-y, x).
    Vector2 orthogonalVector() const { return {-y, x}; }
    /// The zero vector and the unit axes.
    static const Vector2 zero, x_axis, y_axis;
    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2& o) const { return !(*this == o); }
};

/// Plain pair of doubles.
struct Tuple2
{
    double x = 0, y = 0;
};

/// Plain triple of doubles.
struct Tuple3
{
    double x = 0, y = 0, z = 0;
};

/// Single-precision point.
struct PointFlt
{
    float x = 0, y = 0, z = 0;
};
/// Single-precision vector.
struct VectorFlt
{
    float x = 0, y = 0, z = 0;
};
/// Single-precision plane point.
struct Point2Flt
{
    float x = 0, y = 0;
};
/// Single-precision plane vector.
struct Vector2Flt
{
    float x = 0, y = 0;
};

/// Point whose first fields are x, y, z; only converted to Point.
struct RPoint
{
    double x = 0, y = 0, z = 0;
};

/// Homogeneous point.
struct HPoint
{
    double x = 0, y = 0, z = 0, w = 1;
    HPoint() = default;
    /// From four coordinates.
    HPoint(double px, double py, double pz, double pw) : x(px), y(py), z(pz), w(pw) {}
    bool operator==(const HPoint& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const HPoint& o) const { return !(*this == o); }
};

struct Normal;

/// A displacement in space.
struct Vector
{
    double x = 0, y = 0, z = 0;
    Vector() = default;
    /// From three coordinates.
    Vector(double px, double py, double pz) : x(px), y(py), z(pz) {}
    /// Widened from a float vector.
    explicit Vector(const VectorFlt& v) : x(v.x), y(v.y), z(v.z) {}
    /// The vector of a normal.
    explicit Vector(const Normal& n);
    /// Euclidean length.
    double length() const { return std::sqrt(x * x + y * y + z * z); }
    /// Squared length.
    double length2() const { return x * x + y * y + z * z; }
    /// Becomes its normal (zero when too short); returns the validity.
    bool normalize();
    /// The normal of the vector.
    Normal normalized() const;
    /// Negates the vector.
    void reverse() { x = -x, y = -y, z = -z; }
    /// cross((-z, x, y), v): perpendicular unless v is a multiple of (1, -1, 1).
    Vector orthogonalVector() const;
    /// The zero vector and the unit axes.
    static const Vector zero, x_axis, y_axis, z_axis;
    bool operator==(const Vector& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector& o) const { return !(*this == o); }
};

/// A position in space.
struct Point
{
    double x = 0, y = 0, z = 0;
    Point() = default;
    /// From three coordinates.
    Point(double px, double py, double pz) : x(px), y(py), z(pz) {}
    /// A plane point with z = 0.
    explicit Point(const Point2& p) : x(p.x), y(p.y), z(0) {}
    /// Copied from the first fields of an RPoint.
    explicit Point(const RPoint& p) : x(p.x), y(p.y), z(p.z) {}
    /// Widened from a float point.
    explicit Point(const PointFlt& p) : x(p.x), y(p.y), z(p.z) {}
    /// The homogeneous point divided by its weight.
    explicit Point(const HPoint& p);
    /// Sets from a plane point with z = 0.
    void set(const Point2& p) { x = p.x, y = p.y, z = 0; }
    /// The origin.
    static const Point origin;
    bool operator==(const Point& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Point& o) const { return !(*this == o); }
};

/// A unit vector, or all zero and invalid.
struct Normal
{
    double x = 0, y = 0, z = 0;
    bool valid = false;
    Normal() = default;
    /// Normalized from three components.
    Normal(double px, double py, double pz) { set(px, py, pz); }
    /// Normalized from an array of three.
    explicit Normal(const double* v) { set(v); }
    /// Normalized from a vector.
    Normal(const Vector& v) { set(v.x, v.y, v.z); } // NOLINT: the library converts implicitly
    /// Stores and normalizes.
    void set(double px, double py, double pz);
    /// Stores and normalizes an array of three.
    void set(const double* v) { set(v[0], v[1], v[2]); }
    /// Stores and normalizes a vector.
    Normal& operator=(const Vector& v)
    {
        set(v.x, v.y, v.z);
        return *this;
    }
    /// Zero and invalid.
    void setInvalid() { x = y = z = 0, valid = false; }
    /// Negates, validity kept.
    void reverse() { x = -x, y = -y, z = -z; }
    /// Reversed copy.
    Normal operator-() const
    {
        Normal n = *this;
        n.reverse();
        return n;
    }
    /// The unit axes.
    static const Normal x_axis, y_axis, z_axis;
    bool operator==(const Normal& o) const { return x == o.x && y == o.y && z == o.z && valid == o.valid; }
    bool operator!=(const Normal& o) const { return !(*this == o); }
};

inline Vector::Vector(const Normal& n) : x(n.x), y(n.y), z(n.z) {}

// Arithmetic of points and vectors.
inline Vector operator-(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point operator+(const Point& a, const Vector& v) { return {a.x + v.x, a.y + v.y, a.z + v.z}; }
inline Point operator-(const Point& a, const Vector& v) { return {a.x - v.x, a.y - v.y, a.z - v.z}; }
inline Vector operator+(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector operator-(const Vector& a) { return {-a.x, -a.y, -a.z}; }
inline Vector operator*(const Vector& a, double d) { return {a.x * d, a.y * d, a.z * d}; }
inline Vector operator*(double d, const Vector& a) { return a * d; }
inline Vector operator*(const Normal& n, double d) { return {n.x * d, n.y * d, n.z * d}; }
inline Vector operator/(const Vector& a, double d) { return a * (1 / d); }
inline Vector2 operator-(const Point2& a, const Point2& b) { return {a.x - b.x, a.y - b.y}; }
inline Point2 operator+(const Point2& a, const Vector2& v) { return {a.x + v.x, a.y + v.y}; }
inline Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
inline Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
inline Vector2 operator*(const Vector2& a, double d) { return {a.x * d, a.y * d}; }
inline Vector2 operator*(double d, const Vector2& a) { return a * d; }
inline Vector2 operator/(const Vector2& a, double d) { return a * (1 / d); }

/// Dot products.
inline double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }

/// A line through a point with a unit direction.
struct ParamLine;
struct Line
{
    Point origin;
    Normal direction;
    Line() = default;
    /// Through a towards b.
    Line(const Point& a, const Point& b) : origin(a), direction(b - a) {}
    /// Same origin, direction normalized.
    explicit Line(const ParamLine& l);
    /// origin + t·direction.
    Point eval(double t) const { return origin + Vector(direction) * t; }
};

/// A parametric line: 0 at the origin, 1 at origin + direction.
struct ParamLine
{
    Point origin;
    Vector direction;
    ParamLine() = default;
    /// From a (parameter 0) to b (parameter 1).
    ParamLine(const Point& a, const Point& b) : origin(a), direction(b - a) {}
    /// origin + t·direction.
    Point eval(double t) const { return origin + direction * t; }
    /// The point at the projection parameter of p clamped to [lo, hi].
    Point projectBounded(const Point& p, double lo, double hi) const;
    /// The raw direction.
    explicit operator Vector() const { return direction; }
    /// The normalized direction.
    explicit operator Normal() const { return Normal(direction); }
};

inline Line::Line(const ParamLine& l) : origin(l.origin), direction(l.direction) {}

struct ParamPlane;

/// A plane through a point with a normal; valid when the normal is.
struct Plane
{
    Point origin;
    Normal normal;
    Plane() = default;
    /// Through three points.
    Plane(const Point& a, const Point& b, const Point& c);
    /// Through a point, spanned by two vectors.
    Plane(const Point& p, const Vector& u, const Vector& v);
    /// Origin and normal of a parametric plane.
    explicit Plane(const ParamPlane& p);
    /// The normal's validity.
    bool isValid() const { return normal.valid; }
    /// -(normal · origin).
    double calculateD() const { return -dot(Vector(normal), origin - Point::origin); }
    /// Signed distance of p.
    double eval(const Point& p) const { return dot(p - origin, Vector(normal)); }
};

/// A parametric plane: origin + s·u + t·v, with its normal.
struct ParamPlane
{
    Point origin;
    Normal normal;
    Vector u, v;
    ParamPlane() = default;
    /// Stores all, then orthogonalizes.
    ParamPlane(const Point& p, const Normal& n, const Vector& pu, const Vector& pv, bool keepScale);
    /// Normal from cross(u, v), then orthogonalizes.
    ParamPlane(const Point& p, const Vector& pu, const Vector& pv, bool keepScale);
    /// Through a, b - a and c - a, scale kept.
    ParamPlane(const Point& a, const Point& b, const Point& c);
    /// v becomes its projection on Normal(cross(normal, u)); scaled to |u| when keepScale.
    void orthogonalize(bool keepScale);
    /// origin + s·u + t·v.
    Point eval(double s, double t) const { return origin + u * s + v * t; }
    /// origin + st.x·u + st.y·v.
    Point eval(const Point2& st) const { return eval(st.x, st.y); }
    /// Its normal.
    explicit operator Normal() const { return normal; }
};

inline Plane::Plane(const ParamPlane& p) : origin(p.origin), normal(p.normal) {}

/// An interval; min above max means the whole line (unbounded).
struct Range1d
{
    double min = 0, max = 0;
    /// A single value.
    void set(double a) { min = max = a; }
    /// The given bounds, unchanged.
    void set(double a, double b) { min = a, max = b; }
    /// min 1, max 0.
    void setUnbounded() { min = 1, max = 0; }
    /// True when unbounded.
    bool isUnbounded() const { return min > max; }
    /// Centre.
    double mid() const { return (min + max) * 0.5; }
    /// max - min, -1 when unbounded.
    double size() const { return isUnbounded() ? -1 : max - min; }
    /// Widens to a value.
    void include(double a);
    /// Widens to a range; an unbounded one makes this unbounded.
    void include(const Range1d& r);
    /// Containment within tol.
    bool contains(double a, double tol) const;
    /// Containment of a range within tol.
    bool contains(const Range1d& r, double tol) const;
    /// Overlap beyond the border widened by tol.
    bool intersects(const Range1d& r, double tol) const;
};

/// An axis-aligned rectangle; min.x above max.x means the whole plane.
struct Range2d
{
    Point2 min, max;
    /// A single point.
    void set(const Point2& p) { min = max = p; }
    /// The given corners, unchanged.
    void set(const Point2& a, const Point2& b) { min = a, max = b; }
    /// The x and y intervals.
    void set(const Range1d& rx, const Range1d& ry) { min = {rx.min, ry.min}, max = {rx.max, ry.max}; }
    /// min x, min y, max x, max y.
    void set(const float* v) { min = {v[0], v[1]}, max = {v[2], v[3]}; }
    /// set(p), then include(q).
    void setUnordered(const Point2& p, const Point2& q)
    {
        set(p);
        include(q);
    }
    /// min 1, max 0 in every coordinate.
    void setUnbounded() { min = {1, 1}, max = {0, 0}; }
    /// True when unbounded.
    bool isUnbounded() const { return min.x > max.x; }
    /// Centre.
    Point2 mid() const { return {(min.x + max.x) * 0.5, (min.y + max.y) * 0.5}; }
    /// Extent per axis, -1 when unbounded.
    Vector2 size() const;
    /// Area, -1 when unbounded.
    double area() const;
    /// The corners.
    void get(Point2& a, Point2& b) const { a = min, b = max; }
    /// Widens to a point.
    void include(const Point2& p);
    /// Widens to a range; an unbounded one makes this unbounded.
    void include(const Range2d& r);
    /// Containment within tol.
    bool contains(const Point2& p, double tol) const;
    /// Containment of a range within tol.
    bool contains(const Range2d& r, double tol) const;
    /// Overlap beyond the border widened by tol.
    bool intersects(const Range2d& r, double tol) const;
    /// Clips to a bounded range.
    void clipTo(const Range2d& r);
    /// min (0, 0), max (1, 1).
    static const Range2d unitSquare;
};

/// An axis-aligned box; min.x above max.x means the whole space.
struct Range3d
{
    Point min, max;
    /// A single point.
    void set(const Point& p) { min = max = p; }
    /// The given corners, unchanged.
    void set(const Point& a, const Point& b) { min = a, max = b; }
    /// set(p), then include(q).
    void setUnordered(const Point& p, const Point& q)
    {
        set(p);
        include(q);
    }
    /// min 1, max 0 in every coordinate.
    void setUnbounded() { min = {1, 1, 1}, max = {0, 0, 0}; }
    /// True when unbounded.
    bool isUnbounded() const { return min.x > max.x; }
    /// Centre.
    Point mid() const { return {(min.x + max.x) * 0.5, (min.y + max.y) * 0.5, (min.z + max.z) * 0.5}; }
    /// Extent per axis, -1 when unbounded.
    Vector size() const;
    /// Volume, -1 when unbounded.
    double volume() const;
    /// The corners.
    void get(Point& a, Point& b) const { a = min, b = max; }
    /// Widens to a point.
    void include(const Point& p);
    /// Widens to a range; an unbounded one makes this unbounded.
    void include(const Range3d& r);
    /// Containment within tol.
    bool contains(const Point& p, double tol) const;
    /// Containment of a range within tol.
    bool contains(const Range3d& r, double tol) const;
    /// Overlap beyond the border widened by tol.
    bool intersects(const Range3d& r, double tol) const;
};

/// Abstract function object; the library defines no implementation.
class evalFunction
{
public:
    /// Destroys the function object.
    virtual ~evalFunction();
    /// Evaluates the function at t.
    virtual double eval(double t) const = 0;
};

// Combination.
/// Midpoints.
Point combine(const Point& a, const Point& b);
Point2 combine(const Point2& a, const Point2& b);
Vector combine(const Vector& a, const Vector& b);
Vector2 combine(const Vector2& a, const Vector2& b);
HPoint combine(const HPoint& a, const HPoint& b);
/// wa·a + wb·b.
Point combine(double wa, const Point& a, double wb, const Point& b);
Point2 combine(double wa, const Point2& a, double wb, const Point2& b);
Vector combine(double wa, const Vector& a, double wb, const Vector& b);
HPoint combine(double wa, const HPoint& a, double wb, const HPoint& b);
PointFlt combine(const PointFlt& a, const PointFlt& b);
Point2Flt combine(const Point2Flt& a, const Point2Flt& b);
VectorFlt combine(const VectorFlt& a, const VectorFlt& b);
Vector2Flt combine(const Vector2Flt& a, const Vector2Flt& b);
/// wa·a + wb·b with float weights.
PointFlt combine(float wa, const PointFlt& a, float wb, const PointFlt& b);
Point2Flt combine(float wa, const Point2Flt& a, float wb, const Point2Flt& b);
VectorFlt combine(float wa, const VectorFlt& a, float wb, const VectorFlt& b);
Vector2Flt combine(float wa, const Vector2Flt& a, float wb, const Vector2Flt& b);
Vector2 combine(double wa, const Vector2& a, double wb, const Vector2& b);
/// Σ weights[i]·items[i] over i < n (n ≥ 1), not normalized.
Point combine(int n, const double* weights, const Point* items);
/// The average of n items.
Point combine(int n, const Point* items);

/// Cross products, not normalized.
Vector cross(const Vector& a, const Vector& b);
Vector cross(const Normal& a, const Normal& b);
Vector cross(const Normal& a, const Vector& b);
Vector cross(const Vector& a, const Normal& b);
VectorFlt cross(const VectorFlt& a, const VectorFlt& b);

/// Euclidean distances and squares.
double distance(const Point& a, const Point& b);
double distance(const Point2& a, const Point2& b);
double distance(const PointFlt& a, const PointFlt& b);
double distance(const Point2Flt& a, const Point2Flt& b);
double distance(const Tuple2& a, const Tuple2& b);
double distance(const Tuple3& a, const Tuple3& b);
double distance2(const Point& a, const Point& b);
double distance2(const Point2& a, const Point2& b);
/// |plane.eval(p)|.
double distance(const Point& p, const Plane& plane);
/// Distance of p from the line.
double distance(const Point& p, const Line& line);
/// Distance to a range; 0 inside or unbounded.
double distance(double a, const Range1d& r);
double distance(const Point2& p, const Range2d& r);
double distance(const Point& p, const Range3d& r);
/// Gap between ranges.
double distance(const Range1d& a, const Range1d& b);
double distance(const Range2d& a, const Range2d& b);
double distance(const Range3d& a, const Range3d& b);

/// Every coordinate differs by strictly less than tol.
bool equivalent(const Point& a, const Point& b, double tol = epsilonTol);
bool equivalent(const Point2& a, const Point2& b, double tol = epsilonTol);
bool equivalent(const Vector& a, const Vector& b, double tol = epsilonTol);
bool equivalent(const Vector2& a, const Vector2& b, double tol = epsilonTol);
bool equivalent(const Normal& a, const Normal& b, double tol = epsilonTol);
bool equivalent(const Range1d& a, const Range1d& b, double tol = epsilonTol);
bool equivalent(const Range2d& a, const Range2d& b, double tol = epsilonTol);
bool equivalent(const Range3d& a, const Range3d& b, double tol = epsilonTol);
/// Parallel directions and the origin on the other line.
bool equivalent(const Line& a, const Line& b);
/// Parallel normals and the origin on the other plane.
bool equivalent(const Plane& a, const Plane& b);
/// Parallel normals and equivalent origin, u and v.
bool equivalent(const ParamPlane& a, const ParamPlane& b);

/// v · n.
double projectMagnitude(const Vector& v, const Normal& n);
double projectParam(const Vector& v, const Normal& n);
/// (v · w) / |w|², 0 when |w| < epsilonTol.
double projectParam(const Vector& v, const Vector& w);
/// Parameter of p's foot on the line.
double projectParam(const Point& p, const Line& line);
double projectParam(const Point& p, const ParamLine& line);
/// (s, t) of p on the parametric plane.
Point2 projectParam(const Point& p, const ParamPlane& plane);
/// (v · n) n.
Vector project(const Vector& v, const Normal& n);
/// v without its component along the plane normal.
Vector project(const Vector& v, const Plane& plane);
/// The foot of p on the line (and its parameter).
Point project(const Point& p, const Line& line);
Point project(const Point& p, const Line& line, double& t);
Point project(const Point& p, const ParamLine& line, double& t);
/// The foot of p on the plane.
Point project(const Point& p, const Plane& plane);
Point project(const Point& p, const ParamPlane& plane, Point2& st);
/// The line projected into the plane; ok = validity of its direction.
Line project(const Line& line, const Plane& plane, bool& ok);

/// Rodrigues rotation of v about the axis; unchanged when the axis is invalid.
Vector rotate(const Vector& v, const Normal& axis, double angle);
/// acos of the clamped dot product.
double angle(const Normal& a, const Normal& b);
/// The angle when both are valid (true); else π/2 and false.
bool angle(const Normal& a, const Normal& b, double& out);
/// Rotation of a towards b by the fraction t of their angle.
Normal interpolate(const Normal& a, const Normal& b, double t);
/// Interpolated direction scaled by the interpolated length.
Vector interpolate(const Vector& a, const Vector& b, double t);
/// Angle of n in the frame of the two axes; in [0, 2π) when positive.
double unitCircleRotation(const Normal& n, const Normal& xAxis, const Normal& yAxis, bool positive);
/// plane.eval(p) ≥ -tol.
bool isAbove(const Point& p, const Plane& plane, double tol);
/// Both valid and |a · b| ≥ tol.
bool isParallel(const Normal& a, const Normal& b, double tol);
/// Both valid and |a · b| ≤ tol.
bool isPerpendicular(const Normal& a, const Normal& b, double tol);
/// q lies within tol·L of the line of the longest pair.
bool areCollinear(const Point& a, const Point& b, const Point& c, double tol);
/// Smallest and largest of three or four values.
double min(double a, double b, double c);
double min(double a, double b, double c, double d);
double max(double a, double b, double c);
double max(double a, double b, double c, double d);

/// Line with plane; ok false when parallel within tol.
Point intersect(const Line& line, const Plane& plane, bool& ok, double tol);
/// Line with line (nearest point of l2 for skew lines); ok false when parallel.
Point intersect(const Line& l1, const Line& l2, bool& ok, double tol);
/// Plane with plane.
Line intersect(const Plane& p1, const Plane& p2, bool& ok);
/// Three planes.
Point intersect(const Plane& p1, const Plane& p2, const Plane& p3, bool& ok);
/// Parameter range of the line inside the box (unbounded with fewer than two hits).
Range1d intersect(const ParamLine& line, const Range3d& box);
/// Overlap of ranges (see the library notes on gaps).
Range1d intersect(const Range1d& a, const Range1d& b, double tol);
Range2d intersect(const Range2d& a, const Range2d& b, double tol);
Range3d intersect(const Range3d& a, const Range3d& b, double tol);
/// Real roots of a·x² + b·x + c in ascending order; returns their count.
int solveQuadratic(double a, double b, double c, double roots[2]);
/// 0 miss, 1 inside, 2 crosses the border, 3 passes straight across, 4 undecided.
int classifySegmentRangeIntersection(const Range2d& range, const Point2& p, const Point2& q);
/// Segment crossing in the plane; t on a1-a2, single for one crossing point.
bool doLineSegmentsIntersect(const Point& a1, const Point& a2, const Point& b1, const Point& b2, double& t,
                             Point& point, bool& single, double tol);
/// Slab test of a 2-D ray against a range within [tmin, tmax].
bool doesRayIntersectRange2d(const Point2& origin, const Vector2& direction, const Range2d& range, double tmin,
                             double tmax);
/// The interval of three values meets [-h, h].
bool testBorder(float p, float q, float r, float h);
/// Separating-axis test along the normal of e.
bool testAxis(const Vector2Flt& e, const Point2Flt& p, const Point2Flt& q, const Vector2Flt& h);
/// Separating-axis test of a triangle against a box.
bool triangleBoxOverlap(const Point2Flt& centre, const Vector2Flt& halfSize, const Point2Flt& a, const Point2Flt& b,
                        const Point2Flt& c);

// Moving lines and planes by a vector; negation of planes.
inline Line operator+(Line l, const Vector& v)
{
    l.origin = l.origin + v;
    return l;
}
inline Line operator-(Line l, const Vector& v)
{
    l.origin = l.origin - v;
    return l;
}
inline ParamLine operator+(ParamLine l, const Vector& v)
{
    l.origin = l.origin + v;
    return l;
}
inline ParamLine operator-(ParamLine l, const Vector& v)
{
    l.origin = l.origin - v;
    return l;
}
inline Plane operator+(Plane p, const Vector& v)
{
    p.origin = p.origin + v;
    return p;
}
inline Plane operator-(Plane p, const Vector& v)
{
    p.origin = p.origin - v;
    return p;
}
inline Plane operator-(Plane p)
{
    p.normal.reverse();
    return p;
}
inline ParamPlane operator-(ParamPlane p)
{
    p.normal.reverse();
    p.u.reverse();
    return p;
}

} // namespace awLinear
