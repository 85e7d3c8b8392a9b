// Skin and morph controllers read from and written to COLLADA documents: joints,
// weights and bind poses, blend-shape channels, hostile counts and indices, and the
// controllers and target geometries the writer makes.
#include "colladafixture.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/dezpose.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace diviva;
using namespace diviva::testing;

namespace
{

// Geometry `id` with `n` points along x (a polygon fan over them) at height z.
std::string LineGeometry(const char* id, int n, double z)
{
    // The fan needs at least three points. For n = 4 the points are (0,0,z) to (3,0,z), the
    // indices "0 1 2 0 2 3" and the triangle count n - 2 = 2.
    std::string points, p;
    for (int i = 0; i < n; ++i)
        points += std::to_string(i) + " 0 " + std::to_string(z) + " ";
    for (int i = 1; i + 1 < n; ++i)
        p += "0 " + std::to_string(i) + " " + std::to_string(i + 1) + " ";
    const std::string sid(id);
    // The name equals the id, so tests can look for the read object under either. The suffixes -p,
    // -pa and -v keep the inner ids unique when several of these geometries stand in one document.
    return "<geometry id=\"" + sid + "\" name=\"" + sid + "\"><mesh><source id=\"" + sid + "-p\"><float_array id=\"" +
           sid + "-pa\" count=\"" + std::to_string(3 * n) + "\">" + points +
           "</float_array><technique_common><accessor source=\"#" + sid + "-pa\" count=\"" + std::to_string(n) +
           "\" stride=\"3\"/></technique_common></source><vertices id=\"" + sid +
           "-v\"><input semantic=\"POSITION\" source=\"#" + sid + "-p\"/></vertices><triangles count=\"" +
           std::to_string(n - 2) + "\"><input semantic=\"VERTEX\" source=\"#" + sid + "-v\" offset=\"0\"/><p>" + p +
           "</p></triangles></mesh></geometry>";
}

// A skin of geometry "body" (four points) with the given joint source, matrices,
// weight table and weight pairs.
std::string Skin(const std::string& joints, const std::string& matrices, const std::string& weights,
                 const std::string& vcount, const std::string& v, const char* weightCount = "4",
                 const char* vertexCount = "4")
{
    // The counts of the arrays are fixed text and do not follow what is passed in: the matrix
    // source declares two matrices even when it holds one or none. Tests use this to check that
    // the reader stops at the numbers present. The bind shape moves by 5 along z, the last number
    // of the third row, as COLLADA writes matrices row by row. In v, offset 0 is the joint and
    // offset 1 the weight index, so "0 1" means joint 0 with the second weight.
    return "<library_geometries>" + LineGeometry("body", 4, 0.0) +
           "</library_geometries><library_controllers><controller id=\"sk\" name=\"skin\"><skin source=\"#body\">"
           "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 5 0 0 0 1</bind_shape_matrix>" +
           joints +
           "<source id=\"sk-m\"><float_array id=\"sk-ma\" count=\"16\">" + matrices +
           "</float_array><technique_common><accessor source=\"#sk-ma\" count=\"2\" stride=\"16\"/>"
           "</technique_common></source>"
           "<source id=\"sk-w\"><float_array id=\"sk-wa\" count=\"4\">" +
           weights + "</float_array><technique_common><accessor source=\"#sk-wa\" count=\"" + weightCount +
           "\"/></technique_common></source>"
           "<joints><input semantic=\"JOINT\" source=\"#sk-j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#sk-m\"/>"
           "</joints><vertex_weights count=\"" +
           vertexCount +
           "\"><input semantic=\"JOINT\" source=\"#sk-j\" offset=\"0\"/>"
           "<input semantic=\"WEIGHT\" source=\"#sk-w\" offset=\"1\"/><vcount>" +
           vcount + "</vcount><v>" + v +
           "</v></vertex_weights></skin></controller></library_controllers>";
}

// An IDREF_array names joints by node id, where a Name_array names them by sid. The count is fixed
// at 2, so pass two names separated by a space.
std::string IdJoints(const char* names)
{
    return std::string("<source id=\"sk-j\"><IDREF_array id=\"sk-ja\" count=\"2\">") + names +
           "</IDREF_array><technique_common><accessor source=\"#sk-ja\" count=\"2\"/></technique_common></source>";
}

// Ids and sids differ ("hip" and "hipS"), so a test shows by which of them a joint was found. The
// hip stands at z = 2, the place that the inverse of kOneMatrix gives.
const char* const kSkinScene = "<node id=\"hip\" sid=\"hipS\" type=\"JOINT\"><translate>0 0 2</translate>"
                               "<node id=\"knee\" sid=\"kneeS\" type=\"JOINT\"/></node>"
                               "<node id=\"body-node\"><instance_controller url=\"#sk\"/></node>";

// One inverse bind matrix: a translation by -2 along z.
const char* const kOneMatrix = "1 0 0 0 0 1 0 0 0 0 1 -2 0 0 0 1";

// Per cluster: its (point, weight) pairs.
std::vector<std::vector<std::pair<int, double>>> Weights(const DezSkin& skin)
{
    // A cluster without points still adds an empty list, so comparing the result with a Pairs
    // value checks the number of clusters and the order of the entries too. The comparison of
    // weights is exact, which works because the tests use fractions such as 0.25 and 0.75 that a
    // double holds exactly.
    std::vector<std::vector<std::pair<int, double>>> all;
    for (int c = 0; c < skin.GetClusterCount(); ++c)
    {
        const DezCluster* cluster = skin.GetCluster(c);
        all.emplace_back();
        for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i)
            all.back().emplace_back(cluster->GetControlPointIndices()[i], cluster->GetControlPointWeights()[i]);
    }
    return all;
}

