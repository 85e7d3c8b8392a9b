// "Model" blocks with their inline attributes, meshes with layer elements and
// "Layer" blocks, blend-shape targets, and the connections between objects.
#include "diviva/fileio/dez6/tests/dezwriterdez6fixture.h"

#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezcachedeffect.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/deznull.h"

#include <algorithm>
#include <functional>
#include <string>

namespace diviva::testing
{
namespace
{

// Builds small scenes with nodes, meshes, curves, patches and caches, writes them with the DEZ 6
// writer and checks the blocks and connection lines that come out. A test fills mScene through
// AddNode or AddMesh, calls WriteParsed, and then searches the returned field tree with Model,
// Find and All. Those searches give pointers into the tree, so the tree must stay alive as long as
// they are used. Several tests look at the scene again after the write, because the writer
// rearranges parts of it for the file and has to put them back.
class Dez6ModelTest : public Dez6WriterTest
{
protected:
    /// A mesh on a new node: the given points (x of each) and polygons.
    DezMesh* AddMesh(const char* node, int points, const std::vector<std::vector<int>>& polygons)
    {
        // The mesh stays unnamed on purpose: the writer then has to take a name from the node,
        // which MeshInsideItsModel checks.
        DezMesh* mesh = DezMesh::Create(mScene, "");
        mesh->InitControlPoints(points);
        // The points form a zigzag in x and y: three points are (0,0,0), (1,1,0) and (2,0,0),
        // which the file shows as "0,0,0,1,1,0,2,0,0".
        for (int i = 0; i < points; ++i)
            mesh->SetControlPointAt(DezVector4(i, i % 2, 0, 1), i);
        // An empty list leaves a mesh with points and no polygons. Corner numbers index the points
        // above, so they must be below `points`.
        for (const std::vector<int>& polygon : polygons)
        {
            mesh->BeginPolygon();
            for (int corner : polygon)
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        // The mesh reaches the scene graph through its node; it is returned so that a test can
        // still add layers or deformers before writing.
        AddNode(node)->SetNodeAttribute(mesh);
        return mesh;
    }
    // Finds a model block by its node's name, adding the "Model::" prefix used in the file. The
    // result is null when there is no Objects section or no such model, and otherwise points into
    // `file`.
    static const Dez6Field* Model(const Dez6Field& file, const std::string& name)
    {
        const Dez6Field* objects = file.Find("Objects");
        return objects ? objects->Find("Model", "Model::" + name) : nullptr;
    }
};

// Covers the header fields of models without an attribute, and how culling and shading settings
// turn into tokens.
TEST_F(Dez6ModelTest, ModelBlockFields)
{
    DezNode* plain = AddNode("Plain");
    // The raw value 3 has to come out as "CullingOff", while eCullingOnCW on the second node keeps
    // its own token.
    plain->mCullingType = 3;
    // Hard shading is expressed by leaving the Shading field out; wire frame is written as the
    // letter "W".
    plain->SetShadingMode(DezNode::eHardShading);
    DezNode* wire = AddNode("Wire");
    wire->mCullingType = DezNode::eCullingOnCW;
    wire->SetShadingMode(DezNode::eWireFrame);
    const Dez6Field file = WriteParsed();
    EXPECT_EQ(Model(file, "Scene"), nullptr); // the root node is no model

    const Dez6Field* model = Model(file, "Plain");
    ASSERT_NE(model, nullptr);
    // Joined puts the values of a field together with commas, so this checks name and type at
    // once. A node without an attribute has the type "Null".
    EXPECT_EQ(model->Joined(), "Model::Plain,Null");
    EXPECT_EQ(model->Find("Version")->Joined(), "232");
    EXPECT_EQ(model->Find("Culling")->Joined(), "CullingOff");
    EXPECT_EQ(model->Find("Shading"), nullptr);
    EXPECT_EQ(model->Find("TypeFlags")->Joined(), "Null");
    EXPECT_EQ(model->Find("NodeAttributeName"), nullptr);

    model = Model(file, "Wire");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Find("Culling")->Joined(), "CullingOnCW");
    EXPECT_EQ(model->Find("Shading")->Joined(), "W");
}

// Three meshes cover one polygon, two polygons of different size, and points without polygons.
TEST_F(Dez6ModelTest, MeshInsideItsModel)
{
    AddMesh("Triangle", 3, {{0, 1, 2}});
    AddMesh("Quads", 5, {{0, 1, 2, 3}, {1, 4, 2}});
    AddMesh("Points", 2, {});
    const Dez6Field file = WriteParsed();

    const Dez6Field* model = Model(file, "Triangle");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Joined(), "Model::Triangle,Mesh");
    EXPECT_EQ(model->Find("Vertices")->Joined(), "0,0,0,1,1,0,2,0,0");
    // The last corner of a polygon is stored as -(index + 1), which marks where the polygon ends:
    // corner 2 becomes -3. The form also works for corner 0, which would become -1.
    EXPECT_EQ(model->Find("PolygonVertexIndex")->Joined(), "0,1,-3");
    EXPECT_EQ(model->Find("GeometryVersion")->Joined(), "124");
    // The unnamed mesh is written under its node's name.
    EXPECT_EQ(model->Find("NodeAttributeName")->Joined().rfind("Geometry::Triangle", 0), 0u);
    // Two polygons share one list and the negative entries separate them: {0,1,2,3} gives 0,1,2,-4
    // and {1,4,2} gives 1,4,-3.
    EXPECT_EQ(Model(file, "Quads")->Find("PolygonVertexIndex")->Joined(), "0,1,2,-4,1,4,-3");
    const Dez6Field* points = Model(file, "Points");
    ASSERT_NE(points, nullptr);
    // Points are written even without polygons, but the index list is then left out rather than
    // written empty.
    EXPECT_NE(points->Find("Vertices"), nullptr);
    EXPECT_EQ(points->Find("PolygonVertexIndex"), nullptr);

