#include "diviva/scenegraph/dezvideo.h"

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

namespace
{

const char* const kInterlaceItems[] = {"None",     "Fields",  "HalfEven",   "HalfOdd",
                                       "FullEven", "FullOdd", "FullEvenOdd"};

// Classes of other parts of the library, reached through their registered records:
// invalid while no manager has registered them.
DezClassId FileTextureClass()
{
    return DezClassRegistry::Find("DezFileTexture");
}

DezClassId LightClass()
{
    return DezClassRegistry::Find("DezLight");
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezVideo)

DezVideo::DezVideo(DezManager& manager, const char* name) : DezMediaClip(manager, name) {}

void DezVideo::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mMipMap = false;
    Init();
}

void DezVideo::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    ImageSequence.StaticInit(this, "ImageSequence", DezBoolDT, false, forceSet);
    ImageSequenceOffset.StaticInit(this, "ImageSequenceOffset", DezIntDT, 0, forceSet);
    FrameRate.StaticInit(this, "FrameRate", DezDoubleDT, 0.0, forceSet);
    LastFrame.StaticInit(this, "LastFrame", DezIntDT, 0, forceSet);
    Width.StaticInit(this, "Width", DezIntDT, 0, forceSet);
    Height.StaticInit(this, "Height", DezIntDT, 0, forceSet);
    StartFrame.StaticInit(this, "StartFrame", DezIntDT, 0, forceSet);
    StopFrame.StaticInit(this, "StopFrame", DezIntDT, 0, forceSet);
    InterlaceMode.StaticInit(this, "InterlaceMode", DezEnumDT, eNone, forceSet);
    // The items live in the class's shared descriptor: the first object adds them.
    if (forceSet || InterlaceMode.GetEnumCount() == 0)
        for (const char* item : kInterlaceItems)
            InterlaceMode.AddEnumValue(item);
}

void DezVideo::Init()
{
    DezMediaClip::Init();
    mMipMap = false;
}

void DezVideo::Reset()
{
    Init();
}

DezObject& DezVideo::Copy(const DezObject& other)
{
    if (Copyable(other))
    {
        ParentClass::Copy(other);
        mMipMap = static_cast<const DezVideo&>(other).mMipMap;
    }
    return *this;
}

DezObject* DezVideo::FirstFileTexture() const
{
    const DezClassId textureId = FileTextureClass();
    if (!textureId.IsValid())
        return nullptr;
    return mRootProperty.GetDstObject(DezCriteria::ObjectType(textureId), 0);
}

void DezVideo::PassNameToTexture(const char* name, bool relative)
{
    const DezFileTextureNameLink* link = sFileTextureNameLink;
    if (!link || !link->mSetFileName || mPassingName)
        return;
    DezObject* texture = FirstFileTexture();
    if (!texture)
        return;
    mPassingName = true;
    link->mSetFileName(*texture, name, relative);
    mPassingName = false;
}

bool DezVideo::SetFileName(const char* name)
{
    if (!ParentClass::SetFileName(name))
        return false;
    PassNameToTexture(name, false);
    return true;
}

bool DezVideo::SetRelativeFileName(const char* name)
{
    if (!ParentClass::SetRelativeFileName(name))
        return false;
    // The texture receives the name as stored.
    const DezString stored = GetRelativeFileName();
    PassNameToTexture(stored.Buffer(), true);
    return true;
}

bool DezVideo::ConnectNotify(const DezConnectEvent& event)
{
    if (event.mType == DezConnectEvent::eConnected && event.mDirection == DezConnectEvent::eOnDestination &&
        event.mSrc && event.mDst && *event.mSrc == mRootProperty && event.mDst->IsValid())
    {
        const DezProperty& dst = *event.mDst;
        DezObject* owner = dst.GetDezObject();
        const bool isRoot = dst.GetHandle().GetId() == 0;
        const DezClassId textureId = FileTextureClass();
        const DezClassId lightId = LightClass();
        if (owner && isRoot && textureId.IsValid() && owner->GetClassId().Is(textureId))
        {
            if (const DezFileTextureNameLink* link = sFileTextureNameLink)
            {
                const DezString fileName = GetFileName();
                const DezString relativeName = GetRelativeFileName();
                if (link->mSetFileName)
                {
                    link->mSetFileName(*owner, fileName.Buffer(), false);
                    link->mSetFileName(*owner, relativeName.Buffer(), true);
                }
                if (link->mSetMediaName)
                    link->mSetMediaName(*owner, GetName());
            }
        }
        else if (owner && isRoot && lightId.IsValid() && owner->GetClassId().Is(lightId))
        {
            DezProperty fileName = owner->FindProperty("FileName");
            if (fileName.IsValid())
                fileName.Set(GetFileName());
        }
        else if (owner && DezBindingTable::ClassId.IsValid() &&
                 owner->GetClassId().Is(DezBindingTable::ClassId) &&
                 dst.GetName() == DezBindingTable::sDescAbsoluteURL)
        {
            DezBindingTable* table = static_cast<DezBindingTable*>(owner);
            table->DescAbsoluteURL.Set(GetFileName());
            table->DescRelativeURL.Set(GetRelativeFileName());
        }
    }
    return ParentClass::ConnectNotify(event);
}

DezString DezVideo::GetNameOf(const DezObject& video, bool relative)
{
    const DezVideo& v = static_cast<const DezVideo&>(video);
    return relative ? v.GetRelativeFileName() : v.GetFileName();
}

bool DezVideo::SetNameOf(DezObject& video, const char* name, bool relative)
{
    DezVideo& v = static_cast<DezVideo&>(video);
    return relative ? v.SetRelativeFileName(name) : v.SetFileName(name);
}

} // namespace diviva
