// Layer elements of DEZ 6 geometry blocks: count and index checks with their
// messages, tokens, placement by "Layer" entries, textures, smoothing and user
// data, in ASCII and binary files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezcriteria.h"

namespace diviva::testing
{

namespace
{

using E = DezLayerElement;

// Calls with a brace list must name T, as in Values<int>({0, 1}), because a template argument
// cannot be deduced from bare braces. Calls that pass a vector can leave it out.
template <class T> std::vector<Dez6Value> Values(const std::vector<T>& values)
{
    return {values.begin(), values.end()};
}

/// A mesh of 4 points and two quads (8 polygon vertices; the polygons make layer
/// 0) with the extra records; without polygons when `polygons` is false.
std::vector<Dez6Record> MeshFile(std::vector<Dez6Record> extra, bool polygons = true)
{
    std::vector<Dez6Record> fields{R("Vertices", Values<double>({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}))};
    // The values -4 and -1 close the quads with corners 3 and 0, giving 0 1 2 3 and 3 2 1 0.
    // Per-corner data therefore needs 8 items, per-point data 4 and per-polygon data 2.
    if (polygons)
        fields.push_back(R("PolygonVertexIndex", Values<int>({0, 1, 2, -4, 3, 2, 1, -1})));
    fields.insert(fields.end(), extra.begin(), extra.end());
    // The test on layer entries changes this result by position: Definitions must stay at index 0
    // and Objects at index 1.
    return {Definitions({"Geometry"}), B("Objects", {}, {B("Geometry", {"Geometry::g", "Mesh"}, std::move(fields))})};
}

/// A "Layer" block placing the (type, typed index) entries.
Dez6Record LayerBlock(int number, const std::vector<std::pair<const char*, int>>& entries)
{
    // Both the layer number and the number of entries matter to the reader, so a test may repeat
    // an entry on purpose.
    std::vector<Dez6Record> children{R("Version", {100})};
    for (const auto& [type, typed] : entries)
        children.push_back(B("LayerElement", {}, {R("Type", {type}), R("TypedIndex", {typed})}));
    return B("Layer", {number}, std::move(children));
}

/// A normal element block with its mapping and reference tokens and data.
Dez6Record NormalBlock(const char* mapping, const char* reference, int normals, std::vector<int> index = {})
{
    // The parameter counts single doubles, not normals: 24 makes 8 normals of three components.
    std::vector<double> values(size_t(normals), 0.5);
    std::vector<Dez6Record> children{R("Version", {101}), R("Name", {"n"}),
                                     R("MappingInformationType", {mapping}),
                                     R("ReferenceInformationType", {reference}), R("Normals", Values(values))};
    // Without indices the record is left out altogether, which is not the same as an index array
    // of length zero.
    if (!index.empty())
        children.push_back(R("NormalsIndex", Values(index)));
    return B("LayerElementNormal", {0}, std::move(children));
}

} // namespace

class Dez6LayersTest : public Dez6ReaderTest, public ::testing::WithParamInterface<bool>
{
protected:
    DezMesh* ReadMesh(const std::vector<Dez6Record>& records)
    {
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, GetParam()), &ok);
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        const DezCriteria criteria = DezCriteria::ObjectType(DezMesh::ClassId);
        return scene->GetSrcObjectCount(criteria) > 0 ? static_cast<DezMesh*>(scene->GetSrcObject(criteria, 0))
                                                      : nullptr;
    }

    // Starts over with a new reader state and status within one test. The option is set last,
    // because SetUp runs before it and prepares the state it applies to.
    void Restart(bool relaxed = false)
    {
        TearDown();
        SetUp();
        if (relaxed)
            SetImportOption("RelaxedDezCheck", true);
    }
};

INSTANTIATE_TEST_SUITE_P(AsciiAndBinary, Dez6LayersTest, ::testing::Bool());

