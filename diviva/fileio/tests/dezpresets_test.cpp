/*
 * Checks how a settings tree is written to XML preset files and read back, and how the XML node
 * helpers treat bad input. Tree builds the same settings tree on every call, Savable flattens one
 * into pairs of path and property, and Value turns a property into text, so two trees can be
 * compared pair by pair. A test either writes with one tree and reads into another, or puts
 * handwritten XML at the fixture's path with Write and reads that. The last test works on bare
 * libxml2 nodes and needs no fixture.
 */
#include "diviva/fileio/deziosettingsxml.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezpath.h"

using namespace diviva;

namespace
{

// Value prints one '+' or '-' for each entry in this order, so the round trip compares just the
// flags listed here.
constexpr uint32_t kUIFlags[] = {DezPropertyFlags::eUIHidden,   DezPropertyFlags::eUIDisabled,
                                 DezPropertyFlags::eUIGroup,    DezPropertyFlags::eUIBoolGroup,
                                 DezPropertyFlags::eUIExpanded, DezPropertyFlags::eUIPanel};

// GoogleTest builds a new fixture object for each test, so every test has its own manager and its
// own folder.
struct Presets : ::testing::Test
{
    Presets()
    {
        manager = DezManager::Create();
        std::string templText = ::testing::TempDir() + "iofwxmlXXXXXX";
        char* templ = templText.data();
        folder = mkdtemp(templ);
        path = folder + "/preset.xml";
    }
    ~Presets() override
    {
        manager->Destroy();
        // The single quotes keep a folder name with spaces as one shell argument.
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    // A tree with a test group holding one option of every written value type.
    DezIOSettings* Tree(const char* name = "IOSRoot")
    {
        DezIOSettings* s = DezIOSettings::Create(manager, name);
        DezProperty group = s->AddPropertyGroup(s->GetProperty("Import|AdvOptGrp"), "Test", DezStringDT, "Test");
        const DezTime time(141120000LL * 3);
        s->AddProperty(group, "When", DezTimeDT, "When", &time);
        const double lo = -2, hi = 40;
        // Other tests rely on these numbers: 4 is what an untouched Count reads, and the limits
        // appear in the file as min="-2" and max="40".
        const int count = 4;
        s->AddPropertyMinMax(group, "Count", DezIntDT, "Count", &count, &lo, &hi);
        const double scale = 0.5;
        s->AddPropertyMinMax(group, "Scale", DezDoubleDT, "Scale", &scale, &lo, &hi);
        return s;
    }

    // Every savable option and group below savable groups, by path.
    static std::vector<std::pair<std::string, DezProperty>> Savable(DezIOSettings* s)
    {
        // Walks the tree with an explicit stack. For children A and B the result is A, B, then
        // what lies below B, then what lies below A. The order depends on the tree alone, so equal
        // trees give lists that can be compared by index.
        std::vector<std::pair<std::string, DezProperty>> out;
        std::vector<std::pair<std::string, DezProperty>> stack{{"", s->mRootProperty}};
        while (!stack.empty())
        {
            // The pair is copied, because pop_back would leave a reference dangling.
            auto [prefix, p] = stack.back();
            stack.pop_back();
            for (DezProperty c = p.GetChild(); c.IsValid(); c = c.GetSibling())
            {
                // Skipping here also drops everything below the child, since it never reaches the
                // stack.
                if (c.GetFlag(DezPropertyFlags::eNotSavable))
                    continue;
                // The root adds no name of its own, so paths start as "Import" and go on as
                // "Import|AdvOptGrp", the form GetProperty takes.
                const std::string name = prefix + (prefix.empty() ? "" : "|") + c.GetName().Buffer();
                out.emplace_back(name, c);
                stack.emplace_back(name, c);
            }
        }
        return out;
    }

    // Builds one comparable text from value, flags, enum entries and limits. A Count of 7 with
    // only the hidden flag set gives "7+----- min -2 max 40". A type without a branch below adds
    // no value, but its flags still count.
    static std::string Value(const DezProperty& p)
    {
        const DezDataType type = p.GetPropertyDataType();
        std::ostringstream s;
        if (type == DezBoolDT || type == DezIntDT || type == DezEnumDT || type == DezAliasDT)
        {
            int v = 0;
            p.Get(&v, eDezInt);
            s << v;
        }
        else if (type == DezDoubleDT)
        {
            double v = 0;
            p.Get(&v, eDezDouble);
            // The stream follows the C++ locale, which setlocale does not change, so this text has
            // a decimal point even while the C locale uses a comma.
            s << v;
        }
        else if (type == DezTimeDT)
        {
            DezTime v;
            p.Get(&v, eDezTime);
            s << v.Get();
        }
        else if (type == DezStringDT || type == DezWarningDT)
        {
            DezString v;
            p.Get(&v, eDezString);
            s << v.Buffer();
        }
        for (uint32_t flag : kUIFlags)
            s << (p.GetFlag(flag) ? '+' : '-');
        for (int i = 0; i < p.GetEnumCount(); ++i)
            s << '/' << p.GetEnumValue(i);
        if (p.HasMinLimit())
            s << " min " << p.GetMinLimit();
        if (p.HasMaxLimit())
            s << " max " << p.GetMaxLimit();
        return s.str();
    }

    std::string File() const
    {
        // A file that cannot be opened gives an empty string.
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read. Earlier content of the file is replaced.
    void Write(const std::string& text) const { std::ofstream(path) << text; }

    DezManager* manager;
    std::string folder, path;
};

} // namespace

TEST_F(Presets, WriteThenReadRestoresEverySavableValueAndFlag)
{
    // Under a locale with a decimal comma, numbers stay in the C form.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    // When this locale is not installed the call changes nothing, and the test runs under the
    // locale already in force.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    DezIOSettings* source = Tree();
    int changed = 0;
    // Each p is a handle onto the option inside source, so the changes below reach the tree that
    // gets written.
    for (auto& [name, p] : Savable(source))
    {
        const DezDataType type = p.GetPropertyDataType();
        if (type == DezBoolDT)
        {
            bool v = false;
            p.Get(&v, eDezBool);
            // Inverting gives a value that differs from the default, whichever that is.
            v = !v;
            p.Set(&v, eDezBool, true);
        }
        else if (type == DezIntDT)
        {
            // Lies within Count's limits of -2 to 40 and differs from its default of 4.
            const int v = 7;
            p.Set(&v, eDezInt, true);
        }
        else if (type == DezDoubleDT)
        {
            // Has a fraction, so a number written by locale would show up as 12,25.
            const double v = 12.25;
            p.Set(&v, eDezDouble, true);
        }
        else if (type == DezTimeDT)
        {
            const DezTime v(141120000LL * 65);
            p.Set(&v, eDezTime, true);
        }
        else if (type == DezStringDT && !p.GetFlag(DezPropertyFlags::eUIGroup))
        {
            // Holds the characters that XML must escape, both kinds of quote and a two-byte UTF-8
            // letter. The space before b also ends the \xA9 escape, as b is a hex digit itself.
            // Groups are left out because the file keeps no value for them.
            const DezString v("a<&>\"'\xC3\xA9 b");
            p.Set(&v, eDezString, true);
        }
        else if ((type == DezEnumDT || type == DezAliasDT) && p.GetEnumCount() > 1)
        {
            // Picks the last entry, for example index 2 of 3. With a single entry there would be
            // no other choice to make.
            const int v = p.GetEnumCount() - 1;
            p.Set(&v, eDezInt, true);
        }
        // "Expanded" is kept for groups only.
        if (p.GetFlag(DezPropertyFlags::eUIGroup))
            p.ModifyFlag(DezPropertyFlags::eUIExpanded, !p.GetFlag(DezPropertyFlags::eUIExpanded));
        // Toggled on groups too, so the flag has to survive in both states.
        p.ModifyFlag(DezPropertyFlags::eUIHidden, !p.GetFlag(DezPropertyFlags::eUIHidden));
        ++changed;
    }
    // Guards against a nearly empty tree, for which the comparison below would prove little.
    ASSERT_GT(changed, 50);
    ASSERT_TRUE(source->WriteXMLFile(path.c_str()));

    // A second tree starts from the defaults, so changed values found in it must have come from
    // the file.
    DezIOSettings* target = Tree();
    ASSERT_TRUE(target->ReadXMLFile(path.c_str()));
    std::setlocale(LC_ALL, old.c_str());
    const auto expected = Savable(source);
    const auto actual = Savable(target);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // A differing name means the two walks are out of step, so the test stops. A differing
        // value lets the loop go on and report the others as well.
        ASSERT_EQ(actual[i].first, expected[i].first);
        EXPECT_EQ(Value(actual[i].second), Value(expected[i].second)) << expected[i].first;
    }

