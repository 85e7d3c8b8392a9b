// Vertex caches: PC2 files, the bind-space rewrite, cache paths on the import road
// and cache files, objects and deformers on the export road.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "converter/converterstate.h"
#include "converter/poses.h"
#include "converter/tests/scenefixture.h"
#include "converter/vertexcaches.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezpath.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;
using scenebridge::testing::Slurp;

namespace
{

void Spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

struct VertexCachesTest : SceneFixture
{
    void SetUp() override
    {
        SceneFixture::SetUp();
        mFolder = TempFolder();
        ASSERT_FALSE(mFolder.empty());
    }
    std::string Path(const char* name) const { return mFolder + "/" + name; }
    // A triangle whose first vertex-cache deformer plays a cache of the format.
    DezMesh* CachedMesh(const char* name, DezCache::EFileFormat format, const std::string& file, bool active = true)
    {
        DezMesh* mesh = Triangle(name);
        DezCache* cache = DezCache::Create(mScene, name);
        cache->SetCacheFileName(file.c_str(), file.c_str());
        cache->SetCacheFileFormat(format);
        DezVertexCacheDeformer* deformer = DezVertexCacheDeformer::Create(mScene, name);
        deformer->SetCache(cache);
        deformer->Active.Set(active);
        mesh->AddDeformer(deformer);
        return mesh;
    }
    std::string mFolder;
};

std::vector<PC2Point> Points(int count)
{
    std::vector<PC2Point> points;
    for (int i = 0; i < count; ++i)
        points.push_back(PC2Point{float(i), float(2 * i), float(-i)});
    return points;
}

} // namespace

// The file as written: 32-byte header, then the samples; it reads back.
TEST_F(VertexCachesTest, PC2FileWrittenAndRead)
{
    const std::string path = Path("two.pc2");
    ASSERT_TRUE(write_pc2_file(Points(6), 3, 2, path));
    const std::string bytes = Slurp(path);
    ASSERT_EQ(bytes.size(), 104u);
    EXPECT_EQ(bytes.substr(0, 12), std::string("POINTCACHE2\0", 12));
    int32_t version = 0, points = 0, samples = 0;
    float start = -1, rate = -1;
    std::memcpy(&version, bytes.data() + 12, 4);
    std::memcpy(&points, bytes.data() + 16, 4);
    std::memcpy(&start, bytes.data() + 20, 4);
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::memcpy(&samples, bytes.data() + 28, 4);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(points, 3);
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(rate, 1.0f);
    EXPECT_EQ(samples, 2);
    std::vector<PC2Point> read;
    int p = 0, s = 0;
    ASSERT_TRUE(read_pc2_file(read, p, s, path));
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(read[5].y, 10.0f);
    EXPECT_FALSE(write_pc2_file(Points(5), 3, 2, path)) << "fewer points than the counts";
}

