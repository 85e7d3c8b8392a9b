/*
 * Checks the toolkit's chunk layer on small files built byte by byte: reading trees, coping with
 * damaged sizes, searching, copying, ordering, seeking and decoding data records. A typical test
 * builds the bytes, opens them as a file, reads the tree, compares links, sizes and positions, and
 * releases the tree. Expected positions follow from the 6-byte chunk header, a 2-byte tag and a
 * 4-byte size that counts the header too. Errors and the lists of damaged chunks live in the
 * shared ftkcontext3ds, so tests that look at those lists clear them around the read.
 */
#include "diviva/fileio/3ds/3dsftk/tests/ftk3dstestfiles.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"

#include <string>

using namespace diviva;
using namespace ftk3dstest;

namespace
{
using Ftk3dsTree = Ftk3dsTest;
using Ftk3dsTags = Ftk3dsTest;
using Ftk3dsData = Ftk3dsTest;

// Makes a chunk that belongs to no file, for trees linked by hand.
chunk3ds* make(chunktag3ds tag)
{
    chunk3ds* c = nullptr;
    InitChunk3ds(&c);
    c->tag = tag;
    return c;
}
} // namespace

TEST_F(Ftk3dsTree, TopChunkAloneAndZeroSizeChildren)
{
    file3ds* file = open("top.3ds", chunk(M3DMAGIC));
    chunk3ds* top = readTree(file);
    EXPECT_EQ(top->children, nullptr);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    ReleaseChunk3ds(&top);
    EXPECT_EQ(top, nullptr);

    // A size-0 child counts as its header; a NULL_CHUNK is not entered.
    Bytes body;
    body.u16(MDATA).u32(0);
    body.u16(NULL_CHUNK).u32(20);
    body.add(chunk(MASTER_SCALE, Bytes().f32(1)));
    Bytes fileBytes;
    // The body is 6 + 6 + 10 = 22 bytes, so the top chunk states 28, the length of the file.
    fileBytes.u16(M3DMAGIC).u32(static_cast<uint32_t>(body.b.size() + 6)).add(body);
    file = open("zero.3ds", fileBytes);
    top = readTree(file);
    ASSERT_EQ(childCount(top), 3);
    EXPECT_EQ(top->children->tag, MDATA);
    EXPECT_EQ(top->children->sibling->tag, NULL_CHUNK);
    EXPECT_EQ(top->children->sibling->position, 12u);
    EXPECT_EQ(top->children->sibling->sibling->tag, MASTER_SCALE);
    // NULL_CHUNK at 12 claims 20 bytes, yet the next chunk is found right after its header, at 12
    // + 6 = 18.
    EXPECT_EQ(top->children->sibling->sibling->position, 18u);
    ReleaseChunk3ds(&top);
}

TEST_F(Ftk3dsTree, FaceArrayChildrenFollowTheFaces)
{
    Bytes faces;
    faces.u16(3);
    // A face is four 16-bit values, so three take 24 bytes; the material group after them is a
    // child chunk and not part of the face data.
    for (int i = 0; i < 3; ++i)
        faces.u16(0).u16(1).u16(2).u16(0);
    faces.add(chunk(MSH_MAT_GROUP, Bytes().str("m").u16(0)));
    file3ds* file = open("faces.3ds", chunk(M3DMAGIC, chunk(FACE_ARRAY, faces)));
    chunk3ds* top = readTree(file);
    ASSERT_NE(top->children, nullptr);
    ASSERT_NE(top->children->children, nullptr);
    EXPECT_EQ(top->children->children->tag, MSH_MAT_GROUP);
    // Two headers, the 2-byte face count and the faces: the child starts at 38.
    EXPECT_EQ(top->children->children->position, 6u + 6u + 2u + 24u);
    ReleaseChunk3ds(&top);
}

