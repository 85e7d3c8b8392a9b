// The option sets of every built-in reader and writer.
#include "diviva/fileio/3ds/dezformat3ds.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/fileio/dezbuiltinoptions.h"
#include "diviva/fileio/dezformatdescriptor.h"
#include "diviva/fileio/dezkit/dezformatshared.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/fileio/obj/dezformatobj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"

using namespace diviva;

namespace
{

// Runs the fillers directly on one tree, without going through a registry. The DEZ writers' filler
// is called twice, so the tests start from a tree on which it has already been repeated, and a
// doubled group or option would show up in them.
void FillAll(DezIOSettings& s)
{
    // The loop deduces one element type from the braces, so each filler listed has to have the
    // same signature.
    for (auto fill : {FillDezReaderIOSettings, FillDxfReaderIOSettings, FillObjReaderIOSettings,
                      Fill3DSReaderIOSettings, FillColladaReaderIOSettings, FillZIPReaderIOSettings,
                      // registered by both DEZ writers
                      FillDezWriterIOSettings, FillDezWriterIOSettings, FillDxfWriterIOSettings,
                      FillObjWriterIOSettings, FillColladaWriterIOSettings, FillZIPWriterIOSettings,
                      FillOutsidePluginIOSettings})
        fill(s);
}

// Gives each test a tree that FillAll has already filled. The settings object is created under the
// manager and is not destroyed separately; the destructor destroys the manager alone.
struct Options : ::testing::Test
{
    Options()
    {
        manager = DezManager::Create();
        settings = DezIOSettings::Create(manager, "IOSRoot");
        FillAll(*settings);
    }
    ~Options() override { manager->Destroy(); }

    // Lists the names of the direct children by following the sibling chain from the first child.
    // The tests compare the result as a vector, so order and duplicates count.
    std::vector<std::string> Children(const char* path) const
    {
        std::vector<std::string> names;
        const DezProperty parent = settings->GetProperty(path);
        for (DezProperty p = parent.GetChild(); p.IsValid(); p = p.GetSibling())
            names.push_back(p.GetName().Buffer());
        return names;
    }

    // Lists the texts of an enum option. An item's position is the number stored as the option's
    // value, so a default of 0 means the first text in the list.
    std::vector<std::string> Items(const char* path) const
    {
        std::vector<std::string> items;
        const DezProperty p = settings->GetProperty(path);
        for (int i = 0; i < p.GetEnumCount(); ++i)
            items.push_back(p.GetEnumValue(i));
        return items;
    }

