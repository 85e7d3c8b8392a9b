/*
 * Keeps the scene-wide ambient, fog and shadow values in a record behind a pointer, so its layout
 * stays out of the header. The constructor allocates the record and fills it through the same
 * reset that callers can use later, and the other methods dereference the pointer without a null
 * check. Fog distances and shadow intensity are clamped on entry, while the other values are
 * stored as given. The two fog distances are limited by each other, so the order of single calls
 * matters.
 */
#include "diviva/scenegraph/dezgloballightsettings.h"

#include "diviva/objects/dezalloc.h"

namespace diviva
{

struct DezGlobalLightSettings::Values
{
    DezColor mAmbientColor;
    bool mFogEnable = false;
    DezColor mFogColor;
    EFogMode mFogMode = EFogMode(0);
    double mFogStart = 0.0;
    double mFogEnd = 0.0;
    double mFogDensity = 0.0;
    bool mShadowEnable = false;
    double mShadowIntensity = 0.0;
    DezArray<ShadowPlane> mShadowPlanes;
};

DezGlobalLightSettings::DezGlobalLightSettings() : mValues(DezNew<Values>())
{
    // The record's own initialisers are mostly zeros; the working defaults, such as a fog end of
    // 1000, come from this call.
    RestoreDefaultSettings();
}

DezGlobalLightSettings::~DezGlobalLightSettings()
{
    DezDelete(mValues);
}

DezGlobalLightSettings& DezGlobalLightSettings::operator=(const DezGlobalLightSettings& other)
{
    // Both objects keep their own record: the contents are copied, never the pointer, so each
    // destructor frees a different one.
    if (this != &other)
    {
        // DezArray's assignment frees the old planes and copies the other's exactly.
        *mValues = *other.mValues;
    }
    return *this;
}

void DezGlobalLightSettings::RestoreDefaultSettings()
{
    Values& v = *mValues;
    v.mAmbientColor.Set(0.4, 0.4, 0.4, 0.0);
    v.mFogEnable = false;
    v.mFogColor.Set(1.0, 1.0, 1.0, 0.0);
    v.mFogMode = EFogMode(0);
    // Written directly, not through the setters, so the previous range cannot clamp the defaults.
    v.mFogStart = 0.3;
    v.mFogEnd = 1000.0;
    v.mFogDensity = 0.002;
    v.mShadowEnable = false;
    v.mShadowIntensity = 0.0;
    v.mShadowPlanes.Clear();
}

void DezGlobalLightSettings::SetAmbientColor(DezColor color)
{
    mValues->mAmbientColor = color;
}

DezColor DezGlobalLightSettings::GetAmbientColor() const
{
    return mValues->mAmbientColor;
}

void DezGlobalLightSettings::SetFogEnable(bool enable)
{
    mValues->mFogEnable = enable;
}

bool DezGlobalLightSettings::GetFogEnable() const
{
    return mValues->mFogEnable;
}

void DezGlobalLightSettings::SetFogColor(DezColor color)
{
    mValues->mFogColor = color;
}

DezColor DezGlobalLightSettings::GetFogColor() const
{
    return mValues->mFogColor;
}

void DezGlobalLightSettings::SetFogMode(EFogMode mode)
{
    mValues->mFogMode = mode;
}

DezGlobalLightSettings::EFogMode DezGlobalLightSettings::GetFogMode() const
{
    return mValues->mFogMode;
}

void DezGlobalLightSettings::SetFogDensity(double density)
{
    mValues->mFogDensity = density;
}

double DezGlobalLightSettings::GetFogDensity() const
{
    return mValues->mFogDensity;
}

void DezGlobalLightSettings::SetFogStart(double start)
{
    // The limit is the end held now. From the default 0.3..1000, moving to 2000..3000 start first
    // would store 1000; set the end first, or use SetFogRange.
    if (start > mValues->mFogEnd)
        mValues->mFogStart = mValues->mFogEnd;
    else if (start < 0.0)
        mValues->mFogStart = 0.0;
    else
        mValues->mFogStart = start;
}

double DezGlobalLightSettings::GetFogStart() const
{
    return mValues->mFogStart;
}

void DezGlobalLightSettings::SetFogEnd(double end)
{
    // An end below the start collapses the range to zero length: with start 0.3, an end of 0.1
    // stores 0.3.
    mValues->mFogEnd = end > mValues->mFogStart ? end : mValues->mFogStart;
}

double DezGlobalLightSettings::GetFogEnd() const
{
    return mValues->mFogEnd;
}

bool DezGlobalLightSettings::SetFogRange(double start, double end)
{
    // Negated so that a NaN on either side, which fails every ordered comparison, is rejected too.
    if (!(start <= end))
        return false;
    mValues->mFogStart = start < 0.0 ? 0.0 : start;
    // Compared with the stored start, since raising a negative start to 0 can pass the end: -5..-1
    // becomes 0..0.
    mValues->mFogEnd = end < mValues->mFogStart ? mValues->mFogStart : end;
    return true;
}

void DezGlobalLightSettings::SetShadowEnable(bool enable)
{
    mValues->mShadowEnable = enable;
}

bool DezGlobalLightSettings::GetShadowEnable() const
{
    return mValues->mShadowEnable;
}

void DezGlobalLightSettings::SetShadowIntensity(double intensity)
{
    if (intensity < 0.0)
        intensity = 0.0;
    else if (intensity > 300.0)
        intensity = 300.0;
    mValues->mShadowIntensity = intensity;
}

double DezGlobalLightSettings::GetShadowIntensity() const
{
    return mValues->mShadowIntensity;
}

void DezGlobalLightSettings::AddShadowPlane(ShadowPlane plane)
{
    mValues->mShadowPlanes.Add(plane);
}

int DezGlobalLightSettings::GetShadowPlaneCount() const
{
    return mValues->mShadowPlanes.GetCount();
}

DezGlobalLightSettings::ShadowPlane* DezGlobalLightSettings::GetShadowPlane(int index, DezStatus* status)
{
    if (status)
        status->Clear();
    // Checked before GetAt, so an empty list rejects every index.
    if (index < 0 || index >= mValues->mShadowPlanes.GetCount())
    {
        if (status)
            status->SetCode(DezStatus::eIndexOutOfRange);
        return nullptr;
    }
    // Points at the stored element, so edits through it change the settings directly.
    return &mValues->mShadowPlanes.GetAt(index);
}

void DezGlobalLightSettings::RemoveAllShadowPlanes()
{
    mValues->mShadowPlanes.Clear();
}

} // namespace diviva
