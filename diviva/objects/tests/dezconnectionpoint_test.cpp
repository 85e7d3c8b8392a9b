/*
 * Puts connection points through their life: each point keeps an ordered list of sources and one
 * of destinations, and a connection normally stands in the lists of both ends. Connecting asks
 * both ends first and tells them afterwards; RecordingPoint logs those events and can refuse the
 * requests. Filtered views hang off an owner point and must equal the owner's list with the filter
 * applied, while changes asked of a view are carried out in the owner. Lists hold plain addresses,
 * so the tests keep points in place and take one-way entries off while both ends live.
 */
#include "diviva/objects/dezconnectionpoint.h"

#include <gtest/gtest.h>

#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

using namespace diviva;

namespace
{
struct Event
{
    int event;
    int index;
};

// A point that records what it is told and can refuse requests.
class RecordingPoint : public DezConnectionPoint
{
public:
    explicit RecordingPoint(void* data = nullptr) : DezConnectionPoint(data) {}
    // Records before it decides, so a refused request is counted as well. Only the two request
    // events can be refused here; the rest, and requests that are allowed, go on to the base
    // class.
    bool ConnectNotify(EEvent event, DezConnectionPoint* point, int index, DezConnectionPoint* other,
                       DezConnection::EType type, DezConnectionPoint* replaced) override
    {
        mEvents.push_back({event, index});
        if ((event == eSrcConnectRequest || event == eDstConnectRequest) && mRefuse)
            return false;
        return DezConnectionPoint::ConnectNotify(event, point, index, other, type, replaced);
    }
    int Count(int event) const
    {
        int n = 0;
        for (const Event& e : mEvents)
            n += e.event == event;
        return n;
    }
    std::vector<Event> mEvents;
    bool mRefuse = false;
};

// Accepts points whose payload is the tag it was made with.
class TagFilter : public DezConnectionPointFilter
{
public:
    explicit TagFilter(int* tag) : mTag(tag) {}
    bool IsValid(DezConnectionPoint* point) const override { return point->GetData() == mTag; }
    // Tags are compared by address and the integers behind them are not read, so two filters are
    // equal when they hold the same tag pointer. The dynamic_cast turns a null or a filter of
    // another kind into null, which counts as unequal.
    bool IsEqual(const DezConnectionPointFilter* other) const override
    {
        const TagFilter* f = dynamic_cast<const TagFilter*>(other);
        return f && f->mTag == mTag;
    }
    int* mTag;
};

// Spells a source list as letters by position in names: with names a, b, c, a list of a then c
// reads AC. A source missing from names adds no letter, so the text can be shorter than the list.
std::string Sources(const DezConnectionPoint& p, const std::vector<const DezConnectionPoint*>& names)
{
    std::string out;
    for (int i = 0; i < p.GetSrcCount(); ++i)
        for (size_t n = 0; n < names.size(); ++n)
            if (p.GetSrc(i) == names[n])
                out += static_cast<char>('A' + n);
    return out;
}
} // namespace

TEST(DezConnectionPoint, ConnectBasics)
{
    DezConnectionPoint a, b, c;
    // 35 is 32 + 2 + 1, so a new point has both accept flags set, 1 and 2, and takes connections
    // on either side.
    EXPECT_EQ(a.GetFlags(), 35u);
    EXPECT_FALSE(a.ConnectSrc(&a));
    EXPECT_FALSE(a.ConnectSrc(nullptr));
    EXPECT_TRUE(a.ConnectSrc(&b, DezConnection::eDefault));
    EXPECT_TRUE(a.ConnectSrc(&b)); // duplicates are not looked for
    EXPECT_EQ(a.GetSrcCount(), 2);
    EXPECT_EQ(b.GetDstCount(), 2);
    EXPECT_EQ(a.GetSrcType(0), DezConnection::eDefault);
    EXPECT_TRUE(a.IsConnectedSrc(&b));
    EXPECT_TRUE(b.IsConnectedDst(&a));
    // Each call takes off one entry, so the doubled connection needs two and the third finds
    // nothing. Positions past the end answer false, null or eNone.
    EXPECT_TRUE(a.DisconnectSrc(&b));
    EXPECT_EQ(a.GetSrcCount(), 1);
    EXPECT_TRUE(a.DisconnectSrc(&b));
    EXPECT_FALSE(a.DisconnectSrc(&b));
    EXPECT_FALSE(a.DisconnectSrcAt(0));
    EXPECT_EQ(a.GetSrc(0), nullptr);
    EXPECT_EQ(a.GetSrcType(5), DezConnection::eNone);

    // Flags 1 and 2 gate sources and destinations.
    c.SetFlags(c.GetFlags() & ~DezConnectionPoint::eAcceptSrc);
    EXPECT_FALSE(c.ConnectSrc(&a));
    c.SetFlags(DezConnectionPoint::eAcceptSrc);
    EXPECT_FALSE(c.ConnectDst(&a));
}

