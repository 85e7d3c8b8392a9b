// Custom properties: extraction, the CustomProperty section and recreation.
#include "converter/customproperty.h"

#include <algorithm>
#include <vector>

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertyhandle.h"
#include "diviva/objects/dezpropertypage.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

// The text of a string value: no line breaks at either end, commas escaped, inner
// line breaks turned into blanks.
std::string clean_string_value(const char* value)
{
    std::string text = strip(value ? value : "", "\r\n");
    replace(text, "\r", "");
    replace(text, "\n", " ");
    // Other characters that would end the record, and ",", as in every free-text field.
    return ensure_utf8_string(text);
}

template <class T> std::string vector_text(const DezProperty& property, int count)
{
    T value = property.Get<T>();
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        if (i)
            text += ',';
        text += double_to_text(value[i]);
    }
    return text;
}

// The record of a property of a supported data type; false for any other type.
bool make_record(const DezProperty& property, MyCustomProperty& record)
{
    DezDataType type = property.GetPropertyDataType();
    if (type == DezIntDT)
    {
        record.type = "INT";
        record.value = std::to_string(property.Get<int>());
    }
    else if (type == DezUIntDT)
    {
        record.type = "INT";
        record.value = std::to_string(property.Get<unsigned int>());
    }
    else if (type == DezFloatDT)
    {
        record.type = "FLOAT";
        record.value = double_to_text(static_cast<double>(property.Get<float>()));
    }
    else if (type == DezDoubleDT)
    {
        record.type = "FLOAT";
        record.value = double_to_text(property.Get<double>());
    }
    else if (type == DezStringDT)
    {
        record.type = "STRING";
        record.value = clean_string_value(property.Get<DezString>().Buffer());
    }
    else if (type == DezDouble2DT)
    {
        record.type = "VECTOR_FLOAT";
        record.value = vector_text<DezDouble2>(property, 2);
    }
    else if (type == DezDouble3DT)
    {
        record.type = "VECTOR_FLOAT";
        record.value = vector_text<DezDouble3>(property, 3);
    }
    else if (type == DezDouble4DT)
    {
        record.type = "VECTOR_FLOAT";
        record.value = vector_text<DezDouble4>(property, 4);
    }
    else
        return false;
    record.name = property.GetNameAsCStr();
    return true;
}

template <class T> void create_typed(DezObject* object, const DezDataType& type, const std::string& name, const T& value)
{
    DezProperty property = DezProperty::Create(object, type, name.c_str(), "", true);
    if (!property.IsValid())
        return;
    property.ModifyFlag(DezPropertyFlags::eUserDefined, true);
    property.Set(value);
}

template <class T, int N> void create_vector(DezObject* object, const DezDataType& type, const std::string& name,
                                             const std::vector<std::string>& pieces)
{
    T value;
    for (int i = 0; i < N; ++i)
        value[i] = text_to_double(pieces[static_cast<size_t>(i)]);
    create_typed(object, type, name, value);
}

} // namespace

std::vector<DezProperty> user_defined_properties(const DezObject& object)
{
    // A node holds a hundred or so properties of its class and rarely one of its own;
    // reading the merged flags of every one of them (each a search along the page
    // chain) was a seventh of a whole import of empty nodes. A property's merged flags
    // only ever hold a bit that one of its entries along the chain sets, so only the
    // ids whose entry sets the flag on some page are candidates; each is then checked
    // as the property walk checks it.
    const DezPropertyHandle& root = object.mRootProperty.GetHandle();
    std::vector<int> candidates;
    for (const DezPropertyPage* page = root.GetPage(); page; page = page->GetParentInstance())
    {
        const DezPropertyEntry* entries = page->GetEntries();
        for (int i = 0; i < page->GetEntryCount(); ++i)
            if ((entries[i].mFlags.GetFlags() & DezPropertyFlags::eUserDefined) && entries[i].mId > root.GetId())
                candidates.push_back(entries[i].mId);
    }
    std::vector<DezProperty> properties;
    if (candidates.empty())
        return properties;
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const int id : candidates)
    {
        // The walk reaches the id exactly when it is the next property of the object after id - 1.
        const DezPropertyHandle handle = root.GetNextDescendent(DezPropertyHandle(root.GetPage(), id - 1));
        if (handle.GetId() == id && (handle.GetFlags() & DezPropertyFlags::eUserDefined))
            properties.emplace_back(handle);
    }
    return properties;
}

