/*
 * Checks how the plug-in registry numbers formats, finds them and creates readers for them. Test
 * info functions list their formats as null-terminated arrays; registering one gives its formats
 * consecutive ids after those already present, and lookups, create calls and settings fillers then
 * work on these ids. The expected ids are counted from the number of formats present at the start,
 * so the tests do not depend on how many are built in. Create and filler calls are noted in two
 * global lists, which a test clears just before the step it wants to observe.
 */
#include "diviva/fileio/deziopluginregistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/fileio/dezimporter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

using namespace diviva;

namespace
{

// A test plug-in with two formats; the second is a DEZ one.
const char* const kExt[] = {"tst", "Dez", nullptr};
// The arrays run in parallel: entry n of each belongs to the format with sub-id n, so a new format
// needs an entry in both the extensions and the descriptions before the closing null.
const char* const kDesc[] = {"Test (*.tst)", "Test DEZ (*.dez)", nullptr};
const char* const kVersions[] = {"V2", "V1", nullptr};
// The info function answers through a void pointer, so a flag needs an object whose address stays
// valid after the call.
const bool kTrue = true;
const bool kFalse = false;

// Serves readers and writers with one body by taking the request as a plain int. The cases are
// reader enumerators, so this relies on the writer's requests having the same values.
void* Info(int request, int subId)
{
    switch (request)
    {
    case DezReader::eInfoExt:
        return const_cast<char**>(kExt);
    case DezReader::eInfoDesc:
        return const_cast<char**>(kDesc);
    case DezReader::eInfoSupportedVersions:
        // The format with sub-id 0 reports no versions, which lets the tests see a null list for a
        // valid id.
        return subId == 1 ? const_cast<char**>(kVersions) : nullptr;
    case DezReader::eInfoIsDEZ:
        return const_cast<bool*>(subId == 1 ? &kTrue : &kFalse);
    default:
        return nullptr;
    }
}
void* ReaderInfo(DezReader::EInfoRequest request, int subId)
{
    return Info(request, subId);
}
void* WriterInfo(DezWriter::EInfoRequest request, int subId)
{
    return Info(request, subId);
}

// A plug-in whose info function lists nothing.
void* EmptyInfo(DezReader::EInfoRequest, int)
{
    return nullptr;
}

// A plug-in replacing "tst".
const char* const kOtherExt[] = {"TST", nullptr};
const char* const kOtherDesc[] = {"Other (*.tst)", nullptr};
void* OtherInfo(DezReader::EInfoRequest request, int)
{
    return request == DezReader::eInfoExt ? const_cast<char**>(kOtherExt)
                                          : request == DezReader::eInfoDesc ? const_cast<char**>(kOtherDesc)
                                                                            : nullptr;
}

std::vector<std::pair<int, int>> gCreated; // (sub-id, id) of every create call
// One letter for each filler call, so the list shows both how often and in which order fillers
// ran.
std::vector<std::string> gFilled;

// The least a reader must implement to be created. It opens and reads nothing, as the tests just
// look at its id.
class NullReader : public DezReader
{
public:
    using DezReader::DezReader;
    bool FileOpen(char*) override { return false; }
    bool FileClose() override { return true; }
    bool IsFileOpen() override { return false; }
    bool GetReadOptions(bool) override { return true; }
    bool Read(DezDocument*) override { return false; }
};

DezReader* CreateTestReader(DezManager& manager, DezImporter&, int subId, int id)
{
    gCreated.emplace_back(subId, id);
    // Static, so that it outlives the readers built with it, which are deleted by the caller later
    // on.
    static DezStatus status;
    return DezNew<NullReader>(manager, id, status);
}

void FillA(DezIOSettings&)
{
    gFilled.push_back("A");
}
void FillB(DezIOSettings&)
{
    gFilled.push_back("B");
}

// Holds a registry made directly, without a manager, so a test's registrations touch no other
// registry. The outputs start at -7, a number no registration here is expected to report, which
// makes an unwritten output visible.
struct Registry : ::testing::Test
{
    Registry() : registry(DezNew<DezIOPluginRegistry>()) {}
    ~Registry() override { DezDelete(registry); }
    DezIOPluginRegistry* registry;
    int first = -7;
    int count = -7;
};

} // namespace

