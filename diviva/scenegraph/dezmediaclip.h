// DezMediaClip: the abstract base of the objects that stand for one external media
// file (videos and audio clips).
//
// A clip holds the absolute file name ("Path") and the relative file name
// ("RelPath"), which are independent of each other, and its playback settings. Two
// plain fields, not properties, record whether the clip came from a file in its
// original format and the file name read there.
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezMediaClip : public DezObject
{
    DEZ_ABSTRACT_OBJECT_DECLARE(DezMediaClip, DezObject)

public:
    /// How the clip's media is reached.
    enum EAccessMode
    {
        eDisk = 0,
        eMemory = 1,
        eDiskAsync = 2
    };

    /// The class is abstract: always null.
    static DezMediaClip* Create(DezManager* manager, const char* name);
    /// The class is abstract: always null.
    static DezMediaClip* Create(DezObject* container, const char* name);

    /// The plain fields take their initial values again (original format true,
    /// original file name empty); the properties keep their values.
    virtual void Reset();
    /// False (nothing changes) for a null or empty name; otherwise writes "Path"
    /// when it differs and answers true.
    virtual bool SetFileName(const char* name);
    /// The same rule on "RelPath".
    virtual bool SetRelativeFileName(const char* name);

    /// The value of "Path".
    DezString GetFileName() const { return Path.Get(); }
    /// The value of "RelPath".
    DezString GetRelativeFileName() const { return RelPath.Get(); }

    /// Whether the clip was read from a file in its original format.
    void SetOriginalFormat(bool originalFormat) { mOriginalFormat = originalFormat; }
    bool GetOriginalFormat() const { return mOriginalFormat; }
    /// The file name as read from the file (null stores the empty name).
    void SetOriginalFilename(const char* name) { mOriginalFilename = name; }
    const char* GetOriginalFilename() const { return mOriginalFilename.Buffer(); }

    /// Writes red, green and blue; alpha is dropped.
    void SetColor(DezColor color);
    /// The stored colour with alpha 1.
    DezColor GetColor() const;
    void SetPlaySpeed(double speed) { PlaySpeed.Set(speed); }
    double GetPlaySpeed() const { return PlaySpeed.Get(); }
    void SetClipIn(DezTime time) { ClipIn.Set(time); }
    DezTime GetClipIn() const { return ClipIn.Get(); }
    void SetClipOut(DezTime time) { ClipOut.Set(time); }
    DezTime GetClipOut() const { return ClipOut.Get(); }
    void SetOffset(DezTime time) { Offset.Set(time); }
    DezTime GetOffset() const { return Offset.Get(); }
    void SetFreeRunning(bool freeRunning) { FreeRunning.Set(freeRunning); }
    bool GetFreeRunning() const { return FreeRunning.Get(); }
    void SetLoop(bool loop) { Loop.Set(loop); }
    bool GetLoop() const { return Loop.Get(); }
    void SetMute(bool mute) { Mute.Set(mute); }
    bool GetMute() const { return Mute.Get(); }
    void SetAccessMode(EAccessMode mode) { AccessMode.Set(mode); }
    EAccessMode GetAccessMode() const { return AccessMode.Get(); }

    /// A string list holding the single item "Clip".
    DezStringList GetTypeFlags() const override;
    /// Properties and names, then the two plain fields; nothing for another class.
    DezObject& Copy(const DezObject& other) override;

    DezPropertyT<DezString> Path;         ///< "Path": absolute file name
    DezPropertyT<DezString> RelPath;      ///< "RelPath": relative file name
    DezPropertyT<DezDouble3> Color;       ///< "Color"
    DezPropertyT<DezTime> ClipIn;         ///< "ClipIn"
    DezPropertyT<DezTime> ClipOut;        ///< "ClipOut"
    DezPropertyT<DezTime> Offset;         ///< "Offset"
    DezPropertyT<double> PlaySpeed;       ///< "PlaySpeed"
    DezPropertyT<bool> FreeRunning;       ///< "FreeRunning"
    DezPropertyT<bool> Loop;              ///< "Loop"
    DezPropertyT<bool> Mute;              ///< "Mute"
    DezPropertyT<EAccessMode> AccessMode; ///< "AccessMode": "Disk", "Memory", "DiskAsync"

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    /// Original format true, original file name empty.
    void Init();

    /// The clip's name rule on one of its two name properties.
    static bool SetName(DezPropertyT<DezString>& property, const char* name);

private:
    bool mOriginalFormat = true;
    DezString mOriginalFilename;
};

} // namespace diviva
