// Pieces shared by the whole-scene unit and axis conversions.
#pragma once

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diviva/math/dezmath.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"

namespace diviva
{

class DezCluster;

namespace sceneconvert
{

/// What one conversion call has already changed, so that attributes, geometries and
/// clusters that several nodes share are converted once.
struct Visited
{
    std::unordered_set<const void*> mAttributes;
    std::unordered_set<const DezCluster*> mClusters;
};

/// Whether the node's attribute is met for the first time in this call (false for a
/// node without attribute).
bool FirstVisitOfAttribute(DezNode* node, Visited& visited);

/// For every cluster of every skin of the node's geometry that the call has not
/// changed yet, the transform, link and associate model matrices become m * matrix
/// (the parent matrix stays).
void PremultiplyNewClusters(DezNode* node, const DezAMatrix& m, Visited& visited);

/// Rewrites a pose's entries from the last to the first: convert(index) gives the
/// entry's new matrix, or nothing to leave the entry alone. A converted entry leaves
/// its place and its node is added again at the end, global, with the new matrix; an
/// add finds a node the pose still holds and keeps that entry instead. The outcome is
/// that of removing and adding entry by entry, reached in linear time.
template <class Convert> void RewritePose(DezPose& pose, Convert convert)
{
    struct Entry
    {
        DezNode* mNode;
        DezMatrix mMatrix;
        bool mLocal;
    };
    const int count = pose.GetCount();
    std::vector<std::optional<DezMatrix>> converted(static_cast<size_t>(count));
    std::unordered_map<const DezNode*, int> held; // entries per node as the steps go
    held.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ++held[pose.GetNode(i)];
    std::vector<Entry> appended;
    bool any = false;
    for (int i = count - 1; i >= 0; --i)
    {
        converted[static_cast<size_t>(i)] = convert(i);
        if (!converted[static_cast<size_t>(i)])
            continue;
        any = true;
        DezNode* node = pose.GetNode(i);
        if (--held[node] > 0 || !node)
            continue;
        appended.push_back({node, *converted[static_cast<size_t>(i)], false});
        ++held[node];
    }
    if (!any)
        return;

    std::vector<Entry> result;
    result.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        if (!converted[static_cast<size_t>(i)])
            result.push_back({pose.GetNode(i), pose.GetMatrix(i), pose.IsLocalMatrix(i)});
    }
    result.insert(result.end(), appended.begin(), appended.end());
    // Adding the final list afresh needs each node once and none missing; a pose read
    // with repeated or missing nodes takes the steps one by one.
    bool plain = true;
    std::unordered_set<const DezNode*> seen;
    seen.reserve(result.size());
    for (const Entry& entry : result)
        plain = plain && entry.mNode && seen.insert(entry.mNode).second;
    if (!plain)
    {
        for (int i = count - 1; i >= 0; --i)
        {
            if (!converted[static_cast<size_t>(i)])
                continue;
            DezNode* node = pose.GetNode(i);
            pose.Remove(i);
            pose.Add(node, *converted[static_cast<size_t>(i)], false, true);
        }
        return;
    }
    pose.RemoveAll();
    for (const Entry& entry : result)
        pose.Add(entry.mNode, entry.mMatrix, entry.mLocal, true);
}

} // namespace sceneconvert
} // namespace diviva

