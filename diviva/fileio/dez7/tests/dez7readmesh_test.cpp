// Mesh records and layer elements read by the DEZ 7 reader, over small
// hand-written ASCII files.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/fileio/dez7/tests/dez7readvalues.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezusernotification.h"

#include <cstring>

#include <sstream>

namespace diviva::testing
{
namespace
{

// Wraps `fields` in a file body with a single mesh record named "m", the name ReadMesh looks up
// afterwards.
std::string MeshFile(const std::string& fields)
{
    return "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Geometry\" {\n\t}\n}\nObjects:  {\n"
           "\tGeometry: 100, \"Geometry::m\", \"Mesh\" {\n" +
           fields + "\t}\n}\n";
}

/// A unit grid of `n` points along x.
std::string Points(int n)
{
    // For n = 2 the list is "0,0,0,1,0,0"; n = 0 leaves it empty, which the case without points
    // relies on.
    std::string values;
    for (int i = 0; i < n; ++i)
        values += (i ? "," : "") + std::to_string(i) + ",0,0";
    return Values("Vertices", values);
}

// The corners of the polygons as one comma-separated list in the file's form, where the last
// corner of a polygon is stored negative to close it: {0, 1, 2, 3} becomes "0,1,2,-4".
std::string Polygons(const std::vector<std::vector<int>>& mesh)
{
    std::string out;
    for (size_t p = 0; p < mesh.size(); ++p)
        for (size_t i = 0; i < mesh[p].size(); ++i)
        {
            // -v - 1 rather than -v, so that corner 0 can close a polygon too: it is stored as -1.
            const int v = i + 1 == mesh[p].size() ? -mesh[p][i] - 1 : mesh[p][i];
            out += (out.empty() ? "" : ",") + std::to_string(v);
        }
    return out;
}

// A layer record that places elements by type name and typed index. The index counts the blocks of
// that type in their order in the mesh record, as ValuesAndPlacement shows.
std::string Layer(int number, const std::vector<std::pair<const char*, int>>& entries)
{
    std::string text = "\t\tLayer: " + std::to_string(number) + " {\n\t\t\tVersion: 100\n";
    for (const auto& entry : entries)
        text += std::string("\t\t\tLayerElement:  {\n\t\t\t\tType: \"") + entry.first + "\"\n\t\t\t\tTypedIndex: " +
                std::to_string(entry.second) + "\n\t\t\t}\n";
    return text + "\t\t}\n";
}

// An element block with its mapping, its reference mode and its ready-made `arrays`. The block
// number is 0 in each one, so two blocks of the same type differ just by their position in the
// record.
std::string Element(const char* block, int version, const char* mapping, const char* reference,
                    const std::string& arrays)
{
    return std::string("\t\t") + block + ": 0 {\n\t\t\tVersion: " + std::to_string(version) +
           "\n\t\t\tName: \"n\"\n\t\t\tMappingInformationType: \"" + mapping +
           "\"\n\t\t\tReferenceInformationType: \"" + reference + "\"\n" + arrays + "\t\t}\n";
}

// The corners of polygon `p` as text such as "0 1 2", so that a whole polygon is compared in one
// expectation and a mismatch prints readably.
std::string Polygon(const DezMesh& mesh, int p)
{
    std::ostringstream out;
    for (int i = 0; i < mesh.GetPolygonSize(p); ++i)
        out << (i ? " " : "") << mesh.GetPolygonVertex(p, i);
    return out.str();
}

} // namespace

// Adds a one-call read of a hand-written mesh to the reader fixture.
class Dez7ReadMeshTest : public Dez7ReaderTest
{
protected:
    // Returns null when the reader dropped the mesh but read the rest of the file; a failed read
    // is reported here, so callers test the pointer before they use it.
    DezMesh* ReadMesh(const std::string& fields, bool relaxed = false)
    {
        // Set on each call, to false as well, so that a relaxed case does not carry over to the
        // next one.
        mSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", relaxed);
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(Ascii(MeshFile(fields))), &ok);
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        return static_cast<DezMesh*>(scene->FindSrcObject("m"));
    }
};

