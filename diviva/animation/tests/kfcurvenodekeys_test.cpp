// Key queries and values over a legacy curve-node tree.
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"

#include <gtest/gtest.h>

#include <climits>

namespace diviva
{
namespace
{

// The tests query and edit keys across the channels of a curve-node tree, optionally limited by a
// channel mask or extended to the layers. SetUp builds one translation node with unevenly placed
// keys, and most expected times and counts follow from that layout. Times here are raw DezTime
// units, not seconds. The curve globals are allocated before the node and freed only after it is
// destroyed, and tests that build further nodes destroy them themselves.
void AddKey(KFCurve* curve, DezTime time, float value)
{
    KFCurveKey key{};
    key.mTime = time;
    key.mValue = value;
    key.mFlags = int(DezAnimCurveDef::eInterpolationLinear);
    curve->KeyAdd(time, key);
}

class KFCurveNodeKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KFCurve::AllocateGlobals();
        // X keys at 0 and 10, Y at 5 and 20, Z none.
        mNode = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Translation"), "T");
        mNode->CreateFCurve();
        AddKey(X(), 0, 1.0f);
        AddKey(X(), 10, 2.0f);
        AddKey(Y(), 5, 3.0f);
        AddKey(Y(), 20, 4.0f);
    }
    void TearDown() override
    {
        mNode->Destroy();
        KFCurve::FreeGlobals();
    }
    // The curve is looked up at each call, so these accessors work only after CreateFCurve has
    // given the channels their curves.
    KFCurve* X() { return mNode->Get(0)->FCurveGet(); }
    KFCurve* Y() { return mNode->Get(1)->FCurveGet(); }
    KFCurve* Z() { return mNode->Get(2)->FCurveGet(); }

    KFCurveNode* mNode = nullptr;
};

TEST_F(KFCurveNodeKeys, FirstLastAndNeighbouringKeys)
{
    EXPECT_EQ(mNode->GetFirstKeyTime(), DezTime(0));
    EXPECT_EQ(mNode->GetLastKeyTime(), DezTime(20));
    // The mask leaves out Y, which has the key at 20, so the last key becomes X's at 10.
    bool mask[4] = {true, false, true, true};
    EXPECT_EQ(mNode->GetFirstKeyTime(mask), DezTime(0));
    EXPECT_EQ(mNode->GetLastKeyTime(mask), DezTime(10));

    // The search goes strictly past the given time: from 5 it finds 10, not the key at 5 itself.
    // When there is no later key, as from 20, the last key is returned, and the backward search
    // mirrors this at 0.
    EXPECT_EQ(mNode->GetNextKeyTime(5), DezTime(10));
    EXPECT_EQ(mNode->GetNextKeyTime(20), DezTime(20));
    EXPECT_EQ(mNode->GetNextKeyTime(-3), DezTime(0));
    EXPECT_EQ(mNode->GetPrevKeyTime(10), DezTime(5));
    EXPECT_EQ(mNode->GetPrevKeyTime(0), DezTime(0));
    EXPECT_EQ(mNode->GetPrevKeyTime(100), DezTime(20));
    EXPECT_EQ(mNode->GetPrevKeyTime(100, mask), DezTime(10));

    // A layer key before the base layer's next key counts only with layers.
    KFCurveNode* layer = mNode->LayerCreate(1, true);
    AddKey(layer->Get(2)->FCurveGet(), 7, 0.0f);
    EXPECT_EQ(mNode->GetNextKeyTime(5, nullptr, true), DezTime(7));
    EXPECT_EQ(mNode->GetNextKeyTime(5, nullptr, false), DezTime(10));
    // Time 30 lies past the last base key, so with layers the search from 20 no longer stays at
    // 20.
    AddKey(layer->Get(2)->FCurveGet(), 30, 0.0f);
    EXPECT_EQ(mNode->GetNextKeyTime(20, nullptr, true), DezTime(30));
    EXPECT_EQ(mNode->GetLastKeyTime(nullptr, true), DezTime(30));
}

