// Skins and clusters of DEZ 6 files: cluster records and the cluster links kept
// inside geometry blocks, in ASCII and binary files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaffinematrix.h"

namespace diviva::testing
{

namespace
{

/// A matrix record of 16 values, row after row: a translation by (x, y, z).
Dez6Record Translation(const char* name, double x, double y, double z)
{
    // The offset sits in the last row, as values 13 to 15 of the 16.
    return R(name, {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, x, y, z, 1.0});
}

// The expected counterpart of Translation, built through SetT so that a check does not depend on
// the order of the values in the record.
DezAMatrix Translated(double x, double y, double z)
{
    DezAMatrix m;
    m.SetT(DezVector4(x, y, z));
    return m;
}

// Puts the objects behind a "Definitions" section that announces the two types these tests use,
// geometries and deformers.
std::vector<Dez6Record> ObjectsFile(std::vector<Dez6Record> objects)
{
    return {Definitions({"Geometry", "Deformer"}), B("Objects", {}, std::move(objects))};
}

} // namespace

// Runs each test once per file format: the bool parameter goes to Write, which produces the file
// that ReadScene then loads. Read checks that loading succeeded and returns the objects of one
// class from the manager. Since Live searches the whole manager, a test that reads a second file
// must first renew the fixture, or objects of the first file could be counted again.
class Dez6DeformersTest : public Dez6ReaderTest, public ::testing::WithParamInterface<bool>
{
protected:
    // Success here means that loading returned ok. The status may still hold a reported problem,
    // which the shape test checks after a read that passes this expectation.
    template <class T> std::vector<T*> Read(const std::vector<Dez6Record>& records)
    {
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, GetParam()), &ok);
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        (void)scene;
        return Live<T>();
    }

    // Gives the test a fresh fixture, so that Live sees objects of the next file alone.
    void Restart()
    {
        TearDown();
        SetUp();
    }

    /// Every object of class T the manager holds, in making order.
    template <class T> std::vector<T*> Live()
    {
        std::vector<T*> found;
        // Goes through the manager rather than the scene, so an object that was made but never
        // connected is found too.
        for (int i = 0; i < mManager->GetObjectCount(); ++i)
            if (DezObject* object = mManager->GetObject(i); object && object->Is<T>())
                found.push_back(static_cast<T*>(object));
        return found;
    }
};

INSTANTIATE_TEST_SUITE_P(AsciiAndBinary, Dez6DeformersTest, ::testing::Bool());

