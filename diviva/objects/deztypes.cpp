/*
 * Builds, destroys, frees and compares single values of a type chosen at run time behind untyped
 * pointers, and implements the small value classes that some of those types use. A size table
 * gives the bytes a value takes and, in the small-buffer functions, decides between the caller's
 * own storage and the heap. Allocation reserves memory and then constructs in it; release
 * destructs first and then frees, so both sides must be called with the same type and capacity.
 * Blobs share their bytes through a counter, while dates, colours, half floats and distances are
 * plain values.
 */
#include "diviva/objects/deztypes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <strings.h>

#include "diviva/objects/dezalloc.h"

namespace diviva
{

namespace
{
// Size and component count of the types 0 to 23; the string list (-17) is handled apart.
struct TypeFacts
{
    unsigned char mSize;
    unsigned char mComponents;
};
// Indexed by the enum value, so the order must follow EDezType: eDezDouble3 is 14 and finds {24,
// 3}. A component count of 0 marks types that are not numeric, such as strings, times and blobs.
constexpr TypeFacts kFacts[eDezTypeCount] = {
    {0, 0}, {1, 1},  {1, 1},  {2, 1},  {2, 1},    {4, 1}, {8, 1}, {8, 1}, {2, 1}, {1, 1},  {4, 1},  {4, 1},
    {8, 1}, {16, 2}, {24, 3}, {32, 4}, {128, 16}, {4, 1}, {8, 0}, {8, 0}, {8, 0}, {24, 0}, {24, 0}, {10, 0}};

// The table's byte sizes must match the real classes, because DezTypeAllocate reserves exactly
// that many bytes before constructing in them.
static_assert(sizeof(DezString) == 8);
static_assert(sizeof(DezDouble4x4) == 128);

bool IsType(EDezType type)
{
    return type == eDezStringList || (type > eDezUndefined && type < eDezTypeCount);
}
} // namespace

size_t DezTypeSizeOf(EDezType type)
{
    if (type == eDezStringList)
        return 4;
    if (type < eDezUndefined || type >= eDezTypeCount)
        return 0;
    return kFacts[type].mSize;
}

int DezTypeComponentCount(EDezType type)
{
    if (type == eDezStringList)
        return 1;
    if (type < eDezUndefined || type >= eDezTypeCount)
        return 0;
    return kFacts[type].mComponents;
}

bool DezTypeConstruct(EDezType type, void* where)
{
    if (!IsType(type))
        return false;
    switch (type)
    {
    case eDezString:
        new (where) DezString();
        break;
    case eDezBlob:
        new (where) DezBlob();
        break;
    case eDezDistance:
        new (where) DezDistance();
        break;
    case eDezDateTime:
        new (where) DezDateTime();
        break;
    default:
        // Numbers, vectors, matrices, half floats, times and references are all-zero bytes.
        std::memset(where, 0, DezTypeSizeOf(type));
        break;
    }
    return true;
}

void DezTypeDestruct(EDezType type, void* where)
{
    switch (type)
    {
    case eDezString:
        static_cast<DezString*>(where)->~DezString();
        break;
    case eDezBlob:
        static_cast<DezBlob*>(where)->~DezBlob();
        break;
    case eDezDistance:
        static_cast<DezDistance*>(where)->~DezDistance();
        break;
    default:
        break;
    }
}

void* DezTypeAllocate(EDezType type)
{
    if (!IsType(type))
        return nullptr;
    void* value = DezMalloc(DezTypeSizeOf(type));
    DezTypeConstruct(type, value);
    return value;
}

bool DezTypeAllocate(EDezType type, void*& storage, size_t capacity)
{
    if (!IsType(type))
        return false;
    // With a capacity of 8, a double (8 bytes) is built inside the pointer variable itself, while
    // a DezDouble2 (16 bytes) goes to the heap and only its address is stored.
    if (DezTypeSizeOf(type) > capacity)
    {
        storage = DezTypeAllocate(type);
        return storage != nullptr;
    }
    return DezTypeConstruct(type, &storage);
}

bool DezTypeDeallocate(EDezType type, void* value)
{
    if (!value)
        return true;
    if (!IsType(type))
        return false;
    DezTypeDestruct(type, value);
    DezFree(value);
    return true;
}

bool DezTypeDeallocate(EDezType type, void*& storage, size_t capacity)
{
    // Repeats the size test of the small-buffer DezTypeAllocate, so a different capacity would
    // make it treat inline bytes as a pointer, or a pointer as a value.
    if (DezTypeSizeOf(type) > capacity)
        return DezTypeDeallocate(type, storage);
    if (!IsType(type))
        return false;
    DezTypeDestruct(type, &storage);
    return true;
}

namespace
{
// Copies both operands into locals before comparing, so the buffers need not be aligned for T.
// With float or double, NaN differs from itself and -0.0 equals 0.0.
template <class T> bool Same(const void* a, const void* b)
{
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}
template <int N> bool SameDoubles(const void* a, const void* b)
{
    const double* x = static_cast<const double*>(a);
    const double* y = static_cast<const double*>(b);
    for (int i = 0; i < N; ++i)
        if (!(x[i] == y[i]))
            return false;
    return true;
}
} // namespace

// Integers are compared by width only, since equal bits mean equal values whatever the sign. Half
// floats go by bits too, so +0 and -0 differ there.
bool DezTypeCompare(const void* a, const void* b, EDezType type)
{
    switch (type)
    {
    case eDezChar:
    case eDezUChar:
    case eDezBool:
        return Same<unsigned char>(a, b);
    case eDezShort:
    case eDezUShort:
    case eDezHalfFloat:
        return Same<unsigned short>(a, b);
    case eDezUInt:
    case eDezInt:
    case eDezEnum:
    case eDezStringList:
        return Same<uint32_t>(a, b);
    case eDezLongLong:
    case eDezULongLong:
    case eDezTime:
        return Same<uint64_t>(a, b);
    case eDezFloat:
        return Same<float>(a, b);
    case eDezDouble:
        return Same<double>(a, b);
    case eDezDouble2:
        return SameDoubles<2>(a, b);
    case eDezDouble3:
        return SameDoubles<3>(a, b);
    case eDezDouble4:
        return SameDoubles<4>(a, b);
    case eDezDouble4x4:
        return SameDoubles<16>(a, b);
    case eDezString:
        return std::strcmp(static_cast<const DezString*>(a)->Buffer(),
                           static_cast<const DezString*>(b)->Buffer()) == 0;
    case eDezBlob:
        return *static_cast<const DezBlob*>(a) == *static_cast<const DezBlob*>(b);
    case eDezDistance:
        return *static_cast<const DezDistance*>(a) == *static_cast<const DezDistance*>(b);
    case eDezDateTime:
        return *static_cast<const DezDateTime*>(a) == *static_cast<const DezDateTime*>(b);
    default:
        return false;
    }
}

// ---- DezColor

namespace
{
double Clamp01(double v)
{
    if (v < 0.0)
        return 0.0;
    if (v > 1.0)
        return 1.0;
    return v; // NaN passes unchanged
}
} // namespace

DezColor::DezColor(double red, double green, double blue, double alpha)
{
    Set(red, green, blue, alpha);
}

DezColor::DezColor(const DezDouble3& rgb, double alpha)
{
    Set(rgb[0], rgb[1], rgb[2], alpha);
}

DezColor::DezColor(const DezDouble4& rgba)
{
    Set(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void DezColor::Set(double red, double green, double blue, double alpha)
{
    mRed = Clamp01(red);
    mGreen = Clamp01(green);
    mBlue = Clamp01(blue);
    mAlpha = Clamp01(alpha);
}

// Clamps again on assignment because the components are public and may have been written out of
// range directly; the defaulted copy constructor takes them as they are.
DezColor& DezColor::operator=(const DezColor& other)
{
    Set(other.mRed, other.mGreen, other.mBlue, other.mAlpha);
    return *this;
}

DezColor& DezColor::operator=(const DezDouble3& rgb)
{
    Set(rgb[0], rgb[1], rgb[2], mAlpha);
    return *this;
}

DezColor& DezColor::operator=(const DezDouble4& rgba)
{
    Set(rgba[0], rgba[1], rgba[2], rgba[3]);
    return *this;
}

bool DezColor::IsValid() const
{
    for (int i = 0; i < 4; ++i)
        if (!((*this)[i] >= 0.0 && (*this)[i] <= 1.0))
            return false;
    return true;
}

bool DezColor::operator==(const DezColor& other) const
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs((*this)[i] - other[i]) <= 1e-6))
            return false;
    return true;
}

