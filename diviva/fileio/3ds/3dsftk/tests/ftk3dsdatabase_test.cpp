/*
 * Each test nests small chunk trees in a byte buffer, loads them into the fixture's db and checks
 * what the toolkit finds, copies, deletes or prints. Loading also resolves the parent names of
 * keyframer nodes, so a bad node already shows up there. Lookups by index or name then work on the
 * loaded tree. Errors gather in the global ftkcontext3ds, which is why the tests check its flag
 * after a run of calls and clear its list once an expected error has been seen. Databases that a
 * test creates itself must be released by that test.
 */
#include "diviva/fileio/3ds/3dsftk/tests/ftk3dstestfiles.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"
#include "diviva/objects/dezstatus.h"

#include <string>

using namespace diviva;
using namespace ftk3dstest;

namespace
{
class Ftk3dsDatabase : public Ftk3dsTest
{
protected:
    std::string nameOf(chunk3ds* object)
    {
        // The cast holds only for chunks whose data is a chunkstring3ds, such as named objects and
        // MAT_NAME. A null record or value becomes "", because a std::string must not be built
        // from a null pointer.
        auto* record = static_cast<chunkstring3ds*>(ReadChunkData3ds(object));
        return record && record->value ? record->value : "";
    }

    std::string parentName(chunk3ds* node)
    {
        // The buffer starts uninitialised, so the tests that expect "" rely on kfGetParentName
        // writing a terminator even when the node has no parent.
        char buffer[64];
        kfGetParentName(node, buffer, sizeof buffer);
        return buffer;
    }
};
using Ftk3dsParents = Ftk3dsDatabase;
} // namespace

TEST_F(Ftk3dsDatabase, NamedObjectsByKindAndIndex)
{
    // Indices count within one kind, not over the whole file. The order A, C, B, L, S, D gives the
    // meshes A=0, B=1, D=2 and the lights L=0, S=1.
    Bytes mdata = meshObject("A", 3, 1).add(cameraObject("C")).add(meshObject("B", 3, 1)).add(lightObject("L", false));
    mdata.add(lightObject("S", true)).add(meshObject("D", 3, 1));
    load("objects.3ds", chunk(M3DMAGIC, chunk(MDATA, mdata)));
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(db, N_TRI_OBJECT, 2)), "D");
    // An index one past the last object yields null and is not an error; the flag is still
    // expected to be clear at the end of the test.
    EXPECT_EQ(FindNamedObjectByIndex3ds(db, N_TRI_OBJECT, 3), nullptr);
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(db, N_CAMERA, 0)), "C");
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(db, N_DIRECT_LIGHT, 1)), "S");
    // A spotlight is listed under two tags: S is the second direct light and also the first
    // spotlight.
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(db, DL_SPOTLIGHT, 0)), "S");
    EXPECT_EQ(FindNamedObjectByIndex3ds(db, DL_SPOTLIGHT, 1), nullptr);
    // A tag outside the indexed kinds walks the objects.
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(db, POINT_ARRAY, 1)), "B");

    // Deleting empties the object in place; the rebuilt lists leave it out.
    DeleteNamedObjectByName3ds(db, "B");
    // With B gone, D moves from index 2 to 1, so an index obtained before a deletion must not be
    // used after it.
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(db, N_TRI_OBJECT, 1)), "D");
    DeleteChunkTypeByIndex3ds(db, N_CAMERA, 0);
    EXPECT_EQ(FindNamedObjectByIndex3ds(db, N_CAMERA, 0), nullptr);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsDatabase, MaterialLibraryAndForeignTop)
{
    Bytes lib = chunk(MAT_ENTRY, chunk(MAT_NAME, Bytes().str("m0"))).add(chunk(MAT_ENTRY, chunk(MAT_NAME, Bytes().str("m1"))));
    load("lib.mli", chunk(MLIBMAGIC, lib));
    chunk3ds* second = FindMatEntryByIndex3ds(db, 1);
    ASSERT_NE(second, nullptr);
    // MAT_NAME is the only chunk inside this entry, so the first child is the name.
    EXPECT_EQ(nameOf(second->children), "m1");
    EXPECT_EQ(FindMatEntryByIndex3ds(db, 2), nullptr);
    EXPECT_EQ(GetDatabaseRelease3ds(db), releaseLevel3);
    ReleaseDatabase3ds(&db);

    // The unknown top tag wraps a valid mesh, yet its children are not read. Loading reports no
    // error; ERR_WRONG_DATABASE comes only from the lookups that follow.
    load("foreign.3ds", chunk(0x1234, meshObject("A", 3, 1)));
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    EXPECT_EQ(db->topChunk->children, nullptr);
    EXPECT_EQ(FindNamedObjectByIndex3ds(db, N_TRI_OBJECT, 0), nullptr);
    EXPECT_EQ(FindMatEntryByIndex3ds(db, 0), nullptr);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_WRONG_DATABASE);
}