// Checks how the index list is cut into polygons. In "0,1,-3,2,-4" the -3 closes with corner 2 and
// the -4 with corner 3, giving "0 1 2" and "2 3"; a list that ends without a negative value still
// makes a polygon. Corner 3 on three points drops the mesh in a strict read and is kept in a
// relaxed one, where the lowest int is expected as 2147483646.
TEST_F(Dez7ReadMeshTest, PolygonsEndAtNegativeCornersAndAreChecked)
{
    struct Case
    {
        const char* name;
        int points;
        const char* indices;
        bool relaxed;
        std::vector<std::string> polygons; ///< empty: the mesh is dropped
        DezStatus::EStatusCode code;
    } cases[] = {
        {"two", 4, "0,1,-3,2,-4", false, {"0 1 2", "2 3"}, DezStatus::eSuccess},
        {"single", 1, "-1", false, {"0"}, DezStatus::eSuccess},
        {"open", 3, "0,1,2", false, {"0 1 2"}, DezStatus::eSuccess},
        {"outside", 3, "0,1,-4", false, {}, DezStatus::eIndexOutOfRange},
        {"outsideRelaxed", 3, "0,1,-4", true, {"0 1 3"}, DezStatus::eSuccess},
        {"noPointsRelaxed", 0, "0,1,-3", true, {"0 1 2"}, DezStatus::eSuccess},
        {"lowestRelaxed", 3, "0,1,-2147483648,2,-1", true, {"0 1 2147483646", "2 0"}, DezStatus::eSuccess},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DezMesh* mesh = ReadMesh(Points(c.points) + Values("PolygonVertexIndex", c.indices), c.relaxed);
        // ReadMesh has already expected the read itself to succeed, so an index out of range costs
        // the mesh and not the file.
        if (c.polygons.empty())
        {
            EXPECT_EQ(mesh, nullptr);
            EXPECT_EQ(mReadStatus.GetCode(), c.code);
            EXPECT_STREQ(mReadStatus.GetErrorString(),
                         "[Mesh] Bad value in array (PolygonVertexIndex) would cause an out of bounds access");
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetControlPointsCount(), c.points);
        // The record holds no layer block, yet the mesh is expected to have its layer 0.
        EXPECT_NE(mesh->GetLayer(0), nullptr);
        ASSERT_EQ(mesh->GetPolygonCount(), int(c.polygons.size()));
        for (size_t p = 0; p < c.polygons.size(); ++p)
            EXPECT_EQ(Polygon(*mesh, int(p)), c.polygons[p]);
    }
}

// The normals stand after the damaged edges in the record, so finding them in layer 0 proves that
// reading went on past the error.
TEST_F(Dez7ReadMeshTest, PointsEdgesAndSubdivision)
{
    // Ten values give three points; a bad edge is reported and the mesh read on.
    DezMesh* mesh = ReadMesh(Values("Vertices", "1,2,3,4,5,6,7,8,9,10") + Values("PolygonVertexIndex", "0,1,-3") +
                             Values("Edges", "0,-1,2,3") + "\t\tBoundaryRule: 2\n" +
                             Element("LayerElementNormal", 101, "ByVertice", "Direct",
                                     Values("Normals", "0,0,1,0,0,1,0,0,1")) +
                             Layer(0, {{"LayerElementNormal", 0}}));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetControlPointsCount(), 3);
    // The last full triple, 7, 8, 9, is the third point and the tenth value is ignored. The fourth
    // component is 0, as the file stores three coordinates per point.
    EXPECT_EQ(mesh->GetControlPointAt(2), DezVector4(7, 8, 9, 0));
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eIndexOutOfRange);
    EXPECT_STREQ(mReadStatus.GetErrorString(), "[Mesh] Bad value in array (Edges) would cause an out of bounds access");
    // The mesh has three corners, so -1 and 3 lie outside 0..2. They are replaced by 0 rather than
    // removed, which keeps the count at 4 and the valid entries in their places.
    ASSERT_EQ(mesh->GetMeshEdgeCount(), 4);
    EXPECT_EQ(mesh->mEdgeArray[0], 0);
    EXPECT_EQ(mesh->mEdgeArray[1], 0);
    EXPECT_EQ(mesh->mEdgeArray[2], 2);
    EXPECT_EQ(mesh->mEdgeArray[3], 0);
    // Without "Smoothness" the subdivision fields are not read.
    EXPECT_EQ(mesh->GetBoundaryRule(), DezMesh::eLegacy);
    ASSERT_NE(mesh->GetLayer(0)->GetNormals(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals()->GetDirectArray().GetCount(), 3);
}

