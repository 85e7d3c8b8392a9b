// Meshes: polygons, edges and their look-ups, UV/material/texture indices, creases
// and holes, adjacency maps and polygon removal, on a triangle pair, quads and a cube.
#include "diviva/geometry/dezmesh.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/tests/meshfixtures.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace diviva;
using namespace diviva::testing;
using E = DezLayerElement;
using Ints = std::vector<int>;

namespace
{

using Meshes = MeshTest;

} // namespace

// The pair has six corners in one flat array: polygon 0 owns corners 0 to 2 and polygon 1 owns
// corners 3 to 5. Most expected values below are places in that array.
TEST_F(Meshes, PolygonQueries)
{
    DezMesh* mesh = TrianglePair(manager);
    EXPECT_EQ(mesh->GetAttributeType(), DezNodeAttribute::eMesh);
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
    // One valid polygon with a position just past and just before its corners, then a polygon
    // number just past and just before the mesh's two.
    for (auto [polygon, position] : {std::pair{1, 3}, {1, -1}, {2, 0}, {-1, 0}})
        EXPECT_EQ(mesh->GetPolygonVertex(polygon, position), -1) << polygon << " " << position;
    EXPECT_EQ(mesh->GetPolygonVertexIndex(1), 3);
    EXPECT_EQ(mesh->GetPolygonVertexIndex(2), -1);
    EXPECT_EQ(mesh->GetPolygonSize(2), -1);
    EXPECT_EQ(mesh->GetPolygonGroup(0), -1);
    EXPECT_TRUE(mesh->IsTriangleMesh());
    // Corner 4 is overwritten in place, once with 9 and once with -1, and the answer stays 3 both
    // times. The 1 is put back before the edge queries.
    mesh->mPolygonVertices[4] = 9;
    EXPECT_EQ(mesh->GetIndex(4, 4), 3);
    mesh->mPolygonVertices[4] = -1;
    EXPECT_EQ(mesh->GetIndex(4, 4), 3);
    mesh->mPolygonVertices[4] = 1;
    mesh->SetMeshEdgeCount(1);
    // An edge is stored as the corner where its side starts. Corner 5 belongs to polygon 1, so
    // edge 0 leads to polygon 1, while edge 1 is past the single edge and gives -1.
    mesh->mEdgeArray[0] = 5;
    EXPECT_EQ(mesh->FindPolygonIndex(0), 1);
    EXPECT_EQ(mesh->FindPolygonIndex(1), -1);

    DezMesh* empty = DezMesh::Create(manager, "empty");
    // With no polygon there is none that breaks the rule, so an empty mesh counts as a triangle
    // mesh; one quad is enough to change the answer.
    EXPECT_TRUE(empty->IsTriangleMesh());
    AddPolygons(empty, {{0, 1, 2, 3}});
    EXPECT_FALSE(empty->IsTriangleMesh());

    // A node finds its mesh through the attribute.
    DezNode* node = DezNode::Create(manager, "node");
    node->SetNodeAttribute(mesh);
    EXPECT_EQ(node->GetMesh(), mesh);
    EXPECT_EQ(node->GetGeometry(), mesh);
    EXPECT_EQ(DezScene::ConvertAttributeTypeToClassID(DezNodeAttribute::eMesh), DezMesh::ClassId);
    DezScene* scene = DezScene::Create(manager, "scene");
    scene->AddGeometry(mesh);
    // The scene must turn down an object that is not a geometry, so the count below stays at 1.
    scene->AddGeometry(DezLayerContainer::Create(manager, "not a geometry"));
    EXPECT_EQ(scene->GetGeometryCount(), 1);
    EXPECT_EQ(scene->GetGeometry(0), mesh);
}

TEST_F(Meshes, PolygonBuildingStoresIndicesInTheirLayouts)
{
    DezMesh* mesh = DezMesh::Create(manager, "mesh");
    // The arguments are material, texture, group and the legacy texture step. Naming material 0
    // makes a material element, but its mapping mode is none, so the index itself is not stored.
    mesh->BeginPolygon(0, -1, -1, false);
    DezLayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->GetMappingMode(), E::eNone);
    EXPECT_EQ(materials->GetIndexArray().GetCount(), 0);
    // One polygon exists already, so the array starts with a single 0 for it. The three polygons
    // begun next append 3, -1 and 2; a missing material is stored as -1 too, which keeps one entry
    // per polygon.
    mesh->InitMaterialIndices(E::eByPolygon);
    for (int material : {3, -1, 2})
        mesh->BeginPolygon(material, -1, 7, false);
    EXPECT_EQ(Items(materials->GetIndexArray()), (Ints{0, 3, -1, 2}));
    EXPECT_EQ(mesh->GetPolygonGroup(3), 7);

    // A UV index is stored only by polygon vertex and index-to-direct.
    mesh->AddPolygon(0, 5);
    DezLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(uvs, nullptr);
    // The element is there, but the 5 given with the corner was dropped because the mapping is not
    // by polygon vertex yet.
    EXPECT_EQ(uvs->GetIndexArray().GetCount(), 0);
    // One corner exists at this point and gets a 0, so the indices 6 and 7 land at the places of
    // corners 1 and 2.
    mesh->InitTextureUVIndices(E::eByPolygonVertex);
    mesh->AddPolygon(1, 6);
    mesh->AddPolygon(2, 7);
    EXPECT_EQ(Items(uvs->GetIndexArray()), (Ints{0, 6, 7}));
    EXPECT_EQ(mesh->GetPolygonSize(3), 3);

    // The legacy texture step creates the diffuse texture element on the first polygon.
    DezMesh* textured = DezMesh::Create(manager, "textured");
    textured->BeginPolygon(-1, 2);
    ASSERT_NE(textured->GetLayer(0)->GetTextures(E::eTextureDiffuse), nullptr);
    // Material -1 makes no material element here, unlike the 0 that began the first mesh.
    EXPECT_EQ(textured->GetLayer(0)->GetMaterials(), nullptr);
    // The array is indexed by the kind of texture, and -1 asks for none. It has to be filled first
    // because a local array starts with undefined values; after that only the bump entry names a
    // texture.
    int channels[31];
    std::fill(std::begin(channels), std::end(channels), -1);
    channels[E::eTextureBump] = 4;
    DezMesh* extended = DezMesh::Create(manager, "extended");
    extended->BeginPolygonExt(-1, channels);
    EXPECT_NE(extended->GetLayer(0)->GetTextures(E::eTextureBump), nullptr);
    EXPECT_EQ(extended->GetLayer(0)->GetTextures(E::eTextureDiffuse), nullptr);
}