    DezManager* manager = nullptr;
    DezIOSettings* settings = nullptr;
};

// What is expected of a group itself. Its hidden flag is independent of its options: the Dxf
// groups are hidden, while the options inside them are marked as shown.
struct GroupRow
{
    const char* path;
    const char* label;
    bool hidden;
};

// Every group the option sets add.
const GroupRow kGroups[] = {
    {"Import|AdvOptGrp|FileFormat|Dez", "Dez", false},
    {"Import|AdvOptGrp|Dxf", "Dxf", true},
    {"Import|AdvOptGrp|FileFormat|Obj", "Obj", false},
    {"Import|AdvOptGrp|FileFormat|Max_3ds", "3ds Max", false},
    {"Export|AdvOptGrp|Dez", "DEZ File Format", false},
    {"Export|AdvOptGrp|Dxf", "Dxf", true},
    {"Export|AdvOptGrp|FileFormat|Obj", "Obj", false},
    {"Export|AdvOptGrp|Collada", "Collada", true},
};

// One expected option. A single double serves for all types but strings, because the test reads
// them through GetDoubleProp: 1 stands for a Bool that is on, 0 for an enum's first item, 1024 for
// the integer Compress_Minsize and 30.0 for FrameRate.
struct OptionRow
{
    const char* name; // below the group of the block it sits in
    const char* type;
    const char* label;
    double value; // bool, int, enum index or double; strings are empty
    bool shown;   // visible and savable
};

// A group with its options. The full path is the group, a bar and the option's name, for example
// "Export|AdvOptGrp|Dez|Compress_Level".
struct Block
{
    const char* group;
    std::vector<OptionRow> options; // in the order they are added
};

// The expected tree, built on the first call and shared afterwards. Labels are compared letter for
// letter, so differences such as "Global Settings" on import and "Global settings" on export are
// part of what is checked. An option added to a filler needs a row here at the same position.
const std::vector<Block>& Blocks()
{
    static const std::vector<Block> blocks = {
        {"Import|AdvOptGrp|FileFormat|Dez",
         {{"Current_Take_Name", "KString", "Current Take Name", 0, false},
          {"Model", "Bool", "Model", 1, false},
          {"Texture", "Bool", "Texture", 1, false},
          {"Material", "Bool", "Material", 1, false},
          {"Link", "Bool", "Link", 1, false},
          {"Shape", "Bool", "Shape", 1, false},
          {"Gobo", "Bool", "Gobo", 1, false},
          {"Audio", "Bool", "Audio", 1, false},
          {"Animation", "Bool", "Animation", 1, false},
          {"Character", "Bool", "Character", 1, false},
          {"Global_Settings", "Bool", "Global Settings", 1, false},
          {"Pivot", "Bool", "Pivot", 1, false},
          {"Merge_Layer_and_Timewarp", "Bool", "Merge Layer and Timewarp", 0, false},
          {"Template", "Bool", "Template", 0, false},
          {"Constraint", "Bool", "Constraint", 1, false},
          {"ExtractEmbeddedData", "Bool", "ExtractEmbeddedData", 1, false},
          {"Password_Enable", "Bool", "Password Enable", 0, false},
          {"Password", "KString", "Password", 0, false},
          {"Model_Count", "Integer", "Model Count", 0, false},
          {"Device_Count", "Integer", "Device Count", 0, false},
          {"Character_Count", "Integer", "Character Count", 0, false},
          {"Actor_Count", "Integer", "Actor Count", 0, false},
          {"Constraint_Count", "Integer", "Constraint Count", 0, false},
          {"Media_Count", "Integer", "Media Count", 0, false},
          {"RelaxedDezCheck", "Bool", "RelaxedDezCheck", 0, false},
          {"KeepProducerCamSrcObj", "Bool", "KeepProducerCamSrcObj", 0, false}}},
        {"Export|AdvOptGrp|Dez",
         {{"AsciiDez", "Enum", "Type", 0, true},
          {"ExportFileVersion", "Alias", "Version", 0, true},
          {"VersionsUIAlias", "Enum", "Labels", 0, false},
          {"VersionsCompDescriptions", "Enum", "Desc", 0, false},
          {"Model", "Bool", "Model", 1, false},
          {"Texture", "Bool", "Texture", 1, false},
          {"Material", "Bool", "Material", 1, false},
          {"Shape", "Bool", "Shape", 1, false},
          {"Gobo", "Bool", "Gobo", 1, false},
          {"Audio", "Bool", "Audio", 1, false},
          {"Animation", "Bool", "Animation", 1, false},
          {"Character", "Bool", "Character", 1, false},
          {"Global_Settings", "Bool", "Global settings", 1, false},
          {"Pivot", "Bool", "Pivot", 1, false},
          {"Template", "Bool", "Template", 0, false},
          {"Constraint", "Bool", "Constraint", 1, false},
          {"EMBEDDED", "Bool", "Embedded", 0, false},
          {"Password_Enable", "Bool", "Password Enable", 0, false},
          {"Password", "KString", "Password", 0, false},
          {"COLLAPSE EXTERNALS", "Bool", "Collapse Externals", 1, false},
          {"Compress_Arrays", "Bool", "Compress Arrays", 1, false},
          {"Compress_Level", "Integer", "Compress Level", 1, false},
          {"Compress_Minsize", "Integer", "Compress MinSize", 1024, false},
          {"Embedded_Skipped_Properties", "KString", "Skipped Properties", 0, false}}},
        {"Import|AdvOptGrp|FileFormat|Max_3ds",
         {{"ReferenceNode", "Bool", "Reference node", 1, true},
          {"Texture", "Bool", "Texture", 1, true},
          {"Material", "Bool", "Material", 1, true},
          {"Animation", "Bool", "Animation", 1, true},
          {"Mesh", "Bool", "Mesh", 1, true},
          {"Light", "Bool", "Light", 1, true},
          {"Camera", "Bool", "Camera", 1, true},
          {"AmbientLight", "Bool", "Ambien light", 1, true},
          {"Rescaling", "Bool", "Rescaling light", 1, true},
          {"Filter", "Bool", "Filter", 1, true},
          {"Smoothgroup", "Bool", "Smoothgroup", 1, true}}},
        {"Import|AdvOptGrp|FileFormat|Obj", {{"ReferenceNode", "Bool", "Reference Node", 1, true}}},
        {"Export|AdvOptGrp|FileFormat|Obj",
         {{"Triangulate", "Bool", "Triangulate", 1, true}, {"Deformation", "Bool", "Deformation", 1, true}}},
        {"Export|AdvOptGrp|Collada",
         {{"Triangulate", "Bool", "Triangulate", 1, true},
          {"SingleMatrix", "Bool", "Single Matrix", 1, true},
          {"FrameRate", "Number", "Frame Rate", 30.0, true}}},
        {"Import|AdvOptGrp|Dxf",
         {{"WeldVertices", "Bool", "Weld Vertices", 1, true},
          {"ObjectDerivation", "Enum", "Object Derivation", 0, true},
          {"ReferenceNode", "Bool", "Reference Node", 1, true}}},
        {"Export|AdvOptGrp|Dxf",
         {{"Deformation", "Bool", "Deformed Models", 1, true}, {"Triangulate", "Bool", "Triangulate", 1, true}}},
    };
    return blocks;
}

// The eight DEZ 7 versions followed by the three DEZ 6 ones, in the order of the enum's items. The
// first, DEZ202000, is therefore the default at index 0.
const std::vector<std::string> kVersions = {"DEZ202000", "DEZ201900", "DEZ201800", "DEZ201600",
                                            "DEZ201400", "DEZ201300", "DEZ201200", "DEZ201100",
                                            "DEZ201000", "DEZ200900", "DEZ200611"};

} // namespace

