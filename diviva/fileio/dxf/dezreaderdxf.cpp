// The DXF reader's file handling, group-code pairs, section scanner, layer table and
// colours.
#include "diviva/fileio/dxf/dezreaderdxf.h"

#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/fileio/dxf/dezdxfnumbers.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezstatus.h"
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

// A line keeps at most this many characters; the rest is read as the next line.
constexpr size_t kMaxLine = 1239;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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
    : DezReader(manager, id, status), mFile(DezNew<DezFile>())
{
}

DezReaderDxf::~DezReaderDxf()
{
    FileClose();
    DezDelete(mFile);
}

DezReader* DezReaderDxf::Make(DezManager& manager, DezImporter& /*importer*/, int id, DezStatus& status)
{
    return DezNew<DezReaderDxf>(manager, id, status);
}

bool DezReaderDxf::FileOpen(char* fileName)
{
    if (mFile->IsOpen())
        FileClose();
    if (!fileName || !mFile->Open(fileName, DezFile::eReadOnly, true))
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    mFileName = fileName;
    return true;
}

bool DezReaderDxf::FileClose()
{
    if (mFile->IsOpen())
        mFile->Close();
    mFileName = "";
    return true;
}

bool DezReaderDxf::IsFileOpen()
{
    return mFile->IsOpen();
}

bool DezReaderDxf::GetReadOptions(bool /*parseFileAsNeeded*/)
{
    return true;
}

// ---- pairs

bool DezReaderDxf::ReadOneLine(std::string_view& line)
{
    if (mPosition >= mData.size())
        return false;
    const size_t start = mPosition;
    size_t end = start;
    while (end < mData.size() && end - start < kMaxLine && mData[end] != '\n' && mData[end] != '\r')
        ++end;
    line = std::string_view(mData).substr(start, end - start);
    if (end >= mData.size())
    {
        // A last line without a line end: the file is at its end.
        mPosition = end;
        return false;
    }
    if (mData[end] == '\r')
        mPosition = (end + 1 < mData.size() && mData[end + 1] == '\n') ? end + 2 : end + 1;
    else if (mData[end] == '\n')
        mPosition = end + 1;
    else
        mPosition = end; // cut: the rest is the next line
    return true;
}

