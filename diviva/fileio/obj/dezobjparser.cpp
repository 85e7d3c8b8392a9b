// The OBJ parser: statements become plain records.
#include "diviva/fileio/obj/dezobjparser.h"

#include "diviva/fileio/dezmemoryfile.h"

#include <cmath>
#include <utility>

namespace diviva
{

namespace
{

// What the state statements ("o", "g", "s", "cstype", "deg") set for the statements after them.
struct DezObjParseState
{
    std::string mGroup = "default";
    /// The current object ("o") and its place among the objects (0 before the first).
    std::string mObject;
    size_t mObjectNumber = 0;
    /// Whether a "g" came after the current object's "o".
    bool mGroupInObject = false;
    int mSmoothingGroup = 0;
    DezObjSurf::ECurveType mCurveType = DezObjSurf::eNoCurveType;
    bool mRational = false;
    int mDegrees[2] = {0, 0};
};

// The statements the parser tells apart.
enum class EStatement
{
    eComment,
    eMtllib,
    eUsemtl,
    eGroup,
    eObject,
    eSmoothing,
    eIgnored,
    eVertex,
    eNormal,
    eTexture,
    eParameter,
    eFace,
    eCurveType,
    eDegree,
    eStep,
    eCurve,
    eSurface,
    eUnknown
};

EStatement Classify(std::string_view keyword)
{
    if (!keyword.empty() && keyword[0] == '#')
        return EStatement::eComment;
    struct Row
    {
        std::string_view word;
        EStatement statement;
    };
    static constexpr Row kRows[] = {
        {"v", EStatement::eVertex},      {"vt", EStatement::eTexture},    {"vn", EStatement::eNormal},
        {"f", EStatement::eFace},        {"g", EStatement::eGroup},       {"s", EStatement::eSmoothing},
        {"usemtl", EStatement::eUsemtl}, {"mtllib", EStatement::eMtllib}, {"mg", EStatement::eIgnored},
        {"o", EStatement::eObject},      {"vp", EStatement::eParameter},  {"cstype", EStatement::eCurveType},
        {"deg", EStatement::eDegree},    {"bmat", EStatement::eIgnored},  {"step", EStatement::eStep},
        {"curv", EStatement::eCurve},    {"curv2", EStatement::eCurve},   {"surf", EStatement::eSurface},
    };
    for (const Row& row : kRows)
        if (keyword == row.word)
            return row.statement;
    return EStatement::eUnknown;
}

DezObjSurf::ECurveType CurveTypeOf(const std::string& word, DezObjSurf::ECurveType current)
{
    if (word == "bmatrix")
        return DezObjSurf::eBasisMatrix;
    if (word == "bezier")
        return DezObjSurf::eBezier;
    if (word == "bspline")
        return DezObjSurf::eBSpline;
    if (word == "cardinal")
        return DezObjSurf::eCardinal;
    if (word == "taylor")
        return DezObjSurf::eTaylor;
    return current;
}

// "g": the group that takes the next faces; blanks become "_", no name "default".
void ReadGroup(std::string_view rest, DezObjParseState& state)
{
    state.mGroup.assign(rest);
    for (char& c : state.mGroup)
        if (c == ' ')
            c = '_';
    if (state.mGroup.empty())
        state.mGroup = "default";
}

// "o": a new object, whose faces make a mesh of its own, named after it; "g" statements
// inside it split it further.
void ReadObject(std::string_view rest, DezObjParseState& state)
{
    state.mObject.assign(rest);
    if (state.mObject.empty())
        state.mObject = "default";
    ++state.mObjectNumber;
    state.mGroupInObject = false;
}

// The record key and the name of the mesh that takes the faces read now. Without "o"
// the key is the lower-cased group name, so groups whose names differ in case share a
// record; the faces of an object go to records of their own, after those, in the order
// of the objects: its faces before any "g" to one named after the object, those after
// a "g" to one per group name.
std::string FaceRecordKey(const DezObjParseState& state, std::string& name)
{
    name = state.mObject.empty() || state.mGroupInObject ? state.mGroup : state.mObject;
    std::string key;
    if (state.mObjectNumber > 0)
    {
        // 0xff never starts a UTF-8 name: objects come after every group of no object.
        std::string number = std::to_string(state.mObjectNumber);
        key.assign(1, static_cast<char>(0xff));
        key.append(20 - number.size(), '0').append(number);
        key += state.mGroupInObject ? '\x02' : '\x01';
        if (!state.mGroupInObject)
            return key;
    }
    for (char c : state.mGroup)
        key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return key;
}

// "s": a smoothing group number, or "off" for none.
void ReadSmoothing(std::string_view text, DezObjParseState& state)
{
    std::string word;
    int value = 0;
    if (DezObjScanInt(text, value))
        state.mSmoothingGroup = value;
    else if (DezObjScanWord(text, word, kDezObjKeywordLength) && word == "off")
        state.mSmoothingGroup = 0;
}

// "cstype": the curve type of the next surfaces, "rat" before it making them rational.
void ReadCurveType(std::string_view text, DezObjParseState& state)
{
    std::string word;
    if (!DezObjScanWord(text, word, kDezObjKeywordLength))
        return;
    if (word == "rat")
    {
        state.mRational = true;
        if (!DezObjScanWord(text, word, kDezObjKeywordLength))
            word.clear();
    }
    state.mCurveType = CurveTypeOf(word, state.mCurveType);
}

// "deg": the degrees of the next surfaces.
void ReadDegree(std::string_view text, DezObjParseState& state)
{
    if (DezObjScanInt(text, state.mDegrees[0]))
        DezObjScanInt(text, state.mDegrees[1]);
}


} // namespace

// ---- records

void DezObjMesh::AddFace(const DezObjFace& face)
{
    mFaces.push_back(face);
    mHasAllNormals = mHasAllNormals && face.mHasAllNormals;
    mHasAllUVs = mHasAllUVs && face.mHasAllUVs;
    mHasAnyTexture = mHasAnyTexture || face.mHasTexture;
    mHasAllTextures = mHasAllTextures && face.mHasTexture;
}

bool DezObjSurf::AddVertexGroup(const DezObjIndexGroup& group)
{
    if (group.mVertexIndex < 0)
        return false;
    mVertexIndices.push_back(group.mVertexIndex);
    return true;
}

bool DezObjSurf::ReadParm(std::string_view text)
{
    std::vector<std::string_view> tokens;
    DezObjSplitAtSpaces(text, tokens);
    if (tokens.size() < 2)
        return false;
    size_t first = 0;
    while (first < text.size() && DezObjIsSpace(text[first]))
        ++first;
    std::vector<double>* knots = nullptr;
    if (first < text.size() && text[first] == 'u')
        knots = &mKnotsU;
    else if (first < text.size() && text[first] == 'v')
        knots = &mKnotsV;
    if (!knots)
        return true;
    double last = 0.0;
    for (size_t i = 1; i < tokens.size(); ++i)
    {
        std::string_view token = tokens[i];
        double value = 0.0;
        if (DezObjScanDouble(token, value))
            last = value;
        knots->push_back(last);
    }
    return true;
}

// ---- the parser

// Reads statements into records; the selection is the count of "usemtl" statements so far.
class DezObjParser
{
public:
    explicit DezObjParser(DezObjRecords& records) : mRecords(records) {}

