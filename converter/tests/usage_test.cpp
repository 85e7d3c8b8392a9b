// The program's command-line contract, checked by running the real binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{

struct RunResult
{
    int status;
    std::string output;
};

RunResult run_scenebridge(int argumentCount)
{
    std::string command = DIVIVA_SCENEBRIDGE;
    for (int i = 0; i < argumentCount; ++i)
        command += " a" + std::to_string(i);
    FILE* pipe = popen(command.c_str(), "r");
    RunResult result{-1, {}};
    if (!pipe)
        return result;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

} // namespace

TEST(CommandLine, WrongArgumentCountPrintsUsageAndFails)
{
    for (int count : {0, 1, 17, 19})
    {
        RunResult r = run_scenebridge(count);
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