// Checks the data count against the mapping first in direct mode, and the index count and index
// values in indexed mode. A strict failure empties both arrays but leaves the element on its
// layer, so later code still finds it by name.
TEST_P(Dez6LayersTest, NormalCountsAndIndicesAgainstTheMesh)
{
    const char* const kCount = "[LayerElement] Bad number of elements in array (Normals)";
    const char* const kBound = "[LayerElement] Bad value in array (NormalsIndex) would cause an out of bounds access";
    const char* const kIndexCount = "[LayerElement] Bad number of elements in array (NormalsIndex)";
    struct Case
    {
        Dez6Record block;
        bool relaxed;
        int directKept; ///< normals left in the element (0: emptied)
        int indexKept;
        const char* message; ///< null: no error
    };
    // Corner mapping needs 8 items: 24 doubles fit, while 21 make 7, which only the relaxed check
    // keeps. Nine doubles are 3 normals, so index 3 is out of bounds. An index of -1 is accepted
    // by polygon vertex but refused by vertex. The unknown mapping expects one item, so 3 doubles
    // pass and 12 fail.
    const Case cases[] = {
        {NormalBlock("ByPolygonVertex", "Direct", 24), false, 8, 0, nullptr},
        {NormalBlock("ByPolygonVertex", "Direct", 21), false, 0, 0, kCount},
        {NormalBlock("ByPolygonVertex", "Direct", 21), true, 7, 0, nullptr},
        {NormalBlock("ByPolygonVertex", "IndexToDirect", 9, {0, 1, 2, 0, 1, 2, 0, 1}), false, 3, 8, nullptr},
        {NormalBlock("ByPolygonVertex", "IndexToDirect", 9, {0, 1, 2, 0, 1, 2, 0, 3}), false, 0, 0, kBound},
        {NormalBlock("ByPolygonVertex", "IndexToDirect", 9, {0, 1, 2, 0, 1, 2, 0, -1}), false, 3, 8, nullptr},
        {NormalBlock("ByVertice", "IndexToDirect", 9, {0, 1, -1, 2}), false, 0, 0, kBound},
        {NormalBlock("ByPolygonVertex", "IndexToDirect", 9, {0, 1, 2}), false, 0, 0, kIndexCount},
        // Tokens are exact: a lower-case mapping is none, which expects one item.
        {NormalBlock("byvertice", "Direct", 3), false, 1, 0, nullptr},
        {NormalBlock("byvertice", "Direct", 12), false, 0, 0, kCount},
    };
    for (const Case& c : cases)
    {
        // The cases have no names, so the trace shows their position in the table, taken from the
        // pointer difference.
        SCOPED_TRACE(std::to_string(&c - cases));
        Restart(c.relaxed);
        DezMesh* mesh = ReadMesh(MeshFile({c.block, LayerBlock(0, {{"LayerElementNormal", 0}})}));
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(mesh->GetLayer(0), nullptr);
        // A failed element is emptied but still placed.
        DezLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
        ASSERT_NE(normals, nullptr);
        EXPECT_STREQ(normals->GetName(), "n");
        EXPECT_EQ(normals->GetDirectArray().GetCount(), c.directKept);
        EXPECT_EQ(normals->GetIndexArray().GetCount(), c.indexKept);
        // The status text is empty after a read without errors, so a null message is compared as
        // "".
        EXPECT_STREQ(mReadStatus.GetErrorString(), c.message ? c.message : "");
        if (c.directKept > 0)
        {
            EXPECT_EQ(normals->GetDirectArray().GetAt(0), DezVector4(0.5, 0.5, 0.5, 0));
        }
    }
}

