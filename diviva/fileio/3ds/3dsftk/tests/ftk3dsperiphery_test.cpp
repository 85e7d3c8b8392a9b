// The operations no conversion reaches: name lists, by-name getters, copies of
// settings between databases, node deletes and the null-chunk data read.
#include "diviva/fileio/3ds/3dsftk/tests/ftk3dstestfiles.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dslight.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmaterial.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"
#include "diviva/objects/dezstatus.h"

#include <string>
#include <vector>

using namespace diviva;
using namespace ftk3dstest;

namespace
{
using Ftk3dsPeriphery = Ftk3dsTest;

// Copies the names out before the list is released, so the result doesn't depend on the list's
// memory. The pointer is taken by reference because callers pass the same variable to the next
// getter. A null list gives an empty vector.
std::vector<std::string> namesOf(namelist3ds*& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; list && i < list->count; ++i)
        out.push_back(list->list[i]);
    ReleaseNameList3ds(&list);
    return out;
}

// The name of the record a by-name getter reads ("" when it reads none).
template <typename R>
std::string nameByName(void (*get)(database3ds*, const char*, R**), void (*release)(R**), database3ds* db,
                       const char* name)
{
    // Starts as null so that a getter which finds nothing can be told from one that filled a
    // record.
    R* record = nullptr;
    get(db, name, &record);
    // The name is copied before the release, which ends the record's life.
    const std::string out = record ? record->name : "";
    release(&record);
    return out;
}

// Makes a database in memory with a bare M3DMAGIC top chunk and no file behind it. The caller has
// to release it.
database3ds* emptyScene()
{
    database3ds* made = nullptr;
    InitDatabase3ds(&made);
    InitChunk3ds(&made->topChunk);
    made->topChunk->tag = M3DMAGIC;
    return made;
}
} // namespace

TEST_F(Ftk3dsPeriphery, NameListsAndByNameGetters)
{
    // Meshes, lights and a camera are mixed under one MDATA chunk, so each name list has to filter
    // by kind: M1 and M2 are the first and last named objects, with O1, S1 and C1 between them.
    Bytes mdata = chunk(MAT_ENTRY, chunk(MAT_NAME, Bytes().str("red"))).add(meshObject("M1", 3, 1));
    mdata.add(lightObject("O1", false)).add(lightObject("S1", true)).add(cameraObject("C1")).add(meshObject("M2", 3, 1));
    Bytes kf = node(OBJECT_NODE_TAG, "M1", 0, -1).add(node(OBJECT_NODE_TAG, "M2", 1, 0, "x")).add(node(CAMERA_NODE_TAG, "C1", 2, -1));
    load("names.3ds", chunk(M3DMAGIC, chunk(MDATA, mdata).add(chunk(KFDATA, kf))));
    namelist3ds* list = nullptr;
    GetMeshNameList3ds(db, &list);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"M1", "M2"}));
    GetOmnilightNameList3ds(db, &list);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"O1"}));
    GetSpotlightNameList3ds(db, &list);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"S1"}));
    GetCameraNameList3ds(db, &list);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"C1"}));
    GetMaterialNameList3ds(db, &list);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"red"}));
    GetObjectNodeNameList3ds(db, &list);
    // An object node with an instance name is listed as name.instance, so M2 with instance x
    // becomes M2.x, while M1 has none and stays as it is.
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"M1", "M2.x"}));
    GetCameraNodeNameList3ds(db, &list);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"C1"}));

    EXPECT_EQ(nameByName(GetMeshByName3ds, RelMeshObj3ds, db, "M2"), "M2");
    EXPECT_EQ(nameByName(GetMaterialByName3ds, ReleaseMaterial3ds, db, "red"), "red");
    EXPECT_EQ(nameByName(GetCameraByName3ds, ReleaseCamera3ds, db, "C1"), "C1");
    EXPECT_EQ(nameByName(GetOmnilightByName3ds, ReleaseLight3ds, db, "O1"), "O1");
    EXPECT_EQ(nameByName(GetCameraMotionByName3ds, ReleaseCameraMotion3ds, db, "C1"), "C1");
    // Checked before the lookups below, which raise errors on purpose.
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);

    light3ds* light = nullptr;
    camera3ds* camera = nullptr;
    // M1 exists but is a mesh. These two getters report that as an error rather than as a name not
    // found.
    GetOmnilightByName3ds(db, "M1", &light);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_WRONG_OBJECT);
    // Cleared so that the camera check can't pass on the id left by the light lookup.
    ClearErrList3ds();
    GetCameraByName3ds(db, "M1", &camera);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_WRONG_OBJECT);
    ReleaseLight3ds(&light);
    ReleaseCamera3ds(&camera);
}

