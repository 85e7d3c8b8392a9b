/*
 * Turns the file bytes of a chunk into a typed record in memory, and copies, creates and frees
 * such records. The chunk's tag drives everything: shapeOf maps it to a Shape and a record size,
 * and the reading, copying and freeing code then switches on that Shape, so the three must agree
 * on what a record owns. ReadChunkData3ds selects the chunk's file, seeks past the header, fills
 * the record and caches it in chunk->data, where later calls find it. The read helpers work on the
 * current file and position, which are shared state, so they run only after that selection and
 * seek. Data that does not fit the chunk is reported through PushErrList3ds and leaves an empty or
 * partly filled record, not a null result.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"

#include "diviva/objects/dezstatus.h"

#include <cstring>

namespace diviva
{

// readArray reads these three element types straight from the file into the array in one call.
// Padding or an extra field would shift the elements after the first, so a change to one of these
// structs needs a field-by-field reader instead.
static_assert(sizeof(point3ds) == 12 && sizeof(textvert3ds) == 8 && sizeof(face3ds) == 8,
              "vertex, texture-vertex and face records match their file form");

namespace
{
// Says how a record is read and which pointers it owns. A new value needs a branch in
// ReadChunkData3ds, in freeOwned and in deepenCopy; None and Values are the two that own no
// further memory.
enum class Shape
{
    None,
    String63,    // a name of at most 63 characters
    StringWhole, // a string whose limit is the chunk's size
    Bytes,       // the chunk's data byte for byte (sized or raw)
    Values,      // fixed fields
    Points,      // counted arrays
    PointFlags,
    Faces,
    TexVerts,
    Smooth,
    MatGroup,
    Track,
    NodeHdr,
    KfHdr,
    BoxMap,
    ViewportData
};

// What shapeOf returns for a tag. The size is used for allocating and for the shallow copy, so it
// has to be the size of the struct that the code for the shape casts to.
struct ShapeOf
{
    Shape shape;
    unsigned int size; // size of the record in memory
};

// The one table from tag to record type. A tag added under Shape::Values also needs its case in
// readValues, because that function's default reads a single float whatever size is given here.
ShapeOf shapeOf(chunktag3ds tag)
{
    switch (tag)
    {
    case SOLID_BGND: case AMBIENT_LIGHT: case DEFAULT_VIEW: case MDATA: case MLIBMAGIC: case N_TRI_OBJECT:
    case M3DMAGIC: case XDATA_SECTION: case XDATA_GROUP: case PARENT_NAME: case MAT_AMBIENT: case MAT_DIFFUSE:
    case MAT_SPECULAR: case MAT_SHININESS: case MAT_SHIN2PCT: case MAT_SHIN3PCT: case MAT_TRANSPARENCY:
    case MAT_XPFALL: case MAT_REFBLUR: case MAT_SELF_ILPCT: case MAT_TEXMAP: case MAT_SPECMAP: case MAT_OPACMAP:
    case MAT_REFLMAP: case MAT_BUMPMAP: case MAT_TEX2MAP: case MAT_SHINMAP: case MAT_SELFIMAP: case MAT_TEXMASK:
    case MAT_TEX2MASK: case MAT_OPACMASK: case MAT_BUMPMASK: case MAT_SHINMASK: case MAT_SPECMASK:
    case MAT_SELFIMASK: case MAT_REFLMASK: case MAT_ENTRY: case KFDATA: case AMBIENT_NODE_TAG: case OBJECT_NODE_TAG:
    case CAMERA_NODE_TAG: case TARGET_NODE_TAG: case LIGHT_NODE_TAG: case L_TARGET_NODE_TAG: case SPOTLIGHT_NODE_TAG:
    case CMAGIC:
        // These tags carry no record of their own when read. PARENT_NAME is among them, yet
        // InitChunkData3ds, CopyChunkData3ds and FreeChunkData3ds give it a string record by
        // testing the tag themselves.
        return {Shape::None, 0};
    case BIT_MAP: case VIEW_CAMERA: case NAMED_OBJECT: case PROC_NAME: case DL_SPOT_PROJECTOR: case DL_EXCLUDE:
    case MAT_NAME: case MAT_MAPNAME: case INSTANCE_NAME:
        return {Shape::String63, sizeof(chunkstring3ds)};
    case XDATA_APPNAME: case XDATA_STRING:
        return {Shape::StringWhole, sizeof(chunkstring3ds)};
    case PROC_DATA: case MAT_SXP_TEXT_DATA: case MAT_SXP_TEXT2_DATA: case MAT_SXP_OPAC_DATA: case MAT_SXP_BUMP_DATA:
    case MAT_SXP_SPEC_DATA: case MAT_SXP_SHIN_DATA: case MAT_SXP_SELFI_DATA: case MAT_SXP_TEXT_MASKDATA:
    case MAT_SXP_TEXT2_MASKDATA: case MAT_SXP_OPAC_MASKDATA: case MAT_SXP_BUMP_MASKDATA: case MAT_SXP_SPEC_MASKDATA:
    case MAT_SXP_SHIN_MASKDATA: case MAT_SXP_SELFI_MASKDATA: case MAT_SXP_REFL_MASKDATA: case XDATA_ENTRY:
        // This list has to stay the same as the one in isRawBytes. Both this case and the default
        // yield Bytes, and only that second list tells them apart.
        return {Shape::Bytes, sizeof(chunkbytes3ds)};
    case M3D_VERSION: case MESH_VERSION: case SHADOW_RANGE: case KFCURTIME:
        return {Shape::Values, sizeof(long3ds)};
    case KFSEG:
        return {Shape::Values, sizeof(kfseg3ds)};
    case COLOR_F: case LIN_COLOR_F:
        return {Shape::Values, sizeof(colorf3ds)};
    case COLOR_24: case LIN_COLOR_24: case MAT_MAP_COL1: case MAT_MAP_COL2: case MAT_MAP_RCOL: case MAT_MAP_GCOL:
    case MAT_MAP_BCOL:
        return {Shape::Values, sizeof(color24_3ds)};
    case MESH_COLOR:
        return {Shape::Values, sizeof(byte3ds)};
    case INT_PERCENTAGE: case SHADOW_MAP_SIZE: case SHADOW_SAMPLES: case MAT_SHADING: case MAT_BUMP_PERCENT:
    case NODE_ID:
        return {Shape::Values, sizeof(short3ds)};
    case MAT_MAP_TILING:
        return {Shape::Values, sizeof(ushort3ds)};
    case FLOAT_PERCENTAGE: case MASTER_SCALE: case V_GRADIENT: case LO_SHADOW_BIAS: case HI_SHADOW_BIAS:
    case SHADOW_FILTER: case RAY_BIAS: case DL_SPOT_ROLL: case DL_SPOT_ASPECT: case DL_RAY_BIAS: case DL_INNER_RANGE:
    case DL_OUTER_RANGE: case DL_MULTIPLIER: case MAT_WIRESIZE: case MAT_MAP_TEXBLUR: case MAT_MAP_USCALE:
    case MAT_MAP_VSCALE: case MAT_MAP_UOFFSET: case MAT_MAP_VOFFSET: case MAT_MAP_ANG: case MORPH_SMOOTH:
        // This group has no case in readValues and is served by its default branch.
        return {Shape::Values, sizeof(float3ds)};
    case O_CONSTS: case N_DIRECT_LIGHT: case PIVOT:
        return {Shape::Values, sizeof(point3ds)};
    case FOG: case DISTANCE_CUE:
        return {Shape::Values, sizeof(fog3ds)};
    case LAYER_FOG:
        return {Shape::Values, sizeof(layerfog3ds)};
    case DL_SPOTLIGHT:
        return {Shape::Values, sizeof(dlspotlight3ds)};
    case DL_LOCAL_SHADOW2:
        return {Shape::Values, sizeof(dllocalshadow2_3ds)};
    case N_CAMERA:
        return {Shape::Values, sizeof(ncamera3ds)};
    case CAM_RANGES:
        return {Shape::Values, sizeof(camranges3ds)};
    case BOUNDBOX:
        return {Shape::Values, sizeof(boundbox3ds)};
    case MESH_MATRIX:
        return {Shape::Values, sizeof(meshmatrix3ds)};
    case MESH_TEXTURE_INFO:
        return {Shape::Values, sizeof(meshtextureinfo3ds)};
    case VIEWPORT_LAYOUT:
        return {Shape::Values, sizeof(viewportlayout3ds)};
    case VIEWPORT_SIZE:
        return {Shape::Values, sizeof(viewportsize3ds)};
    case VIEWPORT_DATA: case VIEWPORT_DATA_3:
        // Not Shape::Values although most fields are fixed, because the camera name is a separate
        // allocation that must be copied and freed.
        return {Shape::ViewportData, sizeof(viewportdata3ds)};
    case MAT_ACUBIC:
        return {Shape::Values, sizeof(matacubic3ds)};
    case VIEW_TOP: case VIEW_BOTTOM: case VIEW_LEFT: case VIEW_RIGHT: case VIEW_FRONT: case VIEW_BACK:
        return {Shape::Values, sizeof(viewstd3ds)};
    case VIEW_USER:
        return {Shape::Values, sizeof(viewuser3ds)};
    case NODE_HDR:
        return {Shape::NodeHdr, sizeof(nodehdr3ds)};
    case KFHDR:
        return {Shape::KfHdr, sizeof(kfhdr3ds)};
    case MSH_BOXMAP:
        return {Shape::BoxMap, sizeof(mshboxmap3ds)};
    case POINT_ARRAY:
        return {Shape::Points, sizeof(pointarray3ds)};
    case POINT_FLAG_ARRAY:
        return {Shape::PointFlags, sizeof(pointflagarray3ds)};
    case FACE_ARRAY:
        return {Shape::Faces, sizeof(facearray3ds)};
    case TEX_VERTS:
        return {Shape::TexVerts, sizeof(texverts3ds)};
    case SMOOTH_GROUP:
        return {Shape::Smooth, sizeof(smoothgroup3ds)};
    case MSH_MAT_GROUP:
        return {Shape::MatGroup, sizeof(mshmatgroup3ds)};
    case POS_TRACK_TAG: case ROT_TRACK_TAG: case SCL_TRACK_TAG: case FOV_TRACK_TAG: case ROLL_TRACK_TAG:
    case COL_TRACK_TAG: case MORPH_TRACK_TAG: case HOT_TRACK_TAG: case FALL_TRACK_TAG: case HIDE_TRACK_TAG:
        return {Shape::Track, sizeof(track3ds)};
    default:
        // A tag not listed above keeps its content as plain bytes, so it can still be held and
        // copied without being understood.
        return {Shape::Bytes, sizeof(chunkbytes3ds)};
    }
}

// Raw bytes: a tag without a listed shape; unlike sized bytes, a chunk of size 6
// or less gets no record.
bool isRawBytes(chunktag3ds tag, const ShapeOf& shape)
{
    if (shape.shape != Shape::Bytes)
        return false;
    // The tags named here get a record even when the chunk is only a header; its byte count is
    // then 0 and no byte block is allocated.
    switch (tag)
    {
    case PROC_DATA: case MAT_SXP_TEXT_DATA: case MAT_SXP_TEXT2_DATA: case MAT_SXP_OPAC_DATA: case MAT_SXP_BUMP_DATA:
    case MAT_SXP_SPEC_DATA: case MAT_SXP_SHIN_DATA: case MAT_SXP_SELFI_DATA: case MAT_SXP_TEXT_MASKDATA:
    case MAT_SXP_TEXT2_MASKDATA: case MAT_SXP_OPAC_MASKDATA: case MAT_SXP_BUMP_MASKDATA: case MAT_SXP_SPEC_MASKDATA:
    case MAT_SXP_SHIN_MASKDATA: case MAT_SXP_SELFI_MASKDATA: case MAT_SXP_REFL_MASKDATA: case XDATA_ENTRY:
        return false;
    default:
        return true;
    }
}

void* alloc(unsigned long size)
{
    // __FILE__ and __LINE__ expand here, so sm_malloc is given this one place for every caller.
    // Nothing in this function clears the block: the early exits in readTrack and readBytes leave
    // pointers as they were allocated, and freeOwned later passes them to sm_free, so the records
    // depend on sm_malloc returning zeroed memory.
    return sm_malloc(__FILE__, __LINE__, size);
}

// Bytes of the chunk's data still to come at the current position, no more
// than the file holds.
uint32_t bytesLeft(const chunk3ds* chunk)
{
    // The sum can wrap for a huge size. With position 100 and size 4294967295 the end becomes 99,
    // which is below the chunk's own position, and the test below then yields 0.
    const uint32_t end = chunk->position + chunk->size;
    const uint32_t position = GetFilePosition3ds();
    // For a chunk at 100 with size 50 and the file at 110, the end is 150 and 40 bytes are left.
    // If the file holds only 30 more, the result is 30.
    uint32_t left = end > position && end >= chunk->position ? end - position : 0;
    const uint32_t inFile = FileBytesLeft3ds();
    return left < inFile ? left : inFile;
}

// An array of `count` elements of `size` bytes, read in one call; a count the
// chunk cannot hold pushes ERR_INVALID_CHUNK and allocates nothing.
void* readArray(chunk3ds* chunk, uint16_t& count, unsigned int size)
{
    // An empty array is valid: no error is pushed and the record's pointer is null.
    if (count == 0)
        return nullptr;
    // Cannot overflow, since the count is at most 65535 and the largest element used here has 12
    // bytes, which gives 786420.
    const uint32_t bytes = static_cast<uint32_t>(count) * size;
    if (bytes > bytesLeft(chunk))
    {
        // The count is taken by reference so that it can be cleared with the array. Code that
        // loops over the count or copies by it then never meets a count without elements.
        count = 0;
        PushErrList3ds(ERR_INVALID_CHUNK);
        return nullptr;
    }
    void* array = alloc(bytes);
    ReadVoid3ds(bytes, array);
    return array;
}

// Fills a fixed-size record field by field from the current position. The calls follow the file's
// order, which may differ from the struct's, and struct padding does not matter this way: in
// meshtextureinfo3ds a 16-bit field stands before a float. The record must be the type that
// shapeOf sized for the same tag, because the casts are unchecked.
void readValues(chunktag3ds tag, void* record)
{
    switch (tag)
    {
    case M3D_VERSION: case MESH_VERSION: case SHADOW_RANGE: case KFCURTIME:
        static_cast<long3ds*>(record)->value = ReadLong3ds();
        break;
    case KFSEG: {
        auto* r = static_cast<kfseg3ds*>(record);
        r->first = ReadLong3ds();
        r->last = ReadLong3ds();
        break;
    }
    case COLOR_F: case LIN_COLOR_F: {
        auto* r = static_cast<colorf3ds*>(record);
        r->red = ReadFloat3ds();
        r->green = ReadFloat3ds();
        r->blue = ReadFloat3ds();
        break;
    }
    case COLOR_24: case LIN_COLOR_24: case MAT_MAP_COL1: case MAT_MAP_COL2: case MAT_MAP_RCOL: case MAT_MAP_GCOL:
    case MAT_MAP_BCOL: {
        auto* r = static_cast<color24_3ds*>(record);
        r->red = ReadUByte3ds();
        r->green = ReadUByte3ds();
        r->blue = ReadUByte3ds();
        break;
    }
    case MESH_COLOR:
        static_cast<byte3ds*>(record)->value = ReadUByte3ds();
        break;
    case INT_PERCENTAGE: case SHADOW_MAP_SIZE: case SHADOW_SAMPLES: case MAT_SHADING: case MAT_BUMP_PERCENT:
    case NODE_ID:
        static_cast<short3ds*>(record)->value = ReadShort3ds();
        break;
    case MAT_MAP_TILING:
        static_cast<ushort3ds*>(record)->value = ReadUShort3ds();
        break;
    case O_CONSTS: case N_DIRECT_LIGHT: case PIVOT:
        ReadPoint3ds(static_cast<point3ds*>(record));
        break;
    case FOG: case DISTANCE_CUE: {
        auto* r = static_cast<fog3ds*>(record);
        r->nearPlane = ReadFloat3ds();
        r->nearDensity = ReadFloat3ds();
        r->farPlane = ReadFloat3ds();
        r->farDensity = ReadFloat3ds();
        break;
    }
    case LAYER_FOG: {
        auto* r = static_cast<layerfog3ds*>(record);
        r->zMin = ReadFloat3ds();
        r->zMax = ReadFloat3ds();
        r->density = ReadFloat3ds();
        r->type = ReadULong3ds();
        break;
    }
    case DL_SPOTLIGHT: {
        auto* r = static_cast<dlspotlight3ds*>(record);
        ReadPoint3ds(&r->target);
        r->hotspot = ReadFloat3ds();
        r->falloff = ReadFloat3ds();
        break;
    }
    case DL_LOCAL_SHADOW2: {
        auto* r = static_cast<dllocalshadow2_3ds*>(record);
        r->bias = ReadFloat3ds();
        r->filter = ReadFloat3ds();
        r->mapSize = ReadShort3ds();
        break;
    }
    case N_CAMERA: {
        auto* r = static_cast<ncamera3ds*>(record);
        ReadPoint3ds(&r->position);
        ReadPoint3ds(&r->target);
        r->bank = ReadFloat3ds();
        r->focal = ReadFloat3ds();
        break;
    }
    case CAM_RANGES: {
        auto* r = static_cast<camranges3ds*>(record);
        r->nearPlane = ReadFloat3ds();
        r->farPlane = ReadFloat3ds();
        break;
    }
    case BOUNDBOX: {
        auto* r = static_cast<boundbox3ds*>(record);
        ReadPoint3ds(&r->min);
        ReadPoint3ds(&r->max);
        break;
    }
    case MESH_MATRIX:
        for (float& value : static_cast<meshmatrix3ds*>(record)->xmatrix)
            value = ReadFloat3ds();
        break;
    case MESH_TEXTURE_INFO: {
        auto* r = static_cast<meshtextureinfo3ds*>(record);
        r->mapType = ReadUShort3ds();
        r->tileU = ReadFloat3ds();
        r->tileV = ReadFloat3ds();
        ReadPoint3ds(&r->center);
        r->scale = ReadFloat3ds();
        for (float& value : r->matrix)
            value = ReadFloat3ds();
        r->planarWidth = ReadFloat3ds();
        r->planarHeight = ReadFloat3ds();
        r->cylinderHeight = ReadFloat3ds();
        break;
    }
    case VIEWPORT_LAYOUT:
        for (int16_t& value : static_cast<viewportlayout3ds*>(record)->values)
            value = ReadShort3ds();
        break;
    case VIEWPORT_SIZE:
        for (uint16_t& value : static_cast<viewportsize3ds*>(record)->values)
            value = ReadUShort3ds();
        break;
    case MAT_ACUBIC: {
        auto* r = static_cast<matacubic3ds*>(record);
        r->shadeLevel = static_cast<signed char>(ReadByte3ds());
        r->antiAlias = static_cast<signed char>(ReadByte3ds());
        r->flags = ReadShort3ds();
        r->mapSize = ReadULong3ds();
        r->frameInterval = ReadULong3ds();
        break;
    }
    case VIEW_TOP: case VIEW_BOTTOM: case VIEW_LEFT: case VIEW_RIGHT: case VIEW_FRONT: case VIEW_BACK: {
        auto* r = static_cast<viewstd3ds*>(record);
        // The width is read before the target although the struct declares it after; swapping
        // these two lines would move the floats into the wrong fields.
        r->width = ReadFloat3ds();
        ReadPoint3ds(&r->target);
        break;
    }
    case VIEW_USER: {
        auto* r = static_cast<viewuser3ds*>(record);
        // As with the standard views, the four floats come before the target in the file, while
        // the struct starts with the target.
        r->width = ReadFloat3ds();
        r->horAng = ReadFloat3ds();
        r->verAng = ReadFloat3ds();
        r->backAng = ReadFloat3ds();
        ReadPoint3ds(&r->target);
        break;
    }
    default:
        // Reached by the tags that shapeOf sizes as float3ds, the only Values tags without a case
        // above.
        static_cast<float3ds*>(record)->value = ReadFloat3ds();
        break;
    }
}

// Reads the sized or raw bytes of a chunk, bounded by what the chunk and the
// file hold.
void readBytes(chunk3ds* chunk, chunkbytes3ds* record)
{
    // The chunk size includes the 6-byte header, so a chunk of size 26 has 20 data bytes. The test
    // keeps a size below 6 from wrapping to a huge unsigned number.
    const uint32_t size = chunk->size > 6 ? chunk->size - 6 : 0;
    if (size == 0)
        return;
    if (size > bytesLeft(chunk))
    {
        PushErrList3ds(ERR_INVALID_CHUNK);
        return;
    }
    record->data = static_cast<unsigned char*>(alloc(size));
    // Set only once the block exists, so a rejected chunk does not claim bytes it lacks.
    // deepenCopy relies on this size to know how much to copy.
    record->size = size;
    ReadVoid3ds(size, record->data);
}

// Reads the track header, then decodes the keys from a memory copy of the remaining chunk bytes.
// Keys vary in length, since flags decide which optional floats follow and morph names end at a
// NUL, so they cannot be read as a plain array.
void readTrack(chunk3ds* chunk, track3ds* track)
{
    ReadTrackHeader3ds(&track->trackhdr);
    if (ftkcontext3ds.ftkerr3ds)
    {
        // A key count from a header that failed to read must not survive, because no key arrays
        // will exist to match it.
        track->trackhdr.keyCount = 0;
        return;
    }
    const uint32_t keys = track->trackhdr.keyCount;
    if (keys == 0)
        return;
    // The two sizes differ only for morph tracks: a slot takes 13 bytes in memory, while a name in
    // the file may be as short as one byte. The first is the stride of the values array, the
    // second the least number of bytes to expect.
    const unsigned int valueSize = TrackValueSize3ds(chunk->tag);
    const unsigned int valueFileSize = TrackValueFileSize3ds(chunk->tag);
    // Every key needs at least its 6-byte header and its value.
    const uint32_t left = bytesLeft(chunk);
    // Dividing instead of multiplying keeps a large key count from wrapping. For a position track
    // with 100 bytes left, 100 / (6 + 12) is 5, so a count of 6 is refused before memory is
    // allocated for the keys.
    if (keys > left / (6u + valueFileSize))
    {
        track->trackhdr.keyCount = 0;
        PushErrList3ds(ERR_INVALID_CHUNK);
        return;
    }
    // The keys are read from the chunk's bytes in one call.
    unsigned char* bytes = static_cast<unsigned char*>(alloc(left));
    ReadVoid3ds(left, bytes);
    // Zeroed memory matters here: optional fields whose flag is clear stay 0, and so do the keys
    // that are not reached when decoding stops early.
    track->keyhdrlist = static_cast<keyheader3ds*>(sm_calloc(__FILE__, __LINE__, keys, sizeof(keyheader3ds)));
    // Hide tracks have a value size of 0 and keep a null values pointer; for them a key is its
    // header alone.
    if (valueSize != 0)
        track->values = sm_calloc(__FILE__, __LINE__, keys, valueSize);
    uint32_t at = 0;
    // Copies the next bytes out and advances, or returns false and leaves the position alone. The
    // position never passes the end, so the subtraction cannot wrap. memcpy is used because a
    // field may start at an unaligned offset.
    auto take = [&](void* out, uint32_t size) {
        if (left - at < size)
            return false;
        std::memcpy(out, bytes + at, size);
        at += size;
        return true;
    };
    bool ok = true;
    for (uint32_t k = 0; k < keys && ok; ++k)
    {
        keyheader3ds& key = track->keyhdrlist[k];
        // The && chain fixes the order, time before flags, and stops at the first field that does
        // not fit. The flags have to be known before the optional fields can be found.
        ok = take(&key.time, 4) && take(&key.flags, 2);
        // The array order matches flag bits 0 to 4. With flags 5, bits 0 and 2 are set, so tension
        // and bias follow and the key takes 6 + 8 = 14 bytes before its value; reordering the
        // array would assign floats to the wrong fields.
        float* fields[5] = {&key.tension, &key.continuity, &key.bias, &key.easeTo, &key.easeFrom};
        for (unsigned int bit = 0; bit < 5 && ok; ++bit)
            if (key.flags & (1u << bit))
                ok = take(fields[bit], 4);
        // After a failure this leaves through the loop condition; for a track without values it
        // goes on to the next key.
        if (!ok || valueSize == 0)
            continue;
        unsigned char* value = static_cast<unsigned char*>(track->values) + static_cast<size_t>(k) * valueSize;
        if (chunk->tag == MORPH_TRACK_TAG)
        {
            // The whole name is consumed; its slot keeps the first 12 characters.
            morphname3ds* slot = reinterpret_cast<morphname3ds*>(value);
            uint32_t length = 0;
            // Looks for the NUL without leaving the buffer. It must appear within the first 63
            // bytes, so the longest accepted name has 62 characters.
            while (length < 63 && at + length < left && bytes[at + length] != '\0')
                ++length;
            // No terminator was found, either within the limit or before the data ended. The start
            // of the next key is then unknown, so decoding stops.
            if (length >= 63 || at + length >= left)
            {
                ok = false;
                continue;
            }
            // The slot has 13 zeroed bytes and at most 12 are written, so the name stays
            // terminated. For "CylinderObject01" the slot keeps "CylinderObje", while the position
            // moves on by 17, the 16 characters and the NUL.
            std::memcpy(slot->name, bytes + at, length < 12 ? length : 12);
            at += length + 1;
        }
        else
            ok = take(value, valueFileSize);
    }
    // The buffer is temporary and is released on success and failure alike; the track owns only
    // the two arrays.
    sm_free(bytes);
    // The key count is left as it was, so the arrays still match it in length. Keys decoded before
    // the failure remain and those after it are zero, which means a caller must look at the error
    // list to tell a partial track from a full one.
    if (!ok)
        PushErrList3ds(ERR_READING_FILE);
}

// Frees the blocks a record points to, but not the record, which the caller frees afterwards. The
// shape must be the one the record was made with, since it decides how the untyped pointer is
// cast.
void freeOwned(Shape shape, void* record)
{
    switch (shape)
    {
    case Shape::String63:
    case Shape::StringWhole:
        sm_free(static_cast<chunkstring3ds*>(record)->value);
        break;
    case Shape::Bytes:
        sm_free(static_cast<chunkbytes3ds*>(record)->data);
        break;
    case Shape::Points:
        sm_free(static_cast<pointarray3ds*>(record)->points);
        break;
    case Shape::PointFlags:
        sm_free(static_cast<pointflagarray3ds*>(record)->flags);
        break;
    case Shape::Faces:
        sm_free(static_cast<facearray3ds*>(record)->faces);
        break;
    case Shape::TexVerts:
        sm_free(static_cast<texverts3ds*>(record)->verts);
        break;
    case Shape::Smooth:
        sm_free(static_cast<smoothgroup3ds*>(record)->groups);
        break;
    case Shape::MatGroup:
        sm_free(static_cast<mshmatgroup3ds*>(record)->matName);
        sm_free(static_cast<mshmatgroup3ds*>(record)->faces);
        break;
    case Shape::Track:
        sm_free(static_cast<track3ds*>(record)->keyhdrlist);
        sm_free(static_cast<track3ds*>(record)->values);
        break;
    case Shape::NodeHdr:
        sm_free(static_cast<nodehdr3ds*>(record)->objName);
        break;
    case Shape::KfHdr:
        sm_free(static_cast<kfhdr3ds*>(record)->filename);
        break;
    case Shape::BoxMap:
        for (char* name : static_cast<mshboxmap3ds*>(record)->matNames)
            sm_free(name);
        break;
    case Shape::ViewportData:
        sm_free(static_cast<viewportdata3ds*>(record)->camName);
        break;
    case Shape::None:
    case Shape::Values:
        break;
    }
}

// Returns null for a null block or a size of 0, so copies of empty arrays own nothing.
void* copyBlock(const void* block, size_t size)
{
    if (!block || size == 0)
        return nullptr;
    void* copy = alloc(size);
    std::memcpy(copy, block, size);
    return copy;
}

// Replaces every owned pointer of a shallow copy by a copy of what it points to.
void deepenCopy(Shape shape, chunktag3ds tag, void* record)
{
    // On entry the copied pointers still refer to the source's blocks. A pointer skipped here
    // would be shared by both records and freed twice, so a new owned field needs a line here as
    // well as in freeOwned.
    switch (shape)
    {
    case Shape::String63:
    case Shape::StringWhole: {
        auto* r = static_cast<chunkstring3ds*>(record);
        r->value = strdup3ds(r->value);
        break;
    }
    case Shape::Bytes: {
        auto* r = static_cast<chunkbytes3ds*>(record);
        r->data = static_cast<unsigned char*>(copyBlock(r->data, r->size));
        break;
    }
    case Shape::Points: {
        auto* r = static_cast<pointarray3ds*>(record);
        r->points = static_cast<point3ds*>(copyBlock(r->points, sizeof(point3ds) * r->count));
        break;
    }
    case Shape::PointFlags: {
        auto* r = static_cast<pointflagarray3ds*>(record);
        r->flags = static_cast<int16_t*>(copyBlock(r->flags, sizeof(int16_t) * r->count));
        break;
    }
    case Shape::Faces: {
        auto* r = static_cast<facearray3ds*>(record);
        r->faces = static_cast<face3ds*>(copyBlock(r->faces, sizeof(face3ds) * r->count));
        break;
    }
    case Shape::TexVerts: {
        auto* r = static_cast<texverts3ds*>(record);
        r->verts = static_cast<textvert3ds*>(copyBlock(r->verts, sizeof(textvert3ds) * r->count));
        break;
    }
    case Shape::Smooth: {
        auto* r = static_cast<smoothgroup3ds*>(record);
        r->groups = static_cast<uint32_t*>(copyBlock(r->groups, sizeof(uint32_t) * r->count));
        break;
    }
    case Shape::MatGroup: {
        auto* r = static_cast<mshmatgroup3ds*>(record);
        r->matName = strdup3ds(r->matName);
        r->faces = static_cast<uint16_t*>(copyBlock(r->faces, sizeof(uint16_t) * r->count));
        break;
    }
    case Shape::Track: {
        auto* r = static_cast<track3ds*>(record);
        // The key count is trusted only when the key headers exist; otherwise it is taken as 0 and
        // both arrays come out null.
        const size_t keys = r->keyhdrlist ? r->trackhdr.keyCount : 0;
        r->keyhdrlist = static_cast<keyheader3ds*>(copyBlock(r->keyhdrlist, sizeof(keyheader3ds) * keys));
        // The values are untyped, so their size comes from the tag: three rotation keys give 3 *
        // 16 = 48 bytes. A null values pointer is given size 0.
        r->values = copyBlock(r->values, static_cast<size_t>(TrackValueSize3ds(tag)) * (r->values ? keys : 0));
        break;
    }
    case Shape::NodeHdr: {
        auto* r = static_cast<nodehdr3ds*>(record);
        r->objName = strdup3ds(r->objName);
        break;
    }
    case Shape::KfHdr: {
        auto* r = static_cast<kfhdr3ds*>(record);
        r->filename = strdup3ds(r->filename);
        break;
    }
    case Shape::BoxMap:
        for (char*& name : static_cast<mshboxmap3ds*>(record)->matNames)
            name = strdup3ds(name);
        break;
    case Shape::ViewportData: {
        auto* r = static_cast<viewportdata3ds*>(record);
        r->camName = strdup3ds(r->camName);
        break;
    }
    case Shape::None:
    case Shape::Values:
        break;
    }
}
} // namespace

// Used as the stride when readTrack fills the values and as the element size when deepenCopy
// copies them, so it must equal the size of the struct callers cast the values to.
unsigned int TrackValueSize3ds(chunktag3ds tag)
{
    switch (tag)
    {
    case POS_TRACK_TAG: case SCL_TRACK_TAG:
        return sizeof(point3ds);
    case ROT_TRACK_TAG:
        return sizeof(kfrotkey3ds);
    case FOV_TRACK_TAG: case ROLL_TRACK_TAG: case HOT_TRACK_TAG: case FALL_TRACK_TAG:
        return sizeof(float);
    case COL_TRACK_TAG:
        return sizeof(fcolor3ds);
    case MORPH_TRACK_TAG:
        return sizeof(morphname3ds);
    default:
        return 0;
    }
}

// An exact size except for morph names, where it is a lower bound. readTrack copies this many
// bytes into one memory slot, so it must not exceed TrackValueSize3ds for the same tag.
unsigned int TrackValueFileSize3ds(chunktag3ds tag)
{
    switch (tag)
    {
    case POS_TRACK_TAG: case SCL_TRACK_TAG: case COL_TRACK_TAG:
        return 12;
    case ROT_TRACK_TAG:
        return 16;
    case FOV_TRACK_TAG: case ROLL_TRACK_TAG: case HOT_TRACK_TAG: case FALL_TRACK_TAG:
        return 4;
    case MORPH_TRACK_TAG:
        return 1; // an empty name is its NUL alone
    default:
        return 0;
    }
}

// Needs the chunk's tag set beforehand, and its size too when the tag is an unlisted one. Null is
// returned for a null chunk, for a tag without a record and for raw bytes of size 6 or less; only
// the first of these pushes an error.
void* InitChunkData3ds(chunk3ds* chunk)
{
    if (!chunk)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return nullptr;
    }
    // A record the chunk already holds is released, never leaked.
    FreeChunkData3ds(chunk);
    const ShapeOf shape = shapeOf(chunk->tag);
    // Handled apart because shapeOf reports no record for this tag, though a chunk built in memory
    // can hold a name here.
    if (chunk->tag == PARENT_NAME)
    {
        chunk->data = alloc(sizeof(chunkstring3ds));
        return chunk->data;
    }
    if (shape.shape == Shape::None)
        return nullptr;
    if (isRawBytes(chunk->tag, shape) && chunk->size <= 6)
        return nullptr;
    chunk->data = alloc(shape.size);
    return chunk->data;
}

// Loads the record on first use and returns the cached one afterwards. A first read changes the
// current file and its position, so a caller in the middle of its own reading must restore both. A
// non-null result does not prove a clean read, because the record is returned even when an error
// was pushed while filling it.
void* ReadChunkData3ds(chunk3ds* chunk)
{
    if (!chunk)
    {
        // A null chunk is reported directly on the status object, if there is one, and not through
        // PushErrList3ds as in the other functions here.
        if (DezStatus* status = ftkcontext3ds._3dsftk_dezstatus)
            status->SetCode(DezStatus::eInvalidParameter, "%s", ErrCodeToString3ds(ERR_INVALID_CHUNK));
        return nullptr;
    }
    // Comes before the shape lookup, so a PARENT_NAME record made by InitChunkData3ds or
    // CopyChunkData3ds is returned although that tag is never read from a file.
    if (chunk->data)
        return chunk->data;
    const ShapeOf shape = shapeOf(chunk->tag);
    if (shape.shape == Shape::None)
        return nullptr;
    if (isRawBytes(chunk->tag, shape) && chunk->size <= 6)
        return nullptr;
    // Must precede the seek: FileSeek3ds and the read calls take no file argument and act on the
    // current one.
    SetContextByIndex3ds(chunk->readIndex);
    // Skips the header, a 2-byte tag and a 4-byte size. A chunk at position 1000 has its data at
    // 1006.
    FileSeek3ds(static_cast<int>(chunk->position + 6));
    // Paired with sm_untag at the end. There is no return between the two, and one added there
    // would leave the tag in place.
    sm_tag(ChunkTagToString3ds(chunk->tag));
    void* record = alloc(shape.size);
    // Attached before it is filled, so the chunk owns the record even if reading fails and
    // FreeChunkData3ds can release it. It also means a failed read is not retried until the record
    // has been freed.
    chunk->data = record;
    switch (shape.shape)
    {
    case Shape::String63:
        ReadAndAllocString3ds(&static_cast<chunkstring3ds*>(record)->value, 63);
        break;
    case Shape::StringWhole: {
        // One byte is set aside for the NUL: with 20 bytes left the limit is 19 characters. An
        // empty chunk is handled first, because 0 - 1 would wrap to a huge limit.
        const uint32_t left = bytesLeft(chunk);
        if (left == 0)
            PushErrList3ds(ERR_INVALID_CHUNK);
        else
            ReadAndAllocString3ds(&static_cast<chunkstring3ds*>(record)->value, left - 1);
        break;
    }
    case Shape::Bytes:
        readBytes(chunk, static_cast<chunkbytes3ds*>(record));
        break;
    case Shape::Values:
        readValues(chunk->tag, record);
        break;
    case Shape::Points: {
        auto* r = static_cast<pointarray3ds*>(record);
        // The count is read first, so the check in readArray measures only the bytes behind it. A
        // chunk of 1208 bytes has 1200 left at that point, just enough for 100 vertices of 12
        // bytes.
        r->count = ReadUShort3ds();
        r->points = static_cast<point3ds*>(readArray(chunk, r->count, sizeof(point3ds)));
        break;
    }
    case Shape::PointFlags: {
        auto* r = static_cast<pointflagarray3ds*>(record);
        r->count = ReadUShort3ds();
        r->flags = static_cast<int16_t*>(readArray(chunk, r->count, sizeof(int16_t)));
        break;
    }
    case Shape::Faces: {
        auto* r = static_cast<facearray3ds*>(record);
        r->count = ReadUShort3ds();
        r->faces = static_cast<face3ds*>(readArray(chunk, r->count, sizeof(face3ds)));
        break;
    }
    case Shape::TexVerts: {
        auto* r = static_cast<texverts3ds*>(record);
        r->count = ReadUShort3ds();
        r->verts = static_cast<textvert3ds*>(readArray(chunk, r->count, sizeof(textvert3ds)));
        break;
    }
    case Shape::Smooth: {
        auto* r = static_cast<smoothgroup3ds*>(record);
        // No count is stored for this tag, so it is derived from the chunk size: 54 bytes less the
        // header is 48, which gives 12 values.
        r->count = static_cast<uint16_t>((chunk->size > 6 ? chunk->size - 6 : 0) / 4);
        r->groups = static_cast<uint32_t*>(readArray(chunk, r->count, sizeof(uint32_t)));
        break;
    }
    case Shape::MatGroup: {
        auto* r = static_cast<mshmatgroup3ds*>(record);
        // The name has no fixed length, so the count can only be found by reading the name first.
        ReadAndAllocString3ds(&r->matName, 63);
        r->count = ReadUShort3ds();
        r->faces = static_cast<uint16_t*>(readArray(chunk, r->count, sizeof(uint16_t)));
        break;
    }
    case Shape::Track:
        readTrack(chunk, static_cast<track3ds*>(record));
        break;
    case Shape::NodeHdr: {
        auto* r = static_cast<nodehdr3ds*>(record);
        ReadAndAllocString3ds(&r->objName, 63);
        r->flags1 = ReadUShort3ds();
        r->flags2 = ReadUShort3ds();
        r->parentIndex = ReadShort3ds();
        break;
    }
    case Shape::KfHdr: {
        auto* r = static_cast<kfhdr3ds*>(record);
        r->revision = ReadShort3ds();
        // The name lies between two numbers, so the animation length is read from wherever the
        // string ends.
        ReadAndAllocString3ds(&r->filename, 512);
        r->animLength = ReadLong3ds();
        break;
    }
    case Shape::BoxMap:
        for (char*& name : static_cast<mshboxmap3ds*>(record)->matNames)
            ReadAndAllocString3ds(&name, 63);
        break;
    case Shape::ViewportData: {
        auto* r = static_cast<viewportdata3ds*>(record);
        for (int16_t& value : r->values)
            value = ReadShort3ds();
        r->zoom = ReadFloat3ds();
        ReadPoint3ds(&r->center);
        r->horizAng = ReadFloat3ds();
        r->vertAng = ReadFloat3ds();
        // The name sits in a field of fixed width, so it uses the fixed-string reader and not the
        // one that serves the other names.
        ReadAndAllocFixedString3ds(&r->camName, 63);
        break;
    }
    case Shape::None:
        break;
    }
    sm_untag();
    return record;
}

// Does not touch the file: a source whose data was not read yet yields no copy, so call
// ReadChunkData3ds first if the content is needed. A record already in the copy is kept. The copy
// should carry the source's tag, because FreeChunkData3ds later picks the shape from it.
void CopyChunkData3ds(chunk3ds* source, chunk3ds* copy)
{
    if (!source || !copy)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!source->data || copy->data)
        return;
    const ShapeOf shape = source->tag == PARENT_NAME ? ShapeOf{Shape::String63, sizeof(chunkstring3ds)}
                                                     : shapeOf(source->tag);
    if (shape.shape == Shape::None)
        return;
    // The flat copy comes first and brings over counts and plain fields; deepenCopy then uses
    // those counts to size the blocks it duplicates.
    copy->data = copyBlock(source->data, shape.size);
    deepenCopy(shape.shape, source->tag, copy->data);
}

// The shape comes from the current tag, so free the record before changing the tag; otherwise it
// would be cast to the wrong type. A null chunk or a chunk without data is accepted.
void FreeChunkData3ds(chunk3ds* chunk)
{
    if (!chunk || !chunk->data)
        return;
    const ShapeOf shape = chunk->tag == PARENT_NAME ? ShapeOf{Shape::String63, sizeof(chunkstring3ds)}
                                                    : shapeOf(chunk->tag);
    // Owned blocks go first, since their pointers are stored in the record freed on the next line.
    freeOwned(shape.shape, chunk->data);
    sm_free(chunk->data);
    // Marks the record as not loaded, so a later ReadChunkData3ds reads it again and a second free
    // does nothing.
    chunk->data = nullptr;
}

} // namespace diviva
