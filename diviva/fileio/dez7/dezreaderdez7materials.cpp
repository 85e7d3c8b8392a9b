// Shading objects of a DEZ 7 read: surface materials with the conversion of
// their older property names, file textures and videos with their paths and
// embedded media, layered textures with the blend mode and alpha of every input,
// thumbnails, shader implementations and their binding tables.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezio.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace diviva
{

namespace
{

/// Copies an older colour property into its new one and sets the new factor to 1.
void MoveColor(DezSurfaceMaterial& material, const char* old, DezPropertyT<DezDouble3>& to,
               DezPropertyT<double>* factor)
{
    DezProperty from = material.FindProperty(old);
    if (!from.IsValid())
        return;
    to.Set(from.Get<DezDouble3>());
    if (factor)
        factor->Set(1.0);
}

/// Renames the properties of materials written before their colour and factor pairs.
void ConvertLegacyMaterial(DezSurfaceLambert& lambert)
{
    MoveColor(lambert, "Emissive", lambert.Emissive, &lambert.EmissiveFactor);
    MoveColor(lambert, "Ambient", lambert.Ambient, &lambert.AmbientFactor);
    MoveColor(lambert, "Diffuse", lambert.Diffuse, &lambert.DiffuseFactor);
    DezProperty opacity = lambert.FindProperty("Opacity");
    if (opacity.IsValid())
        lambert.TransparencyFactor.Set(1.0 - opacity.Get<double>());
    if (!lambert.Is<DezSurfacePhong>())
        return;
    auto& phong = static_cast<DezSurfacePhong&>(lambert);
    MoveColor(phong, "Specular", phong.Specular, &phong.SpecularFactor);
    DezProperty shininess = phong.FindProperty("Shininess");
    // The old "Shininess" is the new exponent property itself when no other exists.
    if (shininess.IsValid() && shininess != phong.Shininess)
        phong.Shininess.Set(shininess.Get<double>());
    DezProperty reflectivity = phong.FindProperty("Reflectivity");
    if (reflectivity.IsValid())
        phong.ReflectionFactor.Set(reflectivity.Get<double>());
}

} // namespace

DezSurfaceMaterial* DezReaderDez7_Impl::ReadSurfaceMaterial(const char* name, const char* shadingModel,
                                                          DezSurfaceMaterial* reference)
{
    const int version = mIO->FieldReadI("Version", 100);
    DezString model(shadingModel ? shadingModel : "");
    if (model.IsEmpty())
        model = mIO->FieldReadC("ShadingModel", "Phong");
    auto asMaterial = [](DezObject* object) -> DezSurfaceMaterial* {
        if (object && object->Is<DezSurfaceMaterial>())
            return static_cast<DezSurfaceMaterial*>(object);
        if (object)
            object->Destroy();
        return nullptr;
    };
    DezSurfaceMaterial* material = nullptr;
    if (reference)
    {
        material = asMaterial(reference->Clone(DezObject::eReferenceClone, nullptr, nullptr));
        if (!material)
            return nullptr;
        material->SetName(name);
    }
    else if (DezClassId definition = mManager->FindClass("RIROSurfaceMaterialDefinition"); definition.IsValid())
        material = asMaterial(mManager->CreateNewObjectFromClassId(definition, name));
    else if (model.CompareNoCase("Phong") == 0 || model.CompareNoCase("Blinn") == 0)
        material = DezSurfacePhong::Create(mManager, name);
    else if (model.CompareNoCase("Lambert") == 0)
        material = DezSurfaceLambert::Create(mManager, name);
    else if (DezClassId named = mManager->FindClass(model.Buffer()); named.IsValid())
        material = asMaterial(mManager->CreateNewObjectFromClassId(named, name));
    else if ((material = DezSurfaceMaterial::Create(mManager, name)) != nullptr)
        material->ShadingModel.Set(model);
    if (!material)
        return nullptr;
    material->MultiLayer.Set(mIO->FieldReadI("MultiLayer", 0) != 0);
    ReadPropertiesAndFlags(material);
    if (version < 102 && material->Is<DezSurfaceLambert>())
        ConvertLegacyMaterial(static_cast<DezSurfaceLambert&>(*material));
    return material;
}

DezString DezReaderDez7_Impl::FindNextToFile(const char* fileName, const char* relativeName)
{
    std::error_code error;
    if (!GetOption("Import|AdvOptGrp|FileFormat|Dez|ExtractEmbeddedData", true) ||
        mIO->GetHaveEmbeddedFileCallback() || std::filesystem::exists(fileName ? fileName : "", error) ||
        !relativeName || !*relativeName)
        return DezString();
    const DezString path = DezPathUtils::Clean(mIO->GetFullFilePath(relativeName));
    return std::filesystem::is_regular_file(path.Buffer(), error) ? path : DezString();
}

bool DezReaderDez7_Impl::ExtractMediaContent(DezString& fileName, DezString& relativeName, const DezClassId& classId)
{
    if (!GetOption("Import|AdvOptGrp|FileFormat|Dez|ExtractEmbeddedData", true) || !mIO->FieldReadBegin("Content"))
        return false;
    const DezString folderOption = GetStringOption("Import|IncludeGrp|EmbedTexture|ExtractFolder", "");
    const DezString media(mIO->GetMediaDirectory(!mIO->GetHaveEmbeddedFileCallback(),
                                                 folderOption.IsEmpty() ? nullptr : folderOption.Buffer()));
    const bool result = mIO->FieldReadEmbeddedFile(fileName, relativeName, media.Buffer(), nullptr, classId);
    mIO->FieldReadEnd();
    return result;
}

bool DezReaderDez7_Impl::ReadFileTexture(DezFileTexture& texture)
{
    if (mIO->FieldReadBegin("TextureName"))
    {
        texture.SetName(DezObject::StripPrefix(mIO->FieldReadC()).Buffer());
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("FileName"))
    {
        texture.SetFileName(DezString(mIO->FieldReadC()).Buffer());
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("RelativeFilename"))
    {
        texture.SetRelativeFileName(DezString(mIO->FieldReadC()).Buffer());
        mIO->FieldReadEnd();
    }
    const DezString found = FindNextToFile(texture.GetFileName(), texture.GetRelativeFileName());
    if (!found.IsEmpty())
        texture.SetFileName(found.Buffer());
    if (mIO->FieldReadBegin("Media"))
    {
        texture.SetMediaName(DezObject::StripPrefix(mIO->FieldReadC()).Buffer());
        mIO->FieldReadEnd();
    }
    const bool result = ReadPropertiesAndFlags(&texture);
    auto readPair = [this](const char* field, auto apply) {
        if (mIO->FieldReadBegin(field))
        {
            const double u = mIO->FieldReadD();
            DezVector2 pair(u, mIO->FieldReadD());
            apply(pair);
            mIO->FieldReadEnd();
        }
    };
    readPair("ModelUVTranslation", [&](DezVector2& v) { texture.SetUVTranslation(v); });
    readPair("ModelUVScaling", [&](DezVector2& v) { texture.SetUVScaling(v); });
    if (mIO->FieldReadBegin("Texture_Alpha_Source"))
    {
        const DezString source(mIO->FieldReadC());
        texture.SetAlphaSource(source == "RGB_Intensity" ? DezTexture::eRGBIntensity
                               : source == "Alpha_Black" ? DezTexture::eBlack
                                                         : DezTexture::eNone);
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("Cropping"))
    {
        int values[4];
        for (int& value : values)
            value = mIO->FieldReadI();
        texture.SetCropping(values[0], values[1], values[2], values[3]);
        mIO->FieldReadEnd();
    }
    return result;
}

bool DezReaderDez7_Impl::ReadLayeredTexture(DezLayeredTexture& texture)
{
    mIO->FieldReadI("Version", 100);
    // Both lists are plain values of the field, one per input.
    if (mIO->FieldReadBegin("BlendModes"))
    {
        const int inputs = std::max(mIO->FieldReadGetCount(), 0);
        if (texture.mInputData.Resize(inputs))
            for (int i = 0; i < inputs; ++i)
            {
                const int m = mIO->FieldReadI();
                texture.mInputData[i].mBlendMode = static_cast<DezLayeredTexture::EBlendMode>(
                    m >= 0 && m <= 30 ? m : int(DezLayeredTexture::eNormal));
                texture.mInputData[i].mAlpha = 1.0;
            }
        mIO->FieldReadEnd();
    }
    else
        texture.mInputData.Resize(0);
    const int inputs = texture.mInputData.GetCount();
    if (mIO->FieldReadBegin("Alphas"))
    {
        const int n = std::max(mIO->FieldReadGetCount(), 0);
        if (n > inputs)
            mStatus->SetCode(DezStatus::eInvalidParameter, "Invalid parameter while reading layered texture Alphas");
        for (int i = 0; i < std::min(n, inputs); ++i)
            texture.mInputData[i].mAlpha = std::clamp(mIO->FieldReadD(), 0.0, 1.0);
        mIO->FieldReadEnd();
    }
    return ReadPropertiesAndFlags(&texture);
}

bool DezReaderDez7_Impl::ReadProceduralTexture(DezProceduralTexture& texture)
{
    return ReadPropertiesAndFlags(&texture);
}

void DezReaderDez7_Impl::RebuildLayeredTextureAlphas(DezScene& scene) const
{
    // Files before 7.2 keep each input's alpha on the input texture itself.
    const int version = mIO ? mIO->GetFileVersionNumber() : 0;
    if (version / 1000 > 6 && version % 1000 / 100 > 1)
        return;
    const DezCriteria layered = DezCriteria::ObjectType(DezLayeredTexture::ClassId);
    const DezCriteria textures = DezCriteria::ObjectType(DezTexture::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(layered); i < n; ++i)
    {
        auto* texture = static_cast<DezLayeredTexture*>(scene.GetSrcObject(layered, i));
        for (int j = 0, m = texture->GetSrcObjectCount(textures); j < m; ++j)
            texture->SetTextureAlpha(j, static_cast<DezTexture*>(texture->GetSrcObject(textures, j))->Texturealpha.Get());
    }
}

// ---- Thumbnails -----------------------------------------------------------

void DezReaderDez7_Impl::ReadThumbnailImage(DezThumbnail& thumbnail)
{
    unsigned char* image = thumbnail.GetThumbnailImage();
    const uint64_t bytes = thumbnail.GetSizeInBytes();
    if (!image || bytes == 0 || !mIO->FieldReadBegin("ImageData"))
        return;
    int count = 0;
    const unsigned char* data = mIO->FieldReadArrayBytes(count);
    const uint64_t copy = data && count > 0 ? std::min<uint64_t>(static_cast<uint64_t>(count), bytes) : 0;
    if (copy)
        std::memcpy(image, data, copy);
    std::memset(image + copy, 0, bytes - copy);
    mIO->FieldReadEnd();
}

bool DezReaderDez7_Impl::ReadThumbnail(DezThumbnail& thumbnail)
{
    mIO->FieldReadI("Version", 100);
    thumbnail.SetDataFormat(static_cast<DezThumbnail::EDataFormat>(mIO->FieldReadI("Format", 0)));
    thumbnail.SetSize(static_cast<DezThumbnail::EImageSize>(mIO->FieldReadI("Size", 0)));
    mIO->FieldReadI("ImageEncoding", 0);
    const bool sized = thumbnail.GetSize() != DezThumbnail::eNotSet;
    if (sized)
        ReadThumbnailImage(thumbnail);
    const bool result = ReadPropertiesAndFlags(&thumbnail);
    return sized && result;
}

// ---- Videos ---------------------------------------------------------------

bool DezReaderDez7_Impl::ReadVideo(DezVideo& video)
{
    DezObject* referenced = video.GetReferenceTo();
    if (referenced && referenced->Is<DezVideo>())
        return ReadPropertiesAndFlags(&video);
    ReadPropertiesAndFlags(&video);
    video.ImageTextureSetMipMap(mIO->FieldReadB("UseMipMap", false));
    // "Filename" is kept for older readers; the name comes from the properties.
    return ResolveMediaClip(video, DezString(mIO->FieldReadC("RelativeFilename", "")), DezVideo::ClassId);
}

bool DezReaderDez7_Impl::ResolveMediaClip(DezMediaClip& clip, DezString relative, const DezClassId& classId)
{
    DezString fileName = clip.GetFileName();
    clip.SetOriginalFormat(true);
    clip.SetOriginalFilename(fileName.Buffer());
    ExtractMediaContent(fileName, relative, classId);
    clip.SetFileName(fileName.Buffer());
    clip.SetRelativeFileName(relative.Buffer());
    const DezString found = FindNextToFile(clip.GetFileName().Buffer(), clip.GetRelativeFileName().Buffer());
    if (!found.IsEmpty())
        clip.SetFileName(found.Buffer());
    return !fileName.IsEmpty();
}

// ---- Implementations and binding tables ----------------------------------

bool DezReaderDez7_Impl::ReadImplementation(DezImplementation& implementation)
{
    mIO->FieldReadI("Version", 100);
    return ReadPropertiesAndFlags(&implementation);
}

bool DezReaderDez7_Impl::ReadBindingTable(DezBindingTableBase& table)
{
    mIO->FieldReadI("Version", 100);
    const bool result = ReadPropertiesAndFlags(&table);
    while (mIO->FieldReadBegin("Entry"))
    {
        DezBindingTableEntry& entry = table.AddNewEntry();
        entry.SetSource(DezString(mIO->FieldReadC()).Buffer());
        entry.SetEntryType(DezString(mIO->FieldReadC()).Buffer(), true);
        entry.SetDestination(DezString(mIO->FieldReadC()).Buffer());
        entry.SetEntryType(DezString(mIO->FieldReadC()).Buffer(), false);
        mIO->FieldReadEnd();
    }
    return result;
}

void ForceFileNameExtensionToTif(DezString& fileName)
{
    const char* name = fileName.Buffer();
    const char* dot = std::strrchr(name, '.');
    std::string extension(dot ? dot + 1 : "");
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == "TIF" || extension == "TIFF")
        return;
    std::error_code error;
    std::filesystem::remove(name, error);
    if (dot)
        fileName = DezString(std::string(name, static_cast<size_t>(dot - name)).c_str()) + ".tif";
}

} // namespace diviva
