// Mesh triangulation: polygons cut into triangles, every layer element, the
// materials and the target-shape normals following their polygons and corners.
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/conversion/dezgeometryconverterimpl.h"

#include "components/aw/tessellation/awtess.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezshape.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace diviva
{

using namespace geometryconversion;

namespace
{

using E = DezLayerElement;

/// Where each new corner, triangle and edge came from in the source mesh (-1: nowhere).
struct Provenance
{
    std::vector<int> corners;
    std::vector<int> polygons;
    std::vector<int> edges;
};

/// Rewrites the array an element's mapping follows so that entry i takes old entry from[i].
template <class T> void RemapArray(DezLayerElementArrayTemplate<T>& array, const std::vector<int>& from)
{
    // One copy of the old values; the new ones are written straight into the array.
    const std::vector<T> old = ReadAll(array);
    const int count = static_cast<int>(from.size());
    array.Clear();
    array.Resize(count);
    T* items = count > 0 ? array.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eWriteLock) : nullptr;
    if (!items)
    {
        for (int i = 0; i < count; ++i)
            array.SetAt(i, ValueAt(old, from[static_cast<size_t>(i)]));
        return;
    }
    for (int i = 0; i < count; ++i)
        items[i] = ValueAt(old, from[static_cast<size_t>(i)]);
    void* data = items;
    array.Release(&data, DezLayerElementArrayTemplate<T>::kType);
}

/// Moves an element's values from the source polygons, corners or edges to the triangles'.
template <class T> void RemapElement(DezLayerElementTemplate<T>* element, const Provenance& from)
{
    if (!element)
        return;
    const std::vector<int>* map = nullptr;
    switch (element->GetMappingMode())
    {
    case E::eByPolygonVertex:
        map = &from.corners;
        break;
    case E::eByPolygon:
        map = &from.polygons;
        break;
    case E::eByEdge:
        // Without a rebuilt edge array the edges cannot be matched; the values stay as they were.
        map = from.edges.empty() ? nullptr : &from.edges;
        break;
    default:
        break;
    }
    if (!map)
        return;
    switch (element->GetReferenceMode())
    {
    case E::eDirect:
        RemapArray(element->GetDirectArray(), *map);
        break;
    case E::eIndex:
    case E::eIndexToDirect:
        RemapArray(element->GetIndexArray(), *map);
        break;
    default:
        break;
    }
}

/// Remaps every element of a layer once (an element placed in two slots is moved once).
void RemapLayer(DezLayer& layer, const Provenance& from, std::vector<const DezLayerElement*>& done)
{
    auto once = [&done](const DezLayerElement* element) {
        if (!element || std::find(done.begin(), done.end(), element) != done.end())
            return false;
        done.push_back(element);
        return true;
    };
    auto remap = [&](auto* element) {
        if (once(element))
            RemapElement(element, from);
    };
    remap(layer.GetNormals());
    remap(layer.GetBinormals());
    remap(layer.GetTangents());
    remap(layer.GetMaterials());
    remap(layer.GetPolygonGroups());
    remap(layer.GetVertexColors());
    remap(layer.GetSmoothing());
    remap(layer.GetVertexCrease());
    remap(layer.GetEdgeCrease());
    remap(layer.GetHole());
    remap(layer.GetVisibility());
    for (int c = E::sTypeTextureStartIndex; c <= E::sTypeTextureEndIndex; ++c)
    {
        const auto channel = static_cast<E::EType>(c);
        remap(layer.GetUVs(channel));
        remap(layer.GetTextures(channel));
    }
}

/// For each edge of the new mesh, the source edge between the same two points (-1 for a new diagonal).
std::vector<int> MatchEdges(const DezMesh& sourceConst, DezMesh& mesh)
{
    auto& source = const_cast<DezMesh&>(sourceConst);
    std::unordered_map<uint64_t, int> byPair;
    const int sourceEdges = source.GetMeshEdgeCount();
    byPair.reserve(static_cast<size_t>(sourceEdges));
    source.BeginGetMeshEdgeVertices();
    for (int e = 0; e < sourceEdges; ++e)
    {
        int a = -1, b = -1;
        source.GetMeshEdgeVertices(e, a, b);
        byPair.emplace(PairKey(std::min(a, b), std::max(a, b)), e);
    }
    source.EndGetMeshEdgeVertices();
    std::vector<int> from(static_cast<size_t>(mesh.GetMeshEdgeCount()), -1);
    mesh.BeginGetMeshEdgeVertices();
    for (int e = 0; e < mesh.GetMeshEdgeCount(); ++e)
    {
        int a = -1, b = -1;
        mesh.GetMeshEdgeVertices(e, a, b);
        auto found = byPair.find(PairKey(std::min(a, b), std::max(a, b)));
        if (found != byPair.end())
            from[static_cast<size_t>(e)] = found->second;
    }
    mesh.EndGetMeshEdgeVertices();
    return from;
}

/// Lays the by-polygon-vertex normals of the mesh's own target shapes out per triangle corner.
void RemapShapeNormals(DezMesh& mesh, const DezMesh& source, const Provenance& from)
{
    Provenance cornersOnly;
    cornersOnly.corners = from.corners;
    for (int d = 0, deformers = mesh.GetDeformerCount(DezDeformer::eBlendShape); d < deformers; ++d)
    {
        const auto* blendShape = static_cast<DezBlendShape*>(mesh.GetDeformer(d, DezDeformer::eBlendShape));
        for (int c = 0, channels = blendShape ? blendShape->GetBlendShapeChannelCount() : 0; c < channels; ++c)
            for (int s = 0, shapes = mesh.GetShapeCount(d, c); s < shapes; ++s)
            {
                DezShape* shape = mesh.GetShape(d, c, s);
                // A target shared with the source mesh keeps the source's layout.
                if (!shape || shape == source.GetShape(d, c, s))
                    continue;
                for (int l = 0; l < shape->GetLayerCount(); ++l)
                {
                    DezLayerElementNormal* normals = shape->GetLayer(l) ? shape->GetLayer(l)->GetNormals() : nullptr;
                    if (normals && normals->GetMappingMode() == E::eByPolygonVertex)
                        RemapElement(normals, cornersOnly);
                }
            }
    }
}

/// The projection plane facing the normal: 0 +Z, 1 -Z, 2 +Y, 3 -Y, 4 +X, 5 -X.
int ViewOf(const DezVector4& n)
{
    constexpr double eps = 2.220446049250313e-16;
    const double x = std::fabs(n[0]), y = std::fabs(n[1]), z = std::fabs(n[2]);
    int axis; // 0 X, 1 Y, 2 Z
    if (z - y > eps && z - x > eps)
        axis = 2;
    else if (y - x > eps && y - z > eps)
        axis = 1;
    else if (x - y > eps && x - z > eps)
        axis = 0;
    else if (z - y > eps)
        axis = 2;
    else if (x - z > eps)
        axis = 0;
    else
        axis = 1;
    if (axis == 2 && n[2] > eps)
        return 0;
    if (axis == 2 && -n[2] > eps)
        return 1;
    if (axis == 1 && n[1] > eps)
        return 2;
    if (axis == 1 && -n[1] > eps)
        return 3;
    if (axis == 0 && n[0] > eps)
        return 4;
    if (axis == 0 && -n[0] > eps)
        return 5;
    return 2;
}

awLinear::Point2 Project(const DezVector4& p, int view)
{
    switch (view)
    {
    case 0:
        return {p[0], p[1]};
    case 1:
        return {p[0], -p[1]};
    case 2:
        return {-p[0], p[2]};
    case 3:
        return {p[0], p[2]};
    case 4:
        return {p[1], p[2]};
    default:
        return {-p[1], p[2]};
    }
}

/// Triangles as corner positions of every polygon, by the fixed pattern or (newell) the triangulator.
class PolygonCutter
{
public:
    PolygonCutter(const DezMesh& mesh, bool newell) : mMesh(mesh), mNewell(newell) {}

    /// Appends the polygon's triangles (corner positions 0 to n-1) to out; their count.
    int Cut(int polygon, std::vector<int>& out)
    {
        const int n = mMesh.GetPolygonSize(polygon);
        const int first = mMesh.GetPolygonVertexIndex(polygon);
        if (n < 3 || first < 0 || static_cast<long long>(first) + n > mMesh.GetPolygonVertexCount())
            return 0;
        if (n == 3)
        {
            out.insert(out.end(), {0, 1, 2});
            return 1;
        }
        if (mNewell && CutByTriangulator(first, n, out))
            return static_cast<int>(mOutput.size() / 3);
        mPattern.resize(static_cast<size_t>(3 * n - 6));
        DezGeometryConverter::DezTriangulation(mPattern.data(), n);
        out.insert(out.end(), mPattern.begin(), mPattern.end());
        return n - 2;
    }

private:
    bool CutByTriangulator(int first, int n, std::vector<int>& out)
    {
        const DezVector4* points = mMesh.GetControlPoints();
        const int count = mMesh.GetControlPointsCount();
        const int* vertices = mMesh.GetPolygonVertices();
        auto pointAt = [&](int corner) {
            const int c = vertices[first + corner];
            return c >= 0 && c < count && points ? points[c] : DezVector4();
        };
        DezVector4 normal;
        for (int i = 0; i < n; ++i)
        {
            const DezVector4 a = pointAt(i), b = pointAt(i + 1 == n ? 0 : i + 1);
            normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
            normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
            normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
        }
        normal.Normalize();
        const int view = ViewOf(normal);
        mPoints.resize(static_cast<size_t>(n));
        mLoop.resize(static_cast<size_t>(n) + 1);
        for (int i = 0; i < n; ++i)
        {
            mPoints[static_cast<size_t>(i)] = Project(pointAt(i), view);
            mLoop[static_cast<size_t>(i)] = i;
        }
        mLoop[static_cast<size_t>(n)] = 0;
        mLoopEnds.assign(1, n + 1);
        if (!mTriangulator.triangulate(mPoints, n, mLoop, mLoopEnds, true, mOutput) || mOutput.empty() ||
            mOutput.size() % 3 != 0)
            return false;
        for (size_t i = 0; i < mOutput.size(); i += 3)
        {
            const int a = mOutput[i], b = mOutput[i + 1], c = mOutput[i + 2];
            if (a < 0 || a >= n || b < 0 || b >= n || c < 0 || c >= n || a == b || b == c || a == c)
                return false;
        }
        out.insert(out.end(), mOutput.begin(), mOutput.end());
        return true;
    }

    const DezMesh& mMesh;
    bool mNewell;
    awTess::Tess2dConstrainedTriangulate mTriangulator;
    std::vector<awLinear::Point2> mPoints;
    std::vector<int> mLoop, mLoopEnds, mOutput, mPattern;
};

} // namespace

