// Curve-wide operations: deleting and pasting keys, moving and scaling values,
// and the analyses of keys.
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace diviva;
using diviva::kftest::AppendRaw;
using diviva::kftest::Seconds;

namespace
{

// Bits 0x4 and 0x8 select linear and cubic interpolation. On the cubic keys 0x400 marks slopes set
// by hand and 0x100 automatic ones.
constexpr int kLinear = 0x4;
constexpr int kCubicUser = 0x408;
constexpr int kCubicAuto = 0x108;

// Works on the fixture's curve C(). Fill appends from 0 s upwards, so it expects a curve without
// keys. Values lists the key values in index order, which lets a test check both content and
// ordering in one comparison.
class KFSpanTest : public diviva::kftest::KFModelTest
{
protected:
    // Keys at 0, 1, 2 ... seconds with the given values.
    void Fill(const std::vector<float>& values, int flags = kLinear)
    {
        for (size_t i = 0; i < values.size(); ++i)
            AppendRaw(C(), Seconds(static_cast<double>(i)), values[i], flags);
    }
    std::vector<float> Values()
    {
        std::vector<float> out;
        for (int i = 0; i < C().KeyGetCount(); ++i)
            out.push_back(C().InternalPriKeyGetPtr(i)->mValue);
        return out;
    }
};

} // namespace

TEST_F(KFSpanTest, DeleteByIndexAndBySpan)
{
    Fill({0, 1, 2, 3, 4, 5});
    // A stop index below the start is accepted as an empty range: the call succeeds and all six
    // keys stay.
    EXPECT_TRUE(C().Delete(2, 1));
    EXPECT_EQ(C().KeyGetCount(), 6);
    // Both index ends are included, so keys 1, 2 and 3 go. The remaining keys keep their times of
    // 0, 4 and 5 s, which the time spans below rely on.
    EXPECT_TRUE(C().Delete(1, 3));
    EXPECT_EQ(Values(), (std::vector<float>{0, 4, 5}));
    EXPECT_TRUE(C().CheckCurve());

    // Keys exactly at both ends stay without inclusive.
    EXPECT_TRUE(C().Delete(Seconds(0), Seconds(5), false));
    EXPECT_EQ(Values(), (std::vector<float>{0, 5}));
    EXPECT_TRUE(C().Delete(Seconds(0), Seconds(5), true));
    EXPECT_EQ(C().KeyGetCount(), 0);
    EXPECT_EQ(C().GetValue(), 0.0f); // the former first key's value
    // Deleting from a curve that has no keys reports failure, unlike the empty range above.
    EXPECT_FALSE(C().Delete(0, 0));

    Fill({7, 8, 9});
    EXPECT_TRUE(C().Delete(0, 2));
    // Deleting all keys by index also leaves the first key's value, 7, as the curve's own value.
    EXPECT_EQ(C().GetValue(), 7.0f);
    // Key attributes are shared, counted records. A higher count here would mean that a deleted
    // key had not released its record.
    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount(), 1); // only the default record
}

