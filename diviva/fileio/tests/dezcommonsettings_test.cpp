/*
 * Checks the tree of import and export options that a new DezIOSettings holds. A table lists the
 * expected nodes with path, type, label, default, flags, enumeration items and limits, and the
 * first test compares it row by row with the live tree and with a depth-first list of its paths.
 * The later tests read single values through the typed getters, run the fill functions a second
 * time, and tear down the Import branch to rebuild it in steps. That rebuild has a fixed order:
 * the groups have to exist before the functions that add options have any effect.
 */
#include "diviva/fileio/dezcommonsettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{
using F = DezPropertyFlags;
// One-letter names keep the table rows short. A row's flags are these bits combined with |, and 0
// means that none of them may be set.
constexpr uint32_t H = F::eUIHidden;
constexpr uint32_t N = F::eNotSavable;
constexpr uint32_t D = F::eUIDisabled;
constexpr uint32_t G = F::eUIGroup;
constexpr uint32_t B = F::eUIBoolGroup;
constexpr uint32_t X = F::eUIExpanded;
constexpr uint32_t P = F::eUIPanel;
// In the table this bit appears only on the two top nodes, Import and Export.
constexpr uint32_t R = 0x80000;
// In the table this bit appears only on the two DynamicScaleConversion rows.
constexpr uint32_t S = 0x200000;
// Mask applied to a property's flags before the comparison. Bits outside it are ignored, so a flag
// that the table should check must be added here as well as to its row.
constexpr uint32_t kChecked = H | N | D | G | B | X | P | R | S;

// A small tagged value: mKind selects the getter used for the check and decides whether mNumber or
// mText is read. A new kind needs its own case in the switch of the first test, or it falls into
// the default branch.
struct Value
{
    char mKind; // 'n' no value, 'b' bool, 'd' number, 's' text, 'u' the version-check URL
    double mNumber;
    const char* mText;
};
// For groups and for options without a default to compare. If such an option has a text type, the
// test still requires its stored text to be empty.
constexpr Value None()
{
    return Value{'n', 0, nullptr};
}
// The bool is kept as 1.0 or 0.0 in mNumber, and the test turns it back by comparing with 0.
constexpr Value Bool(bool value)
{
    return Value{'b', value ? 1.0 : 0.0, nullptr};
}
// Serves integers, doubles and enumeration indexes alike, since the test reads all three with
// GetDoubleProp. The small integers in the table are exact in a double, so no tolerance is needed.
constexpr Value Num(double value)
{
    return Value{'d', value, nullptr};
}
// Only the pointer is stored. The table passes string literals, which live as long as the program.
constexpr Value Str(const char* text)
{
    return Value{'s', 0, text};
}
// Carries no text of its own; the test compares the option with kDezPluginVersionsUrl instead, so
// the table need not repeat the address.
constexpr Value Url()
{
    return Value{'u', 0, nullptr};
}

// One row of the table. The order of the members matters because the rows are filled by position,
// and mLimits comes last so that rows can omit it.
struct Expected
{
    const char* mPath;
    const DezDataType* mType; // null: a group
    // Compared twice, with the property's own label and with the one GetLanguageLabel returns for
    // it.
    const char* mLabel;
    Value mValue;
    uint32_t mFlags;
    // An empty string is not the same as null here: it demands an enumeration with no items, as
    // for Take, while null skips the item check.
    const char* mItems; // "|"-joined enumeration items; null for a non-enumeration
    // True on the four precision rows of the export key reducer, which must have limits of 0 and
    // 1. With false, the test demands that neither limit is set.
    bool mLimits = false;
};

