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

void SceneFixture::Move(DezNode* node, double x, double y, double z)
{
    node->LclTranslation.Set(DezDouble3(x, y, z));
}

} // namespace scenebridge::testing
