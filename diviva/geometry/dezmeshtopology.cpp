// Mesh polygon removal and adjacency maps.
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezmeshimpl.h"

#include <algorithm>
#include <cstring>

namespace diviva
{

using E = DezLayerElement;

// ---- Removal of element entries

void DezRemoveArrayPositions(DezLayerElementArray& array, const DezArray<int>& positions)
{
    const int count = array.GetCount();
    if (count <= 0 || positions.GetCount() == 0)
        return;
    const EDezType type = array.GetDataType();
    const size_t size = size_t(DezTypeSizeOf(type));
    char* items = static_cast<char*>(array.GetLocked(DezLayerElementArray::eReadWriteLock, type));
    if (!items)
        return;
    int kept = 0;
    int next = 0;
    for (int i = 0; i < count; ++i)
    {
        while (next < positions.GetCount() && positions[next] < i)
            ++next;
        if (next < positions.GetCount() && positions[next] == i)
            continue;
        if (kept != i)
            std::memcpy(items + size_t(kept) * size, items + size_t(i) * size, size);
        ++kept;
    }
    array.Release(reinterpret_cast<void**>(&items), type);
    if (kept != count)
        array.SetCount(kept);
}

namespace
{

template <class T>
void RemoveTyped(DezLayerElementTemplate<T>* element, const DezArray<int>& positions, bool indexToo, bool directToo)
{
    const E::EReferenceMode mode = element->GetReferenceMode();
    if (mode == E::eDirect)
    {
        if (directToo)
            DezRemoveArrayPositions(element->GetDirectArray(), positions);
    }
    else if (mode == E::eIndexToDirect || indexToo)
        DezRemoveArrayPositions(element->GetIndexArray(), positions);
}

} // namespace

void DezRemoveElementPositions(DezLayerElement* element, int type, bool isUV, const DezArray<int>& positions,
                               bool indexToo, bool directToo)
{
    if (!element)
        return;
    switch (type)
    {
    case E::eNormal:
    case E::eBiNormal:
    case E::eTangent:
        RemoveTyped(static_cast<DezLayerElementTemplate<DezVector4>*>(element), positions, indexToo, directToo);
        return;
    case E::eVertexColor:
        RemoveTyped(static_cast<DezLayerElementTemplate<DezColor>*>(element), positions, indexToo, directToo);
        return;
    case E::ePolygonGroup:
    case E::eSmoothing:
        RemoveTyped(static_cast<DezLayerElementTemplate<int>*>(element), positions, indexToo, directToo);
        return;
    case E::eVertexCrease:
    case E::eEdgeCrease:
        RemoveTyped(static_cast<DezLayerElementTemplate<double>*>(element), positions, indexToo, directToo);
        return;
    case E::eHole:
    case E::eVisibility:
        RemoveTyped(static_cast<DezLayerElementTemplate<bool>*>(element), positions, indexToo, directToo);
        return;
    case E::eMaterial:
        RemoveTyped(static_cast<DezLayerElementTemplate<DezSurfaceMaterial*>*>(element), positions, indexToo,
                    directToo);
        return;
    case E::eUserData:
    {
        auto* data = static_cast<DezLayerElementUserData*>(element);
        if (data->GetReferenceMode() != E::eDirect)
        {
            RemoveTyped(static_cast<DezLayerElementTemplate<void*>*>(element), positions, indexToo, false);
            return;
        }
        if (!directToo)
            return;
        for (int c = 0, n = data->GetDirectArrayCount(); c < n; ++c)
            if (auto* column = static_cast<DezLayerElementArray*>(data->GetDirectArrayVoid(c)))
                DezRemoveArrayPositions(*column, positions);
        return;
    }
    default:
        break;
    }
    if (isUV)
        RemoveTyped(static_cast<DezLayerElementTemplate<DezVector2>*>(element), positions, indexToo, directToo);
    else
        RemoveTyped(static_cast<DezLayerElementTemplate<DezTexture*>*>(element), positions, indexToo, directToo);
}

// ---- Polygon removal

namespace
{

// What the removal takes away, in the numbering before it.
struct RemovalPlan
{
    DezArray<int> polygons; // increasing
    DezArray<int> corners;  // increasing
    DezArray<int> edges;    // increasing
};

// Updates one element of a layer by its mapping mode.
void RemoveFromElement(DezLayerElement* element, int type, bool isUV, const RemovalPlan& plan)
{
    if (!element || type == E::eVertexCrease)
        return;
    const E::EMappingMode mapping = element->GetMappingMode();
    const bool material = type == E::eMaterial;
    if (mapping == E::eByPolygon && type != E::eEdgeCrease)
        DezRemoveElementPositions(element, type, isUV, plan.polygons, true, !material);
    else if (mapping == E::eByPolygonVertex && type != E::eEdgeCrease && type != E::eSmoothing)
        DezRemoveElementPositions(element, type, isUV, plan.corners, true, !material);
    else if (mapping == E::eByEdge && (type == E::eVisibility || type == E::eSmoothing || type == E::eUserData ||
                                       type == E::eEdgeCrease))
        DezRemoveElementPositions(element, type, isUV, plan.edges, false);
}

} // namespace

// Removes the listed polygons (increasing) in one pass over the corners, edges and
// elements. An edge of a removed polygon moves to the first remaining polygon that
// has the same side, or goes with its by-edge data.
void DezMesh::RemovePolygons(const DezArray<int>& removed)
{
    if (removed.GetCount() == 0)
        return;
    for (int i = 0; i < GetLayerCount(); ++i)
        ConvertDirectToIndexToDirect(i);

    const int polygonCount = mPolygons.GetCount();
    const int cornerCount = mPolygonVertices.GetCount();
    RemovalPlan plan;
    plan.polygons = removed;
    DezArray<char> gone;
    gone.Resize(polygonCount);
    for (int i = 0; i < removed.GetCount(); ++i)
        gone[removed[i]] = 1;

    // Each polygon's corners start where the sizes before it end. Per removed
    // polygon: that start and the running number of corners removed up to it.
    DezArray<int> removedStarts;
    DezArray<int> removedUpTo;
    DezArray<int> removedBefore; // per polygon
    removedBefore.Resize(polygonCount);
    int64_t start = 0;
    int removedCorners = 0;
    for (int p = 0; p < polygonCount; ++p)
    {
        removedBefore[p] = removedCorners;
        const int size = std::max(mPolygons[p].mSize, 0);
        if (gone[p])
        {
            for (int64_t v = start; v < start + size && v < cornerCount; ++v)
                plan.corners.Add(int(v));
            removedCorners += size;
            removedStarts.Add(int(std::min<int64_t>(start, INT32_MAX)));
            removedUpTo.Add(removedCorners);
        }
        start += size;
    }

    // Edges lying in a removed polygon.
    bool anyEdge = false;
    for (int e = 0; e < mEdgeArray.GetCount() && !anyEdge; ++e)
    {
        const int p = PolygonOfCorner(mEdgeArray[e]);
        anyEdge = p >= 0 && gone[p];
    }
    if (anyEdge)
    {
        // First corner of each side among the remaining polygons, in polygon order.
        DezPointPairTable firstCorner(GetControlPointsCount());
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int p = 0; p < polygonCount; ++p)
            {
                if (gone[p])
                    continue;
                const PolygonDef& polygon = mPolygons[p];
                for (int j = 1; j <= polygon.mSize; ++j)
                {
                    const int a = CornerPoint(polygon.mIndex + j - 1);
                    const int b = CornerPoint(polygon.mIndex + j % polygon.mSize);
                    bool inserted = false;
                    if (pass == 0)
                        firstCorner.Count(a, b);
                    else
                        firstCorner.FindOrInsert(a, b, polygon.mIndex + j - 1, inserted);
                }
            }
            if (pass == 0)
                firstCorner.Prepare();
        }
        for (int e = 0; e < mEdgeArray.GetCount(); ++e)
        {
            const int v = mEdgeArray[e];
            const int p = PolygonOfCorner(v);
            if (p < 0 || !gone[p])
                continue;
            const int a = CornerPoint(v);
            const int b = CornerPoint(NextCorner(p, v - mPolygons[p].mIndex));
            if (const int* corner = firstCorner.Find(a, b))
                mEdgeArray[e] = *corner;
            else
                plan.edges.Add(e);
        }
    }

    for (int i = 0; i < GetLayerCount(); ++i)
    {
        DezLayer* layer = GetLayer(i);
        for (int t = E::eNormal; t <= E::eVisibility; ++t)
            if (t != E::eUV)
                RemoveFromElement(layer->GetLayerElementOfType(static_cast<E::EType>(t)), t, false, plan);
        for (int c = E::sTypeTextureStartIndex; c <= E::sTypeTextureEndIndex; ++c)
        {
            const auto channel = static_cast<E::EType>(c);
            RemoveFromElement(layer->GetTextures(channel), c, false, plan);
            RemoveFromElement(layer->GetUVs(channel), c, true, plan);
        }
    }

    // Corners, polygons and edge entries in the new numbering.
    int kept = 0;
    for (int v = 0, next = 0; v < cornerCount; ++v)
    {
        if (next < plan.corners.GetCount() && plan.corners[next] == v)
        {
            ++next;
            continue;
        }
        mPolygonVertices[kept++] = mPolygonVertices[v];
    }
    mPolygonVertices.Resize(kept);
    kept = 0;
    for (int p = 0; p < polygonCount; ++p)
    {
        if (gone[p])
            continue;
        PolygonDef polygon = mPolygons[p];
        polygon.mIndex -= removedBefore[p];
        mPolygons[kept++] = polygon;
    }
    mPolygons.Resize(kept);
    kept = 0;
    const int* starts = removedStarts.GetArray();
    for (int e = 0, next = 0; e < mEdgeArray.GetCount(); ++e)
    {
        if (next < plan.edges.GetCount() && plan.edges[next] == e)
        {
            ++next;
            continue;
        }
        // An entry at or past a removed range's start moves down by that range.
        int v = mEdgeArray[e];
        const int ranges = int(std::upper_bound(starts, starts + removedStarts.GetCount(), v) - starts);
        if (ranges > 0)
            v -= removedUpTo[ranges - 1];
        mEdgeArray[kept++] = v;
    }
    mEdgeArray.Resize(kept);
}

