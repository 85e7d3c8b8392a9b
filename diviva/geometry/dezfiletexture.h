// DezFileTexture: a texture read from an image file.
//
// The texture keeps an absolute and a relative file name in step with the video
// (image clip) connected to it as a source: setting a name on either side leaves
// both with the same name. The texture finds its video among its sources by the
// video's class (DezVideo) and calls the video's name accessors directly.
#pragma once

#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezFileTexture : public DezTexture
{
    DEZ_OBJECT_DECLARE(DezFileTexture, DezTexture)

public:
    /// Whether the texture uses the model's material or a default one.
    enum EMaterialUse : int
    {
        eModelMaterial = 0,
        eDefaultMaterial = 1
    };

    DezPropertyT<bool> UseMaterial; ///< "UseMaterial"
    DezPropertyT<bool> UseMipMap;   ///< "UseMipMap"

    /// False (and no change) for a null or empty name; else stores it, brings the
    /// first connected video to the same name (without a video only the texture's
    /// name changes) and answers true.
    bool SetFileName(const char* name);
    /// The same for the relative file name.
    bool SetRelativeFileName(const char* name);
    const char* GetFileName() const { return mFileName.Buffer(); }
    const char* GetRelativeFileName() const { return mRelativeFileName.Buffer(); }
    /// The media name; never synchronised with the video.
    void SetMediaName(const char* name) { mMediaName = DezString(name ? name : ""); }
    DezString& GetMediaName() { return mMediaName; }
    const DezString& GetMediaName() const { return mMediaName; }

    /// "UseMaterial" = (use is eModelMaterial).
    bool SetMaterialUse(EMaterialUse use);
    /// eDefaultMaterial while "UseMaterial" is false.
    EMaterialUse GetMaterialUse() const;

    /// The texture comparison, then "UseMaterial", the file name and the media name.
    bool operator==(const DezFileTexture& other) const;

    /// The plain members take their initial values again; names are kept.
    void Reset() override;
    /// Copies the names as they are, without touching any video.
    DezObject& Copy(const DezObject& other) override;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;

private:
    /// Hands the name to the first connected video when the video's name differs.
    void SyncVideo(const char* name, bool relative);

    DezString mFileName;
    DezString mRelativeFileName;
    DezString mMediaName;
};

} // namespace diviva
