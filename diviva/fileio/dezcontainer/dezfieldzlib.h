// zlib streams for compressed array payloads of binary DEZ files.
#pragma once

namespace diviva
{

class DezChainedFile;

/// Receives the bytes a compression or decompression produces.
class DezIOFieldZlibConsumer
{
public:
    virtual ~DezIOFieldZlibConsumer();
    /// Takes bytes; returns how many were accepted.
    virtual int Write(const void* data, int size) = 0;
};

/// Hands the bytes to a file layer.
class DezIOFieldZlibFileConsumer : public DezIOFieldZlibConsumer
{
public:
    explicit DezIOFieldZlibFileConsumer(DezChainedFile* file) : mFile(file) {}
    int Write(const void* data, int size) override;

private:
    DezChainedFile* mFile;
};

/// Deflates array scalars into a consumer and inflates a stored stream back.
/// Results of the compress operations: bytes handed to the consumer, 0 when
/// nothing was done, negative on failure (magnitude: bytes handed over before).
/// The decompress operations return the input bytes consumed (negated on failure).
class DezIOFieldZlib
{
public:
    struct DezCookie;
    struct Implementation;

    DezIOFieldZlib();
    /// Ends still-active streams.
    ~DezIOFieldZlib();

    Implementation* GetImpl();
    /// Level 0 to 9 for later streams; other values are ignored.
    void CompressionLevel(int level);
    /// True when the array holds more than 1023 bytes.
    bool IsCompressionRecommended(const void* data, int count, int size, int stride, int width) const;

    DezCookie* StartCompressBuffer();
    int CompressBufferChunk(DezCookie* cookie, DezIOFieldZlibConsumer& consumer, const void* data, int count,
                            int size, int stride, int width);
    /// Finishes the stream and hands the rest of the output over.
    int EndCompressBuffer(DezCookie* cookie, DezIOFieldZlibConsumer& consumer);
    /// Ends and frees the stream without finishing it.
    void EndCompressBuffer(DezCookie* cookie);
    int CompressBuffer(DezIOFieldZlibConsumer& consumer, const void* data, int count, int size, int stride,
                       int width);

    DezCookie* StartDecompressBuffer();
    int DecompressBufferChunk(DezCookie* cookie, DezIOFieldZlibConsumer& consumer, const void* data,
                              int length, bool mustEnd);
    void EndDecompressBuffer(DezCookie* cookie);
    int DecompressBuffer(DezIOFieldZlibConsumer& consumer, const void* data, int length);

private:
    DezIOFieldZlib(const DezIOFieldZlib&) = delete;
    DezIOFieldZlib& operator=(const DezIOFieldZlib&) = delete;

    /// Deflates one run of input without flushing; -1 on failure.
    long long DeflateRun(DezCookie* cookie, DezIOFieldZlibConsumer& consumer, const unsigned char* data,
                         unsigned long long length, bool& failed);

    Implementation* mImpl = nullptr;
};

/// zlib allocation hooks routed through DezMalloc / DezFree.
void* dez_alloc_func(void* opaque, unsigned int items, unsigned int size);
void dez_free_func(void* opaque, void* address);

} // namespace diviva
