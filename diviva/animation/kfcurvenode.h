// KFCurveNode: the legacy animation tree of the key-frame engine.
//
// A node has a name, a second name used for time warps, a data type
// (KDataType), optionally one key curve of its own (KFCurve) and an ordered list
// of child nodes. A typical tree holds, under a node for an animated object, one
// node per channel ("T", "R", "S" or a property name) with one child per
// component ("X", "Y", "Z") whose curves carry the keys.
//
// Beside the parent-child tree every node can head a chain of animation layers:
// further nodes of the same shape linked through mLayer, with strictly
// increasing layer ids, whose values combine with the layers below by the
// node's layer type (added, multiplied, composed as rotations or quaternions).
//
// Ownership: a node owns its curve, its callback record, one reference to its
// shared name record, its children (unless it is a container) and the rest of its
// layer chain; it holds one counted reference on its time-warp node. Nodes are
// allocated with DezMalloc by the creation functions and ended with Destroy.
//
// Values are exchanged as arrays of doubles in depth-first order: the node's own
// curve value first, then each child's values in child order.
//
// A tree is used by one thread at a time; nothing is locked.
#pragma once

#include "diviva/animation/kfcurve.h"
#include "diviva/math/dezeuler.h"
#include "diviva/math/dezquatinterpmode.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

#include <cstdint>

namespace diviva
{

/// Value selections of the node-tree walks: a null mask selects every value; a
/// child's part of the mask starts at its first value.
inline bool KFCurveNodeSelected(const bool* mask, int index)
{
    return !mask || mask[index];
}
inline bool* KFCurveNodeSubMask(bool* mask, int index)
{
    return mask ? mask + index : nullptr;
}

class KDataType;
class KFCurveNode;
class DezAMatrix;
class DezQuaternion;
class DezVector4;
class DezIO;

/// Event bits delivered to the callbacks of a node.
enum
{
    KFCURVENODEEVENT_VISIBILITY = 1,
    KFCURVENODEEVENT_DESTROY = 2,
    KFCURVENODEEVENT_FCURVE = 4,
    KFCURVENODEEVENT_TIMEWARP = 8,
    KFCURVENODEEVENT_LAYER = 16
};

/// Bits of KFCurveNode::mFlags.
enum
{
    KFCURVENODE_FLAG_IO_TYPE = 0x01,
    KFCURVENODE_FLAG_VISIBLE = 0x02,
    KFCURVENODE_FLAG_CONTAINER = 0x08,
    KFCURVENODE_FLAG_TAKE_TYPE = 0x10,
    KFCURVENODE_FLAG_EXPANDED = 0x20,
    KFCURVENODE_FLAG_MULTI_LAYER = 0x40,
    KFCURVENODE_FLAG_CANDIDATE = 0x80
};

/// The pending change event handed to node callbacks.
struct KFCurveNodeEvent
{
    int32_t mType = 0;       ///< union of the event bits since the last delivery
    int32_t mEventCount = 0; ///< events since the last delivery
    void* mData = nullptr;   ///< cleared with the event
};

/// A node callback: (node, its pending event, the object registered with it).
using KFCurveNodeCallback = void (*)(KFCurveNode* node, KFCurveNodeEvent* event, void* object);

/// The callback record of a node: the event part first, then the registrations.
struct KFCurveNodeCallbackRecord
{
    KFCurveNodeEvent mEvent;
    DezArray<KFCurveNodeCallback> mCallbackFunctions;
    DezArray<void*> mCallbackObjects; ///< same indexes as the functions
    bool mCallbackEnabled = true;
};

/// A saved candidate state of a node (Get/SetCandidateState); allocated with
/// DezMalloc, it owns the states of the children and of the next layer.
struct KFCurveNodeCandidateState
{
    KFCurveNodeCandidateState();
    ~KFCurveNodeCandidateState();
    KFCurveNodeCandidateState(const KFCurveNodeCandidateState&) = delete;
    KFCurveNodeCandidateState& operator=(const KFCurveNodeCandidateState&) = delete;

    /// A new state from the library allocator.
    static KFCurveNodeCandidateState* Create();
    /// Destroys and frees a state made by Create (null is ignored).
    static void Destroy(KFCurveNodeCandidateState* state);
    /// Destroys the owned states.
    void Release();

