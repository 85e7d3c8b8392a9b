// DezNode: the element of the scene tree.
//
// A node places something in a scene. It has a parent and ordered children (the
// source objects of class DezNode on its root property, in connection order; the
// parent is its first destination of class DezNode), 71 typed transform and display
// properties, two lazily allocated pivot sets mirroring those properties, any number
// of node attributes saying what the node is, and materials. In DEZ files nodes are
// the "Model" objects.
//
// A destroyed node leaves its poses and a changed one drops its evaluator state by
// plain calls; the character back references, owned by code above the scene model,
// are released through the hook at the end of the class.
#pragma once

#include <cstdint>
#include <vector>

#include "diviva/math/dezeuler.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezquatinterpmode.h"
#include "diviva/math/deztransform.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezset.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/dezstringlist.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezAnimEvaluator;
class DezAnimLayer;
class DezAnimStack;
class DezAnimCurveFilterMatrixConverter;
class DezCharacter;
class DezNodeAttribute;
class DezStatus;
class DezSurfaceMaterial;
class DezNull;
class DezMarker;
class DezSkeleton;
class DezCamera;
class DezCameraStereo;
class DezCameraSwitcher;
class DezLight;
class DezOpticalReference;
class DezLODGroup;
class DezCachedEffect;
class DezGeometry;
class DezMesh;
class DezNurbs;
class DezPatch;
class DezNurbsCurve;
class DezTrimNurbsSurface;
class DezNurbsSurface;
class DezSubDiv;
class DezLine;

class DezNode : public DezObject
{
    DEZ_OBJECT_DECLARE(DezNode, DezObject)

public:
    /// Display shading mode.
    enum EShadingMode : int
    {
        eHardShading = 0,
        eWireFrame = 1,
        eFlatShading = 2,
        eLightShading = 3,
        eTextureShading = 4,
        eFullShading = 5
    };

    /// Back-face culling.
    enum ECullingType : int
    {
        eCullingOff = 0,
        eCullingOnCCW = 1,
        eCullingOnCW = 2
    };

    /// The two pivot sets: the source mirrors the properties and drives evaluation,
    /// the destination is the target of pivot conversion.
    enum EPivotSet : int
    {
        eSourcePivot = 0,
        eDestinationPivot = 1
    };

    /// Only active sets take part in pivot conversion.
    enum EPivotState : int
    {
        ePivotActive = 0,
        ePivotReference = 1
    };

    /// What kind of character or control-set slot refers to the node.
    enum ECharacterLinkKind : int
    {
        eCharacterNodeLink = 0,
        eControlSetNodeLink = 1,
        eControlSetEffectorLink = 2,
        eControlSetAuxEffectorLink = 3
    };

    /// One character or control-set slot that refers to the node.
    struct LinkToCharacter
    {
        DezCharacter* mCharacter;
        int mKind;  ///< an ECharacterLinkKind
        int mId;    ///< character node id (kinds 0, 1) or effector id (kinds 2, 3)
        int mSubId; ///< auxiliary slot for kind 3, else 0
    };

    /// One pivot set. An empty vector (null) reads as sZeroVector (sOneVector for the
    /// geometric scaling); a vector is allocated on its first store.
    class Pivot
    {
    public:
        /// Nine empty vectors, order XYZ, rotation space off, reference state, no
        /// quaternion interpolation.
        Pivot() = default;
        /// Frees the vectors.
        ~Pivot() { Reset(); }
        Pivot(const Pivot&) = delete;
        Pivot& operator=(const Pivot&) = delete;

        /// Frees the nine vectors and gives every field its empty value.
        void Reset();

        DezVector4* mRotationOffset = nullptr;
        DezVector4* mRotationPivot = nullptr;
        DezVector4* mPreRotation = nullptr;
        DezVector4* mPostRotation = nullptr;
        DezVector4* mScalingOffset = nullptr;
        DezVector4* mScalingPivot = nullptr;
        DezVector4* mGeometricTranslation = nullptr;
        DezVector4* mGeometricRotation = nullptr;
        DezVector4* mGeometricScaling = nullptr;
        DezEuler::EOrder mRotationOrder = DezEuler::eOrderXYZ;
        bool mRotationSpaceForLimitOnly = false;
        /// Quaternion interpolation mode of the rotation curves.
        EDezQuatInterpMode mQuaternionInterpolate = eQuatInterpOff;
        /// A copy of the set's state, refreshed by Pivots::Get.
        EPivotState mPivotState = ePivotReference;

