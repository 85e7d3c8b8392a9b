// Files stay where they belong, through the real program: media extraction never
// writes through a link and falls back to a private folder, exports publish only
// files that may be published, bind-space caches go beside the output, and names
// cannot add records to the scene text.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

using namespace scenebridge::testing;
namespace fs = std::filesystem;

namespace
{

const std::string kSampleScene = DIVIVA_TESTDATA "/converter/sample_scene.txt";

/// Every entry below `root` (links not followed) with what it is and holds: "d", the
/// link's target, or the file's permissions and bytes. `skip` names entries (and
/// whatever lies below them) left out.
std::map<std::string, std::string> snapshot(const fs::path& root, const std::vector<std::string>& skip = {})
{
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    {
        const std::string name = it->path().lexically_relative(root).string();
        if (std::find(skip.begin(), skip.end(), name) != skip.end())
        {
            if (it->is_directory() && !it->is_symlink())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            entries[name] = "link " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "d";
        else
            entries[name] = std::to_string(static_cast<int>(it->status().permissions())) + " " +
                            file_contents(it->path());
    }
    return entries;
}

std::vector<std::string> with_arguments(std::vector<std::string> arguments, int position, const std::string& value)
{
    arguments[static_cast<size_t>(position - 1)] = value;
    return arguments;
}

/// The sample scene with its texture named `texture`, written as `path`.
void write_textured_scene(const fs::path& path, const std::string& texture)
{
    std::string text = file_contents(kSampleScene);
    const std::string sample = "/textures/cube_albedo.png";
    text.replace(text.find(sample), sample.size(), texture);
    std::ofstream(path, std::ios::binary) << text;
}

void write_file(const fs::path& path, const std::string& bytes, fs::perms perms = fs::perms(0644))
{
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, perms);
}

/// Lines of the scene text that are neither empty nor one whole record.
std::vector<std::string> broken_lines(const std::string& text)
{
    std::vector<std::string> broken;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && (line.front() != '[' || line.back() != ']' || line.find('\0') != std::string::npos))
            broken.push_back(line);
    return broken;
}

/// The folders below `folder` whose names start with `stem`.
std::vector<fs::path> folders_named(const fs::path& folder, const std::string& stem)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(stem, 0) == 0)
            found.push_back(entry.path());
    return found;
}

// A DEZ file "in/e.dez" embedding the texture "tex.png" (removed after it is written),
// with empty folders "in" and "tmp" beside it and a folder "victim" holding a file of
// that texture's name; the export's result.
RunResult write_media_scene(const fs::path& root)
{
    fs::create_directories(root / "in");
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "victim");
    write_file(root / "victim/tex.png", "VICTIM");
    write_file(root / "tex.png", "PNGDATA");
    write_textured_scene(root / "s.txt", "tex.png");
    RunResult made = run_program(with_arguments(export_arguments("s.txt", "in/e.dez"), 16, "True"), root.string());
    fs::remove(root / "tex.png");
    return made;
}

} // namespace

