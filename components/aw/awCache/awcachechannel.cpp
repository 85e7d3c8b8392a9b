/*
 * Keeps two separate records for a channel: the times that have samples, and the sample values
 * held in memory. Times stay a start, rate and end as long as they fit a regular grid; the first
 * that does not turns them into a sorted list, and the time queries branch on that mode. Values
 * sit in a vector sorted by time and are found by binary search under the store mutex, which some
 * helpers expect their caller to hold. Adding a value normally enters its time too, but freeing
 * one leaves the time recorded.
 */
#include "components/aw/awCache/awcachechannel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Bytes for one element, a vector being three scalars: 3 * 8 = 24 or 3 * 4 = 12. Types that are
// not arrays give 0.
size_t awCacheData::elementSize(int type)
{
    switch (type)
    {
    case kDoubleArray:
        return 8;
    case kDoubleVectorArray:
        return 24;
    case kInt32Array:
    case kFloatArray:
        return 4;
    case kFloatVectorArray:
        return 12;
    default:
        return 0;
    }
}

unsigned awCacheData::elementScalars(int type)
{
    if (type == kDoubleVectorArray || type == kFloatVectorArray)
        return 3;
    return isArrayType(type) ? 1 : 0;
}

awCacheChannel::awCacheChannel() = default;

awCacheChannel::awCacheChannel(const awString::IString& name, const awString::IString& interpretation,
                               awCacheData::awCacheDataType type)
    : fName(name), fInterpretation(interpretation), fType(type)
{
    // Only floating-point values are blended between samples; the other types, 32-bit integer
    // arrays among them, hold the previous sample.
    const bool blends = type == awCacheData::kDouble || type == awCacheData::kDoubleArray ||
                        type == awCacheData::kDoubleVectorArray || type == awCacheData::kFloatArray ||
                        type == awCacheData::kFloatVectorArray;
    fInterpolation = blends ? kLinear : kPrevious;
}

awCacheChannel::~awCacheChannel()
{
    clearMemoryCache();
}

void awCacheChannel::setSamplingType(awCacheSamplingType type)
{
    // Start, end and rate are left alone. Going to irregular this way does not fill the list;
    // populateTimeList does that.
    fSamplingType = type;
    if (type == kRegular)
        fTimes.clear();
}

bool awCacheChannel::isEmpty() const
{
    return fSamplingType != kRegular ? fTimes.empty() : fEnd < fStart;
}

unsigned awCacheChannel::getDataCount() const
{
    if (fSamplingType != kRegular)
        return static_cast<unsigned>(fTimes.size());
    if (fEnd < fStart)
        return 0;
    // A single sample is counted before the rate is looked at, because addDataTime leaves the rate
    // at 0 for the first time.
    if (fEnd == fStart)
        return 1;
    if (fRate <= 0)
        return 0;
    // From 0 to 10 at rate 4 there are 10 / 4 + 1 = 3 samples: 0, 4 and 8. The whole int range at
    // rate 1 would be one more than UINT_MAX, hence the 64-bit sum and the cap.
    const int64_t count = (int64_t(fEnd) - fStart) / fRate + 1;
    return count > int64_t(UINT_MAX) ? UINT_MAX : static_cast<unsigned>(count);
}

bool awCacheChannel::getDataTime(unsigned n, int& time) const
{
    const unsigned count = getDataCount();
    if (n >= count)
        return false;
    if (count == 1 && fSamplingType == kRegular)
        time = fStart;
    else if (fSamplingType != kRegular)
        time = fTimes[n];
    else
        time = static_cast<int>(fStart + int64_t(n) * fRate);
    return true;
}

bool awCacheChannel::hasTime(int t) const
{
    if (fSamplingType != kRegular)
        return std::binary_search(fTimes.begin(), fTimes.end(), t);
    // One sample may have rate 0, so it is answered before the modulo below, which a zero rate
    // must not reach.
    if (fStart == fEnd)
        return t == fStart;
    if (fRate == 0 || fStart > fEnd || t < fStart || t > fEnd)
        return false;
    return (int64_t(t) - fStart) % fRate == 0;
}

bool awCacheChannel::getPreviousTime(int t, int& previous) const
{
    if (isEmpty() || t <= fStart)
        return false;
    if (t > fEnd)
    {
        previous = fEnd;
        return true;
    }
    if (fSamplingType != kRegular)
    {
        // lower_bound gives the first time not below t, so the one before it is strictly earlier
        // even when t is itself a sample.
        const auto it = std::lower_bound(fTimes.begin(), fTimes.end(), t);
        if (it == fTimes.begin())
            return false;
        previous = *(it - 1);
        return true;
    }
    if (fRate <= 0) // only a damaged description gives such a grid: no step to take
        return false;
    const int64_t d = int64_t(t) - fStart;
    // A time on the grid has to step back a whole interval. With start 0 and rate 5, t = 10 gives
    // (10 - 1) / 5 = 1 step, so 5, while t = 12 gives 12 / 5 = 2 steps, so 10.
    const int64_t steps = d % fRate == 0 ? (d - 1) / fRate : d / fRate;
    previous = static_cast<int>(fStart + fRate * steps);
    return true;
}

