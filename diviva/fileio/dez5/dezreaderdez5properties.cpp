// Property blocks, user properties and connections of a DEZ 5 read. The first two
// read only the old layout; the connection section only exists in the object layout.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezsectionrecords.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstring>
#include <limits>
#include <strings.h>

namespace diviva
{

namespace
{

/// The value types a "Properties" block sets; others are left alone.
bool Dez5BlockSetsType(EDezType type)
{
    // Dez5ReadNamedValue asks this before it looks for a field, so a property of an unlisted type
    // keeps its value even when the block names it.
    switch (type)
    {
    case eDezBool:
    case eDezInt:
    case eDezFloat:
    case eDezDouble:
    case eDezDouble3:
    case eDezDouble4:
    case eDezDouble4x4:
    case eDezEnum:
    case eDezString:
    case eDezTime:
    case eDezDistance:
        return true;
    default:
        return false;
    }
}

/// Fills one property from the field of its name, when the block has one.
void Dez5ReadNamedValue(DezIO& io, DezProperty& property)
{
    // Both tests come before the field is opened, so an early return leaves no field open.
    if (property.GetFlag(DezPropertyFlags::eAnimatable) || !Dez5BlockSetsType(property.GetType()))
        return;
    if (!io.FieldReadBegin(property.GetName()))
        return;
    DezReadPropertyValue(io, property, property.GetType(), DezPropertyValueRead{});
    io.FieldReadEnd();
}

} // namespace

// Goes through the object's properties rather than the block's fields, so a field that matches no
// property is ignored. A missing block is no error: every path returns true.
bool DezReaderDez5_Impl::ReadProperties(DezObject* object)
{
    // The field is opened last in this test, so a null object or the object layout returns without
    // having touched the container.
    if (!object || !IsOldLayout() || !mIO->FieldReadBegin("Properties"))
        return true;
    if (!mIO->FieldReadBlockBegin())
    {
        mIO->FieldReadEnd();
        return true;
    }
    // A block without a version reads as 0 and sets nothing; 100 and above are read.
    if (mIO->FieldReadI("Version", 0) >= 100)
    {
        for (DezProperty p = object->GetFirstProperty(); p.IsValid(); p = object->GetNextProperty(p))
            Dez5ReadNamedValue(*mIO, p);
        // A node's attribute continues the walk.
        DezObject* attribute = object->GetSrcObject(DezCriteria::ObjectType(DezNodeAttribute::ClassId), 0);
        // The second test keeps an object that is returned as its own attribute from being walked
        // twice.
        if (attribute && attribute != object)
            for (DezProperty p = attribute->GetFirstProperty(); p.IsValid(); p = attribute->GetNextProperty(p))
                Dez5ReadNamedValue(*mIO, p);
    }
    mIO->FieldReadBlockEnd();
    mIO->FieldReadEnd();
    return true;
}

// Turns each "UserProperty" record of the current block into a property of the node. A record
// whose type is unknown, or whose property cannot be created, is passed over and the read still
// succeeds.
bool DezReaderDez5_Impl::ReadUserProperties(DezNode& node)
{
    if (!IsOldLayout())
        return true;
    while (mIO->FieldReadBegin("UserProperty"))
    {
        if (!mIO->FieldReadBlockBegin())
        {
            // The field has to be ended before the loop asks for the next record.
            mIO->FieldReadEnd();
            continue;
        }
        // A record without a name becomes "UserProp"; without a type the suffix below is " ()".
        const DezString baseName(mIO->FieldReadC("Name", "UserProp"));
        const DezString typeName(mIO->FieldReadC("Type", ""));
        const DezString label(mIO->FieldReadC("Label", ""));
        // Vectors keep their plain name; other types are told apart by a suffix.
        DezString name = baseName;
        // "Speed" of type "Number" becomes "Speed (Number)", while "Speed" of type "vector", in
        // whatever case, stays "Speed".
        if (strcasecmp(typeName.Buffer(), "Vector") != 0)
            name = baseName + " (" + typeName + ")";
        const DezDataType& dataType = DezManager::GetDataTypeFromName(typeName.Buffer());
        DezProperty property =
            dataType.Valid() ? DezProperty::Create(&node, dataType, name.Buffer(), label.Buffer(), true) : DezProperty();
        if (property.IsValid())
        {
            property.ModifyFlag(DezPropertyFlags::eUserDefined, true);
            // Dez5ReadNamedValue passes over animatable properties, so once this flag is set a
            // "Properties" block no longer changes the value.
            property.ModifyFlag(DezPropertyFlags::eAnimatable, true);
            property.ModifyFlag(DezPropertyFlags::eImported, true);
            const EDezType type = property.GetType();
            // Remembered because "Value" stays open through the branches below and must be ended
            // only if it was found.
            const bool hasValue = mIO->FieldReadBegin("Value");
            // Tested by data type before the value types, since a colour stored as three or four
            // doubles would otherwise end in the vector branch.
            if (dataType == DezColor3DT || dataType == DezColor4DT)
            {
                if (hasValue)
                {
                    // Only the first three parts are read, so 0.2, 0.4, 0.6 is set as 0.2, 0.4,
                    // 0.6 with alpha 1.
                    DezDouble4 color(0, 0, 0, 1);
                    mIO->FieldRead3D(color.mData);
                    property.Set(&color, eDezDouble4, true);
                }
            }
            else if (type == eDezBool)
            {
                // Without a "Value" field, booleans and numbers are set to false or 0, whereas
                // colours and vectors keep what they were created with.
                bool value = hasValue && mIO->FieldReadB();
                property.Set(&value, eDezBool, true);
            }
            else if (type == eDezInt)
            {
                int value = hasValue ? mIO->FieldReadI() : 0;
                property.Set(&value, eDezInt, true);
            }
            else if (type == eDezFloat || type == eDezDouble)
            {
                double value = hasValue ? mIO->FieldReadD() : 0.0;
                property.Set(&value, eDezDouble, true);
            }
            else if ((type == eDezDouble3 || type == eDezDouble4) && hasValue)
            {
                DezDouble3 value;
                mIO->FieldRead3D(value.mData);
                property.Set(&value, eDezDouble3, true);
            }
            if (hasValue)
                mIO->FieldReadEnd();
            // The limits lie beside "Value" in the record, so they are read after it is ended. A
            // missing limit becomes infinite, which bounds nothing.
            property.SetMinLimit(mIO->FieldReadD("Min", -std::numeric_limits<double>::infinity()));
            property.SetMaxLimit(mIO->FieldReadD("Max", std::numeric_limits<double>::infinity()));
        }
        mIO->FieldReadBlockEnd();
        mIO->FieldReadEnd();
    }
    return true;
}

// Resolves each "Connect" field through mObjectMap and links the two ends. The values follow the
// kind in a fixed order: source and destination for "OO"; source, its property and destination for
// "PO"; source, destination and its property for "OP". NotifyUnplacedNodes relies on the
// mConnectionsMet set here, so it has to run afterwards.
bool DezReaderDez5_Impl::ReadConnectionSection()
{
    mConnectionsMet = DezOpenSectionBlock(*mIO, "Connections");
    if (!mConnectionsMet)
    {
        // A file cut short says so when the read ends.
        if (mModelsMet && !mIO->FieldReadCutShort())
            Notify("The file holds no Connections section: its objects are not linked to each other or to "
                   "the scene");
        return true;
    }
    DezIO& io = *mIO;
    // Cleared before and after the loop, so no state passes between this section and another read.
    mConnected.Clear();
    auto find = [this](const char* name) -> DezObject* {
        auto it = mObjectMap.find(name ? name : "");
        return it != mObjectMap.end() ? it->second : nullptr;
    };
    // Counted from 1 for the note on an unknown kind: the third field is reported as 3.
    for (int index = 1; io.FieldReadBegin("Connect"); ++index)
    {
        // Up to 31 characters of the kind count.
        const std::string kind = std::string(io.FieldReadC()).substr(0, 31);
        DezObject* source = nullptr;
        DezObject* destination = nullptr;
        DezProperty sourceProperty;
        DezProperty destinationProperty;
        if (kind == "OO")
        {
            // Both names are kept because the note below needs them after the lookups.
            const DezString sourceName(io.FieldReadC());
            const DezString destinationName(io.FieldReadC());
            source = find(sourceName.Buffer());
            destination = find(destinationName.Buffer());
            // A link of objects naming a record the section does not hold is named; one
            // naming an object the options left unread is not.
            const DezString note = DezUnheldConnectionNote(kind.c_str(), sourceName, source != nullptr,
                                                           destinationName, destination != nullptr, mNamesMet);
            if (!note.IsEmpty())
                Notify(note);
        }
        else if (kind == "PO")
        {
            // Each FieldReadC takes the next value of the field, so the order of the calls is the
            // file's layout. When the source is unknown the remaining values stay unread and
            // FieldReadEnd leaves the field all the same.
            source = find(io.FieldReadC());
            if (source)
            {
                sourceProperty = source->mRootProperty.Find(io.FieldReadC(), true);
                destination = sourceProperty.IsValid() ? find(io.FieldReadC()) : nullptr;
            }
        }
        else if (kind == "OP")
        {
            source = find(io.FieldReadC());
            // Held apart from the destination: if the named property does not exist, the
            // destination stays null and the link is dropped instead of falling back to the whole
            // object.
            DezObject* candidate = find(io.FieldReadC());
            if (candidate)
            {
                destinationProperty = candidate->mRootProperty.Find(io.FieldReadC(), true);
                if (destinationProperty.IsValid())
                    destination = candidate;
            }
        }
        else
            Notify(DezUnknownConnectionKindNote(index, kind.c_str()));
        if (source && destination)
        {
            // "OO" and "PO" leave destinationProperty invalid and so connect to the destination's
            // root property. sourceProperty is valid only for "PO"; otherwise the object itself is
            // the source.
            DezProperty target = destinationProperty.IsValid() ? destinationProperty : destination->mRootProperty;
            mConnected.Connect(target, source, sourceProperty);
        }
        io.FieldReadEnd();
    }
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    mConnected.Clear();
    return true;
}

void DezReaderDez5_Impl::NotifyUnplacedNodes(const DezScene& scene)
{
    // Without the section every node is unplaced, which its own note says.
    if (!mConnectionsMet)
        return;
    // The root has no parent by nature, so it must be left out of the test below.
    const DezNode* root = scene.GetRootNode();
    // A camera switcher's node is the scene camera settings' and stays out of the tree.
    for (DezNode* node : mNodeNames)
        if (node != root && !node->GetParent() && !node->GetCameraSwitcher())
            Notify(DezString("Model \"") + node->GetName() +
                   "\" is placed under no object by the Connections section: it is not part of the scene's tree");
}

} // namespace diviva
