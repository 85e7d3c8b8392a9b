/*
 * Checks DezManager from the outside: the registrations shared by the whole process, and the state
 * held by one manager, such as its emitter, external references, settings and libraries. The first
 * Create registers the classes and data types, further managers share them, and destroying the
 * last one frees them. The counts are static and the first test expects zero classes, so each test
 * that creates managers also destroys them before it ends. Tests of per-manager state often run
 * two managers side by side to show that a change in one does not reach the other.
 */
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezmessage.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/deztempfileperipheral.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

TEST(DezManager, CreateAndDestroySetsUpAndFreesProcessState)
{
    // Holds only while no manager is alive in the process, so a test that ran earlier and left one
    // behind would fail here.
    EXPECT_EQ(DezManager::GetDezClassCount(), 0);
    DezManager* manager = DezManager::Create();
    EXPECT_EQ(DezManager::GetDefaultManager(), manager);
    EXPECT_EQ(DezManager::GetManagerCount(), 1);
    // The totals 99 and 112 are exact, so registering one more built-in class or data type means
    // changing them here and in the tests below that repeat them.
    EXPECT_EQ(DezManager::GetDezClassCount(), 99);
    EXPECT_EQ(DezManager::GetDataTypeCount(), 112);
    EXPECT_NE(TMPFILE_PERIPHERAL, nullptr);
    EXPECT_NE(NULL_PERIPHERAL, nullptr);
    EXPECT_TRUE(DezObject::ClassId.IsValid());
    manager->Destroy();
    EXPECT_EQ(DezManager::GetManagerCount(), 0);
    EXPECT_EQ(DezManager::GetDefaultManager(), nullptr);
    EXPECT_EQ(DezManager::GetDezClassCount(), 0);
    EXPECT_EQ(DezManager::GetDataTypeCount(), 0);
    EXPECT_EQ(TMPFILE_PERIPHERAL, nullptr);
    // The static id itself is reset when the last manager goes, so it must not be used for lookups
    // until another Create has run.
    EXPECT_FALSE(DezObject::ClassId.IsValid());
}

TEST(DezManager, TwoManagersRegisterOnceAndTheLastFrees)
{
    DezManager* first = DezManager::Create();
    // Copied before the second Create, so that a repeated registration would show up as a changed
    // id.
    const DezClassId objectClass = DezObject::ClassId;
    DezManager* second = DezManager::Create();
    EXPECT_EQ(DezObject::ClassId, objectClass); // not registered again
    EXPECT_EQ(DezManager::GetDezClassCount(), 99);
    EXPECT_EQ(DezManager::GetDefaultManager(), first);
    // Only the first manager's index holds the built-in file types.
    EXPECT_TRUE(first->FindDezFileClass("Model", nullptr).IsValid());
    EXPECT_FALSE(second->FindDezFileClass("Model", nullptr).IsValid());
    // One manager is still alive after this, so both totals must stay. They fall to zero only when
    // the first goes too.
    second->Destroy();
    EXPECT_EQ(DezManager::GetDezClassCount(), 99);
    EXPECT_EQ(DezManager::GetDataTypeCount(), 112);
    first->Destroy();
    EXPECT_EQ(DezManager::GetDezClassCount(), 0);
}

TEST(DezManager, DefaultManagerNeverDangles)
{
    DezManager* first = DezManager::Create();
    DezManager* second = DezManager::Create();
    // Destroying in creation order removes the default while another manager lives. The default
    // becomes null and does not pass on to the second manager, so code relying on it must be ready
    // for null.
    first->Destroy();
    EXPECT_EQ(DezManager::GetDefaultManager(), nullptr);
    second->Destroy();
}

TEST(DezManager, ReRegistersAfterAllWereDestroyed)
{
    // A full cycle of registering and freeing, so the next Create has to build everything again.
    // Entries left over from this cycle would push the totals above 99 and 112.
    DezManager::Create()->Destroy();
    DezManager* manager = DezManager::Create();
    EXPECT_EQ(DezManager::GetDezClassCount(), 99);
    EXPECT_EQ(DezManager::GetDataTypeCount(), 112);
    EXPECT_STREQ(DezManager::GetDataType(0).GetName(), "Byte");
    // The test does not destroy the object itself; it is left to the manager's Destroy. Creating
    // it shows that the newly registered class can be instantiated.
    DezObject* object = DezObject::Create(manager, "again");
    ASSERT_NE(object, nullptr);
    manager->Destroy();
}

