// A node tree for the benchmarks of the program's roads: `count` nodes, node i a child
// of node (i - 1) / 10, each with a translation, a rotation and a scaling of its own.
#pragma once

#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <string>
#include <vector>

namespace diviva::gridbench
{

/// Adds the tree of `count` nodes under the scene's root.
inline void AddNodeTree(DezScene* scene, int count)
{
    std::vector<DezNode*> nodes;
    nodes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        DezNode* node = DezNode::Create(scene, ("node " + std::to_string(i)).c_str());
        node->LclTranslation.Set(DezDouble3(i % 7 + 0.5, 2, 3));
        node->LclRotation.Set(DezDouble3(i % 90, 20, 30));
        node->LclScaling.Set(DezDouble3(1, 1, 2));
        (i == 0 ? scene->GetRootNode() : nodes[static_cast<size_t>((i - 1) / 10)])->AddChild(node);
        nodes.push_back(node);
    }
}

} // namespace diviva::gridbench
