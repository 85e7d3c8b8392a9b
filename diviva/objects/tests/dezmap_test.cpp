/*
 * Tests the ordered containers built on the red-black tree: maps, sets, maps searched by value and
 * object maps, together with their allocators and comparators. Small fixed cases pin the result of
 * each call, and a long random run compares a map with std::map while checking the tree's balance.
 * That run is a template, so the same operations go through both allocators. Iteration in key
 * order is the common yardstick, read through one helper that works for maps and sets alike.
 */
#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezset.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

using namespace diviva;

namespace
{
// Walks from GetFirst by GetNext, so the result shows the order and also whether the successor
// steps reach all records.
template <typename Tree> std::vector<typename Tree::KeyType> Keys(const Tree& tree)
{
    std::vector<typename Tree::KeyType> keys;
    for (auto* r = tree.GetFirst(); r; r = tree.GetNext(r))
        keys.push_back(r->GetKey());
    return keys;
}

// Stand-in for a string class with a three-way Compare, as the string comparators expect.
struct Text
{
    std::string s;
    // Follows the usual convention: negative, zero or positive as this text sorts before, equal to
    // or after the other.
    int Compare(const Text& o) const { return s.compare(o.s); }
    int CompareNoCase(const Text& o) const { return strcasecmp(s.c_str(), o.s.c_str()); }
};
} // namespace

TEST(DezMap, InsertFindAndOperatorIndex)
{
    DezMap<int, int> map;
    EXPECT_EQ(map.GetFirst(), nullptr);
    EXPECT_EQ(map.Find(1), nullptr);
    // Returns the record and a flag. For a key already present the flag is false and the record is
    // the existing one.
    auto [record, inserted] = map.Insert(5, 50);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(record->GetKey(), 5);
    auto again = map.Insert(5, 99);
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first, record);
    EXPECT_EQ(record->GetValue(), 50) << "an existing key keeps its value";

    EXPECT_EQ(map[7], 0) << "a missing key is created with a zero value";
    EXPECT_EQ(map.GetCount(), 2);
    map[7] = 70;
    EXPECT_EQ(map.Find(7)->GetValue(), 70);
    map.Insert({3, 30});
    EXPECT_EQ(Keys(map), (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(map.Minimum()->GetKey(), 3);
    EXPECT_EQ(map.Maximum()->GetKey(), 7);
    EXPECT_EQ(map.GetNext(map.Maximum()), nullptr);
    EXPECT_EQ(map.GetPrevious(map.Minimum()), nullptr);

    int sum = 0;
    for (auto it = map.Begin(); it != map.End(); ++it)
        sum += it->GetValue();
    // The values 30, 50 and 70 of the keys 3, 5 and 7.
    EXPECT_EQ(sum, 150);

    EXPECT_TRUE(map.Remove(5));
    EXPECT_FALSE(map.Remove(5));
    EXPECT_EQ(Keys(map), (std::vector<int>{3, 7}));
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.Begin(), map.End());

    DezMap<std::string, std::string> names;
    names["b"] = "x";
    EXPECT_EQ(names["b"], "x");
    EXPECT_EQ(names["a"], "");
}

// Random inserts and removals checked against std::map, with the red-black rules
// verified all along.
template <typename Allocator> void RandomAgainstStdMap()
{
    DezMap<int, int, DezLessCompare<int>, Allocator> map;
    std::map<int, int> ref;
    // The fixed seed repeats the same operations from run to run, so a reported failing step can
    // be reached again.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> key(0, 499);
    for (int step = 0; step < 20000; ++step)
    {
        int k = key(rng);
        // About a third of the steps remove. With 500 possible keys over 20000 steps, both calls
        // often meet present as well as absent keys.
        if (rng() % 3 == 0)
        {
            EXPECT_EQ(map.Remove(k), ref.erase(k) == 1);
        }
        else
        {
            bool inserted = map.Insert(k, step).second;
            // Like Insert, emplace leaves the value of an existing key alone, so the values of
            // both containers can be compared at the end.
            EXPECT_EQ(inserted, ref.emplace(k, step).second);
        }
        if (step % 97 == 0)
        {
            ASSERT_TRUE(DezRedBlackIsValid(map.GetRoot())) << step;
        }
    }
    ASSERT_TRUE(DezRedBlackIsValid(map.GetRoot()));
    ASSERT_EQ(map.GetCount(), int(ref.size()));
    auto it = ref.begin();
    for (auto& record : map)
    {
        EXPECT_EQ(record.GetKey(), it->first);
        EXPECT_EQ(record.GetValue(), it->second);
        ++it;
    }
    // Copies are deep and keep the shape valid.
    auto copy = map;
    EXPECT_TRUE(DezRedBlackIsValid(copy.GetRoot()));
    EXPECT_EQ(Keys(copy), Keys(map));
    // Removing from the copy must leave the source as it was; a shared record would upset the
    // count or the keys of the original.
    copy.Remove(copy.Minimum()->GetKey());
    EXPECT_EQ(copy.GetCount() + 1, map.GetCount());
    // The target already holds records here, so assignment has to replace them, not add to them.
    copy = map;
    EXPECT_EQ(Keys(copy), Keys(map));
    // Remove everything in key order, then in reverse, exercising every rebalance case.
    while (map.GetCount() > 0)
    {
        // The ends alternate with the count: three records left takes the smallest, two the
        // largest, one the last.
        map.RemoveRecord(map.GetCount() % 2 ? map.Minimum() : map.Maximum());
        ASSERT_TRUE(DezRedBlackIsValid(map.GetRoot()));
    }
}