TEST(DezConnectionPoint, Unidirectional)
{
    DezConnectionPoint dst, src;
    // Listed at the destination only: dst knows src, while src's destination list stays empty.
    // Disconnecting therefore has to be asked of dst.
    EXPECT_TRUE(dst.ConnectSrc(&src, DezConnection::eUnidirectional));
    EXPECT_EQ(dst.GetSrcCount(), 1);
    EXPECT_EQ(src.GetDstCount(), 0);
    EXPECT_TRUE(dst.DisconnectSrc(&src));
    EXPECT_EQ(dst.GetSrcCount(), 0);

    // One one-way entry is still listed when the test ends. Being declared after src, this point
    // is destroyed first and drops the entry itself; src could not, as it does not know its
    // destination.
    DezConnectionPoint always;
    always.SetFlags(always.GetFlags() | DezConnectionPoint::eDstUnidirectional);
    EXPECT_TRUE(always.ConnectSrc(&src));
    EXPECT_EQ(src.GetDstCount(), 0);
    EXPECT_TRUE(always.GetSrcType(0) & DezConnection::eUnidirectional);
    // A later ordinary connection of the same pair is still found first-occurrence first.
    EXPECT_TRUE(always.ConnectSrc(&src));
    EXPECT_EQ(always.GetSrcCount(), 2);
    EXPECT_TRUE(always.DisconnectSrc(&src));
    EXPECT_EQ(always.GetSrcCount(), 1);
}

TEST(DezConnectionPoint, EventsOfConnectAndDisconnectAll)
{
    RecordingPoint dst, s1, s2, s3;
    // The point connected as destination gets the Src events, since its source list changes, and
    // the source gets the Dst ones. Each end sees request, connect, connected in that order, and
    // the last carries the position of the new entry.
    EXPECT_TRUE(dst.ConnectSrc(&s1));
    ASSERT_EQ(dst.mEvents.size(), 3u);
    EXPECT_EQ(dst.mEvents[0].event, DezConnectionPoint::eSrcConnectRequest);
    EXPECT_EQ(dst.mEvents[1].event, DezConnectionPoint::eSrcConnect);
    EXPECT_EQ(dst.mEvents[2].event, DezConnectionPoint::eSrcConnected);
    EXPECT_EQ(dst.mEvents[2].index, 0);
    EXPECT_EQ(s1.mEvents[0].event, DezConnectionPoint::eDstConnectRequest);
    EXPECT_EQ(s1.mEvents[2].event, DezConnectionPoint::eDstConnected);
    dst.ConnectSrc(&s2);
    dst.ConnectSrc(&s3);
    dst.mEvents.clear();
    EXPECT_TRUE(dst.DisconnectAllSrc());
    EXPECT_EQ(dst.GetSrcCount(), 0);
    EXPECT_EQ(dst.Count(DezConnectionPoint::eSrcDisconnect), 3);
    EXPECT_EQ(dst.Count(DezConnectionPoint::eSrcDisconnected), 3);
    // Last to first.
    EXPECT_EQ(dst.mEvents[0].index, 2);
    EXPECT_EQ(dst.mEvents[2].index, 1);
    EXPECT_EQ(s1.Count(DezConnectionPoint::eDstDisconnected), 1);

    RecordingPoint refusing;
    refusing.mRefuse = true;
    EXPECT_FALSE(refusing.ConnectSrc(&s1));
    EXPECT_FALSE(s1.ConnectSrc(&refusing));
    EXPECT_EQ(refusing.GetSrcCount() + s1.GetSrcCount(), 0);
}

