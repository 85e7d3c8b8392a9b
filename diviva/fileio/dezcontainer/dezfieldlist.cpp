/*
 * Reads a block of named fields, in text or binary form, into DezIOField objects that each gather
 * their instances. A caller may first step into a wanted block with SetPositionToFirstBlock; Parse
 * then reads one nesting level and notes for each nested block just where it lies, to be read
 * later through a child list. Binary parsing checks the chain of record ends, then takes a list
 * that is not too long in one view, mapped or read, with large value lists held apart as holes.
 * Child lists borrow that view and its holes, so the parent must keep them while a child is in
 * use. Text parsing flattens the block into mText, with a marker for each nested block, and cuts
 * that into tokens. Clear and the spare child list let storage be reused from block to block.
 */
#include "diviva/fileio/dezcontainer/dezfieldlist.h"

#include "diviva/fileio/dezchainedfile.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmemorypool.h"
#include "diviva/objects/deznumbertext.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diviva
{

namespace
{
// Folds the ASCII letters alone, whatever the locale; bytes from 128 up pass unchanged, so names
// in other scripts compare byte by byte.
inline unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Orders by the first differing folded byte, then by length, so "Ab" comes before "abc". The bytes
// are compared as unsigned, which puts those from 128 up after ASCII whether or not plain char is
// signed.
int CompareNoCase(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = Lower(static_cast<unsigned char>(a[i]));
        unsigned char y = Lower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The range from tab to carriage return takes in line feed, vertical tab and form feed as well.
inline bool IsSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}


/// Replaces every `from` by the character `to`, left to right.
void ReplaceAll(std::string& text, const char* from, char to)
{
    size_t len = std::strlen(from);
    size_t at = text.find(from);
    if (at == std::string::npos)
        return;
    // Each match shrinks to a single character, so the old size is room enough. The search goes on
    // behind the match, so an inserted character is not looked at again in the same pass.
    std::string out;
    out.reserve(text.size());
    size_t done = 0;
    while (at != std::string::npos)
    {
        out.append(text, done, at - done);
        out += to;
        done = at + len;
        at = text.find(from, done);
    }
    out.append(text, done, std::string::npos);
    text.swap(out);
}

constexpr size_t kLineSize = 6144;

// The values are the separator characters themselves, which lets NextToken store the character
// that ended a token directly as its kind.
enum TokenKind : char
{
    eKindNone = 0,
    eKindName = ':',
    eKindComma = ',',
    eKindBlank = ' ',
    eKindMarker = '@'
};
} // namespace

// ---------------------------------------------------------------------------
// DezIOField

void DezIOField::ResetPosition()
{
    mCurrent = 0;
    mReadCurrent = 0;
}

// Makes the field ready for another name. The instances are dropped, not deleted, because the
// list's instance blocks hold them; -1 marks a field with no current instance, unlike the 0 that
// ResetPosition sets.
void DezIOField::Clear()
{
    constexpr size_t kKeep = 64;
    mFirst = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() alone would not do.
    if (mMore.capacity() > kKeep)
        std::vector<DezIOFieldInstance*>().swap(mMore);
    mMore.clear();
    mCurrent = -1;
    mReadCurrent = 0;
    mSortedIndex = 0;
}

// ---------------------------------------------------------------------------
// DezIOFieldList

size_t DezIOFieldList::NameHash::operator()(std::string_view s) const
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ Lower(c)) * 1099511628211ull;
    return static_cast<size_t>(h);
}

bool DezIOFieldList::NameEqual::operator()(std::string_view a, std::string_view b) const
{
    // Names are mostly looked up as the file writes them: the same letters first.
    return a.size() == b.size() && (a == b || CompareNoCase(a, b) == 0);
}

// Nothing is read here; Parse does the reading. The file is borrowed: the destructor neither
// closes nor deletes it.
DezIOFieldList::DezIOFieldList(DezChainedFile* file, long long start, bool binary, bool bigEndian,
                               DezIO::BinaryType width, char*)
    : mFile(file), mStart(start), mBinary(binary), mBigEndian(bigEndian), mWidth(width)
{
}

DezIOFieldList::~DezIOFieldList()
{
    // This moves a live child to mSpare, so deleting mSpare next covers both cases.
    DeleteChildFieldList();
    DezDelete(mSpare);
    // mFields mixes pointers to the inline members, which go with the list itself, and fields made
    // on the heap, which must be deleted one by one.
    for (DezIOField* field : mFields)
        if (!IsInline(field))
            DezDelete(field);
    ReleaseView();
    for (Hole& hole : mOwnedHoles)
        DezFree(hole.block);
}

DezIOField* DezIOFieldList::AddField(const char* name)
{
    return AddField(std::string_view(name ? name : ""));
}

// Compares addresses instead of positions, since SortFields may have moved an inline field
// anywhere in mFields.
bool DezIOFieldList::IsInline(const DezIOField* field) const
{
    for (const DezIOField& own : mInlineFields)
        if (&own == field)
            return true;
    return false;
}

