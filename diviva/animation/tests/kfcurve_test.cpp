/*
 * Tests the key curve from its storage up to its events: key blocks and their table, the recycler
 * of freed blocks, shared attribute records, key search and callbacks. Many tests append keys
 * directly and then read the curve's own fields, so they depend on a layout of 42 keys per
 * 1024-byte block and 32 blocks per table step. The attribute pool and the block recycler are
 * shared by the curves, so tests compare counts taken before and after. Where a faster path is
 * checked, a plain walk, a pairwise loop or key-by-key growth supplies the reference. The last
 * test replaces the allocation hooks to follow single blocks.
 */
#include "diviva/animation/kfcurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <random>
#include <set>
#include <vector>

#include "diviva/animation/tests/kfcurvetesthelpers.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;
using namespace diviva::kftest;

namespace
{

// Collects delivered events. The curve passes back the object pointer given at registration, so
// several recorders can share the one function Hear and are told apart by that pointer.
struct Recorded
{
    std::vector<KFCurveEvent> events;
    static void Hear(KFCurve*, KFCurveEvent* event, void* object)
    {
        // Copied by value, because the curve resets its own event after a delivery; a kept pointer
        // would not preserve what was reported.
        static_cast<Recorded*>(object)->events.push_back(*event);
    }
};

// The key search as a plain walk from the hint: the reference the indexed
// search must agree with, result and hint alike.
double WalkFind(KFCurve& c, DezTime t, int& hint)
{
    // An empty curve answers -1 and leaves the hint alone. Otherwise the result is a key index
    // plus the fraction of the way to the next key, with -0.5 before the first key and n - 0.5
    // after the last.
    const int n = c.KeyGetCount();
    if (n == 0)
        return -1.0;
    auto T = [&](int i) { return c.InternalPriKeyGetPtr(i)->mTime; };
    // Hints outside the keys are accepted, such as -7 or 100. Clamping also makes the hint n
    // usable again, which a search past the end leaves behind.
    int h = std::clamp(hint, 0, n - 1);
    if (T(h) > t)
    {
        // The downward walk stops at the first key at or below t and leaves the hint there: with a
        // key at each second, 3.25 s searched from key 5 leaves 3.
        for (int d = h - 1; d >= 0; --d)
        {
            if (t >= T(d))
            {
                hint = d;
                return d + (t - T(d)).GetSecondDouble() / (T(d + 1) - T(d)).GetSecondDouble();
            }
        }
        hint = 0;
        return -0.5;
    }
    if (T(h) == t)
    {
        hint = h;
        return h;
    }
    // The upward walk stops at the first key at or above t, so the hint ends on the upper
    // neighbour: 3.25 s searched from key 0 leaves 4, while the result is 3.25 from either side.
    // An exact hit on key m gives (m - 1) + 1 = m.
    for (int m = h + 1; m < n; ++m)
    {
        if (t <= T(m))
        {
            hint = m;
            return std::max(-0.5,
                            (m - 1) + (t - T(m - 1)).GetSecondDouble() / (T(m) - T(m - 1)).GetSecondDouble());
        }
    }
    // One past the last key, so it cannot be used as a key index without clamping.
    hint = n;
    return n - 0.5;
}

} // namespace

TEST_F(KFModelTest, NewCurveHoldsItsInitialState)
{
    EXPECT_EQ(C().KeyGetCount(), 0);
    EXPECT_EQ(C().GetColor()[0], 1.0f);
    EXPECT_EQ(C().GetColor()[1], 1.0f);
    EXPECT_EQ(C().GetColor()[2], 1.0f);
    EXPECT_EQ(C().GetValue(), 0.0f);
    EXPECT_EQ(C().mPreExtrapolation, 1);
    EXPECT_EQ(C().mPostExtrapolation, 1);
    EXPECT_EQ(C().mPreExtrapolationCount, 0);
    EXPECT_EQ(C().mPostExtrapolationCount, 0);
    EXPECT_EQ(C().mFlags, KFCURVE_FLAG_CALLBACK_ENABLED | KFCURVE_FLAG_OPTIMIZE);
    EXPECT_EQ(C().mOptimizeThreshold, 16);
    EXPECT_EQ(C().mLastBlock, -1);
    EXPECT_FALSE(C().IsCandidate());
    EXPECT_FALSE(C().IsLocked());
    EXPECT_TRUE(C().CheckCurve());
    EXPECT_EQ(gsTimeEpsilon.Get(), 1411);

    float color[3] = {0.25f, 0.5f, 0.75f};
    C().SetColor(color);
    // A null colour is ignored: the components set on the line before must survive.
    C().SetColor(nullptr);
    EXPECT_EQ(C().GetColor()[2], 0.75f);
    // A threshold of 0 is raised to 2.
    C().KeySetOptimizeThreshold(0);
    EXPECT_EQ(C().mOptimizeThreshold, 2);
    C().SetLockedByProperty(true);
    EXPECT_TRUE(C().IsLocked());
    EXPECT_FALSE(C().IsLockedByLayer());
    C().CandidateSet(DezTime(5), 2.5);
    EXPECT_TRUE(C().IsCandidate());
    EXPECT_EQ(C().CandidateGet(), 2.5);
    EXPECT_EQ(C().CandidateGetTime(), DezTime(5));
}

TEST_F(KFModelTest, ReservingSizesTheBlockTableInStepsOf1344Keys)
{
    const long long before = KFCurve::GetRecordingMemory();
    // Capacity grows by table steps of 32 pointers, each for a block of 42 keys: 32 * 42 = 1344.
    // One key more needs a second step, hence 64 entries for 2688 keys, though just 33 blocks are
    // taken. The memory counter rises by 32 of them, because the free block in the recycler was
    // counted already.
    C().InitBuffers(1345, false);
    EXPECT_EQ(C().mKeyCapacity, 2688); // 64 table entries
    EXPECT_EQ(C().mLastBlock, 32);     // 33 blocks
    EXPECT_TRUE(C().CheckCurve());
    EXPECT_EQ(KFCurve::GetRecordingMemory() - before, 64 * 8 + 32 * 1024); // first block was pooled
    C().KeyClear();
    EXPECT_TRUE(C().CheckCurve());
    EXPECT_EQ(C().mKeyCapacity, 0);

    // A table of 128 pointers is 1024 bytes: the recycler serves it like a block.
    KFCurve* other = KFCurveCreate();
    const long long base = KFCurve::GetRecordingMemory();
    other->InitBuffers(5376, false);
    EXPECT_EQ(other->mKeyCapacity, 5376);
    EXPECT_EQ(other->mLastBlock, 127);
    EXPECT_TRUE(other->CheckCurve());
    // The 128 blocks and the table make 129 requests of 1024 bytes. One is met by the block the
    // recycler kept when the first curve was cleared, which leaves 128 newly counted.
    EXPECT_EQ(KFCurve::GetRecordingMemory() - base, 128 * 1024);
    other->Destroy();
}

TEST_F(KFModelTest, CheckCurveCatchesBrokenStorage)
{
    // Each fault is planted by hand and then undone: a key without an attribute record, and a
    // last-block index that denies the block in use. The old values have to return because the
    // curve needs these fields to release its storage.
    AppendRaw(C(), DezTime(0), 1.0f);
    EXPECT_TRUE(C().CheckCurve());
    KPriFCurveKeyAttr* attr = C().InternalPriKeyGetPtr(0)->mAttr;
    C().InternalPriKeyGetPtr(0)->mAttr = nullptr;
    EXPECT_FALSE(C().CheckCurve());
    C().InternalPriKeyGetPtr(0)->mAttr = attr;
    int last = C().mLastBlock;
    C().mLastBlock = -1;
    EXPECT_FALSE(C().CheckCurve());
    C().mLastBlock = last;
}

