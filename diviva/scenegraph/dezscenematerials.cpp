// Materials and textures of a scene's geometries between the connection form (the
// node's source objects) and the array form (the layer element's direct array).
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

using E = DezLayerElement;
// Name of the string property by which ConnectMaterials picks the materials to replace; the
// replacement carries a property of the same name and value.
constexpr const char* kAssetReference = "RIROAssetReferenceID";

// The list is a snapshot in connection order, so connecting or disconnecting afterwards does not
// shift it. The cast is unchecked: classId has to be the class id of T.
template <class T> std::vector<T*> SourcesOf(const DezObject* object, const DezClassId& classId)
{
    const DezCriteria criteria = DezCriteria::ObjectType(classId);
    const int count = object->GetSrcObjectCount(criteria);
    std::vector<T*> sources(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        sources[size_t(i)] = static_cast<T*>(object->GetSrcObject(criteria, i));
    return sources;
}

// Null also stands for a geometry that is not a layer container, so callers have to test the
// result before using it.
DezLayerContainer* GeometryAt(DezScene& scene, int index)
{
    DezObject* geometry = scene.GetGeometry(index);
    return geometry && geometry->Is<DezLayerContainer>() ? static_cast<DezLayerContainer*>(geometry)
                                                         : nullptr;
}

// Every index entry naming an object of `objects` becomes that object's position in
// the direct array (appended when missing); any other entry becomes -1. Positions
// come from one table built over the direct array, not a search per entry.
template <class T> void RemapIndices(DezLayerElementTemplate<T*>& element, const std::vector<T*>& objects)
{
    auto& direct = element.GetDirectArray();
    auto& index = element.GetIndexArray();
    std::unordered_map<const T*, int> positions;
    // emplace keeps the first position of an object listed twice: a direct array of A, B, A gives
    // A position 0.
    for (int i = 0, n = direct.GetCount(); i < n; ++i)
        positions.emplace(direct.GetAt(i), i);
    std::vector<int> position(objects.size(), -2); // -2: not looked up yet
    // With objects A, B, C, a direct array holding B and indices 2, 0, 2, 7: 2 names C, appended
    // at 1; 0 names A, appended at 2; the second 2 reuses slot 1; 7 is out of range. The indices
    // become 1, 2, 1, -1 and the direct array B, C, A.
    auto remapped = [&](int v)
    {
        if (v < 0 || size_t(v) >= objects.size() || !objects[size_t(v)])
            return -1;
        int& slot = position[size_t(v)];
        if (slot == -2)
        {
            T* object = objects[size_t(v)];
            const auto found = positions.find(object);
            slot = found != positions.end() ? found->second : direct.Add(object);
            // Needed when `objects` lists one object at two positions: the second position has its
            // own empty slot, and without this entry the object would be appended again.
            positions.emplace(object, slot);
        }
        return slot;
    };
    const int count = index.GetCount();
    // The entries are rewritten in place under one lock: GetAt and SetAt take and give
    // back a lock for every entry, most of the work on a large mesh.
    if (int* entries = count > 0 ? index.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadWriteLock)
                                 : nullptr)
    {
        // Each entry is read once, before it is overwritten, so a new position is never taken for
        // an old index.
        for (int k = 0; k < count; ++k)
            entries[k] = remapped(entries[k]);
        void* data = entries;
        index.Release(&data, eDezInt);
        return;
    }
    // Reached when the array is empty, where the loop does nothing, or when the lock gave no
    // pointer.
    for (int k = 0; k < count; ++k)
        index.SetAt(k, remapped(index.GetAt(k)));
}

// A material element's direct array mirrors the owner's node while it holds nothing
// of its own; re-indexing works on the array itself, so the mirror is cut for the
// while and restored to the owner's first node afterwards.
class OwnArrayOnly
{
public:
    // The owner is read before the mirror is cut, since the destructor needs it to restore the
    // mirror.
    explicit OwnArrayOnly(DezLayerElementMaterial& element)
        : mProxy(static_cast<DezLayerElementMaterial::LayerElementArrayProxy&>(element.GetDirectArray())),
          mOwner(element.GetOwner())
    {
        mProxy.SetContainer(nullptr, 0);
    }
    ~OwnArrayOnly() { mProxy.SetContainer(mOwner, 0); }
    // A copy would restore the mirror when it is destroyed, while the first guard still counts on
    // it being cut.
    OwnArrayOnly(const OwnArrayOnly&) = delete;
    OwnArrayOnly& operator=(const OwnArrayOnly&) = delete;

private:
    DezLayerElementMaterial::LayerElementArrayProxy& mProxy;
    DezLayerContainer* mOwner;
};

