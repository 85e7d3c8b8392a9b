// The write side of DezIO: fields, values, blocks and arrays in binary records
// or in the text syntax.
#include "diviva/fileio/dezchainedfile.h"
#include "diviva/fileio/dezcontainer/dezfieldvalue.h"
#include "diviva/fileio/dezcontainer/dezfieldzlib.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezbase64.h"
#include "diviva/objects/deznumbertext.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

namespace diviva
{

namespace
{
// Writes fields, scalar values, nested blocks and arrays either as binary records or as text.
// FieldWriteBegin opens a field, value calls append to it, a block may nest more fields, and
// FieldWriteEnd closes it. A binary record starts with a zeroed head that is patched with its end,
// value count and value bytes once the next record of its level begins or the list closes. Output
// goes through Put, which gathers binary bytes in a stage before they reach the file layer. Large
// deflated arrays can be announced ahead for worker threads, and their streams are kept for reuse
// when equal bytes come again.
constexpr const char* kNotOpened = "Write field error : Field not opened";
constexpr const char* kNullValue = "Write field error : NULL value";
constexpr long long kMax32 = 0xFFFFFFFFLL;

/// The first "::" of a string of `len` bytes, or null.
const char* FindClassSeparator(const char* text, size_t len)
{
    // The search length leaves out the last byte, so reading at[1] stays inside the string even
    // when it ends in a colon. A single colon is stepped over: in "a:b::c" the search stops at
    // index 1, goes on from index 2 and returns index 3.
    const char* end = text + len;
    for (const char* at = text; at + 1 < end; ++at)
    {
        at = static_cast<const char*>(std::memchr(at, ':', static_cast<size_t>(end - at) - 1));
        if (!at)
            return nullptr;
        if (at[1] == ':')
            return at;
    }
    return nullptr;
}

/// Characters that make a text field name need quotes.
bool NeedsQuotes(const char* name)
{
    return std::strpbrk(name, "@:;, \t\n\r") != nullptr;
}

// Writes no terminating NUL and returns the length, which callers pass on with the buffer. The
// buffer needs 32 bytes; the longest 64-bit integer text takes 20.
template <typename T> int PrintInt(char* buf, T value)
{
    auto res = std::to_chars(buf, buf + 32, value);
    return static_cast<int>(res.ptr - buf);
}

/// "%.15g" / "%.7g" without the locale.
template <typename T> int PrintGeneral(char* buf, T value, int precision)
{
    auto res = std::to_chars(buf, buf + 64, value, std::chars_format::general, precision);
    return static_cast<int>(res.ptr - buf);
}

/// "%f" with trailing zeros (and a trailing point) removed.
int PrintFloat(char* buf, float value)
{
    // "%f" of a float can need 39 integer digits plus 7.
    auto res = std::to_chars(buf, buf + 64, static_cast<double>(value), std::chars_format::fixed, 6);
    // Zeros are stripped only when there is a point, otherwise an integer such as 100 would lose
    // digits. "0.500000" becomes "0.5", "2.000000" loses its zeros and then the point to give "2",
    // and "inf" has no point and stays as it is.
    int len = static_cast<int>(res.ptr - buf);
    if (std::memchr(buf, '.', static_cast<size_t>(len)))
    {
        while (len > 0 && buf[len - 1] == '0')
            --len;
        if (len > 0 && buf[len - 1] == '.')
            --len;
    }
    return len;
}

// Text form of one array element. Reals use general format with 7 or 15 significant digits, so a
// float in an array is not formatted like a single float value, which goes through PrintFloat. The
// bool cast is needed because std::to_chars has no usable overload for bool.
template <typename T> int PrintArrayScalar(char* buf, T value)
{
    if constexpr (std::is_same_v<T, bool>)
        return PrintInt(buf, static_cast<int>(value));
    else if constexpr (std::is_same_v<T, float>)
        return PrintGeneral(buf, value, 7);
    else if constexpr (std::is_same_v<T, double>)
        return PrintGeneral(buf, value, 15);
    else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, short>)
        return PrintInt(buf, static_cast<int>(value));
    else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>)
        return PrintInt(buf, static_cast<unsigned>(value));
    else
        return PrintInt(buf, value);
}

// Maps an element type to its array code. The order of the tests matters: bool is tested before
// the one-byte types, and float and double before the size tests, since they share sizes with
// bytes, int and long long. Signedness is not recorded: short and unsigned short give the same
// code.
template <typename T> constexpr char ArrayCode()
{
    if constexpr (std::is_same_v<T, bool>)
        return DezIO::eFieldArrayBool;
    else if constexpr (sizeof(T) == 1)
        return DezIO::eFieldArrayByte;
    else if constexpr (std::is_same_v<T, float>)
        return DezIO::eFieldArrayFloat;
    else if constexpr (std::is_same_v<T, double>)
        return DezIO::eFieldArrayDouble;
    else if constexpr (sizeof(T) == 2)
        return DezIO::eFieldArrayShort;
    else if constexpr (sizeof(T) == 4)
        return DezIO::eFieldArrayInt;
    else
        return DezIO::eFieldArrayLongLong;
}

/// Batches text output so that arrays are written in large pieces.
class TextBatch
{
public:
    explicit TextBatch(DezIO::InternalImpl& impl) : mImpl(impl) {}
    // Flushing in the destructor sends the tail of the text. While a batch lives, text must go
    // through Add: anything put straight into the same writer would land ahead of what is still
    // buffered here.
    ~TextBatch() { Flush(); }
    void Add(const char* text, size_t len)
    {
        if (mUsed + len > sizeof mBuf)
            Flush();
        // The flush above has emptied the buffer by now, so a piece larger than the whole buffer
        // can go straight out without overtaking earlier text.
        if (len > sizeof mBuf)
        {
            mImpl.Put(text, len);
            return;
        }
        std::memcpy(mBuf + mUsed, text, len);
        mUsed += len;
    }
    void Add(const char* text) { Add(text, std::strlen(text)); }
    void Flush()
    {
        if (mUsed)
            mImpl.Put(mBuf, mUsed);
        mUsed = 0;
    }

private:
    DezIO::InternalImpl& mImpl;
    char mBuf[65536];
    size_t mUsed = 0;
};

/// Feeds the compressed stream to the file layer and counts what it accepted.
class CountingFileConsumer : public DezIOFieldZlibConsumer
{
public:
    explicit CountingFileConsumer(DezChainedFile* file) : mInner(file) {}
    int Write(const void* data, int size) override
    {
        int taken = mInner.Write(data, size);
        mTotal += std::max(taken, 0);
        return taken;
    }
    long long mTotal = 0;

private:
    DezIOFieldZlibFileConsumer mInner;
};
} // namespace

// ---------------------------------------------------------------------------
// InternalImpl helpers

namespace
{
/// Calls `fn` with the writer state as the final class of its record cells. Every
/// record and value updates the cells of its level: through the final class those
/// updates are inlined, and the cell width is a constant, where a virtual call for
/// each cell read or write was a good part of writing many small records.
template <class Fn> [[gnu::always_inline]] inline decltype(auto) WithCells(DezIO::InternalImpl& d, Fn&& fn)
{
    // The cast is unchecked: mBinaryType has to agree with the class the writer state was built
    // as. Both branches must return the same type, as the result type is deduced from them.
    if (d.mBinaryType == DezIO::eBinary64)
        return fn(static_cast<DezIO::InternalImpl64&>(d));
    return fn(static_cast<DezIO::InternalImpl32&>(d));
}

/// Counts `count` more values of `bytes` bytes into the record open at the current level
/// (inlined: each value of a record counts itself).
[[gnu::always_inline]] inline void AddValues(DezIO::InternalImpl& d, long long count, long long bytes)
{
    WithCells(d, [&](auto& cells) { cells.AddRecordValues(cells.mLevel, count, bytes); });
}

/// BinaryCompleteLastField on the final class of the cells; inlined, since every
/// record begun completes the one before it.
template <class Cells> [[gnu::always_inline]] inline bool CompleteLastField(Cells& d, long long endOffset)
{
    // A start of 0 marks a level on which no record has begun, so there is nothing to complete.
    // FieldWriteBlockBegin and ResetWriterState set that mark.
    long long start = 0, count = 0, bytes = 0;
    d.GetRecordCells(d.mLevel, start, count, bytes);
    if (start == 0)
        return true;
    if (!d.CheckPosition(endOffset))
        return false;
    d.SetNextField(d.mLevel, endOffset);
    const int w = d.GetThisFieldSizeOf();
    // The head is end offset, value count and value bytes, each w bytes wide, so 24 bytes suffice
    // for w = 8. With w = 4 the patch covers the first 12 bytes of the record and leaves the name
    // length and the name behind them untouched.
    unsigned char head[24];
    d.StoreNumber(head, static_cast<uint64_t>(endOffset), w);
    d.StoreNumber(head + w, static_cast<uint64_t>(count), w);
    d.StoreNumber(head + 2 * w, static_cast<uint64_t>(bytes), w);
    d.PatchAt(start, head, static_cast<size_t>(3 * w));
    return true;
}
} // namespace

bool DezIO::InternalImpl::TopIsOpen() const
{
    return mTop && mTop->IsOpen();
}

// Writes directly to the top file layer, past the stage. A short write is remembered in
// mShortWrite, so callers that ignore the result still have the failure picked up by
// CheckLayerError. An empty write returns before marking the layer as used. mTop must be set.
bool DezIO::InternalImpl::PutThrough(const void* data, size_t size)
{
    if (size == 0)
        return true;
    mLayerUsed = true;
    size_t written = mTop->Write(data, size);
    if (written != size)
    {
        mShortWrite = true;
        return false;
    }
    return true;
}

