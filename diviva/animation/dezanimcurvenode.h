// DezAnimCurveNode: binds animation curves to one animatable property in one layer.
//
// The node holds a compound property "d" whose children are its channels: one
// double channel per component of the animated property (X, Y, Z for a vector,
// sixteen for a 4x4 matrix) or, for any other type, one channel of the property's
// own type and name. A channel holds the static value of its component; the
// DezAnimCurve objects connected to it as sources animate it (the first one wins).
// The node itself is a source of the animated property and a member of its layer.
//
// The DEZ 5 and 6 code and some filters work on the legacy KFCurveNode tree: the
// node builds such a mirror on demand (GetKFCurveNode) that shares the engine curves
// of its DezAnimCurveKFCurve curves, and owns only the engine curves it had to make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "diviva/animation/kfcurve.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertypage.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezAnimCurve;
class DezAnimStack;
class DezScene;
class KFCurveNode;

class DezAnimCurveNode : public DezObject
{
    DEZ_OBJECT_DECLARE(DezAnimCurveNode, DezObject)

public:
    /// Channel names of multi-component nodes; row 0 two components, row 1 three,
    /// row 2 four, row 3 sixteen (a 4x4 matrix in row order). Unused places hold "-".
    static const char* const sMultiComponentChannelName[4][16];

    /// The curve-node name of a property name: "T", "R", "S" for the local
    /// translation, rotation and scaling; "" for null; any other name unchanged.
    static const char* CurveNodeNameFrom(const char* name);

    /// Makes, in the scene, the node that animates the property, with one channel per
    /// component holding the property's current value. Null for a null scene or an
    /// invalid property.
    static DezAnimCurveNode* CreateTypedCurveNode(DezProperty& property, DezScene* scene);

    // Channels: the children of "d", in order.
    /// Number of channels.
    unsigned int GetChannelsCount() const;
    /// Channel i; invalid when there are fewer channels.
    DezProperty GetChannel(unsigned int i) const;
    /// The channel of that name (case-sensitive); null gives the first channel, an
    /// empty name an invalid property.
    DezProperty GetChannel(const char* name) const;
    /// Index of the channel of that name; 0 for a null or empty name, -1 when none.
    int GetChannelIndex(const char* name) const;
    /// Name of channel i; "" when there is no such channel.
    DezString GetChannelName(int i) const;
    /// Channel i read as T; the default when the channel does not exist or cannot be read.
    template <class T> T GetChannelValue(unsigned int i, T defaultValue) const
    {
        const DezProperty channel = GetChannel(i);
        T value{};
        if (!channel.IsValid() || !channel.Get(&value, DezTypeOf<T>::value))
            return defaultValue;
        return value;
    }
    /// Writes the value into channel i (an equal value is not written again); false
    /// when the channel does not exist or refuses the value.
    template <class T> bool SetChannelValue(unsigned int i, T value)
    {
        DezProperty channel = GetChannel(i);
        return channel.IsValid() && channel.Set(&value, DezTypeOf<T>::value, true);
    }
    /// Keeps the channels made with the node's type (mFixedChannelCount) and destroys
    /// every channel after them.
    void ResetChannels();

    // Curves of a channel.
    /// Connects the curve as a source of the channel; inFront makes it source 0 (the
    /// curve that animates the channel). False for an invalid channel or a null curve.
    bool ConnectToChannel(DezProperty& channel, DezAnimCurve* curve, bool inFront = false);
    bool ConnectToChannel(DezAnimCurve* curve, const char* channelName, bool inFront = false);
    bool ConnectToChannel(DezAnimCurve* curve, unsigned int channelIndex, bool inFront = false);
    /// Disconnects the curve from channel i; false for a missing channel or a null curve.
    bool DisconnectFromChannel(DezAnimCurve* curve, unsigned int i);
    /// Number of curves of channel i of Find(nodeName) (this node when none is found).
    int GetCurveCount(unsigned int i, const char* nodeName = nullptr) const;
    /// Curve k of channel i of `node` (whatever node this is called on); null when the
    /// node, the channel or the curve does not exist.
    DezAnimCurve* GetCurve(unsigned int i, unsigned int k, DezAnimCurveNode* node) const;
    /// Curve k of channel i of Find(nodeName), or of this node when none is found.
    DezAnimCurve* GetCurve(unsigned int i, unsigned int k = 0, const char* nodeName = nullptr) const;
    /// Curve k of channel i of this node (a plain null node name).
    DezAnimCurve* GetCurve(unsigned int i, unsigned int k, std::nullptr_t) const
    {
        return GetCurve(i, k, static_cast<const char*>(nullptr));
    }
    /// Creates an unnamed curve in this node's scene, connects it to channel i of
    /// Find(nodeName) and gives its engine the value of this node's channel i. Null
    /// for an empty node name, an unknown node or a missing channel.
    DezAnimCurve* CreateCurve(const char* nodeName, unsigned int i = 0);
    /// The same for the channel of that name.
    DezAnimCurve* CreateCurve(const char* nodeName, const char* channelName);
    /// Sets the engine default value of a key-frame curve; nothing for another curve.
    static void SyncKFCurveValue(DezAnimCurve* curve, double value);

