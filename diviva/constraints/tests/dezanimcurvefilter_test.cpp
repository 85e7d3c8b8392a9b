// The animation-curve filters: the base's spans and continuity offsets, time shift,
// value scale, scale compensation, key synchronisation, resampling, unroll and the
// constant key reducer.
#include "diviva/constraints/dezanimcurvefilter.h"

#include "curvefiltertestfixture.h"
#include "diviva/animation/dezanimcurvefilterhooks.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/constraints/dezanimcurvefilterconstantkeyreducer.h"
#include "diviva/constraints/dezanimcurvefiltergimblekiller.h"
#include "diviva/constraints/dezanimcurvefilterkeyreducer.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/objects/dezstatus.h"

#include <random>

using namespace diviva;
using namespace diviva::test;

namespace
{

using Def = DezAnimCurveDef;
using Keys = std::vector<std::pair<double, float>>;

// Runs each filter on small curves with known answers and checks the returned flag, the status
// message and the keys left behind. Most filters are tried in several forms (single curve, array
// of curves, curve node), because each form has its own refusals and takes its settings from a
// different place. Where exact results would be impractical to write down, random input from a
// fixed seed is checked by a property instead: the same orientation, a bounded step, or agreement
// with a simpler walk.
std::vector<float> Column(DezAnimCurveNode* node, unsigned axis)
{
    return CurveFilterTest::Values(node->GetCurve(axis, 0u));
}

// A random Euler path of n keys: every angle anywhere within a turn either way.
std::vector<DezVector4> RandomEulerPath(std::mt19937& random, int n)
{
    // Neighbouring angles can differ by almost 720 degrees, so paths contain many steps that need
    // unrolling. The seed repeats a path on one build only: the order of the three draws inside
    // the call and the distribution's algorithm are left open by C++. Tests using it should check
    // properties, not exact values.
    std::uniform_real_distribution<float> angle(-360.0f, 360.0f);
    std::vector<DezVector4> path;
    for (int i = 0; i < n; ++i)
        path.emplace_back(angle(random), angle(random), angle(random));
    return path;
}

// Whether two triples give the same rotation in that order.
::testing::AssertionResult SameOrientation(const DezRotationOrder& order, const DezVector4& a, const DezVector4& b)
{
    // Compares matrices because different angles can describe one rotation: in XYZ order (0, 100,
    // 0) and (180, 80, 180) are equal. Only the 3x3 rotation part is compared, and 1e-5 per
    // element leaves room for the float precision of curve values.
    DezAMatrix ma, mb;
    order.V2M(ma, a);
    order.V2M(mb, b);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            if (std::abs(ma.Get(r, c) - mb.Get(r, c)) > 1e-5)
                return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") against ("
                                                     << b[0] << ", " << b[1] << ", " << b[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The triples of the three curves at their keys.
std::vector<DezVector4> Triples(DezAnimCurve* const xyz[3])
{
    std::vector<DezVector4> triples;
    // The X curve's key count drives the loop, so Y and Z must hold at least as many keys, at
    // matching times, for the triples to mean anything.
    for (int i = 0; i < xyz[0]->KeyGetCount(); ++i)
        triples.emplace_back(xyz[0]->KeyGetValue(i), xyz[1]->KeyGetValue(i), xyz[2]->KeyGetValue(i));
    return triples;
}

} // namespace

TEST(AnimCurveFilterBase, ContinuousOffsetCarriesTheNewTripleOntoTheNearestTurn)
{
    struct Case
    {
        // The offset is the whole number of turns to add to now so that it lands closest to
        // before. For 0 against -190, -360 is 170 away while 0 is 190 away, so -360 wins. For 0
        // against 540, both 360 and 720 are 180 away, and the tie gives 360.
        DezVector4 now, before;
        double offsetX;
    };
    // Ties (exactly half a turn) go towards zero.
    const Case cases[] = {{{10, 0, 0}, {370, 0, 0}, 360.0},
                          {{0, 0, 0}, {180, 0, 0}, 0.0},
                          {{0, 0, 0}, {540, 0, 0}, 360.0},
                          {{0, 0, 0}, {-190, 0, 0}, -360.0}};
    for (const Case& c : cases)
    {
        DezRotationOrder order(DezEuler::eOrderXYZ);
        DezVector4 offset, now = c.now, before = c.before;
        // The answer is false even in the cases with a non-zero offset, so it does not tell
        // whether the triple has to move; only the offset does.
        EXPECT_FALSE(DezAnimCurveFilter::GetContinuousOffset(order, offset, now, before));
        EXPECT_DOUBLE_EQ(offset[0], c.offsetX) << c.before[0];
        EXPECT_DOUBLE_EQ(offset[1], 0.0);
    }
}

TEST_F(CurveFilterTest, StartAndStopKeysBracketTheSpan)
{
    DezAnimCurve* curve = Curve({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    DezAnimCurveFilterScale filter;
    EXPECT_EQ(filter.GetStartKey(*curve), 0);
    EXPECT_EQ(filter.GetStopKey(*curve), 5);
    // With both ends at 3.5 s the start rounds down to key 3 and the stop rounds up to key 4, so
    // the two keys enclose the span even when it falls between keys.
    filter.SetStartTime(Seconds(3.5));
    filter.SetStopTime(Seconds(3.5));
    EXPECT_EQ(filter.GetStartKey(*curve), 3);
    EXPECT_EQ(filter.GetStopKey(*curve), 4);
    // A start before the first key is clamped to key 0; -1 is kept for a curve without keys.
    filter.SetStartTime(Seconds(-10));
    EXPECT_EQ(filter.GetStartKey(*curve), 0);
    EXPECT_EQ(filter.GetStartKey(*Curve({})), -1);
    // The qualified call bypasses virtual dispatch, so it reads the base class's own name, which
    // is null, rather than the one the scale filter reports.
    EXPECT_EQ(static_cast<DezAnimCurveFilter&>(filter).DezAnimCurveFilter::GetName(), nullptr);
}

TEST_F(CurveFilterTest, TimeShiftMovesEveryKeyAndRefusesANullShift)
{
    DezAnimCurve* curve = Curve({{0, 1}, {1.5, 2}});
    DezAnimCurveFilterTSS filter;
    filter.SetStartTime(Seconds(1)); // the span is not consulted
    DezStatus status;
    // A newly made filter has no shift and no effective scale, so the single-curve form reports
    // that nothing changed instead of succeeding silently.
    EXPECT_FALSE(filter.Apply(*curve, &status));
    EXPECT_STREQ(status.GetErrorString(), "No key were changed by filter");

    DezTime second(DezTime::sTicksPerSecond);
    filter.SetShift(second);
    EXPECT_TRUE(filter.Apply(*curve, &status));
    EXPECT_EQ(curve->KeyGetTime(0).Get(), DezTime::sTicksPerSecond);
    EXPECT_EQ(Times(curve), (std::vector<double>{1.0, 2.5}));

    // The shift goes back to zero so that the scale acts alone: 1 s and 2.5 s become 2 s and 5 s.
    // The second curve is empty, yet the array form still answers true.
    filter.SetShift(DezTime(0));
    filter.SetScale(2.0);
    DezAnimCurve* curves[] = {curve, Curve({})};
    EXPECT_TRUE(filter.Apply(curves, 2, &status)); // the array form reports nothing
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_EQ(Times(curve), (std::vector<double>{2.0, 5.0}));

    filter.SetScale(-1.0); // negative scales never touch times
    EXPECT_FALSE(filter.Apply(*curve, &status));
    filter.Reset();
    EXPECT_EQ(filter.GetStartTime(), Seconds(1)); // Reset keeps the span
}

TEST_F(CurveFilterTest, ValueScaleNegatesSlopesOfCubicKeysForANegativeFactor)
{
    // User tangents on cubic keys let the slopes be set explicitly, so the test can see whether
    // they follow the values when the curve is mirrored.
    DezAnimCurve* curve = Curve({{0, 1}, {1, 2}, {2, 3}}, Def::eInterpolationCubic, Def::eTangentUser);
    for (int i = 0; i < 3; ++i)
    {
        curve->KeySetRightDerivative(i, 2.0f);
        curve->KeySetLeftDerivative(i, 2.0f);
    }
    DezAnimCurveFilterScale filter;
    DezStatus status;
    // A factor of 1 would change nothing and a factor of 0 would flatten the curve; both are
    // refused with the same message.
    for (double refused : {0.0, 1.0})
    {
        filter.SetScale(refused);
        EXPECT_FALSE(filter.Apply(*curve, &status));
        EXPECT_STREQ(status.GetErrorString(), "FilterScale, No key were changed by filter");
    }
    filter.SetScale(-1.0);
    EXPECT_TRUE(filter.Apply(*curve, &status));
    EXPECT_EQ(Values(curve), (std::vector<float>{-1, -2, -3}));
    EXPECT_FLOAT_EQ(curve->KeyGetRightDerivative(2 - 1), -2.0f);
    EXPECT_FLOAT_EQ(curve->KeyGetLeftDerivative(2), -2.0f);

    // The node form also scales the static channel values.
    DezNode* node = Node();
    // Set before the curve node is created, so that its channels start from 2. Scaling by 3 must
    // then give 6 for the static value, while the keys 1 and 2 become 3 and 6.
    node->LclScaling.Set(DezDouble3(2, 2, 2));
    DezAnimCurveNode* scaling = TransformNode(node->LclScaling, {{1, 1, 1}, {2, 2, 2}});
    filter.SetScale(3.0);
    EXPECT_TRUE(filter.Apply(*scaling, nullptr));
    EXPECT_DOUBLE_EQ(scaling->GetChannelValue<double>(0u, 0.0), 6.0);
    EXPECT_EQ(Column(scaling, 2), (std::vector<float>{3, 6}));
}

TEST_F(CurveFilterTest, ScaleCompensationDividesTheChildByItsParentPerSample)
{
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    DezAnimCurveFilterScaleCompensate filter;
    DezStatus status;
    DezAnimCurve* lone[] = {Curve({{0, 1}})};
    EXPECT_FALSE(filter.Apply(lone, 1, *settings, &status));
    EXPECT_STREQ(status.GetErrorString(), "This filter only works on 2 curves");
    // The single-curve form has no parent to divide by, so it refuses as well.
    EXPECT_FALSE(filter.Apply(*lone[0], &status));

    DezAnimCurve* child = Curve({{0, 4}, {1, 4}});
    DezAnimCurve* parent = Curve({{0, 2}, {0.5, 0}, {1, 1}});
    DezAnimCurve* pair[] = {child, parent};
    EXPECT_TRUE(filter.Apply(pair, 2, *settings, &status));
    // One second sampled at both ends gives 30 intervals and 31 keys, replacing the child's two.
    // Sample 0 is 4 / 2 = 2 and sample 30 is 4 / 1 = 4.
    ASSERT_EQ(child->KeyGetCount(), 31); // one key per 1/30 s
    EXPECT_FLOAT_EQ(child->KeyGetValue(0), 2.0f);
    // Sample 15 falls at 0.5 s, where the parent is 0. The expected 4.0e6 equals 4 / 1e-6: a zero
    // parent scale acts as a tiny divisor, and the result stays finite.
    EXPECT_FLOAT_EQ(child->KeyGetValue(15), 4.0e6f);
    EXPECT_FLOAT_EQ(child->KeyGetValue(30), 4.0f);
}

TEST_F(CurveFilterTest, KeySyncGivesEveryCurveEveryKeyTime)
{
    DezAnimCurve* a = Curve({{0, 0}, {1, 10}});
    DezAnimCurve* b = Curve({{0, 0}, {2, 20}});
    DezAnimCurve* curves[] = {a, b};
    DezAnimCurveFilterKeySync filter;
    DezStatus status;
    // A lone curve has nothing to be synchronised with, so it never needs the filter, and Apply
    // refuses it below.
    EXPECT_FALSE(filter.NeedApply(curves, 1, &status));
    EXPECT_TRUE(filter.NeedApply(curves, 2, &status));
    // The message explains why the filter is needed, so here an error string comes with a true
    // answer.
    EXPECT_STREQ(status.GetErrorString(), "Keys are not synchronized");
    EXPECT_TRUE(filter.Apply(curves, 2, &status));
    EXPECT_EQ(Times(a), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Times(b), (std::vector<double>{0, 1, 2}));
    // Added keys take the value the curve already had at that time. Past its last key, a holds 10
    // at 2 s; b runs from 0 to 20 over two seconds and so has 10 at 1 s.
    EXPECT_EQ(Values(a), (std::vector<float>{0, 10, 10}));
    EXPECT_EQ(Values(b), (std::vector<float>{0, 10, 20}));
    EXPECT_FALSE(filter.NeedApply(curves, 2, &status));
    EXPECT_FALSE(filter.Apply(curves, 1, &status));
    EXPECT_STREQ(status.GetErrorString(), "No key were changed by filter");
}

TEST_F(CurveFilterTest, ResampleReplacesTheSpanByPeriodicKeys)
{
    DezAnimCurveFilterResample filter;
    DezStatus status;
    DezAnimCurve* empty = Curve({});
    // The default span cannot be turned into an interval on a curve without keys. The same curve
    // answers "Bad period" once the period is zero, which shows that the period is tested before
    // the interval.
    EXPECT_FALSE(filter.Apply(*empty, &status));
    EXPECT_STREQ(status.GetErrorString(), "Bad interval");
    filter.SetPeriodTime(DezTime(0));
    EXPECT_FALSE(filter.Apply(*empty, &status));
    EXPECT_STREQ(status.GetErrorString(), "Bad period");

    DezAnimCurve* curve = Curve({{0, 0}, {1, 10}, {3, 30}});
    filter.SetPeriodTime(Seconds(0.5));
    filter.SetStartTime(Seconds(1));
    filter.SetStopTime(Seconds(2.25));
    EXPECT_TRUE(filter.Apply(*curve, &status));
    // Inside the span, keys fall at 1, 1.5 and 2 s, and the stop at 2.25 s gets its own key
    // although it is no whole number of periods from the start. The keys at 0 and 3 s lie outside
    // the span and stay.
    EXPECT_EQ(Times(curve), (std::vector<double>{0, 1, 1.5, 2, 2.25, 3}));
    // Key 3 is the one at 2 s, halfway between (1, 10) and (3, 30), hence 20. The new keys are
    // cubic even though the curve was linear.
    EXPECT_FLOAT_EQ(curve->KeyGetValue(3), 20.0f);
    EXPECT_EQ(curve->KeyGetInterpolation(2), Def::eInterpolationCubic);
}

// ---- unroll -------------------------------------------------------------------------------------

TEST_F(CurveFilterTest, UnrollKeepsSuccessiveTriplesContinuous)
{
    struct Case
    {
        std::vector<DezVector4> keys;
        std::vector<float> x;
    };
    // In the first case -170 is 340 degrees from 170, but -170 + 360 = 190 is only 20 away. In the
    // second even the first key moves: 370 is closer to the zero reference as 10, and 380 then
    // follows as 20.
    const Case cases[] = {
        {{{0, 0, 0}, {170, 0, 0}, {-170, 0, 0}}, {0, 170, 190}},
        {{{370, 0, 0}, {380, 0, 0}}, {10, 20}}, // the reference starts at (0, 0, 0)
        {{{350, 0, 0}}, {350}},                 // a single key is left alone
    };
    for (const Case& c : cases)
    {
        DezAnimCurveNode* node = TransformNode(DezNode::Create(scene, "n")->LclRotation, c.keys);
        DezAnimCurveFilterUnroll filter;
        EXPECT_TRUE(filter.Apply(*node, nullptr));
        EXPECT_EQ(Column(node, 0), c.x);
    }
}

// In every rotation order, unrolling keeps each key's orientation and leaves no step of
// more than half a turn on any axis: through the array form given the order, and
// through the curve-node form, which takes the order of the node it drives.
TEST_F(CurveFilterTest, UnrollKeepsOrientationsInEveryRotationOrder)
{
    std::mt19937 random(11);
    // Counting through the orders relies on the enumerators from eOrderXYZ to eOrderZYX having
    // consecutive values.
    for (int o = DezEuler::eOrderXYZ; o <= DezEuler::eOrderZYX; ++o)
    {
        const auto order = static_cast<DezEuler::EOrder>(o);
        const DezRotationOrder rotation(order);
        const std::vector<DezVector4> path = RandomEulerPath(random, 200);
        DezNode* node = DezNode::Create(scene, "n");
        node->RotationOrder.Set(order);
        DezAnimCurveNode* curveNode = TransformNode(node->LclRotation, path);
        // The connection lets the node form reach the driven node and read its rotation order.
        // Without it, the order set two statements earlier could not be found from the curve node.
        node->LclRotation.ConnectSrcObject(curveNode);
        DezAnimCurve* nodeCurves[3] = {curveNode->GetCurve(0u, 0u), curveNode->GetCurve(1u, 0u),
                                       curveNode->GetCurve(2u, 0u)};
        // The same keys on curves that belong to no node: there is no rotation order to look up,
        // so the array form has to be told it through SetRotationOrder.
        DezAnimCurve* loose[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            Keys keys;
            for (size_t i = 0; i < path.size(); ++i)
                keys.emplace_back(static_cast<double>(i), static_cast<float>(path[i][axis]));
            loose[axis] = Curve(keys);
        }

        DezAnimCurveFilterUnroll byNode;
        ASSERT_TRUE(byNode.Apply(*curveNode, nullptr));
        DezAnimCurveFilterUnroll byArray;
        byArray.SetRotationOrder(order);
        ASSERT_TRUE(byArray.Apply(loose, 3, nullptr));
        for (DezAnimCurve* const* curves : {static_cast<DezAnimCurve* const*>(nodeCurves), static_cast<DezAnimCurve* const*>(loose)})
        {
            const std::vector<DezVector4> result = Triples(curves);
            // A hard assertion, because the loop below indexes both vectors by the path's size.
            ASSERT_EQ(result.size(), path.size());
            for (size_t i = 0; i < path.size(); ++i)
            {
                EXPECT_TRUE(SameOrientation(rotation, result[i], path[i])) << "order " << o << " key " << i << (curves == loose ? " array" : " node");
                // The first key has no predecessor, so the step test starts at key 1. The extra
                // 1e-3 absorbs float rounding on steps of exactly half a turn.
                for (int axis = 0; i > 0 && axis < 3; ++axis)
                    EXPECT_LE(std::abs(result[i][axis] - result[i - 1][axis]), 180.0 + 1e-3)
                        << "order " << o << " key " << i;
            }
        }
    }
}

TEST_F(CurveFilterTest, UnrollRefusesWhatIsNotAnEulerRotation)
{
    DezAnimCurveFilterUnroll filter;
    DezStatus status;
    DezAnimCurve* two[] = {Curve({{0, 0}}), Curve({{0, 0}})};
    EXPECT_FALSE(filter.Apply(two, 2, &status));
    EXPECT_STREQ(status.GetErrorString(), "Number of animation curves is not 3");
    // The status is optional: the refusal must also work when there is nowhere to record it.
    EXPECT_FALSE(filter.Apply(two, 2, nullptr));
    DezAnimCurve* three[] = {Curve({}), Curve({}), Curve({})};
    EXPECT_FALSE(filter.Apply(three, 3, &status));
    EXPECT_STREQ(status.GetErrorString(), "No keys");

    DezAnimCurveNode* translation = TransformNode(Node()->LclTranslation, {{0, 0, 0}, {1, 1, 1}});
    EXPECT_FALSE(filter.Apply(*translation, &status));
    EXPECT_STREQ(status.GetErrorString(), "Not an Euler rotation node");
    // Made without TransformNode, so it is a rotation node whose channels have no curves at all.
    // That gives a different message from three curves that exist but hold no keys.
    DezAnimCurveNode* still = DezAnimCurveNode::CreateTypedCurveNode(Node()->LclRotation, scene);
    EXPECT_FALSE(filter.Apply(*still, &status));
    EXPECT_STREQ(status.GetErrorString(), "At least one of the 3 channels should have one or more animation keys");
}

TEST_F(CurveFilterTest, UnrollSynchronisesKeysAndForcesAutoTangentsOnFlippedUserKeys)
{
    // Only X has keys. The filter must first give Y and Z keys at the same three times, since it
    // works on whole triples.
    DezAnimCurve* x = Curve({{0, 0}, {1, 170}, {2, -170}});
    DezAnimCurve* y = Curve({});
    DezAnimCurve* z = Curve({});
    DezAnimCurve* curves[] = {x, y, z};
    DezAnimCurveFilterUnroll filter;
    EXPECT_TRUE(filter.Apply(curves, 3, nullptr));
    EXPECT_EQ(Values(x), (std::vector<float>{0, 170, 190}));
    EXPECT_EQ(y->KeyGetCount(), 3);

    // (0, 100, 0) after (0, 80, 0) is nearer as its flipped twin (180, 80, 180).
    DezAnimCurve* fx = Curve({{0, 0}, {1, 180}}, Def::eInterpolationCubic, Def::eTangentUser);
    // The second key is (180, 100, 180). Its twin adds half a turn to X and Z and mirrors Y around
    // 90 degrees, giving (360, 80, 360), which is (0, 80, 0) after whole turns: exactly the
    // previous key. The filter takes the twin, so Y becomes 80.
    DezAnimCurve* fy = Curve({{0, 80}, {1, 100}}, Def::eInterpolationCubic, Def::eTangentUser);
    DezAnimCurve* fz = Curve({{0, 0}, {1, 180}}, Def::eInterpolationLinear);
    // A hand-set slope belongs to the old angles. Once the key has flipped, forcing auto tangents
    // replaces it, and the right tangent weight ends up at one third.
    fx->KeySetRightDerivative(1, 5.0f);
    DezAnimCurve* flipped[] = {fx, fy, fz};
    filter.SetForceAutoTangents(true);
    EXPECT_TRUE(filter.Apply(flipped, 3, nullptr));
    EXPECT_FLOAT_EQ(fy->KeyGetValue(1), 80.0f);
    EXPECT_EQ(fx->KeyGetTangentMode(1, true), Def::eTangentAuto | Def::eTangentGenericTimeIndependent |
                                                  Def::eTangentGenericClampProgressive);
    EXPECT_NEAR(fx->KeyGetRightTangentWeight(1), 1.0 / 3.0, 1e-3);
    // Forcing auto tangents must not change the interpolation: the linear Z key stays linear
    // although its value flipped too.
    EXPECT_EQ(fz->KeyGetInterpolation(1), Def::eInterpolationLinear);
}

TEST(AnimCurveFilterUnroll, PathTestKeepsTheReferenceOnPoorSteps)
{
    // Half a turn on all three axes ends in the same orientation as no rotation at all, so c is a
    // long detour in angles that leads nowhere. A plain 10-degree turn on one axis is the ideal
    // step, with factor 1.
    DezVector4 a(0, 0, 0), b(10, 0, 0), c(180, 180, 180);
    EXPECT_NEAR(DezAnimCurveFilterUnroll::InterpolationQualityFactor(a, b), 1.0, 1e-9);
    EXPECT_LT(DezAnimCurveFilterUnroll::InterpolationQualityFactor(a, c), 0.25);
    // Two equal triples give a fixed 100, far above the 0.25 tolerance, so standing still does not
    // count as a poor step.
    EXPECT_DOUBLE_EQ(DezAnimCurveFilterUnroll::InterpolationQualityFactor(a, a), 100.0);
    DezAnimCurveFilterUnroll filter;
    EXPECT_DOUBLE_EQ(filter.GetQualityTolerance(), 0.25);
    EXPECT_FALSE(filter.GetTestForPath());
    EXPECT_STREQ(filter.GetName(), "Unroll Filter");
}

// ---- constant key reducer -----------------------------------------------------------------------

TEST_F(CurveFilterTest, ConstantKeyReducerRemovesFlatRuns)
{
    struct Case
    {
        Keys keys;
        bool keepOne, keepEnds;
        std::vector<float> expected;
    };
    const Keys flat = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}};
    // The default band is 0.009 either side, so 5.0089 counts as flat against 5 and 5.0091 does
    // not. Of the five zeros before the step to 1, two stay even with neither keep option set.
    // With both options off, a completely flat curve loses all its keys.
    const Case cases[] = {
        {flat, true, false, {5}},
        {flat, false, false, {}},
        {flat, false, true, {5, 5}},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1}}, false, false, {0, 0, 1}},
        {{{0, 5}, {1, 5.0089f}, {2, 5}}, false, false, {}},
        {{{0, 5}, {1, 5.0091f}, {2, 5}}, false, false, {5, 5.0091f, 5}},
    };
    for (const Case& c : cases)
    {
        DezAnimCurve* curve = Curve(c.keys);
        DezAnimCurveFilterConstantKeyReducer filter;
        filter.SetKeepOneKey(c.keepOne);
        filter.SetKeepFirstAndLastKeys(c.keepEnds);
        EXPECT_TRUE(filter.Apply(*curve, nullptr));
        EXPECT_EQ(Values(curve), c.expected) << c.keys.size() << c.keepOne << c.keepEnds;
    }
    DezStatus status;
    DezAnimCurveFilterConstantKeyReducer filter;
    EXPECT_FALSE(filter.Apply(*Curve({}), &status));
    EXPECT_STREQ(status.GetErrorString(), "No key to be filtered");
}