    int32_t mCandidateSpecificMethod = 1;
    int32_t mCandidateTotalMethod = 1;
    double mCandidateTotalValue[4] = {0, 0, 0, 0};
    DezTime mCandidateTotalTime;
    double mFCurveCandidateValue = 0.0;
    double mFCurveValue = 0.0;
    DezTime mFCurveCandidateTime;
    KFCurveNodeCandidateState* mSubStates[4];
    KFCurveNodeCandidateState* mNextLayerState;
    int32_t mLayerID;
};

class KFCurveNode
{
public:
    /// Layer types: how a layer's values combine with the layers below.
    enum ELayerType
    {
        eLayerTypeNormal = 0,      ///< added
        eLayerTypeTranslation = 1, ///< added
        eLayerTypeRotation = 2,    ///< Euler rotations composed in mRotationOrder
        eLayerTypeScaling = 3,     ///< multiplied
        eLayerTypeQuaternion = 4   ///< quaternion product
    };

    /// The name record shared by a node and the nodes that take its names.
    struct NameInfo
    {
        DezString mName;
        DezString mTimeWarpName;
        KDataType* mDataType = nullptr;
        int32_t mReferenceCount = 1;
    };

    /// A new node with a new name record; expanded and multi-layer.
    KFCurveNode(const char* name, const char* timeWarpName, KDataType* type, int layerType = eLayerTypeNormal,
                int layerID = 0);
    /// A node sharing the template's names and settings, without children or curve.
    explicit KFCurveNode(KFCurveNode* templateNode);
    KFCurveNode(const KFCurveNode&) = delete;
    KFCurveNode& operator=(const KFCurveNode&) = delete;

    /// Runs the destructor and frees the node; the argument is not used.
    void Destroy(int local = 0);

    // ---- Tree (kfcurvenodetree.cpp) -------------------------------------------------

    /// Removes (container) or deletes every child, destroys the own curve, and
    /// releases the next layer node and the time warp.
    virtual void Clear();
    /// Appends a child (made this node's child unless this is a container); its index,
    /// or -1 when the list cannot grow.
    virtual int Add(KFCurveNode* child);
    /// Takes child index out of the list without destroying it.
    virtual void Remove(int index);
    /// Takes child index out of the list and destroys it.
    virtual void Delete(int index);
    /// Number of children.
    virtual int GetCount() const;
    /// Child index, or null out of range.
    virtual KFCurveNode* Get(int index) const;
    /// True when node is a child (with recursive, at any depth).
    virtual bool IsChild(KFCurveNode* node, bool recursive = false) const;
    /// Index of the first child named name (case ignored), or -1.
    virtual int Find(const char* name) const;
    /// Index of the first entry that is node, or -1.
    virtual int Find(KFCurveNode* node) const;
    virtual void SetParent(KFCurveNode* parent);
    virtual KFCurveNode* GetParent() const;
    /// First child of that data type, or null.
    virtual KFCurveNode* Find(KDataType* type) const;
    /// Inserts before the first child whose name is not smaller (case ignored); its index.
    /// The parent link is not set.
    virtual int SortedAdd(KFCurveNode* child);

    /// Takes child out of the list when it is there, and destroys it in every case.
    void Delete(KFCurveNode* child);
    /// The child named name, created (with a curve when wanted) when missing.
    KFCurveNode* FindOrCreate(const char* name, bool withCurve = true);
    /// Depth-first search of the descendants by name ("T", "R", "S" also match the
    /// local transform types); the node itself is not tested.
    KFCurveNode* FindRecursive(const char* name) const;
    /// Depth-first search of the descendants by data type.
    KFCurveNode* FindRecursive(KDataType* type) const;

    const char* GetName() const;
    const char* GetTimeWarpName() const;
    /// Renames the time warp of every node sharing the name record.
    void SetTimeWarpName(const char* name);
    KDataType* GetDataType() const;
    /// The type's name, or "" without a type.
    const char* GetTypeName() const;
    NameInfo* GetNameInfo() const { return mNameInfo; }
    /// Shares another name record (null drops the current one).
    void SetNameInfo(NameInfo* info);