TEST(DezConnectionPoint, BaseNotifyPointsStillAskAndTellTheirOwner)
{
    // Points marked as keeping the base answer skip only the calls that could change
    // nothing: the owner a point passes its events to is still asked and told.
    RecordingPoint owner;
    DezConnectionPoint a, b;
    a.SetFlags(a.GetFlags() | DezConnectionPoint::eBaseNotify);
    b.SetFlags(b.GetFlags() | DezConnectionPoint::eBaseNotify);
    ASSERT_TRUE(owner.ConnectOwnedConnect(&a));
    // a and b agree to everything themselves, so a refusal can come only from the owner that a
    // passes its events to. It is asked once for each role a plays.
    owner.mRefuse = true;
    EXPECT_FALSE(a.ConnectSrc(&b));
    EXPECT_FALSE(b.ConnectSrc(&a));
    EXPECT_EQ(owner.Count(DezConnectionPoint::eSrcConnectRequest), 1);
    EXPECT_EQ(owner.Count(DezConnectionPoint::eDstConnectRequest), 1);
    EXPECT_EQ(a.GetSrcCount() + a.GetDstCount() + b.GetSrcCount() + b.GetDstCount(), 0);

    owner.mRefuse = false;
    owner.mEvents.clear();
    EXPECT_TRUE(a.ConnectSrc(&b));
    EXPECT_TRUE(b.ConnectSrc(&a));
    // b has no owner, so the six events are a's two halves: three as destination, then three as
    // source.
    ASSERT_EQ(owner.mEvents.size(), 6u);
    const int expected[] = {DezConnectionPoint::eSrcConnectRequest, DezConnectionPoint::eSrcConnect,
                            DezConnectionPoint::eSrcConnected,      DezConnectionPoint::eDstConnectRequest,
                            DezConnectionPoint::eDstConnect,        DezConnectionPoint::eDstConnected};
    for (size_t i = 0; i < owner.mEvents.size(); ++i)
        EXPECT_EQ(owner.mEvents[i].event, expected[i]) << i;
    EXPECT_EQ(owner.mEvents[2].index, 0);
    EXPECT_EQ(a.GetSrc(0), &b);
    EXPECT_EQ(a.GetDst(0), &b);
    a.DisconnectAllSrc();
    a.DisconnectAllDst();
    a.SetOwnerConnect(nullptr);
}

TEST(DezConnectionPoint, PlainPointsEndWithTheListsOfAskedPoints)
{
    // Points that agree to everything without a call (what property holders' points
    // are) take a shorter road; run side by side with points that are asked, every
    // step answers the same and leaves the same lists, repeats and one-way entries
    // included (a repeated pair is what WipeLastSrc refuses).
    struct Step
    {
        int src, dst;
        bool unidirectional;
        bool disconnect;
    };
    // Written as source, destination, one-way, disconnect. Step 3, counted from 0, connects point
    // 1 to itself and is refused in both groups. Step 7 takes off one of the two entries made by
    // steps 0 and 1, so the sources of point 1 go from 0, 0, 2 to 0, 2.
    const Step steps[] = {{0, 1, false, false}, {0, 1, false, false}, {2, 1, false, false},
                          {1, 1, false, false}, {3, 0, true, false},  {1, 0, false, false},
                          {2, 3, false, false}, {0, 1, false, true},  {2, 0, false, false},
                          {3, 2, false, false}, {1, 2, false, false}, {2, 3, false, true}};
    DezConnectionPoint plain[4], asked[4];
    for (DezConnectionPoint& p : plain)
        p.SetFlags(p.GetFlags() | DezConnectionPoint::eBaseNotify);
    const std::vector<const DezConnectionPoint*> plainNames = {&plain[0], &plain[1], &plain[2], &plain[3]};
    const std::vector<const DezConnectionPoint*> askedNames = {&asked[0], &asked[1], &asked[2], &asked[3]};
    for (size_t k = 0; k < std::size(steps); ++k)
    {
        const Step& s = steps[k];
        const auto type = s.unidirectional ? DezConnection::eUnidirectional : DezConnection::eDefault;
        const bool a = s.disconnect ? plain[s.dst].DisconnectSrc(&plain[s.src])
                                    : plain[s.dst].ConnectSrc(&plain[s.src], type);
        const bool b = s.disconnect ? asked[s.dst].DisconnectSrc(&asked[s.src])
                                    : asked[s.dst].ConnectSrc(&asked[s.src], type);
        EXPECT_EQ(a, b) << k;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(Sources(plain[i], plainNames), Sources(asked[i], askedNames)) << k << " " << i;
            ASSERT_EQ(plain[i].GetDstCount(), asked[i].GetDstCount()) << k << " " << i;
            for (int j = 0; j < plain[i].GetDstCount(); ++j)
            {
                EXPECT_EQ(plain[i].GetDst(j) - plain, asked[i].GetDst(j) - asked) << k;
                EXPECT_EQ(plain[i].GetDstType(j), asked[i].GetDstType(j)) << k;
            }
        }
    }
    // Wiping changes the lists as the loop runs, in both groups alike. Point 0 ends the steps with
    // sources 3, 1, 2, so only j = 2 names its last one; after that 1 is last, and j has already
    // passed it.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(plain[i].WipeLastSrc(&plain[j]), asked[i].WipeLastSrc(&asked[j])) << i << " " << j;
    // A one-way entry is not seen from its other end, which would not take it away when
    // it goes first: every list is emptied while all the points live.
    for (DezConnectionPoint* points : {plain, asked})
        for (int i = 0; i < 4; ++i)
        {
            points[i].DisconnectAllSrc();
            points[i].DisconnectAllDst();
        }
}

