// The loop walker over node children, checked against a plain recursive walk that asks
// every node its child count before each step.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeloops.h"

using namespace diviva;

namespace
{

using Link = std::pair<int, int>; // parent, child (node numbers)

// One graph with the answer given for its loop links. The order of the links matters: it is the
// order in which they are connected, and it decides which link of a loop is met last and so counts
// as closing it.
struct Case
{
    const char* name;
    int nodes;
    std::vector<Link> links;
    EDezLoopLink answer; // what the visitor does with every loop link
    size_t loopLinks;    // how many links the visitor is called with
};

// The same walk, recursive, asking for the child count before each child.
struct ReferenceWalk
{
    // A node is on the path while its children are being walked and done afterwards. A link to a
    // node on the path closes a loop; a link to a done node is just a second way to it.
    std::set<const DezNode*> onPath, done;
    // Returns false once the visitor answers eStop, and true otherwise, also for a start that was
    // walked before. The sets outlive the call, so one walker can be given every node as a start.
    template <class Visit> bool Walk(DezNode* node, Visit&& visit)
    {
        if (onPath.count(node) || done.count(node))
            return true;
        onPath.insert(node);
        for (int i = 0; i < node->GetChildCount(false); ++i)
        {
            DezNode* child = node->GetChild(i);
            if (!child || done.count(child))
                continue;
            if (!onPath.count(child))
            {
                if (!Walk(child, visit))
                    return false;
                continue;
            }
            const EDezLoopLink answer = visit(node, child);
            if (answer == EDezLoopLink::eStop)
                return false;
            // The next child has moved into the freed index, so the index must stay. In "two loops
            // on one parent" node 2 has children 0, 1, 3: once 0 is removed, 1 is at index 0.
            if (answer == EDezLoopLink::eRemoved)
                --i;
        }
        onPath.erase(node);
        done.insert(node);
        return true;
    }
};

struct Outcome
{
    std::vector<Link> visits;
    std::vector<Link> linksLeft;
    bool finished = true;
};

// Builds a new graph for each walker, because the visitor may change it. The outcome is in node
// numbers, since the pointers differ between two runs and the nodes do not outlive the function.
template <class Walker> Outcome WalkAll(const Case& c)
{
    DezManager* manager = DezManager::Create();
    std::vector<DezNode*> nodes;
    for (int i = 0; i < c.nodes; ++i)
        nodes.push_back(DezNode::Create(manager, ("n" + std::to_string(i)).c_str()));
    // Connected directly: adding a child refuses the links that close loops.
    for (const Link& link : c.links)
        nodes[static_cast<size_t>(link.first)]->ConnectSrcObject(nodes[static_cast<size_t>(link.second)]);
    auto number = [&nodes](const DezNode* node)
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == node)
                return static_cast<int>(i);
        return -1;
    };
    Outcome out;
    auto visit = [&](DezNode* parent, DezNode* child)
    {
        // The link is noted before it may be removed.
        out.visits.push_back({number(parent), number(child)});
        if (c.answer == EDezLoopLink::eRemoved)
            parent->RemoveChild(child);
        return c.answer;
    };
    Walker walker;
    // Starting from every node finds loops that node 0 does not lead to: in the last case the loop
    // of 3 and 4 is met from start 3.
    for (DezNode* start : nodes)
        if (!walker.Walk(start, visit))
        {
            out.finished = false;
            break;
        }
    // Must be read before the manager is destroyed.
    for (DezNode* parent : nodes)
        for (int i = 0; i < parent->GetChildCount(false); ++i)
            out.linksLeft.push_back({number(parent), number(parent->GetChild(i))});
    manager->Destroy();
    return out;
}

const Case kCases[] = {
    {"tree", 5, {{0, 1}, {0, 2}, {2, 3}, {2, 4}}, EDezLoopLink::eRemoved, 0},
    {"loop of two", 2, {{0, 1}, {1, 0}}, EDezLoopLink::eRemoved, 1},
    {"two loops on one parent", 4, {{0, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 3}}, EDezLoopLink::eRemoved, 2},
    {"kept loops", 4, {{0, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 3}}, EDezLoopLink::eKept, 2},
    {"stop at first loop", 4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}}, EDezLoopLink::eStop, 1},
    {"second parent is no loop", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, EDezLoopLink::eRemoved, 0},
    {"loop reached from a later start", 5, {{0, 1}, {3, 4}, {4, 3}, {4, 2}}, EDezLoopLink::eRemoved, 1},
};

} // namespace

TEST(NodeLoopWalkerTest, MatchesTheRecursiveWalk)
{
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const Outcome fast = WalkAll<DezNodeLoopWalker<DezNode>>(c);
        const Outcome reference = WalkAll<ReferenceWalk>(c);
        EXPECT_EQ(fast.visits, reference.visits);
        EXPECT_EQ(fast.linksLeft, reference.linksLeft);
        EXPECT_EQ(fast.finished, reference.finished);
        // The expected count is checked as well, since two walkers that miss the same loop would
        // still agree.
        EXPECT_EQ(fast.visits.size(), c.loopLinks);
    }
}
