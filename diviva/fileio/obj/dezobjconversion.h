// The geometry and material conversions the OBJ reader and writer ask for.
//
// Normal splitting and the moves of textures between materials and layer elements
// belong to the geometry and material conversions, which the library does not hold
// yet. Until it does, these stand in for them: each changes nothing. The
// conversion's own classes replace this file.
#pragma once

namespace diviva
{

class DezManager;
class DezMesh;
class DezScene;

/// Splits control points so that normals map by control point; for now false (nothing done).
bool DezObjEmulateNormalsByPolygonVertex(DezManager& manager, DezMesh* mesh);
/// Connects layer-element textures to the nodes' materials; for now true (nothing done).
bool DezObjConnectTexturesToMaterials(DezManager& manager, DezScene& scene);
/// Moves the materials' textures into layer elements; for now true (nothing done).
bool DezObjAssignTexturesToLayerElements(DezManager& manager, DezScene& scene);

} // namespace diviva
