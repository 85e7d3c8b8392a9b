// Mesh normals and tangent frames.
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace diviva
{

using E = DezLayerElement;

namespace
{

// Computes normals and tangent frames for a polygon mesh and stores them as layer elements. The
// cross product at a corner gives its face normal; GenerateNormals keeps these per corner or sums
// them per control point, and mixes the two where smoothing elements ask for it. Tangent
// generation reads the stored normals back through GetPolygonVertexNormal, so layer 0 must have
// normals first. It then makes one frame record per corner, orders the records so that mergeable
// ones are adjacent, averages each group and writes the result per corner. The generating methods
// read array sizes before locking and release the lock when done.
DezVector4 Normalized(DezVector4 v)
{
    v.Normalize();
    return v;
}

// The stored normal of an accumulated entry: its mean, normalised; (0, 0, 0, 1)
// without contribution.
DezVector4 MeanNormal(const DezMesh::VertexNormalInfo& info)
{
    if (info.mCount < 1)
        return DezVector4(0, 0, 0, 1);
    return Normalized(info.mNormal / double(info.mCount));
}

} // namespace

// True when each corner of each polygon refers to an existing control point; a mesh without
// polygons passes. The normal generators test this before they change anything, because the
// accumulation gives up entirely on one bad corner.
bool DezMesh::CornersAreControlPoints() const
{
    const int points = GetControlPointsCount();
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int j = 0; j < mPolygons[p].mSize; ++j)
        {
            const int c = CornerPoint(mPolygons[p].mIndex + j);
            if (c < 0 || c >= points)
                return false;
        }
    return true;
}

// True when corner v refers to control point v throughout, which makes an array stored per corner
// readable per control point as well. Corners {0, 1, 2} pass and {0, 2, 1} do not; an empty list
// passes, so callers also test the count.
bool DezMesh::CornersAreIdentity() const
{
    for (int v = 0; v < mPolygonVertices.GetCount(); ++v)
        if (mPolygonVertices[v] != v)
            return false;
    return true;
}

// ---- Face normals per corner

namespace
{

// The corner's face normal from its two neighbours (w = 1); false when one of the
// three points is not a control point.
bool CornerNormal(const DezMesh& mesh, int polygon, int position, bool clockwise, DezVector4& normal)
{
    const int points = mesh.GetControlPointsCount();
    const int size = mesh.GetPolygonSize(polygon);
    const int c = mesh.GetPolygonVertex(polygon, position);
    // The neighbours wrap around the polygon: in a quad, position 0 has 3 as its previous corner
    // and position 3 has 0 as its next.
    const int p = mesh.GetPolygonVertex(polygon, position == 0 ? size - 1 : position - 1);
    const int n = mesh.GetPolygonVertex(polygon, position + 1 == size ? 0 : position + 1);
    if (c < 0 || c >= points || p < 0 || p >= points || n < 0 || n >= points)
        return false;
    const DezVector4* at = mesh.mControlPoints.GetArray();
    const DezVector4 toNext = at[n] - at[c];
    const DezVector4 toPrevious = at[p] - at[c];
    // Left unnormalised on purpose of its length, which is twice the area of the triangle of the
    // three points. With the corner at the origin, next at (1, 0, 0) and previous at (0, 1, 0),
    // the counter-clockwise result points along +z and the clockwise one along -z.
    normal = clockwise ? toPrevious.CrossProduct(toNext) : toNext.CrossProduct(toPrevious);
    return true;
}

} // namespace

// Fills one unit face normal per corner, each with a count of 1. A corner with an invalid
// neighbour empties the whole table and returns false, so a caller never sees a partly filled one.
bool DezMesh::ComputeNormalsPerPolygonVertex(DezArray<VertexNormalInfo>& info, bool clockwise)
{
    info.Clear();
    info.Resize(mPolygonVertices.GetCount());
    if (!mControlPoints.GetArray())
        return false;
    // This counter runs on across polygons instead of using mIndex, so entry i belongs to corner i
    // as long as the polygons lie back to back in the corner list.
    int i = 0;
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int k = 0; k < mPolygons[p].mSize; ++k, ++i)
        {
            DezVector4 normal;
            if (i >= info.GetCount() || !CornerNormal(*this, p, k, clockwise, normal))
            {
                info.Clear();
                return false;
            }
            info[i] = VertexNormalInfo{Normalized(normal), 1};
        }
    return true;
}

