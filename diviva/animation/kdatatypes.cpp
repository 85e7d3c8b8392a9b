/*
 * Keeps a table of data types sorted by name and converts their values between raw bytes and text.
 * Five kinds fix the storage and the conversions: one double, one 64-bit tick count, or three,
 * four or sixteen doubles. The named types derive from a kind and take over its size and member
 * count, while their base pointer leads back to the kind. Static instances enter themselves in the
 * table from the base constructor, and the KDataTypeGet functions then search it. The value bytes
 * belong to the caller and must be at least mSize long, because the conversions receive a bare
 * pointer and cannot check.
 */
#include "diviva/animation/kdatatypes.h"

#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/deztime.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace diviva
{

namespace
{

// strtod in the "C" number format, whatever the process locale.
double ParseDouble(const char* text, char** end)
{
    // The scan reports how many characters it used; a count of 0 leaves end equal to text, which
    // is how SetBraced recognises a missing number.
    const DezNumberScan<double> number = DezScanReal(text);
    if (end)
        *end = const_cast<char*>(text) + number.used;
    return number.value;
}

double LoadDouble(const void* values, int index)
{
    // Copying the bytes lets the value sit at any address, aligned or not, and avoids reading
    // foreign storage through a double pointer.
    double d;
    std::memcpy(&d, static_cast<const char*>(values) + index * sizeof(double), sizeof d);
    return d;
}

void StoreDouble(void* values, int index, double d)
{
    std::memcpy(static_cast<char*>(values) + index * sizeof(double), &d, sizeof d);
}

void ZeroDoubles(void* values, int count)
{
    for (int i = 0; i < count; ++i)
        StoreDouble(values, i, 0.0);
}

// Longest "%.2f" text of a double: sign, 309 integer digits, point, two decimals.
constexpr int kMaxFixedText = 1 + 309 + 1 + 2;

// Appends `d` with two decimals; `out` has room for kMaxFixedText bytes.
char* AppendFixed(char* out, double d)
{
    // The range is exactly the longest possible text, so every finite double fits. to_chars
    // ignores the locale, which keeps the decimal point a point, and it writes no terminator;
    // CopyCut adds that later.
    const std::to_chars_result r = std::to_chars(out, out + kMaxFixedText, d, std::chars_format::fixed, 2);
    return r.ec == std::errc() ? r.ptr : out;
}

// Copies at most length - 1 bytes of `source` into `text` and zero-fills the rest of
// the buffer up to its terminator at position length - 1.
bool CopyCut(char* text, int length, const char* source, size_t sourceLength)
{
    if (!text || length <= 0)
        return false;
    // One byte is held back for the terminator. With length 8, "{1.00,2.00,3.00}" is cut to the
    // seven characters "{1.00,2" and a zero; with length 1 only the zero is written.
    const size_t room = static_cast<size_t>(length) - 1;
    const size_t n = sourceLength < room ? sourceLength : room;
    std::memcpy(text, source, n);
    // Since n is at most length - 1, at least one zero is always written, so the result is
    // terminated even when the text was cut.
    std::memset(text + n, 0, static_cast<size_t>(length) - n);
    return true;
}

// "{a,b,...}" with `count` members, two decimals each.
bool GetBraced(char* text, int length, const void* value, int count)
{
    if (!text || length <= 0 || !value)
        return false;
    // Sized for sixteen members, the count of the matrix kind: each takes up to kMaxFixedText
    // characters and a separator, plus the braces. A kind with more members needs a larger buffer,
    // because the loop does not check the space left.
    char buffer[16 * (kMaxFixedText + 1) + 2];
    char* p = buffer;
    *p++ = '{';
    for (int i = 0; i < count; ++i)
    {
        if (i)
            *p++ = ',';
        p = AppendFixed(p, LoadDouble(value, i));
    }
    *p++ = '}';
    return CopyCut(text, length, buffer, static_cast<size_t>(p - buffer));
}

// Reads "{a,b,...}" with `count` members. Each member is stored as soon as it is
// parsed, so the members read before a fault keep their new values.
bool SetBraced(const char* text, void* value, int count)
{
    if (!text || !value || *text != '{')
        return false;
    // At the top of each round p stands on the character before a member, the opening brace or a
    // comma, so the number starts at p + 1.
    const char* p = text;
    for (int i = 0; i < count; ++i)
    {
        char* end = nullptr;
        const double d = ParseDouble(p + 1, &end);
        if (end == p + 1)
            return false;
        StoreDouble(value, i, d);
        p = end;
        // A comma must follow each member but the last, which needs the closing brace. For three
        // members "{1,2}" stores 1 and 2, then fails because a comma was expected at the brace.
        // Text after the closing brace is not looked at.
        if (*p != (i + 1 < count ? ',' : '}'))
            return false;
    }
    return true;
}

const char* MemberName(const char* const* names, int count, int index)
{
    // An index outside the range gets "?" and not null, so the result can be printed without a
    // check. The count may be smaller than the array, as when three of the four names in kXYZW are
    // used.
    return index >= 0 && index < count ? names[index] : "?";
}

const char* const kXYZW[] = {"x", "y", "z", "w"};
const char* const kRGBA[] = {"r", "g", "b", "a"};
const char* const kUV[] = {"U", "V"};
const char* const kHSB[] = {"H", "S", "B"};

} // namespace

// ---------------------------------------------------------------------------
// KDataType

KDataType* KDataType::smDataTypes[KDataType::sMaxDataTypes] = {};
// Both the table and its count are constant initialised, so they are ready before the first type's
// constructor runs and registers itself.
int KDataType::smDataTypesCount = 0;

// A type starts as its own base, which stays true for the five kinds; the named types redirect the
// pointer in their own constructor. Registration happens here, before the derived constructor has
// set mSize and mMemberCount, so DataTypesAdd may rely on nothing but the name.
KDataType::KDataType(const char* name, bool registerType) : mName(name), mBaseDataType(this)
{
    if (registerType)
        DataTypesAdd(this);
}

// Ends the object only: the registry keeps its slot.
KDataType::~KDataType() = default;

// The base has no storage format, so Init, Set and Get refuse here and the kinds override them.
bool KDataType::Init(void*)
{
    return false;
}
bool KDataType::Set(const char*, void*)
{
    return false;
}
bool KDataType::Get(char*, int, const void*) const
{
    return false;
}
const char* KDataType::GetMemberName(int) const
{
    // The base answers null, unlike MemberName with its "?", so a caller holding a plain KDataType
    // pointer has to allow for both.
    return nullptr;
}

KDataType* KDataType::GetMemberDataType() const
{
    // Every type but Time is treated as made of numbers, whatever its member count: a matrix
    // answers Number too.
    return this == KDataTypeTime::DataType ? KDataTypeTime::DataType : KDataTypeNumber::DataType;
}

bool KDataType::IsOrdinal() const
{
    // The test compares addresses with the static instances. Another object of one of these
    // classes, or a type whose base is one of them, is therefore not ordinal.
    return this == KDataTypeBool::DataType || this == KDataTypeAction::DataType ||
           this == KDataTypeInteger::DataType || this == KDataTypeEnum::DataType ||
           this == KDataTypeCameraIndex::DataType || this == KDataTypeVisibility::DataType;
}

// Compares member by member within the tolerance when the type consists of numbers, and byte by
// byte otherwise. With a tolerance of 0.01, {1,2,3} equals {1,2,3.005}. A null pointer on either
// side gives false, even when both are null.
bool KDataType::IsEqual(const void* a, const void* b, double tolerance) const
{
    if (!a || !b)
        return false;
    if (GetMemberDataType() == KDataTypeNumber::DataType && mMemberCount != 0)
    {
        for (int i = 0; i < mMemberCount; ++i)
        {
            if (std::fabs(LoadDouble(a, i) - LoadDouble(b, i)) > tolerance)
                return false;
        }
        return true;
    }
    // Time values arrive here, because their member type is Time; the tolerance plays no part and
    // the ticks must match exactly.
    return std::memcmp(a, b, static_cast<size_t>(mSize)) == 0;
}

// Puts the type into the sorted table and answers the type that already had this name, or null if
// there was none. The result does not tell whether the type was stored. The table keeps only the
// pointer, so the object has to outlive every later look-up.
KDataType* KDataType::DataTypesAdd(KDataType* type)
{
    if (!type || !type->mName)
        return nullptr;
    // Looked up before the insertion, as afterwards the search could find the new type itself.
    KDataType* const existing = KDataTypeGet(type->mName);
    // A full table leaves the type out. This must come before the move below, which shifts the
    // tail by one slot and needs that slot free.
    if (smDataTypesCount >= sMaxDataTypes)
        return existing;
    // Insert after every slot whose name sorts at or before the new one: the slots stay
    // sorted as a full re-sort would leave them, and a duplicate follows the earlier type.
    int lo = 0;
    int hi = smDataTypesCount;
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        // Equal names move lo past them, which places a duplicate last. With Number, Time, Vector
        // and Vector4 present, "Matrix" sorts before all of them, so lo ends at 0 and four
        // pointers move up.
        if (std::strcmp(smDataTypes[mid]->mName, type->mName) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The source and target ranges overlap, so memmove is required; memcpy would be undefined
    // here.
    std::memmove(&smDataTypes[lo + 1], &smDataTypes[lo],
                 static_cast<size_t>(smDataTypesCount - lo) * sizeof smDataTypes[0]);
    smDataTypes[lo] = type;
    ++smDataTypesCount;
    return existing;
}

int DataTypeNameCompare(const void* a, const void* b)
{
    // The arguments point at table slots, not at types, as qsort and bsearch pass them, hence the
    // extra level of indirection.
    const KDataType* const ta = *static_cast<const KDataType* const*>(a);
    const KDataType* const tb = *static_cast<const KDataType* const*>(b);
    return std::strcmp(ta->GetName(), tb->GetName());
}

// Binary search by exact, case-sensitive name. It depends on the strcmp order that DataTypesAdd
// maintains. Among duplicate names it answers whichever one it probes first, which need not be the
// earliest registered.
KDataType* KDataTypeGet(const char* name)
{
    if (!name)
        return nullptr;
    // "Trigger" is a second name for the Action type. It is handled ahead of the table, so a type
    // registered under that name could not be reached through this function.
    if (std::strcmp(name, "Trigger") == 0)
        return KDataTypeAction::DataType;
    int lo = 0;
    int hi = KDataType::smDataTypesCount - 1;
    while (lo <= hi)
    {
        const int mid = lo + (hi - lo) / 2;
        const int c = std::strcmp(KDataType::smDataTypes[mid]->GetName(), name);
        if (c == 0)
            return KDataType::smDataTypes[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

// The index follows name order, not the order of registration, and adding a type shifts the
// indices of those sorted behind it. An index is therefore no lasting handle for a type.
KDataType* KDataTypeGet(int index)
{
    if (index < 0 || index >= KDataType::smDataTypesCount)
        return nullptr;
    return KDataType::smDataTypes[index];
}

int KDataTypeGetCount()
{
    return KDataType::smDataTypesCount;
}

// ---------------------------------------------------------------------------
// The five kinds

KDataTypeNumber::KDataTypeNumber(const char* name) : KDataType(name, true)
{
    // One double. The named types derived from this kind keep this size and count, since their
    // constructors change only the base pointer.
    mSize = 8;
    mMemberCount = 1;
}

KDataTypeNumber::~KDataTypeNumber() = default;

bool KDataTypeNumber::Init(void* value)
{
    if (!value)
        return false;
    ZeroDoubles(value, 1);
    return true;
}

// The text is not checked: a text without a number stores 0.
bool KDataTypeNumber::Set(const char* text, void* value)
{
    if (!text || !value)
        return false;
    StoreDouble(value, 0, ParseDouble(text, nullptr));
    return true;
}

// The text holds two decimals, so it does not preserve the value in full: 0.126 becomes "0.13",
// and passing that to Set stores 0.13.
bool KDataTypeNumber::Get(char* text, int length, const void* value) const
{
    if (!text || length <= 0 || !value)
        return false;
    char buffer[kMaxFixedText];
    const char* end = AppendFixed(buffer, LoadDouble(value, 0));
    return CopyCut(text, length, buffer, static_cast<size_t>(end - buffer));
}

KDataTypeTime::KDataTypeTime(const char* name) : KDataType(name, true)
{
    mSize = 8;
    // No members: the value is a single 64-bit tick count and not an array of doubles, so the
    // loops over members must not touch it.
    mMemberCount = 0;
}

KDataTypeTime::~KDataTypeTime() = default;

bool KDataTypeTime::Init(void* value)
{
    if (!value)
        return false;
    const long long zero = 0;
    std::memcpy(value, &zero, sizeof zero);
    return true;
}

// A text that is not a time leaves the value as it was; the answer is true all the same.
bool KDataTypeTime::Set(const char* text, void* value)
{
    if (!text || !value)
        return false;
    long long ticks;
    // The stored ticks are loaded first because the result is written back in any case; a text
    // that changes nothing then restores the old value. The value must therefore be initialised
    // before Set is called.
    std::memcpy(&ticks, value, sizeof ticks);
    DezTime time(ticks);
    time.SetTimeString(text, DezTime::eDefaultMode, DezTime::eDefaultProtocol);
    ticks = time.Get();
    std::memcpy(value, &ticks, sizeof ticks);
    return true;
}

bool KDataTypeTime::Get(char* text, int length, const void* value) const
{
    if (!text || length <= 0 || !value)
        return false;
    long long ticks;
    std::memcpy(&ticks, value, sizeof ticks);
    // The size is handed on as an unsigned short, so larger lengths are clamped first. A plain
    // conversion would wrap: 70000 would turn into 4464.
    const unsigned short size = length > 0xFFFF ? 0xFFFF : static_cast<unsigned short>(length);
    DezTime(ticks).GetTimeString(text, size, 5, DezTime::eDefaultMode, DezTime::eDefaultProtocol);
    return true;
}

const char* KDataTypeTime::GetMemberName(int) const
{
    return "?";
}

KDataTypeVector::KDataTypeVector(const char* name) : KDataType(name, true)
{
    // Three doubles of eight bytes. mSize and mMemberCount must change together, along with the
    // counts given to ZeroDoubles, SetBraced and GetBraced in this kind.
    mSize = 24;
    mMemberCount = 3;
}

KDataTypeVector::~KDataTypeVector() = default;

bool KDataTypeVector::Init(void* value)
{
    if (!value)
        return false;
    ZeroDoubles(value, 3);
    return true;
}

bool KDataTypeVector::Set(const char* text, void* value)
{
    return SetBraced(text, value, 3);
}

bool KDataTypeVector::Get(char* text, int length, const void* value) const
{
    return GetBraced(text, length, value, 3);
}

const char* KDataTypeVector::GetMemberName(int index) const
{
    // Only the first three names apply, so index 3 gives "?" here, while KDataTypeVector4 answers
    // "w".
    return MemberName(kXYZW, 3, index);
}

KDataTypeVector4::KDataTypeVector4(const char* name) : KDataType(name, true)
{
    mSize = 32;
    mMemberCount = 4;
}

KDataTypeVector4::~KDataTypeVector4() = default;

bool KDataTypeVector4::Init(void* value)
{
    if (!value)
        return false;
    ZeroDoubles(value, 4);
    return true;
}

bool KDataTypeVector4::Set(const char* text, void* value)
{
    return SetBraced(text, value, 4);
}

bool KDataTypeVector4::Get(char* text, int length, const void* value) const
{
    return GetBraced(text, length, value, 4);
}

const char* KDataTypeVector4::GetMemberName(int index) const
{
    return MemberName(kXYZW, 4, index);
}

KDataTypeMatrix::KDataTypeMatrix(const char* name) : KDataType(name, true)
{
    // Sixteen doubles of eight bytes. Their text form is one flat list in storage order, without
    // any grouping into rows.
    mSize = 128;
    mMemberCount = 16;
}

KDataTypeMatrix::~KDataTypeMatrix() = default;

bool KDataTypeMatrix::Init(void* value)
{
    if (!value)
        return false;
    ZeroDoubles(value, 16);
    return true;
}

bool KDataTypeMatrix::Set(const char* text, void* value)
{
    return SetBraced(text, value, 16);
}

bool KDataTypeMatrix::Get(char* text, int length, const void* value) const
{
    return GetBraced(text, length, value, 16);
}

// ---------------------------------------------------------------------------
// The named types

#define KDATATYPE_IMPLEMENT_NAMED(Class, Kind)                                                               \
    Class::Class(const char* name) : Kind(name)                                                              \
    {                                                                                                        \
        mBaseDataType = Kind::DataType;                                                                      \
    }                                                                                                        \
    Class::~Class() = default;

// Each entry defines the constructor and destructor of one type. The kind's constructor runs
// first, sets the size and registers the name; the body then replaces the self-reference in
// mBaseDataType with the kind. A new type needs an entry here, a static instance and a DataType
// pointer below, and a free slot in the table.
KDATATYPE_IMPLEMENT_NAMED(KDataTypeReal, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeInteger, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeFloat, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeAction, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeIntensity, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeConeAngle, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeFog, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeShape, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeFieldOfView, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeFieldOfViewX, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeFieldOfViewY, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeOpticalCenterX, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeOpticalCenterY, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeRoll, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeCameraIndex, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeTimeWarp, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeVisibility, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeBool, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeEnum, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeColor, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeColorAndAlpha, KDataTypeVector4)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeTranslationUV, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeScalingUV, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeColorHSB, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeTranslation, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeScaling, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeRotation, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeLclTranslation, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeLclScaling, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeLclRotation, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeMatrixTranslation, KDataTypeMatrix)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeMatrixScaling, KDataTypeMatrix)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeMatrixRotation, KDataTypeMatrix)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeMatrixTransformation, KDataTypeMatrix)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeOrientation, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeLookAt, KDataTypeVector)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeQuaternion, KDataTypeVector4)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeLclQuaternion, KDataTypeVector4)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeOcclusion, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeWeight, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeIKReachTranslation, KDataTypeNumber)
KDATATYPE_IMPLEMENT_NAMED(KDataTypeIKReachRotation, KDataTypeNumber)