void DezGeometryConverter::DezTriangulation(int* indices, int n)
{
    assert(n >= 3);
    const int total = 3 * n - 6;
    int w = 0;
    auto triangle = [&](int a, int b, int c) {
        if (w + 3 > total)
            return;
        indices[w++] = a;
        indices[w++] = b;
        indices[w++] = c;
    };
    triangle(0, 1, 2);
    if (n >= 4)
        triangle(2, 3, 0);
    int prev = 0, lo = 3, hi = n - 1;
    while (w < total)
    {
        triangle(prev, lo, hi);
        if (lo + 1 <= hi - 1)
        {
            triangle(lo, lo + 1, hi);
            prev = hi;
            ++lo;
            --hi;
        }
    }
}

void DezGeometryConverter::DuplicateControlPoints(DezArray<DezVector4>& points, DezArray<int>& polygonVertices)
{
    const DezArray<DezVector4> old = points;
    const int corners = polygonVertices.GetCount();
    points.Resize(corners);
    for (int j = 0; j < corners; ++j)
    {
        // A corner naming no control point gets the zero point.
        const int c = polygonVertices[j];
        points[j] = c >= 0 && c < old.GetCount() ? old[c] : DezVector4();
    }
}

bool DezGeometryConverter::ConvertMaterialReferenceMode(DezMesh* mesh) const
{
    if (!mesh)
        return false;
    for (int l = 0, layers = mesh->GetLayerCount(E::eMaterial); l < layers; ++l)
    {
        DezLayerElementMaterial* materials = mesh->GetLayer(l, E::eMaterial)->GetMaterials();
        if (!materials || materials->GetReferenceMode() != E::eDirect)
            continue;
        int count = 0;
        switch (materials->GetMappingMode())
        {
        case E::eByControlPoint:
            count = mesh->GetControlPointsCount();
            break;
        case E::eByPolygonVertex:
            count = mesh->GetPolygonVertexCount();
            break;
        case E::eByPolygon:
            count = mesh->GetPolygonCount();
            break;
        case E::eByEdge:
            count = mesh->GetMeshEdgeCount();
            break;
        case E::eAllSame:
            count = 1;
            break;
        default:
            break;
        }
        materials->SetReferenceMode(E::eIndexToDirect);
        std::vector<int> indices(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            indices[static_cast<size_t>(i)] = i;
        WriteAll(materials->GetIndexArray(), indices);
        return true;
    }
    return false;
}

void DezGeometryConverter::RevertMaterialReferenceModeConversion(DezMesh* mesh) const
{
    if (!mesh)
        return;
    for (int l = 0, layers = mesh->GetLayerCount(E::eMaterial); l < layers; ++l)
    {
        DezLayerElementMaterial* materials = mesh->GetLayer(l, E::eMaterial)->GetMaterials();
        if (materials && materials->GetReferenceMode() == E::eIndexToDirect)
        {
            materials->GetIndexArray().Clear();
            materials->SetReferenceMode(E::eDirect);
        }
    }
}

namespace
{

/// The copy of the source with its polygons replaced by the cutter's triangles.
DezMesh* TriangulateCopy(const DezGeometryConverter& converter, DezManager* manager, const DezMesh* sourceConst,
                         bool newell)
{
    auto* source = const_cast<DezMesh*>(sourceConst);
    DezMesh* mesh = DezMesh::Create(manager, "");
    const bool converted = converter.ConvertMaterialReferenceMode(source);
    mesh->Copy(*source);
    // Smoothing given per edge becomes smoothing groups, which follow the polygons.
    for (int i = 0, layers = mesh->GetLayerCount(E::eSmoothing); i < layers; ++i)
        converter.ComputePolygonSmoothingFromEdgeSmoothing(mesh, i);

    const int polygons = source->GetPolygonCount();
    size_t reserve = 0;
    for (int k = 0; k < polygons; ++k)
        reserve += static_cast<size_t>(std::max(source->GetPolygonSize(k) - 2, 0)) * 3;
    Provenance from;
    from.corners.reserve(reserve);
    from.polygons.reserve(reserve / 3);
    std::vector<int> cut;
    PolygonCutter cutter(*source, newell);
    for (int k = 0; k < polygons; ++k)
    {
        cut.clear();
        const int count = cutter.Cut(k, cut);
        const int first = source->GetPolygonVertexIndex(k);
        for (int j = 0; j < 3 * count; ++j)
            from.corners.push_back(first + cut[static_cast<size_t>(j)]);
        from.polygons.insert(from.polygons.end(), static_cast<size_t>(count), k);
    }
    // Triangles and corners written in bulk from where they came from.
    const int triangleCount = static_cast<int>(from.polygons.size());
    mesh->mPolygons.Clear();
    mesh->mPolygons.Resize(triangleCount);
    mesh->mPolygonVertices.Clear();
    mesh->mPolygonVertices.Resize(3 * triangleCount);
    DezMesh::PolygonDef* triangles = mesh->mPolygons.GetArray();
    int* corners = mesh->mPolygonVertices.GetArray();
    const int* vertices = source->GetPolygonVertices();
    for (int t = 0; t < triangleCount; ++t)
        triangles[t] = DezMesh::PolygonDef{3 * t, 3, source->GetPolygonGroup(from.polygons[static_cast<size_t>(t)])};
    for (int i = 0; i < 3 * triangleCount; ++i)
        corners[i] = vertices[from.corners[static_cast<size_t>(i)]];
    mesh->mEdgeArray.Clear();
    if (source->GetMeshEdgeCount() > 0)
    {
        mesh->BuildMeshEdgeArray();
        from.edges = MatchEdges(*source, *mesh);
    }
    std::vector<const DezLayerElement*> done;
    for (int l = 0; l < mesh->GetLayerCount(); ++l)
        if (DezLayer* layer = mesh->GetLayer(l))
            RemapLayer(*layer, from, done);
    RemapShapeNormals(*mesh, *source, from);
    if (converted)
        converter.RevertMaterialReferenceModeConversion(source);
    return mesh;
}

} // namespace

DezMesh* DezGeometryConverter::TriangulateMeshInternal(const DezMesh* source)
{
    return TriangulateCopy(*this, mManager, source, true);
}

DezMesh* DezGeometryConverter::TriangulateMeshInternalLegacy(const DezMesh* source)
{
    return TriangulateCopy(*this, mManager, source, false);
}

} // namespace diviva