// Gives an answer worth having once the list holds more than kIndexedFields names; until then the
// index is empty and each name comes back as null.
DezIOField* DezIOFieldList::LookupIndexed(std::string_view name) const
{
    auto found = mIndex.find(name);
    return found == mIndex.end() ? nullptr : found->second;
}

// Each call adds a fresh instance, also for a name already present, so a name repeated in the file
// becomes one field with several instances.
DezIOField* DezIOFieldList::AddField(std::string_view name)
{
    DezIOField* field = FieldOf(name);
    field->AddInstance(NewInstance());
    return field;
}

// Finds the field or makes it on first sight. A new name spoils the sorted order, so an index
// given to GetField earlier may mean another field afterwards; the field pointers themselves stay
// good.
DezIOField* DezIOFieldList::FieldOf(std::string_view name)
{
    DezIOField* field = Lookup(name);
    if (!field)
    {
        // The count of fields doubles as the next free inline slot. That holds as long as fields
        // are appended singly and dropped all together, as Clear does.
        const size_t count = mFields.size();
        if (count < kInlineFields)
        {
            field = &mInlineFields[count];
            field->SetName(name);
        }
        else
        {
            field = DezNew<DezIOField>(std::string(name));
        }
        if (mFields.empty())
            mFields.reserve(kInlineFields);
        mFields.push_back(field);
        if (count + 1 > kIndexedFields)
        {
            // The look along the fields stops here: every name goes to the index.
            if (mIndex.empty())
                for (DezIOField* each : mFields)
                    mIndex.emplace(each->GetNameView(), each);
            else
                mIndex.emplace(field->GetNameView(), field);
        }
        mSorted = false;
    }
    return field;
}

// Blocks double in size from kFirstBlock up to 4096 instances. A full block is left where it is
// and a new one added, so pointers to earlier instances stay valid while the list grows.
void DezIOFieldList::NewInstanceBlock()
{
    mBlockSize = mBlockSize ? std::min<size_t>(mBlockSize * 2, 4096) : kFirstBlock;
    mInstanceBlocks.emplace_back(new DezIOFieldInstance[mBlockSize]);
    mBlockUsed = 0;
}

// Reorders the pointers in mFields, not the fields, and tells each field its new place through
// mSortedIndex.
void DezIOFieldList::SortFields()
{
    if (mSorted)
        return;
    std::sort(mFields.begin(), mFields.end(),
              [](const DezIOField* a, const DezIOField* b)
              { return CompareNoCase(a->GetName(), b->GetName()) < 0; });
    for (size_t i = 0; i < mFields.size(); ++i)
        mFields[i]->mSortedIndex = static_cast<int>(i);
    mSorted = true;
}

// The index counts in name order without regard to case, not in file order; an index out of range
// gives null.
DezIOField* DezIOFieldList::GetField(int index)
{
    if (!mSorted)
        SortFields();
    if (index < 0 || index >= static_cast<int>(mFields.size()))
        return nullptr;
    return mFields[static_cast<size_t>(index)];
}

const char* DezIOFieldList::GetFieldName(int index)
{
    DezIOField* field = GetField(index);
    return field ? field->GetName() : nullptr;
}

// Goes back to the start of what was parsed without reading again. The child list is given up too,
// so a pointer to it must not be used after this call.
void DezIOFieldList::ResetPosition()
{
    DeleteChildFieldList();
    mCurrentField = nullptr;
    for (DezIOField* field : mFields)
        field->ResetPosition();
}

// Keeps the child as mSpare instead of freeing it. Its Clear does the same with its own child, so
// a chain of emptied lists, one for each depth, waits for the next nested block.
void DezIOFieldList::DeleteChildFieldList()
{
    if (!mChild)
        return;
    DezDelete(mSpare);
    mSpare = mChild;
    mChild = nullptr;
    mSpare->Clear(0);
}

// Empties the list for another block at `start`. The child goes first because it borrows the view
// and holes released further down.
void DezIOFieldList::Clear(long long start)
{
    DeleteChildFieldList();
    // Fields of their own come only after the inline ones are all taken.
    if (mFields.size() > kInlineFields)
        for (DezIOField* field : mFields)
            if (!IsInline(field))
                DezDelete(field);
    // Inline slots are filled from 0 up, so the first min(size, kInlineFields) slots are the used
    // ones, whatever order sorting gave to mFields.
    for (size_t i = 0; i < kInlineFields && i < mFields.size(); ++i)
        mInlineFields[i].Clear();
    // What a block of many names or records grew is given back; a small block's
    // room is kept for the next one.
    constexpr size_t kKeep = 64;
    if (mFields.capacity() > kKeep)
        std::vector<DezIOField*>().swap(mFields);
    mFields.clear();
    if (mIndex.bucket_count() > kKeep)
        decltype(mIndex)().swap(mIndex);
    else if (!mIndex.empty())
        mIndex.clear();
    mSorted = true;
    mCurrentField = nullptr;
    if (!mInstanceBlocks.empty())
    {
        // mBlockUsed counts within the newest block. With one block that is the first; with more,
        // the first is full and all kFirstBlock instances need a reset. The blocks after it are
        // destroyed.
        const size_t used = mInstanceBlocks.size() == 1 ? mBlockUsed : kFirstBlock;
        for (size_t i = 0; i < used; ++i)
            mInstanceBlocks.front()[i].Reset();
        mInstanceBlocks.resize(1);
        mBlockSize = kFirstBlock;
        mBlockUsed = 0;
    }
    // A nested list owns no view and no holes (its parent does), and only a text
    // list holds text: the blocks of many objects read one after the other skip those.
    if (mOwnedView || mMapped)
        ReleaseView();
    for (Hole& hole : mOwnedHoles)
        DezFree(hole.block);
    mOwnedHoles.clear();
    mHoles = nullptr;
    mView = nullptr;
    mViewStart = 0;
    mViewSize = 0;
    if (!mBinary)
    {
        std::string().swap(mText);
        std::vector<size_t>().swap(mMarkers);
    }
    mStart = start;
    // -1 means no bound is known yet; BinaryParse then takes the file size.
    mLimit = -1;
    mEndPosition = 0;
    mCutShort = false;
}