#undef KDATATYPE_IMPLEMENT_NAMED

const char* KDataTypeColor::GetMemberName(int index) const
{
    // The type derives from the vector kind and has three members, so "a" is left out and index 3
    // gives "?".
    return MemberName(kRGBA, 3, index);
}
const char* KDataTypeColorAndAlpha::GetMemberName(int index) const
{
    return MemberName(kRGBA, 4, index);
}
// Three members, of which only the first two are named.
const char* KDataTypeTranslationUV::GetMemberName(int index) const
{
    return MemberName(kUV, 2, index);
}
const char* KDataTypeScalingUV::GetMemberName(int index) const
{
    // As with KDataTypeTranslationUV, index 2 is a stored member but gives "?".
    return MemberName(kUV, 2, index);
}
const char* KDataTypeColorHSB::GetMemberName(int index) const
{
    return MemberName(kHSB, 3, index);
}

// ---------------------------------------------------------------------------
// The table. The instances are constructed in this order during static
// initialisation, each registering itself; the DataType pointers are constant
// initialised, so the named types may read their kind's pointer while the table
// is being built, and other sources may compare against them at any time.

KDataTypeNumber sgKDataTypeNumber("Number");
// From here on the string is the key for KDataTypeGet. It must not change lightly, as callers that
// search by name would no longer find the type.
KDataTypeTime sgKDataTypeTime("Time");
KDataTypeVector sgKDataTypeVector("Vector");
KDataTypeVector4 sgKDataTypeVector4("Vector4");
KDataTypeMatrix sgKDataTypeMatrix("Matrix");
KDataTypeReal sgKDataTypeReal("Real");
KDataTypeInteger sgKDataTypeInteger("Integer");
KDataTypeFloat sgKDataTypeFloat("Float");
KDataTypeAction sgKDataTypeAction("Action");
KDataTypeIntensity sgKDataTypeIntensity("Intensity");
// The key is not always the class name: spaces and case count, so "ConeAngle" does not match this
// entry.
KDataTypeConeAngle sgKDataTypeConeAngle("Cone angle");
KDataTypeFog sgKDataTypeFog("Fog");
KDataTypeShape sgKDataTypeShape("Shape");
KDataTypeFieldOfView sgKDataTypeFieldOfView("FieldOfView");
KDataTypeFieldOfViewX sgKDataTypeFieldOfViewX("FieldOfViewX");
KDataTypeFieldOfViewY sgKDataTypeFieldOfViewY("FieldOfViewY");
KDataTypeOpticalCenterX sgKDataTypeOpticalCenterX("OpticalCenterX");
KDataTypeOpticalCenterY sgKDataTypeOpticalCenterY("OpticalCenterY");
KDataTypeRoll sgKDataTypeRoll("Roll");
KDataTypeCameraIndex sgKDataTypeCameraIndex("Camera Index");
KDataTypeTimeWarp sgKDataTypeTimeWarp("TimeWarp");
KDataTypeVisibility sgKDataTypeVisibility("Visibility");
KDataTypeBool sgKDataTypeBool("Bool");
KDataTypeEnum sgKDataTypeEnum("Enum");
KDataTypeColor sgKDataTypeColor("Color");
KDataTypeColorAndAlpha sgKDataTypeColorAndAlpha("ColorAndAlpha");
KDataTypeTranslationUV sgKDataTypeTranslationUV("Translation UV");
KDataTypeScalingUV sgKDataTypeScalingUV("Scaling UV");
// Registered as "HSB", without the "Color" of its class name.
KDataTypeColorHSB sgKDataTypeColorHSB("HSB");
KDataTypeTranslation sgKDataTypeTranslation("Translation");
KDataTypeScaling sgKDataTypeScaling("Scaling");
KDataTypeRotation sgKDataTypeRotation("Rotation");
KDataTypeLclTranslation sgKDataTypeLclTranslation("Lcl Translation");
KDataTypeLclScaling sgKDataTypeLclScaling("Lcl Scaling");
KDataTypeLclRotation sgKDataTypeLclRotation("Lcl Rotation");
// The four "Matrix ..." types hold sixteen doubles, 128 bytes, whereas "Translation", "Scaling"
// and "Rotation" hold three doubles in 24 bytes. Their value buffers are not interchangeable.
KDataTypeMatrixTranslation sgKDataTypeMatrixTranslation("Matrix Translation");
KDataTypeMatrixScaling sgKDataTypeMatrixScaling("Matrix Scaling");
KDataTypeMatrixRotation sgKDataTypeMatrixRotation("Matrix Rotation");
KDataTypeMatrixTransformation sgKDataTypeMatrixTransformation("Matrix Transformation");
KDataTypeOrientation sgKDataTypeOrientation("Orientation");
KDataTypeLookAt sgKDataTypeLookAt("Look at");
KDataTypeQuaternion sgKDataTypeQuaternion("Quaternion");
KDataTypeLclQuaternion sgKDataTypeLclQuaternion("Lcl Quaternion");
KDataTypeOcclusion sgKDataTypeOcclusion("Occlusion");
KDataTypeWeight sgKDataTypeWeight("Weight");
// Despite the word "Translation" this is a single number, like "IK Reach Rotation", and not a
// vector of three.
KDataTypeIKReachTranslation sgKDataTypeIKReachTranslation("IK Reach Translation");
KDataTypeIKReachRotation sgKDataTypeIKReachRotation("IK Reach Rotation");

