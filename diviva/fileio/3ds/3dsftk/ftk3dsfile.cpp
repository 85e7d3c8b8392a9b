/*
 * Keeps the 3DS toolkit's error list, open-file table and current file in one context object, and
 * reads primitive values from the current file's stream. OpenFile3ds and OpenMemoryFile3ds
 * register a record but do not make it current, so SetContext3ds has to run before the reads,
 * which find their stream through GetFile3ds. Failures are reported through PushErrList3ds, which
 * raises a sticky flag that stays up until ClearErrList3ds. Several functions test that flag to
 * learn whether a step failed, so an error left pending from earlier work stops them too.
 * CloseAllFiles3ds closes the registered files and then releases the table.
 */
#include "diviva/fileio/3ds/3dsftk/ftk3dsfile.h"

#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezfile.h"
#include "diviva/objects/dezstatus.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace diviva
{

Ftk3dsContext ftkcontext3ds;

namespace
{
Ftk3dsContext& ctx()
{
    return ftkcontext3ds;
}

const char* const kUnknownError = "Unknown error code was encountered";

// Indexed directly by error code, so the order must match errorid3ds from 0 to ERR_TOO_MANY_FILES
// (19). A new message in the middle would shift the text of the codes after it.
const char* const kMessages[] = {
    "3DS-NO_FTK_ERRORS: No errors are pending",
    "3DS-ERR_NO_MEM: Not enough memory to complete operation",
    "3DS-ERR_INVALID_ARG: The argument passed to the function is invalid.  Usually caused by a NULL pointer or an out "
    "of range numeric argument.",
    "3DS-ERR_INVALID_DATA: The structure passed as an argument to the function has invalid or out of range data in its "
    "fields.",
    "3DS-ERR_INVALID_CHUNK: An invalid chunk structure was encountered while reading the database. Usually caused by a "
    "corrupt database or file",
    "3DS-ERR_INVALID_DATABASE: The database passed as an argument has not be created yet.",
    "3DS-ERR_WRONG_DATABASE: The database passed as an argument is the wrong kind of database for this function.",
    "3DS-ERR_UNFOUND_CHUNK: The database is missing important file chunks needed to fill out the requested structure.  "
    "Usually caused by a corrupt database or file",
    "3DS-ERR_WRONG_OBJECT: The name passed to the functions exists, but is not the type of object asked for.  For "
    "example, asking for a mesh object with the GetCameraByName3ds function.",
    "3DS-ERR_NO_SUCH_FILE: The filename passed as an argument for reading does not exist",
    "3DS-ERR_INIT_FAILED: Failed to initialize structure passed as an argument",
    "3DS-ERR_OPENING_FILE: Could not open requested file",
    "3DS-ERR_CLOSING_FILE: Could not close requested file",
    "3DS-ERR_READING_FILE: Error occurred while reading file",
    "3DS-ERR_CREATING_DATABASE: Error occurred while creating database",
    "3DS-ERR_READING_DATABASE: Error occurred while reading database",
    "3DS-ERR_WRITING_DATABASE: Error occurred while writing database",
    "3DS-ERR_WRITING_FILE: Error occurred while writing file",
    "3DS-ERR_STRING_TOO_LONG: String encountered in file, structure, or as an argument was longer than expected.  "
    "Possibly caused by an uninitialized pointer, corrupt file or database",
    "3DS-ERR_TOO_MANY_FILES: The toolkit has reached its maximum open file limit of 252 files.",
};

const char* const kOverflowMessage = "3DS-N_ERRORS: More errors were reported then could be recorded.";

// Reads exactly `size` bytes of the current file; a short read pushes
// ERR_READING_FILE and gives false.
bool readExact(void* buffer, size_t size)
{
    DezFile* stream = GetFile3ds();
    // Without a current stream the count is 0, so a missing file is reported in the same way as a
    // short read.
    const size_t got = stream ? stream->Read(buffer, size) : 0;
    if (got == size)
        return true;
    PushErrList3ds(ERR_READING_FILE);
    return false;
}

// Index of the part of a path after its last "/", "\" or ":".
size_t fileNameStart(const char* path)
{
    size_t start = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\' || path[i] == ':')
            start = i + 1;
    return start;
}
} // namespace

// Stores the code in the first free entry of the list, raises the sticky flag and mirrors the
// message into the attached status, if there is one. Entries 0 to 18 hold errors, entry 19 stays
// the end mark and entry 20 takes what no longer fits.
void PushErrList3ds(errorid3ds id)
{
    Ftk3dsContext& c = ctx();
    c.ftklasterrid = id;
    // Code 0 resets the last code but leaves the flag and the list as they are; ClearErrList3ds is
    // what lowers the flag.
    if (id == NO_FTK_ERRORS)
        return;
    c.ftkerr3ds = true;
    bool stored = false;
    for (unsigned int i = 0; i < 19; ++i)
    {
        if (c.ErrStack[i].id == NO_FTK_ERRORS)
        {
            c.ErrStack[i].id = id;
            c.ErrStack[i].desc = ErrCodeToString3ds(id);
            // The entry after the new one becomes the end mark, so a reader can stop at the first
            // code 0. The loop ends at 18 so that this write reaches entry 19 at most and does not
            // touch the overflow entry.
            c.ErrStack[i + 1].id = NO_FTK_ERRORS;
            stored = true;
            break;
        }
    }
    if (!stored)
    {
        errorentry3ds& overflow = c.ErrStack[kErrEntries3ds - 1];
        // The 20th error still fits here under its own code; the 21st turns the entry into
        // N_ERRORS. ClearErrList3ds does not empty this entry, so after one overflow the next one
        // gives N_ERRORS at once.
        const errorid3ds kept = overflow.id == NO_FTK_ERRORS ? id : N_ERRORS;
        overflow.id = kept;
        overflow.desc = ErrCodeToString3ds(kept);
    }
    // The status gets the message of the pushed code itself, even when the list recorded N_ERRORS
    // in its place.
    if (c._3dsftk_dezstatus)
        c._3dsftk_dezstatus->SetCode(DezStatus::eFailure, "%s", ErrCodeToString3ds(id));
}

void ClearErrList3ds()
{
    Ftk3dsContext& c = ctx();
    c.ftklasterrid = NO_FTK_ERRORS;
    c.ftkerr3ds = false;
    for (unsigned int i = 0; i < kErrEntries3ds - 1; ++i)
        c.ErrStack[i].id = NO_FTK_ERRORS;
}

const char* ErrCodeToString3ds(errorid3ds id)
{
    // Codes 20 and 21 have no message and fall through to the unknown text; N_ERRORS (22) lies
    // outside the table and is handled separately.
    if (id >= 0 && id <= ERR_TOO_MANY_FILES)
        return kMessages[id];
    if (id == N_ERRORS)
        return kOverflowMessage;
    return kUnknownError;
}

const char* LastErrCodeToString3ds()
{
    return ErrCodeToString3ds(ctx().ftklasterrid);
}

errorentry3ds* ReturnErrorList3ds()
{
    return ctx().ErrStack;
}

void DumpErrList3ds(FILE* out)
{
    // Runs from entry 19 down, so the newest error is printed first. The overflow entry 20 is not
    // printed.
    for (int i = kErrEntries3ds - 2; i >= 0; --i)
        if (ctx().ErrStack[i].id != NO_FTK_ERRORS)
            std::fprintf(out, "%s\n", ctx().ErrStack[i].desc);
}

void* sm_malloc(const char*, int, unsigned long size)
{
    void* block = DezMalloc(size);
    // Other functions rely on the zero fill: InitContextList3ds for empty slots, InitFile3ds for
    // mode 0 and isTemp false, SetFileName3ds for the closing NUL.
    std::memset(block, 0, size);
    return block;
}

void* sm_calloc(const char*, int, unsigned long count, unsigned long size)
{
    return DezCalloc(count, size);
}

void* sm_realloc(const char*, int, void* block, unsigned long size)
{
    return DezRealloc(block, size);
}

void sm_free(void* block)
{
    DezFree(block);
}

void sm_tag(const char*) {}

void sm_untag() {}

char* strdup3ds(const char* s)
{
    if (!s)
        return nullptr;
    const size_t length = std::strlen(s);
    char* copy = static_cast<char*>(sm_malloc(__FILE__, __LINE__, length + 1));
    std::memcpy(copy, s, length + 1);
    return copy;
}

// Returns 0 both for an empty string and for a failure, so a caller that must tell them apart has
// to look at the error flag.
unsigned long strlenf3ds(const char* s, long limit)
{
    if (!s)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return 0;
    }
    // A negative limit admits just the empty string.
    if (limit < 0)
    {
        if (s[0] == '\0')
            return 0;
        PushErrList3ds(ERR_STRING_TOO_LONG);
        return 0;
    }
    // Looks no further than one byte past the limit.
    const unsigned long bound = static_cast<unsigned long>(limit) + 1;
    // Both ends are included, so with limit 30 the bytes 0 to 31 are examined: a length of 31 is
    // returned, while 32 or more pushes ERR_STRING_TOO_LONG.
    for (unsigned long i = 0; i <= bound; ++i)
        if (s[i] == '\0')
            return i;
    PushErrList3ds(ERR_STRING_TOO_LONG);
    return 0;
}

