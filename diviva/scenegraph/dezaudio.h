// DezAudio, a sound clip (a media clip with sound settings and an animatable volume),
// and DezAudioLayer, a collection of clips with mixing settings.
#pragma once

#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezmediaclip.h"

namespace diviva
{

class DezScene;

class DezAudio : public DezMediaClip
{
    DEZ_OBJECT_DECLARE(DezAudio, DezMediaClip)

public:
    using DezMediaClip::Create;
    /// A clip made in the scene's manager and connected to the scene; null for a null scene.
    static DezAudio* Create(DezScene* scene, const char* name);

    /// Zeroes the four sound settings and rebuilds "AnimFX"; the clip's file names and
    /// other clip settings stay.
    void Reset() override;
    /// The "Volume" child of "AnimFX"; an invalid handle without "AnimFX".
    DezProperty Volume() const;
    /// Destroys "AnimFX" with its children and builds it anew with "Volume" 0.0 (animatable).
    bool InitializeAnimFX();
    DezObject& Copy(const DezObject& other) override;

    DezPropertyT<int> BitRate;            ///< "BitRate"
    DezPropertyT<int> SampleRate;         ///< "SampleRate"
    DezPropertyT<unsigned char> Channels; ///< "Channels"
    DezPropertyT<DezTime> Duration;       ///< "Duration"

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
};

class DezAudioLayer : public DezCollection
{
    DEZ_OBJECT_DECLARE(DezAudioLayer, DezCollection)

public:
    /// Writes the five defaults again; the result of the last write ("Color").
    bool Reset();

    DezPropertyT<bool> Mute;        ///< "Mute"
    DezPropertyT<bool> Solo;        ///< "Solo"
    DezPropertyT<bool> Lock;        ///< "Lock"
    DezPropertyT<double> Volume;    ///< "Volume"
    DezPropertyT<DezDouble3> Color; ///< "Color"

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