// The common vocabulary, depth first in tree order.
const Expected kCommon[] = {
    {"Import", nullptr, "Import", None(), G | R, nullptr},
    {"Import|FirstTimeRunNotice", nullptr, "Welcome!", None(), G | N | X, nullptr},
    {"Import|FirstTimeRunNotice|FirstTimeRunNotice", &DezWarningDT, "FirstTimeRunNotice",
     Str("*** Welcome! ***"), 0, nullptr},
    {"Import|PlugInGrp", nullptr, "Plugin Information", None(), G | H, nullptr},
    {"Import|PlugInGrp|PlugInUIWidth", &DezIntDT, "Plugin UI Width", Num(500), H, nullptr},
    {"Import|PlugInGrp|PlugInUIHeight", &DezIntDT, "Plugin UI Height", Num(500), H, nullptr},
    {"Import|PlugInGrp|PlugInUIXpos", &DezIntDT, "Plugin UI X Position", Num(100), H, nullptr},
    {"Import|PlugInGrp|PlugInUIYpos", &DezIntDT, "Plugin UI Y Position", Num(100), H, nullptr},
    {"Import|PlugInGrp|PresetSelected", &DezStringDT, "Preset Selected", Str(""), H, nullptr},
    {"Import|PlugInGrp|UILIndex", &DezEnumDT, "UI language", Num(0), H, "ENU|DEU|FRA|JPN|KOR|CHS|PTB"},
    {"Import|PlugInGrp|PluginProductFamily", &DezStringDT, "Plugin product family", Str(""), 0, nullptr},
    {"Import|PresetsGrp", nullptr, "Presets", None(), G | P, nullptr},
    {"Import|PresetsGrp|Presets", &DezPresetsDT, "Current Preset", None(), 0, nullptr},
    {"Import|StatisticsGrp", nullptr, "Statistics", None(), G | X, nullptr},
    {"Import|StatisticsGrp|Statistics", &DezStatisticsDT, "Statistics", None(), 0, nullptr},
    {"Import|IncludeGrp", nullptr, "Include", None(), G | X, nullptr},
    {"Import|IncludeGrp|MergeMode", &DezEnumDT, "File content", Num(1), 0,
     "Add|Add and update animation|Update animation"},
    {"Import|IncludeGrp|MergeModeDescription", &DezTextLineDT, "MergeModeDescription", Str("---"), N,
     nullptr},
    {"Import|IncludeGrp|OneClickMerge", &DezBoolDT, "One Click Merge", Bool(false), H | N, nullptr},
    {"Import|IncludeGrp|OneClickMergeTexture", &DezBoolDT, "One Click Merge for Texture only", Bool(false),
     H | N, nullptr},
    {"Import|IncludeGrp|Geometry", nullptr, "Geometry", None(), G, nullptr},
    {"Import|IncludeGrp|Animation", &DezBoolDT, "Animation", Bool(true), B, nullptr},
    {"Import|IncludeGrp|Animation|ExtraGrp", nullptr, "Extra Options", None(), G, nullptr},
    {"Import|IncludeGrp|Animation|ExtraGrp|Take", &DezEnumDT, "Animation Take", Num(-1), 0, ""},
    {"Import|IncludeGrp|Animation|ExtraGrp|KeepFrameRate", &DezBoolDT, "Keep file frame", Bool(false), H | N,
     nullptr},
    {"Import|IncludeGrp|Animation|ExtraGrp|TimeLine", &DezBoolDT, "Fill Timeline", Bool(false), 0, nullptr},
    {"Import|IncludeGrp|Animation|ExtraGrp|TimeLineSpan", &DezBoolDT, "Fill Timeline Span", Bool(false),
     H | N, nullptr},
    {"Import|IncludeGrp|Animation|ExtraGrp|BakeAnimationLayers", &DezBoolDT, "Bake Animation Layers",
     Bool(true), 0, nullptr},
    {"Import|IncludeGrp|Animation|ExtraGrp|Markers", &DezBoolDT, "Optical Markers", Bool(false), 0, nullptr},
    {"Import|IncludeGrp|Animation|Deformation", &DezBoolDT, "Deformations", Bool(true), B, nullptr},
    {"Import|IncludeGrp|Animation|Deformation|Skins", &DezBoolDT, "Skins", Bool(true), 0, nullptr},
    {"Import|IncludeGrp|Animation|Deformation|UseMatrixFromPose", &DezBoolDT, "Use Matrix From Pose",
     Bool(false), H | N, nullptr},
    {"Import|IncludeGrp|Animation|SamplingPanel", nullptr, "Sampling Rate", None(), G | H | N, nullptr},
    {"Import|IncludeGrp|Animation|SamplingPanel|SamplingRateSelector", &DezEnumDT, "Use sampling rate from",
     Num(0), 0, "Scene|File|Custom"},
    {"Import|IncludeGrp|Animation|SamplingPanel|CurveFilterSamplingRate", &DezDoubleDT,
     "Convert Animation Curves At: (fps)", Num(30), 0, nullptr},
    {"Import|IncludeGrp|Animation|CurveFilter", &DezBoolDT, "Curve Filters", Bool(false), H | B, nullptr},
    {"Import|IncludeGrp|CameraGrp", nullptr, "Cameras", None(), G, nullptr},
    {"Import|IncludeGrp|CameraGrp|Camera", &DezBoolDT, "Cameras", Bool(true), 0, nullptr},
    {"Import|IncludeGrp|LightGrp", nullptr, "Lights", None(), G, nullptr},
    {"Import|IncludeGrp|LightGrp|Light", &DezBoolDT, "Lights", Bool(true), 0, nullptr},
    {"Import|IncludeGrp|Audio", &DezBoolDT, "Audio", Bool(true), B, nullptr},
    {"Import|IncludeGrp|EmbedTexture", nullptr, "Embed Media", None(), G | H | N, nullptr},
    {"Import|IncludeGrp|EmbedTexture|ExtractFolder", &DezStringDT, "Extract Folder", Str(""), 0, nullptr},
    {"Import|AdvOptGrp", nullptr, "Advanced Options", None(), G, nullptr},
    {"Import|AdvOptGrp|UnitsGrp", nullptr, "Units", None(), G, nullptr},
    {"Import|AdvOptGrp|UnitsGrp|ScaleConversion", &DezBoolDT, "Use Scale Conversion", Bool(true), H | N,
     nullptr},
    {"Import|AdvOptGrp|UnitsGrp|TotalUnitsScale", &DezTextLineDT, "Total Units Scale", None(), 0, nullptr},
    {"Import|AdvOptGrp|UnitsGrp|DynamicScaleConversion", &DezBoolDT, "Automatic", Bool(true), S, nullptr},
    {"Import|AdvOptGrp|UnitsGrp|UnitsSelector", &DezEnumDT, "File units converted to", Num(0), D,
     "Millimeters|Centimeters|Decimeters|Meters|Kilometers|Inches|Feet|Yards|Miles"},
    {"Import|AdvOptGrp|UnitsGrp|MasterScale", &DezDoubleDT, "Additional Scale Factor", Num(1), H | N,
     nullptr},
    {"Import|AdvOptGrp|UnitsGrp|UnitsScale", &DezDoubleDT, "Units Conversion Factor", Num(1), H | N, nullptr},
    {"Import|AdvOptGrp|AxisConvGrp", nullptr, "Axis Conversion", None(), G | H | N, nullptr},
    {"Import|AdvOptGrp|AxisConvGrp|AxisConversion", &DezBoolDT, "Axis Conversion", Bool(true), 0, nullptr},
    {"Import|AdvOptGrp|AxisConvGrp|AutoAxis", &DezBoolDT, "Auto Axis Conversion", Bool(true), H | N, nullptr},
    {"Import|AdvOptGrp|UI", nullptr, "UI", None(), G, nullptr},
    {"Import|AdvOptGrp|UI|ShowWarningsManager", &DezBoolDT, "Show Warning Manager", Bool(true), 0, nullptr},
    {"Import|AdvOptGrp|UI|GenerateLogData", &DezBoolDT, "Generate Log Data", Bool(true), 0, nullptr},
    {"Import|AdvOptGrp|UI|PluginVersionsURL", &DezStringDT, "Plugin Versions URL", Url(), H, nullptr},
    {"Import|AdvOptGrp|UI|ShowUIMode", &DezBoolDT, "Show UI", Bool(true), H | N, nullptr},
    {"Import|AdvOptGrp|Cache", nullptr, "Cache", None(), G | H | N, nullptr},
    {"Import|AdvOptGrp|Cache|CacheSize", &DezIntDT, "Cache size", Num(8), H | N, nullptr},
    {"Import|AdvOptGrp|FileFormat", nullptr, "File Format", None(), G | H | N, nullptr},
    {"Import|DEZExtentionsSDK", nullptr, "DEZ Extensions SDK", None(), G | H, nullptr},
    {"Import|DEZExtentionsSDK|DEZExtentionsSDKWarning", &DezWarningDT, "DEZ Extensions SDK Warning",
     Str("Add your custom properties here."), 0, nullptr},
    {"Export", nullptr, "Export", None(), G | R, nullptr},
    {"Export|FirstTimeRunNotice", nullptr, "Welcome!", None(), G | N | X, nullptr},
    {"Export|FirstTimeRunNotice|FirstTimeRunNotice", &DezWarningDT, "FirstTimeRunNotice",
     Str("*** Welcome! ***"), 0, nullptr},
    {"Export|PlugInGrp", nullptr, "Plugin Information", None(), G | H, nullptr},
    {"Export|PlugInGrp|PlugInUIWidth", &DezIntDT, "Plugin UI Width", Num(500), H, nullptr},
    {"Export|PlugInGrp|PlugInUIHeight", &DezIntDT, "Plugin UI Height", Num(500), H, nullptr},
    {"Export|PlugInGrp|PlugInUIXpos", &DezIntDT, "Plugin UI X Position", Num(100), H, nullptr},
    {"Export|PlugInGrp|PlugInUIYpos", &DezIntDT, "Plugin UI Y Position", Num(100), H, nullptr},
    {"Export|PlugInGrp|UILIndex", &DezEnumDT, "UI language", Num(0), H, "ENU|DEU|FRA|JPN|KOR|CHS|PTB"},
    {"Export|PlugInGrp|PluginProductFamily", &DezStringDT, "Plugin product family", Str(""), 0, nullptr},
    {"Export|PlugInGrp|PresetSelected", &DezStringDT, "Preset Selected", Str(""), H, nullptr},
    {"Export|PlugInGrp|UseTmpFilePeripheral", &DezBoolDT, "Use Offload Peripheral", Bool(false), H | N,
     nullptr},
    {"Export|PresetsGrp", nullptr, "Presets", None(), G | P, nullptr},
    {"Export|PresetsGrp|Presets", &DezPresetsDT, "Current Preset", None(), 0, nullptr},
    {"Export|StatisticsGrp", nullptr, "Statistics", None(), G | X | H, nullptr},
    {"Export|StatisticsGrp|Statistics", &DezStatisticsDT, "Statistics", None(), 0, nullptr},
    {"Export|IncludeGrp", nullptr, "Include", None(), G | X, nullptr},
    {"Export|IncludeGrp|Geometry", nullptr, "Geometry", None(), G, nullptr},
    {"Export|IncludeGrp|Animation", &DezBoolDT, "Animation", Bool(true), B, nullptr},
    {"Export|IncludeGrp|Animation|ExtraGrp", nullptr, "Extra Options", None(), G, nullptr},
    {"Export|IncludeGrp|Animation|ExtraGrp|UseSceneName", &DezBoolDT, "Use scene name", Bool(false), 0,
     nullptr},
    {"Export|IncludeGrp|Animation|ExtraGrp|RemoveSingleKey", &DezBoolDT, "Remove single key", Bool(false), 0,
     nullptr},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation", &DezBoolDT, "Bake Animation", Bool(false), B,
     nullptr},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameStart", &DezIntDT, "Start", Num(1), 0,
     nullptr},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEnd", &DezIntDT, "End", Num(200), 0, nullptr},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameStep", &DezIntDT, "Step", Num(1), 0, nullptr},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|ResampleAnimationCurves", &DezBoolDT, "Resample All",
     Bool(false), 0, nullptr},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameStartNoReset", &DezBoolDT,
     "Bake Frame Start No Reset", Bool(false), H | N, nullptr},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEndNoReset", &DezBoolDT,
     "Bake Frame End No Reset", Bool(false), H | N, nullptr},
    {"Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameStepNoReset", &DezBoolDT,
     "Bake Frame Step No Reset", Bool(false), H | N, nullptr},
    {"Export|IncludeGrp|Animation|Deformation", &DezBoolDT, "Deformations", Bool(true), B, nullptr},
    {"Export|IncludeGrp|Animation|Deformation|Skins", &DezBoolDT, "Skins", Bool(true), 0, nullptr},
    {"Export|IncludeGrp|Animation|CurveFilter", &DezBoolDT, "Curve Filters", Bool(false), B, nullptr},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", &DezBoolDT, "Constant Key Reducer",
     Bool(false), B, nullptr},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterSamplingRate",
     &DezDoubleDT, "Resampling Rate (fps)", Num(30), H | N, nullptr},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec",
     &DezDoubleDT, "Translation Precision", Num(0.00009), 0, nullptr, true},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedRPrec",
     &DezDoubleDT, "Rotation Precision", Num(0.009), 0, nullptr, true},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedSPrec",
     &DezDoubleDT, "Scaling Precision", Num(0.004), 0, nullptr, true},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedOPrec",
     &DezDoubleDT, "Other Precision", Num(0.009), 0, nullptr, true},
    {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|AutoTangentsOnly", &DezBoolDT,
     "Auto tangents only", Bool(true), 0, nullptr},
    {"Export|IncludeGrp|CameraGrp", nullptr, "Cameras", None(), G, nullptr},
    {"Export|IncludeGrp|CameraGrp|Camera", &DezBoolDT, "Cameras", Bool(true), 0, nullptr},
    {"Export|IncludeGrp|LightGrp", nullptr, "Lights", None(), G, nullptr},
    {"Export|IncludeGrp|LightGrp|Light", &DezBoolDT, "Lights", Bool(true), 0, nullptr},
    {"Export|IncludeGrp|Audio", &DezBoolDT, "Audio", Bool(true), B, nullptr},
    {"Export|IncludeGrp|EmbedTextureGrp", nullptr, "Embed Media", None(), G, nullptr},
    {"Export|IncludeGrp|EmbedTextureGrp|EmbedTexture", &DezBoolDT, "Embed Media", Bool(false), 0, nullptr},
    {"Export|IncludeGrp|BindPose", &DezBoolDT, "Bind Pose", Bool(true), H, nullptr},
    {"Export|IncludeGrp|PivotToNulls", &DezBoolDT, "Pivot To Null", Bool(false), H, nullptr},
    {"Export|AdvOptGrp", nullptr, "Advanced Options", None(), G, nullptr},
    {"Export|AdvOptGrp|UnitsGrp", nullptr, "Units", None(), G, nullptr},
    {"Export|AdvOptGrp|UnitsGrp|TotalUnitsScale", &DezTextLineDT, "Total Units Scale", None(), 0, nullptr},
    {"Export|AdvOptGrp|UnitsGrp|DynamicScaleConversion", &DezBoolDT, "Automatic", Bool(true), S, nullptr},
    {"Export|AdvOptGrp|UnitsGrp|UnitsSelector", &DezEnumDT, "Scene units converted to", Num(0), D, ""},
    {"Export|AdvOptGrp|UnitsGrp|UnitsScale", &DezDoubleDT, "Unit Scale Factor", Num(1), H | N, nullptr},
    {"Export|AdvOptGrp|UnitsGrp|MasterScale", &DezDoubleDT, "Additional Scale Factor", Num(1), H | N,
     nullptr},
    {"Export|AdvOptGrp|AxisConvGrp", nullptr, "Axis Conversion", None(), G, nullptr},
    {"Export|AdvOptGrp|UI", nullptr, "UI", None(), G, nullptr},
    {"Export|AdvOptGrp|UI|ShowWarningsManager", &DezBoolDT, "Show Warning Manager", Bool(true), 0, nullptr},
    {"Export|AdvOptGrp|UI|GenerateLogData", &DezBoolDT, "Generate Log Data", Bool(true), 0, nullptr},
    {"Export|AdvOptGrp|UI|PluginVersionsURL", &DezStringDT, "Plugin Versions URL", Url(), H, nullptr},
    {"Export|AdvOptGrp|UI|ShowUIMode", &DezBoolDT, "Show UI", Bool(true), H | N, nullptr},
    {"Export|AdvOptGrp|Cache", nullptr, "Cache", None(), G | H | N, nullptr},
    {"Export|AdvOptGrp|Cache|CacheSize", &DezIntDT, "Cache size", Num(8), H | N, nullptr},
    {"Export|AdvOptGrp|FileFormat", nullptr, "File Format", None(), G | H | N, nullptr},
    {"Export|DEZExtentionsSDK", nullptr, "DEZ Extensions SDK", None(), G | H, nullptr},
    {"Export|DEZExtentionsSDK|DEZExtentionsSDKWarning", &DezWarningDT, "DEZ Extensions SDK Warning",
     Str("Add your custom properties here."), 0, nullptr},
};