        /// (1, 1, 1, 1): what an empty geometric scaling reads.
        static const DezVector4 sOneVector;
        /// (0, 0, 0, 1): what every other empty vector reads.
        static const DezVector4 sZeroVector;
    };

    /// What the node keeps apart from itself until it changes: most nodes never set
    /// limits, offsets, pivots, pre- or post-rotation or aiming values, and they all
    /// read one shared default that is never written.
    struct TransformData
    {
        /// Inherit type, limits, rotation order and cached matrices used by evaluation.
        DezTransform mTransform;
        /// Rotation applied after aiming at the target.
        DezVector4 mPostTargetRotation;
        /// Up vector used when aiming at the target.
        DezVector4 mTargetUpVector;
    };

    /// The node's two pivot sets, allocated on demand.
    class Pivots
    {
    public:
        Pivots() = default;
        /// Frees the allocated sets.
        ~Pivots();
        Pivots(const Pivots&) = delete;
        Pivots& operator=(const Pivots&) = delete;

        /// The set (allocated now when it is neither allocated nor shared-default);
        /// its state field is refreshed from mPivotState first.
        Pivot* Get(int set);

        Pivot* mPivots[2] = {nullptr, nullptr};
        EPivotState mPivotState[2] = {ePivotReference, ePivotReference};
        /// While a set is unallocated and its flag is set it reads smDefaultPivot.
        bool mIsDefault[2] = {true, true};

        /// The shared default set; it never holds vectors.
        static Pivot smDefaultPivot;
    };

    // ---- Hierarchy

    /// The parent, or null for a root or detached node.
    DezNode* GetParent();
    const DezNode* GetParent() const;
    /// Moves `node` (out of its parent, if any) to be this node's last child. False for
    /// null, for this node itself or one of its ancestors (a cycle), or when the
    /// connection is refused.
    bool AddChild(DezNode* node);
    /// Disconnects the node from this node's children; returns its argument.
    DezNode* RemoveChild(DezNode* node);
    /// The index-th child in connection order, null when there is none.
    DezNode* GetChild(int index);
    const DezNode* GetChild(int index) const;
    /// Number of children; with `recursive`, of all descendants.
    int GetChildCount(bool recursive = false) const;
    /// The first descendant (depth first, pre-order) whose current name (initial name
    /// with `initial`) equals `name`; only children when not `recursive`.
    DezNode* FindChild(const char* name, bool recursive = true, bool initial = false);

    // ---- Targets

    /// Makes `node` the only source of "LookAtProperty" (null clears the target).
    void SetTarget(DezNode* node);
    /// The node connected to "LookAtProperty", or null.
    DezNode* GetTarget() const;
    /// The same for "UpVectorProperty".
    void SetTargetUp(DezNode* node);
    DezNode* GetTargetUp() const;
    /// Storing the value a node without its own transform data reads allocates nothing.
    void SetPostTargetRotation(DezVector4 vector);
    DezVector4 GetPostTargetRotation() const { return ReadTransformData().mPostTargetRotation; }
    void SetTargetUpVector(DezVector4 vector);
    DezVector4 GetTargetUpVector() const { return ReadTransformData().mTargetUpVector; }

    // ---- Visibility and shading

    /// Sets "Visibility" to 1.0 or 0.0 (unchanged values are not stored again).
    void SetVisibility(bool visible);
    /// False when "Visibility" is missing, else whether its value is not 0.0.
    bool GetVisibility() const;
    void SetShadingMode(EShadingMode mode) { mShadingMode = mode; }
    EShadingMode GetShadingMode() const { return mShadingMode; }

    // ---- Identity

    /// The type name of the default node attribute, or "Null" without one.
    const char* GetTypeName() const override;
    /// The type flags of the default node attribute, or {"Null"} without one.
    DezStringList GetTypeFlags() const override;

