// Parametric geometry of a DEZ 7 read: NURBS surfaces of both kinds, patches, NURBS
// curves, lines, trimmed surfaces and their boundaries. Counts, orders and knot
// lengths are checked against the arrays the record holds before any storage is
// made, so a small record never asks for more points or knots than it carries.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dez7/dezreaderdez7geometry.h"
#include "diviva/fileio/dezio.h"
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

/// The values of an array field, and whether the record has the field.
template <class T> struct FieldValues
{
    bool present = false;
    std::vector<T> values;
    int64_t Count() const { return static_cast<int64_t>(values.size()); }
};

/// The values of the array field (an array value or plain values).
template <class T> FieldValues<T> ReadValues(DezIO& io, const char* field)
{
    FieldValues<T> out;
    if (!io.FieldReadBegin(field))
        return out;
    out.present = true;
    auto room = [&out](int n) -> T* {
        out.values.resize(size_t(n));
        return out.values.data();
    };
    const int n = DezReadValuesInto<T>(io, room);
    out.values.resize(size_t(n > 0 ? n : 0));
    io.FieldReadEnd();
    return out;
}

FieldValues<double> ReadDoubles(DezIO& io, const char* field)
{
    return ReadValues<double>(io, field);
}

FieldValues<int> ReadInts(DezIO& io, const char* field)
{
    return ReadValues<int>(io, field);
}

/// Knot count of n points of order k; `periodic` and `closed` are the class's form values.
int64_t KnotCount(int64_t n, int64_t k, int form, int periodic, int closed)
{
    if (form == periodic)
        return n + 2 * k - 1;
    if (form == closed)
        return n + k + 1;
    return n + k;
}

/// Whether knot storage of `expected` values may be made: the count of the array
/// when the record has one; without it, no more values than the record's points carry.
bool KnotsFit(int64_t expected, const FieldValues<double>& knots, int64_t pointValues, bool surplus = false)
{
    if (expected < 0 || expected > INT_MAX)
        return false;
    if (!knots.present)
        return expected <= pointValues;
    return surplus ? expected <= knots.Count() : expected == knots.Count();
}

/// Whether `values` are exactly four per point of a u by v grid; the product of two
/// 32-bit counts stays within 64 bits.
bool HoldsGrid(int64_t values, int64_t u, int64_t v)
{
    return values % 4 == 0 && values / 4 == u * v;
}

