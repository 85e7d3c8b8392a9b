// Materials, textures, media and gobos of a DEZ 5 document: the "Media" and
// "GoboManager" blocks, and the "Material" and "Texture" blocks that a geometry's
// "Model" block holds. Not written yet: every function writes nothing.
#include "diviva/fileio/dez5/dezwriterdez5impl.h"

namespace diviva
{

bool DezWriterDez5_Impl::WriteMedia(DezScene& /*scene*/, bool /*embed*/, int& mediaCount)
{
    mediaCount = 0;
    return true;
}

bool DezWriterDez5_Impl::WriteGobo(DezScene& /*scene*/)
{
    return true;
}

bool DezWriterDez5_Impl::WriteSurfaceMaterial(DezSurfaceMaterial& /*material*/)
{
    return true;
}

bool DezWriterDez5_Impl::WriteTexture(DezTexture& /*texture*/)
{
    return true;
}

} // namespace diviva
