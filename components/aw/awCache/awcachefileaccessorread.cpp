// Reading a Maya cache: discovering sample times, fetching values from the data
// files or the memory stores, interpolating between samples, and the optional
// preload worker.
#include "components/aw/awCache/awcachefileaccessor.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "components/aw/Base/Utility/awosfile.h"
#include "components/aw/Base/Utility/awosfilename.h"
#include "components/aw/awCache/awcachefileiffio.h"

namespace
{
// Buffers from allocateDataForChannel are malloc'ed, so they have to be released with std::free
// and not with delete.
struct FreeBuffer
{
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<void, FreeBuffer>;

// A decimal integer filling text[from, to) exactly (an optional "-" first).
bool parseWhole(const awString::IString& text, unsigned from, unsigned to, int64_t& value)
{
    // For "-12" the sign is stepped over, then v runs 1, 12 and is negated to -12. The from < to
    // test comes first so that an empty range doesn't read text[from]. On failure value is left
    // untouched.
    bool negative = false;
    if (from < to && text[from] == L'-')
    {
        negative = true;
        ++from;
    }
    // Refuses an empty range, a lone "-" and more than 12 digits. Twelve decimal digits fit easily
    // into int64_t, so the loop below needs no overflow test.
    if (from >= to || to - from > 12)
        return false;
    int64_t v = 0;
    for (unsigned i = from; i < to; ++i)
    {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
        v = v * 10 + (text[i] - L'0');
    }
    value = negative ? -v : v;
    return true;
}

// Weighs a by 1 - w and b by w, computing in double for each type. The cast back to an integer
// type drops the fraction: 10 and 13 at w = 0.5 give 11.5, stored as 11.
template <class T>
void blendLinear(const T* a, const T* b, T* out, size_t n, double w)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<T>(static_cast<double>(a[i]) * (1.0 - w) + static_cast<double>(b[i]) * w);
}

// P, deduced from the type of w, selects the float or double overload of catmullRom. The inputs
// are converted to P before the call and the result is cast back to T, which cuts off the fraction
// for integers.
template <class T, class P>
void blendSpline(const T* p0, const T* p1, const T* p2, const T* p3, T* out, size_t n, P w)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<T>(awCacheFileAccessor::catmullRom(static_cast<P>(p0[i]), static_cast<P>(p1[i]),
                                                                 static_cast<P>(p2[i]), static_cast<P>(p3[i]), w));
}
} // namespace

// ------------------------------------------------------------------ data times

bool awCacheFileAccessor::needsScan(unsigned n) const
{
    // A regular channel needs no search, and neither does one that already has times. The fScanned
    // flag covers a channel whose search found nothing, since its time list stays empty. fScanned
    // may be shorter than fChannels, hence the bounds test; n itself must be a valid channel
    // index.
    const awCacheChannel* c = fChannels[n];
    return c->samplingType() != awCacheChannel::kRegular && c->timeList().empty() &&
           !(n < fScanned.size() && fScanned[n]);
}

// Records, for every wanted channel, the times whose group holds its name: one
// pass over the one data file, or one open of each per-frame file.
void awCacheFileAccessor::scanChannels(const std::vector<unsigned>& wanted, const std::vector<int>* directoryTimes)
{
    if (fScanned.size() < fChannels.size())
        fScanned.resize(fChannels.size(), 0);
    // Marked before the search, so that a channel without any samples isn't searched for again on
    // each query.
    for (const unsigned n : wanted)
        fScanned[n] = 1;
    if (!fFileIO)
        return;
    // Expects the group of t to be entered already. A failed name search counts as having left the
    // group, so the next channel enters it again from its start: through findTime in a one-file
    // cache, through rewind and beginReadChunk in a per-frame file. The group is closed at the end
    // only if the last search succeeded.
    auto scanGroup = [&](int t) {
        // Channels are written in one order: look for each after the one before,
        // entering the group again only when a name was missing.
        bool inside = true;
        for (const unsigned n : wanted)
        {
            if (!inside)
            {
                if (fDistribution == kOneFile)
                {
                    int found = 0;
                    inside = fFileIO->findTime(t, found);
                }
                else
                {
                    fFileIO->rewind();
                    inside = fFileIO->beginReadChunk();
                }
                if (!inside)
                    return;
            }
            if (fFileIO->findChannelName(fChannels[n]->name()))
                fChannels[n]->addDataTime(t);
            else
                inside = false;
        }
        if (inside)
            fFileIO->endReadChunk();
    };
    if (fDistribution == kOneFile)
    {
        if (!fFileIO->isValid() || !fFileIO->rewind())
            return;
        // The first pass only collects the group times; names are looked up in a second pass
        // through findTime. Sorting and removing duplicates makes each time get visited once and
        // in ascending order.
        std::vector<int> times;
        int t = 0;
        while (fFileIO->beginReadChunk())
        {
            // A group without a readable time ends the collecting pass, but the times gathered
            // before it are still used.
            if (!fFileIO->readTime(t))
            {
                fFileIO->endReadChunk();
                break;
            }
            times.push_back(t);
            fFileIO->endReadChunk();
        }
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
        for (const int time : times)
        {
            int found = 0;
            if (fFileIO->findTime(time, found))
                scanGroup(time);
        }
        return;
    }
    if (fDistribution == kOneFilePerFrame && directoryTimes)
    {
        for (const int time : *directoryTimes)
        {
            // A file that can't be opened is passed over, and the remaining times are still
            // searched.
            if (!openPerFrameFile(fFileIO, time))
                continue;
            if (fFileIO->beginReadChunk())
                scanGroup(time);
            fFileIO->close();
        }
    }
}

