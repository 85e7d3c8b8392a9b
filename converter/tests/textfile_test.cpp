// Scene text file: string functions, number text, the writer and the read loop.
#include "converter/textfile.h"
#include "converter/blockreader.h"
#include "converter/bulkallocator.h"
#include "converter/importrun.h"
#include "converter/tests/programrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace scenebridge;

namespace
{

// The lines read one by one into `by_lines`, and joined into one file under `folder`
// (named `name`) for the file reader; the file's path.
std::string WriteLinesAndParseThem(const std::vector<std::string>& lines, const std::filesystem::path& folder,
                                   const char* name, MyDictionaries& by_lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    text.pop_back();
    for (const std::string& line : lines)
        parse_scene_text_line(line, by_lines);
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The scene text the writer makes of the dictionaries.
std::string SavedText(MyDictionaries& dictionaries)
{
    MyTextWriter out;
    save_scene_text(out, dictionaries);
    return out.text();
}

} // namespace

TEST(SceneTextStrings, SplitStripReplace)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(split("", ","), Pieces{});
    EXPECT_EQ(split("abc", ","), Pieces{"abc"});
    EXPECT_EQ(split("a,,b,", ","), (Pieces{"a", "", "b"}));
    EXPECT_EQ(split(",a", ","), (Pieces{"", "a"}));
    EXPECT_EQ(split("3.4", "."), (Pieces{"3", "4"}));

    EXPECT_EQ(strip("\r\n[a]\r\r\n", "\r\n"), "[a]");
    EXPECT_EQ(strip(" [a] ", "\r\n"), " [a] ");
    EXPECT_EQ(strip("\r\n\r", "\r\n"), "");
    EXPECT_EQ(lstrip("xxaxx", "x"), "axx");
    EXPECT_EQ(rstrip("xxaxx", "x"), "xxa");

    std::string s = "aaa";
    replace(s, "a", "aa");
    EXPECT_EQ(s, "aaaaaa");
    s = "a\\;b\\;";
    replace(s, "\\;", ",");
    EXPECT_EQ(s, "a,b,");
    EXPECT_EQ(ensure_utf8_string("x,y,"), "x\\;y\\;");
}

TEST(SceneTextNumbers, LocaleIndependentText)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {30.0, "30.000000"}, {-0.5, "-0.500000"}, {1e-7, "0.000000"}, {0.1, "0.100000"},
        {123456789.125, "123456789.125000"}, {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    // de_DE writes and reads a decimal comma; the file never does.
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    for (const Case& c : cases)
    {
        EXPECT_EQ(double_to_text(c.value), c.text);
        MyTextWriter out;
        out.put_double(c.value);
        EXPECT_EQ(out.text(), c.text);
    }
    EXPECT_EQ(text_to_double("12.5"), 12.5);
    EXPECT_EQ(text_to_double("abc"), 0.0);
    EXPECT_EQ(text_to_double(" -2.25e1x"), -22.5);
    EXPECT_EQ(text_to_int("42abc"), 42);
    EXPECT_EQ(text_to_int("x"), 0);
    EXPECT_EQ(text_to_int("4294967297"), 1);
    if (set)
        std::setlocale(LC_ALL, "C");
}

// The writer's own fixed-notation formatting must give the bytes the standard one
// gives, also where value * 10^6 lies at or next to a half (the product is rounded).
TEST(SceneTextNumbers, FormatMatchesStandardFixedNotation)
{
    auto standard = [](double v) {
        char buffer[400];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6).ptr);
    };
    std::vector<double> values = {0.0,       -0.0,      0.0078125,  0.0234375,  -0.0078125, 1e-7,  -1e-7,
                                  5e-7,      -5e-7,     4e9,        -4e9,       3.999999999e9, 1e300, -1e-300,
                                  0.1,       2.5,       -123.4567885, 1.0 / 3.0, std::numeric_limits<double>::infinity()};
    // Neighbours of (n + 1/2) / 10^6 for small and large n.
    for (double n : {0.0, 1.0, 7.0, 12345.0, 999999.0, 3e9, 123456789012.0, 3.9e15})
    {
        double tie = (n + 0.5) / 1e6;
        for (int step = 0; step < 4; ++step)
            tie = std::nextafter(tie, 0.0);
        for (int step = 0; step < 9; ++step, tie = std::nextafter(tie, 1e300))
        {
            values.push_back(tie);
            values.push_back(-tie);
        }
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> spread(-2000.0, 2000.0);
    for (int i = 0; i < 200000; ++i)
        values.push_back(spread(random));
    for (double v : values)
        ASSERT_EQ(double_to_text(v), standard(v)) << std::hexfloat << v;
}

// Every six-decimal fraction, under whole parts of one and of several digits and of
// either sign, and values spread over every binary exponent the short route takes,
// written as the standard fixed notation writes them.
TEST(SceneTextNumbers, FormatEveryFractionAndExponent)
{
    char ours[400];
    char standard[400];
    auto check = [&](double v) {
        const std::string_view a(ours, static_cast<size_t>(format_double(ours, v) - ours));
        const std::string_view b(standard, static_cast<size_t>(
                                               std::to_chars(standard, standard + sizeof standard, v,
                                                             std::chars_format::fixed, 6)
                                                   .ptr -
                                               standard));
        return a == b;
    };
    for (int fraction = 0; fraction < 1000000; ++fraction)
        for (double whole : {0.0, -7.0, 123456.0})
        {
            const double v = whole < 0.0 ? whole - fraction / 1e6 : whole + fraction / 1e6;
            ASSERT_TRUE(check(v)) << std::hexfloat << v;
        }
    std::mt19937_64 random(83);
    for (int i = 0; i < 200000; ++i)
    {
        const uint64_t pick = random();
        const double mantissa = static_cast<double>(pick >> 11) / 9007199254740992.0;
        const double v = std::ldexp(mantissa, static_cast<int>(pick % 56) - 24);
        ASSERT_TRUE(check(pick & 1024 ? -v : v)) << std::hexfloat << v;
    }
}