TEST_F(KFModelTest, KeyFindGivesPositionsAndMovesTheHint)
{
    int hint = 0;
    EXPECT_EQ(C().KeyFind(Seconds(1), &hint), -1.0);
    for (int i = 0; i < 6; ++i)
        AppendRaw(C(), Seconds(i), float(i));

    struct Case
    {
        double at;
        int hintIn;
        double result;
        int hintOut;
    };
    // The hints -7 and 100 act like 0 and 5. At 9.0 s the time lies past the sixth key, so the
    // result is 6 - 0.5 and the hint becomes 6.
    const Case cases[] = {
        {-1.0, 3, -0.5, 0}, {-1.0, -7, -0.5, 0}, {9.0, 0, 5.5, 6},   {9.0, 100, 5.5, 6}, {3.0, 0, 3.0, 3},
        {3.0, 5, 3.0, 3},   {3.0, -1, 3.0, 3},   {3.25, 0, 3.25, 4}, {3.25, 5, 3.25, 3}, {0.0, 4, 0.0, 0},
    };
    for (const Case& c : cases)
    {
        int h = c.hintIn;
        EXPECT_NEAR(C().KeyFind(Seconds(c.at), &h), c.result, 1e-9) << c.at << " from " << c.hintIn;
        EXPECT_EQ(h, c.hintOut) << c.at << " from " << c.hintIn;
    }
    // Without a hint the curve's own is used and updated.
    C().KeyFind(Seconds(4.5));
    // The upper neighbour of 4.5 s, which shows that the search came from below.
    EXPECT_EQ(C().mLastSearchIndex, 5);
}

TEST_F(KFModelTest, KeyFindAgreesWithAWalkFromAnyHint)
{
    // The fixed seed lets a failing trial be repeated. Each gap is at least one tick, which keeps
    // the times strictly increasing and the divisors in WalkFind above zero.
    std::mt19937 rng(7);
    long long t = -50000;
    for (int i = 0; i < 500; ++i) // spans several blocks
    {
        t += 1 + static_cast<long long>(rng() % 100000);
        AppendRaw(C(), DezTime(t), float(i));
    }
    const long long first = C().InternalPriKeyGetPtr(0)->mTime.Get();
    for (int trial = 0; trial < 4000; ++trial)
    {
        DezTime at;
        // Every third trial asks for the exact time of a key. The others range from 200000 ticks
        // before the first key to about as far after the last, so both out-of-range answers come
        // up.
        if (trial % 3 == 0)
            at = C().InternalPriKeyGetPtr(static_cast<int>(rng() % 500))->mTime;
        else
            at = DezTime(first - 200000 +
                         static_cast<long long>(rng() % static_cast<unsigned>(t - first + 400000)));
        // From -10 to 509, so some hints lie outside the keys 0 to 499.
        int hintIn = static_cast<int>(rng() % 520) - 10;
        int walked = hintIn, searched = hintIn;
        double expected = WalkFind(C(), at, walked);
        // Compared exactly, without a tolerance: the search must reach the same two keys and do
        // the same arithmetic as the walk.
        EXPECT_EQ(C().KeyFind(at, &searched), expected);
        EXPECT_EQ(searched, walked);
    }
}

TEST_F(KFModelTest, SeparatingCopiesOnlySharedAttributes)
{
    AppendRaw(C(), DezTime(0), 0.0f);
    AppendRaw(C(), DezTime(10), 1.0f);
    // A record with one holder is already private, so separating it changes neither the pointer
    // nor the count.
    KPriFCurveKeyAttr* own = C().InternalPriKeyAttrGetPtr(0);
    C().KeyAttrSeparate(0);
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0), own);
    EXPECT_EQ(own->mRefCount, 1u);

    // Key 1 shares key 0's record.
    KFCurve::KeyAttrRelease(C().InternalPriKeyAttrGetPtr(1));
    C().InternalPriKeyGetPtr(1)->mAttr = own;
    // Without this reference the record would count one holder while two keys point at it, and the
    // first release would return it to the pool under the other key.
    KFCurve::KeyAttrAddRef(own);
    // Written after the sharing and before the separation, so the copy has to carry the current
    // content.
    own->mData[0] = 4.0f;
    C().KeyAttrSeparate(1);
    KPriFCurveKeyAttr* copy = C().InternalPriKeyAttrGetPtr(1);
    EXPECT_NE(copy, own);
    EXPECT_EQ(own->mRefCount, 1u);
    EXPECT_EQ(copy->mRefCount, 1u);
    EXPECT_EQ(copy->mData[0], 4.0f);
    EXPECT_EQ(copy->mFlags, own->mFlags);
}

TEST_F(KFModelTest, AttributeShrinkMergesEqualNeighboursOnly)
{
    for (int i = 0; i < 4; ++i)
        AppendRaw(C(), DezTime(i * 100), float(i), DezAnimCurveDef::eInterpolationLinear);
    // Key 1 differs from key 0 by a selection bit; key 3 holds the default content.
    C().InternalPriKeyAttrGetPtr(1)->mFlags |= KFCURVE_SELECT_POINT;
    KPriFCurveKeyAttr* def = KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
    KPriFCurveKeyAttr* three = C().InternalPriKeyAttrGetPtr(3);
    *three = *def;
    // The assignment above also copied the default record's reference count; this record has one
    // holder, key 3.
    three->mRefCount = 1;
    const unsigned defRefs = def->mRefCount;
    const int handedOut = KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount();

    // The bounds name the first key of each pair, so the last useful stop is the key count minus
    // 2. The selection bit splits pairs (0,1) and (1,2), and key 3 moves to the default record
    // because its content matches that one. Keys 0 and 2 are equal but not neighbours, so they
    // stay apart.
    C().KeyAttrShrink(0, C().KeyGetCount() - 2);
    EXPECT_NE(C().InternalPriKeyAttrGetPtr(0), C().InternalPriKeyAttrGetPtr(1));
    EXPECT_NE(C().InternalPriKeyAttrGetPtr(1), C().InternalPriKeyAttrGetPtr(2));
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(3), def);
    EXPECT_EQ(def->mRefCount, defRefs + 1);
    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount(), handedOut - 1);

    // Keys 1 and 2: equal content after clearing the bit, merged on one record.
    C().InternalPriKeyAttrGetPtr(1)->mFlags &= ~KFCURVE_SELECT_POINT;
    // Covers the pairs (0,1) and (1,2). The first merge puts key 1 on key 0's record, and the
    // second compares that record with key 2, so three keys end up on one.
    C().KeyAttrShrink(0, 1);
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0), C().InternalPriKeyAttrGetPtr(1));
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(1), C().InternalPriKeyAttrGetPtr(2));
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->mRefCount, 3u);
}