    /// Shares the template's names; children take the template's children as templates.
    void TemplateSet(KFCurveNode* templateNode);
    KFCurveNode* TemplateGet() const { return mTemplate; }
    /// Links the data node (itself stores null), with recursive child by child.
    void DataNodeSet(KFCurveNode* node, bool recursive = true);
    /// The end of the data-node links from this node (the node itself without one).
    KFCurveNode* DataNodeGet();

    KFCurve* FCurveGet() const { return mFCurve; }
    /// Replaces the own curve; returns the previous curve when it was not destroyed.
    KFCurve* FCurveSet(KFCurve* curve, bool destroyOld = false);
    /// FCurveSet destroying the current curve.
    void FCurveReplace(KFCurve* curve);
    /// Attaches a time warp (counted reference); the previous one is released.
    void TimeWarpSet(KFCurveNode* warp);
    KFCurveNode* TimeWarpGet() const { return mTimeWarp; }

    /// References held on this node as a time warp.
    int GetReferenceCount() const { return mReferenceCount; }
    int IncReferenceCount() { return ++mReferenceCount; }
    int DecReferenceCount() { return --mReferenceCount; }

    int GetIOType() const { return mFlags & KFCURVENODE_FLAG_IO_TYPE; }
    void SetIOType(int type) { CopyFlagBit(KFCURVENODE_FLAG_IO_TYPE, type); }
    int GetVisibility() const { return (mFlags & KFCURVENODE_FLAG_VISIBLE) ? 1 : 0; }
    /// Visible bit (child -1: this node, recursively when asked; else only that child).
    void SetVisibility(bool visible, bool recursive = false, bool withLayers = false, int childIndex = -1);
    int GetContainerType() const { return mFlags & KFCURVENODE_FLAG_CONTAINER; }
    void SetContainerType(int type) { CopyFlagBit(KFCURVENODE_FLAG_CONTAINER, type); }
    int GetTakeType() const { return mFlags & KFCURVENODE_FLAG_TAKE_TYPE; }
    void SetTakeType(int type) { CopyFlagBit(KFCURVENODE_FLAG_TAKE_TYPE, type); }
    int IsExpended() const { return mFlags & KFCURVENODE_FLAG_EXPANDED; }
    void SetExpended(bool expanded);
    int IsMultiLayer() const { return mFlags & KFCURVENODE_FLAG_MULTI_LAYER; }
    /// Sets the multi-layer bit on the node and all its descendants.
    void SetMultiLayer(bool multiLayer);
    /// Visible with an own curve.
    bool IsEditable() const;

    /// Adds one to the lock of the node, its layer chain and all their descendants.
    void UserLockAdd();
    void UserLockRemove();
    bool IsUserLocked() const { return mUserLock != 0; }

    void CallbackRegister(KFCurveNodeCallback function, void* object);
    void CallbackUnregister(KFCurveNodeCallback function, void* object);
    /// Enabling delivers pending events once; always true.
    bool CallbackEnable(bool enable);
    bool CallbackIsEnable() const;
    void CallbackClear();
    /// Records an event and delivers it when callbacks are enabled.
    void CallbackAddEvent(int bits);

    int GetNodeUpdateId() const { return mUpdateId; }
    /// Own curve's update id plus those of the children.
    int GetUpdateId() const;
    /// Own curve's value update id plus those of the next layer and of the children.
    int GetValuesUpdateId() const;

    // ---- Layers and copies (kfcurvenodelayer.cpp) -------------------------------------

    KFCurveNode* LayerGet() const { return mLayer; }
    /// The chain node with that id, or null.
    KFCurveNode* LayerGet(int id);
    /// LayerGet of the corrected id.
    KFCurveNode* GetLayerNode(int id);
    /// The chain node after which a layer with that id belongs; null for id 0.
    KFCurveNode* GetPreviousLayer(int id);
    KFCurveNode* ObjectLayerGet() const { return mObjectLayer; }
    void ObjectLayerSet(KFCurveNode* node) { mObjectLayer = node; }
    /// id on a multi-layer node, else 0.
    int GetCorrectLayerID(int id) const { return IsMultiLayer() ? id : 0; }
    /// LayerGet(corrected id), created with CreateLayerAt when missing and asked.
    KFCurveNode* GetCorrectLayer(int id, bool create = false);

