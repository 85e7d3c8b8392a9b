/*
 * Ties a node attribute to its cache through a source-object connection, with the category kept
 * apart in a property. SetCache replaces the connection, GetCache looks it up on each call, and
 * Copy hands the source's pair to SetCache.
 */
#include "diviva/cache/dezcachedeffect.h"

#include "diviva/cache/dezcache.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezCachedEffect)

DezCachedEffect::DezCachedEffect(DezManager& manager, const char* name) : DezNodeAttribute(manager, name) {}

void DezCachedEffect::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Category.StaticInit(this, "Category", DezEnumDT, int(eGeneric), forceSet);
}

const char* DezCachedEffect::GetTypeName() const
{
    return GetObjectFlags(eSavable) ? "CachedEffect" : "Null";
}

DezStringList DezCachedEffect::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add(GetObjectFlags(eSavable) ? "Cached_Effect" : "Null");
    return flags;
}

void DezCachedEffect::SetCache(DezCache* cache, ECategory category)
{
    Category.Set(int(category));
    // The category is already stored by now, so a null cache changes it and leaves the connected
    // cache in place.
    if (!cache)
        return;
    ClearCacheConnections();
    ConnectSrcObject(cache);
}

DezCache* DezCachedEffect::GetCache() const
{
    return GetSrcObjectCount<DezCache>() > 0 ? GetSrcObject<DezCache>(0) : nullptr;
}

DezCachedEffect::ECategory DezCachedEffect::GetCategory() const
{
    return static_cast<ECategory>(Category.Get());
}

void DezCachedEffect::ClearCacheConnections()
{
    DisconnectAllSrcObject<DezCache>();
}

DezObject& DezCachedEffect::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    const auto& effect = static_cast<const DezCachedEffect&>(source);
    // A source without a cache passes null here, so SetCache takes its category and drops no
    // connection.
    SetCache(effect.GetCache(), effect.GetCategory());
    return *this;
}

DezCachedEffect* DezNode::GetCachedEffect()
{
    DezNodeAttribute* attribute = GetNodeAttribute();
    // Both the attribute's type and its class must match before the static_cast below is valid.
    if (!attribute || attribute->GetAttributeType() != DezNodeAttribute::eCachedEffect ||
        !attribute->GetClassId().Is(DezCachedEffect::ClassId))
        return nullptr;
    return static_cast<DezCachedEffect*>(attribute);
}

} // namespace diviva