bool awCacheChannel::getNextTime(int t, int& next) const
{
    if (isEmpty())
        return false;
    if (t < fStart)
    {
        next = fStart;
        return true;
    }
    if (t >= fEnd)
        return false;
    if (fSamplingType != kRegular)
    {
        const auto it = std::upper_bound(fTimes.begin(), fTimes.end(), t);
        if (it == fTimes.end())
            return false;
        next = *it;
        return true;
    }
    if (fRate <= 0)
        return false;
    // With start 0 and rate 5, both t = 10 and t = 12 give 2 + 1 = 3 steps, so 15.
    const int64_t value = fStart + int64_t(fRate) * ((int64_t(t) - fStart) / fRate + 1);
    if (value > fEnd) // an end off the grid
        return false;
    next = static_cast<int>(value);
    return true;
}

void awCacheChannel::addDataTime(int t)
{
    if (fSamplingType != kRegular)
    {
        if (fTimes.empty())
        {
            fStart = t;
            fEnd = t;
        }
        else
        {
            fStart = std::min(fStart, t);
            fEnd = std::max(fEnd, t);
        }
        const auto it = std::lower_bound(fTimes.begin(), fTimes.end(), t);
        if (it == fTimes.end() || *it != t)
            fTimes.insert(it, t);
        return;
    }
    // The first time sets both ends; the rate stays 0 until a second time defines it.
    if (fEnd < fStart)
    {
        fStart = t;
        fEnd = t;
        fRate = 0;
        return;
    }
    if (fStart == fEnd)
    {
        if (t == fStart)
            return;
        // Two times always form a grid if their distance fits an int: 10 followed by 4 gives start
        // 4, end 10, rate 6. A larger distance falls through to the list.
        const int a = std::min(t, fStart);
        const int b = std::max(t, fStart);
        const int64_t rate = int64_t(b) - a;
        if (rate <= INT_MAX)
        {
            fStart = a;
            fEnd = b;
            fRate = static_cast<int>(rate);
            return;
        }
    }
    else if (fRate > 0)
    {
        if (t >= fStart && t <= fEnd && (int64_t(t) - fStart) % fRate == 0)
            return;
        // The grid grows by exactly one step at either end. For 4 and 10, the times 16 and -2
        // extend it, while 22 would leave a gap and forces the list.
        if (int64_t(t) == int64_t(fEnd) + fRate)
        {
            fEnd = t;
            return;
        }
        if (int64_t(t) == int64_t(fStart) - fRate)
        {
            fStart = t;
            return;
        }
    }
    // The type must change first: populateTimeList returns at once for a regular channel, and its
    // calls back into addDataTime have to take the list branch.
    fSamplingType = kIrregular;
    populateTimeList(t);
}

void awCacheChannel::populateTimeList(int t)
{
    if (fSamplingType == kRegular)
        return;
    // The grid is copied out before the list is rebuilt, because the first addDataTime on an empty
    // list overwrites start and end.
    std::vector<int> grid;
    if (fStart <= fEnd)
    {
        // The 64-bit counter lets the last step go past INT_MAX without overflow when the end lies
        // close to it.
        if (fRate > 0)
            for (int64_t v = fStart; v <= fEnd; v += fRate)
                grid.push_back(static_cast<int>(v));
        else
            grid = fStart == fEnd ? std::vector<int>{fStart} : std::vector<int>{fStart, fEnd};
    }
    fTimes.clear();
    for (const int v : grid)
        addDataTime(v);
    addDataTime(t);
}

bool awCacheChannel::copyCacheTimes(std::vector<int>& times) const
{
    if (fSamplingType == kRegular)
        return false;
    times = fTimes;
    return true;
}

// Only the list is taken. The previous and next queries test start and end first, so these have to
// agree with the new list.
void awCacheChannel::copyCacheTimes(const awCacheChannel* other)
{
    if (fSamplingType != kRegular && other)
        fTimes = other->fTimes;
}

void awCacheChannel::copyTimeModel(const awCacheChannel& other)
{
    fSamplingType = other.fSamplingType;
    fRate = other.fRate;
    fStart = other.fStart;
    fEnd = other.fEnd;
    fTimes = fSamplingType != kRegular ? other.fTimes : std::vector<int>();
}

size_t awCacheChannel::storeLowerBound(int t) const
{
    // Needs the store sorted by time and the mutex held by the caller. A result equal to the
    // store's size means that no entry is at or after t.
    const auto it = std::lower_bound(fStore.begin(), fStore.end(), t,
                                     [](const awCacheData* d, int value) { return d->time() < value; });
    return static_cast<size_t>(it - fStore.begin());
}

