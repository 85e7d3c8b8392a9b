// The state and section readers of one DEZ 5 read, private to this folder.
//
// DezReaderDez5 (the plug-in) owns one DezReaderDez5_Impl. A DEZ 5 document comes
// in two layouts, chosen by the container's before-version-6 switch: the old one,
// where every model is a "Model" field of the main section and the hierarchy is
// given by "Children" name lists, and the object layout, with "Definitions",
// "Objects" and a connection section. The content readers of each kind of object
// live in a file of their own (see the groups below); those not written yet skip
// their blocks.
#pragma once

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezforward.h"
#include "diviva/fileio/dezkit/dezreaderframe.h"
#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace diviva
{

class DezReaderDez5;

/// The object types of one read in the order "Definitions" first names them.
using Dez5ObjectTypeList = std::vector<DezString>;

/// A node waiting for another node of a name (look-at target or up-vector node).
using Dez5NameWait = std::pair<std::string, DezNode*>;

/// A camera waiting for the texture named as its background file.
using Dez5CameraBackground = std::pair<std::string, DezCamera*>;

/// Enters the block of the named field; false (nothing left open) when it has none.
inline bool Dez5EnterBlock(DezIO& io, const char* name)
{
    if (!io.FieldReadBegin(name))
        return false;
    if (io.FieldReadBlockBegin())
        return true;
    io.FieldReadEnd();
    return false;
}

/// Leaves the block Dez5EnterBlock entered, and its field.
inline void Dez5LeaveBlock(DezIO& io)
{
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
}

/// Three doubles of the named field into `out`; false (out unchanged) when absent.
inline bool Dez5ReadDouble3(DezIO& io, const char* name, DezDouble3& out)
{
    if (!io.FieldReadBegin(name))
        return false;
    double values[3] = {0, 0, 0};
    io.FieldRead3D(values);
    io.FieldReadEnd();
    out = DezDouble3(values[0], values[1], values[2]);
    return true;
}

/// Index of the nodes below `root` by name, first match of a depth-first pre-order
/// search kept (the node DezNode::FindChild would find), built without recursion.
std::unordered_map<std::string, DezNode*> Dez5IndexSubtree(DezNode& root);

class DezReaderDez5_Impl : public DezReaderFrame<DezReaderDez5_Impl>
{
public:
    DezReaderDez5_Impl(DezManager& manager, DezImporter& importer, DezReaderDez5* reader, DezStatus& status,
                       DezIOSettings* settings);
    ~DezReaderDez5_Impl();
    DezReaderDez5_Impl(const DezReaderDez5_Impl&) = delete;
    DezReaderDez5_Impl& operator=(const DezReaderDez5_Impl&) = delete;

    /// DEZ 5 files are read without plug-in hooks: the front ignores its open flags
    /// and gives the plain reader's statistics, progress, axis system, frame rate and
    /// plug-in parameter answers.
    static constexpr bool kPluginHooks = false;

    // Options, corrupted status, password and take release: DezReaderFrame.
    // ---- Frame (dezreaderdez5.cpp) -------------------------------------------
    /// Whether the container reads the old layout.
    bool IsOldLayout() const;

    // ---- Options pass (dezreaderdez5options.cpp) ---------------------------
    /// See DezReaderDez5::GetReadOptions.
    bool GetReadOptions(DezIO* io, bool parse);
    /// The "Summary" of the last extension section that has one; `index` its section.
    bool ReadOptionsInExtensionSection(int& index);
    /// Counts, template mark, takes and scene information from the open main section.
    void ReadOptionsInMainSection();
    /// The scene information of a "SceneGenericPersistence" block.
    void ReadOptionsInGenericSection();
    /// The "Takes" block: the take list and the current take option.
    void ReadTakeOptions();
    /// The current "SceneInfo" record as document information (new, the caller's), or null.
    DezDocumentInfo* ReadSceneInfo();
    /// The open "SceneInfo" block as document information when `type` is "UserData" (any case).
    DezDocumentInfo* ReadSceneInfo(const DezString& type);
    /// The current "Thumbnail" record (new, the caller's), or null.
    DezThumbnail* ReadThumbnail();

    // ---- Read driver (dezreaderdez5read.cpp) --------------------------------
    /// The read sequence; see DezReaderFront::Read.
    bool Read(DezScene& scene, DezIO* io);
    /// The read of a scene document; "Document not supported" (false) for another.
    bool Read(DezDocument* document, DezIO* io);
    /// The steps of the driver that run once every section is in; false fails the read.
    bool ReadTail(DezScene& scene);
    /// The fix-ups a read scene takes at the end.
    void ApplySceneSteps(DezScene& scene);

    // ---- Definitions, objects and models (dezreaderdez5objects.cpp) ----------
    bool ReadDefinitionSection(DezScene& scene, Dez5ObjectTypeList& types);
    bool ReadObjectSection(DezScene& scene, const Dez5ObjectTypeList& types);
    bool ReadObject(DezScene& scene, const DezString& type, const DezString& subType, const DezString& name,
                    const DezString& fullName);
    /// Old layout: every "Model" field of the main section; false only on a corrupted block.
    bool ReadNode();
    /// One model block.
    bool ReadNode(DezNode& node);
    bool ReadNodeAttribute(DezNode& node);
    bool ReadGenericNode(DezGenericNode& node);
    /// Old layout: hierarchy, links, targets and up nodes; object layout: true.
    bool ReadHierarchy(DezNode& root);
    /// The model of that name (the first read), or null.
    DezNode* FindNode(const char* name) const;
    void ReadSceneGenericPersistenceSection(DezScene& scene);

    // ---- Properties and connections (dezreaderdez5properties.cpp) ------------
    bool ReadProperties(DezObject* object);
    bool ReadUserProperties(DezNode& node);
    bool ReadConnectionSection();

    // ---- Takes and animation (dezreaderdez5takes.cpp) ------------------------
    /// The selected takes into animation stacks; false fails the read.
    bool ReadAnimation(DezScene& scene);
    /// One take (its block entered) into a new animation stack with one layer.
    bool ReadTakeAnimation(DezScene& scene, DezTakeInfo* take);
    /// The time warps and object blocks of one take from `io` (the main file or a take file).
    bool ReadNodeAnimation(DezIO& io, DezScene& scene, DezTakeInfo* take);
    /// Every following "Channel" block into the curve-node tree (keys too unless `defaultsOnly`).
    void ReadAnimation(DezIO& io, void* curveNodeTree, bool defaultsOnly);
    /// The channels of one object block onto the object's properties in mAnimLayer.
    void ReadAnimation(DezIO& io, DezObject* object);
    /// The channel blocks following in a model block as the node's default values.
    void ReadNodeDefaultAttributes(DezNode& node);
    /// One property's value and, unless `defaultsOnly`, its curves in mAnimLayer from the tree.
    void TransferAnimation(void* curveNodeTree, DezProperty& property, bool defaultsOnly);
    /// Moves the take's keys and local time span to its import offset; always true.
    bool TimeShiftNodeAnimation(DezScene& scene, DezTakeInfo* take);

    // ---- Meshes, NURBS, patches, skins and clusters (dezreaderdez5geometry.cpp)
    bool ReadMesh(DezMesh& mesh);
    bool ReadNurb(DezNurbs& nurbs);
    bool ReadPatch(DezPatch& patch);
    bool ReadSkin(DezSkin& skin);
    bool ReadCluster(DezCluster& cluster);
    /// Old layout: gives the clusters of the node's skins their link nodes by name.
    bool ResolveLinks(DezNode& root, DezNode& node);
    /// Old-layout mesh fields, each on layer 0 of the mesh.
    bool ReadMeshNormals(DezMesh& mesh);
    bool ReadMeshPolyGroupIndex(DezMesh& mesh);
    /// False when the colours were dropped for counts or indices that do not fit.
    bool ReadMeshVertexColors(DezMesh& mesh);
    bool ReadMeshAssignation(DezMesh& mesh);
    bool ReadMeshMaterialsID(DezMesh& mesh);
    bool ReadMeshTexturesID(DezMesh& mesh);
    bool ReadMeshTextureType(DezMesh& mesh);
    bool ReadMeshTextureUV(DezMesh& mesh);
    bool ReadMeshTextureIndex(DezMesh& mesh);
    /// Gives the texture elements of old multi-layer meshes the textures their indices name.
    void CorrectTextureLayers(DezMesh& mesh);
    /// Materials, textures, links, shapes and texture layers of an old-layout geometry.
    bool ReadGeometry(DezGeometry& geometry);
    bool ReadGeometryMaterial(DezGeometry& geometry);
    bool ReadGeometryTexture(DezGeometry& geometry);
    /// False when a texture layer held a value it could not take.
    bool ReadGeometryLayer(DezGeometry& geometry);
    bool ReadGeometryTextureLayer(DezGeometry& geometry, int layer);
    /// Object layout: the typed layer-element blocks and the "Layer" blocks placing them.
    bool ReadLayerElements(DezGeometry& geometry);
    /// The default layer of NURBS and patches.
    bool GenerateParametricGeometryLayer(DezGeometry& geometry);
    /// Every "Link" of the geometry as a cluster of one new skin.
    bool ReadGeometryLinks(DezGeometry& geometry);
    /// One blend shape with a channel per "Shape" of the geometry; false when an object cannot be made.
    bool ReadGeometryShapes(DezGeometry& geometry);
    bool ReadShape(DezShape& shape, DezGeometry& base);

    // ---- Materials, textures and media (dezreaderdez5materials.cpp) ---------
    /// One material. Old layout: the caller has begun the geometry's "Material"
    /// field (and ends it); its value names the material, its block holds the
    /// colours. Object layout: inside the object's block.
    bool ReadSurfaceMaterial(DezSurfaceMaterial& material);
    /// One file texture; positioned as ReadSurfaceMaterial, on a "Texture" field in the old layout.
    bool ReadTexture(DezFileTexture& texture);
    /// One "Video" object (object layout; the old layout reads nothing); true with a file name.
    bool ReadVideo(DezVideo& video);
    /// Merges equal file textures into the first; layers and names then point to it.
    void RemoveDuplicateTextures(DezScene& scene);
    /// Merges equal materials into the first (old layout only); layers and names then point to it.
    void RemoveDuplicateMaterials(DezScene& scene);
    /// The old layout's "Media" section and the file names it gives to textures,
    /// camera backgrounds and light gobos; always true.
    bool ReadMedia(DezScene& scene, const char* folder);
    /// The file name of the open "Video" clip block (extracted when embedded).
    DezString ReadMediaClip();
    /// The first of the file name and the relative one, made absolute, that exists; else the file name.
    DezString FindFile(const DezString& fileName, const DezString& relativeFileName);
    /// The shared record readers' view of this read.
    DezShadingRead ShadingRead();
    /// Entries of the object map naming a removed duplicate name its survivor.
    template <class T> void ForgetDuplicates(const std::unordered_map<T*, T*>& removed);

    // ---- Cameras, lights, markers and global settings (dezreaderdez5settings.cpp)
    bool ReadNull(DezNull& null);
    bool ReadMarker(DezMarker& marker);
    bool ReadLight(DezLight& light);
    bool ReadCamera(DezCamera& camera);
    bool ReadCameraSwitcher(DezCameraSwitcher& switcher);
    /// The scene's camera switcher from the main section.
    void ReadCameraSwitcher(DezScene& scene);
    bool ReadGobo(DezScene& scene);
    bool ReadGlobalLightSettings(DezScene& scene);
    bool ReadGlobalCameraAndTimeSettings(DezScene& scene);
    bool ReadGlobalTimeSettings(DezScene& scene);
    bool ReadGlobalCameraSettings(DezScene& scene);
    bool ResolveCameraBackgrounds(DezScene& scene);

    // ---- Characters, control sets, poses and constraints (dezreaderdez5characters.cpp)
    bool ReadCharacter(DezScene& scene);
    bool ReadCharacter(DezCharacter& character, int& inputType, int& inputIndex);
    /// The "PARAM" blocks onto the character's properties.
    void ReadFilterSet(DezCharacter& character);
    /// The open control-set block: type, locks, links and effectors.
    void ReadControlSet(DezControlSet& set);
    /// The open link block into the set's link of that node id, when it names something.
    void ReadControlSetLink(DezControlSet& set, int nodeId);
    /// The open "LINK" block of an "EFFECTOR" block.
    void ReadEffector(DezControlSet& set);
    /// The open "LINK" block of an "EFFECTOR_AUX1" block.
    void ReadEffectorAux(DezControlSet& set);
    /// The nested document in the pose's "PoseScene" block; false when there is none or it fails.
    bool ReadCharacterPose(DezCharacterPose& pose);
    /// The "Pose" fields of character poses; `metPoses` tells whether bind or rest poses were met.
    bool ReadCharacterPose(DezScene& scene, bool& metPoses);
    /// Every unread "Pose" field: bind and rest poses, and character poses when asked;
    /// whether bind or rest poses were met.
    bool ReadPoseFields(DezScene& scene, bool characterPoses);
    bool ReadPose(DezScene& scene, DezPose& pose, bool bindPose);
    bool ReadPose(DezScene& scene);
    bool ReadConstraint(DezConstraint& constraint);

    /// Adds one line to the notes of the read, unless it is a nested document's.
    void Notify(const DezString& detail);
    /// Names each model read that the connections placed under no object, so that it is
    /// not part of the scene's tree.
    void NotifyUnplacedNodes(const DezScene& scene);

    // ---- State -----------------------------------------------------------
    DezIO* mIO = nullptr; ///< the open file's container (owned) or, during a nested read, the caller's
    DezManager* mManager;
    DezImporter& mImporter; ///< the importer the reader was made for
    DezReaderDez5* mReader;
    DezStatus* mStatus;
    DezIOSettings* mIOSettings;
    /// Every model read, in reading order.
    std::vector<DezNode*> mNodeNames;
    /// Name to the first model read of that name.
    std::unordered_map<std::string, DezNode*> mNodeIndex;
    std::vector<Dez5NameWait> mTargetNames;
    std::vector<Dez5NameWait> mUpNodeNames;
    /// Object name to object (full names in the object layout, plain names in the old one).
    std::unordered_map<std::string, DezObject*> mObjectMap;
    /// Full names of every record met in the "Objects" section, read or not.
    std::unordered_set<std::string> mNamesMet;
    /// Whether a "Model" record was met in the "Objects" section.
    bool mModelsMet = false;
    /// Whether the "Connections" section was found.
    bool mConnectionsMet = false;
    DezArray<DezTakeInfo*> mTakeInfos;
    DezDocumentInfo* mSceneInfo = nullptr;
    DezAnimLayer* mAnimLayer = nullptr; ///< layer of the take being read; not owned
    /// Cameras waiting for their background textures, in reading order; emptied by
    /// ResolveCameraBackgrounds and at the start of every read.
    std::vector<Dez5CameraBackground> mCameraBackgrounds;
    /// Textures of the geometry being read, in file order; emptied after each node attribute.
    std::vector<DezFileTexture*> mGeometryTextures;
    bool mNestedRead = false; ///< the read in progress is a nested document in its caller's container
    /// Sources connected during the read of the "Connections" section.
    DezConnectedSources mConnected;
};

} // namespace diviva