// The list returned belongs to this one and is recycled by the next call, by ResetPosition and by
// Clear, so one child is in use at a time. Its fields are empty until its own Parse runs.
DezIOFieldList* DezIOFieldList::CreateChildFieldList(long long position, long long limit)
{
    DeleteChildFieldList();
    if (mSpare)
    {
        // The spare was emptied when it was put away, so it needs just a new start, parent and
        // view.
        mChild = std::exchange(mSpare, nullptr);
        mChild->mStart = position;
    }
    else
    {
        mChild = DezNew<DezIOFieldList>(mFile, position, mBinary, mBigEndian, mWidth, nullptr);
    }
    mChild->mParent = this;
    if (mBinary)
    {
        // The view and the holes are shared by pointer, not copied. A child with a view skips the
        // search for its extent in BinaryParse and reads straight from the ancestor's block.
        mChild->mView = mView;
        mChild->mHoles = mHoles;
        mChild->mViewStart = mViewStart;
        mChild->mViewSize = mViewSize;
        // A nested block lies inside the record that holds it, never past this list.
        long long own = mLimit;
        // Takes the tighter bound: with mLimit 1000, a limit of 400 gives 400, while 1200 or -1
        // gives 1000.
        if (limit >= 0 && (own < 0 || limit <= own))
            own = limit;
        mChild->mLimit = own;
    }
    return mChild;
}

// A binary list with a width other than 32 or 64 bits fails. Text parsing returns true even for a
// block that ends too early, which shows in mCutShort instead.
bool DezIOFieldList::Parse()
{
    if (!mBinary)
        return AsciiParse();
    if (mWidth == DezIO::eBinary32)
        return BinaryParse<uint32_t>();
    if (mWidth == DezIO::eBinary64)
        return BinaryParse<uint64_t>();
    return false;
}

// On success mStart lies inside the block, ready for Parse. `after` is set for binary files; the
// text branch leaves it as the caller had it.
bool DezIOFieldList::SetPositionToFirstBlock(const char* name, long long& after)
{
    if (!mBinary)
        return AsciiSetPositionToFirstBlock(name);
    if (mWidth == DezIO::eBinary32)
        return BinarySetPositionToFirstBlock<uint32_t>(name, after);
    if (mWidth == DezIO::eBinary64)
        return BinarySetPositionToFirstBlock<uint64_t>(name, after);
    return false;
}

// Measures by seeking to the end and puts the file position back. A result of 0 stands for an
// unknown size as well, which the binary code takes as no bound.
long long DezIOFieldList::FileSize()
{
    if (!mFile || !mFile->IsOpen())
        return 0;
    long long here = mFile->Tell();
    mFile->Seek(0, DezFile::eEnd);
    long long size = mFile->Tell();
    mFile->Seek(here, DezFile::eBegin);
    return size > 0 ? size : 0;
}

bool DezIOFieldList::ReadAt(long long position, void* out, size_t n)
{
    if (position < 0)
        return false;
    if (mView)
    {
        // With a view, a range outside it fails instead of going to the file, so a nested list
        // cannot read past the block it was given.
        if (position < mViewStart || position - mViewStart + static_cast<long long>(n) > mViewSize)
            return false;
        // The block holds no bytes where its holes are (only a malformed file reads there).
        if (!HasHoles() || !TouchesHole(position, static_cast<long long>(n)))
        {
            std::memcpy(out, mView + (position - mViewStart), n);
            return true;
        }
    }
    return ReadFromFile(position, out, n);
}

// Seeks before each read, since PlanHoles, ReadView and the record walk all move the same file
// position. A short read counts as failure.
bool DezIOFieldList::ReadFromFile(long long position, void* out, size_t n)
{
    mFile->Seek(position, DezFile::eBegin);
    return mFile->Read(out, n) == n;
}