// A matrix element is written as any number is, its copied 0 and 1 included, and a
// NaN of either sign as "nan".
TEST(SceneTextNumbers, MatrixFieldWritesAsAnyNumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{0.0, ",0.000000"},        {-0.0, ",-0.000000"},     {1.0, ",1.000000"},
                 {-1.0, ",-1.000000"},      {1e-9, ",0.000000"},      {-1e-9, ",-0.000000"},
                 {0.9999999, ",1.000000"},  {std::nextafter(1.0, 2.0), ",1.000000"},
                 {0.25, ",0.250000"},       {nan, ",nan"},            {-nan, ",nan"},
                 {std::numeric_limits<double>::infinity(), ",inf"}};
    for (const auto& c : cases)
    {
        char text[kDoubleFieldRoom];
        EXPECT_EQ(std::string_view(text, static_cast<size_t>(format_matrix_field(text, c.value) - text)), c.text)
            << std::hexfloat << c.value;
    }
}

TEST(SceneTextReadLoop, LinesAndFrameRate)
{
    struct Case
    {
        const char* line;
        float rate;
    };
    const Case cases[] = {
        {"[FrameRate,24]", 24.0f},          {"[FrameRate,12.500000]\r\n", 12.5f}, {"[FrameRate,24]\r\r", 24.0f},
        {"[FrameRate,24,0]", 30.0f},        {" [FrameRate,24]", 30.0f},            {"[FrameRate,24", 30.0f},
        {"FrameRate,24]", 30.0f},           {"[framerate,24]", 30.0f},             {"[]", 30.0f},
        {"[FrameRate,nan(ind)]", 0.0f},     {"[", 30.0f},                          {"", 30.0f},
    };
    for (const Case& c : cases)
    {
        MyDictionaries d;
        parse_scene_text_line(c.line, d);
        EXPECT_EQ(d.frame_rate, c.rate) << c.line;
    }
}

TEST(SceneTextReadLoop, NodeRecordsEscapesAndFieldCounts)
{
    MyDictionaries d;
    for (const char* line : {"[Node,3,Polygon,a\\;b,7]", "[Node,3,Polygon,second,x]", "[Node,3,Shape,nan(ind)s,-1]",
                             "[Node,4,Visibility,,1,extra]", "[Node,5,Visibility,1]", "[Unknown,1,2,3,4]"})
        parse_scene_text_line(line, d);
    ASSERT_EQ(d.nodes.size(), 1u);
    const auto& polygon = d.nodes["3"]["Polygon"];
    ASSERT_EQ(polygon.size(), 2u);
    EXPECT_EQ(polygon[0].text, "a,b");
    EXPECT_EQ(polygon[0].value, 7);
    EXPECT_EQ(polygon[1].text, "second");
    EXPECT_EQ(polygon[1].value, 0);
    EXPECT_EQ(polygon[1].context.node, nullptr);
    EXPECT_EQ(polygon[1].context.armature_index, 0);
    EXPECT_EQ(d.nodes["3"]["Shape"][0].text, "0.0s");

    // The field-count rule of each section that has a parser.
    struct Count
    {
        const char* section;
        size_t fields;
        bool kept;
    };
    const Count counts[] = {
        {"Hierarchy", 5, true},  {"Hierarchy", 4, false},   {"Hierarchy", 6, false},
        {"BindPose", 18, true},  {"BindPose", 17, false},   {"DefaultPose", 19, false},
        {"CustomProperty", 6, false}, {"CustomProperty", 7, true}, {"CustomProperty", 10, true},
        {"CustomProperty", 11, false},
    };
    for (const Count& c : counts)
    {
        MyDictionaries fresh;
        std::string line = std::string("[") + c.section + ",0";
        for (size_t i = 2; i < c.fields; ++i)
            line += i == 3 ? ",1" : ",0";
        parse_scene_text_line(line + "]", fresh);
        bool kept = !fresh.hierarchy.empty() || !fresh.bind_poses.empty() || !fresh.default_poses.empty() ||
                    !fresh.custom_properties.empty();
        EXPECT_EQ(kept, c.kept) << c.section << " with " << c.fields << " fields";
    }
}