    // Finding nodes.
    /// The node of that name (through CurveNodeNameFrom) among root and, depth first,
    /// the curve nodes connected to it as sources; null for a null root or no match.
    DezAnimCurveNode* Find(DezAnimCurveNode* root, const DezString& name) const;
    /// This node when the curve-node name of `name` begins with this node's name;
    /// otherwise Find(this, that name); null for an empty name.
    DezAnimCurveNode* Find(const char* name);

    // Queries.
    /// True for a node that only groups child curve nodes (no curves, no channels).
    bool IsComposite() const;
    /// True when the first curve of a channel has keys (or, with recurse, a child
    /// node is animated). A composite node is not animated without recurse.
    bool IsAnimated(bool recurse = false) const;
    /// Widens the span to cover the child nodes and the first curve of every
    /// channel; true when any of them contributed.
    bool GetAnimationInterval(DezTimeSpan& span) const;
    /// Writes the value of every channel at the time into values (which holds at
    /// least GetChannelsCount() places); nothing for null.
    void Evaluate(double* values, DezTime time);
    /// Asks the processor to fetch the fields evaluating checks and the first three
    /// channels' entries, from the node's address alone (nothing is read, so the node's
    /// own lines need not be at hand yet). Changes nothing.
    static void PrefetchFields(const DezAnimCurveNode* node)
    {
        const char* hot = reinterpret_cast<const char*>(&node->mEntries);
        const char* end = reinterpret_cast<const char*>(&node->mInlineEntries[3]) - 1;
        for (const char* at = hot; at < end; at += 64)
            __builtin_prefetch(at);
        __builtin_prefetch(end);
    }
    /// Asks the processor to fetch what evaluating reads (the node's checked fields,
    /// the channel entries with their kept curve pieces and the values of channels
    /// without curve), so that the fetches of several nodes overlap. Changes nothing.
    void PrefetchEvaluation() const
    {
        PrefetchFields(this);
        PrefetchValues();
    }
    /// The part of PrefetchEvaluation that reads the node's fields (best once
    /// PrefetchFields brought them): the entries past the third and the values of
    /// channels without curve. Changes nothing.
    void PrefetchValues() const
    {
        if (mCachedEntryChangeCount != DezPropertyPage::GetEntryChangeCount())
        {
            if (const DezPropertyPage* page = mChannels.GetHandle().GetPage())
                __builtin_prefetch(page);
            return;
        }
        for (uint32_t i = 0; i < mEntryCount; ++i)
        {
            const ChannelEntry& entry = mEntries[i];
            if (i >= 3)
                __builtin_prefetch(&entry);
            // The value of a channel without curve (possibly stale here: fetching
            // changes nothing).
            if (entry.mSource == ChannelEntry::eOwnValue)
                __builtin_prefetch(entry.mOwn.mValue);
        }
    }
    /// Asks the processor to fetch what the channels whose kept pieces do not hold the
    /// time read to find their next piece, stage by stage over the channels. Changes
    /// nothing.
    void PrefetchSearches(DezTime time) const;
    /// The first stage of PrefetchSearches, for a node evaluated next (best once
    /// PrefetchFields brought its entries): the records of the channels whose kept
    /// piece does not hold the time, and the keys their next search reads. Changes
    /// nothing.
    void PrefetchPieceRecords(DezTime time) const
    {
        if (mCachedEntryChangeCount != DezPropertyPage::GetEntryChangeCount())
            return;
        const bool keysHold = mPieceGeneration == KFCurveStorageGeneration();
        for (uint32_t i = 0; i < mEntryCount && i < kInlineChannels; ++i)
            if (mEntries[i].mSource == ChannelEntry::eKeptCurve && !mEntries[i].mPiece.Holds(time))
            {
                __builtin_prefetch(&mAside[i]);
                if (keysHold && mEntries[i].mKeysAhead)
                    __builtin_prefetch(mEntries[i].mKeysAhead);
            }
    }
    /// The number of values SampleAhead writes for each time: one per channel.
    size_t SampleAheadChannels();
    /// Evaluates the curve of every channel at start + k * period for k < count, curve
    /// by curve, into `values`: the k-th time's values, channel by channel, from
    /// values + k * stride (nodes sampled together lay their values side by side, time
    /// after time, in the order they are read). Until the key storage or the channels
    /// change, or EndSampleAhead, evaluating the node at one of these times reads the
    /// values from there. A scene sampled time by time reads one key of
    /// every curve at each time, and the keys leave the cache between times; read
    /// curve by curve they stream, about seven times faster. The values are those
    /// evaluating at the time gives (the same evaluation of the same curve), and any
    /// other time is evaluated as before. Nothing for a node with quaternion
    /// interpolation, a period of no length, no count or a stride below the channels.
    void SampleAhead(DezTime start, DezTime period, int count, float* values, size_t stride);
    /// Leaves the values SampleAhead evaluated: the channels evaluate their curves again.
    void EndSampleAhead();
    /// Evaluate when the node has channels and values holds room for them all (its
    /// capacity), else nothing; the channel count either way.
    unsigned int EvaluateWithin(double* values, unsigned int capacity, DezTime time);
    /// What EvaluateWithin writes when every channel holds values sampled ahead in one
    /// run that has the time, nothing changed since and values holds room for them
    /// all: the channel count. Else 0, nothing written: evaluate then. Read without a
    /// call: a sampled rig reads three nodes a bone at every time.
    unsigned int ReadSampledAhead(double* values, unsigned int capacity, DezTime time) const
    {
        if (!mRunsShared || mEntryCount > capacity || mQuaternionInterpolation != 0 ||
            mCachedEntryChangeCount != DezPropertyPage::GetEntryChangeCount() ||
            mPieceGeneration != KFCurveStorageGeneration())
            return 0;
        const ChannelEntry::SampledRun& run = mEntries[0].mRun;
        const int64_t ticks =
            static_cast<int64_t>(static_cast<uint64_t>(time.Get()) - static_cast<uint64_t>(run.mStart));
        const int64_t k = ticks / run.mPeriod;
        if (!(time.Get() >= run.mStart && ticks >= 0 && k < run.mCount && k * run.mPeriod == ticks))
            return 0;
        for (uint32_t i = 0; i < mEntryCount; ++i)
            values[i] = mEntries[i].mRun.mValues[k * mEntries[i].mRun.mStride];
        return mEntryCount;
    }
    /// Evaluate on the node; false for a null node or values, or when count is below
    /// the channel count.
    static bool EvaluateChannels(DezAnimCurveNode* node, double* values, unsigned int count, DezTime time);
    /// Sets the quaternion interpolation (0..4; 0 evaluates channel by channel);
    /// false for another mode.
    bool SetQuaternionInterpolation(unsigned short mode);
    unsigned short GetQuaternionInterpolation() const { return mQuaternionInterpolation; }