// Overwrites the table pointer without freeing it, so it must run while no table exists, as
// AddContext3ds ensures.
void InitContextList3ds()
{
    Ftk3dsContext& c = ctx();
    c.FileContextList3ds = static_cast<file3ds**>(sm_malloc(__FILE__, __LINE__, sizeof(file3ds*) * kFileSlots3ds));
    c.NextFileContext = 0;
    c.CurrentFileContext = 0;
}

void ReleaseContextList3ds()
{
    Ftk3dsContext& c = ctx();
    sm_free(c.FileContextList3ds);
    c.FileContextList3ds = nullptr;
    c.NextFileContext = 0;
    c.CurrentFileContext = 0;
}

// Reuses the lowest free slot before extending the table. With NextFileContext 3, slots 0 and 2
// taken and slot 1 free, the file gets slot 1 and NextFileContext stays 3. On failure the file's
// index is not written, which is how OpenMemoryFile3ds recognises a full table: it still reads
// 255.
void AddContext3ds(file3ds* file)
{
    Ftk3dsContext& c = ctx();
    if (!file)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    if (!c.FileContextList3ds)
        InitContextList3ds();
    unsigned int slot;
    if (c.NextFileContext == 0)
    {
        slot = 0;
        c.NextFileContext = 1;
    }
    else if (!c.FileContextList3ds[0])
        slot = 0;
    else
    {
        // Starts from one past the highest used slot; the loop replaces that with a gap if it
        // finds one.
        slot = c.NextFileContext;
        for (unsigned int i = 1; i < c.NextFileContext; ++i)
        {
            if (!c.FileContextList3ds[i])
            {
                slot = i;
                break;
            }
        }
        // Slots run from 0 to 251, so an index fits in an unsigned char and cannot collide with
        // 255, the mark for no slot.
        if (slot >= kFileSlots3ds)
        {
            PushErrList3ds(ERR_TOO_MANY_FILES);
            return;
        }
        if (slot == c.NextFileContext)
            ++c.NextFileContext;
    }
    c.FileContextList3ds[slot] = file;
    file->index = static_cast<unsigned char>(slot);
}

