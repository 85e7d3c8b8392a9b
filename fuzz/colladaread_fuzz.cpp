// A byte buffer imported as a .dae file through the importer (the COLLADA reader),
// brought to Z up and centimetres and walked into the converter's dictionaries and
// scene text. Bad input may fail to open or read, never crash, hang or allocate
// beyond what it holds.
#include "converter/fileformats.h"
#include "converter/importrun.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"
#include "fuzz/importroad.h"
#include "fuzz/scratchfolder.h"

#include <cstdint>
#include <cstdio>
#include <string>

using namespace diviva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader parses by file name, as the converter's import does.
    static const fuzzscratch::Folder scratch("colladaread_fuzz");
    static const std::string path = scratch.path() + "/in.dae";
    if (FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    DezManager* manager = DezManager::Create();
    DezScene* scene = nullptr;
    std::string error;
    const bool read =
        scenebridge::import_scene_file(manager, path.c_str(), scene, error) == scenebridge::MyImportResult::eRead;
    fuzzroad::run(manager, scene, read, fuzzroad::options(data, size), path);
    manager->Destroy();
    std::remove(path.c_str());
    return 0;
}
