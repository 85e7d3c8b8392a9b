#include "diviva/geometry/dezlayercontainer.h"

#include "diviva/geometry/dezlayerelement.h"

#include <utility>

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezLayerContainer)

DezLayerContainer::DezLayerContainer(DezManager& manager, const char* name) : DezNodeAttribute(manager, name)
{
}

int DezLayerContainer::AddToLayerElementsList(DezLayerElement* element)
{
    if (!element)
        return -1;
    return mLayerElementsList.Add(element);
}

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

void DezLayerContainer::Destruct(bool recursive)
{
    // The owned elements end with their owner. The list is taken over first so that
    // no element reaches back into it; an element listed twice is destroyed once
    // (its owner is cleared when it is first met).
    DezArray<DezLayerElement*> owned(std::move(mLayerElementsList));
    int kept = 0;
    for (int i = 0; i < owned.GetCount(); ++i)
    {
        DezLayerElement* element = owned[i];
        if (element->mOwner != this)
            continue;
        element->mOwner = nullptr;
        owned[kept++] = element;
    }
    for (int i = 0; i < kept; ++i)
        owned[i]->DestroyNow();
    ParentClass::Destruct(recursive);
}

} // namespace diviva
