// Mesh edges: the edge array, its enumeration order and the two look-ups.
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezmeshimpl.h"

#include <algorithm>

namespace diviva
{

using E = DezLayerElement;

// The corner at which each undirected control-point pair is first met, in polygon
// and corner order. The pairs are kept per control point in flat ranges sized by a
// counting pass over the sides.
template <class Visit> void DezMesh::EnumerateEdges(Visit visit) const
{
    // The sides are walked twice through the same lambda: the first pass counts the pairs, Prepare
    // lays out the ranges, and the second inserts. Both passes must see identical sides, so the
    // visitor must not change the polygons or corners. For triangles 0,1,2 and 2,1,3 the visited
    // corners are 0, 1, 2, 4 and 5; corner 3 (2 to 1) repeats the pair of corner 1.
    DezPointPairTable known(GetControlPointsCount());
    auto eachSide = [this](auto onSide)
    {
        for (int p = 0; p < mPolygons.GetCount(); ++p)
        {
            const PolygonDef& polygon = mPolygons[p];
            // Counting j from 1 lets the modulo close the polygon: with mIndex 6 and mSize 3 the
            // sides are 6-7, 7-8 and 8-6. An empty polygon skips the loop, so there is no modulo
            // by 0.
            for (int j = 1; j <= polygon.mSize; ++j)
            {
                const int current = polygon.mIndex + j - 1;
                onSide(current, CornerPoint(current), CornerPoint(polygon.mIndex + j % polygon.mSize));
            }
        }
    };
    eachSide([&known](int, int a, int b) { known.Count(a, b); });
    known.Prepare(false);
    eachSide(
        [&known, &visit](int corner, int a, int b)
        {
            if (known.Insert(a, b))
                visit(corner);
        });
}

// The enumeration reads polygons and corners but not mEdgeArray, which is why mEdgeArray itself
// can be the table being filled. A null callback leaves both table and counter as they were.
void DezMesh::FillMeshEdgeTable(DezArray<int>& table, int* counter, FillEdgeCallback callback) const
{
    if (callback)
        EnumerateEdges([&table, counter, callback](int corner) { callback(table, corner, counter); });
}

void DezMesh::FillEdgeArray(DezArray<int>& table, int polygonVertex, int* counter)
{
    table.Add(polygonVertex);
    if (counter)
        *counter = table.GetCount();
}

void DezMesh::FillV2Edge(DezArray<int>& table, int polygonVertex, int* counter)
{
    if (!counter)
        return;
    if (polygonVertex >= 0 && polygonVertex < table.GetCapacity())
        table.SetAt(polygonVertex, *counter);
    // The counter advances even when the store was skipped, so the numbers stay in step with the
    // enumeration. For triangles 0,1,2 and 2,1,3, corners 0, 1, 2, 4 and 5 get 0 to 4 and corner 3
    // is not written.
    ++*counter;
}

void DezMesh::BuildMeshEdgeArray()
{
    // FillEdgeArray appends, so old edges have to go first. Any edge index held from before,
    // by-edge layer data included, refers to the previous order.
    mEdgeArray.Clear();
    int counter = 0;
    FillMeshEdgeTable(mEdgeArray, &counter, &FillEdgeArray);
}

void DezMesh::SetMeshEdgeCount(int count)
{
    if (count < 0)
        return;
    const int old = mEdgeArray.GetCount();
    mEdgeArray.Resize(count);
    // A new entry of 0 is not an empty mark: it reads as the edge starting at corner 0, and
    // searches will match it. A caller setting the entries one by one can pass the number already
    // set as existingEdgeCount to keep the rest out of the duplicate check.
    for (int i = old; i < count; ++i)
        mEdgeArray[i] = 0;
}

// ---- End points

void DezMesh::BeginGetMeshEdgeVertices()
{
    // Calls do not nest: a second Begin does nothing, and a single End closes the table. The table
    // is a snapshot, so polygons and corners must stay unchanged while it is open.
    if (mEdgeVerticesActive)
        return;
    const int corners = mPolygonVertices.GetCount();
    mWrapEndControlPoints.Resize(corners);
    std::fill(mWrapEndControlPoints.GetArray(), mWrapEndControlPoints.GetArray() + corners, -1);
    for (int p = 0; p < mPolygons.GetCount(); ++p)
    {
        const PolygonDef& polygon = mPolygons[p];
        const int last = polygon.mIndex + polygon.mSize - 1;
        // A polygon at corner 3 with 4 corners puts corner 3's point at entry 6. The size test
        // matters because an empty polygon's `last` is the corner before its start, which would
        // overwrite the closing entry of the polygon before it.
        if (polygon.mSize > 0 && last >= 0 && last < corners)
            mWrapEndControlPoints[last] = CornerPoint(polygon.mIndex);
    }
    mEdgeVerticesActive = true;
}

void DezMesh::EndGetMeshEdgeVertices()
{
    mWrapEndControlPoints.Clear();
    mEdgeVerticesActive = false;
}

void DezMesh::GetMeshEdgeVertices(int edge, int& start, int& end) const
{
    start = end = -1;
    if (edge < 0 || edge >= mEdgeArray.GetCount())
        return;
    const int v = mEdgeArray[edge];
    if (v < 0 || v >= mPolygonVertices.GetCount())
        return;
    start = mPolygonVertices[v];
    if (mEdgeVerticesActive && v < mWrapEndControlPoints.GetCount())
    {
        const int wrap = mWrapEndControlPoints[v];
        // An entry of -1 marks a corner that does not close its polygon, so the edge simply runs
        // on to the next corner in the array.
        end = wrap != -1 ? wrap : CornerPoint(v + 1);
        return;
    }
    const int p = PolygonOfCorner(v);
    // The corner closes its polygon when the polygon ends right after it: with mIndex 3 and mSize
    // 4, corner 6 gives 7 == 7 and the end is corner 3's point. The sum is made in 64 bits so that
    // it cannot overflow.
    if (p >= 0 && int64_t(mPolygons[p].mIndex) + mPolygons[p].mSize == int64_t(v) + 1)
        end = CornerPoint(mPolygons[p].mIndex);
    else
        end = CornerPoint(v + 1);
}

// A linear search over the edges, in either direction. `reversed` is written only on a match, so
// callers must not read it after -1. An existingEdgeCount above the number of edges also gives -1.
int DezMesh::GetMeshEdgeIndex(int start, int end, bool& reversed, int existingEdgeCount) const
{
    const int points = GetControlPointsCount();
    if (start < 0 || start >= points || end < 0 || end >= points)
        return -1;
    int count = existingEdgeCount;
    if (count == -1)
    {
        if (!mEdgeArray.GetArray())
            return -1;
        count = mEdgeArray.GetCount();
    }
    else if (count > mEdgeArray.GetCount())
        return -1;
    for (int i = 0; i < count; ++i)
    {
        const int v = mEdgeArray[i];
        const int e = CornerPoint(v);
        // Most edges can be dropped on their start point alone, before paying for the bisection
        // that finds the owning polygon.
        if (e != start && e != end)
            continue;
        const int p = PolygonOfCorner(v);
        if (p < 0)
            continue;
        const int h = CornerPoint(NextCorner(p, v - mPolygons[p].mIndex));
        // For an edge stored as 1 to 2, asking for (1, 2) matches here, while asking for (2, 1)
        // matches the next test and reports it reversed.
        if (e == start && h == end)
        {
            reversed = false;
            return i;
        }
        if (e == end && h == start)
        {
            reversed = true;
            return i;
        }
    }
    return -1;
}

// ---- Add-edge look-up

void DezMesh::BuildControlPointCorners()
{
    // A counting sort: count the corners per point, turn the counts into offsets, then drop each
    // corner into its range. Triangles 0,1,2 and 2,1,3 give counts 1, 2, 2, 1 and offsets 0, 1, 3,
    // 5, 6. The counts come from the corner array but the fill goes through the polygons, so the
    // ranges fit only while no corner belongs to two polygons.
    const int points = GetControlPointsCount();
    const int corners = mPolygonVertices.GetCount();
    mControlPointCornerCounts.Resize(points);
    for (int c = 0; c < points; ++c)
        mControlPointCornerCounts[c] = 0;
    int64_t counted = 0;
    for (int v = 0; v < corners; ++v)
    {
        const int c = mPolygonVertices[v];
        if (c >= 0 && c < points)
        {
            ++mControlPointCornerCounts[c];
            ++counted;
        }
    }
    mControlPointCornerOffsets.Resize(points + 1);
    mControlPointCornerOffsets[0] = 0;
    for (int c = 0; c < points; ++c)
        mControlPointCornerOffsets[c + 1] = mControlPointCornerOffsets[c] + mControlPointCornerCounts[c];
    // Corner pairs grouped by control point, in polygon and corner order.
    mControlPointCorners.Resize(int(2 * counted));
    // The fill advances a copy, so the offsets keep pointing at the range starts. They count
    // pairs, hence the factor 2 when indexing mControlPointCorners; mEdgeEndSets uses them
    // undoubled.
    DezArray<int> cursor(mControlPointCornerOffsets);
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int j = 0; j < mPolygons[p].mSize; ++j)
        {
            const int c = CornerPoint(mPolygons[p].mIndex + j);
            if (c < 0 || c >= points)
                continue;
            const int at = cursor[c]++;
            mControlPointCorners[2 * at] = p;
            mControlPointCorners[2 * at + 1] = j;
        }
}