TEST_F(CurveFilterTest, ConstantKeyReducerKeepsCubicKeysWithUserTangents)
{
    const Keys keys = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    DezAnimCurve* autoKeys = Curve(keys, Def::eInterpolationCubic, Def::eTangentAuto);
    // Equal values do not make a curve flat when its tangents are set by hand, so by default such
    // cubic keys are kept. Turning the option off makes the reducer treat them like auto keys.
    DezAnimCurve* userKeys = Curve(keys, Def::eInterpolationCubic, Def::eTangentUser);
    DezAnimCurveFilterConstantKeyReducer filter;
    filter.Apply(*autoKeys, nullptr);
    filter.Apply(*userKeys, nullptr);
    EXPECT_EQ(autoKeys->KeyGetCount(), 0);
    EXPECT_EQ(userKeys->KeyGetCount(), 4);
    filter.SetKeepNotPureAutoKeys(false);
    filter.Apply(*userKeys, nullptr);
    EXPECT_EQ(userKeys->KeyGetCount(), 0);
}

TEST_F(CurveFilterTest, ConstantKeyReducerNodeFormUsesTheNodeKindThreshold)
{
    // Steps of 0.001: inside the rotation band (0.009), outside the translation one (9e-5).
    const std::vector<DezVector4> keys = {{1, 1, 1}, {1.001, 1.001, 1.001}, {1, 1, 1}};
    DezAnimCurveNode* rotation = TransformNode(Node()->LclRotation, keys);
    DezAnimCurveNode* translation = TransformNode(Node()->LclTranslation, keys);
    DezAnimCurveFilterConstantKeyReducer filter;
    // A tolerance of 0.5 would swallow the 0.001 steps on both nodes. Translation still keeps its
    // three keys, so the node form uses the threshold of the node's kind instead, and the caller's
    // 0.5 must be back in place afterwards.
    filter.SetValueTolerance(0.5);
    EXPECT_TRUE(filter.Apply(*rotation, nullptr));
    EXPECT_TRUE(filter.Apply(*translation, nullptr));
    EXPECT_EQ(Column(rotation, 0).size(), 0u);
    EXPECT_EQ(Column(translation, 0).size(), 3u);
    EXPECT_DOUBLE_EQ(filter.GetValueTolerance(), 0.5);

    // Nodes whose keys are all constant-interpolated, and rotations interpolated as quaternions,
    // are refused outright; the quaternion node must come out with its keys untouched.
    DezAnimCurveNode* stepped = TransformNode(Node()->LclScaling, keys, Def::eInterpolationConstant);
    EXPECT_FALSE(filter.Apply(*stepped, nullptr));
    rotation = TransformNode(DezNode::Create(scene, "q")->LclRotation, keys);
    rotation->SetQuaternionInterpolation(1);
    EXPECT_FALSE(filter.Apply(*rotation, nullptr));
    EXPECT_EQ(Column(rotation, 0).size(), 3u);
}

