#include "diviva/fileio/dxf/dezdxfparser.h"

#include "diviva/fileio/dxf/dezdxfnumbers.h"

#include <algorithm>
#include <initializer_list>

namespace diviva
{

namespace
{

// A line keeps at most this many characters; the rest is read as the next line.
constexpr size_t kMaxLine = 1239;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An integer of the text: a group code line or an integer value, as DezDxfScanInt reads
// it. Nearly every one is a few digits after spaces, read here without the general
// number reader; any other form (a sign, many digits, other blanks) is left to it.
// Inline: it runs for every pair, and inlined it makes a walk a tenth faster.
inline bool ScanInt(std::string_view text, int& value)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const size_t first = i;
    int number = 0;
    for (; i < text.size() && i - first < 9 && IsDigit(text[i]); ++i)
        number = number * 10 + (text[i] - '0');
    if (i > first && (i == text.size() || !IsDigit(text[i])))
    {
        value = number;
        return true;
    }
    return DezDxfScanInt(text, value);
}

// One walk through the pairs of the text. Its value is its own: a value line that holds
// nothing leaves the value the walk read before. A counter it is given sees each pair read.
class Cursor
{
public:
    Cursor(std::string_view text, size_t position, std::string_view value = {},
           DezDxfUnreadCounter* counter = nullptr)
        : mText(text), mPosition(position), mValue(value), mCounter(counter)
    {
    }

    /// Reads the next pair; false at the end of the text or at a code line holding no
    /// number (whose position mBadCode keeps), the cursor left where the read stopped.
    bool Next()
    {
        std::string_view line;
        const size_t start = mPosition;
        if (!ReadOneLine(line))
            return false;
        if (!ScanInt(line, mCode))
        {
            mBadCode = start;
            return false;
        }
        if (!ReadOneLine(line))
            return false;
        size_t first = 0;
        while (first < line.size() && IsBlank(line[first]))
            ++first;
        size_t last = first;
        while (last < line.size() && !IsBlank(line[last]))
            ++last;
        const std::string_view value = line.substr(first, last - first);
        if (!value.empty())
            mValue = value;
        if (mCounter)
            mCounter->Take(start, mPosition, mCode, value);
        return true;
    }

    int Code() const { return mCode; }
    std::string_view Value() const { return mValue; }
    bool Is(int code, std::string_view value) const { return mCode == code && mValue == value; }
    size_t Position() const { return mPosition; }
    void Seek(size_t position) { mPosition = position; }
    size_t BadCode() const { return mBadCode; }
    /// A walk from here with a value of its own.
    Cursor Fresh() const { return Cursor(mText, mPosition, {}, mCounter); }
    /// Goes on where `walk` (made by Fresh) stopped, keeping the code line it stopped at.
    void Continue(const Cursor& walk)
    {
        mPosition = walk.mPosition;
        if (walk.mBadCode != kDezDxfNoBadCode)
            mBadCode = walk.mBadCode;
    }

private:
    bool ReadOneLine(std::string_view& line)
    {
        if (mPosition >= mText.size())
            return false;
        const size_t start = mPosition;
        const size_t limit = std::min(mText.size(), start + kMaxLine);
        size_t end = start;
        while (end < limit && mText[end] != '\n' && mText[end] != '\r')
            ++end;
        line = mText.substr(start, end - start);
        if (end >= mText.size())
        {
            // A last line without a line end: the text is at its end.
            mPosition = end;
            return false;
        }
        if (mText[end] == '\r')
            mPosition = (end + 1 < mText.size() && mText[end + 1] == '\n') ? end + 2 : end + 1;
        else if (mText[end] == '\n')
            mPosition = end + 1;
        else
            mPosition = end; // cut: the rest is the next line
        return true;
    }