// Takes the bytes into the stage when there is room, otherwise makes room or writes them through.
// A true result for staged bytes means only that no short write has been recorded so far; a
// failure of these bytes can show up in a later call.
bool DezIO::InternalImpl::Put(const void* data, size_t size)
{
    if (unsigned char* at = StageRoom(size))
    {
        std::memcpy(at, data, size);
        return !mShortWrite;
    }
    // Only binary output with mAccess 1 is staged here; everything else goes to the layer at once.
    if (!mBinary || mAccess != 1)
        return PutThrough(data, size);
    if (size == 0)
        return true;
    if (size > kStageSize - mStaged)
    {
        // The staged bytes precede the new ones, so they must be written first. Data as large as
        // the whole stage would gain nothing from a copy and is written through; smaller data
        // starts a new stage.
        FlushStage();
        if (size >= kStageSize)
            return PutThrough(data, size) && !mShortWrite;
    }
    // An empty stage is tied to the layer's current position before its first byte goes in, so
    // mStageStart is the file offset of stage byte 0. The buffer itself is allocated on first use.
    if (mStaged == 0)
    {
        if (!mStage)
            mStage.reset(new unsigned char[kStageSize]);
        mLayerUsed = true;
        mStageStart = mTop->Tell();
    }
    std::memcpy(mStage.get() + mStaged, data, size);
    mStaged += size;
    return !mShortWrite;
}

void DezIO::InternalImpl::FlushStage()
{
    // The stage counts as empty before the write is tried, so its bytes are not sent twice even
    // when the write falls short; PutThrough records that failure. With nothing staged this does
    // nothing.
    const size_t staged = mStaged;
    mStaged = 0;
    PutThrough(mStage.get(), staged);
}

long long DezIO::InternalImpl::HereInLayer()
{
    mLayerUsed = true;
    return mTop->Tell();
}

// Overwrites bytes already in the layer and then seeks back, because later output appends at the
// current position. Without the second seek the next record would be written over whatever follows
// the patch.
void DezIO::InternalImpl::PatchInLayer(long long position, const void* data, size_t size)
{
    DezChainedFile* top = Top();
    const long long here = top->Tell();
    top->Seek(position, DezFile::eBegin);
    PutThrough(data, size);
    top->Seek(here, DezFile::eBegin);
}

// Turns a short write or a layer error into a failed status. A status that has already failed is
// left alone, so the first cause is kept. The flag cleared here is set again by the next call that
// touches the layer.
void DezIO::InternalImpl::CheckLayerError(bool integerMessage)
{
    if (DezStatusFailed(mStatus))
        return;
    mLayerUsed = false;
    if (mShortWrite || (mTop && mTop->GetLastError() != 0))
    {
        if (integerMessage)
            mStatus.SetCode(DezStatus::eFailure, "Write error");
        else
            mStatus.SetCode(DezStatus::eFailure);
    }
}

// Writes the number in the file's byte order through StoreNumber. The local array limits width to
// 8 bytes.
bool DezIO::InternalImpl::PutNumber(uint64_t value, int width)
{
    unsigned char bytes[8];
    StoreNumber(bytes, value, width);
    return Put(bytes, static_cast<size_t>(width));
}

// Returns false in every case, so a position check can return its result directly. An earlier
// failure keeps its own message.
bool DezIO::InternalImpl::RefusePosition()
{
    // 32-bit record heads cannot hold this position: refuse instead of wrapping.
    if (!DezStatusFailed(mStatus))
        mStatus.SetCode(DezStatus::eFailure, "File too large for 32-bit records");
    return false;
}

// Hands the block back to the library's allocator, so whatever it owns has to come from DezMalloc
// or DezRealloc, or from an allocator known to be the same one.
void DezFreeBlock::operator()(unsigned char* block) const
{
    DezFree(block);
}

// Brings the field, nesting and column counters back to the start of a file. The zero start for
// level 0 says that no record has begun there, so the first field does not try to patch a head
// left from earlier output.
void DezIO::InternalImpl::ResetWriterState()
{
    mFieldOpen = 0;
    mLevel = 0;
    mDepth = 0;
    mContinuationIndent = 0;
    mColumn = 0;
    SetThisField(0, 0);
}

// Called after a text value is written, with the characters it took. The line is broken once the
// column passes mLineWidth, so a line can run over by the last value, and the comma of the next
// value begins the new line.
void DezIO::InternalImpl::AsciiCount(int printed)
{
    mColumn += printed;
    if (mColumn > mLineWidth)
    {
        // Indents up to 256 come from this stack buffer along with the newline. Only the remainder
        // of a deeper indent needs a string: for 300 the first write gives 256 spaces and the
        // second 44.
        char line[1 + 256];
        int indent = std::min(mContinuationIndent, 256);
        line[0] = '\n';
        std::memset(line + 1, ' ', static_cast<size_t>(indent));
        Put(line, static_cast<size_t>(indent) + 1);
        if (indent < mContinuationIndent)
        {
            std::string rest(static_cast<size_t>(mContinuationIndent - indent), ' ');
            Put(rest.data(), rest.size());
        }
        mColumn = mContinuationIndent;
    }
}

bool DezIO::InternalImpl::BinaryCompleteLastField(long long endOffset)
{
    return WithCells(*this, [endOffset](auto& cells) { return CompleteLastField(cells, endOffset); });
}

// Ends the record list of the current level: the last record's head is completed and an all-zero
// record follows as the terminator. That record is three head numbers and a zero name length, 13
// bytes with 4-byte numbers and 25 with 8-byte ones.
bool DezIO::InternalImpl::BinaryCloseFieldList()
{
    long long p = Here();
    const bool placed = WithCells(*this,
                                  [p](auto& cells)
                                  {
                                      // In a list without records this returns true before testing
                                      // the position, so the position is checked again on the next
                                      // line before the terminator is placed.
                                      CompleteLastField(cells, p);
                                      if (!cells.CheckPosition(p))
                                          return false;
                                      cells.StartRecordCells(cells.mLevel, p);
                                      const size_t size = static_cast<size_t>(3 * cells.GetThisFieldSizeOf() + 1);
                                      if (unsigned char* at = cells.StageRoom(size))
                                          std::memset(at, 0, size);
                                      else
                                      {
                                          unsigned char zeros[25] = {};
                                          cells.Put(zeros, size);
                                      }
                                      return true;
                                  });
    if (!placed)
        return false;
    CheckFileError(false);
    return !DezStatusFailed(mStatus);
}

// Writes the code and the 4-byte length of a raw value and counts the data bytes in advance: for
// 100 bytes the record grows by 105, of which 5 are written here. The caller must follow with
// exactly `size` bytes through BinaryWriteRawBlock, or the record's byte count no longer matches
// its content.
bool DezIO::InternalImpl::BinaryWriteRawSize(int size)
{
    if (!CanWrite())
        return false;
    if (mFieldOpen == 0)
    {
        mStatus.SetCode(DezStatus::eInvalidParameter, kNotOpened);
        return false;
    }
    if (mBinary)
    {
        char code = DezIO::eFieldRaw;
        Put(&code, 1);
        PutNumber(static_cast<uint32_t>(size), 4);
        SetValueCount(mLevel, GetValueCount(mLevel) + 1);
        SetValueSize(mLevel, GetValueSize(mLevel) + static_cast<long long>(size) + 5);
    }
    ++mFieldOpen;
    CheckFileError(false);
    return !DezStatusFailed(mStatus);
}

// Writes the payload only. It touches neither the record counters nor mFieldOpen, because
// BinaryWriteRawSize has already accounted for the bytes.
bool DezIO::InternalImpl::BinaryWriteRawBlock(const void* data, int size)
{
    if (!mTop)
        return false;
    if (!data)
    {
        mStatus.SetCode(DezStatus::eInvalidParameter, kNullValue);
        return false;
    }
    if (mBinary && size > 0)
        Put(data, static_cast<size_t>(size));
    return true;
}

// Writes the data as one quoted Base64 string. A second or later value of the field is set off by
// a comma and a line break. Both refusals happen before any output, so a failed call leaves no
// partial value.
bool DezIO::InternalImpl::ASCIIWriteRawBlock(const void* data, int size)
{
    if (!CanWrite())
        return false;
    if (mFieldOpen == 0)
    {
        mStatus.SetCode(DezStatus::eInvalidParameter, kNotOpened);
        return false;
    }
    if (!data)
    {
        mStatus.SetCode(DezStatus::eInvalidParameter, kNullValue);
        return false;
    }
    DezString text;
    DezBase64Encoder::Encode(data, size, text);
    // mFieldOpen is 1 in a field without values, so anything above 1 means that a separator is
    // due.
    bool later = mFieldOpen > 1;
    if (later)
        PutText(",\n ");
    Put("\"", 1);
    Put(text.Buffer(), text.GetLen());
    Put("\"", 1);
    mColumn += (later ? 3 : 1) + static_cast<int>(text.GetLen()) + 1;
    ++mFieldOpen;
    return true;
}

namespace
{
// Copies at most `room` - 1 bytes of `text` (`length` bytes long), ended by a NUL.
void KeepShort(char* to, size_t room, const char* text, size_t length)
{
    // One byte of the room is held back for the NUL, so the room must be at least 1. Longer text
    // is cut without notice, which is enough for the names kept for messages.
    length = std::min(length, room - 1);
    std::memcpy(to, text, length);
    to[length] = '\0';
}
} // namespace

