// The program's command-line contract, checked by running the real binary.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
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
        EXPECT_EQ(r.errors,
                  "Expected 18 arguments, got " + std::to_string(count) + "; nothing was written.\n");
    }
}

TEST(CommandLine, RoadsPrintTheirLineAndTouchOnlyTheirOutput)
{
    struct Case
    {
        const char* input;
        const char* output;
        const char* printed;
        const char* error;
    };
    // The inputs do not exist: every run fails without writing anything, with one line
    // on standard error naming the file and why.
    const Case cases[] = {
        {"in.txt", "folder.old/out", "",
         "Cannot write \"folder.old/out\": no writer takes the extension \".old/out\"; nothing was "
         "written.\n"},
        {"in.dez", "out", "",
         "Cannot convert \"in.dez\" to \"out.dez\" (\".dez\" was added to an output name without an "
         "extension): "
         "both are \".dez\" files; a run converts a scene text file (\".txt\") to or from another format; "
         "nothing "
         "was written.\n"},
        {"in.txt", "out.3ds", "",
         "Cannot write \"out.3ds\": no writer takes the extension \".3ds\"; nothing was written.\n"},
        {"in.txt", "in.txt", "",
         "Cannot convert \"in.txt\" to \"in.txt\": both are \".txt\" files; a run converts a scene text file "
         "(\".txt\") to or from another format; nothing was written.\n"},
        {"in.txt", "out", "Running txt to dez ...\n",
         "Cannot read \"in.txt\": No such file or directory; nothing was written.\n"},
        {"in.txt", "out.", "Running txt to dez ...\n",
         "Cannot read \"in.txt\": No such file or directory; nothing was written.\n"},
        {"x.dez", "out.TXT",
         "Running dez to txt ...\nCall to DezImporter::Initialize() failed.\nError returned: File not "
         "opened\n\n",
         "Cannot read \"x.dez\": No such file or directory; nothing was written.\n"},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        RunResult r = run_program(arguments(c.input, c.output), folder.path.string());
        EXPECT_EQ(r.status, 255) << c.input << " " << c.output;
        EXPECT_EQ(r.output, c.printed) << c.input << " " << c.output;
        EXPECT_EQ(r.errors, c.error);
        EXPECT_TRUE(folder.files().empty()) << c.input << " " << c.output;
    }
}

TEST(CommandLine, InputNoReaderTakesFailsAndSaysWhy)
{
    const std::pair<const char*, const char*> cases[] = {
        {"scene.xyz", "Cannot read \"scene.xyz\": no reader takes the extension \".xyz\"; nothing was written.\n"},
        {"scene", "Cannot read \"scene\": no reader takes a file without an extension; nothing was written.\n"},
    };
    for (const auto& [input, message] : cases)
    {
        TempFolder folder;
        std::ofstream(folder.path / input) << "[Node,0,Visibility,,1]\n";
        RunResult r = run_program(arguments(input, "out.txt"), folder.path.string());
        EXPECT_EQ(r.status, 255) << input;
        EXPECT_EQ(r.output, "") << input;
        EXPECT_EQ(r.errors, message);
        EXPECT_EQ(folder.files(), std::vector<std::string>{input});
    }
}

// Inputs that cannot be opened: the importer's own lines stay on standard output, and
// standard error names the file and the reason; nothing is written. A FIFO is refused
// before any reader opens it (opening it would wait for a writer).
TEST(CommandLine, InputsThatCannotBeOpenedAreNamedWithTheReason)
{
    const std::pair<const char*, const char*> cases[] = {
        {"missing.dez", "No such file or directory"},
        {"folder.dez", "it is a folder"},
        {"empty.dez", "the file is empty"},
        {"missing.dae", "No such file or directory"},
        {"folder.3ds", "it is a folder"},
        {"fifo.dxf", "it is not a regular file"},
    };
    for (const auto& [input, reason] : cases)
    {
        SCOPED_TRACE(input);
        TempFolder folder;
        std::filesystem::create_directory(folder.path / "folder.dez");
        std::filesystem::create_directory(folder.path / "folder.3ds");
        std::ofstream(folder.path / "empty.dez").close();
        ASSERT_EQ(mkfifo((folder.path / "fifo.dxf").c_str(), 0600), 0);
        const std::vector<std::string> before = folder.files();
        // A reader that waits on the FIFO would stop the run; the bound ends it (124).
        RunResult r = run_program(arguments(input, "out.txt"), folder.path.string(), "timeout 60");
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.output.rfind("Running dez to txt ...\nCall to DezImporter::Initialize() failed.\n", 0),
                  0u)
            << r.output;
        EXPECT_EQ(r.errors,
                  std::string("Cannot read \"") + input + "\": " + reason + "; nothing was written.\n");
        EXPECT_EQ(folder.files(), before);
    }
}

