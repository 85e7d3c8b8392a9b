// File-format steps of the runs, through the importer, the exporter and the plug-in
// registry, and the whole-scene axis and unit conversions and the triangulation
// around them.
#include "converter/fileformats.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "converter/animextract.h"
#include "converter/commandline.h"

#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezglobalsettings.h"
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
    // A FIFO, a device or a socket is no scene file, and opening one to look at it can
    // wait for ever: refused before any reader opens it.
    struct stat info;
    if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    {
        error = "File not opened";
        importer->Destroy();
        return MyImportResult::eNotOpened;
    }
    // The format of a DEZ file is told by its content: a file that cannot be opened
    // is told as the other readers tell it, not as a file of an unknown type.
    const DezIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    if (registry && registry->ReaderIsDEZ(registry->FindReaderIDByExtension(file_extension(path).c_str())))
    {
        if (std::FILE* probe = std::fopen(path, "rb"))
            std::fclose(probe);
        else
        {
            error = "File not opened";
            importer->Destroy();
            return MyImportResult::eNotOpened;
        }
    }
    if (!importer->Initialize(path, -1, manager->GetIOSettings()))
    {
        error = importer->GetStatus().GetErrorString();
        importer->Destroy();
        return MyImportResult::eNotOpened;
    }
    // Blend-shape targets are read only as the points they move (make_shape_dic takes
    // them in either form): a DEZ 7 file's targets stay as stored, not full copies.
    DezIOSettings* settings = manager->GetIOSettings();
    const DezProperty options = settings->GetProperty(kImportDez);
    const bool as_stored = true;
    if (options.IsValid() && !settings->GetProperty(kImportDezShapeTargetsAsStored).IsValid())
        settings->AddProperty(options, "ShapeTargetsAsStored", DezBoolDT, "", &as_stored, false);
    scene = DezScene::Create(manager, "myScene");
    bool read = importer->Import(scene, false);
    if (!read)
        error = importer->GetStatus().GetErrorString();
    importer->Destroy();
    return read ? MyImportResult::eRead : MyImportResult::eReadFailed;
}

void convert_to_z_up_centimetres(DezScene* scene)
{
    if (!scene)
        return;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    if (!settings)
        return;
    const DezAxisSystem zUp(DezAxisSystem::eMayaZUp);
    if (settings->GetAxisSystem() != zUp)
        zUp.ConvertScene(scene);
    if (settings->GetSystemUnit().GetScaleFactor() != 1.0)
        DezSystemUnit::cm.ConvertScene(scene, DezSystemUnit::DefaultConversionOptions);
}

void convert_to_opengl(DezScene* scene)
{
    if (scene)
        DezAxisSystem::OpenGL.ConvertScene(scene);
}

void Triangulate_Scene(DezManager* manager, DezScene*& scene)
{
    // The answer is left aside: a mesh that cannot be cut is kept as it is.
    DezGeometryConverter(manager).Triangulate(scene, true, false);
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
    settings->SetBoolProp(kExportDezMaterial, true);
    settings->SetBoolProp(kExportDezTexture, true);
    settings->SetBoolProp(kExportDezEmbedded, embed_media);
    settings->SetBoolProp(kExportDezShape, true);
    settings->SetBoolProp(kExportDezGobo, true);
    settings->SetBoolProp(kExportDezAnimation, true);
    settings->SetBoolProp(kExportDezGlobalSettings, true);
    return settings;
}

bool export_scene_file(DezManager* manager, DezScene* scene, const std::string& output,
                       const std::string& writer_description, const std::string& version, bool embed_media,
                       std::string* error)
{
    int id = find_writer(manager, writer_description);
    DezIOSettings* settings = make_export_settings(manager, embed_media);
    // A writer that samples the animation samples it at the scene's own rate: at any
    // other rate the keys read back fall between the scene's frames. Its descriptor
    // names the option that takes the rate.
    const DezIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    const DezFormatDescriptor* format = registry ? registry->GetWriterFormat(id) : nullptr;
    if (format && format->mFrameRateOption)
        settings->SetDoubleProp(format->mFrameRateOption, 1.0 / scene_frame_period(scene).GetSecondDouble());
    DezExporter* exporter = DezExporter::Create(manager, "");
    if (!exporter)
    {
        if (error)
            *error = "Insufficient memory";
        return false;
    }
    exporter->SetFileExportVersion(DezString(version.c_str()), DezSceneRenamer::eNoRenaming);
    exporter->Initialize(output.c_str(), id, manager->GetIOSettings());
    errno = 0;
    bool written = exporter->Export(scene, false);
    if (!written && error)
    {
        // The system's reason, when the failing call left one, follows the exporter's.
        const int cause = errno;
        *error = exporter->GetStatus().GetErrorString();
        if (cause != 0)
            *error += std::string(" (") + std::strerror(cause) + ")";
    }
    exporter->Destroy();
    return written;
}

bool output_replaceable(const std::string& output)
{
    const char* reason = DezCheckReplaceable(AT_FDCWD, output.c_str());
    if (!reason)
        return true;
    std::fprintf(stderr, "Cannot write \"%s\": %s; nothing was written.\n", output.c_str(), reason);
    return false;
}

namespace
{
uint64_t gNonFiniteAtStart = 0;
}

void begin_output_watch()
{
    DezForgetReplaceRefusal();
    DezForgetNonFiniteOutput();
    gNonFiniteAtStart = DezNonFiniteOutputCount();
}

bool print_output_refusal(const std::string& output, const std::string& record)
{
    const DezReplaceRefusal& refusal = DezLastReplaceRefusal();
    if (!refusal.name.empty() && refusal.reason)
    {
        std::fprintf(stderr, "Cannot write \"%s\": %s; nothing was written.\n", refusal.name.c_str(),
                     refusal.reason);
        return true;
    }
    if (DezNonFiniteOutputCount() == gNonFiniteAtStart)
        return false;
    const std::string what = record.empty() ? DezFirstNonFiniteOutput() : "[" + record + "]";
    std::fprintf(stderr,
                 "Cannot write \"%s\": %s%s%s holds a number out of range (an infinity or NaN, as a scale "
                 "too large for the scene's values makes); nothing was written.\n",
                 output.c_str(), what.empty() ? "the scene" : "\"", what.c_str(), what.empty() ? "" : "\"");
    return true;
}

} // namespace scenebridge
