// Global settings of a DEZ 6 read: the "GlobalSettings" object and the light,
// time and camera settings of the legacy "Version5" block of the main section.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezreaderlegacysettings.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/dezgloballightsettings.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

bool DezReaderDez6_Impl::ReadGlobalSettings(DezGlobalSettings& settings)
{
    mIO->FieldReadI("Version", 1000);
    ReadPropertiesAndFlags(&settings, true);
    return true;
}

bool DezReaderDez6_Impl::ReadGlobalLightSettings(DezScene& scene)
{
    DezReadLegacyLightSettings(*mIO, scene, EDezFogAlpha::eAsRead);
    return true;
}

bool DezReaderDez6_Impl::ReadGlobalTimeSettings(DezScene& scene)
{
    DezGlobalSettings* settings = scene.GetGlobalSettings();
    if (!settings || !mIO->FieldReadBegin("Settings"))
        return true;
    if (mIO->FieldReadBlockBegin())
    {
        DezReadLegacyTimeSettings(*mIO, *settings, true);
        mIO->FieldReadBlockEnd();
    }
    mIO->FieldReadEnd();
    return true;
}

DezString DezReaderDez6_Impl::ConvertCameraName(const DezString& name)
{
    return DezConvertProducerCameraName(name);
}

bool DezReaderDez6_Impl::ReadGlobalCameraSettings(DezScene& scene)
{
    DezReadRendererSetting(*mIO, scene, true);
    return true;
}

} // namespace diviva
