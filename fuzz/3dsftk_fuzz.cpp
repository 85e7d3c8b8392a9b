// A byte buffer opened as a 3DS file: the database is built and every record is
// taken by index (mesh settings, meshes, materials, lights, cameras, background,
// motions and key-frame sets), then every chunk's data is read. Bad input ends
// on the error list, never in a crash or hang, and never allocates beyond what
// the bytes hold.
#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dslight.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmaterial.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"

#include <cstdint>

using namespace diviva;

namespace
{
// Each record kind is read after a clear, as a reader that reports and goes on would.
void next()
{
    ClearErrList3ds();
}

void takeRecords(database3ds* db)
{
    meshset3ds* settings = nullptr;
    InitMeshSet3ds(&settings);
    GetMeshSet3ds(db, &settings);
    ReleaseMeshSet3ds(&settings);
    next();
    const unsigned int meshes = GetMeshCount3ds(db);
    for (unsigned int i = 0; i < meshes; ++i, next())
    {
        mesh3ds* mesh = nullptr;
        GetMeshByIndex3ds(db, i, &mesh);
        if (mesh && mesh->smoothGroups && mesh->faceCount)
            (void)mesh->smoothGroups[mesh->faceCount - 1];
        RelMeshObj3ds(&mesh);
    }
    next();
    const unsigned int materials = GetMaterialCount3ds(db);
    for (unsigned int i = 0; i < materials; ++i, next())
    {
        material3ds* material = nullptr;
        GetMaterialByIndex3ds(db, i, &material);
        ReleaseMaterial3ds(&material);
    }
    next();
    const unsigned int omnis = GetOmnilightCount3ds(db);
    for (unsigned int i = 0; i < omnis; ++i, next())
    {
        light3ds* light = nullptr;
        GetOmnilightByIndex3ds(db, static_cast<int32_t>(i), &light);
        ReleaseLight3ds(&light);
    }
    next();
    const unsigned int spots = GetSpotlightCount3ds(db);
    for (unsigned int i = 0; i < spots; ++i, next())
    {
        light3ds* light = nullptr;
        GetSpotlightByIndex3ds(db, static_cast<int32_t>(i), &light);
        ReleaseLight3ds(&light);
    }
    next();
    const unsigned int cameras = GetCameraCount3ds(db);
    for (unsigned int i = 0; i < cameras; ++i, next())
    {
        camera3ds* camera = nullptr;
        GetCameraByIndex3ds(db, i, &camera);
        ReleaseCamera3ds(&camera);
    }
    next();
    background3ds* background = nullptr;
    GetBackground3ds(db, &background);
    ReleaseBackground3ds(&background);
    next();
    const unsigned int objects = GetObjectNodeCount3ds(db);
    for (unsigned int i = 0; i < objects; ++i, next())
    {
        kfmesh3ds* motion = nullptr;
        GetObjectMotionByIndex3ds(db, i, &motion);
        ReleaseObjectMotion3ds(&motion);
    }
    next();
    const unsigned int omniNodes = GetOmnilightNodeCount3ds(db);
    for (unsigned int i = 0; i < omniNodes; ++i, next())
    {
        kfomni3ds* motion = nullptr;
        GetOmnilightMotionByIndex3ds(db, i, &motion);
        ReleaseOmnilightMotion3ds(&motion);
    }
    next();
    const unsigned int spotNodes = GetSpotlightNodeCount3ds(db);
    for (unsigned int i = 0; i < spotNodes; ++i, next())
    {
        kfspot3ds* motion = nullptr;
        GetSpotlightMotionByIndex3ds(db, i, &motion);
        ReleaseSpotlightMotion3ds(&motion);
    }
    next();
    const unsigned int cameraNodes = GetCameraNodeCount3ds(db);
    for (unsigned int i = 0; i < cameraNodes; ++i, next())
    {
        kfcamera3ds* motion = nullptr;
        GetCameraMotionByIndex3ds(db, i, &motion);
        ReleaseCameraMotion3ds(&motion);
    }
    next();
    kfsets3ds* sets = nullptr;
    GetKfSets3ds(db, &sets);
    ReleaseKfSets3ds(&sets);
    next();
    GetDatabaseRelease3ds(db);
    GetKfRelease3ds(db);
    next();
    // Every chunk's data, read once more and unbound from the file.
    DisconnectDatabase3ds(db);
    next();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClearErrList3ds();
    file3ds* file = OpenMemoryFile3ds(data, size, nullptr);
    database3ds* db = nullptr;
    InitDatabase3ds(&db);
    CreateDatabase3ds(file, db);
    next();
    takeRecords(db);
    ReleaseDatabase3ds(&db);
    CloseAllFiles3ds();
    ClearErrList3ds();
    CloseAllFiles3ds();
    // A node list left by parent names that failed waits for the next database;
    // released here so that runs stay independent.
    ReleaseNodeList();
    return 0;
}