// Room taken ahead (exact, short, generous, none, refused counts, on a mesh already
// holding polygons) leaves the mesh exactly as built without it.
TEST_F(Meshes, ReservedPolygonsBuildTheSameMesh)
{
    struct Case
    {
        const char* name;
        int polygons;
        int corners;
    };
    // Builds the same four polygons each time; a null case skips the reservation and gives the
    // mesh to compare with. The reservation comes after the first triangle, so it also has to keep
    // a polygon that is already held.
    auto build = [&](const char* name, const Case* reserve) {
        DezMesh* mesh = DezMesh::Create(manager, name);
        AddPolygons(mesh, {{0, 1, 2}});
        if (reserve)
            mesh->ReservePolygons(reserve->polygons, reserve->corners);
        mesh->BeginPolygon(-1, -1, 4, false);
        for (int c : {2, 1, 3, 4})
            mesh->AddPolygon(c);
        // The mesh ends with 3 + 4 + 3 + 5 = 15 corners, and its polygons start at corners 0, 3, 7
        // and 10.
        AddPolygons(mesh, {{4, 3, 5}, {5, 3, 1, 0, 6}});
        mesh->BuildMeshEdgeArray();
        return mesh;
    };
    // Flattens each polygon to three numbers, start, size and group, so that one vector comparison
    // covers them all. The quad, for instance, gives 3, 4, 4.
    auto polygons = [](DezMesh* mesh) {
        Ints out;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
            for (int value : {mesh->GetPolygonVertexIndex(p), mesh->GetPolygonSize(p), mesh->GetPolygonGroup(p)})
                out.push_back(value);
        return out;
    };
    auto corners = [](DezMesh* mesh) {
        return Ints(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + mesh->GetPolygonVertexCount());
    };
    DezMesh* plain = build("plain", nullptr);
    Ints edges;
    for (int e = 0; e < plain->GetMeshEdgeCount(); ++e)
        edges.push_back(plain->mEdgeArray[e]);
    // The exact case counts only what follows the reservation: three polygons with 4 + 3 + 5 = 12
    // corners. The short case forces the arrays to grow past the reserved room while building.
    for (const Case& c : {Case{"exact", 3, 12}, Case{"short", 1, 2}, Case{"generous", 100, 1000},
                          Case{"none", 0, 0}, Case{"negative", -5, -7}, Case{"past the largest", INT_MAX, INT_MAX}})
    {
        DezMesh* mesh = build(c.name, &c);
        EXPECT_EQ(polygons(mesh), polygons(plain)) << c.name;
        EXPECT_EQ(corners(mesh), corners(plain)) << c.name;
        Ints got;
        for (int e = 0; e < mesh->GetMeshEdgeCount(); ++e)
            got.push_back(mesh->mEdgeArray[e]);
        EXPECT_EQ(got, edges) << c.name;
        // The storage handed out is the arrays' whole room, where their items lie.
        const DezMesh::StorageRange polygonRoom = mesh->GetPolygonStorage();
        const DezMesh::StorageRange cornerRoom = mesh->GetCornerStorage();
        EXPECT_EQ(polygonRoom.data, static_cast<void*>(mesh->mPolygons.GetArray())) << c.name;
        // The size comes from the capacity, not the count, so it can be larger than the items in
        // use. Code that goes by it must not take every byte as a stored polygon.
        EXPECT_EQ(polygonRoom.bytes, size_t(mesh->mPolygons.GetCapacity()) * sizeof(DezMesh::PolygonDef)) << c.name;
        EXPECT_GE(polygonRoom.bytes, size_t(mesh->GetPolygonCount()) * sizeof(DezMesh::PolygonDef)) << c.name;
        EXPECT_EQ(cornerRoom.data, static_cast<void*>(mesh->GetPolygonVertices())) << c.name;
        EXPECT_EQ(cornerRoom.bytes, size_t(mesh->mPolygonVertices.GetCapacity()) * sizeof(int)) << c.name;
        EXPECT_GE(cornerRoom.bytes, size_t(mesh->GetPolygonVertexCount()) * sizeof(int)) << c.name;
    }
    DezMesh* empty = DezMesh::Create(manager, "empty");
    // A mesh that has held no polygon has no storage to hand out, so callers must expect a null
    // pointer and zero bytes.
    EXPECT_EQ(empty->GetPolygonStorage().data, nullptr);
    EXPECT_EQ(empty->GetCornerStorage().bytes, 0u);
}

// Control points made for overwriting take the count InitControlPoints takes, drop the
// points held before, and keep what is written.
TEST_F(Meshes, ControlPointsForOverwriteTakeTheCountAndKeepWhatIsWritten)
{
    DezMesh* mesh = DezMesh::Create(manager, "points");
    mesh->InitControlPoints(2);
    // The counts run from two points up to three, down to none, through a negative count that acts
    // as zero, and back to one, so both growing and emptying are covered.
    for (int count : {3, 0, -2, 1})
    {
        mesh->InitControlPointsForOverwrite(count);
        ASSERT_EQ(mesh->GetControlPointsCount(), count > 0 ? count : 0) << count;
        // Each point is written before it is read, since nothing is promised here about its value
        // before that. The count is part of the value: point 0 is (0, 3, 0, 1) in the first round
        // and (0, 1, 0, 1) in the last, so a stale point would not match.
        for (int i = 0; i < count; ++i)
            mesh->GetControlPoints()[i] = DezVector4(i, count, -i, 1.0);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(mesh->GetControlPointAt(i), DezVector4(i, count, -i, 1.0)) << count << " " << i;
    }
}

// Appending polygons whole builds the polygons and corners BeginPolygon and AddPolygon
// build, and stores no index in a layer element that would take one.
TEST_F(Meshes, AppendedPolygonsLeaveTheElementsAlone)
{
    DezMesh* begun = DezMesh::Create(manager, "begun");
    DezMesh* appended = DezMesh::Create(manager, "appended");
    for (DezMesh* mesh : {begun, appended})
    {
        // Both meshes get elements whose modes take an index per polygon and per corner. Without
        // them the empty arrays checked at the end would prove nothing.
        mesh->InitMaterialIndices(E::eByPolygon);
        mesh->InitTextureUVIndices(E::eByPolygonVertex);
    }
    // Each entry is a corner list and a group. The third has no corners, so it has size 0 and the
    // polygon after it starts at the same corner, 7.
    const std::vector<std::pair<Ints, int>> polygons = {{{0, 1, 2}, -1}, {{2, 1, 3, 4}, 5}, {{}, 2}, {{4, 3, 5}, -1}};
    for (const auto& [corners, group] : polygons)
    {
        begun->BeginPolygon(-1, -1, group, false);
        for (int c : corners)
            begun->AddPolygon(c);
        appended->AppendPolygon(corners.data(), static_cast<int>(corners.size()), group);
    }
    // With a single argument the call opens an empty polygon of group 9. AddPolygon then adds
    // corner 6 to it, just as it does after BeginPolygon.
    appended->AppendPolygon(9);
    begun->BeginPolygon(-1, -1, 9, false);
    appended->AddPolygon(6);
    begun->AddPolygon(6);
    ASSERT_EQ(appended->GetPolygonCount(), begun->GetPolygonCount());
    for (int p = 0; p < begun->GetPolygonCount(); ++p)
    {
        EXPECT_EQ(appended->GetPolygonVertexIndex(p), begun->GetPolygonVertexIndex(p)) << p;
        EXPECT_EQ(appended->GetPolygonSize(p), begun->GetPolygonSize(p)) << p;
        EXPECT_EQ(appended->GetPolygonGroup(p), begun->GetPolygonGroup(p)) << p;
    }
    EXPECT_EQ(Ints(appended->GetPolygonVertices(), appended->GetPolygonVertices() + appended->GetPolygonVertexCount()),
              Ints(begun->GetPolygonVertices(), begun->GetPolygonVertices() + begun->GetPolygonVertexCount()));
    // Four polygons from the table and the one of group 9 each stored a -1 when begun. The same
    // five, appended, stored nothing.
    EXPECT_EQ(begun->GetLayer(0)->GetMaterials()->GetIndexArray().GetCount(), 5);
    EXPECT_EQ(appended->GetLayer(0)->GetMaterials()->GetIndexArray().GetCount(), 0);
    EXPECT_EQ(appended->GetLayer(0)->GetUVs(E::eTextureDiffuse)->GetIndexArray().GetCount(), 0);
}

