#include "diviva/animation/dezanimevaluator.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezconnectionpoint.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

// ---- States

// Reads the node's transform without giving the node a copy of its own: most nodes
// share the default one, and a copy per evaluated node was a ninth of the peak memory
// of reading a scene of empty nodes. The evaluation reads the transform again.
DezNodeEvalState::DezNodeEvalState(DezNode* node)
    : mTransform(node ? &std::as_const(*node).GetTransform() : nullptr)
{
}

DezNode* DezNodeEvalState::KeptParent(DezNode* node)
{
    const uint64_t count = DezConnectionPoint::GetChangeCount();
    if (mKeptParentCount != count)
    {
        mKeptParent = node->GetParent();
        mKeptParentCount = count;
    }
    return mKeptParent;
}

DezScene* DezNodeEvalState::KeptScene(DezNode* node)
{
    const uint64_t count = DezConnectionPoint::GetChangeCount();
    if (mKeptSceneCount != count)
    {
        mKeptScene = node->GetScene();
        mKeptSceneCount = count;
    }
    return mKeptScene;
}

DezPropertyEvalState::DezPropertyEvalState(DezProperty& property)
{
    if (property.IsValid())
        mValue = DezPropertyValue::Create(nullptr, property.GetType());
}

DezPropertyEvalState::~DezPropertyEvalState()
{
    if (mValue)
        mValue->Destroy();
}

DezAnimEvalState::NodeEntry::NodeEntry(DezNode* node, const uint64_t* clock)
    : mObjectId(node->GetUniqueID()), mState(node)
{
    mState.mUpToDate.Bind(clock);
}

DezAnimEvalState::NodeEntry::~NodeEntry()
{
    for (DezNodeEvalState* state : mVariants)
        DezDelete(state);
}

DezNodeEvalState& DezAnimEvalState::NodeEntry::State(int variant)
{
    if (variant == 0)
        return mState;
    // A writer asks for one variant of every node: the others are made only when asked for.
    DezNodeEvalState*& slot = mVariants[variant - 1];
    if (!slot)
    {
        slot = DezNew<DezNodeEvalState>(nullptr);
        slot->mUpToDate.Bind(mState.mUpToDate.mClock);
    }
    DezNodeEvalState& state = *slot;
    // The transform model is the node's, as for the inline state.
    state.mTransform = mState.mTransform;
    return state;
}

bool DezAnimEvalState::NodeEntry::AnyUpToDate() const
{
    if (mState.mUpToDate)
        return true;
    for (const DezNodeEvalState* variant : mVariants)
        if (variant && variant->mUpToDate)
            return true;
    return false;
}

void DezAnimEvalState::NodeEntry::MarkOutOfDate()
{
    mState.mUpToDate = false;
    for (DezNodeEvalState* variant : mVariants)
        if (variant)
            variant->mUpToDate = false;
}

void DezAnimEvalState::NodeEntry::Renew(DezNode* node)
{
    mState = DezNodeEvalState(node);
    for (DezNodeEvalState*& variant : mVariants)
    {
        DezDelete(variant);
        variant = nullptr;
    }
    mObjectId = node->GetUniqueID();
    mBusy = 0;
    mLocalPending = 0;
}

// Raw storage for a run of entries, constructed one at a time in order.
struct DezAnimEvalState::NodeBlock
{
    static constexpr size_t kEntries = 16;
    alignas(NodeEntry) unsigned char mBytes[kEntries * sizeof(NodeEntry)];
    NodeEntry* At(size_t i) { return reinterpret_cast<NodeEntry*>(mBytes + i * sizeof(NodeEntry)); }
};

namespace
{

uint64_t OwnerId(const DezProperty& property)
{
    const DezObject* owner = property.GetDezObject();
    return owner ? owner->GetUniqueID() : 0;
}

} // namespace

DezAnimEvalState::PropertyEntry::PropertyEntry(DezProperty& property, const uint64_t* clock)
    : mState(property), mObjectId(OwnerId(property))
{
    mState.mUpToDate.Bind(clock);
}

std::atomic<uint64_t> DezAnimEvalState::sCurveNodeGeneration{1};