// A scale that is not a finite number other than 0 is refused on both roads before any
// file is touched; -1 and an ordinary number are taken.
TEST(CommandLine, ScalesThatAreNoNumberAreRefused)
{
    const std::string sample = DIVIVA_TESTDATA "/converter/sample_scene.txt";
    for (const char* scale : {"abc", "1e400", "nan", "-inf", "0", ""})
        for (bool import : {false, true})
        {
            SCOPED_TRACE(std::string(scale) + (import ? " import" : " export"));
            TempFolder folder;
            std::filesystem::copy_file(sample, folder.path / "in.txt");
            ASSERT_EQ(run_program(arguments("in.txt", "in.dez"), folder.path.string()).status, 0);
            std::vector<std::string> args =
                import ? arguments("in.dez", "out.txt") : arguments("in.txt", "out.dez");
            args[2] = scale;
            RunResult r = run_program(args, folder.path.string());
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.output, import ? "Running dez to txt ...\n" : "Running txt to dez ...\n");
            EXPECT_EQ(r.errors,
                      std::string("Invalid <scale> \"") + scale +
                          "\": expected a finite decimal number other than 0 (-1 keeps the default); "
                          "nothing was written.\n");
            EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.dez", "in.txt"}));
        }
    TempFolder folder;
    std::vector<std::string> args = arguments(sample, "out.dez");
    args[2] = "2.5";
    EXPECT_EQ(run_program(args, folder.path.string()).status, 0);
    EXPECT_EQ(folder.files(), std::vector<std::string>{"out.dez"});
}

