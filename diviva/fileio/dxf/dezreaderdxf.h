// DezReaderDxf: the reader plug-in for AutoCAD DXF files in their ASCII form.
//
// The file is a sequence of pairs of lines: a group code and a value. Read hands the
// whole file to the parser (dezdxfparser.h), which reads the sections, the layer
// colours of the TABLES section, the position of the BLOCKS section and the entity
// records of the ENTITIES section; the reader turns the records into nodes and meshes,
// one per layer, one per entity or one for the whole section
// (dezreaderdxfentities.cpp), with inserted blocks, whose records the parser reads
// when an INSERT names them, as nodes of their own (dezreaderdxfblocks.cpp). Every
// point (x, y, z) becomes (x, z, -y).
#pragma once

#include "diviva/fileio/dezsinglefilereader.h"
#include "diviva/fileio/dxf/dezdxfparser.h"
#include "diviva/fileio/dxf/dezdxfweld.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezstring.h"
#include "diviva/sceneutils/dezscenerenamer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace diviva
{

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

class DezReaderDxf : public DezSingleFileReader
{
public:
    /// A closed reader reporting into `status`; it opens the file without line-end
    /// translation and reads it whole when Read starts.
    DezReaderDxf(DezManager& manager, int id, DezStatus& status);
    /// The plug-in registry's constructor; made with DezNew, owned by the caller.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int id, DezStatus& status);

    /// Reads the open file into the scene; false for a missing or non-scene document,
    /// a closed file or a file that ends in the middle of a section.
    bool Read(DezDocument* document) override;
    /// Reads DXF text held in memory into the scene as Read reads the open file; false
    /// for a missing or non-scene document or text that ends in the middle of a section.
    bool ReadText(DezDocument* document, std::string text);

    /// Writes the colour of an AutoCAD colour number into `rgb` (components 0..1); a
    /// number outside 1..255 leaves it unchanged.
    static void TranslateColor(int aci, DezVectorTemplate3<double>& rgb);
    /// True when the text is empty or only digits and dots.
    static bool CheckStringToConvert(const char* text);

private:
    // ---- reading (dezreaderdxf.cpp)
    /// Builds the scene from the text; false when a pair cannot be read.
    bool ReadParsed(DezScene& scene, std::string text);
    /// Builds the sections up to ENTITIES and that section; false when a pair cannot be read.
    bool BuildSections(DezNode* parent);
    /// Notes how many entities of each kind no mesh is built from (when the manager
    /// collects notes), finishing the count mUnread holds.
    void NoteUnreadEntities();
    /// Keeps `position` (unless kDezDxfNoBadCode) as the code line holding no number
    /// met last, named when the read fails.
    void NoteBadCode(size_t position);
    /// The colour material of `aci` (0..255), made on first use.
    DezSurfaceLambert* ColorMaterial(int aci);
    /// The colour a layer has in the table, 0 when it has none.
    int LayerColor(const std::string& layer) const;

    // ---- entities (dezreaderdxfentities.cpp)
    bool BuildEntitiesByLayer(DezNode* parent, DezDxfEntityWalk& walk);
    bool BuildEntities(DezNode* parent, DezDxfEntityWalk& walk);
    /// The colour of a POLYLINE or 3DFACE lying on `layer`.
    int EntityColour(const DezDxfEntity& entity, const std::string& layer) const;
    /// Reads the VERTEX records that follow a POLYLINE header from the walk (into
    /// `scratch`) and appends their points and faces (colour `colour` unless a VERTEX
    /// has its own) to the arrays, face indices counting from the arrays' vertices so
    /// far; false when the walk failed. Faces left out are counted in mPolyfaceFacesLeftOut,
    /// a pair the last record passed over kept in mPassedOver.
    bool AddVertices(DezDxfEntityWalk& walk, DezDxfEntity& scratch, DezDxfArrays& arrays, int colour);
    /// The distinct corners of a 3DFACE, mapped, into `corners`; their count, 0 for a
    /// dropped face (fewer than three distinct corners, or all on one line), which is
    /// counted in mFacesWithoutArea.
    int FaceCorners(const DezDxfEntity& face, DezVector4* corners);
    /// Appends a kept 3DFACE to the arrays, welding its corners when asked.
    void Add3DFace(DezDxfArrays& arrays, const DezVector4* corners, int count, int colour);
    /// The mesh of a POLYLINE (whose header `polyline` holds) read by entity, its VERTEX
    /// records read from the walk; or null.
    DezMesh* BuildPolyline(DezDxfEntityWalk& walk, DezDxfEntity& polyline, DezNode* node);
    /// The mesh of a 3DFACE read by entity, or null; it lies on mCurrentLayer.
    DezMesh* Build3DFace(const DezDxfEntity& face, DezNode* node);
    DezNodeAttribute* CreateMeshFromArrays(const DezDxfArrays& arrays, DezNode* node);
    /// The mesh of the arrays; `keepStoredOrder` for a POLYLINE read by entity.
    DezNodeAttribute* BuildMesh(const DezDxfArrays& arrays, DezNode* node, bool keepStoredOrder);

    // ---- blocks (dezreaderdxfblocks.cpp)
    bool BuildEntitiesAsBlock(DezNode* parent, DezDxfEntityWalk& walk, const char* name);
    /// A node `name` with the mesh of the walk's entities, its INSERTs under it (under
    /// `parent` when `flatten`), placed by `transform`; false when the entities ended
    /// before their ENDBLK or ENDSEC.
    bool BuildBlock(DezNode* parent, const char* name, DezDxfEntityWalk& body, const double* transform,
                    bool flatten, const DezVector4& base);
    /// Instantiates the block an INSERT names, unless it is open, too deep, missing or
    /// over the budget.
    void BuildInsert(DezNode* parent, const DezDxfEntity& insert);
    /// The block `name` from the BLOCKS section seen before ENTITIES, or else from the
    /// first one after `searchFrom`; null when there is none.
    const DezDxfBlock* FindBlock(const std::string& name, size_t searchFrom);

    std::unique_ptr<DezDxfParser> mParser; ///< the text being read
    /// The count of the entities no mesh is built from, while a read that notes it runs.
    std::optional<DezDxfUnreadCounter> mUnread;
    size_t mBadCodeLine = kDezDxfNoBadCode; ///< position of a code line that holds no number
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
    /// The BLOCKS start of the block index last used.
    size_t mBlockIndexStart = 0;
    bool mBlockIndexBuilt = false;
    /// The BLOCKS starts whose blocks defined twice have been named.
    std::vector<size_t> mRepeatsNamed;
    /// The blocks being read, innermost last: a block never enters itself again.
    std::vector<std::string> mOpenBlocks;
    /// Bytes of block text that INSERTs may still build again; nested blocks inserting
    /// each other many times would otherwise multiply without end.
    size_t mInsertBudget = 0;
    /// Nodes INSERTs may still make, a bound tied to the file's size as well; the
    /// INSERTs left out past either bound (or past the nesting bound), named at the end.
    size_t mInsertNodeBudget = 0;
    size_t mInsertsLeftOut = 0;
    /// The INSERTs left out for naming no block the file defines whole, named at the end.
    size_t mInsertsWithoutBlock = 0;
    /// The 3DFACEs left out for enclosing no area, named at the end.
    size_t mFacesWithoutArea = 0;
    /// The polyface faces (VERTEX records of flags 128) left out for lacking one of their
    /// first three corners or three different vertices, named at the end.
    size_t mPolyfaceFacesLeftOut = 0;
    /// Where the code-0 pairs that ended a POLYLINE without a SEQEND start, and their
    /// words: the walk passed over what they start. Named at the end.
    std::map<size_t, std::string> mPassedOver;
    /// Keeps the pair an entity's POLYLINE header or last VERTEX passed over, if any.
    void KeepPassedOver(const DezDxfEntity& entity);
};

} // namespace diviva
