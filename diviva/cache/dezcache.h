// DezCache: one set of vertex-cache files on disk (a PC2 point cache or a Maya
// cache), known by its relative and absolute file names and its format. It
// opens, reads, writes and closes the files through the cache library, and
// converts a Maya cache to a PC2 file and back.
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

struct DezCache_internal;

class DezCache : public DezObject
{
    DEZ_OBJECT_DECLARE(DezCache, DezObject)

public:
    /// The file formats.
    enum EFileFormat : int
    {
        eUnknownFileFormat = 0, ///< not set
        eMaxPointCacheV2 = 1,   ///< PC2
        eMayaCache = 2,         ///< XML description with data files
        eAlembic = 3            ///< Alembic (no reader in this build)
    };
    /// How the files are opened.
    enum EOpenFlag : int
    {
        eReadOnly = 0, ///< reading
        eWriteOnly = 1 ///< writing
    };
    /// Layout of a Maya cache's data files.
    enum EMCFileCount : int
    {
        eMCOneFile = 0,        ///< one data file
        eMCOneFilePerFrame = 1 ///< one data file per sample time
    };
    /// Data format of a Maya cache.
    enum EMCBinaryFormat : int
    {
        eMCC = 0, ///< "mcc": 32-bit IFF files with the extension "mc"
        eMCX = 1  ///< "mcx": 64-bit IFF files with the extension "mcx"
    };
    /// Kinds of Maya-cache channel values.
    enum EMCDataType : int
    {
        eUnknownData = 0,       ///< unknown
        eDouble = 1,            ///< one double
        eDoubleArray = 2,       ///< doubles
        eDoubleVectorArray = 3, ///< triples of doubles
        eInt32Array = 4,        ///< 32-bit integers
        eFloatArray = 5,        ///< floats
        eFloatVectorArray = 6   ///< triples of floats
    };
    /// Sampling of a Maya-cache channel.
    enum EMCSamplingType : int
    {
        eSamplingRegular = 0,  ///< every rate ticks
        eSamplingIrregular = 1 ///< at listed times
    };

    /// The file name as given, usually relative to the scene file.
    DezPropertyT<DezString> CacheFileName;
    /// The absolute file name.
    DezPropertyT<DezString> CacheAbsoluteFileName;
    /// The file format, an EFileFormat value.
    DezPropertyT<int> CacheFileType;

    /// Sets both names; always succeeds.
    bool SetCacheFileName(const char* relative, const char* absolute, DezStatus* status = nullptr);
    /// Both names.
    void GetCacheFileName(DezString& relative, DezString& absolute) const;
    /// Sets the format.
    void SetCacheFileFormat(EFileFormat format, DezStatus* status = nullptr);
    /// The format.
    EFileFormat GetCacheFileFormat() const;

    /// Opens the files of the current format (see the two wrappers below).
    bool OpenFile(EOpenFlag flag, EMCFileCount fileCount, double samplingFrameRate, const char* channelName,
                  const char* interpretation, unsigned int sampleCount, unsigned int pointCount,
                  double frameStartOffset, DezStatus* status = nullptr, EMCDataType dataType = eDoubleVectorArray,
                  EMCBinaryFormat binaryFormat = eMCX);
    /// Opens the files for reading.
    bool OpenFileForRead(DezStatus* status = nullptr);
    /// Maya cache with its first channel.
    bool OpenFileForWrite(EMCFileCount fileCount, double samplingFrameRate, const char* channelName,
                          EMCBinaryFormat binaryFormat, EMCDataType dataType, const char* interpretation,
                          DezStatus* status = nullptr);
    /// PC2 cache of sampleCount samples of pointCount points.
    bool OpenFileForWrite(double frameStartOffset, double samplingFrameRate, unsigned int sampleCount,
                          unsigned int pointCount, DezStatus* status = nullptr);
    /// True when the files of the current format are open.
    bool IsOpen(DezStatus* status = nullptr) const;
    /// Closes what is open (a Maya cache written is completed with its description);
    /// false with "Error writing sample data" when written data could not be completed.
    bool CloseFile(DezStatus* status = nullptr);

