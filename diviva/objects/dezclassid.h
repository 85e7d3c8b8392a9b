// DezClassId: the run-time class record of a scene-model class and the value handle to it.
//
// Every scene-model class has one record (DezClassIdInfo): its name, parent class,
// allocator, the type and sub-type names under which its objects are stored in DEZ
// files, the prefix written in front of object names in files, the class default
// property page and a count of live instances. DezClassId is one pointer to such a
// record; copying an id never copies the record. Records are made with the
// five-argument constructor and freed only by Destroy, which the class registry
// calls (dezclassregistry.h).
#pragma once

#include "diviva/objects/dezstring.h"

#include <cstdint>

namespace diviva
{

class DezManager;
class DezObject;
class DezPropertyPage;
class DezClassTypeNameIndex;

/// Creates an object of a class for a manager, with a name and, for clones, the
/// object whose properties the new one inherits (null otherwise). Returns null when
/// it refuses.
using DezObjectAllocator = DezObject* (*)(DezManager& manager, const char* name, const DezObject* from);

/// The class record. Allocated through the allocation hooks by the five-argument
/// DezClassId constructor; freed by DezClassId::Destroy.
struct DezClassIdInfo
{
    DezString mName;                         ///< class name, e.g. "DezNode"
    DezClassIdInfo* mParent = nullptr;       ///< null for the root class DezObject
    DezObjectAllocator mAllocator = nullptr; ///< null for an abstract class
    DezString mDezFileTypeName;              ///< empty when none was given
    DezString mDezFileSubTypeName;           ///< empty when none was given
    DezString mObjectTypePrefix;             ///< "Model::" style prefix; empty until set
    /// Class default property page, built by the first instance of the class and
    /// destroyed with the last one; null while no instance exists.
    DezPropertyPage* mClassRootPage = nullptr;
    int32_t mInstanceCount = 0; ///< live instances
    /// Live instances of the class and of every class below it, plus every object
    /// ever given this class as its run-time class: never below the number of objects
    /// a class query can match, so a zero proves that none exists.
    int32_t mInstancesBelow = 0;
    /// The manager's type-name index that holds this record, if any; lets the
    /// registry drop the entry before the record dies, whichever manager asks.
    DezClassTypeNameIndex* mTypeIndex = nullptr;
};

/// Value handle to a class record; the null id points to none.
class DezClassId
{
public:
    /// The null id.
    DezClassId() = default;
    /// An id for an existing record.
    explicit DezClassId(DezClassIdInfo* info) : mInfo(info) {}
    /// A new record: the name and type names copied (null gives empty), the
    /// parent's record, the allocator, an empty prefix, no class page and no
    /// instance. The record is not registered anywhere.
    DezClassId(const char* name, const DezClassId& parent, DezObjectAllocator allocator,
               const char* dezFileTypeName = nullptr, const char* dezFileSubTypeName = nullptr);

    /// Takes the record out of the registry structures that hold it, frees it and
    /// makes this id null. The class page is not touched: it dies with the last
    /// instance. Other copies of the id are left dangling, so only the registry
    /// calls this, once the class has no instance left.
    void Destroy();

    /// True when the id points to a record.
    bool IsValid() const { return mInfo != nullptr; }
    /// The record, null for the null id.
    DezClassIdInfo* GetClassIdInfo() const { return mInfo; }

    /// The class name; empty for the null id.
    const char* GetName() const;
    /// The parent class; null for DezObject and for the null id.
    DezClassId GetParent() const;

    /// An object made by the class's allocator; null for the null id or an abstract class.
    DezObject* Create(DezManager& manager, const char* name, const DezObject* from) const;
    /// Replaces the allocator; false for the null id.
    bool Override(DezObjectAllocator allocator);

    /// True when `other` is this class or one of its ancestors. Inline: every filtered
    /// connection query and every connection made asks it, often several times.
    bool Is(const DezClassId& other) const
    {
        for (const DezClassIdInfo* c = mInfo; c; c = c->mParent)
            if (c == other.mInfo)
                return true;
        return false;
    }

    /// Store the DEZ file type and sub-type names; false for the null id.
    bool SetDezFileTypeName(const char* name);
    bool SetDezFileSubTypeName(const char* name);
    /// The own DEZ file type name; when it is empty and askParent is set, the
    /// nearest ancestor's. Empty when none has one.
    const char* GetDezFileTypeName(bool askParent = false) const;
    /// The own DEZ file sub-type name (never inherited).
    const char* GetDezFileSubTypeName() const;

    /// Stores the object type prefix.
    void SetObjectTypePrefix(const char* prefix);
    /// The prefix of the nearest class, starting with this one, that has one.
    const char* GetObjectTypePrefix() const;

    /// The slot of the class default property page; null for the null id.
    DezPropertyPage** GetRootClassDefaultPropertyPage() const;

    /// Count one more / one fewer live instance; the new count (0 for the null id).
    int ClassInstanceIncRef();
    int ClassInstanceDecRef();
    /// The live instance count (0 for the null id).
    int GetInstanceRef() const;
    /// Whether an object whose run-time class is this class or one below it may
    /// exist: false proves that none does (true for the null id).
    bool MayHaveInstancesBelow() const { return !mInfo || mInfo->mInstancesBelow > 0; }
    /// Notes an object given this class as its run-time class (for
    /// MayHaveInstancesBelow); never taken back.
    void NoteRuntimeInstance();

    /// Identity of the records.
    bool operator==(const DezClassId& other) const { return mInfo == other.mInfo; }
    bool operator!=(const DezClassId& other) const { return mInfo != other.mInfo; }

private:
    DezClassIdInfo* mInfo = nullptr;
};

/// Orders records by strcmp of their names.
struct DezClassIdCompareName
{
    int operator()(const DezClassId& a, const DezClassId& b) const;
};

/// Orders records by strcmp of their own DEZ file type names, then sub-type names.
struct DezClassIdCompareTypeName
{
    int operator()(const DezClassId& a, const DezClassId& b) const;
};

} // namespace diviva