bool awCacheFileAccessor::scanForData(unsigned n)
{
    if (n >= fChannels.size())
        return false;
    // Returns true without touching the files when the times are known or were searched for
    // before, so the query methods can call this every time at little cost.
    if (!needsScan(n))
        return true;
    if (fDistribution == kOneFile)
        return searchFileForData(n);
    if (fDistribution == kOneFilePerFrame)
    {
        std::vector<int> times;
        if (!searchDirectoryForDataTimes(times))
            return false;
        scanChannels({n}, &times);
        return true;
    }
    // With the layout unset there is nowhere to search, so the answer is whether the channel
    // already holds something.
    return !fChannels[n]->isEmpty();
}

bool awCacheFileAccessor::scanForAllData()
{
    if (!fFileIO)
        return false;
    // Gathers all channels that need it, so that one pass over the data serves them together
    // instead of one pass per channel. The indices ascend, which suits the in-order name look-up
    // in scanChannels.
    std::vector<unsigned> wanted;
    for (unsigned n = 0; n < fChannels.size(); ++n)
        if (needsScan(n))
            wanted.push_back(n);
    if (wanted.empty())
        return true;
    if (fDistribution == kOneFilePerFrame)
    {
        std::vector<int> times;
        if (!searchDirectoryForDataTimes(times))
            return false;
        scanChannels(wanted, &times);
        return true;
    }
    scanChannels(wanted, nullptr);
    return true;
}

bool awCacheFileAccessor::searchFileForData(unsigned n)
{
    if (n >= fChannels.size() || fDistribution != kOneFile || !fFileIO || !fFileIO->isValid())
        return false;
    scanChannels({n}, nullptr);
    return true;
}

bool awCacheFileAccessor::searchDirectoryForDataTimes(std::vector<int>& times)
{
    // Finds times from file names alone, without opening the files; scanChannels then checks which
    // channels each file really holds. Times are appended in directory order, not sorted.
    awString::IString folder(fLocation);
    // An empty location stands for the current directory, which has to be named to be listed.
    if (folder.length() == 0)
        folder = awString::IString(".");
    awOS::File directory(folder);
    std::vector<awString::IString> names;
    if (!directory.isValid() || directory.readDir(names, false).code() != 0)
        return false;
    int lowest = 0;
    int highest = 0;
    // Without channels there is no time range to match, so the search succeeds with no times.
    if (!getStartEndTime(lowest, highest))
        return true;
    awString::IString prefix(fBase);
    prefix.append(L"Frame");
    for (const awString::IString& entry : names)
    {
        if (entry.compare(awString::IString(".")) == 0 || entry.compare(awString::IString("..")) == 0)
            continue;
        const awString::IString trunk = awOS::Filename(entry).baseTrunk();
        // The name must start with the base name plus "Frame" and have something after it. With
        // the base "cloth", "clothFrame" alone is refused.
        if (trunk.length() <= prefix.length() || trunk.substr(0, prefix.length()).compare(prefix) != 0)
            continue;
        // Searching starts behind the prefix, so a "Tick" inside the base name isn't taken for the
        // separator. Without a separator, the whole remainder is the frame number.
        const unsigned tick = trunk.find(L"Tick", prefix.length());
        int64_t frame = 0;
        int64_t ticks = 0;
        if (tick == awString::IString::npos)
        {
            if (!parseWhole(trunk, prefix.length(), trunk.length(), frame))
                continue;
        }
        else if (!parseWhole(trunk, prefix.length(), tick, frame) || !parseWhole(trunk, tick + 4, trunk.length(), ticks))
        {
            continue;
        }
        // With 250 ticks per frame, "clothFrame12Tick50" gives 12 * 250 + 50 = 3050 and
        // "clothFrame12" gives 3000. The sum is kept in 64 bits until the range test below, so the
        // later cast to int loses nothing.
        const int64_t time = frame * fTicksPerFrame + ticks;
        if (time < lowest || time > highest)
            continue;
        times.push_back(static_cast<int>(time));
    }
    return true;
}

