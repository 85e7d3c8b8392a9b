// Connection points: the nodes of the connection graph between properties.
//
// A point keeps an ordered list of its sources and one of its destinations, each
// entry carrying the connection type. It can own sub-connection points: filtered
// views of its own lists, created on demand for a filter and kept in the owner's
// order on every connect, disconnect, move and replacement.
#pragma once

#include <atomic>
#include <cstdint>

namespace diviva
{

/// Types stored with each connection.
class DezConnection
{
public:
    enum EType : uint32_t
    {
        eNone = 0,
        eSystem = 1 << 0,
        eUser = 1 << 1,
        eSystemOrUser = eUser | eSystem,
        eReference = 1 << 2,
        eContains = 1 << 3,
        eData = 1 << 4,
        eLinkType = eReference | eContains | eData,
        eDefault = eUser | eReference,
        eUnidirectional = 1 << 7
    };
};

class DezConnectionPoint;

/// Reference-counted predicate deciding which points a filtered view accepts.
class DezConnectionPointFilter
{
public:
    virtual ~DezConnectionPointFilter() = default;
    /// The pointer to keep; the base returns itself.
    virtual DezConnectionPointFilter* Ref() { return this; }
    /// Releases a pointer returned by Ref; the base does nothing.
    virtual void Unref() {}
    virtual uint32_t GetUniqueId() const { return 0; }
    /// Whether the point belongs to the view; the base accepts nothing.
    virtual bool IsValid(DezConnectionPoint* point) const;
    /// Whether a connection of this type to the point belongs to the view.
    virtual bool IsValidConnection(DezConnectionPoint* point, DezConnection::EType type) const;
    /// Whether both filters select the same points; the base says no.
    virtual bool IsEqual(const DezConnectionPointFilter* other) const;
    /// False when the filter is sure to refuse every point that exists now, so a new
    /// view of a long list starts empty without asking about each entry; the base
    /// cannot tell and says true.
    virtual bool MayAcceptAny() const { return true; }
};

/// One node of the connection graph.
class DezConnectionPoint
{
public:
    /// Counts, process-wide, every connection added to or removed from any point's
    /// lists: what was read from connections holds while the count is unchanged.
    static uint64_t GetChangeCount() { return sChangeCount.load(std::memory_order_relaxed); }

    /// Point kind given to SetFilter.
    enum EType
    {
        eStandard = 0,
        eSubConnect = 8
    };

    /// What ConnectNotify tells the notified point.
    enum EEvent
    {
        eSrcConnectRequest = 0,
        eDstConnectRequest,
        eSrcConnect,
        eDstConnect,
        eSrcConnected,
        eDstConnected,
        eSrcDisconnect,
        eDstDisconnect,
        eSrcDisconnected,
        eDstDisconnected,
        eSrcReplaceBegin,
        eSrcReplaceEnd,
        eDstReplaceBegin,
        eDstReplaceEnd,
        eSrcReorder,
        eSrcReordered
    };

    /// Flag bits of a point.
    enum EFlag : uint32_t
    {
        eAcceptSrc = 1,
        eAcceptDst = 2,
        eDstUnidirectional = 4,
        eSubConnectKind = 8,
        eCreatedByOwner = 16,
        eDefaultFlag = 32,
        eBeingDestroyed = 64,
        /// The point's class keeps the base ConnectNotify: with no owner to ask (or made
        /// by its owner) it agrees to every event, known without a virtual call.
        eBaseNotify = 128
    };

    /// Connected point with its connection type.
    struct Connection
    {
        DezConnectionPoint* mPoint;
        DezConnection::EType mType;
    };

    /// Ordered growable list of connections; removal at either end costs O(1). A
    /// list of one entry (most lists of a scene of plain nodes) keeps it in place:
    /// a heap block is taken only for the second entry.
    class List
    {
    public:
        List() : mOne{nullptr, DezConnection::eNone} {}
        ~List() { Clear(); }
        List(const List&) = delete;
        List& operator=(const List&) = delete;

