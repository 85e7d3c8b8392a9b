/*
 * Builds small 3DS files in memory, reads them back through the toolkit's getters and checks each
 * record field by field. Chunks are nested as byte strings by the helpers below, loaded into the
 * fixture's db, and then read by index or by name into records which the test releases. Many
 * getters are called again with a record already filled, which shows what is replaced and what
 * stays when nothing is found. The error state is shared through ftkcontext3ds, so tests that
 * raise an error on purpose clear it before the next check. The four suite names are aliases of
 * one fixture and differ only in the test names they give.
 */
#include "diviva/fileio/3ds/3dsftk/tests/ftk3dstestfiles.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dslight.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmaterial.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"

#include <string>

using namespace diviva;
using namespace ftk3dstest;

namespace
{
using Ftk3dsMesh = Ftk3dsTest;
using Ftk3dsMaterial = Ftk3dsTest;
using Ftk3dsLight = Ftk3dsTest;
using Ftk3dsMotion = Ftk3dsTest;

// Wraps the mesh data, and the keyframe data if there is any, in a top chunk. With kf empty no
// KFDATA chunk is written at all, which the KeyframeSets test relies on.
Bytes scene(const Bytes& mdata, const Bytes& kf = Bytes())
{
    Bytes body = chunk(MDATA, mdata);
    if (!kf.b.empty())
        body.add(chunk(KFDATA, kf));
    return chunk(M3DMAGIC, body);
}

Bytes color24(unsigned r, unsigned g, unsigned b)
{
    return chunk(COLOR_24, Bytes().u8(r).u8(g).u8(b));
}

Bytes percent(unsigned value)
{
    return chunk(INT_PERCENTAGE, Bytes().u16(value));
}

// Writes a track whose header ends in the key count. Each key is a 32-bit time, a zero 16-bit word
// and its value. Times go up in tens, so three values get the times 0, 10 and 20.
Bytes trackOf(unsigned tag, const std::vector<Bytes>& values)
{
    Bytes body;
    body.u16(0).u32(0).u32(0).u32(static_cast<uint32_t>(values.size()));
    for (size_t k = 0; k < values.size(); ++k)
        body.u32(static_cast<uint32_t>(k * 10)).u16(0).add(values[k]);
    return chunk(tag, body);
}
} // namespace

