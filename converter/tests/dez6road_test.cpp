// txt -> DEZ 6.1 through the program: every older version name, binary and ASCII,
// writes a file of version 6100 whose ASCII form keeps to the record grammar and
// carries the nodes of the scene text as models.
#include <gtest/gtest.h>

#include "converter/tests/programrun.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/tests/dezasciitree.h"
#include "diviva/objects/dezstatus.h"

#include <set>
#include <string>
#include <vector>

using namespace scenebridge::testing;

namespace
{

// Builds the program's positional argument list, so the order of the entries matters: only the
// input, the format and the version vary. The output name is relative and lands in the folder
// handed to run_program.
std::vector<std::string> dez6_arguments(const std::string& input, const char* format, const char* version)
{
    return {input,   "scene.dez", "-1",    format,  version, "MayaZUp", "False", "False", "False",
            "False", "False",     "False", "False", "False", "Blender", "False", "0",     "Unreal"};
}

/// The node names of the scene text's hierarchy records.
std::set<std::string> hierarchy_names(const std::string& text)
{
    // A set, so records that repeat a name count once; the model count checked below therefore
    // relies on node names being unique in the fixture.
    std::set<std::string> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("[Hierarchy,", 0) != 0)
            continue;
        std::vector<std::string> fields;
        // Drops the first and last character, the brackets, before splitting at commas:
        // "[Hierarchy,a,b,Hip,c]" gives Hierarchy, a, b, Hip, c, and the name is field 3. A name
        // holding a comma would be split.
        std::istringstream items(line.substr(1, line.size() - 2));
        for (std::string item; std::getline(items, item, ',');)
            fields.push_back(item);
        // Shorter records are passed over, as they have no field 3 to read.
        if (fields.size() > 3)
            names.insert(fields[3]);
    }
    return names;
}

} // namespace

// Runs 2 fixtures by 9 version names by 2 formats, 36 conversions; a failing ASSERT ends them all,
// not just the current one.
TEST(CommandLine, TextBecomesDez6FilesForEveryOlderVersionName)
{
    const char* const versions[] = {"DEZ53_MB55", "DEZ60_MB60", "DEZ200508_MB70", "DEZ200602_MB75", "DEZ200608",
                                    "DEZ200611",  "DEZ200900",  "DEZ200900v7",    "DEZ201000"};
    for (const char* fixture : {"armatures.txt", "sample_scene.txt"})
        for (const char* version : versions)
            for (const char* format : {"binary", "ascii"})
            {
                SCOPED_TRACE(std::string(fixture) + " " + version + " " + format);
                // A new folder for each combination, so a scene.dez left by an earlier run cannot
                // stand in for one that was not written.
                TempFolder folder;
                const std::string input = std::string(DIVIVA_TESTDATA "/converter/") + fixture;
                RunResult run = run_program(dez6_arguments(input, format, version), folder.path.string());
                ASSERT_EQ(run.status, 0);
                EXPECT_EQ(run.output, "Running txt to dez ...\n");
                const std::string path = (folder.path / "scene.dez").string();
                diviva::DezStatus status;
                diviva::DezIO io(diviva::DezIO::eBinary32, status);
                ASSERT_TRUE(io.ProjectOpen(path.c_str(), nullptr, false, true)) << status.GetErrorString();
                EXPECT_EQ(io.GetFileVersionNumber(), 6100);
                // The reader is constructed with eBinary32 for both forms, so this shows that
                // opening the file sets the form from its content.
                EXPECT_EQ(io.IsBinary(), std::string(format) == "binary");
                // Every node of the scene text is a model, in either form.
                const size_t nodes = hierarchy_names(file_text(input)).size();
                ASSERT_TRUE(io.FieldReadBegin("Objects"));
                ASSERT_TRUE(io.FieldReadBlockBegin());
                EXPECT_EQ(static_cast<size_t>(io.FieldGetInstanceCount("Model")), nodes);
                io.FieldReadBlockEnd();
                io.FieldReadEnd();
                io.ProjectClose();
                if (std::string(format) != "ascii")
                    continue;
                const diviva::testing::DezAsciiField file = diviva::testing::ParseDezAscii(file_text(path));
                std::set<std::string> models;
                // Cuts the 7 characters of "Model::", so "Model::Hip" becomes "Hip".
                for (const diviva::testing::DezAsciiField* model : file.Find("Objects")->All("Model"))
                    models.insert(model->mValues[0].substr(std::string("Model::").size()));
                // Together with the equal count above, finding every name also rules out extra
                // models.
                for (const std::string& name : hierarchy_names(file_text(input)))
                    EXPECT_EQ(models.count(name), 1u) << name;
            }
}