    // ---- Node attributes and materials
    //
    // The attributes are the node's source objects of class DezNodeAttribute in
    // connection order; "DefaultAttributeIndex" designates the one the node is taken
    // to be. The materials are its source objects of class DezSurfaceMaterial in
    // connection order; a mesh's material indexes are positions in that list.

    /// Number of attached attributes.
    int GetNodeAttributeCount() const;
    /// The attribute at the index; null when the index is negative or not below the count.
    DezNodeAttribute* GetNodeAttributeByIndex(int index);
    const DezNodeAttribute* GetNodeAttributeByIndex(int index) const;
    /// The value of "DefaultAttributeIndex".
    int GetDefaultNodeAttributeIndex() const;
    /// Makes the attribute at `index` the default; false (status eIndexOutOfRange)
    /// when no attribute is there. The status, when given, is cleared first.
    bool SetDefaultNodeAttributeIndex(int index, DezStatus* status = nullptr);
    /// The default attribute, or null.
    DezNodeAttribute* GetNodeAttribute();
    const DezNodeAttribute* GetNodeAttribute() const;
    /// The attribute's index (the last match when attached twice); -1 when absent
    /// (status eFailure "Cannot find node attribute") or null (eInvalidParameter).
    int GetNodeAttributeIndex(DezNodeAttribute* attribute, DezStatus* status = nullptr) const;
    /// Makes `attribute` the node's only attribute and its default. An attribute
    /// already attached just becomes the default (null is returned). Otherwise every
    /// attached attribute is detached; the former default is returned detached and
    /// alive (the caller owns it), the others are destroyed unless another node still
    /// carries them. Null detaches everything.
    DezNodeAttribute* SetNodeAttribute(DezNodeAttribute* attribute);
    /// Attaches a further attribute; it becomes the default only when the node has
    /// none. False for null, for an attribute already attached, or a refused connection.
    bool AddNodeAttribute(DezNodeAttribute* attribute, DezStatus* status = nullptr);
    /// Detaches the attribute; it is returned alive, null when it was not attached.
    DezNodeAttribute* RemoveNodeAttribute(DezNodeAttribute* attribute);
    /// Detaches the attribute at the index and moves the default down with the
    /// attributes that follow; null when there is none.
    DezNodeAttribute* RemoveNodeAttributeByIndex(int index);

    /// The default attribute when it is of that kind; null otherwise.
    DezNull* GetNull();
    DezMarker* GetMarker();
    DezSkeleton* GetSkeleton();
    DezCamera* GetCamera();
    const DezCamera* GetCamera() const;
    DezCameraStereo* GetCameraStereo();
    DezCameraSwitcher* GetCameraSwitcher();
    DezLight* GetLight();
    const DezLight* GetLight() const;
    DezOpticalReference* GetOpticalReference();
    DezLODGroup* GetLodGroup();
    /// The first attribute when it is a cached effect, else null; defined with its
    /// class in diviva/cache/dezcachedeffect.cpp.
    DezCachedEffect* GetCachedEffect();
    /// The default attribute when it is a geometry (mesh, NURBS, patch, curve,
    /// trimmed surface, boundary, subdivision surface or line); null otherwise.
    DezGeometry* GetGeometry();
    /// The geometry when it is of that kind, else the first attached attribute of
    /// that kind (null when that one is not of the kind's class).
    DezMesh* GetMesh();
    DezNurbs* GetNurbs();
    DezPatch* GetPatch();
    DezNurbsCurve* GetNurbsCurve();
    DezTrimNurbsSurface* GetTrimNurbsSurface();
    DezNurbsSurface* GetNurbsSurface();
    DezSubDiv* GetSubdiv();
    DezLine* GetLine();

    /// Connects the material and returns its index; a material already connected
    /// keeps its index and is not connected again; -1 for null or a refused connection.
    int AddMaterial(DezSurfaceMaterial* material);
    /// Disconnects the material; false when it was not connected.
    bool RemoveMaterial(DezSurfaceMaterial* material);
    /// Number of connected materials.
    int GetMaterialCount() const;
    /// The material at the index, null when there is none.
    DezSurfaceMaterial* GetMaterial(int index) const;
    /// Index of the first material whose name equals `name` byte for byte; -1 when none.
    int GetMaterialIndex(const char* name) const;
    /// Disconnects every material.
    void RemoveAllMaterials();