    // The mesh is part of its model: no separate block, no attribute-to-node connection.
    EXPECT_EQ(file.Path("Objects/Geometry"), nullptr);
    // The search covers the whole joined line, so a mesh named as either end of a connection fails
    // the test.
    for (const Dez6Field* connect : file.Find("Connections")->All("Connect"))
        EXPECT_EQ(connect->Joined().find("Geometry::"), std::string::npos) << connect->Joined();
}

// With the "Model" export option off, the model block and its properties remain, but the type flag
// falls back to "Null" and the geometry is gone.
TEST_F(Dez6ModelTest, ModelOptionOffKeepsModelsWithoutGeometry)
{
    AddMesh("Triangle", 3, {{0, 1, 2}});
    // The option has to be set before WriteParsed, which creates the writer and hands it the
    // settings.
    SetOption("Model", false);
    const Dez6Field file = WriteParsed();
    const Dez6Field* model = Model(file, "Triangle");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->Find("Properties60"), nullptr);
    EXPECT_EQ(model->Find("TypeFlags")->Joined(), "Null");
    EXPECT_EQ(model->Find("Vertices"), nullptr);
    EXPECT_EQ(model->Find("NodeAttributeName"), nullptr);
}

// The same per-polygon smoothing is written per edge for DEZ200611 and per polygon for DEZ201000.
TEST_F(Dez6ModelTest, PolygonSmoothingByVersion)
{
    struct Case
    {
        const char* version;
        const char* mapping;
        const char* elementVersion;
        // Expected number of smoothing values. The two triangles share the edge 0-2, so there are
        // 3 + 3 - 1 = 5 edges, against 2 polygons.
        size_t values;
    };
    for (const Case& c : {Case{"DEZ200611", "ByEdge", "101", 5}, Case{"DEZ201000", "ByPolygon", "102", 2}})
    {
        SCOPED_TRACE(c.version);
        // Each pass starts from a new scene, so the "Flat" model of the pass before cannot be
        // found by mistake. mScene itself must be replaced because the helpers build into it.
        mScene->Destroy();
        mScene = DezScene::Create(mManager, "scene");
        DezMesh* mesh = AddMesh("Flat", 4, {{0, 1, 2}, {0, 2, 3}});
        // The edges are built before the write, since the older form has one value for each of
        // them.
        mesh->BuildMeshEdgeArray();
        // Smoothing is attached to layer 0 below, so that layer has to exist first.
        if (mesh->GetLayerCount() == 0)
            mesh->CreateLayer();
        DezLayerElementSmoothing* smoothing = DezLayerElementSmoothing::Create(mesh, "");
        smoothing->SetMappingMode(DezLayerElement::eByPolygon);
        smoothing->SetReferenceMode(DezLayerElement::eDirect);
        // One value for each polygon in order: 2 for the first triangle, 0 for the second. The 2
        // shows whether a value is carried over as a number or reduced to on and off.
        smoothing->GetDirectArray().Add(2);
        smoothing->GetDirectArray().Add(0);
        mesh->GetLayer(0)->SetSmoothing(smoothing);
        const Dez6Field file = WriteParsed(c.version);
        const Dez6Field* element = Model(file, "Flat")->Find("LayerElementSmoothing");
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->Find("Version")->Joined(), c.elementVersion);
        EXPECT_EQ(element->Find("MappingInformationType")->Joined(), c.mapping);
        const Dez6Field* values = element->Find("Smoothing");
        ASSERT_NE(values, nullptr);
        EXPECT_EQ(values->mValues.size(), c.values);
        // The per-polygon form keeps the numbers as they were set. For the per-edge form the test
        // fixes the count and the range, not which edge gets which value.
        if (std::string(c.version) == "DEZ201000")
        {
            EXPECT_EQ(values->Joined(), "2,0");
        }
        // In the per-edge form a value may be just 0 or 1, so the 2 set above must not reach the
        // file unchanged.
        for (const std::string& v : values->mValues)
            EXPECT_TRUE(std::string(c.version) == "DEZ201000" || v == "0" || v == "1") << v;
    }
}

