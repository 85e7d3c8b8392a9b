// Property blocks of a DEZ 6 read: "Properties70" (with a data-type name) or
// "Properties60" (without), one "Property" record per property.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezpropertyrecords.h"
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

// A text of 1500 characters comes back with its first 1023; one of exactly 1023 is kept whole. The
// text must not be null, as strlen reads it directly.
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

void Dez6SetFlag(DezProperty& property, uint32_t flag, bool value)
{
    // The flag is written only when it differs, so a property that already has the right state is
    // not modified.
    if (property.GetFlag(flag) != value)
        property.ModifyFlag(flag, value);
}

/// The generation's way with the rest of a record: every enum item counts, limits
/// are read as the value's own kind.
constexpr DezPropertyRecordRules kDez6RecordRules{true, true};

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
    // The size comes before the data block, so it must be read first. A size of zero or less
    // returns false without opening the block.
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
    // The caller's blob is assigned only after all chunks were read without failure, so a failed
    // read leaves its old content in place.
    blob = target.Finish();
    return true;
}

// False means that neither property block exists. A null object or a block that does not open
// still returns true, after the opened field has been closed.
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
    // This call and EndCreateOrFindProperty bracket the whole loop, so a skipped record must use
    // continue; a return inside the loop would leave the bracket, the block and the field open.
    root.BeginCreateOrFindProperty();
    for (int i = 0; i < count; ++i)
    {
        if (!io.FieldReadBegin("Property", i))
            continue;
        // The values are read in file order: name, type name, data-type name in "Properties70"
        // only, flags, then the rest. Each read moves on to the next value, so none can be left
        // out or swapped.
        const DezString name = Dez6CutName(io.FieldReadC());
        const DezString typeName = Dez6CutName(io.FieldReadC());
        DezDataType dataType;
        if (seventy)
        {
            const DezString dataTypeName(io.FieldReadC());
            if (!dataTypeName.IsEmpty())
                dataType = DezManager::GetDataTypeFromName(dataTypeName.Buffer());
        }
        // The data-type name has priority. The type name decides when the former is empty, unknown
        // to the manager, or absent as in "Properties60".
        if (!Dez6KnownType(dataType))
            dataType = DezManager::GetDataTypeFromName(typeName.Buffer());
        const DezPropertyRecordFlags flags = DezScanPropertyFlags(io.FieldReadC());
        if ((flags.attribute && !nodeAttributeSwitch) || !Dez6KnownType(dataType))
        {
            io.FieldReadEnd();
            continue;
        }

        // A record flagged for the attribute goes to the node's attribute if there is one;
        // otherwise it stays on the object itself.
        DezObject* owner = object;
        DezProperty base = object->mRootProperty;
        if (flags.attribute && attribute)
        {
            owner = attribute;
            base = attribute->mRootProperty;
        }
        DezProperty property = base.FindHierarchical(name.Buffer(), true);
        // An unflagged record may still name a property of the attribute. It is looked up there
        // before a new one is created, which avoids a duplicate on the node.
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
            // The last bar splits parent from child: for "A|B|C" the parent searched is "A|B" and
            // the new property is "C". If that parent does not exist, the property is created
            // directly under the owner with the full name. Without a bar, parent stays invalid, so
            // bar + 1 is not evaluated on null.
            const char* bar = std::strrchr(name.Buffer(), '|');
            DezProperty parent;
            if (bar)
                parent = base.FindHierarchical(
                    DezString(name.Buffer(), static_cast<size_t>(bar - name.Buffer())).Buffer(), true);
            if (parent.IsValid())
                property = DezProperty::Create(parent, dataType, bar + 1, "", false);
            else
                property = DezProperty::Create(owner, dataType, name.Buffer(), "", false);
            // Only properties created here get this mark; those found on the object or its
            // attribute do not.
            if (property.IsValid())
                property.ModifyFlag(DezPropertyFlags::eImported, true);
        }
        if (property.IsValid())
        {
            // Found and created properties alike take these four flags from the record, so a flag
            // missing there is cleared.
            Dez6SetFlag(property, DezPropertyFlags::eAnimatable, flags.animatable);
            Dez6SetFlag(property, DezPropertyFlags::eUserDefined, flags.user);
            Dez6SetFlag(property, DezPropertyFlags::eAnimated, flags.animated);
            Dez6SetFlag(property, DezPropertyFlags::eHidden, flags.hidden);
        }

        DezReadPropertyRecordRest(io, property, dataType, flags.user, how, kDez6RecordRules);
        io.FieldReadEnd();
    }
    root.EndCreateOrFindProperty();
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    return true;
}

} // namespace diviva
