/*
 * These tests cover two halves of an XML layer: helper functions that parse, search and walk
 * libxml2 trees, and a writer that builds a document element by element and saves it. Helper tests
 * mostly parse a short literal and query the resulting nodes, while several writer tests save to a
 * temporary file and read it back through the helpers. The writer keeps a current open element,
 * which decides where the next child, attribute or text goes. A misused call puts the writer in a
 * failed state that later calls do not leave. Parsed documents must be freed by the test, whereas
 * the writer's tree belongs to the writer.
 */
#include "diviva/sceneutils/dezxmlutils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace diviva;

namespace
{

// A parsed document, freed with the holder.
class Doc
{
public:
    // A failed parse leaves a null root, which freeXmlDoc accepts. Since a failed ASSERT returns
    // from the test early, freeing in the destructor keeps the document from leaking.
    explicit Doc(const char* text) : mRoot(XmlHelper::getBufferRootNode(text)) {}
    ~Doc() { XmlHelper::freeXmlDoc(mRoot); }
    xmlNode* Root() const { return mRoot; }

private:
    xmlNode* mRoot;
};

// Creates an empty file with a unique name and returns its path. The file stays on disk, so the
// caller has to remove it.
std::string TempPath()
{
    std::string patternText = ::testing::TempDir() + "dezxmlXXXXXX";
    // mkstemp replaces the six X characters in place, so it needs the string's own writable
    // buffer. The return statement then copies the finished name out.
    char* pattern = patternText.data();
    const int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    close(fd);
    return pattern;
}

// Binary mode keeps the bytes as saved, with no newline translation.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace

TEST(XmlHelper, AttributesWithDefaults)
{
    Doc doc("<r b1='YES' b2='Disabled' b3='1' b4='On' i1='12abc' i2='abc' i3=' -7' i4='99999999999'"
            " f1='2.5e1' f2='x' f3='0.5' s=''/>");
    xmlNode* r = doc.Root();
    ASSERT_NE(r, nullptr);

    // The defaults for b1, b2 and b4 are the opposite of the expected result, so a pass proves the
    // attribute was read. The value '1' is not taken as a boolean word: b3 gives back whichever
    // default is passed.
    EXPECT_TRUE(XmlHelper::getBoolProp(r, "b1", false));
    EXPECT_FALSE(XmlHelper::getBoolProp(r, "b2", true));
    EXPECT_TRUE(XmlHelper::getBoolProp(r, "b3", true));
    EXPECT_FALSE(XmlHelper::getBoolProp(r, "b3", false));
    EXPECT_TRUE(XmlHelper::getBoolProp(r, "b4", false));
    EXPECT_TRUE(XmlHelper::getBoolProp(r, "missing", true));

    // Leading digits are enough, so "12abc" gives 12, while "abc" has none and gives the default
    // 5. Leading space is skipped, and 99999999999 is clamped to the largest 32-bit int.
    EXPECT_EQ(XmlHelper::getIntProp(r, "i1", 5), 12);
    EXPECT_EQ(XmlHelper::getIntProp(r, "i2", 5), 5);
    EXPECT_EQ(XmlHelper::getIntProp(r, "i3", 5), -7);
    EXPECT_EQ(XmlHelper::getIntProp(r, "i4", 5), 2147483647);
    EXPECT_EQ(XmlHelper::getIntProp(r, "missing", 5), 5);

    EXPECT_FLOAT_EQ(XmlHelper::getFloatProp(r, "f1", 1.f), 25.f);
    EXPECT_FLOAT_EQ(XmlHelper::getFloatProp(r, "f2", 1.f), 1.f);
    EXPECT_FLOAT_EQ(XmlHelper::getFloatProp(r, "f3", 1.f), 0.5f);
    EXPECT_FLOAT_EQ(XmlHelper::getFloatProp(r, "missing", 3.f), 3.f);

    // A null default turns into an empty string. An attribute that is present but empty wins over
    // the default, as s shows.
    EXPECT_STREQ(XmlHelper::getStringProp(r, "missing", nullptr).Buffer(), "");
    EXPECT_STREQ(XmlHelper::getStringProp(r, "missing", "dflt").Buffer(), "dflt");
    EXPECT_STREQ(XmlHelper::getStringProp(r, "s", "dflt").Buffer(), "");
    EXPECT_STREQ(XmlHelper::getStringProp(r, "i1", nullptr).Buffer(), "12abc");

    EXPECT_TRUE(XmlHelper::hasProp(r, "s"));
    EXPECT_FALSE(XmlHelper::hasProp(r, "new"));
    EXPECT_TRUE(XmlHelper::setStringProp(r, "new", "v"));
    // Setting an existing attribute replaces its value.
    EXPECT_TRUE(XmlHelper::setStringProp(r, "new", "w"));
    EXPECT_STREQ(XmlHelper::getStringProp(r, "new").Buffer(), "w");
    EXPECT_FALSE(XmlHelper::setStringProp(nullptr, "x", "y"));
}

TEST(XmlHelper, FindsTagsWithoutRegardToCase)
{
    Doc doc("<Root>text<!--c--><other/><body id='1'/><BODY id='2'/></Root>");
    xmlNode* root = doc.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(XmlHelper::isTag(root, "ROOT"));
    // Two children match when case is ignored, and the first in document order is returned.
    xmlNode* body = XmlHelper::findFirstChild(root, "Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(XmlHelper::getIntProp(body, "id", 0), 1);
    // libxml2 names text nodes "text", so this shows that a search by tag name skips nodes that
    // are not elements.
    EXPECT_EQ(XmlHelper::findFirstChild(root, "text"), nullptr);
    EXPECT_EQ(XmlHelper::findFirstChild(root, "missing"), nullptr);
    // findFirstNode tests the start node itself before looking further, whereas findFirstChild
    // looks below it.
    EXPECT_EQ(XmlHelper::findFirstNode(root, "root"), root);
    EXPECT_EQ(XmlHelper::findFirstNode(root, "body"), body);
    EXPECT_EQ(XmlHelper::findFirstChild(nullptr, "body"), nullptr);
}

TEST(XmlHelper, RecurseReadVisitsInDocumentOrderAndPrunes)
{
    Doc doc("<a><b><skip><c/></skip><d/></b>t<e/></a>");
    ASSERT_NE(doc.Root(), nullptr);
    std::vector<std::string> seen;
    // The callback is a plain function pointer with no captures, so the result list travels
    // through the data argument.
    XmlHelper::recurseRead(
        doc.Root(),
        [](xmlNode* node, void* data)
        {
            auto& names = *static_cast<std::vector<std::string>*>(data);
            names.push_back(reinterpret_cast<const char*>(node->name));
            // Returning false prunes the subtree: "skip" itself is recorded, its child "c" is not,
            // and the walk goes on with "d".
            return !XmlHelper::isTag(node, "skip");
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "skip", "d", "text", "e"}));

    // The start node's siblings are not visited.
    seen.clear();
    // The path runs from a to b to skip, then on to its sibling d. As d is the last child of b, a
    // walk that climbed back up would also report the text and "e".
    XmlHelper::recurseRead(
        doc.Root()->children->children->next,
        [](xmlNode* node, void* data)
        {
            static_cast<std::vector<std::string>*>(data)->push_back(
                reinterpret_cast<const char*>(node->name));
            return true;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"d"}));
}