TEST(DezConnectionPoint, FilteredViewsFollowTheOwner)
{
    int tag = 0;
    TagFilter filter(&tag);
    DezConnectionPoint owner, a(&tag), b, c(&tag), d(&tag);
    owner.ConnectSrc(&a);
    owner.ConnectSrc(&b);
    // Created after two connections, so it has to be filled from what the owner already lists: a
    // matches and b does not, which gives the count of 1 below.
    DezConnectionPoint* view = owner.SubConnectGetOrCreate(&filter);
    ASSERT_NE(view, &owner);
    EXPECT_EQ(owner.SubConnectGetOrCreate(&filter), view); // equal filters share the view
    TagFilter equal(&tag);
    EXPECT_EQ(owner.SubConnectFind(&equal), view); // found by comparison, not by address
    int otherTag = 0;
    TagFilter other(&otherTag);
    DezConnectionPoint* otherView = owner.SubConnectGetOrCreate(&other);
    EXPECT_NE(otherView, view);
    EXPECT_EQ(owner.SubConnectFind(&filter), view);
    EXPECT_EQ(owner.SubConnectFind(&other), otherView);
    owner.SubConnectRemove(otherView);
    otherView->Destroy();
    EXPECT_EQ(owner.SubConnectFind(&other), nullptr);
    EXPECT_EQ(owner.SubConnectFind(nullptr), &owner);
    EXPECT_EQ(view->GetSrcCount(), 1);
    owner.ConnectSrc(&c);
    EXPECT_EQ(Sources(*view, {&a, &b, &c}), "AC");
    // Inserted before b: lands between a and c in the view as well.
    EXPECT_TRUE(owner.ConnectSrcAt(1, &d));
    EXPECT_EQ(Sources(owner, {&a, &b, &c, &d}), "ADBC");
    EXPECT_EQ(Sources(*view, {&a, &b, &c, &d}), "ADC");
    owner.DisconnectSrc(&d);
    EXPECT_EQ(Sources(*view, {&a, &b, &c}), "AC");
    // Moving C to the front reorders the view too.
    EXPECT_TRUE(owner.MoveSrcAt(2, 0));
    EXPECT_EQ(Sources(owner, {&a, &b, &c}), "CAB");
    EXPECT_EQ(Sources(*view, {&a, &b, &c}), "CA");
    // A move asked of the view happens in the owner and is mirrored back.
    EXPECT_TRUE(view->MoveSrcAt(0, 1));
    EXPECT_EQ(Sources(owner, {&a, &b, &c}), "ACB");
    EXPECT_EQ(Sources(*view, {&a, &b, &c}), "AC");
    // Disconnecting through the view disconnects the owner.
    EXPECT_TRUE(view->DisconnectSrc(&a));
    EXPECT_EQ(Sources(owner, {&a, &b, &c}), "CB");
    owner.SubConnectRemoveAll();
    EXPECT_EQ(owner.GetSubConnectCount(), 0);
}

TEST(DezConnectionPoint, ManyFilteredViewsNeverOverflow)
{
    // More views than the fixed table of 256 working slots the layout once had.
    const int kViews = 300;
    std::vector<int> tags(kViews);
    std::vector<TagFilter> filters;
    // Views are created from the filters' addresses, so the vector must not reallocate while it
    // fills. Distinct elements of tags make the 300 filters unequal, which gives each its own
    // view.
    filters.reserve(kViews);
    DezConnectionPoint owner;
    for (int i = 0; i < kViews; ++i)
    {
        filters.emplace_back(&tags[i]);
        owner.SubConnectGetOrCreate(&filters[i]);
    }
    EXPECT_EQ(owner.GetSubConnectCount(), kViews);
    // Only filter 299 holds this tag, and views keep creation order, so the source shows up in the
    // view at 299. other carries none of the tags and matches no view.
    DezConnectionPoint src(&tags[299]), other;
    EXPECT_TRUE(owner.ConnectSrc(&src));
    EXPECT_TRUE(owner.ConnectSrc(&other));
    EXPECT_EQ(owner.GetSubConnect(299)->GetSrcCount(), 1);
    EXPECT_EQ(owner.GetSubConnect(0)->GetSrcCount(), 0);
    EXPECT_TRUE(owner.DisconnectSrc(&src));
    EXPECT_EQ(owner.GetSubConnect(299)->GetSrcCount(), 0);
}

