/*
 * Keeps a private heap copy of a weighted mapping and reaches the two geometries through object
 * connections instead of stored pointers. SetValues is the one place that fills the mapping, and
 * Copy goes through it, so two objects do not share one.
 */
#include "diviva/geometry/dezgeometryweightedmap.h"

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezweightedmapping.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezGeometryWeightedMap)

DezGeometryWeightedMap::DezGeometryWeightedMap(DezManager& manager, const char* name) : DezObject(manager, name) {}

DezGeometryWeightedMap::~DezGeometryWeightedMap()
{
    DezDelete(mWeightedMapping);
}

void DezGeometryWeightedMap::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mWeightedMapping = nullptr;
}

void DezGeometryWeightedMap::Destruct(bool recursive)
{
    // The pointer is nulled after the delete because the destructor deletes the same member again.
    DezDelete(mWeightedMapping);
    mWeightedMapping = nullptr;
    ParentClass::Destruct(recursive);
}

void DezGeometryWeightedMap::SetValues(const DezWeightedMapping* mapping)
{
    DezDelete(mWeightedMapping);
    mWeightedMapping = nullptr;
    if (!mapping)
        return;
    // The new mapping is sized from the argument's source and destination counts before its
    // contents are assigned.
    mWeightedMapping = DezNew<DezWeightedMapping>(mapping->GetElementCount(DezWeightedMapping::eSource),
                                                  mapping->GetElementCount(DezWeightedMapping::eDestination));
    *mWeightedMapping = *mapping;
}

DezGeometry* DezGeometryWeightedMap::GetSourceGeometry()
{
    return GetSrcObject<DezGeometry>(0);
}

DezGeometry* DezGeometryWeightedMap::GetDestinationGeometry()
{
    return GetDstObject<DezGeometry>(0);
}

DezObject& DezGeometryWeightedMap::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    SetValues(static_cast<const DezGeometryWeightedMap&>(source).mWeightedMapping);
    return *this;
}

} // namespace diviva
