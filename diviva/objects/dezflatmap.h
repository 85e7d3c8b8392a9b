// A hash table of small plain keys and values in one block of slots.
//
// Per-object look-ups of scenes of many objects (a reader's file identifiers,
// the nodes a walk has entered): a table of nodes would cost a heap block per
// entry and a cache miss per look-up. Here the entries stand in
// one array, found by linear probing from a mixed hash; the array doubles when
// it is seven eighths full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace diviva
{

/// Mixes the bits of a 64-bit word, so that keys that differ in a few low or
/// high bits (counters, aligned addresses) spread over the whole table.
inline uint64_t DezMixHash(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

/// Keys and values are plain (trivially copyable); `Hash` returns a 64-bit mixed
/// hash of a key (mixed again by the table), keys compare with ==.
template <typename Key, typename Value, typename Hash> class DezFlatMap
{
    static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<Value>,
                  "the table moves its entries as plain values");

public:
    /// The value of `key`; null when absent.
    Value* Find(const Key& key)
    {
        if (mCount == 0)
            return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & mMask)
        {
            Slot& slot = mSlots[i];
            if (!slot.used)
                return nullptr;
            if (slot.key == key)
                return &slot.value;
        }
    }
    const Value* Find(const Key& key) const { return const_cast<DezFlatMap*>(this)->Find(key); }
    bool Contains(const Key& key) const { return Find(key) != nullptr; }

    /// Adds `key` with `value` when absent (a present key keeps its value); the
    /// value slot and whether the key was added.
    std::pair<Value*, bool> Insert(const Key& key, const Value& value)
    {
        if ((mCount + 1) * 8 > mSlots.size() * 7)
            Grow();
        for (size_t i = Home(key);; i = (i + 1) & mMask)
        {
            Slot& slot = mSlots[i];
            if (!slot.used)
            {
                slot = Slot{key, value, true};
                ++mCount;
                return {&slot.value, true};
            }
            if (slot.key == key)
                return {&slot.value, false};
        }
    }

    /// Removes every entry for which `drop(key, value)` holds.
    template <typename Drop> void EraseIf(Drop&& drop)
    {
        std::vector<Slot> kept;
        for (const Slot& slot : mSlots)
            if (slot.used && !drop(slot.key, slot.value))
                kept.push_back(slot);
        if (kept.size() == mCount)
            return;
        Clear();
        for (const Slot& slot : kept)
            Insert(slot.key, slot.value);
    }

    size_t Size() const { return mCount; }
    bool Empty() const { return mCount == 0; }
    /// Forgets every entry and gives the memory back.
    void Clear()
    {
        std::vector<Slot>().swap(mSlots);
        mCount = 0;
        mMask = 0;
    }

private:
    struct Slot
    {
        Key key;
        Value value;
        bool used;
    };
    size_t Home(const Key& key) const { return static_cast<size_t>(DezMixHash(Hash()(key))) & mMask; }
    void Grow()
    {
        std::vector<Slot> old;
        old.swap(mSlots);
        mSlots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        mMask = mSlots.size() - 1;
        mCount = 0;
        for (const Slot& slot : old)
            if (slot.used)
                Insert(slot.key, slot.value);
    }

    std::vector<Slot> mSlots;
    size_t mCount = 0;
    size_t mMask = 0;
};

} // namespace diviva
