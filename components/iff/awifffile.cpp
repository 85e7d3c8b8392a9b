/*
 * Implements the IFF file object once as a template and binds it to two sets of FL library
 * functions, a 32-bit one and a 64-bit one. Fl4 and Fl8 give both sets the same names, Fl<Family>
 * picks one at compile time, and the awIffFileT methods call through it with the handle held in
 * fFile. That handle is the state the methods here share: open, reopen and initInheritance set it,
 * the two closing calls clear it, and the others test it before use. Nesting of chunks and groups
 * is not tracked here, so begin and end calls go straight to FL and callers must pair them. The
 * pop helpers at the top are separate and decode values from a memory buffer.
 */
#include <cerrno>
#include <climits>
#include <cstring>

#include "components/iff/awifffile4.h"
#include "components/iff/awifffile8.h"

namespace
{
// The FL functions of each family under one set of names.
struct Fl4
{
    using H = _FLfile;
    using S = int32_t;
    // Passed as the size when a chunk is begun before its length is known. Being negative, it
    // cannot collide with a real length.
    static constexpr S kUnknown = INT32_MIN;
    static H* open(const char* n, const char* m, uint32_t c, uint32_t t) { return FLopenCreatorType(n, m, c, t); }
    static H* reopen(const char* n, const char* m, H* f) { return FLreopen(n, m, f); }
    static int close(H* f) { return FLclose(f); }
    static int qclose(H* f) { return FLqclose(f); }
    static int flushBuffer(H* f) { return FLflushBuffer(f); }
    static int seek(H* f, int o, int w) { return FLseek(f, o, w); }
    // The transfer and position functions return int64_t in both families, so the template handles
    // one result type. Narrowing to the 32-bit interface is left to the awIffFileT methods.
    static int64_t tell(H* f) { return FLtell(f); }
    static int64_t size(H* f) { return FLsize(f); }
    static FILE* stream(H* f) { return FLstream(f); }
    static int settmp(H* f, int on) { return FLsettmp(f, on); }
    static int istty(H* f) { return FListtyfile(f); }
    static int64_t read(H* f, void* b, S n) { return FLread(f, b, n); }
    static int64_t get(H* f, void* b, S n) { return FLget(f, b, n); }
    static void* bgnread(H* f, S n) { return FLbgnread(f, n); }
    static int unread(H* f, const void* d, S n) { return FLunread(f, d, n); }
    static int unget(H* f, const void* d, S n) { return FLunget(f, d, n); }
    static int64_t write(H* f, const void* d, S n) { return FLwrite(f, d, n); }
    static int64_t put(H* f, const void* d, S n) { return FLput(f, d, n); }
    static void* bgnwrite(H* f, S n) { return FLbgnwrite(f, n); }
    static int endwrite(H* f, S n) { return FLendwrite(f, n); }
    static void* insbytes(H* f, S n) { return FLinsbytes(f, n); }
    static int bgnget(H* f, uint32_t* i, S* s) { return FLbgnget(f, i, s); }
    static int endget(H* f) { return FLendget(f); }
    static void* sget(H* f, S n) { return FLsget(f, n); }
    static int bgnput(H* f, uint32_t i, S s) { return FLbgnput(f, i, s); }
    static int endput(H* f) { return FLendput(f); }
    static void* getchunk(H* f, uint32_t* i, S* s) { return FLgetchunk(f, i, s); }
    static void* readchunk(H* f, uint32_t* i, S* s) { return FLreadchunk(f, i, s); }
    static int putchunk(H* f, uint32_t i, S s, const void* d) { return FLputchunk(f, i, s, d); }
    static int putchunkTyped(H* f, uint32_t i, S s, const void* d, uint32_t t) { return FLputchunkTyped(f, i, s, d, t); }
    static void* bgnwbchunk(H* f, uint32_t i, S s) { return FLbgnwbchunk(f, i, s); }
    static int endwbchunk(H* f, S s) { return FLendwbchunk(f, s); }
    static int bgnrgroup(H* f, uint32_t* i, uint32_t* t) { return FLbgnrgroup(f, i, t); }
    static int endrgroup(H* f) { return FLendrgroup(f); }
    static int bgnwgroup(H* f, uint32_t i, uint32_t t) { return FLbgnwgroup(f, i, t); }
    static int endwgroup(H* f) { return FLendwgroup(f); }
    static int skipgroup(H* f) { return FLskipgroup(f); }
    static char* gets(H* f, char* b, S n) { return FLgets(f, b, n); }
    static int puts(H* f, const char* t) { return FLputs(f, t); }
    static size_t fminfo(H* f, size_t* o) { return FLfminfo(f, o); }
    static awIffTag form() { return awIffTag::kFOR4; }
    static awIffTag cat() { return awIffTag::kCAT4; }
    static awIffTag list() { return awIffTag::kLIS4; }
};

// Must offer the same member names as Fl4 with compatible parameters, because the template body is
// compiled against both. A function added to one struct and used by the template has to be added
// to the other.
struct Fl8
{
    using H = _FLfile8;
    using S = int64_t;
    // Differs from the Fl4 value because the marker has the width of S. Code shared by the
    // families has to use kUnknown and not a literal.
    static constexpr S kUnknown = INT64_MIN;
    static H* open(const char* n, const char* m, uint32_t c, uint32_t t) { return FLopenCreatorType8(n, m, c, t); }
    static H* reopen(const char* n, const char* m, H* f) { return FLreopen8(n, m, f); }
    static int close(H* f) { return FLclose8(f); }
    static int qclose(H* f) { return FLqclose8(f); }
    static int flushBuffer(H* f) { return FLflushBuffer8(f); }
    static int seek(H* f, int o, int w) { return FLseek8(f, o, w); }
    static int64_t tell(H* f) { return FLtell8(f); }
    static int64_t size(H* f) { return FLsize8(f); }
    static FILE* stream(H* f) { return FLstream8(f); }
    static int settmp(H* f, int on) { return FLsettmp8(f, on); }
    static int istty(H* f) { return FListtyfile8(f); }
    static int64_t read(H* f, void* b, S n) { return FLread8(f, b, n); }
    static int64_t get(H* f, void* b, S n) { return FLget8(f, b, n); }
    static void* bgnread(H* f, S n) { return FLbgnread8(f, n); }
    static int unread(H* f, const void* d, S n) { return FLunread8(f, d, n); }
    static int unget(H* f, const void* d, S n) { return FLunget8(f, d, n); }
    static int64_t write(H* f, const void* d, S n) { return FLwrite8(f, d, n); }
    static int64_t put(H* f, const void* d, S n) { return FLput8(f, d, n); }
    static void* bgnwrite(H* f, S n) { return FLbgnwrite8(f, n); }
    static int endwrite(H* f, S n) { return FLendwrite8(f, n); }
    static void* insbytes(H* f, S n) { return FLinsbytes8(f, n); }
    static int bgnget(H* f, uint32_t* i, S* s) { return FLbgnget8(f, i, s); }
    static int endget(H* f) { return FLendget8(f); }
    static void* sget(H* f, S n) { return FLsget8(f, n); }
    static int bgnput(H* f, uint32_t i, S s) { return FLbgnput8(f, i, s); }
    static int endput(H* f) { return FLendput8(f); }
    static void* getchunk(H* f, uint32_t* i, S* s) { return FLgetchunk8(f, i, s); }
    static void* readchunk(H* f, uint32_t* i, S* s) { return FLreadchunk8(f, i, s); }
    static int putchunk(H* f, uint32_t i, S s, const void* d) { return FLputchunk8(f, i, s, d); }
    static int putchunkTyped(H* f, uint32_t i, S s, const void* d, uint32_t t) { return FLputchunkTyped8(f, i, s, d, t); }
    static void* bgnwbchunk(H* f, uint32_t i, S s) { return FLbgnwbchunk8(f, i, s); }
    static int endwbchunk(H* f, S s) { return FLendwbchunk8(f, s); }
    static int bgnrgroup(H* f, uint32_t* i, uint32_t* t) { return FLbgnrgroup8(f, i, t); }
    static int endrgroup(H* f) { return FLendrgroup8(f); }
    static int bgnwgroup(H* f, uint32_t i, uint32_t t) { return FLbgnwgroup8(f, i, t); }
    static int endwgroup(H* f) { return FLendwgroup8(f); }
    static int skipgroup(H* f) { return FLskipgroup8(f); }
    static char* gets(H* f, char* b, S n) { return FLgets8(f, b, n); }
    static int puts(H* f, const char* t) { return FLputs8(f, t); }
    static size_t fminfo(H* f, size_t* o) { return FLfminfo8(f, o); }
    static awIffTag form() { return awIffTag::kFOR8; }
    static awIffTag cat() { return awIffTag::kCAT8; }
    static awIffTag list() { return awIffTag::kLIS8; }
};

// Declared without a definition, so using awIffFileT with a family that has no specialization
// below stops at compile time.
template <class Family>
struct Fl;
template <>
struct Fl<awIffFamily4> : Fl4
{
};
template <>
struct Fl<awIffFamily8> : Fl8
{
};
} // namespace

