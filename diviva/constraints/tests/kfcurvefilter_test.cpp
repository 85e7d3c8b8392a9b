// The key-frame curve filters: base walk, constant key reducer, key synchroniser,
// unroll and gimbal killer on engine curves and legacy curve nodes.
#include "diviva/constraints/kfcurvefilter.h"

#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/kfcurvesettings.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace diviva;

namespace
{

using Def = DezAnimCurveDef;

// Runs the key-frame curve filters on small hand-made curves and checks the remaining keys, their
// values and the error text. The fixture builds curves from pairs of seconds and value, or
// rotation nodes with three child curves, and destroys them before the manager. The key
// synchroniser is also compared on random curves with a slow reference loop that works on copies
// of the same input. The last test reaches the filters through the global helper functions instead
// of filter objects.
DezTime Seconds(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

struct KFFilterTest : ::testing::Test
{
    // The engine's pools live while a manager does.
    KFFilterTest() : manager(DezManager::Create()) {}
    ~KFFilterTest() override
    {
        // Curves given to a node are made with own set to false and never enter the curve list, so
        // the two loops do not destroy the same curve twice.
        for (KFCurveNode* node : nodes)
            node->Destroy();
        for (KFCurve* curve : curves)
            curve->Destroy();
        manager->Destroy();
    }

    // Pass false for own when a node takes the curve. Linear interpolation is the default, so
    // expected values between keys can be worked out by hand.
    KFCurve* Curve(const std::vector<std::pair<double, float>>& keys, bool own = true,
                   unsigned interpolation = Def::eInterpolationLinear)
    {
        KFCurve* curve = KFCurveCreate();
        for (const auto& [seconds, value] : keys)
        {
            KFCurveKey key{};
            key.Set(Seconds(seconds), value, interpolation, Def::eTangentAuto, 0, 0, Def::eWeightedNone,
                    Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, 0, 0);
            curve->KeyAdd(Seconds(seconds), key);
        }
        if (own)
            curves.push_back(curve);
        return curve;
    }
    // A rotation node "R" with X, Y, Z children holding the given columns.
    KFCurveNode* Rotation(const std::vector<std::vector<float>>& columns, const char* name = "R")
    {
        KFCurveNode* node = KFCurveNodeCreate(name, KDataTypeNumber::DataType, KFCurveNode::eLayerTypeRotation);
        const char* axes[] = {"X", "Y", "Z"};
        for (int axis = 0; axis < 3; ++axis)
        {
            std::vector<std::pair<double, float>> keys;
            // A value's position in its column is its time in seconds. Columns may differ in
            // length, and an empty one gives a child whose curve has no keys, but three columns
            // must be passed.
            for (size_t i = 0; i < columns[axis].size(); ++i)
                keys.emplace_back(static_cast<double>(i), columns[axis][i]);
            KFCurveNode* child = KFCurveNodeCreate(axes[axis], KDataTypeNumber::DataType);
            child->FCurveSet(Curve(keys, false));
            node->Add(child);
        }
        nodes.push_back(node);
        return node;
    }
    // Returns values in key order without their times, so a test that cares about times has to
    // check them separately.
    static std::vector<float> Values(KFCurve* curve)
    {
        std::vector<float> values;
        for (int i = 0; i < curve->KeyGetCount(); ++i)
            values.push_back(curve->KeyGet(i).mValue);
        return values;
    }

    DezManager* manager;
    std::vector<KFCurve*> curves;
    std::vector<KFCurveNode*> nodes;
};

} // namespace

TEST_F(KFFilterTest, ConstantKeyReducerClearsOrKeepsOneKey)
{
    KFCurveFilterConstantKeyReducer filter;
    EXPECT_STREQ(filter.GetName(), "Constant Key Reducer");
    KFCurve* curve = Curve({{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}});
    EXPECT_TRUE(filter.Apply(*curve));
    EXPECT_EQ(curve->KeyGetCount(), 0);
    // All five keys are gone, so the constant has to survive as the curve's own value.
    EXPECT_FLOAT_EQ(curve->GetValue(), 5.0f);

    curve = Curve({{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}});
    filter.SetKeepOneKey(true);
    filter.Apply(*curve);
    EXPECT_EQ(Values(curve), (std::vector<float>{5}));

    curve = Curve({{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}});
    // The filter still has its keep-one-key setting from the previous case; keeping the first and
    // last key wins over it, leaving two keys.
    filter.SetKeepFirstAndLastKeys(true);
    filter.Apply(*curve);
    EXPECT_EQ(Values(curve), (std::vector<float>{5, 5}));

    // A curve without keys makes the filter return false and set an error, which sets it apart
    // from a successful run that removes every key.
    EXPECT_FALSE(filter.Apply(*Curve({})));
    EXPECT_STREQ(filter.GetStatus().GetErrorString(), "No key to be filtered");
}

TEST_F(KFFilterTest, ConstantKeyReducerNodeUsesTheParentsThreshold)
{
    // A 0.001 wobble: inside the rotation band (0.009), outside the translation one (9e-5).
    const std::vector<std::vector<float>> wobble = {{1, 1.001f, 1}, {1, 1, 1}, {2, 2, 2}};
    KFCurveNode* rotation = Rotation(wobble, "Lcl Rotation");
    // Rotation builds both nodes with the same layer type and the same columns, so the name is all
    // that can lead to a different threshold.
    KFCurveNode* translation = Rotation(wobble, "T");
    KFCurveFilterConstantKeyReducer filter;
    EXPECT_TRUE(filter.Apply(*rotation, true));
    EXPECT_TRUE(filter.Apply(*translation, true));
    EXPECT_EQ(rotation->Get(0)->FCurveGet()->KeyGetCount(), 0);
    // The X wobble exceeds the translation band and keeps its three keys, while the flat Y curve
    // of the same node is still cleared.
    EXPECT_EQ(translation->Get(0)->FCurveGet()->KeyGetCount(), 3);
    EXPECT_EQ(translation->Get(1)->FCurveGet()->KeyGetCount(), 0);
    // The filter served a translation node last, yet its own tolerance reads 0.009: the threshold
    // used for a node does not stay in the filter.
    EXPECT_DOUBLE_EQ(filter.GetValueTolerance(), 0.009);

    KFCurveNode* quaternion = Rotation(wobble);
    // The same kind of node is refused once it is marked as using quaternions.
    quaternion->SetUseQuaternion(1);
    EXPECT_FALSE(filter.Apply(*quaternion, true));
}

TEST_F(KFFilterTest, KeySyncMergesKeyTimesAndLimitsChildren)
{
    KFCurve* a = Curve({{0, 0}, {10, 10}});
    KFCurve* b = Curve({{5, 5}});
    KFCurve* pair[] = {a, b};
    KFCurveFilterKeySync filter;
    EXPECT_TRUE(filter.NeedApply(pair, 2));
    EXPECT_TRUE(filter.Apply(pair, 2));
    // Both curves get the union of the key times 0, 5 and 10. At 5 seconds the line from 0 to 10
    // gives 5.
    EXPECT_EQ(Values(a), (std::vector<float>{0, 5, 10}));
    // The single key of this curve is extended as a constant in both directions, so the keys
    // inserted at 0 and 10 seconds also hold 5.
    EXPECT_EQ(Values(b), (std::vector<float>{5, 5, 5}));
    // After the first run the key times agree, so a second run would have nothing to do.
    EXPECT_FALSE(filter.NeedApply(pair, 2));
    // One curve alone has no other key times to take over, which is reported as false with a
    // message of its own.
    EXPECT_FALSE(filter.Apply(*a));
    EXPECT_STREQ(filter.GetStatus().GetErrorString(), "No keys were changed by filter");

    // These counts sit on either side of the limit: 19 children are accepted and 20 are refused.
    // Every child has its key at a different second, so the accepted node does have keys to
    // insert.
    for (int children : {19, 20})
    {
        KFCurveNode* node = KFCurveNodeCreate("many", KDataTypeNumber::DataType);
        nodes.push_back(node);
        for (int i = 0; i < children; ++i)
        {
            KFCurveNode* child = KFCurveNodeCreate("c", KDataTypeNumber::DataType);
            child->FCurveSet(Curve({{static_cast<double>(i), 1}}, false));
            node->Add(child);
        }
        EXPECT_EQ(filter.Apply(*node, false), children == 19) << children;
    }
    // The filter keeps the status of its latest run, which is the refused one with 20 children.
    EXPECT_STREQ(filter.GetStatus().GetErrorString(), "Curve count is too high. No support above 20 curves");
}

// The key synchroniser as a plain loop: find the next key time of any curve, insert it
// into every curve at its place, repeat. It is the reference the filter must match.
void ReferenceSyncKeys(const std::vector<KFCurve*>& curves, DezTime start, DezTime stop)
{
    // Values are read from untouched copies. Inserting a key can change the shape of a curve, so
    // reading from the curves being filled would let earlier insertions affect later values.
    std::vector<KFCurve*> originals;
    for (KFCurve* curve : curves)
        originals.push_back(curve->Copy());
    // The search below takes times strictly after t, so stepping back one tick lets a key exactly
    // at the start count. Minus infinity is used as it is, without the step.
    DezTime t = start == DezTimeMinusInfinite ? start : DezTime(start.Get() - 1);
    while (t < stop)
    {
        bool found = false;
        DezTime next;
        // Finds the smallest key time after t over all curves. Keys inserted on the way are not in
        // the copies and so are never candidates.
        for (KFCurve* original : originals)
        {
            for (int i = 0; i < original->KeyGetCount(); ++i)
            {
                const DezTime time = original->KeyGet(i).mTime;
                if (time > t && (!found || time < next))
                {
                    next = time;
                    found = true;
                }
            }
        }
        // The stop time is inclusive: a key lying exactly on it is still inserted, and the first
        // one beyond it ends the loop.
        if (!found || next > stop)
            break;
        for (size_t c = 0; c < curves.size(); ++c)
        {
            const int index = curves[c]->KeyInsert(next);
            // The value is overwritten even if the curve already had a key at this time; the
            // untouched copy then gives the value to store.
            curves[c]->InternalPriKeyGetPtr(index)->mValue = originals[c]->Evaluate(next);
        }
        t = DezTime(next.Get() + 1);
    }
    for (KFCurve* original : originals)
        original->Destroy();
}

// Keys of every kind the insertion treats differently: constant, linear, auto, user
// slopes, weighted, TCB; extrapolations that repeat the whole curve.
KFCurve* RandomCurve(std::mt19937& random)
{
    KFCurve* curve = KFCurveCreate();
    // Zero is a possible count, so empty curves take part in the comparison too.
    const int keys = std::uniform_int_distribution<int>(0, 9)(random);
    std::vector<int> frames(30);
    for (int i = 0; i < 30; ++i)
        frames[i] = i;
    // Shuffling the numbers 0 to 29 and keeping the first few gives distinct times, which drawing
    // each one at random would not. Sorting then lets the keys be added in time order.
    std::shuffle(frames.begin(), frames.end(), random);
    frames.resize(keys);
    std::sort(frames.begin(), frames.end());
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    for (int frame : frames)
    {
        // The frame number is used directly as seconds, so keys lie at least one second apart.
        const DezTime time = Seconds(frame);
        KFCurveKey key{};
        switch (std::uniform_int_distribution<int>(0, 5)(random))
        {
        case 0:
            key.Set(time, value(random), Def::eInterpolationConstant, 0, 0, 0, Def::eWeightedNone,
                    Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, 0, 0);
            break;
        case 1:
            key.Set(time, value(random), Def::eInterpolationLinear, 0, 0, 0, Def::eWeightedNone,
                    Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, 0, 0);
            break;
        case 2:
            key.Set(time, value(random), Def::eInterpolationCubic, Def::eTangentAuto, 0, 0, Def::eWeightedNone,
                    Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, 0, 0);
            break;
        case 3:
            // C++ leaves the order in which these random arguments are evaluated open, so curves
            // may differ between compilers. The test is not affected, as both sides start from the
            // same curve.
            key.Set(time, value(random), Def::eInterpolationCubic, Def::eTangentUser, value(random), value(random),
                    Def::eWeightedNone, Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, 0, 0);
            break;
        case 4:
            key.Set(time, value(random), Def::eInterpolationCubic, Def::eTangentUser, value(random), value(random),
                    Def::eWeightedAll, 0.2f, 0.6f, 0, 0);
            break;
        default:
            key.Set(time, value(random), Def::eInterpolationCubic, Def::eTangentTCB, 0.3f, -0.2f,
                    Def::eWeightedNone, Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, 0, 0);
            break;
        }
        curve->KeyAdd(time, key);
    }
    // Extrapolation matters whenever another curve has a key before the first or after the last
    // key of this one: the inserted value is then read from outside the curve's own range.
    const int extrapolations[] = {DezAnimCurveBase::eConstant, DezAnimCurveBase::eRepetition,
                                  DezAnimCurveBase::eMirrorRepetition, DezAnimCurveBase::eKeepSlope};
    curve->mPreExtrapolation = extrapolations[std::uniform_int_distribution<int>(0, 3)(random)];
    curve->mPostExtrapolation = extrapolations[std::uniform_int_distribution<int>(0, 3)(random)];
    // The fixture does not record this curve, so the caller has to destroy it.
    return curve;
}

// Floats are compared exactly, without tolerance: the filter must give the reference's numbers,
// not merely close ones. The attributes are compared by content, since the two curves need not
// share the attribute objects. The round number in the message shows which random case failed.
void ExpectSameKeys(KFCurve* actual, KFCurve* expected, int round)
{
    ASSERT_EQ(actual->KeyGetCount(), expected->KeyGetCount()) << round;
    for (int i = 0; i < actual->KeyGetCount(); ++i)
    {
        const KPriFCurveKey* a = actual->InternalPriKeyRead(i);
        const KPriFCurveKey* e = expected->InternalPriKeyRead(i);
        EXPECT_EQ(a->mTime, e->mTime) << round << " key " << i;
        EXPECT_EQ(a->mValue, e->mValue) << round << " key " << i;
        const KPriFCurveKeyAttr* aa = a->mAttr;
        const KPriFCurveKeyAttr* ea = e->mAttr;
        EXPECT_EQ(aa->mFlags, ea->mFlags) << round << " key " << i;
        EXPECT_EQ(aa->mData[0], ea->mData[0]) << round << " key " << i;
        EXPECT_EQ(aa->mData[1], ea->mData[1]) << round << " key " << i;
        EXPECT_EQ(aa->mWeight[0], ea->mWeight[0]) << round << " key " << i;
        EXPECT_EQ(aa->mWeight[1], ea->mWeight[1]) << round << " key " << i;
        EXPECT_EQ(aa->mVelocity[0], ea->mVelocity[0]) << round << " key " << i;
        EXPECT_EQ(aa->mVelocity[1], ea->mVelocity[1]) << round << " key " << i;
    }
}

TEST_F(KFFilterTest, KeySyncMatchesInsertingEveryKeyTimeOneByOne)
{
    // The fixed seed repeats the same 400 rounds on every run of a build. Other standard libraries
    // may turn it into different curves, because the distributions and the shuffle are not
    // specified exactly.
    std::mt19937 random(7);
    // The limits cover the special places on a key range of 0 to 29 seconds: before it, between
    // two whole seconds, exactly on a possible key, after it, and unbounded on either side.
    const DezTime bounds[] = {DezTimeMinusInfinite, Seconds(-3), Seconds(4.5), Seconds(11), Seconds(35),
                              DezTimeInfinite};
    for (int round = 0; round < 400; ++round)
    {
        std::vector<KFCurve*> filtered, reference;
        const int count = std::uniform_int_distribution<int>(2, 4)(random);
        for (int c = 0; c < count; ++c)
        {
            filtered.push_back(RandomCurve(random));
            // The copy must be made before the filter runs, so that both methods begin with
            // identical keys.
            reference.push_back(filtered.back()->Copy());
        }
        DezTime start = bounds[std::uniform_int_distribution<int>(0, 5)(random)];
        DezTime stop = bounds[std::uniform_int_distribution<int>(0, 5)(random)];
        // Keeps start at or before stop. Equal limits are allowed and leave a range of a single
        // instant.
        if (stop < start)
            std::swap(start, stop);
        KFCurveFilterKeySync filter;
        filter.SetStartTime(start);
        filter.SetStopTime(stop);
        // The result is not checked, since a round can have empty curves or no key inside the
        // limits. Only the final keys have to match the reference.
        filter.Apply(filtered.data(), count);
        ReferenceSyncKeys(reference, start, stop);
        for (int c = 0; c < count; ++c)
        {
            ExpectSameKeys(filtered[c], reference[c], round);
            filtered[c]->Destroy();
            reference[c]->Destroy();
        }
    }
}

TEST_F(KFFilterTest, KeySyncOfInterleavedCurvesGivesBothEveryTime)
{
    std::vector<std::pair<double, float>> even, odd;
    for (int i = 0; i < 50; ++i)
    {
        // One curve has keys at 0, 2, ... 98 seconds and the other at 1, 3, ... 99. They share no
        // time, so each must end with 50 + 50 = 100 keys.
        even.emplace_back(2 * i, static_cast<float>(i));
        odd.emplace_back(2 * i + 1, static_cast<float>(-i));
    }
    KFCurve* a = Curve(even);
    KFCurve* b = Curve(odd);
    KFCurve* pair[] = {a, b};
    KFCurveFilterKeySync filter;
    ASSERT_TRUE(filter.Apply(pair, 2));
    // The counts are asserted because the loop below reads 100 keys from each curve by index.
    ASSERT_EQ(a->KeyGetCount(), 100);
    ASSERT_EQ(b->KeyGetCount(), 100);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(a->KeyGet(i).mTime, Seconds(i));
        EXPECT_EQ(b->KeyGet(i).mTime, Seconds(i));
    }
    // The existing keys keep their values; the inserted ones lie on the old lines.
    EXPECT_FLOAT_EQ(a->KeyGet(4).mValue, 2.0f);
    // Five seconds lies halfway between the keys at 4 (value 2) and 6 (value 3), hence 2.5.
    EXPECT_FLOAT_EQ(a->KeyGet(5).mValue, 2.5f);
    // The second curve starts at 1 second with value 0, so the key inserted before it at 0 seconds
    // holds that first value.
    EXPECT_FLOAT_EQ(b->KeyGet(0).mValue, 0.0f);
    EXPECT_FLOAT_EQ(b->KeyGet(3).mValue, -1.0f);
    // Four seconds lies between its keys at 3 (value -1) and 5 (value -2), hence -1.5.
    EXPECT_FLOAT_EQ(b->KeyGet(4).mValue, -1.5f);
}

