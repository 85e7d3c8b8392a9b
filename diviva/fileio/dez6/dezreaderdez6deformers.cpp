// Skins, clusters and vertex-cache deformers of a DEZ 6 read, and the cluster
// links and shapes kept inside geometry blocks. The cluster fields read as in the
// DEZ 7 reader, through the same shared reads.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dez7/dezreaderdez7geometry.h"
#include "diviva/fileio/dezio.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezskin.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadSkin(DezSkin& skin)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&skin, true);
    if (mIO->FieldReadBegin("Link_DeformAcuracy"))
    {
        skin.SetDeformAccuracy(mIO->FieldReadD());
        mIO->FieldReadEnd();
    }
    return true;
}

bool DezReaderDez6_Impl::ReadCluster(DezCluster& cluster)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&cluster, true);
    DezReadClusterFields(*mIO, cluster);
    return true;
}

bool DezReaderDez6_Impl::ReadVertexCacheDeformer(DezVertexCacheDeformer& deformer)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&deformer, true);
    return true;
}

bool DezReaderDez6_Impl::ReadGeometryLinks(DezGeometryBase& geometry)
{
    if (GetOption("Import|AdvOptGrp|FileFormat|Dez|Link", true) && geometry.Is<DezGeometry>())
        DezReadGeometryLinks(*mIO, *mManager, static_cast<DezGeometry&>(geometry));
    return true;
}

bool DezReaderDez6_Impl::ReadGeometryShapes(DezGeometryBase& /*geometry*/)
{
    return true;
}

} // namespace diviva
