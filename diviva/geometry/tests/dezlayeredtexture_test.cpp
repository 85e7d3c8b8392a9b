#include "diviva/geometry/dezlayeredtexture.h"

#include <gtest/gtest.h>

#include <limits>

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace layeredtest
{

struct LayeredTextureTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mLayered = DezLayeredTexture::Create(mManager, "layered");
        for (int i = 0; i < 3; ++i)
        {
            mInputs[i] = DezFileTexture::Create(mManager, "input");
            mLayered->ConnectSrcObject(mInputs[i]);
        }
    }
    void TearDown() override { mManager->Destroy(); }

    double Alpha(int index) const
    {
        double alpha = -1.0;
        mLayered->GetTextureAlpha(index, alpha);
        return alpha;
    }

    DezManager* mManager = nullptr;
    DezLayeredTexture* mLayered = nullptr;
    DezFileTexture* mInputs[3] = {};
};

} // namespace layeredtest
using namespace layeredtest;

TEST_F(LayeredTextureTest, ConnectedTexturesGetNormalEntriesAndDisconnectingRemovesTheirs)
{
    ASSERT_EQ(mLayered->mInputData.GetCount(), 3);
    for (int i = 0; i < 3; ++i)
    {
        DezLayeredTexture::EBlendMode mode = DezLayeredTexture::eTranslucent;
        EXPECT_TRUE(mLayered->GetTextureBlendMode(i, mode));
        EXPECT_EQ(mode, DezLayeredTexture::eNormal);
        EXPECT_DOUBLE_EQ(Alpha(i), 1.0);
    }
    EXPECT_TRUE(mLayered->SetTextureAlpha(0, 0.25));
    EXPECT_TRUE(mLayered->SetTextureAlpha(2, 0.75));
    EXPECT_TRUE(mLayered->DisconnectSrcObject(mInputs[1]));
    ASSERT_EQ(mLayered->mInputData.GetCount(), 2);
    EXPECT_DOUBLE_EQ(Alpha(0), 0.25);
    EXPECT_DOUBLE_EQ(Alpha(1), 0.75);

    // Destroying an input disconnects it from its own side; its entry goes with it.
    mInputs[0]->Destroy();
    ASSERT_EQ(mLayered->mInputData.GetCount(), 1);
    EXPECT_DOUBLE_EQ(Alpha(0), 0.75);

    // Linking from the texture's side makes an input as well.
    DezFileTexture* late = DezFileTexture::Create(mManager, "late");
    EXPECT_TRUE(late->ConnectDstObject(mLayered));
    ASSERT_EQ(mLayered->mInputData.GetCount(), 2);
    EXPECT_DOUBLE_EQ(Alpha(1), 1.0);
    EXPECT_TRUE(late->DisconnectDstObject(mLayered));
    EXPECT_EQ(mLayered->mInputData.GetCount(), 1);
}

TEST_F(LayeredTextureTest, OnlyWholeTexturesConnectedToTheLayeredTextureAreInputs)
{
    DezObject* plain = DezObject::Create(mManager, "plain");
    mLayered->ConnectSrcObject(plain);
    EXPECT_EQ(mLayered->mInputData.GetCount(), 3);

    // A texture connected to a property of the layered texture is no input; undoing
    // that connection leaves the inputs alone even when the texture is one of them.
    mLayered->Texturealpha.ConnectSrcObject(mInputs[2]);
    EXPECT_EQ(mLayered->mInputData.GetCount(), 3);
    mLayered->SetTextureAlpha(2, 0.5);
    mLayered->Texturealpha.DisconnectSrcObject(mInputs[2]);
    ASSERT_EQ(mLayered->mInputData.GetCount(), 3);
    EXPECT_DOUBLE_EQ(Alpha(2), 0.5);

    // A layered texture connected into another is an input of that one only.
    DezLayeredTexture* outer = DezLayeredTexture::Create(mManager, "outer");
    outer->ConnectSrcObject(mLayered);
    EXPECT_EQ(outer->mInputData.GetCount(), 1);
    EXPECT_EQ(mLayered->mInputData.GetCount(), 3);
    outer->DisconnectSrcObject(mLayered);
    EXPECT_EQ(outer->mInputData.GetCount(), 0);
    EXPECT_EQ(mLayered->mInputData.GetCount(), 3);

    // A list already as long as the sources (filled by a reader) gets no new entry.
    DezLayeredTexture* read = DezLayeredTexture::Create(mManager, "read");
    read->mInputData.Add(DezLayeredTexture::InputData{DezLayeredTexture::eDarken, 0.5});
    read->mInputData.Add(DezLayeredTexture::InputData{DezLayeredTexture::eScreen, 0.5});
    read->ConnectSrcObject(mInputs[0]);
    EXPECT_EQ(read->mInputData.GetCount(), 2);
    // Disconnecting a texture that is no source changes nothing.
    EXPECT_FALSE(read->DisconnectSrcObject(mInputs[1]));
    EXPECT_EQ(read->mInputData.GetCount(), 2);
}

