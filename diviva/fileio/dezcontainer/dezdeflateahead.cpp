// Arrays deflated ahead of their writing on a small pool of worker threads.
#include "diviva/fileio/dezcontainer/dezdeflateaheadimpl.h"
#include "diviva/objects/dezhugepages.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace diviva
{

libdeflate_compressor* DezArrayCompressor(int level)
{
    struct Cache
    {
        int level = -1;
        libdeflate_compressor* compressor = nullptr;
        ~Cache()
        {
            if (compressor)
                libdeflate_free_compressor(compressor);
        }
    };
    // One compressor per thread: libdeflate's must not be used by two threads at once, and this
    // way no lock is needed. Callers must not free it, and it is valid only until the same thread
    // asks for another level.
    static thread_local Cache cache;
    if (cache.level != level)
    {
        if (cache.compressor)
            libdeflate_free_compressor(cache.compressor);
        cache.compressor = libdeflate_alloc_compressor(level);
        // After a failed allocation the level stays -1, so the next call tries again instead of
        // returning the null as a cached result.
        cache.level = cache.compressor ? level : -1;
    }
    return cache.compressor;
}

namespace
{

// The array's packed bytes deflated into a new block; the stream's byte count, 0
// when it could not be made.
size_t DeflateOnThisThread(const DezDeflateAhead::Array& a, DezMallocBlock& out)
{
    libdeflate_compressor* compressor = DezArrayCompressor(a.level);
    if (!compressor || a.count <= 0 || a.element <= 0)
        return 0;
    const size_t bytes = static_cast<size_t>(a.count * a.element);
    DezMallocBlock staged;
    const unsigned char* input = a.src;
    // libdeflate needs one contiguous input, so spaced elements are packed first. With 24-byte
    // elements 32 bytes apart, element 2 moves from offset 64 to offset 48. Packed arrays are read
    // in place.
    if (a.stride != a.element)
    {
        staged.reset(static_cast<unsigned char*>(std::malloc(bytes)));
        if (!staged)
            return 0;
        DezAdviseLargeBlock(staged.get(), bytes);
        for (long long e = 0; e < a.count; ++e)
            std::memcpy(staged.get() + e * a.element, a.src + e * a.stride, static_cast<size_t>(a.element));
        input = staged.get();
    }
    // Pages of the bound that the stream does not reach are never touched.
    const size_t bound = libdeflate_zlib_compress_bound(compressor, bytes);
    out.reset(static_cast<unsigned char*>(std::malloc(bound)));
    DezAdviseLargeBlock(out.get(), bound);
    return out ? libdeflate_zlib_compress(compressor, input, bytes, out.get(), bound) : 0;
}

// Whether the packed bytes of `a` and `b`, of the same count and element size, are equal.
bool SamePackedBytes(const DezDeflateAhead::Array& a, const DezDeflateAhead::Array& b)
{
    // When both arrays are packed, one memcmp covers them. Otherwise elements are compared one by
    // one, so the bytes between them do not count and two arrays of different stride can match.
    if (a.stride == a.element && b.stride == b.element)
        return std::memcmp(a.src, b.src, static_cast<size_t>(a.count * a.element)) == 0;
    for (long long e = 0; e < a.count; ++e)
        if (std::memcmp(a.src + e * a.stride, b.src + e * b.stride, static_cast<size_t>(a.element)) != 0)
            return false;
    return true;
}

} // namespace

DezDeflateAhead::DezDeflateAhead(int workers) : mWorkers(std::max(1, workers)) {}

DezDeflateAhead::~DezDeflateAhead()
{
    // Emptying the list first means the workers have no job left to pick up once they are told to
    // stop.
    Drop();
    {
        // Set under the lock so that a worker cannot test mStopping, miss the notification and
        // then wait for good.
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    for (std::thread& thread : mThreads)
        thread.join();
}

int DezDeflateAhead::SpareProcessors()
{
    int processors = 0;
#ifdef __linux__
    // The affinity mask counts the processors this process may use, which can be fewer than the
    // machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        processors = CPU_COUNT(&set);
#endif
    // hardware_concurrency() may itself return 0; the clamp then turns -1 into 0.
    if (processors <= 0)
        processors = static_cast<int>(std::thread::hardware_concurrency());
    // One processor gives 0, four give 3, and sixteen still give 3.
    return std::clamp(processors - 1, 0, 3);
}

void DezDeflateAhead::Add(const Array& array)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mJobs.emplace_back();
        mJobs.back().array = array;
        // A thread that cannot be started leaves its arrays to the writing thread.
        try
        {
            // Threads start with the first array, not in the constructor. They block on mMutex
            // until this scope ends, so they find the job already queued.
            while (static_cast<int>(mThreads.size()) < mWorkers)
                mThreads.emplace_back([this] { Work(); });
        }
        catch (const std::system_error&)
        {
            // Settles for the threads that did start, so later calls do not try again. Even with
            // none, Take deflates queued arrays itself.
            mWorkers = static_cast<int>(mThreads.size());
        }
    }
    mChanged.notify_one();
}

