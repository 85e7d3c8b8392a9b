// The model of one Maya cache: where its files live, how its data files are laid
// out (one file, or one file per sample time), its channels with their sample
// times, and the reader or writer of its data files. Writing, the description and
// file names are in awcachefileaccessor.cpp; reading, interpolation and the
// optional preload worker in awcachefileaccessorread.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "components/aw/Base/Utility/awstring.h"
#include "components/aw/awCache/awcachechannel.h"
#include "components/aw/awCache/awcachefileio.h"

class awCacheFileAccessor
{
public:
    /// How the data files are laid out.
    enum awCacheFileDistribution : int
    {
        kUnset = 0,          ///< not known yet
        kOneFile = 1,        ///< one data file ("OneFile")
        kOneFilePerFrame = 2 ///< one data file per sample time ("OneFilePerFrame")
    };

    static awCacheFileAccessor* createAwCacheFileAccessor(); ///< a new accessor with the defaults
    virtual ~awCacheFileAccessor();                           ///< closes and frees the data-file accessor and the channels
    awCacheFileAccessor(const awCacheFileAccessor&) = delete;
    awCacheFileAccessor& operator=(const awCacheFileAccessor&) = delete;

    void ref();   ///< takes a reference
    void unref(); ///< drops one; the last deletes the accessor

    void setFileAccessor(awCacheFileIO* io);                          ///< takes ownership, replacing the old one
    awCacheFileIO* fileAccessor() const { return fFileIO; }           ///< the data-file accessor, or null
    void setStorageLocation(const awString::IString& l) { fLocation = l; } ///< the folder, with its trailing "/"
    const awString::IString& storageLocation() const { return fLocation; } ///< the folder
    void setBaseFileName(const awString::IString& b) { fBase = b; }   ///< the description's name without extension
    const awString::IString& baseFileName() const { return fBase; }   ///< the base name
    void setFormat(const awString::IString& f) { fFormat = f; }       ///< "mcc" or "mcx"
    const awString::IString& format() const { return fFormat; }       ///< the data format
    void setDistribution(awCacheFileDistribution d) { fDistribution = d; } ///< sets the layout
    awCacheFileDistribution distribution() const { return fDistribution; } ///< the layout
    void setTicksPerFrame(int t) { fTicksPerFrame = t; }              ///< sets the ticks per frame
    int ticksPerFrame() const { return fTicksPerFrame; }              ///< the ticks per frame
    void setStoreInMemory(bool on) { fStoreInMemory = on; }           ///< keeps written values in the channels
    void setOptimizeMultiChannelRead(bool on) { fOptimizeMultiChannel = on; } ///< reads all channels of a time at once
    bool optimizeMultiChannelRead() const { return fOptimizeMultiChannel; }   ///< the flag

    /// Appends a channel; false when one of that name exists. index receives the channel count.
    bool addChannel(const awString::IString& name, const awString::IString& interpretation,
                    awCacheData::awCacheDataType type, unsigned& index);
    /// Appends a copy of a channel's description and time model; same duplicate rule.
    bool addChannel(const awCacheChannel& channel, unsigned& index);
    void addDescriptionInfo(const awString::IString& line) { fInfo.push_back(line); } ///< an "extra" line
    unsigned descriptionInfoCount() const { return static_cast<unsigned>(fInfo.size()); } ///< "extra" lines
    bool getDescriptionInfo(unsigned n, awString::IString& line) const;  ///< the n-th "extra" line
    unsigned numChannels() const { return static_cast<unsigned>(fChannels.size()); } ///< channels
    awCacheChannel* channel(unsigned n) const { return n < fChannels.size() ? fChannels[n] : nullptr; } ///< a channel, or null
    bool hasChannelByName(const awString::IString& name, unsigned& index) const; ///< exact name look-up
    bool channelName(unsigned n, awString::IString& name) const;                 ///< false past the end
    bool channelDataType(unsigned n, awCacheData::awCacheDataType& type) const;  ///< false past the end
    bool channelInterpretation(unsigned n, awString::IString& interpretation) const; ///< false past the end
    bool isArrayData(unsigned n) const;                  ///< types 2 to 6
    void* allocateDataForChannel(unsigned n, unsigned count) const; ///< malloc'ed room for count elements; null for types 0, 1
    bool isChannelSamplingRegular(unsigned n) const;     ///< sampling type 0
    bool channelSamplingRate(unsigned n, int& rate) const; ///< regular: the rate; irregular: 0 and false
    bool setChannelSamplingRate(unsigned n, int rate);   ///< sets the rate
    bool getChannelStartTime(unsigned n, int& t) const;  ///< the start
    bool setChannelStartTime(unsigned n, int t);         ///< sets the start
    bool getChannelEndTime(unsigned n, int& t) const;    ///< the end
    bool setChannelEndTime(unsigned n, int t);           ///< sets the end
    bool channelInterpolation(unsigned n, awCacheChannel::awCacheInterpolation& i) const; ///< the interpolation
    bool setChannelInterpolation(unsigned n, awCacheChannel::awCacheInterpolation i);     ///< sets it
    bool channelSamplingType(unsigned n, awCacheChannel::awCacheSamplingType& type) const; ///< the sampling type
    bool setChannelSamplingType(unsigned n, awCacheChannel::awCacheSamplingType type);     ///< sets it; irregular scans
    bool getStartEndTime(int& start, int& end) const;    ///< smallest start, largest end; false without channels
    bool setStartEndTime(int& start, int& end);          ///< narrows every channel to the range

