// DezObject's filtered implementation accessors: they match each connected
// implementation against a DezImplementationFilter, so they live beside the filter.
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezimplementationfilter.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezobject.h"

namespace diviva
{

// Without a filter the criteria count is the answer; with one, each connected implementation is
// fetched by index and put to Match.
int DezObject::GetImplementationCount(const DezImplementationFilter* filter) const
{
    if (!DezImplementation::ClassId.IsValid())
        return 0;
    const DezCriteria criteria = DezCriteria::ObjectType(DezImplementation::ClassId);
    const int count = GetDstObjectCount(criteria);
    if (!filter)
        return count;
    int matching = 0;
    for (int i = 0; i < count; ++i)
    {
        if (filter->Match(GetDstObject(criteria, i)))
            ++matching;
    }
    return matching;
}

// With a filter, the index counts matches, not connections: if connections 0 and 2 match, index 1
// returns connection 2.
DezObject* DezObject::GetImplementation(int index, const DezImplementationFilter* filter) const
{
    if (!DezImplementation::ClassId.IsValid())
        return nullptr;
    const DezCriteria criteria = DezCriteria::ObjectType(DezImplementation::ClassId);
    if (!filter)
        return GetDstObject(criteria, index);
    if (index < 0)
        return nullptr;
    const int count = GetDstObjectCount(criteria);
    for (int i = 0; i < count; ++i)
    {
        DezObject* implementation = GetDstObject(criteria, i);
        // The && skips the decrement for a non-match. Starting from index 1, the first match
        // lowers it to 0 and the second match is returned.
        if (filter->Match(implementation) && index-- == 0)
            return implementation;
    }
    return nullptr;
}

} // namespace diviva
