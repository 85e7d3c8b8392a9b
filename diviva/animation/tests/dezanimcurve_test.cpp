// Animation curve objects: creation through the class records, the key interface
// over the engine curve, copy-on-write attribute updates, tangent scaling,
// extrapolation synchronisation, the value of the animated property, copies and
// storage in DEZ fields.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/fileio/dezcontainer/tests/dezreadfixture.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;
using namespace diviva::testing;
using Def = DezAnimCurveDef;

namespace
{

// Builds a time from seconds. Tests use it both to set and to check key times, so exact comparison
// works without a tolerance.
DezTime Sec(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

// Fixture with a single empty curve created directly in the manager, without a scene. Destroying
// the manager is the only cleanup, and it also covers the further curves and objects that tests
// create in it.
struct AnimCurve : ::testing::Test
{
    AnimCurve() : manager(DezManager::Create()), curve(DezAnimCurve::Create(manager, "curve")) {}
    ~AnimCurve() override { manager->Destroy(); }

    // GetKFCurve is more than a getter: it writes the object's extrapolation settings into the
    // engine curve and posts events for them. Hold on to the reference when such side effects
    // matter, and don't call this once the engine curve has been removed, because the result is
    // dereferenced unchecked.
    KFCurve& Engine() { return *curve->GetKFCurve(); }
    // Adds a key of the given value through a key object.
    int Add(double seconds, float value)
    {
        // A fresh key object is cubic with a time-independent auto tangent, so keys added here
        // start that way unless a test changes them.
        DezAnimCurveKey key;
        key.Set(Sec(seconds), value);
        return curve->KeyAdd(Sec(seconds), key);
    }
    // Returns a copy of the key, so writing to the result does not change the curve. Tests that
    // need to alter stored flags go through InternalPriKeyAttrGetPtr instead.
    KFCurveKey Raw(int i) { return Engine().KeyGet(i); }

    DezManager* manager;
    DezAnimCurve* curve;
};

// Records the event types a curve delivers.
struct Heard
{
    std::vector<int> types;
    std::vector<int> starts;
    // Static, because the engine takes a plain function and an untyped pointer. That pointer must
    // be the Heard registered with it, and it has to stay alive until the matching
    // CallbackUnregister.
    static void Hear(KFCurve*, KFCurveEvent* event, void* object)
    {
        auto* self = static_cast<Heard*>(object);
        self->types.push_back(event->mType);
        self->starts.push_back(event->mKeyIndexStart);
    }
};

} // namespace

TEST_F(AnimCurve, ClassRecordsMakeTheKeyFrameCurve)
{
    ASSERT_NE(curve, nullptr);
    // Creating the general curve class yields the key-frame class. The static casts to
    // DezAnimCurveKFCurve in later tests depend on this.
    EXPECT_NE(dynamic_cast<DezAnimCurveKFCurve*>(curve), nullptr);
    EXPECT_TRUE(curve->GetClassId().Is(DezAnimCurveBase::ClassId));
    EXPECT_TRUE(curve->GetClassId() == DezAnimCurve::ClassId);
    EXPECT_TRUE(DezAnimCurveKFCurve::ClassId == DezAnimCurve::ClassId);
    EXPECT_STREQ(DezAnimCurve::ClassId.GetObjectTypePrefix(), "AnimCurve::");
    // The base class is registered but cannot be instantiated, so Create answers null instead of
    // an object.
    EXPECT_EQ(DezAnimCurveBase::Create(manager, "x"), nullptr);
    // The cast selects the overload that takes a container object. A null container gives no
    // curve.
    EXPECT_EQ(DezAnimCurve::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
    EXPECT_NE(DezAnimCurveKFCurve::Create(manager, "y"), nullptr);

    // Created in a container: connected to it.
    DezObject* holder = DezObject::Create(manager, "holder");
    DezAnimCurve* member = DezAnimCurve::Create(holder, "member");
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(holder->IsConnectedSrcObject(member));
}

TEST_F(AnimCurve, NewCurveIsEmptyWithConstantExtrapolation)
{
    EXPECT_EQ(curve->KeyGetCount(), 0);
    EXPECT_EQ(curve->Evaluate(Sec(3)), 0.0f);
    EXPECT_EQ(curve->GetPreExtrapolation(), DezAnimCurveBase::eConstant);
    EXPECT_EQ(curve->GetPostExtrapolation(), DezAnimCurveBase::eConstant);
    EXPECT_EQ(curve->GetPreExtrapolationCount(), 0u);
    EXPECT_EQ(curve->GetPostExtrapolationCount(), 0u);
    // Filled with a known span beforehand, so the test can tell that a failing GetTimeInterval
    // leaves its argument untouched.
    DezTimeSpan span(Sec(1), Sec(2));
    EXPECT_FALSE(curve->GetTimeInterval(span));
    EXPECT_TRUE(span == DezTimeSpan(Sec(1), Sec(2)));
}

TEST_F(AnimCurve, DefaultKeyAddHasValueZeroAndOverwrites)
{
    ASSERT_EQ(Add(1.0, 5.0f), 0);
    ASSERT_EQ(curve->KeyGetCount(), 1);
    // Adding at an occupied time returns the existing key's index and resets that key: the 5
    // becomes 0 and the count stays 1. A caller who wants to keep the value must read it first.
    EXPECT_EQ(curve->KeyAdd(Sec(1.0)), 0);
    EXPECT_EQ(curve->KeyGetCount(), 1);
    EXPECT_EQ(curve->KeyGetValue(0), 0.0f);
    EXPECT_EQ(curve->KeyGetInterpolation(0), Def::eInterpolationCubic);
    // With true the result includes the time-independence bit, 0x2000 on top of auto's 0x100. With
    // false only the plain mode is returned.
    EXPECT_EQ(curve->KeyGetTangentMode(0, true), 0x2100);
    EXPECT_EQ(curve->KeyGetTangentMode(0, false), Def::eTangentAuto);

    // Between keys the new key still holds 0, not the curve's value there.
    Add(3.0, 10.0f);
    // The keys are at 1 and 3 seconds, so the new one takes index 1 and the later key moves to
    // index 2. Indices held across a KeyAdd can therefore go stale.
    EXPECT_EQ(curve->KeyAdd(Sec(2.0)), 1);
    EXPECT_EQ(curve->KeyGetValue(1), 0.0f);

    DezTimeSpan span;
    EXPECT_TRUE(curve->GetTimeInterval(span));
    EXPECT_TRUE(span == DezTimeSpan(Sec(1.0), Sec(3.0)));
}

TEST_F(AnimCurve, OneKeyGivesNoTimeInterval)
{
    curve->KeyAdd(Sec(4));
    DezTimeSpan span(Sec(7), Sec(8));
    // An interval needs two keys. With one, the call answers false and keeps the caller's span,
    // just as on an empty curve.
    EXPECT_FALSE(curve->GetTimeInterval(span));
    EXPECT_TRUE(span == DezTimeSpan(Sec(7), Sec(8)));
}

TEST_F(AnimCurve, KeyObjectsWithoutKeyFrameImplementationAreRefused)
{
    DezAnimCurveKey empty;
    // The key was given an implementation when constructed. It is freed with the matching
    // deallocator and then set to null, otherwise the key's destructor would release it a second
    // time.
    DezAnimCurveKFCurveKey::DeallocatorFct(empty.mImpl);
    empty.mImpl = nullptr;
    EXPECT_EQ(curve->KeyAdd(Sec(1), empty), -1);
    // A bare base key is the second way to arrive without a key-frame implementation. KeyAdd
    // answers -1 for both kinds and adds nothing.
    DezAnimCurveKeyBase plain;
    EXPECT_EQ(curve->KeyAdd(Sec(1), plain), -1);
    EXPECT_EQ(curve->KeyGetCount(), 0);
    Add(1.0, 2.0f);
    EXPECT_FALSE(curve->KeySet(0, empty));
    EXPECT_FALSE(curve->KeySet(0, plain));

    DezAnimCurveKey replacement;
    replacement.Set(Sec(1.5), 4.0f);
    // Setting from a key object replaces the time as well as the value, so the key moves from 1 to
    // 1.5 seconds.
    EXPECT_TRUE(curve->KeySet(0, replacement));
    EXPECT_EQ(curve->KeyGetTime(0), Sec(1.5));
    EXPECT_EQ(curve->KeyGetValue(0), 4.0f);
}

TEST_F(AnimCurve, KeyGetCopiesTheStoredKey)
{
    Add(2.0, 7.5f);
    curve->KeySetInterpolation(0, Def::eInterpolationLinear);
    DezAnimCurveKey key = curve->KeyGet(0);
    ASSERT_NE(key.mImpl, nullptr);
    // A key object stores its time twice, in itself and in its implementation. KeyGet has to fill
    // both, or the two getters would disagree.
    EXPECT_EQ(key.GetTime(), Sec(2.0));
    EXPECT_EQ(key.mImpl->GetTime(), Sec(2.0));
    EXPECT_EQ(key.GetValue(), 7.5f);
    EXPECT_EQ(key.GetInterpolation(), Def::eInterpolationLinear);

    // An index past the end gives a key at time 0, unlike KeyGetTime on the curve, which answers
    // the largest time value for a missing key.
    DezAnimCurveKey outside = curve->KeyGet(5);
    EXPECT_EQ(outside.GetTime(), DezTime(0));
}

TEST_F(AnimCurve, ValueAndTimeAccessorsPostTheirEvents)
{
    Add(1.0, 2.0f);
    Add(2.0, 3.0f);
    Heard heard;
    Engine().CallbackRegister(&Heard::Hear, &heard);
    // The value goes from 3 to 6, then 7, then 14. Each of the three calls posts one event of its
    // own, carrying the index of the changed key.
    curve->KeySetValue(1, 6.0f);
    curve->KeyIncValue(1, 1.0f);
    curve->KeyMultValue(1, 2.0f);
    EXPECT_EQ(curve->KeyGetValue(1), 14.0f);
    // At 0.5 seconds the key still comes before the one at 2, so its index remains 0.
    curve->KeySetTime(0, Sec(0.5));
    EXPECT_EQ(curve->KeyGetTime(0), Sec(0.5));
    // Three value events and one time event. The type tells them apart: 0x2010 for a value, 0x4010
    // for a time.
    ASSERT_EQ(heard.types.size(), 4u);
    EXPECT_EQ(heard.types[0], 0x2010);
    EXPECT_EQ(heard.starts[0], 1);
    EXPECT_EQ(heard.types[3], 0x4010);
    EXPECT_EQ(heard.starts[3], 0);
    Engine().CallbackUnregister(&Heard::Hear, &heard);
}

TEST_F(AnimCurve, TangentModeAddsTimeIndependenceOnCubicKeysOnly)
{
    Add(1.0, 0.0f);
    Add(2.0, 1.0f);
    curve->KeySetTangentMode(0, Def::eTangentUser);
    EXPECT_EQ(curve->KeyGetTangentMode(0, true), Def::eTangentUser);
    curve->KeySetTangentMode(0, Def::eTangentAuto);
    EXPECT_EQ(curve->KeyGetTangentMode(0, true), 0x2100);
    // The order matters: the key must already be linear when auto is set. It had 0x2100 as a cubic
    // key, and setting auto now leaves only 0x0100.
    curve->KeySetInterpolation(1, Def::eInterpolationLinear);
    curve->KeySetTangentMode(1, Def::eTangentAuto);
    EXPECT_EQ(curve->KeyGetTangentMode(1, true), 0x0100);
}

TEST_F(AnimCurve, AttributeUpdatesSeparateSharedAttributes)
{
    Add(1.0, 0.0f);
    // Key 1 shares key 0's attribute.
    ASSERT_EQ(Engine().KeyAdd(Sec(2.0), &Engine(), 0), 1);
    ASSERT_EQ(Engine().InternalPriKeyAttrGetPtr(0), Engine().InternalPriKeyAttrGetPtr(1));

    // Keys can share one counted attribute, so a write first gives the key a copy of its own.
    // Without that step, breaking key 0 would also break key 1.
    curve->KeySetBreak(0, true);
    EXPECT_TRUE(curve->KeyGetBreak(0));
    EXPECT_FALSE(curve->KeyGetBreak(1));
    EXPECT_NE(Engine().InternalPriKeyAttrGetPtr(0), Engine().InternalPriKeyAttrGetPtr(1));
    // Key 0 has let go of the shared attribute, so the count falls from 2 to 1 and key 1 is its
    // sole holder.
    EXPECT_EQ(Engine().InternalPriKeyAttrGetPtr(1)->mRefCount, 1u);

    // Shares an attribute again, this time between keys 1 and 2, to try the constant mode setter
    // in the same way.
    ASSERT_EQ(Engine().KeyAdd(Sec(3.0), &Engine(), 1), 2);
    // The constant-mode bit is the auto bit of a cubic key: clearing it changes key 2 only.
    curve->KeySetConstantMode(2, Def::eConstantStandard);
    EXPECT_EQ(curve->KeyGetConstantMode(2), Def::eConstantStandard);
    // An auto cubic key reads as eConstantNext because both meanings use bit 0x100. The answer
    // says something about the key only when its interpolation is constant.
    EXPECT_EQ(curve->KeyGetConstantMode(1), Def::eConstantNext);
    curve->KeySetInterpolation(1, Def::eInterpolationConstant);
    EXPECT_EQ(curve->KeyGetInterpolation(1), Def::eInterpolationConstant);
    EXPECT_EQ(curve->KeyGetInterpolation(2), Def::eInterpolationCubic);
    EXPECT_TRUE(Engine().CheckCurve());
}

TEST_F(AnimCurve, BecomingCubicResetsWeightsAndVelocities)
{
    Add(1.0, 0.0f);
    Add(2.0, 1.0f);
    // The key is made linear first because the reset happens on the change to cubic. A key that is
    // already cubic would keep its weights.
    curve->KeySet(0, Sec(1.0), 0.0f, Def::eInterpolationLinear, Def::eTangentUser, 0, 0, Def::eWeightedAll,
                  0.5f, 0.5f, 0.25f, 0.25f);
    // KeySet has no argument for the velocity bits, so they are put straight into the stored
    // attribute.
    Engine().InternalPriKeyAttrGetPtr(0)->mFlags |= Def::eVelocityAll;
    curve->KeySetInterpolation(0, Def::eInterpolationCubic);
    const KFCurveKey k = Raw(0);
    // The mask 0xE keeps only the interpolation bits, so the tangent bits in the same word don't
    // disturb the comparison.
    EXPECT_EQ(k.mFlags & 0xE, Def::eInterpolationCubic);
    EXPECT_EQ(k.mFlags & (int(Def::eWeightedAll) | int(Def::eVelocityAll)), 0);
    // Weights are stored as integers in units of 1/9999, so the default 3333 is one third.
    EXPECT_EQ(k.mWeight[0], 3333);
    EXPECT_EQ(k.mWeight[1], 3333);
    EXPECT_EQ(k.mVelocity[0], 0);
}

TEST_F(AnimCurve, FullKeySetComposesTheFlagWord)
{
    Add(1.0, 0.0f);
    Add(3.0, 0.0f);
    // Visibility bits go, velocity bits stay.
    Engine().InternalPriKeyAttrGetPtr(0)->mFlags |= int(Def::eTangentShowBoth) | int(Def::eVelocityRight);
    curve->KeySet(0, Sec(2.0), 4.0f, Def::eInterpolationCubic, Def::eTangentUser, 1.5f, -2.0f,
                  Def::eWeightedRight, 1.5f, 0.0f, 0.5f, -0.25f);
    const KFCurveKey k = Raw(0);
    EXPECT_EQ(k.mTime, Sec(2.0));
    EXPECT_EQ(k.mValue, 4.0f);
    // Interpolation, tangent and weight bits come from the arguments, while the velocity bit is
    // carried over from the old flag word.
    EXPECT_EQ(k.mFlags, int(Def::eInterpolationCubic) | int(Def::eTangentUser) | int(Def::eWeightedRight) |
                            int(Def::eVelocityRight));
    // Index 0 belongs to the key's right side and index 1 to the left side of the next key. One
    // key therefore holds half of its successor's tangent, which also goes for the weights and
    // velocities below.
    EXPECT_EQ(k.mData[0], 1.5f);
    EXPECT_EQ(k.mData[1], -2.0f);
    // Stored weights stay within 1 to 9899: the 1.5 is cut to the upper limit and the 0 is raised
    // to the lower one.
    EXPECT_EQ(k.mWeight[0], 9899);
    EXPECT_EQ(k.mWeight[1], 1);
    // Velocities are scaled by 9999 and truncated toward zero: 0.5 gives 4999.5 and so 4999, -0.25
    // gives -2499.75 and so -2499. Negative values are kept, unlike with weights.
    EXPECT_EQ(k.mVelocity[0], 4999);
    EXPECT_EQ(k.mVelocity[1], -2499);

    // An auto tangent on a cubic key becomes time independent.
    curve->KeySet(1, Sec(3.0), 1.0f, Def::eInterpolationCubic, Def::eTangentAuto);
    EXPECT_EQ(curve->KeyGetTangentMode(1, true), 0x2100);
    // This KeySet call left the weights out, so they take the default of one third.
    EXPECT_EQ(Raw(1).mWeight[0], 3333);
}

TEST_F(AnimCurve, TCBKeyHoldsItsThreeParameters)
{
    Add(1.0, 0.0f);
    curve->KeySetTCB(0, Sec(1.5), 2.0f, 0.1f, 0.2f, 0.3f);
    const KFCurveKey k = Raw(0);
    // The cubic bit 0x8 plus 0x200 for the TCB tangent. The auto and time-independence bits the
    // key had when added are gone.
    EXPECT_EQ(k.mFlags, 0x208);
    EXPECT_EQ(k.mTime, Sec(1.5));
    EXPECT_EQ(k.mValue, 2.0f);
    EXPECT_EQ(k.mData[0], 0.1f);
    EXPECT_EQ(k.mData[1], 0.2f);
    // Tension and continuity fill the two data slots, so the bias has a place of its own and is
    // read through an accessor.
    EXPECT_EQ(Engine().InternalPriKeyAttrGetPtr(0)->GetTCBBias(), 0.3f);
}

TEST_F(AnimCurve, TangentScalingTouchesOnlyTheScaledKey)
{
    // Keys 0 and 2 share one auto attribute; key 1 is a user key.
    Add(0.0, 0.0f);
    Add(1.0, 1.0f);
    curve->KeySet(0, Sec(0.0), 0.0f, Def::eInterpolationCubic, Def::eTangentAuto, 0.5f, 0.75f);
    curve->KeySet(1, Sec(1.0), 1.0f, Def::eInterpolationCubic, Def::eTangentUser, 3.0f, 4.0f);
    // Adding a key from the curve itself copies key 0 and shares its attribute, so scaling key 0
    // could spill over to key 2 if the write did not separate them.
    ASSERT_EQ(Engine().KeyAdd(Sec(2.0), &Engine(), 0), 2);
    ASSERT_EQ(Engine().InternalPriKeyAttrGetPtr(0), Engine().InternalPriKeyAttrGetPtr(2));

    // Key 0 is auto, so its own right slope stays at 0.5. The second slot is the left slope of key
    // 1, a user key, and is doubled from 0.75 to 1.5. Key 2 must still show 0.75.
    curve->KeyMultTangent(0, 2.0f);
    EXPECT_EQ(Raw(0).mData[0], 0.5f);
    EXPECT_EQ(Raw(0).mData[1], 1.5f);
    EXPECT_EQ(Raw(2).mData[0], 0.5f);
    EXPECT_EQ(Raw(2).mData[1], 0.75f);

    // A user key scales both of its slopes; the last auto key nothing.
    curve->KeyMultTangent(1, -1.0f);
    EXPECT_EQ(Raw(1).mData[0], -3.0f);
    EXPECT_EQ(Raw(1).mData[1], -4.0f);
    // Key 2 is an auto key with no key after it, so there is no user slope to scale on either
    // side.
    curve->KeyMultTangent(2, 3.0f);
    EXPECT_EQ(Raw(2).mData[1], 0.75f);
    // A factor of 1 and a non-cubic key change nothing.
    curve->KeyMultTangent(1, 1.0f);
    EXPECT_EQ(Raw(1).mData[0], -3.0f);
    curve->KeySetInterpolation(1, Def::eInterpolationLinear);
    curve->KeyMultTangent(1, 5.0f);
    EXPECT_EQ(Raw(1).mData[0], -3.0f);
}

TEST_F(AnimCurve, ExtrapolationSettingsReachTheEngine)
{
    // A count that doesn't fit in 32 bits. The object keeps it whole, while the engine's field
    // receives only the low part, 3. This needs an unsigned long wider than 32 bits.
    const unsigned long big = (1ul << 32) + 3;
    curve->SetPreExtrapolation(DezAnimCurveBase::eRepetition);
    curve->SetPreExtrapolationCount(big);
    curve->SetPostExtrapolation(DezAnimCurveBase::eKeepSlope);
    curve->SetPostExtrapolationCount(7);
    EXPECT_EQ(curve->GetPreExtrapolationCount(), big);
    // The reference is taken once, because another call to Engine() would synchronise again and
    // hide the stale setting made below.
    KFCurve& engine = Engine();
    EXPECT_EQ(engine.mPreExtrapolation, 2);
    EXPECT_EQ(engine.mPreExtrapolationCount, 3);
    EXPECT_EQ(engine.mPostExtrapolation, 4);
    EXPECT_EQ(engine.mPostExtrapolationCount, 7);

    // GetKFCurve puts the object's settings back into the engine, one event each.
    engine.mPostExtrapolation = 1;
    Heard heard;
    engine.CallbackRegister(&Heard::Hear, &heard);
    EXPECT_EQ(curve->GetKFCurve(), &engine);
    EXPECT_EQ(engine.mPostExtrapolation, 4);
    // Mode and count for both ends make four events, although only the post mode was out of date.
    // The settings are written and announced without comparing them first.
    ASSERT_EQ(heard.types.size(), 4u);
    EXPECT_EQ(heard.types[0], 0x8010);
    // No single key is concerned, so the start index is -1.
    EXPECT_EQ(heard.starts[0], -1);
    engine.CallbackUnregister(&Heard::Hear, &heard);
}

TEST_F(AnimCurve, EvaluationGoesThroughTheEngine)
{
    Add(0.0, 0.0f);
    Add(1.0, 10.0f);
    // A key's interpolation governs the segment up to the next key, so setting it on key 0 makes
    // the whole curve a straight line from 0 to 10.
    curve->KeySetInterpolation(0, Def::eInterpolationLinear);
    EXPECT_FLOAT_EQ(curve->Evaluate(Sec(0.5)), 5.0f);
    EXPECT_FLOAT_EQ(curve->EvaluateIndex(0.5), 5.0f);
    // KeyFind answers a fractional index. A quarter of the way in time from key 0 to key 1 is
    // 0.25, and EvaluateIndex above takes the same kind of number.
    EXPECT_DOUBLE_EQ(curve->KeyFind(Sec(0.25)), 0.25);
    // The derivative is in value per second: a rise of 10 over one second.
    EXPECT_FLOAT_EQ(curve->EvaluateRightDerivative(Sec(0.5)), 10.0f);
    int hint = 0;
    // Two seconds lies past the last key, and constant extrapolation holds that key's value.
    EXPECT_FLOAT_EQ(curve->Evaluate(Sec(2.0), &hint), 10.0f);
    EXPECT_TRUE(curve->KeyScaleValue(2.0f));
    EXPECT_EQ(curve->KeyGetValue(1), 20.0f);
    EXPECT_EQ(curve->KeyInsert(Sec(0.5)), 1);
    EXPECT_EQ(curve->KeyGetCount(), 3);
    // The range includes both ends, so keys 0 and 1 go and one of the three remains.
    EXPECT_TRUE(curve->KeyRemove(0, 1));
    EXPECT_EQ(curve->KeyGetCount(), 1);
    EXPECT_TRUE(curve->KeyRemove(0));
    // The curve is empty by now, so there is no key 0 to remove and the answer is false.
    EXPECT_FALSE(curve->KeyRemove(0));
}

TEST_F(AnimCurve, OutOfRangeKeyIndicesAnswerNeutralValues)
{
    Add(1.0, 3.0f);
    // One index below the range, the first one past the end, and one far outside.
    for (int i : {-1, 1, 1000000})
    {
        EXPECT_EQ(curve->KeyGetTime(i), DezTime(0x7FFFFFFFFFFFFFFFLL));
        EXPECT_EQ(curve->KeyGetValue(i), 0.0f);
        EXPECT_EQ(curve->KeyGetInterpolation(i), Def::eInterpolationCubic);
        EXPECT_EQ(curve->KeyGetTangentMode(i), Def::eTangentAuto);
        EXPECT_FALSE(curve->KeyGetBreak(i));
        // Setters given a bad index do nothing and report nothing. The checks after the loop
        // confirm that the one real key still has its value of 3.
        curve->KeySetValue(i, 1.0f);
        curve->KeySetTime(i, Sec(9));
        curve->KeySet(i, Sec(9), 1.0f);
        curve->KeySetTCB(i, Sec(9), 1.0f);
        curve->KeySetBreak(i, true);
        curve->KeyMultTangent(i, 2.0f);
        EXPECT_EQ(curve->KeyGetLeftDerivative(i), 0.0f);
        EXPECT_EQ(curve->KeyGetRightDerivativeInfo(i).mWeight, Def::sDEFAULT_WEIGHT);
    }
    EXPECT_EQ(curve->KeyGetCount(), 1);
    EXPECT_EQ(curve->KeyGetValue(0), 3.0f);
}

TEST_F(AnimCurve, WithoutEngineCurveEveryOperationFallsBack)
{
    auto* kf = static_cast<DezAnimCurveKFCurve*>(curve);
    // Removes the engine curve. From here until a new one is set, the Engine() helper must not be
    // used, since it would dereference null.
    kf->SetKFCurve(nullptr);
    EXPECT_EQ(kf->GetKFCurve(), nullptr);
    // Without an engine curve KeyAdd answers 0, not -1, so a result of 0 alone does not prove that
    // a key was added.
    EXPECT_EQ(kf->KeyAdd(Sec(1)), 0);
    EXPECT_EQ(kf->KeyGetCount(), 0);
    EXPECT_EQ(kf->Evaluate(Sec(1)), 0.0f);
    EXPECT_EQ(kf->KeyFind(Sec(1)), -1.0);
    EXPECT_FALSE(kf->KeyModifyBegin());
    EXPECT_FALSE(kf->KeyRemove(0));
    EXPECT_EQ(kf->GetColor(), nullptr);
    EXPECT_EQ(kf->GetValue(0), 0.0f);
    EXPECT_FALSE(kf->Store(nullptr));
    // The extrapolation settings live in the object, so they can be changed without an engine
    // curve and reach the next one that is set.
    kf->SetPreExtrapolation(DezAnimCurveBase::eMirrorRepetition);
    EXPECT_EQ(kf->GetPreExtrapolation(), DezAnimCurveBase::eMirrorRepetition);

    // A new engine curve is owned from now on; the object is destroyed with it.
    KFCurve* engine = KFCurveCreate();
    kf->SetKFCurve(engine);
    // Setting the curve that is already held must not release it, or the object would be left with
    // a freed pointer.
    kf->SetKFCurve(engine);
    EXPECT_EQ(kf->GetKFCurve(), engine);
    EXPECT_EQ(engine->mPreExtrapolation, DezAnimCurveBase::eMirrorRepetition);
}

TEST_F(AnimCurve, ValueFollowsTheAnimatedProperty)
{
    // With no property connected, GetValue falls back to the value stored in the engine curve.
    Engine().SetValue(2.0f);
    EXPECT_EQ(curve->GetValue(0), 2.0f);

    DezObject* owner = DezObject::Create(manager, "owner");
    DezProperty channel = DezProperty::Create(owner, DezDoubleDT, "X", "", true, nullptr);
    channel.Set(5.0);
    // The connection makes the property the target at index 0, whose value now hides the engine's.
    // Index 1 has no property and still answers 2 from the engine.
    ASSERT_TRUE(channel.ConnectSrcObject(curve));
    EXPECT_EQ(curve->GetValue(0), 5.0f);
    EXPECT_EQ(curve->GetValue(1), 2.0f);

    // A write goes to one place only: to the connected property when the index has one, otherwise
    // to the engine curve, as with index 3 below.
    curve->SetValue(7.0f, 0);
    EXPECT_EQ(channel.Get<double>(), 7.0);
    EXPECT_EQ(Engine().GetValue(), 2.0f);
    curve->SetValue(9.0f, 3);
    EXPECT_EQ(Engine().GetValue(), 9.0f);
    EXPECT_EQ(channel.Get<double>(), 7.0);
}

TEST_F(AnimCurve, CopiesCarryKeysAndExtrapolation)
{
    Add(1.0, 1.0f);
    Add(2.0, 4.0f);
    curve->SetPostExtrapolation(DezAnimCurveBase::eRelativeRepetition);
    curve->SetPostExtrapolationCount(5);

    DezAnimCurve* copy = DezAnimCurve::Create(manager, "copy");
    copy->Copy(*curve);
    EXPECT_EQ(copy->KeyGetCount(), 2);
    EXPECT_EQ(copy->KeyGetValue(1), 4.0f);
    EXPECT_EQ(copy->GetPostExtrapolation(), DezAnimCurveBase::eRelativeRepetition);
    EXPECT_EQ(copy->GetPostExtrapolationCount(), 5u);
    EXPECT_EQ(copy->GetKFCurve()->mPostExtrapolation, 5);

    DezAnimCurve* settingsOnly = DezAnimCurve::Create(manager, "settings");
    // With false only the settings are copied and the keys are left out. True copies both.
    settingsOnly->CopyFrom(*curve, false);
    EXPECT_EQ(settingsOnly->KeyGetCount(), 0);
    EXPECT_EQ(settingsOnly->GetPostExtrapolationCount(), 5u);

    // Copying onto itself changes nothing.
    curve->CopyFrom(*curve, true);
    EXPECT_EQ(curve->KeyGetCount(), 2);

    DezObject* clone = curve->Clone(DezObject::eDeepClone, nullptr, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<DezAnimCurve*>(clone)->KeyGetCount(), 2);
}

TEST_F(AnimCurve, ColourIsTheEngineCurves)
{
    auto* kf = static_cast<DezAnimCurveKFCurve*>(curve);
    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    kf->SetColor(rgb);
    // The pointer is null when there is no engine curve, so callers must check it before indexing.
    ASSERT_NE(kf->GetColor(), nullptr);
    EXPECT_EQ(kf->GetColor()[2], 0.75f);
    EXPECT_EQ(Engine().GetColor()[0], 0.25f);
}

TEST_F(AnimCurve, StoreWritesTheKeyVersionAndRetrieveRestoresExtrapolation)
{
    Add(0.0, 1.0f);
    Add(1.0, 2.0f);
    curve->SetPreExtrapolation(DezAnimCurveBase::eRepetition);
    curve->SetPreExtrapolationCount(2);
    curve->SetPostExtrapolation(DezAnimCurveBase::eMirrorRepetition);
    curve->SetPostExtrapolationCount(1);
    // Stale engine settings: Store synchronises before writing.
    curve->GetKFCurve()->mPreExtrapolation = 1;

    for (bool legacy : {true, false})
    {
        // The text form is used here so that the key version can be found by a plain string
        // search. The legacy argument chooses which version is written.
        const Bytes text = WriteFile(Form::Ascii, [&](DezIO& io) { EXPECT_TRUE(curve->Store(&io, legacy)); });
        const std::string s(text.begin(), text.end());
        EXPECT_NE(s.find(legacy ? "KeyVer: 4007" : "KeyVer: 4009"), std::string::npos) << s;
    }

    for (Form form : {Form::Binary64, Form::Ascii})
    {
        const Bytes bytes = WriteFile(form, [&](DezIO& io) { EXPECT_TRUE(curve->Store(&io)); });
        ReadProject r(bytes, WidthOf(form));
        ASSERT_TRUE(r.opened);
        // A new curve for each form starts with constant extrapolation and no keys, so what is
        // checked below can only have come from the stored data.
        DezAnimCurve* read = DezAnimCurve::Create(manager, "read");
        EXPECT_TRUE(read->Retrieve(&r.io));
        EXPECT_EQ(read->KeyGetCount(), 2);
        EXPECT_EQ(read->KeyGetValue(1), 2.0f);
        // The object's setting was stored, not the stale 1 that was put into the engine by hand.
        EXPECT_EQ(read->GetPreExtrapolation(), DezAnimCurveBase::eRepetition);
        EXPECT_EQ(read->GetPreExtrapolationCount(), 2u);
        EXPECT_EQ(read->GetPostExtrapolation(), DezAnimCurveBase::eMirrorRepetition);
        EXPECT_EQ(read->GetPostExtrapolationCount(), 1u);
    }

    // A block without curve: false, nothing changes.
    const Bytes none = WriteFile(Form::Binary64, [](DezIO& io) { io.FieldWriteI("Other", 1); });
    ReadProject r(none, DezIO::eBinary64);
    DezAnimCurve* untouched = DezAnimCurve::Create(manager, "untouched");
    EXPECT_FALSE(untouched->Retrieve(&r.io));
    EXPECT_EQ(untouched->GetPreExtrapolation(), DezAnimCurveBase::eConstant);
    EXPECT_FALSE(untouched->Retrieve(nullptr));
}

TEST_F(AnimCurve, ModificationBracketDeliversOneEvent)
{
    Heard heard;
    Engine().CallbackRegister(&Heard::Hear, &heard);
    // This only reserves room: the final count is the 100 keys added in the loop.
    curve->ResizeKeyBuffer(100);
    // Until the matching KeyModifyEnd the engine holds its events back. The hundred additions then
    // arrive as one event instead of one for each key.
    EXPECT_TRUE(curve->KeyModifyBegin());
    for (int i = 0; i < 100; ++i)
        Add(i, float(i));
    EXPECT_TRUE(heard.types.empty());
    curve->KeyModifyEnd();
    EXPECT_EQ(heard.types.size(), 1u);
    EXPECT_EQ(curve->KeyGetCount(), 100);
    Engine().CallbackUnregister(&Heard::Hear, &heard);
}

TEST_F(AnimCurve, TangentWeightsAndDerivativeInfos)
{
    Add(0.0, 0.0f);
    Add(1.0, 1.0f);
    Add(2.0, 0.0f);
    // In user mode the slopes set by hand are kept. On an auto key they would be derived from the
    // neighbouring keys.
    curve->KeySetTangentMode(1, Def::eTangentUser);
    curve->KeySetRightDerivative(1, 2.0f);
    EXPECT_FLOAT_EQ(curve->KeyGetRightDerivative(1), 2.0f);
    // Setting a weight also marks that side as weighted. The left side keeps its own mark and
    // stays unweighted.
    curve->KeySetRightTangentWeight(1, 0.5f);
    EXPECT_TRUE(curve->KeyIsRightTangentWeighted(1));
    // Stored in units of 1/9999, 0.5 becomes 4999/9999, or about 0.49995, hence the tolerance.
    EXPECT_NEAR(curve->KeyGetRightTangentWeight(1), 0.5f, 1e-4);
    EXPECT_FALSE(curve->KeyIsLeftTangentWeighted(1));
    const DezAnimCurveTangentInfo info = curve->KeyGetRightDerivativeInfo(1);
    EXPECT_FLOAT_EQ(info.mDerivative, 2.0f);
    EXPECT_TRUE(info.mIsWeighted);
    DezAnimCurveTangentInfo left = info;
    left.mDerivative = -1.0f;
    left.mIsWeighted = false;
    curve->KeySetLeftDerivativeInfo(1, left, true);
    EXPECT_FLOAT_EQ(curve->KeyGetLeftDerivative(1), -1.0f);
}
