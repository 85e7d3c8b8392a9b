#include "diviva/fileio/collada/dezcolladageometryseams.h"

namespace diviva
{

DezNodeAttribute* DezColladaTriangulate(DezManager&, DezNodeAttribute*)
{
    return nullptr;
}

void DezColladaAssignTexturesToLayerElements(DezManager&, DezScene&) {}

void DezColladaConnectTexturesToMaterials(DezManager&, DezScene&) {}

} // namespace diviva
