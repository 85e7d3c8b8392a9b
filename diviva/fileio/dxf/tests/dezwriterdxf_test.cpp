// The DXF writer: the file's sections, layers and polyface meshes, colours, deformed
// points, NURBS reports and failed writes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dxf/dezwriterdxf.h"
#include "diviva/fileio/tests/filesizelimit.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace diviva;

namespace
{

using E = DezLayerElement;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Builds small scenes in memory, exports them with the DXF writer into a scratch folder and
// compares the text that comes out. The fixture holds the manager, settings, scene and status that
// the tests share; Export runs a fresh writer over the current scene, and ReadText fetches the
// result. PairsOf splits that text into code and value pairs, from which Faces, Layers and Points
// pick short strings in file order, so the expected lists also fix the order of the records. The
// failure tests look at the returned flag, the status text and what is left in the folder.
const std::string kDxfData = DIVIVA_TESTDATA "/dxf/";

// Counts the scene preparations a Write asks for.
class CountingWriter : public DezWriterDxf
{
public:
    using DezWriterDxf::DezWriterDxf;
    bool PreprocessScene(DezScene& scene) override
    {
        ++mPrepared;
        return DezWriterDxf::PreprocessScene(scene);
    }
    int mPrepared = 0;
};

// gtest builds one of these per test and destroys it after the body, so no scene, setting or file
// carries over from one test to the next.
struct DxfWriter : ::testing::Test
{
    DxfWriter()
    {
        // A fresh folder of the case's own under the environment's temporary folder.
        std::string pattern = ::testing::TempDir() + "dxfw_XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer. ADD_FAILURE records the problem without returning, since the fatal ASSERT macros
        // cannot be used in a constructor.
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "no scratch folder under " << ::testing::TempDir();
        folder = pattern;
        manager = DezManager::Create();
        settings = DezIOSettings::Create(manager, "IOSRoot");
        FillDxfWriterIOSettings(*settings);
        scene = DezScene::Create(manager, "myScene");
    }
    ~DxfWriter() override
    {
        // The settings and scenes were created through this manager and get no destroy call of
        // their own here.
        manager->Destroy();
        std::filesystem::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // A plain name is looked up in the scratch folder, while a name with a slash is taken as a
    // path, which is how the golden file under kDxfData is read. Binary mode keeps the line ends
    // as written. A file that cannot be opened gives an empty string.
    std::string ReadText(const std::string& name) const
    {
        std::ifstream in(name.find('/') == std::string::npos ? Path(name) : name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    /// A mesh node with the given points and polygons under `parent` (the root by default).
    DezNode* AddMesh(const char* name, const std::vector<DezVector4>& points,
                     const std::vector<std::vector<int>>& polygons, DezNode* parent = nullptr)
    {
        // The mesh gets an empty name, so a layer name in the output can come from the node alone.
        DezMesh* mesh = DezMesh::Create(scene, "");
        mesh->InitControlPoints(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            mesh->GetControlPoints()[i] = points[i];
        for (const std::vector<int>& polygon : polygons)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int corner : polygon)
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        DezNode* node = DezNode::Create(scene, name);
        node->SetNodeAttribute(mesh);
        (parent ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    static std::vector<DezVector4> Square()
    {
        return {DezVector4(0, 0, 0, 1), DezVector4(1, 0, 0, 1), DezVector4(1, 1, 0, 1), DezVector4(0, 1, 0, 1)};
    }
    DezSurfaceLambert* Material(const char* name, double r, double g, double b)
    {
        DezSurfaceLambert* material = DezSurfaceLambert::Create(scene, name);
        material->Diffuse.Set(DezDouble3(r, g, b));
        material->DiffuseFactor.Set(1.0);
        return material;
    }

    /// Writes the scene to `name` as the exporter does (create, write, close); the Write result.
    bool Export(const std::string& name = "out.dxf", int* prepared = nullptr)
    {
        // A new writer per call keeps the count to this export. It reports into the fixture's
        // status, so a test can read the error text after the writer is gone.
        CountingWriter writer(*manager, 6, status);
        writer.SetIOSettings(settings);
        std::string path = Path(name);
        if (!writer.FileCreate(path.data()))
            return false;
        const bool written = writer.Write(scene);
        // Closed after a failed Write as well, and before a test reads the file or counts the
        // folder's entries.
        writer.FileClose();
        if (prepared)
            *prepared = writer.mPrepared;
        return written;
    }
    /// The group-code pairs of a written file, codes without their blanks.
    static Pairs PairsOf(const std::string& text)
    {
        // Lines alternate between code and value, so "  0" and "SECTION" become {"0", "SECTION"}.
        // Values keep their blanks, which is why Points compares with "   192".
        Pairs pairs;
        size_t at = 0;
        auto line = [&] {
            // Without a further newline `end` is npos: substr then stops at the end of the text
            // and `at` moves there, which ends the loop. A code on the last line gets an empty
            // value.
            const size_t end = text.find('\n', at);
            std::string value = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            return value;
        };
        while (at < text.size())
        {
            std::string code = line();
            code.erase(0, code.find_first_not_of(' '));
            pairs.emplace_back(code, line());
        }
        return pairs;
    }
    /// Per VERTEX face record (70 = 128): its colour (62, or "-") and corners "71 72 73 [74]".
    static std::vector<std::string> Faces(const std::string& text)
    {
        std::vector<std::string> faces;
        std::string colour = "-", corners;
        bool face = false;
        // Closes the record in progress and clears the state even when it was no face, so that a
        // layer's colour does not stick to a later face.
        auto finish = [&] {
            if (face)
                faces.push_back(colour + ":" + corners);
            colour = "-";
            corners.clear();
            face = false;
        };
        for (const auto& [code, value] : PairsOf(text))
        {
            // Needs a value with some character other than a blank, since substr throws when given
            // npos.
            const std::string number = value.substr(value.find_first_not_of(' '));
            if (code == "0")
                finish();
            else if (code == "62")
                colour = number;
            else if (code == "70" && number == "128")
                face = true;
            else if (code == "71" || code == "72" || code == "73" || code == "74")
                corners += (corners.empty() ? "" : " ") + number;
        }
        // A whole file ends in a 0/EOF pair that has already flushed the last face; this call
        // serves text that stops inside a record.
        finish();
        return faces;
    }
    /// The LAYER entries: name and colour.
    static std::vector<std::string> Layers(const std::string& text)
    {
        std::vector<std::string> layers;
        const Pairs pairs = PairsOf(text);
        // Reads by position: the name is expected in the pair after "0 LAYER" and the colour two
        // pairs later. Adding to i instead of subtracting from the size avoids wrapping on a short
        // list. The table's own heading is a "2 LAYER" pair and does not match.
        for (size_t i = 0; i + 4 < pairs.size(); ++i)
            if (pairs[i] == std::pair<std::string, std::string>("0", "LAYER"))
                layers.push_back(pairs[i + 1].second + pairs[i + 3].second);
        return layers;
    }
    /// The vertex positions (70 = 192) as "x y z".
    static std::vector<std::string> Points(const std::string& text)
    {
        std::vector<std::string> points;
        const Pairs pairs = PairsOf(text);
        // Collects coordinates since the last code 0, so the flag must follow them in its record.
        // Coordinates of other records, such as the header's axes, are dropped at the next 0.
        std::string position;
        for (const auto& [code, value] : pairs)
        {
            if (code == "0")
                position.clear();
            else if (code == "10" || code == "20" || code == "30")
                position += (position.empty() ? "" : " ") + value;
            else if (code == "70" && value == "   192")
                points.push_back(position);
        }
        return points;
    }

    std::filesystem::path folder;
    DezManager* manager = nullptr;
    DezIOSettings* settings = nullptr;
    DezScene* scene = nullptr;
    DezStatus status;
};

// Compared byte for byte, including the padding of the codes to three columns ("  9", " 10",
// "999").
const char kHeader[] = "999\nDEZ AutoCAD (*.DXF) exporter\n  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1008\n"
                       "  9\n$UCSORG\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  9\n$UCSXDIR\n 10\n1.0\n 20\n0.0\n 30\n0.0\n"
                       "  9\n$TILEMODE\n 70\n   1\n  9\n$UCSYDIR\n 10\n0.0\n 20\n1.0\n 30\n0.0\n  0\nENDSEC\n";

TEST_F(DxfWriter, EmptySceneHasItsFourSections)
{
    int prepared = 0;
    ASSERT_TRUE(Export("out.dxf", &prepared));
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(ReadText("out.dxf"), std::string(kHeader) +
                                       "  0\nSECTION\n  2\nTABLES\n  0\nENDSEC\n"
                                       "  0\nSECTION\n  2\nBLOCKS\n  0\nENDSEC\n"
                                       "  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
    // One entry means the output alone, with no temporary file left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// A red triangle "Box" moved and scaled by its parent: the golden file (also checked by
// an independent DXF library), through the exporter's road and with either Triangulate
// value. Write prepares the scene once: the exporter only creates, writes and closes.
TEST_F(DxfWriter, RedTriangleBoxIsTheGoldenFile)
{
    for (bool triangulate : {true, false})
    {
        SCOPED_TRACE(triangulate);
        // A new scene per round, or the second file would hold the first round's box too.
        scene = DezScene::Create(manager, "myScene");
        DezNode* parent = DezNode::Create(scene, "Group");
        scene->GetRootNode()->AddChild(parent);
        // With scaling applied before translation, the corner (1, 0, 0) lands at (3, 2, 3) and (0,
        // 0.5, 0.25) at (1, 3, 3.5).
        parent->LclTranslation.Set(DezDouble3(1, 2, 3));
        parent->LclScaling.Set(DezDouble3(2, 2, 2));
        DezNode* box = AddMesh("Box", {DezVector4(0, 0, 0, 1), DezVector4(1, 0, 0, 1), DezVector4(0, 0.5, 0.25, 1)},
                               {{0, 1, 2}}, parent);
        box->AddMaterial(Material("Red", 1, 0, 0));
        settings->SetBoolProp("Export|AdvOptGrp|Dxf|Triangulate", triangulate);
        DezExporter* exporter = DezExporter::Create(manager, "");
        exporter->SetIOSettings(settings);
        ASSERT_TRUE(exporter->Initialize(Path("box.dxf").c_str(), 6));
        ASSERT_TRUE(exporter->Export(scene));
        exporter->Destroy();
        EXPECT_EQ(ReadText("box.dxf"), ReadText(kDxfData + "expected/red_box.dxf"));
    }
}

// Layers and face records: quads become triangles, an invisible node's layer is
// negative, the name-space separator ":" (no DXF layer may hold it) becomes "_", per-polygon and
// per-point materials colour their records, a polygon the converter cannot cut is a
// fan of triangles, and meshes nested under other nodes are written too.
TEST_F(DxfWriter, LayersAndFaceRecords)
{
    DezNode* quad = AddMesh("Quad", Square(), {{0, 1, 2, 3}});
    quad->AddMaterial(Material("Yellow", 1, 1, 0));
    DezNode* hidden = AddMesh("ns::Hidden", Square(), {{0, 1, 2}}, quad);
    // Turns the layer colour to -3, while the face record below keeps the positive 3 of green.
    hidden->SetVisibility(false);
    hidden->AddMaterial(Material("Green", 0, 1, 0));
    DezNode* coloured = AddMesh("Coloured", Square(), {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}});
    coloured->AddMaterial(Material("Blue", 0, 0, 1));
    coloured->AddMaterial(Material("Red", 1, 0, 0));
    DezMesh* mesh = coloured->GetMesh();
    mesh->InitMaterialIndices(E::eByPolygon);
    DezLayerElementArrayTemplate<int>* indices = nullptr;
    ASSERT_TRUE(mesh->GetMaterialIndices(&indices));
    // Slot 0 is blue (5) and slot 1 red (1), so the three polygons come out as 1, 5 and, for the
    // missing slot 7, "-".
    indices->SetAt(0, 1);
    indices->SetAt(1, 0);
    indices->SetAt(2, 7); // no such material: the polyline's colour
    // A pentagon naming a point twice: the converter keeps the triangle it draws.
    AddMesh("Fan", {DezVector4(0, 0, 0, 1), DezVector4(1, 0, 0, 1), DezVector4(1, 1, 0, 1), DezVector4(0, 1, 0, 1),
                    DezVector4(0, 2, 0, 1)},
            {{0, 1, 2, 3, 1}});
    DezNode* perPoint = AddMesh("PerPoint", Square(), {{0, 1, 2}});
    perPoint->AddMaterial(Material("Cyan", 0, 1, 1));
    perPoint->GetMesh()->InitMaterialIndices(E::eByControlPoint);
    ASSERT_TRUE(perPoint->GetMesh()->GetMaterialIndices(&indices));
    // `indices` now points at this mesh's array, which is indexed by control point: point 2 names
    // the cyan slot and point 3 a slot that does not exist.
    indices->SetAt(2, 0);
    indices->SetAt(3, 5);

    ASSERT_TRUE(Export());
    const std::string text = ReadText("out.dxf");
    // Integers follow three blanks whatever their width, hence "   2", "   -3" and "   250". Fan
    // has no material and gets 250, the number that black maps to in the colour test.
    EXPECT_EQ(Layers(text), (std::vector<std::string>{"Quad   2", "ns__Hidden   -3", "Coloured   1", "Fan   250",
                                                      "PerPoint   4"}));
    const Pairs pairs = PairsOf(text);
    // The "2 LAYER" pair names the table; the pair after it holds the number of layers, here five.
    const auto layerTable = std::find(pairs.begin(), pairs.end(), std::pair<std::string, std::string>("2", "LAYER"));
    ASSERT_NE(layerTable, pairs.end());
    EXPECT_EQ(layerTable[1], (std::pair<std::string, std::string>("70", "   5")));
    // Corners come out in reverse and counted from one: polygon {0, 1, 2} gives "3 2 1". Quad is
    // cut along the diagonal between points 0 and 2, and the five corners of Fan leave a single
    // triangle of points 1, 2 and 3.
    EXPECT_EQ(Faces(text), (std::vector<std::string>{"2:1 4 3", "2:2 1 3",                 // Quad (the converter's cut)
                                                     "3:3 2 1",                             // Hidden
                                                     "1:3 2 1", "5:4 3 1", "-:4 2 1",       // Coloured
                                                     "-:4 3 2",                             // Fan
                                                     "4:3 2 1"}));                          // PerPoint
    // The per-point colour goes to the one point that has a material.
    EXPECT_NE(text.find("  8\nPerPoint\n 62\n   4\n 10\n1.000000\n 20\n1.000000\n"), std::string::npos);
    // Points are written whether a face uses them or not: Hidden draws one triangle but has four
    // vertices.
    EXPECT_EQ(Points(text).size(), 4u + 4u + 4u + 5u + 4u);
}

TEST_F(DxfWriter, ColoursBecomeTheirNearestAciNumber)
{
    struct Case
    {
        double r, g, b;
        int aci;
    };
    // Components run from 0 to 1. Different colours may share a number: black and (0.2, 0.2, 0.2)
    // both give 250.
    const Case cases[] = {
        {1, 0, 0, 1},          {0, 1, 1, 4},           {0.753, 0.753, 0.753, 9}, {0, 0, 0, 250}, // exact
        {0.5, 0, 0, 14},       {1, 0.5, 0.5, 11},      {0.2, 0.2, 0.2, 250},     {0.95, 0.95, 0.95, 255},
        {0.5, 0.5, 0.5, 251},  {0.6, 0.6, 0.6, 252},   {0.7, 0.7, 0.7, 253},     {0.85, 0.85, 0.85, 254},
        {1, 0.9, 0, 50},       {0.9, 0, 1, 210},       {0, 0.9, 0.1, 90},        {0.1, 0, 0.3, 186},
        {0, 0.5, 0.45, 134},   {0.7, 0, 0.2, 242},     {0.3, 0.9, 0.2, 81},      {0.05, 0, 0.1, 198},
        {0.5, 0.5, 0.1, 54},   {0.2, 0.4, 1, 160},     {0, 0, 0.15, 178},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DezWriterDxf::GetACIFromColor(DezVectorTemplate3<double>(c.r, c.g, c.b)), c.aci)
            << c.r << " " << c.g << " " << c.b;
}

// Deformed points: blend shapes and the skin are baked into a copy per node (a mesh
// shared by two nodes is not deformed twice, the scene keeps its points); the skin's
// link pose is the product of the local transforms; the option turns it off.
TEST_F(DxfWriter, DeformationBakesACopyPerNode)
{
    DezNode* first = AddMesh("First", Square(), {{0, 1, 2}});
    DezMesh* mesh = first->GetMesh();
    // Shares the mesh with First, so a writer that deformed the mesh in place would move its
    // points twice, to z = 4.
    DezNode* second = DezNode::Create(scene, "Second");
    second->SetNodeAttribute(mesh);
    second->LclTranslation.Set(DezDouble3(10, 0, 0));
    scene->GetRootNode()->AddChild(second);
    DezBlendShape* blend = DezBlendShape::Create(scene, "");
    mesh->AddDeformer(blend);
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "");
    DezShape* shape = DezShape::Create(scene, "");
    shape->InitControlPoints(4);
    // The shape holds target positions, not offsets. The added w of 0 keeps each w at 1.
    for (int i = 0; i < 4; ++i)
        shape->GetControlPoints()[i] = mesh->GetControlPoints()[i] + DezVector4(0, 0, 4, 0);
    // The target is reached in full at 100, so 50 percent of the 4 units gives z = 2.
    channel->AddTargetShape(shape, 100.0);
    channel->DeformPercent.Set(50.0);
    blend->AddBlendShapeChannel(channel);

    ASSERT_TRUE(Export());
    std::vector<std::string> points = Points(ReadText("out.dxf"));
    ASSERT_EQ(points.size(), 8u);
    // Each node contributes four points, so index 1 is point 1 of First and index 5 the same point
    // of Second, shifted by 10 in x.
    EXPECT_EQ(points[1], "1.000000 0.000000 2.000000");
    EXPECT_EQ(points[5], "11.000000 0.000000 2.000000");
    EXPECT_EQ(mesh->GetControlPoints()[1], DezVector4(1, 0, 0, 1));

    // A skin whose joint's parent is moved: the joint's pose comes from its properties.
    DezNode* other = AddMesh("Skinned", Square(), {{0, 1, 2}});
    DezNode* hip = DezNode::Create(scene, "Hip");
    scene->GetRootNode()->AddChild(hip);
    hip->LclTranslation.Set(DezDouble3(0, 5, 0));
    DezNode* joint = DezNode::Create(scene, "Joint");
    hip->AddChild(joint);
    // The joint adds no movement of its own; the 5 units come from Hip, so a pose that skipped the
    // parent would leave the point in place.
    joint->LclScaling.Set(DezDouble3(1, 1, 1));
    DezSkin* skin = DezSkin::Create(scene, "");
    other->GetMesh()->AddDeformer(skin);
    DezCluster* cluster = DezCluster::Create(scene, "");
    cluster->SetLink(joint);
    cluster->SetLinkMode(DezCluster::eNormalize);
    cluster->AddControlPointIndex(2, 1.0);
    skin->AddCluster(cluster);
    ASSERT_TRUE(Export());
    points = Points(ReadText("out.dxf"));
    ASSERT_EQ(points.size(), 12u);
    // Skinned starts at index 8: index 10 is point 2, raised from y = 1 to 6, and index 11 is
    // point 3, which no cluster holds and which stays.
    EXPECT_EQ(points[10], "1.000000 6.000000 0.000000");
    EXPECT_EQ(points[11], "0.000000 1.000000 0.000000");

    settings->SetBoolProp("Export|AdvOptGrp|Dxf|Deformation", false);
    ASSERT_TRUE(Export());
    points = Points(ReadText("out.dxf"));
    // One option covers both kinds of deformer: z is back to 0 for the blend shape and y to 1 for
    // the skin.
    EXPECT_EQ(points[1], "1.000000 0.000000 0.000000");
    EXPECT_EQ(points[10], "1.000000 1.000000 0.000000");
}

// A NURBS surface is only reported, under its full name, once per entry; nothing is
// written for it.
TEST_F(DxfWriter, NurbsSurfacesAreReported)
{
    DezUserNotification* notification = DezUserNotification::Create(manager, DezString(""), DezString(""));
    for (const char* name : {"ns::Sheet", "Other"})
    {
        DezNode* node = DezNode::Create(scene, name);
        node->SetNodeAttribute(DezNurbsSurface::Create(scene, ""));
        scene->GetRootNode()->AddChild(node);
    }
    // An unsupported object is a warning and not a failure, so Export still gives true.
    ASSERT_TRUE(Export());
    const DezAccumulatorEntry* entry = notification->GetEntry(9);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->GetName().Buffer(), "Unsupported NURBS");
    EXPECT_STREQ(entry->GetDescription().Buffer(), "The DEZ plug-in does not support NURBS in DXF format. The "
                                                   "following NURBS object(s) will not be exported: ");
    EXPECT_EQ(entry->GetClass(), DezAccumulatorEntry::eWarning);
    // Both surfaces go into one entry as details, in the order their nodes were added.
    ASSERT_EQ(entry->GetDetailsCount(), 2);
    EXPECT_STREQ(entry->GetDetail(0)->Buffer(), "ns::Sheet");
    EXPECT_STREQ(entry->GetDetail(1)->Buffer(), "Other");
    const std::string text = ReadText("out.dxf");
    EXPECT_TRUE(Layers(text).empty());
    EXPECT_EQ(text.find("POLYLINE"), std::string::npos);
    // Comes before the fixture's destructor, which destroys the manager passed here.
    DezUserNotification::Destroy(manager);
}

TEST_F(DxfWriter, FailuresLeaveNoFile)
{
    DezWriterDxf writer(*manager, 6, status);
    // The document is checked before the file: none is open yet, but the message is about the
    // handle.
    EXPECT_FALSE(writer.Write(nullptr));
    EXPECT_STREQ(status.GetErrorString(), "Invalid document handle");
    std::string path = Path("out.dxf");
    ASSERT_TRUE(writer.FileCreate(path.data()));
    EXPECT_TRUE(writer.IsFileOpen());
    EXPECT_FALSE(writer.Write(DezDocument::Create(manager, "document")));
    EXPECT_STREQ(status.GetErrorString(), "Document not supported");
    writer.FileClose();
    EXPECT_FALSE(writer.IsFileOpen());
    EXPECT_FALSE(std::filesystem::exists(path));
    // The scene is valid, so this failure comes from the closed file alone.
    EXPECT_FALSE(writer.Write(scene));
    EXPECT_STREQ(status.GetErrorString(), "File not opened");
    std::string missing = Path("no/such/folder.dxf");
    EXPECT_FALSE(writer.FileCreate(missing.data()));
    EXPECT_STREQ(status.GetErrorString(), "File not opened");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 0);
}

// A failed write (here: beyond the file-size limit) gives false with "Out of disk
// space" and leaves the old file as it was, without a temporary file beside it.
TEST_F(DxfWriter, FailedWriteKeepsTheOldFile)
{
    // Far above the limit: each point's coordinates take three lines of nine bytes, such as
    // "1.000000" and its newline, so 20000 points need at least 540000 bytes against 65536.
    std::vector<DezVector4> many(20000, DezVector4(1, 2, 3, 1));
    AddMesh("Big", many, {{0, 1, 2}});
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // old file before the export starts.
    std::ofstream(Path("out.dxf"), std::ios::binary) << "old";
    // Starts as true, so the check below fails if the lambda never runs.
    bool written = true;
    ASSERT_TRUE(diviva::testing::WithFileSizeLimit(64 * 1024, [&] { written = Export(); }));
    EXPECT_FALSE(written);
    EXPECT_STREQ(status.GetErrorString(), "Out of disk space");
    EXPECT_EQ(ReadText("out.dxf"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

} // namespace