    /// Reads every statement of `in`.
    void ReadStatements(DezObjStatementReader& in);

private:
    /// Reads a run of "v", "vn", "vt" or "vp" statements (one keyword).
    void ReadNumberRun(DezObjStatementReader& in);
    /// Reads a run of "f" statements into the current group's record.
    void ReadFaceRun(DezObjStatementReader& in, const DezObjParseState& state);
    /// Reads a "surf" block up to its "end" into a surface record.
    void ReadSurfaceBlock(DezObjStatementReader& in, const DezObjParseState& state);
    /// Reads one face into the group's record; false when a corner is not an index.
    bool ParseFace(DezObjMesh& mesh, std::string_view text, int smoothingGroup);
    /// Reads the control points of a "surf" statement; false when one is not an index.
    bool ParseSurf(DezObjSurf& surface, std::string_view text);
    /// How many statements of a "v", "vt", "vn" or "vp" kind were read so far.
    size_t CountOf(EStatement statement) const
    {
        switch (statement)
        {
        case EStatement::eVertex:
            return mRecords.mVertices.size();
        case EStatement::eNormal:
            return mRecords.mNormals.size();
        case EStatement::eTexture:
            return mRecords.mTextureCoordinates.size();
        default:
            return mRecords.mParameterVertices.size();
        }
    }
    /// Notes a statement that cannot be read and is skipped.
    void Skip(size_t line, std::string_view keyword)
    {
        mRecords.mEvents.push_back({DezObjEvent::eSkippedStatement, line, std::string(keyword), 0});
    }

