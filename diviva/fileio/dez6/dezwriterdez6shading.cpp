// Materials with their legacy values, file and layered textures, videos,
// skins, clusters, vertex-cache deformers, poses and blend-shape targets.
#include "diviva/fileio/dez6/dezwriterdez6impl.h"

#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace diviva
{

namespace
{
/// The document's sources of the class, ordered so that an object follows the one it references.
std::vector<DezObject*> Dez6WByReferenceDepth(DezDocument* document, const DezClassId& classId)
{
    // The collected order is kept, and objects that belong to another document are dropped. The
    // returned pointers are not owned, so the objects must stay alive while a writer loops over
    // them.
    std::vector<KReferenceDepth> list;
    DezCollectObjectsByDepth(document, list, classId, ECollectFilter::eAll, nullptr);
    std::vector<DezObject*> objects;
    for (const KReferenceDepth& entry : list)
        if (entry.mObject->GetDocument() == document)
            objects.push_back(entry.mObject);
    return objects;
}

// Multiplies a color property by a factor property. A color that is not found counts as black and
// a factor that is not found as 1, so (1, 0.5, 0) with factor 0.5 gives (0.5, 0.25, 0), and
// without a factor property it stays as it is.
DezDouble3 Dez6WScaledColor(const DezObject& object, const char* color, const char* factor)
{
    DezDouble3 value(0.0, 0.0, 0.0);
    double f = 1.0;
    DezProperty c = object.FindProperty(color);
    DezProperty k = object.FindProperty(factor);
    if (c.IsValid())
        c.Get(&value, eDezDouble3);
    if (k.IsValid())
        k.Get(&f, eDezDouble);
    return DezDouble3(value[0] * f, value[1] * f, value[2] * f);
}

// A property that is not found reads as 0, unlike the factor in Dez6WScaledColor, which falls back
// to 1. A material without TransparencyFactor therefore comes out fully opaque.
double Dez6WPropertyDouble(const DezObject& object, const char* name)
{
    double value = 0.0;
    DezProperty p = object.FindProperty(name);
    if (p.IsValid())
        p.Get(&value, eDezDouble);
    return value;
}

/// True when both objects' properties of the listed names hold equal values.
bool Dez6WSameValues(const DezObject& a, const DezObject& b, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        DezProperty pa = a.FindProperty(name);
        DezProperty pb = b.FindProperty(name);
        // A property missing on both sides counts as equal; one present on a single side counts as
        // different. CompareValue is reached only when both are valid.
        if (pa.IsValid() != pb.IsValid() || (pa.IsValid() && !pa.CompareValue(pb)))
            return false;
    }
    return true;
}

// `values` must point to at least 16 doubles in a row; they are written in one call, in memory
// order.
void Dez6WWriteMatrixField(DezIO& io, const char* name, const double* values)
{
    io.FieldWriteBegin(name);
    io.FieldWriteDn(values, 16);
    io.FieldWriteEnd();
}
} // namespace

// ---- Materials --------------------------------------------------------------------------------