// Empties the slot without freeing the record. NextFileContext does not shrink; the gap waits for
// AddContext3ds to fill it.
void DelContext3ds(file3ds* file)
{
    Ftk3dsContext& c = ctx();
    if (!file)
        return;
    // The slot is emptied only if it really holds this record, so a stale index cannot remove
    // another file.
    if (c.FileContextList3ds && file->index < c.NextFileContext && file->index < kFileSlots3ds &&
        c.FileContextList3ds[file->index] == file)
        c.FileContextList3ds[file->index] = nullptr;
    file->index = 255;
}

file3ds* GetContextByIndex3ds(unsigned char index)
{
    Ftk3dsContext& c = ctx();
    if (!c.FileContextList3ds || index >= c.NextFileContext)
        return nullptr;
    return c.FileContextList3ds[index];
}

// Compares names byte by byte, so two spellings of one path count as different files. Records
// without a name, which OpenMemoryFile3ds allows, are skipped.
file3ds* GetContextByName3ds(const char* name)
{
    Ftk3dsContext& c = ctx();
    if (!c.FileContextList3ds || !name)
        return nullptr;
    for (unsigned int i = 0; i < c.NextFileContext; ++i)
    {
        file3ds* file = c.FileContextList3ds[i];
        if (file && file->name && std::strcmp(file->name, name) == 0)
            return file;
    }
    return nullptr;
}

