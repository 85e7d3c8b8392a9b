// Skins, clusters, blend-shape channels and geometry links read by the DEZ 7
// reader, over small hand-written ASCII files and files of the DEZ 7 writer.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/fileio/dez7/tests/dez7readvalues.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/math/dezaffinematrix.h"

#include <clocale>

namespace diviva::testing
{
namespace
{

// Builds a two-section text: the definitions name the two object types the records here use, and
// the records go into the objects section as they come. The closing brace follows at once, so
// records must bring their own tabs and end with a line break. There is no connections section, so
// the tests look the objects up by name on the scene.
std::string File(const std::string& records)
{
    return "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Geometry\" {\n\t}\n\tObjectType: \"Deformer\" {\n\t}\n}\n"
           "Objects:  {\n" +
           records + "}\n";
}

// Gives the sixteen matrix values as comma-separated text, with the offset in the last group of
// four. Translation(0, 2, 0) yields "1,0,0,0,0,1,0,0,0,0,1,0,0,2,0,1". The caller adds the record
// around it.
std::string Translation(double x, double y, double z)
{
    std::ostringstream out;
    out << "1,0,0,0,0,1,0,0,0,0,1,0," << x << "," << y << "," << z << ",1";
    return out.str();
}

} // namespace

// All objects go into one file that is read once; the checks then fetch each object by the name
// after its "::" prefix.
TEST_F(Dez7ReaderTest, SkinsAndClusters)
{
    // The expected type depends on the version as well as the text: "DualQuaternion" counts at
    // version 101, while the same text at version 100 gives eRigid. Lower-case "linear" is matched
    // too, and the unknown "Soft" ends as eRigid.
    struct SkinCase
    {
        const char* name;
        const char* fields;
        DezSkin::EType type;
    } skins[] = {
        {"v100", "\t\tVersion: 100\n\t\tSkinningType: \"DualQuaternion\"\n", DezSkin::eRigid},
        {"v101", "\t\tVersion: 101\n\t\tSkinningType: \"DualQuaternion\"\n", DezSkin::eDualQuaternion},
        {"lower", "\t\tVersion: 101\n\t\tSkinningType: \"linear\"\n", DezSkin::eLinear},
        {"unknown", "\t\tVersion: 101\n\t\tSkinningType: \"Soft\"\n", DezSkin::eRigid},
        {"blend", "\t\tVersion: 101\n\t\tSkinningType: \"Blend\"\n", DezSkin::eBlend},
    };
    std::string records;
    // The five skins take identifiers 10 to 14, clear of the fixed 30, 31 and 40 below. A longer
    // table must not grow into those.
    long long id = 10;
    // The blend skin alone gets arrays, with three indices but a single weight, so the reader has
    // to fill in the two missing weights.
    for (const SkinCase& c : skins)
        records += "\tDeformer: " + std::to_string(id++) + ", \"Deformer::" + c.name + "\", \"Skin\" {\n" + c.fields +
                   (std::strcmp(c.name, "blend") == 0 ? Values("Indexes", "4,2,7") + Values("BlendWeights", "0.5")
                                                      : std::string()) +
                   "\t}\n";
    // Five indices meet three weights here, and the user data holds an identifier before the data
    // itself. TransformParent is present but empty, which must be told apart from a parent matrix
    // that is absent.
    records += "\tDeformer: 30, \"SubDeformer::c\", \"Cluster\" {\n\t\tMode: \"total1\"\n\t\tUserData: \"id\", \"data\"\n" +
               Values("Indexes", "0,1,2,3,4") + Values("Weights", "0.1,0.2,0.3") +
               Values("Transform", Translation(1, 0, 0)) + Values("TransformLink", Translation(0, 2, 0)) +
               Values("TransformParent", "") + "\t}\n";
    // A cluster without any field shows the values that apply when the file says nothing.
    records += "\tDeformer: 31, \"SubDeformer::plain\", \"Cluster\" {\n\t}\n";
    records += "\tDeformer: 40, \"SubDeformer::channel\", \"BlendShapeChannel\" {\n" + Values("FullWeights", "50,100") +
               "\t}\n";
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(File(records))), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    for (const SkinCase& c : skins)
    {
        // The cast itself checks nothing, so the null test and the type test must both pass before
        // a skin member is used.
        auto* skin = static_cast<DezSkin*>(scene->FindSrcObject(c.name));
        ASSERT_NE(skin, nullptr) << c.name;
        ASSERT_TRUE(skin->Is<DezSkin>());
        EXPECT_EQ(skin->GetSkinningType(), c.type) << c.name;
    }
    auto* blend = static_cast<DezSkin*>(scene->FindSrcObject("blend"));
    ASSERT_EQ(blend->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(blend->GetControlPointIndices()[2], 7);
    // The single weight belongs to the first index, so the pairs become 4 with 0.5, 2 with 0.0 and
    // 7 with 0.0.
    EXPECT_EQ(blend->GetControlPointBlendWeights()[0], 0.5);
    EXPECT_EQ(blend->GetControlPointBlendWeights()[1], 0.0);
    EXPECT_EQ(blend->GetControlPointBlendWeights()[2], 0.0);

    auto* cluster = static_cast<DezCluster*>(scene->FindSrcObject("c"));
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(cluster->GetLinkMode(), DezCluster::eTotalOne);
    EXPECT_STREQ(cluster->GetUserData(), "data");
    ASSERT_EQ(cluster->GetControlPointIndicesCount(), 5);
    const double* weights = cluster->GetControlPointWeights();
    // The array must be as long as the five indices, not the three weights read; the last two
    // entries are zero. Reading five values through the pointer relies on the count asserted
    // above.
    EXPECT_EQ((std::vector<double>(weights, weights + 5)), (std::vector<double>{0.1, 0.2, 0.3, 0, 0}));
    DezAMatrix matrix;
    // The transform in the file is relative to the link, and the getter gives the combined one:
    // (1,0,0) from Transform and (0,2,0) from TransformLink make (1,2,0).
    EXPECT_EQ(cluster->GetTransformMatrix(matrix).GetT(), DezVector4(1, 2, 0, 0));
    EXPECT_EQ(cluster->GetTransformLinkMatrix(matrix).GetT(), DezVector4(0, 2, 0, 0));
    // The same matrix variable held the link transform until now, with ones on its diagonal, so
    // the zeros checked below must come from this call.
    cluster->GetTransformParentMatrix(matrix);
    EXPECT_TRUE(cluster->IsTransformParentSet());
    EXPECT_EQ(matrix[0][0], 0.0) << "an empty parent matrix is all zeros";
    EXPECT_EQ(matrix[1][1], 0.0);
    auto* plain = static_cast<DezCluster*>(scene->FindSrcObject("plain"));
    ASSERT_NE(plain, nullptr);
    // Without a mode the cluster normalizes, and without matrices its transform equals a
    // default-constructed one.
    EXPECT_EQ(plain->GetLinkMode(), DezCluster::eNormalize);
    EXPECT_EQ(plain->GetTransformMatrix(matrix), DezAMatrix());

    auto* channel = static_cast<DezBlendShapeChannel*>(scene->FindSrcObject("channel"));
    ASSERT_NE(channel, nullptr);
    // The count is asserted first because the next check reads through the returned pointer.
    ASSERT_EQ(channel->GetTargetShapeFullWeightsCount(), 2);
    EXPECT_EQ(channel->GetTargetShapeFullWeights()[0], 50.0);
}

// Two link blocks inside one mesh must share a single skin, with one cluster per block, and an
// import option turns the whole conversion off.
TEST_F(Dez7ReaderTest, GeometryLinksMakeOneSkin)
{
    // The link holds two indices and one weight, so one weight has to be filled in. It gives a
    // TransformLink, as a counted array of 16 values, but no Transform.
    const std::string link = "\t\tLink: \"bone\" {\n\t\t\tMode: \"Additive\"\n\t\t\tIndexes: 0,2\n\t\t\tWeights: 0.5\n"
                             "\t\t\tTransformLink: *16 {\n\t\t\t\ta: " +
                             Translation(0, 2, 0) + "\n\t\t\t}\n\t\t}\n";
    // Three vertices are enough for control point index 2, the highest the links use. The same
    // link text is inserted twice, so both clusters carry the same bone name.
    const std::string mesh = "\tGeometry: 1, \"Geometry::m\", \"Mesh\" {\n" + Values("Vertices", "0,0,0,1,0,0,0,1,0") +
                             Values("PolygonVertexIndex", "0,1,-3") + link + link + "\t}\n";
    for (bool enabled : {true, false})
    {
        SCOPED_TRACE(enabled);
        // The option is read from the shared settings, so it has to be set before the file is
        // opened in each pass.
        mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|Link", enabled);
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(Ascii(File(mesh))), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* read = static_cast<DezMesh*>(scene->FindSrcObject("m"));
        ASSERT_NE(read, nullptr);
        // With the option off the mesh itself still arrives, just without a skin. With it on the
        // count is one, although the mesh has two links.
        ASSERT_EQ(read->GetDeformerCount(DezDeformer::eSkin), enabled ? 1 : 0);
        if (!enabled)
            continue;
        auto* skin = static_cast<DezSkin*>(read->GetDeformer(0, DezDeformer::eSkin));
        ASSERT_EQ(skin->GetClusterCount(), 2);
        // The second cluster is the one examined, which shows that reading goes on in full after
        // the first link block.
        DezCluster* cluster = skin->GetCluster(1);
        EXPECT_EQ(std::string(cluster->mLinkName.Buffer()), "bone");
        EXPECT_EQ(cluster->GetLinkMode(), DezCluster::eAdditive);
        ASSERT_EQ(cluster->GetControlPointIndicesCount(), 2);
        EXPECT_EQ(cluster->GetControlPointIndices()[1], 2);
        // Weights holds 0.5 for the first index only, so the second index, control point 2, gets
        // 0.0.
        EXPECT_EQ(cluster->GetControlPointWeights()[1], 0.0);
        DezAMatrix matrix;
        // As the block has no Transform, the combined transform is just the link's own
        // translation.
        EXPECT_EQ(cluster->GetTransformMatrix(matrix).GetT(), DezVector4(0, 2, 0, 0));
    }
}

// Here the objects are separate records tied together by connections, so the test follows the
// chain from mesh to skin to cluster to bone, in both the text and the binary mode.
TEST_F(Dez7ReaderTest, WrittenSkinReadsBackConnected)
{
    for (auto mode : {DezWriterDez7::eAscii, DezWriterDez7::eBinary})
    {
        SCOPED_TRACE(int(mode));
        DezScene* source = DezScene::Create(mManager, "source");
        DezMesh* mesh = DezMesh::Create(source, "mesh");
        // A triangle over three control points is the smallest mesh in which the cluster's control
        // point 2 exists.
        mesh->InitControlPoints(3);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i)
            mesh->AddPolygon(i);
        mesh->EndPolygon();
        DezNode* node = DezNode::Create(source, "node");
        node->SetNodeAttribute(mesh);
        DezNode* bone = DezNode::Create(source, "bone");
        source->GetRootNode()->AddChild(node);
        source->GetRootNode()->AddChild(bone);
        DezSkin* skin = DezSkin::Create(source, "skin");
        skin->SetSkinningType(DezSkin::eDualQuaternion);
        mesh->AddDeformer(skin);
        DezCluster* cluster = DezCluster::Create(source, "cluster");
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(2, 0.75);
        // Only the translation is set; the expected value below has a fourth component of 0, as
        // the three-argument vector leaves it out of the comparison's interest.
        DezAMatrix link;
        link.SetT(DezVector4(0, 3, 0));
        cluster->SetTransformLinkMatrix(link);
        skin->AddCluster(cluster);
        // No file name is given here, and the read below opens out.dez, so the two depend on the
        // fixture's default name.
        WriteFile(source, mode);

        bool ok = false;
        DezScene* scene = ReadScene(Path("out.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* read = static_cast<DezMesh*>(scene->FindSrcObject("mesh"));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetDeformerCount(DezDeformer::eSkin), 1);
        auto* readSkin = static_cast<DezSkin*>(read->GetDeformer(0, DezDeformer::eSkin));
        EXPECT_EQ(readSkin->GetSkinningType(), DezSkin::eDualQuaternion);
        ASSERT_EQ(readSkin->GetClusterCount(), 1);
        DezCluster* readCluster = readSkin->GetCluster(0);
        // The link is checked before its name is read, since a cluster whose bone connection was
        // lost would have none.
        ASSERT_NE(readCluster->GetLink(), nullptr);
        EXPECT_STREQ(readCluster->GetLink()->GetName(), "bone");
        ASSERT_EQ(readCluster->GetControlPointIndicesCount(), 1);
        EXPECT_EQ(readCluster->GetControlPointIndices()[0], 2);
        EXPECT_EQ(readCluster->GetControlPointWeights()[0], 0.75);
        DezAMatrix matrix;
        EXPECT_EQ(readCluster->GetTransformLinkMatrix(matrix).GetT(), DezVector4(0, 3, 0, 0));
        // Both scenes are released at the end of a pass, so the next mode starts with new objects
        // of the same names. A failing ASSERT leaves the function before this point.
        scene->Destroy(true);
        source->Destroy(true);
    }
}

// Drives the weighted map function of the reader directly, one block at a time, without reading a
// scene.
TEST_F(Dez7ReaderTest, WeightedMapBlocks)
{
    using Mapping = DezWeightedMapping;
    // In an IndexMapping the first value is the source, the second the number of pairs, and then
    // come destination and weight: "0,2,0,0.25,1,0.75" gives 0>0:0.25 and 0>1:0.75. In the damaged
    // case source 1 claims a million pairs but holds one, which is kept, while source 5 and
    // destination 9 lie outside the counts of 2 and are dropped.
    struct Case
    {
        const char* name;
        const char* fields;
        bool read;
        // Expected when read: the two counts and "source>destination:weight " per link.
        int sources, destinations;
        const char* links;
    } cases[] = {
        {"full",
         "\t\tPatchVersion: 100\n\t\tSourceCount: 3\n\t\tDestinationCount: 2\n"
         "\t\tIndexMapping: 0,2,0,0.25,1,0.75\n\t\tIndexMapping: 2,1,1,1\n",
         true, 3, 2, "0>0:0.25 0>1:0.75 2>1:1 "},
        {"no destination count", "\t\tSourceCount: 3\n", false, 0, 0, ""},
        {"no source count", "\t\tDestinationCount: 2\n", false, 0, 0, ""},
        {"huge count", "\t\tSourceCount: 2000000000\n\t\tDestinationCount: 2\n", false, 0, 0, ""},
        // A pair count beyond the values, indices outside the counts, and more
        // mapping fields than sources are read as far as they fit.
        {"damaged", "\t\tSourceCount: 2\n\t\tDestinationCount: 2\n\t\tIndexMapping: 1,1000000,1,0.5\n"
                    "\t\tIndexMapping: 5,1,0,1\n\t\tIndexMapping: 0,1,9,1\n",
         true, 2, 2, "1>1:0.5 "},
    };
    // The blocks stand in the file in table order, and the loop further down takes the next "Map"
    // field in each pass, so both loops must run over the table alike.
    std::string body;
    for (const Case& c : cases)
        body += std::string("Map: \"") + c.name + "\" {\n" + c.fields + "}\n";
    DezReaderDez7_Impl& impl = *OpenReader(WriteText(Ascii(body)))->GetImpl();
    // The main section has to be open before fields can be read from it, which a whole read would
    // otherwise take care of.
    ASSERT_TRUE(impl.mIO->ProjectOpenMainSection());
    // Called outside a whole read, which would set the C locale for the text numbers.
    const std::string locale = std::setlocale(LC_NUMERIC, nullptr);
    // The earlier name was copied into a string first, because a later setlocale call may
    // overwrite the text its result points to.
    std::setlocale(LC_NUMERIC, "C");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* map = DezGeometryWeightedMap::Create(mManager, c.name);
        ASSERT_TRUE(impl.mIO->FieldReadBegin("Map"));
        ASSERT_TRUE(impl.mIO->FieldReadBlockBegin());
        EXPECT_EQ(impl.ReadGeometryWeightedMap(*map), c.read);
        // Block and field are ended after a refused map as well, so that the next pass starts at
        // the following block and not inside this one.
        impl.mIO->FieldReadBlockEnd();
        impl.mIO->FieldReadEnd();
        // A refused block must leave the map without a mapping at all, rather than with an empty
        // one.
        Mapping* mapping = map->GetValues();
        ASSERT_EQ(mapping != nullptr, c.read);
        if (!mapping)
            continue;
        EXPECT_EQ(mapping->GetElementCount(Mapping::eSource), c.sources);
        EXPECT_EQ(mapping->GetElementCount(Mapping::eDestination), c.destinations);
        std::ostringstream links;
        // Listing the links source by source puts index, weight and order into one string, so a
        // link too many shows up just like a missing one.
        for (int s = 0; s < c.sources; ++s)
            for (int r = 0; r < mapping->GetRelationCount(Mapping::eSource, s); ++r)
                links << s << ">" << mapping->GetRelation(Mapping::eSource, s, r).mIndex << ":"
                      << mapping->GetRelation(Mapping::eSource, s, r).mWeight << " ";
        EXPECT_EQ(links.str(), c.links);
    }
    std::setlocale(LC_NUMERIC, locale.c_str());
}

} // namespace diviva::testing
