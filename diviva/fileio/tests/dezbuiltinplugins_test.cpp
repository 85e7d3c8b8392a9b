/*
 * Tests how the plug-in registry turns format tables into readers and writers, and how the
 * importer and exporter pick among them. Test constructors are placed in format descriptors; a
 * registry built from such a table assigns ids, and its create calls run those constructors, which
 * leave traces in two global logs. For DEZ files a single reader entry stands for several
 * generations, and a factory probes them against the actual file. Tests clear the logs before the
 * calls they measure, and delete the readers, writers and registries they make.
 */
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
    // Counts constructions and is not lowered when a reader is deleted, so discarded probes remain
    // visible.
    int made = 0;
};
// Global because the constructors run inside the factory, which offers no way to pass a log along.
// Assigning a fresh object starts a new measurement.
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
        // Logged before the file is touched, so a probe that fails to open anything is counted as
        // well.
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
        // Gives the version found in the file, not the reader's own generation. The factory needs
        // this to tell whether the file fits the major range in the descriptor.
        major = mMajor;
        minor = 0;
        revision = 0;
    }
    bool FileClose() override { return true; }
    // Stays true once a major version was read, even after FileClose. A reader that served as a
    // probe can thus be told from a newly made one.
    bool IsFileOpen() override { return mMajor >= 0; }
    bool GetReadOptions(bool) override { return true; }
    bool Read(DezDocument*) override { return true; }

    int mGeneration;
    int mMajor = -1;
};

// A descriptor holds a plain function pointer with no room for extra data, so the generation is
// fixed as a template argument, with one function for each.
template <int Generation> DezReader* MakeGeneration(DezManager& m, DezImporter&, int id, DezStatus& s)
{
    return DezNew<GenerationReader>(m, id, s, Generation);
}

// The three DEZ generations with the test readers, and lists of them with some missing.
template <int Generation, int First, int Last>
constexpr DezFormatDescriptor kGeneration{.mReaderExtension = "dez",
                                          .mReaderDescription = "DEZ (*.dez)",
                                          .mMakeReader = MakeGeneration<Generation>,
                                          .mFirstMajor = First,
                                          .mLastMajor = Last,
                                          .mIsDEZ = true};
// Listed from newest to oldest, whereas probing runs the other way, starting with generation 5.
constexpr const DezFormatDescriptor* kAllGenerations[] = {&kGeneration<7, 7, 8>, &kGeneration<6, 6, 6>,
                                                          &kGeneration<5, 0, 5>};
constexpr const DezFormatDescriptor* kDez6And7[] = {&kGeneration<7, 7, 8>, &kGeneration<6, 6, 6>};
constexpr const DezFormatDescriptor* kDez7Only[] = {&kGeneration<7, 7, 8>};

// Asking for DEZ 5 gives all three generations, whatever dez6 says; dez6 counts only when dez5 is
// false.
DezFormatList Generations(bool dez5, bool dez6)
{
    if (dez5)
        return kAllGenerations;
    // Both arms are converted by hand because arrays of different length would otherwise decay to
    // plain pointers here and lose their counts.
    return dez6 ? DezFormatList(kDez6And7) : DezFormatList(kDez7Only);
}

struct BuiltIns : ::testing::Test
{
    BuiltIns()
    {
        manager = DezManager::Create();
        registry = manager->GetIOPluginRegistry();
        importer = DezImporter::Create(manager, "");
        // Drops what an earlier test left in the global log.
        gGenerations = GenerationLog();
        std::string templText = ::testing::TempDir() + "iofwdezXXXXXX";
        char* templ = templText.data();
        folder = mkdtemp(templ);
    }
    // Only paths noted in files are deleted, and rmdir fails on a folder that isn't empty, so a
    // test that writes into the folder must add the path to files.
    ~BuiltIns() override
    {
        manager->Destroy();
        for (const std::string& f : files)
            unlink(f.c_str());
        rmdir(folder.c_str());
    }