// Notes the value lists of at least kHoleSize bytes in this record and in the records nested in
// it, so that ReadView can load them apart. A malformed record is passed over without an error
// here; BinaryParse is what refuses it.
template <typename W> void DezIOFieldList::PlanHoles(long long record, long long end, std::vector<Hole>& holes)
{
    constexpr int w = static_cast<int>(sizeof(W));
    // A record head is the end offset, value count and value length, each w bytes, then one byte
    // of name length: 13 bytes at 32 bits, 25 at 64 bits. The name, the values and any nested
    // records follow.
    constexpr long long head = 3 * w + 1;
    // Record heads are read in file order through a read-ahead buffer, so that a
    // list of many small records costs few reads.
    std::vector<unsigned char> ahead(65536);
    long long aheadStart = 0;
    long long aheadSize = 0;
    auto readHead = [&](long long at, unsigned char* out, long long n, long long stop) {
        if (at < aheadStart || at + n > aheadStart + aheadSize)
        {
            // The read stops at the end of the enclosing record, so a record near the end of the
            // file is not lost to a short read.
            const long long size = std::min(static_cast<long long>(ahead.size()), stop - at);
            if (size < n || !ReadFromFile(at, ahead.data(), static_cast<size_t>(size)))
                return false;
            aheadStart = at;
            aheadSize = size;
        }
        std::memcpy(out, ahead.data() + (at - aheadStart), static_cast<size_t>(n));
        return true;
    };
    // Large records to look into; nested records lie inside their parent's room.
    std::vector<std::pair<long long, long long>> records{{record, end}};
    unsigned char buf[32];
    while (!records.empty())
    {
        const auto [pos, stop] = records.back();
        records.pop_back();
        if (stop - pos < head || !readHead(pos, buf, head, stop))
            continue;
        const uint64_t length = DezLoadUnsigned(buf + 2 * w, w, mBigEndian);
        const long long values = pos + head + buf[3 * w];
        if (values > stop || length > static_cast<uint64_t>(stop - values))
            continue;
        if (static_cast<long long>(length) >= kHoleSize)
            holes.push_back(Hole{values, static_cast<long long>(length), nullptr});
        // The nested list after the values: its large records in turn.
        for (long long at = values + static_cast<long long>(length); stop - at >= kHoleSize;)
        {
            if (!readHead(at, buf, w, stop))
                break;
            const long long next = static_cast<long long>(DezLoadUnsigned(buf, w, mBigEndian));
            if (next <= at || next > stop)
                break;
            if (next - at >= kHoleSize)
                records.emplace_back(at, next);
            at = next;
        }
    }
}

// Makes the block at mStart readable in memory and loads each accepted hole into its own
// allocation. On false or an exception, what was taken so far stays in the members for Clear or
// the destructor to release.
bool DezIOFieldList::ReadView(long long extent, std::vector<Hole>& holes)
{
    // Holes in file order; one that overlaps an earlier one (a malformed file) is
    // left in the block.
    std::sort(holes.begin(), holes.end(), [](const Hole& a, const Hole& b) { return a.start < b.start; });
    long long reach = mStart;
    for (const Hole& hole : holes)
        if (hole.start >= reach && hole.start + hole.length <= mStart + extent)
        {
            mOwnedHoles.push_back(hole);
            reach = hole.start + hole.length;
        }
    mHoles = &mOwnedHoles;
    const bool mapped = MapView(extent);
    if (!mapped)
    {
        mOwnedView = static_cast<unsigned char*>(DezMalloc(static_cast<size_t>(extent)));
        if (!mOwnedView)
            throw std::bad_alloc();
        mView = mOwnedView;
    }
    mViewStart = mStart;
    mViewSize = extent;
    // The block's pages under a hole are never touched.
    long long at = mStart;
    for (Hole& hole : mOwnedHoles)
    {
        // An unmapped block is filled by the gaps between the holes alone; the bytes under a hole
        // stay unset, so readers must ask TouchesHole before using them.
        if (!mapped && hole.start > at &&
            !ReadFromFile(at, mOwnedView + (at - mStart), static_cast<size_t>(hole.start - at)))
            return false;
        // The values start 3 bytes into the allocation: a hole of 1000 bytes takes 1016, with the
        // file's bytes at 3 to 1002 and 13 bytes left behind them.
        hole.block = static_cast<unsigned char*>(DezMalloc(static_cast<size_t>(hole.length) + 16));
        if (!hole.block)
            throw std::bad_alloc();
        if (!ReadFromFile(hole.start, hole.block + 3, static_cast<size_t>(hole.length)))
            return false;
        at = hole.start + hole.length;
    }
    return mapped || at == mStart + extent ||
           ReadFromFile(at, mOwnedView + (at - mStart), static_cast<size_t>(mStart + extent - at));
}

