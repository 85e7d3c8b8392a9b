// The table of small keys and values in one block, against a standard map.
#include <gtest/gtest.h>

#include "diviva/objects/dezflatmap.h"

#include <cstdint>
#include <random>
#include <unordered_map>

namespace diviva::testing
{

namespace
{
struct PlainHash
{
    uint64_t operator()(long long key) const { return static_cast<uint64_t>(key); }
};
} // namespace

// Keys that agree in their low bits (file identifiers, aligned addresses) and random
// ones; inserts of present keys keep the first value; the table grows through many
// doublings, drops entries on request and empties; every answer is the map's.
TEST(DezFlatMapTest, AnswersAsAStandardMapThroughGrowthEraseAndClear)
{
    DezFlatMap<long long, int, PlainHash> table;
    std::unordered_map<long long, int> expected;
    EXPECT_EQ(table.Find(5), nullptr);
    std::mt19937_64 random(7);
    auto check = [&] {
        ASSERT_EQ(table.Size(), expected.size());
        for (const auto& [key, value] : expected)
        {
            const int* found = table.Find(key);
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(*found, value) << key;
        }
    };
    for (int i = 0; i < 20000; ++i)
    {
        const long long key = i % 3 == 0 ? static_cast<long long>(random() % 5000) * 4096
                                          : static_cast<long long>(random() % 30000) - 15000;
        const auto [value, added] = table.Insert(key, i);
        const bool expectedAdded = expected.emplace(key, i).second;
        ASSERT_EQ(added, expectedAdded) << key;
        EXPECT_EQ(*value, expected[key]);
    }
    check();
    for (long long absent : {-20000LL, 15001LL, 4096LL * 5001, 1LL << 62})
        EXPECT_FALSE(table.Contains(absent));

    table.EraseIf([](long long key, int value) { return key % 2 == 0 || value % 5 == 0; });
    std::erase_if(expected, [](const auto& entry) { return entry.first % 2 == 0 || entry.second % 5 == 0; });
    check();
    EXPECT_FALSE(table.Contains(0));
    ASSERT_TRUE(table.Insert(0, -1).second);
    expected.emplace(0, -1);
    check();

    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_TRUE(table.Insert(3, 4).second);
    EXPECT_EQ(*table.Find(3), 4);
}

} // namespace diviva::testing