bool IsValidFileIndex3ds(unsigned char index)
{
    return index != 255 && GetContextByIndex3ds(index) != nullptr;
}

void SetContext3ds(file3ds* file)
{
    ctx().FileContext3ds = file;
    // Slot 0 is also stored when there is no current file, so test FileContext3ds, not this
    // number, to learn whether one is set.
    ctx().CurrentFileContext = file ? file->index : 0;
}

void SetContextByIndex3ds(unsigned char index)
{
    file3ds* file = GetContextByIndex3ds(index);
    if (file)
        SetContext3ds(file);
}

file3ds* GetContext3ds()
{
    return ctx().FileContext3ds;
}

int GetContextIndex3ds()
{
    // 255 tells "no current file" apart from slot 0.
    return ctx().FileContext3ds ? ctx().FileContext3ds->index : 255;
}

DezFile* GetFile3ds()
{
    return ctx().FileContext3ds ? ctx().FileContext3ds->file : nullptr;
}

void SetFile3ds(DezFile* stream)
{
    if (!stream || !ctx().FileContext3ds)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    ctx().FileContext3ds->file = stream;
    // The cached size belonged to the previous stream; -1 makes FileBytesLeft3ds measure the new
    // one.
    ctx().FileContext3ds->sizeKnown = -1;
}

char* GetFileName3ds()
{
    return ctx().FileContext3ds ? ctx().FileContext3ds->name : nullptr;
}