// A DEZ 7 file with an embedded texture, imported beside links and files planted by
// someone else: nothing outside the media folder changes, a link is refused and
// named, and media that cannot go beside the input go to a fresh private folder.
TEST(SafetyRoads, MediaExtractionNeverWritesThroughALink)
{
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* message;     // expected on standard error ("" for none)
        bool private_folder;     // the media go to a fresh folder in TMPDIR
    } cases[] = {
        {"ordinary", [](const fs::path&) {}, "", false},
        {"link at the file",
         [](const fs::path& root)
         {
             fs::create_directory(root / "in/e.dzm");
             fs::create_symlink("../../victim/tex.png", root / "in/e.dzm/tex.png");
         },
         "e.dzm/tex.png\": it is a symbolic link", true},
        {"link at the folder", [](const fs::path& root) { fs::create_directory_symlink("../victim", root / "in/e.dzm"); },
         "in/e.dzm\": it is a symbolic link", true},
        {"folder not creatable, link planted in the temporary folder",
         [](const fs::path& root)
         {
             write_file(root / "in/e.dzm", "a plain file");
             fs::create_directory_symlink("../victim", root / "tmp/e.dzm");
         },
         "could not be used", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path& root = folder.path;
        const RunResult made = write_media_scene(root);
        ASSERT_EQ(made.status, 0) << made.errors;
        c.plant(root);
        const auto before = snapshot(root, {"in/e.dzm", "tmp", "t.txt"});

        RunResult r = run_program(import_arguments("in/e.dez", "t.txt"), root.string(),
                                  "TMPDIR=" + shell_quoted((root / "tmp").string()));
        EXPECT_EQ(r.status, 0);
        if (*c.message)
            EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        else
            EXPECT_EQ(r.errors, "");
        // The victim, the input and everything else outside the media folders stay.
        EXPECT_EQ(snapshot(root, {"in/e.dzm", "tmp", "t.txt"}), before);
        EXPECT_EQ(file_contents(root / "victim/tex.png"), "VICTIM");
        EXPECT_EQ(folders_named(root / "victim", "").size(), 1u);

        const std::vector<fs::path> fresh = folders_named(root / "tmp", "e.dzm.");
        std::string extracted;
        if (c.private_folder)
        {
            ASSERT_EQ(fresh.size(), 1u);
            EXPECT_EQ(fs::status(fresh[0]).permissions() & fs::perms::all, fs::perms::owner_all);
            EXPECT_NE(r.errors.find("go to \"" + fresh[0].string() + "/\""), std::string::npos) << r.errors;
            extracted = (fresh[0] / "tex.png").string();
        }
        else
        {
            EXPECT_TRUE(fresh.empty());
            extracted = fs::canonical(root / "in").string() + "/e.dzm/tex.png";
        }
        if (std::string(c.what) == "link at the file")
        {
            EXPECT_TRUE(fs::is_symlink(root / "in/e.dzm/tex.png")); // left as planted
        }
        EXPECT_EQ(file_contents(extracted), "PNGDATA");
        EXPECT_NE(file_contents(root / "t.txt").find("[Texture,0," + extracted + "]"), std::string::npos)
            << file_contents(root / "t.txt");
    }
}

// An import whose text cannot be written fails and leaves nothing behind: neither
// beside the input nor the private folder its media went to when "<input>.dzm" could
// not be used.
TEST(SafetyRoads, FailedImportRemovesItsPrivateMediaFolder)
{
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"a plain file named e.dzm",
         [](const fs::path& root) { write_file(root / "in/e.dzm", "a plain file"); }},
        {"a link named e.dzm",
         [](const fs::path& root) { fs::create_directory_symlink("../victim", root / "in/e.dzm"); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path& root = folder.path;
        const RunResult made = write_media_scene(root);
        ASSERT_EQ(made.status, 0) << made.errors;
        c.plant(root);
        const auto before = snapshot(root);

        RunResult r = run_program(import_arguments("in/e.dez", "missing/t.txt"), root.string(),
                                  "TMPDIR=" + shell_quoted((root / "tmp").string()));
        EXPECT_EQ(r.status, 255);
        // The media did go to a private folder before the text failed.
        EXPECT_NE(r.errors.find("go to \"" + (root / "tmp/e.dzm.").string()), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("Cannot write \"missing/t.txt\""), std::string::npos) << r.errors;
        EXPECT_EQ(snapshot(root), before);
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }
}

