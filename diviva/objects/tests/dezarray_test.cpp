/*
 * Pins down the contract of the growable array through its public calls: counts, capacities,
 * contents and the requests it refuses. Most small tests build an array, run one operation and
 * compare a vector snapshot with a literal list; capacity is checked apart, because equal contents
 * can hide a different block size. A null GetArray tells an array that holds no block from one
 * that is merely empty. The large bulk test computes its expectations with plain vector code
 * instead.
 */
#include "diviva/objects/dezarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace diviva;

namespace
{
// Two comparisons replace x - y, which would overflow for INT_MIN and 1; the result is -1, 0 or 1.
int CompareInts(const void* a, const void* b)
{
    int x = *static_cast<const int*>(a);
    int y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

DezArray<int> Make(std::initializer_list<int> items)
{
    DezArray<int> a;
    for (int v : items)
        a.Add(v);
    return a;
}

// Copies only the counted items, not spare capacity; an array without storage gives the empty
// range from null to null.
std::vector<int> Items(const DezArray<int>& a)
{
    return std::vector<int>(a.GetArray(), a.GetArray() + a.GetCount());
}
} // namespace

TEST(DezArray, NewArrayHasNoStorage)
{
    DezArray<int> a;
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetArray(), nullptr);
    // The object is a single pointer, so the count and capacity have to live in the block with the
    // items.
    EXPECT_EQ(sizeof(a), sizeof(void*));

    DezArray<int> none(0);
    EXPECT_EQ(none.GetArray(), nullptr);
    DezArray<int> some(5);
    EXPECT_EQ(some.GetCount(), 0);
    EXPECT_EQ(some.GetCapacity(), 5);
    // Reads beyond the count of 0 on purpose: the slots made by the constructor are zeroed
    // although none is an item yet.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(some.GetArray()[i], 0);
}

TEST(DezArray, GrowthSequences)
{
    DezArray<int> doubling, compact;
    std::vector<int> caps, compactCaps;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(doubling.Add(i), i);
        EXPECT_EQ(compact.AddCompact(i), i);
        caps.push_back(doubling.GetCapacity());
        compactCaps.push_back(compact.GetCapacity());
    }
    // The fifth Add finds four full slots and doubles to 8, while AddCompact gains exactly one
    // slot each time.
    EXPECT_EQ(caps, (std::vector<int>{1, 2, 4, 4, 8}));
    EXPECT_EQ(compactCaps, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Items(doubling), (std::vector<int>{0, 1, 2, 3, 4}));
    // Items start 16 bytes into the block.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(doubling.GetArray()) % 16, 0u);
}

TEST(DezArray, GrowthThatWouldOverflowFails)
{
    EXPECT_EQ(DezArrayGrownCapacity(0, false), 1);
    EXPECT_EQ(DezArrayGrownCapacity(0, true), 1);
    EXPECT_EQ(DezArrayGrownCapacity(3, true), 4);
    // INT_MAX / 2 is 1073741823, and twice that is 2147483646, the largest doubling that still
    // fits in an int.
    EXPECT_EQ(DezArrayGrownCapacity(INT_MAX / 2, false), INT_MAX - 1);
    // Doubling past 2^31 - 1 must never wrap to a smaller block.
    EXPECT_EQ(DezArrayGrownCapacity(INT_MAX / 2 + 1, false), -1);
    EXPECT_EQ(DezArrayGrownCapacity(INT_MAX - 1, true), INT_MAX);
    EXPECT_EQ(DezArrayGrownCapacity(INT_MAX, true), -1);
    EXPECT_EQ(DezArrayGrownCapacity(INT_MAX, false), -1);
}

TEST(DezArray, HugeItemSizeThrowsInsteadOfShortBlock)
{
    // capacity * item size overflows size_t: the allocation is refused, the block kept.
    EXPECT_THROW(DezArrayReallocBlock(nullptr, INT_MAX, SIZE_MAX / 4), std::bad_alloc);
}