// The merge walks the storage block by block: it must pair every key with the one
// after it across block ends exactly as looking each pair up by index does.
TEST_F(KFModelTest, AttributeShrinkAcrossBlocksMatchesAPairwiseWalk)
{
    KPriFCurveKeyAttr* def = KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
    // The record content of key i: runs of equal content, some with the default content.
    const auto content = [](int i, int pattern) { return pattern == 0 ? 0 : (i / pattern) % 3; };
    // pattern is a run length. With 2, keys 0 and 1 get content 0, keys 2 and 3 content 1, keys 4
    // and 5 content 2, and then it starts again; content 1 is that of the default record. With 0
    // every key has the same content.
    struct Case
    {
        int keys, pattern, start, stop;
    };
    // Blocks end after keys 41, 83 and 125, so {130, 1, 41, 42} begins with a pair that spans two
    // blocks. Other rows use bounds beyond the keys (-1 to 200), a start after the stop (90 to 20)
    // and a single key without a partner.
    const Case cases[] = {{2, 1, 0, 0},       {41, 2, 0, 39},   {42, 5, 0, 40},     {43, 7, 0, 41},
                          {43, 1, 40, 41},    {85, 3, 41, 83},  {85, 0, -1, 200},   {130, 4, 10, 100},
                          {130, 43, 0, 128},  {130, 1, 84, 84}, {130, 2, 90, 20},   {1, 1, 0, 0},
                          {130, 1, 83, 83},   {130, 1, 41, 42}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.keys << " keys, pattern " << c.pattern << ", " << c.start << ".."
                                        << c.stop);
        // Per key: the first key sharing its record (-1 for the default) and the record's references.
        std::vector<int> records[2];
        std::vector<unsigned> counts[2];
        // The bytes before mRefCount are the content. The count stays out of the comparison, since
        // records with equal content but different numbers of holders must still merge.
        const size_t contentBytes = offsetof(KPriFCurveKeyAttr, mRefCount);
        for (int pass = 0; pass < 2; ++pass)
        {
            KFCurve* curve = KFCurveCreate();
            for (int i = 0; i < c.keys; ++i)
            {
                AppendRaw(*curve, DezTime(i * 10), float(i));
                KPriFCurveKeyAttr* attr = curve->InternalPriKeyAttrGetPtr(i);
                if (content(i, c.pattern) == 1)
                {
                    *attr = *def;
                    attr->mRefCount = 1;
                }
                else
                    attr->mData[0] = float(content(i, c.pattern));
            }
            // Pass 0 runs the merge under test, pass 1 the reference on a second curve built in
            // the same way.
            if (pass == 0)
                curve->KeyAttrShrink(c.start, c.stop);
            else
            {
                // The reference: each pair looked up by index, merged as the walk does.
                for (int i = std::max(c.start, 0); i <= c.stop && i <= curve->KeyGetCount() - 2; ++i)
                {
                    // Read again for each i: after a merge key i + 1 holds key i's record, so a
                    // run of equal keys collapses onto its first record.
                    KPriFCurveKeyAttr* current = curve->InternalPriKeyAttrGetPtr(i);
                    KPriFCurveKey* next = curve->InternalPriKeyGetPtr(i + 1);
                    if (current == next->mAttr || next->mAttr == def)
                        continue;
                    // The order decides when both match: a private record with default content
                    // gathers its neighbours on itself instead of sending them to the default
                    // record.
                    KPriFCurveKeyAttr* to = std::memcmp(current, next->mAttr, contentBytes) == 0 ? current
                                            : std::memcmp(def, next->mAttr, contentBytes) == 0 ? def
                                                                                                : nullptr;
                    if (!to)
                        continue;
                    // The target differs from the record released, because equal pointers were
                    // skipped above, so this release cannot take away the record about to be
                    // shared.
                    KFCurve::KeyAttrRelease(next->mAttr);
                    KFCurve::KeyAttrAddRef(to);
                    next->mAttr = to;
                }
            }
            for (int i = 0; i < curve->KeyGetCount(); ++i)
            {
                const KPriFCurveKeyAttr* attr = curve->InternalPriKeyAttrGetPtr(i);
                // Pointers differ between the two curves, so each record is named by the first key
                // that holds it: one shared by keys 4 to 6 is noted as 4, 4, 4.
                int first = attr == def ? -1 : i;
                for (int j = 0; j < i && first == i; ++j)
                    if (curve->InternalPriKeyAttrGetPtr(j) == attr)
                        first = j;
                records[pass].push_back(first);
                // The default record also has holders outside this curve, so its count is noted as
                // 0 instead of being compared.
                counts[pass].push_back(attr == def ? 0u : attr->mRefCount);
            }
            curve->Destroy();
        }
        EXPECT_EQ(records[0], records[1]);
        EXPECT_EQ(counts[0], counts[1]);
    }
}

// Clearing, reserving with clear and destroying drop every key's reference, and copying
// adds one per key, in every storage block and across the block ends, for records held
// by single keys and by runs of keys (counted a run at once).
TEST_F(KFModelTest, ClearingReleasesTheRecordsOfEveryBlock)
{
    KPriFCurveKeyAttr* def = KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
    // Runs of 1 give each key either a private record or the default one. With runs of 20, keys 40
    // to 59 hold the default record across the block end at 42, and keys 80 to 99 share a record
    // across the one at 84.
    for (const int run : {1, 20})
    {
        for (const int keys : {1, 41, 42, 43, 85, 130})
        {
            // Way 0 clears the keys, way 1 reserves with clear, way 2 goes straight to Destroy,
            // and way 3 copies the curve and destroys the copy first. After the final Destroy the
            // pool's count and the default record's references must be back at the values taken
            // before the curve existed.
            for (int way = 0; way < 4; ++way)
            {
                SCOPED_TRACE(testing::Message() << keys << " keys, runs of " << run << ", way " << way);
                const int handedOut = KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount();
                const unsigned defRefs = def->mRefCount;
                KFCurve* curve = KFCurveCreate();
                for (int i = 0; i < keys; ++i)
                {
                    // Own records shared by runs of keys (a run crossing a block end), with
                    // every third run on the default record instead.
                    AppendRaw(*curve, DezTime(i * 10), float(i));
                    // Null keeps the private record the key was appended with. In runs of 20, key
                    // 0 keeps its own, keys 1 to 19 each take the record of the key before them,
                    // and keys 40 to 59 take the default one.
                    KPriFCurveKeyAttr* to = (i / run) % 3 == 2      ? def
                                            : i % run != 0 && i > 0 ? curve->InternalPriKeyAttrGetPtr(i - 1)
                                                                    : nullptr;
                    if (to)
                    {
                        KFCurve::KeyAttrRelease(curve->InternalPriKeyAttrGetPtr(i));
                        curve->InternalPriKeyGetPtr(i)->mAttr = to;
                        KFCurve::KeyAttrAddRef(to);
                    }
                }
                // The keys of the curves given holding the record.
                const auto holders = [keys](const KPriFCurveKeyAttr* attr, std::initializer_list<KFCurve*> curves)
                {
                    unsigned n = 0;
                    for (KFCurve* c : curves)
                        for (int i = 0; i < keys; ++i)
                            n += c->InternalPriKeyAttrGetPtr(i) == attr ? 1u : 0u;
                    return n;
                };
                if (way == 0)
                    curve->KeyClear();
                else if (way == 1)
                    curve->InitBuffers(keys + 50, true);
                else if (way == 3)
                {
                    const int before = KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount();
                    KFCurve* copy = KFCurveCreate();
                    copy->CopyFrom(*curve, true);
                    ASSERT_EQ(copy->KeyGetCount(), keys);
                    for (KFCurve* c : {curve, copy})
                        for (int i = 0; i < keys; ++i)
                        {
                            const KPriFCurveKeyAttr* attr = c->InternalPriKeyAttrGetPtr(i);
                            if (attr != def)
                            {
                                // Copying shares records, so the count must equal the keys holding
                                // the record in both curves: a full run of 20 gives 40.
                                ASSERT_EQ(attr->mRefCount, holders(attr, {curve, copy})) << "key " << i;
                            }
                        }
                    EXPECT_EQ(def->mRefCount, defRefs + holders(def, {curve, copy}));
                    copy->Destroy();
                    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount(), before);
                    // With the copy gone the counts must fall back to the original's own keys. A
                    // reference dropped twice would show here as a count that is too low.
                    for (int i = 0; i < keys; ++i)
                    {
                        const KPriFCurveKeyAttr* attr = curve->InternalPriKeyAttrGetPtr(i);
                        if (attr != def)
                        {
                            ASSERT_EQ(attr->mRefCount, holders(attr, {curve})) << "key " << i;
                        }
                    }
                }
                // Ways 0 and 1 empty the curve while it still exists, so the references must be
                // gone before Destroy could drop them.
                if (way < 2)
                {
                    EXPECT_EQ(curve->KeyGetCount(), 0);
                    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount(), handedOut);
                    EXPECT_EQ(def->mRefCount, defRefs);
                }
                curve->Destroy();
                EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount(), handedOut);
                EXPECT_EQ(def->mRefCount, defRefs);
            }
        }
    }
}