uint64_t DezAnimEvalState::NewStamp()
{
    // Empty slots hold 0, which no cache draws.
    static std::atomic<uint64_t> stamps{0};
    return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

DezAnimEvalState::DezAnimEvalState() : mTime(DezTimeInfinite), mStamp(NewStamp()) {}

DezAnimEvalState::~DezAnimEvalState()
{
    Reset();
}

void DezAnimEvalState::Begin(const DezTime& time)
{
    mTime = time;
    ++mGeneration;
    // Every state and pass mark holds an earlier stamp from now on.
    ++mClock;
}

DezAnimEvalState::NodeEntry* DezAnimEvalState::GetNodeEntry(DezNode* node)
{
    if (!node)
        return nullptr;
    // The slot holds this cache's stamp only for an entry made for this very node
    // since the last reset: a new node starts with an empty slot.
    DezNode::EvalSlot& slot = node->mEvalSlot;
    if (slot.mStamp == mStamp)
        return static_cast<NodeEntry*>(slot.mEntry);
    NodeEntry* entry = mNodeStates.Find(node);
    if (!entry)
    {
        // Room first: a failure to make either leaves the table as it was.
        mNodeStates.ReserveOne();
        entry = NewNodeEntry(node);
        mNodeStates.Insert(node, entry);
    }
    // Another node may now live at the address of one that was destroyed.
    else if (entry->mObjectId != node->GetUniqueID())
        entry->Renew(node);
    slot.mStamp = mStamp;
    slot.mEntry = entry;
    return entry;
}

DezAnimEvalState::NodeEntry* DezAnimEvalState::NewNodeEntry(DezNode* node)
{
    const size_t index = mNodeStates.Size();
    if (index / NodeBlock::kEntries == mNodeBlocks.size())
        mNodeBlocks.push_back(std::unique_ptr<NodeBlock>(new NodeBlock));
    return new (mNodeBlocks.back()->At(index % NodeBlock::kEntries)) NodeEntry(node, &mClock);
}

DezAnimEvalState::NodeEntry* DezAnimEvalState::FindNodeEntry(DezNode* node)
{
    const DezNode::EvalSlot& slot = node->mEvalSlot;
    if (slot.mStamp == mStamp)
        return static_cast<NodeEntry*>(slot.mEntry);
    NodeEntry* entry = mNodeStates.Find(node);
    return entry && entry->mObjectId == node->GetUniqueID() ? entry : nullptr;
}

DezAnimEvalState::NodeEntry* DezAnimEvalState::GetParentEntry(NodeEntry* child, DezNode* parent)
{
    NodeEntry* entry = child->mParentEntry;
    const uint64_t connections = DezConnectionPoint::GetChangeCount();
    if (entry && child->mParent == parent)
    {
        // With no connection made or undone since the last check the parent is still
        // the node the entry was made for (destroying it undoes its link to the child),
        // so the parent node itself is not touched.
        if (child->mParentConnections == connections)
            return entry;
        if (entry->mObjectId == parent->GetUniqueID())
        {
            child->mParentConnections = connections;
            return entry;
        }
    }
    entry = GetNodeEntry(parent);
    child->mParent = parent;
    child->mParentEntry = entry;
    child->mParentConnections = connections;
    return entry;
}

DezNodeEvalState* DezAnimEvalState::GetNodeEvalState(DezNode* node, DezNode::EPivotSet pivotSet,
                                                     bool applyTarget)
{
    NodeEntry* entry = GetNodeEntry(node);
    return entry ? &entry->State(NodeEntry::Variant(pivotSet, applyTarget)) : nullptr;
}

DezPropertyEvalState* DezAnimEvalState::GetPropertyEvalState(DezProperty& property)
{
    auto it = mPropertyStates.find(property);
    if (it == mPropertyStates.end())
        return &mPropertyStates.try_emplace(property, property, &mClock).first->second.mState;
    PropertyEntry& entry = it->second;
    if (entry.mObjectId != OwnerId(property))
    {
        // The property's page was freed and reused by another object: start afresh.
        mPropertyStates.erase(it);
        return &mPropertyStates.try_emplace(property, property, &mClock).first->second.mState;
    }
    return &entry.mState;
}

DezAnimCurveNode* DezAnimEvalState::GetPropertyCurveNode(DezProperty& property, DezAnimLayer* layer)
{
    if (!layer)
        return nullptr;
    auto it = mCurveNodes.find(property);
    if (it != mCurveNodes.end())
    {
        for (const auto& [cachedLayer, curveNode] : it->second)
            if (cachedLayer == layer)
                return curveNode;
    }
    DezAnimCurveNode* curveNode = FindAnimCurveNode(property, layer);
    if (!curveNode)
        return nullptr;
    if (it == mCurveNodes.end())
        it = mCurveNodes.try_emplace(property).first;
    it->second.emplace_back(layer, curveNode);
    return curveNode;
}

void DezAnimEvalState::Flush(DezNode* node)
{
    ++mGeneration;
    // A state is only ever made up to date after its ancestors' states (the chain
    // evaluation goes top down), so a node with nothing up to date has no up-to-date
    // descendant either: the walk stops there.
    auto flush = [this](DezNode* walk) {
        NodeEntry* entry = FindNodeEntry(walk);
        if (!entry || !entry->AnyUpToDate())
            return false;
        entry->MarkOutOfDate();
        return true;
    };
    if (!node || !flush(node))
        return;
    std::vector<DezNode*> pending{node};
    while (!pending.empty())
    {
        DezNode* parent = pending.back();
        pending.pop_back();
        for (int i = 0, n = parent->GetChildCount(); i < n; ++i)
        {
            DezNode* child = parent->GetChild(i);
            if (child && flush(child))
                pending.push_back(child);
        }
    }
}

void DezAnimEvalState::Flush(DezProperty& property)
{
    ++mGeneration;
    CurveNodesChanged();
    auto it = mPropertyStates.find(property);
    if (it != mPropertyStates.end())
        it->second.mState.mUpToDate = false;
    mCurveNodes.erase(property);
}

void DezAnimEvalState::Reset()
{
    ++mGeneration;
    CurveNodesChanged();
    mTime = DezTimeInfinite;
    // Every slot filed here goes stale with the entries.
    mStamp = NewStamp();
    mLastEvaluated = nullptr;
    for (size_t i = 0, n = mNodeStates.Size(); i < n; ++i)
        mNodeBlocks[i / NodeBlock::kEntries]->At(i % NodeBlock::kEntries)->~NodeEntry();
    mNodeStates.Clear();
    mNodeBlocks.clear();
    mPropertyStates.clear();
    mCurveNodes.clear();
}

DezAnimCurveNode* FindAnimCurveNode(DezProperty& property, DezAnimLayer* layer)
{
    if (!layer || !property.IsValid())
        return nullptr;
    // The sources in connection order, objects only (a source that is an object's
    // root property), read in one pass rather than through a filtered index.
    const int count = property.GetSrcCount();
    for (int i = 0; i < count; ++i)
    {
        const DezPropertyHandle handle = property.GetSrc(i).GetHandle();
        if (handle.GetId() != 0)
            continue;
        DezPropertyOwner* owner = handle.GetPageDataPtr();
        DezObject* source = owner ? owner->GetPropertyOwnerObject() : nullptr;
        // Membership asked from the curve node's side: its few destinations are
        // searched instead of every member of the layer.
        if (source && source->Is<DezAnimCurveNode>() && source->IsConnectedDstObject(layer))
            return static_cast<DezAnimCurveNode*>(source);
    }
    return nullptr;
}

// ---- Evaluator

DEZ_ABSTRACT_OBJECT_IMPLEMENT(DezAnimEvaluator)

DezAnimEvaluator::DezAnimEvaluator(DezManager& manager, const char* name) : DezObject(manager, name) {}

DezAnimEvaluator* DezAnimEvaluator::Create(DezManager* manager, const char* name)
{
    return static_cast<DezAnimEvaluator*>(CreateForClass(ClassId, manager, name));
}

void DezAnimEvaluator::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mEvalState = DezNew<DezAnimEvalState>();
}

