// The paths of the import and export options no single format owns, one constant each:
// the groups and common options, and the options of the outside plug-ins. Each format
// names its own options' paths beside its descriptor (dezformat*.h in its folder), the
// DEZ generations theirs in diviva/fileio/dezkit/dezkitoptionpaths.h, so that a path is
// spelled once. A path ending in "|" is the prefix of a family of options whose last
// part is built at run time.
#pragma once

namespace diviva
{
// ---- Import groups and common options
inline constexpr const char* kImportAdvOpt = "Import|AdvOptGrp";
inline constexpr const char* kImportDEZExtentionsSDK = "Import|DEZExtentionsSDK";
inline constexpr const char* kImportFirstTimeRunNotice = "Import|FirstTimeRunNotice";
inline constexpr const char* kImportInclude = "Import|IncludeGrp";
inline constexpr const char* kImportPlugIn = "Import|PlugInGrp";
inline constexpr const char* kImportPresets = "Import|PresetsGrp";
inline constexpr const char* kImportStatistics = "Import|StatisticsGrp";
inline constexpr const char* kImportAxisConv = "Import|AdvOptGrp|AxisConvGrp";
inline constexpr const char* kImportCache = "Import|AdvOptGrp|Cache";
inline constexpr const char* kImportFileFormat = "Import|AdvOptGrp|FileFormat";
inline constexpr const char* kImportUI = "Import|AdvOptGrp|UI";
inline constexpr const char* kImportUnits = "Import|AdvOptGrp|UnitsGrp";
inline constexpr const char* kImportIncludeAnimation = "Import|IncludeGrp|Animation";
inline constexpr const char* kImportIncludeCamera = "Import|IncludeGrp|CameraGrp";
inline constexpr const char* kImportIncludeEmbedTexture = "Import|IncludeGrp|EmbedTexture";
inline constexpr const char* kImportIncludeLight = "Import|IncludeGrp|LightGrp";
inline constexpr const char* kImportCacheSize = "Import|AdvOptGrp|Cache|CacheSize";
inline constexpr const char* kImportUnitsScale = "Import|AdvOptGrp|UnitsGrp|UnitsScale";
inline constexpr const char* kImportIncludeAnimationDeformation = "Import|IncludeGrp|Animation|Deformation";
inline constexpr const char* kImportIncludeAnimationExtra = "Import|IncludeGrp|Animation|ExtraGrp";
inline constexpr const char* kImportIncludeAnimationSamplingPanel =
    "Import|IncludeGrp|Animation|SamplingPanel";
inline constexpr const char* kImportExtractFolder = "Import|IncludeGrp|EmbedTexture|ExtractFolder";
inline constexpr const char* kImportCurveFilterSamplingRate =
    "Import|IncludeGrp|Animation|SamplingPanel|CurveFilterSamplingRate";
inline constexpr const char* kImportCurveFilterCstKeyRedRPrec =
    "Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedRPrec";

// ---- Import Dez: the take the importer makes current, named by the DEZ readers
inline constexpr const char* kImportDezCurrentTakeName = "Import|AdvOptGrp|FileFormat|Dez|Current_Take_Name";

// ---- Import Motion_Base
inline constexpr const char* kImportMotionASFSceneOwned =
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned";
inline constexpr const char* kImportMotionFrameRate =
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";

// ---- Export groups and common options
inline constexpr const char* kExportAdvOpt = "Export|AdvOptGrp";
inline constexpr const char* kExportDEZExtentionsSDK = "Export|DEZExtentionsSDK";
inline constexpr const char* kExportFirstTimeRunNotice = "Export|FirstTimeRunNotice";
inline constexpr const char* kExportInclude = "Export|IncludeGrp";
inline constexpr const char* kExportPlugIn = "Export|PlugInGrp";
inline constexpr const char* kExportPresets = "Export|PresetsGrp";
inline constexpr const char* kExportStatistics = "Export|StatisticsGrp";
inline constexpr const char* kExportCache = "Export|AdvOptGrp|Cache";
inline constexpr const char* kExportFileFormat = "Export|AdvOptGrp|FileFormat";
inline constexpr const char* kExportUI = "Export|AdvOptGrp|UI";
inline constexpr const char* kExportUnits = "Export|AdvOptGrp|UnitsGrp";
inline constexpr const char* kExportIncludeAnimation = "Export|IncludeGrp|Animation";
inline constexpr const char* kExportIncludeCamera = "Export|IncludeGrp|CameraGrp";
inline constexpr const char* kExportIncludeEmbedTexture = "Export|IncludeGrp|EmbedTextureGrp";
inline constexpr const char* kExportIncludeLight = "Export|IncludeGrp|LightGrp";
inline constexpr const char* kExportCacheSize = "Export|AdvOptGrp|Cache|CacheSize";
inline constexpr const char* kExportBakeComplexAnimation = "Export|IncludeGrp|Animation|BakeComplexAnimation";
inline constexpr const char* kExportIncludeAnimationCurveFilter = "Export|IncludeGrp|Animation|CurveFilter";
inline constexpr const char* kExportIncludeAnimationDeformation = "Export|IncludeGrp|Animation|Deformation";
inline constexpr const char* kExportIncludeAnimationExtra = "Export|IncludeGrp|Animation|ExtraGrp";
inline constexpr const char* kExportCurveFilterApplyCstKeyRed =
    "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed";

// ---- Export Motion_Base
inline constexpr const char* kExportMotionASFSceneOwned =
    "Export|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned";
inline constexpr const char* kExportMotionFrameRate =
    "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";

} // namespace diviva
