// Key editing: adding, appending, setting, moving and removing keys, copying
// curves, external key blocks and selection.
#include "diviva/animation/kfcurve.h"
#include "kfcurvetesthelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

using namespace diviva;

namespace
{

// Short names for the flag parts a key combines in its mFlags. An interpolation, a tangent mode
// and modifier bits are joined with |, so tests can compare the whole flag word at once.
constexpr int kCubic = DezAnimCurveDef::eInterpolationCubic;
constexpr int kLinear = DezAnimCurveDef::eInterpolationLinear;
constexpr int kAuto = DezAnimCurveDef::eTangentAuto;
constexpr int kUser = DezAnimCurveDef::eTangentUser;
constexpr int kBreak = DezAnimCurveDef::eTangentGenericBreak;
constexpr int kTimeIndependent = DezAnimCurveDef::eTangentGenericTimeIndependent;
// Event types are bit sets too: an added key reports the general key bit together with the added
// bit. Most checks below compare the complete set, so an extra bit would fail them.
constexpr int kKeyAdded = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED;
constexpr int kKeyRemoved = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_REMOVED;
constexpr int kKeyReplaced =
    KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE | KFCURVEEVENT_KEY_TIME | KFCURVEEVENT_KEY_ATTR;

using kftest::MakeKey;
DezTime Sec(double seconds)
{
    return kftest::Seconds(seconds);
}

// Collects the events a curve delivers. The curve is given the address of a local recorder, so
// each test unregisters it before the recorder goes out of scope.
struct Recorder
{
    std::vector<KFCurveEvent> events;
    static void Hear(KFCurve*, KFCurveEvent* event, void* object)
    {
        // The object pointer is the one handed to CallbackRegister. The event is copied, so what a
        // test looks at later does not depend on how long the curve keeps its own event.
        static_cast<Recorder*>(object)->events.push_back(*event);
    }
};

// The keys of two curves built two ways: times, values and every field after them.
void ExpectSameKeys(const std::vector<KFCurveKey>& actual, const std::vector<KFCurveKey>& expected)
{
    // A size mismatch ends this helper before the loop could index past the shorter vector. It
    // ends the helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test
    // as well.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].mTime, expected[i].mTime);
        EXPECT_EQ(actual[i].mValue, expected[i].mValue);
        // Compares raw bytes from mFlags to the end of the key, which relies on time and value
        // lying before mFlags. Bytes also let a NaN slope match itself, which == on floats would
        // not, and one case below uses such a slope.
        EXPECT_EQ(std::memcmp(&actual[i].mFlags, &expected[i].mFlags, sizeof(KFCurveKey) - offsetof(KFCurveKey, mFlags)),
                  0);
    }
}

// The events two curves recorded, field by field.
void ExpectSameEvents(const std::vector<KFCurveEvent>& actual, const std::vector<KFCurveEvent>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_EQ(actual[i].mType, expected[i].mType);
        EXPECT_EQ(actual[i].mKeyIndexStart, expected[i].mKeyIndexStart);
        EXPECT_EQ(actual[i].mKeyIndexStop, expected[i].mKeyIndexStop);
        EXPECT_EQ(actual[i].mEventCount, expected[i].mEventCount);
    }
}

// Fixture whose base supplies mCurve. A test that destroys mCurve itself sets it to null
// afterwards, so that no dangling pointer is left in the fixture.
class KFCurveEditTest : public kftest::KFModelTest
{
protected:
    // Adds a key at its own time and returns the index KeyAdd reports. The right slope and the
    // left slope of the following key are both given with this key.
    int Add(double seconds, float value, int flags = kCubic | kAuto | kTimeIndependent, float right = 0.0f,
            float nextLeft = 0.0f)
    {
        KFCurveKey key = MakeKey(seconds, value, flags, right, nextLeft);
        return mCurve->KeyAdd(key.mTime, key);
    }
    // Times strictly increase, every key has an attribute, no slot past the count has one.
    void ExpectConsistent(KFCurve* curve)
    {
        // The strict < below also rejects two keys at one time. Tests that append at the last
        // key's time therefore cannot use this check while both keys exist.
        EXPECT_TRUE(curve->CheckCurve());
        for (int i = 1; i < curve->KeyGetCount(); ++i)
            ASSERT_LT(curve->KeyGet(i - 1).mTime, curve->KeyGet(i).mTime) << i;
        // mLastBlock is an index, hence the + 1. With blocks of 42 keys, a curve of 130 keys in
        // four blocks has 168 slots, and slots 130 to 167 must hold no attribute pointer. A curve
        // without blocks has no slots to look at.
        const int slots = curve->mKeyBlocks ? (curve->mLastBlock + 1) * KEY_BLOCK_COUNT : 0;
        for (int i = curve->KeyGetCount(); i < slots; ++i)
            ASSERT_EQ(curve->InternalPriKeyAttrGetPtr(i), nullptr) << i;
    }
    // The default record belongs to the pool and is shared between curves, so tests recognise it
    // by address and compare its reference count with an earlier reading instead of a fixed
    // number.
    KPriFCurveKeyAttr* Default() const { return KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr(); }
};

TEST_F(KFCurveEditTest, KeyAddInsertsInTimeOrderAcrossBlocksAndReplacesAnExactHit)
{
    // Reverse order: every key is inserted at index 0 and all others shift across blocks.
    const int n = 130;
    // With 42 keys to a block, 130 keys fill three blocks and four slots of a fourth. Once the
    // first block is full, each insertion at the front has to carry keys over a block border.
    for (int i = n - 1; i >= 0; --i)
        EXPECT_EQ(Add(i, static_cast<float>(i * 2)), 0);
    ASSERT_EQ(mCurve->KeyGetCount(), n);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(mCurve->KeyGet(i).mTime, Sec(i));
        EXPECT_EQ(mCurve->KeyGet(i).mValue, i * 2.0f);
    }
    ExpectConsistent(mCurve);

    // Shuffled order into a second curve gives the same keys.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The fixed seed gives the same order on each run with the same library, so a failure can be
    // repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    KFCurve* other = KFCurveCreate();
    // The hint goes in as the index of the previously inserted key and comes back as the index of
    // the new one. In shuffled order it is often a poor guess, and the resulting keys must not
    // depend on it.
    int hint = 0;
    for (int i : order)
    {
        KFCurveKey key = MakeKey(i, i * 2.0f);
        const int index = other->KeyAdd(key.mTime, key, &hint);
        EXPECT_EQ(hint, index);
    }
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(other->KeyGet(i).mValue, i * 2.0f);
    ExpectConsistent(other);
    other->Destroy();

    // Time order (each key after the last, the hint anywhere) appends: the same keys again.
    KFCurve* appended = KFCurveCreate();
    for (int i = 0; i < n; ++i)
    {
        KFCurveKey key = MakeKey(i, i * 2.0f);
        // Yields hints from -1 to i - 1: for i = 0 it is 0 - 1 = -1, for i = 4 it is 148 % 5 - 1 =
        // 2. Even an index before the first key must not disturb an append.
        int anywhere = (i * 37) % (i + 1) - 1;
        EXPECT_EQ(appended->KeyAdd(key.mTime, key, &anywhere), i);
        EXPECT_EQ(anywhere, i);
    }
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(appended->KeyGet(i).mTime, mCurve->KeyGet(i).mTime);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(appended->KeyGet(i).mValue, mCurve->KeyGet(i).mValue);
    ExpectConsistent(appended);
    appended->Destroy();

    // A key at an existing time replaces it: same index, same count.
    EXPECT_EQ(Add(42, -1.0f, kLinear), 42);
    EXPECT_EQ(mCurve->KeyGetCount(), n);
    EXPECT_EQ(mCurve->KeyGet(42).mValue, -1.0f);
    // The replacement brings its own attribute as well as its value: the key was cubic auto and is
    // now plain linear.
    EXPECT_EQ(mCurve->KeyGet(42).mFlags, kLinear);
}