TEST_F(KFFilterTest, UnrollMakesRotationKeysContinuous)
{
    KFCurveFilterUnroll filter;
    EXPECT_DOUBLE_EQ(filter.GetQualityTolerance(), 0.25);
    // From 170 to -170 is a jump of 340 degrees. Adding a full turn to the last key gives 190, the
    // same orientation only 20 degrees further on.
    KFCurveNode* node = Rotation({{0, 170, -170}, {0, 0, 0}, {0, 0, 0}});
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_EQ(Values(node->Get(0)->FCurveGet()), (std::vector<float>{0, 170, 190}));

    KFCurve* x = Curve({{0, 170}, {1, -170}});
    KFCurve* y = Curve({{0, 0}, {1, 0}});
    KFCurve* z = Curve({{0, 0}, {1, 0}});
    // Bare curves carry no node information, so it is their number and order that make them the
    // three axes of one rotation.
    KFCurve* three[] = {x, y, z};
    EXPECT_TRUE(filter.Apply(three, 3));
    EXPECT_EQ(Values(x), (std::vector<float>{170, 190}));

    // Two curves cannot form a rotation and are refused; the error text is the one for anything
    // that is not a rotation node.
    EXPECT_FALSE(filter.Apply(three, 2));
    EXPECT_STREQ(filter.GetStatus().GetErrorString(), "Works only on rotation CurveNodes");
    // The node has the right form here, but its three curves are empty, which gives a different
    // error.
    KFCurveNode* empty = Rotation({{}, {}, {}});
    EXPECT_FALSE(filter.Apply(*empty, true));
    EXPECT_STREQ(filter.GetStatus().GetErrorString(), "No key to be filtered");
}

