// Synchronisation primitives: a recursive mutex, a counting semaphore, a gate,
// spin locks, a lock-protected stack, atomic operations on 64-bit values and the
// sleep and counter functions.
#pragma once

namespace diviva
{

/// Recursive mutex: the owning thread may acquire it again.
class DezMutex
{
public:
    /// Create the mutex, acquired at once when `initialState` is true.
    explicit DezMutex(bool initialState = false);
    DezMutex(const DezMutex&) = delete;
    DezMutex& operator=(const DezMutex&) = delete;
    virtual ~DezMutex();

    /// Lock, waiting as long as needed.
    void Acquire();
    /// Unlock once.
    void Release();
    /// Try to lock without waiting, up to retryCount + 1 times in a row; true when locked.
    bool TryAcquire(unsigned retryCount);

private:
    void* mMutex;
};

/// Counting semaphore, initial count 0, private to the process.
class DezSemaphore
{
public:
    DezSemaphore();
    DezSemaphore(const DezSemaphore&) = delete;
    DezSemaphore& operator=(const DezSemaphore&) = delete;
    virtual ~DezSemaphore();

    /// Wait `count` times; false at the first failing wait.
    bool Wait(unsigned count = 1);
    /// Post `count` times; false at the first failing post.
    bool Signal(unsigned count = 1);

private:
    void* mRecord;
};

/// A gate threads wait at until it is opened; created closed.
class DezGate
{
public:
    DezGate();
    DezGate(const DezGate&) = delete;
    DezGate& operator=(const DezGate&) = delete;
    virtual ~DezGate();

    /// Open the gate and wake every waiter.
    void Open();
    /// Close the gate and wake every waiter.
    void Close();
    /// Whether the gate is open; read without locking, so possibly stale.
    bool IsOpen() const;
    /// Wait until the gate is open; false when the gate's mutex cannot be taken.
    bool Wait();

private:
    struct Record;
    Record* mRecord;
};

/// Test-and-set lock on one 64-bit word (0 free, 1 held); no fairness, no owner check.
class DezSpinLock
{
public:
    DezSpinLock() = default;
    DezSpinLock(const DezSpinLock&) = delete;
    DezSpinLock& operator=(const DezSpinLock&) = delete;

    /// Take the lock, yielding the processor after each failed try.
    void Acquire();
    /// Free the lock (whoever calls it).
    void Release();

private:
    volatile long long mLock = 0;
};

/// Last-in-first-out stack of caller-owned items, safe for several threads.
class DezSyncStack
{
public:
    /// Base of the items: only the link to the next item.
    struct Item
    {
        Item* mNext = nullptr;
    };

    DezSyncStack() = default;
    DezSyncStack(const DezSyncStack&) = delete;
    DezSyncStack& operator=(const DezSyncStack&) = delete;

    /// Link `item` in front.
    void Push(Item* item);
    /// Take the front item; null when empty.
    Item* Pop();

private:
    DezSpinLock mLock;
    Item* mHead = nullptr;
};

/// Atomic, sequentially consistent operations on a signed 64-bit value.
class DezAtomOp
{
public:
    using Value = long long;

    static void Inc(volatile Value* value);
    static void Dec(volatile Value* value);
    static bool Add(volatile Value* value, Value operand);
    static bool Sub(volatile Value* value, Value operand);
    static bool And(volatile Value* value, Value operand);
    static bool Or(volatile Value* value, Value operand);
    static bool Xor(volatile Value* value, Value operand);
    /// Store the complement of (value AND operand).
    static bool Nand(volatile Value* value, Value operand);

    /// Store 1; the old value.
    static Value TestAndSet(volatile Value* value);
    /// Store `operand`; the old value.
    static Value FetchAndSwap(volatile Value* value, Value operand);

    /// Apply the operation; the old value.
    static Value FetchAndInc(volatile Value* value);
    static Value FetchAndDec(volatile Value* value);
    static Value FetchAndAdd(volatile Value* value, Value operand);
    static Value FetchAndSub(volatile Value* value, Value operand);
    static Value FetchAndOr(volatile Value* value, Value operand);
    static Value FetchAndAnd(volatile Value* value, Value operand);
    static Value FetchAndXor(volatile Value* value, Value operand);
    static Value FetchAndNand(volatile Value* value, Value operand);

    /// Apply the operation; the new value.
    static Value IncAndFetch(volatile Value* value);
    static Value DecAndFetch(volatile Value* value);
    static Value AddAndFetch(volatile Value* value, Value operand);
    static Value SubAndFetch(volatile Value* value, Value operand);
    static Value OrAndFetch(volatile Value* value, Value operand);
    static Value AndAndFetch(volatile Value* value, Value operand);
    static Value XorAndFetch(volatile Value* value, Value operand);
    static Value NandAndFetch(volatile Value* value, Value operand);

    /// Store `newValue` when the value equals `expected`; true when it stored.
    static bool CompareAndSwap(volatile Value* value, Value expected, Value newValue);
};

/// Spin until the lock word is taken (no sleeping); true.
bool kMpAcquireSpinLock(volatile long long* lock);
/// At most `retryCount` attempts (0 means 2^32); true when the lock was taken.
bool kMpAcquireSpinLock(volatile long long* lock, unsigned retryCount);
/// Free the lock word.
void kMpReleaseSpinLock(volatile long long* lock);
/// Read a 64-bit value in one indivisible access.
long long kMpFetch(const volatile long long* value);
/// Write a 64-bit value in one indivisible access.
void kMpStore(volatile long long* value, long long newValue);

/// Suspend the calling thread for duration x 100 microseconds; 0 (or less) only yields.
void DezSleep(int duration);
/// No high-resolution counter on this platform: 0.
long long DezGetHighResCounter();
long long DezGetHighResFrequency();

} // namespace diviva