// Each StartElement nests inside the one before, giving a chain 200,000 levels deep that would
// need as many stack frames in a recursive walk.
TEST(XmlHelper, DeepTreesAreWalkedWithoutRecursion)
{
    EasyXmlWriter writer;
    const int depth = 200000;
    for (int i = 0; i < depth; ++i)
        ASSERT_TRUE(writer.StartElement("n"));
    // The writer owns the document; walk its root by saving nothing and parsing nothing:
    // reach the root through a probe element's document.
    xmlNode* probe = nullptr;
    ASSERT_TRUE(writer.CreateNewNode("probe", nullptr, probe));
    int count = 0;
    XmlHelper::recurseRead(
        xmlDocGetRootElement(probe->doc),
        [](xmlNode*, void* data)
        {
            ++*static_cast<int*>(data);
            return true;
        },
        &count);
    // The extra one is the probe, which was attached below the innermost open element.
    EXPECT_EQ(count, depth + 1);
}

TEST(XmlHelper, ReadsFilesAndReportsUnreadableOnes)
{
    const std::string path = TempPath();
    {
        std::ofstream out(path);
        out << "<?xml version='1.0'?><doc><item/></doc>";
    }
    xmlNode* root = XmlHelper::getFileRootNode(path.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(XmlHelper::isTag(root, "doc"));
    XmlHelper::freeXmlDoc(root);

    xmlParserCtxt* context = xmlNewParserCtxt();
    // With a caller's parser context the document is still the caller's to free, separately from
    // the context. Here it is freed through the overload that takes the document instead of a
    // node.
    root = XmlHelper::getFileRootNode(path.c_str(), 0, context);
    ASSERT_NE(root, nullptr);
    XmlHelper::freeXmlDoc(root->doc);
    xmlFreeParserCtxt(context);
    std::remove(path.c_str());

    // Stdout is compared exactly, so the unreadable file must print one line and the two buffer
    // failures none. Captured stderr is thrown away.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(XmlHelper::getFileRootNode("/nonexistent/file.xml", XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
              nullptr);
    EXPECT_EQ(XmlHelper::getBufferRootNode("<a><b></a>", XML_PARSE_NOERROR | XML_PARSE_NOWARNING), nullptr);
    EXPECT_EQ(XmlHelper::getBufferRootNode(nullptr), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Cannot read file /nonexistent/file.xml\n");
    // The cast picks the node overload, since a bare nullptr would fit the document overload as
    // well.
    XmlHelper::freeXmlDoc(static_cast<xmlNode*>(nullptr));
}

// A document declaring an external entity and an external DTD never pulls either in,
// even when the caller asks for entity substitution and DTD loading.
TEST(XmlHelper, NeverLoadsExternalEntitiesWhateverTheOptions)
{
    const std::string secret = TempPath();
    {
        std::ofstream out(secret);
        // This marker would show up in the document's text if the entity were replaced by the
        // file's content.
        out << "OUTSIDE-TEXT";
    }
    const std::string text = "<?xml version='1.0'?><!DOCTYPE doc SYSTEM 'http://127.0.0.1:9/x.dtd' [<!ENTITY e "
                             "SYSTEM 'file://" +
                             secret + "'>]><doc>&e;</doc>";
    const std::string path = TempPath();
    {
        std::ofstream out(path);
        out << text;
    }
    const int asked = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_XINCLUDE |
                      XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlParserCtxt* context = xmlNewParserCtxt();
    // The four calls cover buffer and file input, each with and without a caller's context. That
    // one context serves two parses and is freed after the loop.
    const std::vector<xmlNode*> roots = {XmlHelper::getBufferRootNode(text.c_str(), asked),
                                         XmlHelper::getBufferRootNode(text.c_str(), asked, context),
                                         XmlHelper::getFileRootNode(path.c_str(), asked),
                                         XmlHelper::getFileRootNode(path.c_str(), asked, context)};
    for (xmlNode* root : roots)
    {
        ASSERT_NE(root, nullptr);
        EXPECT_NE(root->doc->intSubset, nullptr); // the inline declarations were read
        EXPECT_EQ(root->doc->extSubset, nullptr); // the external DTD was not loaded
        // libxml2 returns a newly allocated string here, which has to be released with xmlFree.
        xmlChar* content = xmlNodeGetContent(root);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(content)).find("OUTSIDE-TEXT"), std::string::npos);
        xmlFree(content);
        XmlHelper::freeXmlDoc(root);
    }
    xmlFreeParserCtxt(context);
    std::remove(path.c_str());
    std::remove(secret.c_str());
}

