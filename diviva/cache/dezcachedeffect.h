// DezCachedEffect: a node attribute whose state lives in a cache of a given
// category; the cache is connected as its source object.
#pragma once

#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezCache;

class DezCachedEffect : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezCachedEffect, DezNodeAttribute)

public:
    /// What the cache holds.
    enum ECategory : int
    {
        eParticles = 0,   ///< particles
        eFluids = 1,      ///< fluids
        eHair = 2,        ///< hair
        eGeneric = 3      ///< anything else
    };

    /// The effect's category, an ECategory value.
    DezPropertyT<int> Category;

    EType GetAttributeType() const override { return eCachedEffect; }
    /// "CachedEffect" when savable, else "Null".
    const char* GetTypeName() const override;
    /// {"Cached_Effect"} when savable, else {"Null"}.
    DezStringList GetTypeFlags() const override;

    /// Sets the category; a non-null cache becomes the only one connected.
    void SetCache(DezCache* cache, ECategory category = eGeneric);
    /// The first connected cache, or null.
    DezCache* GetCache() const;
    /// The category.
    ECategory GetCategory() const;
    /// Disconnects every connected cache.
    void ClearCacheConnections();

    /// Properties, then the source's cache and category.
    DezObject& Copy(const DezObject& source) override;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