TEST_F(KFModelTest, ModificationEndMergesAttributesAboveTheThreshold)
{
    // Appending raw keys reports no events, so they are added by hand. With 40 keys and 40 events
    // the bracket lies above the default threshold of 16, and the merge runs when it closes.
    C().KeyModifyBegin();
    for (int i = 0; i < 40; ++i)
    {
        AppendRaw(C(), DezTime(i * 1000), float(i));
        C().CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, i);
    }
    const int handedOut = KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount();
    // The keys have different values, but a value is stored in the key and not in its attribute
    // record. The 40 records are therefore equal, and 39 of them go back to the pool.
    C().KeyModifyEnd();
    // Every key's content is equal: all of them end on key 0's record.
    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount(), handedOut - 39);
    EXPECT_TRUE(C().CheckCurve());

    // A locked curve is left alone.
    KFCurve* locked = KFCurveCreate();
    locked->SetLockedByLayer(true);
    locked->KeyModifyBegin();
    for (int i = 0; i < 40; ++i)
    {
        AppendRaw(*locked, DezTime(i * 1000), 0.0f);
        locked->CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ADDED, i);
    }
    const int lockedCount = KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount();
    locked->KeyModifyEnd();
    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool->GetAllocatedCount(), lockedCount);
    locked->Destroy();
}

TEST_F(KFModelTest, EventsAccumulateInsideABracketAndReachCallbacksOnce)
{
    Recorded heard;
    C().CallbackRegister(&Recorded::Hear, &heard);

    // An empty clear still reports the removal.
    C().KeyClear();
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].mType, 0x1010);
    EXPECT_EQ(heard.events[0].mKeyIndexStart, 0);
    EXPECT_EQ(heard.events[0].mKeyIndexStop, 0);
    // Two changes were folded into a single delivery, although there was no key to remove.
    EXPECT_EQ(heard.events[0].mEventCount, 2);

    heard.events.clear();
    for (int i = 0; i < 12; ++i)
        AppendRaw(C(), DezTime(i * 10), 0.0f);
    // Brackets nest: the inner end delivers nothing, and the outer one delivers one event that
    // covers the ten edits, with the lowest and highest key index, 2 and 11, as its range.
    C().KeyModifyBegin();
    C().KeyModifyBegin();
    // Each new slope differs from the stored 0.0. That is needed, because writing an equal value
    // raises no event and would lower the count.
    for (int i = 2; i < 12; ++i)
        C().KeySetDataDouble(i, DezAnimCurveDef::eRightSlope, float(i));
    C().KeyModifyEnd();
    EXPECT_TRUE(heard.events.empty());
    C().KeyModifyEnd();
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].mType, 0x8010);
    EXPECT_EQ(heard.events[0].mEventCount, 10);
    EXPECT_EQ(heard.events[0].mKeyIndexStart, 2);
    EXPECT_EQ(heard.events[0].mKeyIndexStop, 11);

    // Outside a bracket each change is delivered at once; -1 widens the start.
    heard.events.clear();
    C().SetValue(3.0f);
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].mType, KFCURVEEVENT_DEFAULT_VALUE);
    EXPECT_EQ(heard.events[0].mKeyIndexStart, -1);
    EXPECT_EQ(C().mEvent.mEventCount, 0);

    // An unbalanced end does not keep delivery off for later brackets.
    heard.events.clear();
    // If this extra end took the count to -1, the next begin would bring it to 0 and its end to -1
    // again, so the outermost end would not be recognised. The count has to stay at 0.
    C().KeyModifyEnd();
    C().KeyModifyBegin();
    C().SetValue(4.0f);
    C().KeyModifyEnd();
    EXPECT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(C().mKeyModifyCount, 0);
    // The curve holds the address of a local object, so the registration must go before heard
    // leaves its scope.
    C().CallbackUnregister(&Recorded::Hear, &heard);
}

TEST_F(KFModelTest, UpdateIdCountsValueAndDisplayEditsApart)
{
    C().CallbackAddEvent(KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_VALUE, 0);
    C().CallbackAddEvent(KFCURVEEVENT_DISPLAY, 0);
    C().CallbackAddEvent(KFCURVEEVENT_DISPLAY, 0);
    // Two counters share one number: value edits in the low 16 bits, display edits above them. One
    // key edit and two display events give 1 + 2 * 0x10000 = 0x20001.
    EXPECT_EQ(C().GetUpdateId(), 0x20001);
    EXPECT_EQ(C().GetValuesUpdateId(), 1);
    C().IncrementUpdateId(4);
    EXPECT_EQ(C().GetValuesUpdateId(), 5);
}

TEST_F(KFModelTest, UnregisterRemovesTheLastMatchingRegistration)
{
    Recorded a, b;
    C().CallbackRegister(&Recorded::Hear, &a);
    C().CallbackRegister(&Recorded::Hear, &b);
    C().CallbackRegister(&Recorded::Hear, &a);
    // The function is the same for the three registrations, so the object pointer decides which
    // one goes. The list a, b, a becomes a, a; asking for b again finds nothing; asking for a
    // removes one entry, and SetValue then reaches a once.
    C().CallbackUnregister(&Recorded::Hear, &b);
    C().CallbackUnregister(&Recorded::Hear, &b); // no longer registered: nothing changes
    ASSERT_EQ(C().mCallbackObjects.GetCount(), 2);
    C().CallbackUnregister(&Recorded::Hear, &a);
    ASSERT_EQ(C().mCallbackObjects.GetCount(), 1);
    EXPECT_EQ(C().mCallbackObjects[0], &a);
    C().SetValue(1.0f);
    EXPECT_EQ(a.events.size(), 1u);
    EXPECT_TRUE(b.events.empty());
    C().CallbackUnregister(&Recorded::Hear, &a);
}