    // Writes, for example, "TESTDEZ 7" to v7.dez. A second call with the same major rewrites the
    // file and lists its path twice; the extra unlink then finds nothing and its result is
    // ignored.
    std::string File(int major)
    {
        const std::string path = folder + "/v" + std::to_string(major) + ".dez";
        std::ofstream(path) << "TESTDEZ " << major << "\n";
        files.push_back(path);
        return path;
    }

    DezManager* manager;
    DezIOPluginRegistry* registry;
    DezImporter* importer;
    std::string folder;
    std::vector<std::string> files;
};

// The list ends at a null pointer; a null list gives an empty vector.
std::vector<std::string> Strings(const char* const* list)
{
    std::vector<std::string> out;
    for (; list && *list; ++list)
        out.push_back(*list);
    return out;
}

} // namespace

TEST_F(BuiltIns, EverySettingsTreeGetsEveryPlugInsOptionsOnce)
{
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    int dezGroups = 0;
    const DezProperty advanced = settings->GetProperty("Export|AdvOptGrp");
    // Counts the groups by walking the siblings, since a lookup by path would find one and not
    // reveal a second of the same name.
    for (DezProperty p = advanced.GetChild(); p.IsValid(); p = p.GetSibling())
        dezGroups += p.GetName() == "Dez";
    EXPECT_EQ(dezGroups, 1);
    EXPECT_EQ(settings->GetProperty("Export|AdvOptGrp|Dez|ExportFileVersion").GetEnumCount(), 11);
    EXPECT_STREQ(settings->GetEnumProp("Export|AdvOptGrp|Dez|ExportFileVersion", DezString()).Buffer(),
                 "DEZ202000");
    // The second arguments here differ from the expected values, so a property that was missing
    // and fell back to its argument would fail the check.
    EXPECT_EQ(settings->GetIntProp("Export|AdvOptGrp|Dez|Compress_Minsize", 0), 1024);
    EXPECT_FALSE(settings->GetBoolProp("Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck", true));
    EXPECT_DOUBLE_EQ(settings->GetDoubleProp("Export|AdvOptGrp|Collada|FrameRate", 0.0), 30.0);
    EXPECT_TRUE(settings->GetProperty("Import|AdvOptGrp|FileFormat|Max_3ds|Smoothgroup").IsValid());
}

// A registry made from formats makes each format's reader and writer through its
// constructors; the DEZ writers get their entry's export mode, and the readers and
// writers that are not DEZ get the option tree. A format without constructors makes nothing.
std::vector<int> gModes;

DezWriter* MakeScriptedWriter(DezManager& m, DezExporter&, int mode, int id, DezStatus& s)
{
    // The mode is the only trace of which table entry led to this call.
    gModes.push_back(mode);
    return DezNew<ScriptedWriter>(m, id, s);
}

// The modes run 1, 0, 2 rather than 0, 1, 2, so handing over an entry's index in place of its mode
// would be noticed.
constexpr DezWriterEntry kDezModes[] = {{"dez", "binary", 1}, {"dez", "ascii", 0}, {"dez", "encrypted", 2}};
constexpr DezWriterEntry kOtherWriter[] = {{"tst", "Test (*.tst)", 0}};

