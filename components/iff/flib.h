// The FL file library: IFF-structured files of chunks (an identifier, a size and
// data) nested in groups of the FORM, CAT, LIST and PROP families, over a byte
// layer that buffers writes and serves reads from files, streams or memory images.
//
// It exists twice with one design: the 32-bit family (`_FLfile`, 4-byte sizes, 8-byte
// headers) and the 64-bit family (`_FLfile8`, 8-byte sizes, 16-byte headers; every
// function carries the suffix 8). Functions return 0 or a library error number (also
// kept in the process-wide error variable, `FLerror`), unless told otherwise; the
// system error number is kept apart (`FLoserror`). Sizes read from a file are
// checked against their group and, when the file's length is known, the bytes left
// (error 16), so bad input never leads to reading or allocating past the file.
//
// Names given to the open functions are always plain paths (besides "stdin",
// "stdout", "stderr"): a name starting with "|" or holding ":" never starts a
// program, names a descriptor or addresses memory. The library is for one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// ------------------------------------------------------------------ lists and nodes

/// A list node: the header of a larger record (open file, context, folder, block).
struct _FLnode
{
    _FLnode* next = nullptr; ///< next node (the tail sentinel's is null)
    _FLnode* prev = nullptr; ///< previous node (the head sentinel's is null)
    uint32_t value = 0;      ///< kind, size, inode or mark number, as the user decides
    char* name = nullptr;    ///< an owned copy of a text, or none
};

/// A doubly linked list between two sentinels; uninitialised while the head
/// sentinel has no next node.
struct _FLlist
{
    _FLnode head; ///< head sentinel
    _FLnode tail; ///< tail sentinel
};

typedef int (*FLscanfunc)(_FLnode* node, void* data); ///< scan callback: non-zero to pick

void FLinitlist(_FLlist* list);                     ///< makes the list empty
_FLlist* FLnewlist();                               ///< allocates an empty list
void FLclearlist(_FLlist* list);                    ///< frees every node (name included)
void FLfreelist(_FLlist* list);                     ///< clears and frees the list
_FLnode* FLgethead(_FLlist* list);                  ///< first real node, or null
_FLnode* FLgettail(_FLlist* list);                  ///< last real node, or null
void FLmergelist(_FLlist* target, _FLlist* source); ///< appends source's nodes to target, emptying source
void FLinitnode(_FLnode* node, const char* name, uint32_t value); ///< unlinked node with a copy of name
_FLnode* FLnewnode(const char* name, uint32_t value, size_t size);  ///< a record of size bytes with its header set
_FLnode* FLnewcnode(const char* name, uint32_t value, size_t size); ///< the same, zeroed
void FLdelnode(_FLnode* node);                      ///< unlinks the node (an unlinked one is left alone)
void FLinsnode(_FLnode* after, _FLnode* node);      ///< links node behind after
void FLheadnode(_FLlist* list, _FLnode* node);      ///< links the node first
void FLtailnode(_FLlist* list, _FLnode* node);      ///< links the node last
void FLclearnode(_FLnode* node);                    ///< unlinks, frees the name, value 0
void FLfreenode(_FLnode* node);                     ///< clears the node and frees its record
void FLrenamenode(_FLnode* node, const char* name); ///< replaces the name by a copy
_FLnode* FLscanlist(_FLlist* list, FLscanfunc f, void* data);   ///< first node picked, from the head
_FLnode* FLrscanlist(_FLlist* list, FLscanfunc f, void* data);  ///< first node picked, from the tail
_FLnode* FLfscanlist(_FLlist* list, FLscanfunc f, void* data);  ///< calls f on all; the last picked
_FLnode* FLfrscanlist(_FLlist* list, FLscanfunc f, void* data); ///< calls f on all backwards; the last picked
_FLnode* FLgetnodebytype(_FLlist* list, uint32_t value);  ///< first node with the value
_FLnode* FLrgetnodebytype(_FLlist* list, uint32_t value); ///< last node with the value

// ------------------------------------------------------------------ memory blocks

