/*
 * Exercises the atomic operations, locks, semaphore, gate, lock-free style stack, thread wrapper
 * and memory pool, mostly by letting four threads contend and then checking totals that a lost
 * update would change. Tests that depend on a thread being held don't guess with sleeps: they take
 * the set of thread ids, create the thread, find the new id and watch its state in /proc until it
 * is blocked or gone. The id snapshot therefore has to come before the thread is created, and no
 * other thread may start in between. The helpers rely on Linux's /proc layout.
 */
#include "diviva/objects/dezmemorypool.h"
#include "diviva/objects/dezsync.h"
#include "diviva/objects/dezthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace diviva;

namespace
{

// The ids of the process's threads.
std::set<int> Threads()
{
    std::set<int> ids;
    // Linux lists one directory per thread here, named by the thread's number, so the file name
    // converts straight to an id.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::stoi(entry.path().filename().string()));
    return ids;
}

// The one thread of the process that is not among `before`; -1 when there is none.
int NewThread(const std::set<int>& before)
{
    // The ids come in ascending order, so if several threads had started since the snapshot the
    // lowest new id would be returned.
    for (int id : Threads())
        if (!before.count(id))
            return id;
    return -1;
}

// The thread's scheduling state ('R' running, 'S' or 'D' blocked in the kernel), or
// 0 once it has ended.
char ThreadState(int id)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    // The second field is the command name in parentheses and may itself hold spaces or
    // parentheses. Searching for the last ')' skips it whole; the state letter stands two
    // characters further on.
    if (id < 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos ||
        line.rfind(')') + 2 >= line.size())
        return 0;
    const char state = line[line.rfind(')') + 2];
    // A zombie or dead thread may still have its entry for a moment, so both states count as
    // ended.
    return state == 'Z' || state == 'X' ? 0 : state;
}

// Waits until the thread is blocked (`blocked`) or has ended; false when ten seconds
// pass first.
bool WaitForThread(int id, bool blocked)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        const char state = ThreadState(id);
        // An ended thread satisfies the wait in both modes, so a caller that passes true must
        // still check by other means that the thread was really held.
        if (state == 0 || (blocked && (state == 'S' || state == 'D')))
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
}

} // namespace

TEST(DezAtomOp, OperationsAndResults)
{
    volatile long long v = 10;
    EXPECT_EQ(DezAtomOp::FetchAndAdd(&v, 5), 10);
    EXPECT_EQ(v, 15);
    v = 10;
    EXPECT_EQ(DezAtomOp::AddAndFetch(&v, 5), 15);
    v = 4;
    EXPECT_FALSE(DezAtomOp::CompareAndSwap(&v, 3, 9));
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(DezAtomOp::CompareAndSwap(&v, 4, 9));
    EXPECT_EQ(v, 9);

    v = 0b1100;
    // NAND is the complement of the AND: 1100 & 1010 is 1000, so ~1000 is stored while the old
    // 1100 is returned.
    EXPECT_EQ(DezAtomOp::FetchAndNand(&v, 0b1010), 0b1100);
    EXPECT_EQ(v, ~0b1000LL);
    v = 0b1100;
    EXPECT_EQ(DezAtomOp::NandAndFetch(&v, 0b0100), ~0b0100LL);
    v = 6;
    EXPECT_TRUE(DezAtomOp::Xor(&v, 3));
    EXPECT_EQ(v, 5);
    // From here on each call works on the value the one before left: 5, 1, -7, -8, back to -7,
    // then -7 | 1 stays -7 because it is odd, -10, and finally 246.
    EXPECT_EQ(DezAtomOp::TestAndSet(&v), 5);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(DezAtomOp::FetchAndSwap(&v, -7), 1);
    EXPECT_EQ(DezAtomOp::DecAndFetch(&v), -8);
    EXPECT_EQ(DezAtomOp::FetchAndInc(&v), -8);
    EXPECT_EQ(DezAtomOp::OrAndFetch(&v, 1), -7);
    EXPECT_EQ(DezAtomOp::SubAndFetch(&v, 3), -10);
    EXPECT_EQ(DezAtomOp::AndAndFetch(&v, 0xFF), -10 & 0xFF);
}

TEST(DezAtomOp, ConcurrentIncrementsAreNotLost)
{
    volatile long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                    DezAtomOp::Inc(&counter);
            });
    for (auto& t : threads)
        t.join();
    // Four threads times 20000 increments; a non-atomic increment could lose some and end lower.
    EXPECT_EQ(kMpFetch(&counter), 80000);
}

