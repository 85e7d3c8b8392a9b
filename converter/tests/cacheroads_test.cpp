// Vertex caches through the program: a scene text file with vertex animation
// written as a DEZ file with its PC2 file or Maya cache, and read back as a scene
// text file naming a PC2 file whose samples are the input's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Runs the converter as a child process over a whole round trip inside one fresh temporary folder
// per cache format. A text scene of three frames by three vertices is exported to DEZ, and the
// result is imported twice, first plainly and then with the bind flag on. One formula supplies the
// coordinates both for the input records and for the final check of the PC2 bytes, so the two
// sides can't drift apart. The order matters: both imports read the DEZ file and the cache folder
// that the export left behind.
std::string cache_road_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Position of point v in frame f, exact in float.
float cache_road_value(int f, int v, int c)
{
    // The steps are eighths or larger, so the short decimals printed into the scene text lose
    // nothing either: vertex 2 in frame 1 is (2, 0.25, 1.25).
    const float p[3] = {0.5f * v + f, 0.25f * f, 1.0f + 0.125f * v};
    return p[c];
}

std::string cache_road_scene(const char* format)
{
    std::string t = "[FrameRate,24.000000]\n[Hierarchy,0,MESH,Body,-1]\n[Node,0,BindPose,,0]\n[Node,0,Vertex,,0]\n"
                    "[Node,0,Polygon,Body,0]\n[Node,0,VertexPoseKey,,0]\n[Node,0,VertexFormat," +
                    std::string(format) +
                    ",-1]\n[Node,0,VertexSpace,world,-1]\n[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
                    "[Vertex,0,0,3,0,0,0]\n[Vertex,0,1,3,1,0,0]\n[Vertex,0,2,3,0,1,0]\n[Polygon,0,0,1,0,1,2]\n";
    for (int f = 0; f < 3; ++f)
        for (int v = 0; v < 3; ++v)
        {
            std::ostringstream line;
            // The frame index counts from 0 but the frame label from 1: f = 2, v = 1 gives
            // [VertexPoseKey,0,2,3,3,1,3,2.5,0.5,1.125,0,0,1].
            line << "[VertexPoseKey,0," << f << ",3," << f + 1 << "," << v << ",3," << cache_road_value(f, v, 0) << ","
                 << cache_road_value(f, v, 1) << "," << cache_road_value(f, v, 2) << ",0,0,1]\n";
            t += line.str();
        }
    return t;
}

int cache_road_run(const std::filesystem::path& folder, const std::string& arguments)
{
    // Changing into the folder first lets the arguments use bare file names; appending keeps the
    // output of each run made there.
    const std::string command = "cd '" + folder.string() + "' && '" DIVIVA_SCENEBRIDGE "' " + arguments +
                                " >>stdout.log 2>>stderr.log";
    const int raw = std::system(command.c_str());
    // A shell that did not exit normally gives -1, which no exit code equals, so it can't pass for
    // success.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The path named by the scene text file's VertexPoseKey node entry.
std::string cache_road_named(const std::string& text)
{
    const std::string key = "[Node,0,VertexPoseKey,";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + key.size();
    // Reading up to the closing ",-1]" rather than the next comma keeps a path with commas whole.
    return text.substr(from, text.find(",-1]", from) - from);
}

} // namespace

TEST(CacheRoads, VertexAnimationRoundTripsThroughCacheFiles)
{
    const struct
    {
        const char* format;
        std::vector<const char*> files;
    } cases[] = {{"pc2", {"Body.pc2"}}, {"mcx", {"Body.xml", "Body.mcx"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        // mkdtemp replaces the X's in place, so it needs this writable string, not a literal.
        std::string patternText = ::testing::TempDir() + "cacheroadXXXXXX";
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::filesystem::path folder(pattern);
        std::ofstream(folder / "anim.txt") << cache_road_scene(c.format);
        ASSERT_EQ(cache_road_run(folder, "anim.txt out.dez -1 binary DEZ202000 MayaZUp False False False False False "
                                         "False False False Blender False 0 Unreal"),
                  0);
        // The log is searched too, since an open error could be printed by a run that still ends
        // with status 0.
        EXPECT_EQ(cache_road_text(folder / "stdout.log").find("File open error:"), std::string::npos);
        for (const char* file : c.files)
            EXPECT_TRUE(std::filesystem::exists(folder / "out_dpc" / file)) << file;

        for (const bool bind : {false, true})
        {
            const std::string back = bind ? "bind.txt" : "back.txt";
            ASSERT_EQ(cache_road_run(folder, "out.dez " + back + " -1 binary DEZ202000 MayaZUp False True False False "
                                             "False False False " + (bind ? "True" : "False") +
                                             " Import False 0 Unreal"),
                      0);
            const std::string named = cache_road_named(cache_road_text(folder / back));
            // The bind-space samples and a converted Maya cache go to the cache folder of
            // the text written.
            const std::filesystem::path plain = std::string(c.format) == "pc2"
                                                    ? folder / "out_dpc" / "Body.pc2"
                                                    : folder / "back_dpc" / "Body.pc2";
            EXPECT_EQ(named, (bind ? folder / "bind_dpc" / "Body_bind.pc2" : plain).string());
            // Bind-space samples differ in meaning from the input's, so only their path is
            // checked.
            if (bind)
                continue;
            const std::string bytes = cache_road_text(named);
            // A 32-byte header, then 3 frames of 3 points of 12 bytes: 140 bytes. Stopping on
            // another size keeps the copies below inside the buffer.
            ASSERT_EQ(bytes.size(), 32u + 3 * 36) << named;
            for (int f = 0; f < 3; ++f)
                for (int v = 0; v < 3; ++v)
                    for (int k = 0; k < 3; ++k)
                    {
                        float value = 0;
                        // The z of vertex 1 in frame 2 lies at 32 + 72 + 12 + 8 = 124.
                        std::memcpy(&value, bytes.data() + 32 + f * 36 + v * 12 + k * 4, 4);
                        EXPECT_EQ(value, cache_road_value(f, v, k)) << f << " " << v << " " << k;
                    }
        }
        // A failed ASSERT returns before this, leaving the folder and its logs on disk.
        std::filesystem::remove_all(folder);
    }
}
