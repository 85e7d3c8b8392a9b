// DezLayerContainer: the node attribute that owns the layers of a geometry and
// every layer element that belongs to it.
//
// Every layer element whose owner is the container is listed here in the order in
// which it was attached; layers only point at elements, the list is the owner of
// record (kept by DezLayerElement::SetOwner and Destroy). The container creates
// and destroys its layers, finds them by element type and offers the short texture
// and material accessors GT ... GMC, which reach textures and materials whether
// they live in layer elements or on the node.
#pragma once

#include "diviva/geometry/dezlayerelement.h"
#include "diviva/objects/dezarray.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezLayer;
class DezNode;
class DezSurfaceMaterial;
class DezTexture;

class DezLayerContainer : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezLayerContainer, DezNodeAttribute)

public:
    /// A bare container is no particular kind of attribute.
    EType GetAttributeType() const override { return eUnknown; }

    // Element list.
    /// Appends the element (duplicates allowed); its position, or -1 for null or
    /// when the list cannot grow.
    int AddToLayerElementsList(DezLayerElement* element);
    /// Removes the first occurrence of the element, closing the gap; the element is
    /// neither released nor destroyed.
    void RemoveFromLayerElementsList(DezLayerElement* element);
    /// Number of listed elements.
    int GetLayerElementsCount() const { return mLayerElementsList.GetCount(); }
    /// The listed element at `index`; null out of range.
    DezLayerElement* GetLayerElementAt(int index) const;

    // Layers.
    /// Appends an empty layer; its index, or -1 when the array cannot grow.
    int CreateLayer();
    /// Number of layers.
    int GetLayerCount() const { return mLayerArray.GetCount(); }
    /// The layer at `index`; null out of range.
    DezLayer* GetLayer(int index);
    const DezLayer* GetLayer(int index) const;
    /// Number of layers holding an element of the type (with `uv`, a UV set of the channel).
    int GetLayerCount(DezLayerElement::EType type, bool uv = false) const;
    /// Index of the n-th layer holding an element of the type; -1 when fewer.
    int GetLayerIndex(int n, DezLayerElement::EType type, bool uv = false) const;
    /// The n-th layer holding an element of the type; null when fewer.
    DezLayer* GetLayer(int n, DezLayerElement::EType type, bool uv = false);
    const DezLayer* GetLayer(int n, DezLayerElement::EType type, bool uv = false) const;
    /// The layer's rank among those holding an element of the type; -1 when it holds none.
    int GetLayerTypedIndex(int layer, DezLayerElement::EType type, bool uv = false) const;
    /// Destroys every layer and releases every element (see the .cpp).
    void ClearLayers();
    /// Turns the layer's direct material element into index-to-direct with an
    /// identity index array; false when there is nothing to convert.
    bool ConvertDirectToIndexToDirect(int layer);
    /// Replaces the layers by clones of the source's (another container); without
    /// `polygonEntries` the entries that follow polygons or polygon vertices are left
    /// empty (see DezLayer::Clone).
    void CopyLayers(const DezLayerContainer* source, bool polygonEntries = true);
    /// Object copy, then the layers.
    DezObject& Copy(const DezObject& source) override;

    // Texture and material accessors; the node is the given one or the first node.
    /// The texture at `index` of the layer's channel element; null when missing.
    DezTexture* GT(int index, unsigned layer, DezLayerElement::EType channel, DezNode* node = nullptr);
    /// Index of the first texture named `name`; -1 when none.
    int GTI(const char* name, unsigned layer, DezLayerElement::EType channel);
    /// Number of textures of the layer's channel element; 0 when missing.
    int GTC(unsigned layer, DezLayerElement::EType channel, DezNode* node = nullptr);
    /// Adds the texture to the layer's channel element (creating layers and the
    /// element as needed); its index, -1 on failure.
    int AT(DezTexture* texture, unsigned layer, DezLayerElement::EType channel);
    /// Adds the material to the node, or with `useLayerElement` to the layer's
    /// material element; its index, -1 on failure or when already in the element.
    int AM(DezSurfaceMaterial* material, unsigned layer, DezNode* node = nullptr, bool useLayerElement = false);
    /// The node's material at `index`; null without node.
    DezSurfaceMaterial* GM(int index, unsigned layer, DezNode* node = nullptr);
    /// Index of the node's material named `name`; -1 without node.
    int GMI(const char* name, unsigned layer, DezNode* node = nullptr);
    /// Number of the node's materials; 0 without node.
    int GMC(unsigned layer, DezNode* node = nullptr);

    /// Joins a document (its textures too) unless it belongs to one already; null leaves it.
    void SetDocument(DezObject* document) override;
    /// When the container becomes a node's attribute, its material elements mirror that node.
    bool ConnectNotify(const DezConnectEvent& event) override;

protected:
    void Destruct(bool recursive) override;

    /// Every element whose owner is this container, in order of attachment.
    DezArray<DezLayerElement*> mLayerElementsList;
    /// The layers in index order.
    DezArray<DezLayer*> mLayerArray;
    /// Whether Copy copies the layer entries that follow polygons or polygon vertices.
    bool mCopyPolygonEntries = true;

private:
    DezNode* NodeOrFirst(DezNode* node) const;
};

} // namespace diviva
