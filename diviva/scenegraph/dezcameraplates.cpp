// Camera plates and view options: the four plate names and thin accessors of the
// plate, frustum and view properties.
#include "diviva/geometry/deztexture.h"
#include "diviva/scenegraph/dezcamera.h"

namespace diviva
{

namespace
{

// Takes the string by reference because the returned pointer leads into the camera's own member;
// passed by value, it would point into a copy that is gone on return. Callers should fetch the
// name again after setting it, since assigning to the member may replace the buffer.
const char* NameOrNull(const DezString& name)
{
    // An empty name comes back as null, so a caller cannot tell a name never set from one set to
    // empty text, and must test for null before using the result as a string.
    return name.IsEmpty() ? nullptr : name.Buffer();
}

} // namespace

// One setter and getter pair per plate name.
#define DEZ_CAMERA_NAME_ACCESSORS(Name, Member)                                                              \
    void DezCamera::Set##Name(const char* name)                                                              \
    {                                                                                                        \
        Member = name;                                                                                       \
    }                                                                                                        \
    const char* DezCamera::Get##Name() const                                                                 \
    {                                                                                                        \
        return NameOrNull(Member);                                                                           \
    }

// These pairs only store and return text: no file is opened and no texture is touched. After
// SetBackgroundFileName("sky.png") the getter gives "sky.png"; after SetBackgroundFileName("") it
// gives null, through NameOrNull.
DEZ_CAMERA_NAME_ACCESSORS(BackgroundFileName, mBackgroundFileName)
DEZ_CAMERA_NAME_ACCESSORS(BackgroundMediaName, mBackgroundMediaName)
DEZ_CAMERA_NAME_ACCESSORS(ForegroundFileName, mForegroundFileName)
DEZ_CAMERA_NAME_ACCESSORS(ForegroundMediaName, mForegroundMediaName)

#undef DEZ_CAMERA_NAME_ACCESSORS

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

// The texture is held as a connection and not as a plain value, so it is looked up among the
// property's sources on each call. The result is null both when nothing is connected and when the
// first source is some other kind of object.
DezTexture* DezCamera::GetForegroundTexture() const
{
    // GetSrcObject reads the connection without going through Get, so the read is announced by
    // hand. It comes before the lookup, so that a change made in response is still seen.
    ForegroundTexture.NotifyGet();
    // Only the first source counts. SetForegroundTexture leaves a single one, but sources
    // connected directly to the property may add others, which are ignored here.
    DezObject* source = ForegroundTexture.GetSrcObject(0);
    // The null test must come first, as Is is called on the object itself. The type test must
    // precede the cast, because static_cast checks nothing at run time.
    return source && source->Is<DezTexture>() ? static_cast<DezTexture*>(source) : nullptr;
}

} // namespace diviva