TEST_F(KFCurveEditTest, KeyAddEventsAndTheEvaluatedForm)
{
    Add(0, 0.0f, kLinear);
    Add(2, 10.0f, kLinear);
    Recorder recorder;
    // Registered after the two setup keys, so the recorder starts empty and the counts below cover
    // just the edits that follow.
    mCurve->CallbackRegister(&Recorder::Hear, &recorder);
    // The new key takes the curve's value there and the default cubic auto attribute.
    const int index = mCurve->KeyAdd(Sec(1));
    EXPECT_EQ(index, 1);
    // The curve runs linearly from 0 at 0 s to 10 at 2 s, so it passes 5 at 1 s. The value has to
    // be evaluated before the new key is part of the curve.
    EXPECT_FLOAT_EQ(mCurve->KeyGet(1).mValue, 5.0f);
    EXPECT_EQ(mCurve->KeyGet(1).mFlags, kCubic | kAuto | kTimeIndependent);
    // Outside a bracket: the attribute set, then the addition, each delivered at once.
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].mType, kKeyReplaced);
    EXPECT_EQ(recorder.events[1].mType, kKeyAdded);
    EXPECT_EQ(recorder.events[1].mKeyIndexStart, 1);

    recorder.events.clear();
    mCurve->KeyModifyBegin();
    for (int i = 0; i < 10; ++i)
        Add(3 + i, 1.0f);
    mCurve->KeyModifyEnd();
    ASSERT_EQ(recorder.events.size(), 1u);
    // Ten additions raise two events each, an attribute set and an addition, and the bracket's end
    // delivers them as one event counting 20. Three keys were there before, so the new ones cover
    // indices 3 to 12.
    EXPECT_EQ(recorder.events[0].mEventCount, 20);
    EXPECT_EQ(recorder.events[0].mKeyIndexStart, 3);
    EXPECT_EQ(recorder.events[0].mKeyIndexStop, 12);
    mCurve->CallbackUnregister(&Recorder::Hear, &recorder);
}

TEST_F(KFCurveEditTest, KeysFromAnotherCurveShareTheirAttribute)
{
    KFCurve* source = KFCurveCreate();
    KFCurveKey key = MakeKey(1, 3.0f, kCubic | kUser, 2.0f, 4.0f);
    source->KeyAdd(key.mTime, key);
    KPriFCurveKeyAttr* shared = source->InternalPriKeyAttrGetPtr(0);
    // The single reference is the source's own key. The counts below build on it: one more for
    // each key of mCurve that takes the record.
    ASSERT_EQ(shared->mRefCount, 1u);

    EXPECT_EQ(mCurve->KeyAdd(Sec(5), source, 0), 0);
    EXPECT_EQ(mCurve->KeyAppend(Sec(6), source, 0), 1);
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(0), shared);
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(1), shared);
    EXPECT_EQ(shared->mRefCount, 3u);
    // Before the last key: refused, nothing changes; at its time: appended.
    EXPECT_EQ(mCurve->KeyAppend(Sec(5.5), source, 0), -1);
    // From here on mCurve has two keys at 6 s. This is why the order is checked further down with
    // CheckCurve alone and not with ExpectConsistent, which demands strictly rising times.
    EXPECT_EQ(mCurve->KeyAppend(Sec(6), source, 0), 2);
    EXPECT_EQ(mCurve->KeyGetCount(), 3);
    EXPECT_EQ(mCurve->KeyAppend(Sec(9), source, 4), -1); // no such source key
    EXPECT_EQ(mCurve->KeyAppend(Sec(9), nullptr, 0), -1);

    // KeySet from a source shares too, dropping the key's own record.
    KFCurveKey own = MakeKey(7, 1.0f, kLinear);
    mCurve->KeyAdd(own.mTime, own);
    ASSERT_EQ(mCurve->KeyGetCount(), 4);
    KFCurve* second = KFCurveCreate();
    KFCurveKey late = MakeKey(8, 2.0f, kLinear);
    second->KeyAdd(late.mTime, late);
    // A set from a source key takes that key's time too: key 3 moves from 7 s to 8 s. That fits
    // the order because it is the last key.
    EXPECT_TRUE(mCurve->KeySet(3, second, 0));
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(3), second->InternalPriKeyAttrGetPtr(0));
    EXPECT_EQ(second->InternalPriKeyAttrGetPtr(0)->mRefCount, 2u);
    EXPECT_FALSE(mCurve->KeySet(0, second, 0)); // 8 s would pass key 1
    EXPECT_TRUE(mCurve->CheckCurve());

    // Adding a source key on an existing key's time takes its value and record silently.
    Recorder recorder;
    mCurve->CallbackRegister(&Recorder::Hear, &recorder);
    ASSERT_EQ(mCurve->KeyGet(3).mTime, Sec(8)); // the key set above moved key 3 to 8 s
    // The time comes from the first argument and the value and record from the source key, so key
    // 3 stays at 8 s although the source key lies at 1 s. Its former record loses one reference
    // and is back to the one held by second.
    EXPECT_EQ(mCurve->KeyAdd(Sec(8), source, 0), 3);
    EXPECT_EQ(mCurve->KeyGetCount(), 4);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(mCurve->KeyGet(3).mValue, 3.0f);
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(3), shared);
    EXPECT_EQ(second->InternalPriKeyAttrGetPtr(0)->mRefCount, 1u);
    mCurve->CallbackUnregister(&Recorder::Hear, &recorder);
    second->Destroy();
    mCurve->Destroy();
    mCurve = nullptr;
    // Before mCurve went, five keys held this record: its four keys and the source's one.
    // Destroying the curve must give back exactly its own four references.
    EXPECT_EQ(shared->mRefCount, 1u);
    source->Destroy();
}

