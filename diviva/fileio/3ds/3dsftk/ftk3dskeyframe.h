// Key-frame records of the 3DS toolkit: object, omni light, spotlight and camera
// motions read from the node chunks under KFDATA, node look-ups, and the
// animation length, current frame and segment.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dsdata.h"
#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"

#include <cstdint>

namespace diviva
{

/// Extended data attached to a node (nothing is attached by this toolkit).
struct xdata3ds;

/// Motion of an object node.
struct kfmesh3ds
{
    char name[11];          ///< NODE_HDR name, at most 10 characters
    char parentName[22];    ///< PARENT_NAME, at most 21 characters
    uint16_t flags1, flags2; ///< NODE_HDR flag words
    point3ds pivot;         ///< PIVOT
    char instanceName[11];  ///< INSTANCE_NAME, at most 10 characters
    point3ds boundMin, boundMax; ///< BOUNDBOX
    uint32_t posKeyCount;   ///< position keys
    uint16_t posFlags;      ///< position track flags
    keyheader3ds* posKeys;  ///< owned position key headers
    point3ds* positions;    ///< owned positions
    uint32_t rotKeyCount;   ///< rotation keys
    uint16_t rotFlags;      ///< rotation track flags
    keyheader3ds* rotKeys;  ///< owned rotation key headers
    kfrotkey3ds* rotations; ///< owned rotations
    uint32_t scaleKeyCount; ///< scale keys
    uint16_t scaleFlags;    ///< scale track flags
    keyheader3ds* scaleKeys; ///< owned scale key headers
    point3ds* scales;       ///< owned scales
    uint32_t morphKeyCount; ///< morph keys
    uint16_t morphFlags;    ///< morph track flags
    keyheader3ds* morphKeys; ///< owned morph key headers
    morphname3ds* morphNames; ///< owned morph target names
    uint32_t hideKeyCount;  ///< hide keys
    uint16_t hideFlags;     ///< hide track flags
    keyheader3ds* hideKeys; ///< owned hide key headers
    float morphSmooth;      ///< MORPH_SMOOTH in degrees
};

/// Motion of an omni light node.
struct kfomni3ds
{
    char name[11];          ///< NODE_HDR name
    char parentName[22];    ///< PARENT_NAME
    uint16_t flags1, flags2; ///< NODE_HDR flag words
    uint32_t posKeyCount;   ///< position keys
    uint16_t posFlags;      ///< position track flags
    keyheader3ds* posKeys;  ///< owned key headers
    point3ds* positions;    ///< owned positions
    uint32_t colKeyCount;   ///< colour keys
    uint16_t colFlags;      ///< colour track flags
    keyheader3ds* colKeys;  ///< owned key headers
    fcolor3ds* colors;      ///< owned colours
};

/// Motion of a spotlight node and its target.
struct kfspot3ds
{
    char name[11];          ///< NODE_HDR name
    char parentName[22];    ///< PARENT_NAME
    uint16_t flags1, flags2; ///< NODE_HDR flag words
    uint32_t posKeyCount;   ///< position keys
    uint16_t posFlags;      ///< position track flags
    keyheader3ds* posKeys;  ///< owned key headers
    point3ds* positions;    ///< owned positions
    uint32_t colKeyCount;   ///< colour keys
    uint16_t colFlags;      ///< colour track flags
    keyheader3ds* colKeys;  ///< owned key headers
    fcolor3ds* colors;      ///< owned colours
    uint32_t hotKeyCount;   ///< hot-spot keys
    uint16_t hotFlags;      ///< hot-spot track flags
    keyheader3ds* hotKeys;  ///< owned key headers
    float* hotspots;        ///< owned hot-spot angles
    uint32_t fallKeyCount;  ///< fall-off keys
    uint16_t fallFlags;     ///< fall-off track flags
    keyheader3ds* fallKeys; ///< owned key headers
    float* falloffs;        ///< owned fall-off angles
    uint32_t rollKeyCount;  ///< roll keys
    uint16_t rollFlags;     ///< roll track flags
    keyheader3ds* rollKeys; ///< owned key headers
    float* rolls;           ///< owned roll angles
    char targetParentName[22]; ///< PARENT_NAME of the target
    uint32_t targetKeyCount; ///< target position keys
    uint16_t targetTrackFlags; ///< target track flags
    keyheader3ds* targetKeys; ///< owned key headers
    point3ds* targetPositions; ///< owned target positions
    uint16_t targetFlags1, targetFlags2; ///< target NODE_HDR flag words
};

/// Motion of a camera node and its target.
struct kfcamera3ds
{
    char name[11];          ///< NODE_HDR name
    char parentName[22];    ///< PARENT_NAME
    uint16_t flags1, flags2; ///< NODE_HDR flag words
    uint32_t posKeyCount;   ///< position keys
    uint16_t posFlags;      ///< position track flags
    keyheader3ds* posKeys;  ///< owned key headers
    point3ds* positions;    ///< owned positions
    uint32_t fovKeyCount;   ///< field-of-view keys
    uint16_t fovFlags;      ///< field-of-view track flags
    keyheader3ds* fovKeys;  ///< owned key headers
    float* fovs;            ///< owned fields of view
    uint32_t rollKeyCount;  ///< roll keys
    uint16_t rollFlags;     ///< roll track flags
    keyheader3ds* rollKeys; ///< owned key headers
    float* rolls;           ///< owned roll angles
    char targetParentName[22]; ///< PARENT_NAME of the target
    uint32_t targetKeyCount; ///< target position keys
    uint16_t targetTrackFlags; ///< target track flags
    keyheader3ds* targetKeys; ///< owned key headers
    point3ds* targetPositions; ///< owned target positions
    uint16_t targetFlags1, targetFlags2; ///< target NODE_HDR flag words
};

/// Animation length and current frame.
struct kfkeyinfo3ds
{
    uint32_t length;       ///< frames, 30 by default
    uint32_t currentFrame; ///< current frame
};

/// Active segment.
struct kfsegment3ds
{
    unsigned char use; ///< a segment is set
    uint32_t begin;    ///< first frame
    uint32_t end;      ///< last frame, 30 by default
};

/// Key information and segment.
struct kfsets3ds
{
    kfkeyinfo3ds keyInfo; ///< length and current frame
    kfsegment3ds segment; ///< active segment
};

/// Default key header (all zero).
extern const keyheader3ds DefKeyHeader3ds;
/// Default rotation key: angle 0 about (0, 0, 1).
extern const kfrotkey3ds DefKfRotKey3ds;

/// Makes an object motion with tracks of the given key counts.
void InitObjectMotion3ds(kfmesh3ds** motion, uint32_t posKeys, uint32_t rotKeys, uint32_t scaleKeys,
                         uint32_t morphKeys, uint32_t hideKeys);
/// Makes an omni light motion.
void InitOmnilightMotion3ds(kfomni3ds** motion, uint32_t posKeys, uint32_t colKeys);
/// Makes a spotlight motion.
void InitSpotlightMotion3ds(kfspot3ds** motion, uint32_t posKeys, uint32_t colKeys, uint32_t hotKeys,
                            uint32_t fallKeys, uint32_t rollKeys, uint32_t targetKeys);
/// Makes a camera motion.
void InitCameraMotion3ds(kfcamera3ds** motion, uint32_t posKeys, uint32_t fovKeys, uint32_t rollKeys,
                         uint32_t targetKeys);
/// Frees an object motion and sets the pointer to null.
void ReleaseObjectMotion3ds(kfmesh3ds** motion);
/// Frees an omni light motion and sets the pointer to null.
void ReleaseOmnilightMotion3ds(kfomni3ds** motion);
/// Frees a spotlight motion and sets the pointer to null.
void ReleaseSpotlightMotion3ds(kfspot3ds** motion);
/// Frees a camera motion and sets the pointer to null.
void ReleaseCameraMotion3ds(kfcamera3ds** motion);

/// Reads an OBJECT_NODE_TAG chunk.
void GetObjectMotion3ds(chunk3ds* node, kfmesh3ds** motion);
/// Reads a LIGHT_NODE_TAG chunk.
void GetOmnilightMotion3ds(chunk3ds* node, kfomni3ds** motion);
/// Reads a SPOTLIGHT_NODE_TAG chunk and its target (or null).
void GetSpotlightMotion3ds(chunk3ds* node, chunk3ds* target, kfspot3ds** motion);
/// Reads a CAMERA_NODE_TAG chunk and its target (or null).
void GetCameraMotion3ds(chunk3ds* node, chunk3ds* target, kfcamera3ds** motion);

/// The first node of a tag whose NODE_HDR name equals `name`.
void kfFindNamedAndTaggedChunk(database3ds* db, const char* name, chunktag3ds tag, chunk3ds** out);
/// Number of nodes of a tag.
unsigned int kfGetGenericNodeCount(database3ds* db, chunktag3ds tag);
/// Names of the nodes of a tag.
void kfGetGenericNodeNameList(database3ds* db, chunktag3ds tag, namelist3ds** list);
/// Looks the node up; nothing is attached.
void kfAddGenericNodeXData(database3ds* db, const char* name, const char* appName, chunktag3ds tag,
                           xdata3ds* xdata);

/// Number of object nodes.
unsigned int GetObjectNodeCount3ds(database3ds* db);
/// Number of omni light nodes.
unsigned int GetOmnilightNodeCount3ds(database3ds* db);
/// Number of spotlight nodes.
unsigned int GetSpotlightNodeCount3ds(database3ds* db);
/// Number of camera nodes.
unsigned int GetCameraNodeCount3ds(database3ds* db);
/// Names of the object nodes.
void GetObjectNodeNameList3ds(database3ds* db, namelist3ds** list);
/// Names of the omni light nodes.
void GetOmnilightNodeNameList3ds(database3ds* db, namelist3ds** list);
/// Names of the spotlight nodes.
void GetSpotlightNodeNameList3ds(database3ds* db, namelist3ds** list);
/// Names of the camera nodes.
void GetCameraNodeNameList3ds(database3ds* db, namelist3ds** list);
/// Reads the object motion of a name (object name, "." and instance name for instances).
void GetObjectMotionByName3ds(database3ds* db, const char* name, kfmesh3ds** motion);
/// Reads the object motion of an index.
void GetObjectMotionByIndex3ds(database3ds* db, uint32_t index, kfmesh3ds** motion);
/// Reads the omni light motion of a name.
void GetOmnilightMotionByName3ds(database3ds* db, const char* name, kfomni3ds** motion);
/// Reads the omni light motion of an index.
void GetOmnilightMotionByIndex3ds(database3ds* db, uint32_t index, kfomni3ds** motion);
/// Reads the spotlight motion of a name.
void GetSpotlightMotionByName3ds(database3ds* db, const char* name, kfspot3ds** motion);
/// Reads the spotlight motion of an index.
void GetSpotlightMotionByIndex3ds(database3ds* db, uint32_t index, kfspot3ds** motion);
/// Reads the camera motion of a name.
void GetCameraMotionByName3ds(database3ds* db, const char* name, kfcamera3ds** motion);
/// Reads the camera motion of an index.
void GetCameraMotionByIndex3ds(database3ds* db, uint32_t index, kfcamera3ds** motion);
/// Deletes the object node of an index.
void DeleteObjectMotionByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the object node of a name.
void DeleteObjectMotionByName3ds(database3ds* db, const char* name);
/// Deletes the omni light node of an index.
void DeleteOmnilightMotionByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the omni light node of a name.
void DeleteOmnilightMotionByName3ds(database3ds* db, const char* name);
/// Deletes the spotlight node of an index with its target.
void DeleteSpotlightMotionByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the spotlight node of a name with its target.
void DeleteSpotlightMotionByName3ds(database3ds* db, const char* name);
/// Deletes the camera node of an index with its target.
void DeleteCameraMotionByIndex3ds(database3ds* db, uint32_t index);
/// Deletes the camera node of a name with its target.
void DeleteCameraMotionByName3ds(database3ds* db, const char* name);
/// Copies the object node of an index.
void CopyObjectMotionByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the object node of a name.
void CopyObjectMotionByName3ds(database3ds* destination, database3ds* source, const char* name);
/// Copies the omni light node of an index.
void CopyOmnilightMotionByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the omni light node of a name.
void CopyOmnilightMotionByName3ds(database3ds* destination, database3ds* source, const char* name);
/// Copies the spotlight node of an index with its target.
void CopySpotlightMotionByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the spotlight node of a name with its target.
void CopySpotlightMotionByName3ds(database3ds* destination, database3ds* source, const char* name);
/// Copies the camera node of an index with its target.
void CopyCameraMotionByIndex3ds(database3ds* destination, database3ds* source, uint32_t index);
/// Copies the camera node of a name with its target.
void CopyCameraMotionByName3ds(database3ds* destination, database3ds* source, const char* name);

/// Reads the animation length and current frame (adds an empty KFDATA when missing).
void GetKeyInfo3ds(database3ds* db, kfkeyinfo3ds* info);
/// Reads the active segment (adds an empty KFDATA when missing).
void GetKfSegment3ds(database3ds* db, kfsegment3ds* segment);
/// Sets key information and segment to their defaults.
void InitKfSets3ds(kfsets3ds** sets);
/// Frees key information and segment and sets the pointer to null.
void ReleaseKfSets3ds(kfsets3ds** sets);
/// Reads key information and segment.
void GetKfSets3ds(database3ds* db, kfsets3ds** sets);
/// Copies KFHDR, KFCURTIME and KFSEG between databases.
void CopyKfSets3ds(database3ds* destination, database3ds* source);

} // namespace diviva
