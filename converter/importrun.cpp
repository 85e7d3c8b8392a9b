// Import run: scene file to scene text file.
#include "converter/importrun.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "converter/animextract.h"
#include "converter/cameras.h"
#include "converter/customproperty.h"
#include "converter/fileformats.h"
#include "converter/ikchains.h"
#include "converter/materials.h"
#include "converter/meshextract.h"
#include "converter/meshtext.h"
#include "converter/nodeextract.h"
#include "converter/poses.h"
#include "converter/processend.h"
#include "converter/shapes.h"
#include "converter/skins.h"
#include "converter/vertexcaches.h"
#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

// Why a scene file cannot be opened, as the file system tells it; `fallback` (the
// importer's own reason) when the file opens and holds something.
std::string open_failure_reason(const char* path, const std::string& fallback)
{
    struct stat info;
    if (::stat(path, &info) != 0)
        return std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "it is a folder";
    if (!S_ISREG(info.st_mode))
        return "it is not a regular file";
    if (std::FILE* file = std::fopen(path, "rb"))
        std::fclose(file);
    else
        return std::strerror(errno);
    if (info.st_size == 0)
        return "the file is empty";
    return fallback.empty() ? std::string("no reader takes its content") : fallback;
}

} // namespace

bool load_scene(DezManager* manager, DezScene*& scene, const char* path)
{
    std::string error;
    MyImportResult result = import_scene_file(manager, path, scene, error);
    if (result == MyImportResult::eNotOpened)
    {
        std::printf("Call to DezImporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", error.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "Cannot read \"%s\": %s; nothing was written.\n", path,
                     open_failure_reason(path, error).c_str());
        return false;
    }
    if (result == MyImportResult::eRead)
        convert_to_z_up_centimetres(scene);
    else
        std::fprintf(stderr, "Reading \"%s\" failed: %s; the text holds what was read.\n", path, error.c_str());
    return true;
}

void print_read_note(const std::string& path, std::string text, uint64_t count)
{
    // One line each: line ends and tabs inside become blanks, those at the end go;
    // other control bytes (a note may quote the file) become "?".
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (count > 1)
        text += " (" + std::to_string(count) + " times)";
    std::fprintf(stderr, "Reading \"%s\": %s\n", path.c_str(), text.c_str());
}

void print_read_notes(DezManager* manager, const std::string& path, size_t most_lines)
{
    DezUserNotification* notification = manager ? manager->GetUserNotification() : nullptr;
    const int records = notification ? notification->GetNbDetails() : 0;
    if (records <= 0)
        return;
    // One line per distinct note, in the order first met, with how often it came; only
    // the first `most_lines` notes are shown, so only those are kept with their counts.
    // The records of the others are only counted as distinct notes, after a sort, so a
    // file noting one thing per node costs no allocation per note.
    struct Note
    {
        const DezAccumulatorEntry* entry;
        int detail;
        size_t count;
    };
    using Key = std::pair<const DezAccumulatorEntry*, int>;
    std::vector<Note> notes;
    std::map<Key, size_t> shown;
    std::vector<Key> others;
    for (int i = 0; i < records; ++i)
    {
        const DezAccumulatorEntry* entry = nullptr;
        const int detail = notification->GetDetail(i, entry);
        if (!entry)
            continue;
        const Key key(entry, detail);
        auto at = shown.find(key);
        if (at != shown.end())
            ++notes[at->second].count;
        else if (notes.size() < most_lines)
        {
            shown.emplace(key, notes.size());
            notes.push_back({entry, detail, 1});
        }
        else
            others.push_back(key);
    }
    std::sort(others.begin(), others.end());
    const size_t not_shown = static_cast<size_t>(std::unique(others.begin(), others.end()) - others.begin());
    for (size_t i = 0; i < notes.size() && i < most_lines; ++i)
    {
        const Note& note = notes[i];
        const DezString* detail = note.entry->GetDetail(note.detail);
        std::string text = detail ? detail->Buffer() : "";
        if (text.empty())
            text = std::string(note.entry->GetName().Buffer()) + ": " + note.entry->GetDescription().Buffer();
        print_read_note(path, std::move(text), note.count);
    }
    if (not_shown > 0)
        std::fprintf(stderr, "Reading \"%s\": %zu more notes like these are not shown.\n", path.c_str(),
                     not_shown);
}

