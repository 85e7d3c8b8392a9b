/*
 * Exercises plug-ins, their container, the loading strategies and the manager, using a plug-in
 * that counts its calls and a strategy that registers objects owned by the test. Load runs
 * SpecificLoad, which puts the plug-ins into the container named in the load data; each is then
 * initialised, and those that refuse leave the list. Unload terminates the ones that were kept.
 * Real libraries are tried only with one that opens but registers nothing. An initialised plug-in
 * keeps a settings object in the manager, so the tests terminate plug-ins before they destroy the
 * manager.
 */
#include "diviva/objects/dezplugin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"

using namespace diviva;

namespace
{

// A shared library of the system that exists on every Linux host and exports no
// registration function.
constexpr const char* kSystemLibrary = "libm.so.6";

// Carries no data: the tests only ask whether the handler bound for this type is called.
class PingEvent : public DezEvent<PingEvent>
{
public:
    static const char* StaticEventName() { return "PluginTestPing"; }
};

// Records how often it is initialised, terminated and pinged. The flag given to the constructor is
// the answer of SpecificInitialize, so a test can make a plug-in refuse.
class TestPlugin : public DezPlugin
{
public:
    TestPlugin(const char* name, bool initResult = true)
        : DezPlugin(DezPluginDef{name, "1.0"}, nullptr), mInitResult(initResult)
    {
    }

    void OnPing(const PingEvent&) { ++mPings; }

    // Counts attempts, refused ones included, because it goes up before the answer is returned.
    int mInitCalls = 0;
    int mTermCalls = 0;
    int mPings = 0;
    bool mInitResult;

protected:
    bool SpecificInitialize() override
    {
        ++mInitCalls;
        // The load data is already stored when this runs. The emitter is null when a test calls
        // Initialize directly with only a manager, so it must be checked before it is
        // dereferenced.
        if (GetData().mEmitter)
            Bind(*GetData().mEmitter, &TestPlugin::OnPing);
        return mInitResult;
    }
    bool SpecificTerminate() override
    {
        ++mTermCalls;
        return true;
    }
};

// A strategy whose "library" registers the plug-ins it was given.
class InProcessStrategy : public DezLoadingStrategy
{
public:
    // Keeps bare pointers and owns nothing. The plug-ins must outlive the strategy, because its
    // destructor may still unregister them.
    explicit InProcessStrategy(std::initializer_list<TestPlugin*> plugins) : mPlugins(plugins) {}
    // Unload has to be called in this class: once the base destructor runs, mPlugins is gone and a
    // virtual call no longer reaches the SpecificUnload below.
    ~InProcessStrategy() override { Unload(); }

    std::vector<TestPlugin*> mPlugins;
    int mLoads = 0;
    int mUnloads = 0;

protected:
    // Registers through the container in the data, which is the strategy itself when the caller
    // named none. An empty list reports failure, as a library without plug-ins would.
    bool SpecificLoad(DezPluginData& data) override
    {
        ++mLoads;
        for (TestPlugin* plugin : mPlugins)
            data.mContainer->Register(*plugin);
        return !mPlugins.empty();
    }
    void SpecificUnload(DezPluginData& data) override
    {
        ++mUnloads;
        for (TestPlugin* plugin : mPlugins)
            data.mContainer->Unregister(*plugin);
    }
};

// Copies the names in list order, so one comparison checks both membership and order.
std::vector<std::string> Names(const DezArray<DezPlugin*>& plugins)
{
    std::vector<std::string> names;
    for (int i = 0; i < plugins.GetCount(); ++i)
        names.emplace_back(plugins[i]->GetDefinition().mName.Buffer());
    return names;
}

} // namespace