TEST_F(Ftk3dsDatabase, TreeCutShortIsReadUpToItsEndAndNoted)
{
    DezStatus status;
    ftkcontext3ds._3dsftk_dezstatus = &status;
    Bytes bytes = chunk(M3DMAGIC, chunk(MDATA, meshObject("A", 3, 1)));
    // The chunk sizes were written before the cut, so they still claim 40 bytes more than the file
    // holds.
    bytes.b.resize(bytes.b.size() - 40);
    Bytes cut;
    cut.add(bytes);
    ftkcontext3ds.cutChunks.clear();
    load("cut.3ds", cut);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    // MDATA ended at the same byte as the top chunk and is therefore short as well, but only the
    // outermost chunk is noted. The comparison is exact, hence the clearing before the load.
    EXPECT_EQ(ftkcontext3ds.cutChunks, (std::vector<std::pair<chunktag3ds, uint32_t>>{{M3DMAGIC, 0}}));
    EXPECT_NE(FindNamedObjectByIndex3ds(db, N_TRI_OBJECT, 0), nullptr);
    ftkcontext3ds.cutChunks.clear();
}

TEST_F(Ftk3dsDatabase, NodeTagsAndTheirTargets)
{
    // The arguments of node are tag, name, id, parent index and an optional instance name; a
    // parent of -1 means none.
    Bytes kf = node(OBJECT_NODE_TAG, "Box01", 0, -1, "A").add(node(CAMERA_NODE_TAG, "Cam", 1, -1));
    kf.add(node(TARGET_NODE_TAG, "Cam", 2, -1)).add(chunk(OBJECT_NODE_TAG, chunk(NODE_ID, Bytes().u16(3))));
    kf.add(node(OBJECT_NODE_TAG, "Box02", 4, -1));
    load("nodes.3ds", chunk(M3DMAGIC, chunk(KFDATA, kf)));
    // A node without NODE_HDR fails the parent names, and so the creation.
    EXPECT_EQ(errors(), (std::vector<int>{ERR_INVALID_ARG, ERR_CREATING_DATABASE}));
    ClearErrList3ds();
    // The failed creation leaves no node list behind. The first lookup below builds it, so list
    // entries may be read only after that lookup.
    EXPECT_EQ(db->nodeList, nullptr);
    // The node without NODE_HDR took a number but is never found.
    ASSERT_NE(FindNodeTagByIndexAndType3ds(db, 1, OBJECT_NODE_TAG), nullptr);
    EXPECT_EQ(db->nodeList->count, 5u);
    // An instance name is joined to the node name with a dot, so Box01 with instance A is listed
    // as "Box01.A".
    EXPECT_STREQ(db->nodeList->list[0].name, "Box01.A");
    EXPECT_EQ(db->nodeList->list[3].chunk, nullptr);
    // Box01 and Box02 are object nodes 0 and 1. The node without a header does not count as a
    // third one, although it holds place 3 in the list.
    EXPECT_EQ(FindNodeTagByIndexAndType3ds(db, 2, OBJECT_NODE_TAG), nullptr);
    EXPECT_EQ(FindNodeTagByNameAndType3ds(db, "Box02", OBJECT_NODE_TAG), db->nodeList->list[4].chunk);

    database3ds* other = nullptr;
    InitDatabase3ds(&other);
    // The target needs a top chunk with a known tag before anything is looked up in it, since
    // lookups refuse a foreign top tag.
    InitChunk3ds(&other->topChunk);
    other->topChunk->tag = M3DMAGIC;
    // Only the camera node is asked for, but the target node of the same name comes along. The
    // deletion below likewise removes both.
    CopyNodeTagByNameAndType3ds(other, db, "Cam", CAMERA_NODE_TAG);
    EXPECT_NE(FindNodeTagByNameAndType3ds(other, "Cam", CAMERA_NODE_TAG), nullptr);
    EXPECT_NE(FindNodeTagByNameAndType3ds(other, "Cam", TARGET_NODE_TAG), nullptr);
    ReleaseDatabase3ds(&other);

    DeleteNodeTagByNameAndType3ds(db, "Cam", CAMERA_NODE_TAG);
    EXPECT_EQ(FindNodeTagByNameAndType3ds(db, "Cam", CAMERA_NODE_TAG), nullptr);
    EXPECT_EQ(FindNodeTagByNameAndType3ds(db, "Cam", TARGET_NODE_TAG), nullptr);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

TEST_F(Ftk3dsDatabase, CopyNamedObjectsAndWholeDatabases)
{
    load("copysrc.3ds", chunk(M3DMAGIC, chunk(MDATA, meshObject("A", 3, 1).add(cameraObject("C")))));
    // All copies below are taken after the disconnect, so they show that db can still supply its
    // objects and names from then on.
    DisconnectDatabase3ds(db);
    database3ds* other = nullptr;
    InitDatabase3ds(&other);
    InitChunk3ds(&other->topChunk);
    other->topChunk->tag = M3DMAGIC;
    CopyNamedObjectByIndex3ds(other, db, N_CAMERA, 0);
    CopyNamedObjectByName3ds(other, db, "A");
    // Copying the same name again must not add a duplicate: mesh index 1 in the target stays
    // empty.
    CopyNamedObjectByName3ds(other, db, "A");
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(other, N_CAMERA, 0)), "C");
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(other, N_TRI_OBJECT, 0)), "A");
    EXPECT_EQ(FindNamedObjectByIndex3ds(other, N_TRI_OBJECT, 1), nullptr);

    database3ds* whole = nullptr;
    InitDatabase3ds(&whole);
    // Here the source comes first and the destination second, the reverse of the CopyNamedObject
    // calls. The destination also needs no top chunk made by hand.
    CopyDatabase3ds(db, whole);
    EXPECT_EQ(nameOf(FindNamedObjectByIndex3ds(whole, N_CAMERA, 0)), "C");
    ReleaseDatabase3ds(&whole);
    ReleaseDatabase3ds(&other);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
}