    // ---- End of node attributes and materials

    // ---- Character links and child names

    /// Appends a record (no duplicate or null test); its index, -1 when the list
    /// cannot grow.
    int AddCharacterLink(DezCharacter* character, int kind, int id, int subId);
    int GetCharacterLinkCount() const { return mCharacterLinks.GetCount(); }
    /// Writes the record's fields; false, nothing written, for an index not held or
    /// any null output.
    bool GetCharacterLink(int index, DezCharacter** character, int* kind, int* id, int* subId) const;
    /// Index of the first record with the four values; -1 for a null character or none.
    int FindCharacterLink(DezCharacter* character, int kind, int id, int subId) const;
    /// Removes the first record with the four values (later ones move down); its
    /// former index, -1 when there is none.
    int RemoveCharacterLink(DezCharacter* character, int kind, int id, int subId);

    /// Appends an owned copy of the name (null counts as empty).
    void AddChildName(const char* name);
    int GetChildNameCount() const { return mChildNames.GetCount(); }
    /// The index-th name; null for an index not below the count.
    char* GetChildName(unsigned int index) const;

    // ---- Copies and animation

    /// A deep clone of the node with clones of its targets and node attributes (no
    /// parent, children or materials); null when the clone fails.
    DezNode* DeepCloneWithNodeAttributes();
    /// The span of the animation on `layerIndex` of `stack` (the scene's first stack
    /// when null) of this subtree; false, and an empty span, when there is none.
    bool GetAnimationInterval(DezTimeSpan& span, DezAnimStack* stack = nullptr, int layerIndex = 0);
    /// Widens `span` to the animation of this subtree on `layer`; true when any
    /// curve node contributed.
    bool GetAnimationIntervalRecursive(DezTimeSpan& span, DezAnimLayer* layer);
    /// A node of a subtree and the span GetAnimationIntervalRecursive gives it.
    struct SubtreeInterval
    {
        DezNode* mNode = nullptr;
        DezTimeSpan mSpan;
        bool mAnimated = false; ///< a curve node contributed (mSpan is empty otherwise)
    };
    /// Every node of this subtree, parents before children (depth first, children in
    /// order), with the span of its own subtree on `layer`, all found in one walk: a
    /// node's span is its own curves' widened by its children's (asking each node
    /// GetAnimationIntervalRecursive is quadratic on a chain).
    void GetSubtreeAnimationIntervals(DezAnimLayer* layer, std::vector<SubtreeInterval>& intervals);

    // ---- Object hooks

    /// Copies display, pivot and transform values and the properties (no relations).
    DezObject& Copy(const DezObject& other) override;
    /// Flushes the scene evaluator's cache of the node after a completed set; a get
    /// answers true and does nothing (the pivot and limit reads skip its notice).
    bool PropertyNotify(EPropertyNotifyType type, DezProperty& property) final;

    /// Clears the shared default pivot set and both sets, back to reference state.
    void Reset();

    /// The node's pivot sets and transform model, as the evaluator reads them. The
    /// mutable transform is the node's own (made on first use) and stays at the same
    /// address for the node's life; the const one may be a shared default.
    Pivots& GetPivots() { return mPivots; }
    DezTransform& GetTransform() { return EditTransformData().mTransform; }
    const DezTransform& GetTransform() const { return ReadTransformData().mTransform; }

    // ---- Pivot sets and transforms
    //
    // Getters read the set directly (the shared default set when it is unallocated)
    // and never allocate. Setters store into the set unless the value is the field's
    // default and the set still reads the shared default; for the source set they also
    // update the transform, which evaluation reads. A set value other than eSourcePivot
    // or eDestinationPivot reads the defaults and stores nothing.