/// Copies x, y, z, weight four by four into the points; false when a weight is too small.
template <class G> bool CopyWeightedPoints(G& geometry, const std::vector<double>& values)
{
    bool weightsValid = true;
    const int count = static_cast<int>(values.size() / 4);
    for (int i = 0; i < count; ++i)
    {
        const double* v = &values[4 * static_cast<size_t>(i)];
        geometry.SetControlPointAt(DezVector4(v[0], v[1], v[2], v[3]), i);
        weightsValid = weightsValid && v[3] > 0.00001;
    }
    return weightsValid;
}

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
    auto fail = [&](const char* message) {
        status.SetCode(DezStatus::eFailure, "%s", message);
        result = false;
    };
    unsigned uOrder = surface.GetUOrder(), vOrder = surface.GetVOrder();
    if (io.FieldReadBegin(kind.orderField))
    {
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
        vType = FormType(DezString(io.FieldReadC()), kind, known);
        if (!known)
            fail(kind.unknownV);
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("SurfaceDisplay"))
    {
        surface.SetSurfaceMode(static_cast<DezGeometry::ESurfaceMode>(io.FieldReadI()));
        const int uStep = io.FieldReadI();
        surface.SetStep(uStep, io.FieldReadI());
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("Step"))
    {
        const int uStep = io.FieldReadI();
        surface.SetStep(uStep, io.FieldReadI());
        io.FieldReadEnd();
    }

    const FieldValues<double> points = ReadDoubles(io, "Points");
    const FieldValues<double> uKnots = ReadDoubles(io, "KnotVectorU");
    const FieldValues<double> vKnots = ReadDoubles(io, "KnotVectorV");
    // The counts the arrays are checked against: the record's, or the object's own.
    int64_t uCount = surface.GetUCount(), vCount = surface.GetVCount();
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
    if constexpr (std::is_same_v<T, DezNurbs>)
    {
        auto multiplicities = [&](const char* field, int64_t count, int* vector, const char* message) {
            const FieldValues<int> values = ReadInts(io, field);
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
    auto knots = [&](const FieldValues<double>& values, int64_t count, bool fit, double* vector,
                     const char* message) {
        // Knots the record does not hold are no storage either; with points of
        // another count the points' message says it already.
        if (!values.present && (fit || !HoldsGrid(points.Count(), uCount, vCount)))
            return;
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

const DezSurfaceKind kNurbs = {"NurbOrder",
                            "[Nurbs] Unknown U Type",
                            "[Nurb] Unknown V Type",
                            "[Nurbs] Bad number of elements in array (ControlPoints)",
                            "[Nurbs] Invalid ControlPoint Weight component value",
                            "[Nurbs] Bad number of elements in array (Multiplicity U)",
                            "[Nurbs] Bad number of elements in array (Multiplicity V)",
                            "[Nurbs] Bad number of elements in array (U Knot)",
                            "[Nurbs] Bad number of elements in array (V Knots)",
                            0,
                            0,
                            true,
                            false,
                            false};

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

bool DezReadSurfaceGrid(DezIO& io, DezStatus& status, DezNurbs& surface, const DezSurfaceKind& kind)
{
    return ReadSurfaceGrid(io, surface, kind, status);
}

bool DezReadSurfaceGrid(DezIO& io, DezStatus& status, DezNurbsSurface& surface, const DezSurfaceKind& kind)
{
    return ReadSurfaceGrid(io, surface, kind, status);
}

bool DezReaderDez7_Impl::StrictGeometryCheck(DezGeometry& geometry, bool result)
{
    if (!result || !mCheckData)
        return result;
    DezSceneCheckUtility check(mScene, mStatus);
    return check.Validate(&geometry, DezSceneCheckUtility::eCheckGeometryData);
}

void DezReaderDez7_Impl::ReadGeometryExtras(DezGeometry& geometry)
{
    ReadLayerElements(geometry);
    ReadGeometryLinks(geometry);
    ReadGeometryShapes(geometry);
}

bool DezReaderDez7_Impl::ReadNurb(DezNurbs& nurbs)
{
    const int version = mIO->FieldReadI("NurbVersion", 0);
    ReadPropertiesAndFlags(&nurbs);
    DezSurfaceKind kind = kNurbs;
    // Records up to version 100 meant periodic by "Closed".
    kind.closedForm = version > 100;
    const bool result = DezReadSurfaceGrid(*mIO, *mStatus, nurbs, kind);
    ReadGeometryExtras(nurbs);
    return StrictGeometryCheck(nurbs, result);
}

bool DezReaderDez7_Impl::ReadNurbsSurface(DezNurbsSurface& surface)
{
    mIO->FieldReadI("NurbsSurfaceVersion", 0);
    ReadPropertiesAndFlags(&surface);
    const bool result = DezReadSurfaceGrid(*mIO, *mStatus, surface, kNurbsSurface);
    surface.SetFlipNormals(mIO->FieldReadI("FlipNormals", 0) != 0);
    ReadGeometryExtras(surface);
    ReadPropertiesAndFlags(&surface);
    return StrictGeometryCheck(surface, result);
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
    if (!result)
        return false;
    const FieldValues<double> points = ReadDoubles(io, "Points");
    const FieldValues<double> knots = ReadDoubles(io, "KnotVector");
    if (points.present && points.Count() % 4 != 0)
        fail("[NurbsCurve] Bad number of elements in array (ControlPoints)");
    else if (points.present)
    {
        const int64_t count = points.Count() / 4;
        const int64_t knotCount =
            KnotCount(count, curve.GetOrder(), type, DezNurbsCurve::ePeriodic, DezNurbsCurve::eClosed);
        // Storage only for the knots the record holds.
        if (!KnotsFit(knotCount, knots, points.Count()))
            fail("[NurbsCurve] Bad number of elements in array (KnotVector)");
        else
        {
            curve.InitControlPoints(static_cast<int>(count), static_cast<DezNurbsCurve::EType>(type));
            if (!CopyWeightedPoints(curve, points.values))
                fail("[NurbsCurve] Invalid ControlPoint Weight component value");
        }
    }
    if (result && knots.present)
    {
        if (knots.Count() != curve.GetKnotCount())
            fail("[NurbsCurve] Bad number of elements in array (KnotVector)");
        else if (double* vector = curve.GetKnotVector())
            std::copy(knots.values.begin(), knots.values.end(), vector);
    }
    return result;
}

bool DezReaderDez7_Impl::ReadNurbsCurve(DezNurbsCurve& curve)
{
    mIO->FieldReadI("NurbsCurveVersion", 0);
    ReadPropertiesAndFlags(&curve);
    const bool result = DezReadNurbsCurveFields(*mIO, *mStatus, curve);
    ReadPropertiesAndFlags(&curve);
    return StrictGeometryCheck(curve, result);
}

DezPatch::EType DezReadPatchType(DezIO& io)
{
    static const char* const kTypes[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline"};
    const DezString token(io.FieldReadC());
    for (int i = 0; i < 4; ++i)
        if (token.CompareNoCase(kTypes[i]) == 0)
            return static_cast<DezPatch::EType>(i);
    return DezPatch::eLinear;
}

void DezReadPatchGrid(DezIO& io, DezPatch& patch, bool pointsBound)
{
    DezPatch::EType uType = DezPatch::eLinear, vType = DezPatch::eLinear;
    if (io.FieldReadBegin("PatchType"))
    {
        uType = DezReadPatchType(io);
        vType = DezReadPatchType(io);
        io.FieldReadEnd();
    }
    const FieldValues<double> points = ReadDoubles(io, "Points");
    if (io.FieldReadBegin("Dimensions"))
    {
        const int64_t uCount = io.FieldReadI();
        const int64_t vCount = io.FieldReadI();
        io.FieldReadEnd();
        // Points the record lacks are zero, but storage stays in proportion to the
        // record: the points it holds, or at most twice those and a small grid more.
        const int64_t held = points.Count() / 3;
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
        const int count = patch.GetControlPointsCount();
        const int n = static_cast<int>(std::min<int64_t>(points.Count() / 3, count));
        for (int i = 0; i < count; ++i)
        {
            const double* v = i < n ? &points.values[3 * static_cast<size_t>(i)] : nullptr;
            patch.SetControlPointAt(v ? DezVector4(v[0], v[1], v[2], 1.0) : DezVector4(0, 0, 0, 1.0), i);
        }
    }
}

bool DezReaderDez7_Impl::ReadPatch(DezPatch& patch)
{
    mIO->FieldReadI("PatchVersion", 100);
    ReadPropertiesAndFlags(&patch);
    DezReadPatchGrid(*mIO, patch, false);
    ReadGeometryExtras(patch);
    return StrictGeometryCheck(patch, true);
}

bool DezReaderDez7_Impl::ReadLine(DezLine& line)
{
    mIO->FieldReadI("LineVersion", 0);
    bool result = true;
    const FieldValues<double> points = ReadDoubles(*mIO, "Points");
    if (points.present && points.Count() % 3 != 0)
    {
        mStatus->SetCode(DezStatus::eFailure, "[Line] Bad number of elements in array (ControlPoints)");
        ReadPropertiesAndFlags(&line);
        return false;
    }
    if (points.present)
    {
        const int count = static_cast<int>(points.Count() / 3);
        line.SetControlPointCount(count);
        DezVector4* target = line.mControlPoints.GetArray();
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                target[i][c] = points.values[3 * static_cast<size_t>(i) + static_cast<size_t>(c)];
    }
    const FieldValues<int> indices = ReadInts(*mIO, "PointsIndex");
    if (indices.present)
    {
        line.SetIndexArraySize(0);
        line.mEndPointArray.Clear();
        const int n = static_cast<int>(indices.Count());
        if (n > 0)
            line.SetIndexArraySize(n);
        const int c = line.GetControlPointsCount();
        for (int i = 0; i < n; ++i)
        {
            const int v = indices.values[static_cast<size_t>(i)];
            const int point = v >= 0 ? v : (v == INT_MIN ? INT_MAX - 1 : -v - 1);
            if (mCheckData && point >= c)
            {
                mStatus->SetCode(DezStatus::eIndexOutOfRange,
                                 "[Line] Bad value in array (IndexArray) would cause an out of bounds access");
                result = false;
                continue;
            }
            if (v < 0)
                line.AddEndPoint(i);
            line.SetPointIndexAt(point, i, false);
        }
    }
    ReadPropertiesAndFlags(&line);
    return result;
}

bool DezReaderDez7_Impl::ReadTrimNurbsSurface(DezTrimNurbsSurface& surface)
{
    mIO->FieldReadI("TrimmedNurbVersion", 0);
    ReadPropertiesAndFlags(&surface);
    const bool result = mIO->FieldReadBegin("FlipNormals");
    if (result)
    {
        surface.SetFlipNormals(mIO->FieldReadB());
        mIO->FieldReadEnd();
    }
    ReadLayerElements(surface);
    return result;
}

bool DezReaderDez7_Impl::ReadBoundary(DezBoundary& boundary)
{
    mIO->FieldReadI("BoundaryVersion", 0);
    ReadPropertiesAndFlags(&boundary);
    return true;
}

void DezRebuildTrimRegions(DezScene& scene)
{
    const DezCriteria criteria = DezCriteria::ObjectType(DezTrimNurbsSurface::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n; ++i)
        static_cast<DezTrimNurbsSurface*>(scene.GetSrcObject(criteria, i))->RebuildRegions();
}

void DezReaderDez7_Impl::RebuildTrimRegions(DezScene& scene) const
{
    DezRebuildTrimRegions(scene);
}

} // namespace diviva
