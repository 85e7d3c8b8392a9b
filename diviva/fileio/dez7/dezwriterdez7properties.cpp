// Property records ("P" in "Properties70") and arrays of values.
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezio.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezobject.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <strings.h>
#include <unordered_map>

namespace diviva
{

char DezGetCharFromFlags(int mask)
{
    if (mask >= 1 && mask <= 9)
        return static_cast<char>('0' + mask);
    if (mask >= 10 && mask <= 14)
        return static_cast<char>('a' + (mask - 10));
    return 0;
}

namespace
{
DezString FlagLetters(const DezProperty& property)
{
    const uint32_t flags = property.GetFlags();
    DezString letters;
    if (flags & DezPropertyFlags::eAnimatable)
    {
        letters += 'A';
        if (flags & DezPropertyFlags::eAnimated)
            letters += '+';
    }
    if (flags & DezPropertyFlags::eUserDefined)
        letters += 'U';
    if (flags & DezPropertyFlags::eHidden)
        letters += 'H';
    const int locks = static_cast<int>((flags & DezPropertyFlags::eLockedAll) >> 7);
    if (locks)
    {
        letters += 'L';
        if (char c = DezGetCharFromFlags(locks))
            letters += c;
    }
    const int mutes = static_cast<int>((flags & DezPropertyFlags::eMutedAll) >> 11);
    if (mutes)
    {
        letters += 'M';
        if (char c = DezGetCharFromFlags(mutes))
            letters += c;
    }
    return letters;
}

template <class T> T GetAs(const DezProperty& property, EDezType type)
{
    T value{};
    property.Get(&value, type);
    return value;
}

/// A 64-bit float limit as an unsigned 64-bit value, keeping values of 2^63 and more.
unsigned long long ToULongLong(double limit)
{
    constexpr double kHalf = 9223372036854775808.0;
    if (!(limit > 0))
        return 0;
    if (limit >= kHalf)
    {
        double rest = limit - kHalf;
        if (rest >= kHalf)
            return ~0ULL;
        return static_cast<unsigned long long>(rest) + (1ULL << 63);
    }
    return static_cast<unsigned long long>(limit);
}

/// Saturating conversion of a limit to an integer type (NaN gives 0).
template <class T> T ToInteger(double limit)
{
    if (std::isnan(limit))
        return 0;
    if (limit <= static_cast<double>(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    if (limit >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(limit);
}

void WriteLimit(DezIO& io, EDezType type, double limit)
{
    switch (type)
    {
    case eDezChar:
        io.FieldWriteByte(ToInteger<signed char>(limit));
        break;
    case eDezUChar:
        io.FieldWriteUByte(ToInteger<unsigned char>(limit));
        break;
    case eDezShort:
        io.FieldWriteShort(ToInteger<short>(limit));
        break;
    case eDezUShort:
        io.FieldWriteUShort(ToInteger<unsigned short>(limit));
        break;
    case eDezUInt:
        io.FieldWriteUI(ToInteger<unsigned int>(limit));
        break;
    case eDezLongLong:
        io.FieldWriteLL(ToInteger<long long>(limit));
        break;
    case eDezULongLong:
        io.FieldWriteULL(ToULongLong(limit));
        break;
    case eDezInt:
        io.FieldWriteI(ToInteger<int>(limit));
        break;
    default: // half float and double
        io.FieldWriteD(limit);
        break;
    }
}

bool HasLimits(EDezType type)
{
    switch (type)
    {
    case eDezChar:
    case eDezUChar:
    case eDezShort:
    case eDezUShort:
    case eDezUInt:
    case eDezLongLong:
    case eDezULongLong:
    case eDezHalfFloat:
    case eDezInt:
    case eDezDouble:
        return true;
    default:
        return false;
    }
}
} // namespace

void DezWriterDez7_Impl::WriteProperty(DezProperty& property)
{
    if (!property.IsValid() || property.GetFlag(DezPropertyFlags::eNotSavable))
        return;
    const DezDataType dataType = property.GetPropertyDataType();
    const bool animatable = property.GetFlag(DezPropertyFlags::eAnimatable);
    const char* ownName = dataType.GetName() ? dataType.GetName() : "";
    const char* typeName = animatable ? ownName : DezGetDataTypeNameForIO(dataType);

    mIO->FieldWriteBegin("P");
    mIO->FieldWriteS(property.GetHierarchicalName());
    mIO->FieldWriteC(typeName);
    mIO->FieldWriteC(strcasecmp(ownName, typeName) != 0 ? ownName : "");
    mIO->FieldWriteS(FlagLetters(property));

    const EDezType type = dataType.GetType();
    switch (type)
    {
    case eDezChar:
        mIO->FieldWriteByte(GetAs<signed char>(property, type));
        break;
    case eDezUChar:
        mIO->FieldWriteUByte(GetAs<unsigned char>(property, type));
        break;
    case eDezShort:
        mIO->FieldWriteShort(GetAs<short>(property, type));
        break;
    case eDezUShort:
        mIO->FieldWriteUShort(GetAs<unsigned short>(property, type));
        break;
    case eDezUInt:
        mIO->FieldWriteUI(GetAs<unsigned int>(property, type));
        break;
    case eDezLongLong:
        mIO->FieldWriteLL(GetAs<long long>(property, type));
        break;
    case eDezULongLong:
        mIO->FieldWriteULL(GetAs<unsigned long long>(property, type));
        break;
    case eDezHalfFloat:
        mIO->FieldWriteF(GetAs<DezHalfFloat>(property, type).value());
        break;
    case eDezBool:
        mIO->FieldWriteB(GetAs<bool>(property, type));
        break;
    case eDezInt:
    case eDezEnum:
    case eDezStringList:
        mIO->FieldWriteI(GetAs<int>(property, type));
        break;
    case eDezFloat:
        mIO->FieldWriteF(GetAs<float>(property, type));
        break;
    case eDezDouble:
        mIO->FieldWriteD(GetAs<double>(property, type));
        break;
    case eDezDouble2:
    {
        DezDouble2 v = GetAs<DezDouble2>(property, type);
        mIO->FieldWriteDn(v.mData, 2);
        break;
    }
    case eDezDouble3:
    {
        DezDouble3 v = GetAs<DezDouble3>(property, type);
        mIO->FieldWrite3D(v.mData);
        break;
    }
    case eDezDouble4:
    {
        DezDouble4 v = GetAs<DezDouble4>(property, type);
        mIO->FieldWrite4D(v.mData);
        break;
    }
    case eDezDouble4x4:
    {
        DezDouble4x4 m = GetAs<DezDouble4x4>(property, type);
        for (int row = 0; row < 4; ++row)
            mIO->FieldWrite4D(m[row].mData);
        break;
    }
    case eDezString:
        mIO->FieldWriteS(GetAs<DezString>(property, type));
        break;
    case eDezTime:
        mIO->FieldWriteT(GetAs<DezTime>(property, type));
        break;
    case eDezBlob:
    {
        DezBinaryBlobReader reader(property);
        OutputBinaryBuffer(reader);
        break;
    }
    case eDezDistance:
    {
        DezDistance d = GetAs<DezDistance>(property, type);
        mIO->FieldWriteF(d.value());
        mIO->FieldWriteC(d.unitName());
        break;
    }
    case eDezDateTime:
        mIO->FieldWriteS(GetAs<DezDateTime>(property, type).toString());
        break;
    default:
        break;
    }

    const bool user = property.GetFlag(DezPropertyFlags::eUserDefined);
    if (animatable && user && HasLimits(type))
    {
        const bool noMin = !property.HasMinLimit() || property.GetMinLimit() < -DBL_MAX;
        const bool noMax = !property.HasMaxLimit() || property.GetMaxLimit() > DBL_MAX;
        if (noMin && noMax)
        {
            double value = 0.0;
            property.Get(&value, eDezDouble);
            property.SetLimits(value, value);
        }
        WriteLimit(*mIO, type, property.GetMinLimit());
        WriteLimit(*mIO, type, property.GetMaxLimit());
    }
    if (user && (type == eDezEnum || type == eDezStringList))
    {
        DezString items;
        for (int i = 0; i < property.GetEnumCount(); ++i)
        {
            if (i > 0)
                items += '~';
            items += property.GetEnumValue(i) ? property.GetEnumValue(i) : "";
        }
        mIO->FieldWriteS(items);
    }
    mIO->FieldWriteEnd();
}

DezObject* DezWriterDez7_Impl::GetWrittenReference(const DezObject* object) const
{
    DezObject* referenced = object ? object->GetReferenceTo() : nullptr;
    DezString name;
    if (!referenced || !mReferences || !mReferences->GetReferenceName(referenced, name))
        return nullptr;
    return referenced;
}

namespace
{
bool EqualsClassDefault(const DezProperty& classRoot, const DezProperty& property)
{
    if (!classRoot.IsValid())
        return false;
    DezProperty byDefault = classRoot.FindHierarchical(property.GetHierarchicalName().Buffer());
    return byDefault.IsValid() && byDefault.CompareValue(property);
}
} // namespace

bool DezWriterDez7_Impl::WriteObjectProperties(DezObject* object)
{
    if (!object)
        return true;
    // Values equal to the referent's are left out only when the header names the
    // referent; a reader could not find them otherwise.
    DezObject* referenced = GetWrittenReference(object);
    std::unordered_multimap<std::string, DezProperty> referencedByName;
    if (referenced)
    {
        for (DezProperty p = referenced->GetFirstProperty(); p.IsValid(); p = referenced->GetNextProperty(p))
            referencedByName.emplace(p.GetNameAsCStr(), p);
    }
    const KTypeDefinitionInfo* definition =
        mDefinitions.GetDefinitionFromName(object->GetRuntimeClassId().GetDezFileTypeName(true));
    const bool useTemplate = definition && definition->mTemplate;
    // An instance whose referent has no reference name inherits values the reader
    // cannot know: only values equal to the class default may be left out.
    const bool unnamedReferent = !referenced && object->GetReferenceTo();
    const DezProperty classRoot = unnamedReferent ? object->GetClassRootProperty() : DezProperty();

    bool opened = false;
    for (DezProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
    {
        if (referenced)
        {
            bool same = false;
            auto range = referencedByName.equal_range(p.GetNameAsCStr());
            for (auto it = range.first; it != range.second && !same; ++it)
                same = it->second.CompareValue(p);
            if (same)
                continue;
        }
        if (useTemplate && !p.GetFlag(DezPropertyFlags::eLockedAll | DezPropertyFlags::eMutedAll) &&
            (unnamedReferent ? EqualsClassDefault(classRoot, p) : DezProperty::HasDefaultValue(p)))
            continue;
        if (!opened)
        {
            mIO->FieldWriteBegin("Properties70");
            mIO->FieldWriteBlockBegin();
            opened = true;
        }
        WriteProperty(p);
    }
    if (opened)
    {
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

bool DezWriterDez7_Impl::WriteObjectPropertiesAndFlags(DezObject* object)
{
    if (mProgress && !mDefinitionsFlag)
    {
        mProgress->Update(1.0f, object ? object->GetName() : "");
        mCancel = mProgress->IsCancelled();
    }
    return WriteObjectProperties(object);
}

void DezWriterDez7_Impl::GetEmbeddedPropertyFilter(const DezProperty& property, std::vector<DezString>& names)
{
    if (!property.IsValid())
        return;
    DezString value;
    property.Get(&value, eDezString);
    if (!value.IsEmpty())
    {
        bool known = false;
        for (const DezString& name : names)
            known = known || name == value;
        if (!known)
            names.push_back(value);
    }
    for (DezProperty child = property.GetChild(); child.IsValid(); child = child.GetSibling())
        GetEmbeddedPropertyFilter(child, names);
}

// ---- Arrays of values ----------------------------------------------------------

void DezWriterDez7_Impl::WriteValueArray(int count, const double* values)
{
    if (count > 0)
        mIO->FieldWriteArrayD(count, values);
}

void DezWriterDez7_Impl::WriteValueArray(int count, const float* values)
{
    if (count > 0)
        mIO->FieldWriteArrayF(count, values);
}

void DezWriterDez7_Impl::WriteValueArray(int count, const int* values)
{
    if (count > 0)
        mIO->FieldWriteArrayI(count, values);
}

void DezWriterDez7_Impl::WriteValueArray(int count, const bool* values)
{
    if (count > 0)
        mIO->FieldWriteArrayB(count, values);
}

void DezWriterDez7_Impl::WriteValueArray(int count, const unsigned char* values)
{
    if (count > 0)
        mIO->FieldWriteArrayBytes(count, values);
}

template <class T> void DezWriterDez7_Impl::WriteValueArray(const char* name, int count, const T* values)
{
    mIO->FieldWriteBegin(name);
    WriteValueArray(count, values);
    mIO->FieldWriteEnd();
}

void DezWriterDez7_Impl::WriteValueArray(const char* name, DezLayerElementArray& array)
{
    const int count = array.GetCount();
    if (count <= 0)
        return;
    void* data = array.GetLocked(DezLayerElementArray::eReadLock, eDezInt);
    if (!data)
        return;
    WriteValueArray(name, count, static_cast<const int*>(data));
    array.Release(&data, eDezInt);
}

template void DezWriterDez7_Impl::WriteValueArray<double>(const char*, int, const double*);
template void DezWriterDez7_Impl::WriteValueArray<float>(const char*, int, const float*);
template void DezWriterDez7_Impl::WriteValueArray<int>(const char*, int, const int*);
template void DezWriterDez7_Impl::WriteValueArray<bool>(const char*, int, const bool*);
template void DezWriterDez7_Impl::WriteValueArray<unsigned char>(const char*, int, const unsigned char*);

} // namespace diviva