// Checks each row on its own first, then the names of the whole block, then the groups. The nested
// traces put the group and the option into a failure message, since the same option names occur in
// several groups.
TEST_F(Options, EveryOptionHasItsTypeLabelDefaultAndFlagsInOrder)
{
    for (const Block& block : Blocks())
    {
        SCOPED_TRACE(block.group);
        std::vector<std::string> expectedNames;
        for (const OptionRow& row : block.options)
        {
            SCOPED_TRACE(row.name);
            expectedNames.push_back(row.name);
            const std::string path = std::string(block.group) + "|" + row.name;
            const DezProperty p = settings->GetProperty(path.c_str());
            // Ends the test at the first missing option, because the checks below read from the
            // property.
            ASSERT_TRUE(p.IsValid());
            EXPECT_STREQ(p.GetPropertyDataType().GetName(), row.type);
            EXPECT_STREQ(p.GetLabel().Buffer(), row.label);
            // Visible and savable go together in these sets: an option that is not shown must
            // carry both the hidden and the not-savable flag.
            EXPECT_EQ(p.GetFlag(DezPropertyFlags::eUIHidden), !row.shown);
            EXPECT_EQ(p.GetFlag(DezPropertyFlags::eNotSavable), !row.shown);
            EXPECT_FALSE(p.GetFlag(DezPropertyFlags::eUIDisabled));
            EXPECT_FALSE(p.GetFlag(DezPropertyFlags::eUIGroup));
            // Both fallbacks are values that no row expects, "unset" for strings and -99 for
            // numbers, so a read that falls back cannot pass for a real default.
            if (std::strcmp(row.type, "KString") == 0)
                EXPECT_STREQ(settings->GetStringProp(path.c_str(), "unset").Buffer(), "");
            else
                EXPECT_DOUBLE_EQ(settings->GetDoubleProp(path.c_str(), -99.0), row.value);
        }
        // The loop above finds missing options; comparing the whole list also catches extra ones,
        // duplicates and a changed order.
        EXPECT_EQ(Children(block.group), expectedNames);
    }
    for (const GroupRow& group : kGroups)
    {
        SCOPED_TRACE(group.path);
        const DezProperty p = settings->GetProperty(group.path);
        ASSERT_TRUE(p.IsValid());
        EXPECT_STREQ(p.GetLabel().Buffer(), group.label);
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eUIGroup));
        EXPECT_EQ(p.GetFlag(DezPropertyFlags::eUIHidden), group.hidden);
        // A group stays savable even where its options are not, as with the DEZ import group,
        // whose options are all marked not savable.
        EXPECT_FALSE(p.GetFlag(DezPropertyFlags::eNotSavable));
    }
}

