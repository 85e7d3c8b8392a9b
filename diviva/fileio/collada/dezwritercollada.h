// DezWriterCollada: writes a scene as a COLLADA 1.4.1 document (".dae").
//
// The document is built in memory as one libxml2 tree: the elements of each library
// are collected under a library root of the writer's own and linked into the
// document, in a fixed order, once the walk has succeeded. The visual scene's nodes,
// unless a top node may still be wrapped after the walk, are written as text as they
// are made (DezColladaText), which the save puts in their place. The document is
// saved to a file beside the target that replaces the target only when it was written
// whole. Writing leaves the scene changed: names encoded, pivots active (and baked
// in single-matrix mode), camera and spot or directional light post-rotations turned.
//
// The member functions are spread over dezwritercollada.cpp (object, driver, asset,
// scene), dezwritercolladanodes.cpp (nodes and transforms), dezwritercolladamesh.cpp
// (meshes), dezwritercolladamaterials.cpp (materials, effects, images, material
// binding), dezwritercolladacameras.cpp (cameras and lights),
// dezwritercolladacontrollers.cpp (skin and morph controllers),
// dezwritercolladaanim.cpp (animation) and dezwritercolladasave.cpp (the document's
// text).
#pragma once

#include "diviva/fileio/collada/dezwritercolladatext.h"
#include "diviva/fileio/dezwriter.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezstringlist.h"
#include "diviva/objects/deztime.h"

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace diviva
{

struct DezNodeMatrixSamples;
class DezAnimLayer;
class DezAnimCurve;
class DezAnimStack;
class DezCamera;
class DezDocumentInfo;
class DezExporter;
class DezGeometry;
class DezLight;
class DezMesh;
class DezNodeAttribute;
class DezVector4;
class DezFileTexture;
class DezProperty;
class DezSurfaceMaterial;

class DezWriterCollada : public DezWriter
{
public:
    /// The library roots, in no particular order (ExportLibraries fixes the document's).
    enum ELibrary
    {
        eAnimations,
        eCameras,
        eControllers,
        eGeometries,
        eImages,
        eLights,
        eMaterials,
        eEffects,
        eVisualScenes,
        eLibraryCount
    };

    /// The writer of the exporter, for the registry slot; it takes the exporter's options.
    static DezWriter* Make(DezManager& manager, DezExporter& exporter, int mode, int pluginId, DezStatus& status);

    DezWriterCollada(DezManager& manager, int pluginId, DezStatus& status);
    /// Closes the file when open (removing an unfinished output) and frees the libraries.
    ~DezWriterCollada() override;

    using DezWriter::FileCreate;
    /// Proves that the output can be created beside the target; "File not opened" otherwise.
    bool FileCreate(char* fileName) override;
    /// Forgets the output; an output not written whole is removed.
    bool FileClose() override;
    /// Whether an output is open.
    bool IsFileOpen() override;
    /// Nothing: Write reads the options.
    bool GetWriteOptions() override;
    /// Writes the scene, under the "C" numeric locale; false with the status set on failure.
    bool Write(DezDocument* document) override;
    /// Encodes names, activates pivots, bakes them in single-matrix mode, chooses the
    /// animation; true.
    bool PreprocessScene(DezScene& scene) override;
    /// Connects textures back to materials; false. Nothing calls it.
    bool PostprocessScene(DezScene& scene) override;

    /// Adds "ERROR: " + text to the manager's user notification, when it has one.
    void AddNotificationError(const DezString& text);
    /// Adds "Warning: " + text likewise.
    void AddNotificationWarning(const DezString& text);
    /// The library root of that kind, created on first use.
    xmlNode* GetLibraryRoot(ELibrary kind);
    /// A new element, not linked yet, of the document being written (a free element
    /// outside Write).
    xmlNode* NewElement(const char* name) const;

    /// Appends "asset" to the root; null when it cannot be made.
    xmlNode* ExportAsset(xmlNode* root, DezDocumentInfo* info);
    /// Writes the visual scene into its library; a new, unattached "scene" element.
    xmlNode* ExportScene(DezScene* scene);
    /// Appends the ambient light's node when the ambient colour is not black.
    void ExportSceneAmbient(xmlNode* visualScene);
    void ExportVisualSceneMAX3DExtension(xmlNode* extra, DezScene* scene);
    void ExportVisualSceneFCOLLADAExtension(xmlNode* extra, DezScene* scene);
    /// Links the filled libraries after the asset, in the document's order; true.
    bool ExportLibraries(xmlNode* asset);
    /// Writes the document to the empty file open at `fd` (left open), indented, as
    /// UTF-8 with the declaration naming it: the bytes libxml2's indented save writes.
    /// Names the document's encoding when it has none. With an insert, its text goes
    /// in its place. False when the file cannot be written whole (a document that
    /// only libxml2 can write cannot have an insert).
    static bool SaveDocument(xmlDoc* document, int fd, const DezColladaText::Insert* insert = nullptr);

    // ---- nodes and transforms

    /// A node's global matrix at time 0 with its destination pivots, as the single-matrix
    /// mode makes each local matrix from it and its parent's: the walk evaluates each
    /// node's once and hands it to the children, which would each evaluate it again.
    struct NodeGlobals
    {
        const DezNode* mParentNode = nullptr; ///< the node's parent (null: asked of the node)
        const DezAMatrix* mParent = nullptr;  ///< its global matrix; null: evaluated
        DezAMatrix mNode;                     ///< the node's global matrix, once mNodeSet
        bool mNodeSet = false;
    };

    /// Where the node walk puts an element: into the tree (`element`), or straight into
    /// the text that the save puts in the nodes' place (`text`, the element at `level`).
    struct NodeOutput
    {
        xmlNode* element = nullptr;
        DezColladaText* text = nullptr;
        int level = 0;
        explicit operator bool() const { return element || text; }
    };

    /// The level of the visual scene's element in the document (COLLADA,
    /// library_visual_scenes, visual_scene), which its nodes' text is indented for.
    static constexpr int kVisualSceneLevel = 2;
    /// How many nodes the node walk writes between two emptyings of the scene's
    /// evaluator, whose states of the nodes written it needs no more.
    static constexpr int kNodesPerEvaluatorReset = 4096;
    /// The node, then its children, then its "extra"; false output when the element
    /// cannot be made. `parentGlobal`, when given, is the global matrix of
    /// `parentNode`, the node's parent (as in NodeGlobals), shared by all top nodes.
    NodeOutput ExportNodeRecursive(const NodeOutput& parent, const DezNode* node, const DezNode* parentNode = nullptr,
                                   const DezAMatrix* parentGlobal = nullptr);
    /// One node element with its transform and instance, its element left open for its
    /// children in a text; false output when it cannot be made.
    NodeOutput ExportNode(const NodeOutput& parent, const DezNode* node, NodeGlobals* globals = nullptr);
    /// The node's transform elements (one matrix in single-matrix mode); true.
    /// For a static mesh node whose local matrix holds a shear, keeps that shear for
    /// its mesh's points and leaves the rest in `local`; true when it did.
    /// `attribute` is the node's attribute.
    bool ShearBakedIntoMesh(const DezNode* node, const DezNodeAttribute* attribute, DezAMatrix& local);
    /// `attribute` is the node's attribute (looked up once per node by ExportNode).
    bool ExportTransform(const NodeOutput& nodeElement, const DezNode* node, const DezNodeAttribute* attribute,
                         NodeGlobals* globals = nullptr);
    /// The instance element of the node's attribute (`attribute`, the node's); false
    /// when its library element cannot be made.
    bool ExportNodeAttribute(const NodeOutput& element, const DezNode* node, DezNodeAttribute* attribute);
    /// Appends the node's "extra": its visibility and look-at target.
    void ExportNodeExtra(const NodeOutput& nodeElement, const DezNode* node);
    /// In a document whose unit is not the metre, puts each top node whose transform
    /// animation was written inside an identity node of its own, marked as ours.
    void WrapAnimatedTopNodes(xmlNode* root);

    /// True unless |x| < 1e-6 (NaN counts as not zero).
    static bool NotZero(double x);
    /// NotZero of x, y or z.
    static bool NotZero(const DezVector4& v);
    /// NotZero of x - a, y - a or z - a.
    static bool NotValue(const DezVector4& v, double a);

private:
    // ---- content (meshes, controllers, materials, cameras, lights, animation)

    /// The geometry library element and the instance of a mesh node; false when the
    /// geometry cannot be made.
    bool ExportMeshInstance(xmlNode* element, const DezNode* node, DezGeometry* geometry);
    /// The "mesh" element of a mesh with its sources, vertices and polygons; with the
    /// node, one primitive element per material and the materials and textures too.
    /// Null when it cannot be made.
    xmlNode* ExportMesh(DezMesh& mesh, const DezString& base, const DezNode* node = nullptr);
    /// One "triangles" (every chosen polygon a triangle and the triangulate option on)
    /// or "polylist" element holding the chosen polygons (all for null), with the
    /// "material" symbol when not empty.
    xmlNode* ExportPolygons(xmlNode* meshElement, DezMesh& mesh, const DezString& base,
                            const DezString& materialName = DezString(), const std::vector<int>* chosen = nullptr);
    /// The node's primitive elements, one per default-material texture and material,
    /// its materials and its textures; false when the textures cannot be written.
    bool ExportMaterialPrimitives(xmlNode* meshElement, DezMesh& mesh, const DezString& base, const DezNode* node);
    /// Appends the node's material binding to an instance element.
    void ExportBindMaterial(xmlNode* instance, const DezNode* node, DezGeometry* geometry);

    // ---- materials, effects, textures and images

    /// The "material" element of the material, made once per id; null when it cannot be made.
    xmlNode* ExportMaterial(DezSurfaceMaterial* material);
    /// The "effect" element of that id for the material, made once per id.
    xmlNode* ExportEffect(DezSurfaceMaterial* material, const DezString& id);
    /// Writes one property value as a COLLADA value element into the element.
    void ExportPropertyValue(const DezProperty& property, xmlNode* element);
    /// Images, default materials and texture entries of the mesh's texture layer elements; false on failure.
    bool ExportMeshTextures(DezMesh* mesh);
    /// Puts one texture entry into one channel of the material's effect; false on failure.
    bool AddMaterialTextureInput(xmlNode* material, DezFileTexture* texture, const DezString& imageId, int layer,
                                 int channel);
    /// The unattached "texture" entry of the texture for the UV layer.
    xmlNode* ExportTexture(DezFileTexture* texture, const DezString& sampler, int layer);
    /// The id of the texture's "image" element, made once.
    DezString ExportImage(DezFileTexture* texture);
    /// The first count materials of the mesh's first node; false when the mesh has no node.
    bool ExportMeshMaterials(DezMesh* mesh, int count);
    /// The COLLADA channel of a texture channel index (0 to 5); "INVALID" otherwise.
    static void GetColladaName(int index, DezString& name);
    /// The camera library element and its instance; false when it cannot be made.
    bool ExportCameraInstance(xmlNode* element, const DezNode* node);
    /// The light library element and its instance; false when it cannot be made.
    bool ExportLightInstance(xmlNode* element, const DezNode* node);
    /// The ambient light "SceneAmbient" in the light library; null when not made.
    xmlNode* ExportAmbientLight(const DezDouble3& color);
    /// Writes the skin and morph controllers of a mesh node; the id its instance names
    /// (the skin controller's, else the morph controller's, else the geometry's).
    DezString ExportMeshControllers(DezMesh& mesh, const DezString& base);
    /// The skin controller: bind shape, joints, inverse bind matrices, weights; true.
    bool ExportController(DezMesh& mesh, const DezString& base);
    /// The morph controller, and a mesh per target for the shape geometries; true.
    bool ExportControllerShape(DezMesh& mesh, const DezString& base);
    /// The id of the camera or light element of the node's attribute: its name, or
    /// the node's name followed by the suffix when that name is empty or is the name
    /// of the node carrying it (whose "node" element has that id already).
    static DezString AttributeElementId(const DezNode* node, const DezNodeAttribute* attribute, const char* suffix);
    /// A new, unlinked "camera" element for the node's camera; null without one.
    xmlNode* ExportCamera(const DezNode* node);
    /// The node's camera element in the camera library (once per id); null when not made.
    xmlNode* CreateCameraLibrary(const DezNode* node);
    /// A new "light" element for the node's light (the ambient light for null); null when not made.
    xmlNode* ExportLight(const DezNode* node);
    /// The node's light element in the light library (once per id); null when not made.
    xmlNode* CreateLightLibrary(const DezNode* node);
    /// The element of that id already written into the library; null when none.
    xmlNode* FindWritten(ELibrary kind, const DezString& id) const;
    /// Appends the element to its library and remembers its id; an element whose id
    /// is written already is freed and the written one returned. Null for null.
    xmlNode* AddWritten(ELibrary kind, xmlNode* element);
    /// Adds the blend-shape target geometries collected while meshes were written.
    bool UpdateMeshLibraryWithShapes();
    /// One unattached target "geometry"; null when it cannot be made.
    xmlNode* ExportShapeGeometry(DezMesh& mesh, const DezString& id);
    /// Copies control points, polygons and layers.
    void CopyMesh(DezMesh* destination, DezMesh* source);
    /// Writes the animation of the tree; false on failure.
    bool ExportAnimation(DezNode* root);
    /// Whether the node gets a node animation (its own, its attribute's or its shapes').
    bool IsNodeAnimationExported(DezNode* node) const;
    /// In single-matrix mode, the sampled local matrices of every node of the tree whose
    /// transform is animated, parents first; false, with the status and message set,
    /// when the samples pass the bound.
    bool SampleNodeMatrices(DezNode* root, std::vector<DezNodeMatrixSamples>& samples);
    /// One node's curves under its node animation (in single-matrix mode its sampled
    /// matrices, released once written; null when the node has none); true.
    bool ExportAnimationCurves(DezNode* node, xmlNode* nodeAnimation, DezNodeMatrixSamples* matrices);
    /// The node's sampled matrices as one matrix animation (dropped when they never change); clears the samples.
    void ExportMatrixSamples(xmlNode* nodeAnimation, DezNodeMatrixSamples& samples);
    /// The keyed colour, intensity and cone angle of a light.
    void ExportLightCurves(DezNode* node, DezLight* light, xmlNode* nodeAnimation);
    /// The keyed field of view (or focal length as one) and focus distance of a camera.
    void ExportCameraCurves(DezNode* node, DezCamera* camera, xmlNode* nodeAnimation);
    /// The keyed blend shape channel weights of a geometry.
    void ExportMorphWeightCurves(DezGeometry* geometry, xmlNode* nodeAnimation);
    /// One curve as an "animation" under parent, aimed at the node's sid (or at
    /// elementId's for a light or camera curve, or at the morph weights); true.
    bool ExportCurve(xmlNode* parent, DezAnimCurve* curve, const char* targetSid, const char* member,
                     bool morphWeight, bool percent, bool libraryTarget, const DezString& elementId);
    /// Fills fov with the field of view of each focal-length key, tangents carried over.
    void ConvertFocalLengthCurveToFOV(DezAnimCurve* fov, DezAnimCurve* focalLength, DezCamera* camera);
    /// Whether the node's translation, scaling or rotation axis (-1: any) is animated on the layer.
    bool IsTranslationAnimated(const DezNode* node) const;
    bool IsScaleAnimated(const DezNode* node) const;
    bool IsRotationAnimated(const DezNode* node, int axis) const;
    /// Sets mCurveNodes and mDisplayLayers: whether the manager of the scene holds an
    /// animation curve node, a display layer (false only when it surely holds none).
    void FindObjectKinds(const DezScene& scene);

    void PreprocessNodeRecursive(DezNode* node);
    /// Removes an output not finished.
    void DiscardTemporary();
    /// Frees the document being written with every library root not linked into it
    /// (their names are the document's).
    void FreeDocument();

    bool mFileOpen = false;
    DezString mFileName;
    DezString mTemporaryName; ///< the file beside the target the document is saved to
    int mTemporaryFd = -1;    ///< that file, open since it was made; written through this, never reopened by name
    uint64_t mNonFiniteStart = 0; ///< the process's count of non-finite numbers when the file was made
    bool mStatusFlag = true;
    DezString mFailedNode; ///< the first node that could not be written, as written
    /// The document being written, made before its first element: an element made in
    /// it from the start is not walked again to be moved into it when linked, and its
    /// element and attribute names come from the document's dictionary, not a copy each.
    xmlDoc* mDocument = nullptr;
    DezScene* mScene = nullptr;
    DezAnimStack* mAnimStack = nullptr;
    DezAnimLayer* mAnimLayer = nullptr;
    xmlNode* mLibraries[eLibraryCount] = {};
    DezStringList mShapeGeometries;
    std::unordered_map<std::string, xmlNode*> mWritten[eLibraryCount]; ///< library elements by id
    /// The visual scene's top nodes and their elements.
    std::vector<std::pair<const DezNode*, xmlNode*>> mTopNodes;
    /// The nodes whose transform animation was written.
    std::unordered_set<const DezNode*> mTransformAnimated;
    /// Static mesh nodes whose local matrix holds a shear: the part of it that a
    /// translation, rotation and scaling cannot hold, applied to their mesh's points.
    std::unordered_map<const DezNode*, DezAMatrix> mBakedShear;
    int mNodesSinceEvaluatorReset = 0; ///< nodes written since the evaluator was emptied
    /// The visual scene's nodes written as text as the walk makes them, when nothing
    /// changes a node element after the walk: a tree of 22 heap blocks and 2.5 KB per
    /// node, built, walked and freed, was a third of the writing of a scene of empty
    /// nodes and half its peak memory. Null when the nodes are in the tree.
    std::unique_ptr<DezColladaText> mNodeText;
    /// Where the save puts mNodeText: before the visual scene's first element.
    xmlNode* mNodeTextBefore = nullptr;
    bool mMetreDocument = false; ///< the asset's unit is the metre
    bool mTriangulate = false;
    bool mSingleMatrix = false;
    /// Whether the scene's manager held a curve node once the scene was prepared.
    /// Without one no property has a curve, so no node is animated and the walks that
    /// would ask each node's properties find nothing: they are skipped.
    bool mCurveNodes = true;
    /// Whether the scene's manager held a display layer: without one no node is in a
    /// layer, and no node's connections are searched for one.
    bool mDisplayLayers = true;
    DezTime mSamplingPeriod;
};

} // namespace diviva
