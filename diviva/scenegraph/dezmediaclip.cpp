/*
 * Declares the playback and file name properties shared by media clips and supplies the rules for
 * changing them. Both file name setters pass through SetName, which refuses empty names and skips
 * writes that change nothing. The original format flag and original file name are plain fields
 * outside the property system, so Init, called by Construct and Reset, and Copy have to handle
 * them explicitly.
 */
#include "diviva/scenegraph/dezmediaclip.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

DEZ_ABSTRACT_OBJECT_IMPLEMENT(DezMediaClip)

DezMediaClip::DezMediaClip(DezManager& manager, const char* name) : DezObject(manager, name) {}

DezMediaClip* DezMediaClip::Create(DezManager* /*manager*/, const char* /*name*/)
{
    return nullptr;
}

DezMediaClip* DezMediaClip::Create(DezObject* /*container*/, const char* /*name*/)
{
    return nullptr;
}

void DezMediaClip::Construct(const DezObject* from)
{
    // The source object is only passed to the parent, so the two plain fields start at their
    // initial values even when one is given.
    ParentClass::Construct(from);
    Init();
}

void DezMediaClip::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Path.StaticInit(this, "Path", DezXRefUrlDT, DezString(), forceSet);
    RelPath.StaticInit(this, "RelPath", DezXRefUrlDT, DezString(), forceSet);
    Color.StaticInit(this, "Color", DezColor3DT, DezDouble3(0.8, 0.8, 0.8), forceSet);
    ClipIn.StaticInit(this, "ClipIn", DezTimeDT, DezTime(0), forceSet);
    ClipOut.StaticInit(this, "ClipOut", DezTimeDT, DezTime(0), forceSet);
    Offset.StaticInit(this, "Offset", DezTimeDT, DezTime(0), forceSet);
    PlaySpeed.StaticInit(this, "PlaySpeed", DezDoubleDT, 0.0, forceSet);
    FreeRunning.StaticInit(this, "FreeRunning", DezBoolDT, false, forceSet);
    Loop.StaticInit(this, "Loop", DezBoolDT, false, forceSet);
    Mute.StaticInit(this, "Mute", DezBoolDT, false, forceSet);
    AccessMode.StaticInit(this, "AccessMode", DezEnumDT, eDisk, forceSet);
    // The items live in the class's shared descriptor: the first object adds them.
    if (forceSet || AccessMode.GetEnumCount() == 0)
    {
        // The order must match EAccessMode, as the position is the value: "DiskAsync" is item 2,
        // like eDiskAsync.
        AccessMode.AddEnumValue("Disk");
        AccessMode.AddEnumValue("Memory");
        AccessMode.AddEnumValue("DiskAsync");
    }
}

void DezMediaClip::Init()
{
    mOriginalFormat = true;
    mOriginalFilename.Clear();
}

void DezMediaClip::Reset()
{
    Init();
}

bool DezMediaClip::SetName(DezPropertyT<DezString>& property, const char* name)
{
    // A name can therefore be replaced but not cleared through the setters.
    if (!name || !*name)
        return false;
    // Setting the same name twice writes once, and the second call still returns true.
    if (!(property.Get() == name))
        property.Set(DezString(name));
    return true;
}

bool DezMediaClip::SetFileName(const char* name)
{
    return SetName(Path, name);
}

bool DezMediaClip::SetRelativeFileName(const char* name)
{
    return SetName(RelPath, name);
}

void DezMediaClip::SetColor(DezColor color)
{
    Color.Set(DezDouble3(color.mRed, color.mGreen, color.mBlue));
}

DezColor DezMediaClip::GetColor() const
{
    // Alpha is not kept, so a colour set with alpha 0.5 is returned with alpha 1.
    return DezColor(Color.Get(), 1.0);
}

DezStringList DezMediaClip::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add("Clip");
    return flags;
}

DezObject& DezMediaClip::Copy(const DezObject& other)
{
    if (Copyable(other))
    {
        ParentClass::Copy(other);
        const DezMediaClip& clip = static_cast<const DezMediaClip&>(other);
        // The parent's copy knows nothing of these fields, so a plain field added to the class
        // must be copied here as well.
        mOriginalFormat = clip.mOriginalFormat;
        mOriginalFilename = clip.mOriginalFilename;
    }
    return *this;
}

} // namespace diviva
