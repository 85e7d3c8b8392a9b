/*
 * Turns a property tree into an XML document and applies such a document back to an existing tree,
 * for saving and loading presets. Writing runs from WriteDocument through AddXMLProp, which
 * recurses over the children and has GetXMLNode build each element. Reading starts in ReadXMLFile,
 * which matches the top element to a property and lets CreatePropRecursive descend, with TypeOf
 * choosing the type and ApplyValue storing the value. Reading looks properties up by name and
 * creates none, so the tree has to exist beforehand. The functions taking a bare xmlNode are small
 * helpers for single elements.
 */
#include "diviva/fileio/deziosettingsxml.h"

#include <libxml/parser.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/deznumbertext.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

namespace
{

// libxml2's xmlChar is an unsigned char holding UTF-8, so the bytes are handed over as they are,
// without conversion. C goes the other way.
const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

// The flag attributes, in the order they are read.
struct FlagAttribute
{
    const char* name;
    uint32_t flag;
};
constexpr FlagAttribute kFlagAttributes[] = {
    {"UIG", DezPropertyFlags::eUIGroup},     {"UIBG", DezPropertyFlags::eUIBoolGroup},
    {"UID", DezPropertyFlags::eUIDisabled},  {"UIH", DezPropertyFlags::eUIHidden},
    {"UIX", DezPropertyFlags::eUIExpanded},  {"UIP", DezPropertyFlags::eUIPanel},
};

// What an option's value is written and read as.
enum class ValueKind
{
    eNone,
    eBool,
    eInt,
    eDouble,
    eTime,
    eString,
    eEnum
};

// Warnings share the string form and aliases the enum form. A type that matches none of these
// yields eNone, and its element then has a "dt" but no "v".
ValueKind KindOf(const DezDataType& type)
{
    if (type == DezBoolDT)
        return ValueKind::eBool;
    if (type == DezIntDT)
        return ValueKind::eInt;
    if (type == DezDoubleDT)
        return ValueKind::eDouble;
    if (type == DezTimeDT)
        return ValueKind::eTime;
    if (type == DezStringDT || type == DezWarningDT)
        return ValueKind::eString;
    if (type == DezEnumDT || type == DezAliasDT)
        return ValueKind::eEnum;
    return ValueKind::eNone;
}

void SetAttribute(xmlNode* node, const char* name, const char* value)
{
    xmlNewProp(node, X(name), X(value));
}

void SetFlagAttribute(xmlNode* node, const char* name, const DezProperty& property, uint32_t flag)
{
    SetAttribute(node, name, property.GetFlag(flag) ? "1" : "0");
}

// "%g" in the C locale.
std::string Number(double value)
{
    // std::to_chars ignores the locale and writes no terminating zero, so the string is built from
    // the pointer range. Six significant digits are kept: 0.1 gives "0.1", while 1234567.0 gives
    // "1.23457e+06" and reads back as 1234570.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

// The leading number of the text, 0 when there is none or it is out of range: blanks,
// one sign and the words inf and nan, never hexadecimal.
double ParseDouble(const char* text)
{
    static constexpr DezNumberForm kForm{DezNumberSpace::eBlanks, true, false, true,
                                         DezNumberScale::eNearest};
    const DezNumberScan<double> number = DezScanReal(text, kForm);
    return number.ok() ? number.value : 0.0;
}

// strtol base 10, kept within int.
int ParseInt(const char* text)
{
    return DezScanInteger<int>(text).value;
}

// The attribute's value as a string; false when it is absent.
bool Attribute(xmlNode* node, const char* name, std::string& value)
{
    // xmlGetProp returns a copy owned by the caller, which must go back through xmlFree once its
    // text is taken over. For an absent attribute `value` keeps its former content, so callers
    // that reuse one string have to check the result.
    xmlChar* text = xmlGetProp(node, X(name));
    if (!text)
        return false;
    value = C(text);
    xmlFree(text);
    return true;
}

// Without settings, or without info for the property, the label is dropped and reading goes on.
void SetLabelZero(DezIOSettings* settings, const DezProperty& property, const std::string& label)
{
    if (DezIOPropInfo* info = settings ? settings->GetPropInfo(property) : nullptr)
        info->mLabels.SetStringAt(0, label.c_str());
}

// The value type an element's "dt" asks for.
DezDataType TypeOf(DezManager* manager, xmlNode* node)
{
    // A missing or unknown "dt" falls back to the string type. "Alias" is returned as the enum
    // type, so ApplyValue handles both in one branch.
    std::string dt;
    if (!Attribute(node, "dt", dt))
        return DezStringDT;
    if (dt == "Bool")
        return DezBoolDT;
    if (dt == "Number")
        return DezDoubleDT;
    if (dt == "KString")
        return DezStringDT;
    if (dt == "Enum" || dt == "Alias")
        return DezEnumDT;
    if (dt == "Integer")
        return DezIntDT;
    if (dt == "Time")
        return DezTimeDT;
    // These types are found by name through the manager. With a null manager they end up as
    // strings like any unknown name.
    if (manager && (dt == "Presets" || dt == "Statistics" || dt == "Units" || dt == "Warning"))
        return manager->GetDataTypeFromName(dt.c_str());
    return DezStringDT;
}

// The branch follows the type named in the file, not the property's own type. Value and limits are
// handled together, so a limit that is absent leaves the property's present one in place.
void ApplyValue(DezIOSettings* settings, xmlNode* node, DezProperty& property, const DezDataType& type,
                const std::string& value)
{
    std::string dt, limit;
    Attribute(node, "dt", dt);
    // The type for "Warning" comes from the manager's lookup, so the attribute's text is tested
    // too, and its value is stored as a string.
    if (type == DezStringDT || dt == "Warning")
    {
        const DezString text(value.c_str());
        property.Set(&text, eDezString, true);
    }
    else if (type == DezIntDT)
    {
        const int number = ParseInt(value.c_str());
        property.Set(&number, eDezInt, true);
        if (Attribute(node, "min", limit))
            property.SetMinLimit(ParseInt(limit.c_str()));
        if (Attribute(node, "max", limit))
            property.SetMaxLimit(ParseInt(limit.c_str()));
    }
    else if (type == DezDoubleDT)
    {
        const double number = ParseDouble(value.c_str());
        property.Set(&number, eDezDouble, true);
        if (Attribute(node, "min", limit))
            property.SetMinLimit(ParseDouble(limit.c_str()));
        if (Attribute(node, "max", limit))
            property.SetMaxLimit(ParseDouble(limit.c_str()));
    }
    else if (type == DezBoolDT)
    {
        // Exactly "1" means true; any other text, "true" included, reads as false.
        const bool flag = value == "1";
        property.Set(&flag, eDezBool, true);
    }
    else if (type == DezTimeDT)
    {
        DezTime time;
        // Mode and format must match those GetXMLNode passes to GetTimeString, or written times
        // would be parsed under other rules.
        time.SetTimeString(value.c_str(), DezTime::eDefaultMode, DezTime::eSMPTE);
        property.Set(&time, eDezTime, true);
    }
    else if (type == DezEnumDT)
    {
        std::string item;
        // Items are looked up from enumItem_0 upwards until a number is missing, so the numbering
        // has to be unbroken. Items the property already has are not added again.
        for (int i = 0; Attribute(node, ("enumItem_" + std::to_string(i)).c_str(), item); ++i)
            if (!settings->IsEnumExist(property, DezString(item.c_str())))
                property.AddEnumValue(item.c_str());
        int index = 0;
        property.Set(&index, eDezInt, true);
        index = ParseInt(value.c_str());
        property.Set(&index, eDezInt, true);
        // The item's text takes precedence over its number, so a preset survives a reordered list.
        // With v="2" and enumSelected="Fast", where "Fast" now sits at index 4, the property ends
        // at 4; if the text is not found, 2 stays.
        std::string selected;
        if (Attribute(node, "enumSelected", selected))
        {
            const int found = settings->GetEnumIndex(property, DezString(selected.c_str()), false);
            if (found >= 0)
                property.Set(&found, eDezInt, true);
        }
    }
    // "Presets", "Statistics" and "Units" carry no value.
}

// A space cannot be part of an XML element or attribute name. Other characters that XML forbids
// are not checked here.
bool ValidName(const DezString* name)
{
    return name && !name->IsEmpty() && !std::strchr(name->Buffer(), ' ');
}

bool WriteDocument(DezManager* manager, DezProperty property, const DezString& fileName)
{
    xmlDoc* document = xmlNewDoc(X("1.0"));
    if (!document)
        return false;
    AddXMLProp(manager, property, nullptr, document);
    // The save call returns the number of bytes written or -1, and the 1 asks for indented output.
    // The document is freed on success and failure alike, and its nodes go with it.
    const bool saved = xmlSaveFormatFileEnc(fileName.Buffer(), document, "utf-8", 1) >= 0;
    xmlFreeDoc(document);
    return saved;
}

// Both the writing and the reading method build their path here, so equal arguments lead to the
// same file. Nothing is put between the directory and `subFolder`; only `subFolder` and `fileName`
// get a separator.
DezString MyDocumentPath(DezIOSettings& settings, const DezString& subFolder, const DezString& fileName)
{
    DezString path = settings.GetUserMyDocumentDir();
    path += subFolder;
    path += "//";
    path += fileName;
    return path;
}

} // namespace

// ---- XML node functions

xmlNode* GetXMLNode(DezManager* /*manager*/, DezProperty& property)
{
    // The property's name becomes the element's name, which is what CreatePropRecursive later
    // searches for.
    const DezString name = property.GetName();
    xmlNode* node = xmlNewNode(nullptr, X(name.Buffer()));
    if (!node)
        return nullptr;
    const bool group = property.GetFlag(DezPropertyFlags::eUIGroup);
    const DezDataType type = property.GetPropertyDataType();
    SetFlagAttribute(node, "UIH", property, DezPropertyFlags::eUIHidden);
    SetFlagAttribute(node, "UID", property, DezPropertyFlags::eUIDisabled);
    SetFlagAttribute(node, "UIG", property, DezPropertyFlags::eUIGroup);
    // UIBG, UIX and UIP are written only where they apply. On reading, an absent attribute leaves
    // its flag unchanged, whereas "0" clears it.
    if (type == DezBoolDT)
        SetFlagAttribute(node, "UIBG", property, DezPropertyFlags::eUIBoolGroup);
    if (group || property.GetFlag(DezPropertyFlags::eUIBoolGroup))
        SetFlagAttribute(node, "UIX", property, DezPropertyFlags::eUIExpanded);
    if (group)
        SetFlagAttribute(node, "UIP", property, DezPropertyFlags::eUIPanel);
    SetAttribute(node, "lbENU", property.GetLabel(true).Buffer());
    // A group has no value of its own, so its element ends with the flags and the label.
    if (group)
        return node;
    SetAttribute(node, "dt", type.GetName());

    const ValueKind kind = KindOf(type);
    std::string value;
    bool hasValue = true;
    switch (kind)
    {
    case ValueKind::eBool:
    {
        bool flag = false;
        property.Get(&flag, eDezBool);
        value.assign(1, flag ? '1' : '0');
        break;
    }
    case ValueKind::eInt:
    {
        int number = 0;
        property.Get(&number, eDezInt);
        value = std::to_string(number);
        break;
    }
    case ValueKind::eDouble:
    {
        double number = 0.0;
        property.Get(&number, eDezDouble);
        value = Number(number);
        break;
    }
    case ValueKind::eTime:
    {
        DezTime time;
        property.Get(&time, eDezTime);
        char text[100] = {};
        const unsigned short size = sizeof(text);
        time.GetTimeString(text, size, 5, DezTime::eDefaultMode, DezTime::eSMPTE);
        value = text;
        break;
    }
    case ValueKind::eString:
    {
        DezString text;
        property.Get(&text, eDezString);
        value = text.Buffer();
        break;
    }
    case ValueKind::eEnum:
    {
        // Starting at -1 lets a failed or empty selection show as negative; then neither
        // "enumSelected" nor "v" is written. Otherwise both are, so that the reader can fall back
        // on the number.
        int index = -1;
        property.Get(&index, eDezInt);
        hasValue = index >= 0;
        if (hasValue)
        {
            if (const char* item = property.GetEnumValue(index))
                SetAttribute(node, "enumSelected", item);
            value = std::to_string(index);
        }
        break;
    }
    case ValueKind::eNone:
        hasValue = false;
        break;
    }
    if (hasValue)
        SetAttribute(node, "v", value.c_str());
    if (kind == ValueKind::eInt || kind == ValueKind::eDouble)
    {
        // Limits are held as doubles. For an integer option the fraction is cut off towards zero,
        // so 10.0 is written as "10", in the form ParseInt expects.
        const auto limit = [&](double bound)
        { return kind == ValueKind::eInt ? std::to_string(static_cast<int>(bound)) : Number(bound); };
        if (property.HasMinLimit())
            SetAttribute(node, "min", limit(property.GetMinLimit()).c_str());
        if (property.HasMaxLimit())
            SetAttribute(node, "max", limit(property.GetMaxLimit()).c_str());
    }
    if (kind == ValueKind::eEnum)
        for (int i = 0; i < property.GetEnumCount(); ++i)
            if (const char* item = property.GetEnumValue(i))
                SetAttribute(node, ("enumItem_" + std::to_string(i)).c_str(), item);
    return node;
}

// The flag test comes before the loop over the children, which is how a not savable property takes
// its whole branch with it.
void AddXMLProp(DezManager* manager, DezProperty& property, xmlNode* parent, xmlDoc* document)
{
    if (!document || !property.IsValid() || property.GetFlag(DezPropertyFlags::eNotSavable))
        return;
    xmlNode* node = GetXMLNode(manager, property);
    if (!node)
        return;
    // The node is attached before the recursion, so the document owns it from here on and
    // xmlFreeDoc releases it. Children receive this node as parent, so only the outermost call
    // sets the root element.
    if (parent)
        xmlAddChild(parent, node);
    else
        xmlDocSetRootElement(document, node);
    for (DezProperty child = property.GetChild(); child.IsValid(); child = child.GetSibling())
        AddXMLProp(manager, child, node, document);
}

void CreatePropRecursive(DezManager* manager, DezIOSettings* settings, xmlNode* node, DezProperty& parent)
{
    // Indented files hold whitespace text nodes between the elements; these are passed over here.
    if (!node || node->type != XML_ELEMENT_NODE || !node->name)
        return;
    DezProperty property = parent.Find(C(node->name), true);
    if (!property.IsValid())
        return;
    std::string text;
    if (Attribute(node, "lbENU", text))
        SetLabelZero(settings, property, text);
    const DezDataType type = TypeOf(manager, node);
    // A flag is touched only if its attribute is present: "1" sets it and any other text clears
    // it.
    for (const FlagAttribute& attribute : kFlagAttributes)
        if (Attribute(node, attribute.name, text))
            property.ModifyFlag(attribute.flag, text == "1");
    // Limits and enum items are read inside ApplyValue, so an element without "v" leaves them as
    // they are too.
    if (Attribute(node, "v", text))
        ApplyValue(settings, node, property, type, text);
    for (xmlNode* child = node->children; child; child = child->next)
        CreatePropRecursive(manager, settings, child, property);
}

xmlAttr* AddAttributeToXmlNode(xmlNode* node, DezString* name, DezString* value)
{
    if (!node || !ValidName(name))
        return nullptr;
    return xmlNewProp(node, X(name->Buffer()), value ? X(value->Buffer()) : nullptr);
}

DezString* GetAttributeFromXmlNode(xmlNode* node, DezString* name)
{
    if (!node || !name)
        return nullptr;
    std::string value;
    if (!Attribute(node, name->Buffer(), value))
        return nullptr;
    // The result is allocated with DezNew, so it has to be released by the matching DezDelete.
    return DezNew<DezString>(value.c_str());
}

xmlNode* GetChildXmlNode(xmlNode* node, DezString* name)
{
    if (!node || !ValidName(name))
        return nullptr;
    for (xmlNode* child = node->children; child; child = child->next)
        if (child->name && std::strcmp(C(child->name), name->Buffer()) == 0)
            return child;
    return nullptr;
}

xmlNode* AddChildXmlNode(xmlNode* node, DezString* name, DezString* text)
{
    if (!node || !ValidName(name))
        return nullptr;
    // xmlNewTextChild takes the text as raw content, so characters such as & and < are escaped on
    // saving. xmlNewChild would treat & as the start of an entity reference.
    return xmlNewTextChild(node, nullptr, X(name->Buffer()), text ? X(text->Buffer()) : nullptr);
}

DezString* GetInnerTextXmlNode(xmlNode* node)
{
    if (!node || !node->children || node->children->type != XML_TEXT_NODE)
        return nullptr;
    // A text node without content gives an empty string, which keeps it apart from the null
    // returned when there is no text node.
    return DezNew<DezString>(node->children->content ? C(node->children->content) : "");
}

// ---- DezIOSettings

bool DezIOSettings::WriteXMLFile(const DezString& fileName)
{
    return WriteDocument(GetDezManager(), mRootProperty, fileName);
}

bool DezIOSettings::WriteXmlPropToFile(const DezString& fileName, const DezString& propertyPath)
{
    const DezProperty property = GetProperty(propertyPath.Buffer());
    if (!property.IsValid())
        return false;
    return WriteDocument(GetDezManager(), property, fileName);
}

bool DezIOSettings::ReadXMLFile(const DezString& fileName)
{
    if (!DezFileUtils::Exist(fileName.Buffer()))
        return false;
    // Preset files come from outside: no network, no external DTD or entities loaded,
    // no entity substituted, and a document declaring a DTD is refused outright.
    xmlDoc* document =
        xmlReadFile(fileName.Buffer(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document)
        return false;
    xmlNode* top = xmlDocGetRootElement(document);
    // An internal or external subset means the document declared a DTD. It still has to be freed
    // here, as parsing itself succeeded.
    if (!top || document->intSubset || document->extSubset)
    {
        xmlFreeDoc(document);
        return false;
    }
    // The top element selects the property to start from, and only its label is applied; flags and
    // values are read from the elements below it. True is returned for an accepted document even
    // if its top element names no property.
    DezProperty property = GetProperty(C(top->name));
    if (property.IsValid())
    {
        std::string label;
        if (Attribute(top, "lbENU", label))
            SetLabelZero(this, property, label);
        for (xmlNode* child = top->children; child; child = child->next)
            CreatePropRecursive(GetDezManager(), this, child, property);
    }
    xmlFreeDoc(document);
    return true;
}

DezString DezIOSettings::GetUserMyDocumentDir()
{
    return DezString();
}

bool DezIOSettings::WriteXmlPropToMyDocument(const DezString& subFolder, const DezString& fileName,
                                             const DezString& propertyPath)
{
    return WriteXmlPropToFile(MyDocumentPath(*this, subFolder, fileName), propertyPath);
}

bool DezIOSettings::ReadXmlPropFromMyDocument(const DezString& subFolder, const DezString& fileName)
{
    return ReadXMLFile(MyDocumentPath(*this, subFolder, fileName));
}

} // namespace diviva
