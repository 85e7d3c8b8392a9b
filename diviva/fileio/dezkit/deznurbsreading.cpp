// Parametric geometry fields the DEZ readers read alike: NURBS surface grids of both
// kinds, patches, NURBS curves, and the rebuild of trimmed surfaces. Counts, orders and
// knot lengths are checked against the arrays the record holds before any storage is
// made, so a small record never asks for more points or knots than it carries.
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace diviva
{

namespace
{

// The result's present flag separates a record without the field from one whose array is empty;
// the checks below rely on that difference.
DezFieldValues<double> ReadDoubles(DezIO& io, const char* field)
{
    return DezReadFieldValues<double>(io, field);
}

DezFieldValues<int> ReadInts(DezIO& io, const char* field)
{
    return DezReadFieldValues<int>(io, field);
}

/// Knot count of n points of order k; `periodic` and `closed` are the class's form values.
int64_t KnotCount(int64_t n, int64_t k, int form, int periodic, int closed)
{
    // Five points of order 4 take 5 + 8 - 1 = 12 knots when periodic, 5 + 4 + 1 = 10 when closed
    // and 9 otherwise. A form that matches neither value, such as an unknown one, is counted by
    // the last rule.
    if (form == periodic)
        return n + 2 * k - 1;
    if (form == closed)
        return n + k + 1;
    return n + k;
}

/// Whether knot storage of `expected` values may be made: the count of the array
/// when the record has one; without it, no more values than the record's points carry.
bool KnotsFit(int64_t expected, const DezFieldValues<double>& knots, int64_t pointValues, bool surplus = false)
{
    // The sum is made in 64 bits, so an absurd count or order shows up here as out of range
    // instead of wrapping into a plausible int.
    if (expected < 0 || expected > INT_MAX)
        return false;
    // Five points carry 20 values, so 9 missing knots are accepted, while an order of 30 would ask
    // for 35 and is refused.
    if (!knots.present)
        return expected <= pointValues;
    // With surplus allowed, 10 stored knots satisfy an expected 8; without it only exactly 8 do.
    return surplus ? expected <= knots.Count() : expected == knots.Count();
}

/// Whether `values` are exactly four per point of a u by v grid; the product of two
/// 32-bit counts stays within 64 bits.
bool HoldsGrid(int64_t values, int64_t u, int64_t v)
{
    // The remainder has to be tested by itself: 18 / 4 is 4 in integers and would otherwise pass
    // for a 2 by 2 grid.
    return values % 4 == 0 && values / 4 == u * v;
}

/// Copies x, y, z, weight four by four into the points; false when a weight is too small.
template <class G> bool CopyWeightedPoints(G& geometry, const std::vector<double>& values)
{
    // A bad weight does not stop the loop, so all points are copied and the caller decides what
    // the failure means. The geometry must already have room for a quarter as many points as there
    // are values.
    bool weightsValid = true;
    const int count = static_cast<int>(values.size() / 4);
    for (int i = 0; i < count; ++i)
    {
        const double* v = &values[4 * static_cast<size_t>(i)];
        geometry.SetControlPointAt(DezVector4(v[0], v[1], v[2], v[3]), i);
        // The limit itself is rejected, and so is NaN, because a comparison with NaN is false.
        weightsValid = weightsValid && v[3] > 0.00001;
    }
    return weightsValid;
}

// Turns a form token into the type number that the caller casts to the surface's enum, ignoring
// case. Kinds without a closed form get 0 for "Closed", the same as "Periodic". For an
// unrecognised token the kind's fallback is returned and known becomes false, so the caller can
// report the failure and still go on.
int FormType(const DezString& token, const DezSurfaceKind& kind, bool& known)
{
    known = true;
    if (token.CompareNoCase("Periodic") == 0)
        return 0;
    if (token.CompareNoCase("Closed") == 0)
        return kind.closedForm ? 1 : 0;
    if (token.CompareNoCase("Open") == 0)
        return 2;
    known = false;
    return kind.unknownType;
}

/// One surface record, for both kinds: `T` is DezNurbs or DezNurbsSurface.
template <class T> bool ReadSurfaceGrid(DezIO& io, T& surface, const DezSurfaceKind& kind, DezStatus& status)
{
    bool result = true;
    // A failure is recorded but does not leave the function: the remaining fields are still read,
    // and result stays false to the end.
    auto fail = [&](const char* message) {
        status.SetCode(DezStatus::eFailure, "%s", message);
        result = false;
    };
    // The surface's own orders stand in when the record has no order field, because the knot
    // counts below need an order either way.
    unsigned uOrder = surface.GetUOrder(), vOrder = surface.GetVOrder();
    if (io.FieldReadBegin(kind.orderField))
    {
        // A negative order turns into a huge unsigned value, which pushes the knot count past
        // INT_MAX, and KnotsFit then refuses the storage.
        uOrder = static_cast<unsigned>(io.FieldReadI());
        vOrder = static_cast<unsigned>(io.FieldReadI());
        surface.SetOrder(uOrder, vOrder);
        io.FieldReadEnd();
    }
    int uType = kind.absentType, vType = kind.absentType;
    if (io.FieldReadBegin("Form"))
    {
        bool known = true;
        uType = FormType(DezString(io.FieldReadC()), kind, known);
        if (!known)
            fail(kind.unknownU);
        // FormType sets known back to true on entry, so an unknown U form is not reported a second
        // time for V.
        vType = FormType(DezString(io.FieldReadC()), kind, known);
        if (!known)
            fail(kind.unknownV);
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("SurfaceDisplay"))
    {
        surface.SetSurfaceMode(static_cast<DezGeometry::ESurfaceMode>(io.FieldReadI()));
        // The first step is read into a local because C++ leaves the evaluation order of arguments
        // open; two reads inside one call could swap U and V.
        const int uStep = io.FieldReadI();
        surface.SetStep(uStep, io.FieldReadI());
        io.FieldReadEnd();
    }
    // This comes after SurfaceDisplay, so its steps win when a record holds both fields.
    if (io.FieldReadBegin("Step"))
    {
        const int uStep = io.FieldReadI();
        surface.SetStep(uStep, io.FieldReadI());
        io.FieldReadEnd();
    }

    // The three arrays are read ahead of Dimensions because their lengths decide whether the grid
    // it asks for gets any storage.
    const DezFieldValues<double> points = ReadDoubles(io, "Points");
    const DezFieldValues<double> uKnots = ReadDoubles(io, "KnotVectorU");
    const DezFieldValues<double> vKnots = ReadDoubles(io, "KnotVectorV");
    // The counts the arrays are checked against: the record's, or the object's own.
    int64_t uCount = surface.GetUCount(), vCount = surface.GetVCount();
    // Without Dimensions these counts stay in force and storage remains true, so arrays of
    // matching length are copied into the grid the surface already has.
    int64_t uKnotCount = surface.GetUKnotCount(), vKnotCount = surface.GetVKnotCount();
    bool storage = true, uKnotsFit = true, vKnotsFit = true;
    if (io.FieldReadBegin("Dimensions"))
    {
        uCount = io.FieldReadI();
        vCount = io.FieldReadI();
        io.FieldReadEnd();
        uKnotCount = KnotCount(uCount, uOrder, uType, T::ePeriodic, T::eClosed);
        vKnotCount = KnotCount(vCount, vOrder, vType, T::ePeriodic, T::eClosed);
        // Storage only for what the record holds.
        uKnotsFit = KnotsFit(uKnotCount, uKnots, points.Count(), kind.surplusKnots);
        vKnotsFit = KnotsFit(vKnotCount, vKnots, points.Count(), kind.surplusKnots);
        // The signs are tested separately because two negative counts multiply to a positive one:
        // -2 by -2 with 16 values would satisfy HoldsGrid.
        storage = uCount >= 0 && vCount >= 0 && HoldsGrid(points.Count(), uCount, vCount) && uKnotsFit && vKnotsFit;
        if (storage)
            surface.InitControlPoints(static_cast<int>(uCount), static_cast<typename T::EType>(uType),
                                      static_cast<int>(vCount), static_cast<typename T::EType>(vType));
        else
            surface.InitControlPoints(0);
    }
    if (points.present)
    {
        if (HoldsGrid(points.Count(), uCount, vCount))
        {
            // HoldsGrid can succeed while storage was refused over the knots; the surface is then
            // empty, and copying would write to points that do not exist.
            if (storage && !CopyWeightedPoints(surface, points.values))
                fail(kind.badWeight);
        }
        else
        {
            fail(kind.badPoints);
            if (kind.surfaceReset && storage)
                surface.InitControlPoints(static_cast<int>(points.Count()));
        }
    }
    // The branch is dropped at compile time for DezNurbsSurface, whose kind has null multiplicity
    // messages. For DezNurbs, each vector needs one entry per control point in its direction.
    if constexpr (std::is_same_v<T, DezNurbs>)
    {
        auto multiplicities = [&](const char* field, int64_t count, int* vector, const char* message) {
            const DezFieldValues<int> values = ReadInts(io, field);
            if (!values.present)
                return;
            if (values.Count() != count)
                fail(message);
            else if (storage && vector)
                std::copy(values.values.begin(), values.values.end(), vector);
        };
        multiplicities("MultiplicityU", uCount, surface.GetUMultiplicityVector(), kind.badMultiplicityU);
        multiplicities("MultiplicityV", vCount, surface.GetVMultiplicityVector(), kind.badMultiplicityV);
    }
    auto knots = [&](const DezFieldValues<double>& values, int64_t count, bool fit, double* vector,
                     const char* message) {
        // Knots the record does not hold are no storage either; with points of
        // another count the points' message says it already.
        if (!values.present && (fit || !HoldsGrid(points.Count(), uCount, vCount)))
            return;
        // Too few knots fail for both settings, too many only when the kind allows no surplus.
        // With 8 expected and 10 stored, a surplus kind copies the first 8 and ignores the rest.
        if (!values.present || values.Count() < count || (values.Count() > count && !kind.surplusKnots))
        {
            fail(message);
            if (kind.surfaceReset)
                surface.InitControlPoints(0);
        }
        else if (storage && vector)
            std::copy(values.values.begin(), values.values.begin() + count, vector);
    };
    knots(uKnots, uKnotCount, uKnotsFit, surface.GetUKnotVector(), kind.badUKnots);
    knots(vKnots, vKnotCount, vKnotsFit, surface.GetVKnotVector(), kind.badVKnots);
    return result;
}

// Entries are matched to the members of DezSurfaceKind by position, so a member added or moved
// there must be followed here. The two null entries are the multiplicity messages, which only the
// DezNurbs branch of ReadSurfaceGrid uses.
const DezSurfaceKind kNurbsSurface = {"NurbsSurfaceOrder",
                                   "[NurbsSurface] Unknown U Type",
                                   "[NurbsSurface] Unknown V Type",
                                   "[NurbsSurface] Bad number of elements in array (ControlPoints)",
                                   "[NurbsSurface] Invalid ControlPoint Weight component value",
                                   nullptr,
                                   nullptr,
                                   "[NurbsSurface] Bad number of elements in array (U Knot)",
                                   "[NurbsSurface] Bad number of elements in array (V Knot)",
                                   0xFF00,
                                   0xFF00,
                                   true,
                                   true,
                                   false};

} // namespace

const DezSurfaceKind& DezNurbsSurfaceKind()
{
    return kNurbsSurface;
}

// The template is local to this source file, so this overload and the next are how other readers
// reach it, one for each surface class.
bool DezReadSurfaceGrid(DezIO& io, DezStatus& status, DezNurbs& surface, const DezSurfaceKind& kind)
{
    return ReadSurfaceGrid(io, surface, kind, status);
}

bool DezReadSurfaceGrid(DezIO& io, DezStatus& status, DezNurbsSurface& surface, const DezSurfaceKind& kind)
{
    return ReadSurfaceGrid(io, surface, kind, status);
}

bool DezReadNurbsCurveFields(DezIO& io, DezStatus& status, DezNurbsCurve& curve)
{
    bool result = true;
    auto fail = [&](const char* message) {
        status.SetCode(DezStatus::eFailure, "%s", message);
        result = false;
    };
    if (io.FieldReadBegin("Order"))
    {
        curve.SetOrder(io.FieldReadI());
        io.FieldReadEnd();
    }
    // Stays -1 when the record has no Form, and is then handed to KnotCount and InitControlPoints
    // like that.
    int type = -1;
    if (io.FieldReadBegin("Form"))
    {
        const DezString token(io.FieldReadC());
        if (token.CompareNoCase("Open") == 0)
            type = DezNurbsCurve::eOpen;
        else if (token.CompareNoCase("Closed") == 0)
            type = DezNurbsCurve::eClosed;
        else if (token.CompareNoCase("Periodic") == 0)
            type = DezNurbsCurve::ePeriodic;
        else
            fail("[NurbsCurve] Unknown Type");
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("Dimension"))
    {
        curve.SetDimension(io.FieldReadI());
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("Rational"))
    {
        curve.SetRational(io.FieldReadB());
        io.FieldReadEnd();
    }
    // Only an unknown form can have failed so far. The knot count depends on the form, so the
    // arrays cannot be checked and the curve gets no points.
    if (!result)
        return false;
    const DezFieldValues<double> points = ReadDoubles(io, "Points");
    const DezFieldValues<double> knots = ReadDoubles(io, "KnotVector");
    // Values come four to a point: 12 make three points, 13 are refused. A record without points
    // leaves the curve's points alone, and its knots are then checked against the count the curve
    // already has.
    if (points.present && points.Count() % 4 != 0)
        fail("[NurbsCurve] Bad number of elements in array (ControlPoints)");
    else if (points.present)
    {
        const int64_t count = points.Count() / 4;
        // The order is taken from the curve, so a record without Order is measured by the curve's
        // present one.
        const int64_t knotCount =
            KnotCount(count, curve.GetOrder(), type, DezNurbsCurve::ePeriodic, DezNurbsCurve::eClosed);
        // Storage only for the knots the record holds.
        if (!KnotsFit(knotCount, knots, points.Count()))
            fail("[NurbsCurve] Bad number of elements in array (KnotVector)");
        else
        {
            // Has to precede the copy, which sets points by index and does not grow the curve.
            curve.InitControlPoints(static_cast<int>(count), static_cast<DezNurbsCurve::EType>(type));
            if (!CopyWeightedPoints(curve, points.values))
                fail("[NurbsCurve] Invalid ControlPoint Weight component value");
        }
    }
    // Skipped after any failure, including a bad weight; in that case the curve keeps its copied
    // points but takes no knots from the record.
    if (result && knots.present)
    {
        if (knots.Count() != curve.GetKnotCount())
            fail("[NurbsCurve] Bad number of elements in array (KnotVector)");
        else if (double* vector = curve.GetKnotVector())
            std::copy(knots.values.begin(), knots.values.end(), vector);
    }
    return result;
}

// Returns whether the record had the field, not the flag's value; without it the surface keeps its
// setting.
bool DezReadFlipNormals(DezIO& io, DezTrimNurbsSurface& surface)
{
    if (!io.FieldReadBegin("FlipNormals"))
        return false;
    surface.SetFlipNormals(io.FieldReadB());
    io.FieldReadEnd();
    return true;
}

// Takes one token from the field the caller has open, so calling it twice yields the U type and
// then the V type.
DezPatch::EType DezReadPatchType(DezIO& io)
{
    // The index found here is cast straight to DezPatch::EType, so the order of the names must
    // match the enum's values 0 to 3.
    static const char* const kTypes[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline"};
    const DezString token(io.FieldReadC());
    for (int i = 0; i < 4; ++i)
        if (token.CompareNoCase(kTypes[i]) == 0)
            return static_cast<DezPatch::EType>(i);
    // Any other token ends up here without an error.
    return DezPatch::eLinear;
}

// There is no status to report to: a grid that is refused simply leaves the patch with no control
// points.
void DezReadPatchGrid(DezIO& io, DezPatch& patch, bool pointsBound)
{
    DezPatch::EType uType = DezPatch::eLinear, vType = DezPatch::eLinear;
    if (io.FieldReadBegin("PatchType"))
    {
        uType = DezReadPatchType(io);
        vType = DezReadPatchType(io);
        io.FieldReadEnd();
    }
    const DezFieldValues<double> points = ReadDoubles(io, "Points");
    if (io.FieldReadBegin("Dimensions"))
    {
        const int64_t uCount = io.FieldReadI();
        const int64_t vCount = io.FieldReadI();
        io.FieldReadEnd();
        // Points the record lacks are zero, but storage stays in proportion to the
        // record: the points it holds, or at most twice those and a small grid more.
        const int64_t held = points.Count() / 3;
        // Points are three values here. With 30 values held is 10, so pointsBound allows 10 points
        // at most and the looser rule 1044. A negative product passes this test, which is why the
        // signs are checked next.
        const bool fits = pointsBound ? uCount * vCount <= held : uCount * vCount <= 2 * held + 1024;
        if (uCount >= 0 && vCount >= 0 && fits)
            patch.InitControlPoints(static_cast<int>(uCount), uType, static_cast<int>(vCount), vType);
        else
            patch.InitControlPoints(0);
    }
    if (io.FieldReadBegin("SurfaceDisplay"))
    {
        patch.SetSurfaceMode(static_cast<DezGeometry::ESurfaceMode>(io.FieldReadI()));
        const int uStep = io.FieldReadI();
        patch.SetStep(uStep, io.FieldReadI());
        io.FieldReadEnd();
    }
    auto pair = [&io](const char* field, auto apply) {
        if (io.FieldReadBegin(field))
        {
            // Read into a local first, so that the two flags cannot change places through argument
            // evaluation order.
            const bool first = io.FieldReadB();
            apply(first, io.FieldReadB());
            io.FieldReadEnd();
        }
    };
    if (io.FieldReadBegin("Step"))
    {
        const int uStep = io.FieldReadI();
        patch.SetStep(uStep, io.FieldReadI());
        io.FieldReadEnd();
    }
    pair("Closed", [&](bool u, bool v) { patch.SetClosed(u, v); });
    pair("UCapped", [&](bool a, bool b) { patch.SetUCapped(a, b); });
    pair("VCapped", [&](bool a, bool b) { patch.SetVCapped(a, b); });
    if (points.present)
    {
        // Taken from the patch after any resizing, so an emptied patch copies nothing and a record
        // without Dimensions fills the existing grid.
        const int count = patch.GetControlPointsCount();
        const int n = static_cast<int>(std::min<int64_t>(points.Count() / 3, count));
        for (int i = 0; i < count; ++i)
        {
            // A 4 by 4 grid with 30 values takes its first 10 points from the record and puts the
            // other 6 at the origin. The record holds no weights, so each point gets 1.
            const double* v = i < n ? &points.values[3 * static_cast<size_t>(i)] : nullptr;
            patch.SetControlPointAt(v ? DezVector4(v[0], v[1], v[2], 1.0) : DezVector4(0, 0, 0, 1.0), i);
        }
    }
}

void DezRebuildTrimRegions(DezScene& scene)
{
    const DezCriteria criteria = DezCriteria::ObjectType(DezTrimNurbsSurface::ClassId);
    // The criteria select by class, which is what the unchecked cast relies on. The count is taken
    // once, so rebuilding must not add or remove trimmed surfaces in the scene.
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n; ++i)
        static_cast<DezTrimNurbsSurface*>(scene.GetSrcObject(criteria, i))->RebuildRegions();
}

} // namespace diviva