// Sums the face normals of the corners that meet at each control point. The result is not yet a
// mean: MeanNormal divides and normalises it later. With no return value, failure shows only as an
// empty table.
void DezMesh::ComputeNormalsPerCtrlPoint(DezArray<VertexNormalInfo>& info, bool clockwise)
{
    info.Clear();
    info.Resize(GetControlPointsCount());
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int k = 0; k < mPolygons[p].mSize; ++k)
        {
            DezVector4 normal;
            if (!CornerNormal(*this, p, k, clockwise, normal))
            {
                info.Clear();
                return;
            }
            // CornerNormal has just rejected corners outside the control points, so this index
            // stays inside the table.
            VertexNormalInfo& entry = info[mPolygonVertices[mPolygons[p].mIndex + k]];
            // The normal is added at its full length, so a corner spanning a larger triangle pulls
            // the mean further towards its face.
            entry.mNormal += normal;
            ++entry.mCount;
        }
}

void DezMesh::GenerateNormalsByCtrlPoint(bool clockwise)
{
    // A corner outside the control points would leave the table empty.
    if (!CornersAreControlPoints())
        return;
    DezArray<VertexNormalInfo> info;
    ComputeNormalsPerCtrlPoint(info, clockwise);
    InitNormals(0);
    DezLayerElementArrayTemplate<DezVector4>& direct = GetElementNormal()->GetDirectArray();
    const int n = std::min(info.GetCount(), direct.GetCount()); // counted before the lock
    DezVector4* normals = direct.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!normals)
        return;
    for (int i = 0; i < n; ++i)
        normals[i] = MeanNormal(info[i]);
    direct.Release(reinterpret_cast<void**>(&normals), eDezDouble4);
}