TEST(DezArray, InsertAt)
{
    DezArray<int> a = Make({1, 2, 3});
    // An index past the end appends, and the return value is the place really used: 10 becomes 3.
    // A negative index is refused with -1 and changes nothing.
    EXPECT_EQ(a.InsertAt(10, 9), 3);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3, 9}));
    EXPECT_EQ(a.InsertAt(-1, 7), -1);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3, 9}));
    EXPECT_EQ(a.InsertAt(0, 0), 0);
    EXPECT_EQ(a.InsertAt(2, 5, true), 2);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 1, 5, 2, 3, 9}));

    DezArray<int> empty;
    EXPECT_EQ(empty.InsertAt(-1, 1), -1);
    EXPECT_EQ(empty.GetArray(), nullptr);
}

TEST(DezArray, InsertingOwnItemKeepsItsValue)
{
    DezArray<int> a = Make({10, 20});
    a.Compact();
    // With no spare slot, the next Add must grow the block while its argument is one of the
    // array's own items.
    ASSERT_EQ(a.GetCount(), a.GetCapacity());
    a.Add(a[0]);
    EXPECT_EQ(Items(a), (std::vector<int>{10, 20, 10}));
    a.Compact();
    // This time the items shift as well. Once moved up, slot 2 holds 20, so reading the argument
    // after the shift would insert 20 instead of 10.
    a.InsertAt(0, a[2]);
    EXPECT_EQ(Items(a), (std::vector<int>{10, 10, 20, 10}));
    a.Compact();
    a.InsertAt(1, a.GetLast());
    EXPECT_EQ(Items(a), (std::vector<int>{10, 10, 10, 20, 10}));
    a.Compact();
    a.AddCompact(a[3]);
    EXPECT_EQ(a.GetLast(), 20);
}

TEST(DezArray, SetAtAndSetFirstLast)
{
    DezArray<int> a;
    // Without storage there is no slot to write, and these setters do not allocate one.
    a.SetFirst(1);
    a.SetLast(1);
    EXPECT_EQ(a.GetArray(), nullptr);
    a.Reserve(4);
    // SetAt is bounded by the capacity, not the count. Of 4 slots, -1 and 4 are out of range,
    // while index 2 is accepted and raises the count to 3, exposing the zeroed slots before it.
    a.SetAt(-1, 5);
    a.SetAt(4, 5);
    EXPECT_EQ(a.GetCount(), 0);
    a.SetAt(2, 7);
    EXPECT_EQ(Items(a), (std::vector<int>{0, 0, 7}));
    a.SetLast(8);
    a.SetFirst(3);
    EXPECT_EQ(Items(a), (std::vector<int>{3, 0, 8}));
    DezArray<int> b(2);
    b.SetFirst(4);
    EXPECT_EQ(Items(b), (std::vector<int>{4}));
}

TEST(DezArray, FindAndUnique)
{
    DezArray<int> a = Make({4, 5, 4, 6});
    EXPECT_EQ(a.Find(4), 0);
    // The second argument is where the search starts; a start outside the items finds nothing.
    EXPECT_EQ(a.Find(4, 1), 2);
    EXPECT_EQ(a.Find(4, -1), -1);
    EXPECT_EQ(a.Find(4, 4), -1);
    EXPECT_EQ(a.Find(9), -1);
    EXPECT_EQ(a.FindReverse(4), 2);
    EXPECT_EQ(a.FindReverse(4, 1), 0);
    // Searching backwards, a start past the end is treated as the last item, but a negative one
    // still finds nothing.
    EXPECT_EQ(a.FindReverse(6, 100), 3);
    EXPECT_EQ(a.FindReverse(4, -1), -1);
    // AddUnique returns the index of the match, here 1, or of the newly appended item, here 4.
    EXPECT_EQ(a.AddUnique(5), 1);
    EXPECT_EQ(a.AddUnique(7), 4);
    EXPECT_EQ(DezArray<int>().FindReverse(1), -1);
}