// Older programs write no NODE_ID: the nodes are numbered by their place in the list
// (the ambient node is not in it), which is what their parent indices count. When
// only some nodes lack it, every node is numbered by place, also one with an id.
TEST_F(Ftk3dsParents, NodesWithoutIdsTakeTheirPlaceAsId)
{
    Bytes ambient = chunk(AMBIENT_NODE_TAG, chunk(NODE_HDR, Bytes().str("amb").u16(0).u16(0).u16(0)));
    Bytes kf = ambient;
    // The places are a=0, cam=1, b=2, c=3, d=4, e=5. Parent 2 of c therefore means b, whose own id
    // 7 is ignored, and parent 1 of d means cam.
    kf.add(node(OBJECT_NODE_TAG, "a", -1, -1)).add(node(CAMERA_NODE_TAG, "cam", -1, -1));
    kf.add(node(OBJECT_NODE_TAG, "b", 7, 0)).add(node(OBJECT_NODE_TAG, "c", -1, 2));
    kf.add(node(OBJECT_NODE_TAG, "d", -1, 1)).add(node(OBJECT_NODE_TAG, "e", -1, 9));
    load("noids.3ds", chunk(M3DMAGIC, chunk(KFDATA, kf)));
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 0, OBJECT_NODE_TAG)), "");
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 1, OBJECT_NODE_TAG)), "a");
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 2, OBJECT_NODE_TAG)), "b");
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 3, OBJECT_NODE_TAG)), "cam");
    // A parent index beyond the list names no parent.
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 4, OBJECT_NODE_TAG)), "");
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 0, CAMERA_NODE_TAG)), "");
    // The list in the context, separate from db->nodeList, must be gone once the names are
    // resolved.
    EXPECT_EQ(ftkcontext3ds.nodeList, nullptr);
}

