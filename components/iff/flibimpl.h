// The FL file library's records and the family-generic code shared by the
// chunk, byte and open/close sources. The two families differ only in the traits
// below: header and size widths, unknown-size markers, top-level room.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

#include "components/iff/flib.h"

namespace flib
{

constexpr uint32_t tag(const char (&s)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

constexpr size_t kWriteBufferSize = 5242880;
constexpr int64_t kImageWriteRegion = 134217728;
constexpr int64_t kUnknownEnd = -16;

/// Kinds of chunk identifiers.
enum Kind
{
    kNone = 0,
    kPlain,
    kForm,
    kCat,
    kList,
    kProp,
    kGend,
    kPath
};

inline bool isGroup(int kind)
{
    return kind == kForm || kind == kCat || kind == kList || kind == kProp;
}

/// The 32-bit family.
struct Fam4
{
    using Size = int32_t;
    using File = _FLfile;
    using Ctx = _FLcontext;
    static constexpr int kHeader = 8;
    static constexpr int kSizeBytes = 4;
    static constexpr uint64_t kTopBit = 0x80000000u;
    static constexpr uint64_t kUnknownFile = 0x80000001u;
    static constexpr uint64_t kUnknownStream = 0x80000002u;
    static constexpr int64_t kTopRoom = 0x7ffffff0;
    static constexpr int64_t kMaxSize = 0xFFFFFFFFu;
    static constexpr int64_t kUnit = 4;
    static constexpr bool kPadGroups = true;
};

/// The 64-bit family.
struct Fam8
{
    using Size = int64_t;
    using File = _FLfile8;
    using Ctx = _FLcontext8;
    static constexpr int kHeader = 16;
    static constexpr int kSizeBytes = 8;
    static constexpr uint64_t kTopBit = 0x8000000000000000ull;
    static constexpr uint64_t kUnknownFile = 0x8000000000000001ull;
    static constexpr uint64_t kUnknownStream = 0x8000000000000002ull;
    static constexpr int64_t kTopRoom = 0x7ffffffffffffff0ll;
    static constexpr int64_t kMaxSize = 0x7fffffffffffffffll;
    static constexpr int64_t kUnit = 8;
    static constexpr bool kPadGroups = false;
};

/// One nesting level: the chunk current at this level and the extent of the
/// group the level reads or writes.
template <class F>
struct CtxT : _FLnode
{
    // current chunk
    uint32_t id = 0;
    uint64_t size = 0;        ///< as stored: a known size or an unknown-size marker
    uint32_t type = 0;        ///< group type of a group chunk
    int kind = kNone;
    bool writing = false;
    bool headerRead = false;
    bool entered = false;     ///< a group chunk whose level is open
    int64_t hdrPos = 0;       ///< position of the chunk header
    int64_t dataPos = 0;      ///< position of the chunk data (a group's type word)
    uint64_t chunkMask = 1;   ///< alignment of the current chunk
    // the level
    uint64_t mask = 1;        ///< alignment mask of the level
    int depth = 0;
    int64_t end = -1;         ///< end of the group read at this level; -1 unknown
    bool ended = false;       ///< the level's "GEND" was read
    bool reading = false;     ///< a level opened for reading
    int groupKind = kNone;    ///< kind of the group that opened the level
    bool wbPending = false;   ///< a chunk reserved by FLbgnwbchunk
    CtxT* parent = nullptr;   ///< the enclosing level
    void* block = nullptr;
};

template <class F>
struct FileT : _FLnode
{
    int openMode = 0;             ///< 1 read, 2 write
    FILE* stream = nullptr;
    unsigned char* image = nullptr;
    int64_t imageRegion = 0;      ///< bytes of the image that may be written
    int64_t length = 0;           ///< known length of the content
    int64_t seekEnd = kUnknownEnd; ///< end for seeking from the end
    typename F::Ctx* ctx = nullptr;
    typename F::Ctx* top = nullptr;
    bool isStream = false;
    bool isTty = false;
    bool isImage = false;
    bool imageMapped = false;
    bool imageWritable = false;
    bool notOwned = false;
    bool isTemp = false;
    bool lastRead = false;
    bool lastWrite = false;
    char* folder = nullptr;
    void* shared = nullptr;
    int64_t reserved = 0;         ///< write area reserved by FLbgnwrite / FLbgnwbchunk
    _FLlist memory;
    _FLlist marks;
    FILE* realOut = nullptr;      ///< the real output while writing through a temporary file
    int tempFd = -1;
    pid_t child = 0;
    pid_t helper = 0;             ///< a child feeding the command or copying its output
    unsigned char* pushback = nullptr;
    size_t pushbackLength = 0;
    size_t pushbackCapacity = 0;
    size_t extra = 0;
    unsigned char* wbuf = nullptr;
    size_t wcap = 0;
    size_t wcursor = 0;
    size_t whwm = 0;
    int64_t wbase = 0;            ///< file position of the write buffer's first byte
    int64_t pos = 0;              ///< the logical position
    int64_t streamPos = -1;       ///< where the stream stands (-1 unknown)
    bool lengthKnown = false;     ///< length bounds what can be read
};

} // namespace flib

struct _FLcontext : flib::CtxT<flib::Fam4>
{
};

struct _FLcontext8 : flib::CtxT<flib::Fam8>
{
};

struct _FLfile : flib::FileT<flib::Fam4>
{
};

struct _FLfile8 : flib::FileT<flib::Fam8>
{
};

namespace flib
{

/// Big-endian stores and loads.
inline void putBE(unsigned char* p, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        p[i] = static_cast<unsigned char>(v & 0xFF);
}

inline uint64_t getBE(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

/// Sets the library error and returns it.
int fail(int error);

// Byte layer and levels (iff_bytes.cpp), instantiated for both families.
template <class F> int64_t readBytes(typename F::File* f, void* buffer, int64_t n);
template <class F> int64_t writeBytes(typename F::File* f, const void* data, int64_t n);
template <class F> int seekTo(typename F::File* f, int64_t target);
template <class F> int flushBuffer(typename F::File* f);
template <class F> int unreadBytes(typename F::File* f, const void* data, int64_t n);
template <class F> int patchBytes(typename F::File* f, int64_t at, const void* data, int n);
template <class F> int newContext(typename F::File* f);
template <class F> int freeContext(typename F::File* f);
template <class F> void freeAllContexts(typename F::File* f);
template <class F> int endAll(typename F::File* f);
template <class F> typename F::Ctx* peekContext();
template <class F> void giveContext(typename F::Ctx* c);

/// The shared chunk buffer of a file, grown to at least n bytes (null: error 33).
template <class F> void* sharedBuffer(typename F::File* f, size_t n);

/// Open files of both families (newest first), for FLfminfo.
_FLlist& openFiles();

/// The write buffer of a closing file, kept for the next file opened for writing.
unsigned char* takeWriteBuffer(size_t capacity);
void giveWriteBuffer(unsigned char* buffer, size_t capacity);

} // namespace flib

namespace flib
{

/// Library settings 1 to 4 (FLconfig).
int setting(int which);
/// The settings array (index 1 to 4).
int* gSettingsRef();

/// A new record over an open stream (a pipe of a child process), named `name`.
template <class F> typename F::File* openStream(const char* name, const char* mode, FILE* stream, pid_t child);
/// Replaces the stream of an open record by a pipe of a child process.
template <class F> void replaceStream(typename F::File* f, FILE* stream, pid_t child);

} // namespace flib