TEST_F(KFCurveEditTest, KeyAppendFastUsesTheDefaultAttributeWithoutEvents)
{
    Recorder recorder;
    mCurve->CallbackRegister(&Recorder::Hear, &recorder);
    // Other curves may hold the default record too, so the check at the end is relative to this
    // count.
    const unsigned before = Default()->mRefCount;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(mCurve->KeyAppendFast(Sec(i), static_cast<float>(i)), i);
    // The last key lies at 99 s, so 50 s is refused with -1, while a second key at 99 s is
    // accepted as index 100. Order may stand still but not go back.
    EXPECT_EQ(mCurve->KeyAppendFast(Sec(50), 0.0f), -1);
    EXPECT_EQ(mCurve->KeyAppendFast(Sec(99), 7.0f), 100);
    EXPECT_TRUE(recorder.events.empty());
    // One update for each of the 101 accepted keys. The refused append raises neither the update
    // count nor the reference count below.
    EXPECT_EQ(mCurve->GetUpdateId(), 101);
    EXPECT_EQ(Default()->mRefCount, before + 101);
    mCurve->CallbackUnregister(&Recorder::Hear, &recorder);
}

// Appending a value on the last key's record ends as KeyAppend of the last key then
// KeySetValue: keys, sharing, update count and delivered events alike.
TEST_F(KFCurveEditTest, AppendSharingLastEndsAsAppendThenSetValue)
{
    struct Case
    {
        const char* name;
        int keysBefore;    // added first with a record of their own
        int appended;      // one second apart after them
        // With five keys before, the last one lies at 4 s and the first appended key at 5 s plus
        // this shift. A shift of -1 puts it at 4 s, level with the last key, and -2 puts it at 3
        // s, which breaks the order.
        double timeShift;  // of the first appended key relative to one second after the last
        bool bracket;      // appended inside a modification bracket
        bool deliver;      // delivery turned back on inside it
    };
    // Blocks hold 42 keys: 41 keys before leave one free slot, so the appended keys start in a
    // block's last slot, and 42 keys before make them start at the front of the next block.
    const Case cases[] = {
        {"empty curve", 0, 3, 0.0, true, false},
        {"one key before", 1, 40, 0.0, true, false},
        {"across blocks", 41, 130, 0.0, true, false},
        {"from a block's front", 42, 45, 0.0, true, false},
        {"at the last key's time", 5, 3, -1.0, true, false},
        {"before the last key", 5, 3, -2.0, true, false},
        {"delivered", 41, 50, 0.0, false, false},
        {"delivered inside a bracket", 41, 50, 0.0, true, true},
    };
    // Everything needed for the comparison is copied out, because each curve is destroyed before
    // the other is built. Record addresses would mean nothing between two curves, so sharing is
    // stored as key indices.
    struct Outcome
    {
        std::vector<int> indices;
        std::vector<KFCurveKey> keys;
        std::vector<int> record;
        // Absolute counts can be compared even for the default record, since the first curve has
        // given its references back before the second one takes any.
        std::vector<unsigned> references;
        int updateId = 0;
        std::vector<KFCurveEvent> events;
    };
    auto build = [&](const Case& c, bool sharing)
    {
        KFCurve* curve = KFCurveCreate();
        Recorder recorder;
        curve->CallbackRegister(&Recorder::Hear, &recorder);
        // Each key gets a different slope, so no two of these keys have equal attributes. Appended
        // keys can then share the last key's record and no other.
        for (int i = 0; i < c.keysBefore; ++i)
        {
            KFCurveKey key = MakeKey(i, float(i), kCubic | kUser, float(i));
            curve->KeyAdd(key.mTime, key);
        }
        if (c.bracket)
            curve->KeyModifyBegin();
        if (c.deliver)
            curve->CallbackEnable(true);
        Outcome out;
        for (int i = 0; i < c.appended; ++i)
        {
            // The shift applies to the first appended key alone. After a shift of -1 with five
            // keys before, the times are 4, 6 and 7 s.
            const DezTime time = Sec(c.keysBefore + i + (i == 0 ? c.timeShift : 0.0));
            const float value = 0.25f * float(i) - 3.0f;
            int index = -1;
            // The general way names the curve as its own source, with the last key as source key.
            // The value is set only after a successful append, since a refused one returns -1 and
            // there is no new key to set.
            if (sharing)
                index = curve->KeyAppendSharingLast(time, value);
            else if ((index = curve->KeyAppend(time, curve, curve->KeyGetCount() - 1)) >= 0)
                curve->KeySetValue(index, value);
            out.indices.push_back(index);
        }
        if (c.bracket)
            curve->KeyModifyEnd();
        for (int i = 0; i < curve->KeyGetCount(); ++i)
        {
            out.keys.push_back(curve->KeyGet(i));
            const KPriFCurveKeyAttr* attr = curve->InternalPriKeyAttrGetPtr(i);
            // Turns addresses into numbers that can be compared: the index of the first key on the
            // same record, or -1 for the default. Keys on records A, A, B give 0, 0, 2. The loop
            // stops as soon as first differs from i, and for the default it does not start.
            int first = attr == Default() ? -1 : i;
            for (int j = 0; j < i && first == i; ++j)
                if (curve->InternalPriKeyAttrGetPtr(j) == attr)
                    first = j;
            out.record.push_back(first);
            out.references.push_back(attr ? attr->mRefCount : 0u);
        }
        out.updateId = curve->GetUpdateId();
        out.events = recorder.events;
        // KeyAppend takes a key at the last key's time as a second key there.
        if (c.timeShift != -1.0)
            ExpectConsistent(curve);
        // The recorder is a local of this lambda, so it is taken off the curve while both still
        // exist.
        curve->CallbackUnregister(&Recorder::Hear, &recorder);
        curve->Destroy();
        return out;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The general way serves as the reference. Both outcomes come from the same case data, so
        // a difference is one between the two ways of appending.
        const Outcome general = build(c, false);
        const Outcome sharing = build(c, true);
        EXPECT_EQ(sharing.indices, general.indices);
        ASSERT_NO_FATAL_FAILURE(ExpectSameKeys(sharing.keys, general.keys));
        EXPECT_EQ(sharing.record, general.record);
        EXPECT_EQ(sharing.references, general.references);
        EXPECT_EQ(sharing.updateId, general.updateId);
        ASSERT_NO_FATAL_FAILURE(ExpectSameEvents(sharing.events, general.events));
    }
}