TEST_F(CurveFilterTest, ConstantKeyReducerModesComeFromTheSettings)
{
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    DezAnimCurveFilterConstantKeyReducer filter;
    filter.SetModes(false, *settings);
    EXPECT_TRUE(filter.GetKeepOneKey());
    // The X step of 5e-5 lies inside the translation band, so all three keys are flat. One
    // survives because SetModes switched on keeping one key.
    DezAnimCurveNode* translation = TransformNode(Node()->LclTranslation, {{0, 0, 0}, {5e-5, 0, 0}, {0, 0, 0}});
    filter.Apply(*translation, nullptr);
    EXPECT_EQ(Column(translation, 0).size(), 1u); // 9e-5 band, one key kept
}

// The reduction rebuilds the curve once; a walk that removes every run on the spot
// must give the same keys.
TEST_F(CurveFilterTest, ConstantKeyReducerMatchesARemoveAsYouGoWalk)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round)
    {
        Keys keys;
        float value = 0.0f;
        for (int i = 0; i < 200; ++i)
        {
            // The value is redrawn for about one key in five, and from only three values, which
            // produces flat runs of varying length separated by real steps.
            if (random() % 5 == 0)
                value = static_cast<float>(random() % 3);
            keys.emplace_back(i, value);
        }
        const auto interpolation = round % 2 ? Def::eInterpolationCubic : Def::eInterpolationLinear;
        DezAnimCurve* fast = Curve(keys, interpolation);
        DezAnimCurve* slow = Curve(keys, interpolation);
        DezAnimCurveFilterConstantKeyReducer filter;
        // The different moduli mix the options across rounds. Keeping the ends happens only in odd
        // rounds, and so only with cubic keys; round 9 is the only one with both options on.
        filter.SetKeepOneKey(round % 3 == 0);
        filter.SetKeepFirstAndLastKeys(round % 4 == 1);
        filter.Apply(*fast, nullptr);

        // The walk as stated: runs go as soon as they end.
        const bool keepEnds = filter.GetKeepFirstAndLastKeys();
        // The walk goes from the last key to the first, so removing a run never shifts the indices
        // still to be visited. When the ends are kept, the first and last keys are left out of it
        // altogether.
        int first = filter.GetStartKey(*slow), last = filter.GetStopKey(*slow);
        int lowest = keepEnds ? first + 1 : first;
        int k = keepEnds ? last - 1 : last;
        while (k >= lowest)
        {
            // The whole run is measured against its latest key, not key against neighbour, so a
            // slow drift cannot pass as flat by small steps.
            const double v = slow->KeyGetValue(k);
            int j = k;
            while (j >= lowest && DezAnimCurveFilterConstantKeyReducer::IsKeyConstant(*slow, j, first, last,
                                                                                      v - 0.009f, v + 0.009f, true))
                --j;
            // Here j is the first key that failed, or one below the lowest, so the run is the keys
            // j + 1 to k. If it covers the entire curve, the keep-one option decides between
            // leaving the first key and clearing everything.
            const int run = k - j;
            if (run > 0 && run == slow->KeyGetCount())
            {
                if (filter.GetKeepOneKey())
                    slow->KeyRemove(first + 1, last);
                else
                    slow->KeyClear();
                break;
            }
            if (run > 0)
            {
                slow->KeyRemove(j + 1, k);
                // The constant test is given the index of the last key, which has to follow each
                // removal or it would point past the end of the curve.
                last -= run;
            }
            // Key j stopped the run and is kept without being tried as the start of a new one, so
            // the next run begins one key below it.
            k = j - 1;
        }
        ASSERT_EQ(Values(fast), Values(slow)) << round;
        ASSERT_EQ(Times(fast), Times(slow)) << round;
    }
}