void DezAnimEvaluator::Destruct(bool recursive)
{
    DezScene* scene = GetScene();
    if (scene && scene->GetAnimationEvaluator() == this)
        scene->SetAnimationEvaluator(nullptr);
    if (DezManager* manager = GetDezManager())
        manager->ForgetDefaultAnimationEvaluator(this);
    DezDelete(mEvalState);
    mEvalState = nullptr;
    mChain.clear();
    mChain.shrink_to_fit();
    ParentClass::Destruct(recursive);
}

DezAnimStack* DezAnimEvaluator::GetCurrentStack() const
{
    // Asked once per node evaluated: the scene is looked up only after the
    // evaluator's connections changed.
    if (!mSceneKnown)
    {
        mScene = GetScene();
        mSceneKnown = true;
    }
    return mScene ? mScene->GetCurrentAnimationStack() : nullptr;
}

bool DezAnimEvaluator::ConnectNotify(const DezConnectEvent& event)
{
    mSceneKnown = false;
    mScene = nullptr;
    return ParentClass::ConnectNotify(event);
}

DezAnimEvaluator* DezAnimEvaluator::GetEvaluatorOf(const DezObject* object)
{
    return object ? EvaluatorIn(object->GetScene(), *object) : nullptr;
}

DezAnimEvaluator* DezAnimEvaluator::GetEvaluatorOf(DezNodeEvalState& state, DezNode* node)
{
    return node ? EvaluatorIn(state.KeptScene(node), *node) : nullptr;
}

