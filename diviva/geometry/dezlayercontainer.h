// DezLayerContainer: the scene object that owns the layer elements of a geometry.
//
// Every layer element whose owner is the container is listed here in the order in
// which it was attached; layers only point at elements, the list is the owner of
// record. The element list is kept by DezLayerElement::SetOwner and Destroy.
//
// The layers themselves, the look-ups by element type and copying arrive with the
// geometry classes; until then the container, when it ends, destroys the elements
// it still owns so that none outlives its owner.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezLayerElement;

class DezLayerContainer : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezLayerContainer, DezNodeAttribute)

public:
    /// A bare container is no particular kind of attribute.
    EType GetAttributeType() const override { return eUnknown; }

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
