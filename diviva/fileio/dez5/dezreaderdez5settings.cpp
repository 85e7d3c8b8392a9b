// Cameras, lights, markers and the global scene settings of a DEZ 5 read. Until
// this area's readers are written, each leaves its block unread and accepts the object.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"

namespace diviva
{

bool DezReaderDez5_Impl::ReadNull(DezNull& /*null*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadMarker(DezMarker& /*marker*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadLight(DezLight& /*light*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadCamera(DezCamera& /*camera*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadCameraSwitcher(DezCameraSwitcher& /*switcher*/)
{
    return true;
}

void DezReaderDez5_Impl::ReadCameraSwitcher(DezScene& /*scene*/)
{
}

bool DezReaderDez5_Impl::ReadGobo(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadGlobalLightSettings(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadGlobalCameraAndTimeSettings(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadGlobalTimeSettings(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez5_Impl::ReadGlobalCameraSettings(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez5_Impl::ResolveCameraBackgrounds(DezScene& /*scene*/)
{
    return true;
}

} // namespace diviva