namespace
{

// The mesh sections of one "MESH" object, in their fixed order.
void make_mesh_records(MyDictionaries& d, const MyImportOptions& options, const std::string& key,
                       const MyContextObject& context, const MyHierarchyNodeIndex& keys,
                       MyBindPoseSources& sources, MyObjectIndexMap& object_index,
                       MySetListMap& set_list, const MyMaterialKeyMap& material_keys, MyCachePathMap& cache_paths)
{
    int index = make_vertex_dic(d.vertices, context, sources, options.optimize_for_blender, options.reset_mesh_origin,
                                object_index);
    make_node(d.nodes, key, "Vertex", "", index, context);
    index = make_weight_dic(keys, d.weights, context, object_index);
    if (index != -1)
        make_node(d.nodes, key, "Weight", "", index, context);
    for (const auto& [shape_name, shape_key] : make_shape_dic(d.shapes, context, sources, options.optimize_for_blender,
                                                              options.reset_mesh_origin, set_list))
        make_node(d.nodes, key, "Shape", shape_name, shape_key, context);
    auto [name, polygon_key] = make_polygon_dic(d.polygons, context, object_index);
    make_node(d.nodes, key, "Polygon", name, polygon_key, context);
    auto add_sets = [&](const char* entry, const MySetList& sets) {
        for (const auto& [set_name, set_index] : sets)
            make_node(d.nodes, key, entry, set_name, set_index, context);
    };
    add_sets("UV", make_uv_dic(d.polygons, polygon_key, d.uvs, context, set_list));
    add_sets("Normal", make_normal_dic(d.polygons, polygon_key, d.normals, context, sources,
                                       options.optimize_for_blender, options.reset_mesh_origin, set_list));
    add_sets("Color", make_color_dic(d.polygons, polygon_key, d.colors, context, set_list));
    auto add_optional = [&](const char* entry, int value) {
        if (value != -1)
            make_node(d.nodes, key, entry, "", value, context);
    };
    add_optional("PolygonMaterial",
                 make_polygon_material_dic(d.polygons, polygon_key, d.polygon_materials, context, object_index));
    add_optional("MeshMaterial", make_mesh_material_dic(d.mesh_materials, context, object_index, material_keys));
    add_optional("EdgeCrease", make_edge_crease_dic(d.edge_creases, context, object_index));
    if (options.smoothing_mode == "Import" || options.smoothing_mode == "DIVIVA")
    {
        if (options.smoothing_mode == "DIVIVA")
            recompute_edge_smoothing(context_mesh(context));
        add_optional("EdgeSmoothing", make_edge_smoothing_dic(d.edge_smoothings, context, object_index));
    }
    const std::string path = make_vertex_pose_key_dic(context, sources, options.optimize_for_blender,
                                                      options.reset_mesh_origin, cache_paths, options.bind_cache_folder);
    if (!path.empty())
    {
        make_node(d.nodes, key, "VertexPoseKey", path, -1, context);
        make_node(d.nodes, key, "VertexFormat", "pc2", -1, context);
        make_node(d.nodes, key, "VertexSpace", "world", -1, context);
    }
}

// Names each mesh the text leaves out because it holds no polygon (its points alone
// make no object of the text), so that a file whose faces were all lost on the way
// (damaged, without area, cut away by triangulation) never ends as a quiet empty scene.
void note_meshes_without_polygons(const std::vector<MyContextObject>& list, const std::string& input_path)
{
    constexpr size_t kNamed = 10;
    size_t count = 0;
    for (const MyContextObject& context : list)
    {
        const DezNodeAttribute* attribute = context.attribute;
        if (!attribute || attribute->GetAttributeType() != DezNodeAttribute::eMesh ||
            static_cast<const DezMesh*>(attribute)->GetPolygonCount() > 0)
            continue;
        if (++count <= kNamed)
            print_read_note(input_path,
                            "The mesh of node \"" + std::string(context.node ? context.node->GetName() : "") +
                                "\" holds no polygon: it is left out of the text",
                            1);
    }
    if (count > kNamed)
        print_read_note(input_path,
                        std::to_string(count - kNamed) + " more meshes hold no polygon and are left out of the text",
                        1);
}

// The scene of the records' nodes.
DezScene* scene_of(const MyHierarchyDic& hierarchy)
{
    for (const auto& [key, record] : hierarchy)
        if (record.context.node)
            return record.context.node->GetScene();
    return nullptr;
}

} // namespace

