// The formats the start-up plugs in: every reader and writer slot is taken, and the
// files the DEZ writers make are read back by the reader of their generation.
#include "diviva/fileio/dezbuiltinplugins.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace diviva;

namespace
{

struct BuiltInFormats : ::testing::Test
{
    BuiltInFormats() : manager(DezManager::Create()), registry(manager->GetIOPluginRegistry())
    {
        char pattern[] = "/tmp/builtinformatsXXXXXX";
        folder = mkdtemp(pattern);
    }
    ~BuiltInFormats() override
    {
        manager->Destroy();
        std::filesystem::remove_all(folder);
    }

    DezManager* manager;
    DezIOPluginRegistry* registry;
    std::string folder;
};

} // namespace

TEST_F(BuiltInFormats, EveryBuiltInFormatIsPluggedIn)
{
    for (auto format : {EDezFormatReader::eDez5, EDezFormatReader::eDez6, EDezFormatReader::eDez7,
                        EDezFormatReader::eDxf, EDezFormatReader::eObj, EDezFormatReader::e3ds,
                        EDezFormatReader::eCollada})
        EXPECT_NE(DezGetPluggedReader(format), nullptr) << static_cast<int>(format);
    for (auto format : {EDezFormatWriter::eDez7, EDezFormatWriter::eDez6, EDezFormatWriter::eDxf,
                        EDezFormatWriter::eObj, EDezFormatWriter::eCollada})
        EXPECT_NE(DezGetPluggedWriter(format), nullptr) << static_cast<int>(format);
    DezExporter* exporter = DezExporter::Create(manager, "");
    for (int id = 0; id <= 8; ++id)
    {
        DezWriter* writer = registry->CreateWriter(*manager, *exporter, id);
        EXPECT_NE(writer, nullptr) << id;
        DezDelete(writer);
    }
}

// An empty scene in every version the DEZ 7 and DEZ 6 writers know is read back by the
// reader of its generation.
TEST_F(BuiltInFormats, RealDezFilesReachTheReaderOfTheirGeneration)
{
    DezExporter* exporter = DezExporter::Create(manager, "");
    DezImporter* importer = DezImporter::Create(manager, "");
    for (int writerId : {0, 1, 3, 4})
        for (const char* const* version = registry->GetWritableVersions(writerId); *version; ++version)
        {
            const std::string path = folder + "/" + *version + std::to_string(writerId) + ".dez";
            ASSERT_TRUE(exporter->SetFileExportVersion(*version));
            ASSERT_TRUE(exporter->Initialize(path.c_str(), writerId));
            ASSERT_TRUE(exporter->Export(DezScene::Create(manager, "myScene"))) << path;
            ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetStatus().GetErrorString();
            int major = 0, minor = 0, revision = 0;
            importer->GetFileVersion(major, minor, revision);
            EXPECT_EQ(major, writerId < 3 ? 7 : 6) << path;
            EXPECT_TRUE(importer->Import(DezScene::Create(manager, "back"))) << path;
        }
}
