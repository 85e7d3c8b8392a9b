// The program's command-line contract, checked by running the real binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

struct RunResult
{
    int status;
    std::string output;
    std::string errors;
};

std::string shell_quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

RunResult run_program(const std::vector<std::string>& arguments, const std::string& folder = ".")
{
    std::string errors = std::filesystem::temp_directory_path() / ("sb_err_" + std::to_string(getpid()));
    std::string command = "cd " + shell_quoted(folder) + " && " + DIVIVA_SCENEBRIDGE;
    for (const std::string& argument : arguments)
        command += " " + shell_quoted(argument);
    command += " 2>" + shell_quoted(errors);
    FILE* pipe = popen(command.c_str(), "r");
    RunResult result{-1, {}, {}};
    if (!pipe)
        return result;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (FILE* file = fopen(errors.c_str(), "rb"))
    {
        while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
            result.errors.append(buffer, got);
        fclose(file);
    }
    std::filesystem::remove(errors);
    return result;
}

// Eighteen arguments with the given paths and argument 17.
std::vector<std::string> arguments(const std::string& input, const std::string& output,
                                   const std::string& factor = "0")
{
    return {input, output, "-1", "binary", "DEZ202000", "MayaZUp", "False", "False", "False",
            "False", "False", "False", "False", "False", "Blender", "False", factor, "Unreal"};
}

struct TempFolder
{
    TempFolder()
    {
        path = std::filesystem::temp_directory_path() / ("sb_run_" + std::to_string(getpid()) + "_" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        return names;
    }
    std::filesystem::path path;
};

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
    };
    // The text inputs do not exist: the export road still runs, the import road of a
    // missing scene file fails at the importer.
    const Case cases[] = {
        {"in.txt", "folder.old/out", "", 0},
        {"in.dez", "out", "", 0},
        {"in.txt", "out.3ds", "", 0},
        {"in.txt", "in.txt", "", 0},
        {"in.txt", "out", "Running txt to dez ...\n", 0},
        {"x.dez", "out.TXT",
         "Running dez to txt ...\nCall to DezImporter::Initialize() failed.\nError returned: Unexpected file type\n\n",
         255},
    };
    for (const Case& c : cases)
    {
        TempFolder folder;
        RunResult r = run_program(arguments(c.input, c.output), folder.path.string());
        EXPECT_EQ(r.status, c.status) << c.input << " " << c.output;
        EXPECT_EQ(r.output, c.printed) << c.input << " " << c.output;
        EXPECT_EQ(r.errors, "");
        for (const std::string& name : folder.files())
            EXPECT_NE(name, "out.txt");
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
