// The state and record writers of one DEZ 7 write, private to this folder.
//
// DezWriterDez7 (the plug-in) owns one DezWriterDez7_Impl. Every record of the
// file is written here as named fields through the DezIO of the created file:
// header and documents, definitions with property templates, property blocks,
// the objects section with the record of each object kind, connections and
// takes. Nothing here touches bytes.
#pragma once

#include "diviva/fileio/dezkit/dezbinarydata.h"
#include "diviva/fileio/dezkit/dezforward.h"
#include "diviva/fileio/dezkit/dezwriterframe.h"
#include "diviva/fileio/dezkit/dezwriterrecords.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/sceneutils/dezprocessor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace diviva
{

class DezPropertyPage;

/// Layer elements written for one geometry, with the number each was written under.
using KLayerElementMap = std::unordered_map<const DezLayerElement*, int>;

/// How a shape's layer-element values are compared and subtracted.
enum class EShapeValueKind
{
    eVector, ///< x, y, z within 1e-6; w kept
    eColor,  ///< four components within 1e-6
    eUV      ///< two components, exactly
};

class DezWriterDez7_Impl : public DezWriterImplFrame
{
public:
    using DezWriterImplFrame::DezWriterImplFrame;
    ~DezWriterDez7_Impl();

    /// The front passes the progress handler, the embedded-file callback and the
    /// plug-in parameter blocks on to this state.
    static constexpr bool kPluginHooks = true;

    // ---- Frame ----------------------------------------------------------
    /// The whole file body; io null writes into the created file.
    bool Write(DezDocument* document, DezIO* io);

    // ---- Identifiers, comments ------------------------------------------
    /// 0 for the root node of the scene being written, else a non-zero id unique in the file.
    long long ObjectId(const DezObject* object) const;
    /// One comment line; control characters become blanks so a name cannot end it.
    void WriteComment(const char* text);
    /// Empty line, title, 66 dashes, empty line.
    void WriteSectionComments(const char* title);

    // ---- Header, documents and references -------------------------------
    bool WriteDezHeader(DezDocument* document);
    void WriteDocumentInfo(DezDocumentInfo* info);
    bool WriteGlobalSettings(DezDocument* document);
    void WriteGlobalSettings(DezGlobalSettings& settings);
    bool WriteDocumentsSection(DezDocument* document);
    bool WriteDocumentDescription(DezDocument* document, bool withInfo);
    static void CollectDocumentHiearchy(DezArray<DezDocument*>& list, DezDocument* document);
    bool WriteReferenceSection(DezDocument* document, KTypeWriteReferences& references);
    /// One record per source of the document whose class is exactly DezCollection.
    bool WriteCollections(DezDocument* document);
    /// "Collection" record: "Version" 100 and the properties.
    bool WriteCollection(DezCollection& collection);
    /// One record per source of the document whose class is exactly DezDocument (the
    /// nested documents; scenes are described in "Documents"). No step calls it.
    bool WriteDocuments(DezDocument* document);
    /// "Document" record: "Version" 100 and the properties.
    bool WriteDocument(DezDocument& document);

    // ---- Definitions ----------------------------------------------------
    void BuildObjectDefinition(DezDocument* document);
    void SetObjectWriteSupport();
    void WriteObjectDefinition(DezDocument* document);
    void WritePropertyTemplate(const DezClassId& classId);

    // ---- Property records -----------------------------------------------
    void WriteProperty(DezProperty& property);
    /// The same with the property's flags (GetFlags) already read.
    void WriteProperty(DezProperty& property, uint32_t flags);
    /// The names a property record gives a data type, worked out once per data type.
    struct RecordTypeNames
    {
        DezPropertyPage* mTypeInfo = nullptr; ///< the data type's page (null: none)
        const char* mOwnName = "";            ///< the data type's own name
        const char* mIOName = "";             ///< its name in the files
        bool mNamesDiffer = false;            ///< the two differ, case aside
        EDezType mType = eDezUndefined;       ///< the data type's value type
    };
    /// The record names of the data type whose page is `typeInfo`.
    const RecordTypeNames& GetRecordTypeNames(DezPropertyPage* typeInfo);
    bool WriteObjectProperties(DezObject* object);
    bool WriteObjectPropertiesAndFlags(DezObject* object);
    /// The object this object's header names through "ReferenceTo"; null when it names none.
    DezObject* GetWrittenReference(const DezObject* object) const;
    static void GetEmbeddedPropertyFilter(const DezProperty& property, std::vector<DezString>& names);

    // ---- Arrays of values -----------------------------------------------
    void WriteValueArray(int count, const double* values);
    void WriteValueArray(int count, const float* values);
    void WriteValueArray(int count, const int* values);
    void WriteValueArray(int count, const bool* values);
    void WriteValueArray(int count, const unsigned char* values);
    /// A named field holding one array value (nothing in it for an empty array).
    template <class T> void WriteValueArray(const char* name, int count, const T* values);
    /// A named field holding a layer element's whole integer array (nothing for an empty one).
    void WriteValueArray(const char* name, DezLayerElementArray& array);

    // ---- Objects section ------------------------------------------------
    bool WriteObjectHeaderAndReferenceIfAny(DezObject& object, const char* typeName, const char* subType);
    bool WriteObjectHeaderAndReferenceIfAny(DezObject& object, const char* typeName);
    static int ComputeReferenceDepth(const DezObject* object);
    /// Sources of class `classId` of the document and its nested documents, by depth.
    void CollectObjectsByDepth(DezDocument* document, std::vector<KReferenceDepth>& list,
                               const DezClassId& classId, ECollectFilter filter,
                               const DezObject* except = nullptr) const;
    void WriteObjectProperties(DezDocument* document);
    bool WriteNodes(DezScene* scene, bool all);
    bool WriteGenericObjects(DezDocument* document);
    void SetCompressionOptions();
    void WritePassword();

    // ---- Connections ----------------------------------------------------
    void WriteObjectConnections(DezDocument* document);
    void WriteObjectConnections(DezDocument* document, DezObject* object);
    bool WriteFieldConnection(DezDocument* document, DezObject* source, DezObject* destination);
    bool WriteFieldConnection(DezDocument* document, DezObject* source, const DezProperty& destination);
    bool WriteFieldConnection(DezDocument* document, const DezProperty& source, DezObject* destination);
    bool WriteFieldConnection(DezDocument* document, const DezProperty& source, const DezProperty& destination);
    bool WriteFieldConnection(DezDocument* document, DezDocument* nested);
    /// The comment line before a connection in a text file, from the names of the
    /// objects (a null object gives an empty name); nothing in a binary file.
    void WriteCommentsForConnections(const DezObject* source, const DezObject* destination);

    // ---- Object records -------------------------------------------------
    /// A whole record of header, an optional version field and the property block.
    bool WritePropertyRecord(DezObject& object, const char* typeName, const char* versionField = nullptr,
                             int version = 0);
    /// Opens a record (header with the object's sub-type) and its block.
    void BeginRecord(DezObject& object, const char* typeName);
    /// Closes the record's block and field.
    void EndRecord();
    bool WriteDezObject(DezObject& object);
    bool WriteDezObject(DezNode& node);
    bool WriteDezObject(DezGenericNode& node);
    bool WriteDezObject(DezSurfaceMaterial& material);
    bool WriteDezObject(DezFileTexture& texture);
    bool WriteDezObject(DezLayeredTexture& texture);
    bool WriteDezObject(DezProceduralTexture& texture);
    bool WriteDezObject(DezImplementation& implementation);
    bool WriteDezObject(DezBindingTableBase& table);
    bool WriteDezObject(DezThumbnail& thumbnail);
    bool WriteDezObject(DezAnimStack& stack);
    bool WriteDezObject(DezAnimLayer& layer);
    bool WriteDezObject(DezAnimCurveNode& curveNode);
    bool WriteDezObject(DezAnimCurve& curve);
    void WriteNodeParameters(DezNode& node);
    void WriteNodeShading(DezNode& node);
    void WriteNodeCullingType(DezNode& node);
    void WriteNodeType(DezNode& node);
    bool WriteVideos(DezDocument* document);
    bool WriteVideo(DezVideo& video, const DezString& fileName, bool embed);
    bool WriteThumbnail(DezThumbnail* thumbnail);
    /// "Format", "Size", "ImageEncoding" and, when there are bytes, "ImageData".
    void WriteThumbnailImage(DezThumbnail& thumbnail);
    bool WriteAnimObjects(DezDocument* document);
    void WriteTakes(DezDocument* document);
    /// Writes every savable object of the class found by the collectors.
    bool WriteDezObjects(DezDocument* document, const DezClassId& classId);

    // ---- Node attributes ------------------------------------------------
    /// The "NodeAttribute" or "Geometry" record; false when the header failed.
    bool WriteDezObject(DezNodeAttribute& attribute);
    /// The fields of the attribute's kind.
    bool WriteNodeAttribute(DezNodeAttribute* attribute);
    /// Kinds written only with the Model option on.
    void WriteModelAttribute(DezNodeAttribute& attribute);
    /// "TypeFlags" of the attribute ("Null" for none).
    void WriteNull(DezNodeAttribute* attribute);
    void WriteMarker(DezNode& node);
    bool WriteSkeleton(DezSkeleton& skeleton);
    bool WriteCamera(DezCamera& camera);
    bool WriteCameraStereo(DezCameraStereo& stereo);
    bool WriteCameraSwitcher(DezCameraSwitcher& switcher);
    bool WriteLight(DezLight& light);

    // ---- Scene records --------------------------------------------------
    bool WriteDezObject(DezPose& pose);
    /// "NbPoseNodes" and one "PoseNode" block per entry.
    void WritePose(DezPose& pose);
    /// Every selection node of the scene.
    bool WriteSelectionNode(DezScene& scene);
    void WriteSelectionNode(DezSelectionNode& node);
    /// Every selection set of the scene.
    bool WriteSelectionSet(DezScene& scene);
    void WriteSelectionSet(DezSelectionSet& set);
    bool WriteDezObject(DezSceneReference& reference);
    /// One character-pose "Pose" record per character pose of the scene; false when there is none.
    bool WriteCharacterPose(DezScene& scene);
    /// The "PoseScene" content: an embedded older document up to 7.2, else the pose
    /// nodes and the character fields.
    void WriteCharacterPose(DezCharacterPose& pose, DezScene& scene);
    void WriteCharacterPoseNodeRecursive(DezNode* node, DezNode* parent);
    /// The character fields against the scene whose nodes links may name.
    void WriteCharacter(DezCharacter& character, DezScene& scene);
    void WriteCharacterLinkGroup(DezCharacter& character, int group, DezScene& scene);
    /// The link's fields; its offsets are refreshed from their properties first.
    void WriteCharacterLink(DezCharacter& character, int nodeId, DezScene& scene);
    void WriteCharacterLinkRotationSpace(DezCharacterLink& link);
    /// Whether the link exists and names a node of the scene or a template.
    bool CharacterLinkWritten(DezCharacter& character, int nodeId, DezScene& scene);
    /// Characters with the Character option, other constraints with the Constraint option.
    bool WriteConstraints(DezScene& scene);
    bool WriteConstraint(DezConstraint& constraint, DezScene& scene);
    bool WriteControlSetPlug(DezScene& scene);
    /// "Version", properties and, when embedding, one "Content" field for the template
    /// file and one per extended template (empty for a path that is no regular file).
    bool WriteDezObject(DezContainer& container);
    bool WriteDezObject(DezAudioLayer& layer);
    /// Properties and, when embedding, the clip's file; false when that file is missing.
    bool WriteDezObject(DezAudio& audio);
    /// "Content" embedding the media file (the relative name when the absolute one is
    /// no regular file); false, with a notification, when neither is one.
    bool WriteMediaContent(const DezString& fileName, const DezString& relative, const DezClassId& classId);

    // ---- Deformers ------------------------------------------------------
    /// Skins, clusters, vertex-cache deformers, blend shapes and channels, in that order.
    bool WriteDeformers(DezDocument* document);
    /// Every geometry weighted map of the document.
    void WriteAllGeometryWeightedMaps(DezDocument* document);
    /// "Version", counts and one "IndexMapping" per source element with relations.
    void WriteGeometryWeightedMap(DezGeometryWeightedMap& map);
    bool WriteDezObject(DezSkin& skin);
    bool WriteDezObject(DezCluster& cluster);
    bool WriteDezObject(DezBlendShape& blendShape);
    bool WriteDezObject(DezBlendShapeChannel& channel);

    // ---- Shapes ---------------------------------------------------------
    /// A target shape in the form of the target version; false without base geometry.
    bool WriteShape(DezShape& shape);
    bool WriteLegacyShape(DezGeometry& base, DezShape& shape, int version);
    bool WriteExtendedShape(DezGeometry& base, DezShape& shape);
    /// Points of the shape that moved from the base's; none when the counts differ.
    bool FindShapeValidIndices(DezGeometry& base, DezShape& shape, std::vector<int>& list);
    /// "Indexes" and "Vertices" of the moved points.
    bool WriteShapeControlPoints(DezGeometry& base, DezShape& shape, const std::vector<int>& list, bool absolute);
    /// The legacy "Normals" offsets of the moved points.
    void WriteShapeLegacyAttributes(DezGeometry& base, DezShape& shape, const std::vector<int>& list);
    /// The extended form's layer elements as differences; true when a block was written.
    bool WriteShapeAttributes(DezGeometry& base, DezShape& shape);
    /// Turns the copy's elements of one type into differences from the base's.
    bool ConvertLayerElementToDeltas(EShapeValueKind kind, DezLayerElement::EType type, bool strict,
                                     DezGeometry& base, DezShape& copy, bool pivotSpace, bool skipDefault);
    /// The first corner of each control point of the mesh (-1 for an unused point).
    const std::vector<int>& FirstCornerOfPoints(DezMesh& mesh);
    /// Channel weights of the oldest target moved onto the base geometries.
    void ConvertShapePropertyToOldStyle(DezScene& scene);

    // ---- Geometry -------------------------------------------------------
    bool WriteMesh(DezMesh& mesh);
    bool WriteMeshSmoothness(DezMesh& mesh);
    bool WriteMeshVertices(DezMesh& mesh);
    /// Writes the polygon corners with their end marks (MeshPolyVertexIndex).
    bool WriteMeshPolyVertexIndex(const std::vector<int>& corners);
    bool WriteMeshEdges(DezMesh& mesh);
    /// "GeometryVersion", layer elements, materials, "Layer" blocks.
    bool WriteGeometry(DezGeometry& geometry);
    bool WriteLayers(DezLayerContainer& container, const KLayerElementMap& map);
    /// One array field of points (3 or 4 doubles each), moved by the pivot unless it is the identity.
    void WriteControlPoints(const char* name, int count, const DezVector4* points, const DezAMatrix& pivot,
                            bool withW);
    /// NURBS records; a surface to be flipped or without points keeps header and properties.
    bool WriteNurb(DezNurbs& nurbs);
    bool WriteNurbsSurface(DezNurbsSurface& surface);
    bool WriteNurbsCurve(DezNurbsCurve& curve);
    bool WritePatch(DezPatch& patch);
    /// Appends the type's token to the open field; nothing for an unknown type.
    void WritePatchType(DezPatch& patch, int type);
    /// Points, end-marked indices and the properties once more; nothing without points.
    bool WriteLine(DezLine& line);
    /// False (nothing written) without a surface, a boundary or a curve in its first boundary.
    bool WriteTrimNurbsSurface(DezTrimNurbsSurface& surface);
    /// False (nothing written) for a boundary without curves.
    bool WriteBoundary(DezBoundary& boundary);
    /// Target shapes written inside their base geometry for the oldest target.
    void WriteGeometryShapes(DezGeometry& geometry);
    /// A blend-shape target's own record fields.
    void WriteShapeAttribute(DezNodeAttribute& shape);

    // ---- Layer elements -------------------------------------------------
    /// The position, among the node's texture sources, of the texture that entry
    /// `index` of the element's index array selects; -1 for a null node or element, an
    /// index outside the index array or a texture the node does not have. Throws
    /// std::runtime_error when the element has no direct array. No step calls it.
    static int MapLayeredTextureIndexToConnectionIndex(DezNode* node, DezLayerElementTexture* textureElement,
                                                       int index);
    bool WriteDezLayerElementNormals(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementBinormals(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementTangents(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementVertexColors(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementPolygonGroups(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementSmoothing(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementUserData(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementVisibility(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementEdgeCrease(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementVertexCrease(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementHole(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementMaterials(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementUVs(DezLayerContainer& container, KLayerElementMap& map);
    bool WriteDezLayerElementUVsChannel(DezLayerContainer& container, DezLayerElement::EType channel,
                                        KLayerElementMap& map);
    /// The blocks of every element of one non-texture type, numbered by layer.
    bool WriteElementsOfType(DezLayerContainer& container, KLayerElementMap& map, DezLayerElement::EType type);
    /// Opens an element block: number, "Version", "Name", mapping and reference tokens.
    void BeginLayerElement(const char* block, int number, int version, const DezLayerElement& element);
    /// One array field over a whole element array (nothing when it is empty).
    void WriteArrayField(const char* name, DezLayerElementArray& array, EDezType type, int size, int stride);
    /// Announces the large arrays of a mesh record to the field writer before they are
    /// written (control points, corners, edges, normals, binormals, tangents, UVs and
    /// their indices), so that they are deflated ahead on worker threads.
    void AnnounceMeshArrays(DezMesh& mesh, const std::vector<int>& corners);
    /// Announces the items of a layer-element array as WriteArrayField or
    /// WriteValueArray write them; nothing when they would be converted first.
    void AnnounceArrayField(DezLayerElementArray& array, EDezType type, int size, int stride);
    void WriteUserDataColumns(DezLayerElementUserData& element);

    // ---- Collapsing external objects ------------------------------------
    /// Moves the objects the document uses from other documents below "Externals".
    bool CollapseExternalObjects(DezDocument* document);
    bool CreateCollapseDocument(DezDocument* document);
    bool CollapseExternalObjectsImpl(DezDocument* document);
    bool CollapseExternalImplementations(DezDocument* document);
    /// Moves the object and everything it depends on into `target`.
    void CollapseExternalObject(DezObject* object, DezDocument* target);
    /// Moves one object, remembering the document it came from the first time.
    void MoveCollapsedObject(DezObject* object, DezDocument* target);
    /// The collapsed document standing for an external document; null when none can be made.
    DezDocument* GetOrCreateCollapedDocument(DezDocument* external);
    /// Puts every moved object back and destroys the "Externals" tree.
    bool RemoveCollapsedExternalObjects();

    // ---- Binary data ----------------------------------------------------
    void OutputBinaryBuffer(DezBinaryDataReader& reader);
    void WriteFileAsBlob(const DezString& path);
    bool WriteEmbeddedFiles(DezDocument* document);
    static DezString GetEmbeddedRelativeFilePath(const DezString& path, const DezString& mediaFolder,
                                                 const DezString& absolutePath);
    static DezString MakeRelativePathUnique(const DezString& path, const std::vector<DezString>& used);
    /// The same against names already folded to lower case (ASCII), looked up in O(1).
    static DezString MakeRelativePathUnique(const DezString& path, const std::unordered_set<std::string>& foldedUsed);
    /// Writes the "Consumers" block: one "Consumer" per object, property and URL position.
    void WriteFileConsumers(const DezMap<DezObject*, DezEmbeddedFilesAccumulator::UseSet>& consumers);
    /// Adds a detail naming the file to the "Embed Media:" notification entry.
    void NotifyMissingMedia(const DezString& fileName);

    DezIO* mIO = nullptr;
    DezWriter* mWriter = nullptr; ///< the owning writer (plug-in hooks)
    DezProgress* mProgress = nullptr; ///< not owned; may be null
    std::unique_ptr<KTypeWriteReferences> mReferences;
    KTypeDefinition mDefinitions;
    /// The documents' objects by class, read once for the collections of one write.
    mutable DezDocumentMembers mMembers;
    DezScene* mScene = nullptr;
    DezDocument* mDocument = nullptr;
    /// Number of the target version name ("DEZ201100" gives 201100).
    int mTargetVersion = 202000;
    /// The "Externals" document of the collapse; null outside a write.
    DezDocument* mCollapseRoot = nullptr;
    /// Each moved object with the document it came from.
    std::map<DezObject*, DezDocument*> mMovedObjects;
    /// Each external document with its collapsed document.
    std::map<DezDocument*, DezDocument*> mCollapseDocuments;
    /// Objects the collapse walk has visited.
    std::unordered_set<DezObject*> mCollapseVisited;
    /// First-corner tables of the shape bases met in this write.
    std::unordered_map<const DezMesh*, std::vector<int>> mFirstCorners;
    /// The source objects of the object whose connections are being written; kept
    /// between objects so that its storage is reused.
    std::vector<DezObject*> mSources;
    /// Record names of the data types met in this write: a handful of types stand
    /// for the dozens of properties of every object, and working the names out
    /// took several look-ups along the page chain and a table search per record.
    std::vector<RecordTypeNames> mRecordTypeNames;
    /// A class page's entries that the objects of that class write when they hold
    /// nothing of them (with templates only those the class locks or mutes), as they
    /// stood at the page's entry and flags stamps.
    struct ClassRecordEntries
    {
        const DezPropertyPage* mPage = nullptr;
        uint32_t mEntryStamp = 0;
        uint32_t mFlagsStamp = 0;
        bool mTemplate = false; ///< kept for an object whose records leave out defaults
        struct Entry
        {
            int mId;         ///< the property's id
            uint32_t mFlags; ///< the class entry's flags
        };
        std::vector<Entry> mEntries; ///< in id order
    };
    /// The entries of `page` an object of its class writes when it holds nothing of
    /// them (`useTemplate`: defaults left out), made again when the page changed.
    const std::vector<ClassRecordEntries::Entry>& GetClassRecordEntries(const DezPropertyPage* page,
                                                                        bool useTemplate);
    /// Class pages met in this write: dozens of inherited properties a node, of which
    /// a template-using writer keeps a few, were each looked at for every object.
    std::vector<ClassRecordEntries> mClassRecordEntries;
    bool mDefinitionsFlag = true;
    bool mCancel = false;
    /// The export-model option, read once per write: it is asked for each node
    /// attribute and each connection, and a settings look-up costs far more than
    /// writing the record.
    bool mExportModel = true;

private:
    /// Calls `write` for every savable object of the class, by reference depth.
    template <class Fn> void ForEachOfClass(DezDocument* document, const DezClassId& classId, Fn write);
};

template <class Fn> void DezWriterDez7_Impl::ForEachOfClass(DezDocument* document, const DezClassId& classId, Fn write)
{
    std::vector<KReferenceDepth> list;
    CollectObjectsByDepth(document, list, classId, ECollectFilter::eAll);
    for (const KReferenceDepth& entry : list)
    {
        if (mCancel)
            break;
        if (entry.mObject->GetRuntimeClassId().Is(classId) && entry.mObject->GetObjectFlags(DezObject::eSavable))
            write(*entry.mObject);
    }
}

} // namespace diviva