    bool beginWriteAtTime(int t);                                       ///< starts the sample of a time
    bool addArrayData(unsigned n, int t, void* data, unsigned count);   ///< records t and writes the values
    bool addData(unsigned n, int t, double value);                      ///< memory mode: one number
    bool writeArrayDataToFile(unsigned n, int t, void* data, unsigned count); ///< name and values into the open file
    bool endWriteAtTime();                                              ///< ends the sample; false when its file failed
    bool endFileWrite();                                                ///< writes the description file

    bool readDescriptionFile(const awString::IString& base, const awString::IString& location); ///< reads location + base + ".xml"
    bool writeDescriptionFile(const awString::IString& path);          ///< writes the description
    awString::IString constructDataFilePathForOneFile() const;         ///< location + base + "." + extension
    awString::IString constructDataFilePathForOneFilePerFrame(int t) const; ///< the data file of a time
    static awString::IString constructDescriptionFileFullPath(const awString::IString& location,
                                                              const awString::IString& base); ///< location + base + ".xml"
    unsigned getDataFileCount();                          ///< description and data files
    bool getDataFilePath(unsigned n, awString::IString& path); ///< 0 the description, then the data files
    bool reOpenForWrite(awCacheFileIO* io);               ///< per-frame caches: adds to the files
    /// The most samples of a channel the data files can hold (by their bytes or their count).
    uint64_t maximumSampleCount();
    bool copyChannels(awCacheFileAccessor& destination);  ///< channel descriptions and "extra" lines
    /// Copies one channel's values at a time into another accessor's channel.
    static bool copyChannelData(awCacheFileAccessor& source, unsigned sourceChannel, awCacheFileAccessor& destination,
                                unsigned destinationChannel, int t, bool usePrevious);

    // Reading (awcachefileaccessorread.cpp).
    /// The sample at t, or one interpolated between samples; count is the caller's element count.
    bool getArrayDataAtTime(unsigned n, int t, unsigned count, void*& buffer, unsigned& length);
    bool getStoredArrayDataAtTime(unsigned n, int t, unsigned count, void*& buffer, unsigned& length); ///< exactly at t
    bool getInterpolatedArrayDataAtTime(unsigned n, int t, unsigned count, void*& buffer, unsigned& length); ///< between samples
    bool getLinearInterpolatedDataAtTime(unsigned n, int t, int t0, int t1, unsigned count, void*& buffer,
                                         unsigned& length); ///< linear blend of the samples at t0 and t1
    bool getSplineInterpolatedDataAtTime(unsigned n, int t, int t0, int t1, unsigned count, void*& buffer,
                                         unsigned& length); ///< Catmull-Rom through the samples around t
    static float catmullRom(float p0, float p1, float p2, float p3, float w);     ///< the spline in float
    static double catmullRom(double p0, double p1, double p2, double p3, double w); ///< the spline in double
    bool getArrayLengthAtTime(unsigned n, int t, unsigned& length);  ///< the length at t, the sample before, or the start
    bool readArrayLengthAtTime(unsigned n, int t, unsigned& length); ///< the same under the working mutex
    bool hasDataAtTime(unsigned n, int t);                           ///< a sample at exactly t
    bool getDataAtTime(unsigned n, int t, double& value);            ///< memory mode: a stored number
    unsigned getDataCount(unsigned n);                               ///< sample times of a channel
    bool getDataTime(unsigned n, unsigned i, int& t);                ///< the i-th sample time
    bool getNextTimeWithData(unsigned n, int t, int& next);          ///< a channel's next sample time
    bool getNextTimeWithData(int t, int& next);                      ///< the next sample time over all channels
    bool getPrevTimeWithData(int t, int& previous);                  ///< the previous one over all channels
    bool getPreviousTimeWithData(int t, int& previous);              ///< the same
    bool scanForData(unsigned n);                                    ///< finds an irregular channel's times
    bool scanForAllData();                                           ///< the same for every channel
    bool searchFileForData(unsigned n);                              ///< one-file caches: times holding the channel
    bool searchDirectoryForDataTimes(std::vector<int>& times);       ///< per-frame caches: times named by files
    bool readArrayDataFromFile(unsigned n, int t, unsigned count, void* buffer, unsigned& length); ///< values of t
    bool readArrayLengthAtTimeFromFile(unsigned n, int t, unsigned& length); ///< length of t
    bool findChannelDataFromFile(unsigned n, int t);                 ///< positions at the channel's array of t
    bool readChannelDataFromFile(awCacheFileIO* io, unsigned n, unsigned count, void* buffer); ///< the typed read
    /// Loads every channel's sample at t into the memory stores with the given reader.
    bool readAllDataAtTimeAndStoreInMemory(int t, const std::vector<int>& keep, awCacheFileIO* io);
    void getDataTimesToBeCached(int t, std::vector<int>& times); ///< the times worth keeping around t

