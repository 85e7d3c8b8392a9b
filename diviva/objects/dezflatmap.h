// DezFlatMap: the library's one hash table with open addressing, for small plain
// keys and values in one block of slots.
//
// Per-object look-ups of scenes of many objects (a reader's file identifiers, the
// nodes a walk has entered, a pose's nodes, an evaluator's node states, a mesh's
// point pairs, the values a bulk array operation counts): a table of nodes would
// cost a heap block per entry and a cache miss per look-up. Here the entries stand
// in one block from the library's allocation functions, found by linear probing
// from a hash; the block doubles when it passes its load (seven eighths by
// default, half for tables probed mostly for absent keys), or is sized once up
// front. Removal moves later entries of a run back, so no probe stops short and
// no tombstone lengthens later probes.
#pragma once

#include "diviva/objects/dezalloc.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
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

/// Hash of an object address, spread in its low bits: objects lie at least 16
/// bytes apart, and the bits above those times the golden ratio give homes that
/// neighbouring objects share seldom (one multiplication per probe).
struct DezAddressHash
{
    /// The hash already spreads its low bits: the table uses it as it is.
    static constexpr bool kSpread = true;
    uint64_t operator()(const void* address) const
    {
        const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) >> 4;
        return (bits * 0x9E3779B97F4A7C15ull) >> 32;
    }
};

/// Hash of a 64-bit key (a pair of indices, a value's bits), spread in its low
/// bits: half of DezMixHash, enough for a table at most half full.
struct DezWordHash
{
    /// The hash already spreads its low bits: the table uses it as it is.
    static constexpr bool kSpread = true;
    uint64_t operator()(uint64_t key) const
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        return key;
    }
};

/// Where a DezFlatMap keeps its keys and values.
enum class DezFlatLayout
{
    kPairs, ///< each key beside its value: a found key's value is on the same cache line
    kSplit, ///< all keys, then all values: no padding, and a probe reads keys only
};

/// Keys and values are plain (trivially copyable); keys compare with ==. `Hash`
/// returns a 64-bit hash of a key, which the table mixes again unless `Hash::kSpread`
/// says its low bits are spread already. The table holds at most kLoadEighths
/// eighths of its slots (1 to 7). A pointer key is never null: a null key marks a
/// free slot; other keys carry a used flag. Entries keep their place until the
/// table grows, one is erased, or EraseIf drops one; iteration follows the slots.
template <typename Key, typename Value, typename Hash, int kLoadEighths = 7,
          DezFlatLayout kLayout = DezFlatLayout::kPairs>
class DezFlatMap
{
    static_assert(std::is_trivially_copyable_v<Key> && std::is_trivially_copyable_v<Value>,
                  "the table moves its entries as plain values");
    static_assert(kLoadEighths >= 1 && kLoadEighths <= 7, "a table keeps at least one slot in eight free");
    static_assert(alignof(Key) <= 16 && alignof(Value) <= 16, "slots start 16-byte aligned");

public:
    DezFlatMap() = default;
    ~DezFlatMap() { DezFree(mBlock); }
    DezFlatMap(const DezFlatMap&) = delete;
    DezFlatMap& operator=(const DezFlatMap&) = delete;
    DezFlatMap(DezFlatMap&& other) noexcept { Take(other); }
    DezFlatMap& operator=(DezFlatMap&& other) noexcept
    {
        if (this != &other)
        {
            DezFree(mBlock);
            Take(other);
        }
        return *this;
    }

