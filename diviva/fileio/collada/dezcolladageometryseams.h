// What the COLLADA writer asks of the material conversion, which is not built yet:
// moving textures between materials and texture layer elements. Each question is
// answered here only, so that the material converter replaces these bodies when it
// arrives; until then nothing is changed.
#pragma once

namespace diviva
{

class DezManager;
class DezScene;

/// Moves the textures connected to materials into texture layer elements.
void DezColladaAssignTexturesToLayerElements(DezManager& manager, DezScene& scene);
/// Connects the textures held by texture layer elements back to the materials.
void DezColladaConnectTexturesToMaterials(DezManager& manager, DezScene& scene);

} // namespace diviva