TEST_F(KFSpanTest, InsertPastesAfterOrAmongKeys)
{
    Fill({0, 1});
    KFCurve* source = KFCurveCreate();
    for (int i = 0; i < 3; ++i)
        AppendRaw(*source, Seconds(10 + i), 10.0f + i, kLinear);
    KFCurve* empty = KFCurveCreate();
    // An empty or null source is refused, and the value list checked further down shows that the
    // curve was not changed.
    EXPECT_FALSE(C().Insert(empty, Seconds(0), 0.0f, false, 1.0f / 3));
    EXPECT_FALSE(C().Insert(nullptr, Seconds(0), 0.0f, false, 1.0f / 3));
    empty->Destroy();
    // The source keys at 10, 11 and 12 s are shifted so that the first lands on the paste time,
    // giving 5, 6 and 7 s.
    EXPECT_TRUE(C().Insert(source, Seconds(5), 0.0f, false, 1.0f / 3));
    EXPECT_EQ(Values(), (std::vector<float>{0, 1, 10, 11, 12}));
    EXPECT_EQ(C().InternalPriKeyGetPtr(2)->mTime, Seconds(5));
    // Among existing keys: pasted keys land between them.
    EXPECT_TRUE(C().Insert(source, Seconds(0.25), 0.0f, false, 1.0f / 3));
    // The paste covers 0.25, 1.25 and 2.25 s, which surrounds the existing key at 1 s. A count of
    // 5 + 3 = 8 shows that pasting does not replace keys inside its stretch.
    EXPECT_EQ(C().KeyGetCount(), 8);
    EXPECT_EQ(C().InternalPriKeyGetPtr(1)->mValue, 10.0f);
    EXPECT_TRUE(C().CheckCurve());
    // Pasting a curve into itself.
    const int before = C().KeyGetCount();
    // The curve grows while it is its own source. Exactly double the count, 8 to 16, means that
    // the original keys are copied once and the pasted ones are not copied again.
    EXPECT_TRUE(C().Insert(&C(), Seconds(100), 0.0f, false, 1.0f / 3));
    EXPECT_EQ(C().KeyGetCount(), 2 * before);
    source->Destroy();
}

TEST_F(KFSpanTest, MovingAndScalingValues)
{
    Fill({0, 1});
    // With false the move applies to all keys, and with true only to selected ones. Here both keys
    // shift by one second and by 0.5 in value.
    EXPECT_TRUE(C().KeyMoveOf(false, Seconds(1), 0.5f));
    EXPECT_EQ(C().InternalPriKeyGetPtr(0)->mTime, Seconds(1));
    EXPECT_EQ(C().InternalPriKeyGetPtr(1)->mTime, Seconds(2));
    EXPECT_EQ(Values(), (std::vector<float>{0.5f, 1.5f}));

    // A selected key moved past its neighbour is reordered.
    C().KeySetFlags(0, C().KeyGetFlags(0) | KFCURVE_SELECT_POINT);
    // The selected key goes from 1 s to 4 s and passes the one at 2 s, so the two swap indexes.
    // The selection moves with the key, which the KeyMoveValueTo call below depends on.
    EXPECT_TRUE(C().KeyMoveOf(true, Seconds(3), 0.0f));
    EXPECT_EQ(C().InternalPriKeyGetPtr(0)->mTime, Seconds(2));
    EXPECT_EQ(C().InternalPriKeyGetPtr(1)->mTime, Seconds(4));
    EXPECT_EQ(Values(), (std::vector<float>{1.5f, 0.5f}));
    EXPECT_TRUE(C().CheckCurve());

    C().SetValue(2.0f);
    // Scales the curve's own value along with the keys, so the 2 set just above becomes 4.
    EXPECT_TRUE(C().KeyScaleValue(false, 2.0f));
    EXPECT_EQ(Values(), (std::vector<float>{3.0f, 1.0f}));
    EXPECT_EQ(C().GetValue(), 4.0f);
    EXPECT_TRUE(C().KeyMoveValueTo(true, -1.0f)); // only the selected key (now at index 1)
    EXPECT_EQ(Values(), (std::vector<float>{3.0f, -1.0f}));
}

// Both slopes of the segment between keys 0 and 1 are stored on key 0: mData[0] leaves key 0 and
// mData[1] enters key 1. Doubling the slopes together with the values stretches the shape
// vertically without changing its form.
TEST_F(KFSpanTest, ScaleValueAndTangentScalesUserSlopes)
{
    AppendRaw(C(), Seconds(0), 1.0f, kCubicUser);
    AppendRaw(C(), Seconds(1), 2.0f, kCubicUser);
    C().InternalPriKeyAttrGetPtr(0)->mData[0] = 3.0f;
    C().InternalPriKeyAttrGetPtr(0)->mData[1] = -1.0f;
    EXPECT_TRUE(C().KeyScaleValueAndTangeant(false, 2.0f));
    EXPECT_EQ(Values(), (std::vector<float>{2.0f, 4.0f}));
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mData[0], 6.0f);
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mData[1], -2.0f);
}