TEST(DezConnectionPoint, ViewsAddedAfterRemovalsAreAllKept)
{
    // The room of the view array follows from its count: shrink it below the sizes at
    // which it grows, grow it past them again, and every view is still there.
    const int kViews = 24;
    std::vector<int> tags(kViews);
    std::vector<TagFilter> filters;
    filters.reserve(kViews);
    for (int i = 0; i < kViews; ++i)
        filters.emplace_back(&tags[i]);
    DezConnectionPoint owner;
    std::vector<DezConnectionPoint*> views;
    for (int i = 0; i < 9; ++i)
        views.push_back(owner.SubConnectGetOrCreate(&filters[i]));
    while (views.size() > 3)
    {
        owner.SubConnectRemove(views.back());
        views.back()->Destroy();
        views.pop_back();
    }
    for (int i = 9; i < kViews; ++i)
        views.push_back(owner.SubConnectGetOrCreate(&filters[i]));
    ASSERT_EQ(owner.GetSubConnectCount(), int(views.size()));
    for (int i = 0; i < int(views.size()); ++i)
        EXPECT_EQ(owner.GetSubConnect(i), views[size_t(i)]) << i;
    DezConnectionPoint src(&tags[kViews - 1]);
    EXPECT_TRUE(owner.ConnectSrc(&src));
    EXPECT_EQ(views.back()->GetSrcCount(), 1);
    EXPECT_EQ(views.front()->GetSrcCount(), 0);
    EXPECT_TRUE(owner.DisconnectSrc(&src));
}

TEST(DezConnectionPoint, MoveAndSwap)
{
    struct Row
    {
        int from, to;
        const char* expected;
    };
    // The target is the final position: moving 0 to 2 turns ABC into BCA. A target of 3 is past
    // the end of three entries and changes nothing.
    const Row rows[] = {{0, 2, "BCA"}, {2, 0, "CAB"}, {1, 1, "ABC"}, {0, 3, "ABC"}};
    for (const Row& r : rows)
    {
        DezConnectionPoint p, a, b, c;
        p.ConnectSrc(&a);
        p.ConnectSrc(&b);
        p.ConnectSrc(&c);
        p.MoveSrcAt(r.from, r.to);
        EXPECT_EQ(Sources(p, {&a, &b, &c}), r.expected) << r.from << "->" << r.to;
    }
    DezConnectionPoint p, a, b, c;
    p.ConnectSrc(&a);
    p.ConnectSrc(&b);
    p.ConnectSrc(&c);
    EXPECT_TRUE(p.SwapSrc(0, 2));
    EXPECT_EQ(Sources(p, {&a, &b, &c}), "CBA");
    // Here the second index names the entry to stand before, counted in the list as it is. Entry 1
    // already stands before 2, a move before itself is none, and 3 is no entry to move; a target
    // equal to the count means the end, so CBA becomes BAC.
    EXPECT_FALSE(p.InternalMoveSrcBefore(1, 2));
    EXPECT_FALSE(p.InternalMoveSrcBefore(1, 1));
    EXPECT_FALSE(p.InternalMoveSrcBefore(3, 0));
    EXPECT_TRUE(p.InternalMoveSrcBefore(0, 3));
    EXPECT_EQ(Sources(p, {&a, &b, &c}), "BAC");
    EXPECT_TRUE(p.MoveSrcAt(&c, &b));
    EXPECT_EQ(Sources(p, {&a, &b, &c}), "CBA");
}

TEST(DezConnectionPoint, Replace)
{
    RecordingPoint p, a, b, c, n;
    p.ConnectSrc(&a, DezConnection::eDefault);
    p.ConnectSrc(&b);
    p.ConnectSrc(&c);
    p.mEvents.clear();
    // n takes over position 1 and gets eNone as its type. In the replace events the prefix names
    // the role of the point being told, so p, the destination, gets the Dst pair and b, the
    // source, a Src event.
    EXPECT_TRUE(p.ReplaceSrcAt(1, &n));
    EXPECT_EQ(Sources(p, {&a, &b, &c, &n}), "ADC");
    EXPECT_EQ(p.GetSrcType(1), DezConnection::eNone);
    EXPECT_EQ(b.GetDstCount(), 0);
    EXPECT_EQ(n.GetDstCount(), 1);
    EXPECT_EQ(p.Count(DezConnectionPoint::eDstReplaceBegin), 1);
    EXPECT_EQ(p.Count(DezConnectionPoint::eDstReplaceEnd), 1);
    EXPECT_EQ(b.Count(DezConnectionPoint::eSrcReplaceBegin), 1);
    EXPECT_TRUE(p.ReplaceSrcAt(7, &b)); // beyond the count: appended
    EXPECT_EQ(Sources(p, {&a, &b, &c, &n}), "ADCB");
    EXPECT_FALSE(p.ReplaceInSrc(&p, &b, -1));

    DezConnectionPoint s, d1, d2, nd;
    s.ConnectDst(&d1);
    s.ConnectDst(&d2);
    EXPECT_TRUE(s.ReplaceDstAt(0, &nd));
    EXPECT_EQ(s.GetDst(0), &nd);
    EXPECT_EQ(s.GetDst(1), &d2);
    EXPECT_EQ(d1.GetSrcCount(), 0);

    RecordingPoint refusing;
    refusing.mRefuse = true;
    DezConnectionPoint q, old;
    q.ConnectSrc(&old);
    EXPECT_FALSE(q.ReplaceSrcAt(0, &refusing)); // the old source stays disconnected
    EXPECT_EQ(q.GetSrcCount(), 0);
}

