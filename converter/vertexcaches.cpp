// Vertex caches and PC2 files.
#include "converter/vertexcaches.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/animextract.h"
#include "converter/converterstate.h"
#include "converter/meshtext.h"
#include "converter/nodebuild.h"
#include "converter/poses.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/objects/dezfileutils.h"

namespace scenebridge
{

using namespace diviva;

static_assert(sizeof(PC2Point) == 12, "a PC2 point is three packed floats");
static_assert(std::endian::native == std::endian::little, "PC2 files are little-endian, read and written as is");

namespace
{

constexpr char kSignature[12] = {'P', 'O', 'I', 'N', 'T', 'C', 'A', 'C', 'H', 'E', '2', '\0'};

struct MyFileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using MyFile = std::unique_ptr<std::FILE, MyFileCloser>;

// A cache file the scene names, opened once and read from the descriptor checked: a
// regular file that is no pseudo-file (a pipe put there never blocks the run).
MyFile open_named_cache(const std::string& path)
{
    const int fd = DezOpenPublishableFile(path.c_str(), "read");
    MyFile file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (fd >= 0 && !file)
        ::close(fd);
    return file;
}

// A new file with a unique name beside `path` (so a rename stays in one folder),
// with the permissions a newly created file gets; its name goes to `temp`. When
// `replacing`, an existing `path` the file may not replace is refused first.
MyFile create_temporary_beside(const std::string& path, std::string& temp, bool replacing)
{
    const int fd = diviva::CreateFileBeside(path, temp, replacing);
    if (fd < 0)
        return MyFile();
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file)
    {
        ::close(fd);
        std::remove(temp.c_str());
        temp.clear();
    }
    return MyFile(file);
}

// Gives the finished temporary file the name `path` unless a file of that name
// exists; false (the temporary file kept) when the name is taken or cannot be given.
bool rename_without_replacing(const std::string& temp, const std::string& path, bool& taken)
{
    taken = false;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
    {
        taken = errno == EEXIST;
        return false;
    }
    // A file system without that kind of rename: a second link fails as well when
    // the name exists.
    if (::link(temp.c_str(), path.c_str()) != 0)
    {
        taken = errno == EEXIST;
        return false;
    }
    std::remove(temp.c_str());
    return true;
}

void put_header(unsigned char (&header)[kPC2HeaderSize], int32_t point_count, int32_t sample_count)
{
    const int32_t version = 1;
    const float start = 0.0f;
    const float rate = 1.0f;
    std::memcpy(header, kSignature, 12);
    std::memcpy(header + 12, &version, 4);
    std::memcpy(header + 16, &point_count, 4);
    std::memcpy(header + 20, &start, 4);
    std::memcpy(header + 24, &rate, 4);
    std::memcpy(header + 28, &sample_count, 4);
}

bool file_size(std::FILE* file, uint64_t& size)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    size = static_cast<uint64_t>(end);
    return true;
}

} // namespace

