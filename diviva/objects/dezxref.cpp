/*
 * Resolves file references against the folders of a document and a list of named project folders.
 * The manager owns the projects and searches them in list order, so an earlier project wins over a
 * later one. A document is first reduced to a DezXRefDocumentUrls, its folders are tried, and the
 * projects serve as the fallback. Exact lookups test one path per folder, while prefix searches
 * scan the folder's entries. An exact lookup that fails can still write the output string, so
 * callers must go by the returned bool.
 */
#include "diviva/objects/dezxref.h"

#include <cstring>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezfolder.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezproperty.h"

namespace diviva
{

const char* const DezXRefManager::sEmbeddedFileProject = "EmbeddedFileProject";
const char* const DezXRefManager::sLocalizationProject = "LocalizationProject";
const char* const DezXRefManager::sConfigurationProject = "ConfigurationProject";
const char* const DezXRefManager::sTemporaryFileProject = "TemporaryFileProject";

namespace
{

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first `n` bytes of both texts are equal ignoring ASCII case (the locale plays no part).
bool EqualNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
        // Both bytes are equal here, so a zero ends both texts; stopping keeps the loop from
        // reading past the terminators when n is larger than the texts.
        if (a[i] == 0)
            return true;
    }
    return true;
}

bool EqualNoCase(const char* a, const char* b)
{
    const size_t n = std::strlen(a);
    // Equal lengths are required first, otherwise "jp" would pass as equal to "jpg".
    return n == std::strlen(b) && EqualNoCase(a, b, n);
}

// The folder of a URL, or its ".dzm" media folder followed by "/".
DezString DocumentFolder(const DezString& url, bool mediaFolder)
{
    // An empty URL must stay empty: the "/" appended below would turn an unknown folder into the
    // root, and GetFirstMatchingUrl relies on emptiness to skip it.
    if (url.IsEmpty())
        return DezString();
    if (mediaFolder)
        return DezPathUtils::Clean(DezPathUtils::ChangeExtension(url.Buffer(), ".dzm").Buffer()) + "/";
    return DezPathUtils::Clean((DezPathUtils::GetFolderName(url.Buffer()) + "/").Buffer());
}

// The document folders in the order they are tried; the embedded-media folder only
// when there is one. Returns the number of folders written.
int DocumentFolders(const DezXRefDocumentUrls& urls, DezString (&folders)[5])
{
    // Writes four folders, or five with the embedded one, so the array size of 5 is the exact
    // maximum. The other four are written even when their URL is unknown, in which case the entry
    // is an empty string.
    int count = 0;
    DezString embedded = XRefGetDocumentEmbeddedUrl(urls);
    if (!embedded.IsEmpty())
        folders[count++] = embedded;
    folders[count++] = XRefGetDocumentLastSavedUrl(urls, false);
    folders[count++] = XRefGetDocumentLastSavedUrl(urls, true);
    folders[count++] = XRefGetDocumentUrl(urls, false);
    folders[count++] = XRefGetDocumentUrl(urls, true);
    return count;
}

DezString PropertyText(const DezProperty& property)
{
    DezString text;
    if (property.IsValid())
        property.Get(&text, eDezString);
    return text;
}

} // namespace

// ---- document folders

DezString XRefGetDocumentLastSavedUrl(const DezXRefDocumentUrls& urls, bool mediaFolder)
{
    return DocumentFolder(urls.mDocumentUrl, mediaFolder);
}

DezString XRefGetDocumentUrl(const DezXRefDocumentUrls& urls, bool mediaFolder)
{
    return DocumentFolder(urls.mSrcDocumentUrl, mediaFolder);
}

DezString XRefGetDocumentEmbeddedUrl(const DezXRefDocumentUrls& urls)
{
    // Empty means no embedded folder; DocumentFolders tests for this to leave the entry out.
    if (urls.mDocumentEmbeddedUrl.IsEmpty())
        return DezString();
    return DezPathUtils::Clean(urls.mDocumentEmbeddedUrl.Buffer()) + "/";
}

DezString XRefGetRelativePath(const char* folder, const char* path)
{
    return DezPathUtils::GetRelativePath(DezPathUtils::Clean(folder).Buffer(),
                                         DezPathUtils::Clean(path).Buffer());
}

