// DezBindingTable: a binding table with its target and the locations of its code
// and description.
#pragma once

#include "diviva/geometry/dezbindingtablebase.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezBindingTable : public DezBindingTableBase
{
    DEZ_OBJECT_DECLARE(DezBindingTable, DezBindingTableBase)

public:
    // Property names.
    static const char* sTargetName;
    static const char* sTargetType;
    static const char* sCodeAbsoluteURL;
    static const char* sCodeRelativeURL;
    static const char* sCodeTAG;
    static const char* sDescAbsoluteURL;
    static const char* sDescRelativeURL;
    static const char* sDescTAG;

    // Defaults ("shader" for both tags, empty for the rest).
    static const char* sDefaultTargetName;
    static const char* sDefaultTargetType;
    static const char* sDefaultCodeAbsoluteURL;
    static const char* sDefaultCodeRelativeURL;
    static const char* sDefaultCodeTAG;
    static const char* sDefaultDescAbsoluteURL;
    static const char* sDefaultDescRelativeURL;
    static const char* sDefaultDescTAG;

    /// Name of what the table binds (a shader, a root ...).
    DezPropertyT<DezString> TargetName;
    /// Kind of the target.
    DezPropertyT<DezString> TargetType;
    DezPropertyT<DezString> DescRelativeURL;
    DezPropertyT<DezString> DescAbsoluteURL;
    DezPropertyT<DezString> DescTAG;
    DezPropertyT<DezString> CodeRelativeURL;
    DezPropertyT<DezString> CodeAbsoluteURL;
    DezPropertyT<DezString> CodeTAG;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