// Returns true without touching anything when normals exist and overwriting is off. Otherwise it
// writes either one averaged normal per control point or, per corner, the face normal, replaced by
// the averaged one where smoothing applies.
bool DezMesh::GenerateNormals(bool overwrite, bool byControlPoint, bool clockwise)
{
    DezLayer* layer = GetLayer(0);
    if (!layer)
        return false;
    if (layer->GetNormals() && !overwrite)
        return true;
    // Checked before anything changes: a corner outside the control points gives no normals.
    if (!CornersAreControlPoints())
        return false;
    if (layer->GetNormals())
        layer->GetNormals()->Clear();
    if (byControlPoint)
    {
        GenerateNormalsByCtrlPoint(clockwise);
        return true;
    }
    // Face normals are the starting point, so a corner that no smoothing element selects keeps its
    // hard look.
    DezArray<VertexNormalInfo> corners;
    ComputeNormalsPerPolygonVertex(corners, clockwise);

    const int smoothingCount = GetElementSmoothingCount();
    if (smoothingCount > 0)
    {
        const int points = GetControlPointsCount();
        DezArray<VertexNormalInfo> byPoint;
        ComputeNormalsPerCtrlPoint(byPoint, clockwise);
        // Each sum is turned into a finished unit normal with a count of 1, so that it can be
        // copied straight into a corner entry and pass through MeanNormal again without being
        // divided a second time.
        for (int i = 0; i < byPoint.GetCount(); ++i)
            if (byPoint[i].mCount > 0)
                byPoint[i] = VertexNormalInfo{MeanNormal(byPoint[i]), 1};
        // These two calls bracket the edge look-ups inside the loop; keep them paired with the End
        // calls after it.
        BeginGetMeshEdgeIndexForPolygon();
        BeginGetMeshEdgeVertices();
        DezArray<int> smooth;
        for (int s = 0; s < smoothingCount; ++s)
        {
            const DezLayerElementSmoothing* smoothing = GetElementSmoothing(s);
            DezLayerElementArrayTemplate<int>& values = smoothing->GetDirectArray();
            const int valueCount = values.GetCount();
            const int* value = values.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadLock);
            // A failed lock, a negative index or an index past the end all count as not smooth, so
            // the loops below need no checks of their own.
            auto smoothAt = [value, valueCount](int i) { return value && i >= 0 && i < valueCount && value[i] > 0; };
            // The list is emptied for each element but the corner table is not, so the elements
            // add up: a corner that one element has smoothed is not made hard again by a later
            // one.
            smooth.Resize(0);
            if (smoothing->GetMappingMode() == E::eByPolygon)
            {
                const bool indexed = smoothing->GetReferenceMode() != E::eDirect;
                DezLayerElementArrayTemplate<int>& indices = smoothing->GetIndexArray();
                const int indexCount = indexed ? indices.GetCount() : 0;
                for (int n = 0; n < mPolygons.GetCount(); ++n)
                {
                    // A polygon beyond the end of the index array gets -1, which smoothAt treats
                    // as not smooth.
                    const int at = indexed ? (n < indexCount ? indices.GetAt(n) : -1) : n;
                    if (!smoothAt(at))
                        continue;
                    for (int k = 0; k < mPolygons[n].mSize; ++k)
                        smooth.Add(mPolygons[n].mIndex + k);
                }
            }
            else if (smoothing->GetMappingMode() == E::eByEdge)
            {
                // A smooth edge selects the corners of this polygon that lie on its two end
                // points. In a quad over points 4, 5, 6, 7 with only edge 5-6 smooth, corners 1
                // and 2 are selected and 0 and 3 stay hard. The neighbour across the edge is
                // handled on its own turn.
                for (int j = 0; j < mPolygons.GetCount(); ++j)
                    for (int k = 0; k < mPolygons[j].mSize; ++k)
                    {
                        const int edge = GetMeshEdgeIndexForPolygon(j, k);
                        if (edge == -1 || !smoothAt(edge))
                            continue;
                        int a = -1;
                        int b = -1;
                        GetMeshEdgeVertices(edge, a, b);
                        for (int m = 0; m < mPolygons[j].mSize; ++m)
                        {
                            const int c = CornerPoint(mPolygons[j].mIndex + m);
                            if (c == a || c == b)
                                smooth.Add(mPolygons[j].mIndex + m);
                        }
                    }
            }
            // The lock is released only if it yielded a pointer; smoothAt reads through that
            // pointer, so this has to come after the last use of it.
            if (value)
                values.Release(reinterpret_cast<void**>(const_cast<int**>(&value)), eDezInt);
            // A corner between two smooth edges is listed twice, which is harmless because the
            // entry is replaced, not added to. The normal copied in averages all faces at the
            // point, including those across a hard edge.
            for (int i = 0; i < smooth.GetCount(); ++i)
            {
                const int v = smooth[i];
                if (v >= 0 && v < corners.GetCount() && v < mPolygonVertices.GetCount())
                    corners[v] = VertexNormalInfo{byPoint[GetIndex(v, points)].mNormal, 1};
            }
        }
        EndGetMeshEdgeVertices();
        EndGetMeshEdgeIndexForPolygon();
    }

    const int count = mPolygonVertices.GetCount();
    InitNormals(count);
    DezLayerElementNormal* element = GetElementNormal();
    // Stored by control point only when corner i really is control point i.
    if (count > 0 && element->GetMappingMode() == E::eByControlPoint && !CornersAreIdentity())
        element->SetMappingMode(E::eByPolygonVertex);
    DezLayerElementArrayTemplate<DezVector4>& direct = element->GetDirectArray();
    const int n = std::min(count, direct.GetCount()); // counted before the lock
    DezVector4* normals = direct.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (normals)
    {
        // Corners without a computed entry receive (0, 0, 0, 1), the same value MeanNormal gives
        // to an entry with no contribution.
        for (int v = 0; v < n; ++v)
            normals[v] = v < corners.GetCount() ? MeanNormal(corners[v]) : DezVector4(0, 0, 0, 1);
        direct.Release(reinterpret_cast<void**>(&normals), eDezDouble4);
    }
    return true;
}

// Reads from normal element 0 only. On failure the output argument keeps its previous value, which
// GenerateTangentsData relies on by presetting it.
bool DezMesh::GetPolygonVertexNormal(int polygon, int position, DezVector4& normal) const
{
    const DezLayerElementNormal* element = GetElementNormal(0);
    int index = -1;
    if (!element || !GetPolygonVertexLayerElementIndex<DezVector4>(element, polygon, position, index))
        return false;
    DezLayerElementArrayTemplate<DezVector4>& direct = element->GetDirectArray();
    if (index < 0 || index >= direct.GetCount())
        return false;
    normal = direct.GetAt(index);
    return true;
}