void SetFileName3ds(const char* name)
{
    file3ds* file = ctx().FileContext3ds;
    if (!file || !name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    const unsigned long length = strlenf3ds(name, 512);
    // A length of 0 may mean an empty name or a rejected one, so the flag decides. An error
    // pending from before also leaves the old name in place.
    if (ctx().ftkerr3ds)
        return;
    // The copy is made before the old name is freed, so passing the result of GetFileName3ds back
    // in works. The extra zeroed byte ends the string.
    char* copy = static_cast<char*>(sm_malloc(__FILE__, __LINE__, length + 1));
    std::memcpy(copy, name, length);
    sm_free(file->name);
    file->name = copy;
}

void InitFile3ds(file3ds** file)
{
    if (!file)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    file3ds* made = static_cast<file3ds*>(sm_malloc(__FILE__, __LINE__, sizeof(file3ds)));
    // Zero would be a valid slot and a valid size, so both fields need explicit "not set" values.
    made->index = 255;
    made->sizeKnown = -1;
    *file = made;
}

uint32_t GetFilePosition3ds()
{
    DezFile* stream = GetFile3ds();
    return stream ? static_cast<uint32_t>(stream->Tell()) : 0;
}

void FileSeek3ds(int position)
{
    DezFile* stream = GetFile3ds();
    // Going through uint32_t keeps a negative int from becoming a negative offset: -2147483648
    // seeks to 2147483648, which makes positions above 2 GiB reachable.
    if (stream)
        stream->Seek(static_cast<long long>(static_cast<uint32_t>(position)), DezFile::eBegin);
}

uint32_t FileBytesLeft3ds()
{
    file3ds* file = ctx().FileContext3ds;
    if (!file || !file->file)
        return 0;
    // The size is measured once per stream and then reused; SetFile3ds and RenameFileToTemp3ds
    // reset it.
    if (file->sizeKnown < 0)
        file->sizeKnown = file->file->GetSize();
    const long long position = file->file->Tell();
    // At or past the end the answer is 0; without this test the negative difference would turn
    // into a huge unsigned count.
    if (position >= file->sizeKnown)
        return 0;
    const long long left = file->sizeKnown - position;
    return left > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}

// Opens a file for reading or writing and settles the case where a file of that name is already
// registered. The same mode returns the existing record, so both callers then share one pointer
// and a single CloseFile3ds ends it for both.
file3ds* OpenFile3ds(const char* name, const char* mode)
{
    if (!name || !mode)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return nullptr;
    }
    // Looked up before the new record is registered and named; afterwards the search could find
    // the new record itself.
    file3ds* existing = GetContextByName3ds(name);
    file3ds* file = nullptr;
    InitFile3ds(&file);
    if (!file)
    {
        PushErrList3ds(ERR_INIT_FAILED);
        return nullptr;
    }
    file->file = DezNew<DezFile>();
    AddContext3ds(file);
    file->name = strdup3ds(name);
    const unsigned long modeLength = strlenf3ds(mode, 30);
    // The first r or w decides: "rb" and "rw" both give 1, "wb" gives 2. A mode string without
    // either leaves 0 and is refused below.
    for (unsigned long i = 0; i < modeLength; ++i)
    {
        if (mode[i] == 'r')
        {
            file->mode |= 1;
            break;
        }
        if (mode[i] == 'w')
        {
            file->mode |= 2;
            break;
        }
    }
    if (file->mode == 0)
    {
        PushErrList3ds(ERR_INIT_FAILED);
        CloseFile3ds(file);
        return nullptr;
    }
    if (existing)
    {
        if (existing->mode == file->mode)
        {
            CloseFile3ds(file);
            return existing;
        }
        // The name is open for reading and is now wanted for writing. Moving the old file aside
        // lets its reader go on with the old content while the name is created afresh.
        if (existing->mode & 1)
        {
            RenameFileToTemp3ds(existing);
            if (ctx().ftkerr3ds)
            {
                CloseFile3ds(file);
                return nullptr;
            }
        }
        else
            CloseFile3ds(existing);
    }
    // By now the mode is exactly 1 or 2, since the scan above stops at its first match.
    const DezFile::EMode openMode = (file->mode & 1) ? DezFile::eReadOnly : DezFile::eCreateWriteOnly;
    file->file->Open(name, openMode, true);
    if (!file->file->IsOpen())
    {
        // The record stays in the table, closed, until CloseAllFiles3ds.
        PushErrList3ds(ERR_OPENING_FILE);
        return nullptr;
    }
    return file;
}

file3ds* OpenMemoryFile3ds(const void* data, size_t size, const char* name)
{
    if (!data && size)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return nullptr;
    }
    // A memory file refuses a null block: an empty one points at a byte of its own.
    static const unsigned char kNoBytes = 0;
    file3ds* file = nullptr;
    InitFile3ds(&file);
    if (!file)
    {
        PushErrList3ds(ERR_INIT_FAILED);
        return nullptr;
    }
    file->mode = 1;
    // An empty input passes size 0, so the placeholder byte is not part of the content.
    file->file = DezNew<DezReadOnlyMemoryFile>(data ? data : &kNoBytes, data ? size : 0);
    file->name = strdup3ds(name);
    AddContext3ds(file);
    if (file->index == 255)
    {
        // No free slot (the list says so): nothing is left open.
        CloseFile3ds(file);
        return nullptr;
    }
    return file;
}

// Closes the stream, takes the record out of the table and frees it with its stream and name. A
// failed close is reported, but the release still goes on, so the pointer is invalid afterwards in
// either case.
void CloseFile3ds(file3ds* file)
{
    if (!file)
        return;
    if (file->file && file->file->IsOpen())
    {
        if (!file->file->Close())
            PushErrList3ds(ERR_CLOSING_FILE);
        // A file moved aside by RenameFileToTemp3ds is deleted once its stream is closed; this
        // needs the name, which is freed further down.
        if (file->isTemp && file->name)
            std::remove(file->name);
    }
    if (file->index != 255)
        DelContext3ds(file);
    // Clears the current file if it is this one, so that GetFile3ds does not follow a freed
    // record.
    if (ctx().FileContext3ds == file)
        ctx().FileContext3ds = nullptr;
    DezDelete(file->file);
    sm_free(file->name);
    sm_free(file);
}

