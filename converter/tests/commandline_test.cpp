// Reading the command line: direction, output name, argument values, stored scales.
#include "converter/commandline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "converter/converterstate.h"

using namespace scenebridge;

namespace
{

// A complete, valid txt-to-dez command line whose indexes are those of argv, with the program name
// at 0. A test replaces just the arguments it is about, so a refusal can be traced to them.
struct Arguments
{
    std::vector<std::string> text{"scenebridge", "in.txt", "out.dez", "-1", "binary", "DEZ202000", "MayaZUp",
                                  "False", "False", "False", "False", "False", "False", "False", "False",
                                  "Blender", "False", "0", "Unreal"};
    // Returns the object itself so that calls can be chained. The index is not checked and has to
    // be from 0 to 18.
    Arguments& set(int index, const std::string& value)
    {
        text[static_cast<size_t>(index)] = value;
        return *this;
    }
    // The pointers refer to the strings in text, which stays unchanged and alive throughout the
    // call.
    MyRunSettings parse() const
    {
        std::vector<const char*> argv;
        for (const std::string& t : text)
            argv.push_back(t.c_str());
        return parse_command_line(static_cast<int>(argv.size()), argv.data());
    }
};

} // namespace

TEST(CommandLineParse, DirectionAndOutputNameFromTheExtensions)
{
    struct Case
    {
        const char* input;
        const char* output;
        MyRoad road;
        const char* final_output;
    };
    // Extensions match in any letter case, and the last dot decides. A name without an extension
    // gets ".dez" added, so "out." turns into "out..dez". The dot of a folder counts too:
    // "folder.old/out" is taken to have an extension and stays as it is. A .3ds file can be read
    // but not written. The output name is settled even when no road is found.
    const Case cases[] = {
        {"in.DEZ", "out.TXT", MyRoad::eImport, "out.TXT"},
        {"scene.tar.dez", "a.txt", MyRoad::eImport, "a.txt"},
        {"in.dae", "a.txt", MyRoad::eImport, "a.txt"},
        {"in.obj", "a.txt", MyRoad::eImport, "a.txt"},
        {"in.dxf", "a.txt", MyRoad::eImport, "a.txt"},
        {"in.3ds", "a.txt", MyRoad::eImport, "a.txt"},
        {"in.txt", "out", MyRoad::eExport, "out.dez"},
        {"in.txt", "out.", MyRoad::eExport, "out..dez"},
        {"in.txt", "out.DAE", MyRoad::eExport, "out.DAE"},
        {"in.txt", "out.obj", MyRoad::eExport, "out.obj"},
        {"in.txt", "out.dxf", MyRoad::eExport, "out.dxf"},
        {"in.dez", "out", MyRoad::eNone, "out.dez"},
        {"a.dae", "b.obj", MyRoad::eNone, "b.obj"},
        {"in.txt", "folder.old/out", MyRoad::eNone, "folder.old/out"},
        {"in.txt", "out.3ds", MyRoad::eNone, "out.3ds"},
        {"in.txt", "out.txt", MyRoad::eNone, "out.txt"},
        {"in", "out.txt", MyRoad::eUnreadInput, "out.txt"},
        {"in.xyz", "out.TXT", MyRoad::eUnreadInput, "out.TXT"},
    };
    for (const Case& c : cases)
    {
        MyRunSettings s = Arguments().set(1, c.input).set(2, c.output).parse();
        EXPECT_EQ(s.road, c.road) << c.input << " " << c.output;
        EXPECT_EQ(s.output, c.final_output) << c.input << " " << c.output;
    }
    // Eighteen entries are the program name and seventeen arguments, one short of a full line, so
    // the usage road is expected before any value is looked at.
    std::vector<const char*> seventeen(18, "a");
    EXPECT_EQ(parse_command_line(18, seventeen.data()).road, MyRoad::eUsage);
}

