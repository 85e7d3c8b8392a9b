// The DXF reader's file handling, reading flow, sections, layer table and colours.
#include "diviva/fileio/dxf/dezreaderdxf.h"

#include "diviva/fileio/dezdocumentcheck.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dxf/dezdxfnumbers.h"
#include "diviva/fileio/dxf/dezformatdxf.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <string>

namespace diviva
{

namespace
{

// A text to convert is checked up to this many characters, the length of a line.
constexpr size_t kCheckedLength = 1239;

} // namespace

int DezDxfArrays::FindOrAppend(const DezVector4& point)
{
    const int found = mWeld.Find(mVertices, point);
    if (found >= 0)
        return found;
    mVertices.push_back(point);
    return static_cast<int>(mVertices.size()) - 1;
}

DezReaderDxf::DezReaderDxf(DezManager& manager, int id, DezStatus& status)
    : DezSingleFileReader(manager, id, status, Choices{.mBinary = true})
{
}

DezReader* DezReaderDxf::Make(DezManager& manager, DezImporter& /*importer*/, int id, DezStatus& status)
{
    return DezNew<DezReaderDxf>(manager, id, status);
}

bool DezReaderDxf::CheckStringToConvert(const char* text)
{
    assert(text);
    if (!*text)
        return true;
    auto plain = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    for (size_t i = 0; text[i] && i <= kCheckedLength; ++i)
        if (!plain(text[i]))
            return false;
    return true;
}

// ---- reading

bool DezReaderDxf::Read(DezDocument* document)
{
    DezScene* scene = SceneToRead(document);
    if (!scene)
        return false;
    // The whole file is read once; the parser walks it in memory.
    mFile.Seek(0, DezFile::eEnd);
    const long long size = mFile.Tell();
    mFile.Seek(0, DezFile::eBegin);
    std::string data(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    data.resize(data.empty() ? 0 : mFile.Read(data.data(), data.size()));
    return ReadParsed(*scene, std::move(data));
}

bool DezReaderDxf::ReadText(DezDocument* document, std::string text)
{
    return DezCheckSceneDocument(document, mStatus) &&
           ReadParsed(*static_cast<DezScene*>(document), std::move(text));
}

bool DezReaderDxf::ReadParsed(DezScene& scene, std::string text)
{
    mScene = &scene;
    if (const DezIOSettings* settings = GetIOSettings())
    {
        mObjectDerivation = settings->GetEnumProp(kImportDxfObjectDerivation, 0);
        mWeldVertices = settings->GetBoolProp(kImportDxfWeldVertices, true);
        mReferenceNode = settings->GetBoolProp(kImportDxfReferenceNode, true);
    }
    mParser = std::make_unique<DezDxfParser>(std::move(text));
    const size_t size = mParser->Text().size();
    // Only the text form is read.
    if (mParser->IsBinary())
    {
        mStatus.SetCode(DezStatus::eFailure, "Binary DXF files are not read");
        return false;
    }
    // Blocks may expand the file's geometry many times over, but not beyond a bound
    // tied to its size: a file of small blocks each inserting the next ten times
    // would otherwise read (and build) ten to the power of its depth.
    mInsertBudget = 16 * size + (size_t(4) << 20);
    // The entities no mesh is built from are counted along the ENTITIES walk, which
    // spares the count a read of that section of its own, and noted when the build ends.
    mUnread.reset();
    if (mManager.GetUserNotification())
        mUnread.emplace(mParser->Text());
    // So may the nodes they make: each becomes a record of the scene and of its text.
    mInsertNodeBudget = 2048 + size / 16;
    mInsertsLeftOut = 0;
    mInsertsWithoutBlock = 0;
    mRepeatsNamed.clear();
    mFacesWithoutArea = 0;
    mPolyfaceFacesLeftOut = 0;
    mPassedOver.clear();

    DezNode* parent = mScene->GetRootNode();
    if (!parent)
    {
        NoteUnreadEntities();
        mStatus.SetCode(DezStatus::eFailure, "Document not supported");
        return false;
    }
    // The points are already turned into the scene's Y-up frame, (x, y, z) to
    // (x, z, -y): "Dez_Root" gathers them without a turn of its own, which would turn
    // the drawing a second time once the scene is brought to another axis system.
    if (mReferenceNode)
    {
        if (DezNode* root = DezNode::Create(mScene, "Dez_Root"))
        {
            parent->AddChild(root);
            parent = root;
        }
    }

    mBadCodeLine = kDezDxfNoBadCode;
    const bool built = BuildSections(parent);
    NoteUnreadEntities();
    if (mInsertsLeftOut > 0)
        if (DezUserNotification* notification = mManager.GetUserNotification())
            notification->AddDetail(
                DezUserNotification::eFileIONotify,
                (std::to_string(mInsertsLeftOut) +
                 " block inserts left out: their blocks nest too deep or would build more than "
                 "a file of this size may\n")
                    .c_str());
    if (mInsertsWithoutBlock > 0)
        if (DezUserNotification* notification = mManager.GetUserNotification())
            notification->AddDetail(DezUserNotification::eFileIONotify,
                                    (std::to_string(mInsertsWithoutBlock) +
                                     (mInsertsWithoutBlock == 1 ? " block insert" : " block inserts") +
                                     " left out: no block of the name is defined in the file\n")
                                        .c_str());
    if (mFacesWithoutArea > 0)
        if (DezUserNotification* notification = mManager.GetUserNotification())
            notification->AddDetail(DezUserNotification::eFileIONotify,
                                    (std::to_string(mFacesWithoutArea) +
                                     (mFacesWithoutArea == 1 ? " 3DFACE left out: its corners enclose"
                                                             : " 3DFACEs left out: their corners enclose") +
                                     " no area\n")
                                        .c_str());
    if (mPolyfaceFacesLeftOut > 0)
        if (DezUserNotification* notification = mManager.GetUserNotification())
            notification->AddDetail(DezUserNotification::eFileIONotify,
                                    (std::to_string(mPolyfaceFacesLeftOut) +
                                     (mPolyfaceFacesLeftOut == 1 ? " polyface face left out: it lacks"
                                                                 : " polyface faces left out: they lack") +
                                     " a corner in groups 71 to 73, or three different vertices\n")
                                        .c_str());
    if (!mPassedOver.empty())
        if (DezUserNotification* notification = mManager.GetUserNotification())
        {
            // The first such pair is named; a damaged word is shown in part.
            const auto& [position, word] = *mPassedOver.begin();
            const std::string at =
                "\"" + word.substr(0, 64) + "\" on line " + std::to_string(mParser->LineAt(position));
            notification->AddDetail(
                DezUserNotification::eFileIONotify,
                (mPassedOver.size() == 1
                     ? "A POLYLINE ends at " + at +
                           " without a SEQEND: that pair is passed over, and what it starts is not read"
                     : std::to_string(mPassedOver.size()) +
                           " POLYLINEs end at another pair without a SEQEND, the first at " + at +
                           ": each such pair is passed over, and what it starts is not read")
                    .c_str());
        }
    if (built)
    {
        // A code line holding no number that the walk went on past: the pairs around
        // it were out of step, and what they held may not have been read.
        if (mBadCodeLine != kDezDxfNoBadCode)
            if (DezUserNotification* notification = mManager.GetUserNotification())
                notification->AddDetail(DezUserNotification::eFileIONotify,
                                        ("Line " + std::to_string(mParser->LineAt(mBadCodeLine)) +
                                         " holds no group code: it is passed over, and what the pairs around it "
                                         "held may not be read")
                                            .c_str());
        return true;
    }
    // A read that stops on its own says why; otherwise a pair could not be read.
    if (mStatus.GetCode() == DezStatus::eSuccess)
    {
        if (mBadCodeLine != kDezDxfNoBadCode)
            mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted: line %zu holds no group code",
                            mParser->LineAt(mBadCodeLine));
        else
            mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted: cut short at line %zu",
                            mParser->LineAt(size == 0 ? 0 : size - 1));
    }
    return false;
}

