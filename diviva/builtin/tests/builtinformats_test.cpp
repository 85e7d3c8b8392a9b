// The formats every registry holds: their ids, extensions and descriptions, every
// format of this system made, and the files the DEZ writers make read back by the
// reader of their generation.
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezkit/dezformatshared.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

// Gives each test a manager of its own, the registry that belongs to it and a new temporary folder
// for the files it writes.
struct BuiltInFormats : ::testing::Test
{
    BuiltInFormats() : manager(DezManager::Create()), registry(manager->GetIOPluginRegistry())
    {
        // mkdtemp overwrites the six X characters in place with a unique ending, so it needs a
        // writable buffer and not a literal. The resulting path is then copied into folder.
        std::string patternText = ::testing::TempDir() + "builtinformatsXXXXXX";
        char* pattern = patternText.data();
        folder = mkdtemp(pattern);
    }
    ~BuiltInFormats() override
    {
        // The tests create their scenes, importers and exporters under the manager and do not
        // destroy them one by one. The manager therefore goes first, and the files they worked on
        // are removed after it.
        manager->Destroy();
        std::filesystem::remove_all(folder);
    }

    // Members are initialised in the order of their declaration, and registry is fetched from
    // manager, so manager must stay above it.
    DezManager* manager;
    DezIOPluginRegistry* registry;
    std::string folder;
};

// Copies a list of C strings that ends with a null pointer. A null list gives an empty vector,
// just as a list holding nothing but its end mark does, so a format without versions compares
// equal to an empty vector in both cases.
std::vector<std::string> Strings(const char* const* list)
{
    std::vector<std::string> out;
    for (; list && *list; ++list)
        out.push_back(*list);
    return out;
}

} // namespace

