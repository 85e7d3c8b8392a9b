// The class registry: every class record by name (process-wide) and by DEZ file
// type and sub-type name (one index per manager).
//
// The name registry is shared by all managers: the first manager fills it with the
// built-in classes (dezbuiltinclasses.h), the last one empties it. Each manager owns
// a DezClassTypeNameIndex through which the DEZ readers choose the class of an object
// read from a file; it holds the classes registered through that manager. For both,
// the first class registered under a key wins and later ones stay outside.
//
// The manager's registry operations (Internal_RegisterDezClass, FindClass,
// FindDezFileClass, GetDezClassCount, GetNextDezClass, Internal_OverrideDezClass,
// Internal_UnregisterDezClass) forward to the functions here; unregistration first
// destroys the live objects of the class, which only the manager can do.
#pragma once

#include "diviva/objects/dezclassid.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace diviva
{

/// Class records by (own DEZ file type name, DEZ file sub-type name), compared byte
/// for byte; a null name reads as empty. Hashed: a look-up costs the length of the
/// two names. The index keeps its own copy of each key, so renaming a record's type
/// later does not disturb it.
class DezClassTypeNameIndex
{
public:
    DezClassTypeNameIndex() = default;
    DezClassTypeNameIndex(const DezClassTypeNameIndex&) = delete;
    DezClassTypeNameIndex& operator=(const DezClassTypeNameIndex&) = delete;
    /// Lets go of every record it holds (the records themselves stay).
    ~DezClassTypeNameIndex();

    /// Indexes the class under its own type and sub-type names; false for the null
    /// id, for a record already held by an index, or when the pair is taken.
    bool Insert(const DezClassId& id);
    /// The class indexed under the pair; the null id when none.
    DezClassId Find(const char* dezFileTypeName, const char* dezFileSubTypeName) const;
    /// Drops the entry when it holds this very record; false otherwise.
    bool Remove(const DezClassId& id);
    /// Number of indexed classes.
    int GetCount() const { return static_cast<int>(mEntries.size()); }

private:
    struct KeyView
    {
        std::string_view type;
        std::string_view subType;
    };
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(const std::string& key) const;
        size_t operator()(const KeyView& key) const;
    };
    struct Equal
    {
        using is_transparent = void;
        bool operator()(const std::string& a, const std::string& b) const { return a == b; }
        bool operator()(const std::string& a, const KeyView& b) const;
        bool operator()(const KeyView& a, const std::string& b) const { return (*this)(b, a); }
    };
    /// Key text: type name, a NUL, sub-type name (names never hold a NUL).
    std::unordered_map<std::string, DezClassIdInfo*, Hash, Equal> mEntries;
};

/// The process-wide registry of classes by name.
namespace DezClassRegistry
{

/// Registration: builds a new record, enters it into the name registry unless a
/// class of that name is there, and into `index` (when given and the type name is
/// not null) unless the pair is taken. Returns the new id in every case; a record
/// kept out of the name registry by an older one of that name is still freed by
/// Release.
DezClassId Register(DezClassTypeNameIndex* index, const char* name, const DezClassId& parent,
                    DezObjectAllocator allocator, const char* dezFileTypeName,
                    const char* dezFileSubTypeName);
/// Enters an existing record by its name; false for the null id. Nothing happens,
/// and the answer is still true, when a class of that name is there.
bool Register(const DezClassId& id);
/// Replaces the class's allocator and returns the same id.
DezClassId Override(DezClassId id, DezObjectAllocator allocator);
/// Removes the record from the name registry and from the type-name index that
/// holds it, only where they hold this very record, then destroys it and makes
/// `id` null. The caller has destroyed the class's objects first.
void Unregister(DezClassId& id);

/// The registered class of that name (byte-wise, case-sensitive); null id when none.
DezClassId Find(const char* name);
/// Number of classes in the name registry.
int GetCount();
/// For the null id, the first class in name order; otherwise the class after it in
/// name order. The null id after the last one, or when `id` is not the registered
/// record of its name.
DezClassId GetNext(const DezClassId& id);

/// Destroys every record: the registered ones and those kept out by an older one
/// of the same name. The last manager calls it through ClassRelease.
void Release();

/// Takes a record out of every registry structure that holds it (name registry,
/// type-name index, built-in static ids). DezClassId::Destroy calls it, so no
/// registry entry ever outlives its record.
void Detach(DezClassIdInfo* info);

} // namespace DezClassRegistry

} // namespace diviva