    const std::string text = File();
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // file begins.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<IOSRoot ", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("v=\"12.25\""), std::string::npos);
    EXPECT_EQ(text.find("Current_Take_Name"), std::string::npos); // not savable
    EXPECT_EQ(text.find("Compress_Level"), std::string::npos);
    EXPECT_NE(text.find("<ExportFileVersion "), std::string::npos);
    // The exit code is also nonzero when xmllint is not installed, so the test needs that tool.
    EXPECT_EQ(std::system(("xmllint --noout --encode UTF-8 '" + path + "' > /dev/null 2>&1").c_str()), 0);
}

TEST_F(Presets, ElementsApplyOnlyToExistingOptions)
{
    DezIOSettings* s = Tree();
    // Set beforehand, so that the file's UIH="true" can be seen to clear the flag.
    s->SetFlag("Import|AdvOptGrp|Test|Count", DezPropertyFlags::eUIHidden, true);
    // The element "count" differs from Count only in case, and "Missing" wraps a Count of its own.
    // If either were applied to the real option, it would read 99 or 77 instead of 12.
    Write("<?xml version=\"1.0\"?>\n"
          "<IOSRoot lbENU=\"Root label\">\n"
          " <Import><AdvOptGrp><Test UIG=\"1\" lbENU=\"Group label\">\n"
          "  <Count UIH=\"true\" UID=\"1\" dt=\"Integer\" v=\"12abc\" min=\"1\" max=\"x\"/>\n"
          "  <Scale dt=\"Number\" v=\" 2.5e1\"/>\n"
          "  <count dt=\"Integer\" v=\"99\"/>\n"
          "  <Missing dt=\"Integer\" v=\"1\"><Count v=\"77\"/></Missing>\n"
          " </Test></AdvOptGrp></Import>\n"
          " <Export><AdvOptGrp><Dez><ExportFileVersion dt=\"Alias\" v=\"2\" enumSelected=\"dez201000\"/>"
          "<AsciiDez dt=\"Enum\" v=\"0\" enumSelected=\"ASCII\" enumItem_0=\"Binary\" enumItem_1=\"BINARY\" "
          "enumItem_2=\"Other\"/></Dez></AdvOptGrp></Export>\n"
          "</IOSRoot>\n");
    ASSERT_TRUE(s->ReadXMLFile(path.c_str()));
    const DezProperty count = s->GetProperty("Import|AdvOptGrp|Test|Count");
    EXPECT_FALSE(count.GetFlag(DezPropertyFlags::eUIHidden)); // only "1" sets a flag
    EXPECT_TRUE(count.GetFlag(DezPropertyFlags::eUIDisabled));
    // Leading digits count and the rest is dropped, so "12abc" reads as 12.
    EXPECT_EQ(s->GetIntProp("Import|AdvOptGrp|Test|Count", 0), 12);
    EXPECT_EQ(count.GetMinLimit(), 1.0);
    EXPECT_EQ(count.GetMaxLimit(), 0.0); // unparsable numbers read as 0
    // A leading blank and an exponent are accepted: " 2.5e1" is 25.
    EXPECT_DOUBLE_EQ(s->GetDoubleProp("Import|AdvOptGrp|Test|Scale", 0), 25.0);
    EXPECT_EQ(s->GetEnumProp("Export|AdvOptGrp|Dez|ExportFileVersion", -1), 2); // case differs: "v" holds
    EXPECT_EQ(s->GetEnumProp("Export|AdvOptGrp|Dez|AsciiDez", -1), 1);          // exact text wins
    EXPECT_EQ(s->GetProperty("Export|AdvOptGrp|Dez|AsciiDez").GetEnumCount(), 3); // "BINARY" exists already
    const DezProperty test = s->GetProperty("Import|AdvOptGrp|Test");
    EXPECT_STREQ(s->GetPropInfo(test)->mLabels.GetStringAt(0), "Group label"); // the label written to files
    EXPECT_STREQ(test.GetLabel().Buffer(), "Test");                              // the property's own stays
    EXPECT_FALSE(s->GetProperty("Import|AdvOptGrp|Test|Missing").IsValid());
}

TEST_F(Presets, BranchesAndRefusedFiles)
{
    DezIOSettings* s = Tree();
    // Differs from Tree's 4, so the value shows whether a file was applied.
    s->SetIntProp("Import|AdvOptGrp|Test|Count", 9);
    ASSERT_TRUE(s->WriteXmlPropToFile(path.c_str(), "Import"));
    const std::string branch = folder + "/advanced.xml";
    ASSERT_TRUE(s->WriteXmlPropToFile(branch.c_str(), "Import|AdvOptGrp"));
    EXPECT_FALSE(s->WriteXmlPropToFile(branch.c_str(), "Import|NoSuchGroup"));

    DezIOSettings* t = Tree();
    ASSERT_TRUE(t->ReadXMLFile(branch.c_str())); // top element "AdvOptGrp" resolves to nothing
    // A true result says that the document was read, not that some option took a value from it.
    EXPECT_EQ(t->GetIntProp("Import|AdvOptGrp|Test|Count", 0), 4);
    ASSERT_TRUE(t->ReadXMLFile(path.c_str()));
    EXPECT_EQ(t->GetIntProp("Import|AdvOptGrp|Test|Count", 0), 9);
    // Options carry their type and value; groups only flags and label.
    const std::string text = File();
    EXPECT_NE(text.find("<Count UIH=\"0\" UID=\"0\" UIG=\"0\" lbENU=\"Count\" dt=\"Integer\" v=\"9\" "
                        "min=\"-2\" max=\"40\"/>"),
              std::string::npos)
        << text;
    // Cuts out the start tag of Import alone, since the options nested below it do carry dt.
    const size_t import = text.find("<Import ");
    EXPECT_EQ(text.substr(import, text.find('>', import) - import).find(" dt="), std::string::npos);

    // A not savable branch gives a document without top element, which reads as nothing.
    ASSERT_TRUE(s->WriteXmlPropToFile(path.c_str(), "Import|AdvOptGrp|FileFormat|Dez|Model"));
    EXPECT_FALSE(t->ReadXMLFile(path.c_str()));
    EXPECT_FALSE(t->ReadXMLFile((folder + "/none.xml").c_str()));
    Write("<IOSRoot><Import");
    EXPECT_FALSE(t->ReadXMLFile(path.c_str()));

    // Outside input: a document type declaration (external entities) is refused.
    const std::string secret = folder + "/secret.txt";
    std::ofstream(secret) << "42";
    Write("<?xml version=\"1.0\"?>\n<!DOCTYPE IOSRoot [<!ENTITY x SYSTEM \"file://" + secret +
          "\">]>\n<IOSRoot><Import><AdvOptGrp><Test><Count dt=\"Integer\" v=\"&x;\"/></Test></AdvOptGrp>"
          "</Import></IOSRoot>\n");
    EXPECT_FALSE(t->ReadXMLFile(path.c_str()));
    // Count would read 42 if the entity had been replaced by the content of the file.
    EXPECT_EQ(t->GetIntProp("Import|AdvOptGrp|Test|Count", 0), 9);
    // This body has neither an entity nor an option, so only the return value can show the
    // refusal.
    Write("<?xml version=\"1.0\"?>\n<!DOCTYPE IOSRoot SYSTEM \"http://127.0.0.1:9/preset.dtd\">\n"
          "<IOSRoot/>\n");
    EXPECT_FALSE(t->ReadXMLFile(path.c_str()));
}

TEST_F(Presets, MyDocumentPathsAreRelativeToTheWorkingFolder)
{
    DezIOSettings* s = Tree();
    EXPECT_TRUE(s->GetUserMyDocumentDir().IsEmpty());
    // The working folder belongs to the whole process. It is restored at the end, because the
    // fixture then removes the folder the test moved into.
    const DezString cwd = DezGetCurrentWorkPath();
    ASSERT_EQ(chdir(folder.c_str()), 0);
    mkdir("sub", 0700);
    EXPECT_TRUE(s->WriteXmlPropToMyDocument("sub", "p.xml", "Import"));
    struct stat info{};
    // Asks the file system directly, so the place of the file is proved without the reader.
    EXPECT_EQ(stat("sub/p.xml", &info), 0);
    EXPECT_TRUE(s->ReadXmlPropFromMyDocument("sub", "p.xml"));
    EXPECT_FALSE(s->ReadXmlPropFromMyDocument("sub", "q.xml"));
    ASSERT_EQ(chdir(cwd.Buffer()), 0);
}

TEST(PresetXmlNodes, HelpersRefuseBadNamesAndCopyTexts)
{
    xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNode* root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("root"));
    xmlDocSetRootElement(doc, root);
    DezString good("item"), spaced("two words"), text("hello"), attr("a");
    // The space makes "two words" invalid as an XML name.
    EXPECT_EQ(AddChildXmlNode(root, &spaced, &text), nullptr);
    EXPECT_EQ(AddChildXmlNode(nullptr, &good, &text), nullptr);
    xmlNode* child = AddChildXmlNode(root, &good, &text);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetChildXmlNode(root, &good), child);
    EXPECT_EQ(GetChildXmlNode(root, &spaced), nullptr);
    EXPECT_EQ(GetChildXmlNode(root, &attr), nullptr);
    EXPECT_EQ(AddAttributeToXmlNode(child, &spaced, &text), nullptr);
    EXPECT_NE(AddAttributeToXmlNode(child, &attr, &text), nullptr);
    // The text comes back as a string of the caller's own, to be released with DezDelete.
    DezString* value = GetAttributeFromXmlNode(child, &attr);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->Buffer(), "hello");
    DezDelete(value);
    EXPECT_EQ(GetAttributeFromXmlNode(child, &good), nullptr);
    DezString* inner = GetInnerTextXmlNode(child);
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->Buffer(), "hello");
    DezDelete(inner);
    EXPECT_EQ(GetInnerTextXmlNode(root), nullptr); // its first child is an element
    // Frees root and child as well, since both are linked into the document.
    xmlFreeDoc(doc);
}
