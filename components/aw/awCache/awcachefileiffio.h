// The data files of a Maya cache as IFF files: "mc" files of "FOR4" groups
// (format "mcc") and "mcx" files of "FOR8" groups (format "mcx"). A file holds a
// "CACH" header group and then one "MYCH" group per time with, per channel, its
// name, its element count and its big-endian values.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/aw/awCache/awcachefileio.h"
#include "components/iff/awifftag.h"

class awIffFile;
class awIffFile4;
class awIffFile8;

class awCacheFileIffIO : public awCacheFileIO
{
public:
    /// "mcc" makes a 32-bit file object, "mcx" a 64-bit one, anything else none
    /// (then the first bytes of the file decide at open).
    awCacheFileIffIO(awCacheFileAccess access, const awString::IString& format);
    ~awCacheFileIffIO() override; ///< closes

    bool open(const awString::IString& path) override;   ///< opens; reading also reads the header
    bool close() override;                               ///< closes; writes land on the name only when complete
    bool isValid() const override;                       ///< a file is open
    bool readHeader() override;                          ///< the "CACH" group
    bool writeHeader(const awString::IString& version, int start, int end) override; ///< the "CACH" group
    bool beginWriteChunk() override;                     ///< begins a "MYCH" group
    void endWriteChunk() override;                       ///< ends it
    bool beginReadChunk() override;                      ///< enters the next "MYCH" group
    void endReadChunk() override;                        ///< leaves the group, skipping what is left
    bool writeTime(int time) override;                   ///< a "TIME" chunk
    bool readTime(int& time) override;                   ///< a "TIME" chunk of 4 bytes
    bool findTime(int time, int& found) override;        ///< enters the group of that time (indexed once)
    bool readNextTime(int& time) override;               ///< readTime
    /// "SIZE", when the data chunk after it (of the type, when one is given) holds exactly that many.
    unsigned readArraySize(int type = 0) override;
    bool writeDoubleArray(const double* data, unsigned n) override;       ///< "DBLA"
    bool readDoubleArray(double* data, unsigned n) override;              ///< "DBLA"
    bool writeFloatArray(const float* data, unsigned n) override;         ///< "FBCA"
    bool readInt32Array(int* data, unsigned n) override;                  ///< "INTA"
    bool writeInt32Array(const int* data, unsigned n) override;           ///< "INTA"
    bool readFloatArray(float* data, unsigned n) override;                ///< "FBCA"
    bool writeDoubleVectorArray(const double* data, unsigned n) override; ///< "DVCA"
    bool readDoubleVectorArray(double* data, unsigned n) override;        ///< "DVCA"
    bool writeFloatVectorArray(const float* data, unsigned n) override;   ///< "FVCA"
    bool readFloatVectorArray(float* data, unsigned n) override;          ///< "FVCA"
    bool writeChannelName(const awString::IString& name) override;       ///< "CHNM"
    bool findChannelName(const awString::IString& name) override;        ///< skips to that "CHNM" in the group
    bool readChannelName(awString::IString& name) override;              ///< the next "CHNM" of the group, skipping values
    bool rewind() override;                                               ///< reopens (reading the header again)
    awString::IString extension() const override;                         ///< "mcx" or "mc"
    bool writeFailed() const override { return fWriteFailed; }            ///< a write of the file layer failed

    bool writeTag(const awIffTag& type);              ///< begins a group of that type
    bool findTag(const awIffTag& type);               ///< enters the next group of that type
    bool nextTag();                                   ///< enters the next group
    bool readInt32WithTag(const awIffTag& tag, int& value);  ///< a 4-byte chunk of that tag
    bool writeInt32WithTag(const awIffTag& tag, int value);  ///< a 4-byte chunk of that tag
    int readInt32();                                  ///< "INT3"; 0 when missing
    bool writeInt32(int value);                       ///< "INT3"
    bool readbool(bool& value);                       ///< "BOOL" holding "T" or "F"
    bool writebool(bool value);                       ///< "BOOL"
    bool readIstring(const awIffTag& tag, awString::IString& text); ///< a text chunk of that tag
    bool writeIstring(const awIffTag& tag, const awString::IString& text); ///< a text chunk with its zero byte

    static const awIffTag awCacheTag;             ///< "CACH"
    static const awIffTag awVersionTag;           ///< "VRSN"
    static const awIffTag awStartTimeTag;         ///< "STIM"
    static const awIffTag awEndTimeTag;           ///< "ETIM"
    static const awIffTag awChunkTag;             ///< "MYCH"
    static const awIffTag awTimeTag;              ///< "TIME"
    static const awIffTag awChannelNameTag;       ///< "CHNM"
    static const awIffTag awSizeTag;              ///< "SIZE"
    static const awIffTag awDoubleArrayTag;       ///< "DBLA"
    static const awIffTag awDoubleVectorArrayTag; ///< "DVCA"
    static const awIffTag awIntArrayTag;          ///< "INTA"
    static const awIffTag awFloatArrayTag;        ///< "FBCA"
    static const awIffTag awFloatVectorArrayTag;  ///< "FVCA"
    static const awIffTag awInt32Tag;             ///< "INT3"
    static const awIffTag awBoolTag;              ///< "BOOL"

private:
    bool beginChunk(awIffTag& tag, unsigned& size); // the next plain chunk's header
    bool sizeKnown(unsigned size) const;             // a chunk size the file can hold
    bool putChunk(const awIffTag& tag, size_t size, const void* data);
    bool writeSize(unsigned n);
    template <class T>
    bool writeValues(const awIffTag& tag, const T* data, size_t scalars);
    template <class T>
    bool readValues(const awIffTag& tag, T* data, size_t scalars);
    bool buildIndex();
    int64_t tell() const;
    bool seekTop(int64_t position);
    void leaveGroups();

    std::unique_ptr<awIffFile> fFile;
    awIffFile4* fFile4 = nullptr; // the same object, typed, or null
    awIffFile8* fFile8 = nullptr;
    awString::IString fName;      // as given to open
    awString::IString fFormat;
    std::string fWriting;         // the temporary written beside fName
    bool fWriteFailed = false;
    bool fIndexed = false;
    std::vector<std::pair<int, int64_t>> fIndex; // time and group position, sorted by time
    std::vector<unsigned char> fScratch;         // big-endian values on their way out
};