TEST_F(Ftk3dsMesh, ByIndexNamesFlagsAndSmoothingGroups)
{
    // Two smoothing values for three faces: the third is 0. Names longer than
    // their fields are cut.
    Bytes faceChildren = chunk(SMOOTH_GROUP, Bytes().u32(5).u32(6));
    // The 20-letter name is cut to 16 when read. The group holds one face, number 2.
    faceChildren.add(chunk(MSH_MAT_GROUP, Bytes().str(std::string(20, 'm')).u16(1).u16(2)));
    // A tag the reader doesn't know, placed between two material groups: it must be skipped
    // without an error and without losing the group after it.
    faceChildren.add(chunk(0x9999, Bytes().u32(0)));
    // A group without faces still counts as a group.
    faceChildren.add(chunk(MSH_MAT_GROUP, Bytes().str("second").u16(0)));
    // The 13-letter process name is cut to 12. OBJ_HIDDEN ends up one level too deep here to hide
    // the mesh, while OBJ_FROZEN further down sits directly under the named object and takes
    // effect.
    Bytes extra = chunk(PROC_NAME, Bytes().str(std::string(13, 'p'))).add(chunk(OBJ_HIDDEN));
    // The named objects are C, A, L and B in that order. Mesh indexes skip the camera and the
    // light, so B is mesh 1 although it is the fourth object.
    Bytes mdata = cameraObject("C").add(meshObject("A", 3, 1)).add(lightObject("L", false));
    // The children of the face array follow its face records inside the same chunk: a count of 3,
    // then three corners and a flag word for each face.
    mdata.add(chunk(NAMED_OBJECT, Bytes().str("B_twelve_chr").add(chunk(N_TRI_OBJECT, chunk(POINT_ARRAY, Bytes().u16(3).point(1, 2, 3).point(4, 5, 6).point(7, 8, 9))
                                                                          .add(chunk(FACE_ARRAY, Bytes().u16(3).u16(0).u16(1).u16(2).u16(0).u16(0).u16(1).u16(2).u16(0).u16(0).u16(1).u16(2).u16(0).add(faceChildren)))
                                                                          .add(extra)))
                                        .add(chunk(OBJ_FROZEN))));
    load("meshes.3ds", scene(mdata));
    EXPECT_EQ(GetMeshCount3ds(db), 2u);
    mesh3ds* mesh = nullptr;
    GetMeshByIndex3ds(db, 1, &mesh);
    ASSERT_NE(mesh, nullptr);
    // The 12 characters of B_twelve_chr are cut to 10.
    EXPECT_STREQ(mesh->name, "B_twelve_c");
    EXPECT_EQ(mesh->vertexCount, 3);
    EXPECT_EQ(mesh->vertices[2].y, 8.0f);
    ASSERT_EQ(mesh->faceCount, 3);
    ASSERT_NE(mesh->smoothGroups, nullptr);
    EXPECT_EQ(mesh->smoothGroups[0], 5u);
    EXPECT_EQ(mesh->smoothGroups[1], 6u);
    EXPECT_EQ(mesh->smoothGroups[2], 0u);
    ASSERT_EQ(mesh->materialGroupCount, 2);
    EXPECT_STREQ(mesh->materialGroups[0].name, std::string(16, 'm').c_str());
    EXPECT_EQ(mesh->materialGroups[0].faces[0], 2);
    EXPECT_STREQ(mesh->materialGroups[1].name, "second");
    EXPECT_STREQ(mesh->procName, std::string(12, 'p').c_str());
    EXPECT_EQ(mesh->hidden, 0); // nested in N_TRI_OBJECT, not under the named object
    EXPECT_EQ(mesh->frozen, 1);

    // A reused record is released and filled again; index 2 leaves it untouched.
    GetMeshByIndex3ds(db, 0, &mesh);
    EXPECT_STREQ(mesh->name, "A");
    // Mesh A has neither groups nor smoothing, so nothing read from B may be left in the record.
    EXPECT_EQ(mesh->materialGroupCount, 0);
    EXPECT_EQ(mesh->smoothGroups, nullptr);
    GetMeshByIndex3ds(db, 2, &mesh);
    EXPECT_STREQ(mesh->name, "A");
    // L is a light. Asking for it as a mesh by name leaves the record alone and raises no error,
    // but handing its chunk to GetMeshEntryChunk3ds below raises ERR_WRONG_OBJECT.
    GetMeshByName3ds(db, "L", &mesh);
    EXPECT_STREQ(mesh->name, "A");
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    GetMeshEntryChunk3ds(FindNamedObjectByName3ds(db, "L"), &mesh);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_WRONG_OBJECT);
    RelMeshObj3ds(&mesh);
}

// Five smoothing values, 1 to 5, for a mesh of two faces: the faces get 1 and 2, and the three
// extra values are dropped without an error.
TEST_F(Ftk3dsMesh, SmoothingGroupsBeyondTheFacesAreCut)
{
    Bytes smooth;
    for (int i = 0; i < 5; ++i)
        smooth.u32(static_cast<uint32_t>(i + 1));
    load("smooth.3ds", scene(meshObject("A", 3, 2, Bytes(), chunk(SMOOTH_GROUP, smooth))));
    mesh3ds* mesh = nullptr;
    GetMeshByIndex3ds(db, 0, &mesh);
    ASSERT_EQ(mesh->faceCount, 2);
    EXPECT_EQ(mesh->smoothGroups[1], 2u);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    RelMeshObj3ds(&mesh);
}

TEST_F(Ftk3dsMesh, InitialisingAndGrowingArrays)
{
    mesh3ds* mesh = nullptr;
    // Counts of zero leave the arrays null instead of allocating empty ones.
    InitMeshObj3ds(&mesh, 0, 0, 0);
    EXPECT_EQ(mesh->vertices, nullptr);
    EXPECT_EQ(mesh->faces, nullptr);
    // The same record is set up again with real counts. The texture vertex count follows the
    // vertex count of 3.
    InitMeshObj3ds(&mesh, 3, 1, kMeshTexVertices3ds);
    EXPECT_EQ(mesh->faces[0].vertex3, 2);
    EXPECT_EQ(mesh->texVertexCount, 3);
    // Entries 0, 4 and 8 are the diagonal of the matrix's 3x3 part. By default entry 4 is 1 but
    // entry 8 is 0, so the default is not an identity matrix.
    EXPECT_EQ(mesh->mapInfo.matrix[4], 1.0f);
    EXPECT_EQ(mesh->mapInfo.matrix[8], 0.0f);
    mesh->vertices[2] = point3ds{7, 7, 7};
    // The new count has to be set before the call, which sizes the array from it. The three old
    // vertices keep their values and the three added ones are zero.
    mesh->vertexCount = 6;
    InitMeshObjField3ds(mesh, kMeshVertices3ds);
    EXPECT_EQ(mesh->vertices[2].x, 7.0f);
    EXPECT_EQ(mesh->vertices[5].z, 0.0f);
    RelMeshObj3ds(&mesh);
    EXPECT_EQ(mesh, nullptr);
}

