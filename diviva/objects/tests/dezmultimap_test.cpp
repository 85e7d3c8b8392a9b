/*
 * Tests two sorted collections of key and item pairs that allow equal keys: one keyed by unsigned
 * 64-bit numbers, the other by text with selectable case sensitivity. Small cases fix the rules
 * for order, duplicates, bad positions and absent keys. Two long random runs then mirror each
 * operation in a plain sorted vector and compare results and counts after each step. Both models
 * place a new pair before its equals, so the newest pair is the one that look-ups, changes and
 * removals by key reach first.
 */
#include "diviva/objects/dezmultimap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace diviva;

namespace
{
// Reads by position, so the result shows the sorted order and includes duplicates.
std::vector<unsigned long long> MapKeys(DezMultiMap& map)
{
    std::vector<unsigned long long> keys;
    for (int i = 0; i < map.GetCount(); ++i)
    {
        unsigned long long key = 0;
        map.GetFromIndex(i, &key);
        keys.push_back(key);
    }
    return keys;
}
} // namespace

TEST(DezMultiMap, SortedInsertionAndLookup)
{
    DezMultiMap map(0);
    EXPECT_TRUE(map.Add(5, 50));
    EXPECT_TRUE(map.Add(1, 10));
    EXPECT_TRUE(map.Add(3, 30));
    unsigned long long key = 0;
    EXPECT_EQ(map.GetFromIndex(0, &key), 10u);
    EXPECT_EQ(key, 1u);
    // A position out of range gives 0, the same as a stored item of 0, so callers need the count
    // to tell them apart.
    EXPECT_EQ(map.GetFromIndex(3), 0u);
    EXPECT_EQ(map.GetFromIndex(-1), 0u);

    // Starts at a value that is neither right nor -1, so the check below proves that a failed
    // look-up writes the index.
    int index = 7;
    EXPECT_EQ(map.Get(4, &index), 0u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(map.Get(3, &index), 30u);
    EXPECT_EQ(index, 1);
    ASSERT_NE(map.FindEqual(5), nullptr);
    EXPECT_EQ(map.FindEqual(5)->mItem, 50u);
    EXPECT_EQ(map.FindEqual(6), nullptr);

    // Unsigned order: the largest 64-bit key sorts last.
    map.Add(~0ull, 1);
    EXPECT_EQ(MapKeys(map), (std::vector<unsigned long long>{1, 3, 5, ~0ull}));
}

TEST(DezMultiMap, DuplicateKeysAndRemoval)
{
    // The argument is no limit: four pairs go into a map created with 2.
    DezMultiMap map(2);
    map.Add(2, 20);
    map.Add(2, 21); // a new pair goes before the equal keys present
    map.Add(1, 99);
    map.Add(3, 99);
    EXPECT_EQ(map.Get(2), 21u);
    // Changes the first of the equal pairs, the one holding 21; the pair with 20 keeps its item.
    EXPECT_TRUE(map.SetItem(2, 22));
    EXPECT_FALSE(map.SetItem(4, 1));
    EXPECT_EQ(map.Get(2), 22u);
    // Takes away only the first pair with this key, which uncovers the older item 20.
    EXPECT_TRUE(map.Remove(2));
    EXPECT_EQ(map.Get(2), 20u);
    EXPECT_FALSE(map.Remove(7));
    // Both pairs holding 99, under keys 1 and 3, go in one call, so the second call finds nothing.
    EXPECT_TRUE(map.RemoveItem(99));
    EXPECT_FALSE(map.RemoveItem(99));
    EXPECT_EQ(MapKeys(map), (std::vector<unsigned long long>{2}));
    EXPECT_FALSE(map.RemoveFromIndex(1));
    EXPECT_FALSE(map.RemoveFromIndex(-1));
    EXPECT_TRUE(map.RemoveFromIndex(0));
    EXPECT_EQ(map.GetCount(), 0);
}

TEST(DezMultiMap, CopySwapAndManyRandomKeys)
{
    DezMultiMap map(20);
    std::mt19937_64 rng(7);
    std::vector<unsigned long long> keys;
    for (int i = 0; i < 2000; ++i)
    {
        // 2000 pairs over 500 keys force many duplicates, and adding them unsorted leaves the
        // ordering to the map.
        unsigned long long k = rng() % 500;
        keys.push_back(k);
        map.Add(k, k * 2);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(MapKeys(map), keys);

    DezMultiMap copy(map);
    EXPECT_EQ(MapKeys(copy), keys);
    // Clearing the copy must not touch the source, which is assigned again below and still has its
    // 2000 pairs.
    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
    copy = map;
    EXPECT_EQ(copy.GetCount(), 2000);

    DezMultiMap small;
    small.Add(1, 30);
    small.Add(2, 10);
    // Exchanges key and item in each pair and sorts anew: (1, 30) and (2, 10) become (10, 2) and
    // (30, 1).
    small.Swap();
    unsigned long long key = 0;
    EXPECT_EQ(small.GetFromIndex(0, &key), 2u);
    EXPECT_EQ(key, 10u);
    EXPECT_EQ(small.Get(30), 1u);
}

TEST(DezCharPtrSet, CaseInsensitiveByDefault)
{
    DezCharPtrSet set(20);
    EXPECT_FALSE(set.IsCaseSensitive());
    std::string text = "abc";
    set.Add(text.c_str(), 1);
    text[0] = 'z'; // the set holds its own copy
    set.Add("Zeta", 2);
    set.Add("beta", 3);
    set.Add("ALPHA", 4);
    // A null key is refused, and the order and count checks below confirm that nothing was stored.
    EXPECT_FALSE(set.Add(nullptr, 5));

    int index = -5;
    EXPECT_EQ(set.Get("ABC", &index), 1u);
    // "abc" comes before "ALPHA" because, with case ignored, b sorts before l.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(set.Get("missing", &index), 0u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(set.Get(nullptr, &index), 0u);

    std::vector<std::string> names;
    for (int i = 0; i < set.GetCount(); ++i)
    {
        const char* key = nullptr;
        set.GetFromIndex(i, &key);
        names.push_back(key);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"abc", "ALPHA", "beta", "Zeta"}));
    const char* key = "x";
    EXPECT_EQ(set.GetFromIndex(4, &key), 0u);
    // A failed call resets the key to null, so an earlier pointer is not mistaken for a result.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(set[3], 2u);
    // The index operator takes a position, not a key, and gives write access to the item; position
    // 3 is "Zeta".
    set[3] = 9;
    EXPECT_EQ(set.Get("zeta"), 9u);
}