void DezReaderDxf::NoteUnreadEntities()
{
    DezUserNotification* notification = mManager.GetUserNotification();
    if (!notification || !mUnread)
        return;
    const DezDxfUnreadEntities unread = mUnread->Finish();
    mUnread.reset();
    if (unread.Total() == 0)
        return;
    std::string counts;
    auto add = [&](size_t count, const char* one, const char* many)
    {
        if (count > 0)
            counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? one : many);
    };
    add(unread.mLines, "line", "lines");
    add(unread.mPolylines, "polyline without faces", "polylines without faces");
    add(unread.mCurves, "curve", "curves");
    add(unread.mPoints, "point", "points");
    add(unread.mTexts, "text", "texts");
    add(unread.mOthers, "other entity", "other entities");
    notification->AddDetail(
        DezUserNotification::eFileIONotify,
        DezString(("Entities not read (only 3DFACE and POLYLINE faces become meshes): " + counts).c_str()));
}

void DezReaderDxf::KeepPassedOver(const DezDxfEntity& entity)
{
    if (entity.mPassedOver != kDezDxfNoBadCode)
        mPassedOver.try_emplace(entity.mPassedOver, entity.mPassedOverWord);
}

void DezReaderDxf::NoteBadCode(size_t position)
{
    if (position != kDezDxfNoBadCode)
        mBadCodeLine = position;
}

