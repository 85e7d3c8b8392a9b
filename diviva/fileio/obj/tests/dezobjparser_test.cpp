// The OBJ parser on text in memory: statements, line ends and the records it keeps.
#include "diviva/fileio/obj/dezobjparser.h"

#include "diviva/fileio/dezmemoryfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{

const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

// The vertex indices of each face of a group record, "0 1 2|2 1 0".
std::string Faces(const DezObjMesh& mesh)
{
    std::string text;
    for (const DezObjFace& face : mesh.mFaces)
    {
        if (!text.empty())
            text += "|";
        for (int k = 0; k < face.mCount; ++k)
            text += (k ? " " : "") + std::to_string(mesh.mCorners[static_cast<size_t>(face.mFirstCorner + k)].mVertexIndex);
    }
    return text;
}

// The last statement counts whether or not a line end follows it, inside a run or
// not; a file of lone carriage returns is one statement.
TEST(ObjParser, LineEndsContinuationsAndTheLastStatement)
{
    struct Case
    {
        const char* text;
        int groups;
        const char* faces;
        const char* firstGroup;
    };
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3", 1, "0 1 2", "default"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng triangle2\nf 4 2 1", 1, "3 1 0", "triangle2"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nf 3 2 1", 1, "0 1 2|2 1 0", "default"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\ng Last", 1, "0 1 2", "default"},
        {"v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\ng Crlf\r\nf 1 2 3\r\n", 1, "0 1 2", "Crlf"},
        {"v 0 0 \\\n0\nv 1 0 0\nv 1 1 0\nf 1 \\\n  2 \\\n 3\n", 1, "0 1 2", "default"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\n# note \\\nf 1 2 3\nf 3 2 1\n", 1, "2 1 0", "default"},
        {"v 0 0 0\rv 1 0 0\rv 1 1 0\rf 1 2 3\r", 0, "", ""},
        {"", 0, "", ""},
        {"averyveryverylongkeywordv 1 2 3\n", 0, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const DezObjRecords records = DezParseObjText(c.text);
        ASSERT_EQ(static_cast<int>(records.mGroups.size()), c.groups);
        if (c.groups)
        {
            const DezObjMesh& first = *records.mGroups.begin()->second;
            EXPECT_EQ(first.mName, c.firstGroup);
            EXPECT_EQ(Faces(first), c.faces);
        }
    }
}

// A UTF-16 file (either order, with its mark) reads as the UTF-8 text it holds, in
// blocks of any size, a surrogate pair split between blocks included; a surrogate
// without its partner becomes U+FFFD and a last odd byte is left out.
TEST(ObjParser, Utf16TextReadsInBlocksOfAnySize)
{
    auto statements = [](const std::string& bytes, size_t block) {
        DezReadOnlyMemoryFile file(bytes.data(), bytes.size());
        DezObjStatementReader in(&file, block);
        std::string text;
        while (in.ReadLine())
            text += std::string(in.Keyword()) + "|" + std::string(in.Rest()) + "|" + std::to_string(in.Line()) + "\n";
        return text;
    };
    // "g Caf\u00e9 \U0001F9CA\n\nv 1 2 3\nusemtl \uD800x \uDC00" with units written out.
    const std::vector<unsigned> units = {'g', ' ', 'C', 'a', 'f', 0xE9, ' ', 0xD83E, 0xDDCA, '\r', '\n', '\n', 'v',
                                         ' ', '1', ' ', '2', ' ', '3', '\n', 'u', 's', 'e', 'm', 't', 'l', ' ',
                                         0xD800, 'x', ' ', 0xDC00};
    const std::string expected = "g|Caf\xc3\xa9 \xf0\x9f\xa7\x8a|1\nv|1 2 3|3\nusemtl|\xef\xbf\xbdx \xef\xbf\xbd|4\n";
    for (const bool little : {true, false})
    {
        std::string bytes = little ? "\xff\xfe" : "\xfe\xff";
        for (unsigned unit : units)
        {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xff);
            bytes += little ? std::string{low, high} : std::string{high, low};
        }
        for (const size_t block : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7), size_t(1) << 20})
        {
            SCOPED_TRACE(std::to_string(little) + " " + std::to_string(block));
            EXPECT_EQ(statements(bytes, block), expected);
            EXPECT_EQ(statements(bytes + "\x41", block), expected);
            // A high surrogate cut off by the end of the file.
            EXPECT_EQ(statements(bytes + (little ? std::string("\x3e\xd8", 2) : std::string("\xd8\x3e", 2)), block),
                      "g|Caf\xc3\xa9 \xf0\x9f\xa7\x8a|1\nv|1 2 3|3\nusemtl|\xef\xbf\xbdx \xef\xbf\xbd\xef\xbf\xbd|4\n");
        }
    }
    // A UTF-8 mark is passed over; a mark alone is an empty file.
    EXPECT_EQ(statements("\xef\xbb\xbfv 1 2 3\n", 2), "v|1 2 3|1\n");
    EXPECT_EQ(statements("\xff\xfe", 4), "");
    EXPECT_EQ(statements("\xef\xbb\xbf", 4), "");
}