double& DezColor::operator[](int index)
{
    double* c[4] = {&mRed, &mGreen, &mBlue, &mAlpha};
    return *c[index & 3];
}

const double& DezColor::operator[](int index) const
{
    const double* c[4] = {&mRed, &mGreen, &mBlue, &mAlpha};
    return *c[index & 3];
}

// ---- DezHalfFloat

unsigned short DezHalfFloat::FtoHF(const float* value)
{
    uint32_t bits;
    std::memcpy(&bits, value, sizeof bits);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t e = (bits >> 23) & 0xFFu;
    const uint32_t m = bits & 0x7FFFFFu;
    // Exponent 143 stands for 2^16, beyond the largest half of 65504, so everything from there on
    // becomes infinity; a NaN keeps its sign and gets a full mantissa.
    if (e >= 143)
    {
        if (e == 255 && m != 0)
            return static_cast<unsigned short>(sign | 0x7C00u | 0x3FFu);
        return static_cast<unsigned short>(sign | 0x7C00u);
    }
    // Normal range from 2^-14 up: the bias changes from 127 to 15, hence the 112, and 13 mantissa
    // bits are cut. 1.0f has exponent 127, giving 15 << 10 = 0x3C00; 65535.0f is cut to 0x7BFF,
    // which is 65504.
    if (e >= 113)
        return static_cast<unsigned short>(sign | ((e - 112) << 10) | (m >> 13));
    // Smaller values become subnormals counted in steps of 2^-24. For 2^-15 the exponent is 112,
    // the shift 14, and 0x800000 >> 14 gives 512 steps.
    const uint32_t shift = 126 - e;
    // A shift of 24 drops the whole 24-bit significand, and one of 32 or more would be undefined,
    // so such values end as zero of their sign.
    if (shift >= 24)
        return static_cast<unsigned short>(sign);
    const uint32_t significand = m | 0x800000u;
    return static_cast<unsigned short>(sign | (significand >> shift));
}

