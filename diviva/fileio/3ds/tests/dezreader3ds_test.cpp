// The 3DS reader: flow and options, meshes and materials, lights and cameras,
// nodes and hierarchy, and its failures.
#include "diviva/fileio/3ds/3dsftk/tests/ftk3dstestfiles.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsfile.h"
#include "diviva/fileio/3ds/dezreader3ds.h"
#include "diviva/fileio/3ds/dezformat3ds.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <cmath>
#include <string>

using namespace diviva;
using namespace ftk3dstest;

namespace
{

Bytes sceneFile(const Bytes& mdata, const Bytes& kf = Bytes())
{
    Bytes body = chunk(MDATA, mdata);
    if (!kf.b.empty())
        body.add(chunk(KFDATA, kf));
    return chunk(M3DMAGIC, body);
}

/// A mesh object from explicit vertices, faces (three indices each) and face children.
Bytes mesh(const std::string& name, const std::vector<float>& points, const std::vector<int>& faces,
           const Bytes& faceChildren = Bytes(), const Bytes& extra = Bytes())
{
    Bytes pointBody;
    pointBody.u16(static_cast<unsigned>(points.size() / 3));
    for (float p : points)
        pointBody.f32(p);
    Bytes faceBody;
    faceBody.u16(static_cast<unsigned>(faces.size() / 3));
    for (size_t i = 0; i < faces.size(); i += 3)
        faceBody.u16(static_cast<unsigned>(faces[i])).u16(static_cast<unsigned>(faces[i + 1]))
            .u16(static_cast<unsigned>(faces[i + 2])).u16(0);
    faceBody.add(faceChildren);
    Bytes tri = chunk(POINT_ARRAY, pointBody).add(chunk(FACE_ARRAY, faceBody)).add(extra);
    return chunk(NAMED_OBJECT, Bytes().str(name).add(chunk(N_TRI_OBJECT, tri)));
}

Bytes smoothing(const std::vector<uint32_t>& masks)
{
    Bytes body;
    for (uint32_t m : masks)
        body.u32(m);
    return chunk(SMOOTH_GROUP, body);
}

Bytes materialGroup(const std::string& name, const std::vector<unsigned>& faces)
{
    Bytes body = Bytes().str(name).u16(static_cast<unsigned>(faces.size()));
    for (unsigned f : faces)
        body.u16(f);
    return chunk(MSH_MAT_GROUP, body);
}

Bytes material(const std::string& name, unsigned shininessPercent, const std::string& map = "")
{
    Bytes body = chunk(MAT_NAME, Bytes().str(name));
    body.add(chunk(MAT_SHININESS, chunk(INT_PERCENTAGE, Bytes().u16(shininessPercent))));
    if (!map.empty())
        body.add(chunk(MAT_TEXMAP, chunk(INT_PERCENTAGE, Bytes().u16(100)).add(chunk(MAT_MAPNAME, Bytes().str(map)))));
    return chunk(MAT_ENTRY, body);
}

Bytes pivot(float x, float y, float z)
{
    return chunk(PIVOT, Bytes().point(x, y, z));
}

// The cube: 8 corners, 12 triangles, two per side.
const std::vector<float> kCube = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
const std::vector<int> kCubeFaces = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                     1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};

struct Reader3ds : ::testing::Test
{
    Reader3ds()
    {
        manager = DezManager::Create();
        settings = DezIOSettings::Create(manager, "IOSRoot");
        scene = DezScene::Create(manager, "myScene");
        ClearErrList3ds();
    }
    ~Reader3ds() override
    {
        manager->Destroy();
        ClearErrList3ds();
        CloseAllFiles3ds();
    }

    /// Reads the bytes as `name` with the options set false in `off`.
    bool Import(const Bytes& bytes, const std::vector<const char*>& off = {}, const std::string& name = "in.3ds")
    {
        Fill3DSReaderIOSettings(*settings);
        for (const char* option : off)
            settings->SetBoolProp((std::string("Import|AdvOptGrp|FileFormat|Max_3ds|") + option).c_str(), false);
        std::string path = writeFile(name, bytes);
        DezReader3ds reader(*manager, 3, status);
        reader.SetIOSettings(settings);
        if (!reader.FileOpen(path.data()))
            return false;
        const bool read = reader.Read(scene);
        reader.FileClose();
        return read;
    }