// A run added in one piece inside a bracket ends as the same keys, the same sharing of
// attribute records, the same update count and the same delivered event as the keys
// added one by one; where that bracket's end would not merge the run, none is added.
TEST_F(KFCurveEditTest, SharedRunEndsAsKeysAddedOneByOne)
{
    // The time and value in these run keys are placeholders: the run takes its times and values
    // from separate arrays and uses this key for the attribute.
    const KFCurveKey linear = MakeKey(0, 0.0f, kLinear);
    // Copies the default record's content, not its address. Keys added with it have to end on the
    // default record, which shows as -1 in Outcome::record.
    KFCurveKey asDefault{};
    asDefault.mFlags = Default()->mFlags;
    asDefault.mData[0] = Default()->mData[0];
    asDefault.mData[1] = Default()->mData[1];
    std::memcpy(asDefault.mWeight, Default()->mWeight, sizeof asDefault.mWeight);
    std::memcpy(asDefault.mVelocity, Default()->mVelocity, sizeof asDefault.mVelocity);
    // NaN compares unequal to itself, so this attribute does not even match a copy of itself by
    // value. Sharing one record over the run would differ from adding the keys singly, so the run
    // must take none.
    KFCurveKey notANumber = MakeKey(0, 0.0f, kCubic | kUser, std::nanf(""));
    struct Case
    {
        const char* name;
        std::vector<KFCurveKey> before; // keys added first, in the same bracket
        KFCurveKey run;
        std::vector<double> seconds;
        bool bracket;
        // The count KeyAddSharedRun must return. A value below the number of times means the
        // remaining keys go in one by one; 0 means the run was not taken at all.
        int added;            // by the run in one piece
        bool deliver = false; // delivery turned back on inside the bracket
    };
    std::vector<double> forty(40);
    std::iota(forty.begin(), forty.end(), 1.0);
    std::vector<double> stalls = forty;
    // The times then read 29, 30, 30, 32. The run takes the 30 keys that rise strictly and stops,
    // and the single additions carry on with the repeated time.
    stalls[30] = stalls[29]; // the 31st replaces the 30th
    const std::vector<double> ten(forty.begin(), forty.begin() + 10);
    // Runs across storage blocks of 42 keys, starting at the front of a block and inside one.
    std::vector<double> hundreds(130);
    // Times from 100 to 229 s lie after each key added before the run in the cases that use them,
    // so the order does not keep the run from being taken.
    std::iota(hundreds.begin(), hundreds.end(), 100.0);
    std::vector<KFCurveKey> fortyOne;
    // 41 keys, half a second apart from 0 to 20 s, leave one slot free in the first block. The run
    // then begins in that last slot and, with 130 keys more, reaches 171 keys over five blocks.
    for (int i = 0; i < 41; ++i)
        fortyOne.push_back(MakeKey(i * 0.5, float(i), kLinear));
    // The 42nd key fills the first block, so the run begins at the front of a new one.
    std::vector<KFCurveKey> fortyTwo = fortyOne;
    fortyTwo.push_back(MakeKey(20.75, 3.0f, kLinear));
    const Case cases[] = {
        {"empty curve", {}, linear, forty, true, 40},
        {"empty curve, default content", {}, asDefault, forty, true, 40},
        {"same record as the last key", {MakeKey(0, 1.0f, kLinear)}, linear, forty, true, 40},
        {"default content after another key", {MakeKey(0, 1.0f, kLinear)}, asDefault, forty, true, 40},
        {"a record of its own", {MakeKey(0, 1.0f, kCubic | kUser, 2.0f)}, linear, forty, true, 40},
        {"a time that does not move on", {}, linear, stalls, true, 30},
        {"first time not after the last key", {MakeKey(5, 1.0f, kLinear)}, linear, forty, true, 0},
        {"too few keys to merge", {MakeKey(0, 1.0f, kLinear)}, linear, ten, true, 0},
        {"no bracket", {}, linear, forty, false, 0},
        {"an attribute never equal", {}, notANumber, forty, true, 0},
        {"across blocks", {}, linear, hundreds, true, 130},
        {"across blocks after 41 keys", fortyOne, linear, hundreds, true, 130},
        {"across blocks from a block's front", fortyTwo, linear, hundreds, true, 130},
        {"across blocks, a record of its own", fortyOne, asDefault, hundreds, true, 130},
        // Delivered events are not merged at the bracket's end: the run is not taken.
        {"delivered as added", {}, linear, forty, true, 0, true},
        {"delivered as added across blocks", fortyOne, linear, hundreds, true, 0, true},
    };
    struct Outcome
    {
        std::vector<KFCurveKey> keys;
        std::vector<int> record; // index of the first key sharing the record, -1 for the default
        int updateId = 0;
        std::vector<KFCurveEvent> events;
    };
    // Builds the case's curve, in one piece where possible or key by key, and reports through
    // added how many keys the run took. The steps around the additions are the same for both, so
    // the update counts and events can be compared directly.
    auto build = [&](const Case& c, bool inOnePiece, int& added)
    {
        KFCurve* curve = KFCurveCreate();
        Recorder recorder;
        curve->CallbackRegister(&Recorder::Hear, &recorder);
        if (c.bracket)
            curve->KeyModifyBegin();
        if (c.deliver)
            curve->CallbackEnable(true);
        for (KFCurveKey key : c.before)
            curve->KeyAdd(key.mTime, key);
        std::vector<DezTime> times;
        std::vector<float> values;
        for (double second : c.seconds)
        {
            times.push_back(Sec(second));
            values.push_back(static_cast<float>(second) * 0.5f);
        }
        // The run may take a leading part of the keys. What it returns is both the number taken
        // and the index of the first key still to be added.
        added = inOnePiece ? curve->KeyAddSharedRun(times.data(), values.data(), static_cast<int>(times.size()), c.run)
                           : 0;
        // Adds what the run left, inside the same bracket: i = 30 onwards for the stalled times,
        // and from 0 when nothing was taken. With inOnePiece false this loop adds the whole set.
        for (size_t i = static_cast<size_t>(added); i < times.size(); ++i)
        {
            KFCurveKey key = c.run;
            key.mValue = values[i];
            curve->KeyAdd(times[i], key);
        }
        if (c.bracket)
            curve->KeyModifyEnd();
        Outcome out;
        for (int i = 0; i < curve->KeyGetCount(); ++i)
        {
            out.keys.push_back(curve->KeyGet(i));
            const KPriFCurveKeyAttr* attr = curve->InternalPriKeyAttrGetPtr(i);
            int first = attr == Default() ? -1 : i;
            for (int j = 0; j < i && first == i; ++j)
                if (curve->InternalPriKeyAttrGetPtr(j) == attr)
                    first = j;
            out.record.push_back(first);
        }
        out.updateId = curve->GetUpdateId();
        out.events = recorder.events;
        ExpectConsistent(curve);
        curve->CallbackUnregister(&Recorder::Hear, &recorder);
        curve->Destroy();
        return out;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int unused = 0;
        int added = 0;
        // Both builds destroy their curves, so references they took on the shared default must be
        // gone by the check below.
        const unsigned defaultReferences = Default()->mRefCount;
        const Outcome general = build(c, false, unused);
        const Outcome run = build(c, true, added);
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(Default()->mRefCount, defaultReferences);
        ASSERT_NO_FATAL_FAILURE(ExpectSameKeys(run.keys, general.keys));
        EXPECT_EQ(run.record, general.record);
        EXPECT_EQ(run.updateId, general.updateId);
        ASSERT_NO_FATAL_FAILURE(ExpectSameEvents(run.events, general.events));
    }
}

