// DezContainer groups content under a named template; DezContainerTemplate carries
// the template's description, its parsed XML template file and the paths of the
// templates it extends.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

struct _xmlNode;
struct _xmlDoc;

namespace diviva
{

class DezContainerTemplate;

class DezContainer : public DezObject
{
    DEZ_OBJECT_DECLARE(DezContainer, DezObject)

public:
    /// The property of that name, created with the type and label when missing.
    DezProperty CreateProperty(DezString name, const DezDataType& type, DezString label);

    DezPropertyT<DezString> TemplateName;    ///< "templateName"
    DezPropertyT<DezString> TemplatePath;    ///< "templatePath"
    DezPropertyT<DezString> TemplateVersion; ///< "templateVersion"
    DezPropertyT<DezString> ViewName;        ///< "viewName"
    /// Made with the container, owned by the manager: not connected, and it outlives the container.
    DezContainerTemplate* mContainerTemplate = nullptr;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
};

class DezContainerTemplate : public DezObject
{
    DEZ_OBJECT_DECLARE(DezContainerTemplate, DezObject)

public:
    /// Parses an XML template file (no network access, no entity substitution) and
    /// appends to `list` the name each "extends" element directly under a "template"
    /// element of the "templates" root names. The entries are new strings the caller
    /// destroys with DezDelete; a file that cannot be read adds nothing. The names
    /// are file data: callers make them safe before using them as file names.
    void ParseTemplateFile(const char* path, DezArray<DezString*>& list);
    /// Appends a copy of `path` to the template's own extend list.
    void AddExtendTemplatePath(const char* path);
    int GetExtendTemplateCount() const { return mExtendTemplates.GetCount(); }
    /// Valid for an index below GetExtendTemplateCount().
    const char* GetExtendTemplatePathAt(unsigned int index) const { return mExtendTemplates[int(index)]->Buffer(); }
    /// Empties the own extend list.
    void ClearExtendTemplatePath();

    DezPropertyT<DezString> ContainerTemplateName;        ///< "containerTemplateName"
    DezPropertyT<DezString> ContainerTemplatePath;        ///< "containerTemplatePath"
    DezPropertyT<DezString> ContainerTemplatePackageName; ///< "containerTemplatePackageName"
    DezPropertyT<DezString> ContainerTemplateVersion;     ///< "containerTemplateVersion"

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    void Destruct(bool recursive) override;

private:
    void FreeDocument();

    _xmlDoc* mDocument = nullptr;
    DezArray<DezString*> mExtendTemplates;
};

/// Appends the "template" attribute of each "extends" child of `element`.
void GetExtendTemplates(_xmlNode* element, DezArray<DezString*>& list);
/// The attribute's value; empty for a null node or name or a missing attribute.
DezString GetProperty(_xmlNode* node, const char* name);
/// The node's text; empty for a null node.
DezString GetContent(_xmlNode* node);

} // namespace diviva