// A row's position in the tables is the id it is checked against: "zip" is the fifteenth reader
// row and so id 14, and "mcd" is the seventeenth writer row and so id 16. Inserting a row in the
// middle would shift the expected ids of all rows after it.
TEST_F(BuiltInFormats, TablesHoldEveryFormatInItsFixedOrder)
{
    const struct
    {
        const char* ext;
        const char* desc;
        bool dez;
    } readers[] = {
        {"dez", "DEZ (*.dez)", true},
        {"dxf", "AutoCAD DXF (*.dxf)", false},
        {"obj", "Alias OBJ (*.obj)", false},
        {"3ds", "3D Studio 3DS (*.3ds)", false},
        {"dae", "Collada DAE (*.dae)", false},
        {"abc", "Alembic ABC (*.abc)", false},
        {"bvh", "Biovision BVH (*.bvh)", false},
        {"htr", "Motion Analysis HTR (*.htr)", false},
        {"trc", "Motion Analysis TRC (*.trc)", false},
        {"asf", "Acclaim ASF (*.asf)", false},
        {"amc", "Acclaim AMC (*.amc)", false},
        {"c3d", "Vicon C3D (*.c3d)", false},
        {"aoa", "Adaptive Optics AOA (*.aoa)", false},
        {"mcd", "Superfluo MCD (*.mcd)", false},
        {"zip", "(*.zip)", false},
    };
    // The vectors are compared whole, so the order from newest to oldest is checked along with the
    // names.
    const std::vector<std::string> dez7 = {"DEZ202000", "DEZ201900", "DEZ201800", "DEZ201600",
                                           "DEZ201400", "DEZ201300", "DEZ201200", "DEZ201100"};
    const std::vector<std::string> dez6 = {"DEZ201000", "DEZ200900", "DEZ200611"};
    const std::vector<std::string> none;
    const struct
    {
        const char* ext;
        const char* desc;
        bool dez;
        // A reference, so the vectors named in the rows must be declared before the table and live
        // as long as it does.
        const std::vector<std::string>& versions;
    } writers[] = {
        {"dez", "DEZ binary (*.dez)", true, dez7},
        {"dez", "DEZ ascii (*.dez)", true, dez7},
        {"dez", "DEZ encrypted (*.dez)", true, dez7},
        {"dez", "DEZ 6.0 binary (*.dez)", true, dez6},
        {"dez", "DEZ 6.0 ascii (*.dez)", true, dez6},
        {"dez", "DEZ 6.0 encrypted (*.dez)", true, dez6},
        {"dxf", "AutoCAD DXF (*.dxf)", false, none},
        {"obj", "Alias OBJ (*.obj)", false, none},
        {"dae", "Collada DAE (*.dae)", false, none},
        {"bvh", "Biovision BVH (*.bvh)", false, none},
        {"htr", "Motion Analysis HTR (*.htr)", false, none},
        {"trc", "Motion Analysis TRC (*.trc)", false, none},
        {"asf", "Acclaim ASF (*.asf)", false, none},
        {"amc", "Acclaim AMC (*.amc)", false, none},
        {"c3d", "Vicon C3D (*.c3d)", false, none},
        {"aoa", "Adaptive Optics AOA (*.aoa)", false, none},
        {"mcd", "Superfluo MCD (*.mcd)", false, none},
    };
    // These ids are fixed; a format added later comes after them.
    ASSERT_GE(registry->GetReaderFormatCount(), static_cast<int>(std::size(readers)));
    for (int id = 0; id < static_cast<int>(std::size(readers)); ++id)
    {
        SCOPED_TRACE(id);
        EXPECT_STREQ(registry->GetReaderFormatExtension(id), readers[id].ext);
        EXPECT_STREQ(registry->GetReaderFormatDescription(id), readers[id].desc);
        EXPECT_EQ(registry->ReaderIsDEZ(id), readers[id].dez);
        // Being genuine does not depend on being available: it is expected of the outside
        // plug-ins' entries too, although the next test shows that nothing can be made from them.
        EXPECT_TRUE(registry->ReaderIsGenuine(id));
    }
    // An assertion rather than an expectation, so that a registry with too few writers ends the
    // test before the loop asks for ids it does not have.
    ASSERT_GE(registry->GetWriterFormatCount(), static_cast<int>(std::size(writers)));
    for (int id = 0; id < static_cast<int>(std::size(writers)); ++id)
    {
        SCOPED_TRACE(id);
        EXPECT_STREQ(registry->GetWriterFormatExtension(id), writers[id].ext);
        EXPECT_STREQ(registry->GetWriterFormatDescription(id), writers[id].desc);
        EXPECT_EQ(registry->WriterIsDEZ(id), writers[id].dez);
        EXPECT_TRUE(registry->WriterIsGenuine(id));
        EXPECT_EQ(Strings(registry->GetWritableVersions(id)), writers[id].versions);
    }
    EXPECT_EQ(registry->GetNativeReaderFormat(), 0);
    EXPECT_EQ(registry->GetNativeWriterFormat(), 0);
    // The search ignores case. Six writers share the extension "dez", and the first of them, id 0,
    // is the one found.
    EXPECT_EQ(registry->FindWriterIDByExtension("DEZ"), 0);
    // A description tells the writers of one extension apart, again without regard to case: this
    // one is DEZ 7 ASCII, id 1, and the next is DEZ 6 ASCII, id 4.
    EXPECT_EQ(registry->FindWriterIDByDescription("dez ASCII (*.DEZ)"), 1);
    EXPECT_EQ(registry->FindWriterIDByDescription("DEZ 6.0 ascii (*.dez)"), 4);
    EXPECT_EQ(registry->FindReaderIDByExtension("zip"), 14);
    // The format count is the first id past the end. Such an id must give null here and, for
    // readers, from CreateReader below.
    EXPECT_EQ(registry->GetWritableVersions(registry->GetWriterFormatCount()), nullptr);
    DezImporter* importer = DezImporter::Create(manager, "");
    EXPECT_EQ(registry->CreateReader(*manager, *importer, registry->GetReaderFormatCount()), nullptr);

    // Two ways of finding nothing are told apart: a name that ends in a dot sets the id to -1,
    // while a name without a dot leaves it as it was. The other two names show that the
    // extension's case does not matter.
    const struct
    {
        const char* name;
        bool found;
        int id; // 99: untouched
    } names[] = {{"a.DEZ", true, 0}, {"a.", false, -1}, {"a", false, 99}, {"scene.Zip", true, 14}};
    for (const auto& n : names)
    {
        // Set anew for each name, so that an id left untouched shows as 99 and not as the result
        // of the name before.
        int id = 99;
        EXPECT_EQ(registry->DetectReaderFileFormat(n.name, id), n.found) << n.name;
        EXPECT_EQ(id, n.id) << n.name;
    }

    // The DEZ writers' version labels and compatibility texts stand beside their versions.
    const struct
    {
        const char* const* versions;
        const char* const* labels;
        const char* const* texts;
    } lists[] = {{kDez7WriterVersions, kDez7WriterUILabels, kDez7WriterCompatibleDescs},
                 {kDez6WriterVersions, kDez6WriterUILabels, kDez6WriterCompatibleDescs}};
    for (const auto& list : lists)
    {
        EXPECT_EQ(Strings(list.labels).size(), Strings(list.versions).size());
        EXPECT_EQ(Strings(list.texts).size(), Strings(list.versions).size());
    }
    // The lengths alone would not show that the lists line up, so two entries are checked by
    // position: version 3 of the DEZ 7 list is DEZ201600, and version 0 of the DEZ 6 list is
    // DEZ201000.
    EXPECT_STREQ(kDez7WriterUILabels[3], "DEZ 2016/2017");
    EXPECT_STREQ(kDez6WriterCompatibleDescs[0],
                 "Compatible with Duvevevo 2010 applications/DEZ plug-ins and VodoveZuzarav 2009");
}


