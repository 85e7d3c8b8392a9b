// Scenes for the converter tests.
#include "converter/tests/scenefixture.h"

#include "converter/converterstate.h"
#include "converter/hierarchy.h"
#include "diviva/scenegraph/dezskeleton.h"

namespace scenebridge::testing
{

using namespace diviva;

void SceneFixture::SetUp()
{
    reset_converter_state();
    mManager = DezManager::Create();
    mScene = DezScene::Create(mManager, "scene");
}

void SceneFixture::TearDown()
{
    mManager->Destroy();
}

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