TEST_F(Ftk3dsMesh, MeshSettingsAndAmbientColour)
{
    Bytes mdata = chunk(MASTER_SCALE, Bytes().f32(2.5f)).add(chunk(AMBIENT_LIGHT, color24(255, 128, 0)));
    load("settings.3ds", scene(mdata));
    meshset3ds* settings = nullptr;
    GetMeshSet3ds(db, &settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->masterScale, 2.5f);
    // Ambient bytes are divided by 256 here, so 255 gives about 0.996 and 128 gives exactly 0.5.
    // Material colours are divided by 255 instead.
    EXPECT_FLOAT_EQ(settings->ambientLight.r, 255.0f / 256.0f);
    EXPECT_FLOAT_EQ(settings->ambientLight.g, 0.5f);
    // The file has no chunk for this, so 512 is the default.
    EXPECT_EQ(settings->shadowMapSize, 512);
    ReleaseMeshSet3ds(&settings);
    // The database is released before db is loaded again within the same test.
    ReleaseDatabase3ds(&db);

    // With both colour chunks present the linear one wins, so 0.5 is read and not 0.2.
    Bytes lin = chunk(AMBIENT_LIGHT, chunk(COLOR_F, Bytes().f32(0.2f).f32(0.2f).f32(0.2f))
                                         .add(chunk(LIN_COLOR_F, Bytes().f32(0.5f).f32(0.5f).f32(0.5f))));
    load("settings2.3ds", scene(lin));
    GetMeshSet3ds(db, &settings);
    EXPECT_EQ(settings->ambientLight.b, 0.5f);
    ReleaseMeshSet3ds(&settings);
    ReleaseDatabase3ds(&db);

    // Without an MDATA chunk there are no settings to read: the getter gives null and raises no
    // error.
    load("nomdata.3ds", chunk(M3DMAGIC));
    GetMeshSet3ds(db, &settings);
    EXPECT_EQ(settings, nullptr);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsMaterial, ColoursPercentagesFlagsAndMaps)
{
    // The map carries two strengths, a general 100 percent and a bump strength of 40. The bump
    // strength is the one that counts, so 0.4 is expected.
    Bytes tex = percent(100).add(chunk(MAT_MAPNAME, Bytes().str("bump.tga"))).add(chunk(MAT_BUMP_PERCENT, Bytes().u16(40)));
    Bytes body = chunk(MAT_NAME, Bytes().str(std::string(21, 'n')));
    // The linear colour wins over the plain one again, so green is 128/255 rather than 0.
    body.add(chunk(MAT_DIFFUSE, color24(255, 0, 0).add(chunk(LIN_COLOR_24, Bytes().u8(128).u8(128).u8(128)))));
    body.add(chunk(MAT_SPECULAR, chunk(COLOR_F, Bytes().f32(0.5f).f32(0.25f).f32(1))));
    // An ambient chunk with no colour inside reads as black without an error. A diffuse chunk
    // without a colour is an error, as UnhandledChildrenAndMissingColours shows.
    body.add(chunk(MAT_AMBIENT));
    body.add(chunk(MAT_SHININESS, percent(45)));
    body.add(chunk(MAT_SHIN2PCT, chunk(FLOAT_PERCENTAGE, Bytes().f32(0.3f))));
    body.add(chunk(XDATA_SECTION, chunk(XDATA_ENTRY)));
    // The empty MAT_XPFALLIN chunk turns the sign of the falloff, so 30 percent becomes -0.3.
    body.add(chunk(MAT_XPFALL, percent(30))).add(chunk(MAT_XPFALLIN));
    body.add(chunk(MAT_WIRE)).add(chunk(MAT_SHADING, Bytes().u16(2)));
    body.add(chunk(MAT_BUMPMAP, tex));
    // The option word 0x19 is 16 + 8 + 1, so both the 8 and the 16 option are set. The 64 after it
    // is the map size.
    body.add(chunk(MAT_ACUBIC, Bytes().u8(0).u8(0).u16(0x19).u32(64).u32(2)));
    // This chunk sits directly in the material, yet its bytes end up in textureMap. They are
    // stored low byte first, so 0xABCD starts with 0xCD.
    body.add(chunk(MAT_SXP_TEXT_DATA, Bytes().u32(0xABCD)));
    load("material.3ds", scene(chunk(MAT_ENTRY, body)));
    EXPECT_EQ(GetMaterialCount3ds(db), 1u);
    material3ds* m = nullptr;
    GetMaterialByIndex3ds(db, 0, &m);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    EXPECT_STREQ(m->name, std::string(16, 'n').c_str());
    EXPECT_FLOAT_EQ(m->diffuse.g, 128.0f / 255.0f);
    EXPECT_EQ(m->specular.g, 0.25f);
    EXPECT_EQ(m->ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(m->shininess, 0.45f);
    EXPECT_FLOAT_EQ(m->shinStrength, 0.3f);
    EXPECT_FLOAT_EQ(m->transFalloff, -0.3f);
    EXPECT_EQ(m->transparency, 0.0f);
    EXPECT_EQ(m->shading, 2u);
    EXPECT_FLOAT_EQ(m->bumpMap.percent, 0.4f);
    EXPECT_STREQ(m->bumpMap.name, "bump.tga");
    EXPECT_EQ(m->cubicOption8, 1);
    EXPECT_EQ(m->cubicOption16, 1);
    EXPECT_EQ(m->cubicMapSize, 64u);
    EXPECT_EQ(m->textureMap.procDataSize, 4u);
    // No texture map chunk was written, so the scale is the default of 1.
    EXPECT_EQ(m->textureMap.uScale, 1.0f);
    // Reading again into the same record frees the earlier procedural data.
    GetMaterialByIndex3ds(db, 0, &m);
    EXPECT_EQ(m->textureMap.procData[0], 0xCD);
    ReleaseMaterial3ds(&m);
}

// Decodes one 16-bit flag word per case into the separate fields of a bitmap record.
TEST_F(Ftk3dsMaterial, TilingFlagWords)
{
    struct Case
    {
        unsigned flags;
        uint32_t tiling, tint;
        unsigned char mirror;
        uint32_t summed;
        unsigned char ignoreAlpha;
    };
    // Tiling: bits 0x10 and 0x01 together give 2, 0x01 alone gives 3, neither gives 1. Tint: 0x40
    // gives 1, 0x80 gives 2, both give 3, and 0x40 with 0x200 gives 4. The last word, 0x122, sets
    // mirror, summed area and ignore alpha all at once.
    const Case cases[] = {{0x0000, 1, 0, 0, 0, 0}, {0x0011, 2, 0, 0, 0, 0}, {0x0001, 3, 0, 0, 0, 0},
                          {0x00C0, 1, 3, 0, 0, 0}, {0x0080, 1, 2, 0, 0, 0}, {0x0240, 1, 4, 0, 0, 0},
                          {0x0040, 1, 1, 0, 0, 0}, {0x0122, 1, 0, 1, 1, 1}};
    for (const Case& c : cases)
    {
        // The chunks are built in memory and passed straight to the bitmap reader, without a file
        // or a database.
        chunk3ds* map = nullptr;
        InitChunk3ds(&map);
        map->tag = MAT_TEXMAP;
        chunk3ds* tiling = nullptr;
        InitChunk3ds(&tiling);
        tiling->tag = MAT_MAP_TILING;
        // The tag has to be set before this call, since InitChunkData3ds gets nothing but the
        // chunk to tell which kind of data to create.
        static_cast<ushort3ds*>(InitChunkData3ds(tiling))->value = static_cast<uint16_t>(c.flags);
        AddChild3ds(map, tiling);
        bitmap3ds bitmap;
        InitBitmap3ds(&bitmap);
        GetBitmapChunk3ds(map, &bitmap);
        EXPECT_EQ(bitmap.tiling, c.tiling) << c.flags;
        EXPECT_EQ(bitmap.tintType, c.tint) << c.flags;
        EXPECT_EQ(bitmap.mirror, c.mirror) << c.flags;
        EXPECT_EQ(bitmap.summedArea, c.summed) << c.flags;
        EXPECT_EQ(bitmap.ignoreAlpha, c.ignoreAlpha) << c.flags;
        // Releases the parent only; the tiling chunk was made its child above.
        ReleaseChunk3ds(&map);
    }
}

TEST_F(Ftk3dsMaterial, UnhandledChildrenAndMissingColours)
{
    // MAT_DECAL is a child the material reader doesn't handle. It comes last, so the name and the
    // ambient colour before it are still filled in when the error is raised.
    Bytes decal = chunk(MAT_NAME, Bytes().str("dec")).add(chunk(MAT_AMBIENT, color24(1, 2, 3))).add(chunk(MAT_DECAL));
    // The diffuse chunk is there but holds no colour, which raises ERR_UNFOUND_CHUNK.
    Bytes noDiffuse = chunk(MAT_NAME, Bytes().str("nod")).add(chunk(MAT_DIFFUSE));
    load("badmat.3ds", scene(chunk(MAT_ENTRY, decal).add(chunk(MAT_ENTRY, noDiffuse))));
    material3ds* m = nullptr;
    GetMaterialByIndex3ds(db, 0, &m);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INVALID_CHUNK);
    EXPECT_STREQ(m->name, "dec");
    EXPECT_FLOAT_EQ(m->ambient.b, 3.0f / 255.0f);
    // Cleared so that the next check sees only the error of the second material.
    ClearErrList3ds();
    GetMaterialByIndex3ds(db, 1, &m);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_UNFOUND_CHUNK);
    ReleaseMaterial3ds(&m);
    ClearErrList3ds();

    // A material library holds its entries under the top chunk, where copies go too.
    ReleaseDatabase3ds(&db);
    load("lib.mli", chunk(MLIBMAGIC, chunk(MAT_ENTRY, chunk(MAT_NAME, Bytes().str("one")))));
    database3ds* lib = nullptr;
    InitDatabase3ds(&lib);
    InitChunk3ds(&lib->topChunk);
    lib->topChunk->tag = MLIBMAGIC;
    CopyMaterialByName3ds(lib, db, "one");
    // The copied entry is a direct child of the top chunk; in a library there is no MDATA level
    // between them.
    EXPECT_EQ(lib->topChunk->children->tag, MAT_ENTRY);
    GetMaterialByIndex3ds(lib, 0, &m);
    EXPECT_STREQ(m->name, "one");
    ReleaseMaterial3ds(&m);
    ReleaseDatabase3ds(&lib);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsLight, OmniAndSpotlightsByIndex)
{
    // Two colours follow the position. Here the later one wins: green is 0 from the bytes and not
    // 0.4 from the floats, and the byte 255 reads as exactly 1.
    Bytes colorThenBytes = Bytes().point(1, 2, 3).add(chunk(COLOR_F, Bytes().f32(0.2f).f32(0.4f).f32(0.6f))).add(color24(255, 0, 0));
    for (const char* name : {"a", "b", "c"})
        colorThenBytes.add(chunk(DL_EXCLUDE, Bytes().str(name)));
    // The lights are O1, S1 and O2. The spotlight in the middle shows that omni and spotlight
    // indexes are counted apart, so O2 is omni 1.
    Bytes mdata = chunk(NAMED_OBJECT, Bytes().str("O1").add(chunk(N_DIRECT_LIGHT, colorThenBytes)));
    mdata.add(lightObject("S1", true));
    mdata.add(chunk(NAMED_OBJECT, Bytes().str("O2").add(chunk(N_DIRECT_LIGHT, Bytes().point(0, 0, 0)))));
    load("lights.3ds", scene(mdata));
    EXPECT_EQ(GetOmnilightCount3ds(db), 2u);
    EXPECT_EQ(GetSpotlightCount3ds(db), 1u);
    light3ds* light = nullptr;
    GetOmnilightByIndex3ds(db, 0, &light);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->color.r, 1.0f);
    EXPECT_EQ(light->color.g, 0.0f);
    ASSERT_EQ(light->excludes->count, 3u);
    EXPECT_STREQ(light->excludes->list[2], "c");
    EXPECT_EQ(light->spot, nullptr);
    GetOmnilightByIndex3ds(db, 1, &light);
    EXPECT_STREQ(light->name, "O2");
    // O2 has a position and nothing else, so its colour and outer range are the defaults.
    EXPECT_FLOAT_EQ(light->color.b, 0.708852f);
    EXPECT_EQ(light->outerRange, 100.0f);
    // A negative index is ignored: the record keeps O2 and no error is raised.
    GetOmnilightByIndex3ds(db, -1, &light);
    EXPECT_STREQ(light->name, "O2");
    GetSpotlightByIndex3ds(db, 0, &light);
    ASSERT_NE(light->spot, nullptr);
    EXPECT_STREQ(light->name, "S1");
    EXPECT_EQ(light->spot->falloff, 40.0f);
    EXPECT_EQ(light->spot->castShadows, 1);
    EXPECT_EQ(light->spot->shadowStyle, 1u);
    EXPECT_EQ(light->spot->aspect, 1.0f);
    // O1 is a light but not a spotlight, so the record keeps S1 and, again, no error is raised.
    GetSpotlightByName3ds(db, "O1", &light);
    EXPECT_STREQ(light->name, "S1");
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    ReleaseLight3ds(&light);

    // The omni delete index space counts spotlights.
    DeleteOmnilightByIndex3ds(db, 1);
    // Among O1, S1 and O2, index 1 is the spotlight, so that is what was deleted and both omni
    // lights are still there.
    EXPECT_EQ(GetSpotlightCount3ds(db), 0u);
    EXPECT_EQ(GetOmnilightCount3ds(db), 2u);
}