// Gives the first skin, or null when the node, its attribute or a skin is missing. The cast to
// DezGeometry is not checked, so call it on nodes whose attribute, if they have one, is a
// geometry.
DezSkin* SkinOf(DezNode* node)
{
    DezGeometry* geometry = node ? static_cast<DezGeometry*>(node->GetNodeAttribute()) : nullptr;
    return geometry && geometry->GetDeformerCount(DezDeformer::eSkin) > 0
               ? static_cast<DezSkin*>(geometry->GetDeformer(0, DezDeformer::eSkin))
               : nullptr;
}

using Pairs = std::vector<std::vector<std::pair<int, double>>>;

} // namespace

using ColladaControllers = ColladaTest;

// The counts "1 2 2 1 1" cut v into (0,0), then (0,1) (1,1), then (-1,0) (1,3), then (1,0), then
// (0,0). With the weights 1, 0.5, 0.25, 0.75, point 1 gets 0.5 from both joints and point 2 gets
// 0.75 from joint 1. The last pair is that of vertex 4 and does not show up in the first cluster.
TEST_F(ColladaControllers, SkinJointsWeightsAndBindPoses)
{
    // Joint "ghost" names no node: its cluster has no link and keeps its weights. The
    // pairs with joint -1 (the bind shape) add nothing; vertex 4 lies past the four
    // points and is skipped; the second cluster has no matrix and keeps identity.
    ASSERT_TRUE(ReadDocument(Document(kSkinScene, "",
                                      Skin(IdJoints("hip ghost"), kOneMatrix, "1 0.5 0.25 0.75",
                                           "1 2 2 1 1", "0 0 0 1 1 1 -1 0 1 3 1 0 0 0"))))
        << mStatus.GetErrorString();
    // The missing joint is reported in the notes while the read as a whole still succeeds.
    EXPECT_NE(Notes().find("ERROR: There is no joint element with ID \"ghost\""), std::string::npos) << Notes();
    DezNode* node = Find("body-node");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->GetNodeAttribute() && node->GetNodeAttribute()->Is<DezMesh>());
    DezSkin* skin = SkinOf(node);
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    EXPECT_STREQ(skin->GetName(), "skin");
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), Find("hip"));
    EXPECT_EQ(skin->GetCluster(1)->GetLink(), nullptr);
    EXPECT_EQ(skin->GetCluster(0)->GetLinkMode(), DezCluster::eNormalize);
    EXPECT_EQ(Weights(*skin), (Pairs{{{0, 1.0}, {1, 0.5}}, {{1, 0.5}, {2, 0.75}, {3, 1.0}}}));

    // The transform matrix is the bind shape, z = 5. The link matrix is the inverse of the inverse
    // bind matrix, so the -2 in the document turns into +2.
    DezAMatrix transform, link;
    skin->GetCluster(0)->GetTransformMatrix(transform);
    skin->GetCluster(0)->GetTransformLinkMatrix(link);
    EXPECT_NEAR(transform.GetT()[2], 5.0, 1e-9);
    EXPECT_NEAR(link.GetT()[2], 2.0, 1e-9);
    // The source declares two matrices and holds 16 numbers, enough for the first cluster.
    skin->GetCluster(1)->GetTransformLinkMatrix(link);
    EXPECT_NEAR(link.GetT()[2], 0.0, 1e-9);

    // The pose holds the skinned node first, with the bind shape, then the linked joints with
    // their link matrices. "ghost" has no node and so no entry, which leaves two. Row 3 holds the
    // translation here, while the document has it in the last column.
    ASSERT_EQ(mScene->GetPoseCount(), 1);
    DezPose* pose = mScene->GetPose(0);
    EXPECT_TRUE(pose->IsBindPose());
    ASSERT_EQ(pose->GetCount(), 2);
    EXPECT_EQ(pose->GetNode(0), node);
    EXPECT_NEAR(pose->GetMatrix(0)[3][2], 5.0, 1e-9);
    EXPECT_EQ(pose->GetNode(1), Find("hip"));
    EXPECT_NEAR(pose->GetMatrix(1)[3][2], 2.0, 1e-9);
}

