/*
 * Builds and frees the shared class records and answers questions about them through small
 * handles. Handles to a class reach the same record, so a changed allocator, type name or prefix
 * is seen through all copies at once. Answers that may be inherited are found by following the
 * parent links upwards until a record has one. The null handle is accepted throughout and here
 * yields null, false, zero or an empty text. Destroy leaves the registry before the record is
 * freed.
 */
#include "diviva/objects/dezclassid.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezclassregistry.h"

#include <cstring>

namespace diviva
{

DezClassId::DezClassId(const char* name, const DezClassId& parent, DezObjectAllocator allocator,
                       const char* dezFileTypeName, const char* dezFileSubTypeName)
{
    DezClassIdInfo* info = DezNew<DezClassIdInfo>();
    info->mName = name ? name : "";
    info->mParent = parent.mInfo;
    info->mAllocator = allocator;
    info->mDezFileTypeName = dezFileTypeName ? dezFileTypeName : "";
    info->mDezFileSubTypeName = dezFileSubTypeName ? dezFileSubTypeName : "";
    mInfo = info;
}

void DezClassId::Destroy()
{
    if (!mInfo)
        return;
    // The class page belongs to the instances: the last one destroys it.
    DezClassRegistry::Detach(mInfo);
    // Only after Detach: the name registry's keys are views into this record's mName, so freeing
    // it first would leave a key on dead memory.
    DezDelete(mInfo);
    mInfo = nullptr;
}

const char* DezClassId::GetName() const
{
    return mInfo ? mInfo->mName.Buffer() : gNullString;
}

DezClassId DezClassId::GetParent() const
{
    return DezClassId(mInfo ? mInfo->mParent : nullptr);
}

DezObject* DezClassId::Create(DezManager& manager, const char* name, const DezObject* from) const
{
    if (!mInfo || !mInfo->mAllocator)
        return nullptr;
    return mInfo->mAllocator(manager, name, from);
}

bool DezClassId::Override(DezObjectAllocator allocator)
{
    if (!mInfo)
        return false;
    mInfo->mAllocator = allocator;
    return true;
}

bool DezClassId::SetDezFileTypeName(const char* name)
{
    if (!mInfo)
        return false;
    mInfo->mDezFileTypeName = name ? name : "";
    return true;
}

bool DezClassId::SetDezFileSubTypeName(const char* name)
{
    if (!mInfo)
        return false;
    mInfo->mDezFileSubTypeName = name ? name : "";
    return true;
}

const char* DezClassId::GetDezFileTypeName(bool askParent) const
{
    if (!mInfo)
        return gNullString;
    const DezClassIdInfo* c = mInfo;
    if (askParent)
    {
        // Climbs past empty names only. With C empty, its parent B empty and A named "Model", C
        // answers "Model"; if none is named, the loop stops at the root and its empty name is
        // returned.
        while (c->mDezFileTypeName.IsEmpty() && c->mParent)
            c = c->mParent;
    }
    return c->mDezFileTypeName.Buffer();
}

const char* DezClassId::GetDezFileSubTypeName() const
{
    return mInfo ? mInfo->mDezFileSubTypeName.Buffer() : gNullString;
}

void DezClassId::SetObjectTypePrefix(const char* prefix)
{
    if (mInfo)
        mInfo->mObjectTypePrefix = prefix ? prefix : "";
}

const char* DezClassId::GetObjectTypePrefix() const
{
    for (const DezClassIdInfo* c = mInfo; c; c = c->mParent)
    {
        if (!c->mObjectTypePrefix.IsEmpty())
            return c->mObjectTypePrefix.Buffer();
    }
    return gNullString;
}

// Hands out the slot's address and not the page, so the caller can set or clear the page in the
// record itself.
DezPropertyPage** DezClassId::GetRootClassDefaultPropertyPage() const
{
    return mInfo ? &mInfo->mClassRootPage : nullptr;
}

int DezClassId::ClassInstanceIncRef()
{
    if (!mInfo)
        return 0;
    // The whole chain counts the instance in mInstancesBelow, but mInstanceCount is for the exact
    // class: one object of C below B raises both of C's counters and just one of B's.
    for (DezClassIdInfo* c = mInfo; c; c = c->mParent)
        ++c->mInstancesBelow;
    return ++mInfo->mInstanceCount;
}

int DezClassId::ClassInstanceDecRef()
{
    if (!mInfo)
        return 0;
    for (DezClassIdInfo* c = mInfo; c; c = c->mParent)
        --c->mInstancesBelow;
    return --mInfo->mInstanceCount;
}

void DezClassId::NoteRuntimeInstance()
{
    for (DezClassIdInfo* c = mInfo; c; c = c->mParent)
        ++c->mInstancesBelow;
}

int DezClassId::GetInstanceRef() const
{
    return mInfo ? mInfo->mInstanceCount : 0;
}

int DezClassIdCompareName::operator()(const DezClassId& a, const DezClassId& b) const
{
    return std::strcmp(a.GetName(), b.GetName());
}

int DezClassIdCompareTypeName::operator()(const DezClassId& a, const DezClassId& b) const
{
    int c = std::strcmp(a.GetDezFileTypeName(false), b.GetDezFileTypeName(false));
    return c ? c : std::strcmp(a.GetDezFileSubTypeName(), b.GetDezFileSubTypeName());
}

} // namespace diviva