// An entry adds at most one missing layer and is placed only if the layer with the block's number
// exists by then. For layer 2 on an empty geometry, the first entry makes layer 0, the second
// layer 1, and the third makes layer 2 and is placed there. Polygons are left out since they would
// already make layer 0.
TEST_P(Dez6LayersTest, LayerEntriesCreateLayersAndPlaceByTypedIndex)
{
    // On a geometry without layers, layer 2 with one entry makes only layer 0 and
    // sets nothing.
    DezMesh* mesh = ReadMesh(MeshFile({NormalBlock("AllSame", "Direct", 3),
                                       LayerBlock(2, {{"LayerElementNormal", 0}})},
                                      false));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetLayerCount(), 1);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals(), nullptr);

    // Three entries make layers 0 to 2; only the third is set. A material entry
    // without material elements makes an all-same one for typed index 0 only. The
    // mesh sits on a node: the read's closing material step drops the material
    // elements of geometries no node holds.
    Restart();
    // The order of the blocks counts: the block for layer 2 has already made layers 0 and 1 when
    // the two material entries ask for them.
    std::vector<Dez6Record> file = MeshFile({NormalBlock("AllSame", "Direct", 3),
                                             LayerBlock(2, {{"LayerElementNormal", 0},
                                                            {"LayerElementNormal", 0},
                                                            {"LayerElementNormal", 0}}),
                                             LayerBlock(0, {{"LayerElementMaterial", 0}}),
                                             LayerBlock(1, {{"LayerElementMaterial", 1}})},
                                            false);
    // The file now also holds a model, so the definitions written for the geometry alone are
    // replaced.
    file[0] = Definitions({"Geometry", "Model"});
    file[1].children.push_back(B("Model", {"Model::m", "Mesh"}, {}));
    // Links the node to the scene and the geometry to the node; the second link is what keeps the
    // material element alive to the end of the read.
    file.push_back(B("Connections", {},
                     {R("Connect", {"OO", "Model::m", "Model::Scene"}), R("Connect", {"OO", "Geometry::g", "Model::m"})}));
    mesh = ReadMesh(file);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals(), nullptr);
    EXPECT_EQ(mesh->GetLayer(1)->GetNormals(), nullptr);
    EXPECT_NE(mesh->GetLayer(2)->GetNormals(), nullptr);
    ASSERT_NE(mesh->GetLayer(0)->GetMaterials(), nullptr);
    EXPECT_EQ(mesh->GetLayer(0)->GetMaterials()->GetMappingMode(), E::eAllSame);
    // Typed index 1 has no element to refer to and gets no default one, so the layer stays without
    // materials.
    EXPECT_EQ(mesh->GetLayer(1)->GetMaterials(), nullptr);
}

TEST_P(Dez6LayersTest, TextureElements)
{
    // Both blocks of a file carry the number 0, yet the entries can tell them apart: the typed
    // index counts the listed blocks in file order, not by their own number.
    auto texture = [](const char* reference, std::vector<Dez6Record> extra) {
        std::vector<Dez6Record> children{R("Version", {101}), R("MappingInformationType", {"AllSame"}),
                                         R("ReferenceInformationType", {reference})};
        children.insert(children.end(), extra.begin(), extra.end());
        return B("LayerElementTexture", {0}, std::move(children));
    };
    // A listed texture keeps its blend mode and clamped alpha; "Screen" without the
    // tab is no token.
    DezMesh* mesh = ReadMesh(MeshFile({texture("IndexToDirect", {R("BlendMode", {"Screen"}),
                                                                 R("TextureAlpha", {1.7}), R("TextureId", {0})}),
                                       texture("IndexToDirect", {R("BlendMode", {"Screen\t"}),
                                                                 R("TextureId", {0})}),
                                       LayerBlock(0, {{"LayerElementTexture", 1}}),
                                       LayerBlock(1, {{"LayerElementTexture", 0}})}));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    // The entries are crossed on purpose. Layer 0 asks for typed index 1, the second block, and
    // layer 1 for the first, so placing by layer number would swap the results.
    DezLayerElementTexture* second = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
    DezLayerElementTexture* first = mesh->GetLayer(1)->GetTextures(E::eTextureDiffuse);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetBlendMode(), DezLayerElementTexture::eNormal);
    // The alpha of 1.7 is cut to the upper limit of 1.0.
    EXPECT_EQ(first->GetAlpha(), 1.0);
    EXPECT_EQ(second->GetBlendMode(), DezLayerElementTexture::eScreen);
    // The second block has no TextureAlpha record, and its alpha reads as 0, not as opaque.
    EXPECT_EQ(second->GetAlpha(), 0.0);

    // A "Direct" texture is not listed: the entry gets a new all-same element.
    for (bool relaxed : {false, true})
    {
        Restart(relaxed);
        // Neither the "Direct" block nor the "Index" one enters the list, so typed index 0 finds
        // nothing to place.
        mesh = ReadMesh(MeshFile({texture("Direct", {R("TextureId", {0})}), texture("Index", {}),
                                  LayerBlock(0, {{"LayerElementTexture", 0}})}));
        ASSERT_NE(mesh, nullptr);
        DezLayerElementTexture* made = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetMappingMode(), E::eAllSame);
        EXPECT_EQ(made->GetReferenceMode(), E::eDirect);
        // An empty index array shows that the element is a new one: the TextureId of the "Direct"
        // block was not carried over. The relaxed option makes no difference here.
        EXPECT_EQ(made->GetIndexArray().GetCount(), 0);
    }
}