    /// The value of `key`; null when absent.
    Value* Find(const Key& key)
    {
        if (mCount == 0)
            return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & mMask)
        {
            if (!Used(i))
                return nullptr;
            if (KeyAt(i) == key)
                return &ValueAt(i);
        }
    }
    /// The value of `key`; null when absent.
    const Value* Find(const Key& key) const { return const_cast<DezFlatMap*>(this)->Find(key); }
    /// Whether `key` is present.
    bool Contains(const Key& key) const { return Find(key) != nullptr; }

    /// Room for `count` entries in all, made now: inserts up to that count neither
    /// move the entries nor allocate.
    void Reserve(size_t count)
    {
        if (count > SIZE_MAX / 32)
            throw std::bad_alloc();
        if (count <= mLimit)
            return;
        size_t size = mBlock ? Capacity() : kMinSlots;
        while (size * kLoadEighths < count * 8)
            size *= 2;
        Rehash(size);
    }

    /// Adds `key` with `value` when absent (a present key keeps its value); the
    /// value slot and whether the key was added.
    std::pair<Value*, bool> Insert(const Key& key, const Value& value)
    {
        if constexpr (std::is_pointer_v<Key>)
            assert(key != nullptr);
        if (mCount >= mLimit)
            Rehash(mBlock ? Capacity() * 2 : kMinSlots);
        for (size_t i = Home(key);; i = (i + 1) & mMask)
        {
            if (!Used(i))
            {
                Fill(i, key, value);
                ++mCount;
                return {&ValueAt(i), true};
            }
            if (KeyAt(i) == key)
                return {&ValueAt(i), false};
        }
    }

    /// Removes `key`; false when it was absent.
    bool Erase(const Key& key)
    {
        if (mCount == 0)
            return false;
        size_t hole = Home(key);
        while (Used(hole) && !(KeyAt(hole) == key))
            hole = (hole + 1) & mMask;
        if (!Used(hole))
            return false;
        // A later entry of the run moves back into the hole when its home does not
        // lie between the hole and it, so that no probe for it stops short.
        for (size_t next = (hole + 1) & mMask; Used(next); next = (next + 1) & mMask)
        {
            const size_t home = Home(KeyAt(next));
            if (((next - home) & mMask) >= ((next - hole) & mMask))
            {
                Fill(hole, KeyAt(next), ValueAt(next));
                hole = next;
            }
        }
        MarkFree(hole);
        --mCount;
        return true;
    }

    /// Removes every entry for which `drop(key, value)` holds; the room shrinks to
    /// what the kept entries need.
    template <typename Drop> void EraseIf(Drop&& drop)
    {
        std::vector<std::pair<Key, Value>> kept;
        for (size_t i = 0; i < Capacity(); ++i)
            if (Used(i) && !drop(KeyAt(i), ValueAt(i)))
                kept.emplace_back(KeyAt(i), ValueAt(i));
        if (kept.size() == mCount)
            return;
        Clear();
        for (const auto& [key, value] : kept)
            Insert(key, value);
    }

    /// Calls `visit(key, value)` for every entry, in the order of the slots.
    template <typename Visit> void ForEach(Visit&& visit) const
    {
        for (size_t i = 0; i < Capacity() && mCount; ++i)
            if (Used(i))
                visit(KeyAt(i), ValueAt(i));
    }

    /// The number of entries.
    size_t Size() const { return mCount; }
    /// Whether the table holds no entry.
    bool Empty() const { return mCount == 0; }
    /// Bytes of the block of slots.
    size_t BlockBytes() const { return Capacity() * kSlotBytes; }
    /// Forgets every entry and gives the memory back.
    void Clear()
    {
        DezFree(mBlock);
        mBlock = nullptr;
        mCount = 0;
        mMask = 0;
        mLimit = 0;
    }
    /// Forgets every entry and keeps the room.
    void Reset()
    {
        if (mBlock)
            std::memset(mBlock, 0, BlockBytes());
        mCount = 0;
    }