TEST_F(KFSpanTest, PeaksOfASegment)
{
    AppendRaw(C(), Seconds(0), 0.0f, kCubicUser);
    AppendRaw(C(), Seconds(1), 0.0f, kCubicUser);
    C().InternalPriKeyAttrGetPtr(0)->mData[0] = 4.0f;  // rising out of key 0
    C().InternalPriKeyAttrGetPtr(0)->mData[1] = -2.0f; // falling into key 1
    DezTime first, second;
    ASSERT_EQ(C().FindPeaks(0, first, second), 1);
    EXPECT_GT(first, Seconds(0));
    EXPECT_LT(first, Seconds(1));
    float value = 0, unused = 0;
    // The type of the output arguments picks the overload: DezTime receives the peak times, float
    // the peak values.
    EXPECT_EQ(C().FindPeaks(0, value, unused), 1);
    EXPECT_GT(value, 0.5f);
    EXPECT_EQ(C().FindPeaks(1, first, second), 0); // no segment after the last key
}

TEST_F(KFSpanTest, PeriodsGuessesAndFilters)
{
    const long long frame = 4704000;
    for (int i = 0; i < 5; ++i)
        AppendRaw(C(), DezTime(i * frame), static_cast<float>(i), kCubicAuto);
    DezTime average, minimum, maximum;
    C().KeyGetPeriods(average, minimum, maximum);
    EXPECT_EQ(average.Get(), frame);
    EXPECT_EQ(minimum.Get(), frame);
    EXPECT_EQ(maximum.Get(), frame);

    DezTime start, period;
    // The result drops in steps through this test: 2 for evenly spaced auto keys, 1 once a key is
    // off the period, and 0 once a key is linear.
    EXPECT_EQ(C().GuessWasData(&start, &period), 2);
    EXPECT_EQ(period.Get(), frame);
    EXPECT_TRUE(C().NormalsSeemsToComeFromAPlot());
    // Writing mTime directly bypasses any reordering. Two ticks are small enough to keep the key
    // between its neighbours, yet enough to spoil the even spacing.
    C().InternalPriKeyGetPtr(2)->mTime = DezTime(2 * frame + 2);
    EXPECT_EQ(C().GuessWasData(), 1);
    C().KeySetFlags(3, kLinear);
    EXPECT_EQ(C().GuessWasData(), 0);

    DezArray<int> indexes;
    // The index range is cut to the existing keys 0 to 4, and the value limits include both ends.
    // Values equal indexes here, so 1.0 to 3.0 selects keys 1, 2 and 3.
    C().ExtractKeysIndex(indexes, -5, 100, 1.0, 3.0);
    ASSERT_EQ(indexes.GetCount(), 3);
    EXPECT_EQ(indexes[0], 1);
    EXPECT_EQ(indexes[2], 3);
}

TEST_F(KFSpanTest, KeyInsertKeepsTheShape)
{
    struct Case
    {
        const char* what;
        int flags;
    } cases[] = {{"linear", kLinear}, {"cubic broken user", kCubicUser | 0x800}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one curve, so the keys of the previous case must go first.
        C().KeyClear();
        AppendRaw(C(), Seconds(0), 0.0f, c.flags);
        AppendRaw(C(), Seconds(1), 2.0f, c.flags);
        AppendRaw(C(), Seconds(2), 1.0f, c.flags);
        if (c.flags != kLinear)
        {
            C().InternalPriKeyAttrGetPtr(0)->mData[0] = 1.0f;
            C().InternalPriKeyAttrGetPtr(0)->mData[1] = 3.0f;
        }
        // Samples the curve every 0.05 s before the insertion. Index 10 is 0.5 s, where the linear
        // case gives 1.0 and the cubic one 1 + 1/8 - 3/8 = 0.75.
        std::vector<float> before;
        for (int i = 0; i <= 40; ++i)
            before.push_back(C().Evaluate(Seconds(i * 0.05)));
        // The return value is the index of the key at that time, whether it was inserted now or
        // already there.
        EXPECT_EQ(C().KeyInsert(Seconds(0.5)), 1);
        ASSERT_EQ(C().KeyGetCount(), 4);
        EXPECT_NEAR(C().InternalPriKeyGetPtr(1)->mValue, before[10], 1e-5);
        for (int i = 0; i <= 40; ++i)
            EXPECT_NEAR(C().Evaluate(Seconds(i * 0.05)), before[static_cast<size_t>(i)], 2e-3) << i * 0.05;
        EXPECT_EQ(C().KeyInsert(Seconds(1)), 2); // a key is already there
        EXPECT_EQ(C().KeyGetCount(), 4);
        EXPECT_EQ(C().KeyInsert(Seconds(5)), 4); // after the last key
        EXPECT_TRUE(C().CheckCurve());
    }
}

