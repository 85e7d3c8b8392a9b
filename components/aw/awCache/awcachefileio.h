// The abstract reader and writer of a Maya cache's data files, driven by the cache
// accessor: one data file holding every sampled time, or one data file per time.
#pragma once

#include "components/aw/Base/Utility/awstring.h"

class awCacheFileAccessor;

class awCacheFileIO
{
public:
    /// How the data files are opened.
    enum awCacheFileAccess : int
    {
        kRead = 0,  ///< reading
        kWrite = 1, ///< creating or truncating
        kAppend = 2 ///< adding at the end
    };

    explicit awCacheFileIO(awCacheFileAccess access) : fAccess(access) {} ///< a closed reader or writer
    virtual ~awCacheFileIO() = default;                                   ///< the implementations close
    awCacheFileIO(const awCacheFileIO&) = delete;
    awCacheFileIO& operator=(const awCacheFileIO&) = delete;

    virtual bool open(const awString::IString& path) = 0; ///< opens a data file (reading: also its header)
    /// Closes the file; false when what was written could not be completed.
    virtual bool close() = 0;
    virtual bool isValid() const = 0;                      ///< a file is open
    virtual bool readHeader() = 0;                         ///< reads the header: version, start and end
    virtual bool writeHeader(const awString::IString& version, int start, int end) = 0; ///< writes the header
    virtual bool beginWriteChunk() = 0;                    ///< begins a time group
    virtual void endWriteChunk() = 0;                      ///< ends the time group being written
    virtual bool beginReadChunk() = 0;                     ///< enters the next time group
    virtual void endReadChunk() = 0;                       ///< leaves the time group being read
    virtual bool writeTime(int time) = 0;                  ///< the time of the current group
    virtual bool readTime(int& time) = 0;                  ///< the time of the current group
    virtual bool findTime(int time, int& found) = 0;       ///< enters the group of a time
    virtual bool readNextTime(int& time) = 0;              ///< the same as readTime
    /// The element count of the next array, 0 when none; with a data type (2 to 6)
    /// also 0 when the array is not of that type.
    virtual unsigned readArraySize(int type = 0) = 0;
    virtual bool writeDoubleArray(const double* data, unsigned n) = 0;        ///< n doubles
    virtual bool readDoubleArray(double* data, unsigned n) = 0;               ///< exactly n doubles
    virtual bool writeFloatArray(const float* data, unsigned n) = 0;          ///< n floats
    virtual bool readInt32Array(int* data, unsigned n) = 0;                   ///< exactly n integers
    virtual bool writeInt32Array(const int* data, unsigned n) = 0;            ///< n integers
    virtual bool readFloatArray(float* data, unsigned n) = 0;                 ///< exactly n floats
    virtual bool writeDoubleVectorArray(const double* data, unsigned n) = 0;  ///< n triples of doubles
    virtual bool readDoubleVectorArray(double* data, unsigned n) = 0;         ///< exactly n triples of doubles
    virtual bool writeFloatVectorArray(const float* data, unsigned n) = 0;    ///< n triples of floats
    virtual bool readFloatVectorArray(float* data, unsigned n) = 0;           ///< exactly n triples of floats
    virtual bool writeChannelName(const awString::IString& name) = 0;        ///< names the next array
    virtual bool findChannelName(const awString::IString& name) = 0;         ///< skips to a channel's array
    virtual bool readChannelName(awString::IString& name) = 0;               ///< the next channel name
    virtual bool rewind() = 0;                             ///< back to the first time group
    virtual awString::IString extension() const = 0;       ///< the data-file extension
    virtual bool handlesDescription() const { return false; }                 ///< false: the XML is separate
    virtual bool readDescription(awCacheFileAccessor*) { return false; }      ///< false
    virtual bool writeDescription(awCacheFileAccessor*) { return false; }     ///< false
    /// True once a write to the file layer failed since the last open.
    virtual bool writeFailed() const { return false; }

    awCacheFileAccess access() const { return fAccess; }   ///< the access mode
    int startTime() const { return fStartTime; }           ///< the header's start time
    int endTime() const { return fEndTime; }               ///< the header's end time
    const awString::IString& version() const { return fVersion; } ///< the header's version text

protected:
    int fStartTime = 0;          ///< from the header
    int fEndTime = 0;            ///< from the header
    awString::IString fVersion;  ///< from the header
    awCacheFileAccess fAccess;   ///< the access mode
};