// These pointers give each type its identity: IsOrdinal and GetMemberDataType compare against them
// and not against names. The pointers are const, but the types they lead to can still be modified
// through them.
KDataType* const KDataTypeNumber::DataType = &sgKDataTypeNumber;
KDataType* const KDataTypeTime::DataType = &sgKDataTypeTime;
KDataType* const KDataTypeVector::DataType = &sgKDataTypeVector;
KDataType* const KDataTypeVector4::DataType = &sgKDataTypeVector4;
KDataType* const KDataTypeMatrix::DataType = &sgKDataTypeMatrix;
KDataType* const KDataTypeReal::DataType = &sgKDataTypeReal;
KDataType* const KDataTypeInteger::DataType = &sgKDataTypeInteger;
KDataType* const KDataTypeFloat::DataType = &sgKDataTypeFloat;
KDataType* const KDataTypeAction::DataType = &sgKDataTypeAction;
KDataType* const KDataTypeIntensity::DataType = &sgKDataTypeIntensity;
KDataType* const KDataTypeConeAngle::DataType = &sgKDataTypeConeAngle;
KDataType* const KDataTypeFog::DataType = &sgKDataTypeFog;
KDataType* const KDataTypeShape::DataType = &sgKDataTypeShape;
KDataType* const KDataTypeFieldOfView::DataType = &sgKDataTypeFieldOfView;
KDataType* const KDataTypeFieldOfViewX::DataType = &sgKDataTypeFieldOfViewX;
KDataType* const KDataTypeFieldOfViewY::DataType = &sgKDataTypeFieldOfViewY;
KDataType* const KDataTypeOpticalCenterX::DataType = &sgKDataTypeOpticalCenterX;
KDataType* const KDataTypeOpticalCenterY::DataType = &sgKDataTypeOpticalCenterY;
KDataType* const KDataTypeRoll::DataType = &sgKDataTypeRoll;
KDataType* const KDataTypeCameraIndex::DataType = &sgKDataTypeCameraIndex;
KDataType* const KDataTypeTimeWarp::DataType = &sgKDataTypeTimeWarp;
KDataType* const KDataTypeVisibility::DataType = &sgKDataTypeVisibility;
KDataType* const KDataTypeBool::DataType = &sgKDataTypeBool;
KDataType* const KDataTypeEnum::DataType = &sgKDataTypeEnum;
KDataType* const KDataTypeColor::DataType = &sgKDataTypeColor;
KDataType* const KDataTypeColorAndAlpha::DataType = &sgKDataTypeColorAndAlpha;
KDataType* const KDataTypeTranslationUV::DataType = &sgKDataTypeTranslationUV;
KDataType* const KDataTypeScalingUV::DataType = &sgKDataTypeScalingUV;
KDataType* const KDataTypeColorHSB::DataType = &sgKDataTypeColorHSB;
KDataType* const KDataTypeTranslation::DataType = &sgKDataTypeTranslation;
KDataType* const KDataTypeScaling::DataType = &sgKDataTypeScaling;
KDataType* const KDataTypeRotation::DataType = &sgKDataTypeRotation;
// The base of this type is Vector and not Translation, since the macro links each named type
// directly to its kind. Comparing base pointers therefore tells the storage kind but not the
// meaning.
KDataType* const KDataTypeLclTranslation::DataType = &sgKDataTypeLclTranslation;
KDataType* const KDataTypeLclScaling::DataType = &sgKDataTypeLclScaling;
KDataType* const KDataTypeLclRotation::DataType = &sgKDataTypeLclRotation;
KDataType* const KDataTypeMatrixTranslation::DataType = &sgKDataTypeMatrixTranslation;
KDataType* const KDataTypeMatrixScaling::DataType = &sgKDataTypeMatrixScaling;
KDataType* const KDataTypeMatrixRotation::DataType = &sgKDataTypeMatrixRotation;
KDataType* const KDataTypeMatrixTransformation::DataType = &sgKDataTypeMatrixTransformation;
KDataType* const KDataTypeOrientation::DataType = &sgKDataTypeOrientation;
KDataType* const KDataTypeLookAt::DataType = &sgKDataTypeLookAt;
// Built on the four-member kind, so its text form is "{x,y,z,w}" with all four numbers required,
// while Orientation and Look at take three.
KDataType* const KDataTypeQuaternion::DataType = &sgKDataTypeQuaternion;
KDataType* const KDataTypeLclQuaternion::DataType = &sgKDataTypeLclQuaternion;
KDataType* const KDataTypeOcclusion::DataType = &sgKDataTypeOcclusion;
KDataType* const KDataTypeWeight::DataType = &sgKDataTypeWeight;
KDataType* const KDataTypeIKReachTranslation::DataType = &sgKDataTypeIKReachTranslation;
KDataType* const KDataTypeIKReachRotation::DataType = &sgKDataTypeIKReachRotation;

} // namespace diviva