// Reads one element per case onto the same mesh and checks the message and the items that survive.
// An array of the wrong length or an index out of bounds empties both arrays of the element, but
// the element stays in its layer and the mesh is kept. A relaxed read leaves the seven normals as
// they are and reports nothing.
TEST_F(Dez7ReadMeshTest, ElementCountsAndIndicesAreChecked)
{
    // Eight points and two quads make 8 items by vertex, 8 by polygon vertex and 2 by polygon, the
    // counts the cases are measured against.
    const std::string quad = Points(8) + Values("PolygonVertexIndex", Polygons({{0, 1, 2, 3}, {4, 5, 6, 7}}));
    // With IndexToDirect the index array must have the full length, while the direct array may
    // have a different one: two normals serve eight corners. Index 2 is past those two normals and
    // is refused. An index of -1 passes by polygon vertex but is refused by vertex. Messages may
    // use another name than the file does: the ColorIndex array is reported as VertexColorsIndex.
    struct Case
    {
        const char* name;
        std::string element;
        bool relaxed;
        const char* message; ///< null: no status
        int direct;          ///< direct items kept
        int indices;         ///< index items kept
    } cases[] = {
        {"sevenNormals", Element("LayerElementNormal", 101, "ByVertice", "Direct", Values("Normals", "0,0,1,0,0,1,0,0,1,0,0,1,0,0,1,0,0,1,0,0,1")),
         false, "[LayerElement] Bad number of elements in array (Normals)", 0, 0},
        {"sevenNormalsRelaxed", Element("LayerElementNormal", 101, "ByVertice", "Direct", Values("Normals", "0,0,1,0,0,1,0,0,1,0,0,1,0,0,1,0,0,1,0,0,1")),
         true, nullptr, 7, 0},
        {"indexToDirectAnyCount", Element("LayerElementNormal", 101, "ByPolygonVertex", "IndexToDirect",
                                          Values("Normals", "0,0,1,0,1,0") + Values("NormalsIndex", "0,1,0,1,-1,0,1,0")),
         false, nullptr, 2, 8},
        {"indexPastDirect", Element("LayerElementNormal", 101, "ByPolygonVertex", "IndexToDirect",
                                    Values("Normals", "0,0,1,0,1,0") + Values("NormalsIndex", "0,1,0,1,2,0,1,0")),
         false, "[LayerElement] Bad value in array (NormalsIndex) would cause an out of bounds access", 0, 0},
        {"minusOneByVertex", Element("LayerElementUV", 101, "ByVertice", "IndexToDirect",
                                     Values("UV", "0,0,1,1") + Values("UVIndex", "0,1,0,1,-1,0,1,0")),
         false, "[LayerElement] Bad value in array (UVIndex) would cause an out of bounds access", 0, 0},
        {"shortIndex", Element("LayerElementColor", 101, "ByPolygonVertex", "IndexToDirect",
                               Values("Colors", "1,0,0,1") + Values("ColorIndex", "0,0,0")),
         false, "[LayerElement] Bad number of elements in array (VertexColorsIndex)", 0, 0},
        {"polygonGroupIndex", Element("LayerElementPolygonGroup", 101, "ByPolygon", "Index", Values("PolygonGroup", "0,0")),
         false, "[LayerElement] Bad value in array (PolygonGroup) would cause an out of bounds access", 0, 0},
        {"smoothingBools", Element("LayerElementSmoothing", 100, "ByPolygon", "Direct", Values("Smoothing", "1,0")),
         false, nullptr, 2, 0},
        {"creaseMissing", Element("LayerElementEdgeCrease", 100, "ByPolygon", "Direct", ""), false,
         "[LayerElement] Bad number of elements in array (Crease)", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Skips the two tabs that Element() puts first; the text from there to the ':' is the
        // block's type name, for example "LayerElementNormal", which the layer entry needs.
        const char* block = c.element.c_str() + 2;
        const std::string type(block, std::strchr(block, ':'));
        DezMesh* mesh = ReadMesh(quad + c.element + Layer(0, {{type.c_str(), 0}}), c.relaxed);
        ASSERT_NE(mesh, nullptr);
        if (c.message)
            EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
        else
            EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eSuccess) << mReadStatus.GetErrorString();
        DezLayer* layer = mesh->GetLayer(0);
        ASSERT_NE(layer, nullptr);
        DezLayerElement* element = nullptr;
        // Types count from 1 and the table of names from 0, hence t - 1. UVs are left out of the
        // search and fetched through GetUVs() when nothing else matched.
        for (int t = 1; t <= DezLayerElement::sTypeNonTextureCount && !element; ++t)
            if (t != DezLayerElement::eUV && type == DezLayerElement::sNonTextureNames[t - 1])
                element = layer->GetLayerElementOfType(static_cast<DezLayerElement::EType>(t));
        if (!element)
            element = layer->GetUVs();
        ASSERT_NE(element, nullptr) << "an emptied element is still placed";
        // Stays -1 if none of the casts below fits, so an element of another value type fails the
        // comparison instead of passing as empty.
        int direct = -1, indices = -1;
        // The arrays belong to the typed template, so the value type has to be found first:
        // four-component vectors for normals, two-component ones for UVs, then colors, ints for
        // smoothing and polygon groups, and doubles for creases.
        if (auto* n = dynamic_cast<DezLayerElementTemplate<DezVector4>*>(element))
            direct = n->GetDirectArray().GetCount(), indices = n->GetIndexArray().GetCount();
        else if (auto* u = dynamic_cast<DezLayerElementTemplate<DezVector2>*>(element))
            direct = u->GetDirectArray().GetCount(), indices = u->GetIndexArray().GetCount();
        else if (auto* k = dynamic_cast<DezLayerElementTemplate<DezColor>*>(element))
            direct = k->GetDirectArray().GetCount(), indices = k->GetIndexArray().GetCount();
        else if (auto* i = dynamic_cast<DezLayerElementTemplate<int>*>(element))
            direct = i->GetDirectArray().GetCount(), indices = i->GetIndexArray().GetCount();
        else if (auto* d = dynamic_cast<DezLayerElementTemplate<double>*>(element))
            direct = d->GetDirectArray().GetCount(), indices = d->GetIndexArray().GetCount();
        EXPECT_EQ(direct, c.direct);
        EXPECT_EQ(indices, c.indices);
    }
}

