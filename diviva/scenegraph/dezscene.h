// Scenes: the document every reader fills and every writer walks.
//
// A scene owns its root node ("RootNode"), one "GlobalSettings" member, the
// scene-wide light and camera settings (plain heap objects), the animation
// evaluator that computes its animated values ("DivIvaSceneEvaluator", a member)
// and a table of take time-warp sets. Every other object of the scene is a member:
// a source object of the scene's root property, in connection order. The typed
// accessors pick members by class (derived classes count too).
//
// Destroying a scene recursively destroys its members; ForceKill destroys the scene
// at once together with every object only the scene keeps alive, after cutting the
// connections that cross from that set to the rest of the manager's objects, and the
// scenes of the character poses among them.
//
// Characters, control-set plugs and character poses are classes of a higher folder
// (diviva/constraints): they are selected by their registered class records and
// handed out as DezObject pointers; geometries are selected by their class.
#pragma once

#include <cstdint>

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/objects/dezset.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezAnimCurve;
class DezAnimEvaluator;
class DezAnimStack;
class DezGenericNode;
class DezGlobalCameraSettings;
class DezGlobalLightSettings;
class DezGlobalSettings;
class DezIOSettings;
class DezLayerContainer;
class DezNode;
class DezPose;
class DezSurfaceMaterial;
class DezTexture;
class DezVideo;

/// One take's time-warp entry: the time-warp set (time-warp id to curve node) and the
/// number of scene tables holding the entry. Scenes copied from one another share it.
struct DezTimeWarpEntry
{
    DezMultiMap mSet{20};
    int32_t mRefCount = 1;
};

class DezScene : public DezDocument
{
    DEZ_OBJECT_DECLARE(DezScene, DezDocument)

public:
    // Settings and evaluation.
    /// The root node made with the scene; never looked up again.
    DezNode* GetRootNode() const { return mRootNode; }
    /// The first member of class DezGlobalSettings; null when there is none.
    DezGlobalSettings* GetGlobalSettings();
    const DezGlobalSettings* GetGlobalSettings() const;
    DezGlobalLightSettings& GetGlobalLightSettings() { return *mGlobalLightSettings; }
    DezGlobalCameraSettings& GetGlobalCameraSettings() { return *mGlobalCameraSettings; }
    /// Makes the camera settings of every scene of the attribute's manager forget
    /// `attribute` as a producer camera or switcher; attributes call it while they are
    /// destroyed, so no scene keeps a freed camera.
    static void ForgetCameraInEveryScene(const DezNodeAttribute& attribute);

    /// Caches the stack; a change resets the evaluator (when one is set).
    void SetCurrentAnimationStack(DezAnimStack* stack);
    /// The cached stack; else the stack named by "ActiveAnimStackName" among two or
    /// more, or the first stack (null when none), which is then cached.
    DezAnimStack* GetCurrentAnimationStack();
    /// Stores the evaluator; no connection is made or removed.
    void SetAnimationEvaluator(DezAnimEvaluator* evaluator) { mAnimationEvaluator = evaluator; }
    DezAnimEvaluator* GetAnimationEvaluator() { return mAnimationEvaluator; }

    /// Below `node` (not `node` itself), sets flagged skeleton children of a
    /// non-skeleton parent from inherit type Rrs to RSrs.
    void FixInheritType(DezNode* node);

    /// The node attribute class of an attribute type (DezNodeAttribute for any other value).
    static DezClassId ConvertAttributeTypeToClassID(DezNodeAttribute::EType type);

    // Nodes.
    int GetNodeCount() const;
    /// Null outside [0, GetNodeCount()).
    DezNode* GetNode(int index);
    bool AddNode(DezNode* node);
    bool RemoveNode(DezNode* node);
    /// The first node member whose name is exactly `name`; null when none.
    DezNode* FindNodeByName(const DezString& name);

    // Geometries (members of class DezGeometry or derived).
    int GetGeometryCount() const;
    DezObject* GetGeometry(int index);
    bool AddGeometry(DezObject* geometry);
    bool RemoveGeometry(DezObject* geometry);

    // Materials.
    int GetMaterialCount() const;
    DezSurfaceMaterial* GetMaterial(int index);
    DezSurfaceMaterial* GetMaterial(const char* name);