unsigned awCacheFileAccessor::getDataCount(unsigned n)
{
    if (n >= fChannels.size())
        return 0;
    // The result of the scan is ignored here and in the similar queries: when it fails, the
    // channel answers from what it already knows.
    scanForData(n);
    return fChannels[n]->getDataCount();
}

bool awCacheFileAccessor::getDataTime(unsigned n, unsigned i, int& t)
{
    if (n >= fChannels.size())
        return false;
    scanForData(n);
    return fChannels[n]->getDataTime(i, t);
}

bool awCacheFileAccessor::getNextTimeWithData(unsigned n, int t, int& next)
{
    if (n >= fChannels.size())
        return false;
    scanForData(n);
    return fChannels[n]->getNextTime(t, next);
}

bool awCacheFileAccessor::getNextTimeWithData(int t, int& next)
{
    scanForAllData();
    bool any = false;
    for (const awCacheChannel* c : fChannels)
    {
        int candidate = 0;
        // The any flag is tested first, so the caller's next isn't compared before it has been
        // set. If two channels continue at 500 and 300, the result is 300; if none continues, next
        // stays unchanged.
        if (c->getNextTime(t, candidate) && (!any || candidate < next))
        {
            next = candidate;
            any = true;
        }
    }
    return any;
}

bool awCacheFileAccessor::getPrevTimeWithData(int t, int& previous)
{
    scanForAllData();
    bool any = false;
    for (const awCacheChannel* c : fChannels)
    {
        int candidate = 0;
        // Mirror image of the next-time search: the largest candidate wins, as it is the closest
        // one before t.
        if (c->getPreviousTime(t, candidate) && (!any || candidate > previous))
        {
            previous = candidate;
            any = true;
        }
    }
    return any;
}

bool awCacheFileAccessor::getPreviousTimeWithData(int t, int& previous)
{
    return getPrevTimeWithData(t, previous);
}

bool awCacheFileAccessor::hasDataAtTime(unsigned n, int t)
{
    if (n >= fChannels.size())
        return false;
    scanForData(n);
    return fChannels[n]->hasTime(t);
}

bool awCacheFileAccessor::getDataAtTime(unsigned n, int t, double& value)
{
    return n < fChannels.size() && fStoreInMemory && fChannels[n]->numericDataForTime(t, value);
}

// ------------------------------------------------------------------ file reads

bool awCacheFileAccessor::readChannelDataFromFile(awCacheFileIO* io, unsigned n, unsigned count, void* buffer)
{
    if (!io || n >= fChannels.size())
        return false;
    // The channel's declared type selects the reader call, and buffer must have room for count
    // elements of that type. The reader must already stand at the channel's array, which is what
    // findChannelDataFromFile and readArraySize arrange.
    switch (fChannels[n]->dataType())
    {
    case awCacheData::kDoubleArray:
        return io->readDoubleArray(static_cast<double*>(buffer), count);
    case awCacheData::kDoubleVectorArray:
        return io->readDoubleVectorArray(static_cast<double*>(buffer), count);
    case awCacheData::kInt32Array:
        return io->readInt32Array(static_cast<int*>(buffer), count);
    case awCacheData::kFloatArray:
        return io->readFloatArray(static_cast<float*>(buffer), count);
    case awCacheData::kFloatVectorArray:
        return io->readFloatVectorArray(static_cast<float*>(buffer), count);
    default:
        return false;
    }
}

bool awCacheFileAccessor::findChannelDataFromFile(unsigned n, int t)
{
    if (n >= fChannels.size() || !fFileIO || !fFileIO->isValid())
        return false;
    int found = 0;
    // A one-file cache is positioned by time. A per-frame file holds one time, so its first group
    // is entered and t isn't checked; the caller must have opened the right file with
    // openPerFrameFile.
    const bool entered = fDistribution == kOneFile ? fFileIO->findTime(t, found) : fFileIO->beginReadChunk();
    return entered && fFileIO->findChannelName(fChannels[n]->name());
}

