// The COLLADA writer: the document's frame, the asset, the visual scene, node
// transforms (one matrix or the decomposition), saving beside the target, and
// writing then reading back.
#include "colladafixture.h"

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/collada/dezwritercollada.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezskeleton.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/math/deztransform.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>

#include <clocale>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{

// The names of the element children, one a line.
std::string ChildNames(const xmlNode* parent)
{
    std::string names;
    for (const xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            names += std::string(reinterpret_cast<const char*>(child->name)) + "\n";
    return names;
}

// Each transform element of a node as "tag sid: text".
std::string Transforms(const xmlNode* node)
{
    std::string all;
    for (const xmlNode* child = node->children; child; child = child->next)
    {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string tag = reinterpret_cast<const char*>(child->name);
        if (tag != "translate" && tag != "rotate" && tag != "scale" && tag != "matrix")
            continue;
        xmlChar* text = xmlNodeGetContent(child);
        all += tag + " " + DAE_GetElementAttributeValue(child, "sid").Buffer() + ": " +
               reinterpret_cast<const char*>(text) + "\n";
        xmlFree(text);
    }
    return all;
}

const xmlChar* U(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

/// Saves the document into a file made (or emptied) at `path`, as the writer saves into
/// the file it made beside its target.
bool SaveAt(xmlDoc* doc, const std::string& path, const DezColladaText::Insert* insert = nullptr)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool saved = DezWriterCollada::SaveDocument(doc, fd, insert);
    return ::close(fd) == 0 && saved;
}

} // namespace

class ColladaWriter : public ColladaTest
{
protected:
    void SetUp() override
    {
        ColladaTest::SetUp();
        FillColladaWriterIOSettings(*mSettings);
    }
    void TearDown() override
    {
        if (mDoc)
            xmlFreeDoc(mDoc);
        mDoc = nullptr;
        ColladaTest::TearDown();
    }

    /// Writes the scene; the document read back (null when nothing was written).
    xmlNode* Write(bool singleMatrix = true, bool* result = nullptr, const char* name = "out.dae")
    {
        mSettings->SetBoolProp("Export|AdvOptGrp|Collada|SingleMatrix", singleMatrix);
        DezWriterCollada writer(*mManager, 8, mStatus);
        writer.SetIOSettings(mSettings);
        std::string path = Path(name);
        EXPECT_TRUE(writer.FileCreate(path.data())) << mStatus.GetErrorString();
        bool ok = writer.Write(mScene);
        if (result)
            *result = ok;
        writer.FileClose();
        if (mDoc)
            xmlFreeDoc(mDoc);
        mDoc = std::filesystem::is_regular_file(path) ? xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET) : nullptr;
        return mDoc ? xmlDocGetRootElement(mDoc) : nullptr;
    }
    /// The first "node" element of the visual scene whose name is given (depth first).
    xmlNode* NodeElement(const char* name)
    {
        std::vector<xmlNode*> nodes;
        RecursiveSearchElement(xmlDocGetRootElement(mDoc), "node", nodes);
        for (xmlNode* node : nodes)
            if (DAE_CompareAttributeValue(node, "name", name))
                return node;
        return nullptr;
    }
    DezNode* Add(const char* name, DezNode* parent = nullptr)
    {
        DezNode* node = DezNode::Create(mScene, name);
        (parent ? parent : mScene->GetRootNode())->AddChild(node);
        return node;
    }

    xmlDoc* mDoc = nullptr;
};

TEST_F(ColladaWriter, EmptySceneFrame)
{
    bool ok = false;
    xmlNode* root = Write(true, &ok);
    ASSERT_TRUE(ok) << mStatus.GetErrorString();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "COLLADA");
    EXPECT_STREQ(DAE_GetElementAttributeValue(root, "version").Buffer(), "1.4.1");
    ASSERT_NE(root->ns, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "http://www.collada.org/2005/11/COLLADASchema");
    EXPECT_EQ(ChildNames(root), "asset\nlibrary_visual_scenes\nscene\n");
    xmlNode* asset = DAE_FindChildElementByTag(root, "asset");
    EXPECT_EQ(ChildNames(asset).rfind("contributor\ncreated\n", 0), 0u);
    EXPECT_NE(ChildNames(asset).find("unit\nup_axis\n"), std::string::npos);
    xmlNode* unit = DAE_FindChildElementByTag(asset, "unit");
    EXPECT_STREQ(DAE_GetElementAttributeValue(unit, "meter").Buffer(), "0.010000");
    EXPECT_STREQ(DAE_GetElementAttributeValue(unit, "name").Buffer(), "centimeter");
    xmlNode* visualScene = DAE_FindChildElementByTag(DAE_FindChildElementByTag(root, "library_visual_scenes"),
                                                     "visual_scene");
    EXPECT_STREQ(DAE_GetElementAttributeValue(visualScene, "id").Buffer(), "myScene");
    EXPECT_EQ(ChildNames(visualScene), "extra\n");
    EXPECT_EQ(ChildNames(DAE_FindChildElementByTag(visualScene, "extra")), "technique\ntechnique\n");
    DezString document;
    EXPECT_STREQ(DAE_GetIDFromUrlAttribute(DAE_FindChildElementByTag(DAE_FindChildElementByTag(root, "scene"),
                                                                     "instance_visual_scene"),
                                           document)
                     .Buffer(),
                 "myScene");
}