// The scene model reaches the filters through the hooks the start-up installs.
TEST_F(CurveFilterTest, SceneModelHooksReachTheFilters)
{
    DezAnimCurve* curve = Curve({{0, 2}, {1, 4}});
    // These free functions take no filter object; a true answer with changed keys shows that a
    // filter was actually reached behind them.
    EXPECT_TRUE(DezAnimCurveScale(*curve, 0.5));
    EXPECT_EQ(Values(curve), (std::vector<float>{1, 2}));

    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    DezAnimCurve* child = Curve({{0, 4}, {1, 4}});
    DezAnimCurve* parent = Curve({{0, 2}, {1, 2}});
    EXPECT_TRUE(DezAnimCurveCompensateScale(*child, *parent, *settings));
    EXPECT_EQ(Values(child), (std::vector<float>{2})); // resampled, halved, then reduced to one key

    DezAnimCurveNode* rotation = TransformNode(Node()->LclRotation, {{0, 0, 0}, {170, 0, 0}, {-170, 0, 0}});
    EXPECT_TRUE(DezAnimCurveUnrollRotation(*rotation));
    EXPECT_EQ(Column(rotation, 0), (std::vector<float>{0, 170, 190}));
    DezAnimCurveNode* flat = TransformNode(Node()->LclScaling, {{1, 1, 1}, {1, 1, 1}});
    // Unlike the compensation call above, which leaves one key, this call may empty a flat curve
    // completely.
    EXPECT_TRUE(DezAnimCurveReduceConstantKeys(*flat));
    EXPECT_EQ(Column(flat, 0).size(), 0u);
}