void CloseAllFiles3ds()
{
    Ftk3dsContext& c = ctx();
    if (c.FileContextList3ds)
    {
        for (unsigned int i = 0; i < c.NextFileContext; ++i)
        {
            CloseFile3ds(c.FileContextList3ds[i]);
            // Stops at the first error and keeps the table, so the remaining files can be closed
            // by another call after ClearErrList3ds. An error already pending on entry ends the
            // loop after slot 0.
            if (c.ftkerr3ds)
                return;
        }
    }
    ReleaseContextList3ds();
}

// Changes the record in place, so pointers to it remain valid while its name, stream and cached
// size are renewed. For "dir/a.3ds" the folder part is 4 bytes long and the new name is "dir/t"
// followed by six generated characters.
void RenameFileToTemp3ds(file3ds* file)
{
    if (!file || !file->file || !file->name)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    // Taken before the close, so the reader can resume at the same place after the reopening.
    const long long position = file->file->Tell();
    if (!file->file->Close())
    {
        PushErrList3ds(ERR_CLOSING_FILE);
        return;
    }
    // The temporary name is made beside the file and created exclusively, so
    // the rename below replaces only the empty file made here.
    const size_t folderLength = fileNameStart(file->name);
    // The folder part and the 7 template characters must fit in 512 bytes with a closing NUL: 500
    // + 7 = 507 leaves room.
    if (folderLength > 500)
    {
        PushErrList3ds(ERR_OPENING_FILE);
        return;
    }
    char buffer[512] = {};
    std::memcpy(buffer, file->name, folderLength);
    // Copies 7 characters without a NUL; the zeroed buffer supplies the end that mkstemp needs.
    std::memcpy(buffer + folderLength, "tXXXXXX", 7);
    const int handle = mkstemp(buffer);
    if (handle < 0)
    {
        PushErrList3ds(ERR_OPENING_FILE);
        return;
    }
    // Just the reserved name is needed, not the handle.
    close(handle);
    if (std::rename(file->name, buffer) != 0)
    {
        // Removes the empty placeholder, which would otherwise be left beside the file.
        std::remove(buffer);
        PushErrList3ds(ERR_OPENING_FILE);
        return;
    }
    // From here on CloseFile3ds deletes the file when it closes it.
    file->isTemp = true;
    char* renamed = strdup3ds(buffer);
    sm_free(file->name);
    file->name = renamed;
    file->sizeKnown = -1;
    if (!file->file->Open(file->name, DezFile::eReadOnly, true))
    {
        PushErrList3ds(ERR_OPENING_FILE);
        return;
    }
    file->file->Seek(position, DezFile::eBegin);
}

char ReadByte3ds()
{
    char value = 0;
    return readExact(&value, 1) ? value : 0;
}

unsigned char ReadUByte3ds()
{
    unsigned char value = 0;
    return readExact(&value, 1) ? value : 0;
}

int16_t ReadShort3ds()
{
    unsigned char raw[2];
    int16_t value = 0;
    // The value is converted only after a complete read, so a short one gives 0 and not a
    // half-filled number.
    if (readExact(raw, 2))
        I2NShort3ds(raw, &value);
    return value;
}

uint16_t ReadUShort3ds()
{
    unsigned char raw[2];
    uint16_t value = 0;
    if (readExact(raw, 2))
        I2NShort3ds(raw, &value);
    return value;
}

int32_t ReadLong3ds()
{
    unsigned char raw[4];
    int32_t value = 0;
    if (readExact(raw, 4))
        I2NLong3ds(raw, &value);
    return value;
}

uint32_t ReadULong3ds()
{
    unsigned char raw[4];
    uint32_t value = 0;
    if (readExact(raw, 4))
        I2NLong3ds(raw, &value);
    return value;
}

float ReadFloat3ds()
{
    unsigned char raw[4];
    float value = 0;
    if (readExact(raw, 4))
        I2NFloat3ds(raw, &value);
    return value;
}

