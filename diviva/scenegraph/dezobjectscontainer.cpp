#include "diviva/scenegraph/dezobjectscontainer.h"

#include <vector>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/math/deztransform.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

DezObjectsContainer::~DezObjectsContainer() = default;

void DezObjectsContainer::Clear()
{
    mTranslationCurveNodes.Clear();
    mRotationCurveNodes.Clear();
    mScalingCurveNodes.Clear();
    mNodeList.Clear();
}

void DezObjectsContainer::ExtractSceneObjects(DezScene* scene, EDepth depth,
                                              const DezArray<DezNodeAttribute::EType>& skipTypes)
{
    if (scene)
        ExtractSceneObjects(scene->GetRootNode(), depth, skipTypes);
}

void DezObjectsContainer::ExtractSceneObjects(DezNode* start, EDepth depth,
                                              const DezArray<DezNodeAttribute::EType>& skipTypes)
{
    mRootNode = start;
    // Stacks may have been added or removed since an earlier extraction.
    mStackScene = nullptr;
    mStacks.Clear();
    if (!start)
        return;
    for (int i = 0, n = start->GetChildCount(); i < n; ++i)
    {
        DezNode* child = start->GetChild(i);
        if (depth != eNonScaleInheritingSubChild)
        {
            ExtractNodesAnimCurveNodes(child, depth, skipTypes);
            continue;
        }
        for (int j = 0, m = child ? child->GetChildCount() : 0; j < m; ++j)
            ExtractNodesAnimCurveNodes(child->GetChild(j), depth, skipTypes);
    }
}

void DezObjectsContainer::ExtractNodesAnimCurveNodes(DezNode* node, EDepth depth,
                                                     const DezArray<DezNodeAttribute::EType>& skipTypes)
{
    std::vector<DezNode*> pending;
    if (node)
        pending.push_back(node);
    while (!pending.empty())
    {
        DezNode* current = pending.back();
        pending.pop_back();
        const DezNodeAttribute* attribute = current->GetNodeAttribute();
        if (attribute && skipTypes.Find(attribute->GetAttributeType()) >= 0)
            continue;
        const bool collect = depth != eNonScaleInheritingSubChild ||
                             (!InheritsScale(current) && current->GetParent() != mRootNode);
        if (collect)
        {
            mNodeList.Add(current);
            ExtractAnimCurveNodes(current);
            if (depth == eChildOnly)
                continue;
        }
        // Reversed, so that the children come off the stack in child order.
        for (int i = current->GetChildCount() - 1; i >= 0; --i)
        {
            if (DezNode* child = current->GetChild(i))
                pending.push_back(child);
        }
    }
}

const DezArray<DezAnimStack*>& DezObjectsContainer::StacksOf(DezScene* scene)
{
    if (scene != mStackScene)
    {
        mStackScene = scene;
        mStacks.Clear();
        for (int i = 0, n = scene->GetSrcObjectCount<DezAnimStack>(); i < n; ++i)
            mStacks.Add(scene->GetSrcObject<DezAnimStack>(i));
    }
    return mStacks;
}

void DezObjectsContainer::ExtractAnimCurveNodes(DezNode* node)
{
    DezScene* scene = node ? node->GetScene() : nullptr;
    if (!scene)
        return;
    struct Target
    {
        DezProperty* property;
        DezArray<DezAnimCurveNode*>* list;
    };
    const Target targets[] = {{&node->LclTranslation, &mTranslationCurveNodes},
                              {&node->LclRotation, &mRotationCurveNodes},
                              {&node->LclScaling, &mScalingCurveNodes}};
    const DezArray<DezAnimStack*>& stacks = StacksOf(scene);
    for (int s = 0; s < stacks.GetCount(); ++s)
    {
        for (const Target& target : targets)
        {
            DezAnimCurveNode* curveNode = target.property->GetCurveNode(stacks[s], false);
            if (curveNode && mHandedOut.insert(curveNode).second)
                target.list->Add(curveNode);
        }
    }
}

bool DezObjectsContainer::InheritsScale(DezNode* node) const
{
    if (!node || !node->GetScene())
        return false;
    DezTransform::EInheritType type;
    node->GetTransformationInheritType(type);
    // An Rrs node never counts as following its parent's scaling, whether its parent
    // is the root or a node whose evaluated scaling matches its own "Lcl Scaling":
    // the unit conversion then converts its scaling itself.
    return type != DezTransform::eInheritRrs;
}

} // namespace diviva
