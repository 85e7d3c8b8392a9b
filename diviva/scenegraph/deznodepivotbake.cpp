// Pivot sets cleared, rotation pivots folded into rotation offsets, and geometric
// transforms moved into the geometry.
#include <utility>
#include <vector>

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodepivotbake.h"
#include "diviva/scenegraph/deznodewalkimpl.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// Components within 1e-6 of zero count as zero, so rounding residue in a pivot or offset does not
// make a node get rewritten.
bool NonZero(const DezVector4& v)
{
    return v.Compare(DezZeroVector4, 1e-6) != 0;
}

DezAMatrix Translation(const DezVector4& t)
{
    DezAMatrix m;
    m.SetT(t);
    return m;
}

// The node's clusters, bind poses and skins follow a move of its geometry by `move`.
void CompensateDeformers(DezNode& node, const DezAMatrix& move)
{
    // This runs ahead of the skin check below because a node with no skin of its own can still be
    // the link of clusters that deform another geometry. Links that are skeletons keep their
    // matrices.
    if (!node.GetSkeleton())
    {
        const DezCriteria clusters = DezCriteria::ObjectType(DezCluster::ClassId);
        for (int i = 0, n = node.GetDstObjectCount(clusters); i < n; ++i)
        {
            auto* cluster = static_cast<DezCluster*>(node.GetDstObject(clusters, i));
            DezAMatrix link;
            cluster->SetTransformLinkMatrix(cluster->GetTransformLinkMatrix(link) * move);
        }
    }
    DezGeometry* geometry = node.GetGeometry();
    const int skins = geometry ? geometry->GetDeformerCount(DezDeformer::eSkin) : 0;
    if (skins == 0)
        return;
    DezArray<DezPose*, 16> poses;
    DezArray<int, 16> indices;
    DezPose::GetBindPoseContaining(node.GetScene(), &node, poses, indices);
    for (int p = 0; p < poses.GetCount(); ++p)
    {
        DezPose* pose = poses[p];
        // The matrix is read before Remove, since the index no longer stands for this node's entry
        // afterwards. Multiplying on the right applies the move in the node's own space, as for
        // the cluster matrices.
        const DezMatrix m = pose->GetMatrix(indices[p]) * DezMatrix(move);
        pose->Remove(indices[p]);
        pose->Add(&node, m, false, true);
    }
    for (int s = 0; s < skins; ++s)
    {
        auto* skin = static_cast<DezSkin*>(geometry->GetDeformer(s, DezDeformer::eSkin));
        for (int c = 0, n = skin ? skin->GetClusterCount() : 0; c < n; ++c)
        {
            DezCluster* cluster = skin->GetCluster(c);
            DezAMatrix transform;
            cluster->SetTransformMatrix(cluster->GetTransformMatrix(transform) * move);
        }
    }
}

} // namespace

void ResetNodePivotSet(DezNode& node, DezNode::EPivotSet set, DezGeometry* geometry)
{
    // Into a destination set still marked shared-default the setters below store
    // nothing (their values are the defaults), and only the source set reaches the
    // transform and the properties: only the geometry's pivot is left to do.
    if (!(set == DezNode::eDestinationPivot && node.mPivots.mIsDefault[set]))
    {
        const DezVector4 zero(0, 0, 0, 0);
        node.SetRotationOrder(set, DezEuler::eOrderXYZ);
        node.SetRotationPivot(set, zero);
        node.SetScalingPivot(set, zero);
        node.SetRotationOffset(set, zero);
        node.SetScalingOffset(set, zero);
        node.SetGeometricTranslation(set, zero);
        node.SetGeometricRotation(set, zero);
        node.SetGeometricScaling(set, DezVector4(1, 1, 1, 1));
        node.SetQuaternionInterpolation(set, eQuatInterpOff);
        // When the rotation space serves limits only, pre- and post-rotation keep their values.
        if (!node.GetUseRotationSpaceForLimitOnly(set))
        {
            node.SetPreRotation(set, zero);
            node.SetPostRotation(set, zero);
        }
    }
    if (geometry)
    {
        DezAMatrix identity;
        geometry->SetPivot(identity);
    }
}

