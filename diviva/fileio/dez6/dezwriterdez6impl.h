// The state and section writers of one DEZ 6.1 write, private to this folder.
//
// DezWriterDez6 (the plug-in) owns one DezWriterDez6_Impl. Every section of the
// file is written here as named fields through the DezIO of the created file:
// description, references, definitions, objects (models with their attributes
// inside, meshes, materials, deformers ...), connections by name, takes of legacy
// curve nodes, the version 5 block and the summary. Nothing here touches bytes.
#pragma once

#include "diviva/fileio/dezkit/dezforward.h"
#include "diviva/fileio/dezkit/dezwriterframe.h"
#include "diviva/fileio/dezkit/dezwriterrecords.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace diviva
{

/// True for an object whose class is DezNodeAttribute or derived.
bool IsNodeAttribute(const DezObject* object);
/// True for geometry that always gets a block of its own (NURBS curves and
/// surfaces, trimmed surfaces, boundaries, lines, subdivision surfaces).
bool IsStorableNodeAttribute(const DezObject* object);
/// False only for a node attribute used by a node and written inside its "Model" block.
bool IsStorableObject(const DezObject* object);

/// Objects of nested documents moved into the written document for one write.
class Dez6TypeObjectHierarchy
{
public:
    /// One moved object.
    struct Info
    {
        DezObject* mObject;       ///< the moved object
        DezDocument* mDocument;   ///< the nested document it was a member of
        DezString mOwnName;       ///< its name before the move
        DezString mRootPathName;  ///< its name during the write
    };

    virtual ~Dez6TypeObjectHierarchy() = default;
    /// Forgets every record.
    void Clear() { mList.clear(); }
    /// Number of records.
    int GetCount() const { return static_cast<int>(mList.size()); }
    /// The record at `index`.
    const Info& Get(int index) const { return mList[static_cast<size_t>(index)]; }
    /// Appends a record.
    void AddObject(DezObject* object, DezDocument* document, const char* ownName, const char* rootPathName);
    /// Appends every record of `other` and empties it; the new count.
    int AppendHierarchy(Dez6TypeObjectHierarchy& other);

private:
    std::vector<Info> mList;
};

/// Element blocks written for one geometry, with the number each was written under.
using KDez6ElementNumbers = std::unordered_map<const DezLayerElement*, int>;

/// Hides a video's "ImageSequence" and "ImageSequenceOffset", which no DEZ 6 version
/// knows, remembering them in `hidden`.
void Dez6WHideVideoSequence(KHiddenProperties& hidden, DezObject& video);

class DezWriterDez6_Impl : public DezWriterImplFrame
{
public:
    using DezWriterImplFrame::DezWriterImplFrame;
    ~DezWriterDez6_Impl();

    /// The front passes the progress handler, the embedded-file callback and the
    /// plug-in parameter blocks on to this state.
    static constexpr bool kPluginHooks = true;

    // ---- Frame ----------------------------------------------------------
    /// The sections from "Document" to the summary; io null writes into the created file.
    bool Write(DezDocument* document, DezIO* io);
    /// The writer's version number (-1 for names without one, "DEZ200900v7" included).
    int VersionNumber() const;
    bool WriteDescriptionSection(DezDocument* document);
    void WritePassword();

    // ---- Flattening and references --------------------------------------
    void FlattenDocument(DezDocument* document, Dez6TypeObjectHierarchy& hierarchy, bool top);
    void UnFlattenDocument(DezDocument* document, Dez6TypeObjectHierarchy& hierarchy);
    bool WriteReferenceSection(DezDocument* document, KTypeWriteReferences& references);
    /// Opens the object's field (prefixed name, type name, and "ReferenceTo" with the
    /// reference name when the write knows it); false for a null name or an unknown reference.
    bool WriteObjectHeaderAndReferenceIfAny(DezObject& object, const char* fieldName);

    // ---- Definitions and objects ----------------------------------------
    void BuildObjectDefinition(DezDocument* document, KTypeDefinition& definition);
    static void SetObjectWriteSupport(KTypeDefinition& definition);
    void WriteObjectDefinition(DezDocument* document, KTypeDefinition& definition);
    void WritePropertyTemplate(const DezClassId& classId, DezDocument* document, bool& nodeAttributeTemplatesDone);
    void WriteObjectProperties(DezDocument* document, KTypeDefinition& definition);
    /// One generic record per source of the class, ordered by reference depth.
    void WriteObjectsOfClass(DezDocument* document, const DezClassId& classId, const char* fieldName);

    // ---- Property blocks ------------------------------------------------
    void WriteProperty(DezProperty& property, bool attribute);
    bool WriteObjectProperties(DezObject* object);
    bool WriteObjectPropertiesAndFlags(DezObject* object);

    // ---- Connections ----------------------------------------------------
    void WriteObjectConnections(DezDocument* document);
    void WriteObjectConnections(DezDocument* document, DezObject* object);
    void WriteFieldConnection(DezDocument* document, DezObject* source, DezObject* destination);
    void WriteFieldConnection(DezDocument* document, DezObject* source, const DezProperty& destination);
    void WriteFieldConnection(DezDocument* document, const DezProperty& source, DezObject* destination);
    void WriteFieldConnection(DezDocument* document, const DezProperty& source, const DezProperty& destination);
    void WriteFieldConnection(DezDocument* document, DezObject* object, DezDocument* nested);

    // ---- Models and node attributes -------------------------------------
    bool WriteNodes(DezScene& scene, bool all);
    bool WriteNodes(const DezDocument& document);
    bool WriteNode(DezNode& node);
    void WriteNodeParameters(DezNode& node);
    void WriteNodeType(DezNode& node);
    bool WriteNodeAttributes(const DezDocument& document);
    bool WriteNodeAttribute(DezNodeAttribute* attribute);
    void WriteTypeFlags(const DezObject& object);
    bool WriteCamera(DezCamera& camera);
    bool WriteCameraStereo(DezCameraStereo& stereo);
    bool WriteCameraSwitcher(DezCameraSwitcher& switcher);
    bool WriteSubdiv(DezSubDiv& subdiv);
    bool WriteGenericNodes(DezScene& scene);

    // ---- Geometry -------------------------------------------------------
    bool WriteMesh(DezMesh& mesh);
    bool WriteMeshSmoothness(DezMesh& mesh);
    bool WriteMeshPolyVertexIndex(DezMesh& mesh);
    bool WriteMeshEdges(DezMesh& mesh);
    bool WriteGeometry(DezGeometry& geometry);
    bool WriteLayers(DezLayerContainer& container, const KDez6ElementNumbers& numbers);
    /// The blocks of every element of one non-texture kind.
    void WriteElementsOfKind(DezLayerContainer& container, DezLayerElement::EType kind, KDez6ElementNumbers& numbers);
    bool WriteDezLayerElementUVsChannel(DezLayerContainer& container, DezLayerElement::EType channel,
                                        KDez6ElementNumbers& numbers);
    bool WriteDezLayerElementMaterials(DezLayerContainer& container, KDez6ElementNumbers& numbers);
    bool WriteDezLayerElementTexturesChannel(DezLayerContainer& container, DezLayerElement::EType channel,
                                             KDez6ElementNumbers& numbers);
    /// Opens an element block: number, "Version", "Name", mapping and reference tokens.
    void BeginLayerElement(const char* block, int number, int version, const DezLayerElement& element);
    /// Position among the node's texture sources of the texture that entry `index`
    /// of the element's index array selects; -1 when there is none.
    static int MapLayeredTextureIndexToConnectionIndex(DezNode* node, DezLayerElementTexture* element, int index);
    /// For each item of the element's direct array, what
    /// MapLayeredTextureIndexToConnectionIndex gives for an index naming it: one walk
    /// over the node's texture connections for the whole element.
    static std::vector<int> MapLayeredTexturesToConnectionIndices(DezNode* node, DezLayerElementTexture* element);

    // ---- NURBS, patches, curves, trimmed surfaces, boundaries, weighted maps --
    /// The body of a NURBS, patch, NURBS curve, NURBS surface, trimmed surface or boundary.
    bool WriteSurfaceBody(DezGeometry& geometry);
    bool WriteNurb(DezNurbs& nurbs);
    bool WriteNurbsSurface(DezNurbsSurface& surface);
    bool WriteNurbsCurve(DezNurbsCurve& curve);
    bool WritePatch(DezPatch& patch);
    bool WriteTrimNurbsSurface(DezTrimNurbsSurface& surface);
    bool WriteBoundary(DezBoundary& boundary);
    void WriteAllGeometryWeightedMaps(DezScene& scene);
    /// One "Cache" record per savable cache of the document.
    void WriteCaches(DezDocument* document);

    // ---- Implementations and binding tables -----------------------------
    bool WriteImplementations(DezDocument* document);
    /// False when a description file could not be embedded.
    bool WriteBindingTables(DezDocument* document);
    bool WriteBindingOperators(DezDocument* document);

    // ---- Shading, media, deformers, poses --------------------------------
    bool WriteMaterials(DezDocument* document);
    bool WriteTextures(DezDocument* document);
    bool WriteVideos(DezDocument* document);
    /// One "Thumbnail" record per thumbnail of the document with a size.
    bool WriteThumbnails(DezDocument* document);
    bool WriteDeformers(DezScene& scene);
    bool WritePose(DezScene& scene);
    bool WriteShape(DezShape& shape, DezGeometry& base);

    // ---- Documents, containers, selections, rigging and collections ---------
    /// A "Document" record per sub-document of the document (none for null).
    bool WriteDocuments(DezDocument* document);
    bool WriteDocument(DezDocument& document);
    /// The "Container" records of the scene; false when the last template embedding failed.
    bool WriteContainers(DezScene& scene);
    bool WriteSelectionNode(DezScene& scene);
    void WriteSelectionNode(DezSelectionNode& node);
    bool WriteSelectionSet(DezScene& scene);
    void WriteSelectionSet(DezSelectionSet& set);
    /// A "Collection" record per source of exactly the plain collection class.
    bool WriteCollections(DezDocument* document);
    bool WriteCollection(DezCollection& collection);
    /// Every character pose of the scene; false when it has none.
    bool WriteCharacterPose(DezScene& scene);
    /// The pose scene as a nested document of the oldest generation into the open block.
    bool WriteCharacterPose(DezCharacterPose& pose);
    bool WriteControlSetPlug(DezScene& scene);
    /// Characters when "Character" is on, other constraints when "Constraint" is on.
    bool WriteConstraints(DezScene& scene);
    bool WriteConstraint(DezConstraint& constraint, DezScene& scene);

    // ---- Takes ----------------------------------------------------------
    bool WriteAnimation(DezDocument* document);
    bool WriteAnimation(DezScene& scene, DezAnimLayer* layer);
    bool WriteFCurves(DezObject& object, DezAnimLayer* layer);
    bool WriteTimeWarps(DezScene& scene, DezAnimStack* stack);
    static bool HasSomeFCurves(DezObject* object, DezAnimLayer* layer);

    // ---- Settings and summary -------------------------------------------
    void WriteGlobalSettings(DezGlobalSettings& settings);
    void WriteGlobalLightSettings(DezScene& scene);
    void WriteGlobalTimeSettings(DezScene& scene);
    void WriteGlobalCameraSettings(DezScene& scene);
    bool WriteExtensionSection(DezScene& scene, int mediaCount);
    void WriteSceneInfo(DezDocumentInfo* info);
    bool WriteThumbnail(DezThumbnail* thumbnail);

    DezIO* mIO = nullptr;
    DezWriter* mWriter = nullptr;     ///< the owning writer (plug-in hooks)
    DezProgress* mProgress = nullptr; ///< not owned; may be null
    DezScene* mScene = nullptr;
    DezDocument* mDocument = nullptr;
    DezString mVersionName;           ///< the version name of the write
    std::unique_ptr<Dez6TypeObjectHierarchy> mObjectHierarchy;
    std::unique_ptr<KTypeWriteReferences> mWriteReferences;
    bool mSkipDefaultValues = false;
    bool mProperties70 = false;
    bool mProgressPaused = true;
    DezNode* mCurrentNode = nullptr;  ///< node whose attribute is being written inside its "Model"
    /// While the scene preparation hides what the file version does not know: the
    /// writer's list of hidden properties, so that the videos the write makes for
    /// file textures hide theirs too (and show them again afterwards).
    KHiddenProperties* mHiddenProperties = nullptr;
    DezMultiMap mTimeWarpSet;
    /// First-corner tables of the shape bases met in this write.
    KFirstCornerTables mFirstCorners;
};

} // namespace diviva