// The caller must make sure that at least 4 bytes are left: remaining is unsigned and is reduced
// without a test, so 2 would wrap to 4294967294. Bytes 00 00 01 2C give 300, and a remaining of 10
// becomes 6.
const unsigned char* awIffFile::popTuInt32(uint32_t& value, unsigned& remaining, const unsigned char* position)
{
    // The casts come before the shifts because an unsigned char promotes to signed int, where a
    // top byte of 0x80 or more shifted by 24 would not fit.
    value = (uint32_t(position[0]) << 24) | (uint32_t(position[1]) << 16) | (uint32_t(position[2]) << 8) | position[3];
    remaining -= 4;
    return position + 4;
}

// Needs at least 1 byte left, for the same reason as popTuInt32. The returned pointer is passed to
// the next pop call, so a record is decoded by chaining the calls in field order.
const unsigned char* awIffFile::popTbyte(unsigned char& value, unsigned& remaining, const unsigned char* position)
{
    value = position[0];
    remaining -= 1;
    return position + 1;
}

// The byte is consumed whatever its value. Only 1 reads as true, so 0, 2 and 255 all give false.
const unsigned char* awIffFile::popbool(bool& value, unsigned& remaining, const unsigned char* position)
{
    value = position[0] == 1;
    remaining -= 1;
    return position + 1;
}

