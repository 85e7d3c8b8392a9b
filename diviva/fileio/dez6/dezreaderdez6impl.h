// The state and section readers of one DEZ 6 read, private to this folder.
//
// DezReaderDez6 (the plug-in) owns one DezReaderDez6_Impl. The sections of the
// file are read here by name through the DezIO of the open file: references and
// definitions with their property templates, the objects by full name, property
// blocks, connections, and the options passes. The content readers of each kind
// of object live in a file of their own (see the groups below), each replacing
// a reader that so far reads only the object's property block.
#pragma once

#include "diviva/fileio/dezkit/dezforward.h"
#include "diviva/fileio/dezkit/dezreaderframe.h"
#include "diviva/fileio/dezkit/dezreadershading.h"
#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace diviva
{

class DezReaderDez6;

/// One entry of the object-type list of a "Definitions" section.
struct Dez6ObjectTypeInfo
{
    DezString mTypeName;   ///< the record name of objects of this type in "Objects"
    DezString mSecondName; ///< stays empty in this reader
    DezString mThirdName;  ///< stays empty in this reader
};

/// Position, up vector and look-at point of the camera fields a "Model" block just read.
struct Dez6LastCamera
{
    DezVector4 position; ///< the camera's "Position"
    DezVector4 up;       ///< the camera's "UpVector"
    DezVector4 lookAt;   ///< the camera's "InterestPosition"
};

/// The object types of one read, in "ObjectType" order, each type name once.
using Dez6ObjectTypeList = std::vector<Dez6ObjectTypeInfo>;

/// Moves a link the file makes from a deformer, a weighted map, or a texture of a
/// light or camera, to a node onto the node's attribute (null when it has none).
void ConvertConnectionSrcDst(DezObject*& source, DezObject*& destination);

class DezReaderDez6_Impl : public DezReaderFrame<DezReaderDez6_Impl>
{
public:
    DezReaderDez6_Impl(DezManager& manager, DezImporter& importer, DezReaderDez6* reader, DezStatus& status,
                       DezIOSettings* settings);
    ~DezReaderDez6_Impl();
    DezReaderDez6_Impl(const DezReaderDez6_Impl&) = delete;
    DezReaderDez6_Impl& operator=(const DezReaderDez6_Impl&) = delete;

    /// The front serves the plug-in hooks from this state: open-time passes,
    /// statistics, progress, axis system, frame rate, plug-in parameter blocks.
    static constexpr bool kPluginHooks = true;
    /// The axis system and unit (Y-up, centimetres until a global-settings pre-read).
    void GetAxisInfo(DezAxisSystem& axisSystem, DezSystemUnit& systemUnit) const
    {
        axisSystem = mAxisSystem;
        systemUnit = mSystemUnit;
    }
    /// The frame rate; false while no global-settings pre-read gave one.
    bool GetFrameRate(DezTime::EMode& timeMode) const
    {
        if (mTimeMode == 0)
            return false;
        timeMode = static_cast<DezTime::EMode>(mTimeMode);
        return true;
    }
    /// The object's property block from the current record (no node-attribute
    /// records); nothing without an open file.
    void ReadPluginParameters(DezObject& parameters)
    {
        if (mIO)
            ReadPropertiesAndFlags(&parameters, false);
    }

    // Options, corrupted status, password and take release: DezReaderFrame.

    // ---- Options passes (dezreaderdez6options.cpp) -------------------------
    /// Axis system, unit and time mode from the "GlobalSettings" object of the main section.
    void ReadGlobalSettingsInMainSection();
    /// The "Definitions" counts, then the "Summary" counts not already there.
    void ReadDefinitionSectionForStats();
    /// See DezReaderDez6::GetReadOptions.
    bool GetReadOptions(DezIO* io, bool parse);
    /// The "Summary" of the last extension section that has one; `section` its index.
    bool ReadOptionsInExtensionSection(int& section);
    /// Counts, template mark and takes from the main section.
    void ReadOptionsInMainSection();
    /// The "Takes" block: the take list and the current take option.
    void ReadTakeOptions();
    /// The current "SceneInfo" record as document information (new, the caller's), or null.
    DezDocumentInfo* ReadSceneInfo();
    /// The open "SceneInfo" block as document information when `type` is "UserData" (any case).
    DezDocumentInfo* ReadSceneInfo(const DezString& type);
    /// The current "Thumbnail" record (new, the caller's), or null.
    DezThumbnail* ReadThumbnail();
    /// Index of the first entry equal to `text`; -1 when none.
    static int FindString(const char* text, const DezArray<DezString*>& list);

    // ---- Read driver (dezreaderdez6read.cpp) --------------------------------
    /// The read sequence; see DezReaderDez6::Read.
    bool Read(DezDocument* document, DezIO* io);
    /// Description, references, definitions, objects, media, settings, connections, animation.
    bool ReadSections(DezDocument* document, DezScene* scene);
    /// The "Version5" block's light, time and camera settings.
    void ReadVersion5Settings(DezScene& scene);
    /// The cycle check (failing the read) and the geometry repair pass.
    bool CheckReadScene();
    /// The "Document" record's "Name" into `name`; always true.
    bool ReadDescriptionSection(DezDocument* document, DezString& name);
    /// The steps a read scene takes once every section is in.
    void ApplySceneSteps(DezScene& scene);

    // ---- References and definitions (dezreaderdez6definitions.cpp) ----------
    bool ReadReferenceSection(DezDocument* document, KTypeReadReferences& references);
    bool ReadDefinitionSection(DezDocument* document, Dez6ObjectTypeList& types);

    // ---- Objects (dezreaderdez6objects.cpp) -------------------------------
    bool ReadObjectSection(DezDocument* document, const Dez6ObjectTypeList& types, KTypeReadReferences& references);
    bool ReadObject(DezDocument* document, const DezString& type, const DezString& subType,
                    const DezString& objectName, const DezString& fullName, DezObject* reference,
                    KTypeReadReferences& references);
    /// The sub-type a "Model" record is read as: an empty one is "CameraSwitcher" for
    /// the object name "Camera Switcher", else "Mesh".
    static DezString ModelSubType(const DezString& objectName, const DezString& subType);
    /// The object of a full name in the object map, or null.
    DezObject* FindObject(const char* fullName) const;
    /// Enters the object under its full name; an existing name keeps its first object.
    void AddObject(const DezString& fullName, DezObject* object);
    /// Drops every map entry holding the object.
    void RemoveObject(const DezObject* object);
    /// Adds one line to the notes of the read (shown by callers that collect them).
    void Notify(const DezString& detail);
    /// Names each "Model" node read that the connections placed under no object, so
    /// that it is not part of the scene's tree.
    void NotifyUnplacedNodes(const DezScene& scene);
    /// A reference clone of `reference` when it is of class `classId` (the reference
    /// itself when its content does not load), else a new object; merged with its template.
    DezObject* CreateOrCloneReference(const DezString& name, DezObject* reference, const DezClassId& classId);
    template <class T> T* CreateOrCloneReference(const DezString& name, DezObject* reference)
    {
        DezObject* object = CreateOrCloneReference(name, reference, T::ClassId);
        return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
    }
    /// The generic row: an object of the type's run-time class holding only its properties.
    DezObject* ReadGenericObject(DezDocument* document, const DezString& type, const DezString& subType,
                                 const DezString& name, const DezString& fullName, DezObject* reference,
                                 const DezClassId& base);
    /// Map entry, then the object connected to the document.
    void RegisterAndConnect(DezDocument* document, const DezString& fullName, DezObject* object);
    /// Makes (or clones) a T, reads it with `read` and registers and connects it
    /// whatever the reader says.
    template <class T>
    void ReadRecord(DezDocument* document, const DezString& name, const DezString& fullName, DezObject* reference,
                    bool (DezReaderDez6_Impl::*read)(T&))
    {
        if (T* object = CreateOrCloneReference<T>(name, reference))
        {
            (this->*read)(*object);
            RegisterAndConnect(document, fullName, object);
        }
    }
    /// Makes (or clones) a geometry T and reads it: kept when the reader accepts it
    /// (map, then the scene or the document), destroyed otherwise.
    template <class T>
    void ReadGeometryRecord(DezDocument* document, const DezString& name, const DezString& fullName,
                            DezObject* reference, bool (DezReaderDez6_Impl::*read)(T&))
    {
        if (T* geometry = CreateOrCloneReference<T>(name, reference))
            KeepGeometry(document, fullName, geometry, (this->*read)(*geometry));
    }
    void KeepGeometry(DezDocument* document, const DezString& fullName, DezObject* geometry, bool read);

    // ---- Property blocks (dezreaderdez6properties.cpp) -----------------------
    /// The "Properties70" or "Properties60" block of the current record into the
    /// object; false when the record has neither.
    bool ReadProperties(DezObject* object, bool nodeAttributeSwitch);
    /// Reports progress for the object (unless paused), then ReadProperties.
    bool ReadPropertiesAndFlags(DezObject* object, bool nodeAttributeSwitch = true);
    /// A blob value: its size, then its block of chunks; false drops it.
    bool ReadBlob(DezBlob& blob);

    // ---- Connections (dezreaderdez6connections.cpp) ------------------------
    bool ReadConnectionSection(DezDocument* document);

    // ---- Nodes and node attributes (dezreaderdez6nodes.cpp) -----------------
    /// One "Model" block into the node: fields, attribute, properties, producer-camera repair; true.
    bool ReadNode(DezNode& node, const DezString& subType, KTypeReadReferences& references);
    /// The node's attribute: shared by "NodeAttributeName", cloned from "NodeAttributeRefTo" or
    /// made; `isNew` false when shared or none; false when the shared name is no attribute.
    bool ReadNodeAttribute(DezNode& node, const DezString& subType, bool& isNew, KTypeReadReferences& references);
    /// The attribute a sub-type names, read from the block and entered under `fullName`
    /// (unless empty); null for an unknown sub-type or a geometry that fails its read.
    DezObject* ReadNodeAttribute(const DezString& subType, const DezString& objectName, const DezString& fullName,
                                 DezObject* reference);
    /// Every attribute property whose name and type the node also holds takes the node's value.
    static void CopyNodeValuesToAttribute(DezNode& node, DezNodeAttribute& attribute);
    bool ReadNull(DezNull& null);
    bool ReadMarker(DezMarker& marker);
    /// The camera's legacy fields; its position, up vector and look-at point become the last camera's.
    bool ReadCamera(DezCamera& camera);
    bool ReadCameraStereo(DezCameraStereo& camera);
    /// The embedded precomputation file of a stereo camera, when the options allow.
    void ReadCameraStereoPrecomp(DezCameraStereo& camera);
    /// The light's fields by "LightTypeVersion", then its type and cast switch.
    bool ReadLight(DezLight& light);
    bool ReadCameraSwitcher(DezCameraSwitcher& switcher);
    /// The scene's camera switcher from the main section.
    void ReadCameraSwitcher(DezScene& scene);

    // ---- Geometry (dezreaderdez6geometry.cpp) -------------------------------
    bool ReadMesh(DezMesh& mesh);
    bool ReadSubdiv(DezSubDiv& subdiv);
    bool ReadNurb(DezNurbs& nurbs);
    bool ReadNurbsSurface(DezNurbsSurface& surface);
    bool ReadPatch(DezPatch& patch);
    bool ReadNurbsCurve(DezNurbsCurve& curve);
    bool ReadTrimNurbsSurface(DezTrimNurbsSurface& surface);
    bool ReadBoundary(DezBoundary& boundary);
    /// Layer elements, deformer links and shapes of the geometry block.
    void ReadGeometryExtras(DezGeometryBase& geometry);
    /// `result`, or the strict geometry-data check when it is true and checks are on.
    bool ValidateGeometry(DezGeometry& geometry, bool result);

    // ---- Layer elements (dezreaderdez6layers.cpp) ----------------------------
    /// Every layer-element block of the geometry block, then its "Layer" blocks; always true.
    bool ReadLayerElements(DezGeometryBase& geometry);

    // ---- Deformers (dezreaderdez6deformers.cpp) -----------------------------
    bool ReadSkin(DezSkin& skin);
    bool ReadCluster(DezCluster& cluster);
    bool ReadVertexCacheDeformer(DezVertexCacheDeformer& deformer);
    /// The deformer links held inside a geometry block.
    bool ReadGeometryLinks(DezGeometryBase& geometry);
    /// The shapes held inside a geometry block.
    bool ReadGeometryShapes(DezGeometryBase& geometry);
    /// One "Shape" block: the base's points and normals with the block's offsets.
    bool ReadShape(DezShape& shape, DezGeometry& base);
    /// A mesh shape's normals: the base's, with the block's "Normals" offsets.
    void ReadShapeNormals(DezShape& shape, DezGeometry& base, const std::vector<int>& index);

    // ---- Selections, containers and generic nodes (dezreaderdez6selections.cpp)
    bool ReadContainer(DezContainer& container);
    bool ReadGenericNode(DezGenericNode& node);
    bool ReadSelectionNode(DezSelectionNode& node);
    bool ReadSelectionSet(DezSelectionSet& set);
    /// The fields of a geometry weighted map; no object record dispatches to it.
    bool ReadGeometryWeightedMap(DezGeometryWeightedMap& map);

    // ---- Post-read geometry fix-ups (dezreaderdez6fixups.cpp) ----------------
    void RebuildTrimRegions(DezScene& scene);
    void SetSubdivision(DezScene& scene);
    void ConvertShapeDeformProperty(DezScene& scene);
    void RebuildLayeredTextureAlphas(DezScene& scene);

    // ---- Materials, textures, media and bindings (dezreaderdez6materials.cpp)
    /// This read's handle for the shading readers both DEZ readers share.
    DezShadingRead ShadingRead();
    /// A new (or cloned) material of the shading model, filled from the block; null on failure.
    DezSurfaceMaterial* ReadSurfaceMaterial(const DezString& name, const DezString& shadingModel,
                                            DezSurfaceMaterial* reference);
    bool ReadFileTexture(DezFileTexture& texture);
    bool ReadLayeredTexture(DezLayeredTexture& texture);
    bool ReadThumbnail(DezThumbnail& thumbnail);
    bool ReadVideo(DezVideo& video);
    bool ReadCache(DezCache& cache);
    bool ReadImplementation(DezImplementation& implementation);
    bool ReadBindingTable(DezBindingTable& table);
    bool ReadBindingOperator(DezBindingOperator& op);
    bool ReadCollection(DezCollection& collection);
    bool ReadDocument(DezDocument& document);
    /// The "Media" section: file names resolved after the objects.
    bool ReadMedia(DezDocument* document, const char* folder);
    /// Removes every later texture equal to an earlier one of the scene (map entry
    /// and object too) and points the geometries' texture elements at the kept one.
    void RemoveDuplicateTextures(DezScene& scene);
    /// Direct-array references of the geometries' texture channels (layers not
    /// indexed) to a removed texture become its kept texture.
    static void ReplaceTextures(DezScene& scene, const std::unordered_map<DezTexture*, DezTexture*>& replaced);
    /// Materials are left as they are.
    void RemoveDuplicateMaterials(DezScene& scene);

    // ---- Global settings (dezreaderdez6settings.cpp) ------------------------
    bool ReadGlobalSettings(DezGlobalSettings& settings);
    bool ReadGlobalLightSettings(DezScene& scene);
    bool ReadGlobalTimeSettings(DezScene& scene);
    bool ReadGlobalCameraSettings(DezScene& scene);
    /// "Model::" and a producer camera's or the camera switcher's name: that name; else unchanged.
    static DezString ConvertCameraName(const DezString& name);

    // ---- Takes and animation (dezreaderdez6takes.cpp) -----------------------
    /// The selected takes into animation stacks; false fails the read.
    bool ReadDocumentAnimation(DezDocument* document);
    /// The open "Take" block into the take's stack (from its take file when it names
    /// one); false when the stack cannot be made or the take file does not open.
    bool ReadTakeAnimation(DezScene& scene, DezTakeInfo* take);
    /// Layers, time warps, thumbnail and the object blocks of a take from `io`; true.
    bool ReadNodeAnimation(DezIO& io, DezScene& scene, DezAnimStack& stack, DezTakeInfo* take);
    /// "LayerNames" into the take's layer records and current layer.
    void ReadLayers(DezIO& io, DezTakeInfo* take);
    /// "TimeWarps": each warp's tree kept for the take, its curve added to the take set.
    void ReadTimeWarps(DezIO& io, DezMultiMap& takeSet, DezScene& scene);
    /// The "Channel" fields of an object's block; `transform` maps "T", "R", "S" to the
    /// node's local transform properties.
    void ReadObjectAnimation(DezIO& io, DezObject* object, DezAnimStack& stack, bool transform);
    /// One channel tree into the property's curve nodes of the stack's layers.
    void ReadPropertyAnimation(DezIO& io, DezProperty* property, DezAnimStack& stack);
    /// The take's import offset applied to the stack's node curves and local span; true.
    bool TimeShiftNodeAnimation(DezScene& scene, DezAnimStack& stack, int offsetType, DezTime offset);

    // ---- Poses, characters and constraints (dezreaderdez6poses.cpp) ---------
    bool ReadPose(DezScene& scene, DezPose& pose, bool bindPose);
    bool ReadCharacterPose(DezCharacterPose& pose);
    bool ReadCharacter(DezCharacter& character, int& unused1, int& unused2);
    bool ReadConstraint(DezConstraint& constraint);

    // ---- State -----------------------------------------------------------
    DezIO* mIO = nullptr; ///< the field reader of the open file (owned) or the one a read was given
    DezManager* mManager;
    DezImporter& mImporter; ///< the importer the reader was made for
    DezReaderDez6* mReader;
    DezStatus* mStatus;
    DezIOSettings* mIOSettings;
    /// The "Model" nodes read, by name (byte order; equal names keep their reading order).
    std::multimap<std::string, DezNode*> mNodes;
    /// Full object name ("Model::Scene") to object; the first object of a name stays.
    std::unordered_map<std::string, DezObject*> mObjectMap;
    /// Full names of every record met in the "Objects" section, read or not.
    std::unordered_set<std::string> mNamesMet;
    /// Whether the "Connections" section was found.
    bool mConnectionsMet = false;
    /// Full name of the record of the "Objects" section being read, or null.
    const DezString* mRecordName = nullptr;
    bool mParseGlobalSettings = false;
    DezAxisSystem mAxisSystem = DezAxisSystem::MayaYUp;
    DezSystemUnit mSystemUnit = DezSystemUnit::cm;
    int mTimeMode = 0; ///< DezTime::EMode; 0 until a global-settings pre-read
    bool mParseStatistics = true;
    std::unique_ptr<DezStatisticsDez> mStatistics;
    DezArray<DezTakeInfo*> mTakeInfos;
    DezDocumentInfo* mSceneInfo = nullptr;
    DezAnimLayer* mCurrentAnimLayer = nullptr; ///< kept by the take reader; not owned
    /// Time-warp identifier to its legacy tree while one take is read (trees owned then).
    DezMultiMap mTimeWarpMap;
    /// Each time-warp tree of the take being read to its first identifier.
    std::unordered_map<void*, int> mTimeWarpIds;
    /// The scene's time-warp set of the take being read; null between takes.
    DezMultiMap* mTakeTimeWarpSet = nullptr;
    ClassTemplateMap mTemplates;
    DezProgress* mProgress = nullptr;
    bool mProgressPaused = true;
    /// Strict data checks (off with "RelaxedDezCheck" at construction).
    bool mStrict = true;
    std::unique_ptr<DezSceneCheckUtility> mSceneCheck;
    /// Sources connected during the read of the "Connections" section.
    DezConnectedSources mConnected;
    /// The camera fields of the "Model" block being read; none outside it or when it has none.
    std::optional<Dez6LastCamera> mLastCamera;
};

} // namespace diviva
