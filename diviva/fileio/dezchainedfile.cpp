/*
 * Passes file operations down a chain of layers to the innermost one, which holds the base file.
 * Reading, writing and positioning call the same virtual method on the next layer, so a derived
 * layer can transform the data on its way; without a next layer they use the base file, or give a
 * neutral answer when there is none. Queries such as path, file mode and last error go straight to
 * the innermost base file. The Open overloads differ in the kind of base file they set up and in
 * who owns it.
 */
#include "diviva/fileio/dezchainedfile.h"

#include "diviva/fileio/dezcachedfile.h"
#include "diviva/fileio/dezmemoryfile.h"
#include "diviva/objects/dezalloc.h"

#include <cstring>
#include <unistd.h>

namespace diviva
{

DezChainedFile::DezChainedFile(long long start, DezChainedFile* next, DezFile::EMode mode, bool ownsNext)
    : mStartOffset(start), mNext(next), mMode(mode), mBaseFile(nullptr), mOwnsNext(ownsNext),
      mOwnsBaseFile(true)
{
}

DezChainedFile::~DezChainedFile()
{
    if (mOwnsNext)
        DezDelete(mNext);
    mNext = nullptr;
    DropBaseFile();
    // A descriptor that no Open has taken over still belongs to this layer and would otherwise
    // leak.
    if (mCreatedFd >= 0)
        ::close(mCreatedFd);
}

void DezChainedFile::AdoptCreated(int fd)
{
    // An earlier descriptor that was not used is closed before the member is overwritten, since
    // this is where it is held.
    if (mCreatedFd >= 0)
        ::close(mCreatedFd);
    mCreatedFd = fd;
}

void DezChainedFile::DropBaseFile()
{
    // A base file supplied by the caller is merely forgotten, not deleted. The flags then return
    // to their values in a new layer, so the next Open starts from a known state.
    if (mOwnsBaseFile)
        DezDelete(mBaseFile);
    mBaseFile = nullptr;
    mOwnsBaseFile = true;
    mBaseIsMemory = false;
}

DezChainedFile* DezChainedFile::Innermost()
{
    DezChainedFile* layer = this;
    while (layer->mNext)
        layer = layer->mNext;
    return layer;
}

bool DezChainedFile::Open(const char* name, DezFile::EMode mode, bool binary, size_t cacheSizeKB)
{
    bool ok;
    // The descriptor leaves the member before it is passed on. It thus has one owner at a time and
    // cannot be applied to a later Open.
    const int created = mCreatedFd;
    mCreatedFd = -1;
    if (mNext)
    {
        // The descriptor travels down with the call: the next layer's Open passes it on in the
        // same way until the innermost layer gives it to the real file.
        if (created >= 0)
            mNext->AdoptCreated(created);
        ok = mNext->Open(name, mode, binary, cacheSizeKB);
    }
    else
    {
        DropBaseFile();
        if (cacheSizeKB != 0)
        {
            DezCachedFile* cached = DezNew<DezCachedFile>();
            // The size arrives in kilobytes while the cached file counts bytes. It must be set
            // before Open, which allocates the buffer.
            cached->SetCacheSize(DezAllocSize(cacheSizeKB, 1024));
            mBaseFile = cached;
        }
        else
        {
            mBaseFile = DezNew<DezFile>();
        }
        mOwnsBaseFile = true;
        if (created >= 0)
            mBaseFile->AdoptCreated(created);
        ok = mBaseFile->Open(name, mode, binary);
    }
    // The layer mode only separates reading from writing: a successful Open in a mode other than
    // eReadOnly is recorded as eCreateWriteOnly. GetFileMode gives the mode of the real file.
    if (ok)
        mMode = (mode == DezFile::eReadOnly) ? DezFile::eReadOnly : DezFile::eCreateWriteOnly;
    else
        mMode = DezFile::eNone;
    return ok;
}

bool DezChainedFile::Open(DezStream* stream, void* streamData, const char* mode)
{
    bool ok;
    if (mNext)
    {
        ok = mNext->Open(stream, streamData, mode);
    }
    else
    {
        DropBaseFile();
        mBaseFile = DezNew<DezFile>();
        mOwnsBaseFile = true;
        ok = mBaseFile->Open(stream, streamData, mode);
        // The application may hand over its stream at some other position, so the file is moved to
        // the start.
        if (ok)
            mBaseFile->Seek(0, DezFile::eBegin);
    }
    // The letter r decides: "rb" gives eReadOnly, "wb" gives eReadWrite, and so does a null mode
    // text.
    if (ok)
        mMode = (mode && std::strchr(mode, 'r')) ? DezFile::eReadOnly : DezFile::eReadWrite;
    else
        mMode = DezFile::eNone;
    return ok;
}

bool DezChainedFile::Open(void* data, size_t size)
{
    if (mNext)
        return mNext->Open(data, size);
    DropBaseFile();
    DezMemoryFile* memory = DezNew<DezMemoryFile>();
    mBaseFile = memory;
    mOwnsBaseFile = true;
    // Makes GetLastError and ClearError leave this base file alone.
    mBaseIsMemory = true;
    bool ok = memory->Open(data, size);
    mMode = ok ? DezFile::eReadOnly : DezFile::eNone;
    return ok;
}

bool DezChainedFile::Open(DezFile* file)
{
    if (mNext)
    {
        // The result can be ignored because this overload returns true on each path. The mode is
        // copied after the call, when the layer below has settled its own.
        mNext->Open(file);
        mMode = mNext->mMode;
        return true;
    }
    DropBaseFile();
    mBaseFile = file;
    // The caller remains the owner, so DropBaseFile and the destructor will not delete the file.
    mOwnsBaseFile = false;
    // The caller's file may be of any kind, so its type is tested at run time; a null file gives
    // false.
    mBaseIsMemory = dynamic_cast<DezReadOnlyMemoryFile*>(file) != nullptr;
    // The file's own mode is reduced to reading or writing, so an appending file counts as
    // eCreateWriteOnly. A null file gives eNone.
    switch (file ? file->GetFileMode() : DezFile::eNone)
    {
    case DezFile::eReadOnly:
        mMode = DezFile::eReadOnly;
        break;
    case DezFile::eCreateWriteOnly:
    case DezFile::eCreateReadWrite:
    case DezFile::eCreateAppend:
        mMode = DezFile::eCreateWriteOnly;
        break;
    default:
        mMode = DezFile::eNone;
        break;
    }
    return true;
}

bool DezChainedFile::Close()
{
    // Closing a layer without a base file counts as success. The base file object itself is kept
    // until the next Open or the destructor.
    bool ok = true;
    if (mNext)
        ok = mNext->Close();
    else if (mBaseFile)
        ok = mBaseFile->Close();
    mMode = DezFile::eNone;
    return ok;
}

void DezChainedFile::Seek(long long offset, DezFile::ESeekPos origin)
{
    if (mNext)
        mNext->Seek(offset, origin);
    else if (mBaseFile)
        mBaseFile->Seek(offset, origin);
}

long long DezChainedFile::Tell()
{
    if (mNext)
        return mNext->Tell();
    return mBaseFile ? mBaseFile->Tell() : 0;
}

size_t DezChainedFile::Read(void* buffer, size_t size)
{
    if (mNext)
        return mNext->Read(buffer, size);
    return mBaseFile ? mBaseFile->Read(buffer, size) : 0;
}

char* DezChainedFile::ReadString(char* buffer, size_t maxSize, bool stopAtFirstWhiteSpace)
{
    if (mNext)
        return mNext->ReadString(buffer, maxSize, stopAtFirstWhiteSpace);
    return mBaseFile ? mBaseFile->ReadString(buffer, maxSize, stopAtFirstWhiteSpace) : nullptr;
}

size_t DezChainedFile::Write(const void* data, size_t size)
{
    if (mNext)
        return mNext->Write(data, size);
    return mBaseFile ? mBaseFile->Write(data, size) : 0;
}

bool DezChainedFile::WriteFormatV(const char* format, va_list args)
{
    if (!IsOpen())
        return false;
    // The text goes to the layer below, never through this layer's own Write.
    return DezWriteFormatted(
        [this](const char* text, size_t len) -> size_t
        {
            if (mNext)
                return mNext->Write(text, len);
            return mBaseFile ? mBaseFile->Write(text, len) : 0;
        },
        format, args);
}

bool DezChainedFile::WriteFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = WriteFormatV(format, args);
    va_end(args);
    return ok;
}