// Layers and layer elements are numbered by what is written, not by their position in the mesh:
// empty layers are skipped and element blocks count from 0 within their kind.
TEST_F(Dez6ModelTest, LayerBlocksNameTheElementsWritten)
{
    DezMesh* mesh = AddMesh("Box", 3, {{0, 1, 2}});
    // Layers are added until there are three, whatever number the mesh starts with.
    while (mesh->GetLayerCount() < 3)
        mesh->CreateLayer();
    // Layer 0: a polygon-group element by direct reference (no block of its own).
    DezLayerElementPolygonGroup* groups = DezLayerElementPolygonGroup::Create(mesh, "");
    // One group for the whole mesh by direct reference produces no element block, yet layer 0
    // still gets an entry for it, as checked below.
    groups->SetMappingMode(DezLayerElement::eAllSame);
    groups->SetReferenceMode(DezLayerElement::eDirect);
    mesh->GetLayer(0)->SetLayerElementOfType(groups, DezLayerElement::ePolygonGroup);
    // Layer 1 stays empty; layer 2 holds normals.
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(mesh, "");
    // No reference mode is set here; the file is expected to say "Direct".
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    // One normal for each of the three points. The fourth component is not written, so the file
    // holds 3 x 3 = 9 numbers.
    for (int i = 0; i < 3; ++i)
        normals->GetDirectArray().Add(DezVector4(0, 0, 1, 0));
    mesh->GetLayer(2)->SetNormals(normals);
    // Layer 2 also holds an indexed polygon group: the first block of its kind.
    DezLayerElementPolygonGroup* indexed = DezLayerElementPolygonGroup::Create(mesh, "");
    indexed->SetMappingMode(DezLayerElement::eByPolygon);
    indexed->SetReferenceMode(DezLayerElement::eIndex);
    // The mesh has a single polygon, so one index is enough; 7 is easy to recognise in the file.
    indexed->GetIndexArray().Add(7);
    mesh->GetLayer(2)->SetLayerElementOfType(indexed, DezLayerElement::ePolygonGroup);

    const Dez6Field file = WriteParsed();
    const Dez6Field* model = Model(file, "Box");
    ASSERT_NE(model, nullptr);
    const Dez6Field* group = model->Find("LayerElementPolygonGroup");
    ASSERT_NE(group, nullptr);
    // The direct group in layer 0 uses up no number, so the indexed group from layer 2 becomes
    // block 0.
    EXPECT_EQ(group->Joined(), "0");
    EXPECT_EQ(group->Find("PolygonGroup")->Joined(), "7");
    EXPECT_EQ(model->All("LayerElementPolygonGroup").size(), 1u);
    const Dez6Field* normal = model->Find("LayerElementNormal");
    ASSERT_NE(normal, nullptr);
    // Numbers run separately for each kind, which is why the normals start at 0 as well.
    EXPECT_EQ(normal->Joined(), "0");
    EXPECT_EQ(normal->Find("Normals")->Joined(), "0,0,1,0,0,1,0,0,1");
    EXPECT_EQ(normal->Find("ReferenceInformationType")->Joined(), "Direct");
    const std::vector<const Dez6Field*> layers = model->All("Layer");
    // Three layers give two blocks: the empty layer 1 is dropped, and layer 2 is written as Layer
    // 1.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->Joined(), "0");
    EXPECT_EQ(layers[1]->Joined(), "1");
    // Layer 0 has no element block of its own, but its entry names type and index 0, the number
    // that the indexed group of layer 2 received.
    const Dez6Field* entry = layers[0]->Find("LayerElement");
    EXPECT_EQ(entry->Find("Type")->Joined(), "LayerElementPolygonGroup");
    EXPECT_EQ(entry->Find("TypedIndex")->Joined(), "0");
    // The second layer names the normals and the one polygon-group block, number 0.
    const std::vector<const Dez6Field*> entries = layers[1]->All("LayerElement");
    // The entries have a fixed order here, normals before the polygon group, so they are compared
    // by position.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->Find("Type")->Joined(), "LayerElementNormal");
    EXPECT_EQ(entries[1]->Find("Type")->Joined(), "LayerElementPolygonGroup");
    EXPECT_EQ(entries[1]->Find("TypedIndex")->Joined(), "0");
}