double ReadDouble3ds()
{
    unsigned char raw[8];
    double value = 0;
    if (readExact(raw, 8))
        I2NDouble3ds(raw, &value);
    return value;
}

void WriteDouble3ds(double value)
{
    unsigned char raw[8];
    N2IDouble3ds(&value, raw);
    DezFile* stream = GetFile3ds();
    // A missing stream and a partial write give the same error.
    if (!stream || stream->Write(raw, 8) != 8)
        PushErrList3ds(ERR_WRITING_FILE);
}

void ReadVoid3ds(unsigned int count, void* buffer)
{
    if (count == 0)
        return;
    readExact(buffer, count);
}

// Moves forward without reading, but first checks that enough bytes remain. With 10 bytes left and
// a count of 12 it goes to the end and pushes ERR_READING_FILE.
void SkipVoid3ds(unsigned int count)
{
    if (count == 0)
        return;
    DezFile* stream = GetFile3ds();
    if (!stream)
    {
        PushErrList3ds(ERR_READING_FILE);
        return;
    }
    // FileBytesLeft3ds caps its answer at the largest 32-bit value, which count cannot exceed, so
    // the cap does not cause a false failure.
    if (FileBytesLeft3ds() < count)
    {
        stream->Seek(0, DezFile::eEnd);
        PushErrList3ds(ERR_READING_FILE);
        return;
    }
    stream->Seek(count, DezFile::eCurrent);
}

namespace
{
// Reads a string of fewer than `limit` bytes; false after a failed read or
// when no NUL came within the limit.
bool readString(char* buffer, unsigned int limit)
{
    // Written even for limit 0, so the buffer needs at least one byte in that case too.
    buffer[0] = '\0';
    if (limit == 0)
        return true;
    // Reading byte by byte leaves the stream just after the NUL. With limit 4, "abc" and its NUL
    // fit; "abcd" uses up 4 bytes and fails.
    for (unsigned int i = 0; i < limit; ++i)
    {
        char byte = 0;
        if (!readExact(&byte, 1))
            return false;
        buffer[i] = byte;
        if (byte == '\0')
            return true;
    }
    // Here the buffer is full and has no NUL, so it must not be used as a string.
    PushErrList3ds(ERR_READING_FILE);
    return false;
}

// Reads the string and then the rest of the field, so the stream ends at the field's end wherever
// the NUL was. With limit 12 and "abc", 4 bytes are used and the other 8 are read after them.
bool readFixedString(char* buffer, unsigned int limit)
{
    if (!readString(buffer, limit))
        return false;
    if (limit == 0)
        return true;
    const size_t used = std::strlen(buffer) + 1;
    return used >= limit || readExact(buffer + used, limit - used);
}

// Reads into a work buffer of the largest size and hands out a copy cut to the real length, which
// the caller owns. After a failed read *out keeps its former value.
void readAndAlloc(char** out, unsigned int limit, bool fixed)
{
    if (!out)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return;
    }
    char* work = static_cast<char*>(sm_malloc(__FILE__, __LINE__, static_cast<unsigned long>(limit) + 1));
    // The added 1 makes room for the NUL; in the fixed case it also means that limit + 1 bytes of
    // the file are consumed.
    const bool read = fixed ? readFixedString(work, limit + 1) : readString(work, limit + 1);
    if (read)
        *out = strdup3ds(work);
    sm_free(work);
}
} // namespace

void ReadString3ds(char* buffer, unsigned int limit)
{
    readString(buffer, limit);
}

void ReadFixedString3ds(char* buffer, unsigned int limit)
{
    readFixedString(buffer, limit);
}

void ReadAndAllocString3ds(char** out, unsigned int limit)
{
    readAndAlloc(out, limit, false);
}

void ReadAndAllocFixedString3ds(char** out, unsigned int limit)
{
    readAndAlloc(out, limit, true);
}