TEST_F(KFCurveEditTest, KeySetRefusesToBreakTheOrder)
{
    Add(0, 0.0f);
    Add(1, 1.0f);
    Add(2, 2.0f);
    struct Case
    {
        int index;
        double seconds;
        bool accepted;
    };
    // The cases run in order on one curve and build on each other. Key 1 moves to 1.5 s in the
    // third, so 1.5 s is then refused for keys 0 and 2: a time equal to a neighbour's counts as
    // breaking the order. Index 3 equals the key count and acts as an append, refused at 2 s but
    // accepted at 3 s. Index 5 lies past the new count of 4.
    const Case cases[] = {{1, 0.0, false}, {1, 2.0, false}, {1, 1.5, true},
                          {0, 1.5, false}, {2, 1.5, false}, {3, 2.0, false},
                          {3, 3.0, true},  {5, 9.0, false}, {-1, -5.0, false}};
    for (const Case& c : cases)
    {
        const int count = mCurve->KeyGetCount();
        KFCurveKey key = MakeKey(c.seconds, 9.0f);
        EXPECT_EQ(mCurve->KeySet(c.index, key), c.accepted) << c.index << " " << c.seconds;
        if (c.accepted)
            EXPECT_EQ(mCurve->KeyGet(c.index).mTime, Sec(c.seconds));
        else
            EXPECT_EQ(mCurve->KeyGetCount(), count);
        ExpectConsistent(mCurve);
    }
    EXPECT_EQ(mCurve->KeyGetCount(), 4); // the set at the key count appended one key
}

TEST_F(KFCurveEditTest, KeyAttrSetCopiesOnWriteAndSkipsEqualRecords)
{
    KFCurve* source = KFCurveCreate();
    KFCurveKey key = MakeKey(0, 1.0f, kLinear);
    source->KeyAdd(key.mTime, key);
    mCurve->KeyAdd(Sec(0), source, 0);
    mCurve->KeyAdd(Sec(1), source, 0);
    KPriFCurveKeyAttr* shared = source->InternalPriKeyAttrGetPtr(0);
    ASSERT_EQ(shared->mRefCount, 3u);

    Recorder recorder;
    mCurve->CallbackRegister(&Recorder::Hear, &recorder);
    // A copy at another address with equal content. The set has to compare contents, since
    // comparing pointers would see a change and raise an event.
    KPriFCurveKeyAttr same = *shared;
    mCurve->KeyAttrSet(1, same);
    EXPECT_TRUE(recorder.events.empty());

    // The copy also carries the shared record's reference count of 3. The record key 1 ends up
    // with must start at 1, so that field may not be taken over from the argument.
    KPriFCurveKeyAttr changed = *shared;
    changed.mFlags = kCubic | kUser;
    mCurve->KeyAttrSet(1, changed);
    EXPECT_NE(mCurve->InternalPriKeyAttrGetPtr(1), shared);
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(1)->mRefCount, 1u);
    // Left are the source's key and key 0 of mCurve. Writing into the shared record instead would
    // have altered both of them.
    EXPECT_EQ(shared->mRefCount, 2u);
    EXPECT_EQ(source->KeyGet(0).mFlags, kLinear);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].mType, kKeyReplaced);

    // A private record is rewritten in place.
    KPriFCurveKeyAttr* own = mCurve->InternalPriKeyAttrGetPtr(1);
    changed.mData[0] = 5.0f;
    mCurve->KeyAttrSet(1, changed);
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(1), own);
    EXPECT_EQ(mCurve->KeyGet(1).mData[0], 5.0f);

    // At the key count the key count grows by one; further out nothing happens.
    mCurve->KeyAttrSet(2, changed);
    EXPECT_EQ(mCurve->KeyGetCount(), 3);
    mCurve->KeyAttrSet(7, changed);
    EXPECT_EQ(mCurve->KeyGetCount(), 3);
    mCurve->CallbackUnregister(&Recorder::Hear, &recorder);
    source->Destroy();
}

TEST_F(KFCurveEditTest, KeyRemove)
{
    EXPECT_FALSE(mCurve->KeyRemove(0));
    Add(1, 6.0f);
    EXPECT_FALSE(mCurve->KeyRemove(1));
    EXPECT_FALSE(mCurve->KeyRemove(-1));
    // The only key: the curve keeps its value as default.
    EXPECT_TRUE(mCurve->KeyRemove(0));
    EXPECT_EQ(mCurve->KeyGetCount(), 0);
    EXPECT_EQ(mCurve->GetValue(), 6.0f);
    EXPECT_EQ(mCurve->Evaluate(Sec(3)), 6.0f);

    // Removing across block boundaries keeps the other keys in order.
    for (int i = 0; i < 100; ++i)
        Add(i, static_cast<float>(i));
    Recorder recorder;
    mCurve->CallbackRegister(&Recorder::Hear, &recorder);
    EXPECT_TRUE(mCurve->KeyRemove(0));
    ASSERT_EQ(recorder.events.size(), 1u);
    // Compared through a mask, so the event may carry further bits as long as both removal bits
    // are set.
    EXPECT_EQ(recorder.events[0].mType & kKeyRemoved, kKeyRemoved);
    // After the first removal index i holds the value i + 1. Index 41, the last slot of the first
    // block, holds 42; once it goes, 43 moves in from the next block. Index 97 is then the last
    // key, with value 99, which leaves 97 keys ending in 98.
    EXPECT_TRUE(mCurve->KeyRemove(41));
    EXPECT_TRUE(mCurve->KeyRemove(97));
    ASSERT_EQ(mCurve->KeyGetCount(), 97);
    EXPECT_EQ(mCurve->KeyGet(0).mValue, 1.0f);
    EXPECT_EQ(mCurve->KeyGet(41).mValue, 43.0f);
    EXPECT_EQ(mCurve->KeyGet(96).mValue, 98.0f);
    ExpectConsistent(mCurve);
    mCurve->CallbackUnregister(&Recorder::Hear, &recorder);

    // The key that takes the removed one's place keeps its left slope.
    mCurve->KeyClear();
    // With the break flag a key's left and right slopes may differ, so a left slope that gets lost
    // shows up in the comparison below.
    const int user = kCubic | kUser | kBreak;
    Add(0, 0.0f, user, 1.0f, 2.0f);
    Add(1, 1.0f, user, 3.0f, 4.0f);
    Add(2, 0.0f, user, 5.0f, 6.0f);
    Add(3, 1.0f, user, 7.0f, 8.0f);
    // The left slope of key 2 was given with key 1, as 4. After the removal its predecessor is key
    // 0, which was added with 2 as the next left slope, so the removal has to carry the old slope
    // over to key 0.
    const float left = mCurve->KeyGetLeftDerivative(2);
    EXPECT_TRUE(mCurve->KeyRemove(1));
    EXPECT_EQ(mCurve->KeyGetLeftDerivative(1), left);
}