TEST_F(Ftk3dsLight, CamerasAndBackground)
{
    // The last number before the ranges is the lens length. The field of view is read as 2400
    // divided by it, so 24 gives 100 and the 50 of the other camera gives 48.
    Bytes ranged = Bytes().point(0, 0, 0).point(1, 1, 1).f32(0).f32(24).add(chunk(CAM_RANGES, Bytes().f32(1).f32(5000)));
    Bytes mdata = cameraObject("C50", 50).add(chunk(NAMED_OBJECT, Bytes().str("C24").add(chunk(N_CAMERA, ranged))));
    // A bitmap, a solid colour and a gradient are all stored, and each is read. USE_SOLID_BGND
    // only decides which one is in use, type 1.
    mdata.add(chunk(BIT_MAP, Bytes().str("sky.tga"))).add(chunk(USE_SOLID_BGND));
    mdata.add(chunk(SOLID_BGND, chunk(COLOR_F, Bytes().f32(0).f32(0).f32(1))));
    // The gradient has a midpoint and two colours where three are possible. They are taken in
    // order, so the second, green, is the middle one and the bottom colour stays at 0.
    mdata.add(chunk(V_GRADIENT, Bytes().f32(0.3f).add(chunk(COLOR_F, Bytes().f32(1).f32(0).f32(0))).add(chunk(COLOR_F, Bytes().f32(0).f32(1).f32(0)))));
    load("cameras.3ds", scene(mdata));
    camera3ds* camera = nullptr;
    GetCameraByIndex3ds(db, 0, &camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->fov, 48.0f);
    EXPECT_EQ(camera->farRange, 1000.0f);
    GetCameraByIndex3ds(db, 1, &camera);
    EXPECT_EQ(camera->fov, 100.0f);
    EXPECT_EQ(camera->nearRange, 1.0f);
    EXPECT_EQ(camera->farRange, 5000.0f);
    // The call expects the named object itself. Given the camera chunk inside it, it raises
    // ERR_WRONG_OBJECT.
    GetCameraEntry3ds(FindNamedObjectByName3ds(db, "C24")->children, &camera);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_WRONG_OBJECT);
    ClearErrList3ds();
    ReleaseCamera3ds(&camera);

    background3ds* background = nullptr;
    GetBackground3ds(db, &background);
    ASSERT_NE(background, nullptr);
    EXPECT_STREQ(background->bitmapName, "sky.tga");
    EXPECT_EQ(background->solidColor.b, 1.0f);
    EXPECT_EQ(background->backgroundType, 1u);
    EXPECT_EQ(background->gradientMidpoint, 0.3f);
    EXPECT_EQ(background->gradientMiddle.g, 1.0f);
    EXPECT_EQ(background->gradientBottom.r, 0.0f);
    ReleaseBackground3ds(&background);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

