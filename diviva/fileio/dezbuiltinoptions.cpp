#include "diviva/fileio/dezbuiltinoptions.h"

#include <span>

#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

const char* const kDez7WriterVersions[] = {"DEZ202000", "DEZ201900", "DEZ201800", "DEZ201600", "DEZ201400",
                                           "DEZ201300", "DEZ201200", "DEZ201100", nullptr};
const char* const kDez7WriterUILabels[] = {"DEZ 2020",      "DEZ 2019", "DEZ 2018", "DEZ 2016/2017",
                                           "DEZ 2014/2015", "DEZ 2013", "DEZ 2012", "DEZ 2011",
                                           nullptr};
const char* const kDez7WriterCompatibleDescs[] = {
    "Compatible with Duvevevo 2020 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2019 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2018 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2016/2017 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2014/2015 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2013 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2012 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2011 applications/DEZ plug-ins",
    nullptr};
const char* const kDez6WriterVersions[] = {"DEZ201000", "DEZ200900", "DEZ200611", nullptr};
const char* const kDez6WriterUILabels[] = {"DEZ 2010", "DEZ 2009", "DEZ 2006", nullptr};
const char* const kDez6WriterCompatibleDescs[] = {
    "Compatible with Duvevevo 2010 applications/DEZ plug-ins and VodoveZuzarav 2009",
    "Compatible with Duvevevo 2009 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2006 DEZ plug-ins and VodoveZuzarav 7.5, 7.0 and 6.0",
    nullptr};

