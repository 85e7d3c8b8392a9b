// Connecting the textures that new meshes hold in their texture layer elements to
// the matching properties of their nodes' materials, after a 3DS read.
//
// The material converter that does this work is not part of the library yet; until
// it is, this call changes nothing and the textures stay in the layer elements.
#pragma once

namespace diviva
{

class DezManager;
class DezScene;

/// Connects the textures of the scene's meshes to their materials (nothing for now).
void DezConnectTexturesToMaterials3ds(DezManager& manager, DezScene& scene);

} // namespace diviva