// All or nothing: one corner without a normal empties the list and returns false, so a non-empty
// result holds a normal for each corner visited.
bool DezMesh::GetPolygonVertexNormals(DezArray<DezVector4>& normals) const
{
    normals.Clear();
    normals.Resize(mPolygonVertices.GetCount());
    int k = 0;
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int j = 0; j < mPolygons[p].mSize; ++j, ++k)
        {
            DezVector4 normal;
            if (!GetPolygonVertexNormal(p, j, normal))
            {
                normals.Clear();
                return false;
            }
            if (k < normals.GetCount())
                normals[k] = normal;
        }
    return true;
}

// Rebuilds the counter-clockwise mean normal of each control point and compares it with the stored
// one. A single point that agrees is enough for true; the rest are not examined.
bool DezMesh::CheckIfVertexNormalsCCW()
{
    DezLayer* layer = GetLayer(0);
    DezLayerElementNormal* element = layer ? layer->GetNormals() : nullptr;
    if (!element || element->GetDirectArray().GetCount() == 0)
        return false;
    const int points = GetControlPointsCount();
    const bool indexed = element->GetReferenceMode() != E::eDirect;
    // The stored normals are looked up by control point number below, so an index array must have
    // exactly one entry per point.
    if (indexed && element->GetIndexArray().GetCount() != points)
        return false;
    DezArray<VertexNormalInfo> info;
    info.Resize(points);
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int k = 0; k < mPolygons[p].mSize; ++k)
        {
            DezVector4 normal;
            if (!CornerNormal(*this, p, k, false, normal))
                return false;
            VertexNormalInfo& entry = info[mPolygonVertices[mPolygons[p].mIndex + k]];
            entry.mNormal += normal;
            ++entry.mCount;
        }
    DezLayerElementArrayTemplate<DezVector4>& direct = element->GetDirectArray();
    for (int i = 0; i < points; ++i)
    {
        const int at = indexed ? element->GetIndexArray().GetAt(i) : i;
        // An index outside the direct array skips that point instead of failing the whole check.
        if (at < 0 || at >= direct.GetCount())
            continue;
        if ((direct.GetAt(at) - MeanNormal(info[i])).Length() < 0.01)
            return true;
    }
    return false;
}

// Averages normals of this mesh at corners whose normals coincide in the other mesh. The other
// mesh decides which corners belong together; the values averaged are this mesh's own. Both must
// have the same polygons, corner lists and normal element layout.
bool DezMesh::ConformNormalsTo(const DezMesh* other)
{
    if (!other || other->GetControlPointsCount() != GetControlPointsCount() ||
        other->GetPolygonCount() != GetPolygonCount() || other->mPolygonVertices.GetCount() != mPolygonVertices.GetCount())
        return false;
    for (int p = 0; p < GetPolygonCount(); ++p)
        if (mPolygons[p].mSize < 0 || mPolygons[p].mSize != other->mPolygons[p].mSize)
            return false;
    for (int v = 0; v < mPolygonVertices.GetCount(); ++v)
        if (mPolygonVertices[v] != other->mPolygonVertices[v])
            return false;
    const int elements = GetElementNormalCount();
    if (elements != other->GetElementNormalCount())
        return false;
    // All elements are compared before the first one is changed, so a mismatch returns false with
    // the mesh untouched.
    for (int i = 0; i < elements; ++i)
    {
        const DezLayerElementNormal* mine = GetElementNormal(i);
        const DezLayerElementNormal* theirs = other->GetElementNormal(i);
        const bool indexed = mine->GetReferenceMode() != E::eDirect;
        if (mine->GetMappingMode() != theirs->GetMappingMode() ||
            mine->GetReferenceMode() != theirs->GetReferenceMode() ||
            mine->GetDirectArray().GetCount() != theirs->GetDirectArray().GetCount() ||
            (indexed && mine->GetIndexArray().GetCount() != theirs->GetIndexArray().GetCount()))
            return false;
    }
    ControlPointToVerticesMap map;
    ComputeControlPointToVerticesMap(map);
    if (!map.Valid())
        return false;
    DezArray<int> group;
    for (int i = 0; i < elements; ++i)
    {
        DezLayerElementNormal* mine = GetElementNormal(i);
        const DezLayerElementNormal* theirs = other->GetElementNormal(i);
        const bool indexed = mine->GetReferenceMode() != E::eDirect;
        DezLayerElementArrayTemplate<DezVector4>& target = mine->GetDirectArray();
        DezLayerElementArrayTemplate<DezVector4>& reference = theirs->GetDirectArray();
        const int count = target.GetCount();
        // Maps a corner to its position in the direct array. The same position is used for both
        // meshes, which works because their direct counts were found equal above.
        auto elementIndex = [&](int corner) { return indexed ? mine->GetIndexArray().GetAt(corner) : corner; };
        for (int c = 0; c < map.GetCount(); ++c)
        {
            const DezArray<int>& list = *map[c];
            // Control points with fewer than three corners are left as they are.
            if (list.GetCount() < 3)
                continue;
            group.Resize(0);
            for (int a = 0; a < list.GetCount(); ++a)
                for (int b = a + 1; b < list.GetCount(); ++b)
                {
                    const int ia = elementIndex(list[a]);
                    const int ib = elementIndex(list[b]);
                    if (ia < 0 || ia >= count || ib < 0 || ib >= count)
                        continue;
                    const DezVector4 na = reference.GetAt(ia);
                    const DezVector4 nb = reference.GetAt(ib);
                    bool equal = true;
                    for (int k = 0; k < 4; ++k)
                        equal = equal && std::fabs(na[k] - nb[k]) <= 1e-6;
                    if (!equal)
                        continue;
                    // Corners that share one direct entry give the same index, and adding it once
                    // keeps that entry from weighing double in the average.
                    group.AddUnique(ia);
                    group.AddUnique(ib);
                }
            if (group.GetCount() == 0)
                continue;
            DezVector4 sum;
            for (int g = 0; g < group.GetCount(); ++g)
                sum += target.GetAt(group[g]);
            const DezVector4 average = Normalized(sum / double(group.GetCount()));
            for (int g = 0; g < group.GetCount(); ++g)
                target.SetAt(group[g], average);
        }
    }
    return true;
}