namespace
{

enum class Kind
{
    eBool,
    eInt,
    eDouble,
    eString,
    eEnum,
    eAlias
};

// Where the items of an enum option come from.
enum class Items
{
    eNone,
    eFixed,        // the row's own list, added unconditionally
    eFixedUnique,  // the row's own list, each item only when not already there
    eVersions,     // the DEZ 7 then DEZ 6 writers' version names
    eLabels,       // ... their short labels
    eCompatibility // ... their compatibility texts
};

struct Option
{
    const char* name;
    Kind kind;
    const char* label;
    double value;  // bool (non-zero), int or double default; strings and enums start empty / at 0
    bool shown;    // visible and savable; every option is enabled
    Items items = Items::eNone;
    std::span<const char* const> fixed = {};
};

struct Group
{
    const char* parent;
    const char* name;
    const char* label;
    std::span<const Option> options;
    bool buildOnce;   // nothing when the group already exists
    bool hideAtAdd;   // hidden right after it is added
    bool hideAtEnd;   // hidden once its options are in
};

constexpr bool kOn = true;
constexpr bool kOff = false;

constexpr Option kDezReader[] = {
    {"Current_Take_Name", Kind::eString, "Current Take Name", 0, kOff},
    {"Model", Kind::eBool, "Model", 1, kOff},
    {"Texture", Kind::eBool, "Texture", 1, kOff},
    {"Material", Kind::eBool, "Material", 1, kOff},
    {"Link", Kind::eBool, "Link", 1, kOff},
    {"Shape", Kind::eBool, "Shape", 1, kOff},
    {"Gobo", Kind::eBool, "Gobo", 1, kOff},
    {"Audio", Kind::eBool, "Audio", 1, kOff},
    {"Animation", Kind::eBool, "Animation", 1, kOff},
    {"Character", Kind::eBool, "Character", 1, kOff},
    {"Global_Settings", Kind::eBool, "Global Settings", 1, kOff},
    {"Pivot", Kind::eBool, "Pivot", 1, kOff},
    {"Merge_Layer_and_Timewarp", Kind::eBool, "Merge Layer and Timewarp", 0, kOff},
    {"Template", Kind::eBool, "Template", 0, kOff},
    {"Constraint", Kind::eBool, "Constraint", 1, kOff},
    {"ExtractEmbeddedData", Kind::eBool, "ExtractEmbeddedData", 1, kOff},
    {"Password_Enable", Kind::eBool, "Password Enable", 0, kOff},
    {"Password", Kind::eString, "Password", 0, kOff},
    {"Model_Count", Kind::eInt, "Model Count", 0, kOff},
    {"Device_Count", Kind::eInt, "Device Count", 0, kOff},
    {"Character_Count", Kind::eInt, "Character Count", 0, kOff},
    {"Actor_Count", Kind::eInt, "Actor Count", 0, kOff},
    {"Constraint_Count", Kind::eInt, "Constraint Count", 0, kOff},
    {"Media_Count", Kind::eInt, "Media Count", 0, kOff},
    {"RelaxedDezCheck", Kind::eBool, "RelaxedDezCheck", 0, kOff},
    {"KeepProducerCamSrcObj", Kind::eBool, "KeepProducerCamSrcObj", 0, kOff},
};

constexpr const char* kAsciiItems[] = {"Binary", "ASCII"};

constexpr Option kDezWriter[] = {
    {"AsciiDez", Kind::eEnum, "Type", 0, kOn, Items::eFixed, kAsciiItems},
    {"ExportFileVersion", Kind::eAlias, "Version", 0, kOn, Items::eVersions},
    {"VersionsUIAlias", Kind::eEnum, "Labels", 0, kOff, Items::eLabels},
    {"VersionsCompDescriptions", Kind::eEnum, "Desc", 0, kOff, Items::eCompatibility},
    {"Model", Kind::eBool, "Model", 1, kOff},
    {"Texture", Kind::eBool, "Texture", 1, kOff},
    {"Material", Kind::eBool, "Material", 1, kOff},
    {"Shape", Kind::eBool, "Shape", 1, kOff},
    {"Gobo", Kind::eBool, "Gobo", 1, kOff},
    {"Audio", Kind::eBool, "Audio", 1, kOff},
    {"Animation", Kind::eBool, "Animation", 1, kOff},
    {"Character", Kind::eBool, "Character", 1, kOff},
    {"Global_Settings", Kind::eBool, "Global settings", 1, kOff},
    {"Pivot", Kind::eBool, "Pivot", 1, kOff},
    {"Template", Kind::eBool, "Template", 0, kOff},
    {"Constraint", Kind::eBool, "Constraint", 1, kOff},
    {"EMBEDDED", Kind::eBool, "Embedded", 0, kOff},
    {"Password_Enable", Kind::eBool, "Password Enable", 0, kOff},
    {"Password", Kind::eString, "Password", 0, kOff},
    {"COLLAPSE EXTERNALS", Kind::eBool, "Collapse Externals", 1, kOff},
    {"Compress_Arrays", Kind::eBool, "Compress Arrays", 1, kOff},
    {"Compress_Level", Kind::eInt, "Compress Level", 1, kOff},
    {"Compress_Minsize", Kind::eInt, "Compress MinSize", 1024, kOff},
    {"Embedded_Skipped_Properties", Kind::eString, "Skipped Properties", 0, kOff},
};

constexpr Option k3dsReader[] = {
    {"ReferenceNode", Kind::eBool, "Reference node", 1, kOn},
    {"Texture", Kind::eBool, "Texture", 1, kOn},
    {"Material", Kind::eBool, "Material", 1, kOn},
    {"Animation", Kind::eBool, "Animation", 1, kOn},
    {"Mesh", Kind::eBool, "Mesh", 1, kOn},
    {"Light", Kind::eBool, "Light", 1, kOn},
    {"Camera", Kind::eBool, "Camera", 1, kOn},
    {"AmbientLight", Kind::eBool, "Ambien light", 1, kOn},
    {"Rescaling", Kind::eBool, "Rescaling light", 1, kOn},
    {"Filter", Kind::eBool, "Filter", 1, kOn},
    {"Smoothgroup", Kind::eBool, "Smoothgroup", 1, kOn},
};

constexpr Option kObjReader[] = {
    {"ReferenceNode", Kind::eBool, "Reference Node", 1, kOn},
};

constexpr Option kObjWriter[] = {
    {"Triangulate", Kind::eBool, "Triangulate", 1, kOn},
    {"Deformation", Kind::eBool, "Deformation", 1, kOn},
};

constexpr Option kColladaWriter[] = {
    {"Triangulate", Kind::eBool, "Triangulate", 1, kOn},
    {"SingleMatrix", Kind::eBool, "Single Matrix", 1, kOn},
    {"FrameRate", Kind::eDouble, "Frame Rate", 30.0, kOn},
};

constexpr const char* kDerivationItems[] = {"By layer", "By entity", "By block"};

constexpr Option kDxfReader[] = {
    {"WeldVertices", Kind::eBool, "Weld Vertices", 1, kOn},
    {"ObjectDerivation", Kind::eEnum, "Object Derivation", 0, kOn, Items::eFixedUnique, kDerivationItems},
    {"ReferenceNode", Kind::eBool, "Reference Node", 1, kOn},
};

constexpr Option kDxfWriter[] = {
    {"Deformation", Kind::eBool, "Deformed Models", 1, kOn},
    {"Triangulate", Kind::eBool, "Triangulate", 1, kOn},
};

const DezDataType& TypeOf(Kind kind)
{
    switch (kind)
    {
    case Kind::eBool:
        return DezBoolDT;
    case Kind::eInt:
        return DezIntDT;
    case Kind::eDouble:
        return DezDoubleDT;
    case Kind::eString:
        return DezStringDT;
    case Kind::eEnum:
        return DezEnumDT;
    case Kind::eAlias:
        break;
    }
    return DezAliasDT;
}

// Adds every item of a null-terminated list (read up to its first null or empty
// entry) that the option does not hold yet, in any letter case.
void AddUniqueItems(DezIOSettings& settings, DezProperty& option, const char* const* list)
{
    for (; list && *list && **list; ++list)
        if (!settings.IsEnumExist(option, DezString(*list)))
            option.AddEnumValue(*list);
}

void FillItems(DezIOSettings& settings, DezProperty& option, const Option& row)
{
    switch (row.items)
    {
    case Items::eNone:
        return;
    case Items::eFixed:
        for (const char* item : row.fixed)
            option.AddEnumValue(item);
        return;
    case Items::eFixedUnique:
        for (const char* item : row.fixed)
            if (!settings.IsEnumExist(option, DezString(item)))
                option.AddEnumValue(item);
        return;
    case Items::eVersions:
        AddUniqueItems(settings, option, kDez7WriterVersions);
        AddUniqueItems(settings, option, kDez6WriterVersions);
        return;
    case Items::eLabels:
        AddUniqueItems(settings, option, kDez7WriterUILabels);
        AddUniqueItems(settings, option, kDez6WriterUILabels);
        return;
    case Items::eCompatibility:
        AddUniqueItems(settings, option, kDez7WriterCompatibleDescs);
        AddUniqueItems(settings, option, kDez6WriterCompatibleDescs);
        return;
    }
}

void AddOption(DezIOSettings& settings, const DezProperty& group, const Option& row)
{
    const DezDataType& type = TypeOf(row.kind);
    const bool flag = row.value != 0.0;
    const int integer = static_cast<int>(row.value);
    const double number = row.value;
    const DezString text;
    const void* value = nullptr;
    switch (row.kind)
    {
    case Kind::eBool:
        value = &flag;
        break;
    case Kind::eInt:
    case Kind::eEnum:
    case Kind::eAlias:
        value = &integer;
        break;
    case Kind::eDouble:
        value = &number;
        break;
    case Kind::eString:
        value = &text;
        break;
    }
    DezProperty option = settings.AddProperty(group, row.name, type, row.label, value, row.shown, row.shown, true);
    if (option.IsValid())
        FillItems(settings, option, row);
}

void Fill(DezIOSettings& settings, const Group& spec)
{
    if (spec.buildOnce)
    {
        const DezString path = DezString(spec.parent) + "|" + spec.name;
        if (settings.GetProperty(path.Buffer()).IsValid())
            return;
    }
    const DezProperty parent = settings.GetProperty(spec.parent);
    if (!parent.IsValid())
        return;
    DezProperty group = settings.AddPropertyGroup(parent, spec.name, DezStringDT, spec.label, true, true, true);
    if (!group.IsValid())
        return;
    if (spec.hideAtAdd)
        group.ModifyFlag(DezPropertyFlags::eUIHidden, true);
    for (const Option& row : spec.options)
        AddOption(settings, group, row);
    if (spec.hideAtEnd)
        group.ModifyFlag(DezPropertyFlags::eUIHidden, true);
}

} // namespace