    std::string_view mText;
    size_t mPosition;
    int mCode = 0;
    std::string_view mValue;
    DezDxfUnreadCounter* mCounter;
    size_t mBadCode = kDezDxfNoBadCode;
};

// The layer tables up to ENDSEC into `colours`; the cursor is left where the walk stopped.
bool ParseTables(Cursor& cursor, std::map<std::string, int>& colours)
{
    std::string name;
    int colour = 0;
    for (;;)
    {
        if (!cursor.Next())
            return false;
        if (cursor.Code() != 0)
            continue;
        if (cursor.Value() == "ENDSEC")
            return true;
        if (cursor.Value() != "TABLE")
            continue;
        if (!cursor.Next())
            return false;
        if (!cursor.Is(2, "LAYER"))
        {
            do
            {
                if (!cursor.Next())
                    return false;
            } while (!cursor.Is(0, "ENDTAB"));
            continue;
        }
        // The layer table: entry name and colour carry over from one entry to the next.
        bool inEntry = false;
        for (;;)
        {
            if (!cursor.Next())
                return false;
            if (cursor.Code() == 0)
            {
                if (inEntry && !name.empty())
                    colours.try_emplace(DezDxfLower(name), colour);
                inEntry = cursor.Value() == "LAYER";
                if (cursor.Value() == "ENDTAB")
                    break;
            }
            else if (inEntry && cursor.Code() == 2)
            {
                name = cursor.Value();
            }
            else if (inEntry && cursor.Code() == 62)
            {
                ScanInt(cursor.Value(), colour);
            }
        }
    }
}

// A POLYLINE header, read just after the (0, POLYLINE) pair up to the pair that ends it,
// which is consumed.
bool ParsePolyline(Cursor& outer, DezDxfEntity& polyline)
{
    Cursor header = outer.Fresh();
    size_t start = header.Position();
    do
    {
        start = header.Position();
        if (!header.Next())
        {
            outer.Continue(header);
            return false;
        }
        if (header.Code() == 8)
        {
            polyline.mHasLayer = true;
            polyline.mLayer = header.Value();
        }
        else if (header.Code() == 62)
        {
            ScanInt(header.Value(), polyline.mColour);
        }
    } while (header.Code() != 0);
    outer.Continue(header);
    polyline.mVertexFollows = header.Value() == "VERTEX";
    if (!polyline.mVertexFollows && header.Value() != "SEQEND")
    {
        polyline.mPassedOver = start;
        polyline.mPassedOverWord = header.Value();
    }
    return true;
}

// One VERTEX record up to the pair that ends it, which is consumed; `last` when that
// pair starts no other VERTEX. A last record ended by a pair other than SEQEND gives
// where that pair starts in `passedOver`, and its word.
bool ParseVertex(Cursor& outer, DezDxfVertex& vertex, bool& last, size_t& passedOver, std::string& word)
{
    Cursor cursor = outer.Fresh();
    size_t start = cursor.Position();
    do
    {
        start = cursor.Position();
        if (!cursor.Next())
        {
            outer.Continue(cursor);
            return false;
        }
        const int code = cursor.Code();
        if (code == 10 || code == 20 || code == 30)
            DezDxfScanDouble(cursor.Value(), vertex.mPoint[code / 10 - 1]);
        else if (code == 62)
            vertex.mHasColour = ScanInt(cursor.Value(), vertex.mColour) || vertex.mHasColour;
        else if (code == 70)
            ScanInt(cursor.Value(), vertex.mFlags);
        else if (code >= 71 && code <= 74)
            ScanInt(cursor.Value(), vertex.mCorners[code - 71]);
    } while (cursor.Code() != 0);
    outer.Continue(cursor);
    last = cursor.Value() != "VERTEX";
    if (last && cursor.Value() != "SEQEND")
    {
        passedOver = start;
        word = cursor.Value();
    }
    return true;
}

// A 3DFACE's groups: the layer, the colour and corners 0 to 3; the cursor is put back
// at the start of the code-0 pair that ends it.
bool ParseFace(Cursor& outer, DezDxfEntity& face)
{
    Cursor cursor = outer.Fresh();
    for (;;)
    {
        const size_t start = cursor.Position();
        if (!cursor.Next())
        {
            outer.Continue(cursor);
            return false;
        }
        const int code = cursor.Code();
        if (code == 0)
        {
            cursor.Seek(start);
            break;
        }
        if (code == 8)
        {
            face.mHasLayer = true;
            face.mLayer = cursor.Value();
        }
        else if (code >= 10 && code <= 13)
            DezDxfScanDouble(cursor.Value(), face.mPoints[code - 10][0]);
        else if (code >= 20 && code <= 23)
            DezDxfScanDouble(cursor.Value(), face.mPoints[code - 20][1]);
        else if (code >= 30 && code <= 33)
            DezDxfScanDouble(cursor.Value(), face.mPoints[code - 30][2]);
        else if (code == 62)
            ScanInt(cursor.Value(), face.mColour);
    }
    outer.Continue(cursor);
    return true;
}

// An INSERT's groups: block name, insertion point, scale and rotation; the cursor is
// put back at the start of the code-0 pair that ends it.
bool ParseInsert(Cursor& outer, DezDxfEntity& insert)
{
    Cursor cursor = outer.Fresh();
    size_t position = cursor.Position();
    bool read = cursor.Next();
    while (read && cursor.Code() != 0)
    {
        position = cursor.Position();
        const int code = cursor.Code();
        if (code == 2)
            insert.mName = cursor.Value();
        else if (code == 10 || code == 20 || code == 30)
            DezDxfScanDouble(cursor.Value(), insert.mTransform[code / 10 - 1]);
        else if (code >= 41 && code <= 43)
            DezDxfScanDouble(cursor.Value(), insert.mTransform[code - 38]);
        else if (code == 50)
            DezDxfScanDouble(cursor.Value(), insert.mTransform[6]);
        read = cursor.Next();
    }
    if (read)
    {
        insert.mAfterEnd = cursor.Position();
        cursor.Seek(position);
    }
    outer.Continue(cursor);
    return read;
}
} // namespace