bool DezWriterDez6_Impl::WriteMaterials(DezDocument* document)
{
    // As in the other document-level writers below, a null document writes nothing and counts as
    // success.
    if (!document)
        return true;
    for (DezObject* object : Dez6WByReferenceDepth(document, DezSurfaceMaterial::ClassId))
    {
        auto& material = static_cast<DezSurfaceMaterial&>(*object);
        WriteObjectHeaderAndReferenceIfAny(material, "Material");
        mIO->FieldWriteBlockBegin();
        // A reference that is not a surface material is treated as none, so the fields below are
        // then written in full instead of as differences from it.
        DezObject* reference = material.GetReferenceTo();
        if (reference && !reference->Is<DezSurfaceMaterial>())
            reference = nullptr;
        mIO->FieldWriteI("Version", 102);
        DezString model = material.ShadingModel.Get();
        // Written when there is no usable reference or when the value differs from it. The
        // comparison uses the stored spelling, before the lower-casing below.
        if (!reference || !Dez6WSameValues(material, *reference, {"ShadingModel"}))
        {
            // The file receives the model name in lower case, for example "phong" for "Phong". The
            // property itself is not changed.
            std::string lower = model.Buffer();
            // The cast to unsigned char is required: std::tolower has undefined behavior for a
            // negative char, which a byte above 127 can be where char is signed.
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            mIO->FieldWriteC("ShadingModel", lower.c_str());
        }
        if (!reference || !Dez6WSameValues(material, *reference, {"MultiLayer"}))
            mIO->FieldWriteI("MultiLayer", material.MultiLayer.Get() ? 1 : 0);

        // Legacy values, present only while the block is written.
        struct Legacy
        {
            const char* name;
            // Selects which member carries the result: `value` when true, `scalar` when false. The
            // other one is filled with a placeholder and not used.
            bool vector;
            DezDouble3 value;
            double scalar;
            std::initializer_list<const char*> sources;
        };
        std::vector<Legacy> legacy;
        const bool phong = material.Is<DezSurfacePhong>();
        // A material that is neither phong nor Lambert leaves the list empty, so its block holds
        // only the fields above and its own properties.
        if (phong || material.Is<DezSurfaceLambert>())
        {
            // Opacity is one minus the mean of the transparent color times its factor. A color of
            // (1, 0.5, 0) has mean 0.5; with factor 0.5 the opacity is 1 - 0.25 = 0.75.
            const DezDouble3 transparent = Dez6WScaledColor(material, "TransparentColor", "");
            const double opacity =
                1.0 - ((transparent[0] + transparent[1] + transparent[2]) / 3.0) *
                          Dez6WPropertyDouble(material, "TransparencyFactor");
            legacy.push_back({"Emissive", true, Dez6WScaledColor(material, "EmissiveColor", "EmissiveFactor"), 0.0,
                              {"EmissiveColor", "EmissiveFactor"}});
            legacy.push_back({"Ambient", true, Dez6WScaledColor(material, "AmbientColor", "AmbientFactor"), 0.0,
                              {"AmbientColor", "AmbientFactor"}});
            legacy.push_back({"Diffuse", true, Dez6WScaledColor(material, "DiffuseColor", "DiffuseFactor"), 0.0,
                              {"DiffuseColor", "DiffuseFactor"}});
            // Specular and Shininess exist only for phong materials. They are added between
            // Diffuse and Opacity, which keeps the creation order fixed.
            if (phong)
            {
                legacy.push_back({"Specular", true, Dez6WScaledColor(material, "SpecularColor", "SpecularFactor"), 0.0,
                                  {"SpecularColor", "SpecularFactor"}});
                legacy.push_back({"Shininess", false, DezDouble3(), Dez6WPropertyDouble(material, "ShininessExponent"),
                                  {"ShininessExponent"}});
            }
            legacy.push_back({"Opacity", false, DezDouble3(), opacity, {"TransparentColor", "TransparencyFactor"}});
            if (phong)
            {
                const double f = Dez6WPropertyDouble(material, "ReflectionFactor");
                const DezDouble3 r = Dez6WScaledColor(material, "ReflectionColor", "");
                legacy.push_back({"Reflectivity", false, DezDouble3(), ((r[0] * f + r[1] * f + r[2] * f) / 3.0) * f,
                                  {"ReflectionColor", "ReflectionFactor"}});
            }
        }
        // Legacy values may be left out only against a reference of the same kind. A phong needs a
        // phong; a Lambert needs a Lambert that is not also a phong. A Lambert referencing a phong
        // therefore gets its full set of legacy values.
        const bool sameKind = reference && (phong ? reference->Is<DezSurfacePhong>()
                                                  : reference->Is<DezSurfaceLambert>() &&
                                                        !reference->Is<DezSurfacePhong>());
        for (const Legacy& value : legacy)
        {
            DezProperty p = material.FindProperty(value.name);
            if (sameKind && Dez6WSameValues(material, *reference, value.sources))
            {
                // A property of this name already on the material has to go too, or
                // WriteObjectPropertiesAndFlags would still find it and write it.
                if (p.IsValid())
                    p.Destroy();
                continue;
            }
            // An existing property of that name is reused and overwritten below; a new one is
            // created only when none is found.
            if (!p.IsValid())
                p = DezProperty::Create(&material, value.vector ? DezDouble3DT : DezDoubleDT, value.name, "", true);
            // If creation fails, this one value is left out and the rest of the material is still
            // written.
            if (!p.IsValid())
                continue;
            if (value.vector)
                p.Set(static_cast<const void*>(&value.value), eDezDouble3);
            else
                p.Set(static_cast<const void*>(&value.scalar), eDezDouble);
        }
        // The legacy values reach the file through this call as ordinary properties. It must run
        // after they are set and before the loop below destroys them.
        WriteObjectPropertiesAndFlags(&material);
        for (const Legacy& value : legacy)
        {
            // Looked up again by name because the earlier handle was local to the first loop.
            // Values that were skipped there are simply not found.
            DezProperty p = material.FindProperty(value.name);
            if (p.IsValid())
                p.Destroy();
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

// ---- Textures and videos -------------------------------------------------------------------------

bool DezWriterDez6_Impl::WriteTextures(DezDocument* document)
{
    if (!document)
        return true;
    for (DezObject* object : Dez6WByReferenceDepth(document, DezTexture::ClassId))
    {
        // Layered and file textures take separate paths. A texture of any other class is passed
        // over without output by the check after this branch.
        if (object->Is<DezLayeredTexture>())
        {
            auto& layered = static_cast<DezLayeredTexture&>(*object);
            WriteObjectHeaderAndReferenceIfAny(layered, "LayeredTexture");
            mIO->FieldWriteBlockBegin();
            mIO->FieldWriteI("LayeredTexture", 100);
            WriteObjectPropertiesAndFlags(&layered);
            // One integer per layer, in the order of mInputData, so position is what ties a mode
            // to its layer. With no layers the field is still written, with no values.
            mIO->FieldWriteBegin("BlendModes");
            for (int i = 0; i < layered.mInputData.GetCount(); ++i)
                mIO->FieldWriteI(static_cast<int>(layered.mInputData[i].mBlendMode));
            mIO->FieldWriteEnd();
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
            continue;
        }
        if (!object->Is<DezFileTexture>())
            continue;
        auto& texture = static_cast<DezFileTexture&>(*object);
        // Only a reference that is itself a file texture is used for comparison. Otherwise the
        // pointer stays null, and each field below that tests it is written in full.
        DezFileTexture* reference = texture.GetReferenceTo() && texture.GetReferenceTo()->Is<DezFileTexture>()
                                        ? static_cast<DezFileTexture*>(texture.GetReferenceTo())
                                        : nullptr;
        WriteObjectHeaderAndReferenceIfAny(texture, "Texture");
        mIO->FieldWriteBlockBegin();
        // A texture with a file-texture reference leaves its type out; Version below is written
        // either way.
        if (!reference)
            mIO->FieldWriteC("Type", "TextureVideoClip");
        mIO->FieldWriteI("Version", 202);
        const DezString name = texture.GetNameWithNameSpacePrefix();
        if (!reference || name != reference->GetNameWithNameSpacePrefix())
            mIO->FieldWriteS("TextureName", name);
        WriteObjectPropertiesAndFlags(&texture);
        DezString media = texture.GetMediaName();
        if (!media.IsEmpty())
        {
            // Everything up to and including the first "::" is cut before "Video::" is put in
            // front, so a name that already has the prefix does not get it twice. "Video::clip"
            // has the separator at 5, Mid(7) yields "clip", and the result is "Video::clip" again;
            // a plain "clip" gives the same. An empty media name stays empty and gets no prefix.
            const int cut = media.Find("::");
            media = DezManager::PrefixName("Video::", cut < 0 ? media.Buffer() : media.Mid(static_cast<size_t>(cut + 2)).Buffer());
        }
        if (!reference || media != reference->GetMediaName())
            mIO->FieldWriteS("Media", media);
        if (!reference || DezString(texture.GetFileName()) != reference->GetFileName())
            mIO->FieldWriteC("FileName", texture.GetFileName());
        if (!reference || DezString(texture.GetRelativeFileName()) != reference->GetRelativeFileName())
            mIO->FieldWriteC("RelativeFilename", texture.GetRelativeFileName());
        const DezVector2 translation = texture.GetUVTranslation();
        const DezVector2 scaling = texture.GetUVScaling();
        // Translation and scaling are compared as whole vectors, so a change in one component
        // writes both.
        if (!reference || !(translation == reference->GetUVTranslation()))
        {
            mIO->FieldWriteBegin("ModelUVTranslation");
            mIO->FieldWriteD(translation[0]);
            mIO->FieldWriteD(translation[1]);
            mIO->FieldWriteEnd();
        }
        if (!reference || !(scaling == reference->GetUVScaling()))
        {
            mIO->FieldWriteBegin("ModelUVScaling");
            mIO->FieldWriteD(scaling[0]);
            mIO->FieldWriteD(scaling[1]);
            mIO->FieldWriteEnd();
        }
        const int alpha = static_cast<int>(texture.GetAlphaSource());
        // Values other than 1 and 2 are written as "None". The comparison with the reference uses
        // the number, not this text.
        const char* alphaToken = alpha == 1 ? "RGB_Intensity" : alpha == 2 ? "Alpha_Black" : "None";
        if (!reference || alpha != static_cast<int>(reference->GetAlphaSource()))
            mIO->FieldWriteC("Texture_Alpha_Source", alphaToken);
        // The order left, right, top, bottom is the order in the file. The four numbers have no
        // names there, so it must not change.
        const int cropping[4] = {texture.GetCroppingLeft(), texture.GetCroppingRight(), texture.GetCroppingTop(),
                                 texture.GetCroppingBottom()};
        // A difference in any one side writes all four, because a single value could not be told
        // apart by position.
        if (!reference || cropping[0] != reference->GetCroppingLeft() || cropping[1] != reference->GetCroppingRight() ||
            cropping[2] != reference->GetCroppingTop() || cropping[3] != reference->GetCroppingBottom())
        {
            mIO->FieldWriteBegin("Cropping");
            for (int value : cropping)
                mIO->FieldWriteI(value);
            mIO->FieldWriteEnd();
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

bool DezWriterDez6_Impl::WriteVideos(DezDocument* document)
{
    if (!document)
        return true;
    // Embedding needs both the option, off by default, and a binary file; otherwise only paths are
    // written.
    const bool embed = GetOption(kExportDezEmbedded, false) && mIO->IsBinary();
    for (DezObject* object : Dez6WByReferenceDepth(document, DezVideo::ClassId))
    {
        auto& video = static_cast<DezVideo&>(*object);
        WriteObjectHeaderAndReferenceIfAny(video, "Video");
        mIO->FieldWriteBlockBegin();
        // A video that references another gets only its header and properties: no type, file
        // names, mipmap flag or content.
        if (video.GetReferenceTo())
        {
            WriteObjectPropertiesAndFlags(&video);
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
            continue;
        }
        DezString path = video.GetFileName();
        // Without an absolute name, the path is worked out from the relative one through mIO. If
        // that yields null, the path is empty and the video is still written.
        if (path.IsEmpty())
        {
            const char* full = mIO->GetFullFilePath(video.GetRelativeFileName().Buffer());
            path = full ? full : "";
        }
        mIO->FieldWriteC("Type", video.GetTypeName());
        // The relative path is recomputed from the final path, not taken from the video, so the
        // two names describe the same file. A null result becomes an empty string.
        const char* relativeText = mIO->GetRelativeFilePath(path.Buffer());
        const DezString relative(relativeText ? relativeText : "");
        // Both names are stored on the video before its properties are written, so the properties
        // agree with the Filename and RelativeFilename fields below. The video keeps these names
        // after the write.
        video.SetFileName(path.Buffer());
        video.SetRelativeFileName(relative.Buffer());
        WriteObjectPropertiesAndFlags(&video);
        mIO->FieldWriteI("UseMipMap", video.ImageTextureGetMipMap() ? 1 : 0);
        // These three fields appear only when embedding was asked for, and they do so even if the
        // file turns out to be missing and no Content follows.
        if (embed)
        {
            mIO->FieldWriteI("Version", 101);
            mIO->FieldWriteI("OriginalFormat", 1);
            mIO->FieldWriteS("OriginalFilename", path);
        }
        mIO->FieldWriteS("Filename", path);
        mIO->FieldWriteS("RelativeFilename", relative);
        // Only an existing regular file is embedded; a device, FIFO or folder is a missing
        // file, named as it is passed over.
        if (embed && (DezIsRegularFile(path.Buffer()) || DezIsRegularFile(relative.Buffer())))
        {
            // One of the two paths being a regular file is enough to get here, and both are handed
            // on to the call that writes the bytes.
            mIO->FieldWriteBegin("Content");
            mIO->FieldWriteEmbeddedFile(path, relative, DezVideo::ClassId);
            mIO->FieldWriteEnd();
        }
        else if (embed)
            DezNameUnusedMedia(path.Buffer(), relative.Buffer(), "embedded");
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

bool DezWriterDez6_Impl::WriteThumbnails(DezDocument* document)
{
    if (!document)
        return true;
    for (DezObject* object : Dez6WByReferenceDepth(document, DezThumbnail::ClassId))
    {
        auto& thumbnail = static_cast<DezThumbnail&>(*object);
        // A thumbnail of size 0 leaves no trace in the file, not even a header.
        if (thumbnail.GetSize() == 0)
            continue;
        WriteObjectHeaderAndReferenceIfAny(thumbnail, "Thumbnail");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        // Image data can be compared only with another thumbnail; any other reference counts as
        // none and the image is written.
        const DezObject* referenced = thumbnail.GetReferenceTo();
        const auto* other = referenced && referenced->Is<DezThumbnail>() ? static_cast<const DezThumbnail*>(referenced)
                                                                         : nullptr;
        const unsigned char* bytes = thumbnail.GetThumbnailImage();
        // Without an image pointer the count is 0, so the loop below never reads through null and
        // ImageData is written empty.
        const uint64_t count = bytes ? thumbnail.GetSizeInBytes() : 0;
        // The order of the tests matters: the byte counts must match before std::equal runs, as it
        // reads `count` bytes from the other image without checking its length.
        const bool same = other && other->GetDataFormat() == thumbnail.GetDataFormat() &&
                          other->GetSize() == thumbnail.GetSize() && other->GetSizeInBytes() == count &&
                          (count == 0 || std::equal(bytes, bytes + count, other->GetThumbnailImage()));
        // When format, size and bytes all equal the reference, the block holds just the version
        // and the properties.
        if (!same)
        {
            mIO->FieldWriteI("Format", static_cast<int>(thumbnail.GetDataFormat()));
            mIO->FieldWriteI("Size", static_cast<int>(thumbnail.GetSize()));
            mIO->FieldWriteI("ImageEncoding", 0);
            mIO->FieldWriteBegin("ImageData");
            // The image is written as one integer field value per byte, in memory order.
            for (uint64_t i = 0; i < count; ++i)
                mIO->FieldWriteI(bytes[i]);
            mIO->FieldWriteEnd();
        }
        WriteObjectPropertiesAndFlags(&thumbnail);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

// ---- Deformers and poses -------------------------------------------------------------------------

bool DezWriterDez6_Impl::WriteDeformers(DezScene& scene)
{
    // Skins, clusters and vertex caches are written in three passes, so all skins precede all
    // clusters, whatever their order in the scene. All three share the tag "Deformer".
    const DezCriteria skins = DezCriteria::ObjectType(DezSkin::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(skins); i < n; ++i)
    {
        auto& skin = *static_cast<DezSkin*>(scene.GetSrcObject(skins, i));
        WriteObjectHeaderAndReferenceIfAny(skin, "Deformer");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(&skin);
        // The accuracy is written as a field of its own after the general properties.
        mIO->FieldWriteD("Link_DeformAcuracy", skin.GetDeformAccuracy());
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    const DezCriteria clusters = DezCriteria::ObjectType(DezCluster::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(clusters); i < n; ++i)
    {
        auto& cluster = *static_cast<DezCluster*>(scene.GetSrcObject(clusters, i));
        WriteObjectHeaderAndReferenceIfAny(cluster, "Deformer");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(&cluster);
        DezWriteClusterFields(*mIO, cluster, false);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    // Vertex caches need no fields beyond version and properties, so they are handled as plain
    // objects without a cast.
    const DezCriteria caches = DezCriteria::ObjectType(DezVertexCacheDeformer::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(caches); i < n; ++i)
    {
        DezObject& deformer = *scene.GetSrcObject(caches, i);
        WriteObjectHeaderAndReferenceIfAny(deformer, "Deformer");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(&deformer);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

// Writes the scene's bind and rest poses. The tag "Pose" is shared with WriteCharacterPose, but
// these blocks hold a type and a list of nodes instead of a PoseScene.
bool DezWriterDez6_Impl::WritePose(DezScene& scene)
{
    for (int p = 0; p < scene.GetPoseCount(); ++p)
    {
        DezPose* pose = scene.GetPose(p);
        if (!pose)
            continue;
        WriteObjectHeaderAndReferenceIfAny(*pose, "Pose");
        mIO->FieldWriteBlockBegin();
        const bool bind = pose->IsBindPose();
        mIO->FieldWriteC("Type", bind ? "BindPose" : "RestPose");
        mIO->FieldWriteI("Version", 100);
        WriteObjectPropertiesAndFlags(pose);
        // The count comes before the nodes and must equal the number of PoseNode fields that
        // follow; both come from GetCount, and the loop skips no entry.
        mIO->FieldWriteI("NbPoseNodes", pose->GetCount());
        for (int i = 0; i < pose->GetCount(); ++i)
        {
            DezString name = pose->GetNodeName(i).GetCurrentName();
            // A prefix up to the first "::" is removed so that "Model::" is not doubled.
            // "Model::hip" is cut at 5, Mid(7) leaves "hip", and the Node field reads
            // "Model::hip"; a bare "hip" gives the same text.
            const int cut = name.Find("::");
            if (cut >= 0)
                name = name.Mid(static_cast<size_t>(cut + 2));
            mIO->FieldWriteBegin("PoseNode");
            mIO->FieldWriteBlockBegin();
            mIO->FieldWriteS("Node", DezManager::PrefixName("Model::", name.Buffer()));
            Dez6WWriteMatrixField(*mIO, "Matrix", static_cast<const double*>(pose->GetMatrix(i)));
            // The flag is written only for rest poses. In a bind pose it is left out, even if the
            // matrix is marked local.
            if (!bind)
                mIO->FieldWriteB("Local", pose->IsLocalMatrix(i));
            mIO->FieldWriteBlockEnd();
            mIO->FieldWriteEnd();
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

// ---- Blend-shape targets ----------------------------------------------------------------------------

bool DezWriterDez6_Impl::WriteShape(DezShape& shape, DezGeometry& base)
{
    // Exact comparison; an unmoved shape, or one of another point count, writes index 0.
    std::vector<int> list;
    // Fills `list` with the indices that both writers below use. The tolerance of 0.0 means that
    // even the smallest move counts.
    DezFindShapeValidIndices(base, shape, list, 0.0);
    mIO->FieldWriteBegin("Shape");
    // The name is the value of the Shape field itself, so it has to be written before the block
    // opens.
    mIO->FieldWriteS(shape.GetName());
    mIO->FieldWriteBlockBegin();
    // Points and normals receive the same `list`, which keeps the two sets aligned entry by entry.
    // Nothing here fills mFirstCorners, so it has to be in place before this call.
    DezWriteShapeControlPoints(*mIO, base, shape, list, false);
    DezWriteShapeLegacyNormals(*mIO, base, shape, list, mFirstCorners);
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

} // namespace diviva
