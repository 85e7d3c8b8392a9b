// Evaluation of legacy curve-node trees: layers, time warps, candidate cache,
// one-layer folds, key tests, rotation continuity and quaternion interpolation.
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/math/dezrotationorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace diviva
{
namespace
{

// The tests evaluate curve-node trees at chosen times and compare the results with hand-worked
// numbers. Channels are first read from their curves at the time, which a warp may replace, and
// the layers are then folded in by adding, multiplying or composing rotations. Rotations are
// mostly compared as matrices, since different angle triples can describe the same orientation.
// The fixture allocates the curve globals before a test builds nodes and frees them afterwards, so
// the tests destroy their trees before they return. The second fixture adds two-key rotation nodes
// for the quaternion modes.
DezTime Sec(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

void AddKey(KFCurve* curve, double seconds, float value,
            int flags = int(DezAnimCurveDef::eInterpolationLinear))
{
    // Value-initialising the key keeps the fields that are not set below from being indeterminate.
    KFCurveKey key{};
    key.mTime = Sec(seconds);
    key.mValue = value;
    key.mFlags = flags;
    key.mWeight[0] = key.mWeight[1] = 3333;
    // The time is passed twice, in the key and as the position to insert at, and the two must
    // agree.
    curve->KeyAdd(key.mTime, key);
}

class KFCurveNodeEval : public ::testing::Test
{
protected:
    void SetUp() override { KFCurve::AllocateGlobals(); }
    void TearDown() override { KFCurve::FreeGlobals(); }

    // Builds a three-channel node from a data type name. The curves must exist before SetValue,
    // which stores the numbers in them as default values. The caller destroys the node.
    static KFCurveNode* Vector(const char* type, double x, double y, double z)
    {
        KFCurveNode* node = FCurveNodeCreateFromDataType(KDataTypeGet(type), type);
        node->CreateFCurve();
        double values[3] = {x, y, z};
        node->SetValue(values);
        return node;
    }
    static void SetLayerValues(KFCurveNode* layer, double x, double y, double z)
    {
        double values[3] = {x, y, z};
        layer->SetValue(values);
    }
    // The rotation matrix of Euler angles (XYZ order).
    static DezAMatrix Rotation(double x, double y, double z)
    {
        DezAMatrix m;
        DezRotationOrder().V2M(m, DezVector4(x, y, z, 0.0));
        return m;
    }
};

TEST_F(KFCurveNodeEval, EmptyNodeWritesNothing)
{
    KFCurveNode* node = KFCurveNodeCreate("n", nullptr, 0, 0);
    // The 42s are markers: with no channels, both evaluations must return the pointer unchanged
    // and leave the array alone.
    double values[2] = {42, 42};
    EXPECT_EQ(node->GeneralEvaluate(values, 0), values);
    EXPECT_EQ(node->Evaluate(values, 0), values);
    EXPECT_EQ(values[0], 42);
    node->Destroy();
}

TEST_F(KFCurveNodeEval, LayersCombineByType)
{
    KFCurveNode* scaling = Vector("Lcl Scaling", 3, 4, 5);
    // Scaling layers multiply channel by channel: 3 * 2 = 6 and 5 * 2 = 10.
    SetLayerValues(scaling->LayerCreate(1, true), 2, 2, 2);
    double values[3] = {};
    EXPECT_EQ(scaling->GeneralEvaluate(values, 0), values + 3);
    EXPECT_EQ(values[0], 6);
    EXPECT_EQ(values[2], 10);

    KFCurveNode* translation = Vector("Lcl Translation", 3, 4, 5);
    SetLayerValues(translation->LayerCreate(1, true), 1, 2, 3);
    // Layer 4 is created through the node that LayerGet returns, which leaves ids 2 and 3 unused.
    // Translation layers add up over the gap: 3 + 1 + 10 = 14 and 5 + 3 + 10 = 18.
    SetLayerValues(translation->LayerGet()->LayerCreate(4, true), 10, 10, 10);
    translation->GeneralEvaluate(values, 0);
    EXPECT_EQ(values[0], 14);
    EXPECT_EQ(values[2], 18);

    // Leaving one layer out, and a single layer alone.
    double folded[3] = {0, 0, 0};
    // The fold accumulates into the array it is given, so a sum has to start from 0. Without layer
    // 1, Y is 4 + 10 = 14.
    translation->EvaluateCurvesExceptLayerRecursiveAdd(folded, 0, 1);
    EXPECT_EQ(folded[1], 14);
    // A product has to start from 1. With the base left out, only the layer's 2 remains.
    double product[3] = {1, 1, 1};
    scaling->EvaluateCurvesExceptLayerRecursiveMult(product, 0, 0);
    EXPECT_EQ(product[1], 2);
    double one[3] = {-1, -1, -1};
    EXPECT_EQ(translation->EvaluateSpecificLayer(one, 0, 4), one + 3);
    EXPECT_EQ(one[0], 10);
    // Layer 2 does not exist, so nothing is written and the returned pointer does not move.
    double none[3] = {-1, -1, -1};
    EXPECT_EQ(translation->EvaluateSpecificLayer(none, 0, 2), none);
    EXPECT_EQ(none[0], -1);

    double zero[4] = {9, 9, 9, 9};
    // The neutral value of a scaling channel is 1, not 0. Only three entries are written, so the
    // fourth keeps its 9.
    scaling->GetZeroValues(zero);
    EXPECT_EQ(zero[0], 1);
    EXPECT_EQ(zero[3], 9);
    scaling->Destroy();
    translation->Destroy();
}

TEST_F(KFCurveNodeEval, RotationLayersComposeAsMatrices)
{
    KFCurveNode* node = Vector("Lcl Rotation", 90, 0, 0);
    SetLayerValues(node->LayerCreate(1, true), 0, 90, 0);
    double values[3] = {};
    EXPECT_EQ(node->GeneralEvaluate(values, 0), values + 3);
    // The base matrix stands on the left of the layer matrix. The order matters because rotations
    // do not commute.
    const DezAMatrix expected = Rotation(90, 0, 0) * Rotation(0, 90, 0);
    const DezAMatrix got = Rotation(values[0], values[1], values[2]);
    EXPECT_EQ(got.Compare(expected, 1e-9), 0);
    // Adding the angles channel by channel would give (90, 90, 0), which is a different
    // orientation. This line rules out such a fold.
    EXPECT_NE(got.Compare(Rotation(90, 90, 0), 1e-6), 0);

    // Before layer 1 there is only the base, and after layer 0 there is only layer 1, so each
    // partial fold equals a single rotation.
    DezAMatrix before;
    node->EvaluateCurvesBeforeLayerRecursiveEulerXYZ(before, 0, 1);
    EXPECT_EQ(before.Compare(Rotation(90, 0, 0), 1e-9), 0);
    DezAMatrix after;
    node->EvaluateCurvesAfterLayerRecursiveEulerXYZ(after, 0, 0);
    EXPECT_EQ(after.Compare(Rotation(0, 90, 0), 1e-9), 0);
    node->Destroy();
}

TEST_F(KFCurveNodeEval, QuaternionNodesGiveAnglesOnTheBaseLayerAndComponentsAbove)
{
    // Sine and cosine of 45 degrees, the half angle of a quarter turn.
    const double h = std::sqrt(0.5);
    KFCurveNode* node = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Rotation"), "R");
    node->CreateFCurve();
    // After the switch the node has four component channels, which is why SetValue below takes
    // four numbers. It must therefore come before the values are set.
    node->SetLayerType(KFCurveNode::eLayerTypeQuaternion, node);
    double quarter[4] = {0, 0, h, h}; // 90 degrees about Z
    node->SetValue(quarter);
    double values[4] = {-1, -1, -1, -1};
    // Four components go in but three angles come out, and the returned pointer advances by three.
    EXPECT_EQ(node->GeneralEvaluate(values, 0), values + 3);
    EXPECT_NEAR(values[0], 0, 1e-5);
    EXPECT_NEAR(values[2], 90, 1e-5);

    KFCurveNode* layer = node->LayerCreate(2, true);
    ASSERT_EQ(layer->GetCount(), 4);
    layer->SetValue(quarter);
    double components[4] = {};
    // Evaluated on its own, the upper layer writes its four raw components without turning them
    // into angles.
    EXPECT_EQ(layer->GeneralEvaluate(components, 0), components + 4);
    EXPECT_NEAR(components[3], h, 1e-6);
    node->GeneralEvaluate(values, 0);
    // Two quarter turns about Z make a half turn. It may come out as 180 or -180, the same
    // orientation, so the sign is dropped.
    EXPECT_NEAR(std::fabs(values[2]), 180, 1e-4);

    DezQuaternion before;
    // Below layer 2 lies only the base quarter turn and above layer 0 lies only the layer's, so
    // each partial product shows the component h.
    node->EvaluateCurvesBeforeLayerRecursiveQuat(before, 0, 2);
    EXPECT_NEAR(before[2], h, 1e-6);
    DezQuaternion after;
    node->EvaluateCurvesAfterLayerRecursiveQuat(after, 0, 0);
    EXPECT_NEAR(after[3], h, 1e-6);
    node->Destroy();
}

TEST_F(KFCurveNodeEval, TimeWarpMapsTimeToSeconds)
{
    KFCurveNode* node = KFCurveNodeCreate("n", KDataTypeNumber::DataType, 0, 0);
    node->FCurveSet(KFCurveCreate());
    AddKey(node->FCurveGet(), 0, 0);
    AddKey(node->FCurveGet(), 3, 30);
    KFCurveNode* warp = KFCurveNodeCreate("w", KDataTypeTimeWarp::DataType, 0, 0);
    warp->FCurveSet(KFCurveCreate());
    // A warp curve without keys gives 1.5 at any time, so each evaluation reads the node at 1.5 s:
    // 30 * 1.5 / 3 = 15. Unwarped, 2 s would give 20.
    warp->FCurveGet()->SetValue(1.5f);
    node->TimeWarpSet(warp);
    double value = 0;
    for (double t : {0.0, 2.0, 7.0})
    {
        node->GeneralEvaluate(&value, Sec(t));
        EXPECT_NEAR(value, 15.0, 1e-4);
    }
    node->Destroy();
}

TEST_F(KFCurveNodeEval, CandidateCacheAnswersTheSameTimeOnly)
{
    KFCurveNode* node = Vector("Lcl Translation", 0, 0, 0);
    KFCurve* x = node->Get(0)->FCurveGet();
    AddKey(x, 0, 0);
    AddKey(x, 2, 20);
    double values[3] = {};
    // Besides returning the value, 20 * 1 / 2 = 10, this call keeps the result as the candidate
    // for 1 s.
    node->CandidateEvaluate(values, Sec(1));
    EXPECT_NEAR(values[0], 10, 1e-4);
    EXPECT_TRUE(node->IsCandidate());
    // Editing the curve does not drop the kept result. At 1 s the curve now gives 20, but the
    // candidate evaluation still answers 10.
    x->KeyRemove(1);
    AddKey(x, 2, 40);
    node->CandidateEvaluate(values, Sec(1));
    EXPECT_NEAR(values[0], 10, 1e-4);
    // Another time misses the kept result and reads the curve: 40 * 1.5 / 2 = 30.
    node->CandidateEvaluate(values, Sec(1.5));
    EXPECT_NEAR(values[0], 30, 1e-4);
    // The plain evaluation does not use the kept result, so it sees the edited curve: 40 / 2 = 20.
    node->GeneralEvaluate(values, Sec(1));
    EXPECT_NEAR(values[0], 20, 1e-4);
    node->CandidateClear();
    EXPECT_FALSE(node->IsCandidate());
    node->Destroy();
}

TEST_F(KFCurveNodeEval, WideTreesUnderLayersAndWarpsStayInTheirBuffers)
{
    // Eight channels with a layer of eight and a warp with eight: the folds work on
    // the first four channels and nothing is written past the values.
    auto wide = [](int layerID)
    {
        KFCurveNode* node = KFCurveNodeCreate("wide", nullptr, KFCurveNode::eLayerTypeTranslation, layerID);
        // Channel i has the constant value i and no keys, so the time, warped or not, does not
        // change any result.
        for (int i = 0; i < 8; ++i)
            node->FindOrCreate(std::to_string(i).c_str(), true)->FCurveGet()->SetValue(float(i));
        return node;
    };
    KFCurveNode* node = wide(0);
    node->LayerSet(wide(1), true);
    KFCurveNode* warp = wide(0);
    node->TimeWarpSet(warp);
    double values[8] = {};
    EXPECT_EQ(node->GeneralEvaluate(values, 0), values + 8);
    // Channel 3 is folded with its layer, 3 + 3 = 6, while channel 4 lies past the folded four and
    // keeps its base value 4.
    EXPECT_EQ(values[3], 6);
    EXPECT_EQ(values[4], 4);
    // The first call fills the candidate. The second asks for the same time and must still report
    // and fill all eight channels.
    node->CandidateEvaluate(values, 0);
    EXPECT_EQ(node->CandidateEvaluate(values, 0), values + 8);
    EXPECT_EQ(values[7], 7);
    node->Destroy();
}

TEST_F(KFCurveNodeEval, KeyTestsAndDeletion)
{
    KFCurveNode* bare = KFCurveNodeCreate("bare", nullptr, 0, 0);
    DezTime zero(0);
    // The result is 2 when no examined channel lacks a key, 1 when only some have one and 0 when
    // none has. With no channels at all, nothing is lacking, so it is 2.
    EXPECT_EQ(bare->IsKey(zero), 2);
    bare->Destroy();

    KFCurveNode* node = Vector("Lcl Translation", 0, 0, 0);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 5; ++k)
            AddKey(node->Get(i)->FCurveGet(), k, float(k));
    DezTime two = Sec(2);
    // X and Y have a key at 2 s but Z has none, hence 1. The mask below leaves Z out, which turns
    // the answer into 2.
    EXPECT_EQ(node->IsKey(two), 1);
    bool xy[4] = {true, true, false, true};
    EXPECT_EQ(node->IsKey(two, nullptr, xy), 2);
    // The keys at 2 s have the value 2, which lies outside 3 to 10, so they do not count.
    EXPECT_EQ(node->IsKey(two, nullptr, xy, 0.0, 3.0, 10.0), 0); // values out of range
    DezTime between = Sec(2.5);
    EXPECT_EQ(node->IsKey(between, nullptr, xy), 0);

    node->Destroy();
}

TEST_F(KFCurveNodeEval, DeleteKeyWithToleranceRemovesTheNearestKey)
{
    KFCurveNode* node = Vector("Lcl Translation", 0, 0, 0);
    KFCurve* x = node->Get(0)->FCurveGet();
    for (int k = 0; k < 5; ++k)
        AddKey(x, k, float(k));
    double values[3];
    node->CandidateEvaluate(values, Sec(0.5));
    ASSERT_TRUE(node->IsCandidate());
    DezTime near3 = Sec(2.95);
    // Without a tolerance the time must match a key. A failed deletion must also leave the
    // candidate in place.
    EXPECT_FALSE(node->DeleteKey(near3));
    EXPECT_TRUE(node->IsCandidate());
    // The key at 3 s is 0.05 s away, within the tolerance of 0.1. Removing it also clears the
    // candidate.
    EXPECT_TRUE(node->DeleteKey(near3, nullptr, 0.1));
    ASSERT_EQ(x->KeyGetCount(), 4);
    // The key with value 4 has moved down from index 4 to index 3, which shows that the key at 3 s
    // is the one removed.
    EXPECT_EQ(x->KeyGet(3).mValue, 4.0f);
    EXPECT_FALSE(node->IsCandidate());

    // Removes the remaining keys at 1, 2 and 4 s and leaves only the one at 0 s.
    node->Delete(Sec(0.5), Sec(10));
    EXPECT_EQ(x->KeyGetCount(), 1);
    node->Destroy();
}

TEST_F(KFCurveNodeEval, ContinuousOffsetsAndRotations)
{
    KFCurveNode* node = Vector("Lcl Rotation", 0, 0, 0);
    DezVector4 offset;
    // The offsets are the whole turns between the two angle sets: 370 - 10 = 360, 20 - 20 = 0 and
    // -330 - 30 = -360.
    EXPECT_FALSE(node->GetContinuousOffset(offset, DezVector4(10, 20, 30), DezVector4(370, 20, -330)));
    EXPECT_EQ(offset[0], 360);
    EXPECT_EQ(offset[1], 0);
    EXPECT_EQ(offset[2], -360);

    AddKey(node->Get(0)->FCurveGet(), 0, 350);
    DezVector4 out(-1, -1, -1);
    // The curve stands at 350 from its only key. The angle 10 is moved by a whole turn to 370,
    // which is 20 away from 350 instead of 340.
    node->GetContinuousRotation(out, DezVector4(10, 0, 0), Sec(1));
    EXPECT_NEAR(out[0], 370, 1e-9);
    node->Destroy();
}

TEST_F(KFCurveNodeEval, ReplaceCopiesTheSourceSpan)
{
    KFCurveNode* node = Vector("Lcl Translation", 0, 0, 0);
    KFCurveNode* source = Vector("Lcl Translation", 0, 0, 0);
    for (int k = 0; k < 5; ++k)
    {
        AddKey(node->Get(1)->FCurveGet(), k, 1.0f);
        AddKey(source->Get(1)->FCurveGet(), k, 5.0f);
    }
    // The keys at 1, 2 and 3 s now come from the source, so 2 s reads 5. The key at 4 s lies
    // outside the span and still reads 1.
    node->Replace(source, Sec(1), Sec(3));
    double values[3];
    node->Evaluate(values, Sec(2));
    EXPECT_NEAR(values[1], 5.0, 1e-4);
    node->Evaluate(values, Sec(4));
    EXPECT_NEAR(values[1], 1.0, 1e-4);
    node->Destroy();
    source->Destroy();
}

// ---- Quaternion interpolation -----------------------------------------------------------------

class KFCurveNodeQuat : public KFCurveNodeEval
{
protected:
    // A rotation node whose X goes from a to b between 0 s and 1 s (Y and Z keyed 0).
    static KFCurveNode* Turn(double a, double b, int flags = int(DezAnimCurveDef::eInterpolationLinear))
    {
        KFCurveNode* node = Vector("Lcl Rotation", 0, 0, 0);
        AddKey(node->Get(0)->FCurveGet(), 0, float(a), flags);
        AddKey(node->Get(0)->FCurveGet(), 1, float(b), flags);
        // Y and Z get keys at the same times as X, so the three channels share one segment from 0
        // s to 1 s.
        for (int i = 1; i < 3; ++i)
        {
            AddKey(node->Get(i)->FCurveGet(), 0, 0, flags);
            AddKey(node->Get(i)->FCurveGet(), 1, 0, flags);
        }
        return node;
    }
    // Evaluates the node and returns the orientation as a matrix, so callers need not care which
    // angle triple came out. With candidate set, the evaluation also records its result in the
    // node.
    static DezAMatrix At(KFCurveNode* node, double seconds, bool candidate = false)
    {
        double v[3] = {};
        node->GeneralEvaluate(v, Sec(seconds), nullptr, candidate);
        return Rotation(v[0], v[1], v[2]);
    }
};

TEST_F(KFCurveNodeQuat, EveryModeMeetsTheKeysAndTheMiddle)
{
    for (unsigned short mode : {1, 2, 3, 4})
    {
        for (int flags : {int(DezAnimCurveDef::eInterpolationLinear),
                          int(DezAnimCurveDef::eInterpolationCubic) | int(DezAnimCurveDef::eTangentAuto)})
        {
            // The turn is about a single axis and symmetric in time, so each mode has to pass 45
            // degrees halfway, with linear and with cubic keys.
            KFCurveNode* node = Turn(0, 90, flags);
            node->SetUseQuaternion(mode);
            EXPECT_EQ(At(node, 0.5).Compare(Rotation(45, 0, 0), 1e-6), 0) << mode << " " << flags;
            double v[3];
            node->GeneralEvaluate(v, Sec(1));
            EXPECT_EQ(v[0], 90) << mode; // on a key: the channel values
            node->Destroy();
        }
    }
}

TEST_F(KFCurveNodeQuat, ShortestPathThroughHalfATurn)
{
    // The keys are 20 degrees apart through 180 but 340 degrees apart through 0. Slerp takes the
    // short way, so a quarter of the segment gives 170 + 5 = 175.
    KFCurveNode* node = Turn(170, -170);
    double v[3];
    node->GeneralEvaluate(v, Sec(0.5));
    EXPECT_NEAR(v[0], 0, 1e-4); // channel by channel: through 0

    for (unsigned short mode : {2, 3})
    {
        node->SetUseQuaternion(mode);
        EXPECT_EQ(At(node, 0.5).Compare(Rotation(180, 0, 0), 1e-6), 0) << mode;
    }
    node->SetUseQuaternion(eQuatInterpSlerp);
    EXPECT_EQ(At(node, 0.25).Compare(Rotation(175, 0, 0), 1e-6), 0);
    node->Destroy();
}

TEST_F(KFCurveNodeQuat, OutsideTheKeysAndWithOneKeyChannelsExtrapolate)
{
    KFCurveNode* node = Turn(0, 90);
    node->SetUseQuaternion(eQuatInterpSlerp);
    double v[3];
    // Past the last key the channels hold 90, and before the first they hold 0.
    node->GeneralEvaluate(v, Sec(2));
    EXPECT_EQ(v[0], 90);
    node->GeneralEvaluate(v, Sec(-1));
    EXPECT_EQ(v[0], 0);
    // X is left with one key while Y and Z still have two, so there is no full segment to
    // interpolate and X holds its 0.
    node->Get(0)->FCurveGet()->KeyRemove(1);
    node->GeneralEvaluate(v, Sec(0.5));
    EXPECT_EQ(v[0], 0);
    node->Destroy();

    // A repeating extrapolation folds the time into the keys.
    KFCurveNode* cycle = Turn(0, 90);
    cycle->Get(0)->FCurveGet()->mPostExtrapolation = 2;       // repetition
    cycle->Get(0)->FCurveGet()->mPostExtrapolationCount = -1; // without end
    cycle->SetUseQuaternion(eQuatInterpSlerp);
    // The segment is 1 s long, so 1.5 s folds back to 0.5 s, where the turn stands at 45 degrees.
    EXPECT_EQ(At(cycle, 1.5).Compare(Rotation(45, 0, 0), 1e-4), 0);
    cycle->Destroy();
}

TEST_F(KFCurveNodeQuat, ConstantKeysHoldTheirRotation)
{
    const int constant = int(DezAnimCurveDef::eInterpolationConstant);
    KFCurveNode* hold = Turn(0, 90, constant);
    hold->SetUseQuaternion(eQuatInterpTangentDependent);
    // Constant keys hold the left rotation for the whole segment. With the next-key flag below,
    // the right one applies from the start, so 0.25 s already gives 90.
    EXPECT_EQ(At(hold, 0.25).Compare(Rotation(0, 0, 0), 1e-6), 0);
    hold->Destroy();

    KFCurveNode* next = Turn(0, 90, constant | int(DezAnimCurveDef::eConstantNext));
    next->SetUseQuaternion(eQuatInterpTangentDependent);
    EXPECT_EQ(At(next, 0.25).Compare(Rotation(90, 0, 0), 1e-6), 0);
    next->SetUseQuaternion(eQuatInterpClassic); // classic: channel values
    double v[3];
    next->GeneralEvaluate(v, Sec(0.25));
    EXPECT_EQ(v[0], 90);
    next->Destroy();
}

TEST_F(KFCurveNodeQuat, CandidateEvaluationRecordsChannelTotals)
{
    KFCurveNode* node = Turn(0, 90);
    node->SetUseQuaternion(eQuatInterpSlerp);
    // The returned matrix is ignored; the call is made for the candidate it records.
    At(node, 0.5, true);
    EXPECT_TRUE(node->Get(0)->IsCandidate());
    EXPECT_NEAR(node->Get(0)->GetCandidateTotalValue()[0], 45, 1e-6);
    // The total is kept on the channel node, not in its curve, so there is nothing on the curve to
    // be keyed.
    EXPECT_FALSE(node->Get(0)->FCurveGet()->IsCandidate());
    node->Destroy();
}

TEST_F(KFCurveNodeQuat, BezierPointsOfALinearSegment)
{
    KFCurveNode* node = Turn(0, 90);
    DezQuaternion p[4] = {DezQuaternion(9, 9, 9, 9), DezQuaternion(9, 9, 9, 9), DezQuaternion(9, 9, 9, 9),
                          DezQuaternion(9, 9, 9, 9)};
    // The nines are markers that show whether the points were written at all.
    node->GetQuaternionInterpolationBezierPoints(Sec(0.5), p[0], p[1], p[2], p[3]);
    EXPECT_EQ(p[0][0], 9); // mode off: untouched
    node->SetUseQuaternion(eQuatInterpClassic);
    node->GetQuaternionInterpolationBezierPoints(Sec(0.5), p[0], p[1], p[2], p[3]);
    // The end points are the identity (0, 0, 0, 1) and a quarter turn about X (h, 0, 0, h). The
    // inner point is a third of the way component by component: h / 3 = 0.236, not the 0.259 that
    // a true 30 degree turn would have.
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(p[0][3], 1, 1e-9);
    EXPECT_NEAR(p[3][0], h, 1e-9);
    EXPECT_NEAR(p[3][3], h, 1e-9);
    EXPECT_NEAR(p[1][0], h / 3, 1e-9); // a third of the way, linearly
    node->Destroy();
}

// These are plain functions on quaternions, so the test needs neither the fixture nor the curve
// globals.
TEST(KFCurveNodeQuatMath, SlerpAndHelpers)
{
    const double a[4] = {0, 0, 0, 1};
    // A quarter turn about Z. Halfway to it lies a turn of 45 degrees, whose half angle is pi / 8,
    // hence the sine and cosine expected below.
    const double b[4] = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
    double out[4];
    QuaternionSphericalLinearInterpolation(out, a, b, 0.5);
    EXPECT_NEAR(out[2], std::sin(M_PI / 8), 1e-12);
    EXPECT_NEAR(out[3], std::cos(M_PI / 8), 1e-12);
    // Nearly identical: linear weights.
    QuaternionSphericalLinearInterpolation(out, a, a, 0.25);
    EXPECT_EQ(out[3], 1.0);
    // Opposite hemisphere: b's sign is flipped.
    const double nb[4] = {0, 0, -std::sqrt(0.5), -std::sqrt(0.5)};
    QuaternionSphericalLinearInterpolation(out, a, nb, 0.5);
    EXPECT_NEAR(out[2], std::sin(M_PI / 8), 1e-12);

    const DezQuaternion p(1, 0, 0, 0);
    const DezQuaternion q(0, 0, 0, 1);
    // The two quaternions are orthogonal, their dot product is 0, and the result is p with its
    // sign reversed.
    const DezQuaternion r = doubleImpl(p, q);
    EXPECT_EQ(r[0], -1);
    // The plain blend is not brought back to unit length: w is (1 + 0.707) / 2 = 0.854, where
    // slerp gives 0.924.
    LinearInterpolate(out, a, b, 0.5);
    EXPECT_NEAR(out[3], (1 + std::sqrt(0.5)) / 2, 1e-12);
    // With all three points equal, the result has to be that same point.
    const DezQuaternion mid = BezierPt(q, q, q, true);
    EXPECT_NEAR(mid[3], 1.0, 1e-12);
}

} // namespace
} // namespace diviva
