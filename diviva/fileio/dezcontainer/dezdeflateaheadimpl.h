// Arrays deflated ahead of their writing, on worker threads: a writer announces the
// large arrays it is about to write, the workers deflate them while the writer writes
// what comes before, and the field writer takes each stream when it reaches its
// array. The compressor is deterministic, so the bytes are the ones deflating on the
// writing thread gives, and the file keeps its order. Private to the file I/O folder.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct libdeflate_compressor;

namespace diviva
{

/// The libdeflate compressor of the calling thread for a level (0 to 9), kept for the
/// thread's next call; null when it cannot be made.
libdeflate_compressor* DezArrayCompressor(int level);

/// Frees a block of std::malloc.
struct DezMallocFree
{
    void operator()(unsigned char* block) const { std::free(block); }
};
/// A block of std::malloc: what a worker thread allocates, whatever allocator hooks
/// the library was given (they need not be safe to call from two threads).
using DezMallocBlock = std::unique_ptr<unsigned char, DezMallocFree>;

class DezDeflateAhead
{
public:
    /// Where an array's elements lie and the level it is deflated at: the packed
    /// bytes of `count` elements of `element` bytes, `stride` bytes apart.
    struct Array
    {
        const unsigned char* src = nullptr;
        long long count = 0;
        long long element = 0;
        long long stride = 0;
        int level = 0;
        bool operator==(const Array&) const = default;
    };

    /// A pool of `workers` threads (at least one), started at the first array.
    explicit DezDeflateAhead(int workers);
    /// Drops the arrays not started and waits for the workers.
    ~DezDeflateAhead();
    DezDeflateAhead(const DezDeflateAhead&) = delete;
    DezDeflateAhead& operator=(const DezDeflateAhead&) = delete;

    /// Queues an array; its bytes must stay as they are until it is taken or dropped.
    void Add(const Array& array);
    /// Takes the stream of a queued array: deflated on this thread when no worker has
    /// started it, waited for (deflating other queued arrays meanwhile) when one has.
    /// False when the array is not queued or could not be deflated: the caller then
    /// deflates it itself.
    bool Take(const Array& array, DezMallocBlock& stream, size_t& bytes);
    /// An array of the same packed bytes and level as `array` that is queued, being
    /// deflated or done and not yet taken (its stream serves `array` too); a default
    /// Array (null src) when there is none.
    Array FindSameBytes(const Array& array);
    /// Forgets every queued array and waits for the ones being deflated: afterwards no
    /// worker reads an announced array.
    void Drop();

    /// Threads this process may run besides the calling one (the processors it may
    /// use, less one, at most three): 0 on one processor.
    static int SpareProcessors();

private:
    struct Job
    {
        enum EState
        {
            eQueued,
            eRunning,
            eDone
        };
        Array array;
        EState state = eQueued;
        DezMallocBlock stream;
        size_t bytes = 0;
    };
    using Jobs = std::list<Job>;

    void Work();
    /// Deflates a claimed job with the lock released, and marks it done.
    void Run(Jobs::iterator job, std::unique_lock<std::mutex>& lock);
    Jobs::iterator FirstQueued();

    std::mutex mMutex;
    std::condition_variable mChanged;
    Jobs mJobs;
    std::vector<std::thread> mThreads;
    int mWorkers;
    bool mStopping = false;
};

} // namespace diviva