    /// Links a next layer node, destroying the old one when asked.
    void LayerSet(KFCurveNode* layer, bool destroyOld);
    /// A new next layer of this node's shape with empty curves; null unless multi-layer.
    KFCurveNode* LayerCreate(int id, bool destroyOld);
    /// Creates the layer at its place in the chain unless it exists.
    void CreateLayerAt(int id);
    /// Unlinks the layer (destroyed with destroy, else returned).
    KFCurveNode* RemoveLayer(int id, bool destroy = false);
    /// The layer (created when missing) filled from source; null when it cannot exist.
    KFCurveNode* InsertOrCopyLayer(int id, KFCurveNode* source);

    int GetLayerType() const { return mLayerType; }
    /// Changes the layer type, adding or deleting the W child between rotation and
    /// quaternion types.
    void SetLayerType(int type, KFCurveNode* objectLayer = nullptr);
    int GetLayerID() const { return mLayerID; }
    void SetLayerID(int id) { mLayerID = id; }
    DezEuler::EOrder GetRotationOrder() const { return static_cast<DezEuler::EOrder>(mRotationOrder); }
    /// Stores the order in this node and the following chain.
    void SetRotationOrder(DezEuler::EOrder order);
    unsigned short GetUseQuaternion() const { return mUseQuaternion; }
    /// Stores the mode in this node and the following chain, then clears the candidates.
    void SetUseQuaternion(unsigned short mode);

    /// A new tree of the same shape (the layer chain is not cloned).
    KFCurveNode* CloneTemplate(bool useTemplate = false, bool copyCurves = true, bool emptyCurves = false,
                               int layerID = -1);
    KFCurveNode* Clone(bool useTemplate = false);
    /// Copies source's base layer and layer chain into this node.
    void CopyFrom(KFCurveNode* source, bool steal = false);
    /// Copies source's base layer (curves, candidates, layer type) into this node.
    void SingleLayerCopyFrom(KFCurveNode* source, bool steal = false);
    /// Makes this node's chain match the chain of source.
    void LayerCopyFromRecursive(KFCurveNode* source, bool steal = false);
    /// A new tree with this node's base layer over the span.
    KFCurveNode* SingleLayerCopy(DezTime start = DezTimeMinusInfinite, DezTime stop = DezTimeInfinite);
    /// A new tree with the base layer over the span and every layer.
    KFCurveNode* Copy(DezTime start = DezTimeMinusInfinite, DezTime stop = DezTimeInfinite);

    // ---- Key queries and values (kfcurvenodekeys.cpp) ---------------------------------

    int KeyGetCount(bool withLayers = false);
    /// Keys of child index on this node and its layer chain.
    int KeyGetCountOnChild(int index);
    void KeyGetCount(int& curveCount, int& totalKeys, int& minKeys, int& maxKeys);
    void KeyGetCountRecursive(int& curveCount, int& totalKeys, int& minKeys, int& maxKeys);
    void GetCurveWithFirstKey(KFCurve*& curve, bool* mask, bool withLayers);
    void GetCurveWithLastKey(KFCurve*& curve, bool* mask, bool withLayers);
    /// Earliest key time (minus infinity when none).
    DezTime GetFirstKeyTime(bool* mask = nullptr, bool withLayers = false);
    /// Latest key time (infinity when none).
    DezTime GetLastKeyTime(bool* mask = nullptr, bool withLayers = false);
    /// Latest key strictly before time (time itself when none); layers are not searched.
    DezTime GetPrevKeyTime(DezTime time, bool* mask = nullptr);
    /// Earliest key strictly after time (time itself when none).
    DezTime GetNextKeyTime(DezTime time, bool* mask = nullptr, bool withLayers = false);
    /// Widens [start, stop] to the keys of the tree and its layers; false without keys.
    bool GetAnimationInterval(DezTime& start, DezTime& stop);
    bool GetAnimationIntervalRecursive(DezTime& start, DezTime& stop);
    /// The keys' span (infinite start and minus infinite stop without keys).
    void GetTimeSpan(DezTime& start, DezTime& stop);
    bool LookLikeSampledData(DezTime period);

    /// Default values in value order; the position after them.
    double* GetValue(double* values);
    double* SetValue(double* values);
    /// Adds a cubic auto key per curve; the position after the values used.
    double* KeyAdd(DezTime time, double* values);
    /// Appends a key per curve (continuous rotations when asked).
    double* KeyAppend(DezTime time, double* values, bool continuousRotation = false);