// The shape of the built-in list: two DEZ generations with three writer entries each,
// one without writer, then formats with a reader and a writer or a reader only, then
// one that is listed but not built.
template <bool Made> struct Shaped
{
    // Made switches both constructors for the whole table, giving two registries with the same
    // formats and ids, of which one can't make anything.
    static constexpr DezReaderConstructor kReader = Made ? MakeScriptedReader : nullptr;
    static constexpr DezWriterConstructor kWriter = Made ? MakeScriptedWriter : nullptr;
    static constexpr DezFormatDescriptor kDez7{.mReaderExtension = "dez", .mMakeReader = kReader, .mFirstMajor = 7,
                                               .mLastMajor = 8, .mWriters = kDezModes, .mMakeWriter = kWriter,
                                               .mIsDEZ = true};
    static constexpr DezFormatDescriptor kDez6{.mReaderExtension = "dez", .mMakeReader = kReader, .mFirstMajor = 6,
                                               .mLastMajor = 6, .mWriters = kDezModes, .mMakeWriter = kWriter,
                                               .mIsDEZ = true};
    static constexpr DezFormatDescriptor kDez5{.mReaderExtension = "dez", .mMakeReader = kReader, .mFirstMajor = 0,
                                               .mLastMajor = 5, .mIsDEZ = true};
    static constexpr DezFormatDescriptor kBoth{.mReaderExtension = "tst", .mMakeReader = kReader,
                                               .mWriters = kOtherWriter, .mMakeWriter = kWriter};
    static constexpr DezFormatDescriptor kReaderOnly{.mReaderExtension = "tsr", .mMakeReader = kReader};
    static constexpr DezFormatDescriptor kOutside{.mReaderExtension = "out", .mWriters = kOtherWriter};
    // Readers: the three DEZ generations share id 0, then the other five take ids 1 to 5, making
    // 6. Writers: DEZ 7 and DEZ 6 bring three entries each, ids 0 to 5, the three uses of kBoth
    // take 6 to 8, and kOutside takes 9, making 10. Reordering this list shifts the ids the tests
    // below rely on.
    static constexpr const DezFormatDescriptor* kList[] = {&kDez7, &kDez6, &kDez5, &kBoth, &kBoth,
                                                           &kReaderOnly, &kBoth, &kOutside};
};