TEST_F(Ftk3dsPeriphery, SettingsCopiedBetweenDatabasesReplaceTheirChunks)
{
    // The empty USE_BIT_MAP chunk selects the bitmap as background; it is read back below as type
    // 3.
    Bytes mdata = chunk(MASTER_SCALE, Bytes().f32(4)).add(chunk(BIT_MAP, Bytes().str("sky.tga"))).add(chunk(USE_BIT_MAP));
    // The length 77 is the last field of KFHDR, after a 16-bit number and a string. The current
    // frame comes from a chunk of its own, KFCURTIME.
    Bytes kf = chunk(KFHDR, Bytes().u16(5).str("s").u32(77)).add(chunk(KFCURTIME, Bytes().u32(3)));
    load("source.3ds", chunk(M3DMAGIC, chunk(MDATA, mdata).add(chunk(KFDATA, kf))));
    database3ds* target = emptyScene();
    // The first pass copies into a target without these chunks, the second into one that already
    // has them, so both cases run before the values are read back.
    for (int pass = 0; pass < 2; ++pass)
    {
        CopyMeshSet3ds(target, db);
        CopyBackground3ds(target, db);
        CopyKfSets3ds(target, db);
    }
    meshset3ds* settings = nullptr;
    GetMeshSet3ds(target, &settings);
    EXPECT_EQ(settings->masterScale, 4.0f);
    ReleaseMeshSet3ds(&settings);
    background3ds* background = nullptr;
    GetBackground3ds(target, &background);
    EXPECT_STREQ(background->bitmapName, "sky.tga");
    EXPECT_EQ(background->backgroundType, 3u);
    ReleaseBackground3ds(&background);
    kfsets3ds* sets = nullptr;
    GetKfSets3ds(target, &sets);
    EXPECT_EQ(sets->keyInfo.length, 77u);
    EXPECT_EQ(sets->keyInfo.currentFrame, 3u);
    ReleaseKfSets3ds(&sets);
    // The target belongs to this test, apart from the fixture's db, and is released here.
    ReleaseDatabase3ds(&target);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsPeriphery, DeletesAndNullChunks)
{
    // The spotlight node and its target node share the name S, which is what ties them together.
    Bytes kf = node(SPOTLIGHT_NODE_TAG, "S", 0, -1).add(node(L_TARGET_NODE_TAG, "S", 1, -1)).add(node(LIGHT_NODE_TAG, "L", 2, -1));
    load("deletes.3ds", chunk(M3DMAGIC, chunk(KFDATA, kf)));
    DeleteSpotlightMotionByIndex3ds(db, 0);
    EXPECT_EQ(GetSpotlightNodeCount3ds(db), 0u);
    // Deleting the spotlight's motion takes its target node along, so no L_TARGET_NODE_TAG node
    // stays behind without its light.
    EXPECT_EQ(kfGetGenericNodeCount(db, L_TARGET_NODE_TAG), 0u);
    DeleteOmnilightMotionByName3ds(db, "L");
    EXPECT_EQ(GetOmnilightNodeCount3ds(db), 0u);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);

    // A null chunk sets the reader's status without a push.
    DezStatus status;
    // Puts a status object of the test's own in the context, so that the code and text set by the
    // failing read can be inspected.
    ftkcontext3ds._3dsftk_dezstatus = &status;
    EXPECT_EQ(ReadChunkData3ds(nullptr), nullptr);
    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidParameter);
    EXPECT_STREQ(status.GetErrorString(), ErrCodeToString3ds(ERR_INVALID_CHUNK));
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}
