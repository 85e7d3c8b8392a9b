// Bind poses for skinned nodes that files left without one.
#include <vector>

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// Clears both arrays first, so on return they describe this node alone. The caller reads `poses`
// afterwards.
bool InSomeBindPose(DezManager& manager, DezNode* node, DezArray<DezPose*, 16>& poses, DezArray<int, 16>& indices)
{
    poses.Clear();
    indices.Clear();
    return DezPose::GetBindPoseContaining(manager, node, poses, indices);
}

// Clusters whose bones all sit at the identity while they disagree on the mesh's
// matrix give no usable bind matrices.
bool UnusableClusters(const DezSkin& skin)
{
    const int count = skin.GetClusterCount();
    if (count == 0)
        return false;
    const DezMatrix identity;
    DezAMatrix first, matrix;
    if (DezCluster* cluster = skin.GetCluster(0))
        cluster->GetTransformMatrix(first);
    bool linksIdentity = true;
    bool sameTransform = true;
    for (int i = 0; i < count; ++i)
    {
        const DezCluster* cluster = skin.GetCluster(i);
        if (!cluster)
            continue;
        // A result of 0 from Compare means equal within 0.5, so small noise in the stored matrices
        // does not count as a difference.
        linksIdentity = linksIdentity && DezMatrix(cluster->GetTransformLinkMatrix(matrix)).Compare(identity, 0.5) == 0;
        sameTransform = sameTransform && cluster->GetTransformMatrix(matrix).Compare(first, 0.5) == 0;
    }
    // Both conditions are needed: identity bones with one common mesh matrix still count as
    // usable, while identity bones with mesh matrices several units apart do not.
    return linksIdentity && !sameTransform;
}

} // namespace

void DezManager::CreateMissingBindPoses(DezScene* scene)
{
    if (!scene)
        return;
    const DezCriteria nodeCriteria = DezCriteria::ObjectType(DezNode::ClassId);
    // The nodes are listed up front so that the walk does not index into the scene's objects while
    // a pose is being added to it.
    std::vector<DezNode*> nodes;
    for (int i = 0, n = scene->GetSrcObjectCount(nodeCriteria); i < n; ++i)
        nodes.push_back(static_cast<DezNode*>(scene->GetSrcObject(nodeCriteria, i)));

    DezPose* created = nullptr;
    DezArray<DezPose*, 16> poses;
    DezArray<int, 16> indices;
    for (DezNode* node : nodes)
    {
        DezGeometry* geometry = node ? node->GetGeometry() : nullptr;
        if (!geometry || geometry->GetDeformerCount(DezDeformer::eSkin) == 0)
            continue;
        bool covered = InSomeBindPose(*this, node, poses, indices);
        // Must be worked out before the loop below, which refills `poses` for other nodes. A node
        // that is already in the new pose, for example as a bone of an earlier mesh, still needs
        // its own clusters recorded.
        const bool inCreated = covered && created && poses.Find(created) >= 0;
        // An instanced geometry is bound once: through whichever of its nodes a bind
        // pose already holds.
        for (int i = 0, users = geometry->GetDstObjectCount(nodeCriteria); i < users && users > 1 && !covered; ++i)
        {
            auto* user = static_cast<DezNode*>(geometry->GetDstObject(nodeCriteria, i));
            covered = user && user != node && InSomeBindPose(*this, user, poses, indices);
        }
        if (covered && !inCreated)
            continue;
        const auto* skin = static_cast<const DezSkin*>(geometry->GetDeformer(0, DezDeformer::eSkin));
        if (!skin || UnusableClusters(*skin))
            continue;

        // One pose serves all the meshes and is made when the first one needs it, so a scene that
        // is fully covered gets no empty pose.
        if (!created)
        {
            created = DezPose::Create(this, "DivIVABindPose");
            created->SetIsBindPose(true);
            scene->AddPose(created);
        }
        // A mesh without a parent, or one within 0.5 of the identity, keeps the cluster matrices
        // as stored.
        bool atOrigin = node->GetParent() == nullptr;
        DezAMatrix global;
        if (!atOrigin)
        {
            global = node->EvaluateGlobalTransform(DezTime(0), DezNode::eSourcePivot, false, false);
            atOrigin = global.Compare(DezMatrix(), 0.5) == 0;
        }
        const DezAMatrix globalInverse = global.Inverse();
        for (int i = 0, clusters = skin->GetClusterCount(); i < clusters; ++i)
        {
            const DezCluster* cluster = skin->GetCluster(i);
            DezNode* bone = cluster ? cluster->GetLink() : nullptr;
            if (!bone)
                continue;
            DezAMatrix link, transform;
            cluster->GetTransformLinkMatrix(link);
            cluster->GetTransformMatrix(transform);
            if (!atOrigin)
            {
                // The bone relative to the mesh as bound, placed under the mesh where it is now.
                link = (link.Inverse() * transform * globalInverse).Inverse();
                // Worked through with plain shifts along one axis: a mesh bound at 2 with a bone
                // at 12 and now standing at 5 gives the bone 5 - 2 + 12 = 15, still 10 away from
                // the mesh. The mesh is then recorded at 5.
                transform = global;
            }
            if (i == 0)
                created->Add(node, transform, false, true);
            created->Add(bone, link, false, true);
        }
    }
}

// Null poses are passed over. The pose built by CreateMissingBindPoses counts too, because it is
// flagged as a bind pose.
int DezManager::GetBindPoseCount(DezScene* scene) const
{
    if (!scene)
        return 0;
    int count = 0;
    for (int i = 0, n = scene->GetPoseCount(); i < n; ++i)
    {
        const DezPose* pose = scene->GetPose(i);
        count += pose && pose->IsBindPose() ? 1 : 0;
    }
    return count;
}

} // namespace diviva
