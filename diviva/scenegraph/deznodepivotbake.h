// One node's pivot set cleared, for walks that visit the nodes of a subtree themselves.
#pragma once

#include "diviva/scenegraph/deznode.h"

namespace diviva
{

class DezGeometry;

/// Clears `set` on `node` alone, as DezNode::ResetPivotSet does on each node of its
/// subtree; `geometry` is what node.GetGeometry() answers (its pivot becomes the
/// identity), passed in so that a walk which already holds it need not look it up.
void ResetNodePivotSet(DezNode& node, DezNode::EPivotSet set, DezGeometry* geometry);

} // namespace diviva
