// Answers for the scene classes the converter needs before they exist.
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

void collect_cluster_links(diviva::DezNodeAttribute* mesh, std::unordered_set<diviva::DezNode*>& links)
{
    for_each_cluster_link(mesh, [&](diviva::DezNode* link, const diviva::DezAMatrix&) { links.insert(link); });
}

bool first_cluster_transform(diviva::DezNodeAttribute*, diviva::DezAMatrix&)
{
    return false;
}

} // namespace scenebridge