// Calls the family's close function directly and not the virtual close. A handle already given up
// through close or quickClose is null here, so it is not closed twice.
template <class Family>
awIffFileT<Family>::~awIffFileT()
{
    if (fFile)
        Fl<Family>::close(fFile);
}

// The held file is closed before the new one is opened, so a failed open leaves the object without
// any file and does not fall back to the earlier one. This order also lets the same name be opened
// again after its earlier handle has been closed.
template <class Family>
bool awIffFileT<Family>::open(const char* name, const char* mode, uint32_t creator, uint32_t type)
{
    if (fFile)
        Fl<Family>::close(fFile);
    fFile = Fl<Family>::open(name, mode, creator, type);
    return fFile != nullptr;
}

// The old handle goes to FL and is replaced by whatever comes back. On failure fFile becomes null
// and the object counts as closed, so the old handle must not be kept or used elsewhere.
template <class Family>
bool awIffFileT<Family>::reopen(const char* name, const char* mode)
{
    fFile = Fl<Family>::reopen(name, mode, fFile);
    return fFile != nullptr;
}

// Reports false both without a file and when the handle has no stream. The indicator belongs to
// the C stream and stays set until it is cleared there, so true may stem from an earlier operation
// and not the latest one.
template <class Family>
bool awIffFileT<Family>::fileError() const
{
    FILE* s = fFile ? Fl<Family>::stream(fFile) : nullptr;
    return s && std::ferror(s);
}

// The handle is dropped even when FL reports a failure, so a second call returns -1 and cannot
// reach the released handle.
template <class Family>
int awIffFileT<Family>::close()
{
    if (!fFile)
        return -1;
    const int r = Fl<Family>::close(fFile);
    fFile = nullptr;
    return r;
}

// Handles ownership exactly as close does, and only the FL function differs. Use close when open
// groups still have to be completed.
template <class Family>
int awIffFileT<Family>::quickClose()
{
    if (!fFile)
        return -1;
    const int r = Fl<Family>::qclose(fFile);
    fFile = nullptr;
    return r;
}

template <class Family>
int awIffFileT<Family>::flush()
{
    if (fFile)
        Fl<Family>::flushBuffer(fFile);
    return errno;
}

