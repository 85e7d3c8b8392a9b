// DezReaderObj: the reader plug-in for Wavefront OBJ files and their MTL libraries.
//
// Read hands the open file to the parser (dezobjparser.h), which reads it statement
// by statement into plain records: the vertex, texture coordinate, normal and
// parameter-vertex lists, the faces of each object ("o") and group (group names
// compare without regard to case), the rational B-spline "surf" blocks, and the
// statements whose effect needs the scene, in file order. The reader then plays those
// statements (opening the libraries named by "mtllib", selecting materials, making
// NURBS nodes, noting statements that cannot be read) and makes every object and group
// a node with a polygon mesh (dezreaderobjscene.cpp); libraries are opened and searched by
// dezreaderobjmtl.cpp, parsed and their materials built by dezmtlparser.h.
#pragma once

#include "diviva/fileio/dezsinglefilereader.h"
#include "diviva/fileio/obj/dezmtlparser.h"
#include "diviva/fileio/obj/dezobjparser.h"
#include "diviva/fileio/obj/dezobjstatements.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezstring.h"
#include "diviva/sceneutils/dezscenerenamer.h"

#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diviva
{

class DezFile;
class DezFileTexture;
class DezImporter;
class DezMesh;
class DezNode;
class DezNurbs;
class DezScene;
class DezSurfaceMaterial;
class DezTexture;

class DezReaderObj : public DezSingleFileReader
{
public:
    /// A closed reader reporting into `status`; it reads the OBJ file as text, as it goes.
    DezReaderObj(DezManager& manager, int id, DezStatus& status);
    /// Closes the library files (the OBJ file closes with the base).
    ~DezReaderObj() override;
    /// The plug-in registry's constructor; made with DezNew, owned by the caller.
    static DezReader* Make(DezManager& manager, DezImporter& importer, int id, DezStatus& status);

    /// Reads the open file into the scene; false for a missing or non-scene document.
    /// A statement that cannot be read (a vertex without its numbers, a face corner that
    /// is not an index, a "surf" before any "cstype") is skipped and the rest of the
    /// file read; the read then ends false with a status naming the first such line.
    bool Read(DezDocument* document) override;

    /// Opens the libraries named in the rest of an "mtllib" statement: the whole rest
    /// as one name when that opens, else every name of it (separated by blanks, a
    /// blank after a backslash belonging to the name); true when all opened.
    bool OpenLibrary(std::string_view text);
    /// Finds and builds the named material (and its texture) from the open libraries;
    /// false (both null) when no library defines it.
    bool ReadMaterial(const std::string& name, DezSurfaceMaterial*& material, DezFileTexture*& texture);
    /// Closes every library file; true.
    bool CloseMtlLibrary();

    /// Builds a node with a mesh for every group under the reference node or the
    /// root; groups without a buildable mesh are skipped. Frees the group records.
    bool LoadScene(DezScene& scene);
    /// The mesh of one group, or null when it has no face or no corner.
    DezMesh* CreateDezMeshFromObjMesh(DezObjMesh* objMesh, DezNode* node);
    /// The NURBS of a rational B-spline surface, or null.
    DezNurbs* CreateDezGeometryFromObjSurf(DezObjSurf* surface, DezNode* node);
    /// Frees the group records.
    void DeleteObjMeshes();
    /// Gives the faces of a record that lack normals computed ones (no caller in the
    /// reading flow); false when the record has no smoothing group.
    bool FillNormals(DezObjMesh* objMesh);

private:
    /// One open library file and, once searched, its records.
    struct Library
    {
        DezFile* mFile = nullptr;
        std::unique_ptr<DezMtlRecords> mRecords; ///< read on the first search
        ~Library();
    };
    struct Selection
    {
        DezSurfaceMaterial* mMaterial;
        DezTexture* mTexture;
    };

    void Notify(const DezString& detail);
    /// Opens one library, as named or beside the OBJ file, unless it is open already;
    /// true when it is open.
    bool OpenLibraryFile(const std::string& name);
    /// Notes a statement that cannot be read and is skipped.
    void SkipStatement(size_t line, std::string_view keyword);
    /// Makes the material a "usemtl" statement names (the whole name, else its first
    /// word when only that is defined) the current one.
    void SelectMaterial(const std::string& name);
    /// The material and texture of a name: found in the open libraries, or a stand-in
    /// of the default look; built once per name (without regard to case).
    std::pair<DezSurfaceMaterial*, DezFileTexture*> MaterialNamed(const std::string& name);
    /// The first block named `name` in the open libraries (each parsed on its first
    /// search), or null.
    const DezMtlMaterial* FindMaterialRecord(const std::string& name);
    void AddSurfaceNode(DezObjSurf& surface, const std::string& groupName);
    /// Plays the records' events (libraries, selections, surfaces, notes) in file
    /// order and takes their lists and groups for LoadScene.
    void BuildFromRecords(DezObjRecords& records);
    DezString FolderOfFile() const;

    bool mCreateReferenceNode = true;
    DezRenamingStrategyNumber mRenamer;
    bool mMaterialLibraryValid = false;
    bool mHasTexturedMaterial = false;
    size_t mSkippedStatements = 0;
    size_t mFirstSkippedLine = 0;
    /// Faces left out for naming a vertex past those read so far.
    size_t mFacesOutOfRange = 0;
    /// Faces of fewer than three corners left out.
    size_t mFacesTooFewCorners = 0;
    /// Statements holding a number that is not finite, read as 0.
    size_t mNotFinite = 0;
    /// The parser's records by key (dezobjparser.h): groups, then objects in file order.
    std::map<std::string, std::unique_ptr<DezObjMesh>> mGroups;
    /// Lower-cased material name -> material and texture (null when it failed).
    std::unordered_map<std::string, std::pair<DezSurfaceMaterial*, DezFileTexture*>> mMaterials;
    std::vector<std::unique_ptr<Library>> mMaterialLibraryFiles;
    /// The paths of the open libraries.
    std::set<std::string> mLibraryPaths;
    std::vector<DezVector4> mVertices;
    std::vector<DezVector2> mTextureCoordinates;
    std::vector<DezVector4> mNormals;
    std::vector<DezVector4> mParameterVertices;
    /// Material and texture pairs current while faces were read; faces name them by index.
    std::vector<Selection> mSelections;
    /// The material and texture slots of a selection in the mesh being built (mStamp).
    struct SelectionSlots
    {
        int mStamp = 0;
        int mMaterial = 0;
        int mTexture = 0;
    };
    std::vector<SelectionSlots> mSlots;
    /// The slots of a selection in the mesh being built, found on first use.
    const SelectionSlots& SlotsOf(int selection, DezMesh* mesh, DezNode* node);
    /// Fills the name maps below from what the mesh and its node hold.
    void IndexMeshSlots(DezMesh* mesh, DezNode* node);
    int mMeshStamp = 0;
    /// The mesh stamp the name maps were filled for.
    int mIndexedStamp = 0;
    /// Material name -> first index among the node's materials, for the mesh being built.
    std::unordered_map<std::string, int> mMaterialSlots;
    /// Texture name -> first index among the mesh's diffuse textures.
    std::unordered_map<std::string, int> mTextureSlots;
    /// Vertex -> control point of the mesh being built, -1 elsewhere.
    std::vector<int> mNumbering;
    DezScene* mScene = nullptr;
};

/// i / b + a * (i mod b): the NURBS position of the i-th control point of a surface
/// whose directions are swapped.
int SwapArrayIndex(int i, int a, int b);
/// The normalised (b - a) x (c - a) of the first three points.
DezVector4 ComputeDefaultNormal(const DezVector4* points);

} // namespace diviva
