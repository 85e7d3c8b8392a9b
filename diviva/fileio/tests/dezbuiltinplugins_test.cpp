#include "diviva/fileio/dezbuiltinplugins.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "deztestplugins.h"
#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;
using namespace diviva::test;

namespace
{

// ---- test readers of the three DEZ generations: a file "TESTDEZ <major>" opens
// with any of them and reports that major version.

struct GenerationLog
{
    std::vector<int> probes; // generation of every reader that opened (or tried to)
    int made = 0;
};
GenerationLog gGenerations;

class GenerationReader : public DezReader
{
public:
    GenerationReader(DezManager& manager, int id, DezStatus& status, int generation)
        : DezReader(manager, id, status), mGeneration(generation)
    {
        ++gGenerations.made;
    }
    using DezReader::FileOpen;
    bool FileOpen(char* fileName) override
    {
        gGenerations.probes.push_back(mGeneration);
        std::ifstream in(fileName);
        std::string tag;
        if (!(in >> tag >> mMajor) || tag != "TESTDEZ")
        {
            mStatus.SetCode(DezStatus::eFailure, "File not opened");
            return false;
        }
        return true;
    }
    void GetVersion(int& major, int& minor, int& revision) override
    {
        major = mMajor;
        minor = 0;
        revision = 0;
    }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return mMajor >= 0; }
    bool GetReadOptions(bool) override { return true; }
    bool Read(DezDocument*) override { return true; }

    int mGeneration;
    int mMajor = -1;
};

template <int Generation> DezReader* MakeGeneration(DezManager& m, DezImporter&, int id, DezStatus& s)
{
    return DezNew<GenerationReader>(m, id, s, Generation);
}

struct BuiltIns : ::testing::Test
{
    BuiltIns()
    {
        manager = DezManager::Create();
        registry = manager->GetIOPluginRegistry();
        importer = DezImporter::Create(manager, "");
        gGenerations = GenerationLog();
        char templ[] = "/tmp/iofwdezXXXXXX";
        folder = mkdtemp(templ);
    }
    ~BuiltIns() override
    {
        UnplugAllFormats();
        manager->Destroy();
        for (const std::string& f : files)
            unlink(f.c_str());
        rmdir(folder.c_str());
    }

    std::string File(int major)
    {
        const std::string path = folder + "/v" + std::to_string(major) + ".dez";
        std::ofstream(path) << "TESTDEZ " << major << "\n";
        files.push_back(path);
        return path;
    }

    static void PlugGenerations(bool dez5, bool dez6, bool dez7)
    {
        DezPlugReader(EDezFormatReader::eDez5, dez5 ? MakeGeneration<5> : nullptr);
        DezPlugReader(EDezFormatReader::eDez6, dez6 ? MakeGeneration<6> : nullptr);
        DezPlugReader(EDezFormatReader::eDez7, dez7 ? MakeGeneration<7> : nullptr);
    }

    DezManager* manager;
    DezIOPluginRegistry* registry;
    DezImporter* importer;
    std::string folder;
    std::vector<std::string> files;
};

std::vector<std::string> Strings(const char* const* list)
{
    std::vector<std::string> out;
    for (; list && *list; ++list)
        out.push_back(*list);
    return out;
}

} // namespace