// A false return is no error: ReadView then allocates a block and reads it.
bool DezIOFieldList::MapView(long long extent)
{
    // Only the innermost layer passes the file's bytes through unchanged, and only a
    // file opened for reading has no bytes waiting in its buffer.
    DezFile* base = mFile ? mFile->GetBaseFile() : nullptr;
    FILE* cfile = base && base->GetFileMode() == DezFile::eReadOnly ? base->GetCFile() : nullptr;
    const int fd = cfile ? fileno(cfile) : -1;
    struct stat status;
    // The size check matters because touching mapped pages past the end of a file raises a signal
    // instead of returning an error.
    if (fd < 0 || extent < kMapSize || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < mStart + extent)
        return false;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return false;
    // mmap wants an offset that is a multiple of the page size. With mStart 10000 and pages of
    // 4096, the map starts at 8192 and mView points 1808 bytes into it.
    const long long offset = mStart - mStart % page;
    const size_t length = static_cast<size_t>(mStart + extent - offset);
    void* at = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
    if (at == MAP_FAILED)
        return false;
    // munmap needs the address mmap returned, which mView need not be, so it is kept separately.
    mMapped = at;
    mMappedLength = length;
    mView = static_cast<const unsigned char*>(at) + (mStart - offset);
    return true;
}

void DezIOFieldList::ReleaseView()
{
    DezFree(mOwnedView);
    mOwnedView = nullptr;
    if (mMapped)
        munmap(mMapped, mMappedLength);
    mMapped = nullptr;
    mMappedLength = 0;
}

// Both start and length must match, so the result stands for one whole value list; a range that
// merely overlaps a hole gives null and is left to TouchesHole.
const DezIOFieldList::Hole* DezIOFieldList::FindHole(long long position, long long length) const
{
    if (!mHoles || mHoles->empty())
        return nullptr;
    auto found = std::lower_bound(mHoles->begin(), mHoles->end(), position,
                                  [](const Hole& hole, long long at) { return hole.start < at; });
    return found != mHoles->end() && found->start == position && found->length == length ? &*found : nullptr;
}

bool DezIOFieldList::TouchesHole(long long position, long long n) const
{
    if (!mHoles || mHoles->empty() || n <= 0)
        return false;
    // The first hole starting at or after the end of the range, and the one before it.
    auto after = std::lower_bound(mHoles->begin(), mHoles->end(), position + n,
                                  [](const Hole& hole, long long at) { return hole.start < at; });
    // With sorted, separate holes, the last one starting before the end of the range reaches
    // furthest, so one test is enough. For a hole covering 200 to 299, a range from 290 touches it
    // and one from 300 does not.
    return after != mHoles->begin() && std::prev(after)->start + std::prev(after)->length > position;
}