TEST(DezConnectionPoint, DestructionDisconnectsAndWipeForgets)
{
    DezConnectionPoint dst;
    {
        DezConnectionPoint src;
        dst.ConnectSrc(&src);
    }
    EXPECT_EQ(dst.GetSrcCount(), 0);

    DezConnectionPoint* heap = DezNew<DezConnectionPoint>(nullptr);
    DezConnectionPoint other;
    heap->ConnectDst(&other);
    heap->Destroy();
    EXPECT_EQ(other.GetSrcCount(), 0);

    DezConnectionPoint w, x;
    w.ConnectSrc(&x);
    w.WipeConnectionList();
    EXPECT_EQ(w.GetSrcCount(), 0);
    EXPECT_EQ(x.GetDstCount(), 1); // nobody was told
    // x still lists w, which no longer lists x; wiping it too keeps x's destructor from undoing a
    // connection that only one end remembers.
    x.WipeConnectionList();
}

TEST(DezConnectionPoint, WipeLastSrcOnlyBetweenPlainPoints)
{
    // A connection undone without events: only from the last source, and only where no
    // view, owner point or repeated entry would be left out of step. Refused, nothing
    // changes and no one is told.
    enum ESetup
    {
        ePlain,
        eNotLast,
        eViewOnDst,
        eViewOnSrc,
        eRepeated,
        eNotListedBack,
    };
    struct Case
    {
        const char* name;
        ESetup setup;
        bool wiped;
    };
    const Case cases[] = {
        {"plain", ePlain, true},
        {"not the last source", eNotLast, false},
        {"a view on the destination", eViewOnDst, false},
        {"a view on the source", eViewOnSrc, false},
        {"a repeated entry", eRepeated, false},
        {"a one-way connection", eNotListedBack, false},
    };
    int tag = 0;
    TagFilter filter(&tag);
    for (const Case& c : cases)
    {
        RecordingPoint dst, src(&tag), other(&tag);
        // A one-way entry followed by an ordinary one lists src twice in dst but dst once in src;
        // the one-way entry alone is what eNotListedBack needs.
        if (c.setup == eRepeated || c.setup == eNotListedBack)
        {
            ASSERT_TRUE(dst.ConnectSrc(&src, DezConnection::eUnidirectional));
        }
        if (c.setup != eNotListedBack)
        {
            ASSERT_TRUE(dst.ConnectSrc(&src));
        }
        if (c.setup == eNotLast)
            dst.ConnectSrc(&other);
        if (c.setup == eViewOnDst)
        {
            ASSERT_NE(dst.SubConnectGetOrCreate(&filter), nullptr);
        }
        if (c.setup == eViewOnSrc)
        {
            // dst carries no tag, so this view does not contain it, and its mere presence is
            // enough to refuse.
            ASSERT_NE(src.SubConnectGetOrCreate(&filter), nullptr);
        }
        const int srcs = dst.GetSrcCount();
        const int dsts = src.GetDstCount();
        dst.mEvents.clear();
        src.mEvents.clear();
        EXPECT_EQ(dst.WipeLastSrc(&src), c.wiped) << c.name;
        EXPECT_EQ(dst.GetSrcCount(), srcs - (c.wiped ? 1 : 0)) << c.name;
        EXPECT_EQ(src.GetDstCount(), dsts - (c.wiped ? 1 : 0)) << c.name;
        EXPECT_TRUE(dst.mEvents.empty() && src.mEvents.empty()) << c.name;
        EXPECT_FALSE(dst.WipeLastSrc(nullptr)) << c.name;
        // A one-way source does not know its destination: taken off while both live.
        dst.DisconnectAllSrc();
        dst.SubConnectRemoveAll();
        src.SubConnectRemoveAll();
    }
}

TEST(DezConnectionPoint, LongListsRemoveFromBothEnds)
{
    DezConnectionPoint scene;
    std::vector<DezConnectionPoint> children(1000);
    for (auto& c : children)
        scene.ConnectSrc(&c);
    for (int i = 0; i < 500; ++i)
        EXPECT_TRUE(scene.DisconnectSrc(&children[i]));
    EXPECT_EQ(scene.GetSrc(0), &children[500]);
    EXPECT_TRUE(scene.ConnectSrcAt(0, &children[0]));
    EXPECT_EQ(scene.GetSrc(0), &children[0]);
    EXPECT_EQ(scene.GetSrc(1), &children[500]);
    EXPECT_TRUE(scene.DisconnectAllSrc());
    for (auto& c : children)
        EXPECT_EQ(c.GetDstCount(), 0);
}

