// The element toolkit: number parsing and writing, arrays, look-ups, transform
// compatibility, percent decoding and parameter scopes.
#include "diviva/fileio/collada/dezcolladaanimation.h"
#include "diviva/fileio/collada/dezcolladadocument.h"
#include "diviva/fileio/collada/dezcolladautils.h"
#include "diviva/objects/deznumbertext.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace diviva;

namespace
{

// A parsed fragment, freed with the fixture.
struct Fragment
{
    explicit Fragment(const char* text)
    {
        doc = xmlReadMemory(text, static_cast<int>(std::strlen(text)), "x.xml", nullptr, XML_PARSE_NONET);
        root = xmlDocGetRootElement(doc);
    }
    ~Fragment() { xmlFreeDoc(doc); }
    Fragment(const Fragment&) = delete;
    Fragment& operator=(const Fragment&) = delete;
    xmlDoc* doc;
    xmlNode* root;
};

std::string Serialised(xmlNode* node)
{
    xmlBuffer* buffer = xmlBufferCreate();
    xmlNodeDump(buffer, node->doc, node, 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
    xmlBufferFree(buffer);
    return text;
}

// Every node of a tree with its kind, name and text, each on its own line, so that
// two adjacent texts differ from one.
void Structure(const xmlNode* node, std::string& out)
{
    for (; node; node = node->next)
    {
        out += std::to_string(node->type) + " " + (node->name ? reinterpret_cast<const char*>(node->name) : "") + " [" +
               (node->content ? reinterpret_cast<const char*>(node->content) : "") + "]\n";
        // Only elements have attributes: the parse keeps a short text in the place of
        // the attribute list of its node.
        if (node->type == XML_ELEMENT_NODE)
            for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
                Structure(attribute->children, out += "@");
        Structure(node->children, out);
    }
}

// A document with a dictionary and a root element "r"; null when either cannot be made.
xmlDoc* NewDocumentWithDictionary()
{
    xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!doc)
        return nullptr;
    doc->dict = xmlDictCreate();
    if (!doc->dict)
    {
        xmlFreeDoc(doc);
        return nullptr;
    }
    xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("r"), nullptr));
    return doc;
}

bool Blank(const xmlNode* node)
{
    if (!node || node->type != XML_TEXT_NODE || !node->content)
        return false;
    for (const xmlChar* c = node->content; *c; ++c)
        if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r')
            return false;
    return true;
}

bool NoneOrElement(const xmlNode* node)
{
    return !node || node->type == XML_ELEMENT_NODE;
}

// Removes from libxml2's own tree the white space a COLLADA parse leaves out: a blank
// text between two tags of which one belongs to a child element.
void RemoveIndentation(xmlNode* node)
{
    for (; node; node = node->next)
    {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlNode* child = node->children; child;)
        {
            xmlNode* next = child->next;
            if (Blank(child) && NoneOrElement(child->prev) && NoneOrElement(next) && (child->prev || next))
            {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            }
            child = next;
        }
        RemoveIndentation(node->children);
    }
}

} // namespace

// Texts are handed to the tree builder whole; the tree must be the one libxml2 builds
// from the pieces, less the indentation between tags.
TEST(ColladaDocument, TreeIsTheParsersOwn)
{
    std::string numbers;
    for (int i = 0; i < 30000; ++i)
        numbers += std::to_string(i * 0.25) + (i % 7 ? " " : "\n");
    const std::string huge(17u << 20, '7');
    const std::string documents[] = {
        "<COLLADA><a>1 2 3</a>\n  <b/>  \n</COLLADA>",
        "<COLLADA><float_array>" + numbers + "</float_array><p>" + numbers + "</p></COLLADA>",
        // Texts broken by references, CDATA, comments and instructions, and mixed content.
        "<COLLADA>x &amp; y &#65;&#x42; z<![CDATA[ <raw> ]]>tail<!-- c -->after<?pi data?>end</COLLADA>",
        "<COLLADA>" + numbers + "&lt;" + numbers + "<![CDATA[" + numbers + "]]>" + numbers + "<e>in</e>" +
            numbers + "</COLLADA>",
        "<COLLADA xml:space=\"preserve\"> <a> </a>\t<b>\n</b> </COLLADA>",
        "<COLLADA><a id=\"x &amp; y\">t</a><!-- only --></COLLADA>",
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\"><a xml:id=\"i\" sid=\"s\"/></COLLADA>",
        // Indentation, and white space that stays: in an element without children,
        // beside text, CDATA, a comment or an instruction (a character reference is text).
        "<COLLADA>\n  <node id=\"n\">\n    <matrix>1 0</matrix>\n    <extra>\r\n\t<t/> </extra>\n  </node>\n</COLLADA>",
        "<COLLADA><a>t <b/> <c/> u</a><d> <!-- c --> <e/> <![CDATA[ ]]> </d><f>\n</f><g> &#32; <h/></g></COLLADA>",
        "<COLLADA> <?pi?> <a/> \n</COLLADA>",
        // A text past the size gathered at once.
        "<COLLADA><a>" + huge + "</a></COLLADA>",
    };
    constexpr int kOptions = XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    for (const std::string& text : documents)
    {
        xmlDoc* ours = DAE_ParseMemory(text.data(), text.size(), "x.dae");
        xmlDoc* plain = xmlReadMemory(text.data(), static_cast<int>(text.size()), "x.dae", nullptr, kOptions);
        ASSERT_TRUE(ours && plain) << text.substr(0, 80);
        RemoveIndentation(xmlDocGetRootElement(plain));
        std::string a, b;
        Structure(xmlDocGetRootElement(ours), a);
        Structure(xmlDocGetRootElement(plain), b);
        EXPECT_TRUE(a == b) << text.substr(0, 80);
        xmlFreeDoc(ours);
        xmlFreeDoc(plain);
    }
    // Indentation handed over in pieces (longer than a text gathered at once) stays whole.
    {
        const std::string text = "<COLLADA><a/>" + std::string(huge.size(), ' ') + "<b/></COLLADA>";
        xmlDoc* ours = DAE_ParseMemory(text.data(), text.size(), "x.dae");
        ASSERT_TRUE(ours);
        const xmlNode* blank = xmlDocGetRootElement(ours)->children->next;
        ASSERT_TRUE(blank && blank->type == XML_TEXT_NODE);
        EXPECT_EQ(static_cast<size_t>(xmlStrlen(blank->content)), huge.size());
        xmlFreeDoc(ours);
    }
    // A document that does not parse gives nothing, wherever it breaks.
    for (const char* broken : {"<COLLADA>text", "<COLLADA>a</b>", "<COLLADA>&undefined;</COLLADA>"})
        EXPECT_EQ(DAE_ParseMemory(broken, std::strlen(broken), "x.dae"), nullptr) << broken;
}

