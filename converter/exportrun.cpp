// Export run: scene text file to scene file.
#include "converter/exportrun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "converter/animbuild.h"
#include "converter/cameras.h"
#include "converter/customproperty.h"
#include "converter/fileformats.h"
#include "converter/ikchains.h"
#include "converter/importrun.h"
#include "converter/materials.h"
#include "converter/meshbuild.h"
#include "converter/shapes.h"
#include "converter/skins.h"
#include "converter/nodebuild.h"
#include "converter/processend.h"
#include "converter/textfile.h"
#include "converter/vertexcaches.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

// Turns a scene text file into a scene file: the text is read into one set of dictionaries, a
// scene is built from them in memory, converted as the arguments ask, and written.
// export_dez_scene drives the run and returns -1 before any scene exists when the output may not
// be replaced or the input yields no record. The building steps share the dictionaries, whose node
// entries hold the scene nodes in their context, so the order of the calls in build_scene matters.
// The writer is looked up before building, because its descriptor decides what the meshes get.
void set_scene_time_mode(DezScene* scene, float rate)
{
    DezGlobalSettings* settings = scene ? scene->GetGlobalSettings() : nullptr;
    if (!settings)
        return;
    // Whole rates such as 24 or 30 survive the widening from float exactly and can match within
    // 1e-8. A rate of 29.97 arrives as about 29.9699993, some 7e-7 off, which is more than that
    // tolerance.
    DezTime::EMode mode = DezTime::ConvertFrameRateToTimeMode(static_cast<double>(rate), 1e-8);
    // eDefaultMode counts as no match, like eCustom: the file's own rate is then stored rather
    // than replaced by a default.
    if (mode == DezTime::eDefaultMode || mode == DezTime::eCustom)
    {
        settings->SetTimeMode(DezTime::eCustom);
        settings->SetCustomFrameRate(static_cast<double>(rate));
    }
    else
        settings->SetTimeMode(mode);
}

void print_text_read_notes(const std::string& path, const MyTextReadNotes& notes)
{
    // Indexed by fault kind, so the texts must stay in the order of the kinds. A kind added
    // without its text would leave a null pointer here, which std::string cannot take.
    static constexpr const char* kWhat[kTextFaultKinds] = {
        "skipped a line outside any record",
        "skipped a record of an unknown section",
        "skipped a record with the wrong number of fields for its section",
        "read a field that is not a number as its leading number (0 without one)",
    };
    for (size_t kind = 0; kind < kTextFaultKinds; ++kind)
        if (notes.counts[kind] != 0)
            print_read_note(path, std::string(kWhat[kind]) + ", first on line " + std::to_string(notes.first_lines[kind]),
                            notes.counts[kind]);
}

// Textures come before the materials that take them, and the objects before the keys, custom
// properties and IK chains that look up built nodes through d.nodes.
void build_scene(DezScene* scene, MyDictionaries& d, const MyExportOptions& options)
{
    set_scene_time_mode(scene, d.frame_rate);
    create_texture_dic(scene, d.textures, options.output_path.c_str());
    note_published_textures(d.textures, options.input_path, options.output_path, options.textures_copied_beside,
                            options.embed_media);
    create_material_dic(scene, d.materials, d.textures, d.custom_properties, options.material_style);
    create_dummy_dic(scene, d.hierarchy, d.nodes);
    create_camera_dic(scene, d.hierarchy, d.nodes, d.cameras);
    create_light_dic(scene, d.hierarchy, d.nodes, d.lights);
    create_mesh_dic(scene, d, options);
    create_shape_dic(scene, d, options);
    create_armature_dic(scene, d.hierarchy, d.nodes);
    create_hierarchy_dic(scene, d.hierarchy, d.nodes, d.bind_poses, options.optimize_for_game,
                         options.ignore_armature, options.reset_mesh_origin);
    create_weight_dic(scene, d, options);
    create_pose_key_dic(scene, d.hierarchy, d.nodes, d.bind_poses, d.pose_keys, options.optimize_for_game,
                        options.ignore_armature, options.reset_mesh_origin, options.simplify, options.factor);
    create_shape_key_dic(scene, d.hierarchy, d.nodes, d.shape_keys, options.simplify, options.factor);
    create_camera_key_dic(scene, d.hierarchy, d.nodes, d.camera_keys, options.simplify, options.factor);
    create_vertex_pose_key_dic(scene, d.hierarchy, d.nodes, d.bind_poses, d.vertex_pose_keys,
                               options.output_path.c_str(), options.optimize_for_game, options.reset_mesh_origin);
    // The materials received their custom properties when they were created above; this call
    // handles the groups that belong to nodes.
    create_custom_property_dic(scene, d.hierarchy, d.nodes, d.custom_properties);
    create_ik_dic(scene, d.hierarchy, d.nodes, d.iks);
    for (const auto& [key, entries] : d.nodes)
    {
        const MyNode* object = first_node_entry(&entries, "Object");
        const MyNode* visibility = first_node_entry(&entries, "Visibility");
        // An object without a Visibility entry keeps the state its node was created with.
        if (!object || !visibility || !object->context.node)
            continue;
        // Only the value 1 shows the node; 0 or any other number hides it.
        object->context.node->SetVisibility(visibility->value == 1);
    }
}