TEST_F(BuiltIns, TablesHoldEveryFormatInItsFixedOrder)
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
    const std::vector<std::string> dez7 = {"DEZ202000", "DEZ201900", "DEZ201800", "DEZ201600",
                                           "DEZ201400", "DEZ201300", "DEZ201200", "DEZ201100"};
    const std::vector<std::string> dez6 = {"DEZ201000", "DEZ200900", "DEZ200611"};
    const std::vector<std::string> none;
    const struct
    {
        const char* ext;
        const char* desc;
        bool dez;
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
    ASSERT_EQ(registry->GetReaderFormatCount(), static_cast<int>(std::size(readers)));
    for (int id = 0; id < registry->GetReaderFormatCount(); ++id)
    {
        SCOPED_TRACE(id);
        EXPECT_STREQ(registry->GetReaderFormatExtension(id), readers[id].ext);
        EXPECT_STREQ(registry->GetReaderFormatDescription(id), readers[id].desc);
        EXPECT_EQ(registry->ReaderIsDEZ(id), readers[id].dez);
        EXPECT_TRUE(registry->ReaderIsGenuine(id));
    }
    ASSERT_EQ(registry->GetWriterFormatCount(), static_cast<int>(std::size(writers)));
    for (int id = 0; id < registry->GetWriterFormatCount(); ++id)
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
    EXPECT_EQ(registry->FindWriterIDByExtension("DEZ"), 0);
    EXPECT_EQ(registry->FindWriterIDByDescription("dez ASCII (*.DEZ)"), 1);
    EXPECT_EQ(registry->FindWriterIDByDescription("DEZ 6.0 ascii (*.dez)"), 4);
    EXPECT_EQ(registry->FindReaderIDByExtension("zip"), 14);
    EXPECT_EQ(registry->GetWritableVersions(17), nullptr);
    EXPECT_EQ(registry->CreateReader(*manager, *importer, registry->GetReaderFormatCount()), nullptr);

    const struct
    {
        const char* name;
        bool found;
        int id; // 99: untouched
    } names[] = {{"a.DEZ", true, 0}, {"a.", false, -1}, {"a", false, 99}, {"scene.Zip", true, 14}};
    for (const auto& n : names)
    {
        int id = 99;
        EXPECT_EQ(registry->DetectReaderFileFormat(n.name, id), n.found) << n.name;
        EXPECT_EQ(id, n.id) << n.name;
    }

    // The DEZ writers' version labels and texts answer for their three modes only.
    EXPECT_EQ(Strings(static_cast<const char* const*>(GetInfoWriter_DEZ_7(DezWriter::eInfoUILabels, 2)))[3],
              "DEZ 2016/2017");
    EXPECT_EQ(Strings(static_cast<const char* const*>(GetInfoWriter_DEZ_6(DezWriter::eInfoCompatibleDesc, 0)))[0],
              "Compatible with Duvevevo 2010 applications/DEZ plug-ins and VodoveZuzarav 2009");
    EXPECT_EQ(GetInfoWriter_DEZ_7(DezWriter::eInfoSupportedVersions, 3), nullptr);
    EXPECT_EQ(GetInfoReader_DEZ(DezReader::eInfoSupportedVersions, 0), nullptr);
}

