// Helpers of the DEZ 7 reader tests: files written by the DEZ 7 writer or by
// hand, read back through the importer or a reader of their own.
#pragma once

#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dez7/tests/dez7writefixture.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/objects/dezusernotification.h"

#include <string>

namespace diviva::testing
{

class Dez7ReaderTest : public Dez7WriterTest
{
protected:
    /// Writes `text` as a file of the scratch folder; its path.
    std::string WriteText(const std::string& text, const char* name = "in.dez")
    {
        std::string path = Path(name);
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path;
    }

    /// An ASCII DEZ 7 file of `version` whose body follows the header.
    static std::string Ascii(const std::string& body, int version = 7400)
    {
        return "; DEZ " + std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 100) +
               "." + std::to_string(version % 100) +
               " project file\nDEZHeaderExtension:  {\n\tDEZHeaderVersion: 1003\n\tDEZVersion: " +
               std::to_string(version) + "\n}\n" + body;
    }

    /// Imports the file into `into` through a new importer; the import result.
    bool Import(const std::string& path, DezScene* into, DezStatus* status = nullptr)
    {
        DezImporter* importer = DezImporter::Create(mManager, "");
        bool ok = importer->Initialize(path.c_str(), -1, mSettings);
        if (ok)
            ok = importer->Import(into);
        if (status)
            *status = importer->GetStatus();
        importer->Destroy();
        return ok;
    }

    /// A reader of the file (opened) and its importer; null when the open failed.
    DezReaderDez7* OpenReader(const std::string& path)
    {
        mImporter = DezImporter::Create(mManager, "");
        mImporter->SetIOSettings(mSettings);
        mReader.reset(new DezReaderDez7(*mManager, *mImporter, 0, mReadStatus));
        std::string copy = path;
        if (!mReader->FileOpen(copy.data()))
            return nullptr;
        return mReader.get();
    }

    /// Reads the file into a new scene with a reader of its own; the scene (null on failure).
    DezScene* ReadScene(const std::string& path, bool* result = nullptr)
    {
        DezScene* scene = DezScene::Create(mManager, "read");
        DezReaderDez7* reader = OpenReader(path);
        bool ok = reader && reader->GetReadOptions(true) && reader->Read(scene);
        if (result)
            *result = ok;
        return scene;
    }

    /// Writes the document as `version` in the mode and reads the file back into a
    /// new scene, expecting both to succeed.
    DezScene* WriteAndRead(DezDocument* source, DezWriterDez7::EExportMode mode, const char* version = "DEZ202000")
    {
        bool written = false;
        WriteFile(source, mode, version, &written);
        EXPECT_TRUE(written) << mStatus.GetErrorString();
        bool ok = false;
        DezScene* scene = ReadScene(Path("out.dez"), &ok);
        EXPECT_TRUE(ok) << mReadStatus.GetErrorString();
        return scene;
    }

    /// The details the reader put on the manager's notification, one per line.
    std::string NotificationDetails() const
    {
        std::string text;
        const DezUserNotification* notification = mManager->GetUserNotification();
        const DezAccumulatorEntry* entry =
            notification ? notification->GetEntry(DezUserNotification::eFileIONotify) : nullptr;
        for (int i = 0; entry && i < entry->GetDetailsCount(); ++i)
            text += std::string(entry->GetDetail(i)->Buffer()) + "\n";
        return text;
    }

    void TearDown() override
    {
        mReader.reset();
        Dez7WriterTest::TearDown();
    }


    DezImporter* mImporter = nullptr;
    std::unique_ptr<DezReaderDez7> mReader;
    DezStatus mReadStatus;
};

} // namespace diviva::testing
