// Media files through the real program under races and stops: a failed import removes
// only the media it made, a stopped import leaves only whole media files, an export
// reads a texture once and only when it is a regular file, and an embedded file gets
// one safe name on disk and in the text.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace scenebridge::testing;
namespace fs = std::filesystem;

namespace
{

const std::string kSampleScene = DIVIVA_TESTDATA "/converter/sample_scene.txt";

/// The sample scene with its texture named `texture`, written as `path`.
void write_textured_scene(const fs::path& path, const std::string& texture)
{
    std::string text = file_contents(kSampleScene);
    const std::string sample = "/textures/cube_albedo.png";
    text.replace(text.find(sample), sample.size(), texture);
    std::ofstream(path, std::ios::binary) << text;
}

/// Exports a scene whose texture "tex.png" holds `bytes` as "in/e.dez" (media
/// embedded) below `root`; the texture is removed afterwards.
void write_media_dez(const fs::path& root, const std::string& bytes)
{
    fs::create_directories(root / "in");
    std::ofstream(root / "tex.png", std::ios::binary) << bytes;
    write_textured_scene(root / "s.txt", "tex.png");
    std::vector<std::string> arguments = export_arguments("s.txt", "in/e.dez");
    arguments[15] = "True";
    const RunResult made = run_program(arguments, root.string());
    ASSERT_EQ(made.status, 0) << made.errors;
    fs::remove(root / "tex.png");
}

/// The paths of the texture records of a scene text.
std::vector<std::string> texture_paths(const std::string& text)
{
    std::vector<std::string> paths;
    for (const std::string& line : lines_starting(text, "[Texture,"))
    {
        const size_t comma = line.find(',', 9);
        paths.push_back(line.substr(comma + 1, line.size() - comma - 2));
    }
    return paths;
}

/// Entries of `folder` whose names start with "." (unfinished temporaries).
std::vector<std::string> hidden_entries(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().front() == '.')
            names.push_back(it->path().string());
    return names;
}

} // namespace

// Two imports of one DEZ file share its media folder: the one that fails removes only
// the media it made itself, so the text of the one that succeeded names files that
// exist; alone, a failed import leaves no media folder behind.
TEST(MediaRoads, FailedImportRemovesOnlyTheMediaItMade)
{
    TempFolder folder;
    const fs::path& root = folder.path;
    write_media_dez(root, "PNGDATA");

    RunResult failed = run_program(import_arguments("in/e.dez", "missing/t.txt"), root.string());
    EXPECT_EQ(failed.status, 255);
    EXPECT_FALSE(fs::exists(root / "in/e.dzm")) << "made by the failed run alone";

    RunResult done = run_program(import_arguments("in/e.dez", "t.txt"), root.string());
    ASSERT_EQ(done.status, 0) << done.errors;
    failed = run_program(import_arguments("in/e.dez", "missing/t.txt"), root.string());
    EXPECT_EQ(failed.status, 255);
    const std::vector<std::string> paths = texture_paths(file_contents(root / "t.txt"));
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths)
        EXPECT_EQ(file_contents(path), "PNGDATA") << path;
}

// SIGTERM while a media file is being extracted: the temporary is removed, and the
// media folder holds nothing but whole media files. The stop is sent when the
// temporary appears (seen through inotify), retried until one is caught.
TEST(MediaRoads, StoppedImportLeavesOnlyWholeMediaFiles)
{
    TempFolder folder;
    const fs::path& root = folder.path;
    std::string bytes(24 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    write_media_dez(root, bytes);
    const std::vector<std::string> arguments = import_arguments("in/e.dez", "t.txt");

    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt)
    {
        fs::remove_all(root / "in/e.dzm");
        fs::remove(root / "t.txt");
        ASSERT_TRUE(fs::create_directory(root / "in/e.dzm"));
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, (root / "in/e.dzm").c_str(), IN_CREATE), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            std::vector<char*> argv{const_cast<char*>(DIVIVA_SCENEBRIDGE)};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            if (::chdir(root.c_str()) == 0 && std::freopen("/dev/null", "w", stderr))
                ::execv(DIVIVA_SCENEBRIDGE, argv.data());
            ::_exit(127);
        }
        // Wait (bounded) for a hidden entry: the temporary of the media file.
        bool seen = false;
        for (int polls = 0; polls < 200 && !seen; ++polls)
        {
            struct pollfd wait_for{watch, POLLIN, 0};
            if (::poll(&wait_for, 1, 100) <= 0)
            {
                if (::waitpid(child, nullptr, WNOHANG) == child)
                    break;
                continue;
            }
            alignas(struct inotify_event) char events[4096];
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
                if (event->len > 0 && event->name[0] == '.')
                    seen = true;
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        if (seen)
            ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(watch);
        caught = seen && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        // Stopped or not: no temporary, and every media file whole.
        EXPECT_EQ(hidden_entries(root / "in/e.dzm"), std::vector<std::string>());
        for (const auto& entry : fs::recursive_directory_iterator(root / "in/e.dzm"))
        {
            if (entry.is_regular_file())
            {
                EXPECT_TRUE(file_contents(entry.path()) == bytes) << entry.path();
            }
        }
        EXPECT_FALSE(fs::exists(root / "t.txt") && caught);
    }
    EXPECT_TRUE(caught);
}