// Without key synchronisation the walk stops at the last key all three curves have.
TEST_F(KFFilterTest, GimbleKillerWithoutKeySyncStopsAtTheShortestCurve)
{
    std::vector<float> steps;
    // Neighbouring X keys are 40 degrees apart, a gap that gets extra keys in the next test. Here
    // only the key at time zero exists on all three curves, so nothing may be inserted.
    for (int i = 0; i < 40; ++i)
        steps.push_back(static_cast<float>(40 * i));
    KFCurveNode* node = Rotation({steps, {10}, {20}});
    KFCurveFilterGimbleKiller filter;
    // Left on, the synchroniser would first give the Y and Z curves all of X's key times, and the
    // walk would no longer end at the first key.
    filter.SetApplyKeySyncFilter(false);
    EXPECT_TRUE(filter.Apply(*node, true));
    EXPECT_EQ(Values(node->Get(0)->FCurveGet()), steps);
    EXPECT_EQ(Values(node->Get(1)->FCurveGet()), std::vector<float>{10});
    EXPECT_EQ(Values(node->Get(2)->FCurveGet()), std::vector<float>{20});
}

TEST_F(KFFilterTest, GimbleKillerInsertsKeysBetweenFarApartRotations)
{
    KFCurveFilterGimbleKiller filter;
    EXPECT_STREQ(filter.GetName(), "Gimble Killer");
    EXPECT_TRUE(filter.GetApplyKeySyncFilter());
    EXPECT_EQ(filter.GetStartTime(), DezTimeMinusInfinite);
    KFCurveNode* node = Rotation({{0, 40}, {0, 0}, {0, 0}});
    EXPECT_TRUE(filter.Apply(*node, true));
    KFCurve* x = node->Get(0)->FCurveGet();
    ASSERT_GT(x->KeyGetCount(), 2);
    for (int i = 1; i < x->KeyGetCount(); ++i)
    {
        const float step = x->KeyGet(i).mValue - x->KeyGet(i - 1).mValue;
        // A squared step under 75 means less than about 8.66 degrees between neighbours, so
        // covering 40 degrees takes at least five steps.
        EXPECT_LT(step * step, 75.0f);
    }
    // Inserting keys must not change the end of the motion.
    EXPECT_FLOAT_EQ(x->KeyGet(x->KeyGetCount() - 1).mValue, 40.0f);

    KFCurveNode* close = Rotation({{0, 40}, {0, 0}, {0, 0}});
    // The same 40 degree turn now happens within half a millisecond. The keys are too close in
    // time for more to go between them, so two remain. All three curves are changed alike to keep
    // their key times equal.
    close->Get(0)->FCurveGet()->KeyMove(1, DezTime(DezTime::sTicksPerSecond / 2000));
    close->Get(1)->FCurveGet()->KeyMove(1, DezTime(DezTime::sTicksPerSecond / 2000));
    close->Get(2)->FCurveGet()->KeyMove(1, DezTime(DezTime::sTicksPerSecond / 2000));
    EXPECT_TRUE(filter.Apply(*close, true));
    EXPECT_EQ(close->Get(0)->FCurveGet()->KeyGetCount(), 2);

    // The same curve is passed twice because the refusal depends on the count alone.
    KFCurve* pair[] = {x, x};
    EXPECT_FALSE(filter.Apply(pair, 2));
    EXPECT_STREQ(filter.GetStatus().GetErrorString(), "Need 3 KFCurve to apply a gimble killer filter");
}

