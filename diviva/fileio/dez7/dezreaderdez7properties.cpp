// Property blocks of a DEZ 7 read: "Properties70" with one "P" record per property.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezkit/dezpropertyrecords.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezprogress.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/deztypes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace diviva
{

namespace
{

/// Names and type names longer than this are cut.
constexpr size_t kNameLimit = 1023;

/// A name or type name as kept: copied into `out`, cut past kNameLimit characters.
/// The copy outlives the next read of the record, which reuses the reader's text.
using NameBuffer = std::array<char, kNameLimit + 1>;
const char* Cut(const char* text, NameBuffer& out)
{
    const size_t length = std::min(std::strlen(text), kNameLimit);
    std::memcpy(out.data(), text, length);
    out[length] = '\0';
    return out.data();
}

/// A data type the manager answered with (its "undefined" answer is none).
bool Known(const DezDataType& dataType)
{
    return dataType.Valid() && dataType != DezUndefinedDT;
}

/// The generation's way with the rest of a record: empty enum items are passed over,
/// limits of floating kinds and bools are read as doubles.
constexpr DezPropertyRecordRules kRecordRules{false, false};

/// Gives the property the flags of the record. The flags are looked up once: each
/// change below touches only its own bits, so the word read first stays right for
/// the bits still to compare.
void SetFlags(DezProperty& property, const DezPropertyRecordFlags& flags)
{
    const uint32_t current = property.GetFlags();
    auto set = [&](uint32_t flag, bool value) {
        if (((current & flag) != 0) != value)
            property.ModifyFlag(flag, value);
    };
    auto setMask = [&](uint32_t all, int shift, int mask) {
        const uint32_t wanted = static_cast<uint32_t>(mask) << shift;
        if ((current & all) == wanted)
            return;
        property.ModifyFlag(all, false);
        if (wanted)
            property.ModifyFlag(wanted, true);
    };
    set(DezPropertyFlags::eAnimatable, flags.animatable);
    set(DezPropertyFlags::eUserDefined, flags.user);
    set(DezPropertyFlags::eAnimated, flags.animated);
    set(DezPropertyFlags::eHidden, flags.hidden);
    setMask(DezPropertyFlags::eLockedAll, 7, flags.lock);
    setMask(DezPropertyFlags::eMutedAll, 11, flags.mute);
}

} // namespace

DezDataType DezReaderDez7_Impl::DataTypeFromName(const char* name)
{
    for (const auto& [known, dataType] : mDataTypesByName)
        if (known[0] == name[0] && known == name)
            return dataType;
    DezDataType dataType = DezManager::GetDataTypeFromName(name);
    // A name the registry does not know is asked again: a type may be made later.
    constexpr size_t kRemembered = 64;
    if (Known(dataType) && mDataTypesByName.size() < kRemembered)
        mDataTypesByName.emplace_back(name, dataType);
    return dataType;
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
    DezPropertyValueRead how;
    how.readBlob = [this](DezBlob& blob) {
        DezBinaryBlobTarget target;
        if (!ReadBinaryData(target))
            return false;
        blob = target.Finish();
        return true;
    };
    // Each text read reuses the reader's room for text: the names are copied out
    // (into the stack: a scene reads several per object) and the data type is
    // looked up before the next read.
    NameBuffer nameBuffer;
    NameBuffer typeNameBuffer;
    root.BeginCreateOrFindProperty();
    for (int i = 0; i < count; ++i)
    {
        if (!io.FieldReadBegin("P", i))
            continue;
        const char* name = Cut(io.FieldReadC(), nameBuffer);
        const char* typeName = Cut(io.FieldReadC(), typeNameBuffer);
        DezDataType dataType;
        if (const char* dataTypeName = io.FieldReadC(); *dataTypeName)
            dataType = DataTypeFromName(dataTypeName);
        const DezPropertyRecordFlags flags = DezScanPropertyFlags(io.FieldReadC());

        if (!Known(dataType))
            dataType = DataTypeFromName(typeName);
        if (!Known(dataType))
            continue;

        DezProperty property = object->mRootProperty.FindHierarchical(name, true);
        if (!property.IsValid())
        {
            const char* bar = std::strrchr(name, '|');
            if (bar)
            {
                const DezString parentName(name, static_cast<size_t>(bar - name));
                DezProperty parent = object->mRootProperty.FindHierarchical(parentName.Buffer(), true);
                if (parent.IsValid())
                    property = DezProperty::Create(parent, dataType, bar + 1, "", false);
            }
            else
            {
                property = DezProperty::Create(object, dataType, name, "", false);
            }
            if (property.IsValid())
                property.ModifyFlag(DezPropertyFlags::eImported, true);
        }
        if (property.IsValid())
            SetFlags(property, flags);

        DezReadPropertyRecordRest(io, property, dataType, flags.user, how, kRecordRules);
        io.FieldReadEnd();
    }
    root.EndCreateOrFindProperty();
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

} // namespace diviva
