// DezMultiMap and DezCharPtrSet: sorted arrays of (key, item) pairs searched by
// bisection. DezMultiMap keys are 64-bit numbers, DezCharPtrSet keys are texts the
// set owns. Equal keys may repeat; a new pair goes before the pairs of an equal key.
//
// Pairs that arrive out of order are not shifted into place one by one (quadratic
// for keys in random order): they wait in a pending run behind the sorted run, with
// a hash index from key to the newest pending pair, so look-ups by key stay cheap.
// The first operation that needs sorted positions merges the pending run in one
// pass (sort plus merge). What callers see is the same as with sorted insertion.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>

namespace diviva
{

class DezMultiMap
{
public:
    /// One (key, item) pair.
    struct Pair
    {
        unsigned long long mKey;
        unsigned long long mItem;
    };

    /// An empty map whose storage grows `itemPerBlock` pairs at a time (0 or less gives 1).
    explicit DezMultiMap(int itemPerBlock = 1);
    DezMultiMap(const DezMultiMap& other);
    DezMultiMap& operator=(const DezMultiMap& other);
    ~DezMultiMap();

    /// Free everything.
    void Clear();

    /// Insert (key, item) at its sorted place; always true.
    bool Add(unsigned long long key, unsigned long long item);
    /// The item of a pair with `key` and its index, or 0 and index -1.
    unsigned long long Get(unsigned long long key, int* index = nullptr);
    /// A pair with `key`, or null (no sorting first).
    Pair* FindEqual(unsigned long long key) const;
    /// Replace the item of a pair with `key`; false when there is none.
    bool SetItem(unsigned long long key, unsigned long long item);
    /// Remove one pair with `key`; true when one was removed.
    bool Remove(unsigned long long key);
    /// Remove every pair whose item equals `item`; true when any was.
    bool RemoveItem(unsigned long long item);
    /// Remove the pair at `index`; false for an index outside [0, count).
    bool RemoveFromIndex(int index);
    /// The item of the pair at `index` (sorted order) and its key; 0 outside [0, count).
    unsigned long long GetFromIndex(int index, unsigned long long* key = nullptr);
    /// Sort by key (unsigned) when the map is marked unsorted.
    void Sort();
    /// Exchange key and item in every pair, then sort.
    void Swap();

    /// Number of pairs.
    int GetCount() const { return mCount; }
    /// The pairs, in key order unless marked unsorted; null without storage.
    const Pair* GetPairs() const
    {
        Settle();
        return mItems;
    }

private:
    int LowerBound(unsigned long long key) const;
    void GrowForOne();
    // Merges the pending run into the sorted run.
    void Settle() const;

    Pair* mItems = nullptr;
    int mCount = 0;
    int mBlockCount = 0;
    int mItemPerBlock = 1;
    bool mNeedsSorting = false;
    // Pairs [0, mSorted) are in key order; [mSorted, mCount) are pending, oldest first.
    mutable int mSorted = 0;
    // Key -> index of its newest pending pair.
    mutable std::unordered_map<unsigned long long, int> mPending;
};

class DezCharPtrSet
{
public:
    /// One (key, item) pair; the key is the set's own copy.
    struct Pair
    {
        char* mKey;
        unsigned long long mItem;
    };

    /// An empty case-insensitive set whose storage grows `itemPerBlock` pairs at a time.
    explicit DezCharPtrSet(int itemPerBlock = 1);
    DezCharPtrSet(const DezCharPtrSet&) = delete;
    DezCharPtrSet& operator=(const DezCharPtrSet&) = delete;
    ~DezCharPtrSet();

    /// Free every key copy and the storage.
    void Clear();

    /// Insert a copy of `text` with `item` at its sorted place (equal keys may repeat);
    /// false for a null text.
    bool Add(const char* text, unsigned long long item);
    /// The item of a pair with key `text` and its index, or 0 and index -1.
    unsigned long long Get(const char* text, int* index = nullptr);
    /// A pair with key `text`, or null (no sorting first).
    Pair* FindEqual(const char* text) const;
    /// Remove one pair with key `text`; true when one was removed.
    bool Remove(const char* text);
    /// Remove the pair at `index` and free its key copy; false outside [0, count).
    bool RemoveFromIndex(int index);
    /// The item at `index` (sorted order) and its key; 0 and a null key outside [0, count).
    unsigned long long GetFromIndex(int index, const char** key = nullptr);
    /// The item at `index`; the caller guarantees 0 <= index < count.
    unsigned long long& operator[](int index);
    /// Sort by key when the set is marked unsorted.
    void Sort();

    /// Compare keys with strcmp (true) or without regard to ASCII letter case (false,
    /// the default). Changing it re-sorts the set before its next look-up.
    void SetCaseSensitive(bool caseSensitive);
    bool IsCaseSensitive() const { return mCaseSensitive; }

    /// Number of pairs.
    int GetCount() const { return mCount; }

private:
    // Hash and equality of keys under the set's letter-case rule.
    struct KeyHash
    {
        const DezCharPtrSet* mSet;
        size_t operator()(std::string_view key) const;
    };
    struct KeyEqual
    {
        const DezCharPtrSet* mSet;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    int Compare(const char* a, const char* b) const;
    int LowerBound(const char* text) const;
    void GrowForOne();
    // Merges the pending run into the sorted run.
    void Settle() const;

    Pair* mItems = nullptr;
    int mCount = 0;
    int mBlockCount = 0;
    int mItemPerBlock = 1;
    bool mNeedsSorting = false;
    bool mCaseSensitive = false;
    // Pairs [0, mSorted) are in key order; [mSorted, mCount) are pending, oldest first.
    mutable int mSorted = 0;
    // Key (viewing the set's own copy) -> index of its newest pending pair.
    mutable std::unordered_map<std::string_view, int, KeyHash, KeyEqual> mPending{16, KeyHash{this},
                                                                                  KeyEqual{this}};
};

} // namespace diviva
