// Bind poses built for skinned nodes that have none.
#include <string>
#include <vector>

#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/dezpose.h"
#include "sceneconverttesthelpers.h"

using namespace diviva;

namespace
{

struct MissingBindPoses : diviva::testing::SceneFixture
{
    // A mesh node skinned to the bones, one cluster per bone with the given matrices.
    DezNode* AddSkinned(const char* name, DezDouble3 at, const std::vector<DezNode*>& bones, const DezAMatrix& transform,
                        const std::vector<DezAMatrix>& links)
    {
        DezNode* node = AddNode(name, nullptr, at);
        DezMesh* mesh = DezMesh::Create(mScene, name);
        node->SetNodeAttribute(mesh);
        DezSkin* skin = DezSkin::Create(mScene, name);
        mesh->AddDeformer(skin);
        // Bones and link matrices are paired by index, so links needs at least as many entries as
        // bones.
        for (size_t i = 0; i < bones.size(); ++i)
        {
            DezCluster* cluster = DezCluster::Create(mScene, name);
            cluster->SetLink(bones[i]);
            cluster->SetTransformMatrix(transform);
            cluster->SetTransformLinkMatrix(links[i]);
            skin->AddCluster(cluster);
        }
        return node;
    }
    // Finds the pose made by CreateMissingBindPoses through the name that call gives it. Null
    // means that no pose was created, and one test relies on that.
    DezPose* Created()
    {
        for (int i = 0; i < mScene->GetPoseCount(); ++i)
            if (std::string(mScene->GetPose(i)->GetName()) == "DivIVABindPose")
                return mScene->GetPose(i);
        return nullptr;
    }
};

// A rigid transform: a translation, a rotation about Z only, and unit scale.
DezAMatrix At(double x, double y, double z, double turn = 0)
{
    return DezAMatrix(DezVector4(x, y, z), DezVector4(0, 0, turn), DezVector4(1, 1, 1));
}

} // namespace

TEST_F(MissingBindPoses, NoSkinNoPose)
{
    AddNode("plain")->SetNodeAttribute(DezMesh::Create(mScene, "mesh"));
    // An ordinary pose, there to show that it is neither counted as a bind pose nor altered in
    // number.
    AddPose("rest");
    mManager->CreateMissingBindPoses(mScene);
    EXPECT_EQ(mScene->GetPoseCount(), 1);
    EXPECT_EQ(mManager->GetBindPoseCount(mScene), 0);
}

TEST_F(MissingBindPoses, SkinnedMeshesShareOneNewPose)
{
    DezNode* boneA = AddNode("boneA");
    DezNode* boneB = AddNode("boneB");
    DezNode* boneC = AddNode("boneC");
    const DezAMatrix linkA = At(1, 0, 0, 30), linkB = At(0, 2, 0), linkC = At(0, 0, 3, 45);
    const DezAMatrix bound = At(0.5, 0, 0);
    DezNode* still = AddSkinned("still", DezDouble3(0, 0, 0), {boneA, boneB}, bound, {linkA, linkB});
    DezNode* moved = AddSkinned("moved", DezDouble3(5, 0, 0), {boneC}, bound, {linkC});
    AddPose("rest");

    mManager->CreateMissingBindPoses(mScene);

    DezPose* pose = Created();
    ASSERT_NE(pose, nullptr);
    EXPECT_TRUE(pose->IsBindPose());
    EXPECT_EQ(mManager->GetBindPoseCount(mScene), 1);
    ASSERT_EQ(pose->GetCount(), 5);
    // Each skinned node is followed by the bones of its clusters in cluster order, and all of them
    // share one pose.
    const DezNode* order[] = {still, boneA, boneB, moved, boneC};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(pose->GetNode(i), order[i]);
        EXPECT_FALSE(pose->IsLocalMatrix(i));
    }
    // This node stands at the origin, and its entry is the clusters' transform matrix; its bones
    // take their link matrices unchanged.
    ExpectNear(pose->GetMatrix(0), bound);
    ExpectNear(pose->GetMatrix(1), linkA);
    ExpectNear(pose->GetMatrix(2), linkB);
    const DezAMatrix global = At(5, 0, 0);
    ExpectNear(pose->GetMatrix(3), global);
    // The moved node enters with its global transform, so its bone is carried along. The
    // expression equals global * bound⁻¹ * linkC: on X, 5 - 0.5 + 0 puts the bone at (4.5, 0, 3),
    // still turned by 45.
    ExpectNear(pose->GetMatrix(4), (linkC.Inverse() * bound * global.Inverse()).Inverse());

    // Everything is held now: a second call adds nothing.
    mManager->CreateMissingBindPoses(mScene);
    EXPECT_EQ(mManager->GetBindPoseCount(mScene), 1);
    EXPECT_EQ(pose->GetCount(), 5);
}

TEST_F(MissingBindPoses, InstancedMeshHeldThroughItsOtherNodeIsSkipped)
{
    DezNode* bone = AddNode("bone");
    DezNode* first = AddSkinned("first", DezDouble3(0, 0, 0), {bone}, At(0, 0, 0), {At(1, 0, 0)});
    DezNode* second = AddNode("second", nullptr, DezDouble3(2, 0, 0));
    second->SetNodeAttribute(first->GetNodeAttribute());
    DezPose* existing = AddPose("existing");
    existing->SetIsBindPose(true);
    // The existing pose holds only the second node. The first shares its mesh, and that is enough
    // for it to count as covered.
    existing->Add(second, DezMatrix(At(2, 0, 0)));

    mManager->CreateMissingBindPoses(mScene);
    EXPECT_EQ(Created(), nullptr);
    EXPECT_EQ(mManager->GetBindPoseCount(mScene), 1);
}

TEST_F(MissingBindPoses, UnusableClustersLeaveOnlyTheirNodeOut)
{
    DezNode* bone = AddNode("bone");
    DezNode* other = AddNode("other");
    DezNode* odd = AddSkinned("odd", DezDouble3(0, 0, 0), {bone, other}, At(0, 0, 0), {DezAMatrix(), DezAMatrix()});
    DezAMatrix shifted = At(3, 0, 0);
    DezSkin* skin = static_cast<DezSkin*>(odd->GetGeometry()->GetDeformer(0, DezDeformer::eSkin));
    // The two clusters of this mesh now disagree about where it was bound, at 0 and at 3 on X, so
    // no single matrix fits the node.
    skin->GetCluster(1)->SetTransformMatrix(shifted);
    DezNode* fine = AddSkinned("fine", DezDouble3(0, 0, 0), {bone}, At(0, 0, 0), {At(1, 0, 0)});

    mManager->CreateMissingBindPoses(mScene);
    DezPose* pose = Created();
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->Find(odd), -1);
    EXPECT_EQ(pose->Find(fine), 0);
    // One entry for the good node and one for its bone: a skipped node must not leave its own
    // bones behind in the pose.
    EXPECT_EQ(pose->GetCount(), 2);
}
