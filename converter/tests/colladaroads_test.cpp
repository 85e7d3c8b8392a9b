// The two COLLADA roads through the program: a .dae scene to the scene text file and
// a scene text file to a .dae document, compared with fixtures made with other tools
// (testdata/collada/make_fixtures.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Reads the bytes unchanged, so line endings count in the comparisons. A path that cannot be
// opened gives an empty string, not an error, so an output the program failed to write shows up as
// a text mismatch.
std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch folder removed at the end of the test.
struct Scratch
{
    Scratch()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // patternText has to live until path has copied the result.
        std::string patternText = ::testing::TempDir() + "colladaroadXXXXXX";
        char* pattern = patternText.data();
        path = mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    // Each scratch folder has one owner: the destructor of a copy would remove the folder while
    // the other object still used it.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::filesystem::path path;
};

struct RoadRun
{
    // Stays at -1 for a run without a normal exit, which no expected status in these tests equals.
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs the program in the folder with the eighteen arguments of the road: `import`
// gives the dae-to-txt arguments, otherwise the txt-to-dae ones.
RoadRun run_road(const Scratch& scratch, const std::string& input, const std::string& output, bool import,
             const std::string& environment = "")
{
    // These twelve words are arguments 7 to 18, after the six written into the command below. The
    // roads differ in argument 8, which switches animation import on, and in argument 15, the
    // smoothing word.
    const std::vector<std::string> rest =
        import ? std::vector<std::string>{"False", "True", "False", "False", "False", "False", "False", "False",
                                          "Import", "False", "0", "Unreal"}
               : std::vector<std::string>{"False", "False", "False", "False", "False", "False", "False", "False",
                                          "Blender", "False", "0", "Unreal"};
    // Changing into the scratch folder first makes relative names such as "out.txt" land there.
    // The environment text stays unquoted in front of the program so that the shell takes
    // "LC_ALL=C" as a variable for this one run; quoted, it would be run as a command. The paths
    // are in single quotes, so they may hold spaces but no single quote.
    std::string command = "cd '" + scratch.path.string() + "' && " + environment + " '" DIVIVA_SCENEBRIDGE "' '" +
                          input + "' '" + output + "' -1 binary DEZ202000 MayaZUp";
    for (const std::string& argument : rest)
        command += " " + argument;
    // The redirections belong to the program, the last command of the && chain, and are relative
    // to the scratch folder.
    command += " >stdout.log 2>stderr.log";
    const int raw = std::system(command.c_str());
    RoadRun run;
    // std::system returns a wait status, not the exit code, so it has to be unpacked. An exit code
    // keeps eight bits, which is why a program that ends with -1 is seen as 255.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.output = file_text(scratch.path / "stdout.log");
    run.errors = file_text(scratch.path / "stderr.log");
    // With the logs gone, folder_files lists just the input and what the program itself left
    // behind.
    std::filesystem::remove(scratch.path / "stdout.log");
    std::filesystem::remove(scratch.path / "stderr.log");
    return run;
}

std::vector<std::string> folder_files(const Scratch& scratch)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to make the list
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// The document without its time stamps.
std::string without_times(const std::string& text)
{
    // The match stops at the next "<", so each stamp is replaced by itself:
    // "<created>2020</created>" becomes "<created/>". Both documents go through this, so the
    // element must still be present in each, whatever its time.
    static const std::regex stamp("<(created|modified)>[^<]*</(created|modified)>");
    return std::regex_replace(text, stamp, "<$1/>");
}

} // namespace