TEST(EasyXmlWriter, BuildsNestedElementsWithEscapedText)
{
    EasyXmlWriter writer;
    EXPECT_TRUE(writer.IsGood());
    EXPECT_TRUE(writer.StartElement("a"));
    EXPECT_TRUE(writer.StartElement("b"));
    // WriteElement opens and closes "c" by itself, so "b" is still the current element. The
    // EndElement that follows closes "b", and the attribute and text below therefore land on "a".
    EXPECT_TRUE(writer.WriteElement("c", "x < y"));
    EXPECT_TRUE(writer.EndElement());
    EXPECT_TRUE(writer.AddAttr("k", "v"));
    EXPECT_TRUE(writer.WriteContent("t&"));
    const std::string path = TempPath();
    // "a" is still open at this point; saving does not require the elements to be closed.
    ASSERT_TRUE(writer.Save(path.c_str()));
    ASSERT_TRUE(writer.Save(path.c_str())); // saving again is allowed

    xmlNode* root = XmlHelper::getFileRootNode(path.c_str());
    std::remove(path.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(XmlHelper::isTag(root, "a"));
    EXPECT_STREQ(XmlHelper::getStringProp(root, "k").Buffer(), "v");
    xmlNode* b = XmlHelper::findFirstChild(root, "b");
    ASSERT_NE(b, nullptr);
    xmlNode* c = XmlHelper::findFirstChild(b, "c");
    ASSERT_NE(c, nullptr);
    xmlChar* text = xmlNodeGetContent(c);
    // The less-than sign is escaped on saving and comes back unchanged after parsing.
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "x < y");
    xmlFree(text);
    XmlHelper::freeXmlDoc(root);
}