// Indices stored for many appended polygons at once leave the layer as polygons begun
// one by one with them: elements made (or not) as the first polygon would make them,
// index arrays cut or filled up to the polygons before, reference and mapping modes
// that take no index, null arrays standing for -1.
TEST_F(Meshes, PolygonIndicesStoredAtOnceMatchPolygonsBegunOneByOne)
{
    // The setup is a plain function pointer, so the lambdas given for it cannot capture anything.
    // It runs once on each of the two meshes compared, which therefore start out alike.
    struct Case
    {
        const char* name;
        void (*setup)(DezMesh*);
        Ints materials;
        Ints textures; ///< empty: a null array
        bool legacy;
    };
    // Leaves the mesh without elements, so that the calls under test decide which ones come into
    // being.
    auto none = [](DezMesh*) {};
    auto byPolygon = [](DezMesh* mesh) {
        mesh->InitMaterialIndices(E::eByPolygon);
        mesh->InitTextureIndices(E::eByPolygon);
    };
    // Two polygons held before, their index arrays shorter and longer than they.
    auto shortArrays = [](DezMesh* mesh) {
        AddPolygons(mesh, {{0, 1, 2}, {2, 1, 3}});
        mesh->InitMaterialIndices(E::eByPolygon);
        mesh->InitTextureIndices(E::eByPolygon);
        // Leaves one material entry, 4, for two polygons. The next polygon is number 2, so
        // position 1 has to be filled before its index can go to position 2.
        mesh->GetLayer(0)->GetMaterials()->GetIndexArray().Clear();
        mesh->GetLayer(0)->GetMaterials()->GetIndexArray().Add(4);
    };
    auto longArrays = [](DezMesh* mesh) {
        AddPolygons(mesh, {{0, 1, 2}, {2, 1, 3}});
        mesh->InitMaterialIndices(E::eByPolygon);
        // Two entries from the set-up plus these four make six for two polygons. The surplus has
        // to go, or the next polygon's index would not end up at position 2.
        for (int value : {5, 6, 7, 8})
            mesh->GetLayer(0)->GetMaterials()->GetIndexArray().Add(value);
    };
    // One element for each reason to take no index: the material element has a reference mode
    // without indices, and the texture element has one value for the whole mesh.
    auto direct = [](DezMesh* mesh) {
        mesh->InitMaterialIndices(E::eByPolygon);
        mesh->GetLayer(0)->GetMaterials()->SetReferenceMode(E::eDirect);
        mesh->InitTextureIndices(E::eAllSame);
    };
    // In every row the texture list is either empty or as long as the material list. The loop
    // below relies on this, as it reads both lists with the same counter.
    const Case cases[] = {
        {"no elements, first material given", none, {2, 0, 1}, {3, -1, 0}, true},
        {"no elements, first material none", none, {-1, 4, 1}, {-1, 2, 2}, true},
        {"no elements, not legacy", none, {0, 1}, {5, 5}, false},
        {"by polygon", byPolygon, {1, -1, 3, 0}, {0, 2, -1, 1}, true},
        {"by polygon, null textures", byPolygon, {1, 2}, {}, true},
        {"by polygon, not legacy", byPolygon, {3, 1, 2}, {4, 4, 4}, false},
        {"short arrays", shortArrays, {6, 7}, {1, 0}, true},
        {"long arrays", longArrays, {9}, {}, true},
        {"direct and all same", direct, {1, 2, 3}, {0, 1, 2}, true},
    };
    // Turns layer 0 into plain numbers: materials first, then diffuse textures, each as mapping
    // mode, reference mode and the stored indices. A mesh without a layer gives an empty result,
    // which differs from a layer that lacks both elements.
    auto summary = [](DezMesh* mesh) {
        std::vector<Ints> out;
        DezLayer* layer = mesh->GetLayer(0);
        if (!layer)
            return out;
        for (DezLayerElement* element :
             {static_cast<DezLayerElement*>(layer->GetMaterials()), static_cast<DezLayerElement*>(
                                                                         layer->GetTextures(E::eTextureDiffuse))})
        {
            if (!element)
            {
                // Marks a missing element. An element that exists gives at least two numbers, so
                // the two cannot be confused.
                out.push_back({-100});
                continue;
            }
            Ints items{element->GetMappingMode(), element->GetReferenceMode()};
            // The loop sees both elements through their base type, so the index array has to be
            // fetched again from the typed getters.
            auto& indices = element == layer->GetMaterials() ? layer->GetMaterials()->GetIndexArray()
                                                             : layer->GetTextures(E::eTextureDiffuse)->GetIndexArray();
            for (int value : Items(indices))
                items.push_back(value);
            out.push_back(items);
        }
        return out;
    };
    for (const Case& c : cases)
    {
        DezMesh* begun = DezMesh::Create(manager, "begun");
        DezMesh* stored = DezMesh::Create(manager, "stored");
        c.setup(begun);
        c.setup(stored);
        // One mesh gets its indices while each polygon is begun; the other first gets its polygons
        // without indices. Both get the same single corner per polygon.
        for (size_t i = 0; i < c.materials.size(); ++i)
        {
            begun->BeginPolygon(c.materials[i], c.textures.empty() ? -1 : c.textures[i], -1, c.legacy);
            begun->AddPolygon(static_cast<int>(i));
            stored->AppendPolygon();
            stored->AddPolygon(static_cast<int>(i));
        }
        // Called after the polygons are appended, with their number, so the indices belong to the
        // last polygons of the mesh. With two held before and two appended, they go to polygons 2
        // and 3.
        stored->StorePolygonIndices(c.materials.data(), c.textures.empty() ? nullptr : c.textures.data(),
                                    static_cast<int>(c.materials.size()), c.legacy);
        EXPECT_EQ(summary(stored), summary(begun)) << c.name;
        EXPECT_EQ(stored->GetPolygonCount(), begun->GetPolygonCount()) << c.name;
    }
    // Nothing to store: the mesh stays as it is.
    DezMesh* empty = DezMesh::Create(manager, "empty");
    // With a count of zero the null material array is not a problem, and not even a layer is made.
    empty->StorePolygonIndices(nullptr, nullptr, 0, true);
    EXPECT_EQ(empty->GetLayer(0), nullptr);
}

