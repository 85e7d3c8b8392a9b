// Geometry fix-ups a DEZ 6 scene gets once every section is read: trim regions,
// subdivisions, shape deform properties and layered-texture alphas.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"

namespace diviva
{

void DezReaderDez6_Impl::RebuildTrimRegions(DezScene& /*scene*/)
{
}

void DezReaderDez6_Impl::SetSubdivision(DezScene& /*scene*/)
{
}

void DezReaderDez6_Impl::ConvertShapeDeformProperty(DezScene& /*scene*/)
{
}

void DezReaderDez6_Impl::RebuildLayeredTextureAlphas(DezScene& /*scene*/)
{
}

} // namespace diviva
