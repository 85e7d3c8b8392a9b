// The pivot bake of a subtree that the caller lists, for walks that visit the nodes
// anyway (a writer preparing its scene): the bake then walks no tree of its own.
#pragma once

#include "diviva/scenegraph/deznode.h"

#include <span>

namespace diviva
{

class DezGeometry;

/// One node of a listed subtree, with what node->GetGeometry() answers.
struct DezNodeAndGeometry
{
    DezNode* mNode;
    DezGeometry* mGeometry;
};

/// What DezNode::ResetPivotSetAndConvertAnimation(frameRate, keyReduce, true, false)
/// does on the subtree of nodes.front(), which `nodes` lists whole, parents first and
/// each child's subtree before its next sibling (the order of the member's own walk).
void ResetPivotSetAndConvertAnimation(std::span<const DezNodeAndGeometry> nodes, double frameRate, bool keyReduce);

} // namespace diviva