DezAnimEvaluator* DezAnimEvaluator::EvaluatorIn(DezScene* scene, const DezObject& object)
{
    if (scene)
        return scene->GetAnimationEvaluator();
    DezManager* manager = object.GetDezManager();
    return manager ? manager->GetDefaultAnimationEvaluator() : nullptr;
}

bool DezAnimEvaluator::GetSceneAxisMatrix(const DezObject* object, DezAMatrix& matrix)
{
    DezScene* scene = object ? object->GetScene() : nullptr;
    DezGlobalSettings* settings = scene ? scene->GetGlobalSettings() : nullptr;
    if (!settings)
        return false;
    settings->GetAxisSystem().GetMatrix(matrix);
    return true;
}

DezAnimEvalState* DezAnimEvaluator::GetEvalState(const DezTime& time)
{
    if (!mEvalState)
        mEvalState = DezNew<DezAnimEvalState>();
    if (mEvalState->GetTime() != time)
        mEvalState->Begin(time);
    return mEvalState;
}

DezAnimEvalState::NodeEntry* DezAnimEvaluator::EvaluatedEntry(DezNode* node, const DezTime& time,
                                                             DezNode::EPivotSet pivotSet, bool applyTarget,
                                                             bool forceEval, bool wantLocal,
                                                             DezNodeEvalState*& answer)
{
    if (!node)
    {
        mNoNodeState = DezNodeEvalState(nullptr);
        answer = &mNoNodeState;
        return nullptr;
    }
    DezAnimEvalState::NodeEntry* entry = GetEvalState(time)->GetNodeEntry(node);
    const int variant = DezAnimEvalState::NodeEntry::Variant(pivotSet, applyTarget);
    DezNodeEvalState& state = entry->State(variant);
    answer = &state;
    // A node met again inside its own pass only happens through a parent cycle of a
    // malformed scene: it answers with what it holds instead of recursing.
    if ((state.mUpToDate && !forceEval) || (entry->Busy(mEvalState->mClock) & (1u << variant)))
        return entry;
    EvaluateNodeChain(entry, node, time, pivotSet, applyTarget, wantLocal);
    return entry;
}

DezNodeEvalState* DezAnimEvaluator::GetNodeEvalState(DezNode* node, const DezTime& time,
                                                     DezNode::EPivotSet pivotSet, bool applyTarget,
                                                     bool forceEval)
{
    DezNodeEvalState* state = nullptr;
    EvaluatedEntry(node, time, pivotSet, applyTarget, forceEval, false, state);
    return state;
}