TEST(DezCharPtrSet, CaseSensitiveAndRemoval)
{
    DezCharPtrSet set;
    set.Add("b", 1);
    set.Add("B", 2);
    set.Add("a", 3);
    // "b" and "B" were equal keys until now and both were kept. The switch has to sort the
    // existing pairs again, or searches would run over an order that no longer fits the
    // comparison.
    set.SetCaseSensitive(true);
    // Byte order after the switch: upper case first.
    const char* key = nullptr;
    EXPECT_EQ(set.GetFromIndex(0, &key), 2u);
    EXPECT_STREQ(key, "B");
    EXPECT_EQ(set.Get("b"), 1u);
    EXPECT_EQ(set.FindEqual("A"), nullptr);

    EXPECT_TRUE(set.Remove("B"));
    // The remaining "b" no longer counts as equal, so there is nothing left to remove.
    EXPECT_FALSE(set.Remove("B"));
    // Two pairs remain, so 2 is one past the last position.
    EXPECT_FALSE(set.RemoveFromIndex(2));
    EXPECT_TRUE(set.RemoveFromIndex(0));
    EXPECT_EQ(set.GetCount(), 1);
    set.Clear();
    EXPECT_EQ(set.GetCount(), 0);
    set.Add("again", 1);
    EXPECT_EQ(set.Get("AGAIN"), 0u) << "still case-sensitive after Clear";
}

