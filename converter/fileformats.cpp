// File-format steps of the runs. The import/export framework, the whole-scene axis
// and unit conversion and the triangulator are not part of the scene library yet:
// until they are, no reader accepts a file, no writer writes one, and the scene
// conversions leave the scene as it is.
#include "converter/fileformats.h"

namespace scenebridge
{

MyImportResult import_scene_file(diviva::DezManager*, const char*, diviva::DezScene*& scene, std::string& error)
{
    scene = nullptr;
    error = "Unexpected file type";
    return MyImportResult::eNotOpened;
}

void convert_to_z_up_centimetres(diviva::DezScene*)
{
}

void convert_to_opengl(diviva::DezScene*)
{
}

void triangulate_scene(diviva::DezManager*, diviva::DezScene*)
{
}

bool export_scene_file(diviva::DezManager*, diviva::DezScene*, const std::string&, const std::string&,
                       const std::string&, bool)
{
    return false;
}

} // namespace scenebridge