TEST(DezConnectionPoint, DisconnectKeepsEveryViewInStep)
{
    // Two views taking alternate sources, and a view of destinations on one source:
    // whatever the order of disconnection, each view stays its owner's list filtered.
    int even = 0, odd = 0;
    TagFilter evens(&even), odds(&odd);
    for (int order = 0; order < 3; ++order)
    {
        DezConnectionPoint owner, other;
        // A deque adds at the back without moving its elements, so the addresses stored in the
        // lists stay good; a growing vector would move the points.
        std::deque<DezConnectionPoint> sources;
        for (int i = 0; i < 40; ++i)
            sources.emplace_back(i % 2 ? &odd : &even);
        for (auto& p : sources)
            owner.ConnectSrc(&p);
        sources[6].ConnectDst(&other);
        DezConnectionPoint* evenView = owner.SubConnectGetOrCreate(&evens);
        DezConnectionPoint* oddView = owner.SubConnectGetOrCreate(&odds);
        DezConnectionPoint* dstView = sources[6].SubConnectGetOrCreate(&evens);
        // Order 0 goes from the last source to the first and order 1 from first to last. Order 2
        // steps by 17 modulo 40, giving 0, 17, 34, 11 and so on; 17 and 40 share no factor, so
        // each source comes up once.
        std::vector<int> doomed;
        for (int i = 0; i < 40; ++i)
            doomed.push_back(order == 0 ? 39 - i : order == 1 ? i : (i * 17) % 40);
        for (size_t k = 0; k < doomed.size(); ++k)
        {
            ASSERT_TRUE(owner.DisconnectSrc(&sources[size_t(doomed[k])]));
            std::vector<const DezConnectionPoint*> left[2];
            for (int i = 0; i < owner.GetSrcCount(); ++i)
                left[owner.GetSrc(i)->GetData() == &odd].push_back(owner.GetSrc(i));
            for (int side = 0; side < 2; ++side)
            {
                const DezConnectionPoint* view = side ? oddView : evenView;
                ASSERT_EQ(view->GetSrcCount(), static_cast<int>(left[side].size()));
                for (int i = 0; i < view->GetSrcCount(); ++i)
                    EXPECT_EQ(view->GetSrc(i), left[side][size_t(i)]);
            }
        }
        EXPECT_EQ(sources[6].GetDstCount(), 1);
        EXPECT_EQ(dstView->GetDstCount(), 0); // `other` carries no tag
    }
}