void* FLmalloc(size_t size, _FLlist* key);          ///< a block linked first in key (size 0: none; error 33)
void* FLcalloc(size_t size, _FLlist* key);          ///< the same, zeroed
void* FLnodealloc(const char* name, uint32_t value, size_t size, _FLlist* key); ///< zeroed block starting with its own node header
void FLfree(void* block);                           ///< unlinks and frees a block
void* FLrealloc(void* block, size_t size, _FLlist* key); ///< resizes keeping content; failure frees it (33)
void* FLgrow(void* block, size_t size, _FLlist* key);    ///< the block when large enough, else a new one
void* FLrgrow(void* block, size_t size, _FLlist* key);   ///< the block when large enough, else FLrealloc
size_t FLblocksize(const void* block);              ///< the size of a block
void FLclean(_FLlist* key);                         ///< frees every block of the key
_FLlist* FLnewmkey();                               ///< a new empty key
void FLinitmkey(_FLlist* key);                      ///< an emptied key
void FLfreemkey(_FLlist* key);                      ///< cleans and frees a key
void FLmrelink(void* block, _FLlist* key);          ///< moves a block to the end of key (null: unlinks)
void FLmergemkey(_FLlist* target, _FLlist* source); ///< FLmergelist of two keys

// ------------------------------------------------------------------ files

struct _FLfile;  ///< an open file of the 32-bit family
struct _FLfile8; ///< an open file of the 64-bit family
struct _FLcontext;  ///< a nesting level of the 32-bit family
struct _FLcontext8; ///< a nesting level of the 64-bit family

/// Error numbers (`flerrno`).
enum
{
    FL_ENEGTYPE = 3,     ///< negative group type
    FL_ESHORTHDR = 5,    ///< fewer bytes than a chunk header left in the group
    FL_ESTREAMSHORT = 7, ///< short read on a stream
    FL_EEOF = 8,         ///< nothing could be read
    FL_EFILESHORT = 9,   ///< short read on a file
    FL_EUNSUPPORTED = 10, ///< unsupported operation or chunk
    FL_EBADKIND = 11,    ///< a kind of file that cannot be opened
    FL_ETOPLEVEL = 12,   ///< chunk not allowed at the top level
    FL_ETOOLONG = 13,    ///< data longer than the room left
    FL_EPROP = 14,       ///< property group outside a list group
    FL_ENOEOVC = 15,     ///< the end of a stream chunk was not found
    FL_EBADSIZE = 16,    ///< bad size
    FL_EGEND = 19,       ///< "GEND" at the wrong place
    FL_EBACKSEEK = 20,   ///< seeking backwards on a stream
    FL_ENONAME = 21,     ///< no file name
    FL_EMODE = 24,       ///< bad mode or name, or not possible on this file
    FL_ETOPREAD = 25,    ///< chunk read at the top level
    FL_EUNKNOWNEND = 27, ///< ending a read chunk of unknown length on a seekable file
    FL_ENOEND = 28,      ///< seeking from an unknown end
    FL_EWBCHUNK = 29,    ///< buffered chunk begun while a chunk is open
    FL_ENOMEM = 33,      ///< out of memory
    FL_EFAMILY = 34,     ///< unknown member of a group family
    FL_ENOMARK = 35,     ///< no such mark
    FL_ESYSTEM = 40,     ///< system error (see FLoserror)
    FL_ENOCMD = 43       ///< command not found
};

/// Results of beginning a chunk for reading besides 0 (a plain chunk).
enum
{
    FL_END = 1,        ///< end of the group or file
    FL_GROUP = 31,     ///< a group; its type has been read
    FL_PLAINCHUNK = 32 ///< entering a group found a plain chunk
};

int FLerror();                 ///< the library error number
void FLseterror(int n);        ///< sets the library error number
int FLoserror();               ///< the current system error number
void FLsetoserror(int e);      ///< sets the system error (and the library error to 40, or 0)
void FLpushoserror();          ///< saves and clears the system error number
void FLpoposerror();           ///< restores the saved system error number

// 32-bit family. Sizes are signed 32-bit; a negative size given to a writer means
// unknown (filled in at the end on a seekable file). Positions are 32-bit.

_FLfile* FLopen(const char* name, const char* mode);                ///< opens ("r", "r+", "w", "w+")
_FLfile* FLsopen(const char* name, const char* mode, size_t size);  ///< with size - record bytes for the caller
_FLfile* FLopenCreatorType(const char* name, const char* mode, uint32_t creator, uint32_t type); ///< FLopen (creator, type ignored)
_FLfile* FLreopen(const char* name, const char* mode, _FLfile* file); ///< reuses a record
int FLclose(_FLfile* file);        ///< ends open chunks (writing), closes; 0 or -1
int FLqclose(_FLfile* file);       ///< closes without ending open chunks; 0 or -1
int FLinitializeBuffer(_FLfile* file, size_t capacity); ///< replaces the write buffer (0: none)
void* FLextra(_FLfile* file);      ///< the caller's bytes behind the record (FLsopen), or null
int FLsettmp(_FLfile* file, int on);  ///< marks the file for removal when closed
int FListtyfile(_FLfile* file);    ///< the file is a terminal
int32_t FLsize(_FLfile* file);     ///< the known length of the content
FILE* FLstream(_FLfile* file);     ///< the underlying stream (null for memory images)
const char* FLname(_FLfile* file); ///< the name as given

