// Animation keys: the key-frame implementation's flag and data rules, the
// allocators the manager installs, and the tangent record conversions.
#include "diviva/animation/dezanimcurvekey.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace diviva;

namespace
{

using Def = DezAnimCurveDef;

// The key-frame allocators, installed for one test without a manager.
class AnimKeyTest : public ::testing::Test
{
protected:
    // The allocators are needed by DezAnimCurveKey objects made in the test bodies. The member k
    // is constructed before this runs, which is fine because it is the implementation class itself
    // and needs no allocator.
    void SetUp() override { DezAnimCurveKFCurveKeyInstallAllocators(); }
    DezAnimCurveKFCurveKey k;
};

// Reads the raw stored integer without the conversion to float. Side 0 is the key's right weight
// and side 1 the next key's left weight.
int16_t StoredWeight(const DezAnimCurveKFCurveKey& key, int side)
{
    return key.GetKFCurveKey().mWeight[side];
}

} // namespace

TEST(AnimKeyAllocators, ManagerInstallsThemWhileRegisteringTheCurveClasses)
{
    // The allocator pointers are static and outlive a single test. They are cleared first so that
    // pointers left by an earlier test can't pass for the manager's work.
    DezAnimCurveKey::SetAllocatorFct(nullptr);
    DezAnimCurveKey::SetCopyAllocatorFct(nullptr);
    DezAnimCurveKey::SetDeallocatorFct(nullptr);
    {
        DezAnimCurveKey early;
        EXPECT_EQ(early.mImpl, nullptr); // nothing installed: a key without implementation
    }
    DezManager* manager = DezManager::Create();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(DezAnimCurveKey::mAllocatorFct, &DezAnimCurveKFCurveKey::AllocatorFct);
    EXPECT_EQ(DezAnimCurveKey::mCopyAllocatorFct, &DezAnimCurveKFCurveKey::CopyAllocatorFct);
    EXPECT_EQ(DezAnimCurveKey::mDeallocatorFct, &DezAnimCurveKFCurveKey::DeallocatorFct);
    {
        DezAnimCurveKey key;
        ASSERT_NE(key.mImpl, nullptr);
        EXPECT_EQ(key.GetTime().Get(), 0);
        key.Set(DezTime(4704000), 2.5f);
        EXPECT_EQ(key.GetTime().Get(), 4704000); // Set also stores the key's own time
        EXPECT_EQ(key.mImpl->GetTime().Get(), 4704000);
        EXPECT_FLOAT_EQ(key.GetValue(), 2.5f);

        // The copy belongs to the caller, who has to hand it back to the installed deallocator, as
        // done below.
        DezAnimCurveKey_Impl* copy = DezAnimCurveKey::mCopyAllocatorFct(key.mImpl);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetTime().Get(), 4704000);
        EXPECT_FLOAT_EQ(copy->GetValue(), 2.5f);
        DezAnimCurveKey::mDeallocatorFct(copy);
        DezAnimCurveKey::mDeallocatorFct(nullptr); // accepted
    }
    manager->Destroy();
}

TEST_F(AnimKeyTest, NewKeyIsCubicAutoTimeIndependentWithDefaultWeights)
{
    DezAnimCurveKey key;
    ASSERT_NE(key.mImpl, nullptr);
    EXPECT_EQ(key.GetValue(), 0.0f);
    EXPECT_EQ(key.GetInterpolation(), Def::eInterpolationCubic);
    EXPECT_EQ(key.GetTangentMode(true), 0x2100);
    EXPECT_EQ(key.GetTangentMode(false), 0x0100);
    // Reading divides the stored integer by 9999, so the default weight comes back as 3333/9999.
    EXPECT_FLOAT_EQ(key.GetDataFloat(Def::eRightWeight), 3333 / 9999.0f);
    EXPECT_FLOAT_EQ(key.GetDataFloat(Def::eNextLeftWeight), 3333 / 9999.0f);
    EXPECT_EQ(key.GetDataFloat(Def::eRightVelocity), 0.0f);
    EXPECT_EQ(key.GetDataFloat(Def::eNextLeftVelocity), 0.0f);
    auto* kf = static_cast<DezAnimCurveKFCurveKey*>(key.mImpl);
    // The whole word: 0x2100 for the time-independent auto tangent and 0x8 for cubic
    // interpolation.
    EXPECT_EQ(kf->GetKFCurveKey().mFlags, 0x2108);
}

