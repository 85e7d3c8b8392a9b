/*
 * Stores a many-to-many weighted relation between two index ranges, holding each link twice: once
 * in the list of its source element and once in that of its destination. Reset allocates one list
 * per element, Add appends both halves of a link, and the query functions read one side through
 * ListOf. Normalize rescales one side and copies the results to the other. GetRelation hands out a
 * writable link, so a change made through it reaches one side only.
 */
#include "diviva/geometry/dezweightedmapping.h"

#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
    // Frees the old lists first: the arrays hold raw pointers, and filling the slots again would
    // leak them.
    Clear();
    const int counts[2] = {sourceCount, destinationCount};
    for (int set = 0; set < 2; ++set)
    {
        // A zero or negative count leaves the set empty, so ListOf answers null for every index.
        if (counts[set] <= 0)
            continue;
        mElements[set].Resize(counts[set]);
        Links** lists = mElements[set].GetArray();
        // Each slot gets a list even before it has links. Normalize and operator= rely on this
        // when they dereference slots without a null test.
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
    // The element must exist, because ListOf's null is not tested here as it is in the counting
    // and summing functions.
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
    // Signed weights can cancel: 0.5 and -0.5 sum to 0, but to 1 with absolute set.
    for (int i = 0, n = links ? links->GetCount() : 0; i < n; ++i)
        sum += absolute ? std::fabs((*links)[i].mWeight) : (*links)[i].mWeight;
    return sum;
}

void DezWeightedMapping::Normalize(ESet set, bool absolute)
{
    // The twin of the k-th link from element i to element j is the k-th link from j
    // back to i, so a pair added twice keeps both twins equal to their links. The
    // links of the other set are grouped once by the element they point back to
    // (ordered by their own element, then position): a walk linear in the links
    // instead of a search of j's list per link.
    const ESet other = Other(set);
    const int count = GetElementCount(set);
    struct Back
    {
        int element; // j, the element of the other set holding the link
        int position;
    };
    // Counts go one slot ahead so that the running sum turns them into ranges: element i owns
    // back[start[i]] up to back[start[i + 1]]. Counts 2, 0, 1 become 0, 2, 2, 3.
    std::vector<int> start(static_cast<size_t>(count) + 1, 0);
    for (int j = 0, m = GetElementCount(other); j < m; ++j)
    {
        const Links& links = *mElements[other][j];
        for (int p = 0, n = links.GetCount(); p < n; ++p)
            if (links[p].mIndex >= 0 && links[p].mIndex < count)
                ++start[size_t(links[p].mIndex) + 1];
    }
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<Back> back(static_cast<size_t>(start.back()));
    // A moving copy of the range starts; start itself must stay intact for the lookups below.
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int j = 0, m = GetElementCount(other); j < m; ++j)
    {
        const Links& links = *mElements[other][j];
        for (int p = 0, n = links.GetCount(); p < n; ++p)
            if (links[p].mIndex >= 0 && links[p].mIndex < count)
                back[size_t(fill[size_t(links[p].mIndex)]++)] = Back{j, p};
    }
    std::vector<int> used(back.size(), 0); // per group of one j: twins taken so far

    for (int i = 0; i < count; ++i)
    {
        Links& links = *mElements[set][i];
        if (links.GetCount() == 0)
            continue;
        // Taken before this element's weights change. Twin updates touch only the other set, so
        // they never disturb a later sum.
        const double sum = GetRelationSum(set, i, absolute);
        const auto first = back.begin() + start[size_t(i)];
        const auto last = back.begin() + start[size_t(i) + 1];
        for (int k = 0, n = links.GetCount(); k < n; ++k)
        {
            Element& link = links[k];
            double weight = 0.0;
            // A zero sum sets the weights to 0 instead of dividing. With absolute set the signs
            // are lost: 1 and -3 become 0.25 and 0.75.
            if (sum != 0.0)
                weight = absolute ? std::fabs(link.mWeight / sum) : link.mWeight / sum;
            link.mWeight = weight;
            const auto group = std::lower_bound(first, last, link.mIndex,
                                                [](const Back& b, int j) { return b.element < j; });
            if (group == last)
                continue;
            int& taken = used[size_t(group - back.begin())];
            // The second link from i to the same j takes the second entry of the group. The
            // element test stops a surplus link from running into the next j's entries.
            const auto twin = group + taken;
            if (twin == last || twin->element != link.mIndex)
                continue;
            ++taken;
            GetRelation(other, twin->element, twin->position).mWeight = weight;
        }
    }
}

bool DezWeightedMapping::Add(int source, int destination, double weight)
{
    Links* from = ListOf(eSource, source);
    Links* to = ListOf(eDestination, destination);
    // Both ends are checked before either list grows, so a refusal never leaves half a link.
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
        // Assigns the lists' contents, not the pointers, so each mapping goes on owning its own
        // lists.
        for (int i = 0; i < n && i < mElements[set].GetCount(); ++i)
            *mElements[set][i] = *other.mElements[set][i];
    }
    return *this;
}

} // namespace diviva
