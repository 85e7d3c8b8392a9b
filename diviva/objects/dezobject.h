// DezObject: the base class of every scene-model, document, settings and I/O object.
//
// An object has a class (its static ClassId and, optionally, a run-time class), a
// process-unique id, flag bits, names, a tree of properties rooted in mRootProperty
// whose defaults live in a page shared by every instance of its class, connections
// to other objects made through that root property, listeners and a small table of
// user pointers. Objects are made only through a class's static Create (which goes
// through DezManager::CreateNewObjectFromClassId) and ended only through Destroy.
//
// Declaring a scene-model class:
//
//     class DezNode : public DezObject
//     {
//         DEZ_OBJECT_DECLARE(DezNode, DezObject);
//     protected:
//         void ConstructProperties(bool forceSet) override; // class properties
//     };
//     DEZ_OBJECT_IMPLEMENT(DezNode);   // in the .cpp: ClassId, Create, Allocate
//
// then bind the class in its row of the built-in class table
// (dezbuiltinclasses.cpp). DEZ_ABSTRACT_OBJECT_DECLARE / _IMPLEMENT declare a class
// that cannot be created (no allocator, no Create).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezemitter.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezobjectslab.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertyowner.h"
#include "diviva/objects/dezstringlist.h"

namespace diviva
{

class DezManager;
class DezStream;
class DezPeripheral;
class DezMessage;
class DezCriteria;
class DezImplementationFilter;
class DezScene;

/// What the property layer tells the two owners of a connection being made or undone.
struct DezConnectEvent
{
    enum EType
    {
        eConnectRequest = 0,
        eConnecting = 1,
        eConnected = 2,
        eDisconnectRequest = 3,
        eDisconnecting = 4,
        eDisconnected = 5
    };
    enum EDirection
    {
        eOnDestination = 0, ///< called on the destination property (ConnectSrc, DisconnectSrc)
        eOnSource = 1       ///< called on the source property (ConnectDst, DisconnectDst)
    };
    int mType;
    int mDirection;
    DezProperty* mSrc;
    DezProperty* mDst;
};

class DezObject : public DezEmitter, public DezPropertyOwner
{
public:
    /// Flag bits of an object (several may be set).
    enum EObjectFlag : uint32_t
    {
        eNone = 0,
        eInitialized = 1,          ///< Construct has run; property notifications reach the object
        eSystem = 2,               ///< made by the manager for itself (libraries, evaluator)
        eSavable = 4,              ///< writers write only savable objects
        eSelected = 8,             ///< selection state
        eContentLoaded = 32,       ///< the content is loaded
        eCopyCalledByClone = 65536 ///< set by clone operations around their call to Copy
    };

    enum ECloneType
    {
        eDeepClone = 0,     ///< an independent copy
        eReferenceClone = 1 ///< a copy whose properties inherit from the source's
    };

    static DezClassId ClassId;

    /// A registered object of this class; null for a null manager.
    static DezObject* Create(DezManager* manager, const char* name);
    /// A registered member of `container`; null when it is null or has no manager.
    static DezObject* Create(DezObject* container, const char* name);
    /// The allocator of the class (the class record calls it).
    static DezObject* Allocate(DezManager& manager, const char* name, const DezObject* from);

    /// Ends the object: unregisters it, runs Destruct, destroys and frees it. The
    /// sources Destruct takes along are destroyed the same way, in the same order,
    /// from an explicit stack: a long chain of objects does not nest one call per level.
    void Destroy(bool recursive = false);

    /// Process-wide wipe mode: while on, destruction leaves sources and connections alone.
    static void SetWipeMode(bool wipe) { DezPropertyOwner::SetWipeMode(wipe); }
    static bool GetWipeMode() { return DezPropertyOwner::GetWipeMode(); }