TEST_F(Options, EnumItemsAndTheirTexts)
{
    EXPECT_EQ(Items("Export|AdvOptGrp|Dez|AsciiDez"), (std::vector<std::string>{"Binary", "ASCII"}));
    EXPECT_EQ(Items("Export|AdvOptGrp|Dez|ExportFileVersion"), kVersions);
    // The labels run parallel to the versions, so an index picks matching entries from both: index
    // 3 is DEZ201600 and "DEZ 2016/2017", index 10 is DEZ200611 and "DEZ 2006".
    EXPECT_EQ(Items("Export|AdvOptGrp|Dez|VersionsUIAlias"),
              (std::vector<std::string>{"DEZ 2020", "DEZ 2019", "DEZ 2018", "DEZ 2016/2017", "DEZ 2014/2015",
                                        "DEZ 2013", "DEZ 2012", "DEZ 2011", "DEZ 2010", "DEZ 2009",
                                        "DEZ 2006"}));
    const std::vector<std::string> descs = Items("Export|AdvOptGrp|Dez|VersionsCompDescriptions");
    // Eight DEZ 7 texts plus three for DEZ 6. It is asserted because the checks below index up to
    // 10; index 8 is the first DEZ 6 entry.
    ASSERT_EQ(descs.size(), 11u);
    EXPECT_EQ(descs[0], "Compatible with Duvevevo 2020 applications/DEZ plug-ins");
    EXPECT_EQ(descs[3], "Compatible with Duvevevo 2016/2017 applications/DEZ plug-ins");
    EXPECT_EQ(descs[8], "Compatible with Duvevevo 2010 applications/DEZ plug-ins and VodoveZuzarav 2009");
    EXPECT_EQ(descs[10], "Compatible with Duvevevo 2006 DEZ plug-ins and VodoveZuzarav 7.5, 7.0 and 6.0");
    EXPECT_EQ(Items("Import|AdvOptGrp|Dxf|ObjectDerivation"),
              (std::vector<std::string>{"By layer", "By entity", "By block"}));

    // A DezString as the fallback makes GetEnumProp return the item's text, where an int fallback
    // gives its index. "?" is not an item, so falling back would show.
    EXPECT_STREQ(settings->GetEnumProp("Export|AdvOptGrp|Dez|ExportFileVersion", DezString("?")).Buffer(),
                 "DEZ202000");
    EXPECT_STREQ(settings->GetEnumProp("Import|AdvOptGrp|Dxf|ObjectDerivation", DezString("?")).Buffer(),
                 "By layer");
}

TEST_F(Options, FillingAgainKeepsOneGroupAndReappliesDefaults)
{
    // Three values are moved away from their defaults of 1, 0 and true. The first lies in a DEZ
    // group and must survive the second filling; the other two belong to fillers that set their
    // defaults again.
    settings->SetIntProp("Export|AdvOptGrp|Dez|Compress_Level", 9);
    settings->SetEnumProp("Import|AdvOptGrp|Dxf|ObjectDerivation", 2);
    settings->SetBoolProp("Export|AdvOptGrp|Collada|Triangulate", false);
    // The child lists are recorded before the second filling, so that anything it adds shows as a
    // difference.
    const std::vector<std::string> exportGroups = Children("Export|AdvOptGrp");
    const std::vector<std::string> fileFormat = Children("Export|AdvOptGrp|FileFormat");
    FillAll(*settings);

    // The DEZ groups are built once: a changed value stays.
    EXPECT_EQ(settings->GetIntProp("Export|AdvOptGrp|Dez|Compress_Level", -1), 9);
    EXPECT_EQ(Items("Export|AdvOptGrp|Dez|ExportFileVersion"), kVersions);
    EXPECT_EQ(Children("Export|AdvOptGrp"), exportGroups);
    // The comparison with the earlier list shows just that the second filling added no group.
    // Counting also shows that the first one, which runs the DEZ writers' filler twice, made a
    // single "Dez" group.
    int dezGroups = 0;
    for (const std::string& name : exportGroups)
        dezGroups += name == "Dez";
    EXPECT_EQ(dezGroups, 1);
    // The zip writer's filler adds nothing below the group it looks up.
    EXPECT_EQ(Children("Export|AdvOptGrp|FileFormat"), fileFormat);

    // The other fillers re-apply their defaults without duplicating items.
    EXPECT_EQ(settings->GetEnumProp("Import|AdvOptGrp|Dxf|ObjectDerivation", -1), 0);
    // Three items and not six: the filler ran twice on this tree, and the items must not pile up.
    EXPECT_EQ(Items("Import|AdvOptGrp|Dxf|ObjectDerivation").size(), 3u);
    // The fallback is false, the value set above, so true can come only from the default being
    // applied again.
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Collada|Triangulate", false));
}