// What the reader could not read is counted by kind with its first line, the same
// whether the text is read line by line or as a file; the writer's own forms (CR LF
// line ends, "nan", escapes, blank lines) are no fault.
TEST(SceneTextReadLoop, NotesWhatItCannotRead)
{
    using Counts = std::array<uint64_t, kTextFaultKinds>; // outside, unknown, field count, number
    struct Case
    {
        std::string text;
        uint64_t records;
        Counts counts;
        Counts first_lines;
    };
    const std::string pose = "[DefaultPose,0,1.000000,nan,-nan,0.0,0,1,0,0,0,0,1,0,0,0,0,1]";
    const Case cases[] = {
        {"", 0, {}, {}},
        {std::string("DEZ\0\x01\xff[\n\n\x80]\n", 11), 0, {2, 0, 0, 0}, {1, 0, 0, 0}},
        {"[FrameRate,24.000000]\r\n\r\n" + pose + "\n\n[Node,7,Polygon,a\\;b,-3]\n", 3, {}, {}},
        {"[FrameRate,24]\nfree text\n[Foo,1,2]\n[Vertex,0,0]\n[Node,7,Visibility,,abc]\n"
         "[Node,7,Visibility,,2x]\n  [FrameRate,1]\n[]\n[Light,0,POINT,x,1,1,1e]\n",
         4, {3, 1, 1, 3}, {2, 3, 4, 5}},
        {"[Vertex,0,0,1,a,b,c]\n[Bogus]\n[Bogus]", 1, {0, 2, 0, 1}, {0, 2, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        MyDictionaries by_lines;
        for (const std::string& line : split(c.text, "\n"))
            parse_scene_text_line(line, by_lines);
        EXPECT_EQ(by_lines.read_notes.records, c.records);
        EXPECT_EQ(by_lines.read_notes.counts, c.counts);
        EXPECT_EQ(by_lines.read_notes.first_lines, c.first_lines);

        const scenebridge::testing::TempFolder folder;
        const std::string path = folder.path / "notes.txt";
        std::ofstream(path, std::ios::binary) << c.text;
        MyDictionaries by_file;
        ASSERT_TRUE(read_scene_text_file(path, by_file));
        EXPECT_EQ(by_file.read_notes.records, c.records);
        EXPECT_EQ(by_file.read_notes.counts, c.counts);
        EXPECT_EQ(by_file.read_notes.first_lines, c.first_lines);
    }
    // Numbers read outside a record (by the building steps) are noted nowhere.
    EXPECT_EQ(text_to_int("5abc"), 5);
}

// The file reader splits lines on its own; whatever the lines, it must read what the
// line reader reads.
TEST(SceneTextReadLoop, FileReadsAsItsLines)
{
    // Names next to a section's name, after a record of that section.
    const std::string with_nul("[Node\0,9,Visibility,,1]", 23);
    const std::vector<std::string> lines = {
        "[FrameRate,24]\r", "", "\r", " [Node,1,Visibility,,1]", "\r[Node,2,Visibility,,1]",
        "[Node,3,Polygon,a\\;b(c),1]", "[Node,4,Shape,nan(ind),2]\r\r", with_nul, "[Nod,9,Visibility,,1]",
        "[NodeX,9,Visibility,,1]", "[]", "[", "]", "[Node,5,UV,,3]x", "[Hierarchy,0,MESH,m,-1]", ",[Node,6,UV,,3]",
        "[Vertex,0,0,2,-1.500000,0.250000,7]", "[Vertex,0,1,2,1,2,3,4]", "[Vertex,0,1,2,1e1,+2,0x3]",
        "[Node,7,Visibility,,1]",
        // Records of one key, then of another and back: each lands under its own key.
        "[Node,8,BindPose,,4]", "[Node,8,DefaultPose,,4]", "[Node,7,BindPose,,5]", "[Node,8,Visibility,,0]",
        "[Node,7,Visibility,,2]", "[Node,70,Visibility,,3]"};
    MyDictionaries by_lines;
    const scenebridge::testing::TempFolder folder;
    const std::string path = WriteLinesAndParseThem(lines, folder.path, "lines.txt", by_lines);
    MyDictionaries by_file;
    ASSERT_TRUE(read_scene_text_file(path, by_file));
    std::filesystem::remove(path);

    EXPECT_EQ(by_file.frame_rate, 24.0f);
    EXPECT_EQ(by_file.nodes.size(), 6u);
    ASSERT_EQ(by_file.nodes["7"]["Visibility"].size(), 2u);
    EXPECT_EQ(by_file.nodes["7"]["Visibility"][1].value, 2);
    EXPECT_EQ(by_file.nodes["8"]["Visibility"][0].value, 0);
    ASSERT_EQ(by_file.vertices[0].size(), 2u);
    EXPECT_EQ(by_file.vertices[0][1][0], 10.0);
    EXPECT_EQ(SavedText(by_lines), SavedText(by_file));

    // A second file read into dictionaries whose node entries were dropped since the
    // first read starts from the dictionary, not from what the first read went to last.
    std::ofstream(path, std::ios::binary) << "[Node,70,Visibility,,4]\n[Node,70,BindPose,,5]\n";
    by_file.nodes.clear();
    ASSERT_TRUE(read_scene_text_file(path, by_file));
    std::filesystem::remove(path);
    ASSERT_EQ(by_file.nodes.size(), 1u);
    EXPECT_EQ(by_file.nodes["70"]["Visibility"][0].value, 4);
    EXPECT_EQ(by_file.nodes["70"]["BindPose"][0].value, 5);
}

// The reader remembers the list it read last; a copy of the dictionaries must keep
// to its own lists once the original is gone.
TEST(SceneTextReadLoop, CopiedDictionariesReadOnTheirOwn)
{
    auto original = std::make_unique<MyDictionaries>();
    parse_scene_text_line("[Vertex,0,0,2,1,2,3]", *original);
    MyDictionaries copy = *original;
    MyDictionaries assigned;
    assigned = *original;
    original.reset();
    for (MyDictionaries* d : {&copy, &assigned})
    {
        parse_scene_text_line("[Vertex,0,1,2,4,5,6]", *d);
        parse_scene_text_line("[Vertex,0,2,2,7,8,9]", *d); // outside the count the first record gave
        ASSERT_EQ(d->vertices[0].size(), 2u);
        EXPECT_EQ(d->vertices[0][1][0], 4.0);
    }
}

TEST(SceneTextWriter, SectionsAndBufferedFile)
{
    MyNodeDic nodes;
    MyTextWriter empty;
    save_node_dic(empty, nodes);
    EXPECT_EQ(empty.text(), "");

    make_node(nodes, "2", "Visibility", "", 1, {});
    make_node(nodes, "10", "Polygon", "a,b", 3, {});
    make_node(nodes, "10", "BindPose", "", 0, {});
    MyTextWriter out;
    save_frame_rate(out, 12.5f);
    save_node_dic(out, nodes);
    EXPECT_EQ(out.text(), "[FrameRate,12.500000]\n\n"
                          "[Node,10,BindPose,,0]\n[Node,10,Polygon,a\\;b,3]\n\n"
                          "[Node,2,Visibility,,1]\n\n");

    // Large output reaches the file in a few large blocks, all of it at close.
    const scenebridge::testing::TempFolder folder;
    std::string path = folder.path / "writer.txt";
    MyTextWriter file;
    ASSERT_TRUE(file.open(path));
    for (int i = 0; i < 200000; ++i)
        file.begin("Node").field_int(i).field_double(i * 0.5).end();
    ASSERT_TRUE(file.close());
    EXPECT_LE(file.write_calls(), 8u);
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.rfind("[Node,199999,99999.500000]\n"), all.size() - 27);
    std::filesystem::remove(path);
    EXPECT_FALSE(MyTextWriter().open("/nonexistent-folder/x.txt"));

    // In memory, text beyond one block and pieces longer than a record stay whole and in order.
    MyTextWriter memory;
    const std::string name(10000, 'n');
    std::string expected;
    for (int i = 0; i < 150000; ++i)
    {
        memory.begin("Node").field_int(i).end();
        expected += "[Node," + std::to_string(i) + "]\n";
        if (i % 50000 == 0)
        {
            memory.put(name);
            expected += name;
        }
    }
    EXPECT_EQ(memory.text(), expected);
}

// A list's record heads count their position up in text, past every new digit.
TEST(SceneTextWriter, ListHeadsCountPositions)
{
    MyListHead head("UV", 3, 120000);
    for (int p = 0; p < 120000; ++p, head.next())
        ASSERT_EQ(head.text(), "[UV,3," + std::to_string(p) + ",120000") << p;
    MyListHead other("Vertex", -1, 0);
    EXPECT_EQ(other.text(), "[Vertex,-1,0,0");
}

// A list's first record takes room for the count it gives, but never more than the
// file could fill: a list whose records all come is filled in the room taken for it,
// and counts far beyond the file take room in proportion to the file.
TEST(SceneTextReadLoop, RoomTakenForListsStaysWithinTheFile)
{
    const scenebridge::testing::TempFolder folder;
    std::string path = folder.path / "room.txt";
    std::string text;
    for (int p = 0; p < 100; ++p)
        text += "[Vertex,50," + std::to_string(p) + ",100,1,2,3]\n";
    for (int list = 0; list < 50; ++list)
    {
        const std::string index = std::to_string(list);
        text += "[Vertex," + index + ",0,2000000000,1,2,3]\n[UV," + index + ",0,2000000000,1,2,3,4]\n";
        text += "[Polygon," + index + ",0,2000000000,0,1,2]\n[PoseKey," + index + ",0,2000000000,1";
        for (int i = 0; i < 16; ++i)
            text += ",0";
        text += "]\n";
    }
    std::ofstream(path, std::ios::binary) << text;
    MyDictionaries d;
    ASSERT_TRUE(read_scene_text_file(path, d));
    std::filesystem::remove(path);
    ASSERT_EQ(d.vertices[50].size(), 100u);
    EXPECT_EQ(d.vertices[50].capacity(), 100u);
    size_t room = 0;
    for (const auto& [index, list] : d.vertices)
        room += list.capacity() * sizeof(list[0]);
    for (const auto& [index, set] : d.uvs)
        room += set.spans.capacity() * sizeof(set.spans[0]) + set.items.capacity() * sizeof(set.items[0]);
    for (const auto& [index, list] : d.polygons)
        room += list.polygons.capacity() * sizeof(MyPolygon) + list.corners.spans.capacity() * sizeof(list.corners.spans[0]) +
                list.corners.items.capacity() * sizeof(int32_t);
    for (const auto& [index, list] : d.pose_keys)
        room += list.capacity() * sizeof(list[0]);
    EXPECT_LE(room, 8 * text.size());
}

// The file is read in blocks: records that straddle a block's end, a line longer
// than a block and a last line without its line end are all read.
TEST(SceneTextReadLoop, WholeFileAcrossBlocks)
{
    const scenebridge::testing::TempFolder folder;
    std::string path = folder.path / "reader.txt";
    const int points = 200000;
    const int corners = 1500000;
    {
        MyTextWriter out;
        ASSERT_TRUE(out.open(path));
        for (int i = 0; i < points; ++i)
            out.begin("Vertex").field_int(0).field_int(i).field_int(points).field_double(i).field_double(-i)
                .field_double(0.5).put("]\r\n");
        out.begin("Polygon").field_int(0).field_int(0).field_int(1);
        for (int c = 0; c < corners; ++c)
            out.field_int(c % points);
        out.end().put("[FrameRate,24]");
        ASSERT_TRUE(out.close());
    }
    MyDictionaries d;
    ASSERT_TRUE(read_scene_text_file(path, d));
    std::filesystem::remove(path);
    ASSERT_EQ(d.vertices[0].size(), static_cast<size_t>(points));
    EXPECT_EQ(d.vertices[0][points - 1][1], -(points - 1.0));
    ASSERT_EQ(d.polygons[0].size(), 1u);
    ASSERT_EQ(d.polygons[0].corners[0].size(), static_cast<size_t>(corners));
    EXPECT_EQ(d.polygons[0].corners[0][corners - 1], (corners - 1) % points);
    EXPECT_EQ(d.frame_rate, 24.0f);
}

// The blocks read ahead hold the file's bytes in order, whatever its size against a
// block (none, one byte, a block, a byte more, several), with their front and back
// room the caller's to write; a descriptor that cannot be read gives its error and
// no bytes.
TEST(SceneTextReadLoop, BlocksReadAheadHoldTheFileInOrder)
{
    const scenebridge::testing::TempFolder folder;
    const std::string path = folder.path / "blocks.bin";
    const size_t block = MyBlockReader::kData;
    for (size_t size : {size_t(0), size_t(1), block, block + 1, 3 * block + 17})
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
        std::ofstream(path, std::ios::binary) << bytes;
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string got;
        {
            MyBlockReader reader(fd);
            ASSERT_TRUE(reader.start());
            for (;;)
            {
                const MyBlockReader::Block b = reader.next();
                EXPECT_EQ(b.error, 0);
                std::memset(b.data - MyBlockReader::kFront, 'f', MyBlockReader::kFront);
                got.append(b.data, b.size);
                std::memset(b.data + b.size, 'b', MyBlockReader::kBack);
                reader.release();
                if (b.size == 0)
                    break;
            }
        }
        ::close(fd);
        EXPECT_TRUE(got == bytes) << size;
    }
    const int folder_fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder_fd, 0);
    {
        MyBlockReader reader(folder_fd);
        ASSERT_TRUE(reader.start());
        const MyBlockReader::Block b = reader.next();
        EXPECT_EQ(b.size, 0u);
        EXPECT_EQ(b.error, EISDIR);
    }
    ::close(folder_fd);
    // Ended with blocks unread and unreleased, the reader stops without a word.
    std::ofstream(path, std::ios::binary) << std::string(3 * block, 'x');
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        MyBlockReader reader(fd);
        ASSERT_TRUE(reader.start());
        EXPECT_EQ(reader.next().size, block);
    }
    ::close(fd);
}