TEST_F(Ftk3dsParents, ParentNamesWithInstancesAndExistingChunks)
{
    // All nodes carry ids here, so parents refer to ids instead of places: 10 is Box01.B and 11 is
    // Child. Id 99 matches no node, which leaves Orphan without a parent but raises no error.
    Bytes kf = node(OBJECT_NODE_TAG, "Box01", 10, -1, "B");
    kf.add(node(OBJECT_NODE_TAG, "Child", 11, 10));
    kf.add(node(CAMERA_NODE_TAG, "Orphan", 12, 99));
    kf.add(node(LIGHT_NODE_TAG, "Lamp", 13, 11));
    kf.add(chunk(KFHDR, Bytes().u16(5).str("scene").u32(100)));
    load("parents.3ds", chunk(M3DMAGIC, chunk(KFDATA, kf)));
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    chunk3ds* child = FindNodeTagByIndexAndType3ds(db, 1, OBJECT_NODE_TAG);
    EXPECT_EQ(parentName(child), "Box01.B");
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 0, OBJECT_NODE_TAG)), "");
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 0, CAMERA_NODE_TAG)), "");
    EXPECT_EQ(parentName(FindNodeTagByIndexAndType3ds(db, 0, LIGHT_NODE_TAG)), "Child");
    EXPECT_EQ(GetKfRelease3ds(db), releaseLevel3);

    // A second pass keeps the PARENT_NAME chunk and gives it the resolved text.
    chunk3ds* existing = nullptr;
    FindChunk3ds(child, PARENT_NAME, &existing);
    ASSERT_NE(existing, nullptr);
    auto* record = static_cast<chunkstring3ds*>(existing->data);
    sm_free(record->value);
    // A deliberately wrong text shows whether the second pass really rewrites the value. The old
    // string is freed first, as the record holds the only pointer to it that is used here.
    record->value = strdup3ds("stale");
    AssignParentNames(db);
    chunk3ds* after = nullptr;
    FindChunk3ds(child, PARENT_NAME, &after);
    EXPECT_EQ(after, existing);
    // No sibling after the chunk means that the second pass did not append another PARENT_NAME
    // behind it.
    EXPECT_EQ(after->sibling, nullptr);
    EXPECT_EQ(parentName(child), "Box01.B");
}

TEST_F(Ftk3dsParents, GetParentNameCutsToTheBuffer)
{
    struct Case
    {
        size_t length;
        size_t kept;
        bool error;
    };
    // The buffer of 22 holds 21 characters and the terminator. Length 22 loses one character
    // silently, while length 30 is cut to the same 21 but also reports ERR_INVALID_DATA.
    const Case cases[] = {{3, 3, false}, {22, 21, false}, {30, 21, true}};
    for (const Case& c : cases)
    {
        ClearErrList3ds();
        chunk3ds* header = nullptr;
        InitChunk3ds(&header);
        header->tag = NODE_HDR;
        kfAddParentName(header, std::string(c.length, 'p').c_str());
        // Adding a null name must leave the name added before it unchanged.
        kfAddParentName(header, nullptr);
        char buffer[22];
        kfGetParentName(header, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), std::string(c.kept, 'p'));
        EXPECT_EQ(ftkcontext3ds.ftkerr3ds, c.error) << c.length;
        EXPECT_EQ(ftkcontext3ds.ftklasterrid, c.error ? ERR_INVALID_DATA : NO_FTK_ERRORS);
        ReleaseChunk3ds(&header);
    }
}