TEST_F(Ftk3dsTree, XDataEntryKeepsItsItemsUpToAForeignTag)
{
    Bytes entry;
    entry.add(chunk(XDATA_APPNAME, Bytes().str("app")));
    // This tag is no XDATA item. It ends the entry's list, so the string after it is dropped
    // although it is valid by itself.
    entry.add(chunk(0x9000, Bytes().u32(1)));
    entry.add(chunk(XDATA_STRING, Bytes().str("skipped")));
    file3ds* file = open("xdata.3ds", chunk(M3DMAGIC, chunk(XDATA_SECTION, chunk(XDATA_ENTRY, entry))
                                                           .add(chunk(MASTER_SCALE, Bytes().f32(2)))));
    chunk3ds* top = readTree(file);
    chunk3ds* xentry = nullptr;
    FindChunk3ds(top, XDATA_ENTRY, &xentry);
    ASSERT_NE(xentry, nullptr);
    ASSERT_EQ(childCount(xentry), 1);
    EXPECT_EQ(xentry->children->tag, XDATA_APPNAME);
    chunk3ds* scale = nullptr;
    FindChunk3ds(top, MASTER_SCALE, &scale);
    // Stopping inside the entry must not disturb the chunks outside it: the walk resumes at the
    // entry's end.
    EXPECT_NE(scale, nullptr);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    ReleaseChunk3ds(&top);
}

TEST_F(Ftk3dsTree, UnterminatedNameFailsTheWalkAtEveryLevel)
{
    // The 64 characters have no zero byte, so the name runs to the end of the file without ending.
    // MDATA in between gives the failure one more level to pass through.
    file3ds* file = open("badname.3ds", chunk(M3DMAGIC, chunk(MDATA, chunk(NAMED_OBJECT, Bytes().raw(std::string(64, 'x'))))));
    chunk3ds* top = readTree(file);
    // Reported by the string read, then by MDATA's walk and by the top chunk's walk.
    EXPECT_EQ(errors(), (std::vector<int>{ERR_READING_FILE, ERR_READING_DATABASE, ERR_READING_DATABASE}));
    ReleaseChunk3ds(&top);
}

TEST_F(Ftk3dsTree, AMillionNestedChunksNeitherOverflowNorLeak)
{
    // MDATA chunks nested a million deep: the walk, the search, the copy and the
    // release all keep their stacks on the heap.
    const uint32_t depth = 1000000;
    Bytes bytes;
    bytes.b.reserve(size_t(depth) * 6 + 6);
    // Each size covers the headers from its own level down plus the 10-byte MASTER_SCALE: the
    // outermost states 6,000,010, the innermost 16.
    for (uint32_t i = 0; i < depth; ++i)
        bytes.u16(i == 0 ? M3DMAGIC : MDATA).u32((depth - i) * 6 + 10);
    bytes.u16(MASTER_SCALE).u32(10).f32(1);
    file3ds* file = open("deep.3ds", bytes);
    chunk3ds* top = readTree(file);
    EXPECT_EQ(errors(), std::vector<int>());
    chunk3ds* found = nullptr;
    FindChunk3ds(top, MASTER_SCALE, &found);
    ASSERT_NE(found, nullptr);
    // The leaf comes after a million 6-byte headers, which shows that no level was skipped.
    EXPECT_EQ(found->position, depth * 6);
    chunk3ds* copy = nullptr;
    CopyChunk3ds(top, &copy);
    DisconnectChunk3ds(copy);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    // The copy shares no chunks with the original, so each tree is released by itself.
    ReleaseChunk3ds(&copy);
    ReleaseChunk3ds(&top);
}

TEST_F(Ftk3dsTree, SizesThatWouldWrapThePositionEndTheWalk)
{
    // A leaf whose size runs past 4 GiB would wrap a 32-bit position back to
    // its start; the walk goes on past it instead and ends.
    Bytes bytes;
    bytes.u16(M3DMAGIC).u32(0xFFFFFFFFu);
    bytes.u16(0x9999).u32(0xFFFFFFF0u).u32(0);
    file3ds* file = open("wrap.3ds", bytes);
    chunk3ds* top = readTree(file);
    ASSERT_EQ(childCount(top), 1);
    // The stated size is kept as read; only reading the data turns it into an error.
    EXPECT_EQ(top->children->size, 0xFFFFFFF0u);
    ReadChunkData3ds(top->children);
    EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INVALID_CHUNK);
    ReleaseChunk3ds(&top);
    // The list outlives the tree, so it is emptied here to keep this file's notes out of later
    // tests.
    ftkcontext3ds.cutChunks.clear();
}