// A file read ahead in blocks reads as its lines: a line cut at a block's end with as
// many bytes before the end as the room a block keeps in front of its data, one
// more, one less, none and one, and lines longer than two blocks, one after another.
TEST(SceneTextReadLoop, FileReadAheadReadsAsItsLines)
{
    const size_t front = MyBlockReader::kFront;
    const size_t block = MyBlockReader::kData;
    std::vector<std::string> lines;
    size_t at = 0;
    int n = 0;
    auto add = [&](std::string line)
    {
        at += line.size() + 1;
        lines.push_back(std::move(line));
    };
    // A vertex record of exactly `length` bytes with its line end.
    auto vertex = [&](size_t length)
    {
        std::string line = "[Vertex,0," + std::to_string(n++) + ",100000,-2,0.5";
        line += std::string(length - 1 - line.size() - 3, '0') + ",1]";
        add(line);
    };
    auto polygon = [&](size_t length)
    {
        std::string line = "[Polygon," + std::to_string(n++) + ",0,1";
        for (int c = 0; line.size() + 8 < length; ++c)
            line += "," + std::to_string((c * 7919 + n) % 100000);
        add(line + "]");
    };
    // Short lines up to `to`, exactly.
    auto fill_to = [&](size_t to)
    {
        while (to - at > 2000)
            vertex(1000);
        if (to - at > 1000)
            vertex((to - at) / 2);
        if (to > at)
            vertex(to - at);
        EXPECT_EQ(at, to);
    };
    const size_t cuts[] = {front, front + 1, front - 1, 0, 1};
    for (size_t k = 0; k < std::size(cuts); ++k)
    {
        fill_to((k + 1) * block - cuts[k]);
        polygon(3 * front);
    }
    polygon(2 * block + 5);
    polygon(2 * block + 5);
    vertex(40);
    MyDictionaries by_lines;
    const scenebridge::testing::TempFolder folder;
    const std::string path = WriteLinesAndParseThem(lines, folder.path, "ahead.txt", by_lines);
    MyDictionaries by_file;
    ASSERT_TRUE(read_scene_text_file(path, by_file));
    EXPECT_EQ(by_file.polygons.size(), 7u);
    EXPECT_EQ(by_file.vertices[0].size(), by_lines.vertices[0].size());
    EXPECT_TRUE(SavedText(by_lines) == SavedText(by_file));
}