TEST(DezModule, RefusesEmptyInputAndLoadsARealLibrary)
{
    // A null name must fail although dlopen itself would answer it with a handle to the main
    // program.
    EXPECT_EQ(DezModuleLoad(nullptr), nullptr);
    EXPECT_EQ(DezModuleLoad(""), nullptr);
    EXPECT_EQ(DezModuleLoad("/no/such/folder/libnothing.so"), nullptr);
    EXPECT_EQ(DezModuleGetProc(nullptr, "cos"), nullptr);
    EXPECT_FALSE(DezModuleFree(nullptr));

    DezModule module = DezModuleLoad(kSystemLibrary);
    ASSERT_NE(module, nullptr);
    // "cos" is a function the math library surely exports, so a null here means that the lookup
    // failed. The registration name below is absent from it and must give null.
    EXPECT_NE(DezModuleGetProc(module, "cos"), nullptr);
    EXPECT_EQ(DezModuleGetProc(module, nullptr), nullptr);
    EXPECT_EQ(DezModuleGetProc(module, ""), nullptr);
    EXPECT_EQ(DezModuleGetProc(module, "DEZPluginRegistration"), nullptr);
    EXPECT_TRUE(DezModuleFree(module));
    EXPECT_STREQ(DezModuleDefaultExtension(), "so");
}

TEST(DezPluginContainer, KeepsRegistrationOrderAndNeverCorruptsItsList)
{
    // Declared outside the block so that they outlive the first container; the end of the test
    // depends on it.
    TestPlugin a("a"), b("b"), c("c");
    {
        DezPluginContainer container;
        EXPECT_TRUE(container.IsEmpty());
        container.Register(a);
        container.Register(b);
        container.Register(c);
        container.Register(b); // already registered: stays where it is
        EXPECT_EQ(Names(container.GetPluginArray()), (std::vector<std::string>{"a", "b", "c"}));

        DezPluginContainer other;
        // A plug-in belongs to one container at a time. Register returns no error that the test
        // could read, so the refusal shows only in the list staying empty.
        other.Register(a); // belongs to `container`: refused
        EXPECT_TRUE(other.IsEmpty());
        other.Unregister(b); // not a member: nothing happens
        EXPECT_EQ(container.GetPluginArray().GetCount(), 3);

        container.Unregister(b);
        EXPECT_EQ(Names(container.GetPluginArray()), (std::vector<std::string>{"a", "c"}));
        // After leaving, b has lost its place and joins at the end: a, c, b.
        container.Register(b);
        EXPECT_EQ(Names(container.GetPluginArray()), (std::vector<std::string>{"a", "c", "b"}));

        {
            // Its destructor must unlink it, or the container would hold a pointer to a dead
            // object.
            TestPlugin shortLived("d");
            container.Register(shortLived);
        } // a destroyed plug-in leaves the list
        EXPECT_EQ(Names(container.GetPluginArray()), (std::vector<std::string>{"a", "c", "b"}));
    } // the container dies first: its plug-ins survive, unlinked
    DezPluginContainer again;
    // A plug-in that still belonged to another container would be refused, so this also proves
    // that the dead container cleared its link to a.
    again.Register(a);
    EXPECT_EQ(Names(again.GetPluginArray()), (std::vector<std::string>{"a"}));
}

TEST(DezPlugin, InitializeAndTerminateManageTheSettingsObject)
{
    DezManager* manager = DezManager::Create();
    TestPlugin plugin("p");
    EXPECT_FALSE(plugin.IsInitialized());
    EXPECT_EQ(plugin.GetData().mManager, nullptr);
    EXPECT_FALSE(plugin.Terminate()); // not initialised

    DezPluginData data;
    data.mManager = manager;
    // The settings object is counted by the manager, so the count rises by one while the plug-in
    // is initialised and falls back after Terminate.
    const int objectsBefore = manager->GetObjectCount();
    EXPECT_TRUE(plugin.Initialize(data));
    EXPECT_TRUE(plugin.IsInitialized());
    EXPECT_EQ(plugin.GetData().mManager, manager);
    ASSERT_NE(plugin.GetSettings(), nullptr);
    EXPECT_STREQ(plugin.GetSettings()->GetName(), "PluginSettings");
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore + 1);
    // Still answers true, so the result means "is initialised" and not "was initialised by this
    // call".
    EXPECT_TRUE(plugin.Initialize(data)); // already initialised: not run again
    EXPECT_EQ(plugin.mInitCalls, 1);

    // Terminate comes before the manager is destroyed, because the settings object lives there.
    EXPECT_TRUE(plugin.Terminate());
    EXPECT_EQ(plugin.mTermCalls, 1);
    EXPECT_FALSE(plugin.IsInitialized());
    EXPECT_EQ(plugin.GetSettings(), nullptr);
    EXPECT_EQ(manager->GetObjectCount(), objectsBefore);
    EXPECT_FALSE(plugin.Terminate());

    TestPlugin refusing("r", false);
    // A refusal leaves the plug-in uninitialised, so Terminate has nothing to undo and also
    // returns false.
    EXPECT_FALSE(refusing.Initialize(data));
    EXPECT_FALSE(refusing.IsInitialized());
    EXPECT_FALSE(refusing.Terminate());
    manager->Destroy();
}

