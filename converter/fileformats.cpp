// File-format steps of the runs, through the importer, the exporter and the plug-in
// registry. The whole-scene axis and unit conversion and the triangulator are not
// part of the scene library yet: until they are, those steps leave the scene as it is.
#include "converter/fileformats.h"

#include <cstring>

#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

DezIOSettings* new_settings(DezManager* manager)
{
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    return settings;
}

} // namespace

MyImportResult import_scene_file(DezManager* manager, const char* path, DezScene*& scene, std::string& error)
{
    scene = nullptr;
    new_settings(manager);
    DezImporter* importer = DezImporter::Create(manager, "");
    if (!importer)
    {
        error = "Insufficient memory";
        return MyImportResult::eNotOpened;
    }
    if (!importer->Initialize(path, -1, manager->GetIOSettings()))
    {
        error = importer->GetStatus().GetErrorString();
        importer->Destroy();
        return MyImportResult::eNotOpened;
    }
    scene = DezScene::Create(manager, "myScene");
    bool read = importer->Import(scene, false);
    importer->Destroy();
    return read ? MyImportResult::eRead : MyImportResult::eReadFailed;
}

void convert_to_z_up_centimetres(DezScene*)
{
}

void convert_to_opengl(DezScene*)
{
}

void triangulate_scene(DezManager*, DezScene*)
{
}

int find_writer(DezManager* manager, const std::string& writer_description)
{
    DezIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    if (!registry)
        return -1;
    int id = registry->FindWriterIDByDescription(writer_description.c_str());
    if (id >= 0 && id < registry->GetWriterFormatCount())
        return id;
    id = registry->GetNativeWriterFormat();
    for (int i = 0; i < registry->GetWriterFormatCount(); ++i)
    {
        const char* description = registry->GetWriterFormatDescription(i);
        if (registry->WriterIsDEZ(i) && description && std::strstr(description, "ascii"))
            return i;
    }
    return id;
}

DezIOSettings* make_export_settings(DezManager* manager, bool embed_media)
{
    DezIOSettings* settings = new_settings(manager);
    settings->SetBoolProp("Export|AdvOptGrp|Dez|Material", true);
    settings->SetBoolProp("Export|AdvOptGrp|Dez|Texture", true);
    settings->SetBoolProp("Export|AdvOptGrp|Dez|EMBEDDED", embed_media);
    settings->SetBoolProp("Export|AdvOptGrp|Dez|Shape", true);
    settings->SetBoolProp("Export|AdvOptGrp|Dez|Gobo", true);
    settings->SetBoolProp("Export|AdvOptGrp|Dez|Animation", true);
    settings->SetBoolProp("Export|AdvOptGrp|Dez|Global_Settings", true);
    return settings;
}

bool export_scene_file(DezManager* manager, DezScene* scene, const std::string& output,
                       const std::string& writer_description, const std::string& version, bool embed_media)
{
    int id = find_writer(manager, writer_description);
    make_export_settings(manager, embed_media);
    DezExporter* exporter = DezExporter::Create(manager, "");
    if (!exporter)
        return false;
    exporter->SetFileExportVersion(DezString(version.c_str()), DezSceneRenamer::eNoRenaming);
    exporter->Initialize(output.c_str(), id, manager->GetIOSettings());
    bool written = exporter->Export(scene, false);
    exporter->Destroy();
    return written;
}

} // namespace scenebridge