int DezMesh::RemovePolygon(int polygon)
{
    if (polygon < 0 || polygon >= mPolygons.GetCount())
        return -1;
    DezArray<int> removed;
    removed.Add(polygon);
    RemovePolygons(removed);
    return polygon;
}

bool DezMesh::GetBadPolyIndices(DezArray<int>& list, bool checkOnly) const
{
    DezArray<int> points;
    for (int p = 0; p < mPolygons.GetCount(); ++p)
    {
        const PolygonDef& polygon = mPolygons[p];
        if (polygon.mSize < 3)
        {
            list.Add(p);
            continue;
        }
        // Bad: -1 at any corner but the last, or a control point at two corners.
        if (points.GetCount() < polygon.mSize)
            points.Resize(polygon.mSize);
        bool bad = false;
        for (int j = 0; j < polygon.mSize; ++j)
        {
            points[j] = CornerPoint(polygon.mIndex + j);
            bad = bad || (j + 1 < polygon.mSize && points[j] == -1);
        }
        if (!bad)
        {
            std::sort(points.GetArray(), points.GetArray() + polygon.mSize);
            bad = std::adjacent_find(points.GetArray(), points.GetArray() + polygon.mSize) !=
                  points.GetArray() + polygon.mSize;
        }
        if (!bad)
            continue;
        if (checkOnly)
            return true;
        list.Add(p);
    }
    return list.GetCount() > 0;
}