    // Legacy mirror.
    /// Layer type from the property's data type: 1 translation, 2 rotation,
    /// 4 quaternion rotation, 3 scaling, 0 otherwise.
    void SetKFCurveNodeLayerType(DezProperty& property);
    /// Rebuilds the legacy mirror from the channels and curves and returns it;
    /// with noCreate a missing mirror is not made (null).
    KFCurveNode* GetKFCurveNode(bool noCreate = false);
    /// The mirror as it stands (null when none was made), without rebuilding it: what
    /// a reader put into it (layers, time warps) is still there.
    KFCurveNode* GetKFCurveNodeAsIs() const { return mFCurveNode; }
    /// Detaches the mirror from the engine curves it does not own and empties it.
    void ResetKFCurveNode();
    /// Empties and destroys the mirror.
    void ReleaseKFCurveNode();
    /// Copies the engine default values back into the channels.
    void SyncChannelsWithKFCurve();
    /// The caller takes over the engine curve the mirror made for channel i.
    void ReleaseOwnershipOfKFCurve(int i);

    // Object overrides.
    DezObject& Copy(const DezObject& other) override;
    /// Flushes the scene evaluator's cache for a property whose curve node is
    /// connected or disconnected, then runs the base notification.
    bool ConnectNotify(const DezConnectEvent& event) override;

private:
    // What Evaluate needs of each channel, so that evaluating walks neither the
    // channel list nor the connections, nor the channels' property entries. What every
    // evaluation reads (ChannelEntry, 56 bytes): the piece of the channel's curve (its
    // first curve source) met last and the curve's search hint, or, for a channel
    // without curve, the value its property entry holds. What only a change of piece
    // or a look-up reads lies apart (ChannelAside, one cache line).
    struct ChannelEntry
    {
        enum ESource : uint32_t
        {
            eOwnValue, ///< no curve: the channel's own value
            eCurve,     ///< a curve that keeps no pieces: evaluated every time
            eKeptCurve, ///< a curve evaluated through its kept pieces
            eSampledRun ///< a curve whose values at a run of times were evaluated ahead
        };
        /// Values of the channel's curve evaluated ahead, at mStart + k * mPeriod
        /// ticks for k < mCount, the k-th at mValues[k * mStride] (see SampleAhead).
        struct SampledRun
        {
            const float* mValues;
            int64_t mStart;
            int64_t mPeriod;
            int64_t mCount;
            int64_t mStride;
        };
        /// The channel's own value, found through the page chain.
        struct OwnValue
        {
            const DezPropertyValue* mValue; ///< null when the channel holds none
            /// Read without the owner's eGet notice: the owner is this node, whose
            /// class answers that notice with true and nothing else.
            bool mDirect;
        };
        ChannelEntry() : mPiece() {}
        union
        {
            KFCurveSegment mPiece; ///< with a curve: the piece met last
            OwnValue mOwn;         ///< without: what holds the value
            SampledRun mRun;       ///< with a curve sampled ahead: its values
        };
        /// With kept pieces: the keys the curve's next search reads, noted as the pieces
        /// were read, so that they can be fetched a node ahead (never read through).
        const void* mKeysAhead = nullptr;
        int mHint = 0; ///< the curve's search hint
        uint32_t mSource = eOwnValue;
    };
    struct ChannelAside
    {
        /// The key-frame engine of a curve of the library's own class (whose pieces are
        /// kept), read at the key-storage count mPieceGeneration; else null.
        KFCurve* mEngine;
        DezAnimCurve* mCurve; ///< the curve; null for none
        union
        {
            KFCurveSegment mNext; ///< with a curve: the piece after mPiece, read with it
            int mChannelId;       ///< without: the channel's id in the node's page
        };
    };
    /// Channels whose entries lie in the node itself.
    static constexpr uint32_t kInlineChannels = 4;

