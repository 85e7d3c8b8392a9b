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

DezArrayValueCounter::DezArrayValueCounter(size_t capacity)
{
    // At most half full, so that probes stay short.
    size_t size = 16;
    while (size / 2 < capacity)
    {
        if (size > SIZE_MAX / 4)
            throw std::bad_alloc();
        size *= 2;
    }
    mSlots = static_cast<Slot*>(DezCalloc(size, sizeof(Slot)));
    mMask = size - 1;
}

DezArrayValueCounter::~DezArrayValueCounter()
{
    DezFree(mSlots);
}

size_t DezArrayValueCounter::Probe(uint64_t key) const
{
    // Mix the bits (splitmix64 finaliser) so that aligned pointers spread out.
    uint64_t h = key;
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    size_t i = size_t(h) & mMask;
    while (mSlots[i].mUsed && mSlots[i].mKey != key)
        i = (i + 1) & mMask;
    return i;
}

int& DezArrayValueCounter::operator[](uint64_t key)
{
    Slot& slot = mSlots[Probe(key)];
    if (!slot.mUsed)
    {
        slot.mUsed = true;
        slot.mKey = key;
        slot.mCount = 0;
    }
    return slot.mCount;
}

int* DezArrayValueCounter::Find(uint64_t key)
{
    Slot& slot = mSlots[Probe(key)];
    return slot.mUsed ? &slot.mCount : nullptr;
}

} // namespace diviva