bool awCacheFileAccessor::readArrayDataFromFile(unsigned n, int t, unsigned count, void* buffer, unsigned& length)
{
    if (!findChannelDataFromFile(n, t))
        return false;
    // length is set even if the call then fails on a mismatch: with count 100 and 120 elements in
    // the file, it returns false with length 120 and leaves buffer unwritten.
    length = fFileIO->readArraySize(fChannels[n]->dataType());
    // A length other than the caller's leaves the values unread: leaving the group skips them.
    const bool ok = length != 0 && length == count && readChannelDataFromFile(fFileIO, n, count, buffer);
    fFileIO->endReadChunk();
    return ok;
}

bool awCacheFileAccessor::readArrayLengthAtTimeFromFile(unsigned n, int t, unsigned& length)
{
    if (!findChannelDataFromFile(n, t))
        return false;
    length = fFileIO->readArraySize(fChannels[n]->dataType());
    fFileIO->endReadChunk();
    return length != 0;
}

bool awCacheFileAccessor::getArrayLengthAtTime(unsigned n, int t, unsigned& length)
{
    if (n >= fChannels.size())
        return false;
    awCacheChannel* c = fChannels[n];
    if (fStoreInMemory)
    {
        // In memory mode the channel is asked for t itself; the fallback to an earlier sample
        // below applies to file reads only.
        void* data = nullptr;
        return c->arrayDataForTime(data, length, t);
    }
    scanForData(n);
    // With samples at 0 and 250, t = 300 uses the length at 250. A t before the first sample uses
    // the channel's start time.
    int at = t;
    if (!c->hasTime(t) && !c->getPreviousTime(t, at))
        at = c->startTime();
    if (fDistribution == kOneFile)
        return readArrayLengthAtTimeFromFile(n, at, length);
    if (fDistribution != kOneFilePerFrame || !openPerFrameFile(fFileIO, at))
        return false;
    const bool ok = readArrayLengthAtTimeFromFile(n, at, length);
    fFileIO->close();
    return ok;
}

bool awCacheFileAccessor::readArrayLengthAtTime(unsigned n, int t, unsigned& length)
{
    if (!isInMultiThreadReadMode())
        return getArrayLengthAtTime(n, t, length);
    // The worker holds this mutex while it picks and loads a time, so the query waits until that
    // step is done. The mutex isn't recursive: a caller already holding it through
    // getThreadWorkingMutex must not call this.
    const std::lock_guard<std::mutex> lock(fWorkingMutex);
    return getArrayLengthAtTime(n, t, length);
}

// ------------------------------------------------------------------ values

bool awCacheFileAccessor::getArrayDataAtTime(unsigned n, int t, unsigned count, void*& buffer, unsigned& length)
{
    // An exact sample is preferred; interpolation is tried after any failure of the exact read,
    // not just when t has no sample.
    if (getStoredArrayDataAtTime(n, t, count, buffer, length))
        return true;
    return getInterpolatedArrayDataAtTime(n, t, count, buffer, length);
}

bool awCacheFileAccessor::getStoredArrayDataAtTime(unsigned n, int t, unsigned count, void*& buffer,
                                                   unsigned& length)
{
    length = 0;
    if (n >= fChannels.size())
        return false;
    awCacheChannel* c = fChannels[n];
    if (t < c->startTime() || t > c->endTime())
        return false;
    if (fStoreInMemory)
    {
        // In memory mode buffer is redirected to the channel's stored values instead of being
        // filled. The caller must therefore not free what it gets back, and has to compare length
        // with its own count, because count isn't checked here.
        void* stored = nullptr;
        if (!c->arrayDataForTime(stored, length, t))
            return false;
        buffer = stored;
        return true;
    }
    const bool multiThread = isInMultiThreadReadMode();
    if (fOptimizeMultiChannel || multiThread)
    {
        if (!c->hasTime(t))
            return false;
        // The copy is tried before the request is recorded, and the request is recorded even on a
        // hit. That way the worker's window of times moves along with playback instead of only
        // after a miss.
        const bool copied = buffer && c->copyArrayDataForTime(buffer, count, t);
        setLastRequestedTime(t);
        if (copied)
            return true;
        if (multiThread)
        {
            // Blocks until the worker has stored this time, has failed on it, or has been asked to
            // stop. The copy at the end of this block then fetches the values.
            if (!waitForData(n, t))
                return false;
        }
        else
        {
            // Without a worker the load happens here, on the calling thread and with the main
            // reader. It brings in every known channel of this time, so requests for the other
            // channels at t can be answered from memory.
            std::vector<int> keep;
            int last = t;
            getLastRequestedTime(last);
            getDataTimesToBeCached(last, keep);
            if (!readAllDataAtTimeAndStoreInMemory(t, keep, fFileIO))
                return false;
        }
        return buffer && c->copyArrayDataForTime(buffer, count, t);
    }
    if (!buffer || !fFileIO)
        return false;
    if (fDistribution == kOneFile)
        return readArrayDataFromFile(n, t, count, buffer, length);
    if (fDistribution != kOneFilePerFrame || !openPerFrameFile(fFileIO, t))
        return false;
    const bool ok = readArrayDataFromFile(n, t, count, buffer, length);
    fFileIO->close();
    return ok;
}

