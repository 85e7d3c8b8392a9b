/*
 * Owns the objects, documents, libraries, plug-ins and message emitter of one manager, and the
 * process-wide state that the first manager sets up and the last one frees. Each registered object
 * remembers its slot in one of two lists, so unregistering leaves a hole instead of searching.
 * Holes are closed later by compaction, which is held back while a list is being destroyed or a
 * scene destruction is open, since it changes slots. Destruction runs from plug-ins and libraries
 * to documents and objects, and reaches class data and process state last.
 */
#include "diviva/objects/dezmanager.h"

#include <cstring>
#include <new>

#include <libxml/parser.h>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezbuiltinclasses.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezcoreclassids.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatyperegistry.h"
#include "diviva/objects/dezlocalization.h"
#include "diviva/objects/dezlocalizationmanager.h"
#include "diviva/objects/dezmessage.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezplugin.h"
#include "diviva/objects/dezsymbol.h"
#include "diviva/objects/deztempfileperipheral.h"
#include "diviva/objects/deztime.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/objects/dezxref.h"

namespace diviva
{

namespace
{

// A plain counter without a lock, so managers have to be created and destroyed by one thread at a
// time.
int32_t gsManagerRefCount = 0;
DezManager* gsDefaultManager = nullptr;

// The process-wide state that the first manager sets up, in order. The state of
// the folders above the object system (the key-frame pools of the animation code,
// the log sinks) is set up by the library's start-up right after the time mode.
void AllocateProcessState()
{
    DezGetGlobalTimeModeObject();
    DezBuiltInProcessStart();
    DezStringSymbol::AllocateGlobalStringSymbolMap();
    AllocateGlobalPeripherals();
}

// Freed by the last manager, in this order.
void FreeProcessState()
{
    DezStringSymbol::FreeGlobalStringSymbolMap();
    DezBuiltInProcessEnd();
    FreeGlobalPeripherals();
    DezCriteria::FreeGlobalCache();
    Close3rdPartyLibraries();
}

void ClassInit(DezClassTypeNameIndex& index)
{
    DezClassInitBuiltIns(index);
    DezCoreClassIds::Fill();
}

void ClassRelease()
{
    // The reverse of ClassInit: the shared ids are cleared before the class records they refer to
    // are released.
    DezCoreClassIds::Clear();
    DezClassReleaseBuiltIns();
}

} // namespace

// What a manager owns beside its lists: its type-name class index, its
// external-reference manager, its three libraries and the plug-in loading
// strategies. Members die in reverse order: the loading-strategy list first, then
// the external-reference manager, then the type-name index.
struct DezManager::Internal
{
    DezClassTypeNameIndex mTypeIndex;
    DezXRefManager mXRefManager;
    DezLibrary* mRootLibrary = nullptr;
    DezLibrary* mSystemLibrary = nullptr;
    DezLibrary* mUserLibrary = nullptr;
    DezArray<DezLoadingStrategy*> mLoadingStrategies;
};

void Close3rdPartyLibraries()
{
    // xmlCleanupParser frees libxml2's global state for the whole process. It must run when no
    // code uses libxml2 any more, which is why FreeProcessState calls it last.
    xmlCleanupParser();
}

DezManager* DezManager::Create()
{
    // The block comes from DezMalloc and is built in place, so a manager has to be ended with
    // Destroy; a plain delete would use the wrong allocator.
    void* block = DezMalloc(sizeof(DezManager));
    try
    {
        return ::new (block) DezManager();
    }
    catch (...)
    {
        // A throwing constructor does not run the destructor, so the raw block is released here.
        DezFree(block);
        throw;
    }
}

void DezManager::Destroy()
{
    // The destructor is called by hand because the memory belongs to DezMalloc. The manager must
    // not be touched after this call.
    this->~DezManager();
    DezFree(this);
}

DezManager::DezManager()
{
    const bool first = gsManagerRefCount == 0;
    if (first)
    {
        AllocateProcessState();
        // Set this early so that GetDefaultManager already answers while the rest of the
        // constructor runs. Later managers do not replace it.
        gsDefaultManager = this;
    }
    // The internal record comes with a fresh external-reference manager.
    mInternal = DezNew<Internal>();
    // The IO plug-in registry registers the built-in readers and writers.
    mIOPluginRegistry = DezBuiltInCreateIOPluginRegistry();
    if (first)
    {
        // Needs mInternal, whose type-name index is filled here. The libraries are created further
        // down, once classes and data types are registered.
        ClassInit(mInternal->mTypeIndex);
        DezDataTypeInit(this);
    }
    ++gsManagerRefCount;

    Internal& in = *mInternal;
    // The root comes first because the system and user libraries are created inside it.
    in.mRootLibrary = CreateLibrary("Dez Libraries", nullptr);
    if (in.mRootLibrary)
    {
        in.mSystemLibrary = CreateLibrary("Dez System Libraries", in.mRootLibrary);
        in.mUserLibrary = CreateLibrary("Dez User   Libraries", in.mRootLibrary);
    }
}

DezManager::~DezManager()
{
    // Read at the start because the count drops in the last line; GetManagerCount still includes
    // this manager during the teardown.
    const bool last = gsManagerRefCount == 1;
    // Plug-ins unload first, while the manager's libraries, objects and registries still exist.
    UnloadPlugins();

    Internal& in = *mInternal;
    // The two inner libraries go before the root that contains them, and each pointer is cleared
    // so the getters no longer return a destroyed library.
    for (DezLibrary** library : {&in.mUserLibrary, &in.mSystemLibrary, &in.mRootLibrary})
    {
        if (*library)
            DestroyLibrary(*library);
        *library = nullptr;
    }
    DestroyAll(mDocuments, false);
    DestroyAll(mObjects, true);
    mDefaultEvaluator = nullptr;
    DezBuiltInDestroyIOPluginRegistry(mIOPluginRegistry);
    mIOPluginRegistry = nullptr;
    // Goes before the message emitter is deleted below, because the notification logs to that
    // emitter.
    DezUserNotification::Destroy(this);

    if (last)
    {
        // Class and data type records outlive the objects destroyed above, which still refer to
        // their classes while they die.
        DezDataTypeRelease();
        ClassRelease();
    }
    in.mLoadingStrategies.Clear();
    DezDelete(mInternal);
    mInternal = nullptr;
    if (mMessageEmitter)
        DezDelete(mMessageEmitter);
    mMessageEmitter = nullptr;

    if (last)
    {
        gsDefaultManager = nullptr;
        FreeProcessState();
    }
    else if (gsDefaultManager == this)
    {
        // Never leave the default pointing at a freed manager.
        gsDefaultManager = nullptr;
    }
    --gsManagerRefCount;
}

const char* DezManager::GetVersion(bool full)
{
    return full ? "2020.1.1 Release (e742393eb)" : "2020.1.1";
}

void DezManager::GetFileFormatVersion(int& major, int& minor, int& revision)
{
    // Splits the decimal digits: 7700 gives 7, 7 and 0. The revision takes the last two digits, so
    // 7412 would give 7, 4 and 12.
    const int version = 7700;
    major = version / 1000;
    minor = (version % 1000) / 100;
    revision = version % 100;
}

DezManager* DezManager::GetDefaultManager()
{
    return gsDefaultManager;
}

int DezManager::GetManagerCount()
{
    return gsManagerRefCount;
}

DezMessageEmitter& DezManager::GetMessageEmitter()
{
    // Created on first use. The returned reference ends when SetMessageEmitter installs another
    // emitter.
    if (!mMessageEmitter)
        mMessageEmitter = DezNew<DezMessageEmitter>();
    return *mMessageEmitter;
}

bool DezManager::SetMessageEmitter(DezMessageEmitter* emitter)
{
    // The current emitter is left alone, since the code below would delete it and then store the
    // freed pointer. A null argument goes on and installs a fresh emitter.
    if (emitter && emitter == mMessageEmitter)
        return true;
    // The listeners are copied out before the old emitter is deleted, then added to the new one,
    // so they keep receiving messages.
    DezArray<DezMessageListener*> listeners;
    if (mMessageEmitter)
    {
        const int count = mMessageEmitter->GetListenerCount();
        for (int i = 0; i < count; ++i)
            listeners.Add(mMessageEmitter->GetListener(i));
        DezDelete(mMessageEmitter);
        mMessageEmitter = nullptr;
    }
    // The manager takes ownership: this emitter is deleted by the next replacement or by the
    // destructor.
    mMessageEmitter = emitter ? emitter : DezNew<DezMessageEmitter>();
    for (int i = 0; i < listeners.GetCount(); ++i)
        if (listeners[i])
            mMessageEmitter->AddListener(*listeners[i]);
    // The user notification logs to the manager's emitter, whichever it is.
    if (mUserNotification)
        mUserNotification->SetLogMessageEmitter(mMessageEmitter);
    return true;
}

void DezManager::AddLocalization(DezLocalizationManager* localization)
{
    // Keeps the pointer without owning it; the destructor does not delete it. Call
    // RemoveLocalization before freeing a localization manager, or Localize would go on using it.
    mLocalizations.Add(localization);
}

void DezManager::RemoveLocalization(DezLocalizationManager* localization)
{
    mLocalizations.RemoveIt(localization);
}

bool DezManager::SetLocale(const char* locale)
{
    if (mLocalizations.GetCount() == 0)
        return false;
    bool all = true;
    // The call stands before "&& all" so that each localization manager switches even after an
    // earlier one has failed. Managers that succeeded are not switched back when the result is
    // false.
    for (int i = 0; i < mLocalizations.GetCount(); ++i)
        if (DezLocalizationManager* localization = mLocalizations[i])
            all = localization->SetCurrentLocalization(locale) && all;
    return all;
}

const char* DezManager::Localize(const char* id, const char* defaultText) const
{
    for (int i = 0; i < mLocalizations.GetCount(); ++i)
    {
        DezLocalizationManager* localization = mLocalizations[i];
        if (!localization)
            continue;
        const DezLocalization* current = localization->GetCurrentLocalization();
        // The first localization manager, in list order, that has the message wins, so the order
        // of AddLocalization decides between duplicates.
        if (current && current->HasLocalizedMessage(id))
            return current->GetLocalizedMessage(id, defaultText);
    }
    return defaultText ? defaultText : id;
}

DezString DezManager::PrefixName(const char* prefix, const char* name)
{
    const char* text = name ? name : "";
    // Cuts at the first "::": with the prefix "Geometry::", "Model::Cube" becomes
    // "Geometry::Cube", and "A::B::C" keeps "B::C".
    if (const char* sep = std::strstr(text, "::"))
        text = sep + 2;
    DezString result;
    // An empty name gets no prefix, so "Model::" gives an empty string instead of a bare prefix.
    if (*text && prefix && *prefix)
        result = prefix;
    result += text;
    return result;
}

void DezManager::ForgetDefaultAnimationEvaluator(const DezAnimEvaluator* evaluator)
{
    // Clears the default only when it is this evaluator, so that it does not point to one that is
    // going away.
    if (evaluator && mDefaultEvaluator == evaluator)
        mDefaultEvaluator = nullptr;
}

DezXRefManager& DezManager::GetXRefManager() const
{
    return mInternal->mXRefManager;
}

DezLibrary* DezManager::GetRootLibrary() const
{
    return mInternal->mRootLibrary;
}

DezLibrary* DezManager::GetSystemLibraries() const
{
    return mInternal->mSystemLibrary;
}

DezLibrary* DezManager::GetUserLibraries() const
{
    return mInternal->mUserLibrary;
}

// Classes.

DezClassId DezManager::Internal_RegisterDezClass(const char* name, const DezClassId& parent,
                                                 DezObjectAllocator allocator, const char* dezFileTypeName,
                                                 const char* dezFileSubTypeName)
{
    return DezClassRegistry::Register(&mInternal->mTypeIndex, name, parent, allocator, dezFileTypeName,
                                      dezFileSubTypeName);
}

DezClassId DezManager::Internal_OverrideDezClass(DezClassId id, DezObjectAllocator allocator)
{
    return DezClassRegistry::Override(id, allocator);
}

void DezManager::Internal_UnregisterDezClass(DezClassId& id)
{
    if (!id.IsValid())
        return;
    // Objects and documents of the class go first: the record dies after them.
    for (RegistryList* list : {&mObjects, &mDocuments})
    {
        // Collected before destroying, because unregistering may compact the list and move slots
        // under the loop.
        DezArray<DezObject*> doomed;
        for (int i = 0; i < list->mItems.GetCount(); ++i)
        {
            DezObject* object = list->mItems[i];
            // Compares ids for equality, on the class and the runtime class, so objects of a
            // derived class are not picked up by this test.
            if (object && (object->GetClassId() == id || object->GetRuntimeClassId() == id))
                doomed.Add(object);
        }
        for (int i = 0; i < doomed.GetCount(); ++i)
            doomed[i]->Destroy(false);
    }
    DezClassRegistry::Unregister(id);
}

DezClassId DezManager::FindClass(const char* name) const
{
    return DezClassRegistry::Find(name);
}

DezClassId DezManager::FindDezFileClass(const char* dezFileTypeName, const char* dezFileSubTypeName) const
{
    return mInternal->mTypeIndex.Find(dezFileTypeName, dezFileSubTypeName);
}

int DezManager::GetDezClassCount()
{
    return DezClassRegistry::GetCount();
}

DezClassId DezManager::GetNextDezClass(const DezClassId& id)
{
    return DezClassRegistry::GetNext(id);
}

// Objects.

DezObject* DezManager::CreateNewObjectFromClassId(const DezClassId& classId, const char* name,
                                                  DezObject* container, const DezObject* from)
{
    DezObject* object = classId.Create(*this, name, from);
    if (!object)
        return nullptr;
    // A copy takes over the runtime class of its original, which may differ from the class id
    // asked for here.
    object->SetRuntimeClassId(from ? from->GetRuntimeClassId() : classId);
    // Joins the container's sources before it is registered; without a container the object starts
    // unconnected.
    if (container)
        container->mRootProperty.ConnectSrcObject(object, DezConnection::eNone);
    RegisterObject(object);
    return object;
}

bool DezManager::IsDocument(const DezObject* object) const
{
    // While the core ids are cleared, nothing counts as a document and each object belongs to the
    // mObjects list.
    return DezCoreClassIds::Document.IsValid() && object->GetClassId().Is(DezCoreClassIds::Document);
}

DezManager::RegistryList& DezManager::ListOf(const DezObject* object)
{
    return IsDocument(object) ? mDocuments : mObjects;
}

void DezManager::RegisterObject(DezObject* object)
{
    // An object is registered once; a second registration is ignored.
    if (!object || object->mRegistrySlot >= 0)
        return;
    RegistryList& list = ListOf(object);
    // The slot is the object's index in its list. A negative value means not registered, and
    // compaction must keep it up to date.
    object->mRegistrySlot = list.mItems.Add(object);
}

void DezManager::RegisterObjects(const DezArray<DezObject*>& objects)
{
    for (int i = 0; i < objects.GetCount(); ++i)
        RegisterObject(objects[i]);
}

void DezManager::RemoveFromList(RegistryList& list, int slot, DezObject* object)
{
    // Checks that the slot still holds this pointer. The object is compared but not dereferenced,
    // so a pending entry can be applied after the object itself is gone.
    if (slot < 0 || slot >= list.mItems.GetCount() || list.mItems[slot] != object)
        return;
    list.mItems[slot] = nullptr;
    ++list.mHoles;
}

void DezManager::UnregisterObject(DezObject* object)
{
    if (!object)
        return;
    // The list is chosen by class, so the object must still report the class it had at
    // registration; otherwise the slot check below fails and the entry stays.
    const bool document = IsDocument(object);
    RegistryList& list = document ? mDocuments : mObjects;
    const int slot = object->mRegistrySlot;
    if (slot < 0 || slot >= list.mItems.GetCount() || list.mItems[slot] != object)
        return;
    // Cleared at once, so a second call for the same object returns early even while the removal
    // is still pending.
    object->mRegistrySlot = -1;
    if (mDestroyingScene != 0)
    {
        // Stays listed until the bracket closes; the slot is what is applied then.
        (document ? mPendingDocuments : mPendingObjects).Add(Pending{object, slot});
        return;
    }
    RemoveFromList(list, slot, object);
    // Without force, a few holes are tolerated, so removing many objects does not rewrite the list
    // each time.
    CompactIfAllowed(list, false);
}

void DezManager::UnregisterObjects(const DezArray<DezObject*>& objects)
{
    for (int i = 0; i < objects.GetCount(); ++i)
        UnregisterObject(objects[i]);
}

void DezManager::ApplyPending(RegistryList& list, DezArray<Pending>& pending)
{
    for (int i = 0; i < pending.GetCount(); ++i)
        RemoveFromList(list, pending[i].mSlot, pending[i].mObject);
    pending.Clear();
}

void DezManager::DecreaseDestroyingSceneFlag()
{
    // A call without an open bracket is ignored, so the counter cannot become negative.
    if (mDestroyingScene <= 0)
        return;
    // Pending removals are applied at each closing, nested ones included. Compaction has to follow
    // the decrement, since it refuses to run while the counter is non-zero or removals are
    // pending.
    ApplyPending(mDocuments, mPendingDocuments);
    ApplyPending(mObjects, mPendingObjects);
    --mDestroyingScene;
    CompactIfAllowed(mDocuments, true);
    CompactIfAllowed(mObjects, true);
}

void DezManager::CompactIfAllowed(RegistryList& list, bool force)
{
    // Compaction changes slots. That would make DestroyAll skip objects, and would break pending
    // entries, which store the slot they are to clear.
    if (list.mHoles == 0 || mIterating != 0 || mDestroyingScene != 0 || mPendingObjects.GetCount() != 0 ||
        mPendingDocuments.GetCount() != 0)
        return;
    const int count = list.mItems.GetCount();
    // Unforced compaction waits until half the slots are holes: with 10 slots, 4 holes give 8 < 10
    // and nothing happens, while 5 holes are closed. This spreads the cost of a pass over many
    // removals.
    if (!force && list.mHoles * 2 < count)
        return;
    int w = 0;
    for (int r = 0; r < count; ++r)
    {
        DezObject* object = list.mItems[r];
        if (!object)
            continue;
        // Live objects slide down in their old order and learn their new slot. Since w never
        // passes r, no unread entry is overwritten.
        object->mRegistrySlot = w;
        list.mItems[w++] = object;
    }
    list.mItems.Resize(w);
    list.mHoles = 0;
}

DezObject* DezManager::LiveAt(RegistryList& list, int index)
{
    if (index < 0 || index >= list.Live())
        return nullptr;
    // Tried first so that access by index is direct. Where compaction is held back, the loop below
    // counts live entries instead.
    CompactIfAllowed(list, true);
    if (list.mHoles == 0)
        return list.mItems[index];
    for (int r = 0; r < list.mItems.GetCount(); ++r)
    {
        // The index drops only at live slots. With A, a hole and B, index 1 passes A, skips the
        // hole and returns B.
        if (list.mItems[r] && index-- == 0)
            return list.mItems[r];
    }
    return nullptr;
}

void DezManager::DestroyAll(RegistryList& list, bool characterPoseWipe)
{
    const bool wipe = DezObject::GetWipeMode();
    // Holds back compaction, so the slots stay fixed while destructions remove entries. The count
    // is read again each round, so objects registered meanwhile are reached too.
    ++mIterating;
    // Each destruction leaves a hole at its own slot (and at those of the sources it
    // takes along), so one pass from the front destroys everything in list order.
    for (int i = 0; i < list.mItems.GetCount(); ++i)
    {
        DezObject* object = list.mItems[i];
        if (!object)
            continue;
        // Character poses are destroyed in wipe mode, when the caller asks for it. The earlier
        // mode is put back after each one, so the other objects are not affected.
        const bool pose = characterPoseWipe && DezCoreClassIds::CharacterPose.IsValid() &&
                          object->GetClassId().Is(DezCoreClassIds::CharacterPose);
        if (pose)
            DezObject::SetWipeMode(true);
        object->Destroy(false);
        if (pose)
            DezObject::SetWipeMode(wipe);
    }
    --mIterating;
    CompactIfAllowed(list, true);
}

bool DezManager::CanAutoDestroySrcObject(DezObject* object, DezObject* source, bool recursive) const
{
    if (!object || !source)
        return false;
    namespace C = DezCoreClassIds;
    auto is = [](const DezObject* o, const DezClassId& c) { return c.IsValid() && o->GetClassId().Is(c); };
    // A scene may take any source with it; the cases below are narrower.
    if (is(object, C::Scene))
        return true;
    if (is(object, C::Node))
    {
        // An attribute shared by two nodes has a count of 2 and survives the loss of one of them,
        // even when recursive is set. With a single node it goes along.
        if (is(source, C::NodeAttribute))
            return source->GetDstObjectCount(DezCriteria::ObjectType(C::Node)) <= 1;
        if (is(source, C::Constraint) || is(source, C::Deformer))
            return true;
        return recursive;
    }
    if (is(object, C::Geometry))
        return is(source, C::Deformer) || is(source, C::GeometryWeightedMap) || recursive;
    // The classes named in these cases go along with their owner in any case; other sources follow
    // only when recursive is set.
    if (is(object, C::Skin))
        return is(source, C::Cluster) || recursive;
    return recursive;
}

void DezManager::Clear()
{
    // Dropped first, because the evaluator may be among the objects destroyed below.
    ResetDefaultAnimationEvaluator();
    DezArray<DezObject*> keptDocuments;
    DezArray<DezObject*> keptObjects;
    // Takes system objects out of the list so that DestroyAll does not reach them. RemoveFromList
    // leaves holes and does not compact, so the loop's index stays right.
    auto keep = [this](RegistryList& list, DezArray<DezObject*>& kept)
    {
        for (int i = list.mItems.GetCount() - 1; i >= 0; --i)
        {
            DezObject* object = list.mItems[i];
            if (object && object->GetObjectFlags(DezObject::eSystem))
            {
                kept.Add(object);
                // RegisterObject ignores an object whose slot is not negative, so without this
                // reset the kept ones could not be registered again.
                object->mRegistrySlot = -1;
                RemoveFromList(list, i, object);
            }
        }
    };
    keep(mDocuments, keptDocuments);
    keep(mObjects, keptObjects);
    DestroyAll(mDocuments, false);
    DestroyAll(mObjects, true);
    RegisterObjects(keptObjects);
    RegisterObjects(keptDocuments);
}

void DezManager::RemoveObjectsOfType(const DezClassId& classId)
{
    // Looks through mObjects alone, so documents are left in place. Matches are gathered first
    // because destroying one may compact the list.
    DezArray<DezObject*> doomed;
    for (int i = 0; i < mObjects.mItems.GetCount(); ++i)
    {
        DezObject* object = mObjects.mItems[i];
        if (object && object->GetClassId().Is(classId))
            doomed.Add(object);
    }
    for (int i = 0; i < doomed.GetCount(); ++i)
        doomed[i]->Destroy(false);
}

int DezManager::GetDocumentCount()
{
    return mDocuments.Live();
}

int DezManager::GetObjectCount()
{
    return mObjects.Live();
}

DezObject* DezManager::GetObject(int index)
{
    return LiveAt(mObjects, index);
}

int DezManager::AddReference(DezObject* reference)
{
    const int index = mSceneReferences.Add(reference);
    // The system flag is what makes Clear keep the object.
    if (reference)
        reference->SetObjectFlags(DezObject::eSystem, true);
    return index;
}

bool DezManager::RemoveReference(DezObject* reference)
{
    // Drops the list entry and leaves the system flag set; ClearReference resets the flag and
    // leaves the list alone.
    const int index = mSceneReferences.Find(reference);
    if (index < 0)
        return false;
    mSceneReferences.RemoveAt(index);
    return true;
}

bool DezManager::ClearReference(DezObject* reference)
{
    if (reference)
        reference->SetObjectFlags(DezObject::eSystem, false);
    return true;
}

DezObject* DezManager::GetReference(int index) const
{
    return index >= 0 && index < mSceneReferences.GetCount() ? mSceneReferences[index] : nullptr;
}

bool DezManager::RunLoadingStrategy(DezLoadingStrategy* strategy)
{
    DezPluginData data;
    data.mManager = this;
    // Stored before loading, so the strategy belongs to the manager even when the load fails, and
    // UnloadPlugins deletes it.
    mInternal->mLoadingStrategies.Add(strategy);
    // Only a complete failure counts: a folder in which some plug-ins load and others do not still
    // gives true.
    return strategy->Load(data) != DezLoadingStrategy::kPluginsAllFailed;
}

bool DezManager::LoadPlugin(const char* path)
{
    return RunLoadingStrategy(DezNew<DezScopedLoadingFileName>(path));
}

bool DezManager::LoadPluginsDirectory(const char* folder, const char* extension)
{
    // A null extension selects the module default, while an empty one is passed on unchanged.
    return RunLoadingStrategy(
        DezNew<DezScopedLoadingDirectory>(folder, extension ? extension : DezModuleDefaultExtension()));
}

DezArray<DezPlugin*> DezManager::GetPlugins() const
{
    DezArray<DezPlugin*> plugins;
    const DezArray<DezLoadingStrategy*>& strategies = mInternal->mLoadingStrategies;
    for (int i = 0; i < strategies.GetCount(); ++i)
    {
        // The plug-ins form a ring closed by a head node that holds no plug-in. The walk ends on
        // returning to the head, and an empty ring has head.mNext == &head.
        const DezPluginNode& head = strategies[i]->GetPlugins();
        for (const DezPluginNode* node = head.mNext; node != &head; node = node->mNext)
            plugins.Add(node->mPlugin);
    }
    return plugins;
}

int DezManager::GetPluginCount() const
{
    int count = 0;
    const DezArray<DezLoadingStrategy*>& strategies = mInternal->mLoadingStrategies;
    for (int i = 0; i < strategies.GetCount(); ++i)
    {
        const DezPluginNode& head = strategies[i]->GetPlugins();
        for (const DezPluginNode* node = head.mNext; node != &head; node = node->mNext)
            ++count;
    }
    return count;
}

DezPlugin* DezManager::FindPlugin(const char* name, const char* version) const
{
    if (!name || !version)
        return nullptr;
    const DezArray<DezLoadingStrategy*>& strategies = mInternal->mLoadingStrategies;
    for (int i = 0; i < strategies.GetCount(); ++i)
    {
        const DezPluginNode& head = strategies[i]->GetPlugins();
        for (const DezPluginNode* node = head.mNext; node != &head; node = node->mNext)
        {
            const DezPluginDef& def = node->mPlugin->GetDefinition();
            // Name and version must both match exactly. Among duplicates the one from the earliest
            // added strategy is returned.
            if (def.mName == name && def.mVersion == version)
                return node->mPlugin;
        }
    }
    return nullptr;
}

bool DezManager::EmitPluginsEvent(const DezEventBase& event)
{
    const DezArray<DezLoadingStrategy*>& strategies = mInternal->mLoadingStrategies;
    // Each strategy has its own emitter, so the event is sent once per strategy, in the order they
    // were added. The result does not tell whether a plug-in handled it.
    for (int i = 0; i < strategies.GetCount(); ++i)
        strategies[i]->GetEmitter().Emit(event);
    return true;
}

bool DezManager::UnloadPlugins()
{
    DezArray<DezLoadingStrategy*>& strategies = mInternal->mLoadingStrategies;
    // All strategies unload before the first is deleted, so during this pass every strategy object
    // still exists.
    for (int i = 0; i < strategies.GetCount(); ++i)
        strategies[i]->Unload();
    for (int i = 0; i < strategies.GetCount(); ++i)
        DezDelete(strategies[i]);
    // Leaves an empty list, so a second call, such as the one in the destructor, finds nothing to
    // delete.
    strategies.Clear();
    return true;
}

} // namespace diviva