// The lock must be held. Jobs are taken in the order they were announced.
DezDeflateAhead::Jobs::iterator DezDeflateAhead::FirstQueued()
{
    return std::find_if(mJobs.begin(), mJobs.end(), [](const Job& job) { return job.state == Job::eQueued; });
}

// Entered and left with the lock held. Marking the job as running before unlocking keeps any other
// thread from claiming it.
void DezDeflateAhead::Run(Jobs::iterator job, std::unique_lock<std::mutex>& lock)
{
    job->state = Job::eRunning;
    const Array array = job->array;
    lock.unlock();
    DezMallocBlock stream;
    size_t bytes = 0;
    // An exception leaving here would keep the job running forever, and Take and Drop would wait
    // on it without end. A failure therefore becomes a finished job of 0 bytes.
    try
    {
        bytes = DeflateOnThisThread(array, stream);
    }
    catch (const std::bad_alloc&)
    {
        bytes = 0;
    }
    lock.lock();
    // The list only loses a job under the lock once it is done: the iterator holds.
    job->stream = std::move(stream);
    job->bytes = bytes;
    job->state = Job::eDone;
    // Wakes all waiters, since Take, Drop and idle workers share one condition variable and each
    // must look again at its own condition.
    mChanged.notify_all();
}

void DezDeflateAhead::Work()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;)
    {
        // The search, the stop test and the start of the wait happen under one lock, so no job can
        // slip in between unseen. After any wake-up, even a spurious one, the loop starts over.
        Jobs::iterator job = FirstQueued();
        if (job != mJobs.end())
        {
            Run(job, lock);
            continue;
        }
        if (mStopping)
            return;
        mChanged.wait(lock);
    }
}

bool DezDeflateAhead::Take(const Array& array, DezMallocBlock& stream, size_t& bytes)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Matches on all fields: pointer, count, element, stride and level must be those given to Add.
    // An array added twice is taken one job at a time.
    auto job = std::find_if(mJobs.begin(), mJobs.end(), [&](const Job& j) { return j.array == array; });
    if (job == mJobs.end())
        return false;
    // Run releases the lock while it deflates, so the state is looked at afresh after each step.
    // Waiting comes last, when nothing is left to claim.
    while (job->state != Job::eDone)
    {
        if (job->state == Job::eQueued)
            Run(job, lock);
        else if (Jobs::iterator other = FirstQueued(); other != mJobs.end())
            Run(other, lock);
        else
            mChanged.wait(lock);
    }
    stream = std::move(job->stream);
    bytes = job->bytes;
    // Removed even when deflating failed; a second Take for it then finds nothing.
    mJobs.erase(job);
    return bytes > 0;
}

DezDeflateAhead::Array DezDeflateAhead::FindSameBytes(const Array& array)
{
    // The candidates are copied so that the lock is free during the long comparisons and workers
    // can go on finishing jobs.
    std::vector<Array> alike;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const Job& job : mJobs)
            if (job.array.count == array.count && job.array.element == array.element &&
                job.array.level == array.level)
                alike.push_back(job.array);
    }
    // The announced arrays stay as they are until dropped: they are compared unlocked.
    for (const Array& other : alike)
        if (SamePackedBytes(other, array))
            return other;
    return Array();
}

void DezDeflateAhead::Drop()
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Queued jobs go first, so that workers cannot start them during the wait. The wait releases
    // the lock, which Run needs to mark its job done. Clearing earlier would destroy list entries
    // that Run still holds iterators to.
    mJobs.remove_if([](const Job& job) { return job.state == Job::eQueued; });
    mChanged.wait(lock, [this] {
        return std::none_of(mJobs.begin(), mJobs.end(), [](const Job& job) { return job.state == Job::eRunning; });
    });
    mJobs.clear();
}

} // namespace diviva