bool awCacheFileAccessor::getInterpolatedArrayDataAtTime(unsigned n, int t, unsigned count, void*& buffer,
                                                         unsigned& length)
{
    if (n >= fChannels.size())
        return false;
    awCacheChannel* c = fChannels[n];
    const awCacheChannel::awCacheInterpolation interpolation = c->interpolation();
    if (interpolation == awCacheChannel::kNone)
        return false;
    // Must come before the start, end and neighbour look-ups, which for an irregular channel
    // depend on the times found by the scan.
    scanForData(n);
    if (c->isEmpty())
        return false;
    // Outside the sampled range the value is held, not extrapolated: at or before the start the
    // first sample is returned, at or after the end the last one.
    if (t <= c->startTime())
        return getStoredArrayDataAtTime(n, c->startTime(), count, buffer, length);
    if (t >= c->endTime())
        return getStoredArrayDataAtTime(n, c->endTime(), count, buffer, length);
    int t0 = 0;
    int t1 = 0;
    if (!c->getPreviousTime(t, t0) || !c->getNextTime(t, t1))
        return false;
    switch (interpolation)
    {
    case awCacheChannel::kPrevious:
        return getStoredArrayDataAtTime(n, t0, count, buffer, length);
    case awCacheChannel::kNext:
        return getStoredArrayDataAtTime(n, t1, count, buffer, length);
    case awCacheChannel::kLinear:
        return getLinearInterpolatedDataAtTime(n, t, t0, t1, count, buffer, length);
    case awCacheChannel::kCatmullRom:
        return getSplineInterpolatedDataAtTime(n, t, t0, t1, count, buffer, length);
    default:
        return false;
    }
}

float awCacheFileAccessor::catmullRom(float p0, float p1, float p2, float p3, float w)
{
    // The curve passes through p1 at w = 0 and p2 at w = 1; p0 and p3 only shape the slope. For 0,
    // 10, 20, 40 at w = 0.5 the sum is 20 + 10 - 2.5 + 1.25 = 28.75, and half of it is 14.375.
    return 0.5f * (2.0f * p1 + (p2 - p0) * w + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * w * w +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * w * w * w);
}

double awCacheFileAccessor::catmullRom(double p0, double p1, double p2, double p3, double w)
{
    return 0.5 * (2.0 * p1 + (p2 - p0) * w + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * w * w +
                  (3.0 * p1 - p0 - 3.0 * p2 + p3) * w * w * w);
}

bool awCacheFileAccessor::getLinearInterpolatedDataAtTime(unsigned n, int t, int t0, int t1, unsigned count,
                                                          void*& buffer, unsigned& length)
{
    return blend(n, t, t0, t1, count, buffer, length, false);
}

bool awCacheFileAccessor::getSplineInterpolatedDataAtTime(unsigned n, int t, int t0, int t1, unsigned count,
                                                          void*& buffer, unsigned& length)
{
    return blend(n, t, t0, t1, count, buffer, length, true);
}

