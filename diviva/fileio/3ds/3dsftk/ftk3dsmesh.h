// Mesh records of the 3DS toolkit: triangle meshes of named objects, the mesh
// settings of a database, and the named-object family of count, name-list,
// delete and copy operations for meshes, lights and cameras.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"

#include <cstdint>

namespace diviva
{

/// Texture mapping icon of a mesh.
struct meshmapping3ds
{
    uint16_t mapType;       ///< map type
    float tileU, tileV;     ///< tiling, 1 by default
    point3ds center;        ///< icon centre
    float scale;            ///< icon scale, 1 by default
    float matrix[12];       ///< icon matrix
    float planarWidth, planarHeight, cylinderHeight; ///< icon sizes, 1 by default
};

/// A material group of a mesh.
struct matgroup3ds
{
    char name[17];      ///< material name, at most 16 characters
    uint16_t faceCount; ///< number of faces
    uint16_t* faces;    ///< owned face indices
};

/// One triangle mesh.
struct mesh3ds
{
    char name[11];            ///< object name, at most 10 characters
    unsigned char hidden;     ///< OBJ_HIDDEN
    unsigned char lofterVisible; ///< OBJ_VIS_LOFTER
    unsigned char matte;      ///< OBJ_MATTE
    unsigned char noCastShadows; ///< OBJ_DOESNT_CAST
    unsigned char fastDisplay; ///< OBJ_FAST
    unsigned char noReceiveShadows; ///< OBJ_DONT_RCVSHADOW
    unsigned char frozen;     ///< OBJ_FROZEN
    uint16_t vertexCount;     ///< number of vertices
    point3ds* vertices;       ///< owned vertices
    uint16_t vertexFlagCount; ///< number of vertex flags
    uint16_t* vertexFlags;    ///< owned vertex flags
    uint16_t texVertexCount;  ///< number of texture vertices
    textvert3ds* texVertices; ///< owned texture vertices
    unsigned char useMapInfo; ///< MESH_TEXTURE_INFO present
    meshmapping3ds mapInfo;   ///< mapping icon
    float localMatrix[12];    ///< MESH_MATRIX
    uint16_t faceCount;       ///< number of faces
    face3ds* faces;           ///< owned faces
    uint32_t* smoothGroups;   ///< owned smoothing groups, one per face
    unsigned char useBoxMap;  ///< MSH_BOXMAP present
    char boxMap[6][17];       ///< box-map material names
    unsigned char meshColor;  ///< MESH_COLOR
    uint16_t materialGroupCount; ///< number of material groups
    matgroup3ds* materialGroups; ///< owned material groups
    unsigned char procedural; ///< OBJ_PROCEDURAL
    uint32_t procDataSize;    ///< bytes of procedural data
    char procName[13];        ///< PROC_NAME, at most 12 characters
    unsigned char* procData;  ///< owned procedural data
    uint32_t sized[7];        ///< element counts the arrays hold, by field bit order (toolkit use)
};

/// Mesh settings of a database.
struct meshset3ds
{
    float masterScale;     ///< MASTER_SCALE, 1 by default
    uint32_t reserved;     ///< unused word
    float shadowBias;      ///< LO_SHADOW_BIAS
    float rayBias;         ///< RAY_BIAS
    int16_t shadowMapSize; ///< SHADOW_MAP_SIZE
    float shadowFilter;    ///< SHADOW_FILTER
    fcolor3ds ambientLight; ///< AMBIENT_LIGHT colour
    point3ds objectConstants; ///< O_CONSTS
};

/// Mesh field bits naming the arrays of a mesh3ds.
enum : uint16_t
{
    kMeshVertices3ds = 0x01,
    kMeshTexVertices3ds = 0x02,
    kMeshFaces3ds = 0x04,
    kMeshMatGroups3ds = 0x08,
    kMeshSmoothGroups3ds = 0x10,
    kMeshProcData3ds = 0x20,
    kMeshVertexFlags3ds = 0x40,
    kMeshAllFields3ds = 0x7F
};

/// Default vertex (0, 0, 0).
extern const point3ds DefPoint3ds;
/// Default texture vertex (0, 0).
extern const textvert3ds DefTextVert3ds;
/// Default face (0, 1, 2, flag 0).
extern const face3ds DefFace3ds;
/// Empty material group.
extern const matgroup3ds DefObjMat3ds;

/// Copies at most width - 1 characters of `source` into a fixed-width name.
void CopyName3ds(char* target, unsigned int width, const char* source);

/// Initialises a mesh record with arrays of the given sizes.
void InitMeshObj3ds(mesh3ds** mesh, uint16_t vertexCount, uint16_t faceCount, uint16_t extras);
/// Sizes the named arrays to their counts; grown arrays get zeroed entries.
void InitMeshObjField3ds(mesh3ds* mesh, uint16_t fields);
/// Frees the named arrays.
void RelMeshObjField3ds(mesh3ds* mesh, uint16_t fields);
/// Frees a mesh record with its arrays and sets the pointer to null.
void RelMeshObj3ds(mesh3ds** mesh);
/// Reads the mesh of a NAMED_OBJECT chunk.
void GetMeshEntryChunk3ds(chunk3ds* namedObject, mesh3ds** mesh);
/// Number of meshes.
unsigned int GetMeshCount3ds(database3ds* db);
/// Names of the meshes.
void GetMeshNameList3ds(database3ds* db, namelist3ds** list);
/// Reads the mesh of an index.
void GetMeshByIndex3ds(database3ds* db, uint32_t index, mesh3ds** mesh);
/// Reads the mesh of a name.
void GetMeshByName3ds(database3ds* db, const char* name, mesh3ds** mesh);
/// Number of MSH_MAT_GROUP chunks in the chain from `chunk`.
uint16_t GetMeshMatCount3ds(chunk3ds* chunk);
/// Deletes the mesh of an index.
void DeleteMeshByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the named object of a name.
void DeleteMeshByName3ds(database3ds* db, const char* name);
/// Copies the mesh of an index.
void CopyMeshByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the named object of a name.
void CopyMeshByName3ds(database3ds* destination, database3ds* source, const char* name);

/// Sets mesh settings to their defaults.
void InitMeshSet3ds(meshset3ds** settings);
/// Reads the mesh settings of a database.
void GetMeshSet3ds(database3ds* db, meshset3ds** settings);
/// Frees mesh settings.
void ReleaseMeshSet3ds(meshset3ds** settings);
/// Copies the mesh settings chunks between databases.
void CopyMeshSet3ds(database3ds* destination, database3ds* source);

/// Number of omni lights.
unsigned int GetOmnilightCount3ds(database3ds* db);
/// Number of spotlights.
unsigned int GetSpotlightCount3ds(database3ds* db);
/// Number of cameras.
unsigned int GetCameraCount3ds(database3ds* db);
/// Names of the omni lights.
void GetOmnilightNameList3ds(database3ds* db, namelist3ds** list);
/// Names of the spotlights.
void GetSpotlightNameList3ds(database3ds* db, namelist3ds** list);
/// Names of the cameras.
void GetCameraNameList3ds(database3ds* db, namelist3ds** list);
/// Deletes the light of an index (spotlights counted).
void DeleteOmnilightByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the named object of a name.
void DeleteOmnilightByName3ds(database3ds* db, const char* name);
/// Deletes the spotlight of an index.
void DeleteSpotlightByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the named object of a name.
void DeleteSpotlightByName3ds(database3ds* db, const char* name);
/// Deletes the camera of an index.
void DeleteCameraByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the named object of a name.
void DeleteCameraByName3ds(database3ds* db, const char* name);
/// Copies the light of an index (spotlights counted).
void CopyOmnilightByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the named object of a name.
void CopyOmnilightByName3ds(database3ds* destination, database3ds* source, const char* name);
/// Copies the spotlight of an index.
void CopySpotlightByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the named object of a name.
void CopySpotlightByName3ds(database3ds* destination, database3ds* source, const char* name);
/// Copies the camera of an index.
void CopyCameraByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the named object of a name.
void CopyCameraByName3ds(database3ds* destination, database3ds* source, const char* name);

} // namespace diviva