void DezDxfEntity::Clear()
{
    mHasLayer = false;
    mLayer.clear();
    mColour = 0;
    mVertexFollows = false;
    mVertex = DezDxfVertex();
    mLastVertex = false;
    std::fill(&mPoints[0][0], &mPoints[0][0] + 12, 0.0);
    mName.clear();
    static constexpr double kIdentity[7] = {0, 0, 0, 1, 1, 1, 0};
    std::copy(kIdentity, kIdentity + 7, mTransform);
    mAfterEnd = 0;
    mPassedOver = kDezDxfNoBadCode;
    mPassedOverWord.clear();
}

bool DezDxfEntityWalk::Next(DezDxfEntity& entity)
{
    if (mEnded)
        return false;
    Cursor cursor(mText, mPosition, mValue, mCounter);
    bool found = false;
    if (mInVertices)
    {
        // The VERTEX records of a POLYLINE, each read on its own.
        entity.mType = DezDxfEntity::eVertex;
        entity.Clear();
        found = ParseVertex(cursor, entity.mVertex, entity.mLastVertex, entity.mPassedOver,
                            entity.mPassedOverWord);
        mFailed = !found;
        mInVertices = found && !entity.mLastVertex;
    }
    for (; !found && !mFailed;)
    {
        if (!cursor.Next())
        {
            mFailed = true;
            break;
        }
        if (cursor.Code() != 0)
            continue;
        const std::string_view word = cursor.Value();
        if (word == "ENDSEC" || word == "ENDBLK")
        {
            mEndedAtBlockEnd = word == "ENDBLK";
            break;
        }
        bool (*parse)(Cursor&, DezDxfEntity&) = nullptr;
        if (word == "POLYLINE")
        {
            entity.mType = DezDxfEntity::ePolyline;
            parse = ParsePolyline;
        }
        else if (word == "3DFACE")
        {
            entity.mType = DezDxfEntity::e3DFace;
            parse = ParseFace;
        }
        else if (word == "INSERT")
        {
            entity.mType = DezDxfEntity::eInsert;
            parse = ParseInsert;
        }
        else
        {
            continue;
        }
        entity.Clear();
        found = parse(cursor, entity);
        mFailed = !found;
        mInVertices = found && entity.mType == DezDxfEntity::ePolyline && entity.mVertexFollows;
        break;
    }
    mEnded = !found;
    mPosition = cursor.Position();
    mValue = cursor.Value();
    mBadCode = cursor.BadCode();
    return found;
}

