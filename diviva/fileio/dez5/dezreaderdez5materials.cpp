// Materials, textures and media of a DEZ 5 read. Until this area's readers are
// written, each leaves its block unread and accepts the object.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"

namespace diviva
{

bool DezReaderDez5_Impl::ReadSurfaceMaterial(DezSurfaceMaterial& /*material*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadTexture(DezFileTexture& /*texture*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadVideo(DezVideo& /*video*/)
{
    return true;
}

void DezReaderDez5_Impl::RemoveDuplicateTextures(DezScene& /*scene*/)
{
}

void DezReaderDez5_Impl::RemoveDuplicateMaterials(DezScene& /*scene*/)
{
}

bool DezReaderDez5_Impl::ReadMedia(DezScene& /*scene*/, const char* /*folder*/)
{
    return true;
}

} // namespace diviva