void FillDezReaderIOSettings(DezIOSettings& settings)
{
    Fill(settings, {kImportFileFormat, "Dez", "Dez", kDezReader, true, false, false});
}

void FillDxfReaderIOSettings(DezIOSettings& settings)
{
    Fill(settings, {kImportAdvOpt, "Dxf", "Dxf", kDxfReader, false, true, false});
}

void FillObjReaderIOSettings(DezIOSettings& settings)
{
    Fill(settings, {kImportFileFormat, "Obj", "Obj", kObjReader, false, false, false});
}

void Fill3DSReaderIOSettings(DezIOSettings& settings)
{
    Fill(settings, {kImportFileFormat, "Max_3ds", "3ds Max", k3dsReader, false, false, false});
}

void FillColladaReaderIOSettings(DezIOSettings& /*settings*/) {}

void FillZIPReaderIOSettings(DezIOSettings& /*settings*/) {}

void FillDezWriterIOSettings(DezIOSettings& settings)
{
    Fill(settings, {kExportAdvOpt, "Dez", "DEZ File Format", kDezWriter, true, false, false});
}

void FillDxfWriterIOSettings(DezIOSettings& settings)
{
    Fill(settings, {kExportAdvOpt, "Dxf", "Dxf", kDxfWriter, false, true, false});
}

void FillObjWriterIOSettings(DezIOSettings& settings)
{
    Fill(settings, {kExportFileFormat, "Obj", "Obj", kObjWriter, false, false, false});
}

void FillColladaWriterIOSettings(DezIOSettings& settings)
{
    Fill(settings, {kExportAdvOpt, "Collada", "Collada", kColladaWriter, false, false, true});
}

void FillZIPWriterIOSettings(DezIOSettings& settings)
{
    // The zip writer's group would go below this one; it adds nothing to it.
    (void)settings.GetProperty(kExportFileFormat);
}

void FillOutsidePluginIOSettings(DezIOSettings& /*settings*/) {}

} // namespace diviva
