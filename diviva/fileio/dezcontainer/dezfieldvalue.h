// One occurrence of a field in a block being read: its values as stored and
// the position of the block nested under it.
//
// Values are not decoded when a block is parsed: a binary instance keeps the
// record's value list and finds each value by offset, a text instance keeps
// its tokens. Getters convert on every call and never fail: a bad index, a
// type that does not fit or a malformed value gives a neutral result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace diviva
{

class DezIOFieldList;

/// Unsigned number of `width` bytes stored little- or big-endian.
inline uint64_t DezLoadUnsigned(const unsigned char* p, int width, bool bigEndian)
{
    // The record heads of a scene of many objects are read several times each: the
    // widths of heads in the machine's own order are one load.
    if (bigEndian == (std::endian::native == std::endian::big))
    {
        if (width == 8)
        {
            uint64_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        if (width == 4)
        {
            uint32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    }
    uint64_t v = 0;
    if (bigEndian)
        for (int i = 0; i < width; ++i)
            v = (v << 8) | p[i];
    else
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | p[i];
    return v;
}

/// Inflates the zlib stream of exactly `length` bytes into exactly `size` bytes at
/// `out`; false when the stream is broken, ends early, or holds more or less.
bool DezInflateExact(const void* stored, size_t length, void* out, size_t size);

/// Element count and elements handed out by an array getter.
template <typename T> struct DezIOFieldArray
{
    int mCount = 0;
    const T* mValues = nullptr;
};

class DezIOFieldInstance
{
public:
    DezIOFieldInstance() = default;
    ~DezIOFieldInstance();
    DezIOFieldInstance(const DezIOFieldInstance&) = delete;
    DezIOFieldInstance& operator=(const DezIOFieldInstance&) = delete;
    /// Back to the state of a new instance, its memory released.
    void Reset();

    /// Takes a binary value list (owned or not) and indexes its values; false
    /// when it is malformed (unknown code, a value starting outside the list,
    /// more values than the bytes can hold).
    bool SetBufferValues(int count, int size, const char* values, bool bigEndian, bool owned);
    /// Appends a copy of a text token; nothing on a binary instance.
    void AddValue(const char* token);
    void AddValue(const char* token, size_t length);

    void SetExtensionPosition(long long position) { mBlockPosition = position; }
    long long GetExtensionPosition() const { return mBlockPosition; }
    /// End of the record that holds the nested block (binary); -1 when unknown.
    void SetExtensionEnd(long long end) { mBlockEnd = end; }
    long long GetExtensionEnd() const { return mBlockEnd; }

    bool IsBinary() const { return mValues != nullptr; }
    int GetValueCount() const { return IsBinary() ? mCount : mTokenCount; }
    /// Type code of value i; "S" outside the values.
    char GetValueType(int i) const;

    char GetValueCH(int i, bool bigEndian);
    const char* GetValueC(int i, bool bigEndian);
    int GetValueI(int i, bool bigEndian) const;
    unsigned int GetValueUI(int i, bool bigEndian) const;
    long long GetValueLL(int i, bool bigEndian) const;
    unsigned long long GetValueULL(int i, bool bigEndian) const;
    short GetValueShort(int i, bool bigEndian) const;
    unsigned short GetValueUShort(int i, bool bigEndian) const;
    signed char GetValueByte(int i, bool bigEndian) const;
    unsigned char GetValueUByte(int i, bool bigEndian) const;
    float GetValueF(int i, bool bigEndian) const;
    double GetValueD(int i, bool bigEndian) const;
    /// Values first to first + count - 1 (all inside the list) into `out`, each as
    /// GetValueI (T int) or GetValueD (T double) gives it, in one pass.
    template <typename T> void GetValuesInto(int first, int count, bool bigEndian, T* out) const;
    /// Raw bytes (in place for binary values, decoded Base64 for text ones).
    const void* GetValueR(int i, bool bigEndian, int* size);

    DezIOFieldArray<signed char> GetValueArraySBytes(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<unsigned char> GetValueArrayBytes(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<bool> GetValueArrayB(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<short> GetValueArrayShort(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<unsigned short> GetValueArrayUShort(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<int> GetValueArrayI(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<unsigned int> GetValueArrayUI(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<long long> GetValueArrayLL(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<unsigned long long> GetValueArrayULL(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<float> GetValueArrayF(int i, bool bigEndian, DezIOFieldList* list);
    DezIOFieldArray<double> GetValueArrayD(int i, bool bigEndian, DezIOFieldList* list);

    /// Inflates `length` stored bytes into exactly `size` bytes of the result
    /// cache; null when the stream is broken, ends early or would exceed size.
    void* DecompressArray(const void* stored, int length, int size);

    /// Array value i handed to storage that `room(context, count)` gives: a compressed
    /// little-endian binary array is inflated straight into it, any other array is
    /// copied there. The count stored, 0 when none, -1 for a stream that cannot be
    /// inflated (as the getters' null).
    template <typename T>
    int GetValueArrayInto(int i, bool bigEndian, DezIOFieldList* list, void* (*room)(void*, int), void* context);

    /// Index of the next value the field reader takes.
    int mReadIndex = 0;

    /// Set by an array read whose stored count differs from the values the array
    /// holds (the read keeps those both give): the count stored (negative for none
    /// that can be taken) and the count held. The field reader takes and clears it.
    bool mCountMismatch = false;
    long long mDeclaredCount = 0;
    long long mHeldCount = 0;
    /// The most bytes a deflated array whose stored count is wrong may inflate to
    /// (the field reader's budget), and whether one was refused for passing it.
    long long mInflateLimit = (1LL << 31) - 1;
    bool mOverLimit = false;

    /// The header of binary array value i: its stored element count, whether it is
    /// deflated, and its stored length. False for an ASCII or a short value.
    bool PeekBinaryArray(int i, bool bigEndian, long long& count, bool& deflated, long long& length) const;

    /// The zero element handed out by failed array reads (lives for the program).
    template <typename T> static const T* ZeroElement();

private:
    /// Frees the blocks the instance owns (most own none: a few tests, no call).
    void ReleaseBlocks();
    template <typename T> DezIOFieldArray<T> GetArray(int i, bool bigEndian, DezIOFieldList* list);
    template <typename T> DezIOFieldArray<T> GetBinaryArray(int i, bool bigEndian);
    template <typename T> DezIOFieldArray<T> GetAsciiArray(int i, DezIOFieldList* list);
    template <typename T> T GetAsciiElement(int i) const;

    /// Offset of value i's type code; -1 outside the values. Inline: every value read
    /// asks for it, some twice.
    long long ValueStart(int i) const
    {
        if (i < 0 || i >= mCount)
            return -1;
        if (i == 0)
            return 0;
        if (mStride > 0)
            return static_cast<long long>(i) * mStride;
        return (mOffsets ? mOffsets[i] : mSmallOffsets[i - 1]) - 1;
    }
    /// Pointer to `width` bytes of value i's data, or null when they run past the list.
    const unsigned char* ValueData(int i, int width) const
    {
        const long long start = ValueStart(i);
        if (start < 0 || start + 1 + width > mSize)
            return nullptr;
        return reinterpret_cast<const unsigned char*>(mValues) + start + 1;
    }
    const char* Token(int i) const;
    /// Replaces the result cache by a block of `size` bytes (16-byte aligned).
    void* ResetCache(size_t size)
    {
        // Most results (names, types, flags) fit the instance's own room, taken without a call.
        if (size <= sizeof(mSmallCache) && (!mCache || mCache == mSmallCache))
        {
            mCache = mSmallCache;
            return mCache;
        }
        return ResetLargeCache(size);
    }
    /// ResetCache for a result that needs a block, or after one had one.
    void* ResetLargeCache(size_t size);

    // Binary values.
    const char* mValues = nullptr;
    int mCount = 0;
    int mSize = 0;
    bool mOwnsValues = false;
    unsigned char mSmallOffsets[8] = {};
    int* mOffsets = nullptr;
    /// Bytes per value when all are of one fixed-size kind (no offsets kept then); 0 otherwise.
    int mStride = 0;

    // Text tokens, each NUL-terminated in one growing arena.
    char* mArena = nullptr;
    size_t mArenaUsed = 0;
    size_t mArenaCapacity = 0;
    size_t* mTokenStarts = nullptr;
    int mTokenCount = 0;
    int mTokenCapacity = 0;

    long long mBlockPosition = 0;
    long long mBlockEnd = -1;

    void* mCache = nullptr;
    /// Holds a result small enough to fit (most strings read: names, types, flags) in
    /// place of an allocation: a scene of many objects reads several per object.
    alignas(16) unsigned char mSmallCache[48];
};

} // namespace diviva
