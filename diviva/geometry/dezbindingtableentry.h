// DezBindingTableEntry: one binding of a binding table.
//
// An entry ties a source to a destination. Each side is a name and the type of
// the entry view that interprets it (a property, a constant, a semantic, an
// operator); entry views (dezentryview.h) read and write a side through its type.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezBindingTableEntry
{
public:
    /// Empty source and destination, both sides of the unknown entry type, no user data.
    DezBindingTableEntry();
    DezBindingTableEntry(const DezBindingTableEntry& other) = default;
    DezBindingTableEntry& operator=(const DezBindingTableEntry& other) = default;
    /// Moves keep growing tables from copying every name.
    DezBindingTableEntry(DezBindingTableEntry&& other) noexcept = default;
    DezBindingTableEntry& operator=(DezBindingTableEntry&& other) noexcept = default;
    ~DezBindingTableEntry() = default;

    /// Null gives an empty name.
    void SetSource(const char* source);
    const char* GetSource() const { return mSource.Buffer(); }
    void SetDestination(const char* destination);
    const char* GetDestination() const { return mDestination.Buffer(); }

    /// The entry-view type of the source side (asSource) or of the destination side.
    void SetEntryType(const char* type, bool asSource);
    const char* GetEntryType(bool asSource) const
    {
        return asSource ? mSourceType.Buffer() : mDestinationType.Buffer();
    }

    /// A pointer for the caller's use; copies carry it along.
    void SetUserDataPtr(void* data) { mUserDataPtr = data; }
    void* GetUserDataPtr() { return mUserDataPtr; }
    const void* GetUserDataPtr() const { return mUserDataPtr; }

private:
    DezString mSource;
    DezString mDestination;
    DezString mSourceType;
    DezString mDestinationType;
    void* mUserDataPtr;
};

} // namespace diviva