        int GetCount() const { return mCount; }
        /// The point at the index; null outside the list. Inline, as GetType: every
        /// walk over connections reads its entries through them.
        DezConnectionPoint* Get(int index) const
        {
            return index >= 0 && index < mCount ? Entries()[index].mPoint : nullptr;
        }
        /// The type at the index; eNone outside the list.
        DezConnection::EType GetType(int index) const
        {
            return index >= 0 && index < mCount ? Entries()[index].mType : DezConnection::eNone;
        }
        /// First index of the point, or -1. `unique` allows searching from both ends.
        int Find(const DezConnectionPoint* point, bool unique = false) const;
        /// Inserts at index (the end when beyond the count); nothing for a negative index.
        void InsertAt(int index, DezConnectionPoint* point, DezConnection::EType type);
        /// Appends; inline where the room is at hand (most insertions).
        void Add(DezConnectionPoint* point, DezConnection::EType type)
        {
            if (mOnHeap ? mBlock.mBegin + mCount < mBlock.mCapacity : mCount == 0)
            {
                Entries()[mCount++] = {point, type};
                CountChange();
                return;
            }
            InsertAt(mCount, point, type);
        }
        void RemoveAt(int index);
        /// Removes, in one pass keeping the order, every entry whose `drop` flag (one per entry) is set.
        void RemoveFlagged(const uint8_t* drop);
        void Clear();
        const Connection& operator[](int index) const { return Entries()[index]; }

    private:
        /// The heap storage of a list that had more than one entry.
        struct Block
        {
            Connection* mData;
            int mBegin;
            int mCapacity;
        };
        const Connection* Entries() const { return mOnHeap ? mBlock.mData + mBlock.mBegin : &mOne; }
        Connection* Entries() { return mOnHeap ? mBlock.mData + mBlock.mBegin : &mOne; }
        /// Moves the entry kept in place into a heap block of room for two.
        void Spill();
        /// Frees room after the last entry of the heap block (slides down or grows).
        void MakeRoomAtEnd();

        // The entry in place or the heap block: the list keeps the size of a pointer
        // with three counts.
        union
        {
            Connection mOne;
            Block mBlock;
        };
        int mCount = 0;
        bool mOnHeap = false;

    public:
        /// The list may hold one point more than once (set conservatively, never cleared
        /// while entries remain).
        bool mMayRepeat = false;
        /// A unidirectional entry was ever inserted.
        bool mHadUnidirectional = false;
    };

    /// The two lists of a point.
    struct ConnectionList
    {
        List mSrcList;
        List mDstList;

        int GetSrcCount() const { return mSrcList.GetCount(); }
        DezConnectionPoint* GetSrc(int index) const { return mSrcList.Get(index); }
        DezConnection::EType GetSrcType(int index) const { return mSrcList.GetType(index); }
        int FindSrc(const DezConnectionPoint* point) const { return mSrcList.Find(point); }
        void InsertSrcAt(int index, DezConnectionPoint* point, DezConnection::EType type)
        {
            mSrcList.InsertAt(index, point, type);
        }
        void AddSrc(DezConnectionPoint* point, DezConnection::EType type) { mSrcList.Add(point, type); }
        void RemoveSrcAt(int index) { mSrcList.RemoveAt(index); }
        int GetDstCount() const { return mDstList.GetCount(); }
        DezConnectionPoint* GetDst(int index) const { return mDstList.Get(index); }
        DezConnection::EType GetDstType(int index) const { return mDstList.GetType(index); }
        int FindDst(const DezConnectionPoint* point) const { return mDstList.Find(point); }
        void InsertDstAt(int index, DezConnectionPoint* point, DezConnection::EType type)
        {
            mDstList.InsertAt(index, point, type);
        }
        void AddDst(DezConnectionPoint* point, DezConnection::EType type) { mDstList.Add(point, type); }
        void RemoveDstAt(int index) { mDstList.RemoveAt(index); }
        void Clear()
        {
            mSrcList.Clear();
            mDstList.Clear();
        }
    };

    /// No owner, no filter, empty lists, flags 35.
    explicit DezConnectionPoint(void* data = nullptr);
    virtual ~DezConnectionPoint();
    DezConnectionPoint(const DezConnectionPoint&) = delete;
    DezConnectionPoint& operator=(const DezConnectionPoint&) = delete;