// GoogleTest builds a new fixture object for each test, so a test may change values or delete
// whole branches without affecting the others.
struct CommonSettings : ::testing::Test
{
    CommonSettings()
    {
        manager = DezManager::Create();
        // The manager has to exist first because the settings object is created in it. There is no
        // separate clean-up for settings; the destructor only destroys the manager.
        settings = DezIOSettings::Create(manager, "IOSRoot");
    }
    ~CommonSettings() override { manager->Destroy(); }
    DezManager* manager = nullptr;
    DezIOSettings* settings = nullptr;
};

// Depth first, each group's children in their order (first child, then siblings).
void Walk(const DezProperty& parent, std::vector<std::string>& out)
{
    // The parent itself is not recorded, only what lies below it. Starting from the root property
    // therefore gives a list that begins with the top groups, not with the root.
    for (DezProperty child = parent.GetChild(); child.IsValid(); child = child.GetSibling())
    {
        // Recording the node before descending puts a group ahead of its contents:
        // Import|PlugInGrp, then Import|PlugInGrp|PlugInUIWidth and the rest of that group, then
        // Import|PresetsGrp. The table uses the same order, which the first test depends on.
        out.push_back(child.GetHierarchicalName().Buffer());
        Walk(child, out);
    }
}

// Joins the items in index order with a bar between them and none at the ends, to match the form
// of mItems. Three items give "Add|Add and update animation|Update animation", and no items give
// an empty string.
std::string Items(const DezProperty& property)
{
    std::string text;
    for (int i = 0; i < property.GetEnumCount(); ++i)
        text += (i ? "|" : "") + std::string(property.GetEnumValue(i));
    return text;
}
} // namespace

