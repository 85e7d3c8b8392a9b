// The geometry and material sections of the scene text file: Vertex, Polygon, UV,
// Normal, Color, Tangent, EdgeCrease, EdgeSmoothing, PolygonMaterial, MeshMaterial,
// Texture and Material, written from and read into the dictionaries.
//
// Readers never size a list from a count in the file: the first record of a list
// fixes its count, records outside it (or with a negative count) are dropped, and a
// list grows to the highest position actually given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "converter/records.h"
#include "converter/textfile.h"

namespace scenebridge
{

/// Lists whose records carry a position and a count, for the declared-count table.
enum MyListSection : int
{
    eVertexList,
    ePolygonList,
    eUVList,
    eNormalList,
    eColorList,
    eTangentList,
    eEdgeCreaseList,
    eEdgeSmoothingList,
    ePolygonMaterialList,
    eWeightList,
    ePoseKeyList,
    eShapeKeyList,
    eCameraKeyList,
    eVertexPoseKeyList,
};

/// Integer text as strtol reads it in base 10, cut to 32 bits; 0 without a number.
int32_t read_int(std::string_view text);
/// Decimal number text as strtod reads it in the "C" locale; 0.0 without a number.
double read_double(std::string_view text);

/// Checks a record's position against the count the list's first record gave and
/// against the list's present size (a list grows at most twofold, plus a first
/// block, by one record); false when the record is to be dropped.
bool accept_list_record(MyDictionaries::DeclaredCounts& counts, MyListSection section, int index,
                        int32_t position, int32_t count, size_t size);

void save_vertex_dic(MyTextWriter& out, const std::map<int, std::vector<diviva::DezDouble3>>& vertices);
void save_polygon_dic(MyTextWriter& out, const std::map<int, MyPolygonList>& polygons);
void save_uv_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<diviva::DezDouble2>>& uvs);
void save_normal_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<diviva::DezDouble3>>& normals);
void save_color_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<diviva::DezDouble4>>& colors);
void save_edge_crease_dic(MyTextWriter& out, const std::map<int, std::vector<MyEdgeCrease>>& creases);
void save_edge_smoothing_dic(MyTextWriter& out, const std::map<int, std::vector<MyEdgeSmoothing>>& smoothings);
void save_polygon_material_dic(MyTextWriter& out, const std::map<int, std::vector<int>>& polygon_materials);
void save_mesh_material_dic(MyTextWriter& out, const std::map<int, std::vector<int>>& mesh_materials);
void save_texture_dic(MyTextWriter& out, const std::map<int, MyTexture>& textures);
void save_material_dic(MyTextWriter& out, const std::map<int, MyMaterial>& materials);

void parse_vertex_dic(MyDictionaries& d, MyFields fields);
void parse_polygon_dic(MyDictionaries& d, MyFields fields);
void parse_uv_dic(MyDictionaries& d, MyFields fields);
void parse_normal_dic(MyDictionaries& d, MyFields fields);
void parse_color_dic(MyDictionaries& d, MyFields fields);
void parse_tangent_dic(MyDictionaries& d, MyFields fields);
void parse_edge_crease_dic(MyDictionaries& d, MyFields fields);
void parse_edge_smoothing_dic(MyDictionaries& d, MyFields fields);
void parse_polygon_material_dic(MyDictionaries& d, MyFields fields);
void parse_mesh_material_dic(MyDictionaries& d, MyFields fields);
void parse_texture_dic(MyDictionaries& d, MyFields fields);
void parse_material_dic(MyDictionaries& d, MyFields fields);

} // namespace scenebridge
