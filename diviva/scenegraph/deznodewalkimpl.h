// Walks over a node's subtree without recursion.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

// Visits `node` and its subtree, parents before children and each child's subtree
// before its next sibling. An explicit stack keeps deep chains off the call stack.
template <class Visit> void ForSubtree(DezNode* node, Visit&& visit)
{
    if (!node)
        return;
    DezArray<DezNode*> pending;
    pending.Add(node);
    while (pending.GetCount() > 0)
    {
        DezNode* current = pending.RemoveLast();
        visit(*current);
        for (int i = current->GetChildCount(false) - 1; i >= 0; --i)
        {
            if (DezNode* child = current->GetChild(i))
                pending.Add(child);
        }
    }
}

} // namespace diviva