TEST_F(KFModelTest, DestroyingACurveReportsRemovalThenDestruction)
{
    Recorded heard;
    KFCurve* curve = KFCurveCreate();
    AppendRaw(*curve, DezTime(0), 0.0f);
    AppendRaw(*curve, DezTime(1), 0.0f);
    curve->CallbackRegister(&Recorded::Hear, &heard);
    // The keys go first, with the ordinary removal event whose stop is the old key count of 2. The
    // destruction event follows with no key range, so its start is -1. Callbacks are still
    // registered for both.
    curve->Destroy();
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(heard.events[0].mType, 0x1010);
    EXPECT_EQ(heard.events[0].mKeyIndexStop, 2);
    EXPECT_EQ(heard.events[1].mType, KFCURVEEVENT_DESTROY);
    EXPECT_EQ(heard.events[1].mKeyIndexStart, -1);
}

TEST_F(KFModelTest, DataWordsEncodeWeightsAndVelocities)
{
    AppendRaw(C(), DezTime(0), 0.0f);
    struct Case
    {
        EKFCurveDataIndex index;
        float value;
        int16_t stored;
    };
    // Values are scaled by 9999 and cut, not rounded: 0.5 gives 4999.5 and stores 4999. Weights
    // are limited at both ends, so 0.995 stores 9899, which is 0.99, and 0.00005 stores 1 instead
    // of 0. A velocity of 100 stops at 32767, the largest 16-bit value.
    const Case cases[] = {
        {DezAnimCurveDef::eRightWeight, 0.995f, 9899},      {DezAnimCurveDef::eNextLeftWeight, 0.00005f, 1},
        {DezAnimCurveDef::eRightWeight, 0.5f, 4999},        {DezAnimCurveDef::eRightVelocity, 0.25f, 2499},
        {DezAnimCurveDef::eNextLeftVelocity, -1.0f, -9999}, {DezAnimCurveDef::eRightVelocity, 100.0f, 32767},
    };
    for (const Case& c : cases)
    {
        C().KeySetDataDouble(0, c.index, c.value);
        const KPriFCurveKeyAttr* attr = C().InternalPriKeyAttrGetPtr(0);
        // Indexes 2 and 3 select the weights, 4 and 5 the velocities; the subtraction gives the
        // position within each array.
        int16_t stored = c.index < 4 ? attr->mWeight[c.index - 2] : attr->mVelocity[c.index - 4];
        EXPECT_EQ(stored, c.stored) << c.value;
        // Reading divides the stored word by 9999, so a weight set to 0.5 comes back as 4999 /
        // 9999, slightly less than was set.
        EXPECT_FLOAT_EQ(C().KeyGetDataDouble(0, c.index), c.stored / 9999.0f);
    }
    C().KeySetDataFloat(0, DezAnimCurveDef::eTCBBias, 0.75f);
    EXPECT_EQ(C().InternalPriKeyAttrGetPtr(0)->GetTCBBias(), 0.75f);
    C().KeySetDataDouble(0, DezAnimCurveDef::eNextLeftSlope, 2.5f);
    EXPECT_EQ(C().KeyGet(0).mData[1], 2.5f);
}

TEST_F(KFModelTest, SettingDataOnASharedRecordSeparatesItFirst)
{
    AppendRaw(C(), DezTime(0), 0.0f);
    AppendRaw(C(), DezTime(10), 0.0f);
    KPriFCurveKeyAttr* shared = C().InternalPriKeyAttrGetPtr(0);
    KFCurve::KeyAttrRelease(C().InternalPriKeyAttrGetPtr(1));
    C().InternalPriKeyGetPtr(1)->mAttr = shared;
    KFCurve::KeyAttrAddRef(shared);

    Recorded heard;
    C().CallbackRegister(&Recorded::Hear, &heard);
    C().KeySetDataDouble(1, DezAnimCurveDef::eRightSlope, 0.0f); // equal: nothing happens
    EXPECT_TRUE(heard.events.empty());
    // A real change separates first: key 1 gets a record of its own with 7, key 0 keeps 0 in the
    // old one, and that record's count drops from 2 to 1.
    C().KeySetDataDouble(1, DezAnimCurveDef::eRightSlope, 7.0f);
    EXPECT_EQ(shared->mData[0], 0.0f);
    EXPECT_EQ(shared->mRefCount, 1u);
    EXPECT_EQ(C().KeyGetDataDouble(1, DezAnimCurveDef::eRightSlope), 7.0f);
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].mType, 0x8010);
    EXPECT_EQ(heard.events[0].mKeyIndexStart, 1);

    // Flags follow the same pattern.
    heard.events.clear();
    C().KeySetFlags(0, C().KeyGetFlags(0));
    EXPECT_TRUE(heard.events.empty());
    C().KeySetFlags(0, C().KeyGetFlags(0) | KFCURVE_SELECT_POINT);
    EXPECT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(C().KeyGetSelectionCount(), 1);
    C().CallbackUnregister(&Recorded::Hear, &heard);
}

TEST_F(KFModelTest, ShrinkReturnsUnusedBlocksAndTheOversizedTable)
{
    // Room for 5000 keys takes 120 blocks and four table steps. The 50 keys appended use two
    // blocks, 42 + 8, so the shrink keeps blocks 0 and 1 and a table of one step, enough for 1344
    // keys.
    C().InitBuffers(5000, false);
    for (int i = 0; i < 50; ++i)
        AppendRaw(C(), DezTime(i), 0.0f);
    const long long before = KFCurve::GetRecordingMemory();
    C().KeyShrink();
    EXPECT_EQ(C().mLastBlock, 1);
    EXPECT_EQ(C().mKeyCapacity, 1344);
    EXPECT_TRUE(C().CheckCurve());
    EXPECT_LT(KFCurve::GetRecordingMemory(), before);
    EXPECT_EQ(C().KeyGetCount(), 50);
    EXPECT_EQ(C().InternalPriKeyGetPtr(49)->mTime, DezTime(49));

    // Without keys the storage goes entirely, without events.
    C().InitBuffers(0, true);
    // The call before dropped the keys but kept the blocks, so the shrink meets storage without a
    // single key in it.
    C().KeyShrink();
    EXPECT_EQ(C().mKeyBlocks, nullptr);
    EXPECT_TRUE(C().CheckCurve());
}

TEST_F(KFModelTest, ReservingMoreThanAnIntCanCountThrowsBadAlloc)
{
    // Rounded up to a multiple of 1344, this count would exceed the largest int. The request has
    // to fail before the curve changes: its capacity is still 0 and its storage consistent.
    EXPECT_THROW(C().InitBuffers(0x7fffffff, false), std::bad_alloc);
    EXPECT_EQ(C().mKeyCapacity, 0);
    EXPECT_TRUE(C().CheckCurve());
}

TEST_F(KFModelTest, LockedCurveRefusesResize)
{
    C().SetLockedByLayer(true);
    // The lock makes the call do nothing, without an exception. After unlocking, the same request
    // for 10 keys gives one full table step.
    C().ResizeKeyBuffer(10, false);
    EXPECT_EQ(C().mKeyCapacity, 0);
    C().SetLockedByLayer(false);
    C().ResizeKeyBuffer(10, false);
    EXPECT_EQ(C().mKeyCapacity, 1344);
}

