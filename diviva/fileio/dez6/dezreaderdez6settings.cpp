// Global settings of a DEZ 6 read: the "GlobalSettings" object and the light,
// time and camera settings of the "Version5" block.
// Until this area's readers are written, each reads only the object's property
// block and accepts the object.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadGlobalSettings(DezGlobalSettings& settings)
{
    ReadPropertiesAndFlags(&settings, true);
    return true;
}

bool DezReaderDez6_Impl::ReadGlobalLightSettings(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez6_Impl::ReadGlobalTimeSettings(DezScene& /*scene*/)
{
    return true;
}

bool DezReaderDez6_Impl::ReadGlobalCameraSettings(DezScene& /*scene*/)
{
    return true;
}

} // namespace diviva
