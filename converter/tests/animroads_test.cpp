// Animated scenes through the side formats and back: a rig, a camera whose focal
// length is keyed, blend shapes with keyed weights and two named UV sets keep their
// records through a COLLADA document, and stacks without a name or with a repeated
// one keep their keys through DEZ 6.1 (testdata/converter/make_animated_scenes.py).
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace scenebridge::testing;

namespace
{

using Record = std::vector<std::string>;

std::vector<Record> records(const std::string& text, const std::string& kind)
{
    std::vector<Record> found;
    for (const std::string& line : lines_starting(text, "[" + kind + ","))
    {
        Record fields;
        std::istringstream items(line.substr(1, line.size() - 2));
        for (std::string item; std::getline(items, item, ',');)
            fields.push_back(item);
        found.push_back(fields);
    }
    return found;
}

/// The keys of one kind per node name and stack position: the record indices of two
/// texts differ when their nodes come in another order.
std::map<std::string, std::vector<Record>> keys_by_node(const std::string& text, const std::string& kind)
{
    std::map<std::string, std::string> names;
    for (const Record& r : records(text, "Hierarchy"))
        names[r[1]] = r[3];
    std::map<std::string, std::vector<Record>> lists;
    for (const Record& r : records(text, kind))
        lists[r[1]].push_back(r);
    std::map<std::string, std::vector<Record>> keys;
    for (const Record& r : records(text, "Node"))
        if (r[2] == kind)
            for (Record key : lists[r[4]])
            {
                key.erase(key.begin(), key.begin() + 2); // index and position
                keys[names[r[1]]].push_back(key);
            }
    return keys;
}

/// Each node's pose keys stack by stack, the stacks in the order of their first keys.
std::map<std::string, std::vector<std::vector<Record>>> stacks_by_node(const std::string& text)
{
    std::map<std::string, std::string> names;
    for (const Record& r : records(text, "Hierarchy"))
        names[r[1]] = r[3];
    std::map<std::string, std::vector<Record>> lists;
    for (Record r : records(text, "PoseKey"))
    {
        const std::string index = r[1];
        r.erase(r.begin(), r.begin() + 2);
        lists[index].push_back(r);
    }
    std::map<std::string, std::vector<std::vector<Record>>> stacks;
    for (const Record& r : records(text, "Node"))
        if (r[2] == "PoseKey")
            stacks[names[r[1]]].push_back(lists[r[4]]);
    auto first = [](const std::vector<Record>& keys) {
        std::vector<long> rounded;
        for (const std::string& field : keys.empty() ? Record{} : keys[0])
            rounded.push_back(std::lround(std::stod(field) * 1000));
        return rounded;
    };
    for (auto& [node, list] : stacks)
        std::sort(list.begin(), list.end(), [&](const auto& x, const auto& y) { return first(x) < first(y); });
    return stacks;
}

/// Fields equal, numbers within the tolerance; `skip` names fields not compared.
void expect_same(const std::vector<Record>& a, const std::vector<Record>& b, const std::string& what,
                 std::set<size_t> skip = {})
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_EQ(a[i].size(), b[i].size()) << what << " " << i;
        for (size_t f = 0; f < a[i].size(); ++f)
            if (!skip.count(f))
            {
                EXPECT_NEAR(std::stod(a[i][f]), std::stod(b[i][f]), 1e-4) << what << " key " << i << " field " << f;
            }
    }
}

/// The animated scene with each line starting with a key of `changes` replaced by
/// its value, written into the folder as "scene.txt".
std::string write_variant(const TempFolder& folder, const std::map<std::string, std::string>& changes)
{
    std::istringstream source(file_text(DIVIVA_TESTDATA "/converter/animated_scene.txt"));
    std::ofstream out(folder.path / "scene.txt", std::ios::binary);
    for (std::string line; std::getline(source, line);)
    {
        for (const auto& [start, replacement] : changes)
            if (line.rfind(start, 0) == 0)
            {
                line = replacement;
                break;
            }
        out << line << "\n";
    }
    out.close();
    return file_text(folder.path / "scene.txt");
}

/// text -> scene.dae -> back.txt in the folder; the text read back.
std::string through_collada(const TempFolder& folder)
{
    RunResult run = run_program(export_arguments("scene.txt", "scene.dae"), folder.path.string());
    EXPECT_EQ(run.status, 0) << run.errors;
    run = run_program(import_arguments("scene.dae", "back.txt"), folder.path.string());
    EXPECT_EQ(run.status, 0) << run.errors;
    return file_text(folder.path / "back.txt");
}