    DezNode* Node(const char* name) { return scene->FindNodeByName(name); }
    DezNode* Base() { return Node("Dez_Root") ? Node("Dez_Root") : scene->GetRootNode(); }

    DezManager* manager = nullptr;
    DezIOSettings* settings = nullptr;
    DezScene* scene = nullptr;
    DezStatus status;
};

TEST_F(Reader3ds, FlowScaleNodesPerMeshAndTheTake)
{
    struct Case
    {
        float masterScale;
        std::vector<const char*> off;
        double rootScale; // 0: no Dez_Root
        double pointX;    // the x of the mesh's second vertex (file x = 1)
    };
    const Case cases[] = {
        {1.0f, {}, 2.54, 1.0},
        {2.0f, {}, 5.08, 1.0},
        {0.0f, {}, 2.54, 1.0},
        {-1.0f, {}, 2.54, 1.0},
        {2.0f, {"ReferenceNode"}, 0.0, 5.08},
        {2.0f, {"ReferenceNode", "Rescaling"}, 0.0, 2.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rootScale);
        scene = DezScene::Create(manager, "myScene");
        settings = DezIOSettings::Create(manager, "IOSRoot");
        Bytes mdata = chunk(MASTER_SCALE, Bytes().f32(c.masterScale));
        mdata.add(mesh("Tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2})).add(mesh("Other", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
        ASSERT_TRUE(Import(sceneFile(mdata), c.off)) << status.GetErrorString();
        DezNode* root = Node("Dez_Root");
        EXPECT_EQ(root != nullptr, c.rootScale != 0.0);
        if (root)
        {
            EXPECT_NEAR(root->LclScaling.Get()[0], c.rootScale, 1e-6);
        }
        // Without key-frame data every mesh gets a node of its name under the base.
        ASSERT_EQ(Base()->GetChildCount(), 2);
        DezNode* tri = Base()->GetChild(0);
        EXPECT_STREQ(tri->GetName(), "Tri");
        EXPECT_STREQ(Base()->GetChild(1)->GetName(), "Other");
        ASSERT_NE(tri->GetMesh(), nullptr);
        EXPECT_NEAR(tri->GetMesh()->GetControlPoints()[1][0], c.pointX, 1e-6);
        EXPECT_STREQ(scene->ActiveAnimStackName.Get().Buffer(), "Take 001");
        const DezTakeInfo* take = scene->GetTakeInfo("Take 001");
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(take->mLocalTimeSpan.GetStop().GetFrameCount(DezTime::eFrames30), 150);
    }
}

TEST_F(Reader3ds, MissingTruncatedAndForeignInputs)
{
    DezReader3ds reader(*manager, 3, status);
    char missing[] = "/nonexistent/none.3ds";
    EXPECT_FALSE(reader.FileOpen(missing));
    EXPECT_FALSE(reader.IsFileOpen());
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "3DS-ERR_OPENING_FILE: Could not open requested file");
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);

    // A cut file: the toolkit's message, no crash, the error list left clean.
    Bytes whole = sceneFile(mesh("Tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
    for (size_t keep : {size_t(0), size_t(3), size_t(10), size_t(20), whole.b.size() - 5})
    {
        SCOPED_TRACE(keep);
        status.Clear();
        Bytes cut;
        cut.b.assign(whole.b.begin(), whole.b.begin() + static_cast<long>(keep));
        scene = DezScene::Create(manager, "myScene");
        EXPECT_FALSE(Import(cut));
        EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
        EXPECT_EQ(std::string(status.GetErrorString()).rfind("3DS-ERR_", 0), 0u) << status.GetErrorString();
        EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    }

    char path[4096];
    std::snprintf(path, sizeof path, "%s", writeFile("ok.3ds", whole).c_str());
    status.Clear();
    ASSERT_TRUE(reader.FileOpen(path));
    EXPECT_FALSE(reader.Read(nullptr));
    EXPECT_STREQ(status.GetErrorString(), "Invalid document handle");
    EXPECT_FALSE(reader.Read(DezDocument::Create(manager, "doc")));
    EXPECT_STREQ(status.GetErrorString(), "Document not supported");
}

// A mesh chunk whose length runs past the end of the file is read up to the end of
// the object holding it: that mesh and the one after it are kept, the cut is named.
TEST_F(Reader3ds, AMeshChunkRunningPastTheFileIsReadAndNamed)
{
    Bytes first = mesh("First", kCube, kCubeFaces);
    const Bytes second = mesh("Second", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    // NAMED_OBJECT header, "First\0", then the N_TRI_OBJECT header: its length.
    const size_t at = 6 + 6 + 2;
    ASSERT_EQ(first.b[at - 2] | first.b[at - 1] << 8, N_TRI_OBJECT);
    for (int i = 0; i < 4; ++i)
        first.b[at + i] = static_cast<unsigned char>(0x7ffffff0u >> (8 * i));
    const Bytes file = sceneFile(Bytes().add(first).add(second));
    DezUserNotification::Create(manager, "", "");
    ASSERT_TRUE(Import(file)) << status.GetErrorString();
    for (const char* name : {"First", "Second"})
    {
        ASSERT_NE(Node(name), nullptr) << name;
        EXPECT_NE(Node(name)->GetMesh(), nullptr) << name;
    }
    EXPECT_EQ(Node("First")->GetMesh()->GetPolygonCount(), 12);
    const DezAccumulatorEntry* entry = manager->GetUserNotification()->GetEntry(DezUserNotification::eFileIONotify);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetDetailsCount(), 1);
    EXPECT_STREQ(entry->GetDetail(0)->Buffer(),
                 "Chunk 0x4100 at byte 24 runs past the end of the file: it is cut and what it holds is read\n");
}

TEST_F(Reader3ds, SmoothingGroupsSplitVertices)
{
    // Six single-bit masks, one per side of the cube.
    std::vector<uint32_t> sides;
    for (uint32_t s = 0; s < 6; ++s)
        sides.insert(sides.end(), {1u << s, 1u << s});
    struct Case
    {
        std::vector<float> points;
        std::vector<int> faces;
        std::vector<uint32_t> masks;
        std::vector<const char*> off;
        int controlPoints;
        std::string polygons;
    };
    const Case cases[] = {
        {kCube, kCubeFaces, sides, {}, 24, ""},
        {kCube, kCubeFaces, sides, {"Smoothgroup"}, 8, ""},
        // Masks 1, 2, 3 on vertex 0: the mask-3 face merges into the first entry, the
        // mask-2 face ends on the first entry as well and its own (4) stays unused;
        // vertex 2 (masks 1, 2) splits into 2 and 5.
        {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 1, 2, 0, 2, 3, 0, 3, 1}, {1, 2, 3}, {}, 6, "0 1 2|0 5 3|0 3 1"},
        // Mask 0 faces never share an entry already used.
        {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 1, 2}, {0, 0}, {}, 6, "0 1 2|0 1 2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.controlPoints);
        scene = DezScene::Create(manager, "myScene");
        settings = DezIOSettings::Create(manager, "IOSRoot");
        ASSERT_TRUE(Import(sceneFile(mesh("M", c.points, c.faces, smoothing(c.masks))), c.off));
        DezMesh* m = Base()->GetChild(0)->GetMesh();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetControlPointsCount(), c.controlPoints);
        EXPECT_EQ(m->GetPolygonCount(), static_cast<int>(c.faces.size() / 3));
        if (!c.polygons.empty())
        {
            std::string text;
            for (int p = 0; p < m->GetPolygonCount(); ++p)
                for (int k = 0; k < 3; ++k)
                    text += std::string(p && !k ? "|" : k ? " " : "") + std::to_string(m->GetPolygonVertex(p, k));
            EXPECT_EQ(text, c.polygons);
        }
    }
}

