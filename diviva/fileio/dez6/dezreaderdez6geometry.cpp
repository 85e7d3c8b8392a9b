// Meshes, subdivisions, NURBS, patches, curves and trims of a DEZ 6 read. The
// fields read alike in both DEZ readers come from the DEZ 7 folder's shared
// geometry reads; what is DEZ 6's own (messages, defaults, which blocks carry
// properties) stays here.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

namespace diviva
{

namespace
{

// "Closed" means closed, both directions are periodic without "Form", and surplus
// knots are accepted by the older kind only.
const DezSurfaceKind kDez6Nurbs = {"NurbOrder",
                                   "[Nurbs] Unknown U Type",
                                   "[Nurbs] Unknown V Type",
                                   "[Nurbs] Unknown ControlPoints Type",
                                   "[Nurbs] Invalid ControlPoint Weight component value",
                                   "[Nurbs] Bad number of elements in array (Multiplicity U)",
                                   "[Nurbs] Bad number of elements in array (Multiplicity V)",
                                   "[Nurbs] Bad number of elements in array (U Knot)",
                                   "[Nurbs] Bad number of elements in array (V Knot)",
                                   0,
                                   DezNurbs::ePeriodic,
                                   true,
                                   false,
                                   true};

/// The newer kind's messages as in DEZ 7 files; unknown and missing "Form" tokens are
/// periodic, and a count error keeps the points.
DezSurfaceKind Dez6NurbsSurfaceKind()
{
    DezSurfaceKind kind = DezNurbsSurfaceKind();
    kind.unknownType = 0;
    kind.absentType = DezNurbsSurface::ePeriodic;
    kind.surfaceReset = false;
    return kind;
}

/// More subdivision levels than this are no level storage: each level's mesh is a
/// record of its own, and no scene subdivides that deep.
constexpr int kDez6MaxSubdivLevels = 1024;

} // namespace

bool DezReaderDez6_Impl::ValidateGeometry(DezGeometry& geometry, bool result)
{
    if (!result || !mStrict || !mSceneCheck)
        return result;
    return mSceneCheck->Validate(&geometry, DezSceneCheckUtility::eCheckGeometryData);
}

void DezReaderDez6_Impl::ReadGeometryExtras(DezGeometryBase& geometry)
{
    ReadLayerElements(geometry);
    ReadGeometryLinks(geometry);
    ReadGeometryShapes(geometry);
}

bool DezReaderDez6_Impl::ReadMesh(DezMesh& mesh)
{
    mIO->FieldReadI("GeometryVersion", 0);
    DezReadMeshSmoothness(*mIO, mesh);
    DezReadMeshVertices(*mIO, mesh);
    bool present = false;
    if (!DezReadMeshPolygonIndex(*mIO, *mStatus, mesh, mStrict, &present))
        return false;
    // A damaged corner list may read as no value, or as polygons of one or two corners;
    // one with a damaged name is not found.
    if (mesh.GetControlPointsCount() > 0 && !DezMeshHasFace(mesh))
    {
        const DezString name = mRecordName ? *mRecordName : DezString("");
        Notify(present ? "The PolygonVertexIndex of \"" + name +
                             "\" gives no polygon of three corners or more: its mesh has no face"
                       : "\"" + name + "\" has points but no PolygonVertexIndex: its mesh has no face");
    }
    DezReadMeshEdges(*mIO, *mStatus, mesh);
    ReadGeometryExtras(mesh);
    return true;
}

bool DezReaderDez6_Impl::ReadSubdiv(DezSubDiv& subdiv)
{
    mIO->FieldReadI("GeometryVersion", 0);
    const int levels = mIO->FieldReadI("LevelCount", 0);
    subdiv.InitSubdivLevel(levels <= kDez6MaxSubdivLevels ? levels : 0, static_cast<DezSubDiv::EScheme>(0),
                           static_cast<DezSubDiv::ETesselationPattern>(3));
    subdiv.SetCurrentLevel(mIO->FieldReadI("CurrentLevel", 0));
    subdiv.SetDisplaySmoothness(static_cast<DezSubDiv::EDisplaySmoothness>(mIO->FieldReadI("Smoothness", 0)));
    return true;
}

bool DezReaderDez6_Impl::ReadNurb(DezNurbs& nurbs)
{
    mIO->FieldReadI("NurbVersion", 0);
    const bool result = DezReadSurfaceGrid(*mIO, *mStatus, nurbs, kDez6Nurbs);
    ReadGeometryExtras(nurbs);
    return ValidateGeometry(nurbs, result);
}

bool DezReaderDez6_Impl::ReadNurbsSurface(DezNurbsSurface& surface)
{
    mIO->FieldReadI("NurbsSurfaceVersion", 0);
    const bool result = DezReadSurfaceGrid(*mIO, *mStatus, surface, Dez6NurbsSurfaceKind());
    surface.SetFlipNormals(mIO->FieldReadI("FlipNormals", 0) != 0);
    ReadGeometryExtras(surface);
    ReadPropertiesAndFlags(&surface, true);
    return ValidateGeometry(surface, result);
}

bool DezReaderDez6_Impl::ReadPatch(DezPatch& patch)
{
    mIO->FieldReadI("PatchVersion", 100);
    DezReadPatchGrid(*mIO, patch, true);
    ReadGeometryExtras(patch);
    return ValidateGeometry(patch, true);
}

bool DezReaderDez6_Impl::ReadNurbsCurve(DezNurbsCurve& curve)
{
    mIO->FieldReadI("NurbsCurveVersion", 0);
    const bool result = DezReadNurbsCurveFields(*mIO, *mStatus, curve);
    ReadPropertiesAndFlags(&curve, true);
    return ValidateGeometry(curve, result);
}

bool DezReaderDez6_Impl::ReadTrimNurbsSurface(DezTrimNurbsSurface& surface)
{
    mIO->FieldReadI("TrimmedNurbVersion", 0);
    const bool result = DezReadFlipNormals(*mIO, surface);
    ReadLayerElements(surface);
    return result;
}

bool DezReaderDez6_Impl::ReadBoundary(DezBoundary& boundary)
{
    mIO->FieldReadI("BoundaryVersion", 0);
    ReadPropertiesAndFlags(&boundary, true);
    return true;
}

} // namespace diviva
