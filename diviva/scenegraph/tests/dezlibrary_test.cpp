/*
 * Exercises a library as a document that groups other objects: nested libraries, shading objects
 * and the localization it provides. Members are ordinary source connections, and the typed counts
 * and indices are views over them that skip members of other kinds. The system mark and the prefix
 * are kept in properties of the document info, so they are gone once that is cleared. The prefix
 * selects the localization files and has to be set before the localization manager is first
 * requested, because that first request fixes it for good.
 */
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezimplementationfilter.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezlocalization.h"
#include "diviva/objects/dezlocalizationmanager.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezdocumentinfo.h"

using namespace diviva;

namespace
{

struct LibraryTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    // The manager goes first, so its objects are destroyed while the scratch folder still exists.
    // The folder name stays empty in tests that made none, and then nothing is deleted.
    void TearDown() override
    {
        mManager->Destroy();
        if (!mFolder.empty())
            DezPathUtils::Delete(mFolder.c_str());
    }
    // A scratch folder holding one English XLIFF file named `fileName`.
    std::string FolderWithEnglishFile(const std::string& fileName, const char* target)
    {
        // mkdtemp replaces the six trailing X characters in place, so it needs a writable buffer;
        // a string literal would not do.
        std::string pattern = ::testing::TempDir() + "libl10nXXXXXX";
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        // On failure the name stays empty and TearDown skips the deletion. The check above is an
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        mFolder = made ? made : "";
        const std::string path = mFolder + "/" + fileName;
        if (FILE* file = std::fopen(path.c_str(), "wb"))
        {
            // The target text goes into the XML unescaped, so callers must pass text without
            // markup characters.
            std::fprintf(file,
                         "<xliff version='1.2'><file source-language='en' target-language='en'><body>"
                         "<trans-unit id='greeting'><source>Hello</source><target>%s</target></trans-unit>"
                         "</body></file></xliff>",
                         target);
            std::fclose(file);
        }
        return mFolder;
    }
    DezManager* mManager = nullptr;
    std::string mFolder;
};

} // namespace

TEST_F(LibraryTest, SystemMarkAndPrefixLiveOnTheDocumentInfo)
{
    DezLibrary* library = DezLibrary::Create(mManager, "lib");
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->Is<DezDocument>());
    DezDocumentInfo* info = library->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    // Both properties are already on the document info of a new library, before any setter has
    // run.
    DezProperty system = info->FindProperty("SystemLibrary");
    DezProperty prefix = info->FindProperty("LocalizationPrefix");
    ASSERT_TRUE(system.IsValid());
    ASSERT_TRUE(prefix.IsValid());
    EXPECT_EQ(system.GetPropertyDataType().GetType(), eDezBool);
    EXPECT_EQ(prefix.GetPropertyDataType().GetType(), eDezString);
    EXPECT_FALSE(system.Get<bool>());
    // The stored prefix is empty while the getter answers with the default name, so the default is
    // supplied on reading and not written to the document.
    EXPECT_TRUE(prefix.Get<DezString>().IsEmpty());
    EXPECT_FALSE(library->IsSystemLibrary());
    EXPECT_STREQ(library->LocalizationBaseNamePrefix().Buffer(), "ZURUDEDU");

    library->SystemLibrary(true);
    EXPECT_TRUE(library->IsSystemLibrary());
    library->LocalizationBaseNamePrefix("Shaders");
    EXPECT_STREQ(library->LocalizationBaseNamePrefix().Buffer(), "Shaders");
    // An empty prefix counts as none and brings the default back.
    library->LocalizationBaseNamePrefix("");
    EXPECT_STREQ(library->LocalizationBaseNamePrefix().Buffer(), "ZURUDEDU");

    // Without a document info every setter does nothing and the getters say so.
    library->Clear();
    ASSERT_EQ(library->GetDocumentInfo(), nullptr);
    library->SystemLibrary(true);
    library->LocalizationBaseNamePrefix("X");
    EXPECT_FALSE(library->IsSystemLibrary());
    EXPECT_TRUE(library->LocalizationBaseNamePrefix().IsEmpty());
}

