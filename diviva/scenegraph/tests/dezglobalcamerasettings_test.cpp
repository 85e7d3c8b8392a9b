// Global camera settings: producer cameras, switcher, default camera and viewing mode.
#include <gtest/gtest.h>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

struct GlobalCameraSettingsTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezDocument::Create(mManager, "scene");
        mSettings = DezNew<DezGlobalCameraSettings>(*mManager, *mScene);
    }
    void TearDown() override
    {
        DezDelete(mSettings);
        mManager->Destroy();
    }
    DezManager* mManager = nullptr;
    DezDocument* mScene = nullptr;
    DezGlobalCameraSettings* mSettings = nullptr;
};

struct Producer
{
    DezCamera* (DezGlobalCameraSettings::*mGetter)() const;
    const char* mName;
    int mProjection;
    DezDouble3 mPosition;
    DezDouble3 mUp;
};

const Producer kProducers[] = {
    {&DezGlobalCameraSettings::GetCameraProducerPerspective, "Producer Perspective", 0,
     DezDouble3(0, 75, 300), DezDouble3(0, 1, 0)},
    {&DezGlobalCameraSettings::GetCameraProducerFront, "Producer Front", 1, DezDouble3(0, 0, 10000),
     DezDouble3(0, 1, 0)},
    {&DezGlobalCameraSettings::GetCameraProducerBack, "Producer Back", 1, DezDouble3(0, 0, -10000),
     DezDouble3(0, 1, 0)},
    {&DezGlobalCameraSettings::GetCameraProducerLeft, "Producer Left", 1, DezDouble3(-10000, 0, 0),
     DezDouble3(0, 1, 0)},
    {&DezGlobalCameraSettings::GetCameraProducerRight, "Producer Right", 1, DezDouble3(10000, 0, 0),
     DezDouble3(0, 1, 0)},
    {&DezGlobalCameraSettings::GetCameraProducerTop, "Producer Top", 1, DezDouble3(0, 10000, 0),
     DezDouble3(0, 0, -1)},
    {&DezGlobalCameraSettings::GetCameraProducerBottom, "Producer Bottom", 1, DezDouble3(0, -10000, 0),
     DezDouble3(0, 0, -1)},
};

} // namespace

TEST_F(GlobalCameraSettingsTest, ProducerCamerasAfterConstruction)
{
    EXPECT_STREQ(mSettings->GetDefaultCamera(), "Producer Perspective");
    EXPECT_EQ(mSettings->GetDefaultViewingMode(), 0);
    EXPECT_EQ(mSettings->GetCameraSwitcher(), nullptr);
    for (const Producer& producer : kProducers)
    {
        SCOPED_TRACE(producer.mName);
        DezCamera* camera = (mSettings->*producer.mGetter)();
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->GetName(), "");
        EXPECT_TRUE(mSettings->IsProducerCamera(camera));
        EXPECT_EQ(static_cast<int>(camera->CameraProjectionType.Get()), producer.mProjection);
        EXPECT_EQ(camera->Position.Get(), producer.mPosition);
        EXPECT_EQ(camera->UpVector.Get(), producer.mUp);
        EXPECT_EQ(camera->FieldOfView.Get(), 40.0);
        EXPECT_DOUBLE_EQ(camera->FocalLength.Get(), 21.354493494969105);
        EXPECT_EQ(camera->NearPlane.Get(), 0.1);
        EXPECT_EQ(camera->FarPlane.Get(), 10000.0);
        EXPECT_EQ(camera->mLastUp, DezVector4(0, 1, 0, 1));
        DezNode* node = camera->GetNode(0);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->GetName(), producer.mName);
        EXPECT_FALSE(node->GetVisibility());
        EXPECT_FALSE(node->Show.Get());
        EXPECT_EQ(node->LclTranslation.Get(), producer.mPosition);
        EXPECT_EQ(node->DefaultAttributeIndex.Get(), 0);
        EXPECT_EQ(node->GetCamera(), camera);
        // Not members of the scene.
        EXPECT_FALSE(mScene->IsConnectedSrcObject(node));
        EXPECT_FALSE(mScene->IsConnectedSrcObject(camera));
    }
    EXPECT_FALSE(mSettings->IsProducerCamera(nullptr));
    EXPECT_FALSE(mSettings->IsProducerCamera(DezCamera::Create(mManager, "outside")));
}

