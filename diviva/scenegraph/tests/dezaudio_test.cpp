// Audio clips, audio layers and environments.
#include <gtest/gtest.h>

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezenvironment.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace
{

// Each test works in a manager of its own, so object counts and class defaults start afresh; the
// tests leave their objects for the manager's destruction to deal with.
struct AudioTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

TEST_F(AudioTest, NewClipHasZeroSettingsAndAnAnimatableVolume)
{
    DezAudio* clip = DezAudio::Create(mManager, "clip");
    EXPECT_EQ(clip->BitRate.Get(), 0);
    EXPECT_EQ(clip->SampleRate.Get(), 0);
    EXPECT_EQ(clip->Channels.Get(), 0);
    EXPECT_EQ(clip->Duration.Get(), DezTime(0));
    ASSERT_TRUE(clip->Volume().IsValid());
    EXPECT_EQ(clip->Volume().Get<double>(), 0.0);
    EXPECT_TRUE(clip->Volume().GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_TRUE(clip->GetOriginalFormat());
}

// Reset draws a line between two kinds of state: properties such as BitRate fall back to their
// defaults (128 becomes 0), while the file name, the original format flag and the original file
// name survive.
TEST_F(AudioTest, ResetRebuildsTheVolumeAndKeepsTheFileData)
{
    DezAudio* clip = DezAudio::Create(mManager, "clip");
    clip->SetFileName("sound.wav");
    clip->SetOriginalFormat(false);
    clip->SetOriginalFilename("orig.wav");
    clip->BitRate.Set(128);
    clip->Volume().Set(0.7);
    clip->Reset();
    EXPECT_EQ(clip->Volume().Get<double>(), 0.0);
    EXPECT_EQ(clip->BitRate.Get(), 0);
    EXPECT_EQ(clip->GetFileName(), DezString("sound.wav"));
    EXPECT_FALSE(clip->GetOriginalFormat());
    EXPECT_STREQ(clip->GetOriginalFilename(), "orig.wav");

    // The volume lives below "AnimFX", so once that branch is destroyed Volume() has to answer
    // with an invalid property.
    clip->FindProperty("AnimFX").DestroyRecursively();
    EXPECT_FALSE(clip->Volume().IsValid());
}

TEST_F(AudioTest, CreationInAScene)
{
    // The count is taken first to prove that a null container yields no object at all, not merely
    // a null result. The casts pick the overload, as a bare nullptr would fit more than one
    // pointer type.
    const int objects = mManager->GetObjectCount();
    EXPECT_EQ(DezAudio::Create(static_cast<DezScene*>(nullptr), "clip"), nullptr);
    EXPECT_EQ(DezAudio::Create(static_cast<DezObject*>(nullptr), "clip"), nullptr);
    EXPECT_EQ(mManager->GetObjectCount(), objects);

    DezScene* scene = DezScene::Create(mManager, "scene");
    DezAudio* clip = DezAudio::Create(scene, "clip");
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(scene->IsConnectedSrcObject(clip));
}

TEST_F(AudioTest, LayerDefaultsComeBackOnReset)
{
    DezAudioLayer* layer = DezAudioLayer::Create(mManager, "layer");
    layer->Mute.Set(true);
    layer->Lock.Set(true);
    layer->Volume.Set(0.5);
    layer->Color.Set(DezDouble3(1, 0, 0));
    EXPECT_TRUE(layer->Reset());
    EXPECT_FALSE(layer->Mute.Get());
    // Solo was not changed above, so this only confirms its default.
    EXPECT_FALSE(layer->Solo.Get());
    EXPECT_FALSE(layer->Lock.Get());
    EXPECT_EQ(layer->Volume.Get(), 0.0);
    EXPECT_TRUE(layer->Volume.GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_EQ(layer->Color.Get(), DezDouble3(0.8, 0.8, 0.8));
}

TEST_F(AudioTest, EnvironmentLightingIsACaseSensitiveDynamicProperty)
{
    DezEnvironment* environment = DezEnvironment::Create(mManager, "env");
    EXPECT_FALSE(environment->ProvidesLighting());
    // A property whose name differs only in the case of its first letter is ignored even when it
    // is true; the exact spelling, added below beside it, is the one that counts.
    DezProperty::Create(environment, DezBoolDT, "providesLighting").Set(true);
    EXPECT_FALSE(environment->ProvidesLighting());
    DezProperty::Create(environment, DezBoolDT, "ProvidesLighting").Set(true);
    EXPECT_TRUE(environment->ProvidesLighting());
}

} // namespace
