// DezGlobalLightSettings: the lighting settings of a whole scene rather than of one
// light: ambient colour, fog, shadow switches and a list of shadow planes.
//
// A plain class, not an DezObject: each scene creates one with itself, copies it when
// the scene is copied, restores its defaults when the scene is cleared and deletes it
// with the scene. The values live in one record the object owns.
#pragma once

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezGlobalLightSettings
{
public:
    /// The fog mode as files store it: an integer passed through unchanged.
    enum EFogMode : int
    {
    };

    /// A plane shadows are cast on.
    struct ShadowPlane
    {
        /// Enabled, at the origin, facing +Y.
        ShadowPlane() = default;

        bool mEnable = true;
        DezVector4 mOrigin{0.0, 0.0, 0.0, 0.0};
        DezVector4 mNormal{0.0, 1.0, 0.0, 0.0};
    };

    /// The default settings (see RestoreDefaultSettings).
    DezGlobalLightSettings();
    ~DezGlobalLightSettings();
    DezGlobalLightSettings(const DezGlobalLightSettings&) = delete;
    /// Copies every value; the shadow planes become an exact copy of the other's.
    DezGlobalLightSettings& operator=(const DezGlobalLightSettings& other);

    /// Ambient (0.4, 0.4, 0.4, 0), fog off with colour (1, 1, 1, 0), mode 0, start 0.3,
    /// end 1000, density 0.002, shadows off, intensity 0 and no shadow plane.
    void RestoreDefaultSettings();

    void SetAmbientColor(DezColor color);
    DezColor GetAmbientColor() const;
    void SetFogEnable(bool enable);
    bool GetFogEnable() const;
    void SetFogColor(DezColor color);
    DezColor GetFogColor() const;
    void SetFogMode(EFogMode mode);
    EFogMode GetFogMode() const;
    void SetFogDensity(double density);
    double GetFogDensity() const;
    /// Stores the fog end for a start beyond it, 0 for a negative start, else the start.
    void SetFogStart(double start);
    double GetFogStart() const;
    /// Stores the larger of the end and the current fog start.
    void SetFogEnd(double end);
    double GetFogEnd() const;
    /// Stores a whole fog range at once, as a file gives it: unlike the single setters
    /// it does not depend on the range held before. A negative start stores 0. False,
    /// and nothing stored, when the start is above the end or either is not a number.
    bool SetFogRange(double start, double end);
    void SetShadowEnable(bool enable);
    bool GetShadowEnable() const;
    /// Stores the intensity clamped to 0..300.
    void SetShadowIntensity(double intensity);
    double GetShadowIntensity() const;

    /// Appends a copy of the plane.
    void AddShadowPlane(ShadowPlane plane);
    int GetShadowPlaneCount() const;
    /// The plane inside the list (valid until the list next changes); null with
    /// eIndexOutOfRange for an index not held. The status, when given, is cleared first.
    ShadowPlane* GetShadowPlane(int index, DezStatus* status = nullptr);
    /// Empties the list and releases its storage.
    void RemoveAllShadowPlanes();

private:
    struct Values;
    Values* mValues;
};

} // namespace diviva
