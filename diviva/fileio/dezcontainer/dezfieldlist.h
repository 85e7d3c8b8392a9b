// Parsed blocks of a DEZ file being read.
//
// A DezIOFieldList holds the fields (records) that stand side by side in one
// block, with their values still in stored form. A nested block is parsed only
// when a reader enters it, and thrown away when it leaves. The same class reads
// binary records (32-bit or 64-bit heads) and the text syntax.
//
// Binary: a section's root list reads the section's bytes into memory once;
// every nested list parses from that block, and value lists point into it.
// Every record must lie inside its list, and a nested list inside the record
// that holds it, so no read leaves the bytes the parent checked.
#pragma once

#include "diviva/fileio/dezcontainer/dezfieldvalue.h"
#include "diviva/fileio/dezcontainer/dezio.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace diviva
{

class DezChainedFile;

/// One field name of a block with its occurrences in file order.
class DezIOField
{
public:
    DezIOField() = default;
    explicit DezIOField(std::string name) : mName(std::move(name)) {}

    const char* GetName() const { return mName.c_str(); }
    /// The whole name, bytes after a NUL included.
    std::string_view GetNameView() const { return mName; }
    void SetName(std::string_view name)
    {
        // The blocks of many objects read one after the other name their fields
        // alike: the name left from the last block is mostly the one wanted.
        if (std::string_view(mName) != name)
            mName.assign(name);
    }
    /// Appends an empty instance taken from `store`, makes it current; returns its index.
    int AddInstance(DezIOFieldInstance* instance)
    {
        if (!mFirst)
            mFirst = instance;
        else
            mMore.push_back(instance);
        mCurrent = GetInstanceCount() - 1;
        return mCurrent;
    }
    int GetInstanceCount() const { return mFirst ? 1 + static_cast<int>(mMore.size()) : 0; }
    DezIOFieldInstance* GetInstance(int index) const
    {
        if (index < 0 || index >= GetInstanceCount())
            return nullptr;
        return index == 0 ? mFirst : mMore[static_cast<size_t>(index) - 1];
    }
    int GetCurrent() const { return mCurrent; }
    void SetCurrent(int index) { mCurrent = index; }
    /// The instance the reader is on; null past the last one.
    DezIOFieldInstance* GetReadCurrent() const { return GetInstance(mReadCurrent); }
    int GetReadCurrentIndex() const { return mReadCurrent; }
    void SetReadCurrent(int index) { mReadCurrent = index; }
    void IncReadCurrent() { ++mReadCurrent; }
    /// Current and read-current back to the first instance.
    void ResetPosition();
    /// Back to a field without instances; the room of a short list of instances
    /// is kept for the next block, and so is the name, which SetName then
    /// overwrites only when the next block names the field otherwise.
    void Clear();

    /// Place of the name in the list's sorted order.
    int mSortedIndex = 0;

private:
    std::string mName;
    /// The first occurrence apart: most names stand once in a block, and then
    /// the field needs no list of its own.
    DezIOFieldInstance* mFirst = nullptr;
    std::vector<DezIOFieldInstance*> mMore;
    int mCurrent = -1;
    int mReadCurrent = 0;
};

class DezIOFieldList
{
public:
    /// Lists above this size read each record's values into a block of its own.
    static constexpr long long kPerRecordThreshold = 262144000;
    /// Moves the threshold (tests exercise the per-record reading on small files).
    static void SetPerRecordThreshold(long long bytes) { sPerRecordThreshold = bytes; }

    /// A list over `file` starting at `start`. `buffer` is accepted for
    /// compatibility; binary lists share the section block of their parent.
    DezIOFieldList(DezChainedFile* file, long long start, bool binary, bool bigEndian,
                   DezIO::BinaryType width, char* buffer = nullptr);
    ~DezIOFieldList();
    DezIOFieldList(const DezIOFieldList&) = delete;
    DezIOFieldList& operator=(const DezIOFieldList&) = delete;

    /// Parses the block; false when binary records are malformed (a text parse
    /// always succeeds).
    bool Parse();
    /// Checks that the first record is the block `name` with nested records and
    /// moves the start to them; `after` gets the position after that record.
    bool SetPositionToFirstBlock(const char* name, long long& after);

    /// Makes (and owns) the list of the nested block at `position`; `limit` is
    /// the end of the record holding it (-1: this list's own limit).
    DezIOFieldList* CreateChildFieldList(long long position, long long limit = -1);
    void DeleteChildFieldList();
    DezIOFieldList* GetChildFieldList() const { return mChild; }
    DezIOFieldList* GetParentFieldList() const { return mParent; }
    void SetParentFieldList(DezIOFieldList* parent) { mParent = parent; }

    int GetFieldCount() const { return static_cast<int>(mFields.size()); }
    /// Field or name at an index of the case-insensitive sorted order; null out of range.
    DezIOField* GetField(int index);
    const char* GetFieldName(int index);
    /// The field of a name (any letter case) and, when asked, its index in sorted
    /// order; null and -1 when absent.
    DezIOField* FindField(const char* name, int* index)
    {
        // Inline with Lookup: readers ask for a few names per object, half of them absent.
        DezIOField* found = Lookup(std::string_view(name ? name : ""));
        if (index)
            *index = found ? SortedIndex(found) : -1;
        return found;
    }
    /// Finds or creates the field and adds a new instance to it.
    DezIOField* AddField(const char* name);
    DezIOField* AddField(std::string_view name);
    /// The field values are read from; before any is chosen, the first in sorted order.
    void SetCurrentField(DezIOField* field) { mCurrentField = field; }
    DezIOField* GetCurrentField() { return mCurrentField ? mCurrentField : GetField(0); }
    /// Drops the child list; every field back to its first instance.
    void ResetPosition();

    DezChainedFile* GetFile() const { return mFile; }
    bool IsBinary() const { return mBinary; }
    bool IsBigEndian() const { return mBigEndian; }
    DezIO::BinaryType GetBinaryType() const { return mWidth; }
    long long GetStart() const { return mStart; }
    /// Whether the text ended inside a block of this list, or before this block's
    /// closing brace, or a list that is no block closed a brace it never opened
    /// (set by Parse).
    bool IsCutShort() const { return mCutShort; }
    /// Binary: the position right after the list's null record (0 before a parse).
    long long GetEndPosition() const { return mEndPosition; }

private:
    template <typename W> bool BinaryParse();
    template <typename W> bool BinarySetPositionToFirstBlock(const char* name, long long& after);
    bool AsciiParse();
    bool AsciiSetPositionToFirstBlock(const char* name);
    /// Reads the block's own level of text into the buffer, nested blocks
    /// replaced by markers; with `firstBlockOnly`, stops after the first one.
    void AsciiLoad(bool firstBlockOnly);
    void AppendText(const char* text, size_t length);
    void AppendMarker(long long position);
    bool IsMarker(size_t offset) const;
    struct Token
    {
        size_t start = 0;
        size_t end = 0;
        char kind = 0;
        bool emptyQuoted = false;
        bool quoted = false;
    };
    bool NextToken(size_t& pos, Token& token, size_t& memoFrom, size_t& memoStop) const;

    /// Reads n bytes at a file position from the section block or the file.
    bool ReadAt(long long position, void* out, size_t n);
    /// The n bytes at a file position where the section block holds them (not in a
    /// hole); null elsewhere. Record heads are read in place, not copied out.
    /// `holes`: HasHoles(), asked once by a parse rather than for every record.
    const unsigned char* ViewBytes(long long position, size_t n, bool holes) const
    {
        if (!mView || position < mViewStart || position - mViewStart + static_cast<long long>(n) > mViewSize ||
            (holes && TouchesHole(position, static_cast<long long>(n))))
            return nullptr;
        return mView + (position - mViewStart);
    }
    /// Reads n bytes at a file position from the file itself.
    bool ReadFromFile(long long position, void* out, size_t n);

    /// A large value list inside the section block, read into a block of its own
    /// where a first array value's elements start 16-byte aligned, so that they are
    /// handed out in place instead of copied.
    struct Hole
    {
        long long start = 0;
        long long length = 0;
        unsigned char* block = nullptr;
        const unsigned char* Values() const { return block + 3; }
    };
    /// Value lists at least this long become holes.
    static constexpr long long kHoleSize = 262144;
    /// Adds the holes of the record [record, end) and of the records nested in it.
    template <typename W> void PlanHoles(long long record, long long end, std::vector<Hole>& holes);
    /// Reads the section block and its holes.
    bool ReadView(long long extent, std::vector<Hole>& holes);
    /// Maps the section block of a plain file opened by path, so that a big
    /// file is neither copied nor given fresh zeroed pages; false when the file
    /// is not such a file (the block is then read).
    bool MapView(long long extent);
    /// Section blocks at least this long are mapped: a smaller one is read at less
    /// cost than a mapping.
    static constexpr long long kMapSize = 65536;
    /// Gives back the section block, read or mapped.
    void ReleaseView();
    /// The hole starting at `position` with `length` bytes; null when there is none.
    const Hole* FindHole(long long position, long long length) const;
    /// True when [position, position + n) shares a byte with a hole.
    bool TouchesHole(long long position, long long n) const;
    bool HasHoles() const { return mHoles && !mHoles->empty(); }
    /// The size of the file (seek to its end); 0 when unknown.
    long long FileSize();
    void SortFields();

    static inline long long sPerRecordThreshold = kPerRecordThreshold;

    DezChainedFile* mFile;
    long long mStart;
    bool mBinary;
    bool mBigEndian;
    DezIO::BinaryType mWidth;
    /// Records of this list must end at or before this position (-1: unknown).
    long long mLimit = -1;
    long long mEndPosition = 0;
    bool mCutShort = false;
    /// Kept as the field itself: a block read by names is never sorted.
    DezIOField* mCurrentField = nullptr;

    struct NameHash
    {
        size_t operator()(std::string_view s) const;
    };
    struct NameEqual
    {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    std::vector<DezIOField*> mFields;
    /// A block of a scene's object holds a few names: they are found by a look along
    /// mFields and live in the list itself. Past kInlineFields names the fields are
    /// allocated one by one, and past kIndexedFields they are found through mIndex.
    static constexpr size_t kInlineFields = 4;
    static constexpr size_t kIndexedFields = 8;
    DezIOField mInlineFields[kInlineFields];
    DezIOField* Lookup(std::string_view name) const
    {
        if (mFields.size() > kIndexedFields)
            return LookupIndexed(name);
        for (DezIOField* field : mFields)
        {
            const std::string_view known = field->GetNameView();
            if (known.size() == name.size() && SameNameNoCase(known.data(), name.data(), name.size()))
                return field;
        }
        return nullptr;
    }
    DezIOField* LookupIndexed(std::string_view name) const;
    /// The field of a name, made (without instances) when the list has none.
    DezIOField* FieldOf(std::string_view name);
    /// Whether two names of n bytes are equal in any letter case. Names are mostly
    /// asked for as the file writes them: whole words are compared first, and
    /// letter case only from the first word that differs.
    static bool SameNameNoCase(const char* a, const char* b, size_t n)
    {
        size_t k = 0;
        for (; k + 8 <= n; k += 8)
        {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y)
                break;
        }
        if (k + 4 <= n)
        {
            uint32_t x, y;
            std::memcpy(&x, a + k, 4);
            std::memcpy(&y, b + k, 4);
            if (x == y)
                k += 4;
        }
        for (; k < n; ++k)
        {
            const unsigned char x = static_cast<unsigned char>(a[k]);
            const unsigned char y = static_cast<unsigned char>(b[k]);
            if (x != y && ((x >= 'A' && x <= 'Z') ? x + 32 : x) != ((y >= 'A' && y <= 'Z') ? y + 32 : y))
                return false;
        }
        return true;
    }
    /// Place of a field of this list in sorted order (the list sorted first when it is not).
    int SortedIndex(const DezIOField* field)
    {
        if (!mSorted)
            SortFields();
        return field->mSortedIndex;
    }
    bool IsInline(const DezIOField* field) const;
    std::unordered_map<std::string_view, DezIOField*, NameHash, NameEqual> mIndex;
    bool mSorted = true;
    /// Instances live in blocks that grow geometrically: few allocations for many records.
    DezIOFieldInstance* NewInstance()
    {
        if (mBlockUsed == mBlockSize)
            NewInstanceBlock();
        return &mInstanceBlocks.back()[mBlockUsed++];
    }
    /// Adds a block for NewInstance, twice as large as the last one up to a cap.
    void NewInstanceBlock();
    static constexpr size_t kFirstBlock = 8;
    std::vector<std::unique_ptr<DezIOFieldInstance[]>> mInstanceBlocks;
    size_t mBlockUsed = 0;
    size_t mBlockSize = 0;

    // Binary: the section block [mViewStart, mViewStart + mViewSize), owned by
    // the root list, shared by its children.
    const unsigned char* mView = nullptr;
    long long mViewStart = 0;
    long long mViewSize = 0;
    unsigned char* mOwnedView = nullptr;
    /// The mapping under a mapped section block (the block starts inside its first page).
    void* mMapped = nullptr;
    size_t mMappedLength = 0;
    /// Holes of the section block in file order: owned by the root list, shared by its children.
    const std::vector<Hole>* mHoles = nullptr;
    std::vector<Hole> mOwnedHoles;

    // Text: this block's own level.
    std::string mText;
    std::vector<size_t> mMarkers;

    DezIOFieldList* mChild = nullptr;
    DezIOFieldList* mParent = nullptr;
    /// The last child left, emptied: the next nested block is parsed into it, so that
    /// the blocks of many objects read one after the other cost no allocations.
    DezIOFieldList* mSpare = nullptr;
    /// Empties the list for a block at `start`, as a new child list of the same parent.
    void Clear(long long start);
};

} // namespace diviva
