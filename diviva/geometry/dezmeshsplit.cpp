// Mesh point splitting and merging.
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezmeshimpl.h"

#include <algorithm>
#include <cmath>

namespace diviva
{

using E = DezLayerElement;

namespace
{

// Stores into an element array at `index`, raising its count to cover it.
template <class T> void StoreAt(DezLayerElementArrayTemplate<T>& array, int index, const T& value)
{
    if (index < 0)
        return;
    const int count = array.GetCount();
    if (index == count)
    {
        array.Add(value);
        return;
    }
    if (index > count)
        array.Resize(index + 1);
    array.SetAt(index, value);
}

// Every corner belongs to exactly one polygon, polygons in corner order.
bool CornersFollowPolygons(const DezMesh& mesh)
{
    int64_t covered = 0;
    for (int p = 0; p < mesh.mPolygons.GetCount(); ++p)
    {
        if (mesh.mPolygons[p].mIndex != covered || mesh.mPolygons[p].mSize < 0)
            return false;
        covered += mesh.mPolygons[p].mSize;
    }
    return covered == mesh.mPolygonVertices.GetCount();
}

// After a split, the corners without an edge of their own get one, in corner order
// (the writes stay within the entries grown), and the first smoothing element, which
// was by edge, goes.
void AddSplitEdges(DezMesh& mesh, const DezArray<DezMesh::SplitEdgeData>& split)
{
    const int corners = mesh.mPolygonVertices.GetCount();
    const int before = mesh.mEdgeArray.GetCount();
    const int grown = std::max(corners - before, 0);
    mesh.mEdgeArray.Grow(grown);
    for (int v = 0, at = before; v < corners && at < before + grown; ++v)
        if (split[v].mSplit)
            mesh.mEdgeArray[at++] = v;
    for (int i = 0; i < mesh.GetLayerCount(); ++i)
        if (DezLayerElementSmoothing* smoothing = mesh.GetLayer(i)->GetSmoothing())
        {
            mesh.GetLayer(i)->SetSmoothing(nullptr);
            smoothing->Destroy();
            break;
        }
}

// Every new point of a split takes the weight its original point had in each cluster
// of the skin (entries added here are not walked again). `starts` gives each original
// point's run of corner records; the first record of a run kept the point.
void CopySplitWeights(DezSkin& skin, int points, const DezArray<int>& starts,
                      const DezArray<DezMesh::DuplicateVertex>& records)
{
    for (int k = 0, clusters = skin.GetClusterCount(); k < clusters; ++k)
    {
        DezCluster* cluster = skin.GetCluster(k);
        for (int e = 0, entries = cluster->GetControlPointIndicesCount(); e < entries; ++e)
        {
            const int c = cluster->GetControlPointIndices()[e];
            const double w = cluster->GetControlPointWeights()[e];
            if (c < 0 || c >= points)
                continue;
            for (int r = starts[c] + 1; r < starts[c + 1]; ++r)
                cluster->AddControlPointIndex(records[r].mNewControlPointIndex, w);
        }
    }
}

// A target shape of the split mesh grows to `next` points: each new point repeats the
// position, normal and UV of its original point.
void SplitTargetShape(DezGeometryBase& target, E::EType channel, int next, const DezArray<int>& starts,
                      const DezArray<DezMesh::DuplicateVertex>& records)
{
    const int points = target.GetControlPointsCount();
    const DezArray<DezVector4> oldPoints = target.mControlPoints;
    DezArray<DezVector4> oldNormals;
    if (const DezLayerElementNormal* targetNormals = target.GetElementNormal())
        targetNormals->GetDirectArray().CopyTo(oldNormals);
    DezLayer* targetLayer = target.GetLayer(0);
    DezLayerElementUV* targetUVs = targetLayer ? targetLayer->GetUVs(channel) : nullptr;
    DezArray<DezVector2> oldUVs;
    if (targetUVs)
    {
        DezLayerElementArrayTemplate<DezVector2>& values = targetUVs->GetDirectArray();
        for (int i = 0, n = values.GetCount(); i < n; ++i)
            oldUVs.Add(values.GetAt(i));
    }
    target.InitControlPoints(next);
    target.InitNormals(0);
    if (targetUVs)
    {
        targetLayer->SetUVs(nullptr, channel);
        targetUVs->Destroy();
        targetUVs = DezLayerElementUV::Create(&target, "");
        target.GetLayer(0)->SetUVs(targetUVs, channel);
        targetUVs->GetDirectArray().Resize(next);
    }
    DezLayerElementArrayTemplate<DezVector4>& newNormals = target.GetElementNormal()->GetDirectArray();
    auto copyPoint = [&](int to, int from)
    {
        target.mControlPoints[to] = oldPoints[from];
        if (from < oldNormals.GetCount())
            newNormals.SetAt(to, oldNormals[from]);
        if (targetUVs && from < oldUVs.GetCount())
            targetUVs->GetDirectArray().SetAt(to, oldUVs[from]);
    };
    for (int i = 0; i < points; ++i)
    {
        copyPoint(i, i);
        for (int k = starts[i] + 1; k < starts[i + 1]; ++k)
            copyPoint(records[k].mNewControlPointIndex, i);
    }
}

} // namespace

DezSkin* DezMesh::FirstSkin() const
{
    return static_cast<DezSkin*>(GetDeformer(0, DezDeformer::eSkin));
}

// Every corner after the first of a control point gets a point of its own; the
// first keeps the point. Normals and UVs of layer 0 end up by control point.
bool DezMesh::SplitPoints(E::EType channel)
{
    DezLayer* layer = GetLayer(0);
    if (!layer || !CornersAreControlPoints())
        return false;
    const int points = GetControlPointsCount();
    const int corners = mPolygonVertices.GetCount();
    if (!CornersFollowPolygons(*this))
        return false;
    DezLayerElementNormal* normals = layer->GetNormals();
    const E::EMappingMode normalMapping = normals ? normals->GetMappingMode() : E::eByControlPoint;
    const bool normalsIndexed = normals ? normals->GetReferenceMode() != E::eDirect : true;
    DezLayerElementUV* uvs = layer->GetUVs(channel);
    const E::EMappingMode uvMapping = uvs ? uvs->GetMappingMode() : E::eNone;

    // 1. One record per corner, grouped by control point in corner order.
    DezArray<int> firstEdge; // per corner: the first edge stored at it
    firstEdge.Resize(corners);
    std::fill(firstEdge.GetArray(), firstEdge.GetArray() + corners, -1);
    for (int e = mEdgeArray.GetCount() - 1; e >= 0; --e)
        if (mEdgeArray[e] >= 0 && mEdgeArray[e] < corners)
            firstEdge[mEdgeArray[e]] = e;
    DezArray<int> starts;
    starts.Resize(points + 1);
    for (int v = 0; v < corners; ++v)
        ++starts[mPolygonVertices[v] + 1];
    for (int c = 0; c < points; ++c)
        starts[c + 1] += starts[c];
    DezArray<int> fill(starts);
    DezArray<DuplicateVertex> records;
    records.Resize(corners);
    DezArray<int> counts;
    counts.Resize(points);
    int next = points;
    BeginGetMeshEdgeIndexForPolygon();
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int k = 0; k < mPolygons[p].mSize; ++k)
        {
            const int v = mPolygons[p].mIndex + k;
            const int c = mPolygonVertices[v];
            DuplicateVertex r{v, counts[c]++ == 0 ? c : next++, DezVector4(), DezVector2(), -1};
            if (normals && normalMapping == E::eByPolygonVertex)
                GetPolygonVertexNormal(p, k, r.mNormal);
            else if (normals && normalMapping == E::eByControlPoint)
            {
                const int at = normalsIndexed ? normals->GetIndexArray().GetAt(c) : c;
                r.mNormal = normals->GetDirectArray().GetAt(at);
            }
            if (uvs && uvMapping == E::eByPolygonVertex)
            {
                const int at = GetTextureUVIndex(p, k, channel);
                r.mUV = at == -1 ? DezVector2() : uvs->GetDirectArray().GetAt(at);
            }
            else if (uvs && uvMapping == E::eByControlPoint)
                r.mUV = uvs->GetDirectArray().GetAt(c);
            r.mEdgeIndex = firstEdge[v] != -1 ? firstEdge[v] : GetMeshEdgeIndexForPolygon(p, k);
            records[fill[c]++] = r;
        }
    EndGetMeshEdgeIndexForPolygon();

