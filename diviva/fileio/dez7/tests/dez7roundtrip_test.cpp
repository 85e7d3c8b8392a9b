// Scenes written by the DEZ 7 writer under every version name it accepts and
// read back by the DEZ 7 reader: meshes, layer elements, skins and shapes survive.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"

#include <vector>

namespace diviva::testing
{
namespace
{

// Corners of a unit square with the last one raised to z = 0.5. The coordinates are exact in
// binary, so a round trip can keep them unchanged.
const DezVector4 kPoints[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0.5, 1}};
// Two triangles that share the edge between points 1 and 2, giving six polygon corners for four
// points.
const std::vector<std::vector<int>> kPolygons = {{0, 1, 2}, {2, 1, 3}};
const DezVector2 kUVs[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// One entry for each polygon corner, in polygon order: the fourth corner has index 2 and so takes
// the UV (0, 1).
const int kUVIndices[] = {0, 1, 2, 2, 1, 3};

/// The expected cluster contents: link name, indices and weights.
struct ClusterContent
{
    // Names both the bone and its cluster in BuildScene.
    const char* link;
    // Runs parallel to weights: entry i of one belongs to entry i of the other, so both need the
    // same length.
    std::vector<int> indices;
    std::vector<double> weights;
};
// The weights of each point add up to 1, for example 0.75 + 0.25 at point 1. They are exact binary
// fractions, which allows the plain vector comparison after reading.
const ClusterContent kClusters[] = {{"hip", {0, 1, 2}, {1.0, 0.75, 0.5}}, {"knee", {1, 2, 3}, {0.25, 0.5, 1.0}}};

/// A mesh of two triangles with normals and UVs in layer 0 and colours in layer 1,
/// skinned to two bones, with one blend-shape target.
void BuildScene(DezScene* scene)
{
    // The reading side looks the mesh up by this name, so it must match the one in
    // ExpectSameContent.
    DezMesh* mesh = DezMesh::Create(scene, "body");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(kPoints[i], i);
    for (const auto& polygon : kPolygons)
    {
        mesh->BeginPolygon();
        for (int corner : polygon)
            mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    // Two calls give the layers 0 and 1, which must exist before elements are created on them
    // below.
    mesh->CreateLayer();
    mesh->CreateLayer();
    auto* normals = static_cast<DezLayerElementNormal*>(
        mesh->GetLayer(0)->CreateLayerElementOfType(DezLayerElement::eNormal));
    normals->SetMappingMode(DezLayerElement::eByPolygonVertex);
    normals->SetReferenceMode(DezLayerElement::eDirect);
    // One normal for each of the six corners, alternating between (0, 0, 1) for even i and (0, 1,
    // 0) for odd i, so that a shifted or swapped entry shows up.
    for (int i = 0; i < 6; ++i)
        normals->GetDirectArray().Add(DezVector4(0, i % 2, 1 - i % 2, 1));
    auto* uvs = static_cast<DezLayerElementUV*>(
        mesh->GetLayer(0)->CreateLayerElementOfType(DezLayerElement::eTextureDiffuse, true));
    uvs->SetName("map");
    uvs->SetMappingMode(DezLayerElement::eByPolygonVertex);
    // The four UVs are stored once and picked by index, unlike the normals and colours, whose
    // values are stored directly.
    uvs->SetReferenceMode(DezLayerElement::eIndexToDirect);
    for (const DezVector2& uv : kUVs)
        uvs->GetDirectArray().Add(uv);
    for (int index : kUVIndices)
        uvs->GetIndexArray().Add(index);
    auto* colours = static_cast<DezLayerElementVertexColor*>(
        mesh->GetLayer(1)->CreateLayerElementOfType(DezLayerElement::eVertexColor));
    colours->SetMappingMode(DezLayerElement::eByControlPoint);
    colours->SetReferenceMode(DezLayerElement::eDirect);
    // Red grows with the point: 0, 0.25, 0.5, 0.75. The last value is the one checked after
    // reading.
    for (int i = 0; i < 4; ++i)
        colours->GetDirectArray().Add(DezColor(0.25 * i, 0.5, 1, 1));

    DezNode* node = DezNode::Create(scene, "body");
    node->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(node);
    DezSkin* skin = DezSkin::Create(scene, "skin");
    mesh->AddDeformer(skin);
    // Clusters are added in table order, and ExpectSameContent compares them by position, so the
    // order must survive too.
    for (const ClusterContent& content : kClusters)
    {
        DezNode* bone = DezNode::Create(scene, content.link);
        scene->GetRootNode()->AddChild(bone);
        DezCluster* cluster = DezCluster::Create(scene, content.link);
        cluster->SetLink(bone);
        for (size_t i = 0; i < content.indices.size(); ++i)
            cluster->AddControlPointIndex(content.indices[i], content.weights[i]);
        skin->AddCluster(cluster);
    }

    DezBlendShape* blend = DezBlendShape::Create(scene, "face");
    mesh->AddDeformer(blend);
    DezShape* shape = DezShape::Create(scene, "face.raise");
    shape->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        shape->SetControlPointAt(kPoints[i], i);
    // Replaces the copied point (1, 1, 0.5), so the target differs from the mesh in this point
    // alone.
    shape->SetControlPointAt(DezVector4(1, 1, 2, 1), 3);
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "raise");
    blend->AddBlendShapeChannel(channel);
    channel->AddTargetShape(shape);
}

// Compares x, y and z and leaves out the fourth component.
void ExpectXYZ(const DezVector4& actual, const DezVector4& expected, const char* what, int i)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(actual[c], expected[c]) << what << " " << i << " component " << c;
}

// Checks the scene read back against the constants that BuildScene used, not against the source
// scene. A failed ASSERT leaves just this function, so the caller still destroys both scenes and
// goes on with the next version.
void ExpectSameContent(DezScene* scene)
{
    // The type is part of the search because the node carrying the mesh is also called "body"; the
    // cast below relies on it.
    auto* mesh = static_cast<DezMesh*>(scene->FindSrcObject(DezCriteria::ObjectType(DezMesh::ClassId), "body"));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    for (int i = 0; i < 4; ++i)
        ExpectXYZ(mesh->GetControlPointAt(i), kPoints[i], "point", i);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    // Flattens the polygons into one list of corners, which is compared with kPolygons written out
    // in sequence.
    const std::vector<int> corners(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + mesh->GetPolygonVertexCount());
    EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 2, 1, 3}));

    ASSERT_EQ(mesh->GetLayerCount(), 2);
    const DezLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), DezLayerElement::eByPolygonVertex);
    ASSERT_EQ(normals->GetDirectArray().GetCount(), 6);
    for (int i = 0; i < 6; ++i)
        ExpectXYZ(normals->GetDirectArray().GetAt(i), DezVector4(0, i % 2, 1 - i % 2, 1), "normal", i);
    const DezLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs();
    ASSERT_NE(uvs, nullptr);
    EXPECT_STREQ(uvs->GetName(), "map");
    EXPECT_EQ(uvs->GetReferenceMode(), DezLayerElement::eIndexToDirect);
    ASSERT_EQ(uvs->GetDirectArray().GetCount(), 4);
    ASSERT_EQ(uvs->GetIndexArray().GetCount(), 6);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uvs->GetDirectArray().GetAt(i), kUVs[i]) << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(uvs->GetIndexArray().GetAt(i), kUVIndices[i]) << i;
    // Layer 1 must not pick up the normals of layer 0, which would mean that elements were
    // assigned to the wrong layer.
    EXPECT_EQ(mesh->GetLayer(1)->GetNormals(), nullptr);
    const DezLayerElementVertexColor* colours = mesh->GetLayer(1)->GetVertexColors();
    ASSERT_NE(colours, nullptr);
    ASSERT_EQ(colours->GetDirectArray().GetCount(), 4);
    EXPECT_DOUBLE_EQ(colours->GetDirectArray().GetAt(3).mRed, 0.75);

    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eSkin), 1);
    // The index counts among deformers of the given type, so the skin and the blend shape are both
    // number 0.
    auto* skin = static_cast<DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin));
    ASSERT_EQ(skin->GetClusterCount(), 2);
    for (int c = 0; c < 2; ++c)
    {
        const DezCluster* cluster = skin->GetCluster(c);
        // A lost connection to the bone would leave the link null, and the name check below would
        // then dereference it.
        ASSERT_NE(cluster->GetLink(), nullptr);
        EXPECT_STREQ(cluster->GetLink()->GetName(), kClusters[c].link);
        const int n = cluster->GetControlPointIndicesCount();
        EXPECT_EQ(std::vector<int>(cluster->GetControlPointIndices(), cluster->GetControlPointIndices() + n),
                  kClusters[c].indices);
        EXPECT_EQ(std::vector<double>(cluster->GetControlPointWeights(), cluster->GetControlPointWeights() + n),
                  kClusters[c].weights);
    }

    ASSERT_EQ(mesh->GetDeformerCount(DezDeformer::eBlendShape), 1);
    auto* blend = static_cast<DezBlendShape*>(mesh->GetDeformer(0, DezDeformer::eBlendShape));
    ASSERT_EQ(blend->GetBlendShapeChannelCount(), 1);
    DezShape* target = blend->GetBlendShapeChannel(0)->GetTargetShape(0);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->GetControlPointsCount(), 4);
    for (int i = 0; i < 3; ++i)
        ExpectXYZ(target->GetControlPointAt(i), kPoints[i], "target point", i);
    // The moved point must come back as (1, 1, 2); the mesh's own value of 0.5 here would mean
    // that the shape was lost.
    ExpectXYZ(target->GetControlPointAt(3), DezVector4(1, 1, 2, 1), "target point", 3);
}

} // namespace

// Runs eight version names in two modes, which makes sixteen separate round trips.
TEST_F(Dez7ReaderTest, EveryWrittenVersionReadsBackWithItsGeometry)
{
    for (const char* version :
         {"DEZ201100", "DEZ201200", "DEZ201300", "DEZ201400", "DEZ201600", "DEZ201800", "DEZ201900", "DEZ202000"})
        for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
        {
            // The checks sit in a shared helper, so this label is what tells a failure's version
            // and mode.
            SCOPED_TRACE(std::string(version) + (mode == DezWriterDez7::eBinary ? " binary" : " ascii"));
            // Older targets leave their form in the scene written: each write gets its own.
            DezScene* source = DezScene::Create(mManager, "source");
            BuildScene(source);
            DezScene* scene = WriteAndRead(source, mode, version);
            ExpectSameContent(scene);
            // Both scenes go before the next pass, so they do not pile up in the manager over the
            // sixteen passes.
            scene->Destroy(true);
            source->Destroy(true);
        }
}

} // namespace diviva::testing
