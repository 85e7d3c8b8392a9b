// The OBJ reader's material libraries: opening the files an "mtllib" names, finding
// a "newmtl" block by name (each library's block positions are indexed once, on the
// first search) and building its Lambert or Phong material and diffuse texture.
#include "diviva/fileio/obj/dezreaderobj.h"

#include "diviva/fileio/deznametext.h"
#include "diviva/fileio/obj/dezobjcommon.h"

#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezscene.h"

#include <cmath>

namespace diviva
{

DezReaderObj::Library::~Library()
{
    mReader.reset();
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
    if (!DezObjIsRegularFile(path))
        return nullptr;
    DezFile* file = DezNew<DezFile>();
    if (file->Open(path, DezFile::eReadOnly, false))
        return file;
    DezDelete(file);
    return nullptr;
}

// Libraries are small and searched by position: a smaller block than the OBJ file's.
constexpr size_t kLibraryBlockSize = 64 * 1024;

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && DezObjIsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && DezObjIsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool DezReaderObj::OpenLibrary(std::string_view text)
{
    std::vector<std::string_view> tokens;
    DezObjSplitAtSpaces(text, tokens);
    if (tokens.empty())
        return false;
    bool result = true;
    const DezString folder = FolderOfFile();
    for (std::string_view token : tokens)
    {
        std::string path(token);
        // A library named again adds nothing to the search (its first opening comes
        // first), so it is opened once: a file of many "mtllib" lines holds no more.
        if (mLibraryPaths.count(path))
            continue;
        DezFile* file = OpenText(path.c_str());
        // Beside the OBJ file; a path without folder has been tried in the working folder.
        if (!file && !folder.IsEmpty())
        {
            const DezString beside = DezPathUtils::Bind(folder.Buffer(), path.c_str(), true);
            if (mLibraryPaths.count(beside.Buffer()))
                continue;
            file = OpenText(beside.Buffer());
            if (file)
                path = beside.Buffer();
        }
        if (!file)
        {
            result = false;
            continue;
        }
        mLibraryPaths.insert(path);
        auto library = std::make_unique<Library>();
        library->mFile = file;
        library->mReader = std::make_unique<DezObjStatementReader>(file, kLibraryBlockSize);
        mMaterialLibraryFiles.push_back(std::move(library));
    }
    return result;
}

bool DezReaderObj::CloseMtlLibrary()
{
    mMaterialLibraryFiles.clear();
    mLibraryPaths.clear();
    return true;
}

void DezReaderObj::IndexLibrary(Library& library)
{
    library.mIndexed = true;
    DezObjStatementReader& in = *library.mReader;
    in.SeekTo(0);
    // A statement that meets the end of the file is not compared.
    while (in.ReadLine() && !in.EndOfFile())
        if (in.Is("newmtl"))
            library.mBlocks.emplace(std::string(in.Rest()), in.Tell());
}

bool DezReaderObj::ReadMaterial(const std::string& name, DezSurfaceMaterial*& material, DezFileTexture*& texture)
{
    material = nullptr;
    texture = nullptr;
    Library* found = nullptr;
    long long offset = 0;
    for (const std::unique_ptr<Library>& library : mMaterialLibraryFiles)
    {
        if (!library->mIndexed)
            IndexLibrary(*library);
        auto block = library->mBlocks.find(name);
        if (block != library->mBlocks.end())
        {
            found = library.get();
            offset = block->second;
            break;
        }
    }
    if (!found || !mScene)
        return false;

    bool hasColor[3] = {false, false, false};
    double colors[3][3] = {};
    int illumination = 2;
    bool hasShininess = false;
    double shininess = 0.0;
    bool hasTransparency = false;
    double transparency = 1.0;
    DezObjStatementReader& in = *found->mReader;
    in.SeekTo(offset);
    in.ReadLine();
    while (!in.Keyword().empty() && !in.Is("newmtl"))
    {
        const std::string_view keyword = in.Keyword();
        const std::string_view rest = in.Rest();
        const int color = keyword == "Ka" ? 0 : keyword == "Kd" ? 1 : keyword == "Ks" ? 2 : -1;
        double n[3] = {0.0, 0.0, 0.0};
        if (color >= 0)
        {
            hasColor[color] = DezObjScanDoubles(rest, n, 3) == 3;
            if (hasColor[color])
                std::copy(n, n + 3, colors[color]);
        }
        else if (keyword == "illum")
        {
            std::string_view text = rest;
            int value = 0;
            illumination = DezObjScanInt(text, value) ? value : 2;
        }
        else if (keyword == "Ns")
        {
            hasShininess = DezObjScanDoubles(rest, n, 1) == 1;
            if (hasShininess)
                shininess = n[0];
        }
        else if (keyword == "Tr" || keyword == "d")
        {
            hasTransparency = DezObjScanDoubles(rest, n, 1) == 1;
            if (hasTransparency)
                transparency = keyword == "Tr" ? n[0] : 1.0 - n[0];
        }
        else if (keyword == "Tf")
        {
            if (DezObjScanDoubles(rest, n, 3) == 3)
            {
                hasTransparency = true;
                transparency = 1.0 - (n[0] + n[1] + n[2]) / 3.0;
            }
        }
        else if (keyword == "map_Kd")
        {
            const std::string value(Trimmed(rest));
            texture = DezFileTexture::Create(mScene, DezNameToUTF8(name).c_str());
            texture->SetFileName(value.c_str());
            // Beside the OBJ file; an OBJ path without folder keeps the name as
            // given, relative to the working folder.
            const DezString folder = FolderOfFile();
            if (!folder.IsEmpty())
                texture->SetFileName(DezPathUtils::Bind(folder.Buffer(), value.c_str(), true).Buffer());
        }
        in.ReadLine();
    }

    DezSurfaceLambert* lambert = nullptr;
    DezSurfacePhong* phong = nullptr;
    const std::string materialName = DezNameToUTF8(name);
    if (illumination < 2)
        lambert = DezSurfaceLambert::Create(mScene, materialName.c_str());
    else
        lambert = phong = DezSurfacePhong::Create(mScene, materialName.c_str());
    if (hasColor[0])
    {
        lambert->Ambient.Set(DezDouble3(colors[0][0], colors[0][1], colors[0][2]));
        lambert->AmbientFactor.Set(1.0);
    }
    if (hasColor[1])
    {
        lambert->Diffuse.Set(DezDouble3(colors[1][0], colors[1][1], colors[1][2]));
        lambert->DiffuseFactor.Set(1.0);
    }
    if (phong && hasColor[2])
    {
        phong->Specular.Set(DezDouble3(colors[2][0], colors[2][1], colors[2][2]));
        phong->SpecularFactor.Set(1.0);
    }
    if (phong && hasShininess)
        phong->Shininess.Set(shininess);
    if (hasTransparency)
    {
        lambert->TransparentColor.Set(DezDouble3(1.0, 1.0, 1.0));
        lambert->TransparencyFactor.Set(transparency);
    }
    material = lambert;
    return true;
}

void DezReaderObj::SelectMaterial(const std::string& name)
{
    const std::string key = Lower(name);
    auto cached = mMaterials.find(key);
    std::pair<DezSurfaceMaterial*, DezFileTexture*> selection{nullptr, nullptr};
    if (cached != mMaterials.end() && cached->second.first)
    {
        selection = cached->second;
    }
    else
    {
        DezSurfaceMaterial* material = nullptr;
        DezFileTexture* texture = nullptr;
        if (!ReadMaterial(name, material, texture))
        {
            DezString detail("Unable to read material \"");
            detail += name.c_str();
            detail += "\" in .mtl file\n";
            Notify(detail);
            mMaterialLibraryValid = false;
        }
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
        selection = {material, texture};
        mMaterials[key] = selection;
    }
    const Selection& current = mSelections.back();
    if (current.mMaterial != selection.first || current.mTexture != selection.second)
        mSelections.push_back(Selection{selection.first, selection.second});
}

} // namespace diviva
