// Skin weights through both roads.
#include <gtest/gtest.h>

#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "converter/tests/scenefixture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

// Checks how skin weights travel between clusters and the Weight records of the scene text, in
// both directions. The tests build a small scene or write the text by hand, pass it through the
// fixture's Extract and Build, and compare the text or the rebuilt clusters. A record gives list,
// point and point count, then pairs of bone key and weight, so a weight finds its bone by
// hierarchy key and not by name.
struct SkinsTest : SceneFixture
{
    // Hides the fixture's function of the same name. The coordinates are not set, as these tests
    // depend on point indices alone; with three points, index 3 and above lie outside.
    DezMesh* Triangle(const char* name)
    {
        DezMesh* mesh = DezMesh::Create(mScene, name);
        mesh->InitControlPoints(3);
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int c : {0, 1, 2})
            mesh->AddPolygon(c);
        mesh->EndPolygon();
        Add(name, '-')->SetNodeAttribute(mesh);
        return mesh;
    }
    // Passes the pairs on in the order given, repeats and outside indices included, and accepts a
    // link that is no bone, so tests can set up such input.
    DezCluster* Cluster(DezSkin* skin, DezNode* link, std::vector<std::pair<int, double>> pairs)
    {
        DezCluster* cluster = DezCluster::Create(mScene, "c");
        cluster->SetLink(link);
        for (auto [point, weight] : pairs)
            cluster->AddControlPointIndex(point, weight);
        skin->AddCluster(cluster);
        return cluster;
    }
    // Null when the mesh has no skin; otherwise its first one. The node must carry a mesh, which
    // the cast takes for granted.
    static DezSkin* SkinOf(DezNode* node)
    {
        auto* mesh = static_cast<DezMesh*>(node->GetNodeAttribute());
        return mesh->GetDeformerCount(DezDeformer::eSkin) ? static_cast<DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin))
                                                          : nullptr;
    }
};

} // namespace

TEST_F(SkinsTest, ClustersOfOneBoneMergeAndOthersAreLeftOut)
{
    DezNode* rig = Add("Rig", 'n');
    DezNode* hip = Add("Hip", 'b', rig);
    DezNode* other = Add("Other", 'n');
    DezMesh* body = Triangle("Body");
    DezSkin* skin = DezSkin::Create(mScene, "Skin");
    // Point 7 is outside the mesh, so its weight reaches no record.
    Cluster(skin, hip, {{0, 0.5}, {1, 0.5}, {7, 1.0}});
    // The zero weight is dropped too, leaving point 2 with a record but no pair.
    Cluster(skin, hip, {{0, 0.25}, {2, 0.0}});
    Cluster(skin, other, {{1, 0.5}});
    body->AddDeformer(skin);
    DezMesh* loose = Triangle("Loose");
    DezSkin* loose_skin = DezSkin::Create(mScene, "Skin");
    // This skin's only link is not a bone, yet the mesh still gets its three records, all without
    // pairs.
    Cluster(loose_skin, other, {{0, 1.0}});
    loose->AddDeformer(loose_skin);
    std::string text = Extract(mScene);
    EXPECT_NE(text.find("[Weight,0,0,3,0.1,0.500000,0.1,0.250000]\n[Weight,0,1,3,0.1,0.500000]\n[Weight,0,2,3]\n\n"
                        "[Weight,1,0,3]\n[Weight,1,1,3]\n[Weight,1,2,3]\n\n"),
              std::string::npos)
        << text;
    DezScene* built = Build(text);
    DezNode* body_node = built->GetRootNode()->FindChild("Body");
    ASSERT_TRUE(body_node);
    DezSkin* back = SkinOf(body_node);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetClusterCount(), 1);
    DezCluster* cluster = back->GetCluster(0);
    EXPECT_EQ(cluster->GetLinkMode(), DezCluster::eTotalOne);
    EXPECT_STREQ(cluster->GetLink()->GetName(), "Hip");
    // Point 0 appears twice because its weights 0.5 and 0.25 stay separate entries when the two
    // clusters become one.
    EXPECT_EQ(std::vector<int>(cluster->GetControlPointIndices(), cluster->GetControlPointIndices() + 3),
              (std::vector<int>{0, 0, 1}));
    // Back out, the bone has its key in the rebuilt hierarchy.
    EXPECT_NE(Extract(built).find("[Weight,0,0,3,3.4,0.500000,3.4,0.250000]\n[Weight,0,1,3,3.4,0.500000]\n"),
              std::string::npos);
}

