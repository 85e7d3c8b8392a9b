// Helpers of the DEZ 6 reader tests: files made by the generator of
// dez6filegen.h, read back by a reader or importer of their own.
#pragma once

#include "diviva/fileio/dez6/dezreaderdez6.h"
#include "diviva/fileio/dez6/tests/dez6filegen.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/fileio/tests/dezscratchtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace diviva::testing
{

class Dez6ReaderTest : public DezScratchTest
{
protected:
    void TearDown() override
    {
        mReader.reset();
        DezScratchTest::TearDown();
    }

    /// Writes the records as "in.dez" (binary or ASCII); its path.
    std::string Write(const std::vector<Dez6Record>& records, bool binary = false, const char* name = "in.dez",
                      const Dez6FileExtras& extras = {})
    {
        const std::string path = Path(name);
        EXPECT_TRUE(WriteDez6File(path, records, binary, extras));
        return path;
    }

    /// Sets an import option under "Import|AdvOptGrp|FileFormat|Dez".
    void SetImportOption(const char* name, bool value)
    {
        DezProperty group = mSettings->AddPropertyGroup(
            mSettings->AddPropertyGroup(mSettings->AddPropertyGroup(
                                            mSettings->AddPropertyGroup("Import"), "AdvOptGrp"),
                                        "FileFormat"),
            "Dez");
        mSettings->AddProperty(group, name, DezBoolDT, "", &value);
    }

    void SetImportOption(const char* name, const char* value)
    {
        DezProperty group = mSettings->AddPropertyGroup(
            mSettings->AddPropertyGroup(mSettings->AddPropertyGroup(
                                            mSettings->AddPropertyGroup("Import"), "AdvOptGrp"),
                                        "FileFormat"),
            "Dez");
        DezString text(value);
        mSettings->AddProperty(group, name, DezStringDT, "", &text);
    }

    /// A reader of the file (opened); null when the open failed.
    DezReaderDez6* OpenReader(const std::string& path)
    {
        mImporter = DezImporter::Create(mManager, "");
        mImporter->SetIOSettings(mSettings);
        mReader.reset(new DezReaderDez6(*mManager, *mImporter, 0, mReadStatus));
        std::string copy = path;
        if (!mReader->FileOpen(copy.data()))
            return nullptr;
        return mReader.get();
    }

    /// Reads the file into a new scene with a reader of its own; the scene.
    DezScene* ReadScene(const std::string& path, bool* result = nullptr)
    {
        DezScene* scene = DezScene::Create(mManager, "read");
        DezReaderDez6* reader = OpenReader(path);
        const bool ok = reader && reader->GetReadOptions(true) && reader->Read(scene);
        if (result)
            *result = ok;
        return scene;
    }


    DezImporter* mImporter = nullptr;
    std::unique_ptr<DezReaderDez6> mReader;
    DezStatus mReadStatus;
};

} // namespace diviva::testing