TEST_P(Dez6DeformersTest, ClusterRecords)
{
    // The full cluster has three indices but two weights, and an "AssociateModel" block with its
    // own matrix. The bare one has a weight but neither indices nor matrices.
    const std::vector<DezCluster*> clusters = Read<DezCluster>(ObjectsFile(
        {B("Deformer", {"SubDeformer::full", "Cluster"},
           {R("Version", {100}), R("Mode", {"total1"}), R("UserData", {"id", "data"}), R("Indexes", {1, 3, 2}),
            R("Weights", {0.5, 0.25}), Translation("Transform", 1, 0, 0), Translation("TransformLink", 0, 2, 0),
            B("AssociateModel", {"Model::m"}, {Translation("Transform", 0, 0, 3)})}),
         B("Deformer", {"SubDeformer::bare", "Cluster"}, {R("Mode", {"Spread"}), R("Weights", {1.0})})}));
    ASSERT_EQ(clusters.size(), 2u);
    // Picks the two by name, so the test does not depend on the order in which they were made.
    const DezCluster* full = std::string(clusters[0]->GetName()) == "full" ? clusters[0] : clusters[1];
    const DezCluster* bare = full == clusters[0] ? clusters[1] : clusters[0];
    EXPECT_EQ(full->GetLinkMode(), DezCluster::eTotalOne);
    ASSERT_EQ(full->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(full->GetControlPointIndices()[2], 2);
    EXPECT_EQ(full->GetControlPointWeights()[0], 0.5);
    EXPECT_EQ(full->GetControlPointWeights()[2], 0.0); // missing weights read as 0
    DezAMatrix m;
    // The file keeps "Transform" relative to the link, so the reader multiplies it by the link
    // matrix: (0, 2, 0) and (1, 0, 0) combine to a translation by (1, 2, 0).
    EXPECT_EQ(full->GetTransformMatrix(m), Translated(0, 2, 0) * Translated(1, 0, 0));
    EXPECT_EQ(full->GetTransformLinkMatrix(m), Translated(0, 2, 0));
    // The associate matrix is combined with the link in the same way, giving a translation by (0,
    // 2, 3).
    EXPECT_EQ(full->GetTransformAssociateModelMatrix(m), Translated(0, 2, 0) * Translated(0, 0, 3));

    // Without "Indexes" the weights are skipped; without matrices all are identities.
    EXPECT_EQ(bare->GetLinkMode(), DezCluster::eNormalize);
    EXPECT_EQ(bare->GetControlPointIndicesCount(), 0);
    EXPECT_EQ(bare->GetTransformMatrix(m), DezAMatrix());
    EXPECT_EQ(bare->GetTransformLinkMatrix(m), DezAMatrix());
}

TEST_P(Dez6DeformersTest, LinksInsideAGeometryBlockMakeASkinUnlessTurnedOff)
{
    // One triangle with two "Link" blocks: the first moves points 0 and 1 and has no matrices, the
    // second moves point 2. The last corner is stored as -3, that is -2 - 1, which closes the
    // polygon at point 2.
    const std::vector<Dez6Record> file = ObjectsFile({B(
        "Geometry", {"Geometry::g", "Mesh"},
        {R("Vertices", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0}), R("PolygonVertexIndex", {0, 1, -3}),
         B("Link", {"Model::bone1"}, {R("Indexes", {0, 1}), R("Weights", {1.0, 0.5})}),
         B("Link", {"Model::bone2"}, {R("Indexes", {2}), R("Weights", {1.0}), Translation("TransformLink", 0, 1, 0)})})});
    std::vector<DezMesh*> meshes = Read<DezMesh>(file);
    ASSERT_EQ(meshes.size(), 1u);
    // Both links end up as clusters of a single skin, in file order.
    ASSERT_EQ(meshes[0]->GetDeformerCount(DezDeformer::eSkin), 1);
    const auto* skin = static_cast<DezSkin*>(meshes[0]->GetDeformer(0, DezDeformer::eSkin));
    ASSERT_EQ(skin->GetClusterCount(), 2);
    // The file holds no bone models, so the cluster keeps the link's name, with its "Model::"
    // prefix.
    EXPECT_STREQ(skin->GetCluster(0)->mLinkName.Buffer(), "Model::bone1");
    EXPECT_EQ(skin->GetCluster(0)->GetControlPointWeights()[1], 0.5);
    DezAMatrix m;
    EXPECT_EQ(skin->GetCluster(1)->GetTransformLinkMatrix(m), Translated(0, 1, 0));

    TearDown();
    SetUp();
    // Set after SetUp so that it applies to the renewed fixture; the same records are then read
    // again.
    SetImportOption("Link", false);
    meshes = Read<DezMesh>(file);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->GetDeformerCount(DezDeformer::eSkin), 0);
    // Checks the manager as well as the mesh, so a cluster made but left unattached would fail the
    // test.
    EXPECT_TRUE(Live<DezCluster>().empty());
}

