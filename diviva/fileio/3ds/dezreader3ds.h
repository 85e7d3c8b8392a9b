// DezReader3ds: the reader plug-in for 3D Studio 3DS files.
//
// FileOpen reads the file's bytes and opens them as a toolkit memory file. Read lets
// the 3DS toolkit parse them into a database, takes the meshes, lights, cameras,
// materials and key-frame motions out of it as toolkit records and builds the scene
// from them: materials and textures, meshes split by smoothing
// group (dezreader3dsmesh.cpp), lights and cameras with their nodes and hierarchy
// (dezreader3dsnodes.cpp), the ambient and background colours and one animation
// stack (dezreader3dsanim.cpp). Every position goes from the file's Z-up frame to
// the scene's Y-up frame: (x, y, z) becomes (x, z, -y).
//
// The toolkit keeps its state process-wide: one 3DS file is read at a time.
#pragma once

#include "diviva/fileio/dezsinglefilereader.h"
#include "diviva/objects/dezstring.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace diviva
{

struct camera3ds;
struct fcolor3ds;
struct keyheader3ds;
struct kfrotkey3ds;
struct point3ds;
struct database3ds;
struct file3ds;
struct kfcamera3ds;
struct kfmesh3ds;
struct kfomni3ds;
struct kfspot3ds;
struct light3ds;
struct material3ds;
struct mesh3ds;
struct meshset3ds;
class DezAnimLayer;
class DezProperty;
class DezAnimStack;
class DezCamera;
class DezFileTexture;
class DezImporter;
class DezLight;
class DezMarker;
class DezMesh;
class DezNode;
class DezScene;
class DezSurfaceMaterial;

class DezReader3ds : public DezSingleFileReader
{
public:
    /// The textures made from a material's first and second texture maps (null when absent).
    struct MultiTex
    {
        DezFileTexture* mTexture1 = nullptr; ///< from the first texture map
        DezFileTexture* mTexture2 = nullptr; ///< from the second texture map
    };
    /// One entry of the vertex split: the control point it stands for, the file vertex
    /// it copies and the union of the smoothing masks of the faces using it (-1 unused).
    struct NewOld
    {
        int newIndex;    ///< control point index
        int oldIndex;    ///< file vertex, -1 while no face uses the entry
        int smoothGroups; ///< union of the masks, -1 while no face uses the entry
    };

    /// A closed reader reporting into `status`. FileOpen reads the file whole, without
    /// line-end translation, and opens the bytes as a toolkit file; a file that does not
    /// open or read whole fails with the toolkit's message.
    DezReader3ds(DezManager& manager, int id, DezStatus& status);
    /// Closes the file, releases the toolkit records and forgets the status.
    ~DezReader3ds() override;
    /// The plug-in registry's constructor; made with DezNew, owned by the caller.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int id, DezStatus& status);

    /// Whether the toolkit file is open (a successful Read closes it).
    bool IsFileOpen() override;
    /// Reads the open file into the scene; false for a missing or non-scene document, a
    /// toolkit error or a failed step.
    bool Read(DezDocument* document) override;

    /// Builds the scene from the records taken by Read; false when a step fails.
    virtual bool ImportScene(DezScene& scene);
    /// Creates the meshes, lights, cameras and target markers; true.
    virtual bool ImportAllObjects();

    /// One Phong material (and its textures) per material record; false when one cannot be made.
    bool ImportMaterials();
    /// Fills `mesh` from the record; false after a face naming a missing vertex.
    bool ConvertMesh3DStoDez(mesh3ds* record, DezMesh* mesh);
    /// A point light; true.
    bool ConvertOmnilight3DStoDez(light3ds* record, DezLight* light);
    /// A spot light with its projector; true.
    bool ConvertSpotlight3DStoDez(light3ds* record, DezLight* light);
    /// Planes, focal length, aperture and background colour of a camera; true.
    bool ConvertCamera3DStoDez(camera3ds* record, DezCamera* camera);
    /// Creates one node per motion and binds the attributes of the same name; true.
    bool Create3DSNodeToKModelLookup();
    /// Adds `node` under the first node of the reader named `parentName` (the scene's root
    /// and "Dez_Root" first); false when there is none or the link would close a cycle.
    bool UniteWithParent(DezNode* node, const char* parentName);
    /// Places the object nodes; true.
    bool ImportMeshHierarchy(DezScene& scene);
    /// Places the omni light nodes; true.
    bool ImportOmnilightHierarchy(DezScene& scene);
    /// Places the spot light nodes and their targets; true.
    bool ImportSpotlightHierarchy(DezScene& scene);
    /// Places the camera nodes and their targets; true.
    bool ImportCameraHierarchy(DezScene& scene);
    /// Makes the nodes below an object with unequal scale keys compose their parent's
    /// matrix with their own as 3DS does (scaling of the parent after the child's rotation).
    void InheritFullMatrices();
    /// The stack "Take 001" with its layer, the curves of every motion and the take's span; true.
    bool ImportAnimation(DezScene& scene);
    /// Object motions into translation, rotation and scaling; false when a curve cannot be had.
    bool ImportMeshAnim();
    /// Omni motions into translation, colour and intensity; true.
    bool ImportOmnilightAnim();
    /// Spot motions into translation, colour, outer angle, intensity and the target's translation; true.
    bool ImportSpotlightAnim();
    /// Camera motions into translation, field of view, roll and the target's translation; true.
    bool ImportCameraAnim();
    /// The node's translation from a position track (converted, scaled); false without node or curve.
    bool CreateTransDataFrom3DSAnim(DezNode* node, uint32_t count, const keyheader3ds* keys, const point3ds* values);
    /// The node's rotation from a relative angle-axis track; false without node or curve.
    bool CreateRotDataFrom3DSAnim(DezNode* node, uint32_t count, const keyheader3ds* keys, const kfrotkey3ds* values);
    /// The node's scaling from a scale track; false without node or curve.
    bool CreateScaleDataFrom3DSAnim(DezNode* node, uint32_t count, const keyheader3ds* keys, const point3ds* values);
    /// The light's (or marker's) colour from a colour track; false when the node has neither.
    bool CreateColorDataFrom3DSAnim(DezNode* node, uint32_t count, const keyheader3ds* keys, const fcolor3ds* values);
    /// Releases the toolkit state after an import; false when the toolkit reports an error.
    bool CleanupRead();

protected:
    /// Opens the file's bytes as the toolkit file; false with the toolkit's message.
    bool OpenContent(const char* fileName) override;
    /// Closes the toolkit file.
    void CloseContent() override;
    /// The toolkit's message for a file that does not open; the error list is left clean.
    void ReportOpenFailure() override;
    /// Refuses a file whose first chunk is not a 3DS main chunk (a scene, project or
    /// material library) of at least its own header ("not a 3DS file"); reads no more
    /// than the length the chunk states. A file too short for a header is left to the
    /// toolkit, which names it cut.
    long long WholeFileBytes(const unsigned char* head, size_t headSize, long long size) override;

private:
    struct MeshBuild;

    bool ToolkitFailed();
    /// The first split entry of file vertex `v` whose mask shares a bit with `mask`, else -1.
    int FirstSharing(int v, int mask) const;
    /// Fills the vertex split lists for the record; false after a face naming a missing vertex.
    bool SplitVertices(const mesh3ds& record, bool split);
    /// Per-face material and texture indices from the record's material groups.
    void GroupMaterials(const mesh3ds& record, DezMesh* mesh, MeshBuild& build);
    /// One polygon per face with its points and UVs; false after a face naming a missing vertex.
    bool AddFaces(const mesh3ds& record, DezMesh* mesh, MeshBuild& build);
    void TakeRecords();
    /// Names on the user notification each chunk the toolkit cut at the end of the file
    /// or of the chunk holding it, and a main chunk that holds no part this reader reads.
    void NotifyCutChunks();
    /// Names on the user notification each key-frame node the toolkit's lists miss: a node
    /// chunk outside the key-frame chunk, or a node header outside a node chunk (its node
    /// chunk damaged, a null tag, say).
    void NotifyStrayNodes();
    /// Names each named object holding no mesh, light or camera chunk (its kind chunk's
    /// tag damaged, say): nothing of it is read.
    void NotifyObjectsOfNoKind();
    void ReleaseRecords();
    void ReleaseToolkit();
    DezFileTexture* MakeTexture(const char* mapName, const std::string& clashName);
    /// The path of a map file beside the 3DS file: the name as written, or, when no
    /// such file exists, a file of the folder whose name differs only in letter case.
    DezString MapFilePath(const char* mapName);
    void PlaceNode(DezNode* node, const char* parentName, bool* placedUnderParent);
    void PlaceWithTarget(DezNode* node, DezNode* target, const char* parentName, const char* targetParentName,
                         bool spot);
    void Remember(DezNode* node);
    void MoveByPivot(size_t motion, DezMesh*& mesh);
    DezNode* BaseNode() const;
    bool AnimateProperty(DezProperty& property, const std::vector<const char*>& channels, bool channelsUnderName,
                         uint32_t count, const keyheader3ds* keys, const std::function<void(uint32_t, double*)>& value,
                         bool rotation);
    bool CreateScalarData(DezProperty property, uint32_t count, const keyheader3ds* keys, const float* values,
                          double defaultValue);
    void SetIntensity(DezNode* node, const std::vector<light3ds*>& records, size_t index);

    // Options, read by Read.
    bool mTexture = true;
    bool mMaterial = true;
    bool mAnimation = true;
    bool mMesh = true;
    bool mLight = true;
    bool mCamera = true;
    bool mFilter = false;
    bool mAmbientLight = true;
    bool mSmoothgroup = true;
    bool mReferenceNode = false;
    bool mRescaling = true;

    file3ds* mToolkitFile = nullptr; ///< over mBytes, the open file's bytes
    database3ds* mDatabase = nullptr;
    meshset3ds* mMeshSet = nullptr;
    double mScale = 1.0;
    float mAmbient[3] = {0.0f, 0.0f, 0.0f};
    DezScene* mScene = nullptr;
    DezAnimStack* mStack = nullptr;
    DezAnimLayer* mLayer = nullptr;
    DezNode* mReference = nullptr;

    std::vector<mesh3ds*> mMeshRecords;
    std::vector<DezMesh*> mMeshes;
    std::vector<kfmesh3ds*> mObjectMotions;
    std::vector<DezNode*> mObjectNodes;
    std::vector<material3ds*> mMaterialRecords;
    std::vector<MultiTex> mMultiTex;
    std::vector<light3ds*> mOmniRecords;
    std::vector<DezLight*> mOmniLights;
    std::vector<kfomni3ds*> mOmniMotions;
    std::vector<DezNode*> mOmniNodes;
    std::vector<light3ds*> mSpotRecords;
    std::vector<DezLight*> mSpotLights;
    std::vector<DezMarker*> mSpotTargets;
    std::vector<kfspot3ds*> mSpotMotions;
    std::vector<DezNode*> mSpotNodes;
    std::vector<DezNode*> mSpotTargetNodes;
    std::vector<camera3ds*> mCameraRecords;
    std::vector<DezCamera*> mCameras;
    std::vector<DezMarker*> mCameraTargets;
    std::vector<kfcamera3ds*> mCameraMotions;
    std::vector<DezNode*> mCameraNodes;
    std::vector<DezNode*> mCameraTargetNodes;

    /// Material name -> its textures (the first material of a name wins).
    std::unordered_map<std::string, size_t> mMaterialNames;
    /// Material name -> the first surface material of that name in the scene.
    std::unordered_map<std::string, DezSurfaceMaterial*> mSceneMaterials;
    /// Names of the file textures in the scene.
    std::unordered_map<std::string, int> mTextureNames;
    /// The folder of the 3DS file, listed on the first map file that is missing:
    /// lower-cased name -> name (the first in byte order among names equal but for case).
    std::unordered_map<std::string, std::string> mFolderFiles;
    bool mFolderListed = false;
    /// The materials the faces of each mesh use, in index order, until its first node takes them.
    std::unordered_map<DezMesh*, std::vector<DezSurfaceMaterial*>> mMeshMaterials;
    /// The pivot each mesh was moved by (its first node's), so that it is moved once.
    std::unordered_map<DezMesh*, std::vector<float>> mMeshPivots;
    /// The reader's nodes by name: the first in creation order.
    std::unordered_map<std::string, std::pair<int, DezNode*>> mPlaced;
    /// Creation order of the reader's nodes.
    std::unordered_map<DezNode*, int> mNodeOrder;
    /// Vertex split work lists, kept between meshes.
    std::vector<NewOld> mSplit;
    std::vector<int> mSplitNext;
    std::vector<int> mSplitHead;
    std::vector<int> mSplitZero;
};

} // namespace diviva
