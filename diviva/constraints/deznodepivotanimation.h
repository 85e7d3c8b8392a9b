// The pivot bake node by node, for walks that visit the nodes of a subtree anyway (a
// writer preparing its scene): the bake then needs no walk of its own.
#pragma once

#include "diviva/objects/dezset.h"
#include "diviva/scenegraph/deznode.h"

#include <cstdint>
#include <vector>

namespace diviva
{

class DezAnimStack;
class DezGeometry;
class DezScene;

/// What DezNode::ResetPivotSetAndConvertAnimation(frameRate, keyReduce, true, false)
/// does to each node of its subtree, done one node at a time.
class DezPivotBake
{
public:
    /// A bake resampling at `frameRate`, reducing constant keys when `keyReduce`.
    DezPivotBake(double frameRate, bool keyReduce) : mFrameRate(frameRate), mKeyReduce(keyReduce) {}

    /// Clears the node's destination set, activates its source set, converts its
    /// animation to the destination set and clears the source set. `geometry` is what
    /// node.GetGeometry() answers. Given the nodes of a subtree parents first, each
    /// child's subtree before its next sibling, the bake ends as the member's does,
    /// which takes each step over the whole subtree before the next: a node's steps
    /// read and write only that node, its curves and its geometry; a geometry of
    /// several nodes is converted by the first of them only, its pivot the identity
    /// before and after in either order.
    void Bake(DezNode& node, DezGeometry* geometry);

private:
    double mFrameRate;
    bool mKeyReduce;
    /// Geometries of several nodes already converted.
    DezSet<uint64_t> mProcessed;
    /// The stacks of the scene last met (the bake adds and removes none).
    DezScene* mStacksScene = nullptr;
    std::vector<DezAnimStack*> mStacks;
};

} // namespace diviva