int make_custom_property_dic(MyCustomPropertyDic& dictionary, const DezObject* object)
{
    if (!object)
        return -1;
    std::vector<MyCustomProperty> group;
    for (const DezProperty& property : user_defined_properties(*object))
    {
        MyCustomProperty record;
        if (make_record(property, record))
            group.push_back(std::move(record));
    }
    if (group.empty())
        return -1;
    int index = static_cast<int>(dictionary.size());
    dictionary[index] = std::move(group);
    return index;
}

void save_custom_property_dic(MyTextWriter& out, const MyCustomPropertyDic& dictionary)
{
    for (const auto& [index, group] : dictionary)
    {
        long long count = static_cast<long long>(group.size());
        for (size_t position = 0; position < group.size(); ++position)
        {
            const MyCustomProperty& record = group[position];
            out.begin("CustomProperty").field_int(index).field_int(static_cast<long long>(position)).field_int(count);
            // Names take the field escape like string values, so a comma in a name
            // cannot shift the fields after it.
            out.field(ensure_utf8_string(record.name)).field(record.type).field(record.value).end();
        }
        out.blank();
    }
}

void parse_custom_property_dic(MyCustomPropertyDic& dictionary, const std::vector<std::string>& fields)
{
    int32_t index = text_to_int(fields[1]);
    int32_t position = text_to_int(fields[2]);
    int32_t count = text_to_int(fields[3]);
    // A place outside its group's declared size cannot be stored; the group holds
    // only the records the file gives, kept in position order.
    if (position < 0 || position >= count)
        return;
    MyCustomProperty record;
    record.name = fields[4];
    record.type = fields[5];
    record.value = fields[6];
    for (size_t i = 7; i < fields.size(); ++i)
        record.value += "," + fields[i];
    record.position = position;
    std::vector<MyCustomProperty>& group = dictionary[index];
    auto at = std::lower_bound(group.begin(), group.end(), position,
                               [](const MyCustomProperty& r, int32_t p) { return r.position < p; });
    if (at != group.end() && at->position == position)
        *at = std::move(record);
    else
        group.insert(at, std::move(record));
}

void create_custom_property(DezObject* object, const std::vector<MyCustomProperty>& group)
{
    if (!object)
        return;
    for (const MyCustomProperty& record : group)
    {
        if (object->FindProperty(record.name.c_str(), true).IsValid())
            continue;
        if (record.type == "INT")
            create_typed(object, DezIntDT, record.name, static_cast<int>(text_to_int(record.value)));
        else if (record.type == "FLOAT")
            create_typed(object, DezDoubleDT, record.name, text_to_double(record.value));
        else if (record.type == "STRING")
            create_typed(object, DezStringDT, record.name, DezString(record.value.c_str()));
        else if (record.type == "VECTOR_FLOAT")
        {
            std::vector<std::string> pieces = split(record.value, ",");
            if (pieces.size() == 2)
                create_vector<DezDouble2, 2>(object, DezDouble2DT, record.name, pieces);
            else if (pieces.size() == 3)
                create_vector<DezDouble3, 3>(object, DezDouble3DT, record.name, pieces);
            else if (pieces.size() == 4)
                create_vector<DezDouble4, 4>(object, DezDouble4DT, record.name, pieces);
        }
    }
}

void create_custom_property_dic(DezScene*, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                                const MyCustomPropertyDic& dictionary)
{
    // Without CustomProperty records no entry names a group: the walk over every object
    // is skipped.
    if (dictionary.empty())
        return;
    static const std::string kCustomProperty = "CustomProperty";
    static const std::string kObject = "Object";
    // Each object's node entries are reached by walking along the node dictionary.
    MyNodeWalk walk(nodes);
    for (const auto& [key, record] : hierarchy)
    {
        const MyNodeEntries* entries = walk.entries_of(key);
        const MyNode* entry = first_node_entry(entries, kCustomProperty);
        const MyNode* object = entry ? first_node_entry(entries, kObject) : nullptr;
        if (!entry || !object || !object->context.node)
            continue;
        auto group = dictionary.find(entry->value);
        if (group == dictionary.end())
            continue;
        create_custom_property(object->context.node, group->second);
    }
}

} // namespace scenebridge