    // Read on every evaluation, so kept together at the front of the node's own fields,
    // followed by the entries of the usual one to four channels: the node's address is
    // all it takes to fetch them.
    /// One entry per channel: mInlineEntries, or the channel block for more channels.
    ChannelEntry* mEntries = nullptr;
    /// The channels' ChannelAside records (in mChannelBlock), read only when a piece
    /// ends; beside mEntries because the address of a channel's record is formed as
    /// the channel is evaluated.
    ChannelAside* mAside = nullptr;
    /// The page entry count (DezPropertyPage::GetEntryChangeCount) at which the channel
    /// cache was last found valid: while it stays, the channel page is not read. 0
    /// (never a count) marks the cache as not built.
    uint64_t mCachedEntryChangeCount = 0;
    /// Key-storage count (KFCurveStorageGeneration) the kept pieces and engines were read at.
    uint64_t mPieceGeneration = 0;
    /// Value count (DezPropertyPage::GetValueChangeCount) at which the channel values
    /// were found.
    uint64_t mValueChangeCount = 0;
    uint32_t mEntryCount = 0;
    unsigned short mQuaternionInterpolation;
    /// Every channel (one at least) holds values sampled ahead in one run: set by
    /// SampleAhead, cleared whenever the entries change (DropPieces, FreeKeyIndices).
    bool mRunsShared = false;
    ChannelEntry mInlineEntries[kInlineChannels];

public:
    /// Number of channels made with the node's type; ResetChannels keeps them.
    uint8_t mFixedChannelCount;
    /// The compound property "d", parent of the channels.
    DezProperty mChannels;
    /// Kind of transform: 0 other, 1 translation, 2 rotation, 3 scaling, 4 quaternion rotation.
    int mLayerType;

protected:
    ~DezAnimCurveNode() override;
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

private:
    /// Frees the legacy-ownership flags.
    void FreeOwnedFlags();
    /// Forgets the channel cache (it is built again on the next evaluation).
    void FreeKeyIndices();
    /// Has the channel cache built again on the next evaluation; frees nothing, so that
    /// a notice met while the channels are evaluated leaves the entries in place.
    void InvalidateChannelCache() { mCachedEntryChangeCount = 0; }
    /// The channel cache, rebuilt first when connections or channels changed.
    void UpdateChannelCache()
    {
        if (mCachedEntryChangeCount != DezPropertyPage::GetEntryChangeCount())
            RecheckChannelCache();
    }
    /// UpdateChannelCache once a property entry was added or removed somewhere.
    void RecheckChannelCache();
    /// Evaluate channel by channel with the channel cache up to date.
    void EvaluateCached(double* values, DezTime time);
    /// When every channel holds values sampled ahead in one run (one SampleAhead call)
    /// that has the time: writes them and returns true. Else false, nothing written.
    /// The key storage must be unchanged since the runs were sampled.
    bool ReadSampledRuns(double* values, DezTime time) const;
    /// Drops every kept piece, reads the curves' engines again and notes the current
    /// key-storage count.
    void DropPieces();
    /// Finds again the value of every channel without curve and notes the value count.
    void FindChannelValues();
    /// The current value of a channel without curve.
    double OwnChannelValue(const ChannelEntry& entry, const ChannelAside& aside);
    /// Evaluate through the legacy mirror (quaternion interpolation).
    void EvaluateThroughMirror(double* values, DezTime time);