void make_generic_node_dic(MyDictionaries& d, const MyImportOptions& options, const std::string& input_path)
{
    MyTexturePathMap texture_paths;
    MyMaterialKeyMap material_keys;
    for (const auto& [key, record] : d.hierarchy)
        if (record.type == "MESH")
            make_material_dic(d.materials, d.textures, record.context, input_path.c_str(), texture_paths,
                              material_keys, d.custom_properties);
    MyObjectIndexMap object_index;
    MySetListMap set_list;
    MyCachePathMap cache_paths;
    MyBindPoseSources sources(d.hierarchy);
    const MyIKIndex ik_index(scene_of(d.hierarchy));
    // The records' keys by node, for the skins' bones and the chains' effectors.
    const MyHierarchyNodeIndex keys(d.hierarchy);
    // Every pose at time 0 first, then everything at the static values: the
    // evaluator starts over whenever the time it is asked for changes. The poses go
    // straight into their dictionary (no object's later records read another's pose).
    std::vector<int> defaults;
    defaults.reserve(d.hierarchy.size());
    for (const auto& [key, record] : d.hierarchy)
        defaults.push_back(add_pose(d.default_poses, default_pose_matrix(record.context, sources)));
    size_t position = 0;
    MyNodeDic::iterator entries_at = d.nodes.begin();
    for (const auto& [key, record] : d.hierarchy)
    {
        const MyContextObject& context = record.context;
        // The records come in key order: each key's node entries are found or placed
        // next to the previous key's, without a search of the whole dictionary.
        entries_at = d.nodes.try_emplace(entries_at, key);
        MyNodeEntries& entries = entries_at->second;
        make_node(entries, "Visibility", "", context.node && context.node->GetVisibility() ? 1 : 0, context);
        int index = defaults[position++];
        make_node(entries, "DefaultPose", "", index, context);
        if (options.optimize_for_blender)
            adjust_pose_for_blender(d.default_poses, index, false, record.type, key, context,
                                    options.reset_mesh_origin, sources);
        index = make_bind_pose_dic(d.bind_poses, record.type, context, sources);
        make_node(entries, "BindPose", "", index, context);
        if (options.optimize_for_blender)
            adjust_pose_for_blender(d.bind_poses, index, true, record.type, key, context, options.reset_mesh_origin,
                                    sources);
        if (record.type == "MESH")
            make_mesh_records(d, options, key, context, keys, sources, object_index, set_list, material_keys,
                              cache_paths);
        else if (record.type == "CAMERA")
            make_node(entries, "Camera", "", make_camera_dic(d.cameras, context, object_index), context);
        else if (record.type == "LIGHT")
            make_node(entries, "Light", "", make_light_dic(d.lights, context, object_index), context);
        else if (record.type == "BONE")
        {
            index = make_ik_dic(keys, d.iks, context, object_index, ik_index);
            if (index != -1)
                make_node(entries, "IK", "", index, context);
        }
        if (record.type != "ARMATURE")
        {
            index = make_custom_property_dic(d.custom_properties, context.node);
            if (index != -1)
                make_node(entries, "CustomProperty", "", index, context);
        }
    }
}