// Expands to two statements, the null test and the return, so it must be the whole body of a
// method or its last part. The expression is evaluated only after the test, which lets it use
// fFile freely. The second argument is the result for a closed object and has to suit the method's
// return type, such as nullptr for pointers.
#define AW_IFF_FORWARD(expr, none) \
    if (!fFile)                     \
        return none;                \
    return expr

template <class Family>
int awIffFileT<Family>::seek(int offset, int whence) { AW_IFF_FORWARD(Fl<Family>::seek(fFile, offset, whence), 0); }
// The 64-bit position is narrowed to int for both families, so positions up to 2147483647 come
// through unchanged.
template <class Family>
int awIffFileT<Family>::tell() { AW_IFF_FORWARD(static_cast<int>(Fl<Family>::tell(fFile)), 0); }
template <class Family>
unsigned awIffFileT<Family>::size() const { AW_IFF_FORWARD(static_cast<unsigned>(Fl<Family>::size(fFile)), 0u); }
template <class Family>
int awIffFileT<Family>::setTmp(bool on) { AW_IFF_FORWARD(Fl<Family>::settmp(fFile, on ? 1 : 0), 0); }
template <class Family>
bool awIffFileT<Family>::isTtyFile() { AW_IFF_FORWARD(Fl<Family>::istty(fFile) != 0, false); }
// The count converts to the family's S type. With Fl4 that is int32_t, so a count must not exceed
// 2147483647 or it reaches FL as a negative number. The same limit applies to the other methods
// here that take an unsigned count or size.
template <class Family>
unsigned awIffFileT<Family>::read(void* b, unsigned n) { AW_IFF_FORWARD(static_cast<unsigned>(Fl<Family>::read(fFile, b, n)), 0u); }
template <class Family>
unsigned awIffFileT<Family>::get(void* b, unsigned n) { AW_IFF_FORWARD(static_cast<unsigned>(Fl<Family>::get(fFile, b, n)), 0u); }
template <class Family>
void* awIffFileT<Family>::beginRead(unsigned n) { AW_IFF_FORWARD(Fl<Family>::bgnread(fFile, n), nullptr); }
template <class Family>
int awIffFileT<Family>::unread(const void* d, unsigned n) { AW_IFF_FORWARD(Fl<Family>::unread(fFile, d, n), 0); }
template <class Family>
int awIffFileT<Family>::unget(const void* d, unsigned n) { AW_IFF_FORWARD(Fl<Family>::unget(fFile, d, n), 0); }
template <class Family>
unsigned awIffFileT<Family>::write(const void* d, unsigned n) { AW_IFF_FORWARD(static_cast<unsigned>(Fl<Family>::write(fFile, d, n)), 0u); }
template <class Family>
unsigned awIffFileT<Family>::put(const void* d, unsigned n) { AW_IFF_FORWARD(static_cast<unsigned>(Fl<Family>::put(fFile, d, n)), 0u); }
template <class Family>
void* awIffFileT<Family>::beginWrite(unsigned n) { AW_IFF_FORWARD(Fl<Family>::bgnwrite(fFile, n), nullptr); }
template <class Family>
int awIffFileT<Family>::endWrite(unsigned n) { AW_IFF_FORWARD(Fl<Family>::endwrite(fFile, n), 0); }
template <class Family>
void* awIffFileT<Family>::insertBytes(int n) { AW_IFF_FORWARD(Fl<Family>::insbytes(fFile, n), nullptr); }
template <class Family>
int awIffFileT<Family>::endGet() { AW_IFF_FORWARD(Fl<Family>::endget(fFile), 0); }
template <class Family>
void* awIffFileT<Family>::sharedGet(unsigned n) { AW_IFF_FORWARD(Fl<Family>::sget(fFile, n), nullptr); }
template <class Family>
int awIffFileT<Family>::beginPut(const awIffTag& tag, unsigned size) { AW_IFF_FORWARD(Fl<Family>::bgnput(fFile, tag.value(), size), 0); }
// For chunks whose length is not known at the start. The family's own marker is passed in place of
// a size, and endPut is the matching call once the data has been written.
template <class Family>
int awIffFileT<Family>::beginPut(const awIffTag& tag) { AW_IFF_FORWARD(Fl<Family>::bgnput(fFile, tag.value(), Fl<Family>::kUnknown), 0); }
template <class Family>
int awIffFileT<Family>::endPut() { AW_IFF_FORWARD(Fl<Family>::endput(fFile), 0); }
template <class Family>
int awIffFileT<Family>::putChunk(const awIffTag& tag, unsigned size, const void* data) { AW_IFF_FORWARD(Fl<Family>::putchunk(fFile, tag.value(), size, data), 0); }
template <class Family>
int awIffFileT<Family>::putTypedChunk(const awIffTag& tag, unsigned size, const void* data, const awIffTag& type)
{
    // The chunk length covers the type word as well as the data, so 10 bytes of data give a chunk
    // of 14. Widening to S before adding matters for the 64-bit family: a size of 4294967295
    // becomes 4294967299, where an unsigned addition would wrap to 3.
    AW_IFF_FORWARD(Fl<Family>::putchunkTyped(fFile, tag.value(), static_cast<typename Fl<Family>::S>(size) + 4, data, type.value()), 0);
}
template <class Family>
void* awIffFileT<Family>::beginWriteBufferedChunk(const awIffTag& tag, unsigned size) { AW_IFF_FORWARD(Fl<Family>::bgnwbchunk(fFile, tag.value(), size), nullptr); }
template <class Family>
int awIffFileT<Family>::endWriteBufferedChunk(unsigned size) { AW_IFF_FORWARD(Fl<Family>::endwbchunk(fFile, size), 0); }
template <class Family>
int awIffFileT<Family>::endReadGroup() { AW_IFF_FORWARD(Fl<Family>::endrgroup(fFile), 0); }
template <class Family>
int awIffFileT<Family>::beginWriteGroup(const awIffTag& id, const awIffTag& type) { AW_IFF_FORWARD(Fl<Family>::bgnwgroup(fFile, id.value(), type.value()), 0); }
template <class Family>
int awIffFileT<Family>::endWriteGroup() { AW_IFF_FORWARD(Fl<Family>::endwgroup(fFile), 0); }
template <class Family>
int awIffFileT<Family>::skipGroup() { AW_IFF_FORWARD(Fl<Family>::skipgroup(fFile), 0); }
template <class Family>
char* awIffFileT<Family>::getString(char* buffer, unsigned n) { AW_IFF_FORWARD(Fl<Family>::gets(fFile, buffer, n), nullptr); }
template <class Family>
int awIffFileT<Family>::putString(const char* text) { AW_IFF_FORWARD(Fl<Family>::puts(fFile, text), 0); }
template <class Family>
int awIffFileT<Family>::putString(const char* text, unsigned) { AW_IFF_FORWARD(Fl<Family>::puts(fFile, text), 0); }
template <class Family>
size_t awIffFileT<Family>::memoryInfo(size_t* overhead) { AW_IFF_FORWARD(Fl<Family>::fminfo(fFile, overhead), size_t(0)); }
#undef AW_IFF_FORWARD