TEST_F(KFCurveNodeKeys, CountsWithAndWithoutLayers)
{
    EXPECT_EQ(mNode->KeyGetCount(), 4);
    KFCurveNode* one = mNode->LayerCreate(1, true);
    KFCurveNode* two = one->LayerCreate(2, true);
    AddKey(one->Get(0)->FCurveGet(), 1, 0.0f);
    AddKey(two->Get(1)->FCurveGet(), 1, 0.0f);
    AddKey(two->Get(1)->FCurveGet(), 2, 0.0f);
    EXPECT_EQ(mNode->KeyGetCount(false), 4);
    // The base has 2 + 2 keys and the layers add 1 and 2, which makes 7.
    EXPECT_EQ(mNode->KeyGetCount(true), 7);
    EXPECT_EQ(mNode->KeyGetCountOnChild(1), 4);
    EXPECT_EQ(mNode->KeyGetCountOnChild(2), 0);

    int curves, total, minimum, maximum;
    mNode->KeyGetCount(curves, total, minimum, maximum);
    EXPECT_EQ(curves, 3);
    EXPECT_EQ(total, 4);
    // Z has a curve but no keys, so it counts as a curve and brings the minimum down to 0.
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 2);

    KFCurveNode* bare = KFCurveNodeCreate("bare", nullptr, 0, 0);
    bare->KeyGetCount(curves, total, minimum, maximum);
    EXPECT_EQ(curves, 0);
    EXPECT_EQ(total, 0);
    // With no curves, minimum and maximum keep their starting extremes, so a minimum above the
    // maximum means that nothing was counted.
    EXPECT_EQ(minimum, INT_MAX);
    EXPECT_EQ(maximum, INT_MIN);
    DezTime start(3), stop(4);
    // Without keys the interval query fails and leaves both times as they were. GetTimeSpan below
    // overwrites them with a reversed, infinite span instead.
    EXPECT_FALSE(bare->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, DezTime(3));
    EXPECT_EQ(stop, DezTime(4));
    bare->GetTimeSpan(start, stop);
    EXPECT_EQ(start, DezTimeInfinite);
    EXPECT_EQ(stop, DezTimeMinusInfinite);
    bare->Destroy();
}

TEST_F(KFCurveNodeKeys, AnimationIntervalWidensOverLayers)
{
    KFCurveNode* layer = mNode->LayerCreate(1, true);
    AddKey(layer->Get(2)->FCurveGet(), -4, 0.0f);
    // The times passed in are part of the result: 2 to 3 grows to -4 to 20, because the layer has
    // a key at -4 and Y has one at 20.
    DezTime start(2), stop(3);
    EXPECT_TRUE(mNode->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, DezTime(-4));
    EXPECT_EQ(stop, DezTime(20));
    // An interval that already covers the keys is not shrunk to them.
    start = DezTime(-10);
    stop = DezTime(50);
    EXPECT_TRUE(mNode->GetAnimationInterval(start, stop));
    EXPECT_EQ(start, DezTime(-10));
    EXPECT_EQ(stop, DezTime(50));
}

TEST_F(KFCurveNodeKeys, DefaultValuesAndKeysForEveryChannel)
{
    double values[3] = {1, 2, 3};
    EXPECT_EQ(mNode->SetValue(values), values + 3);
    EXPECT_EQ(Z()->GetValue(), 3.0f);
    double read[3] = {};
    EXPECT_EQ(mNode->GetValue(read), read + 3);
    EXPECT_EQ(read[1], 2.0);

    double keys[3] = {7, 8, 9};
    EXPECT_EQ(mNode->KeyAdd(100, keys), keys + 3);
    ASSERT_EQ(Z()->KeyGetCount(), 1);
    const KFCurveKey key = Z()->KeyGet(0);
    EXPECT_EQ(key.mValue, 9.0f);
    // Only the low 16 bits are compared, so higher flag bits may differ without failing the test.
    EXPECT_EQ(key.mFlags & 0xffff, 0x2108);
    EXPECT_EQ(key.mWeight[0], 3333);

    double more[3] = {10, 11, 12};
    EXPECT_EQ(mNode->KeyAppend(200, more), more + 3);
    EXPECT_EQ(Z()->KeyGetCount(), 2);
    EXPECT_EQ(Z()->KeyGet(1).mValue, 12.0f);
}

