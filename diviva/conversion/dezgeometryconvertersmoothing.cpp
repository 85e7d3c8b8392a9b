// Conversions between per-edge smoothing, per-polygon smoothing groups and normals.
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/conversion/dezgeometryconverterimpl.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace diviva
{

using namespace geometryconversion;

namespace
{

using E = DezLayerElement;

/// The smoothing element of the index-th layer holding one, or null.
DezLayerElementSmoothing* SmoothingOfLayer(DezMesh* mesh, int index)
{
    // A null mesh gives a null element, so the callers below need no mesh test of their own.
    DezLayer* layer = mesh ? mesh->GetLayer(index, E::eSmoothing) : nullptr;
    return layer ? layer->GetSmoothing() : nullptr;
}

/// Builds the mesh edge array when missing; the edge count after.
int EnsureEdges(DezMesh* mesh)
{
    // An edge array that already exists is kept, not rebuilt. The callers treat a count still at 0
    // as failure.
    if (mesh->GetMeshEdgeCount() == 0)
        mesh->BuildMeshEdgeArray();
    return mesh->GetMeshEdgeCount();
}

/// Two polygons are joined smoothly across an edge: the edge value is non-zero.
struct SmoothingTopology
{
    // The two maps are inverses of each other and come from one ComputeComponentMaps call. The
    // edge values are filled just for the conversion to polygon groups; the opposite conversion
    // needs the maps alone.
    DezMesh::ComponentMap edgeToPolygons;
    DezMesh::ComponentMap polygonToEdges;
    std::vector<int> edgeValues;

    bool Smooth(int edge) const { return ValueAt(edgeValues, edge) != 0; }
};

/// Gives the polygon the bit unless a polygon across one of its hard edges holds it.
bool TestAndSetBit(uint32_t bit, std::vector<uint32_t>& groups, int polygon, const SmoothingTopology& topology)
{
    // Two polygons sharing a bit read as smooth across their common edge, so a bit may not stand
    // on both sides of a hard edge. On success the bit is stored in groups as a side effect; on
    // failure groups is unchanged.
    if (groups[static_cast<size_t>(polygon)] & bit)
        return true;
    const auto& p2e = topology.polygonToEdges;
    const auto& e2p = topology.edgeToPolygons;
    for (int i = 0, n = p2e.GetCount(polygon); i < n; ++i)
    {
        const int edge = p2e.GetAt(polygon, i);
        if (topology.Smooth(edge))
            continue;
        for (int j = 0, m = e2p.GetCount(edge); j < m; ++j)
        {
            const int other = e2p.GetAt(edge, j);
            if (other != polygon && (groups[static_cast<size_t>(other)] & bit))
                return false;
        }
    }
    groups[static_cast<size_t>(polygon)] |= bit;
    return true;
}

} // namespace

// An edge is smooth when the polygons on its two sides have the same normals at both its ends.
// Needs normals per control point or per polygon vertex; the other mappings, and plain index
// reference, return false before the smoothing element is made.
bool DezGeometryConverter::ComputeEdgeSmoothingFromNormals(DezMesh* mesh) const
{
    if (!mesh)
        return false;
    DezLayer* normalLayer = mesh->GetLayer(0, E::eNormal);
    const DezLayerElementNormal* normals = normalLayer ? normalLayer->GetNormals() : nullptr;
    if (!normals)
        return false;
    const E::EMappingMode mapping = normals->GetMappingMode();
    if ((mapping != E::eByControlPoint && mapping != E::eByPolygonVertex) || normals->GetReferenceMode() == E::eIndex)
        return false;
    const int edges = EnsureEdges(mesh);
    if (edges == 0 || mesh->GetPolygonCount() == 0)
        return false;

    DezLayerElementSmoothing* smoothing = DezLayerElementSmoothing::Create(mesh, "");
    smoothing->SetMappingMode(E::eByEdge);
    smoothing->SetReferenceMode(E::eDirect);
    // The new element takes the place of the first smoothing element the mesh holds. Without one
    // it goes into layer 0, which is created if the mesh has no layers.
    if (DezLayer* held = mesh->GetLayer(0, E::eSmoothing))
    {
        held->GetSmoothing()->Clear();
        held->SetSmoothing(smoothing);
    }
    else
    {
        DezLayer* layer = mesh->GetLayer(0);
        if (!layer)
            layer = mesh->GetLayer(mesh->CreateLayer());
        layer->SetSmoothing(smoothing);
    }

    // Edges start hard, and just those proved smooth below are set to 1.
    std::vector<int> values(static_cast<size_t>(edges), 0);
    if (mapping == E::eByControlPoint)
    {
        // With one normal per control point, polygons meeting at a point share its normal, so no
        // edge can be hard and no comparison is needed.
        std::fill(values.begin(), values.end(), 1);
        WriteAll(smoothing->GetDirectArray(), values);
        return true;
    }

    // Edge index by its end points as the edge array gives them; the first edge keeps a pair met twice.
    std::unordered_map<uint64_t, int> edgeOfPair;
    edgeOfPair.reserve(static_cast<size_t>(edges) * 2);
    mesh->BeginGetMeshEdgeVertices();
    for (int e = 0; e < edges; ++e)
    {
        int start = -1, end = -1;
        mesh->GetMeshEdgeVertices(e, start, end);
        edgeOfPair.emplace(PairKey(start, end), e);
    }
    mesh->EndGetMeshEdgeVertices();

    // The two sides of each edge as corner pairs in key order; a third polygon marks the edge hard.
    constexpr int kEmpty = -2, kCrowded = -1;
    // Four entries per edge: corners at the start and end point for the first polygon, then the
    // same for the second. Both markers are negative, so they cannot be mistaken for a corner and
    // one test for side[0] < 0 finds unused and crowded edges alike.
    std::vector<int> sides(static_cast<size_t>(edges) * 4, kEmpty);
    const int* vertices = mesh->GetPolygonVertices();
    for (int p = 0, polygons = mesh->GetPolygonCount(); p < polygons; ++p)
    {
        const int first = mesh->GetPolygonVertexIndex(p);
        const int size = mesh->GetPolygonSize(p);
        // A polygon whose corners do not fit in the vertex array is left out, so the reads below
        // stay in range.
        if (first < 0 || static_cast<long long>(first) + size > mesh->GetPolygonVertexCount())
            continue;
        for (int j = 0; j < size; ++j)
        {
            const int c = first + j;
            const int next = first + (j + 1 == size ? 0 : j + 1);
            // Neighbours usually walk a shared edge in opposite directions, so the reversed pair
            // is tried as well and its corners are swapped. If corners 0, 1 lie on points 10, 11
            // and corners 3, 4 on points 11, 10, edge (10, 11) stores 0, 1 and 4, 3, which lines
            // up the corners on the same point.
            auto found = edgeOfPair.find(PairKey(vertices[c], vertices[next]));
            int a = c, b = next;
            if (found == edgeOfPair.end())
            {
                found = edgeOfPair.find(PairKey(vertices[next], vertices[c]));
                if (found == edgeOfPair.end())
                    continue;
                std::swap(a, b);
            }
            int* side = &sides[static_cast<size_t>(found->second) * 4];
            if (side[0] == kCrowded)
                continue;
            if (side[0] == kEmpty)
                side[0] = a, side[1] = b;
            else if (side[2] == kEmpty)
                side[2] = a, side[3] = b;
            else
                side[0] = kCrowded;
        }
    }

    const std::vector<DezVector4> direct = ReadAll(normals->GetDirectArray());
    std::vector<int> indices;
    const bool indexed = normals->GetReferenceMode() == E::eIndexToDirect;
    if (indexed)
        indices = ReadAll(normals->GetIndexArray());
    // A corner without a normal (index or value outside its array) makes its edge hard.
    auto normalAt = [&](int corner, DezVector4& normal) {
        // Without an index array the corner number is itself the position in the direct array.
        long long at = corner;
        if (indexed)
        {
            if (corner < 0 || corner >= static_cast<int>(indices.size()))
                return false;
            at = indices[static_cast<size_t>(corner)];
        }
        if (at < 0 || at >= static_cast<long long>(direct.size()))
            return false;
        normal = direct[static_cast<size_t>(at)];
        return true;
    };
    for (int e = 0; e < edges; ++e)
    {
        const int* side = &sides[static_cast<size_t>(e) * 4];
        // Skips edges no polygon uses, crowded ones and border edges with a single side; all of
        // them stay hard.
        if (side[0] < 0 || side[2] == kEmpty)
            continue;
        DezVector4 firstStart, firstEnd, secondStart, secondEnd;
        if (normalAt(side[0], firstStart) && normalAt(side[1], firstEnd) && normalAt(side[2], secondStart) &&
            normalAt(side[3], secondEnd) && secondStart == firstStart && secondEnd == firstEnd)
            values[static_cast<size_t>(e)] = 1;
    }
    WriteAll(smoothing->GetDirectArray(), values);
    return true;
}

// Rewrites the same element from groups per polygon to values per edge. False leaves its mapping
// and values as they were.
bool DezGeometryConverter::ComputeEdgeSmoothingFromPolygonSmoothing(DezMesh* mesh, int index) const
{
    DezLayerElementSmoothing* smoothing = SmoothingOfLayer(mesh, index);
    if (!smoothing || smoothing->GetMappingMode() != E::eByPolygon || smoothing->GetReferenceMode() != E::eDirect)
        return false;
    const int edges = EnsureEdges(mesh);
    if (edges == 0)
        return false;
    SmoothingTopology topology;
    mesh->ComputeComponentMaps(topology.edgeToPolygons, topology.polygonToEdges);
    const std::vector<int> groups = ReadAll(smoothing->GetDirectArray());
    std::vector<int> values(static_cast<size_t>(edges));
    for (int e = 0; e < edges; ++e)
    {
        // Starts with all bits set, and each polygon of the edge removes those it lacks. Groups 3
        // and 6 leave 2, so the edge is smooth; groups 1 and 6 leave 0, so it is hard. A border
        // edge is smooth when its one polygon has any group.
        uint32_t common = ~0u;
        for (int i = 0, n = topology.edgeToPolygons.GetCount(e); i < n; ++i)
            common &= static_cast<uint32_t>(ValueAt(groups, topology.edgeToPolygons.GetAt(e, i)));
        values[static_cast<size_t>(e)] = common != 0 ? 1 : 0;
    }
    smoothing->SetMappingMode(E::eByEdge);
    WriteAll(smoothing->GetDirectArray(), values);
    return true;
}

// Grows regions of polygons across smooth edges and gives each region a bit that its hard
// neighbours do not hold. Where a smooth edge joins two regions, a bit common to both sides is
// added. False when 32 bits do not suffice; the element is written at the very end, so it is then
// unchanged.
bool DezGeometryConverter::ComputePolygonSmoothingFromEdgeSmoothing(DezMesh* mesh, int index) const
{
    DezLayerElementSmoothing* smoothing = SmoothingOfLayer(mesh, index);
    if (!smoothing || smoothing->GetMappingMode() != E::eByEdge || smoothing->GetReferenceMode() != E::eDirect)
        return false;
    const int edges = EnsureEdges(mesh);
    const int polygons = mesh->GetPolygonCount();
    if (edges == 0 || polygons == 0)
        return false;
    SmoothingTopology topology;
    mesh->ComputeComponentMaps(topology.edgeToPolygons, topology.polygonToEdges);
    topology.edgeValues = ReadAll(smoothing->GetDirectArray());
    const auto& e2p = topology.edgeToPolygons;
    const auto& p2e = topology.polygonToEdges;

    std::vector<uint32_t> groups(static_cast<size_t>(polygons), 0);
    // Marks polygons already pushed for the current region, so that none is pushed twice.
    std::vector<char> queued(static_cast<size_t>(polygons), 0);
    // The region a polygon belongs to; -1 outside any (a polygon taken out again is -1
    // too). A polygon is visited while it is in a region.
    std::vector<int> regionOf(static_cast<size_t>(polygons), -1);
    auto visited = [&regionOf](int polygon) { return regionOf[static_cast<size_t>(polygon)] >= 0; };
    std::vector<int> stack, members, queuedList;
    // Smooth contacts with polygons already in a region, as (earlier polygon, current polygon).
    // They are settled after the region has its bit.
    std::vector<std::pair<int, int>> pairs;
    int region = -1;
    for (int seed = 0; seed < polygons; ++seed)
    {
        if (visited(seed))
            continue;
        ++region;
        stack.assign(1, seed);
        members.clear();
        pairs.clear();
        queuedList.clear();
        // Bits held across the hard edges of this region's members, which the region therefore may
        // not take.
        uint32_t used = 0;
        bool anySmooth = false;
        while (!stack.empty())
        {
            const int c = stack.back();
            stack.pop_back();
            members.push_back(c);
            regionOf[static_cast<size_t>(c)] = region;
            uint32_t neighbours = 0;
            bool conflict = false;
            for (int i = 0, n = p2e.GetCount(c); i < n; ++i)
            {
                const int edge = p2e.GetAt(c, i);
                if (topology.Smooth(edge))
                {
                    anySmooth = true;
                    continue;
                }
                for (int j = 0, m = e2p.GetCount(edge); j < m; ++j)
                {
                    const int other = e2p.GetAt(edge, j);
                    // Polygons not yet in a region have no groups to avoid. They make this same
                    // check against their neighbours when their own turn comes.
                    if (other == c || !visited(other))
                        continue;
                    neighbours |= groups[static_cast<size_t>(other)];
                    conflict = conflict || regionOf[static_cast<size_t>(other)] == region;
                }
            }
            if (conflict)
            {
                // Hard against its own region: it seeds or joins a later region.
                members.pop_back();
                // The outer loop still reaches this polygon: those before the current seed are all
                // in regions, so its number is higher. A seed itself is never taken out, as its
                // region is empty when it is examined, and so each seed makes progress.
                regionOf[static_cast<size_t>(c)] = -1;
                continue;
            }
            used |= neighbours;
            for (int i = 0, n = p2e.GetCount(c); i < n; ++i)
            {
                const int edge = p2e.GetAt(c, i);
                if (!topology.Smooth(edge))
                    continue;
                for (int j = 0, m = e2p.GetCount(edge); j < m; ++j)
                {
                    const int other = e2p.GetAt(edge, j);
                    if (queued[static_cast<size_t>(other)])
                        continue;
                    // A polygon that already has a region is not pulled into this one, but the
                    // smooth edge to it must still end up with a shared bit.
                    if (visited(other))
                        pairs.emplace_back(other, c);
                    else
                    {
                        stack.push_back(other);
                        queued[static_cast<size_t>(other)] = 1;
                        queuedList.push_back(other);
                    }
                }
            }
        }
        // Clears just the marks this region set, which avoids a pass over all polygons for each
        // region.
        for (int q : queuedList)
            queued[static_cast<size_t>(q)] = 0;
        // A polygon with hard edges alone keeps group 0, which shares no bit with any neighbour
        // and uses none up.
        if (!anySmooth)
            continue;
        // Takes the lowest free bit. With used = 11 (bits 0, 1 and 3) t stops at 2 and the members
        // get group 4.
        int t = 0;
        while (t < 32 && (used & (1u << t)))
            ++t;
        if (t == 32)
            return false;
        for (int m : members)
            groups[static_cast<size_t>(m)] = 1u << t;
        for (const auto& [p, c] : pairs)
        {
            bool joined = false;
            // The first bit tried is the region's own, which c already holds; it is enough if p
            // can take it too. If a hard neighbour of p holds that bit, the next one outside used
            // is tried and given to both.
            for (int b = 0; b < 32 && !joined; ++b)
                if (!(used & (1u << b)) && TestAndSetBit(1u << b, groups, p, topology))
                {
                    groups[static_cast<size_t>(c)] |= 1u << b;
                    joined = true;
                }
            if (!joined)
                return false;
        }
    }
    std::vector<int> words(groups.begin(), groups.end());
    // Reached when all regions and pairs are settled, so the mapping mode and the values change
    // together.
    smoothing->SetMappingMode(E::eByPolygon);
    WriteAll(smoothing->GetDirectArray(), words);
    return true;
}

} // namespace diviva