// A texture swapped for a pipe, a folder or a link to a pseudo-file before the export reads
// it: the export never blocks, never copies or embeds what nobody handed over, and
// names the refusal.
TEST(MediaRoads, ExportReadsOnlyARegularTexture)
{
    struct Case
    {
        const char* what;
        void (*plant)(const fs::path& texture);
    } cases[] = {
        {"a pipe", [](const fs::path& texture) { ASSERT_EQ(::mkfifo(texture.c_str(), 0600), 0); }},
        {"a link to a pipe",
         [](const fs::path& texture)
         {
             ASSERT_EQ(::mkfifo((texture.string() + ".fifo").c_str(), 0600), 0);
             fs::create_symlink(texture.filename().string() + ".fifo", texture);
         }},
        {"a folder", [](const fs::path& texture) { fs::create_directory(texture); }},
        {"a link to the environment",
         [](const fs::path& texture) { fs::create_symlink("/proc/self/environ", texture); }},
    };
    for (const Case& c : cases)
        // The DEZ 6.1 writer (an older version name) embeds through a road of its own.
        for (const auto& [output, version] : {std::pair{"out/o.obj", "DEZ202000"}, std::pair{"out/o.dez", "DEZ202000"},
                                              std::pair{"out/o.dez", "DEZ201000"}})
        {
            SCOPED_TRACE(std::string(c.what) + " to " + output + " " + version);
            TempFolder folder;
            const fs::path& root = folder.path;
            fs::create_directories(root / "work");
            fs::create_directories(root / "out");
            c.plant(root / "work/tex.png");
            write_textured_scene(root / "work/s.txt", "tex.png");
            std::vector<std::string> arguments = export_arguments("s.txt", std::string("../") + output);
            arguments[4] = version;
            arguments[15] = "True";
            // A run that blocked would end by the time limit with status 124.
            const RunResult r =
                run_program(arguments, (root / "work").string(), "SB_PRIVATE_MARK=never_published_7f3a timeout 120");
            EXPECT_EQ(r.status, 0) << r.errors;
            EXPECT_NE(r.errors.find("Refused \"tex.png\""), std::string::npos) << r.errors;
            EXPECT_FALSE(fs::exists(root / "out/tex.png"));
            for (const auto& entry : fs::recursive_directory_iterator(root / "out"))
                EXPECT_EQ(file_contents(entry.path()).find("never_published_7f3a"), std::string::npos);
        }
}

// A texture the scene names that does not exist is named when embedding was asked for,
// and the export goes on keeping the reference; without embedding nothing is said.
TEST(MediaRoads, ExportNamesAMissingTextureItCannotEmbed)
{
    for (const char* version : {"DEZ202000", "DEZ201000"})
        for (const bool embed : {true, false})
        {
            SCOPED_TRACE(std::string(version) + (embed ? " embedded" : " not embedded"));
            TempFolder folder;
            write_textured_scene(folder.path / "s.txt", "tex.png");
            std::vector<std::string> arguments = export_arguments("s.txt", "o.dez");
            arguments[4] = version;
            arguments[15] = embed ? "True" : "False";
            const RunResult r = run_program(arguments, folder.path.string());
            EXPECT_EQ(r.status, 0) << r.errors;
            const bool named =
                r.errors.find("Missing \"tex.png\": it was not found; it was not embedded.\n") != std::string::npos;
            EXPECT_EQ(named, embed) << r.errors;
            EXPECT_NE(file_contents(folder.path / "o.dez").find("tex.png"), std::string::npos);
            EXPECT_FALSE(fs::exists(folder.path / "o.dzm"));
        }
}

// An embedded file named with a line break is written under the name the text gives
// it: the texture path names the extracted file.
TEST(MediaRoads, EmbeddedNameWithALineBreakNamesTheFileInTheText)
{
    TempFolder folder;
    const fs::path& root = folder.path;
    fs::copy_file(DIVIVA_TESTDATA "/fuzz/dez7read/bin_media_name_linefeed.dez", root / "e.dez");
    const RunResult r = run_program(import_arguments("e.dez", "t.txt"), root.string());
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<std::string> paths = texture_paths(file_contents(root / "t.txt"));
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(fs::path(paths[0]).filename(), "te_1.png");
    EXPECT_EQ(file_contents(paths[0]), "\x89PNG\r\n\x1a\nFIXTURE");
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"e.dez", "e.dzm", "e.dzm/te_1.png", "t.txt"}));
}