// The formats of this system make their readers and writers; the outside plug-ins'
// entries are listed but make nothing.
TEST_F(BuiltInFormats, EveryFormatOfThisSystemIsMade)
{
    // Readers 5 to 14 are the outside plug-ins. The second half of the condition demands that a
    // format added after them, from id 15 on, can be made.
    for (int id = 0; id < registry->GetReaderFormatCount(); ++id)
        EXPECT_EQ(registry->ReaderIsAvailable(id), id < 5 || id > 14) << id;
    // The same rule for writers, where the outside plug-ins hold ids 9 to 16.
    for (int id = 0; id < registry->GetWriterFormatCount(); ++id)
        EXPECT_EQ(registry->WriterIsAvailable(id), id < 9 || id > 16) << id;
    DezExporter* exporter = DezExporter::Create(manager, "");
    for (int id = 0; id <= 8; ++id)
    {
        DezWriter* writer = registry->CreateWriter(*manager, *exporter, id);
        EXPECT_NE(writer, nullptr) << id;
        // The registry hands the writer over to the caller, who has to delete it.
        DezDelete(writer);
    }
}

// An empty scene in every version the DEZ 7 and DEZ 6 writers know is read back by the
// reader of its generation.
TEST_F(BuiltInFormats, RealDezFilesReachTheReaderOfTheirGeneration)
{
    DezExporter* exporter = DezExporter::Create(manager, "");
    DezImporter* importer = DezImporter::Create(manager, "");
    // Binary and ASCII of both generations; the encrypted writers, 2 and 5, are not covered. With
    // eight DEZ 7 versions and three DEZ 6 versions, each written twice, this makes 22 files.
    for (int writerId : {0, 1, 3, 4})
        for (const char* const* version = registry->GetWritableVersions(writerId); *version; ++version)
        {
            // The writer id is part of the name, so that binary and ASCII files of one version do
            // not overwrite each other: DEZ202000 gives DEZ2020000.dez and DEZ2020001.dez.
            const std::string path = folder + "/" + *version + std::to_string(writerId) + ".dez";
            ASSERT_TRUE(exporter->SetFileExportVersion(*version));
            ASSERT_TRUE(exporter->Initialize(path.c_str(), writerId));
            ASSERT_TRUE(exporter->Export(DezScene::Create(manager, "myScene"))) << path;
            // No reader id is passed, so the importer has to work out from the file which reader
            // to use.
            ASSERT_TRUE(importer->Initialize(path.c_str())) << importer->GetStatus().GetErrorString();
            int major = 0, minor = 0, revision = 0;
            importer->GetFileVersion(major, minor, revision);
            // The major version follows the writer's generation: DEZ201100 from writer 0 or 1 must
            // read back as 7, and DEZ201000 from writer 3 or 4 as 6.
            EXPECT_EQ(major, writerId < 3 ? 7 : 6) << path;
            EXPECT_TRUE(importer->Import(DezScene::Create(manager, "back"))) << path;
        }
}
