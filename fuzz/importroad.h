// The import road after a read, for the importer targets: the switches a user can
// turn on come from one byte of the input, so every switch runs behind every
// reader. The byte is read, not cut off: the reader still gets the whole input, and
// a seed file keeps meaning the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/animextract.h"
#include "converter/fileformats.h"
#include "converter/importrun.h"
#include "converter/textfile.h"

namespace fuzzroad
{

/// The switches of the import road from byte `fromEnd` counted back from the end of
/// the input (1: the last byte): bit 0 animation, 1 triangulation, 2 the Blender
/// optimisation, 3 mesh origin reset, 4 only deforming bones, 5 attribute repair,
/// bits 6 and 7 the smoothing mode ("Import", "DIVIVA", "Blender", none).
inline scenebridge::MyImportOptions options(const uint8_t* data, size_t size, size_t fromEnd = 1)
{
    const uint8_t b = size >= fromEnd ? data[size - fromEnd] : 0;
    static const char* const kModes[] = {"Import", "DIVIVA", "Blender", ""};
    scenebridge::MyImportOptions o;
    o.import_animation = (b & 1) != 0;
    o.triangulate = (b & 2) != 0;
    o.optimize_for_blender = (b & 4) != 0;
    o.reset_mesh_origin = (b & 8) != 0;
    o.only_deform_bones = (b & 16) != 0;
    o.fix_attribute = (b & 32) != 0;
    o.smoothing_mode = kModes[b >> 6];
    return o;
}

/// What the import run does with a scene once its file was read (`read`: the read
/// succeeded): Z up and centimetres, triangulation, extraction, sampling and the
/// text. A sampled span too large for memory ends the road as it ends the run.
inline void run(diviva::DezManager* manager, diviva::DezScene* scene, bool read,
                const scenebridge::MyImportOptions& options, const std::string& path)
{
    if (!scene)
        return;
    if (read)
        scenebridge::convert_to_z_up_centimetres(scene);
    if (options.triangulate)
        scenebridge::Triangulate_Scene(manager, scene);
    try
    {
        scenebridge::MyDictionaries dictionaries;
        if (scenebridge::extract_scene(scene, options, path, dictionaries))
        {
            scenebridge::MyTextWriter out;
            scenebridge::save_scene_text(out, dictionaries);
        }
    }
    catch (const scenebridge::MyAnimationTooLarge&)
    {
    }
}

} // namespace fuzzroad