TEST_P(Dez6LayersTest, SmoothingVersionsAndUserData)
{
    // The mesh has two polygons, so two values satisfy the polygon mapping. The version decides
    // how they are read: 101 as booleans, 102 as integers.
    auto smoothing = [](int version, std::vector<int> values) {
        return B("LayerElementSmoothing", {0},
                 {R("Version", {version}), R("MappingInformationType", {"ByPolygon"}),
                  R("ReferenceInformationType", {"Direct"}), R("Smoothing", Values(values))});
    };
    // Only the declared type varies; the data are doubles in both blocks, so the type name alone
    // decides whether an element is made.
    auto userData = [](const char* type) {
        return B("LayerElementUserData", {0},
                 {R("Version", {101}), R("UserDataId", {7}), R("MappingInformationType", {"ByPolygon"}),
                  R("ReferenceInformationType", {"Direct"}),
                  B("UserDataArray", {}, {R("UserDataName", {"w"}), R("UserDataType", {type}),
                                          R("UserData", Values<double>({0.25, 0.75}))})});
    };
    DezMesh* mesh = ReadMesh(MeshFile({smoothing(101, {0, 1}), smoothing(102, {0, 3}), userData("KString"),
                                       userData("double"),
                                       LayerBlock(0, {{"LayerElementSmoothing", 0}, {"LayerElementUserData", 0}}),
                                       LayerBlock(1, {{"LayerElementSmoothing", 1}})}));
    ASSERT_NE(mesh, nullptr);
    // Skipping the string-typed user data is not reported as an error.
    EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eSuccess) << mReadStatus.GetErrorString();
    ASSERT_EQ(mesh->GetLayerCount(), 2);
    const DezLayerElementSmoothing* bools = mesh->GetLayer(0)->GetSmoothing();
    const DezLayerElementSmoothing* ints = mesh->GetLayer(1)->GetSmoothing();
    ASSERT_NE(bools, nullptr);
    ASSERT_NE(ints, nullptr);
    EXPECT_EQ(bools->GetDirectArray().GetAt(1), 1);
    // The value 3 would not survive a conversion to a boolean, which proves the integer reading
    // for version 102.
    EXPECT_EQ(ints->GetDirectArray().GetAt(1), 3);
    // The string-typed user data make no element; the next block is the first listed.
    const DezLayerElementUserData* data = mesh->GetLayer(0)->GetUserData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetDirectArrayCount(), 1);
    // The array comes back untyped. The cast is right only because the surviving block declares
    // its column as "double"; another declared type would need another template argument.
    const auto* column = static_cast<const DezLayerElementArrayTemplate<double>*>(data->GetDirectArrayVoid(0));
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->GetCount(), 2);
    EXPECT_EQ(column->GetAt(1), 0.75);
}

} // namespace diviva::testing