TEST_F(ColladaWriter, AssetAxesUnitsAndSceneNames)
{
    mScene->SetName("");
    DezDocumentInfo* info = DezDocumentInfo::Create(mManager, "");
    info->OriginalFileName.Set(DezString("/tmp/robot.dez"));
    info->mAuthor = "me";
    info->mTitle = "t";
    mScene->SetDocumentInfo(info);
    mScene->GetGlobalSettings()->SetSystemUnit(DezSystemUnit(100.0));
    mScene->GetGlobalSettings()->SetAxisSystem(
        DezAxisSystem(static_cast<DezAxisSystem::EUpVector>(-DezAxisSystem::eYAxis), DezAxisSystem::eParityOdd,
                      DezAxisSystem::eRightHanded));
    xmlNode* root = Write();
    ASSERT_NE(root, nullptr);
    xmlNode* asset = DAE_FindChildElementByTag(root, "asset");
    EXPECT_EQ(ChildNames(asset), "contributor\ncreated\nkeywords\nmodified\nrevision\nsubject\ntitle\nunit\nup_axis\n");
    EXPECT_STREQ(DAE_GetElementAttributeValue(DAE_FindChildElementByTag(asset, "unit"), "meter").Buffer(), "1.000000");
    DezString up;
    DAE_GetElementContent(DAE_FindChildElementByTag(asset, "up_axis"), up);
    EXPECT_STREQ(up.Buffer(), "Y_UP");
    EXPECT_NE(Notes().find("Warning: Invalid direction for up-axis: exporter should convert scene."),
              std::string::npos);
    EXPECT_STREQ(mScene->GetName(), "robot");
    EXPECT_EQ(mScene->GetSrcObjectCount<DezAnimStack>(), 1);
    EXPECT_STREQ(mScene->GetSrcObject<DezAnimStack>(0)->GetName(), "dummy");
}

// Nodes whose attribute COLLADA has no element for are written as bare transforms,
// each with its warning to the user.
TEST_F(ColladaWriter, BareTransformKindsAreNamedToTheUser)
{
    Add("empty")->SetNodeAttribute(DezNull::Create(mScene, "emptyAttribute"));
    Add("mark")->SetNodeAttribute(DezMarker::Create(mScene, "markAttribute"));
    Add("switch")->SetNodeAttribute(DezCameraSwitcher::Create(mScene, "switchAttribute"));
    xmlNode* root = Write();
    ASSERT_NE(root, nullptr);
    const std::string notes = Notes();
    for (const char* note :
         {"Warning: 'Null' type not supported by COLLADA. Only the transform data of node: 'empty' will be saved.\n",
          "Warning: 'Marker' type not supported by COLLADA. Only the transform data of node: 'mark' will be saved.\n",
          "Warning: 'CameraSwitcher' type not supported by COLLADA. Only the transform data of node: 'switch' will "
          "be saved.\n"})
        EXPECT_NE(notes.find(note), std::string::npos) << note << "\nin:\n" << notes;
    std::vector<xmlNode*> nodes;
    RecursiveSearchElement(root, "node", nodes);
    ASSERT_EQ(nodes.size(), 3u);
    for (xmlNode* node : nodes)
        EXPECT_NE(DAE_FindChildElementByTag(node, "matrix"), nullptr);
}

TEST_F(ColladaWriter, NumbersKeepThePointUnderAnotherLocale)
{
    DezNode* node = Add("n");
    node->LclTranslation.Set(DezDouble3(1.5, 0, 0));
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    xmlNode* root = Write();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Transforms(NodeElement("n")), "matrix matrix: 1.000000 0.000000 0.000000 1.500000 0.000000 1.000000 "
                                            "0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 "
                                            "0.000000 1.000000\n");
}

TEST_F(ColladaWriter, NodesInSingleMatrixMode)
{
    DezNode* parent = Add("parent");
    parent->LclTranslation.Set(DezDouble3(10, 0, 0));
    DezNode* child = Add("child", parent);
    child->LclTranslation.Set(DezDouble3(1, 2, 3));
    DezProperty::Create(child, DezStringDT, "COLLADA_ID").Set(DezString("abc"));
    DezNode* skinned = Add("skinned");
    skinned->LclTranslation.Set(DezDouble3(4, 0, 0));
    DezMesh* mesh = DezMesh::Create(mScene, "skinned");
    DezSkin* skin = DezSkin::Create(mScene, "skin");
    skin->AddCluster(DezCluster::Create(mScene, "cluster"));
    mesh->AddDeformer(skin);
    skinned->SetNodeAttribute(mesh);
    ASSERT_NE(Write(), nullptr);
    xmlNode* childElement = NodeElement("child");
    ASSERT_NE(childElement, nullptr);
    EXPECT_STREQ(DAE_GetElementAttributeValue(childElement, "id").Buffer(), "abc");
    EXPECT_STREQ(DAE_GetElementAttributeValue(childElement, "sid").Buffer(), "child");
    EXPECT_EQ(Transforms(childElement), "matrix matrix: 1.000000 0.000000 0.000000 1.000000 0.000000 1.000000 "
                                        "0.000000 2.000000 0.000000 0.000000 1.000000 3.000000 0.000000 0.000000 "
                                        "0.000000 1.000000\n");
    EXPECT_EQ(Transforms(NodeElement("skinned")), "");
    // A node's "extra" follows its child nodes.
    EXPECT_EQ(ChildNames(NodeElement("parent")), "matrix\nnode\nextra\n");
}