TEST(EasyXmlWriter, SavedTextIsIndentedUtf8WithEscapes)
{
    EasyXmlWriter writer;
    writer.StartElement("a");
    writer.StartElement("b");
    writer.WriteElement("c", "x < y");
    const std::string path = TempPath();
    ASSERT_TRUE(writer.Save(path.c_str()));
    const std::string text = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_NE(text.find("encoding=\"utf-8\""), std::string::npos) << text;
    // "c" sits two levels below the top, so its four spaces mean two per level.
    EXPECT_NE(text.find("\n    <c>x &lt; y</c>"), std::string::npos) << text;
}

TEST(EasyXmlWriter, EndWithNothingOpenStopsTheWriter)
{
    EasyXmlWriter writer;
    EXPECT_TRUE(writer.StartElement("a"));
    EXPECT_TRUE(writer.EndElement());
    // The one open element is already closed, so this call fails and marks the writer as bad. From
    // then on every kind of write tried below is refused, and so is Save.
    EXPECT_FALSE(writer.EndElement());
    EXPECT_FALSE(writer.IsGood());
    EXPECT_FALSE(writer.StartElement("b"));
    EXPECT_FALSE(writer.AddAttr("k", "v"));
    EXPECT_FALSE(writer.WriteElement("c", "x"));
    EXPECT_FALSE(writer.WriteContent("x"));
    const std::string path = TempPath();
    EXPECT_FALSE(writer.Save(path.c_str()));
    // TempPath already created the file, so it has to be removed even though Save refused to
    // write.
    std::remove(path.c_str());
}

// Each misuse gets a fresh writer, because one failure stops a writer and would hide the cause of
// the next.
TEST(EasyXmlWriter, AttributesAndTextNeedAnOpenElement)
{
    EasyXmlWriter empty;
    const std::string path = TempPath();
    EXPECT_FALSE(empty.Save(path.c_str())); // no root

    EasyXmlWriter attr;
    EXPECT_FALSE(attr.AddAttr("k", "v"));
    EXPECT_FALSE(attr.IsGood());

    EasyXmlWriter text;
    EXPECT_FALSE(text.WriteContent("x"));
    EXPECT_FALSE(text.IsGood());

    EasyXmlWriter unnamed;
    // A null name is refused and counts as an error, like text or an attribute with no open
    // element.
    EXPECT_FALSE(unnamed.StartElement(nullptr));
    EXPECT_FALSE(unnamed.IsGood());
    std::remove(path.c_str());
}

// XML allows a single root element. Once "root" is closed, a new element becomes its child instead
// of a second root.
TEST(EasyXmlWriter, ElementsAfterTheRootClosedGoUnderTheRoot)
{
    EasyXmlWriter writer;
    // Null content is accepted and gives an element without text, which is closed at once.
    EXPECT_TRUE(writer.WriteElement("root", nullptr));
    EXPECT_TRUE(writer.StartElement("second"));
    EXPECT_TRUE(writer.AddAttr("n", "2"));
    EXPECT_TRUE(writer.EndElement());
    const std::string path = TempPath();
    ASSERT_TRUE(writer.Save(path.c_str()));
    xmlNode* root = XmlHelper::getFileRootNode(path.c_str());
    std::remove(path.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(XmlHelper::isTag(root, "root"));
    xmlNode* second = XmlHelper::findFirstChild(root, "second");
    ASSERT_NE(second, nullptr);
    // The attribute must be on "second", which shows that it became the current element after it
    // was started.
    EXPECT_EQ(XmlHelper::getIntProp(second, "n", 0), 2);
    XmlHelper::freeXmlDoc(root);
}