// A point's weights come in cluster order, whatever order each cluster lists its points in.
TEST_F(SkinsTest, WeightsOfAPointFollowClusterOrder)
{
    DezNode* rig = Add("Rig", 'n');
    DezNode* hip = Add("Hip", 'b', rig);
    DezNode* knee = Add("Knee", 'b', hip);
    DezMesh* body = Triangle("Body");
    DezSkin* skin = DezSkin::Create(mScene, "Skin");
    // Point 2 is listed on both sides of point 0; its two weights stay separate and keep their
    // order, 0.1 before 0.3.
    Cluster(skin, knee, {{2, 0.1}, {0, 0.2}, {2, 0.3}});
    Cluster(skin, hip, {{0, 0.4}, {1, 0.5}, {2, 0.6}});
    body->AddDeformer(skin);
    std::string text = Extract(mScene);
    // Knee's key 0.2 precedes Hip's 0.1 because its cluster was added first; sorting by key would
    // reverse them.
    EXPECT_NE(text.find("[Weight,0,0,3,0.2,0.200000,0.1,0.400000]\n[Weight,0,1,3,0.1,0.500000]\n"
                        "[Weight,0,2,3,0.2,0.100000,0.2,0.300000,0.1,0.600000]\n\n"),
              std::string::npos)
        << text;
}

TEST_F(SkinsTest, ClustersFollowTheByteOrderOfBoneKeysAndSkipWhatIsMissing)
{
    // The tail shared by the bind pose records: an identity matrix of 16 numbers.
    std::string bind = ",1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n";
    std::string text = "[Hierarchy,0,ARMATURE,Rig,-1]\n[Hierarchy,0.9,BONE,Nine,0]\n[Hierarchy,0.10,BONE,Ten,0]\n"
                       "[Hierarchy,1,MESH,Body,-1]\n";
    int pose = 0;
    for (const char* key : {"0", "0.9", "0.10", "1"})
    {
        // The number must match the record added next, so it is incremented only there: key "0.10"
        // gets pose 2 in both.
        text += "[Node," + std::string(key) + ",BindPose,," + std::to_string(pose) + "]\n";
        text += "[BindPose," + std::to_string(pose++) + bind;
    }
    // The count of 4 exceeds the mesh's three points, so position 3 passes the count but not the
    // mesh. In point 1's record the last key has no weight after it.
    text += "[Node,1,Vertex,,0]\n[Node,1,Polygon,Body,0]\n[Node,1,Weight,,0]\n"
            "[Vertex,0,0,3,0,0,0]\n[Vertex,0,1,3,1,0,0]\n[Vertex,0,2,3,0,1,0]\n[Polygon,0,0,1,0,1,2]\n"
            "[Weight,0,0,4,0.9,0.5,0.10,0.5,0.77,1.0]\n[Weight,0,1,4,0.9,1.0,0.10]\n[Weight,0,3,4,0.10,1.0]\n"
            "[Weight,0,9,4,0.10,1.0]\n";
    DezScene* built = Build(text);
    DezNode* body = built->GetRootNode()->FindChild("Body");
    ASSERT_TRUE(body);
    DezSkin* skin = SkinOf(body);
    ASSERT_TRUE(skin);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    // "0.10" sorts before "0.9"; bone "0.77" does not exist; point 3 lies outside the
    // mesh and position 9 outside the first record's count.
    EXPECT_STREQ(skin->GetCluster(0)->GetLink()->GetName(), "Ten");
    // Only point 0 is left: the key without a weight adds nothing for point 1.
    EXPECT_EQ(skin->GetCluster(0)->GetControlPointIndicesCount(), 1);
    EXPECT_STREQ(skin->GetCluster(1)->GetLink()->GetName(), "Nine");
    EXPECT_EQ(skin->GetCluster(1)->GetControlPointIndicesCount(), 2);
}