TEST_F(Ftk3dsTree, AChunkRunningPastTheFileEndsWithTheChunkHoldingIt)
{
    // MDATA holding a chunk that claims 2 GiB, then a sibling of that MDATA: the
    // chunk is cut at its holder's end and noted, and the sibling is read.
    Bytes bytes;
    // The outer MDATA covers bytes 6 to 28, and its sibling MASTER_SCALE covers 28 to 38.
    bytes.u16(M3DMAGIC).u32(6 + 22 + 10);
    bytes.u16(MDATA).u32(22);
    bytes.u16(MDATA).u32(0x7FFFFFF0u).u16(MASTER_SCALE).u32(10).f32(1);
    bytes.u16(MASTER_SCALE).u32(10).f32(2);
    file3ds* file = open("past.3ds", bytes);
    ftkcontext3ds.cutChunks.clear();
    chunk3ds* top = readTree(file);
    EXPECT_EQ(errors(), std::vector<int>());
    ASSERT_EQ(childCount(top), 2);
    chunk3ds* inner = top->children->children;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->tag, MDATA);
    // The inner MDATA starts at 12 and its holder ends at 28, so 16 bytes remain of the size it
    // claimed.
    EXPECT_EQ(inner->size, 16u);
    ASSERT_NE(top->children->sibling, nullptr);
    EXPECT_EQ(top->children->sibling->tag, MASTER_SCALE);
    // A note is the chunk's tag and its position in the file. A cut raises no error, so this list
    // is the way to learn of it.
    EXPECT_EQ(ftkcontext3ds.cutChunks, (std::vector<std::pair<chunktag3ds, uint32_t>>{{MDATA, 12}}));
    ReleaseChunk3ds(&top);
    ftkcontext3ds.cutChunks.clear();
}

TEST_F(Ftk3dsTree, ChunksRunningPastTheirHolderInsideTheFileAreNotedAndTheWalkGoesOn)
{
    // Two MDATA chunks, then a MASTER_SCALE: the first MDATA holds an MDATA (a chunk
    // of children) running 4 bytes past it, the second a chunk of data running 8
    // bytes past it; both end inside the file. The chunk of children is cut at its
    // holder's end, the chunk of data keeps its size and the walk goes on at its
    // holder's end: the sibling after the holders is read.
    Bytes bytes;
    // The holders cover 6 to 28 and 28 to 44, and the last MASTER_SCALE covers 44 to 54.
    bytes.u16(M3DMAGIC).u32(6 + 22 + 16 + 10);
    bytes.u16(MDATA).u32(22);
    // Starting at 12, this chunk claims to end at 32, past its holder's end at 28; cut there, it
    // keeps 16 bytes, just enough for its header and the MASTER_SCALE.
    bytes.u16(MDATA).u32(20).u16(MASTER_SCALE).u32(10).f32(1);
    bytes.u16(MDATA).u32(16);
    // Starting at 34, this one claims to end at 52 while its holder ends at 44. Going on from 52
    // would miss the sibling at 44.
    bytes.u16(0x9999).u32(18).u32(0);
    bytes.u16(MASTER_SCALE).u32(10).f32(2);
    file3ds* file = open("holder.3ds", bytes);
    ftkcontext3ds.cutChunks.clear();
    ftkcontext3ds.overrunChunks.clear();
    ftkcontext3ds.skippedChunks.clear();
    chunk3ds* top = readTree(file);
    EXPECT_EQ(errors(), std::vector<int>());
    ASSERT_EQ(childCount(top), 3);
    EXPECT_EQ(top->children->children->size, 16u);
    ASSERT_NE(top->children->children->children, nullptr);
    EXPECT_EQ(top->children->children->children->tag, MASTER_SCALE);
    EXPECT_EQ(top->children->sibling->children->size, 18u);
    EXPECT_EQ(top->children->sibling->sibling->tag, MASTER_SCALE);
    // Each kind of damage has its own list: cutChunks for claims past the end of the file,
    // overrunChunks for chunks of children that pass their holder, and skippedChunks for chunks of
    // data that do.
    EXPECT_TRUE(ftkcontext3ds.cutChunks.empty());
    EXPECT_EQ(ftkcontext3ds.overrunChunks, (std::vector<std::pair<chunktag3ds, uint32_t>>{{MDATA, 12}}));
    EXPECT_EQ(ftkcontext3ds.skippedChunks, (std::vector<std::pair<chunktag3ds, uint32_t>>{{static_cast<chunktag3ds>(0x9999), 34}}));
    ReleaseChunk3ds(&top);
    ftkcontext3ds.overrunChunks.clear();
    ftkcontext3ds.skippedChunks.clear();
}

