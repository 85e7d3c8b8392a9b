// The matrix converter: refusals, key timing of the resampling and the conversion of
// a rotation pivot into plain translation and rotation keys.
#include "diviva/constraints/dezanimcurvefiltermatrixconverter.h"

#include "curvefiltertestfixture.h"
#include "diviva/objects/dezstatus.h"

#include <cmath>

using namespace diviva;
using namespace diviva::test;

namespace
{

using Def = DezAnimCurveDef;

// Curve nodes and a preset converter shared by the tests. A test calls Animate() or fills nodes
// itself before Apply(), since the array starts out null.
struct MatrixConverterTest : CurveFilterTest
{
    // The node's three curve nodes; the rotation X curve keyed from 0 to `seconds`.
    void Animate(double seconds, double firstKey = 0.0)
    {
        DezNode* node = Node();
        nodes[0] = DezAnimCurveNode::CreateTypedCurveNode(node->LclTranslation, scene);
        nodes[1] = DezAnimCurveNode::CreateTypedCurveNode(node->LclRotation, scene);
        nodes[2] = DezAnimCurveNode::CreateTypedCurveNode(node->LclScaling, scene);
        // Rotation X is the one channel given a curve; translation and scaling have none, so a
        // test can tell which curves the converter adds.
        rotationX = nodes[1]->CreateCurve(nodes[1]->GetName(), 0u);
        Fill(rotationX, {{firstKey, 0.0f}, {seconds, 90.0f}});
    }
    DezAnimCurveFilterMatrixConverter Converter()
    {
        // With the key reducer and unroll off, key counts follow from the period: one second at
        // 1/30 s gives 30 steps and 31 keys.
        DezAnimCurveFilterMatrixConverter converter;
        DezTime period = Seconds(1.0 / 30.0);
        converter.SetResamplingPeriod(period);
        converter.SetApplyConstantKeyReducer(false);
        converter.SetApplyUnroll(false);
        return converter;
    }

    // In the order translation, rotation, scaling, as the tests hand them to the converter.
    DezAnimCurveNode* nodes[3] = {};
    DezAnimCurve* rotationX = nullptr;
};

} // namespace

TEST_F(MatrixConverterTest, EqualCellsChangeNothingButDropEmptyCurves)
{
    Animate(1.0);
    DezAnimCurveFilterMatrixConverter converter = Converter();
    DezStatus status;
    // NeedApply() answers true although Apply() then finds nothing to change, so a true answer
    // does not promise new keys.
    EXPECT_TRUE(converter.NeedApply(nodes, &status));
    EXPECT_FALSE(converter.Apply(nodes, &status));
    EXPECT_STREQ(status.GetErrorString(), "No key were changed by filter");
    EXPECT_EQ(nodes[1]->GetCurve(0u, 0u), rotationX);
    EXPECT_EQ(rotationX->KeyGetCount(), 2);
    EXPECT_EQ(nodes[0]->GetCurve(0u, 0u), nullptr); // made for the walk, then dropped

    DezAnimCurve* eight[8] = {};
    // Three nodes of three channels make nine curves; an array of eight is refused by its count.
    EXPECT_FALSE(converter.Apply(eight, 8, &status));
    EXPECT_STREQ(status.GetErrorString(), "9 curves required");
    DezAnimCurveNode* missing[3] = {nodes[0], nullptr, nodes[2]};
    EXPECT_FALSE(converter.NeedApply(missing, &status));
    EXPECT_FALSE(converter.Apply(missing, &status));
}

TEST_F(MatrixConverterTest, SamplesEveryPeriodAndEndsOnTheLastKey)
{
    struct Case
    {
        bool lastExactly;
        double firstKey;
        int keys;
        double firstTime, lastTime;
    };
    // From 0 to 1 s there are 30 periods, hence 31 keys. A first key at 0.51 s lies at frame 15.3,
    // so sampling starts on frame 15, at 0.5 s, and the 15 periods left give 16 keys.
    const Case cases[] = {{true, 0.0, 31, 0.0, 1.0},
                          {false, 0.0, 31, 0.0, 1.0},
                          {true, 0.51, 16, 0.5, 1.0}}; // starts on the frame below 0.51 s
    for (const Case& c : cases)
    {
        Animate(1.0, c.firstKey);
        DezAnimCurveFilterMatrixConverter converter = Converter();
        // No matrix is set here, so without forcing, Apply() would return false and leave the two
        // original keys.
        converter.SetForceApply(true);
        converter.SetGenerateLastKeyExactlyAtEndTime(c.lastExactly);
        ASSERT_TRUE(converter.Apply(nodes, nullptr));
        EXPECT_EQ(rotationX->KeyGetCount(), c.keys) << c.firstKey;
        EXPECT_NEAR(rotationX->KeyGetTime(0).GetSecondDouble(), c.firstTime, 1e-6);
        EXPECT_NEAR(rotationX->KeyGetTime(rotationX->KeyGetCount() - 1).GetSecondDouble(), c.lastTime, 1e-6);
        EXPECT_NEAR(rotationX->KeyGetValue(rotationX->KeyGetCount() - 1), 90.0, 1e-4);
    }
}

