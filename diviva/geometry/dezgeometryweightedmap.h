// DezGeometryWeightedMap: a weighted mapping between the control points of a source
// geometry (its first source geometry) and a destination geometry (its first
// destination geometry).
#pragma once

#include "diviva/objects/dezobject.h"

namespace diviva
{

class DezGeometry;
class DezWeightedMapping;

class DezGeometryWeightedMap : public DezObject
{
    DEZ_OBJECT_DECLARE(DezGeometryWeightedMap, DezObject)

public:
    /// Replaces the owned mapping by a deep copy of `mapping` (none for null); the
    /// argument stays the caller's and must not be the map's own mapping.
    void SetValues(const DezWeightedMapping* mapping);
    /// The owned mapping, or null.
    DezWeightedMapping* GetValues() const { return mWeightedMapping; }
    DezGeometry* GetSourceGeometry();
    DezGeometry* GetDestinationGeometry();
    /// Properties, then a copy of the source's mapping.
    DezObject& Copy(const DezObject& source) override;

protected:
    ~DezGeometryWeightedMap() override;
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    DezWeightedMapping* mWeightedMapping = nullptr;
};

} // namespace diviva
