// Mesh point splitting and merging on the cube, with normals, UVs and target shapes.
#include "diviva/geometry/dezmesh.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/tests/deformerrecords.h"
#include "diviva/geometry/tests/meshfixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace diviva;
using namespace diviva::testing;
using E = DezLayerElement;

namespace
{

using SplitMerge = DeformerRecords;

} // namespace

// Each UV carries its point's old index as its first coordinate, and the shape target sits a fixed
// 10 above the cube, so after the split both still show which original point a copy came from. The
// smoothing element is mapped by edge to see what happens to edge data when the edges change.
TEST_F(SplitMerge, SplitCubeGivesEveryCornerItsPointAndMergesBack)
{
    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    cube->GenerateNormals();
    DezLayerElementUV* uvs = cube->CreateElementUV("map");
    uvs->SetMappingMode(E::eByControlPoint);
    for (int i = 0; i < 8; ++i)
        uvs->GetDirectArray().Add(DezVector2(i, 0));
    DezLayerElementSmoothing* smoothing = cube->CreateElementSmoothing();
    smoothing->SetMappingMode(E::eByEdge);
    // A blend-shape target of the cube's 8 points, moved up by 10.
    cube->AddDeformer(BlendShape({1}));
    DezGeometryBase* target = cube->GetShape(0);
    for (int i = 0; i < 8; ++i)
        target->SetControlPointAt(cube->GetControlPointAt(i) + DezVector4(0, 0, 10, 0), i);
    // Walking the corners backwards lets the lowest one write last, so firstCorner ends up holding
    // the first polygon vertex that uses each point.
    std::vector<int> firstCorner(8, -1);
    for (int v = 23; v >= 0; --v)
        firstCorner[size_t(cube->mPolygonVertices[v])] = v;
    // This must be a copy taken before the split, because SplitPoints rewrites mPolygonVertices in
    // place and the old indices are needed for every later comparison.
    const std::vector<int> before(cube->mPolygonVertices.GetArray(), cube->mPolygonVertices.GetArray() + 24);

    ASSERT_TRUE(cube->SplitPoints());
    EXPECT_EQ(cube->GetControlPointsCount(), 24);
    // 24 distinct values over 24 corners mean that no two corners share a point any more.
    std::set<int> used(cube->mPolygonVertices.GetArray(), cube->mPolygonVertices.GetArray() + 24);
    EXPECT_EQ(used.size(), 24u);
    // The first corner using a point keeps the old index, so 0 to 7 stay where they were and the
    // other 16 corners take the new indices 8 to 23.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(cube->mPolygonVertices[firstCorner[size_t(c)]], c) << c;
    for (int v = 0; v < 24; ++v)
    {
        const int c = cube->mPolygonVertices[v];
        EXPECT_EQ(cube->GetControlPointAt(c), cube->GetControlPointAt(before[size_t(v)])) << v;
        EXPECT_EQ(uvs->GetDirectArray().GetAt(c), DezVector2(before[size_t(v)], 0)) << v;
        EXPECT_EQ(target->GetControlPointAt(c), cube->GetControlPointAt(c) + DezVector4(0, 0, 10, 0)) << v;
    }
    // The 12 edges were each shared by two faces. With no shared points every face has four edges
    // of its own, 6 * 4 = 24, and the smoothing values stored per old edge are gone.
    EXPECT_EQ(cube->GetMeshEdgeCount(), 24);
    EXPECT_EQ(cube->GetElementSmoothingCount(), 0);
    EXPECT_EQ(cube->GetElementNormal()->GetMappingMode(), E::eByControlPoint);
    EXPECT_EQ(uvs->GetMappingMode(), E::eByControlPoint);
    EXPECT_EQ(uvs->GetReferenceMode(), E::eDirect);
    EXPECT_EQ(target->GetControlPointsCount(), 24);

    // Copies lie exactly on their originals, and the originals kept the lowest indices, so the
    // entry for each corner's point is the index that corner had before the split.
    DezArray<int> merge;
    ASSERT_TRUE(cube->BuildMergeList(merge));
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(merge[c], c);
    for (int v = 0; v < 24; ++v)
        EXPECT_EQ(merge[cube->mPolygonVertices[v]], before[size_t(v)]) << v;

    // One point can hold only one normal, while a cube corner needs three, so the normals have to
    // move to polygon vertices before the points fold together.
    cube->MergePointsForPolygonVerteNormals(merge);
    EXPECT_EQ(cube->GetControlPointsCount(), 8);
    EXPECT_EQ(cube->GetElementNormal()->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(cube->GetMeshEdgeCount(), 12);
    // The target keeps the entries of the surviving points.
    ASSERT_EQ(target->GetControlPointsCount(), 8);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(target->GetControlPointAt(c), cube->GetControlPointAt(c) + DezVector4(0, 0, 10, 0)) << c;
}

// BuildMergeList returns whether anything would merge, but fills the list either way: with four
// separate points it returns false and leaves each entry naming itself.
TEST_F(SplitMerge, MergeListAndRefusals)
{
    DezMesh* apart = TrianglePair(manager);
    DezArray<int> merge;
    EXPECT_FALSE(apart->BuildMergeList(merge));
    ASSERT_EQ(merge.GetCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(merge[i], i);
    // Chains follow the first point; a point just beyond the tolerance stays.
    apart->SetControlPointAt(DezVector4(0, 0, 0.00005, 1), 1);
    // Point 2 is 0.00006 from point 1, which itself folds into point 0. The entry must be 0 and
    // not 1, so that it names a surviving point directly and needs no second lookup.
    apart->SetControlPointAt(DezVector4(0, 0, 0.00011, 1), 2);
    EXPECT_TRUE(apart->BuildMergeList(merge));
    EXPECT_EQ(merge[1], 0);
    EXPECT_EQ(merge[2], 0);
    EXPECT_EQ(merge[3], 3);

    DezMesh* empty = DezMesh::Create(manager, "empty");
    EXPECT_FALSE(empty->BuildMergeList(merge));
    EXPECT_FALSE(empty->SplitPoints()); // no layer 0
    // Index 7 does not exist in a mesh of four points. The split has to refuse before it changes
    // anything, hence the check that the point count is still 4.
    DezMesh* bad = TrianglePair(manager);
    bad->mPolygonVertices[2] = 7;
    EXPECT_FALSE(bad->SplitPoints());
    EXPECT_EQ(bad->GetControlPointsCount(), 4);
}

TEST_F(SplitMerge, SplitWritesOnlyTheEdgesItGrows)
{
    // An edge array listing one corner twice marks more corners than it grows.
    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    // Entry 11 now repeats entry 10, so one real edge is missing from the list. The split must
    // still arrive at 24 edges, with each entry below the polygon vertex count.
    cube->mEdgeArray[11] = cube->mEdgeArray[10];
    ASSERT_TRUE(cube->SplitPoints());
    EXPECT_EQ(cube->GetMeshEdgeCount(), 24);
    for (int e = 0; e < 24; ++e)
        EXPECT_LT(cube->mEdgeArray[e], 24);
}

namespace
{

using Entries = std::vector<std::pair<int, double>>;

// Pairs the cluster's two parallel arrays in stored order and keeps duplicates, so comparing two
// results also checks the order of the entries.
Entries EntriesOf(const DezCluster* cluster)
{
    Entries entries;
    for (int e = 0; e < cluster->GetControlPointIndicesCount(); ++e)
        entries.emplace_back(cluster->GetControlPointIndices()[e], cluster->GetControlPointWeights()[e]);
    return entries;
}

// The link mode is set here so that a test can check that splitting and merging leave it alone.
DezCluster* AddCluster(DezManager* manager, DezSkin* skin, const Entries& entries)
{
    DezCluster* cluster = DezCluster::Create(manager, "cluster");
    for (const auto& [index, weight] : entries)
        cluster->AddControlPointIndex(index, weight);
    cluster->SetLinkMode(DezCluster::eTotalOne);
    skin->AddCluster(cluster);
    return cluster;
}

} // namespace

TEST_F(SplitMerge, SkinWeightsFollowTheSplitAndComeBackFromTheMerge)
{
    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    cube->GenerateNormals();
    DezSkin* skin = Skin("skin");
    cube->AddDeformer(skin);
    // Point 40 lies outside the cube: split passes it over, merge drops it.
    const Entries firstEntries = {{0, 0.25}, {3, 0.5}, {6, 1.0}};
    const Entries secondEntries = {{7, 0.75}, {40, 0.5}, {2, 0.125}};
    DezCluster* first = AddCluster(manager, skin, firstEntries);
    DezCluster* second = AddCluster(manager, skin, secondEntries);
    const std::vector<int> before(cube->mPolygonVertices.GetArray(), cube->mPolygonVertices.GetArray() + 24);

    ASSERT_TRUE(cube->SplitPoints());
    for (auto [cluster, entries] : {std::pair{first, firstEntries}, std::pair{second, secondEntries}})
    {
        // The map is for looking up weights by original point. The cluster itself is read entry by
        // entry, because emplace reports an index that occurs twice, which filling a map directly
        // would hide.
        std::map<int, double> weightOf(entries.begin(), entries.end());
        std::map<int, double> split;
        for (const auto& [index, weight] : EntriesOf(cluster))
            EXPECT_TRUE(split.emplace(index, weight).second) << "point " << index << " twice";
        // Every corner's new point weighs what its original point did; others none.
        std::map<int, double> expected;
        // Each cube point is used by three corners, so the three entries of the first cluster
        // become nine. In the second, points 7 and 2 give six and the untouched entry for point 40
        // makes seven.
        for (int v = 0; v < 24; ++v)
            if (weightOf.count(before[size_t(v)]))
                expected[cube->mPolygonVertices[v]] = weightOf[before[size_t(v)]];
        if (weightOf.count(40))
            expected[40] = weightOf[40];
        EXPECT_EQ(split, expected);
    }

    DezArray<int> merge;
    ASSERT_TRUE(cube->BuildMergeList(merge));
    cube->MergePointsForPolygonVerteNormals(merge);
    // The three copies of a weight are not added up: point 0 comes back with 0.25, not 0.75, and
    // the entries return in their original order.
    EXPECT_EQ(EntriesOf(first), firstEntries);
    EXPECT_EQ(EntriesOf(second), (Entries{{7, 0.75}, {2, 0.125}}));
    EXPECT_EQ(first->GetLinkMode(), DezCluster::eTotalOne);
}

TEST_F(SplitMerge, MergeKeepsSurvivingPointsEntriesRenumbered)
{
    // The entries use the indices of the four points before the merge, the merged ones those of
    // the three points left after it.
    struct Case
    {
        const char* what;
        Entries entries;
        Entries merged;
    };
    // Point 1 folds into point 0; points 2 and 3 become 1 and 2.
    const Case cases[] = {
        {"first point kept", {{0, 0.5}}, {{0, 0.5}}},
        {"folded point dropped", {{1, 0.5}, {2, 0.25}}, {{1, 0.25}}},
        {"later points renumbered in order", {{3, 1.0}, {0, 0.5}, {2, 0.25}}, {{2, 1.0}, {0, 0.5}, {1, 0.25}}},
        {"points outside the mesh dropped", {{4, 1.0}, {3, 0.5}}, {{2, 0.5}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezMesh* mesh = TrianglePair(manager);
        DezSkin* skin = Skin("skin");
        mesh->AddDeformer(skin);
        DezCluster* cluster = AddCluster(manager, skin, c.entries);
        // Moving point 1 onto point 0 creates the only pair to merge. The weight of point 1 is
        // dropped and not handed to point 0, as the second case shows.
        mesh->SetControlPointAt(mesh->GetControlPointAt(0), 1);
        DezArray<int> merge;
        ASSERT_TRUE(mesh->BuildMergeList(merge));
        mesh->MergePointsForPolygonVerteNormals(merge);
        ASSERT_EQ(mesh->GetControlPointsCount(), 3);
        // The order of entries counts here: {3, 0, 2} must become {2, 0, 1}, renumbered in place
        // and not sorted.
        EXPECT_EQ(EntriesOf(cluster), c.merged);
    }
}