    /// Adds a channel to an open Maya cache; false when the name exists.
    bool AddChannel(const char* name, EMCDataType dataType, const char* interpretation, unsigned int& index,
                    DezStatus* status = nullptr);
    /// Channels: of a Maya cache, 1 for PC2, -1 when not open.
    int GetChannelCount(DezStatus* status = nullptr);
    /// A channel's name (empty for PC2).
    bool GetChannelName(int index, DezString& name, DezStatus* status = nullptr);
    /// A Maya-cache channel's data type.
    bool GetChannelDataType(int index, EMCDataType& type, DezStatus* status = nullptr);
    /// -1 when the channel cannot be found or the file is not open; 0 for PC2 and for no name.
    int GetChannelIndex(const char* name, DezStatus* status = nullptr);
    /// A Maya-cache channel's interpretation.
    bool GetChannelInterpretation(int index, DezString& interpretation, DezStatus* status = nullptr);
    /// A Maya-cache channel's sampling type.
    bool GetChannelSamplingType(int index, EMCSamplingType& type, DezStatus* status = nullptr);
    /// A regular Maya-cache channel's sampling rate.
    bool GetChannelSamplingRate(int index, DezTime& rate, DezStatus* status = nullptr);
    /// A Maya-cache channel's number of samples.
    bool GetChannelSampleCount(int index, unsigned int& count, DezStatus* status = nullptr);
    /// A Maya-cache channel's array length at a time within its range.
    bool GetChannelPointCount(int index, DezTime time, unsigned int& count, DezStatus* status = nullptr);
    /// A Maya-cache channel's first and last sample times.
    bool GetAnimationRange(int index, DezTime& start, DezTime& end, DezStatus* status = nullptr);
    /// A Maya cache's layout.
    bool GetCacheType(EMCFileCount& fileCount, DezStatus* status = nullptr);
    /// The next time with data after current, of one channel or (-1) of all.
    bool GetNextTimeWithData(DezTime current, DezTime& next, int channel = -1, DezStatus* status = nullptr);
    /// A Maya-cache channel's number of data times.
    int GetDataCount(int channel, DezStatus* status = nullptr);
    /// The n-th data time of a Maya-cache channel.
    bool GetDataTime(int channel, unsigned int n, DezTime& time, DezStatus* status = nullptr);
    /// Reads every channel of a time at once (Maya caches).
    bool EnableMultiChannelFetching(bool on, DezStatus* status = nullptr);
    /// The data files of a Maya cache (the description not counted); 0 otherwise.
    int GetCacheDataFileCount(DezStatus* status = nullptr) const;
    /// A data file's relative and absolute names.
    bool GetCacheDataFileName(int index, DezString& relative, DezString& absolute, DezStatus* status = nullptr);
    /// Frames per second of the open cache; 0.0 on failure.
    double GetSamplingFrameRate(DezStatus* status = nullptr);
    /// The time of one frame at the sampling frame rate.
    DezTime GetCacheTimePerFrame(DezStatus* status = nullptr);
    /// Samples of a PC2 file open for reading.
    unsigned int GetSampleCount(DezStatus* status = nullptr);
    /// Floats in one sample of a PC2 file open for reading.
    unsigned int GetPointCount(DezStatus* status = nullptr);
    /// The start frame of a PC2 file open for reading.
    double GetFrameStartOffset(DezStatus* status = nullptr);

