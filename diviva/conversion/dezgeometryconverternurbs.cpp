// Conversions between the parametric geometry classes: U and V swaps of NURBS and
// NURBS surfaces (with their skin links and shapes), patches made into NURBS of
// either kind, NURBS made into NURBS surfaces, the in-place forms on a node, and the
// knot vectors and basis functions these use.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <algorithm>
#include <vector>

namespace diviva
{

namespace
{

/// Every non-null target shape of every blend shape and channel of the geometry.
template <class F> void ForEachTargetShape(const DezGeometry& geometry, F&& visit)
{
    for (int i = 0, n = geometry.GetDeformerCount(DezDeformer::eBlendShape); i < n; ++i)
    {
        // The cast rests on both calls asking for the eBlendShape type. A null blend shape or
        // channel counts as holding nothing, so the loop below it does not run.
        auto* blendShape = static_cast<DezBlendShape*>(geometry.GetDeformer(i, DezDeformer::eBlendShape));
        for (int j = 0, channels = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; j < channels; ++j)
        {
            DezBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(j);
            for (int k = 0, shapes = channel ? channel->GetTargetShapeCount() : 0; k < shapes; ++k)
                if (DezShape* shape = channel->GetTargetShape(k))
                    visit(*shape);
        }
    }
}

/// Swaps U and V of a copy whose counts were nu x nv before: orders, counts, steps,
/// forms and knots exchange (and the multiplicities of the older kind), and the point
/// of column i, row j moves from j x nu + i to i x nv + j.
template <class T> void SwapDirections(T& copy, int nu, int nv)
{
    const int points = copy.GetControlPointsCount();
    // Points, knots, multiplicities and forms are all copied out first, because InitControlPoints
    // below sets the grid up for the exchanged counts and the old layout could not be read after
    // it.
    std::vector<DezVector4> old(copy.GetControlPoints(), copy.GetControlPoints() + std::max(points, 0));
    std::vector<double> uKnots, vKnots;
    if (copy.GetUKnotVector() && copy.GetUKnotCount() > 0)
        uKnots.assign(copy.GetUKnotVector(), copy.GetUKnotVector() + copy.GetUKnotCount());
    if (copy.GetVKnotVector() && copy.GetVKnotCount() > 0)
        vKnots.assign(copy.GetVKnotVector(), copy.GetVKnotVector() + copy.GetVKnotCount());
    std::vector<int> uMultiplicity, vMultiplicity;
    if constexpr (std::is_same_v<T, DezNurbs>)
    {
        if (copy.GetUMultiplicityVector() && nu > 0)
            uMultiplicity.assign(copy.GetUMultiplicityVector(), copy.GetUMultiplicityVector() + nu);
        if (copy.GetVMultiplicityVector() && nv > 0)
            vMultiplicity.assign(copy.GetVMultiplicityVector(), copy.GetVMultiplicityVector() + nv);
    }
    const auto uType = copy.GetUType(), vType = copy.GetVType();
    copy.SetOrder(copy.GetVOrder(), copy.GetUOrder());
    copy.SetStep(copy.GetVStep(), copy.GetUStep());
    // From here nv points run along U and nu along V, each direction taking the form the other
    // had. The orders are exchanged before this call, just as CreateFromPatch sets its orders
    // before the grid.
    copy.InitControlPoints(nv, vType, nu, uType);
    // A refused grid (sizes from a file) leaves no points; the old ones are kept then.
    if (copy.GetControlPointsCount() <= 0)
    {
        copy.SetControlPointCount(static_cast<int>(old.size()));
        std::copy(old.begin(), old.end(), copy.GetControlPoints());
        return;
    }
    DezVector4* to = copy.GetControlPoints();
    const long long grid = static_cast<long long>(nu) * nv;
    // With nu = 3 and nv = 2, the point at i = 1, j = 0 goes from index 1 to 1 x 2 + 0 = 2, and
    // the point at i = 0, j = 1 goes from index 3 to 1. The test against old skips grid places for
    // which the source held no point.
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
        {
            const long long from = static_cast<long long>(j) * nu + i;
            if (from < static_cast<long long>(old.size()) && from < grid)
                to[static_cast<long long>(i) * nv + j] = old[static_cast<size_t>(from)];
        }
    // Copies up to the shorter of the two lengths, so a knot vector whose length does not fit the
    // new grid is neither read nor written past its end. A null target is skipped.
    auto fill = [](double* out, int count, const std::vector<double>& in) {
        for (int k = 0; out && k < count && k < static_cast<int>(in.size()); ++k)
            out[k] = in[static_cast<size_t>(k)];
    };
    fill(copy.GetUKnotVector(), copy.GetUKnotCount(), vKnots);
    fill(copy.GetVKnotVector(), copy.GetVKnotCount(), uKnots);
    if constexpr (std::is_same_v<T, DezNurbs>)
    {
        // The saved multiplicities hold one entry per point of their old direction, so the nv
        // entries of V fit the new U count and the nu entries of U the new V count. A vector that
        // was missing was saved empty and copies nothing.
        std::copy(vMultiplicity.begin(), vMultiplicity.end(), copy.GetUMultiplicityVector());
        std::copy(uMultiplicity.begin(), uMultiplicity.end(), copy.GetVMultiplicityVector());
    }
}

/// Steps shared by both flips: swap, renumber the first skin's links, reorder shapes.
template <class T>
void FlipCopy(const DezGeometryConverter& converter, T& copy, bool swapUV, bool swapClusters)
{
    // Read before the swap, because the link arithmetic below needs the old counts and
    // SwapDirections exchanges what these getters return.
    const int nu = copy.GetUCount(), nv = copy.GetVCount();
    if (swapUV)
        SwapDirections(copy, nu, nv);
    // The test nu > 0 protects the division and remainder below.
    if (swapClusters && nu > 0 && copy.GetDeformerCount(DezDeformer::eSkin) != 0)
        if (auto* skin = static_cast<DezSkin*>(copy.GetDeformer(0, DezDeformer::eSkin)))
            for (int c = 0, n = skin->GetClusterCount(); c < n; ++c)
            {
                DezCluster* cluster = skin->GetCluster(c);
                int* indices = cluster ? cluster->GetControlPointIndices() : nullptr;
                for (int k = 0, count = indices ? cluster->GetControlPointIndicesCount() : 0; k < count; ++k)
                {
                    // An index splits into column index % nu and row index / nu, and moves to
                    // where SwapDirections puts that point. With nu = 4 and nv = 3, index 6 is
                    // column 2, row 1 and becomes 2 x 3 + 1 = 7. The 64-bit type keeps the product
                    // from overflowing before it is tested against the int range.
                    const long long index = indices[k];
                    const long long moved = (index % nu) * nv + index / nu;
                    // Only indices of the grid move; others (from files) stay as they are.
                    if (index >= 0 && moved <= 0x7fffffff)
                        indices[k] = static_cast<int>(moved);
                }
            }
    // Read again after the swap: FlipControlPoints wants the counts of the layout it writes, not
    // of the one it reads, so a swapped copy passes nv columns and nu rows.
    const int columns = copy.GetUCount(), rows = copy.GetVCount();
    ForEachTargetShape(copy, [&](DezShape& shape) { converter.FlipControlPoints(&shape, columns, rows); });
}

/// The NURBS form and knot pattern of a patch basis; false for the bases no NURBS stands for.
bool PatchDirection(int type, bool closed, int count, unsigned& order, int& form)
{
    // Order 4 stands for cubic pieces and order 2 for straight ones. The result is also false when
    // the direction has too few points: a Bezier needs 4, an open linear one 2, a closed linear
    // one 1. The closed flag has no effect on a Bezier direction, which comes out open.
    switch (type)
    {
    case DezPatch::eBezier:
        order = 4;
        form = DezNurbs::eOpen;
        return count >= 4;
    case DezPatch::eBSpline:
        order = 4;
        form = closed ? DezNurbs::ePeriodic : DezNurbs::eOpen;
        return count >= 1;
    case DezPatch::eLinear:
        order = 2;
        form = closed ? DezNurbs::eClosed : DezNurbs::eOpen;
        return count >= (closed ? 1 : 2);
    default:
        return false;
    }
}

/// Fills one knot vector for a patch basis (knots repeated m times at both ends).
void PatchKnots(double* knots, unsigned count, int type)
{
    if (!knots)
        return;
    // How often the first and last knot values are repeated. A basis not listed here returns with
    // the array untouched.
    int ends = 0;
    if (type == DezPatch::eBSpline)
        ends = 1;
    else if (type == DezPatch::eLinear)
        ends = 2;
    else if (type == DezPatch::eBezier)
        ends = 4;
    else
        return;
    // The largest knot value. A linear basis with count = 6 has last = 6 - 4 + 1 = 3 and knots 0 0
    // 1 2 3 3; a Bezier with count = 8 has last = 1 and knots 0 0 0 0 1 1 1 1. A B-spline skips
    // the clamping and counts 0, 1, 2 and so on. Signed 64-bit arithmetic lets the differences
    // fall below zero and be clamped, where unsigned ones would wrap.
    const long long last = std::max(static_cast<long long>(count) - 2 * ends + 1, 0LL);
    for (unsigned k = 0; k < count; ++k)
        knots[k] = ends == 1 ? static_cast<double>(k)
                             : static_cast<double>(std::min(std::max(static_cast<long long>(k) - (ends - 1), 0LL), last));
}

// Shared by both kinds of NURBS, whose setters have the same names. The patch is only read; the
// result is a new object, or null for a null patch or one whose directions PatchDirection refuses.
template <class T> T* CreateFromPatch(DezManager* manager, DezPatch* patch)
{
    if (!patch)
        return nullptr;
    unsigned uOrder = 0, vOrder = 0;
    int uForm = 0, vForm = 0;
    // Both directions are tested before anything is created, so a refused patch leaves no
    // half-built object with the manager.
    if (!PatchDirection(patch->GetUType(), patch->GetUClosed(), patch->GetUCount(), uOrder, uForm) ||
        !PatchDirection(patch->GetVType(), patch->GetVClosed(), patch->GetVCount(), vOrder, vForm))
        return nullptr;
    T* nurbs = T::Create(manager, "");
    nurbs->CopyDeformers(patch);
    nurbs->CopyLayers(patch);
    nurbs->CopyPivot(patch);
    nurbs->SetOrder(uOrder, vOrder);
    nurbs->InitControlPoints(patch->GetUCount(), static_cast<typename T::EType>(uForm), patch->GetVCount(),
                             static_cast<typename T::EType>(vForm));
    nurbs->SetStep(patch->GetUStep(), patch->GetVStep());
    // The knot counts are asked for only now that orders and grid are set. A negative count is
    // raised to 0 first, since the cast to unsigned would turn it into a huge one.
    DezGeometryConverter::ComputeKnots(nurbs->GetUKnotVector(), static_cast<unsigned>(std::max(nurbs->GetUKnotCount(), 0)),
                                       patch->GetUType(), nurbs->GetVKnotVector(),
                                       static_cast<unsigned>(std::max(nurbs->GetVKnotCount(), 0)), patch->GetVType());
    // The smaller count bounds the copy, so a patch whose point array does not match its U and V
    // counts overruns neither array.
    const int points = std::min(patch->GetControlPointsCount(), nurbs->GetControlPointsCount());
    std::copy(patch->GetControlPoints(), patch->GetControlPoints() + std::max(points, 0), nurbs->GetControlPoints());
    DezGeometryConverter::InitializeWeightInControlPoints(nurbs);
    return nurbs;
}

} // namespace

// U and V are filled independently, so one call may mix bases, and a null array for one direction
// does not stop the other.
void DezGeometryConverter::ComputeKnots(double* uKnots, unsigned int uCount, int uType, double* vKnots,
                                        unsigned int vCount, int vType)
{
    PatchKnots(uKnots, uCount, uType);
    PatchKnots(vKnots, vCount, vType);
}

// Evaluates the B-spline basis functions that can be non-zero at t, by the Cox-de Boor recurrence.
// The caller provides room for order values and a non-negative span for which knots can be read up
// to index span + order - 1. With knots 0 1 2 3, span = 1, t = 1.25 and order = 2, values becomes
// 0.75, 0.25.
void DezGeometryConverter::BasisFunctions(double t, int span, const double* knots, int order, double* values)
{
    if (!knots || !values || order <= 0)
        return;
    std::vector<double> left(static_cast<size_t>(order)), right(static_cast<size_t>(order));
    values[0] = 1.0;
    // Pass j turns the j functions of the order below into j + 1 functions in place. The part of
    // each old value that belongs to the next function is carried in saved, because that slot
    // still holds an old value to be read.
    for (int j = 1; j < order; ++j)
    {
        // Knots before the start of the vector are not read: the distance counts as 0 here, and
        // the interval as 0 below.
        const int low = span + 1 - j;
        left[static_cast<size_t>(j)] = low >= 0 ? t - knots[low] : 0.0;
        right[static_cast<size_t>(j)] = knots[span + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r)
        {
            const int a = span + r + 1, b = span + 1 - j + r;
            // The interval equals right[r + 1] + left[j - r], so the two shares of an old value
            // add up to that value and the functions keep summing to 1. Repeated knots make the
            // interval 0; the term is then 0 instead of a division by zero.
            const double interval = b >= 0 ? knots[a] - knots[b] : 0.0;
            const double term = interval != 0.0 ? values[r] / interval : 0.0;
            values[r] = saved + right[static_cast<size_t>(r + 1)] * term;
            saved = left[static_cast<size_t>(j - r)] * term;
        }
        values[j] = saved;
    }
}

// Reorders points only. The counts describe the layout after the flip: with columns = 2 and rows =
// 3, the new order takes old points 0, 3, 1, 4, 2, 5. Points beyond the grid keep their places.
void DezGeometryConverter::FlipControlPoints(DezGeometryBase* geometry, int columns, int rows) const
{
    if (!geometry || columns <= 0 || rows <= 0)
        return;
    const long long grid = static_cast<long long>(columns) * rows;
    // A shape holding fewer points than the grid (from a file) is left as it is.
    if (geometry->GetControlPointsCount() < grid)
        return;
    DezVector4* points = geometry->GetControlPoints();
    // The source must be a copy, since writing the transposed order in place would overwrite
    // points still to be read.
    const std::vector<DezVector4> old(points, points + grid);
    for (long long i = 0; i < rows; ++i)
        for (long long j = 0; j < columns; ++j)
            points[i * columns + j] = old[static_cast<size_t>(j * rows + i)];
}

// For a curve lying on a surface, whose two coordinates are the surface's U and V. Curves of any
// other dimension do not live in that plane and are left alone.
void DezGeometryConverter::FlipNurbsCurve(DezNurbsCurve* curve) const
{
    if (!curve || curve->GetDimension() != 2)
        return;
    DezVector4* points = curve->GetControlPoints();
    for (int i = 0, n = points ? curve->GetControlPointsCount() : 0; i < n; ++i)
        std::swap(points[i][0], points[i][1]);
}

// Works on a copy and leaves the source as it is. With both flags false the result is a plain
// copy. The caller owns it, and ConvertNurbsToNurbsSurface destroys its own after use.
DezNurbs* DezGeometryConverter::FlipNurbs(DezNurbs* nurbs, bool swapUV, bool swapClusters)
{
    if (!nurbs)
        return nullptr;
    DezNurbs* copy = DezNurbs::Create(mManager, "");
    copy->Copy(*nurbs);
    if (swapUV || swapClusters)
        FlipCopy(*this, *copy, swapUV, swapClusters);
    return copy;
}

// Unlike FlipNurbs this can return null for a non-null argument, when the validation refuses the
// surface, so callers must test the result.
DezNurbsSurface* DezGeometryConverter::FlipNurbsSurface(DezNurbsSurface* surface, bool swapUV, bool swapClusters)
{
    if (!surface || !DezSceneCheckUtility::ValidateObjectData(surface))
        return nullptr;
    DezNurbsSurface* copy = DezNurbsSurface::Create(mManager, surface->GetName());
    copy->Copy(*surface);
    if (swapUV || swapClusters)
    {
        FlipCopy(*this, *copy, swapUV, swapClusters);
        // Trimming curves are drawn in the surface's U and V, so they must be mirrored along with
        // it or they would outline another region.
        for (int i = 0, n = copy->GetCurveOnSurfaceCount(); i < n; ++i)
            if (DezNode* node = copy->GetCurveOnSurface(i))
                if (DezNodeAttribute* attribute = node->GetNodeAttribute();
                    attribute && attribute->GetAttributeType() == DezNodeAttribute::eNurbsCurve)
                    FlipNurbsCurve(static_cast<DezNurbsCurve*>(attribute));
    }
    // The copy joins the first node of the source; a surface on no node gives a copy that is on
    // none either.
    if (DezNode* node = surface->GetNode(0))
        node->ConnectSrcObject(copy);
    return copy;
}

DezNurbs* DezGeometryConverter::CreateNurbsFromPatch(DezPatch* patch)
{
    return CreateFromPatch<DezNurbs>(mManager, patch);
}

DezNurbsSurface* DezGeometryConverter::CreateNurbsSurfaceFromPatch(DezPatch* patch)
{
    return CreateFromPatch<DezNurbsSurface>(mManager, patch);
}

// Differs from CreateNurbsFromPatch in that weights of the target shapes are repaired too. Null
// when the patch has a basis or point count that gives no NURBS.
DezNurbs* DezGeometryConverter::ConvertPatchToNurbs(DezPatch* patch)
{
    DezNurbs* nurbs = CreateNurbsFromPatch(patch);
    if (nurbs)
        CheckForZeroWeightInShape(nurbs);
    return nurbs;
}

DezNurbsSurface* DezGeometryConverter::ConvertPatchToNurbsSurface(DezPatch* patch)
{
    DezNurbsSurface* surface = CreateNurbsSurfaceFromPatch(patch);
    if (surface)
        CheckForZeroWeightInShape(surface);
    return surface;
}

// Touches the target shapes, not the geometry's own points. A shape point (2, 3, 1, 0) becomes (2,
// 3, 1, 1), as a rational point needs a positive weight; weights already above 0 stay as they are.
void DezGeometryConverter::CheckForZeroWeightInShape(DezGeometry* geometry)
{
    if (!geometry)
        return;
    ForEachTargetShape(*geometry, [](DezShape& shape) {
        DezVector4* points = shape.GetControlPoints();
        for (int i = 0, n = points ? shape.GetControlPointsCount() : 0; i < n; ++i)
            if (points[i][3] <= 0)
                points[i][3] = 1.0;
        for (int l = 0, layers = shape.GetLayerCount(); l < layers; ++l)
        {
            DezLayer* layer = shape.GetLayer(l);
            DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
            if (!normals)
                continue;
            DezLayerElementArrayTemplate<DezVector4>& array = normals->GetDirectArray();
            for (int i = 0, n = array.GetCount(); i < n; ++i)
            {
                // This is a local copy, so a changed normal has to be written back with SetAt.
                DezVector4 normal = array.GetAt(i);
                if (normal[3] <= 0)
                {
                    normal[3] = 1.0;
                    array.SetAt(i, normal);
                }
            }
        }
    });
}

// The flip goes through a temporary copy with points, skin links and shapes all reordered, so the
// source keeps its layout. The copy is destroyed once ConvertNurbs has read it.
DezNurbsSurface* DezGeometryConverter::ConvertNurbsToNurbsSurface(DezNurbs* nurbs)
{
    if (!nurbs)
        return nullptr;
    DezNurbsSurface* surface = DezNurbsSurface::Create(mManager, nurbs->GetName());
    DezNurbs* flipped = FlipNurbs(nurbs, true, true);
    ConvertNurbs(surface, flipped);
    flipped->Destroy();
    return surface;
}

DezNurbs* DezGeometryConverter::ConvertNurbsSurfaceToNurbs(DezNurbsSurface* surface)
{
    if (!surface)
        return nullptr;
    // A surface with flipped normals is used directly, without a copy. That is why the Destroy
    // below first checks that flipped is not the caller's own surface.
    DezNurbsSurface* flipped = surface->GetFlipNormals() ? surface : FlipNurbsSurface(surface, true, true);
    // A surface the flip refuses (invalid knots or grid) gives no NURBS rather than an
    // empty one, so that the in-place conversion keeps the surface.
    if (!flipped)
        return nullptr;
    DezNurbs* nurbs = DezNurbs::Create(mManager, surface->GetName());
    ConvertNurbs(nurbs, flipped);
    if (flipped != surface)
        flipped->Destroy();
    DezVector4* points = nurbs->GetControlPoints();
    // Here all weights become 1, including positive ones, whereas CheckForZeroWeightInShape
    // replaces just those at or below 0.
    for (int i = 0, n = points ? nurbs->GetControlPointsCount() : 0; i < n; ++i)
        points[i][3] = 1.0;
    return nurbs;
}

namespace
{

// The type constant must name the class given as From, because the static_cast below relies on
// that comparison alone. Success needs both a converted object and copied animation curves; when
// the conversion gives null the curves are not touched.
template <class From, class To>
bool ConvertInPlace(DezGeometryConverter& converter, DezNode* node, DezNodeAttribute::EType type,
                    To* (DezGeometryConverter::*convert)(From*))
{
    DezGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry || geometry->GetAttributeType() != type)
        return false;
    To* converted = (converter.*convert)(static_cast<From*>(geometry));
    return converted && converter.CopyAnimationCurves(node, converted);
}

} // namespace