TEST(DezManager, FileClassLookups)
{
    DezManager* manager = DezManager::Create();
    // A file type and its subtype together select the class: "Deformer" with "Skin" leads to
    // DezSkin.
    EXPECT_STREQ(manager->FindDezFileClass("Deformer", "Skin").GetName(), "DezSkin");
    // A pair without a registered class gives an invalid id, so the caller has to test IsValid
    // before using the result.
    EXPECT_FALSE(manager->FindDezFileClass("NodeAttribute", "LimbNode").IsValid());
    // FindClass goes by the class name, not by the type and subtype written in files.
    EXPECT_EQ(manager->FindClass("DezNode"), DezNode::ClassId);
    EXPECT_FALSE(manager->FindClass("NoSuchClass").IsValid());
    manager->Destroy();
}

TEST(DezManager, VersionsAndPrefixes)
{
    EXPECT_STREQ(DezManager::GetVersion(true), "2020.1.1 Release (e742393eb)");
    EXPECT_STREQ(DezManager::GetVersion(false), "2020.1.1");
    // The revision starts at -1 because the expected value is 0; starting at 0 would hide a call
    // that never writes it.
    int major = 0, minor = 0, revision = -1;
    DezManager::GetFileFormatVersion(major, minor, revision);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 7);
    EXPECT_EQ(revision, 0);
    // PrefixName swaps everything up to and including the first "::" for the new prefix, so
    // "A::B::C" with "X::" becomes "X::B::C". A name without "::" just gets the prefix in front. A
    // null prefix works like an empty one and only strips. An empty or null name gives an empty
    // result, without the prefix.
    struct Case
    {
        const char* prefix;
        const char* name;
        const char* expected;
    } cases[] = {{"Model::", "Model::Cube", "Model::Cube"},
                 {"Model::", "Cube", "Model::Cube"},
                 {nullptr, "Model::Cube", "Cube"},
                 {"Model::", "", ""},
                 {"X::", "A::B::C", "X::B::C"},
                 {"", "A::B", "B"},
                 {"P", nullptr, ""}};
    for (const Case& c : cases)
        EXPECT_STREQ(DezManager::PrefixName(c.prefix, c.name).Buffer(), c.expected) << c.name;
}

namespace
{
// Counts deliveries and ignores the message, which is enough to tell a lost listener (0) from one
// registered twice (2).
class CountingListener : public DezMessageListener
{
public:
    void ReceiveLogMessage(DezMessage* /*message*/) override { ++mCount; }
    int mCount = 0;
};
} // namespace

TEST(DezManager, MessageEmitterReplacementKeepsListeners)
{
    DezManager* manager = DezManager::Create();
    // The emitter refers to these stack objects by address, so they have to outlive their use by
    // the manager, which is destroyed at the end of the test.
    CountingListener a, b;
    manager->GetMessageEmitter().AddListener(a);
    manager->GetMessageEmitter().AddListener(b);
    // Null does not leave the manager without an emitter: the next call still returns one, and it
    // holds both listeners in their old order.
    EXPECT_TRUE(manager->SetMessageEmitter(nullptr));
    DezMessageEmitter& fresh = manager->GetMessageEmitter();
    ASSERT_EQ(fresh.GetListenerCount(), 2);
    EXPECT_EQ(fresh.GetListener(0), &a);
    EXPECT_EQ(fresh.GetListener(1), &b);
    DezObject* object = DezObject::Create(manager, "talker");
    // The message travels from the object through its manager's current emitter, so a count of one
    // for each listener proves that the replacement is really in use.
    object->EmitMessage(DezMessage::Create("DezLogMsg:Info"));
    EXPECT_EQ(a.mCount, 1);
    EXPECT_EQ(b.mCount, 1);
    manager->Destroy();
}

