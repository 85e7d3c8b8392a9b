// Parametric geometry records of a DEZ 7 read: NURBS surfaces of both kinds, patches,
// NURBS curves, lines, trimmed surfaces and their boundaries, on the field readers of
// the DEZ kit (dezkit/deznurbsreading.cpp).
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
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

/// The messages and rules of the older surface records.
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

} // namespace

// The full geometry check runs only after a successful read and only with data checking on. A
// failed read stays failed, and with checking off the caller's result passes through unchanged.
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
    // A copy, because one flag depends on the version of this record while kNurbs is shared by all
    // of them.
    DezSurfaceKind kind = kNurbs;
    // Records up to version 100 meant periodic by "Closed".
    kind.closedForm = version > 100;
    // A failed grid does not end the record: the layer elements, links and shapes are still read,
    // and the failure is carried to the return value.
    const bool result = DezReadSurfaceGrid(*mIO, *mStatus, nurbs, kind);
    ReadGeometryExtras(nurbs);
    return StrictGeometryCheck(nurbs, result);
}

bool DezReaderDez7_Impl::ReadNurbsSurface(DezNurbsSurface& surface)
{
    mIO->FieldReadI("NurbsSurfaceVersion", 0);
    ReadPropertiesAndFlags(&surface);
    const bool result = DezReadSurfaceGrid(*mIO, *mStatus, surface, DezNurbsSurfaceKind());
    surface.SetFlipNormals(mIO->FieldReadI("FlipNormals", 0) != 0);
    ReadGeometryExtras(surface);
    // The properties are applied a second time, after the grid, the flip flag and the extras, so
    // the check below sees the surface in its final state.
    ReadPropertiesAndFlags(&surface);
    return StrictGeometryCheck(surface, result);
}

bool DezReaderDez7_Impl::ReadNurbsCurve(DezNurbsCurve& curve)
{
    mIO->FieldReadI("NurbsCurveVersion", 0);
    ReadPropertiesAndFlags(&curve);
    // Unlike the surfaces, a curve goes through no ReadGeometryExtras; its fields stand between
    // two passes over the properties.
    const bool result = DezReadNurbsCurveFields(*mIO, *mStatus, curve);
    ReadPropertiesAndFlags(&curve);
    return StrictGeometryCheck(curve, result);
}

bool DezReaderDez7_Impl::ReadPatch(DezPatch& patch)
{
    mIO->FieldReadI("PatchVersion", 100);
    ReadPropertiesAndFlags(&patch);
    DezReadPatchGrid(*mIO, patch, false);
    ReadGeometryExtras(patch);
    // No result is taken from the grid reader, so only the strict check can turn a patch down.
    return StrictGeometryCheck(patch, true);
}

bool DezReaderDez7_Impl::ReadLine(DezLine& line)
{
    mIO->FieldReadI("LineVersion", 0);
    bool result = true;
    const DezFieldValues<double> points = DezReadFieldValues<double>(*mIO, "Points");
    // Points come as x, y, z triples: 9 values make 3 points, while 10 leave a remainder of 1 and
    // the line is refused. Its properties are read even then.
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
        // Only the first three components are written; the fourth keeps what SetControlPointCount
        // gave it.
        DezVector4* target = line.mControlPoints.GetArray();
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                target[i][c] = points.values[3 * static_cast<size_t>(i) + static_cast<size_t>(c)];
    }
    const DezFieldValues<int> indices = DezReadFieldValues<int>(*mIO, "PointsIndex");
    if (indices.present)
    {
        // Old indices and end points are dropped first, so a present but empty array leaves the
        // line with neither.
        line.SetIndexArraySize(0);
        line.mEndPointArray.Clear();
        const int n = static_cast<int>(indices.Count());
        if (n > 0)
            line.SetIndexArraySize(n);
        const int c = line.GetControlPointsCount();
        for (int i = 0; i < n; ++i)
        {
            const int v = indices.values[static_cast<size_t>(i)];
            // A negative entry marks the end of a line piece and holds the point as -v - 1, so -1
            // is point 0 and -7 is point 6. INT_MIN is handled apart because its negation does not
            // fit an int.
            const int point = v >= 0 ? v : (v == INT_MIN ? INT_MAX - 1 : -v - 1);
            // With 4 points, the entries 4 and -5 both decode to 4 and are refused. The loop goes
            // on, so the other entries are still stored although the result is false.
            if (mCheckData && point >= c)
            {
                mStatus->SetCode(DezStatus::eIndexOutOfRange,
                                 "[Line] Bad value in array (IndexArray) would cause an out of bounds access");
                result = false;
                continue;
            }
            // The end point is the position in the index array, not the point: entries 4, 5, -7
            // store points 4, 5, 6 and an end point at 2.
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
    const bool result = DezReadFlipNormals(*mIO, surface);
    ReadLayerElements(surface);
    return result;
}

bool DezReaderDez7_Impl::ReadBoundary(DezBoundary& boundary)
{
    mIO->FieldReadI("BoundaryVersion", 0);
    ReadPropertiesAndFlags(&boundary);
    return true;
}

// Boundaries are records of their own, so a trimmed surface cannot gather its regions while it is
// being read; this goes over the scene and needs those objects in place.
void DezReaderDez7_Impl::RebuildTrimRegions(DezScene& scene) const
{
    DezRebuildTrimRegions(scene);
}

} // namespace diviva