    bool SetPreExtrapolation(unsigned int mode, bool respectLock = false);
    bool SetPreExtrapolationCount(unsigned int count, bool respectLock = false);
    bool SetPostExtrapolation(unsigned int mode, bool respectLock = false);
    bool SetPostExtrapolationCount(unsigned int count, bool respectLock = false);

    bool FCurveCreated();
    void CreateFCurve();
    float* GetColor();
    void SetColor(float* color);
    /// Fills three arrays of three curves; true when all nine were found.
    bool GetTransformCurves(KFCurve** translation, KFCurve** rotation, KFCurve** scaling);

    // ---- Evaluation (kfcurvenodeeval.cpp) ---------------------------------------------

    /// Own curve then children; no time warp, layers or candidates.
    double* Evaluate(double* values, DezTime time, int* hint = nullptr);
    /// Full evaluation: time warp, layers, quaternion rotations and candidate cache.
    double* GeneralEvaluate(double* values, DezTime time, int* hint = nullptr, bool candidate = false);
    double* CandidateEvaluate(double* values, DezTime time, int* hint = nullptr);
    /// Values of one layer's node only.
    double* EvaluateSpecificLayer(double* values, DezTime time, int layerID, int* hint = nullptr);
    double* CandidateEvaluateSpecificLayer(double* values, DezTime time, int layerID, int* hint = nullptr);
    void EvaluateCurvesExceptLayerRecursiveAdd(double* values, DezTime time, int layerID,
                                               int* hint = nullptr);
    void EvaluateCurvesExceptLayerRecursiveMult(double* values, DezTime time, int layerID,
                                                int* hint = nullptr);
    void EvaluateCurvesBeforeLayerRecursiveQuat(DezQuaternion& q, DezTime time, int layerID,
                                                int* hint = nullptr);
    void EvaluateCurvesAfterLayerRecursiveQuat(DezQuaternion& q, DezTime time, int layerID,
                                               int* hint = nullptr);
    void EvaluateCurvesBeforeLayerRecursiveEulerXYZ(DezAMatrix& m, DezTime time, int layerID,
                                                    int* hint = nullptr);
    void EvaluateCurvesAfterLayerRecursiveEulerXYZ(DezAMatrix& m, DezTime time, int layerID,
                                                   int* hint = nullptr);
    /// Neutral values of the layer type.
    void GetZeroValues(double* values) const;
    /// Number of values GetZeroValues writes.
    int GetZeroValueCount() const;
    /// Upper bound of the values GeneralEvaluate and EvaluateSpecificLayer write.
    int GetValueCount() const { return ValueCount(); }
    /// Three Euler angles of a rotation node (quaternion modes) or its children's values.
    void RotationNodeEvaluate(double* values, DezTime time, int* hint, bool candidate, bool unused = false);

    // Quaternion interpolation of rotation nodes (kfcurvenodequat.cpp): children 0, 1
    // and 2 are the X, Y and Z angle channels; the X keys select the segment.

    /// Classic mode: Bezier of the key quaternions with the X key's tangents.
    void QuatEvaluateClassic(double* values, DezTime time, int* hint, bool candidate, double kX, int fX,
                             int cX, double kY, int fY, int cY, double kZ, int fZ, int cZ, bool hasNext,
                             bool hasPrevious, KFCurveNode* x, KFCurveNode* y, KFCurveNode* z);
    /// Spherical interpolation between the segment's keys.
    void QuatEvaluateSlerp(double* values, double k, int f, int c, DezTime t0, DezTime t1, DezTime t2,
                           DezTime t3, bool hasNext, bool hasPrevious);
    /// Spherical cubic Bezier through the segment's keys.
    void QuatEvaluateCubic(double* values, double k, int f, int c, DezTime t0, DezTime t1, DezTime t2,
                           DezTime t3, bool hasNext, bool hasPrevious);
    /// Constant keys hold their rotation; every other key is interpolated as cubic.
    void QuatEvaluateTangentDependent(double* values, DezTime time, int* hint, bool candidate, double kX,
                                      int fX, int cX, double kY, int fY, int cY, double kZ, int fZ, int cZ,
                                      bool hasNext, bool hasPrevious, KFCurveNode* x, KFCurveNode* y,
                                      KFCurveNode* z);
    /// The four key rotations relative to key f's (m), on one hemisphere.
    void Make4Quaternions(int f, int c, DezTime t0, DezTime t1, DezTime t2, DezTime t3, DezQuaternion& q0,
                          DezQuaternion& q1, DezQuaternion& q2, DezQuaternion& q3, DezAMatrix& m);
    /// The classic mode's four control points of the segment at time, in absolute terms.
    void GetQuaternionInterpolationBezierPoints(DezTime time, DezQuaternion& p0, DezQuaternion& p1,
                                                DezQuaternion& p2, DezQuaternion& p3);