bool DezChainedFile::Truncate(long long size)
{
    if (mNext)
        return mNext->Truncate(size);
    return mBaseFile ? mBaseFile->Truncate(size) : false;
}

bool DezChainedFile::EndOfFile()
{
    if (mNext)
        return mNext->EndOfFile();
    return mBaseFile ? mBaseFile->EndOfFile() : false;
}

long long DezChainedFile::GetSize()
{
    if (mNext)
        return mNext->GetSize();
    return mBaseFile ? mBaseFile->GetSize() : 0;
}

void DezChainedFile::GetMemoryFileInfo(void** memPtr, size_t& size)
{
    DezChainedFile* inner = Innermost();
    // Without a base file the caller's two outputs are left unchanged, so they should be set
    // beforehand.
    if (inner->mBaseFile)
        inner->mBaseFile->GetMemoryFileInfo(memPtr, size);
}

bool DezChainedFile::IsOpen()
{
    DezChainedFile* inner = Innermost();
    return inner->mBaseFile && inner->mBaseFile->IsOpen();
}

const char* DezChainedFile::GetFilePathName()
{
    DezChainedFile* inner = Innermost();
    return inner->mBaseFile ? inner->mBaseFile->GetFilePathName() : "";
}

DezFile::EMode DezChainedFile::GetFileMode()
{
    DezChainedFile* inner = Innermost();
    return inner->mBaseFile ? inner->mBaseFile->GetFileMode() : DezFile::eNone;
}

int DezChainedFile::GetLastError()
{
    DezChainedFile* inner = Innermost();
    // A memory block has no C file whose error flag could be asked.
    if (!inner->mBaseFile || inner->mBaseIsMemory)
        return 0;
    return inner->mBaseFile->GetLastError();
}

void DezChainedFile::ClearError()
{
    DezChainedFile* inner = Innermost();
    if (inner->mBaseFile && !inner->mBaseIsMemory)
        inner->mBaseFile->ClearError();
}

} // namespace diviva