// The values 0 to n-1 (n the direct array's count) as the index array of an element
// that was direct.
template <class T> void DirectToIndexToDirect(DezLayerElementTemplate<T*>& element)
{
    // The mode change also keeps a later pass over the same element, for another node, from coming
    // here again. Add appends, so the index array has to be empty for entry i to hold i.
    element.SetReferenceMode(E::eIndexToDirect);
    auto& index = element.GetIndexArray();
    for (int i = 0, n = element.GetDirectArray().GetCount(); i < n; ++i)
        index.Add(i);
}

// Every geometry of the scene with its node count; a geometry no node uses has each
// of its layers handed to `unused` instead.
template <class Unused, class Used> void ForEachGeometry(DezScene& scene, Unused&& unused, Used&& used)
{
    for (int g = 0, count = scene.GetGeometryCount(); g < count; ++g)
    {
        DezLayerContainer* geometry = GeometryAt(scene, g);
        if (!geometry)
            continue;
        const int nodes = geometry->GetNodeCount();
        if (nodes > 0)
            used(geometry, nodes);
        else
            for (int k = 0, layers = geometry->GetLayerCount(); k < layers; ++k)
                unused(*geometry->GetLayer(k));
    }
}

// A source already connected keeps its place in the connection order, and null entries of a direct
// array are passed over.
void ConnectOnce(DezObject* node, DezObject* source)
{
    if (source && !node->IsConnectedSrcObject(source))
        node->ConnectSrcObject(source);
}

} // namespace

namespace
{

// Every material element of every geometry that has a first node, with that node's
// materials in connection order; the element's direct array holds only its own items.
template <class Visit> void ForEachMaterialElementOfFirstNode(DezScene& scene, Visit&& visit)
{
    for (int g = 0, count = scene.GetGeometryCount(); g < count; ++g)
    {
        DezLayerContainer* geometry = GeometryAt(scene, g);
        DezNode* node = geometry ? geometry->GetNode(0) : nullptr;
        if (!node)
            continue;
        // Taken from the node's connections and not from an element's array, so one list serves
        // all layers and is unaffected by cutting the mirror below.
        const auto materials = SourcesOf<DezSurfaceMaterial>(node, DezSurfaceMaterial::ClassId);
        for (int k = 0, layers = geometry->GetLayerCount(E::eMaterial); k < layers; ++k)
        {
            if (DezLayerElementMaterial* element = geometry->GetLayer(k, E::eMaterial)->GetMaterials())
            {
                // Lives for one visit, so the mirror comes back even when the visitor returns
                // early.
                OwnArrayOnly own(*element);
                visit(*element, materials);
            }
        }
    }
}

} // namespace

// Turns indices that count the first node's materials into indices that count the element's own
// direct array. Elements in any mode but eIndex stay as they are.
void DezScene::ReindexMaterialConnections()
{
    ForEachMaterialElementOfFirstNode(*this,
                                      [](DezLayerElementMaterial& element, const auto& materials)
                                      {
                                          if (element.GetReferenceMode() != E::eIndex)
                                              return;
                                          element.SetReferenceMode(E::eIndexToDirect);
                                          RemapIndices(element, materials);
                                      });
}

// Fills the direct arrays from the first node's materials. Outside mode eDirect the index entries
// are read as positions among those materials, even when the mode is already eIndexToDirect, so
// the element has to be in connection form when this runs.
void DezScene::BuildMaterialLayersDirectArray()
{
    ForEachMaterialElementOfFirstNode(*this,
                                      [](DezLayerElementMaterial& element, const auto& materials)
                                      {
                                          if (element.GetReferenceMode() == E::eDirect)
                                          {
                                              auto& direct = element.GetDirectArray();
                                              // Tops the array up from where it ends: with one
                                              // item present and three materials, materials 1 and
                                              // 2 are added and item 0 is not compared or changed.
                                              for (int n = direct.GetCount(); size_t(n) < materials.size();
                                                   ++n)
                                                  direct.Add(materials[size_t(n)]);
                                              return;
                                          }
                                          element.SetReferenceMode(E::eIndexToDirect);
                                          RemapIndices(element, materials);
                                      });
}

// Only the first node's textures are consulted, so a geometry without nodes is left alone. The end
// index of the channel range is included.
void DezScene::BuildTextureLayersDirectArray()
{
    for (int g = 0, count = GetGeometryCount(); g < count; ++g)
    {
        DezLayerContainer* geometry = GeometryAt(*this, g);
        if (!geometry || !geometry->GetNode(0))
            continue;
        for (int type = E::sTypeTextureStartIndex; type <= E::sTypeTextureEndIndex; ++type)
            BuildTextureLayersDirectArrayForLayerType(geometry, type);
    }
}