// Pose records in the writers' own form are read from the file in one pass without
// being split; they must read as the line reader reads them, bit for bit, and so must
// every near form that pass leaves to the general route, also where a block's end
// cuts a record, and a last record without its line end.
TEST(SceneTextReadLoop, PoseRecordsReadAsTheirLines)
{
    const std::string ones = ",0.010000,0.000000,-0.000000,0.000000,0.000000,0.010000,0.000000,0.000000,0.000000,"
                             "0.000000,0.010000,0.000000";
    const std::string rows[] = {
        // The form read in one pass: one to eight digits before the point, signs, CR.
        ones + ",1.000000,-2.500000,3.000000,1.000000]",
        ones + ",12.000000,-123.250000,99999999.999999,1.000000]\r",
        ones + ",-12345678.000000,0.000001,10.000000,1.000000]\r\r",
        // Near forms: nine digits, five or seven decimals, no digit before the point,
        // an exponent, a plus, nan, escapes, an empty field, a field too few or many,
        // text after the "]", a space.
        ones + ",123456789.000000,0.000000,0.000000,1.000000]",
        ones + ",1.00000,0.000000,0.000000,1.000000]",
        ones + ",1.0000000,0.000000,0.000000,1.000000]",
        ones + ",.500000,0.000000,0.000000,1.000000]",
        ones + ",1e2,0.000000,0.000000,1.000000]",
        ones + ",+1.000000,0.000000,0.000000,1.000000]",
        ones + ",nan,-nan,nan(ind),1.000000]",
        ones + ",1.000000\\;,0.000000,0.000000,1.000000]",
        ones + ",,0.000000,0.000000,1.000000]",
        ones + ",0.000000,0.000000,1.000000]",
        ones + ",0.000000,0.000000,0.000000,0.000000,1.000000]",
        ones + ",0.000000,0.000000,0.000000,1.000000]x",
        ones + ",0.000000,0.000000,0.000000,1.000000] ",
        ones + ",0.000000, 0.000000,0.000000,1.000000]",
        ones + ",0.000000,0.000000,0.000000,1.000000,]",
    };
    const std::string heads[] = {"[DefaultPose,", "[BindPose,", "[DefaultPose,-", "[DefaultPose,123456789",
                                 "[DefaultPoseX,", "[BindPos,", "[defaultPose,"};
    // Enough lines for several blocks, each a head, an index and a row in turn.
    std::vector<std::string> lines;
    size_t bytes = 0;
    for (size_t i = 0; bytes < 3 * MyBlockReader::kData; ++i)
    {
        lines.push_back(heads[i % std::size(heads)] + std::to_string(i % 997) + rows[i % std::size(rows)]);
        bytes += lines.back().size() + 1;
    }
    lines.push_back("[BindPose,5" + rows[0]); // the last line, without its line end
    MyDictionaries by_lines;
    const scenebridge::testing::TempFolder folder;
    const std::string path = WriteLinesAndParseThem(lines, folder.path, "poses.txt", by_lines);
    MyDictionaries by_file;
    ASSERT_TRUE(read_scene_text_file(path, by_file));
    EXPECT_EQ(by_file.read_notes.records, by_lines.read_notes.records);
    EXPECT_EQ(by_file.read_notes.counts, by_lines.read_notes.counts);
    EXPECT_EQ(by_file.read_notes.first_lines, by_lines.read_notes.first_lines);
    EXPECT_EQ(by_file.read_notes.line, by_lines.read_notes.line);
    for (auto [file, line] : {std::pair(&by_file.default_poses, &by_lines.default_poses),
                              std::pair(&by_file.bind_poses, &by_lines.bind_poses)})
    {
        ASSERT_EQ(file->size(), line->size());
        EXPECT_GT(file->size(), 100u);
        for (auto a = file->begin(), b = line->begin(); a != file->end(); ++a, ++b)
        {
            ASSERT_EQ(a->first, b->first);
            const double* x = a->second;
            const double* y = b->second;
            EXPECT_EQ(std::memcmp(x, y, 16 * sizeof(double)), 0) << a->first;
        }
    }
}

