// A byte buffer imported as a 3DS file through the 3DS reader (the toolkit's
// database, the records, materials, meshes, lights, cameras, nodes and hierarchy)
// and walked into the converter's dictionaries and scene text. Bad input may fail
// to read, never crash, hang or allocate beyond what it holds.
#include "converter/importrun.h"
#include "diviva/fileio/3ds/dezreader3ds.h"
#include "diviva/fileio/3ds/dezformat3ds.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezmemoryfile.h"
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
    Fill3DSReaderIOSettings(*settings);
    // The last byte picks the options that change the building: the smoothing
    // split, the reference node and the animation.
    if (size > 0)
    {
        settings->SetBoolProp(kImportMax3dsSmoothgroup, (data[size - 1] & 1) == 0);
        settings->SetBoolProp(kImportMax3dsReferenceNode, (data[size - 1] & 2) == 0);
        settings->SetBoolProp(kImportMax3dsFilter, (data[size - 1] & 4) != 0);
    }
    {
        DezReadOnlyMemoryFile file(data, size);
        DezStatus status;
        DezReader3ds reader(*manager, 3, status);
        reader.SetIOSettings(settings);
        // The reader reads a private copy of the buffer on disk.
        if (reader.FileOpen(&file))
        {
            DezScene* scene = DezScene::Create(manager, "myScene");
            const bool read = reader.Read(scene);
            reader.FileClose();
            // The road's switches come from the byte before the reader's.
            fuzzroad::run(manager, scene, read, fuzzroad::options(data, size, 2), "in.3ds");
        }
    }
    manager->Destroy();
    return 0;
}
