// Skins, clusters and vertex-cache deformers of a DEZ 6 read.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/geometry/dezskin.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadSkin(DezSkin& skin)
{
    ReadPropertiesAndFlags(&skin, true);
    return true;
}

bool DezReaderDez6_Impl::ReadCluster(DezCluster& cluster)
{
    ReadPropertiesAndFlags(&cluster, true);
    return true;
}

bool DezReaderDez6_Impl::ReadVertexCacheDeformer(DezVertexCacheDeformer& deformer)
{
    ReadPropertiesAndFlags(&deformer, true);
    return true;
}

bool DezReaderDez6_Impl::ReadGeometryLinks(DezGeometryBase& /*geometry*/)
{
    return true;
}

bool DezReaderDez6_Impl::ReadGeometryShapes(DezGeometryBase& /*geometry*/)
{
    return true;
}

} // namespace diviva