// The state sums up the answers of all plug-ins. With true, false, true, p1 refuses and is taken
// off the list, p0 and p2 remain, and the state is kPluginsSomeFailed. No plug-ins at all gives
// kPluginsNone, which differs from all of them failing.
TEST(DezLoadingStrategy, StatesFollowTheInitialisationOutcome)
{
    DezManager* manager = DezManager::Create();
    DezPluginData data;
    data.mManager = manager;

    struct Case
    {
        std::vector<bool> results;
        DezLoadingStrategy::EState state;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {{}, DezLoadingStrategy::kPluginsNone, {}},
        {{true, true}, DezLoadingStrategy::kPluginsLoaded, {"p0", "p1"}},
        {{false, false}, DezLoadingStrategy::kPluginsAllFailed, {}},
        {{true, false, true}, DezLoadingStrategy::kPluginsSomeFailed, {"p0", "p2"}},
    };
    for (const Case& c : cases)
    {
        // The pointers keep each plug-in at a fixed address while the vector grows. Declared
        // before the strategy, the vector is also destroyed after it.
        std::vector<std::unique_ptr<TestPlugin>> owned;
        std::vector<std::string> names;
        for (size_t i = 0; i < c.results.size(); ++i)
        {
            names.push_back("p" + std::to_string(i));
            owned.push_back(std::make_unique<TestPlugin>(names.back().c_str(), c.results[i]));
        }
        // Starts with an empty list; the plug-ins are added below, since their number is known
        // only at run time.
        InProcessStrategy strategy{};
        for (auto& p : owned)
            strategy.mPlugins.push_back(p.get());

        EXPECT_EQ(strategy.Load(data), c.state);
        EXPECT_EQ(strategy.GetState(), c.state);
        EXPECT_EQ(Names(strategy.GetPluginArray()), c.kept);
        // Null emitter and container were replaced by the strategy's own.
        EXPECT_EQ(strategy.GetData().mEmitter, &strategy.GetEmitter());
        EXPECT_EQ(strategy.GetData().mContainer, &strategy);
        EXPECT_EQ(strategy.GetData().mManager, manager);
        // One refusal does not stop the others from being tried.
        for (auto& p : owned)
            EXPECT_EQ(p->mInitCalls, 1);

        strategy.Unload();
        EXPECT_EQ(strategy.GetState(), DezLoadingStrategy::kPluginsNone);
        // SpecificUnload runs even when no plug-in was kept, also for the empty list, where
        // SpecificLoad returned false.
        EXPECT_EQ(strategy.mUnloads, 1);
        for (auto& p : owned)
        {
            EXPECT_FALSE(p->IsInitialized());
            // Only plug-ins that accepted are terminated: for true, false, true the counts are 1,
            // 0, 1.
            EXPECT_EQ(p->mTermCalls, p->mInitResult ? 1 : 0);
        }
    }
    manager->Destroy();
}

TEST(DezLoadingStrategy, UnloadBeforeLoadDoesNothingAndEventsReachPlugins)
{
    DezManager* manager = DezManager::Create();
    TestPlugin plugin("p");
    {
        InProcessStrategy strategy{&plugin};
        strategy.Unload();
        EXPECT_EQ(strategy.mUnloads, 0);

        DezPluginData data;
        data.mManager = manager;
        EXPECT_EQ(strategy.Load(data), DezLoadingStrategy::kPluginsLoaded);
        // The data named no emitter, so the plug-in was bound to the strategy's own during Load,
        // and the event is sent there.
        strategy.GetEmitter().Emit(PingEvent());
        EXPECT_EQ(plugin.mPings, 1);
    } // the destructor unloads
    EXPECT_FALSE(plugin.IsInitialized());
    EXPECT_EQ(plugin.mTermCalls, 1);
    manager->Destroy();
}