void DezMesh::BeginAddMeshEdgeIndex()
{
    if (mEdgeAddActive)
        return;
    EndAddMeshEdgeIndex();
    BuildControlPointCorners();
    const int points = GetControlPointsCount();
    const int corners = mPolygonVertices.GetCount();
    const int counted = mControlPointCornerOffsets[points];
    mEdgeEndSets.Resize(counted);
    mEdgeEndCounts.Resize(points);
    for (int c = 0; c < points; ++c)
        mEdgeEndCounts[c] = 0;
    mEdgeAddActive = true; // the end sets are ready for InsertEdgeEnd
    // A caller that made the end-point table keeps it.
    const bool ownTable = !mEdgeVerticesActive;
    BeginGetMeshEdgeVertices();
    // Edges that exist already are entered too, so that later additions find them as duplicates.
    // The end-point table spares a bisection for each of them.
    for (int e = 0; e < mEdgeArray.GetCount(); ++e)
    {
        int a = -1;
        int b = -1;
        GetMeshEdgeVertices(e, a, b);
        if (a >= 0 && b >= 0 && a < points)
            InsertEdgeEnd(a, b);
    }
    if (ownTable)
        EndGetMeshEdgeVertices();
    mPolygonVertexEdges.Clear();
    // The room must be there before BeginGetMeshEdgeIndexForPolygon fills the table, because
    // FillV2Edge stores only at corners below the capacity.
    if (corners > 0)
        mPolygonVertexEdges.Reserve(corners);
}