TEST_F(CommonSettings, EveryCommonOptionWithItsTypeDefaultAndFlags)
{
    // An ASSERT leaves the test at once, which is needed here because the next statements
    // dereference the pointer.
    ASSERT_NE(settings, nullptr);
    // Depth-first order of the whole tree, to check that the common nodes come in
    // exactly this order (readers and writers may add nodes of their own in between).
    std::vector<std::string> walk;
    Walk(settings->mRootProperty, walk);
    // Position in walk, shared by all rows and never moved back. This is what turns the search
    // below into a check of order as well as presence.
    size_t cursor = 0;

    for (const Expected& e : kCommon)
    {
        // Adds the path of the current row to any failure message inside the loop; without it, a
        // failed check would not show which row it belongs to.
        SCOPED_TRACE(e.mPath);
        const DezProperty p = settings->GetProperty(e.mPath);
        ASSERT_TRUE(p.IsValid());
        // Skips nodes that the table doesn't list. The cursor stays on the match, and the next row
        // moves it on because its path differs. If a row is out of place, the cursor runs to the
        // end and every later row fails too, so the first failure is the one to look at.
        while (cursor < walk.size() && walk[cursor] != e.mPath)
            ++cursor;
        EXPECT_LT(cursor, walk.size()) << "out of order";

        // Groups have no type in the table but must report the string type, so null is translated
        // to DezStringDT here.
        EXPECT_TRUE(p.GetPropertyDataType() == (e.mType ? *e.mType : DezStringDT));
        EXPECT_STREQ(p.GetLabel().Buffer(), e.mLabel);
        // Only the bits in kChecked are compared, and they must match exactly: a missing bit
        // fails, and so does an extra one.
        EXPECT_EQ(p.GetFlags() & kChecked, e.mFlags);
        EXPECT_STREQ(settings->GetLanguageLabel(p).Buffer(), e.mLabel);
        switch (e.mValue.mKind)
        {
        case 'b':
            // The fallback passed in is the opposite of the expected value, so a getter that
            // merely returns its fallback fails. For Bool(true), mNumber is 1, the fallback is
            // false, and true has to come from the stored option.
            EXPECT_EQ(settings->GetBoolProp(e.mPath, e.mValue.mNumber == 0), e.mValue.mNumber != 0);
            break;
        case 'd':
            // The fallback -12345 occurs nowhere in the table, so it can't pass for a stored
            // value. Exact comparison also works for fractions such as 0.00009, provided the
            // stored default comes from the same literal.
            EXPECT_EQ(settings->GetDoubleProp(e.mPath, -12345), e.mValue.mNumber);
            break;
        case 's':
            // With "(none)" as the fallback, an option that holds an empty text can be told from
            // one whose value can't be read.
            EXPECT_STREQ(settings->GetStringProp(e.mPath, "(none)").Buffer(), e.mValue.mText);
            break;
        case 'u':
            EXPECT_STREQ(settings->GetStringProp(e.mPath, "").Buffer(), kDezPluginVersionsUrl);
            // Looks only for the path part of the address, so the check doesn't depend on the host
            // in front of it.
            EXPECT_NE(std::strstr(kDezPluginVersionsUrl, "/us/dez/versions/dezversion.xml"), nullptr);
            break;
        default:
            // Reached for rows made with None(). Groups have a null mType, so that test must come
            // first to keep the call to GetType from dereferencing null.
            if (e.mType && e.mType->GetType() == eDezString)
            {
                EXPECT_STREQ(settings->GetStringProp(e.mPath, "(none)").Buffer(), "");
            }
            break;
        }
        if (e.mItems)
        {
            // Compares contents, not pointers, because Items returns a std::string. An empty
            // mItems passes only if the list of items is empty as well.
            EXPECT_EQ(Items(p), e.mItems);
        }
        // Runs for every row, not just those with limits, so a limit set by accident on another
        // option is caught.
        EXPECT_EQ(p.HasMinLimit(), e.mLimits);
        EXPECT_EQ(p.HasMaxLimit(), e.mLimits);
        if (e.mLimits)
        {
            // The defaults of the limited options, 0.00009, 0.009 and 0.004, all lie inside this
            // range.
            EXPECT_EQ(p.GetMinLimit(), 0.0);
            EXPECT_EQ(p.GetMaxLimit(), 1.0);
        }
    }
    // Nothing else below the common groups but the readers' own groups.
    int count = 0;
    // rfind with position 0 tests for a prefix. The bar after "Import" leaves out the top node
    // itself. The bar after "FileFormat" leaves out only what is below that group, so the group
    // still counts, as it has a row in the table. "Dxf" has no bar, so any node whose name starts
    // that way is left out together with its children.
    for (const std::string& path : walk)
        if (path.rfind("Import|", 0) == 0 && path.rfind("Import|AdvOptGrp|FileFormat|", 0) != 0 &&
            path.rfind("Import|AdvOptGrp|Dxf", 0) != 0)
            ++count;
    int expected = 0;
    // Counts rows by the same seven-character prefix, "Import|", so both sides leave out the top
    // node. Deriving the number from the table means that a new row needs no change here.
    for (const Expected& e : kCommon)
        if (std::strncmp(e.mPath, "Import|", 7) == 0)
            ++expected;
    EXPECT_EQ(count, expected);
}

