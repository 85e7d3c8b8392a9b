/*
 * Builds the chunk tree of a 3DS file in memory and searches, edits, copies and frees such trees,
 * with small growable lists beside them. Reading stores each chunk's tag, size, position and file
 * index and skips over its data, which other calls fetch later through that index. leadOf decides
 * which chunks have children and SeekChild3ds moves the stream to them, so the two steer the whole
 * walk in readTree. The current file, its position and the error flag are shared through the
 * toolkit's context, so the right file must be selected before a read, and the long loops stop
 * once an error is set. Trees are walked without recursion, so deep nesting does not use up the
 * call stack.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dschunk.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dswalkimpl.h"
#include "diviva/objects/dezfile.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace diviva
{

namespace
{
// What stands between a chunk's 6-byte header and its first child. SeekChild3ds skips it by kind,
// and None also keeps readTree from descending.
enum class Lead
{
    None,     // no children: the data fills the chunk
    Fixed,    // a fixed number of bytes
    Name,     // a NUL-terminated name
    NodeHdr,  // a name and 6 bytes
    KfHdr,    // i16, a name of at most 512 characters, i32
    FaceArray // a u16 count and 8 bytes per face
};

struct LeadData
{
    Lead kind;
    // Counts for Lead::Fixed alone; for the other kinds SeekChild3ds works out the distance from
    // the stream or the chunk's size.
    uint32_t length;
};

// Where the children of a chunk begin, by tag.
LeadData leadOf(chunktag3ds tag)
{
    switch (tag)
    {
    case SOLID_BGND: case AMBIENT_LIGHT: case SMAGIC: case LMAGIC: case DEFAULT_VIEW: case MDATA: case MLIBMAGIC:
    case MATMAGIC: case N_TRI_OBJECT: case M3DMAGIC: case XDATA_SECTION: case XDATA_ENTRY: case MAT_AMBIENT:
    case MAT_DIFFUSE: case MAT_SPECULAR: case MAT_SHININESS: case MAT_SHIN2PCT: case MAT_SHIN3PCT:
    case MAT_TRANSPARENCY: case MAT_XPFALL: case MAT_REFBLUR: case MAT_SELF_ILPCT: case MAT_TEXMAP: case MAT_SPECMAP:
    case MAT_OPACMAP: case MAT_REFLMAP: case MAT_BUMPMAP: case MAT_TEX2MAP: case MAT_SHINMAP: case MAT_SELFIMAP:
    case MAT_TEXMASK: case MAT_TEX2MASK: case MAT_OPACMASK: case MAT_BUMPMASK: case MAT_SHINMASK: case MAT_SPECMASK:
    case MAT_SELFIMASK: case MAT_REFLMASK: case MAT_ENTRY: case KFDATA: case AMBIENT_NODE_TAG: case OBJECT_NODE_TAG:
    case CAMERA_NODE_TAG: case TARGET_NODE_TAG: case LIGHT_NODE_TAG: case L_TARGET_NODE_TAG: case SPOTLIGHT_NODE_TAG:
    case CMAGIC:
        return {Lead::Fixed, 0};
    case BIT_MAP: case VIEW_CAMERA: case NAMED_OBJECT: case PROC_NAME: case MAT_NAME: case MAT_MAPNAME:
    case INSTANCE_NAME:
        return {Lead::Name, 0};
    case NODE_HDR:
        return {Lead::NodeHdr, 0};
    case KFHDR:
        return {Lead::KfHdr, 0};
    case FACE_ARRAY:
        return {Lead::FaceArray, 0};
    case INT_PERCENTAGE: case SHADOW_MAP_SIZE: case SHADOW_SAMPLES: case NODE_ID:
        return {Lead::Fixed, 2};
    case COLOR_24:
        return {Lead::Fixed, 3};
    case M3D_VERSION: case FLOAT_PERCENTAGE: case MASTER_SCALE: case V_GRADIENT: case LO_SHADOW_BIAS:
    case HI_SHADOW_BIAS: case MESH_VERSION: case KFCURTIME: case MORPH_SMOOTH: case VPDATA:
        return {Lead::Fixed, 4};
    case KFSEG:
        return {Lead::Fixed, 8};
    case DL_LOCAL_SHADOW2:
        return {Lead::Fixed, 10};
    case COLOR_F: case O_CONSTS: case N_DIRECT_LIGHT: case MAT_ACUBIC: case PIVOT:
        return {Lead::Fixed, 12};
    case VIEWPORT_LAYOUT:
        return {Lead::Fixed, 14};
    case FOG: case DISTANCE_CUE: case LAYER_FOG: case VIEW_TOP: case VIEW_BOTTOM: case VIEW_LEFT: case VIEW_RIGHT:
    case VIEW_FRONT: case VIEW_BACK:
        return {Lead::Fixed, 16};
    case DL_SPOTLIGHT:
        return {Lead::Fixed, 20};
    case BOUNDBOX:
        return {Lead::Fixed, 24};
    case VIEW_USER:
        return {Lead::Fixed, 28};
    case N_CAMERA:
        return {Lead::Fixed, 32};
    case MESH_MATRIX:
        return {Lead::Fixed, 48};
    // An unlisted tag is a leaf, stepped over by its stated size. A new tag that holds children
    // needs a case above, or its children are never read.
    default:
        return {Lead::None, 0};
    }
}

bool isXDataItem(chunktag3ds tag)
{
    // Takes the whole range of tag values between the two ends, both included.
    return tag >= XDATA_APPNAME && tag <= XDATA_RFU1;
}

// One chunk whose children are being read.
struct Level
{
    chunk3ds* parent;
    chunk3ds* last; // last child appended, for appending in constant time
    // File offset just past the chunk; the level is finished once the stream reaches it.
    uint32_t end;
    // The children are read by the stricter xdata rules, which also pass down to everything below.
    bool xdata;
    bool cut; // its size was cut to fit its holder or the file
};

// Reads the children below `top` with an explicit stack, so that nesting depth
// costs heap, never call stack.
void readTree(chunk3ds* top, bool xdata)
{
    SetContextByIndex3ds(top->readIndex);
    // Moves on from the current position, so the stream must already stand just past the header of
    // `top`.
    SeekChild3ds(top);
    // A chunk of children whose size runs past the end of the chunk holding it or of
    // the file is cut there, so that what it holds up to there is read, the chunks
    // after its holder still are, and no header is looked for past the file's end. A
    // chunk of data keeps its size (reading its data fails), and the walk goes on at
    // its holder's end. The outermost chunk that does not fit is noted (in a file cut
    // short, the top chunk); those inside a chunk already cut are not.
    const uint64_t fileEnd = uint64_t(GetFilePosition3ds()) + FileBytesLeft3ds();
    // Gives true when the size was cut. For a holder of children at 100 with size 500, inside a
    // chunk ending at 400, the size becomes 300 and the chunk is noted as an overrun. A data chunk
    // in the same place keeps 500, is noted as skipped and gives false.
    auto fit = [fileEnd, top](chunk3ds* chunk, uint64_t holderEnd, bool holderCut) {
        // Summed in 64 bits, since position plus a damaged size can pass the 32-bit range.
        const uint64_t end = uint64_t(chunk->position) + chunk->size;
        const uint64_t limit = holderEnd < fileEnd ? holderEnd : fileEnd;
        if (end <= limit || chunk->position >= limit)
            return false;
        const bool children = leadOf(chunk->tag).kind != Lead::None || chunk->tag == XDATA_ENTRY;
        if (children)
            chunk->size = static_cast<uint32_t>(limit - chunk->position);
        if ((chunk != top && holderCut) || (chunk == top && !children))
            return children;
        if (!children)
            ftkcontext3ds.skippedChunks.emplace_back(chunk->tag, chunk->position);
        else if (end > fileEnd)
            ftkcontext3ds.cutChunks.emplace_back(chunk->tag, chunk->position);
        else
            ftkcontext3ds.overrunChunks.emplace_back(chunk->tag, chunk->position);
        return children;
    };
    // The top chunk has no holder here, so the end of the file stands in for one. This comes
    // before the first level is made, whose end must use the cut size.
    const bool topCut = fit(top, fileEnd, false);
    std::vector<Level> levels;
    levels.push_back(Level{top, nullptr, top->size + top->position, xdata, topCut});
    // The top chunk may have children already; new ones are then appended after them.
    for (chunk3ds* c = top->children; c; c = c->sibling)
        levels.back().last = c;
    bool failed = ftkcontext3ds.ftkerr3ds;
    while (!failed && !levels.empty())
    {
        // This reference is invalid after a push or pop on `levels`, so either must be its last
        // use in a pass.
        Level& level = levels.back();
        const uint32_t position = GetFilePosition3ds();
        if (position >= level.end)
        {
            // The stream is not moved: the level above carries on from where this one stopped.
            levels.pop_back();
            continue;
        }
        chunk3ds* child = nullptr;
        InitChunk3ds(&child);
        child->position = position;
        child->readIndex = static_cast<unsigned char>(GetContextIndex3ds());
        ReadHeader3ds(&child->tag, &child->size);
        if (ftkcontext3ds.ftkerr3ds)
        {
            // The child is not linked into the tree yet, so nothing else would free it.
            ReleaseChunk3ds(&child);
            failed = true;
            break;
        }
        // A null chunk counts as its header alone, whatever size it states.
        const bool childCut = !level.xdata && child->tag != NULL_CHUNK && fit(child, level.end, level.cut);
        // Taken after the fit so that it uses a cut size. The sum can wrap round 32 bits, which
        // the xdata branch detects by comparing it with the position.
        const uint32_t childEnd = child->position + child->size;
        if (level.xdata)
        {
            // The first tag outside the xdata range ends the whole entry: the chunk is dropped and
            // the walk resumes at the entry's end.
            if (!isXDataItem(child->tag))
            {
                ReleaseChunk3ds(&child);
                FileSeek3ds(static_cast<int>(level.end));
                levels.pop_back();
                continue;
            }
            if (childEnd > level.end || childEnd < child->position)
            {
                // An item that overruns its entry is dropped, and the next header is read from
                // just after this one's.
                ReleaseChunk3ds(&child);
                continue;
            }
        }
        if (level.last)
            level.last->sibling = child;
        else
            level.parent->children = child;
        level.last = child;
        // A chunk of size 0 counts as its header alone, so the walk always moves on.
        if (child->size == 0 || (!level.xdata && child->tag == NULL_CHUNK))
            continue;
        // Leaves the stream at the first child, or past the data when the chunk has no children.
        SeekChild3ds(child);
        if (ftkcontext3ds.ftkerr3ds)
        {
            // The child is linked by now, so it stays in the tree and is freed with it.
            failed = true;
            break;
        }
        const bool childXData = level.xdata || child->tag == XDATA_ENTRY;
        if (leadOf(child->tag).kind != Lead::None || child->tag == XDATA_ENTRY)
            levels.push_back(Level{child, nullptr, childEnd, childXData, childCut});
        else if (!level.xdata && GetFilePosition3ds() > level.end)
            FileSeek3ds(static_cast<int>(level.end));
    }
    if (failed)
    {
        // Each level reports the failure on the way up; past the size of the
        // error list further reports change nothing that can be seen.
        size_t reports = levels.empty() ? 1 : levels.size();
        if (reports > kErrEntries3ds + 1)
            reports = kErrEntries3ds + 1;
        for (size_t i = 0; i < reports; ++i)
            PushErrList3ds(ERR_READING_DATABASE);
    }
}
} // namespace

void InitChunk3ds(chunk3ds** chunk)
{
    if (!chunk)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* made = static_cast<chunk3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(chunk3ds)));
    // 255 means bound to no file. CopyChunk3ds relies on it to tell data held in memory from data
    // that belongs to a file.
    made->readIndex = 255;
    made->writeIndex = 255;
    *chunk = made;
}

// Expects the stream just past the chunk's header. Names are read through to find their end, while
// fixed lengths and face records are skipped with one seek.
void SeekChild3ds(chunk3ds* chunk)
{
    if (!chunk)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    const LeadData lead = leadOf(chunk->tag);
    uint32_t length = 0;
    // Room for the longest name read here, 512 characters and the NUL; the text itself is thrown
    // away.
    char scratch[513];
    switch (lead.kind)
    {
    case Lead::None:
        // A size below 6 wraps to a huge unsigned value, which is not 0 and so gets past the early
        // return. The signed length below then gives the real step: size 4 moves back 2 bytes.
        length = chunk->size - 6;
        break;
    case Lead::Fixed:
        length = lead.length;
        break;
    case Lead::Name:
        ReadString3ds(scratch, 64);
        break;
    case Lead::NodeHdr:
        ReadString3ds(scratch, 64);
        length = 6;
        break;
    case Lead::KfHdr:
        // These three reads pass over the whole lead themselves, so `length` stays 0 and no seek
        // follows.
        ReadShort3ds();
        ReadString3ds(scratch, 513);
        ReadLong3ds();
        break;
    case Lead::FaceArray:
        // A count of 2 skips 16 bytes, and the largest count, 65,535, skips 524,280.
        length = 8u * ReadUShort3ds();
        break;
    }
    if (length == 0)
        return;
    // A size below 6 steps back to the chunk's start plus its size; no size may
    // wrap the 32-bit position round to an earlier place, so the walk always
    // moves forward.
    const int64_t signedLength = lead.kind == Lead::None ? int64_t(chunk->size) - 6 : int64_t(length);
    int64_t target = int64_t(GetFilePosition3ds()) + signedLength;
    if (target > int64_t(0xFFFFFFFFu))
        target = int64_t(0xFFFFFFFFu);
    // The target is passed in 64 bits, as it can be as high as 4,294,967,295, more than an int
    // holds. Without a current file nothing moves.
    if (DezFile* stream = GetFile3ds())
        stream->Seek(target, DezFile::eBegin);
}

// The stream must stand just past the parent's header. Children are appended to those already
// there, so reading the same parent twice lists them twice.
void ReadChildren3ds(chunk3ds* parent)
{
    if (!parent)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    readTree(parent, parent->tag == XDATA_ENTRY);
}

// Applies the xdata rules whatever the tag of `entry` is.
void ReadXDataEntryChildren3ds(chunk3ds* entry)
{
    if (!entry)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    readTree(entry, true);
}

// Tests `start` itself before the chunks the walk gives, and stops at the first match. Without a
// match, or with a null `start`, the result is null.
void FindChunk3ds(chunk3ds* start, chunktag3ds tag, chunk3ds** out)
{
    if (!out)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    *out = nullptr;
    if (!start)
        return;
    if (start->tag == tag)
    {
        *out = start;
        return;
    }
    ChunkWalk3ds walk(start);
    while (chunk3ds* c = walk.Next())
    {
        if (c->tag == tag)
        {
            *out = c;
            return;
        }
    }
}

// Looks along the sibling chain and never descends. `start` counts too, so to go on after a match,
// pass the sibling of the chunk found.
void FindNextChunk3ds(chunk3ds* start, chunktag3ds tag, chunk3ds** out)
{
    if (!out)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* c = start;
    while (c && c->tag != tag)
        c = c->sibling;
    *out = c;
}

// Walks to the last child on each call, so adding many chunks this way takes quadratic time;
// readTree keeps the last child instead. Siblings already hanging on `child` come along. The child
// is then freed with the parent.
void AddChild3ds(chunk3ds* parent, chunk3ds* child)
{
    if (!parent || !child)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!parent->children)
    {
        parent->children = child;
        return;
    }
    chunk3ds* last = parent->children;
    while (last->sibling)
        last = last->sibling;
    last->sibling = child;
}

// Keeps children in falling order of GetChunkValue3ds, with equal values in order of arrival.
// Adding 5 to 9, 5, 2 gives 9, 5, 5, 2. The existing children must already be in that order.
void AddChildOrdered3ds(chunk3ds* parent, chunk3ds* child)
{
    if (!parent || !child)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    const int value = GetChunkValue3ds(child->tag);
    if (!parent->children)
    {
        parent->children = child;
        return;
    }
    chunk3ds* before = nullptr;
    chunk3ds* c = parent->children;
    // Also stops at the last child, whatever its value, so the test after the loop decides between
    // inserting before `c` and appending after it.
    while (GetChunkValue3ds(c->tag) >= value && c->sibling)
    {
        before = c;
        c = c->sibling;
    }
    if (GetChunkValue3ds(c->tag) < value)
    {
        // Overwrites the child's own sibling link, so pass a single chunk, not a chain.
        child->sibling = c;
        if (before)
            before->sibling = child;
        else
            parent->children = child;
    }
    else
        c->sibling = child;
}

// Copies the chunk and everything below it, but not its siblings. On an error it stops early and
// leaves the part copied so far in `*copy` for the caller to release.
void CopyChunk3ds(chunk3ds* source, chunk3ds** copy)
{
    if (!source || !copy)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    auto copyOne = [](chunk3ds* from) {
        chunk3ds* made = nullptr;
        InitChunk3ds(&made);
        made->tag = from->tag;
        made->size = from->size;
        made->position = from->position;
        made->readIndex = from->readIndex;
        made->writeIndex = from->writeIndex;
        if (from->data)
        {
            // Data of a chunk bound to no file is duplicated. Data of a file chunk moves to the
            // copy instead, so the source loses it and has to read it again through its index.
            if (from->readIndex == 255)
                CopyChunkData3ds(from, made);
            else
            {
                made->data = from->data;
                from->data = nullptr;
            }
        }
        return made;
    };
    chunk3ds* top = copyOne(source);
    *copy = top;
    // Pairs of (source, its copy) whose children are still to be copied.
    std::vector<std::pair<chunk3ds*, chunk3ds*>> pending;
    pending.emplace_back(source, top);
    while (!pending.empty() && !ftkcontext3ds.ftkerr3ds)
    {
        // Taken by value, because the pop removes the entry it comes from.
        const auto [from, to] = pending.back();
        pending.pop_back();
        chunk3ds* last = nullptr;
        for (chunk3ds* c = from->children; c; c = c->sibling)
        {
            chunk3ds* made = copyOne(c);
            if (last)
                last->sibling = made;
            else
                to->children = made;
            last = made;
            if (c->children)
                pending.emplace_back(c, made);
            if (ftkcontext3ds.ftkerr3ds)
                break;
        }
    }
}

// Frees the chunk, all siblings after it and everything below them. To free one chunk out of a
// chain, unlink it and clear its sibling first. Only the caller's pointer is cleared; other links
// to the chunk are left as they were.
void ReleaseChunk3ds(chunk3ds** chunk)
{
    if (!chunk || !*chunk)
        return;
    std::vector<chunk3ds*> pending;
    pending.push_back(*chunk);
    *chunk = nullptr;
    while (!pending.empty())
    {
        chunk3ds* c = pending.back();
        pending.pop_back();
        // Both links are saved before the chunk is freed, as they cannot be read afterwards.
        if (c->sibling)
            pending.push_back(c->sibling);
        if (c->children)
            pending.push_back(c->children);
        FreeChunkData3ds(c);
        sm_free(c);
    }
}

void ReleaseSiblingChunk3ds(chunk3ds** chunk)
{
    ReleaseChunk3ds(chunk);
}

// Empties the chunk but keeps the node and its sibling link, so the chain through it stays whole.
// The node itself is freed later with the tree.
void DeleteChunk3ds(chunk3ds* chunk)
{
    if (!chunk)
        return;
    ReleaseChunk3ds(&chunk->children);
    FreeChunkData3ds(chunk);
    chunk->tag = NULL_CHUNK;
    chunk->size = 0;
    chunk->position = 0;
    chunk->readIndex = 255;
    chunk->writeIndex = 255;
}

void DisconnectChunk3ds(chunk3ds* chunk)
{
    if (!chunk)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    auto disconnect = [](chunk3ds* c) {
        // The data is fetched before the index is dropped, since the index says which file to read
        // from.
        ReadChunkData3ds(c);
        c->readIndex = 255;
        c->writeIndex = 255;
        return !ftkcontext3ds.ftkerr3ds;
    };
    if (!disconnect(chunk))
        return;
    // Everything below follows, so the tree no longer depends on the file. An error ends the walk,
    // and chunks not yet reached stay bound.
    ChunkWalk3ds walk(chunk);
    while (chunk3ds* c = walk.Next())
        if (!disconnect(c))
            return;
}

// Drops data only when the chunk's file index is valid and it can be read again; data held only in
// memory is kept.
void FreeFileChunkData3ds(chunk3ds* chunk)
{
    if (chunk && IsValidFileIndex3ds(chunk->readIndex))
        FreeChunkData3ds(chunk);
}

// Adds up the chunk's bytes, header and children included, as little-endian 16-bit words; the sum
// wraps at 32 bits. Both an empty chunk and a failure give 0, so the error flag tells them apart.
uint32_t CheckChunk3ds(chunk3ds* chunk)
{
    if (!chunk)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return 0;
    }
    if (chunk->size == 0)
        return 0;
    SetContextByIndex3ds(chunk->readIndex);
    FileSeek3ds(static_cast<int>(chunk->position));
    // Never more than the file holds.
    if (FileBytesLeft3ds() < chunk->size)
    {
        PushErrList3ds(ERR_READING_FILE);
        return 0;
    }
    // Rounded up to an even size with a zero at the end, so an odd last byte forms a full word: 01
    // 02 03 sums to 0x0201 + 0x0003 = 0x0204.
    std::vector<unsigned char> bytes((chunk->size + 1u) & ~1u, 0);
    ReadVoid3ds(chunk->size, bytes.data());
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2)
        sum += static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8);
    return sum;
}

// Makes the list object if `*list` is null and otherwise reuses it. The array pointer is replaced,
// so a filled list should be released first. A count of 0 gives no array.
void InitChunkList3ds(chunklist3ds** list, unsigned int count)
{
    if (!list)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!*list)
        *list = static_cast<chunklist3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(chunklist3ds)));
    (*list)->count = count;
    (*list)->list = count > 0 ? static_cast<chunklistentry3ds*>(
                                    sm_calloc(__FILE__, __LINE__, count, sizeof(chunklistentry3ds)))
                              : nullptr;
}

void ReleaseChunkList3ds(chunklist3ds** list)
{
    if (!list || !*list)
        return;
    // The list owns its entries' names, so they go before the array that points to them.
    if ((*list)->list)
        for (uint32_t i = 0; i < (*list)->count; ++i)
            sm_free((*list)->list[i].name);
    sm_free((*list)->list);
    sm_free(*list);
    *list = nullptr;
}

// A count above 0 makes that many null slots which already count as used, so AddToNameList3ds
// appends after them. A count of 0 starts empty with room for 5 names.
void InitNameList3ds(namelist3ds** list, unsigned int count)
{
    if (!list)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!*list)
        *list = static_cast<namelist3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(namelist3ds)));
    (*list)->count = count;
    (*list)->spaces = count == 0 ? 5 : count;
    (*list)->list = static_cast<char**>(sm_calloc(__FILE__, __LINE__, (*list)->spaces, sizeof(char*)));
}

void ReleaseNameList3ds(namelist3ds** list)
{
    if (!list)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!*list)
        return;
    if ((*list)->list)
        for (uint32_t i = 0; i < (*list)->count && i < (*list)->spaces; ++i)
            sm_free((*list)->list[i]);
    sm_free((*list)->list);
    sm_free(*list);
    *list = nullptr;
}

// Appends what strdup3ds returns for the name, which the list then owns and frees.
void AddToNameList3ds(namelist3ds** list, const char* name)
{
    if (!list || !*list)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    namelist3ds* names = *list;
    if (names->count >= names->spaces)
    {
        // Grows by 5 slots: a list started empty takes five names, and the sixth raises the room
        // to 10. Only the pointers move, so the strings stay where they are.
        char** grown = static_cast<char**>(sm_calloc(__FILE__, __LINE__, names->spaces + 5u, sizeof(char*)));
        if (names->list)
            std::memcpy(grown, names->list, sizeof(char*) * names->spaces);
        sm_free(names->list);
        names->list = grown;
        names->spaces += 5;
    }
    names->list[names->count] = strdup3ds(name);
    ++names->count;
}

} // namespace diviva
