// The converter's file-format steps: reading a scene file through the importer,
// writing one through the exporter, and the whole-scene conversions around them.
// The runs reach the framework only through these functions.
#pragma once

#include <string>

namespace diviva
{
class DezIOSettings;
class DezManager;
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// What became of a scene file.
enum class MyImportResult
{
    eNotOpened, ///< the importer could not be initialised; `error` says why
    eReadFailed, ///< the file was opened but not read whole; `error` says why
    eRead,
};

/// Initialises the importer for the file, creates the scene "myScene" and reads the
/// file into it. The scene is created whenever the importer could be initialised. A
/// path that is neither a regular file nor a folder (a FIFO, a device) is not opened
/// at all: eNotOpened.
MyImportResult import_scene_file(diviva::DezManager* manager, const char* path, diviva::DezScene*& scene,
                                 std::string& error);
/// Converts the scene to the Z-up axis system and to centimetres where it differs.
void convert_to_z_up_centimetres(diviva::DezScene* scene);
/// Converts the scene to the OpenGL axis system.
void convert_to_opengl(diviva::DezScene* scene);
/// Triangulates every mesh, NURBS and patch of the scene, replacing the geometry.
void Triangulate_Scene(diviva::DezManager* manager, diviva::DezScene*& scene);
/// The writer whose description is given; when there is none, the first DEZ writer
/// whose description holds "ascii", else the native writer.
int find_writer(diviva::DezManager* manager, const std::string& writer_description);
/// A new "IOSRoot" tree for the manager with the options an export switches on.
diviva::DezIOSettings* make_export_settings(diviva::DezManager* manager, bool embed_media);
/// Sets up the export options, finds the writer by its description and writes the
/// scene; false when the export failed, with the exporter's reason in `error` when given.
bool export_scene_file(diviva::DezManager* manager, diviva::DezScene* scene, const std::string& output,
                       const std::string& writer_description, const std::string& version, bool embed_media,
                       std::string* error = nullptr);

/// Whether `output` may be replaced by the run's file (nothing there, a link, or a
/// regular file the running user may write); when not, says why on standard error
/// ("Cannot write ...; nothing was written.").
bool output_replaceable(const std::string& output);
/// Starts a run's watch for refused outputs and for numbers that are not finite.
void begin_output_watch();
/// After a failed write: when a writer refused an existing file or a number that is not
/// finite, says so on standard error naming the file or the record (`record` when the
/// writer found it) and returns true.
bool print_output_refusal(const std::string& output, const std::string& record = std::string());

} // namespace scenebridge
