// The DXF reader's blocks: every INSERT instantiates its block as a node of its own
// with one mesh, placed by the insertion point, scale and rotation.
#include "diviva/fileio/deznametext.h"
#include "diviva/fileio/dxf/dezdxfnumbers.h"
#include "diviva/fileio/dxf/dezreaderdxf.h"

#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/deznamehandler.h"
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

bool DezReaderDxf::ReadEntitiesAsBlock(DezNode* parent, const char* name)
{
    static constexpr double kIdentity[7] = {0, 0, 0, 1, 1, 1, 0};
    return ReadBlock(parent, name, kIdentity, true, DezVector4(0, 0, 0, 0));
}

bool DezReaderDxf::ReadBlock(DezNode* parent, const char* name, const double* t, bool flatten,
                             const DezVector4& base)
{
    DezDxfArrays arrays;
    DezNode* node = DezNode::Create(mScene, name);
    if (!node)
        return false;
    bool geometry = false;
    bool inserted = false;
    int code = 0;
    std::string value;
    std::string layer;
    for (bool done = false; !done;)
    {
        bool ok = GetLine(code, value);
        if (ok && code == 0)
        {
            if (value == "POLYLINE")
            {
                geometry = true;
                ok = ReadPolylineToArrays(arrays, layer);
            }
            else if (value == "3DFACE")
            {
                geometry = true;
                DezVector4 corners[4];
                int count = 0;
                int colour = 0;
                ok = Read3DFaceCorners(layer, corners, count, colour);
                if (ok && count > 0)
                    Add3DFace(arrays, corners, count, colour);
            }
            else if (value == "INSERT")
            {
                ok = ReadInsert(flatten ? parent : node);
                inserted = inserted || !flatten;
            }
            else if (value == "ENDBLK" || value == "ENDSEC")
            {
                done = true;
            }
        }
        if (!ok)
        {
            node->Destroy();
            return false;
        }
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

bool DezReaderDxf::ReadInsert(DezNode* parent)
{
    size_t position = Tell();
    int code = 0;
    std::string value;
    if (!GetLine(code, value))
        return false;
    std::string name;
    double transform[7] = {0, 0, 0, 1, 1, 1, 0};
    while (code != 0)
    {
        position = Tell();
        switch (code)
        {
        case 2:
            name = value;
            break;
        case 10:
        case 20:
        case 30:
            DezDxfScanDouble(value, transform[code / 10 - 1]);
            break;
        case 41:
        case 42:
        case 43:
            DezDxfScanDouble(value, transform[code - 38]);
            break;
        case 50:
            DezDxfScanDouble(value, transform[6]);
            break;
        default:
            break;
        }
        if (!GetLine(code, value))
            return false;
    }
    // The pair that ended the INSERT's groups starts before the value just read.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int flags = 0;
    const bool open = std::find(mOpenBlocks.begin(), mOpenBlocks.end(), name) != mOpenBlocks.end();
    if (!name.empty() && !open && mOpenBlocks.size() < kMaxBlockNesting && mInsertBudget > 0 &&
        FindBlock(name) && ReadBlockHeader(x, y, z, flags))
    {
        DezNameHandler unique(DezNameToUTF8(name).c_str());
        mRenamer.Rename(unique);
        mOpenBlocks.push_back(name);
        const size_t start = Tell();
        ReadBlock(parent, unique.GetCurrentName(), transform, false, DezVector4(x, z, -y, 0.0));
        // Nested INSERTs return to where they started, so this is the block's own text.
        const size_t used = Tell() > start ? Tell() - start + 1 : 1;
        mInsertBudget -= std::min(used, mInsertBudget);
        mOpenBlocks.pop_back();
    }
    Seek(position);
    return true;
}

bool DezReaderDxf::FindBlock(const std::string& name)
{
    size_t start = mBlocksPosition;
    if (start == 0)
    {
        // No BLOCKS section seen yet: look for one after the current position.
        int code = 0;
        std::string value;
        for (;;)
        {
            if (!GetLine(code, value))
                return false;
            if (code != 0 || value != "SECTION")
                continue;
            if (!GetLine(code, value))
                return false;
            if (code == 2 && value == "BLOCKS")
                break;
        }
        start = Tell();
    }
    if (!mBlockIndexBuilt || mBlockIndexStart != start)
    {
        // Every block name -> the position after its name line, the first one winning,
        // found by the same walk a search for one name would make.
        mBlockIndex.clear();
        mBlockIndexStart = start;
        mBlockIndexBuilt = true;
        Seek(start);
        int code = 0;
        std::string value;
        bool inBlock = false;
        while (GetLine(code, value))
        {
            if (!inBlock)
            {
                if (code == 0 && value == "EOF")
                    break;
                inBlock = code == 0 && value == "BLOCK";
                continue;
            }
            if (code == 2)
            {
                mBlockIndex.try_emplace(value, Tell());
                inBlock = false;
            }
            else if (code == 0)
            {
                if (value == "ENDSEC")
                    break;
                inBlock = false;
            }
        }
    }
    auto it = mBlockIndex.find(name);
    if (it == mBlockIndex.end())
        return false;
    Seek(it->second);
    return true;
}

bool DezReaderDxf::ReadBlockHeader(double& x, double& y, double& z, int& flags)
{
    size_t position = Tell();
    x = y = z = 0.0;
    flags = 0;
    int code = 0;
    std::string value;
    for (;;)
    {
        if (!GetLine(code, value))
            return false;
        if (code == 0)
        {
            Seek(position);
            return true;
        }
        // Base point and flags must be numbers (any real, signed or with an exponent);
        // texts in other groups (the name again, a description, a path) are passed over.
        if (code == 10 || code == 20 || code == 30 || code == 70)
        {
            if (!DezDxfIsReal(value))
                return false;
            if (code == 70)
                DezDxfScanInt(value, flags);
            else
                DezDxfScanDouble(value, code == 10 ? x : code == 20 ? y : z);
        }
        position = Tell();
    }
}

} // namespace diviva