// ---- key reducer --------------------------------------------------------------------------------

TEST_F(CurveFilterTest, KeyReducerKeepsOnlyKeysTheFitStraysFrom)
{
    Keys ramp;
    for (int i = 0; i < 100; ++i)
        ramp.emplace_back(i, static_cast<float>(2 * i));
    DezAnimCurve* line = Curve(ramp);
    DezAnimCurveFilterKeyReducer filter;
    EXPECT_STREQ(filter.GetName(), "Bezier Fit/Key Reducer");
    EXPECT_TRUE(filter.Apply(*line, nullptr));
    // A straight line is fitted exactly by its two ends, so 98 of the 100 keys go.
    EXPECT_EQ(Values(line), (std::vector<float>{0, 198}));
    EXPECT_EQ(line->KeyGetTangentMode(0), Def::eTangentUser);

    // With precision 1, a bump of 0.9 goes and one of 1.1 stays.
    const Keys smallBump = {{0, 0}, {1, 0}, {2, 0.9f}, {3, 0}, {4, 0}};
    const Keys largeBump = {{0, 0}, {1, 0}, {2, 1.1f}, {3, 0}, {4, 0}};
    DezAnimCurve* small = Curve(smallBump);
    DezAnimCurve* large = Curve(largeBump);
    EXPECT_TRUE(filter.Apply(*small, nullptr));
    EXPECT_TRUE(filter.Apply(*large, nullptr));
    EXPECT_EQ(Times(small), (std::vector<double>{0, 4}));
    EXPECT_EQ(Times(large), (std::vector<double>{0, 2, 4}));
    // Key sync gives each curve of an array the keys any of them kept.
    small = Curve(smallBump);
    large = Curve(largeBump);
    DezAnimCurve* flat = Curve({{0, 0}, {3, 0}, {4, 0}});
    // Reduced alone, small would keep only 0 and 4 s. Large needs its key at 2 s, so all three
    // curves end up with it, including flat, which had no key there and loses its key at 3 s.
    DezAnimCurve* three[] = {small, large, flat};
    filter.SetKeySync(true);
    EXPECT_TRUE(filter.Apply(three, 3, nullptr));
    for (DezAnimCurve* curve : three)
        EXPECT_EQ(Times(curve), (std::vector<double>{0, 2, 4}));
    // The filter object is reused below, so synchronisation is switched off again.
    filter.SetKeySync(false);

    // Two keys stay: the first with a user tangent, the last with an auto tangent.
    DezAnimCurve* two = Curve({{0, 1}, {1, 5}});
    EXPECT_TRUE(filter.Apply(*two, nullptr));
    EXPECT_EQ(Values(two), (std::vector<float>{1, 5}));
    EXPECT_EQ(two->KeyGetTangentMode(0), Def::eTangentUser);
    EXPECT_EQ(two->KeyGetTangentMode(1), Def::eTangentAuto);
    // A kept key whose left and right slopes differ (a linear peak) is broken.
    DezAnimCurve* peak = Curve({{0, 0}, {1, 10}, {2, 0}});
    // The slope is +10 before the peak and -10 after it. One shared tangent could not represent
    // both, so the key needs the break flag.
    EXPECT_TRUE(filter.Apply(*peak, nullptr));
    ASSERT_EQ(Values(peak), (std::vector<float>{0, 10, 0}));
    EXPECT_EQ(peak->KeyGetTangentMode(1), Def::eTangentUser | Def::eTangentGenericBreak);
    // A smooth key (equal slopes) is a plain user key.
    DezAnimCurve* smooth = Curve({{0, 0}, {1, 10}, {2, 0}}, Def::eInterpolationCubic, Def::eTangentUser);
    EXPECT_TRUE(filter.Apply(*smooth, nullptr));
    ASSERT_EQ(smooth->KeyGetCount(), 3);
    EXPECT_EQ(smooth->KeyGetTangentMode(1), Def::eTangentUser);

    DezStatus status;
    EXPECT_FALSE(filter.Apply(*Curve({{0, 1}}), &status));
    EXPECT_STREQ(status.GetErrorString(), "No key were changed by filter");
    // The span now starts after the last key, which is reported separately from a curve with too
    // few keys to reduce.
    filter.SetStartTime(Seconds(5));
    EXPECT_FALSE(filter.Apply(*Curve({{0, 1}, {1, 2}}), &status));
    EXPECT_STREQ(status.GetErrorString(), "Invalid Time Span. No key were changed by filter");
}

