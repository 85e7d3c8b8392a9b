// The chunk tree of a 3DS file: chunks in memory, the header pass that reads the
// tree, walks over it, chunk lists and name lists, and the tag vocabulary (names,
// sibling priority, reports).
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dsfile.h"

#include <cstdint>
#include <cstdio>

namespace diviva
{

/// One chunk in memory.
struct chunk3ds
{
    chunktag3ds tag;        ///< the chunk's tag
    uint32_t size;          ///< byte length of the whole chunk, as in the file
    uint32_t position;      ///< file offset of the chunk's header
    void* data;             ///< owned data record, null until read or made
    chunk3ds* sibling;      ///< next chunk under the same parent
    chunk3ds* children;     ///< first child, owned
    unsigned char readIndex;  ///< slot of the file the chunk was read from, 255 for none
    unsigned char writeIndex; ///< slot of a file written to, 255 for none
};

/// One entry of a chunk list: a name copy and a chunk of the tree.
struct chunklistentry3ds
{
    char* name;      ///< owned copy of the name
    chunk3ds* chunk; ///< the chunk, owned by the tree
};

/// A list of named chunks.
struct chunklist3ds
{
    uint32_t count;           ///< number of entries
    chunklistentry3ds* list;  ///< the entries
};

/// A growable list of names handed to callers.
struct namelist3ds
{
    uint32_t count;  ///< names in use
    uint32_t spaces; ///< slots allocated
    char** list;     ///< `spaces` owned names
};

/// Creates an empty chunk bound to no file.
void InitChunk3ds(chunk3ds** chunk);
/// Reads the children of a chunk from its file, down to the leaves.
void ReadChildren3ds(chunk3ds* parent);
/// Reads the inside of an XDATA_ENTRY.
void ReadXDataEntryChildren3ds(chunk3ds* entry);
/// Moves the current file from just after the chunk's header to its first child.
void SeekChild3ds(chunk3ds* chunk);
/// The first chunk of the tag in a pre-order walk of `start` and its descendants.
void FindChunk3ds(chunk3ds* start, chunktag3ds tag, chunk3ds** out);
/// The first chunk of the tag along the sibling chain from `start`.
void FindNextChunk3ds(chunk3ds* start, chunktag3ds tag, chunk3ds** out);
/// Appends a child at the end of the parent's children.
void AddChild3ds(chunk3ds* parent, chunk3ds* child);
/// Inserts a child by tag priority.
void AddChildOrdered3ds(chunk3ds* parent, chunk3ds* child);
/// Copies a chunk and its subtree (a chunk bound to a file hands its data over).
void CopyChunk3ds(chunk3ds* source, chunk3ds** copy);
/// Releases a chunk, its data, its children and its following siblings.
void ReleaseChunk3ds(chunk3ds** chunk);
/// Releases a sibling chain.
void ReleaseSiblingChunk3ds(chunk3ds** chunk);
/// Reads the data of a subtree and unbinds it from its file.
void DisconnectChunk3ds(chunk3ds* chunk);
/// Frees a chunk's data record when the chunk can read it again from an open file.
void FreeFileChunkData3ds(chunk3ds* chunk);
/// The 16-bit word sum of the chunk's bytes in the file.
uint32_t CheckChunk3ds(chunk3ds* chunk);
/// Empties a chunk in place: no children, no data, tag NULL_CHUNK, bound to no file.
void DeleteChunk3ds(chunk3ds* chunk);

/// Creates a chunk list of `count` empty entries.
void InitChunkList3ds(chunklist3ds** list, unsigned int count);
/// Frees a chunk list (not its chunks).
void ReleaseChunkList3ds(chunklist3ds** list);
/// Creates a name list.
void InitNameList3ds(namelist3ds** list, unsigned int count);
/// Frees a name list.
void ReleaseNameList3ds(namelist3ds** list);
/// Appends a copy of a name.
void AddToNameList3ds(namelist3ds** list, const char* name);

// Tags.
/// The name of a tag; "UNKNOWN_CHUNK" for values without one.
const char* ChunkTagToString3ds(chunktag3ds tag);
/// The sibling priority of a tag (higher first).
int GetChunkValue3ds(chunktag3ds tag);
/// The report prefix of a nesting level: `level` copies of "|  " (at most 14).
const char* indent(short level);
/// Prints a chunk's tag and size.
void ChunkHeaderReport3ds(FILE* out, chunk3ds* chunk, unsigned short level);
/// Prints a key header.
void PrintKeyHeader3ds(FILE* out, keyheader3ds* key, unsigned short level);

} // namespace diviva
