/*
 * Walks a node tree depth first and gathers the nodes that CheckNode accepts. In the
 * duplicate-name finder, CheckNode tests the node's name and then, through its geometry, the names
 * of materials, textures and videos, which share the steps in CheckItemName. Names are judged
 * against counts taken once from the scene, or against the names met so far, and both are kept
 * between calls. Set the states before Apply, and call Reset before an unrelated walk or after the
 * scene has changed.
 */
#include "diviva/sceneutils/deznodefinder.h"

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezvideo.h"

#include <stdexcept>
#include <vector>

namespace diviva
{

namespace
{

// How many other items than `item` carry its name, by a per-name count of a
// collection that may hold `item` itself.
int OthersNamed(const std::unordered_map<std::string, int>& counts, const char* name, bool itemCounted)
{
    // If the count for "wood" is 2 and the item is one of them, 1 other remains; if it is 1, none
    // does. A counted item whose name is missing gives -1, so callers test for above 0 and not for
    // non-zero.
    auto found = counts.find(name);
    int count = found == counts.end() ? 0 : found->second;
    return itemCounted ? count - 1 : count;
}

// The steps shared by materials, textures and videos: with scene counts, another
// scene item of the name makes a duplicate; without, an earlier item met. The item is
// then recorded once.
template <class T>
bool CheckItemName(T* item, bool checkNames, const std::unordered_map<std::string, int>* sceneCounts,
                   bool inScene, bool& found, DezArray<T*>& all, DezArray<T*>& duplicates,
                   std::unordered_set<std::string>& names, std::unordered_set<const void*>& items)
{
    if (!checkNames)
    {
        // With the check off, an item is listed each time it is met, repeats included, and the
        // name and item sets stay untouched.
        all.Add(item);
        return false;
    }
    bool duplicate = false;
    if (sceneCounts)
        duplicate = OthersNamed(*sceneCounts, item->GetName(), inScene) > 0;
    if (!duplicate && !found)
        duplicate = names.count(item->GetName()) > 0;
    if (duplicate)
    {
        duplicates.Add(item);
        found = true;
    }
    // The insert succeeds only at the first meeting, which keeps `all` free of repeats. The name
    // goes in after the tests above, so a newly met item is not matched against its own name.
    if (items.insert(item).second)
    {
        all.Add(item);
        names.insert(item->GetName());
    }
    return duplicate;
}

// Calls `visit` on each texture of the element's values; an element without value
// array (possible in a damaged file) has none.
template <class Visit> void ForEachTexture(DezLayerElementTexture& element, Visit visit)
{
    DezLayerElementArrayTemplate<DezTexture*>* direct = nullptr;
    // Only the fetch of the array is guarded; an exception thrown by `visit` still reaches the
    // caller.
    try
    {
        direct = &element.GetDirectArray();
    }
    catch (const std::runtime_error&)
    {
        return;
    }
    for (int i = 0; i < direct->GetCount(); ++i)
        if (DezTexture* texture = direct->GetAt(i))
            visit(texture);
}

} // namespace

// --- DezNodeFinder ---------------------------------------------------------------------

DezNodeFinder::~DezNodeFinder()
{
    mStartNode = nullptr;
    mFoundNodes.Clear();
}

DezArray<DezNode*>& DezNodeFinder::Apply(DezNode& start)
{
    mStartNode = &start;
    ApplyRecursive(start);
    // This is the finder's own list, not a copy. Apply does not clear it, so a second Apply
    // without Reset appends to the earlier results.
    return mFoundNodes;
}

void DezNodeFinder::ApplyRecursive(DezNode& node)
{
    struct Step
    {
        DezNode* node;
        int nextChild;
    };
    if (CheckNode(node))
        mFoundNodes.Add(&node);
    // The stack holds the path from the start node down to the current one, each step with the
    // index of its next child. For a start node with children A and B, where A has a child A1, the
    // order of tests is start, A, A1, B.
    std::vector<Step> path{{&node, 0}};
    while (!path.empty())
    {
        Step& top = path.back();
        if (top.nextChild >= top.node->GetChildCount(false))
        {
            path.pop_back();
            continue;
        }
        // The index moves on before the child is pushed, so the parent resumes at the next child
        // once this one is popped. The push may reallocate the vector and leave `top` dangling, so
        // `top` must not be used after it.
        DezNode* child = top.node->GetChild(top.nextChild++);
        if (!child)
            continue;
        if (CheckNode(*child))
            mFoundNodes.Add(child);
        path.push_back({child, 0});
    }
}

void DezNodeFinder::Reset() { mFoundNodes.Clear(); }

// --- DezNodeFinderDuplicateName --------------------------------------------------------

DezNodeFinderDuplicateName::DezNodeFinderDuplicateName(DezScene* scene) : mScene(scene) {}

DezNodeFinderDuplicateName::~DezNodeFinderDuplicateName() { ResetArrays(); }

void DezNodeFinderDuplicateName::ResetArrays()
{
    mNodes.Clear();
    mDuplicateNodes.Clear();
    mMaterials.Clear();
    mDuplicateMaterials.Clear();
    mTextures.Clear();
    mDuplicateTextures.Clear();
    mVideos.Clear();
    mDuplicateVideos.Clear();
    mGenericNodes.Clear();
    mDuplicateGenericNodes.Clear();
    mSeenNodes = {};
    mSeenMaterials = {};
    mSeenTextures = {};
    mSeenVideos = {};
    // Makes the next check count the scene's names again; until then, items added or renamed in
    // the scene go unnoticed.
    mSceneCounted = false;
}

void DezNodeFinderDuplicateName::Reset()
{
    ResetArrays();
    DezNodeFinder::Reset();
}

void DezNodeFinderDuplicateName::CountSceneNames()
{
    if (mSceneCounted || !mScene)
        return;
    mSceneCounted = true;
    mSceneNodeNames.clear();
    mSceneMaterialNames.clear();
    mSceneTextureNames.clear();
    mSceneVideoNames.clear();
    if (DezNode* root = mScene->GetRootNode())
    {
        // Starts from the root's children, so the root's own name is not counted; CheckNodeName
        // relies on this. The stack visits nodes in another order than the walk, which does not
        // matter for counting.
        std::vector<DezNode*> pending;
        for (int i = 0; i < root->GetChildCount(false); ++i)
            pending.push_back(root->GetChild(i));
        while (!pending.empty())
        {
            DezNode* node = pending.back();
            pending.pop_back();
            if (!node)
                continue;
            ++mSceneNodeNames[node->GetName()];
            for (int i = 0; i < node->GetChildCount(false); ++i)
                pending.push_back(node->GetChild(i));
        }
    }
    for (int i = 0; i < mScene->GetMaterialCount(); ++i)
        if (DezSurfaceMaterial* material = mScene->GetMaterial(i))
            ++mSceneMaterialNames[material->GetName()];
    for (int i = 0; i < mScene->GetTextureCount(); ++i)
        if (DezTexture* texture = mScene->GetTexture(i))
            ++mSceneTextureNames[texture->GetName()];
    for (int i = 0; i < mScene->GetVideoCount(); ++i)
        if (DezVideo* video = mScene->GetVideo(i))
            ++mSceneVideoNames[video->GetName()];
}

bool DezNodeFinderDuplicateName::CheckNode(DezNode& node)
{
    bool accepted = CheckNodeName(node);
    if (node.GetNodeAttribute())
        if (DezGeometry* geometry = node.GetGeometry())
        {
            // The check stands before `||` so that it runs, and fills its arrays, even when the
            // node is already accepted.
            accepted = CheckMaterialName(*geometry, node) || accepted;
            accepted = CheckTextureName(*geometry) || accepted;
            // The result is dropped on purpose of the walk's outcome: a repeated video name is
            // recorded in the video arrays but does not get the node collected.
            CheckVideoName(*geometry);
        }
    return accepted;
}

bool DezNodeFinderDuplicateName::CheckNodeName(DezNode& node)
{
    if (!mStates[eCheckNodeName])
    {
        mNodes.Add(&node);
        return false;
    }
    bool duplicate;
    // With a scene, two nodes sharing a name are both duplicates, since each sees one other;
    // without one, the node met first passes and the later one is the duplicate. If the root and
    // one child below it are both "A", the count is 1: the root sees 1 other and is a duplicate,
    // the child sees 1 - 1 = 0 and is not.
    if (mScene && mScene->GetRootNode())
    {
        CountSceneNames();
        // The root itself is not among the counted names.
        duplicate = OthersNamed(mSceneNodeNames, node.GetName(), &node != mScene->GetRootNode()) > 0;
    }
    else
        duplicate = mSeenNodes.names.count(node.GetName()) > 0;
    if (duplicate)
        mDuplicateNodes.Add(&node);
    if (mSeenNodes.items.insert(&node).second)
    {
        mNodes.Add(&node);
        mSeenNodes.names.insert(node.GetName());
    }
    return duplicate;
}

bool DezNodeFinderDuplicateName::CheckMaterialName(DezGeometry& geometry, DezNode& node)
{
    bool found = false;
    CountSceneNames();
    for (int l = 0; l < geometry.GetLayerCount(); ++l)
    {
        DezLayer* layer = geometry.GetLayer(l);
        DezLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
        // The element only decides whether this layer takes part; the materials themselves come
        // from the node. Layers without a material element, or whose element is in eIndex mode,
        // are passed over.
        if (!element || element->GetReferenceMode() == DezLayerElement::eIndex)
            continue;
        for (int m = 0; m < node.GetMaterialCount(); ++m)
            if (DezSurfaceMaterial* material = node.GetMaterial(m))
                CheckItemName(material, mStates[eCheckMaterialName], mScene ? &mSceneMaterialNames : nullptr, true,
                              found, mMaterials, mDuplicateMaterials, mSeenMaterials.names, mSeenMaterials.items);
    }
    return found;
}

// The channel range includes its end index. `check` is called before `||`, so a hit in one channel
// does not keep later ones from being recorded, and it must accept null for a channel without
// textures.
bool DezNodeFinderDuplicateName::CheckTextureElements(DezGeometry& geometry,
                                                      bool (DezNodeFinderDuplicateName::*check)(DezLayerElementTexture*))
{
    bool found = false;
    for (int l = 0; l < geometry.GetLayerCount(); ++l)
        if (DezLayer* layer = geometry.GetLayer(l))
            for (int c = DezLayerElement::sTypeTextureStartIndex; c <= DezLayerElement::sTypeTextureEndIndex; ++c)
                found = (this->*check)(layer->GetTextures(static_cast<DezLayerElement::EType>(c))) || found;
    return found;
}

bool DezNodeFinderDuplicateName::CheckTextureName(DezGeometry& geometry)
{
    return CheckTextureElements(geometry, &DezNodeFinderDuplicateName::CheckLayerElementTextureName);
}

bool DezNodeFinderDuplicateName::CheckLayerElementTextureName(DezLayerElementTexture* element)
{
    if (!element || element->GetReferenceMode() == DezLayerElement::eIndex)
        return false;
    CountSceneNames();
    bool found = false;
    ForEachTexture(*element, [&](DezTexture* texture) {
        CheckItemName(texture, mStates[eCheckTextureName], mScene ? &mSceneTextureNames : nullptr, true, found,
                      mTextures, mDuplicateTextures, mSeenTextures.names, mSeenTextures.items);
    });
    return found;
}

bool DezNodeFinderDuplicateName::CheckVideoName(DezGeometry& geometry)
{
    return CheckTextureElements(geometry, &DezNodeFinderDuplicateName::CheckLayerElementVideoName);
}

bool DezNodeFinderDuplicateName::CheckLayerElementVideoName(DezLayerElementTexture* element)
{
    if (!element || element->GetReferenceMode() == DezLayerElement::eIndex)
        return false;
    CountSceneNames();
    bool found = false;
    ForEachTexture(*element, [&](DezTexture* texture) {
        // The video is reached through its texture; a texture with no video attached adds nothing.
        if (DezVideo* video = texture->GetSrcObject<DezVideo>())
            CheckItemName(video, mStates[eCheckVideoName], mScene ? &mSceneVideoNames : nullptr, true, found, mVideos,
                          mDuplicateVideos, mSeenVideos.names, mSeenVideos.items);
    });
    return found;
}

bool DezNodeFinderDuplicateName::CheckGenericNodeName(const char* name)
{
    if (!name || !mStates[eCheckGenericNodeName])
        return false;
    // CheckNode does not call this; it answers for a bare name, so no item is left out as the
    // name's own bearer. The search stops at the first generic node of that name and lists that
    // existing node as the duplicate. With a scene only the scene's generic nodes are searched,
    // otherwise only those in mGenericNodes.
    if (mScene)
    {
        for (int i = 0; i < mScene->GetGenericNodeCount(); ++i)
            if (DezGenericNode* node = mScene->GetGenericNode(i); node && std::string(node->GetName()) == name)
            {
                mDuplicateGenericNodes.Add(node);
                return true;
            }
        return false;
    }
    for (int i = 0; i < mGenericNodes.GetCount(); ++i)
        if (std::string(mGenericNodes[i]->GetName()) == name)
        {
            mDuplicateGenericNodes.Add(mGenericNodes[i]);
            return true;
        }
    return false;
}

} // namespace diviva