// ---- gimbal killer ------------------------------------------------------------------------------

TEST_F(CurveFilterTest, GimbleKillerInsertsRotationsAcrossLargeSteps)
{
    DezAnimCurveFilterGimbleKiller filter;
    EXPECT_STREQ(filter.GetName(), "Gimble Killer");
    DezAnimCurveNode* near = TransformNode(Node()->LclRotation, {{0, 0, 0}, {5, 0, 0}});
    // NeedApply answers true although applying adds nothing here, so it does not predict whether
    // keys will be inserted.
    EXPECT_TRUE(filter.NeedApply(*near, nullptr));
    EXPECT_TRUE(filter.Apply(*near, nullptr));
    EXPECT_EQ(Column(near, 0).size(), 2u); // 25 squared degrees apart: nothing inserted

    DezAnimCurveNode* far = TransformNode(DezNode::Create(scene, "far")->LclRotation, {{0, 0, 0}, {0, 0, 20}});
    // A 20-degree step is 400 when squared, well above the limit of 75, which allows about 8.66
    // degrees per step. At least two keys must therefore be inserted, and the last one must still
    // be exactly 20.
    EXPECT_TRUE(filter.Apply(*far, nullptr));
    const std::vector<float> z = Column(far, 2);
    ASSERT_GT(z.size(), 2u);
    for (size_t i = 1; i < z.size(); ++i)
        EXPECT_LT((z[i] - z[i - 1]) * (z[i] - z[i - 1]), 75.0f);
    EXPECT_FLOAT_EQ(z.back(), 20.0f);
    // Key 1 is an inserted one; it is cubic although the original keys were linear.
    EXPECT_EQ(far->GetCurve(2u, 0u)->KeyGetInterpolation(1), Def::eInterpolationCubic);

    DezStatus status;
    DezAnimCurveNode* translation = TransformNode(Node()->LclTranslation, {{0, 0, 0}, {1, 1, 1}});
    EXPECT_FALSE(filter.Apply(*translation, &status));
    EXPECT_STREQ(status.GetErrorString(), "Not a Rotation node");
    DezAnimCurve* two[] = {Curve({{0, 0}}), Curve({{0, 0}})};
    EXPECT_FALSE(filter.Apply(two, 2, &status));
    EXPECT_STREQ(status.GetErrorString(), "Not enough animation curves");
}