// Repeats some defaults through the integer and enumeration getters, which the table test doesn't
// use, and covers both forms of GetEnumProp.
TEST_F(CommonSettings, ValuesCallersRelyOn)
{
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|Cache|CacheSize", 0), 8);
    EXPECT_EQ(settings->GetIntProp("Export|AdvOptGrp|Cache|CacheSize", 0), 8);
    EXPECT_EQ(settings->GetIntProp("Export|IncludeGrp|Animation|BakeComplexAnimation|BakeFrameEnd", 0), 200);
    EXPECT_EQ(
        settings->GetDoubleProp(
            "Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec", 0),
        0.00009);
    // The index -1 is returned as stored and is not replaced by the fallback 5. Callers therefore
    // have to expect a negative index from an enumeration with nothing selected.
    EXPECT_EQ(settings->GetEnumProp("Import|IncludeGrp|Animation|ExtraGrp|Take", 5), -1);
    // The text form of the getter has no item to name at index -1, so here the fallback does come
    // back.
    EXPECT_STREQ(
        settings->GetEnumProp("Import|IncludeGrp|Animation|ExtraGrp|Take", DezString("none")).Buffer(),
        "none");
    // The stored index is 1, and counting from 0 that is the second of the three items.
    EXPECT_STREQ(settings->GetEnumProp("Import|IncludeGrp|MergeMode", DezString()).Buffer(),
                 "Add and update animation");
    // CurveFilter has no children on the import side, so the precision path that exists under
    // Export must not resolve here. The two adjacent literals join into one path.
    EXPECT_FALSE(settings
                     ->GetProperty("Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|"
                                   "CurveFilterCstKeyRedRPrec")
                     .IsValid());
    // The notice groups are not savable; their texts are.
    EXPECT_TRUE(settings->GetProperty("Import|FirstTimeRunNotice").GetFlag(F::eNotSavable));
    // The flag on the group is not reported for its child: GetFlag on the text sees only the
    // text's own flags.
    EXPECT_FALSE(
        settings->GetProperty("Export|FirstTimeRunNotice|FirstTimeRunNotice").GetFlag(F::eNotSavable));
}

