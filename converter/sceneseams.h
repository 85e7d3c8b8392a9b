// What the converter asks of the geometry converter, which is not built yet: edge
// smoothing computed from normals or from polygon smoothing. Each question is
// answered here only, so that the class replaces these bodies when it arrives.
#pragma once

namespace diviva
{
class DezMesh;
} // namespace diviva

namespace scenebridge
{

/// Edge smoothing derived from the mesh's normals, on the first layer holding
/// smoothing or on layer 0; false when the normals do not allow it.
bool compute_edge_smoothing_from_normals(diviva::DezMesh* mesh);
/// Rewrites the by-polygon smoothing of the index-th layer holding smoothing as
/// by-edge smoothing.
void compute_edge_smoothing_from_polygon_smoothing(diviva::DezMesh* mesh, int index);

} // namespace scenebridge