TEST_F(Registry, RegistersEveryFormatOfAPlugInAfterTheBuiltIns)
{
    const int b = registry->GetReaderFormatCount();
    // A plug-in that lists no extensions adds no format, and is reported as first id -1 with a
    // count of 0.
    registry->RegisterReader(CreateTestReader, EmptyInfo, first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
    // The same two formats are registered twice. The first round takes ids b and b + 1 and has no
    // create function; the second takes b + 2 and b + 3. Equal extensions do not replace each
    // other unless that is asked for.
    registry->RegisterReader(nullptr, ReaderInfo, first, count, FillA);
    registry->RegisterReader(CreateTestReader, ReaderInfo, first, count, FillB);
    EXPECT_EQ(first, b + 2);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(registry->GetReaderFormatCount(), b + 4);
    EXPECT_STREQ(registry->GetReaderFormatExtension(b + 3), "Dez");
    EXPECT_STREQ(registry->GetReaderFormatDescription(b + 2), "Test (*.tst)");
    EXPECT_FALSE(registry->ReaderIsDEZ(b + 2));
    EXPECT_TRUE(registry->ReaderIsDEZ(b + 3));
    EXPECT_FALSE(registry->ReaderIsGenuine(b + 3)); // registered from outside the built-ins
    // Formats b + 1 and b + 3 also have this extension, but the lowest id wins, which is a
    // built-in one. The comparison ignores case.
    EXPECT_EQ(registry->FindReaderIDByExtension("dez"), 0);
    // The two ids just outside the valid range, one at either end.
    for (int id : {-1, b + 4})
    {
        EXPECT_EQ(registry->GetReaderFormatExtension(id), nullptr);
        EXPECT_EQ(registry->GetReaderFormatDescription(id), nullptr);
        EXPECT_FALSE(registry->ReaderIsDEZ(id));
    }

    // Create functions get the sub-id within the plug-in and the id.
    DezManager* manager = DezManager::Create();
    DezImporter* importer = DezImporter::Create(manager, "");
    gCreated.clear();
    // The id b is valid but was registered without a create function, so it yields null just like
    // the two ids out of range.
    for (int id : {-1, b, b + 4})
        EXPECT_EQ(registry->CreateReader(*manager, *importer, id), nullptr);
    DezReader* reader = registry->CreateReader(*manager, *importer, b + 3);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetPluginId(), b + 3);
    DezDelete(reader);
    // The sub-id is the distance from the plug-in's first id: b + 3 less b + 2 is 1. The single
    // entry also shows that the failed attempts called no create function.
    EXPECT_EQ(gCreated, (std::vector<std::pair<int, int>>{{1, b + 3}}));

    // Fillers run once per entry, in id order.
    gFilled.clear();
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    registry->FillIOSettingsForReadersRegistered(*settings);
    // Two letters per plug-in, because a filler belongs to a format and each plug-in has two: A
    // for b and b + 1, B for b + 2 and b + 3.
    EXPECT_EQ(gFilled, (std::vector<std::string>{"A", "A", "B", "B"}));
    manager->Destroy();

    // Replacing by extension keeps the id.
    registry->RegisterReader(nullptr, OtherInfo, first, count, nullptr, true);
    EXPECT_EQ(first, b);
    EXPECT_EQ(registry->GetReaderFormatCount(), b + 4);
    EXPECT_STREQ(registry->GetReaderFormatDescription(b), "Other (*.tst)");
    // A library that cannot be loaded resets the outputs, so the id from the previous registration
    // is not left behind.
    registry->RegisterReader("/nonexistent/plugin.so", first, count);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(count, 0);
}

TEST_F(Registry, LooksUpByExtensionDescriptionAndFileName)
{
    const int b = registry->GetWriterFormatCount();
    registry->RegisterWriter(nullptr, WriterInfo, first, count);
    // Registered twice so that the lookups have to choose between two equal entries; they return
    // the first.
    registry->RegisterWriter(nullptr, WriterInfo, first, count);
    EXPECT_EQ(registry->FindWriterIDByExtension("TST"), b);
    EXPECT_EQ(registry->FindWriterIDByExtension(nullptr), -1);
    // A description has to match as a whole, though in any case: the bare "Test" on the next line
    // finds nothing.
    EXPECT_EQ(registry->FindWriterIDByDescription("tEST dez (*.DEZ)"), b + 1);
    EXPECT_EQ(registry->FindWriterIDByDescription("Test"), -1);
    EXPECT_EQ(registry->GetWritableVersions(b), nullptr);
    // Compares addresses, not texts: the registry hands out the plug-in's own array, so that array
    // must live as long as the result is used.
    EXPECT_EQ(registry->GetWritableVersions(b + 3), kVersions);
    EXPECT_EQ(registry->GetWritableVersions(b + 4), nullptr);
    EXPECT_TRUE(registry->WriterIsDEZ(b + 3));
    EXPECT_FALSE(registry->WriterIsGenuine(b + 3));

    // What matters is whether the name contains a dot. Without one, as in "a" or a null name, id
    // is left alone; with one but no matching extension it becomes -1. The dot of a directory
    // counts too, so "dir.tst/file" gives -1 and not 99.
    const struct
    {
        const char* name;
        int id; // 99: false with the id untouched; -1: false; else found
    } cases[] = {
        {"a.TsT", b}, {"dir/a.b.tst", b}, {"a.", -1}, {"a", 99}, {nullptr, 99}, {"dir.tst/file", -1},
        {"archive.xyz", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        int id = 99;
        // True is expected just for a format that was found; both 99 and -1 stand for a false
        // return and differ in what happens to id.
        EXPECT_EQ(registry->DetectWriterFileFormat(c.name, id), c.id >= 0 && c.id != 99);
        EXPECT_EQ(id, c.id);
    }
}

TEST(ManagerRegistry, EveryManagerHoldsOneWhoseFillersEveryTreeRuns)
{
    DezManager* manager = DezManager::Create();
    DezManager* other = DezManager::Create();
    DezIOPluginRegistry* registry = manager->GetIOPluginRegistry();
    ASSERT_NE(registry, nullptr);
    EXPECT_NE(other->GetIOPluginRegistry(), registry);
    int first = 0, count = 0;
    // Readers and writers are numbered apart, but both sets of fillers run when a tree is created:
    // first the two reader formats, giving A twice, then the two writer formats, giving B twice.
    registry->RegisterReader(nullptr, ReaderInfo, first, count, FillA);
    registry->RegisterWriter(nullptr, WriterInfo, first, count, FillB);
    gFilled.clear();
    DezIOSettings::Create(manager, "IOSRoot");
    EXPECT_EQ(gFilled, (std::vector<std::string>{"A", "A", "B", "B"}));
    gFilled.clear();
    // A tree takes its fillers from the manager it is created with, so nothing registered on the
    // first manager runs here.
    DezIOSettings::Create(other, "IOSRoot");
    EXPECT_TRUE(gFilled.empty());
    other->Destroy();
    manager->Destroy();
}