// Many faces on one vertex: 2,000 with mask 0, then 2,000 with mask 1. Each mask-0
// use after the first appends a copy; the mask-1 faces share one new entry each.
TEST_F(Reader3ds, ManyFacesOnOneVertexSplitInLinearTime)
{
    std::vector<int> faces;
    std::vector<uint32_t> masks;
    for (int f = 0; f < 4000; ++f)
    {
        faces.insert(faces.end(), {0, 1, 2});
        masks.push_back(f < 2000 ? 0u : 1u);
    }
    ASSERT_TRUE(Import(sceneFile(mesh("M", {0, 0, 0, 1, 0, 0, 0, 1, 0}, faces, smoothing(masks)))));
    DezMesh* m = Base()->GetChild(0)->GetMesh();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetControlPointsCount(), 3 + 3 * 1999 + 3);
    EXPECT_EQ(m->GetPolygonVertex(1999, 0), 0);    // mask 0: the first entry of mask 0
    EXPECT_EQ(m->GetPolygonVertex(3999, 0), 6000); // mask 1: the entry it made
}

TEST_F(Reader3ds, BadIndicesUVsAndNormals)
{
    // A face naming vertex 5 of 3: the status, and the next mesh is still built.
    // A material group naming face 7 of 1 is skipped; texture vertices fewer than the
    // vertices give (0, 0).
    Bytes tex = chunk(TEX_VERTS, Bytes().u16(2).f32(0.25f).f32(0.5f).f32(0.75f).f32(1.0f));
    Bytes mdata = material("Red", 0);
    mdata.add(mesh("Bad", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 5}));
    mdata.add(mesh("Good", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, materialGroup("Red", {0, 7}), tex));
    mdata.add(mesh("NoUV", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, materialGroup("Missing", {0})));
    EXPECT_FALSE(Import(sceneFile(mdata)));
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    EXPECT_STREQ(status.GetErrorString(), ErrCodeToString3ds(ERR_INVALID_DATA));
    DezMesh* good = Node("Good")->GetMesh();
    ASSERT_EQ(good->GetPolygonCount(), 1);
    DezLayerElementUV* uvs = good->GetLayer(0)->GetUVs(DezLayerElement::eTextureDiffuse);
    ASSERT_NE(uvs, nullptr);
    ASSERT_EQ(uvs->GetDirectArray().GetCount(), 3);
    EXPECT_EQ(uvs->GetDirectArray().GetAt(1)[0], 0.75);
    EXPECT_EQ(uvs->GetDirectArray().GetAt(2)[0], 0.0);
    EXPECT_EQ(Node("Good")->GetMaterialCount(), 1);
    // The triangle in the file's XY plane faces the scene's +Y.
    DezLayerElementNormal* normals = good->GetLayer(0)->GetNormals();
    ASSERT_NE(normals, nullptr);
    EXPECT_NEAR(normals->GetDirectArray().GetAt(0)[1], 1.0, 1e-9);
    // A group naming no material: material 0 and no material of the file on the node; its
    // texture element then asks for a phong named after the node.
    ASSERT_EQ(Node("NoUV")->GetMaterialCount(), 1);
    EXPECT_STREQ(Node("NoUV")->GetMaterial(0)->GetName(), "NoUVMat");
    DezLayerElementUV* none = Node("NoUV")->GetMesh()->GetLayer(0)->GetUVs(DezLayerElement::eTextureDiffuse);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetDirectArray().GetAt(0)[0], 0.0);
}