TEST(ColladaRoads, DaeFilesBecomeSceneText)
{
    // What the reader notes of each file (dropped, cut or changed parts) reaches
    // standard error, one line each naming the file; the run still succeeds.
    struct Case
    {
        const char* name;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"yup_meter",
         {"Warning: The transform of node \"baked\" is not compatible with DEZ, so it is baked into TRS."}},
        {"zup_inch", {"Warning: Camera persp will not be imported."}},
        {"handmade_extras",
         {"Warning: Old Collada format (). This format is weakly supported and could cause read errors. "
          "There is "
          "strong support for Collada format 1.4.*.",
          "ERROR: No <node> element with ID \"no_such_node\" exists.",
          "Warning: The unsupported technique element with profile \"blender\" in node element \"\"",
          "Warning: The unsupported element in node FCOLLADA extension: \"unknown\"",
          "Warning: The unsupported technique element with profile \"OpenCOLLADA\" in visual_scene element "
          "\"main\""}},
        {"meshes", {}},
        {"skin_morph_anim",
         {"Warning: The transform of node \"Tip\" is not compatible with DEZ, so it is baked into TRS."}},
        {"skin_pycollada", {}},
        {"shading",
         {"Warning: Material parameter not supported: specular",
          "Warning: Material parameter not supported: shininess",
          "Warning: A <material> element with type \"blinn\" is converted to Phong material.",
          "Warning: Unsupported light attribute <constant_attenuation> on light \"bulb\""}},
    };
    for (const Case& c : cases)
    {
        const char* name = c.name;
        Scratch scratch;
        // The same path is opened by the test and by the program after its change of folder, so
        // DIVIVA_TESTDATA has to be an absolute path.
        const std::string input = std::string(DIVIVA_TESTDATA "/collada/") + name + ".dae";
        RoadRun run = run_road(scratch, input, "out.txt", true);
        EXPECT_EQ(run.status, 0) << name;
        EXPECT_EQ(run.output, "Running dez to txt ...\n");
        std::string notes;
        // The whole of standard error is compared, so a note that is added, lost or moved fails
        // the case, and an empty list demands a silent run.
        for (const std::string& note : c.notes)
            notes += "Reading \"" + input + "\": " + note + "\n";
        EXPECT_EQ(run.errors, notes);
        // Texture files are named with their folder: the fixtures say "@TESTDATA@".
        std::string text = file_text(scratch.path / "out.txt");
        // The search goes on from the replaced spot and ends when no path is left, so any number
        // of textures in one scene is covered.
        for (size_t at = text.find(DIVIVA_TESTDATA); at != std::string::npos; at = text.find(DIVIVA_TESTDATA, at))
            text.replace(at, std::strlen(DIVIVA_TESTDATA), "@TESTDATA@");
        EXPECT_EQ(text, file_text(std::string(DIVIVA_TESTDATA "/collada/") + name + ".txt")) << name;
    }
}

TEST(ColladaRoads, SceneTextBecomesADocument)
{
    // German number format writes 0.5 as "0,5". The document has to come out the same under both
    // settings, so number output must not follow the locale of the environment.
    for (const char* environment : {"LC_ALL=C", "LC_ALL=de_DE.UTF-8"})
    {
        // One folder serves all five fixtures of a locale, which is why each round removes its
        // out.dae at the end: a leftover would hide a run that wrote nothing.
        Scratch scratch;
        for (const char* name : {"yup_meter", "meshes", "skin_morph_anim", "skin_pycollada", "shading"})
        {
            const std::string fixture = std::string(DIVIVA_TESTDATA "/collada/") + name;
            RoadRun run = run_road(scratch, fixture + ".txt", "out.dae", false, environment);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, "Running txt to dez ...\n");
            // The list must match exactly, so temporary files or extra folders beside the document
            // fail the test.
            EXPECT_EQ(folder_files(scratch), std::vector<std::string>{"out.dae"});
            EXPECT_EQ(without_times(file_text(scratch.path / "out.dae")),
                      without_times(file_text(fixture + "_roundtrip.dae")))
                << environment << " " << name;
            std::filesystem::remove(scratch.path / "out.dae");
        }
    }
}

TEST(ColladaRoads, UnreadableInputsEndTheImport)
{
    struct Case
    {
        const char* content; ///< null: no file
        const char* message;
    };
    // The third document pulls in a file through an external entity. It has to end in the same
    // parse error as plain text, instead of having the entity filled in.
    const Case cases[] = {
        {nullptr, "Error returned: File not opened\n"},
        {"not xml at all", "Error returned: Unable to parse xml/dae file\n"},
        {"<?xml version=\"1.0\"?><!DOCTYPE COLLADA [<!ENTITY e SYSTEM \"/etc/hostname\">]><COLLADA>&e;</COLLADA>",
         "Error returned: Unable to parse xml/dae file\n"},
    };
    for (const Case& c : cases)
    {
        Scratch scratch;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program opens it.
        if (c.content)
            std::ofstream(scratch.path / "in.dae") << c.content;
        RoadRun run = run_road(scratch, "in.dae", "out.txt", true);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.output, std::string("Running dez to txt ...\nCall to DezImporter::Initialize() failed.\n") +
                                  c.message + "\n");
        // The one file allowed is the input itself, so a failed import must not leave an out.txt,
        // not even an empty one.
        EXPECT_EQ(folder_files(scratch).size(), c.content ? 1u : 0u);
    }
    // A document that parses but is not COLLADA reads nothing and still ends well.
    Scratch scratch;
    // XML names are case-sensitive, so the lower-case root element is not a COLLADA one.
    std::ofstream(scratch.path / "in.dae") << "<collada><node/></collada>";
    RoadRun run = run_road(scratch, "in.dae", "out.txt", true);
    EXPECT_EQ(run.status, 0);
    // Searching backwards from position 0 can match only at the start, so this checks how the text
    // begins and leaves the rest open.
    EXPECT_EQ(file_text(scratch.path / "out.txt").rfind("[FrameRate,30.000000]\n\n\n", 0), 0u);
}