TEST_F(AnimKeyTest, WeightsAreClampedAndVelocitiesScaled)
{
    // Weights are scaled by 9999, truncated and held between 1 and 9899. So 0.5 gives 4999, 1.0 is
    // cut to 9899, and 0.0001, which scales to 0.9999, is raised to 1 like the negative value.
    struct Case
    {
        float value;
        int16_t stored;
    } cases[] = {{1.0f, 9899}, {0.99f, 9899}, {0.5f, 4999}, {0.00005f, 1}, {-3.0f, 1}, {0.0001f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        k.SetDataFloat(Def::eRightWeight, c.value);
        EXPECT_EQ(StoredWeight(k, 0), c.stored);
        // The limits are visible to callers: a weight set to 1.0 reads back as 9899/9999, about
        // 0.99.
        EXPECT_FLOAT_EQ(k.GetDataFloat(Def::eRightWeight), c.stored / 9999.0f);
    }
    // 0.25 times 9999 is 2499.75, truncated to 2499.
    k.SetDataFloat(Def::eNextLeftVelocity, 0.25f);
    EXPECT_EQ(k.GetKFCurveKey().mVelocity[1], 2499);
    // Slopes are stored as floats, so they read back exactly, with no scaling or limit.
    k.SetDataFloat(Def::eRightSlope, 7.5f);
    EXPECT_EQ(k.GetDataFloat(Def::eRightSlope), 7.5f);
}

TEST_F(AnimKeyTest, InterpolationTangentAndTCBRules)
{
    // Becoming cubic resets weights, velocities and their bits; staying cubic changes nothing else.
    k.SetInterpolation(Def::eInterpolationLinear);
    k.SetTangentWeightMode(Def::eWeightedAll);
    k.SetTangentVelocityMode(Def::eVelocityAll);
    k.SetDataFloat(Def::eRightWeight, 0.5f);
    k.SetDataFloat(Def::eRightVelocity, 0.5f);
    // The key was linear, so this is a real change to cubic and wipes the four settings made just
    // above.
    k.SetInterpolation(Def::eInterpolationCubic);
    EXPECT_EQ(k.GetTangentWeightMode(), Def::eWeightedNone);
    EXPECT_EQ(k.GetTangentVelocityMode(), Def::eVelocityNone);
    EXPECT_EQ(StoredWeight(k, 0), 3333);
    EXPECT_EQ(k.GetKFCurveKey().mVelocity[0], 0);
    k.SetTangentWeightMode(Def::eWeightedRight, Def::eWeightedRight);
    k.SetDataFloat(Def::eRightWeight, 0.5f);
    // The key is already cubic, so the same call now leaves the weight bit and the stored 4999
    // alone.
    k.SetInterpolation(Def::eInterpolationCubic);
    EXPECT_EQ(k.GetTangentWeightMode(), Def::eWeightedRight);
    EXPECT_EQ(StoredWeight(k, 0), 4999);

    // Auto gains time independence on cubic keys only.
    k.SetTangentMode(Def::eTangentAuto);
    EXPECT_EQ(k.GetTangentMode(true), 0x2100);
    k.SetInterpolation(Def::eInterpolationLinear);
    k.SetTangentMode(Def::eTangentAuto);
    EXPECT_EQ(k.GetTangentMode(true), 0x0100);

    // SetTCB on a cubic user key with visibility bits.
    k.Set(DezTime(0), 0.0f);
    k.SetTangentMode(Def::eTangentUser);
    k.SetTangentVisibility(Def::eTangentShowBoth);
    k.SetTCB(DezTime(10), 1.0f, 0.1f, 0.2f, 0.3f);
    // The mask leaves the top bit out of the comparison. The user tangent and visibility bits must
    // be gone, with only cubic and TCB left.
    EXPECT_EQ(k.GetKFCurveKey().mFlags & 0x7FFFFFFF, 0x208);
    EXPECT_EQ(k.GetDataFloat(Def::eTCBTension), 0.1f);
    EXPECT_EQ(k.GetDataFloat(Def::eTCBContinuity), 0.2f);
    EXPECT_EQ(k.GetDataFloat(Def::eTCBBias), 0.3f);
    // The exact comparison shows that the bias is kept as a float and not rounded to units of
    // 1/9999 like weights and velocities.
    k.SetDataFloat(Def::eTCBBias, -0.123456f);
    EXPECT_EQ(k.GetDataFloat(Def::eTCBBias), -0.123456f);

    // Break on a user key.
    k.Set(DezTime(0), 0.0f);
    k.SetTangentMode(Def::eTangentUser);
    k.SetBreak(true);
    // Break adds 0x800 to the user bit 0x400. Clearing it leaves the user mode in place.
    EXPECT_EQ(k.GetTangentMode(false), 0x0C00);
    EXPECT_TRUE(k.GetBreak());
    k.SetBreak(false);
    EXPECT_EQ(k.GetTangentMode(false), 0x0400);
}

TEST_F(AnimKeyTest, SetKeepsVelocityBitsOfCubicKeysAndEngineBits)
{
    KFCurveKey& raw = k.GetKFCurveKey();
    // A cubic user key with extra bits, set directly in the flag word to see which of them survive
    // Set.
    raw.mFlags = 0x8 | 0x400 | 0x300000 | 0x1000000 | 0x10000000 | 0x80000;
    k.Set(DezTime(5), 3.0f);
    // Interpolation and tangent return to the defaults. Of the extra bits only 0x10000000 and
    // 0x80000 remain, while 0x300000 and 0x1000000 are cleared.
    EXPECT_EQ(raw.mFlags, 0x8 | 0x2100 | 0x10000000 | 0x80000);
    // The same velocity bit on a key that isn't cubic. Set makes the key cubic, and that change
    // clears the bit, unlike in the case above.
    raw.mFlags = 0x4 | 0x10000000;
    k.Set(DezTime(5), 3.0f);
    EXPECT_EQ(raw.mFlags, 0x2108);

    // Constant mode shares bit 0x100.
    k.SetInterpolation(Def::eInterpolationConstant);
    k.SetConstantMode(Def::eConstantNext);
    EXPECT_EQ(k.GetConstantMode(), Def::eConstantNext);
    k.SetConstantMode(Def::eConstantStandard);
    EXPECT_EQ(k.GetConstantMode(), Def::eConstantStandard);
}

TEST_F(AnimKeyTest, AssignmentCopiesTheWholeRecord)
{
    DezAnimCurveKFCurveKey other;
    other.SetTCB(DezTime(77), 4.0f, 1.0f, 2.0f, 3.0f);
    // Assigning through the base reference checks that the operator reaches the derived class. One
    // that copied only the base part would leave the key record unchanged.
    DezAnimCurveKey_Impl& base = k;
    base = other;
    EXPECT_EQ(std::memcmp(&k.GetKFCurveKey(), &other.GetKFCurveKey(), sizeof(KFCurveKey)), 0);
}

TEST(AnimKeyTangentInfo, ConversionsCopyEveryField)
{
    // Each number is different, so two swapped fields would show up in the checks.
    KFCurveTangeantInfo old{1.5f, 0.25f, -0.5f, 12.0f, true, false};
    DezAnimCurveTangentInfo info = DezToNewTangentData(old);
    EXPECT_EQ(info.mDerivative, 1.5f);
    EXPECT_EQ(info.mWeight, 0.25f);
    EXPECT_EQ(info.mVelocity, -0.5f);
    EXPECT_EQ(info.mAuto, 12.0f);
    EXPECT_TRUE(info.mIsWeighted);
    EXPECT_FALSE(info.mHasVelocity);
    // Changed from false to true, so the way back is tested with the opposite value of this flag.
    info.mHasVelocity = true;
    KFCurveTangeantInfo back = DezToOldTangentData(info);
    EXPECT_EQ(back.mDerivative, 1.5f);
    EXPECT_EQ(back.mAuto, 12.0f);
    EXPECT_TRUE(back.mIsWeighted);
    EXPECT_TRUE(back.mHasVelocity);
}
