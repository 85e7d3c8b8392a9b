// DezWriterDxf: the writer plug-in for AutoCAD DXF files in their ASCII form.
//
// Write makes the scene's names DXF-safe, cuts every geometry into triangles and
// writes an "AC1008" file: a header, one layer per mesh node coloured after the
// node's last material, and every mesh as a polyface POLYLINE in world coordinates
// (one VERTEX record per point, one per face). Blend shapes and skins are baked into
// copies of the points when asked. NURBS surfaces are only reported. The file is
// written beside its target and takes the target's name once it is complete.
#pragma once

#include "diviva/fileio/dezsinglefilewriter.h"
#include "diviva/fileio/dezreplacingoutputfile.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezExporter;
class DezMesh;
class DezNode;
class DezScene;
class DezSurfaceMaterial;

class DezWriterDxf : public DezSingleFileWriter
{
public:
    /// A writer with a closed file reporting into `status`; deformation on.
    DezWriterDxf(DezManager& manager, int id, DezStatus& status);
    /// Closes (and so abandons) a file still open.
    ~DezWriterDxf() override;
    /// The plug-in registry's constructor; made with DezNew, owned by the caller.
    static DezWriter* Make(DezManager& manager, DezExporter& exporter, int mode, int id, DezStatus& status);

    /// Writes the scene; false for a missing or non-scene document, a closed file, or
    /// with "Out of disk space" when a write failed (no file is left then).
    bool Write(DezDocument* document) override;
    /// Makes the scene's names DXF-safe; true.
    bool PreprocessScene(DezScene& scene) override;
    /// Nothing to undo; false.
    bool PostprocessScene(DezScene& scene) override;

    /// The nearest AutoCAD colour number of a colour (components 0..1).
    static int GetACIFromColor(const DezVectorTemplate3<double>& rgb);
    /// Translation, rotation and scaling of the node's own properties, as one matrix.
    static DezAMatrix GetLocalPosition(DezNode* node);
    /// The local matrices multiplied up the parents (pivots and orders play no part).
    static DezAMatrix GetGlobalPosition(DezNode* node);

private:
    /// Cuts the geometry of the node (and of its descendants) into triangles and writes
    /// a LAYER entry for every mesh node.
    void WriteLayerTable(DezNode* node, bool recurse);
    /// Writes the entities of the node (and of its descendants).
    void WritePolyfaceMesh(DezNode* node, DezScene* scene, bool recurse);
    void WriteMesh(DezNode* node, DezMesh* mesh);
    void ReportNurbs(DezNode* node);
    /// A group-code line and its value line.
    void Pair(const char* code, const char* value);
    /// A group-code line and an integer written after three blanks.
    void PairInt(const char* code, long long value);

    bool mDeformation = true;
};

} // namespace diviva