    bool startMultiThreadRead(bool verbose);        ///< starts the preload worker
    bool stopMultiThreadRead();                     ///< asks it to stop
    bool isInMultiThreadReadMode();                 ///< the worker runs
    void setMemoryPreLoadQueueSize(unsigned n);     ///< sizes above 2 only
    unsigned memoryPreLoadQueueSize();              ///< the size
    void reduceMemoryPreLoadQueueSize();            ///< a tenth less, at least one less
    void setLastRequestedTime(int t);               ///< wakes the worker
    bool getLastRequestedTime(int& t);              ///< the time, when one was set
    bool preLoadWorkAvailable(int& t);              ///< the next time to load, when any
    bool threadLoadNextDataItem(int t);             ///< loads it with the worker's reader
    void signalWorkerThreadEvent();                 ///< one wake-up event
    void sleep();                                   ///< waits for a wake-up event
    void setThreadFileAccessor(awCacheFileIO* io);  ///< the worker's reader (owned)
    void removeThreadFileAccessor();                ///< deletes it
    std::mutex& getThreadWorkingMutex() { return fWorkingMutex; } ///< held while the worker loads

private:
    awCacheFileAccessor();
    bool openPerFrameFile(awCacheFileIO* io, int t);
    bool waitForData(unsigned n, int t);
    void workerLoop();
    bool needsScan(unsigned n) const;
    void scanChannels(const std::vector<unsigned>& wanted, const std::vector<int>* directoryTimes);
    bool blend(unsigned n, int t, int t0, int t1, unsigned count, void*& buffer, unsigned& length, bool spline);

    awCacheFileIO* fFileIO = nullptr;
    awCacheFileIO* fThreadFileIO = nullptr;
    awCacheFileDistribution fDistribution = kUnset;
    bool fStoreInMemory = false;
    awString::IString fLocation;
    awString::IString fBase;
    awString::IString fFormat = awString::IString("mcc");
    int fTicksPerFrame = 250;
    bool fOptimizeMultiChannel = false;
    std::vector<awString::IString> fInfo;
    std::vector<awCacheChannel*> fChannels;
    int64_t fRefCount = 0;
    bool fMultiThread = false;
    bool fWriteFailed = false; // a sample's file could not be written completely
    std::vector<unsigned char> fScanned; // per channel: its data times were searched for

    // Preload worker state.
    std::mutex fWakeMutex;
    std::condition_variable fWakeCondition;
    unsigned fWakeCount = 0;
    std::mutex fLoadedMutex;
    std::condition_variable fLoadedCondition;
    unsigned fLoadedCount = 0;
    bool fWorkerFailed = false; // the worker could not load fFailedTime: readers waiting for it give up
    int fFailedTime = 0;
    std::atomic<unsigned> fQueueSize{3}; // read by both threads
    int fLastRequested = 0;
    bool fHasLastRequested = false;
    std::mutex fRequestMutex;
    std::mutex fStateMutex;
    std::mutex fWorkingMutex;
    bool fVerbose = false;
};
