// Progress and statistics handed between the importer or exporter and its reader
// or writer.
//
// DezProgress counts how far an import or export is and calls the caller's
// callback each time the amount has grown by more than a threshold (a fraction of
// the total) since the last call. It is the one object a worker thread shares with
// the caller: the caller may ask GetProgress while the worker calls Update, so the
// counters sit behind a spin lock; the callback always runs outside the lock.
//
// DezStatistics is the list of named counts a reader fills while it opens a file.
#pragma once

#include <atomic>

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezSpinLock;

class DezProgress
{
public:
    /// Called with the user data, the percentage and the status text; false cancels.
    using Callback = bool (*)(void* userData, float percentage, const char* status);

    /// Amounts 0, total 100, threshold 1 %, no text, no callback, not cancelled.
    DezProgress();
    ~DezProgress();
    DezProgress(const DezProgress&) = delete;
    DezProgress& operator=(const DezProgress&) = delete;

    /// Stores the callback and its user data.
    void SetProgressCallback(Callback callback, void* userData);
    /// The total; a value not above 0 gives 0.
    void SetTotal(float total);
    /// Percentage of the total the amount must grow by between two callbacks:
    /// 100 or more (and not-a-number) gives the whole total, above 0 its fraction, else 0.
    void SetThreshold(float percentage);
    /// Amounts 0, text emptied, not cancelled.
    void Reset();
    /// Adds the step (the amount stays within 0 and the total), stores the text and
    /// calls the callback when the amount grew by more than the threshold since the
    /// last call. Does nothing once cancelled; a callback answering false cancels.
    void Update(float step, const char* status = "");
    /// The amount becomes the total, the text is stored and the callback called
    /// (even when cancelled); the callback's answer, true without one.
    bool Complete(const char* status = "");
    /// The percentage; copies the text when `status` is not null.
    float GetProgress(DezString* status = nullptr);
    /// current / total x 100 within 0 and 100; 100 when the total is 0.
    float GetPercent() const;
    void Cancel() { mCancelled = true; }
    bool IsCancelled() const { return mCancelled; }
    /// True without callback; else the callback's answer for the current state.
    bool ExecuteCallback();

private:
    DezSpinLock* mLock;
    float mCurrent = 0.0f;
    float mLastCallback = 0.0f;
    float mTotal = 100.0f;
    float mThreshold = 0.01f;
    DezString mStatus;
    Callback mCallback = nullptr;
    void* mUserData = nullptr;
    std::atomic<bool> mCancelled{false};
};

class DezStatistics
{
public:
    DezStatistics() = default;
    DezStatistics(const DezStatistics&) = delete;
    /// Frees every name.
    virtual ~DezStatistics();
    /// Copies every name and count; nothing for self-assignment.
    DezStatistics& operator=(const DezStatistics& other);

    int GetNbItems() const { return mItemCount.GetCount(); }
    /// False for an index out of range; else copies name and count.
    bool GetItemPair(int index, DezString& name, int& count) const;
    /// Frees all names and empties both lists.
    void Reset();
    /// Nothing in the base: false. Readers that count items override it.
    virtual bool AddItem(DezString& name, int count);

protected:
    /// Appends a copy of the name with its count.
    void Append(const DezString& name, int count);

    DezArray<DezString*> mItemName;
    DezArray<int> mItemCount;
};

} // namespace diviva