TEST(DezArray, Removal)
{
    DezArray<int> a = Make({1, 2, 3, 4, 5});
    // These calls return the removed value, not an index. The array goes from {1,2,3,4,5} to
    // {1,3,4,5}, {3,4,5} and then {3,4}.
    EXPECT_EQ(a.RemoveAt(1), 2);
    EXPECT_EQ(a.RemoveFirst(), 1);
    EXPECT_EQ(a.RemoveLast(), 5);
    EXPECT_EQ(Items(a), (std::vector<int>{3, 4}));
    EXPECT_TRUE(a.RemoveIt(4));
    EXPECT_FALSE(a.RemoveIt(4));
    EXPECT_EQ(Items(a), (std::vector<int>{3}));

    DezArray<int> r = Make({1, 2, 3});
    struct Case
    {
        int index, count;
        std::vector<int> expect;
    };
    // A range that does not fit is refused whole, not clipped. With index 1 and count INT_MAX, the
    // sum overflows an int, so a check made on index + count could let it through.
    for (const Case& c : {Case{1, 5, {1, 2, 3}}, Case{-1, 1, {1, 2, 3}}, Case{0, 0, {1, 2, 3}},
                          Case{1, INT_MAX, {1, 2, 3}}, Case{1, 1, {1, 3}}, Case{0, 2, {3}}, Case{0, 3, {}}})
    {
        DezArray<int> copy = r;
        copy.RemoveRange(c.index, c.count);
        EXPECT_EQ(Items(copy), c.expect) << c.index << "," << c.count;
    }
    DezArray<int> empty;
    empty.RemoveRange(0, 1);
    EXPECT_EQ(empty.GetArray(), nullptr);
}

TEST(DezArray, ReserveResizeGrowShrink)
{
    DezArray<int> a;
    EXPECT_FALSE(a.Reserve(0));
    EXPECT_FALSE(a.Reserve(-3));
    EXPECT_TRUE(a.Reserve(3));
    EXPECT_EQ(a.GetCapacity(), 3);
    // A smaller request succeeds but never gives room back.
    EXPECT_TRUE(a.Reserve(2));
    EXPECT_EQ(a.GetCapacity(), 3);

    EXPECT_FALSE(a.Resize(-1));
    a.Add(7);
    EXPECT_TRUE(a.Resize(3)); // equal to the capacity: only the count moves
    EXPECT_EQ(Items(a), (std::vector<int>{7, 0, 0}));
    EXPECT_TRUE(a.Resize(5));
    // Resize takes exactly the capacity asked for, without doubling, and the new slots read as
    // zero.
    EXPECT_EQ(a.GetCapacity(), 5);
    EXPECT_EQ(Items(a), (std::vector<int>{7, 0, 0, 0, 0}));
    // Unlike Reserve, Resize also cuts the block down, from 5 slots to 2, and a size of 0 releases
    // it.
    EXPECT_TRUE(a.Resize(2));
    EXPECT_EQ(a.GetCapacity(), 2);
    EXPECT_EQ(Items(a), (std::vector<int>{7, 0}));
    EXPECT_TRUE(a.Resize(0));
    EXPECT_EQ(a.GetArray(), nullptr);

    EXPECT_TRUE(a.Grow(2));
    EXPECT_EQ(a.GetCount(), 2);
    // The count is 2, so adding INT_MAX would overflow; the request is refused and the items stay.
    EXPECT_FALSE(a.Grow(INT_MAX));
    EXPECT_FALSE(a.Shrink(-1));
    EXPECT_FALSE(a.Shrink(3));
    EXPECT_TRUE(a.Shrink(1));
    EXPECT_EQ(a.GetCount(), 1);
    EXPECT_EQ(a.GetCapacity(), 1);
}

