// DezVideo: the media clip of an image, an image sequence or a movie.
//
// A video keeps its file names in step with the file texture that uses it (the
// texture holds the video as a source object): a name set on the video goes on to
// the first file texture it is a source of, and the texture hands names set on it
// back to its first video. Each side compares before it writes, so the exchange
// stops after one pass. Connecting a video as a source of a file texture, of a
// light or of a binding table's "DescAbsoluteURL" property copies the video's names
// to that object.
//
// File textures and lights are found by their class (DezFileTexture, DezLight); a
// texture's names are set through its own setters, a light's through its
// "FileName" property.
#pragma once

#include "diviva/scenegraph/dezmediaclip.h"

namespace diviva
{

class DezFileTexture;

class DezVideo : public DezMediaClip
{
    DEZ_OBJECT_DECLARE(DezVideo, DezMediaClip)

public:
    /// How the frames are interlaced.
    enum EInterlaceMode
    {
        eNone = 0,
        eFields = 1,
        eHalfEven = 2,
        eHalfOdd = 3,
        eFullEven = 4,
        eFullOdd = 5,
        eFullEvenOdd = 6
    };

    /// The plain fields take their initial values again (the clip's, and mip-map
    /// off); the properties keep their values.
    void Reset() override;
    /// The clip's rule; when it accepts the name, the first file texture the video
    /// is a source of receives it too.
    bool SetFileName(const char* name) override;
    /// The same with the relative name.
    bool SetRelativeFileName(const char* name) override;

    void ImageTextureSetMipMap(bool mipMap) { mMipMap = mipMap; }
    bool ImageTextureGetMipMap() const { return mMipMap; }

    void SetImageSequence(bool imageSequence) { ImageSequence.Set(imageSequence); }
    bool GetImageSequence() const { return ImageSequence.Get(); }
    void SetImageSequenceOffset(int offset) { ImageSequenceOffset.Set(offset); }
    int GetImageSequenceOffset() const { return ImageSequenceOffset.Get(); }
    double GetFrameRate() const { return FrameRate.Get(); }
    int GetLastFrame() const { return LastFrame.Get(); }
    int GetWidth() const { return Width.Get(); }
    int GetHeight() const { return Height.Get(); }
    void SetStartFrame(int frame) { StartFrame.Set(frame); }
    int GetStartFrame() const { return StartFrame.Get(); }
    void SetStopFrame(int frame) { StopFrame.Set(frame); }
    int GetStopFrame() const { return StopFrame.Get(); }
    void SetInterlaceMode(EInterlaceMode mode) { InterlaceMode.Set(mode); }
    EInterlaceMode GetInterlaceMode() const { return InterlaceMode.Get(); }

    /// The clip's copy, then the mip-map flag; nothing for another class.
    DezObject& Copy(const DezObject& other) override;
    /// On a completed connection of the video (as a source) to a file texture, a
    /// light or a binding table's "DescAbsoluteURL", copies the video's names there.
    bool ConnectNotify(const DezConnectEvent& event) override;

    DezPropertyT<bool> ImageSequence;           ///< "ImageSequence"
    DezPropertyT<int> ImageSequenceOffset;      ///< "ImageSequenceOffset"
    DezPropertyT<double> FrameRate;             ///< "FrameRate"
    DezPropertyT<int> LastFrame;                ///< "LastFrame"
    DezPropertyT<int> Width;                    ///< "Width"
    DezPropertyT<int> Height;                   ///< "Height"
    DezPropertyT<int> StartFrame;               ///< "StartFrame"
    DezPropertyT<int> StopFrame;                ///< "StopFrame"
    DezPropertyT<EInterlaceMode> InterlaceMode; ///< "InterlaceMode"

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    /// The clip's initial values, then mip-map off.
    void Init();

private:
    /// The first object the video is a source of whose class is DezFileTexture.
    DezFileTexture* FirstFileTexture() const;
    /// Hands a name just accepted to the first file texture.
    void PassNameToTexture(const char* name, bool relative);

    bool mMipMap = false;
    /// Set while the video hands a name to its texture, so that a texture that
    /// answers by setting the name again cannot start the exchange anew.
    bool mPassingName = false;
};

} // namespace diviva