TEST_F(KFModelTest, RecyclerKeepsTheThresholdOfFreeBlocks)
{
    KMemoryBlockQueue& queue = *KFCurve::smGlobalKeyBufferQueue;
    EXPECT_EQ(KFCURVE_GetFCurveMemoryBlockSize(), 1024);
    EXPECT_EQ(queue.GetFreeCount(), 1);

    // With threshold 0 every recycled block is freed: the counter comes back.
    KFCURVE_SetFCurveRecordMemoryBlockCount(0);
    // Taken after the threshold fell to 0, because free blocks held by the recycler count as
    // recording memory too and would distort the comparison.
    const long long base = KFCurve::GetRecordingMemory();
    C().InitBuffers(42 * 5, false);
    EXPECT_GT(KFCurve::GetRecordingMemory(), base);
    C().KeyClear();
    EXPECT_EQ(KFCurve::GetRecordingMemory(), base);
    EXPECT_EQ(queue.GetFreeCount(), 0);

    KFCURVE_SetFCurveRecordMemoryBlockCount(3);
    // Raising the threshold fills the queue at once instead of waiting for blocks to come back.
    EXPECT_EQ(queue.GetFreeCount(), 3);
    EXPECT_EQ(KFCurve::GetRecordingMemory(), base + 3 * 1024);
    // A request of exactly the block size is served from the queue, so its free count falls from 3
    // to 2.
    void* block = KFCurve::WatchMalloc(1024);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(static_cast<unsigned char*>(block)[i], 0);
    // A mark that must be gone when the same block is handed out again below.
    static_cast<unsigned char*>(block)[10] = 0xff;
    EXPECT_EQ(queue.GetFreeCount(), 2);

    // Clearing the queue keeps blocks that are out.
    KFCURVE_ClearMemoryBlockQueue();
    EXPECT_EQ(queue.GetFreeCount(), 0);
    EXPECT_EQ(KFCurve::GetRecordingMemory(), base + 1024);
    // The queue is empty and the threshold is still 3, so the block is kept for reuse and not
    // freed.
    KFCurve::WatchFree(block, 1024);
    EXPECT_EQ(queue.GetFreeCount(), 1);
    void* again = KFCurve::WatchMalloc(1024);
    EXPECT_EQ(again, block);
    EXPECT_EQ(static_cast<unsigned char*>(again)[10], 0); // zero-filled on return
    KFCurve::WatchFree(again, 1024);

    KFCURVE_SetFCurveRecordMemoryBlockCount(-4); // a negative count keeps none
    EXPECT_EQ(queue.GetFreeCount(), 0);
}

TEST_F(KFModelTest, AttributeRecordsHelpers)
{
    KPriFCurveKeyAttr attr{};
    attr.mFlags = int(DezAnimCurveDef::eInterpolationLinear) | int(DezAnimCurveDef::eWeightedAll) |
                  int(DezAnimCurveDef::eVelocityRight);
    attr.mWeight[0] = 10;
    // Changing the kind of interpolation drops the weight and velocity flags and resets the weight
    // to 3333, one third on the scale of 9999. Setting the same kind again, as below, leaves the
    // flags alone.
    attr.SetInterpolation(DezAnimCurveDef::eInterpolationCubic);
    EXPECT_EQ(attr.mFlags, DezAnimCurveDef::eInterpolationCubic);
    EXPECT_EQ(attr.mWeight[0], 3333);
    attr.mFlags |= DezAnimCurveDef::eWeightedRight;
    attr.SetInterpolation(DezAnimCurveDef::eInterpolationCubic); // already cubic: bits stay
    EXPECT_EQ(attr.mFlags & DezAnimCurveDef::eWeightedRight, DezAnimCurveDef::eWeightedRight);
    attr.SetDataDouble(DezAnimCurveDef::eNextLeftSlope, 1.5f);
    EXPECT_EQ(attr.mData[1], 1.5f);
}

TEST(KFCurveGlobals, ManagerAllocatesAndFreesThePools)
{
    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool, nullptr);
    // The pools exist as long as at least one manager does: they survive the first Destroy and go
    // with the second. The recording memory of 0 at the end shows that the recycler's free blocks
    // went with them.
    DezManager* first = DezManager::Create();
    DezManager* second = DezManager::Create();
    ASSERT_NE(KFCurve::smGlobalKeyAttrMemoryPool, nullptr);
    ASSERT_NE(KFCurve::smGlobalKeyBufferQueue, nullptr);
    KPriFCurveKeyAttr* def = KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr();
    EXPECT_EQ(def->mFlags, 0x2108);
    EXPECT_EQ(def->mWeight[0], 3333);
    EXPECT_EQ(def->mWeight[1], 3333);
    // This reference belongs to the pool itself, so keys that release the default record cannot
    // bring its count to 0.
    EXPECT_EQ(def->mRefCount, 1u);
    KFCurve* curve = KFCurveCreate();
    AppendRaw(*curve, DezTime(0), 1.0f);
    curve->Destroy();
    first->Destroy();
    EXPECT_NE(KFCurve::smGlobalKeyAttrMemoryPool, nullptr);
    second->Destroy();
    EXPECT_EQ(KFCurve::smGlobalKeyAttrMemoryPool, nullptr);
    EXPECT_EQ(KFCurve::smGlobalKeyBufferQueue, nullptr);
    EXPECT_EQ(KFCurve::GetRecordingMemory(), 0);
}

TEST(KFCurveGlobals, PlotPeriodDefaultsToOneThirtiethOfASecond)
{
    // Thirty periods make one second, 30 * 4704000 = 141120000 ticks.
    EXPECT_EQ(KFCURVE_GetPlotPeriod(), DezTime(4704000));
    KFCURVE_SetPlotPeriod(DezTime(100));
    EXPECT_EQ(KFCURVE_GetPlotPeriod(), DezTime(100));
}

TEST_F(KFModelTest, ClearingKeysReturnsTheirAttributesToThePool)
{
    KFCurveKeyAttrManager& pool = *KFCurve::smGlobalKeyAttrMemoryPool;
    const int before = pool.GetAllocatedCount();
    KPriFCurveKeyAttr* def = pool.GetDefaultKeyAttr();
    for (int i = 0; i < 100; ++i)
        AppendRaw(C(), DezTime(i), float(i));
    // Key 100 shares the default record.
    C().InitBuffers(101, false);
    // Key 100 is built by hand: the reservation without clear keeps the first hundred keys, then
    // the slot is filled and its reference counted, and raising mKeyCount last turns the slot into
    // a key.
    C().InternalPriKeyGetPtr(100)->mTime = DezTime(100);
    C().InternalPriKeyGetPtr(100)->mAttr = def;
    KFCurve::KeyAttrAddRef(def);
    C().mKeyCount = 101;
    EXPECT_EQ(pool.GetAllocatedCount(), before + 100);
    EXPECT_EQ(def->mRefCount, 2u);

    // The 101 keys took three blocks, so the last index stays 2. The slots must be emptied as
    // well, or slot 5 would still point to a record that has gone back to the pool.
    C().InitBuffers(0, true); // keeps the storage, drops the keys
    EXPECT_EQ(C().KeyGetCount(), 0);
    EXPECT_EQ(pool.GetAllocatedCount(), before);
    EXPECT_EQ(def->mRefCount, 1u);
    EXPECT_EQ(C().mLastBlock, 2);
    EXPECT_EQ(C().InternalPriKeyGetPtr(5)->mAttr, nullptr);
    EXPECT_TRUE(C().CheckCurve());
}