// ---- Tangent frames

void ComputeTangentsForTriangle(DezVector4* tangents, DezVector4* binormals, const DezVector4* positions,
                                const DezVector4* normals, const DezVector2* uvs)
{
    // For each axis, the three corners span a plane in (position, u, v) space. Its normal c gives
    // the slopes: position changes by -c[1]/c[0] per u and by -c[2]/c[0] per v. For x positions 0,
    // 1, 0 and uvs (0,0), (1,0), (0,1), the cross product is (1, -1, 0), so tangent x is 1 and
    // binormal x is 0.
    DezVector4 tangent;
    DezVector4 binormal;
    for (int a = 0; a < 3; ++a)
    {
        const DezVector4 e1(positions[1][a] - positions[0][a], uvs[1][0] - uvs[0][0], uvs[1][1] - uvs[0][1]);
        const DezVector4 e2(positions[2][a] - positions[0][a], uvs[2][0] - uvs[0][0], uvs[2][1] - uvs[0][1]);
        DezVector4 c = e1.CrossProduct(e2);
        c.Normalize();
        // c[0] comes from the area of the triangle in UV space. When that is nearly zero, 1.0
        // stands in as the divisor so that the slopes stay finite.
        if (std::fabs(c[0]) <= 1e-6)
            c[0] = 1.0;
        tangent[a] = -c[1] / c[0];
        binormal[a] = -c[2] / c[0];
    }
    double handedness = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        DezVector4 t(tangent[0], tangent[1], tangent[2]);
        // Removes the part of the tangent along this corner's normal, so that after normalising it
        // is perpendicular to it; the three corners may therefore get different tangents from one
        // triangle.
        t = t - normals[i] * t.DotProduct(normals[i]);
        t.Normalize();
        tangents[i] = t;
        handedness += t.CrossProduct(binormal).DotProduct(normals[i]);
    }
    // One sign is chosen for the whole triangle from the sum over its corners, so its corners
    // cannot disagree; a sum of exactly zero counts as positive.
    const bool positive = handedness >= 0.0;
    for (int i = 0; i < 3; ++i)
    {
        // The binormal is rebuilt from normal and tangent, not taken from the slopes, and is
        // negated for mirrored UVs. With normal +z, tangent -x and slope binormal +y, the
        // handedness is negative; the cross product gives -y, and the negation restores +y.
        DezVector4 b = normals[i].CrossProduct(tangents[i]);
        b.Normalize();
        tangents[i][3] = positive ? 1.0 : -1.0;
        if (!positive)
        {
            b[0] = -b[0];
            b[1] = -b[1];
            b[2] = -b[2];
        }
        binormals[i] = b;
    }
}

