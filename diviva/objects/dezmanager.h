// DezManager: the root of the scene library.
//
// The manager owns every object created through a class's Create, the message
// emitter and its three libraries. The first manager of the process sets up the
// process-wide state (time mode, interned strings, peripherals, the class and the
// data-type registries); the last one destroyed frees it, and a manager created
// after that starts the cycle again.
//
// Objects are kept in two registration lists (documents, everything else) in
// registration order. Each object knows its slot, so unregistering one costs O(1):
// the slot becomes a hole, and holes are squeezed out in one linear pass later.
// While a scene is being destroyed, unregistrations are collected and applied
// together when the scene's bracket closes; the lists keep registration order.
#pragma once

#include <cstdint>

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezobjectslab.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezDocument;
class DezScene;
class DezObject;
class DezClassTypeNameIndex;
class DezMessageEmitter;
class DezUserNotification;
class DezIOSettings;
class DezIOPluginRegistry;
class DezEventBase;
class DezPlugin;
class DezLoadingStrategy;
class DezXRefManager;
class DezLocalizationManager;
class DezLibrary;
class DezAnimEvaluator;

class DezManager
{
public:
    /// A new manager; the first of the process sets up the process-wide state.
    static DezManager* Create();
    /// Destroys the manager and every object it owns.
    virtual void Destroy();

    virtual DezIOSettings* GetIOSettings() const { return mIOSettings; }
    /// Stores the pointer; the tree stays an ordinary registered object.
    virtual void SetIOSettings(DezIOSettings* settings) { mIOSettings = settings; }

    /// "2020.1.1 Release (e742393eb)" when `full`, else "2020.1.1".
    static const char* GetVersion(bool full = true);
    /// The native file version 7700 as 7, 7, 0.
    static void GetFileFormatVersion(int& major, int& minor, int& revision);
    /// The manager created while no other lived; null once every manager is destroyed.
    static DezManager* GetDefaultManager();

    DezIOPluginRegistry* GetIOPluginRegistry() const { return mIOPluginRegistry; }
    /// This manager's external-reference manager, created and destroyed with it.
    DezXRefManager& GetXRefManager() const;
    DezUserNotification* GetUserNotification() const { return mUserNotification; }
    void SetUserNotification(DezUserNotification* notification) { mUserNotification = notification; }
    /// The message emitter, created with no listener on first request.
    DezMessageEmitter& GetMessageEmitter();
    /// Replaces the emitter (null: a fresh one), keeping the old one's listeners; true.
    bool SetMessageEmitter(DezMessageEmitter* emitter);
    /// Registers a localization manager (not owned); Localize asks them in order.
    void AddLocalization(DezLocalizationManager* localization);
    /// Removes the first registration of the localization manager, if any.
    void RemoveLocalization(DezLocalizationManager* localization);
    /// Makes the locale current in every registered localization manager; true only
    /// when there is one and every one succeeded.
    bool SetLocale(const char* locale);
    /// The text of the first current localization that has the id; otherwise the
    /// default when given, else the id.
    const char* Localize(const char* id, const char* defaultText = nullptr) const;
    /// The name without any "::" class prefix, with `prefix` in front (when both are not empty).
    static DezString PrefixName(const char* prefix, const char* name);
    /// The default evaluator ("DivIvaDefaultEvaluator", a system object) for objects
    /// outside any scene, made on first request; null while the evaluator class cannot
    /// create objects. Defined with the start-up code, which knows the evaluator class.
    DezAnimEvaluator* GetDefaultAnimationEvaluator();
    /// The default evaluator when it was made; never makes one.
    DezAnimEvaluator* PeekDefaultAnimationEvaluator() const { return mDefaultEvaluator; }
    /// Forgets the default evaluator when it is `evaluator` (called as it is destroyed).
    void ForgetDefaultAnimationEvaluator(const DezAnimEvaluator* evaluator);
    /// "Dez Libraries", and its members "Dez System Libraries" and "Dez User   Libraries"
    /// (three blanks), all three system objects made with the manager.
    DezLibrary* GetRootLibrary() const;
    DezLibrary* GetSystemLibraries() const;
    DezLibrary* GetUserLibraries() const;

