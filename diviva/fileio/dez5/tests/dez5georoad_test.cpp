// DEZ 5 geometry through the program: meshes with their layer elements, a skin
// bound to a bone and a blend shape, in both layouts and both encodings, become
// the scene text stored beside the fixtures.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "converter/tests/programrun.h"

#include <cstring>

namespace diviva::testing
{

namespace
{

// Builds one small mesh of two quads as record trees, once with everything nested in the mesh's
// own record and once as objects joined by a connection table, and sends both through the
// converter program. The two builders share the point and corner tables, so the layouts differ
// only in how the surrounding data is stored. The test writes each tree in ascii and in binary,
// runs the import in the fixture's folder and compares the text it leaves there with one golden
// per layout. RoadValues and RoadInts only turn plain number lists into record values.
std::vector<Dez6Value> RoadValues(const std::vector<double>& values)
{
    return {values.begin(), values.end()};
}

// Kept apart from RoadValues so that index lists reach Dez6Value as int and not as double.
std::vector<Dez6Value> RoadInts(const std::vector<int>& values)
{
    return {values.begin(), values.end()};
}

// Six points, three numbers each: 0 to 3 are the corners of a unit square at z = 0, while 4 and 5
// lie at z = 1 above points 0 and 1.
const std::vector<double> kRoadPoints{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1};
// A negative entry closes a polygon and stands for the point -i - 1. So -4 is point 3 and -5 is
// point 4, which gives the quads 0 1 2 3 and 0 1 5 4, joined along the edge from 0 to 1.
const std::vector<int> kRoadCorners{0, 1, 2, -4, 0, 1, 5, -5};

/// Old layout: a mesh with normals, colours, polygon groups, UVs, two materials
/// by polygon, a link to the bone and a shape; the bone a limb node.
std::vector<Dez6Record> OldRoadFile()
{
    // Normals and colours come one per point here, six of each, whereas materials and groups come
    // one per quad. "Materials" holds 1, 0 and not 0, 1, so a reader that ignored the indices
    // would change the text. The link weights points 0 and 1 fully, 4 and 5 by half, and leaves 2
    // and 3 out. Changing the point or corner tables means changing these counts too.
    return {Model5("body",
                   {R("Version", {232}), Children5({"bone"}), R("GeometryVersion", {124}),
                    R("Vertices", RoadValues(kRoadPoints)), R("PolygonVertexIndex", RoadInts(kRoadCorners)),
                    R("Normals", RoadValues({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0, -1, 0})),
                    R("PolygonGroup", RoadInts({0, 1})), R("MaterialAssignation", {"ByPolygon"}),
                    B("Material", {"Material::red"}, {R("Diffuse", RoadValues({1, 0, 0}))}),
                    B("Material", {"Material::blue"}, {R("Diffuse", RoadValues({0, 0, 1}))}),
                    R("Materials", RoadInts({1, 0})),
                    B("VertexColorInfo", {0},
                      {R("MappingInformationType", {"ByVertice"}),
                       R("Colors", RoadValues({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1,
                                               1, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1}))}),
                    B("Link", {"Model::bone"},
                      {R("Mode", {"Total1"}), R("Indexes", RoadInts({0, 1, 4, 5})),
                       R("Weights", RoadValues({1, 1, 0.5, 0.5}))}),
                    B("Shape", {"Shape::lift"},
                      {R("Indexes", RoadInts({4, 5})), R("Vertices", RoadValues({0, 0, 1, 0, 0, 1}))})}),
            Model5("bone", {R("Version", {232}), R("Type", {"LimbNode"})})};
}

/// Object layout: the same mesh with typed element blocks placed on layer 0.
std::vector<Dez6Record> ObjectRoadFile()
{
    // Each entry names an element type and the number of the block to use; the 0 here has to match
    // the {0} on the LayerElement blocks below.
    auto entry = [](const char* type) {
        return B("LayerElement", {}, {R("Type", {type}), R("TypedIndex", {0})});
    };
    // Normals are given per polygon corner, so there are eight: four for each quad. The UVs are
    // four values reached through eight indices, which lays both quads over the same unit square.
    // The bone becomes a child of the mesh only through the last connection.
    return {Definitions({"Model"}),
            B("Objects", {},
              {B("Model", {"Model::body", "Mesh"},
                 {R("Version", {232}), R("Vertices", RoadValues(kRoadPoints)),
                  R("PolygonVertexIndex", RoadInts(kRoadCorners)),
                  B("LayerElementNormal", {0},
                    {R("Version", {101}), R("Name", {""}), R("MappingInformationType", {"ByPolygonVertex"}),
                     R("ReferenceInformationType", {"Direct"}),
                     R("Normals", RoadValues({0, 0,  1, 0, 0,  1, 0, 0,  1, 0, 0,  1,
                                              0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0}))}),
                  B("LayerElementUV", {0},
                    {R("Version", {101}), R("Name", {"LayerElementUV::map1"}),
                     R("MappingInformationType", {"ByPolygonVertex"}),
                     R("ReferenceInformationType", {"IndexToDirect"}),
                     R("UV", RoadValues({0, 0, 1, 0, 1, 1, 0, 1})),
                     R("UVIndex", RoadInts({0, 1, 2, 3, 0, 1, 2, 3}))}),
                  B("LayerElementMaterial", {0},
                    {R("MappingInformationType", {"AllSame"}),
                     R("ReferenceInformationType", {"IndexToDirect"}), R("Materials", RoadInts({0}))}),
                  B("Layer", {0},
                    {R("Version", {100}), entry("LayerElementNormal"), entry("LayerElementUV"),
                     entry("LayerElementMaterial")}),
                  B("Shape", {"Shape::lift"},
                    {R("Indexes", RoadInts({4, 5})), R("Vertices", RoadValues({0, 0, 1, 0, 0, 1}))})}),
               B("Model", {"Model::bone", "LimbNode"}, {R("Version", {232}), R("Type", {"LimbNode"})})}),
            B("Connections", {},
              {R("Connect", {"OO", "Model::body", "Model::Scene"}),
               R("Connect", {"OO", "Model::bone", "Model::body"})})};
}

} // namespace

TEST_F(Dez5ReaderTest, TheProgramTurnsDez5GeometryOfBothLayoutsIntoSceneText)
{
    // Four runs in one folder: out.txt is overwritten by each, so it has to be read before the
    // next run starts.
    for (bool objectLayout : {false, true})
        for (bool binary : {false, true})
        {
            SCOPED_TRACE(::testing::Message() << (objectLayout ? "object layout" : "old layout")
                                              << (binary ? " binary" : " ascii"));
            // Gives geo_pa.dez, geo_pb.dez, geo_oa.dez and geo_ob.dez, so no run overwrites the
            // input of another.
            const std::string name =
                std::string(objectLayout ? "geo_o" : "geo_p") + (binary ? "b.dez" : "a.dez");
            const std::string input =
                Write(objectLayout ? ObjectRoadFile() : OldRoadFile(), 5800, binary, name);
            // The output name is relative and mDir is handed to the run as well; the result is
            // then looked for in mDir.
            const auto run = scenebridge::testing::run_program(
                scenebridge::testing::import_road_arguments(input, "out.txt"), mDir);
            EXPECT_EQ(run.status, 0) << run.output << run.errors;
            // A run that ends with status 0 but still reports something in its errors fails here.
            EXPECT_EQ(run.errors, "");
            // Paths of the run's own folder would differ per run: the goldens say "@TESTDATA@".
            std::string text = scenebridge::testing::file_contents(mDir + "/out.txt");
            // The search resumes at the placeholder just inserted, which doesn't contain the
            // folder path, so the loop ends once no path is left. It relies on mDir not being
            // empty, as an empty string is found at every position.
            for (size_t at = text.find(mDir); at != std::string::npos; at = text.find(mDir, at))
                text.replace(at, mDir.size(), "@TESTDATA@");
            // The golden depends on the layout alone, so ascii and binary input must produce
            // identical text.
            const std::string golden = std::string(DIVIVA_TESTDATA "/dez5/expected/") +
                                       (objectLayout ? "geometry_objects.txt" : "geometry_old.txt");
            EXPECT_EQ(text, scenebridge::testing::file_contents(golden));
        }
}

} // namespace diviva::testing
