// Affine transformation of the tessellation library: a 4 x 3 matrix of doubles in
// the row-vector convention (p' = p M; row 3 is the translation), with products
// on points, vectors, lines, planes and boxes, inversion, rotations and frames.
#pragma once

#include "components/aw/tessellation/awlinear.h"

namespace awLinear
{

/// Single-precision twin of the affine matrix (same layout).
struct AffineMatrixFlt
{
    float m[4][3] = {};
};

/// A 4 x 4 projective matrix; only converted.
struct ProjMatrix
{
    double m[4][4] = {};
};

/// Tag of the conversion from a projective matrix.
struct Promise
{
};

/// Affine matrix: rows 0 to 2 the linear part, row 3 the translation.
class AffineMatrix
{
public:
    /// d on the diagonal of the linear part, 0 elsewhere.
    explicit AffineMatrix(double d = 0);
    /// The 12 entries row by row.
    explicit AffineMatrix(const double* v) { set(v); }
    /// Widened from floats.
    explicit AffineMatrix(const AffineMatrixFlt& f);
    /// The first three entries of each row of a projective matrix.
    AffineMatrix(Promise, const ProjMatrix& p);

    /// The identity, AffineMatrix(1).
    static const AffineMatrix Identity;

    /// Sets the 12 entries row by row.
    void set(const double* v);
    /// Gets the 12 entries row by row.
    void get(double* v) const;
    /// Entry (row, column).
    double& operator()(int r, int c) { return m[r][c]; }
    /// Entry (row, column).
    double operator()(int r, int c) const { return m[r][c]; }

    bool operator==(const AffineMatrix& o) const;
    bool operator!=(const AffineMatrix& o) const { return !(*this == o); }

    /// Becomes the identity.
    AffineMatrix& identity();
    /// Becomes zero.
    AffineMatrix& zero();
    /// Entry (i, j) = u_i w_j, translation 0.
    AffineMatrix& outerProduct(const Vector& u, const Vector& w);
    /// The matrix of cross(w, ·) as a row-vector product, translation 0.
    AffineMatrix& crossMatrix(const Vector& w);

    /// this = a · this (a applied first).
    AffineMatrix& preMult(const AffineMatrix& a);
    /// result = a · this.
    void preMult(AffineMatrix& result, const AffineMatrix& a) const;
    /// this = this · b.
    AffineMatrix& operator*=(const AffineMatrix& b);
    /// Entry-wise sum.
    AffineMatrix& operator+=(const AffineMatrix& b);
    /// Entry-wise difference.
    AffineMatrix& operator-=(const AffineMatrix& b);
    /// Entry-wise scaling.
    AffineMatrix& operator*=(double d);

    /// out = in transformed; nothing written when out is in.
    void preMult(Point& out, const Point& in) const;
    void preMult(HPoint& out, const HPoint& in) const;
    void preMult(Vector& out, const Vector& in) const;
    /// Origin as a point, direction as a vector, renormalized.
    void preMult(Line& out, const Line& in) const;
    /// Origin as a point, direction as a vector.
    void preMult(ParamLine& out, const ParamLine& in) const;
    /// Origin as a point, normal through the given vector matrix, renormalized.
    void preMult(Plane& out, const Plane& in, const AffineMatrix& vectorMatrix) const;
    /// As above with this matrix's vector matrix.
    void preMult(Plane& out, const Plane& in) const;
    /// As a plane, u and v as vectors, then orthogonalized.
    void preMult(ParamPlane& out, const ParamPlane& in) const;
    /// Bounding box of the eight transformed corners; unbounded stays unbounded.
    void preMult(Range3d& out, const Range3d& in) const;

    /// Pre-translation: row 3 += x row 0 + y row 1 + z row 2.
    AffineMatrix& translate(double x, double y, double z);
    AffineMatrix& translate(const Vector& v) { return translate(v.x, v.y, v.z); }
    /// Rows 0, 1, 2 scaled.
    AffineMatrix& scale(double sx, double sy, double sz);
    AffineMatrix& scale(double s) { return scale(s, s, s); }
    /// Right-handed pre-rotations about the axes.
    AffineMatrix& rotateX(double a);
    AffineMatrix& rotateY(double a);
    AffineMatrix& rotateZ(double a);
    /// Pre-rotation about an axis through the origin.
    AffineMatrix& rotate(double angle, const Normal& axis);
    /// Pre-rotation about a line.
    AffineMatrix& rotate(double angle, const Line& line);
    /// Pre-rotation turning one direction onto another.
    AffineMatrix& rotate(const Normal& from, const Normal& to);
    /// Pre-reflection in a plane.
    AffineMatrix& mirror(const Plane& plane);
    /// Transposes the linear part; translation 0.
    AffineMatrix& transpose();

    /// Determinant of the linear part.
    double det3x3() const;
    /// Determinant of the homogeneous 4 x 4 matrix (the same value).
    double det4x4() const { return det3x3(); }
    /// Gauss-Jordan inversion with partial pivoting; false (unchanged) on a pivot below epsilonTol.
    bool invert();
    /// Inversion through the adjugate; false (unchanged) when |det| < epsilonTol.
    bool invertFast();
    /// An inverted copy (as it was when not invertible).
    AffineMatrix inverse() const;
    /// |det3x3| >= epsilonTol.
    bool isInvertible() const;
    /// Inverted and transposed copy (ok tells whether the inversion succeeded).
    AffineMatrix vectorMatrix(bool& ok) const;
    /// vectorMatrix, negated when ok and the determinant is negative.
    AffineMatrix normalMatrix(bool& ok) const;
    /// Row 3, row 0, row 1, row 2.
    void getFrame(Point& origin, Vector& x, Vector& y, Vector& z) const;
    /// Sets row 3, row 0, row 1, row 2.
    void setFrame(const Point& origin, const Vector& x, const Vector& y, const Vector& z);
    /// Row 3 as a vector.
    Vector getTranslate() const { return {m[3][0], m[3][1], m[3][2]}; }

    double m[4][3];
};

/// Entries differ by strictly less than tol.
bool equivalent(const AffineMatrix& a, const AffineMatrix& b, double tol);
/// a · b: apply a, then b.
AffineMatrix operator*(const AffineMatrix& a, const AffineMatrix& b);
AffineMatrix operator+(const AffineMatrix& a, const AffineMatrix& b);
AffineMatrix operator-(const AffineMatrix& a, const AffineMatrix& b);
AffineMatrix operator*(const AffineMatrix& a, double d);
AffineMatrix operator*(double d, const AffineMatrix& a);
/// Transformations of values by a matrix.
Point operator*(const Point& p, const AffineMatrix& m);
HPoint operator*(const HPoint& p, const AffineMatrix& m);
Vector operator*(const Vector& v, const AffineMatrix& m);
Line operator*(const Line& l, const AffineMatrix& m);
ParamLine operator*(const ParamLine& l, const AffineMatrix& m);
Plane operator*(const Plane& p, const AffineMatrix& m);
ParamPlane operator*(const ParamPlane& p, const AffineMatrix& m);
Range3d operator*(const Range3d& r, const AffineMatrix& m);

/// Crossings of a ray with the infinite cylinder around an axis (0, 1 or 2), parameters in t ascending.
int intersectCylinder(const ParamLine& ray, const Line& axis, double radius, double t[2]);

} // namespace awLinear
