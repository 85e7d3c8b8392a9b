// A file read in blocks on a helper thread, one block ahead of the one in use: the
// copying of a large file's bytes out of the system's cache runs beside the work on
// the block before, where a plain read loop does both on one thread, one after the
// other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace scenebridge
{

/// Reads a file descriptor it does not own, from where it stands to its end, into two
/// alternating blocks. Each block has kFront bytes of room before its data, so that the
/// caller can put the unfinished end of the block before it in front of the data, and
/// kBack bytes after it. Use: start(); then, in turn, next() for the following block
/// and release() of the block before it once its bytes are no longer needed.
class MyBlockReader
{
public:
    /// Room before each block's data.
    static constexpr size_t kFront = size_t(64) << 10;
    /// The most data a block holds: with kFront, two blocks take 4 MiB.
    static constexpr size_t kData = (size_t(2) << 20) - kFront;
    /// Room after each block's data, for the caller's own use.
    static constexpr size_t kBack = 32;

    /// A filled block.
    struct Block
    {
        char* data = nullptr; ///< the bytes read; kFront bytes before and kBack after are the caller's
        size_t size = 0;      ///< 0 at the end of the file or after a read error
        int error = 0;        ///< the errno of a read that failed (0 for none)
    };

    /// A reader of `fd`, which stays open (and unread) until start().
    explicit MyBlockReader(int fd);
    /// Stops the helper (after the read under way) and waits for it.
    ~MyBlockReader();
    MyBlockReader(const MyBlockReader&) = delete;
    MyBlockReader& operator=(const MyBlockReader&) = delete;

    /// Starts the helper; false when no thread can be made (nothing is read then).
    bool start();
    /// The next block, waiting for it; after a block of size 0 there is none.
    Block next();
    /// Hands the block next() gave before the last one back to be filled again.
    void release();

private:
    struct Slot
    {
        std::unique_ptr<char[]> bytes;
        size_t size = 0;
        int error = 0;
        bool full = false;
    };

    void work();

    int mFd;
    Slot mSlots[2];
    int mNext = 0;      // the slot next() takes
    bool mHeld[2] = {}; // slots next() gave and release() has not handed back
    bool mStopping = false;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::thread mThread;
};

} // namespace scenebridge
