// Mesh records and layer-element blocks.
#include "dez7writefixture.h"

#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/math/dezaffinematrix.h"

#include <vector>

using namespace diviva;
using namespace diviva::testing;

namespace
{
// Builds a mesh in the scene without attaching it to a node. Point i lies at (i, 2i, 3i), so a
// coordinate read from a file tells which point and axis it belongs to. Each inner vector lists
// the corners of one polygon as point indices, which must be below the number of points.
DezMesh* MakeMesh(DezScene* scene, int points, const std::vector<std::vector<int>>& polygons)
{
    DezMesh* mesh = DezMesh::Create(scene, "mesh");
    mesh->InitControlPoints(points);
    for (int i = 0; i < points; ++i)
        mesh->SetControlPointAt(DezVector4(i, 2 * i, 3 * i, 1), i);
    for (const auto& polygon : polygons)
    {
        mesh->BeginPolygon();
        for (int corner : polygon)
            mesh->AddPolygon(corner);
        mesh->EndPolygon();
    }
    return mesh;
}
} // namespace

TEST_F(Dez7WriterTest, PolygonEndsAreComplemented)
{
    // The end of a polygon is marked by storing its last corner v as ~v, which is -v - 1: corner 6
    // becomes -7. The third case shows why plain negation would not do, since a last corner 0 must
    // still turn negative and becomes -1. Without polygons the array is left out.
    struct Case
    {
        int points;
        std::vector<std::vector<int>> polygons;
        std::string expected;
    } cases[] = {
        {7, {{4, 5, 6}}, "4,5,-7"},
        {6, {{0, 1, 2, 3}, {3, 2, 4, 5}}, "0,1,2,-4,3,2,4,-6"},
        {3, {{1, 2, 0}}, "1,2,-1"},
        {3, {}, "<none>"},
    };
    for (const Case& c : cases)
    {
        // Each case gets a scene of its own, destroyed at the end of the pass, so its file holds
        // no mesh from an earlier case.
        DezScene* scene = DezScene::Create(mManager, "s");
        DezMesh* mesh = MakeMesh(scene, c.points, c.polygons);
        const std::string record = GeometryOf(Section(WriteFile(scene), "Objects"), mesh);
        EXPECT_EQ(ArrayOf(record, "PolygonVertexIndex"), c.expected) << record;
        EXPECT_NE(record.find("GeometryVersion: 124"), std::string::npos);
        scene->Destroy(true);
    }
}

TEST_F(Dez7WriterTest, MeshWithoutPointsKeepsHeaderAndProperties)
{
    DezMesh* mesh = MakeMesh(mScene, 0, {});
    // The record itself must exist, otherwise the two searches for missing fields would succeed on
    // empty text.
    const std::string record = GeometryOf(Section(WriteFile(mScene), "Objects"), mesh);
    EXPECT_FALSE(record.empty());
    EXPECT_EQ(record.find("GeometryVersion"), std::string::npos) << record;
    EXPECT_EQ(record.find("Vertices"), std::string::npos) << record;
}

TEST_F(Dez7WriterTest, SubdivisionFieldsOnlyAboveSmoothnessOne)
{
    DezMesh* mesh = MakeMesh(mScene, 3, {{0, 1, 2}});
    // Listed in the order the file must have them, which the loop below relies on.
    const char* fields[] = {"Smoothness: ",      "PreviewDivisionLevels: ", "RenderDivisionLevels: ",
                            "DisplaySubdivisions: ", "BoundaryRule: ",       "PreserveBorders: ",
                            "PreserveHardEdges: ", "PropagateEdgeHardness: "};
    for (int smoothness : {0, 1, 2})
    {
        mesh->SetMeshSmoothness(static_cast<DezMesh::ESmoothness>(smoothness));
        const std::string record = GeometryOf(Section(WriteFile(mScene), "Objects"), mesh);
        size_t last = 0;
        for (const char* field : fields)
        {
            size_t at = record.find(field);
            // For smoothness 0 and 1 every field must be missing, for 2 every field must be
            // present; one comparison covers both directions.
            EXPECT_EQ(at != std::string::npos, smoothness == 2) << field << "\n" << record;
            if (at != std::string::npos)
            {
                // Each field has to start after the one found before it, so this checks the order
                // as well as the presence.
                EXPECT_GT(at, last) << field;
                last = at;
            }
        }
        if (smoothness == 2)
        {
            EXPECT_NE(record.find("\t\tSmoothness: 2\n"), std::string::npos);
        }
    }
}