TEST_P(Dez6DeformersTest, ShapesInsideAGeometryBlock)
{
    // Builds a quad of four points with the normal (0, 0, 1) at each, then appends the given
    // shapes to its block. An empty list gives the plain mesh.
    auto meshWith = [](std::vector<Dez6Record> shapes) {
        std::vector<Dez6Record> fields{
            R("Vertices", {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0}),
            R("PolygonVertexIndex", {0, 1, 2, -4}),
            B("LayerElementNormal", {0},
              {R("Version", {101}), R("MappingInformationType", {"ByVertice"}),
               R("ReferenceInformationType", {"Direct"}),
               R("Normals", {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0})}),
            B("Layer", {0}, {B("LayerElement", {}, {R("Type", {"LayerElementNormal"}), R("TypedIndex", {0})})})};
        fields.insert(fields.end(), shapes.begin(), shapes.end());
        return ObjectsFile({B("Geometry", {"Geometry::g", "Mesh"}, std::move(fields))});
    };
    // Index 5 is outside the 4 points: reported, and its offset moves point 0. The
    // normal offsets beyond the indices are ignored.
    std::vector<DezMesh*> meshes = Read<DezMesh>(meshWith(
        {B("Shape", {"Shape::Head.Smile"},
           {R("Indexes", {1, 5}), R("Vertices", {0.0, 0.5, 0.0, 2.0, 0.0, 0.0}),
            R("Normals", {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 9.0, 9.0, 9.0})}),
         B("Shape", {"Frown"}, {R("Vertices", {1.0, 1.0, 1.0})})}));
    // The bad index is reported in the status, yet the read succeeds and the mesh and its shapes
    // are still made.
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eInvalidParameter);
    EXPECT_STREQ(mReadStatus.GetErrorString(), "[Shape] Bad number of elements in array (Control Points)");
    ASSERT_EQ(meshes.size(), 1u);
    // The dot splits "Head.Smile" into blend shape "Head" and channel "Smile". "Frown" has no dot
    // and joins the same blend shape as its second channel.
    ASSERT_EQ(meshes[0]->GetDeformerCount(DezDeformer::eBlendShape), 1);
    const auto* blend = static_cast<DezBlendShape*>(meshes[0]->GetDeformer(0, DezDeformer::eBlendShape));
    EXPECT_STREQ(blend->GetName(), "Head");
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 2);
    EXPECT_STREQ(blend->GetBlendShapeChannel(0)->GetName(), "Smile");
    const DezShape* smile = blend->GetBlendShapeChannel(0)->GetTargetShape(0);
    ASSERT_NE(smile, nullptr);
    EXPECT_STREQ(smile->GetName(), "Head.Smile");
    // A target shape holds all four points of the mesh, not just the two listed in "Indexes".
    ASSERT_EQ(smile->GetControlPointsCount(), 4);
    EXPECT_EQ(smile->GetControlPointAt(0), DezVector4(2, 0, 0, 0));
    // Offsets are added to the base: (1, 0, 0) plus (0, 0.5, 0).
    EXPECT_EQ(smile->GetControlPointAt(1), DezVector4(1, 0.5, 0, 0));
    EXPECT_EQ(smile->GetControlPointAt(2), DezVector4(1, 1, 0, 0));
    const DezLayerElementNormal* normals = smile->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetDirectArray().GetCount(), 4);
    // Normals are offset likewise and not normalized again: (0, 0, 1) plus (1, 0, 0) gives (1, 0,
    // 1).
    EXPECT_EQ(normals->GetDirectArray().GetAt(1), DezVector4(1, 0, 1, 0));
    // The second normal offset belongs to index 5 and so lands on point 0, as its position offset
    // did.
    EXPECT_EQ(normals->GetDirectArray().GetAt(0), DezVector4(0, 1, 1, 0));
    EXPECT_EQ(normals->GetDirectArray().GetAt(2), DezVector4(0, 0, 1, 0));
    // Without indices the offsets are not applied: the shape equals the base.
    const DezShape* frown = blend->GetBlendShapeChannel(1)->GetTargetShape(0);
    ASSERT_NE(frown, nullptr);
    EXPECT_EQ(frown->GetControlPointAt(0), DezVector4(0, 0, 0, 0));

    Restart();
    meshes = Read<DezMesh>(meshWith({}));
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0]->GetDeformerCount(DezDeformer::eBlendShape), 0);
    // A mesh without "Shape" blocks must not leave an empty blend shape behind in the manager.
    EXPECT_TRUE(Live<DezBlendShape>().empty());
}

} // namespace diviva::testing