namespace
{

// Fetches of the nodes expected next (see DezAnimEvalState::FollowEvaluation). Only
// the main state is fetched for, and only what its kept curve nodes reach while they
// hold (no curve node was connected or disconnected since, so each is alive).
bool KeptCurveNodesHold(const DezNodeEvalState& state)
{
    return state.mKeptCurveNodesGeneration == DezAnimEvalState::GetCurveNodeGeneration();
}

// The lines of a state read before the node is evaluated: its first line (whether it
// is up to date) and those naming its kept curve nodes and the addresses to fetch.
void PrefetchStateGuide(const DezNodeEvalState& state)
{
    __builtin_prefetch(&state);
    const char* begin = reinterpret_cast<const char*>(&state.mKeptCurveNodes[0]);
    const char* last = reinterpret_cast<const char*>(&state.mFetchAhead[DezNodeEvalState::kFetchAhead]) - 1;
    for (const char* at = begin; at < last; at += 64)
        __builtin_prefetch(at);
    __builtin_prefetch(last);
}

// What the node reads away from its own state: the addresses its last evaluation
// noted and the first lines of its parent's state (null: none).
void PrefetchNodeReads(const DezNodeEvalState& state, const DezNodeEvalState* parent)
{
    for (const void* address : state.mFetchAhead)
        __builtin_prefetch(address);
    if (!parent)
        return;
    const char* first = reinterpret_cast<const char*>(parent);
    const char* end = reinterpret_cast<const char*>(&parent->mLocalTranslation);
    for (const char* at = first; at < end; at += 64)
        __builtin_prefetch(at);
}

// The kept curve nodes' fields, by address.
void PrefetchCurveNodeFields(const DezNodeEvalState& state)
{
    if (!KeptCurveNodesHold(state))
        return;
    for (const DezAnimCurveNode* curveNode : state.mKeptCurveNodes)
        if (curveNode)
            DezAnimCurveNode::PrefetchFields(curveNode);
}

// What the kept curve nodes' fields point at (their fields were fetched a node ago),
// and the records of the channels that will search for their next piece at the time.
void PrefetchCurveNodeData(const DezNodeEvalState& state, DezTime time)
{
    if (!KeptCurveNodesHold(state))
        return;
    for (const DezAnimCurveNode* curveNode : state.mKeptCurveNodes)
        if (curveNode)
        {
            curveNode->PrefetchValues();
            curveNode->PrefetchPieceRecords(time);
        }
}

} // namespace

void DezAnimEvaluator::EvaluateNodeChain(DezAnimEvalState::NodeEntry* entry, DezNode* node,
                                         const DezTime& time, DezNode::EPivotSet pivotSet, bool applyTarget,
                                         bool wantLocal)
{
    const int variant = DezAnimEvalState::NodeEntry::Variant(pivotSet, applyTarget);
    const unsigned pass = 1u << variant;
    DezAnimEvalState* cache = mEvalState;
    // Large scenes are memory bound. Sampling asks for the same nodes in the same
    // order at every time, so while this node is evaluated the data of the three
    // expected next is fetched in stages, each reading only what the stage before
    // fetched a node earlier: the third one's entry and state guide, the second one's
    // reads away from its state and its curve nodes' fields, and once this node is
    // done, the next one's curve node data.
    DezAnimEvalState::NodeEntry* next = cache->FollowEvaluation(entry);
    DezAnimEvalState::NodeEntry* second = next ? next->mNextEvaluated : nullptr;
    if (second)
    {
        if (const DezAnimEvalState::NodeEntry* third = second->mNextEvaluated)
        {
            __builtin_prefetch(third);
            PrefetchStateGuide(third->mState);
        }
        PrefetchNodeReads(second->mState, second->mParentEntry ? &second->mParentEntry->mState : nullptr);
        PrefetchCurveNodeFields(second->mState);
    }
    const size_t base = mChain.size();
    entry->MarkBusy(pass, cache->mClock);
    mChain.emplace_back(entry, node);
    // Every ancestor is needed by the node's global matrix: evaluating them from the
    // top down leaves each one's parent up to date, so no call nests per level.
    DezNode* top = entry->State(variant).KeptParent(node);
    DezAnimEvalState::NodeEntry* topEntry = nullptr;
    for (DezAnimEvalState::NodeEntry* below = entry; top; below = topEntry)
    {
        topEntry = cache->GetParentEntry(below, top);
        DezNodeEvalState& topState = topEntry->State(variant);
        if (topState.mUpToDate || (topEntry->Busy(cache->mClock) & pass))
            break;
        topEntry->MarkBusy(pass, cache->mClock);
        mChain.emplace_back(topEntry, top);
        top = topState.KeptParent(top);
    }
    // The parent of the topmost node evaluated is the one the walk stopped at.
    DezNode* parent = top;
    const DezNodeEvalState* parentState = top ? &topEntry->State(variant) : nullptr;
    for (size_t i = mChain.size(); i-- > base;)
    {
        auto [chainEntry, chainNode] = mChain[i];
        DezNodeEvalState* state = &chainEntry->State(variant);
        chainEntry->mLocalPending &= ~pass;
        if (EvaluateNodeTransformUnder(state, chainNode, parent, parentState, time, pivotSet, applyTarget))
        {
            // The node asked for makes its local matrix at once when that is wanted, the
            // parent's state at hand.
            if (i == base && wantLocal && parentState)
                state->mLocalTransform = parentState->mGlobalTransform.Inverse() * state->mGlobalTransform;
            else
                chainEntry->mLocalPending |= pass;
        }
        chainEntry->ClearBusy(pass);
        parent = chainNode;
        parentState = state;
    }
    mChain.resize(base);
    if (next)
        PrefetchCurveNodeData(next->mState, time);
}

