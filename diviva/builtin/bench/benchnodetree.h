// A node tree for the benchmarks of the program's roads: `count` nodes, node i a child
// of node (i - 1) / 10, each with a translation, a rotation and a scaling of its own.
#pragma once

#include "diviva/fileio/collada/bench/colladabenchutil.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva::gridbench
{

/// Adds the tree of `count` nodes under the scene's root: the COLLADA benchmarks' scene.
inline void AddNodeTree(DezScene* scene, int count)
{
    colladabench::NodeScene(scene, count);
}

} // namespace diviva::gridbench