// The gimbal killer's node form, in every rotation order, keeps the orientation of every
// original key (the inserted ones lie between them).
TEST_F(CurveFilterTest, GimbleKillerKeepsOrientationsInEveryRotationOrder)
{
    std::mt19937 random(5);
    for (int o = DezEuler::eOrderXYZ; o <= DezEuler::eOrderZYX; ++o)
    {
        const auto order = static_cast<DezEuler::EOrder>(o);
        const std::vector<DezVector4> path = RandomEulerPath(random, 60);
        DezNode* node = DezNode::Create(scene, "n");
        node->RotationOrder.Set(order);
        DezAnimCurveNode* curveNode = TransformNode(node->LclRotation, path);
        node->LclRotation.ConnectSrcObject(curveNode);
        DezAnimCurveFilterGimbleKiller filter;
        ASSERT_TRUE(filter.Apply(*curveNode, nullptr));
        DezAnimCurve* curves[3] = {curveNode->GetCurve(0u, 0u), curveNode->GetCurve(1u, 0u),
                                   curveNode->GetCurve(2u, 0u)};
        for (size_t i = 0; i < path.size(); ++i)
        {
            DezVector4 value;
            for (int axis = 0; axis < 3; ++axis)
                value[axis] = curves[axis]->Evaluate(Seconds(static_cast<double>(i)));
            EXPECT_TRUE(SameOrientation(DezRotationOrder(order), value, path[i])) << "order " << o << " key " << i;
        }
    }
}