    /// 0 none, 1 some, 2 all of the tested curves keyed at time.
    int IsKey(DezTime& time, int* hint = nullptr, bool* selection = nullptr, double tolerance = 0.0,
              double minimum = -1e300, double maximum = 1e300);
    /// Removes the keys at time on the selected curves.
    bool DeleteKey(DezTime& time, bool* selection = nullptr, double tolerance = 0.0);
    /// Deletes the span's keys on every curve of the tree.
    void Delete(DezTime start, DezTime stop);
    /// Replaces the span's keys by the source tree's.
    void Replace(KFCurveNode* source, DezTime start, DezTime stop, bool exactSpan = false,
                 bool keyWhenEmpty = false, DezTime offset = DezTime(0));
    void ReplaceForQuaternion(KFCurveNode* source, DezTime start, DezTime stop, double startScale,
                              double stopScale, bool exactSpan, bool keyWhenEmpty, DezTime offset);
    /// in made continuous with the node's values at its previous key.
    void GetContinuousRotation(DezVector4& out, const DezVector4& in, DezTime time);
    /// Whole-turn offsets taking a towards b; true when the flipped form was used.
    bool GetContinuousOffset(DezVector4& offset, const DezVector4& a, const DezVector4& b);

    // ---- Candidates (kfcurvenodeeval.cpp) -----------------------------------------------

    bool IsCandidate() const { return mCandidateTotalMethod == 2; }
    int GetCandidateSpecificMethod() const { return mCandidateSpecificMethod; }
    void SetCandidateSpecificMethod(int method) { mCandidateSpecificMethod = method; }
    int GetCandidateTotalMethod() const { return mCandidateTotalMethod; }
    void SetCandidateTotalMethod(int method) { mCandidateTotalMethod = method; }
    DezTime GetCandidateTotalTime() const { return mCandidateTotalTime; }
    void SetCandidateTotalTime(DezTime time) { mCandidateTotalTime = time; }
    double* GetCandidateTotalValue() { return mCandidateTotalValue; }
    int GetCandidateTotalValueSize() const { return 4; }
    void SetCandidateTotalValue(const double* values);
    /// Drops the candidates of a layer (and with subLayers of the higher layers); true.
    bool CandidateClear(int layerID = 0, bool subLayers = true);
    void CandidateClearSubLayers();

    // Candidate operations (kfcurvenodecandidate.cpp). A total candidate is what the
    // whole layer stack should give at a time: a rotation or quaternion node keeps
    // Euler angles (as the full evaluation records them), other nodes their values.
    // Value arrays are sized by GetValueCount.

    /// Records a total candidate on a layer-0 root (channels without keys take their
    /// solved value in the layer at once); the position after the values consumed.
    double* CandidateSet(DezTime time, double* values, int layerID = 0, int childIndex = -1);
    /// Sets the candidates of one layer's curves (the layer is created when missing).
    double* CandidateSetSpecificLayer(DezTime time, double* values, int layerID = 0);
    /// The values layer layerID must hold for the stack to give total at time.
    void ComputeCandidateForLayer(double* out, const double* total, DezTime time, int layerID, int* hint);
    /// Converts a waiting total candidate into layer layerID's candidates.
    void FromTotalCandidateToSpecificCandidate(int layerID);
    /// The stored total values (angles for a quaternion node); the position after them.
    double* CandidateGet(double* out, int layerID = 0) const;
    /// The candidates of the curves of this node; time receives the last curve's candidate time.
    double* CandidateGetWithTime(double* out, DezTime& time);
    /// The four total values and the total time.
    void CandidateGetTotalCandidate(double* out, DezTime& time) const;
    /// Layer layerID's candidates; null (out holding neutral values) when the layer does not answer.
    double* CandidateGetSpecificLayer(double* out, DezTime& time, int layerID = 0);
    /// Makes keys of the candidate in layer layerID (neutral values with neutral), then clears; true.
    bool CandidateKey(int* hint = nullptr, int layerID = 0, bool* selection = nullptr, bool neutral = false,
                      int interpolation = 0, int tangentMode = 0, int style = 0, bool applyToExisting = true,
                      DezTime time = DezTimeInfinite, double tolerance = 0.0);
    /// Keys the candidates of layer layerID's selected curves; true.
    bool CandidateKeySpecificLayer(int* hint, int layerID, bool* selection, int interpolation,
                                   int tangentMode, int style, bool applyToExisting, DezTime time,
                                   double tolerance);
    /// Saves the candidate state of the node, its first four children and its layers.
    void GetCandidateState(KFCurveNodeCandidateState& state);
    /// Restores a saved state; with removeLayers, layers made after the save are removed.
    void SetCandidateState(const KFCurveNodeCandidateState& state, bool removeLayers = false);