    // Identity.
    virtual DezClassId GetClassId() const { return ClassId; }
    /// The run-time class when set, otherwise GetClassId().
    DezClassId GetRuntimeClassId() const;
    /// Sets the run-time class; one that differs from GetClassId() is noted on the
    /// class record, so class queries know such objects may exist.
    void SetRuntimeClassId(const DezClassId& classId);
    bool IsRuntime(const DezClassId& classId) const { return GetRuntimeClassId().Is(classId); }
    bool IsRuntimePlug() const { return GetRuntimeClassId() != GetClassId(); }
    /// True when the object's class is T or derives from it.
    template <class T> bool Is() const { return GetClassId().Is(T::ClassId); }
    /// The DEZ file sub-type name of the run-time class.
    virtual const char* GetTypeName() const;
    virtual DezStringList GetTypeFlags() const { return DezStringList(); }
    DezManager* GetDezManager() const { return mManager; }
    uint64_t GetUniqueID() const { return mUniqueID; }

    // Flags.
    /// Sets the bits when `value` is true, clears them otherwise.
    void SetObjectFlags(uint32_t flags, bool value);
    /// True when any of the bits is set.
    bool GetObjectFlags(uint32_t flags) const { return (mObjectFlags & flags) != 0; }
    void SetAllObjectFlags(uint32_t flags) { mObjectFlags = flags; }
    uint32_t GetAllObjectFlags() const { return mObjectFlags; }
    virtual bool GetSelected() { return GetObjectFlags(eSelected); }
    virtual void SetSelected(bool selected) { SetObjectFlags(eSelected, selected); }

    // Names.
    const char* GetName() const { return mName.GetCurrentName(); }
    /// Sets the current name.
    void SetName(const char* name) { mName.SetCurrentName(name); }
    const char* GetInitialName() const { return mName.GetInitialName(); }
    /// Sets the initial and the current name.
    void SetInitialName(const char* name) { mName.SetInitialName(name); }
    /// The current name without its leading namespace.
    DezString GetNameOnly() const { return mName.GetNameOnly(); }
    void SetNameSpace(const DezString& nameSpace) { mName.SetNameSpace(nameSpace.Buffer()); }
    DezString GetNameSpaceOnly() const { return DezString(mName.GetNameSpace()); }
    DezArray<DezString*> GetNameSpaceArray(char separator) const
    {
        return mName.GetNameSpaceArray(separator);
    }
    /// The current name (names carry no type prefix in memory).
    DezString GetNameWithoutNameSpacePrefix() const { return DezString(GetName()); }
    /// The object type prefix of the run-time class ("Model::").
    DezString GetNameSpacePrefix() const;
    /// That prefix followed by the current name.
    DezString GetNameWithNameSpacePrefix() const;
    /// The part after the first "::", or the whole name when it has none.
    static DezString StripPrefix(const DezString& name) { return DezNameHandler::StripPrefix(name); }
    static DezString StripPrefix(const char* name) { return DezNameHandler::StripPrefix(name); }
    /// The part after the last ':', or the whole name when it has none.
    static DezString RemovePrefix(const char* name) { return DezNameHandler::RemovePrefix(name); }
    DezNameHandler& GetNameHandler() { return mName; }
    const DezNameHandler& GetNameHandler() const { return mName; }

    // User data.
    /// Replaces the pointer stored under `id`, or appends a new pair.
    void SetUserDataPtr(const uint64_t& id, void* data);
    /// The pointer stored under `id`; null when absent.
    void* GetUserDataPtr(const uint64_t& id) const;

