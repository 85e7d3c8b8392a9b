// DezReaderDxf: the reader plug-in for AutoCAD DXF files in their ASCII form.
//
// The file is a sequence of pairs of lines: a group code and a value. Read scans the
// sections, keeps the layer colours of the TABLES section, notes where the BLOCKS
// section starts and turns the ENTITIES section into nodes and meshes, one per layer,
// one per entity or one for the whole section (dezreaderdxfentities.cpp), with
// inserted blocks as nodes of their own (dezreaderdxfblocks.cpp). Every point
// (x, y, z) becomes (x, z, -y).
#pragma once

#include "diviva/fileio/dezreader.h"
#include "diviva/fileio/dxf/dezdxfweld.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezstring.h"
#include "diviva/sceneutils/dezscenerenamer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace diviva
{

class DezFile;
class DezImporter;
class DezMesh;
class DezNode;
class DezNodeAttribute;
class DezScene;
class DezSurfaceLambert;

/// The vertices and face records one mesh is built from. Index entry 0 is 1 once a
/// face with a colour above 0 was offered, entry 1 is 0; then one record per face:
/// corner count, colour, vertex indices.
struct DezDxfArrays
{
    std::vector<DezVector4> mVertices;
    std::vector<int> mIndices{0, 0};
    DezDxfWeldIndex mWeld; ///< finds the first vertex equal to a corner

    /// The index of the first vertex equal to `point`, appending it when none is.
    int FindOrAppend(const DezVector4& point);
};

class DezReaderDxf : public DezReader
{
public:
    /// A closed reader reporting into `status`.
    DezReaderDxf(DezManager& manager, int id, DezStatus& status);
    /// Closes the file.
    ~DezReaderDxf() override;
    /// The plug-in registry's constructor; made with DezNew, owned by the caller.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int id, DezStatus& status);

    using DezReader::FileOpen;
    /// Opens the DXF file read-only; "File not opened" on failure.
    bool FileOpen(char* fileName) override;
    /// Closes the file; true.
    bool FileClose() override;
    /// Whether the file is open.
    bool IsFileOpen() override;
    /// Nothing to gather; true.
    bool GetReadOptions(bool parseFileAsNeeded = true) override;
    /// Reads the open file into the scene; false for a missing or non-scene document,
    /// a closed file or a file that ends in the middle of a section.
    bool Read(DezDocument* document) override;

    /// Writes the colour of an AutoCAD colour number into `rgb` (components 0..1); a
    /// number outside 1..255 leaves it unchanged.
    static void TranslateColor(int aci, DezVectorTemplate3<double>& rgb);
    /// True when the text is empty or only digits and dots.
    static bool CheckStringToConvert(const char* text);

private:
    // ---- pairs (dezreaderdxf.cpp)
    /// Reads one pair; false at the end of the file or at a code line that holds no
    /// number (whose position is kept for the reason of the failed read).
    bool GetLine(int& code, std::string& value);
    bool ReadOneLine(std::string_view& line);
    /// The sections up to ENTITIES, read; false when a pair cannot be read.
    bool ReadSections(DezNode* parent);
    /// The 1-based line of the file that starts at or holds `position`.
    size_t LineAt(size_t position) const;
    size_t Tell() const { return mPosition; }
    void Seek(size_t position) { mPosition = position; }
    bool ReadTables();
    /// The colour material of `aci` (0..255), made on first use.
    DezSurfaceLambert* ColorMaterial(int aci);
    /// The colour a layer has in the table, 0 when it has none.
    int LayerColor(const std::string& layer) const;

    // ---- entities (dezreaderdxfentities.cpp)
    bool ReadEntitiesByLayer(DezNode* parent);
    bool ReadEntities(DezNode* parent);
    /// Reads a POLYLINE header up to its ending pair; false when the file ended.
    bool ReadPolylineHeader(std::string& layer, int& colour, bool& vertexFollows);
    /// Reads a POLYLINE header and its VERTEX records into `arrays`; false when the
    /// file ended.
    bool ReadPolylineToArrays(DezDxfArrays& arrays, std::string& layer);
    /// One VERTEX record; true when another VERTEX follows. `failed` when the file ended.
    bool ReadVertex(DezDxfArrays& arrays, int base, int colour, bool& failed);
    /// Reads an entity's groups up to its ending pair, where the file is left: the layer
    /// (8), the colour (62) and points 0 to 3 (10..13, 20..23, 30..33); other groups are
    /// passed over. False when the file ended.
    bool ReadEntityGroups(std::string& layer, int& colour, double (&points)[4][3]);
    /// Reads a 3DFACE, the file left at its ending pair; `count` is 0 for a dropped
    /// face. False when the file ended.
    bool Read3DFaceCorners(std::string& layer, DezVector4* corners, int& count, int& colour);
    /// Appends a kept 3DFACE to the arrays, welding its corners when asked.
    void Add3DFace(DezDxfArrays& arrays, const DezVector4* corners, int count, int colour);
    /// A LINE entity as a record (3, colour, start, end, start) in `arrays`, the file
    /// left at its ending pair; false when the file ended. Nothing reads LINEs yet: the
    /// entity loops pass them over.
    bool ReadLineToArrays(DezDxfArrays& arrays);
    DezMesh* ReadPolyline(DezNode* node, bool& failed);
    DezMesh* Read3DFace(DezNode* node, bool& failed);
    DezNodeAttribute* CreateMeshFromArrays(const DezDxfArrays& arrays, DezNode* node);
    /// The mesh of the arrays; `keepStoredOrder` for a POLYLINE read by entity.
    DezNodeAttribute* BuildMesh(const DezDxfArrays& arrays, DezNode* node, bool keepStoredOrder);

    // ---- blocks (dezreaderdxfblocks.cpp)
    bool ReadEntitiesAsBlock(DezNode* parent, const char* name);
    bool ReadBlock(DezNode* parent, const char* name, const double* transform, bool flatten,
                   const DezVector4& base);
    bool ReadInsert(DezNode* parent);
    bool FindBlock(const std::string& name);
    bool ReadBlockHeader(double& x, double& y, double& z, int& flags);

    DezFile* mFile;
    DezString mFileName;
    std::string mData;   ///< the whole file, read by Read
    size_t mPosition = 0;
    size_t mBadCodeLine = SIZE_MAX; ///< position of a code line that holds no number
    int mMaterialCounter = 0;
    size_t mBlocksPosition = 0;
    DezRenamingStrategyNumber mRenamer;
    int mObjectDerivation = 0;
    bool mWeldVertices = true;
    bool mReferenceNode = true;
    /// Lower-cased layer name -> colour number (negative: the layer is off).
    std::map<std::string, int> mLayerColors;
    std::array<DezSurfaceLambert*, 256> mColorMaterials{};
    std::string mCurrentLayer;
    DezScene* mScene = nullptr;
    /// Block name -> position just after its name line; built once per BLOCKS start.
    std::unordered_map<std::string, size_t> mBlockIndex;
    size_t mBlockIndexStart = 0;
    bool mBlockIndexBuilt = false;
    /// The blocks being read, innermost last: a block never enters itself again.
    std::vector<std::string> mOpenBlocks;
    /// Bytes of block text that INSERTs may still read again; nested blocks inserting
    /// each other many times would otherwise multiply without end.
    size_t mInsertBudget = 0;
};

} // namespace diviva
