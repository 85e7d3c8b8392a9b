// Plug-ins and the loading strategies that bring them in from shared libraries.
//
// A plug-in is an object of a class derived from DezPlugin. A shared library makes
// its plug-ins when it is loaded: its exported function "DEZPluginRegistration" is
// called with a plug-in container and the library's module handle, and registers
// them there. "DEZPluginUnregistration", when exported, is called before the library
// is closed; it unregisters and destroys them. A container never destroys a plug-in.
//
// A loading strategy is a container that decides which libraries to load: one named
// file (DezScopedLoadingFileName) or every library with an extension in a folder
// (DezScopedLoadingDirectory). The manager keeps the strategies it ran.
#pragma once

#include <cstdint>

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezemitter.h"
#include "diviva/objects/dezlistener.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezManager;
class DezObject;
class DezScene;
class DezPlugin;
class DezPluginContainer;

/// The opaque handle of a loaded shared library.
using DezModule = void*;

/// Opens the library; null for a null or empty path or when it cannot be loaded.
DezModule DezModuleLoad(const char* path);
/// The address of an exported symbol; null for a null module, a null or empty name,
/// or a missing symbol.
void* DezModuleGetProc(DezModule module, const char* name);
/// Closes the library; false for a null module or when closing fails.
bool DezModuleFree(DezModule module);

/// The signature of a library's "DEZPluginRegistration" and "DEZPluginUnregistration".
extern "C" typedef void (*DezPluginRegistrationFunc)(DezPluginContainer& container, DezModule module);

/// The two texts that identify a plug-in: a name, then a version.
struct DezPluginDef
{
    DezString mName;
    DezString mVersion;
};

/// What a plug-in is given when it is initialised.
struct DezPluginData
{
    DezEmitter* mEmitter = nullptr;           ///< through which the plug-ins receive events
    DezManager* mManager = nullptr;           ///< the manager that loads them
    DezPluginContainer* mContainer = nullptr; ///< where libraries register their plug-ins
};

/// The node by which a plug-in sits in a container's list. Unlinked nodes point nowhere.
struct DezPluginNode
{
    DezPluginNode* mNext = nullptr;
    DezPluginNode* mPrev = nullptr;
    DezPlugin* mPlugin = nullptr;
};

/// Holds registered plug-ins in registration order and an emitter for their events.
class DezPluginContainer
{
public:
    DezPluginContainer();
    /// Unlinks the plug-ins still registered; destroys none of them.
    virtual ~DezPluginContainer();

    DezPluginContainer(const DezPluginContainer&) = delete;
    DezPluginContainer& operator=(const DezPluginContainer&) = delete;

    /// Appends the plug-in. A plug-in already registered in a container (this one or
    /// another) is left where it is: a node belongs to one list at a time.
    void Register(DezPlugin& plugin);
    /// Unlinks the plug-in when it is registered here; otherwise nothing.
    void Unregister(DezPlugin& plugin);

    /// The head of the circular list; its own mPlugin is null.
    const DezPluginNode& GetPlugins() const { return mHead; }
    /// The registered plug-ins, in registration order.
    DezArray<DezPlugin*> GetPluginArray() const;
    /// True when no plug-in is registered.
    bool IsEmpty() const { return mHead.mNext == &mHead; }

    /// The emitter on which the plug-ins of this container receive events.
    DezEmitter& GetEmitter() { return mEmitter; }
    const DezEmitter& GetEmitter() const { return mEmitter; }

private:
    DezEmitter mEmitter;
    DezPluginNode mHead;
};

/// Base of every plug-in.
class DezPlugin : public DezListener
{
public:
    DezPlugin(const DezPluginDef& definition, DezModule module);
    /// Leaves the container it is registered in.
    ~DezPlugin() override;

    DezPlugin(const DezPlugin&) = delete;
    DezPlugin& operator=(const DezPlugin&) = delete;