TEST_F(Ftk3dsParents, ReleaseLevels)
{
    struct Case
    {
        int revision;
        releaselevel3ds level;
    };
    // The levels are matched by exact revision, not by range: 3 lies between 2 and 5 and is still
    // undefined.
    const Case cases[] = {{1, releaseLevel1}, {2, releaseLevel2}, {5, releaseLevel3}, {3, releaseLevelUndefined}};
    for (const Case& c : cases)
    {
        load("kfrel" + std::to_string(c.revision) + ".3ds",
             chunk(M3DMAGIC, chunk(M3D_VERSION, Bytes().u32(3)).add(chunk(KFDATA, chunk(KFHDR, Bytes().u16(c.revision).str("x").u32(1))))));
        EXPECT_EQ(GetKfRelease3ds(db), c.level);
        // The database level follows M3D_VERSION, so it stays the same while the keyframer
        // revision changes. There is no MDATA, hence no mesh level.
        EXPECT_EQ(GetDatabaseRelease3ds(db), releaseLevel3);
        EXPECT_EQ(GetMeshRelease3ds(db), releaseLevelUndefined);
        ReleaseDatabase3ds(&db);
    }
    EXPECT_EQ(GetM3dMagicRelease3ds(nullptr), releaseLevelUndefined);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INVALID_ARG);
}

TEST_F(Ftk3dsParents, ReportsAndPrintersSurviveParentCycles)
{
    // Two nodes that are each other's parent, and a third below the first.
    Bytes kf = node(OBJECT_NODE_TAG, "a", 0, 1, "i").add(node(OBJECT_NODE_TAG, "b", 1, 0)).add(node(OBJECT_NODE_TAG, "c", 2, 0));
    kf.add(node(OBJECT_NODE_TAG, "root", 3, -1)).add(node(OBJECT_NODE_TAG, "leaf", 4, 3));
    load("cycle.3ds", chunk(M3DMAGIC, chunk(KFDATA, kf)));
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    // The printers take only an output file and read the list in the context, so InitNodeList and
    // ParseDb must come first and ReleaseNodeList last.
    InitNodeList();
    ASSERT_TRUE(ParseDb(db));
    EXPECT_EQ(printed(PrintNodeList), "ID:0\tName:a.i\tParent:1\nID:1\tName:b\tParent:0\nID:2\tName:c\tParent:0\n"
                                      "ID:3\tName:root\tParent:-1\nID:4\tName:leaf\tParent:3\n");
    // Printing starts at nodes without a parent. Nodes a and b have each other as parent and c
    // hangs below a, so none of the three is reached; each dash is one level of depth.
    EXPECT_EQ(printed(PrintHierarchy), "root\n-leaf\n");
    ReleaseNodeList();
    EXPECT_EQ(ftkcontext3ds.nodeList, nullptr);

    chunk3ds* header = nullptr;
    // The first NODE_HDR found belongs to node a: 6 bytes of chunk header, 2 of name and 6 for
    // three words make the length 14.
    FindChunk3ds(db->topChunk, NODE_HDR, &header);
    EXPECT_EQ(printed([&](FILE* out) { ChunkHeaderReport3ds(out, header, 2); }),
              "\n|  |  Chunk NODE_HDR (b010H) \n|  |  Length is 14 (0000000eH) \n");
    // Flags 0x5 set the first and third bits, so tension and bias are printed and the other fields
    // are left out.
    keyheader3ds key{12, 0x5, 0.5f, 0, -1, 0, 0};
    EXPECT_EQ(printed([&](FILE* out) { PrintKeyHeader3ds(out, &key, 1); }), "|  Frame 12, Tens 0.50, Bias -1.00\n");
    // The word sum of the NODE_HDR bytes: tag, size, "a\0", three words.
    const uint32_t sum = 0xB010 + 14 + 0 + 0x61 + 0 + 0 + 1;
    EXPECT_EQ(CheckChunk3ds(header), sum);
}
