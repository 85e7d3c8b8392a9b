// Textures between material channels and texture layer elements.
//
// Arrays of layer elements are read once into plain vectors and written back once,
// so a mesh of many polygons costs one lock per array, not one per value. The
// tables keyed by a layer configuration are growing hash maps; slots keep their
// order of first use, so the result does not depend on pointer values.
#include "diviva/conversion/dezmaterialconverter.h"

#include "diviva/conversion/dezgeometryconverterimpl.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace diviva
{

using geometryconversion::ReadAll;
using geometryconversion::SourcesOf;
using geometryconversion::WriteAll;

namespace
{

using E = DezLayerElement;
constexpr int kChannels = E::sTypeTextureCount;
constexpr auto kNormalBlend = DezLayerElementTexture::eNormal;

E::EType TextureChannelType(int c)
{
    return static_cast<E::EType>(E::sTypeTextureStartIndex + c);
}

/// The value at i, or fallback when i lies outside the list (an index past its array counts as missing).
template <class T> T ValueOr(const std::vector<T>& values, long long i, T fallback)
{
    return i >= 0 && i < static_cast<long long>(values.size()) ? values[static_cast<size_t>(i)] : fallback;
}

uint64_t Mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

uint64_t Bits(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

/// What one item (a polygon, or the whole geometry) shows in one layer.
struct LayerConfig
{
    DezSurfaceMaterial* mMaterial = nullptr;
    std::array<DezTexture*, kChannels> mTextures{};
    std::array<DezLayerElementTexture::EBlendMode, kChannels> mBlendModes;
    int mMaterialOrder = 0;

    LayerConfig() { mBlendModes.fill(kNormalBlend); }
    bool operator==(const LayerConfig& o) const
    {
        return mMaterial == o.mMaterial && mTextures == o.mTextures && mBlendModes == o.mBlendModes &&
               mMaterialOrder == o.mMaterialOrder;
    }
};

struct LayerConfigHash
{
    size_t operator()(const LayerConfig& c) const
    {
        uint64_t h = Mix(Bits(c.mMaterial), static_cast<uint64_t>(c.mMaterialOrder));
        for (int i = 0; i < kChannels; ++i)
            if (c.mTextures[size_t(i)])
                h = Mix(h, Bits(c.mTextures[size_t(i)]) ^ (uint64_t(c.mBlendModes[size_t(i)]) << 56) ^ uint64_t(i));
        return static_cast<size_t>(h);
    }
};

struct LayeredTextureHash
{
    size_t operator()(const DezLayeredTexture* t) const
    {
        uint64_t h = 0;
        for (DezTexture* source : SourcesOf<DezTexture>(*t))
            h = Mix(h, Bits(source));
        return static_cast<size_t>(h);
    }
};

struct LayeredTextureEqual
{
    bool operator()(const DezLayeredTexture* a, const DezLayeredTexture* b) const { return a == b || *a == *b; }
};

bool HoldsTextureElement(const DezLayerContainer* g)
{
    if (!g)
        return false;
    for (int l = 0, n = g->GetLayerCount(); l < n; ++l)
        if (const DezLayer* layer = g->GetLayer(l))
            for (int c = 0; c < kChannels; ++c)
                if (layer->GetTextures(TextureChannelType(c)))
                    return true;
    return false;
}

bool HasPerFaceMaterialMapping(const DezLayerContainer* g)
{
    for (int l = 0, n = g->GetLayerCount(); l < n; ++l)
    {
        const DezLayer* layer = g->GetLayer(l);
        if (!layer)
            continue;
        if (layer->GetMaterials() && layer->GetMaterials()->GetMappingMode() == E::eByPolygon)
            return true;
        for (int c = 0; c < kChannels; ++c)
            if (const DezLayerElementTexture* x = layer->GetTextures(TextureChannelType(c)))
                if (x->GetMappingMode() == E::eByPolygon)
                    return true;
    }
    return false;
}

/// An all-same element becomes by-polygon: every polygon takes the value entry 0 held (-1 when it had none).
void ToPerFace(DezLayerElement* e, DezLayerElementArrayTemplate<int>& index, int polygons)
{
    if (e->GetMappingMode() != E::eAllSame)
        return;
    e->SetMappingMode(E::eByPolygon);
    const int first = index.GetCount() > 0 ? index.GetAt(0) : -1;
    WriteAll(index, std::vector<int>(static_cast<size_t>(std::max(polygons, 0)), first));
}

void ConvertToPerFaceMapping(DezMesh* mesh)
{
    const int polygons = mesh->GetPolygonCount();
    for (int l = 0, n = mesh->GetLayerCount(); l < n; ++l)
    {
        DezLayer* layer = mesh->GetLayer(l);
        if (!layer)
            continue;
        if (DezLayerElementMaterial* m = layer->GetMaterials())
            ToPerFace(m, m->GetIndexArray(), polygons);
        for (int c = 0; c < kChannels; ++c)
            if (DezLayerElementTexture* x = layer->GetTextures(TextureChannelType(c)))
                ToPerFace(x, x->GetIndexArray(), polygons);
    }
}

/// Names unnamed UV sets "UVSet0", "UVSet1" ... and writes into each texture the name of the UV set it uses.
void SetTextureUVSets(DezLayerContainer* g)
{
    int n = 0;
    for (int l = 0, count = g->GetLayerCount(); l < count; ++l)
    {
        DezLayer* layer = g->GetLayer(l);
        if (!layer)
            continue;
        const DezArray<E::EType> channels = layer->GetUVSetChannels();
        for (int i = 0; i < channels.GetCount(); ++i)
        {
            DezLayerElementUV* uv = layer->GetUVs(channels[i]);
            if (uv && uv->GetName()[0] == '\0')
                uv->SetName(("UVSet" + std::to_string(n++)).c_str());
        }
    }
    for (int l = 0, count = g->GetLayerCount(); l < count; ++l)
    {
        DezLayer* layer = g->GetLayer(l);
        if (!layer)
            continue;
        for (int c = 0; c < kChannels; ++c)
        {
            DezLayerElementTexture* x = layer->GetTextures(TextureChannelType(c));
            if (!x)
                continue;
            DezLayerElementUV* uv = layer->GetUVs(TextureChannelType(c));
            if (!uv)
                uv = layer->GetUVs(E::eTextureDiffuse);
            if (!uv)
                continue;
            const DezString name(uv->GetName());
            std::unordered_set<DezTexture*> seen;
            for (DezTexture* t : ReadAll(x->GetDirectArray()))
                if (t && seen.insert(t).second)
                    t->UVSet.Set(name);
        }
    }
}

/// Whether every material and texture element of the mesh can be converted; pads short by-polygon texture indices with -1.
bool HasGoodMappingModes(DezNode* node, DezGeometry* g)
{
    if (!g || !g->Is<DezMesh>())
        return false;
    const int polygons = static_cast<DezMesh*>(g)->GetPolygonCount();
    const int materials = node->GetMaterialCount();
    for (int l = 0, n = g->GetLayerCount(); l < n; ++l)
    {
        DezLayer* layer = g->GetLayer(l);
        if (!layer)
            continue;
        DezLayerElementMaterial* m = layer->GetMaterials();
        if ((l == 0) != (m != nullptr))
            return false;
        if (m)
        {
            if (m->GetReferenceMode() != E::eIndexToDirect)
                return false;
            const std::vector<int> index = ReadAll(m->GetIndexArray());
            const long long count = static_cast<long long>(index.size());
            if (!(m->GetMappingMode() == E::eByPolygon && count >= polygons) &&
                !(m->GetMappingMode() == E::eAllSame && count >= 1))
                return false;
            std::vector<char> checked(static_cast<size_t>(std::max(materials, 0)), 0);
            for (int k : index)
            {
                if (k >= materials)
                    return false;
                if (k == -1 || (k >= 0 && checked[size_t(k)]))
                    continue;
                if (k < 0 || !node->GetMaterial(k))
                    return false;
                checked[size_t(k)] = 1;
            }
        }
        for (int c = 0; c < kChannels; ++c)
        {
            DezLayerElementTexture* x = layer->GetTextures(TextureChannelType(c));
            if (!x)
                continue;
            if (x->GetReferenceMode() != E::eIndexToDirect)
                return false;
            std::vector<int> index = ReadAll(x->GetIndexArray());
            if (x->GetMappingMode() == E::eByPolygon)
            {
                if (static_cast<long long>(index.size()) < polygons)
                {
                    index.resize(static_cast<size_t>(polygons), -1);
                    WriteAll(x->GetIndexArray(), index);
                }
            }
            else if (x->GetMappingMode() != E::eAllSame)
                return false;
            const std::vector<DezTexture*> direct = ReadAll(x->GetDirectArray());
            const long long count = static_cast<long long>(direct.size());
            for (int k : index)
            {
                if (k >= count)
                    return false;
                if (k != -1 && (k < 0 || !direct[size_t(k)]))
                    return false;
            }
        }
    }
    return true;
}

/// The plain textures of a layered texture, flattened in source order with their input blend modes.
void GetTextureList(std::vector<std::pair<DezTexture*, DezLayerElementTexture::EBlendMode>>& list,
                    DezLayeredTexture* layered, std::vector<DezLayeredTexture*>& open)
{
    if (!layered || std::find(open.begin(), open.end(), layered) != open.end())
        return; // a layered texture among its own inputs adds nothing the second time
    open.push_back(layered);
    const std::vector<DezTexture*> sources = SourcesOf<DezTexture>(*layered);
    for (size_t i = 0; i < sources.size(); ++i)
    {
        if (sources[i]->Is<DezLayeredTexture>())
        {
            GetTextureList(list, static_cast<DezLayeredTexture*>(sources[i]), open);
            continue;
        }
        DezLayeredTexture::EBlendMode mode = DezLayeredTexture::eNormal;
        if (!layered->GetTextureBlendMode(static_cast<int>(i), mode))
            mode = DezLayeredTexture::eNormal;
        list.emplace_back(sources[i], ConvertLTBlendMode(mode));
    }
    open.pop_back();
}

/// The node's materials by index, read once: looking one up by index walks the node's connections.
std::vector<DezSurfaceMaterial*> MaterialsOf(const DezNode* node)
{
    std::vector<DezSurfaceMaterial*> list(static_cast<size_t>(std::max(node->GetMaterialCount(), 0)));
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = node->GetMaterial(static_cast<int>(i));
    return list;
}

/// Destroys the objects in list order once all have left their destinations in one
/// pass per destination: one by one, each removal shifts the scene's long member list.
void DestroyTogether(const std::vector<DezObject*>& doomed)
{
    DezObject::DisconnectFromDstObjects(doomed.data(), static_cast<int>(doomed.size()));
    for (DezObject* object : doomed)
        object->Destroy();
}

bool NamedOutsideScene(DezObject* object)
{
    const int all = object->GetDstObjectCount();
    const int scenes = object->GetDstObjectCount(DezCriteria::ObjectType(DezScene::ClassId));
    return all > scenes;
}

} // namespace

DezLayeredTexture::EBlendMode ConvertLETBlendMode(DezLayerElementTexture::EBlendMode mode)
{
    const int v = static_cast<int>(mode);
    return v >= 0 && v <= 30 ? static_cast<DezLayeredTexture::EBlendMode>(v) : DezLayeredTexture::eNormal;
}

DezLayerElementTexture::EBlendMode ConvertLTBlendMode(DezLayeredTexture::EBlendMode mode)
{
    const int v = static_cast<int>(mode);
    return v >= 0 && v <= 30 ? static_cast<DezLayerElementTexture::EBlendMode>(v) : DezLayerElementTexture::eNormal;
}

struct DezMaterialConverter::Tables
{
    /// The material made for each distinct configuration, shared across the nodes of one scene call.
    std::unordered_map<LayerConfig, DezSurfaceMaterial*, LayerConfigHash> mMaterialTable;
    /// Layered textures already met, compared by their inputs.
    std::unordered_set<DezLayeredTexture*, LayeredTextureHash, LayeredTextureEqual> mLayeredTextureSet;
    /// Scene layered textures found equal to an earlier one: destroyed at the end when nothing names them.
    std::vector<DezLayeredTexture*> mReplaced;
    /// Phongs made for textures without material; those no node keeps are destroyed at the end.
    std::vector<DezSurfaceMaterial*> mMadePhongs;
    /// Inside a scene call: the replaced ones wait for its end.
    bool mInSceneCall = false;

    void Clear()
    {
        mMaterialTable.clear();
        mLayeredTextureSet.clear();
    }

    /// Destroys the replaced layered textures that no object and no texture element of the scene names any more.
    void DestroyReplaced(DezScene* scene)
    {
        // A phong made for a node whose materials then became copies is left to nothing.
        std::vector<DezObject*> unused;
        for (DezSurfaceMaterial* phong : mMadePhongs)
            if (phong->GetDstObjectCount(DezCriteria::ObjectType(DezNode::ClassId)) == 0)
                unused.push_back(phong);
        DestroyTogether(unused);
        mMadePhongs.clear();
        if (mReplaced.empty())
            return;
        std::unordered_set<DezTexture*> named;
        if (scene)
            for (DezLayerContainer* g : SourcesOf<DezLayerContainer>(*scene))
                for (int l = 0, n = g->GetLayerCount(); l < n; ++l)
                    if (DezLayer* layer = g->GetLayer(l))
                        for (int c = 0; c < kChannels; ++c)
                            if (DezLayerElementTexture* x = layer->GetTextures(TextureChannelType(c)))
                                for (DezTexture* t : ReadAll(x->GetDirectArray()))
                                    named.insert(t);
        std::unordered_set<DezLayeredTexture*> done;
        for (DezLayeredTexture* t : mReplaced)
        {
            if (!done.insert(t).second || named.count(t) || NamedOutsideScene(t))
                continue;
            mLayeredTextureSet.erase(t);
            t->Destroy();
        }
        mReplaced.clear();
    }
};

DezMaterialConverter::DezMaterialConverter(DezManager& manager, DezSurfaceMaterial* defaultMaterial)
    : mManager(manager), mDefaultMaterial(defaultMaterial), mTables(std::make_unique<Tables>())
{
}

DezMaterialConverter::~DezMaterialConverter() = default;

// ---- Material textures into texture layer elements

namespace
{

// Whether any object of the manager may be a geometry. Every object is registered
// with its manager while it lives, so without one no node has a geometry.
bool AnyGeometry(DezManager* manager)
{
    if (!manager || !DezGeometry::ClassId.IsValid())
        return true;
    for (int i = 0, n = manager->GetObjectCount(); i < n; ++i)
        if (const DezObject* object = manager->GetObject(i))
            if (object->GetClassId().Is(DezGeometry::ClassId))
                return true;
    return false;
}

} // namespace

bool DezMaterialConverter::AssignTexturesToLayerElements(DezScene& scene)
{
    // Without a geometry no node converts and no material loses its textures: the
    // walk of the nodes, which asks each for its geometry, is skipped (a scene of
    // many empty nodes spent a tenth of its preparation there).
    if (!AnyGeometry(scene.GetDezManager()))
    {
        scene.BuildMaterialLayersDirectArray();
        return true;
    }
    bool result = true;
    // A material loses its texture connections only when its textures went into the
    // layer elements of every node that uses it: a node without geometry, without a
    // material element, with texture elements of its own or that could not be
    // converted keeps its materials' textures where they are, else they would be lost.
    std::unordered_set<const DezSurfaceMaterial*> moved, kept;
    for (DezNode* node : SourcesOf<DezNode>(scene))
    {
        DezGeometry* geometry = node->GetGeometry();
        const bool hadTextures = geometry && HoldsTextureElement(geometry);
        const bool converted = geometry && AssignTexturesToLayerElements(node);
        if (geometry)
            result = converted && result;
        const bool took = converted && !hadTextures && HoldsTextureElement(geometry);
        for (int i = 0, count = node->GetMaterialCount(); i < count; ++i)
            (took ? moved : kept).insert(node->GetMaterial(i));
    }
    const DezCriteria textures = DezCriteria::ObjectType(DezTexture::ClassId);
    const DezCriteria layered = DezCriteria::ObjectType(DezLayeredTexture::ClassId);
    for (DezSurfaceMaterial* material : SourcesOf<DezSurfaceMaterial>(scene))
    {
        if (!moved.count(material) || kept.count(material))
            continue;
        for (int c = 0; c < kChannels; ++c)
        {
            DezProperty property = material->FindProperty(E::sTextureChannelNames[c]);
            if (!property.IsValid())
                continue;
            property.DisconnectAllSrcObject(textures);
            property.DisconnectAllSrcObject(layered);
        }
    }
    scene.BuildMaterialLayersDirectArray();
    return result;
}

namespace
{

/// One texture of a material channel as the move into layer elements needs it.
struct ChannelTexture
{
    int mChannel;
    DezTexture* mTexture;
    DezLayerElementTexture::EBlendMode mBlend;
    std::string mUVSet;
    int mPoolIndex = -1; // the UV pool entry named by mUVSet, or -1
};

/// A texture element made by the move, with its arrays held until the end.
struct TextureWork
{
    DezLayerElementTexture* mElement;
    DezLayerElementTexture::EBlendMode mBlend;
    std::vector<int> mIndex;
    std::vector<DezTexture*> mDirect;
    std::unordered_map<DezTexture*, int> mPosition;
};

/// The textures of the material's channels, in channel order.
std::vector<ChannelTexture> TexturesOfMaterial(DezSurfaceMaterial* material)
{
    std::vector<ChannelTexture> out;
    DezPropertyHandle root = material->mRootProperty.GetHandle();
    root.BeginCreateOrFindProperty();
    for (int c = 0; c < kChannels; ++c)
    {
        const DezProperty property = material->FindProperty(E::sTextureChannelNames[c]);
        if (!property.IsValid())
            continue;
        std::vector<std::pair<DezTexture*, DezLayerElementTexture::EBlendMode>> list;
        if (auto* layered = static_cast<DezLayeredTexture*>(
                property.GetSrcObject(DezCriteria::ObjectType(DezLayeredTexture::ClassId), 0)))
        {
            std::vector<DezLayeredTexture*> open;
            GetTextureList(list, layered, open);
        }
        else if (auto* texture =
                     static_cast<DezTexture*>(property.GetSrcObject(DezCriteria::ObjectType(DezTexture::ClassId), 0)))
            list.emplace_back(texture, kNormalBlend);
        for (const auto& [texture, blend] : list)
            out.push_back({c, texture, blend, texture->UVSet.Get().Buffer()});
    }
    root.EndCreateOrFindProperty();
    return out;
}

// A UV set taken out of its layer while textures move into layer elements.
struct PoolEntry
{
    DezLayerElementUV* mUV;
    bool mGiven; // a layer took it
};

// The UV sets taken out of their layers, in layer order; each goes back to the first
// layer that uses it.
std::vector<PoolEntry> TakeUVSets(DezGeometry* g)
{
    const int uvLayers = g->GetLayerCount(E::eUV);
    std::vector<PoolEntry> pool(static_cast<size_t>(std::max(uvLayers, 0)));
    for (int i = uvLayers - 1; i >= 0; --i)
    {
        DezLayer* layer = g->GetLayer(i, E::eUV);
        pool[size_t(i)] = {layer ? layer->GetUVs(E::eTextureDiffuse) : nullptr, false};
        if (layer)
            layer->SetUVs(nullptr);
    }
    return pool;
}

// The pool entry of the UV set of that name, or -1.
int PoolIndexOf(const std::vector<PoolEntry>& pool, const std::string& name)
{
    for (size_t i = 0; i < pool.size(); ++i)
        if (pool[i].mUV && name == pool[i].mUV->GetName())
            return static_cast<int>(i);
    return -1;
}

// The work of a texture element of `target` for one channel: the layer's element of
// that type (made when it has none) set to index each of the items.
std::unique_ptr<TextureWork> NewTextureWork(DezGeometry* g, DezLayer* target, E::EType type,
                                            DezLayerElementTexture::EBlendMode blend, int itemCount)
{
    DezLayerElementTexture* x = target->GetTextures(type);
    if (!x)
    {
        x = DezLayerElementTexture::Create(g, "");
        target->SetTextures(type, x);
    }
    x->SetReferenceMode(E::eIndexToDirect);
    x->SetMappingMode(itemCount < 2 ? E::eAllSame : E::eByPolygon);
    x->SetBlendMode(blend);
    return std::make_unique<TextureWork>(
        TextureWork{x, blend, std::vector<int>(static_cast<size_t>(itemCount), -1), {}, {}});
}

// The UV sets no texture took go back to the first layers without a diffuse UV set (a
// new layer when every layer has one).
void ReturnUntakenUVSets(DezGeometry* g, const std::vector<PoolEntry>& pool)
{
    for (const PoolEntry& e : pool)
    {
        if (e.mGiven || !e.mUV)
            continue;
        int l = 0;
        for (const int count = g->GetLayerCount(); l < count; ++l)
            if (g->GetLayer(l) && !g->GetLayer(l)->GetUVs(E::eTextureDiffuse))
                break;
        if (l == g->GetLayerCount())
            l = g->CreateLayer();
        if (DezLayer* layer = g->GetLayer(l))
            layer->SetUVs(e.mUV);
    }
}

} // namespace

bool DezMaterialConverter::AssignTexturesToLayerElements(DezNode* node)
{
    DezGeometry* g = node ? node->GetGeometry() : nullptr;
    if (!g)
        return false;
    if (!g->ContentIsLoaded())
        g->ContentLoad();
    const bool ok = HasGoodMappingModes(node, g);
    if (!ok)
        return false;
    DezLayer* materialLayer = g->GetLayer(0, E::eMaterial);
    if (!materialLayer)
        return true;
    if (g->GetLayerCount(E::eMaterial) > 1)
        return false;
    DezLayerElementMaterial* materials = materialLayer->GetMaterials();
    if (!materials)
        return false;
    if (HoldsTextureElement(g))
        return true;

    std::vector<PoolEntry> pool = TakeUVSets(g);

    const bool perPolygon = materials->GetMappingMode() == E::eByPolygon;
    const int polygons = static_cast<DezMesh*>(g)->GetPolygonCount();
    const int itemCount = perPolygon ? polygons : 1;
    const std::vector<int> materialIndex = ReadAll(materials->GetIndexArray());
    const std::vector<DezSurfaceMaterial*> nodeMaterials = MaterialsOf(node);

    std::vector<std::unique_ptr<TextureWork>> works;
    std::vector<std::array<TextureWork*, kChannels>> workOf; // per layer and channel
    auto workAt = [&](int l, int c) -> TextureWork* {
        return l < static_cast<int>(workOf.size()) ? workOf[size_t(l)][size_t(c)] : nullptr;
    };
    // The textures of each of the node's materials, read when an item first shows it;
    // the pool does not change while items are visited, so each texture's UV set is
    // looked up once too.
    std::vector<std::optional<std::vector<ChannelTexture>>> texturesOf(nodeMaterials.size());

    // Where a polygon's textures go depends on its material and on the layers, their UV
    // sets and the elements made so far, not on the polygon: the places found for a
    // polygon that changed none of these are kept for its material and given to the
    // material's later polygons until something changes.
    int changes = 0; // layers made, UV sets given and elements made so far
    struct KeptPlaces
    {
        int mChanges = -1;
        std::vector<std::pair<TextureWork*, int>> mPlaces;
    };
    std::vector<KeptPlaces> keptOf(nodeMaterials.size());

    for (int p = 0; p < itemCount; ++p)
    {
        const int k = ValueOr(materialIndex, p, -1);
        DezSurfaceMaterial* material = ValueOr(nodeMaterials, k, static_cast<DezSurfaceMaterial*>(nullptr));
        if (!material)
            continue;
        KeptPlaces& kept = keptOf[size_t(k)];
        if (kept.mChanges == changes)
        {
            for (const auto& [work, position] : kept.mPlaces)
                work->mIndex[size_t(p)] = position;
            continue;
        }
        std::optional<std::vector<ChannelTexture>>& textures = texturesOf[size_t(k)];
        if (!textures)
        {
            textures = TexturesOfMaterial(material);
            for (ChannelTexture& entry : *textures)
                entry.mPoolIndex = PoolIndexOf(pool, entry.mUVSet);
        }
        const int changesBefore = changes;
        std::vector<std::pair<TextureWork*, int>> places;
        for (const ChannelTexture& entry : *textures)
        {
            const E::EType type = TextureChannelType(entry.mChannel);
            const int u = entry.mPoolIndex;
            DezLayerElementUV* uv = u >= 0 ? pool[size_t(u)].mUV : nullptr;
            // The first layer whose UV set for the channel fits and whose element is free at the item.
            int l = 0;
            for (const int count = g->GetLayerCount(); l < count; ++l)
            {
                DezLayer* layer = g->GetLayer(l);
                if (!layer)
                    continue;
                const DezLayerElementUV* own = layer->GetUVs(type);
                if (own && entry.mUVSet != own->GetName())
                    continue;
                const TextureWork* work = workAt(l, entry.mChannel);
                if (!work || (ValueOr(work->mIndex, p, 0) == -1 && work->mBlend == entry.mBlend))
                    break;
            }
            if (l == g->GetLayerCount())
            {
                l = g->CreateLayer();
                ++changes;
            }
            DezLayer* target = g->GetLayer(l);
            if (!target)
                continue;
            if (uv && !target->GetUVs(type))
            {
                ++changes;
                PoolEntry& e = pool[size_t(u)];
                if (!e.mGiven)
                {
                    e.mGiven = true;
                    target->SetUVs(uv, type);
                }
                else
                {
                    DezLayerElementUV* copy = DezLayerElementUV::Create(g, uv->GetName());
                    *copy = *uv;
                    target->SetUVs(copy, type);
                }
            }
            if (static_cast<int>(workOf.size()) <= l)
                workOf.resize(size_t(l) + 1, std::array<TextureWork*, kChannels>{});
            TextureWork*& work = workOf[size_t(l)][size_t(entry.mChannel)];
            if (!work)
            {
                works.push_back(NewTextureWork(g, target, type, entry.mBlend, itemCount));
                work = works.back().get();
                ++changes;
            }
            auto [position, added] =
                work->mPosition.try_emplace(entry.mTexture, static_cast<int>(work->mDirect.size()));
            if (added)
                work->mDirect.push_back(entry.mTexture);
            work->mIndex[size_t(p)] = position->second;
            places.emplace_back(work, position->second);
        }
        if (changes == changesBefore)
            kept = {changes, std::move(places)};
    }
    for (const auto& work : works)
    {
        WriteAll(work->mElement->GetDirectArray(), work->mDirect);
        WriteAll(work->mElement->GetIndexArray(), work->mIndex);
    }

    ReturnUntakenUVSets(g, pool);

    WriteAll(materials->GetDirectArray(), nodeMaterials);
    return ok;
}

// ---- Texture layer elements onto the materials

bool DezMaterialConverter::ConnectTexturesToMaterials(DezScene& scene)
{
    mTables->Clear();
    mTables->mInSceneCall = true;
    scene.ConnectMaterials();
    bool result = true;
    std::vector<DezSurfaceMaterial*> former;
    std::unordered_set<DezSurfaceMaterial*> known;
    for (DezNode* node : SourcesOf<DezNode>(scene))
    {
        if (!node->GetGeometry())
            continue;
        for (int i = 0, n = node->GetMaterialCount(); i < n; ++i)
            if (DezSurfaceMaterial* m = node->GetMaterial(i); m && known.insert(m).second)
                former.push_back(m);
        result = ConnectTexturesToMaterials(node) && result;
    }
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    std::vector<DezObject*> unused;
    for (DezSurfaceMaterial* m : former)
        if (m->GetDstObjectCount(nodes) == 0)
            unused.push_back(m);
    DestroyTogether(unused);
    mTables->mInSceneCall = false;
    mTables->DestroyReplaced(&scene);
    return result;
}

namespace
{

/// A layer's material and texture elements, read once for the items of one attribute.
struct LayerView
{
    DezLayer* mLayer = nullptr;
    DezLayerElementMaterial* mMaterial = nullptr;
    std::vector<int> mMaterialIndex;
    struct Texture
    {
        DezLayerElementTexture* mElement = nullptr;
        std::vector<int> mIndex;
        std::vector<DezTexture*> mDirect;
    };
    std::array<Texture, kChannels> mTextures;
};

// Every layer's material and texture elements with their index and direct arrays, read once.
std::vector<LayerView> ReadLayerViews(DezGeometry* g)
{
    const int layerCount = g->GetLayerCount();
    std::vector<LayerView> views(static_cast<size_t>(std::max(layerCount, 0)));
    for (int l = 0; l < layerCount; ++l)
    {
        LayerView& view = views[size_t(l)];
        view.mLayer = g->GetLayer(l);
        if (!view.mLayer)
            continue;
        view.mMaterial = view.mLayer->GetMaterials();
        if (view.mMaterial)
            view.mMaterialIndex = ReadAll(view.mMaterial->GetIndexArray());
        for (int c = 0; c < kChannels; ++c)
            if (DezLayerElementTexture* x = view.mLayer->GetTextures(TextureChannelType(c)))
                view.mTextures[size_t(c)] = {x, ReadAll(x->GetIndexArray()), ReadAll(x->GetDirectArray())};
    }
    return views;
}

/// The index an element gives at the item: its index array's entry (-1 past its end) or,
/// referring directly, the item itself; `other` for any other reference mode.
int ReferenceAt(const DezLayerElement& element, const std::vector<int>& index, int item, int other)
{
    switch (element.GetReferenceMode())
    {
    case E::eIndexToDirect:
        return ValueOr(index, item, -1);
    case E::eDirect:
        return item;
    default:
        return other;
    }
}

/// The index of the node's material the view names at the item (-1: none, or the default material).
int MaterialOrderAt(const LayerView& view, int item)
{
    return view.mMaterial ? ReferenceAt(*view.mMaterial, view.mMaterialIndex, item, -1) : -1;
}

void TexturesAtItem(int item, const LayerView& view, LayerConfig& config)
{
    for (int c = 0; c < kChannels; ++c)
    {
        const LayerView::Texture& t = view.mTextures[size_t(c)];
        if (!t.mElement)
        {
            config.mTextures[size_t(c)] = nullptr;
            config.mBlendModes[size_t(c)] = kNormalBlend;
            continue;
        }
        switch (t.mElement->GetReferenceMode())
        {
        case E::eIndexToDirect:
        {
            const int k = ValueOr(t.mIndex, item, -1);
            config.mTextures[size_t(c)] = k < 0 ? nullptr : ValueOr(t.mDirect, k, static_cast<DezTexture*>(nullptr));
            config.mBlendModes[size_t(c)] = k < 0 ? kNormalBlend : t.mElement->GetBlendMode();
            break;
        }
        case E::eDirect:
            config.mTextures[size_t(c)] = ValueOr(t.mDirect, item, static_cast<DezTexture*>(nullptr));
            config.mBlendModes[size_t(c)] = t.mElement->GetBlendMode();
            break;
        default:
            break;
        }
    }
}

// The raw indices an item reads from the material and texture elements of its layers.
// Its configurations are a function of these indices alone, so items reading the same
// indices show the same configurations and take the same slots: the slots found for one
// item are kept and given to the later ones without building their configurations again.
// (Items whose configurations hold layered textures are not kept: making or sharing those
// changes the scene per item.)
class SlotMemo
{
public:
    explicit SlotMemo(const std::vector<LayerView>& views)
    {
        for (const LayerView& view : views)
        {
            if (!view.mLayer)
                continue;
            mProbes.push_back({&view, -1});
            for (int c = 0; c < kChannels; ++c)
                if (view.mTextures[size_t(c)].mElement)
                    mProbes.push_back({&view, c});
        }
        mKey.resize(mProbes.size());
    }

    /// The (layer, slot) pairs kept for an item reading the same indices as item i, or null.
    const std::vector<std::pair<int, int>>* Find(int i)
    {
        for (size_t p = 0; p < mProbes.size(); ++p)
            mKey[p] = IndexAt(mProbes[p], i);
        auto found = mKept.find(mKey);
        return found == mKept.end() ? nullptr : &found->second;
    }

    /// Keeps the slots of the item whose indices the last Find read.
    void Keep(std::vector<std::pair<int, int>> slots) { mKept.emplace(mKey, std::move(slots)); }

private:
    struct Probe
    {
        const LayerView* mView;
        int mChannel; // -1: the material element
    };
    struct KeyHash
    {
        size_t operator()(const std::vector<int>& key) const
        {
            uint64_t h = 0;
            for (int v : key)
                h = Mix(h, static_cast<uint32_t>(v));
            return static_cast<size_t>(h);
        }
    };

    static int IndexAt(const Probe& probe, int item)
    {
        if (probe.mChannel < 0)
            return MaterialOrderAt(*probe.mView, item);
        const LayerView::Texture& t = probe.mView->mTextures[size_t(probe.mChannel)];
        return ReferenceAt(*t.mElement, t.mIndex, item, 0);
    }

    std::vector<Probe> mProbes;
    std::vector<int> mKey;
    std::unordered_map<std::vector<int>, std::vector<std::pair<int, int>>, KeyHash> mKept;
};

// A layer's textures, by the layer that shows them for one item.
struct Shown
{
    LayerConfig mConfig;
    int mLayer;
    std::array<bool, kChannels> mMade{}; // layered textures made for this item, owned here
};

bool HoldsLayeredTexture(const Shown& shown)
{
    for (int ch = 0; ch < kChannels; ++ch)
    {
        const DezTexture* t = shown.mConfig.mTextures[size_t(ch)];
        if (shown.mMade[size_t(ch)] || (t && t->Is<DezLayeredTexture>()))
            return true;
    }
    return false;
}

// Textures without a material: a phong named after the node becomes its one material,
// for every polygon.
void GivePhong(DezManager& manager, DezMaterialConverter::Tables& tables, DezNode* node, DezGeometry* g)
{
    const std::string name = std::string(node->GetName()) + "Mat";
    DezSurfacePhong* phong = DezSurfacePhong::Create(&manager, name.c_str());
    if (phong)
        tables.mMadePhongs.push_back(phong);
    if (!phong || !g->GetLayer(0))
        return;
    DezLayer* layer = g->GetLayer(0);
    DezLayerElementMaterial* m = layer->GetMaterials();
    if (!m)
    {
        m = DezLayerElementMaterial::Create(g, "");
        layer->SetMaterials(m);
    }
    m->SetMappingMode(E::eAllSame);
    m->SetReferenceMode(E::eIndexToDirect);
    node->AddMaterial(phong);
    WriteAll(m->GetIndexArray(), std::vector<int>{0});
}

// A layer without material adds its textures c to the configuration below it: an empty
// channel takes the texture, a layered texture made here takes one more input, and a
// texture of the scene becomes the first input of a new layered texture.
void StackOnBelow(DezManager& manager, Shown& below, const LayerConfig& c, int& created)
{
    LayerConfig& p = below.mConfig;
    for (int ch = 0; ch < kChannels; ++ch)
    {
        DezTexture* t = c.mTextures[size_t(ch)];
        if (!t)
            continue;
        DezTexture*& held = p.mTextures[size_t(ch)];
        if (!held)
        {
            held = t;
            p.mBlendModes[size_t(ch)] = c.mBlendModes[size_t(ch)];
        }
        else if (below.mMade[size_t(ch)])
        {
            auto* layered = static_cast<DezLayeredTexture*>(held);
            layered->ConnectSrcObject(t);
            const int inputs = static_cast<int>(SourcesOf<DezTexture>(*layered).size());
            layered->SetTextureBlendMode(inputs - 1, ConvertLETBlendMode(c.mBlendModes[size_t(ch)]));
        }
        else
        {
            // A layered texture of the scene is not changed: it becomes an input of a new one.
            const std::string name = "NewLayeredTexture" + std::to_string(created++);
            DezLayeredTexture* layered = DezLayeredTexture::Create(&manager, name.c_str());
            if (!layered)
                continue;
            layered->ConnectSrcObject(held);
            layered->ConnectSrcObject(t);
            layered->SetTextureBlendMode(0, ConvertLETBlendMode(p.mBlendModes[size_t(ch)]));
            layered->SetTextureBlendMode(1, ConvertLETBlendMode(c.mBlendModes[size_t(ch)]));
            held = layered;
            p.mBlendModes[size_t(ch)] = kNormalBlend;
            below.mMade[size_t(ch)] = true;
        }
    }
}

// Equal layered textures collapse into the first one met: one made here is destroyed,
// one of the scene is kept for the end of the call.
void CollapseEqualLayered(DezMaterialConverter::Tables& tables, std::vector<Shown>& shown)
{
    std::vector<DezLayeredTexture*> dropped;
    for (Shown& s : shown)
        for (int ch = 0; ch < kChannels; ++ch)
        {
            DezTexture* t = s.mConfig.mTextures[size_t(ch)];
            if (!t || !t->Is<DezLayeredTexture>())
                continue;
            auto* layered = static_cast<DezLayeredTexture*>(t);
            auto [it, added] = tables.mLayeredTextureSet.insert(layered);
            if (added || *it == layered)
                continue;
            s.mConfig.mTextures[size_t(ch)] = *it;
            s.mConfig.mBlendModes[size_t(ch)] = kNormalBlend;
            if (s.mMade[size_t(ch)])
                dropped.push_back(layered);
            else
                tables.mReplaced.push_back(layered);
        }
    for (DezLayeredTexture* layered : dropped)
        layered->Destroy();
}

// The geometry's texture elements go; UV sets of other channels become diffuse ones
// (in a new layer where the layer has a diffuse set already), and the material
// elements' direct arrays are emptied.
void RemoveTextureElements(DezNode* node, DezGeometry* g)
{
    const int layerCount = g->GetLayerCount();
    for (int l = 0; l < layerCount; ++l)
    {
        DezLayer* layer = g->GetLayer(l);
        if (!layer)
            continue;
        for (int c = 0; c < kChannels; ++c)
            if (DezLayerElementTexture* x = layer->GetTextures(TextureChannelType(c)))
            {
                x->Destroy();
                layer->SetLayerElementOfType(nullptr, TextureChannelType(c));
            }
    }
    // All at once: one by one, each disconnection searches the node's connections again.
    std::vector<DezTexture*> textures = SourcesOf<DezTexture>(*node);
    std::vector<DezObject*> objects(textures.begin(), textures.end());
    node->DisconnectSrcObjects(objects.data(), static_cast<int>(objects.size()));
    for (int l = 0; l < layerCount; ++l)
    {
        for (int c = 1; c < kChannels; ++c)
        {
            DezLayer* layer = g->GetLayer(l);
            DezLayerElementUV* uv = layer ? layer->GetUVs(TextureChannelType(c)) : nullptr;
            if (!uv)
                continue;
            layer->SetLayerElementOfType(nullptr, TextureChannelType(c), true);
            if (layer->GetUVs(E::eTextureDiffuse) == uv)
                continue; // already the layer's diffuse set
            if (!layer->GetUVs(E::eTextureDiffuse))
                layer->SetUVs(uv);
            else if (DezLayer* fresh = g->GetLayer(g->CreateLayer()))
                fresh->SetUVs(uv);
        }
        if (DezLayer* layer = g->GetLayer(l))
            if (DezLayerElementMaterial* m = layer->GetMaterials())
                m->GetDirectArray().Clear();
    }
}

} // namespace

bool DezMaterialConverter::ConnectTexturesToMaterials(DezNode* node)
{
    if (!node || !node->GetGeometry())
        return false;
    for (int a = 0; a < node->GetNodeAttributeCount(); ++a)
    {
        DezNodeAttribute* attribute = node->GetNodeAttributeByIndex(a);
        if (!attribute || !attribute->Is<DezGeometry>() || attribute->GetAttributeType() == DezNodeAttribute::eSubDiv)
            continue;
        auto* g = static_cast<DezGeometry*>(attribute);

        // Textures without a material get a phong of their own.
        if ((!g->GetLayer(0, E::eMaterial) || node->GetMaterialCount() == 0) && HoldsTextureElement(g))
            GivePhong(mManager, *mTables, node, g);
        if (!HasGoodMappingModes(node, g))
            return false;
        if (!HoldsTextureElement(g))
            return true;

        const bool perPolygon = HasPerFaceMaterialMapping(g);
        SetTextureUVSets(g);
        int itemCount = 1;
        if (perPolygon)
        {
            if (!g->Is<DezMesh>())
                return false;
            itemCount = static_cast<DezMesh*>(g)->GetPolygonCount();
            ConvertToPerFaceMapping(static_cast<DezMesh*>(g));
        }
        const int layerCount = g->GetLayerCount();
        std::vector<LayerView> views = ReadLayerViews(g);

        const std::vector<DezSurfaceMaterial*> nodeMaterials = MaterialsOf(node);

        // Slots in order of first use: a configuration and the material index it takes.
        std::unordered_map<LayerConfig, int, LayerConfigHash> slotOf;
        std::vector<std::pair<LayerConfig, int>> slots;
        int created = 0;
        std::vector<Shown> shown;
        SlotMemo memo(views);
        for (int i = 0; i < itemCount; ++i)
        {
            if (const std::vector<std::pair<int, int>>* kept = memo.Find(i))
            {
                for (const auto& [l, slot] : *kept)
                {
                    LayerView& view = views[size_t(l)];
                    if (view.mMaterial && i < static_cast<int>(view.mMaterialIndex.size()))
                        view.mMaterialIndex[size_t(i)] = slot;
                }
                continue;
            }
            shown.clear();
            for (int l = 0; l < layerCount; ++l)
            {
                const LayerView& view = views[size_t(l)];
                if (!view.mLayer)
                    continue;
                LayerConfig c;
                c.mMaterialOrder = MaterialOrderAt(view, i);
                if (view.mMaterial)
                {
                    const int k = c.mMaterialOrder;
                    if (view.mMaterial->GetReferenceMode() == E::eIndexToDirect && k == -1)
                    {
                        if (!mDefaultMaterial)
                            mDefaultMaterial = DezSurfaceMaterial::Create(&mManager, "DefaultMaterial");
                        c.mMaterial = mDefaultMaterial;
                    }
                    else if (view.mMaterial->GetReferenceMode() == E::eIndexToDirect ||
                             view.mMaterial->GetReferenceMode() == E::eDirect)
                        c.mMaterial = ValueOr(nodeMaterials, k, static_cast<DezSurfaceMaterial*>(nullptr));
                }
                TexturesAtItem(i, view, c);
                if (c.mMaterial || shown.empty())
                {
                    if (c.mMaterial)
                        shown.push_back({c, l, {}});
                    continue;
                }
                // A layer without material adds its textures to the configuration below it.
                StackOnBelow(mManager, shown.back(), c, created);
            }
            const bool keep = std::none_of(shown.begin(), shown.end(), HoldsLayeredTexture);
            CollapseEqualLayered(*mTables, shown);
            std::vector<std::pair<int, int>> taken;
            for (const Shown& s : shown)
            {
                auto [it, added] = slotOf.try_emplace(s.mConfig, s.mConfig.mMaterialOrder);
                if (added)
                    slots.emplace_back(s.mConfig, it->second);
                LayerView& view = views[size_t(s.mLayer)];
                if (view.mMaterial && i < static_cast<int>(view.mMaterialIndex.size()))
                    view.mMaterialIndex[size_t(i)] = it->second;
                taken.emplace_back(s.mLayer, it->second);
            }
            if (keep)
                memo.Keep(std::move(taken));
        }

        // The node's materials become the copies carrying the textures.
        if (!views.empty() && views[0].mMaterial)
        {
            const int m = node->GetMaterialCount();
            node->RemoveAllMaterials();
            std::vector<DezSurfaceMaterial*> bySlot(static_cast<size_t>(std::max(m, 0)), nullptr);
            for (const auto& [config, s] : slots)
            {
                if (s < 0 || s >= m || !config.mMaterial)
                    continue; // nothing would take the copy
                DezSurfaceMaterial* material = nullptr;
                auto known = mTables->mMaterialTable.find(config);
                if (known != mTables->mMaterialTable.end())
                    material = known->second;
                else
                {
                    DezObject* clone = config.mMaterial->Clone(DezObject::eDeepClone, nullptr);
                    if (clone && clone->Is<DezSurfaceMaterial>())
                    {
                        material = static_cast<DezSurfaceMaterial*>(clone);
                        for (int ch = 0; ch < kChannels; ++ch)
                            if (DezTexture* t = config.mTextures[size_t(ch)])
                                ConnectTextures(material, t, ch);
                        mTables->mMaterialTable.emplace(config, material);
                    }
                    else if (clone)
                        clone->Destroy();
                }
                bySlot[size_t(s)] = material;
            }
            std::vector<int> newIndex(bySlot.size());
            for (size_t s = 0; s < bySlot.size(); ++s)
                newIndex[s] = bySlot[s] ? node->AddMaterial(bySlot[s]) : static_cast<int>(s);
            for (int& k : views[0].mMaterialIndex)
                if (k >= 0 && k < m)
                    k = newIndex[size_t(k)];
            WriteAll(views[0].mMaterial->GetIndexArray(), views[0].mMaterialIndex);
        }

        RemoveTextureElements(node, g);
    }
    if (!mTables->mInSceneCall)
        mTables->DestroyReplaced(node->GetScene());
    return true;
}

void DezMaterialConverter::ConnectTextures(DezSurfaceMaterial* material, DezObject* texture, int channel) const
{
    if (!material || !texture || channel < 0 || channel >= kChannels)
        return;
    DezProperty property = material->FindProperty(E::sTextureChannelNames[channel]);
    if (property.IsValid())
        property.ConnectSrcObject(texture);
    if (texture->GetDstObjectCount(DezCriteria::ObjectType(DezScene::ClassId)) == 0)
        if (DezScene* scene = material->GetScene())
            scene->ConnectSrcObject(texture);
}

} // namespace diviva
