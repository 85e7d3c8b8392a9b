// Meshes reshaped by the geometry converter: per-corner normals given control points
// of their own, meshes merged into one and split per material, the scene re-centred
// and bad polygons removed.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/conversion/tests/conversionscene.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <vector>

using namespace diviva;

namespace
{

using E = DezLayerElement;

// Builds small meshes in memory, runs one DezGeometryConverter operation on them and checks the
// counts, indices and values that come out. The fixture adds nothing of its own; the tests work on
// the scene and manager they inherit and on the inherited helpers. Where an operation renumbers
// points, the corner list is saved first and serves afterwards as the map from new points to old
// ones. Input values are often chosen to reveal where they came from, such as an x equal to the
// point's index, so that a result can be traced back to its source.
struct MeshReshape : diviva::testing::ConversionScene
{
};

// The cube has 8 points and 6 faces of 4 corners, so a point per corner makes 24. Position, normal
// and skin weight must all reach the new point from the old point or corner it stands for.
TEST_F(MeshReshape, CornerNormalsGiveEveryCornerItsOwnPointAndSkinWeightsFollow)
{
    DezMesh* cube = Cube();
    Carry(cube, "n");
    CornerNormals(cube, 24);
    DezSkin* skin = DezSkin::Create(scene, "skin");
    DezCluster* cluster = DezCluster::Create(scene, "cluster");
    cluster->AddControlPointIndex(0, 0.25);
    cluster->AddControlPointIndex(6, 0.75);
    cluster->AddControlPointIndex(99, 1.0); // names no control point
    skin->AddCluster(cluster);
    cube->AddDeformer(skin);
    // Has to be read before the conversion, which rewrites the corners. before[j] is the old point
    // of corner j, and so also the old point of new point j.
    const std::vector<int> before = Corners(cube);

    DezGeometryConverter converter(manager);
    ASSERT_TRUE(converter.EmulateNormalsByPolygonVertex(cube));
    ASSERT_EQ(cube->GetControlPointsCount(), 24);
    std::vector<int> identity(24);
    for (int j = 0; j < 24; ++j)
    {
        identity[size_t(j)] = j;
        EXPECT_EQ(cube->GetControlPointAt(j), kCubePoints[size_t(before[size_t(j)])]) << j;
    }
    // Corner j now names point j, so the 24 normals can change from corner to point mapping
    // without being moved or repeated.
    EXPECT_EQ(Corners(cube), identity);
    DezLayerElementNormal* normals = cube->GetLayer(0)->GetNormals();
    EXPECT_EQ(normals->GetMappingMode(), E::eByControlPoint);
    EXPECT_EQ(normals->GetDirectArray().GetCount(), 24);

    ASSERT_EQ(skin->GetClusterCount(), 1);
    DezCluster* fresh = skin->GetCluster(0);
    // The skin object stays but its cluster is replaced, so the result must be fetched from the
    // skin again; the old pointer does not lead to it.
    EXPECT_NE(fresh, cluster);
    // Old points 0 and 6 each sit on three corners.
    std::vector<std::pair<int, double>> weights;
    for (int i = 0; i < fresh->GetControlPointIndicesCount(); ++i)
        weights.emplace_back(fresh->GetControlPointIndices()[i], fresh->GetControlPointWeights()[i]);
    // Three corners for point 0 and three for point 6 make 6 links. The link to 99 has no corner
    // to follow and adds nothing.
    ASSERT_EQ(weights.size(), 6u);
    // The weight is copied whole to each new point, not shared out among them: the three copies of
    // old point 0 each carry 0.25.
    for (const auto& [j, w] : weights)
        EXPECT_EQ(w, before[size_t(j)] == 0 ? 0.25 : 0.75) << j;
}

// A refusal has to come before the first write, or the mesh would be left half converted with its
// corners and points out of step.
TEST_F(MeshReshape, CornerNormalsRefuseMismatchedCountsAndLeaveTheMeshAlone)
{
    struct Case
    {
        const char* what;
        int normals;
        int shapePoints; // -1: no blend shape
        bool shapeNormals;
    };
    // Each row breaks one condition: 8 normals against 24 corners, 7 shape points against the
    // mesh's 8, and a shape that fits in size but has no normals.
    const Case cases[] = {
        {"normals by control point", 8, -1, false},
        {"shape with fewer points", 24, 7, true},
        {"shape without normals", 24, 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new cube for each row keeps normals and shapes of one case from deciding the next.
        DezMesh* cube = Cube();
        CornerNormals(cube, c.normals);
        if (c.shapePoints >= 0)
        {
            DezShape* shape = Target(cube, c.shapePoints);
            if (c.shapeNormals)
                CornerNormals(shape, 24);
        }
        const std::vector<int> before = Corners(cube);
        EXPECT_FALSE(DezGeometryConverter(manager).EmulateNormalsByPolygonVertex(cube));
        EXPECT_EQ(cube->GetControlPointsCount(), 8);
        EXPECT_EQ(Corners(cube), before);
    }
}

// A target must stay parallel to its mesh, so it is expanded to 24 points through the mesh's
// corner list.
TEST_F(MeshReshape, CornerNormalsRebuildBlendShapeTargets)
{
    DezMesh* cube = Cube();
    CornerNormals(cube, 24);
    DezShape* shape = Target(cube, 8);
    // Each x holds the point's own index, so after the conversion the x of new point j tells which
    // old point it was copied from.
    for (int i = 0; i < 8; ++i)
        shape->GetControlPoints()[i] = DezVector4(i, 0, 0, 1);
    CornerNormals(shape, 24);
    const std::vector<int> before = Corners(cube);

    ASSERT_TRUE(DezGeometryConverter(manager).EmulateNormalsByPolygonVertex(cube));
    ASSERT_EQ(shape->GetControlPointsCount(), 24);
    for (int j = 0; j < 24; ++j)
        EXPECT_EQ(shape->GetControlPointAt(j)[0], before[size_t(j)]) << j;
    EXPECT_EQ(shape->GetLayer(0)->GetNormals()->GetMappingMode(), E::eByControlPoint);
}

} // namespace

namespace
{

// Covers what a merge has to renumber: points shift by the points of the sources before them, and
// material indices move from each node's own list to a common one. Positions take in the node
// transforms.
TEST_F(MeshReshape, TwoCubesMergeIntoOneWorldSpaceMesh)
{
    DezNode* left = Carry(Cube("left"), "left");
    DezNode* right = Carry(Cube("right"), "right");
    left->LclTranslation.Set(DezDouble3(-2, 0, 0));
    right->LclTranslation.Set(DezDouble3(2, 0, 0));
    DezSurfacePhong* red = DezSurfacePhong::Create(scene, "red");
    DezSurfacePhong* blue = DezSurfacePhong::Create(scene, "blue");
    left->AddMaterial(red);
    right->AddMaterial(blue);
    // Red is material 0 on the left node but 1 on the right. The different order makes a merge
    // that copies indices unchanged give a wrong result.
    right->AddMaterial(red);
    for (DezNode* node : {left, right})
    {
        auto* m = DezLayerElementMaterial::Create(node->GetMesh(), "");
        m->SetMappingMode(E::eAllSame);
        m->SetReferenceMode(E::eIndexToDirect);
        // Both cubes therefore use red, the right one through its index 1. With the all-same
        // mapping, this single entry covers all six polygons.
        m->GetIndexArray().Add(node == left ? 0 : 1);
        node->GetMesh()->CreateLayer();
        node->GetMesh()->GetLayer(0)->SetMaterials(m);
        CornerNormals(node->GetMesh(), 24);
    }
    // User data on the left cube only: the right cube's points get zeros.
    DezArray<DezDataType> types;
    types.Add(DezIntDT);
    DezArray<const char*> names;
    names.Add("i");
    DezLayerElementUserData* user = DezLayerElementUserData::Create(left->GetMesh(), "user", 1, types, names);
    user->SetMappingMode(E::eByControlPoint);
    // The values start at 1, so a real value cannot be mistaken for the zeros that fill the right
    // cube's points.
    for (int i = 0; i < 8; ++i)
        static_cast<DezLayerElementArrayTemplate<int>*>(user->GetDirectArrayVoid(0))->Add(i + 1);
    left->GetMesh()->GetLayer(0)->SetUserData(user);
    DezArray<DezNode*> nodes;
    nodes.Add(left);
    nodes.Add(right);

    DezNode* merged = DezGeometryConverter(manager).MergeMeshes(nodes, "merged", scene);
    ASSERT_NE(merged, nullptr);
    EXPECT_STREQ(merged->GetName(), "merged");
    DezMesh* mesh = merged->GetMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 16);
    ASSERT_EQ(mesh->GetPolygonCount(), 12);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(mesh->GetControlPointAt(i)[0], kCubePoints[size_t(i)][0] - 2) << i;
        EXPECT_EQ(mesh->GetControlPointAt(i + 8)[0], kCubePoints[size_t(i)][0] + 2) << i;
    }
    std::vector<int> corners = Corners(mesh);
    // The right cube's points follow the left cube's 8, so each of its corners moves up by 8.
    for (size_t j = 0; j < 24; ++j)
        EXPECT_EQ(corners[j + 24], corners[j] + 8) << j;
    // The union of the materials, each polygon naming its own.
    ASSERT_EQ(merged->GetMaterialCount(), 2);
    EXPECT_EQ(merged->GetMaterial(0), red);
    EXPECT_EQ(merged->GetMaterial(1), blue);
    const std::vector<int> materials = Values(mesh->GetLayer(0)->GetMaterials()->GetIndexArray());
    // All twelve are 0 because red comes first in the union. The right cube's local 1 became 0;
    // left as it was, it would name blue. The single all-same entries are also spread to one per
    // polygon.
    EXPECT_EQ(materials, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_NE(mesh->GetLayer(0)->GetNormals(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetDirectArray().GetCount(), 48);
    DezLayerElementUserData* mergedUser = mesh->GetLayer(0)->GetUserData();
    ASSERT_NE(mergedUser, nullptr);
    EXPECT_STREQ(mergedUser->GetDataName(0), "i");
    EXPECT_EQ(Values(*static_cast<DezLayerElementArrayTemplate<int>*>(mergedUser->GetDirectArrayVoid(0))),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The sources are not changed.
    EXPECT_EQ(left->GetMesh()->GetControlPointsCount(), 8);

    // A node without materials: the merged node has none, nor a material element.
    // Its last polygon names a point it does not have: never a point of another source.
    std::vector<std::vector<int>> faces = kCubeFaces;
    // Index 8 is one past this source's 8 points. Shifted by the 16 points before it, it would
    // become 24, which would be the first point of a further source if one followed.
    faces.push_back({0, 1, 8});
    DezNode* plain = Carry(Mesh(kCubePoints, faces, "plain"), "plain");
    // The list still holds both cubes, so the second merge reads them again and depends on the
    // first having left them intact.
    nodes.Add(plain);
    DezNode* second = DezGeometryConverter(manager).MergeMeshes(nodes, "second", scene);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->GetMesh()->GetPolygonCount(), 19);
    // The sources give 6 + 6 + 7 polygons, so the extra triangle is polygon 18, and its point 1
    // becomes 16 + 1 = 17.
    EXPECT_EQ(second->GetMesh()->GetPolygonVertex(18, 1), 17);
    EXPECT_EQ(second->GetMesh()->GetPolygonVertex(18, 2), -1);
    // One source without materials is enough to drop them for the whole result, although the other
    // two nodes have some.
    EXPECT_EQ(second->GetMaterialCount(), 0);
    EXPECT_EQ(second->GetMesh()->GetLayer(0, E::eMaterial), nullptr);
    // Normals only where every source has them.
    EXPECT_EQ(second->GetMesh()->GetLayer(0, E::eNormal), nullptr);
}

// Parts are named after the node and the material index, and come in rising index order. Indices
// no polygon uses give no part.
TEST_F(MeshReshape, MeshesSplitPerMaterialIntoCompactedMeshes)
{
    struct Case
    {
        const char* what;
        int materials;
        std::vector<int> indices;
        std::vector<std::string> names; // empty: not split
    };
    // The number of materials on the node decides whether to split, not the number in use: one
    // material leaves the cube in place, while three with only the first used still give a new
    // part. In the second row index 5 is out of range, and its polygon goes to a part numbered 2,
    // the node's material count.
    const Case cases[] = {
        {"materials 0 and 2 of three", 3, {0, 2, 0, 2, 0, 0}, {"n_Material0", "n_Material2"}},
        {"an index past the node's two", 2, {0, 5, 1, 0, 0, 1}, {"n_Material0", "n_Material1", "n_Material2"}},
        {"one material", 1, {0, 0, 0, 0, 0, 0}, {}},
        {"three materials, all polygons on the first", 3, {0, 0, 0, 0, 0, 0}, {"n_Material0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezMesh* cube = Cube();
        DezNode* node = Carry(cube, "n");
        for (int k = 0; k < c.materials; ++k)
            node->AddMaterial(DezSurfacePhong::Create(scene, ("m" + std::to_string(k)).c_str()));
        cube->CreateLayer();
        auto* m = DezLayerElementMaterial::Create(cube, "");
        m->SetMappingMode(E::eByPolygon);
        m->SetReferenceMode(E::eIndexToDirect);
        for (int k : c.indices)
            m->GetIndexArray().Add(k);
        cube->GetLayer(0)->SetMaterials(m);
        CornerNormals(cube, 24);

        // True makes the parts take the source's place on the node, so the attribute count below
        // equals the number of parts.
        EXPECT_TRUE(DezGeometryConverter(manager).SplitMeshPerMaterial(cube, true));
        if (c.names.empty())
        {
            EXPECT_EQ(node->GetNodeAttribute(), cube);
            continue;
        }
        ASSERT_EQ(node->GetNodeAttributeCount(), static_cast<int>(c.names.size()));
        int polygons = 0;
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            auto* part = static_cast<DezMesh*>(node->GetNodeAttributeByIndex(static_cast<int>(i)));
            EXPECT_STREQ(part->GetName(), c.names[i].c_str());
            polygons += part->GetPolygonCount();
            // Each part holds only the points its polygons use, once each.
            std::vector<int> corners = Corners(part);
            std::vector<int> used(static_cast<size_t>(part->GetControlPointsCount()), 0);
            for (int corner : corners)
                used[size_t(corner)] = 1;
            EXPECT_EQ(std::count(used.begin(), used.end(), 1), part->GetControlPointsCount());
            ASSERT_NE(part->GetLayer(0)->GetNormals(), nullptr);
            EXPECT_EQ(part->GetLayer(0)->GetNormals()->GetDirectArray().GetCount(), part->GetPolygonVertexCount());
        }
        // The parts together must hold the cube's six faces, with none lost and none taken twice.
        EXPECT_EQ(polygons, 6);
    }
}

// Follows one face into its part to check that each kind of data is looked up by its own key:
// positions and weights by old point, normals and user data by old corner, materials by old
// polygon.
TEST_F(MeshReshape, SplitCarriesPointsNormalsAndSkinWeights)
{
    // The top face starts with a corner naming no point: it is skipped, and the values of
    // the corners after it still come from their own places.
    std::vector<std::vector<int>> faces = kCubeFaces;
    // Face 0 now has 5 corners and the mesh 25, which is why 25 normals and 25 user values are
    // supplied below.
    faces[0].insert(faces[0].begin(), 99);
    DezMesh* cube = Mesh(kCubePoints, faces);
    DezNode* node = Carry(cube, "n");
    node->AddMaterial(DezSurfacePhong::Create(scene, "a"));
    node->AddMaterial(DezSurfacePhong::Create(scene, "b"));
    cube->CreateLayer();
    auto* m = DezLayerElementMaterial::Create(cube, "");
    m->SetMappingMode(E::eByPolygon);
    m->SetReferenceMode(E::eIndexToDirect);
    // Puts the altered top face alone on material 1 and the other five on material 0.
    for (int k : {1, 0, 0, 0, 0, 0})
        m->GetIndexArray().Add(k);
    cube->GetLayer(0)->SetMaterials(m);
    CornerNormals(cube, 25);
    // User data per corner: an int column follows the corners, a string column is skipped.
    DezArray<DezDataType> types;
    types.Add(DezIntDT);
    types.Add(DezStringDT);
    DezArray<const char*> names;
    names.Add("i");
    names.Add("s");
    DezLayerElementUserData* user = DezLayerElementUserData::Create(cube, "user", 1, types, names);
    user->SetMappingMode(E::eByPolygonVertex);
    user->SetReferenceMode(E::eDirect);
    auto* ints = static_cast<DezLayerElementArrayTemplate<int>*>(user->GetDirectArrayVoid(0));
    // The value minus 100 is the corner number, so corners 1 to 4 must come out as 101 to 104.
    // Counting only the good corners would wrongly give 100 to 103.
    for (int j = 0; j < 25; ++j)
        ints->Add(100 + j);
    cube->GetLayer(0)->SetUserData(user);
    DezSkin* skin = DezSkin::Create(scene, "skin");
    DezCluster* cluster = DezCluster::Create(scene, "cluster");
    cluster->AddControlPointIndex(4, 0.5); // not on the top face
    cluster->AddControlPointIndex(2, 0.25);
    skin->AddCluster(cluster);
    cube->AddDeformer(skin);

    ASSERT_TRUE(DezGeometryConverter(manager).SplitMeshPerMaterial(cube, false));
    ASSERT_EQ(node->GetNodeAttributeCount(), 3); // the source stays beside its parts
    // Index 0 is the source, 1 the part for material 0, and 2 the part for material 1.
    auto* top = static_cast<DezMesh*>(node->GetNodeAttributeByIndex(2));
    EXPECT_STREQ(top->GetName(), "n_Material1");
    ASSERT_EQ(top->GetControlPointsCount(), 4);
    EXPECT_EQ(Corners(top), (std::vector<int>{0, 1, 2, 3}));
    // The + 1 steps over the inserted corner. New points are numbered in the order the face first
    // uses them.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(top->GetControlPointAt(i), kCubePoints[size_t(faces[0][size_t(i) + 1])]) << i;
    // Face 0's good corners are corners 1 to 4 of the source.
    std::vector<double> normals;
    for (const DezVector4& n : Values(top->GetLayer(0)->GetNormals()->GetDirectArray()))
        normals.push_back(n[0]);
    EXPECT_EQ(normals, (std::vector<double>{1, 2, 3, 4}));
    // The index still refers to the node's material list, so it stays 1 even though the part uses
    // a single material.
    EXPECT_EQ(Values(top->GetLayer(0)->GetMaterials()->GetIndexArray()), std::vector<int>{1});
    DezLayerElementUserData* topUser = top->GetLayer(0)->GetUserData();
    ASSERT_NE(topUser, nullptr);
    EXPECT_EQ(Values(*static_cast<DezLayerElementArrayTemplate<int>*>(topUser->GetDirectArrayVoid(0))),
              (std::vector<int>{101, 102, 103, 104}));
    EXPECT_EQ(topUser->GetDataCount(), 2); // the string column is kept, without values
    auto* topSkin = static_cast<DezSkin*>(top->GetDeformer(0, DezDeformer::eSkin));
    ASSERT_NE(topSkin, nullptr);
    ASSERT_EQ(topSkin->GetClusterCount(), 1);
    DezCluster* kept = topSkin->GetCluster(0);
    ASSERT_EQ(kept->GetControlPointIndicesCount(), 1);
    // This is the point's number within the part, which happens to equal its old number. The link
    // to point 4 is gone because the part has no such point.
    EXPECT_EQ(kept->GetControlPointIndices()[0], 2);
    EXPECT_EQ(kept->GetControlPointWeights()[0], 0.25);
}

// The mesh spans x from 9 to 11 and is centred on 0 in y and z, so its box centre lies 10 from the
// origin: past a threshold of 1 but within 20.
TEST_F(MeshReshape, SceneIsRecentredBeyondTheThreshold)
{
    for (double threshold : {1.0, 20.0})
    {
        SCOPED_TRACE(threshold);
        // Replaces the fixture's scene so that each threshold starts with an unmoved one.
        scene = DezScene::Create(manager, "scene");
        DezNode* a = Carry(Mesh({{9, -1, -1, 1}, {11, 1, 1, 1}, {9, 1, -1, 1}}, {{0, 1, 2}}, "a"), "a");
        DezNode* b = DezNode::Create(scene, "b");
        scene->GetRootNode()->AddChild(b);
        const bool moved = DezGeometryConverter(manager).RecenterSceneToWorldCenter(scene, threshold);
        DezNode* root = scene->GetRootNode();
        if (threshold > 10)
        {
            EXPECT_FALSE(moved);
            EXPECT_EQ(root->GetChildCount(), 2);
            continue;
        }
        ASSERT_TRUE(moved);
        ASSERT_EQ(root->GetChildCount(), 1);
        DezNode* holder = root->GetChild(0);
        EXPECT_STREQ(holder->GetName(), "Re-center Root Node");
        // The offset is the negated centre of the bounding box. The mean of the three points would
        // have x near 9.67 instead of 10.
        EXPECT_EQ(holder->LclTranslation.Get(), DezDouble3(-10, 0, 0));
        ASSERT_EQ(holder->GetChildCount(), 2);
        EXPECT_EQ(holder->GetChild(0), a);
        // A node without geometry moves under the holder too, and the children keep their order.
        EXPECT_EQ(holder->GetChild(1), b);
    }
}

// A triangle that names the same point twice is bad. The three nodes cover a mesh with nothing
// else, one with a good triangle left, and one with no bad polygon.
TEST_F(MeshReshape, BadPolygonsAreRemovedAndEmptiedMeshesDestroyed)
{
    DezNode* lost = Carry(Mesh(kCubePoints, {{0, 1, 1}}, "lost"), "lost");
    DezNode* trimmed = Carry(Mesh(kCubePoints, {{0, 1, 2}, {3, 3, 4}}, "trimmed"), "trimmed");
    DezNode* fine = Carry(Mesh(kCubePoints, {{0, 1, 2}}, "fine"), "fine");
    DezArray<DezNode*> listed;
    listed.Add(fine); // emptied first
    DezGeometryConverter(manager).RemoveBadPolygonsFromMeshes(scene, &listed);
    // The list reports the nodes whose meshes changed, including the one whose mesh was destroyed.
    // The entry put in beforehand must not survive.
    ASSERT_EQ(listed.GetCount(), 2);
    EXPECT_EQ(listed[0], lost);
    EXPECT_EQ(listed[1], trimmed);
    // Only the mesh goes; the node itself remains, so callers must expect it to have no mesh.
    EXPECT_EQ(lost->GetMesh(), nullptr);
    ASSERT_NE(trimmed->GetMesh(), nullptr);
    EXPECT_EQ(trimmed->GetMesh()->GetPolygonCount(), 1);
    EXPECT_EQ(fine->GetMesh()->GetPolygonCount(), 1);
}

} // namespace
