#include "diviva/scenegraph/deznull.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezproperty.h"

namespace diviva
{

const char* DezNull::sSize = "Size";
const char* DezNull::sLook = "Look";
const double DezNull::sDefaultSize = 100.0;
const int DezNull::sDefaultLook = 1;

DEZ_OBJECT_IMPLEMENT(DezNull)

DezNull::DezNull(DezManager& manager, const char* name) : DezNodeAttribute(manager, name) {}

void DezNull::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // A reference clone keeps the values it inherits from its source.
    if (!from)
        Reset();
}

void DezNull::ConstructProperties(bool forceSet)
{
    // The ids of the properties below and of the attribute's, found by name once per
    // class page.
    static thread_local DezPropertyDeclarationPlan plan;
    DezPropertyDeclarationPlan::Use planned(plan, DezProperty(GetPropertyOwnerRoot()), forceSet);
    ParentClass::ConstructProperties(forceSet);
    Size.StaticInit(this, sSize, DezDoubleDT, sDefaultSize, forceSet);
    Look.StaticInit(this, sLook, DezEnumDT, static_cast<ELook>(sDefaultLook), forceSet);
    // An item the property already holds is refused, so each label is there once; an
    // offer the class page's descriptor already took is skipped.
    static const char* const kLookItems[] = {"None", "Cross"};
    static thread_local DezEnumItemsOffer offer;
    Look.AddEnumValues(kLookItems, 2, offer);
}

void DezNull::Reset()
{
    Size.Set(sDefaultSize, true);
    Look.Set(static_cast<ELook>(sDefaultLook), true);
}

DezObject& DezNull::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    Reset();
    return ParentClass::Copy(other);
}

DezStringList DezNull::GetTypeFlags() const
{
    DezStringList flags;
    flags.Add(sTypeFlag);
    return flags;
}

} // namespace diviva
