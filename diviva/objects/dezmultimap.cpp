/*
 * Implements two sorted pair arrays that allow equal keys, one keyed by integers and one by owned
 * copies of C strings. Each array is a sorted run [0, mSorted) followed by pairs in arrival order,
 * and mPending maps each waiting key to the index of its newest pair. Add appends at the end; a
 * plain lookup tries mPending and then searches the run, while operations that depend on positions
 * first call Settle to merge the tail. Separately, mNeedsSorting marks an array whose whole order
 * went stale, and Sort restores it.
 */
#include "diviva/objects/dezmultimap.h"

#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

namespace diviva
{

namespace
{
// Blocks after growth for one more pair: at least one more block, and half the
// current number more, so that filling a map costs linear copying overall.
int GrownBlockCount(int blocks, int perBlock)
{
    // From 0 blocks this gives 1, from 4 it gives 6. The sum is done in 64 bits, since the pair
    // count must stay within int; near that limit growth is capped, and it throws once no further
    // block fits.
    long long grown = std::max<long long>(blocks + 1LL, blocks + blocks / 2LL);
    if (grown * perBlock > INT_MAX)
    {
        grown = INT_MAX / perBlock;
        if (grown <= blocks)
            throw std::bad_alloc();
    }
    return int(grown);
}

template <typename Pair> Pair* Reallocate(Pair* items, int blocks, int perBlock)
{
    return static_cast<Pair*>(
        DezRealloc(items, DezAllocSize(size_t(blocks) * size_t(perBlock), sizeof(Pair))));
}

// Case-insensitive compare over ASCII letters only, independent of the locale.
int CompareNoCase(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y)
    {
        unsigned cx = *x, cy = *y;
        // The subtraction is unsigned, so characters below 'A' wrap to huge values and one test
        // covers both ends of the range. Because upper case folds to lower, '_' sorts before every
        // letter.
        if (cx - 'A' < 26u)
            cx += 'a' - 'A';
        if (cy - 'A' < 26u)
            cy += 'a' - 'A';
        if (cx != cy || cx == 0)
            return int(cx) - int(cy);
    }
}

// Merges the pending pairs [sorted, count) into the sorted run [0, sorted): the
// pending ones are sorted newest first among equal keys and go before the equal
// keys already sorted, exactly where one-by-one sorted insertion puts them.
template <typename Pair, typename Less> void MergePending(Pair* items, int sorted, int count, Less less)
{
    if (sorted >= count)
        return;
    // Reversing puts the newest pair first, and the stable sort keeps it so among equals. With the
    // run 3, 5(old) and pending 5(a), 5(b), the result is 3, 5(b), 5(a), 5(old).
    std::reverse(items + sorted, items + count);
    std::stable_sort(items + sorted, items + count, less);
    // The test is strict: when the keys at the boundary are equal, the pending pair has to move
    // ahead of the older one, so a merge is still needed.
    if (sorted == 0 || less(items[sorted - 1], items[sorted]))
        return; // already in order
    auto* merged = static_cast<Pair*>(DezMalloc(DezAllocSize(size_t(count), sizeof(Pair))));
    // std::merge takes from its first range on ties: the pending (newer) pairs.
    std::merge(items + sorted, items + count, items, items + sorted, merged, less);
    std::memcpy(items, merged, size_t(count) * sizeof(Pair));
    DezFree(merged);
}
} // namespace

// ---------------------------------------------------------------------------
// DezMultiMap

DezMultiMap::DezMultiMap(int itemPerBlock) : mItemPerBlock(itemPerBlock > 0 ? itemPerBlock : 1) {}

DezMultiMap::DezMultiMap(const DezMultiMap& other) : mItemPerBlock(other.mItemPerBlock)
{
    *this = other;
}

DezMultiMap& DezMultiMap::operator=(const DezMultiMap& other)
{
    if (this == &other)
        return *this;
    // Merges the source first, because only its array is copied and not its pending index.
    other.Settle();
    Pair* items = nullptr;
    if (other.mBlockCount > 0)
    {
        // The copy is filled before Clear drops the old array, so an exception up to here leaves
        // this map as it was.
        items = Reallocate<Pair>(nullptr, other.mBlockCount, other.mItemPerBlock);
        std::memcpy(items, other.mItems, size_t(other.mCount) * sizeof(Pair));
    }
    Clear();
    mItems = items;
    mCount = other.mCount;
    mBlockCount = other.mBlockCount;
    mItemPerBlock = other.mItemPerBlock;
    mNeedsSorting = other.mNeedsSorting;
    mSorted = mCount;
    return *this;
}