// Textures a scene text names are copied beside an OBJ file or embedded in a DEZ file
// only when they are regular files that are no pseudo-files; a copy is never more open
// than its source, and a file from outside the text's folder is named.
TEST(SafetyRoads, ExportsPublishOnlyWhatWasHandedOver)
{
    struct Case
    {
        const char* texture;
        const char* output;
        const char* message;  // expected on standard error ("" for none)
        const char* copy;     // the copy beside the OBJ file, "" for none
        const char* content;  // bytes the output must (or, for the environment, must not) hold
    } cases[] = {
        {"tex.png", "out/o.obj", "", "out/tex.png", "PNGDATA"},
        {"tex.png", "out/o.dez", "", "", "PNGDATA"},
        {"../elsewhere/private.key", "out/o.obj", "lies outside the folder", "out/private.key", "SECRET"},
        {"../elsewhere/private.key", "out/o.dez", "lies outside the folder", "", "SECRET"},
        {"link.png", "out/o.obj", "lies outside the folder", "out/link.png", "SECRET"},
        {"/proc/self/environ", "out/o.obj", "Refused \"/proc/self/environ\": it is a pseudo-file", "", ""},
        {"/proc/self/environ", "out/o.dez", "Refused \"/proc/self/environ\": it is a pseudo-file", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.texture) + " to " + c.output);
        TempFolder folder;
        const fs::path& root = folder.path;
        fs::create_directories(root / "work");
        fs::create_directories(root / "elsewhere");
        fs::create_directories(root / "out");
        write_file(root / "elsewhere/private.key", "SECRET", fs::perms::owner_read | fs::perms::owner_write);
        write_file(root / "work/tex.png", "PNGDATA");
        fs::create_symlink("../elsewhere/private.key", root / "work/link.png");
        write_textured_scene(root / "work/s.txt", c.texture);
        const auto before = snapshot(root, {"out"});

        RunResult r = run_program(with_arguments(export_arguments("s.txt", "../" + std::string(c.output)), 16, "True"),
                                  (root / "work").string(), "SB_PRIVATE_MARK=never_published_7f3a");
        EXPECT_EQ(r.status, 0) << r.errors;
        if (*c.message)
            EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        else
            EXPECT_EQ(r.errors, "");
        EXPECT_EQ(snapshot(root, {"out"}), before);
        // Nothing of the environment reaches any file written.
        for (const auto& entry : fs::directory_iterator(root / "out"))
            EXPECT_EQ(file_contents(entry.path()).find("never_published_7f3a"), std::string::npos) << entry.path();
        if (*c.copy)
        {
            // The copy holds the texture, never more open than its source.
            EXPECT_EQ(file_contents(root / c.copy), c.content);
            const fs::perms source = fs::status(root / "work" / c.texture).permissions();
            EXPECT_EQ(fs::status(root / c.copy).permissions() & ~source & fs::perms::all, fs::perms::none);
        }
        else if (*c.content)
        {
            EXPECT_NE(file_contents(root / c.output).find(c.content), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(root / "out/environ"));
    }
}

// A DEZ file whose vertex cache is "../elsewhere/x.pc2", imported for Blender: the
// bind-space samples go to the output's cache folder, nothing beside the named file.
TEST(SafetyRoads, BindSpaceCacheGoesBesideTheOutput)
{
    TempFolder folder;
    const fs::path& root = folder.path;
    fs::create_directories(root / "elsewhere");
    fs::create_directories(root / "work/o");
    std::string text = "[FrameRate,24.000000]\n[Hierarchy,0,MESH,Body,-1]\n[Node,0,BindPose,,0]\n[Node,0,Vertex,,0]\n"
                       "[Node,0,Polygon,Body,0]\n[Node,0,VertexPoseKey,,0]\n[Node,0,VertexFormat,pc2,-1]\n"
                       "[Node,0,VertexSpace,world,-1]\n[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
                       "[Vertex,0,0,3,0,0,0]\n[Vertex,0,1,3,1,0,0]\n[Vertex,0,2,3,0,1,0]\n[Polygon,0,0,1,0,1,2]\n";
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 3; ++v)
            text += "[VertexPoseKey,0," + std::to_string(f) + ",2," + std::to_string(f + 1) + "," +
                    std::to_string(v) + ",3," + std::to_string(f) + "," + std::to_string(v) + ",1,0,0,1]\n";
    std::ofstream(root / "work/anim.txt") << text;
    auto made = export_arguments("anim.txt", "a.dez");
    made[3] = "ascii";
    ASSERT_EQ(run_program(made, (root / "work").string()).status, 0);
    // The DEZ file names a cache outside both folders.
    fs::rename(root / "work/a_dpc/Body.pc2", root / "elsewhere/x.pc2");
    fs::remove(root / "work/a_dpc");
    std::string dez = file_contents(root / "work/a.dez");
    for (const std::string& name :
         {std::string("\"a_dpc/Body.pc2\""), "\"" + (root / "work/a_dpc/Body.pc2").string() + "\""})
    {
        const size_t at = dez.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        dez.replace(at, name.size(), "\"../elsewhere/x.pc2\"");
    }
    std::ofstream(root / "work/a.dez", std::ios::binary) << dez;
    const auto before = snapshot(root, {"work/o"});

    for (int run = 0; run < 2; ++run)
    {
        RunResult r = run_program(with_arguments(import_arguments("a.dez", "o/b.txt"), 14, "True"),
                                  (root / "work").string());
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(snapshot(root, {"work/o"}), before);
        const std::string named = lines_starting(file_contents(root / "work/o/b.txt"), "[Node,0,VertexPoseKey,").at(0);
        EXPECT_NE(named.find((root / "work/o/b_dpc/x_bind").string()), std::string::npos) << named;
    }
    EXPECT_TRUE(fs::exists(root / "work/o/b_dpc/x_bind.pc2"));
}

