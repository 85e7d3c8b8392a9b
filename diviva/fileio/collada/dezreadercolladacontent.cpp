// DezReaderCollada: controllers, skins and animation. Until their import is built,
// controller instances find no object and no animation is read.
#include "diviva/fileio/collada/dezreadercollada.h"

namespace diviva
{

DezGeometry* DezReaderCollada::ImportController(const DezString&, MaterialBindings&)
{
    return nullptr;
}

void DezReaderCollada::ImportSkin(xmlNode*) {}

bool DezReaderCollada::ImportMatrixAnimation(DezNode*, const DezString&)
{
    return true;
}

void DezReaderCollada::ImportPropertyAnimation(DezProperty&, const DezString&, const char*) {}

void DezReaderCollada::IncreaseLclTranslationAnimation(DezNode*, const DezVector4&) {}

} // namespace diviva
