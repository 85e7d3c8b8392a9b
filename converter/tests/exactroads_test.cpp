// Whole runs of the program on what they are given exactly: numbers read whole, no
// infinity or NaN written from a finite file, outputs replaced only when they are
// regular files the running user could write, output names that would break a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "converter/tests/programrun.h"

namespace
{

using namespace scenebridge::testing;
namespace fs = std::filesystem;

const std::string kSample = DIVIVA_TESTDATA "/converter/sample_scene.txt";

// The folder with the sample as "in.txt" and its DEZ file "in.dez".
void lay_inputs(const TempFolder& folder)
{
    fs::copy_file(kSample, folder.path / "in.txt");
    ASSERT_EQ(run_program(export_arguments("in.txt", "in.dez"), folder.path.string()).status, 0);
}

// Arguments 3 and 17 are read whole: a number with trailing or leading text, a comma,
// a hexadecimal form or a word is refused with the argument's message; decimal
// numbers with a sign, a point or an exponent are taken.
TEST(ExactRoads, NumbersAreReadWhole)
{
    TempFolder folder;
    lay_inputs(folder);
    const std::vector<std::string> refused = {"1,5", "2abc", "0x10", "1_000", " 2", "2 ", "1.5e",
                                              "inf", "nan",  "+-1",  "",      "1e400"};
    const std::vector<std::string> taken = {"1.5", "-1", "2e-3", "+2", ".5", "3."};
    struct Case
    {
        int argument;
        bool import;
    };
    for (const Case c : {Case{3, true}, Case{3, false}, Case{17, false}})
    {
        // The run with the argument replaced by the text.
        const auto run_with = [&](const std::string& text)
        {
            std::vector<std::string> args =
                c.import ? import_arguments("in.dez", "out.txt") : export_arguments("in.txt", "out.dez");
            args[c.argument - 1] = text;
            return run_program(args, folder.path.string());
        };
        const auto trace = [&](const std::string& text)
        {
            return "argument " + std::to_string(c.argument) + " \"" + text + "\"" +
                   (c.import ? " import" : " export");
        };
        for (const std::string& text : refused)
        {
            SCOPED_TRACE(trace(text));
            const RunResult r = run_with(text);
            EXPECT_EQ(r.status, 255);
            const std::string expected =
                c.argument == 3 ? "Invalid <scale> \"" + text +
                                      "\": expected a finite decimal number other than 0 (-1 keeps the "
                                      "default); nothing was written.\n"
                                : "Invalid <simplify keyframe factor> \"" + text + "\": expected a decimal number.\n";
            EXPECT_EQ(r.errors, expected);
            EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.dez", "in.txt"}));
        }
        for (const std::string& text : taken)
        {
            SCOPED_TRACE(trace(text));
            const RunResult r = run_with(text);
            EXPECT_EQ(r.status, 0) << r.errors;
            fs::remove(folder.path / (c.import ? "out.txt" : "out.dez"));
        }
    }
}

// A scale so large that the written values overflow fails the run on every writer,
// naming where, and leaves nothing: the text, both DEZ forms, COLLADA, OBJ and DXF.
TEST(ExactRoads, OverflowingScaleWritesNothing)
{
    TempFolder folder;
    lay_inputs(folder);
    struct Case
    {
        const char* scale;
        bool import;
        const char* output;
        const char* format;
    };
    const Case cases[] = {
        {"1e308", true, "out.txt", "binary"},
        {"1e308", false, "out.dez", "binary"}, {"1e308", false, "out.dez", "ascii"},
        {"1e300", false, "out.dez", "binary"}, {"1e308", false, "out.dae", "binary"},
        {"1e308", false, "out.obj", "binary"}, {"1e308", false, "out.dxf", "binary"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.scale) + " " + c.output + " " + c.format);
        std::vector<std::string> args =
            c.import ? import_arguments("in.dez", c.output) : export_arguments("in.txt", c.output);
        args[2] = c.scale;
        args[3] = c.format;
        const RunResult r = run_program(args, folder.path.string());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.errors.rfind(std::string("Cannot write \"") + c.output + "\": ", 0), 0u) << r.errors;
        EXPECT_NE(r.errors.find("holds a number out of range"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("; nothing was written.\n"), std::string::npos) << r.errors;
        EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.dez", "in.txt"}));
    }
}