// Shapes are stored as offsets from the base mesh, listing the points that moved. A shape in which
// nothing moved still gets one entry, a zero offset for point 0.
TEST_F(Dez6ModelTest, UnmovedShapeWritesOneZeroOffset)
{
    DezMesh* mesh = AddMesh("Face", 3, {{0, 1, 2}});
    DezBlendShape* blend = DezBlendShape::Create(mScene, "");
    // A shape reaches the mesh through a chain: mesh, blend shape, channel, target shape.
    mesh->AddDeformer(blend);
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, "Smile");
    blend->AddBlendShapeChannel(channel);
    struct Case
    {
        const char* name;
        double moveX;
        const char* indexes;
        const char* vertices;
    };
    DezShape* same = DezShape::Create(mScene, "Same");
    same->InitControlPoints(3);
    // Copying the mesh's own points makes the offsets all zero.
    for (int i = 0; i < 3; ++i)
        same->SetControlPointAt(mesh->GetControlPointAt(i), i);
    channel->AddTargetShape(same);
    DezBlendShapeChannel* second = DezBlendShapeChannel::Create(mScene, "Frown");
    blend->AddBlendShapeChannel(second);
    DezShape* moved = DezShape::Create(mScene, "Moved");
    moved->InitControlPoints(3);
    // Point 1 alone moves, by 0.5 in x. The file must hold index 1 with the offset 0.5,0,0 and not
    // the new position 1.5,1,0.
    for (int i = 0; i < 3; ++i)
        moved->SetControlPointAt(mesh->GetControlPointAt(i) + DezVector4(i == 1 ? 0.5 : 0, 0, 0, 0), i);
    second->AddTargetShape(moved);

    const Dez6Field file = WriteParsed();
    const Dez6Field* model = Model(file, "Face");
    ASSERT_NE(model, nullptr);
    // A shape block sits inside the model of its mesh and carries the shape's bare name, without a
    // prefix.
    const Dez6Field* shape = model->Find("Shape", "Same");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Find("Indexes")->Joined(), "0");
    EXPECT_EQ(shape->Find("Vertices")->Joined(), "0,0,0");
    shape = model->Find("Shape", "Moved");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Find("Indexes")->Joined(), "1");
    EXPECT_EQ(shape->Find("Vertices")->Joined(), "0.5,0,0");
    EXPECT_EQ(shape->Find("Normals"), nullptr); // the base has no normals
    // Blend shapes and their shapes are no objects of the file, and are savable again after.
    EXPECT_EQ(file.Path("Objects/Deformer"), nullptr);
    EXPECT_TRUE(blend->GetObjectFlags(DezObject::eSavable));
    EXPECT_TRUE(moved->GetObjectFlags(DezObject::eSavable));
}