TEST_F(Dez7WriterTest, VerticesAreMovedByAPivotOnly)
{
    DezMesh* mesh = MakeMesh(mScene, 2, {});
    // The first write is the reference without a pivot: points 0 and 1 appear as they were set.
    // After the pivot is moved by 10 along x, the same points are written as 10,0,0 and 11,2,3.
    EXPECT_EQ(ArrayOf(GeometryOf(Section(WriteFile(mScene), "Objects"), mesh), "Vertices"), "0,0,0,1,2,3");
    DezAMatrix pivot;
    pivot.SetT(DezVector4(10, 0, 0));
    mesh->SetPivot(pivot);
    EXPECT_EQ(ArrayOf(GeometryOf(Section(WriteFile(mScene), "Objects"), mesh), "Vertices"), "10,0,0,11,2,3");
}

namespace
{
/// The block of the element "block: number" inside the record; empty when absent.
std::string Block(const std::string& record, const std::string& block, int number)
{
    size_t at = record.find("\t\t" + block + ": " + std::to_string(number) + " {");
    if (at == std::string::npos)
        return std::string();
    // The block ends at the first closing brace that follows a line break and exactly two tabs;
    // braces of nested fields have more tabs and are passed over. That pattern is four characters
    // long, so adding 4 keeps the brace in the result.
    return record.substr(at, record.find("\n\t\t}", at) + 4 - at);
}

// Creates an element of the given type on a layer and sets its two modes. The cast is unchecked,
// so E has to be the class that belongs to the type.
template <class E> E* Element(DezMesh* mesh, int layer, DezLayerElement::EType type, DezLayerElement::EMappingMode m,
                              DezLayerElement::EReferenceMode r)
{
    // Layers can only be appended, so asking for layer 1 on a mesh without layers creates layer 0
    // as well and leaves it empty.
    while (mesh->GetLayerCount() <= layer)
        mesh->CreateLayer();
    auto* e = static_cast<E*>(mesh->GetLayer(layer)->CreateLayerElementOfType(type));
    e->SetMappingMode(m);
    e->SetReferenceMode(r);
    return e;
}
} // namespace

TEST_F(Dez7WriterTest, NormalBlocksFollowTheTarget)
{
    DezMesh* mesh = MakeMesh(mScene, 3, {{0, 1, 2}});
    // Layer 0 stays empty on purpose: the element goes on layer 1 and must still come out as
    // number 0.
    mesh->CreateLayer();
    auto* n = Element<DezLayerElementNormal>(mesh, 1, DezLayerElement::eNormal, DezLayerElement::eByPolygonVertex,
                                             DezLayerElement::eDirect);
    n->SetName("n");
    // The fourth components 0.5 and 1 differ, so NormalsW shows that they are taken from the right
    // normals.
    n->GetDirectArray().Add(DezVector4(0, 0, 1, 0.5));
    n->GetDirectArray().Add(DezVector4(0, 1, 0, 1));
    n->GetIndexArray().Add(1); // never written in direct mode
    // The two versions differ in two places: DEZ201400 writes block version 102 and the NormalsW
    // array, DEZ201300 writes 101 and drops the fourth components.
    struct Case
    {
        const char* version;
        std::string block;
    } cases[] = {
        {"DEZ201400", "LayerElementNormal: 0 {\n\t\t\tVersion: 102\n\t\t\tName: \"n\"\n"
                      "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
                      "\t\t\tNormals: *6 {\n\t\t\t\ta: 0,0,1,0,1,0\n\t\t\t} \n\t\t\tNormalsW: *2 {\n\t\t\t\ta: 0.5,1\n"
                      "\t\t\t} \n\t\t}"},
        {"DEZ201300", "LayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"n\"\n"
                      "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n"
                      "\t\t\tNormals: *6 {\n\t\t\t\ta: 0,0,1,0,1,0\n\t\t\t} \n\t\t}"},
    };
    for (const Case& c : cases)
    {
        const std::string record = GeometryOf(Section(WriteFile(mScene, DezWriterDez7::eAscii, c.version), "Objects"), mesh);
        // Block returns the text with its two leading tabs, which are cut off here. If the block
        // were missing, substr would throw on the empty string and end the test.
        EXPECT_EQ(Block(record, "LayerElementNormal", 0).substr(2), c.block) << record;
        // The empty layer 0 is not written; layer 1 becomes "Layer" 0.
        EXPECT_EQ(Count(record, "\t\tLayer: "), 1) << record;
        EXPECT_NE(record.find("\t\tLayer: 0 {\n\t\t\tVersion: 100\n\t\t\tLayerElement:  {\n\t\t\t\tType: "
                              "\"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n"),
                  std::string::npos)
            << record;
    }
    // The index entry added earlier now has to appear, which shows that the mode decides whether
    // it is written and not the content of the array.
    n->SetReferenceMode(DezLayerElement::eIndexToDirect);
    EXPECT_EQ(ArrayOf(GeometryOf(Section(WriteFile(mScene), "Objects"), mesh), "NormalsIndex"), "1");
}

