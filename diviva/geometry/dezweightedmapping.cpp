#include "diviva/geometry/dezweightedmapping.h"

#include "diviva/objects/dezalloc.h"

#include <cmath>

namespace diviva
{

namespace
{

DezWeightedMapping::ESet Other(DezWeightedMapping::ESet set)
{
    return set == DezWeightedMapping::eSource ? DezWeightedMapping::eDestination : DezWeightedMapping::eSource;
}

} // namespace

DezWeightedMapping::DezWeightedMapping(int sourceCount, int destinationCount)
{
    Reset(sourceCount, destinationCount);
}

DezWeightedMapping::~DezWeightedMapping()
{
    Clear();
}

void DezWeightedMapping::Reset(int sourceCount, int destinationCount)
{
    Clear();
    const int counts[2] = {sourceCount, destinationCount};
    for (int set = 0; set < 2; ++set)
    {
        if (counts[set] <= 0)
            continue;
        mElements[set].Resize(counts[set]);
        Links** lists = mElements[set].GetArray();
        for (int i = 0; i < counts[set]; ++i)
            lists[i] = DezNew<Links>();
    }
}

void DezWeightedMapping::Clear()
{
    for (DezArray<Links*>& elements : mElements)
    {
        for (int i = 0, n = elements.GetCount(); i < n; ++i)
            DezDelete(elements[i]);
        elements.Clear();
    }
}

int DezWeightedMapping::GetElementCount(ESet set) const
{
    return mElements[set].GetCount();
}

DezWeightedMapping::Links* DezWeightedMapping::ListOf(ESet set, int element) const
{
    return element >= 0 && element < mElements[set].GetCount() ? mElements[set][element] : nullptr;
}

int DezWeightedMapping::GetRelationCount(ESet set, int element) const
{
    const Links* links = ListOf(set, element);
    return links ? links->GetCount() : 0;
}

DezWeightedMapping::Element& DezWeightedMapping::GetRelation(ESet set, int element, int position)
{
    return ListOf(set, element)->GetAt(position);
}

int DezWeightedMapping::GetRelationIndex(ESet set, int element, int otherIndex) const
{
    const Links* links = ListOf(set, element);
    for (int i = 0, n = links ? links->GetCount() : 0; i < n; ++i)
        if ((*links)[i].mIndex == otherIndex)
            return i;
    return -1;
}

double DezWeightedMapping::GetRelationSum(ESet set, int element, bool absolute) const
{
    const Links* links = ListOf(set, element);
    double sum = 0.0;
    for (int i = 0, n = links ? links->GetCount() : 0; i < n; ++i)
        sum += absolute ? std::fabs((*links)[i].mWeight) : (*links)[i].mWeight;
    return sum;
}

void DezWeightedMapping::Normalize(ESet set, bool absolute)
{
    const ESet other = Other(set);
    for (int i = 0, n = GetElementCount(set); i < n; ++i)
    {
        Links& links = *mElements[set][i];
        const int count = links.GetCount();
        if (count == 0)
            continue;
        const double sum = GetRelationSum(set, i, absolute);
        for (int k = 0; k < count; ++k)
        {
            Element& link = links[k];
            double weight = 0.0;
            if (sum != 0.0)
                weight = absolute ? std::fabs(link.mWeight / sum) : link.mWeight / sum;
            link.mWeight = weight;
            const int twin = GetRelationIndex(other, link.mIndex, i);
            if (twin >= 0)
                GetRelation(other, link.mIndex, twin).mWeight = weight;
        }
    }
}

bool DezWeightedMapping::Add(int source, int destination, double weight)
{
    Links* from = ListOf(eSource, source);
    Links* to = ListOf(eDestination, destination);
    if (!from || !to)
        return false;
    from->Add(Element{destination, weight});
    to->Add(Element{source, weight});
    return true;
}

DezWeightedMapping& DezWeightedMapping::operator=(const DezWeightedMapping& other)
{
    if (&other == this)
        return *this;
    for (int set = 0; set < 2; ++set)
    {
        const int n = other.mElements[set].GetCount();
        for (int i = 0; i < n && i < mElements[set].GetCount(); ++i)
            *mElements[set][i] = *other.mElements[set][i];
    }
    return *this;
}

} // namespace diviva