TEST_F(BuiltIns, RegistryMakesWhatItsFormatsConstruct)
{
    DezExporter* exporter = DezExporter::Create(manager, "");
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    importer->SetIOSettings(settings);
    exporter->SetIOSettings(settings);
    DezIOPluginRegistry* unmade = DezNew<DezIOPluginRegistry>(DezFormatList(Shaped<false>::kList));
    DezIOPluginRegistry* made = DezNew<DezIOPluginRegistry>(DezFormatList(Shaped<true>::kList));
    ASSERT_EQ(made->GetReaderFormatCount(), 6);
    ASSERT_EQ(made->GetWriterFormatCount(), 10);
    EXPECT_EQ(made->GetNativeReaderFormat(), 0);
    EXPECT_EQ(made->GetNativeWriterFormat(), 0);
    // Formats stay listed with their ids although nothing can be made; creation returns null and
    // availability is false.
    for (int id = 0; id < unmade->GetReaderFormatCount(); ++id)
    {
        EXPECT_EQ(unmade->CreateReader(*manager, *importer, id), nullptr) << id;
        EXPECT_FALSE(unmade->ReaderIsAvailable(id)) << id;
    }
    for (int id = 0; id < unmade->GetWriterFormatCount(); ++id)
    {
        EXPECT_EQ(unmade->CreateWriter(*manager, *exporter, id), nullptr) << id;
        EXPECT_FALSE(unmade->WriterIsAvailable(id)) << id;
    }

    // Starts at 1 because id 0 is the DEZ entry, which chooses its reader by probing and has a
    // test of its own.
    for (int id = 1; id < made->GetReaderFormatCount(); ++id)
    {
        DezReader* reader = made->CreateReader(*manager, *importer, id);
        EXPECT_EQ(reader != nullptr, id <= 4) << id; // the outside plug-in makes nothing
        EXPECT_EQ(made->ReaderIsAvailable(id), id <= 4) << id;
        if (!reader)
            continue;
        EXPECT_EQ(reader->GetPluginId(), id);
        EXPECT_EQ(reader->GetIOSettings(), settings);
        // The addresses are compared: the reader must write its errors into the importer's own
        // status object, not a copy.
        EXPECT_EQ(&reader->GetStatus(), &importer->GetStatus());
        // The caller owns what CreateReader returns.
        DezDelete(reader);
    }
    gModes.clear();
    for (int id = 0; id < made->GetWriterFormatCount(); ++id)
    {
        DezWriter* writer = made->CreateWriter(*manager, *exporter, id);
        EXPECT_EQ(writer != nullptr, id <= 8) << id;
        EXPECT_EQ(made->WriterIsAvailable(id), id <= 8) << id;
        if (!writer)
            continue;
        EXPECT_EQ(writer->GetPluginId(), id);
        EXPECT_EQ(writer->GetIOSettings(), id >= 6 ? settings : nullptr); // DEZ writers take it themselves
        DezDelete(writer);
    }
    // Modes in id order: 1, 0, 2 for each of the two DEZ generations, then 0 for each of the three
    // other writers. The last id adds nothing, as it has no constructor.
    EXPECT_EQ(gModes, (std::vector<int>{1, 0, 2, 1, 0, 2, 0, 0, 0}));
    // A sub-id past a format's writer entries makes nothing.
    EXPECT_EQ(DezCreateFormatWriter(Shaped<true>::kDez7, 3, *manager, *exporter, 3), nullptr);
    EXPECT_EQ(DezCreateFormatWriter(Shaped<true>::kDez6, -1, *manager, *exporter, 3), nullptr);

    // Replacing by extension keeps the id, and the entry still makes its own writer.
    static constexpr DezWriterEntry kReplacing[] = {{"TST", "Replacing (*.tst)", 5}};
    static constexpr DezFormatDescriptor kReplacement{.mWriters = kReplacing, .mMakeWriter = MakeScriptedWriter};
    static constexpr const DezFormatDescriptor* kReplacements[] = {&kReplacement};
    // "TST" matches "tst", so case doesn't count. The count stays at 10 and the first matching
    // entry, id 6, takes the new description and constructor; it no longer counts as genuine.
    made->RegisterFormats(kReplacements, true);
    EXPECT_EQ(made->GetWriterFormatCount(), 10);
    EXPECT_STREQ(made->GetWriterFormatDescription(6), "Replacing (*.tst)");
    EXPECT_FALSE(made->WriterIsGenuine(6));
    gModes.clear();
    DezWriter* replaced = made->CreateWriter(*manager, *exporter, 6);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->GetPluginId(), 6);
    // The mode comes from the replacing entry, and the plug-in id from the slot it took over.
    EXPECT_EQ(gModes, std::vector<int>{5});
    DezDelete(replaced);
    // Both registries were made directly with DezNew, apart from the manager's own, so they are
    // deleted here.
    DezDelete(unmade);
    DezDelete(made);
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
    // Probing goes from the oldest generation up and stops at the first whose range holds the
    // file's major. For a file of major 6, reader 5 opens it but its range is 0 to 5, so reader 6
    // is tried and fits. Major 8 is taken by reader 7, whose range is 7 to 8. Major 9 fits none,
    // so each is tried and the result is null.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "major " << c.major << " dez5 " << c.dez5 << " dez6 " << c.dez6);
        DezIOPluginRegistry* generations = DezNew<DezIOPluginRegistry>(Generations(c.dez5, c.dez6));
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
        // The qualified call runs the base version, bypassing the importer's own Initialize, which
        // would already choose a format. The file name is set and the choice is left to the
        // registry call below.
        importer->DezIOBase::Initialize(path.c_str());
        // Switched off so the check further down can see the factory switch it on; that call
        // returns the previous setting.
        importer->GetStatus().KeepErrorStringHistory(false);
        gGenerations = GenerationLog();
        DezReader* reader = generations->CreateReader(*manager, *importer, 0);
        // Deleted before the result is looked at: the reader has to work without the registry that
        // made it.
        DezDelete(generations);
        EXPECT_EQ(gGenerations.probes, c.probes);
        if (c.made == 0)
        {
            EXPECT_EQ(reader, nullptr);
            continue;
        }
        ASSERT_NE(reader, nullptr);
        // The cast holds because these lists contain no constructor other than MakeGeneration.
        EXPECT_EQ(static_cast<GenerationReader*>(reader)->mGeneration, c.made);
        EXPECT_FALSE(reader->IsFileOpen()); // the importer opens it itself
        // Probes are thrown away and the returned reader is a new one. For a file of major 7 the
        // probes are 5, 6 and 7, so four readers are made.
        EXPECT_EQ(gGenerations.made, static_cast<int>(c.probes.size()) + 1);
        EXPECT_TRUE(importer->GetStatus().KeepErrorStringHistory(true)); // switched on by the factory
        DezDelete(reader);
    }

    // Without name, file object or stream: a DEZ 7 reader, unprobed.
    importer->Reset();
    gGenerations = GenerationLog();
    // Called directly with the table, since there is no file to probe and the newest generation is
    // simply taken.
    DezReader* reader = DezCreateGenerationReader(kAllGenerations, *manager, *importer, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(static_cast<GenerationReader*>(reader)->mGeneration, 7);
    EXPECT_TRUE(gGenerations.probes.empty());
    DezDelete(reader);
}

