/*
 * Keeps an ordered array of layers together with the list of elements they draw on, and builds
 * lookup, copying and texture and material access on top of both. A layer is addressed either by
 * its position or by its rank among the layers that hold a given element type. The texture and
 * material functions work on a layer element's direct array or on the objects attached to a node,
 * and the two adding functions create missing layers and elements on demand. ClearLayers does the
 * teardown: CopyLayers runs it before cloning, and Destruct runs it before the parent class takes
 * over. Connecting to a node makes this container the owner of its material elements.
 */
#include "diviva/geometry/dezlayercontainer.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezLayerContainer)

DezLayerContainer::DezLayerContainer(DezManager& manager, const char* name) : DezNodeAttribute(manager, name)
{
}

// Returns the position in the list, or -1 for null. Only the list changes: the element's mOwner is
// not set here.
int DezLayerContainer::AddToLayerElementsList(DezLayerElement* element)
{
    if (!element)
        return -1;
    return mLayerElementsList.Add(element);
}

// Takes out the entry that Find reports and does not destroy the element. Null, an empty list and
// an unlisted element are all accepted and change nothing.
void DezLayerContainer::RemoveFromLayerElementsList(DezLayerElement* element)
{
    if (!element || mLayerElementsList.GetCount() == 0)
        return;
    const int index = mLayerElementsList.Find(element);
    if (index >= 0)
        mLayerElementsList.RemoveAt(index);
}

DezLayerElement* DezLayerContainer::GetLayerElementAt(int index) const
{
    if (index < 0 || index >= mLayerElementsList.GetCount())
        return nullptr;
    return mLayerElementsList[index];
}

// ---- Layers

int DezLayerContainer::CreateLayer()
{
    DezLayer* layer = DezNew<DezLayer>(*this);
    const int index = mLayerArray.Add(layer);
    // The array did not take the layer, so it is freed here; the negative index then tells the
    // caller that nothing was created.
    if (index < 0)
        DezDelete(layer);
    return index;
}

DezLayer* DezLayerContainer::GetLayer(int index)
{
    return index >= 0 && index < mLayerArray.GetCount() ? mLayerArray[index] : nullptr;
}

const DezLayer* DezLayerContainer::GetLayer(int index) const
{
    return index >= 0 && index < mLayerArray.GetCount() ? mLayerArray[index] : nullptr;
}

// With `uv` set, GetUVs yields null outside 14 to 30, so a non-texture type then counts as 0.
int DezLayerContainer::GetLayerCount(DezLayerElement::EType type, bool uv) const
{
    int count = 0;
    for (int i = 0; i < mLayerArray.GetCount(); ++i)
        if (uv ? mLayerArray[i]->GetUVs(type) != nullptr : mLayerArray[i]->GetLayerElementOfType(type, false) != nullptr)
            ++count;
    return count;
}

int DezLayerContainer::GetLayerIndex(int n, DezLayerElement::EType type, bool uv) const
{
    // The decrement runs only for layers that hold the element, so `n` counts matches, not
    // positions. If layers 0, 2 and 3 have normals, n = 1 skips layer 0 and returns 2. A negative
    // or too large `n` runs through the array and gives -1.
    for (int i = 0; i < mLayerArray.GetCount(); ++i)
        if (mLayerArray[i]->GetLayerElementOfType(type, uv) && n-- == 0)
            return i;
    return -1;
}

DezLayer* DezLayerContainer::GetLayer(int n, DezLayerElement::EType type, bool uv)
{
    return GetLayer(GetLayerIndex(n, type, uv));
}

const DezLayer* DezLayerContainer::GetLayer(int n, DezLayerElement::EType type, bool uv) const
{
    return GetLayer(GetLayerIndex(n, type, uv));
}

// The inverse of GetLayerIndex: turns a position into a rank. With normals in layers 0, 2 and 3,
// layer 2 gives 1, while layer 1 gives -1 because it holds none.
int DezLayerContainer::GetLayerTypedIndex(int layer, DezLayerElement::EType type, bool uv) const
{
    const DezLayer* found = GetLayer(layer);
    if (!found || !found->GetLayerElementOfType(type, uv))
        return -1;
    int rank = -1;
    for (int i = 0; i <= layer; ++i)
        if (mLayerArray[i]->GetLayerElementOfType(type, uv))
            ++rank;
    return rank;
}