// An unknown format word or version name is named with what is written instead, and
// the run writes its file.
TEST(CommandLine, UnknownFormatAndVersionAreNamed)
{
    struct Case
    {
        const char* format;
        const char* version;
        const char* errors;
        const char* start; ///< how the written file starts
    };
    const Case cases[] = {
        {"ascii", "DEZ999", "Unknown <version> \"DEZ999\": writing the newest version, DEZ202000.\n",
         "; DEZ 7.7"},
        {"ASCII", "DEZ202000", "Unknown <format> \"ASCII\": writing binary.\n", "Rizorir DEZ Binary"},
        {"ascii", "DEZ202000", "", "; DEZ 7.7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + " " + c.version);
        TempFolder folder;
        std::vector<std::string> args = arguments(DIVIVA_TESTDATA "/converter/sample_scene.txt", "out.dez");
        args[3] = c.format;
        args[4] = c.version;
        RunResult r = run_program(args, folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, c.errors);
        std::ifstream written(folder.path / "out.dez", std::ios::binary);
        std::string head(std::strlen(c.start), '\0');
        written.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, c.start);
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
        EXPECT_EQ(r.status, 255) << factor;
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

namespace
{

int count_lines_starting(const std::string& text, const std::string& start)
{
    int count = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
    {
        if (text.compare(at, start.size(), start) == 0)
            ++count;
        if (text.find('\n', at) == std::string::npos)
            break;
    }
    return count;
}

void write_file(const std::filesystem::path& path, const std::string& content)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
}

// The import road's arguments, animation sampled or not.
std::vector<std::string> import_arguments(const std::string& input, const std::string& output, bool animation)
{
    std::vector<std::string> args = arguments(input, output);
    args[7] = animation ? "True" : "False";
    return args;
}

} // namespace

// A mesh naming one UV set twice beside three colour sets: the repeated set is left
// out and every other set keeps its layer.
TEST(CommandLine, RepeatedUvSetBesideThreeColourSetsConverts)
{
    TempFolder folder;
    RunResult r = run_program(arguments(DIVIVA_TESTDATA "/converter/repeated_uv_set.txt", "mesh.dez"),
                              folder.path.string());
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(folder.files(), std::vector<std::string>{"mesh.dez"});
    r = run_program(import_arguments("mesh.dez", "back.txt", false), folder.path.string());
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string back = read_file(folder.path / "back.txt");
    EXPECT_EQ(count_lines_starting(back, "[Node,0,UV,UVMap,"), 1) << back;
    EXPECT_EQ(count_lines_starting(back, "[UV,"), 1);
    for (const char* set : {"[Node,0,Color,Col0,0]", "[Node,0,Color,Col1,1]", "[Node,0,Color,Col2,2]"})
        EXPECT_EQ(count_lines_starting(back, set), 1) << set;
    EXPECT_EQ(count_lines_starting(back, "[Color,"), 3);
}

// Outputs that cannot be written: the run fails on both roads, one line on standard
// error naming the output and why, and nothing left in the folder.
TEST(CommandLine, UnwritableOutputsAreReported)
{
    struct Case
    {
        bool import;
        const char* output;
        int status;
        const char* error;
    };
    const Case cases[] = {
        {false, "missing/out.dez", 255,
         "Cannot write \"missing/out.dez\": File not created (No such file or directory)\n"},
        {true, "missing/out.txt", 255, "Cannot write \"missing/out.txt\": No such file or directory\n"},
        {true, "folder.txt", 255,
         "Cannot write \"folder.txt\": it is a folder, not a regular file; nothing was written.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        TempFolder folder;
        std::filesystem::create_directory(folder.path / "folder.txt");
        const std::string sample = DIVIVA_TESTDATA "/converter/sample_scene.txt";
        if (c.import)
        {
            ASSERT_EQ(run_program(arguments(sample, "in.dez"), folder.path.string()).status, 0);
        }
        RunResult r = run_program(c.import ? import_arguments("in.dez", c.output, false) : arguments(sample, c.output),
                                  folder.path.string());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.errors, c.error);
        std::vector<std::string> expected{"folder.txt"};
        if (c.import)
            expected.push_back("in.dez");
        EXPECT_EQ(folder.files(), expected);
    }
}

// Every writer, when the output cannot be made (its folder is a file) or the disk
// fills up: status 255, the reason on standard error, nothing left in the folder.
TEST(CommandLine, FailedExportsLeaveNothing)
{
    struct Case
    {
        const char* output;
        const char* version;
        bool full_disk; ///< the file-size limit stands in for a full disk
    };
    const Case cases[] = {
        {"afile/x/out.dez", "DEZ202000", false}, {"afile/x/out.dez", "DEZ60_MB60", false},
        {"afile/x/out.dae", "", false},          {"afile/x/out.dxf", "", false},
        {"afile/x/out.obj", "", false},          {"out.dez", "DEZ202000", true},
        {"out.dez", "DEZ60_MB60", true},         {"out.dae", "", true},
        {"out.dxf", "", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.output) + " " + c.version + (c.full_disk ? " full disk" : ""));
        TempFolder folder;
        write_file(folder.path / "afile", "a file");
        std::vector<std::string> args = arguments(DIVIVA_TESTDATA "/converter/sample_scene.txt", c.output);
        args[4] = c.version;
        RunResult r = run_program(args, folder.path.string(), c.full_disk ? "trap '' XFSZ; ulimit -f 4;" : "");
        EXPECT_EQ(r.status, 255);
        // The last line names the output and why (libxml2 may have said its own before).
        const std::string prefix = std::string("Cannot write \"") + c.output + "\": ";
        const size_t line = r.errors.rfind(prefix);
        ASSERT_NE(line, std::string::npos) << r.errors;
        EXPECT_TRUE(line == 0 || r.errors[line - 1] == '\n') << r.errors;
        EXPECT_GT(r.errors.size(), line + prefix.size() + 1) << r.errors;
        EXPECT_EQ(r.errors.find('\n', line), r.errors.size() - 1) << r.errors;
        EXPECT_EQ(folder.files(), std::vector<std::string>{"afile"});
    }
}