TEST_F(GlobalCameraSettingsTest, RestoreDefaultsResetsChangedValues)
{
    DezCamera* top = mSettings->GetCameraProducerTop();
    top->FieldOfView.Set(10.0);
    top->BackgroundColor.Set(DezDouble3(1, 0, 0));
    top->GetNode(0)->LclTranslation.Set(DezDouble3(1, 1, 1));
    mSettings->SetDefaultViewingMode(DezGlobalCameraSettings::EViewingMode(2));
    ASSERT_TRUE(mSettings->SetDefaultCamera("Producer Top"));
    mSettings->RestoreDefaultSettings();
    EXPECT_EQ(top->FieldOfView.Get(), 40.0);
    EXPECT_EQ(top->BackgroundColor.Get(), DezDouble3(0.63, 0.63, 0.63));
    EXPECT_EQ(top->GetNode(0)->LclTranslation.Get(), DezDouble3(0, 10000, 0));
    EXPECT_EQ(mSettings->GetDefaultViewingMode(), 0);
    EXPECT_STREQ(mSettings->GetDefaultCamera(), "Producer Perspective");

    SetProducerCameraDefaultSettings(nullptr, DezCamera::ePerspective, DezDouble3(), DezDouble3());
    // A camera without a node gets the settings too.
    DezCamera* loose = DezCamera::Create(mManager, "loose");
    SetProducerCameraDefaultSettings(loose, DezCamera::eOrthogonal, DezDouble3(1, 2, 3), DezDouble3(0, 0, 1));
    EXPECT_EQ(loose->Position.Get(), DezDouble3(1, 2, 3));
    EXPECT_EQ(loose->CameraProjectionType.Get(), DezCamera::eOrthogonal);
}