    // ---- Take storage (diviva/fileio/dezcontainer/kfcurvenodestore.cpp) -----------------

    /// Writes the node as field fieldName (its name, "T", "R" or "S" for the local
    /// transform types with replaceTRSNames) holding a block with "UserName",
    /// "TimeWarpID", the curve, one "Channel" per child, "LayerID", "LayerType" and the
    /// next layer as "LayerChannel" (not with onlyDefaults); true.
    bool DezStore(DezIO* io, bool onlyDefaults = false, bool replaceTRSNames = true,
                  bool skipTimeWarpName = true, const char* fieldName = "Channel", bool colour = true,
                  KFCurve::DezStoreVersionID version = 4005);
    /// Reads the next "Channel" field into this node; false when there is none.
    bool DezRetrieve(DezIO* io, bool onlyDefaults = false, bool create = true, bool colour = false);
    /// Reads the block of the current field into this node; false without a block or
    /// when the file's nesting is too deep (status "File is corrupted").
    bool DezInternalRetrieve(DezIO* io, bool onlyDefaults, bool create, bool colour);
    /// A non-empty "UserName" becomes the time-warp name; true.
    bool DezTimeWarpNameRetrieve(DezIO* io);
    /// Layer id and type, the layer channel, the time warp and the layer-type
    /// corrections from the current block, without entering or leaving it; true.
    bool DezLayerAndTimeWarpRetrieve(DezIO* io, bool onlyDefaults, bool create = false, bool colour = false);

    // ---- Fields --------------------------------------------------------------------------

