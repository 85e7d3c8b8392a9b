// Value types of properties.
//
// EDezType names the value type of every property value; the functions below
// allocate, free and compare one value of a type through an untyped buffer. The
// small value classes DezColor, DezHalfFloat, DezBlob, DezDateTime and DezDistance
// are the representations some of these types use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diviva/math/dezmath.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

/// Value type of a property value or data type.
enum EDezType : int
{
    eDezStringList = -17, ///< 32-bit index into a string list
    eDezUndefined = 0,
    eDezChar,
    eDezUChar,
    eDezShort,
    eDezUShort,
    eDezUInt,
    eDezLongLong,
    eDezULongLong,
    eDezHalfFloat,
    eDezBool,
    eDezInt,
    eDezFloat,
    eDezDouble,
    eDezDouble2,
    eDezDouble3,
    eDezDouble4,
    eDezDouble4x4,
    eDezEnum,
    eDezString,
    eDezTime,
    eDezReference,
    eDezBlob,
    eDezDistance,
    eDezDateTime,
    eDezTypeCount
};

/// Byte size of one value of the type; 0 for undefined and for values that are no type.
size_t DezTypeSizeOf(EDezType type);
/// Number of numeric components (1 for scalars, 2 to 16 for vectors and matrices, else 0).
int DezTypeComponentCount(EDezType type);

/// One zero value of the type on the library heap; null for undefined and no type.
void* DezTypeAllocate(EDezType type);
/// Small-buffer form: a type larger than `capacity` goes to the heap and its pointer
/// into `storage`; otherwise the zero value is built in the bytes of `storage` itself.
bool DezTypeAllocate(EDezType type, void*& storage, size_t capacity);
/// Destroys and frees a value made by DezTypeAllocate(type); true for null.
bool DezTypeDeallocate(EDezType type, void* value);
/// Counterpart of the small-buffer DezTypeAllocate.
bool DezTypeDeallocate(EDezType type, void*& storage, size_t capacity);
/// Equality of two values of one type (references and undefined never compare equal).
bool DezTypeCompare(const void* a, const void* b, EDezType type);

/// Builds the zero value of the type at `where` (which must hold DezTypeSizeOf bytes).
bool DezTypeConstruct(EDezType type, void* where);
/// Destroys a value built by DezTypeConstruct without freeing its memory.
void DezTypeDestruct(EDezType type, void* where);

/// RGBA colour with every component clamped to [0, 1] (NaN passes unchanged).
class DezColor
{
public:
    /// Opaque white.
    DezColor() : mRed(1.0), mGreen(1.0), mBlue(1.0), mAlpha(1.0) {}
    DezColor(double red, double green, double blue, double alpha = 1.0);
    DezColor(const DezDouble3& rgb, double alpha = 1.0);
    explicit DezColor(const DezDouble4& rgba);
    DezColor(const DezColor& other) = default;

    /// Clamps and stores the four components.
    void Set(double red, double green, double blue, double alpha = 1.0);
    DezColor& operator=(const DezColor& other);
    /// Red, green and blue; alpha is kept.
    DezColor& operator=(const DezDouble3& rgb);
    DezColor& operator=(const DezDouble4& rgba);

    /// Every component lies in [0, 1].
    bool IsValid() const;
    /// Each component within 1e-6.
    bool operator==(const DezColor& other) const;
    bool operator!=(const DezColor& other) const { return !(*this == other); }

    /// Component 0 to 3 (red, green, blue, alpha); not checked.
    double& operator[](int index);
    const double& operator[](int index) const;

    double mRed;
    double mGreen;
    double mBlue;
    double mAlpha;
};

/// IEEE 754 binary16 value.
class DezHalfFloat
{
public:
    DezHalfFloat() : mValue(0) {}
    DezHalfFloat(const DezHalfFloat& other) = default;
    DezHalfFloat(float value) : mValue(FtoHF(&value)) {}
    DezHalfFloat& operator=(const DezHalfFloat& other) = default;

    /// The float the bits denote.
    float value() const { return HFtoF(mValue); }
    /// The 16 raw bits.
    unsigned short internal_value() const { return mValue; }

    bool operator==(const DezHalfFloat& other) const { return mValue == other.mValue; }
    bool operator!=(const DezHalfFloat& other) const { return mValue != other.mValue; }

