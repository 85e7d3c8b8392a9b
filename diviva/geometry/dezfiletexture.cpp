#include "diviva/geometry/dezfiletexture.h"

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezvideo.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezFileTexture)

DezFileTexture::DezFileTexture(DezManager& manager, const char* name) : DezTexture(manager, name) {}

void DezFileTexture::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    UseMaterial.StaticInit(this, "UseMaterial", DezBoolDT, false, forceSet);
    UseMipMap.StaticInit(this, "UseMipMap", DezBoolDT, false, forceSet);
    // "TextureTypeUse" is found again, keeping its place in the page; its labels
    // are refused as duplicates.
    static const char* const kUseLabels[] = {
        "Color", "Spherical Reflection Map", "Sphere Map", "Shadow Map", "Light Map", "Bump Map (NormalMap)"};
    TextureTypeUse.StaticInit(this, "TextureTypeUse", DezEnumDT, 0, forceSet);
    for (const char* label : kUseLabels)
        TextureTypeUse.AddEnumValue(label);
}

void DezFileTexture::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // The texture's own initialisation is the base one, already run.
}

void DezFileTexture::Reset()
{
    ParentClass::Reset();
}

bool DezFileTexture::SetFileName(const char* name)
{
    if (!name || !*name)
        return false;
    mFileName = DezString(name);
    SyncVideo(name, false);
    return true;
}

bool DezFileTexture::SetRelativeFileName(const char* name)
{
    if (!name || !*name)
        return false;
    mRelativeFileName = DezString(name);
    SyncVideo(name, true);
    return true;
}

void DezFileTexture::SyncVideo(const char* name, bool relative)
{
    if (!DezVideo::ClassId.IsValid() || GetSrcObjectCount() == 0)
        return;
    // Only the first video counts. An object that merely carries the video's
    // run-time class is not a video and is left alone.
    DezObject* source = GetSrcObject(DezCriteria::ObjectType(DezVideo::ClassId), 0);
    if (!source || !source->GetClassId().Is(DezVideo::ClassId))
        return;
    // The video stores the name and hands it back to its texture, which then finds
    // the names equal: the exchange ends there.
    DezVideo* video = static_cast<DezVideo*>(source);
    if (relative)
    {
        if (video->GetRelativeFileName() != name)
            video->SetRelativeFileName(name);
    }
    else if (video->GetFileName() != name)
        video->SetFileName(name);
}

bool DezFileTexture::SetMaterialUse(EMaterialUse use)
{
    return UseMaterial.Set(use == eModelMaterial);
}

DezFileTexture::EMaterialUse DezFileTexture::GetMaterialUse() const
{
    return UseMaterial.Get() ? eModelMaterial : eDefaultMaterial;
}

bool DezFileTexture::operator==(const DezFileTexture& other) const
{
    return DezTexture::operator==(other) && UseMaterial.Get() == other.UseMaterial.Get() &&
           mFileName == other.mFileName && mMediaName == other.mMediaName;
}

DezObject& DezFileTexture::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    const DezFileTexture& texture = static_cast<const DezFileTexture&>(other);
    mFileName = texture.mFileName;
    mRelativeFileName = texture.mRelativeFileName;
    mMediaName = texture.mMediaName;
    return *this;
}

} // namespace diviva
