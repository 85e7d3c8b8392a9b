// Meshes and their layer elements in both layouts of DEZ 5 files, in ASCII and
// binary files: points, polygons, old-layout plain fields, texture layers and
// their repair, and the typed element blocks of the object layout.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezcriteria.h"

#include <climits>
#include <tuple>

namespace diviva::testing
{

namespace
{

using E = DezLayerElement;

// The range constructor turns each int into its own value, keeping index fields integer. Doubles5
// does the same for coordinates, colours and knots.
std::vector<Dez6Value> Ints5(const std::vector<int>& values)
{
    return {values.begin(), values.end()};
}

std::vector<Dez6Value> Doubles5(const std::vector<double>& values)
{
    return {values.begin(), values.end()};
}

/// The four corners of a unit square as "Vertices".
Dez6Record Square5()
{
    // Four points, so 0 to 3 are the valid corner indices wherever this square is used; index 4 is
    // the first one outside.
    return R("Vertices", Doubles5({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
}

/// Two triangles over the square: six polygon vertices.
Dez6Record Triangles5()
{
    // A negative value ends a polygon and stands for its bitwise complement: -3 is point 2 and -1
    // is point 0. The polygons are therefore (0, 1, 2) and (2, 3, 0), and per-polygon-vertex data
    // needs six entries, per-polygon data two.
    return R("PolygonVertexIndex", Ints5({0, 1, -3, 2, 3, -1}));
}

/// A "Texture" block of a geometry.
Dez6Record Texture5(const std::string& name)
{
    return B("Texture", {"Texture::" + name}, {R("FileName", {name + ".png"})});
}

/// The corners of each polygon.
std::vector<std::vector<int>> Polygons(const DezMesh& mesh)
{
    // Nested vectors let a test compare the whole topology in one expectation, including the
    // number of polygons and the size of each.
    std::vector<std::vector<int>> out;
    for (int p = 0; p < mesh.GetPolygonCount(); ++p)
    {
        out.emplace_back();
        for (int c = 0; c < mesh.GetPolygonSize(p); ++c)
            out.back().push_back(mesh.GetPolygonVertex(p, c));
    }
    return out;
}

// Gives an empty list for a null element as well as for one without indices. Where that difference
// matters, the tests check the pointer or use DirectCount.
template <class T> std::vector<int> Indices(const DezLayerElementTemplate<T>* element)
{
    std::vector<int> out;
    for (int i = 0; element && i < element->GetIndexArray().GetCount(); ++i)
        out.push_back(element->GetIndexArray().GetAt(i));
    return out;
}

// Returns -1 for a missing element, so an expected count of 0 also proves that the element exists
// and was merely emptied.
template <class T> int DirectCount(const DezLayerElementTemplate<T>* element)
{
    return element ? element->GetDirectArray().GetCount() : -1;
}

} // namespace

/// Runs each case on an ASCII and a binary file.
class Dez5GeometryTest : public Dez5ReaderTest, public ::testing::WithParamInterface<bool>
{
protected:
    /// Reads an old-layout file of one model "m" with these fields; that node.
    DezNode* ReadOld(std::vector<Dez6Record> fields, bool expectRead = true)
    {
        // Goes through the complete scene read, so the result includes the steps that run after
        // the geometry, such as the merging of materials. ReadOldMesh stops before those.
        return ReadModel({Model5("m", std::move(fields))}, expectRead);
    }

    /// Reads an object-layout file of one mesh model "m" with these fields; that node.
    DezNode* ReadObjects(std::vector<Dez6Record> fields, bool expectRead = true)
    {
        // The object layout needs three sections: the definitions, the model itself, and a
        // connection that hangs the model under the scene.
        return ReadModel({Definitions({"Model"}),
                          B("Objects", {}, {B("Model", {"Model::m", "Mesh"}, std::move(fields))}),
                          B("Connections", {}, {R("Connect", {"OO", "Model::m", "Model::Scene"})})},
                         expectRead);
    }

    /// The mesh of an old-layout model "m" with these fields as the geometry reader
    /// leaves it, before the read's scene steps move its textures to materials.
    DezMesh* ReadOldMesh(std::vector<Dez6Record> fields) { return ReadMeshOnly(std::move(fields), true); }

    /// The same for an object-layout mesh model "m".
    DezMesh* ReadObjectMesh(std::vector<Dez6Record> fields) { return ReadMeshOnly(std::move(fields), false); }

    // Drives the reader by hand up to the mesh: open the file, enter the main section, step into
    // the "Model" block and call ReadMesh. The order is fixed, since each step relies on the file
    // position the previous one left. A null result means that the file could not be opened or the
    // block was not found.
    DezMesh* ReadMeshOnly(std::vector<Dez6Record> fields, bool oldLayout)
    {
        std::vector<Dez6Record> records;
        if (oldLayout)
            records = {Model5("m", std::move(fields))};
        else
            records = {Definitions({"Model"}), B("Objects", {}, {B("Model", {"Model::m", "Mesh"}, std::move(fields))})};
        DezReaderDez5* reader = OpenReader(Write(records, 5800, GetParam()));
        if (!reader)
            return nullptr;
        DezReaderDez5_Impl& d = *reader->GetImpl();
        EXPECT_TRUE(d.mIO->ProjectOpenMainSection());
        // Set by hand, because the reader's ordinary read call, which is not used here, is not
        // there to do it.
        reader->SetIsBeforeVersion6WithMainSection(false);
        // Confirms that the records really produce the layout the caller asked for; otherwise the
        // test would exercise the wrong branch of the geometry reader.
        EXPECT_EQ(d.IsOldLayout(), oldLayout);
        // The mesh is created directly from the manager and is not attached to a node here.
        DezMesh* mesh = DezMesh::Create(mManager, "");
        // In the object layout the model sits one level deeper, so "Objects" has to be entered
        // first. The short-circuit keeps the block from being opened when the field is not there.
        if (!oldLayout && (!d.mIO->FieldReadBegin("Objects") || !d.mIO->FieldReadBlockBegin()))
            return nullptr;
        if (!d.mIO->FieldReadBegin("Model") || !d.mIO->FieldReadBlockBegin())
            return nullptr;
        // ReadMesh expects the position to be inside the model's block, where the fields of the
        // mesh are.
        EXPECT_TRUE(d.ReadMesh(*mesh));
        // Closing mirrors opening: the block first, then its field.
        d.mIO->FieldReadBlockEnd();
        d.mIO->FieldReadEnd();
        return mesh;
    }

    // Shared end of ReadOld and ReadObjects. Its checks are non-fatal because it returns a value,
    // so callers must test the node again before using it.
    DezNode* ReadModel(const std::vector<Dez6Record>& records, bool expectRead)
    {
        bool ok = false;
        DezScene* scene = ReadScene(Write(records, 5800, GetParam()), &ok);
        EXPECT_EQ(ok, expectRead) << mReadStatus.GetErrorString();
        DezNode* node = Find(scene, "m");
        EXPECT_NE(node, nullptr);
        return node;
    }
};

INSTANTIATE_TEST_SUITE_P(AsciiAndBinary, Dez5GeometryTest, ::testing::Bool());

// Runs the same points and corners through both layouts with the same expected result.
TEST_P(Dez5GeometryTest, PointsAndPolygonsInBothLayouts)
{
    const char* const kBad = "Bad value in array (PolygonVertexIndex) would cause an out of bounds access";
    struct Case
    {
        const char* name;
        std::vector<double> points;
        std::vector<int> corners;
        int pointCount;
        std::vector<std::vector<int>> polygons; // empty with `dropped`
        bool dropped;
    };
    // Points are counted by whole triples, so seven values make two points. In the open polygon no
    // corner is negative, yet 1, 2, 3 are kept as a polygon. The bad ends decode to point 4, the
    // first one past the four points, and to INT_MAX: the complement of INT_MIN is valid, while
    // negating it would overflow.
    const Case cases[] = {
        {"two triangles",
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
         {0, 1, -3, 2, 3, -1},
         4,
         {{0, 1, 2}, {2, 3, 0}},
         false},
        {"a last polygon without end stays open",
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
         {0, 1, -3, 1, 2, 3},
         4,
         {{0, 1, 2}, {1, 2, 3}},
         false},
        {"a seventh value makes no point", {0, 0, 0, 1, 0, 0, 9}, {0, -2}, 2, {{0, 1}}, false},
        {"a corner past the points drops the mesh",
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
         {0, 1, -5},
         4,
         {},
         true},
        {"an end past the points drops the mesh",
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
         {0, 1, INT_MIN},
         4,
         {},
         true},
    };
    // The layout is the outer loop, so all cases run first in the old layout and then in the
    // object layout.
    for (bool objects : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.name << (objects ? " (object layout)" : " (old layout)"));
            std::vector<Dez6Record> fields{R("Vertices", Doubles5(c.points)),
                                           R("PolygonVertexIndex", Ints5(c.corners))};
            DezNode* node = objects ? ReadObjects(fields) : ReadOld(fields);
            ASSERT_NE(node, nullptr);
            if (c.dropped)
            {
                // The node survives and the read still succeeds, as the helpers expect by default;
                // the mesh is dropped as a whole instead of being kept with the good polygons.
                EXPECT_EQ(node->GetMesh(), nullptr);
                EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eIndexOutOfRange);
                EXPECT_STREQ(mReadStatus.GetErrorString(), kBad);
                // Without a mesh there is nothing left to compare, and the checks below would
                // dereference null.
                continue;
            }
            DezMesh* mesh = node->GetMesh();
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->GetControlPointsCount(), c.pointCount);
            EXPECT_EQ(Polygons(*mesh), c.polygons);
        }
}

TEST_P(Dez5GeometryTest, OldLayoutNormalsGroupsAndVertexColors)
{
    // Normals by point, and polygon groups only with one per polygon.
    DezNode* node =
        ReadOld({Square5(), Triangles5(), R("Normals", Doubles5({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1})),
                 R("PolygonGroup", Ints5({7, 8}))});
    ASSERT_TRUE(node && node->GetMesh());
    DezMesh* mesh = node->GetMesh();
    const DezLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    EXPECT_EQ(normals->GetMappingMode(), E::eByControlPoint);
    // Twelve values make four normals, one for each point of the square, which is what selects the
    // mapping by control point.
    EXPECT_EQ(DirectCount(normals), 4);
    EXPECT_EQ(normals->GetDirectArray().GetAt(3)[2], 1.0);
    EXPECT_EQ(Indices(mesh->GetLayer(0)->GetPolygonGroups()), (std::vector<int>{7, 8}));
    // The group is stored twice, in the layer element and on the polygon itself, and both have to
    // agree.
    EXPECT_EQ(mesh->mPolygons[1].mGroup, 8);

    // One group for two polygons does not fit, so it is ignored entirely and not applied to the
    // first polygon alone.
    node = ReadOld({Square5(), Triangles5(), R("PolygonGroup", Ints5({7}))});
    ASSERT_TRUE(node && node->GetMesh());
    // With no other layer data the mesh may have no layer 0 at all, so the layer is tested before
    // its groups.
    EXPECT_TRUE(!node->GetMesh()->GetLayer(0) || !node->GetMesh()->GetLayer(0)->GetPolygonGroups());
    EXPECT_EQ(node->GetMesh()->mPolygons[1].mGroup, 0);

    struct Case
    {
        const char* name;
        const char* mapping;
        int colors;
        std::vector<int> index; // no "ColorIndex" when empty
        // Zero means that the element is still made but loses its colours and indices.
        int kept;               // colours kept (0: emptied)
        E::EReferenceMode reference;
    };
    // The counts are measured against the two triangles: six polygon vertices and four points.
    // Five colours are one short, so the set is emptied, not padded. With two colours the valid
    // indices are 0 and 1, so a single 2 or -1 discards them all. "ByPolygon" is not accepted for
    // vertex colours and gives an empty direct element.
    const Case cases[] = {
        {"one colour per polygon vertex", "ByPolygonVertex", 6, {}, 6, E::eDirect},
        {"one colour short", "ByPolygonVertex", 5, {}, 0, E::eDirect},
        {"one colour per point", "ByVertice", 4, {}, 4, E::eDirect},
        {"indexed colours", "ByPolygonVertex", 2, {0, 1, 1, 0, 0, 1}, 2, E::eIndexToDirect},
        {"an index past the colours", "ByPolygonVertex", 2, {0, 1, 2, 0, 0, 1}, 0, E::eIndexToDirect},
        {"a negative index", "ByVertice", 2, {0, -1, 1, 0}, 0, E::eIndexToDirect},
        {"an unknown mapping", "ByPolygon", 2, {}, 0, E::eDirect},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Four components a colour. The value itself is not compared, just the number of colours
        // kept.
        std::vector<double> colors(size_t(c.colors) * 4, 0.5);
        std::vector<Dez6Record> block{R("Version", {101}), R("MappingInformationType", {c.mapping}),
                                      R("Colors", Doubles5(colors))};
        // The field must be absent, not empty, for direct colours: its presence is what makes the
        // element indexed.
        if (!c.index.empty())
            block.push_back(R("ColorIndex", Ints5(c.index)));
        node = ReadOld({Square5(), Triangles5(), B("VertexColorInfo", {0}, block)});
        ASSERT_TRUE(node && node->GetMesh());
        const DezLayerElementVertexColor* element = node->GetMesh()->GetLayer(0)->GetVertexColors();
        // The element has to exist even in the rejected cases; what changes is its content.
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(DirectCount(element), c.kept);
        EXPECT_EQ(Indices(element), c.kept ? c.index : std::vector<int>{});
        // Emptying an element does not reset its reference mode: the cases with a bad index remain
        // index-to-direct.
        EXPECT_EQ(element->GetReferenceMode(), c.reference);
    }
}

TEST_P(Dez5GeometryTest, OldLayoutTexturesUVsAndTheirIds)
{
    // Textures without texture layers go to layer 0; per-polygon ids name them.
    DezMesh* mesh = ReadOldMesh({Square5(), Triangles5(), Texture5("a"), Texture5("b"),
                                 R("TextureMode", {"ByPolygon"}), R("TextureId", Ints5({1, 0})),
                                 B("GeometryUVInfo", {},
                                   {R("MappingInformationType", {"ByPolygon"}),
                                    R("TextureUV", Doubles5({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1}))})});
    ASSERT_NE(mesh, nullptr);
    const DezLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
    ASSERT_NE(textures, nullptr);
    // The direct array holds the geometry's two textures in file order, so the ids {1, 0} can be
    // used as they are.
    EXPECT_EQ(DirectCount(textures), 2);
    EXPECT_EQ(textures->GetMappingMode(), E::eByPolygon);
    EXPECT_EQ(Indices(textures), (std::vector<int>{1, 0}));
    const DezLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(uvs, nullptr);
    // For these UVs "ByPolygon" means one UV for each corner of each polygon: 12 values are 6 UVs
    // for the six polygon vertices.
    EXPECT_EQ(uvs->GetMappingMode(), E::eByPolygonVertex);
    EXPECT_EQ(DirectCount(uvs), 6);
    // The file gives no UV index, so the reader supplies one that counts up from 0, a separate UV
    // for each corner.
    EXPECT_EQ(Indices(uvs), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // An id naming no texture of the geometry leaves the element without ids.
    for (int bad : {2, -1, INT_MAX})
    {
        SCOPED_TRACE(bad);
        // The first id is valid, which shows that one bad id discards the whole list and not just
        // its own entry.
        mesh = ReadOldMesh({Square5(), Triangles5(), Texture5("a"), Texture5("b"),
                            R("TextureMode", {"ByPolygon"}), R("TextureId", Ints5({0, bad}))});
        ASSERT_NE(mesh, nullptr);
        textures = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
        ASSERT_NE(textures, nullptr);
        EXPECT_EQ(Indices(textures), std::vector<int>{});
        // The textures go along with the ids, but the element itself remains.
        EXPECT_EQ(DirectCount(textures), 0);
    }
}

// Three tables in turn: the repair of layer 0 in old meshes, per-polygon texture ids of a texture
// layer, and the UV sets of such a layer.
TEST_P(Dez5GeometryTest, TextureLayersOfOldMeshesAndTheirRepair)
{
    // Wraps the fields in one "GeometryLayer" block with a "LayerTextureInfo" inside. Every use
    // adds one layer to the mesh.
    auto layerInfo = [](std::vector<Dez6Record> fields)
    { return B("GeometryLayer", {0}, {B("LayerTextureInfo", {}, std::move(fields))}); };
    // Two texture layers after the polygons' layer 0, three textures; the mesh's own
    // ids on layer 0 (here 2) name list entries that old meshes (version 123 and
    // below) give that layer afterwards.
    struct Case
    {
        const char* name;
        // Written as "GeometryVersion". 123 is the last version that gets the repair and 124 the
        // first that does not.
        int version;
        std::vector<int> ids;
        int layer0Textures;
        std::vector<int> layer0Indices;
    };
    // With textures a, b and c, id 2 needs three entries in layer 0, so the repair brings its
    // direct array to 3 and the index stays valid. In the newer mesh the index 2 stays although
    // the direct array is empty. Id 3 is one past the list. For INT_MAX a count computed as id + 1
    // would overflow, so the id has to be checked against the list before any such sum.
    const Case cases[] = {
        {"an old mesh is repaired", 123, {2}, 3, {2}},
        {"a newer mesh is not", 124, {2}, 0, {2}},
        {"an id past the list appends nothing", 123, {3}, 0, {}},
        {"the largest id appends nothing", 123, {INT_MAX}, 0, {}},
        {"a negative id appends nothing", 123, {-1}, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The two texture layers use textures 0 and 1; the mesh's own "TextureId" at the end is
        // the one meant for layer 0.
        DezMesh* mesh = ReadOldMesh(
            {R("GeometryVersion", {c.version}), Square5(), Triangles5(), Texture5("a"), Texture5("b"),
             Texture5("c"), layerInfo({R("TextureMode", {2}), R("TextureId", {0})}),
             layerInfo({R("TextureMode", {2}), R("TextureId", {1})}), R("TextureId", Ints5(c.ids))});
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetLayerCount(), 3);
        const DezLayerElementTexture* first = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
        // The element may be missing without a crash here: DirectCount would give -1 and fail the
        // comparison.
        EXPECT_EQ(DirectCount(first), c.layer0Textures);
        EXPECT_EQ(Indices(first), c.layer0Indices);
        if (c.layer0Textures == 3)
        {
            // The appended entries must be different textures; filling the array up with copies of
            // one texture would satisfy the count alone.
            EXPECT_NE(first->GetDirectArray().GetAt(2), first->GetDirectArray().GetAt(1));
        }
        // The repair concerns layer 0: the texture layers keep the single texture they named.
        EXPECT_EQ(DirectCount(mesh->GetLayer(1)->GetTextures(E::eTextureDiffuse)), 1);
        EXPECT_EQ(DirectCount(mesh->GetLayer(2)->GetTextures(E::eTextureDiffuse)), 1);
    }

    // Per-polygon ids of a texture layer: each listed texture enters the direct array
    // once; an id naming no texture of the list leaves the element empty.
    for (const auto& [ids, textures, indices] :
         {std::tuple<std::vector<int>, int, std::vector<int>>{{1, 1}, 1, {0, 0}},
          {{1, 0}, 2, {0, 1}},
          {{0, 2}, 0, {}},
          {{-1, 0}, 0, {}}})
    {
        // Ids are renumbered by first use. {1, 1} puts texture b in the direct array once, giving
        // the indices {0, 0}; {1, 0} puts b first and a second, giving {0, 1}. With two textures,
        // 2 and -1 name nothing and leave both arrays empty.
        SCOPED_TRACE(::testing::PrintToString(ids));
        DezMesh* mesh = ReadOldMesh({Square5(), Triangles5(), Texture5("a"), Texture5("b"),
                                     layerInfo({R("TextureMode", {6}), R("TextureId", Ints5(ids))})});
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetLayerCount(), 2);
        const DezLayerElementTexture* element = mesh->GetLayer(1)->GetTextures(E::eTextureDiffuse);
        ASSERT_NE(element, nullptr);
        // Mode 6 is read as one id for each polygon. The mapping stays even when the bad ids have
        // emptied the element.
        EXPECT_EQ(element->GetMappingMode(), E::eByPolygon);
        EXPECT_EQ(DirectCount(element), textures);
        EXPECT_EQ(Indices(element), indices);
    }

    // UV sets of a texture layer (layer 1, after the polygons' layer): "UVCount"
    // never reads more than "UV" holds, ids past the UVs become 0.
    struct UVCase
    {
        const char* name;
        int uvCount;
        std::vector<int> ids;
        int uvs;
        std::vector<int> kept;
    };
    // "UV" holds four values, so two UVs. A count of 50 is cut to those 2 and a count of -1 reads
    // none. In {0, 2, -1, 1} the ids 2 and -1 fall outside the two UVs and become 0, giving {0, 0,
    // 0, 1}.
    const UVCase uvCases[] = {
        {"as many as counted", 2, {0, 1, 1, 0}, 2, {0, 1, 1, 0}},
        {"more counted than held", 50, {0, 1, 1, 0}, 2, {0, 1, 1, 0}},
        {"a negative count", -1, {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
        {"ids past the UVs", 2, {0, 2, -1, 1}, 2, {0, 0, 0, 1}},
    };
    for (const UVCase& c : uvCases)
    {
        SCOPED_TRACE(c.name);
        DezMesh* mesh =
            ReadOldMesh({Square5(), Triangles5(), Texture5("a"),
                         layerInfo({R("TextureMode", {2}), R("UVMode", {4}), R("UVCount", {c.uvCount}),
                                    R("UV", Doubles5({0, 0, 1, 1})), R("UVId", Ints5(c.ids))})});
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetLayerCount(), 2);
        const DezLayerElementUV* uvs = mesh->GetLayer(1)->GetUVs(E::eTextureDiffuse);
        ASSERT_NE(uvs, nullptr);
        // "UVMode" 4 maps by control point, which is why each case lists four ids for the four
        // points of the square.
        EXPECT_EQ(uvs->GetMappingMode(), E::eByControlPoint);
        EXPECT_EQ(uvs->GetReferenceMode(), E::eIndexToDirect);
        EXPECT_EQ(DirectCount(uvs), c.uvs);
        // Bad UV ids are replaced one by one, unlike bad texture ids, which empty their element.
        // The list keeps its length and still has an entry for every point.
        EXPECT_EQ(Indices(uvs), c.kept);
    }
}

// In the object layout the typed element blocks stand apart from the layers, which refer to them
// by type and typed index. The test covers what a layer receives when the block is good, discarded
// or has bad indices, and which layers are created on the way.
TEST_P(Dez5GeometryTest, ObjectLayoutElementsAndTheirPlacement)
{
    // Builds a "Layer" block; each pair is the type of an element and the number of the block of
    // that type it refers to.
    auto layer = [](int number, std::vector<std::pair<const char*, int>> entries)
    {
        std::vector<Dez6Record> fields{R("Version", {100})};
        for (auto [type, typed] : entries)
            fields.push_back(B("LayerElement", {}, {R("Type", {type}), R("TypedIndex", {typed})}));
        return B("Layer", {number}, std::move(fields));
    };
    // Colour block 0 is good: two colours and indices of 0 and 1. Colour block 1 has one colour
    // but an index of 1, and the UV block has two UVs but an index of 2, so each of these contains
    // one index just past its values.
    DezNode* node = ReadObjects(
        {Square5(), Triangles5(),
         B("LayerElementTexture", {0},
           {R("Version", {101}), R("MappingInformationType", {"AllSame"}),
            R("ReferenceInformationType", {"Direct"})}),
         B("LayerElementColor", {0},
           {R("Version", {101}), R("Name", {"LayerElementColor::paint"}),
            R("MappingInformationType", {"ByPolygonVertex"}),
            R("ReferenceInformationType", {"IndexToDirect"}), R("Colors", Doubles5({1, 0, 0, 1, 0, 1, 0, 1})),
            R("ColorIndex", Ints5({0, 1, 1, 0, 0, 1}))}),
         B("LayerElementColor", {1},
           {R("MappingInformationType", {"ByPolygonVertex"}),
            R("ReferenceInformationType", {"IndexToDirect"}), R("Colors", Doubles5({1, 0, 0, 1})),
            R("ColorIndex", Ints5({0, 0, 1, 0, 0, 0}))}),
         B("LayerElementUV", {0},
           {R("MappingInformationType", {"ByVertice"}), R("ReferenceInformationType", {"IndexToDirect"}),
            R("UV", Doubles5({0, 0, 1, 1})), R("UVIndex", Ints5({0, 1, 2, 1}))}),
         layer(0, {{"LayerElementTexture", 0}, {"LayerElementColor", 0}, {"LayerElementUV", 0}}),
         // Layer 2 of a geometry with one layer: the first entry appends layer 1
         // and is skipped, the second appends layer 2 and takes the element.
         layer(2, {{"LayerElementColor", 1}, {"LayerElementColor", 1}})});
    ASSERT_TRUE(node && node->GetMesh());
    const DezMesh* mesh = node->GetMesh();
    // Layer 0 from the first block, plus the layers 1 and 2 that the two entries of the second
    // block append.
    ASSERT_EQ(mesh->GetLayerCount(), 3);
    // The direct texture block is discarded: the entry gets an empty shared-texture element.
    const DezLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->GetMappingMode(), E::eAllSame);
    EXPECT_EQ(textures->GetReferenceMode(), E::eDirect);
    EXPECT_EQ(DirectCount(textures), 0);
    const DezLayerElementVertexColor* colors = mesh->GetLayer(0)->GetVertexColors();
    ASSERT_NE(colors, nullptr);
    // The type prefix "LayerElementColor::" is removed from the stored name.
    EXPECT_STREQ(colors->GetName(), "paint");
    EXPECT_EQ(DirectCount(colors), 2);
    EXPECT_EQ(Indices(colors), (std::vector<int>{0, 1, 1, 0, 0, 1}));
    // An index past the values read with it empties the element.
    const DezLayerElementUV* uvs = mesh->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(DirectCount(uvs), 0);
    EXPECT_EQ(Indices(uvs), std::vector<int>{});
    // Layer 1 exists because it was appended on the way to layer 2, but it received no element.
    EXPECT_EQ(mesh->GetLayer(1)->GetVertexColors(), nullptr);
    const DezLayerElementVertexColor* second = mesh->GetLayer(2)->GetVertexColors();
    ASSERT_NE(second, nullptr);
    // The bad index empties colour block 1, but the layer still gets the element.
    EXPECT_EQ(DirectCount(second), 0);
    EXPECT_EQ(Indices(second), std::vector<int>{});
}

// Reads the mesh alone, since the later scene steps would move the texture, and with it the
// element under test, to a material.
TEST_P(Dez5GeometryTest, ObjectLayoutTextureBlendModes)
{
    // Five words are known; any other, also the later formats' "Normal", is translucent.
    const std::pair<const char*, DezLayerElementTexture::EBlendMode> cases[] = {
        {"Add", DezLayerElementTexture::eAdd},
        {"Modulate", DezLayerElementTexture::eModulate},
        {"Modulate2", DezLayerElementTexture::eModulate2},
        {"Over", DezLayerElementTexture::eOver},
        {"MaxBlend", DezLayerElementTexture::eMaxBlend},
        {"Normal", DezLayerElementTexture::eTranslucent},
        {"Screen\t", DezLayerElementTexture::eTranslucent},
        {"add", DezLayerElementTexture::eTranslucent},
        {"Unheard", DezLayerElementTexture::eTranslucent}};
    // The comparison is exact, including case: "add" in lower case is not "Add" and falls back to
    // translucent. This differs from the NURBS forms and patch types, which are matched in any
    // case.
    for (const auto& [token, mode] : cases)
    {
        SCOPED_TRACE(token);
        // The block is written as index-to-direct because a direct texture block is discarded,
        // blend mode included. The "Layer" block is needed as well, since it is what puts the
        // element on layer 0.
        DezMesh* mesh = ReadObjectMesh(
            {Square5(), Triangles5(), Texture5("a"),
             B("LayerElementTexture", {0},
               {R("Version", {101}), R("MappingInformationType", {"AllSame"}),
                R("ReferenceInformationType", {"IndexToDirect"}), R("BlendMode", {token}),
                R("TextureId", Ints5({0}))}),
             B("Layer", {0},
               {R("Version", {100}),
                B("LayerElement", {}, {R("Type", {"LayerElementTexture"}), R("TypedIndex", {0})})})});
        ASSERT_TRUE(mesh && mesh->GetLayer(0));
        const DezLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
        ASSERT_NE(textures, nullptr);
        EXPECT_EQ(textures->GetBlendMode(), mode);
    }
}

TEST_P(Dez5GeometryTest, TextureLayersOfParametricGeometry)
{
    // "UVMode" 8 is a per-polygon-vertex set no NURBS has: the layer ends with its
    // UV element attached and unmapped; the parametric layer is appended after it.
    const std::vector<Dez6Record> fields{
        R("Type", {"Nurb"}),
        R("NurbVersion", {101}),
        R("NurbOrder", {2, 2}),
        R("Form", {"Open", "Open"}),
        R("Dimensions", {2, 2}),
        R("Points", Doubles5({0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1})),
        R("KnotVectorU", Doubles5({0, 0, 1, 1})),
        R("KnotVectorV", Doubles5({0, 0, 1, 1})),
        Texture5("a"),
        B("GeometryLayer", {0},
          {B("LayerTextureInfo", {}, {R("TextureMode", {2}), R("TextureId", {0}), R("UVMode", {8})})})};
    DezNode* node = ReadOld(fields);
    ASSERT_TRUE(node && node->GetNurbs());
    const DezNurbs* nurbs = node->GetNurbs();
    // A NURBS has no layer for polygons, so the texture layer comes first, as layer 0, where in
    // the meshes above it was layer 1.
    ASSERT_EQ(nurbs->GetLayerCount(), 2);
    const DezLayerElementUV* uvs = nurbs->GetLayer(0)->GetUVs(E::eTextureDiffuse);
    ASSERT_NE(uvs, nullptr);
    // The element is attached before its mode is found unusable, so it is present with no mapping;
    // code that walks the layers must expect this.
    EXPECT_EQ(uvs->GetMappingMode(), E::eNone);
    const DezLayerElementTexture* textures = nurbs->GetLayer(0)->GetTextures(E::eTextureDiffuse);
    ASSERT_NE(textures, nullptr);
    // Mode 2 maps one texture to the whole surface, which needs no index list: the element is
    // direct and holds that single texture.
    EXPECT_EQ(textures->GetMappingMode(), E::eAllSame);
    EXPECT_EQ(textures->GetReferenceMode(), E::eDirect);
    EXPECT_EQ(DirectCount(textures), 1);
}

TEST_P(Dez5GeometryTest, OldLayoutMaterialsReachTheSceneAndTheNode)
{
    // Per-polygon ids name positions among the geometry's materials, which are the
    // node's materials in the same order; equal materials merge into the first, and
    // ids that named the merged one name the survivor.
    const auto wood = [](const char* name) { return B("Material", {std::string("Material::") + name}, {}); };
    // The diffuse colour makes this material differ from the plain ones. "wood" and "wood2" differ
    // in name alone, so they count as equal and merge.
    const Dez6Record stone = B("Material", {"Material::stone"}, {R("Diffuse", Doubles5({1, 0, 0}))});
    struct Case
    {
        const char* name;
        std::vector<Dez6Record> materials;
        std::vector<int> ids;
        std::vector<std::string> nodeMaterials;
        // Names for each polygon in order, which stay meaningful after merging has changed the
        // ids.
        std::vector<std::string> byPolygon;
    };
    // With stone, wood and wood2, the ids {2, 0} become {1, 0}, as wood2 merges into wood at
    // position 1: the polygons get wood and stone. With wood, wood2 and stone, the ids {1, 2}
    // become {0, 1}: the merged one now names position 0, and stone moves down from 2 to 1, so ids
    // behind a removed material shift as well.
    const Case cases[] = {
        {"two materials", {wood("wood"), stone}, {1, 0}, {"wood", "stone"}, {"stone", "wood"}},
        {"a merged third",
         {stone, wood("wood"), wood("wood2")},
         {2, 0},
         {"stone", "wood"},
         {"wood", "stone"}},
        {"a merged second",
         {wood("wood"), wood("wood2"), stone},
         {1, 2},
         {"wood", "stone"},
         {"wood", "stone"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Dez6Record> fields{Square5(), Triangles5(), R("MaterialAssignation", {"ByPolygon"})};
        fields.insert(fields.end(), c.materials.begin(), c.materials.end());
        fields.push_back(R("Materials", Ints5(c.ids)));
        DezNode* node = ReadOld(fields);
        ASSERT_TRUE(node && node->GetMesh());
        DezScene* scene = node->GetScene();
        ASSERT_NE(scene, nullptr);
        // The merged material must also be gone from the scene, not just from the node.
        EXPECT_EQ(scene->GetMaterialCount(), int(c.nodeMaterials.size()));
        std::vector<std::string> names;
        for (int i = 0; i < node->GetMaterialCount(); ++i)
        {
            DezSurfaceMaterial* material = node->GetMaterial(i);
            ASSERT_NE(material, nullptr);
            names.emplace_back(material->GetName());
            // The surviving materials have to belong to the same scene as the node that uses them.
            EXPECT_EQ(material->GetScene(), scene);
        }
        EXPECT_EQ(names, c.nodeMaterials);

        const DezLayerElementMaterial* element = node->GetMesh()->GetLayer(0)->GetMaterials();
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetMappingMode(), E::eByPolygon);
        EXPECT_EQ(element->GetReferenceMode(), E::eIndexToDirect);
        // After the read the direct array mirrors the node's material list, in length and order,
        // so one id is valid in both.
        ASSERT_EQ(DirectCount(element), node->GetMaterialCount());
        for (int i = 0; i < node->GetMaterialCount(); ++i)
            EXPECT_EQ(element->GetDirectArray().GetAt(i), node->GetMaterial(i)) << i;
        std::vector<std::string> byPolygon;
        for (int id : Indices(element))
        {
            // An id without a material shows up as "none" in the comparison instead of being
            // dereferenced.
            DezSurfaceMaterial* material = node->GetMaterial(id);
            byPolygon.emplace_back(material ? material->GetName() : "none");
        }
        EXPECT_EQ(byPolygon, c.byPolygon);
    }

    // A texture of the geometry ends on its material's diffuse colour.
    DezNode* node = ReadOld({Square5(), Triangles5(), R("MaterialAssignation", {"AllSame"}), wood("wood"),
                             R("Materials", {0}), Texture5("a"), R("TextureId", {0})});
    ASSERT_TRUE(node && node->GetMesh());
    // There is one material for the whole mesh, so the texture has just one place to go.
    ASSERT_EQ(node->GetMaterialCount(), 1);
    auto* lambert = static_cast<DezSurfaceLambert*>(node->GetMaterial(0));
    // Static_cast does no check of its own, so the real class is confirmed here, before Diffuse is
    // used.
    ASSERT_TRUE(lambert->Is<DezSurfaceLambert>());
    // The texture is found as a source object connected to the Diffuse property, no longer through
    // the mesh's layer.
    const DezObject* texture = lambert->Diffuse.GetSrcObject(DezCriteria::ObjectType(DezTexture::ClassId));
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetName(), "a");
    // Attaching the texture must not leave a second material, such as a copy, in the scene.
    EXPECT_EQ(node->GetScene()->GetMaterialCount(), 1);
}

} // namespace diviva::testing