    /// Whether a replacement between the two points is running; the owner's answer.
    virtual bool IsInReplace(DezConnectionPoint* dst, DezConnectionPoint* src);
    /// Tells the point about a connection change; the base passes it to the owner
    /// (true without owner, or for a point its owner created for a filter).
    virtual bool ConnectNotify(EEvent event, DezConnectionPoint* point, int index, DezConnectionPoint* other,
                               DezConnection::EType type, DezConnectionPoint* replaced);
    /// Called after a disconnection; the base passes it to the owner.
    virtual void ConnectCleanUp(DezConnectionPoint* point);
    /// Makes `owner` the owner of this point (null detaches); false when it already is.
    virtual bool SetOwnerConnect(DezConnectionPoint* owner);

    /// The payload given to the constructor.
    void* GetData() const { return mData; }
    DezConnectionPoint* GetOwnerConnect() const { return mOwner; }
    DezConnectionPointFilter* GetFilter() const { return mFilter; }
    uint32_t GetFlags() const { return mFlags; }
    void SetFlags(uint32_t flags) { mFlags = flags; }
    /// Flag 8 is set and the point has an owner.
    bool IsSubConnectWithOwner() const { return (mFlags & eSubConnectKind) && mOwner; }

    // Connecting and disconnecting.
    bool ConnectSrc(DezConnectionPoint* src, DezConnection::EType type = DezConnection::eNone);
    bool ConnectDst(DezConnectionPoint* dst, DezConnection::EType type = DezConnection::eNone);
    bool ConnectSrcAt(int index, DezConnectionPoint* src, DezConnection::EType type = DezConnection::eNone);
    bool ConnectDstAt(int index, DezConnectionPoint* dst, DezConnection::EType type = DezConnection::eNone);
    static bool ConnectConnect(DezConnectionPoint* src, DezConnectionPoint* dst, DezConnection::EType type);
    static bool ConnectAt(DezConnectionPoint* src, int dstIndex, DezConnectionPoint* dst, int srcIndex,
                          DezConnection::EType type);
    static bool UserConnectBefore(DezConnectionPoint* src, DezConnectionPoint* dstBefore,
                                  DezConnectionPoint* dst, DezConnectionPoint* srcBefore,
                                  DezConnection::EType type);
    bool DisconnectSrc(DezConnectionPoint* src);
    bool DisconnectDst(DezConnectionPoint* dst);
    bool DisconnectSrcAt(int index);
    bool DisconnectDstAt(int index);
    bool DisconnectAllSrc();
    bool DisconnectAllDst();
    /// Disconnects each listed source, as DisconnectSrc does, in one pass over the source lists
    /// (a repeated entry counts once); returns how many were disconnected.
    int DisconnectSrcs(DezConnectionPoint* const* srcs, int count);
    static bool DisconnectConnect(DezConnectionPoint* src, DezConnectionPoint* dst);

    // Queries.
    int GetSrcCount() const { return mConnectionList.GetSrcCount(); }
    int GetDstCount() const { return mConnectionList.GetDstCount(); }
    DezConnectionPoint* GetSrc(int index) const { return mConnectionList.GetSrc(index); }
    DezConnectionPoint* GetDst(int index) const { return mConnectionList.GetDst(index); }
    DezConnection::EType GetSrcType(int index) const { return mConnectionList.GetSrcType(index); }
    DezConnection::EType GetDstType(int index) const { return mConnectionList.GetDstType(index); }
    bool IsConnectedSrc(const DezConnectionPoint* src) const;
    bool IsConnectedDst(const DezConnectionPoint* dst) const;
    bool IsValidSrc(DezConnectionPoint* src) const;
    bool IsValidDst(DezConnectionPoint* dst) const;
    bool IsValidSrcConnection(DezConnectionPoint* src, DezConnection::EType type) const;
    bool IsValidDstConnection(DezConnectionPoint* dst, DezConnection::EType type) const;
    bool RequestValidSrcConnection(DezConnectionPoint* src, DezConnection::EType type);
    bool RequestValidDstConnection(DezConnectionPoint* dst, DezConnection::EType type);