TEST_F(Ftk3dsTree, FindCopyAndNameLists)
{
    // The first child's subtree is searched before the second child.
    chunk3ds* top = make(MDATA);
    chunk3ds* first = make(NAMED_OBJECT);
    chunk3ds* deep = make(N_TRI_OBJECT);
    chunk3ds* second = make(N_TRI_OBJECT);
    AddChild3ds(top, first);
    AddChild3ds(first, deep);
    AddChild3ds(top, second);
    chunk3ds* found = nullptr;
    FindChunk3ds(top, N_TRI_OBJECT, &found);
    EXPECT_EQ(found, deep);
    // The search for the next match starts after `first` and doesn't enter its children, otherwise
    // `deep` would be found again.
    FindNextChunk3ds(first, N_TRI_OBJECT, &found);
    EXPECT_EQ(found, second);
    // Releasing the top frees the linked chunks too, so the others aren't released one by one.
    ReleaseChunk3ds(&top);

    namelist3ds* names = nullptr;
    InitNameList3ds(&names, 0);
    for (int i = 0; i < 6; ++i)
        AddToNameList3ds(&names, ("n" + std::to_string(i)).c_str());
    EXPECT_EQ(names->count, 6u);
    // The list starts without room and grows ahead of need: six names leave ten slots.
    EXPECT_EQ(names->spaces, 10u);
    EXPECT_STREQ(names->list[5], "n5");
    ReleaseNameList3ds(&names);
    EXPECT_EQ(names, nullptr);
}

TEST_F(Ftk3dsTree, CopyTakesDataFromFileChunksAndTheSourceRereads)
{
    file3ds* file = open("copy.3ds", chunk(M3DMAGIC, chunk(COLOR_24, Bytes().u8(1).u8(2).u8(3))));
    chunk3ds* top = readTree(file);
    chunk3ds* color = top->children;
    ASSERT_NE(ReadChunkData3ds(color), nullptr);
    chunk3ds* copy = nullptr;
    CopyChunk3ds(top, &copy);
    // For a chunk bound to a file, the copy takes over the loaded record instead of duplicating
    // it, which leaves the source empty.
    EXPECT_EQ(color->data, nullptr);
    ASSERT_NE(copy->children->data, nullptr);
    EXPECT_EQ(static_cast<color24_3ds*>(copy->children->data)->blue, 3);
    // The source loads its data from the file again, so the file has to be open still.
    auto* again = static_cast<color24_3ds*>(ReadChunkData3ds(color));
    EXPECT_EQ(again->green, 2);
    ReleaseChunk3ds(&copy);
    ReleaseChunk3ds(&top);
}

