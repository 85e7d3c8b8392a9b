// DezReaderCollada: materials, effects, images, cameras and lights. Until their
// import is built, their instances find no object.
#include "diviva/fileio/collada/dezreadercollada.h"

namespace diviva
{

void DezReaderCollada::ConnectMaterialsToNode(DezNode*, xmlNode*, std::vector<DezSurfaceMaterial*>&) {}

DezObject* DezReaderCollada::ImportEffect(xmlNode*)
{
    return nullptr;
}

DezObject* DezReaderCollada::ImportMaterial(xmlNode*)
{
    return nullptr;
}

DezObject* DezReaderCollada::ImportImage(xmlNode*)
{
    return nullptr;
}

DezObject* DezReaderCollada::ImportLight(xmlNode*)
{
    return nullptr;
}

DezObject* DezReaderCollada::ImportCamera(xmlNode*)
{
    return nullptr;
}

} // namespace diviva
