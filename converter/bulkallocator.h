// The allocator of the converter's large per-corner arrays. A mesh of millions of
// corners fills buffers of hundreds of megabytes; in small pages that costs one page
// fault per 4 KB, about a quarter of the time the text file takes to read. Large
// buffers are therefore offered to the system for huge pages (where it supports them
// on request), which also makes handing them back at the end cheap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "diviva/objects/dezhugepages.h"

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
        diviva::DezAdviseLargeBlock(data, n * sizeof(T));
        return data;
    }
    void deallocate(T* data, size_t n) noexcept { std::allocator<T>().deallocate(data, n); }

    template <class U> bool operator==(const MyBulkAllocator<U>&) const noexcept { return true; }
};

/// Takes the first touch of fresh buffers off the reading thread: a buffer's pages are
/// made present (cleared by the system) on a helper thread while the reading thread
/// fills the buffer from its front. On this machine class the first touch of fresh
/// memory costs more than the parsing that fills it, and the second processor is
/// otherwise idle while the text is read. The helper only asks the system to make the
/// pages present and never writes to them, so what the reading thread writes is never
/// raced; ranges queued and not yet reached are dropped when the toucher ends. Where
/// only one processor may run this process, or the system has no such request, it does
/// nothing.
class MyPageToucher
{
public:
    MyPageToucher();
    ~MyPageToucher();
    MyPageToucher(const MyPageToucher&) = delete;
    MyPageToucher& operator=(const MyPageToucher&) = delete;

    /// Queues the whole pages of [data, data + bytes), for buffers of 4 MB and more
    /// whose room will be filled (a reservation of the items a text announces).
    void touch(void* data, size_t bytes);
    /// Queues the whole pages of [data, data + bytes) behind everything touch() queues,
    /// before or after: for a buffer filled later, whose pages are made present while
    /// the helper has nothing more urgent to do.
    void touch_later(void* data, size_t bytes);
    /// Drops the ranges touch() queued and not yet reached (the step under way ends
    /// first), as before a buffer they lie in shrinks or is freed.
    void drop();
    /// Drops the ranges touch_later() queued and not yet reached, as drop() does.
    void drop_later();

private:
    void work();
    void queue(void* data, size_t bytes, bool later);

    std::mutex mMutex;
    std::condition_variable mQueued;
    std::deque<std::pair<char*, size_t>> mRanges;
    // Taken only while mRanges is empty.
    std::deque<std::pair<char*, size_t>> mLater;
    std::thread mThread;
    bool mEnabled = false;
    bool mStopping = false;
};

} // namespace scenebridge
