// The DXF reader's blocks: every INSERT instantiates its block as a node of its own
// with one mesh, placed by the insertion point, scale and rotation.
#include "diviva/fileio/deznametext.h"
#include "diviva/fileio/dxf/dezreaderdxf.h"

#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>

namespace diviva
{

namespace
{

// Blocks nested deeper than this are not instantiated.
constexpr size_t kMaxBlockNesting = 32;

} // namespace

bool DezReaderDxf::BuildEntitiesAsBlock(DezNode* parent, DezDxfEntityWalk& walk, const char* name)
{
    static constexpr double kIdentity[7] = {0, 0, 0, 1, 1, 1, 0};
    return BuildBlock(parent, name, walk, kIdentity, true, DezVector4(0, 0, 0, 0));
}

bool DezReaderDxf::BuildBlock(DezNode* parent, const char* name, DezDxfEntityWalk& body, const double* t,
                              bool flatten, const DezVector4& base)
{
    DezDxfArrays arrays;
    DezNode* node = DezNode::Create(mScene, name);
    if (!node)
        return false;
    bool geometry = false;
    bool inserted = false;
    // An entity without a layer of its own lies on the layer of the one before.
    std::string layer;
    DezDxfEntity entity;
    while (body.Next(entity))
    {
        if (entity.mType == DezDxfEntity::eInsert)
        {
            BuildInsert(flatten ? parent : node, entity);
            inserted = inserted || !flatten;
            continue;
        }
        geometry = true;
        if (entity.mHasLayer)
            layer = entity.mLayer;
        if (entity.mType == DezDxfEntity::ePolyline)
        {
            KeepPassedOver(entity);
            if (entity.mVertexFollows)
                AddVertices(body, entity, arrays, EntityColour(entity, layer));
            continue;
        }
        DezVector4 corners[4];
        const int count = FaceCorners(entity, corners);
        if (count > 0)
            Add3DFace(arrays, corners, count, EntityColour(entity, layer));
    }
    if (body.Failed())
    {
        NoteBadCode(body.BadCode());
        node->Destroy();
        return false;
    }
    if (!geometry && !inserted)
    {
        node->Destroy();
        return true;
    }
    if (geometry)
    {
        // The block's base point lands on the insertion point.
        for (DezVector4& v : arrays.mVertices)
            v = v - base;
        if (DezNodeAttribute* mesh = CreateMeshFromArrays(arrays, node))
            node->SetNodeAttribute(mesh);
    }
    if (t[3] != 1.0 || t[4] != 1.0 || t[5] != 1.0)
        node->LclScaling.Set(DezDouble3(t[3], t[5], t[4]));
    if (t[6] != 0.0)
        node->LclRotation.Set(DezDouble3(0.0, t[6], 0.0));
    if (t[0] != 0.0 || t[1] != 0.0 || t[2] != 0.0)
        node->LclTranslation.Set(DezDouble3(t[0], t[2], -t[1]));
    parent->AddChild(node);
    return true;
}

void DezReaderDxf::BuildInsert(DezNode* parent, const DezDxfEntity& insert)
{
    const std::string& name = insert.mName;
    const bool open = std::find(mOpenBlocks.begin(), mOpenBlocks.end(), name) != mOpenBlocks.end();
    if (name.empty())
    {
        ++mInsertsWithoutBlock;
        return;
    }
    // A block that inserts itself, directly or through others, would nest without end.
    if (open || mOpenBlocks.size() >= kMaxBlockNesting || mInsertBudget == 0 || mInsertNodeBudget == 0)
    {
        ++mInsertsLeftOut;
        return;
    }
    const DezDxfBlock* block = FindBlock(name, insert.mAfterEnd);
    if (!block)
    {
        ++mInsertsWithoutBlock;
        return;
    }
    NoteBadCode(block->mHeaderBadCode);
    if (!block->mHeaderRead)
    {
        ++mInsertsWithoutBlock;
        return;
    }
    DezNameHandler unique(DezNameToUTF8(name).c_str());
    mRenamer.Rename(unique);
    mOpenBlocks.push_back(name);
    --mInsertNodeBudget;
    const double* xyz = block->mBase;
    DezDxfEntityWalk body = mParser->WalkEntities(block->mStart);
    BuildBlock(parent, unique.GetCurrentName(), body, insert.mTransform, false,
               DezVector4(xyz[0], xyz[2], -xyz[1], 0.0));
    // The bytes of the block's own text, up to where its entities ended.
    const size_t end = body.End();
    const size_t used = end > block->mStart ? end - block->mStart + 1 : 1;
    mInsertBudget -= std::min(used, mInsertBudget);
    mOpenBlocks.pop_back();
}

const DezDxfBlock* DezReaderDxf::FindBlock(const std::string& name, size_t searchFrom)
{
    size_t start = mBlocksPosition;
    if (start == 0)
    {
        // No BLOCKS section seen before ENTITIES: look for one after the INSERT.
        const DezDxfBlocksSearch search = mParser->FindBlocksSection(searchFrom);
        NoteBadCode(search.mBadCode);
        if (!search.mFound)
            return nullptr;
        start = search.mStart;
    }
    const DezDxfBlockIndex& index = mParser->BlockIndex(start);
    if (!mBlockIndexBuilt || mBlockIndexStart != start)
    {
        // A walk over the blocks of a new start, as reading them again would make.
        mBlockIndexStart = start;
        mBlockIndexBuilt = true;
        NoteBadCode(index.mBadCode);
    }
    if (std::find(mRepeatsNamed.begin(), mRepeatsNamed.end(), start) == mRepeatsNamed.end())
    {
        mRepeatsNamed.push_back(start);
        DezUserNotification* notification = mManager.GetUserNotification();
        for (const auto& [repeated, position] : index.mRepeated)
            if (notification)
            {
                const size_t first = index.mBlocks.at(repeated);
                notification->AddDetail(
                    DezUserNotification::eFileIONotify,
                    DezString(("Block \"" + DezNameToUTF8(repeated) + "\" is defined again on line " +
                               std::to_string(mParser->LineAt(position > 0 ? position - 1 : 0)) +
                               ": that definition is not read; the first, on line " +
                               std::to_string(mParser->LineAt(first > 0 ? first - 1 : 0)) + ", is used")
                                  .c_str()));
            }
    }
    auto it = index.mBlocks.find(name);
    return it == index.mBlocks.end() ? nullptr : &mParser->Block(it->second);
}

} // namespace diviva
