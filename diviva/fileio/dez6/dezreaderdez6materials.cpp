// Materials, textures, thumbnails, videos, caches, media and bindings of a DEZ 6
// read. The record readers both DEZ readers share do most of the work; what is
// DEZ 6's own stays here: the plain material of an unknown shading model, the
// thumbnail pixels as integer values, the video's original-name fields, the
// files a binding table embeds, and the media names resolved after the objects.
#include "diviva/cache/dezcache.h"
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dezkit/dezreadershading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace diviva
{

namespace
{
/// The texture channels whose references RemoveDuplicateTextures repairs, in order.
constexpr DezLayerElement::EType kDez6TextureChannels[] = {DezLayerElement::eTextureDiffuse,
                                                           DezLayerElement::eTextureEmissive,
                                                           DezLayerElement::eTextureEmissiveFactor,
                                                           DezLayerElement::eTextureAmbient,
                                                           DezLayerElement::eTextureAmbientFactor,
                                                           DezLayerElement::eTextureDiffuseFactor,
                                                           DezLayerElement::eTextureSpecular,
                                                           DezLayerElement::eTextureSpecularFactor,
                                                           DezLayerElement::eTextureShininess,
                                                           DezLayerElement::eTextureBump,
                                                           DezLayerElement::eTextureNormalMap,
                                                           DezLayerElement::eTextureTransparency,
                                                           DezLayerElement::eTextureTransparencyFactor,
                                                           DezLayerElement::eTextureReflection,
                                                           DezLayerElement::eTextureDisplacement};

} // namespace

// Bundles what the shared shading readers need: the stream, the manager, the settings and a
// callback into this reader's property read. The lambda captures this, so a bundle must not be
// kept longer than the reader. The callback passes true as second argument, so these objects have
// their property block read the same way as a newly made node's.
DezShadingRead DezReaderDez6_Impl::ShadingRead()
{
    return DezShadingRead{*mIO, *mManager, mIOSettings,
                          [this](DezObject* object) { return ReadPropertiesAndFlags(object, true); }};
}

// The reference may be null; Dez6ReadMaterial hands over null when the record's reference is not a
// surface material. The result may be null too, and the caller registers and connects the material
// only when there is one.
DezSurfaceMaterial* DezReaderDez6_Impl::ReadSurfaceMaterial(const DezString& name,
                                                            const DezString& shadingModel,
                                                            DezSurfaceMaterial* reference)
{
    DezMaterialRules rules;
    // A clone or registered class that gives no material leaves the choice to the model.
    rules.modelWhenNoneMade = true;
    return DezReadSurfaceMaterial(ShadingRead(), name.Buffer(), shadingModel.Buffer(), reference, rules);
}

// The four cropping values are taken in the order left, right, top, bottom, which has to match the
// order in the file or the margins change places. Dez6ReadTexture ignores the returned flag, so a
// texture is registered even when this read reports false.
bool DezReaderDez6_Impl::ReadFileTexture(DezFileTexture& texture)
{
    return DezReadFileTexture(ShadingRead(), texture, EDezCroppingOrder::eLeftRightTopBottom);
}

bool DezReaderDez6_Impl::ReadLayeredTexture(DezLayeredTexture& texture)
{
    // The inputs' alphas come back from the property block after the read.
    return DezReadLayeredTexture(ShadingRead(), texture, nullptr);
}

bool DezReaderDez6_Impl::ReadThumbnail(DezThumbnail& thumbnail)
{
    mIO->FieldReadI("Version", 100);
    const int format = mIO->FieldReadI("Format", 0);
    // Format and size go in first, because the image pointer and the byte count asked for below
    // belong to the thumbnail as it is then set up.
    DezSetThumbnailFormatAndSize(thumbnail, format, mIO->FieldReadI("Size", 0));
    mIO->FieldReadI("ImageEncoding", 0);
    const bool sized = thumbnail.GetSize() != DezThumbnail::eNotSet;
    unsigned char* image = thumbnail.GetThumbnailImage();
    const uint64_t bytes = thumbnail.GetSizeInBytes();
    // The room to write into is tested before the field is begun. The tests short-circuit, so
    // ImageData is opened only when its pixels can be stored, and each begun field meets its
    // FieldReadEnd below.
    if (sized && image && bytes > 0 && mIO->FieldReadBegin("ImageData"))
    {
        // One integer value per byte; a short field leaves the rest zero.
        const uint64_t count = static_cast<uint64_t>(std::max(mIO->FieldReadGetCount(), 0));
        // Takes the smaller of the file's count and the buffer. With a buffer of 12288 bytes, a
        // count of 12000 fills 12000 and leaves 288 to be zeroed, while a count of 20000 stops at
        // 12288. Raising a negative count to 0 beforehand keeps it from turning into a huge
        // unsigned number.
        const uint64_t filled = std::min(count, bytes);
        for (uint64_t i = 0; i < filled; ++i)
            image[i] = static_cast<unsigned char>(mIO->FieldReadI());
        std::memset(image + filled, 0, bytes - filled);
        mIO->FieldReadEnd();
    }
    // The property block is read even when the size was not set and no pixels were taken, but the
    // thumbnail then still counts as not read.
    const bool result = ReadPropertiesAndFlags(&thumbnail, true);
    return sized && result;
}

bool DezReaderDez6_Impl::ReadVideo(DezVideo& video)
{
    // A video cloned from another video takes just its property block from the record; the video's
    // own fields are not asked for in that case.
    DezObject* referenced = video.GetReferenceTo();
    if (referenced && referenced->Is<DezVideo>())
        return ReadPropertiesAndFlags(&video, true);
    // The flag of the property read is dropped here, and the result is that of the field reader.
    // The properties come first, so the field reader works on a video that already holds them.
    ReadPropertiesAndFlags(&video, true);
    return DezReadVideoFields(ShadingRead(), video);
}

bool DezReaderDez6_Impl::ReadCache(DezCache& cache)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&cache, true);
    // Comes after the property block, so the search starts from the values the file gave the
    // cache. Neither step changes the result, which is true in every case.
    DezFindCacheNextToFile(*mIO, cache);
    return true;
}