    DezObjRecords& mRecords;
    int mSelection = 0;
    size_t mLine = 0; ///< the line of the face being read
    std::vector<std::string_view> mTokens;
};

bool DezObjParser::ParseFace(DezObjMesh& mesh, std::string_view text, int smoothingGroup)
{
    DezObjSplitAtSpaces(text, mTokens);
    if (mTokens.size() < 3)
    {
        // Not a face: nothing to read, but named, since a file cut short ends so.
        mRecords.mEvents.push_back({DezObjEvent::eFaceTooFewCorners, mLine, "f", 0});
        return true;
    }
    DezObjFace face;
    face.mFirstCorner = static_cast<int>(mesh.mCorners.size());
    face.mSmoothingGroup = smoothingGroup;
    face.mSelection = mSelection;
    const int vertices = static_cast<int>(mRecords.mVertices.size());
    const int uvs = static_cast<int>(mRecords.mTextureCoordinates.size());
    const int normals = static_cast<int>(mRecords.mNormals.size());
    for (std::string_view token : mTokens)
    {
        DezObjIndexGroup group;
        if (!ParseVertexGroup(group, token))
        {
            // The whole face is refused: its corners so far go again.
            mesh.mCorners.resize(static_cast<size_t>(face.mFirstCorner));
            return false;
        }
        group.mVertexIndex = ConvertIndex(group.mVertexIndex, vertices);
        group.mTextureIndex = ConvertIndex(group.mTextureIndex, uvs);
        group.mNormalIndex = ConvertIndex(group.mNormalIndex, normals);
        if (group.mVertexIndex < 0)
        {
            // A corner past the vertex list read so far: the face is left out whole
            // and named, the faces around it are kept.
            mesh.mCorners.resize(static_cast<size_t>(face.mFirstCorner));
            mRecords.mEvents.push_back({DezObjEvent::eFaceOutOfRange, mLine, "f", 0});
            return true;
        }
        face.mHasAllNormals = face.mHasAllNormals && group.mNormalIndex >= 0;
        face.mHasAllUVs = face.mHasAllUVs && group.mTextureIndex >= 0;
        mesh.mCorners.push_back(group);
        ++face.mCount;
    }
    mesh.AddFace(face);
    return true;
}

bool DezObjParser::ParseSurf(DezObjSurf& surface, std::string_view text)
{
    DezObjSplitAtSpaces(text, mTokens);
    if (mTokens.size() < 4)
        return false;
    const int vertices = static_cast<int>(mRecords.mVertices.size());
    for (size_t i = 4; i < mTokens.size(); ++i)
    {
        DezObjIndexGroup group;
        if (!ParseVertexGroup(group, mTokens[i]))
            return false;
        group.mVertexIndex = ConvertIndex(group.mVertexIndex, vertices);
        surface.AddVertexGroup(group);
    }
    return true;
}

void DezObjParser::ReadNumberRun(DezObjStatementReader& in)
{
    const EStatement statement = Classify(in.Keyword());
    const std::string keyword(in.Keyword());
    do
    {
        double n[4] = {0.0, 0.0, 0.0, 1.0};
        const int needs = statement == EStatement::eVertex || statement == EStatement::eNormal ? 3 : 1;
        const int got = DezObjScanDoubles(in.Rest(), n, statement == EStatement::eVertex ? 4 : 3);
        if (got < needs)
        {
            Skip(in.Line(), keyword);
            continue;
        }
        // A NaN or infinity (a number past the range of a double) would take the whole
        // mesh with it later on: the number is read as 0 and named.
        bool finite = true;
        for (int i = 0; i < got; ++i)
            if (!std::isfinite(n[i]))
            {
                n[i] = 0.0;
                finite = false;
            }
        if (!finite)
            mRecords.mEvents.push_back(
                {DezObjEvent::eNotFinite, in.Line(), keyword, 0, CountOf(statement) + 1});
        switch (statement)
        {
        case EStatement::eVertex:
            mRecords.mVertices.emplace_back(n[0], n[1], n[2], got == 4 ? n[3] : 1.0);
            break;
        case EStatement::eNormal:
            mRecords.mNormals.emplace_back(n[0], n[1], n[2], 0.0);
            break;
        case EStatement::eTexture:
            mRecords.mTextureCoordinates.emplace_back(n[0], got >= 2 ? n[1] : 0.0);
            break;
        default:
            mRecords.mParameterVertices.emplace_back(n[0], got >= 2 ? n[1] : 0.0, got >= 3 ? n[2] : 1.0, 0.0);
            break;
        }
    } while (in.ReadLine() && in.Keyword() == keyword);
}

void DezObjParser::ReadFaceRun(DezObjStatementReader& in, const DezObjParseState& state)
{
    std::string name;
    const std::string key = FaceRecordKey(state, name);
    std::unique_ptr<DezObjMesh>& mesh = mRecords.mGroups[key];
    if (!mesh)
    {
        mesh = std::make_unique<DezObjMesh>();
        mesh->mName = std::move(name);
    }
    do
    {
        mLine = in.Line();
        if (!ParseFace(*mesh, in.Rest(), state.mSmoothingGroup))
            Skip(in.Line(), "f");
    } while (in.ReadLine() && in.Is("f"));
}

void DezObjParser::ReadSurfaceBlock(DezObjStatementReader& in, const DezObjParseState& state)
{
    if (state.mCurveType == DezObjSurf::eNoCurveType)
    {
        // A surface of no known type: skipped with its block.
        Skip(in.Line(), "surf");
        while (in.ReadLine() && !in.Is("end"))
        {
        }
        return;
    }
    DezObjSurf surface;
    surface.mCurveType = state.mCurveType;
    surface.mRational = state.mRational;
    surface.mDegreeU = state.mDegrees[0];
    surface.mDegreeV = state.mDegrees[1];
    surface.mSelection = mSelection;
    FaceRecordKey(state, surface.mGroup);
    ParseSurf(surface, in.Rest());
    bool closed = false;
    while (in.ReadLine())
    {
        if (in.Is("end"))
        {
            closed = true;
            break;
        }
        if (in.Is("parm"))
            surface.ReadParm(in.Rest());
    }
    // A block that the end of the file cuts off makes no surface.
    if (closed)
    {
        mRecords.mEvents.push_back({DezObjEvent::eSurface, 0, {}, mRecords.mSurfaces.size()});
        mRecords.mSurfaces.push_back(std::move(surface));
    }
}

void DezObjParser::ReadStatements(DezObjStatementReader& in)
{
    DezObjParseState state;
    in.ReadLine();
    // A statement was read exactly when the keyword is not empty: the last line of the
    // file is handled like every other, whether or not a line feed ends it.
    while (!in.Keyword().empty())
    {
        const EStatement statement = Classify(in.Keyword());
        std::string_view rest = in.Rest();
        switch (statement)
        {
        case EStatement::eComment:
        case EStatement::eIgnored:
        case EStatement::eStep:
            break;
        case EStatement::eMtllib:
            mRecords.mEvents.push_back({DezObjEvent::eMaterialLibrary, in.Line(), std::string(rest), 0});
            break;
        case EStatement::eUsemtl:
        {
            // The whole rest names the material: names may hold blanks. The reader
            // falls back on the first word for libraries that define only that.
            size_t end = rest.size();
            while (end > 0 && DezObjIsSpace(rest[end - 1]))
                --end;
            if (end > 0)
            {
                mRecords.mEvents.push_back({DezObjEvent::eUseMaterial, in.Line(), std::string(rest.substr(0, end)), 0});
                ++mSelection;
            }
            break;
        }
        case EStatement::eGroup:
            ReadGroup(rest, state);
            state.mGroupInObject = state.mObjectNumber > 0;
            break;
        case EStatement::eObject:
            ReadObject(rest, state);
            break;
        case EStatement::eSmoothing:
            ReadSmoothing(rest, state);
            break;
        case EStatement::eCurveType:
            ReadCurveType(rest, state);
            break;
        case EStatement::eDegree:
            ReadDegree(rest, state);
            break;
        case EStatement::eVertex:
        case EStatement::eNormal:
        case EStatement::eTexture:
        case EStatement::eParameter:
            // A run of statements of one keyword, read without the end-of-file test.
            ReadNumberRun(in);
            continue;
        case EStatement::eFace:
            ReadFaceRun(in, state);
            continue;
        case EStatement::eCurve:
            // Free-form curves become no geometry: noted as an unread kind, then passed over.
            mRecords.mEvents.push_back({DezObjEvent::eUnsupported, in.Line(), std::string(in.Keyword()), 0});
            while (in.ReadLine() && !in.Is("end"))
            {
            }
            break;
        case EStatement::eSurface:
            ReadSurfaceBlock(in, state);
            break;
        case EStatement::eUnknown:
            mRecords.mEvents.push_back({DezObjEvent::eUnsupported, in.Line(), std::string(in.Keyword()), 0});
            break;
        }
        in.ReadLine();
    }
}

void DezParseObj(DezFile* file, DezObjRecords& records)
{
    DezObjStatementReader in(file);
    DezObjParser(records).ReadStatements(in);
}

DezObjRecords DezParseObjText(std::string_view text)
{
    DezObjRecords records;
    // An empty view may hold no address; the memory file wants one.
    static const char kNothing = 0;
    DezReadOnlyMemoryFile file(text.empty() ? &kNothing : text.data(), text.size());
    DezParseObj(&file, records);
    return records;
}

} // namespace diviva
