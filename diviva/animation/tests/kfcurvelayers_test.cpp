// Layer value arithmetic: composition and inversion by layer type, evaluating a
// selection of layers, solving one layer, the time-warp set, axis alignment.
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/tests/kfcurvenodetesthelpers.h"
#include "diviva/objects/dezmultimap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace diviva;
using namespace diviva::kftest;

namespace
{

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class KFLayerMath : public KFNodeTest
{
};

TEST_F(KFLayerMath, ComposeAndInvertByLayerType)
{
    // As the rows show, types 0 and 1 add, 3 multiplies, 2 composes rotations in degrees and 4
    // composes quaternions with the scalar part last. The inverse is accordingly the negative, the
    // reciprocal, the opposite rotation or the quaternion with its vector part negated.
    struct Case
    {
        int type;
        std::vector<double> a, b, composed, inverseOfA;
    };
    // Sine and cosine of 45 degrees, so {h, 0, 0, h} is a quarter turn about X.
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {0, {1, 2, 3}, {10, 20, 30}, {11, 22, 33}, {-1, -2, -3}},
        {1, {1, -2, 3}, {-1, 2, 0.5}, {0, 0, 3.5}, {-1, 2, -3}},
        {3, {2, 3, 4}, {0.5, 2, 0.25}, {1, 6, 1}, {0.5, 1.0 / 3.0, 0.25}},
        {3, {2, 4, 0.5}, {1, 1, 1}, {2, 4, 0.5}, {0.5, 0.25, 2}},
        {2, {90, 0, 0}, {-90, 0, 0}, {0, 0, 0}, {-90, 0, 0}},
        {4, {0, 0, 0, 1}, {h, 0, 0, h}, {h, 0, 0, h}, {0, 0, 0, 1}},
        {4, {h, 0, 0, h}, {0, 0, 0, 1}, {h, 0, 0, h}, {-h, 0, 0, h}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("type " + std::to_string(c.type) + " a0 " + std::to_string(c.a[0]));
        std::vector<double> zeros(c.a.size(), 0.0);
        // The node supplies only the type and the channel count. Its own values are 0 and the
        // operands come from the arrays.
        KFCurveNode* node = c.a.size() == 4 ? Node(c.type, {0, 0, 0, 0}) : Node(c.type, {0, 0, 0});
        // The fill value 99 exposes a channel that the call leaves unwritten.
        std::vector<double> out(c.a.size(), 99.0);
        AddValuesAlongLayerType(node, out.data(), c.a.data(), c.b.data());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.composed[i], 1e-9) << i;
        std::vector<double> inv = c.a;
        InverseValuesAlongLayerType(node, inv.data(), inv.data()); // in place
        for (size_t i = 0; i < inv.size(); ++i)
            EXPECT_NEAR(inv[i], c.inverseOfA[i], 1e-9) << i;
    }
    // Outside 0..4 nothing is written.
    KFCurveNode* odd = Node(7, {1, 2, 3});
    double a[3] = {1, 2, 3}, out[3] = {5, 5, 5};
    AddValuesAlongLayerType(odd, out, a, a);
    InverseValuesAlongLayerType(odd, out, a);
    EXPECT_EQ(out[0], 5.0);
}

TEST_F(KFLayerMath, SingleChannelNodeComposesItsOwnValueOnce)
{
    KFCurveNode* s = Single(1, 0.0);
    double a[1] = {2}, b[1] = {3};
    // The output is also the first operand. Composing the value a second time would give 2 + 3 + 3
    // = 8 instead of 5.
    AddValuesAlongLayerType(s, a, a, b);
    EXPECT_EQ(a[0], 5.0);
    KFCurveNode* m = Single(3, 0.0);
    double c[1] = {2};
    AddValuesAlongLayerType(m, c, c, b);
    EXPECT_EQ(c[0], 6.0);
    InverseValuesAlongLayerType(m, c, c);
    EXPECT_DOUBLE_EQ(c[0], 1.0 / 6.0);
}

TEST_F(KFLayerMath, EvaluatingASelectionComposesOnlyListedLayers)
{
    // Id 0 stands for the node itself, so {0, 2} gives 1 + 100 = 101. No list means all layers,
    // 111, and an id that does not exist leaves the starting values.
    KFCurveNode* n = Node(1, {1, 2, 3});
    Layer(n, 1, {10, 20, 30});
    Layer(n, 2, {100, 200, 300});
    struct Case
    {
        std::vector<int> ids; // empty: no list
        bool list;
        double x;
    };
    const Case cases[] = {
        {{}, false, 111}, {{0, 2}, true, 101}, {{1}, true, 10}, {{2}, true, 100}, {{3}, true, 0}};
    for (const Case& c : cases)
    {
        DezArray<int> ids;
        for (int id : c.ids)
            ids.Add(id);
        double values[4];
        // The evaluation composes onto what the array already holds, so it has to start from the
        // neutral values of the node's type.
        n->GetZeroValues(values);
        KFCurve_CandidateEvaluateInLayersRecursive(n, values, Seconds(0), c.list ? &ids : nullptr, 0,
                                                   nullptr);
        EXPECT_DOUBLE_EQ(values[0], c.x) << c.ids.size();
    }
    // This node's only layer has id 2. Asking for id 1 must find nothing, which shows that layers
    // are matched by id and not by position.
    KFCurveNode* gap = Node(1, {1, 1, 1}, "Gap");
    Layer(gap, 2, {5, 5, 5});
    DezArray<int> one;
    one.Add(1);
    double values[4] = {0, 0, 0, 0};
    KFCurve_CandidateEvaluateInLayersRecursive(gap, values, Seconds(0), &one, 0, nullptr);
    EXPECT_EQ(values[0], 0.0);
}

