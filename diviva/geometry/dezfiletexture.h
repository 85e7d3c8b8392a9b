// DezFileTexture: a texture read from an image file.
//
// The texture keeps an absolute and a relative file name in step with the video
// (image clip) connected to it as a source: setting a name on either side leaves
// both with the same name. The video class belongs to the scene graph and reaches
// the texture through connections only; it installs a DezVideoNameLink that lets
// the texture read and set the video's names.
#pragma once

#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

/// How a file texture reads and sets the names of the video connected to it. The
/// video class installs it (DezFileTexture::SetVideoNameLink) when its code is
/// present; without it, or without a connected video, only the texture's names change.
struct DezVideoNameLink
{
    /// The video's stored file name, or its relative file name when `relative`.
    DezString (*mGetFileName)(const DezObject& video, bool relative);
    /// The video's own SetFileName or SetRelativeFileName (which hands the name
    /// back to the first file texture the video is a source of).
    bool (*mSetFileName)(DezObject& video, const char* name, bool relative);
};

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
    /// connected video to the same name and answers true.
    bool SetFileName(const char* name);
    /// The same for the relative file name.
    bool SetRelativeFileName(const char* name);
    const char* GetFileName() const { return mFileName.Buffer(); }
    const char* GetRelativeFileName() const { return mRelativeFileName.Buffer(); }
    /// The media name; never synchronised with the video.
    void SetMediaName(const char* name) { mMediaName = DezString(name ? name : ""); }
    DezString& GetMediaName() { return mMediaName; }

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

    /// Installs the process-wide link to the video class (null removes it).
    static void SetVideoNameLink(const DezVideoNameLink* link) { sVideoNameLink = link; }
    static const DezVideoNameLink* GetVideoNameLink() { return sVideoNameLink; }

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;

private:
    /// Hands the name to the first connected video when the video's name differs.
    void SyncVideo(const char* name, bool relative);

    DezString mFileName;
    DezString mRelativeFileName;
    DezString mMediaName;

    static inline const DezVideoNameLink* sVideoNameLink = nullptr;
};

} // namespace diviva