TEST_F(ColladaWriter, NodesUnderUnevenScalingDecomposedWhereElementsHoldThem)
{
    // A child rotated under a parent scaled 2/1/1: composing rotation and scaling
    // apart puts it where no translate/rotate/scale list does, so its matrix is
    // written; composing whole matrices, its elements hold it.
    DezNode* parent = Add("parent");
    parent->LclScaling.Set(DezDouble3(2, 1, 1));
    DezNode* apart = Add("apart", parent);
    apart->LclRotation.Set(DezDouble3(0, 0, 30));
    apart->LclTranslation.Set(DezDouble3(1, 0, 0));
    DezNode* whole = Add("whole", parent);
    whole->LclRotation.Set(DezDouble3(0, 0, 30));
    whole->SetTransformationInheritType(DezTransform::eInheritRSrs);
    ASSERT_NE(Write(false), nullptr);
    EXPECT_EQ(Transforms(NodeElement("whole")), "rotate rotateZ: 0 0 1 30.000000\n");
    const std::string apartText = Transforms(NodeElement("apart"));
    ASSERT_EQ(apartText.rfind("matrix matrix: ", 0), 0u) << apartText;
    // The child's world is R(30) followed by the parent's scaling along the child's
    // own axes, so the local matrix is S⁻¹ R(30) S with S = (2, 1, 1) (row-major, the
    // translation in the last column).
    std::istringstream numbers(apartText.substr(15));
    std::vector<double> m;
    for (double v; numbers >> v;)
        m.push_back(v);
    ASSERT_EQ(m.size(), 16u);
    const double c = std::cos(30.0 * 3.14159265358979323846 / 180.0);
    const std::vector<double> expected = {c, -0.25, 0, 1, 1, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
}

TEST_F(ColladaWriter, ShearOfAStaticMeshNodeGoesToItsPointsAndNormals)
{
    // A child rotated under a parent scaled 2/1/1, its rotation and the parent's
    // scaling composed apart: its local matrix holds a shear.
    DezNode* parent = Add("parent");
    parent->LclScaling.Set(DezDouble3(2, 1, 1));
    DezNode* child = Add("child", parent);
    child->LclRotation.Set(DezDouble3(0, 0, 30));
    DezMesh* mesh = DezMesh::Create(mScene, "child");
    mesh->InitControlPoints(3);
    mesh->GetControlPoints()[0] = DezVector4(1, 0, 0);
    mesh->GetControlPoints()[1] = DezVector4(0, 1, 0);
    mesh->GetControlPoints()[2] = DezVector4(0, 0, 1);
    mesh->BeginPolygon(-1, -1, -1, false);
    for (int point : {0, 1, 2})
        mesh->AddPolygon(point, -1);
    mesh->EndPolygon();
    mesh->CreateLayer();
    auto* normals =
        static_cast<DezLayerElementNormal*>(mesh->GetLayer(0)->CreateLayerElementOfType(DezLayerElement::eNormal));
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    normals->SetReferenceMode(DezLayerElement::eDirect);
    for (int i = 0; i < 3; ++i)
        normals->GetDirectArray().Add(DezVector4(1, 1, 1));
    child->SetNodeAttribute(mesh);
    const DezAMatrix world = child->EvaluateGlobalTransform(0, DezNode::eSourcePivot, false, false);
    ASSERT_NE(Write(), nullptr);

    auto numbers = [](const std::string& text) {
        std::istringstream in(text);
        std::vector<double> values;
        for (double v; in >> v;)
            values.push_back(v);
        return values;
    };
    const std::string parentText = Transforms(NodeElement("parent"));
    const std::string childText = Transforms(NodeElement("child"));
    const std::vector<double> p = numbers(parentText.substr(parentText.find(':') + 1));
    const std::vector<double> c = numbers(childText.substr(childText.find(':') + 1));
    ASSERT_EQ(p.size(), 16u);
    ASSERT_EQ(c.size(), 16u);
    // The child's matrix is plain: its axes stand at right angles.
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            EXPECT_NEAR(c[a] * c[b] + c[4 + a] * c[4 + b] + c[8 + a] * c[8 + b], 0.0, 1e-6);
    std::ifstream file(Path("out.dae"), std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto array = [&](const std::string& id) {
        const size_t at = document.find("<float_array id=\"" + id + "\"");
        const size_t open = document.find('>', at) + 1;
        return at == std::string::npos ? std::vector<double>() : numbers(document.substr(open, document.find('<', open) - open));
    };
    const std::vector<double> points = array("child-POSITION-array");
    const std::vector<double> normal = array("child-Normal0-array");
    ASSERT_EQ(points.size(), 9u);
    ASSERT_EQ(normal.size(), 9u);
    // Parent, child and points together put each point where the scene has it.
    for (int i = 0; i < 3; ++i)
    {
        const DezVector4 want = world.MultT(mesh->GetControlPoints()[i]);
        for (int r = 0; r < 3; ++r)
        {
            double local[3] = {};
            for (int k = 0; k < 3; ++k)
                local[k] = c[k * 4] * points[3 * i] + c[k * 4 + 1] * points[3 * i + 1] + c[k * 4 + 2] * points[3 * i + 2] +
                           c[k * 4 + 3];
            const double got = p[r * 4] * local[0] + p[r * 4 + 1] * local[1] + p[r * 4 + 2] * local[2] + p[r * 4 + 3];
            EXPECT_NEAR(got, want[r], 1e-5) << "point " << i << " axis " << r;
        }
    }
    // The normals stay at right angles to the triangle they shade.
    for (int i = 0; i < 3; ++i)
        for (int edge : {1, 2})
        {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k)
                dot += normal[3 * i + k] * (points[3 * edge + k] - points[k]);
            EXPECT_NEAR(dot, 0.0, 1e-5) << "normal " << i << " edge " << edge;
        }
}

TEST_F(ColladaWriter, NodesDecomposed)
{
    struct Case
    {
        DezEuler::EOrder order;
        DezDouble3 r, s;
        const char* expected;
    };
    const Case cases[] = {
        {DezEuler::eOrderXYZ, {10, 0, 0}, {1, 1, 1}, "rotate rotateX: 1 0 0 10.000000\n"},
        {DezEuler::eOrderZXY, {10, 0, 0}, {1, 1, 1},
         "rotate rotateY: 0 1 0 0.000000\nrotate rotateX: 1 0 0 10.000000\nrotate rotateZ: 0 0 1 0.000000\n"},
        {DezEuler::eOrderXYZ, {0, 0, 0}, {1, 1, 1.0000001}, ""},
        {DezEuler::eOrderXYZ, {0, 0, 0}, {1, 1, 1.00001}, "scale scale: 1.000000 1.000000 1.000010\n"},
        {DezEuler::eOrderXYZ, {0, 20, 30}, {2, 2, 2},
         "rotate rotateZ: 0 0 1 30.000000\nrotate rotateY: 0 1 0 20.000000\nscale scale: 2.000000 2.000000 "
         "2.000000\n"},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        DezNode* node = Add("n");
        node->SetRotationOrder(DezNode::eSourcePivot, c.order);
        node->LclRotation.Set(c.r);
        node->LclScaling.Set(c.s);
        ASSERT_NE(Write(false), nullptr);
        EXPECT_EQ(Transforms(NodeElement("n")), c.expected) << c.expected;
    }

    // Translation, pivots and pre- and post-rotations, in the transform model's order;
    // with the rotation space used for limits only, the pre-rotation is not written.
    TearDown();
    SetUp();
    DezNode* node = Add("p");
    node->LclTranslation.Set(DezDouble3(1, 0, 0));
    node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(0, 1, 0));
    node->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 90, 0));
    node->SetPostRotation(DezNode::eSourcePivot, DezVector4(5, 0, 0));
    DezNode* limited = Add("q");
    limited->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 90, 0));
    limited->SetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot, true);
    ASSERT_NE(Write(false), nullptr);
    EXPECT_EQ(Transforms(NodeElement("p")),
              "translate translate: 1.000000 0.000000 0.000000\ntranslate rotatePivot: 0.000000 1.000000 0.000000\n"
              "rotate jointOrientY: 0 1 0 90.000000\nrotate post-rotationX: 1 0 0 5.000000\n"
              "translate rotatePivotInverse: -0.000000 -1.000000 -0.000000\n");
    EXPECT_EQ(Transforms(NodeElement("q")), "");
}