// Puts elements of two versions into one mesh, the first of each type on layer 0 and the second on
// layer 2, to check how the version changes the values and how layer entries find their place.
TEST_F(Dez7ReadMeshTest, ValuesAndPlacement)
{
    const std::string mesh3 = Points(3) + Values("PolygonVertexIndex", "0,1,-3");
    // Smoothing of version 100 as bools, of version 102 as ints; W values from version 102.
    DezMesh* mesh = ReadMesh(
        mesh3 + Element("LayerElementSmoothing", 100, "ByVertice", "Direct", Values("Smoothing", "1,0,1")) +
        Element("LayerElementSmoothing", 102, "ByVertice", "Direct", Values("Smoothing", "5,0,7")) +
        Element("LayerElementNormal", 102, "ByVertice", "Direct", Values("Normals", "0,0,1,0,1,0,1,0,0") +
                                                                      Values("NormalsW", "2,3,4")) +
        Element("LayerElementNormal", 101, "ByVertice", "Direct", Values("Normals", "0,0,1,0,1,0,1,0,0") +
                                                                      Values("NormalsW", "2,3,4")) +
        "\t\tLayerElementUserData: 0 {\n\t\t\tUserDataId: 3\n\t\t\tUserDataArray:  {\n\t\t\t\tUserDataType: "
        "\"KString\"\n\t\t\t\tUserDataName: \"s\"\n\t\t\t}\n\t\t}\n" +
        Layer(0, {{"LayerElementSmoothing", 0}, {"LayerElementNormal", 0}, {"LayerElementUserData", 0},
                  {"LayerElementMaterial", 0}, {"LayerElementTexture", 1}}) +
        Layer(2, {{"LayerElementSmoothing", 1}, {"LayerElementNormal", 1}}));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eSuccess) << mReadStatus.GetErrorString();
    DezLayer* layer0 = mesh->GetLayer(0);
    auto& smooth = layer0->GetSmoothing()->GetDirectArray();
    // The version 100 smoothing, stored as bools, arrives in an int array as 1, 0, 1.
    EXPECT_EQ((std::vector<int>{smooth.GetAt(0), smooth.GetAt(1), smooth.GetAt(2)}), (std::vector<int>{1, 0, 1}));
    // Version 102 takes the fourth component from NormalsW: the second normal is 0, 1, 0 and its W
    // is 3.
    EXPECT_EQ(layer0->GetNormals()->GetDirectArray().GetAt(1), DezVector4(0, 1, 0, 3));
    EXPECT_EQ(layer0->GetUserData(), nullptr) << "a KString column makes no element";
    // The layer names a material element the record does not contain, and one mapped to the whole
    // mesh is made for it. The texture entry, equally without a block, makes nothing.
    ASSERT_NE(layer0->GetMaterials(), nullptr);
    EXPECT_EQ(layer0->GetMaterials()->GetMappingMode(), DezLayerElement::eAllSame);
    EXPECT_EQ(layer0->GetTextures(DezLayerElement::eTextureDiffuse), nullptr);
    // "Layer" 2 on a one-layer mesh: the first entry appends layer 1 and is dropped.
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    EXPECT_EQ(mesh->GetLayer(1)->GetSmoothing(), nullptr);
    EXPECT_EQ(mesh->GetLayer(2)->GetSmoothing(), nullptr);
    // Typed index 1 picked the second normal block although both blocks are numbered 0. That block
    // is version 101, whose NormalsW is ignored, so the fourth component is 0 here and not 3.
    ASSERT_NE(mesh->GetLayer(2)->GetNormals(), nullptr);
    EXPECT_EQ(mesh->GetLayer(2)->GetNormals()->GetDirectArray().GetAt(1), DezVector4(0, 1, 0, 0));
}

} // namespace diviva::testing

