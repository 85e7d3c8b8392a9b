#include "diviva/animation/dezanimstack.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezAnimStack)

DezAnimStack::DezAnimStack(DezManager& manager, const char* name) : DezCollection(manager, name) {}

void DezAnimStack::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Description.StaticInit(this, "Description", DezStringDT, DezString(), forceSet);
    LocalStart.StaticInit(this, "LocalStart", DezTimeDT, DezTime(0), forceSet);
    LocalStop.StaticInit(this, "LocalStop", DezTimeDT, DezTime(0), forceSet);
    ReferenceStart.StaticInit(this, "ReferenceStart", DezTimeDT, DezTime(0), forceSet);
    ReferenceStop.StaticInit(this, "ReferenceStop", DezTimeDT, DezTime(0), forceSet);
}

void DezAnimStack::Destruct(bool recursive)
{
    // The scene's evaluator must never refer to a destroyed stack.
    if (DezScene* scene = GetScene())
    {
        if (scene->GetCurrentAnimationStack() == this)
            scene->SetCurrentAnimationStack(nullptr);
    }
    ParentClass::Destruct(recursive);
}

DezTimeSpan DezAnimStack::GetLocalTimeSpan() const
{
    return DezTimeSpan(LocalStart.Get(), LocalStop.Get());
}

void DezAnimStack::SetLocalTimeSpan(const DezTimeSpan& span)
{
    LocalStart.Set(span.mStart);
    LocalStop.Set(span.mStop);
}

DezTimeSpan DezAnimStack::GetReferenceTimeSpan() const
{
    return DezTimeSpan(ReferenceStart.Get(), ReferenceStop.Get());
}

void DezAnimStack::SetReferenceTimeSpan(const DezTimeSpan& span)
{
    ReferenceStart.Set(span.mStart);
    ReferenceStop.Set(span.mStop);
}

void DezAnimStack::Reset(const DezTakeInfo* info)
{
    Description.Set(info ? info->mDescription : DezString());
    LocalStart.Set(DezTime(0));
    LocalStop.Set(DezTime(0));
    ReferenceStart.Set(DezTime(0));
    ReferenceStop.Set(DezTime(0));
    if (!info)
        return;
    SetLocalTimeSpan(info->mLocalTimeSpan);
    SetReferenceTimeSpan(info->mReferenceTimeSpan);
}

} // namespace diviva
