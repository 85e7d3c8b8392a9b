// Import run: scene file to scene text file.
#include "converter/importrun.h"

#include <cstdio>
#include <vector>

#include "converter/customproperty.h"
#include "converter/fileformats.h"
#include "converter/hierarchy.h"
#include "converter/poses.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

bool load_scene(DezManager* manager, DezScene*& scene, const char* path)
{
    std::string error;
    MyImportResult result = import_scene_file(manager, path, scene, error);
    if (result == MyImportResult::eNotOpened)
    {
        std::printf("Call to DezImporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", error.c_str());
        return false;
    }
    if (result == MyImportResult::eRead)
        convert_to_z_up_centimetres(scene);
    return true;
}

void Triangulate_Scene(DezManager* manager, DezScene*& scene)
{
    triangulate_scene(manager, scene);
}

void make_generic_node_dic(MyDictionaries& d, const MyImportOptions& options)
{
    MyBindPoseSources sources(d.hierarchy);
    // Every pose at time 0 first, then everything at the static values: the
    // evaluator starts over whenever the time it is asked for changes.
    std::vector<DezAMatrix> defaults;
    defaults.reserve(d.hierarchy.size());
    for (const auto& [key, record] : d.hierarchy)
        defaults.push_back(default_pose_matrix(record.context, sources));
    size_t position = 0;
    for (const auto& [key, record] : d.hierarchy)
    {
        const MyContextObject& context = record.context;
        make_node(d.nodes, key, "Visibility", "", context.node && context.node->GetVisibility() ? 1 : 0, context);
        int index = add_pose(d.default_poses, defaults[position++]);
        make_node(d.nodes, key, "DefaultPose", "", index, context);
        if (options.optimize_for_blender)
            adjust_pose_for_blender(d.default_poses, index, false, record.type, key, context,
                                    options.reset_mesh_origin, sources);
        index = make_bind_pose_dic(d.bind_poses, record.type, context, sources);
        make_node(d.nodes, key, "BindPose", "", index, context);
        if (options.optimize_for_blender)
            adjust_pose_for_blender(d.bind_poses, index, true, record.type, key, context, options.reset_mesh_origin,
                                    sources);
        if (record.type != "ARMATURE")
        {
            index = make_custom_property_dic(d.custom_properties, context.node);
            if (index != -1)
                make_node(d.nodes, key, "CustomProperty", "", index, context);
        }
    }
}

bool extract_scene(DezScene* scene, const MyImportOptions& options, const std::string&, MyDictionaries& d)
{
    DezNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root)
        return false;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    if (settings)
    {
        DezTime::EMode mode = settings->GetTimeMode();
        d.frame_rate = static_cast<float>(mode == DezTime::eCustom ? settings->GetCustomFrameRate()
                                                                   : DezTime::GetFrameRate(mode));
    }
    MyNodeSet deform_set;
    MyNodeSet fixed_set;
    fix_all_none_attributes(root);
    get_all_deform_nodes(root, deform_set);
    if (options.fix_attribute)
        fix_all_attributes(root, deform_set, fixed_set);
    std::vector<MyContextObject> list;
    get_all_context_objects(root, list, options.only_deform_bones, deform_set);
    make_hierarchy_dic(d.hierarchy, list, fixed_set);
    make_generic_node_dic(d, options);
    mark_all_deform_bones(d.hierarchy, d.nodes, deform_set);
    return true;
}

void save_scene_text(MyTextWriter& out, MyDictionaries& d)
{
    save_frame_rate(out, d.frame_rate);
    fix_hierarchy_for_vodove_zuzarav(d.hierarchy);
    save_hierarchy_dic(out, d.hierarchy);
    save_node_dic(out, d.nodes);
    save_pose_dic(out, "DefaultPose", d.default_poses);
    save_pose_dic(out, "BindPose", d.bind_poses);
    // PoseKey, ShapeKey, CameraKey, Vertex, Weight: records come with their extraction.
    out.blank(); // Shape
    // Polygon, UV, Normal, Color, PolygonMaterial: records come with their extraction.
    out.blank(); // Texture
    out.blank(); // Material
    out.blank(); // MeshMaterial
    out.blank(); // Camera
    out.blank(); // Light
    save_custom_property_dic(out, d.custom_properties);
    // EdgeCrease, EdgeSmoothing: records come with their extraction.
    out.blank(); // IK
}

int import_dez_scene(const std::string& input, const std::string& output, bool only_deform_bones,
                     bool import_animation, bool fix_attribute, bool triangulate, bool optimize_for_blender,
                     bool reset_mesh_origin, const std::string& smoothing_mode)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = nullptr;
    if (!load_scene(manager, scene, input.c_str()))
    {
        manager->Destroy();
        return -1;
    }
    if (triangulate)
        Triangulate_Scene(manager, scene);
    MyImportOptions options{only_deform_bones, import_animation, fix_attribute, triangulate, optimize_for_blender,
                            reset_mesh_origin, smoothing_mode};
    {
        MyDictionaries dictionaries;
        if (extract_scene(scene, options, input, dictionaries))
        {
            MyTextWriter out;
            if (out.open(output))
            {
                save_scene_text(out, dictionaries);
                out.close();
            }
        }
    }
    manager->Destroy();
    return 0;
}

} // namespace scenebridge
