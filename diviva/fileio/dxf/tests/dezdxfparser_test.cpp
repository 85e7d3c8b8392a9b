// The DXF parser on text in memory: sections and layer tables, entity records and how
// far each entity reads, blocks and where a walk stops.
#include <gtest/gtest.h>

#include "diviva/fileio/dxf/dezdxfnumbers.h"
#include "diviva/fileio/dxf/dezdxfparser.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace diviva;

namespace
{

// Pairs "code\nvalue\n" from a list of alternating codes and values.
std::string Pairs(std::initializer_list<const char*> items)
{
    std::string text;
    for (const char* item : items)
        text += std::string(item) + "\n";
    return text;
}

// The records of one walk, and how it ended.
struct EntityList
{
    std::vector<DezDxfEntity> mEntities;
    bool mFailed = false;
    size_t mEnd = 0;
    size_t mBadCode = kDezDxfNoBadCode;
};

EntityList Walk(const DezDxfParser& parser, size_t position)
{
    EntityList list;
    DezDxfEntityWalk walk = parser.WalkEntities(position);
    DezDxfEntity entity;
    while (walk.Next(entity))
        list.mEntities.push_back(entity);
    list.mFailed = walk.Failed();
    list.mEnd = walk.End();
    list.mBadCode = walk.BadCode();
    return list;
}

// The records of the entities after a (2, ENTITIES) pair.
EntityList Entities(const std::string& body)
{
    const std::string text = Pairs({"0", "SECTION", "2", "ENTITIES"}) + body;
    DezDxfParser parser(text);
    const DezDxfSections sections = parser.ParseSections();
    EXPECT_EQ(sections.mEnd, DezDxfSections::eEntities);
    return Walk(parser, sections.mEntities);
}

// The record types of a list, "PV3I" for POLYLINE, VERTEX, 3DFACE, INSERT.
std::string Types(const EntityList& list)
{
    std::string types;
    for (const DezDxfEntity& entity : list.mEntities)
        types += "PV3I"[entity.mType];
    return types;
}

TEST(DxfParser, SectionsAndLayerTables)
{
    const std::string tables =
        Pairs({"0", "SECTION",   "2",  "TABLES", "0", "TABLE",  "2", "LTYPE", "0", "LAYER",
               "2", "NotALayer", "0",  "ENDTAB", "0", "TABLE",  "2", "LAYER", "0", "LAYER",
               "2", "Wall",      "62", "-5",     "0", "LAYER",  "2", "Same",  "0", "LAYER",
               "2", "WALL",      "62", "7",      "0", "ENDTAB", "0", "ENDSEC"});
    const std::string blocks = Pairs({"0", "SECTION", "2", "BLOCKS", "0", "ENDSEC"});
    DezDxfParser parser(tables + blocks + Pairs({"0", "SECTION", "2", "ENTITIES"}));
    const DezDxfSections sections = parser.ParseSections();
    EXPECT_EQ(sections.mEnd, DezDxfSections::eEntities);
    // Names fold to small letters, the first entry wins, an entry without 62 keeps the colour before.
    const std::map<std::string, int> expected{{"wall", -5}, {"same", -5}};
    EXPECT_EQ(sections.mLayerColors, expected);
    EXPECT_EQ(sections.mBlocks, tables.size() + 19);
    EXPECT_EQ(sections.mEntities, parser.Text().size());
    EXPECT_EQ(sections.mBadCode, kDezDxfNoBadCode);

    struct Case
    {
        const char* text;
        DezDxfSections::EEnd end;
        size_t badCodeLine; // 0: none
    };
    const Case cases[] = {
        {"0\nSECTION\n2\nHEADER\n9\n$X\n1\nEOF\n", DezDxfSections::eEndOfFile,
         0},                                    // any group holding EOF ends
        {"0\nEOF", DezDxfSections::eFailed, 0}, // the last line has no end
        {"0\nSECTION\nx\nENTITIES\n", DezDxfSections::eFailed, 3},
        // A table that cannot be read leaves the walk after the bad line, one line off.
        {"0\nSECTION\n2\nTABLES\nbad\n0\nEOF\n", DezDxfSections::eEndOfFile, 5},
        {"0\nSECTION\n2\n\n0\nEOF\n", DezDxfSections::eEndOfFile, 0}, // an empty value keeps "SECTION"
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        DezDxfParser one(c.text);
        const DezDxfSections s = one.ParseSections();
        EXPECT_EQ(s.mEnd, c.end);
        EXPECT_EQ(s.mBadCode == kDezDxfNoBadCode ? 0 : one.LineAt(s.mBadCode), c.badCodeLine);
    }
}

TEST(DxfParser, LinesEndInEveryFormAndAreCut)
{
    DezDxfParser mixed("0\r\nSECTION\r2\n\nENTITIES\r\n");
    EXPECT_EQ(mixed.LineAt(mixed.Text().size()), 6u);
    // A line longer than 1239 characters is read as two: its end is the next code.
    const std::string longValue =
        "0\nSECTION\n2\nENTITIES\n999\n" + std::string(1239, 'c') + "0\n3DFACE\n0\nENDSEC\n";
    DezDxfParser cut(longValue);
    const DezDxfSections sections = cut.ParseSections();
    ASSERT_EQ(sections.mEnd, DezDxfSections::eEntities);
    const EntityList list = Walk(cut, sections.mEntities);
    EXPECT_FALSE(list.mFailed);
    EXPECT_EQ(Types(list), "3");
    EXPECT_TRUE(DezDxfParser("AutoCAD Binary DXF\r\n\x1a").IsBinary());
    EXPECT_FALSE(DezDxfParser("999\nAutoCAD Binary DXF\r\n").IsBinary());
}

TEST(DxfParser, PolylineRecords)
{
    const EntityList list =
        Entities(Pairs({"0",  "POLYLINE", "8",  "Wall", "62", "3",   "70", "64",     "0",  "VERTEX",
                        "10", "1",        "20", "2",    "30", "3",   "70", "192",    "0",  "VERTEX",
                        "62", "x",        "70", "128",  "71", "1",   "72", "-2",     "73", "3",
                        "0",  "VERTEX",   "62", "9",    "70", "128", "0",  "SEQEND", "0",  "ENDSEC"}));
    ASSERT_FALSE(list.mFailed);
    ASSERT_EQ(Types(list), "PVVV");
    const DezDxfEntity& polyline = list.mEntities[0];
    EXPECT_TRUE(polyline.mHasLayer);
    EXPECT_EQ(polyline.mLayer, "Wall");
    EXPECT_EQ(polyline.mColour, 3);
    EXPECT_TRUE(polyline.mVertexFollows);
    const DezDxfVertex& point = list.mEntities[1].mVertex;
    EXPECT_EQ(point.mPoint[0] + 10 * point.mPoint[1] + 100 * point.mPoint[2], 321.0);
    EXPECT_EQ(point.mFlags, 192);
    const DezDxfVertex& face = list.mEntities[2].mVertex;
    EXPECT_FALSE(face.mHasColour); // 62 without a number is no colour
    EXPECT_EQ(face.mCorners[1], -2);
    EXPECT_EQ(face.mCorners[3], 0);
    EXPECT_TRUE(list.mEntities[3].mVertex.mHasColour);
    EXPECT_EQ(list.mEntities[3].mVertex.mColour, 9);
    EXPECT_FALSE(list.mEntities[2].mLastVertex);
    EXPECT_TRUE(list.mEntities[3].mLastVertex); // SEQEND ends the POLYLINE
}

// How far each entity reads decides what the loop sees next.
TEST(DxfParser, EntityEndsAndCarriedValues)
{
    struct Case
    {
        const char* name;
        std::string body;
        const char* types;
    };
    const Case cases[] = {
        // A POLYLINE header ending at another entity consumes that entity's start.
        {"header consumes",
         Pairs({"0", "POLYLINE", "8", "A", "0", "3DFACE", "10", "1", "0", "3DFACE", "0", "ENDSEC"}), "P3"},
        // A 3DFACE and an INSERT leave the pair that ends them to the loop.
        {"face and insert", Pairs({"0", "3DFACE", "0", "INSERT", "2", "B", "0", "3DFACE", "0", "ENDBLK"}),
         "3I3"},
        // Stray records and unread entities pass with their groups.
        {"others",
         Pairs({"0", "LINE", "10", "0", "0", "SEQEND", "0", "VERTEX", "0", "CIRCLE", "0", "ENDSEC"}), ""},
        // An empty value line keeps the value the loop read before: a second "3DFACE".
        {"empty value", Pairs({"0", "3DFACE", "0", "", "0", "ENDSEC"}), "33"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EntityList list = Entities(c.body);
        EXPECT_FALSE(list.mFailed);
        EXPECT_EQ(Types(list), c.types);
    }
    // Every record starts empty: nothing of the one read before it stays.
    const EntityList two = Entities(Pairs({"0", "POLYLINE", "8", "A", "62", "3", "0", "VERTEX", "70", "192",
                                           "0", "SEQEND", "0", "POLYLINE", "0", "SEQEND", "0", "ENDSEC"}));
    ASSERT_EQ(Types(two), "PVP");
    EXPECT_FALSE(two.mEntities[2].mHasLayer);
    EXPECT_EQ(two.mEntities[2].mLayer, "");
    EXPECT_EQ(two.mEntities[2].mColour, 0);
    EXPECT_FALSE(two.mEntities[2].mVertexFollows);

    // Within a record an empty value keeps the record's own last value.
    const EntityList face = Entities(Pairs({"0", "3DFACE", "62", "4", "8", "", "10", "", "0", "ENDSEC"}));
    ASSERT_EQ(Types(face), "3");
    EXPECT_EQ(face.mEntities[0].mLayer, "4");
    EXPECT_EQ(face.mEntities[0].mPoints[0][0], 4.0);
    EXPECT_EQ(face.mEntities[0].mColour, 4);
}

TEST(DxfParser, InsertRecords)
{
    const EntityList list =
        Entities(Pairs({"0", "INSERT", "2", "A",  "2", "B",  "10", "1",  "20", "2", "30",
                        "3", "41",     "4", "42", "5", "43", "6",  "50", "90", "0", "ENDSEC"}));
    ASSERT_EQ(Types(list), "I");
    const DezDxfEntity& insert = list.mEntities[0];
    EXPECT_EQ(insert.mName, "B");
    const double expected[7] = {1, 2, 3, 4, 5, 6, 90};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(insert.mTransform[i], expected[i]) << i;
    EXPECT_EQ(insert.mAfterEnd, list.mEnd); // just after the (0, ENDSEC) that ends it
}

TEST(DxfParser, WalksThatStop)
{
    struct Case
    {
        const char* name;
        std::string body;
        const char* types;  // the records read before the walk stopped
        size_t badCodeLine; // 0: the text was cut short
    };
    const Case cases[] = {
        {"no end", Pairs({"0", "3DFACE", "0", "INSERT", "2", "A"}), "3", 0},
        {"inside a vertex", Pairs({"0", "POLYLINE", "0", "VERTEX", "70"}), "P", 0},
        {"bad code", Pairs({"0", "3DFACE", "0", "3DFACE", "x", "1", "0", "ENDSEC"}), "3", 9},
        {"bad code in a polyline", Pairs({"0", "POLYLINE", "66", "1", "0", "VERTEX", "abc", "2"}), "P", 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text = Pairs({"0", "SECTION", "2", "ENTITIES"}) + c.body;
        DezDxfParser parser(text);
        const EntityList list = Walk(parser, parser.ParseSections().mEntities);
        EXPECT_TRUE(list.mFailed);
        EXPECT_EQ(Types(list), c.types);
        EXPECT_EQ(list.mBadCode == kDezDxfNoBadCode ? 0 : parser.LineAt(list.mBadCode), c.badCodeLine);
        if (!c.badCodeLine)
        {
            EXPECT_EQ(list.mEnd, text.size());
        }
    }
}

TEST(DxfParser, GroupCodesInEveryForm)
{
    // Every spelling of a code line reads as the number reader reads it: the x of a
    // 3DFACE's first corner when it is 10, a stop at a line that holds no number.
    const char* const spellings[] = {"10",  "  10", "\t10",  "010",          "0000000010",  "10 ",
                                     "10x", "+10",  "-10",   "1000000000",   "99999999999", "",
                                     "x10", "\v10", " +-10", "000000000010", "1 0"};
    for (const char* spelling : spellings)
    {
        SCOPED_TRACE(std::string("code line \"") + spelling + "\"");
        int code = -1;
        const bool number = DezDxfScanInt(spelling, code);
        const std::string text =
            Pairs({"0", "SECTION", "2", "ENTITIES", "0", "3DFACE", spelling, "5.0", "0", "ENDSEC"});
        DezDxfParser parser(text);
        const EntityList list = Walk(parser, parser.ParseSections().mEntities);
        EXPECT_EQ(list.mFailed, !number);
        EXPECT_EQ(list.mBadCode == kDezDxfNoBadCode ? 0 : parser.LineAt(list.mBadCode), number ? 0u : 7u);
        ASSERT_EQ(list.mEntities.size(), number ? 1u : 0u);
        if (number)
        {
            EXPECT_EQ(list.mEntities[0].mPoints[0][0], code == 10 ? 5.0 : 0.0);
        }
        // As an integer value (a VERTEX's first corner), its first word is read so.
        std::string word;
        std::istringstream(spelling) >> word;
        int corner = 0;
        DezDxfScanInt(word, corner);
        const EntityList vertex =
            Entities(Pairs({"0", "POLYLINE", "0", "VERTEX", "71", spelling, "0", "SEQEND", "0", "ENDSEC"}));
        ASSERT_EQ(Types(vertex), "PV");
        EXPECT_EQ(vertex.mEntities[1].mVertex.mCorners[0], corner);
    }
}

// The counts of the entities no mesh is built from, as "lines polylines curves points
// texts others".
std::string Counts(const DezDxfUnreadEntities& unread)
{
    return std::to_string(unread.mLines) + " " + std::to_string(unread.mPolylines) + " " +
           std::to_string(unread.mCurves) + " " + std::to_string(unread.mPoints) + " " +
           std::to_string(unread.mTexts) + " " + std::to_string(unread.mOthers);
}

// The count a read makes along its ENTITIES walk: the pairs before the section read by
// the count, the walk handing over its pairs (blocks walked on their own in between),
// stopped after `records` records unless 0, and the rest read by the count.
DezDxfUnreadEntities CountAlongTheWalk(const std::string& text, size_t records)
{
    DezDxfParser parser(text);
    DezDxfUnreadCounter counter(parser.Text());
    const DezDxfSections sections = parser.ParseSections();
    if (sections.mEnd == DezDxfSections::eEntities)
    {
        counter.ReadTo(sections.mEntities);
        DezDxfEntityWalk walk = parser.WalkEntities(sections.mEntities, &counter);
        DezDxfEntity entity;
        for (size_t read = 0; (records == 0 || read < records) && walk.Next(entity); ++read)
            if (entity.mType == DezDxfEntity::eInsert)
                Walk(parser, sections.mBlocks);
    }
    return counter.Finish();
}

TEST(DxfParser, UnreadEntitiesCountedAlongTheWalkAsOnTheirOwn)
{
    // Entities of the BLOCKS and ENTITIES sections count, wherever those stand; those
    // of other sections and after EOF do not; a POLYLINE counts without face records.
    const std::string plan =
        Pairs({"0", "SECTION", "2", "HEADER", "0", "LINE", "0", "ENDSEC"}) +
        Pairs({"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "2", "B", "0", "LINE", "0", "ENDBLK", "0",
               "ENDSEC"}) +
        Pairs({"0",  "SECTION", "2",  "ENTITIES", "0", "LINE",   "0", "CIRCLE",   "0", "POLYLINE",
               "0",  "VERTEX",  "70", "192",      "0", "SEQEND", "0", "POLYLINE", "0", "VERTEX",
               "70", "128",     "0",  "SEQEND",   "0", "TEXT",   "0", "POINT",    "0", "HATCH",
               "0",  "3DFACE",  "8",  "L",        "0", "INSERT", "2", "B",        "0", "ENDBLK",
               "0",  "ARC",     "0",  "ENDSEC"}) +
        Pairs({"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "0", "SPLINE", "0", "POLYLINE", "0", "ENDSEC"}) +
        Pairs({"0", "SECTION", "2", "OBJECTS", "0", "LINE", "0", "ENDSEC", "0", "EOF", "0", "LINE"});
    DezDxfParser parser(plan);
    EXPECT_EQ(Counts(parser.CountUnreadEntities()), "2 2 3 1 1 1");

    // Along the walk every pair counts once, in file order, with the count's own value
    // over empty value lines, however the walk reads them again or stops.
    std::vector<std::pair<std::string, std::string>> texts = {
        {"plan", plan},
        {"empty values",
         Pairs({"0", "SECTION", "2",  "ENTITIES", "0", "3DFACE", "8", "LINE",   "0", "",   "0", "POLYLINE",
                "0", "VERTEX",  "70", "",         "0", "",       "0", "INSERT", "2", "B",  "0", "",
                "0", "ENDSEC",  "0",  "SECTION",  "2", "",       "0", "ARC",    "0", "EOF"})},
        {"bad code",
         Pairs({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "0", "3DFACE", "x", "1", "0", "ARC"})},
        {"cut short",
         Pairs({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "0", "POLYLINE", "0", "VERTEX"}) + "70"},
    };
    // And so on every DXF file of the fixtures and the fuzz corpus.
    for (const char* folder : {DIVIVA_TESTDATA "/dxf", DIVIVA_TESTDATA "/fuzz/dxf"})
        for (const auto& file : std::filesystem::directory_iterator(folder))
        {
            if (!file.is_regular_file() || file.path().extension() == ".py")
                continue;
            std::ifstream in(file.path(), std::ios::binary);
            texts.emplace_back(
                file.path().filename().string(),
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        }
    ASSERT_GT(texts.size(), 30u);
    for (const auto& [name, text] : texts)
    {
        SCOPED_TRACE(name);
        const std::string own = Counts(DezDxfParser(text).CountUnreadEntities());
        for (size_t records : {0, 1, 3})
            EXPECT_EQ(Counts(CountAlongTheWalk(text, records)), own) << records;
    }
}

TEST(DxfParser, BlocksAndTheirIndex)
{
    const std::string blocks =
        Pairs({"0",  "SECTION", "2",  "BLOCKS", "0", "BLOCK",  "8", "0",      "2", "A",      "70", "2",
               "10", "-1.5e0",  "20", "2",      "3", "A text", "0", "3DFACE", "0", "ENDBLK", "0",  "BLOCK",
               "2",  "Bad",     "10", "1x",     "0", "ENDBLK", "0", "BLOCK",  "2", "A",      "0",  "INSERT",
               "2",  "A",       "0",  "ENDBLK", "0", "ENDSEC"});
    const std::string later =
        Pairs({"0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "2", "Late", "0", "ENDBLK"});
    DezDxfParser parser(blocks + Pairs({"0", "SECTION", "2", "ENTITIES", "0", "ENDSEC"}) + later);
    const DezDxfSections sections = parser.ParseSections();
    const DezDxfBlockIndex& index = parser.BlockIndex(sections.mBlocks);
    // The walk goes past the section: blocks of a later one are named too.
    EXPECT_EQ(index.mBlocks.size(), 3u);
    ASSERT_TRUE(index.mBlocks.count("A") && index.mBlocks.count("Bad") && index.mBlocks.count("Late"));

    const DezDxfBlock& a = parser.Block(index.mBlocks.at("A"));
    ASSERT_TRUE(a.mHeaderRead);
    EXPECT_EQ(a.mFlags, 2);
    EXPECT_EQ(a.mBase[0], -1.5); // the first block of a name wins
    EXPECT_EQ(a.mBase[1], 2.0);
    const EntityList body = Walk(parser, a.mStart);
    EXPECT_EQ(Types(body), "3");
    EXPECT_FALSE(body.mFailed);
    EXPECT_EQ(&parser.Block(index.mBlocks.at("A")), &a);             // read once
    EXPECT_FALSE(parser.Block(index.mBlocks.at("Bad")).mHeaderRead); // a base point that is no number

    // A search from inside ENTITIES finds the BLOCKS section after it.
    const DezDxfBlocksSearch search = parser.FindBlocksSection(sections.mEntities);
    ASSERT_TRUE(search.mFound);
    EXPECT_EQ(parser.Text().substr(search.mStart),
              later.substr(Pairs({"0", "SECTION", "2", "BLOCKS"}).size()));
    EXPECT_FALSE(parser.FindBlocksSection(search.mStart).mFound);
}

} // namespace
