// The scene check's visits of NURBS objects, patches and lines, and the static order
// and knot-count tests of NURBS objects. NURBS, patch and line data are only reported,
// never changed.
#include <cstdint>
#include <cstdio>

#include "diviva/geometry/dezline.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

namespace diviva
{

namespace
{

constexpr int64_t kMaxOrder = 24;

// The knot-count term of a direction: order - 1 periodic, 1 closed, 0 otherwise.
int64_t FormTerm(int64_t order, bool periodic, bool closed)
{
    return periodic ? order - 1 : closed ? 1 : 0;
}

bool OrderFits(int64_t order)
{
    return order >= 1 && order <= kMaxOrder;
}

// A knot count between 0 and order + points + the form's term. Computed in 64 bits:
// orders and counts come from files.
bool KnotCountFits(int knots, int64_t order, int points, bool periodic, bool closed)
{
    // This is an upper limit, not an exact count. With order 4 and 10 points it is 14 when neither
    // flag is set, 15 for a closed direction and 17 for a periodic one.
    return knots >= 0 && int64_t(knots) <= order + points + FormTerm(order, periodic, closed);
}

// The grid test shared by both surface kinds.
template <class N> bool GridFits(const N& nurbs)
{
    const int64_t uOrder = nurbs.GetUOrder();
    const int64_t vOrder = nurbs.GetVOrder();
    // The size of the whole grid, not of one direction: a 4 by 5 grid gives 20 for both knot
    // limits.
    const int points = nurbs.GetControlPointsCount();
    if (!OrderFits(uOrder) || !OrderFits(vOrder))
        return false;
    const auto uType = nurbs.GetUType();
    const auto vType = nurbs.GetVType();
    if (!KnotCountFits(nurbs.GetUKnotCount(), uOrder, points, uType == N::ePeriodic, uType == N::eClosed))
        return false;
    // Each direction is bounded by its own order.
    if (!KnotCountFits(nurbs.GetVKnotCount(), vOrder, points, vType == N::ePeriodic, vType == N::eClosed))
        return false;
    // A missing knot vector fails the object even when its knot count is 0, which the limits above
    // accept.
    return nurbs.GetUKnotVector() && nurbs.GetVKnotVector();
}

// True when the array has entries and one of them (or its count) lies outside [0, bound).
bool HasBadIndex(const int* indices, int count, int bound)
{
    if (!indices || count == 0)
        return false;
    if (count < 0)
        return true;
    // The bound itself is already outside: with bound 3 the entries 0 and 2 pass and 3 is bad.
    for (int i = 0; i < count; ++i)
        if (indices[i] < 0 || indices[i] >= bound)
            return true;
    return false;
}

DezString TypeFinding(const DezString& label, const char* direction, int type)
{
    // Only the short type part goes through the fixed buffer; label and direction are joined as
    // DezString, so a long object name is not cut.
    char text[64];
    std::snprintf(text, sizeof text, " type (%d)", type);
    return label + "Invalid NURBS " + direction + text;
}

} // namespace

bool DezSceneCheckUtility::ValidateObjectData(const DezNurbs* nurbs)
{
    return nurbs && GridFits(*nurbs);
}

bool DezSceneCheckUtility::ValidateObjectData(const DezNurbsSurface* surface)
{
    if (!surface || !GridFits(*surface) || !surface->IsValidKnots())
        return false;
    // The product is taken in 64 bits because two int counts can overflow: 70000 by 70000 is
    // 4900000000. Surplus control points are accepted, a shortage is not.
    return int64_t(surface->GetUCount()) * int64_t(surface->GetVCount()) <= surface->GetControlPointsCount();
}

bool DezSceneCheckUtility::ValidateObjectData(const DezNurbsCurve* curve)
{
    if (!curve || !OrderFits(curve->GetOrder()))
        return false;
    return KnotCountFits(curve->GetKnotCount(), curve->GetOrder(), curve->GetControlPointsCount(),
                         curve->GetType() == DezNurbsCurve::ePeriodic, curve->GetType() == DezNurbsCurve::eClosed);
}

bool DezSceneCheckUtility::CheckSurfaceType(DezNurbs::EType type, const DezString& label, const char* direction)
{
    return CheckKnotType(static_cast<int>(type), label, direction);
}

bool DezSceneCheckUtility::CheckSurfaceType(DezNurbsSurface::EType type, const DezString& label,
                                            const char* direction)
{
    return CheckKnotType(static_cast<int>(type), label, direction);
}

bool DezSceneCheckUtility::CheckKnotType(int type, const DezString& label, const char* direction)
{
    // The cast turns a negative value into a large unsigned one, so this single comparison accepts
    // 0, 1 and 2 and refuses -1 as well as 3.
    if (static_cast<unsigned>(type) <= 2)
        return true;
    Report(TypeFinding(label, direction, type));
    return false;
}

bool DezSceneCheckUtility::NurbsHaveInvalidData(int mode, DezGeometry& geometry, const DezString& label)
{
    // Each cast is tried only when those before it failed, so at most one of the four pointers is
    // set and the chains below pick one branch. Other geometry leaves here before mBuffer is
    // touched.
    auto* nurbs = dynamic_cast<DezNurbs*>(&geometry);
    auto* surface = nurbs ? nullptr : dynamic_cast<DezNurbsSurface*>(&geometry);
    auto* curve = nurbs || surface ? nullptr : dynamic_cast<DezNurbsCurve*>(&geometry);
    auto* patch = nurbs || surface || curve ? nullptr : dynamic_cast<DezPatch*>(&geometry);
    if (!nurbs && !surface && !curve && !patch)
        return false;
    const char* kind = nurbs ? "Nurbs(" : surface ? "NurbsSurface(" : curve ? "NurbsCurve(" : "Patch(";
    const DezString kindLabel = kind + label + ") ";
    mBuffer = "";
    // A patch gets no test beyond this shared one.
    bool bad = GeometryHaveInvalidData(mode, geometry, kindLabel);
    bool valid = true;
    if (nurbs)
    {
        // The check stands left of ||, so it runs and reports even when something bad was found
        // before; swapping the operands would hide later findings.
        bad = !CheckSurfaceMode(nurbs->GetSurfaceMode(), kindLabel) || bad;
        bad = !CheckSurfaceType(nurbs->GetUType(), kindLabel, "U") || bad;
        bad = !CheckSurfaceType(nurbs->GetVType(), kindLabel, "V") || bad;
        valid = ValidateObjectData(nurbs);
    }
    else if (surface)
    {
        bad = !CheckSurfaceMode(surface->GetSurfaceMode(), kindLabel) || bad;
        bad = !CheckSurfaceType(surface->GetUType(), kindLabel, "U") || bad;
        bad = !CheckSurfaceType(surface->GetVType(), kindLabel, "V") || bad;
        valid = ValidateObjectData(surface);
    }
    else if (curve)
    {
        const int form = static_cast<int>(curve->GetType());
        // No direction word for a curve: two blanks stand before "type".
        bad = !CheckKnotType(form, kindLabel, "") || bad;
        valid = ValidateObjectData(curve);
    }
    // ValidateObjectData reports nothing itself, so a failed order or knot test shows up only
    // through the summary below; other findings get the summary in addition to their own message.
    if (valid && !bad)
        return false;
    Report(kindLabel + " contains unexpected data values");
    return true;
}

bool DezSceneCheckUtility::LineHaveInvalidData(int mode, DezGeometry& geometry, const DezString& label)
{
    auto* line = dynamic_cast<DezLine*>(&geometry);
    if (!line)
        return false;
    const DezString kindLabel = "Line(" + label + ") ";
    mBuffer = "";
    bool found = GeometryHaveInvalidData(mode, *line, kindLabel);
    // The size of the index array has two uses: it is the length of the point indices and the
    // bound for the end points, which are positions in that array and not control point numbers.
    // With 6 indices an end point may be 0 to 5.
    const int indexCount = line->GetIndexArraySize();
    if (HasBadIndex(line->mPointIndexArray.GetArray(), indexCount, line->GetControlPointsCount()))
    {
        Report(kindLabel + "[PointIndex]: Bad value in index array");
        found = true;
    }
    if (HasBadIndex(line->mEndPointArray.GetArray(), line->GetEndPointCount(), indexCount))
    {
        Report(kindLabel + "[EndPointIndex]: Bad value in index array");
        found = true;
    }
    return found;
}

} // namespace diviva
