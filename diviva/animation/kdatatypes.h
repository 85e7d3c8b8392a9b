// Named value kinds of the legacy key-frame curve-node tree.
//
// A KDataType tells a legacy curve node what it animates: a number, a three- or
// four-member vector, a time or a 4x4 matrix (the five kinds), or one of 42 named
// kinds derived from them ("Lcl Rotation", "Visibility", ...). The 47 types are
// process-wide constant objects built by this library's static initialisation,
// each registering itself in a registry kept sorted by name, so a take can find
// its channel's type by name. Code compares types by identity against the
// class-wide `DataType` pointers, which are constant-initialised and therefore
// valid before any static constructor runs.
//
// Values are untyped memory in the kind's layout: Number one double, Vector three,
// Vector4 four, Matrix sixteen doubles, Time one 64-bit tick count. Text forms use
// the "C" number format whatever the process locale.
//
// The registry is filled before `main` and only read afterwards; it is not locked.
#pragma once

namespace diviva
{

class KDataType
{
public:
    /// A type named `name` (the text is not copied: pass a literal), of size 0 with
    /// no members and itself as base; registered when `registerType` is true.
    KDataType(const char* name, bool registerType);
    virtual ~KDataType();

    KDataType(const KDataType&) = delete;
    KDataType& operator=(const KDataType&) = delete;

    /// Sets a value of the type to its zero; false for the plain base type.
    virtual bool Init(void* value);
    /// Reads a value from its text form; false for malformed text or the plain base type.
    virtual bool Set(const char* text, void* value);
    /// Writes a value's text form (two decimals) into `text`, cut to `length` - 1 bytes
    /// and zero-filled up to position `length` - 1; false for the plain base type or
    /// when there is no room for the terminator.
    virtual bool Get(char* text, int length, const void* value) const;
    /// Name of member `index`: null for types without named members, "?" past the names.
    virtual const char* GetMemberName(int index) const;

    /// Bytes of one value.
    int SizeOf() const { return mSize; }
    /// Members of one value.
    int GetMemberCount() const { return mMemberCount; }
    /// The registered name.
    const char* GetName() const { return mName; }
    /// The kind this type belongs to (itself for the five kinds).
    KDataType* GetBaseDataType() const { return mBaseDataType; }
    /// Type of one member: the Time type for Time, the Number type for every other type.
    KDataType* GetMemberDataType() const;
    /// True for the integral types: Bool, Action, Integer, Enum, Camera Index, Visibility.
    bool IsOrdinal() const;
    /// Two values equal member by member within `tolerance` (inclusive) for number
    /// members; other values (Time, member-less types) must be byte-identical.
    bool IsEqual(const void* a, const void* b, double tolerance) const;

    /// Registers a type, keeping the registry sorted by name (duplicates stay, after
    /// the earlier ones); returns the type already registered under that name, or
    /// null. A full registry, a null type or a type without name is not added.
    static KDataType* DataTypesAdd(KDataType* type);