namespace
{

// One record per polygon corner. mPolygonVertex says where the finished frame is written, mUVIndex
// is the corner's resolved UV index, and the control point, UV index and tangent sign (the fourth
// component) decide which records may be merged.
struct CornerFrame
{
    int mPolygonVertex;
    int mUVIndex;
    int mControlPoint;
    DezVector4 mNormal;
    DezVector4 mTangent;
    DezVector4 mBinormal;
};

// Compares all four components within 1e-6. Such a tolerance is not transitive: a may match b and
// b match c while a and c differ, so the order of comparison affects the grouping.
bool SameNormal(const DezVector4& a, const DezVector4& b)
{
    for (int k = 0; k < 4; ++k)
        if (std::fabs(a[k] - b[k]) > 1e-6)
            return false;
    return true;
}

// The order of the frame records that puts those which may share a frame side by side:
// grouped by control point in one counting pass (records keep their order), then each
// point's few records ordered by UV index and handedness (0 for all when ignored).
DezArray<int> FrameOrder(const DezArray<CornerFrame>& frames, int points, bool ignoreTangentFlip)
{
    const int n = frames.GetCount();
    auto hand = [&](int i) { return ignoreTangentFlip ? 0 : (frames[i].mTangent[3] < 0 ? 1 : 0); };
    DezArray<int> order;
    // Holds at least one element even without records, so callers must take the number of records
    // from frames, not from this array.
    order.Resize(std::max(n, 1));
    DezArray<int> starts;
    starts.Resize(points + 1);
    // Counts go one slot to the right so that the running sum turns them into start positions.
    // Control points 2, 0, 2 with three points give 0, 1, 0, 2 and then 0, 1, 1, 3. Each record's
    // point must lie in [0, points).
    for (int i = 0; i < n; ++i)
        ++starts[frames[i].mControlPoint + 1];
    for (int c = 0; c < points; ++c)
        starts[c + 1] += starts[c];
    for (int i = 0; i < n; ++i)
        order[starts[frames[i].mControlPoint]++] = i;
    // Placing the records moved each start up to the start of the next point. Shifting the array
    // by one restores it: in the example 1, 1, 3, 3 becomes 0, 1, 1, 3.
    for (int c = points; c > 0; --c)
        starts[c] = starts[c - 1];
    starts[0] = 0;
    for (int c = 0; c < points; ++c)
        if (starts[c + 1] - starts[c] > 1)
            std::stable_sort(order.GetArray() + starts[c], order.GetArray() + starts[c + 1],
                             [&](int a, int b)
                             {
                                 if (frames[a].mUVIndex != frames[b].mUVIndex)
                                     return frames[a].mUVIndex < frames[b].mUVIndex;
                                 return hand(a) < hand(b);
                             });
    return order;
}

} // namespace