namespace
{

// What a storage scenario leaves observable after each step: the keys, the values
// along the curve, the counted key memory and the recycler's free blocks.
struct StorageTrace
{
    std::vector<std::vector<long long>> keys; // per step: time, value bits, flags per key
    std::vector<std::vector<float>> values;
    // memory and freeBlocks get one entry more than keys and values: the state after the curve is
    // destroyed, when there are no keys left to read.
    std::vector<long long> memory;
    std::vector<int> freeBlocks;
};

// Builds a curve of count keys, with (reserve) or without reserving them first,
// then edits it at the front, in the middle, at the first block boundary and at
// the end, shrinks it and destroys it, tracing every step. Another curve holds
// the recycler's two pooled blocks, so that the reserved curve's storage is freed
// while the recycler is under its threshold.
// How the curve's storage is taken before its keys are added.
enum class Storage
{
    KeyByKey,
    Reserved,
    ReservedFromFile
};

StorageTrace RunStorageScenario(int count, Storage storage)
{
    StorageTrace trace;
    // The scenario allocates and frees the pools itself, so that each run starts from the same
    // recycler state and two traces can be compared entry by entry.
    KFCurve::AllocateGlobals();
    KFCURVE_SetFCurveRecordMemoryBlockCount(2);
    KFCurve* holder = KFCurveCreate();
    // 43 keys are one more than a block holds, so the holder takes two blocks.
    for (int i = 0; i < 43; ++i)
        AppendRaw(*holder, DezTime(i), 0.0f);
    KFCurve* curve = KFCurveCreate();
    auto step = [&] {
        EXPECT_TRUE(curve->CheckCurve());
        std::vector<long long> keys;
        for (int i = 0; i < curve->KeyGetCount(); ++i)
        {
            const KFCurveKey key = curve->KeyGet(i);
            keys.push_back(key.mTime.Get());
            // Scaled before the cut to an integer, so that differences of about a thousandth still
            // show.
            keys.push_back(static_cast<long long>(key.mValue * 1024.0f));
            keys.push_back(key.mFlags);
        }
        trace.keys.push_back(keys);
        std::vector<float> values;
        // Samples each half second from -0.75 s to count + 2.75 s. The offset of 0.25 keeps them
        // off whole and half seconds.
        for (int t = -2; t < 2 * (count + 3); ++t)
            values.push_back(curve->Evaluate(Seconds(t * 0.5 + 0.25)));
        trace.values.push_back(values);
        trace.memory.push_back(KFCurve::GetRecordingMemory());
        trace.freeBlocks.push_back(KFCurve::smGlobalKeyBufferQueue->GetFreeCount());
    };
    if (storage == Storage::Reserved)
        curve->ResizeKeyBuffer(count, false);
    else if (storage == Storage::ReservedFromFile)
        curve->ReserveKeysFromFile(count);
    for (int i = 0; i < count; ++i)
    {
        // Every fifth key is linear, the others are cubic with automatic tangents, so a key in the
        // wrong place would also change the values sampled between keys.
        const int flags = i % 5 == 3 ? int(DezAnimCurveDef::eInterpolationLinear)
                                     : int(DezAnimCurveDef::eInterpolationCubic) |
                                           int(DezAnimCurveDef::eTangentAuto);
        KFCurveKey key = MakeKey(i, static_cast<float>(i * i % 17), flags);
        curve->KeyAdd(key.mTime, key);
    }
    step();
    KFCurveKey front = MakeKey(-1.0, 5.0f);
    KFCurveKey middle = MakeKey(count / 2 + 0.5, -4.0f);
    KFCurveKey boundary = MakeKey(41.5, 2.0f);
    KFCurveKey end = MakeKey(count + 1.0, 1.0f);
    curve->KeyAdd(front.mTime, front);
    curve->KeyAdd(middle.mTime, middle);
    // 41.5 falls between keys 41 and 42, where the first block ends when the keys are built. With
    // a count of 1 or 2 it lies after all the others and becomes the last key.
    curve->KeyAdd(boundary.mTime, boundary);
    curve->KeyAdd(end.mTime, end);
    step();
    // Four removals balance the four insertions, so count keys remain, though not the same ones.
    // Each index is worked out from the current key count, and the min keeps 42 in range for short
    // curves.
    curve->KeyRemove(0);
    curve->KeyRemove(curve->KeyGetCount() / 2);
    curve->KeyRemove(std::min(42, curve->KeyGetCount() - 1));
    curve->KeyRemove(curve->KeyGetCount() - 1);
    step();
    // Counts 1 and 2 go down to no keys, so KeyShrink then has to release the whole storage; 1400
    // keeps 466 keys.
    while (curve->KeyGetCount() > count / 3)
        curve->KeyRemove(curve->KeyGetCount() - 1);
    curve->KeyShrink();
    step();
    curve->Destroy();
    trace.memory.push_back(KFCurve::GetRecordingMemory());
    trace.freeBlocks.push_back(KFCurve::smGlobalKeyBufferQueue->GetFreeCount());
    // Destroyed after the last reading, so that its two blocks do not enter the trace.
    holder->Destroy();
    KFCurve::FreeGlobals();
    return trace;
}

} // namespace

TEST(KFCurveStorage, ReservedStorageMatchesKeyByKeyGrowth)
{
    // Within one block, on and across block boundaries, many blocks, and beyond
    // the first block table step (1344 keys).
    for (int count : {1, 2, 41, 42, 43, 84, 85, 300, 1400})
    {
        SCOPED_TRACE(count);
        const StorageTrace grown = RunStorageScenario(count, Storage::KeyByKey);
        for (Storage storage : {Storage::Reserved, Storage::ReservedFromFile})
        {
            SCOPED_TRACE(static_cast<int>(storage));
            const StorageTrace reserved = RunStorageScenario(count, storage);
            // Ends the test if the lengths differ, because the loop below indexes both traces with
            // the same step.
            ASSERT_EQ(reserved.keys.size(), grown.keys.size());
            for (size_t s = 0; s < grown.keys.size(); ++s)
            {
                EXPECT_EQ(reserved.keys[s], grown.keys[s]) << "step " << s;
                EXPECT_EQ(reserved.values[s], grown.values[s]) << "step " << s;
            }
            // A reservation sized by the count takes the same blocks as growth; only
            // the table of a grown curve past one step is larger (it doubles).
            if (count <= 1344)
            {
                EXPECT_EQ(reserved.memory, grown.memory);
            }
            // The last entry was taken after destruction, when a larger table is gone as well, so
            // it must agree even for 1400 keys.
            EXPECT_EQ(reserved.memory.back(), grown.memory.back());
            EXPECT_EQ(reserved.freeBlocks, grown.freeBlocks);
        }
    }
}