TEST_F(CommonSettings, FillingAgainAddsNothing)
{
    // Any value other than the default 8 would do; it makes the reset visible at the end of the
    // test.
    settings->SetIntProp("Import|AdvOptGrp|Cache|CacheSize", 3);
    // Taken after the change above and before the refills, so the later comparison measures the
    // refills alone.
    const int before = settings->GetFlatPropertyCount();
    // The two calls pass both values of the argument, so that the fill is repeated in either mode
    // before anything is compared.
    DezFillCommonIOSettings(*settings, true);
    DezFillCommonIOSettings(*settings, false);
    EXPECT_EQ(settings->GetFlatPropertyCount(), before);
    // Equal property counts wouldn't reveal enumeration items appended a second time. That would
    // give 14 languages here and 18 units in the next check instead of 7 and 9.
    EXPECT_EQ(settings->GetProperty("Import|PlugInGrp|UILIndex").GetEnumCount(), 7);
    EXPECT_EQ(settings->GetProperty("Import|AdvOptGrp|UnitsGrp|UnitsSelector").GetEnumCount(), 9);
    // Adding an option again stores its default again.
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|Cache|CacheSize", 0), 8);
}

TEST_F(CommonSettings, OptionsNeedTheirGroups)
{
    // The property info has to go while the branch still exists, because the next line destroys
    // the nodes and the path "Import" can't be looked up after that.
    settings->DeleteAllPropInfo(settings->GetProperty("Import"));
    settings->GetProperty("Import").DestroyRecursively();
    // Everything below assumes that the branch is gone. If it were still there, the checks for
    // absent nodes would prove nothing about the add functions.
    ASSERT_FALSE(settings->GetProperty("Import").IsValid());
    DezAddCommonImportIOSettings(*settings);
    DezAddCommonRWImportIOSettings(*settings);
    // Neither add function creates a missing group on its own: with no Import branch both calls
    // leave the tree without one.
    EXPECT_FALSE(settings->GetProperty("Import").IsValid());

    DezCreateCommonImportIOSettingsGroups(*settings);
    EXPECT_TRUE(settings->GetProperty("Import|AdvOptGrp|Cache").IsValid());
    // MergeMode is an option, yet the group step already creates it, unlike CacheSize below.
    EXPECT_TRUE(settings->GetProperty("Import|IncludeGrp|MergeMode").IsValid());
    EXPECT_FALSE(settings->GetProperty("Import|AdvOptGrp|Cache|CacheSize").IsValid());
    // FileFormat is the reverse case: a group that the group step doesn't create. It appears only
    // after the two add calls that follow.
    EXPECT_FALSE(settings->GetProperty("Import|AdvOptGrp|FileFormat").IsValid());
    DezAddCommonImportIOSettings(*settings);
    DezAddCommonRWImportIOSettings(*settings);
    // The same calls that had no effect before now work, and the option arrives with its default
    // of 8.
    EXPECT_EQ(settings->GetIntProp("Import|AdvOptGrp|Cache|CacheSize", 0), 8);
    EXPECT_TRUE(settings->GetProperty("Import|AdvOptGrp|FileFormat").IsValid());
}
