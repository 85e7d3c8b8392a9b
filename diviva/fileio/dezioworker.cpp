/*
 * Runs one import or export body on its own thread and hands its result back through Join. Start
 * prepares the shared atomics before creating the thread, Run fills them in on the worker, and
 * Join resets them once the thread has ended.
 */
#include "diviva/fileio/dezioworker.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezthread.h"

namespace diviva
{

DezIOWorker::~DezIOWorker()
{
    Join();
}

bool DezIOWorker::Start(Body body, void* owner, DezDocument* document)
{
    Join();
    mBody = body;
    mOwner = owner;
    mDocument = document;
    mResult.store(false);
    // Set before the thread exists, since a short body could finish and clear the flag first.
    mRunning.store(true, std::memory_order_release);
    mWorkerId.store(std::thread::id());
    mThread = DezNew<DezThread>(&DezIOWorker::Run, this, false);
    if (mThread->IsCreated())
        return true;
    DezDelete(mThread);
    mThread = nullptr;
    mRunning.store(false);
    return false;
}

void DezIOWorker::Run(void* self)
{
    auto* worker = static_cast<DezIOWorker*>(self);
    worker->mWorkerId.store(std::this_thread::get_id());
    worker->mResult.store(worker->mBody(worker->mOwner, worker->mDocument));
    // Stored after the result, so an acquire load that sees false also sees the result.
    worker->mRunning.store(false, std::memory_order_release);
}

bool DezIOWorker::Join()
{
    if (!mThread || mWorkerId.load() == std::this_thread::get_id())
        return false;
    mThread->Join();
    DezDelete(mThread);
    mThread = nullptr;
    const bool result = mResult.load();
    mResult.store(false);
    mRunning.store(false);
    mWorkerId.store(std::thread::id());
    return result;
}

} // namespace diviva
