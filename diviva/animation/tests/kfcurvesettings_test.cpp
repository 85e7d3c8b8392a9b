// Key-frame settings: defaults and accessors, the smart-plot and merge records,
// and the two helpers that run the rotation filter and the constant-key reducer
// (reached through the library start-up's hooks, so a manager is made first).
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/kfcurvesettings.h"
#include "diviva/animation/tests/kfcurvenodetesthelpers.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <vector>

using namespace diviva;
using namespace diviva::kftest;

namespace
{

// The settings are global, so the defaults have to be read before the first setter runs. The
// second half then moves settings away from their defaults and reads them back.
TEST(KFSettings, DefaultsAndAccessors)
{
    // 4704000 ticks are four steps of 1/120 s, so the default plot period is 1/30 s.
    EXPECT_EQ(KFCURVE_GetPlotPeriod(), DezTime(4704000));
    EXPECT_EQ(KFCURVE_GetRotationFilterToApply(), 2);
    EXPECT_EQ(KFCURVE_GetRotationFilterUnrollQuality(), 0.25);
    EXPECT_FALSE(KFCURVE_GetRotationFilterUnrollTestForPath());
    EXPECT_TRUE(KFCURVE_GetUseConstantKeyReducer());
    EXPECT_EQ(KFCURVE_GetUseConstantKeyReducerTranslationThreshold(), 5e-13);
    EXPECT_EQ(KFCURVE_GetUseConstantKeyReducerRotationThreshold(), 0.0005);
    EXPECT_EQ(KFCURVE_GetUseConstantKeyReducerScalingThreshold(), 5e-13);
    EXPECT_EQ(KFCURVE_GetUseConstantKeyReducerDefaultThreshold(), 5e-13);
    EXPECT_TRUE(KFCURVE_GetConstantKeyReducerKeepOneKey());
    EXPECT_TRUE(KFCURVE_GetUseConstantKeyReducerOnDevices());
    EXPECT_TRUE(KFCURVE_GetPlotOnFrame());
    EXPECT_FALSE(KFCURVE_GetPlotTranslationOnRootOnly());
    EXPECT_FALSE(KFCURVE_GetPreciseTimeDiscontinuities());
    EXPECT_EQ(gsTimeWarpSet, nullptr);

    KFCURVE_SetRotationFilterToApply(1);
    KFCURVE_SetRotationFilterUnrollQuality(0.5);
    KFCURVE_SetRotationFilterUnrollTestForPath(true);
    KFCURVE_SetUseConstantKeyReducer(false);
    // The four thresholds get four different values, so a setter that wrote to a neighbour's
    // threshold would show up in the getters below.
    KFCURVE_SetUseConstantKeyReducerTranslationThreshold(1);
    KFCURVE_SetUseConstantKeyReducerRotationThreshold(2);
    KFCURVE_SetUseConstantKeyReducerScalingThreshold(3);
    KFCURVE_SetUseConstantKeyReducerDefaultThreshold(4);
    KFCURVE_SetConstantKeyReducerKeepOneKey(false);
    KFCURVE_SetUseConstantKeyReducerOnDevices(false);
    KFCURVE_SetPlotOnFrame(false);
    KFCURVE_SetPlotTranslationOnRootOnly(true);
    KFCURVE_SetPreciseTimeDiscontinuities(true);
    EXPECT_EQ(KFCURVE_GetRotationFilterToApply(), 1);
    EXPECT_EQ(KFCURVE_GetRotationFilterUnrollQuality(), 0.5);
    EXPECT_TRUE(KFCURVE_GetRotationFilterUnrollTestForPath());
    EXPECT_FALSE(KFCURVE_GetUseConstantKeyReducer());
    EXPECT_EQ(KFCURVE_GetUseConstantKeyReducerTranslationThreshold(), 1);
    EXPECT_EQ(KFCURVE_GetUseConstantKeyReducerRotationThreshold(), 2);
    EXPECT_EQ(KFCURVE_GetUseConstantKeyReducerScalingThreshold(), 3);
    EXPECT_EQ(KFCURVE_GetUseConstantKeyReducerDefaultThreshold(), 4);
    EXPECT_FALSE(KFCURVE_GetConstantKeyReducerKeepOneKey());
    EXPECT_FALSE(KFCURVE_GetUseConstantKeyReducerOnDevices());
    EXPECT_FALSE(KFCURVE_GetPlotOnFrame());
    EXPECT_TRUE(KFCURVE_GetPlotTranslationOnRootOnly());
    EXPECT_TRUE(KFCURVE_GetPreciseTimeDiscontinuities());
}

// Builds the records without arguments and checks the values a caller gets when it sets nothing.
// The smart-plot options are reached through the merge options that contain them.
TEST(KFSettings, OptionRecordsDefaults)
{
    const KMergeLayerOptions merge;
    // The default span runs from -(2^63 - 1) to 2^63 - 1. It is symmetric, so either end can be
    // negated without overflow, which would not hold for the lowest 64-bit value.
    EXPECT_EQ(merge.mStart.Get(), -9223372036854775807LL);
    EXPECT_EQ(merge.mStop.Get(), 9223372036854775807LL);
    EXPECT_EQ(merge.mPlotPeriod, DezTime(4704000));
    const KSmartPlotOptions& smart = merge.mSmartPlotOptions;
    EXPECT_FALSE(smart.mIsSmartPlot);
    EXPECT_TRUE(smart.mUseBreakTangents);
    EXPECT_EQ(smart.mBreakTangentThreshold, 1.0);
    // The tangent sample is 1/120 s, a quarter of the plot period above.
    EXPECT_EQ(smart.mTangentSampleTime, DezTime(1176000));
    EXPECT_TRUE(smart.mIncreaseFidelity);
    EXPECT_EQ(smart.mFidelityTolerance, 0.25);
    EXPECT_TRUE(smart.mFidelityBreakTangents);
    EXPECT_EQ(smart.mFidelitySubdivisions, 2);
    EXPECT_TRUE(smart.mReservedFlag);
    EXPECT_FALSE(smart.mKeepFullPlot);
    const KFCurveSmartMergeInfos cursor;
    EXPECT_EQ(cursor.mCurve, nullptr);
    EXPECT_EQ(cursor.mIndex, 0);
}

// Runs the filters through a live manager. SetUp creates it before a test builds nodes, Rotation
// produces keyed input, the global settings choose what the filter does, and Values reads the
// result back.
class KFSettingsFilters : public KFNodeTest
{
protected:
    void SetUp() override { mManager = DezManager::Create(); }
    // Nodes go first, newest to oldest, and the manager last, so that no node outlives it.
    // Clearing the list leaves no pointers to destroyed nodes behind.
    void TearDown() override
    {
        for (auto it = mNodes.rbegin(); it != mNodes.rend(); ++it)
            (*it)->Destroy();
        mNodes.clear();
        mManager->Destroy();
    }
    // A rotation node whose X channel is keyed with the values, one a second.
    KFCurveNode* Rotation(std::vector<float> x, const char* name = "R")
    {
        KFCurveNode* n = Keep(FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Rotation"), name));
        n->CreateFCurve();
        for (size_t i = 0; i < x.size(); ++i)
            for (int c = 0; c < 3; ++c)
                Key(n->Get(c)->FCurveGet(), double(i), c == 0 ? x[i] : 0.0f, 0x4 | 0x100);
        return n;
    }
    static std::vector<float> Values(KFCurve* c)
    {
        std::vector<float> v;
        for (int i = 0; i < c->KeyGetCount(); ++i)
            v.push_back(c->InternalPriKeyGetPtr(i)->mValue);
        return v;
    }
    DezManager* mManager = nullptr;
};

// Each case sets the global filter choice and then builds a fresh node, because the filter
// rewrites the keys in place.
TEST_F(KFSettingsFilters, RotationFilterRunsTheChosenFilter)
{
    struct Case
    {
        int filter;
        std::vector<float> expected;
    };
    // From 170 to -170 is a jump of 340 degrees. Filter 2 replaces -170 with the equivalent -170 +
    // 360 = 190, only 20 away from its neighbour. Filters 0 and 3 leave these values as they are.
    const Case cases[] = {{2, {0, 170, 190}}, {0, {0, 170, -170}}, {3, {0, 170, -170}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.filter);
        KFCURVE_SetRotationFilterToApply(c.filter);
        KFCurveNode* r = Rotation({0, 170, -170});
        KFCURVE_ApplyRotationFilter(r, DezTimeMinusInfinite, DezTimeInfinite);
        EXPECT_EQ(Values(r->Get(0)->FCurveGet()), c.expected);
    }
    // A null node must be accepted. Filter 3 is still selected here from the last case.
    KFCURVE_ApplyRotationFilter(nullptr, DezTimeMinusInfinite, DezTimeInfinite);
}

// The node has the rotation data type but is named "T". The rotation threshold of 0.0005 would
// absorb a step of 0.0004, so the three keys that remain show that the name selects the
// translation threshold.
TEST_F(KFSettingsFilters, ConstantKeyReducerTakesTheThresholdsOfTheCall)
{
    // Translation threshold 5e-13 by default: a step of 0.0004 is kept.
    KFCurveNode* kept = Rotation({1, 1.0004f, 1}, "T");
    KFCURVE_ApplyConstantKeyReducer(kept, DezTimeMinusInfinite, DezTimeInfinite);
    EXPECT_EQ(kept->Get(0)->FCurveGet()->KeyGetCount(), 3);

    // Changed between the two calls, which shows that the reducer reads the threshold each time it
    // runs. A step of 0.0004 now falls below 0.001.
    KFCURVE_SetUseConstantKeyReducerTranslationThreshold(0.001);
    KFCurveNode* reduced = Rotation({1, 1.0004f, 1}, "T");
    KFCURVE_ApplyConstantKeyReducer(reduced, DezTimeMinusInfinite, DezTimeInfinite);
    // Checks only that keys were removed, leaving open how many the reducer keeps.
    EXPECT_LT(reduced->Get(0)->FCurveGet()->KeyGetCount(), 3);
}

} // namespace
