/*
 * Turns the key-frame node chunks of a 3DS database into motion records for objects, omni lights,
 * spotlights and cameras, and reads the animation length, current frame and segment. Each kind of
 * record has an Init, a Get and a Release function, all built on the small track helpers, which
 * handle one count, flags, key header and value set at a time. Object motions are read from a
 * private copy of the node whose arrays they take over; light and camera motions are read in place
 * and copied. Look-ups by name or index find the node first and then call the Get function.
 * Failures go to the toolkit's error list, so the code tests ftkPending() after steps that may
 * fail. The record passed in by handle is reused when it is not null, and its tracks must be
 * released before a new read fills them.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dskeyframe.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dswalkimpl.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"

#include <cstring>
#include <initializer_list>

namespace diviva
{

// The header declares these two constants extern, which gives them external linkage; a const at
// namespace scope would otherwise be local to this source file.
const keyheader3ds DefKeyHeader3ds = {0, 0, 0, 0, 0, 0, 0};
// The angle is 0, so the key turns nothing, yet the axis is still a unit vector and not a zero
// one.
const kfrotkey3ds DefKfRotKey3ds = {0, 0, 0, 1};

namespace
{
// One track of a motion record: its count, flags, key headers and values.
template <typename V> struct Track
{
    // The members are references into a motion record, so a Track passed by value still changes
    // the record itself. It must not outlive that record.
    uint32_t& count;
    uint16_t& flags;
    keyheader3ds*& keys;
    V*& values;
};

// Lets the compiler deduce V from the values pointer, so callers need not spell out the element
// type. A void pointer works too, which the hide track of an object relies on.
template <typename V> Track<V> track(uint32_t& count, uint16_t& flags, keyheader3ds*& keys, V*& values)
{
    return Track<V>{count, flags, keys, values};
}

// Frees both arrays and clears the four fields. The zero count matters as much as the freeing:
// makeTrack does nothing for a count of 0, so a track that is absent from the next node stays
// empty only because it was emptied here.
template <typename V> void releaseTrack(Track<V> t)
{
    sm_free(t.keys);
    sm_free(t.values);
    t.keys = nullptr;
    t.values = nullptr;
    t.count = 0;
    t.flags = 0;
}

// Makes a track of `count` default keys; a count of 0 leaves the track as it is.
template <typename V> void makeTrack(Track<V> t, uint32_t count, const V* element)
{
    // Callers rely on this to keep the existing keys of a reused record when they ask for 0 keys.
    if (count == 0)
        return;
    // The old keys are dropped and not carried over. Going from 3 keys to 5 gives 5 default keys,
    // not 3 old ones and 2 new ones.
    sm_free(t.keys);
    sm_free(t.values);
    t.flags = 0;
    t.count = count;
    t.keys = static_cast<keyheader3ds*>(sm_calloc(__FILE__, __LINE__, count, sizeof(keyheader3ds)));
    t.values = nullptr;
    // Without an element the track has key headers only, and its values pointer stays null.
    if (!element)
        return;
    t.values = static_cast<V*>(sm_calloc(__FILE__, __LINE__, count, sizeof(V)));
    for (uint32_t i = 0; i < count; ++i)
        t.values[i] = *element;
}

// Takes the arrays of a track record over into a motion track.
template <typename V> void takeTrack(Track<V> t, chunk3ds* chunk)
{
    // Overwrites all four fields whatever the chunk holds, and frees nothing. A record that
    // already owns arrays must therefore go through releaseTrack first, or they would leak.
    auto* data = chunk ? static_cast<track3ds*>(ReadChunkData3ds(chunk)) : nullptr;
    // A missing chunk, unreadable data, absent key headers and a key count of 0 all give the same
    // empty track, so a non-zero count goes with a non-null keys pointer.
    if (!data || !data->keyhdrlist || data->trackhdr.keyCount == 0)
    {
        t.count = 0;
        t.flags = 0;
        t.keys = nullptr;
        t.values = nullptr;
        return;
    }
    t.count = data->trackhdr.keyCount;
    t.flags = data->trackhdr.flags;
    t.keys = data->keyhdrlist;
    t.values = static_cast<V*>(data->values);
    // Ownership has moved to the motion record. Clearing the pointers in the chunk's data keeps
    // the later release of the chunk from freeing arrays that the record now uses.
    data->keyhdrlist = nullptr;
    data->values = nullptr;
}

// Copies the keys and values of a read track into a track made with its count.
template <typename V> void copyTrack(Track<V> t, track3ds* data)
{
    // The target must have been made beforehand, since nothing is allocated here. An empty source
    // or target leaves the track, flags included, as it was.
    if (!data || !data->keyhdrlist || t.count == 0 || !t.keys)
        return;
    t.flags = data->trackhdr.flags;
    // The smaller count bounds both copies: with room for 3 keys and 5 in the source, 3 are
    // copied; with room for 5 and 3 in the source, the last 2 keep their defaults.
    const uint32_t n = t.count < data->trackhdr.keyCount ? t.count : data->trackhdr.keyCount;
    std::memcpy(t.keys, data->keyhdrlist, sizeof(keyheader3ds) * n);
    if (t.values && data->values)
        std::memcpy(t.values, data->values, sizeof(V) * n);
}

// Key count to hand to an Init function. A record that states a count but has no key headers
// counts as 0, which agrees with the test at the start of copyTrack.
uint32_t keysOf(track3ds* data)
{
    return data && data->keyhdrlist ? data->trackhdr.keyCount : 0;
}

// Returns the track record held by the chunk, not a copy, so it has to be used before dropTrack is
// called for the same tag. A null node gives null, which lets callers pass a missing target
// without a test of their own.
track3ds* readTrack(chunk3ds* node, chunktag3ds tag)
{
    chunk3ds* c = node ? ftkFind(node, tag) : nullptr;
    return c ? static_cast<track3ds*>(ReadChunkData3ds(c)) : nullptr;
}

// Counterpart of readTrack: finds the chunk again and gives up its decoded data, while the chunk
// itself stays in the tree. Does nothing for a null node or an absent tag.
void dropTrack(chunk3ds* node, chunktag3ds tag)
{
    if (chunk3ds* c = node ? ftkFind(node, tag) : nullptr)
        FreeFileChunkData3ds(c);
}

// Allocates only when the handle points to null; an existing record is returned with its contents
// and tracks untouched. The track arrays are separate allocations made by makeTrack or taken over
// by takeTrack.
template <typename R> R* makeRecord(R** handle)
{
    if (!*handle)
        *handle = static_cast<R*>(sm_malloc(__FILE__, __LINE__, sizeof(R)));
    return *handle;
}

// Default elements for makeTrack, which takes them by address and copies them into each new key.
// The type of each must match the element type of its track, because V is deduced from both.
const point3ds kZero = {0, 0, 0};
const point3ds kOne = {1, 1, 1};
const fcolor3ds kWhite = {1, 1, 1};
const fcolor3ds kBlack = {0, 0, 0};
// A new morph key is named by a single space, not by an empty string.
const morphname3ds kBlankName = {" "};
const float kNinety = 90.0f;
const float kNil = 0.0f;
const float kSixty = 60.0f;

// Frees the arrays but keeps the record, so it serves both the final release and the reuse of a
// record in GetObjectMotion3ds.
void releaseObjectTracks(kfmesh3ds* m)
{
    releaseTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions));
    releaseTrack(track(m->rotKeyCount, m->rotFlags, m->rotKeys, m->rotations));
    releaseTrack(track(m->scaleKeyCount, m->scaleFlags, m->scaleKeys, m->scales));
    releaseTrack(track(m->morphKeyCount, m->morphFlags, m->morphKeys, m->morphNames));
    // The hide track has no values array, so it does not fit releaseTrack and is freed by hand.
    sm_free(m->hideKeys);
    m->hideKeys = nullptr;
    m->hideKeyCount = 0;
}

void releaseOmniTracks(kfomni3ds* m)
{
    releaseTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions));
    releaseTrack(track(m->colKeyCount, m->colFlags, m->colKeys, m->colors));
}

void releaseSpotTracks(kfspot3ds* m)
{
    releaseTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions));
    releaseTrack(track(m->colKeyCount, m->colFlags, m->colKeys, m->colors));
    releaseTrack(track(m->hotKeyCount, m->hotFlags, m->hotKeys, m->hotspots));
    releaseTrack(track(m->fallKeyCount, m->fallFlags, m->fallKeys, m->falloffs));
    releaseTrack(track(m->rollKeyCount, m->rollFlags, m->rollKeys, m->rolls));
    releaseTrack(track(m->targetKeyCount, m->targetTrackFlags, m->targetKeys, m->targetPositions));
}

void releaseCameraTracks(kfcamera3ds* m)
{
    releaseTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions));
    releaseTrack(track(m->fovKeyCount, m->fovFlags, m->fovKeys, m->fovs));
    releaseTrack(track(m->rollKeyCount, m->rollFlags, m->rollKeys, m->rolls));
    releaseTrack(track(m->targetKeyCount, m->targetTrackFlags, m->targetKeys, m->targetPositions));
}

// The NODE_HDR record of a node; a node without one ends the read as a failed
// header read does.
nodehdr3ds* headerOf(chunk3ds* node, chunk3ds** header)
{
    *header = ftkFind(node, NODE_HDR);
    // *header is set even when the read fails. Callers need it afterwards to look up the parent
    // name and to free the header data, and must not go on when the result is null.
    auto* hdr = static_cast<nodehdr3ds*>(ReadChunkData3ds(*header));
    return hdr && !ftkPending() ? hdr : nullptr;
}

// The limits are the sizes of the record's arrays. 11 holds a name of 10 characters and its
// terminator; 22 holds 21 characters and a terminator, enough for a 10-character object name, a
// dot and a 10-character instance name.
void fillHeader(chunk3ds* header, nodehdr3ds* hdr, char* name, char* parentName, uint16_t& flags1, uint16_t& flags2)
{
    CopyName3ds(name, 11, hdr->objName);
    flags1 = hdr->flags1;
    flags2 = hdr->flags2;
    kfGetParentName(header, parentName, 22);
}

// The index-th node of a tag in the node-tag list and the first node of that
// tag with the same name, which the look-ups by name would find.
chunk3ds* firstNamesake(database3ds* db, uint32_t index, chunktag3ds tag, const char** name)
{
    *name = nullptr;
    // The node found here only proves that the index exists and leads to its name; it is not the
    // one returned. If nodes 0 and 2 of a tag are both called "Lamp", index 2 yields node 0.
    chunk3ds* node = FindNodeTagByIndexAndType3ds(db, index, tag);
    if (!node)
        return nullptr;
    // nodeKinds has one slot per node tag, counted from AMBIENT_NODE_TAG, and its entries are
    // positions in the node list. The name handed back points into that list and is not a copy.
    const kindindex3ds& kind = db->nodeKinds[tag - AMBIENT_NODE_TAG];
    *name = db->nodeList->list[kind.entries[index]].name;
    return FindNodeTagByNameAndType3ds(db, *name, tag);
}

// Returns the KFDATA chunk, adding one if there is none, so even a caller that only reads can
// change the database. It uses topChunk without a test; callers must check it first.
chunk3ds* kfSection(database3ds* db)
{
    chunk3ds* kf = ftkFindNext(db->topChunk->children, KFDATA);
    if (kf)
        return kf;
    InitChunk3ds(&kf);
    kf->tag = KFDATA;
    AddChildOrdered3ds(db->topChunk, kf);
    // The tree has gained a section, so the list of node tags built from it is marked as out of
    // date.
    db->nodeListDirty = true;
    return kf;
}

// On false the callers simply return; they push no error of their own.
bool checkDb(database3ds* db)
{
    return CheckDatabase3ds(db, false);
}
} // namespace

void InitObjectMotion3ds(kfmesh3ds** handle, uint32_t posKeys, uint32_t rotKeys, uint32_t scaleKeys,
                         uint32_t morphKeys, uint32_t hideKeys)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // Has to be noted before makeRecord, after which *handle no longer tells a new record from a
    // reused one.
    const bool made = !*handle;
    kfmesh3ds* m = makeRecord(handle);
    if (made)
    {
        m->morphSmooth = 24.0f;
        // makeTrack returns at once for 0 keys and would not set the count. Storing the counts
        // first makes those tracks of a new record read as empty. In a reused record a count of 0
        // keeps the old track instead.
        m->posKeyCount = posKeys;
        m->rotKeyCount = rotKeys;
        m->scaleKeyCount = scaleKeys;
        m->morphKeyCount = morphKeys;
        m->hideKeyCount = hideKeys;
    }
    makeTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions), posKeys, &kZero);
    makeTrack(track(m->rotKeyCount, m->rotFlags, m->rotKeys, m->rotations), rotKeys, &DefKfRotKey3ds);
    makeTrack(track(m->scaleKeyCount, m->scaleFlags, m->scaleKeys, m->scales), scaleKeys, &kOne);
    makeTrack(track(m->morphKeyCount, m->morphFlags, m->morphKeys, m->morphNames), morphKeys, &kBlankName);
    // Same steps as makeTrack, written out because hide keys have headers but no values. A count
    // of 0 again leaves the track alone.
    if (hideKeys)
    {
        sm_free(m->hideKeys);
        m->hideFlags = 0;
        m->hideKeyCount = hideKeys;
        m->hideKeys = static_cast<keyheader3ds*>(sm_calloc(__FILE__, __LINE__, hideKeys, sizeof(keyheader3ds)));
    }
}

void InitOmnilightMotion3ds(kfomni3ds** handle, uint32_t posKeys, uint32_t colKeys)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // A reused record keeps every track whose count is given as 0; the other tracks are replaced
    // by default keys.
    kfomni3ds* m = makeRecord(handle);
    makeTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions), posKeys, &kZero);
    makeTrack(track(m->colKeyCount, m->colFlags, m->colKeys, m->colors), colKeys, &kWhite);
}

void InitSpotlightMotion3ds(kfspot3ds** handle, uint32_t posKeys, uint32_t colKeys, uint32_t hotKeys,
                            uint32_t fallKeys, uint32_t rollKeys, uint32_t targetKeys)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    kfspot3ds* m = makeRecord(handle);
    makeTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions), posKeys, &kZero);
    // A new spotlight colour key is black, whereas a new omni light colour key is white. Hot-spot
    // and fall-off both start at 90, roll at 0.
    makeTrack(track(m->colKeyCount, m->colFlags, m->colKeys, m->colors), colKeys, &kBlack);
    makeTrack(track(m->hotKeyCount, m->hotFlags, m->hotKeys, m->hotspots), hotKeys, &kNinety);
    makeTrack(track(m->fallKeyCount, m->fallFlags, m->fallKeys, m->falloffs), fallKeys, &kNinety);
    makeTrack(track(m->rollKeyCount, m->rollFlags, m->rollKeys, m->rolls), rollKeys, &kNil);
    makeTrack(track(m->targetKeyCount, m->targetTrackFlags, m->targetKeys, m->targetPositions), targetKeys, &kZero);
}

void InitCameraMotion3ds(kfcamera3ds** handle, uint32_t posKeys, uint32_t fovKeys, uint32_t rollKeys,
                         uint32_t targetKeys)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    kfcamera3ds* m = makeRecord(handle);
    makeTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions), posKeys, &kZero);
    // Field-of-view keys start at 60, and camera and target positions at the origin.
    makeTrack(track(m->fovKeyCount, m->fovFlags, m->fovKeys, m->fovs), fovKeys, &kSixty);
    makeTrack(track(m->rollKeyCount, m->rollFlags, m->rollKeys, m->rolls), rollKeys, &kNil);
    makeTrack(track(m->targetKeyCount, m->targetTrackFlags, m->targetKeys, m->targetPositions), targetKeys, &kZero);
    if (targetKeys)
        m->targetFlags1 = m->targetFlags2 = 0;
}

void ReleaseObjectMotion3ds(kfmesh3ds** motion)
{
    if (!motion || !*motion)
        return;
    // The tracks go first, because their pointers are stored in the record that is freed next.
    releaseObjectTracks(*motion);
    sm_free(*motion);
    *motion = nullptr;
}

void ReleaseOmnilightMotion3ds(kfomni3ds** motion)
{
    if (!motion || !*motion)
        return;
    releaseOmniTracks(*motion);
    sm_free(*motion);
    *motion = nullptr;
}

void ReleaseSpotlightMotion3ds(kfspot3ds** motion)
{
    if (!motion || !*motion)
        return;
    releaseSpotTracks(*motion);
    sm_free(*motion);
    *motion = nullptr;
}

void ReleaseCameraMotion3ds(kfcamera3ds** motion)
{
    if (!motion || !*motion)
        return;
    releaseCameraTracks(*motion);
    sm_free(*motion);
    *motion = nullptr;
}

void GetObjectMotion3ds(chunk3ds* node, kfmesh3ds** handle)
{
    if (!node || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (node->tag != OBJECT_NODE_TAG)
    {
        PushErrList3ds(ERR_WRONG_OBJECT);
        return;
    }
    // The node is copied because takeTrack strips the arrays out of the chunk data it reads.
    // Working on the copy leaves the caller's tree whole, so the same node can be read again.
    chunk3ds* copy = nullptr;
    CopyChunk3ds(node, &copy);
    if (ftkPending())
    {
        ReleaseChunk3ds(&copy);
        return;
    }
    chunk3ds* header = nullptr;
    nodehdr3ds* hdr = headerOf(copy, &header);
    // Nothing in *handle has been touched yet, so a reused record survives a failed header read
    // with its old contents.
    if (!hdr)
    {
        ReleaseChunk3ds(&copy);
        return;
    }
    // A reused record gives up its tracks before it is filled again.
    if (*handle)
        releaseObjectTracks(*handle);
    // The record comes from makeRecord and not from InitObjectMotion3ds, so no defaults are set.
    // Each field has to be assigned below, also when its chunk is missing.
    kfmesh3ds* m = makeRecord(handle);
    fillHeader(header, hdr, m->name, m->parentName, m->flags1, m->flags2);
    // The pattern for the optional chunks: store the default first, then overwrite it if the chunk
    // exists and can be read. Otherwise a reused record would keep the value of the node read
    // before.
    m->instanceName[0] = '\0';
    if (chunk3ds* inst = ftkFind(copy, INSTANCE_NAME))
        if (auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(inst)))
            CopyName3ds(m->instanceName, 11, name->value);
    m->pivot = kZero;
    if (chunk3ds* pivot = ftkFind(copy, PIVOT))
        if (auto* point = static_cast<point3ds*>(ReadChunkData3ds(pivot)))
            m->pivot = *point;
    m->boundMin = m->boundMax = kZero;
    if (chunk3ds* bound = ftkFind(copy, BOUNDBOX))
        if (auto* box = static_cast<boundbox3ds*>(ReadChunkData3ds(bound)))
        {
            m->boundMin = box->min;
            m->boundMax = box->max;
        }
    // A node without MORPH_SMOOTH reads as 0, not as the 24 that InitObjectMotion3ds gives a new
    // record.
    m->morphSmooth = 0;
    if (chunk3ds* smooth = ftkFind(copy, MORPH_SMOOTH))
        if (auto* value = static_cast<float3ds*>(ReadChunkData3ds(smooth)))
            m->morphSmooth = value->value;
    takeTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions), ftkFind(copy, POS_TRACK_TAG));
    takeTrack(track(m->rotKeyCount, m->rotFlags, m->rotKeys, m->rotations), ftkFind(copy, ROT_TRACK_TAG));
    takeTrack(track(m->scaleKeyCount, m->scaleFlags, m->scaleKeys, m->scales), ftkFind(copy, SCL_TRACK_TAG));
    takeTrack(track(m->morphKeyCount, m->morphFlags, m->morphKeys, m->morphNames), ftkFind(copy, MORPH_TRACK_TAG));
    // The hide track borrows takeTrack with a throwaway values pointer. Whatever array the chunk
    // data carried ends up there and is freed straight away, as the record has no field for it.
    void* noValues = nullptr;
    takeTrack(track(m->hideKeyCount, m->hideFlags, m->hideKeys, noValues), ftkFind(copy, HIDE_TRACK_TAG));
    sm_free(noValues);
    // The arrays taken over above are already detached from the copy, so they outlive this
    // release.
    ReleaseChunk3ds(&copy);
}

// Reads the node in place, in a fixed order: read the tracks, make a record of matching size,
// copy, then free the decoded data. The node's tag is not tested here, so the caller must pass the
// right kind.
void GetOmnilightMotion3ds(chunk3ds* node, kfomni3ds** handle)
{
    if (!node || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* header = nullptr;
    nodehdr3ds* hdr = headerOf(node, &header);
    if (!hdr)
        return;
    track3ds* pos = readTrack(node, POS_TRACK_TAG);
    track3ds* col = readTrack(node, COL_TRACK_TAG);
    // Needed because Init skips tracks with 0 keys. If the record held 5 colour keys and this node
    // has no colour track, the old 5 would otherwise remain.
    if (*handle)
        releaseOmniTracks(*handle);
    InitOmnilightMotion3ds(handle, keysOf(pos), keysOf(col));
    kfomni3ds* m = *handle;
    fillHeader(header, hdr, m->name, m->parentName, m->flags1, m->flags2);
    copyTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions), pos);
    copyTrack(track(m->colKeyCount, m->colFlags, m->colKeys, m->colors), col);
    // Only now may the decoded data go: hdr, pos and col are owned by the chunks and were in use
    // up to the copies above.
    FreeFileChunkData3ds(header);
    dropTrack(node, POS_TRACK_TAG);
    dropTrack(node, COL_TRACK_TAG);
}

// Works as GetOmnilightMotion3ds does, with a second node for the target. From the target come its
// parent name, flag words and position track; a null target leaves these empty or zero.
void GetSpotlightMotion3ds(chunk3ds* node, chunk3ds* target, kfspot3ds** handle)
{
    if (!node || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* header = nullptr;
    nodehdr3ds* hdr = headerOf(node, &header);
    if (!hdr)
        return;
    track3ds* pos = readTrack(node, POS_TRACK_TAG);
    track3ds* col = readTrack(node, COL_TRACK_TAG);
    track3ds* hot = readTrack(node, HOT_TRACK_TAG);
    track3ds* fall = readTrack(node, FALL_TRACK_TAG);
    track3ds* roll = readTrack(node, ROLL_TRACK_TAG);
    chunk3ds* targetHeader = target ? ftkFind(target, NODE_HDR) : nullptr;
    auto* targetHdr = targetHeader ? static_cast<nodehdr3ds*>(ReadChunkData3ds(targetHeader)) : nullptr;
    track3ds* targetPos = readTrack(target, POS_TRACK_TAG);
    if (*handle)
        releaseSpotTracks(*handle);
    InitSpotlightMotion3ds(handle, keysOf(pos), keysOf(col), keysOf(hot), keysOf(fall), keysOf(roll),
                           keysOf(targetPos));
    kfspot3ds* m = *handle;
    fillHeader(header, hdr, m->name, m->parentName, m->flags1, m->flags2);
    m->targetParentName[0] = '\0';
    // Cleared before the target header is looked at, so that a missing target does not leave the
    // flags of an earlier read in a reused record.
    m->targetFlags1 = m->targetFlags2 = 0;
    if (targetHdr)
    {
        kfGetParentName(targetHeader, m->targetParentName, 22);
        m->targetFlags1 = targetHdr->flags1;
        m->targetFlags2 = targetHdr->flags2;
    }
    copyTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions), pos);
    copyTrack(track(m->colKeyCount, m->colFlags, m->colKeys, m->colors), col);
    copyTrack(track(m->hotKeyCount, m->hotFlags, m->hotKeys, m->hotspots), hot);
    copyTrack(track(m->fallKeyCount, m->fallFlags, m->fallKeys, m->falloffs), fall);
    copyTrack(track(m->rollKeyCount, m->rollFlags, m->rollKeys, m->rolls), roll);
    copyTrack(track(m->targetKeyCount, m->targetTrackFlags, m->targetKeys, m->targetPositions), targetPos);
    FreeFileChunkData3ds(header);
    FreeFileChunkData3ds(targetHeader);
    // These tags must match the ones read from the node above; a track added there has to be
    // dropped here as well.
    for (chunktag3ds tag : {POS_TRACK_TAG, COL_TRACK_TAG, HOT_TRACK_TAG, FALL_TRACK_TAG, ROLL_TRACK_TAG})
        dropTrack(node, tag);
    dropTrack(target, POS_TRACK_TAG);
}

// Same sequence as for a spotlight, with a field-of-view track in place of colour, hot-spot and
// fall-off. The target is optional here too.
void GetCameraMotion3ds(chunk3ds* node, chunk3ds* target, kfcamera3ds** handle)
{
    if (!node || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* header = nullptr;
    nodehdr3ds* hdr = headerOf(node, &header);
    if (!hdr)
        return;
    track3ds* pos = readTrack(node, POS_TRACK_TAG);
    track3ds* fov = readTrack(node, FOV_TRACK_TAG);
    track3ds* roll = readTrack(node, ROLL_TRACK_TAG);
    chunk3ds* targetHeader = target ? ftkFind(target, NODE_HDR) : nullptr;
    auto* targetHdr = targetHeader ? static_cast<nodehdr3ds*>(ReadChunkData3ds(targetHeader)) : nullptr;
    track3ds* targetPos = readTrack(target, POS_TRACK_TAG);
    if (*handle)
        releaseCameraTracks(*handle);
    InitCameraMotion3ds(handle, keysOf(pos), keysOf(fov), keysOf(roll), keysOf(targetPos));
    kfcamera3ds* m = *handle;
    fillHeader(header, hdr, m->name, m->parentName, m->flags1, m->flags2);
    m->targetParentName[0] = '\0';
    if (targetHdr)
    {
        kfGetParentName(targetHeader, m->targetParentName, 22);
        m->targetFlags1 = targetHdr->flags1;
        m->targetFlags2 = targetHdr->flags2;
    }
    copyTrack(track(m->posKeyCount, m->posFlags, m->posKeys, m->positions), pos);
    copyTrack(track(m->fovKeyCount, m->fovFlags, m->fovKeys, m->fovs), fov);
    copyTrack(track(m->rollKeyCount, m->rollFlags, m->rollKeys, m->rolls), roll);
    copyTrack(track(m->targetKeyCount, m->targetTrackFlags, m->targetKeys, m->targetPositions), targetPos);
    FreeFileChunkData3ds(header);
    FreeFileChunkData3ds(targetHeader);
    // Has to list the same tags as the readTrack calls on the node; the target's position track is
    // dropped separately.
    for (chunktag3ds tag : {POS_TRACK_TAG, FOV_TRACK_TAG, ROLL_TRACK_TAG})
        dropTrack(node, tag);
    dropTrack(target, POS_TRACK_TAG);
}

// Walks the nodes of one tag under KFDATA and compares the whole NODE_HDR name, case included. The
// first match wins. Finding nothing is not an error: *out is simply null.
void kfFindNamedAndTaggedChunk(database3ds* db, const char* name, chunktag3ds tag, chunk3ds** out)
{
    if (!db || !name || !out)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    *out = nullptr;
    // *out is cleared before this test, so a caller never sees an old pointer when an earlier
    // error stops the search.
    if (ftkPending())
        return;
    chunk3ds* kf = ftkFind(db->topChunk, KFDATA);
    if (!kf)
        return;
    for (chunk3ds* node = ftkFind(kf, tag); node; node = ftkFindNext(node->sibling, tag))
    {
        // A node without a header has no name to compare and is passed over; the search goes on
        // with its siblings.
        chunk3ds* header = ftkFindNext(node->children, NODE_HDR);
        if (!header)
            continue;
        auto* hdr = static_cast<nodehdr3ds*>(ReadChunkData3ds(header));
        // The result is kept in a variable because the name belongs to the header data, which is
        // freed on the next line whether it matched or not.
        const bool match = hdr && hdr->objName && std::strcmp(hdr->objName, name) == 0;
        FreeFileChunkData3ds(header);
        if (match)
        {
            *out = node;
            return;
        }
    }
}

unsigned int kfGetGenericNodeCount(database3ds* db, chunktag3ds tag)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return 0;
    }
    // Brings the node list up to date before the count is taken from it.
    UpdateNodeTagList3ds(db);
    // The range test protects the nodeKinds subscript below. A tag outside the range gives 0
    // without pushing an error.
    if (ftkPending() || tag < AMBIENT_NODE_TAG || tag > SPOTLIGHT_NODE_TAG)
        return 0;
    return db->nodeKinds[tag - AMBIENT_NODE_TAG].count;
}

void kfGetGenericNodeNameList(database3ds* db, chunktag3ds tag, namelist3ds** list)
{
    if (!db || !list)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // This call does more than count: it refreshes the node list and rejects tags out of range, so
    // a count above 0 means that the subscript further down is valid.
    const unsigned int count = kfGetGenericNodeCount(db, tag);
    // Done before the test for 0, so that a tag without nodes still goes through the list's
    // set-up.
    InitNameList3ds(list, 0);
    if (count == 0)
        return;
    const kindindex3ds& kind = db->nodeKinds[tag - AMBIENT_NODE_TAG];
    // Stops at the first error, in which case the list holds only the names added so far.
    for (unsigned int i = 0; i < count && !ftkPending(); ++i)
        AddToNameList3ds(list, db->nodeList->list[kind.entries[i]].name);
}

void kfAddGenericNodeXData(database3ds* db, const char* name, const char* appName, chunktag3ds tag,
                           xdata3ds* xdata)
{
    if (!db || !name || !appName || !xdata)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* node = nullptr;
    kfFindNamedAndTaggedChunk(db, name, tag, &node);
}

unsigned int GetObjectNodeCount3ds(database3ds* db)
{
    return kfGetGenericNodeCount(db, OBJECT_NODE_TAG);
}

// Omni lights are the nodes under LIGHT_NODE_TAG. Spotlights have a tag of their own and are not
// counted here.
unsigned int GetOmnilightNodeCount3ds(database3ds* db)
{
    return kfGetGenericNodeCount(db, LIGHT_NODE_TAG);
}

unsigned int GetSpotlightNodeCount3ds(database3ds* db)
{
    return kfGetGenericNodeCount(db, SPOTLIGHT_NODE_TAG);
}

unsigned int GetCameraNodeCount3ds(database3ds* db)
{
    return kfGetGenericNodeCount(db, CAMERA_NODE_TAG);
}

void GetObjectNodeNameList3ds(database3ds* db, namelist3ds** list)
{
    kfGetGenericNodeNameList(db, OBJECT_NODE_TAG, list);
}

void GetOmnilightNodeNameList3ds(database3ds* db, namelist3ds** list)
{
    kfGetGenericNodeNameList(db, LIGHT_NODE_TAG, list);
}

void GetSpotlightNodeNameList3ds(database3ds* db, namelist3ds** list)
{
    kfGetGenericNodeNameList(db, SPOTLIGHT_NODE_TAG, list);
}

void GetCameraNodeNameList3ds(database3ds* db, namelist3ds** list)
{
    kfGetGenericNodeNameList(db, CAMERA_NODE_TAG, list);
}

// An unknown name leaves *motion as it was. The node is found through FindNodeTagByNameAndType3ds,
// not through kfFindNamedAndTaggedChunk, which compares the NODE_HDR name alone.
void GetObjectMotionByName3ds(database3ds* db, const char* name, kfmesh3ds** motion)
{
    if (!db || !name || !motion)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (chunk3ds* node = FindNodeTagByNameAndType3ds(db, name, OBJECT_NODE_TAG))
        GetObjectMotion3ds(node, motion);
}

// Reads exactly the node at the index. The light and camera versions go through firstNamesake
// instead and may return an earlier node of the same name.
void GetObjectMotionByIndex3ds(database3ds* db, uint32_t index, kfmesh3ds** motion)
{
    if (!motion)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!checkDb(db))
        return;
    chunk3ds* node = FindNodeTagByIndexAndType3ds(db, index, OBJECT_NODE_TAG);
    if (node && !ftkPending())
        GetObjectMotion3ds(node, motion);
}

void GetOmnilightMotionByName3ds(database3ds* db, const char* name, kfomni3ds** motion)
{
    if (!db || !name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* node = nullptr;
    // If no node matches, the function ends with *motion unchanged and pushes no error itself.
    kfFindNamedAndTaggedChunk(db, name, LIGHT_NODE_TAG, &node);
    if (node)
        GetOmnilightMotion3ds(node, motion);
}

// The index selects a name, and the first omni light with that name is read. This gives the same
// node as a look-up by that name.
void GetOmnilightMotionByIndex3ds(database3ds* db, uint32_t index, kfomni3ds** motion)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    const char* name = nullptr;
    if (chunk3ds* node = firstNamesake(db, index, LIGHT_NODE_TAG, &name))
        GetOmnilightMotion3ds(node, motion);
}

void GetSpotlightMotionByName3ds(database3ds* db, const char* name, kfspot3ds** motion)
{
    if (!db || !name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!checkDb(db))
        return;
    chunk3ds* node = nullptr;
    kfFindNamedAndTaggedChunk(db, name, SPOTLIGHT_NODE_TAG, &node);
    if (!node)
        return;
    // A spotlight and its target are separate nodes tied together by an equal name. The pointer
    // stays null if there is no such target, which GetSpotlightMotion3ds accepts.
    chunk3ds* target = nullptr;
    kfFindNamedAndTaggedChunk(db, name, L_TARGET_NODE_TAG, &target);
    GetSpotlightMotion3ds(node, target, motion);
}

void GetSpotlightMotionByIndex3ds(database3ds* db, uint32_t index, kfspot3ds** motion)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    const char* name = nullptr;
    // The node comes by name as well, so light and target are each the first of that name, the
    // same pair that the look-up by name reads.
    chunk3ds* node = firstNamesake(db, index, SPOTLIGHT_NODE_TAG, &name);
    if (!node)
        return;
    // A spotlight without a target node is read with a null target, as by name.
    chunk3ds* target = FindNodeTagByNameAndType3ds(db, name, L_TARGET_NODE_TAG);
    GetSpotlightMotion3ds(node, target, motion);
}

void GetCameraMotionByName3ds(database3ds* db, const char* name, kfcamera3ds** motion)
{
    if (!db || !name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!checkDb(db))
        return;
    chunk3ds* node = nullptr;
    kfFindNamedAndTaggedChunk(db, name, CAMERA_NODE_TAG, &node);
    if (!node)
        return;
    // Camera targets have their own tag, TARGET_NODE_TAG, as opposed to L_TARGET_NODE_TAG for
    // spotlights; the pairing by name is the same.
    chunk3ds* target = nullptr;
    kfFindNamedAndTaggedChunk(db, name, TARGET_NODE_TAG, &target);
    GetCameraMotion3ds(node, target, motion);
}

void GetCameraMotionByIndex3ds(database3ds* db, uint32_t index, kfcamera3ds** motion)
{
    if (!db)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    const char* name = nullptr;
    chunk3ds* node = firstNamesake(db, index, CAMERA_NODE_TAG, &name);
    if (!node)
        return;
    chunk3ds* target = FindNodeTagByNameAndType3ds(db, name, TARGET_NODE_TAG);
    GetCameraMotion3ds(node, target, motion);
}

// The Delete functions only add the node tag of their kind. Arguments are passed on unchecked to
// the shared node functions.
void DeleteObjectMotionByIndex3ds(database3ds* db, uint32_t index)
{
    DeleteNodeTagByIndexAndType3ds(db, index, OBJECT_NODE_TAG);
}

void DeleteObjectMotionByName3ds(database3ds* db, const char* name)
{
    DeleteNodeTagByNameAndType3ds(db, name, OBJECT_NODE_TAG);
}

void DeleteOmnilightMotionByIndex3ds(database3ds* db, uint32_t index)
{
    DeleteNodeTagByIndexAndType3ds(db, index, LIGHT_NODE_TAG);
}

void DeleteOmnilightMotionByName3ds(database3ds* db, const char* name)
{
    DeleteNodeTagByNameAndType3ds(db, name, LIGHT_NODE_TAG);
}

void DeleteSpotlightMotionByIndex3ds(database3ds* db, uint32_t index)
{
    DeleteNodeTagByIndexAndType3ds(db, index, SPOTLIGHT_NODE_TAG);
}

void DeleteSpotlightMotionByName3ds(database3ds* db, const char* name)
{
    DeleteNodeTagByNameAndType3ds(db, name, SPOTLIGHT_NODE_TAG);
}

void DeleteCameraMotionByIndex3ds(database3ds* db, uint32_t index)
{
    DeleteNodeTagByIndexAndType3ds(db, index, CAMERA_NODE_TAG);
}

void DeleteCameraMotionByName3ds(database3ds* db, const char* name)
{
    DeleteNodeTagByNameAndType3ds(db, name, CAMERA_NODE_TAG);
}

// The destination comes before the source in all the Copy functions. An index refers to the nodes
// of this one tag, not to the whole node list.
void CopyObjectMotionByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    CopyNodeTagByIndexAndType3ds(destination, source, index, OBJECT_NODE_TAG);
}

void CopyObjectMotionByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    CopyNodeTagByNameAndType3ds(destination, source, name, OBJECT_NODE_TAG);
}

void CopyOmnilightMotionByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    CopyNodeTagByIndexAndType3ds(destination, source, index, LIGHT_NODE_TAG);
}

void CopyOmnilightMotionByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    CopyNodeTagByNameAndType3ds(destination, source, name, LIGHT_NODE_TAG);
}

void CopySpotlightMotionByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    CopyNodeTagByIndexAndType3ds(destination, source, index, SPOTLIGHT_NODE_TAG);
}

void CopySpotlightMotionByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    CopyNodeTagByNameAndType3ds(destination, source, name, SPOTLIGHT_NODE_TAG);
}

void CopyCameraMotionByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    CopyNodeTagByIndexAndType3ds(destination, source, index, CAMERA_NODE_TAG);
}

void CopyCameraMotionByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    CopyNodeTagByNameAndType3ds(destination, source, name, CAMERA_NODE_TAG);
}

// Writes only the fields whose chunks exist and can be read; the others keep what the caller put
// there. Set defaults first, as GetKfSets3ds does through InitKfSets3ds.
void GetKeyInfo3ds(database3ds* db, kfkeyinfo3ds* info)
{
    if (!db || !info)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // kfSection uses topChunk without a test, so a database without one is turned away here.
    if (!db->topChunk)
    {
        PushErrList3ds(ERR_INVALID_DATABASE);
        return;
    }
    chunk3ds* kf = kfSection(db);
    if (ftkPending())
        return;
    if (chunk3ds* header = ftkFindNext(kf->children, KFHDR))
    {
        auto* hdr = static_cast<kfhdr3ds*>(ReadChunkData3ds(header));
        if (ftkPending())
            return;
        if (hdr)
            info->length = static_cast<uint32_t>(hdr->animLength);
    }
    if (chunk3ds* current = ftkFindNext(kf->children, KFCURTIME))
        if (auto* value = static_cast<long3ds*>(ReadChunkData3ds(current)))
            info->currentFrame = static_cast<uint32_t>(value->value);
}

// Without a KFSEG chunk the segment is left untouched, the use field included. With one, use
// becomes 1 and both frame numbers are replaced.
void GetKfSegment3ds(database3ds* db, kfsegment3ds* segment)
{
    if (!db || !segment)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!db->topChunk)
    {
        PushErrList3ds(ERR_INVALID_DATABASE);
        return;
    }
    chunk3ds* kf = kfSection(db);
    if (ftkPending())
        return;
    if (chunk3ds* seg = ftkFindNext(kf->children, KFSEG))
    {
        auto* value = static_cast<kfseg3ds*>(ReadChunkData3ds(seg));
        if (ftkPending() || !value)
            return;
        segment->use = 1;
        segment->begin = static_cast<uint32_t>(value->first);
        segment->end = static_cast<uint32_t>(value->last);
    }
}

// Resets an existing record as well as a new one. Nothing is lost by overwriting it, since the
// record holds plain values and owns no arrays.
void InitKfSets3ds(kfsets3ds** sets)
{
    if (!sets)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    kfsets3ds* s = makeRecord(sets);
    // Length 30 with current frame 0, then a segment that is not in use and runs from 0 to 30.
    s->keyInfo = kfkeyinfo3ds{30, 0};
    s->segment = kfsegment3ds{0, 0, 30};
}

void ReleaseKfSets3ds(kfsets3ds** sets)
{
    if (!sets || !*sets)
        return;
    sm_free(*sets);
    *sets = nullptr;
}

void GetKfSets3ds(database3ds* db, kfsets3ds** sets)
{
    if (!db || !sets)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!checkDb(db))
        return;
    // The defaults must come first because the two reads below skip what the database lacks. With
    // a KFHDR length of 100 and neither KFCURTIME nor KFSEG, the result is length 100, frame 0 and
    // an unused segment from 0 to 30.
    InitKfSets3ds(sets);
    GetKeyInfo3ds(db, &(*sets)->keyInfo);
    if (!ftkPending())
        GetKfSegment3ds(db, &(*sets)->segment);
}

void CopyKfSets3ds(database3ds* destination, database3ds* source)
{
    // Only these three settings tags are handed over; the node tags are not among them, as motions
    // have their own Copy functions.
    static const chunktag3ds kTags[] = {KFHDR, KFCURTIME, KFSEG};
    if (!destination || !source)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!checkDb(source) || !checkDb(destination))
        return;
    // Looked up directly and not through kfSection, so the source does not gain a KFDATA section.
    // If it has none, the destination stays as it is.
    chunk3ds* from = ftkFindNext(source->topChunk->children, KFDATA);
    if (!from)
        return;
    ReplaceChildCopies3ds(destination->topChunk, KFDATA, true, from, kTags, sizeof kTags / sizeof kTags[0]);
    destination->nodeListDirty = true;
}

} // namespace diviva
