// Parametric geometry records: NURBS surfaces of both kinds, patches, NURBS curves,
// lines, trimmed surfaces and their boundaries, with the tokens and index marks
// these records use.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/fileio/dezio.h"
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

const char* GetNurbsFormToken(int type)
{
    if (type == 0)
        return "Periodic";
    if (type == 1)
        return "Closed";
    return "Open";
}

const char* GetNurbsCurveFormToken(int form)
{
    if (form == 1)
        return "Closed";
    if (form == 2)
        return "Periodic";
    return "Open";
}

const char* GetPatchTypeToken(int type)
{
    static const char* const kTypes[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"};
    return type >= 0 && type < 5 ? kTypes[type] : nullptr;
}

std::vector<int> MarkLineEnds(const int* indices, int count, const int* ends, int endCount)
{
    std::vector<int> marked(indices, indices + (count > 0 ? count : 0));
    for (int e = 0; e < endCount; ++e)
    {
        const int at = ends[e];
        // A position listed twice or already negative keeps its mark.
        if (at >= 0 && at < count && marked[static_cast<size_t>(at)] >= 0)
            marked[static_cast<size_t>(at)] = -(marked[static_cast<size_t>(at)] + 1);
    }
    return marked;
}

namespace
{

template <class T> void WriteTwo(DezIO& io, const char* name, T first, T second)
{
    io.FieldWriteBegin(name);
    if constexpr (std::is_same_v<T, const char*>)
    {
        io.FieldWriteC(first);
        io.FieldWriteC(second);
    }
    else
    {
        io.FieldWriteI(static_cast<int>(first));
        io.FieldWriteI(static_cast<int>(second));
    }
    io.FieldWriteEnd();
}

} // namespace

template <class T> bool DezWriterDez7_Impl::WriteSurfaceGrid(T& surface)
{
    mIO->FieldWriteBegin("SurfaceDisplay");
    mIO->FieldWriteI(static_cast<int>(surface.GetSurfaceMode()));
    mIO->FieldWriteI(surface.GetUStep());
    mIO->FieldWriteI(surface.GetVStep());
    mIO->FieldWriteEnd();
    WriteTwo(*mIO, std::is_same_v<T, DezNurbs> ? "NurbOrder" : "NurbsSurfaceOrder", surface.GetUOrder(),
             surface.GetVOrder());
    WriteTwo(*mIO, "Dimensions", surface.GetUCount(), surface.GetVCount());
    WriteTwo(*mIO, "Step", surface.GetUStep(), surface.GetVStep());
    WriteTwo(*mIO, "Form", GetNurbsFormToken(surface.GetUType()), GetNurbsFormToken(surface.GetVType()));
    DezAMatrix pivot;
    surface.GetPivot(pivot);
    WriteControlPoints("Points", surface.GetControlPointsCount(), surface.GetControlPoints(), pivot, true);
    if constexpr (std::is_same_v<T, DezNurbs>)
    {
        if (surface.GetUCount() > 0 && surface.GetUMultiplicityVector())
            WriteValueArray("MultiplicityU", surface.GetUCount(), surface.GetUMultiplicityVector());
        if (surface.GetVCount() > 0 && surface.GetVMultiplicityVector())
            WriteValueArray("MultiplicityV", surface.GetVCount(), surface.GetVMultiplicityVector());
    }
    if (surface.GetUKnotCount() > 0 && surface.GetUKnotVector())
        WriteValueArray("KnotVectorU", surface.GetUKnotCount(), surface.GetUKnotVector());
    if (surface.GetVKnotCount() > 0 && surface.GetVKnotVector())
        WriteValueArray("KnotVectorV", surface.GetVKnotCount(), surface.GetVKnotVector());
    WriteGeometry(surface);
    if constexpr (std::is_same_v<T, DezNurbsSurface>)
        mIO->FieldWriteI("FlipNormals", surface.GetFlipNormals() ? 1 : 0);
    return true;
}

namespace
{

// A surface to be flipped is written from a flipped copy, destroyed afterwards;
// nothing is written for one without control points or whose copy cannot be made.
template <class T, class Flip, class Write> bool WriteWorkObject(T& surface, Flip flip, Write write)
{
    const bool flipped = surface.GetApplyFlipUV() || surface.GetApplyFlipLinks();
    T* work = &surface;
    if (flipped)
    {
        DezGeometryConverter converter(surface.GetDezManager());
        work = (converter.*flip)(&surface, surface.GetApplyFlipUV(), surface.GetApplyFlipLinks());
    }
    bool written = true;
    if (work && work->GetControlPointsCount() > 0)
        written = write(*work);
    if (flipped && work)
        work->Destroy();
    return written;
}

} // namespace

bool DezWriterDez7_Impl::WriteNurb(DezNurbs& nurbs)
{
    return WriteWorkObject(nurbs, &DezGeometryConverter::FlipNurbs, [this](DezNurbs& work) {
        mIO->FieldWriteI("NurbVersion", 200);
        return WriteSurfaceGrid(work);
    });
}

bool DezWriterDez7_Impl::WriteNurbsSurface(DezNurbsSurface& surface)
{
    return WriteWorkObject(surface, &DezGeometryConverter::FlipNurbsSurface, [this](DezNurbsSurface& work) {
        mIO->FieldWriteC("Type", "NurbsSurface");
        mIO->FieldWriteI("NurbsSurfaceVersion", 100);
        return WriteSurfaceGrid(work);
    });
}

bool DezWriterDez7_Impl::WriteNurbsCurve(DezNurbsCurve& curve)
{
    if (curve.GetControlPointsCount() <= 0)
        return true;
    WriteGeometry(curve);
    mIO->FieldWriteC("Type", "NurbsCurve");
    mIO->FieldWriteI("NurbsCurveVersion", 100);
    mIO->FieldWriteI("Order", curve.GetOrder());
    mIO->FieldWriteI("Dimension", curve.GetDimension());
    mIO->FieldWriteC("Form", GetNurbsCurveFormToken(curve.GetType()));
    mIO->FieldWriteI("Rational", curve.IsRational() ? 1 : 0);
    DezAMatrix pivot;
    curve.GetPivot(pivot);
    WriteControlPoints("Points", curve.GetControlPointsCount(), curve.GetControlPoints(), pivot, true);
    if (curve.GetKnotCount() > 0 && curve.GetKnotVector())
        WriteValueArray("KnotVector", curve.GetKnotCount(), curve.GetKnotVector());
    return true;
}

void DezWriterDez7_Impl::WritePatchType(DezPatch& /*patch*/, int type)
{
    if (const char* token = GetPatchTypeToken(type))
        mIO->FieldWriteC(token);
}

bool DezWriterDez7_Impl::WritePatch(DezPatch& patch)
{
    if (patch.GetControlPointsCount() <= 0)
        return true;
    mIO->FieldWriteI("PatchVersion", 100);
    mIO->FieldWriteBegin("SurfaceDisplay");
    mIO->FieldWriteI(static_cast<int>(patch.GetSurfaceMode()));
    mIO->FieldWriteI(patch.GetUStep());
    mIO->FieldWriteI(patch.GetVStep());
    mIO->FieldWriteEnd();
    mIO->FieldWriteBegin("PatchType");
    WritePatchType(patch, patch.GetUType());
    WritePatchType(patch, patch.GetVType());
    mIO->FieldWriteEnd();
    WriteTwo(*mIO, "Dimensions", patch.GetUCount(), patch.GetVCount());
    WriteTwo(*mIO, "Step", patch.GetUStep(), patch.GetVStep());
    WriteTwo(*mIO, "Closed", patch.GetUClosed(), patch.GetVClosed());
    WriteTwo(*mIO, "UCapped", patch.GetUCappedFirst(), patch.GetUCappedSecond());
    WriteTwo(*mIO, "VCapped", patch.GetVCappedFirst(), patch.GetVCappedSecond());
    DezAMatrix pivot;
    patch.GetPivot(pivot);
    WriteControlPoints("Points", patch.GetControlPointsCount(), patch.GetControlPoints(), pivot, false);
    WriteGeometry(patch);
    return true;
}

bool DezWriterDez7_Impl::WriteLine(DezLine& line)
{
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
        const std::vector<int> marked = MarkLineEnds(line.mPointIndexArray.GetArray(), count,
                                                     line.mEndPointArray.GetArray(), line.GetEndPointCount());
        WriteValueArray("PointsIndex", count, marked.data());
    }
    WriteObjectPropertiesAndFlags(&line);
    return true;
}

bool DezWriterDez7_Impl::WriteTrimNurbsSurface(DezTrimNurbsSurface& surface)
{
    const DezBoundary* first = surface.GetBoundaryCount(0) > 0 ? surface.GetBoundary(0, 0) : nullptr;
    if (surface.GetSrcObjectCount(DezCriteria::ObjectType(DezNurbsSurface::ClassId)) == 0 || !first ||
        first->GetCurveCount() == 0)
        return false;
    mIO->FieldWriteI("TrimmedNurbVersion", 100);
    mIO->FieldWriteC("Type", "TrimNurbsSurface");
    mIO->FieldWriteI("FlipNormals", surface.GetFlipNormals() ? 1 : 0);
    WriteGeometry(surface);
    return true;
}

bool DezWriterDez7_Impl::WriteBoundary(DezBoundary& boundary)
{
    if (boundary.GetCurveCount() == 0)
        return false;
    WriteGeometry(boundary);
    mIO->FieldWriteC("Type", "Boundary");
    mIO->FieldWriteI("BoundaryVersion", 100);
    WriteObjectPropertiesAndFlags(&boundary);
    return true;
}

} // namespace diviva
