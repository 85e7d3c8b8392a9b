// Property blocks of a DEZ 7 read: "Properties70" with one "P" record per property.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/deztypes.h"

#include <cstring>

namespace diviva
{

namespace
{

/// Names and type names longer than this are cut.
constexpr size_t kNameLimit = 1023;

DezString Cut(const char* text)
{
    const size_t length = std::strlen(text);
    return length > kNameLimit ? DezString(text, kNameLimit) : DezString(text);
}

/// A data type the manager answered with (its "undefined" answer is none).
bool Known(const DezDataType& dataType)
{
    return dataType.Valid() && dataType != DezUndefinedDT;
}

struct FlagSet
{
    bool animatable = false;
    bool user = false;
    bool animated = false;
    bool hidden = false;
    int lock = 0;
    int mute = 0;
};

FlagSet ScanFlags(const char* text)
{
    FlagSet flags;
    for (const char* c = text; *c; ++c)
    {
        switch (*c)
        {
        case 'A':
            flags.animatable = true;
            break;
        case 'U':
            flags.user = true;
            break;
        case '+':
            flags.animated = true;
            break;
        case 'H':
            flags.hidden = true;
            break;
        case 'L':
            flags.lock = DezGetFlagsFromChar(c[1]);
            break;
        case 'M':
            flags.mute = DezGetFlagsFromChar(c[1]);
            break;
        default:
            break;
        }
    }
    return flags;
}

void SetFlag(DezProperty& property, uint32_t flag, bool value)
{
    if (property.GetFlag(flag) != value)
        property.ModifyFlag(flag, value);
}

void SetMask(DezProperty& property, uint32_t all, int shift, int mask)
{
    const uint32_t wanted = static_cast<uint32_t>(mask) << shift;
    uint32_t current = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (property.GetFlag(1u << (shift + bit)))
            current |= 1u << (shift + bit);
    if (current == wanted)
        return;
    property.ModifyFlag(all, false);
    if (wanted)
        property.ModifyFlag(wanted, true);
}

} // namespace

int DezGetFlagsFromChar(char c)
{
    if (c >= '1' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'e')
        return c - 'a' + 10;
    return 15;
}

bool DezReaderDez7_Impl::ReadPropertiesAndFlags(DezObject* object)
{
    if (mProgress && !mProgressPaused)
        mProgress->Update(1.0f, object ? object->GetName() : "");
    return ReadProperties(object);
}

bool DezReaderDez7_Impl::ReadProperties(DezObject* object)
{
    if (!object || !mIO->FieldReadBegin("Properties70"))
        return true;
    if (!mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadEnd();
        return true;
    }
    DezIO& io = *mIO;
    const int count = io.FieldGetInstanceCount("P");
    DezPropertyHandle root = object->mRootProperty.GetHandle();
    root.BeginCreateOrFindProperty();
    for (int i = 0; i < count; ++i)
    {
        if (!io.FieldReadBegin("P", i))
            continue;
        const DezString name = Cut(io.FieldReadC());
        const DezString typeName = Cut(io.FieldReadC());
        const DezString dataTypeName(io.FieldReadC());
        const FlagSet flags = ScanFlags(io.FieldReadC());

        DezDataType dataType;
        if (!dataTypeName.IsEmpty())
            dataType = DezManager::GetDataTypeFromName(dataTypeName.Buffer());
        if (!Known(dataType))
            dataType = DezManager::GetDataTypeFromName(typeName.Buffer());
        if (!Known(dataType))
            continue;

        DezProperty property = object->mRootProperty.FindHierarchical(name.Buffer(), true);
        if (!property.IsValid())
        {
            const char* bar = std::strrchr(name.Buffer(), '|');
            if (bar)
            {
                const DezString parentName(name.Buffer(), static_cast<size_t>(bar - name.Buffer()));
                DezProperty parent = object->mRootProperty.FindHierarchical(parentName.Buffer(), true);
                if (parent.IsValid())
                    property = DezProperty::Create(parent, dataType, bar + 1, "", false);
            }
            else
            {
                property = DezProperty::Create(object, dataType, name.Buffer(), "", false);
            }
            if (property.IsValid())
                property.ModifyFlag(DezPropertyFlags::eImported, true);
        }
        if (property.IsValid())
        {
            SetFlag(property, DezPropertyFlags::eAnimatable, flags.animatable);
            SetFlag(property, DezPropertyFlags::eUserDefined, flags.user);
            SetFlag(property, DezPropertyFlags::eAnimated, flags.animated);
            SetFlag(property, DezPropertyFlags::eHidden, flags.hidden);
            SetMask(property, DezPropertyFlags::eLockedAll, 7, flags.lock);
            SetMask(property, DezPropertyFlags::eMutedAll, 11, flags.mute);
        }

        const bool noValue = dataType == DezEventDT || dataType == DezActionDT || dataType == DezCompoundDT;
        // A value on a property that could not be made is read into a throwaway.
        const EDezType type = property.IsValid() ? property.GetType() : dataType.GetType();
        if (!noValue)
        {
            DezPropertyValueRead how;
            how.readBlob = [this](DezBlob& blob) {
                DezBinaryBlobTarget target;
                if (!ReadBinaryData(target))
                    return false;
                blob = target.Finish();
                return true;
            };
            DezReadPropertyValue(io, property, type, how);
        }
        if (flags.user && property.IsValid())
        {
            if (type == eDezEnum || type == eDezStringList)
            {
                if (io.FieldReadGetRemain() > 0)
                {
                    const DezString items(io.FieldReadC());
                    int value = 0;
                    property.Get(&value, eDezInt);
                    const char* start = items.Buffer();
                    while (*start)
                    {
                        const char* end = std::strchr(start, '~');
                        const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
                        if (length > 0)
                            property.AddEnumValue(DezString(start, length).Buffer());
                        start += length + (end ? 1 : 0);
                    }
                    property.Set(value);
                }
            }
            else
            {
                DezReadPropertyLimits(io, property, type, false);
            }
        }
        io.FieldReadEnd();
    }
    root.EndCreateOrFindProperty();
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

} // namespace diviva