void DezMesh::EndAddMeshEdgeIndex()
{
    mControlPointCorners.Clear();
    mControlPointCornerOffsets.Clear();
    mControlPointCornerCounts.Clear();
    mEdgeEndSets.Clear();
    mEdgeEndCounts.Clear();
    mPolygonVertexEdges.Clear();
    mEdgeAddActive = false;
}

// Ends are kept by direction: `b` goes under `a`, the point where the edge starts, and a repeated
// end is ignored. Callers must pass the pair in the direction of the stored corner, since the room
// at `a` is counted from its own corners.
void DezMesh::InsertEdgeEnd(int a, int b)
{
    if (!mEdgeAddActive || a < 0 || a >= mEdgeEndCounts.GetCount())
        return;
    int* ends = mEdgeEndSets.GetArray() + mControlPointCornerOffsets[a];
    int& count = mEdgeEndCounts[a];
    if (std::find(ends, ends + count, b) != ends + count)
        return;
    // A control point has at most one edge end per corner; the store stays in its range.
    if (count < mControlPointCornerCounts[a])
        ends[count++] = b;
}

bool DezMesh::EdgeSetsHold(int a, int b) const
{
    auto holds = [this](int from, int to)
    {
        if (from < 0 || from >= mEdgeEndCounts.GetCount())
            return false;
        const int* ends = mEdgeEndSets.GetArray() + mControlPointCornerOffsets[from];
        return std::find(ends, ends + mEdgeEndCounts[from], to) != ends + mEdgeEndCounts[from];
    };
    // An edge from 1 to 2 is listed under 1 alone, so a query for (2, 1) succeeds through the
    // second test. With the look-up closed the counts are empty and the answer is false, so
    // callers test mEdgeAddActive first.
    return holds(a, b) || holds(b, a);
}

