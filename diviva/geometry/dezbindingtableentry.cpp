/*
 * Stores the names and types of an entry's two sides, turning a null argument into an empty
 * string.
 */
#include "diviva/geometry/dezbindingtableentry.h"

#include "diviva/geometry/dezentryview.h"

namespace diviva
{

DezBindingTableEntry::DezBindingTableEntry() : mUserDataPtr(nullptr)
{
    // The views are built only for what their constructors do to this entry's two sides.
    DezEntryView source(this, true, true);
    DezEntryView destination(this, false, true);
}

void DezBindingTableEntry::SetSource(const char* source)
{
    mSource = source ? source : "";
}

void DezBindingTableEntry::SetDestination(const char* destination)
{
    mDestination = destination ? destination : "";
}

void DezBindingTableEntry::SetEntryType(const char* type, bool asSource)
{
    (asSource ? mSourceType : mDestinationType) = type ? type : "";
}

} // namespace diviva
