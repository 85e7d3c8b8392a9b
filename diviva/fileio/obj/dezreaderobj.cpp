// The OBJ reader's file handling and statement loop.
#include "diviva/fileio/obj/dezreaderobj.h"

#include "diviva/conversion/dezmaterialconverter.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/deznametext.h"
#include "diviva/fileio/obj/dezformatobj.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cassert>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diviva
{

// Turns the place of a control point in a list that runs along the surface's U first into its
// place in a grid that runs along V first. With a = 2 rows and b = 3 per row, point 4 lies in row
// 1, column 1, and goes to 4 / 3 + 2 * (4 % 3) = 3. Over 0 to a * b - 1 each position is hit once.
int SwapArrayIndex(int i, int a, int b)
{
    assert(b > 0);
    return i / b + a * (i % b);
}

// ---- the reader

DezReaderObj::DezReaderObj(DezManager& manager, int id, DezStatus& status)
    : DezSingleFileReader(manager, id, status, Choices{})
{
}

DezReaderObj::~DezReaderObj()
{
    // Dropping the library list runs each Library's destructor, which closes and deletes its file.
    CloseMtlLibrary();
}

DezReader* DezReaderObj::Make(DezManager& manager, DezImporter& /*importer*/, int id, DezStatus& status)
{
    return DezNew<DezReaderObj>(manager, id, status);
}

void DezReaderObj::Notify(const DezString& detail)
{
    // Without a user notification the detail is dropped; the counters and the status do not depend
    // on it.
    if (DezUserNotification* notification = mManager.GetUserNotification())
        notification->AddDetail(DezUserNotification::eFileIONotify, detail);
}

namespace
{
// How many skipped statements get a detail of their own.
constexpr size_t kNotifiedStatements = 100;

// What a "v", "vt", "vn" or "vp" statement gives, for the notes.
const char* NumberStatementName(std::string_view keyword)
{
    if (keyword == "v")
        return "Vertex";
    if (keyword == "vt")
        return "Texture coordinate";
    if (keyword == "vn")
        return "Normal";
    return "Parameter vertex";
}
} // namespace

void DezReaderObj::SkipStatement(size_t line, std::string_view keyword)
{
    // The line is kept only when the count was 0 before this call, so Read's reset of the counter
    // is enough to make the next file's first line replace an old one.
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

void DezReaderObj::AddSurfaceNode(DezObjSurf& surface, const std::string& groupName)
{
    // Surface names go through the same renamer as the group names in LoadScene, and come first
    // because surfaces are built while the events are played.
    DezNameHandler name(DezNameToUTF8(groupName).c_str());
    mRenamer.Rename(name);
    DezNode* node = DezNode::Create(mScene, name.GetCurrentName());
    if (!node)
        return;
    // The node exists before its geometry because the surface's material is handed over together
    // with the node. It joins the scene root only once the geometry is there, and directly, not
    // below the reference node, which LoadScene makes later.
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

void DezReaderObj::BuildFromRecords(DezObjRecords& records)
{
    // The lists are taken over before any event is played: a surface event looks up its control
    // points in mVertices.
    mVertices = std::move(records.mVertices);
    mTextureCoordinates = std::move(records.mTextureCoordinates);
    mNormals = std::move(records.mNormals);
    mParameterVertices = std::move(records.mParameterVertices);
    // Selection 0 has no material and no texture; it serves everything that comes before the first
    // "usemtl".
    mSelections.assign(1, Selection{nullptr, nullptr});
    // Unknown keywords in the order first met, with how often each came: one note
    // each, however many statements a file holds.
    std::vector<std::pair<std::string, size_t>> unsupported;
    std::unordered_map<std::string, size_t> unsupportedIndex;
    // "usemtl" statements so far -> selection index.
    std::vector<int> selectionAfter{0};
    for (const DezObjEvent& event : records.mEvents)
    {
        switch (event.mKind)
        {
        case DezObjEvent::eMaterialLibrary:
            // Materials are attached once a library opened or a "usemtl" gave one: a
            // library that is missing takes nothing from the others.
            if (OpenLibrary(event.mText))
                mMaterialLibraryValid = true;
            else
                Notify("Unable to load material library\n");
            break;
        case DezObjEvent::eUseMaterial:
            SelectMaterial(event.mText);
            // One entry is pushed per statement, even when SelectMaterial found the pair unchanged
            // and added no selection. For "usemtl" A, A, B, with A and B giving different
            // materials, this list becomes 0, 1, 1, 2 while mSelections holds none, A, B.
            selectionAfter.push_back(static_cast<int>(mSelections.size()) - 1);
            break;
        case DezObjEvent::eSurface:
        {
            // The surface's count of "usemtl" statements is turned into a selection here. The
            // entry is already there because events come in file order, and the material must be
            // set before AddSurfaceNode reads it.
            DezObjSurf& surface = records.mSurfaces[event.mSurface];
            const Selection& selection = mSelections[static_cast<size_t>(selectionAfter[static_cast<size_t>(surface.mSelection)])];
            surface.mMaterial = selection.mMaterial;
            surface.mTexture = selection.mTexture;
            AddSurfaceNode(surface, surface.mGroup);
            break;
        }
        case DezObjEvent::eSkippedStatement:
            SkipStatement(event.mLine, event.mText);
            break;
        case DezObjEvent::eFaceOutOfRange:
            // Counts on past the limit: faces 1 to 100 get a note each, and from 101 on only the
            // total after the loop speaks for them.
            if (++mFacesOutOfRange <= kNotifiedStatements)
                Notify(("Face on line " + std::to_string(event.mLine) +
                        " names a vertex past those read so far; left out\n")
                           .c_str());
            break;
        case DezObjEvent::eFaceTooFewCorners:
            if (++mFacesTooFewCorners <= kNotifiedStatements)
                Notify(("Face on line " + std::to_string(event.mLine) + " has fewer than three corners; left out\n")
                           .c_str());
            break;
        case DezObjEvent::eNotFinite:
            if (++mNotFinite <= kNotifiedStatements)
                Notify((std::string(NumberStatementName(event.mText)) + " " + std::to_string(event.mIndex) +
                        " on line " + std::to_string(event.mLine) +
                        " holds a number that is not finite (NaN or infinity); it is read as 0\n")
                           .c_str());
            break;
        case DezObjEvent::eUnsupported:
        {
            // A new keyword is given the index its entry is about to take, so the entry must be
            // appended right after. Keywords x, y, x end as x with 2 and y with 1.
            auto [at, added] = unsupportedIndex.try_emplace(event.mText, unsupported.size());
            if (added)
                unsupported.emplace_back(event.mText, 0);
            ++unsupported[at->second].second;
            break;
        }
        }
    }
    for (const auto& [keyword, count] : unsupported)
    {
        std::string detail = "Object not supported : " + keyword;
        if (count > 1)
            detail += " (" + std::to_string(count) + " statements)";
        Notify((detail + "\n").c_str());
    }
    if (mFacesTooFewCorners > kNotifiedStatements)
        Notify((std::to_string(mFacesTooFewCorners) + " faces in all have fewer than three corners; left out\n")
                   .c_str());
    if (mNotFinite > kNotifiedStatements)
        Notify((std::to_string(mNotFinite) + " statements in all hold a number that is not finite; read as 0\n")
                   .c_str());
    if (mFacesOutOfRange > kNotifiedStatements)
        Notify((std::to_string(mFacesOutOfRange) + " faces in all name a vertex past those read so far; left out\n")
                   .c_str());
    // Faces name their selection now that the materials are known.
    for (auto& [key, mesh] : records.mGroups)
    {
        // The parser's flags are worked out anew, because only now is it known which selections
        // have a texture. A mesh with both flags differing gets a placeholder texture in
        // CreateDezMeshFromObjMesh.
        mesh->mHasAnyTexture = false;
        mesh->mHasAllTextures = true;
        for (DezObjFace& face : mesh->mFaces)
        {
            // Overwrites the count of "usemtl" statements with a selection index, so this pass may
            // run only once over a record.
            face.mSelection = selectionAfter[static_cast<size_t>(face.mSelection)];
            face.mHasTexture = mSelections[static_cast<size_t>(face.mSelection)].mTexture != nullptr;
            mesh->mHasAnyTexture = mesh->mHasAnyTexture || face.mHasTexture;
            mesh->mHasAllTextures = mesh->mHasAllTextures && face.mHasTexture;
        }
    }
    mGroups = std::move(records.mGroups);
}

bool DezReaderObj::Read(DezDocument* document)
{
    mScene = SceneToRead(document);
    if (!mScene)
        return false;
    // A scene without its root node has nowhere to take the file's nodes: refused as the
    // other readers refuse it, before anything is read.
    if (!mScene->GetRootNode())
    {
        mScene = nullptr;
        mStatus.SetCode(DezStatus::eFailure, "Document not supported");
        return false;
    }
    // Counts belong to one read; without the reset an earlier file's damage would fail this one.
    mSkippedStatements = 0;
    mFacesOutOfRange = 0;
    mFacesTooFewCorners = 0;
    mNotFinite = 0;
    // Without settings the reference node is made, as with the property's default.
    mCreateReferenceNode = !GetIOSettings() || GetIOSettings()->GetBoolProp(kImportObjReferenceNode, true);

    // The whole file is parsed into records first; nodes and materials come only from playing
    // them.
    DezObjRecords records;
    DezParseObj(&mFile, records);
    BuildFromRecords(records);
    // The materials and textures are made: what the objects' memory holds beyond them
    // is given back before the meshes are built.
    mManager.GetObjectSlab().Trim();
    // No name is looked up after the events are played, so the library files and their parsed
    // records can go before the meshes take memory.
    CloseMtlLibrary();
    const bool loaded = LoadScene(*mScene);
    if (loaded)
        DezMaterialConverter(mManager).ConnectTexturesToMaterials(*mScene);
    // The scene is only borrowed for the read. The material, mesh and surface builders all refuse
    // to work while this is null.
    mScene = nullptr;
    if (!loaded)
    {
        mStatus.SetCode(DezStatus::eFailure, "Insufficient memory");
        return false;
    }
    // The scene is already filled at this point and stays so: a skipped statement makes the read
    // end false but does not undo what was loaded.
    if (mSkippedStatements == 1)
        mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted: the statement on line %zu cannot be read",
                        mFirstSkippedLine);
    else if (mSkippedStatements > 1)
        mStatus.SetCode(DezStatus::eInvalidFile,
                        "File is corrupted: %zu statements cannot be read, the first on line %zu",
                        mSkippedStatements, mFirstSkippedLine);
    // Only skipped statements count as failure; faces left out and numbers read as 0 are noted but
    // leave the result true.
    return mSkippedStatements == 0;
}

} // namespace diviva