    /// True at once when already initialised. Otherwise copies the data, creates the
    /// "PluginSettings" object through its manager, runs SpecificInitialize and keeps
    /// its answer as the initialised flag.
    bool Initialize(const DezPluginData& data);
    /// False when not initialised. Otherwise runs SpecificTerminate, destroys the
    /// settings object, clears the flag and returns SpecificTerminate's answer.
    bool Terminate();

    bool IsInitialized() const { return mInitialized; }
    const DezPluginDef& GetDefinition() const { return mDefinition; }
    DezModule GetModuleHdl() const { return mModule; }
    const DezPluginData& GetData() const { return mData; }
    /// The "PluginSettings" object; null while not initialised.
    DezObject* GetSettings() const { return mSettings; }

    /// Hooks around writing and reading a scene; they do nothing by default.
    virtual void WriteBegin(DezScene& scene);
    virtual void WriteParameters(DezObject& params);
    virtual void WriteEnd(DezScene& scene);
    virtual void ReadBegin(DezScene& scene);
    virtual void ReadParameters(DezObject& params);
    virtual void ReadEnd(DezScene& scene);

protected:
    /// The plug-in's own initialisation; false makes the loading strategy drop it.
    virtual bool SpecificInitialize() = 0;
    /// The plug-in's own termination.
    virtual bool SpecificTerminate() = 0;

private:
    friend class DezPluginContainer;

    DezPluginNode mNode;
    DezPluginContainer* mOwner = nullptr;
    bool mInitialized = false;
    DezPluginData mData;
    DezPluginDef mDefinition;
    DezModule mModule;
    DezObject* mSettings = nullptr;
};

/// A container that loads libraries and initialises the plug-ins they register.
class DezLoadingStrategy : public DezPluginContainer
{
public:
    /// Outcome of Load: kPluginsNone while loading, when no plug-in was registered and
    /// after Unload; kPluginsLoaded when every plug-in initialised, kPluginsAllFailed
    /// when each failed, kPluginsSomeFailed otherwise.
    enum EState : int32_t
    {
        kPluginsLoaded = 0,
        kPluginsNone = 1,
        kPluginsAllFailed = 2,
        kPluginsSomeFailed = 3
    };

    DezLoadingStrategy() = default;
    ~DezLoadingStrategy() override = default;

    /// Loads the libraries and initialises every plug-in of the container; the plug-ins
    /// that fail are unregistered (not destroyed). A null emitter in `data` becomes this
    /// strategy's emitter, a null container this strategy. Returns the new state.
    EState Load(const DezPluginData& data);
    /// Terminates every plug-in of the container and unloads the libraries; nothing
    /// when Load never ran. The state becomes kPluginsNone.
    void Unload();

    EState GetState() const { return mState; }
    const DezPluginData& GetData() const { return mData; }

protected:
    virtual bool SpecificLoad(DezPluginData& data) = 0;
    virtual void SpecificUnload(DezPluginData& data) = 0;

private:
    EState mState = kPluginsNone;
    DezPluginData mData;
};

/// Loads one library by its path.
class DezScopedLoadingFileName : public DezLoadingStrategy
{
public:
    explicit DezScopedLoadingFileName(const char* path);
    /// Unloads first.
    ~DezScopedLoadingFileName() override;

    DezModule GetModule() const { return mModule; }

protected:
    bool SpecificLoad(DezPluginData& data) override;
    void SpecificUnload(DezPluginData& data) override;

private:
    DezString mPath;
    DezModule mModule = nullptr;
};

/// Loads every library of a folder whose extension equals the given one exactly.
class DezScopedLoadingDirectory : public DezLoadingStrategy
{
public:
    DezScopedLoadingDirectory(const char* folder, const char* extension);
    /// Unloads first.
    ~DezScopedLoadingDirectory() override;

    int GetModuleCount() const { return mModules.GetCount(); }

protected:
    bool SpecificLoad(DezPluginData& data) override;
    void SpecificUnload(DezPluginData& data) override;

private:
    DezString mFolder;
    DezString mExtension;
    DezArray<DezModule> mModules;
};

/// The shared-library extension of the platform: "dylib" on macOS, "so" elsewhere.
const char* DezModuleDefaultExtension();

} // namespace diviva
