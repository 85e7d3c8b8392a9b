/*
 * Enciphers a file layer with Twofish in blocks of 16 bytes, each on its own, so any block can be
 * read or rewritten without its neighbours. Read and Write cut a request at block borders and work
 * on one cached plain block, mPlain, which goes out when another block is needed or on Close.
 * mPosition is the caller's position; the layer below moves in whole blocks and may stand
 * elsewhere. The DezIO methods at the end store and fetch the block that carries a project's key.
 */
#include "diviva/fileio/dezcontainer/dezencryptedfile.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"
#include "diviva/objects/dezalloc.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/random.h>

namespace diviva
{

bool DezMakeKeyBlock(unsigned char block[kDezKeyBlockSize])
{
    size_t done = 0;
    while (done < static_cast<size_t>(kDezKeyBlockSize))
    {
        // getrandom may deliver fewer bytes than asked for, so the loop goes on from `done` until
        // the block is full.
        ssize_t got = ::getrandom(block + done, static_cast<size_t>(kDezKeyBlockSize) - done, 0);
        if (got < 0)
        {
            // A signal interrupted the call before it delivered anything, so it is simply
            // repeated. Any other error gives up and leaves the block partly filled.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

DezEncryptedFile::DezEncryptedFile(const char* key, long long start, DezChainedFile* next,
                                   DezFile::EMode mode, bool ownsNext)
    : DezChainedFile(start, next, mode, ownsNext), mPosition(start)
{
    // A layer put on top of a file that is already open does not go through Open, so position and
    // last block are taken from that file here.
    if (mode != DezFile::eNone && next && next->IsOpen())
    {
        mPosition = next->Tell();
        FindLastBlockIndex();
    }
    unsigned char k[16] = {};
    // A given key must have 16 readable bytes: they are copied by count, so a zero byte does not
    // end the key.
    if (key)
        std::memcpy(k, key, 16);
    twofish128_set_key(&mCtx, k);
}

DezEncryptedFile::~DezEncryptedFile() = default;

void DezEncryptedFile::Encrypt(const unsigned char* plain, unsigned char* cipher) const
{
    // The library takes the destination before the source, the reverse of this method's order.
    twofish_encrypt(&mCtx, 16, cipher, plain);
}

void DezEncryptedFile::Decrypt(const unsigned char* cipher, unsigned char* plain) const
{
    twofish_decrypt(&mCtx, 16, plain, cipher);
}

void DezEncryptedFile::FindLastBlockIndex()
{
    if (!mNext)
    {
        mLastBlock = -1;
        return;
    }
    long long here = mNext->Tell();
    mNext->Seek(0, DezFile::eEnd);
    long long size = mNext->Tell();
    // size - 1 is the position of the last stored byte. Using size would name a block too many
    // when the file ends on a block border. -1 means there are no blocks.
    mLastBlock = size > mStartOffset ? GetNearestBlockIndex(size - 1) : -1;
    mNext->Seek(here, DezFile::eBegin);
}

bool DezEncryptedFile::Open(const char* name, DezFile::EMode mode, bool binary, size_t cacheSizeKB)
{
    // Forgets the cache and position of any file opened before, so that its plain bytes are not
    // served for the new one.
    mPosition = mStartOffset;
    mCachedBlock = mLastPhysicalBlock = -1;
    mLastOperation = 0;
    mDirty = false;
    // Any mode but read-only opens the layer below for reading as well, because a write of part of
    // a block has to fetch and decipher the rest of it.
    bool ok = DezChainedFile::Open(
        name, mode == DezFile::eReadOnly ? DezFile::eReadOnly : DezFile::eCreateReadWrite, binary,
        cacheSizeKB);
    if (!ok)
    {
        mLastBlock = -1;
        return false;
    }
    FindLastBlockIndex();
    if (mNext)
        mNext->Seek(mStartOffset, DezFile::eBegin);
    return true;
}

bool DezEncryptedFile::Close()
{
    bool ok = true;
    // The cached block must go out while the layer below is still open, or the last bytes written
    // would be lost.
    if (mDirty && mCachedBlock >= 0)
        ok = FlushBlock(mCachedBlock);
    mCachedBlock = -1;
    // Close() stands before `ok` so that the file is closed even when the flush failed, and the
    // failure is still reported.
    return DezChainedFile::Close() && ok;
}

void DezEncryptedFile::Seek(long long offset, DezFile::ESeekPos origin)
{
    if (!mNext)
        return;
    if (origin == DezFile::eCurrent)
    {
        // Relative to the caller's position, not that of the layer below: after a 5-byte read from
        // the start of a block, the latter is already 16 bytes on.
        offset += mPosition;
    }
    else if (origin == DezFile::eEnd)
    {
        mNext->Seek(0, DezFile::eEnd);
        offset += mNext->Tell();
    }
    if (!IsOpen())
        return;
    // Clears an earlier error so that the test after the seek speaks for this seek alone. When it
    // fails, mPosition keeps its old value.
    mNext->ClearError();
    mNext->Seek(offset, DezFile::eBegin);
    mLastPhysicalBlock = -1;
    if (mNext->GetLastError() == 0)
        mPosition = offset;
}

long long DezEncryptedFile::Tell()
{
    if (!IsOpen())
        return 0;
    if (mNext && mNext->Tell() == -1)
        return -1;
    return mPosition;
}

void DezEncryptedFile::FetchBlock(long long block)
{
    // A block that is not in the file yet starts as zeros and nothing is read, so a partial write
    // into it leaves zeros around the new bytes.
    if (block > mLastBlock)
    {
        std::memset(mPlain, 0, 16);
        return;
    }
    // After reading block 4 the layer below already stands at block 5, so reading in order needs
    // no seek. If the last operation was a write, it seeks in any case.
    if (!(mLastOperation == 1 && block == mLastPhysicalBlock + 1))
        mNext->Seek(GetBlockBoundary(block), DezFile::eBegin);
    size_t got = mNext->Read(mCipher, 16);
    if (got != 16)
    {
        // A cut file: the partial block cannot be deciphered.
        std::memset(mPlain, 0, 16);
        mLastPhysicalBlock = -1;
        mLastOperation = 0;
        return;
    }
    mLastPhysicalBlock = block;
    mLastOperation = 1;
    Decrypt(mCipher, mPlain);
}

bool DezEncryptedFile::FlushBlock(long long block)
{
    Encrypt(mPlain, mCipher);
    // The same shortcut for writing: only a write of the block just before allows the seek to be
    // left out.
    if (!(mLastOperation == 3 && block == mLastPhysicalBlock + 1))
        mNext->Seek(GetBlockBoundary(block), DezFile::eBegin);
    size_t written = mNext->Write(mCipher, 16);
    // mDirty stays set on failure, so the block still counts as unwritten.
    if (written != 16)
        return false;
    mLastPhysicalBlock = block;
    mLastOperation = 3;
    // The file has grown: from now on this block can be fetched instead of counting as past the
    // end.
    if (block > mLastBlock)
        mLastBlock = block;
    mDirty = false;
    return true;
}

size_t DezEncryptedFile::ReadBlock(long long block, int offset, int length, unsigned char* out)
{
    // A new block still waiting in the cache lies past mLastBlock but can be read from mPlain.
    bool cachedDirty = mDirty && block == mCachedBlock;
    if (block > mLastBlock && !cachedDirty)
        return 0;
    if (block != mCachedBlock)
    {
        // A block waiting to be written goes out before another takes its place.
        if (mDirty && mCachedBlock >= 0)
            FlushBlock(mCachedBlock);
        FetchBlock(block);
        mCachedBlock = block;
    }
    // The length written is not known here, so zeros that filled up a partly written last block
    // are returned like data.
    std::memcpy(out, mPlain + offset, static_cast<size_t>(length));
    return static_cast<size_t>(length);
}

size_t DezEncryptedFile::Read(void* buffer, size_t count)
{
    if (!buffer || count == 0 || !mNext || mPosition < mStartOffset)
        return 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count)
    {
        long long block = GetNearestBlockIndex(mPosition);
        int offset = static_cast<int>(GetOffsetInBlock(mPosition));
        // Takes no more than the current block holds. From offset 10 in a block, 40 bytes go in
        // pieces of 6, 16, 16 and 2.
        int n = static_cast<int>(std::min<size_t>(count - done, static_cast<size_t>(16 - offset)));
        // A block past the end stops the loop, and the caller gets the shorter count.
        if (ReadBlock(block, offset, n, out + done) == 0)
            break;
        done += static_cast<size_t>(n);
        mPosition += n;
    }
    return done;
}

// Stores at most size - 1 characters, keeps the newline and terminates the buffer. With size 4,
// "abcdef" gives "abc" and the next call goes on at "d". If the data ends first, the result is
// null, though the buffer holds what was read.
char* DezEncryptedFile::ReadString(char* buffer, size_t size, bool)
{
    if (size == 0 || !buffer)
        return nullptr;
    size_t used = 0;
    while (used + 1 < size)
    {
        char c;
        if (Read(&c, 1) != 1)
        {
            buffer[used] = 0;
            return nullptr;
        }
        buffer[used++] = c;
        if (c == '\n')
            break;
    }
    buffer[used] = 0;
    return buffer;
}

void DezEncryptedFile::WriteBlock(long long block, int offset, int length, const unsigned char* in)
{
    if (block != mCachedBlock)
    {
        // The old block is flushed before FetchBlock, which overwrites both mPlain and mCipher.
        if (mDirty && mCachedBlock >= 0)
            FlushBlock(mCachedBlock);
        // A whole block needs no fetch, as the copy below replaces all 16 bytes.
        if (offset != 0 || length != 16)
            FetchBlock(block); // a partial write keeps the block's other bytes
        mCachedBlock = block;
    }
    std::memcpy(mPlain + offset, in, static_cast<size_t>(length));
    // Nothing is enciphered yet: several small writes into one block cost a single flush.
    mDirty = true;
}

size_t DezEncryptedFile::Write(const void* buffer, size_t count)
{
    if (!buffer || count == 0 || !mNext || mPosition < mStartOffset)
        return 0;
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < count)
    {
        long long block = GetNearestBlockIndex(mPosition);
        int offset = static_cast<int>(GetOffsetInBlock(mPosition));
        int n = static_cast<int>(std::min<size_t>(count - done, static_cast<size_t>(16 - offset)));
        // Cuts the data at block borders as Read does, so WriteBlock never gets a piece that
        // crosses one.
        WriteBlock(block, offset, n, in + done);
        done += static_cast<size_t>(n);
        mPosition += n;
    }
    return count;
}

bool DezEncryptedFile::WriteFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = DezWriteFormattedThrough(*this, IsOpen(), format, args);
    va_end(args);
    return ok;
}

bool DezEncryptedFile::Truncate(long long)
{
    return false;
}
bool DezEncryptedFile::EndOfFile()
{
    return false;
}
long long DezEncryptedFile::GetSize()
{
    return 0;
}
void DezEncryptedFile::GetMemoryFileInfo(void** memPtr, size_t& size)
{
    // The block of a memory-backed project lies below: hand it back rather than lose it.
    DezChainedFile::GetMemoryFileInfo(memPtr, size);
}

// ---------------------------------------------------------------------------
// Key block of a project

bool DezIO::WriteEncryptionKey(unsigned char* key)
{
    InternalImpl& d = *mImpl;
    unsigned char block[kDezKeyBlockSize];
    if (!d.mTop || !DezMakeKeyBlock(block))
        return false;
    // The whole block is random, and the key is the 16 bytes at kDezKeyOffset. They are handed out
    // before the write, so `key` is filled even when the write fails.
    if (key)
        std::memcpy(key, block + kDezKeyOffset, 16);
    return d.Top()->Write(block, sizeof block) == sizeof block;
}

// Must run with the top layer at the place where WriteEncryptionKey wrote, as it reads a block of
// the same size and takes the key from the same offset.
bool DezIO::ReadEncryptionKey(unsigned char* key)
{
    InternalImpl& d = *mImpl;
    unsigned char block[kDezKeyBlockSize];
    // A file that ends within the block gives false and leaves `key` untouched.
    if (!d.mTop || d.Top()->Read(block, sizeof block) != sizeof block)
        return false;
    if (key)
        std::memcpy(key, block + kDezKeyOffset, 16);
    return true;
}

} // namespace diviva