    static constexpr int sMaxDataTypes = 50;
    /// Registered types sorted by name (byte order).
    static KDataType* smDataTypes[sMaxDataTypes];
    /// Slots of smDataTypes in use.
    static int smDataTypesCount;

protected:
    int mSize = 0;
    int mMemberCount = 0;
    const char* mName = nullptr;
    KDataType* mBaseDataType = nullptr;
};

/// Byte-wise (strcmp) order of the names of two `KDataType*` slots.
int DataTypeNameCompare(const void* a, const void* b);

/// The registered type of that exact name ("Trigger" answers the Action type); null
/// when none or for a null name.
KDataType* KDataTypeGet(const char* name);
/// The type in slot `index` of the sorted registry; null outside the used slots.
KDataType* KDataTypeGet(int index);
/// Number of registered types (47 once static initialisation is over).
int KDataTypeGetCount();

// ---------------------------------------------------------------------------
// The five kinds. Each constructor registers the type.

class KDataTypeNumber : public KDataType
{
public:
    explicit KDataTypeNumber(const char* name);
    ~KDataTypeNumber() override;
    bool Init(void* value) override;
    bool Set(const char* text, void* value) override;
    bool Get(char* text, int length, const void* value) const override;
    static KDataType* const DataType;
};

class KDataTypeTime : public KDataType
{
public:
    explicit KDataTypeTime(const char* name);
    ~KDataTypeTime() override;
    bool Init(void* value) override;
    bool Set(const char* text, void* value) override;
    bool Get(char* text, int length, const void* value) const override;
    const char* GetMemberName(int index) const override;
    static KDataType* const DataType;
};

class KDataTypeVector : public KDataType
{
public:
    explicit KDataTypeVector(const char* name);
    ~KDataTypeVector() override;
    bool Init(void* value) override;
    bool Set(const char* text, void* value) override;
    bool Get(char* text, int length, const void* value) const override;
    const char* GetMemberName(int index) const override;
    static KDataType* const DataType;
};

class KDataTypeVector4 : public KDataType
{
public:
    explicit KDataTypeVector4(const char* name);
    ~KDataTypeVector4() override;
    bool Init(void* value) override;
    bool Set(const char* text, void* value) override;
    bool Get(char* text, int length, const void* value) const override;
    const char* GetMemberName(int index) const override;
    static KDataType* const DataType;
};

class KDataTypeMatrix : public KDataType
{
public:
    explicit KDataTypeMatrix(const char* name);
    ~KDataTypeMatrix() override;
    bool Init(void* value) override;
    bool Set(const char* text, void* value) override;
    bool Get(char* text, int length, const void* value) const override;
    static KDataType* const DataType;
};

// ---------------------------------------------------------------------------
// The named types: each takes size, members and text forms from its kind and has
// the kind's instance as base data type.

#define KDATATYPE_DECLARE_NAMED(Class, Kind)                                                                 \
    class Class : public Kind                                                                                \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Class(const char* name);                                                                    \
        ~Class() override;                                                                                   \
        static KDataType* const DataType;                                                                    \
    };

// Named types with member names of their own.
#define KDATATYPE_DECLARE_NAMED_MEMBERS(Class, Kind)                                                         \
    class Class : public Kind                                                                                \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Class(const char* name);                                                                    \
        ~Class() override;                                                                                   \
        const char* GetMemberName(int index) const override;                                                 \
        static KDataType* const DataType;                                                                    \
    };