TEST_F(KFCurveNodeKeys, ContinuousAppendStaysNearThePreviousKey)
{
    KFCurveNode* rotation = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Rotation"), "R");
    rotation->CreateFCurve();
    double first[3] = {350, 0, 0};
    // The first key is appended as given, since there is no previous key to stay near.
    rotation->KeyAppend(0, first, false);
    double second[4] = {10, 0, 0, 0};
    // The angle 10 is stored as 370, which is 20 away from the previous 350 instead of 340. Three
    // of the four numbers are consumed, one per channel.
    EXPECT_EQ(rotation->KeyAppend(100, second, true), second + 3);
    EXPECT_NEAR(rotation->Get(0)->FCurveGet()->KeyGet(1).mValue, 370.0f, 1e-3);
    rotation->Destroy();
}

TEST_F(KFCurveNodeKeys, ExtrapolationRespectsTheLock)
{
    KFCurveNode* x = mNode->Get(0);
    x->UserLockAdd();
    // The second argument makes the call respect the lock, so the locked channel refuses and its
    // curve stays unchanged. With false the same call goes through.
    EXPECT_FALSE(x->SetPreExtrapolation(2, true));
    EXPECT_NE(X()->mPreExtrapolation, 2);
    EXPECT_TRUE(x->SetPreExtrapolation(2, false));
    EXPECT_EQ(X()->mPreExtrapolation, 2);
    // The lock is still held, so leaving out the second argument does not respect it.
    EXPECT_TRUE(x->SetPostExtrapolationCount(5));
    EXPECT_EQ(X()->mPostExtrapolationCount, 5);
    EXPECT_FALSE(mNode->SetPostExtrapolation(2)); // no own curve
}

TEST_F(KFCurveNodeKeys, TransformCurvesNeedAllNine)
{
    KFCurveNode* model = KFCurveNodeCreate("Model", nullptr, 0, 0);
    KFCurveNode* names[3];
    const char* types[3] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
    for (int c = 0; c < 3; ++c)
    {
        names[c] = FCurveNodeCreateFromDataType(KDataTypeGet(types[c]), types[c]);
        names[c]->CreateFCurve();
        // The model takes the three nodes as children, and destroying the model at the end is all
        // the cleanup the test does.
        model->Add(names[c]);
    }
    KFCurve* t[3] = {};
    KFCurve* r[3] = {};
    KFCurve* s[3] = {};
    EXPECT_TRUE(model->GetTransformCurves(t, r, s));
    EXPECT_EQ(s[2], names[2]->Get(2)->FCurveGet());

    KFCurve* t2[3] = {};
    // Without the third translation channel the query fails, but the curves found before the gap
    // are still handed out and the missing entry stays null.
    names[0]->Delete(2);
    EXPECT_FALSE(model->GetTransformCurves(t2, r, s));
    EXPECT_EQ(t2[0], names[0]->Get(0)->FCurveGet());
    EXPECT_EQ(t2[1], names[0]->Get(1)->FCurveGet());
    EXPECT_EQ(t2[2], nullptr);
    model->Destroy();
}

TEST_F(KFCurveNodeKeys, SampledDataNeedsRegularPlottedKeys)
{
    KFCurveNode* node = KFCurveNodeCreate("n", nullptr, 0, 0);
    KFCurveNode* child = node->FindOrCreate("X", true);
    // The times are evenly spaced by 100 while the values 0, 1, 4, 9 and 16 are not, so the
    // spacing is what decides. A period of 100 is accepted and 99 is too short.
    for (int i = 0; i < 5; ++i)
        child->FCurveGet()->KeyAppendFast(DezTime(i * 100), float(i * i));
    EXPECT_TRUE(node->LookLikeSampledData(DezTime(100)));
    EXPECT_FALSE(node->LookLikeSampledData(DezTime(99)));
    node->Destroy();
}

} // namespace
} // namespace diviva