void ReadHeader3ds(chunktag3ds* tag, uint32_t* size)
{
    // One read of the 6 bytes; a header cut short reports one failed read, with
    // the tag kept when its 2 bytes arrived and the size then 0.
    unsigned char raw[6];
    DezFile* stream = GetFile3ds();
    const size_t got = stream ? stream->Read(raw, sizeof raw) : 0;
    uint16_t value = 0;
    if (got >= 2)
        I2NShort3ds(raw, &value);
    *tag = static_cast<chunktag3ds>(value);
    if (got == sizeof raw)
    {
        I2NLong3ds(raw + 2, size);
        return;
    }
    // With fewer than 2 bytes the tag becomes 0 and *size keeps the caller's value, so callers
    // should set it beforehand or check the error flag.
    if (got >= 2)
        *size = 0;
    PushErrList3ds(ERR_READING_FILE);
}

void ReadPoint3ds(point3ds* point)
{
    *point = point3ds{0, 0, 0};
    unsigned char raw[12];
    // The point is read as one block, so a short read leaves it at zero and not partly filled.
    if (!readExact(raw, sizeof raw))
        return;
    I2NFloat3ds(raw, &point->x);
    I2NFloat3ds(raw + 4, &point->y);
    I2NFloat3ds(raw + 8, &point->z);
}

void ReadTextVert3ds(textvert3ds* vert)
{
    *vert = textvert3ds{0, 0};
    unsigned char raw[8];
    if (!readExact(raw, sizeof raw))
        return;
    I2NFloat3ds(raw, &vert->u);
    I2NFloat3ds(raw + 4, &vert->v);
}

void ReadFace3ds(face3ds* face)
{
    *face = face3ds{0, 1, 2, 0};
    unsigned char raw[8];
    // After a short read the face keeps its preset indices 0, 1, 2 and flag 0.
    if (!readExact(raw, sizeof raw))
        return;
    I2NShort3ds(raw, &face->vertex1);
    I2NShort3ds(raw + 2, &face->vertex2);
    I2NShort3ds(raw + 4, &face->vertex3);
    I2NShort3ds(raw + 6, &face->flag);
}

// Reads the 14 bytes field by field and stops at the first error, so a truncated file pushes one
// error, not four. The preset key count of 1 remains if it stops before the last field; if the
// count itself cannot be read, it becomes 0.
void ReadTrackHeader3ds(trackheader3ds* header)
{
    *header = trackheader3ds{0, 0, 0, 1};
    header->flags = ReadUShort3ds();
    if (ctx().ftkerr3ds)
        return;
    header->reserved1 = ReadULong3ds();
    if (ctx().ftkerr3ds)
        return;
    header->reserved2 = ReadULong3ds();
    if (ctx().ftkerr3ds)
        return;
    header->keyCount = ReadULong3ds();
}

// Reads 6 fixed bytes, then one float for each of the five low flag bits that is set, in bit
// order. Flags 5 (bits 1 and 4) read tension and bias, 14 bytes in total, and leave the other
// values at 0.
void ReadKeyHeader3ds(keyheader3ds* header)
{
    *header = keyheader3ds{};
    unsigned char raw[26];
    if (!readExact(raw, 6))
        return;
    I2NLong3ds(raw, &header->time);
    I2NShort3ds(raw + 4, &header->flags);
    // The order must follow the flag bits, because entry i belongs to bit 1 << i.
    float* fields[5] = {&header->tension, &header->continuity, &header->bias, &header->easeTo, &header->easeFrom};
    for (unsigned int i = 0; i < 5; ++i)
    {
        if (!(header->flags & (1u << i)))
            continue;
        if (!readExact(raw, 4))
            return;
        I2NFloat3ds(raw, fields[i]);
    }
}

void I2NLong3ds(const void* in, void* out)
{
    // A byte copy puts no alignment demand on the input, which ReadHeader3ds needs when it passes
    // raw + 2. The untyped output serves both signed and unsigned targets.
    std::memcpy(out, in, 4);
}

void I2NShort3ds(const void* in, void* out)
{
    std::memcpy(out, in, 2);
}

void I2NFloat3ds(const void* in, void* out)
{
    std::memcpy(out, in, 4);
}

void I2NDouble3ds(const void* in, void* out)
{
    std::memcpy(out, in, 8);
}

void N2IDouble3ds(const void* in, void* out)
{
    std::memcpy(out, in, 8);
}

} // namespace diviva