TEST_F(KFCurveEditTest, KeyMove)
{
    const int user = kCubic | kUser | kBreak;
    // Each key gets its own pair of slopes, so a slope that ends up at the wrong key is noticed.
    for (int i = 0; i < 6; ++i)
        Add(i, static_cast<float>(i % 2), user, 1.0f + i, -1.0f - i);
    Recorder recorder;
    mCurve->CallbackRegister(&Recorder::Hear, &recorder);

    // Within the neighbours: the time changes in place.
    EXPECT_EQ(mCurve->KeyMove(2, Sec(2.5)), 2);
    EXPECT_EQ(mCurve->KeyGet(2).mTime, Sec(2.5));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].mType, KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_TIME);

    // Past the next key: reordered; the left tangents around both places are kept.
    const float movedLeft = mCurve->KeyGetLeftDerivative(2);
    const float nextLeft = mCurve->KeyGetLeftDerivative(3);
    const float landingLeft = mCurve->KeyGetLeftDerivative(4);
    const float value = mCurve->KeyGet(2).mValue;
    // The times before the move are 0, 1, 2.5, 3, 4 and 5 s. At 3.5 s the moved key passes the one
    // at 3 s, so the two swap indices 2 and 3. Their left slopes go along with them, and key 4,
    // which now has a new predecessor, keeps its own.
    EXPECT_EQ(mCurve->KeyMove(2, Sec(3.5)), 3);
    EXPECT_EQ(mCurve->KeyGet(3).mTime, Sec(3.5));
    EXPECT_EQ(mCurve->KeyGet(3).mValue, value);
    EXPECT_EQ(mCurve->KeyGetLeftDerivative(3), movedLeft);
    EXPECT_EQ(mCurve->KeyGetLeftDerivative(2), nextLeft);
    EXPECT_EQ(mCurve->KeyGetLeftDerivative(4), landingLeft);
    ExpectConsistent(mCurve);

    // Onto another key's time: the key lands one time tolerance later.
    EXPECT_EQ(mCurve->KeyMove(0, Sec(4)), 4);
    // Landing exactly on 4 s would give two keys one time. The moved key goes just after the one
    // already there, and because it left the front, that is index 4.
    EXPECT_EQ(mCurve->KeyGet(4).mTime, Sec(4) + gsTimeEpsilon);
    EXPECT_EQ(mCurve->KeyGetCount(), 6);
    // Backwards past the first key.
    EXPECT_EQ(mCurve->KeyMove(5, Sec(-1)), 0);
    EXPECT_EQ(mCurve->KeyGet(0).mTime, Sec(-1));
    ExpectConsistent(mCurve);
    EXPECT_EQ(mCurve->KeyMove(6, Sec(1)), -1);
    mCurve->CallbackUnregister(&Recorder::Hear, &recorder);
}

TEST_F(KFCurveEditTest, CopyFromAndCopy)
{
    // Every third key is linear and the others cubic auto, so the copy is tested with mixed
    // interpolation and with keys in two blocks.
    for (int i = 0; i < 50; ++i)
        Add(i, std::sin(i * 0.3f), i % 3 == 0 ? kLinear : kCubic | kAuto);
    float color[3] = {0.1f, 0.2f, 0.3f};
    mCurve->SetColor(color);
    mCurve->mPostExtrapolation = 2;
    mCurve->mPostExtrapolationCount = 3;
    mCurve->SetWasData(5);

    KFCurve* copy = KFCurveCreate();
    copy->SetLockedByLayer(true); // a locked curve still receives the keys it is given
    // Goes in front of the 50 keys, making 51 in total, and is added before the copy is taken.
    Add(-1, 0.0f);
    copy->CopyFrom(*mCurve, true);
    ASSERT_EQ(copy->KeyGetCount(), mCurve->KeyGetCount());
    for (int i = 0; i < mCurve->KeyGetCount(); ++i)
    {
        EXPECT_EQ(copy->KeyGet(i).mTime, mCurve->KeyGet(i).mTime);
        EXPECT_EQ(copy->KeyGet(i).mFlags, mCurve->KeyGet(i).mFlags);
    }
    // The sampled times start before the first key at -1 s and run far beyond the last at 49 s, so
    // what the curve yields outside its keys is compared as well as the interpolation. Equality is
    // exact, not approximate.
    for (double t = -2; t < 200; t += 0.7)
        EXPECT_EQ(copy->Evaluate(Sec(t)), mCurve->Evaluate(Sec(t))) << t;
    EXPECT_EQ(copy->GetColor()[2], 0.3f);
    EXPECT_EQ(copy->GetWasData(), 5);
    EXPECT_EQ(copy->mPostExtrapolationCount, 3);
    ExpectConsistent(copy);

    // Without keys: settings and default value only.
    mCurve->SetValue(2.5f);
    // The copy still holds the 51 keys of the first call. Copying without keys has to drop them,
    // not leave them beside the new default value.
    copy->CopyFrom(*mCurve, false);
    EXPECT_EQ(copy->KeyGetCount(), 0);
    EXPECT_EQ(copy->GetValue(), 2.5f);
    copy->Destroy();

    // Onto itself: nothing changes.
    const unsigned refs = mCurve->InternalPriKeyAttrGetPtr(0)->mRefCount;
    // Emptying the target before reading the source would lose the keys here, as both are the same
    // curve. The reference count shows that the records were neither released nor taken twice.
    mCurve->CopyFrom(*mCurve, true);
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(0)->mRefCount, refs);
    EXPECT_EQ(mCurve->KeyGetCount(), 51);

    KFCurve* full = mCurve->Copy(DezTime(LLONG_MIN + 1), DezTime(LLONG_MAX));
    EXPECT_EQ(full->KeyGetCount(), 51);
    full->Destroy();
    // Keys lie at 0 to 10 s, yet the copy of a part of the time range holds none. It receives the
    // default value and the settings; the full range above is what brings the keys.
    KFCurve* partial = mCurve->Copy(Sec(0), Sec(10));
    EXPECT_EQ(partial->KeyGetCount(), 0);
    EXPECT_EQ(partial->GetValue(), 2.5f);
    EXPECT_EQ(partial->GetWasData(), 5);
    partial->Destroy();
}

