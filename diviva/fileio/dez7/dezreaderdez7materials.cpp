// Shading objects of a DEZ 7 read: surface materials with the conversion of
// their older property names, file textures and videos with their paths and
// embedded media, layered textures with the blend mode and alpha of every input,
// thumbnails, shader implementations and their binding tables.
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezkit/dezreadershading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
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

DezShadingRead DezReaderDez7_Impl::ShadingRead()
{
    return DezShadingRead{*mIO, *mManager, mIOSettings, [this](DezObject* object) { return ReadPropertiesAndFlags(object); }};
}

DezSurfaceMaterial* DezReaderDez7_Impl::ReadSurfaceMaterial(const char* name, const char* shadingModel,
                                                          DezSurfaceMaterial* reference)
{
    DezMaterialRules rules;
    rules.classByModelName = true;
    return DezReadSurfaceMaterial(ShadingRead(), name, shadingModel, reference, rules);
}

DezString DezReaderDez7_Impl::FindNextToFile(const char* fileName, const char* relativeName)
{
    return DezFindNextToFile(ShadingRead(), fileName, relativeName);
}

bool DezReaderDez7_Impl::ExtractMediaContent(DezString& fileName, DezString& relativeName, const DezClassId& classId)
{
    return DezExtractMediaContent(ShadingRead(), fileName, relativeName, classId);
}

bool DezReaderDez7_Impl::ReadFileTexture(DezFileTexture& texture)
{
    return DezReadFileTexture(ShadingRead(), texture, EDezCroppingOrder::eLeftTopRightBottom);
}

bool DezReaderDez7_Impl::ReadLayeredTexture(DezLayeredTexture& texture)
{
    return DezReadLayeredTexture(ShadingRead(), texture, mStatus);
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
    DezTakeLayeredTextureAlphas(scene);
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
    const int format = mIO->FieldReadI("Format", 0);
    DezSetThumbnailFormatAndSize(thumbnail, format, mIO->FieldReadI("Size", 0));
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
    return DezReadImplementation(ShadingRead(), implementation);
}

bool DezReaderDez7_Impl::ReadBindingTable(DezBindingTableBase& table)
{
    return DezReadBindingTable(ShadingRead(), table);
}

void ForceFileNameExtensionToTif(DezString& fileName)
{
    const char* name = fileName.Buffer();
    // The extension is the file name's own: a dot in a folder name above it is no extension.
    const char* slash = std::strrchr(name, '/');
    const char* dot = std::strrchr(slash ? slash + 1 : name, '.');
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
