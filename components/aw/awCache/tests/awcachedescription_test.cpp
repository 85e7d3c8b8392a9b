// The XML description: the written document, and descriptions of other
// producers read with their quirks and faults.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <string>
#include <vector>

#include "components/aw/awCache/awcachedescriptionio.h"
#include "components/aw/awCache/tests/cachetestfiles.h"

namespace
{
// Opens the document and its root element only; each case has to add the matching end tag, which
// lets it choose the root name.
std::string head(const std::string& root = "Duvevevo_Cache_File")
{
    return "<?xml version=\"1.0\"?>\n<" + root + ">\n";
}

// A complete regular channel, used by the cases that are about something else. It has every
// attribute that the channel missing its EndTime below is compared with.
const char* const kChannel = "<channel0 ChannelName=\"shape\" ChannelType=\"FloatVectorArray\" "
                             "ChannelInterpretation=\"positions\" SamplingType=\"Regular\" SamplingRate=\"250\" "
                             "StartTime=\"250\" EndTime=\"1000\"/>";
} // namespace

// Checks the written file twice: first as plain XML through libxml2, so a fault shared by this
// class's writer and reader cannot hide, then by reading it back with the class itself.
TEST(AwCacheDescription, WrittenDocumentHoldsElementsInOrder)
{
    cachetest::Folder folder;
    awCacheDescriptionIO out(awString::IString((folder + "b.xml").c_str()));
    out.setCacheType(1);
    out.setCacheFormat(awString::IString("mcx"));
    // The negative start has to survive a Range attribute in which the minus sign also separates
    // the two numbers.
    out.setStartEnd(-250, 1000);
    out.setTicksPerFrame(200);
    out.setCacheFileVersion(awString::IString("2.0"));
    // The ampersand must be escaped in the file and come back as a plain character when read.
    out.addHeaderInfo(awString::IString("made by a test & more"));
    // The name contains a two-byte UTF-8 character, to show that text beyond ASCII is kept. This
    // channel is regular (0) with a rate of 200, while the next is irregular (1) with no rate.
    out.addChannel(awString::IString("p\xC3\xA4ts", awString::kUTF8), awCacheData::kFloatVectorArray,
                   awString::IString("positions"), 0, 200, -250, 1000);
    out.addChannel(awString::IString("n"), awCacheData::kDoubleArray, awString::IString("normals"), 1, 0, 0, 800);
    ASSERT_TRUE(out.writeFile());

    xmlDoc* doc = xmlReadFile((folder + "b.xml").c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    xmlNode* root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "Duvevevo_Cache_File");
    std::vector<std::string> names;
    // The tree may hold whitespace text between elements, so only element nodes are compared. The
    // names are copied into strings and do not depend on the document that is freed later.
    for (xmlNode* n = root->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            names.emplace_back(reinterpret_cast<const char*>(n->name));
    EXPECT_EQ(names, (std::vector<std::string>{"cacheType", "time", "cacheTimePerFrame", "cacheVersion", "extra",
                                               "Channels"}));
    // Channels is the last element, but the root's last node can be whitespace, so the search
    // walks backwards to the nearest element.
    xmlNode* channels = root->last;
    while (channels && channels->type != XML_ELEMENT_NODE)
        channels = channels->prev;
    std::vector<std::string> children;
    for (xmlNode* n = channels->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            children.emplace_back(reinterpret_cast<const char*>(n->name));
    // Elements are numbered in the order of addChannel; the channel's own name is in an attribute,
    // so it need not be a valid XML element name.
    EXPECT_EQ(children, (std::vector<std::string>{"channel0", "channel1"}));
    xmlFreeDoc(doc);

    awCacheDescriptionIO in(awString::IString((folder + "b.xml").c_str()));
    ASSERT_TRUE(in.readFile());
    EXPECT_EQ(in.cacheType(), 1);
    EXPECT_STREQ(in.cacheFormat().asUTF8(), "mcx");
    EXPECT_TRUE(in.rangePresent());
    EXPECT_EQ(in.rangeStart(), -250);
    EXPECT_EQ(in.rangeEnd(), 1000);
    EXPECT_EQ(in.ticksPerFrame(), 200);
    awString::IString text;
    ASSERT_TRUE(in.headerInfo(0, text));
    EXPECT_STREQ(text.asUTF8(), "made by a test & more");
    ASSERT_EQ(in.numChannels(), 2u);
    ASSERT_TRUE(in.channelName(0, text));
    EXPECT_STREQ(text.asUTF8(), "p\xC3\xA4ts");
    awCacheData::awCacheDataType type = awCacheData::kUnknownData;
    ASSERT_TRUE(in.channelType(1, type));
    EXPECT_EQ(type, awCacheData::kDoubleArray);
    EXPECT_EQ(in.samplingType(1), 1);
    EXPECT_EQ(in.channelStartTime(0), -250);
    EXPECT_EQ(in.channelEndTime(1), 800);
    // Only channels 0 and 1 exist. An index past the end answers with a rate of -1 and the
    // irregular type instead of failing.
    EXPECT_EQ(in.samplingRate(2), -1);
    EXPECT_EQ(in.samplingType(2), 1);

    // Type 3 has no written form, so writeFile must refuse it and leave no file behind.
    awCacheDescriptionIO unknown(awString::IString((folder + "c.xml").c_str()));
    unknown.setCacheType(3);
    EXPECT_FALSE(unknown.writeFile());
    EXPECT_FALSE(std::filesystem::exists(folder + "c.xml"));
}

TEST(AwCacheDescription, ReadsDescriptionsOfOtherProducers)
{
    const std::string oneFile = "<cacheType Type=\"OneFile\"/>\n";
    const std::string channels = std::string("<Channels>") + kChannel + "</Channels>\n";
    // One document and what reading it must give. The last three fields count only when ok is
    // true, so refused documents carry fillers there.
    struct Case
    {
        const char* what;
        std::string text;
        bool ok;
        const char* format;
        int ticks;
        bool range;
    };
    // Accepted roots end in _Cache_File whatever the producer's name, and a bare Cache is refused.
    // Without a Format the result is mcc, and without a time per frame it is 250 ticks. In the
    // range -500--250 the first minus is a sign, the second the separator and the third a sign
    // again, giving -500 and -250. An absent element is tolerated, but one that lacks a required
    // attribute fails the whole read, as does a tick count of zero or less.
    const Case cases[] = {
        {"other root", head("Alias_Cache_File") + oneFile + channels + "</Alias_Cache_File>", true, "mcc", 250, false},
        {"any producer's root", head("Studio_Cache_File") + oneFile + "</Studio_Cache_File>", true, "mcc", 250, false},
        {"unknown root", head("Cache") + oneFile + "</Cache>", false, "", 0, false},
        {"empty root", head() + "</Duvevevo_Cache_File>", true, "mcc", 250, false},
        {"extra elements and comments", head() + "<!-- c --><unknown a=\"1\"/>" + oneFile +
                                            "<cacheTimePerFrame TimePerFrame=\"200\"/><time Range=\"-500--250\"/>" +
                                            channels + "</Duvevevo_Cache_File>",
         true, "mcc", 200, true},
        {"format given", head() + "<cacheType Type=\"OneFilePerFrame\" Format=\"mcx\"/></Duvevevo_Cache_File>", true,
         "mcx", 250, false},
        {"unknown type", head() + "<cacheType Type=\"Many\"/></Duvevevo_Cache_File>", false, "", 0, false},
        {"type missing", head() + "<cacheType Format=\"mcx\"/></Duvevevo_Cache_File>", false, "", 0, false},
        {"version missing", head() + "<cacheVersion/></Duvevevo_Cache_File>", false, "", 0, false},
        {"zero ticks per frame", head() + "<cacheTimePerFrame TimePerFrame=\"0\"/></Duvevevo_Cache_File>", false, "",
         0, false},
        {"negative ticks per frame", head() + "<cacheTimePerFrame TimePerFrame=\"-5\"/></Duvevevo_Cache_File>",
         false, "", 0, false},
        {"channel without end", head() + "<Channels><c ChannelName=\"a\" ChannelType=\"DoubleArray\" "
                                         "ChannelInterpretation=\"p\" SamplingType=\"Regular\" SamplingRate=\"1\" "
                                         "StartTime=\"0\"/></Channels></Duvevevo_Cache_File>",
         false, "", 0, false},
        {"not XML", "<Duvevevo_Cache_File><cacheType", false, "", 0, false},
    };
    cachetest::Folder folder;
    for (const Case& k : cases)
    {
        cachetest::writeText(folder + "d.xml", k.text);
        // Each case gets a new reader, so values from an earlier document cannot make a later one
        // pass.
        awCacheDescriptionIO in(awString::IString((folder + "d.xml").c_str()));
        ASSERT_EQ(in.readFile(), k.ok) << k.what;
        // A refused document promises nothing about the reader's values, so none are checked.
        if (!k.ok)
            continue;
        EXPECT_STREQ(in.cacheFormat().asUTF8(), k.format) << k.what;
        EXPECT_EQ(in.ticksPerFrame(), k.ticks) << k.what;
        EXPECT_EQ(in.rangePresent(), k.range) << k.what;
        if (k.range)
        {
            EXPECT_EQ(in.rangeStart(), -500);
            EXPECT_EQ(in.rangeEnd(), -250);
        }
    }
}

TEST(AwCacheDescription, ChannelTypesAndNumbers)
{
    // Type names are matched by exact case, and a number without a name is written as UnknownData.
    EXPECT_EQ(awCacheDescriptionIO::stringToChannelType("DoubleVectorArray"), awCacheData::kDoubleVectorArray);
    EXPECT_EQ(awCacheDescriptionIO::stringToChannelType("doublearray"), awCacheData::kUnknownData);
    EXPECT_STREQ(awCacheDescriptionIO::channelTypeToString(7), "UnknownData");
    cachetest::Folder folder;
    // Attributes that are present but malformed do not fail the read, unlike missing ones. Leading
    // blanks are skipped and digits are taken until the first other character, so the start is 12;
    // text without digits gives 0, and a number too large for an int is held at 2147483647. The
    // element name x shows that channel elements need not be called channel0.
    cachetest::writeText(folder + "d.xml",
                         head() + "<Channels><x ChannelName=\"a\" ChannelType=\"doublearray\" "
                                  "ChannelInterpretation=\"p\" SamplingType=\"regular\" SamplingRate=\"abc\" "
                                  "StartTime=\" 12xyz\" EndTime=\"99999999999\"/></Channels></Duvevevo_Cache_File>");
    awCacheDescriptionIO in(awString::IString((folder + "d.xml").c_str()));
    ASSERT_TRUE(in.readFile());
    // Starts as a real type, so the check below proves that the call stored kUnknownData instead
    // of leaving the variable alone.
    awCacheData::awCacheDataType type = awCacheData::kDouble;
    ASSERT_TRUE(in.channelType(0, type));
    EXPECT_EQ(type, awCacheData::kUnknownData);
    EXPECT_EQ(in.samplingType(0), 1); // only "Regular" is regular
    EXPECT_EQ(in.samplingRate(0), 0);
    EXPECT_EQ(in.channelStartTime(0), 12);
    EXPECT_EQ(in.channelEndTime(0), 2147483647);
}

TEST(AwCacheDescription, NoExternalEntitiesOrNetwork)
{
    cachetest::Folder folder;
    // The marker text is in a second file that the description refers to through an entity, so
    // finding it in the header text would prove that the reader had opened that file.
    cachetest::writeText(folder + "secret.txt", "SECRET");
    cachetest::writeText(folder + "d.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Duvevevo_Cache_File [\n"
                                           "<!ENTITY leak SYSTEM \"file://" + folder.path + "secret.txt\">\n"
                                           "<!ENTITY far SYSTEM \"http://127.0.0.1:9/x\">]>\n"
                                           "<Duvevevo_Cache_File><extra>a&leak;b&far;</extra></Duvevevo_Cache_File>");
    awCacheDescriptionIO in(awString::IString((folder + "d.xml").c_str()));
    // Refusing the document and reading it without the entity's content are both acceptable; the
    // test fails on a successful read only if the header line is absent or contains the marker.
    if (in.readFile())
    {
        awString::IString line;
        ASSERT_TRUE(in.headerInfo(0, line));
        EXPECT_EQ(std::string(line.asUTF8()).find("SECRET"), std::string::npos);
    }
}
