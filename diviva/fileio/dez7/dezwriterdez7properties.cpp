// Property records ("P" in "Properties70") and arrays of values.
#include "diviva/fileio/dez7/dezwriterdez7.h"
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/objects/dezpropertypage.h"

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
/// The flag letters of a property record ("A+UHL3M1" at most), written into `out`.
const char* FlagLetters(uint32_t flags, char (&out)[16])
{
    char* at = out;
    if (flags & DezPropertyFlags::eAnimatable)
    {
        *at++ = 'A';
        if (flags & DezPropertyFlags::eAnimated)
            *at++ = '+';
    }
    if (flags & DezPropertyFlags::eUserDefined)
        *at++ = 'U';
    if (flags & DezPropertyFlags::eHidden)
        *at++ = 'H';
    const int locks = static_cast<int>((flags & DezPropertyFlags::eLockedAll) >> 7);
    if (locks)
    {
        *at++ = 'L';
        if (char c = DezGetCharFromFlags(locks))
            *at++ = c;
    }
    const int mutes = static_cast<int>((flags & DezPropertyFlags::eMutedAll) >> 11);
    if (mutes)
    {
        *at++ = 'M';
        if (char c = DezGetCharFromFlags(mutes))
            *at++ = c;
    }
    *at = 0;
    return out;
}

} // namespace

void DezWriterDez7_Impl::WriteProperty(DezProperty& property)
{
    if (!property.IsValid())
        return;
    WriteProperty(property, property.GetFlags());
}

const DezWriterDez7_Impl::RecordTypeNames& DezWriterDez7_Impl::GetRecordTypeNames(DezPropertyPage* typeInfo)
{
    for (const RecordTypeNames& known : mRecordTypeNames)
        if (known.mTypeInfo == typeInfo)
            return known;
    const DezDataType dataType(typeInfo ? DezPropertyHandle(typeInfo, 0) : DezPropertyHandle());
    RecordTypeNames names;
    names.mTypeInfo = typeInfo;
    names.mOwnName = dataType.GetName() ? dataType.GetName() : "";
    names.mIOName = DezGetDataTypeNameForIO(dataType);
    names.mNamesDiffer = strcasecmp(names.mOwnName, names.mIOName) != 0;
    names.mType = dataType.GetType();
    mRecordTypeNames.push_back(names);
    return mRecordTypeNames.back();
}