    // Materials and textures between the connection form (node sources) and the array
    // form (layer element direct arrays), for every geometry of the scene.
    /// Index-mode material elements become index-to-direct over the first node's materials.
    void ReindexMaterialConnections();
    /// Material elements filled from, or re-indexed over, the first node's materials.
    void BuildMaterialLayersDirectArray();
    /// Texture elements of every channel re-indexed over the first node's textures.
    void BuildTextureLayersDirectArray();
    /// The same for the texture elements of one channel (a DezLayerElement::EType) of a geometry.
    void BuildTextureLayersDirectArrayForLayerType(DezLayerContainer* geometry, int type);
    /// Material elements' materials connected to the nodes; asset-referenced materials
    /// replaced by plain objects carrying the reference and destroyed; the elements
    /// of geometries no node uses removed.
    void ConnectMaterials();
    /// Texture elements' textures connected to the nodes; the elements of geometries
    /// no node uses removed.
    void ConnectTextures();
    /// The texture elements of one channel (a DezLayerElement::EType) of a geometry
    /// connected to one of its nodes.
    void ConnectTextureLayerElement(DezLayerContainer* geometry, int type, DezNode* node);
    bool AddMaterial(DezSurfaceMaterial* material);
    bool RemoveMaterial(DezSurfaceMaterial* material);
    /// Empties and frees the array, then fills it with the material members in order.
    void FillMaterialArray(DezArray<DezSurfaceMaterial*>& materials);

    // Textures.
    int GetTextureCount() const;
    DezTexture* GetTexture(int index);
    DezTexture* GetTexture(const char* name);
    bool AddTexture(DezTexture* texture);
    bool RemoveTexture(DezTexture* texture);
    /// Empties and frees the array, then fills it with the texture members in order.
    void FillTextureArray(DezArray<DezTexture*>& textures);

    // Videos.
    int GetVideoCount() const;
    DezVideo* GetVideo(int index);
    bool AddVideo(DezVideo* video);
    bool RemoveVideo(DezVideo* video);

    // Generic nodes.
    int GetGenericNodeCount() const;
    DezGenericNode* GetGenericNode(int index);
    DezGenericNode* GetGenericNode(const char* name);
    bool AddGenericNode(DezGenericNode* node);
    bool RemoveGenericNode(DezGenericNode* node);

    // Characters (members of class DezCharacter).
    int GetCharacterCount() const;
    DezObject* GetCharacter(int index);
    /// A new member character; its index, or -1 when the class cannot create objects.
    int CreateCharacter(const char* name);
    /// Destroys the character at the index (nothing when there is none).
    void DestroyCharacter(int index);

    // Control-set plugs (members of class DezControlSetPlug).
    int GetControlSetPlugCount() const;
    DezObject* GetControlSetPlug(int index);
    int CreateControlSetPlug(const char* name);
    void DestroyControlSetPlug(int index);

    // Character poses (members of class DezCharacterPose).
    int GetCharacterPoseCount() const;
    DezObject* GetCharacterPose(int index);
    int CreateCharacterPose(const char* name);
    void DestroyCharacterPose(int index);

    // Poses.
    int GetPoseCount() const;
    DezPose* GetPose(int index);
    bool AddPose(DezPose* pose);
    bool RemovePose(DezPose* pose);
    /// Disconnects the pose at the index; false when there is none.
    bool RemovePose(int index);
    /// Empties and frees the array, then fills it with the pose members in order.
    void FillPoseArray(DezArray<DezPose*>& poses);

    /// The number of curves on surface over every NURBS-surface member.
    int GetCurveOnSurfaceCount();

    // Whole-scene conversions and queries.
    /// Below and then at `node` (children first), turns inherit type Rrs under a
    /// parent other than the root into RSrs: the static scaling is divided by the
    /// parent's, and in every stack's first layer the scaling curves compensate the
    /// parent's. A stack without a first layer stops the walk before the type changes.
    void UpdateScaleCompensate(DezNode* node, DezIOSettings& settings);
    /// Replaces every node's NURBS surface by an equivalent older-kind NURBS.
    void ConvertNurbsSurfaceToNurbs();
    /// Regenerates (by control point) the normals of meshes whose normals are mapped
    /// by polygon vertex.
    void ConvertMeshNormals();
    /// Nodes carrying a NURBS curve lose their attribute.
    void ConvertNurbsCurvesToNulls();
    /// Every node sharing an attribute gets the AND of their "Show" values.
    void SyncShowPropertyForInstance();
    /// The box of the shown (and, with `selected`, selected) nodes' meshes at `time`.
    /// False when no node is shown (outputs untouched) or no node has a mesh.
    bool ComputeBoundingBoxMinMaxCenter(DezVector4& min, DezVector4& max, DezVector4& center, bool selected,
                                        const DezTime& time);

