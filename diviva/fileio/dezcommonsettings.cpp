/*
 * Builds the standard tree of import and export options in a settings object from two constant
 * tables. A table row describes one property: parent path, name, type, label, default value,
 * attributes and the filling step that creates it. FillStep walks a table, picks the rows of one
 * step, finds their parents by path and passes them to CreateRow, which adds the property with its
 * list items and flags. Options hang below groups, so the group step of a side has to run before
 * its other steps. The public functions and the manager's methods just choose a table and a step.
 */
#include "diviva/fileio/dezcommonsettings.h"

#include <cstdint>
#include <cstring>

#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

// Default of the "PluginVersionsURL" option on both sides. Its rows hold a null text, and
// CreateRow puts this one in its place.
const char* const kDezPluginVersionsUrl = "http://versions.example.invalid/us/dez/versions/dezversion.xml";

namespace
{

// Which filling step creates a row.
enum EStep : uint8_t
{
    // The import steps are matched against kImportRows and the export steps against kExportRows. A
    // row carrying a step of the other side would never be created.
    eImportGroups,
    eImportOptions,
    eImportRW,
    eExportGroups,
    eExportOptions,
    eExportRW
};

// How a row's default is given.
enum EValue : uint8_t
{
    eNoValue,   // created without a value
    eBool,      // mInt as bool
    eInt,       // mInt (also the selected index of an enumeration)
    eDouble,    // mDouble
    eText,      // mText stored when the option is added
    eTextAfter, // created without a value, then mText set as a string with value checking
};

// The three add-time booleans, negated so that a row without attributes is shown,
// saved and enabled.
enum EAttr : uint8_t
{
    // Single bits, so they can be combined. kHiddenNotSaved is 1 | 2 = 3, which CreateRow turns
    // into visible false, savable false and enabled true.
    kShown = 0,
    kHidden = 1,
    kNotSaved = 2,
    kDisabled = 4,
    kHiddenNotSaved = kHidden | kNotSaved
};

constexpr uint32_t kRootGroupBit = 0x80000;     // set on "Import" and "Export"; nothing reads it
constexpr uint32_t kDynamicScaleBit = 0x200000; // set on "DynamicScaleConversion"; nothing reads it

// An enumeration option stores the position in such a list, so a default of 0 here means "ENU" and
// the order must not change lightly. The rows pass the list length as a literal, which has to be
// adjusted together with the list.
const char* const kLanguages[] = {"ENU", "DEU", "FRA", "JPN", "KOR", "CHS", "PTB"};
const char* const kMergeModes[] = {"Add", "Add and update animation", "Update animation"};
const char* const kSamplingRates[] = {"Scene", "File", "Custom"};

// One property to create, held as plain data. mValue tells which of mInt, mDouble and mText is
// read, and the item fields count only for rows of type DezEnumDT. The helpers below fill the
// fields by position, so a field that is added or moved has to be changed in each of them. The
// struct stores pointers without copying, which works because the rows refer to literals, static
// lists and data type objects.
struct SettingRow
{
    EStep mStep;
    const char* mParent; // path of the parent; null for a root group
    // Needs to be distinct only among the children of one parent: "FirstTimeRunNotice" names a
    // group and also the option inside that group.
    const char* mName;
    const DezDataType* mType; // null for a group
    const char* mLabel;
    EValue mValue;
    long long mInt;
    double mDouble;
    // In an eText row null stands for kDezPluginVersionsUrl, while "" is an ordinary empty
    // default.
    const char* mText;
    uint8_t mAttr;
    uint32_t mFlags; // set after creation
    const char* const* mItems;
    int mItemCount; // -1: the plural names of the predefined units
    bool mLimits;   // minimum 0, maximum 1
};

// Without a parent path, CreateRow takes the group overload that has no attribute arguments, so
// the kShown given here has no effect.
constexpr SettingRow Root(EStep step, const char* name, const char* label)
{
    return SettingRow{step, nullptr, name,   nullptr,       label,   eNoValue, 0,
                      0,    nullptr, kShown, kRootGroupBit, nullptr, 0,        false};
}
// The null type is what makes CreateRow treat the row as a group rather than an option.
constexpr SettingRow Group(EStep step, const char* parent, const char* name, const char* label,
                           uint8_t attr = kShown, uint32_t flags = 0)
{
    return SettingRow{step, parent,  name, nullptr, label,   eNoValue, 0,
                      0,    nullptr, attr, flags,   nullptr, 0,        false};
}
// A boolean can be a parent as well. "Animation", for example, is a switch of its own and also
// holds the "ExtraGrp" group.
constexpr SettingRow Bool(EStep step, const char* parent, const char* name, const char* label, bool value,
                          uint8_t attr = kShown, uint32_t flags = 0)
{
    return SettingRow{step, parent,  name, &DezBoolDT, label,   eBool, value ? 1 : 0,
                      0,    nullptr, attr, flags,      nullptr, 0,     false};
}
constexpr SettingRow Int(EStep step, const char* parent, const char* name, const char* label, int value,
                         uint8_t attr = kShown)
{
    return SettingRow{step, parent,  name, &DezIntDT, label,   eInt, value,
                      0,    nullptr, attr, 0,         nullptr, 0,    false};
}
// With limits set, the value is confined to the range 0 to 1. The four precision options of the
// constant key reducer use this, for example 0.00009 for translation.
constexpr SettingRow Double(EStep step, const char* parent, const char* name, const char* label, double value,
                            uint8_t attr = kShown, bool limits = false)
{
    return SettingRow{step,    parent, name, &DezDoubleDT, label, eDouble, 0, value,
                      nullptr, attr,   0,    nullptr,      0,     limits};
}
// The data type is a parameter because text options differ in it: DezStringDT for most,
// DezTextLineDT for "MergeModeDescription". The default is handed over as a DezString in both
// cases.
constexpr SettingRow Text(EStep step, const char* parent, const char* name, const DezDataType* type,
                          const char* label, const char* value, uint8_t attr = kShown)
{
    return SettingRow{step, parent, name, type, label, eText, 0, 0, value, attr, 0, nullptr, 0, false};
}
// Serves the DezWarningDT rows, whose text is not passed in at creation but set on the finished
// property.
constexpr SettingRow TextAfter(EStep step, const char* parent, const char* name, const DezDataType* type,
                               const char* label, const char* value)
{
    return SettingRow{step, parent, name, type, label, eTextAfter, 0, 0, value, kShown, 0, nullptr, 0, false};
}
// The option is created with a null value pointer, as for the presets, the statistics and the
// total units scale.
constexpr SettingRow Empty(EStep step, const char* parent, const char* name, const DezDataType* type,
                           const char* label)
{
    return SettingRow{step, parent, name, type, label, eNoValue, 0, 0, nullptr, kShown, 0, nullptr, 0, false};
}
// The selected item is an index into items, counted from 0: "MergeMode" passes 1 and so starts on
// "Add and update animation". "Take" passes -1 together with an empty list.
constexpr SettingRow Enum(EStep step, const char* parent, const char* name, const char* label, int selected,
                          const char* const* items, int itemCount, uint8_t attr = kShown, uint32_t flags = 0)
{
    return SettingRow{step, parent,  name, &DezEnumDT, label, eInt,      selected,
                      0,    nullptr, attr, flags,      items, itemCount, false};
}

using F = DezPropertyFlags;

// Import side, in creation order.
#define IG eImportGroups
#define IO eImportOptions
// Within a step a parent has to stand above its children, because FillStep looks it up on reaching
// the first child. For the same reason "Animation", "Deformation" and "CurveFilter" are created in
// the group step although they are booleans: groups or options are placed below such switches. The
// names must also agree with the path constants used as parents, since a path that leads nowhere
// drops its rows.
const SettingRow kImportRows[] = {
    Root(IG, "Import", "Import"),
    Group(IG, "Import", "FirstTimeRunNotice", "Welcome!", kShown, F::eNotSavable | F::eUIExpanded),
    Group(IG, "Import", "PlugInGrp", "Plugin Information", kHidden),
    Group(IG, "Import", "PresetsGrp", "Presets", kShown, F::eUIPanel),
    Group(IG, "Import", "StatisticsGrp", "Statistics", kShown, F::eUIExpanded),
    Group(IG, "Import", "IncludeGrp", "Include", kShown, F::eUIExpanded),
    Enum(IG, kImportInclude, "MergeMode", "File content", 1, kMergeModes, 3),
    Text(IG, kImportInclude, "MergeModeDescription", &DezTextLineDT, "MergeModeDescription", "---",
         kNotSaved),
    Bool(IG, kImportInclude, "OneClickMerge", "One Click Merge", false, kHiddenNotSaved),
    Bool(IG, kImportInclude, "OneClickMergeTexture", "One Click Merge for Texture only", false,
         kHiddenNotSaved),
    Group(IG, kImportInclude, "Geometry", "Geometry"),
    Bool(IG, kImportInclude, "Animation", "Animation", true, kShown, F::eUIBoolGroup),
    Group(IG, kImportIncludeAnimation, "ExtraGrp", "Extra Options"),
    Bool(IG, kImportIncludeAnimation, "Deformation", "Deformations", true, kShown, F::eUIBoolGroup),
    Group(IG, kImportIncludeAnimation, "SamplingPanel", "Sampling Rate", kHiddenNotSaved),
    Bool(IG, kImportIncludeAnimation, "CurveFilter", "Curve Filters", false, kHidden, F::eUIBoolGroup),
    Group(IG, kImportInclude, "CameraGrp", "Cameras"),
    Group(IG, kImportInclude, "LightGrp", "Lights"),
    Bool(IG, kImportInclude, "Audio", "Audio", true, kShown, F::eUIBoolGroup),
    Group(IG, kImportInclude, "EmbedTexture", "Embed Media", kHiddenNotSaved),
    Group(IG, "Import", "AdvOptGrp", "Advanced Options"),
    Group(IG, kImportAdvOpt, "UnitsGrp", "Units"),
    Group(IG, kImportAdvOpt, "AxisConvGrp", "Axis Conversion", kHiddenNotSaved),
    Group(IG, kImportAdvOpt, "UI", "UI"),
    Group(IG, kImportAdvOpt, "Cache", "Cache", kHiddenNotSaved),
    Group(IG, "Import", "DEZExtentionsSDK", "DEZ Extensions SDK", kHidden),

    TextAfter(IO, kImportFirstTimeRunNotice, "FirstTimeRunNotice", &DezWarningDT, "FirstTimeRunNotice",
              "*** Welcome! ***"),
    Int(IO, kImportPlugIn, "PlugInUIWidth", "Plugin UI Width", 500, kHidden),
    Int(IO, kImportPlugIn, "PlugInUIHeight", "Plugin UI Height", 500, kHidden),
    Int(IO, kImportPlugIn, "PlugInUIXpos", "Plugin UI X Position", 100, kHidden),
    Int(IO, kImportPlugIn, "PlugInUIYpos", "Plugin UI Y Position", 100, kHidden),
    Text(IO, kImportPlugIn, "PresetSelected", &DezStringDT, "Preset Selected", "", kHidden),
    Enum(IO, kImportPlugIn, "UILIndex", "UI language", 0, kLanguages, 7, kHidden),
    Text(IO, kImportPlugIn, "PluginProductFamily", &DezStringDT, "Plugin product family", ""),
    Empty(IO, kImportPresets, "Presets", &DezPresetsDT, "Current Preset"),
    Empty(IO, kImportStatistics, "Statistics", &DezStatisticsDT, "Statistics"),
    Enum(IO, kImportIncludeAnimationExtra, "Take", "Animation Take", -1, nullptr, 0),
    Bool(IO, kImportIncludeAnimationExtra, "KeepFrameRate", "Keep file frame", false, kHiddenNotSaved),
    Bool(IO, kImportIncludeAnimationExtra, "TimeLine", "Fill Timeline", false),
    Bool(IO, kImportIncludeAnimationExtra, "TimeLineSpan", "Fill Timeline Span", false, kHiddenNotSaved),
    Bool(IO, kImportIncludeAnimationExtra, "BakeAnimationLayers", "Bake Animation Layers", true),
    Bool(IO, kImportIncludeAnimationExtra, "Markers", "Optical Markers", false),
    Bool(IO, kImportIncludeAnimationDeformation, "Skins", "Skins", true),
    Bool(IO, kImportIncludeAnimationDeformation, "UseMatrixFromPose", "Use Matrix From Pose", false,
         kHiddenNotSaved),
    Enum(IO, kImportIncludeAnimationSamplingPanel, "SamplingRateSelector", "Use sampling rate from", 0,
         kSamplingRates, 3),
    Double(IO, kImportIncludeAnimationSamplingPanel, "CurveFilterSamplingRate",
           "Convert Animation Curves At: (fps)", 30),
    Bool(IO, kImportIncludeCamera, "Camera", "Cameras", true),
    Bool(IO, kImportIncludeLight, "Light", "Lights", true),
    Text(IO, kImportIncludeEmbedTexture, "ExtractFolder", &DezStringDT, "Extract Folder", ""),
    Bool(IO, kImportUnits, "ScaleConversion", "Use Scale Conversion", true, kHiddenNotSaved),
    Empty(IO, kImportUnits, "TotalUnitsScale", &DezTextLineDT, "Total Units Scale"),
    Bool(IO, kImportUnits, "DynamicScaleConversion", "Automatic", true, kShown, kDynamicScaleBit),
    Enum(IO, kImportUnits, "UnitsSelector", "File units converted to", 0, nullptr, -1, kShown,
         F::eUIDisabled),
    Double(IO, kImportUnits, "MasterScale", "Additional Scale Factor", 1, kHiddenNotSaved),
    Double(IO, kImportUnits, "UnitsScale", "Units Conversion Factor", 1, kHiddenNotSaved),
    Bool(IO, kImportAxisConv, "AxisConversion", "Axis Conversion", true),
    Bool(IO, kImportAxisConv, "AutoAxis", "Auto Axis Conversion", true, kHiddenNotSaved),
    Bool(IO, kImportUI, "ShowWarningsManager", "Show Warning Manager", true),
    Bool(IO, kImportUI, "GenerateLogData", "Generate Log Data", true),
    Text(IO, kImportUI, "PluginVersionsURL", &DezStringDT, "Plugin Versions URL", nullptr, kHidden),
    Bool(IO, kImportUI, "ShowUIMode", "Show UI", true, kHiddenNotSaved),
    Int(IO, kImportCache, "CacheSize", "Cache size", 8, kHiddenNotSaved),
    TextAfter(IO, kImportDEZExtentionsSDK, "DEZExtentionsSDKWarning", &DezWarningDT,
              "DEZ Extensions SDK Warning", "Add your custom properties here."),

    Group(eImportRW, kImportAdvOpt, "FileFormat", "File Format", kHiddenNotSaved),
};
#undef IG
#undef IO

// Export side, in creation order.
#define EG eExportGroups
#define EO eExportOptions
// The same ordering rule holds as for the import rows. The chain "Animation", "CurveFilter",
// "CurveFilterApplyCstKeyRed" consists of booleans that hold one another, so it is built in the
// group step, from the outside in, and the precision options find their parent in the option step.
// The bake range starts out as frames 1 to 200 in steps of 1.
const SettingRow kExportRows[] = {
    Root(EG, "Export", "Export"),
    Group(EG, "Export", "FirstTimeRunNotice", "Welcome!", kShown, F::eNotSavable | F::eUIExpanded),
    Group(EG, "Export", "PlugInGrp", "Plugin Information", kHidden),
    Group(EG, "Export", "PresetsGrp", "Presets", kShown, F::eUIPanel),
    Group(EG, "Export", "StatisticsGrp", "Statistics", kShown, F::eUIExpanded | F::eUIHidden),
    Group(EG, "Export", "IncludeGrp", "Include", kShown, F::eUIExpanded),
    Group(EG, kExportInclude, "Geometry", "Geometry"),
    Bool(EG, kExportInclude, "Animation", "Animation", true, kShown, F::eUIBoolGroup),
    Group(EG, kExportIncludeAnimation, "ExtraGrp", "Extra Options"),
    Bool(EG, kExportIncludeAnimation, "BakeComplexAnimation", "Bake Animation", false, kShown,
         F::eUIBoolGroup),
    Bool(EG, kExportIncludeAnimation, "Deformation", "Deformations", true, kShown, F::eUIBoolGroup),
    Bool(EG, kExportIncludeAnimation, "CurveFilter", "Curve Filters", false, kShown, F::eUIBoolGroup),
    Bool(EG, kExportIncludeAnimationCurveFilter, "CurveFilterApplyCstKeyRed", "Constant Key Reducer", false,
         kShown, F::eUIBoolGroup),
    Group(EG, kExportInclude, "CameraGrp", "Cameras"),
    Group(EG, kExportInclude, "LightGrp", "Lights"),
    Bool(EG, kExportInclude, "Audio", "Audio", true, kShown, F::eUIBoolGroup),
    Group(EG, kExportInclude, "EmbedTextureGrp", "Embed Media"),
    Group(EG, "Export", "AdvOptGrp", "Advanced Options"),
    Group(EG, kExportAdvOpt, "UnitsGrp", "Units"),
    Group(EG, kExportAdvOpt, "AxisConvGrp", "Axis Conversion"),
    Group(EG, kExportAdvOpt, "UI", "UI"),
    Group(EG, kExportAdvOpt, "Cache", "Cache", kHiddenNotSaved),
    Group(EG, "Export", "DEZExtentionsSDK", "DEZ Extensions SDK", kHidden),

    TextAfter(EO, kExportFirstTimeRunNotice, "FirstTimeRunNotice", &DezWarningDT, "FirstTimeRunNotice",
              "*** Welcome! ***"),
    Int(EO, kExportPlugIn, "PlugInUIWidth", "Plugin UI Width", 500, kHidden),
    Int(EO, kExportPlugIn, "PlugInUIHeight", "Plugin UI Height", 500, kHidden),
    Int(EO, kExportPlugIn, "PlugInUIXpos", "Plugin UI X Position", 100, kHidden),
    Int(EO, kExportPlugIn, "PlugInUIYpos", "Plugin UI Y Position", 100, kHidden),
    Enum(EO, kExportPlugIn, "UILIndex", "UI language", 0, kLanguages, 7, kHidden),
    Text(EO, kExportPlugIn, "PluginProductFamily", &DezStringDT, "Plugin product family", ""),
    Text(EO, kExportPlugIn, "PresetSelected", &DezStringDT, "Preset Selected", "", kHidden),
    Bool(EO, kExportPlugIn, "UseTmpFilePeripheral", "Use Offload Peripheral", false, kHiddenNotSaved),
    Empty(EO, kExportPresets, "Presets", &DezPresetsDT, "Current Preset"),
    Empty(EO, kExportStatistics, "Statistics", &DezStatisticsDT, "Statistics"),
    Bool(EO, kExportIncludeAnimationExtra, "UseSceneName", "Use scene name", false),
    Bool(EO, kExportIncludeAnimationExtra, "RemoveSingleKey", "Remove single key", false),
    Int(EO, kExportBakeComplexAnimation, "BakeFrameStart", "Start", 1),
    Int(EO, kExportBakeComplexAnimation, "BakeFrameEnd", "End", 200),
    Int(EO, kExportBakeComplexAnimation, "BakeFrameStep", "Step", 1),
    Bool(EO, kExportBakeComplexAnimation, "ResampleAnimationCurves", "Resample All", false),
    Bool(EO, kExportBakeComplexAnimation, "BakeFrameStartNoReset", "Bake Frame Start No Reset", false,
         kHiddenNotSaved),
    Bool(EO, kExportBakeComplexAnimation, "BakeFrameEndNoReset", "Bake Frame End No Reset", false,
         kHiddenNotSaved),
    Bool(EO, kExportBakeComplexAnimation, "BakeFrameStepNoReset", "Bake Frame Step No Reset", false,
         kHiddenNotSaved),
    Bool(EO, kExportIncludeAnimationDeformation, "Skins", "Skins", true),
    Double(EO, kExportCurveFilterApplyCstKeyRed, "CurveFilterSamplingRate", "Resampling Rate (fps)", 30,
           kHiddenNotSaved),
    Double(EO, kExportCurveFilterApplyCstKeyRed, "CurveFilterCstKeyRedTPrec", "Translation Precision",
           0.00009, kShown, true),
    Double(EO, kExportCurveFilterApplyCstKeyRed, "CurveFilterCstKeyRedRPrec", "Rotation Precision", 0.009,
           kShown, true),
    Double(EO, kExportCurveFilterApplyCstKeyRed, "CurveFilterCstKeyRedSPrec", "Scaling Precision", 0.004,
           kShown, true),
    Double(EO, kExportCurveFilterApplyCstKeyRed, "CurveFilterCstKeyRedOPrec", "Other Precision", 0.009,
           kShown, true),
    Bool(EO, kExportCurveFilterApplyCstKeyRed, "AutoTangentsOnly", "Auto tangents only", true),
    Bool(EO, kExportIncludeCamera, "Camera", "Cameras", true),
    Bool(EO, kExportIncludeLight, "Light", "Lights", true),
    Bool(EO, kExportIncludeEmbedTexture, "EmbedTexture", "Embed Media", false),
    Bool(EO, kExportInclude, "BindPose", "Bind Pose", true, kHidden),
    Bool(EO, kExportInclude, "PivotToNulls", "Pivot To Null", false, kHidden),
    Empty(EO, kExportUnits, "TotalUnitsScale", &DezTextLineDT, "Total Units Scale"),
    Bool(EO, kExportUnits, "DynamicScaleConversion", "Automatic", true, kShown, kDynamicScaleBit),
    Enum(EO, kExportUnits, "UnitsSelector", "Scene units converted to", 0, nullptr, 0, kShown,
         F::eUIDisabled),
    Double(EO, kExportUnits, "UnitsScale", "Unit Scale Factor", 1, kHiddenNotSaved),
    Double(EO, kExportUnits, "MasterScale", "Additional Scale Factor", 1, kHiddenNotSaved),
    Bool(EO, kExportUI, "ShowWarningsManager", "Show Warning Manager", true),
    Bool(EO, kExportUI, "GenerateLogData", "Generate Log Data", true),
    Text(EO, kExportUI, "PluginVersionsURL", &DezStringDT, "Plugin Versions URL", nullptr, kHidden),
    Bool(EO, kExportUI, "ShowUIMode", "Show UI", true, kHiddenNotSaved),
    Int(EO, kExportCache, "CacheSize", "Cache size", 8, kHiddenNotSaved),
    TextAfter(EO, kExportDEZExtentionsSDK, "DEZExtentionsSDKWarning", &DezWarningDT,
              "DEZ Extensions SDK Warning", "Add your custom properties here."),

    Group(eExportRW, kExportAdvOpt, "FileFormat", "File Format", kHiddenNotSaved),
};
#undef EG
#undef EO

// Fills the list of an enumeration property and skips texts it already contains, so a property
// that already has some of the items does not get them twice. The default index of the row counts
// in the order given here.
void AddItems(DezIOSettings& settings, DezProperty& property, const SettingRow& row)
{
    if (row.mItemCount < 0)
    {
        // The loop bound must not exceed the number of entries in sPredefinedUnits.
        for (int i = 0; i < 9; ++i)
        {
            const char* text = DezSystemUnit::sPredefinedUnits[i].GetScaleFactorAsString_Plurial();
            if (!settings.IsEnumExist(property, DezString(text)))
                property.AddEnumValue(text);
        }
        return;
    }
    for (int i = 0; i < row.mItemCount; ++i)
        if (!settings.IsEnumExist(property, DezString(row.mItems[i])))
            property.AddEnumValue(row.mItems[i]);
}

// The row's pointers choose among three cases: no parent makes a root group, a parent without a
// type makes a group, and both together make an option. The import row "Camera", for instance, has
// a parent, the type DezBoolDT and mInt 1. So flag becomes true, value points at it, and
// AddProperty receives true for visible, savable and enabled.
void CreateRow(DezIOSettings& settings, const DezProperty& parent, const SettingRow& row)
{
    const bool visible = (row.mAttr & kHidden) == 0;
    const bool savable = (row.mAttr & kNotSaved) == 0;
    const bool enabled = (row.mAttr & kDisabled) == 0;
    DezProperty property;
    if (!row.mParent)
        property = settings.AddPropertyGroup(row.mName, DezStringDT, row.mLabel);
    else if (!row.mType)
        property =
            settings.AddPropertyGroup(parent, row.mName, DezStringDT, row.mLabel, visible, savable, enabled);
    else
    {
        // These variables are declared outside the switch because value points at one of them
        // until the property has been added. A variable local to a case would be gone by then.
        bool flag = false;
        int number = 0;
        double real = 0;
        DezString text;
        // The pointer is untyped, so what it points at must fit the row's data type: a bool for
        // DezBoolDT, an int for DezIntDT and DezEnumDT, a double for DezDoubleDT and a DezString
        // for the text types.
        const void* value = nullptr;
        switch (row.mValue)
        {
        case eBool:
            flag = row.mInt != 0;
            value = &flag;
            break;
        case eInt:
            // mInt is wider than an int, so the value is narrowed into a real int before its
            // address is taken.
            number = static_cast<int>(row.mInt);
            value = &number;
            break;
        case eDouble:
            real = row.mDouble;
            value = &real;
            break;
        case eText:
            text = row.mText ? row.mText : kDezPluginVersionsUrl;
            value = &text;
            break;
        case eNoValue:
        // value stays null here, which creates the option without a default.
        case eTextAfter:
            break;
        }
        if (row.mLimits)
        {
            // The bounds are doubles to match the DezDoubleDT rows that ask for limits. Limits on
            // a row of another type would need bounds of that type.
            const double min = 0.0;
            const double max = 1.0;
            property = settings.AddPropertyMinMax(parent, row.mName, *row.mType, row.mLabel, value, &min,
                                                  &max, visible, savable, enabled);
        }
        else
            property = settings.AddProperty(parent, row.mName, *row.mType, row.mLabel, value, visible,
                                            savable, enabled);
        // An option that could not be created gets no text, no list items and no flags.
        if (!property.IsValid())
            return;
        if (row.mValue == eTextAfter)
        {
            const DezString after(row.mText);
            // eDezString tells Set what the pointer refers to, because the property itself has the
            // type DezWarningDT.
            property.Set(&after, eDezString, true);
        }
        // The list is filled after the default index has been stored: "MergeMode" already holds 1
        // when its three items are added.
        if (row.mType == &DezEnumDT)
            AddItems(settings, property, row);
    }
    // Groups come here without the validity check that options pass above, so it is made here for
    // both. Several flags can be turned on in one call, as with F::eNotSavable | F::eUIExpanded.
    if (property.IsValid() && row.mFlags)
        property.ModifyFlag(row.mFlags, true);
}

// Creates the rows of one step, each below its parent fetched by path; rows whose
// parent is missing are skipped. Consecutive rows mostly share a parent, so the
// last look-up is reused.
template <size_t N> void FillStep(DezIOSettings& settings, const SettingRow (&rows)[N], EStep step)
{
    // Null until the first look-up, so the first row that has a parent fetches it without a
    // comparison.
    const char* lastPath = nullptr;
    DezProperty parent;
    for (const SettingRow& row : rows)
    {
        // The whole table is scanned for each step, so the rows of one step need not be adjacent,
        // but their relative order decides the order of creation.
        if (row.mStep != step)
            continue;
        // Paths are compared by text, not by address. In the import option step "PlugInUIWidth"
        // fetches the plug-in group, and the six rows after it, down to "PluginProductFamily",
        // reuse it.
        if (row.mParent && (!lastPath || std::strcmp(lastPath, row.mParent) != 0))
        {
            parent = settings.GetProperty(row.mParent);
            lastPath = row.mParent;
        }
        // A failed look-up is remembered too. The following rows with the same path are skipped
        // without searching again.
        if (row.mParent && !parent.IsValid())
            continue;
        // For a root row, parent is whatever was fetched last, or still invalid; CreateRow does
        // not use it in that case.
        CreateRow(settings, parent, row);
    }
}

} // namespace