int FLsetid(_FLfile* file, uint32_t id, int32_t size); ///< classifies id for the current level
int FLbgnput(_FLfile* file, uint32_t id, int32_t size); ///< begins writing a chunk
int FLendput(_FLfile* file);       ///< ends the chunk being written
int FLputchunk(_FLfile* file, uint32_t id, int32_t size, const void* data); ///< a whole chunk
int FLputchunkTyped(_FLfile* file, uint32_t id, int32_t size, const void* data, uint32_t type); ///< type word + size - 4 bytes
void* FLbgnwbchunk(_FLfile* file, uint32_t id, int32_t size); ///< a data area for a chunk written in one piece
int FLendwbchunk(_FLfile* file, int32_t size);   ///< writes the chunk begun by FLbgnwbchunk
int FLbgnget(_FLfile* file, uint32_t* id, int32_t* size); ///< begins reading the next chunk: 0, 31, 1 or an error
int FLendget(_FLfile* file);       ///< ends the chunk being read, skipping what is left
void* FLgetchunk(_FLfile* file, uint32_t* id, int32_t* size);  ///< the next plain chunk in the shared buffer
void* FLreadchunk(_FLfile* file, uint32_t* id, int32_t* size); ///< the same in a new block (FLfree)
int FLbgnwgroup(_FLfile* file, uint32_t id, uint32_t type); ///< begins writing a group
int FLendwgroup(_FLfile* file);    ///< ends the group being written (or read)
int FLbgnrgroup(_FLfile* file, uint32_t* id, uint32_t* type); ///< enters the next group: 0, 32, 1 or an error
int FLendrgroup(_FLfile* file);    ///< leaves the current group
int FLskipgroup(_FLfile* file);    ///< enters and leaves the next group
int FLnewcontext(_FLfile* file);   ///< opens a nesting level
int FLfreecontext(_FLfile* file);  ///< closes a nesting level
_FLcontext* FLgetcontext();        ///< the first free context record (not removed)
void FLputcontext(_FLcontext* context); ///< gives a context record back to the pool
int FLdepth(_FLfile* file);        ///< the nesting depth (0 at the top level)

int32_t FLput(_FLfile* file, const void* data, int32_t n);  ///< writes into the chunk; bytes written
int32_t FLget(_FLfile* file, void* buffer, int32_t n);      ///< reads from the chunk; bytes read
void* FLsget(_FLfile* file, int32_t n);                     ///< next n chunk bytes in the shared buffer
int FLunget(_FLfile* file, const void* data, int32_t n);    ///< puts back bytes read from the chunk
int FLputs(_FLfile* file, const char* text);                ///< writes a text
char* FLgets(_FLfile* file, char* buffer, int32_t n);       ///< reads a line or a zero-terminated text
int32_t FLread(_FLfile* file, void* buffer, int32_t n);     ///< reads bytes of the file
int32_t FLwrite(_FLfile* file, const void* data, int32_t n); ///< writes bytes of the file
int FLunread(_FLfile* file, const void* data, int32_t n);   ///< puts bytes back
int FLseek(_FLfile* file, int32_t offset, int whence);      ///< moves (0 start, 1 current, 2 before the end)
int32_t FLtell(_FLfile* file);                              ///< the current position
int FLflush(_FLfile* file);                                 ///< flushes the stream
int FLflushBuffer(_FLfile* file);                           ///< writes out the write buffer
int32_t FLbufferedWrite(_FLfile* file, const void* data, int32_t n); ///< the write-buffer layer
int FLbufferedSeek(_FLfile* file, int32_t offset, int whence);       ///< seek through the write buffer
void* FLbgnread(_FLfile* file, int32_t n);                  ///< next n bytes in the shared buffer, moving on
void* FLbgnwrite(_FLfile* file, int32_t n);                 ///< reserves a write area of n + 8 bytes
int FLendwrite(_FLfile* file, int32_t n);                   ///< writes n bytes of it (0: the reserved size)
void* FLinsbytes(_FLfile* file, int32_t n);                 ///< memory images: opens (or closes) a gap
int FLsetmark(_FLfile* file, int n);    ///< not supported: 10
int FLjmpmark(_FLfile* file, int n);    ///< 10 when the mark exists, else 35
int FLdelmark(_FLfile* file, int n);    ///< removes a mark; 35 when none
int FLclearmarks(_FLfile* file);        ///< removes all marks
size_t FLfminfo(_FLfile* file, size_t* overhead); ///< bytes held by a file's blocks (null: all files)