void DezMesh::BeginGetMeshEdgeIndexForPolygon()
{
    BeginAddMeshEdgeIndex();
    if (!mEdgeAddActive)
        return;
    int counter = 0;
    // The numbers stored are positions in the enumeration, not read from mEdgeArray. They are
    // valid edge indices while mEdgeArray is in the order BuildMeshEdgeArray gives it.
    FillMeshEdgeTable(mPolygonVertexEdges, &counter, &FillV2Edge);
}

void DezMesh::EndGetMeshEdgeIndexForPolygon()
{
    mPolygonVertexEdges.Clear();
    // This closes the add-edge look-up as well, even one the caller had opened separately.
    EndAddMeshEdgeIndex();
}

int DezMesh::GetMeshEdgeIndexForPolygon(int polygon, int position)
{
    if (position < 0 || position >= GetPolygonSize(polygon))
        return -1;
    const int a = CornerPoint(mPolygons[polygon].mIndex + position);
    const int b = CornerPoint(NextCorner(polygon, position));
    // Without the table the side is searched for in mEdgeArray itself, which costs a pass over the
    // edges per call.
    if (!mEdgeAddActive || mPolygonVertexEdges.GetCount() == 0)
    {
        bool reversed = false;
        return GetMeshEdgeIndex(a, b, reversed, -1);
    }
    const int points = mControlPointCornerCounts.GetCount();
    if (a < 0 || a >= points)
        return -1;
    // Entries of corners where no edge was first met read as 0, as stored.
    auto edgeAt = [this](int corner)
    { return corner >= 0 && corner < mPolygonVertexEdges.GetCount() ? mPolygonVertexEdges[corner] : 0; };
    // The side's first corner in the first polygon (in order) holding the side is
    // found from either end; the end with fewer corners is walked (a fan's hub is not).
    const bool fromEnd = b >= 0 && b < points && b != a && mControlPointCornerCounts[b] < mControlPointCornerCounts[a];
    const int from = fromEnd ? b : a;
    const int to = fromEnd ? a : b;
    for (int k = mControlPointCornerOffsets[from], end = mControlPointCornerOffsets[from + 1]; k < end; ++k)
    {
        const int p = mControlPointCorners[2 * k];
        const int j = mControlPointCorners[2 * k + 1];
        const int previous = PrevCorner(p, j);
        int candidate = -1;
        // A side touching this corner either arrives from the previous corner or leaves from this
        // one, and its number sits at the corner where it starts. For polygon 1, position 0 of
        // triangles 0,1,2 and 2,1,3, the walk starts at point 2, meets polygon 0's corner 2 first,
        // finds point 1 before it and returns the number at corner 1, the shared edge.
        if (CornerPoint(previous) == to)
            candidate = edgeAt(previous);
        else if (CornerPoint(NextCorner(p, j)) == to)
            candidate = edgeAt(mPolygons[p].mIndex + j);
        if (candidate != -1)
            return candidate;
    }
    return -1;
}

// ---- Setting edges

bool DezMesh::SetMeshEdgeIndex(int edge, int polygon, int position)
{
    if (edge < 0 || edge >= mEdgeArray.GetCount() || position < 0 || position >= GetPolygonSize(polygon))
        return false;
    const int corner = mPolygons[polygon].mIndex + position;
    bool reversed = false;
    // The search covers the entry being set as well, so a side that this entry already holds gives
    // false too.
    if (GetMeshEdgeIndex(CornerPoint(corner), CornerPoint(NextCorner(polygon, position)), reversed, -1) != -1)
        return false;
    mEdgeArray[edge] = corner;
    return true;
}