bool DezAnimEvaluator::EvaluateNodeTransformUnder(DezNodeEvalState* state, DezNode* node, DezNode* /*parent*/,
                                                  const DezNodeEvalState* /*parentState*/,
                                                  const DezTime& time, DezNode::EPivotSet pivotSet,
                                                  bool applyTarget)
{
    EvaluateNodeTransform(state, node, time, pivotSet, applyTarget);
    return false;
}

DezAMatrix& DezAnimEvaluator::GetNodeGlobalTransform(DezNode* node, const DezTime& time,
                                                     DezNode::EPivotSet pivotSet, bool applyTarget,
                                                     bool forceEval)
{
    return GetNodeEvalState(node, time, pivotSet, applyTarget, forceEval)->mGlobalTransform;
}

DezAMatrix& DezAnimEvaluator::GetNodeLocalTransform(DezNode* node, const DezTime& time,
                                                    DezNode::EPivotSet pivotSet, bool applyTarget,
                                                    bool forceEval)
{
    DezNodeEvalState* answer = nullptr;
    DezAnimEvalState::NodeEntry* entry = EvaluatedEntry(node, time, pivotSet, applyTarget, forceEval, true, answer);
    DezNodeEvalState& state = *answer;
    if (!entry)
        return state.mLocalTransform;
    const int variant = DezAnimEvalState::NodeEntry::Variant(pivotSet, applyTarget);
    const unsigned pass = 1u << variant;
    if (entry->mLocalPending & pass)
    {
        // The parent's global matrix at the time, as the evaluation read it (its entry
        // found through the one the chain walk left).
        entry->mLocalPending &= ~pass;
        DezNode* parent = state.KeptParent(node);
        const DezNodeEvalState* parentState = nullptr;
        if (parent)
        {
            DezAnimEvalState::NodeEntry* parentEntry = mEvalState->GetParentEntry(entry, parent);
            parentState = &parentEntry->State(variant);
            if (!parentState->mUpToDate)
                parentState = GetNodeEvalState(parent, time, pivotSet, applyTarget, false);
        }
        state.mLocalTransform =
            parentState ? parentState->mGlobalTransform.Inverse() * state.mGlobalTransform : state.mGlobalTransform;
    }
    return state.mLocalTransform;
}

DezVector4& DezAnimEvaluator::GetNodeLocalTranslation(DezNode* node, const DezTime& time,
                                                      DezNode::EPivotSet pivotSet, bool applyTarget,
                                                      bool forceEval)
{
    return GetNodeEvalState(node, time, pivotSet, applyTarget, forceEval)->mLocalTranslation;
}

