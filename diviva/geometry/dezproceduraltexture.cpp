/*
 * Keeps a texture's data in a blob property that is emptied on construction and again on reset.
 * Access to the blob goes through a validity test first, so an object without the property yields
 * an empty blob or false.
 */
#include "diviva/geometry/dezproceduraltexture.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezProceduralTexture)

DezProceduralTexture::DezProceduralTexture(DezManager& manager, const char* name) : DezTexture(manager, name)
{
}

void DezProceduralTexture::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    BlobProp.StaticInit(this, "BlobProp", DezBlobDT, DezBlob(), forceSet);
}

void DezProceduralTexture::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // Comes after the parent's Construct because Init returns without effect while BlobProp is not
    // valid.
    Init();
}

void DezProceduralTexture::Init()
{
    if (!BlobProp.IsValid())
        return;
    // The clearing happens on a local blob, so Set is what puts the emptied value into the
    // property.
    DezBlob blob = BlobProp.Get();
    blob.Clear();
    BlobProp.Set(blob);
}

void DezProceduralTexture::Reset()
{
    ParentClass::Reset();
    Init();
}

bool DezProceduralTexture::SetBlob(DezBlob& blob)
{
    if (!BlobProp.IsValid())
        return false;
    return BlobProp.Set(blob);
}

DezBlob DezProceduralTexture::GetBlob() const
{
    if (!BlobProp.IsValid())
        return DezBlob();
    return BlobProp.Get();
}

bool DezProceduralTexture::operator==(const DezProceduralTexture& other) const
{
    return DezTexture::operator==(other) && GetBlob() == other.GetBlob();
}

DezObject& DezProceduralTexture::Copy(const DezObject& other)
{
    return ParentClass::Copy(other);
}

} // namespace diviva
