// The narrow front end of the Maya-cache library: plain C strings in and out,
// everything else forwarded to its accessor. Strings handed out through char**
// are malloc'ed UTF-8 copies that the caller frees.
#pragma once

#include "components/aw/awCache/awcachedata.h"

class awCacheFileAccessor;

class awCacheFileInterface
{
public:
    /// Layout of the data files.
    enum cacheFileFormat : int
    {
        kOneFile = 0,        ///< one data file
        kOneFilePerFrame = 1 ///< one data file per sample time
    };

    awCacheFileInterface();          ///< a new accessor, referenced
    virtual ~awCacheFileInterface(); ///< releases the accessor
    awCacheFileInterface(const awCacheFileInterface&) = delete;
    awCacheFileInterface& operator=(const awCacheFileInterface&) = delete;

    /// Reads location + base + ".xml" and opens the data file of a one-file cache.
    bool initFileRead(const char* baseFileName, const char* storageLocation);
    /// Starts a cache for writing; ticksPerFrame must be above 0.
    bool initFileWrite(const char* storageLocation, const char* baseFileName, cacheFileFormat fileFormat,
                       const char* format, int ticksPerFrame);
    /// Adds a channel; false when the name exists. index receives the channel count before.
    bool addChannel(const char* name, const char* interpretation, awCacheData::awCacheDataType type, unsigned& index);
    bool beginWriteAtTime(int t);                                   ///< starts the sample of a time
    bool addArrayData(unsigned channel, int t, void* data, unsigned count); ///< one channel's values
    bool endWriteAtTime();                                          ///< ends the sample
    bool endFileWrite();                                            ///< completes the files and writes the description
    bool reOpenForWrite();                                          ///< per-frame caches: adds to the files

    char* storageLocation() const;  ///< malloc'ed UTF-8 copy
    char* baseFileName() const;     ///< malloc'ed UTF-8 copy
    int format() const;             ///< 0 one file, 1 one file per frame

    unsigned numChannels() const;                                  ///< channels
    bool hasChannelByName(const char* name, unsigned& index) const; ///< exact name look-up
    bool channelName(unsigned n, char** name) const;               ///< malloc'ed UTF-8 copy
    bool channelDataType(unsigned n, awCacheData::awCacheDataType& type) const; ///< the data type
    bool channelInterpretation(unsigned n, char** interpretation) const; ///< malloc'ed UTF-8 copy
    bool isChannelSamplingRegular(unsigned n) const;               ///< regular sampling
    bool channelSamplingRate(unsigned n, int& rate) const;         ///< regular channels only
    bool getChannelStartTime(unsigned n, int& t) const;            ///< first sample time
    bool getChannelEndTime(unsigned n, int& t) const;              ///< last sample time

    unsigned getDataCount(unsigned n);                             ///< sample times of a channel
    bool getDataTime(unsigned n, unsigned i, int& t);              ///< the i-th sample time
    bool getNextTimeWithData(unsigned n, int t, int& next);        ///< a channel's next sample time
    bool getNextTimeWithData(int t, int& next);                    ///< over all channels
    /// Values at t (stored or interpolated) for count elements; buffer may be replaced by stored data.
    bool getArrayDataAtTime(unsigned n, int t, void*& buffer, unsigned& count);
    bool getArrayLengthAtTime(unsigned n, int t, unsigned& length); ///< element count at t
    int getTicksPerFrame() const;                                  ///< ticks per frame

    void setOptimizeMultiChannelRead(bool on);  ///< reads all channels of a time at once; scans data times
    unsigned getDataFileCount();                ///< the description and the data files
    bool getDataFilePath(unsigned n, char** path); ///< malloc'ed UTF-8 copy
    /// Copies one channel's values at a time between accessors.
    static bool copyChannelData(awCacheFileAccessor& source, unsigned sourceChannel, awCacheFileAccessor& destination,
                                unsigned destinationChannel, int t);

    bool startMultiThreadRead(bool verbose);    ///< starts the preload worker
    bool stopMultiThreadRead();                 ///< stops it
    bool isInMultiThreadReadMode();             ///< the worker runs
    void setMemoryPreLoadQueueSize(unsigned n); ///< times kept per channel (above 2)

    awCacheFileAccessor& accessor() const { return *fAccessor; } ///< the accessor

    /// Writes one channel of location + base + ".xml" (float or double triples) as
    /// a PC2 file; the Maya cache is checked before the PC2 file is made, which
    /// takes its name only when complete. Irregular channels are sampled every
    /// ticksPerFrame ticks.
    static bool convertToPc2(const char* pc2Path, const char* storageLocation, const char* baseFileName,
                             unsigned channel, int ticksPerFrame);
    /// Writes a PC2 file as a Maya cache of one channel named after it ("Points").
    static bool convertFromPc2(const char* pc2Path, const char* storageLocation, const char* baseFileName,
                               cacheFileFormat fileFormat, const char* format, int ticksPerFrame);

private:
    awCacheFileAccessor* fAccessor;
};