TEST_F(Ftk3dsTree, SeekChildDistances)
{
    Bytes faces;
    faces.u16(3);
    for (int i = 0; i < 12; ++i)
        faces.u16(0);
    // The face array takes 6 + 2 + 24 = 32 bytes, so the second chunk starts at 32 and its data at
    // 38.
    Bytes bytes = chunk(FACE_ARRAY, faces).add(chunk(0x9999, Bytes().raw(std::string(94, 'z'))));
    file3ds* file = open("seek.3ds", bytes);
    (void)file;
    chunk3ds* faceChunk = make(FACE_ARRAY);
    // SeekChild3ds expects the file to stand just past the chunk's header.
    FileSeek3ds(6);
    SeekChild3ds(faceChunk);
    // The chunk was given no size here, so the distance comes from the face count in the file: 2
    // bytes for the count and 3 * 8 for the faces.
    EXPECT_EQ(GetFilePosition3ds(), 6u + 26u);
    chunk3ds* other = make(static_cast<chunktag3ds>(0x9999));
    other->size = 100;
    FileSeek3ds(38);
    SeekChild3ds(other);
    // For a tag without a layout of its own, the whole body is passed over: the size less the
    // header, 100 - 6.
    EXPECT_EQ(GetFilePosition3ds(), 38u + 94u);
    ReleaseChunk3ds(&faceChunk);
    ReleaseChunk3ds(&other);
}

TEST_F(Ftk3dsTags, NamesPriorityAndIndent)
{
    // The space at the end is part of the expected name.
    EXPECT_STREQ(ChunkTagToString3ds(static_cast<chunktag3ds>(0xCA50)), "C_DXFNAME_SRC ");
    EXPECT_STREQ(ChunkTagToString3ds(static_cast<chunktag3ds>(0x0001)), "UNKNOWN_CHUNK");
    EXPECT_STREQ(ChunkTagToString3ds(static_cast<chunktag3ds>(0xFFFE)), "UNKNOWN_CHUNK");
    EXPECT_STREQ(ChunkTagToString3ds(DUMMY), "DUMMY");
    EXPECT_STREQ(ChunkTagToString3ds(C_SXP_SELFI_MASKDATA), "C_SXP_SELFI_MASKDATA");
    EXPECT_EQ(C_SXP_SELFI_MASKDATA, 0x0C3Cu);
    EXPECT_STREQ(indent(2), "|  |  ");
    EXPECT_STREQ(indent(0), "");
    EXPECT_STREQ(indent(-3), "");
    // A level adds three characters, so 42 means that the depth stops at 14 levels.
    EXPECT_EQ(std::string(indent(20)).size(), 42u);

    chunk3ds* mdata = make(MDATA);
    chunk3ds* a = make(NAMED_OBJECT);
    chunk3ds* scale = make(MASTER_SCALE);
    chunk3ds* b = make(NAMED_OBJECT);
    AddChildOrdered3ds(mdata, a);
    AddChildOrdered3ds(mdata, scale);
    AddChildOrdered3ds(mdata, b);
    // MASTER_SCALE was added second but ranks before NAMED_OBJECT, while the two equal tags keep
    // the order they were added in.
    EXPECT_EQ(mdata->children, scale);
    EXPECT_EQ(scale->sibling, a);
    EXPECT_EQ(a->sibling, b);
    ReleaseChunk3ds(&mdata);

    chunk3ds* kf = make(KFDATA);
    chunk3ds* light = make(LIGHT_NODE_TAG);
    chunk3ds* object = make(OBJECT_NODE_TAG);
    AddChildOrdered3ds(kf, light);
    AddChildOrdered3ds(kf, object);
    // Node chunks are ranked as well: the object node goes before the light node added earlier.
    EXPECT_EQ(kf->children, object);
    ReleaseChunk3ds(&kf);
}