    /// Stored offsets and pivots; a reference to Pivot::sZeroVector when empty. The
    /// reference follows later stores until the set is cleared or freed.
    const DezVector4& GetRotationOffset(EPivotSet set) const;
    const DezVector4& GetRotationPivot(EPivotSet set) const;
    const DezVector4& GetPreRotation(EPivotSet set) const;
    const DezVector4& GetPostRotation(EPivotSet set) const;
    const DezVector4& GetScalingOffset(EPivotSet set) const;
    const DezVector4& GetScalingPivot(EPivotSet set) const;
    /// Geometric values, (0, 0, 0, 1) when empty ((1, 1, 1, 1) for the scaling).
    DezVector4 GetGeometricTranslation(EPivotSet set) const;
    DezVector4 GetGeometricRotation(EPivotSet set) const;
    DezVector4 GetGeometricScaling(EPivotSet set) const;
    /// The set's rotation order (XYZ when empty).
    void GetRotationOrder(EPivotSet set, DezEuler::EOrder& order) const;
    bool GetUseRotationSpaceForLimitOnly(EPivotSet set) const;
    EDezQuatInterpMode GetQuaternionInterpolation(EPivotSet set) const;
    /// The authoritative state of the set.
    void GetPivotState(EPivotSet set, EPivotState& state) const;

    /// The source set also passes the value to the transform (stored or not).
    void SetRotationOffset(EPivotSet set, DezVector4 vector);
    void SetRotationPivot(EPivotSet set, DezVector4 vector);
    void SetPreRotation(EPivotSet set, DezVector4 vector);
    void SetPostRotation(EPivotSet set, DezVector4 vector);
    void SetScalingOffset(EPivotSet set, DezVector4 vector);
    void SetScalingPivot(EPivotSet set, DezVector4 vector);
    /// Geometric values reach neither the transform nor the properties.
    void SetGeometricTranslation(EPivotSet set, DezVector4 vector);
    void SetGeometricRotation(EPivotSet set, DezVector4 vector);
    void SetGeometricScaling(EPivotSet set, DezVector4 vector);
    void SetRotationOrder(EPivotSet set, DezEuler::EOrder order);
    /// For the source set, "QuaternionInterpolate" is set to the mode first.
    void SetQuaternionInterpolation(EPivotSet set, EDezQuatInterpMode mode);
    /// Always stored, so the set is always allocated.
    void SetUseRotationSpaceForLimitOnly(EPivotSet set, bool limitOnly);
    /// Only ePivotActive is accepted; a request for ePivotReference is ignored.
    void SetPivotState(EPivotSet set, EPivotState state);

    /// Property-backed values: the setters write the X, Y, Z properties from x, y, z;
    /// the getters return (x, y, z, 0).
    void SetRotationStiffness(DezVector4 stiffness);
    DezVector4 GetRotationStiffness() const;
    void SetMinDampRange(DezVector4 range);
    DezVector4 GetMinDampRange() const;
    void SetMaxDampRange(DezVector4 range);
    DezVector4 GetMaxDampRange() const;
    void SetMinDampStrength(DezVector4 strength);
    DezVector4 GetMinDampStrength() const;
    void SetMaxDampStrength(DezVector4 strength);
    DezVector4 GetMaxDampStrength() const;
    void SetPreferedAngle(DezVector4 angle);
    DezVector4 GetPreferedAngle() const;

    /// Sets "InheritType", then the transform's inherit type.
    void SetTransformationInheritType(DezTransform::EInheritType type);
    /// The value of "InheritType".
    void GetTransformationInheritType(DezTransform::EInheritType& type) const;
    /// The rotation limits' active bit, then "RotationActive".
    void SetRotationActive(bool active);
    /// Sets "RotationActive" only.
    void SetRotationActiveProperty(bool active);
    /// The value of "RotationActive".
    bool GetRotationActive() const;
    /// The transform's limits (the properties follow only through the updates below).
    DezLimits& GetTranslationLimits() { return GetTransform().GetTranslationLimits(); }
    DezLimits& GetRotationLimits() { return GetTransform().GetRotationLimits(); }
    DezLimits& GetScalingLimits() { return GetTransform().GetScalingLimits(); }