TEST_F(GlobalCameraSettingsTest, DefaultCamera)
{
    DezStatus status;
    EXPECT_FALSE(mSettings->SetDefaultCamera("", &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidParameter);
    EXPECT_FALSE(mSettings->SetDefaultCamera(nullptr, &status));
    EXPECT_EQ(status.GetCode(), 3);
    EXPECT_FALSE(mSettings->SetDefaultCamera(nullptr));

    EXPECT_TRUE(mSettings->SetDefaultCamera("Camera Switcher", &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_STREQ(mSettings->GetDefaultCamera(), "Camera Switcher");
    for (const Producer& producer : kProducers)
    {
        EXPECT_TRUE(mSettings->SetDefaultCamera(producer.mName));
        EXPECT_STREQ(mSettings->GetDefaultCamera(), producer.mName);
    }

    // Another letter case needs a scene node of exactly that name.
    EXPECT_FALSE(mSettings->SetDefaultCamera("producer top", &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "Unable to find specified camera");
    EXPECT_STREQ(mSettings->GetDefaultCamera(), "Producer Bottom");
    DezNode::Create(mScene, "producer top");
    EXPECT_TRUE(mSettings->SetDefaultCamera("producer top", &status));
    EXPECT_STREQ(mSettings->GetDefaultCamera(), "producer top");
    // Any scene node will do, with or without a camera; other objects do not.
    DezNull::Create(mScene, "a null");
    EXPECT_FALSE(mSettings->SetDefaultCamera("a null"));
    DezNode* plain = DezNode::Create(mScene, "plain");
    EXPECT_TRUE(mSettings->SetDefaultCamera(plain->GetName()));
}

TEST_F(GlobalCameraSettingsTest, CameraSwitcher)
{
    DezCameraSwitcher* first = DezCameraSwitcher::Create(mManager, "first");
    DezNode* firstNode = DezNode::Create(mManager, "first node");
    firstNode->ConnectSrcObject(first);
    mSettings->SetCameraSwitcher(first);
    EXPECT_EQ(mSettings->GetCameraSwitcher(), first);
    EXPECT_EQ(first->GetNodeCount(), 1);

    // A new switcher destroys the old one's node, which takes the old switcher along.
    DezCameraSwitcher* second = DezCameraSwitcher::Create(mManager, "second");
    DezNode* secondNode = DezNode::Create(mManager, "second node");
    secondNode->ConnectSrcObject(second);
    const int objects = mManager->GetObjectCount();
    mSettings->SetCameraSwitcher(second);
    EXPECT_EQ(mSettings->GetCameraSwitcher(), second);
    EXPECT_EQ(mManager->GetObjectCount(), objects - 2);
    // Setting the same switcher again does nothing: its node keeps its place and children.
    DezNode* child = DezNode::Create(mManager, "child");
    secondNode->AddChild(child);
    mSettings->SetCameraSwitcher(second);
    EXPECT_EQ(mSettings->GetCameraSwitcher(), second);
    ASSERT_EQ(second->GetNodeCount(), 1);
    EXPECT_EQ(second->GetNode(0), secondNode);
    EXPECT_EQ(child->GetParent(), secondNode);
    // A new switcher carried by the old one's node outlives that node.
    DezCameraSwitcher* third = DezCameraSwitcher::Create(mManager, "third");
    DezNode* shared = DezNode::Create(mManager, "shared");
    shared->ConnectSrcObject(third);
    mSettings->SetCameraSwitcher(third);
    DezCameraSwitcher* fourth = DezCameraSwitcher::Create(mManager, "fourth");
    shared->ConnectSrcObject(fourth);
    mSettings->SetCameraSwitcher(fourth);
    ASSERT_EQ(mSettings->GetCameraSwitcher(), fourth);
    EXPECT_EQ(fourth->GetDefaultCameraIndex(), 1);
    EXPECT_EQ(fourth->GetNodeCount(), 0);
    // A switcher without a node, and null, are stored as they are.
    mSettings->SetCameraSwitcher(nullptr);
    EXPECT_EQ(mSettings->GetCameraSwitcher(), nullptr);
}

TEST_F(GlobalCameraSettingsTest, CopyProducerCamera)
{
    DezCamera* camera = DezCamera::Create(mManager, "shot");
    camera->FocalLength.Set(85.0);
    camera->mBackgroundFileName = "plate.png";
    camera->mForegroundFileName = "front.png";
    DezNode* node = DezNode::Create(mManager, "shot node");
    node->ConnectSrcObject(camera);
    DezNull* extra = DezNull::Create(mManager, "extra");
    node->ConnectSrcObject(extra);

    EXPECT_FALSE(mSettings->CopyProducerCamera(nullptr, camera, false));
    EXPECT_FALSE(mSettings->CopyProducerCamera("", camera, false));
    EXPECT_FALSE(mSettings->CopyProducerCamera("Producer Top", nullptr, false));
    EXPECT_FALSE(mSettings->CopyProducerCamera("Camera Switcher", camera, false));
    EXPECT_FALSE(mSettings->CopyProducerCamera("producer top", camera, false));

    DezCamera* top = mSettings->GetCameraProducerTop();
    DezNode* topNode = top->GetNode(0);
    const int sources = topNode->GetSrcObjectCount();
    EXPECT_TRUE(mSettings->CopyProducerCamera("Producer Top", camera, false));
    EXPECT_EQ(top->FocalLength.Get(), 85.0);
    EXPECT_EQ(top->mBackgroundFileName, DezString("plate.png"));
    EXPECT_TRUE(top->mForegroundFileName.IsEmpty());
    EXPECT_EQ(topNode->GetSrcObjectCount(), sources);

    // With the keep flag the camera node's other sources join the producer node.
    DezCamera* left = mSettings->GetCameraProducerLeft();
    EXPECT_TRUE(mSettings->CopyProducerCamera("Producer Left", camera, true));
    EXPECT_TRUE(left->GetNode(0)->IsConnectedSrcObject(extra));
    EXPECT_FALSE(left->GetNode(0)->IsConnectedSrcObject(camera));
    EXPECT_EQ(left->GetNode(0)->GetSrcObjectCount(), 2);
}

TEST_F(GlobalCameraSettingsTest, AssignmentCopiesCamerasNotSwitcher)
{
    DezDocument* otherScene = DezDocument::Create(mManager, "other");
    DezGlobalCameraSettings* other = DezNew<DezGlobalCameraSettings>(*mManager, *otherScene);
    other->GetCameraProducerBack()->FarPlane.Set(77.0);
    other->SetDefaultViewingMode(DezGlobalCameraSettings::EViewingMode(5));
    ASSERT_TRUE(other->SetDefaultCamera("Producer Back"));
    DezCameraSwitcher* switcher = DezCameraSwitcher::Create(mManager, "switcher");
    other->SetCameraSwitcher(switcher);

    const int objects = mManager->GetObjectCount();
    DezCamera* back = mSettings->GetCameraProducerBack();
    *mSettings = *other;
    EXPECT_EQ(mManager->GetObjectCount(), objects);
    EXPECT_EQ(mSettings->GetCameraProducerBack(), back);
    EXPECT_EQ(back->FarPlane.Get(), 77.0);
    EXPECT_EQ(mSettings->GetDefaultViewingMode(), 5);
    EXPECT_STREQ(mSettings->GetDefaultCamera(), "Producer Back");
    EXPECT_EQ(mSettings->GetCameraSwitcher(), nullptr);
    // The producer nodes keep their own state.
    EXPECT_STREQ(back->GetNode(0)->GetName(), "Producer Back");

    // Deleting the settings destroys the seven producer nodes and their cameras.
    DezDelete(other);
    EXPECT_EQ(mManager->GetObjectCount(), objects - 14);
}

TEST_F(GlobalCameraSettingsTest, DestroyProducerCameras)
{
    const int objects = mManager->GetObjectCount();
    mSettings->DestroyProducerCameras();
    EXPECT_EQ(mManager->GetObjectCount(), objects - 14);
    for (const Producer& producer : kProducers)
        EXPECT_EQ((mSettings->*producer.mGetter)(), nullptr);
    EXPECT_FALSE(mSettings->IsProducerCamera(DezCamera::Create(mManager, "c")));
    EXPECT_EQ(mSettings->GetCameraSwitcher(), nullptr);

    mSettings->SetDefaultViewingMode(DezGlobalCameraSettings::EViewingMode(1));
    ASSERT_TRUE(mSettings->SetDefaultCamera("Producer Left"));
    mSettings->RestoreDefaultSettings();
    EXPECT_STREQ(mSettings->GetDefaultCamera(), "Producer Perspective");
    EXPECT_EQ(mSettings->GetDefaultViewingMode(), 0);
    // Assigning from or to settings without cameras copies the names only.
    DezDocument* otherScene = DezDocument::Create(mManager, "other");
    DezGlobalCameraSettings other(*mManager, *otherScene);
    *mSettings = other;
    other = *mSettings;
    EXPECT_EQ(mSettings->GetCameraProducerFront(), nullptr);
    EXPECT_NE(other.GetCameraProducerFront(), nullptr);

    // Making them again gives a fresh set with defaults.
    mSettings->CreateProducerCameras();
    ASSERT_NE(mSettings->GetCameraProducerFront(), nullptr);
    EXPECT_EQ(mSettings->GetCameraProducerFront()->Position.Get(), DezDouble3(0, 0, 10000));
}

TEST_F(GlobalCameraSettingsTest, DestroyWhenAProducerCameraMovedToAnotherNode)
{
    // The top camera now rides only on the perspective node: destroying that node
    // frees it, so its own look-up must not come afterwards.
    DezCamera* top = mSettings->GetCameraProducerTop();
    DezNode* topNode = top->GetNode(0);
    ASSERT_TRUE(topNode->DisconnectSrcObject(top));
    ASSERT_TRUE(mSettings->GetCameraProducerPerspective()->GetNode(0)->ConnectSrcObject(top));
    const int objects = mManager->GetObjectCount();
    mSettings->DestroyProducerCameras();
    // Six nodes and seven cameras are gone; the emptied top node stays.
    EXPECT_EQ(mManager->GetObjectCount(), objects - 13);
    EXPECT_EQ(mSettings->GetCameraProducerTop(), nullptr);
    EXPECT_STREQ(topNode->GetName(), "Producer Top");
}

TEST(GlobalCameraSettingsOfScene, CamerasDestroyedBehindTheSceneAreForgotten)
{
    // Removing every node attribute of the manager takes the producer cameras and the
    // switcher along; the scene must neither hand them out nor touch them again when
    // it is destroyed.
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    DezGlobalCameraSettings& settings = scene->GetGlobalCameraSettings();
    DezCameraSwitcher* switcher = DezCameraSwitcher::Create(manager, "switcher");
    DezNode::Create(manager, "switcher node")->SetNodeAttribute(switcher);
    settings.SetCameraSwitcher(switcher);
    ASSERT_NE(settings.GetCameraProducerPerspective(), nullptr);

    manager->RemoveObjectsOfType(DezNodeAttribute::ClassId);
    for (const Producer& producer : kProducers)
        EXPECT_EQ((settings.*producer.mGetter)(), nullptr) << producer.mName;
    EXPECT_EQ(settings.GetCameraSwitcher(), nullptr);
    settings.RestoreDefaultSettings();
    EXPECT_FALSE(settings.CopyProducerCamera("Producer Front", DezCamera::Create(manager, "c")));
    scene->Destroy(true);
    manager->Destroy();
}
