// The OBJ writer, its library and texture copies, and the deformed positions.
#include "diviva/fileio/obj/tests/objfixture.h"
#include "diviva/fileio/tests/filesizelimit.h"

#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezdeformedpoints.h"
#include "diviva/fileio/obj/dezwriterobj.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/scenegraph/dezdocument.h"

#include <sys/stat.h>

using namespace diviva;
using diviva::testing::ObjFixture;

namespace
{

using E = DezLayerElement;

// Builds small scenes in memory, then either exports them and compares the OBJ text, the library
// and the copied files, or runs the deformation functions on copies of the points. The helpers use
// the fixture's manager, scene, settings and status, so a test changes the scene or a setting
// first, calls Export, and then reads the files back or looks at the status text. Names in the
// expected output are those of nodes, since the meshes are created with an empty name.
struct ObjWriter : ObjFixture
{
    /// A mesh node under the root with the given points and polygons ("0 1 2|2 3 0").
    DezNode* AddMesh(const char* name, const std::vector<DezVector4>& points, const std::vector<std::vector<int>>& polygons,
                     DezNode* parent = nullptr)
    {
        DezMesh* mesh = DezMesh::Create(scene, "");
        mesh->InitControlPoints(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            mesh->GetControlPoints()[i] = points[i];
        for (const std::vector<int>& polygon : polygons)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            // Corners are zero-based indexes into this mesh's own points. The writer adds one and
            // the points of earlier groups, so {0, 1, 2} in the first mesh is expected as "f 1 2
            // 3".
            for (int corner : polygon)
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        DezNode* node = DezNode::Create(scene, name);
        node->SetNodeAttribute(mesh);
        (parent ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    }
    // Point i is (i, 2i, 3i), so Points(3) gives (0, 0, 0), (1, 2, 3) and (2, 4, 6). Different
    // values on each axis make a mixed-up point or axis visible in the text.
    static std::vector<DezVector4> Points(int count)
    {
        std::vector<DezVector4> points;
        for (int i = 0; i < count; ++i)
            points.emplace_back(i, 2 * i, 3 * i, 1.0);
        return points;
    }
    // Gives each control point the same normal in the first layer. Its length is 2 on purpose: the
    // tests expect "vn 0.000000 0.000000 1.000000", so they also check that the writer normalizes.
    // InitNormals has to run first, because the element is fetched from the layer and its entries
    // are overwritten, not added.
    static void SetNormals(DezMesh* mesh)
    {
        mesh->InitNormals(mesh->GetControlPointsCount());
        DezLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
        normals->SetMappingMode(E::eByControlPoint);
        normals->SetReferenceMode(E::eDirect);
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
            normals->GetDirectArray().SetAt(i, DezVector4(0, 0, 2, 0));
    }
    // Point i gets (0.5 * i, 0.25). For nearly all points u and v differ, so exchanged coordinates
    // show: point 1 is "0.500000 0.250000" as stored and "0.250000 0.500000" when swapped.
    static void SetUVs(DezMesh* mesh)
    {
        DezLayerElementUV* uvs = DezLayerElementUV::Create(mesh, "");
        uvs->SetMappingMode(E::eByControlPoint);
        uvs->SetReferenceMode(E::eDirect);
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
            uvs->GetDirectArray().Add(DezVector2(0.5 * i, 0.25));
        mesh->GetLayer(0)->SetUVs(uvs, E::eTextureDiffuse);
    }
    /// Exports the scene to `name` through a fresh writer; the Write result.
    bool Export(const std::string& name = "out.obj")
    {
        // A new writer for each call keeps numbering and open files of one export out of the next.
        // The settings are handed over here, so a property changed between two exports counts for
        // the second.
        DezWriterObj writer(*manager, 7, status);
        writer.SetIOSettings(settings);
        // FileCreate takes a mutable character pointer, so the path needs a named string that
        // outlives the call.
        std::string path = Path(name);
        if (!writer.FileCreate(path.data()))
            return false;
        // The result is kept until after FileClose, so the writer is closed on failure too and
        // tests can look at the folder in its final state.
        const bool written = writer.Write(scene);
        writer.FileClose();
        return written;
    }
};

// Compared character by character, including the space after each lone "#". The material library
// opens with a different text, which its test spells out.
const char kHeader[] = "# \n# Wavefront OBJ file\n# Created with Duvevevo DIV IVA\n# \n";

// The whole file is compared, which fixes the order (object, group, points, faces) and rules out
// extra lines. Without normals and UVs a corner is a bare point number.
TEST_F(ObjWriter, OneTriangleIsTheHeaderAGroupAndAFace)
{
    AddMesh("Tri", Points(3), {{0, 1, 2}});
    ASSERT_TRUE(Export());
    EXPECT_EQ(ReadText("out.obj"), std::string(kHeader) +
                                       "o Tri\ng Tri\nv 0.000000 0.000000 0.000000\nv 1.000000 2.000000 3.000000\n"
                                       "v 2.000000 4.000000 6.000000\nf 1 2 3\n");
    // Nothing but the OBJ file: no library without materials, no temporary file left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// Point numbers run through the whole file: Box has 1 to 8, "a b" 9 to 11, Both 12 to 14 and Short
// 15 to 17. UVs and normals are counted separately, so a corner can carry three different numbers.
TEST_F(ObjWriter, NumbersRunOnAcrossGroupsAndCornersNameTheirLines)
{
    DezNode* first = AddMesh("Box", Points(8), {{0, 1, 2, 3}, {4, 5, 6, 7}});
    // Moves the node, not the points. The first point is (0, 0, 0) in the mesh and is expected at
    // x = 10 in the file, which shows that positions are written in world space.
    first->LclTranslation.Set(DezDouble3(10, 0, 0));
    DezNode* hidden = AddMesh("a b", Points(3), {{0, 1, 2}}, first);
    // An invisible node is still expected in the file; its face line is checked below.
    hidden->SetVisibility(false);
    SetNormals(hidden->GetMesh());
    DezNode* third = AddMesh("Both", Points(3), {{2, 1, 0}});
    SetNormals(third->GetMesh());
    SetUVs(third->GetMesh());
    // Fewer normals than points: no "vn" lines, and corners name none.
    DezNode* fourth = AddMesh("Short", Points(3), {{0, 1, 2}});
    SetNormals(fourth->GetMesh());
    fourth->GetMesh()->GetLayer(0)->GetNormals()->GetDirectArray().Resize(2);
    // With triangulation off, the two quads of Box must stay faces with four corners.
    settings->SetBoolProp("Export|AdvOptGrp|FileFormat|Obj|Triangulate", false);
    ASSERT_TRUE(Export());
    const std::string text = ReadText("out.obj");
    // World positions, quads kept, the child after its parent, names made OBJ names.
    EXPECT_NE(text.find("o Box\ng Box\nv 10.000000 0.000000 0.000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("f 1 2 3 4\nf 5 6 7 8\no a_b\ng a_b\n"), std::string::npos) << text;
    EXPECT_NE(text.find("vn 0.000000 0.000000 1.000000\n"), std::string::npos);
    // No UVs on this mesh, so the middle field stays empty. All three corners name normal 1
    // because the three equal normals share one line.
    EXPECT_NE(text.find("f 9//1 10//1 11//1\n"), std::string::npos) << text;
    // Normals have their own numbers: the third mesh's corners name its own line (its
    // three equal normals share it).
    EXPECT_NE(text.find("vt 1.000000 0.250000\n"), std::string::npos);
    // A corner is point/UV/normal. The polygon {2, 1, 0} on points 12 to 14 gives 14, 13, 12. Its
    // UVs count from 1, as no earlier mesh has any, while its normal is 2 because "a b" already
    // used 1.
    EXPECT_NE(text.find("f 14/3/2 13/2/2 12/1/2\no Short\ng Short\nv 0.000000 0.000000 0.000000\n"), std::string::npos) << text;
    // The search starts at the last group, since earlier groups do have "vn" lines.
    EXPECT_EQ(text.substr(text.find("g Short")).find("vn "), std::string::npos) << text;
    EXPECT_NE(text.find("f 15 16 17\n"), std::string::npos) << text;
}

// A library record stands for a material together with its texture, not for the material alone. A
// and B share one material, but B adds a texture, so red_paint and red_paint1 are expected; a mesh
// without a material gets default1.
TEST_F(ObjWriter, MaterialsRecordsAndLibraryBlocks)
{
    DezNode* a = AddMesh("A", Points(3), {{0, 1, 2}});
    DezNode* b = AddMesh("B", Points(3), {{0, 1, 2}});
    DezNode* c = AddMesh("C", Points(3), {{0, 1, 2}});
    AddMesh("Plain", Points(3), {{0, 1, 2}});
    DezSurfacePhong* phong = DezSurfacePhong::Create(scene, "red paint");
    phong->Ambient.Set(DezDouble3(0.2, 0.2, 0.2));
    // The factor multiplies the color: 0.2 * 0.5 is the "Ka 0.100000" expected in the library.
    phong->AmbientFactor.Set(0.5);
    phong->TransparentColor.Set(DezDouble3(1, 1, 1));
    // Full transparency is expected as "Tr 0.000000", while the untouched Lambert material gives
    // "Tr 1.000000". In this output a higher Tr therefore means more opaque.
    phong->TransparencyFactor.Set(1.0);
    // Left at its defaults to show the other block form: "illum 1" and no "Ns" line before Tr,
    // where the Phong material has "illum 2" and "Ns".
    DezSurfaceLambert* lambert = DezSurfaceLambert::Create(scene, "a b c");
    a->AddMaterial(phong);
    b->AddMaterial(phong);
    c->AddMaterial(lambert);
    for (DezNode* node : {a, b, c})
        node->GetMesh()->InitMaterialIndices(E::eAllSame);
    // A texture in a layer element: the same material with it is another record.
    Write("maps/skin.png", "pixels");
    DezFileTexture* texture = DezFileTexture::Create(scene, "skin");
    texture->SetFileName(Path("maps/skin.png").c_str());
    // The texture goes on B's mesh and not on the shared material, so A keeps the untextured
    // record.
    b->GetMesh()->AT(texture, 0, E::eTextureDiffuse);
    b->GetMesh()->InitTextureIndices(E::eAllSame, E::eTextureDiffuse);
    ASSERT_TRUE(Export("Sub/Scene.OBJ"));
    const std::string text = ReadText("Sub/Scene.OBJ");
    // The library keeps the folder and the name's case; only the extension changes.
    EXPECT_EQ(text.rfind(std::string(kHeader) + "mtllib Scene.mtl\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("g A\n"), std::string::npos);
    EXPECT_NE(text.find("usemtl red_paint\nf 1 2 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("usemtl red_paint1\nf 4 5 6\n"), std::string::npos) << text;
    EXPECT_NE(text.find("usemtl a_b_c\n"), std::string::npos) << text;
    // Plain is the fourth mesh of three points, hence the corners 10, 11 and 12.
    EXPECT_NE(text.find("usemtl default1\nf 10 11 12\n"), std::string::npos) << text;
    const std::string library = ReadText("Sub/Scene.mtl");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this string.
    EXPECT_EQ(library.rfind("# \n# Wavefront material file\n# Created with Rizorir DEZ\n# \n\nnewmtl red_paint\n"
                            "Ka 0.100000 0.100000 0.100000\n",
                            0),
              0u)
        << library;
    EXPECT_NE(library.find("illum 2\nNs 20.000000\nTr 0.000000\n"), std::string::npos) << library;
    // The texture is named by its file name alone, without the "maps" folder, which fits the copy
    // placed beside the library.
    EXPECT_NE(library.find("newmtl red_paint1\nmap_Kd skin.png\nKa"), std::string::npos) << library;
    EXPECT_NE(library.find("newmtl a_b_c\nKa 0.200000 0.200000 0.200000\n"), std::string::npos) << library;
    EXPECT_NE(library.find("illum 1\nTr 1.000000\n"), std::string::npos) << library;
    EXPECT_NE(library.find("newmtl default1\nillum 2\n"), std::string::npos) << library;
    // Copied beside the OBJ file; a file already there is kept.
    EXPECT_EQ(ReadText("Sub/skin.png"), "pixels");
    // The source is changed before the second export, because with equal contents an overwritten
    // copy could not be told from a kept one.
    Write("maps/skin.png", "changed");
    ASSERT_TRUE(Export("Sub/Scene.OBJ"));
    EXPECT_EQ(ReadText("Sub/skin.png"), "pixels");
}

// Textures per polygon: one "vt" line per corner, swapped by the polygon's own texture
// only; a polygon without a texture keeps its UVs unswapped.
TEST_F(ObjWriter, TextureNumbersNameEveryCornerWithUVs)
{
    // Three triangles on four points, one for each texture case set below: a valid index, an index
    // past the end, and -1.
    DezNode* node = AddMesh("Mixed", Points(4), {{0, 1, 2}, {0, 2, 3}, {1, 2, 3}});
    DezMesh* mesh = node->GetMesh();
    SetUVs(mesh);
    DezFileTexture* texture = DezFileTexture::Create(scene, "t");
    // This file is never created. The export must still succeed, and the texture's swap flag must
    // still take effect.
    texture->SetFileName(Path("none.png").c_str());
    texture->SetSwapUV(true);
    mesh->AT(texture, 0, E::eTextureDiffuse);
    // Must come before the SetAt calls, which overwrite one index per polygon in the element
    // fetched next.
    mesh->InitTextureIndices(E::eByPolygon, E::eTextureDiffuse);
    DezLayerElementTexture* element = mesh->GetLayer(0)->GetTextures(E::eTextureDiffuse);
    element->GetIndexArray().SetAt(0, 0);
    element->GetIndexArray().SetAt(1, 5); // no such texture
    element->GetIndexArray().SetAt(2, -1);
    ASSERT_TRUE(Export());
    const std::string text = ReadText("out.obj");
    EXPECT_NE(text.find("f 1/1 2/2 3/3\n"), std::string::npos) << text;
    // UV numbers go up with each corner, even where a point returns: point 1 has UV 1 in the first
    // triangle and 4 in the second, so one point can hold a swapped and an unswapped pair.
    EXPECT_NE(text.find("f 1/4 3/5 4/6\nf 2/7 3/8 4/9\n"), std::string::npos) << text;
    // The first three lines are swapped: points 0, 1 and 2 have u 0, 0.5 and 1 with v 0.25, so u
    // appears second. The other six keep u first, for points 0, 2, 3 and then 1, 2, 3.
    EXPECT_NE(text.find("vt 0.250000 0.000000\nvt 0.250000 0.500000\nvt 0.250000 1.000000\n"
                        "vt 0.000000 0.250000\nvt 1.000000 0.250000\nvt 1.500000 0.250000\n"
                        "vt 0.500000 0.250000\nvt 1.000000 0.250000\nvt 1.500000 0.250000\n"),
              std::string::npos)
        << text;
}

// The exporter only creates, writes and closes: Write prepares the scene itself (the
// names made OBJ names) and puts the material textures back afterwards.
TEST_F(ObjWriter, TheExporterRoadWritesThroughTheRegistry)
{
    AddMesh("a b", Points(3), {{0, 1, 2}});
    DezExporter* exporter = DezExporter::Create(manager, "");
    exporter->SetIOSettings(settings);
    // No writer is named here; Initialize gets just the path.
    ASSERT_TRUE(exporter->Initialize(Path("road.obj").c_str()));
    ASSERT_TRUE(exporter->Export(scene));
    // Read before the exporter is destroyed, so Export must have completed and closed the file by
    // itself.
    EXPECT_EQ(ReadText("road.obj"), std::string(kHeader) +
                                        "o a_b\ng a_b\nv 0.000000 0.000000 0.000000\nv 1.000000 2.000000 3.000000\n"
                                        "v 2.000000 4.000000 6.000000\nf 1 2 3\n");
    exporter->Destroy();
}

// Pipes and missing files are not copied; the block still names the texture.
TEST_F(ObjWriter, OnlyRegularTextureFilesAreCopied)
{
    // Opening a pipe for reading normally blocks until someone writes to it, so a copy that did
    // not look at the file type first could hang the test.
    ASSERT_EQ(::mkfifo(Path("pipe.png").c_str(), 0600), 0);
    // The output needs its own folder. Beside the sources, the check for a copy would find
    // pipe.png itself.
    std::filesystem::create_directories(Path("out"));
    for (const char* source : {"pipe.png", "missing.png"})
    {
        SCOPED_TRACE(source);
        // A new scene for each pass keeps the mesh and texture of the first source out of the
        // second export.
        scene = DezScene::Create(manager, "myScene");
        DezNode* node = AddMesh("T", Points(3), {{0, 1, 2}});
        node->AddMaterial(DezSurfaceLambert::Create(scene, "m"));
        node->GetMesh()->InitMaterialIndices(E::eAllSame);
        DezFileTexture* texture = DezFileTexture::Create(scene, "t");
        texture->SetFileName(Path(source).c_str());
        node->GetMesh()->AT(texture, 0, E::eTextureDiffuse);
        node->GetMesh()->InitTextureIndices(E::eAllSame, E::eTextureDiffuse);
        ASSERT_TRUE(Export("out/x.obj"));
        EXPECT_NE(ReadText("out/x.mtl").find(std::string("map_Kd ") + source + "\n"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(Path(std::string("out/") + source)));
    }
}

TEST_F(ObjWriter, FailuresLeaveNoFile)
{
    DezWriterObj writer(*manager, 7, status);
    // Called before any file is created, so the null document has to be refused without an open
    // file.
    EXPECT_FALSE(writer.Write(nullptr));
    EXPECT_STREQ(status.GetErrorString(), "Invalid document handle");
    std::string path = Path("a/b/c.obj");
    // The folders a and b are not made by this test, yet creating the file has to succeed.
    ASSERT_TRUE(writer.FileCreate(path.data()));
    // A plain document is not a scene. The refusal comes after a successful FileCreate, so the
    // writer already has something to clean up when it is closed.
    EXPECT_FALSE(writer.Write(DezDocument::Create(manager, "document")));
    EXPECT_STREQ(status.GetErrorString(), "Document not supported");
    writer.FileClose();
    EXPECT_FALSE(std::filesystem::exists(path));
    // A regular file cannot serve as a folder, so a path below it can never be created.
    Write("file", "");
    std::string under = Path("file/x.obj");
    EXPECT_FALSE(writer.FileCreate(under.data()));
    EXPECT_STREQ(status.GetErrorString(), "File not opened");
}

// Deformed positions: shapes and the first skin baked into copies of the points.
struct Deform : ObjWriter
{
    DezMesh* OneMesh(int points)
    {
        DezNode* node = AddMesh("M", Points(points), {});
        return node->GetMesh();
    }
    // The target shape is the mesh with every point moved by the offset, reached at 100 percent. A
    // channel at 50 with offset (4, 0, 0, 0) thus moves each point by 2 in x. The offset's w
    // should be 0 so that the points keep theirs.
    DezShape* AddChannel(DezMesh* mesh, DezBlendShape* blend, double percent, const DezVector4& offset)
    {
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "");
        DezShape* shape = DezShape::Create(scene, "");
        shape->InitControlPoints(mesh->GetControlPointsCount());
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
            shape->GetControlPoints()[i] = mesh->GetControlPoints()[i] + offset;
        channel->AddTargetShape(shape, 100.0);
        channel->DeformPercent.Set(percent);
        blend->AddBlendShapeChannel(channel);
        return shape;
    }
    // The joint hangs directly under the root, so its local translation is also its global one.
    DezNode* Joint(const DezVector4& move)
    {
        DezNode* joint = DezNode::Create(scene, "joint");
        scene->GetRootNode()->AddChild(joint);
        joint->LclTranslation.Set(DezDouble3(move[0], move[1], move[2]));
        return joint;
    }
    // No bind matrices are set, so the expected results take the joint's own transform as the full
    // movement of its points. The link may be null, and indexes are passed on unchecked so that
    // tests can supply some outside the mesh.
    DezCluster* AddCluster(DezSkin* skin, DezNode* link, DezCluster::ELinkMode mode,
                           std::vector<std::pair<int, double>> entries)
    {
        DezCluster* cluster = DezCluster::Create(scene, "");
        if (link)
            cluster->SetLink(link);
        cluster->SetLinkMode(mode);
        for (auto [index, weight] : entries)
            cluster->AddControlPointIndex(index, weight);
        skin->AddCluster(cluster);
        return cluster;
    }
};

TEST_F(Deform, BlendShapeChannels)
{
    struct Case
    {
        double first;
        double second;
        double x; // moved x of point 1 (starts at 1)
    };
    // Movement is expected only strictly between 0 and 100 percent: 0, 100, -10 and 120 all leave
    // x at 1. Channels add up: 30 and 40 percent give 1 + 1.2 + 4 = 6.2, and 50 percent alone
    // gives 1 + 2 = 3.
    const Case cases[] = {{50, 0, 3}, {100, 0, 1}, {0, 0, 1}, {30, 40, 1 + 0.3 * 4 + 0.4 * 10}, {-10, 120, 1}};
    for (const Case& c : cases)
    {
        DezMesh* mesh = OneMesh(3);
        DezBlendShape* blend = DezBlendShape::Create(scene, "");
        mesh->AddDeformer(blend);
        AddChannel(mesh, blend, c.first, DezVector4(4, 0, 0, 0));
        AddChannel(mesh, blend, c.second, DezVector4(10, 0, 0, 0));
        // The deformation writes into this copy; the last check of the loop confirms that the mesh
        // keeps its own points.
        std::vector<DezVector4> points(mesh->GetControlPoints(), mesh->GetControlPoints() + 3);
        ComputeShapeDeformation(nullptr, mesh, points.data());
        EXPECT_DOUBLE_EQ(points[1][0], c.x) << c.first << " " << c.second;
        EXPECT_DOUBLE_EQ(points[1][1], 2.0);
        EXPECT_EQ(mesh->GetControlPoints()[1][0], 1.0);
    }
}

TEST_F(Deform, SkinModes)
{
    const DezAMatrix identity;
    // Normalize: 0.25 and 0.75 on links moved alike move the point by the move.
    {
        DezMesh* mesh = OneMesh(3);
        DezSkin* skin = DezSkin::Create(scene, "");
        mesh->AddDeformer(skin);
        // The mesh has three points, so the entries 7 and -1 must be skipped. Point 1 ends at 0.25
        // * 6 + 0.75 * 6 = 6.
        AddCluster(skin, Joint(DezVector4(5, 0, 0, 0)), DezCluster::eNormalize, {{1, 0.25}, {7, 1.0}, {-1, 1.0}});
        AddCluster(skin, Joint(DezVector4(5, 0, 0, 0)), DezCluster::eNormalize, {{1, 0.75}, {2, 0.0}});
        // Has full weight on point 2 but no link, so it must not contribute.
        AddCluster(skin, nullptr, DezCluster::eNormalize, {{2, 1.0}});
        DezSkin* second = DezSkin::Create(scene, "");
        mesh->AddDeformer(second);
        // Would carry point 0 to x = 100 if a second skin were applied as well.
        AddCluster(second, Joint(DezVector4(100, 0, 0, 0)), DezCluster::eNormalize, {{0, 1.0}});
        std::vector<DezVector4> points(mesh->GetControlPoints(), mesh->GetControlPoints() + 3);
        ComputeLinkDeformation(identity, mesh, points.data(), DezEvaluatedGlobalMatrix);
        EXPECT_EQ(points[0], DezVector4(0, 0, 0, 1)); // only the first skin deforms
        EXPECT_DOUBLE_EQ(points[1][0], 6.0);
        EXPECT_DOUBLE_EQ(points[1][1], 2.0);
        EXPECT_EQ(points[2], DezVector4(2, 4, 6, 1)); // weight 0 and no link: unchanged
    }
    // Total one: a total weight of 0.6 keeps 40 % of the undeformed point.
    {
        DezMesh* mesh = OneMesh(3);
        DezSkin* skin = DezSkin::Create(scene, "");
        mesh->AddDeformer(skin);
        // The moved point is at x = 11, so the result is 6.6 + 0.4 = 7.
        AddCluster(skin, Joint(DezVector4(10, 0, 0, 0)), DezCluster::eTotalOne, {{1, 0.6}});
        std::vector<DezVector4> points(mesh->GetControlPoints(), mesh->GetControlPoints() + 3);
        ComputeLinkDeformation(identity, mesh, points.data(), DezEvaluatedGlobalMatrix);
        EXPECT_DOUBLE_EQ(points[1][0], 0.6 * 11 + 0.4 * 1);
        EXPECT_DOUBLE_EQ(points[1][2], 3.0);
    }
    // Additive: each cluster blended with identity by its weight.
    {
        DezMesh* mesh = OneMesh(2);
        DezSkin* skin = DezSkin::Create(scene, "");
        mesh->AddDeformer(skin);
        // Half the joint's matrix plus half the identity leaves a translation of 5, which takes x
        // from 1 to 6.
        AddCluster(skin, Joint(DezVector4(10, 0, 0, 0)), DezCluster::eAdditive, {{1, 0.5}});
        std::vector<DezVector4> points(mesh->GetControlPoints(), mesh->GetControlPoints() + 2);
        ComputeLinkDeformation(identity, mesh, points.data(), DezEvaluatedGlobalMatrix);
        EXPECT_DOUBLE_EQ(points[1][0], 6.0);
    }
    // Starts as the identity. The diagonal goes 1, 2, 3 and then 4 through scaling, adding 1 and
    // adding another identity, while the other entries stay 0.
    DezAMatrix m;
    MatrixScale(m, 2.0);
    MatrixAddToDiagonal(m, 1.0);
    MatrixAdd(m, DezAMatrix());
    EXPECT_EQ(m.Get(3, 3), 4.0);
    EXPECT_EQ(m.Get(0, 1), 0.0);
}

// A mesh shared by two nodes is deformed for each from its own points, and the scene
// keeps them.
TEST_F(Deform, SharedMeshIsDeformedPerNode)
{
    DezNode* first = AddMesh("First", Points(3), {{0, 1, 2}});
    DezMesh* mesh = first->GetMesh();
    DezNode* second = DezNode::Create(scene, "Second");
    second->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(second);
    DezBlendShape* blend = DezBlendShape::Create(scene, "");
    mesh->AddDeformer(blend);
    // Half of the offset 2 moves every point by 1 in x.
    AddChannel(mesh, blend, 50, DezVector4(2, 0, 0, 0));
    ASSERT_TRUE(Export());
    const std::string text = ReadText("out.obj");
    EXPECT_NE(text.find("g First\nv 1.000000 0.000000 0.000000\nv 2.000000 2.000000"), std::string::npos) << text;
    // Were the second node deformed from the result of the first, its first point would be at x =
    // 2 instead of 1.
    EXPECT_NE(text.find("g Second\nv 1.000000 0.000000 0.000000\nv 2.000000 2.000000"), std::string::npos) << text;
    EXPECT_EQ(mesh->GetControlPoints()[1][0], 1.0);
    settings->SetBoolProp("Export|AdvOptGrp|FileFormat|Obj|Deformation", false);
    ASSERT_TRUE(Export());
    EXPECT_NE(ReadText("out.obj").find("g First\nv 0.000000 0.000000 0.000000\n"), std::string::npos);
}

// A failed write (here: beyond the file-size limit) gives false with "Out of disk
// space" and leaves the old file as it was; the library and the texture copies it made
// on the way are gone too, while a write that succeeds leaves all three.
TEST_F(ObjWriter, FailedWriteKeepsTheOldFile)
{
    // Each point takes a line of at least 29 bytes, so the file needs nearly 3 MB and passes the
    // 64 KiB limit by far.
    DezNode* node = AddMesh("Big", Points(100000), {{0, 1, 2}});
    node->AddMaterial(DezSurfaceLambert::Create(scene, "m"));
    node->GetMesh()->InitMaterialIndices(E::eAllSame);
    // Only a few bytes, so the texture copy itself fits within the limit and it is the OBJ file
    // that fails.
    Write("maps/wood.png", "texture bytes");
    DezFileTexture* texture = DezFileTexture::Create(scene, "t");
    texture->SetFileName(Path("maps/wood.png").c_str());
    node->GetMesh()->AT(texture, 0, E::eTextureDiffuse);
    node->GetMesh()->InitTextureIndices(E::eAllSame, E::eTextureDiffuse);
    Write("out.obj", "old");
    // Starts as true so that the check below cannot pass unless Export really ran and returned
    // false.
    bool written = true;
    ASSERT_TRUE(diviva::testing::WithFileSizeLimit(64 * 1024, [&] { written = Export(); }));
    EXPECT_FALSE(written);
    EXPECT_STREQ(status.GetErrorString(), "Out of disk space");
    EXPECT_EQ(ReadText("out.obj"), "old");
    // Lists the whole folder, so a leftover temporary file would show as well. Sorting is needed
    // because directory order is unspecified.
    auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(entries(), (std::vector<std::string>{"maps", "out.obj"}));
    // The same scene is exported again without the limit, so the failed attempt must have left it
    // fit for writing.
    ASSERT_TRUE(Export());
    EXPECT_EQ(entries(), (std::vector<std::string>{"maps", "out.mtl", "out.obj", "wood.png"}));
    EXPECT_EQ(ReadText("wood.png"), "texture bytes");
}

} // namespace

// Normals of any mapping: every point written once, every corner naming its normal
// line through the mapping and the index array.
TEST_F(ObjWriter, CornersNameTheirNormalsAndPointsStayShared)
{
    struct Case
    {
        E::EMappingMode mapping;
        E::EReferenceMode reference;
        std::vector<DezVector4> values;
        std::vector<int> indices;
        const char* faces;
        size_t lines; // "vn" lines
    };
    const DezVector4 up(0, 0, 1, 0), side(1, 0, 0, 0), back(0, -1, 0, 0);
    const Case cases[] = {
        {E::eByPolygonVertex, E::eIndexToDirect, {up, side}, {0, 0, 0, 1, 1, 0}, "f 1//1 2//1 3//1\nf 3//2 4//2 1//1\n", 2},
        // Equal values share a line.
        {E::eByPolygonVertex, E::eDirect, {up, up, up, side, side, back}, {}, "f 1//1 2//1 3//1\nf 3//2 4//2 1//3\n", 3},
        {E::eByPolygon, E::eDirect, {up, side}, {}, "f 1//1 2//1 3//1\nf 3//2 4//2 1//2\n", 2},
        {E::eAllSame, E::eDirect, {side}, {}, "f 1//1 2//1 3//1\nf 3//1 4//1 1//1\n", 1},
        {E::eByControlPoint, E::eIndexToDirect, {up, side}, {1, 1, 0, 0}, "f 1//2 2//2 3//1\nf 3//1 4//1 1//2\n", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.faces);
        // Removes the quad of the previous case, so that numbering and the counts below cover one
        // mesh.
        scene->Clear();
        DezMesh* mesh = AddMesh("Quad", Points(4), {{0, 1, 2}, {2, 3, 0}})->GetMesh();
        mesh->InitNormals(0);
        DezLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
        // Values are appended below, so anything already in the array would shift their numbers.
        normals->GetDirectArray().Clear();
        normals->SetMappingMode(c.mapping);
        normals->SetReferenceMode(c.reference);
        for (const DezVector4& value : c.values)
            normals->GetDirectArray().Add(value);
        for (int index : c.indices)
            normals->GetIndexArray().Add(index);
        ASSERT_TRUE(Export());
        const std::string text = ReadText("out.obj");
        size_t points = 0, lines = 0;
        // The space after "v" keeps "vn" lines out of the count. The leading line break is always
        // there, since the header comes first.
        for (size_t at = text.find("\nv "); at != std::string::npos; at = text.find("\nv ", at + 1))
            ++points;
        for (size_t at = text.find("\nvn "); at != std::string::npos; at = text.find("\nvn ", at + 1))
            ++lines;
        // Point 0 and point 2 can have different normals in the two triangles, but must not be
        // written twice for that.
        EXPECT_EQ(points, 4u);
        EXPECT_EQ(lines, c.lines);
        EXPECT_NE(text.find(c.faces), std::string::npos) << text;
        // The scene keeps its normals as they were mapped.
        EXPECT_EQ(mesh->GetControlPointsCount(), 4);
        EXPECT_EQ(normals->GetMappingMode(), c.mapping);
    }
    // An index outside the values: no normals at all for the mesh.
    scene->Clear();
    DezMesh* mesh = AddMesh("Quad", Points(4), {{0, 1, 2}, {2, 3, 0}})->GetMesh();
    mesh->InitNormals(0);
    DezLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    normals->GetDirectArray().Clear();
    normals->SetMappingMode(E::eByPolygon);
    normals->SetReferenceMode(E::eIndexToDirect);
    normals->GetDirectArray().Add(up);
    normals->GetIndexArray().Add(0);
    // Only value 0 exists, so the second triangle's index is out of range. The first triangle's
    // index is valid, yet it must lose its normal too.
    normals->GetIndexArray().Add(1);
    ASSERT_TRUE(Export());
    EXPECT_EQ(ReadText("out.obj").find("vn "), std::string::npos);
    // The faces themselves are still written, with bare point numbers.
    EXPECT_NE(ReadText("out.obj").find("f 3 4 1\n"), std::string::npos);
}

// A skinned mesh with normals per corner: each corner's normal turns with its point.
TEST_F(Deform, CornerNormalsTurnWithTheirPoints)
{
    DezNode* node = AddMesh("M", Points(3), {{0, 1, 2}});
    DezMesh* mesh = node->GetMesh();
    mesh->InitNormals(0);
    DezLayerElementNormal* normals = mesh->GetLayer(0)->GetNormals();
    normals->GetDirectArray().Clear();
    normals->SetMappingMode(E::eByPolygonVertex);
    normals->SetReferenceMode(E::eDirect);
    for (const DezVector4& value : {DezVector4(1, 0, 0, 0), DezVector4(0, 0, 1, 0), DezVector4(1, 0, 0, 0)})
        normals->GetDirectArray().Add(value);
    DezSkin* skin = DezSkin::Create(scene, "");
    mesh->AddDeformer(skin);
    DezNode* joint = Joint(DezVector4(0, 0, 0, 0));
    // A quarter turn about z takes (x, y, z) to (-y, x, z): the normal (1, 0, 0) becomes (0, 1,
    // 0), while (0, 0, 1) stays as it is.
    joint->LclRotation.Set(DezDouble3(0, 0, 90));
    AddCluster(skin, joint, DezCluster::eNormalize, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
    ASSERT_TRUE(Export());
    const std::string text = ReadText("out.obj");
    // The first and third normals are equal, yet each corner has its own line here; equal normals
    // are not merged for this skinned mesh.
    EXPECT_NE(text.find("vn 0.000000 1.000000 0.000000\nvn 0.000000 0.000000 1.000000\n"
                        "vn 0.000000 1.000000 0.000000\nf 1//1 2//2 3//3\n"),
              std::string::npos)
        << text;
    // The point (1, 2, 3) turned a quarter about z.
    EXPECT_NE(text.find("v -2.000000 1.000000 3.000000\n"), std::string::npos) << text;
}
