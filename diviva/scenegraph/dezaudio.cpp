/*
 * Builds the sound clip and the audio layer out of properties that hang on the object. The clip's
 * four plain settings are set up by StaticInit, while its volume lives in a compound that is
 * created by name at run time and looked up by name again on each access. Construction and reset
 * share the same routine for that compound, so both leave it in the same state. The layer has only
 * plain settings, and its reset writes the construction defaults back.
 */
#include "diviva/scenegraph/dezaudio.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

constexpr const char* kAnimFX = "AnimFX";
constexpr const char* kVolume = "Volume";

const DezDouble3 kLayerColor(0.8, 0.8, 0.8);

} // namespace

DEZ_OBJECT_IMPLEMENT(DezAudio)

DezAudio::DezAudio(DezManager& manager, const char* name) : DezMediaClip(manager, name) {}

// Goes through the inherited Create that takes a manager, then connects the clip to the scene as a
// source object. A failed creation returns null without touching the scene.
DezAudio* DezAudio::Create(DezScene* scene, const char* name)
{
    if (!scene || !scene->GetDezManager())
        return nullptr;
    DezAudio* clip = Create(scene->GetDezManager(), name);
    if (clip)
        scene->ConnectSrcObject(clip);
    return clip;
}

void DezAudio::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    Init();
}

void DezAudio::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    BitRate.StaticInit(this, "BitRate", DezIntDT, 0, forceSet);
    SampleRate.StaticInit(this, "SampleRate", DezIntDT, 0, forceSet);
    Channels.StaticInit(this, "Channels", DezUCharDT, static_cast<unsigned char>(0), forceSet);
    Duration.StaticInit(this, "Duration", DezTimeDT, DezTime(0), forceSet);
    InitializeAnimFX();
}

bool DezAudio::InitializeAnimFX()
{
    DezProperty animFX = FindProperty(kAnimFX);
    // Destroying the old compound first keeps a reset from leaving an earlier volume value behind.
    if (animFX.IsValid())
        animFX.DestroyRecursively();
    animFX = DezProperty::Create(this, DezCompoundDT, kAnimFX, "");
    DezProperty volume = DezProperty::Create(animFX, DezDoubleDT, kVolume, "");
    // Without a volume property there is nothing to flag or set, so the result is false; otherwise
    // it is that of writing 0.0.
    if (!volume.IsValid())
        return false;
    volume.ModifyFlag(DezPropertyFlags::eAnimatable, true);
    return volume.Set(0.0);
}

DezProperty DezAudio::Volume() const
{
    const DezProperty animFX = FindProperty(kAnimFX);
    return animFX.IsValid() ? animFX.Find(kVolume) : DezProperty();
}

void DezAudio::Reset()
{
    BitRate.Set(0);
    SampleRate.Set(0);
    Channels.Set(static_cast<unsigned char>(0));
    Duration.Set(DezTime(0));
    InitializeAnimFX();
}

DezObject& DezAudio::Copy(const DezObject& other)
{
    // An object that Copyable refuses leaves this clip unchanged; the return value does not tell
    // the two cases apart.
    if (Copyable(other))
        ParentClass::Copy(other);
    return *this;
}

DEZ_OBJECT_IMPLEMENT(DezAudioLayer)

DezAudioLayer::DezAudioLayer(DezManager& manager, const char* name) : DezCollection(manager, name) {}

void DezAudioLayer::ConstructProperties(bool forceSet)
{
    DezObject::ConstructProperties(forceSet);
    Mute.StaticInit(this, "Mute", DezBoolDT, false, forceSet);
    Solo.StaticInit(this, "Solo", DezBoolDT, false, forceSet);
    Lock.StaticInit(this, "Lock", DezBoolDT, false, forceSet);
    Volume.StaticInit(this, "Volume", DezDoubleDT, 0.0, forceSet, DezPropertyFlags::eAnimatable);
    Color.StaticInit(this, "Color", DezColor3DT, kLayerColor, forceSet);
}

bool DezAudioLayer::Reset()
{
    Mute.Set(false);
    Solo.Set(false);
    Lock.Set(false);
    Volume.Set(0.0);
    return Color.Set(kLayerColor);
}

} // namespace diviva
