// Materials, textures, videos and the "Media" section of a DEZ 5 read, and the
// merging of duplicate textures and materials once the scene is in.
#include "diviva/fileio/dez5/dezreaderdez5impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreadershading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezvideo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace diviva
{

namespace
{
/// Two doubles of the named field; false (out unchanged) when absent.
bool Dez5MatRead2(DezIO& io, const char* name, double& u, double& v)
{
    if (!io.FieldReadBegin(name))
        return false;
    u = io.FieldReadD();
    v = io.FieldReadD();
    io.FieldReadEnd();
    return true;
}

/// The named string field with its class prefix stripped; false when absent.
bool Dez5MatReadName(DezIO& io, const char* name, DezString& out)
{
    if (!io.FieldReadBegin(name))
        return false;
    out = DezObject::StripPrefix(io.FieldReadC());
    io.FieldReadEnd();
    return true;
}

/// The position of `token` in `tokens` (exact comparison), else 0.
int Dez5MatToken(const char* token, std::initializer_list<const char*> tokens)
{
    int index = 0;
    for (const char* candidate : tokens)
    {
        if (std::strcmp(token, candidate) == 0)
            return index;
        ++index;
    }
    return 0;
}

/// UV translation and scaling, alpha source and cropping: what both layouts read
/// after the texture's own fields.
void Dez5MatReadTextureTail(DezIO& io, DezFileTexture& texture)
{
    double u = 0, v = 0;
    if (Dez5MatRead2(io, "ModelUVTranslation", u, v))
    {
        DezVector2 pair(u, v);
        texture.SetUVTranslation(pair);
    }
    if (Dez5MatRead2(io, "ModelUVScaling", u, v))
    {
        DezVector2 pair(u, v);
        texture.SetUVScaling(pair);
    }
    if (io.FieldReadBegin("Texture_Alpha_Source"))
    {
        texture.SetAlphaSource(static_cast<DezTexture::EAlphaSource>(
            Dez5MatToken(io.FieldReadC(), {"None", "RGB_Intensity", "Alpha_Black"})));
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("Cropping"))
    {
        // Stored bottom, right, top, left.
        int values[4];
        for (int& value : values)
            value = io.FieldReadI();
        texture.SetCropping(values[3], values[2], values[1], values[0]);
        io.FieldReadEnd();
    }
}

/// The texture use of a "TextureUse" token; unknown tokens are standard.
DezTexture::ETextureUse Dez5MatTextureUse(const char* token)
{
    static const std::pair<const char*, DezTexture::ETextureUse> kUses[] = {
        {"ShadowMap", DezTexture::eShadowMap},
        {"LightMap", DezTexture::eLightMap},
        {"SphericalReflexionMap", DezTexture::eSphericalReflectionMap},
        {"SphereReflexionMap", DezTexture::eSphereReflectionMap},
        {"BumpNormalMap", DezTexture::eBumpNormalMap}};
    for (const auto& [name, use] : kUses)
        if (std::strcmp(token, name) == 0)
            return use;
    return DezTexture::eStandard;
}

/// The length of a name without its tail of digits and white space, as texture
/// equality compares names.
size_t Dez5MatNameStem(const char* name)
{
    size_t length = std::strlen(name);
    while (length > 0 && (std::isdigit(static_cast<unsigned char>(name[length - 1])) ||
                          std::isspace(static_cast<unsigned char>(name[length - 1]))))
        --length;
    return length;
}

/// A double's share of a hash: values that compare equal hash alike (0 and -0).
size_t Dez5MatHashDouble(double value)
{
    return std::hash<double>()(value == 0.0 ? 0.0 : value);
}

void Dez5MatMix(size_t& seed, size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

/// A hash of what file-texture equality compares: equal textures hash alike.
size_t Dez5MatTextureHash(const DezFileTexture& texture)
{
    const char* name = texture.GetName();
    size_t seed = std::hash<std::string_view>()(std::string_view(name, Dez5MatNameStem(name)));
    Dez5MatMix(seed, std::hash<std::string_view>()(texture.GetFileName()));
    Dez5MatMix(seed, std::hash<std::string_view>()(texture.GetMediaName().Buffer()));
    const DezDouble3 t = texture.Translation.Get();
    const DezDouble3 s = texture.Scaling.Get();
    for (double value : {t[0], t[1], s[0], s[1]})
        Dez5MatMix(seed, Dez5MatHashDouble(value));
    return seed;
}

/// A hash of values that material equality compares: equal materials hash alike.
size_t Dez5MatMaterialHash(const DezSurfaceMaterial& material)
{
    size_t seed = std::hash<std::string_view>()(material.GetClassId().GetName());
    Dez5MatMix(seed, static_cast<size_t>(material.GetFlatPropertyCount()));
    if (material.Is<DezSurfaceLambert>())
    {
        const auto& lambert = static_cast<const DezSurfaceLambert&>(material);
        for (const DezDouble3& color : {lambert.Diffuse.Get(), lambert.Ambient.Get(), lambert.Emissive.Get()})
            for (int i = 0; i < 3; ++i)
                Dez5MatMix(seed, Dez5MatHashDouble(color[i]));
        Dez5MatMix(seed, Dez5MatHashDouble(lambert.TransparencyFactor.Get()));
    }
    if (material.Is<DezSurfacePhong>())
    {
        const auto& phong = static_cast<const DezSurfacePhong&>(material);
        const DezDouble3 specular = phong.Specular.Get();
        for (int i = 0; i < 3; ++i)
            Dez5MatMix(seed, Dez5MatHashDouble(specular[i]));
        Dez5MatMix(seed, Dez5MatHashDouble(phong.Shininess.Get()));
    }
    return seed;
}

/// Finds the duplicates among `items` in order: each item equal to an earlier
/// survivor is paired with the first such survivor, as a scan of every later item
/// against each survivor in turn pairs them. Equal items must hash alike.
template <class T, class Hash, class Equal>
std::unordered_map<T*, T*> Dez5MatFindDuplicates(const std::vector<T*>& items, Hash hash, Equal equal)
{
    std::unordered_map<T*, T*> removed;
    std::unordered_map<size_t, std::vector<T*>> survivors;
    for (T* item : items)
    {
        std::vector<T*>& bucket = survivors[hash(*item)];
        const auto kept = std::find_if(bucket.begin(), bucket.end(), [&](T* survivor) { return equal(*item, *survivor); });
        if (kept != bucket.end())
            removed.emplace(item, *kept);
        else
            bucket.push_back(item);
    }
    return removed;
}

/// Calls `fn` with each element that `elementOf` gives in every layer of the
/// scene's geometries.
template <class ElementOf, class Fn> void Dez5MatEachElement(DezScene& scene, ElementOf elementOf, Fn fn)
{
    for (int g = 0, n = scene.GetGeometryCount(); g < n; ++g)
    {
        DezObject* object = scene.GetGeometry(g);
        if (!object || !object->Is<DezLayerContainer>())
            continue;
        auto* geometry = static_cast<DezLayerContainer*>(object);
        for (int l = 0; l < geometry->GetLayerCount(); ++l)
            if (auto* element = elementOf(*geometry->GetLayer(l)))
                fn(*element);
    }
}

/// The material element of a layer.
DezLayerElementMaterial* Dez5MatMaterialsOf(DezLayer& layer)
{
    return layer.GetMaterials();
}

/// Every entry of the direct arrays `elementOf` gives in every layer of the
/// scene's geometries that names a removed object now names its survivor. An
/// array rebuilds its connections when a write lock ends, so each array is read
/// first and written, under one lock, only when it holds a removed object.
template <class T, class ElementOf>
void Dez5MatRepointLayers(DezScene& scene, const std::unordered_map<T*, T*>& removed, ElementOf elementOf)
{
    std::unordered_map<const DezObject*, T*> survivors;
    for (const auto& [duplicate, kept] : removed)
        survivors.emplace(duplicate, kept);
    Dez5MatEachElement(scene, elementOf, [&survivors](auto& element) {
        auto& direct = element.GetDirectArray();
        using Item = std::remove_cvref_t<decltype(direct.GetAt(0))>;
        const int count = direct.GetCount();
        Item* items =
            count > 0 ? direct.GetLocked(static_cast<Item*>(nullptr), DezLayerElementArray::eReadLock) : nullptr;
        if (!items)
            return;
        const bool holds = std::any_of(items, items + count, [&](Item item) { return survivors.count(item) > 0; });
        void* data = items;
        direct.Release(&data, DezLayerElementTypeOf<Item>::value);
        if (!holds || !(items = direct.GetLocked(static_cast<Item*>(nullptr))))
            return;
        for (int k = 0; k < count; ++k)
            if (const auto it = survivors.find(items[k]); it != survivors.end())
                items[k] = it->second;
        data = items;
        direct.Release(&data, DezLayerElementTypeOf<Item>::value);
    });
}

/// After a merge a material element may name one material at two positions of
/// its direct array. Its positions are the node's material order, so each
/// material keeps its first position only and the index-to-direct ids follow;
/// a direct-mode element maps by position and is left as it is.
void Dez5MatFoldRepeatedMaterials(DezScene& scene)
{
    Dez5MatEachElement(scene, Dez5MatMaterialsOf, [](DezLayerElementMaterial& element) {
        if (element.GetReferenceMode() != DezLayerElement::eIndexToDirect)
            return;
        auto& direct = element.GetDirectArray();
        const int count = direct.GetCount();
        std::vector<DezSurfaceMaterial*> kept;
        std::vector<int> position(static_cast<size_t>(std::max(count, 0)));
        std::unordered_map<DezSurfaceMaterial*, int> first;
        for (int k = 0; k < count; ++k)
        {
            DezSurfaceMaterial* material = direct.GetAt(k);
            const auto [at, added] = first.emplace(material, static_cast<int>(kept.size()));
            if (added || !material)
            {
                position[size_t(k)] = static_cast<int>(kept.size());
                kept.push_back(material);
            }
            else
                position[size_t(k)] = at->second;
        }
        if (static_cast<int>(kept.size()) == count)
            return;
        auto& indices = element.GetIndexArray();
        const int idCount = indices.GetCount();
        if (int* ids = idCount > 0 ? indices.GetLocked(static_cast<int*>(nullptr)) : nullptr)
        {
            for (int i = 0; i < idCount; ++i)
                if (ids[i] >= 0 && ids[i] < count)
                    ids[i] = position[size_t(ids[i])];
            void* data = ids;
            indices.Release(&data, eDezInt);
        }
        // One write of the whole array: the node's materials follow it once.
        direct.SetCount(static_cast<int>(kept.size()));
        if (DezSurfaceMaterial** items = direct.GetLocked(static_cast<DezSurfaceMaterial**>(nullptr)))
        {
            std::copy(kept.begin(), kept.end(), items);
            void* data = items;
            direct.Release(&data, eDezReference);
        }
    });
}

/// Destroys the removed items, in list order, once every one has left the scene
/// and the nodes in a single pass over each of their long member lists.
template <class T> void Dez5MatDestroyDuplicates(const std::vector<T*>& items, const std::unordered_map<T*, T*>& removed)
{
    std::vector<DezObject*> doomed;
    doomed.reserve(removed.size());
    for (T* item : items)
        if (removed.count(item))
            doomed.push_back(item);
    DezObject::DisconnectFromDstObjects(doomed.data(), static_cast<int>(doomed.size()));
    for (DezObject* object : doomed)
        object->Destroy();
}

} // namespace

bool DezReaderDez5_Impl::ReadSurfaceMaterial(DezSurfaceMaterial& material)
{
    DezIO& io = *mIO;
    if (!IsOldLayout())
    {
        io.FieldReadI("Version", 100);
        material.ShadingModel.Set(DezString(io.FieldReadC("ShadingModel", "phong")).Lower());
        material.MultiLayer.Set(io.FieldReadI("MultiLayer", 0) != 0);
        ReadProperties(&material);
        return true;
    }
    // The caller stands on the geometry's "Material" field: its value names the material.
    material.SetName(DezObject::StripPrefix(io.FieldReadC()).Buffer());
    if (!io.FieldReadBlockBegin())
        return true;
    material.ShadingModel.Set(DezString(io.FieldReadC("ShadingModel", "phong")).Lower());
    if (material.Is<DezSurfaceLambert>())
    {
        auto& lambert = static_cast<DezSurfaceLambert&>(material);
        const std::pair<const char*, std::pair<DezPropertyT<DezDouble3>*, DezPropertyT<double>*>> colors[] = {
            {"Ambient", {&lambert.Ambient, &lambert.AmbientFactor}},
            {"Diffuse", {&lambert.Diffuse, &lambert.DiffuseFactor}},
            {"Emissive", {&lambert.Emissive, &lambert.EmissiveFactor}}};
        DezDouble3 color;
        for (const auto& [field, target] : colors)
            if (Dez5ReadDouble3(io, field, color))
            {
                target.first->Set(color);
                target.second->Set(1.0);
            }
        if (io.FieldReadBegin("Alpha"))
        {
            lambert.TransparentColor.Set(DezDouble3(1.0, 1.0, 1.0));
            lambert.TransparencyFactor.Set(1.0 - io.FieldReadD());
            io.FieldReadEnd();
        }
    }
    if (material.Is<DezSurfacePhong>())
    {
        auto& phong = static_cast<DezSurfacePhong&>(material);
        DezDouble3 color;
        if (Dez5ReadDouble3(io, "Specular", color))
        {
            phong.Specular.Set(color);
            phong.SpecularFactor.Set(1.0);
        }
        if (io.FieldReadBegin("Shininess"))
        {
            // Sections before 3000 store the exponent scaled by 1.28.
            const double shininess = io.FieldReadD();
            phong.Shininess.Set(io.ProjectGetCurrentSectionVersion() < 3000 ? shininess / 1.28 : shininess);
            io.FieldReadEnd();
        }
        if (io.FieldReadBegin("Reflectivity"))
        {
            phong.ReflectionFactor.Set(io.FieldReadD());
            phong.Reflection.Set(DezDouble3(1.0, 1.0, 1.0));
            io.FieldReadEnd();
        }
    }
    io.FieldReadBlockEnd();
    return true;
}

bool DezReaderDez5_Impl::ReadTexture(DezFileTexture& texture)
{
    DezIO& io = *mIO;
    DezString text;
    if (!IsOldLayout())
    {
        if (Dez5MatReadName(io, "TextureName", text))
            texture.SetName(text.Buffer());
        texture.SetFileName(DezString(io.FieldReadC("FileName", "")).Buffer());
        texture.SetRelativeFileName(DezString(io.FieldReadC("RelativeFilename", "")).Buffer());
        if (Dez5MatReadName(io, "Media", text))
            texture.SetMediaName(text.Buffer());
        ReadProperties(&texture);
        Dez5MatReadTextureTail(io, texture);
        return true;
    }
    // The caller stands on the geometry's "Texture" field: its value names the texture.
    texture.SetName(DezObject::StripPrefix(io.FieldReadC()).Buffer());
    if (!io.FieldReadBlockBegin())
        return true;
    if (Dez5MatReadName(io, "Media", text))
        texture.SetMediaName(text.Buffer());
    double u = 0, v = 0;
    if (Dez5MatRead2(io, "Translation", u, v))
        texture.Translation.Set(DezDouble3(u, v, 0.0));
    DezDouble3 rotation;
    if (Dez5ReadDouble3(io, "Rotation", rotation))
        texture.Rotation.Set(rotation);
    if (Dez5MatRead2(io, "Scaling", u, v))
        texture.Scaling.Set(DezDouble3(u, v, 1.0));
    if (io.FieldReadBegin("TextureAlpha"))
    {
        const double alpha = io.FieldReadD();
        texture.SetDefaultAlpha(std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0));
        io.FieldReadEnd();
    }
    Dez5MatReadTextureTail(io, texture);
    texture.SetMappingType(static_cast<DezTexture::EMappingType>(Dez5MatToken(
        io.FieldReadC("Texture_Mapping_Type", ""),
        {"None", "Planar", "Spherical", "Cylindrical", "Box", "Face", "UV", "Environment"})));
    texture.SetPlanarMappingNormal(static_cast<DezTexture::EPlanarMappingNormal>(
        Dez5MatToken(io.FieldReadC("Texture_Planar_Mapping_Normal", ""), {"X", "Y", "Z"})));
    texture.SetSwapUV(io.FieldReadB("SwapUV", false));
    texture.SetMaterialUse(static_cast<DezFileTexture::EMaterialUse>(io.FieldReadI("MaterialMode", 0)));
    texture.SetTextureUse(Dez5MatTextureUse(io.FieldReadC("TextureUse", "")));
    const int wrapU = io.FieldReadI("WrapU", 0);
    const int wrapV = io.FieldReadI("WrapV", 0);
    texture.SetWrapMode(static_cast<DezTexture::EWrapMode>(wrapU), static_cast<DezTexture::EWrapMode>(wrapV));
    texture.SetBlendMode(static_cast<DezTexture::EBlendMode>(io.FieldReadI("BlendMode", 0)));
    io.FieldReadBlockEnd();
    return true;
}

bool DezReaderDez5_Impl::ReadVideo(DezVideo& video)
{
    if (IsOldLayout())
        return true;
    ReadProperties(&video);
    return DezReadVideoFields(ShadingRead(), video);
}

DezShadingRead DezReaderDez5_Impl::ShadingRead()
{
    return DezShadingRead{*mIO, *mManager, mIOSettings, [this](DezObject* object) { return ReadProperties(object); }};
}

template <class T> void DezReaderDez5_Impl::ForgetDuplicates(const std::unordered_map<T*, T*>& removed)
{
    // A removed object's name now finds its survivor, so later links land on it.
    // The map holds objects of every kind: they are looked up as objects.
    std::unordered_map<const DezObject*, T*> survivors;
    for (const auto& [duplicate, kept] : removed)
        survivors.emplace(duplicate, kept);
    for (auto& [name, object] : mObjectMap)
        if (const auto it = survivors.find(object); it != survivors.end())
            object = it->second;
}

void DezReaderDez5_Impl::RemoveDuplicateTextures(DezScene& scene)
{
    DezArray<DezTexture*> all;
    scene.FillTextureArray(all);
    std::vector<DezFileTexture*> textures;
    for (int i = 0; i < all.GetCount(); ++i)
        if (DezTexture* texture = all[i]; texture && texture->Is<DezFileTexture>())
            textures.push_back(static_cast<DezFileTexture*>(texture));
    const auto removed = Dez5MatFindDuplicates(textures, Dez5MatTextureHash,
                                               [](const DezFileTexture& a, const DezFileTexture& b) { return a == b; });
    if (removed.empty())
        return;
    // Layers and names move to the survivors before the duplicates go.
    Dez5MatRepointLayers<DezFileTexture>(scene, removed, [](DezLayer& layer) {
        return layer.GetTextures(DezLayerElement::eTextureDiffuse);
    });
    ForgetDuplicates(removed);
    Dez5MatDestroyDuplicates(textures, removed);
}

void DezReaderDez5_Impl::RemoveDuplicateMaterials(DezScene& scene)
{
    // The object layout reads material values with the connections, after this
    // step: every material still holds its defaults here, so none is merged.
    if (!IsOldLayout())
        return;
    // Geometry materials were read into layer elements of meshes that belonged to
    // no scene yet; now that the models hang under the root they join the scene.
    Dez5MatEachElement(scene, Dez5MatMaterialsOf, [&scene](DezLayerElementMaterial& element) {
        const auto& direct = element.GetDirectArray();
        for (int i = 0, count = direct.GetCount(); i < count; ++i)
            if (DezSurfaceMaterial* material = direct.GetAt(i))
                scene.AddMaterial(material);
    });
    DezArray<DezSurfaceMaterial*> all;
    scene.FillMaterialArray(all);
    std::vector<DezSurfaceMaterial*> materials;
    for (int i = 0; i < all.GetCount(); ++i)
        if (all[i])
            materials.push_back(all[i]);
    const auto removed =
        Dez5MatFindDuplicates(materials, Dez5MatMaterialHash,
                              [](const DezSurfaceMaterial& a, const DezSurfaceMaterial& b) { return a == b; });
    if (removed.empty())
        return;
    Dez5MatRepointLayers<DezSurfaceMaterial>(scene, removed, Dez5MatMaterialsOf);
    Dez5MatFoldRepeatedMaterials(scene);
    ForgetDuplicates(removed);
    Dez5MatDestroyDuplicates(materials, removed);
}

DezString DezReaderDez5_Impl::FindFile(const DezString& fileName, const DezString& relativeFileName)
{
    std::error_code error;
    const DezString first = fileName.IsEmpty() ? DezString() : DezString(mIO->GetFullFilePath(fileName.Buffer()));
    const DezString second =
        relativeFileName.IsEmpty() ? DezString() : DezString(mIO->GetFullFilePath(relativeFileName.Buffer()));
    if (!first.IsEmpty() && std::filesystem::exists(first.Buffer(), error))
        return first;
    if (!second.IsEmpty() && std::filesystem::exists(second.Buffer(), error))
        return second;
    if (!fileName.IsEmpty())
        return first;
    return second;
}

DezString DezReaderDez5_Impl::ReadMediaClip()
{
    DezIO& io = *mIO;
    if (io.FieldReadI("Version", 100) > 100)
    {
        io.FieldReadB("OriginalFormat", true);
        io.FieldReadC("OriginalFilename", "");
    }
    DezString fileName(io.FieldReadC("Filename", ""));
    DezString relative(io.FieldReadC("RelativeFilename", ""));
    const bool extract = GetOption(kImportDezExtractEmbeddedData, true);
    if (io.FieldGetInstanceCount("Content") > 0)
    {
        if (!extract)
            return fileName;
        // Only the container's confined extraction writes a clip to the disk.
        if (DezExtractMediaContent(ShadingRead(), fileName, relative, DezClassId()))
            return fileName;
        return FindFile(fileName, relative);
    }
    return extract ? FindFile(fileName, relative) : fileName;
}

bool DezReaderDez5_Impl::ReadMedia(DezScene& scene, const char* /*folder*/)
{
    DezIO& io = *mIO;
    // Media name to file name; the first clip of a name that gives a file wins.
    std::unordered_map<std::string, DezString> table;
    if (IsOldLayout() && io.FieldReadBegin("Media"))
    {
        if (io.FieldReadBlockBegin())
        {
            if (io.FieldReadBegin("Video"))
            {
                if (io.FieldReadBlockBegin())
                {
                    while (io.FieldReadBegin("Video"))
                    {
                        const DezString name = DezObject::StripPrefix(io.FieldReadC());
                        if (!name.IsEmpty() && !table.count(name.Buffer()) && io.FieldReadBlockBegin())
                        {
                            if (DezString(io.FieldReadC("Type", "")) == "Clip")
                            {
                                const DezString file = ReadMediaClip();
                                if (!file.IsEmpty())
                                    table.emplace(name.Buffer(), file);
                            }
                            io.FieldReadBlockEnd();
                        }
                        io.FieldReadEnd();
                    }
                    io.FieldReadBlockEnd();
                }
                io.FieldReadEnd();
            }
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    if (table.empty())
        return true;

    const bool repair = GetOption(kImportDezExtractEmbeddedData, true) && !io.GetHaveEmbeddedFileCallback();
    DezArray<DezTexture*> textures;
    scene.FillTextureArray(textures);
    for (int i = 0; i < textures.GetCount(); ++i)
    {
        DezTexture* object = textures[i];
        if (!object || !object->Is<DezFileTexture>())
            continue;
        auto* texture = static_cast<DezFileTexture*>(object);
        const auto found = table.find(texture->GetMediaName().Buffer());
        if (found == table.end())
            continue;
        texture->SetFileName(found->second.Buffer());
        if (DezString(texture->GetRelativeFileName()).IsEmpty())
            texture->SetRelativeFileName(DezString(io.GetRelativeFilePath(found->second.Buffer())).Buffer());
        std::error_code error;
        if (!repair || std::filesystem::exists(texture->GetFileName(), error))
            continue;
        const DezString nextTo = DezPathUtils::Clean(io.GetFullFilePath(texture->GetRelativeFileName()));
        if (std::filesystem::exists(nextTo.Buffer(), error) && !std::filesystem::is_directory(nextTo.Buffer(), error))
            texture->SetFileName(nextTo.Buffer());
    }
    for (int i = 0, n = scene.GetSrcObjectCount(DezCriteria::ObjectType(DezCamera::ClassId)); i < n; ++i)
    {
        auto* camera = static_cast<DezCamera*>(scene.GetSrcObject(DezCriteria::ObjectType(DezCamera::ClassId), i));
        const auto found = table.find(camera->GetBackgroundMediaName());
        if (found != table.end())
            camera->SetBackgroundFileName(found->second.Buffer());
    }
    for (int i = 0, n = scene.GetSrcObjectCount(DezCriteria::ObjectType(DezLight::ClassId)); i < n; ++i)
    {
        auto* light = static_cast<DezLight*>(scene.GetSrcObject(DezCriteria::ObjectType(DezLight::ClassId), i));
        const auto found = table.find(light->FileName.Get().Buffer());
        if (found != table.end())
            light->FileName.Set(found->second);
    }
    return true;
}

} // namespace diviva
