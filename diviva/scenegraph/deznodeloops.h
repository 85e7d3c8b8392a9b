// Finding the links that close loops in a node tree read from a file.
#pragma once

#include "diviva/objects/dezflatmap.h"
#include "diviva/scenegraph/deznode.h"

#include <cstdint>
#include <vector>

namespace diviva
{

/// What a loop visitor did with the link that closes a loop.
enum class EDezLoopLink
{
    eKept,    ///< the link stays; the walk goes on
    eRemoved, ///< the visitor removed the link; the walk goes on with the parent's next child
    eStop     ///< the walk ends here
};

/// Depth-first walks over the children of nodes with an explicit stack, so a chain of
/// any depth is walked without recursion: a child reached again while it is on the
/// current path closes a loop; a child already finished is a second parent's child,
/// not a loop. The walker keeps the state of every node it entered, so walks from
/// several starts enter each node once and stay linear in nodes and links together.
/// `Node` is `DezNode` or `const DezNode` (a visitor that only looks).
/// A node's child count is read once when the walk enters it and again after each visit
/// of one of its links (asking a long child list its count costs a filtered look-up, and
/// the root of a flat scene would be asked once per child): a visitor may change the
/// children of the parent it is given, and of no other node on the path.
template <class Node> class DezNodeLoopWalker
{
public:
    /// Walks the tree below `start`, unless an earlier walk entered it. For each link from
    /// a parent to a child on the current path, calls `visit(parent, child)`, which says
    /// what it did with the link. Returns false when a visitor stopped the walk.
    template <class Visit> bool Walk(Node* start, Visit&& visit)
    {
        if (!start || !mStates.Insert(start, eOnPath).second)
            return true;
        Enter(start);
        while (!mPath.empty())
        {
            Step& top = mPath.back();
            if (top.nextChild >= top.childCount)
            {
                *mStates.Find(top.node) = eDone;
                mPath.pop_back();
                continue;
            }
            Node* child = top.node->GetChild(top.nextChild++);
            if (!child)
                continue;
            auto [state, inserted] = mStates.Insert(child, eOnPath);
            if (inserted)
            {
                Enter(child);
                continue;
            }
            if (*state != eOnPath)
                continue;
            switch (visit(top.node, child))
            {
            case EDezLoopLink::eKept:
                break;
            case EDezLoopLink::eRemoved:
                --top.nextChild;
                break;
            case EDezLoopLink::eStop:
                mPath.clear();
                return false;
            }
            top.childCount = top.node->GetChildCount(false);
        }
        return true;
    }

private:
    enum EState : char
    {
        eOnPath = 1,
        eDone = 2
    };
    struct Step
    {
        Node* node;
        int nextChild;
        int childCount;
    };
    void Enter(Node* node) { mPath.push_back({node, 0, node->GetChildCount(false)}); }
    struct NodeHash
    {
        uint64_t operator()(const DezNode* node) const { return reinterpret_cast<uintptr_t>(node); }
    };
    DezFlatMap<const DezNode*, EState, NodeHash> mStates;
    std::vector<Step> mPath;
};

} // namespace diviva