bool DezReaderDxf::GetLine(int& code, std::string& value)
{
    std::string_view line;
    const size_t start = mPosition;
    if (!ReadOneLine(line))
        return false;
    if (!DezDxfScanInt(line, code))
    {
        mBadCodeLine = start;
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
    if (last > first)
        value.assign(line.substr(first, last - first));
    return true;
}

bool DezReaderDxf::CheckStringToConvert(const char* text)
{
    assert(text);
    if (!*text)
        return true;
    auto plain = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    for (size_t i = 0; text[i] && i <= kMaxLine; ++i)
        if (!plain(text[i]))
            return false;
    return true;
}

// ---- reading

bool DezReaderDxf::Read(DezDocument* document)
{
    if (!document)
    {
        mStatus.SetCode(DezStatus::eFailure, "Invalid document handle");
        return false;
    }
    if (!document->GetClassId().Is(DezScene::ClassId))
    {
        mStatus.SetCode(DezStatus::eFailure, "Document not supported");
        return false;
    }
    if (!mFile->IsOpen())
    {
        mStatus.SetCode(DezStatus::eFailure, "File not opened");
        return false;
    }
    mScene = static_cast<DezScene*>(document);
    if (const DezIOSettings* settings = GetIOSettings())
    {
        mObjectDerivation = settings->GetEnumProp(kImportDxfObjectDerivation, 0);
        mWeldVertices = settings->GetBoolProp(kImportDxfWeldVertices, true);
        mReferenceNode = settings->GetBoolProp(kImportDxfReferenceNode, true);
    }

    // The whole file is read once; every later move is a position in it.
    mFile->Seek(0, DezFile::eEnd);
    const long long size = mFile->Tell();
    mFile->Seek(0, DezFile::eBegin);
    mData.assign(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    mData.resize(mData.empty() ? 0 : mFile->Read(mData.data(), mData.size()));
    mPosition = 0;
    // A binary DXF file starts with this sentinel; only the text form is read.
    static constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a", 21);
    if (std::string_view(mData).substr(0, kBinarySentinel.size()) == kBinarySentinel)
    {
        mStatus.SetCode(DezStatus::eFailure, "Binary DXF files are not read");
        return false;
    }
    // Blocks may expand the file's geometry many times over, but not beyond a bound
    // tied to its size: a file of small blocks each inserting the next ten times
    // would otherwise read (and build) ten to the power of its depth.
    mInsertBudget = 16 * mData.size() + (size_t(4) << 20);

    DezNode* parent = mScene->GetRootNode();
    if (!parent)
    {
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

    mBadCodeLine = SIZE_MAX;
    if (ReadSections(parent))
        return true;
    // A read that stops on its own says why; otherwise a pair could not be read.
    if (mStatus.GetCode() == DezStatus::eSuccess)
    {
        if (mBadCodeLine != SIZE_MAX)
            mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted: line %zu holds no group code",
                            LineAt(mBadCodeLine));
        else
            mStatus.SetCode(DezStatus::eInvalidFile, "File is corrupted: cut short at line %zu",
                            LineAt(mData.empty() ? 0 : mData.size() - 1));
    }
    return false;
}

size_t DezReaderDxf::LineAt(size_t position) const
{
    // Every line end counts once: a line feed, a carriage return, or the pair of both.
    size_t line = 1;
    const size_t end = std::min(position, mData.size());
    for (size_t i = 0; i < end; ++i)
        if (mData[i] == '\n' || (mData[i] == '\r' && (i + 1 >= mData.size() || mData[i + 1] != '\n')))
            ++line;
    return line;
}

bool DezReaderDxf::ReadSections(DezNode* parent)
{
    int code = 0;
    std::string value;
    for (;;)
    {
        if (!GetLine(code, value))
            return false;
        if (value == "EOF")
            return true;
        if (code != 0 || value != "SECTION")
            continue;
        if (!GetLine(code, value))
            return false;
        if (code != 2)
            continue;
        if (value == "TABLES")
        {
            ReadTables();
        }
        else if (value == "BLOCKS")
        {
            mBlocksPosition = Tell();
        }
        else if (value == "ENTITIES")
        {
            switch (mObjectDerivation)
            {
            case 0:
                return ReadEntitiesByLayer(parent);
            case 1:
                return ReadEntities(parent);
            case 2:
                return ReadEntitiesAsBlock(parent, "ENTITIES");
            default:
                mStatus.SetCode(DezStatus::eInvalidParameter, "Unknown DXF object derivation %d", mObjectDerivation);
                return false;
            }
        }
    }
}

bool DezReaderDxf::ReadTables()
{
    int code = 0;
    std::string value;
    std::string name;
    int colour = 0;
    for (;;)
    {
        if (!GetLine(code, value))
            return false;
        if (code != 0)
            continue;
        if (value == "ENDSEC")
            return true;
        if (value != "TABLE")
            continue;
        if (!GetLine(code, value))
            return false;
        if (code != 2 || value != "LAYER")
        {
            do
            {
                if (!GetLine(code, value))
                    return false;
            } while (code != 0 || value != "ENDTAB");
            continue;
        }
        // The layer table: entry name and colour carry over from one entry to the next.
        bool inEntry = false;
        for (;;)
        {
            if (!GetLine(code, value))
                return false;
            if (code == 0)
            {
                if (inEntry && !name.empty())
                    mLayerColors.try_emplace(DezDxfLower(name), colour);
                inEntry = value == "LAYER";
                if (value == "ENDTAB")
                    break;
            }
            else if (inEntry && code == 2)
            {
                name = value;
            }
            else if (inEntry && code == 62)
            {
                DezDxfScanInt(value, colour);
            }
        }
    }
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
    static constexpr double kBasic[9][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                            {0, 1, 1}, {0, 0, 1}, {1, 0, 1},
                                            {1, 1, 1}, {0.502, 0.502, 0.502}, {0.753, 0.753, 0.753}};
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
