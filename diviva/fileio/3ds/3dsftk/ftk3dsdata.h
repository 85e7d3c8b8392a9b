// The data records of chunks: one in-memory shape per tag, read lazily from the
// chunk's file and cached in the chunk.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dschunk.h"

#include <cstdint>

namespace diviva
{

/// A string record (names, XDATA strings).
struct chunkstring3ds
{
    char* value; ///< owned string, null when it could not be read
};

/// Sized and raw bytes: the chunk's data byte for byte.
struct chunkbytes3ds
{
    uint32_t size; ///< number of bytes
    unsigned char* data; ///< owned bytes, null when size is 0
};

/// One i32 (M3D_VERSION, MESH_VERSION, SHADOW_RANGE, KFCURTIME).
struct long3ds
{
    int32_t value; ///< the value
};

/// One i16 (percentages, shadow map size and samples, shading, NODE_ID).
struct short3ds
{
    int16_t value; ///< the value
};

/// One u16 (MAT_MAP_TILING).
struct ushort3ds
{
    uint16_t value; ///< the value
};

/// One f32.
struct float3ds
{
    float value; ///< the value
};

/// One u8 (MESH_COLOR).
struct byte3ds
{
    unsigned char value; ///< the value
};

/// KFSEG: first and last frame.
struct kfseg3ds
{
    int32_t first; ///< first frame
    int32_t last;  ///< last frame
};

/// A colour of three f32.
struct colorf3ds
{
    float red, green, blue; ///< channels
};

/// A colour of three bytes.
struct color24_3ds
{
    unsigned char red, green, blue; ///< channels
};

/// FOG and DISTANCE_CUE: near plane and density, far plane and density.
struct fog3ds
{
    float nearPlane, nearDensity, farPlane, farDensity; ///< in file order
};

/// LAYER_FOG.
struct layerfog3ds
{
    float zMin, zMax, density; ///< in file order
    uint32_t type;             ///< fog flags
};

/// DL_SPOTLIGHT: target, hot spot and fall-off angles.
struct dlspotlight3ds
{
    point3ds target; ///< spot target
    float hotspot;   ///< hot spot angle
    float falloff;   ///< fall-off angle
};

/// DL_LOCAL_SHADOW2.
struct dllocalshadow2_3ds
{
    float bias;      ///< shadow bias
    float filter;    ///< shadow filter
    int16_t mapSize; ///< shadow map size
};

/// N_CAMERA: position, target, bank and lens.
struct ncamera3ds
{
    point3ds position; ///< camera position
    point3ds target;   ///< target position
    float bank;        ///< roll angle
    float focal;       ///< lens in millimetres
};

/// CAM_RANGES.
struct camranges3ds
{
    float nearPlane, farPlane; ///< in file order
};

/// BOUNDBOX.
struct boundbox3ds
{
    point3ds min, max; ///< corners
};

/// MESH_MATRIX: twelve f32.
struct meshmatrix3ds
{
    float xmatrix[12]; ///< in file order
};

/// MESH_TEXTURE_INFO.
struct meshtextureinfo3ds
{
    uint16_t mapType;      ///< map type
    float tileU, tileV;    ///< tiling
    point3ds center;       ///< icon centre
    float scale;           ///< icon scale
    float matrix[12];      ///< icon matrix
    float planarWidth, planarHeight, cylinderHeight; ///< icon sizes
};

/// VIEWPORT_LAYOUT: seven i16.
struct viewportlayout3ds
{
    int16_t values[7]; ///< in file order
};

/// VIEWPORT_SIZE: four u16.
struct viewportsize3ds
{
    uint16_t values[4]; ///< in file order
};

/// VIEWPORT_DATA and VIEWPORT_DATA_3.
struct viewportdata3ds
{
    int16_t values[7];     ///< in file order
    float zoom;            ///< zoom factor
    point3ds center;       ///< view centre
    float horizAng, vertAng; ///< view angles
    char* camName;         ///< owned camera name from a 64-byte field
};

/// MAT_ACUBIC.
struct matacubic3ds
{
    signed char shadeLevel, antiAlias; ///< in file order
    int16_t flags;                     ///< map flags
    uint32_t mapSize;                  ///< map size
    uint32_t frameInterval;            ///< frame step
};

/// VIEW_TOP to VIEW_BACK (the width comes first in the file).
struct viewstd3ds
{
    point3ds target; ///< view target
    float width;     ///< view width
};

/// VIEW_USER (the four f32 come first in the file).
struct viewuser3ds
{
    point3ds target;  ///< view target
    float width;      ///< view width
    float horAng, verAng, backAng; ///< view angles
};

/// NODE_HDR.
struct nodehdr3ds
{
    char* objName;      ///< owned object name
    uint16_t flags1;    ///< node flags
    uint16_t flags2;    ///< more node flags
    int16_t parentIndex; ///< parent node id, -1 for none
};

/// KFHDR.
struct kfhdr3ds
{
    int16_t revision; ///< key-frame revision
    char* filename;   ///< owned file name
    int32_t animLength; ///< animation length
};

/// MSH_BOXMAP: six material names.
struct mshboxmap3ds
{
    char* matNames[6]; ///< owned names
};

/// POINT_ARRAY.
struct pointarray3ds
{
    uint16_t count;    ///< number of vertices
    point3ds* points;  ///< owned vertices
};

/// POINT_FLAG_ARRAY.
struct pointflagarray3ds
{
    uint16_t count;  ///< number of flags
    int16_t* flags;  ///< owned flags
};

/// FACE_ARRAY.
struct facearray3ds
{
    uint16_t count;  ///< number of faces
    face3ds* faces;  ///< owned faces
};

/// TEX_VERTS.
struct texverts3ds
{
    uint16_t count;         ///< number of texture vertices
    textvert3ds* verts;     ///< owned texture vertices
};

/// SMOOTH_GROUP: one u32 per value filling the chunk.
struct smoothgroup3ds
{
    uint16_t count;    ///< number of values
    uint32_t* groups;  ///< owned values
};

/// MSH_MAT_GROUP: a material name and the faces that use it.
struct mshmatgroup3ds
{
    char* matName;   ///< owned material name
    uint16_t count;  ///< number of faces
    uint16_t* faces; ///< owned face indices, null when count is 0
};

/// A rotation key: angle and axis.
struct kfrotkey3ds
{
    float angle;       ///< rotation angle
    float x, y, z;     ///< rotation axis
};

/// A key-frame colour.
struct fcolor3ds
{
    float r, g, b; ///< channels
};

/// A morph key's object name slot.
struct morphname3ds
{
    char name[13]; ///< at most 12 characters
};

/// A key-frame track: header, keys and (except for HIDE_TRACK_TAG) one value
/// per key. `values` points to `keyCount` elements of the tag's value type:
/// point3ds (position, scale), kfrotkey3ds (rotation), float (fov, roll, hot spot,
/// fall-off), fcolor3ds (colour), morphname3ds (morph).
struct track3ds
{
    trackheader3ds trackhdr; ///< the track header
    keyheader3ds* keyhdrlist; ///< owned key headers
    void* values;             ///< owned values, null for HIDE_TRACK_TAG
};

/// Size of one value of a track tag in memory; 0 for HIDE_TRACK_TAG and other tags.
unsigned int TrackValueSize3ds(chunktag3ds tag);
/// Smallest number of file bytes one value of a track tag takes.
unsigned int TrackValueFileSize3ds(chunktag3ds tag);

/// The chunk's data record, read from its file the first time; null for tags without one.
void* ReadChunkData3ds(chunk3ds* chunk);
/// Gives the chunk a new zero-filled record of its tag's shape.
void* InitChunkData3ds(chunk3ds* chunk);
/// Gives `copy` a deep copy of the source's record.
void CopyChunkData3ds(chunk3ds* source, chunk3ds* copy);
/// Frees the chunk's record and what it owns.
void FreeChunkData3ds(chunk3ds* chunk);

} // namespace diviva
