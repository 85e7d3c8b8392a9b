// The state and section writers of one DEZ 5 write, private to this folder.
//
// DezWriterDez5 (the plug-in) owns one DezWriterDez5_Impl. Every block of the
// document is written here as named fields through the current DezIO: media,
// the camera switcher, one "Model" block per node with its attribute and geometry,
// the password, takes of legacy curve nodes, gobos, characters, constraints and
// settings, and, for a file, the "Summary" extension section.
#pragma once

#include "diviva/fileio/dezkit/dezforward.h"
#include "diviva/fileio/dezkit/dezwriterframe.h"
#include "diviva/fileio/dezkit/dezwriterrecords.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/deznode.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace diviva
{

/// Which channels of a texture some curve animates.
struct Dez5TextureChannels
{
    bool mTranslation = false;
    bool mRotation = false;
    bool mScaling = false;
    bool mAlpha = false;
};

/// Which channels of a material some curve animates.
struct Dez5MaterialChannels
{
    bool mAmbient = false;
    bool mDiffuse = false;
    bool mSpecular = false;
    bool mEmissive = false;
    bool mOpacity = false;
    bool mShininess = false;
    bool mReflectivity = false;
};

/// The name without the first of the suffixes " (Bool)", " (Number)", " (Color)",
/// " (Integer)" and " (Vector)" that it ends with (one suffix at most).
void RemoveTypeIdentifierFromName(DezString& name);
/// True when a property of the object whose data type has the name of `type` has a
/// connected curve node with a curve on one of its channels.
bool IsChannelAnimated(DezObject* object, KDataType* type);

/// Calls `visit` for every node below `top`, depth first, each parent before its
/// children, with an explicit stack so that a deep chain cannot exhaust the call stack.
template <class Visit> void Dez5ForEachDescendant(DezNode& top, Visit visit)
{
    std::vector<std::pair<DezNode*, int>> pending{{&top, 0}};
    while (!pending.empty())
    {
        auto& [node, next] = pending.back();
        if (next >= node->GetChildCount())
        {
            pending.pop_back();
            continue;
        }
        DezNode* child = node->GetChild(next++);
        if (!child)
            continue;
        visit(*child);
        pending.emplace_back(child, 0);
    }
}

class DezWriterDez5_Impl : public DezWriterImplFrame
{
public:
    using DezWriterImplFrame::DezWriterImplFrame;
    ~DezWriterDez5_Impl();

    /// DEZ 5 documents are written outside the registry: the front keeps no progress
    /// handler, passes no embedded-file callback and writes no plug-in parameter blocks.
    static constexpr bool kPluginHooks = false;

    // ---- Driver (dezwriterdez5.cpp) -----------------------------------------------
    /// The blocks from "Media" to "Settings" into `io` when given, else into the own
    /// file, whose main section is then closed and followed by the "Summary".
    bool Write(DezDocument* document, DezIO* io);
    /// Curve nodes on the local transforms of the node and its subtree.
    void ForceKFCurveNodesOnTRS(DezNode* node);
    /// Both pivot sets of the node and its subtree made active.
    void SetPivotStateRecursive(DezNode* node);
    /// The animated-channel records of every texture and material of the scene.
    void FindAnimatedChannels(DezScene& scene);
    /// Forgets every animated-channel record (both maps are emptied).
    void ClearAnimatedChannels();
    void WritePassword();
    bool WriteExtensionSection(DezScene& scene, int mediaCount);
    void WriteSceneInfo(DezDocumentInfo* info);
    bool WriteThumbnail(DezThumbnail* thumbnail);

    // ---- Models and node attributes (dezwriterdez5models.cpp) ---------------------
    /// Every node below `parent`, depth first, parents first, each as a "Model" block.
    bool WriteNode(DezNode* parent);
    bool WriteNode(DezNode& node);
    void WriteNodeBegin(DezNode& node);
    void WriteNodeEnd(DezNode& node);
    bool WriteNodeParameters(DezNode& node);
    void WriteNodeLimits(DezNode& node);
    void WriteNodeTarget(DezNode& node);
    void WriteNodeAnimatedProperties(DezNode& node);
    void WriteNodeAttribute(DezNode& node);
    bool WriteNodeDefaultAttributes(DezNode& node);
    void WriteNodeChildrenList(DezNode& node);
    bool WriteCameraSwitcher(DezScene& scene);
    bool WriteNull(DezNull* null);
    bool WriteMarker(DezNode& node);
    bool WriteOpticalReference(DezOpticalReference& reference);
    bool WriteSkeleton(DezSkeleton& skeleton);
    /// Attribute fields of a camera; `producer` leaves out the "Type" field.
    bool WriteCamera(DezCamera& camera, bool producer);
    bool WriteCameraSwitcher(DezCameraSwitcher& switcher);
    bool WriteLight(DezLight& light);
    /// "Properties" block: "Version" 100 and the non-animatable properties of the
    /// object and of its node attribute.
    bool WriteProperties(DezObject* object);

    // ---- Geometry (dezwriterdez5geometry.cpp) -------------------------------------
    bool WriteMesh(DezMesh& mesh);
    bool WriteNurb(DezNurbs& nurbs);
    bool WritePatch(DezPatch& patch);
    /// Materials, textures, links and shapes of the geometry, then its texture layers.
    bool WriteGeometry(DezGeometry& geometry);
    void WriteMeshVertices(DezMesh& mesh);
    void WriteMeshNormals(DezMesh& mesh);
    void WriteMeshMaterial(DezMesh& mesh);
    void WriteMeshTexture(DezMesh& mesh);
    void WriteMeshPolyVertexIndex(DezMesh& mesh);
    void WriteMeshPolyGroupIndex(DezMesh& mesh);
    void WriteMeshGeometryUVInfo(DezMesh& mesh);
    void WriteMeshVertexColors(DezMesh& mesh);
    /// The additional texture layers; false when one was refused.
    bool WriteGeometryLayer(DezGeometry& geometry);
    /// One "LayerTextureInfo" of the k-th layer holding a diffuse texture element;
    /// false (nothing written) for a mapping the old layout cannot hold.
    bool WriteGeometryTextureLayer(DezGeometry& geometry, int k);
    void WriteShape(DezShape& shape, const DezString& name, DezGeometry& geometry);
    void WriteLink(DezCluster& cluster);
    /// Shape-channel names of the subtree in their old form for every stack.
    void ConvertShapeNamesToV5Format(DezNode& node);
    /// The shape-channel names of the subtree given back.
    void RevertShapeNamesToV6Format(DezNode& node);

    // ---- Takes (dezwriterdez5takes.cpp) --------------------------------------------
    /// The "Takes" section; false when a stack or its layer is missing (the blocks
    /// opened are closed).
    bool WriteAnimation(DezScene& scene);
    bool WriteAnimation(DezNode& parent, DezAnimLayer* layer);
    bool WriteTakeNode(DezObject& object, DezAnimLayer* layer, const char* fieldName, bool isMaterial);
    void WriteTakeNode(KFCurveNode* root, bool isMaterial);

    // ---- Materials, textures, media and gobos (dezwriterdez5materials.cpp) --------
    /// The "Media" block; `mediaCount` gets the number of media written.
    bool WriteMedia(DezScene& scene, bool embed, int& mediaCount);
    /// The file fields of one media clip; embedded (binary files only) when asked, and
    /// then false when the file could not be embedded.
    bool WriteMediaClip(const DezString& path, bool embed);
    bool WriteGobo(DezScene& scene);
    bool WriteSurfaceMaterial(DezSurfaceMaterial& material);
    bool WriteTexture(DezTexture& texture);

    // ---- Characters, constraints and settings (dezwriterdez5characters.cpp) -------
    bool WriteCharacter(DezScene& scene);
    /// The fields of the character at that index of the scene.
    void WriteCharacter(DezScene& scene, int index);
    /// A link's node, template name and offsets; an unset or foreign link writes the
    /// neutral offsets with `writeDefaults`, else nothing.
    void WriteCharacterLink(DezCharacter& character, int nodeId, DezScene& scene, bool writeDefaults);
    /// "LINK" fields of a group: old elements always (with `writeOldElements`), newer ones when set.
    void WriteCharacterLinkGroup(DezCharacter& character, int group, DezScene& scene, bool writeOldElements);
    /// A "PARAM" block per row of the character's solver parameter bridge.
    void WriteFilterSet(DezCharacter& character);
    void WriteControlSet(DezControlSet& set, DezScene& scene, bool writeOldElements);
    void WriteControlSetLink(DezControlSet& set, int nodeId, DezScene& scene);
    void WriteControlSetLinkGroup(DezControlSet& set, int group, DezScene& scene, bool writeOldElements);
    void WriteEffector(DezControlSet& set, int effectorId, DezScene& scene);
    void WriteEffectorAux(DezControlSet& set, int effectorId, DezScene& scene);
    /// Every character pose of the scene; false when it has none.
    bool WriteCharacterPose(DezScene& scene);
    /// The pose scene as a nested document into the open block; the export's result.
    bool WriteCharacterPose(DezCharacterPose& pose);
    /// Every bind and rest pose of the scene.
    void WritePose(DezScene& scene);
    void WritePose(DezPose& pose);
    bool WriteSceneGenericPersistenceSection(DezScene& scene);
    bool WriteConstraint(DezScene& scene);
    bool WriteGlobalLightSettings(DezScene& scene);
    bool WriteGlobalCameraAndTimeSettings(DezScene& scene);

    DezIO* mIO = nullptr;             ///< the container written into (own file or a caller's)
    DezWriter* mWriter = nullptr;     ///< the owning writer
    DezScene* mScene = nullptr;       ///< the scene of the write
    /// Texture -> its animated channels, from FindAnimatedChannels to ClearAnimatedChannels.
    std::unordered_map<const DezObject*, Dez5TextureChannels> mTextureAnimatedChannels;
    /// Material -> its animated channels, for the same time.
    std::unordered_map<const DezObject*, Dez5MaterialChannels> mMaterialAnimatedChannels;
    /// First-corner tables of the shape bases met in this write.
    KFirstCornerTables mFirstCorners;
};

} // namespace diviva