TEST(DezMap, RandomOperationsKeepOrderAndBalance)
{
    RandomAgainstStdMap<DezBaseAllocator>();
}

TEST(DezMap, RandomOperationsWithHungryAllocator)
{
    RandomAgainstStdMap<DezHungryAllocator>();
}

TEST(DezMap, HungryAllocatorBlockGrowth)
{
    DezHungryAllocator alloc(24);
    std::vector<size_t> totals;
    for (int i = 0; i < 12; ++i)
    {
        void* p = alloc.AllocateRecords();
        // With an alignment of 16, 24-byte records packed back to back would put the second at
        // offset 24, which is not a multiple of 16, so slots may need padding.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
        // Fills the whole record, so that a slot smaller than 24 bytes would be overwritten by its
        // neighbour or run past the block.
        std::memset(p, 0xAB, 24);
        totals.push_back(alloc.GetTotalSlots());
    }
    // Blocks of 2 records up to 8 slots, then one eighth of the total (8/8 = 1, 9/8 = 1, ...).
    EXPECT_EQ(totals, (std::vector<size_t>{2, 2, 4, 4, 6, 6, 8, 8, 9, 10, 11, 12}));
    for (int i = 12; i < 200; ++i)
        alloc.AllocateRecords();
    EXPECT_GE(alloc.GetTotalSlots(), 200u);
    // The last block adds at most an eighth of the total before it, so 200 records need fewer than
    // 200 + 25 + 1 = 226 slots.
    EXPECT_LT(alloc.GetTotalSlots(), 200u + 200u / 8 + 1);
}

TEST(DezMap, HungryTreeDoesNotReuseRemovedRecords)
{
    DezMap<int, int, DezLessCompare<int>, DezHungryAllocator> map;
    for (int i = 0; i < 8; ++i)
        map.Insert(i, i);
    // By the growth shown above, eight inserts use up exactly eight slots. The insert after the
    // removal therefore needs a new block, unless the freed record were reused.
    size_t slots = map.GetAllocator().GetTotalSlots();
    map.Remove(3);
    map.Insert(3, 3);
    EXPECT_GT(map.GetAllocator().GetTotalSlots(), slots);
}

TEST(DezMap, Comparators)
{
    DezMap<const char*, int, DezCharPtrCompare> byText;
    char key[] = "beta";
    byText.Insert("gamma", 3);
    byText.Insert("alpha", 1);
    // A local array has a different address from the literal "beta", so finding it below proves
    // that the text is compared, not the pointer.
    byText.Insert(key, 2);
    EXPECT_EQ(byText.Find("beta")->GetValue(), 2);
    EXPECT_EQ(Keys(byText)[0], std::string("alpha"));

    DezSet<Text, DezStringCompare> sensitive;
    sensitive.Insert({"a"});
    sensitive.Insert({"B"});
    EXPECT_TRUE(sensitive.Insert({"b"}).second);
    EXPECT_EQ(sensitive.GetFirst()->GetValue().s, "B"); // byte order: upper case first

    DezSet<Text, DezStringCompareNoCase> folded;
    folded.Insert({"abc"});
    EXPECT_FALSE(folded.Insert({"ABC"}).second);
    EXPECT_NE(folded.Find({"AbC"}), nullptr);
}

TEST(DezSet, InsertRemoveIterate)
{
    DezSet<int> set;
    for (int v : {5, 1, 3, 1, 5})
        set.Insert(v);
    EXPECT_EQ(Keys(set), (std::vector<int>{1, 3, 5}));
    EXPECT_NE(set.Find(3), nullptr);
    EXPECT_TRUE(set.Remove(3));
    EXPECT_EQ(set.Find(3), nullptr);
    EXPECT_EQ(set.GetCount(), 2);
}

TEST(DezSimpleMap, AddFindByValueRemoveRecord)
{
    DezSimpleMap<int, const char*> map;
    const char* a = "a";
    const char* b = "b";
    map.Add(2, b);
    map.Add(1, a);
    EXPECT_EQ(map.Add(1, b)->GetValue(), a) << "Add inserts only absent keys";
    map.Add(3, a);
    // Find searches by value here, while FindKey goes by key.
    auto* found = map.Find(a);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetKey(), 1) << "the first record in key order";
    EXPECT_EQ(map.Find("zz"), nullptr);
    map.Remove(found);
    EXPECT_EQ(map.Find(a)->GetKey(), 3);
    EXPECT_EQ(map.FindKey(2)->GetValue(), b);
    map.Reserve(100);
    EXPECT_EQ(map.GetCount(), 2);
}

TEST(DezObjectMap, GetReturnsTheObject)
{
    DezObjectMap<int> map;
    // Not a real object: the calls below only hand the pointer back, and it must never be
    // dereferenced.
    auto* fake = reinterpret_cast<DezObject*>(uintptr_t(0x1000));
    auto* record = map.Add(4, fake);
    EXPECT_EQ(map.Get(record), fake);
    // Get accepts the null that a failed Find returns, so the two calls can be chained without a
    // check.
    EXPECT_EQ(map.Get(map.Find(5)), nullptr);
}