// Builds tangents and binormals for one UV set. It needs normals on layer 0 and no negative corner
// entries; otherwise it returns false before changing the mesh. Existing tangents with overwriting
// off count as success.
bool DezMesh::GenerateTangentsData(DezLayerElementUV* uvSet, int layer, bool overwrite, bool ignoreTangentFlip)
{
    DezLayer* first = GetLayer(0);
    if (!uvSet || !first || !first->GetNormals())
        return false;
    // The layer that would receive the frames decides whether there is one already.
    if (!overwrite && GetLayer(layer) && GetLayer(layer)->GetTangents())
        return true;
    for (int v = 0; v < mPolygonVertices.GetCount(); ++v)
        if (mPolygonVertices[v] < 0)
            return false;

    const int points = GetControlPointsCount();
    DezArray<CornerFrame> frames;
    frames.Reserve(std::max(mPolygonVertices.GetCount(), 1));
    DezLayerElementArrayTemplate<DezVector2>& uvValues = uvSet->GetDirectArray();
    for (int p = 0; p < mPolygons.GetCount(); ++p)
    {
        const int size = mPolygons[p].mSize;
        // Polygons are split into a fan around corner 0: a quad gives {0, 1, 2} and {0, 2, 3}.
        // Polygons with fewer than three corners add no records.
        for (int k = 0; k + 2 < size; ++k)
        {
            const int fan[3] = {0, k + 1, k + 2};
            CornerFrame corner[3];
            DezVector4 positions[3];
            DezVector4 normals[3];
            DezVector2 uvs[3];
            for (int i = 0; i < 3; ++i)
            {
                CornerFrame& f = corner[i];
                f.mPolygonVertex = mPolygons[p].mIndex + fan[i];
                f.mControlPoint = GetPolygonVertex(p, fan[i]);
                positions[i] = GetControlPointAt(f.mControlPoint);
                // Preset because the look-up on the next line leaves its output alone when it
                // fails.
                f.mNormal = DezVector4();
                GetPolygonVertexNormal(p, fan[i], f.mNormal);
                normals[i] = f.mNormal;
                int uvIndex = -1;
                GetPolygonVertexLayerElementIndex<DezVector2>(uvSet, p, fan[i], uvIndex);
                f.mUVIndex = uvIndex;
                uvs[i] = uvIndex >= 0 && uvIndex < uvValues.GetCount() ? uvValues.GetAt(uvIndex) : DezVector2();
            }
            DezVector4 tangents[3];
            DezVector4 binormals[3];
            ComputeTangentsForTriangle(tangents, binormals, positions, normals, uvs);
            // The first triangle adds all three corners and each later one only its new last
            // corner, so a pentagon gives 3 + 1 + 1 = 5 records. A corner shared by several fan
            // triangles keeps the frame of the first.
            for (int i = k == 0 ? 0 : 2; i < 3; ++i)
            {
                corner[i].mTangent = tangents[i];
                corner[i].mBinormal = binormals[i];
                // FrameOrder indexes its counters by control point, so records outside the range
                // must not get in.
                if (corner[i].mControlPoint >= 0 && corner[i].mControlPoint < points)
                    frames.Add(corner[i]);
            }
        }
    }

    const int count = mPolygonVertices.GetCount();
    // Worked out before InitTangents runs, since that may append a layer and change the count. The
    // binormals then go to that same layer and not to yet another new one.
    const int target = GetLayer(layer) ? layer : GetLayerCount();
    // Both elements go to the same layer, a new one when the asked layer is missing.
    InitTangents(count, layer, uvSet->GetName());
    InitBinormals(count, target, uvSet->GetName());
    DezLayerElementTangent* tangentElement = GetLayer(target)->GetTangents();
    DezLayerElementBinormal* binormalElement = GetLayer(target)->GetBinormals();
    // Stored by control point only when corner i really is control point i.
    if (count > 0 && !CornersAreIdentity())
    {
        tangentElement->SetMappingMode(E::eByPolygonVertex);
        binormalElement->SetMappingMode(E::eByPolygonVertex);
    }
    DezLayerElementArrayTemplate<DezVector4>& tangentArray = tangentElement->GetDirectArray();
    DezLayerElementArrayTemplate<DezVector4>& binormalArray = binormalElement->GetDirectArray();
    const int stored = std::min(tangentArray.GetCount(), binormalArray.GetCount());
    DezVector4* tangentOut =
        tangentArray.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadWriteLock);
    DezVector4* binormalOut =
        binormalArray.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadWriteLock);

    // Corners of one control point share a frame when their normals, UV indices and
    // (unless ignored) handedness agree. Only records with equal point, UV index and
    // handedness can agree, so the records are ordered by those first and compared
    // within their run only; within a run a record joins the group of the last
    // earlier record it matches.
    const int n = frames.GetCount();
    // This must give the same answer as the one in FrameOrder; otherwise records of one run would
    // not be adjacent.
    auto hand = [&](int i) { return ignoreTangentFlip ? 0 : (frames[i].mTangent[3] < 0 ? 1 : 0); };
    const DezArray<int> order = FrameOrder(frames, points, ignoreTangentFlip);
    // Scratch for one run, sized once: a run has at most n records and groups.
    DezArray<int> label;
    DezArray<DezVector4> tangentSum;
    DezArray<DezVector4> binormalSum;
    label.Resize(std::max(n, 1));
    tangentSum.Resize(std::max(n, 1));
    binormalSum.Resize(std::max(n, 1));
    for (int begin = 0; begin < n;)
    {
        const CornerFrame& head = frames[order[begin]];
        int end = begin + 1;
        // Extends the run while point, UV index and handedness equal those of its first record.
        while (end < n && frames[order[end]].mControlPoint == head.mControlPoint &&
               frames[order[end]].mUVIndex == head.mUVIndex && hand(order[end]) == hand(order[begin]))
            ++end;
        const int run = end - begin;
        int groups = 0;
        for (int j = 0; j < run; ++j)
        {
            const CornerFrame& fj = frames[order[begin + j]];
            label[j] = -1;
            // Searches backwards and takes the label of the nearest earlier match. Normals A, B, A
            // get labels 0, 1, 0 and leave two groups.
            for (int i = j - 1; i >= 0 && label[j] < 0; --i)
                if (SameNormal(frames[order[begin + i]].mNormal, fj.mNormal))
                    label[j] = label[i];
            if (label[j] < 0)
            {
                label[j] = groups++;
                // The sums are shared by all runs, so a new group has to clear what an earlier run
                // left in its slot.
                tangentSum[label[j]] = DezVector4();
                binormalSum[label[j]] = DezVector4();
            }
            tangentSum[label[j]] += fj.mTangent;
            binormalSum[label[j]] += fj.mBinormal;
        }
        for (int g = 0; g < groups; ++g)
        {
            // The sign is read from the sum before Normalize and written back after it, so the
            // fourth component ends up as exactly 1 or -1.
            const double tangentW = tangentSum[g][3] >= 0.0 ? 1.0 : -1.0;
            const double binormalW = binormalSum[g][3] >= 0.0 ? 1.0 : -1.0;
            tangentSum[g].Normalize();
            binormalSum[g].Normalize();
            tangentSum[g][3] = tangentW;
            binormalSum[g][3] = binormalW;
        }
        for (int j = 0; j < run; ++j)
        {
            const int v = frames[order[begin + j]].mPolygonVertex;
            // Records beyond the shorter of the two output arrays are skipped, and without both
            // locks nothing is written.
            if (v < 0 || v >= stored || !tangentOut || !binormalOut)
                continue;
            tangentOut[v] = tangentSum[label[j]];
            binormalOut[v] = binormalSum[label[j]];
        }
        begin = end;
    }
    if (tangentOut)
        tangentArray.Release(reinterpret_cast<void**>(&tangentOut), eDezDouble4);
    if (binormalOut)
        binormalArray.Release(reinterpret_cast<void**>(&binormalOut), eDezDouble4);
    return true;
}