float DezHalfFloat::HFtoF(unsigned short half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t e = (half >> 10) & 0x1Fu;
    uint32_t m = half & 0x3FFu;
    uint32_t bits;
    if (e == 31)
        bits = sign | 0x7F800000u | (m ? 0x7FFFFFu : 0u);
    else if (e != 0)
        bits = sign | ((e + 112) << 23) | (m << 13);
    else if (m == 0)
        bits = sign;
    else
    {
        // Subnormal: normalise so that bit 10 is set, one exponent step per shift.
        uint32_t exponent = 113; // 2^-14 biased by 127
        // For the smallest half, m = 1, ten shifts reach 0x400 and lower the exponent from 113 to
        // 103, which is 2^-24. The loop ends because m is not zero here.
        while (!(m & 0x400u))
        {
            m <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((m & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// ---- DezBlob

DezBlob::DezBlob(int size) : DezBlob()
{
    if (size <= 0)
        return; // an empty blob never records a negative size
    // The delegated constructor has already completed, so if the next allocation throws, the
    // destructor runs and releases this counter.
    mRefCount = static_cast<int*>(DezMalloc(sizeof(int)));
    *mRefCount = 1;
    mData = DezMalloc(static_cast<size_t>(size));
    mSize = size;
}

DezBlob::DezBlob(const void* data, int size) : DezBlob()
{
    Assign(data, size);
}

// Copies share both heap blocks, so the counter must go up with each one; an empty blob has no
// counter to raise. The counter is a plain int, not an atomic one.
DezBlob::DezBlob(const DezBlob& other) : mRefCount(other.mRefCount), mData(other.mData), mSize(other.mSize)
{
    if (mRefCount)
        ++*mRefCount;
}

DezBlob& DezBlob::operator=(const DezBlob& other)
{
    // Without this test, assigning a blob to itself would clear it and then copy the cleared
    // members.
    if (this == &other)
        return *this;
    Clear();
    mRefCount = other.mRefCount;
    mData = other.mData;
    mSize = other.mSize;
    if (mRefCount)
        ++*mRefCount;
    return *this;
}

// The source must not lie in a buffer this blob is the last owner of, since Clear frees that
// buffer before the copy.
void DezBlob::Assign(const void* data, int size)
{
    Clear();
    if (size <= 0)
        return;
    // Both blocks are held in locals until they exist, so a failed allocation leaves an empty blob
    // and no stray counter.
    int* count = static_cast<int*>(DezMalloc(sizeof(int)));
    void* bytes;
    try
    {
        bytes = DezMalloc(static_cast<size_t>(size));
    }
    catch (...)
    {
        DezFree(count);
        throw;
    }
    *count = 1;
    if (data)
        std::memcpy(bytes, data, static_cast<size_t>(size));
    mRefCount = count;
    mData = bytes;
    mSize = size;
}

void DezBlob::Clear()
{
    if (mRefCount && --*mRefCount == 0)
    {
        DezFree(mData);
        DezFree(mRefCount);
    }
    mRefCount = nullptr;
    mData = nullptr;
    mSize = 0;
}

void* DezBlob::Modify()
{
    // With two owners, keep raises the count to 3, Assign lowers it to 2 and copies, and the end
    // of keep leaves 1 for the other owner.
    if (mRefCount && *mRefCount > 1)
    {
        // Copy the shared bytes aside first: Assign releases our reference.
        DezBlob keep(*this);
        Assign(keep.mData, keep.mSize);
    }
    // The pointer is good for private writes only until the blob is copied, because a copy shares
    // the same bytes.
    return mData;
}

bool DezBlob::operator==(const DezBlob& other) const
{
    if (mSize != other.mSize)
        return false;
    if (mSize <= 0 || mData == other.mData)
        return true;
    return std::memcmp(mData, other.mData, static_cast<size_t>(mSize)) == 0;
}

// ---- DezDateTime

DezDateTime::DezDateTime(int day, int month, int year, int hour, int minute, int second, int millisecond)
{
    // Values are cut before they are checked: day 257 becomes 1 and passes, day 32 stays 32 and
    // clears everything.
    mDay = static_cast<unsigned char>(day);
    mMonth = static_cast<unsigned char>(month);
    mYear = static_cast<short>(static_cast<uint16_t>(year));
    mHour = static_cast<unsigned char>(hour);
    mMinute = static_cast<unsigned char>(minute);
    mSecond = static_cast<unsigned char>(second);
    mMillisecond = static_cast<unsigned short>(millisecond);
    if (!isValid())
        Clear();
}

void DezDateTime::Clear()
{
    mMillisecond = 0;
    mYear = 0;
    mMonth = 0;
    mDay = 0;
    mHour = 0;
    mMinute = 0;
    mSecond = 0;
}

bool DezDateTime::isValid() const
{
    // The day is held against 31 for each month, so 31 February counts as valid.
    return mMonth >= 1 && mMonth <= 12 && mDay >= 1 && mDay <= 31 && mYear >= 0 && mHour <= 23 &&
           mMinute <= 59 && mSecond <= 59 && mMillisecond <= 999;
}

void DezDateTime::setDate(int day, int month, int year)
{
    mDay = static_cast<unsigned char>(day);
    mMonth = static_cast<unsigned char>(month);
    mYear = static_cast<short>(static_cast<uint16_t>(year));
    if (!isValid())
        Clear();
}

// The date takes part in the check too, so on a cleared value the date must be set first;
// otherwise the time just stored is wiped again.
void DezDateTime::setTime(int hour, int minute, int second, int millisecond)
{
    mHour = static_cast<unsigned char>(hour);
    mMinute = static_cast<unsigned char>(minute);
    mSecond = static_cast<unsigned char>(second);
    mMillisecond = static_cast<unsigned short>(millisecond);
    if (!isValid())
        Clear();
}

DezString DezDateTime::toString() const
{
    if (!isValid())
        return DezString();
    char text[80];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d.%03d", mDay, mMonth, mYear, mHour,
                  mMinute, mSecond, mMillisecond);
    return DezString(text);
}

namespace
{
// One "%d" of the text form: blanks skipped, an optional sign, at least one digit.
// Values beyond the int range saturate instead of being undefined.
bool ReadNumber(const char*& p, long& out)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    char* end = nullptr;
    out = std::strtol(p, &end, 10);
    if (end == p)
        return false;
    p = end;
    return true;
}
} // namespace

bool DezDateTime::fromString(const char* text)
{
    if (!text)
        return false;
    long v[7];
    const char separators[7] = {'/', '/', ' ', ':', ':', '.', 0};
    const char* p = text;
    // Each pass reads one number and then its separator. "05/03/2021 14:07:09.5" gives 5, 3, 2021,
    // 14, 7, 9, 5, so the last part is whole milliseconds, not a fraction.
    for (int i = 0; i < 7; ++i)
    {
        if (!ReadNumber(p, v[i]))
            return false;
        if (separators[i] == ' ')
            continue; // a blank in the form matches any run of blanks, also none
        // The last separator is 0, so text behind the milliseconds is ignored. At the end of the
        // text the comparison fails and returns before p is read again.
        if (separators[i] && *p++ != separators[i])
            return false;
    }
    // A number too wide for its field is refused rather than cut into a valid one.
    const long high[7] = {31, 12, 32767, 23, 59, 59, 999};
    for (int i = 0; i < 7; ++i)
        if (v[i] < 0 || v[i] > high[i])
            return false;
    DezDateTime parsed(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                       static_cast<int>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5]),
                       static_cast<int>(v[6]));
    if (!parsed.isValid())
        return false;
    *this = parsed;
    return true;
}

DezDateTime DezDateTime::currentDateTimeGMT()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return DezDateTime();
    return DezDateTime(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                       local.tm_sec, 0);
}

