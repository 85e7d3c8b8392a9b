// Nodes and node attributes of a DEZ 6 read: "Model" blocks and "NodeAttribute" records.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadNode(DezNode& node, const DezString& /*subType*/, KTypeReadReferences& /*references*/)
{
    ReadPropertiesAndFlags(&node, true);
    return true;
}

DezObject* DezReaderDez6_Impl::ReadNodeAttribute(const DezString& /*subType*/, const DezString& /*objectName*/,
                                                 const DezString& /*fullName*/, DezObject* /*reference*/)
{
    return nullptr;
}

void DezReaderDez6_Impl::ReadCameraSwitcher(DezScene& /*scene*/)
{
}

} // namespace diviva
