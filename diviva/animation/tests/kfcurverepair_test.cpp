// Smart-plot repairs: merging layered constant keys, breaking tangents toward a
// reference, and adding keys for fidelity (with the windowed pass checked against
// the interval-by-interval form).
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/tests/kfcurvenodetesthelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace diviva;
using namespace diviva::kftest;

namespace
{

// Gives 120 × 1176000 = 141120000 ticks per second. The tests below pass it as the slope sampling
// step and as the time step of the fidelity pass, so expected key times are written as multiples
// of it.
constexpr long long kStep = 1176000; // 1/120 s
// 0x2 selects constant interpolation, and 0x100 makes the key hold the next key's value instead of
// its own. On a cubic key the same 0x100 bit means an auto tangent, so read it together with the
// interpolation bits.
constexpr int kConstantNext = 0x2 | 0x100;

class KFRepair : public KFNodeTest
{
protected:
    // Builds a merge destination shaped like the given node. CreateFCurve gives it a curve to
    // write to, and that curve starts without keys, so the exact key counts checked after the
    // merge measure the merge alone. The node goes through Keep, so the tests do not destroy it
    // themselves.
    KFCurveNode* EmptyCopy(KFCurveNode* node)
    {
        KFCurveNode* copy = Keep(node->CloneTemplate(false, false, false, -1));
        copy->CreateFCurve();
        return copy;
    }
};

// Sums two layers of next-value constant keys over 1 s to 1.5 s. When both layers step at 1 s, one
// next-value key can carry the step. When only the first does, the step becomes two standard
// constant keys. The keys at 2 s lie outside the merged span, so they add nothing to the count.
TEST_F(KFRepair, ConstantMergeOfTwoLayers)
{
    for (bool secondKeyed : {true, false})
    {
        SCOPED_TRACE(secondKeyed ? "both keyed" : "second not keyed");
        KFCurveNode* source = Node(1, {0});
        Key(source->Get(0)->FCurveGet(), 1, 2.0f, kConstantNext);
        Key(source->Get(0)->FCurveGet(), 2, 5.0f, kConstantNext);
        KFCurve* second = Layer(source, 1, {0})->Get(0)->FCurveGet();
        // Keyed at 0.5 s, the second layer already holds its next value, 1, when the first layer
        // steps at 1 s.
        Key(second, secondKeyed ? 1 : 0.5, 3.0f, kConstantNext);
        Key(second, 2, 1.0f, kConstantNext);
        KFCurveNode* merged = EmptyCopy(source);
        KFCURVE_ConstantCurveMerge(merged, source, Seconds(1), Seconds(1.5));
        KFCurve* out = merged->Get(0)->FCurveGet();
        ASSERT_EQ(out->KeyGetCount(), secondKeyed ? 1 : 2);
        const int flags = out->InternalPriKeyAttrGetPtr(0)->mFlags;
        EXPECT_EQ(out->InternalPriKeyGetPtr(0)->mTime, Seconds(1));
        EXPECT_EQ(flags & 0xE, 0x2);
        // The next-value bit survives only when both layers have a key at 1 s.
        EXPECT_EQ((flags & 0x100) != 0, secondKeyed);
        if (!secondKeyed)
        {
            // The value after the step follows one 1/120 s later, as a standard constant key.
            EXPECT_EQ(out->InternalPriKeyGetPtr(1)->mTime, Seconds(1) + DezTime(kStep));
            // After 1 s the first layer holds 5 (its key at 2 s) and the second holds 1, so the
            // merged value is 5 + 1 = 6.
            EXPECT_FLOAT_EQ(out->InternalPriKeyGetPtr(1)->mValue, 6.0f);
            EXPECT_EQ(out->InternalPriKeyAttrGetPtr(1)->mFlags & 0x10E, 0x2);
        }
    }
}

TEST_F(KFRepair, BreakingTangentsFollowsTheReference)
{
    KFCurve* target = KFCurveCreate();
    KFCurve* reference = KFCurveCreate();
    Key(reference, 0, 0.0f);
    Key(reference, 1, 1.0f);
    Key(reference, 2, 0.0f);
    // Auto keys on the reference: flat at the peak, where the reference rises then falls.
    Key(target, 0, 0.0f, 0x2108);
    Key(target, 1, 1.0f, 0x2108);
    Key(target, 2, 0.0f, 0x2108);
    // Sampled 1/120 s to each side of the peak, the reference reads 119/120, giving slopes of (1 -
    // 119/120) × 120 = 1 on the left and -1 on the right. Both differ from the flat auto tangent
    // by 1, above the threshold of 0.5, so the key is broken.
    KFCURVE_BreakTangentAt(1, target, reference, DezTime(kStep), 0.5);
    // 0x0C00 is the user tangent bit 0x400 plus the break bit 0x800. The comparison covers the
    // whole 0x7F00 mask, so the earlier 0x2100 bits must be gone too.
    EXPECT_EQ(target->InternalPriKeyAttrGetPtr(1)->mFlags & 0x7F00, 0x0C00);
    EXPECT_NEAR(target->KeyGetLeftDerivative(1), 1.0f, 1e-3);
    EXPECT_NEAR(target->KeyGetRightDerivative(1), -1.0f, 1e-3);

    // A key whose slopes already match is left alone; the first key measures its right side only.
    KFCurve* flat = KFCurveCreate();
    Key(flat, 0, 0.0f, 0x2108);
    Key(flat, 1, 0.0f, 0x2108);
    KFCurve* flatReference = KFCurveCreate();
    Key(flatReference, 0, 0.0f);
    Key(flatReference, 1, 0.0f);
    // Also serves for key 1 further down, because both keys are created with the same flags.
    const int flatFlags = flat->InternalPriKeyAttrGetPtr(0)->mFlags;
    KFCURVE_BreakTangentAt(0, flat, flatReference, DezTime(kStep), 0.1);
    EXPECT_EQ(flat->InternalPriKeyAttrGetPtr(0)->mFlags, flatFlags);
    KFCurve* rising = KFCurveCreate();
    Key(rising, 0, 0.0f);
    Key(rising, 1, 6.0f);
    // The reference climbs 6 in one second while the key is flat, so the difference of 6 exceeds
    // the threshold of 0.1.
    KFCURVE_BreakTangentAt(0, flat, rising, DezTime(kStep), 0.1);
    EXPECT_EQ(flat->InternalPriKeyAttrGetPtr(0)->mFlags & 0x7F00, 0x0C00);
    EXPECT_NEAR(flat->KeyGetRightDerivative(0), 6.0f, 1e-3);
    // Out of range or a non-positive step: nothing.
    KFCURVE_BreakTangentAt(5, flat, rising, DezTime(kStep), 0.1);
    KFCURVE_BreakTangentAt(1, flat, rising, DezTime(0), 0.1);
    EXPECT_EQ(flat->InternalPriKeyAttrGetPtr(1)->mFlags, flatFlags);
    // Curves made with KFCurveCreate belong to the test, unlike nodes passed through Keep.
    for (KFCurve* c : {target, reference, flat, flatReference, rising})
        c->Destroy();
}

TEST_F(KFRepair, FidelityTestsMidpointsAndStopsAtTwoSteps)
{
    KFCurve* reference = KFCurveCreate();
    Key(reference, 0, 0.0f);
    Key(reference, 0.5, 1.0f);
    Key(reference, 1, 0.0f);
    // In both spans the reference is well off the flat target at the midpoint: at 2/120 s it reads
    // about 0.033 and at 1/120 s about 0.017, against a tolerance of 0.001. The missing key in the
    // shorter span is therefore due to its length, not to a good match.
    for (long long span : {4 * kStep, 2 * kStep})
    {
        KFCurve* target = KFCurveCreate();
        Key(target, 0, 0.0f);
        Key(target, DezTime(span).GetSecondDouble(), 0.0f);
        KFCURVE_IncreaseFidelityRecursive(Seconds(0), DezTime(span), target, reference, 0.001, 2, false,
                                          DezTime(kStep), 1.0, false, nullptr, nullptr);
        // A span of two steps is never refined; four steps get their midpoint only.
        EXPECT_EQ(target->KeyGetCount(), span == 4 * kStep ? 3 : 2);
        if (target->KeyGetCount() == 3)
        {
            EXPECT_EQ(target->InternalPriKeyGetPtr(1)->mTime, DezTime(2 * kStep));
        }
        target->Destroy();
    }
    reference->Destroy();

    // Node a is built from three channel values and b from two. The key of 9 in b is far outside
    // the tolerance of 0.1 from the zeros in a, yet a must keep exactly its two keys.
    KFCurveNode* a = Node(1, {0, 0, 0});
    KFCurveNode* b = Node(1, {0, 0}, "B");
    Key(a->Get(0)->FCurveGet(), 0, 0);
    Key(a->Get(0)->FCurveGet(), 1, 0);
    Key(b->Get(0)->FCurveGet(), 0.5, 9);
    KFCURVE_IncreaseFidelity(a, b, 0.1, 2, true, DezTime(kStep), 1.0, true, nullptr, nullptr);
    EXPECT_EQ(a->Get(0)->FCurveGet()->KeyGetCount(), 2);
}

// The windowed pass gives what the interval-by-interval loop over the whole curve gives.
TEST_F(KFRepair, FidelityPassMatchesTheIntervalLoop)
{
    KFCurveNode* reference = Single(1, 0.0, "Reference");
    KFCurve* dense = reference->FCurveGet();
    // Fills 20 seconds with a key every 1/120 s. The i % 37 term adds a sawtooth that drops by
    // 0.36 every 37 keys, so the sine alone does not fit the reference within 0.05.
    for (int i = 0; i <= 2400; ++i)
        dense->KeyAppendFast(Seconds(i / 120.0),
                             static_cast<float>(std::sin(i * 0.05) * 3.0 + (i % 37) * 0.01));
    for (bool breakTangents : {false, true})
    {
        SCOPED_TRACE(breakTangents);
        KFCurveNode* windowed = Single(1, 0.0, "Windowed");
        KFCurve* plain = KFCurveCreate();
        for (int i = 0; i <= 20; ++i)
        {
            const double t = i;
            // At second t the dense index is 120t, so both targets start on the same sine without
            // the sawtooth. At 1 s the dense curve is 0.09 higher, since 120 % 37 = 9.
            Key(windowed->FCurveGet(), t, static_cast<float>(std::sin(t * 120 * 0.05) * 3.0), 0x2108);
            Key(plain, t, static_cast<float>(std::sin(t * 120 * 0.05) * 3.0), 0x2108);
        }
        KFCURVE_IncreaseFidelity(windowed, reference, 0.05, 3, breakTangents, DezTime(kStep), 0.5, false,
                                 nullptr, nullptr);
        // The key count is read again on each turn because the call can insert keys after n. The
        // next turn then starts at the first inserted key, so the new, shorter intervals are
        // visited as well.
        for (int n = 0; n + 1 < plain->KeyGetCount(); ++n)
            KFCURVE_IncreaseFidelityRecursive(plain->InternalPriKeyGetPtr(n)->mTime,
                                              plain->InternalPriKeyGetPtr(n + 1)->mTime, plain, dense, 0.05,
                                              3, breakTangents, DezTime(kStep), 0.5, false, nullptr, nullptr);
        KFCurve* got = windowed->FCurveGet();
        // Both curves start with 21 keys. Requiring more than 100 proves that refinement really
        // took place, so the comparison below cannot pass on two untouched curves.
        ASSERT_GT(plain->KeyGetCount(), 100);
        ASSERT_EQ(got->KeyGetCount(), plain->KeyGetCount());
        for (int i = 0; i < got->KeyGetCount(); ++i)
        {
            ASSERT_EQ(got->InternalPriKeyGetPtr(i)->mTime, plain->InternalPriKeyGetPtr(i)->mTime) << i;
            // Values and slopes are compared exactly, without a tolerance: the windowed pass must
            // reproduce the loop's arithmetic, not just come close.
            ASSERT_EQ(got->InternalPriKeyGetPtr(i)->mValue, plain->InternalPriKeyGetPtr(i)->mValue) << i;
            ASSERT_EQ(got->InternalPriKeyAttrGetPtr(i)->mFlags, plain->InternalPriKeyAttrGetPtr(i)->mFlags)
                << i;
            ASSERT_EQ(got->KeyGetLeftDerivative(i), plain->KeyGetLeftDerivative(i)) << i;
            ASSERT_EQ(got->KeyGetRightDerivative(i), plain->KeyGetRightDerivative(i)) << i;
        }
        plain->Destroy();
    }
}

} // namespace
