// Property record pieces shared by the DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dezkit/dezpropertyrecords.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/objects/dezstring.h"

#include <cstring>

namespace diviva
{

DezPropertyRecordFlags DezScanPropertyFlags(const char* text)
{
    DezPropertyRecordFlags flags;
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
        case 'L':
            // The walk does not skip the mask character, so it comes round next and falls to the
            // default case, since no digit and none of "a".."e" is a flag letter. At the end of
            // the text c[1] is the terminator, which gives 15: "L3M" yields lock 3 and mute 15.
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

int DezGetFlagsFromChar(char c)
{
    if (c >= '1' && c <= '9')
        return c - '0';
    // "a" gives 10 and "e" gives 14. "0", "f", capitals and the terminator all end up at 15.
    if (c >= 'a' && c <= 'e')
        return c - 'a' + 10;
    return 15;
}

void DezAddEnumItems(DezProperty& property, const char* items, bool keepEmptyItems)
{
    const char* start = items;
    while (*start)
    {
        const char* end = std::strchr(start, '~');
        const size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
        // "a~~b" gives lengths 1, 0 and 1, and the flag decides about the middle one. For "a~" the
        // start lands on the terminator, so the loop ends without a last empty item even when
        // empty items are kept.
        if (length > 0 || keepEmptyItems)
            property.AddEnumValue(DezString(start, length).Buffer());
        if (!end)
            break;
        start = end + 1;
    }
}

void DezReadPropertyRecordRest(DezIO& io, DezProperty& property, const DezDataType& dataType, bool user,
                               const DezPropertyValueRead& how, const DezPropertyRecordRules& rules)
{
    const bool noValue = dataType == DezEventDT || dataType == DezActionDT || dataType == DezCompoundDT;
    // A value on a property that could not be made is read into a throwaway.
    const EDezType type = property.IsValid() ? property.GetType() : dataType.GetType();
    if (!noValue)
        DezReadPropertyValue(io, property, type, how);
    if (!user || !property.IsValid())
        return;
    if (type == eDezEnum || type == eDezStringList)
    {
        if (io.FieldReadGetRemain() > 0)
        {
            // The value was read before the list had its items, so it is taken out as an integer
            // and set again once they are added. Filling the list therefore cannot leave the
            // property on another value.
            int value = 0;
            property.Get(&value, eDezInt);
            DezAddEnumItems(property, DezString(io.FieldReadC()).Buffer(), rules.keepEmptyEnumItems);
            property.Set(value);
        }
    }
    else
    {
        DezReadPropertyLimits(io, property, type, rules.limitsOwnKind);
    }
}

} // namespace diviva
