/*
 * Runs array data through zlib streams in fixed-size output blocks and passes each block to a
 * consumer object. Work on a stream goes in the order start, any number of chunks, end. The start
 * call returns a cookie that the later calls must present, and a cookie that is not the active one
 * for its direction makes them do nothing. One object holds at most one compression and one
 * decompression stream at a time, and the two can be open together because each has its own state
 * and output block. The one-shot calls wrap the same steps for data held in a single buffer.
 */
#include "diviva/fileio/dezcontainer/dezfieldzlib.h"

#include "diviva/fileio/dezchainedfile.h"
#include "diviva/objects/dezalloc.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace diviva
{

namespace
{
constexpr unsigned kOutSize = 65536;
constexpr int kStageSize = 4096;
constexpr int kBigElement = 1024;
} // namespace

// Allocated as raw memory without a constructor, so the start methods zero the stream while the
// output block stays uninitialised. It must keep its address while active, because zlib's internal
// state points back to the z_stream.
struct DezIOFieldZlib::DezCookie
{
    z_stream stream;
    unsigned char out[kOutSize];
};

struct DezIOFieldZlib::Implementation
{
    DezCookie* compress = nullptr;
    DezCookie* decompress = nullptr;
    // Read only when a compression stream starts, so a change does not affect one already open.
    int level = 3;
};

void* dez_alloc_func(void*, unsigned int items, unsigned int size)
{
    // An exception must not unwind through zlib's C code, so a failed allocation becomes a null
    // return here.
    try
    {
        return DezMalloc(DezAllocSize(items, size));
    }
    catch (const std::bad_alloc&)
    {
        return Z_NULL; // zlib reports Z_MEM_ERROR itself
    }
}

void dez_free_func(void*, void* address)
{
    DezFree(address);
}

DezIOFieldZlibConsumer::~DezIOFieldZlibConsumer() = default;

int DezIOFieldZlibFileConsumer::Write(const void* data, int size)
{
    // A return of 0 differs from the size offered, so the stream loops treat a missing file as a
    // failed write.
    if (!mFile || !data || size <= 0)
        return 0;
    return static_cast<int>(mFile->Write(data, static_cast<size_t>(size)));
}

DezIOFieldZlib::DezIOFieldZlib() = default;

DezIOFieldZlib::~DezIOFieldZlib()
{
    // The streams must end before the state is deleted, since the end methods compare the cookie
    // with the pointers held there.
    if (mImpl)
    {
        if (mImpl->compress)
            EndCompressBuffer(mImpl->compress);
        if (mImpl->decompress)
            EndDecompressBuffer(mImpl->decompress);
        DezDelete(mImpl);
    }
}

DezIOFieldZlib::Implementation* DezIOFieldZlib::GetImpl()
{
    if (!mImpl)
        mImpl = DezNew<Implementation>();
    return mImpl;
}

void DezIOFieldZlib::CompressionLevel(int level)
{
    if (level >= 0 && level <= 9)
        GetImpl()->level = level;
}

bool DezIOFieldZlib::IsCompressionRecommended(const void*, int count, int size, int, int width) const
{
    // Widened before multiplying so that large counts do not overflow int. With 8-byte scalars and
    // width 1, 127 elements give 1016 bytes and false, while 128 give 1024 and true.
    long long bytes = static_cast<long long>(count) * width * size;
    return bytes > 1023;
}

DezIOFieldZlib::DezCookie* DezIOFieldZlib::StartCompressBuffer()
{
    Implementation* impl = GetImpl();
    // Refuses a second stream, since replacing the pointer would lose the active cookie.
    if (impl->compress)
        return nullptr;
    DezCookie* cookie = static_cast<DezCookie*>(DezMalloc(sizeof(DezCookie)));
    // Zeroing also sets avail_in to 0, which DeflateRun reads before it supplies any input.
    std::memset(&cookie->stream, 0, sizeof cookie->stream);
    cookie->stream.zalloc = dez_alloc_func;
    cookie->stream.zfree = dez_free_func;
    if (deflateInit(&cookie->stream, impl->level) != Z_OK)
    {
        DezFree(cookie);
        return nullptr;
    }
    impl->compress = cookie;
    return cookie;
}

// Failure is reported through the flag, while the return value remains the count of bytes the
// consumer took. On success all input has been consumed, so the caller may reuse its buffer at
// once, although zlib may still hold output back for a later call.
long long DezIOFieldZlib::DeflateRun(DezCookie* cookie, DezIOFieldZlibConsumer& consumer,
                                     const unsigned char* data, unsigned long long length, bool& failed)
{
    long long handed = 0;
    z_stream& zs = cookie->stream;
    // zlib counts input in 32-bit units: feed very long runs in slices.
    while (length > 0 || zs.avail_in > 0)
    {
        if (zs.avail_in == 0)
        {
            // With 32-bit unsigned, a run of 3000000000 bytes is fed as 2147483647 and then
            // 852516353.
            unsigned slice = static_cast<unsigned>(std::min<unsigned long long>(length, UINT_MAX / 2));
            zs.next_in = const_cast<Bytef*>(data);
            zs.avail_in = slice;
            data += slice;
            length -= slice;
        }
        do
        {
            zs.next_out = cookie->out;
            zs.avail_out = kOutSize;
            if (deflate(&zs, Z_NO_FLUSH) == Z_STREAM_ERROR)
            {
                failed = true;
                return handed;
            }
            int produced = static_cast<int>(kOutSize - zs.avail_out);
            if (produced > 0)
            {
                int taken = consumer.Write(cookie->out, produced);
                handed += std::max(taken, 0);
                if (taken != produced)
                {
                    failed = true;
                    return handed;
                }
            }
        } while (zs.avail_out == 0);
    }
    return handed;
}

// The stride is in bytes, and 0 means tightly packed. A successful result can be 0 for a later
// chunk whose input was taken but whose output zlib still holds.
int DezIOFieldZlib::CompressBufferChunk(DezCookie* cookie, DezIOFieldZlibConsumer& consumer, const void* data,
                                        int count, int size, int stride, int width)
{
    if (!mImpl || !data || count <= 0 || !cookie || cookie != mImpl->compress || size <= 0 || width <= 0)
        return 0;
    const unsigned char* src = static_cast<const unsigned char*>(data);
    const long long element = static_cast<long long>(size) * width;
    bool failed = false;
    long long handed = 0;
    if (stride == 0 || stride == element)
    {
        handed = DeflateRun(cookie, consumer, src, static_cast<unsigned long long>(count) * element, failed);
    }
    else if (element >= kBigElement)
    {
        for (int i = 0; i < count && !failed; ++i)
            handed += DeflateRun(cookie, consumer, src + static_cast<long long>(i) * stride,
                                 static_cast<unsigned long long>(element), failed);
    }
    else
    {
        // Small scattered elements are packed here first to avoid one deflate call each. For size
        // 8 and width 3 an element is 24 bytes, so a batch holds 4096 / 24 = 170 of them. Elements
        // stay below 1024 bytes on this path, so a batch has room for at least four.
        unsigned char stage[kStageSize];
        int perBatch = static_cast<int>(kStageSize / element);
        for (int i = 0; i < count && !failed;)
        {
            int batch = std::min(perBatch, count - i);
            for (int k = 0; k < batch; ++k)
                std::memcpy(stage + k * element, src + static_cast<long long>(i + k) * stride,
                            static_cast<size_t>(element));
            handed +=
                DeflateRun(cookie, consumer, stage, static_cast<unsigned long long>(batch) * element, failed);
            i += batch;
        }
    }
    if (handed > INT_MAX)
        handed = INT_MAX;
    if (failed)
        return handed > 0 ? -static_cast<int>(handed) : -1;
    return static_cast<int>(handed);
}

int DezIOFieldZlib::EndCompressBuffer(DezCookie* cookie, DezIOFieldZlibConsumer& consumer)
{
    if (!mImpl || !cookie || cookie != mImpl->compress)
        return 0;
    z_stream& zs = cookie->stream;
    // No new input is supplied from here on; the loop only drains what zlib has buffered and
    // writes the stream's trailer.
    zs.next_in = nullptr;
    zs.avail_in = 0;
    long long handed = 0;
    bool failed = false;
    int rc;
    do
    {
        zs.next_out = cookie->out;
        zs.avail_out = kOutSize;
        // Z_FINISH has to be repeated with fresh output space until zlib reports Z_STREAM_END.
        rc = deflate(&zs, Z_FINISH);
        if (rc == Z_STREAM_ERROR)
        {
            failed = true;
            break;
        }
        int produced = static_cast<int>(kOutSize - zs.avail_out);
        if (produced > 0)
        {
            int taken = consumer.Write(cookie->out, produced);
            handed += std::max(taken, 0);
            if (taken != produced)
            {
                failed = true;
                break;
            }
        }
    } while (rc != Z_STREAM_END);
    // The cookie is freed on failure as well, so the caller must not use it after this call.
    EndCompressBuffer(cookie);
    if (handed > INT_MAX)
        handed = INT_MAX;
    if (failed)
        return handed > 0 ? -static_cast<int>(handed) : -1;
    return static_cast<int>(handed);
}

void DezIOFieldZlib::EndCompressBuffer(DezCookie* cookie)
{
    if (!mImpl || !cookie || cookie != mImpl->compress)
        return;
    deflateEnd(&cookie->stream);
    DezFree(cookie);
    mImpl->compress = nullptr;
}

int DezIOFieldZlib::CompressBuffer(DezIOFieldZlibConsumer& consumer, const void* data, int count, int size,
                                   int stride, int width)
{
    if (!data || count <= 0)
        return 0;
    DezCookie* cookie = StartCompressBuffer();
    if (!cookie)
        return 0;
    int d = CompressBufferChunk(cookie, consumer, data, count, size, stride, width);
    if (d <= 0)
    {
        EndCompressBuffer(cookie);
        return d;
    }
    int e = EndCompressBuffer(cookie, consumer);
    // Both byte counts are merged under the sign of the final step: 100 and 20 give 120, while 100
    // and -5 give -105.
    long long total = e > 0 ? static_cast<long long>(d) + e : static_cast<long long>(e) - d;
    return static_cast<int>(std::clamp<long long>(total, -INT_MAX, INT_MAX));
}

DezIOFieldZlib::DezCookie* DezIOFieldZlib::StartDecompressBuffer()
{
    Implementation* impl = GetImpl();
    if (impl->decompress)
        return nullptr;
    DezCookie* cookie = static_cast<DezCookie*>(DezMalloc(sizeof(DezCookie)));
    std::memset(&cookie->stream, 0, sizeof cookie->stream);
    cookie->stream.zalloc = dez_alloc_func;
    cookie->stream.zfree = dez_free_func;
    if (inflateInit(&cookie->stream) != Z_OK)
    {
        DezFree(cookie);
        return nullptr;
    }
    impl->decompress = cookie;
    return cookie;
}

int DezIOFieldZlib::DecompressBufferChunk(DezCookie* cookie, DezIOFieldZlibConsumer& consumer,
                                          const void* data, int length, bool mustEnd)
{
    if (!mImpl || length <= 0 || !data || !cookie || cookie != mImpl->decompress)
        return 0;
    z_stream& zs = cookie->stream;
    zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    zs.avail_in = static_cast<unsigned>(length);
    int rc = Z_OK;
    // Counts input used, not output produced. If the stream ends after 80 of 100 bytes, avail_in
    // is 20 and the result is 80, which tells the caller where following data begins.
    auto consumed = [&]() { return length - static_cast<int>(zs.avail_in); };
    do
    {
        zs.next_out = cookie->out;
        zs.avail_out = kOutSize;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR is left out on purpose, as it only says that this call could make no
        // progress.
        if (rc == Z_MEM_ERROR || rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
            return -consumed();
        int produced = static_cast<int>(kOutSize - zs.avail_out);
        if (produced > 0 && consumer.Write(cookie->out, produced) != produced)
            return -consumed();
        if (rc == Z_BUF_ERROR && produced == 0)
            break; // no progress possible: input exhausted
    } while (zs.avail_out == 0 && rc != Z_STREAM_END);
    // Without mustEnd, running out of input is normal and the next chunk continues the same
    // stream.
    if (rc != Z_STREAM_END && mustEnd)
        return -consumed();
    return consumed();
}

void DezIOFieldZlib::EndDecompressBuffer(DezCookie* cookie)
{
    if (!mImpl || !cookie || cookie != mImpl->decompress)
        return;
    inflateEnd(&cookie->stream);
    DezFree(cookie);
    mImpl->decompress = nullptr;
}

int DezIOFieldZlib::DecompressBuffer(DezIOFieldZlibConsumer& consumer, const void* data, int length)
{
    if (!data || length <= 0)
        return 0;
    DezCookie* cookie = StartDecompressBuffer();
    if (!cookie)
        return 0;
    // The whole stream is expected in this one buffer, so truncated input counts as a failure even
    // if some output was already written.
    int r = DecompressBufferChunk(cookie, consumer, data, length, true);
    if (r <= 0)
        return -1;
    EndDecompressBuffer(cookie);
    return r;
}

} // namespace diviva