// The text names the record that holds the first number out of range.
TEST(ExactRoads, OverflowNamesTheRecord)
{
    TempFolder folder;
    lay_inputs(folder);
    std::vector<std::string> args = import_arguments("in.dez", "out.txt");
    args[2] = "1e308";
    const RunResult r = run_program(args, folder.path.string());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.errors.find("\"out.txt\": \"["), std::string::npos) << r.errors;
}

// An output name with a line break or another control character is refused on both
// roads before anything is written.
TEST(ExactRoads, OutputNamesWithControlCharactersAreRefused)
{
    TempFolder folder;
    lay_inputs(folder);
    struct Case
    {
        std::string output;
        bool import;
        std::string shown;
    };
    const Case cases[] = {{"out\n.obj", false, "out\\n.obj"},
                          {"a\tb.dez", false, "a\\tb.dez"},
                          {"x\x01y.dae", false, "x\\x01y.dae"},
                          {"out\r.txt", true, "out\\r.txt"},
                          {"o\x7Fut.txt", true, "o\\x7Fut.txt"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shown);
        const RunResult r = run_program(c.import ? import_arguments("in.dez", c.output)
                                                 : export_arguments("in.txt", c.output),
                                        folder.path.string());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.errors, "Invalid <output filename> \"" + c.shown +
                                "\": it holds a line break or another control character; nothing was written.\n");
        EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.dez", "in.txt"}));
    }
}

