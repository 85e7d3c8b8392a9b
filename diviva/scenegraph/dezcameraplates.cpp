// Camera plates and view options: the four plate names and thin accessors of the
// plate, frustum and view properties.
#include "diviva/geometry/deztexture.h"
#include "diviva/scenegraph/dezcamera.h"

namespace diviva
{

namespace
{

const char* NameOrNull(const DezString& name)
{
    return name.IsEmpty() ? nullptr : name.Buffer();
}

} // namespace

void DezCamera::SetBackgroundFileName(const char* name)
{
    mBackgroundFileName = name;
}

const char* DezCamera::GetBackgroundFileName() const
{
    return NameOrNull(mBackgroundFileName);
}

void DezCamera::SetBackgroundMediaName(const char* name)
{
    mBackgroundMediaName = name;
}

const char* DezCamera::GetBackgroundMediaName() const
{
    return NameOrNull(mBackgroundMediaName);
}

void DezCamera::SetForegroundFileName(const char* name)
{
    mForegroundFileName = name;
}

const char* DezCamera::GetForegroundFileName() const
{
    return NameOrNull(mForegroundFileName);
}

void DezCamera::SetForegroundMediaName(const char* name)
{
    mForegroundMediaName = name;
}

const char* DezCamera::GetForegroundMediaName() const
{
    return NameOrNull(mForegroundMediaName);
}

// One setter and getter pair per property.
#define DEZ_CAMERA_ACCESSORS(Name, Type, Property)                                                           \
    void DezCamera::Set##Name(Type value)                                                                    \
    {                                                                                                        \
        Property.Set(value, true);                                                                           \
    }                                                                                                        \
    Type DezCamera::Get##Name() const                                                                        \
    {                                                                                                        \
        return Property.Get();                                                                               \
    }

DEZ_CAMERA_ACCESSORS(ShowFrontPlate, bool, ShowFrontplate)
DEZ_CAMERA_ACCESSORS(ViewFrustumFrontPlaneMode, DezCamera::EFrontBackPlaneDisplayMode,
                     ViewFrustumFrontPlaneMode)
DEZ_CAMERA_ACCESSORS(ViewFrustumBackPlaneMode, DezCamera::EFrontBackPlaneDisplayMode,
                     ViewFrustumBackPlaneMode)
DEZ_CAMERA_ACCESSORS(FrontPlaneDistance, double, FrontPlaneDistance)
DEZ_CAMERA_ACCESSORS(FrontPlaneDistanceMode, DezCamera::EFrontBackPlaneDistanceMode, FrontPlaneDistanceMode)
DEZ_CAMERA_ACCESSORS(BackPlaneDistanceMode, DezCamera::EFrontBackPlaneDistanceMode, BackPlaneDistanceMode)
DEZ_CAMERA_ACCESSORS(ForegroundOpacity, double, ForegroundOpacity)
DEZ_CAMERA_ACCESSORS(BackgroundAlphaTreshold, double, BackgroundAlphaTreshold)
DEZ_CAMERA_ACCESSORS(ViewCameraInterest, bool, ViewCameraToLookAt)
DEZ_CAMERA_ACCESSORS(ViewNearFarPlanes, bool, ViewFrustumNearFarPlane)
DEZ_CAMERA_ACCESSORS(BackPlateFitImage, bool, BackPlateFitImage)
DEZ_CAMERA_ACCESSORS(BackPlateCrop, bool, BackPlateCrop)
DEZ_CAMERA_ACCESSORS(BackPlateCenter, bool, BackPlateCenter)
DEZ_CAMERA_ACCESSORS(BackPlateKeepRatio, bool, BackPlateKeepRatio)
DEZ_CAMERA_ACCESSORS(FrontPlateFitImage, bool, FrontPlateFitImage)
DEZ_CAMERA_ACCESSORS(FrontPlateCrop, bool, FrontPlateCrop)
DEZ_CAMERA_ACCESSORS(FrontPlateCenter, bool, FrontPlateCenter)
DEZ_CAMERA_ACCESSORS(FrontPlateKeepRatio, bool, FrontPlateKeepRatio)

#undef DEZ_CAMERA_ACCESSORS

void DezCamera::SetForegroundTexture(DezTexture* texture)
{
    // Asks the owner, replaces every source, then marks the value set and tells the owner.
    ForegroundTexture.SetReferencedObject(texture);
}

DezTexture* DezCamera::GetForegroundTexture() const
{
    ForegroundTexture.NotifyGet();
    DezObject* source = ForegroundTexture.GetSrcObject(0);
    return source && source->Is<DezTexture>() ? static_cast<DezTexture*>(source) : nullptr;
}

} // namespace diviva