// Every layer goes, and every element that no layer elsewhere still holds. A texture
// element's placements in this container's layers are all released at once, so one
// shared by two of them ends here too; one still placed in another container's
// layer survives, detached and with its content, until that layer releases it.
// Unowned elements placed here (a material element made by AM before the container
// met a node) end with the layers.
void DezLayerContainer::ClearLayers()
{
    DezArray<DezLayerElement*> placed; // one entry per texture-slot placement here
    DezArray<DezLayerElement*> elements;
    for (int i = 0; i < mLayerArray.GetCount(); ++i)
    {
        DezLayer* layer = mLayerArray[i];
        for (int c = DezLayerElement::sTypeTextureStartIndex; c <= DezLayerElement::sTypeTextureEndIndex; ++c)
            if (DezLayerElement* texture = layer->GetTextures(static_cast<DezLayerElement::EType>(c)))
                placed.Add(texture);
        // The pointers must be collected before the layer is deleted, since its slots are the only
        // record of elements that are not in the owner's list.
        elements.AddArray(layer->GetDistinctElements());
        DezDelete(layer);
    }
    mLayerArray.Clear();
    DezArray<DezLayerElement*> listed(std::move(mLayerElementsList));
    elements.AddArray(listed);
    // One element may sit in several layers and in the list as well. Sorting and dropping repeats
    // gives each pointer a single turn in the loop below, so DestroyNow cannot run twice on it.
    // The array keeps its length, which is why the loop stops at `end`.
    std::sort(elements.GetArray(), elements.GetArray() + elements.GetCount());
    DezLayerElement** end = std::unique(elements.GetArray(), elements.GetArray() + elements.GetCount());
    std::sort(placed.GetArray(), placed.GetArray() + placed.GetCount());
    DezLayerElement** placedBegin = placed.GetArray();
    DezLayerElement** placedEnd = placedBegin + placed.GetCount();

    for (DezLayerElement** it = elements.GetArray(); it != end; ++it)
    {
        DezLayerElement* element = *it;
        // The range length is the number of texture slots here that held the element. A count of 3
        // with two placements here leaves 1, so the element lives on with count 1; a count of 2
        // leaves 0 and it ends. An element in no texture slot has an empty range, so its own count
        // decides.
        const auto range = std::equal_range(placedBegin, placedEnd, element);
        const int elsewhere = element->mRefCount - int(range.second - range.first);
        if (elsewhere > 0)
        {
            element->mRefCount = elsewhere;
            // Only ownership by this container is dropped; a surviving element that belongs to
            // another container keeps that owner.
            if (element->mOwner == this)
                element->mOwner = nullptr;
            continue;
        }
        element->mRefCount = 0;
        if (element->mOwner && element->mOwner != this)
            continue; // its own container ends it
        element->mOwner = nullptr;
        element->DestroyNow();
    }
}

// Gives a direct material element an identity index array, so every position still resolves to the
// same material: three materials get the indices 0, 1, 2. Returns false and changes nothing when
// the layer or its material element is missing or the element is not in direct mode.
bool DezLayerContainer::ConvertDirectToIndexToDirect(int layerIndex)
{
    DezLayer* layer = GetLayer(layerIndex);
    DezLayerElementMaterial* materials = layer ? layer->GetMaterials() : nullptr;
    if (!materials || materials->GetReferenceMode() != DezLayerElement::eDirect)
        return false;
    materials->SetReferenceMode(DezLayerElement::eIndexToDirect);
    const int count = materials->GetDirectArray().GetCount();
    DezLayerElementArrayTemplate<int>& indices = materials->GetIndexArray();
    indices.Resize(count);
    int* items = indices.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (items)
    {
        for (int i = 0; i < count; ++i)
            items[i] = i;
        indices.Release(reinterpret_cast<void**>(&items), eDezInt);
    }
    return true;
}

