// DezCache: one set of vertex-cache files on disk (a PC2 point cache or a Maya cache),
// known by its relative and absolute file names and its format.
//
// The cache library that reads and writes the files is not part of this build yet:
// the names and the format are kept as properties (so readers and writers carry
// them), while every open, write and conversion fails with a status text.
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezCache : public DezObject
{
    DEZ_OBJECT_DECLARE(DezCache, DezObject)

public:
    enum EFileFormat : int
    {
        eUnknownFileFormat = 0,
        eMaxPointCacheV2 = 1, ///< PC2
        eMayaCache = 2,       ///< XML description with data files
        eAlembic = 3
    };
    enum EOpenFlag : int
    {
        eReadOnly = 0,
        eWriteOnly = 1
    };
    enum EMCFileCount : int
    {
        eMCOneFile = 0,
        eMCOneFilePerFrame = 1
    };
    enum EMCBinaryFormat : int
    {
        eMCC = 0,
        eMCX = 1
    };
    enum EMCDataType : int
    {
        eUnknownData = 0,
        eDouble = 1,
        eDoubleArray = 2,
        eDoubleVectorArray = 3,
        eInt32Array = 4,
        eFloatArray = 5,
        eFloatVectorArray = 6
    };
    enum EMCSamplingType : int
    {
        eSamplingRegular = 0,
        eSamplingIrregular = 1
    };

    /// The file name as given, usually relative to the scene file.
    DezPropertyT<DezString> CacheFileName;
    /// The absolute file name.
    DezPropertyT<DezString> CacheAbsoluteFileName;
    /// The file format, an EFileFormat value.
    DezPropertyT<int> CacheFileType;

    /// Sets both names; always succeeds.
    bool SetCacheFileName(const char* relative, const char* absolute, DezStatus* status = nullptr);
    void GetCacheFileName(DezString& relative, DezString& absolute) const;
    void SetCacheFileFormat(EFileFormat format, DezStatus* status = nullptr);
    EFileFormat GetCacheFileFormat() const;

    /// The file operations below fail (false, -1) with a status text: the cache
    /// files cannot be read or written in this build.
    bool OpenFileForRead(DezStatus* status = nullptr);
    /// Maya cache with its first channel.
    bool OpenFileForWrite(EMCFileCount fileCount, double samplingFrameRate, const char* channelName,
                          EMCBinaryFormat binaryFormat, EMCDataType dataType, const char* interpretation,
                          DezStatus* status = nullptr);
    /// PC2 cache of sampleCount samples of pointCount points.
    bool OpenFileForWrite(double frameStartOffset, double samplingFrameRate, unsigned int sampleCount,
                          unsigned int pointCount, DezStatus* status = nullptr);
    bool IsOpen(DezStatus* status = nullptr) const;
    /// Closes what is open; true, with the status cleared.
    bool CloseFile(DezStatus* status = nullptr);
    bool AddChannel(const char* name, EMCDataType dataType, const char* interpretation, unsigned int& index,
                    DezStatus* status = nullptr);
    /// -1 when the channel cannot be found or the file is not open.
    int GetChannelIndex(const char* name, DezStatus* status = nullptr);
    bool GetChannelInterpretation(int index, DezString& interpretation, DezStatus* status = nullptr);
    bool BeginWriteAt(DezTime& time, DezStatus* status = nullptr);
    bool EndWriteAt(DezStatus* status = nullptr);
    /// One PC2 sample: x, y, z per point.
    bool Write(unsigned int frame, double* points, DezStatus* status = nullptr);
    /// One Maya-cache sample of `count` values of a channel.
    bool Write(int channel, DezTime& time, double* values, unsigned int count, DezStatus* status = nullptr);
    bool Write(int channel, DezTime& time, float* values, unsigned int count, DezStatus* status = nullptr);
    /// Writes the channel of a Maya cache as a PC2 file beside its description file.
    bool ConvertFromMCToPC2(double samplingRate, unsigned int channel, DezStatus* status = nullptr);

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