std::vector<std::string> export_to(const std::string& input, const std::string& output, const char* format,
                                   const char* version)
{
    std::vector<std::string> arguments = export_arguments(input, output);
    arguments[3] = format;
    arguments[4] = version;
    return arguments;
}

} // namespace

TEST(AnimationRoads, SceneTextComesBackThroughACOLLADADocument)
{
    TempFolder folder;
    const std::string input = DIVIVA_TESTDATA "/converter/animated_scene.txt";
    RunResult run = run_program(export_arguments(input, "scene.dae"), folder.path.string());
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string document = file_text(folder.path / "scene.dae");
    // Nodes keep their names; a camera or light named like its node has an id of its own.
    for (const char* name : {"Rig", "Hip", "Spine", "Head", "Cam", "Lamp", "Face"})
        EXPECT_NE(document.find("<node name=\"" + std::string(name) + "\" id=\"" + name + "\""), std::string::npos)
            << name;
    EXPECT_EQ(document.find("_ncl1_"), std::string::npos);
    EXPECT_NE(document.find("<instance_camera url=\"#Cam-camera\"/>"), std::string::npos);
    EXPECT_NE(document.find("target=\"Cam-camera/xfov\""), std::string::npos);
    EXPECT_NE(document.find("name=\"UvDEZASC032two\""), std::string::npos);

    run = run_program(import_arguments("scene.dae", "back.txt"), folder.path.string());
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string source = file_text(input);
    const std::string back = file_text(folder.path / "back.txt");
    for (const char* kind : {"PoseKey", "ShapeKey"})
    {
        const auto a = keys_by_node(source, kind), b = keys_by_node(back, kind);
        ASSERT_EQ(a.size(), b.size()) << kind;
        for (const auto& [node, keys] : a)
            expect_same(keys, b.at(node), std::string(kind) + " " + node, {0});
    }
    // The lens: the focal length comes back through the field of view, the focus
    // distance through our own technique of the camera.
    const auto a = keys_by_node(source, "CameraKey"), b = keys_by_node(back, "CameraKey");
    ASSERT_EQ(b.count("Cam"), 1u);
    expect_same(a.at("Cam"), b.at("Cam"), "CameraKey", {0});
    // Both UV sets, in their order, with their names and values.
    std::vector<std::string> sets, setsBack;
    for (const Record& r : records(source, "Node"))
        if (r[2] == "UV")
            sets.push_back(r[3]);
    for (const Record& r : records(back, "Node"))
        if (r[2] == "UV")
            setsBack.push_back(r[3]);
    EXPECT_EQ(setsBack, sets);
    expect_same(records(source, "UV"), records(back, "UV"), "UV", {0});
}

TEST(AnimationRoads, AnAnimatedTopNodeComesBackFromItsFrame)
{
    // The document is in centimetres: the moving top node goes into a still frame of
    // its own there (the still one does not), and reading the document drops the frame.
    TempFolder folder;
    const std::string source = file_text(DIVIVA_TESTDATA "/collada/animated_top.txt");
    std::ofstream(folder.path / "scene.txt", std::ios::binary) << source;
    const std::string back = through_collada(folder);
    const std::string document = file_text(folder.path / "scene.dae");
    EXPECT_NE(document.find("<node name=\"mover-unit_frame\" id=\"mover-unit_frame\">"), std::string::npos);
    EXPECT_EQ(document.find("ground-unit_frame"), std::string::npos);
    EXPECT_EQ(lines_starting(back, "[Hierarchy,"), lines_starting(source, "[Hierarchy,"));
    for (const char* kind : {"DefaultPose", "PoseKey"})
    {
        const auto a = keys_by_node(source, kind), b = keys_by_node(back, kind);
        ASSERT_EQ(a.size(), b.size()) << kind;
        for (const auto& [node, keys] : a)
            expect_same(keys, b.at(node), std::string(kind) + " " + node,
                        kind == std::string("PoseKey") ? std::set<size_t>{0} : std::set<size_t>{});
    }
}

