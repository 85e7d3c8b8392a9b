// Mesh triangulation: polygons cut into triangles, every layer element, the
// materials and the target-shape normals following their polygons and corners.
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/conversion/dezgeometryconverterimpl.h"
#include "diviva/conversion/dezlayerremap.h"
#include "diviva/conversion/dezpolygoncutter.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezshape.h"

#include <cassert>
#include <cmath>
#include <cstdint>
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

/// Moves an element's values from the source polygons, corners or edges to the
/// triangles' (the whole mesh in one pass per element), read from `source`: the
/// source mesh's element of the same slot, or the element itself.
template <class T>
void RemapElement(DezLayerElementTemplate<T>* element, const DezLayerElementTemplate<T>* source, const Provenance& from)
{
    if (!element)
        return;
    DezRemapOrigins origins;
    origins.corners = from.corners.data();
    origins.cornerCount = static_cast<int>(from.corners.size());
    origins.polygons = from.polygons.data();
    origins.polygonCount = static_cast<int>(from.polygons.size());
    // Without a rebuilt edge array the edges cannot be matched; the values stay as they were.
    origins.edges = from.edges.empty() ? nullptr : from.edges.data();
    origins.edgeCount = static_cast<int>(from.edges.size());
    DezRemapElement(*element, source ? *source : *element, origins, true);
}

template <class T> void RemapElement(DezLayerElementTemplate<T>* element, const Provenance& from)
{
    RemapElement(element, static_cast<const DezLayerElementTemplate<T>*>(nullptr), from);
}

/// Calls fn with the accessor of every element kind that follows rebuilt polygons, in
/// the order normals, binormals, tangents, materials, polygon groups, vertex colours,
/// smoothing, then each texture channel's texture and UV elements.
template <class Fn> void ForEachRebuiltKind(Fn fn)
{
    fn([](const DezLayer& l) { return l.GetNormals(); });
    fn([](const DezLayer& l) { return l.GetBinormals(); });
    fn([](const DezLayer& l) { return l.GetTangents(); });
    fn([](const DezLayer& l) { return l.GetMaterials(); });
    fn([](const DezLayer& l) { return l.GetPolygonGroups(); });
    fn([](const DezLayer& l) { return l.GetVertexColors(); });
    fn([](const DezLayer& l) { return l.GetSmoothing(); });
    for (int c = E::sTypeTextureStartIndex; c <= E::sTypeTextureEndIndex; ++c)
    {
        const auto channel = static_cast<E::EType>(c);
        fn([channel](const DezLayer& l) { return l.GetTextures(channel); });
        fn([channel](const DezLayer& l) { return l.GetUVs(channel); });
    }
}

/// Remaps every element of a layer once (an element placed in two slots is moved
/// once). The layer is a copy of `source` (the source mesh's layer of the same index)
/// made without the entries by polygon and by polygon vertex: those are read from the
/// source's element of the same slot. An element whose modes differ from that
/// element's was changed after the copy (edge smoothing turned into groups) and is
/// remapped from its own entries, as are the entries by edge.
void RemapLayer(DezLayer& layer, const DezLayer* source, const Provenance& from,
                std::vector<const DezLayerElement*>& done)
{
    auto once = [&done](const DezLayerElement* element) {
        if (!element || std::find(done.begin(), done.end(), element) != done.end())
            return false;
        done.push_back(element);
        return true;
    };
    auto remap = [&](auto* element, const auto* original) {
        if (!once(element))
            return;
        const E::EMappingMode mapping = element->GetMappingMode();
        const bool fromSource = original && original->GetMappingMode() == mapping &&
                                original->GetReferenceMode() == element->GetReferenceMode() &&
                                (mapping == E::eByPolygon || mapping == E::eByPolygonVertex);
        RemapElement(element, fromSource ? original : nullptr, from);
    };
    ForEachRebuiltKind([&](auto get) { remap(get(layer), source ? get(*source) : nullptr); });
    // Beyond those, the elements whose entries also belong to corners, polygons or edges.
    remap(layer.GetVertexCrease(), source ? source->GetVertexCrease() : nullptr);
    remap(layer.GetEdgeCrease(), source ? source->GetEdgeCrease() : nullptr);
    remap(layer.GetHole(), source ? source->GetHole() : nullptr);
    remap(layer.GetVisibility(), source ? source->GetVisibility() : nullptr);
}

