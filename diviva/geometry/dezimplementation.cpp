/*
 * Describes a shading object's realisation through string properties and connected tables and
 * operators. ConstructProperties creates the properties with their defaults, and the AddNew
 * methods create an object, fill its target properties and connect it as a source. Lookups then
 * walk those connections in order and compare the properties, so no separate list has to be kept
 * in step. The root table is not stored either: it is found on each request from the current root
 * binding name.
 */
#include "diviva/geometry/dezimplementation.h"

#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/objects/dezclassregistry.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace diviva
{

// These strings are the keys under which ConstructProperties creates the properties; GetConstants
// looks up its compound by the same sConstants.
const char* DezImplementation::sLanguage = "ShaderLanguage";
const char* DezImplementation::sLanguageVersion = "ShaderLanguageVersion";
const char* DezImplementation::sRenderAPI = "RenderAPI";
const char* DezImplementation::sRenderAPIVersion = "RenderAPIVersion";
const char* DezImplementation::sRootBindingName = "RootBindingName";
const char* DezImplementation::sConstants = "Constants";

const char* DezImplementation::sDefaultLanguage = "MentalRaySL";
const char* DezImplementation::sDefaultLanguageVersion = "";
const char* DezImplementation::sDefaultRenderAPI = "MentalRay";
const char* DezImplementation::sDefaultRenderAPIVersion = "";
const char* DezImplementation::sDefaultRootBindingName = "";

namespace
{

// Process-wide numbering of the tables and operators made by an implementation
// (one conversion per process at a time, so not locked).
uint64_t sTableCounter = 1;
// Counted apart from the tables, so a table and an operator for one target can bear the same
// number. All implementations in the process share both counters.
uint64_t sOperatorCounter = 1;

// Uses the counter's value and then advances it: "Phong" with the counter at 3 gives "Phong 3" and
// leaves 4. A null target name counts as empty, so the result starts with the space.
DezString NumberedName(const char* targetName, uint64_t& counter)
{
    // The largest 64-bit number has 20 digits, so the conversion fits. to_chars writes no
    // terminator, which is why the length is passed on below.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof(digits), counter++);
    DezString name(targetName ? targetName : "");
    name += ' ';
    name += DezString(digits, static_cast<size_t>(end.ptr - digits));
    return name;
}

// An invalid property equals nothing. The temporary string from Get lives until the whole
// expression ends, so its buffer holds during strcmp. The text must not be null; the lookups test
// that before calling.
bool StringPropertyEquals(const DezProperty& property, const char* text)
{
    return property.IsValid() && std::strcmp(property.Get<DezString>().Buffer(), text) == 0;
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezImplementation)

DezImplementation::DezImplementation(DezManager& manager, const char* name) : DezObject(manager, name) {}

// Each StaticInit ties a member to the property of its name, with the default wrapped in a
// DezString to fit the member's type. The base class goes first, so its properties exist before
// these.
void DezImplementation::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Language.StaticInit(this, sLanguage, DezStringDT, DezString(sDefaultLanguage), forceSet);
    LanguageVersion.StaticInit(this, sLanguageVersion, DezStringDT, DezString(sDefaultLanguageVersion),
                               forceSet);
    RenderAPI.StaticInit(this, sRenderAPI, DezStringDT, DezString(sDefaultRenderAPI), forceSet);
    RenderAPIVersion.StaticInit(this, sRenderAPIVersion, DezStringDT, DezString(sDefaultRenderAPIVersion),
                                forceSet);
    RootBindingName.StaticInit(this, sRootBindingName, DezStringDT, DezString(sDefaultRootBindingName),
                               forceSet);
    // The constants' compound: no value and no flag of its own.
    DezProperty::Create(this, DezCompoundDT, sConstants, "", true);
}

DezProperty DezImplementation::GetConstants() const
{
    return mRootProperty.Find(sConstants);
}

// ---- tables

DezBindingTable* DezImplementation::AddNewTable(const char* targetName, const char* targetType)
{
    // The number is used up even if the creation below fails, so the numbers of existing tables
    // can have gaps.
    const DezString name = NumberedName(targetName, sTableCounter);
    DezObject* document = GetDocument();
    DezBindingTable* table = document ? DezBindingTable::Create(document, name.Buffer())
                                      : DezBindingTable::Create(GetDezManager(), name.Buffer());
    if (!table)
        return nullptr;
    // The object name carries the number, while TargetName keeps the plain text.
    // GetTableByTargetName compares the latter, so callers search without the number.
    table->TargetName.Set(DezString(targetName ? targetName : ""), true);
    table->TargetType.Set(DezString(targetType ? targetType : ""), true);
    ConnectSrcObject(table, DezConnection::eNone);
    return table;
}

int DezImplementation::GetTableCount() const
{
    return GetSrcObjectCount<DezBindingTable>();
}

DezBindingTable* DezImplementation::GetTable(int index)
{
    return GetSrcObject<DezBindingTable>(index);
}

const DezBindingTable* DezImplementation::GetTable(int index) const
{
    return GetSrcObject<DezBindingTable>(index);
}

// Several tables may share a target name; the one connected first wins. A null name finds nothing,
// not even a table with an empty target name.
DezBindingTable* DezImplementation::GetTableByTargetName(const char* name)
{
    if (!name)
        return nullptr;
    const int count = GetTableCount();
    for (int i = 0; i < count; ++i)
    {
        DezBindingTable* table = GetTable(i);
        if (table && StringPropertyEquals(table->TargetName, name))
            return table;
    }
    return nullptr;
}

const DezBindingTable* DezImplementation::GetTableByTargetName(const char* name) const
{
    // Casting const away works here because the non-const lookup only reads.
    return const_cast<DezImplementation*>(this)->GetTableByTargetName(name);
}

DezBindingTable* DezImplementation::GetTableByTargetType(const char* type)
{
    if (!type)
        return nullptr;
    const int count = GetTableCount();
    for (int i = 0; i < count; ++i)
    {
        DezBindingTable* table = GetTable(i);
        if (table && StringPropertyEquals(table->TargetType, type))
            return table;
    }
    return nullptr;
}

const DezBindingTable* DezImplementation::GetTableByTargetType(const char* type) const
{
    return const_cast<DezImplementation*>(this)->GetTableByTargetType(type);
}

DezBindingTable* DezImplementation::GetRootTable()
{
    // The local copy keeps the buffer alive for the whole search.
    const DezString root = RootBindingName.Get();
    return GetTableByTargetName(root.Buffer());
}

const DezBindingTable* DezImplementation::GetRootTable() const
{
    return const_cast<DezImplementation*>(this)->GetRootTable();
}

// ---- operators

DezBindingOperator* DezImplementation::AddNewBindingOperator(const char* targetName, const char* functionName)
{
    // Tested before a number is taken, so a call without a manager does not advance the counter.
    // Unlike a table, an operator is created in the manager even when the implementation has a
    // document.
    DezManager* manager = GetDezManager();
    if (!manager)
        return nullptr;
    const DezString name = NumberedName(targetName, sOperatorCounter);
    DezBindingOperator* op = DezBindingOperator::Create(manager, name.Buffer());
    if (!op)
        return nullptr;
    op->FunctionName.Set(DezString(functionName ? functionName : ""), true);
    op->TargetName.Set(DezString(targetName ? targetName : ""), true);
    ConnectSrcObject(op, DezConnection::eNone);
    return op;
}

int DezImplementation::GetBindingOperatorCount() const
{
    return GetSrcObjectCount<DezBindingOperator>();
}

// Stops at the first match in connection order, so a later operator for the same target is hidden
// by an earlier one.
DezBindingOperator* DezImplementation::GetOperatorByTargetName(const char* name) const
{
    if (!name)
        return nullptr;
    for (int i = 0, n = GetBindingOperatorCount(); i < n; ++i)
    {
        DezBindingOperator* op = GetSrcObject<DezBindingOperator>(i);
        if (StringPropertyEquals(op->TargetName, name))
            return op;
    }
    return nullptr;
}

} // namespace diviva