    /// Stores the source set and the three limits into their properties.
    void UpdatePropertiesFromPivotsAndLimits();
    /// Loads the source set, the transform and the limits from the properties and
    /// clears the destination set; a node whose pivot properties are all default
    /// keeps its sets as they are.
    void UpdatePivotsAndLimitsFromProperties();
    /// Clears the limit properties of `node` and its subtree, then reloads each node.
    static void ResetLimitsRecursive(DezNode* node);
    /// Clears `set` on this node and its subtree: offsets, pivots and geometric values,
    /// XYZ order, no quaternion interpolation, pre- and post-rotation unless the set's
    /// rotation space is for limits only; each geometry's pivot becomes the identity.
    void ResetPivotSet(EPivotSet set);
    /// Folds the source rotation pivots and scaling offsets of this subtree into
    /// rotation offsets; children, geometry, clusters and bind poses are compensated so
    /// that every world position stays.
    void SetRotationPivotAsCenterRecursive(DezVector4 center);
    /// Moves the difference between the geometric transforms of `from` and `to` into
    /// the geometry's pivot and control points; a geometry of several nodes is moved
    /// once per set of processed geometries.
    void ConvertPivotAnimation_ApplyGeometryPivot(EPivotSet from, EPivotSet to, DezSet<uint64_t>& processed);
    // The pivot-animation conversion drives the matrix converter of the curve filters
    // (diviva/constraints), so it is defined there, in
    // diviva/constraints/deznodepivotanimation.cpp.
    /// Configures the converter for moving this node's animation from `from` to `to`
    /// and re-pivots its geometry; true when the animation needs converting.
    bool ConvertPivotAnimation_SetupMatrixConverter(DezAnimCurveFilterMatrixConverter& converter,
                                                    const EPivotSet& from, const EPivotSet& to, double frameRate,
                                                    bool keyReduce, DezSet<uint64_t>& processed);
    /// Converts this node's animation (every stack of its scene for a null stack, the
    /// static values without any) to the target set, keeping its placement.
    void ConvertPivotAnimation(DezAnimStack* stack, EPivotSet target, double frameRate, bool keyReduce,
                               DezSet<uint64_t>& processed);
    /// ConvertPivotAnimation on this node, then on its subtree, parents first.
    void ConvertPivotAnimationRecurseLoop(DezAnimStack* stack, EPivotSet target, double frameRate, bool keyReduce,
                                          DezSet<uint64_t>& processed);
    /// The recursive conversion with its own set of processed geometries.
    void ConvertPivotAnimationRecursive(DezAnimStack* stack, EPivotSet target, double frameRate,
                                        bool keyReduce = true);
    /// Bakes the source pivot sets of the subtree into plain animation: folds rotation
    /// pivots (unless toNodeCenter), clears the destination set, converts to it and
    /// clears the source set; forceResetLimits also clears the limits.
    void ResetPivotSetAndConvertAnimation(double frameRate = 30.0, bool keyReduce = false, bool toNodeCenter = true,
                                          bool forceResetLimits = false);
    /// Pushes a whole pivot set into the transform (order, limit space, offsets, pivots,
    /// pre- and post-rotation).
    void PivotSetToMBTransform(EPivotSet set);

    /// The evaluator of the node's scene, or the manager's default evaluator.
    DezAnimEvaluator* GetAnimationEvaluator() const;
    /// The node's transform at `time` as the evaluator computes it. The result lives in
    /// the evaluator's state: valid until it is asked about another time or flushed.
    DezAMatrix& EvaluateGlobalTransform(DezTime time = DezTimeInfinite, EPivotSet set = eSourcePivot,
                                        bool applyTarget = false, bool forceEval = false);
    DezAMatrix& EvaluateLocalTransform(DezTime time = DezTimeInfinite, EPivotSet set = eSourcePivot,
                                       bool applyTarget = false, bool forceEval = false);
    DezVector4& EvaluateLocalTranslation(DezTime time = DezTimeInfinite, EPivotSet set = eSourcePivot,
                                         bool applyTarget = false, bool forceEval = false);
    DezVector4& EvaluateLocalRotation(DezTime time = DezTimeInfinite, EPivotSet set = eSourcePivot,
                                      bool applyTarget = false, bool forceEval = false);
    DezVector4& EvaluateLocalScaling(DezTime time = DezTimeInfinite, EPivotSet set = eSourcePivot,
                                     bool applyTarget = false, bool forceEval = false);

