// DezReaderCollada: controllers, skins, materials, effects, images, cameras, lights
// and animation. Until their import is built, documents are read for their node tree
// and geometry only: every other instance finds no object and no animation is read.
#include "diviva/fileio/collada/dezreadercollada.h"

namespace diviva
{

DezGeometry* DezReaderCollada::ImportController(const DezString&, std::vector<DezSurfaceMaterial*>&)
{
    return nullptr;
}

void DezReaderCollada::ConnectMaterialsToNode(DezNode*, xmlNode*, std::vector<DezSurfaceMaterial*>&) {}

void DezReaderCollada::ImportSkin(xmlNode*) {}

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

bool DezReaderCollada::ImportMatrixAnimation(DezNode*, const DezString&)
{
    return true;
}

void DezReaderCollada::ImportPropertyAnimation(DezProperty&, const DezString&, const char*) {}

void DezReaderCollada::IncreaseLclTranslationAnimation(DezNode*, const DezVector4&) {}

} // namespace diviva
