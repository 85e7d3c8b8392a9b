// The lowest layer of the 3DS chunk toolkit: the error list, the memory wrappers,
// the table of open files with its current file, and the reads of the primitive
// values of a 3DS file (little-endian integers, floats, strings, headers).
//
// The toolkit is a set of C-style free functions whose names end in 3ds. Its
// process-wide state lives in one context object, ftkcontext3ds; nothing here is
// locked, so one 3DS file is read at a time in a process.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dstagvalues.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace diviva
{

class DezFile;
class DezStatus;

/// Error codes of the toolkit; ErrCodeToString3ds gives their messages.
enum errorid3ds : int
{
    NO_FTK_ERRORS = 0,
    ERR_NO_MEM = 1,
    ERR_INVALID_ARG = 2,
    ERR_INVALID_DATA = 3,
    ERR_INVALID_CHUNK = 4,
    ERR_INVALID_DATABASE = 5,
    ERR_WRONG_DATABASE = 6,
    ERR_UNFOUND_CHUNK = 7,
    ERR_WRONG_OBJECT = 8,
    ERR_NO_SUCH_FILE = 9,
    ERR_INIT_FAILED = 10,
    ERR_OPENING_FILE = 11,
    ERR_CLOSING_FILE = 12,
    ERR_READING_FILE = 13,
    ERR_CREATING_DATABASE = 14,
    ERR_READING_DATABASE = 15,
    ERR_WRITING_DATABASE = 16,
    ERR_WRITING_FILE = 17,
    ERR_STRING_TOO_LONG = 18,
    ERR_TOO_MANY_FILES = 19,
    N_ERRORS = 22
};

/// One entry of the error list: the code (0 = empty) and its constant message.
struct errorentry3ds
{
    errorid3ds id;    ///< the code, 0 for an empty entry
    const char* desc; ///< the code's message, not owned
};

/// One open 3DS file.
struct file3ds
{
    DezFile* file;     ///< the stream, owned
    char* name;        ///< the file name (or its temporary name), owned
    uint32_t mode;     ///< 1 read, 2 write, 3 both
    unsigned char index; ///< slot in the open-file table, 255 for none
    bool isTemp;       ///< moved aside under a temporary name; deleted on close
    long long sizeKnown; ///< the stream's size once measured, -1 before
};

/// A vertex: three f32 (12 bytes in the file).
struct point3ds
{
    float x, y, z; ///< coordinates
};

/// A texture vertex: two f32 (8 bytes in the file).
struct textvert3ds
{
    float u, v; ///< texture coordinates
};

/// A triangle: three u16 vertex indices and a u16 flag word (8 bytes in the file).
struct face3ds
{
    uint16_t vertex1, vertex2, vertex3; ///< vertex indices
    uint16_t flag;                      ///< edge and mapping flags
};

/// The header of a key-frame track (14 bytes in the file).
struct trackheader3ds
{
    uint16_t flags;     ///< track flags
    uint32_t reserved1; ///< unused word
    uint32_t reserved2; ///< unused word
    uint32_t keyCount;  ///< number of keys that follow
};

/// The header of one key: frame, flags and the spline values the flags name.
struct keyheader3ds
{
    uint32_t time;   ///< frame number
    uint16_t flags;  ///< bit 1 tension, 2 continuity, 4 bias, 8 ease to, 16 ease from
    float tension;   ///< present with bit 1
    float continuity; ///< present with bit 2
    float bias;      ///< present with bit 4
    float easeTo;    ///< present with bit 8
    float easeFrom;  ///< present with bit 16
};

struct _IdNode;

/// Number of slots of the open-file table.
constexpr unsigned int kFileSlots3ds = 252;
/// Number of entries of the error list (19 errors, the end mark, the overflow entry).
constexpr unsigned int kErrEntries3ds = 21;

/// The process-wide state of the toolkit.
struct Ftk3dsContext
{
    bool ftkerr3ds = false;                   ///< sticky error flag
    errorid3ds ftklasterrid = NO_FTK_ERRORS;  ///< code of the last push
    errorentry3ds ErrStack[kErrEntries3ds] = {}; ///< the error list
    DezStatus* _3dsftk_dezstatus = nullptr;   ///< status the errors are mirrored into, not owned
    file3ds** FileContextList3ds = nullptr;   ///< the open-file table, null before first use
    unsigned char NextFileContext = 0;        ///< one past the highest slot handed out
    file3ds* FileContext3ds = nullptr;        ///< the current file
    unsigned char CurrentFileContext = 0;     ///< its slot
    _IdNode* nodeList = nullptr;              ///< the key-frame node list while parent names are assigned
    /// Chunks read whose size ran past the end of the file, cut there: tag and
    /// position of each (emptied by the reader of the tree's owner).
    std::vector<std::pair<chunktag3ds, uint32_t>> cutChunks;
    /// Chunks of children read whose size ran past the end of the chunk holding
    /// them, within the file, cut there (emptied as cutChunks is).
    std::vector<std::pair<chunktag3ds, uint32_t>> overrunChunks;
    /// Chunks of data read whose size ran past the end of the chunk holding them:
    /// the walk went on at that end, past what the holder held after them.
    std::vector<std::pair<chunktag3ds, uint32_t>> skippedChunks;
};

/// The toolkit's process-wide state.
extern Ftk3dsContext ftkcontext3ds;

// Error list.
/// Records an error; 0 only sets the last code.
void PushErrList3ds(errorid3ds id);
/// Clears the flag, the last code and entries 0 to 19; the overflow entry stays.
void ClearErrList3ds();
/// The message of a code; "Unknown error code was encountered" for unknown codes.
const char* ErrCodeToString3ds(errorid3ds id);
/// The message of the last code pushed.
const char* LastErrCodeToString3ds();
/// The error list itself (kErrEntries3ds entries).
errorentry3ds* ReturnErrorList3ds();
/// Prints the messages of the used entries 19 down to 0, one a line.
void DumpErrList3ds(FILE* out);

// Memory wrappers; every toolkit allocation goes through them.
/// A zero-filled block of `size` bytes.
void* sm_malloc(const char* sourceFile, int line, unsigned long size);
/// A zero-filled block of count times size bytes.
void* sm_calloc(const char* sourceFile, int line, unsigned long count, unsigned long size);
/// Resizes a block, keeping its content.
void* sm_realloc(const char* sourceFile, int line, void* block, unsigned long size);
/// Releases a block; null is accepted.
void sm_free(void* block);
/// Does nothing; brackets the allocations of one chunk's data.
void sm_tag(const char* name);
/// Does nothing.
void sm_untag();

// Strings.
/// A toolkit copy of `s`; null for null.
char* strdup3ds(const char* s);
/// The length of `s` when at most limit + 1, else ERR_STRING_TOO_LONG and 0.
unsigned long strlenf3ds(const char* s, long limit);

// Open files.
/// Opens and registers a file; null on failure.
file3ds* OpenFile3ds(const char* name, const char* mode);
/// Registers a read-only file over a memory block the caller keeps alive until the
/// file is closed; `name` (may be null) is its name in the table. Null for null data
/// of a non-zero size.
file3ds* OpenMemoryFile3ds(const void* data, size_t size, const char* name);
/// Closes and frees one file; null does nothing.
void CloseFile3ds(file3ds* file);
/// Closes every file of the table and frees the table.
void CloseAllFiles3ds();
/// Creates an empty table.
void InitContextList3ds();
/// Frees the table without closing its files.
void ReleaseContextList3ds();
/// Puts a file into the first free slot.
void AddContext3ds(file3ds* file);
/// Takes a file out of its slot.
void DelContext3ds(file3ds* file);
/// The file of a slot, or null.
file3ds* GetContextByIndex3ds(unsigned char index);
/// The first file of that name, or null.
file3ds* GetContextByName3ds(const char* name);
/// Whether a slot holds a file (false for 255).
bool IsValidFileIndex3ds(unsigned char index);
/// Makes a file current.
void SetContext3ds(file3ds* file);
/// Makes the file of a slot current; an empty or unknown slot changes nothing.
void SetContextByIndex3ds(unsigned char index);
/// The current file.
file3ds* GetContext3ds();
/// The current file's slot.
int GetContextIndex3ds();
/// The current file's stream.
DezFile* GetFile3ds();
/// Gives the current file a stream (owned from then on).
void SetFile3ds(DezFile* stream);
/// The current file's name.
char* GetFileName3ds();
/// Gives the current file a copy of the name.
void SetFileName3ds(const char* name);
/// Allocates an empty file record.
void InitFile3ds(file3ds** file);
/// The position of the current file.
uint32_t GetFilePosition3ds();
/// Moves the current file to an absolute position.
void FileSeek3ds(int position);
/// Moves an open file aside under a fresh temporary name beside it and reopens it.
void RenameFileToTemp3ds(file3ds* file);
/// Bytes from the current position to the end of the current file (0 when none).
uint32_t FileBytesLeft3ds();

// Primitive reads of the current file; a short read pushes ERR_READING_FILE and gives 0.
/// One byte.
char ReadByte3ds();
/// One unsigned byte.
unsigned char ReadUByte3ds();
/// A little-endian i16.
int16_t ReadShort3ds();
/// A little-endian u16.
uint16_t ReadUShort3ds();
/// A little-endian i32.
int32_t ReadLong3ds();
/// A little-endian u32.
uint32_t ReadULong3ds();
/// A little-endian f32.
float ReadFloat3ds();
/// A little-endian f64.
double ReadDouble3ds();
/// Writes a little-endian f64.
void WriteDouble3ds(double value);
/// Reads `count` bytes in one call; a short read pushes ERR_READING_FILE.
void ReadVoid3ds(unsigned int count, void* buffer);
/// Skips `count` bytes.
void SkipVoid3ds(unsigned int count);
/// Reads a NUL-terminated string of fewer than `limit` bytes into the buffer.
void ReadString3ds(char* buffer, unsigned int limit);
/// Reads a string field of exactly `limit` bytes.
void ReadFixedString3ds(char* buffer, unsigned int limit);
/// Reads a string of at most `limit` characters into a new buffer.
void ReadAndAllocString3ds(char** out, unsigned int limit);
/// Reads a fixed field of limit + 1 bytes holding a string into a new buffer.
void ReadAndAllocFixedString3ds(char** out, unsigned int limit);
/// Reads a 6-byte chunk header.
void ReadHeader3ds(chunktag3ds* tag, uint32_t* size);
/// Reads a vertex.
void ReadPoint3ds(point3ds* point);
/// Reads a texture vertex.
void ReadTextVert3ds(textvert3ds* vert);
/// Reads a face.
void ReadFace3ds(face3ds* face);
/// Reads a track header.
void ReadTrackHeader3ds(trackheader3ds* header);
/// Reads a key header (6 to 26 bytes).
void ReadKeyHeader3ds(keyheader3ds* header);

// Byte order (the hosts are little-endian: the values are copied).
/// A file-order i32 to host order.
void I2NLong3ds(const void* in, void* out);
/// A file-order i16 to host order.
void I2NShort3ds(const void* in, void* out);
/// A file-order f32 to host order.
void I2NFloat3ds(const void* in, void* out);
/// A file-order f64 to host order.
void I2NDouble3ds(const void* in, void* out);
/// A host-order f64 to file order.
void N2IDouble3ds(const void* in, void* out);

} // namespace diviva
