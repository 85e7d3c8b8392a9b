// DezAnimEvaluator: the object through which the library asks for the value of a
// property, or the transform of a node, at a given time.
//
// An evaluator owns one cache, DezAnimEvalState, holding for one time the evaluated
// state of every node (DezNodeEvalState) and every property (DezPropertyEvalState)
// asked about, plus a time-independent cache of the curve node that drives a
// property in a layer. Asking at another time moves the whole cache to that time:
// the states stay as storage and are evaluated again when next asked. The move costs
// nothing per state: a state records the cache's time stamp when it is evaluated and
// is up to date while the cache still holds that stamp. A node finds its entry in
// the cache through the slot it carries (DezNode::mEvalSlot). The computing
// itself is done by the two pure virtual operations, which DezAnimEvalClassic
// implements.
//
// Who keeps the cache honest: a node flushes its own state when one of its
// properties is set (the node's evaluation flusher, installed with this class), a
// curve node flushes the property it is connected to or disconnected from, and
// code that edits keys after evaluating calls Reset or Flush itself.
//
// What is kept from one time to the next needs no such care: a node's state keeps
// the curve nodes of its transform per layer until a curve node's connections change
// (GetCurveNodeGeneration), and a curve node keeps the piece of each channel's curve
// it met last until any key storage changes (KFCurveStorageGeneration). A node's state
// also keeps the node's parent and scene until a connection is made or undone
// anywhere (DezConnectionPoint::GetChangeCount).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/deztransform.h"
#include "diviva/objects/dezaddresstable.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

class DezAnimLayer;
class DezAnimCurveNode;
class DezScene;
class DezAnimStack;

/// Whether a state holds the value of its cache's current time; reads and assigns as
/// a bool. A state held by a cache keeps the cache's time stamp of when it was made
/// up to date, so the cache moving to another time leaves it not up to date without
/// visiting it. A state of no cache keeps what was assigned.
class DezEvalUpToDate
{
public:
    DezEvalUpToDate() = default;
    /// The same value, kept as a flag of no cache (a copy does not follow the cache).
    DezEvalUpToDate(const DezEvalUpToDate& other) : mStamp(other ? kNoCacheClock : 0) {}
    /// Takes the other's value; stays with its own cache.
    DezEvalUpToDate& operator=(const DezEvalUpToDate& other) { return *this = static_cast<bool>(other); }
    DezEvalUpToDate& operator=(bool upToDate)
    {
        mStamp = upToDate ? *mClock : 0;
        return *this;
    }
    operator bool() const { return mStamp == *mClock; }

private:
    friend class DezAnimEvalState;
    /// Not up to date, following the clock (a cache's time stamp, never 0).
    void Bind(const uint64_t* clock)
    {
        mClock = clock;
        mStamp = 0;
    }

    static constexpr uint64_t kNoCacheClock = 1;
    const uint64_t* mClock = &kNoCacheClock;
    uint64_t mStamp = 0;
};

/// The evaluated transform of one node at the cache's time.
struct DezNodeEvalState
{
    /// Not up to date, zero vectors, identity matrices, the node's transform model.
    explicit DezNodeEvalState(DezNode* node);

    // What a child's evaluation reads of its parent's state comes first, on as few
    // cache lines as it fits.

    /// The transform was evaluated for the cache's time.
    DezEvalUpToDate mUpToDate;
    /// The node's transform model as last read (not owned; null for a state of no
    /// node). A node reads a shared default until it changes its transform, so this is
    /// read again from the node before each evaluation.
    const DezTransform* mTransform = nullptr;
    /// Local scaling, global matrix, local translation and Euler rotation (degrees),
    /// local matrix. An evaluator may leave the local matrix to be made when first asked
    /// for through it (DezAnimEvaluator::GetNodeLocalTransform): most callers ask only
    /// for the global one, and the local one costs an inverse and a product.
    DezVector4 mLocalScaling;
    DezAMatrix mGlobalTransform;
    DezVector4 mLocalTranslation;
    DezVector4 mLocalRotation;
    DezAMatrix mLocalTransform;

    /// Layers whose curve nodes a state keeps between times.
    static constexpr int kKeptLayers = 4;
    /// The curve nodes of the local translation, rotation and scaling in each active
    /// layer (layer i, property k at i * 3 + k), as the evaluator last looked them up,
    /// with what they hold for: the evaluator that answered, its layer list and the
    /// curve-node connection count (see DezAnimEvalState::GetCurveNodeGeneration).
    DezAnimCurveNode* mKeptCurveNodes[kKeptLayers * 3] = {};
    const void* mKeptCurveNodesLookup = nullptr;
    uint64_t mKeptCurveNodesLayers = 0;
    uint64_t mKeptCurveNodesGeneration = 0;

