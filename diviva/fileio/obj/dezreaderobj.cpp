// The OBJ reader's file handling and statement loop.
#include "diviva/fileio/obj/dezreaderobj.h"

#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/deznametext.h"
#include "diviva/fileio/dezdocumentcheck.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/fileio/obj/dezobjcommon.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cassert>

namespace diviva
{

namespace
{

enum class EStatement
{
    eComment,
    eMtllib,
    eUsemtl,
    eGroup,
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
        {"v", EStatement::eVertex},        {"vt", EStatement::eTexture},     {"vn", EStatement::eNormal},
        {"f", EStatement::eFace},          {"g", EStatement::eGroup},        {"s", EStatement::eSmoothing},
        {"usemtl", EStatement::eUsemtl},   {"mtllib", EStatement::eMtllib},  {"mg", EStatement::eIgnored},
        {"o", EStatement::eIgnored},       {"vp", EStatement::eParameter},   {"cstype", EStatement::eCurveType},
        {"deg", EStatement::eDegree},      {"bmat", EStatement::eIgnored},   {"step", EStatement::eStep},
        {"curv", EStatement::eCurve},      {"curv2", EStatement::eCurve},    {"surf", EStatement::eSurface},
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

int SwapArrayIndex(int i, int a, int b)
{
    assert(b > 0);
    return i / b + a * (i % b);
}

// ---- the reader

DezReaderObj::DezReaderObj(DezManager& manager, int id, DezStatus& status)
    : DezReader(manager, id, status), mFile(DezNew<DezFile>())
{
}

DezReaderObj::~DezReaderObj()
{
    FileClose();
    CloseMtlLibrary();
    DezDelete(mFile);
}

DezReader* DezReaderObj::Make(DezManager& manager, DezImporter& /*importer*/, int id, DezStatus& status)
{
    return DezNew<DezReaderObj>(manager, id, status);
}

bool DezReaderObj::FileOpen(char* fileName)
{
    if (mFile->IsOpen())
        FileClose();
    if (!fileName || !mFile->Open(fileName, DezFile::eReadOnly, false))
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    mFileName = fileName;
    return true;
}

bool DezReaderObj::FileClose()
{
    if (mFile->IsOpen())
        mFile->Close();
    mFileName = "";
    return true;
}

bool DezReaderObj::IsFileOpen()
{
    return mFile->IsOpen();
}

bool DezReaderObj::GetReadOptions(bool /*parseFileAsNeeded*/)
{
    return true;
}

void DezReaderObj::Notify(const DezString& detail)
{
    if (DezUserNotification* notification = mManager.GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

namespace
{
// How many skipped statements get a detail of their own.
constexpr size_t kNotifiedStatements = 100;
} // namespace

void DezReaderObj::SkipStatement(size_t line, std::string_view keyword)
{
    if (mSkippedStatements++ == 0)
        mFirstSkippedLine = line;
    // The first ones are enough to find the damage; the status counts them all.
    if (mSkippedStatements > kNotifiedStatements)
        return;
    const std::string detail =
        "Statement \"" + std::string(keyword) + "\" on line " + std::to_string(line) + " cannot be read; skipped\n";
    Notify(detail.c_str());
}

DezString DezReaderObj::FolderOfFile() const
{
    return DezPathUtils::GetFolderName(mFileName.Buffer());
}

bool DezReaderObj::ParseObjFace(DezObjMesh& mesh, std::string_view text, int smoothingGroup)
{
    DezObjSplitAtSpaces(text, mTokens);
    if (mTokens.size() < 3)
        return true; // not a face: nothing to read
    DezObjFace face;
    face.mFirstCorner = static_cast<int>(mesh.mCorners.size());
    face.mSmoothingGroup = smoothingGroup;
    face.mSelection = static_cast<int>(mSelections.size()) - 1;
    face.mHasTexture = mSelections.back().mTexture != nullptr;
    const int vertices = static_cast<int>(mVertices.size());
    const int uvs = static_cast<int>(mTextureCoordinates.size());
    const int normals = static_cast<int>(mNormals.size());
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
            continue;
        face.mHasAllNormals = face.mHasAllNormals && group.mNormalIndex >= 0;
        face.mHasAllUVs = face.mHasAllUVs && group.mTextureIndex >= 0;
        mesh.mCorners.push_back(group);
        ++face.mCount;
    }
    mesh.AddFace(face);
    return true;
}

bool DezReaderObj::ParseObjSurf(DezObjSurf& surface, std::string_view text)
{
    DezObjSplitAtSpaces(text, mTokens);
    if (mTokens.size() < 4)
        return false;
    const int vertices = static_cast<int>(mVertices.size());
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

void DezReaderObj::AddSurfaceNode(DezObjSurf& surface, const std::string& groupName)
{
    DezNameHandler name(DezNameToUTF8(groupName).c_str());
    mRenamer.Rename(name);
    DezNode* node = DezNode::Create(mScene, name.GetCurrentName());
    if (!node)
        return;
    if (DezNurbs* nurbs = CreateDezGeometryFromObjSurf(&surface, node))
    {
        node->SetNodeAttribute(nurbs);
        mScene->GetRootNode()->AddChild(node);
    }
    else
    {
        node->Destroy();
    }
}

bool DezReaderObj::Read(DezDocument* document)
{
    if (!DezCheckSceneDocument(document, mStatus))
        return false;
    if (!mFile->IsOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    mScene = static_cast<DezScene*>(document);
    mSkippedStatements = 0;
    mCreateReferenceNode = !GetIOSettings() || GetIOSettings()->GetBoolProp(kImportObjReferenceNode, true);

    std::string group = "default";
    int smoothingGroup = 0;
    mSelections.assign(1, Selection{nullptr, nullptr});
    DezObjSurf::ECurveType curveType = DezObjSurf::eNoCurveType;
    bool rational = false;
    int degrees[2] = {0, 0};
    std::string word;

    DezObjStatementReader in(mFile);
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
            break;
        case EStatement::eMtllib:
            mMaterialLibraryValid = true;
            if (!OpenLibrary(rest))
            {
                Notify("Unable to load material library\n");
                mMaterialLibraryValid = false;
            }
            break;
        case EStatement::eUsemtl:
        {
            size_t end = 0;
            while (end < rest.size() && !DezObjIsSpace(rest[end]))
                ++end;
            if (end > 0)
                SelectMaterial(std::string(rest.substr(0, end)));
            break;
        }
        case EStatement::eGroup:
            group.assign(rest);
            for (char& c : group)
                if (c == ' ')
                    c = '_';
            if (group.empty())
                group = "default";
            break;
        case EStatement::eSmoothing:
        {
            std::string_view text = rest;
            int value = 0;
            if (DezObjScanInt(text, value))
                smoothingGroup = value;
            else if (DezObjScanWord(text, word, kDezObjKeywordLength) && word == "off")
                smoothingGroup = 0;
            break;
        }
        case EStatement::eVertex:
        case EStatement::eNormal:
        case EStatement::eTexture:
        case EStatement::eParameter:
        {
            // A run of statements of one keyword, read without the end-of-file test.
            const std::string keyword(in.Keyword());
            do
            {
                double n[4] = {0.0, 0.0, 0.0, 1.0};
                const int needs = statement == EStatement::eVertex || statement == EStatement::eNormal ? 3 : 1;
                const int got = DezObjScanDoubles(in.Rest(), n, statement == EStatement::eVertex ? 4 : 3);
                if (got < needs)
                {
                    SkipStatement(in.Line(), keyword);
                    continue;
                }
                switch (statement)
                {
                case EStatement::eVertex:
                    mVertices.emplace_back(n[0], n[1], n[2], got == 4 ? n[3] : 1.0);
                    break;
                case EStatement::eNormal:
                    mNormals.emplace_back(n[0], n[1], n[2], 0.0);
                    break;
                case EStatement::eTexture:
                    mTextureCoordinates.emplace_back(n[0], got >= 2 ? n[1] : 0.0);
                    break;
                default:
                    mParameterVertices.emplace_back(n[0], got >= 2 ? n[1] : 0.0, got >= 3 ? n[2] : 1.0, 0.0);
                    break;
                }
            } while (in.ReadLine() && in.Keyword() == keyword);
            continue;
        }
        case EStatement::eFace:
        {
            std::string key(group);
            for (char& c : key)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            std::unique_ptr<DezObjMesh>& mesh = mGroups[key];
            if (!mesh)
            {
                mesh = std::make_unique<DezObjMesh>();
                mesh->mName = group;
            }
            do
            {
                if (!ParseObjFace(*mesh, in.Rest(), smoothingGroup))
                    SkipStatement(in.Line(), "f");
            } while (in.ReadLine() && in.Is("f"));
            continue;
        }
        case EStatement::eCurveType:
        {
            std::string_view text = rest;
            if (DezObjScanWord(text, word, kDezObjKeywordLength))
            {
                if (word == "rat")
                {
                    rational = true;
                    if (!DezObjScanWord(text, word, kDezObjKeywordLength))
                        word.clear();
                }
                curveType = CurveTypeOf(word, curveType);
            }
            break;
        }
        case EStatement::eDegree:
        {
            std::string_view text = rest;
            if (DezObjScanInt(text, degrees[0]))
                DezObjScanInt(text, degrees[1]);
            break;
        }
        case EStatement::eStep:
            break;
        case EStatement::eCurve:
            while (in.ReadLine() && !in.Is("end"))
            {
            }
            break;
        case EStatement::eSurface:
        {
            if (curveType == DezObjSurf::eNoCurveType)
            {
                // A surface of no known type: skipped with its block.
                SkipStatement(in.Line(), "surf");
                while (in.ReadLine() && !in.Is("end"))
                {
                }
                break;
            }
            DezObjSurf surface;
            surface.mCurveType = curveType;
            surface.mRational = rational;
            surface.mDegreeU = degrees[0];
            surface.mDegreeV = degrees[1];
            surface.mMaterial = mSelections.back().mMaterial;
            surface.mTexture = mSelections.back().mTexture;
            ParseObjSurf(surface, rest);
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
                AddSurfaceNode(surface, group);
            break;
        }
        case EStatement::eUnknown:
        {
            DezString detail("Object not supported : ");
            detail += std::string(in.Keyword()).c_str();
            detail += "\n";
            Notify(detail);
            break;
        }
        }
        in.ReadLine();
    }
    CloseMtlLibrary();
    const bool loaded = LoadScene(*mScene);
    if (loaded)
        DezMaterialConverter(mManager).ConnectTexturesToMaterials(*mScene);
    mScene = nullptr;
    if (!loaded)
    {
        mStatus.SetCode(DezStatus::eFailure, "Insufficient memory");
        return false;
    }
    if (mSkippedStatements == 1)
        mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted: the statement on line %zu cannot be read",
                        mFirstSkippedLine);
    else if (mSkippedStatements > 1)
        mStatus.SetCode(DezStatus::eInvalidFile,
                        "File is corrupted: %zu statements cannot be read, the first on line %zu",
                        mSkippedStatements, mFirstSkippedLine);
    return mSkippedStatements == 0;
}

} // namespace diviva
