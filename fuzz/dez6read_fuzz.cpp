// A byte buffer imported as a DEZ 6 scene through the DEZ 6 reader (open with the
// global-settings and statistics passes, the options pass, the whole read) and
// walked into the converter's dictionaries and scene text. Bad input may fail to
// open or read, never crash, hang or allocate beyond what it holds.
#include "converter/importrun.h"
#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/fileio/dezprogress.h"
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
    // Nothing is written to disk: embedded files stay in the buffer.
    settings->SetBoolProp(kImportDezExtractEmbeddedData, false);
    DezImporter* importer = DezImporter::Create(manager, "");
    importer->SetIOSettings(settings);
    {
        DezReadOnlyMemoryFile file(data, size);
        DezStatus status;
        DezReaderDez6 reader(*manager, *importer, 0, status);
        reader.GetImpl()->mParseGlobalSettings = true;
        if (reader.FileOpen(&file))
        {
            DezStatistics statistics;
            reader.GetStatistics(&statistics);
            reader.GetReadOptions(true);
            DezScene* scene = DezScene::Create(manager, "myScene");
            const bool read = reader.Read(scene);
            fuzzroad::run(manager, scene, read, fuzzroad::options(data, size), "in.dez");
        }
    }
    manager->Destroy();
    return 0;
}