// A curve becomes a Geometry block tied to its model by a connection, while a patch is written
// inside the model block.
TEST_F(Dez6ModelTest, CurvesHaveBlocksOfTheirOwnAndPatchesStayInTheirModel)
{
    DezNurbsCurve* curve = DezNurbsCurve::Create(mScene, "Path");
    curve->SetOrder(4);
    curve->InitControlPoints(4, DezNurbsCurve::eOpen);
    AddNode("PathNode")->SetNodeAttribute(curve);
    DezPatch* patch = DezPatch::Create(mScene, "Sheet");
    // The first direction gets the value 9, for which there is no token, so the type field holds
    // the token of the second direction alone.
    patch->InitControlPoints(2, static_cast<DezPatch::EType>(9), 2, DezPatch::eLinear);
    AddNode("SheetNode")->SetNodeAttribute(patch);

    const Dez6Field file = WriteParsed();
    const Dez6Field* pathModel = Model(file, "PathNode");
    ASSERT_NE(pathModel, nullptr);
    // Neither points nor attribute name may appear in the curve's model, because the connection
    // checked below links it to the curve's block.
    EXPECT_EQ(pathModel->Find("Points"), nullptr);
    EXPECT_EQ(pathModel->Find("NodeAttributeName"), nullptr);
    const std::vector<const Dez6Field*> geometries = file.Find("Objects")->All("Geometry");
    // The count of one also proves that the patch made no Geometry block.
    ASSERT_EQ(geometries.size(), 1u);
    EXPECT_EQ(geometries[0]->mValues[0], "Geometry::Path");
    EXPECT_EQ(geometries[0]->Find("Type")->Joined(), "NurbsCurve");
    // Curve points are written with four numbers, 4 x 4 = 16, whereas the patch points below take
    // three, 2 x 2 x 3 = 12.
    EXPECT_EQ(geometries[0]->Find("Points")->mValues.size(), 16u);
    bool connected = false;
    // The connection is searched for among the lines, so the test does not depend on their order.
    for (const Dez6Field* connect : file.Find("Connections")->All("Connect"))
        connected = connected || connect->Joined() == "OO,Geometry::Path,Model::PathNode";
    EXPECT_TRUE(connected);

    const Dez6Field* sheet = Model(file, "SheetNode");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Find("PatchType")->Joined(), "Linear"); // no token for an unknown basis
    EXPECT_EQ(sheet->Find("Dimensions")->Joined(), "2,2");
    EXPECT_EQ(sheet->Find("Points")->mValues.size(), 12u);
}