    // Properties.
    /// Root of this instance's property page; every property of the object is below it.
    DezProperty mRootProperty;
    /// The root property of the class default page; invalid while the class has no page.
    DezProperty GetClassRootProperty() const;
    /// Stores the property's page as the class default page.
    void SetClassRootProperty(const DezProperty& property);
    /// Number of properties below the root (depth first; the root is not counted).
    int GetFlatPropertyCount() const;
    DezProperty GetFirstProperty() const { return mRootProperty.GetFirstDescendent(); }
    DezProperty GetNextProperty(const DezProperty& property) const
    {
        return mRootProperty.GetNextDescendent(property);
    }
    /// The property of that name below the root.
    DezProperty FindProperty(const char* name, bool caseSensitive = true) const
    {
        return mRootProperty.Find(name, caseSensitive);
    }
    DezProperty FindProperty(const char* name, const DezDataType& dataType, bool caseSensitive = true) const
    {
        return mRootProperty.Find(name, dataType, caseSensitive);
    }
    /// The property at a "|" path below the root.
    DezProperty FindPropertyHierarchical(const char* name, bool caseSensitive = true) const
    {
        return mRootProperty.FindHierarchical(name, caseSensitive);
    }
    /// Copies the other object's property tree into this one.
    void CopyPropertiesFrom(const DezObject& other);
    /// Every class property takes the class default again.
    void ResetProperties();

    // Copy and comparison.
    /// True when `other` is another object of exactly the same class.
    bool Copyable(const DezObject& other) const;
    /// Copies names and properties from an object of the same class; returns this object.
    virtual DezObject& Copy(const DezObject& other);
    /// A new object copied from this one (deep or reference); null for another type.
    virtual DezObject* Clone(ECloneType cloneType = eDeepClone, DezObject* container = nullptr,
                             void* set = nullptr) const;
    bool operator==(const DezObject& other) const;
    bool operator!=(const DezObject& other) const { return !(*this == other); }
    virtual int Compare(DezObject* /*other*/) { return 0; }

    // Content.
    virtual bool ContentWriteTo(DezStream& /*stream*/) const { return false; }
    virtual bool ContentReadFrom(const DezStream& /*stream*/) { return false; }
    virtual void Compact() {}
    virtual void ContentClear() {}
    /// The peripheral of the object's document; null without document.
    virtual DezPeripheral* GetPeripheral();
    /// 0 failure or no peripheral, 1 loaded now, 2 was loaded already.
    int ContentLoad();
    /// 0 failure, no peripheral or still locked; 1 unloaded now; 2 was not loaded.
    int ContentUnload();
    bool ContentIsLoaded() const { return GetObjectFlags(eContentLoaded); }
    bool ContentIsLocked() const { return mContentLockCount > 0; }
    void ContentIncrementLockCount() { ++mContentLockCount; }
    void ContentDecrementLockCount()
    {
        if (mContentLockCount > 0)
            --mContentLockCount;
    }

    // URL and localisation.
    virtual bool SetUrl(const char* url);
    virtual DezString GetUrl() const;
    virtual const char* Localize(const char* id, const char* defaultText = nullptr) const;