TEST_F(Ftk3dsData, ValueAndArrayRecords)
{
    Bytes body;
    body.add(chunk(COLOR_24, Bytes().u8(1).u8(2).u8(3)));
    body.add(chunk(SMOOTH_GROUP, Bytes().u32(1).u32(2).u32(4)));
    body.add(chunk(MSH_MAT_GROUP, Bytes().str("abc").u16(0)));
    body.add(chunk(VIEW_TOP, Bytes().f32(10).point(1, 2, 3)));
    body.add(chunk(0x9999, Bytes().u32(0x04030201)));
    body.add(chunk(0x9998));
    body.add(chunk(MAT_ENTRY));
    body.add(chunk(MAT_MAP_TILING, Bytes().u16(0x0011)));
    file3ds* file = open("data.3ds", chunk(M3DMAGIC, body));
    chunk3ds* top = readTree(file);
    chunk3ds* c = top->children;

    auto* color = static_cast<color24_3ds*>(ReadChunkData3ds(c));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->red, 1);
    EXPECT_EQ(color->blue, 3);
    // A second read returns the record already loaded, so pointers to it stay usable.
    EXPECT_EQ(ReadChunkData3ds(c), color);
    c = c->sibling;
    auto* smooth = static_cast<smoothgroup3ds*>(ReadChunkData3ds(c));
    // The file states no count here; it follows from the chunk's size, 12 bytes at 4 per group.
    EXPECT_EQ(smooth->count, 3);
    EXPECT_EQ(smooth->groups[2], 4u);
    c = c->sibling;
    auto* group = static_cast<mshmatgroup3ds*>(ReadChunkData3ds(c));
    EXPECT_STREQ(group->matName, "abc");
    EXPECT_EQ(group->count, 0);
    // A count of zero leaves the array null, so the count must be checked before the faces are
    // used.
    EXPECT_EQ(group->faces, nullptr);
    c = c->sibling;
    auto* view = static_cast<viewstd3ds*>(ReadChunkData3ds(c));
    EXPECT_EQ(view->width, 10.0f);
    EXPECT_EQ(view->target.z, 3.0f);
    c = c->sibling;
    auto* raw = static_cast<chunkbytes3ds*>(ReadChunkData3ds(c));
    EXPECT_EQ(raw->size, 4u);
    // Unknown tags give their raw bytes in file order, low byte first, so the 4 of 0x04030201
    // comes last.
    EXPECT_EQ(raw->data[3], 4);
    c = c->sibling;
    // A chunk with nothing after its header gives no record. Here and for MAT_ENTRY below, null
    // isn't a failure, as the clear error flag at the end confirms.
    EXPECT_EQ(ReadChunkData3ds(c), nullptr);
    c = c->sibling;
    EXPECT_EQ(ReadChunkData3ds(c), nullptr);
    c = c->sibling;
    EXPECT_EQ(static_cast<ushort3ds*>(ReadChunkData3ds(c))->value, 0x0011);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);

    // A deep copy of every record of a tree bound to no file.
    DisconnectChunk3ds(top);
    chunk3ds* copy = nullptr;
    CopyChunk3ds(top, &copy);
    // With no file to reread from, the source must keep its data, so the copy gets records of its
    // own and both trees can be released.
    EXPECT_NE(copy->children->sibling->data, top->children->sibling->data);
    EXPECT_EQ(static_cast<smoothgroup3ds*>(copy->children->sibling->data)->groups[1], 2u);
    ReleaseChunk3ds(&copy);
    ReleaseChunk3ds(&top);
}

TEST_F(Ftk3dsData, TracksAndMorphNames)
{
    Bytes pos;
    // The track header is 14 bytes: 16-bit flags, two 32-bit values and the key count.
    pos.u16(0).u32(0).u32(0).u32(2);
    // Flag bit 1 says that one float, the tension, stands between the key's header and its point;
    // the second key has no flags and so no float.
    pos.u32(0).u16(1).f32(0.5f).point(1, 2, 3);
    pos.u32(10).u16(0).point(4, 5, 6);
    Bytes morph;
    morph.u16(0).u32(0).u32(0).u32(3);
    morph.u32(0).u16(0).str("eightchr");
    morph.u32(1).u16(0).str("abc");
    morph.u32(2).u16(0).str("a_name_of_twenty_chr");
    file3ds* file = open("tracks.3ds", chunk(M3DMAGIC, chunk(POS_TRACK_TAG, pos).add(chunk(MORPH_TRACK_TAG, morph))));
    chunk3ds* top = readTree(file);
    auto* track = static_cast<track3ds*>(ReadChunkData3ds(top->children));
    ASSERT_EQ(track->trackhdr.keyCount, 2u);
    EXPECT_EQ(track->keyhdrlist[0].tension, 0.5f);
    // This value is right only if the first key's optional float was read: missing it would put
    // the second key 4 bytes off.
    EXPECT_EQ(track->keyhdrlist[1].time, 10u);
    EXPECT_EQ(static_cast<point3ds*>(track->values)[1].y, 5.0f);
    auto* names = static_cast<track3ds*>(ReadChunkData3ds(top->children->sibling));
    ASSERT_EQ(names->trackhdr.keyCount, 3u);
    auto* slots = static_cast<morphname3ds*>(names->values);
    EXPECT_STREQ(slots[0].name, "eightchr");
    EXPECT_STREQ(slots[1].name, "abc");
    // Twenty characters are cut to the twelve that a name slot keeps, without an error.
    EXPECT_STREQ(slots[2].name, "a_name_of_tw");
    // Names vary in length, so the third key's time is right only if the two before it were passed
    // over exactly.
    EXPECT_EQ(names->keyhdrlist[2].time, 2u);
    EXPECT_FALSE(ftkcontext3ds.ftkerr3ds);
    ReleaseChunk3ds(&top);
}

