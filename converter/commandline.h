// The eighteen-argument command line: which road a run takes and the values it
// hands to that road.
#pragma once

#include <string>
#include <vector>

namespace scenebridge
{

/// What a command line asks for.
enum class MyRoad
{
    eUsage,       ///< wrong argument count
    eImport,      ///< a scene file to the scene text file
    eExport,      ///< the scene text file to a scene file
    eNone,        ///< a pair of extensions no road takes; `refusal` says why
    eUnreadInput, ///< a scene text file asked of an input whose extension no reader takes
    eBadArgument, ///< argument 3 or 17 holds no number the road can take; `refusal` says which
};

/// Everything a run takes from the command line.
struct MyRunSettings
{
    MyRoad road = MyRoad::eUsage;
    int argument_count = 0;              ///< the arguments given, the program's name not counted
    std::string refusal;                 ///< why no road runs (eNone, eBadArgument), one line without its end
    MyRoad refused_road = MyRoad::eNone; ///< eBadArgument: the road the other arguments ask for
    /// Arguments that were not understood and what is done instead, one line each
    /// without its end; the run goes on.
    std::vector<std::string> notices;
    std::string input;
    std::string output; ///< with the native writer's extension appended when it had none
    double scale = 0.0; ///< argument 3; -1 keeps the stored default

    // Import (arguments 7, 8, 11, 12, 13, 14, 15).
    bool only_deform_bones = false;
    bool import_animation = false;
    bool fix_attribute = false;
    bool optimize_for_blender = false;

    // Both.
    bool reset_mesh_origin = false;
    bool triangulate = false;
    std::string smoothing_mode;

    // Export (arguments 4, 5, 6, 9, 10, 16, 17, 18).
    std::string writer_description;
    std::string version;
    std::string axis;
    bool optimize_for_game = false;
    bool ignore_armature = false;
    bool embed_media = false;
    bool simplify = false;
    double factor = 0.0;
    std::string material_style;
};

/// The lower-cased text after the last "." of the path; empty without one.
std::string file_extension(const std::string& path);
/// Whether a DEZ version name is one a DEZ writer knows.
bool is_known_dez_version(const std::string& version);
/// The writer description for an output extension, format text and version name.
std::string make_writer_description(const std::string& extension, const std::string& format,
                                    const std::string& version);
/// Reads the arguments; touches nothing and prints nothing.
MyRunSettings parse_command_line(int argc, const char* const* argv);
/// The whole program: prints what a run prints, stores the scale, runs the road and
/// returns the exit status.
int run_command_line(int argc, const char* const* argv);

} // namespace scenebridge