    // Connections: those of the root property.
    bool ConnectSrcObject(DezObject* object, DezConnection::EType type = DezConnection::eNone)
    {
        return mRootProperty.ConnectSrcObject(object, type);
    }
    bool ConnectDstObject(DezObject* object, DezConnection::EType type = DezConnection::eNone)
    {
        return mRootProperty.ConnectDstObject(object, type);
    }
    bool DisconnectSrcObject(DezObject* object) { return mRootProperty.DisconnectSrcObject(object); }
    bool DisconnectDstObject(DezObject* object) { return mRootProperty.DisconnectDstObject(object); }
    /// Disconnects the listed source objects in one pass over the source list (see DezProperty).
    int DisconnectSrcObjects(DezObject* const* objects, int count)
    {
        return mRootProperty.DisconnectSrcObjects(objects, count);
    }
    /// Disconnects each listed object from all its destination objects, one pass per
    /// destination: the way to take many members out of a long list at once.
    static void DisconnectFromDstObjects(DezObject* const* objects, int count);
    bool IsConnectedSrcObject(const DezObject* object) const
    {
        return mRootProperty.IsConnectedSrcObject(object);
    }
    bool IsConnectedDstObject(const DezObject* object) const
    {
        return mRootProperty.IsConnectedDstObject(object);
    }
    int GetSrcObjectCount() const { return mRootProperty.GetSrcObjectCount(); }
    int GetSrcObjectCount(const DezCriteria& criteria) const
    {
        return mRootProperty.GetSrcObjectCount(criteria);
    }
    DezObject* GetSrcObject(int index = 0) const { return mRootProperty.GetSrcObject(index); }
    DezObject* GetSrcObject(const DezCriteria& criteria, int index = 0) const
    {
        return mRootProperty.GetSrcObject(criteria, index);
    }
    DezObject* FindSrcObject(const char* name, int startIndex = 0) const
    {
        return mRootProperty.FindSrcObject(name, startIndex);
    }
    DezObject* FindSrcObject(const DezCriteria& criteria, const char* name, int startIndex = 0) const
    {
        return mRootProperty.FindSrcObject(criteria, name, startIndex);
    }
    bool DisconnectAllSrcObject() { return mRootProperty.DisconnectAllSrcObject(); }
    bool DisconnectAllSrcObject(const DezCriteria& criteria)
    {
        return mRootProperty.DisconnectAllSrcObject(criteria);
    }
    int GetDstObjectCount() const { return mRootProperty.GetDstObjectCount(); }
    int GetDstObjectCount(const DezCriteria& criteria) const
    {
        return mRootProperty.GetDstObjectCount(criteria);
    }
    DezObject* GetDstObject(int index = 0) const { return mRootProperty.GetDstObject(index); }
    DezObject* GetDstObject(const DezCriteria& criteria, int index = 0) const
    {
        return mRootProperty.GetDstObject(criteria, index);
    }
    DezObject* FindDstObject(const char* name, int startIndex = 0) const
    {
        return mRootProperty.FindDstObject(name, startIndex);
    }
    DezObject* FindDstObject(const DezCriteria& criteria, const char* name, int startIndex = 0) const
    {
        return mRootProperty.FindDstObject(criteria, name, startIndex);
    }
    bool DisconnectAllDstObject() { return mRootProperty.DisconnectAllDstObject(); }
    bool DisconnectAllDstObject(const DezCriteria& criteria)
    {
        return mRootProperty.DisconnectAllDstObject(criteria);
    }
    /// Class-typed forms: objects of class T or a descendant.
    template <class T> int GetSrcObjectCount() const;
    template <class T> T* GetSrcObject(int index = 0) const;
    template <class T> T* FindSrcObject(const char* name, int startIndex = 0) const;
    template <class T> bool DisconnectAllSrcObject();
    template <class T> int GetDstObjectCount() const;
    template <class T> T* GetDstObject(int index = 0) const;
    template <class T> T* FindDstObject(const char* name, int startIndex = 0) const;
    template <class T> bool DisconnectAllDstObject();
    /// Clears the root property's connection lists without telling the other ends.
    void WipeAllConnections();

    // References through inherited pages.
    bool IsAReferenceTo() const { return mRootProperty.GetHandle().IsAReferenceTo(); }
    DezObject* GetReferenceTo() const;
    int GetReferencedByCount() const { return mRootProperty.GetHandle().GetReferencedByCount(); }
    bool IsReferencedBy() const { return GetReferencedByCount() > 0; }
    DezObject* GetReferencedBy(int index) const;

    // Documents.
    /// The first destination that is a document; null when none.
    DezObject* GetDocument() const;
    /// The outermost document; this object when it is a document in none; else null.
    DezObject* GetRootDocument() const;
    /// The first destination that is a scene; null when none. Defined with the scene
    /// class in diviva/scenegraph/dezscene.cpp.
    DezScene* GetScene() const;
    /// The first destination that is a library; null when none.
    DezObject* GetParentLibrary() const;
    /// Joins the document (keeping a first document), or leaves it with null.
    virtual void SetDocument(DezObject* document);
    /// Answers a connection event; a false answer to a request refuses it.
    virtual bool ConnectNotify(const DezConnectEvent& event);

