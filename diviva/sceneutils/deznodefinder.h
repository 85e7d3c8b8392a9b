// Walks a node tree and collects the nodes a test accepts.
//
// DezNodeFinderDuplicateName accepts nodes whose name an earlier node of the walk
// already had and, when asked, records materials, textures and videos of those nodes
// whose names repeat. The reader base lists duplicate node names through it.
#pragma once

#include "diviva/objects/dezarray.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace diviva
{

class DezGenericNode;
class DezGeometry;
class DezLayerElementTexture;
class DezNode;
class DezScene;
class DezSurfaceMaterial;
class DezTexture;
class DezVideo;

class DezNodeFinder
{
public:
    DezNodeFinder() = default;
    DezNodeFinder(const DezNodeFinder&) = delete;
    DezNodeFinder& operator=(const DezNodeFinder&) = delete;
    virtual ~DezNodeFinder();

    /// Walks the tree under `start` (itself included, parent before children, children
    /// in index order) and returns the nodes the test accepted, in walk order.
    DezArray<DezNode*>& Apply(DezNode& start);
    /// Forgets the nodes found.
    virtual void Reset() = 0;
    /// Tests the node and walks its children. The walk keeps its own stack, so trees
    /// of any depth are walked.
    virtual void ApplyRecursive(DezNode& node);
    /// True when the node is to be collected.
    virtual bool CheckNode(DezNode& node) = 0;

protected:
    DezNode* mStartNode = nullptr;
    DezArray<DezNode*> mFoundNodes;
};

class DezNodeFinderDuplicateName : public DezNodeFinder
{
public:
    enum EState
    {
        eCheckNodeName = 0,
        eCheckMaterialName = 1,
        eCheckTextureName = 2,
        eCheckVideoName = 3,
        eCheckGenericNodeName = 4,
        eStateCount = 5
    };

    /// With a scene, names are compared with the scene's own collections (an item
    /// never counts as its own duplicate); without one, with the items met so far.
    explicit DezNodeFinderDuplicateName(DezScene* scene = nullptr);
    ~DezNodeFinderDuplicateName() override;

    bool GetState(int index) const { return index >= 0 && index < eStateCount && mStates[index]; }
    void SetState(int index, bool value)
    {
        if (index >= 0 && index < eStateCount)
            mStates[index] = value;
    }

    DezArray<DezNode*>& GetNodeArray() { return mNodes; }
    DezArray<DezNode*>& GetDuplicateNodeArray() { return mDuplicateNodes; }
    DezArray<DezSurfaceMaterial*>& GetMaterialArray() { return mMaterials; }
    DezArray<DezSurfaceMaterial*>& GetDuplicateMaterialArray() { return mDuplicateMaterials; }
    DezArray<DezTexture*>& GetTextureArray() { return mTextures; }
    DezArray<DezTexture*>& GetDuplicateTextureArray() { return mDuplicateTextures; }
    DezArray<DezVideo*>& GetVideoArray() { return mVideos; }
    DezArray<DezVideo*>& GetDuplicateVideoArray() { return mDuplicateVideos; }
    DezArray<DezGenericNode*>& GetGenericNodeArray() { return mGenericNodes; }
    DezArray<DezGenericNode*>& GetDuplicateGenericNodeArray() { return mDuplicateGenericNodes; }

    void Reset() override;
    bool CheckNode(DezNode& node) override;
    bool CheckNodeName(DezNode& node);
    bool CheckMaterialName(DezGeometry& geometry, DezNode& node);
    bool CheckTextureName(DezGeometry& geometry);
    bool CheckLayerElementTextureName(DezLayerElementTexture* element);
    bool CheckVideoName(DezGeometry& geometry);
    bool CheckLayerElementVideoName(DezLayerElementTexture* element);
    bool CheckGenericNodeName(const char* name);

private:
    /// Names met and items held, per kind, so that look-ups stay constant-time.
    struct Seen
    {
        std::unordered_set<std::string> names;
        std::unordered_set<const void*> items;
    };
    void ResetArrays();
    /// Runs `check` on the texture element of every channel of every layer.
    bool CheckTextureElements(DezGeometry& geometry, bool (DezNodeFinderDuplicateName::*check)(DezLayerElementTexture*));
    /// Name counts of the scene's collections, built on first use.
    void CountSceneNames();

    bool mStates[eStateCount] = {true, false, false, false, true};
    DezArray<DezNode*> mNodes, mDuplicateNodes;
    DezArray<DezSurfaceMaterial*> mMaterials, mDuplicateMaterials;
    DezArray<DezTexture*> mTextures, mDuplicateTextures;
    DezArray<DezVideo*> mVideos, mDuplicateVideos;
    DezArray<DezGenericNode*> mGenericNodes, mDuplicateGenericNodes;
    DezScene* mScene;
    Seen mSeenNodes, mSeenMaterials, mSeenTextures, mSeenVideos;
    bool mSceneCounted = false;
    std::unordered_map<std::string, int> mSceneNodeNames, mSceneMaterialNames, mSceneTextureNames,
        mSceneVideoNames;
};

} // namespace diviva
