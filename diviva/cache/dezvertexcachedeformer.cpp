/*
 * Links a deformer to the vertex cache it plays and gives its channel properties their starting
 * values. SetCache replaces the connected cache and GetCache reads the first one back, while Copy
 * carries the source's cache over through SetCache.
 */
#include "diviva/cache/dezvertexcachedeformer.h"

#include "diviva/cache/dezcache.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezVertexCacheDeformer)

DezVertexCacheDeformer::DezVertexCacheDeformer(DezManager& manager, const char* name) : DezDeformer(manager, name) {}

void DezVertexCacheDeformer::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    ChannelName.StaticInit(this, "ChannelName", DezStringDT, DezString(""), forceSet);
    Active.StaticInit(this, "Active", DezBoolDT, true, forceSet);
    CacheSet.StaticInit(this, "CacheSet", DezStringDT, DezString("DezCacheExport"), forceSet);
    ChannelType.StaticInit(this, "ChannelType", DezEnumDT, int(ePositions), forceSet);
    // The names must stay in the order of ECacheChannelType, since an item's position is its
    // value: UVs, the third, is 2.
    for (const char* item : {"Positions", "Normals", "UVs", "UserDefined"})
        ChannelType.AddEnumValue(item);
}

DezStringList DezVertexCacheDeformer::GetTypeFlags() const
{
    return DezDeformerLinks::Flags("Deformer");
}

bool DezVertexCacheDeformer::SetCache(DezCache* cache)
{
    if (!cache)
        return false;
    // Dropping the old cache first leaves the new one at index 0, where GetCache looks.
    DisconnectAllSrcObject<DezCache>();
    return ConnectSrcObject(cache);
}

DezCache* DezVertexCacheDeformer::GetCache() const
{
    return GetSrcObject<DezCache>(0);
}

DezObject& DezVertexCacheDeformer::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    if (DezCache* cache = static_cast<const DezVertexCacheDeformer&>(source).GetCache())
        SetCache(cache);
    return *this;
}

} // namespace diviva
