#include "diviva/objects/dezthread.h"

#include "diviva/objects/dezalloc.h"

#include <new>
#include <pthread.h>
#include <sched.h>

namespace diviva
{

// Shared by the DezThread object and its thread; whichever lets go last frees it,
// so that a thread that outlives its DezThread never touches freed memory.
struct DezThreadImpl
{
    pthread_t mThread{};
    pthread_attr_t mAttributes;
    // Start gate: a suspended thread waits on the condition until Resume().
    pthread_mutex_t mStartMutex;
    pthread_cond_t mStartCondition;
    bool mResumed = false;
    bool mHoldingStart = false; // touched only by the thread
    DezThread::Function mFunction = nullptr;
    void* mArgument = nullptr;
    int mCreateResult = -1;
    bool mJoined = false;
    int mReferences = 1;
};

namespace
{
void ReleaseImpl(void* p)
{
    auto* impl = static_cast<DezThreadImpl*>(p);
    if (__atomic_sub_fetch(&impl->mReferences, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    pthread_cond_destroy(&impl->mStartCondition);
    pthread_mutex_destroy(&impl->mStartMutex);
    pthread_attr_destroy(&impl->mAttributes);
    impl->~DezThreadImpl();
    DezFree(impl);
}

// The thread's share of its DezThreadImpl is released by a thread-specific-data
// destructor, which runs however the thread ends (return or cancellation) and
// leaves no clean-up object on the thread's stack to unwind.
pthread_key_t gsThreadKey;
bool gsThreadKeyMade = false;
pthread_once_t gsThreadKeyOnce = PTHREAD_ONCE_INIT;

void ThreadExit(void* p)
{
    auto* impl = static_cast<DezThreadImpl*>(p);
    if (impl->mHoldingStart)
    {
        impl->mHoldingStart = false;
        pthread_mutex_unlock(&impl->mStartMutex);
    }
    ReleaseImpl(impl);
}

void MakeThreadKey()
{
    gsThreadKeyMade = pthread_key_create(&gsThreadKey, &ThreadExit) == 0;
}

void* ThreadEntry(void* p)
{
    auto* impl = static_cast<DezThreadImpl*>(p);
    bool released = gsThreadKeyMade && pthread_setspecific(gsThreadKey, impl) == 0;
    pthread_mutex_lock(&impl->mStartMutex);
    impl->mHoldingStart = true;
    while (!impl->mResumed)
        pthread_cond_wait(&impl->mStartCondition, &impl->mStartMutex); // a cancellation point
    impl->mHoldingStart = false;
    pthread_mutex_unlock(&impl->mStartMutex);
    impl->mFunction(impl->mArgument);
    if (!released)
        ReleaseImpl(impl);
    return nullptr;
}

int PriorityValue(DezThread::EPriority priority)
{
    switch (priority)
    {
    case DezThread::eLowest:
        return 0;
    case DezThread::eLow:
        return 1;
    case DezThread::eBelowNormal:
        return 20;
    case DezThread::eAboveNormal:
        return 110;
    case DezThread::eHigh:
        return 199;
    case DezThread::eHighest:
        return 240;
    default:
        return 40;
    }
}
} // namespace

DezThread::DezThread(Function function, void* argument, bool startSuspended)
{
    Start(function, argument, startSuspended, nullptr);
}

DezThread::DezThread(Function function, void* argument, EPriority priority, bool startSuspended)
{
    Start(function, argument, startSuspended, &priority);
}

void DezThread::Start(Function function, void* argument, bool startSuspended, const EPriority* priority)
{
    void* memory = DezMalloc(sizeof(DezThreadImpl));
    mImpl = new (memory) DezThreadImpl;
    pthread_attr_init(&mImpl->mAttributes);
    pthread_mutex_init(&mImpl->mStartMutex, nullptr);
    pthread_cond_init(&mImpl->mStartCondition, nullptr);
    mImpl->mFunction = function;
    mImpl->mArgument = argument;
    mImpl->mResumed = !startSuspended;
    if (priority)
        SetPriority(*priority);
    if (!function)
        return;
    pthread_once(&gsThreadKeyOnce, &MakeThreadKey);
    mImpl->mReferences = 2; // this object and the thread
    mImpl->mCreateResult = pthread_create(&mImpl->mThread, &mImpl->mAttributes, &ThreadEntry, mImpl);
    if (mImpl->mCreateResult != 0)
        mImpl->mReferences = 1;
}

DezThread::~DezThread()
{
    if (IsCreated() && !mImpl->mJoined)
    {
        pthread_cancel(mImpl->mThread);
        pthread_detach(mImpl->mThread);
    }
    ReleaseImpl(mImpl);
}

bool DezThread::IsCreated() const
{
    return mImpl->mCreateResult == 0;
}

bool DezThread::Resume()
{
    if (!IsCreated())
        return false;
    pthread_mutex_lock(&mImpl->mStartMutex);
    mImpl->mResumed = true;
    pthread_cond_broadcast(&mImpl->mStartCondition);
    pthread_mutex_unlock(&mImpl->mStartMutex);
    return true;
}

bool DezThread::Suspend()
{
    return false;
}

bool DezThread::Join()
{
    if (!IsCreated())
        return false;
    if (mImpl->mJoined)
        return true;
    if (pthread_join(mImpl->mThread, nullptr) != 0)
        return false;
    mImpl->mJoined = true;
    return true;
}

bool DezThread::Kill()
{
    if (!IsCreated() || mImpl->mJoined)
        return false;
    return pthread_cancel(mImpl->mThread) == 0;
}

bool DezThread::SetPriority(EPriority priority)
{
    pthread_attr_t* attributes = &mImpl->mAttributes;
    if (priority == eHigh || priority == eHighest)
    {
        if (pthread_attr_setscope(attributes, PTHREAD_SCOPE_SYSTEM) != 0)
            pthread_attr_setscope(attributes, PTHREAD_SCOPE_PROCESS);
    }
    else
    {
        // Linux knows only system scope and refuses process scope; the thread
        // then keeps the default scope.
        pthread_attr_setscope(attributes, PTHREAD_SCOPE_PROCESS);
    }
    sched_param parameter{};
    parameter.sched_priority = PriorityValue(priority);
    return pthread_attr_setschedparam(attributes, &parameter) == 0;
}

int DezThread::GetPriority() const
{
    return 0;
}

int DezThread::GetState() const
{
    return 0;
}

} // namespace diviva