// Inputs that cannot be read: a text file that is a folder fails the export road; a
// scene file that opens but breaks off is converted as far as it was read, with a line
// saying so.
TEST(CommandLine, UnreadableInputsAreReported)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.path / "folder.txt");
    RunResult r = run_program(arguments("folder.txt", "out.dez"), folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "Cannot read \"folder.txt\": Is a directory; nothing was written.\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path / "out.dez"));

    ASSERT_EQ(run_program(arguments(DIVIVA_TESTDATA "/converter/sample_scene.txt", "whole.dez"), folder.path.string())
                  .status,
              0);
    const std::string whole = read_file(folder.path / "whole.dez");
    write_file(folder.path / "cut.dez", whole.substr(0, whole.size() / 2));
    r = run_program(import_arguments("cut.dez", "cut.txt", false), folder.path.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Running dez to txt ...\n");
    EXPECT_EQ(r.errors.rfind("Reading \"cut.dez\" failed: ", 0), 0u) << r.errors;
    EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << r.errors;
    EXPECT_EQ(read_file(folder.path / "cut.txt").rfind("[FrameRate,", 0), 0u);
}

// A DEZ 5 or DEZ 6 file cut inside its header holds no object: the read says the file
// is damaged or cut short, and the text holds what was read.
TEST(CommandLine, DezFilesCutBeforeTheirObjectsAreReported)
{
    TempFolder folder;
    std::vector<std::string> args = arguments(DIVIVA_TESTDATA "/converter/sample_scene.txt", "six.dez");
    args[3] = "ascii";
    args[4] = "DEZ60_MB60";
    ASSERT_EQ(run_program(args, folder.path.string()).status, 0);
    const std::string files[] = {read_file(folder.path / "six.dez"),
                                 read_file(DIVIVA_TESTDATA "/fuzz/dez5read/geo_old_ascii5800.dez")};
    for (const std::string& whole : files)
    {
        ASSERT_GT(whole.size(), 200u);
        write_file(folder.path / "cut.dez", whole.substr(0, 200));
        RunResult r = run_program(import_arguments("cut.dez", "cut.txt", false), folder.path.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors.rfind("Reading \"cut.dez\" failed: File is corrupted ", 0), 0u) << r.errors;
        EXPECT_NE(r.errors.find(": damaged or cut short, no object was found; the text holds what was read.\n"),
                  std::string::npos)
            << r.errors;
        EXPECT_EQ(read_file(folder.path / "cut.txt").rfind("[FrameRate,", 0), 0u);
    }
}

// An output that is the import's own input, by any path, is refused and the input
// stays as it was; an output that only shares a folder with it is written.
TEST(CommandLine, ImportNeverWritesOverItsInput)
{
    struct Case
    {
        const char* output;
        bool refused;
    };
    const Case cases[] = {{"link.txt", true}, {"hard.txt", true}, {"../scene/link.txt", true}, {"other.txt", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        TempFolder folder;
        const std::filesystem::path scene = folder.path / "scene";
        std::filesystem::create_directory(scene);
        ASSERT_EQ(run_program(arguments(DIVIVA_TESTDATA "/converter/sample_scene.txt", "in.dez"), scene.string()).status,
                  0);
        std::filesystem::create_symlink("in.dez", scene / "link.txt");
        std::filesystem::create_hard_link(scene / "in.dez", scene / "hard.txt");
        const std::string before = read_file(scene / "in.dez");
        RunResult r = run_program(import_arguments("in.dez", c.output, false), scene.string());
        EXPECT_EQ(read_file(scene / "in.dez"), before);
        if (c.refused)
        {
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.errors, std::string("Cannot write \"") + c.output +
                                    "\": it is the input file \"in.dez\"; nothing was written.\n");
            EXPECT_TRUE(std::filesystem::is_symlink(scene / "link.txt"));
        }
        else
        {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.errors, "");
            EXPECT_EQ(read_file(scene / "other.txt").rfind("[FrameRate,", 0), 0u);
        }
        std::vector<std::string> expected{"scene", "scene/hard.txt", "scene/in.dez", "scene/link.txt"};
        if (!c.refused)
            expected.push_back("scene/other.txt");
        EXPECT_EQ(folder.files(), expected);
    }
}