// Textures connected to materials travel in texture layer elements for the write;
// afterwards the node's material (a copy of the original, as the material converter
// makes it) holds the texture again.
TEST_F(Dez6ModelTest, MaterialTexturesTravelInLayerElements)
{
    DezMesh* mesh = AddMesh("Box", 3, {{0, 1, 2}});
    DezNode* node = mesh->GetNode(0);
    DezSurfacePhong* material = DezSurfacePhong::Create(mScene, "Paint");
    node->AddMaterial(material);
    DezFileTexture* texture = DezFileTexture::Create(mScene, "Wood");
    // The texture hangs on the colour property of the material, not on the mesh; the writer has to
    // turn this link into a layer element.
    material->FindProperty("DiffuseColor").ConnectSrcObject(texture);
    if (!mesh->GetLayer(0))
        mesh->CreateLayer();
    // The whole mesh uses the node's material number 0, through a single index entry.
    DezLayerElementMaterial* materials = DezLayerElementMaterial::Create(mesh, "");
    materials->SetMappingMode(DezLayerElement::eAllSame);
    materials->SetReferenceMode(DezLayerElement::eIndexToDirect);
    materials->GetIndexArray().Add(0);
    mesh->GetLayer(0)->SetMaterials(materials);
    const Dez6Field file = WriteParsed("DEZ201000");
    // Depth-first search through the tree, so the nesting depth of the element does not matter. It
    // is a std::function because the lambda calls itself by name.
    std::function<bool(const Dez6Field&)> holdsTextureElement = [&](const Dez6Field& field) {
        if (field.mName == "LayerElementTexture")
            return true;
        for (const Dez6Field& child : field.mChildren)
            if (holdsTextureElement(child))
                return true;
        return false;
    };
    EXPECT_TRUE(holdsTextureElement(file));
    // The material is fetched from the node again because it may be a different object from
    // `material` after the write; the texture must still be the same object.
    ASSERT_GT(node->GetMaterialCount(), 0);
    EXPECT_EQ(node->GetMaterial(0)->FindProperty("DiffuseColor").GetSrcObject(0), texture);
}

// A NURBS that asks for a UV flip is written from a flipped copy.
TEST_F(Dez6ModelTest, NurbsAskingForFlipIsWrittenFlipped)
{
    DezNurbs* nurbs = DezNurbs::Create(mScene, "Hull");
    nurbs->SetOrder(4, 4);
    // Different counts in the two directions, 4 and 6, make the flip visible: the file must say
    // "6,4".
    nurbs->InitControlPoints(4, DezNurbs::eOpen, 6, DezNurbs::eOpen);
    nurbs->SetApplyFlipUV(true);
    AddNode("HullNode")->SetNodeAttribute(nurbs);
    const Dez6Field file = WriteParsed();
    EXPECT_EQ(Model(file, "HullNode")->Find("Dimensions")->Joined(), "6,4");
}