    /// The scene-space box of the node's meshes at `time` (each local box's eight
    /// corners through the node and geometric matrices; skinned meshes at a finite
    /// time from their deformed points). False when no mesh contributed; the three
    /// vectors are always written (min and max at their extremes, centre zero).
    bool EvaluateGlobalBoundingBoxMinMaxCenter(DezVector4& min, DezVector4& max, DezVector4& center,
                                               const DezTime& time = DezTimeInfinite);
    /// The nearest point where the ray meets a triangle of the node's triangle
    /// meshes at `time`; `out` is written only on a hit.
    bool EvaluateRayIntersectionPoint(DezVector4& out, const DezVector4& origin, const DezVector4& direction,
                                      bool culling = false, const DezTime& time = DezTimeInfinite);

    // ---- End of pivot sets and transforms

    // ---- Evaluation slot

    /// Where an animation evaluator's cache last filed the node's evaluated states: the
    /// cache's stamp (process-unique, new on every reset of the cache) and its entry for
    /// the node. Only the cache whose stamp it holds trusts the entry. Not copied; empty
    /// on construction, so a node at a reused address never meets an old entry. Placed
    /// beside the transform properties that evaluation reads next.
    struct EvalSlot
    {
        uint64_t mStamp = 0;
        void* mEntry = nullptr;
    };
    EvalSlot mEvalSlot;

    // ---- Properties, in declaration order (creation order is listed in the .cpp)

    DezPropertyT<DezDouble3> LclTranslation;
    DezPropertyT<DezDouble3> LclRotation;
    DezPropertyT<DezDouble3> LclScaling;
    DezPropertyT<double> Visibility;
    DezPropertyT<bool> VisibilityInheritance;
    DezPropertyT<int> QuaternionInterpolate;
    DezPropertyT<DezDouble3> RotationOffset;
    DezPropertyT<DezDouble3> RotationPivot;
    DezPropertyT<DezDouble3> ScalingOffset;
    DezPropertyT<DezDouble3> ScalingPivot;
    DezPropertyT<bool> TranslationActive;
    DezPropertyT<DezDouble3> TranslationMin;
    DezPropertyT<DezDouble3> TranslationMax;
    DezPropertyT<bool> TranslationMinX;
    DezPropertyT<bool> TranslationMinY;
    DezPropertyT<bool> TranslationMinZ;
    DezPropertyT<bool> TranslationMaxX;
    DezPropertyT<bool> TranslationMaxY;
    DezPropertyT<bool> TranslationMaxZ;
    DezPropertyT<DezEuler::EOrder> RotationOrder;
    DezPropertyT<bool> RotationSpaceForLimitOnly;
    DezPropertyT<double> RotationStiffnessX;
    DezPropertyT<double> RotationStiffnessY;
    DezPropertyT<double> RotationStiffnessZ;
    DezPropertyT<double> AxisLen;
    DezPropertyT<DezDouble3> PreRotation;
    DezPropertyT<DezDouble3> PostRotation;
    DezPropertyT<bool> RotationActive;
    DezPropertyT<DezDouble3> RotationMin;
    DezPropertyT<DezDouble3> RotationMax;
    DezPropertyT<bool> RotationMinX;
    DezPropertyT<bool> RotationMinY;
    DezPropertyT<bool> RotationMinZ;
    DezPropertyT<bool> RotationMaxX;
    DezPropertyT<bool> RotationMaxY;
    DezPropertyT<bool> RotationMaxZ;
    DezPropertyT<DezTransform::EInheritType> InheritType;
    DezPropertyT<bool> ScalingActive;
    DezPropertyT<DezDouble3> ScalingMin;
    DezPropertyT<DezDouble3> ScalingMax;
    DezPropertyT<bool> ScalingMinX;
    DezPropertyT<bool> ScalingMinY;
    DezPropertyT<bool> ScalingMinZ;
    DezPropertyT<bool> ScalingMaxX;
    DezPropertyT<bool> ScalingMaxY;
    DezPropertyT<bool> ScalingMaxZ;
    DezPropertyT<DezDouble3> GeometricTranslation;
    DezPropertyT<DezDouble3> GeometricRotation;
    DezPropertyT<DezDouble3> GeometricScaling;
    DezPropertyT<double> MinDampRangeX;
    DezPropertyT<double> MinDampRangeY;
    DezPropertyT<double> MinDampRangeZ;
    DezPropertyT<double> MaxDampRangeX;
    DezPropertyT<double> MaxDampRangeY;
    DezPropertyT<double> MaxDampRangeZ;
    DezPropertyT<double> MinDampStrengthX;
    DezPropertyT<double> MinDampStrengthY;
    DezPropertyT<double> MinDampStrengthZ;
    DezPropertyT<double> MaxDampStrengthX;
    DezPropertyT<double> MaxDampStrengthY;
    DezPropertyT<double> MaxDampStrengthZ;
    DezPropertyT<double> PreferedAngleX;
    DezPropertyT<double> PreferedAngleY;
    DezPropertyT<double> PreferedAngleZ;
    DezPropertyT<DezObject*> LookAtProperty;
    DezPropertyT<DezObject*> UpVectorProperty;
    DezPropertyT<bool> Show;
    DezPropertyT<bool> NegativePercentShapeSupport;
    DezPropertyT<int> DefaultAttributeIndex;
    DezPropertyT<bool> Freeze;
    DezPropertyT<bool> LODBox;

