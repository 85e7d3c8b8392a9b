// Selections, containers and generic nodes of a DEZ 6 read.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadContainer(DezContainer& container)
{
    ReadPropertiesAndFlags(&container, true);
    return true;
}

bool DezReaderDez6_Impl::ReadGenericNode(DezGenericNode& node)
{
    ReadPropertiesAndFlags(&node, true);
    return true;
}

bool DezReaderDez6_Impl::ReadSelectionNode(DezSelectionNode& node)
{
    ReadPropertiesAndFlags(&node, true);
    return true;
}

bool DezReaderDez6_Impl::ReadSelectionSet(DezSelectionSet& set)
{
    ReadPropertiesAndFlags(&set, true);
    return true;
}

} // namespace diviva
