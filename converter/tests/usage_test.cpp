// The program's command-line contract, checked by running the real binary.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace scenebridge::testing;

namespace
{

// Eighteen arguments with the given paths and argument 17.
std::vector<std::string> arguments(const std::string& input, const std::string& output,
                                   const std::string& factor = "0")
{
    return {input, output, "-1", "binary", "DEZ202000", "MayaZUp", "False", "False", "False",
            "False", "False", "False", "False", "False", "Blender", "False", factor, "Unreal"};
}

} // namespace

TEST(CommandLine, WrongArgumentCountPrintsUsageAndFails)
{
    for (int count : {0, 1, 17, 19})
    {
        std::vector<std::string> args;
        for (int i = 0; i < count; ++i)
            args.push_back("a" + std::to_string(i));
        RunResult r = run_program(args);
        EXPECT_EQ(r.status, 255) << count << " arguments";
        std::string expectedStart = std::string("Usage: ") + DIVIVA_SCENEBRIDGE + " <input filename> <output filename> <scale>";
        EXPECT_EQ(r.output.rfind(expectedStart, 0), 0u) << r.output;
        EXPECT_NE(r.output.find("<simplify keyframe factor> <material style>\n"), std::string::npos);
        int lines = 0;
        for (char c : r.output)
            lines += c == '\n';
        EXPECT_EQ(lines, 4);
    }
}

TEST(CommandLine, RoadsPrintTheirLineAndTouchOnlyTheirOutput)
{
    struct Case
    {
        const char* input;
        const char* output;
        const char* printed;
        int status;
        std::vector<std::string> files; ///< what the folder holds afterwards
    };
    // The text inputs do not exist: the export road still writes an empty scene; the
    // import road of a missing scene file fails at the importer.
    const Case cases[] = {
        {"in.txt", "folder.old/out", "", 0, {}},
        {"in.dez", "out", "", 0, {}},
        {"in.txt", "out.3ds", "", 0, {}},
        {"in.txt", "in.txt", "", 0, {}},
        {"in.txt", "out", "Running txt to dez ...\n", 0, {"out.dez"}},
        {"in.txt", "out.", "Running txt to dez ...\n", 0, {"out..dez"}},
        {"x.dez", "out.TXT",
         "Running dez to txt ...\nCall to DezImporter::Initialize() failed.\nError returned: Unexpected file type\n\n",
         255,
         {}},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        RunResult r = run_program(arguments(c.input, c.output), folder.path.string());
        EXPECT_EQ(r.status, c.status) << c.input << " " << c.output;
        EXPECT_EQ(r.output, c.printed) << c.input << " " << c.output;
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(folder.files(), c.files) << c.input << " " << c.output;
    }
}