DezDxfParser::DezDxfParser(std::string text) : mText(std::move(text)) {}

bool DezDxfParser::IsBinary() const
{
    static constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a", 21);
    return std::string_view(mText).substr(0, kBinarySentinel.size()) == kBinarySentinel;
}

size_t DezDxfParser::LineAt(size_t position) const
{
    // Every line end counts once: a line feed, a carriage return, or the pair of both.
    size_t line = 1;
    const size_t end = std::min(position, mText.size());
    for (size_t i = 0; i < end; ++i)
        if (mText[i] == '\n' || (mText[i] == '\r' && (i + 1 >= mText.size() || mText[i + 1] != '\n')))
            ++line;
    return line;
}

void DezDxfUnreadCounter::ReadTo(size_t position)
{
    Cursor cursor(mText, mPosition, mValue);
    while (!mStopped && mPosition < position && cursor.Next())
    {
        mPosition = cursor.Position();
        mValue = cursor.Value();
        Count(cursor.Code());
    }
}

DezDxfUnreadEntities DezDxfUnreadCounter::Finish()
{
    ReadTo(mText.size());
    DezDxfUnreadEntities unread = mUnread;
    if (mInPolyline && !mPolylineHasFace)
        ++unread.mPolylines;
    return unread;
}

void DezDxfUnreadCounter::Count(int code)
{
    auto is_one_of = [](std::string_view word, std::initializer_list<std::string_view> names)
    { return std::find(names.begin(), names.end(), word) != names.end(); };
    const std::string_view word = mValue;
    if (mSectionName)
    {
        mSectionName = false;
        mInEntities = code == 2 && (word == "ENTITIES" || word == "BLOCKS");
        return;
    }
    if (code == 70 && mInVertex)
    {
        // A VERTEX with the flags 128 is a face of a polyface mesh.
        int flags = 0;
        ScanInt(word, flags);
        mPolylineHasFace = mPolylineHasFace || flags == 128;
        return;
    }
    if (code != 0)
        return;
    mInVertex = word == "VERTEX";
    if (mInVertex)
        return;
    if (mInPolyline)
    {
        if (!mPolylineHasFace)
            ++mUnread.mPolylines;
        mInPolyline = false;
    }
    if (word == "SECTION")
    {
        mSectionName = true;
        return;
    }
    if (word == "EOF")
    {
        mStopped = true;
        return;
    }
    if (!mInEntities || is_one_of(word, {"ENDSEC", "BLOCK", "ENDBLK", "SEQEND", "3DFACE", "INSERT"}))
    {
        mInEntities = mInEntities && word != "ENDSEC";
        return;
    }
    if (word == "POLYLINE")
    {
        mInPolyline = true;
        mPolylineHasFace = false;
    }
    else if (is_one_of(word, {"LINE", "LWPOLYLINE", "XLINE", "RAY", "MLINE", "LEADER"}))
        ++mUnread.mLines;
    else if (is_one_of(word, {"ARC", "CIRCLE", "ELLIPSE", "SPLINE", "HELIX"}))
        ++mUnread.mCurves;
    else if (word == "POINT")
        ++mUnread.mPoints;
    else if (is_one_of(word, {"TEXT", "MTEXT", "ATTDEF", "ATTRIB"}))
        ++mUnread.mTexts;
    else
        ++mUnread.mOthers;
}

DezDxfUnreadEntities DezDxfParser::CountUnreadEntities() const
{
    return DezDxfUnreadCounter(mText).Finish();
}