TEST(ColladaNumbers, DoublesAndIntegers)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
        size_t consumed;
    };
    const Case cases[] = {
        {"1.5e2", true, 150.0, 5},   {"-.25", true, -0.25, 4},  {"+3", true, 3.0, 2},     {"  5.", true, 5.0, 4},
        {".5 x", true, 0.5, 2},      {"1e-3", true, 0.001, 4},  {"abc", false, 0.0, 0},   {"-x", false, 0.0, 1},
        {".", false, 0.0, 1},        {"1e2000", false, INFINITY, 6}, {"-1e-2000", false, INFINITY, 8},
        {"2,5", true, 2.0, 1},
        // An "e" without digits belongs to the number; no hexadecimal, no words, one sign;
        // an exponent in range whose product is not still reads.
        {"1e 2", true, 1.0, 2},      {"0x10", true, 0.0, 1},    {"inf", false, 0.0, 0},   {"+-1", false, 0.0, 1},
        {"1e999", true, INFINITY, 5},
        // A number ends at any white space, whatever follows it.
        {"\t\n 7\v8", true, 7.0, 4},  {"-2.5e1\r\n3", true, -25.0, 6}, {"1e\f5", true, 1.0, 2},
    };
    for (const Case& c : cases)
    {
        double value = -7.0;
        const char* end = nullptr;
        EXPECT_EQ(FromString(&value, c.text, &end), c.ok) << c.text;
        if (std::isinf(c.value))
            EXPECT_TRUE(std::isinf(value) && value > 0) << c.text;
        else
            EXPECT_NEAR(value, c.value, 1e-12) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }

    // The digits are summed and scaled step by step, 1000001 / 10 / 100 / 10^4, one
    // rounding each: one unit in the last place above the nearest double.
    double scaled = 0.0;
    ASSERT_TRUE(FromString(&scaled, "0.1000001"));
    EXPECT_EQ(scaled, 1000001.0 / 10.0 / 100.0 / 10000.0);
    EXPECT_NE(scaled, 0.1000001);

    struct IntCase
    {
        const char* text;
        bool ok;
        int value;
    };
    const IntCase ints[] = {{" 42", true, 42},        {"-17x", true, -17},      {"x", false, 0},
                            {"2147483647", true, INT_MAX}, {"-2147483648", true, INT_MIN},
                            {"2147483648", false, INT_MAX}, {"99999999999999999999999", false, INT_MAX},
                            {"-99999999999999999999", false, INT_MIN}, {"12\f3", true, 12}};
    for (const IntCase& c : ints)
    {
        int value = 5;
        EXPECT_EQ(FromString(&value, c.text), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Reading a number takes a one-pass path for plain decimals; it must give the general
// scanner's value (bit for bit), success and end on every text, whatever it holds.
TEST(ColladaNumbers, PlainDecimalsReadAsTheGeneralScanner)
{
    constexpr DezNumberForm kForm{DezNumberSpace::eC, true, false, false, DezNumberScale::eDecimalPowers};
    const auto check = [&](const std::string& text) {
        double fast = -7.0;
        const char* end = nullptr;
        const bool ok = FromString(&fast, text.c_str(), &end);
        // The general scanner on the text up to the first white space after the number.
        size_t stop = text.find_first_not_of(" \t\n\v\f\r");
        stop = stop == std::string::npos ? text.size() : text.find_first_of(" \t\n\v\f\r", stop);
        const DezNumberScan<double> general = DezScanReal(std::string_view(text).substr(0, stop), kForm);
        if (!general.found())
            return; // no number: the end is placed past white space and sign, tested above
        EXPECT_EQ(ok, general.ok()) << text;
        EXPECT_EQ(std::memcmp(&fast, &general.value, sizeof fast), 0) << text << ": " << fast << " " << general.value;
        EXPECT_EQ(static_cast<size_t>(end - text.c_str()), general.used) << text;
    };
    const char* const table[] = {
        // Digits around the 15 summed exactly, with and without a point.
        "123456789012345", "1234567890123456", "12345678901234567890123", "9007199254740993",
        "0.1234567890123456789", "99999999999999999999.999999", "000000000000000000001.5", "-0.000000000000000000017",
        // Exponents: signs, none after the "e", long ones, the edges of the range, denormals.
        "1e308", "1.7976931348623157e308", "1e309", "2.2250738585072014e-308", "4.9e-324", "1e-1021", "1e-1022",
        "1e1024", "1e1025", "123e-1030", "0.5E+3", "7e", "7e+", "7E-x", "1e+-5", "1e0000000000000000000002",
        "1e-99999999999", "0.0000000001e1030",
        // Signs, zeros and where the number stops.
        "-0", "+0.0", "-.5", "+.", "--1", "+-1", "-", "  \t-12.75\n8", "1.2.3", "3,5", "1x", "5-3",
        // Zeros scaled up and down, within and past the exponents read from a table.
        "0.000000", "-0.000000", "0e31", "-0e32", "0.0e600", "-0e1024", "0e-1021", "-0.0e-31", "000.000e5",
        // Exponents on both sides of the table's end.
        "1.000000", "-12.345678", "3e31", "3e-31", "3e32", "3e-32", "123456789012345e-31", "9.99e-32",
        // Hexadecimal-looking and other junk.
        "0x1p3", "0X1A", "0x", "inf", "NaN", "abc", "", "   ", ".e5", "e5",
    };
    for (const char* text : table)
        check(text);

    // Random plain decimals of 1 to 30 digits, a point anywhere and exponents near the edges.
    std::mt19937_64 random(67);
    for (int i = 0; i < 20000; ++i)
    {
        std::string text = random() % 3 == 0 ? "-" : (random() % 5 == 0 ? "+" : "");
        const int count = 1 + static_cast<int>(random() % 30);
        const int point = static_cast<int>(random() % (count + 2));
        for (int k = 0; k < count; ++k)
        {
            if (k == point)
                text += '.';
            text += static_cast<char>('0' + random() % 10);
        }
        if (random() % 2)
            text += "e" + std::to_string(static_cast<int>(random() % 2100) - 1050);
        check(text + " 1");
    }
    // Zeros and numbers of few significant digits, signed, with any exponent.
    for (int i = 0; i < 5000; ++i)
    {
        std::string text = random() % 2 ? "-" : "";
        text += std::to_string(random() % 3) + "." + std::string(random() % 8, '0') + std::to_string(random() % 2);
        if (random() % 4)
            text += "e" + std::to_string(static_cast<int>(random() % 2100) - 1050);
        check(text + " 1");
    }
}

// An array's numbers read in one call must be what reading them one at a time gives:
// values bit for bit, how many, and where the cursor stops (after a failed one too).
namespace
{

void ExpectReadTogetherAsOneByOne(const std::string& text, std::initializer_list<int64_t> counts)
{
    for (int64_t count : counts)
    {
        SCOPED_TRACE(text.substr(0, 200) + " / " + std::to_string(count));
        const std::string xml = std::string("<a>") + text + "</a>";
        xmlDoc* doc = DAE_ParseMemory(xml.data(), xml.size(), "x.dae");
        ASSERT_NE(doc, nullptr);
        const xmlNode* element = xmlDocGetRootElement(doc);
        ElementContentAccessor one(element);
        std::vector<double> expected;
        double value = 0.0;
        while (static_cast<int64_t>(expected.size()) < count && one.GetNext(&value))
            expected.push_back(value);
        ElementContentAccessor together(element);
        std::vector<double> values{42.0};
        const int64_t read = together.GetNextNumbers(values, count);
        ASSERT_EQ(values.size(), expected.size() + 1);
        EXPECT_EQ(read, static_cast<int64_t>(expected.size()));
        EXPECT_EQ(values[0], 42.0);
        EXPECT_EQ(std::memcmp(values.data() + 1, expected.data(), expected.size() * sizeof(double)), 0);
        EXPECT_EQ(together.GetCursor(), one.GetCursor());
        xmlFreeDoc(doc);
    }
}

} // namespace

TEST(ColladaNumbers, NumbersReadTogetherAsOneByOne)
{
    const char* const texts[] = {
        "1 2.5 -3e2 0.000000 -0.000000 12345678901234567 1e400 .5", "4 5 x 6", "1 2 3", "  ", "",
        "7.25\n\t8 +9 --1 10", "1e2000 3", "0x10 4", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
        // Digit runs of 7, 8, 9, 16 and 17 next to other bytes, and runs at the text's end.
        "1234567.12345678 12345678.123456789 1234567890123456.5 -0.1234567:8 99999999.99999999",
        "0.9910541234567890123 12345678", "12345678901234567890123456789", "1.23456789e5 8.76543210E-3x"};
    for (const char* text : texts)
        ExpectReadTogetherAsOneByOne(text, {0, 1, 3, 8, 100});
    // Decimals of every length, followed by the bytes just outside the digits and by
    // one past ASCII, ending at every distance from the text's end: digits after a point
    // are taken eight at a time only where the text holds eight more bytes.
    for (int length = 0; length <= 20; ++length)
        for (const char* after : {"", " 5", "/", ":", "\xC3\xA9", "e-3", "E+2 1"})
            for (int tail = 0; tail <= 9; ++tail)
            {
                std::string digits;
                for (int k = 0; k < length; ++k)
                    digits += static_cast<char>('0' + (k * 7 + length) % 10);
                ExpectReadTogetherAsOneByOne("0.5 -12." + digits + after + std::string(static_cast<size_t>(tail), ' '),
                                             {3});
                ExpectReadTogetherAsOneByOne("7 ." + digits + after + std::string(static_cast<size_t>(tail), '\n'),
                                             {3});
                ExpectReadTogetherAsOneByOne("\t-4." + digits + after + " 0." + digits + after +
                                                 std::string(static_cast<size_t>(tail), '\t'),
                                             {3});
            }
    // Long arrays of random decimals of 1 to 24 digits, a point anywhere, signs,
    // exponents and separators of every kind, ended anywhere.
    std::mt19937_64 random(95);
    for (int i = 0; i < 40; ++i)
    {
        std::string text;
        const int numbers = 1 + static_cast<int>(random() % 400);
        for (int n = 0; n < numbers; ++n)
        {
            static const char* const kSeparators[] = {" ", "\n", "\t", "  ", "\r\n", " \t "};
            text += kSeparators[random() % 6];
            text += random() % 4 == 0 ? "-" : (random() % 9 == 0 ? "+" : "");
            const int count = 1 + static_cast<int>(random() % 24);
            const int point = static_cast<int>(random() % (count + 3));
            for (int k = 0; k < count; ++k)
            {
                if (k == point)
                    text += '.';
                text += static_cast<char>('0' + random() % 10);
            }
            if (random() % 7 == 0)
                text += "e" + std::to_string(static_cast<int>(random() % 80) - 40);
        }
        ExpectReadTogetherAsOneByOne(text, {static_cast<int64_t>(random() % (numbers + 1)), numbers + 1});
    }
    ElementContentAccessor none;
    std::vector<double> values;
    EXPECT_EQ(none.GetNextNumbers(values, 5), 0);
    EXPECT_TRUE(values.empty());
}

// A matrix or a tuple read from one text must be what reading its numbers one at a time
// gives: success, values bit for bit, and where reading stopped.
TEST(ColladaNumbers, MatricesAndTuplesReadAsOneByOne)
{
    const auto check = [](const std::string& text) {
        SCOPED_TRACE(text.substr(0, 200));
        double expected[16] = {};
        bool ok = true;
        const char* stop = text.c_str();
        int read = 0;
        for (; read < 16; ++read)
        {
            const char* next = stop;
            ok = FromString(&expected[read], stop, &next);
            stop = next;
            if (!ok)
                break;
        }
        DezAMatrix matrix;
        const char* end = nullptr;
        EXPECT_EQ(FromString(&matrix, text.c_str(), &end), ok);
        EXPECT_EQ(end, stop);
        for (int k = 0; k < read; ++k)
            EXPECT_EQ(std::memcmp(&matrix[k % 4][k / 4], &expected[k], sizeof(double)), 0) << k;
        DezDouble4 tuple(-1, -1, -1, -1);
        end = nullptr;
        EXPECT_EQ(FromString(&tuple, text.c_str(), &end), read >= 4);
        for (int k = 0; k < std::min(read, 4); ++k)
            EXPECT_EQ(std::memcmp(&tuple[k], &expected[k], sizeof(double)), 0) << k;
    };
    const char* const texts[] = {
        "1.000000 0.000000 0.000000 100.000000 0.000000 1.000000 0.000000 -2.500000 0.000000 0.000000 "
        "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000",
        "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 17", "-0.000000 12.345678 1e3 .5 -.25E-2 +3 7. 0.1234567890123456789 "
        "12345678901234567 1e2000 1 2 3 4 5 6",
        "1 2 3", "1 2 x 4", "", "  \n ", "1.000000 0.000000 0.000000 0.000000 1.000000",
        "0.999999\t-1.500000\n99.000000 1e-3"};
    for (const char* text : texts)
        check(text);
    // Sixteen decimals of the usual widths, one of them changed into each kind of text,
    // the matrix ending at every distance from the text's end.
    std::mt19937_64 random(16);
    for (int i = 0; i < 2000; ++i)
    {
        std::string text;
        const int odd = static_cast<int>(random() % 17);
        for (int k = 0; k < 16; ++k)
        {
            text += random() % 5 == 0 ? "\n" : " ";
            if (random() % 3 == 0)
                text += '-';
            text += std::to_string(random() % (random() % 2 ? 10 : 100000)) + ".";
            for (int d = static_cast<int>(k == odd ? random() % 12 : 6); d > 0; --d)
                text += static_cast<char>('0' + random() % 10);
            if (k == odd && random() % 2)
                text += random() % 2 ? "e7" : "x";
        }
        check(text + std::string(random() % 10, ' '));
    }
}

TEST(ColladaNumbers, ArraysRegroupAndStopAtTheLimit)
{
    double values[12] = {};
    // Every second number of pairs, into groups of three with a default before and after.
    EXPECT_EQ(FromStringToArray("1 2 3 4", values, 12, 1, 1, 2, 1, 1, 3, 9.0), 2);
    const double expected[] = {9, 2, 9, 9, 4, 9};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(values[i], expected[i]) << i;
    EXPECT_EQ(FromStringToArray("1 2 3", values, 2, 0, 1, 1, 0, 1, 1, 0.0), 0);
    EXPECT_EQ(FromStringToArray("1 2 x 4", values, 12, 0, 1, 1, 0, 1, 1, 0.0), 2);
    EXPECT_EQ(FromStringToArray("", values, 12, 0, 1, 1, 0, 1, 1, 0.0), 0);
    // Group sizes from a file cannot make the defaults run past the array.
    double small[3] = {};
    EXPECT_EQ(FromStringToArray("1 2", small, 3, 0, 1, 1, 0, 1, 1000, 0.0), 0);
}

TEST(ColladaNumbers, MatrixTextIsTransposedAndReadBack)
{
    DezAMatrix m;
    m[3][0] = 1;
    m[3][1] = 2;
    m[3][2] = 3;
    const DezString text = matrixToString(m);
    EXPECT_STREQ(text.Buffer(), "1.000000 0.000000 0.000000 1.000000 0.000000 1.000000 0.000000 2.000000 "
                                "0.000000 0.000000 1.000000 3.000000 0.000000 0.000000 0.000000 1.000000\n");
    DezAMatrix back;
    back.SetIdentity();
    back[0][0] = 5;
    ASSERT_TRUE(FromString(&back, text.Buffer()));
    EXPECT_EQ(back.Compare(m, 0.0), 0);
    DezVector4 v;
    ASSERT_TRUE(FromString(&v, " 1 2 3"));
    EXPECT_EQ(v[3], 1.0);
    DezColor c(0.5, 0.5, 0.5, 0.25);
    EXPECT_FALSE(FromString(&c, "1 2 x"));
    EXPECT_EQ(c.mRed, 1.0);
    EXPECT_EQ(c.mBlue, 0.5);
    EXPECT_EQ(c.mAlpha, 0.25);
}

TEST(ColladaArrays, ExportedTexts)
{
    Fragment f("<root/>");
    DezArray<double> doubles;
    for (double d : {0.0, 1.0, 2.0})
        doubles.Add(d);
    EXPECT_EQ(Serialised(DAE_ExportArray(f.root, "d", doubles)),
              "<float_array id=\"d\" count=\"3\">\n\n0.000000 1.000000 2.000000</float_array>");
    DezArray<double> many;
    for (int i = 0; i < 17; ++i)
        many.Add(i);
    std::string text = Serialised(DAE_ExportArray(f.root, "m", many));
    EXPECT_NE(text.find("14.000000 15.000000\n16.000000<"), std::string::npos) << text;

    DezArray<DezVector4> vectors;
    vectors.Add(DezVector4(1, 2, 3, 4));
    EXPECT_EQ(Serialised(DAE_ExportArray(f.root, "v", vectors)),
              "<float_array id=\"v\" count=\"3\">\n1.000000 2.000000 3.000000\n</float_array>");
    DezStringList names;
    names.Add("A");
    names.Add(std::string(70, 'b').c_str());
    EXPECT_EQ(Serialised(DAE_ExportArray(f.root, "n", names)),
              "<Name_array id=\"n\" count=\"2\">\n A\n" + std::string(70, 'b') + "</Name_array>");

    xmlNode* source = DAE_ExportSource14(f.root, "pos", vectors);
    EXPECT_EQ(Serialised(source),
              "<source id=\"pos\"><float_array id=\"pos-array\" count=\"3\">\n1.000000 2.000000 3.000000\n"
              "</float_array><technique_common><accessor source=\"#pos-array\" count=\"1\" stride=\"3\">"
              "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
              "</accessor></technique_common></source>");
    SourceElementContentAccessor<double> accessor(source);
    EXPECT_EQ(accessor.mCount, 1);
    EXPECT_EQ(accessor.mStride, 3);
    double first = 0;
    EXPECT_TRUE(accessor.GetNext(&first));
    EXPECT_EQ(first, 1.0);
}

// A number text grown past what it reserved, then taken over by its element: the
// element's text and its serialised form are those of the same text handed over as a
// string.
TEST(ColladaArrays, NumberTextIsTakenOverWhole)
{
    Fragment f("<root/>");
    DAE_NumberText text(4);
    std::string expected;
    const double numbers[] = {0.0, -0.0, 1.0, -1.0, 0.0078125, -1.5e-7, 123456789.123456789, 1e300, -2.5};
    for (double number : numbers)
    {
        text.Append(' ');
        text.AppendNumber(number);
        expected += ' ';
        DAE_AppendNumber(expected, number);
    }
    for (int64_t value : {int64_t(0), int64_t(-7), int64_t(INT_MAX), INT64_MIN, INT64_MAX})
    {
        text.Append('\n');
        text.AppendInteger(value);
        expected += '\n' + std::to_string(value);
    }
    ASSERT_EQ(std::string(text.Data(), text.Size()), expected);

    xmlNode* taken = DAE_AddChildElement(f.root, "p", std::move(text));
    EXPECT_TRUE(text.IsEmpty());
    xmlNode* copied = DAE_AddChildElement(f.root, "p", DezString(expected.c_str()));
    // One text node each, of the same text (the taken one is marked as needing no escaping).
    for (const xmlNode* element : {taken, copied})
    {
        ASSERT_TRUE(element->children);
        EXPECT_EQ(element->children->type, XML_TEXT_NODE);
        EXPECT_FALSE(element->children->next);
        EXPECT_EQ(reinterpret_cast<const char*>(element->children->content), expected);
    }
    EXPECT_EQ(Serialised(taken), "<p>" + expected + "</p>");
    EXPECT_EQ(Serialised(taken), Serialised(copied));

    // An empty text gives an empty element, as an empty string does.
    EXPECT_EQ(Serialised(DAE_AddChildElement(f.root, "p", DAE_NumberText(64))), "<p/>");
    EXPECT_EQ(Serialised(DAE_AddChildElement(f.root, "p", DezString())), "<p/>");

    // Lines of numbers, written in place where the text has room for the widest and
    // number by number where it has not: the same text either way.
    std::string lines;
    DAE_NumberText roomy(64 * 1024);
    DAE_NumberText tight(1);
    for (size_t count : {std::size(numbers), size_t(1), size_t(0), size_t(5)})
    {
        lines += '\n';
        for (size_t i = 0; i < count; ++i)
        {
            if (i > 0)
                lines += ' ';
            DAE_AppendNumber(lines, numbers[i]);
        }
        roomy.AppendLine(numbers, count);
        tight.AppendLine(numbers, count);
    }
    EXPECT_EQ(std::string(roomy.Data(), roomy.Size()), lines);
    EXPECT_EQ(std::string(tight.Data(), tight.Size()), lines);

    for (auto [largest, digits] : {std::pair<uint64_t, size_t>{0, 1}, {9, 1}, {10, 2}, {999999, 6}, {1000000, 7},
                                   {UINT64_MAX, 20}})
        EXPECT_EQ(DAE_DigitCount(largest), digits) << largest;
}

// A text held once by a document's dictionary serves several attributes of several
// elements: each serialises as the attribute of a copied text, reads back, and the
// document frees its tree and the text once (a document without a dictionary has none).
TEST(ColladaArrays, SharedAttributeTextIsTheCopiedText)
{
    xmlDoc* doc = NewDocumentWithDictionary();
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc);
    const xmlChar* shared = DAE_SharedText(doc, "Name & <one>");
    EXPECT_EQ(shared, DAE_SharedText(doc, "Name & <one>"));
    xmlNode* first = DAE_AddChildElement(root, "node");
    xmlNode* second = DAE_AddChildElement(root, "node");
    xmlNode* copied = DAE_AddChildElement(root, "node");
    for (const char* name : {"name", "id", "sid"})
    {
        DAE_AddSharedAttribute(first, name, shared);
        DAE_AddSharedAttribute(second, name, shared);
        DAE_AddAttribute(copied, name, "Name & <one>");
    }
    EXPECT_EQ(Serialised(first), Serialised(copied));
    EXPECT_EQ(Serialised(second), Serialised(copied));
    EXPECT_EQ(Serialised(first), "<node name=\"Name &amp; &lt;one&gt;\" id=\"Name &amp; &lt;one&gt;\" "
                                 "sid=\"Name &amp; &lt;one&gt;\"/>");
    EXPECT_EQ(DAE_GetElementAttributeValue(second, "sid"), DezString("Name & <one>"));
    xmlFreeDoc(doc);

    xmlDoc* plain = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    EXPECT_EQ(DAE_SharedText(plain, "x"), nullptr);
    xmlFreeDoc(plain);
}

// The short texts of transforms and parameters, formatted in place: the text the
// general number writers give, held whole for the widest numbers, and no number past
// the line's room; its element serialises as the element of the same text as a string.
TEST(ColladaArrays, NumberLineIsTheGeneralText)
{
    const double numbers[] = {0.0,       -0.0,       1.0,       -1.0,     0.9999999999999999, 1.0000000000000002,
                              0.0000005, -0.0000005, 0.0000015, 1.5e-7,   4.9e-324,           -2.5,
                              1e300,     -1e308,     9007199254740993.0,  123456789.123456789, INFINITY, -INFINITY,
                              NAN,       1.0 / 3.0};
    DAE_NumberLine line;
    std::string expected;
    size_t count = 0;
    for (double number : numbers)
    {
        DAE_NumberLine one;
        one.Add(number);
        EXPECT_EQ(std::string(one.View()), DezString(number).Buffer()) << number;
        if (++count > DAE_NumberLine::kMostNumbers)
            continue;
        if (!line.View().empty())
            expected += ' ';
        line.Add(number);
        DAE_AppendNumber(expected, number);
    }
    EXPECT_EQ(std::string(line.View()), expected);
    // Sixteen numbers at most; the widest fit.
    DAE_NumberLine widest;
    std::string sixteen;
    for (size_t i = 0; i < DAE_NumberLine::kMostNumbers + 3; ++i)
    {
        widest.Add(-1.7976931348623157e308);
        if (i < DAE_NumberLine::kMostNumbers)
        {
            sixteen += i ? " " : "";
            DAE_AppendNumber(sixteen, -1.7976931348623157e308);
        }
    }
    EXPECT_EQ(std::string(widest.View()), sixteen);

    const DezAMatrix m(DezVector4(1, -2, 1e-7, 1), DezVector4(10, 20, 30, 0), DezVector4(1, 2, -3, 1));
    DAE_NumberLine matrix;
    matrix.Add(m);
    EXPECT_EQ(std::string(matrix.View()), ToString(m).Buffer());

    Fragment f("<root/>");
    xmlNode* formatted = DAE_AddNumberElement(f.root, "matrix", matrix.View());
    xmlNode* copied = DAE_AddChildElement(f.root, "matrix", ToString(m));
    EXPECT_EQ(Serialised(formatted), Serialised(copied));
    EXPECT_EQ(Serialised(DAE_AddChildElement(f.root, "visibility", 1.0)), "<visibility>1.000000</visibility>");
    EXPECT_EQ(Serialised(DAE_AddNumberElement(f.root, "p", "")), "<p/>");
    // An element of a document is made in it.
    EXPECT_EQ(formatted->doc, f.doc);
    EXPECT_EQ(formatted->children->doc, f.doc);
}

// A curve's tangent points, written with their text handed over: the source the
// general one of doubles makes, for pairs, single values and no items.
TEST(ColladaArrays, StridedSourceIsTheGeneralOne)
{
    const double values[] = {0.0, -0.0, 1.0, 0.5, -1.25e-7, 3.0e12, 1.0 / 3.0, -7.0};
    for (auto [count, stride] : {std::pair{4, 2}, {8, 1}, {2, 3}, {0, 2}})
    {
        Fragment f("<root/>");
        xmlNode* handed = DAE_ExportStridedSource(f.root, "c-intan", values, count, stride);
        xmlNode* general = AddSourceElement(f.root, "c-intan", values, count, stride);
        ASSERT_NE(handed, nullptr);
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(Serialised(handed), Serialised(general)) << count << " x " << stride;
    }
    Fragment f("<root/>");
    EXPECT_EQ(DAE_ExportStridedSource(f.root, "none", nullptr, 0, 2), nullptr);
    EXPECT_EQ(f.root->children, nullptr);
}

TEST(ColladaArrays, SourceCounts)
{
    Fragment without("<source><float_array count=\"4\">1 2 3 4</float_array></source>");
    EXPECT_EQ(SourceElementContentAccessor<double>(without.root).mCount, 4);
    Fragment noAccessor("<source><float_array count=\"4\">1 2</float_array><technique_common/></source>");
    EXPECT_EQ(SourceElementContentAccessor<double>(noAccessor.root).mCount, 0);
    Fragment names("<source><IDREF_array count=\"2\">a b</IDREF_array></source>");
    SourceElementContentAccessor<DezString> idrefs(names.root);
    DezString name;
    EXPECT_TRUE(idrefs.GetNext(&name));
    EXPECT_STREQ(name.Buffer(), "a");
}

TEST(ColladaLookups, AttributesUrlsAndContent)
{
    Fragment f("<n source=\"abc\" target=\"node/translate\" url=\"file.dae#id\" count=\"12x\">"
               "<a id=\"1\">two words</a><b/><a/></n>");
    EXPECT_STREQ(DAE_GetIDFromSourceAttribute(f.root).Buffer(), "");
    EXPECT_STREQ(DAE_GetIDFromTargetAttribute(f.root).Buffer(), "node/translate");
    DezString document;
    EXPECT_STREQ(DAE_GetIDFromUrlAttribute(f.root, document).Buffer(), "id");
    EXPECT_STREQ(document.Buffer(), "file.dae");
    int count = 0;
    EXPECT_TRUE(DAE_GetElementAttributeValue(f.root, "count", count));
    EXPECT_EQ(count, 12);
    EXPECT_FALSE(DAE_GetElementAttributeValue(f.root, "missing", count));
    xmlNode* first = DAE_FindChildElementByTag(f.root, "a");
    DezString word;
    EXPECT_TRUE(DAE_GetElementContent(first, word));
    EXPECT_STREQ(word.Buffer(), "two");
    EXPECT_NE(DAE_FindChildElementByTag(f.root, "a", first), first);
    EXPECT_EQ(DAE_FindChildElementByAttribute(f.root, "id", "1"), first);
    EXPECT_EQ(DAE_FindChildElementByAttribute(f.root, "id", ""), DAE_FindChildElementByTag(f.root, "b"));
}

// Attribute values are read where they stand in the tree; each look-up must give what
// xmlGetProp gives, whatever form the value takes in the tree.
TEST(ColladaLookups, AttributeValuesAreWhatXmlGetPropGives)
{
    const std::string text =
        "<COLLADA xmlns:x=\"urn:x\"><e id=\"short\" name=\"a name longer than any kept inside its node\" "
        "empty=\"\" ent=\"x &amp; y &#65;&#x42; &lt;\" x:only=\"ns\" x:both=\"in x\" both=\"plain\"/>"
        "<f x:id=\"namespaced\"/>text</COLLADA>";
    xmlDoc* doc = DAE_ParseMemory(text.data(), text.size(), "x.dae");
    ASSERT_NE(doc, nullptr);
    xmlNode* root = xmlDocGetRootElement(doc);
    // An attribute whose value is more than one node is read as xmlGetProp reads it.
    xmlNode* built = xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar*>("g"), nullptr);
    xmlAttr* pieces = xmlNewProp(built, reinterpret_cast<const xmlChar*>("id"), reinterpret_cast<const xmlChar*>("one"));
    xmlAddChild(reinterpret_cast<xmlNode*>(pieces), xmlNewText(reinterpret_cast<const xmlChar*>(" two")));
    for (xmlNode* element = root->children; element; element = element->next)
        for (const char* name : {"id", "name", "empty", "ent", "only", "x:only", "both", "missing"})
        {
            SCOPED_TRACE(std::string(reinterpret_cast<const char*>(element->name)) + " " + name);
            xmlChar* expected = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
            const char* want = reinterpret_cast<const char*>(expected);
            EXPECT_STREQ(DAE_GetElementAttributeValue(element, name).Buffer(), want ? want : "");
            EXPECT_EQ(DAE_CompareAttributeValue(element, name, want ? want : ""), want != nullptr);
            if (want && element->type == XML_ELEMENT_NODE)
            {
                EXPECT_EQ(DAE_FindChildElementByAttribute(root, name, want), element);
            }
            xmlFree(expected);
        }
    EXPECT_STREQ(DAE_GetElementAttributeValue(built, "id").Buffer(), "one two");
    xmlFreeDoc(doc);
}