// An existing output that is not a regular file (a folder, a FIFO, a socket, a device)
// is left as it is, both roads, with a message.
TEST(ExactRoads, OnlyRegularFilesAreReplaced)
{
    TempFolder folder;
    lay_inputs(folder);
    enum Kind
    {
        eFolder,
        eFifo,
        eSocket,
        eDevice
    };
    struct Case
    {
        Kind kind;
        const char* reason;
    };
    const Case cases[] = {{eFolder, "it is a folder, not a regular file"},
                          {eFifo, "it is a FIFO, not a regular file"},
                          {eSocket, "it is a socket, not a regular file"},
                          {eDevice, "it is a device, not a regular file"}};
    for (const Case& c : cases)
        for (const char* output : {"out.txt", "out.dez", "out.obj", "out.dae", "out.dxf"})
        {
            SCOPED_TRACE(std::string(output) + " " + c.reason);
            const fs::path target = folder.path / output;
            int socket_fd = -1;
            if (c.kind == eFolder)
                fs::create_directory(target);
            else if (c.kind == eFifo)
                ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
            else if (c.kind == eSocket)
            {
                socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                ASSERT_LT(target.string().size(), sizeof address.sun_path);
                std::strcpy(address.sun_path, target.c_str());
                ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            }
            else if (::mknod(target.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0)
            {
                // Making a device needs a privilege a container may not give.
                continue;
            }
            struct stat before;
            ASSERT_EQ(::lstat(target.c_str(), &before), 0);
            const bool import = std::string(output) == "out.txt";
            const RunResult r = run_program(import ? import_arguments("in.dez", output)
                                                   : export_arguments("in.txt", output),
                                            folder.path.string(), "timeout 60");
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(r.errors, std::string("Cannot write \"") + output + "\": " + c.reason +
                                    "; nothing was written.\n");
            struct stat after;
            ASSERT_EQ(::lstat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (socket_fd >= 0)
                ::close(socket_fd);
            fs::remove(target);
            EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.dez", "in.txt"}));
        }
}

// One run of the program as the ordinary user "nobody" (65534) inside `folder`: the
// child drops every privilege, enters the folder through a descriptor opened before
// (the test's temporary folder may be closed to that user) and executes the program
// through a descriptor too. The exit status and standard error.
RunResult run_as_nobody(const std::vector<std::string>& arguments, const fs::path& folder)
{
    RunResult result{-1, {}, {}};
    int errors[2];
    if (::pipe(errors) != 0)
        return result;
    const int here = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int program = ::open(DIVIVA_SCENEBRIDGE, O_RDONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::vector<char*> argv;
        std::string name = "scenebridge";
        argv.push_back(name.data());
        std::vector<std::string> copies(arguments);
        for (std::string& argument : copies)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        if (here < 0 || program < 0 || null < 0 || ::setgroups(0, nullptr) != 0 ||
            ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0 || ::fchdir(here) != 0 ||
            ::dup2(null, 1) < 0 || ::dup2(errors[1], 2) < 0)
            ::_exit(120);
        char* environment[] = {nullptr};
        ::fexecve(program, argv.data(), environment);
        ::_exit(121);
    }
    ::close(errors[1]);
    if (here >= 0)
        ::close(here);
    if (program >= 0)
        ::close(program);
    char buffer[512];
    ssize_t got;
    while ((got = ::read(errors[0], buffer, sizeof buffer)) > 0)
        result.errors.append(buffer, static_cast<size_t>(got));
    ::close(errors[0]);
    int raw = 0;
    if (child > 0 && ::waitpid(child, &raw, 0) == child && WIFEXITED(raw))
        result.status = WEXITSTATUS(raw);
    return result;
}

// As an ordinary user, neither road replaces a file that user may not write: their own
// read-only file, nor another user's file in a folder they may write. The target keeps
// its bytes, mode and owner.
TEST(ExactRoads, OnlyFilesTheUserMayWriteAreReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file and to run as that user";
    TempFolder folder;
    lay_inputs(folder);
    // A folder the ordinary user may write; the inputs readable.
    ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
    for (const char* input : {"in.txt", "in.dez"})
        ASSERT_EQ(::chmod((folder.path / input).c_str(), 0644), 0);
    struct Case
    {
        bool import;
        const char* output;
        const char* protected_name; ///< the existing file the run may not replace
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {true, "out.txt", "out.txt", 65534, 0444}, {false, "out.dez", "out.dez", 65534, 0444},
        {true, "out.txt", "out.txt", 0, 0644},     {false, "out.dez", "out.dez", 0, 0644},
        {false, "out.dae", "out.dae", 0, 0644},    {false, "out.obj", "out.obj", 65534, 0444},
        {false, "out.dxf", "out.dxf", 0, 0644},
    };
    const std::string kept = "kept as it was\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.output) + " over " + c.protected_name + " of " + std::to_string(c.owner));
        const fs::path target = folder.path / c.protected_name;
        {
            std::ofstream out(target, std::ios::binary);
            out << kept;
        }
        ASSERT_EQ(::chown(target.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        const RunResult r = run_as_nobody(
            c.import ? import_arguments("in.dez", c.output) : export_arguments("in.txt", c.output), folder.path);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.errors, std::string("Cannot write \"") + c.protected_name +
                                "\": Permission denied; nothing was written.\n");
        struct stat after;
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(file_contents(target), kept);
        fs::remove(target);
        EXPECT_EQ(folder.files(), (std::vector<std::string>{"in.dez", "in.txt"}));
    }
    // The same user's writable file is replaced as before. The writer names its output by
    // its full path, so that user must be able to pass through every folder above it.
    for (fs::path above = folder.path.parent_path(); !above.empty(); above = above.parent_path())
    {
        struct stat info;
        if (::stat(above.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << above << " is closed to other users: the replacing run is not tried";
        if (above == above.root_path())
            break;
    }
    const RunResult r = run_as_nobody(export_arguments("in.txt", "mine.dez"), folder.path);
    EXPECT_EQ(r.status, 0) << r.errors;
}

} // namespace