TEST(CommandLine, SampleExportsAsDez7BinaryAndAscii)
{
    struct Case
    {
        const char* format;
        const char* version;
        bool ascii;
    };
    const Case cases[] = {{"binary", "DEZ202000", false}, {"ascii", "DEZ202000", true},
                          {"Binary", "DEZ201400", false}, {"ascii", "DEZ201400", true}};
    for (const Case& c : cases)
    {
        TempFolder folder;
        std::vector<std::string> args = arguments(DIVIVA_TESTDATA "/converter/sample_scene.txt", "sample.dez");
        args[3] = c.format;
        args[4] = c.version;
        RunResult r = run_program(args, folder.path.string());
        EXPECT_EQ(r.status, 0) << c.format << " " << c.version;
        EXPECT_EQ(r.output, "Running txt to dez ...\n");
        ASSERT_EQ(folder.files(), std::vector<std::string>{"sample.dez"});
        std::string head(64, '\0');
        FILE* file = fopen((folder.path / "sample.dez").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string content;
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
            content.append(buffer, got);
        fclose(file);
        EXPECT_EQ(content.rfind("; DEZ 7.", 0) == 0, c.ascii) << content.substr(0, 64);
        if (!c.ascii)
            continue;
        // A Z-up centimetre scene at 24 frames per second with the sample's objects,
        // bones, custom properties, visibility and local transforms.
        for (const char* expected :
             {"P: \"UpAxis\", \"int\", \"Integer\", \"\",2\n", "P: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n",
              "P: \"TimeMode\", \"enum\", \"\", \"\",11\n", "\"Model::Stage\", \"Null\"", "\"Model::Head\", \"LimbNode\"",
              "P: \"take\", \"int\", \"Integer\", \"U\",3\n", "P: \"note\", \"KString\", \"\", \"U\", \"left, then right\"",
              "P: \"Visibility\", \"Visibility\", \"\", \"A\",0\n", "P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,40\n"})
            EXPECT_NE(content.find(expected), std::string::npos) << expected;
    }
}

TEST(CommandLine, UnreadableKeyframeFactorStopsBeforeAnyFile)
{
    for (const char* factor : {"abc", "1e999", ""})
    {
        TempFolder folder;
        RunResult r = run_program(arguments("in.txt", "out.dez", factor), folder.path.string());
        EXPECT_EQ(r.status, 1) << factor;
        EXPECT_EQ(r.output, "Running txt to dez ...\n");
        ASSERT_FALSE(r.errors.empty());
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors;
        EXPECT_TRUE(folder.files().empty());
    }
}

TEST(CommandLine, LocaleChangesNoByteOfTheExport)
{
    std::string written[2];
    const char* environments[2] = {"LC_ALL=C", "LC_ALL=de_DE.UTF-8"};
    for (int i = 0; i < 2; ++i)
    {
        TempFolder folder;
        std::vector<std::string> args = arguments(DIVIVA_TESTDATA "/converter/sample_scene.txt", "sample.dez");
        args[3] = "ascii";
        ASSERT_EQ(run_program(args, folder.path.string(), environments[i]).status, 0);
        FILE* file = fopen((folder.path / "sample.dez").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        char line[4096];
        // The creation time stamp is the only part that may differ between two runs.
        while (fgets(line, sizeof line, file))
            if (!strstr(line, "Hour:") && !strstr(line, "Minute:") && !strstr(line, "Second:") && !strstr(line, "Day:"))
                written[i] += line;
        fclose(file);
    }
    EXPECT_FALSE(written[0].empty());
    EXPECT_EQ(written[0], written[1]);
}

namespace
{

std::string read_file(const std::filesystem::path& path)
{
    std::string content;
    if (FILE* file = fopen(path.c_str(), "rb"))
    {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
            content.append(buffer, got);
        fclose(file);
    }
    return content;
}

// Drops the fields of Material records that the DEZ file keeps as factors and gives
// back as colours (metallic, specular, transparency); every other byte stays.
std::string without_factor_colours(const std::string& text)
{
    std::string result;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.rfind("[Material,", 0) == 0)
        {
            std::vector<std::string> fields;
            size_t from = 0;
            for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
                fields.push_back(line.substr(from, comma - from));
            fields.push_back(line.substr(from));
            line.clear();
            for (size_t i = 0; i < fields.size(); ++i)
                if (i < 15 || i > 26)
                    line += (line.empty() ? "" : ",") + fields[i];
        }
        result += line;
        start = end;
    }
    return result;
}

} // namespace

// txt -> dez -> txt through the program: a text file in the form an import writes
// comes back byte for byte, in every form of the written file.
TEST(CommandLine, TextComesBackThroughDez7Files)
{
    struct Case
    {
        const char* fixture;
        const char* format;
        const char* version;
    };
    const Case cases[] = {{"armatures.txt", "binary", "DEZ202000"}, {"armatures.txt", "ascii", "DEZ202000"},
                          {"armatures.txt", "binary", "DEZ201400"}, {"armatures.txt", "ascii", "DEZ201400"},
                          {"sample_scene.txt", "binary", "DEZ202000"}, {"sample_scene.txt", "ascii", "DEZ202000"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.format + " " + c.version);
        TempFolder folder;
        const std::string input = std::string(DIVIVA_TESTDATA "/converter/") + c.fixture;
        std::vector<std::string> args = arguments(input, "scene.dez");
        args[3] = c.format;
        args[4] = c.version;
        ASSERT_EQ(run_program(args, folder.path.string()).status, 0);
        args = arguments("scene.dez", "back.txt");
        args[14] = "Import";
        RunResult r = run_program(args, folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "Running dez to txt ...\n");
        const std::string original = read_file(input);
        const std::string back = read_file(folder.path / "back.txt");
        EXPECT_EQ(without_factor_colours(back), without_factor_colours(original));
        if (std::string(c.fixture) == "armatures.txt")
        {
            EXPECT_EQ(back, original);
        }
    }
}
