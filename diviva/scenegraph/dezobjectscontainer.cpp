#include "diviva/scenegraph/dezobjectscontainer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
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
    mStackOfLayer.clear();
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

void DezObjectsContainer::ListStacks(DezScene* scene)
{
    if (scene == mStackScene)
        return;
    mStackScene = scene;
    mStackOfLayer.clear();
    for (int i = 0, n = scene->GetSrcObjectCount<DezAnimStack>(); i < n; ++i)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(i);
        // The curve node a property has in a stack is the one in the stack's first layer.
        if (DezAnimLayer* layer = stack ? stack->GetSrcObject<DezAnimLayer>(0) : nullptr)
            mStackOfLayer.emplace(static_cast<const DezObject*>(layer), i);
    }
}

void DezObjectsContainer::AppendCurveNodes(DezProperty& property, DezArray<DezAnimCurveNode*>& list)
{
    // (stack position, curve node): the first curve node of the property, in source
    // order, that belongs to the stack's first layer.
    std::vector<std::pair<int, DezAnimCurveNode*>> found;
    for (int i = 0, n = property.GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* source = property.GetSrcObject(i);
        if (!source || !source->Is<DezAnimCurveNode>())
            continue;
        for (int j = 0, m = source->GetDstObjectCount(); j < m; ++j)
        {
            const auto stack = mStackOfLayer.find(source->GetDstObject(j));
            if (stack == mStackOfLayer.end())
                continue;
            bool known = false;
            for (const auto& entry : found)
                known = known || entry.first == stack->second;
            if (!known)
                found.emplace_back(stack->second, static_cast<DezAnimCurveNode*>(source));
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : found)
    {
        if (mHandedOut.insert(entry.second).second)
            list.Add(entry.second);
    }
}

void DezObjectsContainer::ExtractAnimCurveNodes(DezNode* node)
{
    DezScene* scene = node ? node->GetScene() : nullptr;
    if (!scene)
        return;
    ListStacks(scene);
    if (mStackOfLayer.empty())
        return;
    AppendCurveNodes(node->LclTranslation, mTranslationCurveNodes);
    AppendCurveNodes(node->LclRotation, mRotationCurveNodes);
    AppendCurveNodes(node->LclScaling, mScalingCurveNodes);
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