// Headers that do not hold up are refused and leave the outputs as they were.
TEST_F(VertexCachesTest, PC2HeadersChecked)
{
    const std::string good = [] {
        std::string b(32, '\0');
        std::memcpy(b.data(), "POINTCACHE2", 11);
        int32_t v = 1, p = 1, s = 1;
        std::memcpy(b.data() + 12, &v, 4);
        std::memcpy(b.data() + 16, &p, 4);
        std::memcpy(b.data() + 28, &s, 4);
        return b + std::string(12, '\0');
    }();
    auto with = [&](size_t at, int32_t value) {
        std::string b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"good", good, true},
        {"signature", "POINTCACHE3" + good.substr(11), false},
        {"version", with(12, 2), false},
        {"negative points", with(16, -1), false},
        {"negative samples", with(28, -4), false},
        {"more than the file holds", with(16, 2), false},
        {"huge counts", with(28, 0x7fffffff), false},
        {"no samples", with(28, 0), true},
        {"short header", good.substr(0, 20), false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
    {
        Spit(Path("c.pc2"), c.bytes);
        std::vector<PC2Point> points(1, PC2Point{7, 7, 7});
        int p = -9, s = -9;
        EXPECT_EQ(read_pc2_file(points, p, s, Path("c.pc2")), c.ok) << c.what;
        if (!c.ok)
        {
            EXPECT_EQ(p, -9) << c.what;
            EXPECT_EQ(points.size(), 1u) << c.what;
            EXPECT_EQ(rewrite_pc2_in_bind_space(Path("c.pc2"), DezAMatrix(), Path("o_dpc")), "") << c.what;
        }
    }
    std::vector<PC2Point> points;
    int p = 0, s = 0;
    EXPECT_FALSE(read_pc2_file(points, p, s, Path("missing.pc2")));
    // No samples of 2^31 - 1 points: nothing is allocated for them.
    std::string wide = with(28, 0);
    const int32_t most = 0x7fffffff;
    std::memcpy(wide.data() + 16, &most, 4);
    Spit(Path("wide.pc2"), wide);
    ASSERT_TRUE(read_pc2_file(points, p, s, Path("wide.pc2")));
    EXPECT_EQ(s, 0);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(Slurp(rewrite_pc2_in_bind_space(Path("wide.pc2"), DezAMatrix(), Path("o_dpc"))).size(), 32u);
    // No points in 2^31 - 1 samples: the rewrite is the header alone, made at once.
    std::string tall = with(16, 0);
    std::memcpy(tall.data() + 28, &most, 4);
    Spit(Path("tall.pc2"), tall.substr(0, 32));
    ASSERT_TRUE(read_pc2_file(points, p, s, Path("tall.pc2")));
    EXPECT_EQ(s, most);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(Slurp(rewrite_pc2_in_bind_space(Path("tall.pc2"), DezAMatrix(), Path("o_dpc"))).size(), 32u);
}

// The rewrite goes to a new file in the output's cache folder, never over a file that exists.
TEST_F(VertexCachesTest, BindSpaceRewriteLeavesTheSource)
{
    const std::string source = Path("anim.pc2");
    ASSERT_TRUE(write_pc2_file(Points(6), 3, 2, source));
    const std::string before = Slurp(source);
    DezAMatrix move;
    move.SetT(DezVector4(10, 0, 0, 0));
    EXPECT_EQ(rewrite_pc2_in_bind_space(source, move, Path("o_dpc")), Path("o_dpc/anim_bind.pc2"));
    EXPECT_EQ(Slurp(source), before);
    std::vector<PC2Point> points;
    int p = 0, s = 0;
    ASSERT_TRUE(read_pc2_file(points, p, s, Path("o_dpc/anim_bind.pc2")));
    EXPECT_EQ(points[4].x, 14.0f);
    EXPECT_EQ(points[4].y, 8.0f);
    // A second conversion makes a second file; the first stays as it is.
    const std::string first = Slurp(Path("o_dpc/anim_bind.pc2"));
    EXPECT_EQ(rewrite_pc2_in_bind_space(source, move, Path("o_dpc")), Path("o_dpc/anim_bind_1.pc2"));
    EXPECT_EQ(Slurp(Path("o_dpc/anim_bind.pc2")), first);
}

// A write cut off (by the file-size limit, in a child process) leaves no part of a
// file under the name: the rewrite's name stays free and a file written over keeps
// what it held.
TEST_F(VertexCachesTest, CutOffWritesLeaveNoPartialFile)
{
    const std::string source = Path("long.pc2");
    ASSERT_TRUE(write_pc2_file(Points(3000), 3, 1000, source));
    Spit(Path("kept.pc2"), "old");
    const std::function<void()> writes[] = {
        [&] { rewrite_pc2_in_bind_space(source, DezAMatrix(), Path("o_dpc")); },
        [&] { write_pc2_file(Points(3000), 3, 1000, Path("kept.pc2")); },
    };
    for (const auto& write : writes)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            const rlimit limit = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            write(); // SIGXFSZ ends the process at the limit
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    }
    EXPECT_NE(access(Path("o_dpc/long_bind.pc2").c_str(), F_OK), 0);
    EXPECT_EQ(Slurp(Path("kept.pc2")), "old");
}

