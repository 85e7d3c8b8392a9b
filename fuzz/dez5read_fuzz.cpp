// A byte buffer probed as the reader factory probes every DEZ file (open, version,
// close) and then read by the DEZ 5 reader: once as a file (layout from its
// version) and once in each layout as a nested document (options, then the
// document) from the caller's open container. Bad input may fail to open or read, never crash, hang or allocate
// beyond what it holds.
#include "diviva/fileio/dez5/dezreaderdez5.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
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
    DezImporter* importer = DezImporter::Create(manager, "");
    importer->SetIOSettings(settings);
    {
        DezStatus status;
        {
            DezReadOnlyMemoryFile file(data, size);
            DezReaderDez5 probe(*manager, *importer, 0, status);
            if (probe.FileOpen(&file))
            {
                int major = 0, minor = 0, revision = 0;
                probe.GetVersion(major, minor, revision);
                probe.FileClose();
            }
        }
        {
            DezReadOnlyMemoryFile file(data, size);
            DezReaderDez5 reader(*manager, *importer, 0, status);
            if (reader.FileOpen(&file))
            {
                reader.GetReadOptions(true);
                DezScene* scene = DezScene::Create(manager, "file");
                const bool read = reader.Read(scene);
                fuzzroad::run(manager, scene, read, fuzzroad::options(data, size), "in.dez");
            }
        }
        for (bool old : {true, false})
        {
            DezReadOnlyMemoryFile file(data, size);
            DezIO io(DezIO::eBinary32, status);
            if (io.ProjectOpen(&file, nullptr, false, true, nullptr))
            {
                io.SetIsBeforeVersion6(old);
                // The same reader reads the options (take list) and then the
                // document, so the takes of a nested document are read too.
                DezReaderDez5 nested(*manager, *importer, 0, status);
                nested.GetReadOptions(&io, true);
                io.FieldReadResetPosition();
                nested.Read(*DezScene::Create(manager, "nested"), &io);
                io.ProjectClose();
            }
        }
    }
    manager->Destroy();
    return 0;
}