// A value that is not finite goes into the file: noted with the field (and its first
// text, the property's name in a "P" field), so the file is not given its name.
[[gnu::cold]] void NoteNonFinite(const DezIO::InternalImpl& d)
{
    // With a first text value the note reads like "text (field)", otherwise it is the field name
    // alone. Both come from buffers that KeepShort fills, so long ones appear cut.
    std::string what(d.mFieldText[0] ? d.mFieldText : d.mFieldName);
    if (d.mFieldText[0])
        what.append(" (").append(d.mFieldName).append(")");
    DezNoteNonFiniteOutput(what.c_str());
}

// Whether every value of an array of `count` items of `size` values, `step` bytes
// apart, is finite; one pass, taken only for real numbers.
template <typename T> bool AllFinite(const T* values, int count, int size, long long step)
{
    // Steps in bytes rather than in elements, so items may be spaced by any stride. Values are
    // copied out with memcpy, as a byte stride need not keep T's alignment.
    const unsigned char* item = reinterpret_cast<const unsigned char*>(values);
    for (int i = 0; i < count; ++i, item += step)
    {
        T value[1];
        bool finite = true;
        for (int c = 0; c < size; ++c)
        {
            std::memcpy(value, item + static_cast<size_t>(c) * sizeof(T), sizeof(T));
            // Results are combined without a branch and tested once per item, so the scan ends at
            // the item that holds the first value that is not finite.
            finite &= std::isfinite(value[0]);
        }
        if (!finite)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Field structure

void DezIO::FieldWriteBegin(const char* name)
{
    // Opens a field and writes its name. In binary it first completes the previous record of the
    // level, since the new record's start is the old one's end, then writes a head of zeros that
    // CompleteLastField fills in later.
    InternalImpl& d = *mImpl;
    if (!d.CanWrite())
        return;
    if (d.mFieldOpen != 0)
        mStatus.SetCode(DezStatus::eFailure, "Begin Field error: last field not closed");
    // mFieldOpen is 0 when no field is open, 1 when one is open without values, and grows with
    // each value written. Value writers use it to refuse a value outside a field and to decide
    // whether a separator comes first.
    d.mFieldOpen = 1;
    const char* n = name ? name : "";
    size_t len = std::strlen(n);
    // The name is kept as passed, quotes included, and the first text value is cleared with it, so
    // a note about a value that is not finite does not show text from the previous field.
    KeepShort(d.mFieldName, sizeof d.mFieldName, n, len);
    d.mFieldText[0] = '\0';
    if (d.mBinary)
    {
        // A name passed in quotes loses them in binary: a 4-byte name consisting of two letters in
        // quotes is stored as 2 bytes. A lone quote gives length 0 rather than wrapping around.
        if (n[0] == '"')
        {
            // The first and last bytes are the quotes; store what lies between.
            n += 1;
            len = len >= 2 ? len - 2 : 0;
        }
        // The name length is one byte: longer names are cut to 255 bytes.
        unsigned char nameLen = static_cast<unsigned char>(std::min<size_t>(len, 255));
        // Here is both the end of the previous record and the start of this one. If the record
        // width cannot hold it, nothing of the field is written.
        long long p = d.Here();
        if (d.CheckPosition(p))
        {
            WithCells(d,
                      [p, n, nameLen](auto& cells)
                      {
                          CompleteLastField(cells, p);
                          cells.StartRecordCells(cells.mLevel, p);
                          // The head (completed later) and the name in one write, composed in
                          // the stage when it has room.
                          const int w = cells.GetThisFieldSizeOf();
                          // The largest case is 24 head bytes, 1 length byte and 255 name bytes,
                          // 280 in all, which is what the fallback buffer holds.
                          const size_t headBytes = static_cast<size_t>(3 * w + 1) + nameLen;
                          unsigned char buffer[24 + 1 + 255];
                          unsigned char* head = cells.StageRoom(headBytes);
                          unsigned char* at = head ? head : buffer;
                          // The head numbers must be zeroed explicitly, as neither the stage nor
                          // the local buffer starts out cleared.
                          std::memset(at, 0, static_cast<size_t>(3 * w));
                          at[3 * w] = nameLen;
                          std::memcpy(at + 3 * w + 1, n, nameLen);
                          if (!head)
                              cells.Put(buffer, headBytes);
                      });
        }
    }
    else
    {
        // Text fields are indented by one tab per open block. The cases below make sure that a
        // name ends up with both quotes or none: a quote present on only one side is completed on
        // the other, and a bare name gets quotes only when a special character needs them.
        std::string line(static_cast<size_t>(std::max(d.mDepth, 0)), '\t');
        if (len == 0)
        {
        }
        else if (n[0] == '"')
        {
            line.append(n, len);
            // A name that is a single quote counts as an opening one and still gets its partner,
            // hence the length test beside the test of the last character.
            if (len < 2 || n[len - 1] != '"')
                line += '"';
        }
        else if (n[len - 1] == '"')
        {
            line += '"';
            line.append(n, len);
        }
        else if (NeedsQuotes(n))
        {
            line += '"';
            line.append(n, len);
            line += '"';
        }
        else
        {
            line.append(n, len);
        }
        line += ": ";
        d.Put(line.data(), line.size());
    }
    d.mColumn = d.mContinuationIndent = d.mDepth * d.mDepth + 4;
    d.CheckFileError(false);
}

// Binary writes nothing here: the record stays incomplete until the next field of this level or
// the end of the list supplies its end offset. Text ends the line. Clearing mFieldOpen is what
// lets the next FieldWriteBegin pass without an error.
void DezIO::FieldWriteEnd()
{
    InternalImpl& d = *mImpl;
    if (!d.CanWrite())
        return;
    if (!d.mBinary)
        d.Put("\n", 1);
    d.mFieldOpen = 0;
    d.CheckFileError(false);
}

// Starts a nested list of fields as the last part of the open field. The enclosing field is
// treated as closed from here on, so that nested fields can begin.
void DezIO::FieldWriteBlockBegin()
{
    InternalImpl& d = *mImpl;
    if (!d.CanWrite())
        return;
    if (d.mFieldOpen == 0)
        mStatus.SetCode(DezStatus::eInvalidParameter, kNotOpened);
    d.mFieldOpen = 0;
    if (d.mBinary)
    {
        // Each binary level has its own record cells and their number is fixed. On refusal neither
        // mLevel nor mDepth has moved.
        if (d.mLevel + 1 >= InternalImpl::kLevels)
        {
            mStatus.SetCode(DezStatus::eFailure, "Write error: blocks nested too deeply");
            return;
        }
        ++d.mLevel;
        // The level may have been used by an earlier block. Without this reset the first nested
        // field would patch the head of that block's last record.
        d.SetThisField(d.mLevel, 0);
    }
    else
    {
        d.PutText(" {\n");
    }
    ++d.mDepth;
    d.CheckFileError(false);
}

void DezIO::FieldWriteBlockBegin(const char*) {}

// Closes the list that the matching FieldWriteBlockBegin opened. In binary the enclosing record
// gets its head only later, from the level above, so its end offset takes in the nested records
// and their terminator.
void DezIO::FieldWriteBlockEnd()
{
    InternalImpl& d = *mImpl;
    if (!d.CanWrite())
        return;
    if (d.mBinary)
    {
        if (d.mLevel <= 0)
        {
            mStatus.SetCode(DezStatus::eFailure, "Write error: block closed but not opened");
            return;
        }
        // The list has to be closed before the level goes down, because the closing works on the
        // cells of the current level.
        d.BinaryCloseFieldList();
        --d.mLevel;
        --d.mDepth;
    }
    else
    {
        if (d.mDepth <= 0)
        {
            mStatus.SetCode(DezStatus::eFailure, "Write error: block closed but not opened");
            return;
        }
        // The depth drops first, so the brace lines up with the enclosing field. No newline is
        // written here; FieldWriteEnd adds it.
        --d.mDepth;
        std::string line(static_cast<size_t>(d.mDepth), '\t');
        line += '}';
        d.Put(line.data(), line.size());
        d.mFieldOpen = 0;
    }
    d.CheckFileError(false);
}

// Leaves both the field and its block open, for FieldWriteObjectEnd to close in reverse order. A
// null type leaves out the "Type" field, while a null object name sets a failed status through
// FieldWriteC.
void DezIO::FieldWriteObjectBegin(const char* fieldName, const char* objectName, const char* typeName)
{
    FieldWriteBegin(fieldName);
    FieldWriteC(objectName);
    FieldWriteBlockBegin();
    if (typeName)
        FieldWriteC("Type", typeName);
}

void DezIO::FieldWriteObjectEnd()
{
    FieldWriteBlockEnd();
    FieldWriteEnd();
}

// ---------------------------------------------------------------------------
// Scalar values

namespace
{
/// Appends one binary scalar (code + payload) or its text to the open field.
void WriteScalar(DezIO::InternalImpl& d, DezStatus& status, char code, uint64_t bits, int width,
                 const char* text, int textLen, bool integerMessage)
{
    // Shared tail of the one-value calls. Binary uses code, bits and width and ignores the text;
    // text output uses only the text, so callers skip formatting in binary and pass length 0.
    if (!d.CanWrite())
        return;
    if (d.mFieldOpen == 0)
        status.SetCode(DezStatus::eInvalidParameter, kNotOpened);
    if (d.mBinary)
    {
        // The longest scalar is a code byte and 8 payload bytes, which is the size of the local
        // buffer. It is used only when the stage has no room to compose the value in place.
        const size_t size = static_cast<size_t>(width) + 1;
        unsigned char buffer[9];
        unsigned char* staged = d.StageRoom(size);
        unsigned char* bytes = staged ? staged : buffer;
        bytes[0] = static_cast<unsigned char>(code);
        d.StoreNumber(bytes + 1, bits, width);
        if (!staged)
            d.Put(buffer, size);
        // A record counts the code byte as part of each value: an int adds 1 value and 5 bytes, a
        // double 1 value and 9 bytes.
        AddValues(d, 1, 1 + width);
    }
    else
    {
        bool later = d.mFieldOpen > 1;
        if (later)
            d.Put(",", 1);
        d.Put(text, static_cast<size_t>(textLen));
        d.AsciiCount(textLen + (later ? 1 : 0));
    }
    ++d.mFieldOpen;
    d.CheckFileError(integerMessage);
}

// The raw bits of a value in the low bytes of a 64-bit number. Reals are copied bit for bit, so no
// rounding takes place.
template <typename T> uint64_t Bits(T value)
{
    if constexpr (std::is_floating_point_v<T>)
    {
        if constexpr (sizeof(T) == 4)
        {
            uint32_t b;
            std::memcpy(&b, &value, 4);
            return b;
        }
        else
        {
            uint64_t b;
            std::memcpy(&b, &value, 8);
            return b;
        }
    }
    else
    {
        using U = std::make_unsigned_t<T>;
        // Going through the unsigned type of the same size avoids sign extension: a short of -2
        // becomes 0xFFFE, not a number with all upper bytes set.
        return static_cast<uint64_t>(static_cast<U>(value));
    }
}
} // namespace

void DezIO::FieldWriteCH(char value)
{
    InternalImpl& d = *mImpl;
    char text[32]; // room for any integer text
    int len = 1;
    text[0] = value;
    // Only text output needs escapes: a bare quote or line break would be read as syntax. Binary
    // stores the byte itself. The character is written without quotes around it.
    if (!d.mBinary)
    {
        if (value == '"')
        {
            std::memcpy(text, "&quot;", 6);
            len = 6;
        }
        else if (value == '\n')
        {
            std::memcpy(text, "&lf;", 4);
            len = 4;
        }
        else if (value == '\r')
        {
            std::memcpy(text, "&cr;", 4);
            len = 4;
        }
    }
    WriteScalar(d, mStatus, eFieldChar, static_cast<unsigned char>(value), 1, text, len, false);
}

// Signed and unsigned bytes use the same record code, as do the two kinds of short, int and long
// long. The sign is therefore not in the file, and a reader has to ask for the right type.
void DezIO::FieldWriteByte(signed char value)
{
    char text[32]; // room for any integer text
    int len = mImpl->mBinary ? 0 : PrintInt(text, static_cast<int>(value));
    WriteScalar(*mImpl, mStatus, eFieldByte, Bits(value), 1, text, len, true);
}

void DezIO::FieldWriteUByte(unsigned char value)
{
    char text[32]; // room for any integer text
    int len = mImpl->mBinary ? 0 : PrintInt(text, static_cast<unsigned>(value));
    WriteScalar(*mImpl, mStatus, eFieldByte, value, 1, text, len, true);
}

void DezIO::FieldWriteShort(short value)
{
    char text[32]; // room for any integer text
    int len = mImpl->mBinary ? 0 : PrintInt(text, static_cast<int>(value));
    WriteScalar(*mImpl, mStatus, eFieldShort, Bits(value), 2, text, len, true);
}

void DezIO::FieldWriteUShort(unsigned short value)
{
    char text[32]; // room for any integer text
    int len = mImpl->mBinary ? 0 : PrintInt(text, static_cast<unsigned>(value));
    WriteScalar(*mImpl, mStatus, eFieldShort, value, 2, text, len, true);
}

void DezIO::FieldWriteI(int value)
{
    char text[32]; // room for any integer text
    int len = mImpl->mBinary ? 0 : PrintInt(text, value);
    WriteScalar(*mImpl, mStatus, eFieldInt, Bits(value), 4, text, len, true);
}

void DezIO::FieldWriteB(bool value)
{
    // There is no code of its own for a single bool: it is stored as a 4-byte int of 0 or 1.
    // Arrays of bool differ, as they have their own code.
    FieldWriteI(value ? 1 : 0);
}

void DezIO::FieldWriteUI(unsigned int value)
{
    char text[32]; // room for any integer text
    int len = mImpl->mBinary ? 0 : PrintInt(text, value);
    WriteScalar(*mImpl, mStatus, eFieldInt, value, 4, text, len, true);
}

void DezIO::FieldWriteLL(long long value)
{
    char text[32];
    int len = mImpl->mBinary ? 0 : PrintInt(text, value);
    WriteScalar(*mImpl, mStatus, eFieldLongLong, Bits(value), 8, text, len, true);
}

void DezIO::FieldWriteULL(unsigned long long value)
{
    char text[32];
    int len = mImpl->mBinary ? 0 : PrintInt(text, value);
    WriteScalar(*mImpl, mStatus, eFieldLongLong, value, 8, text, len, true);
}

void DezIO::FieldWriteF(float value)
{
    // The value is written all the same; only a note is made. The same holds for doubles, vectors
    // and arrays.
    if (!std::isfinite(value)) [[unlikely]]
        NoteNonFinite(*mImpl);
    char text[64];
    int len = mImpl->mBinary ? 0 : PrintFloat(text, value);
    WriteScalar(*mImpl, mStatus, eFieldFloat, Bits(value), 4, text, len, false);
}

void DezIO::FieldWriteD(double value)
{
    if (!std::isfinite(value)) [[unlikely]]
        NoteNonFinite(*mImpl);
    char text[64];
    // Formatted with 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20". Binary keeps
    // the exact bits instead.
    int len = mImpl->mBinary ? 0 : PrintGeneral(text, value, 15);
    WriteScalar(*mImpl, mStatus, eFieldDouble, Bits(value), 8, text, len, false);
}

// Appends one string value. Binary stores a 4-byte length and the bytes with the class part moved
// behind the name; text stores a quoted string with quotes and line breaks escaped.
void DezIO::FieldWriteC(const char* value)
{
    InternalImpl& d = *mImpl;
    if (!d.CanWrite())
        return;
    if (d.mFieldOpen == 0)
        mStatus.SetCode(DezStatus::eInvalidParameter, kNotOpened);
    if (!value)
    {
        mStatus.SetCode(DezStatus::eInvalidParameter, kNullValue);
        return;
    }
    size_t len = std::strlen(value);
    // Only the first value of a field is kept for messages; later strings leave it alone.
    if (d.mFieldOpen == 1)
        KeepShort(d.mFieldText, sizeof d.mFieldText, value, len);
    if (d.mBinary)
    {
        // "Class::Name" is stored as Name, 0x00, 0x01, Class.
        const char* sep = FindClassSeparator(value, len);
        char code = eFieldString;
        // The length field has 4 bytes, so a longer string is refused before anything is written
        // instead of being stored with a wrapped length.
        if (len > kMax32)
        {
            mStatus.SetCode(DezStatus::eFailure, "Write error: string too long");
            return;
        }
        unsigned char head[5];
        head[0] = static_cast<unsigned char>(code);
        d.StoreNumber(head + 1, static_cast<uint32_t>(len), 4);
        // The two marker bytes take the place of the two colons, so the length stays the same.
        // "Model::Cube" has 11 bytes: 4 of name, 2 of marker and 5 of class. A string without a
        // separator is stored unchanged.
        const size_t classLen = sep ? static_cast<size_t>(sep - value) : 0;
        const char* nameStart = sep ? sep + 2 : value;
        const size_t nameLen = sep ? len - classLen - 2 : len;
        const unsigned char marker[2] = {0x00, 0x01};
        // Head and text are composed in the stage when it has room (5 + len bytes
        // either way), else each piece goes through Put.
        if (unsigned char* at = d.StageRoom(sizeof head + len))
        {
            std::memcpy(at, head, sizeof head);
            std::memcpy(at + sizeof head, nameStart, nameLen);
            if (sep)
            {
                std::memcpy(at + sizeof head + nameLen, marker, 2);
                std::memcpy(at + sizeof head + nameLen + 2, value, classLen);
            }
        }
        else
        {
            d.Put(head, sizeof head);
            d.Put(nameStart, nameLen);
            if (sep)
            {
                d.Put(marker, 2);
                d.Put(value, classLen);
            }
        }
        AddValues(d, 1, 5 + static_cast<long long>(len));
    }
    else
    {
        bool later = d.mFieldOpen > 1;
        std::string text;
        text.reserve(len + 8);
        text += later ? ", \"" : "\"";
        for (const char* c = value; *c; ++c)
        {
            if (*c == '"')
                text += "&quot;";
            else if (*c == '\n')
                text += "&lf;";
            else if (*c == '\r')
                text += "&cr;";
            else
                text += *c;
        }
        text += '"';
        d.Put(text.data(), text.size());
        // The column counts the string before escaping, plus the separator and quotes. The length
        // is capped so that the sum stays within an int for very long strings.
        d.AsciiCount((later ? 3 : 1) + static_cast<int>(std::min<size_t>(len, INT_MAX / 2)) + 1);
    }
    ++d.mFieldOpen;
    d.CheckFileError(false);
}

void DezIO::FieldWriteS(const char* value)
{
    FieldWriteC(value);
}
void DezIO::FieldWriteS(const DezString& value)
{
    FieldWriteC(value.Buffer());
}
void DezIO::FieldWriteObjectReference(const char* value)
{
    FieldWriteC(value);
}

void DezIO::FieldWriteFn(const float* values, unsigned int count)
{
    // A null pointer writes no values and sets no status, which leaves the field empty.
    for (unsigned int i = 0; values && i < count; ++i)
        FieldWriteF(values[i]);
}
void DezIO::FieldWrite3F(const float* values)
{
    FieldWriteFn(values, 3);
}
void DezIO::FieldWrite4F(const float* values)
{
    FieldWriteFn(values, 4);
}
void DezIO::FieldWriteDn(const double* values, unsigned int count)
{
    // The few values of a vector in a binary record are composed in the write buffer
    // in one piece when it has room, as the one-value calls would write them.
    InternalImpl& d = *mImpl;
    // Every condition that fails leads to the loop at the end, which also reports a field that is
    // not open. The fast path must keep the same bookkeeping as that loop: three doubles add 3
    // values, 27 bytes and 3 to mFieldOpen.
    if (values && count > 0 && count <= 16 && d.mBinary && d.mFieldOpen != 0 && d.CanWrite())
    {
        // Each double takes a code byte and 8 bytes, so at most 144 bytes are asked for. The stage
        // either has room for all of them or none is written this way.
        if (unsigned char* at = d.StageRoom(9 * static_cast<size_t>(count)))
        {
            for (unsigned int i = 0; i < count; ++i, at += 9)
            {
                if (!std::isfinite(values[i])) [[unlikely]]
                    NoteNonFinite(d);
                at[0] = static_cast<unsigned char>(eFieldDouble);
                d.StoreNumber(at + 1, Bits(values[i]), 8);
            }
            AddValues(d, count, 9LL * count);
            d.mFieldOpen += static_cast<int>(count);
            d.CheckFileError(false);
            return;
        }
    }
    for (unsigned int i = 0; values && i < count; ++i)
        FieldWriteD(values[i]);
}
void DezIO::FieldWrite3D(const double* values)
{
    FieldWriteDn(values, 3);
}
void DezIO::FieldWrite4D(const double* values)
{
    FieldWriteDn(values, 4);
}

// ---------------------------------------------------------------------------
// Plain values in bulk

namespace
{
/// How a bulk write stores one value of type T: the record code, payload width
/// and failure message of the one-value call it stands for.
template <typename T> struct PlainValue;

// Code, width and message kind must agree with the one-value call named in One, as the bulk path
// writes records from these constants without making that call.
template <> struct PlainValue<int>
{
    static constexpr char kCode = DezIO::eFieldInt;
    static constexpr int kWidth = 4;
    static constexpr bool kIntegerMessage = true;
    static uint64_t BitsOf(int v) { return Bits(v); }
    static void One(DezIO& io, int v) { io.FieldWriteI(v); }
};

// Follows FieldWriteB, which stores a bool as an int: 4 bytes of payload, not 1.
template <> struct PlainValue<bool>
{
    static constexpr char kCode = DezIO::eFieldInt;
    static constexpr int kWidth = 4;
    static constexpr bool kIntegerMessage = true;
    static uint64_t BitsOf(bool v) { return v ? 1 : 0; }
    static void One(DezIO& io, bool v) { io.FieldWriteB(v); }
};

template <> struct PlainValue<unsigned char>
{
    static constexpr char kCode = DezIO::eFieldByte;
    static constexpr int kWidth = 1;
    static constexpr bool kIntegerMessage = true;
    static uint64_t BitsOf(unsigned char v) { return v; }
    static void One(DezIO& io, unsigned char v) { io.FieldWriteUByte(v); }
};

template <> struct PlainValue<float>
{
    static constexpr char kCode = DezIO::eFieldFloat;
    static constexpr int kWidth = 4;
    static constexpr bool kIntegerMessage = false;
    static uint64_t BitsOf(float v) { return Bits(v); }
    static void One(DezIO& io, float v) { io.FieldWriteF(v); }
};

template <> struct PlainValue<double>
{
    static constexpr char kCode = DezIO::eFieldDouble;
    static constexpr int kWidth = 8;
    static constexpr bool kIntegerMessage = false;
    static uint64_t BitsOf(double v) { return Bits(v); }
    static void One(DezIO& io, double v) { io.FieldWriteD(v); }
};

/// The `width` low bytes of a value in the file's byte order.
template <int width, bool bigEndian> void PutRecordBits(char* out, uint64_t bits)
{
    // In the host's order the low bytes go as one store: the byte loop was not merged.
    if constexpr (bigEndian == (std::endian::native == std::endian::big))
    {
        // On a big-endian host the low bytes sit at the end of the 64-bit word, so they are
        // shifted to its front before the copy: by 32 bits for a width of 4.
        if constexpr (std::endian::native == std::endian::big)
            bits <<= 8 * (sizeof bits - width);
        std::memcpy(out, &bits, width);
    }
    else
        for (int b = 0; b < width; ++b)
            out[b] = static_cast<char>(bits >> (bigEndian ? 8 * (width - 1 - b) : 8 * b));
}

/// Writes the values as the one-value calls would, one after the other, but through
/// one buffer: the checks, the field's counters and the error test are done once for
/// the list instead of once per value. A write the file refuses ends the list there;
/// the status then fails as it would have at that value.
template <typename T>
void WriteValuesInBulk(DezIO& io, DezIO::InternalImpl& d, const T* values, int count, int size, int stride)
{
    using V = PlainValue<T>;
    // An empty list, a null pointer or a size below 1 writes nothing and leaves the status as it
    // is.
    if (count <= 0 || !values || size < 1 || !d.CanWrite())
        return;
    if constexpr (std::is_floating_point_v<T>)
        if (d.mBinary && d.mFieldOpen != 0 &&
            !AllFinite(values, count, size, stride == 0 ? static_cast<long long>(size) * sizeof(T) : stride))
            [[unlikely]] NoteNonFinite(d);
    if (d.mFieldOpen == 0 || !d.mBinary)
    {
        // Text files take one call per value for now: a debug build showed a double
        // list whose bulk text differed from them.
        if (d.mFieldOpen != 0)
        {
            // A positive stride is the distance in bytes between items; otherwise the items lie
            // side by side. Each of the count items holds `size` values, so 2 items of 3 doubles
            // give 6 values 24 bytes apart per item.
            const size_t itemStep = stride > 0 ? static_cast<size_t>(stride) : sizeof(T) * static_cast<size_t>(size);
            for (int i = 0; i < count; ++i)
                for (int k = 0; k < size; ++k)
                    V::One(io, reinterpret_cast<const T*>(reinterpret_cast<const char*>(values) + itemStep * size_t(i))[k]);
            return;
        }
        // No open field: the first value sets the status as its own call does, and
        // that status refuses every later value.
        V::One(io, values[0]);
        return;
    }
    const size_t step = stride > 0 ? static_cast<size_t>(stride) : sizeof(T) * static_cast<size_t>(size);
    const long long total = static_cast<long long>(count) * size;
    constexpr size_t kRoom = 72; // more than the longest record
    char buffer[65536];
    size_t used = 0;
    bool ok = true;
    // Clears the buffer even when the write is refused, so the last flush does not send those
    // bytes again.
    auto flush = [&] {
        ok = d.Put(buffer, used) && ok;
        used = 0;
        return ok;
    };
    // Binary records have one width and one byte order: a loop of their own per order.
    constexpr size_t kRecord = 1 + V::kWidth;
    // The byte order arrives as a type, not as a value, so PutRecordBits can choose its branch at
    // compile time.
    auto records = [&](auto bigEndian)
    {
        auto put = [&](const T& value)
        {
            buffer[used] = V::kCode;
            PutRecordBits<V::kWidth, decltype(bigEndian)::value>(buffer + used + 1, V::BitsOf(value));
            used += kRecord;
        };
        if (step == sizeof(T) * static_cast<size_t>(size))
        {
            // Values side by side: the buffer filled a run at a time, with no test per value.
            const T* v = values;
            for (long long left = total;;)
            {
                // As many records as fit are written in one run. Records of 9 bytes fill the
                // 65536-byte buffer with 7281 of them, 65529 bytes, and a flush follows. The last
                // run leaves without flushing, as the call after the loops does that.
                const long long run = std::min(left, static_cast<long long>((sizeof buffer - used) / kRecord));
                for (long long j = 0; j < run; ++j)
                    put(v[j]);
                v += run;
                left -= run;
                if (left == 0 || !flush())
                    return;
            }
        }
        const char* item = reinterpret_cast<const char*>(values);
        for (int i = 0; i < count; ++i, item += step)
        {
            const T* v = reinterpret_cast<const T*>(item);
            for (int k = 0; k < size; ++k)
            {
                // Spaced items are tested value by value: the buffer is flushed while there is
                // still more room than any record needs, so put can write without a check of its
                // own.
                if (sizeof buffer - used < kRoom && !flush())
                    return;
                put(v[k]);
            }
        }
    };
    assert(d.mBinary);
    if (d.mBigEndian)
        records(std::true_type{});
    else
        records(std::false_type{});
    flush();
    // The counters take the whole list at once, as the single calls would have added it value by
    // value: 6 ints add 6 values and 30 bytes.
    d.SetValueCount(d.mLevel, d.GetValueCount(d.mLevel) + total);
    d.SetValueSize(d.mLevel, d.GetValueSize(d.mLevel) + total * (1 + V::kWidth));
    // The sum is formed in 64 bits and capped, so a very long list cannot turn mFieldOpen
    // negative, which would make the later-value tests fail.
    d.mFieldOpen = static_cast<int>(std::min<long long>(INT_MAX, d.mFieldOpen + total));
    d.CheckFileError(V::kIntegerMessage);
}
} // namespace

void DezIO::FieldWriteValues(const int* values, int count, int size, int stride)
{
    WriteValuesInBulk(*this, *mImpl, values, count, size, stride);
}
void DezIO::FieldWriteValues(const double* values, int count, int size, int stride)
{
    WriteValuesInBulk(*this, *mImpl, values, count, size, stride);
}
void DezIO::FieldWriteValues(const float* values, int count, int size, int stride)
{
    WriteValuesInBulk(*this, *mImpl, values, count, size, stride);
}
void DezIO::FieldWriteValues(const bool* values, int count, int size, int stride)
{
    WriteValuesInBulk(*this, *mImpl, values, count, size, stride);
}
void DezIO::FieldWriteValues(const unsigned char* values, int count, int size, int stride)
{
    WriteValuesInBulk(*this, *mImpl, values, count, size, stride);
}

void DezIO::FieldWriteT(DezTime time)
{
    // Sections up to version 2000 hold a time as seconds in a double; later ones hold integer
    // ticks, converted first when the file calls for the legacy tick scale. The record code thus
    // depends on the version of the section being written.
    if (ProjectGetCurrentSectionVersion() <= 2000)
    {
        FieldWriteD(time.GetSecondDouble());
        return;
    }
    long long ticks = time.Get();
    if (NeedTCConversion())
        ticks = DezTCToLegacy(ticks);
    FieldWriteLL(ticks);
}

void DezIO::FieldWriteTS(DezTimeSpan span)
{
    // A span is two values of the same field, start before stop, each in the form that FieldWriteT
    // picks.
    FieldWriteT(span.GetStart());
    FieldWriteT(span.GetStop());
}

void DezIO::FieldWriteR(const void* data, int size)
{
    InternalImpl& d = *mImpl;
    // The size limit is tested first, so an oversized call sets a failed status even where the
    // later checks would have returned quietly.
    if (size > GetFieldRMaxChunkSize())
    {
        mStatus.SetCode(DezStatus::eFailure, "Raw data size too large for current file mode");
        return;
    }
    if (!d.CanWrite())
        return;
    if (size < 0)
    {
        mStatus.SetCode(DezStatus::eInvalidParameter);
        return;
    }
    if (!d.mBinary)
    {
        d.ASCIIWriteRawBlock(data, size);
        return;
    }
    if (!data)
    {
        // Refuse before anything is written, so no half value is left behind.
        if (d.mFieldOpen == 0)
            mStatus.SetCode(DezStatus::eInvalidParameter, kNotOpened);
        else
            mStatus.SetCode(DezStatus::eInvalidParameter, kNullValue);
        return;
    }
    // The size must go first, and the payload is written only if that succeeded, because the
    // length in the record promises exactly those bytes.
    if (d.BinaryWriteRawSize(size))
    {
        d.BinaryWriteRawBlock(data, size);
        d.CheckFileError(false);
    }
}

// The largest raw value FieldWriteR accepts in the current mode; longer data has to be split into
// several values. Both text limits are multiples of 3, so a full chunk encodes to Base64 without
// padding: 762 bytes give 1016 characters and 2688 give 3584.
int DezIO::GetFieldRMaxChunkSize() const
{
    if (mImpl->mBinary)
        return INT_MAX;
    return mImpl->mDez7Support ? 2688 : 762;
}

// Comments exist only in text output. A null or empty comment still writes the indent and a
// newline, which serves as a blank line, without the semicolon. In a binary file the call does
// nothing.
void DezIO::WriteComments(const char* comment)
{
    InternalImpl& d = *mImpl;
    if (!d.mTop || DezStatusFailed(mStatus))
        return;
    if (!d.mTop->IsOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return;
    }
    if (d.mBinary)
        return;
    std::string line(static_cast<size_t>(std::max(d.mDepth, 0)), '\t');
    if (comment && *comment)
    {
        line += ';';
        line += comment;
    }
    line += '\n';
    d.Put(line.data(), line.size());
    d.CheckFileError(false);
}

// ---------------------------------------------------------------------------
// Arrays

namespace
{
// The checks shared by all array writers, made before any byte goes out, so a refused array leaves
// the record as it was. A count of 0 may come with a null pointer. The first check that fails
// decides the message.
bool ValidateArray(DezIO::InternalImpl& d, DezStatus& status, int count, const void* values, int size,
                   int width)
{
    if (!d.CanWrite())
        return false;
    const char* message = nullptr;
    if (d.mFieldOpen == 0)
        message = kNotOpened;
    else if (count < 0)
        message = "Write Array Count : negative count";
    else if (count != 0 && !values)
        message = "Write Field Error : NULL pointer received";
    else if (!d.mDez7Support)
        message = "Write field error : Arrays are not supported in DEZ files versions prior to 7.0";
    else if (size < 1)
        message = "Write Array Error : Size must be at least one";
    else
    {
        // 64-bit arithmetic: the entry count and the byte length must both fit.
        long long entries = static_cast<long long>(count) * size;
        // The entry test comes first and keeps the product with width far below the 64-bit limit.
        // For doubles the byte test is the tighter one: 536870911 entries pass with 4294967288
        // bytes, one more is refused.
        if (entries > 1073741824LL || entries * width > kMax32)
            message = "Write Array Error : Attempt to write too many entries in the array";
    }
    if (message)
    {
        status.SetCode(DezStatus::eInvalidParameter, "%s", message);
        return false;
    }
    if (d.mBinary && d.mBigEndian)
    {
        // Arrays are only ever written into the little-endian files this
        // system creates; a big-endian file would need every scalar reversed.
        status.SetCode(DezStatus::eFailure, "Write error: arrays are not written into big-endian files");
        return false;
    }
    return true;
}

template <typename T>
void WriteArrayText(DezIO::InternalImpl& d, int count, const T* values, int size, long long stride)
{
    // Writes the array as a count, a brace and one comma-separated list: three ints at depth 0
    // give "*3 {", a line with a tab and "a: 1,2,3", then "} ". The count is of single values, so
    // 2 elements of 3 components give "*6".
    TextBatch out(d);
    if (d.mFieldOpen > 1)
        out.Add(",", 1);
    char num[80]; // a separator, a number (at most 64) and a separator
    long long counter = d.mColumn;
    long long total = static_cast<long long>(count) * size;
    std::string head = "*";
    head.append(num, static_cast<size_t>(PrintInt(num, total)));
    head += " {\n";
    out.Add(head.data(), head.size());
    counter += static_cast<long long>(head.size());
    std::string tabs(static_cast<size_t>(d.mDepth + 1), '\t');
    out.Add(tabs.data(), tabs.size());
    out.Add("a: ", 3);
    counter += 3;
    if (counter > 2048)
    {
        out.Add("\n", 1);
        counter = 0;
    }
    const unsigned char* base = reinterpret_cast<const unsigned char*>(values);
    for (int e = 0; e < count; ++e)
    {
        const unsigned char* element = base + static_cast<long long>(e) * stride;
        for (int c = 0; c < size; ++c)
        {
            T v;
            // Components are copied out because a stride in bytes need not keep them aligned for
            // T.
            std::memcpy(&v, element + static_cast<size_t>(c) * sizeof(T), sizeof(T));
            int len = 0;
            // Inside an element the comma comes before a component; between elements it comes
            // after the last one. With two pairs the pieces are "1", ",2,", "3" and ",4", so a
            // line break between elements falls after the comma.
            if (c > 0)
                num[len++] = ',';
            len += PrintArrayScalar(num + len, v);
            if (c == size - 1 && e != count - 1)
                num[len++] = ',';
            out.Add(num, static_cast<size_t>(len));
            counter += len;
        }
        // Lines are broken only between elements, so a line may pass 2048 characters by the length
        // of one element.
        if (counter > 2048)
        {
            out.Add("\n", 1);
            counter = 0;
        }
    }
    // A counter of 0 means the line was just broken, and a second newline would leave an empty
    // line before the closing brace.
    if (counter > 0)
        out.Add("\n", 1);
    std::string tail(static_cast<size_t>(d.mDepth), '\t');
    tail += "} ";
    out.Add(tail.data(), tail.size());
    d.mColumn = 2;
}

// The level arrays are deflated at: outside zlib's 0 to 9 the default 3.
int ArrayLevel(const DezIO::InternalImpl& d)
{
    return d.mCompressLevel >= 0 && d.mCompressLevel <= 9 ? d.mCompressLevel : 3;
}

// Whether a binary array of count elements of size components of width bytes is
// written compressed.
bool CompressesArray(const DezIO::InternalImpl& d, const void* values, int count, int size, long long stride,
                     int width)
{
    // The size is computed in 64 bits and compared before compression. AnnounceArray and
    // WriteArrayBinary both decide through this function, so with unchanged settings an array
    // deflated ahead is also written compressed.
    const long long B = static_cast<long long>(count) * size * width;
    DezIOFieldZlib probe;
    return d.mDez7Support && d.mCompressArrays && B >= d.mCompressMinSize &&
           probe.IsCompressionRecommended(values, count, size, static_cast<int>(stride), width);
}

// Arrays from this size on are kept for reuse, up to this many stream bytes per file.
constexpr size_t kReuseMinimum = size_t(1) << 20;
// The minimum applies to the bytes before deflating, the budget to the deflated streams held in
// memory.
constexpr size_t kReuseBudget = size_t(64) << 20;

// A zlib stream ends in the Adler-32 checksum of its uncompressed data, high byte first, so the
// checksum is read here instead of being computed again. The stream must have at least 4 bytes.
uint32_t StreamTrailer(const unsigned char* stream, size_t bytes)
{
    const unsigned char* t = stream + bytes - 4;
    return uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | uint32_t(t[3]);
}

// True when the kept stream inflates to exactly `bytes` bytes equal to `input`.
bool SameBytes(const DezDeflatedArray& kept, const unsigned char* input, size_t bytes)
{
    // Equal size and checksum do not prove equal content, so the kept stream is inflated and
    // compared byte by byte before it stands in for another array.
    DezBlock raw(static_cast<unsigned char*>(DezMalloc(bytes)));
    return DezInflateExact(kept.stream.get(), kept.streamBytes, raw.get(), bytes) &&
           std::memcmp(raw.get(), input, bytes) == 0;
}

// The stream kept for an earlier array of the same bytes and level, or null.
const DezDeflatedArray* FindDeflated(const DezIO::InternalImpl& d, const unsigned char* input, size_t bytes,
                                     int level)
{
    // A first pass over sizes and levels avoids reading the whole input for its checksum when no
    // kept array could match.
    bool sized = false;
    for (const DezDeflatedArray& kept : d.mDeflatedArrays)
        sized = sized || (kept.rawBytes == bytes && kept.level == level);
    if (!sized)
        return nullptr;
    const uint32_t adler = libdeflate_adler32(1, input, bytes);
    // Newest streams are tried first, and the costly comparison runs only after size, level and
    // checksum agree. The returned pointer refers into mDeflatedArrays and is valid only until
    // that list changes.
    for (auto kept = d.mDeflatedArrays.rbegin(); kept != d.mDeflatedArrays.rend(); ++kept)
        if (kept->rawBytes == bytes && kept->level == level && kept->adler == adler && SameBytes(*kept, input, bytes))
            return &*kept;
    return nullptr;
}

// Whether the library's allocator is std::malloc, std::realloc and std::free.
bool LibraryAllocatesWithMalloc()
{
    const DezMallocProc allocate = DezGetMallocHandler();
    const DezReallocProc reallocate = DezGetReallocHandler();
    const DezFreeProc release = DezGetFreeHandler();
    // A handler that is not set counts as the default. All three must match, because a block taken
    // over from a worker is later resized and freed through the library.
    return (!allocate || allocate == DezGetDefaultMallocHandler()) &&
           (!reallocate || reallocate == DezGetDefaultReallocHandler()) &&
           (!release || release == DezGetDefaultFreeHandler());
}

// Keeps a new stream, dropping the oldest ones past the budget.
void KeepDeflated(DezIO::InternalImpl& d, DezBlock stream, size_t streamBytes, size_t rawBytes, int level,
                  const DezDeflateAhead::Array& announced = DezDeflateAhead::Array())
{
    // Streams beyond the whole budget are not kept at all. This also guarantees that the loop
    // below, which drops from the oldest end, stops before it reaches the stream just added.
    if (streamBytes > kReuseBudget || streamBytes < 4)
        return;
    DezDeflatedArray kept;
    kept.level = level;
    kept.rawBytes = rawBytes;
    kept.adler = StreamTrailer(stream.get(), streamBytes);
    kept.streamBytes = streamBytes;
    kept.announced = announced;
    // The block was sized for the worst case: keep only the stream.
    auto* shrunk = static_cast<unsigned char*>(DezRealloc(stream.get(), streamBytes));
    // The old pointer was given to DezRealloc and is no longer the owner's to free, so it is
    // released without being deleted, and the returned block takes its place.
    static_cast<void>(stream.release());
    kept.stream.reset(shrunk);
    d.mDeflatedArrays.push_back(std::move(kept));
    d.mDeflatedArrayBytes += streamBytes;
    size_t drop = 0;
    // The count of dropped streams is worked out first and they are erased together. With 30 and
    // 30 MiB held, a new 10 MiB stream makes 70, so the oldest goes and 40 remain.
    while (d.mDeflatedArrayBytes > kReuseBudget)
        d.mDeflatedArrayBytes -= d.mDeflatedArrays[drop++].streamBytes;
    d.mDeflatedArrays.erase(d.mDeflatedArrays.begin(), d.mDeflatedArrays.begin() + static_cast<long>(drop));
}

// The kept stream of the array announced before `array` with the same bytes, or
// null (none such, or its stream was not kept).
const DezDeflatedArray* KeptForTwin(const DezIO::InternalImpl& d, const DezDeflateAhead::Array& array)
{
    // Matches on the description of an array, its address and layout, not on its content. That is
    // valid only while the announced arrays stay in place unchanged; FieldWriteArraysAheadDrop
    // ends that period.
    for (const auto& [twin, same] : d.mAheadTwins)
        if (twin == array)
            for (const DezDeflatedArray& kept : d.mDeflatedArrays)
                if (kept.announced == same)
                    return &kept;
    return nullptr;
}

// Deflates `count` elements of `element` bytes, `stride` bytes apart, as one zlib
// stream written at the file's position, in one call (libdeflate; the output is the
// zlib format every reader inflates). `written` receives the bytes written. A large
// array equal to one already deflated in this file is written with its stream.
bool DeflateArray(DezIO::InternalImpl& d, const unsigned char* src, long long count, long long element,
                  long long stride, long long& written)
{
    // Tries the cheapest source first: the kept stream of an equal announced array, then the
    // stream a worker has made, then a kept stream with the same bytes, and only then deflates
    // here. `written` is set only when the whole stream was accepted.
    const size_t bytes = static_cast<size_t>(count * element);
    // Levels outside zlib's 0 to 9 keep the default 3.
    const int level = ArrayLevel(d);
    const bool reuse = bytes >= kReuseMinimum;
    // This description must be built from the same parts as in AnnounceArray, level included, or a
    // stream made ahead is not found.
    const DezDeflateAhead::Array array{src, count, element, stride, level};
    if (const DezDeflatedArray* kept = KeptForTwin(d, array))
    {
        if (!d.Put(kept->stream.get(), kept->streamBytes))
            return false;
        written = static_cast<long long>(kept->streamBytes);
        return true;
    }
    DezMallocBlock ahead;
    size_t aheadBytes = 0;
    if (d.mDeflateAhead && d.mDeflateAhead->Take(array, ahead, aheadBytes))
    {
        if (!d.Put(ahead.get(), aheadBytes))
            return false;
        written = static_cast<long long>(aheadBytes);
        if (reuse)
        {
            // Where the library allocates with std::malloc the worker's block is one of
            // its own and is kept as it is: a copy would touch as many fresh pages again.
            DezBlock kept(LibraryAllocatesWithMalloc()
                              ? ahead.release()
                              : static_cast<unsigned char*>(DezMalloc(aheadBytes)));
            // `ahead` is empty if its block was handed over above; only a block that stays with
            // its own allocator has to be copied.
            if (ahead)
                std::memcpy(kept.get(), ahead.get(), aheadBytes);
            KeepDeflated(d, std::move(kept), aheadBytes, bytes, level, array);
        }
        return true;
    }
    libdeflate_compressor* compressor = DezArrayCompressor(level);
    if (!compressor)
        throw std::bad_alloc();
    DezBlock staged;
    const unsigned char* input = src;
    if (stride != element)
    {
        staged.reset(static_cast<unsigned char*>(DezMalloc(bytes)));
        // The compressor needs one contiguous input, so spaced elements are packed first. The same
        // packed bytes are used to look for a kept stream, so arrays with different strides but
        // equal content can share one.
        for (long long e = 0; e < count; ++e)
            std::memcpy(staged.get() + e * element, src + e * stride, static_cast<size_t>(element));
        input = staged.get();
    }
    if (const DezDeflatedArray* kept = reuse ? FindDeflated(d, input, bytes, level) : nullptr)
    {
        if (!d.Put(kept->stream.get(), kept->streamBytes))
            return false;
        written = static_cast<long long>(kept->streamBytes);
        return true;
    }
    // Pages of the bound that the stream does not reach are never touched.
    const size_t bound = libdeflate_zlib_compress_bound(compressor, bytes);
    DezBlock out(static_cast<unsigned char*>(DezMalloc(bound)));
    const size_t produced = libdeflate_zlib_compress(compressor, input, bytes, out.get(), bound);
    // libdeflate returns 0 when the output does not fit, which is treated like a refused write.
    if (produced == 0 || !d.Put(out.get(), produced))
        return false;
    written = static_cast<long long>(produced);
    if (reuse)
        KeepDeflated(d, std::move(out), produced, bytes, level);
    return true;
}

template <typename T>
void WriteArrayBinary(DezIO::InternalImpl& d, DezStatus& status, int count, const T* values, int size,
                      long long stride)
{
    // An array is one value of the record: code, number of entries, encoding and stored length,
    // then the data. For 4 elements of 3 doubles the entries are 12 and the raw length is 96, so
    // the record grows by 1 value and 109 bytes.
    const int width = static_cast<int>(sizeof(T));
    const long long element = static_cast<long long>(size) * width;
    const long long B = static_cast<long long>(count) * element;
    const bool compress = CompressesArray(d, values, count, size, stride, width);
    // Only data that is packed and stored raw can be copied in one piece; spaced or compressed
    // arrays take the longer way below.
    if (!compress && stride == element)
        if (unsigned char* at = d.StageRoom(13 + static_cast<size_t>(B)))
        {
            // A packed array that fits the stage is composed there in one piece, as the
            // pieces below would write it: a matrix of a pose took a dozen calls.
            // After a short write every Put fails, and the array then holds no bytes.
            const long long D = B > 0 && d.mShortWrite ? 0 : B;
            at[0] = static_cast<unsigned char>(ArrayCode<T>());
            d.StoreNumber(at + 1, static_cast<uint32_t>(count) * static_cast<uint32_t>(size), 4);
            d.StoreNumber(at + 5, DezIO::eArrayRaw, 4);
            d.StoreNumber(at + 9, static_cast<uint64_t>(D), 4);
            if (B > 0)
                std::memcpy(at + 13, values, static_cast<size_t>(B));
            AddValues(d, 1, 1 + 12 + D);
            return;
        }
    char code = ArrayCode<T>();
    d.Put(&code, 1);
    // Taken after the code byte, so the entry count is at this position, the encoding 4 bytes on
    // and the stored length 8 bytes on, which is where it is patched later.
    long long header = d.Here();
    d.PutNumber(static_cast<uint32_t>(count) * static_cast<uint32_t>(size), 4);
    d.PutNumber(compress ? DezIO::eArrayZlib : DezIO::eArrayRaw, 4);
    // The length before compression stands in until the real one is known. An array stored raw in
    // full needs no patch.
    d.PutNumber(static_cast<uint64_t>(B), 4);
    long long D = 0;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(values);
    if (!compress)
    {
        if (stride == element)
        {
            if (B > 0 && d.Put(src, static_cast<size_t>(B)))
                D = B;
            else if (B > 0)
                D = 0;
        }
        else
        {
            // Gather strided elements into one buffer and write it in large pieces.
            unsigned char stage[65536];
            size_t used = 0;
            for (int e = 0; e < count; ++e)
            {
                const unsigned char* el = src + static_cast<long long>(e) * stride;
                // An element larger than the buffer is written directly, after what was gathered
                // before it, so the order of the elements holds.
                if (element > static_cast<long long>(sizeof stage))
                {
                    if (used && d.Put(stage, used))
                        D += static_cast<long long>(used);
                    used = 0;
                    if (d.Put(el, static_cast<size_t>(element)))
                        D += element;
                    continue;
                }
                if (used + static_cast<size_t>(element) > sizeof stage)
                {
                    if (d.Put(stage, used))
                        D += static_cast<long long>(used);
                    used = 0;
                }
                std::memcpy(stage + used, el, static_cast<size_t>(element));
                used += static_cast<size_t>(element);
            }
            if (used && d.Put(stage, used))
                D += static_cast<long long>(used);
        }
    }
    else
    {
        D = 0;
        const bool ok = DeflateArray(d, src, count, element, stride, D);
        if (!ok || D > kMax32)
            status.SetCode(DezStatus::eFailure, "Error writing compressed array data");
    }
    // D is the number of bytes that went out. It differs from B after compression or a refused
    // write, and then the length in the array's header is corrected to match.
    if (D != B)
    {
        unsigned char bytes[4];
        const uint64_t size = static_cast<uint64_t>(std::min(D, kMax32));
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<unsigned char>(size >> (d.mBigEndian ? 8 * (3 - i) : 8 * i));
        d.PatchAt(header + 8, bytes, 4);
    }
    // The whole array counts as a single value whatever its number of entries; the 13 extra bytes
    // are the code and the three header numbers.
    d.SetValueCount(d.mLevel, d.GetValueCount(d.mLevel) + 1);
    d.SetValueSize(d.mLevel, d.GetValueSize(d.mLevel) + 1 + 12 + D);
}

template <typename T>
void WriteArray(DezIO::InternalImpl& d, DezStatus& status, int count, const T* values, int size, int stride)
{
    if (!ValidateArray(d, status, count, values, size, static_cast<int>(sizeof(T))))
        return;
    // A stride of 0 means that the elements lie side by side; it is turned into the real distance
    // here, so the functions below can use it as it is.
    long long step = stride == 0 ? static_cast<long long>(size) * static_cast<long long>(sizeof(T)) : stride;
    if constexpr (std::is_floating_point_v<T>)
        if (!AllFinite(values, count, size, step)) [[unlikely]]
            NoteNonFinite(d);
    if (d.mBinary)
        WriteArrayBinary(d, status, count, values, size, step);
    else
        WriteArrayText(d, count, values, size, step);
    // Runs for an array of 0 entries too, as that is still a value and the next one needs a
    // separator.
    ++d.mFieldOpen;
    d.CheckFileError(false);
}
} // namespace

namespace
{
template <typename T>
void AnnounceArray(DezIO::InternalImpl& d, int count, const T* values, int size, int stride)
{
    constexpr int width = static_cast<int>(sizeof(T));
    // An announcement is only a hint: whatever is turned down here is left without a status and is
    // simply deflated when it is written. The values must stay unchanged until the array is
    // written or the announcements are dropped.
    if (!d.mBinary || !values || count <= 0 || size <= 0 || stride < 0)
        return;
    const long long element = static_cast<long long>(size) * width;
    const long long step = stride == 0 ? element : stride;
    if (!CompressesArray(d, values, count, size, step, width))
        return;
    if (!d.mDeflateAhead)
    {
        const int spare = DezDeflateAhead::SpareProcessors();
        // Without a spare processor no worker is set up, and WriteArrayBinary deflates on the
        // calling thread.
        if (spare == 0)
            return;
        d.mDeflateAhead = std::make_unique<DezDeflateAhead>(spare);
    }
    const DezDeflateAhead::Array array{reinterpret_cast<const unsigned char*>(values), count, element, step,
                                       ArrayLevel(d)};
    // An array equal to one announced before is not deflated twice: it is written with
    // that one's kept stream.
    if (static_cast<size_t>(count) * static_cast<size_t>(element) >= kReuseMinimum)
        if (const DezDeflateAhead::Array same = d.mDeflateAhead->FindSameBytes(array); same.src)
        {
            // The new array comes first and the one it equals second, the order in which
            // KeptForTwin reads the pair.
            d.mAheadTwins.emplace_back(array, same);
            return;
        }
    d.mDeflateAhead->Add(array);
}
} // namespace

void DezIO::FieldWriteArrayAheadI(int count, const int* values, int size, int stride)
{
    AnnounceArray(*mImpl, count, values, size, stride);
}
void DezIO::FieldWriteArrayAheadD(int count, const double* values, int size, int stride)
{
    AnnounceArray(*mImpl, count, values, size, stride);
}
void DezIO::FieldWriteArraysAheadDrop()
{
    if (mImpl->mDeflateAhead)
        mImpl->mDeflateAhead->Drop();
    // The announced arrays may be gone from here on: nothing refers to them.
    mImpl->mAheadTwins.clear();
    // The streams themselves stay usable for equal bytes through FindDeflated; only the link to an
    // address goes, since other data could later lie at the same place.
    for (DezDeflatedArray& kept : mImpl->mDeflatedArrays)
        kept.announced = DezDeflateAhead::Array();
}

// The typed array calls differ only in T, which decides the array code, the element width and the
// text format. `count` is the number of elements, `size` the values in each and `stride` the bytes
// from one element to the next.
void DezIO::FieldWriteArrayB(int count, const bool* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArraySBytes(int count, const signed char* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayBytes(int count, const unsigned char* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayShort(int count, const short* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayUShort(int count, const unsigned short* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayI(int count, const int* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayUI(int count, const unsigned int* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayLL(int count, const long long* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayULL(int count, const unsigned long long* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayF(int count, const float* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}
void DezIO::FieldWriteArrayD(int count, const double* values, int size, int stride)
{
    WriteArray(*mImpl, mStatus, count, values, size, stride);
}

// ---------------------------------------------------------------------------
// Complete fields: begin, value, end.

#define DEZ_COMPLETE_FIELD(Op, Type)                                                                         \
    void DezIO::Op(const char* name, Type value)                                                             \
    {                                                                                                        \
        FieldWriteBegin(name);                                                                               \
        Op(value);                                                                                           \
        FieldWriteEnd();                                                                                     \
    }

// Each use defines the overload that takes a name and writes a whole field through the one-value
// call of the same name. FieldWriteEnd runs even when the value was refused; the failure remains
// in the status for the caller to check.
DEZ_COMPLETE_FIELD(FieldWriteCH, char)
DEZ_COMPLETE_FIELD(FieldWriteC, const char*)
DEZ_COMPLETE_FIELD(FieldWriteS, const char*)
DEZ_COMPLETE_FIELD(FieldWriteS, const DezString&)
DEZ_COMPLETE_FIELD(FieldWriteObjectReference, const char*)
DEZ_COMPLETE_FIELD(FieldWriteB, bool)
DEZ_COMPLETE_FIELD(FieldWriteI, int)
DEZ_COMPLETE_FIELD(FieldWriteUI, unsigned int)
DEZ_COMPLETE_FIELD(FieldWriteLL, long long)
DEZ_COMPLETE_FIELD(FieldWriteULL, unsigned long long)
DEZ_COMPLETE_FIELD(FieldWriteByte, signed char)
DEZ_COMPLETE_FIELD(FieldWriteUByte, unsigned char)
DEZ_COMPLETE_FIELD(FieldWriteShort, short)
DEZ_COMPLETE_FIELD(FieldWriteUShort, unsigned short)
DEZ_COMPLETE_FIELD(FieldWriteF, float)
DEZ_COMPLETE_FIELD(FieldWriteD, double)
DEZ_COMPLETE_FIELD(FieldWrite3F, const float*)
DEZ_COMPLETE_FIELD(FieldWrite4F, const float*)
DEZ_COMPLETE_FIELD(FieldWrite3D, const double*)
DEZ_COMPLETE_FIELD(FieldWrite4D, const double*)
DEZ_COMPLETE_FIELD(FieldWriteT, DezTime)
DEZ_COMPLETE_FIELD(FieldWriteTS, DezTimeSpan)

#undef DEZ_COMPLETE_FIELD

void DezIO::FieldWriteFn(const char* name, const float* values, unsigned int count)
{
    // A null list or a count of 0 gives a field with a name and no values.
    FieldWriteBegin(name);
    FieldWriteFn(values, count);
    FieldWriteEnd();
}

void DezIO::FieldWriteDn(const char* name, const double* values, unsigned int count)
{
    FieldWriteBegin(name);
    FieldWriteDn(values, count);
    FieldWriteEnd();
}

void DezIO::FieldWriteR(const char* name, const void* data, int size)
{
    // Writes a single raw value, so the data must fit GetFieldRMaxChunkSize. Longer data in a text
    // file needs the separate begin, value and end calls, with one FieldWriteR per chunk.
    FieldWriteBegin(name);
    FieldWriteR(data, size);
    FieldWriteEnd();
}

} // namespace diviva