bool awCacheFileAccessor::blend(unsigned n, int t, int t0, int t1, unsigned count, void*& buffer, unsigned& length,
                                bool spline)
{
    // t1 == t0 would divide by zero when the weight is computed. Unlike a plain read in memory
    // mode, blending needs a buffer from the caller, as the result exists nowhere else.
    if (n >= fChannels.size() || count == 0 || !buffer || t1 == t0)
        return false;
    awCacheChannel* c = fChannels[n];
    const int type = c->dataType();
    // count is in elements while the blend loops run over single numbers, so a vector element
    // contributes each of its components separately.
    const size_t scalars = size_t(count) * awCacheData::elementScalars(type);
    if (scalars == 0)
        return false;
    // Reads the sample of a time into a scratch buffer (or, in memory mode, points at the stored one).
    auto sample = [&](int time, Buffer& owner, void*& values) {
        // The owners live outside the lambda, so the samples stay valid until blending is done. In
        // memory mode getStoredArrayDataAtTime points values at the stored array, and the unused
        // scratch buffer is still freed by its owner.
        owner.reset(allocateDataForChannel(n, count));
        values = owner.get();
        unsigned got = 0;
        if (!values || !getStoredArrayDataAtTime(n, time, count, values, got))
            return false;
        // The cached path of getStoredArrayDataAtTime succeeds without setting length, so 0 has to
        // be accepted beside an exact match.
        return got == 0 || got == count;
    };
    Buffer own0, own1, own2, own3;
    void* v0 = nullptr;
    void* v1 = nullptr;
    if (!sample(t0, own0, v0) || !sample(t1, own1, v1))
    {
        if (c->samplingType() != awCacheChannel::kRegular)
            return false;
        // The grid the description announced does not match the files: look for the real times.
        setChannelSamplingType(n, awCacheChannel::kIrregular);
        // The retry looks up the neighbours of t again, now from the times found by the scan. It
        // can't repeat endlessly: the channel is irregular by then, so a second failure returns
        // false above.
        return getInterpolatedArrayDataAtTime(n, t, count, buffer, length);
    }
    // Position of t between the samples, from 0 to 1: for t0 = 250, t1 = 500 and t = 300 it is 50
    // / 250 = 0.2. Converting to double before subtracting avoids both integer division and
    // integer overflow.
    const double w = (double(t) - t0) / (double(t1) - t0);
    if (!spline)
    {
        switch (type)
        {
        case awCacheData::kDoubleArray:
        case awCacheData::kDoubleVectorArray:
            blendLinear(static_cast<double*>(v0), static_cast<double*>(v1), static_cast<double*>(buffer), scalars, w);
            break;
        case awCacheData::kInt32Array:
            blendLinear(static_cast<int*>(v0), static_cast<int*>(v1), static_cast<int*>(buffer), scalars, w);
            break;
        default:
            blendLinear(static_cast<float*>(v0), static_cast<float*>(v1), static_cast<float*>(buffer), scalars, w);
            break;
        }
        length = count;
        return true;
    }
    // The outer control points default to the inner samples, so the spline still works at the
    // first and last interval or when an outer sample can't be read. candidate may be changed by a
    // failed read, which is why vb and va are assigned only on success.
    void* vb = v0;
    void* va = v1;
    int before = 0;
    int after = 0;
    void* candidate = nullptr;
    if (c->getPreviousTime(t0, before) && sample(before, own2, candidate))
        vb = candidate;
    if (c->getNextTime(t1, after) && sample(after, own3, candidate))
        va = candidate;
    switch (type)
    {
    case awCacheData::kDoubleArray:
    case awCacheData::kDoubleVectorArray:
        blendSpline(static_cast<double*>(vb), static_cast<double*>(v0), static_cast<double*>(v1),
                    static_cast<double*>(va), static_cast<double*>(buffer), scalars, w);
        break;
    case awCacheData::kInt32Array:
        blendSpline(static_cast<int*>(vb), static_cast<int*>(v0), static_cast<int*>(v1), static_cast<int*>(va),
                    static_cast<int*>(buffer), scalars, static_cast<float>(w));
        break;
    default:
        blendSpline(static_cast<float*>(vb), static_cast<float*>(v0), static_cast<float*>(v1),
                    static_cast<float*>(va), static_cast<float*>(buffer), scalars, static_cast<float>(w));
        break;
    }
    length = count;
    return true;
}

// ------------------------------------------------------------------ memory stores

bool awCacheFileAccessor::readAllDataAtTimeAndStoreInMemory(int t, const std::vector<int>& keep, awCacheFileIO* io)
{
    // Room is made before loading. Only channels holding more samples than the queue size are
    // trimmed, and keep names the times worth retaining.
    const unsigned queue = memoryPreLoadQueueSize();
    for (awCacheChannel* c : fChannels)
        if (c->getDataInMemoryCount() > queue)
            c->makeRoomInMemoryCache(keep);
    if (!io)
        return false;
    // A per-frame file is opened and closed within this call, also on the failure paths below. A
    // one-file reader has to be open already and stays open for the next time.
    if (fDistribution == kOneFilePerFrame)
    {
        if (!openPerFrameFile(io, t))
            return false;
    }
    else if (!io->isValid())
    {
        return false;
    }
    int found = 0;
    const bool entered = fDistribution == kOneFilePerFrame ? io->beginReadChunk() : io->findTime(t, found);
    if (!entered)
    {
        if (fDistribution == kOneFilePerFrame)
            io->close();
        return false;
    }
    bool ok = true;
    awString::IString name;
    while (ok && io->readChannelName(name))
    {
        unsigned index = 0;
        if (!hasChannelByName(name, index))
            continue; // its values are skipped by the next name search
        // readArraySize vouched that the file holds that many elements of the channel's type.
        const unsigned length = io->readArraySize(fChannels[index]->dataType());
        Buffer values(allocateDataForChannel(index, length));
        // An array that is empty, has no allocatable type or can't be read stops the loop and
        // makes the call fail. Channels stored before it keep their new samples.
        ok = values && length > 0 && readChannelDataFromFile(io, index, length, values.get()) &&
             fChannels[index]->addArrayData(values.get(), length, true, t, false);
    }
    io->endReadChunk();
    if (fDistribution == kOneFilePerFrame)
        io->close();
    return ok;
}

