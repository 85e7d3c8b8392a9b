/*
 * Converts one value, given as an untyped pointer and a type tag, into storage of another type. A
 * bit table indexed by source type decides which pairs are accepted; DezTypeCopy consults it
 * before touching memory and then branches on the source type. Plain scalars are read into a
 * Number and written by one shared writer, while vectors, strings, times, blobs, distances and
 * dates take their own branches. Table and branches must change together, because several branches
 * take the destination for granted once the table has let the pair through. No state is kept
 * between calls, and each pointer must refer to a live object of the type its tag names.
 */
#include "diviva/objects/deztypecopy.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

namespace
{
// Destination bits of the acceptance table: bit t for the types 1 to 23, bit 24 for
// the string list.
constexpr uint32_t Bit(EDezType t)
{
    // The string list has its own bit because its tag is not used as a shift count; ValidDst
    // likewise tests it apart from the ordinary range.
    return t == eDezStringList ? (1u << 24) : (1u << static_cast<int>(t));
}
// Widest set, shared by several sources. Acceptance does not promise that the value fits: an Int
// 300 may go to UChar, where the low byte 44 is stored.
constexpr uint32_t kFromNumber = Bit(eDezChar) | Bit(eDezUChar) | Bit(eDezShort) | Bit(eDezUShort) |
                                 Bit(eDezUInt) | Bit(eDezLongLong) | Bit(eDezULongLong) | Bit(eDezHalfFloat) |
                                 Bit(eDezBool) | Bit(eDezInt) | Bit(eDezFloat) | Bit(eDezDouble) |
                                 Bit(eDezDouble2) | Bit(eDezDouble3) | Bit(eDezEnum) | Bit(eDezStringList) |
                                 Bit(eDezString) | Bit(eDezBlob);
// This mask and the next two are each cut from the one before, so a destination added to
// kFromNumber reaches them too. A Short is refused by the 8-bit types although an Int is not.
constexpr uint32_t kFromShort = kFromNumber & ~(Bit(eDezChar) | Bit(eDezUChar));
constexpr uint32_t kFromUShort = kFromShort & ~Bit(eDezShort);
constexpr uint32_t kFromUInt = kFromUShort & ~Bit(eDezUShort);
// Spelled out rather than derived, so a new destination must be added here separately. The 8-bit
// and 16-bit integers and Float are left out, while HalfFloat and Double are in.
constexpr uint32_t kFromLong = Bit(eDezUInt) | Bit(eDezLongLong) | Bit(eDezULongLong) | Bit(eDezHalfFloat) |
                               Bit(eDezBool) | Bit(eDezInt) | Bit(eDezDouble) | Bit(eDezDouble2) |
                               Bit(eDezDouble3) | Bit(eDezEnum) | Bit(eDezStringList) | Bit(eDezString) |
                               Bit(eDezBlob);

// Indexed directly by the source tag, so the rows must stay in the order of the enumerators. A row
// of 0 refuses every destination, even the same type, which is how Undefined and Reference are
// kept out of DezTypeCopy.
constexpr uint32_t kAccepted[eDezTypeCount] = {
    0,           // Undefined
    kFromNumber, // Char
    kFromNumber, // UChar
    kFromShort,  // Short
    kFromUShort, // UShort
    kFromUInt,   // UInt
    kFromLong,   // LongLong
    kFromLong,   // ULongLong
    Bit(eDezHalfFloat) | Bit(eDezFloat) | Bit(eDezDouble) | Bit(eDezDouble2) | Bit(eDezDouble3) |
        Bit(eDezString) | Bit(eDezBlob),                                                     // HalfFloat
    kFromNumber,                                                                             // Bool
    kFromNumber,                                                                             // Int
    kFromNumber,                                                                             // Float
    kFromNumber,                                                                             // Double
    Bit(eDezDouble) | Bit(eDezDouble2) | Bit(eDezString) | Bit(eDezBlob),                    // Double2
    Bit(eDezDouble) | Bit(eDezDouble3) | Bit(eDezDouble4) | Bit(eDezString) | Bit(eDezBlob), // Double3
    Bit(eDezDouble) | Bit(eDezDouble3) | Bit(eDezDouble4) | Bit(eDezString) | Bit(eDezBlob), // Double4
    Bit(eDezDouble) | Bit(eDezDouble4x4) | Bit(eDezString) | Bit(eDezBlob),                  // Double4x4
    kFromNumber,                                                                             // Enum
    Bit(eDezChar) | Bit(eDezUChar) | Bit(eDezShort) | Bit(eDezUShort) | Bit(eDezUInt) | Bit(eDezLongLong) |
        Bit(eDezULongLong) | Bit(eDezBool) | Bit(eDezInt) | Bit(eDezDouble) | Bit(eDezEnum) |
        Bit(eDezStringList) | Bit(eDezString) | Bit(eDezBlob) | Bit(eDezDateTime),               // String
    Bit(eDezDouble) | Bit(eDezString) | Bit(eDezTime) | Bit(eDezBlob),                           // Time
    0,                                                                                           // Reference
    Bit(eDezString) | Bit(eDezBlob),                                                             // Blob
    Bit(eDezHalfFloat) | Bit(eDezFloat) | Bit(eDezDouble) | Bit(eDezString) | Bit(eDezDistance), // Distance
    Bit(eDezString) | Bit(eDezDateTime),                                                         // DateTime
};

bool ValidDst(EDezType t)
{
    return t == eDezStringList || (t > eDezUndefined && t < eDezTypeCount);
}

// Gives the set of destinations for a source. A string list counts as a number and has no row of
// its own; a tag outside the table gives the empty set.
uint32_t AcceptedFrom(EDezType src)
{
    if (src == eDezStringList)
        return kFromNumber;
    // Must come before the lookup, since the tag is used as an array index.
    if (src <= eDezUndefined || src >= eDezTypeCount)
        return 0;
    return kAccepted[src];
}

// Reads through memcpy, so p need not be aligned for T. T must be trivially copyable.
template <class T> T Load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> void Store(void* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// A scalar source read once: integers keep their signedness, floats become double.
struct Number
{
    enum Kind
    {
        eSigned,
        eUnsigned,
        eFloating
    } mKind;
    // Only the member chosen by mKind carries the value; ReadNumber leaves the other two at 0.
    int64_t mSigned;
    uint64_t mUnsigned;
    double mDouble;
};

// Widens a scalar to 64 bits without losing value or sign. HalfFloat and Distance are not read
// here: DezTypeCopy builds their Number itself. An unlisted type would come out as signed 0.
Number ReadNumber(const void* src, EDezType type)
{
    Number n{Number::eSigned, 0, 0, 0.0};
    switch (type)
    {
    case eDezChar:
        n.mSigned = Load<signed char>(src);
        break;
    case eDezShort:
        n.mSigned = Load<short>(src);
        break;
    case eDezInt:
    case eDezEnum:
    case eDezStringList:
        n.mSigned = Load<int32_t>(src);
        break;
    case eDezLongLong:
        n.mSigned = Load<int64_t>(src);
        break;
    // A Bool is read as a byte, not as bool, because loading a bool whose byte is neither 0 nor 1
    // is undefined.
    case eDezUChar:
    case eDezBool:
        n.mKind = Number::eUnsigned;
        n.mUnsigned = Load<unsigned char>(src);
        break;
    case eDezUShort:
        n.mKind = Number::eUnsigned;
        n.mUnsigned = Load<unsigned short>(src);
        break;
    case eDezUInt:
        n.mKind = Number::eUnsigned;
        n.mUnsigned = Load<uint32_t>(src);
        break;
    case eDezULongLong:
        n.mKind = Number::eUnsigned;
        n.mUnsigned = Load<uint64_t>(src);
        break;
    case eDezFloat:
        n.mKind = Number::eFloating;
        n.mDouble = Load<float>(src);
        break;
    case eDezDouble:
        n.mKind = Number::eFloating;
        n.mDouble = Load<double>(src);
        break;
    default:
        break;
    }
    return n;
}

// Truncation toward zero that saturates at the bounds of the intermediate integer
// instead of being undefined; NaN gives 0.
int64_t TruncToInt32(double d)
{
    if (!(d == d))
        return 0;
    // The limits are tested before the cast because an out-of-range conversion from floating point
    // to integer is undefined. 3.9 gives 3, -3.9 gives -3 and 3e9 gives 2147483647.
    if (d >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}
int64_t TruncToInt64(double d)
{
    if (!(d == d))
        return 0;
    // The limit is 2^63 because the largest int64_t has no exact double. -2^63 is exact and fits,
    // so the lower test is strict and lets it reach the cast.
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}
// Negative values wrap instead of becoming 0: -1.0 goes through TruncToInt64 as -1 and comes out
// as 18446744073709551615. From 2^63 up to 2^64 the direct cast is defined and is used.
uint64_t TruncToUInt64(double d)
{
    if (!(d == d))
        return 0;
    if (d >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    if (d >= 9223372036854775808.0)
        return static_cast<uint64_t>(d);
    // Below 2^63 the conversion goes through the signed range, as the hardware does.
    return static_cast<uint64_t>(TruncToInt64(d));
}

// The number as the bits of a 64-bit integer, for cutting to a narrower width.
uint64_t AsBits(const Number& n, EDezType dst)
{
    // Integers are only reinterpreted, since the caller keeps the low bits. For floating values
    // the destination picks the width at which they saturate, and the cut comes afterwards.
    switch (n.mKind)
    {
    case Number::eSigned:
        return static_cast<uint64_t>(n.mSigned);
    case Number::eUnsigned:
        return n.mUnsigned;
    default:
        if (dst == eDezULongLong)
            return TruncToUInt64(n.mDouble);
        // UInt needs the 64-bit step to hold its upper half: 3e9 stays 3000000000, where the
        // 32-bit step would stop at 2147483647. A negative value wraps, so -1.0 becomes 4294967295
        // in a UInt.
        if (dst == eDezUInt || dst == eDezLongLong)
            return static_cast<uint64_t>(TruncToInt64(n.mDouble));
        // The narrower types saturate at 32 bits and are then cut, not clamped to their own range.
        // For UChar, 300.7 becomes 300 and is stored as 44, while 3e9 becomes 2147483647 and is
        // stored as 255.
        return static_cast<uint64_t>(TruncToInt32(n.mDouble));
    }
}

double AsDouble(const Number& n)
{
    switch (n.mKind)
    {
    case Number::eSigned:
        return static_cast<double>(n.mSigned);
    case Number::eUnsigned:
        return static_cast<double>(n.mUnsigned);
    default:
        return n.mDouble;
    }
}

// Double to float without leaving the float range undefined: beyond it the result
// is the infinity of that sign, as IEEE rounding gives.
float NarrowToFloat(double d)
{
    // A NaN fails both comparisons and reaches the cast, which keeps it a NaN.
    if (d > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

float AsFloat(const Number& n)
{
    switch (n.mKind)
    {
    // Integers go straight to float; a detour through double could round a 64-bit value twice.
    // Even the largest uint64_t lies within the float range.
    case Number::eSigned:
        return static_cast<float>(n.mSigned);
    case Number::eUnsigned:
        return static_cast<float>(n.mUnsigned);
    default:
        return NarrowToFloat(n.mDouble);
    }
}

bool IsNonZero(const Number& n)
{
    switch (n.mKind)
    {
    case Number::eSigned:
        return n.mSigned != 0;
    case Number::eUnsigned:
        return n.mUnsigned != 0;
    default:
        return n.mDouble != 0.0; // NaN is not 0
    }
}

// Appends to out, so callers that want only this number clear it first. 0.5 gives 0.500000;
// infinities and NaN come out as words.
void AppendFixed(DezString& out, double value)
{
    // Large enough for every finite double in fixed notation with six decimals.
    char text[400];
    // The longest finite value takes 317 characters: a sign, 309 digits, the point and six
    // decimals. to_chars writes no terminator, so one byte is held back for it.
    std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
    *r.ptr = 0;
    out += text;
}

void WriteNumberText(DezString& out, const Number& n, EDezType srcType)
{
    char text[32];
    std::to_chars_result r{text, std::errc()};
    // Has to come before the switch: a Bool arrives as an unsigned Number and would otherwise be
    // written as 1 or 0. The word true is also what the bool overload of DezTypeCopyStr looks for
    // when reading back.
    if (srcType == eDezBool)
    {
        out = n.mUnsigned ? "true" : "false";
        return;
    }
    switch (n.mKind)
    {
    case Number::eSigned:
        r = std::to_chars(text, text + sizeof text - 1, n.mSigned);
        break;
    case Number::eUnsigned:
        r = std::to_chars(text, text + sizeof text - 1, n.mUnsigned);
        break;
    default:
        // Cleared because AppendFixed appends, whereas the integer cases below replace the whole
        // string by assignment.
        out = DezString();
        AppendFixed(out, n.mDouble);
        return;
    }
    *r.ptr = 0;
    out = text;
}

// Writes a scalar number into an accepted destination.
void WriteNumber(void* dst, EDezType dstType, const Number& n, const void* src, EDezType srcType)
{
    switch (dstType)
    {
    // Signed and unsigned destinations share a store because cutting to the low bits is the same
    // for both: -1 leaves a byte of 255, which a Char reads back as -1.
    case eDezChar:
    case eDezUChar:
        Store<uint8_t>(dst, static_cast<uint8_t>(AsBits(n, dstType)));
        break;
    case eDezShort:
    case eDezUShort:
        Store<uint16_t>(dst, static_cast<uint16_t>(AsBits(n, dstType)));
        break;
    case eDezUInt:
    case eDezInt:
    case eDezEnum:
    case eDezStringList:
        Store<uint32_t>(dst, static_cast<uint32_t>(AsBits(n, dstType)));
        break;
    case eDezLongLong:
    case eDezULongLong:
        Store<uint64_t>(dst, AsBits(n, dstType));
        break;
    // Tests the number itself instead of cutting it, so 0.25 and 256 both give 1, as does NaN.
    case eDezBool:
        Store<uint8_t>(dst, srcType == eDezBool ? Load<uint8_t>(src) : static_cast<uint8_t>(IsNonZero(n)));
        break;
    case eDezFloat:
        Store<float>(dst, AsFloat(n));
        break;
    case eDezDouble:
        Store<double>(dst, AsDouble(n));
        break;
    case eDezHalfFloat:
        *static_cast<DezHalfFloat*>(dst) = DezHalfFloat(AsFloat(n));
        break;
    // A scalar is spread over all components: 2 becomes 2,2 or 2,2,2.
    case eDezDouble2:
    case eDezDouble3:
    {
        const double d = AsDouble(n);
        double* out = static_cast<double*>(dst);
        out[0] = d;
        out[1] = d;
        if (dstType == eDezDouble3)
            out[2] = d;
        break;
    }
    case eDezString:
        WriteNumberText(*static_cast<DezString*>(dst), n, srcType);
        break;
    // A blob takes the raw bytes of the source, not the widened Number, so its length is the size
    // of the source type. This is why src and srcType are passed along with n.
    case eDezBlob:
        static_cast<DezBlob*>(dst)->Assign(src, static_cast<int>(DezTypeSizeOf(srcType)));
        break;
    default:
        break;
    }
}

// Replaces out with the values separated by commas and no spaces: 1 and 2.5 give
// 1.000000,2.500000.
void JoinFixed(DezString& out, const double* values, int count)
{
    out = DezString();
    for (int i = 0; i < count; ++i)
    {
        if (i)
            out += ",";
        AppendFixed(out, values[i]);
    }
}

// dst must already be a constructed object where the type is a string, blob or date, because these
// are assigned to. The numeric helpers return true for whatever text they get, so for accepted
// types only a date can report failure.
bool CopyFromString(void* dst, EDezType dstType, const DezString& text)
{
    switch (dstType)
    {
    case eDezChar:
        return DezTypeCopyStr(*static_cast<signed char*>(dst), text);
    case eDezUChar:
        return DezTypeCopyStr(*static_cast<unsigned char*>(dst), text);
    case eDezShort:
        return DezTypeCopyStr(*static_cast<short*>(dst), text);
    case eDezUShort:
        return DezTypeCopyStr(*static_cast<unsigned short*>(dst), text);
    case eDezUInt:
        return DezTypeCopyStr(*static_cast<unsigned int*>(dst), text);
    case eDezLongLong:
        return DezTypeCopyStr(*static_cast<long long*>(dst), text);
    case eDezULongLong:
        return DezTypeCopyStr(*static_cast<unsigned long long*>(dst), text);
    case eDezBool:
        return DezTypeCopyStr(*static_cast<bool*>(dst), text);
    case eDezInt:
    case eDezEnum:
    case eDezStringList:
        return DezTypeCopyStr(*static_cast<int*>(dst), text);
    case eDezDouble:
        return DezTypeCopyStr(*static_cast<double*>(dst), text);
    case eDezString:
        *static_cast<DezString*>(dst) = text;
        return true;
    case eDezBlob:
        static_cast<DezBlob*>(dst)->Assign(text.Buffer(), static_cast<int>(text.GetLen()));
        return true;
    case eDezDateTime:
        return static_cast<DezDateTime*>(dst)->fromString(text.Buffer());
    default:
        return false;
    }
}

// Expects pairs the table has accepted. That keeps the reads inside the source: a Double2 never
// gets as far as the Double3 or Double4 case.
bool CopyFromVector(void* dst, EDezType dstType, const void* src, EDezType srcType)
{
    const double* v = static_cast<const double*>(src);
    switch (dstType)
    {
    // Only the first component survives; for a matrix that is the first of its elements.
    case eDezDouble:
        Store<double>(dst, v[0]);
        return true;
    case eDezDouble3:
        std::memcpy(dst, v, 3 * sizeof(double));
        return true;
    case eDezDouble4:
        // A Double3 source leaves the fourth component as it was.
        std::memcpy(dst, v, (srcType == eDezDouble3 ? 3 : 4) * sizeof(double));
        return true;
    case eDezDouble2:
    case eDezDouble4x4:
        std::memcpy(dst, v, DezTypeSizeOf(dstType));
        return true;
    case eDezString:
    {
        // A matrix never reaches this count, since DezTypeCopy sends it to the overload for
        // DezDouble4x4 first.
        const int count = srcType == eDezDouble2 ? 2 : srcType == eDezDouble3 ? 3 : 4;
        JoinFixed(*static_cast<DezString*>(dst), v, count);
        return true;
    }
    case eDezBlob:
        static_cast<DezBlob*>(dst)->Assign(src, static_cast<int>(DezTypeSizeOf(srcType)));
        return true;
    default:
        return false;
    }
}
} // namespace

bool DezTypeCanCopy(EDezType dstType, EDezType srcType)
{
    // The order matters: ValidDst has to reject bad tags before Bit uses the tag as a shift count,
    // because a negative or too large shift is undefined.
    return ValidDst(dstType) && (AcceptedFrom(srcType) & Bit(dstType)) != 0;
}

// Returns false with dst untouched when the table refuses the pair. Neither pointer is tested for
// null.
bool DezTypeCopy(void* dst, EDezType dstType, const void* src, EDezType srcType)
{
    if (!DezTypeCanCopy(dstType, srcType))
        return false;

    // Same plain type: a byte copy is exactly what every per-type rule gives.
    if (dstType == srcType && dstType != eDezString && dstType != eDezBlob && dstType != eDezDistance)
    {
        // Strings, blobs and distances are kept out of this shortcut so that they are copied by
        // their own assignment operators. Times and dates do go through it.
        std::memcpy(dst, src, DezTypeSizeOf(dstType));
        return true;
    }

    // Only accepted pairs get here, so some branches below end in a plain else or an untested
    // cast. Adding a destination bit to the Time, Blob or DateTime row without a matching branch
    // would make them cast dst to the wrong type.
    switch (srcType)
    {
    case eDezChar:
    case eDezUChar:
    case eDezShort:
    case eDezUShort:
    case eDezUInt:
    case eDezLongLong:
    case eDezULongLong:
    case eDezBool:
    case eDezInt:
    case eDezFloat:
    case eDezDouble:
    case eDezEnum:
    case eDezStringList:
        WriteNumber(dst, dstType, ReadNumber(src, srcType), src, srcType);
        return true;
    case eDezHalfFloat:
    {
        const DezHalfFloat h = Load<DezHalfFloat>(src);
        if (dstType == eDezString)
        {
            DezString& out = *static_cast<DezString*>(dst);
            out = DezString();
            AppendFixed(out, h.value());
            return true;
        }
        // Handled before the value is widened, so the blob holds the two bytes of the half float
        // itself.
        if (dstType == eDezBlob)
        {
            static_cast<DezBlob*>(dst)->Assign(src, 2);
            return true;
        }
        Number n{Number::eFloating, 0, 0, static_cast<double>(h.value())};
        WriteNumber(dst, dstType, n, src, srcType);
        return true;
    }
    case eDezDouble2:
    case eDezDouble3:
    case eDezDouble4:
    case eDezDouble4x4:
        // Must precede CopyFromVector, which would treat the matrix as four plain numbers without
        // going through the matrix overload.
        if (srcType == eDezDouble4x4 && dstType == eDezString)
            return DezTypeCopy(*static_cast<DezString*>(dst), *static_cast<const DezDouble4x4*>(src));
        return CopyFromVector(dst, dstType, src, srcType);
    case eDezString:
        return CopyFromString(dst, dstType, *static_cast<const DezString*>(src));
    case eDezTime:
    {
        const DezTime& t = *static_cast<const DezTime*>(src);
        if (dstType == eDezDouble)
            Store<double>(dst, t.GetSecondDouble());
        else if (dstType == eDezString)
        {
            char text[128];
            *static_cast<DezString*>(dst) = t.GetTimeString(text, 128, 5);
        }
        else
            static_cast<DezBlob*>(dst)->Assign(src, 8);
        return true;
    }
    case eDezBlob:
        // The contents are not turned into text; each blob gives the same fixed marker.
        if (dstType == eDezString)
            *static_cast<DezString*>(dst) = "<blob>";
        else
            *static_cast<DezBlob*>(dst) = *static_cast<const DezBlob*>(src);
        return true;
    case eDezDistance:
    {
        const DezDistance& d = *static_cast<const DezDistance*>(src);
        if (dstType == eDezString)
            return DezTypeCopy(*static_cast<DezString*>(dst), d);
        if (dstType == eDezDistance)
        {
            *static_cast<DezDistance*>(dst) = d;
            return true;
        }
        // Numeric destinations get internalValue(), while the text form uses value() with the unit
        // name, so the two need not show the same figure.
        Number n{Number::eFloating, 0, 0, static_cast<double>(d.internalValue())};
        WriteNumber(dst, dstType, n, src, srcType);
        return true;
    }
    // The string is the only destination left here, as a date copied to a date was handled by the
    // byte copy above.
    case eDezDateTime:
        *static_cast<DezString*>(dst) = static_cast<const DezDateTime*>(src)->toString();
        return true;
    default:
        return false;
    }
}

// The value is treated as an Int source, so the Int row decides what is accepted and narrower
// destinations keep the low bits.
template <> bool DezTypeCopy<int>(void* dst, EDezType dstType, int value)
{
    return DezTypeCopy(dst, dstType, &value, eDezInt);
}

DezString DezFormatFixed(double value)
{
    DezString out;
    AppendFixed(out, value);
    return out;
}

bool DezTypeCopy(DezString& dst, const DezDouble2& src)
{
    JoinFixed(dst, src.mData, 2);
    return true;
}

bool DezTypeCopy(DezString& dst, const DezDouble3& src)
{
    JoinFixed(dst, src.mData, 3);
    return true;
}

bool DezTypeCopy(DezString& dst, const DezDouble4& src)
{
    JoinFixed(dst, src.mData, 4);
    return true;
}

// Writes the four numbers of mData[0] only; the other rows do not appear in the text.
bool DezTypeCopy(DezString& dst, const DezDouble4x4& src)
{
    JoinFixed(dst, src.mData[0].mData, 4);
    return true;
}

// Gives the number with six decimals, a space and the unit name. The text is built aside and
// replaces dst in one step.
bool DezTypeCopy(DezString& dst, const DezDistance& src)
{
    DezString text;
    AppendFixed(text, src.value());
    text += " ";
    text += src.unitName();
    dst = text;
    return true;
}

// The result is true whatever the text holds, so a caller cannot use it to tell whether a number
// was found.
bool DezTypeCopyStr(double& dst, const DezString& text)
{
    dst = DezTextToDouble(text.Buffer());
    return true;
}

// Only the exact lower-case word counts: True, 1 and the empty string all give false.
bool DezTypeCopyStr(bool& dst, const DezString& text)
{
    dst = std::strcmp(text.Buffer(), "true") == 0;
    return true;
}

// Keeps the low 32 bits of the parsed integer, so a parsed 4294967295 is stored as -1. A Double
// source differs: it saturates at the Int limits.
bool DezTypeCopyStr(int& dst, const DezString& text)
{
    dst = static_cast<int>(static_cast<uint32_t>(DezTextToInteger(text.Buffer())));
    return true;
}

// Cut to the low byte and then read as signed: a parsed 200 is stored as -56.
bool DezTypeCopyStr(signed char& dst, const DezString& text)
{
    dst = static_cast<signed char>(static_cast<uint8_t>(DezTextToInteger(text.Buffer())));
    return true;
}

bool DezTypeCopyStr(unsigned char& dst, const DezString& text)
{
    dst = static_cast<unsigned char>(DezTextToInteger(text.Buffer()));
    return true;
}

bool DezTypeCopyStr(short& dst, const DezString& text)
{
    dst = static_cast<short>(static_cast<uint16_t>(DezTextToInteger(text.Buffer())));
    return true;
}

bool DezTypeCopyStr(unsigned short& dst, const DezString& text)
{
    dst = static_cast<unsigned short>(DezTextToInteger(text.Buffer()));
    return true;
}

bool DezTypeCopyStr(unsigned int& dst, const DezString& text)
{
    dst = static_cast<unsigned int>(DezTextToUnsigned(text.Buffer()));
    return true;
}

bool DezTypeCopyStr(long long& dst, const DezString& text)
{
    dst = DezTextToInteger(text.Buffer());
    return true;
}

// Uses the unsigned reader because values from 2^63 upwards do not fit the signed result used for
// the smaller types.
bool DezTypeCopyStr(unsigned long long& dst, const DezString& text)
{
    dst = DezTextToUnsigned(text.Buffer());
    return true;
}

// The text passes through double and float before it becomes a half. NarrowToFloat turns a value
// beyond the float range into an infinity instead of leaving the cast undefined.
bool DezTypeCopyStr(DezHalfFloat& dst, const DezString& text)
{
    dst = DezHalfFloat(NarrowToFloat(DezTextToDouble(text.Buffer())));
    return true;
}

} // namespace diviva
