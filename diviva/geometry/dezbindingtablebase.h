// DezBindingTableBase: the ordered entries shared by binding tables and operators.
//
// Entries are stored by value, contiguously, in insertion order. Adding an entry
// may move the others: a pointer or reference to an entry is valid only until
// the next AddNewEntry or Copy of its table.
#pragma once

#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/objects/dezdynamicarray.h"
#include "diviva/objects/dezobject.h"

#include <cstddef>

namespace diviva
{

class DezBindingTableBase : public DezObject
{
    // Registered without an allocator: Create answers null.
    DEZ_ABSTRACT_OBJECT_DECLARE(DezBindingTableBase, DezObject)

public:
    /// Always null: the class cannot create objects.
    static DezBindingTableBase* Create(DezManager* manager, const char* name);
    /// Always null: the class cannot create objects.
    static DezBindingTableBase* Create(DezObject* container, const char* name);

    /// Appends a default entry and returns it.
    DezBindingTableEntry& AddNewEntry();
    size_t GetEntryCount() const { return mEntries.Size(); }
    /// The entry at the index; the index must be below GetEntryCount().
    DezBindingTableEntry& GetEntry(size_t index) { return mEntries[index]; }
    const DezBindingTableEntry& GetEntry(size_t index) const { return mEntries[index]; }
    /// The first entry whose source is `name` (byte comparison); null when none.
    const DezBindingTableEntry* GetEntryForSource(const char* name) const;
    /// The first entry whose destination is `name`; null when none.
    const DezBindingTableEntry* GetEntryForDestination(const char* name) const;

    /// From a table of the same class: the properties, then copies of its entries
    /// in order with their user-data pointers cleared. Returns this object.
    DezObject& Copy(const DezObject& other) override;

private:
    DezDynamicArray<DezBindingTableEntry> mEntries;
};

} // namespace diviva