// A copy for new polygons leaves out exactly the entries by polygon and by polygon
// vertex that a copy takes (the index array in the index modes, the direct array in
// direct mode); everything else, modes included, is copied, and a plain copy after it
// copies everything again.
TEST_F(Meshes, CopyForNewPolygonsLeavesOutThePolygonEntries)
{
    DezMesh* source = TrianglePair(manager);
    // The four elements cover the different outcomes: UVs lose only their index array, normals
    // lose their direct array, and colors by control point and smoothing by edge are kept whole.
    DezLayerElementUV* uvs = source->CreateElementUV("map");
    uvs->SetMappingMode(E::eByPolygonVertex);
    uvs->SetReferenceMode(E::eIndexToDirect);
    for (int i = 0; i < 4; ++i)
        uvs->GetDirectArray().Add(DezVector2(i, 0));
    // One index per corner of the two triangles. These go with the polygons, while the four UV
    // values they point to are shared and stay.
    for (int i : {0, 1, 2, 2, 1, 3})
        uvs->GetIndexArray().Add(i);
    DezLayerElementNormal* normals = source->CreateElementNormal();
    // In direct mode the values themselves are the entries by polygon, one for each triangle, so
    // here it is the direct array that must come out empty.
    normals->SetMappingMode(E::eByPolygon);
    normals->SetReferenceMode(E::eDirect);
    normals->GetDirectArray().Add(DezVector4(0, 0, 1, 0));
    normals->GetDirectArray().Add(DezVector4(0, 0, -1, 0));
    DezLayerElementVertexColor* colors = source->CreateElementVertexColor();
    colors->SetMappingMode(E::eByControlPoint);
    colors->SetReferenceMode(E::eDirect);
    for (int i = 0; i < 4; ++i)
        colors->GetDirectArray().Add(DezColor(0.25 * i, 0, 0, 1));
    DezLayerElementSmoothing* smoothing = source->CreateElementSmoothing();
    smoothing->SetMappingMode(E::eByEdge);
    smoothing->SetReferenceMode(E::eDirect);
    smoothing->GetDirectArray().Add(1);
    smoothing->GetDirectArray().Add(0);

    DezMesh* copy = DezMesh::Create(manager, "copy");
    copy->CopyForNewPolygons(*source);
    // The polygons and corners themselves are copied; only the layer entries that belong to them
    // are left out.
    EXPECT_EQ(copy->GetPolygonCount(), 2);
    EXPECT_EQ(copy->GetPolygonVertexCount(), 6);
    const DezLayer* layer = copy->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    const DezLayerElementUV* copiedUVs = layer->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(copiedUVs, nullptr);
    EXPECT_EQ(copiedUVs->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(copiedUVs->GetReferenceMode(), E::eIndexToDirect);
    EXPECT_EQ(copiedUVs->GetDirectArray().GetCount(), 4);
    EXPECT_EQ(copiedUVs->GetDirectArray().GetAt(3)[0], 3.0);
    EXPECT_EQ(copiedUVs->GetIndexArray().GetCount(), 0);
    ASSERT_NE(layer->GetNormals(), nullptr);
    EXPECT_EQ(layer->GetNormals()->GetMappingMode(), E::eByPolygon);
    EXPECT_EQ(layer->GetNormals()->GetReferenceMode(), E::eDirect);
    EXPECT_EQ(layer->GetNormals()->GetDirectArray().GetCount(), 0);
    ASSERT_NE(layer->GetVertexColors(), nullptr);
    EXPECT_EQ(layer->GetVertexColors()->GetDirectArray().GetCount(), 4);
    ASSERT_NE(layer->GetSmoothing(), nullptr);
    EXPECT_EQ(Items(layer->GetSmoothing()->GetDirectArray()), (Ints{1, 0}));

    DezMesh* whole = DezMesh::Create(manager, "whole");
    // The copy that leaves entries out comes first on purpose: if that choice stuck to the mesh or
    // its elements, the plain copy after it would lack the six indices and two normals.
    whole->CopyForNewPolygons(*source);
    whole->Copy(*source);
    EXPECT_EQ(Items(whole->GetLayer(0)->GetUVs(E::eTextureDiffuse)->GetIndexArray()), (Ints{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(whole->GetLayer(0)->GetNormals()->GetDirectArray().GetCount(), 2);
}

TEST_F(Meshes, EdgesInBindingOrder)
{
    DezMesh* pair = TrianglePair(manager);
    pair->BuildMeshEdgeArray();
    // Sides are taken in corner order, and one that joins the same two points as an earlier side
    // adds no edge. Corner 3 starts the side (2, 1), which edge 1 already covers as (1, 2), so 3
    // is missing.
    EXPECT_EQ(Edges(pair), (Ints{0, 1, 2, 4, 5}));
    bool reversed = false;
    // The edge is found from either end; the flag tells whether the points were asked for against
    // its stored direction.
    EXPECT_EQ(pair->GetMeshEdgeIndex(2, 1, reversed), 1);
    EXPECT_TRUE(reversed);
    EXPECT_EQ(pair->GetMeshEdgeIndex(1, 2, reversed), 1);
    EXPECT_FALSE(reversed);
    EXPECT_EQ(pair->GetMeshEdgeIndex(0, 3, reversed), -1);
    EXPECT_EQ(pair->GetMeshEdgeIndex(0, 4, reversed), -1);
    // The last argument limits how many edges are searched. The side (3, 2) is edge 4, so a limit
    // of 4 covers edges 0 to 3 and misses it, and the expected value comes to -1; a limit of 5
    // reaches it.
    EXPECT_EQ(pair->GetMeshEdgeIndex(3, 2, reversed, 4), 4 > 4 ? 4 : -1);
    EXPECT_EQ(pair->GetMeshEdgeIndex(3, 2, reversed, 5), 4);
    // A limit above the five edges that exist finds nothing at all; it is not cut down to the edge
    // count.
    EXPECT_EQ(pair->GetMeshEdgeIndex(3, 2, reversed, 6), -1);

    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    // Six quads have 24 sides, and each edge is shared by two of them, which leaves 12.
    ASSERT_EQ(cube->GetMeshEdgeCount(), 12);
    EXPECT_EQ(Edges(cube)[0], 0);
    EXPECT_EQ(Edges(cube)[3], 3);
    // End points are the same with and without the look-up.
    std::vector<std::pair<int, int>> plain;
    for (int e = 0; e < 12; ++e)
    {
        int a = -1;
        int b = -1;
        cube->GetMeshEdgeVertices(e, a, b);
        plain.push_back({a, b});
    }
    // From here to the matching End call the same question is answered through the look-up, so the
    // answers recorded before it serve as the reference.
    cube->BeginGetMeshEdgeVertices();
    for (int e = 0; e < 12; ++e)
    {
        int a = -1;
        int b = -1;
        cube->GetMeshEdgeVertices(e, a, b);
        EXPECT_EQ(std::make_pair(a, b), plain[size_t(e)]) << e;
    }
    cube->EndGetMeshEdgeVertices();
    // Edge 3 starts at the last corner of polygon 0. Its other end wraps round to corner 0 of that
    // polygon instead of running on to corner 4, which belongs to the next one.
    EXPECT_EQ(plain[3], std::make_pair(2, 0));
    // Both start at 0 so that the -1 expected below shows that the call wrote them even for an
    // edge past the last.
    int a = 0;
    int b = 0;
    cube->GetMeshEdgeVertices(12, a, b);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(-1, -1));

    // Every polygon side finds its edge, with and without the corner table.
    std::vector<int> linear;
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 4; ++k)
            linear.push_back(cube->GetMeshEdgeIndexForPolygon(p, k));
    cube->BeginGetMeshEdgeIndexForPolygon();
    for (int p = 0, i = 0; p < 6; ++p)
        for (int k = 0; k < 4; ++k, ++i)
        {
            EXPECT_EQ(cube->GetMeshEdgeIndexForPolygon(p, k), linear[size_t(i)]) << p << " " << k;
            // Without this, two failed searches that both give -1 would pass as a match.
            EXPECT_NE(linear[size_t(i)], -1);
        }
    cube->EndGetMeshEdgeIndexForPolygon();
    // A quad has sides 0 to 3. Position 4 is refused rather than wrapped round to the first side.
    EXPECT_EQ(cube->GetMeshEdgeIndexForPolygon(0, 4), -1);
}

TEST_F(Meshes, SettingAndAddingEdges)
{
    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    // A refused edge gives -1 and must leave the array alone, which is why the count is checked to
    // be 12 after both attempts.
    EXPECT_EQ(cube->AddMeshEdgeIndex(0, 1, true), -1);
    EXPECT_EQ(cube->AddMeshEdgeIndex(0, 5, false), -1); // never neighbours
    EXPECT_EQ(cube->GetMeshEdgeCount(), 12);
    EXPECT_FALSE(cube->SetMeshEdgeIndex(0, 1, 0)); // that side has its edge
    // With the look-up open the refusals have to hold as well. The four-argument call answers with
    // a number instead of true or false, and the two results, -2 and -1, differ.
    cube->BeginAddMeshEdgeIndex();
    EXPECT_EQ(cube->SetMeshEdgeIndex(0, 1, 0, true), -2);
    EXPECT_EQ(cube->SetMeshEdgeIndex(0, 1, 9, true), -1);
    EXPECT_EQ(cube->AddMeshEdgeIndex(3, 1, true), -1);
    cube->EndAddMeshEdgeIndex();

    // Rebuilt side by side through the look-up: the same 12 edges.
    const std::vector<int> built = Edges(cube);
    for (bool lookUp : {false, true})
    {
        cube->SetMeshEdgeCount(0);
        // A count of zero releases the storage as well, so a pointer into the edge array kept from
        // before must not be used.
        EXPECT_EQ(cube->mEdgeArray.GetArray(), nullptr);
        if (lookUp)
            cube->BeginAddMeshEdgeIndex();
        // All 24 sides are offered, and the second visit to a shared edge adds nothing. The
        // results are ignored because 12 of these calls are expected to add no edge.
        for (int p = 0; p < 6; ++p)
            for (int k = 0; k < 4; ++k)
                cube->AddMeshEdgeIndexForPolygon(p, k);
        // This also runs in the first round, where no look-up was opened, so closing has to work
        // without a matching Begin.
        cube->EndAddMeshEdgeIndex();
        EXPECT_EQ(Edges(cube), built) << lookUp;
    }
    // A negative count changes nothing, and polygon 6 is one past the cube's last.
    cube->SetMeshEdgeCount(-3);
    EXPECT_EQ(cube->GetMeshEdgeCount(), 12);
    EXPECT_EQ(cube->AddMeshEdgeIndexForPolygon(6, 0), -1);

    // Removing listed edges takes their by-edge data of layer 0 along.
    DezLayerElementSmoothing* smoothing = cube->CreateElementSmoothing();
    smoothing->SetMappingMode(E::eByEdge);
    // Each entry holds its own edge number, so the values left after the removal show which edges
    // they belonged to.
    for (int e = 0; e < 12; ++e)
        smoothing->GetDirectArray().Add(e);
    DezArray<int> doomed;
    doomed.Add(2);
    doomed.Add(5);
    EXPECT_EQ(cube->RemoveDuplicatedEdges(doomed), 2);
    EXPECT_EQ(cube->GetMeshEdgeCount(), 10);
    EXPECT_EQ(Items(smoothing->GetDirectArray()), (Ints{0, 1, 3, 4, 6, 7, 8, 9, 10, 11}));
    // The list is now 2, 5 and 40. The mesh has 10 edges left, so the one bad number makes the
    // whole call answer -1, although 2 and 5 are in range.
    doomed.Add(40);
    EXPECT_EQ(cube->RemoveDuplicatedEdges(doomed), -1);
}

TEST_F(Meshes, UVMaterialAndTextureIndices)
{
    DezMesh* cube = Cube(manager);
    // Holds the mode asked for, the mode the element ends up with, and the number of index entries
    // that follows from it.
    struct Case
    {
        E::EMappingMode mode;
        E::EMappingMode mapped;
        int entries;
    };
    // The cube has 6 polygons and 8 control points. Materials do not take a mapping by edge, which
    // becomes one entry for the whole mesh. The rounds share one element, so its array has to go
    // from 6 entries to 1 and then to 8.
    for (const Case& c : {Case{E::eByPolygon, E::eByPolygon, 6}, Case{E::eByEdge, E::eAllSame, 1},
                          Case{E::eByControlPoint, E::eByControlPoint, 8}})
    {
        cube->InitMaterialIndices(c.mode);
        DezLayerElementArrayTemplate<int>* indices = nullptr;
        ASSERT_TRUE(cube->GetMaterialIndices(&indices));
        EXPECT_EQ(indices->GetCount(), c.entries);
        EXPECT_EQ(cube->GetLayer(0)->GetMaterials()->GetMappingMode(), c.mapped);
        EXPECT_EQ(cube->GetLayer(0)->GetMaterials()->GetReferenceMode(), E::eIndexToDirect);
    }
    DezMesh* empty = DezMesh::Create(manager, "empty");
    empty->InitMaterialIndices(E::eByControlPoint);
    // Without control points there is nothing to map to, so the mode falls back to none.
    EXPECT_EQ(empty->GetLayer(0)->GetMaterials()->GetMappingMode(), E::eNone);

    cube->InitTextureIndices(E::eByPolygon, E::eTextureSpecular);
    DezLayerElementArrayTemplate<int>* textures = nullptr;
    EXPECT_TRUE(cube->GetTextureIndices(&textures, E::eTextureSpecular));
    EXPECT_EQ(textures->GetCount(), 6);
    // Textures are kept per kind, so setting up the specular ones does not make bump indices
    // available.
    EXPECT_FALSE(cube->GetTextureIndices(&textures, E::eTextureBump));

    cube->InitTextureUVIndices(E::eByPolygon);
    // UV indices by polygon are not supported and leave the mode at none. The call after it sets
    // the element up by polygon vertex, which the rest of the test needs.
    EXPECT_EQ(cube->GetLayer(0)->GetUVs()->GetMappingMode(), E::eNone);
    cube->InitTextureUVIndices(E::eByPolygonVertex);
    cube->InitTextureUV(0);
    for (int i = 0; i < 4; ++i)
        cube->AddTextureUV(DezVector2(i, i));
    EXPECT_EQ(cube->GetTextureUVCount(), 4);
    // Polygon 1, position 2 is corner 1 * 4 + 2 = 6 of the 24, and it is given UV value 3.
    cube->SetTextureUVIndex(1, 2, 3);
    EXPECT_EQ(cube->GetLayer(0)->GetUVs()->GetIndexArray().GetCount(), 24);
    EXPECT_EQ(cube->GetTextureUVIndex(1, 2), 3);
    // Position 4 would be corner 8, which exists but belongs to polygon 2, so the position is
    // checked against the polygon's own size.
    EXPECT_EQ(cube->GetTextureUVIndex(1, 4), -1);
    EXPECT_EQ(cube->GetTextureUVIndex(-1, 0), -1);
    cube->GetLayer(0)->GetUVs()->SetReferenceMode(E::eIndex);
    // The entry is still stored, but it is read only in index-to-direct mode.
    EXPECT_EQ(cube->GetTextureUVIndex(1, 2), -1);
    cube->CreateElementUV("bump", E::eTextureBump);
    // This counts layers that have UVs, not UV elements. The diffuse and the bump element share
    // layer 0, so it gives 1 while the list for that layer holds 2.
    EXPECT_EQ(cube->GetUVLayerCount(), 1);
    EXPECT_EQ(cube->GetAllChannelUV(0).GetCount(), 2);
}

TEST_F(Meshes, CornerUVsByControlPointWithUnmappedCorners)
{
    DezMesh* pair = TrianglePair(manager);
    DezLayerElementUV* uvs = pair->CreateElementUV("map");
    uvs->SetMappingMode(E::eByControlPoint);
    uvs->SetReferenceMode(E::eIndexToDirect);
    // The second component is ten times the first, so a value taken from the wrong place or with
    // swapped components would show.
    for (int i = 0; i < 4; ++i)
        uvs->GetDirectArray().Add(DezVector2(i, 10 * i));
    // Control point 2 has no UV. Corners 2 and 3 both lie on it, one in each triangle, so both
    // must be reported as unmapped.
    for (int index : {0, 1, -1, 3})
        uvs->GetIndexArray().Add(index);
    DezArray<DezVector2> values;
    DezArray<int> unmapped;
    ASSERT_TRUE(pair->GetPolygonVertexUVs("map", values, &unmapped));
    ASSERT_EQ(values.GetCount(), 6);
    EXPECT_EQ(values[1], DezVector2(1, 10));
    // An unmapped corner still gets a value, (0, 0), which keeps one value per corner. Control
    // point 0 has the real UV (0, 0), so only the second list can tell the two apart.
    EXPECT_EQ(values[2], DezVector2(0, 0));
    EXPECT_EQ(values[5], DezVector2(3, 30));
    ASSERT_EQ(unmapped.GetCount(), 2);
    EXPECT_EQ(unmapped[0], 2);
    EXPECT_EQ(unmapped[1], 3);
    // An unknown UV set name is reported as false, and the list of unmapped corners may be left
    // out.
    EXPECT_FALSE(pair->GetPolygonVertexUVs("none", values));
}

TEST_F(Meshes, RemapIndexArrayRepeatsEachPolygonsIndexPerCorner)
{
    DezMesh* mesh = DezMesh::Create(manager, "mesh");
    AddPolygons(mesh, {{0, 1, 2}, {0, 2, 3, 4}});
    DezLayerElementMaterial* materials = mesh->CreateElementMaterial();
    materials->SetMappingMode(E::eByPolygon);
    materials->SetReferenceMode(E::eIndexToDirect);
    materials->GetIndexArray().Add(5);
    materials->GetIndexArray().Add(7);
    materials->GetIndexArray().Add(9); // past the last polygon: dropped
    // This target is not supported. The refusal must leave both mode and array as they were,
    // because the next call still starts from indices by polygon.
    EXPECT_EQ(RemapIndexArrayTo(materials, E::eByControlPoint, &materials->GetIndexArray()), -1);
    EXPECT_EQ(RemapIndexArrayTo(materials, E::eByPolygonVertex, &materials->GetIndexArray()), 1);
    // The 5 is repeated for the triangle's three corners and the 7 for the quad's four, which
    // gives exactly one index per corner.
    EXPECT_EQ(Items(materials->GetIndexArray()), (Ints{5, 5, 5, 7, 7, 7, 7}));
    // The call also switches the element's mapping mode. Otherwise the seven entries would be read
    // as entries by polygon.
    EXPECT_EQ(materials->GetMappingMode(), E::eByPolygonVertex);
}

TEST_F(Meshes, CreasesHolesAndSubdivisionSettings)
{
    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    // Without a crease element an edge reads as 0.0, and writing is refused rather than making the
    // element.
    EXPECT_EQ(cube->GetEdgeCreaseInfo(0), 0.0);
    EXPECT_FALSE(cube->SetEdgeCreaseInfo(0, 1.0));
    cube->CreateLayer();
    DezLayerElementCrease* edges = DezLayerElementCrease::Create(cube, "");
    // The crease element sits in layer 1, so the calls below have to look beyond layer 0 to find
    // it.
    cube->GetLayer(1)->SetEdgeCrease(edges);
    edges->SetMappingMode(E::eByEdge);
    // Setting a crease writes into an existing entry and does not grow the array, so one entry per
    // edge is made first. Edge 12 then fails the range check.
    edges->GetDirectArray().Resize(12);
    EXPECT_TRUE(cube->SetEdgeCreaseInfo(3, 0.5));
    EXPECT_EQ(cube->GetEdgeCreaseInfo(3), 0.5);
    EXPECT_FALSE(cube->SetEdgeCreaseInfo(12, 0.5));
    // Creases are read and written only in direct mode. The 0.5 is still stored, yet it now reads
    // as 0.0 and cannot be changed.
    edges->SetReferenceMode(E::eIndexToDirect);
    EXPECT_EQ(cube->GetEdgeCreaseInfo(3), 0.0);
    EXPECT_FALSE(cube->SetEdgeCreaseInfo(3, 1.0));

    DezLayerElementCrease* points = DezLayerElementCrease::Create(cube, "");
    cube->GetLayer(1)->SetVertexCrease(points);
    points->SetMappingMode(E::eByControlPoint);
    points->GetDirectArray().Resize(8);
    DezArray<double> weights;
    // Nine weights for eight control points: weights 0 to 7 are taken, the last one is dropped and
    // the array keeps its size.
    for (int i = 0; i < 9; ++i)
        weights.Add(i);
    EXPECT_TRUE(cube->SetVertexCreaseInfoArray(&weights));
    EXPECT_EQ(cube->GetVertexCreaseInfo(7), 7.0);
    EXPECT_EQ(points->GetDirectArray().GetCount(), 8);

    cube->CreateElementHole();
    DezLayerElementHole* holes = cube->GetElementHole(0); // the first layer's is the one used
    holes->SetMappingMode(E::eByPolygon);
    EXPECT_FALSE(cube->SetPolyHoleInfo(2, true)); // empty array
    holes->GetDirectArray().Resize(6);
    EXPECT_TRUE(cube->SetPolyHoleInfo(2, true));
    EXPECT_TRUE(cube->GetPolyHoleInfo(2));
    EXPECT_FALSE(cube->GetPolyHoleInfo(6));
    DezLayerElementArrayTemplate<bool>* array = nullptr;
    EXPECT_TRUE(cube->GetPolyHoleInfoArray(&array));
    // The pointer leads to the element's own array, not a copy, so writing through it changes the
    // mesh.
    EXPECT_EQ(array, &holes->GetDirectArray());

    // A negative level is stored as 0.
    cube->SetMeshPreviewDivisionLevels(-4);
    cube->SetMeshRenderDivisionLevels(3);
    cube->SetMeshSmoothness(DezMesh::eFine);
    cube->SetPreserveBorders(true);
    EXPECT_EQ(cube->GetMeshPreviewDivisionLevels(), 0);
    DezMesh* copy = DezMesh::Create(manager, "copy");
    copy->Copy(*cube);
    EXPECT_EQ(copy->GetMeshRenderDivisionLevels(), 3);
    EXPECT_EQ(copy->GetMeshSmoothness(), DezMesh::eFine);
    EXPECT_TRUE(copy->GetPreserveBorders());
    EXPECT_EQ(copy->GetPolygonCount(), 6);
    EXPECT_EQ(copy->GetMeshEdgeCount(), 12);
    // The subdivision settings are reset together with the geometry: smoothness goes from fine
    // back to hull.
    copy->Reset();
    EXPECT_EQ(copy->GetPolygonCount(), 0);
    EXPECT_EQ(copy->GetMeshSmoothness(), DezMesh::eHull);
}

// ---- Adjacency

TEST_F(Meshes, ComponentMapsOfTheCube)
{
    DezMesh* cube = Cube(manager);
    cube->BuildMeshEdgeArray();
    DezMesh::ComponentMap edgeToPolygons;
    DezMesh::ComponentMap polygonToEdges;
    cube->ComputeComponentMaps(edgeToPolygons, polygonToEdges);
    // On a closed cube every edge lies between exactly two polygons, and this is what lets the
    // check below look at entries 0 and 1 only.
    for (int e = 0; e < 12; ++e)
        EXPECT_EQ(edgeToPolygons.GetCount(e), 2) << e;
    for (int p = 0; p < 6; ++p)
    {
        ASSERT_EQ(polygonToEdges.GetCount(p), 4) << p;
        for (int i = 0; i < 4; ++i)
        {
            // Checks that the two maps agree: an edge listed for a polygon must list that polygon
            // in turn.
            const int e = polygonToEdges.GetAt(p, i);
            const bool listed = edgeToPolygons.GetAt(e, 0) == p || edgeToPolygons.GetAt(e, 1) == p;
            EXPECT_TRUE(listed) << p << " " << e;
        }
    }
    // The look-up it opened is closed again.
    EXPECT_EQ(cube->SetMeshEdgeIndex(0, 1, 0, true), -2);
}

TEST_F(Meshes, ComponentMapsBoundDegenerateAndBadEdges)
{
    // (x, x, y) matches its sides more often than it has corners; the polygon after
    // it keeps its own range.
    DezMesh* mesh = DezMesh::Create(manager, "mesh");
    mesh->InitControlPoints(5);
    AddPolygons(mesh, {{0, 0, 1}, {1, 2, 3}});
    mesh->BuildMeshEdgeArray();
    // Both edges are put straight into the array, because the adding calls checked above refuse
    // pairs that are no side or already have an edge. They end up as the last two, the bad one
    // first.
    mesh->mEdgeArray.Add(99); // out of range: empty range
    mesh->mEdgeArray.Add(mesh->mEdgeArray[0]);
    DezMesh::ComponentMap edgeToPolygons;
    DezMesh::ComponentMap polygonToEdges;
    mesh->ComputeComponentMaps(edgeToPolygons, polygonToEdges);
    const int edges = mesh->GetMeshEdgeCount();
    EXPECT_EQ(edgeToPolygons.GetCount(edges - 2), 0);
    EXPECT_EQ(edgeToPolygons.GetCount(edges - 1), 0); // its pair was met already
    EXPECT_EQ(polygonToEdges.GetCount(1), 3);
    // Both maps hold the same pairs, so the number of entries over all edges must equal the end of
    // the last polygon's range, offset 2 for two polygons.
    int total = 0;
    for (int e = 0; e < edges; ++e)
        total += edgeToPolygons.GetCount(e);
    EXPECT_EQ(polygonToEdges.mOffsets[2], total);
    // Polygon 1 may share an edge with polygon 0, so it is accepted as either the first or the
    // last polygon listed for the edge.
    for (int i = 0; i < polygonToEdges.GetCount(1); ++i)
        EXPECT_EQ(edgeToPolygons.GetAt(polygonToEdges.GetAt(1, i), 0) == 1 ||
                      edgeToPolygons.GetAt(polygonToEdges.GetAt(1, i), edgeToPolygons.GetCount(polygonToEdges.GetAt(1, i)) - 1) == 1,
                  true);
}

// Polygon to edges is edge to polygons turned round: each polygon's edges in edge order,
// an edge listed as often as the polygon is listed for it; the same whether or not the
// caller opened the edge-add look-up first (closed again either way).
TEST_F(Meshes, ComponentMapsPolygonToEdgesInvertsEdgeToPolygons)
{
    DezMesh* mesh = DezMesh::Create(manager, "mesh");
    mesh->InitControlPoints(9);
    // Four quads form a grid of three by three points, with awkward polygons around them. (4, 1,
    // 0, 1) runs along the edge between 0 and 1 twice, and (0, 0, 1) uses that edge too, so it has
    // more than two polygons and some listed twice.
    AddPolygons(mesh, {{0, 0, 1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}, {4, 1, 0, 1}, {2, 5, 1}});
    mesh->BuildMeshEdgeArray();
    // Repeats an edge that is already there, so the maps also have to agree when two edges join
    // the same pair of points.
    mesh->mEdgeArray.Add(mesh->mEdgeArray[3]);
    const int polygons = mesh->GetPolygonCount();
    for (const bool opened : {false, true})
    {
        if (opened)
            mesh->BeginAddMeshEdgeIndex();
        DezMesh::ComponentMap edgeToPolygons;
        DezMesh::ComponentMap polygonToEdges;
        mesh->ComputeComponentMaps(edgeToPolygons, polygonToEdges);
        // Turns the first map round by hand. Edges are visited in rising order, so each polygon's
        // list comes out in edge order, repeats included.
        std::vector<std::vector<int>> expected(static_cast<size_t>(polygons));
        for (int e = 0; e < mesh->GetMeshEdgeCount(); ++e)
            for (int i = 0; i < edgeToPolygons.GetCount(e); ++i)
                expected[static_cast<size_t>(edgeToPolygons.GetAt(e, i))].push_back(e);
        // The offsets have one entry more than there are polygons: polygon p owns the entries from
        // offset p up to offset p + 1, and the last offset is the total.
        ASSERT_EQ(polygonToEdges.mOffsets.GetCount(), polygons + 1);
        EXPECT_EQ(polygonToEdges.mOffsets[0], 0);
        for (int p = 0; p < polygons; ++p)
        {
            std::vector<int> listed;
            for (int i = 0; i < polygonToEdges.GetCount(p); ++i)
                listed.push_back(polygonToEdges.GetAt(p, i));
            EXPECT_EQ(listed, expected[static_cast<size_t>(p)]) << opened << " " << p;
        }
        EXPECT_EQ(polygonToEdges.mOffsets[polygons], edgeToPolygons.mData.GetCount());
        EXPECT_EQ(mesh->SetMeshEdgeIndex(0, 1, 0, true), -2) << opened;
    }
}

TEST_F(Meshes, ControlPointToVerticesMap)
{
    DezMesh* mesh = DezMesh::Create(manager, "mesh");
    mesh->InitControlPoints(5);
    // The corners are 0, 7, 1, 1, 4, 7, and the mesh has only points 0 to 4, so corners 1 and 5
    // name a point that does not exist.
    AddPolygons(mesh, {{0, 7, 1}, {1, 4, 7}});
    DezMesh::ControlPointToVerticesMap map;
    mesh->ComputeControlPointToVerticesMap(map);
    ASSERT_TRUE(map.Valid());
    ASSERT_EQ(map.GetCount(), 5);
    // Corners with a point past the end are listed under the last control point. Point 4 therefore
    // gets corners 1 and 5 besides its own corner 4.
    EXPECT_EQ(std::vector<int>(map[4]->GetArray(), map[4]->GetArray() + map[4]->GetCount()), (Ints{1, 4, 5}));
    EXPECT_EQ(map[1]->GetCount(), 2);
    // Asking outside the five points gives null, so a caller must check the list before using it.
    EXPECT_EQ(map[5], nullptr);
    EXPECT_EQ(map[-1], nullptr);

    DezMesh::ControlPointToVerticesMap empty;
    DezMesh::Create(manager, "none")->ComputeControlPointToVerticesMap(empty);
    // A mesh without control points leaves the map invalid, which differs from a valid map with
    // empty lists.
    EXPECT_FALSE(empty.Valid());
}

// ---- Removal

TEST_F(Meshes, RemovingTheMiddleOfThreeQuads)
{
    // Quads in a row: (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6).
    DezMesh* mesh = DezMesh::Create(manager, "row");
    mesh->InitControlPoints(8);
    AddPolygons(mesh, {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}});
    mesh->BuildMeshEdgeArray();
    // Corners 7 and 11 are missing because their sides, (5, 1) and (6, 2), run back along the
    // edges that start at corners 1 and 5.
    ASSERT_EQ(Edges(mesh), (Ints{0, 1, 2, 3, 4, 5, 6, 8, 9, 10}));
    DezLayerElementSmoothing* smoothing = mesh->CreateElementSmoothing();
    smoothing->SetMappingMode(E::eByEdge);
    DezLayerElementCrease* creases = mesh->CreateElementEdgeCrease();
    creases->SetMappingMode(E::eByEdge);
    for (int e = 0; e < 10; ++e)
    {
        smoothing->GetDirectArray().Add(e);
        creases->GetDirectArray().Add(e);
    }
    DezLayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(E::eByPolygonVertex);
    for (int v = 0; v < 12; ++v)
        normals->GetDirectArray().Add(DezVector4(v, 0, 0));
    DezLayerElementHole* holes = mesh->CreateElementHole();
    holes->SetMappingMode(E::eByPolygon);
    // Only the polygon to be removed is a hole, so an entry left in place or taken from a
    // neighbour would show.
    for (bool hole : {false, true, false})
        holes->GetDirectArray().Add(hole);
    DezLayerElementMaterial* materials = mesh->CreateElementMaterial();
    materials->SetMappingMode(E::eByPolygon);
    DezNode* node = DezNode::Create(manager, "node");
    node->SetNodeAttribute(mesh);

    // Polygon 3 is one past the last. The refusal must change nothing, as the checks below count
    // from the full mesh.
    EXPECT_EQ(mesh->RemovePolygon(3), -1);
    EXPECT_EQ(mesh->RemovePolygon(1), 1);
    EXPECT_EQ(std::vector<int>(mesh->mPolygonVertices.GetArray(), mesh->mPolygonVertices.GetArray() + 8),
              (Ints{0, 1, 5, 4, 2, 3, 7, 6}));
    EXPECT_EQ(mesh->mPolygonVertices.GetCount(), 8);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    // The third quad started at corner 8 and moves down by the four corners removed.
    EXPECT_EQ(mesh->GetPolygonVertexIndex(1), 4);
    // Edge (2, 6) moved to the third quad's corner (shifted by 4); (1, 2) and (6, 5) went.
    EXPECT_EQ(Edges(mesh), (Ints{0, 1, 2, 3, 7, 4, 5, 6}));
    int a = -1;
    int b = -1;
    mesh->GetMeshEdgeVertices(4, a, b);
    // The edge now starts at corner 7, the last of the remaining second quad, and wraps round to
    // corner 4. Its direction is therefore turned: it was (2, 6) before.
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(6, 2));
    // The values are the old edge numbers: 4 and 6 went with the sides that only the middle quad
    // had, while 5 stayed with the edge that was moved.
    EXPECT_EQ(Items(smoothing->GetDirectArray()), (Ints{0, 1, 2, 3, 5, 7, 8, 9}));
    EXPECT_EQ(creases->GetDirectArray().GetCount(), 8);
    EXPECT_EQ(normals->GetDirectArray().GetCount(), 8);
    // Corners 4 to 7 are gone, so the entry now at 4 is the one that belonged to corner 8.
    EXPECT_EQ(normals->GetDirectArray().GetAt(4), DezVector4(8, 0, 0));
    // The hole entry of the removed polygon goes too.
    EXPECT_EQ(Items(holes->GetDirectArray()), (std::vector<bool>{false, false}));
    // A direct material element became index-to-direct first.
    EXPECT_EQ(materials->GetReferenceMode(), E::eIndexToDirect);
}

