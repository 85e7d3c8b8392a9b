/*
 * Both bodies are empty, so a call touches neither manager nor scene.
 */
#include "diviva/fileio/collada/dezcolladageometryseams.h"

namespace diviva
{

void DezColladaAssignTexturesToLayerElements(DezManager&, DezScene&) {}

void DezColladaConnectTexturesToMaterials(DezManager&, DezScene&) {}

} // namespace diviva
