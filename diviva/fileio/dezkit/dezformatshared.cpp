/*
 * Holds the version names of the two DEZ writer generations and the option tables from which the
 * settings of the DEZ readers and writers are built. Each fill function hands one table, with its
 * parent path and group names, to DezFillOptionGroup, which puts the options into the given
 * settings. The writer table takes its version choices from the name lists, DEZ 7 first and DEZ 6
 * after it. Names, labels and descriptions are matched by position alone, so the lists have to
 * change together.
 */
#include "diviva/fileio/dezkit/dezformatshared.h"

#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezoptionpaths.h"

namespace diviva
{

// The header declares these arrays without a bound, so the closing null is what marks their end. A
// new version goes in at the same position in all three DEZ 7 lists.
const char* const kDez7WriterVersions[] = {"DEZ202000", "DEZ201900", "DEZ201800", "DEZ201600", "DEZ201400",
                                           "DEZ201300", "DEZ201200", "DEZ201100", nullptr};
// One version can stand for two years: position 3 is "DEZ201600" above and "DEZ 2016/2017" here.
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
// In the joined choices these follow the eight DEZ 7 entries at 0 to 7, so "DEZ201000" is number 8
// and "DEZ200611" number 10. Adding a DEZ 7 version moves them all up by one.
const char* const kDez6WriterVersions[] = {"DEZ201000", "DEZ200900", "DEZ200611", nullptr};
const char* const kDez6WriterUILabels[] = {"DEZ 2010", "DEZ 2009", "DEZ 2006", nullptr};
const char* const kDez6WriterCompatibleDescs[] = {
    "Compatible with Duvevevo 2010 applications/DEZ plug-ins and VodoveZuzarav 2009",
    "Compatible with Duvevevo 2009 applications/DEZ plug-ins",
    "Compatible with Duvevevo 2006 DEZ plug-ins and VodoveZuzarav 7.5, 7.0 and 6.0",
    nullptr};

namespace
{

// Names for the fifth column of the option rows. Only "AsciiDez" and "ExportFileVersion" in the
// writer table use kOn.
constexpr bool kOn = true;
constexpr bool kOff = false;

// The first column is the option's name and the third its label, which may differ, as
// "Current_Take_Name" and "Current Take Name" do. The count rows hold 0 until a reader fills them
// in.
constexpr DezOptionRow kDezReader[] = {
    {"Current_Take_Name", EDezOptionKind::eString, "Current Take Name", 0, kOff},
    {"Model", EDezOptionKind::eBool, "Model", 1, kOff},
    {"Texture", EDezOptionKind::eBool, "Texture", 1, kOff},
    {"Material", EDezOptionKind::eBool, "Material", 1, kOff},
    {"Link", EDezOptionKind::eBool, "Link", 1, kOff},
    {"Shape", EDezOptionKind::eBool, "Shape", 1, kOff},
    {"Gobo", EDezOptionKind::eBool, "Gobo", 1, kOff},
    {"Audio", EDezOptionKind::eBool, "Audio", 1, kOff},
    {"Animation", EDezOptionKind::eBool, "Animation", 1, kOff},
    {"Character", EDezOptionKind::eBool, "Character", 1, kOff},
    {"Global_Settings", EDezOptionKind::eBool, "Global Settings", 1, kOff},
    {"Pivot", EDezOptionKind::eBool, "Pivot", 1, kOff},
    {"Merge_Layer_and_Timewarp", EDezOptionKind::eBool, "Merge Layer and Timewarp", 0, kOff},
    {"Template", EDezOptionKind::eBool, "Template", 0, kOff},
    {"Constraint", EDezOptionKind::eBool, "Constraint", 1, kOff},
    {"ExtractEmbeddedData", EDezOptionKind::eBool, "ExtractEmbeddedData", 1, kOff},
    {"Password_Enable", EDezOptionKind::eBool, "Password Enable", 0, kOff},
    {"Password", EDezOptionKind::eString, "Password", 0, kOff},
    {"Model_Count", EDezOptionKind::eInt, "Model Count", 0, kOff},
    {"Device_Count", EDezOptionKind::eInt, "Device Count", 0, kOff},
    {"Character_Count", EDezOptionKind::eInt, "Character Count", 0, kOff},
    {"Actor_Count", EDezOptionKind::eInt, "Actor Count", 0, kOff},
    {"Constraint_Count", EDezOptionKind::eInt, "Constraint Count", 0, kOff},
    {"Media_Count", EDezOptionKind::eInt, "Media Count", 0, kOff},
    {"RelaxedDezCheck", EDezOptionKind::eBool, "RelaxedDezCheck", 0, kOff},
    {"KeepProducerCamSrcObj", EDezOptionKind::eBool, "KeepProducerCamSrcObj", 0, kOff},
};

// The position is the option's value: the 0 in the "AsciiDez" row means "Binary". Swapping the
// items would turn the meaning of the number around.
constexpr const char* kAsciiItems[] = {"Binary", "ASCII"};
// These three have to name the generations in the same order, since a position in the joined
// versions is also used for labels and descriptions. Position 9 passes the eight DEZ 7 entries and
// gives "DEZ200900", "DEZ 2009" and the 2009 text.
constexpr const char* const* kVersionLists[] = {kDez7WriterVersions, kDez6WriterVersions};
constexpr const char* const* kLabelLists[] = {kDez7WriterUILabels, kDez6WriterUILabels};
constexpr const char* const* kCompatibilityLists[] = {kDez7WriterCompatibleDescs, kDez6WriterCompatibleDescs};

// A row with eFixed names its items directly. A row with eLists leaves that column as {} and names
// the lists in the next one, so the empty braces are needed to keep the columns in place.
constexpr DezOptionRow kDezWriter[] = {
    {"AsciiDez", EDezOptionKind::eEnum, "Type", 0, kOn, EDezOptionItems::eFixed, kAsciiItems},
    {"ExportFileVersion", EDezOptionKind::eAlias, "Version", 0, kOn, EDezOptionItems::eLists, {}, kVersionLists},
    {"VersionsUIAlias", EDezOptionKind::eEnum, "Labels", 0, kOff, EDezOptionItems::eLists, {}, kLabelLists},
    {"VersionsCompDescriptions", EDezOptionKind::eEnum, "Desc", 0, kOff, EDezOptionItems::eLists, {}, kCompatibilityLists},
    {"Model", EDezOptionKind::eBool, "Model", 1, kOff},
    {"Texture", EDezOptionKind::eBool, "Texture", 1, kOff},
    {"Material", EDezOptionKind::eBool, "Material", 1, kOff},
    {"Shape", EDezOptionKind::eBool, "Shape", 1, kOff},
    {"Gobo", EDezOptionKind::eBool, "Gobo", 1, kOff},
    {"Audio", EDezOptionKind::eBool, "Audio", 1, kOff},
    {"Animation", EDezOptionKind::eBool, "Animation", 1, kOff},
    {"Character", EDezOptionKind::eBool, "Character", 1, kOff},
    {"Global_Settings", EDezOptionKind::eBool, "Global settings", 1, kOff},
    {"Pivot", EDezOptionKind::eBool, "Pivot", 1, kOff},
    {"Template", EDezOptionKind::eBool, "Template", 0, kOff},
    {"Constraint", EDezOptionKind::eBool, "Constraint", 1, kOff},
    {"EMBEDDED", EDezOptionKind::eBool, "Embedded", 0, kOff},
    {"Password_Enable", EDezOptionKind::eBool, "Password Enable", 0, kOff},
    {"Password", EDezOptionKind::eString, "Password", 0, kOff},
    {"COLLAPSE EXTERNALS", EDezOptionKind::eBool, "Collapse Externals", 1, kOff},
    {"Compress_Arrays", EDezOptionKind::eBool, "Compress Arrays", 1, kOff},
    {"Compress_Level", EDezOptionKind::eInt, "Compress Level", 1, kOff},
    {"Compress_Minsize", EDezOptionKind::eInt, "Compress MinSize", 1024, kOff},
    {"Embedded_Skipped_Properties", EDezOptionKind::eString, "Skipped Properties", 0, kOff},
};

} // namespace

// DezGenerationDescriptor stores this function's address in the descriptor of each generation, so
// its signature has to fit that field.
void FillDezReaderIOSettings(DezIOSettings& settings)
{
    DezFillOptionGroup(settings, {kImportFileFormat, "Dez", "Dez", kDezReader, true, false, false});
}

// A generation's descriptor refers to this function only if it has writer entries; otherwise the
// field is null. The group differs from the reader's in parent path, label and table, while the
// three flags are the same.
void FillDezWriterIOSettings(DezIOSettings& settings)
{
    DezFillOptionGroup(settings, {kExportAdvOpt, "Dez", "DEZ File Format", kDezWriter, true, false, false});
}

} // namespace diviva
