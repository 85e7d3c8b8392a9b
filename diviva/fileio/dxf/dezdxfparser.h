// The DXF parser: it reads the group-code/value pairs of a DXF file in its ASCII form,
// held in memory, into plain records: the layer table, the position of the BLOCKS and
// ENTITIES sections, the entity records of a section or block (a POLYLINE header and
// each of its VERTEX records, 3DFACE, INSERT), walked one at a time in file order, the
// blocks an INSERT names, and the count of the entities no mesh is built from, which
// the ENTITIES walk feeds as it goes.
// Nothing in the records is a scene object: the reader (DezReaderDxf) builds the
// scene from them.
//
// Every walk reads pairs the way a reader moving through the file would: a value line
// that holds nothing keeps the value the walk read before, a line keeps at most 1239
// characters, and a walk that cannot read a pair stops where it stands. A walk that
// stops at a code line holding no number notes that line's position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace diviva
{

/// A position in the text where no walk stopped at a code line holding no number.
inline constexpr size_t kDezDxfNoBadCode = SIZE_MAX;

/// One VERTEX record of a POLYLINE.
struct DezDxfVertex
{
    double mPoint[3] = {0.0, 0.0, 0.0}; ///< groups 10, 20, 30 as written (x, y, z)
    int mFlags = 0;                     ///< group 70: 192 a point, 128 a face
    int mCorners[4] = {0, 0, 0, 0};     ///< groups 71..74: 1-based corner indices, 0 for none
    bool mHasColour = false;            ///< whether a group 62 was read
    int mColour = 0;                    ///< group 62 when mHasColour
};

/// One entity of a section or block that the reader builds from.
struct DezDxfEntity
{
    enum EType
    {
        ePolyline, ///< a POLYLINE header; its VERTEX records follow when mVertexFollows
        eVertex,   ///< one VERTEX record of the POLYLINE before
        e3DFace,
        eInsert
    };
    EType mType = ePolyline;
    bool mHasLayer = false; ///< whether a group 8 was read
    std::string mLayer;     ///< the last group 8
    int mColour = 0;        ///< group 62 (POLYLINE header, 3DFACE); 0 when absent

    // POLYLINE
    bool mVertexFollows = false; ///< the header ended at a VERTEX record

    // VERTEX
    DezDxfVertex mVertex;
    bool mLastVertex = false; ///< no VERTEX follows: the POLYLINE ends

    /// A POLYLINE header or last VERTEX ended by a code-0 pair other than VERTEX and
    /// SEQEND: where that pair starts (kDezDxfNoBadCode for none) and its word. The pair
    /// is consumed with the record, so the walk passes over what it starts.
    size_t mPassedOver = kDezDxfNoBadCode;
    std::string mPassedOverWord; ///< the word of that pair

    // 3DFACE: corners 0..3, groups 10..13, 20..23, 30..33 as written
    double mPoints[4][3] = {};

    // INSERT
    std::string mName; ///< group 2: the block
    /// Insertion point (10, 20, 30), scale (41, 42, 43) and rotation in degrees (50).
    double mTransform[7] = {0, 0, 0, 1, 1, 1, 0};
    size_t mAfterEnd = 0; ///< the position just after the pair that ends the INSERT

    /// Back to a record of no type's groups, keeping the memory of its lists.
    void Clear();
};

/// The entities of the ENTITIES and BLOCKS sections that no mesh is built from: line
/// work, curves, points, texts and the other kinds, counted by their records in the
/// file (a block's entities once, however often it is inserted).
struct DezDxfUnreadEntities
{
    size_t mLines = 0;     ///< LINE, LWPOLYLINE, XLINE, RAY, MLINE, LEADER
    size_t mPolylines = 0; ///< POLYLINE without face records (3D polylines, polygon meshes)
    size_t mCurves = 0;    ///< ARC, CIRCLE, ELLIPSE, SPLINE, HELIX
    size_t mPoints = 0;    ///< POINT
    size_t mTexts = 0;     ///< TEXT, MTEXT, ATTDEF, ATTRIB
    size_t mOthers = 0;    ///< every other kind (HATCH, SOLID, DIMENSION, 3DSOLID ...)

    size_t Total() const { return mLines + mPolylines + mCurves + mPoints + mTexts + mOthers; }
};

/// Counts the entities no mesh is built from over all pairs of a text, from its start
/// in file order, with a value of its own. A walk it is handed to gives it each pair it
/// reads that comes next in the count, so the pairs that walk covers are read once for
/// both; Finish reads the rest itself.
class DezDxfUnreadCounter
{
public:
    /// A count over `text` (kept by the caller) from its start.
    explicit DezDxfUnreadCounter(std::string_view text) : mText(text) {}

    /// Counts the pair whose code line starts at `start`, when it is the next one, and
    /// goes on at `next`; `value` is its value, empty for a value line holding nothing.
    void Take(size_t start, size_t next, int code, std::string_view value)
    {
        if (start != mPosition || mStopped)
            return;
        mPosition = next;
        if (!value.empty())
            mValue = value;
        // Only code-0 pairs, a section's name and a VERTEX's flags count.
        if (code == 0 || mSectionName || (code == 70 && mInVertex))
            Count(code);
    }
    /// Reads and counts the pairs after the last one counted up to `position` (a pair
    /// that starts before it is read whole), unless the count has stopped.
    void ReadTo(size_t position);
    /// Reads and counts the pairs after the last one counted; the count over the whole text.
    DezDxfUnreadEntities Finish();

private:
    void Count(int code);

    std::string_view mText;
    size_t mPosition = 0;      ///< where the next pair to count starts
    std::string_view mValue;   ///< the count's value, kept over a value line holding nothing
    bool mStopped = false;     ///< the EOF pair was counted
    bool mSectionName = false; ///< the pair after (0, SECTION) comes next
    bool mInEntities = false;  ///< inside an ENTITIES or BLOCKS section
    bool mInPolyline = false;  ///< a POLYLINE whose VERTEX records come
    bool mPolylineHasFace = false;
    bool mInVertex = false;
    DezDxfUnreadEntities mUnread;
};

/// A walk over the entities of a section or block, one record at a time (a POLYLINE
/// header, then each of its VERTEX records), up to its ENDSEC or ENDBLK.
class DezDxfEntityWalk
{
public:
    /// A walk over `text` (kept by the caller) from `position`, handing the pairs it
    /// reads to `counter` unless null.
    DezDxfEntityWalk(std::string_view text, size_t position, DezDxfUnreadCounter* counter = nullptr)
        : mText(text), mPosition(position), mCounter(counter)
    {
    }

    /// Reads the next entity into `entity`; false at the end of the section or block,
    /// or when a pair cannot be read (Failed). The entity that was cut off is not handed out.
    bool Next(DezDxfEntity& entity);
    /// Whether the walk ended because a pair could not be read.
    bool Failed() const { return mFailed; }
    /// Where the walk stopped.
    size_t End() const { return mPosition; }
    /// The code line holding no number that stopped the walk, or kDezDxfNoBadCode.
    size_t BadCode() const { return mBadCode; }
    /// Whether the walk ended at an ENDBLK (not an ENDSEC, nor a failure).
    bool EndedAtBlockEnd() const { return mEndedAtBlockEnd; }

private:
    std::string_view mText;
    size_t mPosition;
    std::string_view mValue; ///< the walk's own value, kept over an empty value line
    DezDxfUnreadCounter* mCounter;
    size_t mBadCode = kDezDxfNoBadCode;
    bool mFailed = false;
    bool mEnded = false;
    bool mEndedAtBlockEnd = false;
    bool mInVertices = false; ///< the VERTEX records of a POLYLINE come next
};

/// A block as an INSERT finds it: the header after its name; its entities are walked
/// from mStart.
struct DezDxfBlock
{
    bool mHeaderRead = false;                 ///< the header was read up to its first code-0 pair
    double mBase[3] = {0.0, 0.0, 0.0};        ///< groups 10, 20, 30 as written
    int mFlags = 0;                           ///< group 70
    size_t mHeaderBadCode = kDezDxfNoBadCode; ///< the code line holding no number that cut the header
    size_t mStart = 0;                        ///< where its entities start
};

/// What the walk over the sections up to ENTITIES found.
struct DezDxfSections
{
    enum EEnd
    {
        eFailed,    ///< a pair could not be read
        eEndOfFile, ///< a pair whose value is "EOF" came first
        eEntities   ///< the ENTITIES section starts at mEntities
    };
    EEnd mEnd = eFailed;
    /// Lower-cased layer name -> colour number (negative: the layer is off).
    std::map<std::string, int> mLayerColors;
    size_t mBlocks = 0;                 ///< just after the last BLOCKS section name seen, 0 for none
    size_t mEntities = 0;               ///< just after the ENTITIES section name
    size_t mBadCode = kDezDxfNoBadCode; ///< the last code line holding no number met
};

/// The start of a BLOCKS section found after a position.
struct DezDxfBlocksSearch
{
    bool mFound = false;
    size_t mStart = 0; ///< just after the section name
    size_t mBadCode = kDezDxfNoBadCode;
};

/// Block name -> position just after its name line, the first one winning.
struct DezDxfBlockIndex
{
    std::unordered_map<std::string, size_t> mBlocks;
    /// Each block defined again after its first definition: its name and where the
    /// repeated name stands; only the first definition is kept in mBlocks.
    std::vector<std::pair<std::string, size_t>> mRepeated;
    size_t mBadCode = kDezDxfNoBadCode;
};

/// One DXF text and the walks over it; block headers and indices are read once.
class DezDxfParser
{
public:
    /// A parser of `text` (a whole DXF file).
    explicit DezDxfParser(std::string text);

    /// The text parsed.
    std::string_view Text() const { return mText; }
    /// True when the text starts as a binary DXF file does.
    bool IsBinary() const;
    /// The 1-based line of the text that starts at or holds `position`.
    size_t LineAt(size_t position) const;

    /// The entities no mesh is built from, over the whole text.
    DezDxfUnreadEntities CountUnreadEntities() const;
    /// The sections from the start of the text up to ENTITIES, with the layer tables.
    DezDxfSections ParseSections() const;
    /// A walk over the entities from `position` up to ENDSEC or ENDBLK, handing the
    /// pairs it reads to `counter` unless null.
    DezDxfEntityWalk WalkEntities(size_t position, DezDxfUnreadCounter* counter = nullptr) const
    {
        return DezDxfEntityWalk(mText, position, counter);
    }
    /// The first BLOCKS section after `position`.
    DezDxfBlocksSearch FindBlocksSection(size_t position) const;
    /// The blocks named from `start` on; kept for the next call with the same start.
    const DezDxfBlockIndex& BlockIndex(size_t start);
    /// The header of the block whose name ends at `position` (from BlockIndex); kept
    /// once read.
    const DezDxfBlock& Block(size_t position);

private:
    std::string mText;
    std::unordered_map<size_t, DezDxfBlockIndex> mIndices;
    std::unordered_map<size_t, std::unique_ptr<DezDxfBlock>> mBlocks;
};

} // namespace diviva
