// Deformer records, weighted maps and blend-shape targets in their three forms.
#include "dez7writefixture.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/math/dezaffinematrix.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{
/// The record's fields after its header line, without its property block.
std::string Bare(const std::string& record)
{
    return FieldsOf(record);
}

/// The numbers of an array field, parsed (so that -0 equals 0).
std::vector<double> NumbersOf(const std::string& record, const std::string& name)
{
    std::vector<double> numbers;
    std::string text = ArrayOf(record, name);
    if (text == "<none>")
        return numbers;
    size_t at = 0;
    // For "3,7" the first pass finds the comma at 1, reads "3" and moves to 2. The second finds no
    // comma, so substr runs to the end, reads "7" and the loop stops. A trailing comma would leave
    // an empty piece, on which stod throws.
    while (at <= text.size())
    {
        size_t end = text.find(',', at);
        numbers.push_back(std::stod(text.substr(at, end - at)));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return numbers;
}

// The sixteen numbers of a matrix that only moves, in file order: the offset stands in the last
// row, before the closing 1. An offset of zero gives the identity.
std::vector<double> Translation(double x, double y, double z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}
} // namespace

TEST_F(Dez7WriterTest, SkinRecordsByTypeAndTarget)
{
    // Each case holds the whole field text, so an extra, missing or misplaced field fails it. The
    // linear skin shows the effect of the version: DEZ201100 has neither SkinningType nor Indexes,
    // DEZ201400 has both. The rigid skin has no SkinningType even in DEZ202000, and BlendWeights
    // appears for the blend type alone.
    struct Case
    {
        DezSkin::EType type;
        const char* version;
        std::string fields;
    } cases[] = {
        {DezSkin::eLinear, "DEZ201100", "\t\tVersion: 101\n\t\tLink_DeformAcuracy: 50\n\t}"},
        {DezSkin::eLinear, "DEZ201400", "\t\tVersion: 101\n\t\tLink_DeformAcuracy: 50\n\t\tSkinningType: \"Linear\"\n"
                                        "\t\tIndexes: *2 {\n\t\t\ta: 3,7\n\t\t} \n\t}"},
        {DezSkin::eRigid, "DEZ202000", "\t\tVersion: 101\n\t\tLink_DeformAcuracy: 50\n"
                                       "\t\tIndexes: *2 {\n\t\t\ta: 3,7\n\t\t} \n\t}"},
        {DezSkin::eBlend, "DEZ202000", "\t\tVersion: 101\n\t\tLink_DeformAcuracy: 50\n\t\tSkinningType: \"Blend\"\n"
                                       "\t\tIndexes: *2 {\n\t\t\ta: 3,7\n\t\t} \n"
                                       "\t\tBlendWeights: *2 {\n\t\t\ta: 0.25,0.75\n\t\t} \n\t}"},
        {DezSkin::eDualQuaternion, "DEZ202000",
         "\t\tVersion: 101\n\t\tLink_DeformAcuracy: 50\n\t\tSkinningType: \"DualQuaternion\"\n"
         "\t\tIndexes: *2 {\n\t\t\ta: 3,7\n\t\t} \n\t}"},
    };
    DezSkin* skin = DezSkin::Create(mScene, "skin");
    // The same two points serve every case. Their weights 0.25 and 0.75 must show up only as
    // BlendWeights.
    skin->AddControlPointIndex(3, 0.25);
    skin->AddControlPointIndex(7, 0.75);
    for (const Case& c : cases)
    {
        // One skin is reused, so its type has to be set before each write; its identifier stays
        // the same and RecordOf can look it up every time.
        skin->SetSkinningType(c.type);
        const std::string record =
            RecordOf(Section(WriteFile(mScene, DezWriterDez7::eAscii, c.version), "Objects"), "Deformer", skin);
        EXPECT_NE(record.find("\"Deformer::skin\", \"Skin\" {"), std::string::npos) << record;
        EXPECT_EQ(Bare(record), c.fields) << c.version;
    }
}