TEST_F(KFCurveEditTest, CopyExternalPriKeyAndAttrPoolsTheCallersRecords)
{
    // Raw storage laid out like the curve's own blocks, zeroed so that slots without a key hold no
    // attribute pointer. The alignment belongs to the layout the cast to KPriFCurveKey below
    // relies on.
    alignas(16) unsigned char block0[KEY_BLOCK_SIZE] = {};
    alignas(16) unsigned char block1[KEY_BLOCK_SIZE] = {};
    void* blocks[2] = {block0, block1};
    KPriFCurveKeyAttr linear{};
    linear.mFlags = kLinear;
    // Same content at another address, which lets the test tell pooling by content from pooling by
    // pointer.
    KPriFCurveKeyAttr linearTwin = linear;
    KPriFCurveKeyAttr defaultTwin = *Default();
    KPriFCurveKeyAttr user{};
    user.mFlags = kCubic | kUser;
    user.mData[0] = 3.0f;
    KPriFCurveKey* keys0 = reinterpret_cast<KPriFCurveKey*>(block0);
    KPriFCurveKey* keys1 = reinterpret_cast<KPriFCurveKey*>(block1);
    const int count = 45;
    // 42 keys go into the first block and three into the second. Keys 0 to 9 use linear, 10 to 19
    // its twin, 20 to 29 the copy of the default, key 30 none, and 31 to 44 the user record.
    for (int i = 0; i < count; ++i)
    {
        KPriFCurveKey& key = i < KEY_BLOCK_COUNT ? keys0[i] : keys1[i - KEY_BLOCK_COUNT];
        key.mTime = Sec(i);
        key.mValue = static_cast<float>(i);
        key.mAttr =
            i < 10 ? &linear : (i < 20 ? &linearTwin : (i < 30 ? &defaultTwin : (i == 30 ? nullptr : &user)));
    }
    keys1[5].mAttr = &user; // past the count: must be ignored
    mCurve->CopyExternalPriKeyAndAttr(blocks, count);
    ASSERT_EQ(mCurve->KeyGetCount(), count);
    KPriFCurveKeyAttr* pooledLinear = mCurve->InternalPriKeyAttrGetPtr(0);
    EXPECT_NE(pooledLinear, &linear);
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(19), pooledLinear); // equal content shares
    // Ten keys from linear and ten from its twin. The caller's records live on this test's stack,
    // so the curve must refer to pooled ones and not to these addresses.
    EXPECT_EQ(pooledLinear->mRefCount, 20u);
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(25), Default());
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(30), Default()); // a key given no record
    EXPECT_EQ(mCurve->KeyGet(40).mData[0], 3.0f);
    // Keys 31 to 44 make 14. A fifteenth reference would mean that the pointer placed past the
    // count had been picked up.
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(44)->mRefCount, 14u);
    ExpectConsistent(mCurve);
    // A count of 0 is valid and empties the curve, even though the blocks still contain keys.
    mCurve->CopyExternalPriKeyAndAttr(blocks, 0);
    EXPECT_EQ(mCurve->KeyGetCount(), 0);
}

TEST_F(KFCurveEditTest, SelectionNeverAltersTheSharedDefault)
{
    for (int i = 0; i < 5; ++i)
        mCurve->KeyAppendFast(Sec(i), 1.0f);
    KFCurve* other = KFCurveCreate();
    other->KeyAppendFast(Sec(0), 1.0f);
    const int defaultFlags = Default()->mFlags;

    // Selection is kept in the attribute record, and these five keys share the default with the
    // key in other. The selected state therefore has to go into a different record, or keys of
    // other curves would become selected too.
    mCurve->KeySelectAll();
    EXPECT_EQ(mCurve->KeyGetSelectionCount(), 5);
    EXPECT_EQ(Default()->mFlags, defaultFlags);
    EXPECT_EQ(other->KeyGetSelectionCount(), 0);
    // The keys moved together onto one selected record.
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(0), mCurve->InternalPriKeyAttrGetPtr(4));
    // One new record for the five keys, not five equal ones.
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(0)->mRefCount, 5u);

    mCurve->KeyUnselectAll();
    EXPECT_EQ(mCurve->KeyGetSelectionCount(), 0);
    // Gives key 1 user tangents, so its record can no longer be the default. The direct write to
    // its flags below then leaves the default record untouched.
    mCurve->KeySetTangeantMode(1, kUser);
    KPriFCurveKeyAttr* shown = mCurve->InternalPriKeyAttrGetPtr(1);
    shown->mFlags |= DezAnimCurveDef::eTangentShowBoth;
    mCurve->KeyTangeantHide();
    EXPECT_EQ(mCurve->KeyGet(1).mFlags & DezAnimCurveDef::eTangentShowBoth, 0);
    other->Destroy();
}