bool extract_scene(DezScene* scene, const MyImportOptions& options, const std::string& input_path,
                   MyDictionaries& d)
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
    fix_none_attributes_and_get_deform_nodes(root, deform_set);
    if (options.fix_attribute)
        fix_all_attributes(root, deform_set, fixed_set);
    std::vector<MyContextObject> list;
    get_all_context_objects(root, list, options.only_deform_bones, deform_set);
    make_hierarchy_dic(d.hierarchy, list, fixed_set);
    note_meshes_without_polygons(list, input_path);
    make_generic_node_dic(d, options, input_path);
    mark_all_deform_bones(d.hierarchy, d.nodes, deform_set);
    if (options.import_animation)
    {
        MyAnimation animation;
        init_animation(animation, scene->GetDezManager(), scene);
        animation.file_name = input_path;
        struct stat info;
        animation.file_bytes = ::stat(input_path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
        // Shape and camera keys take their own pairs; the bind-pose memos are the process's.
        MyObjectIndexMap object_index;
        MyBindPoseSources sources(d.hierarchy);
        make_pose_key_node_dic(d, animation, object_index, sources, options.optimize_for_blender,
                               options.reset_mesh_origin);
    }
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
    // A dictionary holds lists read from a text or lists sampled from a scene.
    save_pose_key_dic(out, d.pose_keys);
    save_pose_key_dic(out, d.sampled_pose_keys);
    save_shape_key_dic(out, d.shape_keys);
    save_camera_key_dic(out, d.camera_keys);
    save_vertex_dic(out, d.vertices);
    save_weight_dic(out, d.weights);
    save_shape_dic(out, d.shapes);
    save_polygon_dic(out, d.polygons);
    save_uv_dic(out, d.uvs, d.polygons);
    save_normal_dic(out, d.normals, d.polygons);
    save_color_dic(out, d.colors, d.polygons);
    save_polygon_material_dic(out, d.polygon_materials);
    save_texture_dic(out, d.textures);
    save_material_dic(out, d.materials);
    save_mesh_material_dic(out, d.mesh_materials);
    save_camera_dic(out, d.cameras);
    save_light_dic(out, d.lights);
    save_custom_property_dic(out, d.custom_properties);
    save_edge_crease_dic(out, d.edge_creases);
    save_edge_smoothing_dic(out, d.edge_smoothings);
    save_ik_dic(out, d.iks);
}