    KFCurveNode* mFCurveNode;
    bool* mOwnedKFCurve;
    int mOwnedKFCurveCount;

    // Read only when a piece ends or something changed.
    /// The block of the channels' ChannelAside records (on cache-line boundaries),
    /// preceded by their entries when there are more than kInlineChannels.
    void* mChannelBlock = nullptr;
    int mCachedEntryCount = -1;
    int mCachedPropertyIdEnd = -1;
    const DezPropertyPage* mCachedChannelPage = nullptr;
};

/// Curve nodes sampled ahead (DezAnimCurveNode::SampleAhead) block of times by block,
/// for a caller that samples properties time by time; the nodes evaluate their curves
/// again once it is gone. The nodes must outlive it.
class DezAnimSampleAhead
{
public:
    DezAnimSampleAhead() = default;
    ~DezAnimSampleAhead();
    /// Adds the curve nodes animating the property in the stack's layers (each node
    /// once); nothing for a null stack.
    void AddProperty(DezProperty& property, DezAnimStack* stack);
    DezAnimSampleAhead(const DezAnimSampleAhead&) = delete;
    DezAnimSampleAhead& operator=(const DezAnimSampleAhead&) = delete;
    /// Samples the `count` times from `start` every `period`; the last block's values
    /// are left (nothing is sampled for no count or a period of no length).
    void Sample(DezTime start, DezTime period, int count);
    /// The times a block holds: few enough that a block's values stay in the cache.
    static constexpr int kBlockTimes = 16;

private:
    std::vector<DezAnimCurveNode*> mNodes;
    std::unordered_set<DezAnimCurveNode*> mAdded;
    std::vector<float> mValues;
};

/// Every curve of every channel of every curve node of every layer of the stack, in
/// order (a curve reached twice is listed twice). Nothing for a null stack.
void GetAllAnimCurves(DezAnimStack* stack, DezArray<DezAnimCurve*>& curves);
/// Every curve of the curve nodes that animate the object's properties in the
/// stack's layers. Nothing when either is null.
void GetAllAnimCurves(DezObject* object, DezAnimStack* stack, DezArray<DezAnimCurve*>& curves);

} // namespace diviva
