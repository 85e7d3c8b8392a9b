// External references: where a file named by a URL property actually is.
//
// Scene objects name outside files (textures, media, caches, XLIFF files) by URL
// properties holding one or more paths separated by "|". A relative path is looked
// for beside the document first (its embedded-media folder, the folder it was saved
// to or read from and the ".dzm" media folders beside those files), then in the
// folders of the named projects of an external-reference manager, in the order the
// projects were first added. Every manager owns one DezXRefManager.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezObject;
class DezProperty;

/// The three URLs of a document's information that the rules below read.
struct DezXRefDocumentUrls
{
    bool mHasDocument = false;      ///< a document was given
    bool mHasInfo = false;          ///< the document has information
    DezString mDocumentUrl;         ///< "DocumentUrl": where the document was last saved or read
    DezString mSrcDocumentUrl;      ///< "SrcDocumentUrl": the source URL
    DezString mDocumentEmbeddedUrl; ///< "DocumentEmbeddedUrl": the extracted-media folder
};

/// The URLs of the document's information ("DocumentUrl", "SrcDocumentUrl",
/// "DocumentEmbeddedUrl"), all empty for a null document or one without information.
DezXRefDocumentUrls XRefReadDocumentUrls(const DezObject* document);

/// Folder of the last-saved URL ("" when empty); with `mediaFolder` the ".dzm"
/// folder named like the file, ending in "/".
DezString XRefGetDocumentLastSavedUrl(const DezObject* document, bool mediaFolder);
DezString XRefGetDocumentLastSavedUrl(const DezXRefDocumentUrls& urls, bool mediaFolder);
/// The same from the source URL.
DezString XRefGetDocumentUrl(const DezObject* document, bool mediaFolder);
DezString XRefGetDocumentUrl(const DezXRefDocumentUrls& urls, bool mediaFolder);
/// The cleaned embedded-media folder followed by "/"; "" when there is none.
DezString XRefGetDocumentEmbeddedUrl(const DezObject* document);
DezString XRefGetDocumentEmbeddedUrl(const DezXRefDocumentUrls& urls);
/// The path from the folder's parent to `path` (both cleaned first).
DezString XRefGetRelativePath(const char* folder, const char* path);
/// The first file of `base` + the prefix's folder whose name starts with the
/// prefix's name (ignoring case) and, when `extension` is not null, has that
/// extension (ignoring case). Folders are skipped.
bool FindFirstMatchingUrl(const char* base, const char* prefix, const char* extension, DezString& resolved);

/// One named project: a folder in which relative URLs are looked for.
struct DezXRefManagerProject
{
    DezString mName;
    DezString mSecondText; ///< stored, never read by a look-up
    DezString mUrl;        ///< the folder, cleaned
};

class DezXRefManager
{
public:
    static const char* const sEmbeddedFileProject;
    static const char* const sLocalizationProject;
    static const char* const sConfigurationProject;
    static const char* const sTemporaryFileProject;

    /// No projects.
    DezXRefManager() = default;
    virtual ~DezXRefManager();
    DezXRefManager(const DezXRefManager&) = delete;
    DezXRefManager& operator=(const DezXRefManager&) = delete;

    // URL properties.
    /// Number of "|"-separated paths in the text.
    static int GetUrlCount(const DezString& url);
    /// The same for the property's text value.
    static int GetUrlCount(const DezProperty& property);
    /// Path `index` of the property's text, cleaned.
    static DezString GetUrl(const DezProperty& property, int index);
    /// Whether path `index` of the property is relative.
    static bool IsRelativeUrl(const DezProperty& property, int index);
    /// True when a file or a folder exists at the path.
    static bool UrlExist(const char* path);

    // Projects.
    /// Replaces the project of that name in place, or appends a new one; true.
    bool AddXRefProject(const char* name, const char* secondText, const char* url);
    bool AddXRefProject(const char* name, const char* url);
    /// A project named after the document, at its embedded-media folder or, failing
    /// that, its source ".dzm" folder; false for a null document or no folder. It reads
    /// the document's information, so diviva/scenegraph/dezxrefdocument.cpp defines it.
    bool AddXRefProject(const DezObject* document);
    /// Removes the first project of that name; false when there is none.
    bool RemoveXRefProject(const char* name);
    bool RemoveAllXRefProjects();
    int GetXRefProjectCount() const { return mProjects.GetCount(); }
    /// Null outside 0 .. count-1.
    const char* GetXRefProjectName(int index) const;
    const char* GetXRefProjectUrl(int index) const;
    /// The URL of the first project of that name, or null.
    const char* GetXRefProjectUrl(const char* name) const;

    // Resolution.
    /// Against the projects: true when the file exists; `resolved` is then where.
    bool GetResolvedUrl(const char* url, DezString& resolved) const;
    /// Beside the document first, then against the projects.
    bool GetResolvedUrl(const char* url, const DezObject* document, DezString& resolved) const;
    bool GetResolvedUrl(const char* url, const DezXRefDocumentUrls& urls, DezString& resolved) const;
    /// Path `index` of the property, beside the document of the property's object.
    bool GetResolvedUrl(const DezProperty& property, int index, DezString& resolved) const;
    /// The first file starting with the prefix, beside the document, then in the projects.
    bool GetFirstMatchingUrl(const char* prefix, const char* extension, const DezObject* document,
                             DezString& resolved) const;
    bool GetFirstMatchingUrl(const char* prefix, const char* extension, const DezXRefDocumentUrls& urls,
                             DezString& resolved) const;

private:
    int FindProject(const char* name) const;

    DezArray<DezXRefManagerProject*> mProjects;
};

} // namespace diviva
