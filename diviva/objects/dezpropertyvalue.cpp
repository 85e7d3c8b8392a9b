/*
 * Builds, copies, converts and releases the typed values of property entries. The type given to a
 * value decides where it lives: in place up to kInlineSize bytes, in a separate heap block above
 * that, nowhere for a type of size 0. Access and destruction derive the place again from mType, so
 * the type must not change once storage exists.
 */
#include "diviva/objects/dezpropertyvalue.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/deztypecopy.h"

namespace diviva
{

DezPropertyValue::DezPropertyValue() : mRef(0), mType(eDezUndefined), mHeap(nullptr) {}

DezPropertyValue::DezPropertyValue(const void* data, EDezType type) : mRef(0), mType(type), mHeap(nullptr)
{
    if (DezTypeSizeOf(type) == 0)
        return;
    // The storage is constructed before Set, which converts into an existing value; a refused
    // conversion leaves it as constructed.
    if (IsInline())
        DezTypeConstruct(type, mInline);
    else
        mHeap = DezTypeAllocate(type);
    if (data && type != eDezReference)
        Set(data, type);
}

DezPropertyValue::~DezPropertyValue()
{
    if (DezTypeSizeOf(mType) == 0)
        return;
    if (IsInline())
        DezTypeDestruct(mType, mInline);
    else
        DezTypeDeallocate(mType, mHeap);
}

DezPropertyValue* DezPropertyValue::Create(const void* data, EDezType type)
{
    return DezNew<DezPropertyValue>(data, type);
}

void DezPropertyValue::Destroy()
{
    DezDelete(this);
}

DezPropertyValue* DezPropertyValue::Clone(DezPropertyPage*) const
{
    // A plain inline value is its bytes: copied straight, not built then converted.
    if (const size_t n = PlainInlineSize(mType))
    {
        DezPropertyValue* copy = DezNew<DezPropertyValue>();
        copy->mType = mType;
        std::memcpy(copy->mInline, mInline, n);
        return copy;
    }
    return Create(GetValuePtr(), mType);
}

void DezPropertyValue::DecRef()
{
    // A new value has count 0, so it needs an IncRef before its first DecRef; otherwise the count
    // goes to -1 and Destroy is not reached.
    if (--mRef == 0)
        Destroy();
}

const void* DezPropertyValue::GetValuePtr() const
{
    if (DezTypeSizeOf(mType) == 0)
        return nullptr;
    return IsInline() ? static_cast<const void*>(mInline) : mHeap;
}

void* DezPropertyValue::GetValuePtr()
{
    return const_cast<void*>(static_cast<const DezPropertyValue*>(this)->GetValuePtr());
}

bool DezPropertyValue::GetConverted(void* dst, EDezType dstType) const
{
    const void* value = GetValuePtr();
    return value && DezTypeCopy(dst, dstType, value, mType);
}

bool DezPropertyValue::SetConverted(const void* src, EDezType srcType)
{
    void* value = GetValuePtr();
    return value && DezTypeCopy(value, mType, src, srcType);
}

DezPropertyFlags* DezPropertyFlags::Clone(DezPropertyPage*) const
{
    return DezNew<DezPropertyFlags>();
}

} // namespace diviva