    // ---- Data members read and written directly by readers, writers and evaluation

    /// Back-face culling (an ECullingType).
    int mCullingType = eCullingOff;
    /// Set by the readers for old "Model" blocks; consumed when the scene fixes
    /// inherit types.
    bool mCorrectInheritType = false;

private:
    /// Which shared default a node without its own transform data reads: limits as
    /// loaded from default limit properties or not, the rotation limits' switch and
    /// the inherit type (readers give nearly every node the same of these).
    struct SharedTransform
    {
        bool mLimitPropertyDefaults = false;
        bool mRotationActive = false;
        unsigned char mInheritType = DezTransform::eInheritRrSs;
    };
    SharedTransform mShared;
    /// The node's own transform data, made when a change first departs from the
    /// shared default; null until then.
    TransformData* mTransformData = nullptr;

public:
    /// The source and destination pivot sets.
    Pivots mPivots;
    /// Child names recorded by the DEZ 5 reader (owned strings).
    DezArray<DezString*> mChildNames;
    /// Display shading mode.
    EShadingMode mShadingMode = eLightShading;
    /// Character and control-set slots that refer to the node.
    DezArray<LinkToCharacter> mCharacterLinks;

    // ---- Hook to the character code, which owns the other side of a link

    /// Clears the slot of a character or its control set that refers to the node.
    /// Installed with the character classes; without it a destroyed node leaves the
    /// slots alone.
    using CharacterLinkReleaser = void (*)(DezNode& node, const LinkToCharacter& link);
    static void SetCharacterLinkReleaser(CharacterLinkReleaser hook) { sCharacterLinkReleaser = hook; }

protected:
    ~DezNode() override;
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

private:
    /// The node's transform data, or the shared default it reads.
    const TransformData& ReadTransformData() const;
    /// The node's own transform data, made from the shared default on first use.
    TransformData& EditTransformData();
    /// The transform to store a value into: null when the node has no transform data
    /// of its own and the store would leave the shared default as it reads.
    DezTransform* TransformForStore(bool keepsDefault);
    /// Makes the transform's three limits these, sharing a default when one matches.
    void StoreLimits(const DezLimits& translation, const DezLimits& rotation, const DezLimits& scaling);
    /// Stores the other node's values of a pivot set into the same set of this node,
    /// by the lazy store rule (defaults are not stored into a shared-default set).
    void CopyPivotSetFrom(const DezNode& other, EPivotSet set);
    /// The set to store into: allocated now when needed; clears the shared flag.
    Pivot& PivotForStore(EPivotSet set);
    /// Whether `node` is this node or one of its ancestors.
    bool IsSelfOrAncestor(const DezNode* node) const;
    /// The span contribution of the properties of one object on `layer`.
    static bool PropertyIntervals(const DezObject& object, DezTimeSpan& span, DezAnimLayer* layer);

    static inline CharacterLinkReleaser sCharacterLinkReleaser = nullptr;
};

/// SetPivotState on the node, then on its subtree, depth first; nothing for null.
void SetPivotStateRecursive(DezNode* node, DezNode::EPivotSet set, DezNode::EPivotState state);

} // namespace diviva
