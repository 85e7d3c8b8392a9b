/*
 * Turns a grid of control points (four doubles each, U running fastest) into a grid of surface
 * points, unnormalised normals and control point weights, for uniform curve types and for NURBS.
 * Setters record parameters and mark what has gone stale. EvaluateSurface then brings the state up
 * to date in order: point counts, one table per direction with a window start and basis values for
 * each sample, then the cap flags. The point loops and ComputeBlendingFactor combine the U and V
 * tables and read the cached state without refreshing it, so they depend on EvaluateSurface having
 * run. Counts of zero mean the grid was refused, and nothing is evaluated.
 */
#include "diviva/conversion/dezsurfaceevaluator.h"

#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace diviva
{

namespace
{

// Basis matrices: row i holds the t^3, t^2, t, 1 coefficients of basis function i.
const double kLinear[16] = {0, 0, -1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The rows are (1-t)^2, 2t(1-t) and t^2. The fourth row is zero, so the fixed loops over four
// window points also work for order 3.
const double kBezierQuadric[16] = {0, 1, -2, 1, 0, -2, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0};
const double kBezier[16] = {-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0};
const double kCardinal[16] = {-0.5, 1, -0.5, 0, 1.5, -2.5, 0, 1, -1.5, 2, 0.5, 0, 0.5, -0.5, 0, 0};
// At t = 0 the four functions give 1/6, 2/3, 1/6 and 0, which sum to 1, so the curve does not pass
// through its control points.
const double kBSpline[16] = {-1.0 / 6, 0.5, -0.5, 1.0 / 6, 0.5, -1, 0, 2.0 / 3, -0.5, 0.5, 0.5, 1.0 / 6,
                             1.0 / 6, 0, 0, 0};

// A span blends a window of order control points, and the next window starts afterStep points
// further on.
struct CurveType
{
    const double* matrix;
    unsigned order;
    unsigned afterStep;
};
// Indexed by the type number given to SetSurfaceCurveTypeU and V. Cubic Bezier windows advance by
// 3 of their 4 points, so neighbouring spans share one: 7 points in a direction make windows 0-3
// and 3-6.
const CurveType kCurveTypes[5] = {
    {kBezier, 4, 3}, {kBezierQuadric, 3, 2}, {kCardinal, 4, 1}, {kBSpline, 4, 1}, {kLinear, 2, 1}};

// Grids beyond this many points, or whose window products exceed kMaxWork, are
// refused (point counts 0): counts and orders from files must not make a run hang
// or allocate what the file does not hold.
constexpr uint64_t kMaxPoints = uint64_t(1) << 27;
// Counts basis products, points times window size. Only the NURBS evaluator tests it, as its
// windows grow with the order.
constexpr uint64_t kMaxWork = uint64_t(1) << 33;
// Knot intervals no longer than this add no term to the basis recursion and are not counted as
// spans.
constexpr double kKnotTol = 1e-8;

// Power rule on each row: four coefficients in, three out, as the constant drops. The row -1, 3,
// -3, 1 becomes -3, 6, -3.
void Derive(const double* m, double* d)
{
    for (int i = 0; i < 4; ++i)
    {
        d[3 * i] = 3 * m[4 * i];
        d[3 * i + 1] = 2 * m[4 * i + 1];
        d[3 * i + 2] = m[4 * i + 2];
    }
}

// Writes three doubles, so the fourth component of a destination normal keeps its value.
void Cross(const double a[3], const double b[3], double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Collapsed: the sums of |dx|, |dy| and |dz| along consecutive points are each below 1e-8.
bool Collapsed(const double* points, unsigned count, unsigned first, unsigned stride)
{
    // The sums stay zero for a count of 0 or 1, so a single point counts as collapsed.
    double s[3] = {0, 0, 0};
    for (unsigned i = 1; i < count; ++i)
    {
        // Points are 4 doubles apart. A stride of 1 walks a row and a stride of the U count walks
        // a column; 64-bit arithmetic keeps the index product from wrapping.
        const double* a = points + 4 * (uint64_t(first) + uint64_t(i - 1) * stride);
        const double* b = points + 4 * (uint64_t(first) + uint64_t(i) * stride);
        for (int c = 0; c < 3; ++c)
            s[c] += std::fabs(b[c] - a[c]);
    }
    return s[0] < 1e-8 && s[1] < 1e-8 && s[2] < 1e-8;
}

// Cox-de Boor, bottom up: N(i + l, k) and their derivatives for l < k, each level
// computed as the recursion defines it (same operations, so the same values),
// without the recursion's exponential cost. Reads knots i to i + 2k - 1.
void BasisRun(double t, unsigned i, unsigned k, const double* knots, double* value, double* slope)
{
    // The k functions starting at i together rest on 2k - 1 knot intervals. Each further level
    // needs one entry fewer, which leaves exactly k after level k.
    const unsigned width = 2 * k - 1;
    std::vector<double> n(width), dn(width, 0.0);
    // The intervals are half open, so a t equal to the last knot read falls in none and makes the
    // whole run zero. BuildDirection shortens its increment for this reason.
    for (unsigned x = 0; x < width; ++x)
        n[x] = (knots[i + x] <= t && t < knots[i + x + 1]) ? 1.0 : 0.0;
    for (unsigned order = 2; order <= k; ++order)
    {
        const unsigned count = width - (order - 1);
        for (unsigned x = 0; x < count; ++x)
        {
            const unsigned b = i + x;
            const double d1 = knots[b + order - 1] - knots[b];
            const double d2 = knots[b + order] - knots[b + 1];
            double v = 0, dv = 0;
            // A term over a repeated knot is left out, which is the usual 0/0 = 0 convention of
            // the recursion and avoids the division.
            if (d1 > kKnotTol)
            {
                v += ((t - knots[b]) / d1) * n[x];
                dv += ((t - knots[b]) * dn[x] + n[x]) / d1;
            }
            if (d2 > kKnotTol)
            {
                v += ((knots[b + order] - t) / d2) * n[x + 1];
                dv += ((knots[b + order] - t) * dn[x + 1] - n[x + 1]) / d2;
            }
            // Overwriting in place works because x ascends: entry x + 1 still holds the lower
            // level when it is read. Both v and dv must be computed before n[x] is replaced, as dv
            // uses the old value.
            n[x] = v;
            dn[x] = dv;
        }
    }
    for (unsigned l = 0; l < k; ++l)
    {
        value[l] = n[l];
        slope[l] = dn[l];
    }
}

} // namespace

// Creation.

DezSurfaceEvaluator::DezSurfaceEvaluator() = default;

DezSurfaceEvaluator::~DezSurfaceEvaluator() = default;

DezSurfaceEvaluator* DezSurfaceEvaluatorCreate()
{
    // The memory comes from DezMalloc, so the object must be released through Destroy and not with
    // delete.
    void* block = DezMalloc(sizeof(DezSurfaceEvaluator));
    return new (block) DezSurfaceEvaluator();
}

DezSurfaceEvaluator* DezGeneralUniformSurfaceCreate(int typeU, int typeV)
{
    DezSurfaceEvaluator* e = DezSurfaceEvaluatorCreate();
    SetSurfaceCurveTypeU(e, typeU);
    SetSurfaceCurveTypeV(e, typeV);
    return e;
}

// A null evaluator or a type outside 0 to 4 changes nothing. The evaluation step is reset to 4 as
// well, so a caller wanting another step must set it after the type.
void SetSurfaceCurveTypeU(DezSurfaceEvaluator* e, int type)
{
    if (!e || type < 0 || type > 4)
        return;
    const CurveType& c = kCurveTypes[type];
    e->Set_U_Blending_Parameters(c.matrix);
    e->SetOrderU(c.order);
    e->SetAfterStepU(c.afterStep);
    e->SetEvaluationStepU(4);
}

void SetSurfaceCurveTypeV(DezSurfaceEvaluator* e, int type)
{
    if (!e || type < 0 || type > 4)
        return;
    const CurveType& c = kCurveTypes[type];
    e->Set_V_Blending_Parameters(c.matrix);
    e->SetOrderV(c.order);
    e->SetAfterStepV(c.afterStep);
    e->SetEvaluationStepV(4);
}

// Runs the destructor by hand and then returns the block to the allocator it came from. The
// pointer is invalid afterwards.
void DezSurfaceEvaluator::Destroy()
{
    this->~DezSurfaceEvaluator();
    DezFree(this);
}

// The new evaluator has orders but no knots. Until both knot vectors and the source counts are
// set, Knots refuses and the point counts are zero.
KDEZNURBSurfaceEvaluator* DezNurbsSurfaceEvaluatorCreate(unsigned orderU, unsigned orderV)
{
    void* block = DezMalloc(sizeof(KDEZNURBSurfaceEvaluator));
    KDEZNURBSurfaceEvaluator* e = new (block) KDEZNURBSurfaceEvaluator();
    e->SetOrderU(orderU);
    e->SetOrderV(orderV);
    return e;
}

// Setters. Every setter that changes the grid forgets the counts, and the sample
// tables (one entry per evaluated point) are rebuilt with them.

void DezSurfaceEvaluator::SetEvaluationModeU(int mode)
{
    // Mode 1 means a closed direction; any other value is treated as open.
    mEvaluationModeU = mode;
    Forget();
}
void DezSurfaceEvaluator::SetEvaluationModeV(int mode)
{
    mEvaluationModeV = mode;
    Forget();
}
void DezSurfaceEvaluator::SetEvaluationStepU(unsigned step)
{
    // A step of 0 becomes 1, because the step divides the parameter range when the tables are
    // built.
    mEvaluationStepU = step == 0 ? 1 : step;
    Forget();
}
void DezSurfaceEvaluator::SetEvaluationStepV(unsigned step)
{
    mEvaluationStepV = step == 0 ? 1 : step;
    Forget();
}
void DezSurfaceEvaluator::SetOrderU(unsigned order)
{
    mOrderU = order;
    Forget();
}
void DezSurfaceEvaluator::SetOrderV(unsigned order)
{
    mOrderV = order;
    Forget();
}
void DezSurfaceEvaluator::SetAfterStepU(unsigned afterStep)
{
    mAfterStepU = afterStep;
    Forget();
}
void DezSurfaceEvaluator::SetAfterStepV(unsigned afterStep)
{
    mAfterStepV = afterStep;
    Forget();
}
// Copies 16 doubles, so the caller's matrix need not outlive the call. Only the tables go stale:
// point counts depend on order and steps, not on the matrix.
void DezSurfaceEvaluator::Set_U_Blending_Parameters(const double* matrix)
{
    std::memcpy(mBlendingU, matrix, sizeof mBlendingU);
    Derive(mBlendingU, mDerivativeBlendingU);
    mTablesDirty = true;
}
void DezSurfaceEvaluator::Set_V_Blending_Parameters(const double* matrix)
{
    std::memcpy(mBlendingV, matrix, sizeof mBlendingV);
    Derive(mBlendingV, mDerivativeBlendingV);
    mTablesDirty = true;
}

// Cardinal basis for tension s. With s = 1 it gives exactly kCardinal: the second row becomes 1.5,
// -2.5, 0, 1.
static void CardinalOfTension(double s, double* m)
{
    const double v[16] = {-s / 2, s, -s / 2, 0, 2 - s / 2, s / 2 - 3, 0, 1, s / 2 - 2, 3 - s, s / 2, 0,
                          s / 2, -s / 2, 0, 0};
    std::memcpy(m, v, sizeof v);
}

// Replaces whatever basis was set and forces the matching order 4 and window advance 1. The
// evaluation step is left as it was.
void DezSurfaceEvaluator::SetSurfaceTensionU(double tension)
{
    mTensionU = tension;
    double m[16];
    CardinalOfTension(tension, m);
    Set_U_Blending_Parameters(m);
    SetOrderU(4);
    SetAfterStepU(1);
}
void DezSurfaceEvaluator::SetSurfaceTensionV(double tension)
{
    mTensionV = tension;
    double m[16];
    CardinalOfTension(tension, m);
    Set_V_Blending_Parameters(m);
    SetOrderV(4);
    SetAfterStepV(1);
}

void DezSurfaceEvaluator::SetDestinationArray(double* points)
{
    mDestinationArray = points;
}
void DezSurfaceEvaluator::SetDestinationNormalArray(double* normals)
{
    mDestinationNormalArray = normals;
}
void DezSurfaceEvaluator::SetSourceArray(double* points, unsigned countU, unsigned countV)
{
    // Another source of the same counts (a blend-shape target) keeps the tables.
    if (countU != mSourceCountU || countV != mSourceCountV)
        Forget();
    // The array is kept by pointer and must stay valid through evaluation. The change flag is
    // raised even for the same pointer, so the cap flags are worked out again from the new
    // positions.
    mSourceArray = points;
    mSourceCountU = countU;
    mSourceCountV = countV;
    mSourceChanged = true;
}
// The uniform evaluator takes no weights or knots, so the call is accepted and ignored.
void DezSurfaceEvaluator::SetAuxSourceArray(int, double*) {}

// Counts.

uint64_t DezSurfaceEvaluator::UniformCount(unsigned n, unsigned k, unsigned a, unsigned step, bool closed)
{
    // Fewer control points than the order would wrap the unsigned span count.
    if (n == 0 || k == 0 || a == 0 || n < k)
        return 0;
    // Each span gets step * a samples, and an open direction adds its end point. Open Bezier with
    // n = 7, k = 4, a = 3, step 4: 12 samples times 2 spans plus 1 is 25. Closed B-spline with n =
    // 6, k = 4, a = 1, step 4: 4 samples times 6 spans is 24, without an end point because the
    // last span runs back to the first.
    const uint64_t s = uint64_t(step) * a;
    const uint64_t spans = closed ? k + (n - k) / a : (n - k) / a + 1;
    return closed ? s * spans : s * spans + 1;
}

void DezSurfaceEvaluator::CacheCounts(uint64_t x, uint64_t y)
{
    // Set for refused grids too, so a bad source is not recomputed at each query until a setter
    // forgets the counts.
    mCountsKnown = true;
    // Both counts drop to zero together, so callers may test either one. Each factor is bounded
    // before the product is formed, which therefore cannot overflow 64 bits.
    if (x < 2 || y < 2 || x > kMaxPoints || y > kMaxPoints || x * y > kMaxPoints)
        x = y = 0;
    mCurvePointCountX = static_cast<unsigned>(x);
    mCurvePointCountY = static_cast<unsigned>(y);
}

// Works out both directions at once, since the limit on the product needs both counts.
unsigned DezSurfaceEvaluator::GetCurvePointCountX()
{
    if (!mCountsKnown)
        CacheCounts(UniformCount(mSourceCountU, mOrderU, mAfterStepU, mEvaluationStepU, mEvaluationModeU == 1),
                    UniformCount(mSourceCountV, mOrderV, mAfterStepV, mEvaluationStepV, mEvaluationModeV == 1));
    return mCurvePointCountX;
}

unsigned DezSurfaceEvaluator::GetCurvePointCountY()
{
    // Called for its effect of filling the cache, not for its result.
    GetCurvePointCountX();
    return mCurvePointCountY;
}

// Tables of the uniform evaluator: the span's samples at t_0 = 0, t_(i+1) = t_i + 1/S
// (accumulated), the basis polynomials and their derivatives at each.

static void UniformDirection(unsigned n, unsigned k, unsigned a, unsigned step,
                             bool closed, unsigned count, const double* matrix, const double* derivative,
                             std::vector<uint32_t>& start, std::vector<double>& basis, std::vector<double>& slope,
                             double& scale)
{
    start.assign(count, 0);
    basis.assign(4 * uint64_t(count), 0.0);
    slope.assign(4 * uint64_t(count), 0.0);
    // Leaving here also protects the divisions below: a refused grid may have a step, an order or
    // a point count of zero.
    if (count == 0)
        return;
    const unsigned s = step * a;
    // Scales the tangents by the sample spacing. It is one positive factor for the whole
    // direction, so it alters the length of the normals but not where they point.
    scale = 0.5 / s;
    std::vector<double> t(s + 1);
    t[0] = 0;
    for (unsigned i = 0; i < s; ++i)
        t[i + 1] = t[i] + 1.0 / s;
    const unsigned spans = closed ? k + (n - k) / a : (n - k) / a + 1;
    unsigned at = 0;
    for (unsigned span = 0; span < spans && at < count; ++span)
    {
        // Only the last open span samples t = 1. Elsewhere that point is the next span's t = 0 and
        // would be doubled. Two spans with s = 12 give 12 + 13 = 25 samples, matching
        // UniformCount.
        const unsigned samples = (!closed && span + 1 == spans) ? s + 1 : s;
        for (unsigned i = 0; i < samples && at < count; ++i, ++at)
        {
            // Wraps the window start for closed directions: with n = 6 and a = 1, span 5 starts at
            // point 5, and Window continues with 0, 1 and 2.
            start[at] = static_cast<uint32_t>((uint64_t(span) * a) % n);
            const double u = t[i];
            for (int f = 0; f < 4; ++f)
            {
                const double* r = matrix + 4 * f;
                basis[4 * at + f] = r[0] * u * u * u + r[1] * u * u + r[2] * u + r[3];
                const double* d = derivative + 3 * f;
                slope[4 * at + f] = d[0] * u * u + d[1] * u + d[2];
            }
        }
    }
}

// Asking for the count here also refreshes it, so the tables are sized to the current settings.
void DezSurfaceEvaluator::SetBiTable()
{
    UniformDirection(mSourceCountU, mOrderU, mAfterStepU, mEvaluationStepU, mEvaluationModeU == 1,
                     GetCurvePointCountX(), mBlendingU, mDerivativeBlendingU, mU.start, mU.basis, mU.derivative,
                     mU.tangentScale);
    // The width is 4 even for lower orders; the surplus functions come from zero matrix rows.
    mU.width = 4;
}

void DezSurfaceEvaluator::SetBjTable()
{
    UniformDirection(mSourceCountV, mOrderV, mAfterStepV, mEvaluationStepV, mEvaluationModeV == 1,
                     GetCurvePointCountY(), mBlendingV, mDerivativeBlendingV, mV.start, mV.basis, mV.derivative,
                     mV.tangentScale);
    mV.width = 4;
}

void DezSurfaceEvaluator::SetOtherTable() {}

// Evaluation.

const double* DezSurfaceEvaluator::Window(const Direction& u, const Direction& v, unsigned column, unsigned row,
                                          unsigned m, unsigned l) const
{
    // Window indices wrap modulo the counts: no read leaves the control points.
    const uint64_t c = (uint64_t(u.start[column]) + l) % mSourceCountU;
    // Note the argument order: m is the offset in V and l the offset in U, the reverse of column
    // and row.
    const uint64_t r = (uint64_t(v.start[row]) + m) % mSourceCountV;
    return mSourceArray + 4 * (r * mSourceCountU + c);
}

// Sums the tangents of one sample straight from the tables. The cap correction uses it, as it
// needs tangents at samples other than the one being written.
void DezSurfaceEvaluator::TangentsAt(unsigned column, unsigned row, double du[3], double dv[3]) const
{
    const double* bi = &mU.basis[4 * uint64_t(column)];
    const double* dbi = &mU.derivative[4 * uint64_t(column)];
    const double* bj = &mV.basis[4 * uint64_t(row)];
    const double* dbj = &mV.derivative[4 * uint64_t(row)];
    for (int c = 0; c < 3; ++c)
        du[c] = dv[c] = 0;
    for (unsigned m = 0; m < 4; ++m)
        for (unsigned l = 0; l < 4; ++l)
        {
            const double* p = Window(mU, mV, column, row, m, l);
            const double wu = dbi[l] * bj[m] * mU.tangentScale, wv = bi[l] * dbj[m] * mV.tangentScale;
            for (int c = 0; c < 3; ++c)
            {
                du[c] += wu * p[c];
                dv[c] += wv * p[c];
            }
        }
}

void DezSurfaceEvaluator::EvaluateSurfaceExactNormal()
{
    const unsigned x = mCurvePointCountX, y = mCurvePointCountY;
    for (unsigned row = 0; row < y; ++row)
    {
        const double* bj = &mV.basis[4 * uint64_t(row)];
        const double* dbj = &mV.derivative[4 * uint64_t(row)];
        for (unsigned col = 0; col < x; ++col)
        {
            const double* bi = &mU.basis[4 * uint64_t(col)];
            const double* dbi = &mU.derivative[4 * uint64_t(col)];
            double p[3] = {0, 0, 0}, du[3] = {0, 0, 0}, dv[3] = {0, 0, 0};
            for (unsigned m = 0; m < 4; ++m)
            {
                // The row's partial sums, then its share of point and tangents.
                double r[3] = {0, 0, 0}, d[3] = {0, 0, 0};
                // The U sums are formed once per window row and reused for the point and both
                // tangents, so each control point is read once per sample.
                for (unsigned l = 0; l < 4; ++l)
                {
                    const double* cp = Window(mU, mV, col, row, m, l);
                    for (int c = 0; c < 3; ++c)
                    {
                        r[c] += bi[l] * cp[c];
                        d[c] += dbi[l] * cp[c];
                    }
                }
                for (int c = 0; c < 3; ++c)
                {
                    p[c] += bj[m] * r[c];
                    du[c] += bj[m] * d[c];
                    dv[c] += dbj[m] * r[c];
                }
            }
            for (int c = 0; c < 3; ++c)
            {
                du[c] *= mU.tangentScale;
                dv[c] *= mV.tangentScale;
            }
            // Output has the layout of the source: row by row, 4 doubles per entry, the fourth
            // left untouched.
            const uint64_t at = 4 * (uint64_t(row) * x + col);
            std::memcpy(mDestinationArray + at, p, sizeof p);
            // The order dv x du fixes which side the normal points to, and Correct_Cap_Normal must
            // use the same order. The length is not normalised.
            Cross(dv, du, mDestinationNormalArray + at);
        }
    }
    // Has to come after the loop, because it overwrites normals just written along the edges.
    Correct_Cap_Normal();
}

// Where an edge shrinks to a point, the tangent along it vanishes and the cross product with it.
// One replacement normal is built from a neighbouring sample's tangent and written along the whole
// edge, so all samples meeting there agree.
void DezSurfaceEvaluator::Correct_Cap_Normal()
{
    const unsigned x = mCurvePointCountX, y = mCurvePointCountY;
    // With at least two samples each way, the neighbour indices x - 2 and y - 2 below cannot wrap.
    if (x < 2 || y < 2 || !mDestinationNormalArray)
        return;
    double n[3];
    // Takes dv at the first sample and du at the second, so that each can come from a place where
    // it does not vanish.
    auto normalOf = [&](unsigned vc, unsigned vr, unsigned uc, unsigned ur) {
        double du[3], dv[3], du2[3], dv2[3];
        TangentsAt(vc, vr, du, dv);
        TangentsAt(uc, ur, du2, dv2);
        Cross(dv, du2, n);
    };
    auto write = [&](uint64_t index) { std::memcpy(mDestinationNormalArray + 4 * index, n, sizeof n); };
    if (mBottomCapU)
    {
        // Column 0 is the collapsed edge, so dv along it is taken from column 1 while du stays at
        // column 0.
        normalOf(1, 0, 0, 0);
        for (unsigned r = 0; r < y; ++r)
            write(uint64_t(r) * x);
    }
    if (mTopCapU)
    {
        normalOf(x - 2, 0, x - 1, 0);
        for (unsigned r = 0; r < y; ++r)
            write(uint64_t(r) * x + x - 1);
    }
    // The V caps are written last, so at a corner shared with a U cap their normal is the one that
    // remains.
    if (mBottomCapV)
    {
        // Here du is the vanishing tangent, as it runs along row 0, so it is taken from row 1.
        normalOf(0, 0, 0, 1);
        for (unsigned c = 0; c < x; ++c)
            write(c);
    }
    if (mTopCapV)
    {
        normalOf(0, y - 1, 0, y - 2);
        for (unsigned c = 0; c < x; ++c)
            write(uint64_t(y - 1) * x + c);
    }
}

void DezSurfaceEvaluator::Set_Cap_Flag()
{
    const unsigned n = mSourceCountU, m = mSourceCountV;
    // Cleared before the early return, so an empty source is not examined again at each query.
    mSourceChanged = false;
    mBottomCapU = mTopCapU = mBottomCapV = mTopCapV = false;
    if (!mSourceArray || n == 0 || m == 0)
        return;
    // Row r starts at r * n and steps by 1; column c starts at c and steps by n.
    auto rowCollapsed = [&](unsigned r) { return Collapsed(mSourceArray, n, r * n, 1); };
    auto columnCollapsed = [&](unsigned c) { return Collapsed(mSourceArray, m, c, n); };
    // A V cap is a collapsed row and a U cap a collapsed column. Either the edge line or the one
    // next to it is enough, and a direction with a single point counts as collapsed at both ends.
    mBottomCapV = n == 1 || rowCollapsed(0) || (m > 1 && rowCollapsed(1));
    mTopCapV = n == 1 || rowCollapsed(m - 1) || (m > 1 && rowCollapsed(m - 2));
    mBottomCapU = m == 1 || columnCollapsed(0) || (n > 1 && columnCollapsed(1));
    mTopCapU = m == 1 || columnCollapsed(n - 1) || (n > 1 && columnCollapsed(n - 2));
}

bool DezSurfaceEvaluator::GetBottomCapU()
{
    // Refreshes the flags on demand, so they can be asked for before any evaluation.
    if (mSourceChanged)
        Set_Cap_Flag();
    return mBottomCapU;
}
bool DezSurfaceEvaluator::GetTopCapU()
{
    if (mSourceChanged)
        Set_Cap_Flag();
    return mTopCapU;
}
bool DezSurfaceEvaluator::GetBottomCapV()
{
    if (mSourceChanged)
        Set_Cap_Flag();
    return mBottomCapV;
}
bool DezSurfaceEvaluator::GetTopCapV()
{
    if (mSourceChanged)
        Set_Cap_Flag();
    return mTopCapV;
}

// The counts come first because the tables are sized by them, and the cap flags must be current
// before the normals are corrected. Without both destination arrays no positions are written, but
// a mapping still receives its weights.
void DezSurfaceEvaluator::EvaluateSurface(DezWeightedMapping* mapping)
{
    const unsigned x = GetCurvePointCountX(), y = GetCurvePointCountY();
    if (mTablesDirty)
    {
        SetBiTable();
        SetBjTable();
        SetOtherTable();
        mTablesDirty = false;
    }
    if (mSourceChanged)
        Set_Cap_Flag();
    // A source that gives no grid is left: nothing evaluated, nothing mapped.
    if (x == 0 || y == 0 || !mSourceArray)
        return;
    if (mDestinationArray && mDestinationNormalArray)
        EvaluateSurfaceExactNormal();
    if (mapping)
        ComputeBlendingFactor(mapping);
}

void DezSurfaceEvaluator::EvaluateSurfaceWeights(DezSurfaceWeightSink& sink)
{
    // Run mainly to refresh counts and tables; it still writes points and normals if both
    // destinations are set. It does not report a refused grid, so the test is repeated below.
    EvaluateSurface(nullptr);
    if (mCurvePointCountX != 0 && mCurvePointCountY != 0 && mSourceArray)
        ComputeBlendingFactor(sink);
}

namespace
{

/// Weights added to a mapping.
class MappingSink final : public DezSurfaceWeightSink
{
public:
    explicit MappingSink(DezWeightedMapping& mapping) : mMapping(mapping) {}
    void Add(int source, int point, double weight) override { mMapping.Add(source, point, weight); }

private:
    DezWeightedMapping& mMapping;
};

} // namespace

// The mapping is dereferenced at once and must not be null.
unsigned DezSurfaceEvaluator::ComputeBlendingFactor(DezWeightedMapping* mapping)
{
    MappingSink sink(*mapping);
    return ComputeBlendingFactor(sink);
}

// Reads cached counts and tables, so EvaluateSurface must have run since the last setter. Points
// are numbered row by row, as in the destination arrays. Returns the number of columns.
unsigned DezSurfaceEvaluator::ComputeBlendingFactor(DezSurfaceWeightSink& sink)
{
    const unsigned x = mCurvePointCountX, y = mCurvePointCountY;
    int point = 0;
    for (unsigned row = 0; row < y; ++row)
        for (unsigned col = 0; col < x; ++col, ++point)
            for (unsigned m = 0; m < 4; ++m)
                for (unsigned l = 0; l < 4; ++l)
                {
                    // The surface weight is the product of the two direction weights. Zero
                    // products, such as those from the empty rows of lower orders, are not passed
                    // on.
                    const double w = mV.basis[4 * uint64_t(row) + m] * mU.basis[4 * uint64_t(col) + l];
                    if (w != 0)
                    {
                        // Window returns an address, so the control point's index is its distance
                        // from the array start divided by the 4 doubles per point.
                        const int index = static_cast<int>((Window(mU, mV, col, row, m, l) - mSourceArray) / 4);
                        sink.Add(index, point, w);
                    }
                }
    return x;
}

// NURBS.

void KDEZNURBSurfaceEvaluator::SetAuxSourceArray(int index, double* array)
{
    // The arrays are kept by pointer. Weights are read afresh at each evaluation, but knots are
    // copied when the counts are computed, so knots edited in place take effect only after this or
    // another setter forgets the counts.
    switch (index)
    {
    case 0:
        mWeightArray = array;
        break;
    case 1:
        mKnotVectorU = array;
        mTablesDirty = true;
        break;
    case 2:
        mKnotVectorV = array;
        mTablesDirty = true;
        break;
    case 3:
        mAuxArray3 = array;
        break;
    case 4:
        mAuxArray4 = array;
        break;
    case 5:
        mHomogeneousArray = array;
        break;
    default:
        break;
    }
    Forget();
}

// A count of 0 means the array holds as many knots as the layout needs; see Knots.
void KDEZNURBSurfaceEvaluator::SetKnotCountU(unsigned count)
{
    mKnotCountU = count;
    Forget();
}

void KDEZNURBSurfaceEvaluator::SetKnotCountV(unsigned count)
{
    mKnotCountV = count;
    Forget();
}

// Counts the intervals from knot k - 1 to knot a - k that have length; k must be at least 1. For k
// = 4 and knots 0,0,0,0,0.5,1,1,1,1 these are 0 to 0.5 and 0.5 to 1, so 2 spans.
unsigned KDEZNURBSurfaceEvaluator::Find_Number_Of_Span(const double* knots, unsigned a, unsigned k)
{
    unsigned spans = 0;
    for (unsigned i = k - 1; i + k < a; ++i)
        if (knots[i + 1] - knots[i] > kKnotTol)
            ++spans;
    return spans;
}

// Computes the whole run of k functions and returns the first. It therefore needs k of at least 1
// and readable knots up to i + 2k - 1, further than the single function itself depends on.
double KDEZNURBSurfaceEvaluator::Compute_Bik(double t, unsigned i, unsigned k, const double* knots)
{
    std::vector<double> v(k), d(k);
    BasisRun(t, i, k, knots, v.data(), d.data());
    return v[0];
}

double KDEZNURBSurfaceEvaluator::Compute_dBik(double t, unsigned i, unsigned k, const double* knots)
{
    std::vector<double> v(k), d(k);
    BasisRun(t, i, k, knots, v.data(), d.data());
    return d[0];
}

bool KDEZNURBSurfaceEvaluator::Knots(const double* given, unsigned givenCount, unsigned n, unsigned k, bool closed,
                                     std::vector<double>& out) const
{
    out.clear();
    if (!given || k == 0 || n < k)
        return false;
    // A closed direction needs k - 1 knots more than an open one, so that it has n intervals to
    // sample. For n = 6 and k = 4 that is 13 knots against 10.
    const uint64_t need = closed ? uint64_t(n) + 2 * uint64_t(k) - 1 : uint64_t(n) + k;
    const uint64_t have = givenCount ? givenCount : need;
    if (need > kMaxPoints)
        return false;
    // Knots beyond the layout are ignored.
    out.assign(given, given + std::min(have, need));
    // A closed direction whose vector is shorter than its layout (the closed knot
    // type holds n + k + 1 knots) continues the spacing with the period of n intervals.
    while (out.size() < need)
    {
        // An open vector that is too short is refused. The closed continuation looks back n + 1
        // knots, so it needs at least that many to start from.
        if (!closed || out.size() < uint64_t(n) + 1)
            return false;
        const size_t i = out.size();
        // Repeats the interval one period back. With n = 6 and knots 0 to 10 given, knot 11 is 10
        // + (5 - 4) = 11.
        out.push_back(out[i - 1] + (out[i - n] - out[i - n - 1]));
    }
    // Equal neighbours are allowed, as repeated knots are normal; decreasing or non-finite ones
    // are refused.
    for (size_t i = 0; i < out.size(); ++i)
        if (!std::isfinite(out[i]) || (i > 0 && out[i] < out[i - 1]))
            return false;
    // At least one interval must have length, otherwise there is nothing to sample.
    return Find_Number_Of_Span(out.data(), static_cast<unsigned>(need), k) > 0;
}

unsigned KDEZNURBSurfaceEvaluator::GetCurvePointCountX()
{
    if (!mCountsKnown)
    {
        const bool closedU = mEvaluationModeU == 1, closedV = mEvaluationModeV == 1;
        uint64_t x = 0, y = 0;
        mSpanCountU = mSpanCountV = 0;
        if (Knots(mKnotVectorU, mKnotCountU, mSourceCountU, mOrderU, closedU, mKnotsU) &&
            Knots(mKnotVectorV, mKnotCountV, mSourceCountV, mOrderV, closedV, mKnotsV))
        {
            mSpanCountU = Find_Number_Of_Span(mKnotsU.data(), static_cast<unsigned>(mKnotsU.size()), mOrderU);
            mSpanCountV = Find_Number_Of_Span(mKnotsV.data(), static_cast<unsigned>(mKnotsV.size()), mOrderV);
            // Here step is the number of samples per knot span, with no window advance in it: step
            // 4 and 2 spans give 9 points open, 8 closed.
            x = uint64_t(mEvaluationStepU) * mSpanCountU + (closedU ? 0 : 1);
            y = uint64_t(mEvaluationStepV) * mSpanCountV + (closedV ? 0 : 1);
            // Orders above 4 blend k x k windows: bound the products as well.
            const uint64_t width = uint64_t(std::max(4u, mOrderU)) * std::max(4u, mOrderV);
            // With order 8 both ways the window is 64, and 2^27 points times 64 is exactly 2^33,
            // so the work limit only matters for larger windows.
            if (x * y > kMaxPoints || x * y * width > kMaxWork)
                x = y = 0;
        }
        CacheCounts(x, y);
    }
    return mCurvePointCountX;
}

unsigned KDEZNURBSurfaceEvaluator::GetCurvePointCountY()
{
    GetCurvePointCountX();
    return mCurvePointCountY;
}

void KDEZNURBSurfaceEvaluator::BuildDirection(Direction& d, const std::vector<double>& t, unsigned n, unsigned k,
                                              unsigned step, bool closed) const
{
    const unsigned spans = Find_Number_Of_Span(t.data(), static_cast<unsigned>(t.size()), k);
    const uint64_t count = uint64_t(step) * spans + (closed ? 0 : 1);
    // The tables hold at least 4 entries per sample. For lower orders BasisRun fills the first k
    // and the rest stay zero.
    d.width = static_cast<int>(std::max(4u, k));
    d.tangentScale = 1;
    const size_t w = static_cast<size_t>(d.width);
    d.start.assign(count, 0);
    d.basis.assign(count * w, 0.0);
    d.derivative.assign(count * w, 0.0);
    uint64_t at = 0;
    size_t j = 0;
    for (unsigned s = 0; s < spans; ++s)
    {
        // Skip degenerate intervals (shorter than 1e-8); never past the vector.
        while (j + k < t.size() && t[j + k] - t[j + k - 1] < kKnotTol)
            ++j;
        // BasisRun reads knots j to j + 2k - 1, so the loop ends before that range would leave the
        // vector.
        if (j + 2 * size_t(k) - 1 >= t.size())
            break;
        const unsigned samples = (!closed && s + 1 == spans) ? step + 1 : step;
        double u = t[j + k - 1];
        // The tiny addition keeps the last sample of an open direction just below the end knot,
        // where the half-open intervals would make every basis function zero. Over 0 to 1 with
        // step 4, the fifth sample lies near 1 - 2.5e-9.
        const double inc = (t[j + k] - t[j + k - 1]) / (step + 1e-8);
        for (unsigned i = 0; i < samples && at < count; ++i, ++at)
        {
            d.start[at] = static_cast<uint32_t>(j % n);
            // The knots are read at the unwrapped j, since the closed vector is laid out in full;
            // only control point indices wrap.
            BasisRun(u, static_cast<unsigned>(j), k, t.data(), &d.basis[at * w], &d.derivative[at * w]);
            u += inc;
        }
        // Steps past the interval just sampled. For k = 4 and knots 0,0,0,0,0.5,0.5,1,1,1,1, j
        // goes from 0 to 1, and the skip above moves it on to 2, over the empty interval at 0.5.
        ++j;
    }
}

void KDEZNURBSurfaceEvaluator::SetBiTable()
{
    // Must come first: computing the count also fills mKnotsU. For a refused grid those knots may
    // be incomplete, so the table is emptied instead.
    if (GetCurvePointCountX() == 0)
    {
        mU = Direction();
        return;
    }
    BuildDirection(mU, mKnotsU, mSourceCountU, mOrderU, mEvaluationStepU, mEvaluationModeU == 1);
}

void KDEZNURBSurfaceEvaluator::SetBjTable()
{
    if (GetCurvePointCountY() == 0)
    {
        mV = Direction();
        return;
    }
    BuildDirection(mV, mKnotsV, mSourceCountV, mOrderV, mEvaluationStepV, mEvaluationModeV == 1);
}

void KDEZNURBSurfaceEvaluator::SetOtherTable() {}

// Sums in homogeneous form, each point multiplied by its weight with the weight as fourth
// component, and divides at the end. Without a weight array all weights are 1.
void KDEZNURBSurfaceEvaluator::EvalPoint(unsigned col, unsigned row, double p[3], double du[3], double dv[3]) const
{
    const size_t wu = static_cast<size_t>(mU.width), wv = static_cast<size_t>(mV.width);
    const double* bi = &mU.basis[col * wu];
    const double* dbi = &mU.derivative[col * wu];
    const double* bj = &mV.basis[row * wv];
    const double* dbj = &mV.derivative[row * wv];
    const uint64_t nU = mSourceCountU, nV = mSourceCountV;
    double a[4] = {0, 0, 0, 0}, au[4] = {0, 0, 0, 0}, av[4] = {0, 0, 0, 0};
    for (size_t m = 0; m < wv; ++m)
    {
        // Both values must be zero to skip: where a basis function touches zero its slope may
        // still add to the tangent.
        if (bj[m] == 0 && dbj[m] == 0)
            continue;
        const uint64_t r = (uint64_t(mV.start[row]) + m) % nV;
        double s[4] = {0, 0, 0, 0}, ds[4] = {0, 0, 0, 0};
        for (size_t l = 0; l < wu; ++l)
        {
            if (bi[l] == 0 && dbi[l] == 0)
                continue;
            const uint64_t index = r * nU + (uint64_t(mU.start[col]) + l) % nU;
            const double* cp = mSourceArray + 4 * index;
            const double w = mWeightArray ? mWeightArray[index] : 1.0;
            const double h[4] = {cp[0] * w, cp[1] * w, cp[2] * w, w};
            for (int c = 0; c < 4; ++c)
            {
                s[c] += bi[l] * h[c];
                ds[c] += dbi[l] * h[c];
            }
        }
        for (int c = 0; c < 4; ++c)
        {
            a[c] += bj[m] * s[c];
            au[c] += bj[m] * ds[c];
            av[c] += dbj[m] * s[c];
        }
    }
    const double w = a[3];
    for (int c = 0; c < 3; ++c)
    {
        p[c] = a[c] / w;
        // Quotient rule for A / W: the derivative is (A' - p W') / W, with p the point just
        // computed.
        du[c] = (au[c] - p[c] * au[3]) / w;
        dv[c] = (av[c] - p[c] * av[3]) / w;
    }
}

// Evaluates the full point and drops the position, since rational tangents depend on it.
void KDEZNURBSurfaceEvaluator::TangentsAt(unsigned column, unsigned row, double du[3], double dv[3]) const
{
    double p[3];
    EvalPoint(column, row, p, du, dv);
}

void KDEZNURBSurfaceEvaluator::EvaluateSurfaceExactNormal()
{
    const unsigned x = mCurvePointCountX, y = mCurvePointCountY;
    for (unsigned row = 0; row < y; ++row)
        for (unsigned col = 0; col < x; ++col)
        {
            double p[3], du[3], dv[3];
            EvalPoint(col, row, p, du, dv);
            const uint64_t at = 4 * (uint64_t(row) * x + col);
            std::memcpy(mDestinationArray + at, p, sizeof p);
            Cross(dv, du, mDestinationNormalArray + at);
        }
    Correct_Cap_Normal();
}

// Same numbering and preconditions as the uniform version, but over windows of the tables' own
// width.
unsigned KDEZNURBSurfaceEvaluator::ComputeBlendingFactor(DezSurfaceWeightSink& sink)
{
    const unsigned x = mCurvePointCountX, y = mCurvePointCountY;
    const size_t wu = static_cast<size_t>(mU.width), wv = static_cast<size_t>(mV.width);
    const uint64_t nU = mSourceCountU, nV = mSourceCountV;
    int point = 0;
    for (unsigned row = 0; row < y; ++row)
        for (unsigned col = 0; col < x; ++col, ++point)
            for (size_t m = 0; m < wv; ++m)
                for (size_t l = 0; l < wu; ++l)
                {
                    const uint64_t index =
                        ((uint64_t(mV.start[row]) + m) % nV) * nU + (uint64_t(mU.start[col]) + l) % nU;
                    const double cw = mWeightArray ? mWeightArray[index] : 1.0;
                    // The weight is the basis product times the control point's own weight,
                    // without the division by their sum that EvalPoint makes.
                    const double w = mV.basis[row * wv + m] * mU.basis[col * wu + l] * cw;
                    if (w != 0)
                        sink.Add(static_cast<int>(index), point, w);
                }
    return x;
}

} // namespace diviva
