/*
 * Manages the elements of one geometry layer in three slot arrays: non-texture elements by type,
 * and UV sets and textures by texture channel. New elements are created with the container as
 * owner and then placed in a slot. The diffuse UV set stands in two places, its channel and the
 * eUV slot, and the code keeps these in step while releasing or cloning the element once. Clear,
 * Clone and the stream methods walk the slots in a fixed order. Texture elements also carry a
 * reference count, because several slots may hold the same one.
 */
#include "diviva/geometry/dezlayer.h"

#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezlayerstreamimpl.h"
#include "diviva/objects/dezstream.h"

#include <algorithm>
#include <vector>

namespace diviva
{

using namespace DezLayerStream;

namespace
{

using E = DezLayerElement;

// A new empty element of the class that serves `type` (a channel makes a texture
// element, or a UV set with `isUV`); null for user data and unknown types.
DezLayerElement* NewElementOfType(DezLayerContainer* owner, int type, bool isUV, const char* name)
{
    switch (type)
    {
    case E::eNormal:
        return DezLayerElementNormal::Create(owner, name);
    case E::eBiNormal:
        return DezLayerElementBinormal::Create(owner, name);
    case E::eTangent:
        return DezLayerElementTangent::Create(owner, name);
    case E::eMaterial:
        return DezLayerElementMaterial::Create(owner, name);
    case E::ePolygonGroup:
        return DezLayerElementPolygonGroup::Create(owner, name);
    case E::eUV:
        return DezLayerElementUV::Create(owner, name);
    case E::eVertexColor:
        return DezLayerElementVertexColor::Create(owner, name);
    case E::eSmoothing:
        return DezLayerElementSmoothing::Create(owner, name);
    // Both crease types are served by one class, so the slot, not the class, tells them apart.
    case E::eVertexCrease:
    case E::eEdgeCrease:
        return DezLayerElementCrease::Create(owner, name);
    case E::eHole:
        return DezLayerElementHole::Create(owner, name);
    case E::eVisibility:
        return DezLayerElementVisibility::Create(owner, name);
    default:
        break;
    }
    if (type >= E::sTypeTextureStartIndex && type <= E::sTypeTextureEndIndex)
        return isUV ? static_cast<DezLayerElement*>(DezLayerElementUV::Create(owner, name))
                    : static_cast<DezLayerElement*>(DezLayerElementTexture::Create(owner, name));
    return nullptr;
}

// Copies the element's arrays and modes; without `polygonEntries`, an element mapped by
// polygon or by polygon vertex leaves out the array those entries are in (the index
// array in the index modes, the direct array in direct mode).
template <class T> void CopyAs(DezLayerElement* target, const DezLayerElement* source, bool polygonEntries)
{
    // The casts are unchecked: T must be the value type of both elements, which CopyElement picks
    // from the type.
    auto& to = *static_cast<DezLayerElementTemplate<T>*>(target);
    const auto& from = *static_cast<const DezLayerElementTemplate<T>*>(source);
    const E::EMappingMode mapping = from.GetMappingMode();
    if (polygonEntries || (mapping != E::eByPolygon && mapping != E::eByPolygonVertex))
    {
        to = from;
        return;
    }
    // The direct array holds shared values here, not one entry per polygon, so it can stay. With 4
    // normals indexed by polygon vertex, the 4 normals are copied and the index array is left out.
    // In direct mode neither array is copied.
    if (from.GetReferenceMode() == E::eIndexToDirect)
        to.GetDirectArray() = from.GetDirectArray();
    // The modes are set even when entries are left out, so the target still tells how its arrays
    // are to be read.
    to.SetMappingMode(mapping);
    to.SetReferenceMode(from.GetReferenceMode());
}

// Copies arrays and modes of `source` into `target`, both of the class serving `type`.
void CopyElement(DezLayerElement* target, const DezLayerElement* source, int type, bool isUV, bool polygonEntries)
{
    switch (type)
    {
    case E::eNormal:
    case E::eBiNormal:
    case E::eTangent:
        CopyAs<DezVector4>(target, source, polygonEntries);
        return;
    case E::eMaterial:
        CopyAs<DezSurfaceMaterial*>(target, source, polygonEntries);
        return;
    case E::ePolygonGroup:
    case E::eSmoothing:
        CopyAs<int>(target, source, polygonEntries);
        return;
    case E::eVertexColor:
        CopyAs<DezColor>(target, source, polygonEntries);
        return;
    case E::eVertexCrease:
    case E::eEdgeCrease:
        CopyAs<double>(target, source, polygonEntries);
        return;
    case E::eHole:
    case E::eVisibility:
        CopyAs<bool>(target, source, polygonEntries);
        return;
    default:
        break;
    }
    // Whatever reaches this point is treated as belonging to a texture channel. Clone therefore
    // handles eUV and eUserData itself and does not pass them in.
    if (isUV)
    {
        CopyAs<DezVector2>(target, source, polygonEntries);
        return;
    }
    CopyAs<DezTexture*>(target, source, polygonEntries);
    auto* texture = static_cast<DezLayerElementTexture*>(target);
    const auto* from = static_cast<const DezLayerElementTexture*>(source);
    // Blend mode and alpha belong to the texture class, not to the template, so CopyAs does not
    // carry them over.
    texture->SetBlendMode(from->GetBlendMode());
    texture->SetAlpha(from->GetAlpha());
}

} // namespace

DezLayer::DezLayer(DezLayerContainer& owner) : mOwner(owner) {}

DezLayerElementUserData* DezLayer::GetUserData() const
{
    return Slot<DezLayerElementUserData>(E::eUserData);
}

void DezLayer::SetUserData(DezLayerElementUserData* e)
{
    SetSlot(E::eUserData, e);
}

DezLayerElementUV* DezLayer::GetUVs(E::EType channel) const
{
    return IsChannel(channel) ? mUVSets[channel - E::sTypeTextureStartIndex] : nullptr;
}

DezLayerElementTexture* DezLayer::GetTextures(E::EType channel) const
{
    return IsChannel(channel) ? mTextures[channel - E::sTypeTextureStartIndex] : nullptr;
}

// Non-texture slots are addressed by type minus one, channel slots by their distance from the
// first texture type. The flag matters only for channels, where one type names both a UV set and a
// texture; other types give null.
DezLayerElement* DezLayer::GetLayerElementOfType(E::EType type, bool isUV) const
{
    if (type >= E::eNormal && type <= E::eVisibility)
        return mNonTextureElements[type - 1];
    if (IsChannel(type))
        return isUV ? static_cast<DezLayerElement*>(GetUVs(type)) : GetTextures(type);
    return nullptr;
}

// A plain store: it does not touch mRefCount as SetTextures does, does not mirror the diffuse UV
// set as SetUVs does, and does not destroy the element it replaces. The element must be of the
// class that belongs to the slot, since the casts are unchecked.
void DezLayer::SetLayerElementOfType(DezLayerElement* element, E::EType type, bool isUV)
{
    if (type >= E::eNormal && type <= E::eVisibility)
        mNonTextureElements[type - 1] = element;
    else if (IsChannel(type) && isUV)
        mUVSets[type - E::sTypeTextureStartIndex] = static_cast<DezLayerElementUV*>(element);
    else if (IsChannel(type))
        mTextures[type - E::sTypeTextureStartIndex] = static_cast<DezLayerElementTexture*>(element);
}

void DezLayer::SetUVs(DezLayerElementUV* uvs, E::EType channel)
{
    if (!IsChannel(channel))
        return;
    mUVSets[channel - E::sTypeTextureStartIndex] = uvs;
    // Keeps the eUV slot equal to the diffuse UV set; passing null empties both.
    if (channel == E::eTextureDiffuse)
        SetSlot(E::eUV, uvs);
}

void DezLayer::SetTextures(E::EType channel, DezLayerElementTexture* textures)
{
    if (!IsChannel(channel))
        return;
    // The count of an element is the number of slots holding it: placing it again
    // where it is counts nothing, and an element it replaces gives up this slot (and
    // ends when no container and no other slot holds it).
    DezLayerElementTexture*& slot = mTextures[channel - E::sTypeTextureStartIndex];
    if (slot == textures)
        return;
    if (DezLayerElementTexture* previous = slot; previous && --previous->mRefCount <= 0)
    {
        previous->mRefCount = 0;
        if (!previous->GetOwner())
            previous->DestroyNow();
    }
    slot = textures;
    if (textures)
    {
        ++textures->mRefCount;
        // The type follows the channel, so an element placed in two channels reports the type of
        // the later placement.
        textures->mType = E::sTextureDataTypes[channel - E::sTypeTextureStartIndex];
    }
}

DezLayerElement* DezLayer::CreateLayerElementOfType(E::EType type, bool isUV)
{
    // User data cannot be made from a type alone, so the caller gets the element already set, or
    // null.
    if (type == E::eUserData)
        return GetUserData();
    if (type == E::eUV)
    {
        // A plain UV request ends up in the diffuse channel, and SetUVs puts it in the eUV slot as
        // well. The flag is not looked at for this type.
        auto* uvs = DezLayerElementUV::Create(&mOwner, "");
        SetUVs(uvs, E::eTextureDiffuse);
        return uvs;
    }
    DezLayerElement* element = NewElementOfType(&mOwner, type, isUV, "");
    if (!element)
        return nullptr;
    // UV sets go through SetUVs so that a diffuse one is mirrored.
    if (IsChannel(type) && isUV)
        SetUVs(static_cast<DezLayerElementUV*>(element), type);
    else
        SetLayerElementOfType(element, type, isUV);
    return element;
}

int DezLayer::GetUVSetCount() const
{
    return int(std::count_if(std::begin(mUVSets), std::end(mUVSets), [](const auto* uv) { return uv != nullptr; }));
}

DezArray<const DezLayerElementUV*> DezLayer::GetUVSets() const
{
    DezArray<const DezLayerElementUV*> sets;
    for (const DezLayerElementUV* uv : mUVSets)
        if (uv)
            sets.Add(uv);
    return sets;
}

// Walks the slots in the same order as GetUVSets, so entry i of both results belongs together. UV
// sets in slots 0 and 2 give the first texture type and that type plus 2.
DezArray<E::EType> DezLayer::GetUVSetChannels() const
{
    DezArray<E::EType> channels;
    for (int c = 0; c < E::sTypeTextureCount; ++c)
        if (mUVSets[c])
            channels.Add(static_cast<E::EType>(c + E::sTypeTextureStartIndex));
    return channels;
}

// Lists an element once however many slots hold it. The diffuse UV set is normally in two slots
// and a texture may be in several, so callers that release or add up sizes would otherwise count
// them twice.
DezArray<DezLayerElement*> DezLayer::GetDistinctElements() const
{
    DezArray<DezLayerElement*> elements;
    auto take = [&elements](DezLayerElement* element)
    {
        if (element)
            elements.AddUnique(element);
    };
    for (DezLayerElement* element : mNonTextureElements)
        take(element);
    for (int c = 0; c < E::sTypeTextureCount; ++c)
    {
        take(mUVSets[c]);
        take(mTextures[c]);
    }
    return elements;
}

void DezLayer::Clear()
{
    // Each distinct element is released once; the eUV slot only mirrors the
    // diffuse UV set and releases nothing of its own. A texture element still
    // placed in another layer survives untouched (DezLayerElement::Destroy).
    // A texture element counts one reference per channel holding it: one placed in
    // several channels of this layer gives up all of them.
    mNonTextureElements[E::eUV - 1] = nullptr;
    DezArray<DezLayerElement*> elements = GetDistinctElements();
    std::vector<int> placements(static_cast<size_t>(elements.GetCount()), 0);
    // The placements must be counted while the texture slots are still filled. Elements that are
    // not textures get 0.
    for (int i = 0; i < elements.GetCount(); ++i)
        placements[size_t(i)] = int(std::count(std::begin(mTextures), std::end(mTextures), elements[i]));
    // The slots are emptied before the first Destroy, so the layer holds no pointer to an element
    // that is being released.
    std::fill(std::begin(mNonTextureElements), std::end(mNonTextureElements), nullptr);
    std::fill(std::begin(mUVSets), std::end(mUVSets), nullptr);
    std::fill(std::begin(mTextures), std::end(mTextures), nullptr);
    for (int i = 0; i < elements.GetCount(); ++i)
    {
        // All but one of this layer's references are dropped here and Destroy deals with the last:
        // a texture in 3 channels loses 2 first.
        if (placements[size_t(i)] > 1)
            elements[i]->mRefCount -= placements[size_t(i)] - 1;
        elements[i]->Destroy();
    }
}

// `other` must be a different layer, because Clear runs first and would empty the source. Copies
// belong to this layer's container and keep their names. Without `polygonEntries`, entries per
// polygon or polygon vertex are left out, as CopyAs describes; user data is copied regardless of
// the flag.
void DezLayer::Clone(const DezLayer& other, bool polygonEntries)
{
    Clear();
    for (int t = E::eNormal; t <= E::eVisibility; ++t)
    {
        const DezLayerElement* source = other.mNonTextureElements[t - 1];
        // The eUV slot is set again at the end from the cloned diffuse set; cloning it here would
        // make a second, separate element.
        if (!source || t == E::eUV)
            continue;
        if (t == E::eUserData)
        {
            auto* copy = DezLayerElementUserData::Create(&mOwner, *static_cast<const DezLayerElementUserData*>(source));
            copy->SetName(source->GetName());
            SetUserData(copy);
            continue;
        }
        DezLayerElement* copy = NewElementOfType(&mOwner, t, false, source->GetName());
        mNonTextureElements[t - 1] = copy;
        CopyElement(copy, source, t, false, polygonEntries);
    }
    for (int c = 0; c < E::sTypeTextureCount; ++c)
    {
        const int channel = c + E::sTypeTextureStartIndex;
        // Each channel gets its own copy, so a texture element shared by two channels of the
        // source becomes two elements here.
        if (const DezLayerElementTexture* source = other.mTextures[c])
        {
            DezLayerElement* copy = NewElementOfType(&mOwner, channel, false, source->GetName());
            mTextures[c] = static_cast<DezLayerElementTexture*>(copy);
            CopyElement(copy, source, channel, false, polygonEntries);
        }
        if (const DezLayerElementUV* source = other.mUVSets[c])
        {
            DezLayerElement* copy = NewElementOfType(&mOwner, channel, true, source->GetName());
            mUVSets[c] = static_cast<DezLayerElementUV*>(copy);
            CopyElement(copy, source, channel, true, polygonEntries);
        }
    }
    // Slot 0 is taken as the diffuse channel, the one SetUVs mirrors.
    if (mUVSets[0])
        SetSlot(E::eUV, mUVSets[0]);
}

// Adds each distinct element once, but one that is also placed in another layer is counted by that
// layer too.
int DezLayer::MemoryUsage() const
{
    int size = int(sizeof(DezLayer));
    DezArray<DezLayerElement*> elements = GetDistinctElements();
    for (int i = 0; i < elements.GetCount(); ++i)
        size += elements[i]->MemorySize();
    return size;
}

namespace
{

// A record is the type, one presence byte and, only if the byte is 1, the element's content. The
// chain stops at the first failed write.
bool WriteRecord(DezStream& stream, int type, const DezLayerElement* element)
{
    const char present = element ? 1 : 0;
    return WriteInt(stream, type) && WriteBytes(stream, &present, 1) &&
           (!element || element->ContentWriteTo(stream));
}

} // namespace

bool DezLayer::ContentWriteTo(DezStream& stream) const
{
    // Empty slots are written too, so the reader can expect a record for every slot. Each channel
    // has two, texture first and UV set second, and ContentReadFrom depends on that order.
    for (int t = E::eNormal; t <= E::sTypeTextureEndIndex; ++t)
    {
        const auto type = static_cast<E::EType>(t);
        if (!IsChannel(t))
        {
            if (!WriteRecord(stream, t, GetLayerElementOfType(type)))
                return false;
            continue;
        }
        if (!WriteRecord(stream, t, GetTextures(type)) || !WriteRecord(stream, t, GetUVs(type)))
            return false;
    }
    return true;
}

// Fills the slots in the order ContentWriteTo used. It does not clear the layer first: an absent
// record leaves the slot as it was. On failure, elements read so far stay in place.
bool DezLayer::ContentReadFrom(const DezStream& stream)
{
    for (int t = E::eNormal; t <= E::sTypeTextureEndIndex; ++t)
    {
        for (int pass = 0; pass < (IsChannel(t) ? 2 : 1); ++pass)
        {
            const bool isUV = pass == 1;
            int32_t type = 0;
            char present = 0;
            if (!ReadInt(stream, type) || !ReadBytes(stream, &present, 1))
                return false;
            // An absent element has no content after its presence byte, so the next record follows
            // at once.
            if (type != t || present != 1)
                continue;
            const auto kind = static_cast<E::EType>(t);
            DezLayerElement* element = GetLayerElementOfType(kind, isUV);
            // An element already in the slot is read over instead of replaced. This also joins the
            // two UV records: the eUV record creates an element that sits in the diffuse channel
            // too, and the later diffuse record reads into that same one.
            if (!element)
                element = CreateLayerElementOfType(kind, isUV);
            // User data must already be set on the layer, since none can be created here; a
            // present record without it makes the read fail.
            if (!element || !element->ContentReadFrom(stream))
                return false;
        }
    }
    return true;
}

} // namespace diviva