TEST_F(Reader3ds, MaterialsAndTextures)
{
    Bytes mdata = material("Dull", 25).add(material("Shiny", 75)).add(material("A", 0, "wood.png"));
    mdata.add(material("B", 50, "wood.png"));
    ASSERT_TRUE(Import(sceneFile(mdata), {}, "mats.3ds"));
    struct Case
    {
        const char* name;
        double exponent;
    };
    for (const Case& c : {Case{"Dull", 32.0}, Case{"Shiny", 1024.0}, Case{"A", 1.0}, Case{"B", 1024.0}})
    {
        auto* phong = static_cast<DezSurfacePhong*>(scene->GetMaterial(c.name));
        ASSERT_NE(phong, nullptr) << c.name;
        EXPECT_NEAR(phong->Shininess.Get(), c.exponent, 1e-6) << c.name;
    }
    // Record 3's map clashes with record 2's texture.
    DezFileTexture* first = nullptr;
    DezFileTexture* second = nullptr;
    for (int i = 0; i < scene->GetSrcObjectCount(); ++i)
        if (DezObject* t = scene->GetSrcObject(i); t && t->GetClassId().Is(DezFileTexture::ClassId))
            (std::string(t->GetName()) == "wood.png" ? first : second) = static_cast<DezFileTexture*>(t);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetName(), "wood.png-3");
    EXPECT_EQ(std::string(first->GetFileName()), folder() + "/wood.png");
}

