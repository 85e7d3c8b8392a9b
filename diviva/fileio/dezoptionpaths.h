// The paths of the import and export options, one constant each: every reader, writer
// and caller that reads or sets an option by its path names it here, so that a path is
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

// ---- Import Dxf
inline constexpr const char* kImportDxfObjectDerivation = "Import|AdvOptGrp|Dxf|ObjectDerivation";
inline constexpr const char* kImportDxfReferenceNode = "Import|AdvOptGrp|Dxf|ReferenceNode";
inline constexpr const char* kImportDxfWeldVertices = "Import|AdvOptGrp|Dxf|WeldVertices";

// ---- Import Dez
inline constexpr const char* kImportDez = "Import|AdvOptGrp|FileFormat|Dez";
inline constexpr const char* kImportDezPrefix = "Import|AdvOptGrp|FileFormat|Dez|";
inline constexpr const char* kImportDezActorCount = "Import|AdvOptGrp|FileFormat|Dez|Actor_Count";
inline constexpr const char* kImportDezAnimation = "Import|AdvOptGrp|FileFormat|Dez|Animation";
inline constexpr const char* kImportDezCharacter = "Import|AdvOptGrp|FileFormat|Dez|Character";
inline constexpr const char* kImportDezCharacterCount = "Import|AdvOptGrp|FileFormat|Dez|Character_Count";
inline constexpr const char* kImportDezConstraint = "Import|AdvOptGrp|FileFormat|Dez|Constraint";
inline constexpr const char* kImportDezConstraintCount = "Import|AdvOptGrp|FileFormat|Dez|Constraint_Count";
inline constexpr const char* kImportDezCurrentTakeName = "Import|AdvOptGrp|FileFormat|Dez|Current_Take_Name";
inline constexpr const char* kImportDezDeviceCount = "Import|AdvOptGrp|FileFormat|Dez|Device_Count";
inline constexpr const char* kImportDezExtractEmbeddedData =
    "Import|AdvOptGrp|FileFormat|Dez|ExtractEmbeddedData";
inline constexpr const char* kImportDezGlobalSettings = "Import|AdvOptGrp|FileFormat|Dez|Global_Settings";
inline constexpr const char* kImportDezGobo = "Import|AdvOptGrp|FileFormat|Dez|Gobo";
inline constexpr const char* kImportDezKeepProducerCamSrcObj =
    "Import|AdvOptGrp|FileFormat|Dez|KeepProducerCamSrcObj";
inline constexpr const char* kImportDezLink = "Import|AdvOptGrp|FileFormat|Dez|Link";
inline constexpr const char* kImportDezMaterial = "Import|AdvOptGrp|FileFormat|Dez|Material";
inline constexpr const char* kImportDezMediaCount = "Import|AdvOptGrp|FileFormat|Dez|Media_Count";
inline constexpr const char* kImportDezMergeLayerAndTimewarp =
    "Import|AdvOptGrp|FileFormat|Dez|Merge_Layer_and_Timewarp";
inline constexpr const char* kImportDezModelCount = "Import|AdvOptGrp|FileFormat|Dez|Model_Count";
inline constexpr const char* kImportDezPassword = "Import|AdvOptGrp|FileFormat|Dez|Password";
inline constexpr const char* kImportDezPasswordEnable = "Import|AdvOptGrp|FileFormat|Dez|Password_Enable";
inline constexpr const char* kImportDezPivot = "Import|AdvOptGrp|FileFormat|Dez|Pivot";
inline constexpr const char* kImportDezRelaxedCheck = "Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck";
inline constexpr const char* kImportDezShape = "Import|AdvOptGrp|FileFormat|Dez|Shape";
inline constexpr const char* kImportDezShapeTargetsAsStored =
    "Import|AdvOptGrp|FileFormat|Dez|ShapeTargetsAsStored";
inline constexpr const char* kImportDezTemplate = "Import|AdvOptGrp|FileFormat|Dez|Template";
inline constexpr const char* kImportDezTexture = "Import|AdvOptGrp|FileFormat|Dez|Texture";