// Skin controllers over one geometry: each controller moves a mesh of its own (the
// instances of one controller share it), and a plain instance of the geometry keeps an
// unskinned mesh, whichever comes first.
TEST_F(ColladaControllers, SkinsOverOneGeometryEachMoveTheirOwnMesh)
{
    // The second controller is made from the text of the first, so the two differ in their ids and
    // their bind shape and in nothing else. Both keep "#body" as their source.
    std::string libraries =
        Skin(IdJoints("hip knee"), kOneMatrix, "1 0.5 0.25 0.75", "1 1 1 1", "0 0 1 0 0 0 1 0");
    const size_t from = libraries.find("<controller");
    const size_t to = libraries.find("</library_controllers>");
    std::string second = libraries.substr(from, to - from);
    // The quoted form renames ids and the "#" form the references to them; the third pair renames
    // the controller itself. The last pair changes the bind shape's z from 5 to 7, which later
    // tells the two skins apart. The search goes on behind the inserted text, so a replacement is
    // not scanned again.
    for (const auto& [old, now] : std::vector<std::pair<std::string, std::string>>{
             {"\"sk-", "\"sk2-"}, {"#sk-", "#sk2-"}, {"id=\"sk\"", "id=\"sk2\""}, {"0 0 1 5", "0 0 1 7"}})
        for (size_t at = second.find(old); at != std::string::npos; at = second.find(old, at + now.size()))
            second.replace(at, old.size(), now);
    // The position found before the copy still holds, as libraries has not changed since.
    libraries.insert(to, second);
    // The plain instance comes before the controllers, so its mesh is already made when the first
    // skin asks for one.
    const std::string scene = "<node id=\"plain\"><instance_geometry url=\"#body\"/></node>"
                              "<node id=\"hip\" type=\"JOINT\"><node id=\"knee\" type=\"JOINT\"/></node>"
                              "<node id=\"a\"><instance_controller url=\"#sk\"/></node>"
                              "<node id=\"b\"><instance_controller url=\"#sk2\"/></node>"
                              "<node id=\"c\"><instance_controller url=\"#sk\"/></node>";
    ASSERT_TRUE(ReadDocument(Document(scene, "", libraries))) << mStatus.GetErrorString();
    DezMesh* a = Find("a")->GetMesh();
    DezMesh* b = Find("b")->GetMesh();
    DezMesh* plain = Find("plain")->GetMesh();
    ASSERT_TRUE(a && b && plain);
    // Nodes "a" and "c" use the same controller and therefore the same mesh.
    EXPECT_EQ(Find("c")->GetMesh(), a);
    EXPECT_NE(a, b);
    EXPECT_NE(plain, a);
    EXPECT_NE(plain, b);
    EXPECT_EQ(plain->GetDeformerCount(), 0);
    EXPECT_EQ(b->GetControlPointsCount(), 4);
    // Two nodes instance this controller, yet its skin must be added to the shared mesh once.
    ASSERT_EQ(a->GetDeformerCount(), 1);
    ASSERT_EQ(b->GetDeformerCount(), 1);
    DezAMatrix transform;
    SkinOf(Find("a"))->GetCluster(0)->GetTransformMatrix(transform);
    EXPECT_NEAR(transform.GetT()[2], 5.0, 1e-9);
    SkinOf(Find("b"))->GetCluster(0)->GetTransformMatrix(transform);
    EXPECT_NEAR(transform.GetT()[2], 7.0, 1e-9);
    // One bind pose per node holding a skinned mesh, each with its own bind shape.
    std::map<std::string, double> heights;
    // Entry 0 of a pose is the node that holds the skinned mesh, so its name is the key and its z
    // the height of the bind shape.
    for (int i = 0; i < mScene->GetPoseCount(); ++i)
        heights[mScene->GetPose(i)->GetNode(0)->GetName()] = mScene->GetPose(i)->GetMatrix(0)[3][2];
    // Node "c" shares the mesh of "a" and still has a pose of its own with the same height;
    // "plain" has none.
    EXPECT_EQ(heights, (std::map<std::string, double>{{"a", 5.0}, {"b", 7.0}, {"c", 5.0}}));
}