// Mixed random operations against a plain model of sorted insertion (a new pair goes
// before its equal keys): look-ups between out-of-order additions must see every
// pair, and positions must match once asked for.
TEST(DezMultiMap, MatchesSortedInsertionUnderMixedOperations)
{
    DezMultiMap map(4);
    std::vector<std::pair<unsigned long long, unsigned long long>> model;
    std::mt19937_64 rng(11);
    // Finds the first pair whose key is not below the given one. Inserting there puts a new pair
    // before its equals, and erasing there removes the newest.
    auto lower = [&](unsigned long long key)
    {
        return std::lower_bound(model.begin(), model.end(), key,
                                [](const auto& pair, unsigned long long k) { return pair.first < k; });
    };
    for (int step = 0; step < 20000; ++step)
    {
        // Keys come from a small range to provoke duplicates, while items use all 64 bits, so
        // mixing up two equal keys would show in the items.
        unsigned long long key = rng() % 300, item = rng();
        // Three of eight cases add and one removes, so the map tends to grow during the run.
        switch (rng() % 8)
        {
        case 0:
        case 1:
        case 2:
            map.Add(key, item);
            model.insert(lower(key), {key, item});
            break;
        case 3:
        {
            auto it = lower(key);
            bool present = it != model.end() && it->first == key;
            EXPECT_EQ(map.Get(key), present ? it->second : 0u);
            break;
        }
        case 4:
        {
            // Neither a valid position nor the -1 for an absent key, so an index left unwritten is
            // noticed.
            int index = -2;
            auto it = lower(key);
            bool present = it != model.end() && it->first == key;
            map.Get(key, &index);
            EXPECT_EQ(index, present ? int(it - model.begin()) : -1);
            break;
        }
        case 5:
        {
            auto it = lower(key);
            bool present = it != model.end() && it->first == key;
            EXPECT_EQ(map.SetItem(key, item), present);
            if (present)
                it->second = item;
            break;
        }
        case 6:
        {
            auto it = lower(key);
            bool present = it != model.end() && it->first == key;
            EXPECT_EQ(map.Remove(key), present);
            if (present)
                model.erase(it);
            break;
        }
        default:
            // An empty model has no position to pick, and the modulo below would divide by zero.
            if (!model.empty())
            {
                int index = int(rng() % model.size());
                unsigned long long k = 0;
                EXPECT_EQ(map.GetFromIndex(index, &k), model[size_t(index)].second);
                EXPECT_EQ(k, model[size_t(index)].first);
            }
        }
        ASSERT_EQ(map.GetCount(), int(model.size()));
    }
    DezMultiMap copy(map);
    // Reads the pair array directly, without a call by position first, so the copy must already
    // hold its pairs in sorted order.
    for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(copy.GetPairs()[i].mItem, model[i].second);
}

TEST(DezCharPtrSet, MatchesSortedInsertionUnderMixedOperations)
{
    DezCharPtrSet set(8);
    std::vector<std::pair<std::string, unsigned long long>> model;
    std::mt19937_64 rng(5);
    // Folds only the letters A to Z, which is enough for the keys made below.
    auto fold = [](std::string s)
    {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return s;
    };
    auto lower = [&](const std::string& key)
    {
        // Both sides are folded, matching the set's default of ignoring case.
        return std::lower_bound(model.begin(), model.end(), fold(key),
                                [&](const auto& pair, const std::string& k) { return fold(pair.first) < k; });
    };
    for (int step = 0; step < 20000; ++step)
    {
        // Digits sort as text, so "Node10" comes before "Node2" in the set and in the model.
        std::string key = "Node" + std::to_string(rng() % 200);
        if (rng() % 2)
            key[0] = 'n'; // the same key in another letter case
        unsigned long long item = rng();
        // Found before the switch and used by its cases; it stays valid because the model changes
        // only at the end of a case.
        auto it = lower(key);
        bool present = it != model.end() && fold(it->first) == fold(key);
        switch (rng() % 6)
        {
        case 0:
        case 1:
        case 2:
            set.Add(key.c_str(), item);
            // Keeps the spelling as given, so "Node7" and "node7" stand side by side as equal
            // keys.
            model.insert(it, {key, item});
            break;
        case 3:
            EXPECT_EQ(set.Get(key.c_str()), present ? it->second : 0u);
            break;
        case 4:
        {
            int index = -2;
            set.Get(key.c_str(), &index);
            EXPECT_EQ(index, present ? int(it - model.begin()) : -1);
            break;
        }
        default:
            EXPECT_EQ(set.Remove(key.c_str()), present);
            if (present)
                model.erase(it);
        }
        ASSERT_EQ(set.GetCount(), int(model.size()));
    }
    for (size_t i = 0; i < model.size(); ++i)
    {
        const char* key = nullptr;
        EXPECT_EQ(set.GetFromIndex(int(i), &key), model[i].second);
        // Compares the exact spelling, which shows that equal keys kept their own letter case and
        // their order.
        EXPECT_EQ(key, model[i].first);
    }
}
