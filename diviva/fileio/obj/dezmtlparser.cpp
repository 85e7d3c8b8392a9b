#include "diviva/fileio/obj/dezmtlparser.h"

#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/fileio/deznametext.h"
#include "diviva/fileio/obj/dezobjstatements.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace diviva
{

namespace
{

// Libraries are small: a smaller block than the OBJ file's.
constexpr size_t kLibraryBlockSize = 64 * 1024;

std::string_view TrimmedRest(std::string_view text)
{
    while (!text.empty() && DezObjIsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && DezObjIsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The statement as a record; false for a keyword no material is made from.
bool ParseStatement(std::string_view keyword, std::string_view rest, DezMtlStatement& statement)
{
    using S = DezMtlStatement;
    static const std::pair<std::string_view, S::EKind> kKinds[] = {
        {"Ka", S::eAmbient},         {"Kd", S::eDiffuse},   {"Ks", S::eSpecular},
        {"illum", S::eIllumination}, {"Ns", S::eShininess}, {"Tr", S::eTransparency},
        {"d", S::eDissolve},         {"Tf", S::eFilter},    {"map_Kd", S::eDiffuseMap}};
    const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const auto& entry) { return entry.first == keyword; });
    if (kind == std::end(kKinds))
        return false;
    statement.mKind = kind->second;
    switch (statement.mKind)
    {
    case S::eAmbient:
    case S::eDiffuse:
    case S::eSpecular:
    case S::eFilter:
        statement.mCount = DezObjScanDoubles(rest, statement.mValues, 3);
        break;
    case S::eIllumination:
        statement.mCount = DezObjScanInt(rest, statement.mInteger) ? 1 : 0;
        break;
    case S::eShininess:
    case S::eTransparency:
    case S::eDissolve:
        statement.mCount = DezObjScanDoubles(rest, statement.mValues, 1);
        break;
    case S::eDiffuseMap:
        statement.mText = TrimmedRest(rest);
        break;
    }
    return true;
}

} // namespace

const DezMtlMaterial* DezMtlRecords::Find(const std::string& name) const
{
    auto it = mIndex.find(name);
    return it == mIndex.end() ? nullptr : &mMaterials[it->second];
}

DezMtlRecords DezParseMtl(DezFile* file)
{
    DezMtlRecords records;
    DezObjStatementReader in(file, kLibraryBlockSize);
    while (in.ReadLine())
    {
        if (in.Is("newmtl"))
        {
            // A "newmtl" that meets the end of the file names no block.
            if (!in.EndOfFile())
                records.mIndex.emplace(std::string(in.Rest()), records.mMaterials.size());
            records.mMaterials.push_back(DezMtlMaterial{std::string(in.Rest()), {}});
            continue;
        }
        DezMtlStatement statement;
        if (!records.mMaterials.empty() && ParseStatement(in.Keyword(), in.Rest(), statement))
            records.mMaterials.back().mStatements.push_back(std::move(statement));
    }
    return records;
}

DezMtlRecords DezParseMtlText(std::string_view text)
{
    // An empty view may hold no address; the memory file wants one.
    static const char kNothing = 0;
    DezReadOnlyMemoryFile file(text.empty() ? &kNothing : text.data(), text.size());
    return DezParseMtl(&file);
}

DezSurfaceMaterial* DezBuildMtlMaterial(DezScene& scene, const DezMtlMaterial& record,
                                        const std::string& name, const DezString& folder,
                                        DezFileTexture*& texture)
{
    texture = nullptr;
    bool hasColor[3] = {false, false, false};
    double colors[3][3] = {};
    int illumination = 2;
    bool hasShininess = false;
    double shininess = 0.0;
    bool hasTransparency = false;
    double transparency = 1.0;
    // Statements play in file order: the last one of a kind decides.
    for (const DezMtlStatement& statement : record.mStatements)
    {
        const double* n = statement.mValues;
        switch (statement.mKind)
        {
        case DezMtlStatement::eAmbient:
        case DezMtlStatement::eDiffuse:
        case DezMtlStatement::eSpecular:
        {
            const int color = static_cast<int>(statement.mKind - DezMtlStatement::eAmbient);
            hasColor[color] = statement.mCount == 3;
            if (hasColor[color])
                std::copy(n, n + 3, colors[color]);
            break;
        }
        case DezMtlStatement::eIllumination:
            illumination = statement.mCount == 1 ? statement.mInteger : 2;
            break;
        case DezMtlStatement::eShininess:
            hasShininess = statement.mCount == 1;
            if (hasShininess)
                shininess = n[0];
            break;
        case DezMtlStatement::eTransparency:
        case DezMtlStatement::eDissolve:
            hasTransparency = statement.mCount == 1;
            if (hasTransparency)
                transparency = statement.mKind == DezMtlStatement::eTransparency ? n[0] : 1.0 - n[0];
            break;
        case DezMtlStatement::eFilter:
            if (statement.mCount == 3)
            {
                hasTransparency = true;
                transparency = 1.0 - (n[0] + n[1] + n[2]) / 3.0;
            }
            break;
        case DezMtlStatement::eDiffuseMap:
            texture = DezFileTexture::Create(&scene, DezNameToUTF8(name).c_str());
            texture->SetFileName(statement.mText.c_str());
            // Beside the OBJ file; an OBJ path without folder keeps the name as
            // given, relative to the working folder.
            if (!folder.IsEmpty())
                texture->SetFileName(
                    DezPathUtils::Bind(folder.Buffer(), statement.mText.c_str(), true).Buffer());
            break;
        }
    }

    DezSurfaceLambert* lambert = nullptr;
    DezSurfacePhong* phong = nullptr;
    const std::string materialName = DezNameToUTF8(name);
    if (illumination < 2)
        lambert = DezSurfaceLambert::Create(&scene, materialName.c_str());
    else
        lambert = phong = DezSurfacePhong::Create(&scene, materialName.c_str());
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
    return lambert;
}

} // namespace diviva
