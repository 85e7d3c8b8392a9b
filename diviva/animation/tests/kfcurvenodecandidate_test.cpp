// Candidates of legacy curve nodes: solving one layer, setting totals, reading
// them back, keying them into a layer, clearing, saving and restoring states.
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/tests/kfcurvenodetesthelpers.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace diviva;
using namespace diviva::kftest;

namespace
{

// The tests put candidates, values proposed at a time but not yet keyed, on curve nodes of several
// layer types. The usual path is that CandidateSet stores a total for the whole layer stack, the
// total is solved for one layer by undoing the others, and the result then waits in that layer's
// curves until it is keyed or cleared. Keyed gives each base channel a key at time 0, because a
// channel without keys takes its solved value at once instead of holding a candidate. Expected
// numbers are worked out by hand from the base and layer values.
class KFCandidate : public KFNodeTest
{
protected:
    // A node of the type whose base channels are keyed (so they take candidates).
    KFCurveNode* Keyed(int type, std::initializer_list<double> values, const char* name = "N")
    {
        KFCurveNode* n = Node(type, values, name);
        int i = 0;
        // Channels are taken in list order, so the list must not be longer than the number of
        // channels the node has.
        for (double v : values)
            Key(n->Get(i++)->FCurveGet(), 0, static_cast<float>(v));
        return n;
    }
};

TEST_F(KFCandidate, SolvingALayerUndoesTheOthers)
{
    struct Case
    {
        int type;
        double base, other, total, expected;
    };
    // Types 1 and 0 subtract the other layers: 10 - 1 - 2 = 7 and 10 - (-1) - 4 = 7. Type 3
    // divides by them: 6 / (4 * 0.5) = 3.
    const Case cases[] = {{1, 1, 2, 10, 7}, {0, -1, 4, 10, 7}, {3, 4, 0.5, 6, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        KFCurveNode* n = Keyed(c.type, {c.base, c.base, c.base});
        // Layer 1 is the one being solved, so its own values must not enter the result. For type 3
        // its Y and Z are 0, and the expected 3 could not come out if they were multiplied in.
        Layer(n, 1, {c.type == 3 ? 1.0 : 0.0, 0, 0});
        Layer(n, 2, {c.other, c.other, c.other});
        const double total[4] = {c.total, c.total, c.total, 0};
        double out[4] = {0, 0, 0, 0};
        n->ComputeCandidateForLayer(out, total, Seconds(0), 1, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(out[i], c.expected) << i;
    }
    // A rotation layer with identity around it takes the total angles.
    KFCurveNode* r = Keyed(2, {0, 0, 0}, "R");
    Layer(r, 1, {0, 0, 0});
    const double angles[4] = {10, 20, 30, 0};
    double out[4];
    r->ComputeCandidateForLayer(out, angles, Seconds(0), 1, nullptr);
    EXPECT_NEAR(out[0], 10, 1e-9);
    EXPECT_NEAR(out[1], 20, 1e-9);
    EXPECT_NEAR(out[2], 30, 1e-9);
}

TEST_F(KFCandidate, SetOnAnUpperLayerNodeConsumesNothing)
{
    KFCurveNode* n = Keyed(1, {1, 2, 3});
    KFCurveNode* layer = Layer(n, 1, {0, 0, 0});
    double values[3] = {4, 5, 6};
    // The returned pointer tells how many values were consumed. A node on an upper layer hands
    // back the pointer it was given and stores nothing, while the base node below advances by its
    // three channels.
    EXPECT_EQ(layer->CandidateSet(Seconds(0), values, 1), values);
    EXPECT_FALSE(layer->IsCandidate());
    EXPECT_EQ(n->CandidateSet(Seconds(0), values, 0), values + 3);
    EXPECT_TRUE(n->IsCandidate());
    // The array is one longer than the channel count, so the last -1 shows that reading back stops
    // after three values.
    double back[4] = {-1, -1, -1, -1};
    EXPECT_EQ(n->CandidateGet(back), back + 3);
    EXPECT_EQ(back[2], 6.0);
    EXPECT_EQ(back[3], -1.0);
}

TEST_F(KFCandidate, UnkeyedChannelsTakeTheirSolvedValueAtOnce)
{
    KFCurveNode* n = Node(1, {1, 1, 1});
    Key(n->Get(0)->FCurveGet(), 0, 1.0f); // only X has a key
    double values[3] = {10, 20, 30};
    n->CandidateSet(Seconds(0.5), values, 1);
    // The test never creates layer 1, so finding it here shows that CandidateSet made it.
    KFCurveNode* layer = n->LayerGet(1);
    ASSERT_NE(layer, nullptr);
    // The base value 1 is subtracted from the total: 20 - 1 = 19 for Y and 30 - 1 = 29 for Z.
    EXPECT_FLOAT_EQ(layer->Get(1)->FCurveGet()->GetValue(), 19.0f);
    EXPECT_FLOAT_EQ(layer->Get(2)->FCurveGet()->GetValue(), 29.0f);
    // The value went straight into the curve, so no candidate time is left behind to be keyed
    // later.
    EXPECT_EQ(layer->Get(1)->FCurveGet()->CandidateGetTime(), DezTimeInfinite);
    EXPECT_FLOAT_EQ(layer->Get(0)->FCurveGet()->GetValue(), 0.0f); // keyed: waits for its key
}

TEST_F(KFCandidate, KeyingATotalMakesTheStackReachIt)
{
    KFCurveNode* n = Keyed(1, {1, 2, 3});
    Layer(n, 1, {0, 0, 0});
    Layer(n, 2, {5, 5, 5});
    // Layer 1 needs keys of its own, otherwise its channels would take the solved values at once
    // and there would be no candidate to key.
    for (int i = 0; i < 3; ++i)
        Key(n->LayerGet(1)->Get(i)->FCurveGet(), 0, 0.0f);
    double total[3] = {10, 20, 30};
    n->CandidateSet(Seconds(1), total, 1);
    // Keying solves the stored total for layer 1, writes the result as keys at the candidate time
    // and then clears the candidate.
    EXPECT_TRUE(n->CandidateKey(nullptr, 1, nullptr, false, 0x8, 0x100, 0, true));
    EXPECT_FALSE(n->IsCandidate());
    KFCurve* x1 = n->LayerGet(1)->Get(0)->FCurveGet();
    ASSERT_EQ(x1->KeyGetCount(), 2);
    // X has 1 on the base and 5 on layer 2, so layer 1 must add 10 - 1 - 5 = 4 to reach the total.
    EXPECT_FLOAT_EQ(x1->InternalPriKeyGetPtr(1)->mValue, 4.0f);
    double values[4];
    n->GeneralEvaluate(values, Seconds(1));
    EXPECT_NEAR(values[0], 10, 1e-5);
    EXPECT_NEAR(values[1], 20, 1e-5);
    EXPECT_NEAR(values[2], 30, 1e-5);

    // Without a stored total and with no time, keying only clears.
    EXPECT_TRUE(n->CandidateKey(nullptr, 1, nullptr, false, 0x8, 0x100, 0, true, DezTimeInfinite));
    EXPECT_EQ(x1->KeyGetCount(), 2);
}

TEST_F(KFCandidate, QuaternionTotalsHoldTheAnglesGiven)
{
    // The node has four component channels, starting at the identity rotation, yet candidates are
    // passed to it and read from it as three angles.
    KFCurveNode* q = Keyed(4, {0, 0, 0, 1}, "Q");
    double angles[3] = {30, 40, 50};
    EXPECT_EQ(q->CandidateSet(Seconds(0), angles, 0), angles + 3);
    const double* total = q->GetCandidateTotalValue();
    EXPECT_EQ(total[0], 30.0);
    EXPECT_EQ(total[1], 40.0);
    EXPECT_EQ(total[2], 50.0);
    double back[3];
    EXPECT_EQ(q->CandidateGet(back), back + 3);
    EXPECT_EQ(back[1], 40.0);

    DezAMatrix m;
    m.SetR(DezVector4(30, 40, 50, 0));
    const DezQuaternion expected = m.GetQ();
    // The channels' totals are the quaternion's components.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(q->Get(i)->GetCandidateTotalValue()[0], expected[i], 1e-9) << i;

    // The solve reads the total as angles: the converted layer holds the same rotation.
    q->FromTotalCandidateToSpecificCandidate(0);
    EXPECT_EQ(q->GetCandidateSpecificMethod(), 3);
    DezQuaternion solved;
    for (int i = 0; i < 4; ++i)
        solved[i] = q->Get(i)->FCurveGet()->CandidateGet();
    // A quaternion and its negative describe the same rotation, so only the size of the dot
    // product counts; it is 1 for equal unit rotations.
    EXPECT_NEAR(std::fabs(solved.DotProduct(expected)), 1.0, 1e-6);
}

TEST_F(KFCandidate, WideNodesSolveEveryChannel)
{
    KFCurveNode* m = Keyed(1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "M");
    Layer(m, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<double> total(16, 5.0), out(16, 0.0);
    // Called directly with sixteen totals, the solve covers all sixteen channels: 5 - 1 = 4 in
    // each.
    m->ComputeCandidateForLayer(out.data(), total.data(), Seconds(0), 1, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], 4.0) << i;
    EXPECT_EQ(m->CandidateSet(Seconds(0), total.data(), 1), total.data() + 16);
    std::vector<double> back(16, -1.0);
    // Four totals are kept, and exactly as many are reported as written.
    EXPECT_EQ(m->CandidateGet(back.data()), back.data() + 4);
    EXPECT_EQ(back[4], -1.0);
    m->FromTotalCandidateToSpecificCandidate(1);
    DezTime time;
    // The first four entries held the total 5 after CandidateGet, so reading 4 there proves that
    // the solved layer values were fetched. The returned pointer still advances over all sixteen
    // channels.
    EXPECT_EQ(m->CandidateGetSpecificLayer(back.data(), time, 1), back.data() + 16);
    EXPECT_EQ(time, Seconds(0));
    // Only four totals are kept: the channels past them are solved from 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], i < 4 ? 4.0 : -1.0) << i;
}

TEST_F(KFCandidate, ClearingAMissingLayerChangesNothing)
{
    KFCurveNode* n = Keyed(1, {1, 2, 3});
    KFCurveNode* one = Layer(n, 1, {0, 0, 0});
    KFCurveNode* three = Layer(n, 3, {0, 0, 0});
    double values[3] = {7, 8, 9};
    one->CandidateSetSpecificLayer(Seconds(0), values, 1);
    three->CandidateSetSpecificLayer(Seconds(0), values, 3);
    // Id 2 falls in the gap between layers 1 and 3. Neither neighbour may be cleared in its place,
    // so both keep their candidate time.
    n->CandidateClear(2, false);
    EXPECT_EQ(one->Get(0)->FCurveGet()->CandidateGetTime(), Seconds(0));
    EXPECT_EQ(three->Get(0)->FCurveGet()->CandidateGetTime(), Seconds(0));
    // With true the clearing goes on to the layers above, so layer 3 loses its candidate as well,
    // across the missing id 2.
    n->CandidateClear(1, true);
    EXPECT_EQ(one->Get(0)->FCurveGet()->CandidateGetTime(), DezTimeInfinite);
    EXPECT_EQ(three->Get(0)->FCurveGet()->CandidateGetTime(), DezTimeInfinite);
}

TEST_F(KFCandidate, RestoringAStateDropsLaterLayers)
{
    KFCurveNode* n = Keyed(1, {1, 2, 3});
    Layer(n, 2, {0, 0, 0});
    double values[3] = {4, 5, 6};
    // This total is what the state must bring back. It is set before the state is taken, while
    // layer 2 is the only upper layer.
    n->CandidateSet(Seconds(2), values, 0);
    KFCurveNodeCandidateState* state = KFCurveNodeCandidateState::Create();
    n->GetCandidateState(*state);

    n->CandidateClear(0, true);
    double other[3] = {9, 9, 9};
    // Setting a candidate on a missing layer creates that layer, so 1 and 5 come into being after
    // the state was taken.
    n->CandidateSetSpecificLayer(Seconds(3), other, 1);
    n->CandidateSetSpecificLayer(Seconds(3), other, 5);
    n->CandidateSetSpecificLayer(Seconds(3), other, 0);
    EXPECT_EQ(n->Get(1)->FCurveGet()->CandidateGetTime(), Seconds(3));
    ASSERT_NE(n->LayerGet(1), nullptr);
    ASSERT_NE(n->LayerGet(5), nullptr);

    // Layers that the state does not know are removed whatever their id: 1 and 5 go, while 2,
    // which existed when the state was taken, stays.
    n->SetCandidateState(*state, true);
    EXPECT_EQ(n->LayerGet(1), nullptr);
    EXPECT_EQ(n->LayerGet(5), nullptr);
    ASSERT_NE(n->LayerGet(2), nullptr);
    EXPECT_TRUE(n->IsCandidate());
    EXPECT_EQ(n->GetCandidateTotalTime(), Seconds(2));
    EXPECT_EQ(n->Get(1)->GetCandidateTotalValue()[0], 5.0);
    // The state held a total but no candidate on the base curves, so the one set at 3 s is gone
    // and the curve's own value is still 2.
    EXPECT_EQ(n->Get(1)->FCurveGet()->CandidateGetTime(), DezTimeInfinite);
    EXPECT_EQ(n->Get(1)->FCurveGet()->GetValue(), 2.0f);
    // A state obtained from Create is released through Destroy, not with delete.
    KFCurveNodeCandidateState::Destroy(state);
}

} // namespace