bool DezGeometryConverter::ConvertPatchToNurbsSurfaceInPlace(DezNode* node)
{
    return ConvertInPlace<DezPatch, DezNurbsSurface>(*this, node, DezNodeAttribute::ePatch,
                                                     &DezGeometryConverter::ConvertPatchToNurbsSurface);
}

bool DezGeometryConverter::ConvertNurbsToNurbsSurfaceInPlace(DezNode* node)
{
    return ConvertInPlace<DezNurbs, DezNurbsSurface>(*this, node, DezNodeAttribute::eNurbs,
                                                     &DezGeometryConverter::ConvertNurbsToNurbsSurface);
}

// Also false when FlipNurbsSurface refuses the surface, in which case the node is left as it was.
bool DezGeometryConverter::ConvertNurbsSurfaceToNurbsInPlace(DezNode* node)
{
    return ConvertInPlace<DezNurbsSurface, DezNurbs>(*this, node, DezNodeAttribute::eNurbsSurface,
                                                     &DezGeometryConverter::ConvertNurbsSurfaceToNurbs);
}

bool DezGeometryConverter::ConvertPatchToNurbsInPlace(DezNode* node)
{
    return ConvertInPlace<DezPatch, DezNurbs>(*this, node, DezNodeAttribute::ePatch,
                                              &DezGeometryConverter::ConvertPatchToNurbs);
}

// Gives a mesh with layers and pivot but sets no points or polygons; those are left to the caller.
// A null surface gives a bare mesh, not null.
DezMesh* DezGeometryConverter::CreateMeshFromParametricSurface(const DezGeometry* surface)
{
    DezMesh* mesh = DezMesh::Create(mManager, "");
    if (surface)
    {
        mesh->CopyLayers(surface);
        mesh->CopyPivot(surface);
    }
    return mesh;
}

} // namespace diviva