    /// Float to half bits, truncating the mantissa.
    static unsigned short FtoHF(const float* value);
    /// Half bits to float (exact).
    static float HFtoF(unsigned short bits);

private:
    unsigned short mValue;
};

/// Shared, reference-counted byte buffer with copy on write.
class DezBlob
{
public:
    DezBlob() : mRefCount(nullptr), mData(nullptr), mSize(0) {}
    /// An uninitialised buffer of `size` bytes; a size of 0 or less gives an empty blob.
    explicit DezBlob(int size);
    /// An owned copy of `size` bytes.
    DezBlob(const void* data, int size);
    /// Shares the other blob's buffer.
    DezBlob(const DezBlob& other);
    DezBlob& operator=(const DezBlob& other);
    ~DezBlob() { Clear(); }

    /// Replaces the content by a private copy of `size` bytes (none for 0 or less).
    void Assign(const void* data, int size);
    /// Releases the buffer; the blob is empty afterwards.
    void Clear();
    /// Read access to the bytes (null when empty).
    const void* Access() const { return mData; }
    /// Write access; a shared buffer is copied first.
    void* Modify();
    /// Byte count.
    int Size() const { return mSize; }

    bool operator==(const DezBlob& other) const;
    bool operator!=(const DezBlob& other) const { return !(*this == other); }

private:
    int* mRefCount;
    void* mData;
    int mSize;
};

/// Calendar date and time of day to the millisecond.
class DezDateTime
{
public:
    DezDateTime() { Clear(); }
    /// Stores the values (cut to each field's width); an invalid result is cleared.
    DezDateTime(int day, int month, int year, int hour, int minute, int second, int millisecond);

    /// All fields 0 (not a valid date).
    void Clear();
    /// Month 1-12, day 1-31, year 0-32767, hour 0-23, minute 0-59, second 0-59, ms 0-999.
    bool isValid() const;
    /// Store a date; an invalid result clears the whole value.
    void setDate(int day, int month, int year);
    /// Store a time of day; an invalid result clears the whole value.
    void setTime(int hour, int minute, int second, int millisecond);
    /// "dd/mm/yyyy hh:mm:ss.mmm"; empty for an invalid value.
    DezString toString() const;
    /// Parses the toString form; false and no change when it does not read or is not valid.
    bool fromString(const char* text);
    /// Current calendar time of the local clock, milliseconds 0.
    static DezDateTime currentDateTimeGMT();

    bool operator==(const DezDateTime& other) const;
    bool operator!=(const DezDateTime& other) const { return !(*this == other); }

    unsigned short mMillisecond;
    short mYear;
    unsigned char mMonth;
    unsigned char mDay;
    unsigned char mHour;
    unsigned char mMinute;
    unsigned char mSecond;
};

/// A length with its unit.
class DezDistance
{
public:
    /// 0 centimetres.
    DezDistance() : mValue(0.0f), mUnit() {}
    DezDistance(float value, const DezSystemUnit& unit) : mValue(value), mUnit(unit) {}
    /// The unit is chosen by name ("cm", "inches", "'"...), case-insensitive; centimetres when unknown.
    DezDistance(float value, const char* unitName);
    DezDistance(const DezDistance& other) = default;
    DezDistance& operator=(const DezDistance& other) = default;

    bool operator==(const DezDistance& other) const { return mValue == other.mValue && mUnit == other.mUnit; }
    bool operator!=(const DezDistance& other) const { return !(*this == other); }

    float value() const { return mValue; }
    DezSystemUnit unit() const { return mUnit; }
    /// Abbreviated unit name ("cm", "in" ... or "custom unit").
    const char* unitName() const { return mUnit.GetScaleFactorAsString(true); }
    /// The value converted into the target unit.
    float valueAs(const DezSystemUnit& target) const;
    /// The value in inches.
    float internalValue() const { return valueAs(DezSystemUnit::Inch); }

private:
    float mValue;
    DezSystemUnit mUnit;
};

static_assert(sizeof(DezBlob) == 24);
static_assert(sizeof(DezDistance) == 24);
static_assert(sizeof(DezDateTime) == 10);
static_assert(sizeof(DezHalfFloat) == 2);

} // namespace diviva