void awCacheFileAccessor::getDataTimesToBeCached(int t, std::vector<int>& times)
{
    // Fills the queue exactly: t, up to queue - 2 following times and one previous time. A size of
    // 5 gives t, three later times and one earlier. The order matters, since preLoadWorkAvailable
    // takes the first time still missing.
    const unsigned queue = memoryPreLoadQueueSize();
    if (queue <= 2)
        return;
    times.push_back(t);
    int at = t;
    for (unsigned i = 0; i + 2 < queue; ++i)
    {
        int next = 0;
        if (!getNextTimeWithData(at, next))
            break;
        times.push_back(next);
        at = next;
    }
    int previous = 0;
    if (getPreviousTimeWithData(t, previous))
        times.push_back(previous);
}

// ------------------------------------------------------------------ preload worker

bool awCacheFileAccessor::isInMultiThreadReadMode()
{
    const std::lock_guard<std::mutex> lock(fStateMutex);
    return fMultiThread;
}

bool awCacheFileAccessor::startMultiThreadRead(bool verbose)
{
    if (isInMultiThreadReadMode())
        return false;
    fVerbose = verbose;
    // Scanning is finished before the thread starts, so the worker's own time look-ups find the
    // channels already searched and don't use the main reader for it.
    scanForAllData();
    {
        const std::lock_guard<std::mutex> lock(fStateMutex);
        // Set before the thread is created, because workerLoop ends as soon as it sees this flag
        // cleared.
        fMultiThread = true;
    }
    // The detached thread holds its own reference, so the accessor outlives a caller that drops
    // its last one. workerLoop gives it back.
    ref();
    std::thread(&awCacheFileAccessor::workerLoop, this).detach();
    return true;
}

bool awCacheFileAccessor::stopMultiThreadRead()
{
    {
        const std::lock_guard<std::mutex> lock(fStateMutex);
        if (!fMultiThread)
            return false;
        fMultiThread = false;
    }
    // Wakes a sleeping worker so that it sees the cleared flag. The call doesn't wait for the
    // thread, which may still be finishing a load after this returns.
    signalWorkerThreadEvent();
    {
        // Readers waiting for the worker give up.
        const std::lock_guard<std::mutex> lock(fLoadedMutex);
        ++fLoadedCount;
    }
    fLoadedCondition.notify_all();
    return true;
}

void awCacheFileAccessor::workerLoop()
{
    // The worker reads through its own reader, so it doesn't disturb the file position of the main
    // one.
    setThreadFileAccessor(new awCacheFileIffIO(awCacheFileIO::kRead, awString::IString()));
    // The result of opening isn't tested here; readAllDataAtTimeAndStoreInMemory checks isValid,
    // so a file that didn't open shows up as a failed load.
    if (fDistribution == kOneFile)
        fThreadFileIO->open(constructDataFilePathForOneFile());
    while (isInMultiThreadReadMode())
    {
        std::unique_lock<std::mutex> working(fWorkingMutex);
        int t = 0;
        if (preLoadWorkAvailable(t))
        {
            const bool loaded = threadLoadNextDataItem(t);
            {
                // The outcome is published under fLoadedMutex. Otherwise a reader could test for
                // its data, miss this notification and then wait for one that has already gone by.
                const std::lock_guard<std::mutex> lock(fLoadedMutex);
                if (!loaded)
                {
                    fWorkerFailed = true;
                    fFailedTime = t;
                }
                ++fLoadedCount;
            }
            fLoadedCondition.notify_all();
            working.unlock();
            // Has to follow the unlock: setMemoryPreLoadQueueSize takes fWorkingMutex itself, and
            // locking it twice on one thread would deadlock.
            if (!loaded)
                reduceMemoryPreLoadQueueSize();
        }
        else
        {
            working.unlock();
            sleep();
        }
    }
    removeThreadFileAccessor();
    // Must stay the last statement, as dropping this reference may delete the accessor.
    unref();
}

