// The paths of the options of the DEZ generations: the DEZ readers' option group and
// the DEZ writers' one, which every generation shares (dezformatshared.h fills them).
// The path of the take the importer makes current stays in the framework
// (diviva/fileio/dezoptionpaths.h), whose importer reads it.
#pragma once

namespace diviva
{

// Each constant here spells out its whole path instead of building on the prefix, so renaming a
// group means editing every literal that contains it. The bar separates the levels of the option
// tree: this path names the Dez group itself, four levels deep. Being inline constexpr, the
// constants can sit in a header that several source files include without clashing at link time.
inline constexpr const char* kImportDez = "Import|AdvOptGrp|FileFormat|Dez";
// The group path with a closing bar, so that an option's own name can be appended directly: adding
// "Model_Count" gives the text of kImportDezModelCount. It has a row in kDezOptionPaths too, so
// code that loops over that table must expect strings ending in a bar.
inline constexpr const char* kImportDezPrefix = "Import|AdvOptGrp|FileFormat|Dez|";
// The paths ending in _Count exist on the import side alone; no export constant mirrors them.
inline constexpr const char* kImportDezActorCount = "Import|AdvOptGrp|FileFormat|Dez|Actor_Count";
inline constexpr const char* kImportDezAnimation = "Import|AdvOptGrp|FileFormat|Dez|Animation";
inline constexpr const char* kImportDezCharacter = "Import|AdvOptGrp|FileFormat|Dez|Character";
// A sibling of the Character path, not a child of it, although its text starts with the whole of
// that path. Code that tests whether a path lies under another has to compare the bar as well.
inline constexpr const char* kImportDezCharacterCount = "Import|AdvOptGrp|FileFormat|Dez|Character_Count";
inline constexpr const char* kImportDezConstraint = "Import|AdvOptGrp|FileFormat|Dez|Constraint";
inline constexpr const char* kImportDezConstraintCount = "Import|AdvOptGrp|FileFormat|Dez|Constraint_Count";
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
// The last part of the path is RelaxedDezCheck, which differs from the constant's name, so a text
// search for one does not find the other.
inline constexpr const char* kImportDezRelaxedCheck = "Import|AdvOptGrp|FileFormat|Dez|RelaxedDezCheck";
inline constexpr const char* kImportDezShape = "Import|AdvOptGrp|FileFormat|Dez|Shape";
inline constexpr const char* kImportDezShapeTargetsAsStored =
    "Import|AdvOptGrp|FileFormat|Dez|ShapeTargetsAsStored";
inline constexpr const char* kImportDezTemplate = "Import|AdvOptGrp|FileFormat|Dez|Template";
inline constexpr const char* kImportDezTexture = "Import|AdvOptGrp|FileFormat|Dez|Texture";
// Export paths have no FileFormat level, so swapping the first word of an import path does not
// give its export twin. The export group has no constant without the closing bar.
inline constexpr const char* kExportDezPrefix = "Export|AdvOptGrp|Dez|";
inline constexpr const char* kExportDezAnimation = "Export|AdvOptGrp|Dez|Animation";
inline constexpr const char* kExportDezAudio = "Export|AdvOptGrp|Dez|Audio";
// The capitals and the space are part of the path, unlike the underscores in Compress_Arrays and
// its neighbours, so the literal must keep this exact spelling.
inline constexpr const char* kExportDezCollapseExternals = "Export|AdvOptGrp|Dez|COLLAPSE EXTERNALS";
inline constexpr const char* kExportDezCharacter = "Export|AdvOptGrp|Dez|Character";
inline constexpr const char* kExportDezCompressArrays = "Export|AdvOptGrp|Dez|Compress_Arrays";
inline constexpr const char* kExportDezCompressLevel = "Export|AdvOptGrp|Dez|Compress_Level";
inline constexpr const char* kExportDezCompressMinsize = "Export|AdvOptGrp|Dez|Compress_Minsize";
inline constexpr const char* kExportDezConstraint = "Export|AdvOptGrp|Dez|Constraint";
// In capitals too, while the path for the skipped properties below writes the same word as
// Embedded.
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
// A constant added to either group also needs a row in the table below, or code that walks the
// table will not see it. The rows follow the order of the declarations, which makes a forgotten
// one easy to spot.
inline constexpr const char* kExportDezTexture = "Export|AdvOptGrp|Dez|Texture";

/// The paths above that the DEZ option sets define (ShapeTargetsAsStored is added by
/// the program before an import): each generation's descriptor lists them.
inline constexpr const char* kDezOptionPaths[] = {
    kImportDez,
    kImportDezPrefix,
    kImportDezActorCount,
    kImportDezAnimation,
    kImportDezCharacter,
    kImportDezCharacterCount,
    kImportDezConstraint,
    kImportDezConstraintCount,
    kImportDezDeviceCount,
    kImportDezExtractEmbeddedData,
    kImportDezGlobalSettings,
    kImportDezGobo,
    kImportDezKeepProducerCamSrcObj,
    kImportDezLink,
    kImportDezMaterial,
    kImportDezMediaCount,
    kImportDezMergeLayerAndTimewarp,
    kImportDezModelCount,
    kImportDezPassword,
    kImportDezPasswordEnable,
    kImportDezPivot,
    kImportDezRelaxedCheck,
    kImportDezShape,
    kImportDezTemplate,
    kImportDezTexture,
    kExportDezPrefix,
    kExportDezAnimation,
    kExportDezAudio,
    kExportDezCollapseExternals,
    kExportDezCharacter,
    kExportDezCompressArrays,
    kExportDezCompressLevel,
    kExportDezCompressMinsize,
    kExportDezConstraint,
    kExportDezEmbedded,
    kExportDezEmbeddedSkippedProperties,
    kExportDezGlobalSettings,
    kExportDezGobo,
    kExportDezMaterial,
    kExportDezModel,
    kExportDezPassword,
    kExportDezPasswordEnable,
    kExportDezShape,
    kExportDezTemplate,
    kExportDezTexture,
};

} // namespace diviva