TEST(DezSpinLock, LocksAndRetries)
{
    volatile long long lock = 0;
    EXPECT_TRUE(kMpAcquireSpinLock(&lock));
    // The lock is still held from the line above, so the bounded attempt has to give up and return
    // false instead of spinning on.
    EXPECT_FALSE(kMpAcquireSpinLock(&lock, 1));
    kMpReleaseSpinLock(&lock);
    EXPECT_TRUE(kMpAcquireSpinLock(&lock, 1));
    kMpStore(&lock, 0);
    EXPECT_EQ(kMpFetch(&lock), 0);

    DezSpinLock spin;
    // A plain variable on purpose of the check: nothing but the spin lock orders the increments,
    // so 4 * 5000 comes out right only if the lock excludes.
    long long shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 5000; ++i)
                {
                    spin.Acquire();
                    ++shared;
                    spin.Release();
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, 20000);
}

TEST(DezMutex, RecursiveAndTryAcquire)
{
    // Constructed with true, the mutex already belongs to this thread, so the TryAcquire below is
    // its second lock.
    DezMutex mutex(true);
    EXPECT_TRUE(mutex.TryAcquire(0)) << "the owner may lock again";
    std::atomic<int> otherResult{-1};
    // The attempt needs another thread, as the owner would succeed by recursion. The initial -1
    // tells a thread that never reported from one that was refused.
    std::thread other([&] { otherResult = mutex.TryAcquire(0) ? 1 : 0; });
    other.join();
    EXPECT_EQ(otherResult, 0);
    // One release for the constructor's lock and one for TryAcquire; after a single one the mutex
    // would still be owned.
    mutex.Release();
    mutex.Release();
    std::thread after(
        [&]
        {
            otherResult = mutex.TryAcquire(3) ? 1 : 0;
            mutex.Release();
        });
    after.join();
    EXPECT_EQ(otherResult, 1);
}

TEST(DezSemaphoreAndGate, WaitAndWake)
{
    DezSemaphore sem;
    EXPECT_TRUE(sem.Signal(2));
    // Takes both signals back, so the later Wait() can return only through the waiter's own
    // Signal().
    EXPECT_TRUE(sem.Wait(2));

    // The waiter notes whether the gate was open when it passed. It is opened only
    // once the waiter, at the gate, is blocked (or, had it passed, has ended).
    DezGate gate;
    EXPECT_FALSE(gate.IsOpen());
    std::atomic<bool> atTheGate{false}, openWhenPassed{false};
    const std::set<int> before = Threads();
    std::thread waiter(
        [&]
        {
            atTheGate = true;
            EXPECT_TRUE(gate.Wait());
            openWhenPassed = gate.IsOpen();
            sem.Signal();
        });
    const int id = NewThread(before);
    // The flag is set just before the gate, so a blocked state seen earlier could belong to the
    // thread's start-up. The state check ends the loop if the thread dies first.
    while (!atTheGate && ThreadState(id) != 0)
        std::this_thread::yield();
    EXPECT_TRUE(WaitForThread(id, true));
    gate.Open();
    EXPECT_TRUE(sem.Wait());
    waiter.join();
    EXPECT_TRUE(openWhenPassed);
    // Letting a waiter through doesn't shut the gate; it stays open until Close().
    EXPECT_TRUE(gate.IsOpen());
    gate.Close();
    EXPECT_FALSE(gate.IsOpen());
}

TEST(DezSyncStack, PushPopAcrossThreads)
{
    struct Node : DezSyncStack::Item
    {
        int value = 0;
    };
    DezSyncStack stack;
    EXPECT_EQ(stack.Pop(), nullptr);
    // The stack links the nodes themselves, so the vector gets its full size first and must not
    // reallocate while they are on the stack.
    std::vector<Node> nodes(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Thread t takes t, t + 4, t + 8 and so on: 1000 nodes each, and no node is pushed
                // twice.
                for (int i = t; i < 4000; i += 4)
                {
                    nodes[i].value = i;
                    stack.Push(&nodes[i]);
                }
            });
    for (auto& t : threads)
        t.join();
    std::set<int> seen;
    while (auto* item = stack.Pop())
        seen.insert(static_cast<Node*>(item)->value);
    EXPECT_EQ(seen.size(), 4000u);
}

namespace
{
void MarkRan(void* p)
{
    static_cast<std::atomic<int>*>(p)->fetch_add(1);
}
// The runs of a thread's function before and after its Resume() was called.
struct Runs
{
    std::atomic<bool> resumed{false};
    std::atomic<int> before{0}, after{0};
};
void MarkRun(void* p)
{
    auto* runs = static_cast<Runs*>(p);
    (runs->resumed ? runs->after : runs->before).fetch_add(1);
}
// Reports its start through the counter and then never returns, so the thread ends only by being
// killed or destroyed.
void WaitForever(void* p)
{
    auto* started = static_cast<std::atomic<int>*>(p);
    started->store(1);
    for (;;)
        DezSleep(10); // a cancellation point
}
} // namespace