// Pages made present on the helper thread while the buffer is filled keep every value
// written, queued urgently or for later (behind an urgent range, filled before or after
// the helper reaches it); a toucher ended with ranges still queued (a small buffer, a
// large one freed right after, with or without its queue dropped first) leaves nothing
// behind.
TEST(SceneTextReadLoop, PagesTouchedAheadKeepWhatIsWritten)
{
    for (size_t items : {size_t(1000), size_t(12) << 20})
        for (bool later : {false, true})
        {
            std::vector<int64_t, MyBulkAllocator<int64_t>> first;
            std::vector<int64_t, MyBulkAllocator<int64_t>> second;
            first.reserve(items);
            second.reserve(items);
            {
                MyPageToucher toucher;
                if (later)
                    toucher.touch_later(second.data(), second.capacity() * sizeof(int64_t));
                toucher.touch(first.data(), first.capacity() * sizeof(int64_t));
                for (size_t i = 0; i < items; ++i)
                    first.push_back(static_cast<int64_t>(i) * 7 - 3);
                if (!later)
                    toucher.touch_later(second.data(), second.capacity() * sizeof(int64_t));
                for (size_t i = 0; i < items; ++i)
                    second.push_back(static_cast<int64_t>(i) * 5 + 1);
            }
            for (size_t i = 0; i < items; ++i)
            {
                ASSERT_EQ(first[i], static_cast<int64_t>(i) * 7 - 3) << items << " " << i;
                ASSERT_EQ(second[i], static_cast<int64_t>(i) * 5 + 1) << items << " " << i;
            }
        }
    MyPageToucher toucher;
    for (int round = 0; round < 4; ++round)
    {
        std::vector<char, MyBulkAllocator<char>> freed(size_t(8) << 20);
        std::vector<char, MyBulkAllocator<char>> freed_later(size_t(8) << 20);
        toucher.touch(freed.data(), freed.size());
        toucher.touch_later(freed_later.data(), freed_later.size());
        if (round % 2 == 1)
        {
            toucher.drop();
            toucher.drop_later();
        }
    }
}