// Does one texture channel on all layers that have it. The arguments are tested here again because
// the method can be called without the loop above, and the cast to a channel needs a type in
// range.
void DezScene::BuildTextureLayersDirectArrayForLayerType(DezLayerContainer* geometry, int type)
{
    DezNode* node = geometry ? geometry->GetNode(0) : nullptr;
    if (!node || type < E::sTypeTextureStartIndex || type > E::sTypeTextureEndIndex)
        return;
    const auto channel = static_cast<E::EType>(type);
    const int layers = geometry->GetLayerCount(channel);
    if (layers == 0)
        return;
    const auto textures = SourcesOf<DezTexture>(node, DezTexture::ClassId);
    for (int k = 0; k < layers; ++k)
    {
        DezLayerElementTexture* element = geometry->GetLayer(k, channel)->GetTextures(channel);
        if (!element)
            continue;
        if (element->GetReferenceMode() != E::eDirect)
        {
            // The indices are read as positions among the node's textures and rewritten as
            // positions in the direct array; the mode is then set to match. Texture arrays are
            // used as they are, without the mirror handling of material elements.
            RemapIndices(*element, textures);
            element->SetReferenceMode(E::eIndexToDirect);
        }
        else if (channel == E::eTextureDiffuse)
        {
            // The node's list holds its textures without regard to channel, so in direct mode it
            // fills the diffuse element alone; direct elements of other channels keep what they
            // hold.
            auto& direct = element->GetDirectArray();
            for (int n = direct.GetCount(); size_t(n) < textures.size(); ++n)
                direct.Add(textures[size_t(n)]);
        }
    }
}

// Connects the textures listed in the layers to every node that uses the geometry. Where no node
// does, there is nothing to connect to and the texture elements are destroyed.
void DezScene::ConnectTextures()
{
    ForEachGeometry(
        *this,
        [](DezLayer& layer)
        {
            for (int type = E::sTypeTextureStartIndex; type <= E::sTypeTextureEndIndex; ++type)
            {
                const auto channel = static_cast<E::EType>(type);
                if (DezLayerElementTexture* element = layer.GetTextures(channel))
                {
                    element->Destroy();
                    // Empties the slot so that the layer does not go on naming the destroyed
                    // element.
                    layer.SetLayerElementOfType(nullptr, channel);
                }
            }
        },
        [this](DezLayerContainer* geometry, int nodes)
        {
            // The elements are shared by all nodes of the geometry, so they are met once per node.
            // Later passes only add connections: the mode is no longer eDirect and out-of-range
            // indices are already -1.
            for (int j = 0; j < nodes; ++j)
            {
                DezNode* node = geometry->GetNode(j);
                for (int type = E::sTypeTextureStartIndex; type <= E::sTypeTextureEndIndex; ++type)
                    ConnectTextureLayerElement(geometry, type, node);
            }
        });
}

void DezScene::ConnectTextureLayerElement(DezLayerContainer* geometry, int type, DezNode* node)
{
    if (!geometry || !node || type < E::sTypeTextureStartIndex || type > E::sTypeTextureEndIndex)
        return;
    const auto channel = static_cast<E::EType>(type);
    for (int k = 0, layers = geometry->GetLayerCount(channel); k < layers; ++k)
    {
        DezLayerElementTexture* element = geometry->GetLayer(k, channel)->GetTextures(channel);
        // In mode eIndex nothing is taken from the direct array, so the element is left alone.
        if (!element || element->GetReferenceMode() == E::eIndex)
            continue;
        // Done before the index check below, which then finds values from 0 to n-1 and changes
        // none of them.
        if (element->GetReferenceMode() == E::eDirect)
            DirectToIndexToDirect(*element);
        auto& direct = element->GetDirectArray();
        const int n = direct.GetCount();
        for (int i = 0; i < n; ++i)
            ConnectOnce(node, direct.GetAt(i));
        auto& index = element->GetIndexArray();
        // An index past the direct array names no texture: with n = 2 the entries 0, 3, 1 become
        // 0, -1, 1. Entries already negative stay.
        for (int i = 0, entries = index.GetCount(); i < entries; ++i)
            if (index.GetAt(i) >= n)
                index.SetAt(i, -1);
    }
}