TEST_F(ColladaWriter, GeometricOffsetGoesToAPivotChild)
{
    DezNode* node = Add("g");
    node->SetGeometricRotation(DezNode::eSourcePivot, DezVector4(0, 90, 0));
    ASSERT_NE(Write(false), nullptr);
    xmlNode* pivot = NodeElement("g-Pivot");
    ASSERT_NE(pivot, nullptr);
    EXPECT_STREQ(DAE_GetElementAttributeValue(pivot, "id").Buffer(), "g-Pivot");
    EXPECT_EQ(Transforms(pivot), "translate : 0.000000 0.000000 0.000000\nrotate : 0.000000 1.000000 0.000000 "
                                 "90.000000\n");
}

TEST_F(ColladaWriter, RefusedDocumentsAndFailedSaves)
{
    DezWriterCollada writer(*mManager, 8, mStatus);
    std::string path = Path("refused.dae");
    ASSERT_TRUE(writer.FileCreate(path.data()));
    EXPECT_FALSE(writer.Write(nullptr));
    EXPECT_STREQ(mStatus.GetErrorString(), "Invalid document handle");
    EXPECT_FALSE(writer.Write(DezDocument::Create(mManager, "doc")));
    EXPECT_STREQ(mStatus.GetErrorString(), "Document not supported");
    writer.FileClose();
    EXPECT_FALSE(std::filesystem::exists(path));

    // The target is a folder: it is refused before anything is written.
    mStatus.Clear();
    std::filesystem::create_directories(Path("taken.dae") + "/inside");
    {
        DezWriterCollada taken(*mManager, 8, mStatus);
        EXPECT_FALSE(taken.FileCreate(Path("taken.dae").data()));
    }
    EXPECT_TRUE(std::filesystem::is_directory(Path("taken.dae") + "/inside"));
    // Nothing is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(mDir))
        ++entries;
    EXPECT_EQ(entries, 1);

    // An unwritable folder is refused at creation.
    mStatus.Clear();
    DezWriterCollada nowhere(*mManager, 8, mStatus);
    std::string bad = "/proc/no/such/out.dae";
    EXPECT_FALSE(nowhere.FileCreate(bad.data()));
    EXPECT_STREQ(mStatus.GetErrorString(), "File not opened");
}

