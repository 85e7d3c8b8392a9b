// Bind and rest poses of a DEZ 7 read (one matrix per node entry, the node found
// by its file identifier) and selection nodes with their component lists.
#include "diviva/fileio/dezkit/dezreadercharacters.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezkit/dezreaderrecords.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezselectionnode.h"

#include <algorithm>

namespace diviva
{

bool DezReaderDez7_Impl::ReadPose(DezPose& pose, bool bindPose)
{
    ReadPropertiesAndFlags(&pose);
    auto node = [this]() -> DezNode*
    {
        const long long id = mIO->FieldReadLL("Node", 0);
        DezObject* object = id == -1 ? nullptr : mIdToObject.Find(id);
        return object && object->Is<DezNode>() ? static_cast<DezNode*>(object) : nullptr;
    };
    auto matrix = [this](DezMatrix& value)
    {
        if (mIO->FieldReadBegin("Matrix"))
        {
            ReadValueArray(16, static_cast<double*>(value));
            mIO->FieldReadEnd();
        }
    };
    DezReadPoseEntries(*mIO, pose, bindPose, node, matrix);
    return true;
}

bool DezReaderDez7_Impl::ReadSelectionNode(DezSelectionNode& node)
{
    mIO->FieldReadI("SelectionNode", 100);
    ReadPropertiesAndFlags(&node);
    // "Node" names the object for older readers; the connections find it here.
    DezReadSelectionNodeFields(*mIO, node);
    return true;
}

} // namespace diviva