TEST(DezScopedLoading, FileNameFailurePaths)
{
    DezPluginData data;
    {
        DezScopedLoadingFileName missing("/no/such/folder/libnothing.so");
        EXPECT_EQ(missing.Load(data), DezLoadingStrategy::kPluginsNone);
        EXPECT_EQ(missing.GetModule(), nullptr);
    }
    {
        // Loads, but exports no registration: stays loaded until unloaded.
        DezScopedLoadingFileName noRegistration(kSystemLibrary);
        EXPECT_EQ(noRegistration.Load(data), DezLoadingStrategy::kPluginsNone);
        // The state is the same as for a missing file, so only GetModule tells whether a library
        // is held.
        EXPECT_NE(noRegistration.GetModule(), nullptr);
        EXPECT_EQ(noRegistration.Load(data), DezLoadingStrategy::kPluginsNone); // already loaded
        noRegistration.Unload();
        EXPECT_EQ(noRegistration.GetModule(), nullptr);
        noRegistration.Unload(); // twice is harmless
    }
}

TEST(DezScopedLoading, DirectoryFailurePaths)
{
    DezPluginData data;
    DezScopedLoadingDirectory missing("/no/such/folder", "so");
    EXPECT_EQ(missing.Load(data), DezLoadingStrategy::kPluginsNone);

    // A folder with a library that is not a plug-in, a file that is not a library
    // and an entry with another extension: nothing registers, nothing stays loaded.
    std::string folderText = ::testing::TempDir() + "dezpluginXXXXXX";
    // mkdtemp fills in the name inside folderText, so the pointer stays usable as long as that
    // string is not changed.
    char* folder = folderText.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = folder;
    const std::string libm = base + "/m.so";
    const std::string junk = base + "/junk.so";
    const std::string other = base + "/m.so.txt";
    ASSERT_EQ(symlink("/usr/lib/x86_64-linux-gnu/libm.so.6", libm.c_str()) == 0 ||
                  symlink("/lib64/libm.so.6", libm.c_str()) == 0,
              true);
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a library", f);
    std::fclose(f);
    // Leads to the same target as m.so, so only the extension keeps it out.
    ASSERT_EQ(symlink(libm.c_str(), other.c_str()), 0);

    DezScopedLoadingDirectory strategy(folder, "so");
    EXPECT_EQ(strategy.Load(data), DezLoadingStrategy::kPluginsNone);
    // Unlike loading by file name, the directory strategy holds on to no library that registered
    // nothing.
    EXPECT_EQ(strategy.GetModuleCount(), 0);
    EXPECT_TRUE(strategy.IsEmpty());

    // rmdir removes only an empty folder, so the entries go first. Removing a link leaves its
    // target alone.
    std::remove(other.c_str());
    std::remove(junk.c_str());
    std::remove(libm.c_str());
    rmdir(folder);
}

TEST(DezManagerPlugins, EmptyAndFailedLoadsAreRecordedButHoldNoPlugin)
{
    DezManager* manager = DezManager::Create();
    EXPECT_EQ(manager->GetPluginCount(), 0);
    EXPECT_EQ(manager->FindPlugin("a", "b"), nullptr);
    EXPECT_EQ(manager->FindPlugin(nullptr, nullptr), nullptr);
    EXPECT_TRUE(manager->EmitPluginsEvent(PingEvent()));

    // True does not mean that a plug-in was loaded: a missing file and a null name give it too.
    // The plug-in count below is what tells.
    EXPECT_TRUE(manager->LoadPlugin("/no/such/folder/libnothing.so"));
    EXPECT_TRUE(manager->LoadPlugin(kSystemLibrary));
    EXPECT_TRUE(manager->LoadPlugin(nullptr));
    EXPECT_TRUE(manager->LoadPluginsDirectory("/no/such/folder"));
    EXPECT_TRUE(manager->LoadPluginsDirectory(nullptr, "so"));
    EXPECT_EQ(manager->GetPluginCount(), 0);
    EXPECT_EQ(manager->GetPlugins().GetCount(), 0);
    EXPECT_TRUE(manager->EmitPluginsEvent(PingEvent()));
    EXPECT_TRUE(manager->UnloadPlugins());
    // A second unload finds nothing left and still returns true.
    EXPECT_TRUE(manager->UnloadPlugins());
    EXPECT_TRUE(manager->LoadPlugin(kSystemLibrary)); // left for the destructor to unload
    manager->Destroy();
}
