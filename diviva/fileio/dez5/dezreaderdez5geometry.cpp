// Meshes, NURBS, patches, skins and clusters of a DEZ 5 read. Until this area's
// readers are written, each leaves its block unread and accepts the object.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"

namespace diviva
{

bool DezReaderDez5_Impl::ReadMesh(DezMesh& /*mesh*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadNurb(DezNurbs& /*nurbs*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadPatch(DezPatch& /*patch*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadSkin(DezSkin& /*skin*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadCluster(DezCluster& /*cluster*/)
{
    return true;
}

bool DezReaderDez5_Impl::ResolveLinks(DezNode& /*root*/, DezNode& /*node*/)
{
    return true;
}

} // namespace diviva
