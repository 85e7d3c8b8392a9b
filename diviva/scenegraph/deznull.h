// DezNull: an attribute without data that marks a node as a locator or a group,
// with a display size and look.
#pragma once

#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezNull : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezNull, DezNodeAttribute)

public:
    /// The display look of a null.
    enum ELook : int
    {
        eNone = 0,
        eCross = 1
    };

    EType GetAttributeType() const override { return eNull; }
    /// {sTypeFlag}.
    DezStringList GetTypeFlags() const override;
    /// The one type flag of a null: writers that know the class write it without the list.
    static constexpr const char* sTypeFlag = "Null";

    /// 100.0.
    double GetSizeDefaultValue() const { return sDefaultSize; }
    /// "Size" back to 100.0 and "Look" back to "Cross".
    void Reset();

    /// Resets, then copies the other null's names and properties.
    DezObject& Copy(const DezObject& other) override;

    DezPropertyT<double> Size;
    DezPropertyT<ELook> Look;

    static const char* sSize;
    static const char* sLook;
    static const double sDefaultSize;
    static const int sDefaultLook;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