bool DezReaderDez6_Impl::ReadImplementation(DezImplementation& implementation)
{
    return DezReadImplementation(ShadingRead(), implementation);
}

bool DezReaderDez6_Impl::ReadBindingTable(DezBindingTable& table)
{
    const DezShadingRead read = ShadingRead();
    const bool result = DezReadBindingTable(read, table);
    // With extraction switched off the File fields are not walked at all, and both URLs stay as
    // the shared table reader left them. The option counts as on when it is not set.
    if (!read.Option(kImportDezExtractEmbeddedData, true))
        return result;
    // Each embedded file lands in the media folder; the table names them all.
    std::string absoluteList, relativeList;
    int extracted = 0;
    // Each pass opens one File field and must close it, even when it holds no block, so that the
    // next call moves on to the following one.
    while (mIO->FieldReadBegin("File"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            DezString fileName(mIO->FieldReadC("Filename", ""));
            DezString relative(mIO->FieldReadC("RelativeFilename", ""));
            // Only files whose content was extracted are listed. The two names are appended after
            // the call, so the lists hold whatever the names are by then.
            if (DezExtractMediaContent(read, fileName, relative, DezBindingTable::ClassId))
            {
                // The separator goes before every entry but the first, so files a and b give
                // "a|b". Both lists grow in the same step, which keeps the nth relative name
                // paired with the nth absolute one.
                if (extracted++ > 0)
                {
                    absoluteList += '|';
                    relativeList += '|';
                }
                absoluteList += fileName.Buffer();
                relativeList += relative.Buffer();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    // When nothing was extracted the URLs read from the table are left alone instead of being
    // overwritten with empty lists. A file that could not be extracted does not change the result,
    // which speaks for the table itself.
    if (extracted > 0)
    {
        table.DescAbsoluteURL.Set(DezString(absoluteList.c_str()));
        table.DescRelativeURL.Set(DezString(relativeList.c_str()));
    }
    return result;
}

// An operator goes through the same shared reader as a table, but no embedded files are looked
// for.
bool DezReaderDez6_Impl::ReadBindingOperator(DezBindingOperator& op)
{
    return DezReadBindingTable(ShadingRead(), op);
}

bool DezReaderDez6_Impl::ReadCollection(DezCollection& collection)
{
    mIO->FieldReadI("Version", 100);
    return ReadPropertiesAndFlags(&collection, true);
}

bool DezReaderDez6_Impl::ReadDocument(DezDocument& document)
{
    mIO->FieldReadI("Version", 100);
    return ReadPropertiesAndFlags(&document, true);
}

// Works on objects already connected to the document, so it must run after the object section. The
// first loop cleans the texture paths and indexes them by media name; the camera and light loops
// then use that index to turn media names into file names. A name without a match is left as it
// is, and the result is true in every case.
bool DezReaderDez6_Impl::ReadMedia(DezDocument* document, const char* /*folder*/)
{
    if (!document)
        return true;
    // Media name to the cleaned file name of its first texture.
    std::unordered_map<std::string, DezString> files;
    const DezCriteria textures = DezCriteria::ObjectType(DezFileTexture::ClassId);
    for (int i = 0, n = document->GetSrcObjectCount(textures); i < n; ++i)
    {
        auto* texture = static_cast<DezFileTexture*>(document->GetSrcObject(textures, i));
        const DezString cleaned = DezPathUtils::Clean(texture->GetFileName());
        texture->SetFileName(cleaned.Buffer());
        // A relative name that came with the file is kept; an empty one is worked out from the
        // cleaned path, which is why the cleaning comes first.
        if (*texture->GetRelativeFileName() == '\0')
            texture->SetRelativeFileName(mIO->GetRelativeFilePath(cleaned.Buffer()));
        // emplace does not overwrite: if two textures share the media name "Wood" with files a.png
        // and b.png, "Wood" stands for a.png. Textures without a media name share the empty key,
        // which the loops below do not look up because they skip empty names.
        files.emplace(std::string(texture->GetMediaName().Buffer()), cleaned);
    }
    // The texture paths of any document are cleaned by now; the cameras and lights below are
    // looked for in scenes only.
    if (!document->Is<DezScene>())
        return true;
    // The returned pointer leads into the map, and it stays valid because nothing is added to the
    // map after the texture loop.
    auto find = [&files](const char* media) -> const DezString*
    {
        auto it = files.find(media ? media : "");
        return it == files.end() ? nullptr : &it->second;
    };
    auto* scene = static_cast<DezScene*>(document);
    const DezCriteria cameras = DezCriteria::ObjectType(DezCamera::ClassId);
    for (int i = 0, n = scene->GetSrcObjectCount(cameras); i < n; ++i)
    {
        auto* camera = static_cast<DezCamera*>(scene->GetSrcObject(cameras, i));
        const char* background = camera->GetBackgroundMediaName();
        if (background && *background)
            if (const DezString* file = find(background))
                camera->SetBackgroundFileName(file->Buffer());
        const char* foreground = camera->GetForegroundMediaName();
        if (foreground && *foreground)
            if (const DezString* file = find(foreground))
                camera->SetForegroundFileName(file->Buffer());
    }
    const DezCriteria lights = DezCriteria::ObjectType(DezLight::ClassId);
    for (int i = 0, n = scene->GetSrcObjectCount(lights); i < n; ++i)
    {
        auto* light = static_cast<DezLight*>(scene->GetSrcObject(lights, i));
        // At this point the property may hold a media name rather than a path. When the index
        // knows it, the cleaned file name takes its place.
        const DezString gobo = light->FileName.Get();
        if (!gobo.IsEmpty())
            if (const DezString* file = find(gobo.Buffer()))
                light->FileName.Set(*file);
    }
    return true;
}

// ---- Duplicate removal (not called by the read) ------------------------------

void DezReaderDez6_Impl::RemoveDuplicateTextures(DezScene& scene)
{
    // Maps each removed texture to the one kept in its place. The keys are addresses of destroyed
    // objects, so they may be compared but not followed.
    std::unordered_map<DezTexture*, DezTexture*> replaced;
    for (int i = 0; i < scene.GetTextureCount(); ++i)
    {
        DezTexture* kept = scene.GetTexture(i);
        // Runs from the end so that a removal does not shift the entries still to be visited. With
        // textures A, B, A, A the pass for index 0 removes 3 and 2, then compares 1 and keeps B.
        // The outer loop asks for the count again each time because it shrinks.
        for (int j = scene.GetTextureCount() - 1; j > i; --j)
        {
            DezTexture* other = scene.GetTexture(j);
            if (!(*other == *kept))
                continue;
            scene.RemoveTexture(other);
            // Takes the texture out of the object map before it is destroyed, or a later
            // FindObject would hand out a dead pointer.
            RemoveObject(other);
            other->Destroy();
            replaced.emplace(other, kept);
        }
    }
    ReplaceTextures(scene, replaced);
}

void DezReaderDez6_Impl::ReplaceTextures(DezScene& scene,
                                         const std::unordered_map<DezTexture*, DezTexture*>& replaced)
{
    if (replaced.empty())
        return;
    for (int g = 0, n = scene.GetGeometryCount(); g < n; ++g)
    {
        DezObject* object = scene.GetGeometry(g);
        if (!object || !object->Is<DezLayerContainer>())
            continue;
        auto* geometry = static_cast<DezLayerContainer*>(object);
        for (DezLayerElement::EType channel : kDez6TextureChannels)
            for (int l = 0; l < geometry->GetLayerCount(); ++l)
            {
                DezLayerElementTexture* element = geometry->GetLayer(l)->GetTextures(channel);
                if (!element || element->GetReferenceMode() == DezLayerElement::eIndex)
                    continue;
                auto& direct = element->GetDirectArray();
                // Entries are replaced in place and the array is not shortened, so the positions
                // an index array refers to keep their meaning. Two entries may hold the same
                // texture afterwards.
                for (int k = 0; k < direct.GetCount(); ++k)
                    if (auto it = replaced.find(direct.GetAt(k)); it != replaced.end())
                        direct.SetAt(k, it->second);
            }
    }
}

void DezReaderDez6_Impl::RemoveDuplicateMaterials(DezScene& /*scene*/) {}

} // namespace diviva