TEST_F(Dez7WriterTest, ClusterRecords)
{
    // The same matrix is set below as the cluster's transform and as its link transform. The file
    // holds the first relative to the second, so Transform is expected as the identity while
    // TransformLink keeps 1, 2, 3.
    DezAMatrix link;
    link.SetT(DezVector4(1, 2, 3));
    DezCluster* total = DezCluster::Create(mScene, "total");
    total->SetLinkMode(DezCluster::eTotalOne);
    total->SetTransformMatrix(link);
    total->SetTransformLinkMatrix(link);
    total->AddControlPointIndex(2, 0.5);
    total->SetUserData("id", "data");
    // The second cluster is the counterpart of the first: it has no points, but it has a parent
    // matrix and an associate model. Each record therefore shows that the other's optional fields
    // are left out when unset.
    DezCluster* plain = DezCluster::Create(mScene, "plain");
    // This mode is expressed in the file by the absence of a Mode line, as checked below.
    plain->SetLinkMode(DezCluster::eNormalize);
    DezAMatrix parent;
    parent.SetT(DezVector4(0, 0, 9));
    plain->SetTransformParentMatrix(parent);
    DezNode* model = AddNode("model");
    plain->SetAssociateModel(model);
    DezAMatrix associate;
    associate.SetT(DezVector4(4, 0, 0));
    plain->SetTransformAssociateModelMatrix(associate);

    const std::string objects = Section(WriteFile(mScene), "Objects");
    const std::string first = Bare(RecordOf(objects, "Deformer", total));
    // Only the fields before the matrices are compared as text. The matrices go through NumbersOf,
    // where the sign of a zero does not matter.
    EXPECT_EQ(first.substr(0, first.find("\t\tTransform:")),
              "\t\tVersion: 100\n\t\tMode: \"Total1\"\n\t\tUserData: \"id\", \"data\"\n"
              "\t\tIndexes: *1 {\n\t\t\ta: 2\n\t\t} \n\t\tWeights: *1 {\n\t\t\ta: 0.5\n\t\t} \n");
    EXPECT_EQ(NumbersOf(first, "Transform"), Translation(0, 0, 0));
    EXPECT_EQ(NumbersOf(first, "TransformLink"), Translation(1, 2, 3));
    EXPECT_EQ(first.find("AssociateModel"), std::string::npos);
    EXPECT_EQ(first.find("TransformParent"), std::string::npos);
    const std::string second = Bare(RecordOf(objects, "Deformer", plain));
    EXPECT_EQ(second.find("Mode:"), std::string::npos);
    EXPECT_EQ(second.find("Indexes"), std::string::npos);
    EXPECT_EQ(second.find("Weights"), std::string::npos);
    // The associate model's matrix is also called Transform, like the cluster's own, so the search
    // has to begin at the AssociateModel block to read the right one.
    EXPECT_EQ(NumbersOf(second.substr(second.find("AssociateModel:")), "Transform"), Translation(4, 0, 0));
    EXPECT_EQ(NumbersOf(second, "TransformParent"), Translation(0, 0, 9));
}

TEST_F(Dez7WriterTest, DeformerKindsInTheirOrderAndWeightedMaps)
{
    // The objects are created in the reverse of the order expected in the file, so the check fails
    // if records simply follow creation order.
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, "channel");
    DezBlendShape* blendShape = DezBlendShape::Create(mScene, "blend");
    DezCluster* cluster = DezCluster::Create(mScene, "cluster");
    DezSkin* skin = DezSkin::Create(mScene, "skin");
    DezGeometryWeightedMap* map = DezGeometryWeightedMap::Create(mScene, "map");
    // Three sources and six destinations, with links from source 1 only. In the file that becomes
    // 1,2,4,0.25,5,0.75: the source, its number of links, then a destination and weight for each.
    // Sources 0 and 2 have no links and do not appear.
    DezWeightedMapping mapping(3, 6);
    mapping.Add(1, 4, 0.25);
    mapping.Add(1, 5, 0.75);
    map->SetValues(&mapping);

    const std::string objects = Section(WriteFile(mScene), "Objects");
    const size_t at[] = {objects.find(std::to_string(IdOf(skin)) + ","), objects.find(std::to_string(IdOf(cluster)) + ","),
                         objects.find(std::to_string(IdOf(blendShape)) + ","),
                         objects.find(std::to_string(IdOf(channel)) + ",")};
    // Compares neighbours in the array, which lists skin, cluster, blend shape and channel in the
    // order their records must have.
    for (size_t i = 0; i + 1 < 4; ++i)
        EXPECT_LT(at[i], at[i + 1]) << i;
    EXPECT_EQ(Bare(RecordOf(objects, "Deformer", channel)), "\t\tVersion: 100\n\t\tDeformPercent: 0\n\t}");
    EXPECT_EQ(Bare(RecordOf(objects, "GeometryWeightedMap", map)),
              "\t\tVersion: 100\n\t\tSourceCount: 3\n\t\tDestinationCount: 6\n\t\tIndexMapping: 1,2,4,0.25,5,0.75\n\t}");
}