TEST_F(KFLayerMath, SolvingFindsTheLayerBetweenBelowAndAbove)
{
    // Additive: total 10 over below 3 and above 4 leaves 3.
    KFCurveNode* t = Node(1, {3, 0, 0});
    Layer(t, 1, {0, 0, 0});
    Layer(t, 2, {4, 0, 0});
    DezArray<KFCurveNode*> below, above;
    // Splits the stack around layer 1: the node itself goes below and layer 2 above. Layer 1 is in
    // neither list, since its value is the unknown: 10 - 3 - 4 = 3.
    KFCurve_PrepareForSolving(t, nullptr, 1, below, above);
    ASSERT_EQ(below.GetCount(), 1);
    ASSERT_EQ(above.GetCount(), 1);
    EXPECT_EQ(above[0]->GetLayerID(), 2);
    const double total[4] = {10, 1, 2, 0};
    const double previous[4] = {0, 0, 0, 1};
    double result[4];
    KFCurve_CandidateSolveInLayers(t, result, total, Seconds(0), below, above, 1, nullptr, previous);
    EXPECT_DOUBLE_EQ(result[0], 3.0);
    EXPECT_DOUBLE_EQ(result[1], 1.0);

    // Rotation with nothing around: the total itself, made continuous with the previous value.
    KFCurveNode* r = Node(2, {0, 0, 0}, "R");
    DezArray<KFCurveNode*> none, none2;
    const double angles[4] = {350, 0, 0, 0};
    const double near360[4] = {355, 0, 0, 0};
    KFCurve_CandidateSolveInLayers(r, result, angles, Seconds(0), none, none2, 0, nullptr, near360);
    EXPECT_NEAR(result[0], 350.0, 1e-9);
    const double near0[4] = {-5, 0, 0, 0};
    // With -5 as the previous value, 350 is replaced by the same angle one turn lower, -10, which
    // is 5 degrees away instead of 355.
    KFCurve_CandidateSolveInLayers(r, result, angles, Seconds(0), none, none2, 0, nullptr, near0);
    EXPECT_NEAR(result[0], -10.0, 1e-9);
}

TEST_F(KFLayerMath, WideNodesComposeEveryChannel)
{
    // A matrix-like node of sixteen channels and a layer of the same width.
    KFCurveNode* m = Node(1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "M");
    Layer(m, 1, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    ASSERT_GE(KFCurveNodeValueCount(m), 16);
    // The buffer is sized from the node's value count; the four-element arrays of the other tests
    // would be too small for sixteen channels.
    std::vector<double> values(KFCurveNodeValueCount(m), 0.0);
    m->GetZeroValues(values.data());
    KFCurve_CandidateEvaluateInLayersRecursive(m, values.data(), Seconds(0), nullptr, 0, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(values[i], 3.0) << i;
}

TEST_F(KFLayerMath, TimeWarpSetLooksUpBothWays)
{
    KFCurveNode* warp = Node(0, {}, "W");
    KFCurveNode* other = Node(0, {}, "O");
    int number = -1;
    EXPECT_EQ(KFCurve_FindTWFromNickNumber(4), nullptr);
    EXPECT_FALSE(KFCurve_FindNickNumberFromTW(number, warp));
    DezMultiMap set;
    // The set stores the node's address as an integer, so the reverse lookup finds a node by
    // identity, not by name or content.
    set.Add(4, reinterpret_cast<unsigned long long>(warp));
    KFCurve_SetTWSet(&set);
    EXPECT_EQ(KFCurve_FindTWFromNickNumber(4), warp);
    EXPECT_EQ(KFCurve_FindTWFromNickNumber(5), nullptr);
    EXPECT_TRUE(KFCurve_FindNickNumberFromTW(number, warp));
    EXPECT_EQ(number, 4);
    EXPECT_FALSE(KFCurve_FindNickNumberFromTW(number, other));
    EXPECT_FALSE(KFCurve_FindNickNumberFromTW(number, nullptr));
    // The set is a local variable, so it is unregistered before it goes out of scope.
    KFCurve_SetTWSet(nullptr);
    EXPECT_EQ(KFCurve_FindTWFromNickNumber(4), nullptr);
}

TEST_F(KFLayerMath, AxisAlignment)
{
    const double origin[3] = {1, 1, 1};
    // The points are taken relative to the origin, which makes the directions (2, 0, 0), (-5, 0,
    // 0) and (0, 4, 0). Their lengths differ on purpose of the check: only the direction may
    // affect the angles.
    const double x[3] = {3, 1, 1};
    const double minusX[3] = {-4, 1, 1};
    const double y[3] = {1, 5, 1};
    double out[3] = {7, 7, 7};
    EXPECT_TRUE(AxisAlignmentInEulerAngle(origin, x, x, out));
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[2], 0.0);
    // Opposite directions do not determine a single turning axis, so the test pins the X and Y
    // angles that the function settles on.
    EXPECT_TRUE(AxisAlignmentInEulerAngle(origin, x, minusX, out));
    EXPECT_EQ(out[0], 180.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_TRUE(AxisAlignmentInEulerAngle(origin, x, y, out));
    EXPECT_NEAR(out[0], 0.0, 1e-9);
    EXPECT_NEAR(out[1], 0.0, 1e-9);
    EXPECT_NEAR(out[2], 90.0, 1e-9);
}

} // namespace
