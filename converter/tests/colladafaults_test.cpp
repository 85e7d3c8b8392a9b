// COLLADA files that used to lose or misplace whole parts on the way to the scene text:
// skins sharing one mesh, scene nodes instanced again, files without a unit, texture
// coordinate indices past their array, keys between frames, compressed and deeply
// nested files. Each part's world place in the text is compared with the place the
// COLLADA rules give (skinning: the sum of weight × joint pose × inverse bind matrix ×
// bind-shape matrix × point), worked out by hand for the small fixtures.
#include "converter/tests/programrun.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace scenebridge::testing;

namespace
{

using Matrix = std::array<double, 16>; // row vectors: translation in row 3
using Point = std::array<double, 3>;

// A box as low and high corners, each axis.
struct Box
{
    Point low{1e300, 1e300, 1e300};
    Point high{-1e300, -1e300, -1e300};
    void Add(const Point& p)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            low[c] = std::min(low[c], p[c]);
            high[c] = std::max(high[c], p[c]);
        }
    }
};

Point Apply(const Point& p, const Matrix& m)
{
    Point out{};
    for (size_t c = 0; c < 3; ++c)
        out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    return out;
}

// The inverse of an affine matrix (row vectors).
Matrix Inverse(const Matrix& m)
{
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    Matrix r{};
    r[0] = (e * i - f * h) / det;
    r[1] = (c * h - b * i) / det;
    r[2] = (b * f - c * e) / det;
    r[4] = (f * g - d * i) / det;
    r[5] = (a * i - c * g) / det;
    r[6] = (c * d - a * f) / det;
    r[8] = (d * h - e * g) / det;
    r[9] = (b * g - a * h) / det;
    r[10] = (a * e - b * d) / det;
    for (size_t col = 0; col < 3; ++col)
        r[12 + col] = -(m[12] * r[col] + m[13] * r[4 + col] + m[14] * r[8 + col]);
    r[15] = 1.0;
    return r;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    const std::string inner = line.substr(1, line.size() - 2);
    for (size_t start = 0;;)
    {
        const size_t comma = inner.find(',', start);
        fields.push_back(inner.substr(start, comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

Matrix MatrixAt(const std::vector<std::string>& f, size_t first)
{
    Matrix m{};
    for (size_t i = 0; i < 16 && first + i < f.size(); ++i)
        m[i] = std::atof(f[first + i].c_str());
    return m;
}

// The records of a scene text that place meshes and bones.
struct SceneText
{
    struct Entry
    {
        std::string key, type, name;
    };
    std::vector<Entry> hierarchy;
    std::map<std::string, std::map<std::string, int>> entries; // key -> record -> number
    std::map<int, Matrix> bindPoses, defaultPoses;
    std::map<int, std::map<int, Matrix>> poseKeys; // list -> frame -> pose
    std::map<int, std::map<int, Point>> vertices;
    std::map<int, std::vector<std::vector<int>>> polygons;
    std::map<int, std::map<int, std::vector<std::pair<std::string, double>>>> weights;

    explicit SceneText(const std::string& text)
    {
        for (const std::string& line : lines_starting(text, "["))
        {
            const std::vector<std::string> f = Fields(line);
            const int n = f.size() > 1 ? std::atoi(f[1].c_str()) : 0;
            if (f[0] == "Hierarchy" && f.size() == 5)
                hierarchy.push_back({f[1], f[2], f[3]});
            else if (f[0] == "Node" && f.size() == 5)
                entries[f[1]][f[2]] = std::atoi(f[4].c_str());
            else if (f[0] == "BindPose" && f.size() == 18)
                bindPoses[n] = MatrixAt(f, 2);
            else if (f[0] == "DefaultPose" && f.size() == 18)
                defaultPoses[n] = MatrixAt(f, 2);
            else if (f[0] == "PoseKey" && f.size() == 21)
                poseKeys[n][std::atoi(f[4].c_str())] = MatrixAt(f, 5);
            else if (f[0] == "Vertex" && f.size() == 7)
                vertices[n][std::atoi(f[2].c_str())] = {std::atof(f[4].c_str()), std::atof(f[5].c_str()),
                                                        std::atof(f[6].c_str())};
            else if (f[0] == "Polygon" && f.size() > 4)
            {
                std::vector<int> corners;
                for (size_t i = 4; i < f.size(); ++i)
                    corners.push_back(std::atoi(f[i].c_str()));
                polygons[n].push_back(corners);
            }
            else if (f[0] == "Weight" && f.size() >= 6)
                for (size_t i = 4; i + 1 < f.size(); i += 2)
                    weights[n][std::atoi(f[2].c_str())].emplace_back(f[i], std::atof(f[i + 1].c_str()));
        }
    }

    // A node's pose at a frame: its pose key there, else its bind (or default) pose.
    Matrix PoseAt(const std::string& key, int frame) const
    {
        const std::map<std::string, int>& own = entries.at(key);
        if (frame >= 0 && own.count("PoseKey") && poseKeys.count(own.at("PoseKey")) &&
            poseKeys.at(own.at("PoseKey")).count(frame))
            return poseKeys.at(own.at("PoseKey")).at(frame);
        return own.count("BindPose") ? bindPoses.at(own.at("BindPose")) : defaultPoses.at(own.at("DefaultPose"));
    }

    // The world box of a mesh's used points at a frame (-1: at bind), skinned by its weights.
    Box WorldBox(const std::string& key, int frame) const
    {
        const std::map<std::string, int>& own = entries.at(key);
        const int set = own.at("Vertex");
        const bool skinned = own.count("Weight") > 0;
        const Matrix place = skinned ? bindPoses.at(own.at("BindPose")) : defaultPoses.at(own.at("DefaultPose"));
        Box box;
        for (const std::vector<int>& polygon : polygons.at(own.at("Polygon")))
            for (int corner : polygon)
            {
                const Point bound = Apply(vertices.at(set).at(corner), place);
                if (!skinned)
                {
                    box.Add(bound);
                    continue;
                }
                Point world{};
                for (const auto& [joint, weight] : weights.at(own.at("Weight")).at(corner))
                {
                    const Point moved =
                        Apply(Apply(bound, Inverse(bindPoses.at(entries.at(joint).at("BindPose")))), PoseAt(joint, frame));
                    for (size_t c = 0; c < 3; ++c)
                        world[c] += weight * moved[c];
                }
                box.Add(world);
            }
        return box;
    }

    size_t Triangles(const std::string& key) const
    {
        size_t count = 0;
        for (const std::vector<int>& polygon : polygons.at(entries.at(key).at("Polygon")))
            count += polygon.size() == 3 ? 1 : 0;
        return count;
    }
};

std::string Fixture(const std::string& name)
{
    return std::string(DIVIVA_TESTDATA "/collada/") + name;
}

// Imports the file into "out.txt" of the folder.
RunResult Import(const TempFolder& folder, const std::string& input)
{
    return run_program(import_arguments(input, "out.txt"), folder.path.string());
}

// Writes `data` gzip-compressed to `path`, as `members` members one after the other.
void WriteGzip(const std::filesystem::path& path, const std::string& data, int members = 1)
{
    std::string member;
    {
        const std::filesystem::path one = path.string() + ".member";
        gzFile file = gzopen(one.c_str(), "wb9");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(gzwrite(file, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
        gzclose(file);
        member = file_contents(one);
        std::filesystem::remove(one);
    }
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < members; ++i)
        out << member;
}

} // namespace

// Each mesh of each fixture, in hierarchy order: its name, triangles and world box at
// bind and, for a skin, at a keyed frame (frame 16 is 0.5 s at 30 frames a second).
TEST(ColladaFaultRoads, EveryPartLandsWhereTheRulesPutIt)
{
    struct Part
    {
        const char* name;
        size_t triangles;
        Box bind;
        int frame = -1;
        Box atFrame{};
    };
    struct Case
    {
        const char* file;
        std::vector<Part> parts;
        const char* note = ""; // what the run says it dropped or changed
    };
    const Box cube{{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}};
    const Case cases[] = {
        // Two skins over one mesh, centimetres: the left limb's joint rises 3 cm in 1 s.
        {"shared_skin.dae",
         {{"limbL", 2, {{0.05, 0, 0}, {0.06, 0.01, 0}}, 16, {{0.05, 0.015, 0}, {0.06, 0.025, 0}}},
          {"limbR",
           2,
           {{-0.05, 0, 0.02}, {-0.04, 0.01, 0.02}},
           16,
           {{-0.05, 0, 0.02}, {-0.04, 0.01, 0.02}}}}},
        // The teapot node and its copy under the shelf; the loop's instance of itself is refused.
        {"instanced_scene_node.dae",
         {{"teapot", 12, {{-0.5, -0.5, 0.5}, {0.5, 0.5, 1.5}}},
          {"teapot", 12, {{9.5, -0.5, 0.5}, {10.5, 0.5, 1.5}}},
          {"loop", 12, {{-0.5, 4.5, -0.5}, {0.5, 5.5, 0.5}}}},
         "The node \"loop\" instantiates itself"},
        // The cup nested in the table, and its copy under the shelf, instanced by id.
        {"instanced_nested_node.dae",
         {{"cup", 12, {{1.5, -0.5, 1}, {2.5, 0.5, 2}}}, {"cup", 12, {{1.5, 9.5, 0}, {2.5, 10.5, 1}}}}},
        // No unit, and a unit element without attributes: metres, one across.
        {"no_unit.dae", {{"cube", 12, cube}}},
        {"empty_unit.dae", {{"cube", 12, cube}}},
        // Texture coordinate indices past their array: the cube keeps every triangle.
        {"texcoord_past.dae", {{"cube", 12, cube}}, "in geometry \"box\""},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        const RunResult run = Import(folder, Fixture(c.file));
        EXPECT_EQ(run.status, 0) << c.file << run.errors;
        if (*c.note)
            EXPECT_NE(run.errors.find(c.note), std::string::npos) << c.file << run.errors;
        else
            EXPECT_EQ(run.errors, "") << c.file;
        const SceneText text(file_text(folder.path / "out.txt"));
        std::vector<std::string> meshes;
        for (const SceneText::Entry& entry : text.hierarchy)
            if (entry.type == "MESH")
                meshes.push_back(entry.key);
        ASSERT_EQ(meshes.size(), c.parts.size()) << c.file;
        for (size_t i = 0; i < meshes.size(); ++i)
        {
            const Part& part = c.parts[i];
            const std::string what = std::string(c.file) + " " + part.name;
            const auto entry = std::find_if(text.hierarchy.begin(), text.hierarchy.end(),
                                            [&](const SceneText::Entry& e) { return e.key == meshes[i]; });
            EXPECT_EQ(entry->name, part.name) << what;
            EXPECT_EQ(text.Triangles(meshes[i]), part.triangles) << what;
            std::vector<int> frames{-1};
            if (part.frame >= 0)
                frames.push_back(part.frame);
            for (int frame : frames)
            {
                const Box expected = frame == -1 ? part.bind : part.atFrame;
                const Box box = text.WorldBox(meshes[i], frame);
                for (size_t k = 0; k < 3; ++k)
                {
                    EXPECT_NEAR(box.low[k], expected.low[k], 1e-6) << what << " frame " << frame << " axis " << k;
                    EXPECT_NEAR(box.high[k], expected.high[k], 1e-6) << what << " frame " << frame << " axis " << k;
                }
            }
        }
    }
}

// A bone keyed from 1/24 s at 24 keys a second, sampled at 30 frames a second: the pose
// of each frame label is the pose at that label's time, (label - 1) / 30 s, held at the
// first and last keys. Its x is 2 + 6 t metres between the keys.
TEST(ColladaFaultRoads, PoseKeysArePosesAtTheirFramesTimes)
{
    TempFolder folder;
    const RunResult run = Import(folder, Fixture("keys_between_frames.dae"));
    ASSERT_EQ(run.status, 0) << run.errors;
    const SceneText text(file_text(folder.path / "out.txt"));
    std::string bone;
    for (const SceneText::Entry& entry : text.hierarchy)
        if (entry.name == "bone")
            bone = entry.key;
    ASSERT_TRUE(text.entries.count(bone) && text.entries.at(bone).count("PoseKey"));
    const std::map<int, Matrix>& keys = text.poseKeys.at(text.entries.at(bone).at("PoseKey"));
    ASSERT_EQ(keys.size(), 30u);
    EXPECT_EQ(keys.begin()->first, 2);
    for (const auto& [frame, pose] : keys)
    {
        const double t = std::min(1.0, std::max(1.0 / 24.0, (frame - 1) / 30.0));
        EXPECT_NEAR(pose[12], 2.0 + 6.0 * t, 1e-4) << "frame " << frame;
    }
}

// A chain of nodes far deeper than any call stack would take, with a mesh at its bottom:
// read whole, written as text, and taken on to a COLLADA document and a DEZ file and
// read back, each stage without recursion over the chain.
TEST(ColladaFaultRoads, DeepChainsTravelWhole)
{
    const int depth = 5000;
    TempFolder folder;
    {
        std::ofstream out(folder.path / "deep.dae");
        out << "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
               "version=\"1.4.1\"><asset><unit meter=\"1\"/><up_axis>Z_UP</up_axis></asset><library_geometries>"
               "<geometry id=\"tri\" name=\"tri\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 "
               "1 0 0 0 1 0</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"/>"
               "</technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/>"
               "</vertices><triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p>"
               "</triangles></mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"s\">";
        for (int i = 0; i < depth; ++i)
            out << "<node id=\"n" << i << "\" name=\"n" << i << "\"><translate>0 0 0.5</translate>";
        out << "<instance_geometry url=\"#tri\"/>";
        for (int i = 0; i < depth; ++i)
            out << "</node>";
        out << "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
    }
    // The bottom node holds the triangle, 5000 half metres up.
    auto check = [&](const std::string& text, const std::string& stage) {
        const SceneText scene(text);
        ASSERT_EQ(scene.hierarchy.size(), static_cast<size_t>(depth)) << stage;
        const auto bottom = std::find_if(scene.hierarchy.begin(), scene.hierarchy.end(),
                                         [](const SceneText::Entry& e) { return e.type == "MESH"; });
        ASSERT_NE(bottom, scene.hierarchy.end()) << stage;
        EXPECT_EQ(bottom->name, "n" + std::to_string(depth - 1)) << stage;
        EXPECT_EQ(scene.Triangles(bottom->key), 1u) << stage;
        const Box box = scene.WorldBox(bottom->key, -1);
        EXPECT_NEAR(box.low[2], depth * 0.5, 1e-6) << stage;
        EXPECT_NEAR(box.high[0], 1.0, 1e-6) << stage;
    };
    RunResult run = Import(folder, "deep.dae");
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string text = file_text(folder.path / "out.txt");
    check(text, "read");
    for (const char* format : {"dae", "dez"})
    {
        const std::string written = std::string("back.") + format;
        run = run_program(export_arguments("out.txt", written), folder.path.string());
        ASSERT_EQ(run.status, 0) << format << run.errors;
        run = run_program(import_arguments(written, "again.txt"), folder.path.string());
        ASSERT_EQ(run.status, 0) << format << run.errors;
        check(file_text(folder.path / "again.txt"), format);
    }
}

// A gzip-compressed document reads as the document itself; one that inflates past its
// bound, or whose compressed data is cut short, is refused at once with a message
// naming the file, and nothing is written.
TEST(ColladaFaultRoads, CompressedFilesAreInflatedWithinABound)
{
    TempFolder folder;
    const std::string plain = file_text(Fixture("shared_skin.dae"));
    RunResult run = Import(folder, Fixture("shared_skin.dae"));
    ASSERT_EQ(run.status, 0);
    const std::string expected = file_text(folder.path / "out.txt");
    std::filesystem::remove(folder.path / "out.txt");

    WriteGzip(folder.path / "packed.dae", plain, 1);
    // A bomb: 48 members of 64 MiB of white space each (3 GiB) in about 3 MB.
    WriteGzip(folder.path / "bomb.dae",
              "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">" + std::string(size_t(64) << 20, ' '), 48);
    const std::string packed = file_contents(folder.path / "packed.dae");
    std::ofstream(folder.path / "cut.dae", std::ios::binary) << packed.substr(0, packed.size() / 2);

    run = Import(folder, "packed.dae");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(file_text(folder.path / "out.txt"), expected);
    std::filesystem::remove(folder.path / "out.txt");

    struct Case
    {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"bomb.dae", "Error returned: \"bomb.dae\" is not read: it inflates past "},
        {"cut.dae", "Error returned: \"cut.dae\" is not read: its compressed data is damaged or cut short"},
    };
    for (const Case& c : cases)
    {
        run = Import(folder, c.file);
        EXPECT_EQ(run.status, 255) << c.file;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(folder.path / "out.txt")) << c.file;
    }
    EXPECT_LT(std::filesystem::file_size(folder.path / "bomb.dae"), size_t(4) << 20);
}
