// DezLayerContainer: the scene object that owns the layer elements of a geometry.
//
// Every layer element whose owner is the container is listed here in the order in
// which it was attached; layers only point at elements, the list is the owner of
// record. The element list is kept by DezLayerElement::SetOwner and Destroy.
//
// The node-attribute base, the layers themselves, the look-ups by element type and
// copying arrive with the geometry classes; until then the container derives
// directly from DezObject (its class record names DezNodeAttribute as parent all
// the same) and, when it ends, destroys the elements it still owns so that none
// outlives its owner.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezLayerElement;

class DezLayerContainer : public DezObject
{
    DEZ_OBJECT_DECLARE(DezLayerContainer, DezObject)

public:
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

protected:
    void Destruct(bool recursive) override;

    /// Every element whose owner is this container, in order of attachment.
    DezArray<DezLayerElement*> mLayerElementsList;
};

} // namespace diviva