DezMultiMap::~DezMultiMap()
{
    Clear();
}

void DezMultiMap::Clear()
{
    DezFree(mItems);
    mItems = nullptr;
    mCount = 0;
    mBlockCount = 0;
    mNeedsSorting = false;
    mSorted = 0;
    mPending.clear();
}

void DezMultiMap::Settle() const
{
    if (mSorted == mCount)
        return;
    // Const callers may get here: the order of the array changes, but not the set of pairs.
    // Emptying mPending afterwards is essential, since its indices refer to the old positions.
    MergePending(mItems, mSorted, mCount, [](const Pair& a, const Pair& b) { return a.mKey < b.mKey; });
    mSorted = mCount;
    mPending.clear();
}

void DezMultiMap::GrowForOne()
{
    if (mCount < mBlockCount * mItemPerBlock)
        return;
    int blocks = GrownBlockCount(mBlockCount, mItemPerBlock);
    mItems = Reallocate(mItems, blocks, mItemPerBlock);
    mBlockCount = blocks;
}

// Over the sorted run.
int DezMultiMap::LowerBound(unsigned long long key) const
{
    // Finds the first position whose key is not below `key`, or mSorted when there is none. For
    // keys 1, 3, 3, 7 and key 3, mid goes 2, 1, 0 and the result is 1, the first of the equals.
    int low = 0, high = mSorted;
    while (low < high)
    {
        int mid = low + (high - low) / 2;
        if (mItems[mid].mKey < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Always adds a pair, even for a key already present; the new one then hides the older ones from
// Get. Adding 1, 3, 2, 3 leaves the run 1, 3 and the pending indices 2 for key 2 and 3 for the
// second 3. An equal key cannot extend the run, because it belongs before its older twin.
bool DezMultiMap::Add(unsigned long long key, unsigned long long item)
{
    Sort();
    GrowForOne();
    mItems[mCount] = Pair{key, item};
    // Keys arriving in ascending order extend the sorted run; others wait.
    if (mSorted == mCount && (mCount == 0 || mItems[mCount - 1].mKey < key))
        ++mSorted;
    else
        mPending[key] = mCount;
    ++mCount;
    return true;
}

unsigned long long DezMultiMap::Get(unsigned long long key, int* index)
{
    Sort();
    if (!index)
    {
        // Without an index to report, the pending pairs can stay unmerged, so alternating Add and
        // Get does not pay for a merge each time. A result of 0 can mean an absent key or a stored
        // 0.
        Pair* pair = FindEqual(key);
        return pair ? pair->mItem : 0;
    }
    Settle();
    int found = LowerBound(key);
    if (found < mCount && mItems[found].mKey == key)
    {
        if (index)
            *index = found;
        return mItems[found].mItem;
    }
    if (index)
        *index = -1;
    return 0;
}

DezMultiMap::Pair* DezMultiMap::FindEqual(unsigned long long key) const
{
    // The newest pending pair of a key comes first among its equals.
    if (!mPending.empty())
    {
        auto pending = mPending.find(key);
        if (pending != mPending.end())
            return mItems + pending->second;
    }
    // With pairs pending, `found` may equal mSorted and point at a waiting pair. That cannot give
    // a false match, since every pending key was already looked up above.
    int found = LowerBound(key);
    return found < mCount && mItems[found].mKey == key ? mItems + found : nullptr;
}

bool DezMultiMap::SetItem(unsigned long long key, unsigned long long item)
{
    Sort();
    Pair* pair = FindEqual(key);
    if (!pair)
        return false;
    pair->mItem = item;
    return true;
}

bool DezMultiMap::Remove(unsigned long long key)
{
    Sort();
    // Must come before FindEqual, so that the pair's position is the final one when it is removed.
    // Only the newest pair of the key goes; an older one becomes visible again.
    Settle();
    Pair* pair = FindEqual(key);
    return pair && RemoveFromIndex(int(pair - mItems));
}

bool DezMultiMap::RemoveItem(unsigned long long item)
{
    // One pass that keeps the pairs that stay, in their order.
    Settle();
    int kept = 0;
    for (int i = 0; i < mCount; ++i)
        if (mItems[i].mItem != item)
            mItems[kept++] = mItems[i];
    // Drops every pair holding the item, whatever its key; the block count is unchanged, so the
    // room is reused by later adds.
    bool removed = kept != mCount;
    mCount = kept;
    mSorted = kept;
    return removed;
}

bool DezMultiMap::RemoveFromIndex(int index)
{
    if (index < 0 || index >= mCount)
        return false;
    // `index` refers to the merged order. Closing the gap keeps the order, so the whole array
    // remains one sorted run.
    Settle();
    std::memmove(mItems + index, mItems + index + 1, size_t(mCount - index - 1) * sizeof(Pair));
    --mCount;
    mSorted = mCount;
    return true;
}

unsigned long long DezMultiMap::GetFromIndex(int index, unsigned long long* key)
{
    // Out of range, `key` is left untouched.
    if (index < 0 || index >= mCount)
        return 0;
    Sort();
    Settle();
    if (key)
        *key = mItems[index].mKey;
    return mItems[index].mItem;
}

void DezMultiMap::Sort()
{
    if (!mNeedsSorting)
        return;
    Settle();
    // Stable, so that pairs of equal keys keep their order.
    std::stable_sort(mItems, mItems + mCount, [](const Pair& a, const Pair& b) { return a.mKey < b.mKey; });
    mNeedsSorting = false;
}

void DezMultiMap::Swap()
{
    // The pending index is keyed by the old keys, so it must be emptied before the exchange.
    // Afterwards the pairs (1, 9) and (2, 4) become (4, 2) and (9, 1).
    Settle();
    for (int i = 0; i < mCount; ++i)
        std::swap(mItems[i].mKey, mItems[i].mItem);
    mNeedsSorting = true;
    Sort();
}

// ---------------------------------------------------------------------------
// DezCharPtrSet

DezCharPtrSet::DezCharPtrSet(int itemPerBlock) : mItemPerBlock(itemPerBlock > 0 ? itemPerBlock : 1) {}

DezCharPtrSet::~DezCharPtrSet()
{
    Clear();
}

void DezCharPtrSet::Clear()
{
    // The pending index holds views into the key strings, so it goes before they are freed.
    mPending.clear();
    for (int i = 0; i < mCount; ++i)
        DezFree(mItems[i].mKey);
    DezFree(mItems);
    mItems = nullptr;
    mCount = 0;
    mBlockCount = 0;
    mNeedsSorting = false;
    mSorted = 0;
}

size_t DezCharPtrSet::KeyHash::operator()(std::string_view key) const
{
    // FNV-1a over the bytes, ASCII letters folded unless the set is case-sensitive.
    size_t hash = 14695981039346656037ull;
    for (unsigned char c : key)
    {
        // Folds the same letters as CompareNoCase; keys that compare equal must hash equally, or a
        // pending pair would be missed.
        if (!mSet->mCaseSensitive && unsigned(c - 'A') < 26u)
            c = (unsigned char)(c + ('a' - 'A'));
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

bool DezCharPtrSet::KeyEqual::operator()(std::string_view a, std::string_view b) const
{
    // Compare reads up to the NUL and not to the view's length, so views used here must end at a
    // terminator. Those made by Add and FindEqual do.
    return a.size() == b.size() && mSet->Compare(a.data(), b.data()) == 0;
}

void DezCharPtrSet::Settle() const
{
    if (mSorted == mCount)
        return;
    // The pairs move but the key strings stay where they are, so pointers to the strings survive
    // the merge.
    MergePending(mItems, mSorted, mCount,
                 [this](const Pair& a, const Pair& b) { return Compare(a.mKey, b.mKey) < 0; });
    mSorted = mCount;
    mPending.clear();
}

int DezCharPtrSet::Compare(const char* a, const char* b) const
{
    return mCaseSensitive ? std::strcmp(a, b) : CompareNoCase(a, b);
}

void DezCharPtrSet::GrowForOne()
{
    if (mCount < mBlockCount * mItemPerBlock)
        return;
    int blocks = GrownBlockCount(mBlockCount, mItemPerBlock);
    mItems = Reallocate(mItems, blocks, mItemPerBlock);
    mBlockCount = blocks;
}

// Over the sorted run.
int DezCharPtrSet::LowerBound(const char* text) const
{
    int low = 0, high = mSorted;
    while (low < high)
    {
        int mid = low + (high - low) / 2;
        if (Compare(mItems[mid].mKey, text) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Stores its own copy of the text, and keeps duplicates as separate pairs. For a key already
// pending, insert_or_assign updates the index but keeps the view of the earlier copy; that copy
// stays alive because its pair remains in the array until after the index is emptied.
bool DezCharPtrSet::Add(const char* text, unsigned long long item)
{
    if (!text)
        return false;
    Sort();
    GrowForOne();
    char* key = DezStrDup(text);
    mItems[mCount] = Pair{key, item};
    // Keys arriving in order extend the sorted run; others wait.
    if (mSorted == mCount && (mCount == 0 || Compare(mItems[mCount - 1].mKey, key) < 0))
        ++mSorted;
    else
        mPending.insert_or_assign(std::string_view(key), mCount);
    ++mCount;
    return true;
}

unsigned long long DezCharPtrSet::Get(const char* text, int* index)
{
    Sort();
    // A reported position has to be the merged one; without that request the pending pairs may
    // wait.
    if (index)
        Settle();
    Pair* pair = FindEqual(text);
    if (index)
        *index = pair ? int(pair - mItems) : -1;
    return pair ? pair->mItem : 0;
}

DezCharPtrSet::Pair* DezCharPtrSet::FindEqual(const char* text) const
{
    if (!text)
        return nullptr;
    // The newest pending pair of a key comes first among its equals.
    if (!mPending.empty())
    {
        auto pending = mPending.find(std::string_view(text));
        if (pending != mPending.end())
            return mItems + pending->second;
    }
    int found = LowerBound(text);
    return found < mCount && Compare(mItems[found].mKey, text) == 0 ? mItems + found : nullptr;
}

bool DezCharPtrSet::Remove(const char* text)
{
    Sort();
    Settle();
    Pair* pair = FindEqual(text);
    return pair && RemoveFromIndex(int(pair - mItems));
}

bool DezCharPtrSet::RemoveFromIndex(int index)
{
    if (index < 0 || index >= mCount)
        return false;
    // Besides fixing the positions, this empties the pending index, so no view is left on the
    // string freed next.
    Settle();
    DezFree(mItems[index].mKey);
    std::memmove(mItems + index, mItems + index + 1, size_t(mCount - index - 1) * sizeof(Pair));
    --mCount;
    mSorted = mCount;
    return true;
}

unsigned long long DezCharPtrSet::GetFromIndex(int index, const char** key)
{
    if (index < 0 || index >= mCount)
    {
        if (key)
            *key = nullptr;
        return 0;
    }
    Sort();
    Settle();
    // The set still owns this string: the pointer ends with the pair's removal or Clear.
    if (key)
        *key = mItems[index].mKey;
    return mItems[index].mItem;
}

unsigned long long& DezCharPtrSet::operator[](int index)
{
    // The range is checked only in builds with assertions. The reference points into the array, so
    // a later Add, removal or reordering can invalidate it or make it refer to another pair.
    assert(index >= 0 && index < mCount);
    Sort();
    Settle();
    return mItems[index].mItem;
}

void DezCharPtrSet::Sort()
{
    if (!mNeedsSorting)
        return;
    Settle();
    std::stable_sort(mItems, mItems + mCount,
                     [this](const Pair& a, const Pair& b) { return Compare(a.mKey, b.mKey) < 0; });
    mNeedsSorting = false;
}

void DezCharPtrSet::SetCaseSensitive(bool caseSensitive)
{
    // The pending index hashes under the current rule: merge it away first.
    Settle();
    // Only marks the order as stale; the next call that runs Sort reorders under the new rule.
    // Fewer than two pairs are in order under either rule.
    if (caseSensitive != mCaseSensitive && mCount > 1)
        mNeedsSorting = true;
    mCaseSensitive = caseSensitive;
}

} // namespace diviva
