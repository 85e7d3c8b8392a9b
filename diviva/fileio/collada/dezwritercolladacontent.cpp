// DezWriterCollada: materials, effects, images, cameras and lights. Until their
// export is built, no instance or library element is written for them.
#include "diviva/fileio/collada/dezwritercollada.h"

namespace diviva
{

bool DezWriterCollada::ExportCameraInstance(xmlNode*, const DezNode*)
{
    return true;
}

bool DezWriterCollada::ExportLightInstance(xmlNode*, const DezNode*)
{
    return true;
}

xmlNode* DezWriterCollada::ExportAmbientLight(const DezDouble3&)
{
    return nullptr;
}

} // namespace diviva