    /// Addresses the node's evaluation read last time that lie away from the state (the
    /// node's own fields, its property page, its transform model): the evaluator
    /// fetches them ahead while the node before is evaluated. An address gone stale
    /// only costs the fetch.
    static constexpr int kFetchAhead = 12;
    const void* mFetchAhead[kFetchAhead] = {};

    /// The node's parent and scene, read from its connections again only after a
    /// connection changed anywhere (DezConnectionPoint::GetChangeCount). Each is read
    /// when first asked for: a node evaluated without layers never needs its scene.
    DezNode* KeptParent(DezNode* node);
    DezScene* KeptScene(DezNode* node);

private:
    DezNode* mKeptParent = nullptr;
    DezScene* mKeptScene = nullptr;
    uint64_t mKeptParentCount = 0;
    uint64_t mKeptSceneCount = 0;
};

/// The evaluated value of one property at the cache's time.
class DezPropertyEvalState
{
public:
    /// Not up to date; a value of the property's data type (null for an invalid property).
    explicit DezPropertyEvalState(DezProperty& property);
    /// Destroys the value.
    virtual ~DezPropertyEvalState();
    DezPropertyEvalState(const DezPropertyEvalState&) = delete;
    DezPropertyEvalState& operator=(const DezPropertyEvalState&) = delete;

    /// The value was evaluated for the cache's time.
    DezEvalUpToDate mUpToDate;
    /// The evaluated value (owned).
    DezPropertyValue* mValue = nullptr;
};

/// Hash of a property handle (its page and id), for the caches keyed by property.
struct DezPropertyHash
{
    size_t operator()(const DezProperty& property) const noexcept
    {
        const DezPropertyHandle& h = property.GetHandle();
        const size_t page = std::hash<const void*>()(h.GetPage());
        return page ^ (static_cast<size_t>(static_cast<unsigned>(h.GetId())) * 0x9E3779B97F4A7C15ull);
    }
};

/// The cache of one evaluator: the node and property states of one time and the
/// curve nodes found for properties in layers. A node holds one state per pivot set
/// and target switch, so a state evaluated one way is never answered for the other.
class DezAnimEvalState
{
public:
    /// Empty, at the infinite time.
    DezAnimEvalState();
    /// Reset().
    virtual ~DezAnimEvalState();
    DezAnimEvalState(const DezAnimEvalState&) = delete;
    DezAnimEvalState& operator=(const DezAnimEvalState&) = delete;

    /// The time the states belong to; infinite when empty.
    DezTime GetTime() const { return mTime; }
    /// Moves to the time: every node and property state becomes not up to date (none
    /// is deleted, none is visited); the curve nodes stay.
    void Begin(const DezTime& time);
    /// The node's state for the pivot set and target switch, made when missing; null
    /// for a null node.
    DezNodeEvalState* GetNodeEvalState(DezNode* node, DezNode::EPivotSet pivotSet = DezNode::eSourcePivot,
                                       bool applyTarget = false);
    /// The property's state, made when missing.
    DezPropertyEvalState* GetPropertyEvalState(DezProperty& property);
    /// The curve node driving the property in the layer; looked up and cached on a
    /// miss, null (and nothing cached) when there is none.
    DezAnimCurveNode* GetPropertyCurveNode(DezProperty& property, DezAnimLayer* layer);
    /// The node's states become not up to date, and so do the states of its
    /// descendants, whose global transforms depend on it. Only cached states are
    /// visited: a node with nothing up to date costs one look-up.
    void Flush(DezNode* node);
    /// The property's state becomes not up to date and its cached curve nodes are
    /// forgotten.
    void Flush(DezProperty& property);
    /// Infinite time; every state and cached curve node is deleted.
    void Reset();

    /// Counts every move to another time, flush and reset: what an evaluator derives
    /// from the layers at the cache's time stays valid while it is unchanged.
    uint64_t GetGeneration() const { return mGeneration; }

    /// Counts, across every cache, the changes that can alter which curve node drives
    /// a property in a layer: connections made or undone at any curve node, flushes of
    /// a property and resets. A look-up remembered at one count holds while it stays.
    static uint64_t GetCurveNodeGeneration() { return sCurveNodeGeneration.load(std::memory_order_relaxed); }
    /// Records such a change.
    static void CurveNodesChanged() { sCurveNodeGeneration.fetch_add(1, std::memory_order_relaxed); }

