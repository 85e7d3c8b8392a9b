// DezProceduralTexture: a texture whose data is a blob kept in its "BlobProp"
// property.
#pragma once

#include "diviva/geometry/deztexture.h"

namespace diviva
{

class DezProceduralTexture : public DezTexture
{
    DEZ_OBJECT_DECLARE(DezProceduralTexture, DezTexture)

public:
    DezPropertyT<DezBlob> BlobProp; ///< "BlobProp"

    /// Sets "BlobProp"; false when the property is missing or refuses the value.
    bool SetBlob(DezBlob& blob);
    /// A copy of "BlobProp"; an empty blob when the property is missing.
    DezBlob GetBlob() const;

    /// The texture comparison and equal blobs.
    bool operator==(const DezProceduralTexture& other) const;

    /// The plain members take their initial values again and the blob is emptied.
    void Reset() override;
    /// The texture copy; the blob travels with the properties.
    DezObject& Copy(const DezObject& other) override;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;

private:
    /// Empties the blob.
    void Init();
};

} // namespace diviva
