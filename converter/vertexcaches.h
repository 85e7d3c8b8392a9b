// Vertex animation on both roads. Import: a mesh's vertex cache becomes the path of
// a PC2 file named in its node entries (a Maya cache converted first), brought into
// the mesh's bind space when optimising for Blender. Export: VertexPoseKey records
// become a PC2 file or a Maya cache in "<output>_dpc" with a cache object and
// vertex-cache deformers on the mesh.
//
// PC2 files are read and written here only for the bind-space rewrite. The rewrite
// streams one sample at a time and writes a new file beside the source, never over
// an existing file; a source whose header does not hold up is left alone.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "converter/records.h"
#include "diviva/math/dezaffinematrix.h"

namespace diviva
{
class DezScene;
} // namespace diviva

namespace scenebridge
{

class MyBindPoseSources;

/// One PC2 point: the file's layout of three floats.
struct PC2Point
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

/// (section name, geometry) to the PC2 path found for it (also an empty one).
using MyCachePathMap = std::map<std::pair<std::string, const void*>, std::string>;

/// Size of a PC2 file's header.
constexpr uint64_t kPC2HeaderSize = 32;

/// Writes a PC2 file (start frame 0, sample rate 1); an existing file is replaced.
/// False when it cannot be written or the list holds fewer than P × S points.
bool write_pc2_file(const std::vector<PC2Point>& points, int point_count, int sample_count, const std::string& path);
/// Reads a PC2 file whose signature, version 1, counts and size hold up; false
/// (outputs untouched) otherwise.
bool read_pc2_file(std::vector<PC2Point>& points, int& point_count, int& sample_count, const std::string& path);
/// Reads the header of a PC2 file and checks it against the file's size.
bool read_pc2_header(std::FILE* file, int32_t& point_count, int32_t& sample_count);
/// The cache folder of an output file: "<folder>/<name without extension>_dpc".
std::string bind_cache_folder(const std::string& output);
/// Writes every sample of the PC2 file at `source`, transformed by the matrix, to a
/// new file in `folder` (made when missing; never through a link), named after the
/// source ("<name>_bind.pc2", then "<name>_bind_1.pc2" ...; an existing file is
/// never opened for writing). The new file's path, or empty when the source does
/// not hold up or no file could be made.
std::string rewrite_pc2_in_bind_space(const std::string& source, const diviva::DezAMatrix& matrix,
                                      const std::string& folder);

/// The PC2 path of the mesh's first active vertex cache; empty without one. A Maya
/// cache is converted to a new PC2 file in `cache_folder` (made when missing, never
/// through a link, never over a file); with `optimize_for_blender`, the bind-space
/// samples go there too.
std::string make_vertex_pose_key_dic(const MyContextObject& context, MyBindPoseSources& sources,
                                     bool optimize_for_blender, bool reset_mesh_origin, MyCachePathMap& cache_paths,
                                     const std::string& cache_folder);
/// Reads one 13-field VertexPoseKey record within the counts the first records gave.
void parse_vertex_pose_key_dic(MyDictionaries& d, const std::vector<std::string>& fields);

/// The folder of vertex caches beside an output file: "<folder>/<name>_dpc".
std::string cache_folder_of(const std::string& output_path);
/// A file name for a mesh's cache inside the folder: separators become "_", a leading
/// "." gets a "_" before it, an empty name becomes "_", and a name given before in
/// `used` gets "_1", "_2" ... before the extension.
std::string cache_file_name(const std::string& mesh_name, const char* extension, std::set<std::string>& used);

/// Writes the caches of every mesh with VertexPoseKey records and puts cache
/// objects and deformers on the meshes.
void create_vertex_pose_key_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes,
                                const MyPoseDic& bind_poses,
                                const std::map<int, std::vector<MyVertexPoseKey>>& vertex_pose_keys,
                                const char* output_path, bool optimize_for_game, bool reset_mesh_origin);

} // namespace scenebridge
