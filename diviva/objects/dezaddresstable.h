// DezAddressTable: a table from object addresses to small values, probed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace diviva
{

/// No allocation per entry, which matters when a scene files one for each of 10^5 nodes. Entries are
/// only ever added, and the table only ever cleared as a whole.
template <typename Key, typename Value, Value kMissing = Value{}>
class DezAddressTable
{
public:
    /// The key's value; kMissing when none is filed.
    Value Find(const Key* key) const { return mCount ? mValues[SlotOf(key)] : kMissing; }

    /// Room for one more entry, made now so that Insert cannot fail.
    void ReserveOne()
    {
        if ((mCount + 1) * 2 <= mKeys.size())
            return;
        std::vector<const Key*> keys(mKeys.empty() ? 64 : mKeys.size() * 2, nullptr);
        std::vector<Value> values(keys.size(), kMissing);
        keys.swap(mKeys);
        values.swap(mValues);
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i])
            {
                const size_t slot = SlotOf(keys[i]);
                mKeys[slot] = keys[i];
                mValues[slot] = values[i];
            }
    }

    /// Files the value of a (non-null) key not filed yet, after ReserveOne.
    void Insert(const Key* key, Value value)
    {
        const size_t slot = SlotOf(key);
        mKeys[slot] = key;
        mValues[slot] = value;
        ++mCount;
    }

    size_t Size() const { return mCount; }

    void Clear()
    {
        mKeys.clear();
        mValues.clear();
        mCount = 0;
    }

private:
    size_t SlotOf(const Key* key) const
    {
        // Objects lie at least 16 bytes apart: the bits above those, mixed, pick the
        // first slot; a taken slot passes on to the next. At most half the slots are
        // taken, so a probe ends soon.
        const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) >> 4;
        const size_t mask = mKeys.size() - 1;
        size_t slot = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        while (mKeys[slot] && mKeys[slot] != key)
            slot = (slot + 1) & mask;
        return slot;
    }

    std::vector<const Key*> mKeys;  ///< null: free; a power of two long
    std::vector<Value> mValues;
    size_t mCount = 0;
};

} // namespace diviva