private:
    static constexpr bool kPointerKey = std::is_pointer_v<Key>;
    static constexpr size_t kMinSlots = 16;

    struct PairSlot
    {
        Key key;
        Value value;
    };
    struct FlaggedPairSlot
    {
        Key key;
        Value value;
        bool used;
    };
    using Pair = std::conditional_t<kPointerKey, PairSlot, FlaggedPairSlot>;
    static constexpr size_t kSlotBytes =
        kLayout == DezFlatLayout::kPairs ? sizeof(Pair) : sizeof(Key) + sizeof(Value) + (kPointerKey ? 0 : 1);

    template <typename H, typename = void> struct IsSpread : std::false_type
    {
    };
    template <typename H> struct IsSpread<H, std::void_t<decltype(H::kSpread)>> : std::bool_constant<H::kSpread>
    {
    };

    size_t Capacity() const { return mBlock ? mMask + 1 : 0; }
    size_t Home(const Key& key) const
    {
        if constexpr (IsSpread<Hash>::value)
            return static_cast<size_t>(Hash()(key)) & mMask;
        else
            return static_cast<size_t>(DezMixHash(Hash()(key))) & mMask;
    }

    // The split layout holds Capacity() keys, then as many values, then (for keys
    // that are not pointers) as many used flags.
    Pair* Pairs() const { return reinterpret_cast<Pair*>(mBlock); }
    Key* Keys() const { return reinterpret_cast<Key*>(mBlock); }
    Value* Values() const { return reinterpret_cast<Value*>(mBlock + Capacity() * sizeof(Key)); }
    bool* Flags() const { return reinterpret_cast<bool*>(mBlock + Capacity() * (sizeof(Key) + sizeof(Value))); }

    Key& KeyAt(size_t i) const
    {
        if constexpr (kLayout == DezFlatLayout::kPairs)
            return Pairs()[i].key;
        else
            return Keys()[i];
    }
    Value& ValueAt(size_t i) const
    {
        if constexpr (kLayout == DezFlatLayout::kPairs)
            return Pairs()[i].value;
        else
            return Values()[i];
    }
    bool Used(size_t i) const
    {
        if constexpr (kPointerKey)
            return KeyAt(i) != nullptr;
        else if constexpr (kLayout == DezFlatLayout::kPairs)
            return Pairs()[i].used;
        else
            return Flags()[i];
    }
    void Fill(size_t i, const Key& key, const Value& value)
    {
        KeyAt(i) = key;
        ValueAt(i) = value;
        if constexpr (!kPointerKey)
        {
            if constexpr (kLayout == DezFlatLayout::kPairs)
                Pairs()[i].used = true;
            else
                Flags()[i] = true;
        }
    }
    void MarkFree(size_t i)
    {
        if constexpr (kPointerKey)
            KeyAt(i) = nullptr;
        else if constexpr (kLayout == DezFlatLayout::kPairs)
            Pairs()[i].used = false;
        else
            Flags()[i] = false;
    }

    // Moves the entries into a cleared block of `size` slots (a power of two).
    void Rehash(size_t size)
    {
        assert(size >= kMinSlots && (size & (size - 1)) == 0 && size > mCount);
        // Allocate first: when that fails the table keeps its entries.
        auto* block = static_cast<unsigned char*>(DezCalloc(size, kSlotBytes));
        DezFlatMap old(std::move(*this));
        mBlock = block;
        mMask = size - 1;
        mLimit = size * kLoadEighths / 8;
        for (size_t i = 0; i < old.Capacity(); ++i)
            if (old.Used(i))
                Place(old.KeyAt(i), old.ValueAt(i));
    }
    // Files an entry known to be absent, in a table with room for it.
    void Place(const Key& key, const Value& value)
    {
        size_t i = Home(key);
        while (Used(i))
            i = (i + 1) & mMask;
        Fill(i, key, value);
        ++mCount;
    }
    void Take(DezFlatMap& other)
    {
        mBlock = std::exchange(other.mBlock, nullptr);
        mCount = std::exchange(other.mCount, 0);
        mMask = std::exchange(other.mMask, 0);
        mLimit = std::exchange(other.mLimit, 0);
    }

    unsigned char* mBlock = nullptr; ///< mMask + 1 slots (a power of two), or null
    size_t mCount = 0;
    size_t mMask = 0;
    size_t mLimit = 0; ///< the most entries the slots may hold
};

} // namespace diviva
