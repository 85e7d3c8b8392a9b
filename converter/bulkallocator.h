// The allocator of the converter's large per-corner arrays. A mesh of millions of
// corners fills buffers of hundreds of megabytes; in small pages that costs one page
// fault per 4 KB, about a quarter of the time the text file takes to read. Large
// buffers are therefore offered to the system for huge pages (where it supports them
// on request), which also makes handing them back at the end cheap.
#pragma once

#include <cstddef>
#include <memory>

#include "diviva/objects/dezalloc.h"

namespace scenebridge
{

/// std::allocator with huge pages asked for on buffers of 4 MB and more.
template <class T> struct MyBulkAllocator
{
    using value_type = T;

    MyBulkAllocator() = default;
    template <class U> MyBulkAllocator(const MyBulkAllocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        T* data = std::allocator<T>().allocate(n);
        diviva::DezAdviseHugePages(data, n * sizeof(T));
        return data;
    }
    void deallocate(T* data, size_t n) noexcept { std::allocator<T>().deallocate(data, n); }

    template <class U> bool operator==(const MyBulkAllocator<U>&) const noexcept { return true; }
};

} // namespace scenebridge
