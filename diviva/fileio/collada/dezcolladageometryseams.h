// What the COLLADA writer asks of the geometry conversion, which is not built yet:
// triangulating a mesh, NURBS or patch attribute, and moving textures between
// materials and texture layer elements. Each question is answered here only, so that
// the geometry converter and the material converter replace these bodies when they
// arrive; until then nothing is changed.
#pragma once

namespace diviva
{

class DezManager;
class DezNodeAttribute;
class DezScene;

/// The triangulated mesh that replaces the attribute in the scene; null when no
/// converter is available or it gives no mesh (the attribute is then written as it is).
DezNodeAttribute* DezColladaTriangulate(DezManager& manager, DezNodeAttribute* attribute);
/// Moves the textures connected to materials into texture layer elements.
void DezColladaAssignTexturesToLayerElements(DezManager& manager, DezScene& scene);
/// Connects the textures held by texture layer elements back to the materials.
void DezColladaConnectTexturesToMaterials(DezManager& manager, DezScene& scene);

} // namespace diviva
