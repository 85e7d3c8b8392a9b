// Bind and rest poses of a DEZ 7 read (one matrix per node entry, the node found
// by its file identifier) and selection nodes with their component lists.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezio.h"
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
    const int count = mIO->FieldReadI("NbPoseNodes", 0);
    // The announced count is only an upper bound: the entries present end the walk.
    for (int i = 0; i < count && mIO->FieldReadBegin("PoseNode"); ++i)
    {
        if (mIO->FieldReadBlockBegin())
        {
            const long long id = mIO->FieldReadLL("Node", 0);
            DezMatrix matrix;
            if (mIO->FieldReadBegin("Matrix"))
            {
                ReadValueArray(16, static_cast<double*>(matrix));
                mIO->FieldReadEnd();
            }
            const bool local = !bindPose && mIO->FieldReadI("Local", 0) != 0;
            if (id != -1)
            {
                const auto found = mIdToObject.find(id);
                if (found != mIdToObject.end())
                {
                    DezObject* object = found->second;
                    DezNode* node = object && object->Is<DezNode>() ? static_cast<DezNode*>(object) : nullptr;
                    pose.Add(node, matrix, local, true);
                }
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    return true;
}


bool DezReaderDez7_Impl::ReadSelectionNode(DezSelectionNode& node)
{
    mIO->FieldReadI("SelectionNode", 100);
    ReadPropertiesAndFlags(&node);
    // "Node" names the object for older readers; the connections find it here.
    node.mIsTheNodeInSet = mIO->FieldReadI("IsTheNodeInSet", 0) != 0;
    auto append = [this](const char* field, DezArray<int>& list) {
        if (!mIO->FieldReadBegin(field))
            return;
        const int n = std::max(mIO->FieldReadGetCount(), 0);
        list.Reserve(list.GetCount() + n);
        for (int i = 0; i < n; ++i)
            list.Add(mIO->FieldReadI());
        mIO->FieldReadEnd();
    };
    append("VertexIndexArray", node.mVertexIndexArray);
    append("EdgeIndexArray", node.mEdgeIndexArray);
    append("PolygonIndexArray", node.mPolygonIndexArray);
    return true;
}

} // namespace diviva