bool DezDateTime::operator==(const DezDateTime& other) const
{
    return mMillisecond == other.mMillisecond && mYear == other.mYear && mMonth == other.mMonth &&
           mDay == other.mDay && mHour == other.mHour && mMinute == other.mMinute && mSecond == other.mSecond;
}

// ---- DezDistance

namespace
{
struct UnitAlias
{
    const DezSystemUnit* mUnit;
    const char* mNames[5];
};
const UnitAlias kUnitAliases[] = {
    {&DezSystemUnit::mm, {"mm", "millimeter", "millimetre", "millimeters", "millimetres"}},
    {&DezSystemUnit::cm, {"cm", "centimeter", "centimetre", "centimeters", "centimetres"}},
    {&DezSystemUnit::dm, {"dm", "decimeter", "decimetre", "decimeters", "decimetres"}},
    {&DezSystemUnit::m, {"m", "meter", "metre", "meters", "metres"}},
    {&DezSystemUnit::km, {"km", "kilometer", "kilometre", "kilometers", "kilometres"}},
    {&DezSystemUnit::Inch, {"in", "inch", "\"", "inches", nullptr}},
    {&DezSystemUnit::Foot, {"ft", "foot", "'", "feet", nullptr}},
    {&DezSystemUnit::Yard, {"yd", "yard", "yards", nullptr, nullptr}},
    {&DezSystemUnit::Mile, {"mi", "mile", "miles", nullptr, nullptr}},
};
} // namespace

// Matching ignores case, so "CM" finds "cm". A null or unknown name keeps the unit set in the
// initialiser list.
DezDistance::DezDistance(float value, const char* unitName) : mValue(value), mUnit(1.0, 1.0)
{
    if (!unitName)
        return;
    for (const UnitAlias& alias : kUnitAliases)
        for (const char* name : alias.mNames)
            if (name && strcasecmp(name, unitName) == 0)
            {
                mUnit = *alias.mUnit;
                return;
            }
}

float DezDistance::valueAs(const DezSystemUnit& target) const
{
    // The product is formed in double, so the range test below sees the true magnitude. NaN fails
    // both comparisons and is returned as NaN.
    const double v = static_cast<double>(mValue) * mUnit.GetConversionFactorTo(target);
    // Beyond the float range the result is the infinity of that sign, never undefined.
    if (v > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (v < -static_cast<double>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

} // namespace diviva
