// Surface evaluators: a rectangular grid of control points (four doubles each,
// U varying fastest) turned into a regular grid of points with an unnormalised
// normal at each, plus, on request, the weight of every control point on every
// point. The uniform evaluator blends each span with a 4 x 4 basis matrix per
// direction (patches); the NURBS evaluator derives from it and uses B-spline bases
// from knot vectors with rational weights. Per direction, each sample's window
// start and basis values are tabled once; a point is the separable sum over its
// window. Counts from files that give no proper grid give point counts of 0 and
// nothing is evaluated.
#pragma once

#include <cstdint>
#include <vector>

namespace diviva
{

class DezWeightedMapping;

/// Receives the weight of a control point on a grid point, grid point by grid point in ascending order.
class DezSurfaceWeightSink
{
public:
    /// One weight other than 0 of control point `source` on grid point `point`.
    virtual void Add(int source, int point, double weight) = 0;

protected:
    ~DezSurfaceWeightSink() = default;
};

/// Evaluates a uniform piecewise-polynomial surface (at most cubic per direction).
class DezSurfaceEvaluator
{
public:
    /// Runs the destructor and frees the evaluator; nothing for null.
    void Destroy();

    /// Rebuilds stale tables, recomputes the cap flags when the source changed,
    /// evaluates, and fills the mapping when one is given.
    virtual void EvaluateSurface(DezWeightedMapping* mapping);
    /// Evaluates as EvaluateSurface and hands each weight of the mapping to the sink instead.
    void EvaluateSurfaceWeights(DezSurfaceWeightSink& sink);
    /// 1 closed, any other value open.
    virtual void SetEvaluationModeU(int mode);
    virtual void SetEvaluationModeV(int mode);
    /// The mode of U.
    int GetEvaluationModeU() const { return mEvaluationModeU; }
    /// The mode of V.
    int GetEvaluationModeV() const { return mEvaluationModeV; }
    /// Samples per after-step (0 becomes 1).
    virtual void SetEvaluationStepU(unsigned step);
    virtual void SetEvaluationStepV(unsigned step);
    /// Degenerate boundaries of the source.
    virtual bool GetBottomCapU();
    virtual bool GetTopCapU();
    virtual bool GetBottomCapV();
    virtual bool GetTopCapV();
    /// Grid points, four doubles each (x, y, z written).
    virtual void SetDestinationArray(double* points);
    /// Evaluated points along U; 0 when the source gives no grid of at least 2 x 2.
    virtual unsigned GetCurvePointCountX();
    /// Evaluated points along V; 0 when the source gives no grid of at least 2 x 2.
    virtual unsigned GetCurvePointCountY();
    /// Normals, four doubles each (x, y, z written).
    virtual void SetDestinationNormalArray(double* normals);
    /// Cardinal basis of that tension in U.
    virtual void SetSurfaceTensionU(double tension);
    virtual void SetSurfaceTensionV(double tension);
    /// Control points (four doubles each) and their counts per row and in rows.
    virtual void SetSourceArray(double* points, unsigned countU, unsigned countV);
    /// Auxiliary arrays; none here.
    virtual void SetAuxSourceArray(int index, double* array);

    /// Control points per span.
    void SetOrderU(unsigned order);
    void SetOrderV(unsigned order);
    /// Control points from one span to the next.
    void SetAfterStepU(unsigned afterStep);
    void SetAfterStepV(unsigned afterStep);
    /// Basis matrix (16 doubles, row i the t^3, t^2, t, 1 coefficients of basis function i).
    void Set_U_Blending_Parameters(const double* matrix);
    void Set_V_Blending_Parameters(const double* matrix);
    /// Recomputes the cap flags from the control points.
    void Set_Cap_Flag();
    /// Repairs the normals of collapsed boundaries from the neighbouring tangents.
    void Correct_Cap_Normal();

protected:
    /// Tabled samples of one direction: window start (in control points) and the
    /// values and derivatives of the window's basis functions.
    struct Direction
    {
        int width = 4;
        std::vector<uint32_t> start;
        std::vector<double> basis;
        std::vector<double> derivative;
        /// Tangent scaling of the uniform evaluator (0.5 / samples per span).
        double tangentScale = 1;
    };

    DezSurfaceEvaluator();
    virtual ~DezSurfaceEvaluator();
    DezSurfaceEvaluator(const DezSurfaceEvaluator&) = delete;
    DezSurfaceEvaluator& operator=(const DezSurfaceEvaluator&) = delete;

    /// Build the U and V sample tables.
    virtual void SetBiTable();
    virtual void SetBjTable();
    /// Further tables of a derived evaluator.
    virtual void SetOtherTable();
    /// Evaluates points, tangents and normals.
    virtual void EvaluateSurfaceExactNormal();
    /// Fills the weighted mapping; returns the point count along U.
    unsigned ComputeBlendingFactor(DezWeightedMapping* mapping);
    /// Hands every weight to the sink; returns the point count along U.
    virtual unsigned ComputeBlendingFactor(DezSurfaceWeightSink& sink);