// The joints are listed as knee, then hip, against their order in the scene, so the clusters must
// follow the joint source. The pairs are (1,0) for point 0 and (0,0) for point 1: point 0 goes to
// the hip, which is cluster 1, and point 1 to the knee, which is cluster 0.
TEST_F(ColladaControllers, JointsNamedBySidAndSkinsWithoutBindMatrices)
{
    const std::string joints = "<source id=\"sk-j\"><Name_array id=\"sk-ja\" count=\"2\">kneeS hipS</Name_array>"
                               "<technique_common><accessor source=\"#sk-ja\" count=\"2\"/></technique_common></source>";
    ASSERT_TRUE(ReadDocument(Document(kSkinScene, "", Skin(joints, "", "1", "1 1 0 0", "1 0 0 0"))));
    DezSkin* skin = SkinOf(Find("body-node"));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), Find("knee"));
    EXPECT_EQ(skin->GetCluster(1)->GetLink(), Find("hip"));
    EXPECT_EQ(Weights(*skin), (Pairs{{{1, 1.0}}, {{0, 1.0}}}));
    // An empty matrix source: the pose holds the skinned node only, the clusters keep identity.
    ASSERT_EQ(mScene->GetPoseCount(), 1);
    // Without bind matrices there is nothing to record for the joints, even though both were
    // found.
    EXPECT_EQ(mScene->GetPose(0)->GetCount(), 1);
    DezAMatrix link;
    skin->GetCluster(0)->GetTransformLinkMatrix(link);
    EXPECT_TRUE(link == DezAMatrix());
}

// A sid need not be unique in a document, unlike an id, so a rule is needed for which node wins.
TEST_F(ColladaControllers, JointsBySidOfNodesOnEitherSideOfTheSkin)
{
    // Two nodes share "hipS": the later one is the joint. "kneeS" belongs to a node
    // after the one holding the skin, found all the same.
    const char* const scene = "<node id=\"hip\" sid=\"hipS\" type=\"JOINT\"/>"
                              "<node id=\"hip2\" sid=\"hipS\" type=\"JOINT\"/>"
                              "<node id=\"body-node\"><instance_controller url=\"#sk\"/></node>"
                              "<node id=\"knee\" sid=\"kneeS\" type=\"JOINT\"/>";
    const std::string joints = "<source id=\"sk-j\"><Name_array id=\"sk-ja\" count=\"2\">kneeS hipS</Name_array>"
                               "<technique_common><accessor source=\"#sk-ja\" count=\"2\"/></technique_common></source>";
    ASSERT_TRUE(ReadDocument(Document(scene, "", Skin(joints, "", "1", "1 1 0 0", "1 0 0 0"))));
    DezSkin* skin = SkinOf(Find("body-node"));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    // The knee is read after the node with the skin, so links cannot be settled at the moment the
    // controller is instanced.
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), Find("knee"));
    EXPECT_EQ(skin->GetCluster(1)->GetLink(), Find("hip2"));
}

// Copying a node through instance_node gives several nodes that come from one id, and a joint must
// still link to exactly one of them.
TEST_F(ColladaControllers, JointsByIdOfCopiedNodes)
{
    // Copies of a visual-scene node, made before and after the node itself, leave the
    // id to the node; of the copies of a library node the last one takes it.
    const char* const scene = "<node id=\"early\"><instance_node url=\"#hip\"/></node>"
                              "<node id=\"hip\" type=\"JOINT\"/>"
                              "<node id=\"late\"><instance_node url=\"#hip\"/></node>"
                              "<node id=\"holder\"><instance_node url=\"#arm\"/><instance_node url=\"#arm\"/></node>"
                              "<node id=\"body-node\"><instance_controller url=\"#sk\"/></node>";
    const std::string libraries = Skin(IdJoints("hip arm"), "", "1", "1 1 0 0", "1 0 0 0") +
                                  "<library_nodes><node id=\"arm\" type=\"JOINT\"/></library_nodes>";
    ASSERT_TRUE(ReadDocument(Document(scene, "", libraries)));
    // The nodes are taken by their place under the root, as a lookup by name could find a copy
    // instead. Children 0 to 4 are early, hip, late, holder and body-node.
    DezNode* root = mScene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 5);
    DezNode* holder = root->GetChild(3);
    ASSERT_EQ(root->GetChild(0)->GetChildCount(), 1);
    ASSERT_EQ(root->GetChild(2)->GetChildCount(), 1);
    ASSERT_EQ(holder->GetChildCount(), 2);
    DezSkin* skin = SkinOf(root->GetChild(4));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    // Child 1 is the hip itself, not the copy under "early" or the one under "late".
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), root->GetChild(1));
    // The arm is not part of the visual scene, so copies are all there is of it; the second copy
    // under the holder is the later one.
    EXPECT_EQ(skin->GetCluster(1)->GetLink(), holder->GetChild(1));
}