    // Shading implementations: destination objects of the implementation class. The two
    // look-ups below test the implementation class, so they are defined with it in
    // diviva/geometry/dezobjectimplementation.cpp.
    bool AddImplementation(DezObject* implementation);
    bool RemoveImplementation(DezObject* implementation);
    /// Takes it as default only when it is a connected destination.
    bool SetDefaultImplementation(DezObject* implementation);
    bool HasDefaultImplementation() const { return mDefaultImplementation != nullptr; }
    DezObject* GetDefaultImplementation() const { return mDefaultImplementation; }
    /// Number of implementations, or of those the filter matches.
    int GetImplementationCount(const DezImplementationFilter* filter = nullptr) const;
    /// The index-th implementation (among those the filter matches); null when fewer.
    DezObject* GetImplementation(int index, const DezImplementationFilter* filter = nullptr) const;

    // Notifications and messages.
    /// Base: true; for eSet emits DezObjectPropertyChanged to the listeners.
    bool PropertyNotify(EPropertyNotifyType type, DezProperty& property) override;
    /// Passes the message to the manager's message emitter (destroys it without manager).
    void EmitMessage(DezMessage* message) const;

    // The property owner seam.
    bool IsPropertyOwnerInitialized() const override { return GetObjectFlags(eInitialized); }
    const char* GetPropertyOwnerName() const override { return GetName(); }
    DezObject* GetPropertyOwnerObject() override { return this; }
    DezPropertyHandle GetPropertyOwnerRoot() const override { return mRootProperty.GetHandle(); }

    DezObject(const DezObject&) = delete;
    DezObject& operator=(const DezObject&) = delete;

protected:
    DezObject(DezManager& manager, const char* name);
    /// Releases only the members (names, root handle, listeners).
    ~DezObject() override;

    /// Gives the object its property page (inheriting from `from` when given).
    virtual void Construct(const DezObject* from);
    /// Declares the class properties; `forceSet` while the class page is first built.
    virtual void ConstructProperties(bool forceSet);
    /// Destroys the sources the manager allows, disconnects, frees the page. An
    /// override ends with its parent's Destruct: when Destroy runs it, the sources and
    /// the rest of this base work follow once the override has returned.
    virtual void Destruct(bool recursive);

    /// Creation through a class: the allocator's common body.
    template <class T>
    static DezObject* AllocateObject(DezManager& manager, const char* name, const DezObject* from)
    {
        // Release learns the block's size from GetObjectBlockBytes, which each class
        // declaration defines for its own class.
        static_assert(std::is_same_v<typename T::DeclaredObjectClass, T>,
                      "a class made by AllocateObject is declared with DEZ_OBJECT_DECLARE");
        constexpr size_t bytes = ObjectBlockBytes<T>();
        void* block = bytes != 0 ? AllocateBlock(manager, bytes) : DezMalloc(sizeof(T));
        T* object = nullptr;
        try
        {
            object = ::new (block) T(manager, name);
        }
        catch (...)
        {
            if (bytes != 0)
                FreeBlock(manager, block, bytes);
            else
                DezFree(block);
            throw;
        }
        object->Construct(from);
        object->SetObjectFlags(eInitialized, true);
        return object;
    }
    /// Creation through a manager or container (the two Create forms).
    static DezObject* CreateForClass(const DezClassId& classId, DezManager* manager, const char* name);
    static DezObject* CreateForClass(const DezClassId& classId, DezObject* container, const char* name);

    /// A block for an object of `bytes` from the manager's object slab.
    static void* AllocateBlock(DezManager& manager, size_t bytes);
    /// Gives a block of AllocateBlock back to the manager's object slab.
    static void FreeBlock(DezManager& manager, void* block, size_t bytes);
    /// Size of the slab block an object of class T lives in; 0 when it is a DezMalloc
    /// block of its own (a class aligned wider than the slab's blocks).
    template <class T> static constexpr size_t ObjectBlockBytes()
    {
        return alignof(T) <= DezObjectSlab::kGrain ? sizeof(T) : 0;
    }
    /// ObjectBlockBytes of the object's own class (each class declaration defines it).
    virtual size_t GetObjectBlockBytes() const { return ObjectBlockBytes<DezObject>(); }
    /// The class whose declaration defines GetObjectBlockBytes.
    using DeclaredObjectClass = DezObject;

private:
    friend class DezManager;