    /// Forgets the cached counts; the sample tables are rebuilt with them.
    void Forget()
    {
        mCountsKnown = false;
        mTablesDirty = true;
    }
    /// Point count of a direction for the uniform spans; 0 when it has none.
    static uint64_t UniformCount(unsigned n, unsigned k, unsigned a, unsigned step, bool closed);
    /// Counts of both directions, zero unless the grid is at least 2 x 2 and fits.
    void CacheCounts(uint64_t x, uint64_t y);
    /// Tangent at a grid point for the cap repair.
    virtual void TangentsAt(unsigned column, unsigned row, double du[3], double dv[3]) const;
    /// The window's control point (m, l) of a point, indices wrapping.
    const double* Window(const Direction& u, const Direction& v, unsigned column, unsigned row, unsigned m,
                         unsigned l) const;

    friend DezSurfaceEvaluator* DezSurfaceEvaluatorCreate();

    int mEvaluationModeU = 0, mEvaluationModeV = 0;
    unsigned mOrderU = 4, mOrderV = 4;
    unsigned mEvaluationStepU = 4, mEvaluationStepV = 4;
    unsigned mAfterStepU = 1, mAfterStepV = 1;
    unsigned mCurvePointCountX = 0, mCurvePointCountY = 0;
    bool mCountsKnown = false;
    double* mDestinationArray = nullptr;
    double* mDestinationNormalArray = nullptr;
    double mTensionU = 0, mTensionV = 0;
    unsigned mSourceCountU = 0, mSourceCountV = 0;
    double* mSourceArray = nullptr;
    bool mTablesDirty = true;
    bool mSourceChanged = true;
    bool mBottomCapU = false, mTopCapU = false, mBottomCapV = false, mTopCapV = false;
    double mBlendingU[16] = {}, mBlendingV[16] = {};
    double mDerivativeBlendingU[12] = {}, mDerivativeBlendingV[12] = {};
    Direction mU, mV;
};

/// A new uniform evaluator with the construction values (order 4, step 4, after-step 1).
DezSurfaceEvaluator* DezSurfaceEvaluatorCreate();
/// A uniform evaluator of the two patch curve types (Bezier 0, quadratic Bezier 1, cardinal 2, B-spline 3, linear 4).
DezSurfaceEvaluator* DezGeneralUniformSurfaceCreate(int typeU, int typeV);
/// Sets the basis, order and after-step of a curve type in U, then step 4; other types change nothing.
void SetSurfaceCurveTypeU(DezSurfaceEvaluator* evaluator, int type);
/// The same in V.
void SetSurfaceCurveTypeV(DezSurfaceEvaluator* evaluator, int type);

/// Evaluates a rational B-spline surface from knot vectors and weights.
class KDEZNURBSurfaceEvaluator : public DezSurfaceEvaluator
{
public:
    /// 0 weights, 1 U knots, 2 V knots, 3 and 4 stored only, 5 workspace (three doubles per point).
    void SetAuxSourceArray(int index, double* array) override;
    unsigned GetCurvePointCountX() override;
    unsigned GetCurvePointCountY() override;
    /// How many knots the U vector given holds (as the geometry has them); closed mode
    /// continues the spacing periodically past them instead of reading beyond.
    void SetKnotCountU(unsigned count);
    /// How many knots the V vector given holds.
    void SetKnotCountV(unsigned count);
    /// Non-degenerate spans (difference above 1e-8) counted from k-1 while i < a-k.
    static unsigned Find_Number_Of_Span(const double* knots, unsigned a, unsigned k);
    /// Value of the basis function N(i, k) at t.
    static double Compute_Bik(double t, unsigned i, unsigned k, const double* knots);
    /// Derivative of the basis function N(i, k) at t.
    static double Compute_dBik(double t, unsigned i, unsigned k, const double* knots);

protected:
    KDEZNURBSurfaceEvaluator() = default;
    ~KDEZNURBSurfaceEvaluator() override = default;

    void SetBiTable() override;
    void SetBjTable() override;
    void SetOtherTable() override;
    void EvaluateSurfaceExactNormal() override;
    unsigned ComputeBlendingFactor(DezSurfaceWeightSink& sink) override;
    void TangentsAt(unsigned column, unsigned row, double du[3], double dv[3]) const override;

    friend KDEZNURBSurfaceEvaluator* DezNurbsSurfaceEvaluatorCreate(unsigned orderU, unsigned orderV);

private:
    /// The knots one direction reads, checked; empty when they give no span.
    bool Knots(const double* given, unsigned givenCount, unsigned n, unsigned k, bool closed,
               std::vector<double>& out) const;
    void BuildDirection(Direction& d, const std::vector<double>& knots, unsigned n, unsigned k, unsigned step,
                        bool closed) const;
    void EvalPoint(unsigned column, unsigned row, double p[3], double du[3], double dv[3]) const;

    double* mWeightArray = nullptr;
    double* mHomogeneousArray = nullptr;
    double* mAuxArray3 = nullptr;
    double* mAuxArray4 = nullptr;
    double* mKnotVectorU = nullptr;
    double* mKnotVectorV = nullptr;
    unsigned mKnotCountU = 0, mKnotCountV = 0;
    unsigned mSpanCountU = 0, mSpanCountV = 0;
    std::vector<double> mKnotsU, mKnotsV;
};

/// A new NURBS evaluator of the given orders.
KDEZNURBSurfaceEvaluator* DezNurbsSurfaceEvaluatorCreate(unsigned orderU, unsigned orderV);

} // namespace diviva