// Searches one folder, without descending, for the first entry whose name starts with the prefix's
// file part. With base "/p" and prefix "tex/wood", it scans "/p/tex" and accepts "Wood_01.png". A
// null extension accepts any, and `resolved` is written only on a match.
bool FindFirstMatchingUrl(const char* base, const char* prefix, const char* extension, DezString& resolved)
{
    if (!base || !prefix)
        return false;
    const DezString folderPart = DezPathUtils::GetFolderName(prefix);
    const DezString namePart = DezPathUtils::GetFileName(prefix, true);
    // A folder part equal to the whole prefix counts as no folder part, and the base itself is
    // searched.
    DezString searched = std::strcmp(folderPart.Buffer(), prefix) != 0
                             ? DezPathUtils::Bind(base, folderPart.Buffer(), true)
                             : DezString(base);
    searched = DezPathUtils::Resolve(searched.Buffer());

    DezFolder folder;
    if (!folder.Open(searched.Buffer()))
        return false;
    const size_t nameLength = std::strlen(namePart.Buffer());
    do
    {
        // In a do-while loop, continue jumps to the condition, so Next still advances past the
        // skipped entry.
        if (folder.GetEntryType() == 1)
            continue;
        const char* entry = folder.GetEntryName();
        if (std::strlen(entry) < nameLength || !EqualNoCase(entry, namePart.Buffer(), nameLength))
            continue;
        // The extension must match as a whole, ignoring case, unlike the name, which only has to
        // begin with the prefix.
        if (extension && !EqualNoCase(folder.GetEntryExtension(), extension))
            continue;
        resolved = DezPathUtils::Bind(searched.Buffer(), entry, true);
        return true;
    } while (folder.Next());
    return false;
}

// ---- DezXRefManager

DezXRefManager::~DezXRefManager()
{
    RemoveAllXRefProjects();
}

int DezXRefManager::GetUrlCount(const DezString& url)
{
    return url.GetTokenCount("|");
}

int DezXRefManager::GetUrlCount(const DezProperty& property)
{
    return GetUrlCount(PropertyText(property));
}

DezString DezXRefManager::GetUrl(const DezProperty& property, int index)
{
    return DezPathUtils::Clean(PropertyText(property).GetToken(index, "|").Buffer());
}

bool DezXRefManager::IsRelativeUrl(const DezProperty& property, int index)
{
    return DezPathUtils::IsRelative(GetUrl(property, index).Buffer());
}

bool DezXRefManager::UrlExist(const char* path)
{
    return path && (DezFileUtils::Exist(path) || DezPathUtils::Exist(path));
}

// The comparison is exact and case-sensitive. Null finds nothing, whereas "" finds a project
// stored under an empty name.
int DezXRefManager::FindProject(const char* name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < mProjects.GetCount(); ++i)
        if (std::strcmp(mProjects[i]->mName.Buffer(), name) == 0)
            return i;
    return -1;
}

// Adding a name that is already present overwrites that project in place, so names stay unique and
// the project keeps its position in the search order. Null arguments are stored as empty strings.
bool DezXRefManager::AddXRefProject(const char* name, const char* secondText, const char* url)
{
    const int index = FindProject(name ? name : "");
    DezXRefManagerProject* project = index >= 0 ? mProjects[index] : nullptr;
    if (!project)
    {
        project = DezNew<DezXRefManagerProject>();
        mProjects.Add(project);
    }
    project->mName = name ? name : "";
    project->mSecondText = secondText ? secondText : "";
    project->mUrl = DezPathUtils::Clean(url ? url : "");
    return true;
}

bool DezXRefManager::AddXRefProject(const char* name, const char* url)
{
    return AddXRefProject(name, "", url);
}

bool DezXRefManager::RemoveXRefProject(const char* name)
{
    const int index = FindProject(name);
    if (index < 0)
        return false;
    // The array holds plain pointers, so the removed project has to be freed here.
    DezDelete(mProjects.RemoveAt(index));
    return true;
}

bool DezXRefManager::RemoveAllXRefProjects()
{
    for (int i = 0; i < mProjects.GetCount(); ++i)
        DezDelete(mProjects[i]);
    mProjects.Clear();
    return true;
}

const char* DezXRefManager::GetXRefProjectName(int index) const
{
    return index >= 0 && index < mProjects.GetCount() ? mProjects[index]->mName.Buffer() : nullptr;
}

// The pointer refers to the project's own string, so it must not be kept once that project is
// replaced or removed.
const char* DezXRefManager::GetXRefProjectUrl(int index) const
{
    return index >= 0 && index < mProjects.GetCount() ? mProjects[index]->mUrl.Buffer() : nullptr;
}

const char* DezXRefManager::GetXRefProjectUrl(const char* name) const
{
    const int index = FindProject(name);
    return index >= 0 ? mProjects[index]->mUrl.Buffer() : nullptr;
}

// Looks in the projects only. An absolute URL is just cleaned and tested for existence, without
// consulting them. A null URL leaves `resolved` untouched.
bool DezXRefManager::GetResolvedUrl(const char* url, DezString& resolved) const
{
    if (!url)
        return false;
    if (!DezPathUtils::IsRelative(url))
    {
        resolved = DezPathUtils::Clean(url);
        return UrlExist(url);
    }
    for (int i = 0; i < mProjects.GetCount(); ++i)
    {
        const DezString candidate = DezPathUtils::Bind(mProjects[i]->mUrl.Buffer(), url, false);
        if (UrlExist(candidate.Buffer()))
        {
            resolved = DezPathUtils::Clean(candidate.Buffer());
            return true;
        }
    }
    // The bare file name may sit in a project folder without the URL's sub-folders.
    // A bare name has no folder part, so this recurses at most once.
    const DezString fileName = DezPathUtils::GetFileName(url, true);
    // For "tex/wood.png" found in no project, the second pass looks for "wood.png" in each of
    // them. If that fails too, `resolved` holds the bare name, not the URL passed in.
    if (!fileName.IsEmpty() && std::strcmp(fileName.Buffer(), url) != 0)
        return GetResolvedUrl(fileName.Buffer(), resolved);
    resolved = DezPathUtils::Clean(url);
    return false;
}

