// The allocator of the converter's large per-corner arrays. A mesh of millions of
// corners fills buffers of hundreds of megabytes; in small pages that costs one page
// fault per 4 KB, about a quarter of the time the text file takes to read. Large
// buffers are therefore offered to the system for huge pages (where it supports them
// on request), which also makes handing them back at the end cheap.
#pragma once

#include <cstddef>
#include <memory>

namespace scenebridge
{

/// Asks the system to back the whole huge pages inside [data, data + bytes) with huge
/// pages; does nothing where the system has no such request.
void advise_huge_pages(void* data, size_t bytes);

/// std::allocator with huge pages asked for on buffers of 4 MB and more.
template <class T> struct MyBulkAllocator
{
    using value_type = T;

    MyBulkAllocator() = default;
    template <class U> MyBulkAllocator(const MyBulkAllocator<U>&) noexcept {}

    T* allocate(size_t n)
    {
        T* data = std::allocator<T>().allocate(n);
        if (n * sizeof(T) >= kLarge)
            advise_huge_pages(data, n * sizeof(T));
        return data;
    }
    void deallocate(T* data, size_t n) noexcept { std::allocator<T>().deallocate(data, n); }

    template <class U> bool operator==(const MyBulkAllocator<U>&) const noexcept { return true; }

    static constexpr size_t kLarge = size_t(4) << 20;
};

} // namespace scenebridge