// One key far away makes a sampled span of 38 million frames: far more samples than
// the file's keys allow (1000 samples a key, never fewer than two million), so the
// import ends at once with a line saying so, writes nothing and leaves the file
// already at the output path as it was. A span within that bound (two million frames)
// that the memory cannot hold ends the same way under a limit on the address space.
TEST(CommandLine, FarAwayKeyEndsWithAMessageWhenItsSamplesDoNotFit)
{
    const std::string identity = "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
                                 "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000";
    const std::string moved = "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
                              "0.000000,0.000000,1.000000,0.000000,5.000000,0.000000,0.000000,1.000000";
    struct Case
    {
        int poseKeys; // each a key on nine curves
        const char* lastFrame;
        const char* limit;
        const char* message;
    } cases[] = {
        {2, "38000000", "",
         "Cannot convert \"far.dez\": the sampled animation of stack \"Take\": 38000000 frames of 1 node "
         "pass the "
         "bound of 2000000 samples; \"far_back.txt\" was not written.\n"},
        {600, "38000000", "",
         "Cannot convert \"far.dez\": the sampled animation of stack \"Take\": 38000000 frames of 1 node "
         "pass the "
         "bound of 5400000 samples; \"far_back.txt\" was not written.\n"},
        // Under a limit on memory the keys are counted against it before any is taken.
        {2, "1999000", "ulimit -v 200000;",
         "Cannot convert \"far.dez\": the sampled animation of stack \"Take\": 1999000 frames of 1 node take "
         "at least 591704000 bytes of keys and text, more than the 51200000 bytes of a quarter of the memory the "
         "program may use; \"far_back.txt\" was not written.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.poseKeys) + " keys to frame " + c.lastFrame);
#if defined(__SANITIZE_ADDRESS__)
        if (*c.limit)
            continue; // the address sanitizer cannot run under a limit on the address space
#endif
        TempFolder folder;
        const std::string count = std::to_string(c.poseKeys);
        std::string text = "[FrameRate,24.000000]\n\n[Hierarchy,0,EMPTY,Far,-1]\n\n"
                           "[Node,0,BindPose,,0]\n[Node,0,PoseKey,Take,0]\n[Node,0,Visibility,,1]\n\n"
                           "[BindPose,0," +
                           identity + "]\n\n";
        for (int k = 0; k + 1 < c.poseKeys; ++k)
            text += "[PoseKey,0," + std::to_string(k) + "," + count + "," + std::to_string(k + 1) + "," +
                    identity + "]\n";
        text += "[PoseKey,0," + std::to_string(c.poseKeys - 1) + "," + count + "," + c.lastFrame + "," +
                moved + "]\n";
        write_file(folder.path / "far.txt", text);
        ASSERT_EQ(run_program(arguments("far.txt", "far.dez"), folder.path.string()).status, 0);
        write_file(folder.path / "far_back.txt", "kept\n");
        RunResult r = run_program(import_arguments("far.dez", "far_back.txt", true), folder.path.string(), c.limit);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.output, "Running dez to txt ...\n");
        EXPECT_EQ(r.errors, c.message);
        EXPECT_EQ(read_file(folder.path / "far_back.txt"), "kept\n");
        EXPECT_EQ(folder.files(), (std::vector<std::string>{"far.dez", "far.txt", "far_back.txt"}));
    }
}

// A bone key 900 million frames away written as COLLADA: the writer counts its samples
// before it takes any, so the run ends at once with the node and its span named, and
// no document is left. The same bone a few frames on is written.
TEST(CommandLine, FarAwayBoneKeyEndsTheColladaWriteBeforeSampling)
{
    TempFolder folder;
    const std::string identity = "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
                                 "0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000";
    const std::string moved = "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,"
                              "0.000000,0.000000,1.000000,0.000000,0.000000,5.000000,0.000000,1.000000";
    auto scene = [&](const char* lastFrame) {
        return "[FrameRate,24.000000]\n\n[Hierarchy,2,ARMATURE,Rig,-1]\n[Hierarchy,2.3,BONE,Hip,2]\n\n"
               "[Node,2,BindPose,,0]\n[Node,2,Visibility,,1]\n\n"
               "[Node,2.3,BindPose,,1]\n[Node,2.3,PoseKey,Take,0]\n[Node,2.3,Visibility,,1]\n\n"
               "[BindPose,0," + identity + "]\n[BindPose,1," + identity + "]\n\n"
               "[PoseKey,0,0,2,1," + identity + "]\n[PoseKey,0,1,2," + lastFrame + "," + moved + "]\n";
    };
    write_file(folder.path / "near.txt", scene("9"));
    write_file(folder.path / "far.txt", scene("900000000"));
    RunResult r = run_program(arguments("near.txt", "near.dae"), folder.path.string());
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(read_file(folder.path / "near.dae").find("-Matrix-animation-output-transform"), std::string::npos);

    r = run_program(arguments("far.txt", "far.dae"), folder.path.string());
    EXPECT_EQ(r.output, "Running txt to dez ...\n");
    // Frame 900000000 of the text is 37499999.96 s; sampled at the scene's 24 frames per
    // second. (The node's name in the file may carry the writer's suffix.)
    EXPECT_EQ(r.errors.rfind("Cannot write \"far.dae\": The animation of node \"Hip", 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find("\" spans 0 s to 37499999.958333328 s: 899999999 frames of 1 node pass the bound of "
                            "100000000 samples"),
              std::string::npos)
        << r.errors;
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"far.txt", "near.dae", "near.txt"}));
}