void DezNode::ResetPivotSet(EPivotSet set)
{
    ForSubtree(this, [set](DezNode& node) { ResetNodePivotSet(node, set, node.GetGeometry()); });
}

// Walks the subtree so that each parent's change is made up for in its children. A node without a
// parent is left untouched and hands down zero, so a center passed to it has no effect.
void DezNode::SetRotationPivotAsCenterRecursive(DezVector4 center)
{
    const DezVector4 zero(0, 0, 0, 1);
    // Each node with the compensation its parent handed down; an explicit stack, so
    // deep chains stay off the call stack, children in child order.
    std::vector<std::pair<DezNode*, DezVector4>> pending{{this, center}};
    while (!pending.empty())
    {
        // The pair is copied out before the pop, so the pushes further down may reallocate the
        // vector without harm.
        auto [node, centre] = pending.back();
        pending.pop_back();
        DezVector4 c = zero;
        if (node->GetParent())
        {
            const DezVector4 rp = node->GetRotationPivot(eSourcePivot);
            const DezVector4 so = node->GetScalingOffset(eSourcePivot);
            const DezVector4 d = rp - so;
            if (NonZero(centre) || NonZero(rp) || NonZero(so))
            {
                // With rp = (5,0,0), so = (2,0,0) and a zero centre, d is (3,0,0): the rotation
                // offset gains 5, a scaling pivot of 1 becomes -2 and a geometric translation of 0
                // becomes -3. The node's own transform thereby gains a translation by d on its
                // right, which the geometric translation cancels for the geometry.
                node->SetRotationOffset(eSourcePivot, node->GetRotationOffset(eSourcePivot) + rp + centre);
                node->SetRotationPivot(eSourcePivot, zero);
                node->SetScalingPivot(eSourcePivot, node->GetScalingPivot(eSourcePivot) - d);
                node->SetScalingOffset(eSourcePivot, zero);
                node->SetGeometricTranslation(eSourcePivot, node->GetGeometricTranslation(eSourcePivot) - d);
                // Children would be carried along by d as well, so they receive -d to add to their
                // rotation offsets. A node that needed no change hands down zero.
                c = c - d;
                CompensateDeformers(*node, Translation(d));
            }
        }
        // Pushed last to first, so the first child is popped first.
        for (int i = node->GetChildCount(false) - 1; i >= 0; --i)
            if (DezNode* child = node->GetChild(i))
                pending.emplace_back(child, c);
    }
}

void DezNode::ConvertPivotAnimation_ApplyGeometryPivot(EPivotSet from, EPivotSet to, DezSet<uint64_t>& processed)
{
    DezGeometry* geometry = GetGeometry();
    if (!geometry)
        return;
    // A geometry held by several nodes is baked once, for the first node that reaches it; a second
    // pass would move its points again. The caller must therefore pass the same set for the whole
    // walk. Geometry with a single node never enters the set.
    if (geometry->GetDstObjectCount(DezCriteria::ObjectType(DezNode::ClassId)) > 1 &&
        !processed.Insert(reinterpret_cast<uint64_t>(geometry)).second)
        return;
    // A pivot set that is not active contributes the identity, whatever geometric values it
    // stores.
    const auto geometric = [this](EPivotSet set)
    {
        EPivotState state;
        GetPivotState(set, state);
        DezAMatrix t, r, s;
        if (state == ePivotActive)
        {
            t.SetT(GetGeometricTranslation(set));
            r.SetR(GetGeometricRotation(set));
            s.SetS(GetGeometricScaling(set));
        }
        return t * r * s;
    };
    const DezAMatrix a = geometric(from);
    const DezAMatrix b = geometric(to);
    DezAMatrix pivot;
    geometry->GetPivot(pivot);
    // Only the difference between the two sets goes into the pivot. A source translation of
    // (5,0,0) against an identity destination adds a translation of 5, while equal sets add
    // nothing and leave just the existing pivot to apply.
    pivot = pivot * (a * b.Inverse());
    geometry->SetPivot(pivot);
    geometry->ApplyPivot();
}

} // namespace diviva
