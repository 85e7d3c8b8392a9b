// A byte buffer imported as an OBJ file through the OBJ reader (statements, material
// libraries it names, meshes and surfaces) and walked into the converter's
// dictionaries and scene text. Bad input may fail to read, never crash, hang or
// allocate beyond what it holds.
#include "converter/importrun.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/fileio/obj/dezreaderobj.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"
#include "fuzz/importroad.h"

#include <cstdint>

using namespace diviva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DezManager* manager = DezManager::Create();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    DezImporter* importer = DezImporter::Create(manager, "");
    importer->SetIOSettings(settings);
    {
        DezReadOnlyMemoryFile file(data, size);
        DezStatus status;
        DezReaderObj reader(*manager, 0, status);
        reader.SetIOSettings(settings);
        // The reader reads a private copy of the buffer on disk.
        if (reader.FileOpen(&file))
        {
            DezScene* scene = DezScene::Create(manager, "myScene");
            const bool read = reader.Read(scene);
            fuzzroad::run(manager, scene, read, fuzzroad::options(data, size), "in.obj");
        }
    }
    manager->Destroy();
    return 0;
}