TEST_F(LayeredTextureTest, AccessorsRefuseOutOfRangeIndicesAndValues)
{
    DezLayeredTexture::EBlendMode mode = DezLayeredTexture::eOverlay;
    EXPECT_FALSE(mLayered->SetTextureBlendMode(-1, DezLayeredTexture::eTranslucent));
    EXPECT_FALSE(mLayered->SetTextureBlendMode(3, DezLayeredTexture::eTranslucent));
    EXPECT_FALSE(mLayered->SetTextureBlendMode(0, static_cast<DezLayeredTexture::EBlendMode>(-2)));
    EXPECT_FALSE(mLayered->GetTextureBlendMode(7, mode));
    EXPECT_FALSE(mLayered->GetTextureBlendMode(-1, mode));
    EXPECT_EQ(mode, DezLayeredTexture::eOverlay);
    // A mode past the last one is stored as it is.
    EXPECT_TRUE(mLayered->SetTextureBlendMode(1, static_cast<DezLayeredTexture::EBlendMode>(40)));
    EXPECT_TRUE(mLayered->GetTextureBlendMode(1, mode));
    EXPECT_EQ(mode, 40);

    EXPECT_FALSE(mLayered->SetTextureAlpha(0, 1.5));
    EXPECT_FALSE(mLayered->SetTextureAlpha(0, -0.1));
    EXPECT_FALSE(mLayered->SetTextureAlpha(0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(mLayered->SetTextureAlpha(3, 0.5));
    EXPECT_TRUE(mLayered->SetTextureAlpha(0, 0.0));
    double alpha = 9.0;
    EXPECT_FALSE(mLayered->GetTextureAlpha(3, alpha));
    EXPECT_DOUBLE_EQ(alpha, 9.0);
    EXPECT_DOUBLE_EQ(Alpha(0), 0.0);
}

TEST_F(LayeredTextureTest, RemoveInputDataClampsPastTheEndAndRefusesInvalidCalls)
{
    mLayered->SetTextureAlpha(0, 0.1);
    mLayered->SetTextureAlpha(1, 0.2);
    mLayered->SetTextureAlpha(2, 0.3);
    EXPECT_FALSE(mLayered->RemoveInputData(-1));
    EXPECT_TRUE(mLayered->RemoveInputData(10));
    ASSERT_EQ(mLayered->mInputData.GetCount(), 2);
    EXPECT_DOUBLE_EQ(Alpha(1), 0.2);
    EXPECT_TRUE(mLayered->RemoveInputData(0));
    EXPECT_TRUE(mLayered->RemoveInputData(0));
    EXPECT_EQ(mLayered->mInputData.GetCount(), 0);
    EXPECT_FALSE(mLayered->RemoveInputData(0));
    // Disconnecting an input whose entry is already gone is harmless.
    EXPECT_TRUE(mLayered->DisconnectSrcObject(mInputs[0]));
    EXPECT_EQ(mLayered->mInputData.GetCount(), 0);
}

TEST_F(LayeredTextureTest, ComparisonAndCopy)
{
    DezLayeredTexture* other = DezLayeredTexture::Create(mManager, "layered 2");
    EXPECT_FALSE(*other == *mLayered);
    for (DezFileTexture* input : mInputs)
        other->ConnectSrcObject(input);
    EXPECT_TRUE(*other == *mLayered);
    // Alphas are not compared; blend modes are.
    other->SetTextureAlpha(1, 0.5);
    EXPECT_TRUE(*other == *mLayered);
    other->SetTextureBlendMode(1, DezLayeredTexture::eDarken);
    EXPECT_FALSE(*other == *mLayered);
    other->SetTextureBlendMode(1, DezLayeredTexture::eNormal);
    // A missing entry fails the comparison.
    other->mInputData.RemoveAt(2);
    EXPECT_FALSE(*other == *mLayered);
    // The same sources in another order differ.
    DezLayeredTexture* swapped = DezLayeredTexture::Create(mManager, "layered");
    swapped->ConnectSrcObject(mInputs[1]);
    swapped->ConnectSrcObject(mInputs[0]);
    swapped->ConnectSrcObject(mInputs[2]);
    EXPECT_FALSE(*swapped == *mLayered);
    // Non-texture sources do not count.
    DezLayeredTexture* extra = DezLayeredTexture::Create(mManager, "layered");
    extra->ConnectSrcObject(DezObject::Create(mManager, "plain"));
    for (DezFileTexture* input : mInputs)
        extra->ConnectSrcObject(input);
    EXPECT_TRUE(*extra == *mLayered);
    // Then the texture comparison decides.
    extra->SetCropping(1, 0, 0, 0);
    EXPECT_FALSE(*extra == *mLayered);

    // Copy takes the input list as it is.
    mLayered->SetTextureAlpha(2, 0.125);
    mLayered->SetTextureBlendMode(0, DezLayeredTexture::eHue);
    DezLayeredTexture* copy = DezLayeredTexture::Create(mManager, "copy");
    EXPECT_EQ(&copy->Copy(*mLayered), copy);
    ASSERT_EQ(copy->mInputData.GetCount(), 3);
    EXPECT_EQ(copy->mInputData[0].mBlendMode, DezLayeredTexture::eHue);
    EXPECT_DOUBLE_EQ(copy->mInputData[2].mAlpha, 0.125);
    // Copying from itself or from another class leaves the list alone.
    copy->Copy(*copy);
    EXPECT_EQ(copy->mInputData.GetCount(), 3);
    copy->Copy(*mInputs[0]);
    EXPECT_EQ(copy->mInputData.GetCount(), 3);
}
