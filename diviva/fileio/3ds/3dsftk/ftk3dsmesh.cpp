/*
 * Reads mesh objects out of a 3DS chunk tree into mesh3ds records, sizes and frees the arrays of
 * those records, and reads the scene-wide mesh settings. A mesh read copies the named object's
 * chunks, moves the decoded arrays from the copy into the record and then releases the copy. The
 * record's `sized` entries hold the length of each array, which lets a later resize keep old
 * entries and clear just the added ones, so they must be updated together with the arrays. An
 * element count has to be set before its array is sized. Counting, naming, deleting and copying of
 * meshes, lights and cameras go to shared helpers that select by object kind, chunk tag or name.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dsmesh.h"

#include "diviva/fileio/3ds/3dsftk/ftk3dswalkimpl.h"

#include <cstring>

namespace diviva
{

const point3ds DefPoint3ds = {0, 0, 0};
const textvert3ds DefTextVert3ds = {0, 0};
// Unlike the zero defaults above, a new face starts as 0, 1, 2, 0, so zeroed memory alone would
// not do and sizeArray has to copy the element in.
const face3ds DefFace3ds = {0, 1, 2, 0};
const matgroup3ds DefObjMat3ds = {{}, 0, nullptr};

namespace
{
// Looks along the parent's direct children. The result is stored as 0 or 1 in the flag fields of a
// mesh, where the mere presence of a chunk is the value.
bool hasChild(chunk3ds* parent, chunktag3ds tag)
{
    return ftkFindNext(parent->children, tag) != nullptr;
}

// Resizes an array of `count` elements, zeroing the entries it adds; a new one
// is filled with the default element.
void* sizeArray(void* array, size_t oldCount, size_t count, size_t size, const void* element)
{
    if (array)
    {
        void* grown = sm_realloc(__FILE__, __LINE__, array, count * size);
        // Resizing keeps the old entries and clears just the tail: going from 4 to 6 entries of 4
        // bytes clears 8 bytes from offset 16. Added entries are zero here, not the default
        // element. When the array shrinks there is nothing to clear.
        if (count > oldCount)
            std::memset(static_cast<char*>(grown) + oldCount * size, 0, (count - oldCount) * size);
        return grown;
    }
    void* made = sm_calloc(__FILE__, __LINE__, count, size);
    // A null element means that the zeros from the allocation are already the wanted default, as
    // for smoothing groups, procedural bytes and vertex flags.
    if (element)
        for (size_t i = 0; i < count; ++i)
            std::memcpy(static_cast<char*>(made) + i * size, element, size);
    return made;
}

// Clears the whole mapping first, then sets the values that must not be zero. These stay in force
// when a mesh has no MESH_TEXTURE_INFO chunk.
void setMapDefaults(meshmapping3ds& map)
{
    map = meshmapping3ds{};
    map.tileU = map.tileV = 1.0f;
    map.scale = 1.0f;
    map.matrix[0] = map.matrix[4] = 1.0f;
    map.planarWidth = map.planarHeight = map.cylinderHeight = 1.0f;
}

// Divides by 256, so 128 becomes 0.5 and 255 becomes 0.99609375; the result stays below 1.
float colorByte(unsigned char value)
{
    return static_cast<float>(value) / 256.0f;
}

// Shared by the mesh, light and camera name lists; names come out in the order of the kind's index
// entries.
void fillNameList(database3ds* db, namelist3ds** list, objkind3ds kind)
{
    if (!db || !list)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    const unsigned int count = CountNamedObjectsOfKind3ds(db, kind);
    InitNameList3ds(list, 0);
    for (unsigned int i = 0; i < count && !ftkPending(); ++i)
    {
        // The kind index holds positions in objList and not names, so each name takes two lookups.
        const kindindex3ds& k = db->objKinds[kind];
        AddToNameList3ds(list, db->objList->list[k.entries[i]].name);
    }
}

} // namespace

// `width` is the full size of the target with its terminator, so at most width - 1 characters are
// kept: a 14-character name copied with width 11 keeps 10 and gets its terminator at position 10.
// A null source gives an empty string. The two buffers must not overlap, because memcpy does the
// copying.
void CopyName3ds(char* target, unsigned int width, const char* source)
{
    if (!target || width == 0)
        return;
    size_t length = source ? std::strlen(source) : 0;
    if (length > width - 1)
        length = width - 1;
    if (length)
        std::memcpy(target, source, length);
    target[length] = '\0';
}

namespace
{
// One array of a mesh record with the count it is sized to.
struct MeshField
{
    // Address of the pointer inside the record, so that a resized array can be stored back through
    // it.
    void** array;
    uint32_t count;
    size_t size;
    // Default for the entries of a newly made array, or null when zeros will do.
    const void* element;
};

// Maps a bit number to its array. The case numbers must agree with the kMesh...3ds masks, since
// callers test `1u << bit` against such masks and hand the same value to RelMeshObjField3ds.
// Smoothing groups take their length from faceCount, and vertex flags from vertexCount.
MeshField fieldOf(mesh3ds* mesh, unsigned int bit)
{
    switch (bit)
    {
    case 0: return {reinterpret_cast<void**>(&mesh->vertices), mesh->vertexCount, sizeof(point3ds), &DefPoint3ds};
    case 1:
        return {reinterpret_cast<void**>(&mesh->texVertices), mesh->texVertexCount, sizeof(textvert3ds),
                &DefTextVert3ds};
    case 2: return {reinterpret_cast<void**>(&mesh->faces), mesh->faceCount, sizeof(face3ds), &DefFace3ds};
    case 3:
        return {reinterpret_cast<void**>(&mesh->materialGroups), mesh->materialGroupCount, sizeof(matgroup3ds),
                &DefObjMat3ds};
    case 4: return {reinterpret_cast<void**>(&mesh->smoothGroups), mesh->faceCount, sizeof(uint32_t), nullptr};
    case 5: return {reinterpret_cast<void**>(&mesh->procData), mesh->procDataSize, 1, nullptr};
    default: return {reinterpret_cast<void**>(&mesh->vertexFlags), mesh->vertexCount, sizeof(uint16_t), nullptr};
    }
}

// After arrays were taken over from chunk data, each holds its count.
void noteSizes(mesh3ds* mesh)
{
    for (unsigned int bit = 0; bit < 7; ++bit)
    {
        const MeshField field = fieldOf(mesh, bit);
        mesh->sized[bit] = *field.array ? field.count : 0;
    }
    // Flags taken from a chunk have their own count, which may differ from vertexCount. With 8
    // vertices and 5 flags, 5 is noted here, so a later InitMeshObjField3ds grows the array to 8
    // and clears entries 5 to 7.
    mesh->sized[6] = mesh->vertexFlags ? mesh->vertexFlagCount : 0;
}
} // namespace

// Brings each selected array to the length given by the counts in the record, so the caller sets
// those counts first. An existing array is resized with its contents kept; a missing one is made
// and filled with its default.
void InitMeshObjField3ds(mesh3ds* mesh, uint16_t fields)
{
    if (!mesh)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    for (unsigned int bit = 0; bit < 7; ++bit)
    {
        if (!(fields & (1u << bit)))
            continue;
        const MeshField field = fieldOf(mesh, bit);
        // An array with no elements is represented by a null pointer, so a count of zero releases
        // it instead of asking for an allocation of zero bytes.
        if (field.count == 0)
        {
            RelMeshObjField3ds(mesh, static_cast<uint16_t>(1u << bit));
            continue;
        }
        *field.array = sizeArray(*field.array, *field.array ? mesh->sized[bit] : 0, field.count, field.size,
                                 field.element);
        // The next resize takes this as the old length; a stale value would clear entries in use
        // or leave added ones uncleared.
        mesh->sized[bit] = field.count;
    }
}

// Frees the selected arrays and sets their pointers to null but leaves the element counts alone,
// so a caller that keeps the record has to reset or refill the counts itself.
void RelMeshObjField3ds(mesh3ds* mesh, uint16_t fields)
{
    if (!mesh)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // Takes the pointer by reference, so the field in the record is nulled and not just a local
    // copy.
    auto release = [](auto*& array) {
        sm_free(array);
        array = nullptr;
    };
    if (fields & kMeshVertices3ds)
        release(mesh->vertices);
    if (fields & kMeshTexVertices3ds)
        release(mesh->texVertices);
    if (fields & kMeshFaces3ds)
        release(mesh->faces);
    if (fields & kMeshMatGroups3ds)
    {
        // Each group owns its face list, which has to go before the array that holds the pointers
        // to it. The loop relies on materialGroupCount still describing the array at this point.
        if (mesh->materialGroups)
            for (uint16_t i = 0; i < mesh->materialGroupCount; ++i)
                release(mesh->materialGroups[i].faces);
        release(mesh->materialGroups);
    }
    if (fields & kMeshSmoothGroups3ds)
        release(mesh->smoothGroups);
    if (fields & kMeshProcData3ds)
        release(mesh->procData);
    if (fields & kMeshVertexFlags3ds)
        release(mesh->vertexFlags);
    // A released array has length zero, so a later InitMeshObjField3ds makes a new one with
    // default elements.
    for (unsigned int bit = 0; bit < 7; ++bit)
        if (fields & (1u << bit))
            mesh->sized[bit] = 0;
}

// A null handle or an empty record is accepted quietly, without an entry in the error list. The
// caller's pointer is null afterwards.
void RelMeshObj3ds(mesh3ds** mesh)
{
    if (!mesh || !*mesh)
        return;
    RelMeshObjField3ds(*mesh, kMeshAllFields3ds);
    sm_free(*mesh);
    *mesh = nullptr;
}

// Resets the record and gives it vertex and face arrays of the wanted lengths; `extras` takes the
// same masks as InitMeshObjField3ds for optional arrays. A record passed in is reused, and its
// vertex and face arrays are resized rather than made anew. On an early return the caller still
// holds the partly set up record and has to release it.
void InitMeshObj3ds(mesh3ds** handle, uint16_t vertexCount, uint16_t faceCount, uint16_t extras)
{
    if (!handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!*handle)
        *handle = static_cast<mesh3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(mesh3ds)));
    mesh3ds* mesh = *handle;
    mesh->name[0] = '\0';
    mesh->hidden = mesh->lofterVisible = mesh->matte = mesh->noCastShadows = 0;
    mesh->fastDisplay = mesh->noReceiveShadows = mesh->frozen = 0;
    mesh->vertexFlagCount = 0;
    mesh->texVertexCount = 0;
    mesh->useMapInfo = 0;
    setMapDefaults(mesh->mapInfo);
    std::memset(mesh->localMatrix, 0, sizeof mesh->localMatrix);
    mesh->useBoxMap = 0;
    std::memset(mesh->boxMap, 0, sizeof mesh->boxMap);
    mesh->meshColor = 0;
    mesh->materialGroupCount = 0;
    mesh->procDataSize = 0;
    mesh->procName[0] = '\0';
    // Both counts must be in place before the next call, which derives the array lengths from
    // them. With zero counts, as GetMeshEntryChunk3ds passes, that call releases the two arrays.
    mesh->vertexCount = vertexCount;
    mesh->faceCount = faceCount;
    InitMeshObjField3ds(mesh, kMeshVertices3ds | kMeshFaces3ds);
    if (ftkPending())
        return;
    // Optional texture vertices and vertex flags are made one per vertex, so both take vertexCount
    // as their count.
    if (extras & kMeshTexVertices3ds)
    {
        mesh->texVertexCount = vertexCount;
        InitMeshObjField3ds(mesh, kMeshTexVertices3ds);
        if (ftkPending())
            return;
    }
    if (extras & kMeshVertexFlags3ds)
    {
        mesh->vertexFlagCount = vertexCount;
        InitMeshObjField3ds(mesh, kMeshVertexFlags3ds);
        if (ftkPending())
            return;
    }
    // Needs no count of its own, because the length follows faceCount, set above.
    if (extras & kMeshSmoothGroups3ds)
        InitMeshObjField3ds(mesh, kMeshSmoothGroups3ds);
}

// Counts the first match and those after it in the sibling chain. readFaces passes the first group
// itself rather than its parent, so the lookup has to accept the chunk it is given as a match.
uint16_t GetMeshMatCount3ds(chunk3ds* chunk)
{
    uint16_t count = 0;
    for (chunk3ds* c = ftkFind(chunk, MSH_MAT_GROUP); c; c = ftkFindNext(c->sibling, MSH_MAT_GROUP))
        ++count;
    return count;
}

namespace
{
// Reads the FACE_ARRAY of a copy: faces, material groups, smoothing groups and box map.
void readFaces(chunk3ds* faceChunk, mesh3ds* mesh)
{
    auto* faces = static_cast<facearray3ds*>(ReadChunkData3ds(faceChunk));
    if (!faces)
        return;
    // The release needs the old materialGroupCount to reach the face list of each group, so the
    // count is reset only afterwards. Smoothing groups go as well, since their length is tied to
    // the old faceCount.
    RelMeshObjField3ds(mesh, kMeshFaces3ds | kMeshSmoothGroups3ds | kMeshMatGroups3ds);
    mesh->materialGroupCount = 0;
    mesh->faceCount = faces->count;
    mesh->faces = faces->faces;
    // The record now owns the array; clearing the chunk's pointer keeps the later release of the
    // chunk copy from freeing it a second time.
    faces->faces = nullptr;
    if (!faceChunk->children)
        return;
    if (chunk3ds* firstGroup = ftkFind(faceChunk, MSH_MAT_GROUP))
    {
        const uint16_t count = GetMeshMatCount3ds(firstGroup);
        mesh->materialGroupCount = count;
        // Zeroed entries matter here: a group whose data cannot be read is skipped below but keeps
        // its place, with an empty name, no faces and a null pointer that can still be released.
        mesh->materialGroups = static_cast<matgroup3ds*>(sm_calloc(__FILE__, __LINE__, count, sizeof(matgroup3ds)));
        uint16_t i = 0;
        for (chunk3ds* c = firstGroup; c && i < count; c = ftkFindNext(c->sibling, MSH_MAT_GROUP), ++i)
        {
            auto* group = static_cast<mshmatgroup3ds*>(ReadChunkData3ds(c));
            if (!group)
                continue;
            CopyName3ds(mesh->materialGroups[i].name, 17, group->matName);
            mesh->materialGroups[i].faceCount = group->count;
            mesh->materialGroups[i].faces = group->faces;
            // Ownership of the face list moves to the record, as with the face array above.
            group->faces = nullptr;
            group->count = 0;
        }
    }
    if (chunk3ds* smooth = ftkFindNext(faceChunk->children, SMOOTH_GROUP))
    {
        auto* groups = static_cast<smoothgroup3ds*>(ReadChunkData3ds(smooth));
        // One value per face whatever the chunk holds: missing values are 0.
        if (groups && mesh->faceCount > 0)
        {
            mesh->smoothGroups = static_cast<uint32_t*>(
                sm_calloc(__FILE__, __LINE__, mesh->faceCount, sizeof(uint32_t)));
            // Copies no more than both sides hold: 10 values for 12 faces leave the last two at 0,
            // and of 20 values for 12 faces the first 12 are kept.
            const uint16_t kept = groups->count < mesh->faceCount ? groups->count : mesh->faceCount;
            if (kept && groups->groups)
                std::memcpy(mesh->smoothGroups, groups->groups, sizeof(uint32_t) * kept);
        }
    }
    if (chunk3ds* boxChunk = ftkFindNext(faceChunk->children, MSH_BOXMAP))
    {
        auto* box = static_cast<mshboxmap3ds*>(ReadChunkData3ds(boxChunk));
        if (box)
            for (unsigned int i = 0; i < 6; ++i)
                if (box->matNames[i])
                    CopyName3ds(mesh->boxMap[i], 17, box->matNames[i]);
        mesh->useBoxMap = 1;
    }
}
} // namespace

// Fills a mesh record from a named object, making the record if the handle is empty. Chunks may
// come in any order, as each child is handled by its tag, and values without a chunk keep the
// defaults from InitMeshObj3ds.
void GetMeshEntryChunk3ds(chunk3ds* namedObject, mesh3ds** handle)
{
    if (!namedObject || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // Checked before the record is touched, so a light or camera passed by mistake leaves an
    // existing mesh as it was. It also means that the lookup of N_TRI_OBJECT in the copy below has
    // something to find.
    if (!hasChild(namedObject, N_TRI_OBJECT))
    {
        PushErrList3ds(ERR_WRONG_OBJECT);
        return;
    }
    // A reused record gives up all its arrays before it is filled again.
    if (*handle)
    {
        // Has to come before InitMeshObj3ds, which sets materialGroupCount to 0; the release needs
        // the old count to free the face list of each group.
        RelMeshObjField3ds(*handle, kMeshAllFields3ds);
        (*handle)->vertexCount = (*handle)->faceCount = 0;
    }
    InitMeshObj3ds(handle, 0, 0, 0);
    mesh3ds* mesh = *handle;
    chunk3ds* copy = nullptr;
    // The arrays decoded below are moved out of their chunks. Doing that on a copy leaves the
    // database's own chunk data intact for later reads.
    CopyChunk3ds(namedObject, &copy);
    if (ftkPending())
    {
        ReleaseChunk3ds(&copy);
        return;
    }
    if (auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(copy)))
        CopyName3ds(mesh->name, 11, name->value);
    chunk3ds* tri = ftkFindNext(copy->children, N_TRI_OBJECT);
    for (chunk3ds* c = tri->children; c; c = c->sibling)
    {
        switch (c->tag)
        {
        case POINT_ARRAY:
            if (auto* points = static_cast<pointarray3ds*>(ReadChunkData3ds(c)))
            {
                // Each array case follows the same steps: release what the record holds, take the
                // count and pointer, then null the chunk's pointer so that the array has one
                // owner.
                RelMeshObjField3ds(mesh, kMeshVertices3ds);
                mesh->vertexCount = points->count;
                mesh->vertices = points->points;
                points->points = nullptr;
            }
            break;
        case POINT_FLAG_ARRAY:
            if (auto* flags = static_cast<pointflagarray3ds*>(ReadChunkData3ds(c)))
            {
                // The flags keep their own count, separate from vertexCount; noteSizes later
                // records that count as the array's length.
                RelMeshObjField3ds(mesh, kMeshVertexFlags3ds);
                mesh->vertexFlagCount = flags->count;
                mesh->vertexFlags = reinterpret_cast<uint16_t*>(flags->flags);
                flags->flags = nullptr;
            }
            break;
        case TEX_VERTS:
            if (auto* verts = static_cast<texverts3ds*>(ReadChunkData3ds(c)))
            {
                RelMeshObjField3ds(mesh, kMeshTexVertices3ds);
                mesh->texVertexCount = verts->count;
                mesh->texVertices = verts->verts;
                verts->verts = nullptr;
            }
            break;
        case FACE_ARRAY:
            readFaces(c, mesh);
            break;
        case MESH_MATRIX:
            if (auto* matrix = static_cast<meshmatrix3ds*>(ReadChunkData3ds(c)))
                std::memcpy(mesh->localMatrix, matrix->xmatrix, sizeof mesh->localMatrix);
            break;
        case MESH_COLOR:
            if (auto* color = static_cast<byte3ds*>(ReadChunkData3ds(c)))
                mesh->meshColor = color->value;
            break;
        case MESH_TEXTURE_INFO:
            if (auto* info = static_cast<meshtextureinfo3ds*>(ReadChunkData3ds(c)))
            {
                // Set only when the chunk's data was read, which tells real mapping values from
                // the defaults already in mapInfo.
                mesh->useMapInfo = 1;
                meshmapping3ds& map = mesh->mapInfo;
                map.mapType = info->mapType;
                map.tileU = info->tileU;
                map.tileV = info->tileV;
                map.center = info->center;
                map.scale = info->scale;
                std::memcpy(map.matrix, info->matrix, sizeof map.matrix);
                map.planarWidth = info->planarWidth;
                map.planarHeight = info->planarHeight;
                map.cylinderHeight = info->cylinderHeight;
            }
            break;
        case PROC_NAME:
            if (auto* name = static_cast<chunkstring3ds*>(ReadChunkData3ds(c)))
                CopyName3ds(mesh->procName, 13, name->value);
            break;
        case PROC_DATA:
            if (auto* bytes = static_cast<chunkbytes3ds*>(ReadChunkData3ds(c)))
            {
                RelMeshObjField3ds(mesh, kMeshProcData3ds);
                mesh->procDataSize = bytes->size;
                mesh->procData = bytes->data;
                bytes->data = nullptr;
                bytes->size = 0;
            }
            break;
        default:
            break;
        }
    }
    // These switches are children of the named object, beside N_TRI_OBJECT and not inside it, so
    // they are looked up from the top of the copy.
    mesh->hidden = hasChild(copy, OBJ_HIDDEN);
    mesh->lofterVisible = hasChild(copy, OBJ_VIS_LOFTER);
    mesh->noCastShadows = hasChild(copy, OBJ_DOESNT_CAST);
    mesh->matte = hasChild(copy, OBJ_MATTE);
    mesh->fastDisplay = hasChild(copy, OBJ_FAST);
    mesh->frozen = hasChild(copy, OBJ_FROZEN);
    mesh->noReceiveShadows = hasChild(copy, OBJ_DONT_RCVSHADOW);
    mesh->procedural = hasChild(copy, OBJ_PROCEDURAL);
    // Must run after the loop, when counts and arrays are final; otherwise a later resize would
    // work from wrong old lengths.
    noteSizes(mesh);
    // The arrays taken over are no longer reachable from the copy, so this frees the chunks and
    // leaves the record's data alone.
    ReleaseChunk3ds(&copy);
}

// Gives 0 while ftkPending() holds, so a caller looping up to this count does nothing after an
// error.
unsigned int GetMeshCount3ds(database3ds* db)
{
    const unsigned int count = CountNamedObjectsOfKind3ds(db, kObjMesh3ds);
    return ftkPending() ? 0 : count;
}

void GetMeshNameList3ds(database3ds* db, namelist3ds** list)
{
    fillNameList(db, list, kObjMesh3ds);
}

// The index counts within the mesh kind, not among all named objects. If no object is found, the
// record is not filled.
void GetMeshByIndex3ds(database3ds* db, uint32_t index, mesh3ds** mesh)
{
    if (!ftkCheckRead(db, mesh))
        return;
    if (chunk3ds* object = FindNamedObjectOfKind3ds(db, kObjMesh3ds, index))
        GetMeshEntryChunk3ds(object, mesh);
}

void GetMeshByName3ds(database3ds* db, const char* name, mesh3ds** mesh)
{
    if (!name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!ftkCheckRead(db, mesh))
        return;
    chunk3ds* object = FindNamedObjectByName3ds(db, name);
    // A name may belong to a light or camera, so the object is read only if it contains
    // N_TRI_OBJECT. Otherwise the call returns without pushing an error of its own, and the record
    // stays unfilled.
    if (object && ftkFind(object, N_TRI_OBJECT))
        GetMeshEntryChunk3ds(object, mesh);
}

void DeleteMeshByIndex3ds(database3ds* db, uint32_t index)
{
    DeleteChunkTypeByIndex3ds(db, N_TRI_OBJECT, index);
}

// The name alone picks the object; unlike the deletion by index, no tag limits it to meshes.
void DeleteMeshByName3ds(database3ds* db, const char* name)
{
    DeleteNamedObjectByName3ds(db, name);
}

void CopyMeshByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    CopyNamedObjectByIndex3ds(destination, source, N_TRI_OBJECT, index);
}

void CopyMeshByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    CopyNamedObjectByName3ds(destination, source, name);
}

// Allocates the settings only when the pointer is null; a reused record has every field set below
// overwritten.
void InitMeshSet3ds(meshset3ds** settings)
{
    if (!settings)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!*settings)
        *settings = static_cast<meshset3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(meshset3ds)));
    meshset3ds* s = *settings;
    s->masterScale = 1.0f;
    s->shadowBias = 1.0f;
    s->rayBias = 1.0f;
    s->shadowMapSize = 512;
    s->shadowFilter = 3.0f;
    s->ambientLight = fcolor3ds{0.39216f, 0.39216f, 0.39216f};
    s->objectConstants = point3ds{0, 0, 0};
}

// Starts from the defaults and overwrites those for which MDATA has a readable chunk. Without an
// MDATA chunk it returns before the defaults are set, so `*settings` stays as the caller passed it
// and may still be null.
void GetMeshSet3ds(database3ds* db, meshset3ds** settings)
{
    if (!db || !settings)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    chunk3ds* mdata = ftkFind(db->topChunk, MDATA);
    if (!mdata)
        return;
    InitMeshSet3ds(settings);
    meshset3ds* s = *settings;
    // Looks up one float setting; `out` keeps its default if the chunk is absent or gives no data.
    auto floatOf = [&](chunktag3ds tag, float& out) {
        if (chunk3ds* c = ftkFindNext(mdata->children, tag))
        {
            if (auto* value = static_cast<float3ds*>(ReadChunkData3ds(c)))
                out = value->value;
            // These chunks belong to the database and not to a copy, so the decoded data is
            // dropped once the value has been taken.
            FreeFileChunkData3ds(c);
        }
    };
    floatOf(MASTER_SCALE, s->masterScale);
    floatOf(LO_SHADOW_BIAS, s->shadowBias);
    floatOf(RAY_BIAS, s->rayBias);
    if (chunk3ds* c = ftkFindNext(mdata->children, SHADOW_MAP_SIZE))
    {
        if (auto* value = static_cast<short3ds*>(ReadChunkData3ds(c)))
            s->shadowMapSize = value->value;
        FreeFileChunkData3ds(c);
    }
    floatOf(SHADOW_FILTER, s->shadowFilter);
    if (chunk3ds* ambient = ftkFindNext(mdata->children, AMBIENT_LIGHT))
    {
        // Prefers the float form and looks at the byte form only if no float chunk exists; a float
        // chunk that gives no data does not lead to the byte one.
        auto takeColor = [&](chunktag3ds floatTag, chunktag3ds byteTag) {
            if (chunk3ds* c = ftkFind(ambient, floatTag))
            {
                if (auto* color = static_cast<colorf3ds*>(ReadChunkData3ds(c)))
                    s->ambientLight = fcolor3ds{color->red, color->green, color->blue};
                FreeFileChunkData3ds(c);
            }
            else if (chunk3ds* b = ftkFind(ambient, byteTag))
            {
                if (auto* color = static_cast<color24_3ds*>(ReadChunkData3ds(b)))
                    s->ambientLight = fcolor3ds{colorByte(color->red), colorByte(color->green), colorByte(color->blue)};
                FreeFileChunkData3ds(b);
            }
        };
        takeColor(COLOR_F, COLOR_24);
        // Runs second so that a linear colour, when there is one, replaces the plain one: a
        // COLOR_24 of 128 per channel gives 0.5, and a LIN_COLOR_F of 0.25 then overrides it.
        takeColor(LIN_COLOR_F, LIN_COLOR_24);
    }
    if (chunk3ds* c = ftkFindNext(mdata->children, O_CONSTS))
    {
        // Copies the point by value, because the chunk data it lies in is released right after.
        if (auto* point = static_cast<point3ds*>(ReadChunkData3ds(c)))
            s->objectConstants = *point;
        FreeFileChunkData3ds(c);
    }
}

void ReleaseMeshSet3ds(meshset3ds** settings)
{
    if (!settings)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    sm_free(*settings);
    *settings = nullptr;
}

// Hands the listed MDATA children of the source to ReplaceChildCopies3ds for the destination's
// MDATA. A source without MDATA leaves the destination unchanged.
void CopyMeshSet3ds(database3ds* destination, database3ds* source)
{
    // Decides which settings are carried over; a new setting has to be added here to be copied.
    static const chunktag3ds kTags[] = {MESH_VERSION, MASTER_SCALE, LO_SHADOW_BIAS, SHADOW_MAP_SIZE,
                                        SHADOW_FILTER, RAY_BIAS, O_CONSTS};
    if (!destination || !source)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!CheckDatabase3ds(source, false) || !CheckDatabase3ds(destination, false))
        return;
    chunk3ds* from = ftkFindNext(source->topChunk->children, MDATA);
    if (!from)
        return;
    ReplaceChildCopies3ds(destination->topChunk, MDATA, false, from, kTags, sizeof kTags / sizeof kTags[0]);
}

// Returns the helper's count as it is, without the ftkPending() test that GetMeshCount3ds makes.
unsigned int GetOmnilightCount3ds(database3ds* db)
{
    return CountNamedObjectsOfKind3ds(db, kObjOmnilight3ds);
}

unsigned int GetSpotlightCount3ds(database3ds* db)
{
    return CountNamedObjectsOfKind3ds(db, kObjSpotlight3ds);
}

unsigned int GetCameraCount3ds(database3ds* db)
{
    return CountNamedObjectsOfKind3ds(db, kObjCamera3ds);
}

void GetOmnilightNameList3ds(database3ds* db, namelist3ds** list)
{
    fillNameList(db, list, kObjOmnilight3ds);
}

void GetSpotlightNameList3ds(database3ds* db, namelist3ds** list)
{
    fillNameList(db, list, kObjSpotlight3ds);
}

void GetCameraNameList3ds(database3ds* db, namelist3ds** list)
{
    fillNameList(db, list, kObjCamera3ds);
}

// Deletion by index selects by chunk tag, here N_DIRECT_LIGHT, whereas the count and name list
// select by object kind.
void DeleteOmnilightByIndex3ds(database3ds* db, uint32_t index)
{
    DeleteChunkTypeByIndex3ds(db, N_DIRECT_LIGHT, index);
}

void DeleteOmnilightByName3ds(database3ds* db, const char* name)
{
    DeleteNamedObjectByName3ds(db, name);
}

// Spotlights are picked by the DL_SPOTLIGHT tag and not by N_DIRECT_LIGHT, which the omnilight
// calls use.
void DeleteSpotlightByIndex3ds(database3ds* db, uint32_t index)
{
    DeleteChunkTypeByIndex3ds(db, DL_SPOTLIGHT, index);
}

void DeleteSpotlightByName3ds(database3ds* db, const char* name)
{
    DeleteNamedObjectByName3ds(db, name);
}

void DeleteCameraByIndex3ds(database3ds* db, uint32_t index)
{
    DeleteChunkTypeByIndex3ds(db, N_CAMERA, index);
}

void DeleteCameraByName3ds(database3ds* db, const char* name)
{
    DeleteNamedObjectByName3ds(db, name);
}

void CopyOmnilightByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    CopyNamedObjectByIndex3ds(destination, source, N_DIRECT_LIGHT, index);
}

// As with the other calls by name, the kind of the object is not tested here, so the caller must
// know that the name is that of an omnilight.
void CopyOmnilightByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    CopyNamedObjectByName3ds(destination, source, name);
}

void CopySpotlightByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    CopyNamedObjectByIndex3ds(destination, source, DL_SPOTLIGHT, index);
}

void CopySpotlightByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    CopyNamedObjectByName3ds(destination, source, name);
}

// Uses the same N_CAMERA tag as DeleteCameraByIndex3ds, so the two must be changed together if an
// index is to mean the same camera in both.
void CopyCameraByIndex3ds(database3ds* destination, database3ds* source, uint32_t index)
{
    CopyNamedObjectByIndex3ds(destination, source, N_CAMERA, index);
}

void CopyCameraByName3ds(database3ds* destination, database3ds* source, const char* name)
{
    CopyNamedObjectByName3ds(destination, source, name);
}

} // namespace diviva
