// DezVertexCacheDeformer: a deformer of a geometry that plays one channel of a
// vertex cache (connected as its source object).
#pragma once

#include "diviva/geometry/dezdeformer.h"

namespace diviva
{

class DezCache;

class DezVertexCacheDeformer : public DezDeformer
{
    DEZ_OBJECT_DECLARE(DezVertexCacheDeformer, DezDeformer)

public:
    enum ECacheChannelType : int
    {
        ePositions = 0,
        eNormals = 1,
        eUVs = 2,
        eUserDefined = 3
    };

    /// Name of the cache channel the deformer plays.
    DezPropertyT<DezString> ChannelName;
    /// Whether the deformation is applied.
    DezPropertyT<bool> Active;
    /// Name of the set of caches the deformer belongs to.
    DezPropertyT<DezString> CacheSet;
    /// Kind of data in the channel.
    DezPropertyT<int> ChannelType;

    EDeformerType GetDeformerType() const override { return eVertexCache; }
    /// {"Deformer"}.
    DezStringList GetTypeFlags() const override;

    /// Makes the cache the only one connected; false (nothing changes) for null.
    bool SetCache(DezCache* cache);
    /// The connected cache, or null.
    DezCache* GetCache() const;

    /// Properties and the source's cache.
    DezObject& Copy(const DezObject& source) override;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