// begin_output_watch runs first because it clears the last refusal and notes the count of
// non-finite numbers, which print_output_refusal compares with after a failed write.
int export_dez_scene(const std::string& input, const std::string& output, std::string writer_description,
                     const std::string& version, const std::string& axis, bool optimize_for_game,
                     bool ignore_armature, bool reset_mesh_origin, bool triangulate, const std::string& smoothing_mode,
                     bool embed_media, bool simplify, double factor, const std::string& material_style)
{
    // An existing output this run may not replace is refused before anything is read.
    begin_output_watch();
    if (!output_replaceable(output))
        return -1;
    // A text file that cannot be read is a failed run: no scene is written for it.
    auto dictionaries = std::make_unique<MyDictionaries>();
    if (!read_scene_text_file(input, *dictionaries))
    {
        // Copied at once, since later library calls may change errno before the message is formed.
        const int error = errno;
        std::fprintf(stderr, "Cannot read \"%s\": %s; nothing was written.\n", input.c_str(), std::strerror(error));
        return -1;
    }
    // A file without a single record (empty, or another kind of file) is no scene
    // text: it would make an empty scene without a word.
    if (dictionaries->read_notes.records == 0)
    {
        std::fprintf(stderr, "Cannot read \"%s\": not a scene text file (no record found); nothing was written.\n",
                     input.c_str());
        return -1;
    }
    // Faults in single lines do not stop the run: they are reported, and the scene is built from
    // the records that were taken.
    print_text_read_notes(input, dictionaries->read_notes);
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "myScene");
    if (DezGlobalSettings* settings = scene->GetGlobalSettings())
    {
        // This declares the axes and unit of the new scene, whose values are built as Z-up
        // centimetres; nothing is converted here.
        settings->SetAxisSystem(DezAxisSystem(DezAxisSystem::eMayaZUp));
        settings->SetSystemUnit(DezSystemUnit::cm);
    }
    // What the writer's descriptor says it stores decides what is built for it; a writer
    // made from functions, with no descriptor, gets everything. Only a DEZ writer embeds media.
    const DezIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    // export_scene_file repeats this lookup with the same description, so the options below suit
    // the writer that will be used.
    const int writer = find_writer(manager, writer_description);
    const DezFormatDescriptor* format = registry ? registry->GetWriterFormat(writer) : nullptr;
    const bool embeds = embed_media && registry && registry->WriterIsDEZ(writer);
    // The values are matched to the fields of MyExportOptions by position. Many neighbours are
    // bools, so a swapped pair would still compile. Without a descriptor, edges and corner sets
    // are on, while normals per corner and copied textures are off.
    MyExportOptions options{optimize_for_game,
                            ignore_armature,
                            reset_mesh_origin,
                            smoothing_mode,
                            simplify,
                            factor,
                            material_style,
                            format && format->mWritesNormalsPerCorner,
                            output,
                            input,
                            embeds,
                            !format || format->mWritesEdges,
                            !format || format->mWritesCornerSets,
                            format && format->mCopiesTexturesBeside};
    build_scene(scene, *dictionaries, options);
    // Nothing below reads the dictionaries, so their memory is released before the conversions and
    // the write; the options hold their own strings.
    dictionaries.reset();
    if (triangulate)
        Triangulate_Scene(manager, scene);
    // The scene is already Z-up, so "MayaZUp" needs no step; any other text, even an empty one,
    // gives OpenGL axes.
    if (axis != "MayaZUp")
        convert_to_opengl(scene);
    // A scene that cannot be written fails the run as an unreadable input does: the
    // reason goes to standard error and the writers leave nothing at the output path.
    std::string error;
    const bool written = export_scene_file(manager, scene, output, writer_description, version, embed_media, &error);
    // A refused file or non-finite number is reported by print_output_refusal itself. The
    // exporter's own error is printed only when that returns false, so a failure gives one
    // message.
    if (!written && !print_output_refusal(output))
        std::fprintf(stderr, "Cannot write \"%s\": %s\n", output.c_str(), error.c_str());
    // The output is published (or left untouched) by now.
    destroy_unless_exiting(manager);
    return written ? 0 : -1;
}

} // namespace scenebridge
