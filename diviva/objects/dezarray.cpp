#include "diviva/objects/dezarray.h"

namespace diviva
{

int DezArrayGrownCapacity(int capacity, bool compact)
{
    if (capacity <= 0)
        return 1;
    if (capacity >= kDezArrayMaxCount)
        return -1;
    if (compact)
        return capacity + 1;
    // A doubling that passes the largest count fails rather than wrapping around
    // to a block smaller than the items already held.
    if (capacity > kDezArrayMaxCount / 2)
        return -1;
    return capacity * 2;
}

DezArrayHeader* DezArrayReallocBlock(DezArrayHeader* block, int capacity, size_t itemSize)
{
    assert(capacity > 0);
    size_t bytes = DezAllocSize(size_t(capacity), itemSize);
    if (bytes > SIZE_MAX - kDezArrayItemOffset)
        throw std::bad_alloc();
    bool fresh = block == nullptr;
    auto* header = static_cast<DezArrayHeader*>(DezRealloc(block, bytes + kDezArrayItemOffset));
    if (fresh)
        header->mCount = 0;
    header->mCapacity = capacity;
    if (header->mCount > capacity)
        header->mCount = capacity;
    return header;
}

} // namespace diviva
