// NURBS, NURBS surfaces, NURBS curves, patches, trimmed surfaces and boundaries,
// geometry weighted maps and caches.
#include "diviva/fileio/dez6/dezwriterdez6impl.h"

#include "diviva/cache/dezcache.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

bool DezWriterDez6_Impl::WriteSurfaceBody(DezGeometry& geometry)
{
    switch (geometry.GetAttributeType())
    {
    case DezNodeAttribute::eNurbs:
        return WriteNurb(static_cast<DezNurbs&>(geometry));
    case DezNodeAttribute::ePatch:
        return WritePatch(static_cast<DezPatch&>(geometry));
    case DezNodeAttribute::eNurbsCurve:
        return WriteNurbsCurve(static_cast<DezNurbsCurve&>(geometry));
    case DezNodeAttribute::eNurbsSurface:
        return WriteNurbsSurface(static_cast<DezNurbsSurface&>(geometry));
    case DezNodeAttribute::eTrimNurbsSurface:
        return WriteTrimNurbsSurface(static_cast<DezTrimNurbsSurface&>(geometry));
    case DezNodeAttribute::eBoundary:
        return WriteBoundary(static_cast<DezBoundary&>(geometry));
    default:
        return false;
    }
}

// A surface that asks for a flip of its directions or links is written from a
// flipped copy.
bool DezWriterDez6_Impl::WriteNurb(DezNurbs& nurbs)
{
    return DezWriteNurbRecord(*mIO, nurbs, [this](DezGeometry& work) { WriteGeometry(work); });
}

bool DezWriterDez6_Impl::WriteNurbsSurface(DezNurbsSurface& surface)
{
    return DezWriteNurbsSurfaceRecord(*mIO, surface, [this](DezGeometry& work) { WriteGeometry(work); });
}

bool DezWriterDez6_Impl::WriteNurbsCurve(DezNurbsCurve& curve)
{
    if (curve.GetControlPointsCount() <= 0)
        return true;
    WriteGeometry(curve);
    DezWriteNurbsCurveFields(*mIO, curve, true);
    return true;
}

bool DezWriterDez6_Impl::WritePatch(DezPatch& patch)
{
    if (patch.GetControlPointsCount() <= 0)
        return true;
    DezWritePatchFields(*mIO, patch);
    WriteGeometry(patch);
    return true;
}

bool DezWriterDez6_Impl::WriteTrimNurbsSurface(DezTrimNurbsSurface& surface)
{
    const DezBoundary* first = surface.GetBoundaryCount(0) > 0 ? surface.GetBoundary(0, 0) : nullptr;
    if (surface.GetSrcObjectCount(DezCriteria::ObjectType(DezNurbsSurface::ClassId)) == 0 || !first ||
        first->GetCurveCount() == 0)
        return false;
    mIO->FieldWriteI("TrimmedNurbVersion", 100);
    mIO->FieldWriteC("Type", "TrimNurbsSurface");
    mIO->FieldWriteB("FlipNormals", surface.GetFlipNormals());
    WriteGeometry(surface);
    return true;
}

bool DezWriterDez6_Impl::WriteBoundary(DezBoundary& boundary)
{
    if (boundary.GetCurveCount() == 0)
        return false;
    WriteGeometry(boundary);
    mIO->FieldWriteC("Type", "Boundary");
    mIO->FieldWriteI("BoundaryVersion", 100);
    WriteObjectPropertiesAndFlags(&boundary);
    return true;
}

void DezWriterDez6_Impl::WriteAllGeometryWeightedMaps(DezScene& scene)
{
    const DezCriteria maps = DezCriteria::ObjectType(DezGeometryWeightedMap::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(maps); i < n; ++i)
    {
        auto& map = *static_cast<DezGeometryWeightedMap*>(scene.GetSrcObject(maps, i));
        WriteObjectHeaderAndReferenceIfAny(map, "GeometryWeightedMap");
        mIO->FieldWriteBlockBegin();
        DezWriteGeometryWeightedMapFields(*mIO, map);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
}

void DezWriterDez6_Impl::WriteCaches(DezDocument* document)
{
    if (!document)
        return;
    const DezCriteria caches = DezCriteria::ObjectType(DezCache::ClassId);
    for (int i = 0, n = document->GetSrcObjectCount(caches); i < n; ++i)
    {
        DezObject& cache = *document->GetSrcObject(caches, i);
        if (!cache.GetObjectFlags(DezObject::eSavable))
            continue;
        WriteObjectHeaderAndReferenceIfAny(cache, "Cache");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(&cache);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
}

} // namespace diviva