// Reads one level of records up to the null record, whose end offset is 0, and sets mEndPosition
// behind it. End offsets are absolute file positions. A closed file counts as an empty list and
// gives true; a false return may leave the fields read so far in the list.
template <typename W> bool DezIOFieldList::BinaryParse()
{
    if (!mFile || !mFile->IsOpen())
        return true;
    constexpr int w = static_cast<int>(sizeof(W));
    constexpr long long head = 3 * w + 1;
    if (mLimit < 0)
    {
        long long size = FileSize();
        mLimit = size > 0 ? size : LLONG_MAX;
    }
    const long long limit = mLimit;

    long long pos = mStart;
    unsigned char buf[32];
    if (!mView)
    {
        // A list with a block of its own (a section's) finds its extent first: follow
        // the end offsets to the null record; each must move forward and stay inside
        // the list's room.
        long long listEnd = mStart;
        std::vector<Hole> holes;
        for (;;)
        {
            // Written as a subtraction because pos + w could overflow when the limit is LLONG_MAX.
            if (pos < 0 || pos > limit - w)
                return false;
            const unsigned char* at = ViewBytes(pos, w, HasHoles());
            if (!at)
            {
                if (!ReadAt(pos, buf, w))
                    return false;
                at = buf;
            }
            long long end = static_cast<long long>(DezLoadUnsigned(at, w, mBigEndian));
            if (end == 0)
                break;
            if (end <= pos || end >= limit)
                return false;
            // A list longer than sPerRecordThreshold gets no view, so looking for holes stops once
            // the list is known to be that long.
            if (end - pos >= kHoleSize && end - mStart <= sPerRecordThreshold)
                PlanHoles<W>(pos, end, holes);
            listEnd = end;
            pos = end;
        }
        // The scan made sure of the null record's end offset alone; its whole head must fit as
        // well.
        if (listEnd > limit - head)
            return false;
        const long long extent = listEnd + head - mStart;
        // Above the threshold mView stays null, and the walk below reads each head from the file
        // and gives each value list its own allocation.
        if (extent <= sPerRecordThreshold)
        {
            // One read of the whole list (large value lists apart); nested lists parse
            // from the same block.
            if (!ReadView(extent, holes))
                return false;
        }
    }

    // The records. A nested list, inside its parent's block, is checked record by
    // record as the scan above checks them, in this one walk: a list of a record per
    // object is not walked twice.
    pos = mStart;
    long long previous = 0;
    // The holes are known from here on: asked once, not for every record.
    const bool holes = HasHoles();
    for (;;)
    {
        if (pos < 0 || pos > limit - w)
            return false;
        const unsigned char* at = ViewBytes(pos, static_cast<size_t>(head), holes);
        if (!at)
        {
            if (!ReadAt(pos, buf, static_cast<size_t>(head)))
                return false;
            at = buf;
        }
        uint64_t end = DezLoadUnsigned(at, w, mBigEndian);
        if (end == 0)
        {
            if (pos > limit - head)
                return false;
            mEndPosition = pos + head;
            return true;
        }
        // An end equal to the limit is refused too, because the null record must still follow
        // inside the list's room.
        if (static_cast<long long>(end) >= limit)
            return false;
        uint64_t count = DezLoadUnsigned(at + w, w, mBigEndian);
        uint64_t length = DezLoadUnsigned(at + 2 * w, w, mBigEndian);
        unsigned nameLen = at[3 * w];
        const long long e = static_cast<long long>(end);
        if (e <= previous || e <= pos)
            return false;
        long long p = pos + head + nameLen;
        // The name and the value list must lie inside the record.
        if (p > e || length > static_cast<uint64_t>(e - p))
            return false;
        // The name length is a single byte, so 255 is the most this must hold.
        char name[256];
        const char* nameAt = reinterpret_cast<const char*>(ViewBytes(pos + head, nameLen, holes));
        if (!nameAt && nameLen)
        {
            if (!ReadAt(pos + head, name, nameLen))
                return false;
            nameAt = name;
        }
        DezIOField* field = FieldOf(std::string_view(nameLen ? nameAt : "", nameLen));
        DezIOFieldInstance* instance = NewInstance();
        field->AddInstance(instance);
        if (count != 0)
        {
            // SetBufferValues takes both as int, so larger numbers are refused before the casts.
            if (count > static_cast<uint64_t>(INT_MAX) || length > static_cast<uint64_t>(INT_MAX))
                return false;
            const char* values;
            bool owned = false;
            // The values come from one of three places: a hole loaded apart, the view itself, or,
            // without a view or when the range cuts across a hole, a fresh read. The first two are
            // passed as not owned, because the list or its ancestor frees them.
            const Hole* hole = mView && holes ? FindHole(p, static_cast<long long>(length)) : nullptr;
            if (hole)
                values = reinterpret_cast<const char*>(hole->Values());
            else if (mView && (!holes || !TouchesHole(p, static_cast<long long>(length))))
            {
                if (p < mViewStart || p - mViewStart + static_cast<long long>(length) > mViewSize)
                    return false;
                values = reinterpret_cast<const char*>(mView + (p - mViewStart));
            }
            else
            {
                char* block = static_cast<char*>(DezMalloc(length ? static_cast<size_t>(length) : 1));
                if (!block)
                    throw std::bad_alloc();
                if (length && !ReadAt(p, block, static_cast<size_t>(length)))
                {
                    DezFree(block);
                    return false;
                }
                values = block;
                owned = true;
            }
            // The instance owns an own block from here on, also when it refuses it.
            if (!instance->SetBufferValues(static_cast<int>(count), static_cast<int>(length), values,
                                           mBigEndian, owned))
                return false;
        }
        // Room left behind the values holds nested records. With values from 117 of length 10 and
        // an end of 140, the extension runs from 127 to 140, the start and limit a child list
        // needs.
        if (p + static_cast<long long>(length) < e)
        {
            instance->SetExtensionPosition(p + static_cast<long long>(length));
            instance->SetExtensionEnd(e);
        }
        previous = e;
        pos = e;
    }
}

// Looks at the one record at mStart. If its name matches exactly, case included, and it holds
// nested records, the list is narrowed to them by moving mStart and mLimit; on failure both stay
// as they were.
template <typename W> bool DezIOFieldList::BinarySetPositionToFirstBlock(const char* name, long long& after)
{
    if (!mFile || !mFile->IsOpen())
        return false;
    constexpr int w = static_cast<int>(sizeof(W));
    constexpr long long head = 3 * w + 1;
    long long size = FileSize();
    long long limit = mLimit >= 0 ? mLimit : (size > 0 ? size : LLONG_MAX);
    unsigned char buf[32];
    if (mStart < 0 || mStart > limit - head || !ReadAt(mStart, buf, static_cast<size_t>(head)))
        return false;
    long long end = static_cast<long long>(DezLoadUnsigned(buf, w, mBigEndian));
    uint64_t length = DezLoadUnsigned(buf + 2 * w, w, mBigEndian);
    unsigned nameLen = buf[3 * w];
    if (end == 0 || end <= mStart || end > limit)
        return false;
    char found[256];
    if (nameLen && !ReadAt(mStart + head, found, nameLen))
        return false;
    if (std::strlen(name) != nameLen || std::memcmp(found, name, nameLen) != 0)
        return false;
    long long p = mStart + head + nameLen;
    if (p > end || length >= static_cast<uint64_t>(end - p))
        return false; // no nested records
    mStart = p + static_cast<long long>(length);
    mLimit = end;
    after = end;
    // If a null record follows, `after` skips it too: at 32 bits, with an end of 500, it becomes
    // 513. Otherwise it stays at the record's end.
    if (end <= limit - head && ReadAt(end, buf, static_cast<size_t>(head)) && DezLoadUnsigned(buf, w, mBigEndian) == 0)
        after = end + head;
    return true;
}

