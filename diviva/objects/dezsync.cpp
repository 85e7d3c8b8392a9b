/*
 * Implements thread coordination on POSIX calls and the compiler's atomic builtins. The mutex,
 * semaphore and gate each keep their system object in a heap block made by the constructor and
 * freed by the destructor, so no thread may still be using one when it is destroyed. Spin locks
 * rest on an atomic exchange returning the old word, where 0 means the caller took the lock.
 * DezSpinLock yields between tries and guards the stack's links, while the kMp functions keep
 * spinning.
 */
#include "diviva/objects/dezsync.h"

#include "diviva/objects/dezalloc.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

namespace diviva
{

namespace
{
pthread_mutex_t* AsMutex(void* p)
{
    return static_cast<pthread_mutex_t*>(p);
}
} // namespace

// ---------------------------------------------------------------------------
// DezMutex

DezMutex::DezMutex(bool initialState)
{
    auto* mutex = static_cast<pthread_mutex_t*>(DezMalloc(sizeof(pthread_mutex_t)));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A thread already holding the mutex can acquire it again without deadlocking; each Acquire
    // then needs its own Release before another thread gets in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    mMutex = mutex;
    // The constructing thread becomes the owner, so that same thread has to call Release.
    if (initialState)
        Acquire();
}

DezMutex::~DezMutex()
{
    pthread_mutex_destroy(AsMutex(mMutex));
    DezFree(mMutex);
}

void DezMutex::Acquire()
{
    pthread_mutex_lock(AsMutex(mMutex));
}

void DezMutex::Release()
{
    pthread_mutex_unlock(AsMutex(mMutex));
}

bool DezMutex::TryAcquire(unsigned retryCount)
{
    // The counter is wider than retryCount, so the <= test still ends when retryCount is the
    // largest unsigned value. A retryCount of 2 allows three attempts: 0, 1 and 2.
    for (unsigned long long attempt = 0; attempt <= retryCount; ++attempt)
        if (pthread_mutex_trylock(AsMutex(mMutex)) == 0)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// DezSemaphore

DezSemaphore::DezSemaphore()
{
    auto* sem = static_cast<sem_t*>(DezMalloc(sizeof(sem_t)));
    sem_init(sem, 0, 0);
    mRecord = sem;
}

DezSemaphore::~DezSemaphore()
{
    sem_destroy(static_cast<sem_t*>(mRecord));
    DezFree(mRecord);
}

bool DezSemaphore::Wait(unsigned count)
{
    auto* sem = static_cast<sem_t*>(mRecord);
    // Units are taken one by one: if the third of three waits fails, the two already taken are not
    // given back. A count of 0 returns true at once.
    for (unsigned i = 0; i < count; ++i)
    {
        int result;
        // A signal handler interrupting the wait is not a failure: wait again.
        while ((result = sem_wait(sem)) != 0 && errno == EINTR)
        {
        }
        if (result != 0)
            return false;
    }
    return true;
}

bool DezSemaphore::Signal(unsigned count)
{
    auto* sem = static_cast<sem_t*>(mRecord);
    for (unsigned i = 0; i < count; ++i)
        if (sem_post(sem) != 0)
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// DezGate

struct DezGate::Record
{
    pthread_cond_t mCondition;
    pthread_mutex_t mMutex;
    // After construction it changes only under mMutex, yet with atomic stores, because IsOpen
    // reads it without the mutex.
    bool mOpen;
};

DezGate::DezGate()
{
    mRecord = static_cast<Record*>(DezMalloc(sizeof(Record)));
    pthread_cond_init(&mRecord->mCondition, nullptr);
    pthread_mutex_init(&mRecord->mMutex, nullptr);
    mRecord->mOpen = false;
}

DezGate::~DezGate()
{
    pthread_cond_destroy(&mRecord->mCondition);
    pthread_mutex_destroy(&mRecord->mMutex);
    DezFree(mRecord);
}

// The flag changes while the mutex is held, so a waiter cannot find the gate closed and then miss
// the broadcast before it falls asleep.
void DezGate::Open()
{
    pthread_mutex_lock(&mRecord->mMutex);
    __atomic_store_n(&mRecord->mOpen, true, __ATOMIC_SEQ_CST);
    pthread_cond_broadcast(&mRecord->mCondition);
    pthread_mutex_unlock(&mRecord->mMutex);
}

void DezGate::Close()
{
    pthread_mutex_lock(&mRecord->mMutex);
    __atomic_store_n(&mRecord->mOpen, false, __ATOMIC_SEQ_CST);
    pthread_cond_broadcast(&mRecord->mCondition);
    pthread_mutex_unlock(&mRecord->mMutex);
}

bool DezGate::IsOpen() const
{
    return __atomic_load_n(&mRecord->mOpen, __ATOMIC_SEQ_CST);
}

bool DezGate::Wait()
{
    if (pthread_mutex_lock(&mRecord->mMutex) != 0)
        return false;
    // The wait frees the mutex while asleep and holds it again on return. The flag is tested
    // afresh each time because a wake-up may be spurious or come from Close, and then the thread
    // goes back to waiting.
    while (!mRecord->mOpen)
        pthread_cond_wait(&mRecord->mCondition, &mRecord->mMutex);
    pthread_mutex_unlock(&mRecord->mMutex);
    return true;
}

// ---------------------------------------------------------------------------
// Spin locks and the stack

void DezSpinLock::Acquire()
{
    // An old value of 0 means this thread changed the word from 0 to 1 and holds the lock. The
    // lock is not recursive: a holder calling Acquire again spins until someone releases it.
    while (DezAtomOp::TestAndSet(&mLock) != 0)
        DezSleep(0);
}

void DezSpinLock::Release()
{
    __atomic_store_n(&mLock, 0, __ATOMIC_SEQ_CST);
}

void DezSyncStack::Push(Item* item)
{
    mLock.Acquire();
    item->mNext = mHead;
    // Atomic because Pop peeks at mHead without the lock; relaxed order is enough, since the lock
    // orders access to the links.
    __atomic_store_n(&mHead, item, __ATOMIC_RELAXED);
    mLock.Release();
}

DezSyncStack::Item* DezSyncStack::Pop()
{
    // Quick test without the lock; the answer may be stale, so it is taken again below.
    if (!__atomic_load_n(&mHead, __ATOMIC_RELAXED))
        return nullptr;
    mLock.Acquire();
    Item* item = mHead;
    if (item)
        __atomic_store_n(&mHead, item->mNext, __ATOMIC_RELAXED);
    mLock.Release();
    // The item is unlinked and now belongs to this caller, so its link can be cleared outside the
    // lock.
    if (item)
        item->mNext = nullptr;
    return item;
}

bool kMpAcquireSpinLock(volatile long long* lock)
{
    while (DezAtomOp::TestAndSet(lock) != 0)
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause(); // tells the processor this is a spin-wait loop
#endif
    }
    return true;
}

bool kMpAcquireSpinLock(volatile long long* lock, unsigned retryCount)
{
    // The 64-bit type is needed to hold 2^32. A retryCount of 5 gives at most five attempts here,
    // where DezMutex::TryAcquire would allow six.
    unsigned long long attempts = retryCount == 0 ? (1ull << 32) : retryCount;
    for (unsigned long long i = 0; i < attempts; ++i)
        if (DezAtomOp::TestAndSet(lock) == 0)
            return true;
    return false;
}

void kMpReleaseSpinLock(volatile long long* lock)
{
    // The store also makes what the holder wrote visible to the next thread that takes the lock.
    __atomic_store_n(lock, 0, __ATOMIC_SEQ_CST);
}

long long kMpFetch(const volatile long long* value)
{
    return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

void kMpStore(volatile long long* value, long long newValue)
{
    __atomic_store_n(value, newValue, __ATOMIC_SEQ_CST);
}

// ---------------------------------------------------------------------------
// DezAtomOp

namespace
{
constexpr int kOrder = __ATOMIC_SEQ_CST;
}

void DezAtomOp::Inc(volatile Value* value)
{
    __atomic_add_fetch(value, 1, kOrder);
}

void DezAtomOp::Dec(volatile Value* value)
{
    __atomic_sub_fetch(value, 1, kOrder);
}

bool DezAtomOp::Add(volatile Value* value, Value operand)
{
    __atomic_add_fetch(value, operand, kOrder);
    return true;
}

bool DezAtomOp::Sub(volatile Value* value, Value operand)
{
    __atomic_sub_fetch(value, operand, kOrder);
    return true;
}

bool DezAtomOp::And(volatile Value* value, Value operand)
{
    __atomic_and_fetch(value, operand, kOrder);
    return true;
}

bool DezAtomOp::Or(volatile Value* value, Value operand)
{
    __atomic_or_fetch(value, operand, kOrder);
    return true;
}

bool DezAtomOp::Xor(volatile Value* value, Value operand)
{
    __atomic_xor_fetch(value, operand, kOrder);
    return true;
}

// With value 6 and operand 3 the AND is 2, so its complement, -3, is stored.
bool DezAtomOp::Nand(volatile Value* value, Value operand)
{
    __atomic_nand_fetch(value, operand, kOrder);
    return true;
}

DezAtomOp::Value DezAtomOp::TestAndSet(volatile Value* value)
{
    return __atomic_exchange_n(value, 1, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndSwap(volatile Value* value, Value operand)
{
    return __atomic_exchange_n(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndInc(volatile Value* value)
{
    return __atomic_fetch_add(value, 1, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndDec(volatile Value* value)
{
    return __atomic_fetch_sub(value, 1, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndAdd(volatile Value* value, Value operand)
{
    return __atomic_fetch_add(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndSub(volatile Value* value, Value operand)
{
    return __atomic_fetch_sub(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndOr(volatile Value* value, Value operand)
{
    return __atomic_fetch_or(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndAnd(volatile Value* value, Value operand)
{
    return __atomic_fetch_and(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndXor(volatile Value* value, Value operand)
{
    return __atomic_fetch_xor(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::FetchAndNand(volatile Value* value, Value operand)
{
    return __atomic_fetch_nand(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::IncAndFetch(volatile Value* value)
{
    return __atomic_add_fetch(value, 1, kOrder);
}

// The result belongs to this very decrement, so when several threads count a positive value down
// to 0, exactly one of them gets 0.
DezAtomOp::Value DezAtomOp::DecAndFetch(volatile Value* value)
{
    return __atomic_sub_fetch(value, 1, kOrder);
}

DezAtomOp::Value DezAtomOp::AddAndFetch(volatile Value* value, Value operand)
{
    return __atomic_add_fetch(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::SubAndFetch(volatile Value* value, Value operand)
{
    return __atomic_sub_fetch(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::OrAndFetch(volatile Value* value, Value operand)
{
    return __atomic_or_fetch(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::AndAndFetch(volatile Value* value, Value operand)
{
    return __atomic_and_fetch(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::XorAndFetch(volatile Value* value, Value operand)
{
    return __atomic_xor_fetch(value, operand, kOrder);
}

DezAtomOp::Value DezAtomOp::NandAndFetch(volatile Value* value, Value operand)
{
    return __atomic_nand_fetch(value, operand, kOrder);
}

bool DezAtomOp::CompareAndSwap(volatile Value* value, Value expected, Value newValue)
{
    // On failure the builtin writes the value it found into expected, which is this function's own
    // copy, so the caller learns only the bool. The false argument asks for the strong form, which
    // does not fail while the values are equal.
    return __atomic_compare_exchange_n(value, &expected, newValue, false, kOrder, kOrder);
}

// ---------------------------------------------------------------------------
// Timing

void DezSleep(int duration)
{
    if (duration <= 0)
    {
        sched_yield();
        return;
    }
    // Computed in 64 bits because the product could overflow an int. A duration of 15000 gives
    // 1500000 microseconds, split into 1 second and 500000000 nanoseconds.
    long long micro = (long long)duration * 100;
    timespec request{time_t(micro / 1000000), long(micro % 1000000) * 1000};
    timespec rest;
    // When a signal cuts the sleep short, rest holds the time left, so only that remainder is
    // slept; any other error ends the loop.
    while (nanosleep(&request, &rest) != 0 && errno == EINTR)
        request = rest;
}

long long DezGetHighResCounter()
{
    return 0;
}

// A frequency of 0 cannot serve as a divisor, so a caller turning ticks into time has to test for
// it first.
long long DezGetHighResFrequency()
{
    return 0;
}

} // namespace diviva