/// For each edge of the new mesh, the source edge between the same two points (-1 for a new diagonal).
std::vector<int> MatchEdges(const DezMesh& sourceConst, DezMesh& mesh)
{
    auto& source = const_cast<DezMesh&>(sourceConst);
    source.BeginGetMeshEdgeVertices();
    const DezPointPairIndex byPair(source.GetControlPointsCount(), source.GetMeshEdgeCount(),
                                   [&source](int e, int& a, int& b) { source.GetMeshEdgeVertices(e, a, b); });
    source.EndGetMeshEdgeVertices();
    std::vector<int> from(static_cast<size_t>(mesh.GetMeshEdgeCount()), -1);
    mesh.BeginGetMeshEdgeVertices();
    for (int e = 0; e < mesh.GetMeshEdgeCount(); ++e)
    {
        int a = -1, b = -1;
        mesh.GetMeshEdgeVertices(e, a, b);
        from[static_cast<size_t>(e)] = byPair.Find(a, b);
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

void DezGeometryConverter::ResizePolygon(DezMesh* mesh, int polygonVertexCount, int polygonCount, bool clear)
{
    if (!mesh)
        return;
    for (int l = 0; l < mesh->GetLayerCount(); ++l)
        if (const DezLayer* layer = mesh->GetLayer(l))
            ForEachRebuiltKind([&](auto get) { DezSetPolygon(get(*layer), polygonVertexCount, polygonCount, clear); });
}

namespace
{

/// Calls fn(new element, source element) for every element kind both meshes hold in a layer of the same index.
template <class Fn> void ForEachRebuiltPair(DezMesh* mesh, const DezMesh* source, Fn fn)
{
    if (!mesh || !source)
        return;
    for (int l = 0, layers = std::min(mesh->GetLayerCount(), source->GetLayerCount()); l < layers; ++l)
    {
        const DezLayer* to = mesh->GetLayer(l);
        const DezLayer* from = source->GetLayer(l);
        if (to && from)
            ForEachRebuiltKind([&](auto get) {
                if (auto* dst = get(*to))
                    if (auto* src = get(*from))
                        fn(*dst, *src);
            });
    }
}

} // namespace

void DezGeometryConverter::UpdatePolygon(DezMesh* mesh, const DezMesh* source, int polygon, int* triangles,
                                         int& firstCorner, int& firstPolygon, int triangleCount)
{
    if (!source || polygon < 0 || polygon >= source->GetPolygonCount() || !triangles)
        return;
    const int size = source->GetPolygonSize(polygon);
    const int start = source->GetPolygonVertexIndex(polygon);
    const layerremap::PolygonOrigins origins =
        layerremap::ByControlPoint(size, start, polygon, triangles, source->GetPolygonVertices(),
                                   source->GetPolygonVertexCount(), triangleCount);
    const DezRemapOrigins from = origins.Get(firstCorner, firstPolygon);
    ForEachRebuiltPair(mesh, source, [&](auto& dst, const auto& src) { DezRemapElement(dst, src, from, false); });
}

void DezGeometryConverter::UpdatePolygon(DezMesh* mesh, const DezMesh* source, int polygon, int* pattern,
                                         int& firstCorner, int& firstPolygon)
{
    if (!source || polygon < 0 || polygon >= source->GetPolygonCount() || !pattern)
        return;
    const int size = source->GetPolygonSize(polygon);
    const int start = source->GetPolygonVertexIndex(polygon);
    const layerremap::PolygonOrigins origins = layerremap::ByPattern(size, start, polygon, pattern);
    const DezRemapOrigins from = origins.Get(firstCorner, firstPolygon);
    ForEachRebuiltPair(mesh, source, [&](auto& dst, const auto& src) { DezRemapElement(dst, src, from, false); });
    if (size >= 3)
    {
        firstCorner += 3 * (size - 2);
        firstPolygon += size - 2;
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
    // The entries by polygon and by polygon vertex are rebuilt below from the source's.
    mesh->CopyForNewPolygons(*source);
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
    DezPolygonCutter cutter(newell);
    const int* sourceVertices = source->GetPolygonVertices();
    const int sourceCorners = source->GetPolygonVertexCount();
    for (int k = 0; k < polygons; ++k)
    {
        cut.clear();
        const int first = source->GetPolygonVertexIndex(k);
        const int size = source->GetPolygonSize(k);
        // A polygon outside the corner array, or naming no control point, has nothing to cut.
        const bool inside = first >= 0 && size >= 3 && static_cast<long long>(first) + size <= sourceCorners;
        const int count = inside ? cutter.Cut(sourceVertices + first, size, source->GetControlPoints(),
                                              source->GetControlPointsCount(), cut)
                                 : 0;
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
            RemapLayer(*layer, source->GetLayer(l), from, done);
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