void DezWriterDez7_Impl::WriteProperty(DezProperty& property, uint32_t flags)
{
    if (!property.IsValid())
        return;
    if (flags & DezPropertyFlags::eNotSavable)
        return;
    // The descriptor is looked up once for the name and the data type.
    const DezPropertyHandle& handle = property.GetHandle();
    const DezPropertyInfo* info = handle.GetPage()->GetInfo(handle.GetId());
    const RecordTypeNames& names = GetRecordTypeNames(info ? info->mTypeInfo : nullptr);
    const bool animatable = (flags & DezPropertyFlags::eAnimatable) != 0;

    mIO->FieldWriteBegin("P");
    // A property right below the root is named by its own name: no compound name to build.
    const DezProperty parent = property.GetParent();
    if (parent.IsValid() && parent.GetHandle().GetId() != 0)
        mIO->FieldWriteS(property.GetHierarchicalName());
    else if (handle.GetId() != 0)
        mIO->FieldWriteC(info ? info->mName : "");
    else
        mIO->FieldWriteC(property.GetNameAsCStr());
    // An animatable property is typed by its own data type name and has no sub-type.
    mIO->FieldWriteC(animatable ? names.mOwnName : names.mIOName);
    mIO->FieldWriteC(!animatable && names.mNamesDiffer ? names.mOwnName : "");
    char letters[16];
    mIO->FieldWriteC(FlagLetters(flags, letters));

    DezWritePropertyValue(*mIO, property, flags, names.mType);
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

namespace
{
constexpr uint32_t kKeptFlags = DezPropertyFlags::eLockedAll | DezPropertyFlags::eMutedAll;

// The properties of an object whose page is a direct instance of a class page that
// has no parent itself, in the order the general walk below visits them (ascending
// ids over both pages). A property the instance holds nothing of takes everything
// from the class page: it is a property of the object when the class entry has a
// parent, it holds the class default, and its flags are the class entry's. Such a
// property is written only when the class locks or mutes it (or always without
// templates): the class entries that are, listed once per class page, stand for the
// class page; a property the instance holds an entry of goes through the general
// checks. This saves the look-ups along the page chain that the general walk makes
// for each of the dozens of inherited properties of every node, which were most of
// the time spent writing scenes of many objects.
class InheritedPropertyWalk
{
public:
    using ClassEntry = DezWriterDez7_Impl::ClassRecordEntries::Entry;

    /// Whether the object's page has the shape the walk relies on.
    static bool Applies(const DezObject& object)
    {
        const DezPropertyHandle& root = object.mRootProperty.GetHandle();
        const DezPropertyPage* page = root.GetPage();
        return page && root.GetId() == 0 && page->GetParentInstance() &&
               !page->GetParentInstance()->GetParentInstance();
    }

    /// The walk over the object's own entries and `classEntries`, the class page's
    /// entries that are written when the object holds nothing of them.
    InheritedPropertyWalk(const DezObject& object, const std::vector<ClassEntry>& classEntries)
        : mPage(object.mRootProperty.GetHandle().GetPage()), mOwn(mPage->GetEntries()),
          mOwnEnd(mOwn + mPage->GetEntryCount()), mClass(classEntries.data()),
          mClassEnd(mClass + classEntries.size())
    {
        // The root (id 0) is not one of the properties.
        while (mOwn != mOwnEnd && mOwn->mId <= 0)
            ++mOwn;
    }

    /// Calls `inherited(property, classFlags)` for a listed property held by the class
    /// page alone and `own(property)` for one the instance holds an entry of.
    template <class Inherited, class Own> void ForEach(Inherited&& inherited, Own&& own)
    {
        while (mOwn != mOwnEnd || mClass != mClassEnd)
        {
            if (mOwn == mOwnEnd || (mClass != mClassEnd && mClass->mId < mOwn->mId))
            {
                DezProperty property(DezPropertyHandle(mPage, mClass->mId));
                inherited(property, mClass->mFlags);
                ++mClass;
                continue;
            }
            const DezPropertyEntry* entry = mOwn++;
            if (mClass != mClassEnd && mClass->mId == entry->mId)
                ++mClass;
            if (entry->mParentId == -1)
                continue;
            DezProperty property(DezPropertyHandle(mPage, entry->mId));
            own(property);
        }
    }

private:
    DezPropertyPage* mPage;
    const DezPropertyEntry* mOwn;
    const DezPropertyEntry* mOwnEnd;
    const ClassEntry* mClass;
    const ClassEntry* mClassEnd;
};
} // namespace

const std::vector<DezWriterDez7_Impl::ClassRecordEntries::Entry>&
DezWriterDez7_Impl::GetClassRecordEntries(const DezPropertyPage* page, bool useTemplate)
{
    ClassRecordEntries* list = nullptr;
    for (ClassRecordEntries& known : mClassRecordEntries)
        if (known.mPage == page && known.mTemplate == useTemplate)
            list = &known;
    if (list && list->mEntryStamp == page->GetEntryStamp() && list->mFlagsStamp == page->GetFlagsStamp())
        return list->mEntries;
    if (!list)
    {
        list = &mClassRecordEntries.emplace_back();
        list->mPage = page;
        list->mTemplate = useTemplate;
    }
    list->mEntryStamp = page->GetEntryStamp();
    list->mFlagsStamp = page->GetFlagsStamp();
    list->mEntries.clear();
    const DezPropertyEntry* entries = page->GetEntries();
    for (int i = 0; i < page->GetEntryCount(); ++i)
    {
        const DezPropertyEntry& entry = entries[i];
        const uint32_t flags = entry.mFlags.GetFlags();
        // The root (id 0) is not one of the properties, nor an entry without a parent.
        if (entry.mId > 0 && entry.mParentId != -1 && (!useTemplate || (flags & kKeptFlags)))
            list->mEntries.push_back({entry.mId, flags});
    }
    return list->mEntries;
}

bool DezWriterDez7_Impl::WriteObjectProperties(DezObject* object)
{
    if (!object)
        return true;
    // Values equal to the referent's are left out only when the header names the
    // referent; a reader could not find them otherwise.
    DezObject* referenced = GetWrittenReference(object);
    const KTypeDefinitionInfo* definition =
        mDefinitions.GetDefinitionFromName(object->GetRuntimeClassId().GetDezFileTypeName(true));
    const bool useTemplate = definition && definition->mTemplate;
    // An instance whose referent has no reference name inherits values the reader
    // cannot know: only values equal to the class default may be left out.
    const bool unnamedReferent = !referenced && object->GetReferenceTo();

    bool opened = false;
    auto write = [&](DezProperty& p, uint32_t flags)
    {
        if (!opened)
        {
            mIO->FieldWriteBegin("Properties70");
            mIO->FieldWriteBlockBegin();
            opened = true;
        }
        WriteProperty(p, flags);
    };

    if (!referenced && !unnamedReferent && InheritedPropertyWalk::Applies(*object))
    {
        // The flags are looked up along the page chain: read once (not at all for a
        // property the class page alone holds, whose listed entries are all written)
        // and handed on to the record.
        auto inherited = [&](DezProperty& p, uint32_t classFlags) { write(p, classFlags); };
        auto own = [&](DezProperty& p)
        {
            const uint32_t flags = p.GetFlags();
            if (!useTemplate || (flags & kKeptFlags) || !DezProperty::HasDefaultValue(p))
                write(p, flags);
        };
        const DezPropertyPage* classPage = object->mRootProperty.GetHandle().GetPage()->GetParentInstance();
        InheritedPropertyWalk(*object, GetClassRecordEntries(classPage, useTemplate)).ForEach(inherited, own);
    }
    else
    {
        std::unordered_multimap<std::string, DezProperty> referencedByName;
        if (referenced)
        {
            for (DezProperty p = referenced->GetFirstProperty(); p.IsValid(); p = referenced->GetNextProperty(p))
                referencedByName.emplace(p.GetNameAsCStr(), p);
        }
        const DezProperty classRoot = unnamedReferent ? object->GetClassRootProperty() : DezProperty();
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
            const uint32_t flags = p.GetFlags();
            if (useTemplate && !(flags & kKeptFlags) &&
                (unnamedReferent ? EqualsClassDefault(classRoot, p) : DezProperty::HasDefaultValue(p)))
                continue;
            write(p, flags);
        }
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
    DezWriteValueArray(*mIO, count, values);
}

void DezWriterDez7_Impl::WriteValueArray(int count, const float* values)
{
    DezWriteValueArray(*mIO, count, values);
}

void DezWriterDez7_Impl::WriteValueArray(int count, const int* values)
{
    DezWriteValueArray(*mIO, count, values);
}

void DezWriterDez7_Impl::WriteValueArray(int count, const bool* values)
{
    DezWriteValueArray(*mIO, count, values);
}

void DezWriterDez7_Impl::WriteValueArray(int count, const unsigned char* values)
{
    DezWriteValueArray(*mIO, count, values);
}

template <class T> void DezWriterDez7_Impl::WriteValueArray(const char* name, int count, const T* values)
{
    DezWriteValueArray(*mIO, name, count, values);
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
