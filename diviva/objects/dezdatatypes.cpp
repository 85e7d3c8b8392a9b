/*
 * Defines the global data-type handles and maps between handles, value types and the names written
 * to files. Creating a type wraps a new property page, and destroying it frees that page and
 * empties the one handle used for the call. The mappings compare against or return the globals, so
 * they give useful answers only while the built-in types are registered.
 */
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

// constinit makes the compiler reject a handle that would need run-time initialization. The
// globals are therefore empty before any dynamic initializer runs, and none can later overwrite a
// registered value.
#define DEZ_DEFINE_DATA_TYPE(name) constinit DezDataType name;
DEZ_DATA_TYPE_GLOBALS(DEZ_DEFINE_DATA_TYPE)
#undef DEZ_DEFINE_DATA_TYPE

DezDataType DezDataType::Create(const char* name, EDezType type)
{
    // The new page is not entered in the registry, so whoever calls this directly must also
    // destroy it.
    return DezDataType(DezPropertyHandle::Create(name, type));
}

DezDataType DezDataType::Create(const char* name, const DezDataType& base)
{
    return DezDataType(DezPropertyHandle::Create(name, base.mPropertyHandle));
}

// The handle is emptied whatever the inner call returns, so a second call on the same object
// returns false. Other copies still refer to the old page.
bool DezDataType::Destroy()
{
    if (!mPropertyHandle.GetPage())
        return false;
    const bool destroyed = mPropertyHandle.Destroy();
    mPropertyHandle = DezPropertyHandle();
    return destroyed;
}

// Many types share a value type, and this picks the plain one: eDezDouble3 gives DezDouble3DT,
// never DezColor3DT or DezTranslationDT.
const DezDataType& DezGetDataTypeFromEnum(EDezType type)
{
    switch (type)
    {
    case eDezChar:
        return DezCharDT;
    case eDezUChar:
        return DezUCharDT;
    case eDezShort:
        return DezShortDT;
    case eDezUShort:
        return DezUShortDT;
    case eDezUInt:
        return DezUIntDT;
    case eDezLongLong:
        return DezLongLongDT;
    case eDezULongLong:
        return DezULongLongDT;
    case eDezHalfFloat:
        return DezHalfFloatDT;
    case eDezBool:
        return DezBoolDT;
    case eDezInt:
        return DezIntDT;
    case eDezFloat:
        return DezFloatDT;
    case eDezDouble:
        return DezDoubleDT;
    case eDezDouble2:
        return DezDouble2DT;
    case eDezDouble3:
        return DezDouble3DT;
    case eDezDouble4:
        return DezDouble4DT;
    case eDezDouble4x4:
        return DezDouble4x4DT;
    // String lists get the enum type here even though DezStringListDT has the value type
    // eDezStringList.
    case eDezEnum:
    case eDezStringList:
        return DezEnumDT;
    case eDezString:
        return DezStringDT;
    case eDezTime:
        return DezTimeDT;
    case eDezReference:
        return DezReferenceDT;
    case eDezBlob:
        return DezBlobDT;
    case eDezDistance:
        return DezDistanceDT;
    case eDezDateTime:
        return DezDateTimeDT;
    default:
        return DezUndefinedDT;
    }
}

namespace
{
// Row order matters, because the fallback in DezGetDataTypeNameForIO takes the first row with a
// matching value type. Moving a row can change the names written for types that have no row of
// their own.
struct IONameRow
{
    const DezDataType* mType;
    const char* mName;
};
const IONameRow kIONames[40] = {
    {&DezCharDT, "Byte"},
    {&DezUCharDT, "UByte"},
    {&DezShortDT, "Short"},
    {&DezUShortDT, "UShort"},
    {&DezUIntDT, "UInteger"},
    {&DezLongLongDT, "LongLong"},
    {&DezULongLongDT, "ULongLong"},
    {&DezHalfFloatDT, "HalfFloat"},
    {&DezActionDT, "Action"},
    {&DezBoolDT, "bool"},
    {&DezIntDT, "int"},
    {&DezColor3DT, "ColorRGB"},
    {&DezColor4DT, "ColorRGBA"},
    {&DezTimeDT, "KTime"},
    {&DezTimeCodeDT, "KTimeCode"},
    {&DezEnumDT, "enum"},
    {&DezDoubleDT, "double"},
    {&DezDouble2DT, "Vector2D"},
    {&DezDouble3DT, "Vector3D"},
    {&DezDouble4DT, "Vector4D"},
    {&DezReferencePropertyDT, "ReferenceProperty"},
    {&DezStringDT, "KString"},
    {&DezReferenceObjectDT, "object"},
    {&DezEventDT, "event"},
    {&DezStringListDT, "stringlist"},
    {&DezFloatDT, "float"},
    {&DezCharPtrDT, "charptr"},
    {&DezBlobDT, "Blob"},
    {&DezDouble4x4DT, "matrix4x4"},
    {&DezCompoundDT, "Compound"},
    {&DezDistanceDT, "Distance"},
    {&DezPresetsDT, "Presets"},
    {&DezStatisticsDT, "Statistics"},
    {&DezUnitsDT, "Units"},
    {&DezWarningDT, "Warning"},
    {&DezDateTimeDT, "DateTime"},
    {&DezWebDT, "Web"},
    {&DezTextLineDT, "TextLine"},
    {&DezAliasDT, "Alias"},
    {&DezVisibilityInheritanceDT, "Visibility Inheritance"},
};
} // namespace

// Looks for the type itself first, then for any row with its value type. DezLocalTranslationDT has
// no row, so its eDezDouble3 matches DezColor3DT before DezDouble3DT and the result is "ColorRGB".
const char* DezGetDataTypeNameForIO(const DezDataType& type)
{
    for (const IONameRow& row : kIONames)
        if (*row.mType == type)
            return row.mName;
    const EDezType valueType = type.GetType();
    for (const IONameRow& row : kIONames)
        if (row.mType->GetType() == valueType)
            return row.mName;
    return "unknown";
}

void DezDataTypeUninitialize(DezManager*) {}

} // namespace diviva