// ---- Import Max_3ds
inline constexpr const char* kImportMax3dsPrefix = "Import|AdvOptGrp|FileFormat|Max_3ds|";
inline constexpr const char* kImportMax3dsFilter = "Import|AdvOptGrp|FileFormat|Max_3ds|Filter";
inline constexpr const char* kImportMax3dsReferenceNode = "Import|AdvOptGrp|FileFormat|Max_3ds|ReferenceNode";
inline constexpr const char* kImportMax3dsSmoothgroup = "Import|AdvOptGrp|FileFormat|Max_3ds|Smoothgroup";

// ---- Import Motion_Base
inline constexpr const char* kImportMotionASFSceneOwned =
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned";
inline constexpr const char* kImportMotionFrameRate =
    "Import|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";

// ---- Import Obj
inline constexpr const char* kImportObjReferenceNode = "Import|AdvOptGrp|FileFormat|Obj|ReferenceNode";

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

// ---- Export Collada
inline constexpr const char* kExportColladaFrameRate = "Export|AdvOptGrp|Collada|FrameRate";
inline constexpr const char* kExportColladaSingleMatrix = "Export|AdvOptGrp|Collada|SingleMatrix";
inline constexpr const char* kExportColladaTriangulate = "Export|AdvOptGrp|Collada|Triangulate";

// ---- Export Dez
inline constexpr const char* kExportDezPrefix = "Export|AdvOptGrp|Dez|";
inline constexpr const char* kExportDezAnimation = "Export|AdvOptGrp|Dez|Animation";
inline constexpr const char* kExportDezAudio = "Export|AdvOptGrp|Dez|Audio";
inline constexpr const char* kExportDezCollapseExternals = "Export|AdvOptGrp|Dez|COLLAPSE EXTERNALS";
inline constexpr const char* kExportDezCharacter = "Export|AdvOptGrp|Dez|Character";
inline constexpr const char* kExportDezCompressArrays = "Export|AdvOptGrp|Dez|Compress_Arrays";
inline constexpr const char* kExportDezCompressLevel = "Export|AdvOptGrp|Dez|Compress_Level";
inline constexpr const char* kExportDezCompressMinsize = "Export|AdvOptGrp|Dez|Compress_Minsize";
inline constexpr const char* kExportDezConstraint = "Export|AdvOptGrp|Dez|Constraint";
inline constexpr const char* kExportDezEmbedded = "Export|AdvOptGrp|Dez|EMBEDDED";
inline constexpr const char* kExportDezEmbeddedSkippedProperties =
    "Export|AdvOptGrp|Dez|Embedded_Skipped_Properties";
inline constexpr const char* kExportDezGlobalSettings = "Export|AdvOptGrp|Dez|Global_Settings";
inline constexpr const char* kExportDezGobo = "Export|AdvOptGrp|Dez|Gobo";
inline constexpr const char* kExportDezMaterial = "Export|AdvOptGrp|Dez|Material";
inline constexpr const char* kExportDezModel = "Export|AdvOptGrp|Dez|Model";
inline constexpr const char* kExportDezPassword = "Export|AdvOptGrp|Dez|Password";
inline constexpr const char* kExportDezPasswordEnable = "Export|AdvOptGrp|Dez|Password_Enable";
inline constexpr const char* kExportDezShape = "Export|AdvOptGrp|Dez|Shape";
inline constexpr const char* kExportDezTemplate = "Export|AdvOptGrp|Dez|Template";
inline constexpr const char* kExportDezTexture = "Export|AdvOptGrp|Dez|Texture";

// ---- Export Dxf
inline constexpr const char* kExportDxfDeformation = "Export|AdvOptGrp|Dxf|Deformation";
inline constexpr const char* kExportDxfTriangulate = "Export|AdvOptGrp|Dxf|Triangulate";

// ---- Export Motion_Base
inline constexpr const char* kExportMotionASFSceneOwned =
    "Export|AdvOptGrp|FileFormat|Motion_Base|MotionASFSceneOwned";
inline constexpr const char* kExportMotionFrameRate =
    "Export|AdvOptGrp|FileFormat|Motion_Base|MotionFrameRate";

// ---- Export Obj
inline constexpr const char* kExportObjDeformation = "Export|AdvOptGrp|FileFormat|Obj|Deformation";
inline constexpr const char* kExportObjTriangulate = "Export|AdvOptGrp|FileFormat|Obj|Triangulate";

} // namespace diviva