    /// Number of node states, property states and properties with cached curve nodes.
    int GetNodeStateCount() const { return static_cast<int>(mNodeStates.Size()); }
    int GetPropertyStateCount() const { return static_cast<int>(mPropertyStates.size()); }
    int GetCurveNodeCacheCount() const { return static_cast<int>(mCurveNodes.size()); }

private:
    friend class DezAnimEvaluator;

    // The states of one node with what guards them: the unique id of the node they
    // were made for (a later node at the same address gets fresh states) and the pass
    // marks that keep a malformed hierarchy from recursing forever (valid for the time
    // stamp they were made at). Variant 0 (source pivot set, no target) is held inline;
    // the three others are made each on its first use. Entries are laid out one after
    // another in blocks, each on whole cache lines with its guards and the inline
    // state's first fields on the first one; an entry keeps its address until the
    // cache is reset or destroyed, which is what the node's slot relies on.
    struct alignas(64) NodeEntry
    {
        static constexpr int kVariants = 4;
        /// The variant of a pivot set and target switch.
        static int Variant(DezNode::EPivotSet pivotSet, bool applyTarget)
        {
            return (pivotSet == DezNode::eDestinationPivot ? 2 : 0) + (applyTarget ? 1 : 0);
        }
        NodeEntry(DezNode* node, const uint64_t* clock);
        ~NodeEntry();
        NodeEntry(const NodeEntry&) = delete;
        NodeEntry& operator=(const NodeEntry&) = delete;
        /// The variant's state, made when missing.
        DezNodeEvalState& State(int variant);
        /// Whether any variant is up to date.
        bool AnyUpToDate() const;
        /// Every variant not up to date.
        void MarkOutOfDate();
        /// Fresh states for the node now at the entry's address.
        void Renew(DezNode* node);
        /// The pass marks (one bit per variant being evaluated) made at the cache's
        /// time stamp `clock`.
        unsigned Busy(uint64_t clock) const
        {
            return (mBusy >> kVariants) == clock ? static_cast<unsigned>(mBusy & kPassBits) : 0u;
        }
        void MarkBusy(unsigned pass, uint64_t clock) { mBusy = (clock << kVariants) | Busy(clock) | pass; }
        void ClearBusy(unsigned pass) { mBusy &= ~uint64_t(pass); }

        static constexpr uint64_t kPassBits = (1u << kVariants) - 1;
        /// The pass marks in the low bits, the time stamp they belong to above them.
        uint64_t mBusy = 0;
        /// The parent last met and its entry, so that walking up skips the look-up
        /// (entries live as long as the cache holds any), and the connection change
        /// count at which the entry was last checked against the parent.
        DezNode* mParent = nullptr;
        NodeEntry* mParentEntry = nullptr;
        uint64_t mParentConnections = 0;
        /// The entry whose evaluation followed this one's last time (see
        /// DezAnimEvalState::FollowEvaluation).
        NodeEntry* mNextEvaluated = nullptr;
        /// One bit per variant whose local matrix is still to be made (see
        /// DezAnimEvaluator::EvaluateNodeTransformUnder).
        unsigned mLocalPending = 0;
        uint64_t mObjectId;
        DezNodeEvalState mState;
        /// The states of variants 1 to 3, each owned and null until asked for (held in
        /// the room the entry's last cache line leaves after the inline state).
        DezNodeEvalState* mVariants[kVariants - 1] = {};
    };
    /// Storage of entries, filled in order.
    struct NodeBlock;
    struct PropertyEntry
    {
        PropertyEntry(DezProperty& property, const uint64_t* clock);
        DezPropertyEvalState mState;
        uint64_t mObjectId;
    };
    using LayerCurveNodes = std::vector<std::pair<DezAnimLayer*, DezAnimCurveNode*>>;

    NodeEntry* GetNodeEntry(DezNode* node);
    /// Records that the entry is evaluated now, after the one evaluated before it, and
    /// returns the entry that followed it last time (null when none). Sampling asks
    /// for the same nodes in the same order at every time, so that is the guess of
    /// what comes next, whose data can be fetched meanwhile.
    NodeEntry* FollowEvaluation(NodeEntry* entry)
    {
        if (mLastEvaluated && mLastEvaluated != entry)
            mLastEvaluated->mNextEvaluated = entry;
        mLastEvaluated = entry;
        return entry->mNextEvaluated;
    }
    /// A new entry for the node, after the last one filed (not filed itself).
    NodeEntry* NewNodeEntry(DezNode* node);
    /// The node's entry when the cache holds one made for it; null otherwise.
    NodeEntry* FindNodeEntry(DezNode* node);
    /// GetNodeEntry for the parent of the node of `child`, through the entry it found last.
    NodeEntry* GetParentEntry(NodeEntry* child, DezNode* parent);

