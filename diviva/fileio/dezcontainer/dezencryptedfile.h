// Enciphered file layer: Twofish, 128-bit key, each 16-byte block by itself.
//
// Above the layer the field code sees plain bytes at ordinary file positions;
// below it the file holds whole enciphered blocks from the start offset on.
// Block k covers positions start + 16k to start + 16k + 15; the last block is
// filled with zero bytes after the last byte written.
#pragma once

#include "diviva/fileio/dezchainedfile.h"

#include <cstddef>
#include <cstdint>
#include <nettle/twofish.h>

namespace diviva
{

/// Size of the plain key block written before the enciphered content.
constexpr int kDezKeyBlockSize = 160;
/// Where the 16 key bytes lie inside the key block.
constexpr int kDezKeyOffset = 38;

/// Fills a key block with bytes from the system's cryptographic random source;
/// false when that source cannot be read.
bool DezMakeKeyBlock(unsigned char block[kDezKeyBlockSize]);

class DezEncryptedFile : public DezChainedFile
{
public:
    DezEncryptedFile(const char* key, long long start, DezChainedFile* next, DezFile::EMode mode,
                     bool ownsNext);
    ~DezEncryptedFile() override;

    bool Open(const char* name, DezFile::EMode mode, bool binary, size_t cacheSizeKB) override;
    using DezChainedFile::Open;
    /// Flushes a block still waiting to be written, then closes.
    bool Close() override;
    void Seek(long long offset, DezFile::ESeekPos origin) override;
    long long Tell() override;
    size_t Read(void* buffer, size_t count) override;
    char* ReadString(char* buffer, size_t size, bool stopAtFirstWhiteSpace) override;
    size_t Write(const void* buffer, size_t count) override;
    bool WriteFormat(const char* format, ...) override;
    /// Not available on this layer (false, false, 0).
    bool Truncate(long long size) override;
    bool EndOfFile() override;
    long long GetSize() override;
    /// The block of the memory file below, for memory-backed projects.
    void GetMemoryFileInfo(void** memPtr, size_t& size) override;

    long long GetNearestBlockIndex(long long pos) const { return (pos - mStartOffset) / 16; }
    long long GetBlockBoundary(long long block) const { return mStartOffset + 16 * block; }
    long long GetNearestBlockBoundary(long long pos) const
    {
        return GetBlockBoundary(GetNearestBlockIndex(pos));
    }
    long long GetOffsetInBlock(long long pos) const { return pos - GetNearestBlockBoundary(pos); }
    long long GetLastBlockIndex() const { return mLastBlock; }

    void Encrypt(const unsigned char* plain, unsigned char* cipher) const;
    void Decrypt(const unsigned char* cipher, unsigned char* plain) const;

private:
    void FindLastBlockIndex();
    void FetchBlock(long long block);
    bool FlushBlock(long long block);
    size_t ReadBlock(long long block, int offset, int length, unsigned char* out);
    void WriteBlock(long long block, int offset, int length, const unsigned char* in);

    int mLastOperation = 0; // 0 none, 1 read, 3 write
    long long mPosition;
    long long mCachedBlock = -1;
    long long mLastPhysicalBlock = -1;
    long long mLastBlock = -1;
    bool mDirty = false;
    unsigned char mPlain[16] = {};
    unsigned char mCipher[16] = {};
    twofish_ctx mCtx;
};

} // namespace diviva