TEST_F(Dez7WriterTest, ElementsLeftOutByTheirModes)
{
    DezMesh* mesh = MakeMesh(mScene, 3, {{0, 1, 2}});
    using L = DezLayerElement;
    // The colours come as a pair: the one on layer 0 uses index mode without a direct array to
    // point into and must be left out, the one on layer 1 is direct and must be written.
    auto* indexColors = Element<DezLayerElementVertexColor>(mesh, 0, L::eVertexColor, L::eByControlPoint, L::eIndex);
    auto* colors = Element<DezLayerElementVertexColor>(mesh, 1, L::eVertexColor, L::eByControlPoint, L::eDirect);
    colors->GetDirectArray().Add(DezColor(1, 0.5, 0, 1));
    // Smoothing per polygon corner is left out, while smoothing per edge is written.
    auto* cornerSmoothing = Element<DezLayerElementSmoothing>(mesh, 0, L::eSmoothing, L::eByPolygonVertex, L::eDirect);
    auto* edgeSmoothing = Element<DezLayerElementSmoothing>(mesh, 1, L::eSmoothing, L::eByEdge, L::eDirect);
    edgeSmoothing->GetDirectArray().Add(1);
    auto* allSame = Element<DezLayerElementMaterial>(mesh, 0, L::eMaterial, L::eAllSame, L::eIndexToDirect);
    // Three equal entries for a mapping that needs one: the file must hold a single 3.
    for (int i = 0; i < 3; ++i)
        allSame->GetIndexArray().Add(3);
    Element<DezLayerElementMaterial>(mesh, 1, L::eMaterial, L::eAllSame, L::eIndexToDirect); // no index at all
    auto* odd = Element<DezLayerElementPolygonGroup>(mesh, 2, L::ePolygonGroup, L::eByPolygon, L::eIndex);
    // Neither number is a mode the tokens know, so the file gets the fallback words
    // "NoMappingInformation" and "Direct".
    odd->SetMappingMode(static_cast<L::EMappingMode>(7));
    odd->SetReferenceMode(static_cast<L::EReferenceMode>(5)); // token "Direct", yet not the direct mode
    auto* uvIndex = static_cast<DezLayerElementUV*>(mesh->GetLayer(0)->CreateLayerElementOfType(L::eTextureDiffuse, true));
    // An index-only UV set, which must be left out just like the index-only colours.
    uvIndex->SetReferenceMode(L::eIndex);
    auto* uv = static_cast<DezLayerElementUV*>(mesh->GetLayer(1)->CreateLayerElementOfType(L::eTextureDiffuse, true));
    uv->SetMappingMode(static_cast<L::EMappingMode>(7));
    uv->GetDirectArray().Add(DezVector2(0.25, 0.5));
    (void)indexColors;
    (void)cornerSmoothing;
    // A geometry no node uses loses its material elements before the write.
    DezNode* user = DezNode::Create(mScene, "user");
    mScene->GetRootNode()->AddChild(user);
    user->SetNodeAttribute(mesh);

    const std::string record = GeometryOf(Section(WriteFile(mScene), "Objects"), mesh);
    EXPECT_EQ(Block(record, "LayerElementColor", 0), "");
    // The written colour element keeps the number 1 of its layer, although no colour block 0
    // exists.
    EXPECT_NE(Block(record, "LayerElementColor", 1).find("\t\t\tColors: *4 {\n\t\t\t\ta: 1,0.5,0,1\n"),
              std::string::npos)
        << record;
    EXPECT_EQ(Block(record, "LayerElementSmoothing", 0), "");
    EXPECT_NE(Block(record, "LayerElementSmoothing", 1).find("Version: 102"), std::string::npos) << record;
    EXPECT_EQ(ArrayOf(Block(record, "LayerElementMaterial", 0), "Materials"), "3");
    EXPECT_NE(Block(record, "LayerElementMaterial", 1), "");
    // An all-same material without an index still gets its block, only without the Materials
    // array.
    EXPECT_EQ(ArrayOf(Block(record, "LayerElementMaterial", 1), "Materials"), "<none>");
    EXPECT_NE(Block(record, "LayerElementPolygonGroup", 0)
                  .find("\"NoMappingInformation\"\n\t\t\tReferenceInformationType: \"Direct\""),
              std::string::npos)
        << record;
    // UV sets are numbered by what is written. The set on layer 0 was dropped, so the one on layer
    // 1 becomes number 0, unlike colours and smoothing, which keep their layer's number.
    const std::string uvBlock = Block(record, "LayerElementUV", 0);
    EXPECT_NE(uvBlock.find("MappingInformationType: \"NoMappingInformation\""), std::string::npos) << record;
    EXPECT_EQ(ArrayOf(uvBlock, "UV"), "0.25,0.5");
    EXPECT_EQ(Block(record, "LayerElementUV", 1), "");

    // Layers list only written elements: layer 0 names its material alone, layer 1
    // its colour, smoothing, material and UV set under their own numbers.
    const size_t layer1 = record.find("\t\tLayer: 1 {");
    ASSERT_NE(layer1, std::string::npos) << record;
    // Takes the text from the start of layer 0 up to layer 1, so entries of the second layer
    // cannot be counted for the first.
    const std::string first = record.substr(record.find("\t\tLayer: 0 {"), layer1 - record.find("\t\tLayer: 0 {"));
    EXPECT_EQ(Count(first, "LayerElement: "), 1) << first;
    EXPECT_NE(first.find("\"LayerElementMaterial\"\n\t\t\t\tTypedIndex: 0"), std::string::npos) << first;
    const std::string second = record.substr(layer1);
    EXPECT_NE(second.find("\"LayerElementColor\"\n\t\t\t\tTypedIndex: 1"), std::string::npos) << second;
    EXPECT_NE(second.find("\"LayerElementSmoothing\"\n\t\t\t\tTypedIndex: 1"), std::string::npos) << second;
    // The layer entry must use the same number as the block it refers to, so layer 1 names UV set
    // 0.
    EXPECT_NE(second.find("\"LayerElementUV\"\n\t\t\t\tTypedIndex: 0"), std::string::npos) << second;
}

