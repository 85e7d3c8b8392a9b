// Command line: argument count, direction from the extensions, argument values.
#include "converter/commandline.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "converter/converterstate.h"
#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/objects/deznumbertext.h"

namespace scenebridge
{

namespace
{

const char* const kUsageArguments =
    " <input filename> <output filename> <scale> <format> <version> <axis>"
    " <import only deform bone or not> <import animation or not> <optimize for game engine or not>"
    " <ignore armature node or not> <reset mesh origin or not> <fix attribute or not>"
    " <triangulate or not> <optimize for blender or not> <smoothing group mode> <embed media or not>"
    " <simplify keyframe factor> <material style>";

void print_usage(const char* program)
{
    std::printf("Usage: %s%s\n", program ? program : "", kUsageArguments);
    std::printf("Converts a scene file (dez, dae, obj, dxf, 3ds) to a scene text file (txt), "
                "or a scene text file to a dez, dae, obj or dxf file.\n");
    std::printf("A boolean argument is true only when it is written exactly True.\n");
    std::printf("A scale of -1 keeps the default: 0.01 on import, 100.0 on export.\n");
}

bool is_true(const char* text)
{
    return std::string(text) == "True";
}

bool is_one_of(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (text == name)
            return true;
    return false;
}

// Argument 17 must be a number in the C form that a double holds: neither out of its
// range nor below its normal numbers (what std::stod refuses).
bool parse_factor(const char* text, double& value)
{
    const diviva::DezNumberScan<double> number = diviva::DezScanReal(text);
    if (!number.ok() || (number.value != 0.0 && std::fabs(number.value) < DBL_MIN))
        return false;
    value = number.value;
    return true;
}

} // namespace

std::string file_extension(const std::string& path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string make_writer_description(const std::string& extension, const std::string& format,
                                    const std::string& version)
{
    if (extension == "dez")
    {
        std::string corrected = format == "ascii" ? "ascii" : "binary";
        bool older = is_one_of(version, {"DEZ53_MB55", "DEZ60_MB60", "DEZ200508_MB70", "DEZ200602_MB75", "DEZ200608",
                                         "DEZ200611", "DEZ200900", "DEZ200900v7", "DEZ201000"});
        return (older ? "DEZ 6.0 " : "DEZ ") + corrected + " (*.dez)";
    }
    if (extension == "dae")
        return "Collada DAE (*.dae)";
    if (extension == "obj")
        return "Alias OBJ (*.obj)";
    if (extension == "dxf")
        return "AutoCAD DXF (*.dxf)";
    return std::string();
}

MyRunSettings parse_command_line(int argc, const char* const* argv)
{
    MyRunSettings settings;
    if (argc != 19)
        return settings;
    settings.input = argv[1];
    settings.output = argv[2];
    std::string in = file_extension(settings.input);
    std::string out = file_extension(settings.output);
    if (out.empty())
    {
        out = "dez";
        settings.output += ".dez";
    }
    settings.scale = text_to_double(argv[3]);
    if (is_one_of(in, {"dez", "dae", "obj", "dxf", "3ds"}) && out == "txt")
    {
        settings.road = MyRoad::eImport;
        settings.only_deform_bones = is_true(argv[7]);
        settings.import_animation = is_true(argv[8]);
        settings.reset_mesh_origin = is_true(argv[11]);
        settings.fix_attribute = is_true(argv[12]);
        settings.triangulate = is_true(argv[13]);
        settings.optimize_for_blender = is_true(argv[14]);
        settings.smoothing_mode = argv[15];
        return settings;
    }
    if (in == "txt" && is_one_of(out, {"dez", "dae", "obj", "dxf"}))
    {
        settings.road = MyRoad::eExport;
        settings.writer_description = make_writer_description(out, argv[4], argv[5]);
        settings.version = argv[5];
        settings.axis = argv[6];
        settings.optimize_for_game = is_true(argv[9]);
        settings.ignore_armature = is_true(argv[10]);
        settings.reset_mesh_origin = is_true(argv[11]);
        settings.triangulate = is_true(argv[13]);
        settings.smoothing_mode = argv[15];
        settings.embed_media = is_true(argv[16]);
        settings.material_style = argv[18];
        double factor = 0.0;
        if (!parse_factor(argv[17], factor))
        {
            settings.road = MyRoad::eBadArgument;
            return settings;
        }
        settings.simplify = factor > 0.0;
        settings.factor = factor * 0.001;
        return settings;
    }
    // A scene text asked of a file no reader takes fails as a failed import does.
    settings.road = out == "txt" && in != "txt" ? MyRoad::eUnreadInput : MyRoad::eNone;
    return settings;
}

namespace
{

int run_road(int argc, const char* const* argv, const MyRunSettings& settings);

} // namespace

int run_command_line(int argc, const char* const* argv)
{
    MyRunSettings settings = parse_command_line(argc, argv);
    try
    {
        return run_road(argc, argv, settings);
    }
    catch (const std::bad_alloc&)
    {
        // Writers replace their target only when done, so nothing is left half written.
        std::fprintf(stderr, "Not enough memory to convert \"%s\"; \"%s\" was not written.\n",
                     settings.input.c_str(), settings.output.c_str());
        return -1;
    }
}

namespace
{

int run_road(int argc, const char* const* argv, const MyRunSettings& settings)
{
    switch (settings.road)
    {
    case MyRoad::eUsage:
        print_usage(argc > 0 ? argv[0] : nullptr);
        return -1;
    case MyRoad::eNone:
        return 0;
    case MyRoad::eUnreadInput:
    {
        const std::string extension = file_extension(settings.input);
        if (extension.empty())
            std::fprintf(stderr, "Cannot read \"%s\": no reader takes a file without an extension; nothing was written.\n",
                         settings.input.c_str());
        else
            std::fprintf(stderr, "Cannot read \"%s\": no reader takes the extension \".%s\"; nothing was written.\n",
                         settings.input.c_str(), extension.c_str());
        return -1;
    }
    case MyRoad::eImport:
        std::printf("Running dez to txt ...\n");
        std::fflush(stdout);
        get_blender_pose(settings.scale);
        return import_dez_scene(settings.input, settings.output, settings.only_deform_bones,
                                settings.import_animation, settings.fix_attribute, settings.triangulate,
                                settings.optimize_for_blender, settings.reset_mesh_origin, settings.smoothing_mode);
    case MyRoad::eBadArgument:
        std::printf("Running txt to dez ...\n");
        std::fflush(stdout);
        std::fprintf(stderr, "Invalid <simplify keyframe factor> \"%s\": expected a decimal number.\n", argv[17]);
        return 1;
    case MyRoad::eExport:
        std::printf("Running txt to dez ...\n");
        std::fflush(stdout);
        get_dez_pose(settings.scale);
        return export_dez_scene(settings.input, settings.output, settings.writer_description, settings.version,
                                settings.axis, settings.optimize_for_game, settings.ignore_armature,
                                settings.reset_mesh_origin, settings.triangulate, settings.smoothing_mode,
                                settings.embed_media, settings.simplify, settings.factor, settings.material_style);
    }
    return 0;
}

} // namespace

} // namespace scenebridge
