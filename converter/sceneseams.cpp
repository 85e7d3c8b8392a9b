// Answers for the geometry converter until it exists.
#include "converter/sceneseams.h"

namespace scenebridge
{

bool compute_edge_smoothing_from_normals(diviva::DezMesh*)
{
    // The geometry converter is not part of the scene model yet.
    return false;
}

void compute_edge_smoothing_from_polygon_smoothing(diviva::DezMesh*, int)
{
}

} // namespace scenebridge
