// Parametric geometry records: NURBS surfaces of both kinds and NURBS curves, with
// the tokens and index marks of the parametric records. Patches, lines, boundaries
// and trimmed surfaces keep header and properties until their classes exist.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezio.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/math/dezmatrix.h"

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

// A surface to be flipped is written from a flipped copy; no geometry converter
// makes one in this library, so such a record keeps header and properties, as one
// whose copy could not be made.
bool DezWriterDez7_Impl::WriteNurb(DezNurbs& nurbs)
{
    if (nurbs.GetApplyFlipUV() || nurbs.GetApplyFlipLinks() || nurbs.GetControlPointsCount() <= 0)
        return true;
    mIO->FieldWriteI("NurbVersion", 200);
    return WriteSurfaceGrid(nurbs);
}

bool DezWriterDez7_Impl::WriteNurbsSurface(DezNurbsSurface& surface)
{
    if (surface.GetApplyFlipUV() || surface.GetApplyFlipLinks() || surface.GetControlPointsCount() <= 0)
        return true;
    mIO->FieldWriteC("Type", "NurbsSurface");
    mIO->FieldWriteI("NurbsSurfaceVersion", 100);
    return WriteSurfaceGrid(surface);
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

} // namespace diviva
