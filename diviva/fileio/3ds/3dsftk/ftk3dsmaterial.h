// Material records of the 3DS toolkit: MAT_ENTRY chunks read into materials
// with sixteen map slots, and the count, name-list, delete and copy operations.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"

#include <cstdint>

namespace diviva
{

/// Settings of one map.
struct bitmap3ds
{
    char name[13];          ///< MAT_MAPNAME, at most 12 characters
    float percent;          ///< strength as a fraction
    uint32_t tiling;        ///< 1 tile, 2 decal, 3 both
    unsigned char ignoreAlpha; ///< tiling bit 0x100
    uint32_t summedArea;    ///< tiling bit 0x20
    float blur;             ///< MAT_MAP_TEXBLUR
    unsigned char mirror;   ///< tiling bit 0x02
    unsigned char negative; ///< tiling bit 0x08
    float uScale, vScale;   ///< MAT_MAP_USCALE, MAT_MAP_VSCALE
    float uOffset, vOffset; ///< MAT_MAP_UOFFSET, MAT_MAP_VOFFSET
    float rotation;         ///< MAT_MAP_ANG
    uint32_t tintType;      ///< 0 none, 1 alpha tint, 2 tint, 3 alpha tint and tint, 4 RGB tint
    fcolor3ds tint1;        ///< MAT_MAP_COL1
    fcolor3ds tint2;        ///< MAT_MAP_COL2
    fcolor3ds redTint;      ///< MAT_MAP_RCOL
    fcolor3ds greenTint;    ///< MAT_MAP_GCOL
    fcolor3ds blueTint;     ///< MAT_MAP_BCOL
    uint32_t procDataSize;  ///< bytes of procedural data
    unsigned char* procData; ///< owned procedural data
};

/// One material.
struct material3ds
{
    char name[17];        ///< MAT_NAME, at most 16 characters
    fcolor3ds ambient;    ///< MAT_AMBIENT
    fcolor3ds diffuse;    ///< MAT_DIFFUSE
    fcolor3ds specular;   ///< MAT_SPECULAR
    float shininess;      ///< MAT_SHININESS
    float shinStrength;   ///< MAT_SHIN2PCT
    float reflectBlur;    ///< MAT_REFBLUR
    float transparency;   ///< MAT_TRANSPARENCY
    float transFalloff;   ///< MAT_XPFALL, negative with MAT_XPFALLIN
    float selfIllumPct;   ///< MAT_SELF_ILPCT
    float wireSize;       ///< MAT_WIRESIZE
    uint32_t shading;     ///< MAT_SHADING, 0 with MAT_WIRE
    unsigned char useReflectBlur;  ///< MAT_USE_REFBLUR
    unsigned char useTransFalloff; ///< MAT_USE_XPFALL
    unsigned char twoSided;        ///< MAT_TWO_SIDE
    unsigned char selfIllum;       ///< MAT_SELF_ILLUM
    unsigned char additive;        ///< MAT_ADDITIVE
    unsigned char useWire;         ///< never set by reading
    unsigned char wireAbsolute;    ///< MAT_WIREABS
    unsigned char faceMap;         ///< MAT_FACEMAP
    unsigned char soften;          ///< MAT_PHONGSOFT
    bitmap3ds textureMap, textureMask;       ///< MAT_TEXMAP, MAT_TEXMASK
    bitmap3ds texture2Map, texture2Mask;     ///< MAT_TEX2MAP, MAT_TEX2MASK
    bitmap3ds opacityMap, opacityMask;       ///< MAT_OPACMAP, MAT_OPACMASK
    bitmap3ds bumpMap, bumpMask;             ///< MAT_BUMPMAP, MAT_BUMPMASK
    bitmap3ds specularMap, specularMask;     ///< MAT_SPECMAP, MAT_SPECMASK
    bitmap3ds shininessMap, shininessMask;   ///< MAT_SHINMAP, MAT_SHINMASK
    bitmap3ds selfIllumMap, selfIllumMask;   ///< MAT_SELFIMAP, MAT_SELFIMASK
    bitmap3ds reflectMap;                    ///< MAT_REFLMAP
    unsigned char useAutoCubic;   ///< MAT_ACUBIC present
    unsigned char cubicOption8;   ///< MAT_ACUBIC flags 0x01 and 0x08
    unsigned char cubicOption16;  ///< MAT_ACUBIC flags 0x01 and 0x10
    uint32_t cubicMapSize;        ///< MAT_ACUBIC map size
    uint32_t cubicFrameStep;      ///< MAT_ACUBIC frame step
    bitmap3ds reflectMask;        ///< MAT_REFLMASK
};

/// Sets a bitmap to its defaults.
void InitBitmap3ds(bitmap3ds* bitmap);
/// Sets a material to its defaults (freeing procedural data a reused record held).
void InitMaterial3ds(material3ds** material);
/// Frees a material with the procedural data of its maps and sets the pointer to null.
void ReleaseMaterial3ds(material3ds** material);
/// Fills a bitmap from a map chunk.
void GetBitmapChunk3ds(chunk3ds* mapChunk, bitmap3ds* bitmap);
/// Reads a MAT_ENTRY chunk.
void ReadMatEntryChunk3ds(chunk3ds* entry, material3ds** material);
/// Number of material entries.
unsigned int GetMaterialCount3ds(database3ds* db);
/// Names of the material entries.
void GetMaterialNameList3ds(database3ds* db, namelist3ds** list);
/// Reads the material of an index.
void GetMaterialByIndex3ds(database3ds* db, uint32_t index, material3ds** material);
/// Reads the material of a name.
void GetMaterialByName3ds(database3ds* db, const char* name, material3ds** material);
/// Deletes the material of an index.
void DeleteMaterialByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the material of a name.
void DeleteMaterialByName3ds(database3ds* db, const char* name);
/// Copies the material of an index.
void CopyMaterialByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the material of a name.
void CopyMaterialByName3ds(database3ds* destination, database3ds* source, const char* name);

} // namespace diviva