// Every path a built-in format's descriptor lists is an option (or, for a path ending
// in "|", a group) of the tree the registry's option sets build; so is every path named
// in the framework's option-path header, read from the header itself so that a
// constant added there is checked too.
TEST_F(Options, EveryNamedOptionPathIsDefined)
{
    // A second tree, filled through the manager and so through the registered formats. Unlike
    // FillAll, this also shows that the formats are connected to their option sets.
    DezIOSettings* tree = DezIOSettings::Create(manager, "Registered");
    manager->FillIOSettingsForReadersRegistered(*tree);
    manager->FillIOSettingsForWritersRegistered(*tree);
    // Takes the path by value because it cuts off a final bar: "Import|AdvOptGrp|Dxf|" is looked
    // up as "Import|AdvOptGrp|Dxf". The check for an empty path is needed because back() must not
    // be called on an empty string.
    const auto defined = [tree](std::string path) {
        if (!path.empty() && path.back() == '|')
            path.pop_back();
        return tree->GetProperty(path.c_str()).IsValid();
    };
    size_t listed = 0;
    for (const DezFormatDescriptor* format : DezBuiltInFormats())
        for (const char* path : format->mOptionPaths)
        {
            ++listed;
            // A descriptor may have no reader extension, and a null pointer must not be streamed,
            // so an empty text takes its place in the message.
            EXPECT_TRUE(defined(path)) << (format->mReaderExtension ? format->mReaderExtension : "") << " " << path;
        }
    // Without a lower bound the loops would also pass if the descriptors listed no paths at all.
    EXPECT_GT(listed, 60u);

    // The header is opened when the test runs, so the source tree has to be present next to the
    // test data folder.
    std::ifstream header(DIVIVA_TESTDATA "/../diviva/fileio/dezoptionpaths.h");
    ASSERT_TRUE(header.good());
    std::stringstream text;
    text << header.rdbuf();
    // Captures the constant's name and its path. The gap after the equals sign may hold a line
    // break, so a value on the next line is found too. The value has to be a single literal
    // followed directly by the semicolon; a constant written in another form is not matched and so
    // not checked.
    const std::regex constant(R"(inline constexpr const char\* (k\w+) =\s*"([^"]*)\";)");
    // Paths read with a default where the tree lacks them, and why no option set adds them.
    const std::set<std::string> notFilled = {
        "kImportCurveFilterCstKeyRedRPrec", // the import tree has no constant-key reducer group
        "kImportMotionASFSceneOwned",       // the outside motion plug-ins' own options
        "kImportMotionFrameRate",
        "kExportMotionASFSceneOwned",
        "kExportMotionFrameRate",
    };
    size_t skipped = 0;
    int count = 0;
    // Kept in a named variable because the regex iterators and their matches point into the
    // string, which has to outlive the loop.
    const std::string source = text.str();
    // A default-constructed iterator is the end mark, which the running one equals once no match
    // is left.
    for (std::sregex_iterator m(source.begin(), source.end(), constant), end; m != end; ++m)
    {
        ++count;
        const std::string name = (*m)[1];
        if (notFilled.count(name))
        {
            // Counted so that the last check can tell when a listed name has no constant in the
            // header any more.
            ++skipped;
            continue;
        }
        EXPECT_TRUE(defined((*m)[2])) << name << " " << (*m)[2];
    }
    // Guards against a pattern that no longer fits the way the header is written, in which case
    // the loop would check little or nothing and still pass.
    EXPECT_GT(count, 40);
    EXPECT_EQ(skipped, notFilled.size()); // every exception still names a constant
}

// The path the program adds before an import is the one no DEZ option set defines, so
// the DEZ descriptors leave it out of their lists.
TEST_F(Options, TheShapeTargetOptionIsLeftToTheProgram)
{
    // FillAll has run on this tree, so a missing path means that none of the option sets adds it.
    EXPECT_FALSE(settings->GetProperty(kImportDezShapeTargetsAsStored).IsValid());
    // Compares the text and not the address, so the path would be found even if the list spelled
    // it out in a literal of its own.
    for (const char* path : kDezOptionPaths)
        EXPECT_STRNE(path, kImportDezShapeTargetsAsStored);
}