// A DEZ file whose Maya cache description lies in another folder, beside a planted
// link: the PC2 conversion goes to the output's own cache folder under a fresh name,
// nothing in the description's folder changes, and a link in place of the cache
// folder is refused and named.
TEST(SafetyRoads, MayaCacheConvertsIntoTheOutputsCacheFolder)
{
    TempFolder folder;
    const fs::path& root = folder.path;
    fs::create_directories(root / "work");
    std::string text =
        "[FrameRate,24.000000]\n[Hierarchy,0,MESH,Body,-1]\n[Node,0,BindPose,,0]\n[Node,0,Vertex,,0]\n"
        "[Node,0,Polygon,Body,0]\n[Node,0,VertexPoseKey,,0]\n[Node,0,VertexFormat,mcx,-1]\n"
        "[Node,0,VertexSpace,world,-1]\n[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
        "[Vertex,0,0,3,0,0,0]\n[Vertex,0,1,3,1,0,0]\n[Vertex,0,2,3,0,1,0]\n[Polygon,0,0,1,0,1,2]\n";
    for (int f = 0; f < 2; ++f)
        for (int v = 0; v < 3; ++v)
            text += "[VertexPoseKey,0," + std::to_string(f) + ",2," + std::to_string(f + 1) + "," +
                    std::to_string(v) + ",3," + std::to_string(f) + "," + std::to_string(v) + ",1,0,0,1]\n";
    std::ofstream(root / "work/anim.txt") << text;
    auto made = export_arguments("anim.txt", "a.dez");
    made[3] = "ascii";
    ASSERT_EQ(run_program(made, (root / "work").string()).status, 0);
    // The DEZ file names a description outside both folders; a link waits where the
    // PC2 file would once have gone.
    fs::create_directories(root / "elsewhere");
    fs::create_directories(root / "victim");
    fs::rename(root / "work/a_dpc/Body.xml", root / "elsewhere/x.xml");
    fs::rename(root / "work/a_dpc/Body.mcx", root / "elsewhere/x.mcx");
    fs::remove(root / "work/a_dpc");
    write_file(root / "victim/v.pc2", "VICTIM");
    fs::create_symlink("../victim/v.pc2", root / "elsewhere/x.pc2");
    std::string dez = file_contents(root / "work/a.dez");
    for (const std::string& name :
         {std::string("\"a_dpc/Body.xml\""), "\"" + (root / "work/a_dpc/Body.xml").string() + "\""})
    {
        const size_t at = dez.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        dez.replace(at, name.size(), "\"../elsewhere/x.xml\"");
    }
    std::ofstream(root / "work/a.dez", std::ios::binary) << dez;
    fs::create_directories(root / "work/o");
    fs::create_directories(root / "work/l");
    fs::create_directory_symlink("../../victim", root / "work/l/b_dpc");
    const auto before = snapshot(root, {"work/o", "work/l/b.txt"});

    struct Case
    {
        const char* output;
        const char* bind;  // argument 14
        const char* named; // the file the text names, below the output's folder ("" for none)
        const char* message;
    } cases[] = {
        {"o/b.txt", "False", "o/b_dpc/x.pc2", ""},
        {"o/b.txt", "False", "o/b_dpc/x_1.pc2", ""}, // an existing file is never written over
        {"o/c.txt", "True", "o/c_dpc/x_bind.pc2", ""},
        {"l/b.txt", "False", "", "l/b_dpc\": it is a symbolic link"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.output) + " " + c.named);
        RunResult r = run_program(with_arguments(import_arguments("a.dez", c.output), 14, c.bind),
                                  (root / "work").string());
        EXPECT_EQ(r.status, 0) << r.errors;
        if (*c.message)
            EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        else
            EXPECT_EQ(r.errors, "");
        EXPECT_EQ(snapshot(root, {"work/o", "work/l/b.txt"}), before);
        const std::vector<std::string> named =
            lines_starting(file_contents(root / "work" / c.output), "[Node,0,VertexPoseKey,");
        if (!*c.named)
        {
            EXPECT_TRUE(named.empty());
            continue;
        }
        const std::string path = (root / "work" / c.named).string();
        ASSERT_EQ(named.size(), 1u);
        EXPECT_EQ(named[0], "[Node,0,VertexPoseKey," + path + ",-1]");
        // The samples of both frames, in a whole PC2 file.
        EXPECT_EQ(file_contents(path).size(), 32u + 2 * 36) << path;
    }
    EXPECT_EQ(file_contents(root / "work/o/b_dpc/x.pc2").size(), 32u + 2 * 36);
    // A run whose text cannot be written leaves no converted cache behind.
    fs::create_directories(root / "work/o/d.txt");
    RunResult failed = run_program(import_arguments("a.dez", "o/d.txt"), (root / "work").string());
    EXPECT_EQ(failed.status, 255) << failed.errors;
    EXPECT_FALSE(fs::exists(root / "work/o/d_dpc"));
}