TEST(Dez7Tokens, ModeAndBlendTokens)
{
    // Unknown values fall back to a fixed token instead of failing, here for a mapping mode, a
    // reference mode and, further down, blend mode 40.
    EXPECT_STREQ(GetMappingModeToken(static_cast<DezLayerElement::EMappingMode>(7)), "NoMappingInformation");
    EXPECT_STREQ(GetMappingModeToken(DezLayerElement::eByControlPoint), "ByVertice");
    EXPECT_STREQ(GetReferenceModeToken(static_cast<DezLayerElement::EReferenceMode>(5)), "Direct");
    // The tab at the end belongs to this token and to the one for 17. The comparison is exact, so
    // trimming either would be noticed here.
    EXPECT_STREQ(GetBlendModeToken(12), "Screen\t");
    EXPECT_STREQ(GetBlendModeToken(17), "Hardlight\t");
    EXPECT_STREQ(GetBlendModeToken(31), "MaxBlend");
    EXPECT_STREQ(GetBlendModeToken(40), "Normal");
}

TEST_F(Dez7WriterTest, LayeredTextureIndexToConnectionIndex)
{
    DezNode* node = AddNode("n");
    DezTexture* first = DezFileTexture::Create(mScene, "first");
    DezTexture* second = DezFileTexture::Create(mScene, "second");
    DezTexture* loose = DezFileTexture::Create(mScene, "loose");
    // The material is connected before the textures, so a position counted over all sources would
    // be off by one.
    node->ConnectSrcObject(DezSurfacePhong::Create(mScene, "material")); // not a texture
    node->ConnectSrcObject(first);
    node->ConnectSrcObject(second);
    // Created with a null container rather than in the scene, and destroyed by hand at the end of
    // the test.
    DezLayerElementTexture* element = DezLayerElementTexture::Create(nullptr, "textures");
    for (DezTexture* texture : {second, first, loose})
        element->GetDirectArray().Add(texture);
    // The lookup takes two steps. Index 0 reads entry 1, entry 1 of the direct array is "first",
    // and that is texture 0 of the node. Index 3 reads entry 7, but the direct array has only
    // three textures, so the answer is -1.
    for (int entry : {1, 0, 2, 7})
        element->GetIndexArray().Add(entry);
    struct Case
    {
        int index;
        int expected;
    } cases[] = {
        {0, 0},  // first: the node's first texture
        {1, 1},  // second
        {2, -1}, // a texture the node does not have
        {3, -1}, // an entry outside the direct array
        {4, -1}, // outside the index array
        {-1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DezWriterDez7_Impl::MapLayeredTextureIndexToConnectionIndex(node, element, c.index), c.expected)
            << c.index;
    // A null node or a null element is a permitted argument and gives -1, the same answer as a
    // texture that is not found.
    EXPECT_EQ(DezWriterDez7_Impl::MapLayeredTextureIndexToConnectionIndex(nullptr, element, 0), -1);
    EXPECT_EQ(DezWriterDez7_Impl::MapLayeredTextureIndexToConnectionIndex(node, nullptr, 0), -1);
    element->Destroy();
}

TEST_F(Dez7WriterTest, BinaryMeshArraysReadBackInEveryCompression)
{
    // Large enough to pass the compression threshold.
    const int side = 40;
    std::vector<std::vector<int>> quads;
    // A grid of 40 by 40 points gives 39 by 39 quads. The corners run round each cell: the quad at
    // x 0, y 0 is 0, 1, 41, 40.
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
            quads.push_back({y * side + x, y * side + x + 1, (y + 1) * side + x + 1, (y + 1) * side + x});
    DezMesh* mesh = MakeMesh(mScene, side * side, quads);
    mesh->InitNormals();
    // Each normal carries its own index as fourth component, so any value read back tells which
    // position it came from.
    for (int i = 0; i < side * side; ++i)
        mesh->GetElementNormal()->GetDirectArray().SetAt(i, DezVector4(0, 0, 1, i));
    for (bool compress : {true, false})
    {
        // The same mesh is written with and without compression, and the reads below must give the
        // same values both times.
        SetOption("Compress_Arrays", compress);
        WriteFile(mScene, DezWriterDez7::eBinary, "DEZ202000", nullptr, "mesh.dez");
        ReadBack r(Path("mesh.dez"), DezIO::eBinary64);
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        ASSERT_TRUE(r.Enter("Objects"));
        ASSERT_TRUE(r.EnterRecord("Geometry", IdOf(mesh)));
        const std::vector<double> vertices = r.Array<double>("Vertices");
        ASSERT_EQ(vertices.size(), size_t(3 * side * side));
        // Point 77 has z = 3 * 77 = 231, and three numbers per point place it at 3 * 77 + 2. A
        // value deep in the array shows that the content is right and not only the size.
        EXPECT_EQ(vertices[3 * 77 + 2], 3.0 * 77);
        const std::vector<int> corners = r.Array<int>("PolygonVertexIndex");
        ASSERT_EQ(corners.size(), 4 * quads.size());
        // The first quad ends in point 40, stored as -41. The next entry begins the second quad
        // and is not complemented.
        EXPECT_EQ(corners[3], ~quads[0][3]);
        EXPECT_EQ(corners[4], quads[1][0]);
        ASSERT_TRUE(r.Enter("LayerElementNormal"));
        const std::vector<double> w = r.Array<double>("NormalsW");
        ASSERT_EQ(w.size(), size_t(side * side));
        EXPECT_EQ(w[123], 123.0);
    }
}

TEST(Dez7Tokens, ParametricGeometryTokensAndLineEnds)
{
    // The two form numberings run in opposite directions: 0 is "Periodic" here but "Open" for
    // curves, and 2 is the reverse. The functions are therefore not interchangeable.
    EXPECT_STREQ(GetNurbsFormToken(0), "Periodic");
    EXPECT_STREQ(GetNurbsFormToken(2), "Open");
    EXPECT_STREQ(GetNurbsFormToken(9), "Open");
    EXPECT_STREQ(GetNurbsCurveFormToken(0), "Open");
    EXPECT_STREQ(GetNurbsCurveFormToken(2), "Periodic");
    EXPECT_STREQ(GetPatchTypeToken(3), "BSpline");
    EXPECT_STREQ(GetPatchTypeToken(4), "Linear");
    // Unlike the form tokens, an unknown patch type has no fallback and gives a null pointer,
    // which callers have to expect.
    EXPECT_EQ(GetPatchTypeToken(7), nullptr);
    const int indices[] = {0, 1, 2, 3};
    // The ends are positions in the index array, and the index at each one is complemented: ends 1
    // and 3 turn 0,1,2,3 into 0,-2,2,-4. A repeated end must count once, since complementing twice
    // would restore the index. Positions outside the array, such as 9 and -1, are ignored.
    struct Case
    {
        std::vector<int> ends;
        std::vector<int> expected;
    } cases[] = {{{1, 3}, {0, -2, 2, -4}}, {{1, 3, 3}, {0, -2, 2, -4}}, {{3, 9, -1}, {0, 1, 2, -4}}};
    for (const Case& c : cases)
        EXPECT_EQ(MarkLineEnds(indices, 4, c.ends.data(), static_cast<int>(c.ends.size())), c.expected);
}

TEST_F(Dez7WriterTest, UserDataColumnsByType)
{
    DezMesh* mesh = MakeMesh(mScene, 3, {{0, 1, 2}});
    mesh->CreateLayer();
    // Types and names are matched by position, so column 0 is the float "weight" and column 1 the
    // string "label".
    DezArray<DezDataType> types;
    types.Add(DezFloatDT);
    types.Add(DezStringDT);
    DezArray<const char*> names;
    names.Add("weight");
    names.Add("label");
    DezLayerElementUserData* data = DezLayerElementUserData::Create(mesh, "data", 7, types, names);
    data->SetMappingMode(DezLayerElement::eByControlPoint);
    mesh->GetLayer(0)->SetUserData(data);
    // The array comes back as an untyped pointer, so the cast has to name the type given for
    // column 0. The second column is left empty.
    auto* weights = static_cast<DezLayerElementArrayTemplate<float>*>(data->GetDirectArrayVoid(0));
    ASSERT_NE(weights, nullptr);
    weights->Add(0.5f);
    weights->Add(2.0f);
    const std::string block = FieldsOf(GeometryOf(Section(WriteFile(mScene), "Objects"), mesh));
    const size_t at = block.find("LayerElementUserData: 0 {");
    ASSERT_NE(at, std::string::npos) << block;
    // The filled column has type, name and values. The empty one keeps its type and name but gets
    // no UserData array, so the column count survives in the file.
    const std::string expected =
        "\t\t\tUserDataId: 7\n\t\t\tUserDataArray:  {\n\t\t\t\tUserDataType: \"Float\"\n"
        "\t\t\t\tUserDataName: \"weight\"\n\t\t\t\tUserData: *2 {\n\t\t\t\t\ta: 0.5,2\n\t\t\t\t} \n\t\t\t}\n"
        "\t\t\tUserDataArray:  {\n\t\t\t\tUserDataType: \"KString\"\n\t\t\t\tUserDataName: \"label\"\n\t\t\t}\n";
    EXPECT_NE(block.find(expected, at), std::string::npos) << block;
}

namespace
{

// Materials a mesh's element holds reach the file as connections to the node.
TEST_F(Dez7WriterTest, ElementMaterialsAreConnectedToTheNodeBeforeTheWrite)
{
    DezMesh* mesh = MakeMesh(mScene, 3, {{0, 1, 2}});
    DezNode* node = DezNode::Create(mScene, "user");
    mScene->GetRootNode()->AddChild(node);
    node->SetNodeAttribute(mesh);
    DezSurfaceMaterial* material = DezSurfacePhong::Create(mScene, "held");
    mesh->CreateLayer();
    auto* element = DezLayerElementMaterial::Create(mesh, "");
    auto& proxy = static_cast<DezLayerElementMaterial::LayerElementArrayProxy&>(element->GetDirectArray());
    // The material is added while the proxy has no container, and the mesh is put back afterwards.
    // That way the element holds the material without the node being connected to it, the starting
    // state that the assertion below confirms.
    proxy.SetContainer(nullptr, 0);
    proxy.Add(material);
    proxy.SetContainer(mesh, 0);
    element->SetReferenceMode(DezLayerElement::eDirect);
    mesh->GetLayer(0)->SetMaterials(element);
    ASSERT_FALSE(node->IsConnectedSrcObject(material));

    const std::string connections = Section(WriteFile(mScene), "Connections");
    // The connection is made in the scene itself and is still there after the write.
    EXPECT_TRUE(node->IsConnectedSrcObject(material));
    EXPECT_NE(connections.find("Material::held, Model::user"), std::string::npos) << connections;
}

} // namespace