bool DezMesh::CheckSamePointTwice() const
{
    DezArray<int> list;
    return GetBadPolyIndices(list, true);
}

int DezMesh::RemoveBadPolygons()
{
    DezArray<int> list;
    if (!GetBadPolyIndices(list, false))
        return 0;
    RemovePolygons(list);
    return list.GetCount();
}

// ---- Adjacency maps

bool DezMesh::ControlPointToVerticesMap::Init(int count)
{
    if (count < 1)
        return false;
    mMap.Reserve(mMap.GetCount() + count);
    for (int i = 0; i < count; ++i)
        mMap.Add(DezNew<DezArray<int>>());
    return true;
}

void DezMesh::ControlPointToVerticesMap::Fill(DezMesh* mesh)
{
    if (!mesh || !Init(mesh->GetControlPointsCount()))
        return;
    const int entries = mMap.GetCount();
    const int corners = mesh->mPolygonVertices.GetCount();
    // Counted first, so that each entry is sized once.
    DezArray<int> counts;
    counts.Resize(entries);
    for (int i = 0; i < corners; ++i)
        ++counts[mesh->GetIndex(i, entries)];
    for (int c = 0; c < entries; ++c)
        if (counts[c] > 0)
            mMap[c]->Reserve(mMap[c]->GetCount() + counts[c]);
    for (int i = 0; i < corners; ++i)
        mMap[mesh->GetIndex(i, entries)]->Add(i);
    mMap.Compact();
    for (int c = 0; c < entries; ++c)
        mMap[c]->Compact();
}