DezDxfSections DezDxfParser::ParseSections() const
{
    DezDxfSections sections;
    Cursor cursor(mText, 0);
    for (;;)
    {
        if (!cursor.Next())
            break;
        if (cursor.Value() == "EOF")
        {
            sections.mEnd = DezDxfSections::eEndOfFile;
            break;
        }
        if (!cursor.Is(0, "SECTION"))
            continue;
        if (!cursor.Next())
            break;
        if (cursor.Code() != 2)
            continue;
        if (cursor.Value() == "TABLES")
        {
            // A table that cannot be read leaves the walk where it stopped.
            Cursor tables = cursor.Fresh();
            ParseTables(tables, sections.mLayerColors);
            cursor.Continue(tables);
        }
        else if (cursor.Value() == "BLOCKS")
        {
            sections.mBlocks = cursor.Position();
        }
        else if (cursor.Value() == "ENTITIES")
        {
            sections.mEnd = DezDxfSections::eEntities;
            sections.mEntities = cursor.Position();
            break;
        }
    }
    sections.mBadCode = cursor.BadCode();
    return sections;
}

DezDxfBlocksSearch DezDxfParser::FindBlocksSection(size_t position) const
{
    DezDxfBlocksSearch search;
    Cursor cursor(mText, position);
    for (;;)
    {
        if (!cursor.Next())
            break;
        if (!cursor.Is(0, "SECTION"))
            continue;
        if (!cursor.Next())
            break;
        if (cursor.Is(2, "BLOCKS"))
        {
            search.mFound = true;
            search.mStart = cursor.Position();
            break;
        }
    }
    search.mBadCode = cursor.BadCode();
    return search;
}

const DezDxfBlockIndex& DezDxfParser::BlockIndex(size_t start)
{
    auto [it, made] = mIndices.try_emplace(start);
    DezDxfBlockIndex& index = it->second;
    if (!made)
        return index;
    // Every (0, BLOCK) is followed by its name (2) before the next code-0 pair; the walk
    // goes on past the section to the end of the text.
    Cursor cursor(mText, start);
    bool inBlock = false;
    while (cursor.Next())
    {
        if (!inBlock)
        {
            if (cursor.Is(0, "EOF"))
                break;
            inBlock = cursor.Is(0, "BLOCK");
            continue;
        }
        if (cursor.Code() == 2)
        {
            // A name defined twice keeps its first definition, as other readers do.
            if (!index.mBlocks.try_emplace(std::string(cursor.Value()), cursor.Position()).second)
                index.mRepeated.emplace_back(std::string(cursor.Value()), cursor.Position());
            inBlock = false;
        }
        else if (cursor.Code() == 0)
        {
            if (cursor.Value() == "ENDSEC")
                break;
            inBlock = false;
        }
    }
    index.mBadCode = cursor.BadCode();
    return index;
}

const DezDxfBlock& DezDxfParser::Block(size_t position)
{
    std::unique_ptr<DezDxfBlock>& slot = mBlocks[position];
    if (slot)
        return *slot;
    slot = std::make_unique<DezDxfBlock>();
    DezDxfBlock& block = *slot;
    Cursor cursor(mText, position);
    size_t start = position;
    for (;;)
    {
        if (!cursor.Next())
        {
            block.mHeaderBadCode = cursor.BadCode();
            return block;
        }
        const int code = cursor.Code();
        if (code == 0)
            break;
        // Base point and flags must be numbers (any real, signed or with an exponent);
        // texts in other groups (the name again, a description, a path) are passed over.
        if (code == 10 || code == 20 || code == 30 || code == 70)
        {
            if (!DezDxfIsReal(cursor.Value()))
                return block;
            if (code == 70)
                ScanInt(cursor.Value(), block.mFlags);
            else
                DezDxfScanDouble(cursor.Value(), block.mBase[code / 10 - 1]);
        }
        start = cursor.Position();
    }
    block.mHeaderRead = true;
    block.mStart = start;
    return block;
}

} // namespace diviva