void awCacheChannel::freeEntry(awCacheData* entry)
{
    // std::free matches the std::malloc in addArrayData; the entry object itself is always
    // deleted.
    if (fOwnsData && awCacheData::isArrayType(fType))
        std::free(entry->cacheData());
    delete entry;
}

bool awCacheChannel::addArrayData(void* values, unsigned length, bool copy, int t, bool recordTime)
{
    void* stored = values;
    if (copy && awCacheData::isArrayType(fType))
    {
        const size_t bytes = awCacheData::elementSize(fType) * length;
        // At least one byte is requested, so a null result means failure even for an empty array.
        // Nothing has been stored or recorded at that point.
        stored = std::malloc(bytes ? bytes : 1);
        if (!stored)
            return false;
        if (bytes)
            std::memcpy(stored, values, bytes);
    }
    {
        const std::lock_guard<std::mutex> lock(fStoreMutex);
        addData(new awPtrCacheData(stored, length, t));
        fOwnsData = copy;
    }
    // The time model has no lock of its own, so a thread other than the owning one must pass
    // false.
    if (recordTime)
        addDataTime(t);
    return true;
}

void awCacheChannel::addData(double value, int t)
{
    {
        const std::lock_guard<std::mutex> lock(fStoreMutex);
        addData(new awNumericCacheData(value, t));
        fOwnsData = false;
    }
    addDataTime(t);
}

// The store takes over the entry. Each time has one entry at most, so an old one at the same time
// is freed and its slot reused.
void awCacheChannel::addData(awCacheData* data)
{
    const size_t at = storeLowerBound(data->time());
    if (at < fStore.size() && fStore[at]->time() == data->time())
    {
        freeEntry(fStore[at]);
        fStore[at] = data;
        return;
    }
    fStore.insert(fStore.begin() + static_cast<std::ptrdiff_t>(at), data);
}

bool awCacheChannel::hasDataInMemoryAtTime(int t, unsigned long& position, bool lock)
{
    // Callers already holding the mutex pass false, since a std::mutex cannot be locked twice by
    // one thread. The position stays meaningful only while the store is unchanged.
    std::unique_lock<std::mutex> guard(fStoreMutex, std::defer_lock);
    if (lock)
        guard.lock();
    const size_t at = storeLowerBound(t);
    if (at >= fStore.size() || fStore[at]->time() != t)
        return false;
    position = static_cast<unsigned long>(at);
    return true;
}

bool awCacheChannel::arrayDataForTime(void*& data, unsigned& length, int t)
{
    const std::lock_guard<std::mutex> lock(fStoreMutex);
    const size_t at = storeLowerBound(t);
    if (at >= fStore.size() || fStore[at]->time() != t)
        return false;
    // The pointer refers to the stored array itself and is no longer usable once that entry is
    // replaced or freed; copyArrayDataForTime gives values to keep.
    data = fStore[at]->cacheData();
    length = fStore[at]->cacheLength();
    return true;
}

bool awCacheChannel::copyArrayDataForTime(void* destination, unsigned length, int t)
{
    if (!awCacheData::isArrayType(fType))
        return false;
    const std::lock_guard<std::mutex> lock(fStoreMutex);
    const size_t at = storeLowerBound(t);
    // An exact match of lengths keeps the copy within both buffers: 4 float vectors are 12 * 4 =
    // 48 bytes on each side.
    if (at >= fStore.size() || fStore[at]->time() != t || fStore[at]->cacheLength() != length)
        return false;
    const size_t bytes = awCacheData::elementSize(fType) * length;
    if (bytes)
        std::memcpy(destination, fStore[at]->cacheData(), bytes);
    return true;
}

bool awCacheChannel::numericDataForTime(int t, double& value)
{
    const std::lock_guard<std::mutex> lock(fStoreMutex);
    const size_t at = storeLowerBound(t);
    if (at >= fStore.size() || fStore[at]->time() != t)
        return false;
    value = fStore[at]->cacheValue();
    return true;
}

unsigned awCacheChannel::getDataInMemoryCount()
{
    const std::lock_guard<std::mutex> lock(fStoreMutex);
    return static_cast<unsigned>(fStore.size());
}

void awCacheChannel::makeRoomInMemoryCache(const std::vector<int>& keep)
{
    const std::lock_guard<std::mutex> lock(fStoreMutex);
    // At most one entry goes per call, the earliest whose time is not in keep. If all are to be
    // kept, nothing is freed.
    for (size_t i = 0; i < fStore.size(); ++i)
    {
        if (std::find(keep.begin(), keep.end(), fStore[i]->time()) != keep.end())
            continue;
        freeEntry(fStore[i]);
        fStore.erase(fStore.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

// Sample times survive this, so hasTime can still be true for a time the store no longer holds.
void awCacheChannel::clearMemoryCache()
{
    const std::lock_guard<std::mutex> lock(fStoreMutex);
    for (awCacheData* entry : fStore)
        freeEntry(entry);
    fStore.clear();
}
