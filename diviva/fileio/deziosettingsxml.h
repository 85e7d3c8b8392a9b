// The XML side of settings presets: one element per property, nested like the tree.
//
// A property's element carries its UI flags ("UIH", "UID", "UIG", "UIBG", "UIX",
// "UIP" as "1" or "0"), its label ("lbENU"), and for an option its data type name
// ("dt"), its value ("v"), limits ("min", "max") and enum items ("enumSelected",
// "enumItem_0" ...). Properties flagged not savable are left out with their branch.
// Numbers are written and read independently of the locale.
#pragma once

#include <libxml/tree.h>

#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezManager;
class DezIOSettings;

/// The element of one property, without children.
xmlNode* GetXMLNode(DezManager* manager, DezProperty& property);
/// Appends the property's element (and its savable descendants) to `parent`, or makes
/// it the document's top element when `parent` is null; nothing for a null document,
/// an invalid or a not savable property.
void AddXMLProp(DezManager* manager, DezProperty& property, xmlNode* parent, xmlDoc* document);
/// Applies one element to the child of `parent` of the same name (case-sensitive) and
/// then its child elements below it; an element naming no property is skipped with
/// its branch.
void CreatePropRecursive(DezManager* manager, DezIOSettings* settings, xmlNode* node, DezProperty& parent);

/// Adds the attribute (no value for a null value); null and nothing added for a null
/// node or name, or a name holding a space.
xmlAttr* AddAttributeToXmlNode(xmlNode* node, DezString* name, DezString* value);
/// A new string with the attribute's value (free it with DezDelete); null for a null
/// node or name or a missing attribute.
DezString* GetAttributeFromXmlNode(xmlNode* node, DezString* name);
/// The first child node of that name; null for a null node or name, a name holding a
/// space, or no such child.
xmlNode* GetChildXmlNode(xmlNode* node, DezString* name);
/// Appends a child element with optional text; null for the same refusals.
xmlNode* AddChildXmlNode(xmlNode* node, DezString* name, DezString* text);
/// A new string with the content of the node's first child when that is a text node
/// (free it with DezDelete); null otherwise.
DezString* GetInnerTextXmlNode(xmlNode* node);

} // namespace diviva