    // Order and replacement.
    bool MoveSrcAt(int from, int to);
    bool MoveSrcAt(DezConnectionPoint* point, DezConnectionPoint* target);
    bool SwapSrc(int a, int b);
    bool InternalMoveSrcBefore(int from, int before);
    bool ReplaceInSrc(DezConnectionPoint* oldSrc, DezConnectionPoint* newSrc, int dstIndex);
    bool ReplaceSrcAt(int index, DezConnectionPoint* newSrc);
    bool ReplaceInDst(DezConnectionPoint* oldDst, DezConnectionPoint* newDst, int srcIndex);
    bool ReplaceDstAt(int index, DezConnectionPoint* newDst);

    // Filtered views.
    void SetFilter(DezConnectionPointFilter* filter, EType kind = eStandard);
    bool ConnectOwnedConnect(DezConnectionPoint* point);
    /// Acts only on a point that is its own owner; see the implementation.
    bool DisconnectOwnedConnect(DezConnectionPoint* point);
    void SubConnectAdd(DezConnectionPoint* point);
    void SubConnectRemove(DezConnectionPoint* point);
    DezConnectionPoint* SubConnectFind(const DezConnectionPointFilter* filter);
    DezConnectionPoint* SubConnectGetOrCreate(DezConnectionPointFilter* filter);
    void SubConnectFill(DezConnectionPoint* point);
    void SubConnectRemoveAll();
    int GetSubConnectCount() const { return mSubCount; }
    DezConnectionPoint* GetSubConnect(int index) const { return mSubs[index]; }
    int FindSrcIndexFromOwnerConnectIndex(const DezConnectionPoint* owner, int ownerIndex) const;
    int FindDstIndexFromOwnerConnectIndex(const DezConnectionPoint* owner, int ownerIndex) const;

    /// Releases both lists and every sub-point without telling anyone.
    void WipeConnectionList();
    /// Undoes the connection from `src`, this point's last source, without telling
    /// anyone; false, with nothing done, unless both points are plain (no owner point,
    /// no sub-point, no repeated entry) and each lists the other once.
    bool WipeLastSrc(DezConnectionPoint* src);
    /// Flags the point, clears it, destroys it and frees it (for points made with DezNew).
    void Destroy();

protected:
    void InternalClear();

private:
    static bool InternalConnectBefore(DezConnectionPoint* src, DezConnectionPoint* dstBefore,
                                      DezConnectionPoint* dst, DezConnectionPoint* srcBefore,
                                      DezConnection::EType type);
    /// The rest of InternalConnectBefore where either point has filtered views: each
    /// view concerned is asked, told and updated in step with its owner.
    static bool ConnectWithViews(DezConnectionPoint* src, DezConnectionPoint* dst, DezConnection::EType type,
                                 int dstIndex, int srcIndex);
    static bool PairExists(DezConnectionPoint* src, DezConnectionPoint* dst, bool unidirectional);
    /// A point every request and event agrees to without a call and that keeps no view
    /// in step: a property holder's own point (the base notification, no owner point,
    /// no filter, no filtered view), accepting both sides, not unidirectional.
    bool IsPlain() const
    {
        constexpr uint32_t mask =
            eAcceptSrc | eAcceptDst | eDstUnidirectional | eSubConnectKind | eBaseNotify;
        return (mFlags & mask) == (eAcceptSrc | eAcceptDst | eBaseNotify) && !mOwner && !mFilter &&
               mSubCount == 0;
    }
    /// ConnectNotify, skipping the call where the base answer is sure to agree.
    bool Notify(EEvent event, DezConnectionPoint* point, int index, DezConnectionPoint* other,
                DezConnection::EType type)
    {
        if ((mFlags & eBaseNotify) && (!mOwner || (mFlags & eCreatedByOwner)))
            return true;
        return ConnectNotify(event, point, index, other, type, nullptr);
    }
    /// Records a change to a connection list.
    static void CountChange() { sChangeCount.fetch_add(1, std::memory_order_relaxed); }

    static std::atomic<uint64_t> sChangeCount;

    void* mData;
    DezConnectionPoint* mOwner;
    DezConnectionPointFilter* mFilter;
    ConnectionList mConnectionList;
    DezConnectionPoint** mSubs; ///< room for 4, or the power of two at or above mSubCount
    int mSubCount;
    uint32_t mFlags;
};

} // namespace diviva
