/*
 * Loads shared libraries, lets them register plug-ins in a container, and initialises and later
 * terminates those plug-ins. DezLoadingStrategy fixes the sequence and leaves finding the
 * libraries to SpecificLoad and SpecificUnload, which one class implements for a single file and
 * another for a folder. A library takes part by exporting a registration function, which gets the
 * container and the module handle. The container is an intrusive list that links plug-ins without
 * owning them. On the way out, plug-ins are terminated first, then unregistered, and only then are
 * their libraries closed, because their code lies in them.
 */
#include "diviva/objects/dezplugin.h"

#include <dlfcn.h>

#include "diviva/objects/dezfolder.h"
#include "diviva/objects/dezobject.h"

namespace diviva
{

namespace
{

constexpr const char* kRegistrationName = "DEZPluginRegistration";
constexpr const char* kUnregistrationName = "DEZPluginUnregistration";

// The registration and unregistration functions share one signature, so this serves both; the
// result is null when the module doesn't export the name.
DezPluginRegistrationFunc GetRegistrationFunc(DezModule module, const char* name)
{
    // dlsym hands back a data pointer; POSIX guarantees it converts to a function pointer.
    return reinterpret_cast<DezPluginRegistrationFunc>(DezModuleGetProc(module, name));
}

void CallUnregistration(DezPluginContainer* container, DezModule module)
{
    DezPluginRegistrationFunc unregister = GetRegistrationFunc(module, kUnregistrationName);
    if (unregister && container)
        unregister(*container, module);
}

} // namespace

DezModule DezModuleLoad(const char* path)
{
    if (!path || !*path)
        return nullptr;
    // RTLD_LAZY puts off resolving functions until their first call. Loading a library twice gives
    // the same handle with a higher count, so each load needs its own DezModuleFree.
    return dlopen(path, RTLD_LAZY);
}

void* DezModuleGetProc(DezModule module, const char* name)
{
    if (!module || !name || !*name)
        return nullptr;
    return dlsym(module, name);
}

bool DezModuleFree(DezModule module)
{
    if (!module)
        return false;
    return dlclose(module) == 0;
}

const char* DezModuleDefaultExtension()
{
#if defined(__APPLE__)
    return "dylib";
#else
    return "so";
#endif
}

// ---------------------------------------------------------------------------
// DezPluginContainer

DezPluginContainer::DezPluginContainer()
{
    // The head is a sentinel in a circular list: an empty list points at itself, so linking and
    // unlinking need no null checks.
    mHead.mNext = &mHead;
    mHead.mPrev = &mHead;
}

DezPluginContainer::~DezPluginContainer()
{
    // The plug-ins outlive the container: leave them unlinked, not pointing here.
    while (!IsEmpty())
        Unregister(*mHead.mNext->mPlugin);
}

void DezPluginContainer::Register(DezPlugin& plugin)
{
    // The list node is part of the plug-in, so a plug-in can be in only one list at a time;
    // registering it again, here or elsewhere, changes nothing.
    if (plugin.mOwner)
        return;
    DezPluginNode& node = plugin.mNode;
    node.mPlugin = &plugin;
    node.mPrev = mHead.mPrev;
    node.mNext = &mHead;
    // The old last node must be linked before mHead.mPrev is overwritten, as that is the only way
    // to reach it from here. New plug-ins go to the end, which keeps registration order.
    mHead.mPrev->mNext = &node;
    mHead.mPrev = &node;
    plugin.mOwner = this;
}

void DezPluginContainer::Unregister(DezPlugin& plugin)
{
    // Makes a repeated call harmless and keeps one container from unlinking another's plug-in.
    if (plugin.mOwner != this)
        return;
    DezPluginNode& node = plugin.mNode;
    node.mPrev->mNext = node.mNext;
    node.mNext->mPrev = node.mPrev;
    node.mNext = nullptr;
    node.mPrev = nullptr;
    plugin.mOwner = nullptr;
}

// Returns a separate list of pointers in registration order, so callers can go on iterating while
// plug-ins are unlinked. The plug-ins themselves are not copied.
DezArray<DezPlugin*> DezPluginContainer::GetPluginArray() const
{
    DezArray<DezPlugin*> plugins;
    for (const DezPluginNode* node = mHead.mNext; node != &mHead; node = node->mNext)
        plugins.Add(node->mPlugin);
    return plugins;
}

// ---------------------------------------------------------------------------
// DezPlugin

DezPlugin::DezPlugin(const DezPluginDef& definition, DezModule module)
    : mDefinition(definition), mModule(module)
{
    mNode.mPlugin = this;
}

DezPlugin::~DezPlugin()
{
    // The node disappears with the plug-in, so it must leave the list first or its neighbours
    // would point at freed memory.
    if (mOwner)
        mOwner->Unregister(*this);
}

bool DezPlugin::Initialize(const DezPluginData& data)
{
    if (mInitialized)
        return true;
    mData = data;
    // Data and settings are in place before SpecificInitialize runs. Without a manager no settings
    // object is made, and mSettings stays null.
    if (!mSettings && mData.mManager)
        mSettings = DezObject::Create(mData.mManager, "PluginSettings");
    mInitialized = SpecificInitialize();
    return mInitialized;
}

bool DezPlugin::Terminate()
{
    if (!mInitialized)
        return false;
    // Runs before the settings are destroyed, so it can still use them. Whatever it returns, the
    // plug-in counts as uninitialised afterwards.
    const bool result = SpecificTerminate();
    if (mSettings)
        mSettings->Destroy();
    mSettings = nullptr;
    mInitialized = false;
    return result;
}

void DezPlugin::WriteBegin(DezScene& /*scene*/) {}
void DezPlugin::WriteParameters(DezObject& /*params*/) {}
void DezPlugin::WriteEnd(DezScene& /*scene*/) {}
void DezPlugin::ReadBegin(DezScene& /*scene*/) {}
void DezPlugin::ReadParameters(DezObject& /*params*/) {}
void DezPlugin::ReadEnd(DezScene& /*scene*/) {}

// ---------------------------------------------------------------------------
// DezLoadingStrategy

DezLoadingStrategy::EState DezLoadingStrategy::Load(const DezPluginData& data)
{
    mState = kPluginsNone;
    mData = data;
    // The strategy is itself a container and has an emitter, so it fills in for whichever of the
    // two the caller left out.
    if (!mData.mEmitter)
        mData.mEmitter = &GetEmitter();
    if (!mData.mContainer)
        mData.mContainer = this;

    // The return value is not used; the state depends on what the container holds. A container
    // passed in may already have plug-ins, and for those already initialised Initialize simply
    // returns true.
    SpecificLoad(mData);

    DezPluginContainer& container = *mData.mContainer;
    if (container.IsEmpty())
        return mState;

    // Initialising may run arbitrary plug-in code; walk a snapshot of the list.
    const DezArray<DezPlugin*> plugins = container.GetPluginArray();
    DezArray<DezPlugin*> failed;
    for (int i = 0; i < plugins.GetCount(); ++i)
    {
        if (!plugins[i]->Initialize(mData))
            failed.Add(plugins[i]);
    }
    if (failed.GetCount() == 0)
        mState = kPluginsLoaded;
    else if (failed.GetCount() == plugins.GetCount())
        mState = kPluginsAllFailed;
    else
        mState = kPluginsSomeFailed;

    // Unlinked only after the state is worked out. Unload takes its plug-ins from the container,
    // so it won't call Terminate on these.
    for (int i = 0; i < failed.GetCount(); ++i)
        container.Unregister(*failed[i]);
    return mState;
}

void DezLoadingStrategy::Unload()
{
    // No container means Load has not run, so there is nothing to undo.
    if (!mData.mContainer)
        return;
    const DezArray<DezPlugin*> plugins = mData.mContainer->GetPluginArray();
    for (int i = 0; i < plugins.GetCount(); ++i)
        plugins[i]->Terminate();
    // Comes after every Terminate call, because closing a library can remove the code those calls
    // run in.
    SpecificUnload(mData);
    mState = kPluginsNone;
}

// ---------------------------------------------------------------------------
// DezScopedLoadingFileName

DezScopedLoadingFileName::DezScopedLoadingFileName(const char* path) : mPath(path) {}

DezScopedLoadingFileName::~DezScopedLoadingFileName()
{
    // Has to be called in this class: in the base destructor the virtual call to SpecificUnload
    // would no longer reach this override, and mModule would already be gone.
    Unload();
}

bool DezScopedLoadingFileName::SpecificLoad(DezPluginData& data)
{
    // One object holds one module, so a second load is refused until the first has been released.
    if (mModule)
        return false;
    mModule = DezModuleLoad(mPath.Buffer());
    if (!mModule)
        return false;
    DezPluginRegistrationFunc registration = GetRegistrationFunc(mModule, kRegistrationName);
    // A library without the registration function stays loaded until Unload.
    if (!registration)
        return false;
    registration(*data.mContainer, mModule);
    return true;
}

void DezScopedLoadingFileName::SpecificUnload(DezPluginData& data)
{
    if (!mModule)
        return;
    CallUnregistration(data.mContainer, mModule);
    // The handle is kept when closing fails, so the module still counts as loaded.
    if (DezModuleFree(mModule))
        mModule = nullptr;
}

// ---------------------------------------------------------------------------
// DezScopedLoadingDirectory

DezScopedLoadingDirectory::DezScopedLoadingDirectory(const char* folder, const char* extension)
    : mFolder(folder), mExtension(extension)
{
}

DezScopedLoadingDirectory::~DezScopedLoadingDirectory()
{
    // Called at this level for the same reason as in DezScopedLoadingFileName: the override and
    // mModules still exist here.
    Unload();
}

bool DezScopedLoadingDirectory::SpecificLoad(DezPluginData& data)
{
    DezFolder folder;
    if (!folder.Open(mFolder.Buffer()))
        return false;
    bool registered = false;
    do
    {
        // In a do-while loop, continue jumps to the condition, so folder.Next() still moves on to
        // the next entry.
        if (mExtension.Compare(folder.GetEntryExtension()) != 0)
            continue;
        DezString path = mFolder + "/" + folder.GetEntryName();
        DezModule module = DezModuleLoad(path.Buffer());
        if (!module)
            continue;
        DezPluginRegistrationFunc registration = GetRegistrationFunc(module, kRegistrationName);
        if (!registration)
        {
            // Not a plug-in library: nothing will unload it later, so close it now.
            DezModuleFree(module);
            continue;
        }
        registration(*data.mContainer, module);
        // Only modules whose registration function ran are kept, and SpecificUnload works through
        // this list.
        mModules.Add(module);
        registered = true;
    } while (folder.Next());
    return registered;
}

void DezScopedLoadingDirectory::SpecificUnload(DezPluginData& data)
{
    for (int i = 0; i < mModules.GetCount(); ++i)
    {
        // The unregistration function lies inside the module, so it must run before the module is
        // closed.
        CallUnregistration(data.mContainer, mModules[i]);
        DezModuleFree(mModules[i]);
    }
    mModules.Clear();
}

} // namespace diviva