TEST_F(KFModelTest, ReservedStorageCopiesAndShrinksLikeSingleBlocks)
{
    // A copy takes its storage in one reservation; shrinking it to a part of a
    // block, to nothing, and growing it key by key again keeps every key.
    for (int i = 0; i < 200; ++i)
        AppendRaw(C(), DezTime(i * 10), float(i));
    KFCurve* copy = KFCurveCreate();
    copy->CopyFrom(C(), true);
    ASSERT_EQ(copy->KeyGetCount(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(copy->KeyGet(i).mTime, DezTime(i * 10));
    while (copy->KeyGetCount() > 50)
        copy->KeyRemove(copy->KeyGetCount() - 1);
    copy->KeyShrink();
    // The 200 copied keys took five blocks. The 50 that remain need two, so the last block index
    // is 1.
    EXPECT_EQ(copy->mLastBlock, 1);
    EXPECT_TRUE(copy->CheckCurve());
    for (int i = 50; i < 300; ++i)
        AppendRaw(*copy, DezTime(i * 10), float(i));
    EXPECT_TRUE(copy->CheckCurve());
    // Keys 0 to 49 come from the copy and must have survived the shrink; the later ones were
    // appended behind them.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(copy->KeyGet(i).mValue, float(i)) << i;
    const long long before = KFCurve::GetRecordingMemory();
    copy->Destroy();
    EXPECT_LT(KFCurve::GetRecordingMemory(), before);
    // The copy shared attribute records with this curve, so destroying it must leave the
    // original's keys and records intact.
    EXPECT_TRUE(C().CheckCurve());
}

namespace
{

// Fills slots 0 .. count - 1 whole, as a file reader does after InitBuffersToFill.
void FillSlots(KFCurve& curve, int count, float value)
{
    // Needs a curve without keys: slots from 0 on are overwritten whole, and nothing they held is
    // released.
    curve.InitBuffersToFill(count);
    for (int i = 0; i < count; ++i)
        *curve.InternalPriKeyGetPtr(i) = {DezTime(i * 10), KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr(),
                                          value};
    for (int i = 0; i < count; ++i)
        KFCurve::KeyAttrAddRef(KFCurve::smGlobalKeyAttrMemoryPool->GetDefaultKeyAttr());
    // Set last, after each slot has its contents and the default record has one reference per
    // slot, so the releases at destruction balance.
    curve.mKeyCount = count;
}

} // namespace

TEST_F(KFModelTest, FilledReservationsReuseFreedStorageWithTheSlotsPastTheKeysZero)
{
    const long long base = KFCurve::GetRecordingMemory();
    // A full curve whose slots, the last block's tail included, hold data.
    KFCurve* first = KFCurveCreate();
    // 126 keys fill three blocks to the last slot, 3 * 42.
    FillSlots(*first, 126, 7.0f);
    EXPECT_TRUE(first->CheckCurve());
    first->Destroy();
    EXPECT_EQ(KFCurve::GetRecordingMemory(), base);

    // Its storage is taken again: the keys are the new ones, the slots after them empty.
    KFCurve* second = KFCurveCreate();
    FillSlots(*second, 100, 3.0f);
    EXPECT_TRUE(second->CheckCurve());
    EXPECT_EQ(second->mLastBlock, 2);
    // The third block has 26 slots beyond the 100 keys. In reused storage these held the first
    // curve's times and records, which must not show through.
    for (int i = 100; i < 126; ++i)
    {
        ASSERT_EQ(second->InternalPriKeyGetPtr(i)->mAttr, nullptr) << i;
        ASSERT_EQ(second->InternalPriKeyGetPtr(i)->mTime, DezTime(0)) << i;
    }
    // The time of key 50. Each new key has the value 3, so a leftover 7 from the first curve would
    // show.
    EXPECT_EQ(second->Evaluate(DezTime(500)), 3.0f);

    // Shrinking moves the kept blocks out of the shared storage; growing again adds
    // single blocks.
    while (second->KeyGetCount() > 30)
        second->KeyRemove(second->KeyGetCount() - 1);
    second->KeyShrink();
    // 30 keys fit into block 0; growing to 90 afterwards needs blocks 1 and 2 again.
    EXPECT_EQ(second->mLastBlock, 0);
    for (int i = 30; i < 90; ++i)
        AppendRaw(*second, DezTime(i * 10), 1.0f);
    EXPECT_TRUE(second->CheckCurve());
    for (int i = 0; i < 90; ++i)
        ASSERT_EQ(second->KeyGet(i).mTime, DezTime(i * 10)) << i;
    second->Destroy();
    EXPECT_EQ(KFCurve::GetRecordingMemory(), base);

    // Storage written before and taken again for keys added one by one is empty.
    KFCurve* third = KFCurveCreate();
    FillSlots(*third, 126, 5.0f);
    third->Destroy();
    KFCurve* built = KFCurveCreate();
    built->ReserveKeysFromFile(126);
    // The slots are checked before the first key goes in, because appending keys would cover up a
    // leftover 5.
    for (int i = 0; i < 126; ++i)
    {
        ASSERT_EQ(built->InternalPriKeyGetPtr(i)->mTime, DezTime(0)) << i;
        ASSERT_EQ(built->InternalPriKeyGetPtr(i)->mValue, 0.0f) << i;
    }
    for (int i = 0; i < 126; ++i)
        AppendRaw(*built, DezTime(i * 10), float(i));
    EXPECT_TRUE(built->CheckCurve());
    EXPECT_EQ(built->Evaluate(DezTime(1250)), 125.0f);
    built->Destroy();
    EXPECT_EQ(KFCurve::GetRecordingMemory(), base);
}

namespace
{

// The blocks taken through the allocation hooks and not yet given back.
std::set<void*>* gLiveBlocks = nullptr;

// Records the block only if the allocation succeeded. gLiveBlocks is used without a check, so it
// must point to a set before this hook is installed.
void* TrackedMalloc(size_t size)
{
    void* block = std::malloc(size);
    if (block)
        gLiveBlocks->insert(block);
    return block;
}

void* TrackedCalloc(size_t count, size_t size)
{
    void* block = std::calloc(count, size);
    if (block)
        gLiveBlocks->insert(block);
    return block;
}

void* TrackedRealloc(void* old, size_t size)
{
    // On failure realloc leaves the old block valid, so it stays in the set. On success the old
    // address gives way to the new one, even if the block did not move; a null old address erases
    // nothing.
    void* block = std::realloc(old, size);
    if (block)
    {
        gLiveBlocks->erase(old);
        gLiveBlocks->insert(block);
    }
    return block;
}

void TrackedFree(void* block)
{
    // A block taken before the hooks were installed is not in the set, and erasing it changes
    // nothing.
    gLiveBlocks->erase(block);
    std::free(block);
}

} // namespace

TEST(KFCurveGlobals, FilledCurveOutlivingThePoolsFreesItsStorage)
{
    std::set<void*> live;
    gLiveBlocks = &live;
    DezSetMallocHandler(&TrackedMalloc);
    DezSetCallocHandler(&TrackedCalloc);
    DezSetReallocHandler(&TrackedRealloc);
    DezSetFreeHandler(&TrackedFree);
    // Frees pools that may predate the hooks and allocates new ones, so that the memory of the
    // pools is tracked as well.
    KFCurve::FreeGlobals();
    KFCurve::AllocateGlobals();
    KFCurve* curve = KFCurveCreate();
    curve->InitBuffersToFill(500);
    // The slots get null records and the key count stays 0, so destroying the curve has no
    // attribute record to release; the attribute pool is gone by then.
    for (int i = 0; i < 500; ++i)
        *curve->InternalPriKeyGetPtr(i) = {DezTime(i), nullptr, 1.0f};
    EXPECT_GE(KFCurve::GetRecordingMemory(), static_cast<int>(500 * sizeof(KPriFCurveKey)));
    EXPECT_EQ(KFCurve::smGlobalKeyBufferQueue->GetFreeCount(), 0);
    // The pools go while the curve still holds its storage, so Destroy has to give that storage
    // back without a recycler.
    KFCurve::FreeGlobals();
    EXPECT_FALSE(live.empty()); // the curve's storage
    curve->Destroy();
    // Read while the hooks are still in place. The handlers are replaced before gLiveBlocks is
    // cleared, because the hooks dereference it.
    const size_t left = live.size();
    DezSetMallocHandler(nullptr);
    DezSetCallocHandler(nullptr);
    DezSetReallocHandler(nullptr);
    DezSetFreeHandler(nullptr);
    gLiveBlocks = nullptr;
    // The curve gave back every block it took, its share of the pools' last chunk too.
    EXPECT_EQ(left, 0u);
}