bool write_pc2_file(const std::vector<PC2Point>& points, int point_count, int sample_count, const std::string& path)
{
    if (point_count < 0 || sample_count < 0)
        return false;
    const uint64_t total = static_cast<uint64_t>(point_count) * static_cast<uint64_t>(sample_count);
    if (points.size() < total)
        return false;
    // Written beside and renamed when whole: a failed write leaves the file at `path`
    // as it was.
    std::string temp;
    MyFile file = create_temporary_beside(path, temp, true);
    if (!file)
        return false;
    unsigned char header[kPC2HeaderSize];
    put_header(header, point_count, sample_count);
    bool ok = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header;
    ok = ok && std::fwrite(points.data(), sizeof(PC2Point), total, file.get()) == total;
    ok = std::fclose(file.release()) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

bool read_pc2_header(std::FILE* file, int32_t& point_count, int32_t& sample_count)
{
    uint64_t size = 0;
    unsigned char header[kPC2HeaderSize];
    if (!file_size(file, size) || size < kPC2HeaderSize || std::fread(header, 1, sizeof header, file) != sizeof header)
        return false;
    int32_t version = 0;
    std::memcpy(&version, header + 12, 4);
    std::memcpy(&point_count, header + 16, 4);
    std::memcpy(&sample_count, header + 28, 4);
    if (std::memcmp(header, kSignature, 12) != 0 || version != 1 || point_count < 0 || sample_count < 0)
        return false;
    // Both counts are below 2^31: the product of the three fits 64 bits.
    const uint64_t data = 12u * static_cast<uint64_t>(point_count) * static_cast<uint64_t>(sample_count);
    return kPC2HeaderSize + data <= size;
}

bool read_pc2_file(std::vector<PC2Point>& points, int& point_count, int& sample_count, const std::string& path)
{
    MyFile file(open_named_cache(path));
    int32_t p = 0;
    int32_t s = 0;
    if (!file || !read_pc2_header(file.get(), p, s))
        return false;
    // The size check has shown that the file holds this many points.
    const size_t total = static_cast<size_t>(p) * static_cast<size_t>(s);
    std::vector<PC2Point> read(total);
    if (std::fread(read.data(), sizeof(PC2Point), total, file.get()) != total)
        return false;
    points.swap(read);
    point_count = p;
    sample_count = s;
    return true;
}

namespace
{

// Names the finished file `temp` in `folder` "<stem of source><suffix>.pc2", or with
// "_1" ... when that exists: a file of the name is never written over. The name
// given, or empty (the temporary file removed).
std::string publish_in(const std::string& folder, const std::string& source, const std::string& temp,
                       const char* suffix)
{
    const size_t slash = source.find_last_of('/');
    std::string stem = slash == std::string::npos ? source : source.substr(slash + 1);
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        stem.resize(dot);
    if (stem.empty())
        stem = "cache";
    std::string path;
    for (int n = 0; n < 1000; ++n)
    {
        path.assign(folder).append("/").append(stem).append(suffix);
        if (n)
            path.append("_").append(std::to_string(n));
        path.append(".pc2");
        bool taken = false;
        if (rename_without_replacing(temp, path, taken))
            return path;
        if (!taken)
            break;
    }
    std::remove(temp.c_str());
    return std::string();
}

} // namespace

std::string bind_cache_folder(const std::string& output)
{
    const DezString full = DezPathUtils::Resolve(output.c_str());
    std::string folder = DezPathUtils::GetFolderName(full.Buffer()).Buffer();
    std::string name = DezPathUtils::GetFileName(full.Buffer(), false).Buffer();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/" + name + "_dpc";
}

std::string rewrite_pc2_in_bind_space(const std::string& source, const DezAMatrix& matrix, const std::string& folder)
{
    MyFile in(open_named_cache(source));
    int32_t p = 0;
    int32_t s = 0;
    if (!in || !read_pc2_header(in.get(), p, s))
        return std::string();
    // The output's own cache folder, never the folder of a file the input names; a
    // link in its place is not followed.
    if (folder.empty() || !DezCreateFolderNoFollow(folder.c_str()))
    {
        std::fprintf(stderr, "The samples of \"%s\" stay in object space: \"%s\" cannot be used.\n", source.c_str(),
                     folder.c_str());
        return std::string();
    }
    // Written under a temporary name in that folder and named when whole.
    std::string temp;
    MyFile out = create_temporary_beside(folder + "/bind", temp, false);
    if (!out)
        return std::string();
    unsigned char header[kPC2HeaderSize];
    put_header(header, p, s);
    bool ok = std::fwrite(header, 1, sizeof header, out.get()) == sizeof header;
    // Without samples the header proves nothing about P: allocate only for a sample the file holds.
    std::vector<PC2Point> sample(s > 0 ? static_cast<size_t>(p) : 0);
    // Without points the header proves nothing about S: empty samples are not walked.
    for (int32_t k = 0; ok && !sample.empty() && k < s; ++k)
    {
        ok = std::fread(sample.data(), sizeof(PC2Point), sample.size(), in.get()) == sample.size();
        for (PC2Point& point : sample)
        {
            const DezVector4 v = matrix.MultT(DezVector4(point.x, point.y, point.z, 1.0));
            point = PC2Point{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
        }
        ok = ok && std::fwrite(sample.data(), sizeof(PC2Point), sample.size(), out.get()) == sample.size();
    }
    ok = std::fclose(out.release()) == 0 && ok;
    if (!ok)
    {
        std::remove(temp.c_str());
        return std::string();
    }
    return publish_in(folder, source, temp, "_bind");
}

namespace
{

// The samples of a Maya cache as a PC2 file in the output's own cache folder, named
// after its description ("<stem>.pc2", "<stem>_1.pc2" ... when taken): never beside
// a file the input names, never over an existing file, never through a link. The
// name written, or empty.
std::string convert_maya_cache(DezCache& cache, double rate, const std::string& description,
                               const std::string& folder)
{
    if (folder.empty())
        return std::string();
    struct stat info;
    const bool existed = ::lstat(folder.c_str(), &info) == 0;
    if (!DezCreateFolderNoFollow(folder.c_str()))
    {
        std::fprintf(stderr, "The Maya cache \"%s\" is not converted: \"%s\" cannot be used.\n",
                     description.c_str(), folder.c_str());
        return std::string();
    }
    // A fresh file of the folder holds the conversion until it takes its name.
    std::string temp;
    const int fd = diviva::CreateFileBeside(folder + "/maya", temp, false);
    DezStatus status;
    const bool converted =
        fd >= 0 && ::close(fd) == 0 && cache.ConvertFromMCToPC2(rate, 0, &status, nullptr, temp.c_str());
    const std::string path = converted ? publish_in(folder, description, temp, "") : std::string();
    if (!converted && !temp.empty())
        std::remove(temp.c_str());
    // A folder made for a file that never came goes again (only while empty).
    if (path.empty() && !existed)
        ::rmdir(folder.c_str());
    return path;
}

} // namespace

// ---- Import road

std::string make_vertex_pose_key_dic(const MyContextObject& context, MyBindPoseSources& sources,
                                     bool optimize_for_blender, bool reset_mesh_origin, MyCachePathMap& cache_paths,
                                     const std::string& cache_folder)
{
    const std::pair<std::string, const void*> pair{"VertexPoseKey", context.attribute};
    auto known = cache_paths.find(pair);
    if (known != cache_paths.end())
        return known->second;
    DezAMatrix m;
    if (optimize_for_blender)
    {
        m = calculate_mesh_bind_pose(sources, context.node);
        if (!reset_mesh_origin)
            m.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
    }
    std::string path;
    auto* geometry = dynamic_cast<DezGeometry*>(context.attribute);
    auto* deformer = geometry && geometry->GetDeformerCount(DezDeformer::eVertexCache) > 0
                         ? dynamic_cast<DezVertexCacheDeformer*>(geometry->GetDeformer(0, DezDeformer::eVertexCache))
                         : nullptr;
    DezCache* cache = deformer ? deformer->GetCache() : nullptr;
    if (cache && deformer->Active.Get())
    {
        DezString relative;
        DezString absolute;
        cache->GetCacheFileName(relative, absolute);
        const std::string name = absolute.Buffer();
        if (cache->GetCacheFileFormat() == DezCache::eMaxPointCacheV2)
            path = name;
        else if (cache->GetCacheFileFormat() == DezCache::eMayaCache)
        {
            DezScene* scene = context.node ? context.node->GetScene() : nullptr;
            const double rate = 1.0 / scene_frame_period(scene).GetSecondDouble();
            path = convert_maya_cache(*cache, rate, name, cache_folder);
        }
    }
    if (optimize_for_blender && !path.empty())
    {
        // The transformed samples go to a new file; without one the source stays named.
        std::string rewritten = rewrite_pc2_in_bind_space(path, m, cache_folder);
        if (!rewritten.empty())
            path = rewritten;
    }
    cache_paths[pair] = path;
    return path;
}

void parse_vertex_pose_key_dic(MyDictionaries& d, const std::vector<std::string>& f)
{
    const int set = read_int(f[1]);
    const int32_t frame_position = read_int(f[2]);
    auto found = d.vertex_pose_keys.find(set);
    const size_t frames_size = found == d.vertex_pose_keys.end() ? 0 : found->second.size();
    if (!accept_list_record(d.declared_counts, eVertexPoseKeyList, set, frame_position, read_int(f[3]), frames_size))
        return;
    const int32_t vertex = read_int(f[5]);
    auto [declared, added] = d.declared_pose_counts.try_emplace({set, frame_position}, read_int(f[6]));
    if (added && declared->second < 0)
    {
        d.declared_pose_counts.erase(declared);
        return;
    }
    std::vector<MyVertexPoseKey>& frames = found == d.vertex_pose_keys.end() ? d.vertex_pose_keys[set] : found->second;
    if (static_cast<size_t>(frame_position) >= frames.size())
        frames.resize(static_cast<size_t>(frame_position) + 1);
    MyVertexPoseKey& frame = frames[static_cast<size_t>(frame_position)];
    const size_t reach = frame.poses.size() + std::max<size_t>(frame.poses.size(), 4096);
    if (vertex < 0 || vertex >= declared->second || static_cast<size_t>(vertex) >= reach)
        return;
    if (static_cast<size_t>(vertex) >= frame.poses.size())
        frame.poses.resize(static_cast<size_t>(vertex) + 1);
    frame.frame = read_int(f[4]);
    MyVertexPose& pose = frame.poses[static_cast<size_t>(vertex)];
    pose.position = DezDouble3(read_double(f[7]), read_double(f[8]), read_double(f[9]));
    pose.normal = DezDouble3(read_double(f[10]), read_double(f[11]), read_double(f[12]));
}

// ---- Export road

std::string cache_folder_of(const std::string& output_path)
{
    const DezString resolved = DezPathUtils::Resolve(output_path.c_str());
    const std::string folder = DezPathUtils::GetFolderName(resolved.Buffer()).Buffer();
    const std::string name = DezPathUtils::GetFileName(resolved.Buffer(), false).Buffer();
    return DezPathUtils::Clean((folder + "/" + name + "_dpc").c_str()).Buffer();
}

std::string cache_file_name(const std::string& mesh_name, const char* extension, std::set<std::string>& used)
{
    std::string name = mesh_name;
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    if (name.empty() || name.front() == '.')
        name.insert(std::string::size_type(0), 1, '_');
    std::string file = name + extension;
    for (int n = 1; !used.insert(file).second; ++n)
        file.assign(name).append("_").append(std::to_string(n)).append(extension);
    return file;
}

namespace
{

void report_open_error(const DezStatus& status)
{
    std::printf("File open error: %s\n", status.GetErrorString());
}

// Writes the frames into the open cache; false on the first failed write.
bool write_cache_frames(DezCache* cache, bool maya, const std::string& name, DezMesh* mesh,
                        const std::vector<MyVertexPoseKey>& frames, size_t point_count, DezTime start, DezTime end,
                        DezTime step, bool transform, const DezAMatrix& m, const DezAMatrix& normal_matrix,
                        unsigned int normal_channel)
{
    DezStatus status;
    const int position_channel = cache->GetChannelIndex(name.c_str(), &status);
    std::vector<double> positions(point_count * 3);
    std::vector<float> normals;
    for (size_t k = 0; k < frames.size(); ++k)
    {
        DezTime t = start + step * static_cast<int>(k);
        if (!(t < end))
            break;
        const std::vector<MyVertexPose>& poses = frames[k].poses;
        for (size_t v = 0; v < point_count; ++v)
        {
            // A frame with fewer poses than the first gives the origin for the rest.
            const DezDouble3 p = v < poses.size() ? poses[v].position : DezDouble3(0, 0, 0);
            DezVector4 point(p[0], p[1], p[2], 1.0);
            if (transform)
                point = m.MultT(point);
            for (int c = 0; c < 3; ++c)
                positions[v * 3 + static_cast<size_t>(c)] = point[c];
        }
        if (!maya)
        {
            // A PC2 sample is one call: no time bracket around it.
            if (!cache->Write(static_cast<unsigned int>(k), positions.data(), &status))
                return false;
            continue;
        }
        if (!cache->BeginWriteAt(t, &status))
            return false;
        normals.clear();
        const int polygons = mesh ? mesh->GetPolygonCount() : 0;
        for (int p = 0; p < polygons; ++p)
            for (int c = 0; c < mesh->GetPolygonSize(p); ++c)
            {
                const int point = mesh->GetPolygonVertex(p, c);
                const DezDouble3 n = point >= 0 && static_cast<size_t>(point) < poses.size()
                                         ? poses[static_cast<size_t>(point)].normal
                                         : DezDouble3(0, 0, 0);
                DezVector4 normal(n[0], n[1], n[2], 1.0);
                if (transform)
                {
                    normal = normal_matrix.MultT(normal);
                    normal.Normalize();
                }
                normals.insert(normals.end(), {static_cast<float>(normal[0]), static_cast<float>(normal[1]),
                                               static_cast<float>(normal[2])});
            }
        if (!cache->Write(position_channel, t, positions.data(), static_cast<unsigned int>(point_count), &status) ||
            !cache->Write(static_cast<int>(normal_channel), t, normals.data(),
                          static_cast<unsigned int>(normals.size() / 3), &status))
            return false;
        if (!cache->EndWriteAt(&status))
            return false;
    }
    return true;
}

} // namespace

void create_vertex_pose_key_dic(DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes,
                                const MyPoseDic& bind_poses,
                                const std::map<int, std::vector<MyVertexPoseKey>>& vertex_pose_keys,
                                const char* output_path, bool optimize_for_game, bool reset_mesh_origin)
{
    // Without an output file there is no folder beside it to write into.
    if (!output_path || !*output_path)
        return;
    const std::string folder = cache_folder_of(output_path);
    const std::string output_folder = DezPathUtils::GetFolderName(DezPathUtils::Resolve(output_path).Buffer()).Buffer();
    std::set<std::string> used;
    bool folder_made = false;
    // One frame step and the sampling rate are the scene's own.
    const DezTime step = scene_frame_period(scene);
    const double rate = 1.0 / step.GetSecondDouble();
    for (const auto& [key, record] : hierarchy)
    {
        if (record.type != "MESH")
            continue;
        const MyNode* object = find_node_entry(nodes, key, "Object");
        auto* mesh = object ? dynamic_cast<DezMesh*>(object->context.attribute) : nullptr;
        const MyNode* frames_entry = find_node_entry(nodes, key, "VertexPoseKey");
        const MyNode* format_entry = find_node_entry(nodes, key, "VertexFormat");
        if (!mesh || !frames_entry || !format_entry || !find_node_entry(nodes, key, "VertexSpace"))
            continue;
        DezAMatrix b;
        auto frames_found = vertex_pose_keys.find(frames_entry->value);
        if (!object_bind_matrix(nodes, bind_poses, key, b) || frames_found == vertex_pose_keys.end() ||
            frames_found->second.empty())
            continue;
        if (optimize_for_game && !reset_mesh_origin)
            b.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
        const DezAMatrix m = get_dez_pose(-1.0) * get_rotate_x_pose(-90.0) * b;
        const DezAMatrix normal_matrix = m.Inverse().Transpose();
        const bool maya = format_entry->text == "mcx";
        const std::string name = mesh->GetName();

        if (!folder_made)
        {
            if (!DezPathUtils::Create(folder.c_str()))
                return;
            folder_made = true;
        }
        const std::string file = folder + "/" + cache_file_name(name, maya ? ".xml" : ".pc2", used);
        const std::string relative =
            DezPathUtils::GetRelativeFilePath((output_folder + "/").c_str(), file.c_str()).Buffer();
        DezCache* cache = DezCache::Create(scene, name.c_str());
        if (!cache)
            continue;
        cache->SetCacheFileName(relative.c_str(), file.c_str());
        cache->SetCacheFileFormat(maya ? DezCache::eMayaCache : DezCache::eMaxPointCacheV2);
        for (const std::string& channel : maya ? std::vector<std::string>{name, name + "_normals"}
                                               : std::vector<std::string>{name})
        {
            DezVertexCacheDeformer* deformer = DezVertexCacheDeformer::Create(scene, channel.c_str());
            if (!deformer)
                continue;
            deformer->SetCache(cache);
            deformer->ChannelName.Set(DezString(channel.c_str()));
            deformer->Active.Set(true);
            mesh->AddDeformer(deformer);
        }

        auto* first = dynamic_cast<DezVertexCacheDeformer*>(mesh->GetDeformer(0, DezDeformer::eVertexCache));
        DezCache* target = first ? first->GetCache() : nullptr;
        if (!target)
            continue;
        const std::vector<MyVertexPoseKey>& frames = frames_found->second;
        const size_t points = frames.front().poses.size();
        // In 64 bits: frame numbers come from the file.
        const int64_t f0 = frames.front().frame;
        const DezTime start(step.Get() * (f0 - 1));
        const DezTime end(step.Get() * (static_cast<int64_t>(frames.size()) + f0 - 1));
        DezStatus status;
        unsigned int normal_channel = 0;
        bool opened = maya ? target->OpenFileForWrite(DezCache::eMCOneFile, rate, name.c_str(), DezCache::eMCX,
                                                      DezCache::eDoubleVectorArray, "positions", &status) &&
                                 target->AddChannel((name + "_normals").c_str(), DezCache::eFloatVectorArray,
                                                    "normals", normal_channel, &status)
                           : target->OpenFileForWrite(0.0, rate, static_cast<unsigned int>(frames.size()),
                                                      static_cast<unsigned int>(points), &status);
        if (!opened)
        {
            report_open_error(status);
            return;
        }
        write_cache_frames(target, maya, name, mesh, frames, points, start, end, step, optimize_for_game, m,
                           normal_matrix, normal_channel);
        if (!target->CloseFile(&status))
            report_open_error(status);
    }
}

} // namespace scenebridge