// ---------------------------------------------------------------------------
// Text blocks

void DezIOFieldList::AppendText(const char* text, size_t length)
{
    mText.append(text, length);
}

// The leading blank keeps the number apart from a value before it: "Name:1{" on a line starting at
// 100 becomes "Name:1 107@", not "1107@". The offset of the "@" is recorded to tell it from one in
// the file's own text.
void DezIOFieldList::AppendMarker(long long position)
{
    char marker[32];
    int n = std::snprintf(marker, sizeof marker, " %lld@", position);
    mText.append(marker, static_cast<size_t>(n));
    mMarkers.push_back(mText.size() - 1);
}

// The offsets are added while mText grows, so they are in rising order as the binary search needs.
bool DezIOFieldList::IsMarker(size_t offset) const
{
    return std::binary_search(mMarkers.begin(), mMarkers.end(), offset);
}

// Gathers this block's own level into mText and puts a marker in place of each nested block. From
// "A: { B: 1 } C: 2" at file position 0 comes "A:  4@ C: 2", where 4 is the position right behind
// the opening brace. Braces that lie deeper are just counted.
void DezIOFieldList::AsciiLoad(bool firstBlockOnly)
{
    mText.clear();
    mMarkers.clear();
    if (!mFile || !mFile->IsOpen())
        return;
    mFile->Seek(mStart, DezFile::eBegin);
    char line[kLineSize];
    int depth = 0;
    std::vector<size_t> quotes;
    for (;;)
    {
        long long lineStart = mFile->Tell();
        if (!mFile->ReadString(line, sizeof line, false))
        {
            // The file ends inside a block: in one this list opened, or in its own.
            mCutShort = !firstBlockOnly && (depth > 0 || mParent);
            return;
        }
        size_t len = std::strlen(line);
        size_t first = 0;
        while (first < len && IsSpace(static_cast<unsigned char>(line[first])))
            ++first;
        if (first == len || line[first] == ';')
            continue; // blank or comment line
        const bool leadingBlank = first > 0;
        // Braces between the two quotes of a pair are text.
        quotes.clear();
        // Quotes pair up from the left within one line; an odd last one has no partner and hides
        // nothing. In `a "x{y" {` the first brace is text and the second opens a block.
        for (size_t i = first; i < len; ++i)
            if (line[i] == '"')
                quotes.push_back(i);
        size_t q = 0;
        size_t segment = first;
        bool closed = false;
        bool openedFirst = false;
        for (size_t i = first; i < len; ++i)
        {
            char c = line[i];
            if (c != '{' && c != '}')
                continue;
            // Both the braces and the quotes are taken from left to right, so q moves forward and
            // a line is passed once.
            while (q + 1 < quotes.size() && quotes[q + 1] < i)
                q += 2;
            if (q + 1 < quotes.size() && quotes[q] < i && i < quotes[q + 1])
                continue;
            if (c == '{')
            {
                if (depth == 0)
                {
                    if (leadingBlank)
                        mText += ' ';
                    AppendText(line + segment, i - segment);
                    AppendMarker(lineStart + static_cast<long long>(i) + 1);
                    openedFirst = true;
                }
                ++depth;
            }
            else
            {
                --depth;
                if (depth < 0)
                {
                    closed = true;
                    break;
                }
            }
            segment = i + 1;
        }
        if (closed)
        {
            // A brace closing a block this list never opened, in a list that is no
            // block of another: the text after it would be left unread.
            mCutShort = !firstBlockOnly && !mParent;
            return;
        }
        if (depth == 0)
        {
            if (leadingBlank)
                mText += ' ';
            AppendText(line + segment, len - segment);
        }
        if (firstBlockOnly && openedFirst)
            return;
    }
}