// With a file held, tag and size are overwritten whatever the result, so they mean something only
// after the result has been checked. Without a file both are left untouched and the result is 0.
template <class Family>
int awIffFileT<Family>::beginGet(awIffTag& tag, unsigned& size)
{
    if (!fFile)
        return 0;
    uint32_t id = 0;
    // FL writes the size through a pointer, so the local must have the family's exact width before
    // it is narrowed to the interface's unsigned. Starting at 0 gives the caller defined values if
    // FL leaves the locals unwritten.
    typename Fl<Family>::S s = 0;
    const int r = Fl<Family>::bgnget(fFile, &id, &s);
    tag.setValue(id);
    size = static_cast<unsigned>(s);
    return r;
}

// The tag and size are stored even when the data pointer is null, so test the pointer and not the
// size. The data sits in a buffer shared with later calls, so copy what must outlive the next
// operation on the file.
template <class Family>
void* awIffFileT<Family>::getChunk(awIffTag& tag, unsigned& size)
{
    if (!fFile)
        return nullptr;
    uint32_t id = 0;
    typename Fl<Family>::S s = 0;
    void* data = Fl<Family>::getchunk(fFile, &id, &s);
    tag.setValue(id);
    size = static_cast<unsigned>(s);
    return data;
}

// Works as getChunk does, but the result is a block the caller owns and must release with FLfree.
template <class Family>
void* awIffFileT<Family>::readChunk(awIffTag& tag, unsigned& size)
{
    if (!fFile)
        return nullptr;
    uint32_t id = 0;
    typename Fl<Family>::S s = 0;
    void* data = Fl<Family>::readchunk(fFile, &id, &s);
    tag.setValue(id);
    size = static_cast<unsigned>(s);
    return data;
}

