// Shading and media record readers shared by the DEZ 6 and DEZ 7 readers:
// surface materials with their older colour properties, file and layered
// textures, embedded media, implementations and binding tables.
//
// Each reads through the DezIO and options of the reader that calls it and
// leaves the property block to that reader's own property-block reader.
#pragma once

#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezstring.h"

#include <functional>

namespace diviva
{

class DezBindingTableBase;
class DezCache;
class DezFileTexture;
class DezImplementation;
class DezIO;
class DezIOSettings;
class DezLayeredTexture;
class DezManager;
class DezScene;
class DezObject;
class DezStatus;
class DezSurfaceMaterial;
class DezVideo;

/// What a shared record reader needs of the reader calling it.
struct DezShadingRead
{
    DezIO& io;                    ///< the field reader positioned inside the object's block
    DezManager& manager;          ///< where new objects are made
    const DezIOSettings* options; ///< import options; null reads every option as its default
    /// The caller's reader of the object's property block; its result is the record's.
    std::function<bool(DezObject*)> readProperties;

    /// The boolean import option at `path`, else `defaultValue`.
    bool Option(const char* path, bool defaultValue) const;
};

/// How a surface material is made when the file names its shading model.
struct DezMaterialRules
{
    /// Looks up a registered class named as the shading model before the plain material.
    bool classByModelName = false;
    /// When the reference clone or the registered material class gives no material,
    /// the shading model makes one; otherwise the read gives none.
    bool modelWhenNoneMade = false;
};

/// "Version", the shading model (`shadingModel`, else "ShadingModel"), the material
/// made (clone of `reference`, registered definition class, or by model), "MultiLayer"
/// and the property block; files of version 101 or older move their legacy colours.
/// Null when no material can be made.
DezSurfaceMaterial* DezReadSurfaceMaterial(const DezShadingRead& read, const char* name,
                                           const char* shadingModel, DezSurfaceMaterial* reference,
                                           const DezMaterialRules& rules);

/// Copies the older colour, opacity, shininess and reflectivity properties of a
/// Lambert or Phong material into their current properties.
void DezConvertLegacyMaterial(DezSurfaceMaterial& material);

/// The order of the four "Cropping" values of a file texture.
enum class EDezCroppingOrder
{
    eLeftTopRightBottom, ///< as the values come
    eLeftRightTopBottom  ///< as the DEZ writers store them
};

/// Names, file repair, media name, property block, UV translation and scaling,
/// alpha source and cropping of a "Texture" record; the property reader's result.
bool DezReadFileTexture(const DezShadingRead& read, DezFileTexture& texture, EDezCroppingOrder cropping);

/// "Version", one input per "BlendModes" value (0 to 30, else normal; alpha 1), the
/// "Alphas" list when `alphasStatus` is given (an overlong list reported there),
/// then the property block; the property reader's result.
bool DezReadLayeredTexture(const DezShadingRead& read, DezLayeredTexture& texture, DezStatus* alphasStatus);

/// The relative name resolved next to the DEZ file when no file exists at
/// `fileName` and that path is a file; empty otherwise (and always with the
/// extraction option off or an embedded-file callback).
DezString DezFindNextToFile(const DezShadingRead& read, const char* fileName, const char* relativeName);

/// Extracts the record's "Content" field into the media folder (the extraction
/// folder option, made unless an embedded-file callback is set) through the
/// container's confined extraction, updating both names; false without the field,
/// with the extraction option off, or when the extraction failed.
bool DezExtractMediaContent(const DezShadingRead& read, DezString& fileName, DezString& relativeName,
                            const DezClassId& classId);

/// What follows a video's property block: mip-map flag, original format and name
/// (version above 100), relative name, the embedded "Content" extracted, and the
/// file found next to the DEZ file; true when the video ends with a file name.
bool DezReadVideoFields(const DezShadingRead& read, DezVideo& video);

/// When the cache's absolute file name does not exist, its relative name beside
/// the DEZ file (the folder made absolute first) becomes the absolute name when
/// that file exists.
void DezFindCacheNextToFile(DezIO& io, DezCache& cache);

/// "Version", then the property block; the property reader's result.
bool DezReadImplementation(const DezShadingRead& read, DezImplementation& implementation);

/// "Version", the property block, then one entry per "Entry" field (source, its
/// type, destination, its type); the property reader's result.
bool DezReadBindingTable(const DezShadingRead& read, DezBindingTableBase& table);

/// Every layered texture of the scene takes each input's alpha from that input
/// texture's own "Texture alpha", as older files keep it.
void DezTakeLayeredTextureAlphas(DezScene& scene);

} // namespace diviva