// The paths that leave new slots unwritten end as Reserve and Resize end once the
// caller has written what it promised: same counts, capacities and items, old items
// kept, refused sizes refused, from no storage, from items held and when shrinking.
TEST(DezArray, UnclearedRoomEndsAsTheClearingPathsOnceWritten)
{
    struct Case
    {
        std::vector<int> held;
        int size;
    };
    const Case cases[] = {{{}, 0}, {{}, 5}, {{4, 8}, 6}, {{4, 8, 15}, 3}, {{4, 8, 15, 16}, 2}, {{4}, -1}};
    for (const Case& c : cases)
    {
        DezArray<int> cleared;
        DezArray<int> uncleared;
        for (int v : c.held)
        {
            cleared.Add(v);
            uncleared.Add(v);
        }
        EXPECT_EQ(uncleared.ResizeForOverwrite(c.size), cleared.Resize(c.size)) << c.size;
        // The loop and snapshots below run up to the count, so a mismatch here ends the test at
        // once.
        ASSERT_EQ(uncleared.GetCount(), cleared.GetCount()) << c.size;
        EXPECT_EQ(uncleared.GetCapacity(), cleared.GetCapacity()) << c.size;
        // Only slots past the held items are filled, so the comparison also shows that the old
        // items survived. When the size shrinks, the loop does nothing.
        for (int i = int(c.held.size()); i < uncleared.GetCount(); ++i)
            uncleared[i] = 0;
        EXPECT_EQ(Items(uncleared), Items(cleared)) << c.size;

        DezArray<int> reserved;
        DezArray<int> appended;
        for (int v : c.held)
        {
            reserved.Add(v);
            appended.Add(v);
        }
        EXPECT_EQ(appended.ReserveForAppend(c.size), reserved.Reserve(c.size)) << c.size;
        EXPECT_EQ(appended.GetCapacity(), reserved.GetCapacity()) << c.size;
        // Taken after the reservation and before the appends, to show that filling the reserved
        // room does not move the block.
        const void* room = appended.GetArray();
        for (int i = int(c.held.size()); i < c.size; ++i)
        {
            reserved.Add(i * 3);
            appended.Add(i * 3);
        }
        EXPECT_EQ(Items(appended), Items(reserved)) << c.size;
        if (c.size > int(c.held.size()))
        {
            EXPECT_EQ(appended.GetArray(), room) << "the room takes the appends without moving";
        }
    }
}

TEST(DezArray, CompactClearCopyCompare)
{
    DezArray<int> a = Make({1, 2, 3});
    EXPECT_EQ(a.GetCapacity(), 4);
    DezArray<int> b(a);
    // A copy is sized to the 3 items, not to the source's capacity of 4.
    EXPECT_EQ(b.GetCapacity(), 3);
    EXPECT_TRUE(a == b);
    b.SetLast(4);
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
    const DezArray<int>& same = b; // assignment to itself
    // Self-assignment must not release the block before its items have been read.
    b = same;
    EXPECT_EQ(Items(b), (std::vector<int>{1, 2, 3}));
    DezArray<int> empty;
    b = empty;
    EXPECT_EQ(b.GetArray(), nullptr);
    EXPECT_FALSE(a == b);

    a.Compact();
    EXPECT_EQ(a.GetCapacity(), 3);
    DezArray<int> moved(std::move(a));
    EXPECT_EQ(a.GetArray(), nullptr);
    EXPECT_EQ(Items(moved), (std::vector<int>{1, 2, 3}));
    moved.Clear();
    EXPECT_EQ(moved.GetCapacity(), 0);
    moved.Reserve(4);
    // Compacting an array that has room but no items drops the block altogether.
    moved.Compact();
    EXPECT_EQ(moved.GetArray(), nullptr);
}

TEST(DezArray, BulkOperations)
{
    DezArray<int> a = Make({3, 1, 2});
    a.Sort(&CompareInts);
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3}));

    EXPECT_TRUE(a.AddArray(Make({4, 5})));
    // The array is both source and target, so the number of items to append has to be fixed at 5
    // before the count starts to rise.
    EXPECT_TRUE(a.AddArray(a));
    EXPECT_EQ(Items(a), (std::vector<int>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));

    DezArray<int> u = Make({1, 2});
    // The second 3 is skipped because the first was just appended: duplicates within the source
    // count too.
    u.AddArrayNoDuplicate(Make({2, 3, 3, 1, 4}));
    EXPECT_EQ(Items(u), (std::vector<int>{1, 2, 3, 4}));

    // Each listed value removes one occurrence, the first. The 5 takes the one at index 4, the two
    // 1s take both 1s, and 9 matches nothing, so the last 5 stays.
    a.RemoveArray(Make({5, 1, 1, 9}));
    EXPECT_EQ(Items(a), (std::vector<int>{2, 3, 4, 2, 3, 4, 5}));
    a.RemoveArray(a);
    EXPECT_EQ(a.GetCount(), 0);
}