    uint16_t mUseQuaternion = eQuatInterpOff;
    NameInfo* mNameInfo = nullptr;
    int32_t mFlags = KFCURVENODE_FLAG_EXPANDED | KFCURVENODE_FLAG_MULTI_LAYER;
    int32_t mReferenceCount = 0;
    DezArray<KFCurveNode*> mChildren;
    KFCurve* mFCurve = nullptr;
    KFCurveNode* mTimeWarp = nullptr;
    KFCurveNode* mLayer = nullptr;
    KFCurveNode* mObjectLayer = nullptr;
    KFCurveNode* mTemplate = nullptr;
    KFCurveNode* mDataNode = nullptr;
    KFCurveNode* mParent = nullptr;
    int32_t mLayerType = eLayerTypeNormal;
    int32_t mLayerID = 0;
    int32_t mUpdateId = 0;
    int32_t mRotationOrder = 0;
    int32_t mCandidateSpecificMethod = 1;
    int32_t mCandidateTotalMethod = 1;
    double mCandidateTotalValue[4] = {0, 0, 0, 0};
    DezTime mCandidateTotalTime = DezTimeInfinite;
    KFCurveNodeCallbackRecord* mCallback = nullptr;
    int32_t mUserLock = 0;

protected:
    /// Sends the destroy event, then clears and unlinks the node (see Destroy).
    virtual ~KFCurveNode();

private:
    void CopyFlagBit(int bit, int value) { mFlags = (mFlags & ~bit) | (value & bit); }
    bool SetExtrapolationField(KFCurveTrackedField<int32_t> KFCurve::*field, unsigned int value,
                               bool respectLock);
    void ReleaseChildList();
    int FindByNameIndexed(const char* name) const;
    void DropNameIndex() const;
    void IndexAppended(int index);
    void ReleaseNameInfo();
    bool IsKeyRecursive(DezTime time, int* hint, bool* selection, double tolerance, double minimum,
                        double maximum, int& tested, int& keyed);
    bool DeleteKeyRecursive(DezTime time, bool* selection, double tolerance);
    double* SpecificLayerEvaluate(double* values, DezTime time, int layerID, int* hint, bool candidate);
    void CombineLayer(double* values, const double* layerValues) const;
    /// Upper bound of the values GeneralEvaluate and EvaluateSpecificLayer write.
    int ValueCount() const;
    /// Angles of the node evaluated plainly at time with the X hint set to hintIndex.
    DezAMatrix PlainRotationMatrix(DezTime time, int hintIndex);
    /// The classic mode's relative matrices and key quaternions (substitutions included).
    void ClassicQuaternions(int f, int c, const DezTime* t, bool hasNext, bool hasPrevious, DezQuaternion* q,
                            DezAMatrix& reference);
    /// The classic mode's cubic control points (relative to the reference) from the
    /// tangents of X key f (outgoing) and X key c (incoming).
    void ClassicControlPoints(int fX, int cX, int fY, int cY, int fZ, int cZ, const DezTime* t,
                              const DezQuaternion* q, KFCurveNode* x, KFCurveNode* y, KFCurveNode* z,
                              const DezAMatrix& reference, DezQuaternion* p);
    /// Segment of the X keys around time; false when the time is outside the keys or,
    /// unless onKey is allowed, exactly on one.
    bool QuatSegment(DezTime time, int* hint, double* k, int* f, int* c, DezTime* t, bool& hasNext,
                     bool& hasPrevious, bool onKey = false);
    /// Values GeneralEvaluate moves past (its result minus its argument).
    int AdvanceCount() const;

    /// Zero-filled doubles for a sub-evaluation: inline when small, else heap.
    class Scratch
    {
    public:
        explicit Scratch(int count);
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        double* Data() { return mData; }
        double& operator[](int i) { return mData[i]; }

    private:
        double mInline[16];
        double* mData;
    };

    /// Lazily built hash of child names for nodes with many children (see Find).
    struct NameIndex;
    mutable NameIndex* mNameIndex = nullptr;
};

/// A node named name whose time-warp name is name ("" for the time-warp type).
KFCurveNode* KFCurveNodeCreate(const char* name, KDataType* type, int layerType = 0, int layerID = 0);
/// A node whose type is looked up by name (null type when unknown).
KFCurveNode* KFCurveNodeCreate(const char* name, const char* timeWarpName, const char* typeName,
                               int layerType = 0, int layerID = 0);
/// A node sharing the template's names.
KFCurveNode* KFCurveNodeCreate(KFCurveNode* templateNode);
/// A node for type with one child per member ("X", "Y", "Z", then " ").
KFCurveNode* FCurveNodeCreateFromDataType(KDataType* type, const char* name);
/// Reads the next "Channel" field of the current block into the parent's matching
/// child (a new node with create); null when no further channel is there.
KFCurveNode* KFCurveNodeCreate(DezIO* io, KFCurveNode* parent, bool onlyDefaults, bool create, bool colour);
/// A new tree from the next "Channel" field, or null.
KFCurveNode* KFCurveNodeCreate(DezIO* io, bool onlyDefaults = false, bool colour = false);
/// Reads a "LayerChannel" field of the current block as node's next layer; null without one.
KFCurveNode* KFCurveNodeLayerCreate(DezIO* io, KFCurveNode* node, bool onlyDefaults);

/// Spherical interpolation from a to b (four doubles each); not normalised.
void QuaternionSphericalLinearInterpolation(double* out, const double* a, const double* b, double u);
/// p reflected through q: 2(p.q)q - p.
DezQuaternion doubleImpl(const DezQuaternion& p, const DezQuaternion& q);
/// The Bezier control point beside cur.
DezQuaternion BezierPt(const DezQuaternion& prev, const DezQuaternion& cur, const DezQuaternion& next,
                       bool outgoing);
/// out[i] = (1 - u) a[i] + u b[i], i = 0..3.
void LinearInterpolate(double* out, const double* a, const double* b, double u);

} // namespace diviva