    static std::atomic<uint64_t> sCurveNodeGeneration;
    /// Draws a stamp no cache had before.
    static uint64_t NewStamp();

    DezTime mTime;
    uint64_t mGeneration = 0;
    /// The time stamp: moves on with every Begin (never 0).
    uint64_t mClock = 1;
    /// What the slots of the nodes filed in this cache hold; new on every reset.
    uint64_t mStamp;
    /// The entry evaluated last (null after a reset).
    NodeEntry* mLastEvaluated = nullptr;
    /// The entry of each node (in the blocks), found in one table probed in place:
    /// filing a node costs no allocation of its own, which a scene of many nodes
    /// would otherwise pay once per node. Entries are only ever filed, never taken
    /// out one by one (a reset clears the whole table).
    /// Each node's entry, found by the node's address.
    DezAddressTable<DezNode, NodeEntry*> mNodeStates;
    std::vector<std::unique_ptr<NodeBlock>> mNodeBlocks;
    std::unordered_map<DezProperty, PropertyEntry, DezPropertyHash> mPropertyStates;
    std::unordered_map<DezProperty, LayerCurveNodes, DezPropertyHash> mCurveNodes;
};

/// The first curve node connected to the property (in connection order) that is a
/// member of the layer; null when there is none.
DezAnimCurveNode* FindAnimCurveNode(DezProperty& property, DezAnimLayer* layer);

class DezAnimEvaluator : public DezObject
{
    DEZ_ABSTRACT_OBJECT_DECLARE(DezAnimEvaluator, DezObject)

public:
    /// Asks the manager for an object of this class (null: the class is abstract).
    static DezAnimEvaluator* Create(DezManager* manager, const char* name);

    /// Fills the node's state for the time (pure).
    virtual void EvaluateNodeTransform(DezNodeEvalState* state, DezNode* node, const DezTime& time,
                                       DezNode::EPivotSet pivotSet, bool applyTarget) = 0;
    /// Fills the property's state for the time (pure).
    virtual void EvaluatePropertyValue(DezPropertyEvalState* state, DezProperty& property,
                                       const DezTime& time) = 0;

    /// The cache, moved to the time first when it holds another.
    DezAnimEvalState* GetEvalState(const DezTime& time);
    /// The node's state at the time, evaluated first when not up to date or forced.
    /// The pivot set and target switch are not part of the cache key. A null node gets
    /// a fresh empty state (identity matrices) that belongs to no node.
    DezNodeEvalState* GetNodeEvalState(DezNode* node, const DezTime& time,
                                       DezNode::EPivotSet pivotSet = DezNode::eSourcePivot,
                                       bool applyTarget = false, bool forceEval = false);
    DezAMatrix& GetNodeGlobalTransform(DezNode* node, const DezTime& time = DezTimeInfinite,
                                       DezNode::EPivotSet pivotSet = DezNode::eSourcePivot,
                                       bool applyTarget = false, bool forceEval = false);
    DezAMatrix& GetNodeLocalTransform(DezNode* node, const DezTime& time = DezTimeInfinite,
                                      DezNode::EPivotSet pivotSet = DezNode::eSourcePivot,
                                      bool applyTarget = false, bool forceEval = false);
    DezVector4& GetNodeLocalTranslation(DezNode* node, const DezTime& time = DezTimeInfinite,
                                        DezNode::EPivotSet pivotSet = DezNode::eSourcePivot,
                                        bool applyTarget = false, bool forceEval = false);
    DezVector4& GetNodeLocalRotation(DezNode* node, const DezTime& time = DezTimeInfinite,
                                     DezNode::EPivotSet pivotSet = DezNode::eSourcePivot,
                                     bool applyTarget = false, bool forceEval = false);
    DezVector4& GetNodeLocalScaling(DezNode* node, const DezTime& time = DezTimeInfinite,
                                    DezNode::EPivotSet pivotSet = DezNode::eSourcePivot,
                                    bool applyTarget = false, bool forceEval = false);
    /// The property's state at the time, evaluated first when not up to date or forced.
    DezPropertyEvalState* GetPropertyEvalState(DezProperty& property, const DezTime& time = DezTimeInfinite,
                                               bool forceEval = false);
    /// The value of GetPropertyEvalState.
    DezPropertyValue* GetPropertyValue(DezProperty& property, const DezTime& time = DezTimeInfinite,
                                       bool forceEval = false);
    /// The curve node driving the property in the layer (cached, time-independent).
    DezAnimCurveNode* GetPropertyCurveNode(DezProperty& property, DezAnimLayer* layer);

