// DezObjectsContainer: gathers, below a start node, the nodes of a scene conversion
// and the curve nodes that animate their local translation, rotation and scaling.
//
// The scene's animation stacks are listed once per extraction, as objects, and each
// curve node is handed out at most once for the container's lifetime, so a curve
// node shared by two nodes (or reached through two stacks) is converted once. The
// walks are iterative: a deep chain of nodes needs no deep call stack.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "diviva/objects/dezarray.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezAnimCurveNode;
class DezAnimLayer;
class DezObject;
class DezAnimStack;
class DezProperty;
class DezNode;
class DezScene;

class DezObjectsContainer
{
public:
    /// How far below the start node an extraction reaches.
    enum EDepth : int
    {
        eChildOnly = 0,                 ///< the start node's children
        eChildAndSubChild = 1,          ///< all descendants, each before its children
        eNonScaleInheritingSubChild = 2 ///< descendants below the children that do not inherit scaling
    };

    DezObjectsContainer() = default;
    DezObjectsContainer(const DezObjectsContainer&) = delete;
    DezObjectsContainer& operator=(const DezObjectsContainer&) = delete;
    virtual ~DezObjectsContainer();

    /// Extraction below the scene's root node; nothing for a null scene.
    void ExtractSceneObjects(DezScene* scene, EDepth depth, const DezArray<DezNodeAttribute::EType>& skipTypes);
    /// Records start as mRootNode and collects below it with the depth. A node whose
    /// attribute type is in skipTypes is left out with its whole subtree.
    void ExtractSceneObjects(DezNode* start, EDepth depth, const DezArray<DezNodeAttribute::EType>& skipTypes);
    /// Collects the node (unless the depth excludes it) and, except with eChildOnly,
    /// what lies below it.
    void ExtractNodesAnimCurveNodes(DezNode* node, EDepth depth, const DezArray<DezNodeAttribute::EType>& skipTypes);
    /// Appends the node's "Lcl Translation", "Lcl Rotation" and "Lcl Scaling" curve
    /// nodes of every animation stack of its scene, each curve node once.
    void ExtractAnimCurveNodes(DezNode* node);
    /// Whether the node's scaling follows its parent's: false outside a scene and for
    /// a node of inherit type Rrs, true for every other inherit type.
    bool InheritsScale(DezNode* node) const;
    /// Empties the four lists. Curve nodes handed out before stay handed out.
    void Clear();

    DezArray<DezAnimCurveNode*> mTranslationCurveNodes;
    DezArray<DezAnimCurveNode*> mRotationCurveNodes;
    DezArray<DezAnimCurveNode*> mScalingCurveNodes;
    DezArray<DezNode*> mNodeList;
    DezNode* mRootNode = nullptr;

private:
    /// Lists the scene's stacks unless they are listed for it already.
    void ListStacks(DezScene* scene);
    /// Appends the property's curve node of each listed stack, in stack order.
    void AppendCurveNodes(DezProperty& property, DezArray<DezAnimCurveNode*>& list);

    DezScene* mStackScene = nullptr;
    /// The first layer of each listed stack, with the stack's position in the list:
    /// a property's curve nodes are found from the property's few sources.
    std::unordered_map<const DezObject*, int> mStackOfLayer;
    std::unordered_set<const DezAnimCurveNode*> mHandedOut;
};

} // namespace diviva