TEST_F(KFSpanTest, ReplaceWithAnEmptySourceLeavesAFlatStretch)
{
    Fill({0, 1, 2, 3, 4});
    KFCurve* source = KFCurveCreate();
    source->SetValue(10.0f);
    // A source without keys stands for its constant value, so the span from 1 s to 3 s becomes
    // flat at 10.
    EXPECT_TRUE(C().Replace(source, Seconds(1), Seconds(3), true, true, DezTime(0)));
    EXPECT_NEAR(C().Evaluate(Seconds(2)), 10.0f, 1e-5);
    EXPECT_NEAR(C().Evaluate(Seconds(1.5)), 10.0f, 1e-5);
    // One tick outside the span the old line is still intact. The jump is confined to the edge and
    // does not bend the neighbouring segments.
    EXPECT_NEAR(C().Evaluate(Seconds(1) - DezTime(1)), 1.0f, 1e-4);
    EXPECT_NEAR(C().Evaluate(Seconds(3) + DezTime(1)), 3.0f, 1e-4);
    EXPECT_EQ(C().KeyGetCount(), 6); // 0 s, two keys each side of the span, 4 s
    EXPECT_NEAR(C().Evaluate(Seconds(0)), 0.0f, 1e-6);
    EXPECT_NEAR(C().Evaluate(Seconds(4)), 4.0f, 1e-6);
    EXPECT_TRUE(C().CheckCurve());
    // Replace refuses the curve itself as source, whereas Insert accepts it.
    EXPECT_FALSE(C().Replace(&C(), Seconds(0), Seconds(1), true, true, DezTime(0)));
    source->Destroy();
}

TEST_F(KFSpanTest, ReplaceForEulerMirrorsPastedValuesAndSlopes)
{
    Fill({0, 0, 0, 0, 0});
    KFCurve* source = KFCurveCreate();
    AppendRaw(*source, Seconds(1), 30.0f, kCubicUser);
    AppendRaw(*source, Seconds(2), 30.0f, kCubicUser);
    source->InternalPriKeyAttrGetPtr(0)->mData[0] = 2.0f;
    source->InternalPriKeyAttrGetPtr(0)->mData[1] = 2.0f;
    // Each pasted value is subtracted from 180, so 30 becomes 150. A mirrored curve runs the other
    // way, so its slopes change sign as well.
    EXPECT_TRUE(C().ReplaceForEulerXYZ(source, Seconds(1), Seconds(2), 180.0f, 0.0f, true, false, true, false,
                                       DezTime(0)));
    const double at1 = C().KeyFind(Seconds(1));
    // KeyFind returns a fractional position between keys. A whole number means that a key sits
    // exactly at 1 s, which makes the cast to an index valid.
    ASSERT_EQ(at1, std::floor(at1));
    const int i = static_cast<int>(at1);
    EXPECT_EQ(C().InternalPriKeyGetPtr(i)->mValue, 150.0f);
    EXPECT_EQ(C().InternalPriKeyGetPtr(i + 1)->mValue, 150.0f);
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(i)->mData[1], -2.0f);
    // Attribute records can be shared between curves, so the negated slope must go to a separate
    // record.
    EXPECT_EQ(source->InternalPriKeyAttrGetPtr(0)->mData[1], 2.0f); // the source keeps its slopes

    // Quaternion weights: values scaled from 1 at the start to 0.5 at the stop.
    KFCurve& q = *KFCurveCreate();
    AppendRaw(q, Seconds(0), 0.0f, kLinear);
    // Multiplies the pasted keys by a weight that runs over the span: 30 × 1.0 = 30 at 1 s and 30
    // × 0.5 = 15 at 2 s. The key at 0 s stays, which makes three.
    EXPECT_TRUE(q.ReplaceForQuaternion(source, Seconds(1), Seconds(2), 1.0f, 0.5f, true, false, DezTime(0)));
    ASSERT_EQ(q.KeyGetCount(), 3);
    EXPECT_FLOAT_EQ(q.InternalPriKeyGetPtr(1)->mValue, 30.0f);
    EXPECT_FLOAT_EQ(q.InternalPriKeyGetPtr(2)->mValue, 15.0f);
    q.Destroy();
    source->Destroy();
}

