/*
 * Steps an index over the matching sources, asking the property again for one source on each
 * GetNext.
 */
#include "diviva/objects/deziteratorsrc.h"

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezobject.h"

namespace diviva
{

DezIteratorSrcBase::DezIteratorSrcBase(DezObject* object, const DezClassId& classId)
    : mProperty(object ? object->mRootProperty : DezProperty()), mClassId(classId), mSize(0), mIndex(-1)
{
    ResetToBegin();
}

DezObject* DezIteratorSrcBase::GetNext()
{
    // The index starts at -1, so the first call reads source 0; it stops at mSize, so further
    // calls keep returning null.
    if (mIndex < mSize)
        ++mIndex;
    if (mIndex >= mSize)
        return nullptr;
    return mProperty.GetSrcObject(DezCriteria::ObjectType(mClassId), mIndex);
}

void DezIteratorSrcBase::ResetToBegin()
{
    mSize = mProperty.IsValid() && mClassId.IsValid()
                ? mProperty.GetSrcObjectCount(DezCriteria::ObjectType(mClassId))
                : 0;
    mIndex = -1;
}

} // namespace diviva
