// DezThread: a POSIX thread running one function with one argument, optionally
// held back until Resume().
#pragma once

namespace diviva
{

struct DezThreadImpl;

class DezThread
{
public:
    /// Function a thread runs.
    using Function = void (*)(void*);

    /// Scheduling priorities (see SetPriority for the values they give).
    enum EPriority
    {
        eDefault = 0,
        eLowest = 1,
        eLow = 2,
        eBelowNormal = 3,
        eNormal = 4,
        eAboveNormal = 5,
        eHigh = 6,
        eHighest = 7
    };

    /// Start a thread running function(argument); with `startSuspended` it waits for Resume().
    DezThread(Function function, void* argument, bool startSuspended);
    /// As above, with SetPriority(priority) applied to the thread attributes first.
    DezThread(Function function, void* argument, EPriority priority, bool startSuspended);
    DezThread(const DezThread&) = delete;
    DezThread& operator=(const DezThread&) = delete;
    /// Cancels the thread; state the thread still uses lives until it has ended.
    virtual ~DezThread();

    /// Whether the thread was created.
    bool IsCreated() const;
    /// Let a suspended thread run; false when the thread was not created.
    bool Resume();
    /// Not supported: false.
    bool Suspend();
    /// Wait for the thread to end; false when it was not created.
    bool Join();
    /// Cancel the thread; false when it was not created or has been joined.
    bool Kill();
    /// Set the scheduling priority in the thread attributes (effective only before the
    /// thread is created, that is through the constructor); true when accepted.
    bool SetPriority(EPriority priority);
    /// Not supported: 0.
    int GetPriority() const;
    int GetState() const;

private:
    void Start(Function function, void* argument, bool startSuspended, const EPriority* priority);

    DezThreadImpl* mImpl = nullptr;
};

} // namespace diviva
