// DezIOWorker: the one worker thread of a non-blocking import or export.
//
// The owner starts the work, then polls IsRunning from its own thread while the
// worker runs; the running flag and the result are atomics, so the poll sees the
// result once the flag drops. Join waits for the thread and frees it.
#pragma once

#include <atomic>
#include <thread>

namespace diviva
{

class DezThread;
class DezDocument;

class DezIOWorker
{
public:
    /// The work: the owner's import or export of the document.
    using Body = bool (*)(void* owner, DezDocument* document);

    DezIOWorker() = default;
    /// Joins a running thread.
    ~DezIOWorker();
    DezIOWorker(const DezIOWorker&) = delete;
    DezIOWorker& operator=(const DezIOWorker&) = delete;

    /// Joins an earlier thread, then runs body(owner, document) on a new one;
    /// false when the thread could not be made.
    bool Start(Body body, void* owner, DezDocument* document);
    /// True from Start until the body returned.
    bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }
    /// Whether a thread was started and not joined yet.
    bool HasThread() const { return mThread != nullptr; }
    /// Waits for the thread and frees it; the body's result (false without thread).
    /// Running and result are false afterwards. Called from the worker itself (the
    /// owner closing its file at the end of the work) it returns false at once.
    bool Join();

private:
    static void Run(void* self);

    DezThread* mThread = nullptr;
    Body mBody = nullptr;
    void* mOwner = nullptr;
    DezDocument* mDocument = nullptr;
    std::atomic<bool> mResult{false};
    std::atomic<bool> mRunning{false};
    std::atomic<std::thread::id> mWorkerId{};
};

} // namespace diviva
