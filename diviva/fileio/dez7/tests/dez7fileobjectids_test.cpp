// The objects of a file by identifier: the same answers as a plain map, whichever
// numbers a file uses (dense from a small start, sparse, negative, huge, repeated).
#include "diviva/fileio/dez7/dezfileobjectids.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace diviva::testing
{
namespace
{

/// A distinct fake object address per number; 0 gives the null object.
DezObject* Object(uintptr_t n)
{
    return reinterpret_cast<DezObject*>(n * 16);
}

/// Inserts `ids` in order into the table and into a map, then checks every id asked
/// for (the inserted ones and their neighbours) gives the same answers.
void CheckLikeAMap(const std::vector<long long>& ids, const std::vector<long long>& probes)
{
    DezFileObjectIds table;
    std::map<long long, DezObject*> map;
    uintptr_t next = 1;
    for (long long id : ids)
    {
        // Every seventh object is null: present, yet found as no object.
        DezObject* object = next % 7 == 0 ? nullptr : Object(next);
        ++next;
        const bool added = map.emplace(id, object).second;
        ASSERT_EQ(table.Insert(id, object), added) << "id " << id;
    }
    ASSERT_EQ(table.Size(), map.size());
    for (long long id : probes)
    {
        const auto found = map.find(id);
        EXPECT_EQ(table.Contains(id), found != map.end()) << "id " << id;
        EXPECT_EQ(table.Find(id), found != map.end() ? found->second : nullptr) << "id " << id;
    }
}

TEST(Dez7FileObjectIdsTest, AnswersAsAMapForEveryKindOfNumbering)
{
    struct Case
    {
        const char* name;
        std::vector<long long> ids;
    };
    std::vector<long long> upwards, downwards, sparse, mixed, jumps;
    for (long long id = 26; id < 26 + 12000; ++id)
        upwards.push_back(id);
    for (long long id = 5000; id >= 0; --id)
        downwards.push_back(id);
    for (long long i = 0; i < 3000; ++i)
        sparse.push_back(i * 1000003);
    std::mt19937_64 random(7);
    for (int i = 0; i < 4000; ++i)
    {
        // Small, negative, huge and repeated numbers interleaved.
        const long long pick[] = {static_cast<long long>(random() % 6000), -static_cast<long long>(random() % 50),
                                  static_cast<long long>(random() >> 1), LLONG_MAX - static_cast<long long>(i % 3),
                                  LLONG_MIN + i % 3};
        mixed.push_back(pick[random() % 5]);
    }
    // Identifiers beyond the array's reach first, reached later as entries grow.
    for (long long i = 0; i < 3000; ++i)
        jumps.push_back(i % 2 ? 3000 + i : i / 2);
    const Case cases[] = {{"upwards", upwards},
                          {"downwards", downwards},
                          {"sparse", sparse},
                          {"mixed", mixed},
                          {"jumps", jumps}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<long long> probes;
        for (long long id : c.ids)
            for (long long delta : {-1LL, 0LL, 1LL})
                if ((delta < 0 && id > LLONG_MIN) || (delta > 0 && id < LLONG_MAX) || delta == 0)
                    probes.push_back(id + delta);
        CheckLikeAMap(c.ids, probes);
    }
}

TEST(Dez7FileObjectIdsTest, EraseIfDropsFromBothPlacesAndClearForgetsAll)
{
    DezFileObjectIds table;
    const long long ids[] = {0, 1, 2, 500, 1LL << 40, -5};
    for (size_t i = 0; i < std::size(ids); ++i)
        ASSERT_TRUE(table.Insert(ids[i], Object(i + 1)));
    // Objects 2 (id 1) and 5 (id 1 << 40) go, one from the array and one from the table.
    table.EraseIf([](long long, DezObject* object) { return object == Object(2) || object == Object(5); });
    EXPECT_EQ(table.Size(), 4u);
    EXPECT_FALSE(table.Contains(1));
    EXPECT_FALSE(table.Contains(1LL << 40));
    EXPECT_EQ(table.Find(500), Object(4));
    EXPECT_EQ(table.Find(-5), Object(6));
    // A dropped id can be added again.
    EXPECT_TRUE(table.Insert(1, Object(9)));
    EXPECT_EQ(table.Find(1), Object(9));
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_FALSE(table.Contains(0));
    EXPECT_EQ(table.Find(500), nullptr);
}

} // namespace
} // namespace diviva::testing
