// A byte buffer opened as a DEZ project with either record width; every block, at
// any depth, is read by the DEZ kit's geometry readers as a mesh (points, polygons,
// edges, smoothness, layer elements), a NURBS surface, a patch grid and a NURBS curve.
// Bad input may fail to open or read, never crash, hang or allocate beyond what it
// holds.
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <cstdint>

using namespace diviva;

namespace
{

// The geometry readers over the open block; each reads the block from its start.
void ReadAsGeometry(DezIO& io, DezScene& scene)
{
    DezStatus status;
    DezMesh* mesh = DezMesh::Create(&scene, "");
    DezReadMeshVertices(io, *mesh);
    DezReadMeshPolygonIndex(io, status, *mesh, false);
    DezReadMeshEdges(io, status, *mesh);
    DezReadMeshSmoothness(io, *mesh);
    DezReadLayerElements(io, status, *mesh, DezLayerReadRules{});
    mesh->Destroy();

    DezNurbsSurface* surface = DezNurbsSurface::Create(&scene, "");
    DezReadSurfaceGrid(io, status, *surface, DezNurbsSurfaceKind());
    surface->Destroy();

    DezPatch* patch = DezPatch::Create(&scene, "");
    DezReadPatchGrid(io, *patch, true);
    patch->Destroy();

    DezNurbsCurve* curve = DezNurbsCurve::Create(&scene, "");
    DezReadNurbsCurveFields(io, status, *curve);
    curve->Destroy();
}

void Walk(DezIO& io, DezScene& scene, int depth)
{
    const int fields = io.FieldGetCount();
    for (int f = 0; f < fields && f < 256; ++f)
    {
        const char* name = io.FieldGetName(f);
        if (!name)
            continue;
        const int instances = io.FieldGetInstanceCount(name);
        for (int k = 0; k < instances && k < 64; ++k)
        {
            if (!io.FieldReadBegin(f, k))
                continue;
            if (depth < 16 && io.FieldReadIsBlock() && io.FieldReadBlockBegin())
            {
                ReadAsGeometry(io, scene);
                Walk(io, scene, depth + 1);
                io.FieldReadBlockEnd();
            }
            io.FieldReadEnd();
        }
    }
}

void OpenAndRead(const uint8_t* data, size_t size, DezIO::BinaryType type)
{
    // The file outlives the project that reads it.
    DezReadOnlyMemoryFile file(data, size);
    DezStatus status;
    DezIO io(type, status);
    io.Dez7Support(true);
    if (!io.ProjectOpen(&file, nullptr, true, true, nullptr))
        return;
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "fuzz");
    Walk(io, *scene, 0);
    manager->Destroy();
    io.ProjectClose();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OpenAndRead(data, size, DezIO::eBinary32);
    OpenAndRead(data, size, DezIO::eBinary64);
    return 0;
}
