// Materials, textures, media and gobos of a DEZ 5 document: the "Media" and
// "GoboManager" blocks, and the "Material" and "Texture" blocks that a geometry's
// "Model" block holds.
#include "diviva/fileio/dez5/dezwriterdez5impl.h"
#include "diviva/fileio/dezcontainedfile.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cctype>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace diviva
{

/// The legacy colour values of a material, as DEZ 5 documents hold them.
struct Dez5MaterialValues
{
    // Copied from the material's own ShadingModel property as it is spelled there; the writer
    // lower-cases it only when the field goes out.
    DezString mShadingModel;
    DezDouble3 mAmbient{0, 0, 0};
    DezDouble3 mDiffuse{0, 0, 0};
    DezDouble3 mSpecular{0, 0, 0};
    DezDouble3 mEmissive{0, 0, 0};
    double mShininess = 0.0;
    // Opacity, not transparency: 1.0 is opaque, and it stays so when the material has neither a
    // transparent colour nor a transparency factor to work from.
    double mAlpha = 1.0;
    double mReflectivity = 0.0;
};

namespace
{

/// A colour property of that name (case-free) and its factor, when present.
struct Dez5WColor
{
    // Set only when the property exists and has the expected data type, so a caller can tell a
    // missing colour from a black one.
    bool mHasColor = false;
    bool mHasFactor = false;
    DezDouble3 mColor{0, 0, 0};
    // Starts at 1.0 so that a colour without a factor property passes through Scaled unchanged.
    double mFactor = 1.0;

    // The colour with its factor folded in, since the old layout has one value per colour and no
    // field for the factor. Colour (0.8, 0.4, 0) with factor 0.5 gives (0.4, 0.2, 0). Without a
    // colour the result is black, whatever the factor.
    DezDouble3 Scaled() const
    {
        return mHasColor ? DezDouble3(mColor[0] * mFactor, mColor[1] * mFactor, mColor[2] * mFactor)
                         : DezDouble3(0, 0, 0);
    }
};

// Looks up both properties independently, so either one can be found without the other. A property
// with the right name but another data type counts as absent, and the defaults of the result
// (black, factor 1.0) then stand.
Dez5WColor Dez5WFindColor(const DezSurfaceMaterial& material, const char* color, const char* factor)
{
    Dez5WColor found;
    const DezProperty c = material.FindProperty(color, false);
    if (c.IsValid() && c.GetType() == eDezDouble3)
    {
        found.mHasColor = true;
        c.Get(&found.mColor, eDezDouble3);
    }
    const DezProperty f = material.FindProperty(factor, false);
    if (f.IsValid() && f.GetType() == eDezDouble)
    {
        found.mHasFactor = true;
        found.mFactor = f.Get<double>();
    }
    return found;
}

// Leaves `value` untouched when the property is missing or is not a double. ExtractMaterialValues
// relies on that: it ignores the result and keeps the zero its fields start with.
bool Dez5WFindDouble(const DezSurfaceMaterial& material, const char* name, double& value)
{
    const DezProperty p = material.FindProperty(name, false);
    if (!p.IsValid() || p.GetType() != eDezDouble)
        return false;
    value = p.Get<double>();
    return true;
}

/// The legacy values of a material: Phong and Lambert from their colours and factors,
/// other kinds from whichever of those properties they carry.
Dez5MaterialValues ExtractMaterialValues(const DezSurfaceMaterial& material)
{
    Dez5MaterialValues values;
    values.mShadingModel = material.ShadingModel.Get();
    const bool phong = material.Is<DezSurfacePhong>();
    const bool lambert = material.Is<DezSurfaceLambert>();
    values.mAmbient = Dez5WFindColor(material, "AmbientColor", "AmbientFactor").Scaled();
    values.mDiffuse = Dez5WFindColor(material, "DiffuseColor", "DiffuseFactor").Scaled();
    values.mEmissive = Dez5WFindColor(material, "EmissiveColor", "EmissiveFactor").Scaled();
    const Dez5WColor transparent = Dez5WFindColor(material, "TransparentColor", "TransparencyFactor");
    // Colour channels are zero when no transparent colour was found, so the average is then 0.
    const double average = (transparent.mColor[0] + transparent.mColor[1] + transparent.mColor[2]) / 3.0;
    // Three ways to one opacity. With colour and factor, (1, 1, 1) and 0.25 give 1 - 1 * 0.25 =
    // 0.75. Kinds other than Lambert may carry just one of the two: a lone factor of 0.25 gives
    // 0.75, a lone colour of (0.3, 0.3, 0.3) gives 0.7. A Lambert material takes the first branch
    // in each case, so without a colour its average is 0 and alpha is 1.
    if (lambert || (transparent.mHasColor && transparent.mHasFactor))
        values.mAlpha = 1.0 - average * transparent.mFactor;
    else if (transparent.mHasFactor)
        values.mAlpha = 1.0 - transparent.mFactor;
    else if (transparent.mHasColor)
        values.mAlpha = 1.0 - average;
    // A plain Lambert stops here with specular, shininess and reflectivity at zero. Phong goes on,
    // and so do the other kinds, which fill in whichever of these properties they happen to have.
    if (lambert && !phong)
        return values;
    values.mSpecular = Dez5WFindColor(material, "SpecularColor", "SpecularFactor").Scaled();
    Dez5WFindDouble(material, "ShininessExponent", values.mShininess);
    Dez5WFindDouble(material, "ReflectionFactor", values.mReflectivity);
    return values;
}

// One field holding three values, opened and closed here, so it can be called wherever a complete
// field may stand.
void Dez5WThree(DezIO& io, const char* name, const DezDouble3& value)
{
    io.FieldWriteBegin(name);
    for (int i = 0; i < 3; ++i)
        io.FieldWriteD(value[i]);
    io.FieldWriteEnd();
}

void Dez5WTwo(DezIO& io, const char* name, double x, double y)
{
    io.FieldWriteBegin(name);
    io.FieldWriteD(x);
    io.FieldWriteD(y);
    io.FieldWriteEnd();
}

/// The same strings as "AnimatedProperty" and as "Animated".
void Dez5WAnimatedFields(DezIO& io, const std::vector<const char*>& names)
{
    // A record can exist with no flag set; leaving here keeps two empty fields out of the block.
    if (names.empty())
        return;
    for (const char* field : {"AnimatedProperty", "Animated"})
    {
        io.FieldWriteBegin(field);
        for (const char* name : names)
            io.FieldWriteC(name);
        io.FieldWriteEnd();
    }
}

/// The media of one write: paths with the unique names given to them. A path met
/// again keeps its name; a new one takes its base name, or the base name followed by
/// the first free counter, kept per base name so no name is probed twice.
class Dez5WMediaList
{
public:
    /// The media name of the path (cleaned, not empty) whose base name is `base` (not empty).
    const DezString& Add(const DezString& path, const DezString& base)
    {
        // The lookup is by the exact bytes of the path, so two spellings of one file that differ
        // after cleaning count as two media. The name given first also wins over a different
        // `base` passed later for the same path.
        auto known = mByPath.find(path.Buffer());
        if (known != mByPath.end())
            return mNames[known->second];
        // The first path with a base gets it bare, later ones a number: a/wood, b/wood and c/wood
        // become "wood", "wood1" and "wood2". If another file had already taken "wood1" as its own
        // base name, the probe would step over it and b/wood would get "wood2".
        std::string name = base.Buffer();
        if (mTaken.count(name))
        {
            // Counters of a base only grow: every name below the counter is taken.
            int& next = mNextSuffix[name];
            std::string candidate;
            do
                candidate = name + std::to_string(++next);
            while (mTaken.count(candidate));
            name = candidate;
        }
        mTaken.emplace(name);
        // Must come before the push to mNames, because the current size is the index the new entry
        // is about to get.
        mByPath.emplace(path.Buffer(), mNames.size());
        mPaths.emplace_back(path);
        mNames.emplace_back(name.c_str());
        // The reference points into a vector, so it holds only until the next Add that appends a
        // name; Dez5WMediaName returns a copy.
        return mNames.back();
    }

    // Runs parallel to mNames: entry i of both describes the same medium, in order of first use.
    std::vector<DezString> mPaths;
    std::vector<DezString> mNames;

private:
    // Path to its index in mPaths and mNames.
    std::unordered_map<std::string, size_t> mByPath;
    // Base name to the last counter used for it; a base not seen here starts at 0, so its first
    // candidate ends in 1.
    std::unordered_map<std::string, int> mNextSuffix;
    // Every name handed out, bare or numbered, which is what makes names unique across different
    // bases too.
    std::unordered_set<std::string> mTaken;
};

/// The media name of a file for this write; the bare name part when the path or its
/// base name is empty.
DezString Dez5WMediaName(Dez5WMediaList& list, const char* file, bool withExtension)
{
    // A null file name is treated as an empty path. Such a path is not added to the list, so a
    // texture or camera without a file produces no clip in the "Media" block.
    const DezString path = DezPathUtils::Clean(file ? file : "");
    const DezString base = DezPathUtils::GetFileName(path.Buffer(), withExtension);
    if (path.IsEmpty() || base.IsEmpty())
        return base;
    return list.Add(path, base);
}

/// One gobo of the "GoboManager" block.
struct Dez5WGobo
{
    // Made from the index of the first light that uses this gobo; later lights with an equal gobo
    // refer to it by this name.
    DezString mName;
    DezString mPath;
    // The three flags are held as 0 or 1, so they compare directly in the lookup key and go out as
    // integers unchanged.
    unsigned char mGround = 0;
    unsigned char mVolumetric = 0;
    unsigned char mFrontVolumetric = 0;
};

// A light that lacks the property counts as having the flag off.
unsigned char Dez5WFlag(const DezObject& light, const char* name)
{
    const DezProperty p = light.FindProperty(name);
    return p.IsValid() && p.Get<bool>() ? 1 : 0;
}

} // namespace

// Writes one "Material" block with colours already multiplied by their factors. The
// animated-channel names come from mMaterialAnimatedChannels, so FindAnimatedChannels has to run
// before this and ClearAnimatedChannels after it; a material without a record gets no animated
// fields.
bool DezWriterDez5_Impl::WriteSurfaceMaterial(DezSurfaceMaterial& material)
{
    const Dez5MaterialValues values = ExtractMaterialValues(material);
    mIO->FieldWriteBegin("Material");
    mIO->FieldWriteS(material.GetNameWithNameSpacePrefix());
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", 100);
    std::string model = values.mShadingModel.Buffer();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold for non-ASCII bytes. "Phong" is written as "phong".
    for (char& c : model)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    mIO->FieldWriteC("ShadingModel", model.c_str());
    Dez5WThree(*mIO, "Ambient", values.mAmbient);
    Dez5WThree(*mIO, "Diffuse", values.mDiffuse);
    Dez5WThree(*mIO, "Specular", values.mSpecular);
    Dez5WThree(*mIO, "Emissive", values.mEmissive);
    mIO->FieldWriteD("Shininess", values.mShininess);
    mIO->FieldWriteD("Alpha", values.mAlpha);
    mIO->FieldWriteD("Reflectivity", values.mReflectivity);
    auto channels = mMaterialAnimatedChannels.find(&material);
    if (channels != mMaterialAnimatedChannels.end())
    {
        const Dez5MaterialChannels& c = channels->second;
        std::vector<const char*> names;
        // Spelling out the type of the first pair lets the compiler deduce the list type for the
        // brace-only entries after it. The order of entries is the order of names in the file. The
        // opacity channel is listed as "Opacity" although its value field above is "Alpha".
        for (const auto& [set, name] : {std::pair<bool, const char*>{c.mEmissive, "Emissive"},
                                        {c.mAmbient, "Ambient"},
                                        {c.mDiffuse, "Diffuse"},
                                        {c.mSpecular, "Specular"},
                                        {c.mOpacity, "Opacity"},
                                        {c.mReflectivity, "Reflectivity"},
                                        {c.mShininess, "Shininess"}})
            if (set)
                names.push_back(name);
        Dez5WAnimatedFields(*mIO, names);
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

// Writes one "Texture" block from the texture's default values; animation shows up only as channel
// names at the end. The "Media" field must match a clip name in the "Media" block, so WriteMedia
// has to have assigned the media names first.
bool DezWriterDez5_Impl::WriteTexture(DezTexture& texture)
{
    mIO->FieldWriteBegin("Texture");
    mIO->FieldWriteS(texture.GetNameWithNameSpacePrefix());
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteS("Type", texture.GetTextureType());
    mIO->FieldWriteI("Version", 202);
    mIO->FieldWriteS("TextureName", texture.GetNameWithNameSpacePrefix());
    // Null for textures that are not file textures; these get an empty "Media" name and material
    // mode 0 below.
    const auto* file = texture.Is<DezFileTexture>() ? static_cast<DezFileTexture*>(&texture) : nullptr;
    mIO->FieldWriteS("Media", file ? file->GetMediaName() : DezString());
    DezVector4 t, r, s;
    texture.GetDefaultT(t);
    texture.GetDefaultR(r);
    texture.GetDefaultS(s);
    // Only the first two components of translation and scaling are kept, while rotation below
    // keeps three.
    Dez5WTwo(*mIO, "Translation", t[0], t[1]);
    Dez5WTwo(*mIO, "Scaling", s[0], s[1]);
    Dez5WTwo(*mIO, "ModelUVTranslation", texture.GetUVTranslation()[0], texture.GetUVTranslation()[1]);
    Dez5WTwo(*mIO, "ModelUVScaling", texture.GetUVScaling()[0], texture.GetUVScaling()[1]);
    Dez5WThree(*mIO, "Rotation", DezDouble3(r[0], r[1], r[2]));
    mIO->FieldWriteD("TextureAlpha", texture.GetDefaultAlpha());
    const int alpha = static_cast<int>(texture.GetAlphaSource());
    // Chosen by the enumerator's number: 1 and 2 have names of their own, and any other value is
    // written as "None".
    mIO->FieldWriteC("Texture_Alpha_Source", alpha == 1 ? "RGB_Intensity" : alpha == 2 ? "Alpha_Black" : "None");
    mIO->FieldWriteBegin("Cropping");
    mIO->FieldWriteI(texture.GetCroppingLeft());
    mIO->FieldWriteI(texture.GetCroppingRight());
    mIO->FieldWriteI(texture.GetCroppingTop());
    mIO->FieldWriteI(texture.GetCroppingBottom());
    mIO->FieldWriteEnd();
    // Indexed by the numeric value of the mapping type, so the order must follow the enumerators.
    // A value outside 0 to 7 is written as "UV".
    static const char* const kMappings[] = {"None", "Planar", "Spherical", "Cylindrical",
                                            "Box",  "Face",   "UV",        "Environment"};
    const int mapping = static_cast<int>(texture.GetMappingType());
    mIO->FieldWriteC("Texture_Mapping_Type", mapping >= 0 && mapping < 8 ? kMappings[mapping] : "UV");
    const int normal = static_cast<int>(texture.GetPlanarMappingNormal());
    mIO->FieldWriteC("Texture_Planar_Mapping_Normal", normal == 1 ? "Y" : normal == 2 ? "Z" : "X");
    mIO->FieldWriteI("SwapUV", texture.GetSwapUV() ? 1 : 0);
    mIO->FieldWriteI("MaterialMode", file ? static_cast<int>(file->GetMaterialUse()) : 0);
    // Also indexed by enumerator value; a use outside 0 to 5 falls back to "Standard".
    static const char* const kUses[] = {"Standard",           "ShadowMap",         "LightMap",
                                        "SphericalReflexionMap", "SphereReflexionMap", "BumpNormalMap"};
    const int use = static_cast<int>(texture.GetTextureUse());
    mIO->FieldWriteC("TextureUse", use >= 0 && use < 6 ? kUses[use] : "Standard");
    // Wrap and blend modes go out as raw enumerator numbers, unlike the named fields above, so
    // renumbering those enumerators would change the written documents.
    mIO->FieldWriteI("WrapU", static_cast<int>(texture.GetWrapModeU()));
    mIO->FieldWriteI("WrapV", static_cast<int>(texture.GetWrapModeV()));
    mIO->FieldWriteI("BlendMode", static_cast<int>(texture.GetBlendMode()));
    auto channels = mTextureAnimatedChannels.find(&texture);
    if (channels != mTextureAnimatedChannels.end())
    {
        const Dez5TextureChannels& c = channels->second;
        std::vector<const char*> names;
        for (const auto& [set, name] : {std::pair<bool, const char*>{c.mTranslation, "Translation"},
                                        {c.mRotation, "Rotation"},
                                        {c.mScaling, "Scaling"},
                                        {c.mAlpha, "Alpha"}})
            if (set)
                names.push_back(name);
        Dez5WAnimatedFields(*mIO, names);
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

// Works in two passes. The first gives each file texture and camera background a media name and
// stores it on the scene object itself, where WriteTexture later reads it; the second writes one
// clip per distinct path. The scene is therefore modified by the write.
bool DezWriterDez5_Impl::WriteMedia(DezScene& scene, bool embed, int& mediaCount)
{
    Dez5WMediaList media;
    for (int i = 0, n = scene.GetTextureCount(); i < n; ++i)
    {
        DezTexture* texture = scene.GetTexture(i);
        if (!texture || !texture->Is<DezFileTexture>())
            continue;
        auto* file = static_cast<DezFileTexture*>(texture);
        // Texture names drop the extension, camera names keep it. As textures go first, a file
        // sky.jpg used by both is called "sky" for the camera as well; used by a camera alone it
        // is "sky.jpg".
        file->SetMediaName(Dez5WMediaName(media, file->GetFileName(), false).Buffer());
    }
    const DezCriteria cameras = DezCriteria::ObjectType(DezCamera::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(cameras); i < n; ++i)
    {
        auto* camera = static_cast<DezCamera*>(scene.GetSrcObject(cameras, i));
        camera->SetBackgroundMediaName(Dez5WMediaName(media, camera->GetBackgroundFileName(), true).Buffer());
    }
    bool result = true;
    mIO->FieldWriteBegin("Media");
    mIO->FieldWriteBlockBegin();
    // The outer "Video" is a container; each clip is a further "Video" field inside it, carrying
    // the media name.
    mIO->FieldWriteBegin("Video");
    mIO->FieldWriteBlockBegin();
    for (size_t i = 0; i < media.mNames.size(); ++i)
    {
        mIO->FieldWriteBegin("Video");
        mIO->FieldWriteS(media.mNames[i]);
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteC("Type", "Clip");
        result = WriteMediaClip(media.mPaths[i], embed);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    // Counts distinct paths, not users: three textures on two files give 2.
    mediaCount = static_cast<int>(media.mNames.size());
    return result;
}

// Writes into the clip block opened by WriteMedia. A request to embed is dropped for a non-binary
// container, which gets the two path fields and a true result.
bool DezWriterDez5_Impl::WriteMediaClip(const DezString& path, bool embed)
{
    const DezString relative(mIO->GetRelativeFilePath(path.Buffer()));
    if (!embed || !mIO->IsBinary())
    {
        mIO->FieldWriteS("Filename", path);
        mIO->FieldWriteS("RelativeFilename", relative);
        return true;
    }
    mIO->FieldWriteI("Version", 101);
    mIO->FieldWriteB("OriginalFormat", true);
    mIO->FieldWriteS("OriginalFilename", path);
    mIO->FieldWriteS("Filename", path);
    mIO->FieldWriteS("RelativeFilename", relative);
    mIO->FieldWriteBegin("Content");
    // Only a regular file (or what the embedding callback supplies) is read; anything
    // else is a missing file, and a pipe or device there is named as it is passed over.
    const bool readable = mIO->GetHaveEmbeddedFileCallback() || DezIsRegularFile(path.Buffer());
    if (!readable)
        DezNameUnusedMedia(path.Buffer(), nullptr, "embedded");
    const bool embedded = readable && mIO->FieldWriteEmbeddedFile(path, relative, DezClassId());
    // Closed whether or not the data could be embedded, so the field nesting stays balanced; on
    // failure the path fields written before it still name the file.
    mIO->FieldWriteEnd();
    return embedded;
}

// Collects first and writes afterwards, because equal gobos are shared between lights. Each light
// ends up with one "LightGobo" entry that pairs its node name with a gobo name, even when it has
// no file: such lights share an empty-path gobo if their flags agree.
bool DezWriterDez5_Impl::WriteGobo(DezScene& scene)
{
    mIO->FieldWriteBegin("GoboManager");
    mIO->FieldWriteBlockBegin();
    std::vector<Dez5WGobo> gobos;
    std::vector<std::pair<DezNode*, DezString>> lights;
    // Equal gobos (same path bytes, same three flags) are found through one map.
    std::map<std::tuple<std::string, unsigned char, unsigned char, unsigned char>, size_t> known;
    const DezCriteria criteria = DezCriteria::ObjectType(DezLight::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n; ++i)
    {
        auto* light = static_cast<DezLight*>(scene.GetSrcObject(criteria, i));
        Dez5WGobo gobo;
        // Numbered by light, not by gobo, so numbers can skip: if lights 0 and 1 share a gobo and
        // light 2 differs, the names are "gobo-0" and "gobo-2".
        gobo.mName = DezString(("gobo-" + std::to_string(i)).c_str());
        const DezProperty file = light->FindProperty("FileName");
        if (file.IsValid())
            gobo.mPath = file.Get<DezString>();
        gobo.mGround = Dez5WFlag(*light, "DrawGroundProjection");
        gobo.mVolumetric = Dez5WFlag(*light, "DrawVolumetricLight");
        gobo.mFrontVolumetric = Dez5WFlag(*light, "DrawFrontFacingVolumetricLight");
        const auto key = std::make_tuple(std::string(gobo.mPath.Buffer(), gobo.mPath.GetLen()), gobo.mGround,
                                         gobo.mVolumetric, gobo.mFrontVolumetric);
        // The index offered is the slot the push_back below fills. For a key already present,
        // emplace changes nothing and `it` leads to the earlier gobo, whose name this light takes.
        auto [it, added] = known.emplace(key, gobos.size());
        lights.emplace_back(light->GetNode(0), added ? gobo.mName : gobos[it->second].mName);
        if (added)
            gobos.push_back(gobo);
    }
    // Gobos go out in reverse order of discovery, whereas the light entries below keep the order
    // of the lights.
    for (auto gobo = gobos.rbegin(); gobo != gobos.rend(); ++gobo)
    {
        mIO->FieldWriteBegin("Gobo");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteI("Version", 250);
        mIO->FieldWriteS("GoboName", gobo->mName);
        mIO->FieldWriteS("GoboPath", gobo->mPath);
        mIO->FieldWriteBegin("DrawComponent");
        mIO->FieldWriteI(gobo->mGround);
        mIO->FieldWriteI(gobo->mVolumetric);
        mIO->FieldWriteI(gobo->mFrontVolumetric);
        mIO->FieldWriteEnd();
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    for (const auto& [node, name] : lights)
    {
        mIO->FieldWriteBegin("LightGobo");
        // A light attached to no node still gets its entry, with an empty node name.
        mIO->FieldWriteS(node ? node->GetNameWithNameSpacePrefix() : DezString());
        mIO->FieldWriteS(name);
        mIO->FieldWriteEnd();
    }
    mIO->FieldWriteBlockEnd();
    mIO->FieldWriteEnd();
    return true;
}

} // namespace diviva