TEST(CommandLineParse, WriterDescriptions)
{
    struct Case
    {
        const char* extension;
        const char* format;
        const char* version;
        const char* description;
    };
    // The format word has to be exactly "ascii"; "ASCII" and "text" fall back to binary. The
    // version picks between the "DEZ 6.0" writers and the current one, and for dae, obj and dxf
    // neither word changes the result.
    const Case cases[] = {
        {"dez", "binary", "DEZ201000", "DEZ 6.0 binary (*.dez)"},
        {"dez", "Binary", "DEZ53_MB55", "DEZ 6.0 binary (*.dez)"},
        {"dez", "ascii", "DEZ200900v7", "DEZ 6.0 ascii (*.dez)"},
        {"dez", "ascii", "DEZ202000", "DEZ ascii (*.dez)"},
        {"dez", "ASCII", "DEZ201400", "DEZ binary (*.dez)"},
        {"dez", "text", "", "DEZ binary (*.dez)"},
        {"dae", "ascii", "DEZ201000", "Collada DAE (*.dae)"},
        {"obj", "binary", "", "Alias OBJ (*.obj)"},
        {"dxf", "binary", "", "AutoCAD DXF (*.dxf)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(make_writer_description(c.extension, c.format, c.version), c.description) << c.version;
}

TEST(CommandLineParse, ArgumentValues)
{
    // Booleans are true only for "True".
    for (const char* text : {"true", "TRUE", "1", ""})
    {
        // Setting all three at once is enough, because the check fails if any of them is read as
        // true.
        MyRunSettings s = Arguments().set(9, text).set(10, text).set(16, text).parse();
        EXPECT_FALSE(s.optimize_for_game || s.ignore_armature || s.embed_media) << text;
    }
    // These are switches of the export road, checked in one condition: a failure tells that one
    // was not read, but not which.
    MyRunSettings on = Arguments().set(9, "True").set(10, "True").set(11, "True").set(13, "True").set(16, "True").parse();
    EXPECT_TRUE(on.optimize_for_game && on.ignore_armature && on.reset_mesh_origin && on.triangulate && on.embed_media);
    // Both names change as well, since arguments 7, 8, 12, 14 and 15 are checked here on the
    // import road.
    MyRunSettings import = Arguments().set(1, "a.dez").set(2, "b.txt").set(7, "True").set(8, "True").set(12, "True")
                               .set(14, "True").set(15, "DIVIVA").parse();
    EXPECT_TRUE(import.only_deform_bones && import.import_animation && import.fix_attribute &&
                import.optimize_for_blender);
    EXPECT_EQ(import.smoothing_mode, "DIVIVA");

    // A scale must be a finite number other than 0; -1 keeps the stored default. The
    // import road refuses one as the export road does.
    struct Scale
    {
        const char* text;
        bool taken;
        double value;
    };
    // The whole argument is the number: trailing text is no unit.
    const Scale scales[] = {{"-1", true, -1.0},   {"2.5cm", false, 0}, {"-0.5", true, -0.5},
                            {"abc", false, 0},    {"1e400", false, 0},  {"nan", false, 0},
                            {"inf", false, 0},    {"0", false, 0},      {"-0.0", false, 0},
                            {"1e-320", false, 0}, {"", false, 0}};
    // The refused numbers cover the edges of a double: "1e400" overflows to infinity, "1e-320" is
    // below the normal range, and "-0.0" compares equal to 0. A negative scale such as -0.5 is
    // valid.
    for (const Scale& c : scales)
        for (const char* input : {"in.txt", "in.dez"})
        {
            // The fourth character of the input tells the two names apart, 't' for "in.txt" and
            // 'd' for "in.dez". The output is chosen to fit, so that the scale is the sole reason
            // for a refusal.
            MyRunSettings s = Arguments()
                                  .set(1, input)
                                  .set(2, input[3] == 't' ? "out.dez" : "out.txt")
                                  .set(3, c.text)
                                  .parse();
            EXPECT_EQ(s.road == MyRoad::eBadArgument, !c.taken) << c.text << " " << input;
            // A refused scale has no value to compare. Its message must quote the argument as
            // typed, for example <scale> "2.5cm".
            if (c.taken)
                EXPECT_EQ(s.scale, c.value) << c.text;
            else
                EXPECT_NE(s.refusal.find(std::string("<scale> \"") + c.text + "\""), std::string::npos)
                    << s.refusal;
        }

    // Format and version words a DEZ writer does not know are named with what is written.
    struct Notice
    {
        const char* output;
        const char* format;
        const char* version;
        std::vector<std::string> notices;
    };
    // Each unknown word brings its own notice and the run goes on with the fallback. The dae case
    // has two unknown words and still expects none, because that writer uses neither.
    const Notice notices[] = {
        {"out.dez", "binary", "DEZ202000", {}},
        {"out.dez", "ascii", "DEZ200900v7", {}},
        {"out.dez", "ASCII", "DEZ201400", {"Unknown <format> \"ASCII\": writing binary."}},
        {"out.dez",
         "binary",
         "DEZ999",
         {"Unknown <version> \"DEZ999\": writing the newest version, DEZ202000."}},
        {"out.dae", "text", "DEZ999", {}},
    };
    for (const Notice& c : notices)
        EXPECT_EQ(Arguments().set(2, c.output).set(4, c.format).set(5, c.version).parse().notices, c.notices)
            << c.format << " " << c.version;

    struct Factor
    {
        const char* text;
        MyRoad road;
        bool simplify;
        double factor;
    };
    // The argument is divided by 1000: "5" gives 0.005 and "-2" gives -0.002. Simplifying is
    // switched on by a positive factor only, so "0" and "-2" are valid but leave it off. Leading
    // blanks do not save " 5x", hexadecimal is refused, and a plus sign with an exponent is
    // accepted.
    const Factor factors[] = {
        {"0", MyRoad::eExport, false, 0.0},     {"-2", MyRoad::eExport, false, -0.002},
        {"5", MyRoad::eExport, true, 0.005},    {" 5x", MyRoad::eBadArgument, false, 0.0},
        {"abc", MyRoad::eBadArgument, false, 0.0}, {"1e999", MyRoad::eBadArgument, false, 0.0},
        {"+0x10", MyRoad::eBadArgument, false, 0.0}, {"1e-320", MyRoad::eBadArgument, false, 0.0},
        {"+5e0", MyRoad::eExport, true, 0.005},
    };
    for (const Factor& f : factors)
    {
        MyRunSettings s = Arguments().set(17, f.text).parse();
        EXPECT_EQ(s.road, f.road) << f.text;
        EXPECT_EQ(s.simplify, f.simplify) << f.text;
        // Compares within a few units in the last place, as the scaled value may be rounded. A
        // refused argument leaves the factor at 0.
        EXPECT_DOUBLE_EQ(s.factor, f.factor) << f.text;
    }
    // The import road never reads argument 17.
    EXPECT_EQ(Arguments().set(1, "a.dez").set(2, "b.txt").set(17, "abc").parse().road, MyRoad::eImport);
}

TEST(ConverterState, StoredScales)
{
    // The scales are kept outside the test and outlive it, so the test resets them before its
    // first check and again at the end.
    reset_converter_state();
    EXPECT_DOUBLE_EQ(get_blender_pose(-1.0).GetS()[0], 0.01);
    EXPECT_DOUBLE_EQ(get_dez_pose(-1.0).GetS()[1], 100.0);
    // A scale other than -1 is used and also stored: after this call, -1 gives 2.0 instead of the
    // initial 0.01.
    EXPECT_DOUBLE_EQ(get_blender_pose(2.0).GetS()[2], 2.0);
    EXPECT_DOUBLE_EQ(get_blender_pose(-1.0).GetS()[0], 2.0);
    // NaN is not filtered here but goes into the pose; on the command line it is refused earlier.
    // It is unequal even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(get_dez_pose(std::nan("")).GetS()[0]));
    EXPECT_DOUBLE_EQ(get_dez_pose(-1.0).GetT()[0], 0.0);
    // The angle goes in and comes back in degrees; the tolerance leaves room for rounding on the
    // way.
    diviva::DezVector4 r = get_rotate_x_pose(90.0).GetR();
    EXPECT_NEAR(r[0], 90.0, 1e-9);
    EXPECT_NEAR(r[1], 0.0, 1e-9);
    // Takes back the 2.0 stored above, so tests that run later in the same process start from
    // 0.01.
    reset_converter_state();
    EXPECT_DOUBLE_EQ(get_blender_pose(-1.0).GetS()[0], 0.01);
}
