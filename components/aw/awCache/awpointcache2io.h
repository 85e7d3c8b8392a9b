// PC2 point-cache files: a 32-byte little-endian header ("POINTCACHE2", version 1,
// point count, start frame, sample rate, sample count) and one block of x, y, z
// floats per point per sample. Files are written beside their name and renamed
// onto it when complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class awPointCache2IO
{
public:
    /// How initialize opens the file.
    enum openMode : int
    {
        kRead = 0, ///< reading (the header is checked)
        kWrite = 1 ///< writing (the header follows with beginWriteData)
    };

    awPointCache2IO() = default;  ///< no file
    virtual ~awPointCache2IO();   ///< ends a write, closes the file
    awPointCache2IO(const awPointCache2IO&) = delete;
    awPointCache2IO& operator=(const awPointCache2IO&) = delete;

    /// Opens for reading (checking the header) or, for any mode but 0, for writing.
    bool initialize(const char* path, int mode);
    static unsigned headerSize() { return 32; } ///< 32
    /// Reads sample index into buffer; count must be the file's point count (else
    /// it receives it and nothing is read).
    bool readSample(unsigned index, float* buffer, unsigned& count);
    /// Writes the header; counts must not be negative and the rate must be above 0.
    bool beginWriteData(int pointCount, int sampleCount, float startFrame, float sampleRate);
    /// Appends the next sample (index must be the number written so far).
    bool writeSample(int index, const float* data);
    /// Ends the file: a writer that stopped early rewrites the sample count, then the
    /// file takes its name. False when anything written could not be completed.
    bool endWriteData();
    /// Ends a write leaving no file: the name keeps what it held before.
    void abandon();

    bool holdsSample(unsigned index) const;        ///< the file's bytes hold sample index whole
    int version() const { return fVersion; }       ///< the header's version
    int pointCount() const { return fPointCount; } ///< points per sample
    float startFrame() const { return fStartFrame; } ///< the first sample's frame
    float sampleRate() const { return fSampleRate; } ///< frames between samples
    int sampleCount() const { return fSampleCount; } ///< samples announced
    int samplesWritten() const { return fWritten; } ///< samples written since the header
    bool isOpen() const { return fFile != nullptr; } ///< a file is open

private:
    bool writeHeader();

    std::FILE* fFile = nullptr;
    int fVersion = 0;
    int fPointCount = 0;
    float fStartFrame = 0.0f;
    float fSampleRate = 0.0f;
    int fSampleCount = 0;
    int fWritten = 0;
    bool fWriting = false;
    bool fFailed = false;    // a write was short
    uint64_t fFileSize = 0;  // bytes of a file opened for reading
    std::string fTarget;     // the name a written file takes
    std::string fTemporary;  // where it is written
};