// Without key synchronisation the walk stops at the last key all three curves have: it
// never reads a key a curve does not hold, and the keys past it stay as they were.
TEST_F(CurveFilterTest, GimbleKillerWithoutKeySyncStopsAtTheShortestCurve)
{
    for (int xKeys : {40, 3000})
    {
        std::vector<std::pair<double, float>> steps;
        // Steps of 40 degrees are 1600 when squared and would normally call for extra keys. Y and
        // Z have only the key at 0 s, so there is no second triple to step to and X must keep its
        // count. The longer curve repeats this far beyond the other curves' single key.
        for (int i = 0; i < xKeys; ++i)
            steps.emplace_back(i, static_cast<float>(40 * i));
        DezAnimCurve* curves[] = {Curve(steps), Curve({{0, 10}}), Curve({{0, 20}})};
        DezAnimCurveFilterGimbleKiller filter;
        filter.SetApplyKeySyncFilter(false);
        EXPECT_TRUE(filter.Apply(curves, 3, nullptr));
        EXPECT_EQ(Times(curves[0]).size(), static_cast<size_t>(xKeys));
        EXPECT_EQ(Values(curves[0])[xKeys - 1], 40.0f * (xKeys - 1));
        EXPECT_EQ(Values(curves[1]), std::vector<float>{10});
        EXPECT_EQ(Values(curves[2]), std::vector<float>{20});
    }
}