TEST(DezArray, PointersAndStructs)
{
    struct P
    {
        double x, y;
        bool operator==(const P& o) const { return x == o.x && y == o.y; }
    };
    DezArray<P> points;
    for (int i = 0; i < 100; ++i)
        points.Add(P{double(i), -double(i)});
    EXPECT_EQ(points.Find(P{50, -50}), 50);
    DezArray<const char*> texts;
    const char* t = "x";
    EXPECT_EQ(texts.AddUnique(t), 0);
    EXPECT_EQ(texts.AddUnique(t), 0);
    const char* const* raw = texts;
    EXPECT_EQ(raw[0], t);
    // The array also converts to a raw pointer, so an index that is not an int could be ambiguous
    // between the class's operator and the built-in one; these lines must compile.
    size_t index = 0;
    EXPECT_EQ(texts[index], t);
    EXPECT_EQ(texts[0u], t);
}

// Large bulk operations go through a value table; they must give what the
// item-by-item definitions give.
TEST(DezArray, LargeBulkOperationsMatchItemByItemResults)
{
    // A fixed seed and wrapping unsigned arithmetic give the same values on every run. At most 300
    // distinct values fill 2000 slots, so duplicates are plentiful.
    std::vector<int> base, other;
    unsigned x = 12345;
    auto next = [&x]
    {
        x = x * 1103515245u + 12345u;
        return int((x >> 16) % 300);
    };
    for (int i = 0; i < 2000; ++i)
        base.push_back(next());
    for (int i = 0; i < 700; ++i)
        other.push_back(next());

    DezArray<int> a, b;
    for (int v : base)
        a.Add(v);
    for (int v : other)
        b.Add(v);

    std::vector<int> expectUnique = base;
    for (int v : other)
        if (std::find(expectUnique.begin(), expectUnique.end(), v) == expectUnique.end())
            expectUnique.push_back(v);
    // Each value in the other list erases at most one item, the first match, so a value listed
    // twice can remove two.
    std::vector<int> expectRemoved = base;
    for (int v : other)
    {
        auto it = std::find(expectRemoved.begin(), expectRemoved.end(), v);
        if (it != expectRemoved.end())
            expectRemoved.erase(it);
    }

    DezArray<int> unique = a;
    unique.AddArrayNoDuplicate(b);
    EXPECT_EQ(Items(unique), expectUnique);
    DezArray<int> removed = a;
    removed.RemoveArray(b);
    EXPECT_EQ(Items(removed), expectRemoved);

    // Pointers, including null.
    DezArray<const int*> pointers, drop;
    // Every third entry is null, 1000 in all; the rest repeat addresses among the first 100 base
    // items, which stay valid because base no longer grows.
    for (int i = 0; i < 3000; ++i)
        pointers.Add(i % 3 ? &base[size_t(i) % 100] : nullptr);
    // Holds 25 nulls and 25 different addresses, each of them present in the larger array, so all
    // 50 removals find a match.
    for (int i = 0; i < 50; ++i)
        drop.Add(i % 2 ? &base[size_t(i)] : nullptr);
    int nulls = 0;
    for (int i = 0; i < pointers.GetCount(); ++i)
        nulls += pointers[i] == nullptr;
    pointers.RemoveArray(drop);
    int nullsAfter = 0;
    for (int i = 0; i < pointers.GetCount(); ++i)
        nullsAfter += pointers[i] == nullptr;
    // Null must behave as an ordinary value here: 25 listed nulls remove exactly 25, not all of
    // them and not none.
    EXPECT_EQ(nulls - nullsAfter, 25);
    EXPECT_EQ(pointers.GetCount(), 3000 - 50);
}