namespace
{

// Whether both paths name one file (through links, hard links and ".." alike).
bool same_file(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

namespace
{

// A folder a run writes into (the output's cache folder) and what it held before the
// run: a run that writes no text removes what it added there, the folder itself when
// the run made it. With `media`, a run that writes no text removes the media files and
// folders it made itself (known by device and inode, a folder only once empty: another
// run may be using the media folder) and the private folders it made in the
// temporary folder in place of the media folder.
class MyRunFolderGuard
{
public:
    MyRunFolderGuard(const std::string& folder, bool media)
        : mFolder(folder), mPrivateBefore(media ? DezPrivateTempFoldersMade().size() : SIZE_MAX),
          mMadeBefore(media ? DezEntriesMadeCount() : SIZE_MAX)
    {
        namespace fs = std::filesystem;
        if (mFolder.empty())
            return;
        std::error_code error;
        // A missing folder sets `error` too: only the listing's failure counts.
        const fs::file_status status = fs::symlink_status(mFolder, error);
        error.clear();
        mExisted = fs::exists(status);
        // A link or a file of that name is not a folder this run could add to.
        mWatched = !mExisted || fs::is_directory(status);
        if (mExisted && mWatched)
            for (fs::directory_iterator it(mFolder, error), end; !error && it != end; it.increment(error))
                mBefore.insert(it->path().filename().string());
        if (error)
            mWatched = false;
    }
    MyRunFolderGuard(const MyRunFolderGuard&) = delete;
    MyRunFolderGuard& operator=(const MyRunFolderGuard&) = delete;
    ~MyRunFolderGuard()
    {
        if (mKept)
            return;
        namespace fs = std::filesystem;
        try
        {
            if (mMadeBefore != SIZE_MAX)
                DezRemoveEntriesMadeSince(mMadeBefore);
            std::error_code error;
            // Made by this run with a name nobody else could choose; a link is never followed.
            const std::vector<std::string> made =
                mPrivateBefore != SIZE_MAX ? DezPrivateTempFoldersMade() : std::vector<std::string>();
            for (size_t i = mPrivateBefore; i < made.size(); ++i)
            {
                const fs::path path = fs::path(made[i]).parent_path(); // without its trailing "/"
                if (fs::is_directory(fs::symlink_status(path, error)))
                    fs::remove_all(path, error);
            }
            if (!mWatched)
                return;
            // Only a real folder: never what a link planted since points to.
            if (!fs::is_directory(fs::symlink_status(mFolder, error)))
                return;
            if (!mExisted)
            {
                fs::remove_all(mFolder, error);
                return;
            }
            std::vector<fs::path> added;
            for (fs::directory_iterator it(mFolder, error), end; !error && it != end; it.increment(error))
                if (!mBefore.count(it->path().filename().string()))
                    added.push_back(it->path());
            for (const fs::path& path : added)
                fs::remove_all(path, error);
        }
        catch (...)
        {
            // Left as it is when even its names do not fit in memory.
        }
    }
    /// The run succeeded: what it extracted stays.
    void keep() { mKept = true; }

private:
    std::string mFolder;
    bool mExisted = false;
    bool mWatched = false;
    bool mKept = false;
    std::set<std::string> mBefore;
    size_t mPrivateBefore;
    size_t mMadeBefore;
};

} // namespace

int import_dez_scene(const std::string& input, const std::string& output, bool only_deform_bones,
                     bool import_animation, bool fix_attribute, bool triangulate, bool optimize_for_blender,
                     bool reset_mesh_origin, const std::string& smoothing_mode)
{
    if (same_file(input, output))
    {
        std::fprintf(stderr, "Cannot write \"%s\": it is the input file \"%s\"; nothing was written.\n",
                     output.c_str(), input.c_str());
        return -1;
    }
    // An existing output this run may not replace is refused before anything is read.
    begin_output_watch();
    if (!output_replaceable(output))
        return -1;
    MyRunFolderGuard media(std::string(), true);
    const std::string cache_folder = bind_cache_folder(output);
    MyRunFolderGuard caches(cache_folder, false);
    DezManager* manager = DezManager::Create();
    // The readers note here what they drop or cut; the notes are printed after the read.
    DezUserNotification::Create(manager, DezString(""), DezString(""));
    DezScene* scene = nullptr;
    if (!load_scene(manager, scene, input.c_str()))
    {
        destroy_unless_exiting(manager);
        return -1;
    }
    print_read_notes(manager, input, kMostReadNotes);
    if (triangulate)
        Triangulate_Scene(manager, scene);
    MyImportOptions options{only_deform_bones,    import_animation,  fix_attribute,  triangulate,
                            optimize_for_blender, reset_mesh_origin, smoothing_mode, cache_folder};
    int status = 0;
    auto dictionaries = std::make_unique<MyDictionaries>();
    try
    {
        if (extract_scene(scene, options, input, *dictionaries))
        {
            // A text that cannot be written fails the run, as a failed export does: the
            // reason goes to standard error, a file already at the output path stays as
            // it was, and the media this run extracted go.
            MyTextWriter out;
            bool written = out.open(output);
            if (written)
            {
                save_scene_text(out, *dictionaries);
                written = out.close();
            }
            if (!written)
            {
                const int error = errno;
                if (!print_output_refusal(output, out.non_finite_record()))
                    std::fprintf(stderr, "Cannot write \"%s\": %s\n", output.c_str(), std::strerror(error));
                status = -1;
            }
        }
    }
    catch (const MyAnimationTooLarge& failure)
    {
        std::fprintf(stderr, "Cannot convert \"%s\": %s; \"%s\" was not written.\n", input.c_str(), failure.what(),
                     output.c_str());
        status = -1;
    }
    // The text is closed and published (or left unwritten) by now; the guards below
    // are outside the scene model and keep doing their work.
    if (leave_memory_at_exit())
        (void)dictionaries.release();
    else
        dictionaries.reset();
    destroy_unless_exiting(manager);
    if (status == 0)
    {
        media.keep();
        caches.keep();
    }
    return status;
}

} // namespace scenebridge