// A relative URL is tried in the document folders, then in the projects. An absolute one is taken
// as it is when it exists; otherwise its path relative to each document folder is looked up in the
// projects. Without a document, a relative URL goes straight to the projects and a missing
// absolute one fails.
bool DezXRefManager::GetResolvedUrl(const char* url, const DezXRefDocumentUrls& urls,
                                    DezString& resolved) const
{
    if (!url || !*url)
    {
        resolved = DezString();
        return false;
    }
    const bool relative = DezPathUtils::IsRelative(url);
    if (relative && !urls.mHasDocument)
        return GetResolvedUrl(url, resolved);
    if (!relative && UrlExist(url))
    {
        resolved = url;
        return true;
    }
    if (!relative && !urls.mHasDocument)
    {
        resolved = url;
        return false;
    }

    DezString folders[5];
    const int count = DocumentFolders(urls, folders);
    if (relative)
    {
        for (int i = 0; i < count; ++i)
        {
            DezString candidate = DezPathUtils::Bind(folders[i].Buffer(), url, false);
            if (UrlExist(candidate.Buffer()))
            {
                resolved = candidate;
                return true;
            }
        }
        return GetResolvedUrl(url, resolved);
    }
    // An absolute path that is gone: its place relative to each document folder
    // may exist in a project.
    for (int i = 0; i < count; ++i)
    {
        // With document folder "/a/scene/" and the lost file "/a/scene/tex/w.png", the relative
        // path "tex/w.png" is tried in every project, followed by the bare "w.png".
        const DezString relativePath = XRefGetRelativePath(folders[i].Buffer(), url);
        if (GetResolvedUrl(relativePath.Buffer(), resolved))
            return true;
    }
    // The failed attempts above have overwritten `resolved`, so the original URL is put back.
    resolved = url;
    return false;
}

bool DezXRefManager::GetResolvedUrl(const char* url, const DezObject* document, DezString& resolved) const
{
    return GetResolvedUrl(url, XRefReadDocumentUrls(document), resolved);
}

// The document is found through the object that owns the property; without an owner, a null
// document is passed on.
bool DezXRefManager::GetResolvedUrl(const DezProperty& property, int index, DezString& resolved) const
{
    const DezObject* owner = property.GetDezObject();
    const DezObject* document = owner ? owner->GetDocument() : nullptr;
    return GetResolvedUrl(GetUrl(property, index).Buffer(), document, resolved);
}

// An absolute prefix is searched in its own folder only. A relative one goes through the document
// folders, then the projects, and the first match ends the search.
bool DezXRefManager::GetFirstMatchingUrl(const char* prefix, const char* extension,
                                         const DezXRefDocumentUrls& urls, DezString& resolved) const
{
    if (!prefix)
        return false;
    // Entry extensions are compared without the dot, so ".png" and "png" ask for the same files.
    if (extension && *extension == '.')
        ++extension;
    // Splitting the prefix here hands the search a bare file name, so it scans exactly the folder
    // named in the prefix.
    if (!DezPathUtils::IsRelative(prefix))
        return FindFirstMatchingUrl(DezPathUtils::GetFolderName(prefix).Buffer(),
                                    DezPathUtils::GetFileName(prefix, true).Buffer(), extension, resolved);
    // Document folders are used only when mHasInfo is set as well, a stricter condition than in
    // GetResolvedUrl, which checks mHasDocument alone.
    if (urls.mHasDocument && urls.mHasInfo)
    {
        DezString folders[5];
        const int count = DocumentFolders(urls, folders);
        for (int i = 0; i < count; ++i)
            // A document folder that is not known cannot hold the file; searching
            // from "/" in its place would match unrelated files.
            if (!folders[i].IsEmpty() &&
                FindFirstMatchingUrl(folders[i].Buffer(), prefix, extension, resolved))
                return true;
    }
    for (int i = 0; i < mProjects.GetCount(); ++i)
        if (FindFirstMatchingUrl(mProjects[i]->mUrl.Buffer(), prefix, extension, resolved))
            return true;
    return false;
}

bool DezXRefManager::GetFirstMatchingUrl(const char* prefix, const char* extension, const DezObject* document,
                                         DezString& resolved) const
{
    return GetFirstMatchingUrl(prefix, extension, XRefReadDocumentUrls(document), resolved);
}

} // namespace diviva