void DezLayerContainer::CopyLayers(const DezLayerContainer* source, bool polygonEntries)
{
    // A container cannot be its own source: its layers would be gone before read.
    if (!source || source == this)
        return;
    const int count = source->GetLayerCount();
    ClearLayers();
    mLayerArray.Reserve(count);
    for (int i = 0; i < count; ++i)
    {
        // The layer is built with this container as owner, so the element copies that Clone makes
        // belong here and not to the source.
        DezLayer* layer = DezNew<DezLayer>(*this);
        mLayerArray.Add(layer);
        layer->Clone(*source->mLayerArray[i], polygonEntries);
    }
}

DezObject& DezLayerContainer::Copy(const DezObject& source)
{
    // A source that Copyable rejects leaves the object as it was. The cast below relies on this
    // test.
    if (Copyable(source))
    {
        ParentClass::Copy(source);
        CopyLayers(static_cast<const DezLayerContainer*>(&source), mCopyPolygonEntries);
    }
    return *this;
}

// ---- Texture and material accessors

DezNode* DezLayerContainer::NodeOrFirst(DezNode* node) const
{
    // May still be null when there is no first node, so callers test the result before using it.
    return node ? node : GetNode(0);
}

namespace
{

DezCriteria TextureCriteria()
{
    return DezCriteria::ObjectType(DezTexture::ClassId);
}

DezLayerElementTexture* TextureElement(DezLayerContainer& container, unsigned layer,
                                       DezLayerElement::EType channel)
{
    // The range test comes before the cast because a value such as 4294967295 would otherwise turn
    // into a negative int.
    DezLayer* found = layer <= unsigned(INT32_MAX) ? container.GetLayer(int(layer)) : nullptr;
    return found ? found->GetTextures(channel) : nullptr;
}

// True when the element's own direct array holds the objects. Otherwise GT and GTC turn to the
// textures attached to a node.
bool UsesDirectArray(const DezLayerElement* element)
{
    return element->GetReferenceMode() == DezLayerElement::eDirect ||
           element->GetReferenceMode() == DezLayerElement::eIndexToDirect;
}

// Creates layers up to `layer`; the layer, or null for an index past int range.
DezLayer* LayerCreatedUpTo(DezLayerContainer& container, unsigned layer)
{
    if (layer > unsigned(INT32_MAX))
        return nullptr;
    // Fills every gap on the way: with one layer present, asking for layer 2 creates layers 1 and
    // 2. Those already made stay if a later creation fails.
    while (int(layer) >= container.GetLayerCount())
        if (container.CreateLayer() < 0)
            return nullptr;
    return container.GetLayer(int(layer));
}

} // namespace

// What `index` counts depends on the reference mode: entries of the element's direct array, or, in
// the other modes, the textures among the node's source objects. `node` matters only in the second
// case, where null means the first node.
DezTexture* DezLayerContainer::GT(int index, unsigned layer, DezLayerElement::EType channel, DezNode* node)
{
    DezLayerElementTexture* element = TextureElement(*this, layer, channel);
    if (!element)
        return nullptr;
    if (!UsesDirectArray(element))
    {
        DezNode* target = NodeOrFirst(node);
        return target ? static_cast<DezTexture*>(target->GetSrcObject(TextureCriteria(), index)) : nullptr;
    }
    DezLayerElementArrayTemplate<DezTexture*>& textures = element->GetDirectArray();
    if (index < 0 || index >= textures.GetCount())
        return nullptr;
    return textures.GetAt(index);
}

int DezLayerContainer::GTI(const char* name, unsigned layer, DezLayerElement::EType channel)
{
    DezLayerElementTexture* element = TextureElement(*this, layer, channel);
    if (!element || !name)
        return -1;
    DezLayerElementArrayTemplate<DezTexture*>& textures = element->GetDirectArray();
    for (int i = 0, n = textures.GetCount(); i < n; ++i)
    {
        DezTexture* texture = textures.GetAt(i);
        // Entries may be null, so the pointer is tested before its name is read. The comparison is
        // exact and case-sensitive, and the first match wins.
        if (texture && std::strcmp(texture->GetName(), name) == 0)
            return i;
    }
    return -1;
}

