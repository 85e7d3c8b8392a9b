// What the converter asks of scene classes that are still being built: skin
// clusters and the edge smoothing computed by the geometry converter. Each question
// is answered here only, so that the classes replace these bodies when they arrive.
#pragma once

#include <unordered_set>

#include "diviva/math/dezaffinematrix.h"

namespace diviva
{
class DezMesh;
class DezNode;
class DezNodeAttribute;
} // namespace diviva

namespace scenebridge
{

/// Edge smoothing derived from the mesh's normals, on the first layer holding
/// smoothing or on layer 0; false when the normals do not allow it.
bool compute_edge_smoothing_from_normals(diviva::DezMesh* mesh);
/// Rewrites the by-polygon smoothing of the index-th layer holding smoothing as
/// by-edge smoothing.
void compute_edge_smoothing_from_polygon_smoothing(diviva::DezMesh* mesh, int index);
/// Adds the link node of every cluster of every skin of the mesh attribute.
void collect_cluster_links(diviva::DezNodeAttribute* mesh, std::unordered_set<diviva::DezNode*>& links);
/// Calls `visit(link node, transform-link matrix)` for every cluster of every skin of
/// the mesh attribute, skins and clusters in index order.
template <class Visit> void for_each_cluster_link(diviva::DezNodeAttribute* mesh, Visit&& visit);
/// The transform matrix of cluster 0 of the first skin of the mesh attribute that
/// holds a cluster; false when there is none.
bool first_cluster_transform(diviva::DezNodeAttribute* mesh, diviva::DezAMatrix& matrix);

template <class Visit> void for_each_cluster_link(diviva::DezNodeAttribute*, Visit&&)
{
    // No skin deformers exist in the scene model yet.
}

} // namespace scenebridge
