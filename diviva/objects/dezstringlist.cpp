/*
 * Supplies the comparators that sorting and binary search call with list slots, and the copy
 * between two lists. Both case-insensitive comparators use the same text comparison, so a search
 * agrees with the sorted order.
 */
#include "diviva/objects/dezstringlist.h"

#include <cstring>

namespace diviva
{

namespace
{
const DezStringListItem* ItemOf(const void* slot)
{
    return *static_cast<const DezStringListItem* const*>(slot);
}
const char* KeyOf(const void* key)
{
    return static_cast<const char*>(key);
}
} // namespace

int DezCompareStringListSort(const void* a, const void* b)
{
    return ItemOf(a)->mString.CompareNoCase(ItemOf(b)->mString.Buffer());
}

int DezCompareStringListFindEqual(const void* key, const void* slot)
{
    // The key is the first operand of the comparison, as bsearch expects.
    const int order = ItemOf(slot)->mString.CompareNoCase(KeyOf(key));
    // Flips the sign: slot "a" against key "b" compares below 0 and becomes 1, sending bsearch to
    // later slots.
    return order < 0 ? 1 : (order > 0 ? -1 : 0);
}

int DezCompareCaseSensitiveStringList(const void* key, const void* slot)
{
    return std::strcmp(KeyOf(key), ItemOf(slot)->mString.Buffer());
}

template class DezStringListT<DezStringListItem>;

void DezStringList::CopyFrom(const DezStringList* other)
{
    // Tested before Clear, which would otherwise empty the source too.
    if (other == this)
        return;
    Clear();
    if (!other)
        return;
    for (int i = 0, n = other->GetCount(); i < n; ++i)
        Add(other->GetStringAt(i), other->GetReferenceAt(i));
}

} // namespace diviva
