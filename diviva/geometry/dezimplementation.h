// DezImplementation: how a shading object is realised for one shading language
// and rendering interface.
//
// An implementation names its language and version, its rendering interface and
// version, and the target name of its root binding table, and holds a compound
// property "Constants" whose children are the constants. Its binding tables and
// binding operators are its source objects of those classes, in connection order.
// Shading objects attach implementations with DezObject::AddImplementation.
#pragma once

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezBindingOperator;
class DezBindingTable;

class DezImplementation : public DezObject
{
    DEZ_OBJECT_DECLARE(DezImplementation, DezObject)

public:
    // Property names.
    static const char* sLanguage;
    static const char* sLanguageVersion;
    static const char* sRenderAPI;
    static const char* sRenderAPIVersion;
    static const char* sRootBindingName;
    static const char* sConstants;

    // Defaults.
    static const char* sDefaultLanguage;
    static const char* sDefaultLanguageVersion;
    static const char* sDefaultRenderAPI;
    static const char* sDefaultRenderAPIVersion;
    static const char* sDefaultRootBindingName;

    /// Render name; kept for callers, not read by the library.
    DezString mRenderName;

    /// Shading language ("ShaderLanguage", default "MentalRaySL").
    DezPropertyT<DezString> Language;
    DezPropertyT<DezString> LanguageVersion;
    /// Rendering interface ("RenderAPI", default "MentalRay").
    DezPropertyT<DezString> RenderAPI;
    DezPropertyT<DezString> RenderAPIVersion;
    /// Target name of the root binding table.
    DezPropertyT<DezString> RootBindingName;

    /// The compound property "Constants"; invalid when absent.
    DezProperty GetConstants() const;

    // Binding tables.
    /// Makes a table named "<targetName> <n>" (n counts the tables made this way in
    /// the process, from 1) in the implementation's document, or in its manager when
    /// it has none; sets its target name and type and connects it as a source.
    /// Null when the table cannot be created.
    DezBindingTable* AddNewTable(const char* targetName, const char* targetType);
    int GetTableCount() const;
    /// The table source at the index; null outside.
    DezBindingTable* GetTable(int index);
    const DezBindingTable* GetTable(int index) const;
    /// The first table whose "TargetName" is `name` (byte comparison); null when none.
    DezBindingTable* GetTableByTargetName(const char* name);
    const DezBindingTable* GetTableByTargetName(const char* name) const;
    /// The first table whose "TargetType" is `type`; null when none.
    DezBindingTable* GetTableByTargetType(const char* type);
    const DezBindingTable* GetTableByTargetType(const char* type) const;
    /// The table whose target name is the current "RootBindingName".
    DezBindingTable* GetRootTable();
    const DezBindingTable* GetRootTable() const;

    // Binding operators.
    /// Makes an operator named "<targetName> <n>" (its own process-wide count, from
    /// 1) in the implementation's manager, sets its "FunctionName" and "TargetName"
    /// and connects it as a source. Null when it cannot be made.
    DezBindingOperator* AddNewBindingOperator(const char* targetName, const char* functionName);
    int GetBindingOperatorCount() const;
    /// The first operator whose "TargetName" is `name`; null when none.
    DezBindingOperator* GetOperatorByTargetName(const char* name) const;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