// The document goes into the file this writer made, never into whatever holds its
// name when the document is written: another user of the folder may have swapped it.
TEST_F(ColladaWriter, ASwappedTemporaryNameIsNeitherWrittenNorTruncated)
{
    mScene->GetRootNode()->AddChild(DezNode::Create(mScene, "kept"));
    DezWriterCollada writer(*mManager, 8, mStatus);
    writer.SetIOSettings(mSettings);
    const std::string path = Path("swapped.dae");
    ASSERT_TRUE(writer.FileCreate(const_cast<char*>(path.c_str())));
    std::string temporary;
    for (const auto& entry : std::filesystem::directory_iterator(mDir))
        if (entry.path().filename().string().rfind("swapped.dae.", 0) == 0)
            temporary = entry.path().string();
    ASSERT_FALSE(temporary.empty());
    const std::string moved = Path("moved-away");
    std::filesystem::rename(temporary, moved);
    std::ofstream(Path("kept.txt")) << "someone else's";
    std::filesystem::create_symlink(Path("kept.txt"), temporary);
    EXPECT_TRUE(writer.Write(mScene)) << mStatus.GetErrorString();
    writer.FileClose();
    // The document is in the file the writer made, wherever it was moved; the link that
    // took its name was not followed: the file it names kept its bytes.
    const auto read = [](const std::string& name) {
        std::ifstream in(name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string text = read(moved);
    EXPECT_NE(text.find("<COLLADA"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
    EXPECT_EQ(read(Path("kept.txt")), "someone else's");
}

TEST_F(ColladaWriter, WrittenScenesReadBackWithTheirNamesAndTransforms)
{
    for (bool singleMatrix : {true, false})
    {
        TearDown();
        SetUp();
        DezNode* a = Add("1 box");
        a->LclTranslation.Set(DezDouble3(1, -2, 3.5));
        a->LclRotation.Set(DezDouble3(10, 20, 30));
        a->LclScaling.Set(DezDouble3(1, 2, 3));
        DezNode* b = Add("\xc3\xa9t\xc3\xa9", a);
        b->LclTranslation.Set(DezDouble3(0, 5, 0));
        b->LclRotation.Set(DezDouble3(0, 0, 45));
        // COLLADA composes plain matrices: the inheritance its reader sets.
        for (DezNode* node : {a, b})
            node->SetTransformationInheritType(DezTransform::eInheritRSrs);
        ASSERT_NE(Write(singleMatrix), nullptr);
        std::string text = ReadText(Path("out.dae"));
        DezScene* written = mScene;
        mScene = DezScene::Create(mManager, "back");
        ASSERT_TRUE(ReadDocument(text)) << mStatus.GetErrorString();
        DezNode* ra = Find("1 box");
        ASSERT_NE(ra, nullptr) << singleMatrix;
        DezNode* rb = Find("\xc3\xa9t\xc3\xa9");
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->GetParent(), ra);
        for (auto [from, to] : {std::pair{a, ra}, std::pair{b, rb}})
        {
            const DezAMatrix expected = from->EvaluateGlobalTransform(0);
            const DezAMatrix got = to->EvaluateGlobalTransform(0);
            // Matrix text has six decimals (an error of a few 1e-6 once composed); the
            // decomposition keeps the values as they are.
            EXPECT_EQ(expected.Compare(got, singleMatrix ? 1e-5 : 1e-9), 0) << singleMatrix << " " << to->GetName();
        }
        (void)written;
    }
}

// The file is UTF-8 with its declaration; text beyond ASCII is written as it is,
// markup characters escaped.
TEST_F(ColladaWriter, DocumentIsWrittenAsUtf8)
{
    Add("\xc3\xa9t\xc3\xa9 <&>");
    ASSERT_NE(Write(), nullptr);
    const std::string text = ReadText(Path("out.dae"));
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA ", 0), 0u) << text;
    EXPECT_NE(text.find("\xc3\xa9t\xc3\xa9"), std::string::npos) << text;
    EXPECT_EQ(text.find("&#"), std::string::npos) << text;
    EXPECT_EQ(text.find("<&>"), std::string::npos) << text;
}

TEST_F(ColladaWriter, FrameRateOptionOutOfRangeSamplesAtThirty)
{
    DezNode* node = Add("n");
    node->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 0, 0));
    for (double rate : {0.0, -24.0, std::nan("")})
    {
        mSettings->SetDoubleProp("Export|AdvOptGrp|Collada|FrameRate", rate);
        bool ok = false;
        ASSERT_NE(Write(true, &ok), nullptr) << rate;
        EXPECT_TRUE(ok) << rate;
        DezString frameRate;
        DAE_GetElementContent(DAE_FindChildElementByTag(getTechniqueNode(DAE_FindChildElementByTag(
                                  DAE_FindChildElementByTag(DAE_FindChildElementByTag(
                                      xmlDocGetRootElement(mDoc), "library_visual_scenes"), "visual_scene"), "extra"),
                                  "MAX3D"), "frame_rate"),
                              frameRate);
        EXPECT_STREQ(frameRate.Buffer(), "30.000000");
    }
}

TEST_F(ColladaWriter, AnyNodeThatFailsFailsTheWrite)
{
    // An area light has no COLLADA form: first, in the middle or last, the write fails,
    // names that node and leaves no file.
    for (int failing : {0, 1, 2})
    {
        TearDown();
        SetUp();
        FillColladaWriterIOSettings(*mSettings);
        const char* const names[3] = {"first", "middle", "last"};
        for (int i = 0; i < 3; ++i)
        {
            DezNode* node = Add(names[i]);
            DezLight* light = DezLight::Create(mScene, "");
            light->LightType.Set(i == failing ? DezLight::eArea : DezLight::ePoint);
            node->SetNodeAttribute(light);
        }
        bool ok = true;
        EXPECT_EQ(Write(true, &ok), nullptr) << names[failing];
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::string(mStatus.GetErrorString()), std::string("Could not export node ") + names[failing]);
        EXPECT_FALSE(std::filesystem::exists(Path("out.dae")));
    }
}