/// Cuts the next token of the block text from `pos` on; false at its end.
/// White space after a word asks whether a ":" follows before any line end,
/// quote, comma or "@" (a name with blanks); the character that decided is
/// remembered, so a long line of words is scanned once, not once per word.
bool DezIOFieldList::NextToken(size_t& pos, Token& t, size_t& memoFrom, size_t& memoStop) const
{
    const std::string& text = mText;
    const size_t size = text.size();
    // Between memoFrom and memoStop no deciding character lies, so a question from anywhere in
    // that range has the same answer. In "1 2 3" and a line end, the blank at 1 scans to offset 5
    // and the blank at 3 reuses that.
    auto peekFieldName = [&](size_t from) -> long long
    {
        if (!(memoFrom <= from && from <= memoStop))
        {
            size_t i = from;
            while (i < size)
            {
                char c = text[i];
                if (c == ':' || c == '\n' || c == '\r' || c == '"' || c == ',' || c == '@' || c == 0)
                    break;
                ++i;
            }
            memoFrom = from;
            memoStop = i;
        }
        return (memoStop < size && text[memoStop] == ':') ? static_cast<long long>(memoStop) : -1;
    };
    while (pos < size && IsSpace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos >= size)
        return false;
    t = Token();
    size_t i = pos;
    bool started = false;
    size_t sep = size;
    char kind = eKindBlank;
    while (i < size)
    {
        char c = text[i];
        // The quotes themselves are left out of the token, and separators between them are plain
        // text. Without a closing quote the token runs to the end of the block text.
        if (c == '"')
        {
            size_t close = text.find('"', i + 1);
            if (close == std::string::npos)
                close = size;
            t.start = i + 1;
            t.end = close;
            t.quoted = true;
            t.emptyQuoted = close == i + 1;
            started = true;
            i = close < size ? close + 1 : size;
            continue;
        }
        // An "@" that AppendMarker did not record is an ordinary character of the word.
        if ((c == '@' && IsMarker(i)) || c == ':' || c == ',')
        {
            sep = i;
            kind = c;
            break;
        }
        if (c == '\n' || c == '\r')
        {
            sep = i;
            kind = eKindBlank;
            break;
        }
        if (IsSpace(static_cast<unsigned char>(c)))
        {
            if (started && !t.quoted)
            {
                // "First name: 5" meets the blank at 5, finds the colon at 10 and yields "First
                // name" as one name. A quoted token does not ask and ends at the blank.
                long long colon = peekFieldName(i);
                if (colon >= 0)
                {
                    t.end = static_cast<size_t>(colon);
                    sep = static_cast<size_t>(colon);
                    kind = eKindName;
                    break;
                }
            }
            sep = i;
            kind = eKindBlank;
            break;
        }
        if (!started)
        {
            t.start = i;
            started = true;
        }
        if (!t.quoted)
            t.end = i + 1;
        ++i;
    }
    if (!started)
        t.start = t.end = i;
    t.kind = kind;
    // Steps over the separator, so each token that is found moves pos forward and the callers'
    // loops come to an end.
    pos = sep < size ? sep + 1 : size;
    return true;
}

bool DezIOFieldList::AsciiParse()
{
    AsciiLoad(false);
    std::string& text = mText;
    size_t pos = 0;
    size_t memoFrom = 1;
    size_t memoStop = 0; // nothing remembered yet
    DezIOField* current = nullptr;
    std::string currentName;
    std::string value;

    Token t;
    while (NextToken(pos, t, memoFrom, memoStop))
    {
        // A view into mText, which must stay unchanged until the loop is over.
        std::string_view token(text.data() + t.start, t.end - t.start);
        switch (t.kind)
        {
        case eKindName:
            currentName.assign(token);
            current = AddField(std::string_view(currentName));
            break;
        case eKindComma:
        case eKindBlank:
            // A separator with nothing before it adds no value, so "a , b" and "a,,b" both give
            // two values; an empty pair of quotes does add an empty one.
            if (token.empty() && !t.emptyQuoted)
                break;
            // Values that come before any name go to a field with an empty name.
            if (!current)
                current = AddField(std::string_view(currentName));
            value.assign(token);
            ReplaceAll(value, "&quot;", '"');
            ReplaceAll(value, "&lf;", '\n');
            ReplaceAll(value, "&cr;", '\r');
            current->GetInstance(current->GetCurrent())->AddValue(value.data(), value.size());
            break;
        case eKindMarker:
        {
            if (!current)
                current = AddField(std::string_view(currentName));
            const double position = DezTextToDouble(token);
            // The upper bound keeps the cast inside the range of long long, which ends near
            // 9.22e18; 0 and a NaN fail the first test.
            if (position > 0 && position < 9.2e18)
                current->GetInstance(current->GetCurrent())
                    ->SetExtensionPosition(static_cast<long long>(position));
            break;
        }
        default:
            break;
        }
    }
    mText.clear();
    mText.shrink_to_fit();
    mMarkers.clear();
    return true;
}

// Loads text up to the line with the first opening brace, then expects one name and a marker, with
// values allowed between them. The name must match in case, and a second name before the marker
// ends the search. Unless the block is found, mStart stays as it was.
bool DezIOFieldList::AsciiSetPositionToFirstBlock(const char* name)
{
    if (!mFile || !mFile->IsOpen())
        return false;
    AsciiLoad(true);
    // The first name, its values, then the first marker: it must be the wanted block.
    bool found = false;
    bool haveName = false;
    std::string fieldName;
    size_t pos = 0;
    size_t memoFrom = 1;
    size_t memoStop = 0; // nothing remembered yet
    Token t;
    while (NextToken(pos, t, memoFrom, memoStop))
    {
        std::string token(mText, t.start, t.end - t.start);
        if (t.kind == eKindName)
        {
            if (haveName)
                break;
            fieldName = token;
            haveName = true;
        }
        else if (t.kind == eKindMarker)
        {
            if (haveName && fieldName == name)
            {
                const double position = DezTextToDouble(token);
                if (position > 0 && position < 9.2e18)
                {
                    mStart = static_cast<long long>(position);
                    found = true;
                }
            }
            break;
        }
    }
    mText.clear();
    mMarkers.clear();
    return found;
}

} // namespace diviva