// 64-bit family: the same with 64-bit sizes and positions.

_FLfile8* FLopen8(const char* name, const char* mode);               ///< FLopen
_FLfile8* FLsopen8(const char* name, const char* mode, size_t size); ///< FLsopen
_FLfile8* FLopenCreatorType8(const char* name, const char* mode, uint32_t creator, uint32_t type); ///< FLopenCreatorType
_FLfile8* FLreopen8(const char* name, const char* mode, _FLfile8* file); ///< FLreopen
int FLclose8(_FLfile8* file);      ///< FLclose
int FLqclose8(_FLfile8* file);     ///< FLqclose
int FLinitializeBuffer8(_FLfile8* file, size_t capacity); ///< FLinitializeBuffer
void* FLextra8(_FLfile8* file);    ///< FLextra
int FLsettmp8(_FLfile8* file, int on); ///< FLsettmp
int FListtyfile8(_FLfile8* file);  ///< FListtyfile
int64_t FLsize8(_FLfile8* file);   ///< FLsize
FILE* FLstream8(_FLfile8* file);   ///< FLstream
const char* FLname8(_FLfile8* file); ///< FLname

int FLsetid8(_FLfile8* file, uint32_t id, int64_t size);  ///< FLsetid
int FLbgnput8(_FLfile8* file, uint32_t id, int64_t size); ///< FLbgnput
int FLendput8(_FLfile8* file);     ///< FLendput
int FLputchunk8(_FLfile8* file, uint32_t id, int64_t size, const void* data); ///< FLputchunk
int FLputchunkTyped8(_FLfile8* file, uint32_t id, int64_t size, const void* data, uint32_t type); ///< FLputchunkTyped
void* FLbgnwbchunk8(_FLfile8* file, uint32_t id, int64_t size); ///< FLbgnwbchunk
int FLendwbchunk8(_FLfile8* file, int64_t size);   ///< FLendwbchunk
int FLbgnget8(_FLfile8* file, uint32_t* id, int64_t* size); ///< FLbgnget
int FLendget8(_FLfile8* file);     ///< FLendget
void* FLgetchunk8(_FLfile8* file, uint32_t* id, int64_t* size);  ///< FLgetchunk (below 4 GiB)
void* FLreadchunk8(_FLfile8* file, uint32_t* id, int64_t* size); ///< FLreadchunk
int FLbgnwgroup8(_FLfile8* file, uint32_t id, uint32_t type); ///< FLbgnwgroup
int FLendwgroup8(_FLfile8* file);  ///< FLendwgroup
int FLbgnrgroup8(_FLfile8* file, uint32_t* id, uint32_t* type); ///< FLbgnrgroup
int FLendrgroup8(_FLfile8* file);  ///< FLendrgroup
int FLskipgroup8(_FLfile8* file);  ///< FLskipgroup
int FLnewcontext8(_FLfile8* file); ///< FLnewcontext
int FLfreecontext8(_FLfile8* file); ///< FLfreecontext
_FLcontext8* FLgetcontext8();      ///< FLgetcontext
void FLputcontext8(_FLcontext8* context); ///< FLputcontext
int FLdepth8(_FLfile8* file);      ///< FLdepth

