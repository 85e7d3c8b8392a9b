// DezLayer: one layer of a geometry: slots pointing at the layer elements it uses.
//
// One slot per non-texture element type (1 to 13) and, per texture channel (14 to
// 30), one slot for a UV set and one for a texture element. The slot of eUV and the
// UV slot of the diffuse channel normally hold the same element. Layers belong to a
// DezLayerContainer, which owns every element; a layer frees elements only through
// Clear, and only SetTextures counts the layers that share an element.
#pragma once

#include "diviva/geometry/dezlayerelement.h"
#include "diviva/objects/dezarray.h"

namespace diviva
{

class DezLayerContainer;
class DezLayerElementUserData;
class DezStream;

class DezLayer
{
public:
    /// An empty layer of `owner`.
    explicit DezLayer(DezLayerContainer& owner);
    /// Frees no element.
    virtual ~DezLayer() = default;
    DezLayer(const DezLayer&) = delete;
    DezLayer& operator=(const DezLayer&) = delete;

    /// The container the layer belongs to.
    DezLayerContainer& GetOwner() const { return mOwner; }

    // Non-texture slots: each setter only stores the pointer (null allowed).
    DezLayerElementNormal* GetNormals() const { return Slot<DezLayerElementNormal>(DezLayerElement::eNormal); }
    void SetNormals(DezLayerElementNormal* e) { SetSlot(DezLayerElement::eNormal, e); }
    DezLayerElementBinormal* GetBinormals() const { return Slot<DezLayerElementBinormal>(DezLayerElement::eBiNormal); }
    void SetBinormals(DezLayerElementBinormal* e) { SetSlot(DezLayerElement::eBiNormal, e); }
    DezLayerElementTangent* GetTangents() const { return Slot<DezLayerElementTangent>(DezLayerElement::eTangent); }
    void SetTangents(DezLayerElementTangent* e) { SetSlot(DezLayerElement::eTangent, e); }
    DezLayerElementMaterial* GetMaterials() const { return Slot<DezLayerElementMaterial>(DezLayerElement::eMaterial); }
    void SetMaterials(DezLayerElementMaterial* e) { SetSlot(DezLayerElement::eMaterial, e); }
    DezLayerElementPolygonGroup* GetPolygonGroups() const
    {
        return Slot<DezLayerElementPolygonGroup>(DezLayerElement::ePolygonGroup);
    }
    void SetPolygonGroups(DezLayerElementPolygonGroup* e) { SetSlot(DezLayerElement::ePolygonGroup, e); }
    DezLayerElementVertexColor* GetVertexColors() const
    {
        return Slot<DezLayerElementVertexColor>(DezLayerElement::eVertexColor);
    }
    void SetVertexColors(DezLayerElementVertexColor* e) { SetSlot(DezLayerElement::eVertexColor, e); }
    DezLayerElementSmoothing* GetSmoothing() const { return Slot<DezLayerElementSmoothing>(DezLayerElement::eSmoothing); }
    void SetSmoothing(DezLayerElementSmoothing* e) { SetSlot(DezLayerElement::eSmoothing, e); }
    DezLayerElementCrease* GetVertexCrease() const { return Slot<DezLayerElementCrease>(DezLayerElement::eVertexCrease); }
    void SetVertexCrease(DezLayerElementCrease* e) { SetSlot(DezLayerElement::eVertexCrease, e); }
    DezLayerElementCrease* GetEdgeCrease() const { return Slot<DezLayerElementCrease>(DezLayerElement::eEdgeCrease); }
    void SetEdgeCrease(DezLayerElementCrease* e) { SetSlot(DezLayerElement::eEdgeCrease, e); }
    DezLayerElementHole* GetHole() const { return Slot<DezLayerElementHole>(DezLayerElement::eHole); }
    void SetHole(DezLayerElementHole* e) { SetSlot(DezLayerElement::eHole, e); }
    DezLayerElementUserData* GetUserData() const;
    void SetUserData(DezLayerElementUserData* e);
    DezLayerElementVisibility* GetVisibility() const
    {
        return Slot<DezLayerElementVisibility>(DezLayerElement::eVisibility);
    }
    void SetVisibility(DezLayerElementVisibility* e) { SetSlot(DezLayerElement::eVisibility, e); }

    /// The UV set of a texture channel; null outside 14 to 30.
    DezLayerElementUV* GetUVs(DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse) const;
    /// The texture element of a channel; null outside 14 to 30.
    DezLayerElementTexture* GetTextures(DezLayerElement::EType channel) const;
    /// Types 1 to 13: their slot; channels: the UV slot with `isUV`, else the texture slot.
    DezLayerElement* GetLayerElementOfType(DezLayerElement::EType type, bool isUV = false) const;
    /// Stores into the slot GetLayerElementOfType reads; no other slot, no count.
    void SetLayerElementOfType(DezLayerElement* element, DezLayerElement::EType type, bool isUV = false);
    /// Stores the UV set of a channel; the diffuse channel also fills the eUV slot.
    void SetUVs(DezLayerElementUV* uvs, DezLayerElement::EType channel = DezLayerElement::eTextureDiffuse);
    /// Places a texture element for a channel, counting the placement and giving
    /// the element the channel's data type.
    void SetTextures(DezLayerElement::EType channel, DezLayerElementTexture* textures);
    /// Creates an empty-named element of the type in the owner and stores it; null
    /// for user data (it needs its columns) and for unknown types.
    DezLayerElement* CreateLayerElementOfType(DezLayerElement::EType type, bool isUV = false);

    /// Number of UV sets (0 to 17).
    int GetUVSetCount() const;
    /// The UV sets in channel order.
    DezArray<const DezLayerElementUV*> GetUVSets() const;
    /// The channels of GetUVSets, in the same order.
    DezArray<DezLayerElement::EType> GetUVSetChannels() const;

    /// Releases every element (destroying those placed nowhere else) and empties
    /// every slot.
    void Clear();
    /// Clears the layer, then rebuilds it with copies of `other`'s elements, owned
    /// by this layer's container. Without `polygonEntries` an element mapped by
    /// polygon or by polygon vertex gets its modes and its direct array (index modes)
    /// but not the entries that follow the polygons, which stay empty.
    void Clone(const DezLayer& other, bool polygonEntries = true);

    /// Size of the layer plus the size of each distinct element.
    virtual int MemoryUsage() const;
    /// Writes the 47 slot records; false on a short write.
    bool ContentWriteTo(DezStream& stream) const;
    /// Reads the records, creating missing elements; false on a short or bad read.
    bool ContentReadFrom(const DezStream& stream);

    /// Every non-null slot, each distinct element once.
    DezArray<DezLayerElement*> GetDistinctElements() const;

private:
    template <class X> X* Slot(DezLayerElement::EType type) const
    {
        return static_cast<X*>(mNonTextureElements[type - 1]);
    }
    void SetSlot(DezLayerElement::EType type, DezLayerElement* element) { mNonTextureElements[type - 1] = element; }
    static bool IsChannel(int type)
    {
        return type >= DezLayerElement::sTypeTextureStartIndex && type <= DezLayerElement::sTypeTextureEndIndex;
    }

    DezLayerContainer& mOwner;
    DezLayerElement* mNonTextureElements[DezLayerElement::sTypeNonTextureCount] = {};
    DezLayerElementUV* mUVSets[DezLayerElement::sTypeTextureCount] = {};
    DezLayerElementTexture* mTextures[DezLayerElement::sTypeTextureCount] = {};
};

} // namespace diviva
