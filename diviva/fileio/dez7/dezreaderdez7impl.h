// The state and section readers of one DEZ 7 read, private to this folder.
//
// DezReaderDez7 (the plug-in) owns one DezReaderDez7_Impl. The sections of the
// file are read here by name through the DezIO of the open file: documents,
// references and definitions with their property templates, the objects with
// their identifiers, property blocks, connections and takes, the global
// settings, statistics and options passes, and embedded files.
#pragma once

#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/fileio/dez7/dezfileobjectids.h"
#include "diviva/fileio/dezkit/dezforward.h"
#include "diviva/fileio/dezkit/dezreaderframe.h"
#include "diviva/fileio/dezkit/dezreadershading.h"
#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace diviva
{

class DezReaderDez7;
template <class T> class DezLayerElementArrayTemplate;

/// Writes bytes into a file, creating its folder.
class DezBinaryFileTarget : public DezBinaryTarget
{
public:
    /// A file at `relative` inside the media folder `folder`.
    DezBinaryFileTarget(const DezString& folder, const DezString& relative) : mFolder(folder), mRelative(relative) {}
    /// Opens the file (once: a second call keeps it).
    bool Initialize(int totalSize) override;
    bool AppendData(const char* data, int length) override;
    /// Publishes the complete file under its name; false when that fails.
    bool Commit() { return mFile.Commit(); }

private:
    DezString mFolder;
    DezString mRelative;
    DezContainedFile mFile; // removed again unless committed
};

/// The text with its "|" token at `index` replaced; "" for a text without tokens.
DezString ReplaceStringToken(const DezString& text, int index, const DezString& replacement);

/// Whether an embedded file's name stays inside the media folder: relative and
/// without ".." parts.
bool DezIsContainedRelativePath(const char* name);

/// Unless the upper-cased extension is "TIF" or "TIFF": deletes the file of that
/// name and, when the name holds a ".", replaces everything from the last "." by ".tif".
void ForceFileNameExtensionToTif(DezString& fileName);

class DezReaderDez7_Impl : public DezReaderFrame<DezReaderDez7_Impl>
{
public:
    DezReaderDez7_Impl(DezManager& manager, DezImporter& importer, DezReaderDez7* reader, DezStatus& status,
                       DezIOSettings* settings);
    ~DezReaderDez7_Impl();
    DezReaderDez7_Impl(const DezReaderDez7_Impl&) = delete;
    DezReaderDez7_Impl& operator=(const DezReaderDez7_Impl&) = delete;

    /// The front serves the plug-in hooks from this state: open-time passes,
    /// statistics, progress, axis system, frame rate, plug-in parameter blocks.
    static constexpr bool kPluginHooks = true;
    /// The axis system and unit of the global settings read so far.
    void GetAxisInfo(DezAxisSystem& axisSystem, DezSystemUnit& systemUnit) const;
    /// The frame rate of the global settings read so far; false while it is the default mode.
    bool GetFrameRate(DezTime::EMode& timeMode) const;
    /// The object's property block from the current record.
    void ReadPluginParameters(DezObject& parameters) { ReadPropertiesAndFlags(&parameters); }

    // Options, corrupted status, password and take release: DezReaderFrame.

    // ---- Frame ----------------------------------------------------------
    /// The read sequence; see DezReaderDez7::Read.
    bool Read(DezDocument* document, DezIO* io);
    /// Description, references, definitions, objects, connections and animation.
    bool ReadSections(DezDocument* document);
    /// Each curve node driving one property takes that property's layer type.
    static void SetCurveNodeLayerTypes(DezScene& scene);
    /// The cycle check (failing the read) and the geometry repair pass.
    bool CheckReadScene();
    /// Names on the user notification each array of the record just read whose
    /// stored count differed from what it held or whose stream could not be inflated.
    void NotifyArrays(const DezString& type, const DezString& name);
    /// Names on the user notification the record types of the current objects block
    /// that `typeNames` (the types the definitions list) leaves unread.
    void NotifyUndefinedTypes(const std::vector<DezString>& typeNames);
    /// Adds `detail` to the manager's user notification, when it has one.
    void Notify(const DezString& detail);
    /// Status "damaged or cut short" for a file whose records end early or cannot be
    /// parsed, in place of what the damage led to (a refused array keeps its own).
    void SetCutShort();

    // ---- Documents, references, definitions -----------------------------
    bool ReadDescriptionSection(DezDocument* document);
    DezDocument* CreateChildDocument(const DezString& className, const DezString& name, bool hasRootNode);
    void RegisterRootNodeId(DezDocument* document, long long id);
    DezDocumentInfo* ReadDocumentInfo();
    DezDocumentInfo* ReadDocumentInfo(const DezString& type);
    DezThumbnail* ReadThumbnail();
    bool ReadReferenceSection(DezDocument* document, KTypeReadReferences& references);
    void FieldReadDocumentPath(DezString& rootName, DezString& path, DezString& lastName);
    bool ReadDefinitionSection(DezDocument* document, std::vector<DezString>& typeNames);
    static void OrderTypeInfoSection(std::vector<DezString>& typeNames);

    // ---- Objects and identifiers ----------------------------------------
    bool ReadObjectSection(DezDocument* document, std::vector<DezString>& typeNames,
                           KTypeReadReferences& references);
    bool ReadObject(DezDocument* document, const DezString& type, const DezString& subType,
                    const DezString& name, long long id, DezObject* reference, KTypeReadReferences& references);
    void AddObjectId(long long id, DezObject* object);
    DezObject* GetObjectFromId(long long id) const;
    /// Forgets every identifier that names one of the objects.
    void RemoveObjectIds(const std::unordered_set<const DezObject*>& objects);
    /// The class for a DEZ type and sub-type, deriving from `base` when a new one is made.
    /// A new run-time class is named type "_" sub-type and takes the base's allocator.
    DezClassId CheckRuntimeClass(const DezString& type, const DezString& subType, const DezClassId& base);
    template <class T> DezClassId CheckRuntimeClass(const DezString& type, const DezString& subType)
    {
        return CheckRuntimeClass(type, subType, T::ClassId);
    }
    /// A reference clone of `reference` when it is of class `classId`, else a new object.
    DezObject* CreateOrCloneReference(const DezString& name, DezObject* reference, const DezClassId& classId,
                                      const char* className = nullptr, bool testClass = true);
    template <class T>
    T* CreateOrCloneReference(const DezString& name, DezObject* reference, const char* className = nullptr)
    {
        DezObject* object = CreateOrCloneReference(name, reference, T::ClassId, className);
        return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
    }
    /// A reference clone of `reference`, else a new object of the class merged with its template.
    DezObject* CreateGenericObject(const DezString& name, DezObject* reference, const DezClassId& classId);
    /// The generic row: an object of the type's class holding only its properties.
    DezObject* ReadGenericObject(DezDocument* document, const DezString& type, const DezString& subType,
                                 const DezString& name, long long id, DezObject* reference, const DezClassId& base);
    void RegisterAndConnect(DezDocument* document, long long id, DezObject* object);

    // ---- Property blocks ------------------------------------------------
    bool ReadProperties(DezObject* object);
    /// The data type of a type name of a property record (undefined when none):
    /// the few names a file uses are remembered, so that each record costs a
    /// short compare, not a registry search.
    DezDataType DataTypeFromName(const char* name);
    bool ReadPropertiesAndFlags(DezObject* object);
    /// The property block alone, as the reader of a record of that kind.
    bool ReadPropertyBlock(DezObject& object) { return ReadPropertiesAndFlags(&object); }

    // ---- Connections and takes ------------------------------------------
    bool ReadConnectionSection(DezDocument* document);
    /// Breaks each loop of node parents at one link, and places nodes the file made
    /// their own parent: the node whose link is cut goes under the scene's root, both
    /// nodes are kept, and the notification names them. The number of loops cut.
    int BreakNodeCycles(DezScene& scene);
    void ReadTakeOptions();
    bool ReadDocumentAnimation(DezDocument* document);
    /// Moves the animation of the scene's nodes in the take's stack by the take's import
    /// offset (relative) or to start there (absolute), and the take's local span with it.
    bool TimeShiftNodeAnimation(DezScene& scene, DezTakeInfo* take);

    // ---- Global settings, statistics, options ---------------------------
    bool ReadGlobalSettings(DezGlobalSettings& settings);
    void ReadGlobalSettings(DezGlobalSettings& settings, bool openSection);
    void ReadDefinitionSectionForStats();
    bool GetReadOptions(DezIO* io, bool parse);
    void ReadOptionsInMainSection();

    // ---- Nodes and node attributes --------------------------------------
    bool ReadNode(DezNode& node);
    DezObject* ReadNodeAttribute(const DezString& subType, const DezString& name, long long id,
                                 DezObject* reference);
    bool ReadGenericNode(DezGenericNode& node);
    /// Marker colour, size, look and pivot from the legacy fields; IK defaults for IK effectors.
    void ReadMarkerFields(DezMarker& marker);
    /// Extracts the stereo camera's precomputation file into the media folder.
    void ReadCameraStereoPrecomp(DezCameraStereo& camera);
    void ReadCameraSwitcher(DezScene& scene);
    void ReadCameraSwitcher(DezCameraSwitcher& switcher);
    void ReorderCameraSwitcherIndices(DezScene& scene);

    // ---- Meshes and value arrays (dezreaderdez7mesh.cpp) ----------------
    bool ReadMesh(DezMesh& mesh);
    /// Reads `count` doubles of the current field's next value, zero-filled past its end.
    void ReadValueArray(int count, double* values);

    // ---- Layer elements (dezreaderdez7layers.cpp) -----------------------
    /// Reads every layer-element block of the geometry block and places them by its "Layer" entries.
    bool ReadLayerElements(DezGeometryBase& geometry);

    // ---- Materials and textures (dezreaderdez7materials.cpp) -----------
    /// This read's handle for the shading readers both DEZ readers share.
    DezShadingRead ShadingRead();
    /// A new material of the shading model (the record's sub-type, else its "ShadingModel")
    /// or a clone of `reference`, read with its properties; null when none can be made.
    DezSurfaceMaterial* ReadSurfaceMaterial(const char* name, const char* shadingModel,
                                            DezSurfaceMaterial* reference);
    bool ReadFileTexture(DezFileTexture& texture);
    bool ReadLayeredTexture(DezLayeredTexture& texture);
    bool ReadProceduralTexture(DezProceduralTexture& texture);
    /// Files before 7.2: every input's alpha from its texture's "Texture alpha".
    void RebuildLayeredTextureAlphas(DezScene& scene) const;
    /// A "Thumbnail" object record; false when the thumbnail has no size.
    bool ReadThumbnail(DezThumbnail& thumbnail);
    /// "ImageData" into the thumbnail's buffer, at most its size, the rest zeroed.
    void ReadThumbnailImage(DezThumbnail& thumbnail);
    /// A "Video" record; true when the video ends with a file name.
    bool ReadVideo(DezVideo& video);
    bool ReadImplementation(DezImplementation& implementation);
    /// A binding table or operator: its properties and its "Entry" fields.
    bool ReadBindingTable(DezBindingTableBase& table);
    /// The relative name resolved next to the DEZ file when no file exists at
    /// `fileName` and that path is a file; empty otherwise (and always with the
    /// extraction option off or an embedded-file callback).
    DezString FindNextToFile(const char* fileName, const char* relativeName);
    /// A clip's names after its properties: its embedded content extracted, else its
    /// file looked up next to the DEZ file; true when it ends with a file name.
    bool ResolveMediaClip(DezMediaClip& clip, DezString relative, const DezClassId& classId);
    /// Extracts the record's "Content" field into the media folder, updating both
    /// names; false without the field or with the extraction option off.
    bool ExtractMediaContent(DezString& fileName, DezString& relativeName, const DezClassId& classId);

    // ---- Parametric geometry (dezreaderdez7nurbs.cpp) -------------------
    /// A "Nurb" record; false on a count, type or weight error or a failed strict check.
    bool ReadNurb(DezNurbs& nurbs);
    bool ReadNurbsSurface(DezNurbsSurface& surface);
    bool ReadNurbsCurve(DezNurbsCurve& curve);
    /// A "Patch" record; false only when the strict check fails.
    bool ReadPatch(DezPatch& patch);
    /// A "Line" record; false on a bad point count or a rejected point index.
    bool ReadLine(DezLine& line);
    /// True exactly when the record has "FlipNormals".
    bool ReadTrimNurbsSurface(DezTrimNurbsSurface& surface);
    bool ReadBoundary(DezBoundary& boundary);
    /// Every trimmed surface of the scene regroups its boundaries into regions.
    void RebuildTrimRegions(DezScene& scene) const;
    /// The result, or with checks on and a true result, the scene checker's verdict on the geometry.
    bool StrictGeometryCheck(DezGeometry& geometry, bool result);
    /// Layer elements, old-style links and old-style shapes of a geometry block.
    void ReadGeometryExtras(DezGeometry& geometry);

    // ---- Other objects (dezreaderdez7other.cpp) ---------------------------
    /// Properties, then the cache file looked up next to the DEZ file when missing.
    bool ReadCache(DezCache& cache);
    bool ReadContainer(DezContainer& container);
    bool ReadAudio(DezAudio& audio);
    bool ReadAudioLayer(DezAudioLayer& layer);
    bool ReadSelectionSet(DezSelectionSet& set);
    bool ReadCollection(DezCollection& collection);
    bool ReadDocument(DezDocument& document);
    bool ReadAnimStack(DezAnimStack& stack);
    bool ReadAnimLayer(DezAnimLayer& layer);
    bool ReadCurveNode(DezAnimCurveNode& curveNode);
    /// The curve's properties, then its keys; the key reader's result.
    bool ReadCurve(DezAnimCurve& curve);
    bool ReadReference(DezSceneReference& reference);

    // ---- Deformers (dezreaderdez7deformers.cpp) --------------------------
    bool ReadSkin(DezSkin& skin);
    bool ReadCluster(DezCluster& cluster);
    bool ReadBlendShape(DezBlendShape& blendShape);
    bool ReadBlendShapeChannel(DezBlendShapeChannel& channel);
    bool ReadVertexCacheDeformer(DezVertexCacheDeformer& deformer);
    /// Turns the "Link" fields of a geometry block into clusters of one new skin
    /// (none when the geometry already has a skin).
    bool ReadGeometryLinks(DezGeometryBase& geometry);
    /// Reads the counts and the "IndexMapping" fields of a weighted-map block into a
    /// new mapping of the map; false, the map unchanged, without two positive counts.
    /// No read step calls it: weighted-map records are skipped.
    bool ReadGeometryWeightedMap(DezGeometryWeightedMap& map);
    /// Makes (or clones) an object of class T, reads it and registers and connects it
    /// whatever the reader says.
    template <class T, class Base>
    void ReadRecord(DezDocument* document, const DezString& name, long long id, DezObject* reference,
                    bool (DezReaderDez7_Impl::*read)(Base&), const char* className = nullptr)
    {
        if (T* object = CreateOrCloneReference<T>(name, reference, className))
        {
            (this->*read)(*object);
            RegisterAndConnect(document, id, object);
        }
    }
    /// Makes (or clones) a geometry of class T and reads it: registered and connected
    /// when the reader accepts it, destroyed otherwise.
    template <class T>
    void ReadGeometryRecord(DezDocument* document, const DezString& name, long long id, DezObject* reference,
                            bool (DezReaderDez7_Impl::*read)(T&))
    {
        if (T* geometry = CreateOrCloneReference<T>(name, reference))
        {
            if ((this->*read)(*geometry))
                RegisterAndConnect(document, id, geometry);
            else
            {
                geometry->Destroy();
                const char* why = mStatus->GetCode() != DezStatus::eSuccess ? mStatus->GetErrorString() : "";
                Notify(DezString("Geometry \"") + name + "\" is not read: " +
                       (*why ? why : "its record is incomplete or damaged"));
            }
        }
    }

    // ---- Shapes (dezreaderdez7shapes.cpp) ---------------------------------
    /// A "Shape" record; false (the shape to be dropped) when a legacy shape's points
    /// failed and it has no normals.
    bool ReadShape(DezShape& shape);
    bool ReadShapeControlPoints(DezShape& shape);
    bool ReadLegacyShapeAttributes(DezShape& shape);
    /// Old-style "Shape" fields of a geometry block: one blend shape with a channel per shape.
    bool ReadGeometryShapes(DezGeometryBase& geometry);
    bool ReadShapeOld(DezShape& shape, DezGeometry& base);
    /// Turns every connected shape of the scene into a full copy of its base with its
    /// differences applied.
    void RebuildTargetShapes(DezScene& scene);
    void RebuildTargetShape(DezScene& scene, DezShape& shape, DezBlendShapeChannel& channel,
                            const DezGeometry& base, DezShapeRebuild& rebuild);
    void RebuildLegacyShapeNormals(DezShape& shape, const DezMesh& base, std::vector<int>& indices,
                                   std::unordered_map<int, int>& positions, DezShapeRebuild& rebuild);
    void RebuildTargetShapeAttributes(const DezGeometry& base, DezShape& shape);
    /// Expands a stored element of the type into one value per item of the base's element.
    template <class T> void ExpandShapeAttribute(int type, const DezGeometry& base, DezShape& shape, bool fillDefault);
    /// Moves the older per-shape property of the base (or its node) to the channel's
    /// "DeformPercent", animation included, and destroys it.
    void MoveShapeProperty(DezScene& scene, DezShape& shape, DezBlendShapeChannel& channel,
                           const DezGeometry& base);

    // ---- Characters and constraints (dezreaderdez7characters.cpp) --------
    /// Version, properties, locks, the single links and the link groups; the two
    /// integers are left as they are.
    void ReadCharacter(DezCharacter& character, int& unused1, int& unused2);
    /// The "LINK" records of a group block: by name when the first has one, else in order.
    void ReadCharacterLinkGroup(DezCharacter& character, int group);
    /// The current link block into the character's link of that node id (none: nothing).
    void ReadCharacterLink(DezCharacter& character, int nodeId);
    void ReadCharacterLinkRotationSpace(DezCharacterLink& link);
    /// False without a "PoseScene" block (the pose is then destroyed).
    bool ReadCharacterPose(DezCharacterPose& pose);
    /// Flags and, for three doubles, the value of the block's "P" record at `instance`.
    void ReadCharacterPoseNodeProperty(DezProperty& property, int instance);
    /// False when constraints are not imported (the constraint is then destroyed).
    bool ReadConstraint(DezConstraint& constraint);

    // ---- Poses (dezreaderdez7poses.cpp) -----------------------------------
    /// Reads the pose's entries; a bind pose's matrices are always global.
    bool ReadPose(DezPose& pose, bool bindPose);
    /// Whether the whole object is selected and the vertex, edge and polygon lists.
    bool ReadSelectionNode(DezSelectionNode& node);

    // ---- Fix-ups after the read (dezreaderdez7fixups.cpp) ----------------
    void ApplySceneFixups(DezScene& scene);
    /// Parentless producer-camera nodes copied into the camera settings and destroyed;
    /// a parentless switcher node's switcher held by the settings.
    void MoveProducerCameras(DezScene& scene);
    /// The translation of each producer camera's node, unless animated, designates
    /// the camera's "Position".
    void LinkProducerCameraPositions(DezScene& scene);
    /// Files up to 7.4: each constrained object connected as a destination of its
    /// constraint property becomes its source.
    void TurnConstraintLinks(DezScene& scene);
    /// Each vertex-cache deformer whose cache opens takes its "ChannelType" from the
    /// interpretation of its channel.
    void SetVertexCacheChannelTypes(DezScene& scene);

    // ---- Embedded files and binary data ---------------------------------
    bool ReadEmbeddedFiles(DezDocument* document);
    bool ReadBinaryData(DezBinaryTarget& target);
    void ReadAndAdjustEmbeddedConsumers(const DezString& fileName);

    DezIO* mIO = nullptr;
    DezManager* mManager;
    DezImporter& mImporter; ///< the importer the reader was made for
    DezReaderDez7* mReader;
    DezStatus* mStatus;
    /// The nodes read, in reading order.
    std::vector<DezNode*> mNodesRead;
    /// The objects read by their identifiers in the file.
    DezFileObjectIds mIdToObject;
    DezDocumentInfo* mHeaderDocumentInfo = nullptr;
    bool mParseGlobalSettings = false;
    DezGlobalSettings* mGlobalSettings = nullptr;
    bool mParseStatistics = true;
    std::unique_ptr<DezStatisticsDez> mStatistics;
    ClassTemplateMap mClassTemplateMap;
    /// Type names met in property records with their (defined) data types.
    std::vector<std::pair<std::string, DezDataType>> mDataTypesByName;
    DezScene* mScene = nullptr;
    DezArray<DezTakeInfo*> mTakeInfos;
    DezDocumentInfo* mSceneInfo = nullptr;
    DezIOSettings* mIOSettings;
    DezProgress* mProgress = nullptr;
    bool mProgressPaused = true;
    bool mAborted = false;
    bool mCheckData = true;

private:
    /// Sources already connected to a destination property during this read.
    DezConnectedSources mConnected;
    /// The identifiers of the records of the objects section, read or not, in file
    /// order: a connection naming another one names what the file does not hold.
    std::vector<long long> mIdsMet;
    /// Nodes a connection of the file made their own parent (the link is refused).
    std::vector<DezNode*> mSelfParented;
    /// Loops of node parents cut in the read (the cycle check then fails it).
    int mCyclesCut = 0;
};

} // namespace diviva