namespace
{

// A scene of nodes with pivots, offsets, uneven scaling, a camera, a spot light,
// a chain deeper than any stack of a few frames (and than the indenting goes),
// clashing names, joints (one under a geometric offset) in a layer with a look-at
// target, a mesh, and an id with every character an attribute value escapes.
void BuildVariedNodes(DezScene* scene)
{
    auto add = [&](const char* name, DezNode* parent) {
        DezNode* node = DezNode::Create(scene, name);
        (parent ? parent : scene->GetRootNode())->AddChild(node);
        return node;
    };
    DezNode* parent = add("parent", nullptr);
    parent->LclTranslation.Set(DezDouble3(10, 0, 0));
    parent->LclRotation.Set(DezDouble3(0, 45, 0));
    parent->LclScaling.Set(DezDouble3(2, 1, 1));
    DezNode* pivoted = add("pivoted", parent);
    pivoted->SetRotationPivot(DezNode::eSourcePivot, DezVector4(1, 2, 3, 0));
    pivoted->SetRotationOffset(DezNode::eSourcePivot, DezVector4(0, 1, 0, 0));
    pivoted->SetPreRotation(DezNode::eSourcePivot, DezVector4(0, 0, 90, 0));
    pivoted->LclRotation.Set(DezDouble3(10, 20, 30));
    DezNode* offset = add("offset", pivoted);
    offset->SetGeometricTranslation(DezNode::eSourcePivot, DezVector4(0, 0, 5, 0));
    offset->SetScalingPivot(DezNode::eSourcePivot, DezVector4(1, 0, 0, 0));
    offset->LclScaling.Set(DezDouble3(1, 3, 1));
    add("node 1", offset)->SetNodeAttribute(DezCamera::Create(scene, "lens"));
    DezLight* spot = DezLight::Create(scene, "spot");
    spot->LightType.Set(DezLight::eSpot);
    add("node 1", parent)->SetNodeAttribute(spot);
    DezNode* link = add("chain", nullptr);
    for (int i = 0; i < 40; ++i)
    {
        link = add(("link" + std::to_string(i)).c_str(), link);
        link->LclTranslation.Set(DezDouble3(i % 3, 1, 0));
        link->LclRotation.Set(DezDouble3(0, 0, 7.5 * i));
    }
    DezDisplayLayer* layer = DezDisplayLayer::Create(scene, "layer");
    DezNode* bone = add("bone", parent);
    bone->SetNodeAttribute(DezSkeleton::Create(scene, "bone"));
    bone->Visibility.Set(0.5);
    bone->SetTarget(link);
    layer->AddMember(bone);
    DezNode* offsetBone = add("offsetBone", bone);
    offsetBone->SetNodeAttribute(DezSkeleton::Create(scene, "offsetBone"));
    offsetBone->SetGeometricRotation(DezNode::eSourcePivot, DezVector4(0, 30, 0, 0));
    layer->AddMember(offsetBone);
    DezMesh* mesh = DezMesh::Create(scene, "triangle");
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i)
        mesh->GetControlPoints()[i] = DezVector4(i == 0, i == 1, i == 2);
    mesh->BeginPolygon(-1, -1, -1, false);
    for (int point : {0, 1, 2})
        mesh->AddPolygon(point, -1);
    mesh->EndPolygon();
    DezNode* triangle = add("triangle", nullptr);
    triangle->SetNodeAttribute(mesh);
    DezProperty::Create(triangle, DezStringDT, "COLLADA_ID").Set(DezString("a<b>c&d\"e'f\ng\rh\ti"));
}

// The document without its time lines.
std::string Timeless(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find("<created>") == std::string::npos && line.find("<modified>") == std::string::npos)
            out += line + "\n";
    return out;
}

} // namespace

TEST_F(ColladaWriter, SceneWithoutCurveNodesIsWrittenAsTheGeneralWalkWritesIt)
{
    // Without any curve node in the manager the writer skips its per-node animation
    // looks and writes the nodes as text as it makes them; a curve node that drives
    // nothing makes it take the looks and build the nodes in the tree. The documents
    // agree in both transform modes, and each matrix is the node's local matrix.
    for (const bool singleMatrix : {true, false})
    {
        SCOPED_TRACE(singleMatrix ? "single matrix" : "decomposed");
        std::string texts[2];
        for (int withCurveNode = 0; withCurveNode < 2; ++withCurveNode)
        {
            mScene->Destroy();
            mScene = DezScene::Create(mManager, "myScene");
            BuildVariedNodes(mScene);
            DezAnimCurveNode* stray = withCurveNode ? DezAnimCurveNode::Create(mManager, "stray") : nullptr;
            ASSERT_NE(Write(singleMatrix), nullptr);
            texts[withCurveNode] = Timeless(ReadText(Path("out.dae")));
            if (stray)
                stray->Destroy();
            if (!singleMatrix)
                continue;
            // Every node's matrix against its global matrices, evaluated here one by one.
            std::vector<DezNode*> nodes{mScene->GetRootNode()};
            int checked = 0;
            for (size_t i = 0; i < nodes.size(); ++i)
            {
                for (int c = 0; c < nodes[i]->GetChildCount(); ++c)
                    nodes.push_back(nodes[i]->GetChild(c));
                DezNode* node = nodes[i];
                if (!node->GetParent())
                    continue;
                const DezAMatrix local =
                    node->GetParent()->EvaluateGlobalTransform(0, DezNode::eDestinationPivot, false, false).Inverse() *
                    node->EvaluateGlobalTransform(0, DezNode::eDestinationPivot, false, false);
                xmlNode* element = NodeElement(node->GetNameWithoutNameSpacePrefix().Buffer());
                ASSERT_NE(element, nullptr) << node->GetName();
                EXPECT_EQ(Transforms(element), std::string("matrix matrix: ") + ToString(local).Buffer() + "\n")
                    << node->GetName();
                ++checked;
            }
            EXPECT_EQ(checked, 49);
        }
        EXPECT_EQ(texts[0], texts[1]);
        EXPECT_EQ(texts[0].find("library_animations"), std::string::npos);
        // The geometric offset goes to a pivot node unless the single matrix holds it.
        const char* const pivot = singleMatrix ? "<node name=\"offsetBone\" id=\"offsetBone\" layer=\"layer\" "
                                                 "sid=\"offsetBone\" type=\"JOINT\">"
                                               : "<node id=\"offsetBone-Pivot\" name=\"offsetBone-Pivot\" "
                                                 "type=\"JOINT\">";
        for (const char* part : {"<node name=\"bone\" id=\"bone\" layer=\"layer\" sid=\"bone\" type=\"JOINT\">", pivot,
                                 "<visibility>0.500000</visibility>", "<target>#link39</target>",
                                 "id=\"a&lt;b&gt;c&amp;d&quot;e'f&#10;g&#13;h&#9;i\"", "<instance_geometry"})
            EXPECT_NE(texts[0].find(part), std::string::npos) << part;
    }
}

