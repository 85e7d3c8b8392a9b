// Scenes for the converter tests.
#include "converter/tests/scenefixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "converter/converterstate.h"
#include "converter/nodeextract.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezskeleton.h"

namespace scenebridge::testing
{

using namespace diviva;

void SceneFixture::SetUp()
{
    // Runs before the manager and scene are created, so each test begins from the reset state.
    reset_converter_state();
    mManager = DezManager::Create();
    mScene = DezScene::Create(mManager, "scene");
}

void SceneFixture::TearDown()
{
    // Scenes made by SetUp and Build are created on this manager and not destroyed one by one, so
    // their pointers must not be used afterwards.
    if (mManager)
        mManager->Destroy();
    for (const std::string& folder : mTempFolders)
        DezPathUtils::Delete(folder.c_str());
}

// Binary mode keeps line ends and NULs as stored; a file that cannot be opened gives an empty
// string, just like an empty file.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string SceneFixture::TempFolder()
{
    // mkdtemp overwrites the six X characters in place, so it needs this writable string. On
    // failure the result is empty and nothing is recorded for TearDown.
    std::string folder = ::testing::TempDir() + "converterXXXXXX";
    if (!mkdtemp(folder.data()))
        return std::string();
    mTempFolders.push_back(folder);
    return folder;
}

// Without a node, the mesh goes on a new one under the root; the kind '-' matches no attribute in
// Add. The points lie at x = 0, 1 and 2 on one line, so the polygon has no area.
DezMesh* SceneFixture::Triangle(const char* name, DezNode* node)
{
    DezMesh* mesh = DezMesh::Create(mScene, name);
    mesh->InitControlPoints(3);
    for (int i = 0; i < 3; ++i)
        mesh->GetControlPoints()[i] = DezVector4(i, 0, 0, 1);
    mesh->BeginPolygon(-1, -1, -1, false);
    for (int c : {0, 1, 2})
        mesh->AddPolygon(c);
    mesh->EndPolygon();
    (node ? node : Add(name, '-'))->SetNodeAttribute(mesh);
    return mesh;
}

// Kinds other than 'n' and 'b' leave the node without an attribute; a null parent means the
// scene's root.
DezNode* SceneFixture::Add(const char* name, char kind, DezNode* parent)
{
    DezNode* node = DezNode::Create(mScene, name);
    if (kind == 'n')
        node->AddNodeAttribute(DezNull::Create(mScene, name));
    else if (kind == 'b')
        node->AddNodeAttribute(create_limb_node(mScene, nullptr, name));
    (parent ? parent : mScene->GetRootNode())->AddChild(node);
    return node;
}

std::string SceneFixture::Extract(DezScene* scene, MyImportOptions options, MyDictionaries* out)
{
    MyDictionaries d;
    // A failed extraction marks the test as failed but does not stop it, so the text is still
    // written.
    EXPECT_TRUE(extract_scene(scene, options, "in.dez", d));
    MyTextWriter writer;
    save_scene_text(writer, d);
    if (out)
        *out = std::move(d);
    return writer.text();
}

DezScene* SceneFixture::Build(const std::string& text, MyExportOptions options)
{
    MyDictionaries d;
    for (const std::string& line : split(text, "\n"))
        parse_scene_text_line(line, d);
    DezScene* scene = DezScene::Create(mManager, "built");
    build_scene(scene, d, options);
    return scene;
}

void SceneFixture::Move(DezNode* node, double x, double y, double z)
{
    node->LclTranslation.Set(DezDouble3(x, y, z));
}

} // namespace scenebridge::testing