TEST(DezConnectionPoint, BatchDisconnectMatchesOneByOne)
{
    // The same sources leave two equal owners, one by one in list order and in
    // one batch: lists, views, the sources' lists and the reported indexes agree.
    int tag = 0;
    TagFilter filter(&tag);
    struct Setup
    {
        RecordingPoint owner;
        std::deque<RecordingPoint> sources;
        RecordingPoint other;
        DezConnectionPoint* view = nullptr;
    };
    auto build = [&](Setup& s) {
        for (int i = 0; i < 8; ++i)
            s.sources.emplace_back(i % 2 ? &tag : nullptr);
        for (auto& p : s.sources)
            s.owner.ConnectSrc(&p);
        s.view = s.owner.SubConnectGetOrCreate(&filter);
        s.other.ConnectSrc(&s.sources[3]);
        s.sources[3].ConnectDst(&s.owner); // listed twice: only the first entry goes
        // By now the owner lists 0 1 2 3 4 5 6 7 3 and the view, which takes the odd ones, 1 3 5 7
        // 3. Source 3 lists owner, other, owner as its destinations.
        s.owner.mEvents.clear();
    };
    auto order = [](const DezConnectionPoint& p, const std::deque<RecordingPoint>& all) {
        std::string out;
        for (int i = 0; i < p.GetSrcCount(); ++i)
            for (size_t n = 0; n < all.size(); ++n)
                if (p.GetSrc(i) == &all[n])
                    out += static_cast<char>('0' + n);
        return out;
    };
    auto disconnectedAt = [](const RecordingPoint& p) {
        std::vector<int> indexes;
        for (const Event& e : p.mEvents)
            if (e.event == DezConnectionPoint::eSrcDisconnected)
                indexes.push_back(e.index);
        return indexes;
    };
    Setup single, batch;
    build(single);
    build(batch);
    // When their turn comes the four stand at positions 1, 2, 2 and 4, since each removal shifts
    // the rest down. The batch has to report what this loop reports, although it is given them in
    // another order.
    for (int i : {1, 3, 4, 7})
        EXPECT_TRUE(single.owner.DisconnectSrc(&single.sources[size_t(i)]));
    DezConnectionPoint unrelated;
    std::vector<DezConnectionPoint*> doomed = {&batch.sources[7], &batch.sources[1], &unrelated, &batch.sources[4],
                                               &batch.sources[3], &batch.sources[7]};
    // Asked of the view but carried out in the owner: source 4 has no tag, so the view does not
    // list it, and it goes all the same. The stranger and the second mention of source 7 find
    // nothing, which leaves 4.
    EXPECT_EQ(batch.view->DisconnectSrcs(doomed.data(), static_cast<int>(doomed.size())), 4);

    EXPECT_EQ(order(batch.owner, batch.sources), "02563");
    EXPECT_EQ(order(batch.owner, batch.sources), order(single.owner, single.sources));
    EXPECT_EQ(order(*batch.view, batch.sources), "53");
    EXPECT_EQ(order(*batch.view, batch.sources), order(*single.view, single.sources));
    EXPECT_EQ(disconnectedAt(batch.owner), disconnectedAt(single.owner));
    EXPECT_EQ(batch.owner.Count(DezConnectionPoint::eSrcDisconnect), 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(batch.sources[size_t(i)].GetDstCount(), single.sources[size_t(i)].GetDstCount()) << i;
    EXPECT_EQ(batch.sources[3].GetDst(0), &batch.other);
    EXPECT_EQ(batch.sources[3].GetDst(1), &batch.owner);
    EXPECT_EQ(batch.sources[1].Count(DezConnectionPoint::eDstDisconnected), 1);
    EXPECT_EQ(batch.owner.DisconnectSrcs(doomed.data(), 0), 0);
}

TEST(DezConnectionPoint, ListKeepsOrderInPlaceAndOnTheHeap)
{
    // Every short list shape (the single entry kept in place, then the heap block),
    // driven through inserts at the front, middle and end, removals and clears,
    // matches a plain vector step by step.
    DezConnectionPoint points[6];
    DezConnectionPoint::List list;
    std::vector<DezConnectionPoint::Connection> model;
    // Find can be checked against i because a point is listed at most once. The ASSERT returns
    // from this lambda only, so the step loop runs on after a mismatch.
    auto same = [&](int step)
    {
        ASSERT_EQ(list.GetCount(), static_cast<int>(model.size())) << "step " << step;
        for (int i = 0; i < list.GetCount(); ++i)
        {
            EXPECT_EQ(list.Get(i), model[size_t(i)].mPoint) << "step " << step << " entry " << i;
            EXPECT_EQ(list.GetType(i), model[size_t(i)].mType) << "step " << step << " entry " << i;
            EXPECT_EQ(list[i].mPoint, model[size_t(i)].mPoint);
            EXPECT_EQ(list.Find(model[size_t(i)].mPoint, true), i);
        }
        EXPECT_EQ(list.Get(list.GetCount()), nullptr);
    };
    unsigned seed = 7;
    for (int step = 0; step < 4000; ++step)
    {
        // A fixed seed and unsigned arithmetic, which wraps by definition, repeat the same steps
        // in each run; r is taken from the upper bits and ranges from 0 to 32767.
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) & 0x7fff;
        const int count = static_cast<int>(model.size());
        if (r % 97 == 0)
        {
            list.Clear();
            model.clear();
        }
        else if (count < 5 && (count == 0 || r % 3 != 0))
        {
            // A point not yet listed, at a chosen place (beyond the end appends).
            DezConnectionPoint* point = nullptr;
            // At most four entries are listed here and there are six points, so at least two are
            // free; the last free one is taken.
            for (DezConnectionPoint& p : points)
                if (list.Find(&p) == -1)
                    point = &p;
            // Runs from 0 to 6, so it can lie past the end. The list takes that as an append, but
            // a vector must not be given such a position, hence the min below.
            const int index = static_cast<int>((r / 3) % 7);
            const auto type = static_cast<DezConnection::EType>(1u << (r % 5));
            list.InsertAt(index, point, type);
            model.insert(model.begin() + std::min(index, count), {point, type});
        }
        else
        {
            // An empty list is caught by the branches above, so count is at least 1 and the modulo
            // is defined.
            const int index = static_cast<int>((r / 3) % static_cast<unsigned>(count));
            list.RemoveAt(index);
            model.erase(model.begin() + index);
        }
        same(step);
    }
    // Removal by flags keeps the order of the rest.
    list.Clear();
    model.clear();
    for (int i = 0; i < 5; ++i)
    {
        list.Add(&points[i], DezConnection::eDefault);
        model.push_back({&points[i], DezConnection::eDefault});
    }
    // One byte for each entry, by position: 1 drops it. Entries 0, 2 and 3 go, which leaves 1 and
    // 4; the second round then drops the first of these, and a single entry, points[4], remains.
    const uint8_t drop[5] = {1, 0, 1, 1, 0};
    list.RemoveFlagged(drop);
    model = {model[1], model[4]};
    same(-1);
    const uint8_t dropOne[2] = {1, 0};
    list.RemoveFlagged(dropOne);
    model = {model[1]};
    same(-2);
}
