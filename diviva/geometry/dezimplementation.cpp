#include "diviva/geometry/dezimplementation.h"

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
uint64_t sOperatorCounter = 1;

const char* const kOperatorClassName = "DezBindingOperator";
const char* const kOperatorFunctionName = "FunctionName";
const char* const kOperatorTargetName = "TargetName";

DezString NumberedName(const char* targetName, uint64_t& counter)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof(digits), counter++);
    DezString name(targetName ? targetName : "");
    name += ' ';
    name += DezString(digits, static_cast<size_t>(end.ptr - digits));
    return name;
}

bool StringPropertyEquals(const DezProperty& property, const char* text)
{
    return property.IsValid() && std::strcmp(property.Get<DezString>().Buffer(), text) == 0;
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezImplementation)

DezImplementation::DezImplementation(DezManager& manager, const char* name) : DezObject(manager, name) {}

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
    const DezString name = NumberedName(targetName, sTableCounter);
    DezObject* document = GetDocument();
    DezBindingTable* table = document ? DezBindingTable::Create(document, name.Buffer())
                                      : DezBindingTable::Create(GetDezManager(), name.Buffer());
    if (!table)
        return nullptr;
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
    const DezString root = RootBindingName.Get();
    return GetTableByTargetName(root.Buffer());
}

const DezBindingTable* DezImplementation::GetRootTable() const
{
    return const_cast<DezImplementation*>(this)->GetRootTable();
}

// ---- operators

DezObject* DezImplementation::AddNewBindingOperator(const char* targetName, const char* functionName)
{
    DezManager* manager = GetDezManager();
    const DezClassId operatorClass = DezClassRegistry::Find(kOperatorClassName);
    if (!manager || !operatorClass.IsValid())
        return nullptr;
    const DezString name = NumberedName(targetName, sOperatorCounter);
    DezObject* op = manager->CreateNewObjectFromClassId(operatorClass, name.Buffer());
    if (!op)
        return nullptr;
    const DezProperty function = op->FindProperty(kOperatorFunctionName);
    if (function.IsValid())
        DezProperty(function).Set(DezString(functionName ? functionName : ""), true);
    const DezProperty target = op->FindProperty(kOperatorTargetName);
    if (target.IsValid())
        DezProperty(target).Set(DezString(targetName ? targetName : ""), true);
    ConnectSrcObject(op, DezConnection::eNone);
    return op;
}

int DezImplementation::GetBindingOperatorCount() const
{
    const DezClassId operatorClass = DezClassRegistry::Find(kOperatorClassName);
    if (!operatorClass.IsValid())
        return 0;
    return GetSrcObjectCount(DezCriteria::ObjectType(operatorClass));
}

DezObject* DezImplementation::GetOperatorByTargetName(const char* name) const
{
    const DezClassId operatorClass = DezClassRegistry::Find(kOperatorClassName);
    if (!name || !operatorClass.IsValid())
        return nullptr;
    const DezCriteria criteria = DezCriteria::ObjectType(operatorClass);
    const int count = GetSrcObjectCount(criteria);
    for (int i = 0; i < count; ++i)
    {
        DezObject* op = GetSrcObject(criteria, i);
        if (op && StringPropertyEquals(op->FindProperty(kOperatorTargetName), name))
            return op;
    }
    return nullptr;
}

} // namespace diviva
