// Helpers the geometry readers of a DEZ 7 read share: expected item counts,
// the messages of the checked index reads and bulk stores into element arrays.
#pragma once

#include "diviva/fileio/dezio.h"
#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementarray.h"

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace diviva
{

/// The message of a layer element's index array for its type (1 to 14): the count
/// error or the bad value; null for any other type.
const char* R7CMSG_MakeErrorString(int type, bool countError);

/// Sets the array to `count` items made by `make(i)`, through one lock.
template <class T, class Make> void StoreItems(DezLayerElementArrayTemplate<T>& array, int count, Make make)
{
    array.SetCount(count > 0 ? count : 0);
    if (count <= 0)
        return;
    T* items = array.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!items)
        return;
    for (int i = 0; i < count; ++i)
        items[i] = make(i);
    array.Release(reinterpret_cast<void**>(&items), DezLayerElementArrayTemplate<T>::kType);
}

/// Where `n` values of V go so that SpreadItems can make them `n / per` items in place:
/// the end of the items' storage.
template <class V, class Item> V* StoredValues(Item* items, int n, int per)
{
    return reinterpret_cast<V*>(items + n / per) - n;
}

/// Makes the `n` values StoredValues placed into `n / per` items, `per` values each,
/// the item's further values 0. Item i ends before the values of item i + 1 begin,
/// so the items are spread from the first on.
template <class V, class Item> void SpreadItems(Item* items, int n, int per)
{
    constexpr int width = int(sizeof(Item) / sizeof(V));
    const V* stored = StoredValues<V>(items, n, per);
    V item[width] = {};
    for (int i = 0; i < n / per; ++i)
    {
        std::memcpy(item, stored + size_t(i) * per, sizeof(V) * size_t(per));
        std::memcpy(static_cast<void*>(items + i), item, sizeof(Item));
    }
}

/// Reads the current field's next array of V (int or double) into `array`, whose items
/// are `per` values each, stored as the file holds them in the item's first `per`
/// values (the others 0). The array takes count / per items, or none when nothing could
/// be read. A count of whole items goes straight into the array's storage: a compressed
/// array inflates there. Returns what the array getter counts: the values read, or -1
/// for a compressed array that cannot be inflated.
template <class V, class Item> int ReadItemsInto(DezIO& io, DezLayerElementArrayTemplate<Item>& array, int per)
{
    static_assert(std::is_trivially_copyable_v<Item> && sizeof(Item) % sizeof(V) == 0);
    assert(per >= 1 && size_t(per) * sizeof(V) <= sizeof(Item));
    struct Room
    {
        Room(DezLayerElementArrayTemplate<Item>& a, int p) : array(a), per(p) {}
        DezLayerElementArrayTemplate<Item>& array;
        int per;
        Item* items = nullptr;
        std::vector<V> spill;
        void* operator()(int n)
        {
            if (n % per != 0)
            {
                spill.resize(size_t(n));
                return spill.data();
            }
            array.SetCount(n / per);
            items = array.GetLocked(static_cast<Item*>(nullptr), DezLayerElementArray::eReadWriteLock);
            return items ? StoredValues<V>(items, n, per) : nullptr;
        }
    } room(array, per);
    const int n = io.FieldReadArrayInto<V>(room);
    if (room.items && n > 0 && sizeof(Item) != sizeof(V) * size_t(per))
        SpreadItems<V>(room.items, n, per);
    if (room.items)
        array.Release(reinterpret_cast<void**>(&room.items), DezLayerElementArrayTemplate<Item>::kType);
    if (n <= 0)
        array.SetCount(0);
    else if (!room.spill.empty())
        StoreItems(array, n / per, [&](int i) {
            V item[sizeof(Item) / sizeof(V)] = {};
            std::memcpy(item, room.spill.data() + size_t(i) * per, sizeof(V) * size_t(per));
            Item made;
            std::memcpy(static_cast<void*>(&made), item, sizeof(Item));
            return made;
        });
    return n;
}

/// The element's direct array, or null when it has none (never throws).
template <class T> DezLayerElementArrayTemplate<T>* DirectArrayOf(const DezLayerElementTemplate<T>* element)
{
    if (!element)
        return nullptr;
    try
    {
        return &element->GetDirectArray();
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
}

/// The element's index array, or null when it has none (never throws).
template <class T> DezLayerElementArrayTemplate<int>* IndexArrayOf(const DezLayerElementTemplate<T>* element)
{
    if (!element)
        return nullptr;
    try
    {
        return &element->GetIndexArray();
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
}

} // namespace diviva
