// DezWeightedMapping: weighted links between the elements of a source set and a
// destination set, each link stored on both sides so it can be walked from either.
#pragma once

#include "diviva/objects/dezarray.h"

namespace diviva
{

class DezWeightedMapping
{
public:
    enum ESet : int
    {
        eSource = 0,
        eDestination = 1
    };

    /// One link as seen from one element: the linked element of the other set and the weight.
    struct Element
    {
        int mIndex;
        double mWeight;
    };

    DezWeightedMapping(int sourceCount, int destinationCount);
    ~DezWeightedMapping();
    DezWeightedMapping(const DezWeightedMapping&) = delete;
    /// Replaces the links of each element the other mapping has; counts stay (this
    /// mapping must have at least the other's counts).
    DezWeightedMapping& operator=(const DezWeightedMapping& other);

    /// Clears, then gives each set its count of elements without links.
    void Reset(int sourceCount, int destinationCount);
    /// Frees every link; both counts become 0.
    void Clear();

    int GetElementCount(ESet set) const;
    /// Links of one element; 0 when it has none or the element does not exist.
    int GetRelationCount(ESet set, int element) const;
    /// The link at a position (below the relation count).
    Element& GetRelation(ESet set, int element, int position);
    /// Position of the element's first link to `otherIndex`; -1 when none.
    int GetRelationIndex(ESet set, int element, int otherIndex) const;
    /// Sum of the element's weights (of their absolute values when asked); 0 without links.
    double GetRelationSum(ESet set, int element, bool absolute) const;
    /// Divides each element's weights, and their twins, by the element's sum.
    void Normalize(ESet set, bool absolute);
    /// Links source element s to destination element d on both sides. Indices outside
    /// the two counts (from files) are refused: false, nothing stored.
    bool Add(int source, int destination, double weight);

private:
    using Links = DezArray<Element>;
    Links* ListOf(ESet set, int element) const;

    DezArray<Links*> mElements[2];
};

} // namespace diviva