// Searches the layers in order, and the texture channels within each, and uses the first UV set
// with this name; the frames go to the layer where it was found. A null or unknown name returns
// false.
bool DezMesh::GenerateTangentsData(const char* uvSetName, bool overwrite, bool ignoreTangentFlip)
{
    if (!uvSetName)
        return false;
    for (int i = 0; i < GetLayerCount(); ++i)
        for (int c = E::sTypeTextureStartIndex; c <= E::sTypeTextureEndIndex; ++c)
        {
            DezLayerElementUV* uvs = GetLayer(i)->GetUVs(static_cast<E::EType>(c));
            if (uvs && std::strcmp(uvs->GetName(), uvSetName) == 0)
                return GenerateTangentsData(uvs, i, overwrite, ignoreTangentFlip);
        }
    return false;
}

// Considers only the diffuse channel of the given layer; a missing layer or UV set returns false.
bool DezMesh::GenerateTangentsData(int uvSetLayerIndex, bool overwrite, bool ignoreTangentFlip)
{
    DezLayer* layer = GetLayer(uvSetLayerIndex);
    DezLayerElementUV* uvs = layer ? layer->GetUVs(E::eTextureDiffuse) : nullptr;
    return uvs && GenerateTangentsData(uvs, uvSetLayerIndex, overwrite, ignoreTangentFlip);
}

// Each UV set writes to its own layer. With overwriting off, a second channel on the same layer
// finds the tangents of the first and leaves them in place. A mesh without layers returns false.
bool DezMesh::GenerateTangentsDataForAllUVSets(bool overwrite, bool ignoreTangentFlip)
{
    if (GetLayerCount() == 0)
        return false;
    bool result = true;
    for (int i = 0; i < GetLayerCount(); ++i)
        for (int c = E::sTypeTextureStartIndex; c <= E::sTypeTextureEndIndex; ++c)
        {
            DezLayerElementUV* uvs = GetLayer(i)->GetUVs(static_cast<E::EType>(c));
            if (!uvs)
                continue;
            result = GenerateTangentsData(uvs, i, overwrite, ignoreTangentFlip);
            if (!result)
                break;
        }
    return result;
}

} // namespace diviva