bool awCacheFileAccessor::waitForData(unsigned n, int t)
{
    awCacheChannel* c = fChannels[n];
    std::unique_lock<std::mutex> lock(fLoadedMutex);
    for (;;)
    {
        unsigned long position = 0;
        // Tested before the failure flag, so data that is present is used even if the same time is
        // also marked as failed.
        if (c->hasDataInMemoryAtTime(t, position, true))
            return true;
        // fStateMutex is taken here while fLoadedMutex is held. Other code must not take the two
        // in the opposite order; stopMultiThreadRead releases the first before locking the second.
        if ((fWorkerFailed && fFailedTime == t) || !isInMultiThreadReadMode())
            return false;
        fLoadedCondition.wait(lock);
    }
}

void awCacheFileAccessor::setMemoryPreLoadQueueSize(unsigned n)
{
    if (n <= 2)
        return;
    const std::lock_guard<std::mutex> lock(fWorkingMutex);
    fQueueSize = n;
}

unsigned awCacheFileAccessor::memoryPreLoadQueueSize()
{
    return fQueueSize;
}

void awCacheFileAccessor::reduceMemoryPreLoadQueueSize()
{
    const unsigned size = memoryPreLoadQueueSize();
    // A size of 30 becomes 27. A size of 3 would become 2, which setMemoryPreLoadQueueSize
    // ignores, so 3 is the floor and the subtraction can't wrap below zero.
    setMemoryPreLoadQueueSize(size - std::max(1u, size / 10));
}

void awCacheFileAccessor::setLastRequestedTime(int t)
{
    const std::lock_guard<std::mutex> lock(fRequestMutex);
    {
        const std::lock_guard<std::mutex> loaded(fLoadedMutex);
        if (fWorkerFailed && fFailedTime == t)
            fWorkerFailed = false; // asked again: the worker tries once more
    }
    // The signal may precede the assignments because fRequestMutex is still held: a worker woken
    // now waits in getLastRequestedTime until the new time is in place.
    signalWorkerThreadEvent();
    fLastRequested = t;
    fHasLastRequested = true;
}

bool awCacheFileAccessor::getLastRequestedTime(int& t)
{
    const std::lock_guard<std::mutex> lock(fRequestMutex);
    if (fHasLastRequested)
        t = fLastRequested;
    return fHasLastRequested;
}

bool awCacheFileAccessor::preLoadWorkAvailable(int& t)
{
    // Called by the worker with fWorkingMutex held. Until a first time has been requested there is
    // nothing to do, and the worker goes to sleep.
    int last = 0;
    if (!getLastRequestedTime(last))
        return false;
    std::vector<int> times;
    getDataTimesToBeCached(last, times);
    bool failed = false;
    int failedTime = 0;
    {
        const std::lock_guard<std::mutex> lock(fLoadedMutex);
        failed = fWorkerFailed;
        failedTime = fFailedTime;
    }
    for (size_t i = 0; i < times.size(); ++i)
    {
        if (failed && times[i] == failedTime)
            continue; // tried and failed: not again until asked again
        for (awCacheChannel* c : fChannels)
        {
            unsigned long position = 0;
            // A channel without a sample at this time is ignored; otherwise it would look missing
            // forever. One channel lacking its data is enough to load the time for all of them.
            if (c->hasTime(times[i]) && !c->hasDataInMemoryAtTime(times[i], position, true))
            {
                if (fVerbose)
                    std::printf("cacheBuffer %d%% full\n", static_cast<int>(100 * i / times.size()));
                t = times[i];
                return true;
            }
        }
    }
    return false;
}

bool awCacheFileAccessor::threadLoadNextDataItem(int t)
{
    // The times to keep are built around the last request, not around t, because t may be a
    // look-ahead time. t is only the fallback if nothing was requested.
    std::vector<int> keep;
    int last = t;
    getLastRequestedTime(last);
    getDataTimesToBeCached(last, keep);
    return readAllDataAtTimeAndStoreInMemory(t, keep, fThreadFileIO);
}

void awCacheFileAccessor::signalWorkerThreadEvent()
{
    {
        const std::lock_guard<std::mutex> lock(fWakeMutex);
        ++fWakeCount;
    }
    fWakeCondition.notify_one();
}

void awCacheFileAccessor::sleep()
{
    std::unique_lock<std::mutex> lock(fWakeMutex);
    // Wake-ups are counted, so a signal sent while the worker was busy isn't lost: the next sleep
    // returns at once. Each return uses up one signal, and the predicate also covers spurious
    // wake-ups.
    fWakeCondition.wait(lock, [this] { return fWakeCount > 0; });
    --fWakeCount;
}

void awCacheFileAccessor::setThreadFileAccessor(awCacheFileIO* io)
{
    delete fThreadFileIO;
    fThreadFileIO = io;
}

void awCacheFileAccessor::removeThreadFileAccessor()
{
    delete fThreadFileIO;
    fThreadFileIO = nullptr;
}