    /// Starts the sample of a time of a Maya cache open for writing.
    bool BeginWriteAt(DezTime& time, DezStatus* status = nullptr);
    /// Ends the sample of a time.
    bool EndWriteAt(DezStatus* status = nullptr);
    /// One PC2 sample: x, y, z per point.
    bool Write(unsigned int frame, double* points, DezStatus* status = nullptr);
    /// One Maya-cache sample of `count` elements of a channel (doubles narrowed or kept).
    bool Write(int channel, DezTime& time, double* values, unsigned int count, DezStatus* status = nullptr);
    /// One Maya-cache sample of `count` elements of a channel (floats widened or kept).
    bool Write(int channel, DezTime& time, float* values, unsigned int count, DezStatus* status = nullptr);
    /// One Maya-cache sample of `count` integers.
    bool Write(int channel, DezTime& time, int* values, unsigned int count, DezStatus* status = nullptr);
    /// A Maya-cache channel's values at a time (stored or interpolated) as floats.
    bool Read(int channel, DezTime& time, float* values, unsigned int count, DezStatus* status = nullptr);
    /// The same as doubles.
    bool Read(int channel, DezTime& time, double* values, unsigned int count, DezStatus* status = nullptr);
    /// The same as integers.
    bool Read(int channel, DezTime& time, int* values, unsigned int count, DezStatus* status = nullptr);
    /// One PC2 sample widened to doubles.
    bool Read(unsigned int frame, double* points, unsigned int pointCount, DezStatus* status = nullptr);
    /// The values at a time in a buffer the cache keeps until its next read; data may be
    /// null to ask for the length (floats) only.
    bool Read(float** data, unsigned int& length, const DezTime& time, unsigned int channel = 0);
    /// The pointer-returning read of a Maya cache.
    bool ReadMayaCache(float** data, unsigned int& length, const DezTime& time, unsigned int channel);
    /// The pointer-returning read of a PC2 file: sample n for the time of frame n.
    bool ReadMaxCache(float** data, unsigned int& length, const DezTime& time);
    /// The pointer-returning read of an Alembic cache: always false here.
    bool ReadAlembicCache(float** data, unsigned int& length, const DezTime& time, unsigned int channel);

    /// Writes the channel of a Maya cache as a PC2 file: at `target` when given (a file
    /// there is replaced once the new one is whole), else beside its description file;
    /// pc2Path, when given, receives its name.
    bool ConvertFromMCToPC2(double samplingFrameRate, unsigned int channel, DezStatus* status = nullptr,
                            DezString* pc2Path = nullptr, const char* target = nullptr);
    /// Writes a PC2 file as a Maya cache beside it.
    bool ConvertFromPC2ToMC(EMCFileCount fileCount, double samplingFrameRate, EMCBinaryFormat binaryFormat,
                            DezStatus* status = nullptr);

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

private:
    bool AllocateReadBuffer(unsigned int size, unsigned int length, unsigned int count, bool convert);
    bool WriteValues(int channel, DezTime& time, void* values, unsigned int count, int given, DezStatus* status);
    bool ReadValues(int channel, DezTime& time, void* values, unsigned int count, int wanted, DezStatus* status);

    DezCache_internal* mInternal = nullptr;
    void* mReadBuffer = nullptr;       // raw values of the pointer-returning read
    size_t mReadBufferCapacity = 0;    // its bytes
    unsigned int mElementSize = 0;     // bytes of one scalar of its content
    unsigned int mElementLength = 0;   // scalars per element
    unsigned int mElementCount = 0;    // elements
    unsigned int mValueCount = 0;      // scalars
    float* mConvertBuffer = nullptr;   // the content as floats when not floats
    size_t mConvertCapacity = 0;       // its floats
};

/// Bytes of one scalar of a Maya-cache type: 8 for 2 and 3, 4 for 4 to 6, else 0.
unsigned int GetTypeSize(int type);
/// Scalars per element: 1 for 2, 4 and 5; 3 for 3 and 6; else 0.
unsigned int GetTypeLength(int type);
/// True for the float types 5 and 6.
bool GetTypeIsFloat(int type);

} // namespace diviva
