// Extraction of meshes into the dictionaries on the import road: control points,
// cleaned polygons, UV, normal and colour sets, creases and hard edges.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "converter/records.h"

namespace diviva
{
class DezMesh;
class DezNodeAttribute;
} // namespace diviva

namespace scenebridge
{

class MyBindPoseSources;

/// (section name, scene object) to the index made for it.
using MyObjectIndexMap = std::map<std::pair<std::string, const void*>, int>;
/// Set names with their indices, in set order.
using MySetList = std::vector<std::pair<std::string, int>>;
/// (section name, geometry) to the set list made for it.
using MySetListMap = std::map<std::pair<std::string, const void*>, MySetList>;

/// The mesh a context's attribute is, or null.
diviva::DezMesh* context_mesh(const MyContextObject& context);

/// Copies the mesh's control points (in its bind pose when optimising for Blender);
/// the vertex-list index.
int make_vertex_dic(std::map<int, MyPoints>& vertices, const MyContextObject& context,
                    MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin,
                    MyObjectIndexMap& object_index);
/// Copies the mesh's cleaned polygons; the node's name and the polygon-list index.
std::pair<std::string, int> make_polygon_dic(std::map<int, MyPolygonList>& polygons, const MyContextObject& context,
                                             MyObjectIndexMap& object_index);
/// One set per UV set, normal element, colour element of the mesh.
MySetList make_uv_dic(const std::map<int, MyPolygonList>& polygons, int polygon_key,
                      std::map<int, MyPolygonValues<diviva::DezDouble2>>& uvs, const MyContextObject& context,
                      MySetListMap& set_list);
MySetList make_normal_dic(const std::map<int, MyPolygonList>& polygons, int polygon_key,
                          std::map<int, MyPolygonValues<diviva::DezDouble3>>& normals, const MyContextObject& context,
                          MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin,
                          MySetListMap& set_list);
MySetList make_color_dic(const std::map<int, MyPolygonList>& polygons, int polygon_key,
                         std::map<int, MyPolygonValues<diviva::DezDouble4>>& colors, const MyContextObject& context,
                         MySetListMap& set_list);
/// Calls visit(edge, a, b) with the control points at both ends of every edge of
/// the mesh, in edge order (-1, -1 where an edge gives none).
void for_each_edge(diviva::DezMesh* mesh, const std::function<void(int edge, int a, int b)>& visit);
/// The mesh's creased edges; -1 when it has none.
int make_edge_crease_dic(std::map<int, std::vector<MyEdgeCrease>>& creases, const MyContextObject& context,
                         MyObjectIndexMap& object_index);
/// The mesh's hard edges; -1 when it has none.
int make_edge_smoothing_dic(std::map<int, std::vector<MyEdgeSmoothing>>& smoothings, const MyContextObject& context,
                            MyObjectIndexMap& object_index);
/// Replaces the mesh's smoothing by edge smoothing computed from its normals.
void recompute_edge_smoothing(diviva::DezMesh* mesh);

} // namespace scenebridge
