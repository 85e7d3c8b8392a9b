// Parametric geometry records: NURBS surfaces of both kinds, patches, NURBS curves,
// lines, trimmed surfaces and their boundaries.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezboundary.h"
#include "diviva/geometry/dezline.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/deztrimnurbssurface.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezcriteria.h"

#include <type_traits>
#include <vector>

namespace diviva
{

// Turns the parametric geometry objects into records on mIO. The NURBS, patch, trimmed-surface and
// boundary methods hand the object to a shared record function, together with a callback through
// which it can run this writer's WriteGeometry. WriteLine is the exception and builds its record
// here, field by field.
bool DezWriterDez7_Impl::WriteNurb(DezNurbs& nurbs)
{
    return DezWriteNurbRecord(*mIO, nurbs, [this](DezGeometry& work) { WriteGeometry(work); });
}

bool DezWriterDez7_Impl::WriteNurbsSurface(DezNurbsSurface& surface)
{
    return DezWriteNurbsSurfaceRecord(*mIO, surface, [this](DezGeometry& work) { WriteGeometry(work); });
}

bool DezWriterDez7_Impl::WriteNurbsCurve(DezNurbsCurve& curve)
{
    return DezWriteNurbsCurveRecord(
        *mIO, curve, [this](DezGeometry& work) { WriteGeometry(work); }, false);
}

void DezWriterDez7_Impl::WritePatchType(DezPatch& /*patch*/, int type)
{
    // A type without a token writes no field at all, so a null pointer does not reach FieldWriteC.
    if (const char* token = GetPatchTypeToken(type))
        mIO->FieldWriteC(token);
}

bool DezWriterDez7_Impl::WritePatch(DezPatch& patch)
{
    return DezWritePatchRecord(*mIO, patch, [this](DezGeometry& work) { WriteGeometry(work); });
}

bool DezWriterDez7_Impl::WriteLine(DezLine& line)
{
    // A line without control points leaves no record behind and still counts as success.
    if (line.GetControlPointsCount() <= 0)
        return true;
    WriteGeometry(line);
    mIO->FieldWriteC("Type", "Line");
    mIO->FieldWriteI("LineVersion", 100);
    DezAMatrix pivot;
    line.GetPivot(pivot);
    WriteControlPoints("Points", line.GetControlPointsCount(), line.GetControlPoints(), pivot, false);
    const int count = line.GetIndexArraySize();
    if (count > 0)
    {
        // The marked indices go into a separate vector, and that vector is what gets written. The
        // count still comes from the line's own index array, so the vector must hold at least that
        // many entries.
        const std::vector<int> marked = MarkLineEnds(line.mPointIndexArray.GetArray(), count,
                                                     line.mEndPointArray.GetArray(), line.GetEndPointCount());
        WriteValueArray("PointsIndex", count, marked.data());
    }
    WriteObjectPropertiesAndFlags(&line);
    return true;
}

bool DezWriterDez7_Impl::WriteTrimNurbsSurface(DezTrimNurbsSurface& surface)
{
    return DezWriteTrimNurbsSurfaceRecord(
        *mIO, surface, [this](DezGeometry& work) { WriteGeometry(work); }, true);
}

bool DezWriterDez7_Impl::WriteBoundary(DezBoundary& boundary)
{
    // Boundaries need a second callback, which lets the shared function write properties and flags
    // through this writer.
    return DezWriteBoundaryRecord(
        *mIO, boundary, [this](DezGeometry& work) { WriteGeometry(work); },
        [this](DezObject& object) { WriteObjectPropertiesAndFlags(&object); });
}

} // namespace diviva