    // Classes (the process-wide registry and this manager's type-name index).
    /// Registers a class through this manager; returns its id.
    DezClassId Internal_RegisterDezClass(const char* name, const DezClassId& parent,
                                         DezObjectAllocator allocator, const char* dezFileTypeName = nullptr,
                                         const char* dezFileSubTypeName = nullptr);
    /// Replaces the class's allocator.
    DezClassId Internal_OverrideDezClass(DezClassId id, DezObjectAllocator allocator);
    /// Destroys the class's objects, then the class record (only where the registry holds it).
    void Internal_UnregisterDezClass(DezClassId& id);
    DezClassId FindClass(const char* name) const;
    /// The class registered through this manager under the DEZ file type and sub-type.
    DezClassId FindDezFileClass(const char* dezFileTypeName, const char* dezFileSubTypeName) const;
    static int GetDezClassCount();
    static DezClassId GetNextDezClass(const DezClassId& id);

    // Data types (process-wide; registered by the first manager).
    /// A new data type, registered unless its name (in any letter case) is answered already.
    DezDataType CreateDataType(const char* name, EDezType type);
    /// The registered data type of that name (any letter case), else a legacy name
    /// (exact), else the undefined data type.
    static const DezDataType& GetDataTypeFromName(const char* name);
    static int GetDataTypeCount();
    /// The registered data type at the index; the undefined data type outside the list.
    static const DezDataType& GetDataType(int index);

    // Objects.
    /// Creates an object of the class (a reference clone of `from` when given), makes
    /// it a member of `container` when given and registers it; null when the class
    /// cannot create objects.
    DezObject* CreateNewObjectFromClassId(const DezClassId& classId, const char* name,
                                          DezObject* container = nullptr, const DezObject* from = nullptr);
    void RegisterObject(DezObject* object);
    void RegisterObjects(const DezArray<DezObject*>& objects);
    void UnregisterObject(DezObject* object);
    void UnregisterObjects(const DezArray<DezObject*>& objects);
    /// Opens a scene-destruction bracket: unregistrations are collected until it closes.
    void IncreaseDestroyingSceneFlag() { ++mDestroyingScene; }
    /// Closes one bracket and applies the collected unregistrations.
    void DecreaseDestroyingSceneFlag();
    /// Whether `source` may be destroyed with `object` (the class-pair rules).
    bool CanAutoDestroySrcObject(DezObject* object, DezObject* source, bool recursive) const;
    /// Destroys every object and document that is not a system object.
    void Clear();
    /// Destroys every non-document object of the class or a descendant.
    void RemoveObjectsOfType(const DezClassId& classId);
    int GetDocumentCount();
    /// The document at the index; null outside the list. Defined where the document
    /// class is known, in diviva/builtin/dezbuiltinstartup.cpp.
    DezDocument* GetDocument(int index);
    /// Number of registered objects that are not documents.
    int GetObjectCount();
    /// The registered non-document object at the index; null outside the list.
    DezObject* GetObject(int index);

    // Scene references.
    int AddReference(DezObject* reference);
    bool RemoveReference(DezObject* reference);
    bool ClearReference(DezObject* reference);
    int GetReferenceCount() const { return mSceneReferences.GetCount(); }
    /// The entry at the index; null outside the list.
    DezObject* GetReference(int index) const;

    // Bind poses. These walk the scene model, so their bodies live with it
    // (diviva/scenegraph/dezbindposecreate.cpp).
    /// Builds one bind pose, "DivIVABindPose", for the scene's skinned nodes that no
    /// bind pose holds yet: each such node with its skin's bones, re-expressed when the
    /// node is not at the origin. A node whose bones all sit at the identity while its
    /// clusters disagree on the node's matrix is left out.
    void CreateMissingBindPoses(DezScene* scene);
    /// Number of the scene's bind poses (rest poses not counted); 0 for a null scene.
    int GetBindPoseCount(DezScene* scene) const;

    // The common import and export settings. They fill an option tree, so they are
    // defined with it in diviva/fileio/dezcommonsettings.cpp (the two that ask the
    // registered readers and writers in diviva/fileio/deziopluginregistry.cpp).
    /// For import: the import groups, the common import options and the read/write
    /// group; otherwise the three export counterparts, in the same order.
    void FillCommonIOSettings(DezIOSettings& settings, bool import);
    /// The "Import" root group and its common groups.
    void Create_Common_Import_IOSettings_Groups(DezIOSettings& settings);
    /// The "Export" root group and its common groups.
    void Create_Common_Export_IOSettings_Groups(DezIOSettings& settings);
    /// The common import options, each skipped when its group is missing.
    void Add_Common_Import_IOSettings(DezIOSettings& settings);
    /// The common export options, each skipped when its group is missing.
    void Add_Common_Export_IOSettings(DezIOSettings& settings);
    /// The group "Import|AdvOptGrp|FileFormat" when "Import|AdvOptGrp" exists.
    void Add_Common_RW_Import_IOSettings(DezIOSettings& settings);
    /// The group "Export|AdvOptGrp|FileFormat" when "Export|AdvOptGrp" exists.
    void Add_Common_RW_Export_IOSettings(DezIOSettings& settings);
    /// Lets every registered reader add its options (through the IO plug-in registry).
    void FillIOSettingsForReadersRegistered(DezIOSettings& settings);
    /// Lets every registered writer add its options (through the IO plug-in registry).
    void FillIOSettingsForWritersRegistered(DezIOSettings& settings);

