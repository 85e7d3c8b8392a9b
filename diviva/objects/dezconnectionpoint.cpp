/*
 * Connects, disconnects, reorders and replaces links between points. An ordinary link has two
 * entries, one in the destination's source list and one in the source's destination list, while a
 * unidirectional one has just the first. A point may also own filtered views, whose lists are
 * in-order subsequences of its own. A connection asked of a view climbs to the owner, and the
 * change made there is mirrored in the views that accept the point. Where there are listeners,
 * connecting and disconnecting announce the change before the lists are touched and confirm it
 * afterwards.
 */
#include "diviva/objects/dezconnectionpoint.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diviva/objects/dezalloc.h"

namespace diviva
{

namespace
{
// Per-sub-point working slots of one connect or disconnect; any number of filtered
// views is served, small counts without allocation.
class Slots
{
public:
    // Holds up to 16 slots in place and takes heap room from 17 on. The slots start uninitialised,
    // so the callers fill each one before reading it.
    explicit Slots(int count) : mData(mInline)
    {
        if (count > kInline)
            mData = static_cast<int*>(DezMalloc(DezAllocSize(static_cast<size_t>(count), sizeof(int))));
    }
    ~Slots()
    {
        if (mData != mInline)
            DezFree(mData);
    }
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;
    int& operator[](int i) { return mData[i]; }

private:
    static constexpr int kInline = 16;
    int mInline[kInline];
    int* mData;
};

// Marks a view that refused the point. It must differ from -1, which MapOwnerIndex returns for a
// negative owner index.
constexpr int kNotConcerned = -2;
} // namespace

// ---- filter

bool DezConnectionPointFilter::IsValid(DezConnectionPoint*) const
{
    return false;
}

bool DezConnectionPointFilter::IsValidConnection(DezConnectionPoint* point, DezConnection::EType) const
{
    // The connection type is ignored unless a derived filter overrides this, so overriding IsValid
    // alone settles both questions.
    return IsValid(point);
}

bool DezConnectionPointFilter::IsEqual(const DezConnectionPointFilter*) const
{
    // Equal to no filter, itself included; SubConnectFind then recognises such a filter by its
    // address alone.
    return false;
}

// ---- list

int DezConnectionPoint::List::Find(const DezConnectionPoint* point, bool unique) const
{
    const Connection* c = Entries();
    // With `unique` the caller is content with any one entry of the point, and mMayRepeat tells
    // whether two could exist. If so, the forward scan below returns the first: for [A, B, A] it
    // answers 0 for A.
    if (unique && !mMayRepeat)
    {
        // The point occurs at most once: search from both ends, so removals near
        // either end (the common case) cost O(1).
        for (int lo = 0, hi = mCount - 1; lo <= hi; ++lo, --hi)
        {
            if (c[lo].mPoint == point)
                return lo;
            if (c[hi].mPoint == point)
                return hi;
        }
        return -1;
    }
    for (int i = 0; i < mCount; ++i)
        if (c[i].mPoint == point)
            return i;
    return -1;
}

// The entry kept in place shares its room with the heap block's pointer and counts.
static_assert(sizeof(DezConnectionPoint::List) == 24);

// Starts at one: zero stands for a count never read.
std::atomic<uint64_t> DezConnectionPoint::sChangeCount{1};

void DezConnectionPoint::List::Spill()
{
    // Room for two: most lists that leave their place stop at two entries, and a larger
    // first block cost a scene of many nodes more memory than its regrowths cost time.
    constexpr int capacity = 2;
    Connection* data =
        static_cast<Connection*>(DezMalloc(DezAllocSize(static_cast<size_t>(capacity), sizeof(Connection))));
    // Copied out before mBlock is written, since both use the same storage and the assignment
    // overwrites mOne.
    if (mCount)
        data[0] = mOne;
    mBlock = Block{data, 0, capacity};
    mOnHeap = true;
}

void DezConnectionPoint::List::InsertAt(int index, DezConnectionPoint* point, DezConnection::EType type)
{
    if (index < 0)
        return;
    CountChange();
    if (index > mCount)
        index = mCount;
    if (!mOnHeap)
    {
        if (mCount == 0)
        {
            mOne = {point, type};
            mCount = 1;
            return;
        }
        Spill();
    }
    Block& b = mBlock;
    // Room left in front by earlier removals is reused, so inserting at the front moves no entry.
    if (index == 0 && b.mBegin > 0)
    {
        --b.mBegin;
        b.mData[b.mBegin] = {point, type};
        ++mCount;
        return;
    }
    // The entries reach the end of the block, though there may be room before mBegin;
    // MakeRoomAtEnd settles which way it goes. The pointer c is taken afterwards because the data
    // may move.
    if (b.mBegin + mCount == b.mCapacity)
        MakeRoomAtEnd();
    Connection* c = b.mData + b.mBegin;
    // Most insertions append: nothing to move.
    if (index < mCount)
        std::memmove(c + index + 1, c + index, static_cast<size_t>(mCount - index) * sizeof(Connection));
    c[index] = {point, type};
    ++mCount;
}

// Kept out of InsertAt: the rare growth would make every append save and restore more.
[[gnu::noinline]] void DezConnectionPoint::List::MakeRoomAtEnd()
{
    Block& b = mBlock;
    // Sliding needs a front gap at least as large as the entries: with capacity 8, mBegin 5 and 3
    // entries it slides and gains five places. With mBegin 2 and 6 entries it would gain only two
    // after moving six, so the block grows to 16.
    if (b.mBegin > 0 && b.mBegin >= mCount)
    {
        // Plenty of room at the front: slide down instead of growing.
        std::memmove(b.mData, b.mData + b.mBegin, static_cast<size_t>(mCount) * sizeof(Connection));
        b.mBegin = 0;
        return;
    }
    int capacity = b.mCapacity * 2;
    if (b.mCapacity > (1 << 29))
        throw std::bad_alloc();
    Connection* grown =
        static_cast<Connection*>(DezMalloc(DezAllocSize(static_cast<size_t>(capacity), sizeof(Connection))));
    if (mCount)
        std::memcpy(grown, b.mData + b.mBegin, static_cast<size_t>(mCount) * sizeof(Connection));
    DezFree(b.mData);
    b.mData = grown;
    b.mBegin = 0;
    b.mCapacity = capacity;
}

void DezConnectionPoint::List::RemoveAt(int index)
{
    if (index < 0 || index >= mCount)
        return;
    CountChange();
    // An entry kept in place is the only one: dropping the count removes it.
    if (mOnHeap && index == 0)
        ++mBlock.mBegin;
    else if (mOnHeap)
    {
        // Entries after the hole move down one place. The first entry needs no such move, since
        // advancing mBegin drops it in constant time.
        Connection* c = Entries();
        std::memmove(c + index, c + index + 1, static_cast<size_t>(mCount - index - 1) * sizeof(Connection));
    }
    // An empty list starts over: the block is used from its beginning again and no point can be
    // repeated. mHadUnidirectional is left as it is; Clear resets it.
    if (--mCount == 0)
    {
        if (mOnHeap)
            mBlock.mBegin = 0;
        mMayRepeat = false;
    }
}

// Compacts in one pass: kept entries are copied down over the dropped ones in their order. For [A,
// B, C, D] with B and D flagged, C moves to index 1 and the count becomes 2. `drop` needs one byte
// for each entry.
void DezConnectionPoint::List::RemoveFlagged(const uint8_t* drop)
{
    Connection* c = Entries();
    int kept = 0;
    for (int i = 0; i < mCount; ++i)
    {
        if (drop[i])
        {
            CountChange();
            continue;
        }
        c[kept++] = c[i];
    }
    mCount = kept;
    if (mCount == 0)
    {
        if (mOnHeap)
            mBlock.mBegin = 0;
        mMayRepeat = false;
    }
}

void DezConnectionPoint::List::Clear()
{
    if (mCount)
        CountChange();
    // The block must go before mOne is written, because that write overwrites the pointer to it.
    if (mOnHeap)
        DezFree(mBlock.mData);
    mOne = {nullptr, DezConnection::eNone};
    mOnHeap = false;
    mCount = 0;
    mMayRepeat = false;
    mHadUnidirectional = false;
}

// ---- point

DezConnectionPoint::DezConnectionPoint(void* data)
    : mData(data), mOwner(nullptr), mFilter(nullptr), mSubs(nullptr), mSubCount(0),
      mFlags(eAcceptSrc | eAcceptDst | eDefaultFlag)
{
}

DezConnectionPoint::~DezConnectionPoint()
{
    // Disconnecting comes first, while the filter and the view array still exist: it asks
    // IsValidSrc and IsValidDst and walks mSubs. After Destroy this is a second run over what the
    // first one left.
    InternalClear();
    if (mFilter)
        mFilter->Unref();
    mFilter = nullptr;
    DezFree(mSubs);
    mSubs = nullptr;
    mConnectionList.Clear();
}

bool DezConnectionPoint::IsInReplace(DezConnectionPoint* dst, DezConnectionPoint* src)
{
    return mOwner ? mOwner->IsInReplace(dst, src) : false;
}

bool DezConnectionPoint::ConnectNotify(EEvent event, DezConnectionPoint* point, int index,
                                       DezConnectionPoint* other, DezConnection::EType type,
                                       DezConnectionPoint* replaced)
{
    // A point without an owner has no one to ask and agrees. A view made by SubConnectGetOrCreate
    // agrees too, and its events do not reach the owner through this call.
    if (!mOwner || (mFlags & eCreatedByOwner))
        return true;
    return mOwner->ConnectNotify(event, point, index, other, type, replaced);
}

void DezConnectionPoint::ConnectCleanUp(DezConnectionPoint* point)
{
    if (mOwner)
        mOwner->ConnectCleanUp(point);
}

bool DezConnectionPoint::SetOwnerConnect(DezConnectionPoint* owner)
{
    if (owner == mOwner)
        return false;
    if (owner)
    {
        // Leaves the former owner through the null branch first, which also takes a view out of
        // that owner's array. Joining the new owner as a view then fills its lists through
        // SubConnectAdd.
        SetOwnerConnect(nullptr);
        mOwner = owner;
        if (mFlags & eSubConnectKind)
            owner->SubConnectAdd(this);
    }
    else
    {
        if (IsSubConnectWithOwner())
            mOwner->SubConnectRemove(this);
        mOwner = nullptr;
    }
    return true;
}

// ---- validity

bool DezConnectionPoint::IsConnectedSrc(const DezConnectionPoint* src) const
{
    return mConnectionList.mSrcList.Find(src, true) != -1;
}

bool DezConnectionPoint::IsConnectedDst(const DezConnectionPoint* dst) const
{
    return mConnectionList.mDstList.Find(dst, true) != -1;
}

bool DezConnectionPoint::IsValidSrc(DezConnectionPoint* src) const
{
    return (mFlags & eAcceptSrc) && (!mFilter || mFilter->IsValid(src));
}

bool DezConnectionPoint::IsValidDst(DezConnectionPoint* dst) const
{
    return (mFlags & eAcceptDst) && (!mFilter || mFilter->IsValid(dst));
}

bool DezConnectionPoint::IsValidSrcConnection(DezConnectionPoint* src, DezConnection::EType type) const
{
    return (mFlags & eAcceptSrc) && (!mFilter || mFilter->IsValidConnection(src, type));
}

bool DezConnectionPoint::IsValidDstConnection(DezConnectionPoint* dst, DezConnection::EType type) const
{
    return (mFlags & eAcceptDst) && (!mFilter || mFilter->IsValidConnection(dst, type));
}

bool DezConnectionPoint::RequestValidSrcConnection(DezConnectionPoint* src, DezConnection::EType type)
{
    // Asks the flags and filter before the notification, so a point they refuse causes no request
    // event. The index is -1 because the connection has no place in the list yet.
    return IsValidSrcConnection(src, type) && Notify(eSrcConnectRequest, this, -1, src, type);
}

bool DezConnectionPoint::RequestValidDstConnection(DezConnectionPoint* dst, DezConnection::EType type)
{
    return IsValidDstConnection(dst, type) && Notify(eDstConnectRequest, this, -1, dst, type);
}

// ---- connect

bool DezConnectionPoint::ConnectSrc(DezConnectionPoint* src, DezConnection::EType type)
{
    return ConnectConnect(src, this, type);
}

bool DezConnectionPoint::ConnectDst(DezConnectionPoint* dst, DezConnection::EType type)
{
    return ConnectConnect(this, dst, type);
}

bool DezConnectionPoint::ConnectSrcAt(int index, DezConnectionPoint* src, DezConnection::EType type)
{
    return ConnectAt(src, -1, this, index, type);
}

bool DezConnectionPoint::ConnectDstAt(int index, DezConnectionPoint* dst, DezConnection::EType type)
{
    return ConnectAt(this, index, dst, -1, type);
}

bool DezConnectionPoint::ConnectConnect(DezConnectionPoint* src, DezConnectionPoint* dst,
                                        DezConnection::EType type)
{
    // Two plain points (most connections: between property holders) agree to every
    // request and event without a call and keep no view: the appends are all there is.
    if (src && dst && src != dst && !(type & DezConnection::eUnidirectional) && src->IsPlain() &&
        dst->IsPlain())
    {
        const bool repeated = PairExists(src, dst, false);
        List& dstSrcs = dst->mConnectionList.mSrcList;
        List& srcDsts = src->mConnectionList.mDstList;
        dstSrcs.mMayRepeat |= repeated;
        dstSrcs.Add(src, type);
        srcDsts.mMayRepeat |= repeated;
        srcDsts.Add(dst, type);
        return true;
    }
    return UserConnectBefore(src, nullptr, dst, nullptr, type);
}

bool DezConnectionPoint::ConnectAt(DezConnectionPoint* src, int dstIndex, DezConnectionPoint* dst,
                                   int srcIndex, DezConnection::EType type)
{
    // Turns positions into neighbouring points, since UserConnectBefore may move up to an owner
    // whose positions differ. With owner list [A, B, C] and view [A, C], position 1 of the view
    // becomes "before C", which is position 2 in the owner.
    DezConnectionPoint* dstBefore = src ? src->GetDst(dstIndex) : nullptr;
    DezConnectionPoint* srcBefore = dst ? dst->GetSrc(srcIndex) : nullptr;
    return UserConnectBefore(src, dstBefore, dst, srcBefore, type);
}

bool DezConnectionPoint::UserConnectBefore(DezConnectionPoint* src, DezConnectionPoint* dstBefore,
                                           DezConnectionPoint* dst, DezConnectionPoint* srcBefore,
                                           DezConnection::EType type)
{
    // Each pass asks the current pair and then climbs from a view to its owner, so the views on
    // the way and the final top-level points must all agree. A point that is already top-level is
    // asked again when the other end has climbed.
    for (;;)
    {
        if (!dst || !src || dst == src)
            return false;
        // Set before the requests so that they see the final type. Once added, the flag stays for
        // the later passes, even if the owner does not carry eDstUnidirectional.
        if (dst->mFlags & eDstUnidirectional)
            type = static_cast<DezConnection::EType>(type | DezConnection::eUnidirectional);
        if (!dst->RequestValidSrcConnection(src, type))
            return false;
        if (!(type & DezConnection::eUnidirectional) && !src->RequestValidDstConnection(dst, type))
            return false;
        const bool srcSub = src->IsSubConnectWithOwner();
        const bool dstSub = dst->IsSubConnectWithOwner();
        if (!srcSub && !dstSub)
            return InternalConnectBefore(src, dstBefore, dst, srcBefore, type);
        // Connections are always made between top-level points.
        if (srcSub)
            src = src->mOwner;
        if (dstSub)
            dst = dst->mOwner;
    }
}

bool DezConnectionPoint::PairExists(DezConnectionPoint* src, DezConnectionPoint* dst, bool unidirectional)
{
    // A unidirectional link has no entry in the source's destination list, so the destination's
    // source list must answer for it. The other list may stand in only while both hold the same
    // pairs.
    const List& srcs = dst->mConnectionList.mSrcList;
    const List& dsts = src->mConnectionList.mDstList;
    // Without unidirectional entries both lists record the same pairs, so the
    // shorter one answers.
    if (unidirectional || srcs.mHadUnidirectional || srcs.GetCount() <= dsts.GetCount())
        return srcs.Find(src) != -1;
    return dsts.Find(dst) != -1;
}

bool DezConnectionPoint::InternalConnectBefore(DezConnectionPoint* src, DezConnectionPoint* dstBefore,
                                               DezConnectionPoint* dst, DezConnectionPoint* srcBefore,
                                               DezConnection::EType type)
{
    const bool uni = (type & DezConnection::eUnidirectional) != 0;
    List& dstSrcs = dst->mConnectionList.mSrcList;
    List& srcDsts = src->mConnectionList.mDstList;

    // Announced before any position is looked up, so list changes made by a listener are already
    // counted in the indexes below. The answers are ignored here: refusal belongs to the requests
    // made earlier.
    dst->Notify(eSrcConnect, dst, -1, src, type);
    if (!uni)
        src->Notify(eDstConnect, src, -1, dst, type);

    // dstIndex is a place in dst's source list and srcIndex one in src's destination list. A
    // neighbour that is null or no longer listed means appending.
    int dstIndex = srcBefore ? dstSrcs.Find(srcBefore) : -1;
    if (dstIndex < 0)
        dstIndex = dstSrcs.GetCount();
    int srcIndex = -1;
    if (!uni)
    {
        srcIndex = dstBefore ? srcDsts.Find(dstBefore) : -1;
        if (srcIndex < 0)
            srcIndex = srcDsts.GetCount();
    }

    if (dst->mSubCount == 0 && (uni || src->mSubCount == 0))
    {
        // No filtered view to keep in step (most connections): the two lists and the
        // points' own events alone.
        const bool repeated = PairExists(src, dst, uni);
        // `repeated` was taken before either insertion, which would otherwise make each new pair
        // look repeated. The flag makes a `unique` Find return the first entry.
        dstSrcs.mHadUnidirectional |= uni;
        dstSrcs.mMayRepeat |= repeated;
        dstSrcs.InsertAt(dstIndex, src, type);
        if (!uni)
        {
            srcDsts.mMayRepeat |= repeated;
            srcDsts.InsertAt(srcIndex, dst, type);
        }
        dst->Notify(eSrcConnected, dst, dstIndex, src, type);
        if (!uni)
            src->Notify(eDstConnected, src, srcIndex, dst, type);
        return true;
    }
    return ConnectWithViews(src, dst, type, dstIndex, srcIndex);
}

// Kept out of InternalConnectBefore, so that the common connection sets up none of its room.
[[gnu::noinline]] bool DezConnectionPoint::ConnectWithViews(DezConnectionPoint* src, DezConnectionPoint* dst,
                                          DezConnection::EType type, int dstIndex, int srcIndex)
{
    const bool uni = (type & DezConnection::eUnidirectional) != 0;
    List& dstSrcs = dst->mConnectionList.mSrcList;
    List& srcDsts = src->mConnectionList.mDstList;
    const int dstSubs = dst->mSubCount;
    const int srcSubs = uni ? 0 : src->mSubCount;
    Slots dstSlot(dstSubs), srcSlot(srcSubs);
    for (int i = 0; i < dstSubs; ++i)
    {
        DezConnectionPoint* s = dst->mSubs[i];
        // The view's slot is worked out while owner and view still match, before either list
        // changes. With owner [A, B, C], view [A, C] and dstIndex 2, the view's slot is 1, so the
        // new point stands between A and C there as well.
        dstSlot[i] = s->RequestValidSrcConnection(src, type)
                         ? s->FindSrcIndexFromOwnerConnectIndex(dst, dstIndex)
                         : kNotConcerned;
    }
    for (int i = 0; i < srcSubs; ++i)
    {
        DezConnectionPoint* s = src->mSubs[i];
        srcSlot[i] = s->RequestValidDstConnection(dst, type)
                         ? s->FindDstIndexFromOwnerConnectIndex(src, srcIndex)
                         : kNotConcerned;
    }

    for (int i = 0; i < dstSubs; ++i)
        if (dstSlot[i] != kNotConcerned)
            dst->mSubs[i]->ConnectNotify(eSrcConnect, dst->mSubs[i], -1, src, type, nullptr);

    const bool repeated = PairExists(src, dst, uni);
    if (uni)
    {
        dstSrcs.mHadUnidirectional = true;
        dstSrcs.mMayRepeat |= repeated;
        dstSrcs.InsertAt(dstIndex, src, type);
    }
    else
    {
        for (int i = 0; i < srcSubs; ++i)
            if (srcSlot[i] != kNotConcerned)
                src->mSubs[i]->ConnectNotify(eDstConnect, src->mSubs[i], -1, dst, type, nullptr);
        dstSrcs.mMayRepeat |= repeated;
        srcDsts.mMayRepeat |= repeated;
        dstSrcs.InsertAt(dstIndex, src, type);
        srcDsts.InsertAt(srcIndex, dst, type);
    }

    for (int i = 0; i < dstSubs; ++i)
        if (dstSlot[i] != kNotConcerned)
        {
            // The view takes over the owner's repeat flag, which may be wider than needed: a false
            // alarm only costs a longer search, while a missed repeat could make Find return a
            // later entry.
            List& l = dst->mSubs[i]->mConnectionList.mSrcList;
            l.mMayRepeat |= dstSrcs.mMayRepeat;
            l.InsertAt(dstSlot[i], src, type);
        }
    if (uni)
        dst->Notify(eSrcConnected, dst, dstIndex, src, type);
    else
    {
        for (int i = 0; i < srcSubs; ++i)
            if (srcSlot[i] != kNotConcerned)
            {
                List& l = src->mSubs[i]->mConnectionList.mDstList;
                l.mMayRepeat |= srcDsts.mMayRepeat;
                l.InsertAt(srcSlot[i], dst, type);
            }
        // Both owners and the concerned views have their entries by now, so a listener of these
        // events sees lists that agree.
        dst->Notify(eSrcConnected, dst, dstIndex, src, type);
        src->Notify(eDstConnected, src, srcIndex, dst, type);
    }

    for (int i = 0; i < dstSubs; ++i)
        if (dstSlot[i] != kNotConcerned)
            dst->mSubs[i]->ConnectNotify(eSrcConnected, dst->mSubs[i], dstSlot[i], src, type, nullptr);
    for (int i = 0; i < srcSubs; ++i)
        if (srcSlot[i] != kNotConcerned)
            src->mSubs[i]->ConnectNotify(eDstConnected, src->mSubs[i], srcSlot[i], dst, type, nullptr);
    return true;
}

// ---- disconnect

bool DezConnectionPoint::DisconnectSrc(DezConnectionPoint* src)
{
    return DisconnectConnect(src, this);
}

bool DezConnectionPoint::DisconnectDst(DezConnectionPoint* dst)
{
    return DisconnectConnect(this, dst);
}

bool DezConnectionPoint::DisconnectSrcAt(int index)
{
    DezConnectionPoint* src = GetSrc(index);
    return src && DisconnectConnect(src, this);
}

bool DezConnectionPoint::DisconnectDstAt(int index)
{
    DezConnectionPoint* dst = GetDst(index);
    return dst && DisconnectConnect(this, dst);
}

bool DezConnectionPoint::DisconnectAllSrc()
{
    // Runs backwards and clamps to the count after each turn, because a listener may remove
    // further entries. With 5 entries and three gone after the first turn, i goes from 4 to 3 and
    // is clamped to 1. An entry whose disconnection is refused is passed over, so it does not hold
    // up the loop.
    for (int i = GetSrcCount() - 1; i >= 0;)
    {
        DisconnectSrcAt(i);
        --i;
        if (i >= GetSrcCount())
            i = GetSrcCount() - 1;
    }
    return true;
}

bool DezConnectionPoint::DisconnectAllDst()
{
    for (int i = GetDstCount() - 1; i >= 0;)
    {
        DisconnectDstAt(i);
        --i;
        if (i >= GetDstCount())
            i = GetDstCount() - 1;
    }
    return true;
}

bool DezConnectionPoint::DisconnectConnect(DezConnectionPoint* src, DezConnectionPoint* dst)
{
    while (src && dst && (src->IsSubConnectWithOwner() || dst->IsSubConnectWithOwner()))
    {
        if (src->IsSubConnectWithOwner())
            src = src->mOwner;
        if (dst->IsSubConnectWithOwner())
            dst = dst->mOwner;
    }
    if (!src || !dst)
        return false;
    // A pair that the flags or filters now refuse is left as it is, and the call returns false.
    if (!dst->IsValidSrc(src) || !src->IsValidDst(dst))
        return false;

    List& dstSrcs = dst->mConnectionList.mSrcList;
    List& srcDsts = src->mConnectionList.mDstList;
    // Each side is looked up by itself: for a unidirectional link e is -1, and the events and
    // removals on the source's side are skipped. A pair connected twice loses one entry on each
    // side per call.
    const int d = dstSrcs.Find(src, true);
    const int e = srcDsts.Find(dst, true);
    if (d == -1 && e == -1)
        return false;

    const int dstSubs = dst->mSubCount;
    const int srcSubs = src->mSubCount;
    Slots dstSlot(dstSubs), srcSlot(srcSubs);
    for (int i = 0; i < dstSubs; ++i)
        dstSlot[i] = (d != -1 && dst->mSubs[i]->IsValidSrc(src)) ? 1 : 0;
    for (int i = 0; i < srcSubs; ++i)
        srcSlot[i] = (e != -1 && src->mSubs[i]->IsValidDst(dst)) ? 1 : 0;

    // First round of events, sent while the lists still hold the connection; views get index -1
    // because their positions are not searched yet.
    if (d != -1)
        dst->ConnectNotify(eSrcDisconnect, dst, d, src, dstSrcs.GetType(d), nullptr);
    if (e != -1)
        src->ConnectNotify(eDstDisconnect, src, e, dst, srcDsts.GetType(e), nullptr);
    for (int i = 0; i < dstSubs; ++i)
        if (dstSlot[i])
            dst->mSubs[i]->ConnectNotify(eSrcDisconnect, dst->mSubs[i], -1, src, DezConnection::eNone,
                                         nullptr);
    for (int i = 0; i < srcSubs; ++i)
        if (srcSlot[i])
            src->mSubs[i]->ConnectNotify(eDstDisconnect, src->mSubs[i], -1, dst, DezConnection::eNone,
                                         nullptr);

    // Positions in the views replace the marks. A view whose filter refuses the point
    // never took it (filters judge a point by what it is), so it is not searched: a
    // search that misses walks the whole view, and a scene disconnecting each of its
    // members would walk its node view once per member.
    for (int i = 0; i < dstSubs; ++i)
        dstSlot[i] = dstSlot[i] ? dst->mSubs[i]->mConnectionList.mSrcList.Find(src, true) : -1;
    for (int i = 0; i < srcSubs; ++i)
        srcSlot[i] = srcSlot[i] ? src->mSubs[i]->mConnectionList.mDstList.Find(dst, true) : -1;

    const DezConnection::EType dType = dstSrcs.GetType(d);
    const DezConnection::EType eType = srcDsts.GetType(e);
    if (d != -1)
        dstSrcs.RemoveAt(d);
    if (e != -1)
        srcDsts.RemoveAt(e);
    // The views lose their entries before the second round of events, so listeners find owner and
    // views in step.
    for (int i = 0; i < dstSubs; ++i)
        if (dstSlot[i] != -1)
            dst->mSubs[i]->mConnectionList.mSrcList.RemoveAt(dstSlot[i]);
    for (int i = 0; i < srcSubs; ++i)
        if (srcSlot[i] != -1)
            src->mSubs[i]->mConnectionList.mDstList.RemoveAt(srcSlot[i]);

    if (d != -1)
        dst->ConnectNotify(eSrcDisconnected, dst, d, src, dType, nullptr);
    if (e != -1)
        src->ConnectNotify(eDstDisconnected, src, e, dst, eType, nullptr);
    for (int i = 0; i < dstSubs; ++i)
        if (dstSlot[i] != -1)
            dst->mSubs[i]->ConnectNotify(eSrcDisconnected, dst->mSubs[i], dstSlot[i], src, dType, nullptr);
    for (int i = 0; i < srcSubs; ++i)
        if (srcSlot[i] != -1)
            src->mSubs[i]->ConnectNotify(eDstDisconnected, src->mSubs[i], srcSlot[i], dst, eType, nullptr);

    // When a replacement is reported under way, the clean-up waits: ReplaceInSrc and ReplaceInDst
    // call ConnectCleanUp themselves once the new connection has been tried.
    if (src->IsInReplace(dst, src))
        return true;
    dst->ConnectCleanUp(dst);
    src->ConnectCleanUp(src);
    return true;
}

namespace
{
// One entry a batch disconnection takes out of a list.
struct Dropped
{
    DezConnectionPoint* mPoint;
    int mIndex; // where the entry stands once the earlier dropped ones are gone
    DezConnection::EType mType;
};

// Flags in `drop` the first entry of each point of `wanted` in `list`, in list order.
std::vector<Dropped> FlagFirstOf(const DezConnectionPoint::List& list, std::unordered_set<DezConnectionPoint*> wanted,
                                 std::vector<uint8_t>& drop)
{
    // `wanted` is a copy, as each hit is erased from it so that a repeated point is taken once.
    // For list [A, B, C, D] and wanted B and D, `drop` is 0, 1, 0, 1 and the indexes are 1 and 2:
    // D stands at 2 once B is gone, as with one removal after the other.
    std::vector<Dropped> found;
    drop.assign(static_cast<size_t>(list.GetCount()), 0);
    for (int i = 0; i < list.GetCount() && !wanted.empty(); ++i)
        if (wanted.erase(list[i].mPoint))
        {
            drop[size_t(i)] = 1;
            found.push_back({list[i].mPoint, i - static_cast<int>(found.size()), list[i].mType});
        }
    return found;
}
} // namespace

// Disconnects many sources with a few passes over dst's lists in place of one search and shift per
// source. For the sources found there, events are grouped: announcements first, then the list
// changes, then the confirmations. Returns how many distinct sources were disconnected, so a
// source given twice counts once.
int DezConnectionPoint::DisconnectSrcs(DezConnectionPoint* const* srcs, int count)
{
    // A filtered view stands for its owner, as in DisconnectConnect.
    auto owning = [](DezConnectionPoint* point) {
        while (point && point->IsSubConnectWithOwner())
            point = point->mOwner;
        return point;
    };
    DezConnectionPoint* dst = owning(this);
    std::unordered_set<DezConnectionPoint*> wanted;
    for (int i = 0; i < count; ++i)
    {
        DezConnectionPoint* src = owning(srcs[i]);
        if (src && dst->IsValidSrc(src) && src->IsValidDst(dst))
            wanted.insert(src);
    }
    if (wanted.empty())
        return 0;

    List& dstSrcs = dst->mConnectionList.mSrcList;
    std::vector<uint8_t> drop;
    const std::vector<Dropped> found = FlagFirstOf(dstSrcs, wanted, drop);
    int disconnected = 0;
    // What the list does not hold (a one-sided connection) takes the single road.
    for (const Dropped& entry : found)
        wanted.erase(entry.mPoint);
    for (int i = 0; i < count && !wanted.empty(); ++i)
        if (DezConnectionPoint* src = owning(srcs[i]); wanted.erase(src))
            disconnected += DisconnectConnect(src, dst) ? 1 : 0;
    if (found.empty())
        return disconnected;

    // The sources leave the destination's lists in one compacting pass each; a
    // source's own destination list is short and loses its entry alone.
    std::vector<int> dstIndexes(found.size(), -1);
    for (size_t k = 0; k < found.size(); ++k)
    {
        DezConnectionPoint* src = found[k].mPoint;
        const int e = src->mConnectionList.mDstList.Find(dst, true);
        // -1 means that the source has no entry for dst; the source's side is then left out of the
        // later removals and events.
        dstIndexes[k] = e;
        dst->ConnectNotify(eSrcDisconnect, dst, found[k].mIndex, src, found[k].mType, nullptr);
        if (e != -1)
            src->ConnectNotify(eDstDisconnect, src, e, dst, src->mConnectionList.mDstList.GetType(e), nullptr);
        for (int i = 0; i < dst->mSubCount; ++i)
            if (dst->mSubs[i]->IsValidSrc(src))
                dst->mSubs[i]->ConnectNotify(eSrcDisconnect, dst->mSubs[i], -1, src, DezConnection::eNone, nullptr);
        for (int i = 0; e != -1 && i < src->mSubCount; ++i)
            if (src->mSubs[i]->IsValidDst(dst))
                src->mSubs[i]->ConnectNotify(eDstDisconnect, src->mSubs[i], -1, dst, DezConnection::eNone, nullptr);
    }

    // Needed after the removal below: the views are searched for these points, and their
    // confirmation events report the type held in dst's own list.
    std::unordered_set<DezConnectionPoint*> removed;
    std::unordered_map<DezConnectionPoint*, DezConnection::EType> dstSrcTypeOf;
    removed.reserve(found.size());
    for (const Dropped& entry : found)
    {
        removed.insert(entry.mPoint);
        dstSrcTypeOf.emplace(entry.mPoint, entry.mType);
    }
    dstSrcs.RemoveFlagged(drop.data());
    // `drop` is reused for each view, so it must have served dstSrcs already; FlagFirstOf resizes
    // it to the view's length.
    std::vector<std::vector<Dropped>> subFound(size_t(dst->mSubCount));
    for (int i = 0; i < dst->mSubCount; ++i)
    {
        List& view = dst->mSubs[i]->mConnectionList.mSrcList;
        subFound[size_t(i)] = FlagFirstOf(view, removed, drop);
        if (!subFound[size_t(i)].empty())
            view.RemoveFlagged(drop.data());
    }
    std::vector<DezConnection::EType> srcTypes(found.size(), DezConnection::eNone);
    std::vector<std::vector<int>> srcSlots(found.size());
    for (size_t k = 0; k < found.size(); ++k)
    {
        DezConnectionPoint* src = found[k].mPoint;
        const int e = dstIndexes[k];
        if (e == -1)
            continue;
        srcTypes[k] = src->mConnectionList.mDstList.GetType(e);
        srcSlots[k].assign(size_t(src->mSubCount), -1);
        // A view without an entry for dst gets -1, which RemoveAt below ignores and the last loop
        // skips.
        for (int i = 0; i < src->mSubCount; ++i)
            srcSlots[k][size_t(i)] = src->mSubs[i]->mConnectionList.mDstList.Find(dst, true);
        src->mConnectionList.mDstList.RemoveAt(e);
        for (int i = 0; i < src->mSubCount; ++i)
            src->mSubs[i]->mConnectionList.mDstList.RemoveAt(srcSlots[k][size_t(i)]);
    }

    for (size_t k = 0; k < found.size(); ++k)
    {
        DezConnectionPoint* src = found[k].mPoint;
        dst->ConnectNotify(eSrcDisconnected, dst, found[k].mIndex, src, found[k].mType, nullptr);
        if (dstIndexes[k] != -1)
            src->ConnectNotify(eDstDisconnected, src, dstIndexes[k], dst, srcTypes[k], nullptr);
    }
    for (int i = 0; i < dst->mSubCount; ++i)
        for (const Dropped& entry : subFound[size_t(i)])
            dst->mSubs[i]->ConnectNotify(eSrcDisconnected, dst->mSubs[i], entry.mIndex, entry.mPoint,
                                         dstSrcTypeOf.at(entry.mPoint), nullptr);
    for (size_t k = 0; k < found.size(); ++k)
    {
        DezConnectionPoint* src = found[k].mPoint;
        for (int i = 0; i < int(srcSlots[k].size()); ++i)
            if (srcSlots[k][size_t(i)] != -1)
                src->mSubs[i]->ConnectNotify(eDstDisconnected, src->mSubs[i], srcSlots[k][size_t(i)], dst, srcTypes[k],
                                             nullptr);
        if (!src->IsInReplace(dst, src))
        {
            dst->ConnectCleanUp(dst);
            src->ConnectCleanUp(src);
        }
    }
    return disconnected + static_cast<int>(found.size());
}

// ---- order and replacement

bool DezConnectionPoint::InternalMoveSrcBefore(int from, int before)
{
    // `before` names a gap, from 0 to count. The gaps on either side of `from` would leave the
    // entry where it is and are refused.
    const int count = GetSrcCount();
    if (from < 0 || from >= count || before < 0 || before > count || before == from || before == from + 1)
        return false;
    DezConnectionPoint* moved = GetSrc(from);
    const DezConnection::EType type = GetSrcType(from);

    // The views move first, while this list still has the old order that
    // FindSrcIndexFromOwnerConnectIndex compares them with.
    for (int i = 0; i < mSubCount; ++i)
    {
        DezConnectionPoint* s = mSubs[i];
        List& l = s->mConnectionList.mSrcList;
        const int own = l.Find(moved);
        if (own == -1)
            continue;
        int target = s->FindSrcIndexFromOwnerConnectIndex(this, before);
        const DezConnection::EType subType = l.GetType(own);
        // Taking the entry out shifts later ones down by one, so a target behind it is corrected.
        l.RemoveAt(own);
        if (own < target)
            --target;
        l.InsertAt(target, moved, subType);
    }

    ConnectNotify(eSrcReorder, this, from, moved, type, nullptr);
    List& l = mConnectionList.mSrcList;
    l.RemoveAt(from);
    // Same correction in the own list: moving index 0 of [A, B, C, D] before index 3 removes A,
    // lowers `before` to 2 and gives [B, C, A, D].
    if (from < before)
        --before;
    l.InsertAt(before, moved, type);
    ConnectNotify(eSrcReordered, this, before, moved, type, nullptr);
    return true;
}

bool DezConnectionPoint::MoveSrcAt(int from, int to)
{
    const int count = GetSrcCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return false;
    // Positions in a view differ from the owner's, so the two points are passed up; the owner then
    // reorders its views, this one included, along with its own list.
    if (IsSubConnectWithOwner())
        return mOwner->MoveSrcAt(GetSrc(from), GetSrc(to));
    // `to` is the final position: moving 1 to 3 asks for the gap before 4, which becomes 3 once
    // the entry is out.
    return InternalMoveSrcBefore(from, to > from ? to + 1 : to);
}

bool DezConnectionPoint::MoveSrcAt(DezConnectionPoint* point, DezConnectionPoint* target)
{
    return MoveSrcAt(mConnectionList.mSrcList.Find(point), mConnectionList.mSrcList.Find(target));
}

bool DezConnectionPoint::SwapSrc(int a, int b)
{
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    // The first move pushes the low entry up to low + 1, where the second picks it up. Swapping 0
    // and 3 in [A, B, C, D] gives [D, A, B, C] and then [D, B, C, A]. For neighbours the first
    // move is enough and the second is refused.
    MoveSrcAt(high, low);
    MoveSrcAt(low + 1, high);
    return true;
}

namespace
{
void NotifyReplace(DezConnectionPoint* dstSide, DezConnectionPoint* srcSide, DezConnectionPoint* replaced,
                   DezConnectionPoint::EEvent dstEvent, DezConnectionPoint::EEvent srcEvent)
{
    dstSide->ConnectNotify(dstEvent, dstSide, -1, srcSide, DezConnection::eNone, replaced);
    srcSide->ConnectNotify(srcEvent, srcSide, -1, dstSide, DezConnection::eNone, replaced);
    // The views hear of the replacement with their owner as the point, not themselves.
    for (int i = 0; i < dstSide->GetSubConnectCount(); ++i)
        dstSide->GetSubConnect(i)->ConnectNotify(dstEvent, dstSide, -1, srcSide, DezConnection::eNone,
                                                 replaced);
    for (int i = 0; i < srcSide->GetSubConnectCount(); ++i)
        srcSide->GetSubConnect(i)->ConnectNotify(srcEvent, srcSide, -1, dstSide, DezConnection::eNone,
                                                 replaced);
}
} // namespace

bool DezConnectionPoint::ReplaceInSrc(DezConnectionPoint* oldSrc, DezConnectionPoint* newSrc, int dstIndex)
{
    const int b = mConnectionList.mSrcList.Find(oldSrc);
    if (b == -1)
        return false;
    NotifyReplace(this, oldSrc, newSrc, eDstReplaceBegin, eSrcReplaceBegin);
    bool result = false;
    // After the removal, position b holds the entry that followed the old source. In [A, B, C],
    // replacing B leaves [A, C], and the new source goes before C. The new link is asked for with
    // type eNone, whatever the old one had.
    if (DisconnectSrcAt(b))
    {
        DezConnectionPoint* srcBefore = GetSrc(b);
        DezConnectionPoint* dstBefore = newSrc ? newSrc->GetDst(dstIndex) : nullptr;
        result = UserConnectBefore(newSrc, dstBefore, this, srcBefore, DezConnection::eNone);
    }
    NotifyReplace(this, oldSrc, newSrc, eDstReplaceEnd, eSrcReplaceEnd);
    oldSrc->ConnectCleanUp(oldSrc);
    ConnectCleanUp(this);
    // False can also mean that the old source is gone and the new one was refused or null; nothing
    // here puts the old one back.
    return result;
}

bool DezConnectionPoint::ReplaceInDst(DezConnectionPoint* oldDst, DezConnectionPoint* newDst, int srcIndex)
{
    const int b = mConnectionList.mDstList.Find(oldDst);
    if (b == -1)
        return false;
    NotifyReplace(oldDst, this, newDst, eDstReplaceBegin, eSrcReplaceBegin);
    bool result = false;
    // Mirror of ReplaceInSrc: the follower is sought in the destination list, and srcIndex places
    // this point among the new destination's sources.
    if (DisconnectDstAt(b))
    {
        DezConnectionPoint* dstBefore = GetDst(b);
        DezConnectionPoint* srcBefore = newDst ? newDst->GetSrc(srcIndex) : nullptr;
        result = UserConnectBefore(this, dstBefore, newDst, srcBefore, DezConnection::eNone);
    }
    NotifyReplace(oldDst, this, newDst, eDstReplaceEnd, eSrcReplaceEnd);
    oldDst->ConnectCleanUp(oldDst);
    ConnectCleanUp(this);
    return result;
}

bool DezConnectionPoint::ReplaceSrcAt(int index, DezConnectionPoint* newSrc)
{
    if (index >= 0 && index < GetSrcCount())
        return ReplaceInSrc(GetSrc(index), newSrc, -1);
    return ConnectSrc(newSrc, DezConnection::eNone);
}

bool DezConnectionPoint::ReplaceDstAt(int index, DezConnectionPoint* newDst)
{
    if (index >= 0 && index < GetDstCount())
        return ReplaceInDst(GetDst(index), newDst, -1);
    return ConnectDst(newDst, DezConnection::eNone);
}

// ---- filtered views

void DezConnectionPoint::SetFilter(DezConnectionPointFilter* filter, EType kind)
{
    DezConnectionPointFilter* previous = mFilter;
    // The new reference is taken before the old one is dropped at the end, so setting the same
    // filter again cannot free it in between.
    mFilter = filter ? filter->Ref() : nullptr;
    if (static_cast<uint32_t>(kind) != (mFlags & eSubConnectKind))
    {
        mFlags = (mFlags & ~static_cast<uint32_t>(eSubConnectKind)) |
                 (static_cast<uint32_t>(kind) & eSubConnectKind);
        // The filter is in place by now, which matters because SubConnectAdd fills the lists
        // through it.
        if (IsSubConnectWithOwner())
            mOwner->SubConnectAdd(this);
    }
    if (previous)
        previous->Unref();
}

bool DezConnectionPoint::ConnectOwnedConnect(DezConnectionPoint* point)
{
    if (!point || point->mOwner == this)
        return false;
    if (point->mOwner)
        point->mOwner->DisconnectOwnedConnect(point);
    point->SetOwnerConnect(this);
    return true;
}

bool DezConnectionPoint::DisconnectOwnedConnect(DezConnectionPoint* point)
{
    // Only a point that is its own owner is released here.
    if (point != this || mOwner != this)
        return false;
    mOwner = nullptr;
    return true;
}

void DezConnectionPoint::SubConnectAdd(DezConnectionPoint* point)
{
    // The room follows from the count (4, then doubling), so no capacity is stored: a
    // full array is one whose count is 0 or a power of two from 4 up. After removals
    // the block may be larger than that; growing it again only reallocates sooner.
    if (mSubCount == 0 || (mSubCount >= 4 && (mSubCount & (mSubCount - 1)) == 0))
    {
        // With counts 0, 4 and 8 the room becomes 4, 8 and 16.
        const int capacity = mSubCount ? mSubCount * 2 : 4;
        mSubs = static_cast<DezConnectionPoint**>(
            DezRealloc(mSubs, DezAllocSize(static_cast<size_t>(capacity), sizeof(DezConnectionPoint*))));
    }
    mSubs[mSubCount++] = point;
    SubConnectFill(point);
}

void DezConnectionPoint::SubConnectRemove(DezConnectionPoint* point)
{
    for (int i = 0; i < mSubCount; ++i)
        if (mSubs[i] == point)
        {
            std::memmove(mSubs + i, mSubs + i + 1, static_cast<size_t>(mSubCount - i - 1) * sizeof(*mSubs));
            --mSubCount;
            return;
        }
}

DezConnectionPoint* DezConnectionPoint::SubConnectFind(const DezConnectionPointFilter* filter)
{
    if (!filter)
        return this;
    // Most look-ups pass the very filter their view was made with (criteria are shared
    // through their cache): found by address first, with no virtual comparison per view.
    // Every filter equals itself, and equal filters select the same points, so which of
    // two equal views is found changes no answer.
    for (int i = mSubCount - 1; i >= 0; --i)
        if (mSubs[i]->mFilter == filter)
            return mSubs[i];
    for (int i = mSubCount - 1; i >= 0; --i)
        if (mSubs[i]->mFilter && mSubs[i]->mFilter->IsEqual(filter))
            return mSubs[i];
    return nullptr;
}

DezConnectionPoint* DezConnectionPoint::SubConnectGetOrCreate(DezConnectionPointFilter* filter)
{
    DezConnectionPoint* found = SubConnectFind(filter);
    if (found)
        return found;
    // Owned first and given its kind second: the point joins the array when SetFilter changes the
    // kind, and is then filled through its filter. eCreatedByOwner silences its events and lets
    // SubConnectRemoveAll destroy it.
    DezConnectionPoint* point = DezNew<DezConnectionPoint>(nullptr);
    ConnectOwnedConnect(point);
    point->SetFilter(filter, eSubConnect);
    point->mFlags |= eCreatedByOwner;
    return point;
}

void DezConnectionPoint::SubConnectFill(DezConnectionPoint* point)
{
    const List& srcs = mConnectionList.mSrcList;
    const List& dsts = mConnectionList.mDstList;
    List& subSrcs = point->mConnectionList.mSrcList;
    List& subDsts = point->mConnectionList.mDstList;
    subSrcs.mMayRepeat |= srcs.mMayRepeat;
    subDsts.mMayRepeat |= dsts.mMayRepeat;
    // A view of a class no live object has (most per-class questions a writer asks
    // a scene of plain nodes) starts empty: the walk would read every member of a
    // long list through the filter and keep none.
    if (point->mFilter && !point->mFilter->MayAcceptAny())
        return;
    // Copied in owner order, which keeps the view a subsequence as MapOwnerIndex requires. The
    // test is the plain validity check and not the request, so filling a view sends no request
    // event.
    for (int i = 0; i < srcs.GetCount(); ++i)
        if (point->IsValidSrcConnection(srcs[i].mPoint, srcs[i].mType))
            subSrcs.Add(srcs[i].mPoint, srcs[i].mType);
    for (int i = 0; i < dsts.GetCount(); ++i)
        if (point->IsValidDstConnection(dsts[i].mPoint, dsts[i].mType))
            subDsts.Add(dsts[i].mPoint, dsts[i].mType);
}

void DezConnectionPoint::SubConnectRemoveAll()
{
    while (mSubCount > 0)
    {
        // The count drops before Destroy, so the dying view is out of the array when its own
        // clean-up runs. Views without eCreatedByOwner just leave the array.
        DezConnectionPoint* point = mSubs[--mSubCount];
        if (point->mFlags & eCreatedByOwner)
        {
            point->mFlags |= eBeingDestroyed;
            point->Destroy();
        }
    }
}

namespace
{
// Position in `sub` of the first entry standing at or after `ownerIndex` in `owner`;
// the sub-list is a subsequence of the owner list in the same order.
int MapOwnerIndex(const DezConnectionPoint::List& owner, const DezConnectionPoint::List& sub, int ownerIndex)
{
    // A negative index stays -1, which InsertAt ignores, and one past the end maps to appending.
    if (ownerIndex < 0)
        return -1;
    if (ownerIndex >= owner.GetCount())
        return sub.GetCount();
    if (sub.GetCount() == 0)
        return 0;
    // Counts the view's entries that stand before ownerIndex by walking both lists together. For
    // owner [A, B, C, D], view [B, D] and index 3, only B matches on the way, so the answer is 1,
    // just before D. The type is compared too, to tell apart entries of one point with different
    // types.
    int j = 0;
    for (int i = 0; i < ownerIndex && j < sub.GetCount(); ++i)
        if (owner[i].mPoint == sub[j].mPoint && owner[i].mType == sub[j].mType)
            ++j;
    return j;
}
} // namespace

int DezConnectionPoint::FindSrcIndexFromOwnerConnectIndex(const DezConnectionPoint* owner,
                                                          int ownerIndex) const
{
    return MapOwnerIndex(owner->mConnectionList.mSrcList, mConnectionList.mSrcList, ownerIndex);
}

int DezConnectionPoint::FindDstIndexFromOwnerConnectIndex(const DezConnectionPoint* owner,
                                                          int ownerIndex) const
{
    return MapOwnerIndex(owner->mConnectionList.mDstList, mConnectionList.mDstList, ownerIndex);
}

void DezConnectionPoint::WipeConnectionList()
{
    // No event is sent and the other ends are not touched here: those points keep their entries
    // for this one.
    mConnectionList.Clear();
    SubConnectRemoveAll();
}

// Shortcut for taking back the last source without connection events. The conditions and the
// search come before the two removals, so a false answer leaves both lists unchanged.
bool DezConnectionPoint::WipeLastSrc(DezConnectionPoint* src)
{
    List& srcs = mConnectionList.mSrcList;
    const int last = srcs.GetCount() - 1;
    if (!src || src == this || last < 0 || srcs.Get(last) != src)
        return false;
    // Only points no one else hears through: no owner point, no view kept in step.
    if (mOwner || src->mOwner || mSubCount > 0 || src->mSubCount > 0)
        return false;
    List& dsts = src->mConnectionList.mDstList;
    // With a repeated pair, the entry found in the other list might not be the partner of the last
    // one here.
    if (srcs.mMayRepeat || dsts.mMayRepeat)
        return false;
    const int e = dsts.Find(this, true);
    if (e == -1)
        return false;
    srcs.RemoveAt(last);
    dsts.RemoveAt(e);
    return true;
}

void DezConnectionPoint::InternalClear()
{
    // A view must not disconnect: DisconnectConnect would climb to the owner and break the owner's
    // links. Its own entries are dropped by the destructor.
    if (!(mFlags & eSubConnectKind))
    {
        DisconnectAllSrc();
        DisconnectAllDst();
    }
    SubConnectRemoveAll();
}

void DezConnectionPoint::Destroy()
{
    // The flag is set before InternalClear sends its events, so it already marks the point while
    // listeners run. DezDelete then ends the object, so no member may be touched afterwards.
    mFlags |= eBeingDestroyed;
    InternalClear();
    DezDelete(this);
}

} // namespace diviva
