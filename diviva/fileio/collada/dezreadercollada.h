// DezReaderCollada: reads a COLLADA 1.4 document (".dae") into a scene.
//
// FileOpen (or OpenMemory, for a document held in memory) parses the whole document
// into one libxml2 tree (no network, no document type declaration, so no entities;
// dezcolladadocument.h) and reads its "asset" and animation clips. Read
// builds the scene in one pass from the instantiated visual scene: each node is
// imported, and every object a node instantiates or an imported object refers to is
// looked up by id in a map built beforehand and imported once. Names are decoded at
// the end. Problems in the document are notifications; only a root that is not
// "COLLADA" (or a content import that sets a status) fails the read.
//
// The member functions are spread over dezreadercollada.cpp (object, open, driver,
// scene), dezreadercolladanodes.cpp (nodes and transforms),
// dezreadercolladageometry.cpp (meshes and lines), dezreadercolladamaterials.cpp
// (materials, effects, images, material binding), dezreadercolladacameras.cpp
// (cameras and lights), dezreadercolladacontrollers.cpp (skins and morphs) and
// dezreadercolladaanim.cpp (animation).
#pragma once

#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/fileio/dezsinglefilereader.h"

#include <libxml/tree.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace diviva
{

class DezAnimLayer;
class DezProperty;
class DezGeometry;
class DezMesh;
class DezGlobalSettings;
class DezImporter;
class DezSurfaceMaterial;
class DezSurfaceLambert;
class DezFileTexture;
class DezDisplayLayer;

class DezReaderCollada : public DezSingleFileReader
{
public:
    /// A library element kind: the library element and the elements it holds.
    struct LibraryTypeTraits
    {
        const char* library_tag;
        const char* element_tag;
    };
    /// An indexed library element and the object imported from it.
    struct ColladaElementData
    {
        xmlNode* mElement = nullptr;
        DezObject* mObject = nullptr;
        std::vector<DezObject*> mObjects; ///< further objects a geometry import made
    };
    /// An animation clip: its id, the animations it instantiates and its layer.
    struct AnimationClipData
    {
        DezString mID;
        std::set<std::string> mAnimations;
        DezAnimLayer* mAnimLayer = nullptr;
    };

    /// A material bound by an instance: its symbol and its index among the node's materials.
    struct MaterialBinding
    {
        DezString mSymbol;
        int mIndex = -1;
    };
    using MaterialBindings = std::vector<MaterialBinding>;

    /// The rows of the library table, in map-building order.
    enum ELibrary
    {
        eEffects,
        eMaterials,
        eImages,
        eGeometries,
        eControllers,
        eLights,
        eCameras,
        eNodes,
        eAnimations,
        eLibraryCount
    };

    /// Nodes one read creates at most, beside those the document spells out.
    static constexpr int kMaxInstancedNodes = 200000;

    /// The reader of the importer, for the registry slot.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int pluginId, DezStatus& status);

    /// A closed reader. FileOpen opens the file as text only to prove it can be read and
    /// parses the document by name; FileClose with no file open is a failure ("File not
    /// opened").
    DezReaderCollada(DezManager& manager, int pluginId, DezStatus& status);
    /// Closes the file when open; frees the document and the take infos.
    ~DezReaderCollada() override;

    /// Parses a document held in memory and reads its asset and clips, as FileOpen does
    /// a file's, without opening a file; image paths are relative to `fileName`'s
    /// folder (may be null). False when the text does not parse.
    bool OpenMemory(const char* data, size_t size, const char* fileName);
    /// Fills the scene from the parsed document, under the "C" numeric locale.
    bool Read(DezDocument* document) override;
    /// The document's axis system and unit; false before a document was parsed.
    bool GetAxisInfo(DezAxisSystem* axisSystem, DezSystemUnit* systemUnit) override;
    /// One take per animation clip.
    DezArray<DezTakeInfo*>* GetTakeInfo() override;

    /// The object of an id, imported on first use (library nodes at every request).
    DezObject* GetLibrary(ELibrary kind, const DezString& id);
    /// Imports one element of the kind.
    DezObject* GetLibrary(ELibrary kind, xmlNode* element);
    /// The layer the keys of an animation element go to.
    DezAnimLayer* GetAnimLayer(const DezString& animationId);
    /// Adds "ERROR: " + text to the manager's user notification, when it has one.
    void AddNotificationError(const DezString& text);
    /// Adds "Warning: " + text likewise.
    void AddNotificationWarning(const DezString& text);
    /// The library table.
    static const LibraryTypeTraits kLibraries[eLibraryCount];

    // ---- nodes and transforms

    /// The main node of the subtree of a "node" element; null for a skipped node.
    DezObject* ImportNode(xmlNode* node);
    /// False for the ids of the default cameras.
    bool IsNodeExportable(const DezString& id);
    /// Reads the node's transform elements into the node.
    bool ImportTransforms(xmlNode* node, DezNode* dezNode);
    /// Reads one "rotate" into one component of the rotation; the component's index.
    int ImportRotationElement(xmlNode* rotate, DezVector4& rotation);
    /// Sets the node's rotation order from the Euler rotations met.
    void SetRotationOrder(DezNode* node, const std::vector<int>& order);
    /// Reads the node's "lookat"; false without one.
    bool ImportLookAt(xmlNode* node, DezVector4& eye, DezVector4& interest, DezVector4& up, DezAMatrix& matrix);
    bool ImportNodeFCOLLADAExtension(xmlNode* technique, DezNode* node);
    bool ImportNodeXSIExtension(xmlNode* technique, DezNode* node);
    bool ImportNodeDEZExtension(xmlNode* technique, DezNode* node);

    /// The conversion factor of an element's own unit to the document's; 1 without one.
    double GetLocalUnitConversion(xmlNode* element);

protected:
    /// Parses the opened file and reads its asset and clips; false (status and
    /// notification set) when it does not parse or passes a bound of the parse.
    bool OpenContent(const char* fileName) override;
    /// Destroys the global settings object the open made.
    void CloseContent() override;

private:
    /// The parsed document's asset and animation clips; false (with the parse
    /// message) when there is no document.
    bool ReadDocumentHead();
    bool ReadCollada(DezScene& scene, xmlNode* root);
    bool CheckColladaVersion(const DezString& version);
    /// Maps the animation channels and the sources by id.
    void Preprocess(xmlNode* root);
    /// Counts the document's node elements into the node limit and keeps the geometry
    /// ids that its "instance_geometry" elements name; once a read.
    void CountDocument();
    /// Whether as many nodes are made as the limit allows.
    bool NodeLimitReached();
    /// Whether the geometry id is named by an "instance_geometry" of the document.
    bool IsPlainGeometry(const DezString& id);
    void BuildUpLibraryMap();
    void BuildUpLibraryMap(xmlNode* parent, const char* elementTag);
    /// Maps the nodes of the visual scenes by id, the first of an id kept; once a read.
    void BuildUpSceneNodeMap();
    bool ImportAsset(xmlNode* asset, DezGlobalSettings& settings, DezDocumentInfo& info);
    bool ImportScene(xmlNode* root);
    bool ImportVisualScene(xmlNode* element, DezScene* scene);
    bool ImportVisualSceneMayaExtension(xmlNode* technique, DezScene* scene);
    bool ImportVisualSceneMax3DExtension(xmlNode* technique, DezScene* scene);
    bool ImportVisualSceneFCOLLADAExtension(xmlNode* technique, DezScene* scene);
    /// Imports a node and its subtree below the node-count limit, without recursion.
    DezObject* ImportNodeGuarded(xmlNode* node);
    struct NodeFrame;
    /// Makes the node of a node element and pushes its frame; false when the element
    /// is skipped (it is being read already, the node limit is reached, or it is a
    /// default camera).
    bool EnterNode(xmlNode* node, bool sceneCopy, std::vector<NodeFrame>& frames);
    /// ImportTransforms into a node just made, with the node element's id already read;
    /// its pivot properties are synchronised only where the elements stored pivots.
    bool ImportTransforms(xmlNode* node, DezNode* dezNode, const DezString& nodeId);
    /// A new node, counted against the limit, in the layer when there is one.
    DezNode* NewNode(DezDisplayLayer* layer);
    /// Reads one child element of a node element; the node element to enter next for a
    /// "node" or a resolved "instance_node", else null. `sceneCopy` is set for a
    /// visual-scene node instanced again.
    xmlNode* ReadNodeChild(xmlNode* child, NodeFrame& frame, bool& sceneCopy);
    /// The node element an "instance_node" url names: a library node, else a node of
    /// a visual scene (`sceneCopy` set); null, with an error, when there is none.
    xmlNode* InstancedNode(const DezString& url, bool& sceneCopy);
    /// Ends a node element once its children are read; its node.
    DezNode* FinishNode(NodeFrame& frame);
    /// Attaches the geometry or controller of an "instance_geometry"/"instance_controller" to the node.
    void ImportGeometryInstance(xmlNode* instance, DezNode* node);
    /// Attaches the light of an "instance_light" to the node.
    void ImportLightInstance(xmlNode* instance, DezNode* node);
    /// Attaches the camera of an "instance_camera" to the node, aimed by the node element's "lookat".
    void ImportCameraInstance(xmlNode* nodeElement, xmlNode* instance, DezNode* node);
    /// Reads the techniques of a node's "extra" into the node.
    void ImportNodeExtra(xmlNode* extra, DezNode* node, const DezString& id);
    struct TransformState;
    /// One "rotate" element into the node or, when baked, the transform's matrix.
    void ImportRotateTransform(xmlNode* element, DezNode* dezNode, TransformState& transform);
    /// One "scale" element into the node or, when baked, the transform's matrix.
    void ImportScaleTransform(xmlNode* element, DezNode* dezNode, TransformState& transform);
    /// One "translate" element into the node's pivots or translation or, when baked, the transform's matrix.
    void ImportTranslateTransform(xmlNode* element, DezNode* dezNode, TransformState& transform);
    void ClearDocument();

    // ---- content (geometry, controllers, materials, cameras, lights, animation)

    /// The geometry of a "geometry" id with its materials bound; null when none.
    DezGeometry* ImportGeometry(const DezString& id, MaterialBindings& materials);
    /// The geometry of a "controller" id; null when none.
    DezGeometry* ImportController(const DezString& id, MaterialBindings& materials);
    /// Reads an instance's material binding into the node and the list; false for a
    /// null node or instance.
    bool ConnectMaterialsToNode(DezNode* node, xmlNode* instance, MaterialBindings& materials);
    /// Binds a skin to `base` (null: the object its source names) once the node tree
    /// exists: clusters, weights and bind poses.
    void ImportSkin(xmlNode* skin, DezGeometry* base);
    /// A geometry of the id imported anew, apart from the one instances share; null when none.
    DezGeometry* ImportGeometryCopy(const DezString& id, MaterialBindings& materials);
    /// The base geometry of a "morph" with a blend shape of its targets; null when none.
    DezGeometry* ImportMorph(xmlNode* morph, MaterialBindings& materials);
    /// The objects of a "mesh" element (the mesh first, then the line objects); the
    /// mesh, or the last line object when the mesh has no polygon; null when none.
    DezGeometry* ImportMesh(xmlNode* meshElement, const MaterialBindings& materials,
                            std::vector<DezObject*>& objects);
    /// The line object of the "lines" (segments) or "linestrips" children; null when none.
    DezGeometry* ImportLines(xmlNode* meshElement, const char* tag);
    /// Control points and per-point layer elements of "vertices"; false on corrupted data.
    bool ImportVertices(xmlNode* vertices, xmlNode* meshElement, DezGeometry& geometry);
    /// Polygons of the "triangles", "polylist" and "polygons" children; false on corrupted data.
    bool ImportPolygons(xmlNode* meshElement, DezMesh& mesh, const MaterialBindings& materials);
    /// Layer 0's material element for the primitive elements; true when it is mapped by polygon.
    bool BeginPolygonMaterials(DezMesh& mesh, const std::vector<xmlNode*>& primitives,
                               const MaterialBindings& materials);
    /// The node material index of a primitive element's "material" symbol; -1 when
    /// polygons need none.
    int PrimitiveMaterialIndex(const xmlNode* primitive, const MaterialBindings& materials, bool byPolygon) const;
    /// The material of a "material" element: the object of its effect, named after it.
    DezObject* ImportMaterial(xmlNode* element);
    /// A Lambert or Phong material (or a CgFX material) from an "effect" element.
    DezObject* ImportEffect(xmlNode* element);
    /// A CgFX material from the NVIDIA FX Composer import technique; null without "import".
    DezObject* ImportEffectNVidiaExtension(xmlNode* technique);
    /// Sets the transparent colour from "transparency" and "transparent"; false when neither is there.
    bool ImportTransparent(xmlNode* shader, DezSurfaceLambert* material);
    /// Sets one shading property from a channel element (value, parameter or texture).
    void SetProperty(xmlNode* parameter, DezProperty& property);
    /// The file texture of a "texture" entry; null when its image is missing.
    DezFileTexture* ImportTexture(xmlNode* texture);
    /// A file texture from an "image" element; null without "init_from".
    DezObject* ImportImage(xmlNode* element);
    /// Adds one typed property named `name` to the object from a parameter value element.
    void ImportPropertyValue(DezObject* object, const char* name, xmlNode* value);
    DezObject* ImportLight(xmlNode* element);
    DezObject* ImportCamera(xmlNode* element);
    /// Animation of a matrix target; false for corrupted data.
    bool ImportMatrixAnimation(DezNode* node, const DezString& target);
    /// Notes that the animation element of `target` is not read (its keys do not read).
    void NoteUnreadAnimation(xmlNode* element, const DezString& target);
    /// Animation of one property channel, its values times `scale` (a morph weight of 1
    /// is a deform percent of 100); false when nothing or not all of it was read.
    bool ImportPropertyAnimation(DezProperty& property, const DezString& target, const char* channel,
                                 double scale = 1.0);
    /// Shifts the translation animation by an "origin" offset.
    void IncreaseLclTranslationAnimation(DezNode* node, const DezVector4& offset);

    xmlDoc* mDocument = nullptr;
    DezAnimLayer* mAnimLayer = nullptr;
    DezScene* mScene = nullptr;
    DezGlobalSettings* mGlobalSettings = nullptr;
    DezDocumentInfo* mDocumentInfo = nullptr;
    DezArray<DezTakeInfo*> mTakeInfos;
    xmlNode* mRoot = nullptr;
    std::map<std::string, ColladaElementData> mLibraryMap;
    std::map<std::string, std::vector<xmlNode*>> mAnimationMap;
    /// Every text before a "/" of a target of mAnimationMap: the transforms of a node
    /// whose id is none of these have no animation, and their targets are not made
    /// and looked up one by one.
    std::set<std::string> mAnimatedIds;
    std::map<std::string, xmlNode*> mSourceMap;
    std::vector<AnimationClipData> mClips;
    std::map<std::string, xmlNode*> mSkinMap;
    std::map<std::string, DezGeometry*> mSkinBases; ///< per skin controller id, the geometry it moves
    std::set<const DezGeometry*> mSkinnedGeometries; ///< geometries a skin controller has taken
    std::set<std::string> mPlainGeometryIds; ///< geometry ids an "instance_geometry" names
    std::map<std::string, xmlNode*> mSceneNodeMap; ///< visual-scene node elements by id
    /// A node finished in the document being read: its element, the node and whether
    /// it is a second visual-scene copy.
    struct FinishedNode
    {
        xmlNode* mElement;
        DezNode* mNode;
        bool mSceneCopy;
    };
    /// Only skins, node targets and display layers look nodes up by id or sid: most
    /// files never need the maps, and the nodes wait here, in the order they were
    /// finished, until a map is asked for.
    std::vector<FinishedNode> mFinishedNodes;
    /// The finished nodes by id, the first mIdsFiled of mFinishedNodes filed.
    std::map<std::string, DezNode*> mNodeIdMap;
    size_t mIdsFiled = 0;
    /// The finished nodes by sid, the first mSidsFiled of mFinishedNodes filed.
    std::map<std::string, DezNode*> mNodeSidMap;
    size_t mSidsFiled = 0;
    /// Files the finished nodes past `filed` into the map by the attribute's value.
    void FileFinishedNodes(std::map<std::string, DezNode*>& map, size_t& filed, const char* attribute);
    /// The finished nodes of the document being read by id; a second visual-scene copy
    /// does not replace the node filed before it under an id.
    const std::map<std::string, DezNode*>& NodeIdMap();
    /// The same by sid.
    const std::map<std::string, DezNode*>& NodeSidMap();
    std::map<DezNode*, DezString> mTargetMap;
    DezColladaNamespace mNamespaceStack;

    std::set<std::string> mControllersInProgress; ///< controller ids being imported
    int mCreatedNodes = 0;
    int mNodeLimit = 0;
    /// The walks of the whole document that only some files need are made on first
    /// need: a scene of many nodes would otherwise pay a pass over all its elements
    /// for a limit it does not reach, skins it does not have, instances it does not make.
    bool mDocumentCounted = false;  ///< mNodeLimit and mPlainGeometryIds are from the document
    bool mSceneNodeMapBuilt = false; ///< mSceneNodeMap holds the visual scenes' nodes
};

} // namespace diviva