// Sets up motion records without a file and checks what the keys hold before anything is read. The
// numbers passed are key counts per track.
TEST_F(Ftk3dsMotion, InitialisedTracksHoldTheirDefaults)
{
    kfmesh3ds* object = nullptr;
    InitObjectMotion3ds(&object, 2, 1, 0, 1, 0);
    EXPECT_EQ(object->posKeyCount, 2u);
    EXPECT_EQ(object->rotations[0].z, 1.0f);
    // A track with no keys has no array.
    EXPECT_EQ(object->scales, nullptr);
    // The default morph name is a single space, not an empty string.
    EXPECT_STREQ(object->morphNames[0].name, " ");
    EXPECT_EQ(object->morphSmooth, 24.0f);
    ReleaseObjectMotion3ds(&object);
    kfomni3ds* omni = nullptr;
    InitOmnilightMotion3ds(&omni, 1, 1);
    EXPECT_EQ(omni->colors[0].g, 1.0f);
    ReleaseOmnilightMotion3ds(&omni);
    kfspot3ds* spot = nullptr;
    InitSpotlightMotion3ds(&spot, 0, 1, 1, 1, 1, 0);
    // Spotlight colours start with green at 0, unlike the omni colours above, which start at 1.
    EXPECT_EQ(spot->colors[0].g, 0.0f);
    EXPECT_EQ(spot->hotspots[0], 90.0f);
    EXPECT_EQ(spot->rolls[0], 0.0f);
    ReleaseSpotlightMotion3ds(&spot);
    kfcamera3ds* camera = nullptr;
    InitCameraMotion3ds(&camera, 0, 1, 0, 0);
    EXPECT_EQ(camera->fovs[0], 60.0f);
    ReleaseCameraMotion3ds(&camera);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsMotion, MotionsByIndexAndName)
{
    Bytes objTracks = trackOf(POS_TRACK_TAG, {Bytes().point(1, 2, 3), Bytes().point(4, 5, 6)});
    // The two numbers are the node's own id and its parent's id, with -1 for no parent. This node
    // has the instance name a, so its full name is box.a.
    Bytes kf = node(OBJECT_NODE_TAG, "box", 0, -1, "a", objTracks);
    kf.add(node(OBJECT_NODE_TAG, "child", 1, 0));
    kf.add(node(LIGHT_NODE_TAG, "L", 2, -1, "", trackOf(COL_TRACK_TAG, {Bytes().f32(1).f32(0).f32(0)})));
    // A second node named L, this one without a colour track, so the key count read below tells
    // the two apart.
    kf.add(node(LIGHT_NODE_TAG, "L", 3, -1));
    kf.add(node(SPOTLIGHT_NODE_TAG, "S", 4, -1, "", trackOf(HOT_TRACK_TAG, {Bytes().f32(33)})));
    kf.add(node(CAMERA_NODE_TAG, "C", 5, -1, "", trackOf(FOV_TRACK_TAG, {Bytes().f32(40), Bytes().f32(50), Bytes().f32(60)})));
    // The target node shares the name C with its camera, and its parent is node 1, the object
    // named child.
    kf.add(node(TARGET_NODE_TAG, "C", 6, 1, "", trackOf(POS_TRACK_TAG, {Bytes().point(9, 9, 9)})));
    load("motions.3ds", scene(meshObject("box", 3, 1), kf));
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    EXPECT_EQ(GetObjectNodeCount3ds(db), 2u);
    kfmesh3ds* object = nullptr;
    // An object node with an instance name is found only under its full name, so box alone gives
    // nothing and raises no error.
    GetObjectMotionByName3ds(db, "box", &object);
    EXPECT_EQ(object, nullptr);
    GetObjectMotionByName3ds(db, "box.a", &object);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->name, "box");
    EXPECT_STREQ(object->instanceName, "a");
    // The node has no morph smoothing of its own and reads as 0, not as the 24 that
    // InitObjectMotion3ds sets.
    EXPECT_EQ(object->morphSmooth, 0.0f);
    ASSERT_EQ(object->posKeyCount, 2u);
    EXPECT_EQ(object->positions[1].z, 6.0f);
    EXPECT_EQ(object->posKeys[1].time, 10u);
    GetObjectMotionByIndex3ds(db, 1, &object);
    // Parent id 0 is turned into that node's full name, instance included.
    EXPECT_STREQ(object->parentName, "box.a");
    // The record was reused, so the two position keys of box.a have to be gone.
    EXPECT_EQ(object->posKeyCount, 0u);
    ReleaseObjectMotion3ds(&object);

    kfomni3ds* omni = nullptr;
    GetOmnilightMotionByIndex3ds(db, 1, &omni);
    ASSERT_NE(omni, nullptr);
    EXPECT_EQ(omni->colKeyCount, 1u); // both indexes resolve to the first node named L
    ReleaseOmnilightMotion3ds(&omni);

    kfspot3ds* spot = nullptr;
    GetSpotlightMotionByName3ds(db, "S", &spot);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->hotspots[0], 33.0f);
    // No target node was written for S. The target fields are then empty and no error is raised.
    EXPECT_STREQ(spot->targetParentName, "");
    EXPECT_EQ(spot->targetKeyCount, 0u);
    ReleaseSpotlightMotion3ds(&spot);
    GetSpotlightMotionByIndex3ds(db, 0, &spot);
    EXPECT_NE(spot, nullptr);
    ReleaseSpotlightMotion3ds(&spot);

    kfcamera3ds* camera = nullptr;
    GetCameraMotionByIndex3ds(db, 0, &camera);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->fovKeyCount, 3u);
    EXPECT_EQ(camera->fovs[2], 60.0f);
    EXPECT_EQ(camera->fovKeys[2].time, 20u);
    EXPECT_EQ(camera->targetPositions[0].x, 9.0f);
    // The parent name comes from the target node, not from the camera node, which has no parent.
    EXPECT_STREQ(camera->targetParentName, "child");
    ReleaseCameraMotion3ds(&camera);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsMotion, KeyframeSets)
{
    // This scene has no KFDATA chunk, so the values checked next are defaults: 30 frames and an
    // unused segment covering 0 to 30.
    load("nokf.3ds", scene(meshObject("box", 3, 1)));
    kfsets3ds* sets = nullptr;
    GetKfSets3ds(db, &sets);
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->keyInfo.length, 30u);
    EXPECT_EQ(sets->keyInfo.currentFrame, 0u);
    EXPECT_EQ(sets->segment.use, 0);
    EXPECT_EQ(sets->segment.begin, 0u);
    EXPECT_EQ(sets->segment.end, 30u);
    chunk3ds* kf = nullptr;
    // Reading the settings is not free of side effects: db has a KFDATA chunk afterwards.
    FindNextChunk3ds(db->topChunk->children, KFDATA, &kf);
    EXPECT_NE(kf, nullptr);

    // The source is built by hand and holds one thing only, a segment from 100 to 200.
    database3ds* source = nullptr;
    InitDatabase3ds(&source);
    InitChunk3ds(&source->topChunk);
    source->topChunk->tag = M3DMAGIC;
    chunk3ds* sourceKf = nullptr;
    InitChunk3ds(&sourceKf);
    sourceKf->tag = KFDATA;
    AddChildOrdered3ds(source->topChunk, sourceKf);
    chunk3ds* seg = nullptr;
    InitChunk3ds(&seg);
    seg->tag = KFSEG;
    *static_cast<kfseg3ds*>(InitChunkData3ds(seg)) = kfseg3ds{100, 200};
    AddChildOrdered3ds(sourceKf, seg);
    // Copied twice, so that the second copy meets the segment left by the first. It has to replace
    // it, which the count below checks.
    CopyKfSets3ds(db, source);
    CopyKfSets3ds(db, source);
    GetKfSets3ds(db, &sets);
    // The segment counts as used because a KFSEG chunk is now present.
    EXPECT_EQ(sets->segment.use, 1);
    EXPECT_EQ(sets->segment.begin, 100u);
    EXPECT_EQ(sets->segment.end, 200u);
    int segments = 0;
    // kf was found before the copies, so the copies must keep that KFDATA chunk and change only
    // its children.
    for (chunk3ds* c = kf->children; c; c = c->sibling)
        segments += c->tag == KFSEG;
    EXPECT_EQ(segments, 1);
    ReleaseKfSets3ds(&sets);
    ReleaseDatabase3ds(&source);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}