TEST_F(LibraryTest, SubLibrariesAreMemberLibraries)
{
    DezLibrary* parent = DezLibrary::Create(mManager, "parent");
    // Being created inside the parent already makes this one a sub-library; b, made in the
    // manager, has to be added.
    DezLibrary* a = DezLibrary::Create(parent, "a");
    DezLibrary* b = DezLibrary::Create(mManager, "b");
    DezObject* plain = DezObject::Create(parent, "plain");
    EXPECT_EQ(DezLibrary::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);
    EXPECT_TRUE(parent->AddSubLibrary(b));
    EXPECT_FALSE(parent->AddSubLibrary(nullptr));
    // The plain object was connected between the two libraries but is not counted, so a has index
    // 0 and b has index 1.
    ASSERT_EQ(parent->GetSubLibraryCount(), 2);
    EXPECT_EQ(parent->GetSubLibrary(0), a);
    EXPECT_EQ(parent->GetSubLibrary(1), b);
    EXPECT_EQ(parent->GetSubLibrary(2), nullptr);
    EXPECT_EQ(parent->GetSubLibrary(-1), nullptr);
    EXPECT_EQ(a->GetParentLibrary(), parent);
    EXPECT_EQ(parent->GetParentLibrary(), nullptr);
    // Any object can ask for its parent library, not just another library.
    EXPECT_EQ(plain->GetParentLibrary(), parent);

    EXPECT_TRUE(parent->RemoveSubLibrary(a));
    // The second removal finds no connection and reports false. The removed library itself still
    // exists and can be queried.
    EXPECT_FALSE(parent->RemoveSubLibrary(a));
    EXPECT_EQ(parent->GetSubLibraryCount(), 1);
    EXPECT_EQ(parent->GetSubLibrary(0), b);
    EXPECT_EQ(a->GetParentLibrary(), nullptr);
}

TEST_F(LibraryTest, ShadingObjectsAreTheShadingMembers)
{
    DezLibrary* library = DezLibrary::Create(mManager, "lib");
    DezObject* plain = DezObject::Create(mManager, "plain");
    DezSurfacePhong* first = DezSurfacePhong::Create(mManager, "first");
    DezSurfacePhong* second = DezSurfacePhong::Create(mManager, "second");

    // Comparing with this starting count, and not with zero, keeps objects the library holds from
    // its creation out of the result.
    const int members = library->GetSrcObjectCount();
    EXPECT_FALSE(library->AddShadingObject(plain));
    EXPECT_FALSE(library->AddShadingObject(nullptr));
    EXPECT_EQ(library->GetSrcObjectCount(), members);
    // Not connected yet, so there is nothing to remove. The same call succeeds further down once
    // the object is a member.
    EXPECT_FALSE(library->RemoveShadingObject(plain));

    library->ConnectSrcObject(plain); // a member, but no shading object
    EXPECT_TRUE(library->AddShadingObject(first));
    EXPECT_TRUE(library->AddShadingObject(second));
    // The plain object was connected first, yet the shading index starts at the first surface,
    // since other kinds do not use up an index.
    EXPECT_EQ(library->GetShadingObjectCount(), 2);
    EXPECT_EQ(library->GetShadingObject(0), first);
    EXPECT_EQ(library->GetShadingObject(1), second);
    EXPECT_EQ(library->GetShadingObject(2), nullptr);
    EXPECT_EQ(library->GetShadingObject(-1), nullptr);
    // The filter does not narrow the result.
    const DezImplementationFilter narrow("NoSuchApi", "1", "NoSuchLanguage", "1");
    EXPECT_EQ(library->GetShadingObjectCount(narrow), 2);
    EXPECT_EQ(library->GetShadingObject(1, narrow), second);

    EXPECT_TRUE(library->RemoveShadingObject(first));
    EXPECT_TRUE(library->RemoveShadingObject(plain)); // whatever its kind
    EXPECT_EQ(library->GetShadingObjectCount(), 1);
    EXPECT_EQ(library->GetShadingObject(0), second);
}

