// DezWriterObj: the writer plug-in for Wavefront OBJ files with their MTL library.
//
// Write prepares the scene (names made unique, textures moved into layer elements,
// NURBS and patches made meshes), writes a header, names the material library and
// walks the node tree writing every mesh node as one group: vertices in world
// coordinates, texture coordinates, normals, material selections and faces, with
// vertex, texture-coordinate and normal numbers running on across groups. Materials
// go to the library and their textures are copied beside the OBJ file
// (dezwriterobjmtl.cpp). Every file is written beside its target and takes the
// target's name only once it is complete, so a failed write leaves no partial file
// and no damaged old one.
#pragma once

#include "diviva/fileio/dezreplacingoutputfile.h"
#include "diviva/fileio/dezsinglefilewriter.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezstring.h"
#include "diviva/sceneutils/dezscenerenamer.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace diviva
{

class DezExporter;
class DezFile;
class DezFileTexture;
class DezMesh;
class DezNode;
class DezScene;
class DezSurfaceMaterial;
class DezTexture;

/// One written material: the pair it stands for and the name the files use.
struct DezObjMaterial
{
    DezObjMaterial(const char* name, DezSurfaceMaterial* material, DezFileTexture* texture)
        : mMaterial(material), mTexture(texture), mName(name)
    {
    }
    DezSurfaceMaterial* mMaterial; ///< not owned
    DezFileTexture* mTexture;      ///< not owned
    DezString mName;
};

class DezWriterObj : public DezSingleFileWriter
{
public:
    /// A writer with closed files reporting into `status`.
    DezWriterObj(DezManager& manager, int id, DezStatus& status);
    /// Closes (and so abandons) files still open.
    ~DezWriterObj() override;
    /// The plug-in registry's constructor; made with DezNew, owned by the caller.
    static DezWriter* Make(DezManager& manager, DezExporter& exporter, int mode, int id, DezStatus& status);

    /// Writes the scene; false with "Out of disk space" when a write failed (no file is
    /// left then), or for a missing or non-scene document.
    bool Write(DezDocument* document) override;
    /// Renames the scene's objects for OBJ names and moves material textures into
    /// layer elements; true.
    bool PreprocessScene(DezScene& scene) override;
    /// Connects the textures back to the materials.
    bool PostprocessScene(DezScene& scene) override;

    /// Names and creates the library beside the OBJ file and writes its header.
    bool InitMtlLib();
    /// Writes one library block; false when the library is not open.
    bool WriteMaterial(const char* name, DezSurfaceMaterial* material, DezFileTexture* texture);
    /// Copies a texture file beside the OBJ file unless one of its name is there.
    bool CopyTextureFile(const char* source);
    /// Frees the material records and finishes the library.
    bool DestroyObjMaterials();

private:
    bool InitNodes(DezNode* root);
    static bool IsGeometryNode(DezNode* node);
    void TriangulateGeometry(DezNode* node);
    void CheckMaterials(DezNode* node);
    void WriteNode(DezNode* node, DezScene* scene, bool recurse);
    void WriteMesh(DezNode* node, DezMesh* mesh);
    int FindObjMaterial(DezSurfaceMaterial* material, DezTexture* texture);
    /// The record of a pair, made (and its block written) on first use.
    int RecordOf(DezSurfaceMaterial* material, DezTexture* texture);
    void Notify(const DezString& detail);
    /// Notifies `text`, the path in double quotes, a full stop and a line feed.
    void NotifyAboutFile(const char* text, const char* path);

    DezReplacingOutputFile mMtlFile;
    DezString mMtlFileName;
    bool mTriangulate = false;
    bool mDeformation = true;
    bool mHasMaterials = false;
    int mNextVertex = 1;
    int mNextTextureCoordinate = 1;
    int mNextNormal = 1;
    DezSurfaceMaterial* mDefaultMaterial = nullptr;
    std::vector<std::unique_ptr<DezObjMaterial>> mObjMaterials;
    /// (material, texture) -> record index.
    std::map<std::pair<const void*, const void*>, int> mRecordIndex;
    DezRenamingStrategyNumber mRenamer;
    bool mWriteFailed = false;
    /// Texture copies by destination, complete but not yet under their names.
    std::map<std::string, std::unique_ptr<DezReplacingOutputFile>> mTextureCopies;
};

} // namespace diviva