int DezMesh::SetMeshEdgeIndex(int edge, int start, int end, bool checkForDuplicates, int existingEdgeCount)
{
    const int points = GetControlPointsCount();
    if (edge < 0 || edge >= mEdgeArray.GetCount() || start < 0 || start >= points || end < 0 || end >= points)
        return -1;
    if (checkForDuplicates)
    {
        if (mEdgeAddActive)
        {
            if (EdgeSetsHold(start, end))
                return -2;
        }
        else
        {
            bool reversed = false;
            // existingEdgeCount limits the check only on this path; with the look-up open, the end
            // sets are consulted whatever its value.
            const int count = existingEdgeCount == -1 ? mEdgeArray.GetCount() : existingEdgeCount;
            if (GetMeshEdgeIndex(start, end, reversed, count) != -1)
                return -2;
        }
    }
    if (mEdgeAddActive)
    {
        for (int k = mControlPointCornerOffsets[start], last = mControlPointCornerOffsets[start + 1]; k < last; ++k)
        {
            const int p = mControlPointCorners[2 * k];
            const int j = mControlPointCorners[2 * k + 1];
            const int previous = PrevCorner(p, j);
            if (CornerPoint(previous) == end)
            {
                mEdgeArray[edge] = previous;
                // The stored corner belongs to `end`, so the edge runs from end to start and is
                // entered under `end`. The direction follows the polygon found, not the order of
                // the arguments.
                InsertEdgeEnd(end, start);
                return edge;
            }
            if (CornerPoint(NextCorner(p, j)) == end)
            {
                mEdgeArray[edge] = mPolygons[p].mIndex + j;
                InsertEdgeEnd(start, end);
                return edge;
            }
        }
        return -1;
    }
    // Without the look-up every side is tried in polygon order and the first one joining the
    // points wins. When none does, the entry keeps its value.
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int j = 0; j < mPolygons[p].mSize; ++j)
        {
            const int c = CornerPoint(mPolygons[p].mIndex + j);
            const int d = CornerPoint(NextCorner(p, j));
            if ((c == start && d == end) || (c == end && d == start))
            {
                mEdgeArray[edge] = mPolygons[p].mIndex + j;
                return edge;
            }
        }
    return -1;
}

int DezMesh::AddMeshEdgeIndex(int start, int end, bool checkForDuplicates)
{
    if (checkForDuplicates)
    {
        // With the look-up open its end sets answer in the degree of the two points.
        bool reversed = false;
        if (mEdgeAddActive ? EdgeSetsHold(start, end) : GetMeshEdgeIndex(start, end, reversed, -1) != -1)
            return -1;
    }
    // The duplicate check has to come before this append: the provisional 0 reads as the edge at
    // corner 0 and would be taken for a duplicate of that side. Hence SetMeshEdgeIndex is then
    // called without a check, and a failure takes the entry off again.
    const int edge = mEdgeArray.Add(0);
    if (edge < 0)
        return -1;
    const int result = SetMeshEdgeIndex(edge, start, end, false);
    if (result >= 0)
        return result;
    mEdgeArray.RemoveLast();
    return -1;
}

int DezMesh::AddMeshEdgeIndexForPolygon(int polygon, int position)
{
    if (position < 0 || position >= GetPolygonSize(polygon))
        return -1;
    // Passing points rather than the corner means the edge may be stored at another polygon's
    // corner: for triangles 0,1,2 and 2,1,3 with no edges yet, polygon 1, position 0 stores corner
    // 1 of polygon 0.
    return AddMeshEdgeIndex(CornerPoint(mPolygons[polygon].mIndex + position), CornerPoint(NextCorner(polygon, position)),
                            true);
}

int DezMesh::RemoveDuplicatedEdges(DezArray<int>& edges)
{
    const int count = edges.GetCount();
    // The whole list is checked before anything changes. In an increasing list the last entry
    // bounds the others, so testing it against the edge count is enough. An empty list gives -1,
    // not 0.
    if (count == 0 || edges[count - 1] >= mEdgeArray.GetCount() || !GetLayer(0))
        return -1;
    for (int i = 0; i < count; ++i)
        if (edges[i] < 0 || (i > 0 && edges[i] <= edges[i - 1]))
            return -1; // not an increasing list of edges
    int kept = 0;
    for (int e = 0, next = 0; e < mEdgeArray.GetCount(); ++e)
    {
        if (next < count && edges[next] == e)
        {
            ++next;
            continue;
        }
        // `kept` never passes `e`, so the compaction can work in place. Removing 1 and 4 from six
        // edges moves edges 0, 2, 3 and 5 to positions 0 to 3, so indices held by the caller
        // shift.
        mEdgeArray[kept++] = mEdgeArray[e];
    }
    mEdgeArray.Resize(kept);
    DezLayer* layer = GetLayer(0);
    for (E::EType type : {E::eSmoothing, E::eUserData, E::eVisibility, E::eEdgeCrease})
    {
        DezLayerElement* element = layer->GetLayerElementOfType(type);
        // The list still holds the positions from before the compaction, which is what the by-edge
        // entries are ordered by. Elements with another mapping mode do not follow edges and are
        // left alone.
        if (element && element->GetMappingMode() == E::eByEdge)
            DezRemoveElementPositions(element, type, false, edges, false);
    }
    return count;
}

} // namespace diviva
