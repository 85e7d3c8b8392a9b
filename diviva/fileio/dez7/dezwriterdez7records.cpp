// Object records of nodes, generic nodes, materials, textures, shading tables,
// videos and thumbnails.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezbindingtablebase.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <cstring>

namespace diviva
{

// Opens the record in two steps: the header call leaves the field open, then the block for the
// nested fields starts inside it. Each call needs a matching EndRecord, or the fields of the next
// record end up nested in this one.
void DezWriterDez7_Impl::BeginRecord(DezObject& object, const char* typeName)
{
    WriteObjectHeaderAndReferenceIfAny(object, typeName);
    mIO->FieldWriteBlockBegin();
}

// Closes in the reverse order of BeginRecord, the block first and then the field that holds it.
// WriteThumbnail also ends with it after opening its field and block by hand, so the two closing
// calls must keep matching both ways of opening.
void DezWriterDez7_Impl::EndRecord()
{
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
}

// Writes a record that holds nothing but an optional version field and the object's properties. A
// null `versionField` leaves the version out. The field's name is a parameter because the record
// kinds differ: generic nodes use "Version", procedural textures repeat the record name.
bool DezWriterDez7_Impl::WritePropertyRecord(DezObject& object, const char* typeName, const char* versionField,
                                             int version)
{
    BeginRecord(object, typeName);
    if (versionField)
        mIO->FieldWriteI(versionField, version);
    WriteObjectPropertiesAndFlags(&object);
    EndRecord();
    return true;
}

// ---- Nodes -----------------------------------------------------------------------

bool DezWriterDez7_Impl::WriteDezObject(DezNode& node)
{
    BeginRecord(node, "Model");
    WriteNodeParameters(node);
    EndRecord();
    return true;
}

void DezWriterDez7_Impl::WriteNodeParameters(DezNode& node)
{
    mIO->FieldWriteI("Version", 232);
    // Must run before the properties are written: whatever it changes in them would otherwise miss
    // the record.
    node.UpdatePropertiesFromPivotsAndLimits();
    WriteObjectPropertiesAndFlags(&node);
    WriteNodeShading(node);
    WriteNodeCullingType(node);
}

// Writes the shading mode as a single letter, with the mode as index into the table: mode 1 gives
// 'W', mode 5 gives 'U'. Mode 0 or a value above 5 writes no field at all, so the 0 in the first
// slot just keeps the indices aligned. The table, the upper bound and the enum values have to
// change together.
void DezWriterDez7_Impl::WriteNodeShading(DezNode& node)
{
    static const char kLetters[] = {0, 'W', 'F', 'Y', 'T', 'U'};
    const int mode = static_cast<int>(node.GetShadingMode());
    if (mode >= 1 && mode <= 5)
        mIO->FieldWriteCH("Shading", kLetters[mode]);
}

// Unlike the shading field, this one is written for each node: a culling type other than the two
// tested falls back to "CullingOff".
void DezWriterDez7_Impl::WriteNodeCullingType(DezNode& node)
{
    const char* token = "CullingOff";
    if (node.mCullingType == DezNode::eCullingOnCCW)
        token = "CullingOnCCW";
    else if (node.mCullingType == DezNode::eCullingOnCW)
        token = "CullingOnCW";
    mIO->FieldWriteC("Culling", token);
}

void DezWriterDez7_Impl::WriteNodeType(DezNode& node)
{
    DezWriteTypeFlags(*mIO, node);
}

bool DezWriterDez7_Impl::WriteDezObject(DezGenericNode& node)
{
    return WritePropertyRecord(node, "GenericNode", "Version", 100);
}

// ---- Materials ---------------------------------------------------------------------

namespace
{
/// A property value computed from the material's channels, written with the
/// material's properties and removed afterwards.
struct DerivedValue
{
    const char* mName;
    // Selects both the data type of the property and how `mValue` is read: a colour uses all three
    // components, a number just the first.
    bool mColor;
    DezDouble3 mValue;
    // Set when the inputs of the value equal those of the written referent; the value is then left
    // out of the record.
    bool mSameAsReference;
};

DezDouble3 Scaled(const DezDouble3& color, double factor)
{
    return DezDouble3(color[0] * factor, color[1] * factor, color[2] * factor);
}

// Exact comparison without a tolerance: a value is left out only when it matches the referent's to
// the last bit that `==` can tell apart, so small differences are still written.
bool Same(const DezDouble3& a, const DezDouble3& b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
} // namespace

// Writes the fixed fields, then computes derived values from the channels, puts them on the
// material as temporary properties, lets the normal property writing pick them up and destroys
// them again. The material is thus changed during the call, and the temporaries must exist exactly
// while WriteObjectPropertiesAndFlags runs.
bool DezWriterDez7_Impl::WriteDezObject(DezSurfaceMaterial& material)
{
    BeginRecord(material, "Material");
    mIO->FieldWriteI("Version", 102);
    DezObject* referenced = GetWrittenReference(&material);
    // Stays null when the referent is not named in the file or is no surface material; the fields
    // below are then written in full.
    DezSurfaceMaterial* reference =
        referenced && referenced->Is<DezSurfaceMaterial>() ? static_cast<DezSurfaceMaterial*>(referenced) : nullptr;

    // The comparison uses the name as stored, while the field gets it in lower case. Two names
    // that differ just in case therefore still count as different.
    const DezString model = material.ShadingModel.Get();
    if (!reference || reference->ShadingModel.Get() != model)
        mIO->FieldWriteS("ShadingModel", model.Lower());
    const bool multiLayer = material.MultiLayer.Get();
    if (!reference || reference->MultiLayer.Get() != multiLayer)
        mIO->FieldWriteI("MultiLayer", multiLayer ? 1 : 0);

    std::vector<DerivedValue> derived;
    if (material.Is<DezSurfaceLambert>())
    {
        auto& m = static_cast<DezSurfaceLambert&>(material);
        DezSurfaceLambert* r = nullptr;
        DezSurfacePhong* rp = nullptr;
        const bool phong = material.Is<DezSurfacePhong>();
        if (phong)
            rp = reference && reference->Is<DezSurfacePhong>() ? static_cast<DezSurfacePhong*>(reference) : nullptr;
        // A phong material is compared with a phong referent or with none. If the referent is
        // merely a lambert, `rp` is null and so is `r`, and even the channels both classes share
        // are written in full.
        r = phong ? rp : (reference && reference->Is<DezSurfaceLambert>() ? static_cast<DezSurfaceLambert*>(reference)
                                                                         : nullptr);
        // Queues colour times factor: (0.8, 0.4, 0.2) with factor 0.5 becomes (0.4, 0.2, 0.1).
        // Sameness is judged on the two inputs, not on the product: (1, 1, 1) at 0.5 and (0.5,
        // 0.5, 0.5) at 1 give the same result, yet the value is written.
        auto color = [&](const char* name, DezPropertyT<DezDouble3>& c, DezPropertyT<double>& f,
                         DezPropertyT<DezDouble3>* rc, DezPropertyT<double>* rf)
        {
            const DezDouble3 value = c.Get();
            const double factor = f.Get();
            const bool same = rc && rf && Same(rc->Get(), value) && rf->Get() == factor;
            derived.push_back({name, true, Scaled(value, factor), same});
        };
        color("Emissive", m.Emissive, m.EmissiveFactor, r ? &r->Emissive : nullptr, r ? &r->EmissiveFactor : nullptr);
        color("Ambient", m.Ambient, m.AmbientFactor, r ? &r->Ambient : nullptr, r ? &r->AmbientFactor : nullptr);
        color("Diffuse", m.Diffuse, m.DiffuseFactor, r ? &r->Diffuse : nullptr, r ? &r->DiffuseFactor : nullptr);
        if (phong)
        {
            auto& p = static_cast<DezSurfacePhong&>(material);
            color("Specular", p.Specular, p.SpecularFactor, rp ? &rp->Specular : nullptr,
                  rp ? &rp->SpecularFactor : nullptr);
            const double shininess = p.Shininess.Get();
            derived.push_back({"Shininess", false, DezDouble3(shininess, 0, 0), rp && rp->Shininess.Get() == shininess});
        }
        const DezDouble3 transparent = m.TransparentColor.Get();
        const double transparency = m.TransparencyFactor.Get();
        // The mean of the transparent colour, weighted by the factor, is taken off full opacity.
        // Colour (0.5, 0.5, 0.5) with factor 0.5 gives 1 - 0.5 * 0.5 = 0.75; a black colour or a
        // factor of 0 gives 1.
        const double opacity = 1.0 - (transparent[0] + transparent[1] + transparent[2]) / 3.0 * transparency;
        derived.push_back({"Opacity", false, DezDouble3(opacity, 0, 0),
                           r && Same(r->TransparentColor.Get(), transparent) &&
                               r->TransparencyFactor.Get() == transparency});
        // Kept apart from the phong block above so that the opacity stays between the shininess
        // and this value; the list order is also the order in which missing properties are
        // created.
        if (phong)
        {
            auto& p = static_cast<DezSurfacePhong&>(material);
            const DezDouble3 reflection = p.Reflection.Get();
            const double factor = p.ReflectionFactor.Get();
            const DezDouble3 scaled = Scaled(reflection, factor);
            const double reflectivity = (scaled[0] + scaled[1] + scaled[2]) / 3.0 * factor;
            derived.push_back({"Reflectivity", false, DezDouble3(reflectivity, 0, 0),
                               rp && Same(rp->Reflection.Get(), reflection) && rp->ReflectionFactor.Get() == factor});
        }
    }

    // Holds the properties to destroy after writing, whether they were created here or found on
    // the material under the same name.
    std::vector<DezProperty> made;
    for (const DerivedValue& value : derived)
    {
        DezProperty existing = material.FindProperty(value.mName);
        if (value.mSameAsReference)
        {
            // A property of this name still on the material would be written with the others, so
            // it is removed before the properties are visited.
            if (existing.IsValid())
                existing.Destroy();
            continue;
        }
        DezProperty p = existing.IsValid()
                            ? existing
                            : DezProperty::Create(&material, value.mColor ? DezDouble3DT : DezDoubleDT, value.mName);
        if (value.mColor)
            p.Set(value.mValue);
        else
            p.Set(value.mValue[0]);
        made.push_back(p);
    }
    WriteObjectPropertiesAndFlags(&material);
    // Done after the write, so that the derived values do not stay on the material as if they were
    // its own properties.
    for (DezProperty& p : made)
        p.Destroy();
    EndRecord();
    return true;
}

// ---- Textures ------------------------------------------------------------------------

namespace
{
// Values other than 1 and 2, 0 included, give "None".
const char* AlphaSourceToken(int source)
{
    if (source == 1)
        return "RGB_Intensity";
    if (source == 2)
        return "Alpha_Black";
    return "None";
}

// Replaces whatever stands before "::" with the "Video" prefix: "Clip::wood" is cut at 4, the rest
// from 6 on is "wood", and the result is "Video::wood". A plain "wood" gives the same. An empty
// name stays empty instead of turning into a bare prefix.
DezString MediaField(const DezString& mediaName)
{
    if (mediaName.IsEmpty())
        return DezString();
    int cut = mediaName.Find("::");
    DezString name = cut >= 0 ? mediaName.Mid(static_cast<size_t>(cut) + 2) : mediaName;
    return DezString("Video::") + name;
}
} // namespace

bool DezWriterDez7_Impl::WriteDezObject(DezFileTexture& texture)
{
    BeginRecord(texture, "Texture");
    DezObject* referenced = GetWrittenReference(&texture);
    DezFileTexture* r =
        referenced && referenced->Is<DezFileTexture>() ? static_cast<DezFileTexture*>(referenced) : nullptr;
    // From here on `r` decides what is left out: with a named file texture as referent, a field is
    // written when it differs from the referent's, without one each field is written. The type is
    // the exception, as it is never compared and is missing whenever `r` is set. The version is
    // written in both cases.
    if (!r)
        mIO->FieldWriteS("Type", texture.GetTextureType());
    mIO->FieldWriteI("Version", 202);
    if (!r || r->GetNameWithNameSpacePrefix() != texture.GetNameWithNameSpacePrefix())
        mIO->FieldWriteS("TextureName", texture.GetNameWithNameSpacePrefix());
    WriteObjectPropertiesAndFlags(&texture);
    if (!r || r->GetMediaName() != texture.GetMediaName())
        mIO->FieldWriteS("Media", MediaField(texture.GetMediaName()));
    if (!r || strcmp(r->GetFileName(), texture.GetFileName()) != 0)
        mIO->FieldWriteC("FileName", texture.GetFileName());
    if (!r || strcmp(r->GetRelativeFileName(), texture.GetRelativeFileName()) != 0)
        mIO->FieldWriteC("RelativeFilename", texture.GetRelativeFileName());
    const DezVector2& translation = texture.GetUVTranslation();
    if (!r || !(r->GetUVTranslation() == translation))
    {
        double uv[2] = {translation[0], translation[1]};
        mIO->FieldWriteDn("ModelUVTranslation", uv, 2);
    }
    const DezVector2& scaling = texture.GetUVScaling();
    if (!r || !(r->GetUVScaling() == scaling))
    {
        double uv[2] = {scaling[0], scaling[1]};
        mIO->FieldWriteDn("ModelUVScaling", uv, 2);
    }
    if (!r || r->GetAlphaSource() != texture.GetAlphaSource())
        mIO->FieldWriteC("Texture_Alpha_Source", AlphaSourceToken(texture.GetAlphaSource()));
    // The order left, right, top, bottom is the order of the numbers in the field. They carry no
    // names of their own, so one changed side makes the whole set be written.
    const int crop[4] = {texture.GetCroppingLeft(), texture.GetCroppingRight(), texture.GetCroppingTop(),
                         texture.GetCroppingBottom()};
    if (!r || r->GetCroppingLeft() != crop[0] || r->GetCroppingRight() != crop[1] ||
        r->GetCroppingTop() != crop[2] || r->GetCroppingBottom() != crop[3])
    {
        mIO->FieldWriteBegin("Cropping");
        for (int c : crop)
            mIO->FieldWriteI(c);
        mIO->FieldWriteEnd();
    }
    EndRecord();
    return true;
}

bool DezWriterDez7_Impl::WriteDezObject(DezLayeredTexture& texture)
{
    BeginRecord(texture, "LayeredTexture");
    // Decides both the version number and the presence of "Alphas", which must agree: 101 comes
    // with the alphas, 100 without. A target of exactly 201100 still gets the older form.
    const bool later = mTargetVersion > 201100;
    mIO->FieldWriteI("LayeredTexture", later ? 101 : 100);
    WriteObjectPropertiesAndFlags(&texture);
    const int layers = texture.mInputData.GetCount();
    // Both lists run over the layers in the same order, so the n-th blend mode and the n-th alpha
    // belong to the same layer. With no layers the fields are still written, without values.
    mIO->FieldWriteBegin("BlendModes");
    for (int i = 0; i < layers; ++i)
        mIO->FieldWriteI(static_cast<int>(texture.mInputData[i].mBlendMode));
    mIO->FieldWriteEnd();
    if (later)
    {
        mIO->FieldWriteBegin("Alphas");
        for (int i = 0; i < layers; ++i)
            mIO->FieldWriteD(texture.mInputData[i].mAlpha);
        mIO->FieldWriteEnd();
    }
    EndRecord();
    return true;
}

bool DezWriterDez7_Impl::WriteDezObject(DezProceduralTexture& texture)
{
    return WritePropertyRecord(texture, "ProceduralTexture", "ProceduralTexture", 100);
}

bool DezWriterDez7_Impl::WriteDezObject(DezImplementation& implementation)
{
    return WritePropertyRecord(implementation, "Implementation", "Version", 100);
}

bool DezWriterDez7_Impl::WriteDezObject(DezBindingTableBase& table)
{
    // The record name comes from the runtime class, so tables of different derived classes get
    // their own record names through this one method.
    BeginRecord(table, table.GetRuntimeClassId().GetDezFileTypeName(true));
    mIO->FieldWriteI("Version", 100);
    WriteObjectPropertiesAndFlags(&table);
    for (size_t i = 0; i < table.GetEntryCount(); ++i)
    {
        // An entry is four strings in fixed order: source, source type, destination, destination
        // type. The flag of GetEntryType picks the side.
        const DezBindingTableEntry& entry = table.GetEntry(i);
        mIO->FieldWriteBegin("Entry");
        mIO->FieldWriteC(entry.GetSource());
        mIO->FieldWriteC(entry.GetEntryType(true));
        mIO->FieldWriteC(entry.GetDestination());
        mIO->FieldWriteC(entry.GetEntryType(false));
        mIO->FieldWriteEnd();
    }
    EndRecord();
    return true;
}

// ---- Videos and thumbnails ---------------------------------------------------------------

void DezWriterDez7_Impl::NotifyMissingMedia(const DezString& fileName)
{
    // Without a notification object the missing file goes unreported here; the caller still
    // returns false.
    if (DezUserNotification* notification = mManager->GetUserNotification())
        notification->AddDetail(DezUserNotification::eEmbedMediaNotify, fileName);
}

bool DezWriterDez7_Impl::WriteVideos(DezDocument* document)
{
    std::vector<KReferenceDepth> list;
    CollectObjectsByDepth(document, list, DezVideo::ClassId, ECollectFilter::eAll);
    if (list.empty())
        return true;
    const bool embedOption = GetOption(kExportDezEmbedded, false);
    for (const KReferenceDepth& entry : list)
    {
        // WriteObjectPropertiesAndFlags may set the flag while a video is being written. Testing
        // it between records lets the current one be closed properly before the loop ends.
        if (mCancel)
            break;
        if (!entry.mObject->Is<DezVideo>())
            continue;
        DezVideo& video = static_cast<DezVideo&>(*entry.mObject);
        BeginRecord(video, "Video");
        const DezString fileName = video.GetFileName();
        // An image sequence is embedded only when a callback supplies the content; a single file
        // needs just the option.
        const bool embed =
            embedOption && (!video.GetImageSequence() || mIO->GetHaveEmbeddedFileCallback());
        // The result is not used: a video whose media cannot be embedded keeps its record, and the
        // loop goes on with the next one.
        WriteVideo(video, fileName, embed);
        EndRecord();
    }
    return true;
}

// Returns false only when embedding was asked for and failed. The record has to be open already,
// since WriteVideos begins and ends it.
bool DezWriterDez7_Impl::WriteVideo(DezVideo& video, const DezString& fileName, bool embed)
{
    // With the referent named in the header, the properties that differ from it are enough; file
    // names and content are not repeated, and `embed` is ignored.
    if (GetWrittenReference(&video))
    {
        WriteObjectPropertiesAndFlags(&video);
        return true;
    }
    mIO->FieldWriteC("Type", video.GetTypeName());
    const DezString relative(mIO->GetRelativeFilePath(fileName.Buffer()));
    // The names are stored on the video before its properties are written, so the properties and
    // the two file name fields below go out after the update. This changes the video itself.
    video.SetFileName(fileName.Buffer());
    video.SetRelativeFileName(relative.Buffer());
    WriteObjectPropertiesAndFlags(&video);
    mIO->FieldWriteI("UseMipMap", video.ImageTextureGetMipMap() ? 1 : 0);
    mIO->FieldWriteS("Filename", fileName);
    mIO->FieldWriteS("RelativeFilename", relative);
    return !embed || WriteMediaContent(fileName, relative, DezVideo::ClassId);
}

// Tries the absolute name first and then the relative one, and begins "Content" only once a source
// is settled, so a missing file leaves no empty field behind. With a callback the file checks are
// skipped and the names are handed on as they are.
bool DezWriterDez7_Impl::WriteMediaContent(const DezString& fileName, const DezString& relative,
                                           const DezClassId& classId)
{
    // Only regular files are embedded: a FIFO or a device would block or never end.
    DezString absolute = fileName;
    const bool callback = mIO->GetHaveEmbeddedFileCallback();
    if (!callback && !DezIsRegularFile(absolute.Buffer()))
    {
        if (!DezIsRegularFile(relative.Buffer()))
        {
            // A pipe or device at either name, or no file at all, is named as it is passed over.
            DezNameUnusedMedia(absolute.Buffer(), relative.Buffer(), "embedded");
            NotifyMissingMedia(fileName);
            return false;
        }
        absolute = relative;
    }
    mIO->FieldWriteBegin("Content");
    const bool result = mIO->FieldWriteEmbeddedFile(absolute, relative, classId);
    mIO->FieldWriteEnd();
    return result;
}

void DezWriterDez7_Impl::WriteThumbnailImage(DezThumbnail& thumbnail)
{
    mIO->FieldWriteI("Format", static_cast<int>(thumbnail.GetDataFormat()));
    mIO->FieldWriteI("Size", static_cast<int>(thumbnail.GetSize()));
    mIO->FieldWriteI("ImageEncoding", 0);
    const unsigned char* image = thumbnail.GetThumbnailImage();
    // A thumbnail without an image counts as 0 bytes; format, size and encoding are still written,
    // but "ImageData" is left out.
    const int bytes = image ? static_cast<int>(thumbnail.GetSizeInBytes()) : 0;
    if (bytes > 0)
        WriteValueArray("ImageData", bytes, image);
}

// Writes the thumbnail as a nested field without an object header, so there is no referent to
// compare with and the image fields are always written. A null thumbnail or an unset size is no
// error here: nothing is written and the result is true, whereas the object record below returns
// false for an unset size.
bool DezWriterDez7_Impl::WriteThumbnail(DezThumbnail* thumbnail)
{
    if (!thumbnail || thumbnail->GetSize() == DezThumbnail::eNotSet)
        return true;
    mIO->FieldWriteBegin("Thumbnail");
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    WriteThumbnailImage(*thumbnail);
    WriteObjectPropertiesAndFlags(thumbnail);
    EndRecord();
    return true;
}

bool DezWriterDez7_Impl::WriteDezObject(DezThumbnail& thumbnail)
{
    if (thumbnail.GetSize() == DezThumbnail::eNotSet)
        return false;
    BeginRecord(thumbnail, "Thumbnail");
    mIO->FieldWriteI("Version", 100);
    DezObject* referenced = GetWrittenReference(&thumbnail);
    const DezThumbnail* r = referenced && referenced->Is<DezThumbnail>() ? static_cast<DezThumbnail*>(referenced)
                                                                          : nullptr;
    const unsigned char* image = thumbnail.GetThumbnailImage();
    const uint64_t bytes = image ? thumbnail.GetSizeInBytes() : 0;
    // The order of the tests matters: the byte counts must be equal before memcmp reads that many
    // bytes from both images, and the null checks on either image come first. When all match, the
    // image fields are left out and the properties alone are written.
    const bool same = r && r->GetDataFormat() == thumbnail.GetDataFormat() && r->GetSize() == thumbnail.GetSize() &&
                      r->GetSizeInBytes() == thumbnail.GetSizeInBytes() &&
                      (bytes == 0 || (r->GetThumbnailImage() &&
                                      std::memcmp(r->GetThumbnailImage(), image, static_cast<size_t>(bytes)) == 0));
    if (!same)
        WriteThumbnailImage(thumbnail);
    WriteObjectPropertiesAndFlags(&thumbnail);
    EndRecord();
    return true;
}

} // namespace diviva