TEST(AnimationRoads, EveryStackKeepsItsKeysThroughDez6)
{
    // Two stacks without a name and two of one name: each is a take of its own.
    for (const char* format : {"binary", "ascii"})
    {
        SCOPED_TRACE(format);
        TempFolder folder;
        const std::string input = DIVIVA_TESTDATA "/converter/animated_stacks.txt";
        RunResult run = run_program(export_to(input, "scene.dez", format, "DEZ201000"), folder.path.string());
        ASSERT_EQ(run.status, 0) << run.errors;
        run = run_program(import_arguments("scene.dez", "back.txt"), folder.path.string());
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string back = file_text(folder.path / "back.txt");
        const std::string source = file_text(input);
        EXPECT_EQ(records(back, "PoseKey").size(), records(source, "PoseKey").size());
        std::set<std::string> stacks;
        for (const Record& r : records(back, "Node"))
            if (r[2] == "PoseKey")
                stacks.insert(r[3]);
        EXPECT_EQ(stacks.size(), 4u);
        // The stacks of one name may come back in another order: each node's stacks
        // are compared as a set.
        const auto a = stacks_by_node(source), b = stacks_by_node(back);
        for (const auto& [node, stacks] : a)
        {
            ASSERT_EQ(b.at(node).size(), stacks.size()) << node;
            for (size_t s = 0; s < stacks.size(); ++s)
                expect_same(stacks[s], b.at(node)[s], "PoseKey " + node, {0});
        }
    }
}

TEST(AnimationRoads, ClipsKnownByTheirNamesKeepTheirKeysThroughDez6)
{
    TempFolder folder;
    RunResult run = run_program(import_arguments(DIVIVA_TESTDATA "/collada/clips_by_name.dae", "clips.txt"),
                                folder.path.string());
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string text = file_text(folder.path / "clips.txt");
    std::set<std::string> stacks;
    for (const Record& r : records(text, "Node"))
        if (r[2] == "PoseKey")
            stacks.insert(r[3]);
    EXPECT_EQ(stacks, (std::set<std::string>{"run", "walk"}));
    run = run_program(export_to("clips.txt", "clips.dez", "binary", "DEZ201000"), folder.path.string());
    ASSERT_EQ(run.status, 0) << run.errors;
    run = run_program(import_arguments("clips.dez", "back.txt"), folder.path.string());
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string back = file_text(folder.path / "back.txt");
    ASSERT_FALSE(records(text, "PoseKey").empty());
    const auto a = stacks_by_node(text), b = stacks_by_node(back);
    for (const auto& [node, list] : a)
    {
        ASSERT_EQ(b.at(node).size(), list.size()) << node;
        for (size_t s = 0; s < list.size(); ++s)
            expect_same(list[s], b.at(node)[s], "PoseKey " + node, {0});
    }
}

TEST(AnimationRoads, FocusDistanceComesBackThroughACOLLADADocument)
{
    // The camera's own focus distance (field 5 of its record) and its keys: the same at
    // every key (a curve that never changes) or moving from key to key.
    struct Case
    {
        const char* name;
        double step;
    };
    for (const Case& c : {Case{"constant", 0.0}, Case{"keyed", 0.0125}})
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::map<std::string, std::string> changes;
        changes["[Camera,0,"] = "[Camera,0,PERSP,35.000000,0,0.370000,54.432224,54.432224,37.849289,MILLIMETERS,"
                                "0.010000,10.000000,36.000000,24.000000,0.000000,0.000000]";
        for (int f = 0; f < 24; ++f)
        {
            char line[96];
            std::snprintf(line, sizeof line, "[CameraKey,0,%d,24,%d,%f,%f]", f, f + 1, 20.0 + f, 0.3 + c.step * f);
            changes["[CameraKey,0," + std::to_string(f) + ","] = line;
        }
        const std::string source = write_variant(folder, changes);
        const std::string back = through_collada(folder);
        const auto a = keys_by_node(source, "CameraKey"), b = keys_by_node(back, "CameraKey");
        ASSERT_EQ(b.count("Cam"), 1u);
        expect_same(a.at("Cam"), b.at("Cam"), "CameraKey", {0});
        const std::vector<Record> camera = records(back, "Camera");
        ASSERT_EQ(camera.size(), 1u);
        EXPECT_NEAR(std::stod(camera[0][5]), 0.37, 1e-4);
    }
}

TEST(AnimationRoads, PoseKeysKeepTheirFramesAtTheScenesOwnRate)
{
    // The writer samples the bones at the scene's rate: at another rate than 30 the
    // keys read back would fall between the text's frames.
    for (const char* rate : {"24.000000", "25.000000", "12.500000"})
    {
        SCOPED_TRACE(rate);
        TempFolder folder;
        const std::string source = write_variant(folder, {{"[FrameRate,", std::string("[FrameRate,") + rate + "]"}});
        const std::string back = through_collada(folder);
        EXPECT_EQ(records(back, "FrameRate"), records(source, "FrameRate"));
        const auto a = keys_by_node(source, "PoseKey"), b = keys_by_node(back, "PoseKey");
        ASSERT_EQ(a.size(), b.size());
        for (const auto& [node, keys] : a)
            expect_same(keys, b.at(node), "PoseKey " + node, {0});
    }
}
