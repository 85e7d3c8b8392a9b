// The implementation object behind a DezIO: project state, writer state and the
// per-level record bookkeeping. Shared by the writing and the reading half of
// the container code; not part of the public interface.
#pragma once

#include "diviva/fileio/dezcontainer/dezdeflateaheadimpl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"
#include "diviva/objects/deztimecode.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diviva
{

class DezChainedFile;

/// The 16 plain bytes of every file identifier and footer source check.
extern const unsigned char kDezCompanyIdentifier[16];

/// The path with its file name's own extension replaced (or added); folder
/// names are never touched.
DezString DezReplaceFileExtension(const char* path, const char* extension);

/// True when the status holds an error.
inline bool DezStatusFailed(const DezStatus& status)
{
    return status.GetCode() != DezStatus::eSuccess;
}

/// Frees a block of the library's allocator.
struct DezFreeBlock
{
    void operator()(unsigned char* block) const;
};
/// A block of the library's allocator, freed with it.
using DezBlock = std::unique_ptr<unsigned char, DezFreeBlock>;

/// One deflated array of the file being written: an array of the same bytes
/// deflated at the same level is written as this stream again (the compressor is
/// deterministic, so the file is the same as if it had been deflated twice).
struct DezDeflatedArray
{
    int level = 0;
    size_t rawBytes = 0;
    uint32_t adler = 0; ///< checksum of the raw bytes, the stream's own trailer
    size_t streamBytes = 0;
    DezBlock stream;
    /// The announced array it was deflated from, until the announcements are dropped.
    DezDeflateAhead::Array announced;
};

class DezIO::InternalImpl
{
public:
    /// Number of record nesting levels.
    static constexpr int kLevels = 200;

    InternalImpl(DezStatus& status, DezIO::BinaryType type);
    virtual ~InternalImpl();

    // Per-level cells: record start, end offset, value count, value-list length.
    virtual void SetThisField(int level, long long value) = 0;
    virtual void SetNextField(int level, long long value) = 0;
    virtual void SetValueCount(int level, long long value) = 0;
    virtual void SetValueSize(int level, long long value) = 0;
    virtual long long GetThisField(int level) const = 0;
    virtual long long GetNextField(int level) const = 0;
    virtual long long GetValueCount(int level) const = 0;
    virtual long long GetValueSize(int level) const = 0;
    virtual void* GetThisFieldPtr(int level) = 0;
    virtual void* GetNextFieldPtr(int level) = 0;
    virtual void* GetValueCountPtr(int level) = 0;
    virtual void* GetValueSizePtr(int level) = 0;
    virtual int GetThisFieldSizeOf() const = 0;
    virtual int GetNextFieldSizeOf() const = 0;
    virtual int GetValueCountSizeOf() const = 0;
    virtual int GetValueSizeSizeOf() const = 0;
    /// Opens the cells of a record that starts at `position`: no end, no values yet.
    virtual void StartRecordCells(int level, long long position) = 0;
    /// Counts `count` more values of `bytes` bytes in all into the open record.
    virtual void AddRecordValues(int level, long long count, long long bytes) = 0;
    /// The start, value count and value-list length of the record open at `level`.
    virtual void GetRecordCells(int level, long long& start, long long& count, long long& bytes) const = 0;

    // ---- record layout (binary) ----
    /// Completes the record last begun at the current level with end offset e.
    bool BinaryCompleteLastField(long long endOffset);
    /// Completes the last record of the current level and writes the null record.
    bool BinaryCloseFieldList();
    /// Opens a raw value of the given size ("R" and the length).
    bool BinaryWriteRawSize(int size);
    /// Appends bytes of the open raw value.
    bool BinaryWriteRawBlock(const void* data, int size);
    /// One quoted Base64 raw value in a text file.
    bool ASCIIWriteRawBlock(const void* data, int size);

    // ---- helpers used by the field writer ----
    /// Status still success and an open file.
    bool CanWrite() const
    {
        // Staged bytes mean an open file: a close hands them on first.
        return !DezStatusFailed(mStatus) && (mStaged != 0 || TopIsOpen());
    }
    /// The top layer is there and open.
    bool TopIsOpen() const;
    /// Writes bytes at the write position: into the record stage while a new
    /// binary file is written (see mStage), else through the top layer. Remembers a
    /// short write (one of the stage shows when it is handed on).
    bool Put(const void* data, size_t size);
    /// Takes `size` bytes of the open stage and gives where they start; null when no
    /// stage is open or it has no room for them (then the bytes go through Put).
    /// The record writer composes small records right there, without copies.
    unsigned char* StageRoom(size_t size)
    {
        if (mStaged == 0 || size > kStageSize - mStaged)
            return nullptr;
        unsigned char* at = mStage.get() + mStaged;
        mStaged += size;
        return at;
    }
    /// Writes bytes through the top layer at once; remembers a short write.
    bool PutThrough(const void* data, size_t size);
    /// Hands the staged bytes to the top layer.
    void FlushStage();
    /// The top layer with every staged byte handed to it: every use of the file
    /// other than Put goes through here.
    DezChainedFile* Top()
    {
        if (mStaged)
            FlushStage();
        mLayerUsed = true;
        return mTop;
    }
    /// The file position the next byte written goes to.
    long long Here()
    {
        if (mStaged)
            return mStageStart + static_cast<long long>(mStaged);
        return HereInLayer();
    }
    /// The position of the top layer (nothing staged).
    long long HereInLayer();
    /// Overwrites bytes written earlier at `position`: in the stage while they are
    /// still there, else in the file with a seek there and back.
    void PatchAt(long long position, const void* data, size_t size)
    {
        if (mStaged && position >= mStageStart &&
            position + static_cast<long long>(size) <= mStageStart + static_cast<long long>(mStaged))
        {
            std::memcpy(mStage.get() + (position - mStageStart), data, size);
            return;
        }
        PatchInLayer(position, data, size);
    }
    /// PatchAt through the top layer: a seek there, a write and a seek back.
    void PatchInLayer(long long position, const void* data, size_t size);
    bool PutText(const char* text) { return Put(text, std::strlen(text)); }
    /// Sets the status when the layer reported an error since the last check.
    void CheckFileError(bool integerMessage)
    {
        // While bytes are staged and the layers were not called, nothing new can show.
        if (mStaged && !mLayerUsed && !mShortWrite)
            return;
        CheckLayerError(integerMessage);
    }
    /// The check itself: a short write or the top layer's error state.
    void CheckLayerError(bool integerMessage);
    /// Writes a number of `width` bytes in the file's byte order.
    bool PutNumber(uint64_t value, int width);
    /// Stores the `width` low bytes of a value in the file's byte order.
    void StoreNumber(unsigned char* out, uint64_t value, int width) const
    {
        if (!mBigEndian && std::endian::native == std::endian::little)
        {
            // Fixed sizes: each copy is one store.
            if (width == 8)
                std::memcpy(out, &value, 8);
            else if (width == 4)
                std::memcpy(out, &value, 4);
            else
                std::memcpy(out, &value, static_cast<size_t>(width));
            return;
        }
        for (int i = 0; i < width; ++i)
            out[i] = static_cast<unsigned char>(value >> (mBigEndian ? 8 * (width - 1 - i) : 8 * i));
    }
    /// Refuses a position that the 32-bit record heads cannot hold.
    bool CheckPosition(long long position)
    {
        if (mBinaryType == DezIO::eBinary32 && (position < 0 || position > 0xFFFFFFFFLL))
            return RefusePosition();
        return true;
    }
    /// Sets the status for a position beyond 32-bit record heads; false.
    bool RefusePosition();
    void ResetWriterState();
    /// Line-break rule of text value lists after `printed` characters.
    void AsciiCount(int printed);

    // ---- state ----
    DezStatus& mStatus;
    DezChainedFile* mInnermost = nullptr;
    DezChainedFile* mTop = nullptr;
    DezIOFieldList* mSectionFieldList = nullptr;
    DezIOFieldList* mCurrentFieldList = nullptr;
    bool mKeepMainSectionFieldList = false;
    DezIOFieldList* mMainSectionFieldList = nullptr;

    int mFieldOpen = 0;
    char mFieldName[48] = {};  ///< the open field's name, cut to fit (names a non-finite value)
    char mFieldText[48] = {};  ///< its first text value, cut to fit ("Lcl Scaling" of a "P" field)
    uint64_t mNonFiniteStart = 0; ///< the process's count of non-finite values when the file was made
    DezIO::BinaryType mBinaryType;
    int mLevel = 0;
    int mDepth = 0;
    int mContinuationIndent = 0;
    int mColumn = 0;
    int mLineWidth = 120;
    char mEscapes[4];

    std::vector<long long> mSectionStarts;
    std::vector<int> mSectionVersions;
    int mCurrentSection = -1;
    int mCurrentSectionMode = 0;

    bool mEmbedded = false;
    bool mBinary = false;
    bool mBigEndian = false;
    bool mEncrypted = false;
    bool mEncryptionStarted = false; ///< the enciphering layer is on top (writing)
    unsigned int mCacheSizeKB = 8;
    bool mDez7Support = false;
    bool mCompressArrays = false;
    int mCompressMinSize = 1024;
    int mCompressLevel = 3;
    int mTCDefinition;
    int mFileVersion = 7700;
    /// 0 reading, 1 writing a new file, 2 updating.
    int mAccess = 0;

    DezString mFolder;
    DezString mFileName;
    DezString mShortName;
    /// Blocks that failed to parse (FieldReadParseFailures).
    int mParseFailures = 0;
    DezString mFullPath;
    DezReader* mReader = nullptr;
    DezWriter* mWriter = nullptr;
    DezString mPathResult;
    DezString mExtractionFolder;

    DezLocalTime mCreationTime;
    bool mPasswordProtected = false;
    DezString mPassword;
    bool mBeforeVersion6 = false;
    char mPasswordKey[6];

    /// A file created by name is written under this temporary path and renamed
    /// over mFullPath when the project closes without error.
    DezString mTempPath;
    /// The data folder of an older project of the same name, removed once the
    /// new file has replaced it.
    DezString mOldDataFolder;

    /// A write through the top layer came up short since the last check.
    bool mShortWrite = false;
    /// Bytes of a new binary file not yet handed to the top layer, which start at
    /// file position mStageStart. Each record's head is written before its values
    /// and completed when the next record starts; while the head is still staged it
    /// is completed in place instead of by two seeks and a write through the file
    /// layers, and small values are copied here instead of each going down the
    /// layers. This was a large part of the time spent writing files of many small records.
    std::unique_ptr<unsigned char[]> mStage;
    size_t mStaged = 0;
    long long mStageStart = 0;
    /// The top layer was called since the last error check. While bytes are staged,
    /// the check asks the layers only then: their error state cannot change
    /// otherwise, and asking down the chain after each value was a large part of
    /// writing small records.
    bool mLayerUsed = false;
    static constexpr size_t kStageSize = 16384;
    /// Large arrays deflated in the current file, oldest first, and their stream bytes.
    std::vector<DezDeflatedArray> mDeflatedArrays;
    size_t mDeflatedArrayBytes = 0;
    /// Arrays announced for writing and deflated ahead on worker threads; made at the
    /// first announcement, none on one processor.
    std::unique_ptr<DezDeflateAhead> mDeflateAhead;
    /// Announced arrays not deflated ahead because an array announced before them holds
    /// the same bytes, each with that array; cleared with the announcements.
    std::vector<std::pair<DezDeflateAhead::Array, DezDeflateAhead::Array>> mAheadTwins;

    // ---- reading half ----
    /// Bytes the deflated arrays read so far inflate to, and the most they may
    /// (worked out at the first deflated array; -1 until then).
    long long mInflatedBytes = 0;
    long long mInflateBudget = -1;
    std::string mArrayRefusal;
    /// A text block ended with the file before its closing brace.
    bool mCutShort = false;
    /// Notes of arrays read and not yet taken (FieldReadTakeArrayNotes).
    std::vector<std::string> mArrayNotes;
    /// Media names already embedded or extracted (lower-cased) with 1 (through a file).
    std::unordered_map<std::string, int> mEmbeddedFiles;
    /// Last numbered folder taken per folder + name, so the next search starts there.
    std::unordered_map<std::string, int> mEmbeddedNumbers;
    bool mHaveLoadedEmbeddedFile = false;
    /// Offered every media file first (not owned).
    DezEmbeddedFileCallback* mEmbeddedFileCallback = nullptr;
    /// Gives the project folders of media folders (not owned).
    const DezXRefManager* mXRefManager = nullptr;
    /// Releases the field lists of the current section (the kept main list is rewound).
    void ReleaseSectionLists();
    /// Releases every field list, the kept main list included.
    void ReleaseAllLists();
};

template <typename T> class DezIOInternalImplT : public DezIO::InternalImpl
{
public:
    DezIOInternalImplT(DezStatus& status, DezIO::BinaryType type) : InternalImpl(status, type)
    {
        std::memset(mCells, 0, sizeof mCells);
    }

    void SetThisField(int level, long long value) override { mCells[level][0] = static_cast<T>(value); }
    void SetNextField(int level, long long value) override { mCells[level][1] = static_cast<T>(value); }
    void SetValueCount(int level, long long value) override { mCells[level][2] = static_cast<T>(value); }
    void SetValueSize(int level, long long value) override { mCells[level][3] = static_cast<T>(value); }
    long long GetThisField(int level) const override { return static_cast<long long>(mCells[level][0]); }
    long long GetNextField(int level) const override { return static_cast<long long>(mCells[level][1]); }
    long long GetValueCount(int level) const override { return static_cast<long long>(mCells[level][2]); }
    long long GetValueSize(int level) const override { return static_cast<long long>(mCells[level][3]); }
    void* GetThisFieldPtr(int level) override { return &mCells[level][0]; }
    void* GetNextFieldPtr(int level) override { return &mCells[level][1]; }
    void* GetValueCountPtr(int level) override { return &mCells[level][2]; }
    void* GetValueSizePtr(int level) override { return &mCells[level][3]; }
    int GetThisFieldSizeOf() const override { return sizeof(T); }
    int GetNextFieldSizeOf() const override { return sizeof(T); }
    int GetValueCountSizeOf() const override { return sizeof(T); }
    int GetValueSizeSizeOf() const override { return sizeof(T); }
    void StartRecordCells(int level, long long position) override
    {
        mCells[level][0] = static_cast<T>(position);
        mCells[level][1] = 0;
        mCells[level][2] = 0;
        mCells[level][3] = 0;
    }
    void AddRecordValues(int level, long long count, long long bytes) override
    {
        mCells[level][2] = static_cast<T>(static_cast<long long>(mCells[level][2]) + count);
        mCells[level][3] = static_cast<T>(static_cast<long long>(mCells[level][3]) + bytes);
    }
    void GetRecordCells(int level, long long& start, long long& count, long long& bytes) const override
    {
        start = static_cast<long long>(mCells[level][0]);
        count = static_cast<long long>(mCells[level][2]);
        bytes = static_cast<long long>(mCells[level][3]);
    }

private:
    T mCells[kLevels][4];
};

/// Cells of 32-bit record files.
class DezIO::InternalImpl32 final : public DezIOInternalImplT<uint32_t>
{
public:
    using DezIOInternalImplT<uint32_t>::DezIOInternalImplT;
};

/// Cells of 64-bit record files.
class DezIO::InternalImpl64 final : public DezIOInternalImplT<uint64_t>
{
public:
    using DezIOInternalImplT<uint64_t>::DezIOInternalImplT;
};

} // namespace diviva
