// DezAddressTable: a table from object addresses to small values, probed in place.
#pragma once

#include "diviva/objects/dezflatmap.h"

#include <cstddef>

namespace diviva
{

/// No allocation per entry, which matters when a scene files one for each of 10^5 nodes. Entries are
/// only ever added, and the table only ever cleared as a whole. A DezFlatMap at most half full, its
/// keys apart from its values: a probe reads densely packed addresses, and a small value costs no
/// padding.
template <typename Key, typename Value, Value kMissing = Value{}>
class DezAddressTable
{
public:
    /// The key's value; kMissing when none is filed.
    Value Find(const Key* key) const
    {
        const Value* value = mTable.Find(key);
        return value ? *value : kMissing;
    }

    /// Room for one more entry, made now so that Insert cannot fail.
    void ReserveOne() { mTable.Reserve(mTable.Size() + 1); }

    /// Files the value of a (non-null) key not filed yet, after ReserveOne.
    void Insert(const Key* key, Value value) { mTable.Insert(key, value); }

    /// The number of entries.
    size_t Size() const { return mTable.Size(); }

    /// Forgets every entry and gives the memory back.
    void Clear() { mTable.Clear(); }

private:
    DezFlatMap<const Key*, Value, DezAddressHash, 4, DezFlatLayout::kSplit> mTable;
};

} // namespace diviva