TEST_F(Meshes, BadPolygons)
{
    DezMesh* mesh = DezMesh::Create(manager, "mesh");
    mesh->InitControlPoints(6);
    // good, two corners, good, (0, 1, 0), good with -1 last, -1 not last
    AddPolygons(mesh, {{0, 1, 2}, {0, 1}, {2, 3, 4}, {0, 1, 0}, {3, 4, -1}, {-1, 4, 5}});
    DezArray<int> list;
    EXPECT_TRUE(mesh->GetBadPolyIndices(list, false));
    EXPECT_EQ(std::vector<int>(list.GetArray(), list.GetArray() + list.GetCount()), (Ints{1, 3, 5}));
    EXPECT_TRUE(mesh->CheckSamePointTwice());
    // The result is the number of polygons removed. The good ones, 0, 2 and 4, become 0, 1 and 2.
    EXPECT_EQ(mesh->RemoveBadPolygons(), 3);
    EXPECT_EQ(mesh->GetPolygonCount(), 3);
    // This -1 is the stored last corner of (3, 4, -1) and not a failed look-up; the polygon counts
    // as good and was kept.
    EXPECT_EQ(mesh->GetPolygonVertex(2, 2), -1);
    // The repeated point was in (0, 1, 0) alone, which has been removed.
    EXPECT_FALSE(mesh->CheckSamePointTwice());
    EXPECT_EQ(mesh->RemoveBadPolygons(), 0);

    DezMesh* two = DezMesh::Create(manager, "two");
    AddPolygons(two, {{0, 1}});
    DezArray<int> only;
    EXPECT_TRUE(two->GetBadPolyIndices(only, true));
}