    // 2. Skin weights.
    if (DezSkin* skin = FirstSkin())
        CopySplitWeights(*skin, points, starts, records);

    // 3. Storage.
    const bool hadEdges = mEdgeArray.GetCount() > 0;
    DezArray<SplitEdgeData> split;
    if (hadEdges)
        split.Resize(corners);
    if (uvs && uvs->GetDirectArray().GetCount() > 0)
        uvs->GetDirectArray().Clear();
    if (GetControlPointsCount() < next)
        SetControlPointCount(next);
    if (uvs && uvs->GetDirectArray().GetCount() < next)
        uvs->GetDirectArray().Resize(next);

    // 4. Points, normals, UVs and corners.
    auto markEdge = [&](const DuplicateVertex& r)
    {
        if (!hadEdges)
            return;
        SplitEdgeData& data = split[r.mPolygonVertexIndex];
        const bool own = r.mEdgeIndex >= 0 && r.mEdgeIndex < mEdgeArray.GetCount() &&
                         mEdgeArray[r.mEdgeIndex] == r.mPolygonVertexIndex;
        data.mSplit = !own;
        if (!own)
            data.mEdgeIndex = r.mEdgeIndex;
    };
    for (int i = 0; i < points; ++i)
    {
        if (starts[i] == starts[i + 1])
            continue;
        const DuplicateVertex& first = records[starts[i]];
        if (normals && normalMapping == E::eByControlPoint)
            normals->GetDirectArray().SetAt(normalsIndexed ? normals->GetIndexArray().GetAt(i) : i, first.mNormal);
        else if (normals && normalMapping == E::eByPolygonVertex)
        {
            if (normalsIndexed)
            {
                if (normals->GetDirectArray().GetCount() < points)
                    normals->GetDirectArray().Resize(points);
                StoreAt(normals->GetIndexArray(), first.mNewControlPointIndex, first.mNewControlPointIndex);
            }
            StoreAt(normals->GetDirectArray(), first.mNewControlPointIndex, first.mNormal);
        }
        if (uvs)
            StoreAt(uvs->GetDirectArray(), i, first.mUV);
        markEdge(first);
        const DezVector4 position = mControlPoints[i];
        for (int k = starts[i] + 1; k < starts[i + 1]; ++k)
        {
            const DuplicateVertex& r = records[k];
            if (normalMapping == E::eByPolygon)
                SetControlPointAt(position, r.mNewControlPointIndex);
            else
                SetControlPointAt(position, r.mNormal, r.mNewControlPointIndex, false);
            if (uvs)
                StoreAt(uvs->GetDirectArray(), r.mNewControlPointIndex, r.mUV);
            mPolygonVertices[r.mPolygonVertexIndex] = r.mNewControlPointIndex;
            markEdge(r);
        }
    }