// The key-frame settings' helpers reach these filters through the start-up's hooks.
TEST_F(KFFilterTest, KeyFrameSettingsHelpersRunTheFilters)
{
    // This is the input of the unroll test, so the helper has to give the same 190 as a filter
    // used directly.
    KFCurveNode* node = Rotation({{0, 170, -170}, {0, 0, 0}, {0, 0, 0}});
    KFCURVE_ApplyRotationFilter(node, DezTimeMinusInfinite, DezTimeInfinite);
    EXPECT_EQ(Values(node->Get(0)->FCurveGet()), (std::vector<float>{0, 170, 190}));

    // Default thresholds 5e-13 (translation) and 0.0005 (rotation), keep one key.
    KFCurveNode* rotation = Rotation({{1, 1.0004f, 1}, {0, 0, 0}, {0, 0, 0}}, "R");
    // The 0.0004 wobble is below the rotation threshold of 0.0005 but far above the translation
    // one, so only this node keeps all its X keys.
    KFCurveNode* translation = Rotation({{1, 1.0004f, 1}, {0, 0, 0}, {0, 0, 0}}, "T");
    KFCURVE_ApplyConstantKeyReducer(rotation, DezTimeMinusInfinite, DezTimeInfinite);
    KFCURVE_ApplyConstantKeyReducer(translation, DezTimeMinusInfinite, DezTimeInfinite);
    // One key remains where a filter with its own defaults would clear the curve, because the
    // helper keeps one key.
    EXPECT_EQ(rotation->Get(0)->FCurveGet()->KeyGetCount(), 1);
    EXPECT_EQ(translation->Get(0)->FCurveGet()->KeyGetCount(), 3);
    EXPECT_EQ(translation->Get(1)->FCurveGet()->KeyGetCount(), 1);

    // The setting is global: a filter constructed afterwards starts with 0.5 instead of the 0.25
    // seen in the unroll test.
    KFCURVE_SetRotationFilterUnrollQuality(0.5);
    EXPECT_DOUBLE_EQ(KFCurveFilterUnroll().GetQualityTolerance(), 0.5);
}
