// Bind poses checked against the clusters of a node's skins.
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"

#include <gtest/gtest.h>

using namespace diviva;

// Builds one skinned mesh with one bone and asks the same pose three times whether it is a valid
// bind pose: with the bone missing, complete, and after the cluster's link matrix has changed.
TEST(SkinBindPose, ClustersAreCheckedAgainstThePose)
{
    DezManager* manager = DezManager::Create();
    DezNode* root = DezNode::Create(manager, "root");
    DezNode* body = DezNode::Create(manager, "body");
    DezNode* bone = DezNode::Create(manager, "bone");
    // Body and bone are siblings, so the bone is reached through the cluster's link and not as a
    // child of the mesh's node.
    root->AddChild(body);
    root->AddChild(bone);
    DezMesh* mesh = DezMesh::Create(manager, "mesh");
    body->SetNodeAttribute(mesh);
    DezSkin* skin = DezSkin::Create(manager, "skin");
    mesh->AddDeformer(skin);
    DezCluster* unlinked = DezCluster::Create(manager, "unlinked");
    skin->AddCluster(unlinked); // a cluster without a bone is not reported
    DezCluster* cluster = DezCluster::Create(manager, "cluster");
    cluster->SetLink(bone);
    const DezAMatrix atBody(DezVector4(1, 0, 0), DezVector4(0, 0, 0), DezVector4(1, 1, 1));
    const DezAMatrix atBone(DezVector4(3, 0, 0), DezVector4(0, 0, 90), DezVector4(1, 1, 1));
    // The cluster holds the mesh's matrix and the bone's matrix at binding time; the pose must
    // store a matching pair for the two nodes.
    cluster->SetTransformMatrix(atBody);
    cluster->SetTransformLinkMatrix(atBone);
    skin->AddCluster(cluster);

    DezPose* pose = DezPose::Create(manager, "pose");
    pose->SetIsBindPose(true);
    pose->Add(body, DezMatrix(atBody));
    DezStatus status;
    EXPECT_FALSE(pose->IsValidBindPose(root, 0.0001, &status));
    EXPECT_STREQ(status.GetErrorString(), "Not all the deformers are stored in this BindPose");

    pose->Add(bone, DezMatrix(atBone));
    EXPECT_TRUE(pose->IsValidBindPose(root, 0.0001, &status)) << status.GetErrorString();

    // The cluster now has the bone at (3, 1, 0) without rotation, while the pose keeps (3, 0, 0)
    // turned by 90 degrees. That is far beyond the tolerance of 0.0001.
    cluster->SetTransformLinkMatrix(DezAMatrix(DezVector4(3, 1, 0), DezVector4(), DezVector4(1, 1, 1)));
    EXPECT_FALSE(pose->IsValidBindPose(root, 0.0001, &status));
    EXPECT_STREQ(status.GetErrorString(), "The relative matrices do not match");
    // Without a fixture this line is the only cleanup. The checks above are all non-fatal, so a
    // failing one does not skip it.
    manager->Destroy();
}