// The order of the three calls matters. The option step looks up the groups made by the first one,
// and the read/write step needs the advanced options group, also made by the first.
void DezFillCommonIOSettings(DezIOSettings& settings, bool import)
{
    if (import)
    {
        DezCreateCommonImportIOSettingsGroups(settings);
        DezAddCommonImportIOSettings(settings);
        DezAddCommonRWImportIOSettings(settings);
    }
    else
    {
        DezCreateCommonExportIOSettingsGroups(settings);
        DezAddCommonExportIOSettings(settings);
        DezAddCommonRWExportIOSettings(settings);
    }
}

// Has to come before the other two import steps. Besides groups it creates the switches that act
// as parents and a few options of the include group, such as "MergeMode".
void DezCreateCommonImportIOSettingsGroups(DezIOSettings& settings)
{
    FillStep(settings, kImportRows, eImportGroups);
}

// Has to come before the other two export steps, and also creates the switches that options are
// placed under, such as "BakeComplexAnimation".
void DezCreateCommonExportIOSettingsGroups(DezIOSettings& settings)
{
    FillStep(settings, kExportRows, eExportGroups);
}

// Needs the import groups in place. Where one is missing, its options are left out and the caller
// is not told, as there is no result to check.
void DezAddCommonImportIOSettings(DezIOSettings& settings)
{
    FillStep(settings, kImportRows, eImportOptions);
}