TEST(DezManager, LocalizeAndFacades)
{
    DezManager* manager = DezManager::Create();
    // With no default text the id itself comes back, so the caller gets something to display
    // either way.
    EXPECT_STREQ(manager->Localize("id", nullptr), "id");
    EXPECT_STREQ(manager->Localize("id", "text"), "text");
    EXPECT_EQ(manager->GetUserNotification(), nullptr);
    EXPECT_EQ(manager->GetPluginCount(), 0);
    EXPECT_EQ(manager->GetPlugins().GetCount(), 0);
    EXPECT_EQ(manager->FindPlugin("a", "b"), nullptr);
    // Unloading succeeds even when there is nothing to unload.
    EXPECT_TRUE(manager->UnloadPlugins());
    manager->Destroy();
}

TEST(DezManager, EveryManagerHasItsOwnExternalReferenceManager)
{
    DezManager* first = DezManager::Create();
    DezManager* second = DezManager::Create();
    DezXRefManager& firstXRef = first->GetXRefManager();
    // Repeated calls must return the same object, or projects added through one reference would be
    // missing from the next.
    EXPECT_EQ(&firstXRef, &first->GetXRefManager());
    EXPECT_NE(&firstXRef, &second->GetXRefManager());
    EXPECT_EQ(firstXRef.GetXRefProjectCount(), 0);
    EXPECT_TRUE(firstXRef.AddXRefProject(DezXRefManager::sEmbeddedFileProject, "/tmp/media"));
    EXPECT_STREQ(first->GetXRefManager().GetXRefProjectUrl(DezXRefManager::sEmbeddedFileProject),
                 "/tmp/media");
    EXPECT_EQ(second->GetXRefManager().GetXRefProjectCount(), 0);
    // The projects go with their manager; the other keeps working.
    first->Destroy();
    EXPECT_TRUE(second->GetXRefManager().AddXRefProject("P", "/data"));
    EXPECT_EQ(second->GetXRefManager().GetXRefProjectCount(), 1);
    second->Destroy();
}

TEST(DezManager, SettingsTreesGetTheCommonVocabularyThroughTheManager)
{
    DezManager* manager = DezManager::Create();
    // No fill call follows, yet the paths checked below exist: creating the settings already adds
    // the common groups. A "|" in a path separates the levels.
    DezIOSettings* settings = DezIOSettings::Create(manager, "IOSRoot");
    ASSERT_NE(settings, nullptr);
    for (const char* path :
         {"Import", "Export", "Import|AdvOptGrp|FileFormat", "Export|AdvOptGrp|FileFormat",
          "Import|IncludeGrp|MergeMode", "Export|IncludeGrp|Animation|BakeComplexAnimation"})
    {
        EXPECT_TRUE(settings->GetProperty(path).IsValid()) << path;
    }
    // The fallback of 0 differs from the expected 8, so a missing property cannot pass as the
    // default.
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|Cache|CacheSize", 0), 8);

    // No reader or writer is registered, so those steps add nothing.
    const int count = settings->GetFlatPropertyCount();
    manager->FillIOSettingsForReadersRegistered(*settings);
    manager->FillIOSettingsForWritersRegistered(*settings);
    EXPECT_EQ(settings->GetFlatPropertyCount(), count);

    // The single steps, in the order the filling runs them, rebuild a removed side.
    DezProperty exportRoot = settings->GetProperty("Export");
    // Takes the root property as its argument, so it runs while that property still exists.
    settings->DeleteAllPropInfo(exportRoot);
    exportRoot.DestroyRecursively();
    ASSERT_FALSE(settings->GetProperty("Export").IsValid());
    // Without their parent groups the two adding steps do nothing; they do not create "Export"
    // themselves.
    manager->Add_Common_Export_IOSettings(*settings);
    manager->Add_Common_RW_Export_IOSettings(*settings);
    EXPECT_FALSE(settings->GetProperty("Export").IsValid());
    // Creates the groups but not the values in them: "Cache" exists now, while "CacheSize" waits
    // for the next step.
    manager->Create_Common_Export_IOSettings_Groups(*settings);
    EXPECT_TRUE(settings->GetProperty("Export|AdvOptGrp|Cache").IsValid());
    EXPECT_FALSE(settings->GetProperty("Export|AdvOptGrp|Cache|CacheSize").IsValid());
    manager->Add_Common_Export_IOSettings(*settings);
    EXPECT_EQ(settings->GetIntProp("Export|AdvOptGrp|Cache|CacheSize", 0), 8);
    EXPECT_FALSE(settings->GetProperty("Export|AdvOptGrp|FileFormat").IsValid());
    manager->Add_Common_RW_Export_IOSettings(*settings);
    EXPECT_TRUE(settings->GetProperty("Export|AdvOptGrp|FileFormat").IsValid());

    // Filling a side again keeps one of everything and restores the defaults.
    settings->SetIntProp("Import|AdvOptGrp|Cache|CacheSize", 3);
    const int full = settings->GetFlatPropertyCount();
    // True selects the import side and false the export side.
    manager->FillCommonIOSettings(*settings, true);
    manager->FillCommonIOSettings(*settings, false);
    EXPECT_EQ(settings->GetFlatPropertyCount(), full);
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|Cache|CacheSize", 0), 8);

    // Import and export fills touch only their own side.
    DezProperty importRoot = settings->GetProperty("Import");
    settings->DeleteAllPropInfo(importRoot);
    importRoot.DestroyRecursively();
    manager->FillCommonIOSettings(*settings, false);
    EXPECT_FALSE(settings->GetProperty("Import").IsValid());
    manager->FillCommonIOSettings(*settings, true);
    EXPECT_TRUE(settings->GetProperty("Import|AdvOptGrp|FileFormat").IsValid());
    manager->FillIOSettingsForReadersRegistered(*settings); // the readers' groups went with "Import"
    EXPECT_EQ(settings->GetFlatPropertyCount(), full);
    manager->Destroy();
}