// Splits a chunk from getChunk into type word and payload: a chunk of 20 bytes yields the type, a
// size of 16 and a pointer 4 bytes into the buffer. That pointer is not the start of a block and
// must not be freed. A chunk of exactly 4 bytes gives a non-null pointer with size 0, so go by
// size before reading from it.
template <class Family>
void* awIffFileT<Family>::getTypedChunk(awIffTag& tag, unsigned& size, awIffTag& type)
{
    unsigned char* data = static_cast<unsigned char*>(getChunk(tag, size));
    // The pointer is tested first because size is not set when no file is held. For a chunk under
    // 4 bytes the result is null, yet tag and size already describe that chunk and type is
    // unchanged.
    if (!data || size < 4)
        return nullptr;
    // Copying through a local avoids relying on the buffer being aligned for a 32-bit read.
    uint32_t word = 0;
    std::memcpy(&word, data, 4); // as stored, in host order
    type.setValue(word);
    size -= 4;
    return data + 4;
}

template <class Family>
void* awIffFileT<Family>::readTypedChunk(awIffTag& tag, unsigned& size, awIffTag& type)
{
    // Read through the shared buffer, then handed out as a block of its own so the
    // caller frees exactly what it receives.
    const unsigned char* data = static_cast<const unsigned char*>(getTypedChunk(tag, size, type));
    if (!data)
        return nullptr;
    // An empty payload still asks for 1 byte, so a chunk holding just its type word returns a
    // block the caller can free, and null is left to mean failure. Tag, size and type are already
    // set if this allocation fails.
    void* copy = FLmalloc(size > 0 ? size : 1, nullptr);
    if (copy && size > 0)
        std::memcpy(copy, data, size);
    return copy;
}

// Returns 0 without a file, which is also the result for an entered group, so a caller that may
// hold no file should check isActive first. In that case id and type keep their old values;
// otherwise both are overwritten, even on an error.
template <class Family>
int awIffFileT<Family>::beginReadGroup(awIffTag& id, awIffTag& type)
{
    if (!fFile)
        return 0;
    uint32_t i = 0;
    uint32_t t = 0;
    const int r = Fl<Family>::bgnrgroup(fFile, &i, &t);
    id.setValue(i);
    type.setValue(t);
    return r;
}

template <class Family>
awIffTag awIffFileT<Family>::getTag(int kind) const
{
    if (kind == kCatTag)
        return Fl<Family>::cat();
    if (kind == kListTag)
        return Fl<Family>::list();
    // Unlisted kinds end up here on purpose: kFormTag has no test of its own, so 0 and, for
    // example, 7 both give the form tag of the family.
    return Fl<Family>::form();
}

// The member definitions live in this source file, so other translation units can link to them
// only through these two instantiations. Every member is compiled for both families here, and a
// further family needs an Fl specialization and a line of its own.
template class awIffFileT<awIffFamily4>;
template class awIffFileT<awIffFamily8>;

// The result of open is not reported, so check isActive after construction. During construction
// the call resolves to this class's version of open, and an override in a further derived class
// does not run.
awIffFile4::awIffFile4(const char* name, const char* mode, uint32_t creator, uint32_t type)
{
    open(name, mode, creator, type);
}

// Takes ownership: the handle is later closed by close, open or the destructor, so the caller must
// not close it as well. Passing null closes the held file and leaves the object empty.
void awIffFile4::initInheritance(_FLfile* handle)
{
    // Without the comparison, handing back the handle already held would close it and then keep
    // the dead pointer.
    if (fFile && fFile != handle)
        FLclose(fFile);
    fFile = handle;
}

// As with awIffFile4, a failed open shows only through isActive.
awIffFile8::awIffFile8(const char* name, const char* mode, uint32_t creator, uint32_t type)
{
    open(name, mode, creator, type);
}
