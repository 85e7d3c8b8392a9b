/*
 * Implements the video clip's properties, its copying and the handing of its file names to
 * connected objects. Names leave the video by two routes: a setter lets the parent class accept
 * the name and then forwards it to one file texture, while ConnectNotify copies the stored names
 * when a connection is completed. The flag mPassingName guards only the setter route, where a
 * texture may call straight back into the video. Connected objects arrive as plain DezObject
 * pointers, so a class-id test comes before each downcast of one.
 */
#include "diviva/scenegraph/dezvideo.h"

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezlight.h"

namespace diviva
{

namespace
{

// The position of a string is its enum value, so the order must follow EInterlaceMode: index 2,
// "HalfEven", is eHalfEven = 2.
const char* const kInterlaceItems[] = {"None",     "Fields",  "HalfEven",   "HalfOdd",
                                       "FullEven", "FullOdd", "FullEvenOdd"};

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
        // The flag is a plain member of this class, not a property, so the parent's copy cannot
        // carry it over.
        mMipMap = static_cast<const DezVideo&>(other).mMipMap;
    }
    return *this;
}

// Asks for match 0 only, so further textures that use the same video receive nothing from the
// setters.
DezFileTexture* DezVideo::FirstFileTexture() const
{
    if (!DezFileTexture::ClassId.IsValid())
        return nullptr;
    DezObject* texture = mRootProperty.GetDstObject(DezCriteria::ObjectType(DezFileTexture::ClassId), 0);
    // An object that merely carries the texture's run-time class is not a texture.
    if (!texture || !texture->GetClassId().Is(DezFileTexture::ClassId))
        return nullptr;
    return static_cast<DezFileTexture*>(texture);
}

void DezVideo::PassNameToTexture(const char* name, bool relative)
{
    if (mPassingName)
        return;
    DezFileTexture* texture = FirstFileTexture();
    if (!texture)
        return;
    // Must be set before the call: a texture that answers by calling SetFileName on this video
    // still has the name stored by the parent class, but the nested call here returns at once and
    // the exchange ends.
    mPassingName = true;
    if (relative)
        texture->SetRelativeFileName(name);
    else
        texture->SetFileName(name);
    mPassingName = false;
}

// The result reports the parent's verdict alone; true does not mean that a texture was found.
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
        // Handle id 0 means the connection goes to the object itself. The binding table branch
        // leaves this test out because it wants one named property instead.
        const bool isRoot = dst.GetHandle().GetId() == 0;
        if (owner && isRoot && DezFileTexture::ClassId.IsValid() &&
            owner->GetClassId().Is(DezFileTexture::ClassId))
        {
            DezFileTexture* texture = static_cast<DezFileTexture*>(owner);
            // Both names are read before the texture is touched, because its setters can hand
            // names back to this video in the middle of the copying.
            const DezString fileName = GetFileName();
            const DezString relativeName = GetRelativeFileName();
            texture->SetFileName(fileName.Buffer());
            texture->SetRelativeFileName(relativeName.Buffer());
            texture->SetMediaName(GetName());
        }
        else if (owner && isRoot && DezLight::ClassId.IsValid() && owner->GetClassId().Is(DezLight::ClassId))
        {
            static_cast<DezLight*>(owner)->FileName.Set(GetFileName());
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
    // The parent sees every event, whether or not names were copied, and its result is the one
    // returned.
    return ParentClass::ConnectNotify(event);
}

} // namespace diviva