// Import: the path of the first active cache, once per geometry; with the Blender
// option the samples are brought into bind space in a new file.
TEST_F(VertexCachesTest, CachePathsOnImport)
{
    const std::string file = Path("body.pc2");
    ASSERT_TRUE(write_pc2_file(Points(6), 3, 2, file));
    DezMesh* body = CachedMesh("Body", DezCache::eMaxPointCacheV2, file);
    Add("Twin", '-')->SetNodeAttribute(body);
    CachedMesh("Off", DezCache::eMaxPointCacheV2, file, false);
    CachedMesh("Maya", DezCache::eMayaCache, Path("anim.xml"));

    std::string text = Extract(mScene);
    EXPECT_NE(text.find("[Node,0,VertexPoseKey," + file + ",-1]\n[Node,0,VertexSpace,world,-1]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Node,0,VertexFormat,pc2,-1]\n"), std::string::npos);
    EXPECT_NE(text.find("[Node,1,VertexPoseKey," + file + ",-1]\n"), std::string::npos);
    EXPECT_EQ(text.find("[Node,2,Vertex"), text.find("[Node,2,Vertex,"));
    EXPECT_EQ(text.find("[Node,2,VertexPoseKey"), std::string::npos) << "inactive deformer";
    EXPECT_EQ(text.find("[Node,3,VertexPoseKey"), std::string::npos) << "a Maya cache that cannot be converted";

    reset_converter_state();
    MyImportOptions options;
    options.optimize_for_blender = true;
    options.bind_cache_folder = Path("out_dpc");
    text = Extract(mScene, options);
    EXPECT_NE(text.find("[Node,0,VertexPoseKey," + Path("out_dpc/body_bind.pc2") + ",-1]\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("[Node,1,VertexPoseKey," + Path("out_dpc/body_bind.pc2") + ",-1]\n"), std::string::npos);
    EXPECT_FALSE(std::ifstream(Path("out_dpc/body_bind_1.pc2")).good()) << "a shared geometry is rewritten once";
}

// A converted Maya cache is named by its PC2 file, written in the output's cache
// folder: never beside the description, never over a file there.
TEST_F(VertexCachesTest, MayaCacheConvertedToPC2)
{
    CachedMesh("Maya", DezCache::eMayaCache, Path("anim.xml"));
    {
        // A Maya cache of the triangle's three points over two frames at 30 fps.
        DezCache* writer = DezCache::Create(mScene, "writer");
        writer->SetCacheFileName(Path("anim.xml").c_str(), Path("anim.xml").c_str());
        writer->SetCacheFileFormat(DezCache::eMayaCache);
        ASSERT_TRUE(writer->OpenFileForWrite(DezCache::eMCOneFile, 30.0, "Maya", DezCache::eMCX,
                                             DezCache::eDoubleVectorArray, "positions"));
        for (int f = 0; f < 2; ++f)
        {
            double points[9] = {0, 0, 0, 1, 0, 0, 0, 1, double(f)};
            DezTime t(DezTime(141120000 / 30).Get() * f);
            ASSERT_TRUE(writer->Write(0, t, points, 3));
        }
        ASSERT_TRUE(writer->CloseFile());
        writer->Destroy();
    }
    MyImportOptions options;
    options.bind_cache_folder = Path("o_dpc");
    std::filesystem::create_directories(Path("o_dpc"));
    Spit(Path("o_dpc/anim.pc2"), "old");
    EXPECT_NE(Extract(mScene, options).find("[Node,0,VertexPoseKey," + Path("o_dpc/anim_1.pc2") + ",-1]\n"),
              std::string::npos);
    EXPECT_EQ(Slurp(Path("o_dpc/anim.pc2")), "old");
    EXPECT_FALSE(std::filesystem::exists(Path("anim.pc2")));
    std::vector<PC2Point> points;
    int p = 0, s = 0;
    ASSERT_TRUE(read_pc2_file(points, p, s, Path("o_dpc/anim_1.pc2")));
    EXPECT_EQ(p, 3);
    ASSERT_EQ(s, 2);
    EXPECT_EQ(points[5].z, 1.0f);
}

// Cache folder and file names: beside the output, never outside the folder, never
// one file for two meshes.
TEST(CacheNamesTest, FolderAndFileNames)
{
    EXPECT_EQ(cache_folder_of("/out/hero.dez"), "/out/hero_dpc");
    EXPECT_EQ(cache_folder_of("/out/sub/../hero.v2.dez"), "/out/hero.v2_dpc");
    std::set<std::string> used;
    struct Case
    {
        const char* name;
        const char* extension;
        const char* file;
    } cases[] = {
        {"Body", ".pc2", "Body.pc2"},  {"Body", ".xml", "Body.xml"}, {"Body", ".pc2", "Body_1.pc2"},
        {"a/b", ".pc2", "a_b.pc2"},    {"a_b", ".pc2", "a_b_1.pc2"}, {"..\\..\\x", ".pc2", "_.._.._x.pc2"},
        {"..", ".pc2", "_...pc2"},     {".", ".pc2", "_..pc2"},      {"", ".pc2", "_.pc2"},
        {".hidden", ".pc2", "_.hidden.pc2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cache_file_name(c.name, c.extension, used), c.file) << c.name;
}

// Export: the folder beside the output, a cache object per mesh with the file
// names and format, the deformers, and the Maya caches' files.
TEST_F(VertexCachesTest, CachesOnExport)
{
    std::string text = "[FrameRate,24.000000]\n[Hierarchy,0,MESH,Body,-1]\n[Hierarchy,1,MESH,Arm,-1]\n";
    for (const char* key : {"0", "1"})
        text += std::string("[Node,") + key + ",BindPose,,0]\n[Node," + key + ",Vertex,,0]\n[Node," + key +
                ",Polygon,Body,0]\n[Node," + key + ",VertexPoseKey,,3]\n[Node," + key + ",VertexSpace,world,-1]\n";
    text += "[Node,0,VertexFormat,mcx,-1]\n[Node,1,VertexFormat,MCX,-1]\n";
    text += "[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n";
    text += "[Vertex,0,0,3,0,0,0]\n[Vertex,0,1,3,1,0,0]\n[Vertex,0,2,3,0,1,0]\n[Polygon,0,0,1,0,1,2]\n";
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 3; ++v)
            text += "[VertexPoseKey,3," + std::to_string(f) + ",2," + std::to_string(5 + f) + "," +
                    std::to_string(v) + ",3,1,2,3,0,0,1]\n";
    MyExportOptions options;
    options.output_path = Path("hero.dez");
    ::testing::internal::CaptureStdout();
    DezScene* scene = Build(text, options);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(DezPathUtils::Exist(Path("hero_dpc").c_str()));
    ASSERT_EQ(scene->GetSrcObjectCount<DezCache>(), 2);
    for (const char* file : {"hero_dpc/Body.xml", "hero_dpc/Body.mcx"})
        EXPECT_FALSE(Slurp(Path(file)).empty()) << file;
    // "MCX" is not "mcx": the second record asks for a PC2 cache.
    EXPECT_EQ(scene->GetSrcObject<DezCache>(1)->GetCacheFileFormat(), DezCache::eMaxPointCacheV2);
    DezCache* cache = scene->GetSrcObject<DezCache>(0);
    DezString relative, absolute;
    cache->GetCacheFileName(relative, absolute);
    EXPECT_STREQ(absolute.Buffer(), Path("hero_dpc/Body.xml").c_str());
    EXPECT_STREQ(relative.Buffer(), "hero_dpc/Body.xml");
    EXPECT_EQ(cache->GetCacheFileFormat(), DezCache::eMayaCache);
    EXPECT_EQ(scene->GetSrcObjectCount<DezVertexCacheDeformer>(), 3);
    const char* names[] = {"Body", "Body_normals"};
    for (int i = 0; i < 2; ++i)
    {
        DezVertexCacheDeformer* deformer = scene->GetSrcObject<DezVertexCacheDeformer>(i);
        EXPECT_STREQ(deformer->ChannelName.Get().Buffer(), names[i]);
        EXPECT_TRUE(deformer->Active.Get());
        EXPECT_EQ(deformer->GetCache(), cache);
    }
}

// A PC2 cache file of the records' points, its samples a scene frame apart.
TEST_F(VertexCachesTest, PC2CacheWrittenOnExport)
{
    std::string text = "[FrameRate,24.000000]\n[Hierarchy,0,MESH,Body,-1]\n[Node,0,BindPose,,0]\n[Node,0,Vertex,,0]\n"
                       "[Node,0,Polygon,Body,0]\n[Node,0,VertexPoseKey,,0]\n[Node,0,VertexFormat,pc2,-1]\n"
                       "[Node,0,VertexSpace,world,-1]\n[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
                       "[Vertex,0,0,3,0,0,0]\n[Vertex,0,1,3,1,0,0]\n[Vertex,0,2,3,0,1,0]\n[Polygon,0,0,1,0,1,2]\n";
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 3; ++v)
            text += "[VertexPoseKey,0," + std::to_string(f) + ",2," + std::to_string(f + 1) + "," +
                    std::to_string(v) + ",3,1,2,3,0,0,1]\n";
    MyExportOptions options;
    options.output_path = Path("hero.dez");
    Build(text, options);
    EXPECT_EQ(Slurp(Path("hero_dpc/Body.pc2")).size(), 104u);
}

// Records are read within the counts their first records gave.
TEST(VertexPoseKeyRecordsTest, ReadWithinTheirCounts)
{
    MyDictionaries d;
    for (const char* line : {
             "[VertexPoseKey,0,1,2,7,2,3,1,2,3,4,5,6]",
             "[VertexPoseKey,0,1,2,7,3,3,1,1,1,1,1,1]",            // past the frame's point count
             "[VertexPoseKey,0,2,2,7,0,3,1,1,1,1,1,1]",            // past the set's frame count
             "[VertexPoseKey,0,0,99,6,0,-1,1,1,1,1,1,1]",          // negative point count
             "[VertexPoseKey,1,0,2000000000,1,1999999999,2000000000,1,1,1,1,1,1]", // far position
         })
        parse_scene_text_line(line, d);
    ASSERT_EQ(d.vertex_pose_keys[0].size(), 2u);
    ASSERT_EQ(d.vertex_pose_keys[0][1].poses.size(), 3u);
    EXPECT_EQ(d.vertex_pose_keys[0][1].frame, 7);
    EXPECT_EQ(d.vertex_pose_keys[0][1].poses[2].normal[2], 6.0);
    EXPECT_TRUE(d.vertex_pose_keys[0][0].poses.empty());
    EXPECT_LE(d.vertex_pose_keys[1].size(), 1u);
    EXPECT_TRUE(d.vertex_pose_keys[1].empty() || d.vertex_pose_keys[1][0].poses.empty());
}
