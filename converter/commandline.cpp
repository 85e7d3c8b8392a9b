// Command line: argument count, direction from the extensions, argument values.
#include "converter/commandline.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "converter/converterstate.h"
#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziopluginregistry.h"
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

// The extensions of the readers (or writers) this system makes, in id order, each once.
std::vector<std::string> available_extensions(const diviva::DezIOPluginRegistry& formats, bool writers)
{
    std::vector<std::string> extensions;
    const int count = writers ? formats.GetWriterFormatCount() : formats.GetReaderFormatCount();
    for (int id = 0; id < count; ++id)
    {
        if (!(writers ? formats.WriterIsAvailable(id) : formats.ReaderIsAvailable(id)))
            continue;
        const char* extension = writers ? formats.GetWriterFormatExtension(id) : formats.GetReaderFormatExtension(id);
        if (extension && std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.emplace_back(extension);
    }
    return extensions;
}

// "a, b, c" or, with a last word, "a, b or c".
std::string listed(const std::vector<std::string>& words, const char* last_word = nullptr)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
    {
        if (i > 0)
            text += last_word && i + 1 == words.size() ? std::string(" ") + last_word + " " : std::string(", ");
        text += words[i];
    }
    return text;
}

void print_usage(const char* program)
{
    // The formats come from the plug-in registry, so the line names every format built in.
    const diviva::DezIOPluginRegistry formats;
    std::printf("Usage: %s%s\n", program ? program : "", kUsageArguments);
    std::printf("Converts a scene file (%s) to a scene text file (txt), or a scene text file to a %s file.\n",
                listed(available_extensions(formats, false)).c_str(),
                listed(available_extensions(formats, true), "or").c_str());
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

// Arguments 3 and 17 are read whole in one form: an optional sign, digits with at most
// one point, an optional exponent, and nothing before or after. A decimal comma, a
// hexadecimal number, a word ("inf", "nan") or trailing text is no number here, so the
// run cannot go on with a value taken from the start of a typo. Out-of-range values
// (above the largest double, or below its normal numbers other than 0) are refused too.
constexpr diviva::DezNumberForm kArgumentNumberForm{diviva::DezNumberSpace::eNone, true, false, false,
                                                    diviva::DezNumberScale::eNearest};

bool parse_argument_number(const char* text, double& value)
{
    const std::string_view whole(text);
    const diviva::DezNumberScan<double> number = diviva::DezScanReal(whole, kArgumentNumberForm);
    if (!number.ok() || number.used != whole.size() || !std::isfinite(number.value) ||
        (number.value != 0.0 && std::fabs(number.value) < DBL_MIN))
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

namespace
{

// Version names that pick the DEZ 6.0 writer.
bool is_dez6_version(const std::string& version)
{
    return is_one_of(version, {"DEZ53_MB55", "DEZ60_MB60", "DEZ200508_MB70", "DEZ200602_MB75", "DEZ200608",
                               "DEZ200611", "DEZ200900", "DEZ200900v7", "DEZ201000"});
}

// Argument 3 must be a number other than 0: a scale of 0 would collapse the scene.
bool parse_scale(const char* text, double& value)
{
    double read = 0.0;
    if (!parse_argument_number(text, read) || read == 0.0)
        return false;
    value = read;
    return true;
}

// The output name as one line of a message: each control character as an escape.
std::string shown_name(const std::string& name)
{
    std::string shown;
    for (const char c : name)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (u < 0x20 || u == 0x7F)
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            shown += escape;
        }
        else
            shown += c;
    }
    return shown;
}

// Whether the name holds a line break or another control character: written into a
// file (the OBJ material library line, a texture path) it would break that file's line.
bool has_control_character(const std::string& name)
{
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Why a pair of extensions takes no road, one line without its end. `appended` is the
// extension added to an output name without one; empty when none was.
std::string refusal_of_pair(const MyRunSettings& settings, const std::string& in, const std::string& out,
                            const std::string& appended)
{
    const std::string added = appended.empty()
                                  ? std::string()
                                  : " (\"." + appended + "\" was added to an output name without an extension)";
    if (in == "txt" && in != out)
        return "Cannot write \"" + settings.output + "\"" + added + ": no writer takes the extension \"." +
               out + "\"; nothing was written.";
    const std::string pair =
        "Cannot convert \"" + settings.input + "\" to \"" + settings.output + "\"" + added;
    const std::string rule =
        "a run converts a scene text file (\".txt\") to or from another format; nothing was written.";
    if (in == out)
        return pair + ": both are \"." + in + "\" files; " + rule;
    return pair + ": " + rule;
}

// Whether a reader of this system takes files of the extension.
bool reads(const diviva::DezIOPluginRegistry& formats, const std::string& extension)
{
    return formats.ReaderIsAvailable(formats.FindReaderIDByExtension(extension.c_str()));
}

// The writer of this system that takes files of the extension; -1 when none does.
int writer_of(const diviva::DezIOPluginRegistry& formats, const std::string& extension)
{
    const int id = formats.FindWriterIDByExtension(extension.c_str());
    return formats.WriterIsAvailable(id) ? id : -1;
}

std::string writer_description(const diviva::DezIOPluginRegistry& formats, const std::string& extension,
                               const std::string& format, const std::string& version)
{
    const int id = writer_of(formats, extension);
    if (id < 0)
        return std::string();
    if (formats.WriterIsDEZ(id))
    {
        std::string corrected = format == "ascii" ? "ascii" : "binary";
        return (is_dez6_version(version) ? "DEZ 6.0 " : "DEZ ") + corrected + " (*." + extension + ")";
    }
    return formats.GetWriterFormatDescription(id);
}

} // namespace

bool is_known_dez_version(const std::string& version)
{
    return is_dez6_version(version) || diviva::DezFileVersionStrToInt(version.c_str()) != -1;
}

std::string make_writer_description(const std::string& extension, const std::string& format,
                                    const std::string& version)
{
    const diviva::DezIOPluginRegistry formats;
    return writer_description(formats, extension, format, version);
}

MyRunSettings parse_command_line(int argc, const char* const* argv)
{
    MyRunSettings settings;
    settings.argument_count = argc > 0 ? argc - 1 : 0;
    if (argc != 19)
        return settings;
    settings.input = argv[1];
    settings.output = argv[2];
    // The extensions the program takes are those of the formats the library reads and
    // writes; an output name without one gets the native writer's.
    const diviva::DezIOPluginRegistry formats;
    std::string in = file_extension(settings.input);
    std::string out = file_extension(settings.output);
    std::string appended;
    if (out.empty())
    {
        appended = formats.GetWriterFormatExtension(formats.GetNativeWriterFormat());
        out = appended;
        settings.output += "." + appended;
    }
    const bool scale_read = parse_scale(argv[3], settings.scale);
    auto refuse_scale = [&](MyRoad road)
    {
        settings.road = MyRoad::eBadArgument;
        settings.refused_road = road;
        settings.refusal = std::string("Invalid <scale> \"") + argv[3] +
                           "\": expected a finite decimal number other than 0 (-1 keeps the default); "
                           "nothing was written.";
    };
    auto refuse_output_name = [&](MyRoad road)
    {
        settings.road = MyRoad::eBadArgument;
        settings.refused_road = road;
        settings.refusal = "Invalid <output filename> \"" + shown_name(settings.output) +
                           "\": it holds a line break or another control character; nothing was written.";
    };
    if (reads(formats, in) && out == "txt")
    {
        settings.road = MyRoad::eImport;
        settings.only_deform_bones = is_true(argv[7]);
        settings.import_animation = is_true(argv[8]);
        settings.reset_mesh_origin = is_true(argv[11]);
        settings.fix_attribute = is_true(argv[12]);
        settings.triangulate = is_true(argv[13]);
        settings.optimize_for_blender = is_true(argv[14]);
        settings.smoothing_mode = argv[15];
        if (has_control_character(settings.output))
            refuse_output_name(MyRoad::eImport);
        else if (!scale_read)
            refuse_scale(MyRoad::eImport);
        return settings;
    }
    const int writer = writer_of(formats, out);
    if (in == "txt" && writer >= 0)
    {
        settings.road = MyRoad::eExport;
        settings.writer_description = writer_description(formats, out, argv[4], argv[5]);
        settings.version = argv[5];
        settings.axis = argv[6];
        settings.optimize_for_game = is_true(argv[9]);
        settings.ignore_armature = is_true(argv[10]);
        settings.reset_mesh_origin = is_true(argv[11]);
        settings.triangulate = is_true(argv[13]);
        settings.smoothing_mode = argv[15];
        settings.embed_media = is_true(argv[16]);
        settings.material_style = argv[18];
        if (has_control_character(settings.output))
        {
            refuse_output_name(MyRoad::eExport);
            return settings;
        }
        if (!scale_read)
        {
            refuse_scale(MyRoad::eExport);
            return settings;
        }
        double factor = 0.0;
        if (!parse_argument_number(argv[17], factor))
        {
            settings.road = MyRoad::eBadArgument;
            settings.refused_road = MyRoad::eExport;
            settings.refusal = std::string("Invalid <simplify keyframe factor> \"") + argv[17] +
                               "\": expected a decimal number.";
            return settings;
        }
        settings.simplify = factor > 0.0;
        settings.factor = factor * 0.001;
        if (formats.WriterIsDEZ(writer))
        {
            const std::string format = argv[4];
            if (format != "binary" && format != "ascii")
                settings.notices.push_back("Unknown <format> \"" + format + "\": writing binary.");
            if (!is_known_dez_version(settings.version))
                settings.notices.push_back("Unknown <version> \"" + settings.version +
                                           "\": writing the newest version, DEZ202000.");
        }
        return settings;
    }
    // A scene text asked of a file no reader takes fails as a failed import does.
    if (out == "txt" && in != "txt")
    {
        settings.road = MyRoad::eUnreadInput;
        return settings;
    }
    settings.road = MyRoad::eNone;
    settings.refusal = refusal_of_pair(settings, in, out, appended);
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
        std::fflush(stdout);
        std::fprintf(stderr, "Expected 18 arguments, got %d; nothing was written.\n",
                     settings.argument_count);
        return -1;
    case MyRoad::eNone:
        std::fprintf(stderr, "%s\n", settings.refusal.c_str());
        return -1;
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
        // The road's line first, as the run would print it, then why it stops there.
        std::printf(settings.refused_road == MyRoad::eImport ? "Running dez to txt ...\n"
                                                             : "Running txt to dez ...\n");
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", settings.refusal.c_str());
        return -1;
    case MyRoad::eExport:
        std::printf("Running txt to dez ...\n");
        std::fflush(stdout);
        for (const std::string& notice : settings.notices)
            std::fprintf(stderr, "%s\n", notice.c_str());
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