    // 5. Edges.
    if (hadEdges && corners > 0)
        AddSplitEdges(*this, split);

    // 6. Target shapes follow the new points.
    for (int k = 0, shapes = GetShapeCount(); k < shapes; ++k)
        if (DezGeometryBase* target = GetShape(k); target && target->GetControlPointsCount() == points)
            SplitTargetShape(*target, channel, next, starts, records);

    // 7. Layouts by control point.
    if (normals && normals->GetMappingMode() != E::eByPolygon)
        normals->SetMappingMode(E::eByControlPoint);
    if (uvs)
    {
        uvs->SetMappingMode(E::eByControlPoint);
        uvs->SetReferenceMode(E::eDirect);
    }
    return points > 0;
}

// Points closer than 1e-4 fold into the first of them. Neighbours are found in a
// grid of cells of that size (each point looks into the 27 cells around it), so
// that the pairs compared are only the close ones.
bool DezMesh::BuildMergeList(DezArray<int>& mergeList)
{
    const int n = GetControlPointsCount();
    mergeList.Resize(n);
    for (int i = 0; i < n; ++i)
        mergeList[i] = -1;
    if (n == 0)
        return false;
    constexpr double kTolerance = 1e-4;
    auto cellOf = [](double value) { return int64_t(std::floor(value / kTolerance)); };
    auto cellKey = [](int64_t x, int64_t y, int64_t z)
    { return uint64_t(x) * 0x9E3779B97F4A7C15ULL ^ uint64_t(y) * 0xC2B2AE3D27D4EB4FULL ^ uint64_t(z) * 0x165667B19E3779F9ULL; };
    auto finite = [](const DezVector4& p)
    { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::fabs(p[0]) < 1e12 &&
             std::fabs(p[1]) < 1e12 && std::fabs(p[2]) < 1e12; };
    // Cells as linked lists: the head of each cell in a hash table, the next point
    // of each point in a flat array.
    DezKeyTable heads{size_t(n)};
    DezArray<int> nextInCell;
    nextInCell.Resize(n);
    for (int i = n - 1; i >= 0; --i)
    {
        const DezVector4& p = mControlPoints[i];
        nextInCell[i] = -1;
        if (!finite(p))
            continue;
        bool inserted = false;
        int& head = heads.FindOrInsert(cellKey(cellOf(p[0]), cellOf(p[1]), cellOf(p[2])), i, inserted);
        if (!inserted)
        {
            nextInCell[i] = head;
            head = i;
        }
    }
    bool merged = false;
    for (int i = 0; i < n; ++i)
    {
        if (mergeList[i] == -1)
            mergeList[i] = i;
        const DezVector4& p = mControlPoints[i];
        if (!finite(p))
            continue;
        const int64_t cx = cellOf(p[0]);
        const int64_t cy = cellOf(p[1]);
        const int64_t cz = cellOf(p[2]);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz)
                {
                    const int* head = heads.Find(cellKey(cx + dx, cy + dy, cz + dz));
                    for (int j = head ? *head : -1; j != -1; j = nextInCell[j])
                        if (j > i && p.Distance(mControlPoints[j]) < kTolerance)
                        {
                            mergeList[j] = mergeList[i];
                            merged = true;
                        }
                }
    }
    return merged;
}

