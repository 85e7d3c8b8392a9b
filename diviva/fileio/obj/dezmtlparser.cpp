/*
 * Turns MTL text into materials in two stages. DezParseMtl reads lines and keeps, under the latest
 * "newmtl" block, the statements ParseStatement recognizes, with their numbers and a count of how
 * many were read. DezBuildMtlMaterial later replays the statements of one block into local values
 * and creates the material from the outcome. The stages share only the records, so a library can
 * be parsed once and its blocks built repeatedly under different names. Missing numbers do not
 * stop the parser; the count passes them on to the builder, which decides.
 */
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

// The next word of `text` (after blanks), taken from it; empty at the end.
std::string_view NextWord(std::string_view& text)
{
    size_t start = 0;
    while (start < text.size() && DezObjIsSpace(text[start]))
        ++start;
    size_t end = start;
    while (end < text.size() && !DezObjIsSpace(text[end]))
        ++end;
    const std::string_view word = text.substr(start, end - start);
    text.remove_prefix(end);
    return word;
}

// Reads the options before the file name of a texture map statement: "-o", "-s" and
// "-t" take one to three numbers, "-mm" two words and the others one. The offset and
// scale are kept; the rest of `rest` after the options is the file name.
void ReadMapOptions(std::string_view rest, DezMtlStatement& statement)
{
    struct Option
    {
        std::string_view name;
        int words; // 0: one to three numbers
    };
    static constexpr Option kOptions[] = {{"-o", 0},   {"-s", 0},     {"-t", 0},       {"-mm", 2},
                                          {"-bm", 1},  {"-boost", 1}, {"-blendu", 1},  {"-blendv", 1},
                                          {"-cc", 1},  {"-clamp", 1}, {"-imfchan", 1}, {"-texres", 1},
                                          {"-type", 1}};
    for (;;)
    {
        // Scanning a copy leaves `rest` in front of a word that is no option, since that word
        // begins the file name. "-s 2 2 my wood.png" takes the option and two numbers, stops at
        // "my" and yields "my wood.png".
        std::string_view after = rest;
        const std::string_view word = NextWord(after);
        const auto* option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                          [&](const Option& o) { return o.name == word; });
        if (word.empty() || option == std::end(kOptions))
            break;
        rest = after;
        if (option->words > 0)
        {
            for (int k = 0; k < option->words; ++k)
                NextWord(rest);
            continue;
        }
        double values[3] = {0.0, 0.0, 0.0};
        int read = 0;
        for (; read < 3; ++read)
        {
            std::string_view next = rest;
            std::string_view number = NextWord(next);
            const size_t length = number.size();
            // A number counts only when the whole word is used up: "2wood.png" starts with a digit
            // but stays for the file name. An empty word means the text has ended.
            if (!DezObjScanDouble(number, values[read]) || !number.empty() || length == 0)
                break;
            rest = next;
        }
        // The numbers of "-t" match neither branch: they are consumed only so that they do not end
        // up in the file name.
        if (option->name == "-o" && read > 0)
        {
            statement.mHasOffset = true;
            std::copy(values, values + read, statement.mOffset);
        }
        else if (option->name == "-s" && read > 0)
        {
            // Only the numbers read are copied, so "-s 2" gives 2, 1, 1 with the defaults of
            // mScale.
            statement.mHasScale = true;
            std::copy(values, values + read, statement.mScale);
        }
    }
    statement.mText = TrimmedRest(rest);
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
        ReadMapOptions(rest, statement);
        break;
    }
    // True even when numbers are missing: the builder checks mCount and can let such a statement
    // cancel an earlier one, as "Kd 1 0" with a count of 2 does.
    return true;
}

} // namespace

// The index holds positions rather than pointers because mMaterials moves its blocks as it grows.
// The returned pointer is likewise valid only until the vector changes.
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
            // The index entry above took size() before this push, which is the position of this
            // block. emplace leaves an existing name alone, so a later block of the same name is
            // stored but Find does not return it.
            records.mMaterials.push_back(DezMtlMaterial{std::string(in.Rest()), {}});
            continue;
        }
        DezMtlStatement statement;
        // Statements before the first "newmtl" belong to no block and are dropped.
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
    // Without a readable "illum" the material becomes a Phong, as for 2 and above.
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
            // Maps the kinds to 0, 1 and 2, which holds only while eAmbient, eDiffuse and
            // eSpecular stay consecutive in EKind.
            const int color = static_cast<int>(statement.mKind - DezMtlStatement::eAmbient);
            // An incomplete colour clears the flag, so an earlier complete one no longer applies.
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
            // Both kinds share one value: "Tr 0.25" stores 0.25, "d 0.25" stores 0.75.
            if (hasTransparency)
                transparency = statement.mKind == DezMtlStatement::eTransparency ? n[0] : 1.0 - n[0];
            break;
        case DezMtlStatement::eFilter:
            // The mean of the three numbers counts like an opacity: "Tf 0.2 0.4 0.6" gives 1 - 0.4
            // = 0.6. Unlike "Tr" and "d", an incomplete statement leaves the earlier value in
            // force.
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
            // Only the first two numbers are used; a third is parsed but has no effect here.
            if (statement.mHasOffset)
                texture->SetTranslation(statement.mOffset[0], statement.mOffset[1]);
            if (statement.mHasScale)
                texture->SetScale(statement.mScale[0], statement.mScale[1]);
            break;
        }
    }

    DezSurfaceLambert* lambert = nullptr;
    DezSurfacePhong* phong = nullptr;
    const std::string materialName = DezNameToUTF8(name);
    // `phong` stays null for a Lambert, which is what later skips specular and shininess. A Phong
    // is held by both pointers, so the shared properties are set through `lambert` either way.
    if (illumination < 2)
        lambert = DezSurfaceLambert::Create(&scene, materialName.c_str());
    else
        lambert = phong = DezSurfacePhong::Create(&scene, materialName.c_str());
    // A property whose flag is unset is not written, so it keeps the value the new material was
    // created with.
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
        // White leaves the amount of transparency to the factor alone.
        lambert->TransparentColor.Set(DezDouble3(1.0, 1.0, 1.0));
        lambert->TransparencyFactor.Set(transparency);
    }
    return lambert;
}

} // namespace diviva