    // Plug-ins (dezplugin.h). The converter loads none, so these lists stay empty.
    /// Loads the library at `path` with a file-name loading strategy, which is kept
    /// whatever the outcome. False only when every plug-in it brought failed to start.
    bool LoadPlugin(const char* path);
    /// The same for every library of `folder` with the extension (null: the platform's
    /// shared-library extension).
    bool LoadPluginsDirectory(const char* folder, const char* extension = nullptr);
    /// Every plug-in of every strategy: strategies in load order, plug-ins in
    /// registration order.
    DezArray<DezPlugin*> GetPlugins() const;
    int GetPluginCount() const;
    /// The first plug-in whose name and version equal the arguments exactly; null when none.
    DezPlugin* FindPlugin(const char* name, const char* version) const;
    /// Sends the event to every loading strategy's listeners; true.
    bool EmitPluginsEvent(const DezEventBase& event);
    /// Unloads and frees every loading strategy; true.
    bool UnloadPlugins();

    /// Number of live managers.
    static int GetManagerCount();

    /// Where the manager's objects live; it outlives every one of them.
    DezObjectSlab& GetObjectSlab() { return mObjectSlab; }

    DezManager(const DezManager&) = delete;
    DezManager& operator=(const DezManager&) = delete;

protected:
    DezManager();
    virtual ~DezManager();

private:
    struct Internal;
    /// An unregistration collected while a scene is destroyed: the object and its slot.
    struct Pending
    {
        DezObject* mObject;
        int mSlot;
    };
    /// One registration list with O(1) removal by slot.
    struct RegistryList
    {
        DezArray<DezObject*> mItems;
        int mHoles = 0;
        int Live() const { return mItems.GetCount() - mHoles; }
    };

    bool IsDocument(const DezObject* object) const;
    RegistryList& ListOf(const DezObject* object);
    void RemoveFromList(RegistryList& list, int slot, DezObject* object);
    void CompactIfAllowed(RegistryList& list, bool force);
    void ApplyPending(RegistryList& list, DezArray<Pending>& pending);
    DezObject* LiveAt(RegistryList& list, int index);
    /// Destroys every live entry of the list, first to last (later registrations included).
    void DestroyAll(RegistryList& list, bool characterPoseWipe);
    // The manager's libraries, made and destroyed by the library's start-up code
    // (which knows the library class): diviva/builtin/dezbuiltinstartup.cpp defines
    // these three members, GetDocument and GetDefaultAnimationEvaluator.
    DezLibrary* CreateLibrary(const char* name, DezLibrary* container);
    static void DestroyLibrary(DezLibrary* library);
    // Drops the default evaluator's cached states (start-up code, as above).
    void ResetDefaultAnimationEvaluator();
    /// Keeps the strategy and runs it with this manager; false when its state is 2.
    bool RunLoadingStrategy(DezLoadingStrategy* strategy);

    RegistryList mObjects;
    RegistryList mDocuments;
    DezIOSettings* mIOSettings = nullptr;
    DezIOPluginRegistry* mIOPluginRegistry = nullptr;
    DezUserNotification* mUserNotification = nullptr;
    DezMessageEmitter* mMessageEmitter = nullptr;
    DezArray<DezLocalizationManager*> mLocalizations;
    DezArray<DezObject*> mSceneReferences;
    DezAnimEvaluator* mDefaultEvaluator = nullptr;
    DezArray<Pending> mPendingObjects;
    DezArray<Pending> mPendingDocuments;
    int32_t mDestroyingScene = 0;
    int32_t mIterating = 0;
    Internal* mInternal = nullptr;
    // Last member: destroyed after the destructor's body has destroyed every object.
    DezObjectSlab mObjectSlab;
};

/// Releases the XML parser's global state.
void Close3rdPartyLibraries();

} // namespace diviva