// Names holding "]", line ends and a NUL stay inside their field: every line of the
// scene text is one whole record, and the text converts back.
TEST(SafetyRoads, NamesCannotAddRecords)
{
    TempFolder folder;
    const fs::path& root = folder.path;
    // A COLLADA node whose name ends a record and starts another.
    std::ofstream(root / "evil.dae")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Z_UP</up_axis></asset>\n"
           "<library_geometries><geometry id=\"g\"><mesh>\n"
           "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>\n"
           "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
           "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
           "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>0 1 2</p></triangles>\n"
           "</mesh></geometry></library_geometries>\n"
           "<library_visual_scenes><visual_scene id=\"s\">\n"
           "<node id=\"n\" name=\"evil]&#10;[Hierarchy,7,MESH,X,-1]&#13;\u2028tail\"><instance_geometry url=\"#g\"/></node>\n"
           "</visual_scene></library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#s\"/></scene>\n"
           "</COLLADA>\n";
    // A DEZ ASCII file whose media name holds a line feed, "]" and a NUL.
    write_file(root / "tex.png", "PNGDATA");
    write_textured_scene(root / "s.txt", "tex.png");
    auto ascii = export_arguments("s.txt", "a.dez");
    ascii[3] = "ascii";
    ASSERT_EQ(run_program(ascii, root.string()).status, 0);
    const std::string dez = file_contents(root / "a.dez");
    const auto write_named = [&](const char* name, const std::string& hostile)
    {
        std::string named = dez;
        for (size_t at = named.find("tex.png"); at != std::string::npos; at = named.find("tex.png", at + hostile.size()))
            named.replace(at, 7, hostile);
        std::ofstream(root / name, std::ios::binary) << named;
    };
    write_named("lf.dez", "ev]&lf;[Texture,5,x]&cr;il.png");
    write_named("nul.dez", std::string("ev]&lf;[Texture,5,x]") + '\0' + "&lf;[Texture,6,y].png");

    struct Case
    {
        const char* input;
        const char* section; // the section whose one record holds the name
        const char* kept;    // what of the name the record keeps
    } cases[] = {
        {"evil.dae", "[Hierarchy,", "evil]_[Hierarchy\\;7\\;MESH\\;X\\;-1]__tail"},
        {"lf.dez", "[Texture,", "ev]_[Texture\\;5\\;x]_il.png"},
        {"nul.dez", "[Texture,", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input);
        RunResult r = run_program(import_arguments(c.input, "t.txt"), root.string());
        EXPECT_EQ(r.status, 0) << r.errors;
        const std::string text = file_contents(root / "t.txt");
        EXPECT_EQ(broken_lines(text), std::vector<std::string>{});
        const std::vector<std::string> records = lines_starting(text, c.section);
        ASSERT_EQ(records.size(), 1u) << text;
        EXPECT_NE(records[0].find(c.kept), std::string::npos) << records[0];
        EXPECT_EQ(records[0].find('\0'), std::string::npos);
        // The text reads back into a scene with its mesh.
        RunResult back = run_program(export_arguments("t.txt", "back.obj"), root.string());
        EXPECT_EQ(back.status, 0) << back.errors;
        EXPECT_FALSE(lines_starting(file_contents(root / "back.obj"), "f ").empty());
    }
}