    // Take time-warp sets.
    /// A new empty time-warp set stored under the take name.
    DezMultiMap* AddTakeTimeWarpSet(const char* name);
    /// The time-warp set stored under the take name; null when none.
    DezMultiMap* GetTakeTimeWarpSet(const char* name);

    // Object hooks.
    /// Document part, light, camera and global settings, shared time-warp sets.
    DezObject& Copy(const DezObject& source) override;
    /// Destroys every member except the root node and the evaluator, and restores
    /// the settings; leaves a new "GlobalSettings" member.
    void Clear() override;
    /// A new scene with copied settings whose members are cloned through a clone set
    /// (a caller's DezMap from object to clone-set element when `set` is given).
    DezObject* Clone(ECloneType type = eDeepClone, DezObject* container = nullptr,
                     void* set = nullptr) const override;
    /// Destroys the scene at once with every object only it keeps alive; the scene
    /// pointer is invalid afterwards.
    void ForceKill();

    /// Clones the members of `source` into `clone` (the clone-set work of Clone): fills
    /// the clone set (`set`, a caller's DezMap from object to clone-set element, or
    /// one of its own when null) from the members and their dependents, and clones it
    /// into `clone`. False on failure. Installed by the clone-manager code.
    using MemberCloner = bool (*)(const DezScene& source, DezScene& clone, void* set);
    static void SetMemberCloner(MemberCloner cloner) { sMemberCloner = cloner; }
    /// The scene that holds a character pose's own nodes (null when none). Installed
    /// by the composition root (the pose class lives above the scene graph); ForceKill
    /// destroys those scenes after the poses.
    using PoseSceneReader = DezScene* (*)(DezObject& characterPose);
    static void SetPoseSceneReader(PoseSceneReader reader) { sPoseSceneReader = reader; }
    /// What the conversions need from the folders above the scene graph (settings,
    /// geometry conversion), installed by the composition root. A
    /// missing service (null; value-initialise the record) leaves its step undone.
    struct ConversionServices
    {
        /// The unit scale factor an import applied, from the settings' import units
        /// option; 1 when the settings do not hold it.
        double (*mImportUnitsScale)(DezIOSettings& settings);
        /// Replaces each node's NURBS surface by an older-kind NURBS (one converter for all).
        void (*mConvertNurbsSurfacesInPlace)(DezManager& manager, DezNode* const* nodes, int count);
    };
    static void SetConversionServices(const ConversionServices& services) { sConversionServices = services; }

    DezNode* mRootNode = nullptr;
    DezGlobalLightSettings* mGlobalLightSettings = nullptr;
    DezGlobalCameraSettings* mGlobalCameraSettings = nullptr;
    DezAnimEvaluator* mAnimationEvaluator = nullptr;
    DezAnimStack* mCurrentAnimationStack = nullptr;
    /// Take name to time-warp entry (an DezMultiMap followed by its reference count).
    DezCharPtrSet mTakeTimeWarpSet{20};

protected:
    ~DezScene() override;
    void Construct(const DezObject* source) override;
    void Destruct(bool recursive) override;

private:
    /// Frees the light and camera settings, releases the time-warp table, deletes the
    /// take infos and destroys a thumbnail used by nothing else.
    void ReleaseOwnedParts();
    /// Destroys every member, in member order, each with Destroy(recursive), as if
    /// member 0 were destroyed until none is left.
    void DestroyAllMembers(bool recursive);
    /// Disconnects the listed members (every member, in member order) from the scene,
    /// last first, as DisconnectAllSrcObject does.
    void DisconnectListedMembers(DezObject* const* members, int count);
    /// UpdateScaleCompensate's work on one node, its children done.
    void UpdateScaleCompensateOfNode(DezNode& node, DezIOSettings& settings);

    static inline MemberCloner sMemberCloner = nullptr;
    static inline PoseSceneReader sPoseSceneReader = nullptr;
    static inline ConversionServices sConversionServices{};
};

/// Releases the table's reference on every time-warp entry: entries no other table
/// holds are freed and removed; the table's storage is freed when it ends empty.
void DecreaseTimeWarpSetReferencesAndUpdate(DezCharPtrSet& table);

/// Marks `object` and, recursively, every source all of whose uses come from marked
/// objects. `counts` keeps the unaccounted uses of sources met but not marked.
void DezMarkObject(DezObject* object, DezMap<DezObject*, int>& counts, DezSet<DezObject*>& marked,
                   DezArray<DezObject*>& list);

/// Fills `list` with the scene, its members and every object only they use (in
/// marking order), then cuts the connections between that set and other objects.
void DezCleanUpConnectionsAtDestructionBoundary(DezScene* scene, DezArray<DezObject*>& list);

} // namespace diviva