void DezMesh::ControlPointToVerticesMap::Clear()
{
    for (int i = 0; i < mMap.GetCount(); ++i)
        DezDelete(mMap[i]);
    mMap.Clear();
}

DezArray<int>* DezMesh::ControlPointToVerticesMap::GetVerticesArray(int controlPoint) const
{
    return controlPoint >= 0 && controlPoint < mMap.GetCount() ? mMap[controlPoint] : nullptr;
}

void DezMesh::ComputeControlPointToVerticesMap(ControlPointToVerticesMap& map)
{
    map.Fill(this);
}

void DezMesh::ComputeComponentMaps(ComponentMap& edgeToPolygons, ComponentMap& polygonToEdges)
{
    // The next point of each corner, wrapping at its polygon's end, and the corners of
    // each control point. Only those are read here: the edge-end sets an edge insertion
    // needs are not made (they cost a table per corner and a pass over every edge).
    BeginGetMeshEdgeVertices();
    if (!mEdgeAddActive)
        BuildControlPointCorners();
    const int points = GetControlPointsCount();
    const int corners = mPolygonVertices.GetCount();
    const int polygons = mPolygons.GetCount();
    const int edges = mEdgeArray.GetCount();

    // Edge to polygons in edge order; a mesh whose edges each join the polygons of
    // their sides has one match per corner, so that much room is made at once.
    edgeToPolygons.mData.Clear();
    if (corners > 0)
        edgeToPolygons.mData.Reserve(corners);
    edgeToPolygons.mOffsets.Clear();
    edgeToPolygons.mOffsets.Resize(edges + 1);
    DezArray<int64_t> corners2; // scratch: corners of g found from t's side, with their polygon
    // The (start, end) pairs already met.
    DezPointPairTable met(points, true);
    auto endOf = [this](int v)
    {
        const int wrap = mWrapEndControlPoints[v];
        return wrap != -1 ? wrap : CornerPoint(v + 1);
    };
    for (int e = 0; e < edges; ++e)
    {
        const int v = mEdgeArray[e];
        if (v >= 0 && v < corners && CornerPoint(v) >= 0 && CornerPoint(v) < points)
            met.Count(CornerPoint(v), endOf(v));
    }
    met.Prepare();
    for (int e = 0; e < edges; ++e)
    {
        edgeToPolygons.mOffsets[e] = edgeToPolygons.mData.GetCount();
        const int v = mEdgeArray[e];
        const int g = CornerPoint(v);
        if (v < 0 || v >= corners || g < 0 || g >= points)
            continue;
        const int t = endOf(v);
        bool inserted = false;
        met.FindOrInsert(g, t, 0, inserted);
        if (!inserted)
            continue;
        const bool fromEnd = g != t && t >= 0 && t < points &&
                             mControlPointCornerCounts[t] < mControlPointCornerCounts[g];
        if (!fromEnd)
        {
            for (int k = mControlPointCornerOffsets[g], last = mControlPointCornerOffsets[g + 1]; k < last; ++k)
            {
                const int p = mControlPointCorners[2 * k];
                const int j = mControlPointCorners[2 * k + 1];
                const int G = CornerPoint(mPolygons[p].mIndex + j);
                const int I = CornerPoint(NextCorner(p, j));
                const int J = CornerPoint(PrevCorner(p, j));
                if ((I == t && G == g) || (I == g && G == t) || (J == t && G == g) || (J == g && G == t))
                    edgeToPolygons.mData.Add(p);
            }
            continue;
        }
        // The end point has fewer corners (the start is a hub): the corners of g
        // beside a corner of t, found from t's side, in corner order; the same
        // matches as walking g's corners.
        const int first = mControlPointCornerOffsets[t];
        const int last = mControlPointCornerOffsets[t + 1];
        if (corners2.GetCount() < 2 * (last - first))
            corners2.Resize(2 * (last - first));
        // Each found corner with its polygon, ordered by corner.
        int found = 0;
        for (int k = first; k < last; ++k)
        {
            const int p = mControlPointCorners[2 * k];
            const int j = mControlPointCorners[2 * k + 1];
            for (int u : {PrevCorner(p, j), NextCorner(p, j)})
                if (CornerPoint(u) == g)
                    corners2[found++] = (int64_t(u) << 32) | uint32_t(p);
        }
        std::sort(corners2.GetArray(), corners2.GetArray() + found);
        const int distinct = int(std::unique(corners2.GetArray(), corners2.GetArray() + found) - corners2.GetArray());
        for (int i = 0; i < distinct; ++i)
            edgeToPolygons.mData.Add(int(uint32_t(corners2[i])));
    }
    edgeToPolygons.mOffsets[edges] = edgeToPolygons.mData.GetCount();
    EndGetMeshEdgeVertices();

    // Polygon to edges, each range sized by the matches it gets; the matches of edge e
    // are the entries e's range holds.
    polygonToEdges.mData.Clear();
    polygonToEdges.mOffsets.Clear();
    polygonToEdges.mOffsets.Resize(polygons + 1);
    const int matches = edgeToPolygons.mData.GetCount();
    for (int m = 0; m < matches; ++m)
        ++polygonToEdges.mOffsets[edgeToPolygons.mData[m] + 1];
    for (int p = 0; p < polygons; ++p)
        polygonToEdges.mOffsets[p + 1] += polygonToEdges.mOffsets[p];
    polygonToEdges.mData.Resize(matches);
    // Filled from the back, each range from its end: the end offset of a polygon walks
    // down to its start, so that no cursor array is needed; every offset then sits one
    // place up and is moved back.
    int* ends = polygonToEdges.mOffsets.GetArray() + 1;
    int* data = polygonToEdges.mData.GetArray();
    for (int e = edges - 1; e >= 0; --e)
        for (int m = edgeToPolygons.mOffsets[e + 1] - 1, begin = edgeToPolygons.mOffsets[e]; m >= begin; --m)
            data[--ends[edgeToPolygons.mData[m]]] = e;
    std::copy(ends, ends + polygons, polygonToEdges.mOffsets.GetArray());
    polygonToEdges.mOffsets[polygons] = matches;
    EndAddMeshEdgeIndex();
}

} // namespace diviva