TEST_F(Dez7WriterTest, SkinnedShapedMeshInEveryVersionReadsBackAtFieldLevel)
{
    DezMesh* mesh = DezMesh::Create(mScene, "mesh");
    DezNode* model = AddNode("model");
    model->SetNodeAttribute(mesh);
    // The points become (0,0,0), (1,1,0) and (2,4,0). All values differ enough for the flat
    // Vertices array to reveal swapped points or coordinates.
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i)
        mesh->SetControlPointAt(DezVector4(i, i * i, 0, 1), i);
    mesh->BeginPolygon();
    for (int i : {0, 1, 2})
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    mesh->InitNormals();
    DezSkin* skin = DezSkin::Create(mScene, "skin");
    mesh->AddDeformer(skin);
    DezCluster* cluster = DezCluster::Create(mScene, "cluster");
    skin->AddCluster(cluster);
    cluster->SetLink(AddNode("bone"));
    cluster->AddControlPointIndex(1, 1.0);
    DezBlendShape* blend = DezBlendShape::Create(mScene, "blend");
    mesh->AddDeformer(blend);
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, "channel");
    blend->AddBlendShapeChannel(channel);
    DezShape* shape = DezShape::Create(mScene, "smile");
    shape->InitControlPoints(3);
    // The shape repeats the mesh's points except for point 2, whose z is 1 instead of 0. Shapes
    // are stored as differences, so the expected index list is just 2.
    for (int i = 0; i < 3; ++i)
        shape->SetControlPointAt(DezVector4(i, i * i, i == 2 ? 1 : 0, 1), i);
    channel->AddTargetShape(shape);

    for (const char* version : {"DEZ201100", "DEZ201200", "DEZ201300", "DEZ201400", "DEZ201600", "DEZ201800",
                                "DEZ201900", "DEZ202000"})
        for (DezWriterDez7::EExportMode mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
        {
            SCOPED_TRACE(std::string(version) + (mode == DezWriterDez7::eBinary ? " binary" : " ascii"));
            bool ok = false;
            WriteFile(mScene, mode, version, &ok, "all.dez");
            ASSERT_TRUE(ok) << mStatus.GetErrorString();
            // The names have the same length and differ only in digits, so comparing them as text
            // orders them by version. Binary files up to DEZ201400 are read with the 32-bit
            // layout, later ones with the 64-bit layout.
            const bool narrow = std::string(version) <= "DEZ201400";
            ReadBack r(Path("all.dez"), narrow ? DezIO::eBinary32 : DezIO::eBinary64);
            ASSERT_TRUE(r.opened) << r.status.GetErrorString();
            ASSERT_TRUE(r.Enter("Objects"));
            EXPECT_TRUE(r.EnterRecord("Deformer", IdOf(skin)));
            // The next record is a sibling of this one, so the block and the field must be closed
            // before looking for it. The depth is lowered by hand to stay in step with the two
            // calls.
            r.io.FieldReadBlockEnd();
            r.io.FieldReadEnd();
            --r.depth;
            EXPECT_TRUE(r.EnterRecord("Deformer", IdOf(cluster)));
            EXPECT_EQ(r.Array<int>("Indexes"), std::vector<int>{1});
            r.io.FieldReadBlockEnd();
            r.io.FieldReadEnd();
            --r.depth;
            // In DEZ201100 the shape has no Geometry record of its own but lies inside the mesh
            // record. Entering its record must then fail, nothing has to be closed, and the mesh
            // must contain one Shape field. Later versions turn all of this round.
            const bool inside = std::string(version) == "DEZ201100";
            EXPECT_EQ(r.EnterRecord("Geometry", IdOf(shape)), !inside);
            if (!inside)
            {
                EXPECT_EQ(r.Array<int>("Indexes"), std::vector<int>{2});
                r.io.FieldReadBlockEnd();
                r.io.FieldReadEnd();
                --r.depth;
            }
            // This record stays open, because the remaining reads take fields from inside it.
            ASSERT_TRUE(r.EnterRecord("Geometry", IdOf(mesh)));
            EXPECT_EQ(r.Array<double>("Vertices"), (std::vector<double>{0, 0, 0, 1, 1, 0, 2, 4, 0}));
            // The last corner of a polygon is stored complemented, so corner 2 reads back as -3.
            EXPECT_EQ(r.Array<int>("PolygonVertexIndex"), (std::vector<int>{0, 1, -3}));
            EXPECT_EQ(r.io.FieldGetInstanceCount("Shape"), inside ? 1 : 0);
            ASSERT_TRUE(r.Enter("LayerElementNormal"));
            // The normals' fourth components are a field of their own from DEZ201400 on.
            EXPECT_EQ(r.io.FieldGetInstanceCount("NormalsW"), std::string(version) >= "DEZ201400" ? 1 : 0);
        }
}