namespace diviva::testing
{

// Sends a mesh with a quad and a triangle, normals by point and indexed UVs through the writer and
// the reader, as text and as binary. The values are derived from their index, so an item that
// moved to another place would show.
TEST_F(Dez7ReadMeshTest, WrittenMeshesReadBackWithTheirLayers)
{
    for (auto mode : {DezWriterDez7::eAscii, DezWriterDez7::eBinary})
    {
        SCOPED_TRACE(int(mode));
        DezScene* source = DezScene::Create(mManager, "source");
        DezMesh* mesh = DezMesh::Create(source, "quad");
        mesh->InitControlPoints(5);
        for (int i = 0; i < 5; ++i)
            mesh->SetControlPointAt(DezVector4(i, 2 * i, 3 * i, 0), i);
        // The two polygons have different sizes, 4 and 3 corners, so the reader has to find the
        // boundary between them from the stored list.
        for (const auto& polygon : std::vector<std::vector<int>>{{0, 1, 2, 3}, {3, 2, 4}})
        {
            mesh->BeginPolygon();
            for (int corner : polygon)
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        DezLayer* layer = mesh->GetLayer(0);
        auto* normals = DezLayerElementNormal::Create(mesh, "");
        normals->SetMappingMode(DezLayerElement::eByControlPoint);
        for (int i = 0; i < 5; ++i)
            normals->GetDirectArray().Add(DezVector4(0, 0, i, 0));
        layer->SetNormals(normals);
        auto* uvs = DezLayerElementUV::Create(mesh, "map");
        uvs->SetMappingMode(DezLayerElement::eByPolygonVertex);
        uvs->SetReferenceMode(DezLayerElement::eIndexToDirect);
        uvs->GetDirectArray().Add(DezVector2(0.5, 0.25));
        uvs->GetDirectArray().Add(DezVector2(1, 0));
        // One index for each of the 4 + 3 corners, alternating 0, 1, 0, 1, 0, 1, 0; entry 5 is
        // therefore 1 when it is checked after the read.
        for (int i = 0; i < 7; ++i)
            uvs->GetIndexArray().Add(i % 2);
        layer->SetUVs(uvs);
        DezNode* node = DezNode::Create(source, "node");
        node->SetNodeAttribute(mesh);
        source->GetRootNode()->AddChild(node);
        WriteFile(source, mode);

        bool ok = false;
        DezScene* scene = ReadScene(Path("out.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eSuccess) << mReadStatus.GetErrorString();
        auto* read = static_cast<DezMesh*>(scene->FindSrcObject("quad"));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetControlPointsCount(), 5);
        // Point 4 was set to (4, 2 * 4, 3 * 4).
        EXPECT_EQ(read->GetControlPointAt(4), DezVector4(4, 8, 12, 0));
        ASSERT_EQ(read->GetPolygonCount(), 2);
        EXPECT_EQ(Polygon(*read, 1), "3 2 4");
        DezLayer* readLayer = read->GetLayer(0);
        ASSERT_NE(readLayer, nullptr);
        ASSERT_NE(readLayer->GetNormals(), nullptr);
        EXPECT_EQ(readLayer->GetNormals()->GetDirectArray().GetAt(3), DezVector4(0, 0, 3, 0));
        const DezLayerElementUV* readUVs = readLayer->GetUVs();
        ASSERT_NE(readUVs, nullptr);
        EXPECT_STREQ(readUVs->GetName(), "map");
        EXPECT_EQ(readUVs->GetDirectArray().GetAt(0), DezVector2(0.5, 0.25));
        ASSERT_EQ(readUVs->GetIndexArray().GetCount(), 7);
        EXPECT_EQ(readUVs->GetIndexArray().GetAt(5), 1);
        scene->Destroy(true);
        source->Destroy(true);
    }
}

// Writes the grid once, then reads it intact and with one compressed array spoilt at a time. The
// read succeeds in each case and the spoilt array comes back empty; what depends on it is checked
// against the new count, which is where the expected messages come from.
TEST_F(Dez7ReadMeshTest, CompressedArraysReadBackAndABrokenStreamLeavesItsArrayEmpty)
{
    // A 20 x 20 grid whose arrays are all long enough to be stored compressed.
    constexpr int kSide = 20;
    DezScene* source = DezScene::Create(mManager, "source");
    DezMesh* mesh = DezMesh::Create(source, "grid");
    mesh->InitControlPoints(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i)
        mesh->SetControlPointAt(DezVector4(i % kSide, i / kSide, 0.5 * i, 0), i);
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x)
        {
            // The lower left point of the cell. In the first cell a = 0 and the corners are 0, 1,
            // 21, 20, which go round the quad without crossing.
            const int a = y * kSide + x;
            mesh->BeginPolygon();
            for (int corner : {a, a + 1, a + kSide + 1, a + kSide})
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    // Edges are derived from the polygons, so this has to follow the loop that adds them.
    mesh->BuildMeshEdgeArray();
    DezLayer* layer = mesh->GetLayer(0);
    auto* normals = DezLayerElementNormal::Create(mesh, "");
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    for (int i = 0; i < kSide * kSide; ++i)
        normals->GetDirectArray().Add(DezVector4(0, i, 1, 0));
    layer->SetNormals(normals);
    auto* uvs = DezLayerElementUV::Create(mesh, "map");
    uvs->SetMappingMode(DezLayerElement::eByPolygonVertex);
    uvs->SetReferenceMode(DezLayerElement::eIndexToDirect);
    for (int i = 0; i < kSide * kSide; ++i)
        uvs->GetDirectArray().Add(DezVector2(i, -i));
    // One UV per point, indexed by the point at each corner, so the index array is as long as the
    // polygon corners: 19 * 19 * 4 = 1444.
    for (int c = 0; c < mesh->GetPolygonVertexCount(); ++c)
        uvs->GetIndexArray().Add(mesh->GetPolygonVertices()[c]);
    layer->SetUVs(uvs);
    DezNode* node = DezNode::Create(source, "node");
    node->SetNodeAttribute(mesh);
    source->GetRootNode()->AddChild(node);
    const std::string file = WriteFile(source, DezWriterDez7::eBinary);

    // A spoilt Edges array goes unreported. Without polygons there are no corners, so the intact
    // UVIndex has the wrong length and is the one named. Empty normals are reported under the name
    // NormalsW.
    struct Case
    {
        const char* broken; ///< the array whose stream is spoilt; null for none
        const char* message;
    } cases[] = {
        {nullptr, ""},
        {"Edges", ""},
        {"PolygonVertexIndex", "[LayerElement] Bad number of elements in array (UVIndex)"},
        {"Normals", "[LayerElement] Bad number of elements in array (NormalsW)"},
        {"UVIndex", "[LayerElement] Bad number of elements in array (UVIndex)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.broken ? c.broken : "intact");
        const std::string broken = c.broken ? c.broken : "";
        // A fresh copy for each case, so that the damage of one does not reach the next.
        std::string bytes = file;
        if (c.broken)
        {
            // Name length, name, then 'i' or 'd', count, encoding 1, length, stream.
            const size_t at = bytes.find(char(std::strlen(c.broken)) + std::string(c.broken));
            // The length byte in front keeps the search from stopping at a longer name that begins
            // the same way: "Normals" is preceded by 7, "NormalsW" by 8.
            ASSERT_NE(at, std::string::npos);
            // Offset of the type letter. The count follows at +1, the encoding at +5, the stream
            // length at +9 and the stream at +13, each of the three numbers taking four bytes.
            const size_t value = at + 1 + std::strlen(c.broken);
            ASSERT_EQ(bytes[value + 5], 1) << "stored compressed";
            // The 2 passes the two-byte zlib header. The value 7 is binary 111: the lowest bit
            // marks the final block and the next two give block type 3, which deflate reserves, so
            // inflating fails at once.
            bytes[value + 13 + 2] = 7; // a final block of the reserved type
        }
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(bytes), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        EXPECT_STREQ(mReadStatus.GetErrorString(), c.message);
        auto* read = static_cast<DezMesh*>(scene->FindSrcObject("grid"));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetControlPointsCount(), kSide * kSide);
        // Vertices is not among the spoilt arrays, so the points must match in each case.
        for (int i = 0; i < kSide * kSide; ++i)
            ASSERT_EQ(read->GetControlPointAt(i), mesh->GetControlPointAt(i)) << i;
        const bool polygons = broken != "PolygonVertexIndex";
        ASSERT_EQ(read->GetPolygonCount(), polygons ? mesh->GetPolygonCount() : 0);
        ASSERT_EQ(read->GetPolygonVertexCount(), polygons ? mesh->GetPolygonVertexCount() : 0);
        for (int p = 0; p < read->GetPolygonCount(); ++p)
            ASSERT_EQ(Polygon(*read, p), Polygon(*mesh, p)) << p;
        DezLayer* readLayer = read->GetLayer(0);
        ASSERT_NE(readLayer, nullptr);
        // With the polygon list lost there are no corners to measure the other arrays against, so
        // the comparison ends with the counts of zero above.
        if (polygons)
        {
            ASSERT_EQ(read->GetMeshEdgeCount(), broken == "Edges" ? 0 : mesh->GetMeshEdgeCount());
            for (int e = 0; e < read->GetMeshEdgeCount(); ++e)
                ASSERT_EQ(read->mEdgeArray[e], mesh->mEdgeArray[e]) << e;
            // Taken without a null check on the normals: an emptied element is still expected in
            // its layer.
            const auto& readNormals = readLayer->GetNormals()->GetDirectArray();
            ASSERT_EQ(readNormals.GetCount(), broken == "Normals" ? 0 : kSide * kSide);
            for (int i = 0; i < readNormals.GetCount(); ++i)
                ASSERT_EQ(readNormals.GetAt(i), normals->GetDirectArray().GetAt(i)) << i;
            const DezLayerElementUV* readUVs = readLayer->GetUVs();
            ASSERT_NE(readUVs, nullptr);
            const bool uvIndex = broken != "UVIndex";
            // Losing the index array empties the UVs themselves as well, although their own stream
            // was intact.
            ASSERT_EQ(readUVs->GetDirectArray().GetCount(), uvIndex ? kSide * kSide : 0);
            for (int i = 0; i < readUVs->GetDirectArray().GetCount(); ++i)
                ASSERT_EQ(readUVs->GetDirectArray().GetAt(i), uvs->GetDirectArray().GetAt(i)) << i;
            ASSERT_EQ(readUVs->GetIndexArray().GetCount(), uvIndex ? mesh->GetPolygonVertexCount() : 0);
            for (int i = 0; i < readUVs->GetIndexArray().GetCount(); ++i)
                ASSERT_EQ(readUVs->GetIndexArray().GetAt(i), uvs->GetIndexArray().GetAt(i)) << i;
        }
        scene->Destroy(true);
    }
    // Destroyed after the loop because each case compares against the source mesh and its
    // elements.
    source->Destroy(true);
}

} // namespace diviva::testing

namespace diviva::testing
{

// A stored count that differs from the values an array holds keeps the values both
// give, and the notification names the array: the mesh is not lost.
TEST_F(Dez7ReadMeshTest, CountsThatDifferFromTheValuesHeldKeepTheValuesAndAreNamed)
{
    constexpr int kSide = 20; // arrays long enough to be stored compressed
    DezScene* source = DezScene::Create(mManager, "source");
    DezMesh* mesh = DezMesh::Create(source, "grid");
    mesh->InitControlPoints(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i)
        mesh->SetControlPointAt(DezVector4(i % kSide, i / kSide, 0, 0), i);
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x)
        {
            const int a = y * kSide + x;
            mesh->BeginPolygon();
            for (int corner : {a, a + 1, a + kSide + 1, a + kSide})
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
    DezNode* node = DezNode::Create(source, "node");
    node->SetNodeAttribute(mesh);
    source->GetRootNode()->AddChild(node);
    // Both forms are held in memory, so the cases patch copies of them and the source scene can go
    // before the loop.
    const std::string binary = WriteFile(source, DezWriterDez7::eBinary);
    const std::string ascii = WriteFile(source, DezWriterDez7::eAscii);
    source->Destroy(true);
    // 400 points and 4 * 19 * 19 = 1444 corners, the "holds" numbers of the messages: 3 * 400 =
    // 1200 coordinates and 1444 indices.
    const int points = kSide * kSide, corners = 4 * (kSide - 1) * (kSide - 1);

    // Doubled counts give 2400 and 2888. 0xffffffff fills the four bytes of the binary count and
    // is reported as unusable rather than as a number. A count of 40 keeps the first 40 corners,
    // which close 40 / 4 = 10 quads.
    struct Case
    {
        const char* array;
        bool binary;
        long long count; ///< the count stored in its place
        int points;      ///< what is read back
        int polygons;
        const char* note;
    } cases[] = {
        {"Vertices", true, 2 * 3 * points, points, corners / 4,
         "Geometry \"grid\": array Vertices declares 2400 values and holds 1200: 1200 read\n"},
        {"Vertices", true, 0xffffffffLL, points, corners / 4,
         "Geometry \"grid\": array Vertices declares no usable count and holds 1200: 1200 read\n"},
        {"PolygonVertexIndex", true, 2 * corners, points, corners / 4,
         "Geometry \"grid\": array PolygonVertexIndex declares 2888 values and holds 1444: 1444 read\n"},
        {"Vertices", false, 2 * 3 * points, points, corners / 4,
         "Geometry \"grid\": array Vertices declares 2400 values and holds 1200: 1200 read\n"},
        {"PolygonVertexIndex", false, 2 * corners, points, corners / 4,
         "Geometry \"grid\": array PolygonVertexIndex declares 2888 values and holds 1444: 1444 read\n"},
        // Fewer declared than held: the declared ones, the polygons they close.
        {"PolygonVertexIndex", false, 40, points, 10,
         "Geometry \"grid\": array PolygonVertexIndex declares 40 values and holds 1444: 40 read\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.array) + (c.binary ? " binary " : " ascii ") + std::to_string(c.count));
        std::string bytes = c.binary ? binary : ascii;
        if (c.binary)
        {
            // Name length, name, then 'd' or 'i' and the count.
            const size_t at = bytes.find(char(std::strlen(c.array)) + std::string(c.array));
            ASSERT_NE(at, std::string::npos);
            // Offset of the type letter; the count occupies the four bytes after it and the
            // encoding the four after that.
            const size_t value = at + 1 + std::strlen(c.array);
            ASSERT_EQ(bytes[value + 5], 1) << "stored compressed";
            // Stores the count with its lowest byte first, whatever the byte order of the machine:
            // 2400 is 0x960 and goes in as 60 09 00 00.
            for (int b = 0; b < 4; ++b)
                bytes[value + 1 + b] = char((c.count >> (8 * b)) & 0xff);
        }
        else
        {
            // In the text form the count stands between "*" and the next space. The replacement
            // may have another number of digits, as from 1444 to 40, and the text simply shortens.
            const std::string head = std::string(c.array) + ": *";
            const size_t at = bytes.find(head);
            ASSERT_NE(at, std::string::npos);
            const size_t digits = bytes.find(' ', at + head.size());
            bytes.replace(at + head.size(), digits - at - head.size(), std::to_string(c.count));
        }
        // Replaces the notification before each read, so the details compared below come from this
        // case and not from earlier ones.
        DezUserNotification::Destroy(mManager);
        DezUserNotification::Create(mManager, "", "");
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(bytes), &ok);
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* read = static_cast<DezMesh*>(scene->FindSrcObject("grid"));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetControlPointsCount(), c.points);
        // Checks the last point, which would be missing or wrong if the end of the array had been
        // cut off or shifted.
        EXPECT_EQ(read->GetControlPointAt(points - 1), DezVector4(kSide - 1, kSide - 1, 0, 0));
        EXPECT_EQ(read->GetPolygonCount(), c.polygons);
        EXPECT_EQ(NotificationDetails(), c.note);
        scene->Destroy(true);
    }
    // Takes the notification off the manager again once the cases are done.
    DezUserNotification::Destroy(mManager);
}

} // namespace diviva::testing

namespace diviva::testing
{

// Every deflated array of a small file inflates into one budget for the whole file
// (64 MiB here): one mesh of 36 MB of zeros is read, a second one of the same size
// within the budget alone, but not beside the first, is refused by name.
TEST_F(Dez7ReadMeshTest, DeflatedArraysShareOneBudgetPerFile)
{
    // 1,500,000 points * 3 coordinates * 8 bytes = 36,000,000 bytes once inflated.
    constexpr int kPoints = 1500000; // 36 MB of coordinates, a stream of a few tens of kB
    // The budget of 64 MiB is 67,108,864 bytes. After the first mesh 67,108,864 - 36,000,000 =
    // 31,108,864 remain, the number in the refusal, and the second mesh needs more than that. The
    // file name in the text is the default one of WriteText.
    struct Case
    {
        int meshes;
        bool read;
        const char* refusal;
    } cases[] = {
        {1, true, ""},
        {2, false,
         "File is corrupted in.dez: array Vertices inflates to 36000000 bytes, more than the 31108864 bytes "
         "this "
         "file may still inflate to (at most 100 times its size, within a quarter of the memory the program "
         "may "
         "use)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.meshes);
        DezScene* source = DezScene::Create(mManager, "source");
        for (int m = 0; m < c.meshes; ++m)
        {
            DezMesh* mesh = DezMesh::Create(source, ("flat" + std::to_string(m)).c_str());
            mesh->InitControlPoints(kPoints);
            DezNode* node = DezNode::Create(source, ("node" + std::to_string(m)).c_str());
            node->SetNodeAttribute(mesh);
            source->GetRootNode()->AddChild(node);
        }
        const std::string bytes = WriteFile(source, DezWriterDez7::eBinary);
        source->Destroy(true);
        // The limit in the refusal also depends on the file size: 100 times 1,000,000 bytes would
        // leave room for both arrays, so the test needs the file to stay well compressed.
        ASSERT_LT(bytes.size(), 1000000u);
        bool ok = false;
        DezScene* scene = ReadScene(WriteText(bytes), &ok);
        EXPECT_EQ(ok, c.read);
        EXPECT_EQ(std::string(mReadStatus.GetErrorString()), c.refusal);
        // ReadScene returns the scene after a failed read too, and the mesh read before the
        // refusal must be in it with its full number of points.
        auto* first = static_cast<DezMesh*>(scene->FindSrcObject("flat0"));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetControlPointsCount(), kPoints);
        scene->Destroy(true);
    }
}

} // namespace diviva::testing