TEST(ColladaLookups, PercentDecoding)
{
    const char* const cases[][2] = {{"%41%42", "AB"}, {"a%20b", "a b"}, {"plain", "plain"},
                                    {"x%4", ""},      {"%zz", ""},      {"%", ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(DecodePercentEncoding(c[0]).Buffer(), c[1]) << c[0];
}

TEST(ColladaLookups, TransformCompatibility)
{
    const std::pair<const char*, bool> cases[] = {
        {"<node><matrix/></node>", false},
        {"<node><translate/><translate/></node>", true},
        {"<node><translate/><translate/><translate/></node>", false},
        {"<node><translate sid=\"other\"/></node>", false},
        {"<node><rotate sid=\"rotateX\"/><rotate sid=\"rotateY\"/><rotate sid=\"rotateZ\"/><scale/></node>", true},
        {"<node><rotate/><rotate/><rotate/><rotate/></node>", false},
        {"<node><scale/><scale/></node>", false},
        {"<node><skew/><lookat/><node/></node>", true},
    };
    for (const auto& [text, expected] : cases)
    {
        Fragment f(text);
        EXPECT_EQ(DAE_CheckCompatibility(f.root), expected) << text;
    }
}

TEST(ColladaLookups, ParameterScopes)
{
    Fragment f("<e><newparam sid=\"a\"/><setparam ref=\"r\"/><inner><newparam sid=\"a\"/></inner><empty/></e>");
    DezColladaNamespace scopes;
    scopes.Push(f.root);
    xmlNode* outer = scopes.FindParamDefinition("a");
    ASSERT_NE(outer, nullptr);
    scopes.Push(DAE_FindChildElementByTag(f.root, "inner"));
    EXPECT_NE(scopes.FindParamDefinition("a"), outer);
    scopes.Pop();
    scopes.Push(DAE_FindChildElementByTag(f.root, "empty"));
    scopes.Pop();
    EXPECT_EQ(scopes.FindParamDefinition("a"), outer);
    EXPECT_EQ(scopes.GetParamModificationCount(), 1);
    EXPECT_NE(scopes.FindParamModification("r"), nullptr);
    scopes.Pop();
    scopes.Pop(); // unmatched: nothing
    EXPECT_EQ(scopes.FindParamDefinition("a"), nullptr);
}

TEST(ColladaLookups, OneWalkFindsWhatAWalkPerTagFinds)
{
    // Nested and sibling elements, text between them, a tag inside its own kind, and
    // a tag no element has.
    Fragment f("<r><node id=\"1\">text<node id=\"2\"><instance_geometry url=\"#a\"/><x><node id=\"3\"/></x></node>"
               "<instance_geometry url=\"#b\"><node id=\"4\"/></instance_geometry></node>tail<y/>"
               "<node id=\"5\"/><instance_geometry url=\"#c\"/></r>");
    const char* const tags[] = {"node", "instance_geometry", "none"};
    std::vector<xmlNode*> together[3];
    RecursiveSearchElements(f.root, {{tags[0], &together[0]}, {tags[1], &together[1]}, {tags[2], &together[2]}});
    const size_t expected[3] = {5, 3, 0};
    for (int i = 0; i < 3; ++i)
    {
        std::vector<xmlNode*> alone;
        RecursiveSearchElement(f.root, tags[i], alone);
        EXPECT_EQ(together[i], alone) << tags[i];
        EXPECT_EQ(alone.size(), expected[i]) << tags[i];
    }
    std::string ids;
    for (xmlNode* node : together[0])
        ids += DAE_GetElementAttributeValue(node, "id").Buffer();
    EXPECT_EQ(ids, "12345");
}