// Cached effects have no DEZ 6 form: they and a cache serving them and one other
// object are left out of the file; a vertex cache serving one deformer is written.
// Both are back in the scene's savable objects afterwards.
TEST_F(Dez6ModelTest, CachedEffectsAndTheirCachesAreLeftOut)
{
    DezCachedEffect* effect = DezCachedEffect::Create(mScene, "Smoke");
    AddNode("SmokeNode")->SetNodeAttribute(effect);
    DezCache* effectCache = DezCache::Create(mScene, "SmokeCache");
    // This cache gets two users, the effect here and the scene in the next line.
    effect->ConnectSrcObject(effectCache);
    mScene->ConnectSrcObject(effectCache);
    DezCache* plainCache = DezCache::Create(mScene, "PlainCache");
    DezNull* user = DezNull::Create(mScene, "User");
    // The second cache has a single user, the null object, so it counts as an ordinary cache and
    // is written.
    user->ConnectSrcObject(plainCache);
    const Dez6Field file = WriteParsed();
    // Whether some value of the tree names an object `name` ("Kind::name").
    std::function<bool(const Dez6Field&, const std::string&)> names = [&](const Dez6Field& field,
                                                                          const std::string& name) {
        // With "::" in front, a search for "Smoke" does not match "Model::SmokeNode" or
        // "SmokeCache".
        const std::string suffix = "::" + name;
        // The size is compared first, since subtracting the suffix length from a shorter value
        // would wrap around.
        for (const std::string& value : field.mValues)
            if (value.size() >= suffix.size() && value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        for (const Dez6Field& child : field.mChildren)
            if (names(child, name))
                return true;
        return false;
    };
    EXPECT_FALSE(names(*file.Find("Objects"), "Smoke"));
    EXPECT_FALSE(names(*file.Find("Objects"), "SmokeCache"));
    // Leaving out the effect must not remove the node that carries it.
    EXPECT_TRUE(names(*file.Find("Objects"), "SmokeNode"));
    EXPECT_TRUE(names(*file.Find("Objects"), "PlainCache"));
    // A flag left cleared here would drop the objects from later saves as well.
    EXPECT_TRUE(effect->GetObjectFlags(DezObject::eSavable));
    EXPECT_TRUE(effectCache->GetObjectFlags(DezObject::eSavable));
}

TEST_F(Dez6ModelTest, BindingTablesAndOperators)
{
    DezBindingTable* table = DezBindingTable::Create(mScene, "Table");
    // The file lies in the same scratch folder, so the relative address derived from this path is
    // "shaders/gloss.xml".
    table->DescAbsoluteURL.Set(DezString(Path("shaders/gloss.xml").c_str()));
    table->AddNewEntry().SetSource("diffuse");
    // The operator is connected to nothing further; being in the scene is enough for it to be
    // written.
    DezBindingOperator::Create(mScene, "Op");
    const Dez6Field file = WriteParsed();
    EXPECT_EQ(table->DescRelativeURL.Get(), "shaders/gloss.xml"); // kept after the write
    const Dez6Field* written = file.Find("Objects")->Find("BindingTable", "BindingTable::Table");
    ASSERT_NE(written, nullptr);
    // In a Property record the value starts at index 3, after three leading values.
    EXPECT_EQ(Property(written, "DescRelativeURL")->mValues[3], "shaders/gloss.xml");
    EXPECT_EQ(written->All("Entry").size(), 1u);
    const Dez6Field* op = file.Find("Objects")->Find("BindingOperator", "BindingOperator::Op");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->Find("Version")->Joined(), "100");
    EXPECT_EQ(op->Find("Entry"), nullptr);
}

// Connections name their ends by prefixed object names: the child or source comes first, then the
// parent or target, and "OP" lines add the property.
TEST_F(Dez6ModelTest, ConnectionsByName)
{
    DezNode* box = AddNode("Box");
    // The node is created directly because AddNode would place it under the root instead of under
    // Box.
    DezNode* lid = DezNode::Create(mScene, "Lid");
    box->AddChild(lid);
    DezSurfacePhong* material = DezSurfacePhong::Create(mScene, "Paint");
    box->AddMaterial(material);
    DezFileTexture* texture = DezFileTexture::Create(mScene, "Wood");
    material->FindProperty("DiffuseColor").ConnectSrcObject(texture);
    // The file calls the root "Model::Scene" whatever its name is in the scene, so the name is
    // kept here and compared after the write.
    const DezString rootName = mScene->GetRootNode()->GetName();

    const Dez6Field file = WriteParsed();
    std::vector<std::string> connections;
    for (const Dez6Field* connect : file.Find("Connections")->All("Connect"))
        connections.push_back(connect->Joined());
    for (const char* expected : {"OO,Model::Box,Model::Scene", "OO,Model::Lid,Model::Box",
                                 "OO,Material::Paint,Model::Box", "OP,Texture::Wood,Material::Paint,DiffuseColor"})
        EXPECT_NE(std::find(connections.begin(), connections.end(), expected), connections.end()) << expected;
    EXPECT_EQ(mScene->GetRootNode()->GetName(), rootName);
}

} // namespace
} // namespace diviva::testing
