// Answers for the scene classes the converter needs before they exist.
#include "converter/sceneseams.h"

namespace scenebridge
{

bool mesh_has_polygons(const diviva::DezNodeAttribute*)
{
    return false;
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
