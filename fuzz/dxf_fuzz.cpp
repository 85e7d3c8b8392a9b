// A byte buffer imported as a DXF file through the DXF reader, once by layer, by
// entity and as one block, each scene walked into the converter's dictionaries and
// scene text, then written back as DXF. Bad input may fail to read, never crash, hang
// or allocate beyond what it holds.
#include "converter/importrun.h"
#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/fileio/dxf/dezreaderdxf.h"
#include "diviva/fileio/dxf/dezwriterdxf.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezscene.h"
#include "fuzz/importroad.h"
#include "fuzz/scratchfolder.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace diviva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DezManager* manager = DezManager::Create();
    // Notes collected as an import collects them: the reader counts what it does not read.
    DezUserNotification::Create(manager, DezString(""), DezString(""));
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    FillDxfReaderIOSettings(*settings);
    DezImporter* importer = DezImporter::Create(manager, "");
    importer->SetIOSettings(settings);
    for (int derivation = 0; derivation < 3; ++derivation)
    {
        settings->SetEnumProp(kImportDxfObjectDerivation, derivation);
        settings->SetBoolProp(kImportDxfWeldVertices, derivation != 1);
        DezReadOnlyMemoryFile file(data, size);
        DezStatus status;
        DezReaderDxf reader(*manager, 0, status);
        reader.SetIOSettings(settings);
        // The reader reads a private copy of the buffer on disk.
        if (reader.FileOpen(&file))
        {
            DezScene* scene = DezScene::Create(manager, "myScene");
            const bool read = reader.Read(scene);
            fuzzroad::run(manager, scene, read, fuzzroad::options(data, size), "in.dxf");
            // The scene as the writer finds it after reading (it renames and cuts it).
            static const fuzzscratch::Folder scratch("dxf_fuzz");
            std::string path = scratch.path() + "/out.dxf";
            DezWriterDxf writer(*manager, 6, status);
            if (writer.FileCreate(path.data()))
                writer.Write(scene);
            writer.FileClose();
            std::remove(path.c_str());
        }
    }
    manager->Destroy();
    return 0;
}