// The importer and exporter on the built-in tables.
TEST_F(BuiltIns, ImporterAndExporterChooseTheNativeFormats)
{
    EXPECT_FALSE(importer->Initialize("x.dez"));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Unexpected file type");
    registry->RegisterFormats(kAllGenerations, true); // the DEZ reader entry probes the test readers
    EXPECT_FALSE(importer->Initialize((folder + "/x.dez").c_str()));
    EXPECT_STREQ(importer->GetStatus().GetErrorString(), "Unexpected file type");

    // An unknown extension, or none, is read with the native DEZ reader.
    for (const char* name : {"/v3.xyz", "/v3"})
    {
        const std::string path = folder + name;
        std::ofstream(path) << "TESTDEZ 3\n";
        files.push_back(path);
        // Initialize succeeds although no entry lists this extension; format 0 is the fallback,
        // which is why IsNativeExtension is false while IsDEZ is true.
        ASSERT_TRUE(importer->Initialize(path.c_str())) << name;
        EXPECT_EQ(importer->GetFileFormat(), 0);
        EXPECT_TRUE(importer->IsDEZ());
        EXPECT_FALSE(importer->IsNativeExtension());
        int major = 0, minor = -1, revision = -1;
        importer->GetFileVersion(major, minor, revision);
        // The three parts are folded into one number: 5 * 100 + 0 * 10 + 0. The file itself says
        // 3, yet the importer gives 5.0.0.
        EXPECT_EQ(major * 100 + minor * 10 + revision, 500);
    }
    ASSERT_TRUE(importer->Initialize(File(7).c_str()));
    EXPECT_TRUE(importer->IsNativeExtension());

    DezExporter* exporter = DezExporter::Create(manager, "");
    EXPECT_TRUE(exporter->Initialize("out.xyz"));
    // Like the importer, the exporter falls back to format 0 for an unknown extension, but it
    // needs no existing file.
    EXPECT_EQ(exporter->GetFileFormat(), 0);
    EXPECT_TRUE(exporter->IsDEZ());
    EXPECT_EQ(Strings(exporter->GetCurrentWritableVersions()).size(), 8u);
    // The upper-case extension still finds its writer, so the match ignores case.
    EXPECT_TRUE(exporter->Initialize("out.OBJ"));
    EXPECT_EQ(exporter->GetFileFormat(), 7);
    // The OBJ writer creates its file, but without a document nothing is written and
    // no file is left.
    EXPECT_FALSE(exporter->Export(nullptr));
    // The name has no folder, so this looks in the working directory and not in the test's own
    // folder.
    EXPECT_FALSE(DezFileUtils::Exist("out.OBJ"));
}