TEST_F(Meshes, FanHubLookUpsMatchTheSidesFromEitherEnd)
{
    // Six triangles around point 0, the last closing the fan.
    DezMesh* fan = DezMesh::Create(manager, "fan");
    fan->InitControlPoints(7);
    // Six edges run from the hub and six along the rim. Each hub edge is a side of two
    // neighbouring triangles, which run along it in opposite directions, and point 0 is an end of
    // six different edges.
    AddPolygons(fan, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}});
    fan->BuildMeshEdgeArray();
    ASSERT_EQ(fan->GetMeshEdgeCount(), 12);
    std::vector<int> linear;
    for (int p = 0; p < 6; ++p)
        for (int k = 0; k < 3; ++k)
            linear.push_back(fan->GetMeshEdgeIndexForPolygon(p, k));
    fan->BeginGetMeshEdgeIndexForPolygon();
    for (int p = 0, i = 0; p < 6; ++p)
        for (int k = 0; k < 3; ++k, ++i)
            EXPECT_EQ(fan->GetMeshEdgeIndexForPolygon(p, k), linear[size_t(i)]) << p << " " << k;
    fan->EndGetMeshEdgeIndexForPolygon();

    DezMesh::ComponentMap edgeToPolygons;
    DezMesh::ComponentMap polygonToEdges;
    fan->ComputeComponentMaps(edgeToPolygons, polygonToEdges);
    for (int e = 0; e < 12; ++e)
    {
        int a = -1;
        int b = -1;
        fan->GetMeshEdgeVertices(e, a, b);
        // Finds the polygons of the edge by comparing every side in both directions. The polygons
        // are walked in rising order, so the map has to list them in that order too.
        std::vector<int> expected;
        for (int p = 0; p < 6; ++p)
            for (int k = 0; k < 3; ++k)
            {
                const int c = fan->GetPolygonVertex(p, k);
                // The last side of a triangle runs from corner 2 back to corner 0.
                const int d = fan->GetPolygonVertex(p, (k + 1) % 3);
                if ((c == a && d == b) || (c == b && d == a))
                    expected.push_back(p);
            }
        std::vector<int> listed;
        for (int i = 0; i < edgeToPolygons.GetCount(e); ++i)
            listed.push_back(edgeToPolygons.GetAt(e, i));
        EXPECT_EQ(listed, expected) << e;
    }
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(polygonToEdges.GetCount(p), 3) << p;
}
