// Skins on both roads: the Weight section, skins and clusters rebuilt per bone, and
// the cluster links the hierarchy and bind-pose steps ask about.
#pragma once

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "converter/exportrun.h"
#include "converter/nodeextract.h"
#include "converter/meshextract.h"
#include "converter/records.h"
#include "converter/textfile.h"

namespace diviva
{
class DezNode;
class DezNodeAttribute;
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// Calls `visit(link node, transform-link matrix)` for every cluster of every skin of
/// the mesh attribute, skins and clusters in index order.
void for_each_cluster_link(diviva::DezNodeAttribute* mesh,
                           const std::function<void(diviva::DezNode*, const diviva::DezAMatrix&)>& visit);
/// Adds the link node of every cluster of every skin of the mesh attribute.
void collect_cluster_links(diviva::DezNodeAttribute* mesh, std::unordered_set<diviva::DezNode*>& links);
/// The transform matrix of cluster 0 of the first skin of the mesh attribute that
/// holds a cluster; false when there is none.
bool first_cluster_transform(diviva::DezNodeAttribute* mesh, diviva::DezAMatrix& matrix);

/// The bone weights of every control point of a skinned mesh; -1 without a skin or
/// without control points.
int make_weight_dic(const MyHierarchyNodeIndex& keys, std::map<int, std::vector<std::vector<MyWeight>>>& weights,
                    const MyContextObject& context, MyObjectIndexMap& object_index);
void save_weight_dic(MyTextWriter& out, const std::map<int, std::vector<std::vector<MyWeight>>>& weights);
void parse_weight_dic(MyDictionaries& d, MyFields fields);
/// One skin per skinned mesh with one cluster per bone, in byte order of bone keys.
void create_weight_dic(diviva::DezScene* scene, MyDictionaries& d, const MyExportOptions& options);

} // namespace scenebridge