namespace
{

// Collects the events of one curve. Hear copies each event, so the list does not depend on the
// pointer after the callback returns. The object passed at registration must be a HeldEvents that
// lives until the callback is unregistered.
struct HeldEvents
{
    std::vector<KFCurveEvent> events;
    static void Hear(KFCurve*, KFCurveEvent* event, void* object)
    {
        static_cast<HeldEvents*>(object)->events.push_back(*event);
    }
};

} // namespace

// Appending a run of copied keys leaves the curve, the shared records and the events
// exactly as adding the keys one by one does: across key blocks, after keys the curve
// already holds, stopping at a time that is not after the one before.
TEST_F(KFSpanTest, AppendedCopiesMatchKeysAddedOneByOne)
{
    KFCurve* source = KFCurveCreate();
    for (int i = 0; i < 100; ++i)
        AppendRaw(*source, Seconds(0.5 * i), static_cast<float>(i * i) * 0.25f, i % 3 ? kLinear : kCubicUser);
    // Some keys share one record, as pasted keys often do.
    for (int i = 40; i < 60; ++i)
    {
        KPriFCurveKey* key = source->InternalPriKeyGetPtr(i);
        // Takes the new reference before dropping the old one, so the shared record stays counted
        // throughout the swap.
        KFCurve::KeyAttrAddRef(source->InternalPriKeyGetPtr(39)->mAttr);
        KFCurve::KeyAttrRelease(key->mAttr);
        key->mAttr = source->InternalPriKeyGetPtr(39)->mAttr;
    }
    struct Case
    {
        int first, last;
        long long offset;
        int kept; // keys the destination holds before, at -10 s, -9 s ...
    };
    const long long kMax = std::numeric_limits<long long>::max();
    // The last case adds just under the largest time: key 60, at 30 s, lands exactly on kMax, and
    // key 61 would saturate to the same time. The run therefore ends after keys 50 to 60, eleven
    // of the fifty requested.
    for (const Case& c : {Case{0, 99, 0, 0}, Case{3, 97, Seconds(2).Get(), 5}, Case{10, 10, 0, 0},
                          Case{50, 99, kMax - Seconds(30).Get(), 2}})
    {
        KFCurve* appended = KFCurveCreate();
        KFCurve* added = KFCurveCreate();
        for (KFCurve* curve : {appended, added})
            for (int k = 0; k < c.kept; ++k)
                AppendRaw(*curve, Seconds(-10.0 + k), 1.0f + static_cast<float>(k));
        HeldEvents appendedEvents, addedEvents;
        appended->CallbackRegister(&HeldEvents::Hear, &appendedEvents);
        added->CallbackRegister(&HeldEvents::Hear, &addedEvents);
        // The two curves may start with different ids. Comparing the difference before and after
        // checks that both advance by the same amount.
        const int idBefore = appended->GetUpdateId() - added->GetUpdateId();

        // Appending copies needs an open modify bracket; without one the call returns 0, as
        // checked at the end of this test.
        appended->KeyModifyBegin();
        const int count = appended->KeyAppendCopies(*source, c.first, c.last, c.offset);
        appended->KeyModifyEnd();
        added->KeyModifyBegin();
        int hint = 0;
        for (int i = c.first; i < c.first + count; ++i)
        {
            long long at = 0;
            // Adds with an overflow check, because signed overflow is undefined. The source times
            // are not negative, so only the upper limit can be passed.
            if (__builtin_add_overflow(source->InternalPriKeyRead(i)->mTime.Get(), c.offset, &at))
                at = kMax;
            // Repeats only the number of keys that the append accepted. The hint is carried from
            // one KeyAdd to the next.
            added->KeyAdd(DezTime(at), source, i, &hint);
        }
        added->KeyModifyEnd();

        // Saturated times stop the run at the first repeat of the infinite time.
        if (c.offset > Seconds(1000).Get())
            EXPECT_LT(count, c.last - c.first + 1);
        else
            EXPECT_EQ(count, c.last - c.first + 1);
        ASSERT_EQ(appended->KeyGetCount(), added->KeyGetCount());
        for (int i = 0; i < added->KeyGetCount(); ++i)
        {
            EXPECT_EQ(appended->InternalPriKeyRead(i)->mTime, added->InternalPriKeyRead(i)->mTime) << i;
            EXPECT_EQ(appended->InternalPriKeyRead(i)->mValue, added->InternalPriKeyRead(i)->mValue) << i;
            if (i >= c.kept)
            {
                // Compares pointers, not contents: both routes must refer to the same attribute
                // record. The kept keys are left out because they were created separately for each
                // curve.
                EXPECT_EQ(appended->InternalPriKeyRead(i)->mAttr, added->InternalPriKeyRead(i)->mAttr) << i;
            }
        }
        EXPECT_EQ(appended->GetUpdateId() - added->GetUpdateId(), idBefore);
        ASSERT_EQ(appendedEvents.events.size(), addedEvents.events.size());
        for (size_t e = 0; e < addedEvents.events.size(); ++e)
        {
            EXPECT_EQ(appendedEvents.events[e].mType, addedEvents.events[e].mType);
            EXPECT_EQ(appendedEvents.events[e].mKeyIndexStart, addedEvents.events[e].mKeyIndexStart);
            EXPECT_EQ(appendedEvents.events[e].mKeyIndexStop, addedEvents.events[e].mKeyIndexStop);
            EXPECT_EQ(appendedEvents.events[e].mEventCount, addedEvents.events[e].mEventCount);
        }
        EXPECT_TRUE(appended->CheckCurve());
        // The event lists are local to this loop turn, so the callbacks are removed before the
        // lists go out of scope.
        appended->CallbackUnregister(&HeldEvents::Hear, &appendedEvents);
        added->CallbackUnregister(&HeldEvents::Hear, &addedEvents);
        appended->Destroy();
        added->Destroy();
    }

    // Refused where KeyAdd must place the keys itself: events delivered as they happen,
    // the curve as its own source, a first time not after the curve's last key.
    KFCurve* curve = KFCurveCreate();
    EXPECT_EQ(curve->KeyAppendCopies(*source, 0, 5, 0), 0);
    curve->KeyModifyBegin();
    // With the source's own bracket open and an offset of 100 s, past its last key at 49.5 s,
    // being its own source is the remaining reason for refusal.
    source->KeyModifyBegin();
    EXPECT_EQ(source->KeyAppendCopies(*source, 0, 5, Seconds(100).Get()), 0);
    source->KeyModifyEnd();
    AppendRaw(*curve, Seconds(100), 1.0f);
    EXPECT_EQ(curve->KeyAppendCopies(*source, 0, 5, 0), 0);
    // An index range that ends before it starts adds nothing, even though the offset of 200 s
    // would place it after the key at 100 s.
    EXPECT_EQ(curve->KeyAppendCopies(*source, 5, 4, Seconds(200).Get()), 0);
    curve->KeyModifyEnd();
    EXPECT_EQ(curve->KeyGetCount(), 1);
    curve->Destroy();
    source->Destroy();
}
