// Light, camera and background records of the 3DS toolkit.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"

#include <cstdint>

namespace diviva
{

/// The spot part of a spotlight.
struct lightspot3ds
{
    point3ds target;            ///< spot target
    float hotspot;              ///< hot spot angle in degrees
    float falloff;              ///< fall-off angle in degrees
    float roll;                 ///< DL_SPOT_ROLL
    float aspect;               ///< DL_SPOT_ASPECT
    unsigned char castShadows;  ///< DL_SHADOWED or DL_LOCAL_SHADOW
    uint32_t shadowStyle;       ///< 0 shadow map, 1 ray traced
    unsigned char localShadow;  ///< DL_LOCAL_SHADOW2 present
    float shadowBias;           ///< DL_LOCAL_SHADOW2 bias
    float shadowFilter;         ///< DL_LOCAL_SHADOW2 filter
    uint16_t shadowMapSize;     ///< DL_LOCAL_SHADOW2 map size
    float rayBias;              ///< DL_RAY_BIAS
    uint32_t coneStyle;         ///< 0 circular, 1 rectangular
    unsigned char showCone;     ///< DL_SEE_CONE
    unsigned char overshoot;    ///< DL_SPOT_OVERSHOOT
    unsigned char useProjector; ///< DL_SPOT_PROJECTOR present
    char* projectorName;        ///< owned projector name
};

/// One light.
struct light3ds
{
    char name[11];           ///< object name, at most 10 characters
    point3ds position;       ///< light position
    fcolor3ds color;         ///< light colour
    float multiplier;        ///< DL_MULTIPLIER
    unsigned char off;       ///< DL_OFF
    unsigned char attenuate; ///< DL_ATTENUATE
    float innerRange;        ///< DL_INNER_RANGE
    float outerRange;        ///< DL_OUTER_RANGE
    namelist3ds* excludes;   ///< owned DL_EXCLUDE names
    lightspot3ds* spot;      ///< owned spot part, null for an omni light
};

/// One camera.
struct camera3ds
{
    char name[11];          ///< object name, at most 10 characters
    point3ds position;      ///< camera position
    point3ds target;        ///< target position
    float roll;             ///< roll angle
    float fov;              ///< 2400 / lens
    unsigned char showCone; ///< CAM_SEE_CONE
    float nearRange;        ///< CAM_RANGES near
    float farRange;         ///< CAM_RANGES far
};

/// Background settings of a database.
struct background3ds
{
    char* bitmapName;          ///< owned BIT_MAP name
    fcolor3ds solidColor;      ///< SOLID_BGND colour
    float gradientMidpoint;    ///< V_GRADIENT midpoint
    fcolor3ds gradientTop;     ///< first gradient colour
    fcolor3ds gradientMiddle;  ///< second gradient colour
    fcolor3ds gradientBottom;  ///< third gradient colour
    uint32_t backgroundType;   ///< 0 none, 1 solid, 2 gradient, 3 bitmap
};

/// Sets a light to its defaults (the spot part is kept).
void InitLight3ds(light3ds** light);
/// Sets a light and a new spot part to their defaults.
void InitSpotlight3ds(light3ds** light);
/// Frees a light with its exclude list and spot part, and sets the pointer to null.
void ReleaseLight3ds(light3ds** light);
/// Reads the light of a NAMED_OBJECT chunk.
void GetLightEntryChunk3ds(chunk3ds* namedObject, light3ds** light);
/// Reads the omni light of an index.
void GetOmnilightByIndex3ds(database3ds* db, int32_t index, light3ds** light);
/// Reads the spotlight of an index.
void GetSpotlightByIndex3ds(database3ds* db, int32_t index, light3ds** light);
/// Reads the omni light of a name.
void GetOmnilightByName3ds(database3ds* db, const char* name, light3ds** light);
/// Reads the spotlight of a name.
void GetSpotlightByName3ds(database3ds* db, const char* name, light3ds** light);
/// Sets a camera to its defaults.
void InitCamera3ds(camera3ds** camera);
/// Frees a camera and sets the pointer to null.
void ReleaseCamera3ds(camera3ds** camera);
/// Reads the camera of a NAMED_OBJECT chunk.
void GetCameraEntry3ds(chunk3ds* namedObject, camera3ds** camera);
/// Reads the camera of an index.
void GetCameraByIndex3ds(database3ds* db, uint32_t index, camera3ds** camera);
/// Reads the camera of a name.
void GetCameraByName3ds(database3ds* db, const char* name, camera3ds** camera);
/// Sets a background to its defaults (freeing a bitmap name a reused record held).
void InitBackground3ds(background3ds** background);
/// Frees a background and sets the pointer to null.
void ReleaseBackground3ds(background3ds** background);
/// Reads the background settings.
void GetBackground3ds(database3ds* db, background3ds** background);
/// Copies the background chunks between databases.
void CopyBackground3ds(database3ds* destination, database3ds* source);

} // namespace diviva