// Connects the materials listed in the layers to each node that uses the geometry. A material with
// the asset reference property is swapped for a plain object with the same name and reference
// value, one object for all nodes. The old materials are destroyed only after the walk, because
// other nodes and layers may still refer to them and the map is keyed by their addresses.
void DezScene::ConnectMaterials()
{
    // Replaced materials in the order they were met, and each one's replacement.
    std::vector<DezSurfaceMaterial*> replaced;
    std::unordered_map<DezSurfaceMaterial*, DezObject*> replacements;
    ForEachGeometry(
        *this,
        [](DezLayer& layer)
        {
            if (DezLayerElementMaterial* element = layer.GetMaterials())
            {
                element->Destroy();
                layer.SetMaterials(nullptr);
            }
        },
        [&](DezLayerContainer* geometry, int nodes)
        {
            for (int j = 0; j < nodes; ++j)
            {
                DezNode* node = geometry->GetNode(j);
                for (int k = 0, layers = geometry->GetLayerCount(E::eMaterial); k < layers; ++k)
                {
                    DezLayerElementMaterial* element = geometry->GetLayer(k, E::eMaterial)->GetMaterials();
                    if (!element)
                        continue;
                    // Without an owner the array shows only the element's own items. The count is
                    // taken here because, once the owner is set, node materials shown through the
                    // mirror could not be told from own items.
                    element->SetOwner(nullptr, 0);
                    const int ownCount = element->GetDirectArray().GetCount();
                    // Points the mirror at node j, so an element without items of its own lists
                    // the materials of the node being handled and not those of the first.
                    element->SetOwner(geometry, j);
                    if (element->GetReferenceMode() != E::eIndex)
                    {
                        // True for the first node at most: the conversion changes the mode, so the
                        // indices are not appended a second time for the next node.
                        if (element->GetReferenceMode() == E::eDirect)
                            DirectToIndexToDirect(*element);
                        auto& direct = element->GetDirectArray();
                        DezSurfaceMaterial** items = direct.GetLocked(
                            static_cast<DezSurfaceMaterial**>(nullptr), DezLayerElementArray::eReadLock);
                        // Without a lock n is 0, which also empties the list of materials below,
                        // so nothing is connected or replaced.
                        const int n = items ? direct.GetCount() : 0;
                        for (int i = 0; i < n; ++i)
                            ConnectOnce(node, items[i]);
                        if (items)
                            direct.Release(reinterpret_cast<void**>(&items), eDezReference);

                        // The node's materials as they stand before any replacement:
                        // replacing one disconnects it and would shift the rest.
                        auto materials = SourcesOf<DezSurfaceMaterial>(node, DezSurfaceMaterial::ClassId);
                        // Only as many of the node's materials as the direct array has entries are
                        // looked at: with n = 2 and five materials, the first two.
                        materials.resize(std::min(materials.size(), size_t(n)));
                        for (DezSurfaceMaterial* material : materials)
                        {
                            if (!material)
                                continue;
                            const auto known = replacements.find(material);
                            if (known != replacements.end())
                            {
                                // The material was replaced at an earlier node or layer, so its
                                // replacement is shared. The old material stays connected to this
                                // node until the final loop cuts its remaining destinations.
                                node->ConnectSrcObject(known->second);
                                continue;
                            }
                            const DezProperty reference =
                                material->FindProperty(kAssetReference, DezStringDT);
                            // A material without the property is an ordinary one and keeps its
                            // connection.
                            if (!reference.IsValid())
                                continue;
                            const DezString value = reference.Get<DezString>();
                            DezObject* replacement = DezObject::Create(this, material->GetName());
                            DezProperty property =
                                DezProperty::Create(replacement, DezStringDT, kAssetReference, "");
                            property.ModifyFlag(DezPropertyFlags::eStatic, true);
                            property.Set(value);
                            node->DisconnectSrcObject(material);
                            replaced.push_back(material);
                            replacements.emplace(material, replacement);
                            node->ConnectSrcObject(replacement);
                        }
                    }
                    if (ownCount == 0)
                    {
                        // The owner is cut first so that Clear acts on the element's own array and
                        // not on the mirrored materials. An element that began without items of
                        // its own ends without them.
                        element->SetOwner(nullptr, 0);
                        element->GetDirectArray().Clear();
                    }
                    // Every element ends up mirroring the first node again, including those in
                    // mode eIndex, for which the owner was moved to node j above.
                    element->SetOwner(geometry, 0);
                }
            }
        });
    for (DezSurfaceMaterial* material : replaced)
    {
        // Nodes that met the material after its replacement was made still hold it as a source;
        // this takes it from them before it is destroyed.
        material->DisconnectAllDstObject();
        material->DisconnectAllSrcObject();
        material->Destroy();
    }
}

} // namespace diviva
