// Weighted mappings and the geometry weighted map.
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace diviva;
using M = DezWeightedMapping;

namespace
{

// Checks a table of weighted links that can be read from its source or its destination side, then
// the geometry map that stores one. Weights() lists an element's weights in link order, so
// comparing whole vectors fixes the order as well as the values. The inputs give sums and
// quotients that are exact in binary, which lets the tests compare doubles without a tolerance.
std::vector<double> Weights(M& mapping, M::ESet set, int element)
{
    std::vector<double> weights;
    for (int i = 0; i < mapping.GetRelationCount(set, element); ++i)
        weights.push_back(mapping.GetRelation(set, element, i).mWeight);
    return weights;
}

} // namespace

TEST(WeightedMapping, CountsLinksAndSums)
{
    M mapping(2, 3);
    EXPECT_EQ(mapping.GetElementCount(M::eSource), 2);
    EXPECT_EQ(mapping.GetElementCount(M::eDestination), 3);
    EXPECT_EQ(mapping.GetRelationSum(M::eDestination, 2, false), 0.0);
    EXPECT_EQ(mapping.GetRelationIndex(M::eSource, 1, 0), -1);

    EXPECT_TRUE(mapping.Add(0, 2, 0.5));
    // A repeated pair is not merged: it becomes a second link, and the lookup by pair below
    // returns position 0, the first of the two.
    EXPECT_TRUE(mapping.Add(0, 2, 0.5));
    EXPECT_EQ(mapping.GetRelationCount(M::eSource, 0), 2);
    EXPECT_EQ(mapping.GetRelation(M::eDestination, 2, 1).mIndex, 0);
    EXPECT_EQ(mapping.GetRelationIndex(M::eDestination, 2, 0), 0);

    // Indices from files outside the counts are refused.
    for (auto [s, d] : {std::pair{2, 0}, {-1, 0}, {0, 3}, {0, -1}})
        EXPECT_FALSE(mapping.Add(s, d, 1.0)) << s << " " << d;
    // Two of the refused pairs name the valid destination 0, so a count of 0 shows that a refusal
    // leaves no half of a link behind.
    EXPECT_EQ(mapping.GetRelationCount(M::eDestination, 0), 0);

    mapping.Reset(0, 0);
    EXPECT_EQ(mapping.GetElementCount(M::eSource), 0);
    mapping.Reset(1, 1);
    // Clear drops the elements themselves and not just their links: the count falls from 1 to 0.
    mapping.Clear();
    EXPECT_EQ(mapping.GetElementCount(M::eDestination), 0);
}

TEST(WeightedMapping, NormalizeWritesBothSides)
{
    struct Case
    {
        double first, second;
        bool absolute;
        double sum, newFirst, newSecond;
    };
    // Signed, 0.25 - 0.75 = -0.5, and dividing by it gives -0.5 and 1.5. With absolute values the
    // sum is 1 and -0.75 becomes 0.75, losing its sign. A sum of 0 gives zero weights instead of a
    // division by zero.
    const Case cases[] = {
        {0.25, -0.75, false, -0.5, -0.5, 1.5},
        {0.25, -0.75, true, 1.0, 0.25, 0.75},
        {0.5, -0.5, false, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        M mapping(1, 3);
        mapping.Add(0, 1, c.first);
        mapping.Add(0, 2, c.second);
        EXPECT_EQ(mapping.GetRelationSum(M::eSource, 0, c.absolute), c.sum);
        mapping.Normalize(M::eSource, c.absolute);
        EXPECT_EQ(Weights(mapping, M::eSource, 0), (std::vector<double>{c.newFirst, c.newSecond}));
        EXPECT_EQ(Weights(mapping, M::eDestination, 1), std::vector<double>{c.newFirst});
        EXPECT_EQ(Weights(mapping, M::eDestination, 2), std::vector<double>{c.newSecond});
    }

    // A pair added twice, around other links: each link keeps its own twin (the
    // k-th link back), on both sides and from either set.
    for (M::ESet set : {M::eSource, M::eDestination})
    {
        M twice(2, 2);
        twice.Add(0, 0, 1.0);
        twice.Add(1, 0, 4.0);
        twice.Add(0, 1, 4.0);
        twice.Add(0, 0, 3.0);
        // From the source side, element 0 holds 1, 4 and 3 with sum 8, giving 0.125, 0.5 and
        // 0.375; element 1 has 4 / 4 = 1. Destination 0 also lists 1, 4, 3, but its 4 comes from
        // source 1 and becomes 1.0.
        twice.Normalize(set, false);
        if (set == M::eSource)
        {
            EXPECT_EQ(Weights(twice, M::eSource, 0), (std::vector<double>{0.125, 0.5, 0.375}));
            EXPECT_EQ(Weights(twice, M::eSource, 1), std::vector<double>{1.0});
            EXPECT_EQ(Weights(twice, M::eDestination, 0), (std::vector<double>{0.125, 1.0, 0.375}));
            EXPECT_EQ(Weights(twice, M::eDestination, 1), std::vector<double>{0.5});
        }
        else
        {
            EXPECT_EQ(Weights(twice, M::eDestination, 0), (std::vector<double>{0.125, 0.5, 0.375}));
            EXPECT_EQ(Weights(twice, M::eDestination, 1), std::vector<double>{1.0});
            EXPECT_EQ(Weights(twice, M::eSource, 0), (std::vector<double>{0.125, 1.0, 0.375}));
            EXPECT_EQ(Weights(twice, M::eSource, 1), std::vector<double>{0.5});
        }
    }
}

TEST(WeightedMapping, GeometryMapOwnsACopy)
{
    DezManager* manager = DezManager::Create();
    DezGeometryWeightedMap* map = DezGeometryWeightedMap::Create(manager, "map");
    EXPECT_EQ(map->GetValues(), nullptr);
    M mapping(2, 2);
    mapping.Add(1, 0, 0.5);
    // The two changes below come after the map took its values, so neither the new link of source
    // 0 nor the weight 9 may show up in it.
    map->SetValues(&mapping);
    mapping.Add(0, 0, 2.0);
    mapping.GetRelation(M::eSource, 1, 0).mWeight = 9.0;
    ASSERT_NE(map->GetValues(), nullptr);
    EXPECT_EQ(map->GetValues()->GetRelationCount(M::eSource, 0), 0);
    EXPECT_EQ(Weights(*map->GetValues(), M::eDestination, 0), std::vector<double>{0.5});

    DezGeometryWeightedMap* copy = DezGeometryWeightedMap::Create(manager, "copy");
    copy->Copy(*map);
    ASSERT_NE(copy->GetValues(), nullptr);
    EXPECT_NE(copy->GetValues(), map->GetValues());
    EXPECT_EQ(copy->GetValues()->GetElementCount(M::eSource), 2);
    map->SetValues(nullptr);
    EXPECT_EQ(map->GetValues(), nullptr);
    // Copying a map without values must also clear the target, which still holds a table here.
    copy->Copy(*map);
    EXPECT_EQ(copy->GetValues(), nullptr);

    DezGeometry* source = DezGeometry::Create(manager, "source");
    DezGeometry* destination = DezGeometry::Create(manager, "destination");
    map->ConnectSrcObject(source);
    map->ConnectDstObject(destination);
    EXPECT_EQ(map->GetSourceGeometry(), source);
    EXPECT_EQ(map->GetDestinationGeometry(), destination);
    EXPECT_EQ(source->GetDestinationGeometryWeightedMap(0), map);
    EXPECT_EQ(destination->GetSourceGeometryWeightedMap(), map);
    manager->Destroy();
}
