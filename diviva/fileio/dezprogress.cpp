/*
 * Turns many small steps into occasional progress callbacks, and keeps a list of named counts. The
 * reporting methods work in two halves: under the lock they update or read the amounts and copy
 * what the callback needs into locals, then they release the lock and make the call. Cancellation
 * is a separate atomic flag, so it is set and tested without the lock. The statistics part takes
 * no lock; it keeps two parallel lists, owned name strings and their counts, which must grow and
 * empty together.
 */
#include "diviva/fileio/dezprogress.h"

#include <cmath>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezsync.h"

namespace diviva
{

namespace
{
// Holds the spin lock for one scope.
class Locked
{
public:
    explicit Locked(DezSpinLock* lock) : mLock(lock) { mLock->Acquire(); }
    ~Locked() { mLock->Release(); }
    // A copied holder would release the same lock a second time.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    DezSpinLock* mLock;
};
} // namespace

// ---- DezProgress

DezProgress::DezProgress() : mLock(DezNew<DezSpinLock>()) {}

DezProgress::~DezProgress()
{
    DezDelete(mLock);
}

void DezProgress::SetProgressCallback(Callback callback, void* userData)
{
    Locked hold(mLock);
    mCallback = callback;
    mUserData = userData;
}

void DezProgress::SetTotal(float total)
{
    Locked hold(mLock);
    // Not-a-number fails the comparison too and gives 0. With a total of 0, Update holds the
    // amount at 0 and makes no callback.
    mTotal = total > 0.0f ? total : 0.0f;
}

void DezProgress::SetThreshold(float percentage)
{
    Locked hold(mLock);
    // At 1.0 the growth can never exceed the whole total, so Update stays silent and only Complete
    // and ExecuteCallback report.
    if (std::isnan(percentage) || percentage >= 100.0f)
        mThreshold = 1.0f;
    else if (percentage > 0.0f)
        mThreshold = percentage / 100.0f;
    else
        mThreshold = 0.0f;
}

// Total, threshold and callback survive, so the object can serve another run with the same setup.
void DezProgress::Reset()
{
    Locked hold(mLock);
    mCurrent = 0.0f;
    mLastCallback = 0.0f;
    mStatus = "";
    mCancelled = false;
}

void DezProgress::Update(float step, const char* status)
{
    if (mCancelled)
        return;
    bool call = false;
    float percent = 0.0f;
    DezString text;
    Callback callback = nullptr;
    void* userData = nullptr;
    {
        Locked hold(mLock);
        float current = mCurrent + step;
        if (current > mTotal)
            current = mTotal;
        if (current < 0.0f)
            current = 0.0f;
        mCurrent = current;
        mStatus = status ? status : "";
        // With total 200 and threshold 25 %, growth must exceed 50: steps of 20 call back at 60,
        // then at 120. A negative step leaves mLastCallback alone, so lost ground must be regained
        // first.
        if (mCallback && mCurrent - mLastCallback > mThreshold * mTotal)
        {
            mLastCallback = mCurrent;
            call = true;
            percent = GetPercent();
            text = mStatus;
            callback = mCallback;
            userData = mUserData;
        }
    }
    if (call && !callback(userData, percent, text.Buffer()))
        mCancelled = true;
}

bool DezProgress::Complete(const char* status)
{
    float percent = 0.0f;
    DezString text;
    Callback callback = nullptr;
    void* userData = nullptr;
    {
        Locked hold(mLock);
        mCurrent = mTotal;
        mLastCallback = mTotal;
        mStatus = status ? status : "";
        percent = GetPercent();
        text = mStatus;
        callback = mCallback;
        userData = mUserData;
    }
    return callback ? callback(userData, percent, text.Buffer()) : true;
}

float DezProgress::GetProgress(DezString* status)
{
    Locked hold(mLock);
    if (status)
        *status = mStatus;
    return GetPercent();
}

// Takes no lock itself, because the methods here call it while already holding it.
float DezProgress::GetPercent() const
{
    const float percent = mCurrent / mTotal * 100.0f;
    if (std::isnan(percent))
        return 100.0f;
    return percent < 0.0f ? 0.0f : (percent > 100.0f ? 100.0f : percent);
}

bool DezProgress::ExecuteCallback()
{
    float percent = 0.0f;
    DezString text;
    Callback callback = nullptr;
    void* userData = nullptr;
    {
        Locked hold(mLock);
        percent = GetPercent();
        text = mStatus;
        callback = mCallback;
        userData = mUserData;
    }
    return callback ? callback(userData, percent, text.Buffer()) : true;
}

// ---- DezStatistics

DezStatistics::~DezStatistics()
{
    Reset();
}

DezStatistics& DezStatistics::operator=(const DezStatistics& other)
{
    if (this == &other)
        return *this;
    Reset();
    for (int i = 0; i < other.mItemCount.GetCount(); ++i)
        Append(other.mItemName[i] ? *other.mItemName[i] : DezString(), other.mItemCount[i]);
    return *this;
}

bool DezStatistics::GetItemPair(int index, DezString& name, int& count) const
{
    // Both lists are checked, since derived classes can reach them directly; on false the outputs
    // stay untouched.
    if (index < 0 || index >= mItemCount.GetCount() || index >= mItemName.GetCount())
        return false;
    name = mItemName[index] ? *mItemName[index] : DezString();
    count = mItemCount[index];
    return true;
}

void DezStatistics::Reset()
{
    for (int i = 0; i < mItemName.GetCount(); ++i)
        DezDelete(mItemName[i]);
    mItemName.Clear();
    mItemCount.Clear();
}

bool DezStatistics::AddItem(DezString& /*name*/, int /*count*/)
{
    return false;
}

void DezStatistics::Append(const DezString& name, int count)
{
    mItemName.Add(DezNew<DezString>(name));
    mItemCount.Add(count);
}

} // namespace diviva
