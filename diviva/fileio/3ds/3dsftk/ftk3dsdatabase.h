// The database of one 3DS file: its chunk tree and the lists that index it
// (named objects, material entries, key-frame node tags), the key-frame parent
// names given when the database is created, and the release-level queries.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dschunk.h"

#include <cstdint>
#include <cstdio>

namespace diviva
{

/// The positions, in a chunk list, of the entries of one kind.
struct kindindex3ds
{
    uint32_t count;    ///< number of entries of the kind
    uint32_t* entries; ///< their positions in list order, owned
};

/// Kinds of named objects indexed when the named-object list is rebuilt.
enum objkind3ds : unsigned int
{
    kObjMesh3ds,      ///< holds N_TRI_OBJECT
    kObjLight3ds,     ///< holds N_DIRECT_LIGHT
    kObjSpotlight3ds, ///< holds an N_DIRECT_LIGHT holding DL_SPOTLIGHT
    kObjCamera3ds,    ///< holds N_CAMERA
    kObjOmnilight3ds, ///< holds an N_DIRECT_LIGHT without DL_SPOTLIGHT
    kObjKinds3ds
};

/// Number of node-tag kinds (AMBIENT_NODE_TAG to SPOTLIGHT_NODE_TAG).
constexpr unsigned int kNodeKinds3ds = 7;

struct nameindex3ds;

/// A file's chunk tree and its lists.
struct database3ds
{
    chunk3ds* topChunk;   ///< the top chunk, owned
    bool objListDirty;    ///< the named-object list must be rebuilt
    bool matListDirty;    ///< the material-entry list must be rebuilt
    bool nodeListDirty;   ///< the node-tag list must be rebuilt
    chunklist3ds* objList;  ///< named objects, owned
    chunklist3ds* matList;  ///< material entries, owned
    chunklist3ds* nodeList; ///< node tags, owned
    kindindex3ds objKinds[kObjKinds3ds];   ///< named objects by kind, rebuilt with objList
    kindindex3ds nodeKinds[kNodeKinds3ds]; ///< node tags by tag, rebuilt with nodeList
    nameindex3ds* nameIndex; ///< first list entry of each name, rebuilt with the lists (owned)
};

/// Release levels of a file's parts.
enum releaselevel3ds : int
{
    releaseLevel1 = 0,
    releaseLevel2 = 1,
    releaseLevel3 = 2,
    releaseLevelUndefined = 3
};

/// One entry of the key-frame node list built while parent names are assigned.
struct _IdNode
{
    int16_t id;          ///< NODE_ID value, -1 without one
    chunktag3ds tag;     ///< the node chunk's tag
    char* name;          ///< owned copy of the NODE_HDR name
    char* instanceName;  ///< owned copy of the INSTANCE_NAME, or null
    int16_t parentId;    ///< parent id from NODE_HDR, -1 for none
    _IdNode* next;       ///< next entry
};

/// Creates an empty database.
void InitDatabase3ds(database3ds** db);
/// Reads a file's chunk tree into the database and assigns key-frame parent names.
void CreateDatabase3ds(file3ds* file, database3ds* db);
/// Releases the tree, the lists and the record.
void ReleaseDatabase3ds(database3ds** db);
/// Rebuilds the named-object list when it is dirty.
void UpdateNamedObjectList3ds(database3ds* db);
/// Rebuilds the material-entry list when it is dirty.
void UpdateMatEntryList3ds(database3ds* db);
/// Rebuilds the node-tag list when it is dirty.
void UpdateNodeTagList3ds(database3ds* db);
/// The NAMED_OBJECT of number `index` among those holding `tag`, or null.
chunk3ds* FindNamedObjectByIndex3ds(database3ds* db, chunktag3ds tag, unsigned int index);
/// The NAMED_OBJECT of number `index` among those of a kind, or null.
chunk3ds* FindNamedObjectOfKind3ds(database3ds* db, objkind3ds kind, unsigned int index);
/// Number of named objects of a kind (0 for a null database, with ERR_INVALID_ARG).
unsigned int CountNamedObjectsOfKind3ds(database3ds* db, objkind3ds kind);
/// The NAMED_OBJECT of that name, or null.
chunk3ds* FindNamedObjectByName3ds(database3ds* db, const char* name);
/// The MAT_ENTRY of number `index`, or null.
chunk3ds* FindMatEntryByIndex3ds(database3ds* db, unsigned int index);
/// The node tag of number `index` among those of tag `type`, or null.
chunk3ds* FindNodeTagByIndexAndType3ds(database3ds* db, unsigned int index, chunktag3ds type);
/// The first node tag of that name and type, or null.
chunk3ds* FindNodeTagByNameAndType3ds(database3ds* db, const char* name, chunktag3ds type);
/// Deletes the named object FindNamedObjectByIndex3ds gives.
void DeleteChunkTypeByIndex3ds(database3ds* db, chunktag3ds tag, unsigned int index);
/// Deletes the named object of that name.
void DeleteNamedObjectByName3ds(database3ds* db, const char* name);
/// Copies the n-th named object holding `tag` into the destination.
void CopyNamedObjectByIndex3ds(database3ds* destination, database3ds* source, chunktag3ds tag, unsigned int index);
/// Copies the named object of that name into the destination.
void CopyNamedObjectByName3ds(database3ds* destination, database3ds* source, const char* name);
/// Deletes a node tag (with a camera's or spotlight's target).
void DeleteNodeTagByIndexAndType3ds(database3ds* db, unsigned int index, chunktag3ds type);
/// Deletes the node tag of that name and type (with its target).
void DeleteNodeTagByNameAndType3ds(database3ds* db, const char* name, chunktag3ds type);
/// Copies a node tag by name (with a camera's or spotlight's target).
void CopyNodeTagByNameAndType3ds(database3ds* destination, database3ds* source, const char* name, chunktag3ds type);
/// Copies a node tag by index (with a camera's or spotlight's target).
void CopyNodeTagByIndexAndType3ds(database3ds* destination, database3ds* source, unsigned int index,
                                  chunktag3ds type);
/// Copies the source's whole tree into the destination's top chunk (source first).
void CopyDatabase3ds(database3ds* source, database3ds* destination);
/// Reads every chunk's data and unbinds the tree from its file.
void DisconnectDatabase3ds(database3ds* db);
/// Finds (or makes) the section `sectionTag` below `top` (among its direct children
/// when `direct`), then for each tag replaces the section's first child of that tag
/// (emptied in place) by a copy of `from`'s first direct child of the tag.
void ReplaceChildCopies3ds(chunk3ds* top, chunktag3ds sectionTag, bool direct, chunk3ds* from,
                           const chunktag3ds* tags, unsigned int count);
/// Checks a database: ERR_INVALID_ARG, ERR_INVALID_DATABASE or ERR_WRONG_DATABASE; true when usable.
/// `allowMaterialLibrary` also accepts an MLIBMAGIC top chunk.
bool CheckDatabase3ds(database3ds* db, bool allowMaterialLibrary);

// Key-frame node list and parent names.
/// 1 for the node tags OBJECT_NODE_TAG to SPOTLIGHT_NODE_TAG, else 0.
uint16_t IsNode3ds(chunktag3ds tag);
/// Empties the node list.
void InitNodeList();
/// Frees the node list.
void ReleaseNodeList();
/// Builds the node list of a database; false when an entry is left incomplete.
bool ParseDb(database3ds* db);
/// Gives every key-frame node with a parent a PARENT_NAME chunk.
void AssignParentNames(database3ds* db);
/// Copies the first PARENT_NAME below `chunk` into the buffer, cut to size - 1 characters.
void kfGetParentName(chunk3ds* chunk, char* buffer, unsigned long size);
/// Adds a PARENT_NAME child holding a copy of the name.
void kfAddParentName(chunk3ds* chunk, const char* name);
/// Prints the node list.
void PrintNodeList(FILE* out);
/// Prints the node list as a hierarchy.
void PrintHierarchy(FILE* out);

/// 0 unknown, 1 M3DMAGIC, 2 CMAGIC, 3 MLIBMAGIC.
int GetDatabaseType3ds(database3ds* db);
/// Release of the scene (M3D_VERSION).
releaselevel3ds GetM3dMagicRelease3ds(database3ds* db);
/// Release of the mesh data (MESH_VERSION).
releaselevel3ds GetMeshRelease3ds(database3ds* db);
/// Release of the keyframer (KFHDR revision).
releaselevel3ds GetKfRelease3ds(database3ds* db);
/// Release of the database by its kind.
releaselevel3ds GetDatabaseRelease3ds(database3ds* db);

} // namespace diviva
