// Property blocks of a DEZ 6 read: "Properties70" (with a data-type name) or
// "Properties60" (without), one "Property" record per property.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/deztypes.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"

#include <cstring>

namespace diviva
{

namespace
{

/// Names and type names longer than this are cut.
constexpr size_t kDez6NameLimit = 1023;

DezString Dez6CutName(const char* text)
{
    const size_t length = std::strlen(text);
    return length > kDez6NameLimit ? DezString(text, kDez6NameLimit) : DezString(text);
}

/// A data type the manager answered with (its "undefined" answer is none).
bool Dez6KnownType(const DezDataType& dataType)
{
    return dataType.Valid() && dataType != DezUndefinedDT;
}

struct Dez6Flags
{
    bool animatable = false;
    bool animated = false;
    bool user = false;
    bool hidden = false;
    bool attribute = false;
};

Dez6Flags Dez6ScanFlags(const char* text)
{
    Dez6Flags flags;
    for (const char* c = text; *c; ++c)
    {
        switch (*c)
        {
        case 'A':
            flags.animatable = true;
            break;
        case '+':
            flags.animated = true;
            break;
        case 'U':
            flags.user = true;
            break;
        case 'H':
            flags.hidden = true;
            break;
        case 'N':
            flags.attribute = true;
            break;
        default:
            break;
        }
    }
    return flags;
}

void Dez6SetFlag(DezProperty& property, uint32_t flag, bool value)
{
    if (property.GetFlag(flag) != value)
        property.ModifyFlag(flag, value);
}

/// Adds the "~"-separated items: empty items at the start and between separators
/// count, a separator at the very end adds none, an empty list adds none.
void Dez6AddEnumItems(DezProperty& property, const char* items)
{
    const char* start = items;
    while (*start)
    {
        const char* end = std::strchr(start, '~');
        const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
        property.AddEnumValue(DezString(start, length).Buffer());
        if (!end)
            break;
        start = end + 1;
    }
}

} // namespace

bool DezReaderDez6_Impl::ReadPropertiesAndFlags(DezObject* object, bool nodeAttributeSwitch)
{
    if (mProgress && !mProgressPaused)
        mProgress->Update(1.0f, object ? object->GetName() : "");
    return ReadProperties(object, nodeAttributeSwitch);
}

bool DezReaderDez6_Impl::ReadBlob(DezBlob& blob)
{
    DezIO& io = *mIO;
    const int size = io.FieldReadI();
    if (size <= 0 || !io.FieldReadBlockBegin())
        return false;
    // The buffer grows with the chunks, so a size the file does not deliver
    // allocates nothing; a short blob ends at the bytes delivered.
    DezBinaryBlobTarget target;
    target.Initialize(size);
    const bool read = DezReadBinaryChunks(io, *mStatus, target, size);
    io.FieldReadBlockEnd();
    if (!read)
        return false;
    blob = target.Finish();
    return true;
}

bool DezReaderDez6_Impl::ReadProperties(DezObject* object, bool nodeAttributeSwitch)
{
    DezIO& io = *mIO;
    bool seventy = true;
    if (!io.FieldReadBegin("Properties70"))
    {
        if (!io.FieldReadBegin("Properties60"))
            return false;
        seventy = false;
    }
    if (!object || !io.FieldReadBlockBegin())
    {
        io.FieldReadEnd();
        return true;
    }
    DezNodeAttribute* attribute = nullptr;
    if (object->Is<DezNode>())
        attribute = static_cast<DezNode*>(object)->GetNodeAttribute();

    DezPropertyValueRead how;
    how.readBlob = [this](DezBlob& blob) { return ReadBlob(blob); };
    how.checkValueEquality = true;

    const int count = io.FieldGetInstanceCount("Property");
    DezPropertyHandle root = object->mRootProperty.GetHandle();
    root.BeginCreateOrFindProperty();
    for (int i = 0; i < count; ++i)
    {
        if (!io.FieldReadBegin("Property", i))
            continue;
        const DezString name = Dez6CutName(io.FieldReadC());
        const DezString typeName = Dez6CutName(io.FieldReadC());
        DezDataType dataType;
        if (seventy)
        {
            const DezString dataTypeName(io.FieldReadC());
            if (!dataTypeName.IsEmpty())
                dataType = DezManager::GetDataTypeFromName(dataTypeName.Buffer());
        }
        if (!Dez6KnownType(dataType))
            dataType = DezManager::GetDataTypeFromName(typeName.Buffer());
        const Dez6Flags flags = Dez6ScanFlags(io.FieldReadC());
        if ((flags.attribute && !nodeAttributeSwitch) || !Dez6KnownType(dataType))
        {
            io.FieldReadEnd();
            continue;
        }

        DezObject* owner = object;
        DezProperty base = object->mRootProperty;
        if (flags.attribute && attribute)
        {
            owner = attribute;
            base = attribute->mRootProperty;
        }
        DezProperty property = base.FindHierarchical(name.Buffer(), true);
        if (!property.IsValid() && !flags.attribute && attribute)
        {
            property = attribute->mRootProperty.FindHierarchical(name.Buffer(), true);
            if (property.IsValid())
            {
                owner = attribute;
                base = attribute->mRootProperty;
            }
        }
        if (!property.IsValid())
        {
            const char* bar = std::strrchr(name.Buffer(), '|');
            DezProperty parent;
            if (bar)
                parent = base.FindHierarchical(
                    DezString(name.Buffer(), static_cast<size_t>(bar - name.Buffer())).Buffer(), true);
            if (parent.IsValid())
                property = DezProperty::Create(parent, dataType, bar + 1, "", false);
            else
                property = DezProperty::Create(owner, dataType, name.Buffer(), "", false);
            if (property.IsValid())
                property.ModifyFlag(DezPropertyFlags::eImported, true);
        }
        if (property.IsValid())
        {
            Dez6SetFlag(property, DezPropertyFlags::eAnimatable, flags.animatable);
            Dez6SetFlag(property, DezPropertyFlags::eUserDefined, flags.user);
            Dez6SetFlag(property, DezPropertyFlags::eAnimated, flags.animated);
            Dez6SetFlag(property, DezPropertyFlags::eHidden, flags.hidden);
        }

        const bool noValue = dataType == DezEventDT || dataType == DezActionDT || dataType == DezCompoundDT;
        // A value on a property that could not be made is read into a throwaway.
        const EDezType type = property.IsValid() ? property.GetType() : dataType.GetType();
        if (!noValue)
            DezReadPropertyValue(io, property, type, how);
        if (flags.user && property.IsValid())
        {
            if (type == eDezEnum || type == eDezStringList)
            {
                if (io.FieldReadGetRemain() > 0)
                {
                    int value = 0;
                    property.Get(&value, eDezInt);
                    Dez6AddEnumItems(property, DezString(io.FieldReadC()).Buffer());
                    property.Set(value);
                }
            }
            else
            {
                DezReadPropertyLimits(io, property, type, true);
            }
        }
        io.FieldReadEnd();
    }
    root.EndCreateOrFindProperty();
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    return true;
}

} // namespace diviva
