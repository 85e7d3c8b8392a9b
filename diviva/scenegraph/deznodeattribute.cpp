/*
 * Sets up the base attribute's colour property, finds the nodes that carry it among its
 * destination objects, and flushes a changed property from the scene's animation evaluator before
 * passing the notification on.
 */
#include "diviva/scenegraph/deznodeattribute.h"

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

const char* DezNodeAttribute::sColor = "Color";
const DezDouble3 DezNodeAttribute::sDefaultColor(0.8, 0.8, 0.8);

DEZ_OBJECT_IMPLEMENT(DezNodeAttribute)

DezNodeAttribute::DezNodeAttribute(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezNodeAttribute::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Color.StaticInit(this, sColor, DezColor3DT, sDefaultColor, forceSet);
}

int DezNodeAttribute::GetNodeCount() const
{
    return GetDstObjectCount(DezCriteria::ObjectType(DezNode::ClassId));
}

DezNode* DezNodeAttribute::GetNode(int index) const
{
    // The cast relies on the criteria selecting by the DezNode class; a null result stays null.
    return static_cast<DezNode*>(GetDstObject(DezCriteria::ObjectType(DezNode::ClassId), index));
}

bool DezNodeAttribute::PropertyNotify(EPropertyNotifyType type, DezProperty& property)
{
    if (type == eSet)
    {
        DezScene* scene = GetScene();
        if (!scene)
        {
            // Without a scene of its own, the attribute uses that of node 0; with no node either,
            // scene stays null and the flush is skipped.
            if (DezNode* node = GetNode(0))
                scene = node->GetScene();
        }
        if (DezAnimEvaluator* evaluator = scene ? scene->GetAnimationEvaluator() : nullptr)
            evaluator->Flush(property);
    }
    return ParentClass::PropertyNotify(type, property);
}

} // namespace diviva
