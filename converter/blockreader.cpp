// A file read in blocks on a helper thread.
#include "converter/blockreader.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace scenebridge
{

MyBlockReader::MyBlockReader(int fd) : mFd(fd) {}

MyBlockReader::~MyBlockReader()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    if (mThread.joinable())
        mThread.join();
}

bool MyBlockReader::start()
{
    for (Slot& slot : mSlots)
        slot.bytes.reset(new char[kFront + kData + kBack]);
    try
    {
        mThread = std::thread([this] { work(); });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}

MyBlockReader::Block MyBlockReader::next()
{
    std::unique_lock<std::mutex> lock(mMutex);
    Slot& slot = mSlots[mNext];
    mChanged.wait(lock, [&slot] { return slot.full; });
    mHeld[mNext] = true;
    mNext ^= 1;
    return Block{slot.bytes.get() + kFront, slot.size, slot.error};
}

void MyBlockReader::release()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mHeld[mNext])
            return;
        mHeld[mNext] = false;
        mSlots[mNext].full = false;
    }
    mChanged.notify_all();
}

void MyBlockReader::work()
{
    int error = 0;
    for (int at = 0;; at ^= 1)
    {
        Slot& slot = mSlots[at];
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mChanged.wait(lock, [this, &slot] { return mStopping || !slot.full; });
            if (mStopping)
                return;
        }
        // The slot is the helper's alone until it is marked full.
        char* const data = slot.bytes.get() + kFront;
        size_t size = 0;
        // A read that failed after bytes were read ends the next block, as a stream
        // reports the bytes first and the failure on the read after.
        while (error == 0 && size < kData)
        {
            const ssize_t got = ::read(mFd, data + size, kData - size);
            if (got > 0)
                size += static_cast<size_t>(got);
            else if (got == 0)
                break;
            else if (errno != EINTR)
                error = errno;
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            slot.size = size;
            slot.error = size == 0 ? error : 0;
            slot.full = true;
        }
        mChanged.notify_all();
        if (size == 0)
            return;
    }
}

} // namespace scenebridge