DezVector4& DezAnimEvaluator::GetNodeLocalRotation(DezNode* node, const DezTime& time,
                                                   DezNode::EPivotSet pivotSet, bool applyTarget,
                                                   bool forceEval)
{
    return GetNodeEvalState(node, time, pivotSet, applyTarget, forceEval)->mLocalRotation;
}

DezVector4& DezAnimEvaluator::GetNodeLocalScaling(DezNode* node, const DezTime& time,
                                                  DezNode::EPivotSet pivotSet, bool applyTarget,
                                                  bool forceEval)
{
    return GetNodeEvalState(node, time, pivotSet, applyTarget, forceEval)->mLocalScaling;
}

DezPropertyEvalState* DezAnimEvaluator::GetPropertyEvalState(DezProperty& property, const DezTime& time,
                                                             bool forceEval)
{
    DezPropertyEvalState* state = GetEvalState(time)->GetPropertyEvalState(property);
    if (!state->mUpToDate || forceEval)
        EvaluatePropertyValue(state, property, time);
    return state;
}

DezPropertyValue* DezAnimEvaluator::GetPropertyValue(DezProperty& property, const DezTime& time,
                                                     bool forceEval)
{
    return GetPropertyEvalState(property, time, forceEval)->mValue;
}

DezAnimCurveNode* DezAnimEvaluator::GetPropertyCurveNode(DezProperty& property, DezAnimLayer* layer)
{
    if (!mEvalState)
        mEvalState = DezNew<DezAnimEvalState>();
    return mEvalState->GetPropertyCurveNode(property, layer);
}

namespace
{

// A matrix holding only the rotation of m.
DezAMatrix RotationOnly(const DezAMatrix& m)
{
    DezAMatrix r;
    r.SetQOnly(m.GetQ());
    return r;
}

} // namespace

void DezAnimEvaluator::ComputeLocalTRSFromGlobal(DezVector4& translation, DezVector4& rotation,
                                                 DezVector4& scaling, DezNode* node, DezAMatrix& global,
                                                 const DezTime& time, DezNode::EPivotSet pivotSet,
                                                 bool applyTarget, bool forceEval)
{
    if (!node)
        return;
    // Evaluated first (when not up to date or forced), as its transform is read below.
    GetNodeEvalState(node, time, pivotSet, applyTarget, forceEval);
    DezAMatrix local = global;
    if (DezNode* parent = node->GetParent())
        local =
            GetNodeEvalState(parent, time, pivotSet, applyTarget, false)->mGlobalTransform.Inverse() * global;

    // The node's transform as it reads now (a cached state may hold the shared one
    // the node read before it changed its own).
    const DezTransform& transform = std::as_const(*node).GetTransform();
    const DezAMatrix rotationMatrix = RotationOnly(local);
    transform.LRM2DoF(rotation, rotationMatrix, false);
    scaling = local.GetS();
    DezAMatrix scalingMatrix;
    scalingMatrix.MultSM(scaling);
    transform.LT2DoF(translation, local.GetT(), rotationMatrix, scalingMatrix);
}

DezTime DezAnimEvaluator::ValidateTime(const DezTime& time)
{
    DezAnimStack* stack = GetCurrentStack();
    if (!stack)
        return DezTime(0);
    const DezTimeSpan span = stack->GetLocalTimeSpan();
    if (time < span.GetStart())
        return span.GetStart();
    if (span.GetStop() < time)
        return span.GetStop();
    return time;
}

bool DezAnimEvaluator::NodeTransformsAreStatic()
{
    return false;
}

void DezAnimEvaluator::Reset()
{
    if (mEvalState)
        mEvalState->Reset();
    if (DezManager* manager = GetDezManager())
    {
        DezAnimEvaluator* fallback = manager->PeekDefaultAnimationEvaluator();
        if (fallback && fallback != this)
            fallback->Reset();
    }
}

void DezAnimEvaluator::Flush(DezNode* node)
{
    if (mEvalState)
        mEvalState->Flush(node);
}

void DezAnimEvaluator::Flush(DezProperty& property)
{
    if (mEvalState)
        mEvalState->Flush(property);
}

} // namespace diviva