// The writer's own save gives the bytes of libxml2's indented save, for every kind of
// content its trees hold (escaped and unescaped texts, attribute values with every
// character that needs a reference, empty values and elements, text beside elements,
// nesting deeper than the indenting goes) and for trees it leaves to libxml2 (a
// comment, a namespace).
TEST_F(ColladaWriter, SavedDocumentIsLibxmlsIndentedSave)
{
    using Build = void (*)(xmlDoc*, xmlNode*);
    const std::pair<const char*, Build> cases[] = {
        {"plain", [](xmlDoc*, xmlNode*) {}},
        {"escapes",
         [](xmlDoc*, xmlNode* root)
         {
             const char* const kAll = "a<b>c&d\"e'f\ng\rh\ti \xc3\xa9 ]]> &amp;";
             xmlNode* child = xmlNewChild(root, nullptr, U("child"), nullptr);
             xmlNewProp(child, U("all"), U(kAll));
             xmlNewProp(child, U("empty"), U(""));
             xmlNewProp(child, U("none"), nullptr);
             xmlNodeAddContent(child, U(kAll));
             xmlNewChild(root, nullptr, U("empty"), nullptr);
         }},
        {"unescaped and mixed",
         [](xmlDoc* doc, xmlNode* root)
         {
             xmlNode* numbers = xmlNewChild(root, nullptr, U("numbers"), nullptr);
             xmlNode* text = xmlNewDocText(doc, U("1 2\n3 <4>"));
             text->name = xmlStringTextNoenc;
             xmlAddChild(numbers, text);
             xmlNode* mixed = xmlNewChild(root, nullptr, U("mixed"), nullptr);
             xmlNewChild(mixed, nullptr, U("first"), nullptr);
             xmlNodeAddContent(mixed, U(" between "));
             xmlNode* inner = xmlNewChild(mixed, nullptr, U("inner"), nullptr);
             xmlNewChild(inner, nullptr, U("deeper"), nullptr);
             xmlNewChild(root, nullptr, U("after"), nullptr);
         }},
        {"deep",
         [](xmlDoc*, xmlNode* root)
         {
             xmlNode* at = root;
             for (int i = 0; i < 40; ++i)
             {
                 at = xmlNewChild(at, nullptr, U("node"), nullptr);
                 xmlNewProp(at, U("level"),
                            U(std::to_string(i).c_str()));
                 xmlNewChild(at, nullptr, U("leaf"), nullptr);
             }
         }},
        {"comment",
         [](xmlDoc* doc, xmlNode* root)
         {
             xmlNewChild(root, nullptr, U("a"), nullptr);
             xmlAddChild(root, xmlNewDocComment(doc, U(" note ")));
         }},
        {"namespace",
         [](xmlDoc*, xmlNode* root)
         {
             xmlNs* ns = xmlNewNs(root, U("urn:x"), U("x"));
             xmlNewChild(root, ns, U("a"), nullptr);
         }},
    };
    for (const auto& [name, build] : cases)
    {
        xmlDoc* doc = xmlNewDoc(U("1.0"));
        xmlNode* root = xmlNewDocNode(doc, nullptr, U("COLLADA"), nullptr);
        xmlDocSetRootElement(doc, root);
        xmlNewProp(root, U("version"), U("1.4.1"));
        build(doc, root);
        const std::string ours = Path("ours.dae");
        const std::string theirs = Path("theirs.dae");
        ASSERT_TRUE(SaveAt(doc, ours)) << name;
        xmlOutputBuffer* out = xmlOutputBufferCreateFilename(theirs.c_str(), nullptr, 0);
        ASSERT_GE(xmlSaveFormatFileTo(out, doc, nullptr, 1), 0) << name;
        EXPECT_EQ(ReadText(ours), ReadText(theirs)) << name;
        xmlFreeDoc(doc);
    }
    // The file is the one named, a name holding "%" and hex digits too (no URI
    // unescaping); a descriptor that cannot be written is a failed save.
    xmlDoc* doc = xmlNewDoc(U("1.0"));
    xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, U("COLLADA"), nullptr));
    EXPECT_TRUE(SaveAt(doc, Path("per%41cent.dae")));
    EXPECT_EQ(ReadText(Path("per%41cent.dae")), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA/>\n");
    EXPECT_FALSE(std::filesystem::exists(Path("perAcent.dae")));
    EXPECT_FALSE(DezWriterCollada::SaveDocument(doc, -1));
    const int readOnly = ::open(Path("per%41cent.dae").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    EXPECT_FALSE(DezWriterCollada::SaveDocument(doc, readOnly));
    ::close(readOnly);
    xmlFreeDoc(doc);
}

// Elements written one by one into a text and put by the save before an element of
// the document give the bytes of libxml2's indented save of the document holding them:
// attribute values and texts with every character that needs a reference, empty
// values and elements, number texts, a tree written whole, nesting past the deepest
// indenting. An insert not met where it says fails the save.
TEST_F(ColladaWriter, ElementsWrittenAsTextSaveAsLibxmlSavesThemInTheTree)
{
    const char* const kAll = "a<b>c&d\"e'f\ng\rh\ti \xc3\xa9 ]]> &amp;";
    // COLLADA > library_visual_scenes > visual_scene > extra; the nodes go before "extra".
    auto frame = [](xmlNode*& scene, xmlNode*& extra) {
        xmlDoc* doc = xmlNewDoc(U("1.0"));
        doc->encoding = xmlStrdup(U("utf-8"));
        xmlNode* root = xmlNewDocNode(doc, nullptr, U("COLLADA"), nullptr);
        xmlDocSetRootElement(doc, root);
        scene = xmlNewChild(xmlNewChild(root, nullptr, U("library_visual_scenes"), nullptr), nullptr,
                            U("visual_scene"), nullptr);
        extra = xmlNewChild(scene, nullptr, U("extra"), nullptr);
        return doc;
    };
    auto instance = [](xmlNode* parent) {
        xmlNode* element = xmlNewChild(parent, nullptr, U("instance"), nullptr);
        xmlNewProp(element, U("url"), U("#x&y"));
        xmlNewChild(xmlNewChild(element, nullptr, U("bind"), nullptr), nullptr, U("leaf"), nullptr);
    };
    constexpr int kDepth = 30;

    xmlNode* scene = nullptr;
    xmlNode* extra = nullptr;
    xmlDoc* tree = frame(scene, extra);
    xmlNode* node = xmlNewNode(nullptr, U("node"));
    xmlAddPrevSibling(extra, node);
    xmlNewProp(node, U("name"), U(kAll));
    xmlNewProp(node, U("id"), U(""));
    xmlNewProp(DAE_AddNumberElement(node, "matrix", "1.000000 -2.500000"), U("sid"), U("matrix"));
    xmlNewChild(node, nullptr, U("empty"), nullptr);
    DAE_AddChildElement(node, "target", DezString(kAll));
    DAE_AddNumberElement(node, "none", "");
    instance(node);
    xmlNode* at = node;
    for (int depth = 0; depth < kDepth; ++depth)
    {
        at = xmlNewChild(at, nullptr, U("node"), nullptr);
        xmlNewChild(at, nullptr, U("leaf"), nullptr);
    }
    xmlAddPrevSibling(extra, xmlNewNode(nullptr, U("node")));
    const std::string theirs = Path("theirs.dae");
    xmlOutputBuffer* out = xmlOutputBufferCreateFilename(theirs.c_str(), nullptr, 0);
    ASSERT_GE(xmlSaveFormatFileTo(out, tree, nullptr, 1), 0);
    xmlFreeDoc(tree);

    xmlDoc* doc = frame(scene, extra);
    DezColladaText text;
    text.StartElement(3, "node");
    text.Attribute("name", kAll);
    text.Attribute("id", "");
    text.Attribute("layer", nullptr);
    text.NumberElement(4, "matrix", "matrix", "1.000000 -2.500000");
    text.StartElement(4, "empty");
    text.EndElement(4, "empty");
    text.TextElement(4, "target", kAll);
    text.NumberElement(4, "none", nullptr, "");
    xmlNode* scratch = xmlNewDocNode(doc, nullptr, U("node"), nullptr);
    instance(scratch);
    ASSERT_TRUE(text.PutElement(scratch->children, 4));
    xmlFreeNode(scratch);
    for (int depth = 0; depth < kDepth; ++depth)
    {
        text.StartElement(4 + depth, "node");
        text.StartElement(5 + depth, "leaf");
        text.EndElement(5 + depth, "leaf");
    }
    for (int depth = kDepth - 1; depth >= 0; --depth)
        text.EndElement(4 + depth, "node");
    text.EndElement(3, "node");
    text.StartElement(3, "node");
    text.EndElement(3, "node");
    const DezColladaText::Insert insert{extra, 3, &text};
    ASSERT_TRUE(SaveAt(doc, Path("ours.dae"), &insert));
    EXPECT_EQ(ReadText(Path("ours.dae")), ReadText(theirs));
    for (const DezColladaText::Insert& misplaced : {DezColladaText::Insert{extra, 2, &text},
                                                    DezColladaText::Insert{nullptr, 3, &text},
                                                    DezColladaText::Insert{scene, 3, &text}})
        EXPECT_FALSE(SaveAt(doc, Path("ours.dae"), &misplaced));
    // An empty text goes nowhere: the document as it is.
    const DezColladaText empty;
    const DezColladaText::Insert nothing{nullptr, 3, &empty};
    ASSERT_TRUE(SaveAt(doc, Path("ours.dae"), &nothing));
    EXPECT_EQ(ReadText(Path("ours.dae")).find("<node"), std::string::npos);
    xmlFreeDoc(doc);
}

// The node walk empties the scene's evaluator every so many nodes: a node written
// after that, deep in a chain, gets the matrix it gets from a walk that never did.
TEST_F(ColladaWriter, EvaluatorEmptiedDuringTheWalkGivesTheSameMatrices)
{
    auto variedTransforms = [&](int padding)
    {
        mScene->Destroy();
        mScene = DezScene::Create(mManager, "myScene");
        for (int i = 0; i < padding; ++i)
            Add(("pad" + std::to_string(i)).c_str());
        BuildVariedNodes(mScene);
        std::vector<std::string> transforms;
        xmlNode* root = Write();
        if (!root)
            return transforms;
        std::vector<xmlNode*> nodes;
        RecursiveSearchElement(root, "node", nodes);
        for (size_t i = static_cast<size_t>(padding); i < nodes.size(); ++i)
            transforms.push_back(Transforms(nodes[i]));
        return transforms;
    };
    const std::vector<std::string> alone = variedTransforms(0);
    ASSERT_EQ(alone.size(), 49u);
    // The emptying falls on a link deep in the chain, then on the first varied node.
    constexpr int kReset = DezWriterCollada::kNodesPerEvaluatorReset;
    for (const int padding : {kReset - 20, kReset - 1})
        EXPECT_EQ(variedTransforms(padding), alone) << padding;
}