    /// The base work of Destruct after the sources: with `connections`, disconnects
    /// everything; then frees the user data and the page.
    void FinishDestruct(bool connections);
    /// Runs the destructor and frees the block.
    void Release();

    DezNameHandler mName;
    DezClassId mRuntimeClassId;
    struct UserDataPair
    {
        uint64_t mId;
        void* mData;
    };
    UserDataPair* mUserData;
    DezManager* mManager;
    DezObject* mDefaultImplementation;
    uint64_t mUniqueID;
    uint32_t mObjectFlags;
    int32_t mContentLockCount;
    int32_t mUserDataCount;
    /// Position in the manager's registry list; -1 while not registered.
    int32_t mRegistrySlot;
    /// Where the object's own property page lives: made with the object and ended
    /// by FinishDestruct, it costs no heap block of its own.
    alignas(void*) unsigned char mPageRoom[DezPropertyHandle::kPageRoomSize];

    static inline uint64_t sUniqueIDCounter = 0;
};

// Declares the class statics and the creation functions of a scene-model class.
#define DEZ_OBJECT_DECLARE(Class, Parent)                                                                    \
public:                                                                                                      \
    static ::diviva::DezClassId ClassId;                                                                     \
    static Class* Create(::diviva::DezManager* manager, const char* name);                                   \
    static Class* Create(::diviva::DezObject* container, const char* name);                                  \
    static ::diviva::DezObject* Allocate(::diviva::DezManager& manager, const char* name,                    \
                                         const ::diviva::DezObject* from);                                   \
    ::diviva::DezClassId GetClassId() const override                                                         \
    {                                                                                                        \
        return ClassId;                                                                                      \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    Class(::diviva::DezManager& manager, const char* name);                                                  \
    using ParentClass = Parent;                                                                              \
    using DeclaredObjectClass = Class;                                                                       \
    size_t GetObjectBlockBytes() const override                                                              \
    {                                                                                                        \
        return ObjectBlockBytes<Class>();                                                                    \
    }                                                                                                        \
    friend ::diviva::DezObject;                                                                              \
                                                                                                             \
private:

#define DEZ_ABSTRACT_OBJECT_DECLARE(Class, Parent)                                                           \
public:                                                                                                      \
    static ::diviva::DezClassId ClassId;                                                                     \
    ::diviva::DezClassId GetClassId() const override                                                         \
    {                                                                                                        \
        return ClassId;                                                                                      \
    }                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
    Class(::diviva::DezManager& manager, const char* name);                                                  \
    using ParentClass = Parent;                                                                              \
                                                                                                             \
private:

// Defines ClassId, the two Create functions and the allocator (the constructor is the class's own).
#define DEZ_OBJECT_IMPLEMENT(Class)                                                                          \
    ::diviva::DezClassId Class::ClassId;                                                                     \
    Class* Class::Create(::diviva::DezManager* manager, const char* name)                                    \
    {                                                                                                        \
        return static_cast<Class*>(CreateForClass(ClassId, manager, name));                                  \
    }                                                                                                        \
    Class* Class::Create(::diviva::DezObject* container, const char* name)                                   \
    {                                                                                                        \
        return static_cast<Class*>(CreateForClass(ClassId, container, name));                                \
    }                                                                                                        \
    ::diviva::DezObject* Class::Allocate(::diviva::DezManager& manager, const char* name,                    \
                                         const ::diviva::DezObject* from)                                    \
    {                                                                                                        \
        return AllocateObject<Class>(manager, name, from);                                                   \
    }

#define DEZ_ABSTRACT_OBJECT_IMPLEMENT(Class) ::diviva::DezClassId Class::ClassId;

} // namespace diviva

#include "diviva/objects/dezobject_inl.h"
