// Materials, textures, thumbnails, videos, caches, media and bindings of a DEZ 6 read.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/cache/dezcache.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

namespace diviva
{

DezSurfaceMaterial* DezReaderDez6_Impl::ReadSurfaceMaterial(const DezString& name, const DezString& /*shadingModel*/,
                                                            DezSurfaceMaterial* reference)
{
    DezSurfaceMaterial* material = CreateOrCloneReference<DezSurfaceMaterial>(name, reference);
    if (material)
        ReadPropertiesAndFlags(material, true);
    return material;
}

bool DezReaderDez6_Impl::ReadFileTexture(DezFileTexture& texture)
{
    ReadPropertiesAndFlags(&texture, true);
    return true;
}

bool DezReaderDez6_Impl::ReadLayeredTexture(DezLayeredTexture& texture)
{
    ReadPropertiesAndFlags(&texture, true);
    return true;
}

bool DezReaderDez6_Impl::ReadThumbnail(DezThumbnail& thumbnail)
{
    ReadPropertiesAndFlags(&thumbnail, true);
    return true;
}

bool DezReaderDez6_Impl::ReadVideo(DezVideo& video)
{
    ReadPropertiesAndFlags(&video, true);
    return true;
}

bool DezReaderDez6_Impl::ReadCache(DezCache& cache)
{
    ReadPropertiesAndFlags(&cache, true);
    return true;
}

bool DezReaderDez6_Impl::ReadImplementation(DezImplementation& implementation)
{
    ReadPropertiesAndFlags(&implementation, true);
    return true;
}

bool DezReaderDez6_Impl::ReadBindingTable(DezBindingTable& table)
{
    ReadPropertiesAndFlags(&table, true);
    return true;
}

bool DezReaderDez6_Impl::ReadBindingOperator(DezBindingOperator& op)
{
    ReadPropertiesAndFlags(&op, true);
    return true;
}

bool DezReaderDez6_Impl::ReadCollection(DezCollection& collection)
{
    ReadPropertiesAndFlags(&collection, true);
    return true;
}

bool DezReaderDez6_Impl::ReadDocument(DezDocument& document)
{
    ReadPropertiesAndFlags(&document, true);
    return true;
}

bool DezReaderDez6_Impl::ReadMedia(DezDocument* /*document*/, const char* /*folder*/)
{
    return true;
}

} // namespace diviva