int64_t FLput8(_FLfile8* file, const void* data, int64_t n);  ///< FLput
int64_t FLget8(_FLfile8* file, void* buffer, int64_t n);      ///< FLget
void* FLsget8(_FLfile8* file, int64_t n);                     ///< FLsget (below 4 GiB)
int FLunget8(_FLfile8* file, const void* data, int64_t n);    ///< FLunget
int FLputs8(_FLfile8* file, const char* text);                ///< FLputs
char* FLgets8(_FLfile8* file, char* buffer, int64_t n);       ///< FLgets
int64_t FLread8(_FLfile8* file, void* buffer, int64_t n);     ///< FLread
int64_t FLwrite8(_FLfile8* file, const void* data, int64_t n); ///< FLwrite
int FLunread8(_FLfile8* file, const void* data, int64_t n);   ///< FLunread
int FLseek8(_FLfile8* file, int64_t offset, int whence);      ///< FLseek
int64_t FLtell8(_FLfile8* file);                              ///< FLtell
int FLflush8(_FLfile8* file);                                 ///< FLflush
int FLflushBuffer8(_FLfile8* file);                           ///< FLflushBuffer
int64_t FLbufferedWrite8(_FLfile8* file, const void* data, int64_t n); ///< FLbufferedWrite
int FLbufferedSeek8(_FLfile8* file, int64_t offset, int whence);       ///< FLbufferedSeek
void* FLbgnread8(_FLfile8* file, int64_t n);                  ///< FLbgnread (below 4 GiB)
void* FLbgnwrite8(_FLfile8* file, int64_t n);                 ///< FLbgnwrite (below 4 GiB)
int FLendwrite8(_FLfile8* file, int64_t n);                   ///< FLendwrite
void* FLinsbytes8(_FLfile8* file, int64_t n);                 ///< FLinsbytes
int FLsetmark8(_FLfile8* file, int n);  ///< FLsetmark
int FLjmpmark8(_FLfile8* file, int n);  ///< FLjmpmark
int FLdelmark8(_FLfile8* file, int n);  ///< FLdelmark
int FLclearmarks8(_FLfile8* file);      ///< FLclearmarks
size_t FLfminfo8(_FLfile8* file, size_t* overhead); ///< FLfminfo

size_t FLminfo(_FLlist* list, size_t* overhead);
/// Writes n bytes to a descriptor, retrying on interruption; the count written (error 40 on failure).
ssize_t FLfdwrite(int descriptor, const void* data, size_t n); ///< bytes of a memory list's blocks; 32 per block into overhead

// ------------------------------------------------------------------ names, settings, processes

int FLconfig(int setting, int value); ///< library settings 1 to 4; returns the previous value
void FLsetreorder(int on);            ///< a folder where a file was found moves to the front of the path
void FLsetdelay(int n);               ///< retries of a read at the end of a file
int FLcreateIFFFile(const char* name); ///< creates the named file empty; true on success
int FListty(const char* name);        ///< the named file (or standard stream) is a terminal
const char* FLfindfile(const char* name, const char* mode); ///< the folder in which name opens with mode, or null
const char* FLfindcmd(const char* command);  ///< the PATH folder holding the command's program, or null
const char* FLfinddriver(const char* name);  ///< the driver-list folder holding an executable name, or null
char* FLmakepath(char* buffer, size_t size, const char* subfolder); ///< the driver list for a subfolder
_FLlist* FLbuildpath(const char* text);  ///< a new path of the folders of text (blanks, tabs, colons)
int FLaddpath(const char* text);         ///< appends folders to the search path
int FLsetpath(const char* text);         ///< replaces the search path
void FLswitchpath(_FLlist* path);        ///< installs a caller's path as the search path
_FLlist* FLswappath(_FLlist* path);      ///< installs a path and returns the previous one
void FLfreepath(_FLlist* path);          ///< frees a path
_FLlist* FLgetpath();                    ///< the search path (may be null)
char* FLtmpname(char* buffer, size_t size, const char* prefix); ///< a temporary file name
char* FLgetext(const char* name, char* base, char* extension, char* version); ///< splits a name
int FLcheckext(const char* name, const char* extension); ///< the name carries the extension
const char* FLgetwork(const char** project); ///< the work folder (and project name)
int FLsetwork(const char* work, const char* project); ///< sets work folder and project
long FLwait(long microseconds);          ///< sleeps; 0 or the microseconds left
int FLexec(const char* command);         ///< replaces the process; 40 when that fails
pid_t FLspawn(const char* command, int flag); ///< starts a child; its id or -1
int FLsystem(const char* command);       ///< starts and waits; the wait status or -1
_FLfile* FLpopen(const char* command, const char* mode);   ///< a pipe to or from a command as an FL file
_FLfile8* FLpopen8(const char* command, const char* mode); ///< FLpopen
int FLfilter(const char* command, const char* mode, _FLfile* file);   ///< the file reopened through a command
int FLfilter8(const char* command, const char* mode, _FLfile8* file); ///< FLfilter
int FLpfilter(const char* command, const char* mode, _FLfile* file);  ///< the same without connecting the content
int FLpfilter8(const char* command, const char* mode, _FLfile8* file); ///< FLpfilter
void FLcatchsigcld(int on);              ///< does nothing