// Depends on the export groups in the same way, including the switches among them: the precision
// options appear only if "CurveFilterApplyCstKeyRed" exists.
void DezAddCommonExportIOSettings(DezIOSettings& settings)
{
    FillStep(settings, kExportRows, eExportOptions);
}

// Adds a single row, the hidden and unsaved "FileFormat" group. It relies on the advanced options
// group but not on the option step.
void DezAddCommonRWImportIOSettings(DezIOSettings& settings)
{
    FillStep(settings, kImportRows, eImportRW);
}

// The export counterpart, again one "FileFormat" group, placed below the advanced options of the
// export side.
void DezAddCommonRWExportIOSettings(DezIOSettings& settings)
{
    FillStep(settings, kExportRows, eExportRW);
}

// The manager's common import and export settings calls.

void DezManager::FillCommonIOSettings(DezIOSettings& settings, bool import)
{
    // The groups, the common options, then the read/write group of that side.
    DezFillCommonIOSettings(settings, import);
}

// The step methods from here on let a caller run the filling piece by piece, for instance to add
// properties of its own in between. The order required by DezFillCommonIOSettings still applies.
void DezManager::Create_Common_Import_IOSettings_Groups(DezIOSettings& settings)
{
    DezCreateCommonImportIOSettingsGroups(settings);
}

void DezManager::Create_Common_Export_IOSettings_Groups(DezIOSettings& settings)
{
    DezCreateCommonExportIOSettingsGroups(settings);
}

// Expects Create_Common_Import_IOSettings_Groups to have been called on the same settings object.
void DezManager::Add_Common_Import_IOSettings(DezIOSettings& settings)
{
    DezAddCommonImportIOSettings(settings);
}

// Expects Create_Common_Export_IOSettings_Groups to have been called on the same settings object.
void DezManager::Add_Common_Export_IOSettings(DezIOSettings& settings)
{
    DezAddCommonExportIOSettings(settings);
}

void DezManager::Add_Common_RW_Import_IOSettings(DezIOSettings& settings)
{
    DezAddCommonRWImportIOSettings(settings);
}

void DezManager::Add_Common_RW_Export_IOSettings(DezIOSettings& settings)
{
    DezAddCommonRWExportIOSettings(settings);
}

} // namespace diviva
