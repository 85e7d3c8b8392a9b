// One named stream of a Maya cache: its data type and interpretation, how values
// between samples are made, which times hold samples (a regular grid or a sorted
// list) and, optionally, sample values kept in memory.
//
// The time model is used by the owning thread only; the memory store is guarded
// by the store mutex because the preload worker fills it.
#pragma once

#include <mutex>
#include <vector>

#include "components/aw/Base/Utility/awstring.h"
#include "components/aw/awCache/awcachedata.h"

class awCacheChannel
{
public:
    /// How sample times are given.
    enum awCacheSamplingType : int
    {
        kRegular = 0,  ///< start, start + rate, ... up to end
        kIrregular = 1 ///< an explicit sorted list
    };
    /// How values between two sample times are made.
    enum awCacheInterpolation : unsigned
    {
        kNone = 0,       ///< no value between samples
        kPrevious = 1,   ///< the previous sample
        kNext = 2,       ///< the next sample
        kLinear = 3,     ///< linear blend
        kCatmullRom = 4  ///< Catmull-Rom spline
    };

    awCacheChannel(); ///< empty name and interpretation, type 0
    awCacheChannel(const awString::IString& name, const awString::IString& interpretation,
                   awCacheData::awCacheDataType type); ///< a new channel without samples
    virtual ~awCacheChannel();                         ///< frees the memory store
    awCacheChannel(const awCacheChannel&) = delete;
    awCacheChannel& operator=(const awCacheChannel&) = delete;

    const awString::IString& name() const { return fName; }                     ///< the name
    const awString::IString& interpretation() const { return fInterpretation; } ///< the interpretation
    bool hasName(const awString::IString& n) const { return fName.compare(n) == 0; } ///< exact comparison
    bool hasInterpretation(const awString::IString& i) const { return fInterpretation.compare(i) == 0; } ///< exact comparison
    awCacheData::awCacheDataType dataType() const { return fType; } ///< the data type
    awCacheInterpolation interpolation() const { return fInterpolation; } ///< the interpolation
    void setInterpolation(awCacheInterpolation i) { fInterpolation = i; } ///< sets the interpolation
    awCacheSamplingType samplingType() const { return fSamplingType; }   ///< the sampling type
    void setSamplingType(awCacheSamplingType type); ///< stores it; regular empties the time list
    int samplingRate() const { return fRate; }      ///< ticks between regular samples
    void setSamplingRate(int rate) { fRate = rate; } ///< sets the rate
    int startTime() const { return fStart; }         ///< the first sample time
    void setStartTime(int t) { fStart = t; }         ///< sets the start
    int endTime() const { return fEnd; }             ///< the last sample time (before the start: none)
    void setEndTime(int t) { fEnd = t; }             ///< sets the end
    const std::vector<int>& timeList() const { return fTimes; } ///< the sorted list of an irregular channel

    bool isEmpty() const;                                ///< no sample time at all
    unsigned getDataCount() const;                       ///< the number of sample times
    bool getDataTime(unsigned n, int& time) const;       ///< the n-th sample time
    bool hasTime(int t) const;                           ///< a sample exists at exactly t
    bool getPreviousTime(int t, int& previous) const;    ///< the latest sample time before t
    bool getNextTime(int t, int& next) const;            ///< the earliest sample time after t
    void addDataTime(int t);                             ///< records a sample time
    void populateTimeList(int t);                        ///< turns the regular grid into the list, then adds t
    bool copyCacheTimes(std::vector<int>& times) const;  ///< irregular: copies the list, true
    void copyCacheTimes(const awCacheChannel* other);    ///< irregular: takes the other channel's list
    /// Copies sampling type, rate, start, end and (irregular) the time list of another channel.
    void copyTimeModel(const awCacheChannel& other);

    /// Stores an array at t (a copy when asked), replacing an entry of that time;
    /// records t as a sample time when asked. False when the copy cannot be made.
    bool addArrayData(void* values, unsigned length, bool copy, int t, bool recordTime);
    void addData(double value, int t);                   ///< stores a single number at t and records t
    void addData(awCacheData* data);                     ///< inserts by time (caller holds the store mutex)
    bool hasDataInMemoryAtTime(int t, unsigned long& position, bool lock); ///< whether the store holds t
    bool arrayDataForTime(void*& data, unsigned& length, int t); ///< the stored array at t, no copy
    bool copyArrayDataForTime(void* destination, unsigned length, int t); ///< copies when the length matches exactly
    bool numericDataForTime(int t, double& value);       ///< the stored number at t
    unsigned getDataInMemoryCount();                     ///< stored entries
    void makeRoomInMemoryCache(const std::vector<int>& keep); ///< frees the first entry not in keep
    void clearMemoryCache();                             ///< frees every stored entry
    std::mutex& storeMutex() { return fStoreMutex; }     ///< the store's guard

private:
    size_t storeLowerBound(int t) const; // first store position whose time is not below t
    void freeEntry(awCacheData* entry);

    awString::IString fName;
    awString::IString fInterpretation;
    bool fOwnsData = false;
    awCacheData::awCacheDataType fType = awCacheData::kUnknownData;
    awCacheInterpolation fInterpolation = kPrevious;
    awCacheSamplingType fSamplingType = kRegular;
    int fRate = 0;
    int fStart = 0;
    int fEnd = -1;
    std::mutex fStoreMutex;
    std::vector<awCacheData*> fStore; // sorted by time, one per time
    std::vector<int> fTimes;          // sorted, no duplicates
};
