/*
 * Gives a binding table its properties, pairing each member with a name, a data type and a
 * default. ConstructProperties lets the base class build its own properties first, then
 * initializes the ones declared here. The entries live in the base class and are not touched.
 */
#include "diviva/geometry/dezbindingtable.h"

#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

// Pointers to literals are set before any dynamic initialization, so these names are ready even
// for code that runs while other globals are being constructed.
const char* DezBindingTable::sTargetName = "TargetName";
const char* DezBindingTable::sTargetType = "TargetType";
const char* DezBindingTable::sCodeAbsoluteURL = "CodeAbsoluteURL";
const char* DezBindingTable::sCodeRelativeURL = "CodeRelativeURL";
const char* DezBindingTable::sCodeTAG = "CodeTAG";
const char* DezBindingTable::sDescAbsoluteURL = "DescAbsoluteURL";
const char* DezBindingTable::sDescRelativeURL = "DescRelativeURL";
const char* DezBindingTable::sDescTAG = "DescTAG";

const char* DezBindingTable::sDefaultTargetName = "";
const char* DezBindingTable::sDefaultTargetType = "";
const char* DezBindingTable::sDefaultCodeAbsoluteURL = "";
const char* DezBindingTable::sDefaultCodeRelativeURL = "";
const char* DezBindingTable::sDefaultCodeTAG = "shader";
const char* DezBindingTable::sDefaultDescAbsoluteURL = "";
const char* DezBindingTable::sDefaultDescRelativeURL = "";
const char* DezBindingTable::sDefaultDescTAG = "shader";

DEZ_OBJECT_IMPLEMENT(DezBindingTable)

DezBindingTable::DezBindingTable(DezManager& manager, const char* name) : DezBindingTableBase(manager, name)
{
}

// Passes forceSet on unchanged, so inherited properties and the ones here follow the same choice.
void DezBindingTable::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    TargetName.StaticInit(this, sTargetName, DezStringDT, DezString(sDefaultTargetName), forceSet);
    TargetType.StaticInit(this, sTargetType, DezStringDT, DezString(sDefaultTargetType), forceSet);
    // The four URL properties use DezXRefUrlDT as their data type although the value is still a
    // DezString; target name, target type and tags use DezStringDT.
    CodeAbsoluteURL.StaticInit(this, sCodeAbsoluteURL, DezXRefUrlDT, DezString(sDefaultCodeAbsoluteURL),
                               forceSet);
    CodeRelativeURL.StaticInit(this, sCodeRelativeURL, DezXRefUrlDT, DezString(sDefaultCodeRelativeURL),
                               forceSet);
    CodeTAG.StaticInit(this, sCodeTAG, DezStringDT, DezString(sDefaultCodeTAG), forceSet);
    DescAbsoluteURL.StaticInit(this, sDescAbsoluteURL, DezXRefUrlDT, DezString(sDefaultDescAbsoluteURL),
                               forceSet);
    DescRelativeURL.StaticInit(this, sDescRelativeURL, DezXRefUrlDT, DezString(sDefaultDescRelativeURL),
                               forceSet);
    DescTAG.StaticInit(this, sDescTAG, DezStringDT, DezString(sDefaultDescTAG), forceSet);
}

} // namespace diviva