TEST(DezManager, EveryManagerHasItsThreeSystemLibrariesRegisteredAsDocuments)
{
    DezManager* first = DezManager::Create();
    DezManager* second = DezManager::Create();
    for (DezManager* manager : {first, second})
    {
        DezLibrary* root = manager->GetRootLibrary();
        DezLibrary* system = manager->GetSystemLibraries();
        DezLibrary* user = manager->GetUserLibraries();
        ASSERT_NE(root, nullptr);
        ASSERT_NE(system, nullptr);
        ASSERT_NE(user, nullptr);
        EXPECT_STREQ(root->GetName(), "Dez Libraries");
        EXPECT_STREQ(system->GetName(), "Dez System Libraries");
        // The three blanks inside the name are part of it, and the comparison is exact.
        EXPECT_STREQ(user->GetName(), "Dez User   Libraries");
        for (DezLibrary* library : {root, system, user})
        {
            EXPECT_EQ(library->GetDezManager(), manager);
            // The object flag and IsSystemLibrary are separate marks; code looking for these
            // libraries must not rely on the second.
            EXPECT_TRUE(library->GetObjectFlags(DezObject::eSystem));
            EXPECT_FALSE(library->IsSystemLibrary()); // the mark stays false
        }
        ASSERT_EQ(root->GetSubLibraryCount(), 2);
        EXPECT_EQ(root->GetSubLibrary(0), system);
        EXPECT_EQ(root->GetSubLibrary(1), user);
        EXPECT_EQ(system->GetParentLibrary(), root);
        EXPECT_EQ(user->GetParentLibrary(), root);
        EXPECT_EQ(root->GetParentLibrary(), nullptr);

        // Documents, in creation order, and in no other list.
        ASSERT_EQ(manager->GetDocumentCount(), 3);
        EXPECT_EQ(manager->GetDocument(0), root);
        EXPECT_EQ(manager->GetDocument(1), system);
        EXPECT_EQ(manager->GetDocument(2), user);
        for (int i = 0; i < manager->GetObjectCount(); ++i)
            EXPECT_FALSE(manager->GetObject(i)->Is<DezLibrary>());
    }
    // Clear keeps the system libraries.
    first->Clear();
    EXPECT_EQ(first->GetDocumentCount(), 3);
    EXPECT_EQ(first->GetRootLibrary()->GetSubLibraryCount(), 2);
    second->Destroy();
    first->Destroy();
}
