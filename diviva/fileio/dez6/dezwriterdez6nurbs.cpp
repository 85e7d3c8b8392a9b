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

// Turns surface geometry, geometry weighted maps and caches into fields of the output held by mIO.
// WriteSurfaceBody picks a writer from the attribute type, and each of those writers passes its
// object to a free record function together with a callback into WriteGeometry, through which the
// record function can send a geometry back to this writer. Maps and caches take another path:
// their methods look the objects up by class and write header, block and contents themselves. The
// header call leaves its field open, so block and field must be closed in that order for each
// object.
bool DezWriterDez6_Impl::WriteSurfaceBody(DezGeometry& geometry)
{
    // The static casts below check nothing at run time, so the attribute type must agree with the
    // object's real class.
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
    // False tells the caller that this type has no surface record and that nothing was written.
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
    return DezWriteNurbsCurveRecord(
        *mIO, curve, [this](DezGeometry& work) { WriteGeometry(work); }, true);
}

bool DezWriterDez6_Impl::WritePatch(DezPatch& patch)
{
    return DezWritePatchRecord(*mIO, patch, [this](DezGeometry& work) { WriteGeometry(work); });
}

bool DezWriterDez6_Impl::WriteTrimNurbsSurface(DezTrimNurbsSurface& surface)
{
    return DezWriteTrimNurbsSurfaceRecord(
        *mIO, surface, [this](DezGeometry& work) { WriteGeometry(work); }, false);
}

bool DezWriterDez6_Impl::WriteBoundary(DezBoundary& boundary)
{
    // Besides the geometry callback, the record function gets one for property blocks, so that an
    // object's properties inside the record take the same route, progress update included, as in
    // the other sections.
    return DezWriteBoundaryRecord(
        *mIO, boundary, [this](DezGeometry& work) { WriteGeometry(work); },
        [this](DezObject& object) { WriteObjectPropertiesAndFlags(&object); });
}

void DezWriterDez6_Impl::WriteAllGeometryWeightedMaps(DezScene& scene)
{
    const DezCriteria maps = DezCriteria::ObjectType(DezGeometryWeightedMap::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(maps); i < n; ++i)
    {
        auto& map = *static_cast<DezGeometryWeightedMap*>(scene.GetSrcObject(maps, i));
        WriteObjectHeaderAndReferenceIfAny(map, "GeometryWeightedMap");
        mIO->FieldWriteBlockBegin();
        // The block holds what this function writes; unlike a cache, a map gets no property block
        // from this method.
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
        // The test comes before the header, so a skipped cache leaves no field begun and not
        // closed.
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