TEST(DezThread, SuspendedThreadRunsOnlyAfterResume)
{
    // Resume() is called once the new thread is blocked at its start (or, had it not
    // been held, has run and ended); its function notes which came first.
    Runs runs;
    const std::set<int> before = Threads();
    DezThread thread(&MarkRun, &runs, true);
    ASSERT_TRUE(thread.IsCreated());
    ASSERT_TRUE(WaitForThread(NewThread(before), true));
    EXPECT_FALSE(thread.Suspend());
    // Has to be set before Resume(), since the function may run at once and would otherwise count
    // as a run before it.
    runs.resumed = true;
    EXPECT_TRUE(thread.Resume());
    EXPECT_TRUE(thread.Join());
    EXPECT_EQ(runs.before, 0);
    EXPECT_EQ(runs.after, 1);
    // Joining again after the end still succeeds, while Kill() finds nothing to stop and returns
    // false.
    EXPECT_TRUE(thread.Join());
    EXPECT_FALSE(thread.Kill());
    EXPECT_EQ(thread.GetPriority(), 0);
    EXPECT_EQ(thread.GetState(), 0);

    std::atomic<int> ran{0};
    DezThread priority(&MarkRan, &ran, DezThread::eHighest, false);
    EXPECT_TRUE(priority.Join());
    EXPECT_EQ(ran, 1);
}

TEST(DezThread, DestroyingRunningOrSuspendedThreadsIsSafe)
{
    std::atomic<int> started{0};
    {
        DezThread running(&WaitForever, &started, false);
        // Ensures that the destructor at the end of this block meets a thread already inside its
        // function.
        while (!started)
            DezSleep(1);
    }
    // The destroyed suspended thread is waited for until it has ended: then its
    // function has run or never will.
    std::atomic<int> ran{0};
    int suspendedId = -1;
    {
        const std::set<int> before = Threads();
        DezThread suspended(&MarkRan, &ran, true);
        suspendedId = NewThread(before);
        ASSERT_GE(suspendedId, 0);
    }
    {
        // `started` is already 1 from the first block, so nothing waits here: Kill() and Join()
        // must succeed however far the thread has got.
        DezThread killed(&WaitForever, &started, false);
        EXPECT_TRUE(killed.Kill());
        EXPECT_TRUE(killed.Join());
    }
    ASSERT_TRUE(WaitForThread(suspendedId, false)) << "the destroyed suspended thread never ended";
    EXPECT_EQ(ran, 0) << "a destroyed suspended thread never runs its function";
    // Without a function no thread is created, and the calls on the object fail instead of acting.
    DezThread none(nullptr, nullptr, false);
    EXPECT_FALSE(none.IsCreated());
    EXPECT_FALSE(none.Resume());
    EXPECT_FALSE(none.Join());
    EXPECT_FALSE(none.Kill());
}

TEST(DezMemoryPool, FixedPoolHandsOutAndReuses)
{
    DezMemoryPool pool(64, 4, false, true);
    EXPECT_EQ(pool.GetFreeCount(), 4);
    std::set<void*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.insert(pool.Allocate());
    EXPECT_EQ(blocks.size(), 4u);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    void* fifth = pool.Allocate(); // free count 0 is below the maximum 4
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(blocks.count(fifth), 0u);
    std::memset(fifth, 0x5A, 64);
    pool.Release(fifth);
    EXPECT_EQ(pool.GetFreeCount(), 1);
    EXPECT_EQ(pool.Allocate(), fifth) << "last released, first handed out";
    pool.Release(fifth);
    for (void* b : blocks)
        pool.Release(b);
    pool.Release(nullptr);
    // The four original blocks plus the fifth; releasing null adds nothing, and the free count may
    // exceed the initial 4.
    EXPECT_EQ(pool.GetFreeCount(), 5);
    pool.Reset();
    EXPECT_EQ(pool.GetFreeCount(), 0);
}

TEST(DezMemoryPool, PlainAndTinyBlocks)
{
    DezMemoryPool empty(0, 3, false, false);
    EXPECT_EQ(empty.GetFreeCount(), 0);
    DezMemoryPool none(16, 0, false, false);
    EXPECT_EQ(none.Allocate(), nullptr) << "no room: the free count 0 is not below the maximum 0";
    // With the third argument true the pool hands out blocks even though its maximum is 0, unlike
    // `none` above.
    DezMemoryPool grow(1, 0, true, false);
    void* a = grow.Allocate();
    void* b = grow.Allocate();
    ASSERT_NE(a, nullptr);
    grow.Release(a);
    grow.Release(b);
    EXPECT_EQ(grow.Allocate(), b);
    grow.Release(b);
}

TEST(DezMemoryPool, ConcurrentUse)
{
    DezMemoryPool pool(32, 16, true, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    void* block = pool.Allocate();
                    std::memset(block, i & 0xFF, 32);
                    pool.Release(block);
                }
            });
    for (auto& t : threads)
        t.join();
    // All 16 initial blocks must be back. The upper bound allows one extra block for each of the
    // four threads.
    EXPECT_GE(pool.GetFreeCount(), 16);
    EXPECT_LE(pool.GetFreeCount(), 20);
}
