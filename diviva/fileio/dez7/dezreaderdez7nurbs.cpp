// Parametric geometry of a DEZ 7 read: NURBS surfaces of both kinds and NURBS
// curves. Counts, orders and knot lengths are checked against the arrays the
// record holds before any storage is made, so a small record never asks for more
// points or knots than it carries.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezio.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/objects/dezstatus.h"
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

FieldValues<double> ReadDoubles(DezIO& io, const char* field)
{
    FieldValues<double> out;
    if (!io.FieldReadBegin(field))
        return out;
    out.present = true;
    int n = 0;
    if (const double* values = io.FieldReadArrayD(n); values && n > 0)
        out.values.assign(values, values + n);
    io.FieldReadEnd();
    return out;
}

FieldValues<int> ReadInts(DezIO& io, const char* field)
{
    FieldValues<int> out;
    if (!io.FieldReadBegin(field))
        return out;
    out.present = true;
    int n = 0;
    if (const int* values = io.FieldReadArrayI(n); values && n > 0)
        out.values.assign(values, values + n);
    io.FieldReadEnd();
    return out;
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
bool KnotsFit(int64_t expected, const FieldValues<double>& knots, int64_t pointValues)
{
    if (expected < 0 || expected > INT_MAX)
        return false;
    return knots.present ? expected == knots.Count() : expected <= pointValues;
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

/// The messages and differences of the two surface kinds.
struct SurfaceKind
{
    const char* orderField;
    const char* unknownU;
    const char* unknownV;
    const char* badPoints;
    const char* badWeight;
    const char* badMultiplicityU;
    const char* badMultiplicityV;
    const char* badUKnots;
    const char* badVKnots;
    int unknownType;   ///< type of an unknown or missing "Form" token
    bool closedForm;   ///< "Closed" means closed (else periodic: older NURBS records)
    bool surfaceReset; ///< the newer surface empties its points on a count error
};

int FormType(const DezString& token, const SurfaceKind& kind, bool& known)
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
template <class T>
bool ReadSurfaceGrid(DezReaderDez7_Impl& reader, T& surface, const SurfaceKind& kind, DezStatus& status)
{
    DezIO& io = *reader.mIO;
    bool result = true;
    auto fail = [&](const char* message) {
        status.SetCode(DezStatus::eFailure, message);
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
    int uType = kind.unknownType, vType = kind.unknownType;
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
        uKnotsFit = KnotsFit(uKnotCount, uKnots, points.Count());
        vKnotsFit = KnotsFit(vKnotCount, vKnots, points.Count());
        storage = uCount >= 0 && vCount >= 0 && 4 * uCount * vCount == points.Count() && uKnotsFit && vKnotsFit;
        if (storage)
            surface.InitControlPoints(static_cast<int>(uCount), static_cast<typename T::EType>(uType),
                                      static_cast<int>(vCount), static_cast<typename T::EType>(vType));
        else
            surface.InitControlPoints(0);
    }
    if (points.present)
    {
        if (points.Count() == 4 * uCount * vCount)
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
        if (!values.present && (fit || points.Count() != 4 * uCount * vCount))
            return;
        if (!values.present || values.Count() != count)
        {
            fail(message);
            if (kind.surfaceReset)
                surface.InitControlPoints(0);
        }
        else if (storage && vector)
            std::copy(values.values.begin(), values.values.end(), vector);
    };
    knots(uKnots, uKnotCount, uKnotsFit, surface.GetUKnotVector(), kind.badUKnots);
    knots(vKnots, vKnotCount, vKnotsFit, surface.GetVKnotVector(), kind.badVKnots);
    return result;
}

const SurfaceKind kNurbs = {"NurbOrder",
                            "[Nurbs] Unknown U Type",
                            "[Nurb] Unknown V Type",
                            "[Nurbs] Bad number of elements in array (ControlPoints)",
                            "[Nurbs] Invalid ControlPoint Weight component value",
                            "[Nurbs] Bad number of elements in array (Multiplicity U)",
                            "[Nurbs] Bad number of elements in array (Multiplicity V)",
                            "[Nurbs] Bad number of elements in array (U Knot)",
                            "[Nurbs] Bad number of elements in array (V Knots)",
                            0,
                            true,
                            false};

const SurfaceKind kNurbsSurface = {"NurbsSurfaceOrder",
                                   "[NurbsSurface] Unknown U Type",
                                   "[NurbsSurface] Unknown V Type",
                                   "[NurbsSurface] Bad number of elements in array (ControlPoints)",
                                   "[NurbsSurface] Invalid ControlPoint Weight component value",
                                   nullptr,
                                   nullptr,
                                   "[NurbsSurface] Bad number of elements in array (U Knot)",
                                   "[NurbsSurface] Bad number of elements in array (V Knot)",
                                   0xFF00,
                                   true,
                                   true};

} // namespace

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
    SurfaceKind kind = kNurbs;
    // Records up to version 100 meant periodic by "Closed".
    kind.closedForm = version > 100;
    const bool result = ReadSurfaceGrid(*this, nurbs, kind, *mStatus);
    ReadGeometryExtras(nurbs);
    return StrictGeometryCheck(nurbs, result);
}

bool DezReaderDez7_Impl::ReadNurbsSurface(DezNurbsSurface& surface)
{
    mIO->FieldReadI("NurbsSurfaceVersion", 0);
    ReadPropertiesAndFlags(&surface);
    const bool result = ReadSurfaceGrid(*this, surface, kNurbsSurface, *mStatus);
    surface.SetFlipNormals(mIO->FieldReadI("FlipNormals", 0) != 0);
    ReadGeometryExtras(surface);
    ReadPropertiesAndFlags(&surface);
    return StrictGeometryCheck(surface, result);
}

bool DezReaderDez7_Impl::ReadNurbsCurve(DezNurbsCurve& curve)
{
    bool result = true;
    auto fail = [&](const char* message) {
        mStatus->SetCode(DezStatus::eFailure, message);
        result = false;
    };
    mIO->FieldReadI("NurbsCurveVersion", 0);
    ReadPropertiesAndFlags(&curve);
    if (mIO->FieldReadBegin("Order"))
    {
        curve.SetOrder(mIO->FieldReadI());
        mIO->FieldReadEnd();
    }
    int type = -1;
    if (mIO->FieldReadBegin("Form"))
    {
        const DezString token(mIO->FieldReadC());
        if (token.CompareNoCase("Open") == 0)
            type = DezNurbsCurve::eOpen;
        else if (token.CompareNoCase("Closed") == 0)
            type = DezNurbsCurve::eClosed;
        else if (token.CompareNoCase("Periodic") == 0)
            type = DezNurbsCurve::ePeriodic;
        else
            fail("[NurbsCurve] Unknown Type");
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("Dimension"))
    {
        curve.SetDimension(mIO->FieldReadI());
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("Rational"))
    {
        curve.SetRational(mIO->FieldReadB());
        mIO->FieldReadEnd();
    }
    if (result)
    {
        const FieldValues<double> points = ReadDoubles(*mIO, "Points");
        const FieldValues<double> knots = ReadDoubles(*mIO, "KnotVector");
        if (points.present && points.Count() % 4 != 0)
            fail("[NurbsCurve] Bad number of elements in array (ControlPoints)");
        else if (points.present)
        {
            const int64_t count = points.Count() / 4;
            const int64_t knotCount = KnotCount(count, curve.GetOrder(), type, DezNurbsCurve::ePeriodic,
                                                DezNurbsCurve::eClosed);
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
    }
    ReadPropertiesAndFlags(&curve);
    return StrictGeometryCheck(curve, result);
}

} // namespace diviva