TEST_F(Ftk3dsData, SizesAndCountsBeyondTheChunkAllocateNothing)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    Bytes hugeTrack;
    // The chunk has room for 20 bytes of keys. A position key takes at least 4 + 2 + 12 = 18, so
    // only one could fit where the count claims billions.
    hugeTrack.u16(POS_TRACK_TAG).u32(6 + 14 + 20).u16(0).u32(0).u32(0).u32(0xFFFFFFF0u).raw(std::string(20, '\0'));
    Bytes hugeSized;
    // Here the size itself is the false claim: only 4 bytes follow the header.
    hugeSized.u16(PROC_DATA).u32(0x7FFFFFF0u).u32(1);
    Bytes hugeRaw;
    hugeRaw.u16(0x9999).u32(0xFFFFFF00u).u32(1);
    Bytes hugePoints;
    // 65535 points of 12 bytes would need 786,420 bytes, but the chunk holds a single point.
    hugePoints.u16(POINT_ARRAY).u32(6 + 2 + 12).u16(0xFFFF).point(1, 2, 3);
    Bytes hugeString;
    hugeString.u16(XDATA_STRING).u32(0xFFFFFFF0u).raw("abc");
    const Case cases[] = {{"track", hugeTrack}, {"sized", hugeSized}, {"raw", hugeRaw}, {"points", hugePoints},
                          {"xstring", hugeString}};
    for (const Case& c : cases)
    {
        // Clears what the case before left behind, so the error flag checked below belongs to this
        // case.
        reset();
        open(std::string(c.name) + ".bin", c.bytes);
        chunk3ds* only = nullptr;
        InitChunk3ds(&only);
        // Each file is a single chunk, read here by hand without a tree walk: the chunk is tied to
        // the open file first, and reading the header then leaves the file at the data.
        only->readIndex = GetContext3ds()->index;
        ReadHeader3ds(&only->tag, &only->size);
        ReadChunkData3ds(only);
        EXPECT_TRUE(ftkcontext3ds.ftkerr3ds) << c.name;
        if (only->tag == POS_TRACK_TAG)
        {
            auto* track = static_cast<track3ds*>(only->data);
            // The record is still there, but its count is set to zero to match the missing array,
            // so a loop over the keys does nothing.
            EXPECT_EQ(track->trackhdr.keyCount, 0u);
            EXPECT_EQ(track->keyhdrlist, nullptr);
            EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INVALID_CHUNK);
        }
        else if (only->tag == POINT_ARRAY)
        {
            EXPECT_EQ(static_cast<pointarray3ds*>(only->data)->points, nullptr);
            EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INVALID_CHUNK);
        }
        else if (only->tag != XDATA_STRING)
        {
            EXPECT_EQ(static_cast<chunkbytes3ds*>(only->data)->data, nullptr) << c.name;
            EXPECT_EQ(ftkcontext3ds.ftklasterrid, ERR_INVALID_CHUNK) << c.name;
        }
        else
            EXPECT_EQ(static_cast<chunkstring3ds*>(only->data)->value, nullptr);
        // A record left half filled by a failed read must still be releasable.
        ReleaseChunk3ds(&only);
    }
}
