// Textures, materials and their assignment to meshes and polygons, both roads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "converter/meshextract.h"
#include "converter/records.h"

namespace diviva
{
class DezNode;
class DezProperty;
class DezScene;
class DezSurfaceMaterial;
} // namespace diviva

namespace scenebridge
{

/// Image path to texture key, for one import run.
using MyTexturePathMap = std::map<std::string, int>;
/// Scene material to material key, for one import run.
using MyMaterialKeyMap = std::map<const diviva::DezSurfaceMaterial*, int>;

/// True when the path names an existing file or folder.
bool FileExists(const char* path);
/// One property of a material: its value as three doubles, its data type's name and
/// the image path of the first file texture connected to it ("None" without one).
void GetMaterialProperty(const diviva::DezSurfaceMaterial* material, const diviva::DezProperty& property,
                         diviva::DezDouble3& value, std::string& type_name, std::string& texture_path,
                         const char* input_path);
/// Adds a record for every material of the context's node met for the first time.
void make_material_dic(std::map<int, MyMaterial>& materials, std::map<int, MyTexture>& textures,
                       const MyContextObject& context, const char* input_path, MyTexturePathMap& texture_paths,
                       MyMaterialKeyMap& material_keys, MyCustomPropertyDic& custom_properties);
/// The material keys of the mesh node's slots; -1 when none has a record.
int make_mesh_material_dic(std::map<int, std::vector<int>>& mesh_materials, const MyContextObject& context,
                           MyObjectIndexMap& object_index, const MyMaterialKeyMap& material_keys);
/// The slot of every kept polygon's material; -1 for a mesh without kept polygons.
int make_polygon_material_dic(const std::map<int, MyPolygonList>& polygons, int polygon_key,
                              std::map<int, std::vector<int>>& polygon_materials, const MyContextObject& context,
                              MyObjectIndexMap& object_index);

/// One file texture per Texture record.
void create_texture_dic(diviva::DezScene* scene, std::map<int, MyTexture>& textures, const char* output_path);
/// Names on standard error every texture file outside the folder of the scene text
/// `text_path` that the export publishes: copied beside the file when `copied_beside`
/// is set (the OBJ writer copies them), or embedded in the file when `embed_media` is
/// set (a DEZ writer asked to embed).
void note_published_textures(const std::map<int, MyTexture>& textures, const std::string& text_path,
                             const std::string& output_path, bool copied_beside, bool embed_media);
/// One Phong material per Material record, its properties chosen by the style.
void create_material_dic(diviva::DezScene* scene, std::map<int, MyMaterial>& materials,
                         const std::map<int, MyTexture>& textures, const MyCustomPropertyDic& custom_properties,
                         const std::string& style);
/// Connects the materials of a MeshMaterial list to the node in list order; texture
/// shading when one of them has a texture. Keys without a material are skipped.
void add_mesh_materials(diviva::DezNode* node, const std::vector<int>& keys, const std::map<int, MyMaterial>& materials);

} // namespace scenebridge
