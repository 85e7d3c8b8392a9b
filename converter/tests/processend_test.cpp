// The end of a run: the program leaves its scene model to the system when it ends,
// runs inside a process that goes on free it, and both write the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter/commandline.h"
#include "converter/processend.h"
#include "converter/tests/programrun.h"
#include "diviva/objects/dezmanager.h"

namespace
{

using namespace scenebridge;
using namespace scenebridge::testing;
namespace fs = std::filesystem;

// A run of the whole command line inside this process; its exit status as the
// program's (0 or 255).
int run_in_process(const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{"scenebridge"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return run_command_line(static_cast<int>(argv.size()), argv.data()) & 0xff;
}

// Off until said; said, on only in a build without the address sanitizer, whose leak
// check must keep seeing every run free what it made.
TEST(ProcessEnd, MemoryIsLeftOnlyWhenTheProcessEndsAfterTheRun)
{
    EXPECT_FALSE(leave_memory_at_exit());
    set_process_ends_after_run(true);
    EXPECT_EQ(leave_memory_at_exit(), !kAddressSanitizerBuild);
    set_process_ends_after_run(false);
    EXPECT_FALSE(leave_memory_at_exit());
}

// The program (which leaves its scene at exit) and the same command lines run here
// (which free every manager they made) write the same bytes: OBJ directly; DEZ and
// COLLADA, whose files hold the time they were written, through the scene text read
// back from them, animation included.
TEST(ProcessEnd, ProgramWritesWhatARunThatFreesWrites)
{
    TempFolder folder;
    const fs::path input = folder.path / "in.txt";
    fs::copy_file(DIVIVA_TESTDATA "/converter/animated_scene.txt", input);
    const std::string in = input.string();
    const auto at = [&](const std::string& name) { return (folder.path / name).string(); };
    const auto both = [&](const std::vector<std::string>& program, const std::vector<std::string>& here)
    {
        EXPECT_EQ(run_program(program, folder.path.string()).status, 0);
        EXPECT_EQ(run_in_process(here), 0);
        EXPECT_EQ(diviva::DezManager::GetManagerCount(), 0);
    };

    both(export_arguments(in, at("program.obj")), export_arguments(in, at("here.obj")));
    const std::string obj = file_contents(at("program.obj"));
    EXPECT_NE(obj.find("\nf "), std::string::npos);
    EXPECT_EQ(obj, file_contents(at("here.obj")));

    const size_t nodes = lines_starting(file_contents(input), "[Hierarchy,").size();
    for (const std::string extension : {"dez", "dae"})
    {
        SCOPED_TRACE(extension);
        const std::string program = at("program." + extension);
        const std::string here = at("here." + extension);
        both(export_arguments(in, program), export_arguments(in, here));
        // The program's file read by the program and here, and the file written here.
        both(import_arguments(program, at("program_by_program.txt")), import_arguments(program, at("program_here.txt")));
        EXPECT_EQ(run_in_process(import_arguments(here, at("here_here.txt"))), 0);
        const std::string text = file_contents(at("program_by_program.txt"));
        EXPECT_EQ(lines_starting(text, "[Hierarchy,").size(), nodes);
        EXPECT_FALSE(lines_starting(text, "[PoseKey,").empty());
        EXPECT_EQ(text, file_contents(at("program_here.txt")));
        EXPECT_EQ(text, file_contents(at("here_here.txt")));
    }
}

} // namespace
