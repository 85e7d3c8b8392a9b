// Pages of fresh buffers made present on a helper thread.
#include "converter/bulkallocator.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#endif

namespace scenebridge
{

namespace
{

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
bool more_than_one_processor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}
#endif

} // namespace

MyPageToucher::MyPageToucher()
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    mEnabled = more_than_one_processor();
#endif
}

MyPageToucher::~MyPageToucher()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
        mRanges.clear();
        mLater.clear();
    }
    mQueued.notify_all();
    if (mThread.joinable())
        mThread.join();
}

void MyPageToucher::touch(void* data, size_t bytes)
{
    queue(data, bytes, false);
}

void MyPageToucher::touch_later(void* data, size_t bytes)
{
    queue(data, bytes, true);
}

void MyPageToucher::queue(void* data, size_t bytes, bool later)
{
    if (!mEnabled || !data || bytes < diviva::kDezLargeBlock)
        return;
    constexpr uintptr_t kPage = 4096;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    if (first >= last)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    (later ? mLater : mRanges).emplace_back(reinterpret_cast<char*>(first), last - first);
    if (!mThread.joinable())
    {
        try
        {
            mThread = std::thread([this] { work(); });
        }
        catch (const std::system_error&)
        {
            // Without a helper the reading thread touches its pages itself.
            mEnabled = false;
            mRanges.clear();
            mLater.clear();
            return;
        }
    }
    mQueued.notify_one();
}

void MyPageToucher::drop()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRanges.clear();
}

void MyPageToucher::drop_later()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mLater.clear();
}

void MyPageToucher::work()
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // A range is made present a huge page at a time, so that a stop is seen soon, and
    // from its end back: the thread filling it works from its front, so the two meet
    // once, rather than both waiting on the same pages all the way. Ranges are taken
    // in the order they were queued, those of touch() before those of touch_later().
    constexpr size_t kStep = size_t(2) << 20;
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;)
    {
        mQueued.wait(lock, [this] { return mStopping || !mRanges.empty() || !mLater.empty(); });
        if (mStopping)
            return;
        auto& ranges = mRanges.empty() ? mLater : mRanges;
        auto& [at, bytes] = ranges.front();
        const size_t step = std::min(bytes, kStep);
        bytes -= step;
        char* start = at + bytes;
        if (bytes == 0)
            ranges.pop_front();
        lock.unlock();
        const bool refused = madvise(start, step, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
        lock.lock();
        if (refused)
        {
            // A system without the request: nothing more is queued.
            mEnabled = false;
            mRanges.clear();
            mLater.clear();
        }
    }
#endif
}

} // namespace scenebridge