// Counts and indices that do not fit the data must neither read past the arrays nor run on for the
// declared length. A weight index out of range fails the read, while a joint index out of range is
// skipped and the read succeeds.
TEST_F(ColladaControllers, HostileCountsAndIndices)
{
    struct Case
    {
        const char* name;
        std::string libraries;
        bool readSucceeds;
        Pairs weights;
    };
    // In the first case (0,1) gives 0.5, and (1,7) points past the weights: the pair stays with
    // weight 0 and the read fails. In "huge counts" point 0 claims two billion pairs, but v ends
    // after two, so both joints get weight 1. In "negative vcount" the -5 counts as no pairs and
    // uses up nothing of v, so the pair (0,0) falls to point 1.
    const Case cases[] = {
        {"bad weight index", Skin(IdJoints("hip knee"), kOneMatrix, "1 0.5", "2", "0 1 1 7"), false,
         Pairs{{{0, 0.5}}, {{0, 0.0}}}},
        {"negative weight index", Skin(IdJoints("hip knee"), kOneMatrix, "1", "1", "0 -1"), false,
         Pairs{{{0, 0.0}}, {}}},
        {"joint index past the joints", Skin(IdJoints("hip knee"), kOneMatrix, "1", "1", "2 0"), true, Pairs{{}, {}}},
        {"huge counts", Skin(IdJoints("hip knee"), kOneMatrix, "1", "2000000000", "0 0 1 0", "2000000000", "2000000000"),
         true, Pairs{{{0, 1.0}}, {{0, 1.0}}}},
        {"negative vcount", Skin(IdJoints("hip knee"), kOneMatrix, "1", "-5 1", "0 0"), true, Pairs{{{1, 1.0}}, {}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts each case with a new scene and status, so an error or a node of the case before
        // cannot leak into it.
        TearDown();
        SetUp();
        EXPECT_EQ(ReadDocument(Document(kSkinScene, "", c.libraries)), c.readSucceeds);
        if (!c.readSucceeds)
        {
            EXPECT_EQ(mStatus.GetCode(), DezStatus::eFailure);
            EXPECT_STREQ(mStatus.GetErrorString(), "Bad weight index detected");
        }
        // The skin is looked at after a failed read too: the error is reported, but what was built
        // stays in the scene.
        DezSkin* skin = SkinOf(Find("body-node"));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(Weights(*skin), c.weights);
    }
}

// Controller "a" leads to "b" and back to "a", and "c" names itself. Following the sources without
// noting those already visited would not end. The read succeeds, and node "n" is left with a null
// attribute in place of a mesh.
TEST_F(ColladaControllers, ControllersLeadingBackToThemselvesMakeNothing)
{
    const std::string libraries = "<library_controllers>"
                                  "<controller id=\"a\"><skin source=\"#b\"/></controller>"
                                  "<controller id=\"b\"><morph source=\"#a\"/></controller>"
                                  "<controller id=\"c\"><skin source=\"#c\"/></controller>"
                                  "</library_controllers>";
    EXPECT_TRUE(ReadDocument(Document("<node id=\"n\"><instance_controller url=\"#a\"/></node>"
                                      "<node id=\"m\"><instance_controller url=\"#c\"/></node>",
                                      "", libraries)));
    EXPECT_EQ(Find("n")->GetNodeAttribute()->GetAttributeType(), DezNodeAttribute::eNull);
}

TEST_F(ColladaControllers, MorphTargetsBecomeBlendShapeChannels)
{
    // Targets and weights belong together by position: smile 0.25, missing 0.5, short 1. A target
    // that is not found uses up its weight, so "short" gets 1 and not 0.5. The weight accessor
    // declares two billion values, of which three are there.
    const std::string libraries =
        "<library_geometries>" + LineGeometry("face", 3, 0.0) + LineGeometry("smile", 3, 1.0) +
        LineGeometry("short", 4, 2.0) +
        "</library_geometries><library_controllers><controller id=\"mo\"><morph source=\"#face\" method=\"RELATIVE\">"
        "<source id=\"mo-t\"><IDREF_array id=\"mo-ta\" count=\"4\">smile missing short extra</IDREF_array>"
        "<technique_common><accessor source=\"#mo-ta\" count=\"4\"/></technique_common></source>"
        "<source id=\"mo-w\"><float_array id=\"mo-wa\" count=\"3\">0.25 0.5 1</float_array>"
        "<technique_common><accessor source=\"#mo-wa\" count=\"2000000000\"/></technique_common></source>"
        "<targets><input semantic=\"MORPH_TARGET\" source=\"#mo-t\"/><input semantic=\"MORPH_WEIGHT\" "
        "source=\"#mo-w\"/></targets></morph></controller>"
        "<controller id=\"sk\"><skin source=\"#mo\"/></controller></library_controllers>";
    ASSERT_TRUE(ReadDocument(Document("<node id=\"n\"><instance_controller url=\"#mo\"/></node>"
                                      "<node id=\"s\"><instance_controller url=\"#sk\"/></node>",
                                      "", libraries)));
    DezGeometry* base = static_cast<DezGeometry*>(Find("n")->GetNodeAttribute());
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->GetName(), "face");
    // A skin of the morph holds the morph's base.
    EXPECT_EQ(Find("s")->GetNodeAttribute(), base);
    // The morph is reached from both nodes, once directly and once through the skin, and must
    // still give one blend shape.
    ASSERT_EQ(base->GetDeformerCount(DezDeformer::eBlendShape), 1);
    auto* blendShape = static_cast<DezBlendShape*>(base->GetDeformer(0, DezDeformer::eBlendShape));
    // "missing" names no geometry; "extra" has no weight.
    ASSERT_EQ(blendShape->GetBlendShapeChannelCount(), 2);
    const DezBlendShapeChannel* first = blendShape->GetBlendShapeChannel(0);
    const DezBlendShapeChannel* second = blendShape->GetBlendShapeChannel(1);
    // A morph weight runs from 0 to 1 and the channel counts in percent, so 0.25 is read as 25.
    EXPECT_DOUBLE_EQ(first->DeformPercent.Get(), 25.0);
    EXPECT_DOUBLE_EQ(second->DeformPercent.Get(), 100.0);
    ASSERT_EQ(first->GetTargetShapeCount(), 1);
    EXPECT_DOUBLE_EQ(first->GetTargetShapeFullWeights()[0], 100.0);
    const DezShape* smile = first->GetTargetShape(0);
    EXPECT_STREQ(smile->GetName(), "smile");
    ASSERT_EQ(smile->GetControlPointsCount(), 3);
    // The last point of "smile" is (2, 0, 1): its x is the point's index and its z the height
    // passed to LineGeometry.
    EXPECT_DOUBLE_EQ(smile->GetControlPoints()[2][0], 2.0);
    EXPECT_DOUBLE_EQ(smile->GetControlPoints()[2][2], 1.0);
    // The target has four points over a base of three and keeps its own number.
    EXPECT_EQ(second->GetTargetShape(0)->GetControlPointsCount(), 4);
}

namespace
{

// A node "Box" with a quad mesh of four points (and one unweighted point), a skin
// of two joints and, when asked, a blend shape with one channel at 50 percent.
struct SkinnedBox
{
    // These point to objects created in the scene. The struct frees nothing, and the pointers are
    // of use as long as that scene lives.
    DezNode* node = nullptr;
    DezMesh* mesh = nullptr;

    // With targetPoints below 5 the blend shape covers the first points of the mesh and says
    // nothing about the rest.
    SkinnedBox(DezScene* scene, bool withShape, int targetPoints = 5)
    {
        DezNode* hip = DezNode::Create(scene, "hip");
        DezNode* knee = DezNode::Create(scene, "knee");
        scene->GetRootNode()->AddChild(hip);
        hip->AddChild(knee);
        hip->LclTranslation.Set(DezDouble3(0, 0, 2));
        node = DezNode::Create(scene, "Box");
        scene->GetRootNode()->AddChild(node);
        mesh = DezMesh::Create(scene, "BoxMesh");
        mesh->InitControlPoints(5);
        // Point i lies at (i, i % 2, 0), so a point can be told by its x in the written text.
        for (int i = 0; i < 5; ++i)
            mesh->GetControlPoints()[i] = DezVector4(i, i % 2, 0, 1);
        mesh->BeginPolygon();
        for (int i = 0; i < 4; ++i)
            mesh->AddPolygon(i);
        mesh->EndPolygon();
        node->SetNodeAttribute(mesh);
        DezSkin* skin = DezSkin::Create(scene, "");
        DezNode* links[2] = {hip, knee};
        for (int j = 0; j < 2; ++j)
        {
            // The mesh is bound at z = 1 and the links at z = 2 and z = 3. The knee node itself
            // has no translation under the hip and so stands at z = 2; its bind matrix of 3 shows
            // that the writer takes the cluster's matrix and not the node's position.
            DezCluster* cluster = DezCluster::Create(scene, "");
            cluster->SetLink(links[j]);
            cluster->SetLinkMode(DezCluster::eNormalize);
            DezAMatrix bind;
            bind.SetT(DezVector4(0, 0, 1, 0));
            cluster->SetTransformMatrix(bind);
            DezAMatrix linkMatrix;
            linkMatrix.SetT(DezVector4(0, 0, 2.0 + j, 0));
            cluster->SetTransformLinkMatrix(linkMatrix);
            skin->AddCluster(cluster);
        }
        // Point 3 has no weight; point 1 is listed twice in the first cluster (the
        // first entry counts); point 4 lies past the table of the second.
        skin->GetCluster(0)->AddControlPointIndex(0, 1.0);
        skin->GetCluster(0)->AddControlPointIndex(1, 0.25);
        skin->GetCluster(0)->AddControlPointIndex(1, 0.5);
        skin->GetCluster(1)->AddControlPointIndex(1, 0.75);
        skin->GetCluster(1)->AddControlPointIndex(2, 1.0);
        skin->GetCluster(1)->AddControlPointIndex(4, 1.0);
        // The mesh has points 0 to 4, so index 9 names none and must not appear in the written
        // weights.
        skin->GetCluster(1)->AddControlPointIndex(9, 1.0);
        mesh->AddDeformer(skin);
        if (!withShape)
            return;
        DezBlendShape* blendShape = DezBlendShape::Create(scene, "");
        mesh->AddDeformer(blendShape);
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "");
        blendShape->AddBlendShapeChannel(channel);
        // The shape holds whole positions, not offsets: the same x and y as the mesh, lifted to z
        // = 3.
        DezShape* shape = DezShape::Create(scene, "Lift");
        shape->InitControlPoints(targetPoints);
        for (int i = 0; i < targetPoints; ++i)
            shape->GetControlPoints()[i] = DezVector4(i, i % 2, 3, 1);
        channel->AddTargetShape(shape);
        channel->DeformPercent.Set(50.0);
    }
};

} // namespace

