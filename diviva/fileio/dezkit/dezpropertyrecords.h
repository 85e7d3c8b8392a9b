// The parts of a property record that the DEZ 6 and DEZ 7 readers read alike: the
// flag letters, and what follows the flags (the value and a user property's enum
// items or limits). Each generation says in a small table where it differs.
#pragma once

#include "diviva/fileio/dezkit/dezreadershared.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezproperty.h"

namespace diviva
{

class DezIO;

/// The flags a property record's flag text names.
struct DezPropertyRecordFlags
{
    bool animatable = false; ///< "A"
    bool animated = false;   ///< "+"
    bool user = false;       ///< "U"
    bool hidden = false;     ///< "H"
    bool attribute = false;  ///< "N": the property belongs to the node's attribute
    int lock = 0;            ///< "L" and the digit after it
    int mute = 0;            ///< "M" and the digit after it
};

/// The flags of a record's flag text; unknown letters are passed over.
DezPropertyRecordFlags DezScanPropertyFlags(const char* text);

/// The mask character of a lock or mute letter: "1".."9", "a".."e"; 15 otherwise.
int DezGetFlagsFromChar(char c);

/// Where the generations read the rest of a property record differently.
struct DezPropertyRecordRules
{
    /// Empty items of an enum list ("a~~b") are added as empty names, else passed over.
    bool keepEmptyEnumItems = false;
    /// A user property's limits are read as the value's own kind (see DezReadPropertyLimits).
    bool limitsOwnKind = false;
};

/// Adds the "~"-separated enum items to the property; a separator at the very end
/// adds none, an empty list adds none.
void DezAddEnumItems(DezProperty& property, const char* items, bool keepEmptyItems);

/// Reads what follows a record's flags: the value (none for event, action and compound
/// types) and, for a `user` property that is valid, its enum items or its limits. A
/// value of an invalid property is read into a throwaway.
void DezReadPropertyRecordRest(DezIO& io, DezProperty& property, const DezDataType& dataType, bool user,
                               const DezPropertyValueRead& how, const DezPropertyRecordRules& rules);

} // namespace diviva
