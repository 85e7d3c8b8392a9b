// Selections, containers, generic nodes and weighted maps of a DEZ 6 read. The
// fields after the property block read as in DEZ 7 files, through the readers
// both generations share.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreaderrecords.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadContainer(DezContainer& container)
{
    ReadPropertiesAndFlags(&container, true);
    if (!GetOption(kImportDezExtractEmbeddedData, true))
        return true;
    return DezReadContainerTemplates(*mIO, container, EDezTemplatePathOn::eContainer);
}

bool DezReaderDez6_Impl::ReadGenericNode(DezGenericNode& node)
{
    ReadPropertiesAndFlags(&node, true);
    return true;
}

bool DezReaderDez6_Impl::ReadSelectionNode(DezSelectionNode& node)
{
    ReadPropertiesAndFlags(&node, true);
    // "Node" is not read: the selected object comes from the connections.
    DezReadSelectionNodeFields(*mIO, node);
    return true;
}

bool DezReaderDez6_Impl::ReadSelectionSet(DezSelectionSet& set)
{
    ReadPropertiesAndFlags(&set, true);
    return true;
}

bool DezReaderDez6_Impl::ReadGeometryWeightedMap(DezGeometryWeightedMap& map)
{
    return DezReadGeometryWeightedMap(*mIO, map);
}

} // namespace diviva