int DezLayerContainer::GTC(unsigned layer, DezLayerElement::EType channel, DezNode* node)
{
    DezLayerElementTexture* element = TextureElement(*this, layer, channel);
    if (!element)
        return 0;
    if (UsesDirectArray(element))
        return element->GetDirectArray().GetCount();
    DezNode* target = NodeOrFirst(node);
    if (!target)
        return 0;
    DezArray<int> values;
    DezLayerElementArrayTemplate<int>& indices = element->GetIndexArray();
    const int count = indices.GetCount();
    values.Reserve(std::max(count, 1));
    for (int i = 0; i < count; ++i)
        values.Add(indices.GetAt(i));
    // std::unique only merges neighbours, so the values must be sorted first. Indices 2, 0, 2, 5
    // become 0, 2, 5, three distinct values; if the node has only two textures, the result is
    // capped at 2.
    std::sort(values.GetArray(), values.GetArray() + values.GetCount());
    const int distinct = int(std::unique(values.GetArray(), values.GetArray() + values.GetCount()) - values.GetArray());
    return std::min(distinct, target->GetSrcObjectCount(TextureCriteria()));
}

int DezLayerContainer::AT(DezTexture* texture, unsigned layer, DezLayerElement::EType channel)
{
    DezLayer* found = LayerCreatedUpTo(*this, layer);
    if (!found)
        return -1;
    DezLayerElementTexture* element = found->GetTextures(channel);
    if (!element)
    {
        element = DezLayerElementTexture::Create(this, "");
        // SetTextures must be used here rather than a plain slot write, because it counts the
        // placement that ClearLayers later subtracts.
        found->SetTextures(channel, element);
    }
    DezLayerElementArrayTemplate<DezTexture*>& textures = element->GetDirectArray();
    const int existing = textures.Find(texture);
    // A texture already in the element keeps its place: its index is returned and the scene is not
    // touched again.
    if (existing >= 0)
        return existing;
    if (DezScene* scene = GetScene())
        scene->AddTexture(texture);
    return textures.Add(texture);
}

int DezLayerContainer::AM(DezSurfaceMaterial* material, unsigned layer, DezNode* node, bool useLayerElement)
{
    if (!useLayerElement)
    {
        DezNode* target = NodeOrFirst(node);
        return target ? target->AddMaterial(material) : -1;
    }
    DezLayer* found = LayerCreatedUpTo(*this, layer);
    if (!found)
        return -1;
    DezLayerElementMaterial* element = found->GetMaterials();
    if (!element)
    {
        // Created without an owner. ConnectNotify sets this container as owner once a node is
        // connected; until then ClearLayers reaches the element through its layer slot.
        element = DezLayerElementMaterial::Create(nullptr, "");
        found->SetMaterials(element);
    }
    DezLayerElementArrayTemplate<DezSurfaceMaterial*>& materials = element->GetDirectArray();
    // Unlike AT, a repeated material gives -1 and not its existing index, so -1 here does not have
    // to mean that the layer is missing.
    if (materials.Find(material) >= 0)
        return -1;
    // All-same mapping uses one material for the whole geometry, so it no longer fits once a
    // second arrives. The test runs before Add: the first material sees a count of 0 and keeps the
    // mode, the second sees 1 and switches to by polygon.
    if (element->GetMappingMode() == DezLayerElement::eAllSame && materials.GetCount() >= 1)
        element->SetMappingMode(DezLayerElement::eByPolygon);
    if (DezScene* scene = GetScene())
        scene->AddMaterial(material);
    return materials.Add(material);
}

// Materials are read from the node and not from a layer element, so the layer argument has no
// effect. The same holds for GMI and GMC.
DezSurfaceMaterial* DezLayerContainer::GM(int index, unsigned /*layer*/, DezNode* node)
{
    DezNode* target = NodeOrFirst(node);
    return target ? target->GetMaterial(index) : nullptr;
}

