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

namespace diviva::testing
{

namespace
{
struct Node
{
};

// Homes crowded into the first and the last slots, so that runs are long and wrap
// around the end of the block.
struct CrowdedHash
{
    static constexpr bool kSpread = true;
    uint64_t operator()(uint64_t key) const { return key % 3 == 0 ? ~uint64_t(0) - key % 4 : key % 4; }
    uint64_t operator()(const Node* node) const { return (*this)(uint64_t(reinterpret_cast<uintptr_t>(node)) >> 4); }
};

template <typename KeyType, typename HashType, DezFlatLayout kLayoutValue> struct Config
{
    using Key = KeyType;
    using Table = DezFlatMap<Key, int, HashType, 4, kLayoutValue>;
    // Distinct non-null keys for distinct numbers; the addresses are never read.
    static Key KeyOf(uint64_t n)
    {
        if constexpr (std::is_pointer_v<Key>)
            return reinterpret_cast<Key>(uintptr_t((n + 1) * 16));
        else
            return n * 0x100000000ull + n % 7; // pairs of indices
    }
};

template <typename C> class DezFlatMapLayouts : public ::testing::Test
{
};
using Layouts = ::testing::Types<Config<uint64_t, DezWordHash, DezFlatLayout::kPairs>,
                                 Config<uint64_t, DezWordHash, DezFlatLayout::kSplit>,
                                 Config<uint64_t, CrowdedHash, DezFlatLayout::kPairs>,
                                 Config<uint64_t, CrowdedHash, DezFlatLayout::kSplit>,
                                 Config<const Node*, DezAddressHash, DezFlatLayout::kPairs>,
                                 Config<const Node*, DezAddressHash, DezFlatLayout::kSplit>,
                                 Config<const Node*, CrowdedHash, DezFlatLayout::kPairs>,
                                 Config<const Node*, CrowdedHash, DezFlatLayout::kSplit>>;
TYPED_TEST_SUITE(DezFlatMapLayouts, Layouts);
} // namespace

// Random inserts, erases (which move later entries of a run back) and re-inserts of
// erased keys, through growth from nothing, in every layout, with spread and with
// crowded homes: every answer, and the entries iteration visits, are the map's.
TYPED_TEST(DezFlatMapLayouts, AnswersAsAStandardMapThroughInsertEraseAndReinsert)
{
    using C = TypeParam;
    typename C::Table table;
    std::unordered_map<typename C::Key, int> expected;
    std::mt19937_64 random(13);
    const uint64_t kKeys = 600;
    auto check = [&] {
        ASSERT_EQ(table.Size(), expected.size());
        for (uint64_t n = 0; n < kKeys; ++n)
        {
            const int* found = table.Find(C::KeyOf(n));
            const auto it = expected.find(C::KeyOf(n));
            ASSERT_EQ(found != nullptr, it != expected.end()) << n;
            if (found)
            {
                EXPECT_EQ(*found, it->second) << n;
            }
        }
        std::unordered_map<typename C::Key, int> visited;
        table.ForEach([&](const typename C::Key& key, int value) { EXPECT_TRUE(visited.emplace(key, value).second); });
        EXPECT_EQ(visited, expected);
    };
    EXPECT_FALSE(table.Erase(C::KeyOf(0)));
    for (int round = 0; round < 6000; ++round)
    {
        const auto key = C::KeyOf(random() % kKeys);
        if (random() % 3 == 0)
        {
            ASSERT_EQ(table.Erase(key), expected.erase(key) == 1);
        }
        else
        {
            const auto [value, added] = table.Insert(key, round);
            ASSERT_EQ(added, expected.emplace(key, round).second);
            EXPECT_EQ(*value, expected[key]);
        }
        if (round % 500 == 0)
            check();
    }
    check();
    // Erase everything, then insert again: nothing of the old entries is found.
    for (uint64_t n = 0; n < kKeys; ++n)
        EXPECT_EQ(table.Erase(C::KeyOf(n)), expected.erase(C::KeyOf(n)) == 1);
    EXPECT_TRUE(table.Empty());
    for (uint64_t n = 0; n < kKeys; n += 2)
        EXPECT_TRUE(table.Insert(C::KeyOf(n), int(n)).second);
    for (uint64_t n = 0; n < kKeys; ++n)
        EXPECT_EQ(table.Contains(C::KeyOf(n)), n % 2 == 0) << n;
}

// A reserved table holds its count without moving an entry; Reset keeps the room and
// Clear gives it back; the block costs no more than a key and a value per slot (and a
// flag for keys that are not pointers), at most half full here.
TYPED_TEST(DezFlatMapLayouts, ReservesResetsAndClearsItsOneBlock)
{
    using C = TypeParam;
    typename C::Table table;
    EXPECT_EQ(table.BlockBytes(), 0u);
    table.Reserve(1000);
    const size_t bytes = table.BlockBytes();
    const int* first = table.Insert(C::KeyOf(0), 5).first;
    for (uint64_t n = 1; n < 1000; ++n)
        table.Insert(C::KeyOf(n), int(n));
    EXPECT_EQ(table.Find(C::KeyOf(0)), first);
    EXPECT_EQ(table.BlockBytes(), bytes);
    const size_t perSlot = sizeof(int) + sizeof(typename C::Key) + (std::is_pointer_v<typename C::Key> ? 0 : 1);
    EXPECT_LE(bytes, 2048 * ((perSlot + 7) / 8 * 8));
    table.Reset();
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Find(C::KeyOf(0)), nullptr);
    EXPECT_EQ(table.Insert(C::KeyOf(0), 6).first, first);
    EXPECT_EQ(table.BlockBytes(), bytes);
    table.Clear();
    EXPECT_EQ(table.BlockBytes(), 0u);
    EXPECT_EQ(table.Find(C::KeyOf(0)), nullptr);
}

// A small value beside an address costs no padding in the split layout: a table at
// most half full for 1000 addresses takes 2048 slots of nine bytes.
TEST(DezFlatMapTest, SplitLayoutPacksSmallValues)
{
    DezFlatMap<const Node*, uint8_t, DezAddressHash, 4, DezFlatLayout::kSplit> table;
    table.Reserve(1000);
    EXPECT_EQ(table.BlockBytes(), 2048u * 9);
}

} // namespace diviva::testing
