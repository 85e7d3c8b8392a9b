// The import run: a scene file read through the importer, brought to Z up and
// centimetres, walked and classified into the dictionaries and written as the scene
// text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/records.h"
#include "converter/textfile.h"

namespace diviva
{
class DezManager;
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// The switches of an import run.
struct MyImportOptions
{
    bool only_deform_bones = false;
    bool import_animation = false;
    bool fix_attribute = false;
    bool triangulate = false;
    bool optimize_for_blender = false;
    bool reset_mesh_origin = false;
    std::string smoothing_mode;
    std::string bind_cache_folder; ///< the output's own folder for bind-space PC2 files
};

/// The most distinct reader notes an import prints; the rest are counted.
inline constexpr size_t kMostReadNotes = 20;

/// The whole road; -1 when the importer cannot be initialised for the file, when the
/// output is the input file, when the sampled animation does not fit in memory and
/// when the text cannot be written (nothing is written then, and the media the run
/// extracted beside the input are removed), else 0. Failures, and the notes of what
/// the reader dropped or cut, go to standard error.
int import_dez_scene(const std::string& input, const std::string& output, bool only_deform_bones,
                     bool import_animation, bool fix_attribute, bool triangulate, bool optimize_for_blender,
                     bool reset_mesh_origin, const std::string& smoothing_mode);

/// Loads the file into a new scene "myScene", converted to Z up and centimetres
/// when the import succeeded; false (after printing why, the file and the reason
/// on standard error) when the importer cannot be initialised.
bool load_scene(diviva::DezManager* manager, diviva::DezScene*& scene, const char* path);
/// Prints the notes the manager's notification object collected, one line each on
/// standard error naming `path`: each distinct note once with how often it came, at
/// most `most_lines` of them, then how many more there are.
void print_read_notes(diviva::DezManager* manager, const std::string& path, size_t most_lines);
/// Prints one reader note as print_read_notes() prints each: `text` on one line of
/// standard error naming `path`, with how often it came when more than once.
void print_read_note(const std::string& path, std::string text, uint64_t count);

/// The steps between loading and writing, on a scene in memory: frame rate,
/// attribute passes, scene walk, classification, per-object extraction and bone
/// marking. False when the scene has no root node (nothing is to be written then).
/// The meshes' per-corner values are read when the text is written: the scene is
/// kept until save_scene_text() is done.
bool extract_scene(diviva::DezScene* scene, const MyImportOptions& options, const std::string& input_path,
                   MyDictionaries& dictionaries);
/// Writes every section in file order (the armature-under-mesh swap included).
void save_scene_text(MyTextWriter& out, MyDictionaries& dictionaries);

/// Per-object extraction for every hierarchy record, in key order.
void make_generic_node_dic(MyDictionaries& dictionaries, const MyImportOptions& options,
                           const std::string& input_path);

} // namespace scenebridge