TEST_F(Reader3ds, InstancesPivotsTargetsAndCameras)
{
    Bytes cam = Bytes().point(0, 0, 0).point(0, 10, 0).f32(0).f32(2400.0f / 45.0f); // a field of view of 45
    cam.add(chunk(CAM_RANGES, Bytes().f32(1).f32(1000)));
    Bytes mdata = material("Red", 0);
    mdata.add(mesh("Box01", {1, 1, 1, 2, 1, 1, 1, 2, 1}, {0, 1, 2}, materialGroup("Red", {0})));
    mdata.add(mesh("Box02", {1, 1, 1, 2, 1, 1, 1, 2, 1}, {0, 1, 2}));
    mdata.add(chunk(NAMED_OBJECT, Bytes().str("Cam01").add(chunk(N_CAMERA, cam))));
    mdata.add(lightObject("Spot01", true));
    Bytes kf = node(OBJECT_NODE_TAG, "Box01", 0, -1, "A", pivot(1, 1, 1));
    kf.add(node(OBJECT_NODE_TAG, "Box01", 1, -1, "B", pivot(1, 1, 1)));
    kf.add(node(OBJECT_NODE_TAG, "Box02", 2, 0, "", pivot(1, 0, 0)));
    kf.add(node(OBJECT_NODE_TAG, "Box02", 3, -1, "C", pivot(0, 0, 0)));
    kf.add(node(CAMERA_NODE_TAG, "Cam01", 4, 0));
    kf.add(node(TARGET_NODE_TAG, "Cam01", 5, -1));
    kf.add(node(SPOTLIGHT_NODE_TAG, "Spot01", 6, -1));
    kf.add(node(L_TARGET_NODE_TAG, "Spot01", 7, -1));
    ASSERT_TRUE(Import(sceneFile(mdata, kf), {"ReferenceNode"})) << status.GetErrorString();

    DezNode* a = Node("Box01.A");
    DezNode* b = Node("Box01.B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // One mesh, moved once by the pivot (scaled by 2.54); both nodes show its materials.
    EXPECT_EQ(a->GetMesh(), b->GetMesh());
    EXPECT_NEAR(a->GetMesh()->GetControlPoints()[0][0], 0.0, 1e-6);
    EXPECT_NEAR(a->GetMesh()->GetControlPoints()[1][0], 2.54, 1e-6);
    EXPECT_EQ(a->GetMaterialCount(), 1);
    ASSERT_EQ(b->GetMaterialCount(), 1);
    EXPECT_STREQ(b->GetMaterial(0)->GetName(), a->GetMaterial(0)->GetName());
    EXPECT_EQ(a->GetMesh()->GetLayer(0)->GetMaterials()->GetMappingMode(), DezLayerElement::eByPolygon);
    EXPECT_EQ(a->GetMesh()->GetLayer(0)->GetMaterials()->GetIndexArray().GetAt(0), 0);
    // A later node with another pivot gets its own copy moved by its pivot.
    DezNode* box02 = Node("Box02");
    DezNode* c = Node("Box02.C");
    ASSERT_NE(box02, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(box02->GetMesh(), c->GetMesh());
    EXPECT_NEAR(box02->GetMesh()->GetControlPoints()[0][0], 0.0, 1e-6);
    EXPECT_NEAR(c->GetMesh()->GetControlPoints()[0][0], 2.54, 1e-6);
    EXPECT_EQ(box02->GetParent(), a);

    DezNode* camera = Node("Cam01");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetParent(), a);
    DezNode* cameraTarget = Node("Cam01.Target");
    ASSERT_NE(cameraTarget, nullptr);
    EXPECT_EQ(cameraTarget->GetParent(), a); // with the camera's parent
    EXPECT_EQ(camera->GetTarget(), cameraTarget);
    DezCamera* attribute = camera->GetCamera();
    ASSERT_NE(attribute, nullptr);
    EXPECT_NEAR(attribute->FocalLength.Get(), 53.33, 0.01);
    EXPECT_NEAR(attribute->GetFarPlane(), 25400.0, 1e-6);
    EXPECT_EQ(attribute->BackgroundColor.Get()[0], 0.0);

    DezNode* spot = Node("Spot01");
    ASSERT_NE(spot, nullptr);
    ASSERT_NE(spot->GetLight(), nullptr);
    EXPECT_EQ(spot->GetLight()->LightType.Get(), DezLight::eSpot);
    EXPECT_EQ(spot->GetTarget(), Node("Spot01.Target"));
    EXPECT_EQ(spot->GetPostTargetRotation()[2], 90.0);
}

// The textures the layer elements hold reach the materials' diffuse channel once the
// material converter connects them after the read.
TEST_F(Reader3ds, TexturesAreConnectedToTheirMaterials)
{
    Bytes tex = chunk(TEX_VERTS, Bytes().u16(3).f32(0).f32(0).f32(1).f32(0).f32(0).f32(1));
    Bytes mdata = material("Wood", 0, "wood.png");
    mdata.add(mesh("Tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, materialGroup("Wood", {0}), tex));
    ASSERT_TRUE(Import(sceneFile(mdata)));
    auto* phong = static_cast<DezSurfacePhong*>(scene->GetMaterial("Wood"));
    ASSERT_NE(phong, nullptr);
    EXPECT_EQ(phong->Diffuse.GetSrcObjectCount(), 1);
}

TEST_F(Reader3ds, ASecondTextureMapGetsItsOwnLayerWithTheSameUVs)
{
    // Two triangles of a square on a material of two maps: layer 1 holds the same UVs
    // and the same UV index per corner as layer 0.
    Bytes tex = chunk(TEX_VERTS, Bytes().u16(4).f32(0).f32(0).f32(1).f32(0).f32(1).f32(1).f32(0).f32(1));
    Bytes two = chunk(MAT_NAME, Bytes().str("Two"));
    two.add(chunk(MAT_TEXMAP, chunk(INT_PERCENTAGE, Bytes().u16(100)).add(chunk(MAT_MAPNAME, Bytes().str("a.png")))));
    two.add(chunk(MAT_TEX2MAP, chunk(INT_PERCENTAGE, Bytes().u16(100)).add(chunk(MAT_MAPNAME, Bytes().str("b.png")))));
    Bytes mdata = chunk(MAT_ENTRY, two);
    mdata.add(mesh("Square", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3}, materialGroup("Two", {0, 1}),
                   tex));
    ASSERT_TRUE(Import(sceneFile(mdata)));
    DezMesh* square = Node("Square")->GetMesh();
    ASSERT_EQ(square->GetLayerCount(), 2);
    const std::vector<int> corners = {0, 1, 2, 0, 2, 3};
    for (int l = 0; l < 2; ++l)
    {
        DezLayerElementUV* uvs = square->GetLayer(l)->GetUVs(DezLayerElement::eTextureDiffuse);
        ASSERT_NE(uvs, nullptr) << l;
        EXPECT_EQ(uvs->GetMappingMode(), DezLayerElement::eByPolygonVertex) << l;
        ASSERT_EQ(uvs->GetDirectArray().GetCount(), 4) << l;
        for (int v = 0; v < 4; ++v)
        {
            EXPECT_EQ(uvs->GetDirectArray().GetAt(v)[0], v == 1 || v == 2 ? 1.0 : 0.0) << l << " " << v;
            EXPECT_EQ(uvs->GetDirectArray().GetAt(v)[1], v >= 2 ? 1.0 : 0.0) << l << " " << v;
        }
        ASSERT_EQ(uvs->GetIndexArray().GetCount(), 6) << l;
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(uvs->GetIndexArray().GetAt(c), corners[static_cast<size_t>(c)]) << l << " " << c;
    }
}

} // namespace

namespace
{

Bytes track(unsigned tag, const std::vector<std::pair<unsigned, Bytes>>& keys)
{
    Bytes body;
    body.u16(0).u32(0).u32(0).u32(static_cast<uint32_t>(keys.size()));
    for (const auto& [frame, value] : keys)
        body.u32(frame).u16(0).add(value);
    return chunk(tag, body);
}

TEST_F(Reader3ds, KeyframerTracksBecomeCurves)
{
    Bytes positions = track(POS_TRACK_TAG, {{0, Bytes().point(1, 2, 3)},
                                            {10, Bytes().point(2, 2, 3)},
                                            {10, Bytes().point(9, 9, 9)},
                                            {5, Bytes().point(9, 9, 9)},
                                            {20, Bytes().point(3, 2, 3)}});
    const float quarter = static_cast<float>(M_PI / 2);
    Bytes rotations = track(ROT_TRACK_TAG, {{0, Bytes().f32(quarter).point(0, 0, 1)},
                                            {10, Bytes().f32(quarter).point(0, 0, 1)}});
    Bytes scales = track(SCL_TRACK_TAG, {{0, Bytes().point(1, 2, 3)}});
    Bytes mdata = mesh("Box01", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    mdata.add(cameraObject("Cam01")).add(lightObject("Omni01", false));
    Bytes kf = node(OBJECT_NODE_TAG, "Box01", 0, -1, "", positions.add(rotations).add(scales));
    kf.add(node(CAMERA_NODE_TAG, "Cam01", 1, -1));
    kf.add(node(TARGET_NODE_TAG, "Cam01", 2, -1));
    kf.add(node(LIGHT_NODE_TAG, "Omni01", 3, -1));

    for (bool reference : {false, true})
    {
        SCOPED_TRACE(reference);
        scene = DezScene::Create(manager, "myScene");
        settings = DezIOSettings::Create(manager, "IOSRoot");
        ASSERT_TRUE(Import(sceneFile(mdata, kf), reference ? std::vector<const char*>{"Filter"} : std::vector<const char*>{"Filter", "ReferenceNode"}))
            << status.GetErrorString();
        DezNode* box = Node("Box01");
        ASSERT_NE(box, nullptr);
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(0);
        ASSERT_NE(stack, nullptr);
        DezAnimLayer* layer = stack->GetSrcObject<DezAnimLayer>(0);
        ASSERT_NE(layer, nullptr);
        // Frames 0, 10, 10, 5, 20: the keys at 0, 10 and 20.
        DezAnimCurve* x = box->LclTranslation.GetCurve(layer, "X");
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(x->KeyGetCount(), 3);
        EXPECT_EQ(x->KeyGetTime(2).GetFrameCount(DezTime::eFrames30), 20);
        const double s = reference ? 1.0 : 2.54;
        EXPECT_NEAR(box->LclTranslation.Get()[0], 1 * s, 1e-5);
        EXPECT_NEAR(box->LclTranslation.Get()[1], 3 * s, 1e-5);
        EXPECT_NEAR(box->LclTranslation.Get()[2], -2 * s, 1e-5);
        EXPECT_NEAR(x->KeyGetValue(2), 3 * s, 1e-5);
        // Scale (1, 2, 3) becomes (1, 3, 2), never scaled.
        EXPECT_EQ(box->LclScaling.Get()[1], 3.0);
        EXPECT_EQ(box->LclScaling.Get()[2], 2.0);
        // Two quarter turns about the file's Z: a quarter and a half turn about -Y.
        DezAnimCurve* ry = box->LclRotation.GetCurve(layer, "Y");
        ASSERT_NE(ry, nullptr);
        ASSERT_EQ(ry->KeyGetCount(), 2);
        EXPECT_NEAR(box->LclRotation.Get()[1], -90.0, 1e-3);
        // Compare the turned X axis: a half turn about Y sends it to -X.
        const DezVector4 axis = [&] {
            DezAMatrix m;
            m.SetR(DezVector4(box->LclRotation.GetCurve(layer, "X")->KeyGetValue(1), ry->KeyGetValue(1),
                              box->LclRotation.GetCurve(layer, "Z")->KeyGetValue(1), 0.0));
            return m.MultT(DezVector4(1.0, 0.0, 0.0, 1.0));
        }();
        EXPECT_NEAR(axis[0], -1.0, 1e-4);
        // No field-of-view keys: 45; the light's intensity is its multiplier × 100.
        ASSERT_NE(Node("Cam01")->GetCamera(), nullptr);
        EXPECT_EQ(Node("Cam01")->GetCamera()->FieldOfView.Get(), 45.0);
        ASSERT_NE(Node("Omni01")->GetLight(), nullptr);
        EXPECT_EQ(Node("Omni01")->GetLight()->Intensity.Get(), 100.0);
        const DezTakeInfo* take = scene->GetTakeInfo("Take 001");
        ASSERT_NE(take, nullptr);
        EXPECT_EQ(take->mLocalTimeSpan.GetStop().GetFrameCount(DezTime::eFrames30), 20);
    }
}

// Every node is made before any is placed: a parent listed after its child, or a
// camera node, is found; of two nodes naming each other, the second one met goes
// under the base. A key-frame section with fewer omni nodes than omni lights takes
// only that many motions; the other light gets no node.
TEST_F(Reader3ds, LaterParentsAndFewerLightNodes)
{
    const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Bytes mdata = mesh("A", triangle, {0, 1, 2}).add(mesh("B", triangle, {0, 1, 2}));
    mdata.add(mesh("C", triangle, {0, 1, 2})).add(mesh("D", triangle, {0, 1, 2})).add(mesh("E", triangle, {0, 1, 2}));
    mdata.add(lightObject("L1", false)).add(lightObject("L2", false)).add(cameraObject("Cam"));
    Bytes kf = node(OBJECT_NODE_TAG, "A", 0, 1).add(node(OBJECT_NODE_TAG, "B", 1, -1));
    kf.add(node(LIGHT_NODE_TAG, "L2", 2, 1)).add(node(OBJECT_NODE_TAG, "C", 3, 4));
    kf.add(node(CAMERA_NODE_TAG, "Cam", 4, -1)).add(node(TARGET_NODE_TAG, "Cam", 5, -1));
    kf.add(node(OBJECT_NODE_TAG, "D", 6, 7)).add(node(OBJECT_NODE_TAG, "E", 7, 6));
    ASSERT_TRUE(Import(sceneFile(mdata, kf), {"ReferenceNode"})) << status.GetErrorString();
    DezNode* root = scene->GetRootNode();
    for (const auto& [child, parent] : std::vector<std::pair<const char*, DezNode*>>{
             {"A", Node("B")}, {"B", root}, {"L2", Node("B")}, {"C", Node("Cam")}, {"Cam", root},
             {"Cam.Target", root}, {"D", Node("E")}, {"E", root}})
    {
        SCOPED_TRACE(child);
        ASSERT_NE(Node(child), nullptr);
        EXPECT_EQ(Node(child)->GetParent(), parent);
    }
    ASSERT_NE(Node("L2")->GetLight(), nullptr);
    EXPECT_EQ(Node("L1"), nullptr);
    // Nothing animated: no curve in the take's layer.
    DezAnimLayer* layer = scene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
    EXPECT_EQ(Node("A")->LclTranslation.GetCurve(layer, "X"), nullptr);
}

} // namespace
