/*
 * Sets up containers and their template objects, and reads template files with libxml2.
 * ParseTemplateFile keeps the parsed tree in mDocument and hands the matching elements to
 * GetExtendTemplates, which fills the caller's list. That list is separate from mExtendTemplates,
 * which is filled through AddExtendTemplatePath. Strings in both are made with DezNew, but the
 * template deletes only its own.
 */
#include "diviva/scenegraph/dezcontainer.h"

#include <cstring>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

namespace
{

bool IsElement(const xmlNode* node, const char* name)
{
    // The type is tested first, so text and comment nodes between elements are passed over. The
    // name comparison is case sensitive.
    return node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

void InitStrings(DezObject* owner, DezPropertyT<DezString>* const* properties, const char* const* names,
                 int count, bool forceSet)
{
    // Entry i of one array belongs to entry i of the other, so `count` must not exceed the length
    // of either.
    for (int i = 0; i < count; ++i)
        properties[i]->StaticInit(owner, names[i], DezStringDT, DezString(""), forceSet);
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezContainer)

DezContainer::DezContainer(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezContainer::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mContainerTemplate = DezContainerTemplate::Create(GetDezManager(), GetName());
}

void DezContainer::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    // The order must match `names`: index 0 ties TemplateName to "templateName". A new property
    // needs an entry in both arrays and a higher count.
    DezPropertyT<DezString>* const properties[] = {&TemplateName, &TemplatePath, &TemplateVersion, &ViewName};
    const char* const names[] = {"templateName", "templatePath", "templateVersion", "viewName"};
    InitStrings(this, properties, names, 4, forceSet);
}

DezProperty DezContainer::CreateProperty(DezString name, const DezDataType& type, DezString label)
{
    return DezProperty::Create(this, type, name.Buffer(), label.Buffer());
}

DEZ_OBJECT_IMPLEMENT(DezContainerTemplate)

DezContainerTemplate::DezContainerTemplate(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezContainerTemplate::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mDocument = nullptr;
}

void DezContainerTemplate::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    DezPropertyT<DezString>* const properties[] = {&ContainerTemplateName, &ContainerTemplatePath,
                                                   &ContainerTemplatePackageName, &ContainerTemplateVersion};
    const char* const names[] = {"containerTemplateName", "containerTemplatePath", "containerTemplatePackageName",
                                 "containerTemplateVersion"};
    InitStrings(this, properties, names, 4, forceSet);
}

void DezContainerTemplate::FreeDocument()
{
    if (mDocument)
        xmlFreeDoc(mDocument);
    mDocument = nullptr;
}

void DezContainerTemplate::Destruct(bool recursive)
{
    // The tree and the strings are released before the base class tears down the object. Both
    // calls leave their member empty, so repeating them frees nothing twice.
    FreeDocument();
    ClearExtendTemplatePath();
    ParentClass::Destruct(recursive);
}

void DezContainerTemplate::ParseTemplateFile(const char* path, DezArray<DezString*>& list)
{
    // The previous tree goes first, even for a null path, so mDocument never keeps an earlier
    // file's content after a failed parse.
    FreeDocument();
    if (!path)
        return;
    // Template files come from outside: no network access and no entity substitution.
    mDocument = xmlReadFile(path, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlNode* root = mDocument ? xmlDocGetRootElement(mDocument) : nullptr;
    if (!root || !IsElement(root, "templates"))
        return;
    for (xmlNode* child = root->children; child; child = child->next)
        if (IsElement(child, "template"))
            GetExtendTemplates(child, list);
}

void DezContainerTemplate::AddExtendTemplatePath(const char* path)
{
    // Null is stored as an empty string, so GetExtendTemplatePathAt has a string to read at that
    // index.
    mExtendTemplates.Add(DezNew<DezString>(path ? path : ""));
}

void DezContainerTemplate::ClearExtendTemplatePath()
{
    for (int i = 0; i < mExtendTemplates.GetCount(); ++i)
        DezDelete(mExtendTemplates[i]);
    mExtendTemplates.Clear();
}

void GetExtendTemplates(xmlNode* element, DezArray<DezString*>& list)
{
    if (!element)
        return;
    // An element without the attribute still counts: two "extends" children, one naming "A" and
    // one naming nothing, append "A" and then an empty string.
    for (xmlNode* child = element->children; child; child = child->next)
        if (IsElement(child, "extends"))
            list.Add(DezNew<DezString>(GetProperty(child, "template")));
}

DezString GetProperty(xmlNode* node, const char* name)
{
    if (!node || !name)
        return DezString();
    // libxml2 returns an allocated copy, so the text is copied into the result before xmlFree
    // releases it.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    DezString result(value ? reinterpret_cast<const char*>(value) : "");
    if (value)
        xmlFree(value);
    return result;
}

DezString GetContent(xmlNode* node)
{
    if (!node)
        return DezString();
    // The text of nested elements is included, and this buffer is also the caller's to free.
    xmlChar* value = xmlNodeGetContent(node);
    DezString result(value ? reinterpret_cast<const char*>(value) : "");
    if (value)
        xmlFree(value);
    return result;
}

} // namespace diviva