TEST_F(BuiltIns, EverySettingsTreeGetsEveryPlugInsOptionsOnce)
{
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    int dezGroups = 0;
    const DezProperty advanced = settings->GetProperty("Export|AdvOptGrp");
    for (DezProperty p = advanced.GetChild(); p.IsValid(); p = p.GetSibling())
        dezGroups += p.GetName() == "Dez";
    EXPECT_EQ(dezGroups, 1);
    EXPECT_EQ(settings->GetProperty("Export|AdvOptGrp|Dez|ExportFileVersion").GetEnumCount(), 11);
    EXPECT_STREQ(settings->GetEnumProp("Export|AdvOptGrp|Dez|ExportFileVersion", DezString()).Buffer(),
                 "DEZ202000");
    EXPECT_EQ(settings->GetIntProp("Export|AdvOptGrp|Dez|Compress_Minsize", 0), 1024);
    EXPECT_FALSE(settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", true));
    EXPECT_DOUBLE_EQ(settings->GetDoubleProp("Export|AdvOptGrp|Collada|FrameRate", 0.0), 30.0);
    EXPECT_TRUE(settings->GetProperty("Import|AdvOptGrp|FileFormat|Max_3ds|Smoothgroup").IsValid());
}

// Each format's create function asks its slot; the DEZ writers map their sub-id to
// the export mode, and the non-DEZ readers and writers get the option tree.
TEST_F(BuiltIns, CreateFunctionsMakeWhatTheirSlotsHold)
{
    DezExporter* exporter = DezExporter::Create(manager, "");
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    importer->SetIOSettings(settings);
    exporter->SetIOSettings(settings);
    // Start from empty slots: formats already built plug themselves in at start-up.
    for (int format = 0; format < static_cast<int>(EDezFormatReader::eCount); ++format)
        DezPlugReader(static_cast<EDezFormatReader>(format), nullptr);
    for (int format = 0; format < static_cast<int>(EDezFormatWriter::eCount); ++format)
        DezPlugWriter(static_cast<EDezFormatWriter>(format), nullptr);
    for (int id = 0; id < registry->GetReaderFormatCount(); ++id)
        EXPECT_EQ(registry->CreateReader(*manager, *importer, id), nullptr) << id;
    for (int id = 0; id < registry->GetWriterFormatCount(); ++id)
        EXPECT_EQ(registry->CreateWriter(*manager, *exporter, id), nullptr) << id;

    static std::vector<int> sModes;
    const DezWriterConstructor writer = [](DezManager& m, DezExporter&, int mode, int id, DezStatus& s) -> DezWriter*
    {
        sModes.push_back(mode);
        return DezNew<ScriptedWriter>(m, id, s);
    };
    const DezReaderConstructor reader = [](DezManager& m, DezImporter&, int id, DezStatus& s) -> DezReader*
    { return DezNew<ScriptedReader>(m, id, s); };
    for (auto format : {EDezFormatReader::eDxf, EDezFormatReader::eObj, EDezFormatReader::e3ds,
                        EDezFormatReader::eCollada})
        DezPlugReader(format, reader);
    for (auto format : {EDezFormatWriter::eDez7, EDezFormatWriter::eDez6, EDezFormatWriter::eDxf,
                        EDezFormatWriter::eObj, EDezFormatWriter::eCollada})
        DezPlugWriter(format, writer);

    for (int id = 1; id < registry->GetReaderFormatCount(); ++id)
    {
        DezReader* made = registry->CreateReader(*manager, *importer, id);
        EXPECT_EQ(made != nullptr, id <= 4) << id; // the outside plug-ins make nothing
        if (!made)
            continue;
        EXPECT_EQ(made->GetPluginId(), id);
        EXPECT_EQ(made->GetIOSettings(), settings);
        EXPECT_EQ(&made->GetStatus(), &importer->GetStatus());
        DezDelete(made);
    }
    for (int id = 0; id < registry->GetWriterFormatCount(); ++id)
    {
        DezWriter* made = registry->CreateWriter(*manager, *exporter, id);
        EXPECT_EQ(made != nullptr, id <= 8) << id;
        if (!made)
            continue;
        EXPECT_EQ(made->GetPluginId(), id);
        EXPECT_EQ(made->GetIOSettings(), id >= 6 ? settings : nullptr); // DEZ writers take it themselves
        DezDelete(made);
    }
    EXPECT_EQ(sModes, (std::vector<int>{1, 0, 2, 1, 0, 2, 0, 0, 0}));
    EXPECT_EQ(CreateWriter_DEZ_7(*manager, *exporter, 3, 3), nullptr);
    EXPECT_EQ(CreateWriter_DEZ_6(*manager, *exporter, -1, 3), nullptr);
    DezPlugWriter(EDezFormatWriter::eDez7, nullptr);
}

TEST_F(BuiltIns, FactoryKeepsTheFirstGenerationThatFits)
{
    const struct
    {
        int major;         // -1: no such file; -2: not a DEZ file
        bool dez5, dez6;   // generations plugged in besides DEZ 7
        int made;          // generation of the reader returned; 0: none
        std::vector<int> probes;
    } cases[] = {
        {3, true, true, 5, {5}},
        {5, true, true, 5, {5}},
        {6, true, true, 6, {5, 6}},
        {7, true, true, 7, {5, 6, 7}},
        {8, true, true, 7, {5, 6, 7}},
        {9, true, true, 0, {5, 6, 7}},
        {-1, true, true, 0, {5, 6, 7}},
        {-2, true, true, 0, {5, 6, 7}},
        // Until the DEZ 5 and DEZ 6 readers exist, their probes are skipped.
        {7, false, false, 7, {7}},
        {6, false, false, 0, {7}},
        {6, false, true, 6, {6}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "major " << c.major << " dez5 " << c.dez5 << " dez6 " << c.dez6);
        PlugGenerations(c.dez5, c.dez6, true);
        std::string path = folder + "/missing.dez";
        if (c.major >= 0)
            path = File(c.major);
        else if (c.major == -2)
        {
            path = folder + "/other.dez";
            std::ofstream(path) << "not a scene\n";
            files.push_back(path);
        }
        importer->Reset();
        importer->DezIOBase::Initialize(path.c_str());
        importer->GetStatus().KeepErrorStringHistory(false);
        gGenerations = GenerationLog();
        DezReader* reader = registry->CreateReader(*manager, *importer, 0);
        EXPECT_EQ(gGenerations.probes, c.probes);
        if (c.made == 0)
        {
            EXPECT_EQ(reader, nullptr);
            continue;
        }
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(static_cast<GenerationReader*>(reader)->mGeneration, c.made);
        EXPECT_FALSE(reader->IsFileOpen()); // the importer opens it itself
        EXPECT_EQ(gGenerations.made, static_cast<int>(c.probes.size()) + 1);
        EXPECT_TRUE(importer->GetStatus().KeepErrorStringHistory(true)); // switched on by the factory
        DezDelete(reader);
    }

    // Without name, file object or stream: a DEZ 7 reader, unprobed.
    importer->Reset();
    gGenerations = GenerationLog();
    DezReader* reader = registry->CreateReader(*manager, *importer, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(static_cast<GenerationReader*>(reader)->mGeneration, 7);
    EXPECT_TRUE(gGenerations.probes.empty());
    DezDelete(reader);
    PlugGenerations(false, false, false);
}

// The importer and exporter on the built-in tables.
TEST_F(BuiltIns, ImporterAndExporterChooseTheNativeFormats)
{
    EXPECT_FALSE(importer->Initialize("x.dez"));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Unexpected file type");
    PlugGenerations(true, true, true);
    EXPECT_FALSE(importer->Initialize((folder + "/x.dez").c_str()));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Unexpected file type");

    // An unknown extension, or none, is read with the native DEZ reader.
    for (const char* name : {"/v3.xyz", "/v3"})
    {
        const std::string path = folder + name;
        std::ofstream(path) << "TESTDEZ 3\n";
        files.push_back(path);
        ASSERT_TRUE(importer->Initialize(path.c_str())) << name;
        EXPECT_EQ(importer->GetFileFormat(), 0);
        EXPECT_TRUE(importer->IsDEZ());
        EXPECT_FALSE(importer->IsNativeExtension());
        int major = 0, minor = -1, revision = -1;
        importer->GetFileVersion(major, minor, revision);
        EXPECT_EQ(major * 100 + minor * 10 + revision, 500);
    }
    ASSERT_TRUE(importer->Initialize(File(7).c_str()));
    EXPECT_TRUE(importer->IsNativeExtension());
    PlugGenerations(false, false, false);

    DezExporter* exporter = DezExporter::Create(manager, "");
    EXPECT_TRUE(exporter->Initialize("out.xyz"));
    EXPECT_EQ(exporter->GetFileFormat(), 0);
    EXPECT_TRUE(exporter->IsDEZ());
    EXPECT_EQ(Strings(exporter->GetCurrentWritableVersions()).size(), 8u);
    EXPECT_TRUE(exporter->Initialize("out.OBJ"));
    EXPECT_EQ(exporter->GetFileFormat(), 7);
    // The OBJ writer creates its file, but without a document nothing is written and
    // no file is left.
    EXPECT_FALSE(exporter->Export(nullptr));
    EXPECT_FALSE(DezFileUtils::Exist("out.OBJ"));
}

