// DezGlobalSettings: the scene-wide settings object every scene holds as its member
// "GlobalSettings".
//
// Everything it holds lives in properties, so that a file reader or writer can treat
// it like any other object: the axis system (six integers, the internal form of
// DezAxisSystem) and the axis system the scene was read with, the unit and the unit it
// was read with, the ambient colour, the default camera, the time mode with its custom
// frame rate, the time protocol, the snap-on-frame mode, the default timeline span and
// the time markers. The accessors translate between those properties and the value
// types; the properties are the source of truth (a reader may set them directly).
//
// Time markers are the string children of the compound "TimeMarker", named by their
// index in decimal ("0", "1" ...) and holding "name|ticks|loop" (loop 0 or 1).
#pragma once

#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"
#include "diviva/objects/deztypes.h"

#include <cstdint>

namespace diviva
{

class DezGlobalSettings : public DezObject
{
    DEZ_OBJECT_DECLARE(DezGlobalSettings, DezObject)

public:
    enum ESnapOnFrameMode : int
    {
        eNoSnap = 0,
        eSnapOnFrame = 1,
        ePlayOnFrame = 2,
        eSnapAndPlayOnFrame = 3
    };

    /// One time marker: a named time that may loop.
    struct TimeMarker
    {
        /// Empty name, time 0, no loop.
        TimeMarker() = default;
        TimeMarker(const TimeMarker& other) = default;
        TimeMarker& operator=(const TimeMarker& other) = default;

        DezString mName;
        DezTime mTime;
        bool mLoop = false;
    };

    // Axis system and units.
    /// Stores the axis system and writes it into the six axis properties.
    void SetAxisSystem(const DezAxisSystem& axisSystem);
    /// The axis system rebuilt from the six axis properties.
    DezAxisSystem GetAxisSystem();
    /// Writes the axis member into the six axis properties.
    void AxisSystemToProperties();
    /// Rebuilds the axis member from the properties: an axis outside 0..2 reads as 0 (X),
    /// a negative sign as -1 and any other sign as +1.
    void PropertiesToAxisSystem();
    /// Records the up axis (and its sign) of the axis system the scene was read with.
    void SetOriginalUpAxis(const DezAxisSystem& axisSystem);
    /// The recorded original up axis (0 X, 1 Y, 2 Z), or -1 when none is recorded.
    int GetOriginalUpAxis() const;
    /// Stores the unit's scale factor (centimetres per unit); the multiplier is not kept.
    void SetSystemUnit(const DezSystemUnit& unit);
    /// The unit of the stored scale factor, multiplier 1.
    DezSystemUnit GetSystemUnit() const;
    /// The same for the unit the scene was read with.
    void SetOriginalSystemUnit(const DezSystemUnit& unit);
    DezSystemUnit GetOriginalSystemUnit() const;

    // Other settings.
    /// Stores red, green and blue; alpha is dropped.
    void SetAmbientColor(DezColor color);
    /// The stored colour with alpha 1.
    DezColor GetAmbientColor() const;
    /// Stores the name; false (nothing changes) for a null name.
    bool SetDefaultCamera(const char* name);
    DezString GetDefaultCamera() const;
    void SetTimeMode(DezTime::EMode mode);
    /// The stored mode; for the default mode the process-wide one, and eFrames30 when
    /// that too is the default mode.
    DezTime::EMode GetTimeMode() const;
    void SetTimeProtocol(DezTime::EProtocol protocol);
    /// The stored protocol; for the default protocol the process-wide one, and
    /// eFrameCount when that too is the default protocol.
    DezTime::EProtocol GetTimeProtocol() const;
    void SetSnapOnFrameMode(ESnapOnFrameMode mode);
    ESnapOnFrameMode GetSnapOnFrameMode() const;
    void SetTimelineDefaultTimeSpan(const DezTimeSpan& span);
    void GetTimelineDefaultTimeSpan(DezTimeSpan& span) const;
    void SetCustomFrameRate(double rate);
    /// The stored rate while the time mode is eCustom, else -1.
    double GetCustomFrameRate() const;

    // Time markers. Status arguments may be null.
    /// The number of markers (counted from the stored children when not known).
    int GetTimeMarkerCount() const;
    /// Appends a marker.
    bool AddTimeMarker(const TimeMarker& marker, DezStatus* status = nullptr);
    /// Replaces an existing marker; eIndexOutOfRange for an index not held.
    bool ReplaceTimeMarker(int index, const TimeMarker& marker, DezStatus* status = nullptr);
    /// The marker at the index; a default marker with eIndexOutOfRange or eFailure
    /// when the index is not held or the stored text cannot be read.
    TimeMarker GetTimeMarker(int index, DezStatus* status = nullptr) const;
    /// Selects a marker (-1: none); false with eIndexOutOfRange outside -1..count-1.
    bool SetCurrentTimeMarker(int index, DezStatus* status = nullptr);
    int GetCurrentTimeMarker() const;
    /// Removes every marker and selects none.
    void RemoveAllTimeMarkers();

    /// Copies the settings, markers included, from another settings object.
    DezObject& Copy(const DezObject& other) override;

    // The properties, each named after the property it designates.
    DezPropertyT<int> UpAxis;
    DezPropertyT<int> UpAxisSign;
    DezPropertyT<int> FrontAxis;
    DezPropertyT<int> FrontAxisSign;
    DezPropertyT<int> CoordAxis;
    DezPropertyT<int> CoordAxisSign;
    DezPropertyT<int> OriginalUpAxis;
    DezPropertyT<int> OriginalUpAxisSign;
    DezPropertyT<double> UnitScaleFactor;
    DezPropertyT<double> OriginalUnitScaleFactor;
    DezPropertyT<DezDouble3> AmbientColor;
    DezPropertyT<DezString> DefaultCamera;
    DezPropertyT<DezTime::EMode> TimeMode;
    DezPropertyT<DezTime::EProtocol> TimeProtocol;
    DezPropertyT<ESnapOnFrameMode> SnapOnFrameMode;
    DezPropertyT<DezTime> TimeSpanStart;
    DezPropertyT<DezTime> TimeSpanStop;
    DezPropertyT<double> CustomFrameRate;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;

    /// Every property back to its default, the axis member written out, no marker.
    void Init();
    /// Adds (index ignored: the marker goes at the end) or replaces the marker at `index`.
    bool AddSetTimeMarker(int index, const TimeMarker& marker, DezStatus* status, bool add);

    /// The axis system as last set or last read from the properties.
    DezAxisSystem mAxisSystem;
    /// Cached marker count; 0 means "count the children again".
    mutable int32_t mTimeMarkerCount;

public:
    /// The compound "TimeMarker" whose children are the markers (named apart from the
    /// TimeMarker value type it stores).
    DezProperty TimeMarkers;
    DezPropertyT<int> CurrentTimeMarker;
};

} // namespace diviva
