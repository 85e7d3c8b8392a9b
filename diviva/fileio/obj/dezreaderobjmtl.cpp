// The OBJ reader's material libraries: opening the files an "mtllib" names, finding
// a "newmtl" block by name (each library is parsed into records once, on the first
// search) and building its material and diffuse texture from the record.
#include "diviva/fileio/obj/dezreaderobj.h"

#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/geometry/dezfiletexture.h"

#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cmath>

namespace diviva
{

DezReaderObj::Library::~Library()
{
    if (mFile)
    {
        mFile->Close();
        DezDelete(mFile);
    }
}

namespace
{

DezFile* OpenText(const char* path)
{
    // Opened once without blocking on a pipe; what is read is the regular file checked.
    DezDescriptorFile* file = DezNew<DezDescriptorFile>();
    if (file->Adopt(DezOpenPublishableFile(path, nullptr), path))
        return file;
    DezDelete(file);
    return nullptr;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

} // namespace

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The library names of an "mtllib" rest: separated by blanks, a blank after a
// backslash belonging to the name (the backslash dropped).
std::vector<std::string> LibraryNames(std::string_view text)
{
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && IsBlank(text[i + 1]))
        {
            name += text[++i];
            continue;
        }
        if (!IsBlank(c))
        {
            name += c;
            continue;
        }
        if (!name.empty())
            names.push_back(std::move(name));
        name.clear();
    }
    if (!name.empty())
        names.push_back(std::move(name));
    return names;
}

} // namespace

bool DezReaderObj::OpenLibraryFile(const std::string& name)
{
    std::string path = name;
    // A library named again adds nothing to the search (its first opening comes
    // first), so it is opened once: a file of many "mtllib" lines holds no more.
    if (mLibraryPaths.count(path))
        return true;
    DezFile* file = OpenText(path.c_str());
    // Beside the OBJ file; a path without folder has been tried in the working folder.
    const DezString folder = FolderOfFile();
    if (!file && !folder.IsEmpty())
    {
        const DezString beside = DezPathUtils::Bind(folder.Buffer(), path.c_str(), true);
        if (mLibraryPaths.count(beside.Buffer()))
            return true;
        file = OpenText(beside.Buffer());
        if (file)
            path = beside.Buffer();
    }
    if (!file)
        return false;
    mLibraryPaths.insert(path);
    auto library = std::make_unique<Library>();
    library->mFile = file;
    mMaterialLibraryFiles.push_back(std::move(library));
    return true;
}

bool DezReaderObj::OpenLibrary(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && DezObjIsSpace(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    // The whole rest as one name first: a library whose name holds blanks is found as
    // it always was.
    const std::string whole(text);
    if (whole.find_first_of(" \t") != std::string::npos && OpenLibraryFile(whole))
        return true;
    bool result = true;
    for (const std::string& name : LibraryNames(text))
        result = OpenLibraryFile(name) && result;
    return result;
}

bool DezReaderObj::CloseMtlLibrary()
{
    mMaterialLibraryFiles.clear();
    mLibraryPaths.clear();
    return true;
}

const DezMtlMaterial* DezReaderObj::FindMaterialRecord(const std::string& name)
{
    for (const std::unique_ptr<Library>& library : mMaterialLibraryFiles)
    {
        if (!library->mRecords)
            library->mRecords = std::make_unique<DezMtlRecords>(DezParseMtl(library->mFile));
        if (const DezMtlMaterial* found = library->mRecords->Find(name))
            return found;
    }
    return nullptr;
}

bool DezReaderObj::ReadMaterial(const std::string& name, DezSurfaceMaterial*& material, DezFileTexture*& texture)
{
    material = nullptr;
    texture = nullptr;
    const DezMtlMaterial* found = FindMaterialRecord(name);
    if (!found || !mScene)
        return false;
    material = DezBuildMtlMaterial(*mScene, *found, name, FolderOfFile(), texture);
    return true;
}

std::pair<DezSurfaceMaterial*, DezFileTexture*> DezReaderObj::MaterialNamed(const std::string& name)
{
    const std::string key = Lower(name);
    auto cached = mMaterials.find(key);
    if (cached != mMaterials.end() && cached->second.first)
        return cached->second;
    DezSurfaceMaterial* material = nullptr;
    DezFileTexture* texture = nullptr;
    if (!ReadMaterial(name, material, texture))
    {
        DezString detail("Unable to read material \"");
        detail += name.c_str();
        detail += "\" in .mtl file\n";
        Notify(detail);
        // The faces under the name still keep it apart from the others: a material
        // of that name with the default look stands in for the missing block.
        if (mScene)
            material = DezBuildMtlMaterial(*mScene, DezMtlMaterial{name, {}}, name, FolderOfFile(), texture);
    }
    mMaterialLibraryValid = mMaterialLibraryValid || material;
    if (texture)
    {
        mHasTexturedMaterial = true;
        if (material && material->GetClassId().Is(DezSurfaceLambert::ClassId))
        {
            DezSurfaceLambert* lambert = static_cast<DezSurfaceLambert*>(material);
            const DezDouble3 diffuse = lambert->Diffuse.Get();
            if (std::fabs(diffuse[0]) < 1e-6 && std::fabs(diffuse[1]) < 1e-6 && std::fabs(diffuse[2]) < 1e-6)
                lambert->Diffuse.Set(DezDouble3(1.0, 1.0, 1.0));
        }
    }
    const std::pair<DezSurfaceMaterial*, DezFileTexture*> selection{material, texture};
    mMaterials[key] = selection;
    return selection;
}

void DezReaderObj::SelectMaterial(const std::string& name)
{
    std::pair<DezSurfaceMaterial*, DezFileTexture*> selection{nullptr, nullptr};
    auto cached = mMaterials.find(Lower(name));
    if (cached != mMaterials.end() && cached->second.first)
    {
        selection = cached->second;
    }
    else
    {
        // The name is the whole rest of the statement. Files written for readers that
        // cut it at its first blank keep working: when no open library defines the
        // whole name but one defines its first word, that word names the material.
        const auto blank = std::find_if(name.begin(), name.end(), DezObjIsSpace);
        const std::string firstWord(name.begin(), blank);
        if (blank != name.end() && !FindMaterialRecord(name) && FindMaterialRecord(firstWord))
        {
            selection = MaterialNamed(firstWord);
            mMaterials[Lower(name)] = selection;
        }
        else
        {
            selection = MaterialNamed(name);
        }
    }
    const Selection& current = mSelections.back();
    if (current.mMaterial != selection.first || current.mTexture != selection.second)
        mSelections.push_back(Selection{selection.first, selection.second});
}

} // namespace diviva