bool DezReaderDxf::BuildSections(DezNode* parent)
{
    const DezDxfSections sections = mParser->ParseSections();
    for (const auto& [name, colour] : sections.mLayerColors)
        mLayerColors.try_emplace(name, colour);
    mBlocksPosition = sections.mBlocks;
    NoteBadCode(sections.mBadCode);
    if (sections.mEnd != DezDxfSections::eEntities)
    {
        // A drawing without entities gives an empty scene: said, since a damaged
        // section name leaves the whole drawing unread.
        if (sections.mEnd == DezDxfSections::eEndOfFile)
            if (DezUserNotification* notification = mManager.GetUserNotification())
                notification->AddDetail(DezUserNotification::eFileIONotify,
                                        "No ENTITIES section is found in the file: no entity is read");
        return sections.mEnd == DezDxfSections::eEndOfFile;
    }
    DezDxfUnreadCounter* counter = mUnread ? &*mUnread : nullptr;
    if (counter)
        counter->ReadTo(sections.mEntities);
    DezDxfEntityWalk walk = mParser->WalkEntities(sections.mEntities, counter);
    bool built = false;
    switch (mObjectDerivation)
    {
    case 0:
        built = BuildEntitiesByLayer(parent, walk);
        break;
    case 1:
        built = BuildEntities(parent, walk);
        break;
    case 2:
        built = BuildEntitiesAsBlock(parent, walk, "ENTITIES");
        break;
    default:
        mStatus.SetCode(DezStatus::eInvalidParameter, "Unknown DXF object derivation %d", mObjectDerivation);
        return false;
    }
    // A section that ends as a block does (its pairs out of step, say) leaves the rest
    // of the file unread.
    if (built && walk.EndedAtBlockEnd())
        if (DezUserNotification* notification = mManager.GetUserNotification())
            notification->AddDetail(DezUserNotification::eFileIONotify,
                                    ("The ENTITIES section ends at an ENDBLK on line " +
                                     std::to_string(mParser->LineAt(walk.End() > 0 ? walk.End() - 1 : 0)) +
                                     ": what follows is not read")
                                        .c_str());
    return built;
}

int DezReaderDxf::LayerColor(const std::string& layer) const
{
    auto it = mLayerColors.find(DezDxfLower(layer));
    return it == mLayerColors.end() ? 0 : it->second;
}

DezSurfaceLambert* DezReaderDxf::ColorMaterial(int aci)
{
    assert(aci >= 0 && aci <= 255);
    DezSurfaceLambert*& slot = mColorMaterials[static_cast<size_t>(aci)];
    if (!slot)
    {
        const std::string name = "Material" + std::to_string(mMaterialCounter);
        slot = DezSurfaceLambert::Create(mScene, name.c_str());
        if (!slot)
            return nullptr;
        ++mMaterialCounter;
        DezVectorTemplate3<double> rgb(0.0, 0.0, 0.0);
        TranslateColor(aci, rgb);
        slot->Diffuse.Set(DezDouble3(rgb[0], rgb[1], rgb[2]));
    }
    return slot;
}

void DezReaderDxf::TranslateColor(int aci, DezVectorTemplate3<double>& rgb)
{
    static constexpr double kBasic[9][3] = {{1, 0, 0},
                                            {1, 1, 0},
                                            {0, 1, 0},
                                            {0, 1, 1},
                                            {0, 0, 1},
                                            {1, 0, 1},
                                            {1, 1, 1},
                                            {0.502, 0.502, 0.502},
                                            {0.753, 0.753, 0.753}};
    static constexpr int kWheel[24][3] = {{4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0},
                                          {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3},
                                          {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}, {0, 0, 4}, {1, 0, 4},
                                          {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1}};
    static constexpr double kShade[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
    if (aci >= 1 && aci <= 9)
    {
        for (int i = 0; i < 3; ++i)
            rgb[i] = kBasic[aci - 1][i];
    }
    else if (aci >= 10 && aci <= 249)
    {
        const int* base = kWheel[(aci - 10) / 10];
        const double shade = kShade[(aci % 10) / 2];
        for (int i = 0; i < 3; ++i)
        {
            const double v = (aci % 2) ? (base[i] + 4) / 8.0 : base[i] / 4.0;
            rgb[i] = v * shade;
        }
    }
    else if (aci >= 250 && aci <= 255)
    {
        const double grey = (aci % 10) * 0.134 + 0.33;
        for (int i = 0; i < 3; ++i)
            rgb[i] = grey;
    }
}

} // namespace diviva