    /// The local translation, rotation and scaling that give the node the global matrix.
    void ComputeLocalTRSFromGlobal(DezVector4& translation, DezVector4& rotation, DezVector4& scaling,
                                   DezNode* node, DezAMatrix& global, const DezTime& time = DezTimeInfinite,
                                   DezNode::EPivotSet pivotSet = DezNode::eSourcePivot,
                                   bool applyTarget = false, bool forceEval = false);
    /// The time clamped into the local span of the scene's current stack; 0 without
    /// scene or current stack.
    DezTime ValidateTime(const DezTime& time);
    /// Whether every node transform evaluates the same at every time, the infinite
    /// time included, as the scene stands now. False when the evaluator cannot tell.
    virtual bool NodeTransformsAreStatic();

    /// The evaluator that answers for the object: its scene's, or the manager's
    /// default one outside any scene; null without either.
    static DezAnimEvaluator* GetEvaluatorOf(const DezObject* object);
    /// GetEvaluatorOf for a node, through the scene kept in its state.
    static DezAnimEvaluator* GetEvaluatorOf(DezNodeEvalState& state, DezNode* node);
    /// Empties the cache, then the manager's default evaluator's when that is another object.
    void Reset();
    /// Forward to the cache.
    void Flush(DezNode* node);
    void Flush(DezProperty& property);

private:
    /// The scene's evaluator, or the object's manager's default one without scene.
    static DezAnimEvaluator* EvaluatorIn(DezScene* scene, const DezObject& object);

protected:
    /// The base construction, then an empty cache.
    void Construct(const DezObject* from) override;
    /// Stops being its scene's evaluator (and the manager's default one), deletes the
    /// cache, then the base destruction.
    void Destruct(bool recursive) override;

    /// The current animation stack of the evaluator's scene; null without either.
    DezAnimStack* GetCurrentStack() const;
    /// Forgets the scene found for the evaluator, then the base notification.
    bool ConnectNotify(const DezConnectEvent& event) override;
    /// The axis-system matrix of the object's scene; false when it has no scene settings.
    static bool GetSceneAxisMatrix(const DezObject* object, DezAMatrix& matrix);

    /// EvaluateNodeTransform for a node whose parent (null: none) and the parent's state
    /// at the time (null without parent) are known: the parent's state is up to date, or
    /// being evaluated further up. True when the local matrix is left to be made from the
    /// parent's global one when asked for (GetNodeLocalTransform). The base ignores what
    /// is known and leaves nothing.
    virtual bool EvaluateNodeTransformUnder(DezNodeEvalState* state, DezNode* node, DezNode* parent,
                                            const DezNodeEvalState* parentState, const DezTime& time,
                                            DezNode::EPivotSet pivotSet, bool applyTarget);

    /// The cache (owned).
    DezAnimEvalState* mEvalState = nullptr;

private:
    /// Evaluates the entry's node, first evaluating its not-yet-evaluated ancestors
    /// from the top down, so that deep hierarchies do not nest one call per level.
    /// The entry's local matrix is made as well when wanted.
    void EvaluateNodeChain(DezAnimEvalState::NodeEntry* entry, DezNode* node, const DezTime& time,
                           DezNode::EPivotSet pivotSet, bool applyTarget, bool wantLocal);
    /// GetNodeEvalState, answered in `answer`, through the node's entry (returned; null
    /// for a null node, whose state is then mNoNodeState); an evaluation makes the local
    /// matrix as well when wanted.
    DezAnimEvalState::NodeEntry* EvaluatedEntry(DezNode* node, const DezTime& time, DezNode::EPivotSet pivotSet,
                                                bool applyTarget, bool forceEval, bool wantLocal,
                                                DezNodeEvalState*& answer);
    /// Scratch list of the ancestors being evaluated (reused; nested evaluations
    /// append after their caller's part and cut it back).
    std::vector<std::pair<DezAnimEvalState::NodeEntry*, DezNode*>> mChain;
    /// What the node queries answer for a null node (fresh on every such call).
    DezNodeEvalState mNoNodeState{nullptr};
    /// The evaluator's scene as last found; looked up again after any connection
    /// change of the evaluator.
    mutable DezScene* mScene = nullptr;
    mutable bool mSceneKnown = false;
};

} // namespace diviva