// Walking the node dictionary along the hierarchy's keys finds what a search of each
// key finds: keys whose text order differs from their number order, objects without
// node records, records without objects, entries absent or empty, and entries added
// ahead of the walk while it runs.
TEST(SceneTextNodeWalk, FindsWhatEachSearchFinds)
{
    struct Case
    {
        std::vector<std::string> objects;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {{"1", "2", "9", "10", "100", "11"}, {"1", "2", "9", "10", "100", "11"}},
        {{"2", "10", "9", "3.1", "3", "30"}, {"10", "3.1", "30"}},
        {{"10", "9"}, {"0", "1", "10", "5", "99", "x"}},
        {{"a", "b"}, {}},
        {{}, {"a", "b"}},
        {{"-1", "0", "07", "7"}, {"-1", "07", "7", "8"}},
    };
    const std::vector<std::string> names = {"Object", "IK", "Empty", "Missing"};
    for (const Case& c : cases)
    {
        std::map<std::string, int> hierarchy;
        for (const std::string& key : c.objects)
            hierarchy[key] = 0;
        MyNodeDic nodes;
        for (const std::string& key : c.records)
        {
            nodes[key]["Object"].push_back(MyNode{key, 1, MyContextObject{}});
            if (key.size() % 2 == 1)
                nodes[key]["IK"].push_back(MyNode{key, 2, MyContextObject{}});
            nodes[key]["Empty"];
        }
        MyNodeWalk walk(nodes);
        for (const auto& [key, unused] : hierarchy)
        {
            const MyNodeEntries* entries = walk.entries_of(key);
            auto searched = nodes.find(key);
            EXPECT_EQ(entries, searched == nodes.end() ? nullptr : &searched->second) << key;
            for (const std::string& name : names)
                EXPECT_EQ(first_node_entry(entries, name), find_node_entry(nodes, key, name)) << key << " " << name;
        }
    }

    // Records added during the walk: ahead of it they are reached, behind it not asked for.
    MyNodeDic nodes;
    nodes["1"]["Object"].push_back(MyNode{"1", 1, MyContextObject{}});
    nodes["5"]["Object"].push_back(MyNode{"5", 5, MyContextObject{}});
    MyNodeWalk walk(nodes);
    ASSERT_NE(walk.entries_of("1"), nullptr);
    nodes["0"]["Object"].push_back(MyNode{"0", 0, MyContextObject{}});
    nodes["3"]["Object"].push_back(MyNode{"3", 3, MyContextObject{}});
    EXPECT_EQ(walk.entries_of("2"), nullptr);
    const MyNodeEntries* added = walk.entries_of("3");
    EXPECT_EQ(added, &nodes["3"]);
    EXPECT_EQ(first_node_entry(walk.entries_of("5"), "Object"), find_node_entry(nodes, "5", "Object"));
    EXPECT_EQ(walk.entries_of("6"), nullptr);
    EXPECT_EQ(first_node_entry(nullptr, "Object"), nullptr);
}

// The first record of an entry, looked up by walking a small object's entries or by
// searching a large one's, is the one the entries' own search finds.
TEST(SceneTextNodeWalk, FirstEntryAgreesWithTheTreeSearch)
{
    // Names of equal lengths, prefixes of each other and the empty name.
    const std::vector<std::string> names = {"UV", "IK", "Object", "Objects", "Obj", "BindPose", "Visibility",
                                            "Shape", "Normal", "Polygon", "DefaultPose", "", "Vertex"};
    std::vector<std::string> asked = names;
    asked.insert(asked.end(), {"Missing", "Objecu", "Objectt", "U"});
    for (size_t count = 0; count <= names.size(); ++count)
    {
        MyNodeEntries entries;
        for (size_t i = 0; i < count; ++i)
        {
            if (i % 3 == 2)
                entries[names[i]]; // an entry without records
            else
                entries[names[i]].push_back(MyNode{names[i], static_cast<int32_t>(i), MyContextObject{}});
        }
        for (const std::string& name : asked)
        {
            auto found = entries.find(name);
            const MyNode* expected =
                found == entries.end() || found->second.empty() ? nullptr : &found->second.front();
            EXPECT_EQ(first_node_entry(&entries, name), expected) << count << " " << name;
        }
    }
}

// An object's node entries keep the names, byte-wise order, records and removals a map
// of them would, whether they lie in the array or have moved into the tree: the text
// is written in that order. Each case adds names (and erases some) in an order of its
// own, below, at and past the array's limit.
TEST(NodeEntries, KeepsEntriesAsAMapWould)
{
    constexpr size_t kLimit = MyNodeEntries::kFlatLimit;
    enum Order { kUp, kDown, kScrambled };
    auto numbered = [](size_t count, Order order) {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i)
            names.push_back("E" + std::to_string(order == kDown ? count - 1 - i : i));
        if (order == kScrambled)
            std::shuffle(names.begin(), names.end(), std::mt19937(7));
        return names;
    };
    // Names of no order, prefixes of each other, empty, and with bytes above 0x7f
    // (which sort last), some given again.
    const std::vector<std::string> odd = {"Visibility", "DefaultPose", "BindPose", "Object", "Obj", "",
                                          "Objects", "\xc3\xa9t\xc3\xa9", "Visibility", "UV", "Z", "a",
                                          "UV", "\x7f", "Object", "BindPose0"};
    std::vector<std::string> twice = numbered(kLimit + 5, kScrambled);
    const std::vector<std::string> again = numbered(kLimit + 5, kDown);
    twice.insert(twice.end(), again.begin(), again.end());
    std::vector<std::string> odd_many = odd;
    for (const std::string& name : numbered(kLimit, kDown))
        odd_many.push_back(name);
    odd_many.insert(odd_many.end(), odd.begin(), odd.end());

    struct Case
    {
        const char* what;
        std::vector<std::string> added;
        std::vector<std::string> erased; // after every name is added, then one more is added
    };
    const Case cases[] = {
        {"odd names", odd, {"Missing", "Obj", "", "Visibility", "\xc3\xa9t\xc3\xa9", "Obj"}},
        {"up to the limit", numbered(kLimit, kUp), {"E0", "E3", "E0"}},
        {"down to the limit", numbered(kLimit, kDown), {"E1"}},
        {"one past the limit", numbered(kLimit + 1, kScrambled), {"E2", "Missing"}},
        {"up past the limit", numbered(3 * kLimit, kUp), {"E0", "E5", "E47", "E5"}},
        {"down past the limit", numbered(3 * kLimit, kDown), {"E10", "E11"}},
        {"scrambled past the limit", numbered(3 * kLimit + 1, kScrambled), {"E7", "E48", "E48"}},
        {"every name twice", twice, {"E1", "E2"}},
        {"odd names past the limit", odd_many, {"", "E3", "Obj"}},
    };
    for (const Case& c : cases)
    {
        MyNodeEntries entries;
        std::map<std::string, std::vector<int32_t>, std::less<>> expected;
        int32_t value = 0;
        auto check = [&](const MyNodeEntries& got, const char* when) {
            ASSERT_EQ(got.size(), expected.size()) << c.what << " " << when;
            EXPECT_EQ(got.empty(), expected.empty()) << c.what << " " << when;
            auto want = expected.begin();
            for (const auto& [name, records] : got)
            {
                EXPECT_EQ(name, want->first) << c.what << " " << when;
                ASSERT_EQ(records.size(), want->second.size()) << c.what << " " << when << " " << name;
                for (size_t i = 0; i < records.size(); ++i)
                    EXPECT_EQ(records[i].value, want->second[i]) << c.what << " " << when << " " << name;
                EXPECT_EQ(got.count(name), 1u) << c.what << " " << when << " " << name;
                EXPECT_EQ(&got.find(name)->second, &records) << c.what << " " << when << " " << name;
                ++want;
            }
            EXPECT_EQ(got.find("Never"), got.end()) << c.what << " " << when;
        };
        auto add = [&](const std::string& name) {
            entries[name].push_back(MyNode{"", value, MyContextObject{}});
            expected[name].push_back(value++);
        };
        for (const std::string& name : c.added)
        {
            add(name);
            check(entries, "added");
        }
        for (const std::string& name : c.erased)
        {
            EXPECT_EQ(entries.erase(name), expected.erase(name)) << c.what << " " << name;
            EXPECT_EQ(entries.count(name), 0u) << c.what << " " << name;
            check(entries, "erased");
        }
        // An erased name comes back as a new entry.
        if (!c.erased.empty())
        {
            add(c.erased.front());
            check(entries, "added again");
        }
        const MyNodeEntries copy(entries);
        check(copy, "copied");
        MyNodeEntries assigned;
        assigned["Old"];
        assigned = copy;
        check(assigned, "assigned");
        const MyNodeEntries moved(std::move(entries));
        check(moved, "moved");
    }
}