TEST_F(LibraryTest, AssetFilters)
{
    DezObject* holder = DezObject::Create(mManager, "holder");
    DezObject* plain = DezObject::Create(holder, "plain");
    DezImplementation* implementation = DezImplementation::Create(holder, "impl");
    DezBindingTable* table = DezBindingTable::Create(holder, "table");
    DezCollection* collection = DezCollection::Create(holder, "collection");
    DezLibrary* library = DezLibrary::Create(holder, "lib");
    // Created through its class id with the holder as container. The result is not asserted, so
    // the asset count below allows for a null.
    DezObject* settings = mManager->CreateNewObjectFromClassId(DezGlobalSettings::ClassId, "gs", holder);
    ASSERT_NE(implementation, nullptr);
    ASSERT_NE(table, nullptr);
    // Taken after everything has been created, so the expected numbers follow from it: with just
    // the six objects above, each of the two filters lets 4 through.
    const int members = holder->GetSrcObjectCount();

    // Everything but implementations and binding tables.
    const DezCriteria dependents = DezLibrary::GetAssetDependentsFilter();
    EXPECT_EQ(holder->GetSrcObjectCount(dependents), members - 2);
    for (int i = 0; i < holder->GetSrcObjectCount(dependents); ++i)
    {
        DezObject* object = holder->GetSrcObject(dependents, i);
        EXPECT_NE(object, implementation);
        EXPECT_NE(object, table);
    }

    // Everything but exact collections and global settings; a library, derived from
    // the collection, passes.
    const DezCriteria assets = DezLibrary::GetAssetCriteriaFilter();
    // The collection is subtracted, and the settings object too if it was created.
    EXPECT_EQ(holder->GetSrcObjectCount(assets), members - 1 - (settings ? 1 : 0));
    bool libraryPasses = false;
    for (int i = 0; i < holder->GetSrcObjectCount(assets); ++i)
    {
        DezObject* object = holder->GetSrcObject(assets, i);
        EXPECT_NE(object, collection);
        libraryPasses = libraryPasses || object == library;
    }
    EXPECT_TRUE(libraryPasses);
    (void)plain;
}

TEST_F(LibraryTest, LocalizationManagerIsMadeOnceAndRegistered)
{
    const std::string folder = FolderWithEnglishFile("Shaders-en.xlf", "Good day");
    // Registered before the localization manager is requested, because its folder is looked up at
    // that first request.
    mManager->GetXRefManager().AddXRefProject(DezXRefManager::sLocalizationProject, folder.c_str());

    DezLibrary* library = DezLibrary::Create(mManager, "lib");
    library->LocalizationBaseNamePrefix("Shaders");
    EXPECT_STREQ(ResolveLocalizationFolder(*library, DezString("Shaders")).Buffer(), folder.c_str());
    EXPECT_STREQ(ResolveLocalizationFolder(*library, DezString("Shaders-")).Buffer(), folder.c_str());
    EXPECT_TRUE(ResolveLocalizationFolder(*library, DezString("Missing")).IsEmpty());
    // The search text becomes Shaders-e-, which does not begin Shaders-en.xlf. A prefix that
    // already ends in a dash, as in the line before the missing one, gets no second dash.
    EXPECT_TRUE(ResolveLocalizationFolder(*library, DezString("Shaders-e")).IsEmpty()); // "-" appended

    DezLocalizationManager* localization = library->GetLocalizationManager();
    ASSERT_NE(localization, nullptr);
    // The first call creates the manager and later calls return the same one, so pointers to it
    // stay usable while the library lives.
    EXPECT_EQ(library->GetLocalizationManager(), localization);
    EXPECT_STREQ(localization->GetLocalizationBaseNamePrefix(), "Shaders");
    EXPECT_STREQ(localization->GetLocalizationRepositoryFolder(), folder.c_str());
    ASSERT_NE(localization->GetCurrentLocalization(), nullptr);

    EXPECT_STREQ(library->Localize("greeting"), "Good day");
    // An unknown id gives the caller's default text; without a default the id itself comes back.
    EXPECT_STREQ(library->Localize("other", "dflt"), "dflt");
    // Registered with the manager: every object of the manager sees it.
    DezObject* plain = DezObject::Create(mManager, "plain");
    EXPECT_STREQ(plain->Localize("greeting"), "Good day");
    EXPECT_STREQ(mManager->Localize("greeting"), "Good day");

    // Destroying the library unregisters and frees its localization manager.
    library->Destroy();
    // The translation is gone, so the id is returned. A localization manager still registered
    // after its library had been destroyed would be a dangling pointer here.
    EXPECT_STREQ(plain->Localize("greeting"), "greeting");
    EXPECT_FALSE(mManager->SetLocale("en"));
}

TEST_F(LibraryTest, LibraryWithoutPrefixUsesTheDefaultPrefix)
{
    DezLibrary* library = DezLibrary::Create(mManager, "lib");
    DezLocalizationManager* localization = library->GetLocalizationManager();
    // No localization folder is registered in this test, yet a manager is still created and takes
    // the default prefix.
    EXPECT_STREQ(localization->GetLocalizationBaseNamePrefix(), "ZURUDEDU");
    // Set up once: a later prefix does not change it.
    library->LocalizationBaseNamePrefix("Other");
    EXPECT_STREQ(library->GetLocalizationManager()->GetLocalizationBaseNamePrefix(), "ZURUDEDU");
    // With no translation to draw on, a lookup returns its id and does not fail.
    EXPECT_STREQ(library->Localize("id"), "id");
}