// The ids are built from the node's name, "Box", and not from the mesh's, "BoxMesh":
// "BoxController" for the controller and "Box-lib" for the geometry.
TEST_F(ColladaControllers, SkinControllerOfAMesh)
{
    SkinnedBox box(mScene, false);
    const std::string text = WriteDocument(false);
    EXPECT_NE(text.find("<instance_controller url=\"#BoxController\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<controller id=\"BoxController\">\n      <skin source=\"#Box-lib\">"), std::string::npos);
    EXPECT_NE(text.find("<Name_array id=\"BoxController-Joints-array\" count=\"2\">\n hip knee</Name_array>"),
              std::string::npos);
    // One count per control point, 0 for the unweighted ones; the first weight (1)
    // is never referenced.
    EXPECT_NE(text.find("<vertex_weights count=\"5\">"), std::string::npos);
    // Starting at the weights keeps the search away from a vcount that a geometry might hold
    // further up. In v, point 0 has (0,1), point 1 has (0,2) and (1,3), point 2 has (1,4), point 3
    // nothing and point 4 has (1,5).
    const std::string weights = text.substr(text.find("<vertex_weights"));
    EXPECT_EQ(Between(weights, "<vcount>", "</vcount>"), "1 2 1 0 1");
    EXPECT_EQ(Between(weights, "<v>", "</v>"), "0 1 0 2 1 3 1 4 1 5");
    // Six weights are the unused 1 in front and the five that count. Index 2 is 0.25, the first
    // entry of point 1 in the hip's cluster; its second entry, 0.5, is not written.
    EXPECT_NE(text.find("count=\"6\">\n\n1.000000 1.000000 0.250000 0.750000 1.000000 1.000000</float_array>"),
              std::string::npos);
    // The matrix is compared number by number, so its spacing and number of decimals do not
    // matter. The 1 in the third row is the cluster's bind height. When the text runs out, value
    // stays at -1, which matches none of the expected numbers.
    std::istringstream bindShape(Between(text, "<bind_shape_matrix>", "</bind_shape_matrix>"));
    const std::vector<double> identityUpOne{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
    for (double expected : identityUpOne)
    {
        double value = -1.0;
        bindShape >> value;
        EXPECT_NEAR(value, expected, 1e-9);
    }

    // Read back: the same clusters, links and first-entry weights.
    ASSERT_TRUE(ReadFileIntoNewScene(Path("out.dae"))) << mStatus.GetErrorString();
    // The nodes are looked up again, because box still points to the objects that were written and
    // not to those read.
    DezSkin* skin = SkinOf(Find("Box"));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetClusterCount(), 2);
    EXPECT_EQ(skin->GetCluster(0)->GetLink(), Find("hip"));
    EXPECT_EQ(Weights(*skin), (Pairs{{{0, 1.0}, {1, 0.25}}, {{1, 0.75}, {2, 1.0}, {4, 1.0}}}));
    DezAMatrix link;
    skin->GetCluster(1)->GetTransformLinkMatrix(link);
    // The link matrix is written as its inverse and inverted again on reading, so it has been
    // through decimal text; the tolerance is wider than for values read directly.
    EXPECT_NEAR(link.GetT()[2], 3.0, 1e-6);
}

