/*
 * Checks a growable array that holds its values in raw storage and has to construct and destroy
 * them itself. An element type that counts its live objects shows whether each insertion, removal,
 * copy and move leaves exactly the expected number alive. A second test follows the capacity as
 * values are added one at a time.
 */
#include "diviva/objects/dezdynamicarray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{
// Raised by both constructors and lowered by the destructor. Assignment leaves it alone, because
// no object begins or ends there.
int gLive = 0;
struct Counted
{
    std::string text;
    Counted(const char* t = "") : text(t) { ++gLive; }
    Counted(const Counted& o) : text(o.text) { ++gLive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --gLive; }
};

std::vector<std::string> Texts(const DezDynamicArray<Counted>& a)
{
    std::vector<std::string> out;
    for (const Counted& c : a)
        out.push_back(c.text);
    return out;
}
} // namespace

TEST(DezDynamicArray, PushInsertRemoveKeepObjectsAlive)
{
    {
        DezDynamicArray<Counted> a;
        a.PushBack(Counted("a"));
        a.PushBack(Counted("b"), 2);
        EXPECT_EQ(Texts(a), (std::vector<std::string>{"a", "b", "b"}));
        // One value was held and two are added: 1 + 2 = 3 exceeds half again of 1, so the capacity
        // becomes 3.
        EXPECT_EQ(a.Capacity(), 3u) << "count + n when larger than half again";
        a.Insert(1, Counted("x"), 2);
        EXPECT_EQ(Texts(a), (std::vector<std::string>{"a", "x", "x", "b", "b"}));
        // An index past the end appends. The array is full at 5 values here, so the argument
        // refers into storage that growing replaces.
        a.Insert(99, a[0]); // inserting one of its own values while growing
        EXPECT_EQ(Texts(a), (std::vector<std::string>{"a", "x", "x", "b", "b", "a"}));
        a.Insert(0, Counted("0"), 0);
        EXPECT_EQ(a.Size(), 6u);
        a.Remove(1, 2);
        EXPECT_EQ(Texts(a), (std::vector<std::string>{"a", "b", "b", "a"}));
        // The count is cut to what is left: from index 3 of 4 values, one is removed.
        a.Remove(3, 10);
        a.PopBack();
        EXPECT_EQ(Texts(a), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(gLive, 2);

        DezDynamicArray<Counted> copy(a);
        EXPECT_EQ(gLive, 4);
        copy = a;
        DezDynamicArray<Counted> moved(std::move(copy));
        EXPECT_EQ(Texts(moved), Texts(a));
        a.Clear();
        // The two left belong to moved; the moved-from copy holds none.
        EXPECT_EQ(gLive, 2);
    }
    EXPECT_EQ(gLive, 0) << "the destructor destroys every value";
}

TEST(DezDynamicArray, GrowthByHalf)
{
    DezDynamicArray<int> a;
    std::vector<size_t> caps;
    for (int i = 0; i < 6; ++i)
    {
        a.PushBack(i);
        caps.push_back(a.Capacity());
    }
    // Each growth takes the larger of count + 1 and capacity * 3 / 2: from 3 both give 4, from 4
    // the half gives 6, and the sixth value still fits.
    EXPECT_EQ(caps, (std::vector<size_t>{1, 2, 3, 4, 6, 6}));
    a.Reserve(100);
    EXPECT_EQ(a.Capacity(), 100u);
    EXPECT_EQ(a[5], 5);
}
