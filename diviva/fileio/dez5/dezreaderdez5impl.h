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

#include "diviva/fileio/dez7/dezreadershared.h"
#include "diviva/fileio/dez7/dezreaderframe.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diviva
{

class DezIO;
class DezIOSettings;
class DezImporter;
class DezManager;
class DezStatus;
class DezDocumentInfo;
class DezScene;
class DezNode;
class DezObject;
class DezProperty;
class DezTakeInfo;
class DezThumbnail;
class DezAnimLayer;
class DezReaderDez5;
class DezCharacter;
class DezCharacterPose;
class DezConstraint;
class DezPose;
class DezGenericNode;
class DezMesh;
class DezNurbs;
class DezPatch;
class DezSkin;
class DezCluster;
class DezSurfaceMaterial;
class DezFileTexture;
class DezVideo;
class DezCamera;
class DezCameraSwitcher;
class DezLight;
class DezMarker;
class DezNull;

/// The object types of one read in the order "Definitions" first names them.
using Dez5ObjectTypeList = std::vector<DezString>;

/// A node waiting for another node of a name (look-at target or up-vector node).
using Dez5NameWait = std::pair<std::string, DezNode*>;

class DezReaderDez5_Impl : public DezReaderFrame<DezReaderDez5_Impl>
{
public:
    DezReaderDez5_Impl(DezManager& manager, DezImporter& importer, DezReaderDez5* reader, DezStatus& status,
                       DezIOSettings* settings);
    ~DezReaderDez5_Impl();
    DezReaderDez5_Impl(const DezReaderDez5_Impl&) = delete;
    DezReaderDez5_Impl& operator=(const DezReaderDez5_Impl&) = delete;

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
    /// The read sequence; see DezReaderDez5::Read.
    bool Read(DezScene& scene, DezIO* io);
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

    // ---- Materials, textures and media (dezreaderdez5materials.cpp) ---------
    bool ReadSurfaceMaterial(DezSurfaceMaterial& material);
    bool ReadTexture(DezFileTexture& texture);
    bool ReadVideo(DezVideo& video);
    void RemoveDuplicateTextures(DezScene& scene);
    void RemoveDuplicateMaterials(DezScene& scene);
    bool ReadMedia(DezScene& scene, const char* folder);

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
    bool ReadCharacterPose(DezCharacterPose& pose);
    /// The "Pose" fields of character poses; `metPoses` tells whether bind or rest poses were met.
    bool ReadCharacterPose(DezScene& scene, bool& metPoses);
    bool ReadPose(DezScene& scene, DezPose& pose, bool bindPose);
    bool ReadPose(DezScene& scene);
    bool ReadConstraint(DezConstraint& constraint);

    // ---- State -----------------------------------------------------------
    DezIO* mIO = nullptr; ///< the open file's container (owned) or, during a nested read, the caller's
    DezManager* mManager;
    DezImporter* mImporter;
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
    DezArray<DezTakeInfo*> mTakeInfos;
    DezDocumentInfo* mSceneInfo = nullptr;
    DezAnimLayer* mAnimLayer = nullptr; ///< layer of the take being read; not owned
    bool mNestedRead = false; ///< the read in progress is a nested document in its caller's container
    /// Sources connected during the read of the "Connections" section.
    DezConnectedSources mConnected;
};

} // namespace diviva