// Long lines and long chains of continued lines are read in a loop, not by recursion.
TEST(ObjParser, HugeLinesAndContinuationChains)
{
    std::string text(kTriangle);
    text += "# " + std::string(64u << 20, 'x') + "\n";
    text += "f 1 2 3";
    for (int i = 0; i < 200000; ++i)
        text += " \\\n";
    text += "\n";
    const DezObjRecords records = DezParseObjText(text);
    ASSERT_EQ(records.mGroups.size(), 1u);
    EXPECT_EQ(Faces(*records.mGroups.begin()->second), "0 1 2");
}

// Statements whose effect needs the scene are kept in file order with their lines (a
// "usemtl" name is the whole rest of its line); faces and surfaces count the "usemtl"
// statements before them, and case-blind group names share one record under the
// first spelling.
TEST(ObjParser, EventsInFileOrderAndSelectionsByCount)
{
    const DezObjRecords records = DezParseObjText(std::string(kTriangle) +
                                                  "mtllib a.mtl b.mtl\n"           // 4
                                                  "g Box\nf 1 2 3\n"               // 5, 6
                                                  "usemtl red  extra \t\n"        // 7: the whole name
                                                  "usemtl\n"                       // 8: no name, no selection
                                                  "g BOX\nf 3 2 1\n"               // 9, 10
                                                  "v 1 2\n"                        // 11: cannot be read
                                                  "cstype rat bspline\ndeg 1 1\n"  // 12, 13
                                                  "surf 0 1 0 1 1 2 3 1\nparm u 0 0 1 1\nparm v 0 0 1 1\nend\n"
                                                  "xyz 1\n"                        // 18
                                                  "surf 0 1 0 1 1\nxyz 2\n");       // 19: cut off by the end
    struct Expected
    {
        DezObjEvent::EKind kind;
        size_t line;
        const char* text;
    };
    const Expected expected[] = {
        {DezObjEvent::eMaterialLibrary, 4, "a.mtl b.mtl"},
        {DezObjEvent::eUseMaterial, 7, "red  extra"},
        {DezObjEvent::eSkippedStatement, 11, "v"},
        {DezObjEvent::eSurface, 0, ""},
        {DezObjEvent::eUnsupported, 18, "xyz"},
    };
    ASSERT_EQ(records.mEvents.size(), std::size(expected));
    for (size_t i = 0; i < records.mEvents.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(records.mEvents[i].mKind, expected[i].kind);
        if (expected[i].kind == DezObjEvent::eSurface)
            continue;
        EXPECT_EQ(records.mEvents[i].mLine, expected[i].line);
        EXPECT_EQ(records.mEvents[i].mText, expected[i].text);
    }
    ASSERT_EQ(records.mGroups.size(), 1u);
    const DezObjMesh& box = *records.mGroups.at("box");
    EXPECT_EQ(box.mName, "Box");
    ASSERT_EQ(box.mFaces.size(), 2u);
    EXPECT_EQ(box.mFaces[0].mSelection, 0);
    EXPECT_EQ(box.mFaces[1].mSelection, 1);
    ASSERT_EQ(records.mSurfaces.size(), 1u);
    const DezObjSurf& surface = records.mSurfaces[0];
    EXPECT_EQ(surface.mSelection, 1);
    EXPECT_EQ(surface.mGroup, "BOX");
    EXPECT_TRUE(surface.mRational);
    EXPECT_EQ(surface.mCurveType, DezObjSurf::eBSpline);
    EXPECT_EQ(surface.mVertexIndices, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(surface.mKnotsV, (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(records.mVertices.size(), 3u);
}

} // namespace

namespace
{

// "o" starts a record named after the object; "g" inside an object splits it; a file
// without "o" groups by "g" alone. Records of objects follow file order, after the
// groups outside any object.
TEST(ObjParser, ObjectsMakeRecordsOfTheirOwn)
{
    struct Case
    {
        const char* text;
        const char* names; // the records in map order, "|"-separated
    };
    const Case cases[] = {
        {"o B\nf 1 2 3\no A\nf 3 2 1\n", "B|A"},
        {"o Box\nf 1 2 3\ng lid\nf 3 2 1\ng LID\nf 1 3 2\no Next\nf 1 2 3\n", "Box|lid|Next"},
        {"f 1 2 3\ng Part\nf 3 2 1\no Obj\nf 1 3 2\n", "default|Part|Obj"},
        {"o Same\nf 1 2 3\no Same\nf 3 2 1\n", "Same|Same"},
        {"g b\nf 1 2 3\ng A\nf 3 2 1\ng B\nf 1 3 2\n", "A|b"},
        {"o\nf 1 2 3\n", "default"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const DezObjRecords records = DezParseObjText(std::string(kTriangle) + c.text);
        std::string names;
        for (const auto& [key, mesh] : records.mGroups)
            names += (names.empty() ? "" : "|") + mesh->mName;
        EXPECT_EQ(names, c.names);
    }
    // The faces of "lid" and "LID" share a record.
    const DezObjRecords records =
        DezParseObjText(std::string(kTriangle) + "o Box\nf 1 2 3\ng lid\nf 3 2 1\ng LID\nf 1 3 2\n");
    auto lid = std::next(records.mGroups.begin());
    EXPECT_EQ(Faces(*lid->second), "2 1 0|0 2 1");
}

} // namespace