int DezLayerContainer::GMI(const char* name, unsigned /*layer*/, DezNode* node)
{
    DezNode* target = NodeOrFirst(node);
    return target ? target->GetMaterialIndex(name) : -1;
}

int DezLayerContainer::GMC(unsigned /*layer*/, DezNode* node)
{
    DezNode* target = NodeOrFirst(node);
    return target ? target->GetMaterialCount() : 0;
}

// ---- Object overrides

void DezLayerContainer::SetDocument(DezObject* document)
{
    DezObject* current = GetDocument();
    // Moving straight from one document to another is ignored; the container must first be set to
    // null. Only null to a document and a document to null get past this line.
    if (document == current || (current && document))
        return;
    // Textures follow only when a document is being set. On a change to null they are left alone
    // and just the parent class is told.
    if (document)
    {
        for (int i = 0; i < mLayerArray.GetCount(); ++i)
            for (int c = DezLayerElement::sTypeTextureStartIndex; c <= DezLayerElement::sTypeTextureEndIndex; ++c)
            {
                DezLayerElementTexture* element = mLayerArray[i]->GetTextures(static_cast<DezLayerElement::EType>(c));
                if (!element)
                    continue;
                DezLayerElementArrayTemplate<DezTexture*>& textures = element->GetDirectArray();
                const int count = textures.GetCount();
                DezTexture** items =
                    textures.GetLocked(static_cast<DezTexture**>(nullptr), DezLayerElementArray::eReadWriteLock);
                // No array came back from the lock, so there is nothing to walk or release; the
                // next channel is tried.
                if (!items)
                    continue;
                for (int k = 0; k < count; ++k)
                    if (items[k])
                        items[k]->SetDocument(document);
                textures.Release(reinterpret_cast<void**>(&items), eDezReference);
            }
    }
    ParentClass::SetDocument(document);
}

bool DezLayerContainer::ConnectNotify(const DezConnectEvent& event)
{
    const bool result = ParentClass::ConnectNotify(event);
    if (!result)
        return result;
    // Goes on only when this container's root property has just been connected, as the source, to
    // a valid destination. The next test narrows that to a property with handle id 0 on a DezNode.
    if (event.mType != DezConnectEvent::eConnected || event.mDirection != DezConnectEvent::eOnDestination ||
        !event.mSrc || !event.mDst || !(*event.mSrc == mRootProperty) || !event.mDst->IsValid())
        return result;
    DezObject* owner = event.mDst->GetDezObject();
    if (!owner || event.mDst->GetHandle().GetId() != 0 || !owner->GetClassId().Is(DezNode::ClassId))
        return result;
    // Both calls count only layers that have a material element, so `i` is a rank and not a layer
    // position. The bound and the lookup must use the same type for this to hold.
    for (int i = 0; i < GetLayerCount(DezLayerElement::eMaterial); ++i)
    {
        DezLayer* layer = GetLayer(i, DezLayerElement::eMaterial);
        DezLayerElementMaterial* element = layer ? layer->GetMaterials() : nullptr;
        if (!element)
            continue;
        // The owner is removed before counting, so `before` is measured with no owner set. The
        // next SetOwner passes the index of the last node: with three nodes, 2.
        element->SetOwner(nullptr, 0);
        const int before = element->GetDirectArray().GetCount();
        element->SetOwner(this, GetNodeCount() - 1);
        if (element->GetReferenceMode() != DezLayerElement::eIndex)
            (void)element->GetDirectArray().GetCount();
        // An element that was empty before is emptied again, with the owner detached while Clear
        // runs. One that had entries skips this and keeps them. Either way the last SetOwner
        // leaves this container as owner, with index 0.
        if (before == 0)
        {
            element->SetOwner(nullptr, 0);
            element->GetDirectArray().Clear();
        }
        element->SetOwner(this, 0);
    }
    return result;
}

void DezLayerContainer::Destruct(bool recursive)
{
    // Must come before the parent's Destruct, because ClearLayers still uses this object's arrays
    // and compares each element's owner with `this`.
    ClearLayers();
    ParentClass::Destruct(recursive);
}

} // namespace diviva