void DezMesh::MergePointsForPolygonVerteNormals(DezArray<int>& mergeList)
{
    const int n = GetControlPointsCount();
    if (mergeList.GetCount() < n)
        return;
    const int corners = mPolygonVertices.GetCount();
    DezLayer* layer = GetLayer(0);
    DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;

    // 1. Each used point's first corner takes its normal and its merged point.
    DezArray<int> firstCorner;
    firstCorner.Resize(n);
    for (int i = 0; i < n; ++i)
        firstCorner[i] = -1;
    for (int v = corners - 1; v >= 0; --v)
    {
        const int c = mPolygonVertices[v];
        if (c >= 0 && c < n)
            firstCorner[c] = v;
    }
    DezArray<DezVector4> table;
    table.Resize(n);
    DezArray<DezVector4> stored;
    if (normals)
        normals->GetDirectArray().CopyTo(stored);
    for (int i = 0; i < n; ++i)
    {
        const int k = firstCorner[i];
        if (k < 0)
            continue;
        if (k < n && i < stored.GetCount())
            table[k] = stored[i];
        mPolygonVertices[k] = mergeList[i];
    }
    if (normals)
    {
        DezLayerElementArrayTemplate<DezVector4>& direct = normals->GetDirectArray();
        for (int i = 0, m = std::min(n, direct.GetCount()); i < m; ++i)
            direct.SetAt(i, table[i]);
    }

    // 2. Edges: the first of each pair of end points stays.
    if (mEdgeArray.GetCount() > 0)
    {
        DezPointPairTable firstEdge(n);
        DezArray<int> starts;
        DezArray<int> ends;
        starts.Resize(mEdgeArray.GetCount());
        ends.Resize(mEdgeArray.GetCount());
        for (int e = 0; e < mEdgeArray.GetCount(); ++e)
        {
            GetMeshEdgeVertices(e, starts[e], ends[e]);
            firstEdge.Count(starts[e], ends[e]);
        }
        firstEdge.Prepare();
        int kept = 0;
        for (int e = 0; e < mEdgeArray.GetCount(); ++e)
        {
            const int a = starts[e];
            const int b = ends[e];
            bool inserted = false;
            const bool valid = a >= 0 && a < n && b >= 0 && b < n && PolygonOfCorner(mEdgeArray[e]) >= 0;
            const int first = valid ? firstEdge.FindOrInsert(a, b, e, inserted) : -1;
            if (e == 0 || first == e)
                mEdgeArray[kept++] = mEdgeArray[e];
        }
        mEdgeArray.Resize(kept);
    }

    // 4. Merged points go; every corner index drops by the points removed below it.
    DezArray<int> removedBelow;
    removedBelow.Resize(n + 1);
    bool merged = false;
    int kept = 0;
    for (int i = 0; i < n; ++i)
    {
        const bool gone = mergeList[i] != i;
        merged = merged || gone;
        removedBelow[i + 1] = removedBelow[i] + (gone ? 1 : 0);
        if (!gone)
            mControlPoints[kept++] = mControlPoints[i];
    }
    mControlPoints.Resize(kept);
    for (int v = 0; v < corners; ++v)
    {
        const int c = mPolygonVertices[v];
        if (c > 0)
            mPolygonVertices[v] = c - removedBelow[std::min(c, n)];
    }

    // 3. Skin: each cluster of the first skin keeps the entries of the surviving
    // points, renumbered as the points are; the entries of points folded into
    // another (and of points outside the mesh) go. The cluster keeps its link,
    // mode, user data and matrices as they are.
    if (DezSkin* skin = FirstSkin())
        for (int k = 0, clusters = skin->GetClusterCount(); k < clusters; ++k)
        {
            DezCluster* cluster = skin->GetCluster(k);
            const int entries = cluster->GetControlPointIndicesCount();
            int* indices = cluster->GetControlPointIndices();
            double* weights = cluster->GetControlPointWeights();
            int keptEntries = 0;
            for (int e = 0; e < entries; ++e)
            {
                const int c = indices[e];
                if (c < 0 || c >= n || mergeList[c] != c)
                    continue;
                indices[keptEntries] = c - removedBelow[c];
                weights[keptEntries++] = weights[e];
            }
            if (keptEntries != entries)
                cluster->SetControlPointIWCount(keptEntries);
        }

    // 5. Target shapes keep the entries of the surviving points, renumbered.
    for (int s = 0, shapes = GetShapeCount(); s < shapes; ++s)
    {
        DezGeometryBase* target = GetShape(s);
        if (!target || target->GetControlPointsCount() < n)
            continue;
        DezArray<DezVector4> targetNormals;
        if (const DezLayerElementNormal* element = target->GetElementNormal())
            element->GetDirectArray().CopyTo(targetNormals);
        const DezArray<DezVector4> targetPoints = target->mControlPoints;
        target->InitControlPoints(kept);
        target->InitNormals(0);
        DezLayerElementArrayTemplate<DezVector4>& newNormals = target->GetElementNormal()->GetDirectArray();
        for (int i = 0, to = 0; i < n; ++i)
        {
            if (mergeList[i] != i)
                continue;
            target->mControlPoints[to] = targetPoints[i];
            if (i < targetNormals.GetCount())
                newNormals.SetAt(to, targetNormals[i]);
            ++to;
        }
    }

    // 6. Normals follow the corners.
    if (merged && normals)
        normals->SetMappingMode(E::eByPolygonVertex);
}

} // namespace diviva
