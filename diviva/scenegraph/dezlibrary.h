// DezLibrary: a document of reusable assets (materials, textures, shading objects
// and what they depend on) that can hold other libraries.
//
// A library's members are its assets and sub-libraries; its parent library is the
// first library it is a member of. Two dynamic properties of its document info
// carry the system-library mark ("SystemLibrary") and the prefix of its
// localization files ("LocalizationPrefix"). The localization manager serving
// those files is made on the first request, registered with the scene manager and
// owned by the library.
#pragma once

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezstring.h"
#include "diviva/scenegraph/dezdocument.h"

namespace diviva
{

class DezLocalizationManager;
class DezImplementationFilter;

class DezLibrary : public DezDocument
{
    DEZ_OBJECT_DECLARE(DezLibrary, DezDocument)

public:
    // System mark and localization.
    /// Sets "SystemLibrary" on the document info (made when missing); nothing without one.
    void SystemLibrary(bool isSystem);
    /// "SystemLibrary"; false without a document info or the property.
    bool IsSystemLibrary() const;
    /// Sets "LocalizationPrefix" on the document info (made when missing); nothing without one.
    void LocalizationBaseNamePrefix(const char* prefix);
    /// "LocalizationPrefix" when set and not empty, else "ZURUDEDU"; empty without a document info.
    DezString LocalizationBaseNamePrefix() const;
    /// The library's localization manager (never null). The first call makes it and
    /// registers it with the manager; the first call that finds a prefix points it
    /// at the prefix and at the folder of the first matching "xlf" file.
    DezLocalizationManager* GetLocalizationManager() const;
    /// The text of the library's current localization when it has the id; otherwise
    /// what the object's manager answers.
    const char* Localize(const char* id, const char* defaultText = nullptr) const override;

    // Sub-libraries.
    /// The first library this one is a member of; null when none.
    DezLibrary* GetParentLibrary() const;
    /// Makes `sub` a member; the connection's result.
    bool AddSubLibrary(DezLibrary* sub);
    /// True when `sub` was a member and is no more.
    bool RemoveSubLibrary(DezLibrary* sub);
    int GetSubLibraryCount() const;
    /// The member library at `index`; null outside the range.
    DezLibrary* GetSubLibrary(int index) const;

    // Shading objects: members that are lights, surface materials or textures.
    /// Makes `object` a member when it is a shading object; false otherwise.
    bool AddShadingObject(DezObject* object);
    /// Removes the member whatever its kind; true when it was one.
    bool RemoveShadingObject(DezObject* object);
    /// The number of member shading objects; the filter does not narrow the count.
    int GetShadingObjectCount(const DezImplementationFilter& filter) const;
    /// The member shading object at `index`, in member order; the filter does not
    /// narrow the choice. Null outside the range.
    DezObject* GetShadingObject(int index, const DezImplementationFilter& filter) const;
    int GetShadingObjectCount() const;
    DezObject* GetShadingObject(int index) const;

    // Asset filters.
    /// Objects that are neither implementations nor binding tables: what moves or
    /// is cloned along with an asset.
    static DezCriteria GetAssetDependentsFilter();
    /// Objects whose class is not exactly the collection or the global-settings class.
    static DezCriteria GetAssetCriteriaFilter();

    // Assets. They use the clone manager and the file-copy processors of the scene
    // utilities, a higher folder, so diviva/sceneutils/dezlibraryassets.cpp defines them.
    /// Moves the members of `source` matching the criteria, with their dependents, into
    /// this library, copying their files into the media folder beside this library's
    /// source file when it has one; true when nothing matching is left in `source`.
    bool ImportAssets(DezLibrary* source, const DezCriteria& criteria);
    /// The same for the members GetAssetCriteriaFilter selects.
    bool ImportAssets(DezLibrary* source);
    /// A reference clone of the asset with clones of its dependents in `container`;
    /// the asset's clone, null when none was made.
    DezObject* CloneAsset(DezObject* asset, DezObject* container) const;

protected:
    void Construct(const DezObject* source) override;
    void Destruct(bool recursive) override;

private:
    /// The named property of the document info, made when missing; invalid without an info.
    DezProperty InfoProperty(const char* name, const DezDataType& dataType);

    mutable DezLocalizationManager* mLocalizationManager = nullptr;
};

/// The folder of the first existing "xlf" file whose name starts with the prefix
/// (a "-" appended when missing), searched beside the library's document and in
/// the external-reference projects; empty when none is found.
DezString ResolveLocalizationFolder(const DezLibrary& library, const DezString& prefix);

} // namespace diviva
