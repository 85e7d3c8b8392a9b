// Helpers the geometry readers of a DEZ 7 read share: expected item counts,
// the messages of the checked index reads and bulk stores into element arrays.
#pragma once

#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementarray.h"

#include <stdexcept>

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