KDATATYPE_DECLARE_NAMED(KDataTypeReal, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeInteger, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeFloat, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeAction, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeIntensity, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeConeAngle, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeFog, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeShape, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeFieldOfView, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeFieldOfViewX, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeFieldOfViewY, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeOpticalCenterX, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeOpticalCenterY, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeRoll, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeCameraIndex, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeTimeWarp, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeVisibility, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeBool, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeEnum, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED_MEMBERS(KDataTypeColor, KDataTypeVector)
KDATATYPE_DECLARE_NAMED_MEMBERS(KDataTypeColorAndAlpha, KDataTypeVector4)
KDATATYPE_DECLARE_NAMED_MEMBERS(KDataTypeTranslationUV, KDataTypeVector)
KDATATYPE_DECLARE_NAMED_MEMBERS(KDataTypeScalingUV, KDataTypeVector)
KDATATYPE_DECLARE_NAMED_MEMBERS(KDataTypeColorHSB, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeTranslation, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeScaling, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeRotation, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeLclTranslation, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeLclScaling, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeLclRotation, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeMatrixTranslation, KDataTypeMatrix)
KDATATYPE_DECLARE_NAMED(KDataTypeMatrixScaling, KDataTypeMatrix)
KDATATYPE_DECLARE_NAMED(KDataTypeMatrixRotation, KDataTypeMatrix)
KDATATYPE_DECLARE_NAMED(KDataTypeMatrixTransformation, KDataTypeMatrix)
KDATATYPE_DECLARE_NAMED(KDataTypeOrientation, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeLookAt, KDataTypeVector)
KDATATYPE_DECLARE_NAMED(KDataTypeQuaternion, KDataTypeVector4)
KDATATYPE_DECLARE_NAMED(KDataTypeLclQuaternion, KDataTypeVector4)
KDATATYPE_DECLARE_NAMED(KDataTypeOcclusion, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeWeight, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeIKReachTranslation, KDataTypeNumber)
KDATATYPE_DECLARE_NAMED(KDataTypeIKReachRotation, KDataTypeNumber)

#undef KDATATYPE_DECLARE_NAMED
#undef KDATATYPE_DECLARE_NAMED_MEMBERS

// ---------------------------------------------------------------------------
// The global instances, in registration order.

extern KDataTypeNumber sgKDataTypeNumber;
extern KDataTypeTime sgKDataTypeTime;
extern KDataTypeVector sgKDataTypeVector;
extern KDataTypeVector4 sgKDataTypeVector4;
extern KDataTypeMatrix sgKDataTypeMatrix;
extern KDataTypeReal sgKDataTypeReal;
extern KDataTypeInteger sgKDataTypeInteger;
extern KDataTypeFloat sgKDataTypeFloat;
extern KDataTypeAction sgKDataTypeAction;
extern KDataTypeIntensity sgKDataTypeIntensity;
extern KDataTypeConeAngle sgKDataTypeConeAngle;
extern KDataTypeFog sgKDataTypeFog;
extern KDataTypeShape sgKDataTypeShape;
extern KDataTypeFieldOfView sgKDataTypeFieldOfView;
extern KDataTypeFieldOfViewX sgKDataTypeFieldOfViewX;
extern KDataTypeFieldOfViewY sgKDataTypeFieldOfViewY;
extern KDataTypeOpticalCenterX sgKDataTypeOpticalCenterX;
extern KDataTypeOpticalCenterY sgKDataTypeOpticalCenterY;
extern KDataTypeRoll sgKDataTypeRoll;
extern KDataTypeCameraIndex sgKDataTypeCameraIndex;
extern KDataTypeTimeWarp sgKDataTypeTimeWarp;
extern KDataTypeVisibility sgKDataTypeVisibility;
extern KDataTypeBool sgKDataTypeBool;
extern KDataTypeEnum sgKDataTypeEnum;
extern KDataTypeColor sgKDataTypeColor;
extern KDataTypeColorAndAlpha sgKDataTypeColorAndAlpha;
extern KDataTypeTranslationUV sgKDataTypeTranslationUV;
extern KDataTypeScalingUV sgKDataTypeScalingUV;
extern KDataTypeColorHSB sgKDataTypeColorHSB;
extern KDataTypeTranslation sgKDataTypeTranslation;
extern KDataTypeScaling sgKDataTypeScaling;
extern KDataTypeRotation sgKDataTypeRotation;
extern KDataTypeLclTranslation sgKDataTypeLclTranslation;
extern KDataTypeLclScaling sgKDataTypeLclScaling;
extern KDataTypeLclRotation sgKDataTypeLclRotation;
extern KDataTypeMatrixTranslation sgKDataTypeMatrixTranslation;
extern KDataTypeMatrixScaling sgKDataTypeMatrixScaling;
extern KDataTypeMatrixRotation sgKDataTypeMatrixRotation;
extern KDataTypeMatrixTransformation sgKDataTypeMatrixTransformation;
extern KDataTypeOrientation sgKDataTypeOrientation;
extern KDataTypeLookAt sgKDataTypeLookAt;
extern KDataTypeQuaternion sgKDataTypeQuaternion;
extern KDataTypeLclQuaternion sgKDataTypeLclQuaternion;
extern KDataTypeOcclusion sgKDataTypeOcclusion;
extern KDataTypeWeight sgKDataTypeWeight;
extern KDataTypeIKReachTranslation sgKDataTypeIKReachTranslation;
extern KDataTypeIKReachRotation sgKDataTypeIKReachRotation;

} // namespace diviva
