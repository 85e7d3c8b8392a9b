// The XML description of a Maya cache: layout (one data file or one per frame),
// data format, time range, ticks per frame, version, free "extra" lines and the
// channels with their types and sampling.
#pragma once

#include <vector>

#include "components/aw/Base/Utility/awstring.h"
#include "components/aw/awCache/awcachedata.h"

/// What the description says of one channel.
struct awCachePerChannelInfo
{
    awString::IString name;                                          ///< channel name
    awCacheData::awCacheDataType type = awCacheData::kUnknownData;   ///< data type
    awString::IString interpretation;                                ///< interpretation
    int samplingType = 0;                                            ///< 0 regular, 1 irregular
    int samplingRate = 0;                                            ///< ticks between regular samples
    int startTime = 0;                                               ///< first sample time
    int endTime = 0;                                                 ///< last sample time
};

class awCacheDescriptionIO
{
public:
    explicit awCacheDescriptionIO(const awString::IString& path); ///< a description of that file, with defaults
    virtual ~awCacheDescriptionIO() = default;                      ///< nothing to release

    void setCacheType(int type) { fCacheType = type; }                          ///< 1 one file, 2 one per frame
    int cacheType() const { return fCacheType; }                                ///< the cache type
    void setCacheFormat(const awString::IString& f) { fFormat = f; }            ///< "mcc" or "mcx"
    const awString::IString& cacheFormat() const { return fFormat; }            ///< the data format
    void setCacheFileVersion(const awString::IString& v) { fVersion = v; }      ///< sets the version
    const awString::IString& fileVersion() const { return fVersion; }           ///< the version
    void setTicksPerFrame(int ticks) { fTicksPerFrame = ticks; }                ///< sets the ticks per frame
    int ticksPerFrame() const { return fTicksPerFrame; }                        ///< ticks per frame (250 when not given)
    void setStartEnd(int start, int end);                                       ///< stores the range, marks it present
    bool rangePresent() const { return fRangePresent; }                         ///< a range was given
    int rangeStart() const { return fStart; }                                   ///< range start
    int rangeEnd() const { return fEnd; }                                       ///< range end

    /// Appends a channel record.
    void addChannel(const awString::IString& name, awCacheData::awCacheDataType type,
                    const awString::IString& interpretation, int samplingType, int rate, int start, int end);
    void addHeaderInfo(const awString::IString& line) { fHeaderInfo.push_back(line); } ///< an "extra" line
    unsigned headerInfoCount() const { return static_cast<unsigned>(fHeaderInfo.size()); } ///< "extra" lines
    bool headerInfo(unsigned n, awString::IString& line) const;            ///< the n-th "extra" line
    unsigned numChannels() const { return static_cast<unsigned>(fChannels.size()); } ///< channels
    bool channelName(unsigned n, awString::IString& name) const;           ///< false past the end
    bool channelType(unsigned n, awCacheData::awCacheDataType& type) const; ///< false past the end
    bool channelInterpretation(unsigned n, awString::IString& interpretation) const; ///< false past the end
    int samplingType(unsigned n) const;     ///< 1 past the end
    int samplingRate(unsigned n) const;     ///< -1 past the end
    int channelStartTime(unsigned n) const; ///< -1 past the end
    int channelEndTime(unsigned n) const;   ///< -1 past the end

    /// Writes the file beside its path and renames it there; false when the cache or
    /// a sampling type is unknown or the file cannot be written.
    bool writeFile();
    /// Reads the file (no network, no external entities, no DTD loading).
    bool readFile();

    static const char* channelTypeToString(int type);               ///< "Double" ... "FloatVectorArray", or "UnknownData"
    static awCacheData::awCacheDataType stringToChannelType(const char* name); ///< exact names; others 0

private:
    awString::IString fPath;
    std::vector<awCachePerChannelInfo> fChannels;
    awString::IString fVersion;
    std::vector<awString::IString> fHeaderInfo;
    int fCacheType = 2;
    int fStart = 0;
    int fEnd = 0;
    int fTicksPerFrame = 250;
    bool fRangePresent = false;
    awString::IString fFormat = awString::IString("mcc");
};
