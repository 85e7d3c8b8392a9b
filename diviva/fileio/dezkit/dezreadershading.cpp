// Shading and media record readers shared by the DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dezkit/dezreadershading.h"
#include "diviva/cache/dezcache.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezvideo.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace diviva
{

namespace
{
/// Copies an older colour property into its current one and sets the current factor to 1.
void MoveLegacyColor(DezSurfaceMaterial& material, const char* old, DezPropertyT<DezDouble3>& to,
                     DezPropertyT<double>* factor)
{
    // The old property is found by name; when the material has none, the current colour and its
    // factor both stay as they are.
    DezProperty from = material.FindProperty(old);
    if (!from.IsValid())
        return;
    to.Set(from.Get<DezDouble3>());
    // The old colour already holds its full strength, so a factor of 1 makes colour times factor
    // give that same colour.
    if (factor)
        factor->Set(1.0);
}

/// A made object kept as a material; anything else is destroyed.
DezSurfaceMaterial* AsMaterial(DezObject* object)
{
    if (object && object->Is<DezSurfaceMaterial>())
        return static_cast<DezSurfaceMaterial*>(object);
    // An object of the wrong class is destroyed here because the caller sees only null and could
    // not release it.
    if (object)
        object->Destroy();
    return nullptr;
}

/// The material a shading model names, compared without regard to case.
DezSurfaceMaterial* MaterialOfModel(DezManager& manager, const char* name, const DezString& model,
                                    bool classByModelName)
{
    // Blinn shares the Phong class, as both need its specular properties.
    if (model.CompareNoCase("Phong") == 0 || model.CompareNoCase("Blinn") == 0)
        return DezSurfacePhong::Create(&manager, name);
    if (model.CompareNoCase("Lambert") == 0)
        return DezSurfaceLambert::Create(&manager, name);
    // Once a class of that name is registered its outcome is final: if the object made is no
    // material, null is returned and the generic material below is not tried.
    if (classByModelName)
        if (DezClassId named = manager.FindClass(model.Buffer()); named.IsValid())
            return AsMaterial(manager.CreateNewObjectFromClassId(named, name));
    // A model without a class of its own still gets a material, which keeps the model's name in
    // its "ShadingModel" property.
    DezSurfaceMaterial* material = DezSurfaceMaterial::Create(&manager, name);
    if (material)
        material->ShadingModel.Set(model);
    return material;
}

} // namespace

bool DezShadingRead::Option(const char* path, bool defaultValue) const
{
    // Without options the caller's default decides, so the readers can be used with no settings at
    // all.
    return options ? options->GetBoolProp(path, defaultValue) : defaultValue;
}

void DezConvertLegacyMaterial(DezSurfaceMaterial& material)
{
    // The current colours and factors are members of the Lambert class, so a generic material has
    // nowhere to put the old values. The check also makes the cast below valid.
    if (!material.Is<DezSurfaceLambert>())
        return;
    auto& lambert = static_cast<DezSurfaceLambert&>(material);
    MoveLegacyColor(lambert, "Emissive", lambert.Emissive, &lambert.EmissiveFactor);
    MoveLegacyColor(lambert, "Ambient", lambert.Ambient, &lambert.AmbientFactor);
    MoveLegacyColor(lambert, "Diffuse", lambert.Diffuse, &lambert.DiffuseFactor);
    DezProperty opacity = lambert.FindProperty("Opacity");
    // Opacity and transparency are complements: an old opacity of 0.25 becomes a transparency
    // factor of 0.75.
    if (opacity.IsValid())
        lambert.TransparencyFactor.Set(1.0 - opacity.Get<double>());
    // Phong derives from Lambert, so a Phong material has had the part above done and goes on with
    // its specular part; a plain Lambert ends here.
    if (!lambert.Is<DezSurfacePhong>())
        return;
    auto& phong = static_cast<DezSurfacePhong&>(lambert);
    MoveLegacyColor(phong, "Specular", phong.Specular, &phong.SpecularFactor);
    DezProperty shininess = phong.FindProperty("Shininess");
    // The old "Shininess" is the current exponent property itself when no other exists.
    if (shininess.IsValid() && shininess != phong.Shininess)
        phong.Shininess.Set(shininess.Get<double>());
    DezProperty reflectivity = phong.FindProperty("Reflectivity");
    if (reflectivity.IsValid())
        phong.ReflectionFactor.Set(reflectivity.Get<double>());
}

// Settles the model name, makes the object, then fills it. The object has to exist first because
// readProperties writes into it; when none can be made, null is returned and the property block is
// left unread.
DezSurfaceMaterial* DezReadSurfaceMaterial(const DezShadingRead& read, const char* name,
                                           const char* shadingModel, DezSurfaceMaterial* reference,
                                           const DezMaterialRules& rules)
{
    DezIO& io = read.io;
    // A record without "Version" counts as 100 and therefore goes through the legacy conversion at
    // the end.
    const int version = io.FieldReadI("Version", 100);
    DezString model(shadingModel ? shadingModel : "");
    // The caller's model name wins; the record's own field is read only when that is empty, with
    // "Phong" as the last resort.
    if (model.IsEmpty())
        model = io.FieldReadC("ShadingModel", "Phong");
    DezSurfaceMaterial* material = nullptr;
    bool tried = false;
    // A reference takes precedence: the definition class is looked up only when there is none.
    if (reference)
    {
        // Remembers that a special way was attempted, so that its failure can be told apart from
        // there having been no such way.
        tried = true;
        material = AsMaterial(reference->Clone(DezObject::eReferenceClone, nullptr, nullptr));
        // Clone is given no name, so it is set afterwards.
        if (material)
            material->SetName(name);
    }
    else if (DezClassId definition = read.manager.FindClass("RIROSurfaceMaterialDefinition");
             definition.IsValid())
    {
        tried = true;
        material = AsMaterial(read.manager.CreateNewObjectFromClassId(definition, name));
    }
    // When neither special way applied, the model name decides. When one was tried and failed, it
    // decides only if the rules allow; otherwise the result is null.
    if (!material && (!tried || rules.modelWhenNoneMade))
        material = MaterialOfModel(read.manager, name, model, rules.classByModelName);
    if (!material)
        return nullptr;
    material->MultiLayer.Set(io.FieldReadI("MultiLayer", 0) != 0);
    read.readProperties(material);
    // Has to follow readProperties, since the conversion copies from the old properties just read.
    // Version 101 is converted, 102 is not.
    if (version <= 101)
        DezConvertLegacyMaterial(*material);
    return material;
}

DezString DezFindNextToFile(const DezShadingRead& read, const char* fileName, const char* relativeName)
{
    // Taking the error code makes exists() report failure as false instead of throwing.
    std::error_code error;
    // An empty result means "keep the present name". That is the answer when extraction is
    // switched off, a callback handles embedded files, the named file exists, or there is no
    // relative name to go by. A null file name is tested as "", which does not exist.
    if (!read.Option(kImportDezExtractEmbeddedData, true) || read.io.GetHaveEmbeddedFileCallback() ||
        std::filesystem::exists(fileName ? fileName : "", error) || !relativeName || !*relativeName)
        return DezString();
    const DezString path = DezPathUtils::Clean(read.io.GetFullFilePath(relativeName));
    // A folder of the same name does not count as a find.
    return DezIsRegularFile(path.Buffer()) ? path : DezString();
}

bool DezExtractMediaContent(const DezShadingRead& read, DezString& fileName, DezString& relativeName,
                            const DezClassId& classId)
{
    DezIO& io = read.io;
    // The option is tested first, so with extraction off the "Content" field is not even opened.
    if (!read.Option(kImportDezExtractEmbeddedData, true) || !io.FieldReadBegin("Content"))
        return false;
    // An empty option is passed on as null below, which leaves the choice of folder to the stream.
    const DezString folderOption =
        read.options ? read.options->GetStringProp(kImportExtractFolder, DezString()) : DezString();
    const DezString media(io.GetMediaDirectory(!io.GetHaveEmbeddedFileCallback(),
                                               folderOption.IsEmpty() ? nullptr : folderOption.Buffer()));
    // Both names go in by reference, so callers must use them as they stand after the call.
    const bool result = io.FieldReadEmbeddedFile(fileName, relativeName, media.Buffer(), nullptr, classId);
    // The field is ended before returning whether or not the extraction worked.
    io.FieldReadEnd();
    return result;
}

// The order is names, search for the file, property block, then the remaining fields. The returned
// value is that of the property block alone; absent fields do not make it false.
bool DezReadFileTexture(const DezShadingRead& read, DezFileTexture& texture, EDezCroppingOrder cropping)
{
    DezIO& io = read.io;
    if (io.FieldReadBegin("TextureName"))
    {
        texture.SetName(DezObject::StripPrefix(io.FieldReadC()).Buffer());
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("FileName"))
    {
        texture.SetFileName(DezString(io.FieldReadC()).Buffer());
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("RelativeFilename"))
    {
        texture.SetRelativeFileName(DezString(io.FieldReadC()).Buffer());
        io.FieldReadEnd();
    }
    // Needs both names just read, so it follows them; an empty answer leaves the file name as the
    // record gave it.
    const DezString found = DezFindNextToFile(read, texture.GetFileName(), texture.GetRelativeFileName());
    if (!found.IsEmpty())
        texture.SetFileName(found.Buffer());
    if (io.FieldReadBegin("Media"))
    {
        texture.SetMediaName(DezObject::StripPrefix(io.FieldReadC()).Buffer());
        io.FieldReadEnd();
    }
    // Read before the UV, alpha and cropping fields, so those fields are applied on top of the
    // property values.
    const bool result = read.readProperties(&texture);
    auto readPair = [&io](const char* field, auto apply)
    {
        if (io.FieldReadBegin(field))
        {
            // Read in a statement of its own, because C++ does not fix the order in which function
            // arguments are evaluated; two reads in one call could swap u and v.
            const double u = io.FieldReadD();
            DezVector2 pair(u, io.FieldReadD());
            apply(pair);
            io.FieldReadEnd();
        }
    };
    readPair("ModelUVTranslation", [&](DezVector2& v) { texture.SetUVTranslation(v); });
    readPair("ModelUVScaling", [&](DezVector2& v) { texture.SetUVScaling(v); });
    if (io.FieldReadBegin("Texture_Alpha_Source"))
    {
        const DezString source(io.FieldReadC());
        // Any other text, the empty one included, means no alpha source.
        texture.SetAlphaSource(source == "RGB_Intensity" ? DezTexture::eRGBIntensity
                               : source == "Alpha_Black" ? DezTexture::eBlack
                                                         : DezTexture::eNone);
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("Cropping"))
    {
        // The four integers are read in file order first, as their meaning depends on the caller's
        // cropping order.
        int v[4];
        for (int& value : v)
            value = io.FieldReadI();
        // The setter wants left, top, right, bottom. File values 1 2 3 4 in left, right, top,
        // bottom order are therefore passed as 1, 3, 2, 4.
        if (cropping == EDezCroppingOrder::eLeftRightTopBottom)
            texture.SetCropping(v[0], v[2], v[1], v[3]);
        else
            texture.SetCropping(v[0], v[1], v[2], v[3]);
        io.FieldReadEnd();
    }
    return result;
}

bool DezReadLayeredTexture(const DezShadingRead& read, DezLayeredTexture& texture, DezStatus* alphasStatus)
{
    DezIO& io = read.io;
    io.FieldReadI("Version", 100);
    // Both lists are plain values of the field, one per input.
    if (io.FieldReadBegin("BlendModes"))
    {
        const int inputs = std::max(io.FieldReadGetCount(), 0);
        // The values are read only if the list could be resized, so no write goes past its end.
        if (texture.mInputData.Resize(inputs))
            for (int i = 0; i < inputs; ++i)
            {
                const int m = io.FieldReadI();
                // Modes outside 0 to 30, such as -1 or 31, become normal blending, so the cast
                // does not produce a value beyond that range.
                texture.mInputData[i].mBlendMode = static_cast<DezLayeredTexture::EBlendMode>(
                    m >= 0 && m <= 30 ? m : int(DezLayeredTexture::eNormal));
                // Each input starts opaque; "Alphas" may lower this below.
                texture.mInputData[i].mAlpha = 1.0;
            }
        io.FieldReadEnd();
    }
    else
        texture.mInputData.Resize(0);
    // Taken from the list itself, not from the field, so it is the true bound for the alphas.
    const int inputs = texture.mInputData.GetCount();
    // A null status also means that the caller does not want "Alphas" read at all.
    if (alphasStatus && io.FieldReadBegin("Alphas"))
    {
        const int n = std::max(io.FieldReadGetCount(), 0);
        // Surplus values are reported but do not stop the read: with 3 alphas for 2 inputs the
        // status is set and the first 2 are still used. With fewer alphas than inputs the rest
        // stay at 1.
        if (n > inputs)
            alphasStatus->SetCode(DezStatus::eInvalidParameter,
                                  "Invalid parameter while reading layered texture Alphas");
        // Values are held to the range 0 to 1, so 1.5 is stored as 1.
        for (int i = 0; i < std::min(n, inputs); ++i)
            texture.mInputData[i].mAlpha = std::clamp(io.FieldReadD(), 0.0, 1.0);
        io.FieldReadEnd();
    }
    return read.readProperties(&texture);
}

bool DezReadVideoFields(const DezShadingRead& read, DezVideo& video)
{
    DezIO& io = read.io;
    video.ImageTextureSetMipMap(io.FieldReadB("UseMipMap", false));
    // An absent version counts as 0, so both fields are passed over and the video keeps its
    // present values.
    if (io.FieldReadI("Version", 0) > 100)
    {
        video.SetOriginalFormat(io.FieldReadB("OriginalFormat", false));
        video.SetOriginalFilename(DezString(io.FieldReadC("OriginalFilename", "")).Buffer());
    }
    // The starting name is the one the video already has, so whatever sets it must have run before
    // this call.
    DezString fileName = video.GetFileName();
    DezString relative(io.FieldReadC("RelativeFilename", ""));
    DezExtractMediaContent(read, fileName, relative, DezVideo::ClassId);
    // Both names are written back even when nothing was extracted, since the relative one was read
    // from the record and is not yet on the video.
    video.SetFileName(fileName.Buffer());
    video.SetRelativeFileName(relative.Buffer());
    // Follows the extraction, so the search beside the DEZ file matters only when the file is
    // still not where its name says.
    const DezString found = DezFindNextToFile(read, fileName.Buffer(), relative.Buffer());
    if (!found.IsEmpty())
        video.SetFileName(found.Buffer());
    // Tells whether the video has a file name to work with, not whether any content was extracted.
    return !fileName.IsEmpty();
}

void DezFindCacheNextToFile(DezIO& io, DezCache& cache)
{
    DezString relative, absolute;
    cache.GetCacheFileName(relative, absolute);
    std::error_code error;
    // A cache file that exists at its stored absolute path is kept; the search is only for those
    // that have moved.
    if (std::filesystem::exists(absolute.Buffer(), error))
        return;
    // The cache file next to the DEZ file, the folder made absolute first.
    DezString folder(io.GetFullPath(""));
    if (folder.IsEmpty() || !std::filesystem::path(folder.Buffer()).is_absolute())
        folder = DezPathUtils::GetFolderName(DezPathUtils::Resolve(folder.Buffer()).Buffer());
    const DezString candidate = DezPathUtils::Clean((folder + "/" + relative).Buffer());
    // The relative name is stored back unchanged; only the absolute one is replaced, and only by a
    // file that is really there.
    if (!relative.IsEmpty() && DezIsRegularFile(candidate.Buffer()))
        cache.SetCacheFileName(relative.Buffer(), candidate.Buffer());
}

bool DezReadImplementation(const DezShadingRead& read, DezImplementation& implementation)
{
    read.io.FieldReadI("Version", 100);
    return read.readProperties(&implementation);
}

bool DezReadBindingTable(const DezShadingRead& read, DezBindingTableBase& table)
{
    DezIO& io = read.io;
    io.FieldReadI("Version", 100);
    const bool result = read.readProperties(&table);
    // Runs until no further "Entry" is found, so a table without entries just keeps its
    // properties.
    while (io.FieldReadBegin("Entry"))
    {
        // Appends to the table, so entries it already had are kept and the file's order is
        // preserved.
        DezBindingTableEntry& entry = table.AddNewEntry();
        // The reads take the field's values in turn, so their order is the file layout: source,
        // source type, destination, destination type. The flag of SetEntryType is true for the
        // source side and false for the destination.
        entry.SetSource(DezString(io.FieldReadC()).Buffer());
        entry.SetEntryType(DezString(io.FieldReadC()).Buffer(), true);
        entry.SetDestination(DezString(io.FieldReadC()).Buffer());
        entry.SetEntryType(DezString(io.FieldReadC()).Buffer(), false);
        io.FieldReadEnd();
    }
    return result;
}

// Works on the textures connected to each layered texture, so it must run after the scene's
// connections have been made.
void DezTakeLayeredTextureAlphas(DezScene& scene)
{
    const DezCriteria layered = DezCriteria::ObjectType(DezLayeredTexture::ClassId);
    const DezCriteria textures = DezCriteria::ObjectType(DezTexture::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(layered); i < n; ++i)
    {
        auto* texture = static_cast<DezLayeredTexture*>(scene.GetSrcObject(layered, i));
        // The index counts connected textures only, so the alpha of the j-th texture goes to input
        // j, whatever other objects are connected in between.
        for (int j = 0; j < texture->GetSrcObjectCount(textures); ++j)
            texture->SetTextureAlpha(j, static_cast<DezTexture*>(texture->GetSrcObject(textures, j))->Texturealpha.Get());
    }
}

} // namespace diviva
