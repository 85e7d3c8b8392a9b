// The export run: a scene text file read into the dictionaries, built into a Z-up
// centimetre scene and written through the writer the output asks for.
#pragma once

#include <string>

#include "converter/records.h"

namespace diviva
{
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// The switches of an export run that the building steps read.
struct MyExportOptions
{
    bool optimize_for_game = false;
    bool ignore_armature = false;
    bool reset_mesh_origin = false;
    std::string smoothing_mode;
    bool simplify = false;
    double factor = 0.0;
    std::string material_style;
    /// True where the writer lists normals one per polygon corner (OBJ): normals are then
    /// built one per corner, not shared.
    bool normals_per_corner = false;
    std::string output_path; ///< the file being written; textures get paths relative to it
    std::string input_path;  ///< the scene text read
    bool embed_media = false; ///< argument 16 with a DEZ writer: media are embedded in the file
    /// False where the file holds no edges, creases nor smoothing (OBJ, DXF): meshes are
    /// then built without them.
    bool edges_written = true;
    /// False where the file holds no UVs, normals, tangents nor colours (DXF): meshes are
    /// then built without them, and no normals are made for them.
    bool corner_sets_written = true;
    /// True where the writer copies the textures beside its file (OBJ): a texture from
    /// outside the text file's folder is then noted as copied.
    bool textures_copied_beside = false;
};

/// The whole road: -1 when the text file cannot be read or the scene cannot be written
/// (the reason goes to standard error and nothing is left at the output), else 0.
int export_dez_scene(const std::string& input, const std::string& output, std::string writer_description,
                     const std::string& version, const std::string& axis, bool optimize_for_game,
                     bool ignore_armature, bool reset_mesh_origin, bool triangulate, const std::string& smoothing_mode,
                     bool embed_media, bool simplify, double factor, const std::string& material_style);

/// Sets the scene's time mode from the frame rate: the predefined mode of that rate,
/// or a custom mode with the rate.
void set_scene_time_mode(diviva::DezScene* scene, float rate);
/// The building steps on a scene in memory, in their fixed order, then visibility.
void build_scene(diviva::DezScene* scene, MyDictionaries& dictionaries, const MyExportOptions& options);
/// Prints on standard error, for each kind of text the reading of `path` skipped or
/// could not take whole, one reader note with the first line and how many lines.
void print_text_read_notes(const std::string& path, const MyTextReadNotes& notes);

} // namespace scenebridge
