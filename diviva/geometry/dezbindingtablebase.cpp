/*
 * Keeps a table's entries in one array and finds them by scanning it from the front, comparing
 * names byte for byte. New entries go to the end, so position decides which of two equal names is
 * found. Copying replaces the whole list instead of merging.
 */
#include "diviva/geometry/dezbindingtablebase.h"

#include <cstring>

namespace diviva
{

DEZ_ABSTRACT_OBJECT_IMPLEMENT(DezBindingTableBase)

DezBindingTableBase::DezBindingTableBase(DezManager& manager, const char* name) : DezObject(manager, name) {}

DezBindingTableBase* DezBindingTableBase::Create(DezManager* manager, const char* name)
{
    return static_cast<DezBindingTableBase*>(CreateForClass(ClassId, manager, name));
}

DezBindingTableBase* DezBindingTableBase::Create(DezObject* container, const char* name)
{
    return static_cast<DezBindingTableBase*>(CreateForClass(ClassId, container, name));
}

DezBindingTableEntry& DezBindingTableBase::AddNewEntry()
{
    mEntries.PushBack(DezBindingTableEntry());
    return mEntries.Back();
}

// A null name finds nothing, while an empty one matches the first entry whose source is empty,
// such as a fresh one from AddNewEntry.
const DezBindingTableEntry* DezBindingTableBase::GetEntryForSource(const char* name) const
{
    if (!name)
        return nullptr;
    for (const DezBindingTableEntry& entry : mEntries)
        if (std::strcmp(entry.GetSource(), name) == 0)
            return &entry;
    return nullptr;
}

const DezBindingTableEntry* DezBindingTableBase::GetEntryForDestination(const char* name) const
{
    if (!name)
        return nullptr;
    for (const DezBindingTableEntry& entry : mEntries)
        if (std::strcmp(entry.GetDestination(), name) == 0)
            return &entry;
    return nullptr;
}

DezObject& DezBindingTableBase::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    const DezBindingTableBase& table = static_cast<const DezBindingTableBase&>(other);
    DezDynamicArray<DezBindingTableEntry> entries(table.mEntries.Size());
    for (const DezBindingTableEntry& entry : table.mEntries)
    {
        entries.PushBack(entry);
        // Copying an entry carries its user-data pointer along, so the pointer is cleared on the
        // new copy, not on the const source.
        entries.Back().SetUserDataPtr(nullptr);
    }
    // Built aside first so that a failed allocation leaves this table as it was.
    mEntries.Swap(entries);
    return *this;
}

} // namespace diviva