// An entry's records keep the order, count and values an array of them would, the first
// held in place and the rest apart; copies and moves of the list keep them too, and a
// record's number and context (which shares its room) never overwrite each other.
TEST(NodeList, KeepsRecordsAsAnArrayWould)
{
    auto check = [](const MyNodeList& list, const std::vector<MyNode>& expected, const char* what)
    {
        ASSERT_EQ(list.size(), expected.size()) << what;
        EXPECT_EQ(list.empty(), expected.empty()) << what;
        size_t at = 0;
        for (const MyNode& node : list)
        {
            EXPECT_EQ(node.text, expected[at].text) << what;
            EXPECT_EQ(node.value, list[at].value) << what;
            EXPECT_EQ(node.value, expected[at].value) << what;
            EXPECT_EQ(node.context.armature_index, expected[at].context.armature_index) << what;
            EXPECT_EQ(node.context.attribute, expected[at].context.attribute) << what;
            ++at;
        }
        EXPECT_EQ(at, expected.size()) << what;
        if (!expected.empty())
        {
            EXPECT_EQ(list.front().value, expected.front().value) << what;
            EXPECT_EQ(list.back().text, expected.back().text) << what;
        }
    };
    static int attribute_marks[5];
    for (int count : {0, 1, 2, 5})
    {
        MyNodeList list;
        std::vector<MyNode> expected;
        for (int i = 0; i < count; ++i)
        {
            MyContextObject context;
            context.attribute = reinterpret_cast<diviva::DezNodeAttribute*>(&attribute_marks[i]);
            context.armature_index = -7 - i;
            const MyNode node{"text" + std::to_string(i), i * 3 - 1, context};
            list.push_back(node);
            expected.push_back(node);
        }
        check(list, expected, "made");
        if (count > 0)
        {
            // A context set again leaves the number as it was, and the other way round.
            MyContextObject other;
            other.armature_index = 99;
            list.back().context = other;
            expected.back().context = other;
            list.front().value = -123456;
            expected.front().value = -123456;
            check(list, expected, "changed");
        }
        const MyNodeList copy(list);
        check(copy, expected, "copied");
        MyNodeList assigned;
        assigned.push_back(MyNode{"old", 1, MyContextObject{}});
        assigned.push_back(MyNode{"old", 2, MyContextObject{}});
        assigned = copy;
        check(assigned, expected, "assigned");
        const MyNodeList moved(std::move(list));
        check(moved, expected, "moved");
        check(copy, expected, "copy after the move");
    }
}

// Placing keys after the one placed last finds or makes the same elements as a search,
// whatever order the keys come in.
TEST(PlaceKey, AgreesWithASearchWhateverTheOrder)
{
    std::vector<std::vector<std::string>> orders(4);
    for (int i = 0; i < 1200; ++i)
        orders[0].push_back(std::to_string(i)); // counting order, as files list keys
    orders[1].assign(orders[0].rbegin(), orders[0].rend());
    std::mt19937 random(3);
    for (int i = 0; i < 1200; ++i)
        orders[2].push_back(std::to_string(random() % 300) + (random() % 3 ? "" : "." + std::to_string(random() % 9)));
    orders[3] = {"", "-1", "0", "0", "", "1", "10", "1.1", "0.1", "9", "10"};
    for (const std::vector<std::string>& order : orders)
    {
        std::map<std::string, int, std::less<>> placed;
        std::map<std::string, int> searched;
        auto next = placed.end();
        for (size_t i = 0; i < order.size(); ++i)
        {
            auto at = place_key(placed, order[i], &next);
            ASSERT_EQ(at->first, order[i]);
            at->second = static_cast<int>(i);
            searched[order[i]] = static_cast<int>(i);
            ASSERT_TRUE(next == std::next(at));
        }
        EXPECT_TRUE(std::equal(placed.begin(), placed.end(), searched.begin(), searched.end()));
    }
}
