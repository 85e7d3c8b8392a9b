// Deformer records (skins, clusters, vertex-cache deformers, blend shapes and their
// channels) and geometry weighted maps.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezio.h"

namespace diviva
{

bool DezWriterDez7_Impl::WriteDeformers(DezDocument* document)
{
    if (!document)
        return false;
    // The deformer classes are not in this library yet; geometries still write
    // their own records and the deformers' connections stay out of the file.
    return true;
}

void DezWriterDez7_Impl::WriteAllGeometryWeightedMaps(DezDocument* /*document*/)
{
}

} // namespace diviva
