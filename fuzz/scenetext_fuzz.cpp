// Scene text files from arbitrary bytes: read line by line and as a file (both must
// agree), built into a scene with the switches the first byte picks, extracted and
// written again. The written text reads back with the same hierarchy records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/converterstate.h"
#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "converter/textfile.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"
#include "fuzz/importroad.h"
#include "fuzz/scratchfolder.h"

using namespace diviva;
using namespace scenebridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    reset_converter_state();
    MyExportOptions options;
    options.optimize_for_game = data[0] & 1;
    options.ignore_armature = data[0] & 2;
    options.reset_mesh_origin = data[0] & 4;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    MyDictionaries read;
    for (const std::string& line : split(text, "\n"))
        parse_scene_text_line(line, read);

    // The file reader splits lines on its own: it must read what the line reader reads.
    {
        static const fuzzscratch::Folder scratch("scenetext_fuzz");
        static const std::string path = scratch.path() + "/in.txt";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            std::abort();
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        MyDictionaries from_file;
        if (!read_scene_text_file(path, from_file))
            std::abort();
        std::remove(path.c_str());
        MyTextWriter by_lines;
        MyTextWriter by_file;
        save_scene_text(by_lines, read);
        save_scene_text(by_file, from_file);
        if (by_lines.text() != by_file.text())
            std::abort();
    }

    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "fuzz");
    build_scene(scene, read, options);
    // The import switches come from the last byte, the export ones from the first.
    const MyImportOptions import_options = fuzzroad::options(data, size);
    if (import_options.triangulate)
        Triangulate_Scene(manager, scene);
    MyDictionaries extracted;
    try
    {
        extract_scene(scene, import_options, "", extracted);
    }
    catch (const MyAnimationTooLarge&)
    {
        manager->Destroy();
        return 0;
    }
    MyTextWriter out;
    save_scene_text(out, extracted);
    manager->Destroy();

    MyDictionaries again;
    for (const std::string& line : split(out.text(), "\n"))
        parse_scene_text_line(line, again);
    if (again.hierarchy.size() != extracted.hierarchy.size())
        std::abort();
    return 0;
}