TEST_F(KFCurveEditTest, TangentAndWeightModes)
{
    Add(0, 0.0f, kCubic | kUser);
    Add(1, 1.0f, kLinear);
    mCurve->KeySetTangeantMode(0, kAuto);
    EXPECT_EQ(mCurve->KeyGet(0).mFlags, kCubic | kAuto | kTimeIndependent);
    mCurve->KeySetTangeantMode(0, kAuto, true);
    // The third argument true keeps the time-independent bit out, and also clears it where the
    // previous call had set it.
    EXPECT_EQ(mCurve->KeyGet(0).mFlags, kCubic | kAuto);
    mCurve->KeySetTangeantMode(1, kAuto); // not cubic: no time independence
    EXPECT_EQ(mCurve->KeyGet(1).mFlags, kLinear | kAuto);

    // The second argument holds the wanted weight bits and the third says which of them may
    // change: all under a right-only mask gives right only. The additional high bit in both
    // arguments must not reach the key's flags.
    mCurve->KeySetTangeantWeightMode(0, DezAnimCurveDef::eWeightedAll | 0x10000000,
                                     DezAnimCurveDef::eWeightedRight | 0x10000000);
    EXPECT_EQ(mCurve->KeyGet(0).mFlags, kCubic | kAuto | DezAnimCurveDef::eWeightedRight);

    // The public key record: weights clamped to the storable range, velocities to the word.
    KFCurveKey key{};
    // Starts with a velocity bit and linear interpolation, so the test sees that Set replaces the
    // old flags instead of adding to them.
    key.mFlags = kLinear | DezAnimCurveDef::eVelocityRight;
    key.Set(Sec(2), 4.0f, kCubic, kAuto, 1.0f, 2.0f, DezAnimCurveDef::eWeightedAll, 0.995f, 0.00005f, 0.5f,
            1e9f);
    EXPECT_EQ(key.mFlags, kCubic | kAuto | kTimeIndependent | DezAnimCurveDef::eWeightedAll);
    // 0.995 would exceed the largest storable weight and is held at 9899, while 0.00005 is raised
    // to the smallest, 1. The velocity 1e9 stops at 32767, the top of a signed 16-bit word,
    // instead of wrapping.
    EXPECT_EQ(key.mWeight[0], 9899);
    EXPECT_EQ(key.mWeight[1], 1);
    EXPECT_EQ(key.mVelocity[0], 4999);
    EXPECT_EQ(key.mVelocity[1], 32767);
    // NaN has no place in an integer field, so it is replaced: a weight becomes 3333 and a
    // velocity 0. The negative velocity stops at -32768.
    key.Set(Sec(2), 4.0f, kCubic, kUser, 0.0f, 0.0f, 0, NAN, 0.5f, NAN, -1e9f);
    EXPECT_EQ(key.mWeight[0], 3333);
    EXPECT_EQ(key.mWeight[1], 4999);
    EXPECT_EQ(key.mVelocity[0], 0);
    EXPECT_EQ(key.mVelocity[1], -32768);

    KFCurveKey linear{};
    linear.mFlags = kLinear | DezAnimCurveDef::eWeightedRight;
    linear.mWeight[0] = 100;
    // Changing from linear to cubic drops the weighted bit and puts the weight back from 100 to
    // 3333, so leftovers of the old interpolation do not shape the new tangent.
    linear.SetInterpolation(kCubic);
    EXPECT_EQ(linear.mFlags, kCubic);
    EXPECT_EQ(linear.mWeight[0], 3333);
    linear.mWeight[0] = 100;
    linear.SetInterpolation(kCubic); // already cubic: weights stay
    EXPECT_EQ(linear.mWeight[0], 100);
}

TEST_F(KFCurveEditTest, KeySetTCBWritesATensionContinuityBiasKey)
{
    Add(0, 0.0f);
    // Index 1 equals the key count, so this appends. Index 5 further down lies beyond the count
    // and changes nothing.
    mCurve->KeySetTCB(1, Sec(1), 2.0f, 0.25f, 0.5f, -0.75f);
    ASSERT_EQ(mCurve->KeyGetCount(), 2);
    const KFCurveKey key = mCurve->KeyGet(1);
    EXPECT_EQ(key.mFlags, kCubic | DezAnimCurveDef::eTangentTCB);
    EXPECT_EQ(key.mData[0], 0.25f);
    EXPECT_EQ(key.mData[1], 0.5f);
    // The first two parameters are found in mData, but the third is read back through the record's
    // own accessor.
    EXPECT_EQ(mCurve->InternalPriKeyAttrGetPtr(1)->GetTCBBias(), -0.75f);
    mCurve->KeySetTCB(5, Sec(5), 2.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(mCurve->KeyGetCount(), 2);
}

} // namespace

namespace
{

// Random edits on few distinct times (exact hits, reorders, block crossings): the
// curve stays ordered and consistent, copies evaluate alike, and every attribute
// reference taken is given back when the curves go.
TEST_F(KFCurveEditTest, RandomEditsKeepTheInvariantsAndReleaseEveryAttribute)
{
    // Taken before the edits, for comparison once both curves are gone: a record that was not
    // released would leave the final count higher.
    const int baseline = KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount();
    std::mt19937 random(11);
    // Returns 0 to n - 1 and needs n above zero because of the modulo. The cases below therefore
    // test count first or pass count + 1.
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int flagChoices[] = {kCubic | kAuto | kTimeIndependent, kLinear, kCubic | kUser | kBreak,
                               DezAnimCurveDef::eInterpolationConstant, kCubic | kAuto};
    KFCurve* copy = KFCurveCreate();
    for (int step = 0; step < 3000; ++step)
    {
        const int count = mCurve->KeyGetCount();
        // Quarter seconds from 0 to 99.75 give 400 possible times for 3000 steps, so additions
        // often hit an existing key and moves often land on one.
        const double seconds = pick(400) * 0.25;
        switch (pick(8))
        {
        case 0:
        case 1:
            Add(seconds, static_cast<float>(pick(100)), flagChoices[pick(5)], 1.0f, -1.0f);
            break;
        case 2:
            mCurve->KeyAdd(Sec(seconds));
            break;
        case 3:
            // Source and target are the same curve, so the insertion may shift the very key that
            // is being copied from.
            if (count > 0)
                mCurve->KeyAdd(Sec(seconds), mCurve, pick(count));
            break;
        case 4:
            // On an empty curve this asks to remove index 0, which must be refused without harm.
            mCurve->KeyRemove(count > 0 ? pick(count) : 0);
            break;
        case 5:
            if (count > 0)
                mCurve->KeyMove(pick(count), Sec(seconds));
            break;
        case 6:
        {
            KFCurveKey key = MakeKey(seconds, 1.0f, flagChoices[pick(5)]);
            // The range includes the key count itself, where a set may append. Many of these calls
            // are refused for breaking the order, and the check after the switch then covers the
            // refused edit too.
            mCurve->KeySet(pick(count + 1), key);
            break;
        }
        default:
            if (count > 0)
                mCurve->KeySetTangeantMode(pick(count), pick(2) ? kUser : kAuto);
            break;
        }
        // Runs at step 0 and every 300 steps after it. Selecting and unselecting moves the keys to
        // other records first, so the copy also covers records that have been through such a
        // change.
        if (step % 300 == 0)
        {
            mCurve->KeySelectAll();
            mCurve->KeyUnselectAll();
            copy->CopyFrom(*mCurve, true);
            for (double t = -1; t < 101; t += 3.7)
                ASSERT_EQ(copy->Evaluate(Sec(t)), mCurve->Evaluate(Sec(t))) << step << " " << t;
        }
        ExpectConsistent(mCurve);
        // An ASSERT in ExpectConsistent leaves just that helper. Breaking out here still lets the
        // curves be destroyed below and avoids repeating the failure on later steps.
        if (HasFatalFailure())
            break;
    }
    // Makes sure the edits left a curve of more than one block; the checks above would pass
    // trivially on one that stays almost empty.
    EXPECT_GT(mCurve->KeyGetCount(), 50);
    copy->Destroy();
    mCurve->Destroy();
    mCurve = nullptr;
    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount(), baseline);
}

} // namespace