TEST_F(MatrixConverterTest, ChannelValuesAloneAreConvertedWithoutKeys)
{
    DezNode* node = Node();
    node->LclScaling.Set(DezDouble3(0, 2, 2)); // a zero scale reads as 1
    // Made after the scaling is set, so that the channels start from 0, 2, 2.
    for (int i = 0; i < 3; ++i)
        nodes[i] = DezAnimCurveNode::CreateTypedCurveNode(i == 0   ? node->LclTranslation
                                                          : i == 1 ? node->LclRotation
                                                                   : node->LclScaling,
                                                          scene);
    DezAnimCurveFilterMatrixConverter converter = Converter();
    DezAMatrix offset;
    offset.SetT(DezVector4(1, 2, 3));
    // The destination has no such offset, so it must move into the translation: 0 + 1 = 1 on X and
    // 0 + 3 = 3 on Z.
    converter.SetSourceMatrix(DezAnimCurveFilterMatrixConverter::eBeforeTranslation, offset);
    ASSERT_TRUE(converter.Apply(nodes, nullptr));
    EXPECT_NEAR(nodes[0]->GetChannelValue<double>(0u, 0.0), 1.0, 1e-9);
    EXPECT_NEAR(nodes[0]->GetChannelValue<double>(2u, 0.0), 3.0, 1e-9);
    EXPECT_NEAR(nodes[2]->GetChannelValue<double>(0u, 0.0), 1.0, 1e-9);
    EXPECT_NEAR(nodes[2]->GetChannelValue<double>(1u, 0.0), 2.0, 1e-9);
    EXPECT_EQ(nodes[1]->GetCurve(0u, 0u), nullptr);
}

// A rotation pivot folds into translation keys: each sample's plain T . R equals the
// source's T . P . R . P^-1.
TEST_F(MatrixConverterTest, RotationPivotBecomesTranslationKeys)
{
    Animate(1.0);
    DezAnimCurveFilterMatrixConverter converter = Converter();
    converter.SetResampleTranslation(false); // the pivot switches it back on
    DezAMatrix pivot;
    pivot.SetT(DezVector4(0, 5, 0));
    // The translation that replaces the pivot is P - R * P. For P = (0, 5, 0) and 90 degrees about
    // X, R * P is (0, 0, 5), which leaves (0, 5, -5).
    converter.SetSourceMatrix(DezAnimCurveFilterMatrixConverter::eRotationPivot, pivot);
    ASSERT_TRUE(converter.Apply(nodes, nullptr));
    DezAnimCurve* tx = nodes[0]->GetCurve(0u, 0u);
    DezAnimCurve* ty = nodes[0]->GetCurve(1u, 0u);
    DezAnimCurve* tz = nodes[0]->GetCurve(2u, 0u);
    ASSERT_NE(ty, nullptr);
    ASSERT_EQ(ty->KeyGetCount(), 31);
    for (int k = 0; k < 31; k += 5)
    {
        // The angle comes from the resampled key, so the check does not depend on how the curve
        // was interpolated.
        const double angle = rotationX->KeyGetValue(k);
        DezAMatrix r;
        r.SetR(DezVector4(angle, 0, 0));
        const DezAMatrix expected = pivot * r * pivot.Inverse();
        DezAMatrix t;
        // The pivot moves nothing along X, so a missing curve is accepted and counts as 0.
        t.SetT(DezVector4(tx ? tx->KeyGetValue(k) : 0.0, ty->KeyGetValue(k), tz ? tz->KeyGetValue(k) : 0.0));
        const DezAMatrix actual = t * r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(actual.Get(row, col), expected.Get(row, col), 1e-4) << k;
    }
    EXPECT_TRUE(converter.GetResampleTranslation());
}