// The instance names the skin controller alone. The morph stands beside it and is joined to the
// mesh because both have the same source geometry.
TEST_F(ColladaControllers, SkinAndBlendShapeGiveTwoControllersAndATargetGeometry)
{
    // The target lacks the base's last two points: they keep the base's.
    SkinnedBox box(mScene, true, 3);
    const std::string text = WriteDocument(false);
    EXPECT_NE(text.find("<instance_controller url=\"#BoxController\"/>"), std::string::npos);
    // The skin deforms the geometry, beside the morph of the same geometry.
    EXPECT_NE(text.find("<skin source=\"#Box-lib\">"), std::string::npos);
    EXPECT_NE(text.find("<controller id=\"Box-lib-morph\">\n      <morph source=\"#Box-lib\" method=\"RELATIVE\">"),
              std::string::npos);
    // The target's geometry takes its id from the shape, "Lift", and the list of targets refers to
    // it by that id.
    EXPECT_NE(text.find("<IDREF_array id=\"Box-lib-morph-targets-array\" count=\"1\">Lift-lib</IDREF_array>"),
              std::string::npos);
    // The channel's 50 percent is written as the morph weight 0.5.
    EXPECT_NE(text.find("0.500000</float_array>"), std::string::npos);
    EXPECT_NE(text.find("<geometry id=\"Lift-lib\" name=\"LiftMesh\">"), std::string::npos);
    // Five points make 15 numbers. The first three come from the shape at z = 3, the last two from
    // the base at z = 0, so the target has as many points as the base it is blended with.
    EXPECT_EQ(Between(text, "<float_array id=\"Lift-POSITION-array\" count=\"15\">", "</float_array>"),
              "\n0.000000 0.000000 3.000000\n1.000000 1.000000 3.000000\n2.000000 0.000000 3.000000\n"
              "3.000000 1.000000 0.000000\n4.000000 0.000000 0.000000\n");

    // Read back: the morph weight and the target's points.
    ASSERT_TRUE(ReadFileIntoNewScene(Path("out.dae"))) << mStatus.GetErrorString();
    auto* base = static_cast<DezGeometry*>(Find("Box")->GetNodeAttribute());
    ASSERT_NE(base, nullptr);
    // Both deformers must come back on the one mesh, though the node's instance leads to the skin.
    EXPECT_EQ(base->GetDeformerCount(DezDeformer::eSkin), 1);
    ASSERT_EQ(base->GetDeformerCount(DezDeformer::eBlendShape), 1);
    auto* blendShape = static_cast<DezBlendShape*>(base->GetDeformer(0, DezDeformer::eBlendShape));
    ASSERT_EQ(blendShape->GetBlendShapeChannelCount(), 1);
    EXPECT_NEAR(blendShape->GetBlendShapeChannel(0)->DeformPercent.Get(), 50.0, 1e-6);
    const DezShape* shape = blendShape->GetBlendShapeChannel(0)->GetTargetShape(0);
    ASSERT_EQ(shape->GetControlPointsCount(), 5);
    // Point 1 was moved by the target and point 4 filled in from the base, so the two heights show
    // both sources after the round trip.
    EXPECT_DOUBLE_EQ(shape->GetControlPoints()[1][2], 3.0);
    EXPECT_DOUBLE_EQ(shape->GetControlPoints()[4][2], 0.0);

    // Documents with the skin over the morph, as written before, read alike.
    std::string old = text;
    // This relies on the skin's source being in the text as checked above; replace throws when
    // find gives npos. The morph's own source stays "#Box-lib", so the chain is skin, morph,
    // geometry.
    old.replace(old.find("<skin source=\"#Box-lib\">"), std::strlen("<skin source=\"#Box-lib\">"),
                "<skin source=\"#Box-lib-morph\">");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the next one reads it.
    std::ofstream(Path("old.dae"), std::ios::binary) << old;
    ASSERT_TRUE(ReadFileIntoNewScene(Path("old.dae"))) << mStatus.GetErrorString();
    auto* read = static_cast<DezGeometry*>(Find("Box")->GetNodeAttribute());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetDeformerCount(DezDeformer::eSkin), 1);
    EXPECT_EQ(read->GetDeformerCount(DezDeformer::eBlendShape), 1);
}

// The controller is written per node and the target geometry per shape. Writing the target again
// for the second node would put the id "Lift-lib" into the document twice and make references to
// it ambiguous.
TEST_F(ColladaControllers, TargetSharedByTwoMeshesIsWrittenOnce)
{
    SkinnedBox box(mScene, true);
    DezNode* other = DezNode::Create(mScene, "Other");
    mScene->GetRootNode()->AddChild(other);
    other->SetNodeAttribute(box.mesh);
    const std::string text = WriteDocument(false);
    EXPECT_NE(text.find("<instance_controller url=\"#OtherController\"/>"), std::string::npos);
    const size_t first = text.find("<geometry id=\"Lift-lib\"");
    ASSERT_NE(first, std::string::npos);
    // The search starts one character past the first hit, so it can find nothing but a second
    // copy.
    EXPECT_EQ(text.find("<geometry id=\"Lift-lib\"", first + 1), std::string::npos);
}
