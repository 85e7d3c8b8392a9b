// Chunks and groups of the FL file library for both families: identifier classes,
// beginning and ending chunks for reading and writing, groups, whole-chunk reads
// and writes, and the byte functions that work within a chunk.
#include <cstdlib>

#include "components/iff/flibimpl.h"

namespace flib
{
namespace
{
// Each group family has three spellings, and the fourth character picks the alignment in classify:
// '4' gives mask 3, the plain form mask 1, '8' mask 7. A spelling added here takes effect only
// once the table there lists it too.
constexpr uint32_t kFOR4 = tag("FOR4"), kFORM = tag("FORM"), kFOR8 = tag("FOR8");
constexpr uint32_t kCAT4 = tag("CAT4"), kCAT = tag("CAT "), kCAT8 = tag("CAT8");
constexpr uint32_t kLIS4 = tag("LIS4"), kLIST = tag("LIST"), kLIS8 = tag("LIS8");
constexpr uint32_t kPRO4 = tag("PRO4"), kPROP = tag("PROP"), kPRO8 = tag("PRO8");
constexpr uint32_t kGEND = tag("GEND"), kPATH = tag("PATH"), kINCL = tag("INCL"), kEOVC = tag("EOVC");

// Adds the mask and clears the low bits, so the mask must be a power of two less one: 5 with mask
// 3 becomes 8, 5 with mask 1 becomes 6, and mask 0 returns the value unchanged.
int64_t alignUp(int64_t v, uint64_t mask)
{
    return static_cast<int64_t>((static_cast<uint64_t>(v) + mask) & ~mask);
}

// A stored size with the top bit set is a marker and not a length, so callers must test this
// before doing arithmetic on the size.
template <class F>
bool known(uint64_t size)
{
    return (size & F::kTopBit) == 0;
}

// Clears only the current chunk. The level's own fields (depth, end, ended, groupKind) stay, so
// the next bgnget or bgnput can go on at the same level. hdrPos and dataPos keep their old values
// and mean nothing until a chunk is begun again.
template <class F>
void forget(typename F::Ctx* c)
{
    c->id = 0;
    c->size = 0;
    c->type = 0;
    c->kind = kNone;
    c->writing = false;
    c->headerRead = false;
    c->entered = false;
    c->wbPending = false;
    c->chunkMask = c->mask;
}

// The link is stored as a pointer to the base record, hence the cast. The result is null when
// there is no enclosing level.
template <class F>
typename F::Ctx* parentOf(typename F::Ctx* c)
{
    return static_cast<typename F::Ctx*>(c->parent);
}

// Kind and alignment mask of an identifier; 34 for an unknown family member.
int classify(uint32_t id, int& kind, uint64_t& mask)
{
    struct Entry
    {
        uint32_t id;
        int kind;
        uint64_t mask;
    };
    static const Entry table[] = {
        {kFOR4, kForm, 3}, {kFORM, kForm, 1}, {kFOR8, kForm, 7}, {kCAT4, kCat, 3},  {kCAT, kCat, 1},
        {kCAT8, kCat, 7},  {kLIS4, kList, 3}, {kLIST, kList, 1}, {kLIS8, kList, 7}, {kPRO4, kProp, 3},
        {kPROP, kProp, 1}, {kPRO8, kProp, 7}, {kGEND, kGend, 3}, {kPATH, kPath, 3}, {kINCL, kPlain, 3},
    };
    for (const Entry& e : table)
        if (e.id == id)
        {
            kind = e.kind;
            mask = e.mask;
            return 0;
        }
    // An identifier that missed the table but has a family prefix and a digit is refused: "FOR5"
    // gives FL_EFAMILY, while "FORX" falls through and is a plain chunk.
    const uint32_t prefix = id & 0xFFFFFF00u;
    const unsigned fourth = id & 0xFFu;
    if ((prefix == (kFOR4 & 0xFFFFFF00u) || prefix == (kCAT4 & 0xFFFFFF00u) || prefix == (kLIS4 & 0xFFFFFF00u) ||
         prefix == (kPRO4 & 0xFFFFFF00u)) &&
        fourth >= '0' && fourth <= '9')
        return FL_EFAMILY;
    // A plain chunk brings no alignment of its own. Mask 0 lets the level's mask win in setid.
    kind = kPlain;
    mask = 0;
    return 0;
}

// Makes an identifier the level's current chunk without any input or output. The chunk counts as
// neither read nor written until bgnget sets headerRead or bgnput sets writing.
template <class F>
int setid(typename F::File* f, uint32_t id, uint64_t size)
{
    typename F::Ctx* c = f->ctx;
    int kind = kPlain;
    uint64_t mask = 0;
    const int r = classify(id, kind, mask);
    if (r != 0)
    {
        forget<F>(c);
        return fail(r);
    }
    c->id = id;
    c->size = size;
    c->kind = kind;
    c->writing = false;
    c->headerRead = false;
    c->entered = false;
    // The stricter of the two alignments applies. Masks are runs of low one bits, so the larger
    // one includes the smaller: a plain chunk (0) in a level with mask 3 gets 3.
    c->chunkMask = std::max(c->mask, mask);
    // Size 0 on a group stands for "not known" and is turned into a marker here, so later code
    // need not treat an empty group apart. Callers must read c->size again instead of using the
    // size they passed in.
    if (isGroup(kind) && size == 0)
        c->size = f->isStream ? F::kUnknownStream : F::kUnknownFile;
    return 0;
}

// The placement rules: only form, catalogue and list groups at the top level; a
// property group only directly inside a list group.
template <class F>
int placement(typename F::Ctx* c)
{
    if (c->depth == 0 && c->kind != kForm && c->kind != kCat && c->kind != kList)
        return FL_ETOPLEVEL;
    if (c->kind == kProp && c->groupKind != kList)
        return FL_EPROP;
    return 0;
}

template <class F>
void encodeHeader(unsigned char* h, uint32_t id, uint64_t size)
{
    // The size sits at the end of the header. In the 64-bit family this leaves bytes 4 to 7
    // between identifier and size, which must be zero; the 32-bit header has no such gap.
    std::memset(h, 0, F::kHeader);
    putBE(h, id, 4);
    putBE(h + F::kHeader - F::kSizeBytes, size, F::kSizeBytes);
}

// Reading nothing at all is a plain end of file. A partial read is a truncation error, with
// separate codes for streams and files.
template <class F>
int readFail(typename F::File* f, int64_t got)
{
    return fail(got == 0 ? FL_EEOF : (f->isStream ? FL_ESTREAMSHORT : FL_EFILESHORT));
}
} // namespace

// Declared ahead because the begin and end functions call each other: endget hands written chunks
// to endput and endput hands read ones back, and endget enters and leaves groups that it has to
// skip.
template <class F>
int bgnget(typename F::File* f, uint32_t* id, typename F::Size* size);
template <class F>
int endget(typename F::File* f);
template <class F>
int bgnrgroup(typename F::File* f, uint32_t* id, uint32_t* type);
template <class F>
int endrgroup(typename F::File* f);
template <class F>
int endput(typename F::File* f);

// Reads the next chunk header of the current level. The result is 0 for a plain chunk, FL_GROUP
// for a group (its type word is read as well), FL_END when the level has no more chunks, or an
// error code.
template <class F>
int bgnget(typename F::File* f, uint32_t* id, typename F::Size* size)
{
    typename F::Ctx* c = f->ctx;
    // A header already read is reported again without touching the file, so a caller may look at a
    // chunk first and act on it later. Only endget or another call that forgets the chunk lets the
    // next header be read.
    if (c->headerRead && !c->writing && c->kind != kNone)
    {
        if (id)
            *id = c->id;
        if (size)
            *size = static_cast<typename F::Size>(c->size);
        if (c->kind == kGend)
            return FL_END;
        return isGroup(c->kind) ? FL_GROUP : 0;
    }
    if (c->ended)
        return FL_END;
    // At the top level, or in a group whose end is not known, the family's limit stands in for the
    // group's end.
    int64_t room = F::kTopRoom;
    if (c->depth > 0 && c->end >= 0)
    {
        room = c->end - f->pos;
        if (room <= 0)
            return FL_END;
    }
    // Some bytes are left in the group, but too few for a header: 5 bytes before the end in the
    // 32-bit family, for instance. That is an error, unlike having none left.
    if (room < F::kHeader)
        return fail(FL_ESHORTHDR);
    unsigned char h[16];
    const int64_t got = readBytes<F>(f, h, F::kHeader);
    // Input that stops before a complete header is reported as the end of the level and sets no
    // error here.
    if (got < F::kHeader)
        return FL_END;
    const uint32_t chunkId = static_cast<uint32_t>(getBE(h, 4));
    const uint64_t raw = getBE(h + F::kHeader - F::kSizeBytes, F::kSizeBytes);
    if (raw & F::kTopBit)
    {
        // Beside the top bit a marker may use only the two lowest bits, so 0x80000002 passes and
        // 0x80000010 is refused.
        if (raw & ~(F::kTopBit | 3u))
            return fail(c->depth > 0 ? FL_EBADSIZE : FL_ETOPLEVEL);
    }
    else
    {
        // Sizes from the file must fit their group and the bytes the file still holds.
        const int64_t s = static_cast<int64_t>(raw);
        // The position is already past the header here, while room was measured before it. With 20
        // bytes left in a 32-bit group, a chunk may hold at most 12.
        if (s > room - F::kHeader || (f->lengthKnown && s > f->length - f->pos))
            return fail(FL_EBADSIZE);
    }
    if (const int r = setid<F>(f, chunkId, raw))
        return r;
    // dataPos is the base for all later size arithmetic on this chunk. For a group it points at
    // the type word, so the group's size counts those four bytes.
    c->hdrPos = f->pos - F::kHeader;
    c->dataPos = f->pos;
    if (const int r = placement<F>(c))
    {
        forget<F>(c);
        return fail(r);
    }
    if (c->kind == kPath)
    {
        forget<F>(c);
        return fail(FL_EUNSUPPORTED);
    }
    c->headerRead = true;
    if (id)
        *id = c->id;
    if (size)
        *size = static_cast<typename F::Size>(c->size);
    if (isGroup(c->kind))
    {
        // A known group size must at least cover the type word. Size 0 does not reach this test,
        // since setid has turned it into a marker.
        if (known<F>(c->size) && c->size < 4)
        {
            forget<F>(c);
            return fail(FL_EBADSIZE);
        }
        unsigned char t[4];
        const int64_t k = readBytes<F>(f, t, 4);
        if (k < 4)
        {
            forget<F>(c);
            return readFail<F>(f, k);
        }
        c->type = static_cast<uint32_t>(getBE(t, 4));
        return FL_GROUP;
    }
    if (c->kind == kGend)
    {
        // A "GEND" closes the group that opened this level, so the parent's chunk is the one to
        // measure. placement refuses "GEND" at depth 0, so a parent exists.
        typename F::Ctx* p = parentOf<F>(c);
        // The group runs from its type word up to the "GEND" header: with dataPos 8 and the header
        // at 108, the measured size is 100. A group of unknown size in a file takes this value,
        // and a group with a known size must match it.
        const uint64_t measured = static_cast<uint64_t>(c->hdrPos - p->dataPos);
        if (!known<F>(p->size))
        {
            if (p->size == F::kUnknownFile)
                p->size = measured;
        }
        else if (p->size != measured)
        {
            forget<F>(c);
            return fail(FL_EGEND);
        }
        // From here on the level reports FL_END. The "GEND" stays the current chunk until
        // endrgroup leaves the level.
        c->ended = true;
        return FL_END;
    }
    return 0;
}

namespace
{
// Moves to the end of a group chunk of known size (padded in the 32-bit family),
// without passing the end of a file of known length for the padding.
template <class F>
int skipKnownGroup(typename F::File* f, typename F::Ctx* c)
{
    const int64_t size = static_cast<int64_t>(c->size);
    const int64_t end = c->dataPos + size;
    // A 32-bit group of size 10 with mask 3 is left at offset 12 from its data; a 64-bit group is
    // left at exactly its size.
    int64_t target = c->dataPos + (F::kPadGroups ? alignUp(size, c->chunkMask) : size);
    // The last group of a file may lack its padding. As long as the data itself fits, the target
    // is cut back to the file's end.
    if (f->lengthKnown && target > f->length && end <= f->length)
        target = f->length;
    return seekTo<F>(f, target);
}

// Reads words up to the "EOVC" terminator of a stream chunk of unknown length.
template <class F>
int findTerminator(typename F::File* f)
{
    unsigned char w[4];
    for (;;)
    {
        if (readBytes<F>(f, w, 4) != 4)
            return fail(FL_ENOEOVC);
        if (getBE(w, 4) != kEOVC)
            continue;
        unsigned char rest[12];
        // What remains of a header after its first word: 4 bytes in the 32-bit family, 12 in the
        // 64-bit one.
        const int restSize = F::kHeader - 4;
        if (readBytes<F>(f, rest, restSize) != restSize)
            return fail(FL_ENOEOVC);
        // The word "EOVC" may also occur in the data. It counts as the terminator only when the
        // size field is exactly the top bit, which is what endput writes.
        if (getBE(rest + restSize - F::kSizeBytes, F::kSizeBytes) == F::kTopBit)
            return 0;
        // After a false match only the first word is dropped. The rest goes back, because the real
        // terminator may begin within it.
        if (unreadBytes<F>(f, rest, restSize) != 0)
            return fail(FL_ENOEOVC);
    }
}

// After the end of a group of unknown length: a following "EOVC" terminator is
// consumed, anything else put back.
template <class F>
void consumeTerminator(typename F::File* f)
{
    unsigned char h[16];
    const int64_t got = readBytes<F>(f, h, F::kHeader);
    // Only the identifier is compared here, not the size field as in findTerminator.
    if (got >= 4 && getBE(h, 4) == kEOVC)
        return;
    // At the end of the input fewer bytes than a header may have arrived, so the number actually
    // read is what goes back.
    unreadBytes<F>(f, h, got);
}
} // namespace

// Leaves the current chunk from wherever the caller stopped reading: the target is computed from
// dataPos, so unread data is skipped. With no chunk begun it does nothing and returns 0.
template <class F>
int endget(typename F::File* f)
{
    typename F::Ctx* c = f->ctx;
    if (c->writing)
        return endput<F>(f);
    if (!c->headerRead || c->kind == kNone)
        return 0;
    // A "GEND" is not forgotten, so bgnget keeps reporting the end until endrgroup closes the
    // level.
    if (c->kind == kGend)
        return 0;
    int r = 0;
    if (isGroup(c->kind))
    {
        // A group looked at and not entered is skipped whole.
        if (known<F>(c->size))
            r = skipKnownGroup<F>(f, c);
        else
        {
            uint32_t id = 0;
            uint32_t type = 0;
            // The end of a group of unknown size can only be found by walking its contents, so it
            // is entered and left at once. On that path endrgroup forgets the group chunk itself,
            // hence the direct return.
            r = bgnrgroup<F>(f, &id, &type);
            if (r == 0)
                return endrgroup<F>(f);
        }
        forget<F>(c);
        return r;
    }
    if (known<F>(c->size))
    {
        const int64_t end = c->dataPos + static_cast<int64_t>(c->size);
        // Data of size 5 at position 8 with mask 1 leads to position 14: six bytes with the
        // padding.
        int64_t target = c->dataPos + alignUp(static_cast<int64_t>(c->size), c->chunkMask);
        if (f->lengthKnown && target > f->length && end <= f->length)
            target = f->length;
        r = seekTo<F>(f, target);
    }
    else if (c->size == F::kUnknownStream)
    {
        const int64_t done = f->pos - c->dataPos;
        c->size = static_cast<uint64_t>(done);
        // Both roundings repeat what endput does for a plain chunk of unknown length, so the
        // search starts on the word grid on which the terminator was written. With 5 bytes read
        // and mask 0, the 32-bit family goes on at offset 8.
        r = seekTo<F>(f, c->dataPos + alignUp(alignUp(done, c->chunkMask), F::kUnit - 1));
        if (r == 0)
            r = findTerminator<F>(f);
    }
    else
        r = fail(f->isStream ? FL_EBADSIZE : FL_EUNKNOWNEND);
    // The chunk is forgotten after a failure too, so the next bgnget reads a new header from the
    // position reached.
    forget<F>(c);
    return r;
}

// Writes a chunk header and makes the chunk current for put and endput. A negative size means the
// length is not known yet; endput then settles it, by patching the header in a file or by a
// terminator on a stream.
template <class F>
int bgnput(typename F::File* f, uint32_t id, typename F::Size size)
{
    typename F::Ctx* c = f->ctx;
    uint64_t raw = size < 0 ? (f->isStream ? F::kUnknownStream : F::kUnknownFile) : static_cast<uint64_t>(size);
    if (const int r = setid<F>(f, id, raw))
        return r;
    if (const int r = placement<F>(c))
    {
        forget<F>(c);
        return fail(r);
    }
    // setid may have replaced a group's size 0 by a marker, and the header must carry that value.
    raw = c->size;
    if (known<F>(raw) && c->depth > 0)
    {
        typename F::Ctx* p = parentOf<F>(c);
        if (p && known<F>(p->size))
        {
            // Room left in a parent of known size, checked before anything is written. With a
            // parent size of 100, its data at 20 and the position at 60, 60 bytes are left, so a
            // 32-bit chunk may hold at most 52 after its header.
            const int64_t left = static_cast<int64_t>(p->size) - (f->pos - p->dataPos);
            if (left < F::kHeader || static_cast<int64_t>(raw) > left - F::kHeader)
            {
                forget<F>(c);
                return fail(FL_ETOOLONG);
            }
        }
    }
    unsigned char h[16];
    encodeHeader<F>(h, id, raw);
    if (writeBytes<F>(f, h, F::kHeader) != F::kHeader)
    {
        forget<F>(c);
        // An error already set by the byte layer is kept because it says more; the general system
        // error is used only when none is set.
        return FLerror() ? FLerror() : fail(FL_ESYSTEM);
    }
    // The chunk counts as being written only now that its header is out, so a failed write never
    // leaves an open chunk behind.
    c->writing = true;
    c->hdrPos = f->pos - F::kHeader;
    c->dataPos = f->pos;
    return 0;
}

// Closes the chunk being written: checks or fills in its size, pads it and forgets it. A chunk
// being read is passed on to endget, so either end function can be called for either direction.
template <class F>
int endput(typename F::File* f)
{
    typename F::Ctx* c = f->ctx;
    if (!c->writing)
        return c->headerRead ? endget<F>(f) : 0;
    static const unsigned char zeros[16] = {};
    // Bytes between the start of the data and the current position. For a group this includes the
    // type word and all chunks inside it.
    const int64_t done = f->pos - c->dataPos;
    int r = 0;
    if (known<F>(c->size))
    {
        // A size announced at the beginning must have been filled exactly. On a mismatch no
        // padding is written.
        if (done != static_cast<int64_t>(c->size))
            r = fail(FL_EBADSIZE);
        else
        {
            const int64_t pad = alignUp(done, c->chunkMask) - done;
            if (writeBytes<F>(f, zeros, pad) != pad)
                r = FLerror();
        }
    }
    else
    {
        const bool group = isGroup(c->kind);
        int64_t padded = alignUp(done, c->chunkMask);
        // Plain chunks are also rounded to the family's word, since findTerminator steps from that
        // boundary. Groups get their own alignment in the 32-bit family and no padding in the
        // 64-bit one.
        if (!group)
            padded = alignUp(padded, F::kUnit - 1);
        else if (!F::kPadGroups)
            padded = done;
        const int64_t pad = padded - done;
        if (writeBytes<F>(f, zeros, pad) != pad)
            r = FLerror();
        else if (c->size == F::kUnknownFile)
        {
            unsigned char field[8];
            // The header receives the size without padding: 5 bytes of data padded to 8 are stored
            // as 5. Readers work out the padding again from the alignment.
            putBE(field, static_cast<uint64_t>(done), F::kSizeBytes);
            if (patchBytes<F>(f, c->hdrPos + F::kHeader - F::kSizeBytes, field, F::kSizeBytes) != 0)
                r = fail(FL_ESYSTEM);
        }
        else if (!group)
        {
            // A stream cannot go back to its header, so the end is marked behind the padded data.
            // Groups do not need this, as endwgroup has already written their "GEND".
            unsigned char end[16];
            encodeHeader<F>(end, kEOVC, F::kTopBit);
            if (writeBytes<F>(f, end, F::kHeader) != F::kHeader)
                r = FLerror();
        }
    }
    forget<F>(c);
    return r;
}

template <class F>
int putchunk(typename F::File* f, uint32_t id, typename F::Size size, const void* data)
{
    // bgnput would take a negative size as "unknown", which makes no sense when the whole data is
    // at hand.
    if (size < 0)
        return fail(FL_EBADSIZE);
    if (const int r = bgnput<F>(f, id, size))
        return r;
    if (size > 0 && writeBytes<F>(f, data, size) != size)
    {
        const int r = FLerror() ? FLerror() : fail(FL_ESYSTEM);
        // The chunk is dropped without endput, which would pad it or report a size mismatch and so
        // hide the write error.
        forget<F>(f->ctx);
        return r;
    }
    return endput<F>(f);
}

// The size counts the type word, so data supplies four bytes fewer: a size of 12 writes the type
// and then 8 bytes from data.
template <class F>
int putchunkTyped(typename F::File* f, uint32_t id, typename F::Size size, const void* data, uint32_t type)
{
    if (size < 4)
        return fail(FL_EBADSIZE);
    if (const int r = bgnput<F>(f, id, size))
        return r;
    // The type word goes out as the value's bytes in host order.
    unsigned char word[4];
    std::memcpy(word, &type, 4);
    if (writeBytes<F>(f, word, 4) != 4 || (size > 4 && writeBytes<F>(f, data, size - 4) != size - 4))
    {
        const int r = FLerror() ? FLerror() : fail(FL_ESYSTEM);
        forget<F>(f->ctx);
        return r;
    }
    return endput<F>(f);
}

// Starts a chunk that is composed in memory. The caller fills the returned area and endwbchunk
// writes header, data and padding in one piece. Nothing reaches the file before that, so the final
// size may still be smaller than the reserved one.
template <class F>
void* bgnwbchunk(typename F::File* f, uint32_t id, typename F::Size size)
{
    typename F::Ctx* c = f->ctx;
    if (c->writing || c->headerRead || c->wbPending)
    {
        fail(FL_EWBCHUNK);
        return nullptr;
    }
    if (size < 0 || static_cast<uint64_t>(size) > 0xFFFFFFF0u)
    {
        fail(FL_EBADSIZE);
        return nullptr;
    }
    if (setid<F>(f, id, static_cast<uint64_t>(size)) != 0)
        return nullptr;
    if (const int r = placement<F>(c))
    {
        forget<F>(c);
        fail(r);
        return nullptr;
    }
    // The fit test below uses the padded size, as the padding is written together with the data.
    const int64_t padded = alignUp(size, c->chunkMask);
    if (c->depth > 0)
    {
        typename F::Ctx* p = parentOf<F>(c);
        if (p && known<F>(p->size))
        {
            const int64_t left = static_cast<int64_t>(p->size) - (f->pos - p->dataPos);
            if (padded > left - F::kHeader)
            {
                forget<F>(c);
                fail(FL_ETOOLONG);
                return nullptr;
            }
        }
    }
    // The extra 8 bytes hold the padding, which takes at most 7 with the masks classify assigns.
    // This is the file's one shared buffer, so a call that reads into it or reserves it again
    // before endwbchunk destroys the chunk being composed.
    unsigned char* area = static_cast<unsigned char*>(sharedBuffer<F>(f, static_cast<size_t>(size) + F::kHeader + 8));
    if (!area)
        return nullptr;
    encodeHeader<F>(area, id, static_cast<uint64_t>(size));
    f->reserved = size;
    c->wbPending = true;
    return area + F::kHeader;
}

template <class F>
int endwbchunk(typename F::File* f, typename F::Size size)
{
    typename F::Ctx* c = f->ctx;
    if (!c->wbPending)
        return fail(FL_EMODE);
    // Size 0 means "all that was reserved". An empty chunk is therefore only possible when 0 bytes
    // were reserved.
    if (size == 0)
        size = static_cast<typename F::Size>(f->reserved);
    if (size < 0 || size > f->reserved)
    {
        forget<F>(c);
        return fail(FL_EBADSIZE);
    }
    unsigned char* area = static_cast<unsigned char*>(f->shared);
    // The header in the buffer still carries the reserved size, so a smaller final size has to be
    // stored over it.
    if (size != f->reserved)
        putBE(area + F::kHeader - F::kSizeBytes, static_cast<uint64_t>(size), F::kSizeBytes);
    const int64_t padded = alignUp(size, c->chunkMask);
    std::memset(area + F::kHeader + size, 0, static_cast<size_t>(padded - size));
    // In the 32-bit family, 5 bytes with mask 3 pad to 8 and make a single write of 16 bytes.
    const int64_t total = F::kHeader + padded;
    const int r = writeBytes<F>(f, area, total) == total ? 0 : (FLerror() ? FLerror() : fail(FL_ESYSTEM));
    forget<F>(c);
    return r;
}

// The next n bytes of the chunk into the shared buffer. With a known length the
// size was checked against it; on a stream the buffer grows with what arrives, so
// a size the stream cannot deliver is never allocated.
template <class F>
void* sget(typename F::File* f, int64_t n)
{
    typename F::Ctx* c = f->ctx;
    if (n < 0 || n >= (int64_t(1) << 32))
    {
        fail(FL_EBADSIZE);
        return nullptr;
    }
    if (c->headerRead && known<F>(c->size) && !isGroup(c->kind))
    {
        // Within a plain chunk of known size the request may not pass the chunk's end. It is
        // refused whole, not shortened as in get.
        const int64_t left = static_cast<int64_t>(c->size) - (f->pos - c->dataPos);
        if (n > left)
        {
            fail(FL_ETOOLONG);
            return nullptr;
        }
    }
    if (f->isImage)
    {
        if (n > f->length - f->pos)
        {
            fail(FL_EEOF);
            return nullptr;
        }
        // Image data is handed out in place, without a copy, so changing it changes the image.
        return f->image + f->pos;
    }
    if (f->lengthKnown && n > f->length - f->pos)
    {
        fail(FL_EEOF);
        return nullptr;
    }
    size_t have = 0;
    size_t step = f->lengthKnown ? static_cast<size_t>(n) : std::min<size_t>(static_cast<size_t>(n), 65536);
    unsigned char* buffer = nullptr;
    for (;;)
    {
        // At least one byte is asked for, so a request for 0 bytes still returns a usable pointer
        // and null always means failure.
        buffer = static_cast<unsigned char*>(FLrgrow(f->shared, std::max<size_t>(have + step, 1), &f->memory));
        // Stored at once, even when null: growing may move the block, and the old pointer must not
        // be used again.
        f->shared = buffer;
        if (!buffer)
            return nullptr;
        const int64_t got = readBytes<F>(f, buffer + have, static_cast<int64_t>(step));
        have += static_cast<size_t>(got);
        if (got < static_cast<int64_t>(step))
        {
            // Called only to set the error: nothing received means end of file, a part means a
            // short file or stream.
            readFail<F>(f, static_cast<int64_t>(have));
            return nullptr;
        }
        if (have == static_cast<size_t>(n))
            return buffer;
        // Reads as much again as has arrived, up to what is missing. A request for 200000 bytes
        // from a stream is read in steps of 65536, 65536 and 68928.
        step = std::min<size_t>(static_cast<size_t>(n) - have, have);
    }
}

// Reads one whole plain chunk and moves past its padding. The data lies in the file's shared
// buffer or in its image, so it belongs to the file and lasts only until that buffer is used
// again; readchunk returns a separate copy.
template <class F>
void* getchunk(typename F::File* f, uint32_t* id, typename F::Size* size)
{
    if (f->ctx->depth == 0)
    {
        fail(FL_ETOPREAD);
        return nullptr;
    }
    uint32_t chunkId = 0;
    typename F::Size chunkSize = 0;
    // Null covers more than errors: the end of the level and a group chunk also end here, and a
    // group stays current so that the caller can enter it.
    if (bgnget<F>(f, &chunkId, &chunkSize) != 0)
        return nullptr;
    if (id)
        *id = chunkId;
    if (size)
        *size = chunkSize;
    if (!known<F>(f->ctx->size))
    {
        fail(FL_EBADSIZE);
        return nullptr;
    }
    void* data = sget<F>(f, static_cast<int64_t>(f->ctx->size));
    if (!data)
        return nullptr;
    // endget finds the end of the chunk from dataPos and leaves the shared buffer's contents
    // alone, so data remains valid after it.
    if (endget<F>(f) != 0)
        return nullptr;
    return data;
}

template <class F>
void* readchunk(typename F::File* f, uint32_t* id, typename F::Size* size)
{
    typename F::Size chunkSize = 0;
    void* data = getchunk<F>(f, id, &chunkSize);
    if (size)
        *size = chunkSize;
    if (!data)
        return nullptr;
    // No memory list is passed, so the copy is not tied to the file's list as the shared buffer
    // is. An empty chunk gets one byte, so its result differs from the null of a failure.
    void* copy = FLmalloc(chunkSize > 0 ? static_cast<size_t>(chunkSize) : 1, nullptr);
    if (!copy)
    {
        fail(FL_ENOMEM);
        return nullptr;
    }
    if (chunkSize > 0)
        std::memcpy(copy, data, static_cast<size_t>(chunkSize));
    return copy;
}

// Writes a group header and its type word, then opens a level for the chunks inside. From then on
// f->ctx is the new level, and its parent keeps the group chunk until endwgroup.
template <class F>
int bgnwgroup(typename F::File* f, uint32_t id, uint32_t type)
{
    // Types with the top bit set are refused before anything is written.
    if (static_cast<int32_t>(type) < 0)
        return fail(FL_ENEGTYPE);
    typename F::Ctx* c = f->ctx;
    // The length is always left open here. endwgroup settles it once the contents are written.
    if (const int r = bgnput<F>(f, id, -1))
        return r;
    if (!isGroup(c->kind))
    {
        forget<F>(c);
        return fail(FL_EMODE);
    }
    unsigned char t[4];
    putBE(t, type, 4);
    if (writeBytes<F>(f, t, 4) != 4)
        return FLerror() ? FLerror() : fail(FL_ESYSTEM);
    c->type = type;
    c->entered = true;
    if (const int r = newContext<F>(f))
        return fail(r);
    f->ctx->groupKind = c->kind;
    f->ctx->reading = false;
    return 0;
}

// Closes the level and then the group chunk that opened it. Later steps run even if an earlier one
// failed, and the first error is the one returned.
template <class F>
int endwgroup(typename F::File* f)
{
    typename F::Ctx* c = f->ctx;
    if (c->depth == 0)
        return 0;
    if (c->reading)
        return endrgroup<F>(f);
    int r = 0;
    if (c->writing || c->wbPending)
        r = endput<F>(f);
    typename F::Ctx* p = parentOf<F>(c);
    // On a stream the group's header cannot be corrected afterwards, so a "GEND" marks the end of
    // the contents. It must go out before endput closes the group.
    if (p->size == F::kUnknownStream)
    {
        unsigned char h[16];
        encodeHeader<F>(h, kGEND, 0);
        if (writeBytes<F>(f, h, F::kHeader) != F::kHeader && r == 0)
            r = FLerror();
    }
    // The level has to go first: endput works on the current level's chunk, and only after this
    // call is that the group itself.
    freeContext<F>(f);
    const int e = endput<F>(f);
    return r ? r : e;
}

// Enters a group for reading. If the next chunk is plain, the result is FL_PLAINCHUNK and the
// chunk stays current, so it can still be read with the chunk functions.
template <class F>
int bgnrgroup(typename F::File* f, uint32_t* id, uint32_t* type)
{
    typename F::Ctx* c = f->ctx;
    // A group that bgnget has already looked at is entered directly; its header and type word are
    // not read a second time.
    if (!(c->headerRead && isGroup(c->kind) && !c->entered))
    {
        const int r = bgnget<F>(f, nullptr, nullptr);
        if (r == FL_END)
            return FL_END;
        if (r == 0)
            return FL_PLAINCHUNK;
        if (r != FL_GROUP)
            return r;
    }
    if (id)
        *id = c->id;
    if (type)
        *type = c->type;
    c->entered = true;
    if (const int r = newContext<F>(f))
        return fail(r);
    typename F::Ctx* child = f->ctx;
    child->reading = true;
    child->groupKind = c->kind;
    if (known<F>(c->size))
        child->end = c->dataPos + static_cast<int64_t>(c->size);
    else
        child->end = c->depth > 0 ? c->end : -1; // bounded by the enclosing group
    return 0;
}

namespace
{
// Leaves a level whose end was reached: a group of unknown length may be
// followed by an "EOVC" terminator; the parent forgets the group chunk.
template <class F>
void leaveLevel(typename F::File* f, bool unknownLength)
{
    if (unknownLength)
        consumeTerminator<F>(f);
    freeContext<F>(f);
    // Freeing the level made the parent current. Its group chunk must be forgotten, or bgnget
    // would report the same group again instead of reading on.
    forget<F>(f->ctx);
}
} // namespace

// Leaves a group being read, wherever the caller stopped. There are three cases: its "GEND" was
// already read, its size is known and the rest is jumped over, or the rest has to be walked to
// find the end.
template <class F>
int endrgroup(typename F::File* f)
{
    typename F::Ctx* c = f->ctx;
    if (c->depth == 0)
    {
        forget<F>(c);
        return 0;
    }
    if (!c->reading)
        return endwgroup<F>(f);
    typename F::Ctx* p = parentOf<F>(c);
    // This test must come before the one for a known size. Reading the "GEND" may have made the
    // size known, and the jump would then lead back to the "GEND" header instead of past it.
    if (c->ended)
    {
        // Past its "GEND": the group's size is now the measured one.
        leaveLevel<F>(f, true);
        return 0;
    }
    if (known<F>(p->size))
    {
        freeContext<F>(f);
        const int r = skipKnownGroup<F>(f, p);
        forget<F>(p);
        return r;
    }
    // Unknown length: walk the rest item by item, iteratively (nesting comes from
    // the file and must not grow the stack).
    int inner = 0;
    int r = 0;
    for (;;)
    {
        // If the caller left a chunk half read, bgnget reports that same chunk first, and endget
        // below skips what is left of it.
        const int got = bgnget<F>(f, nullptr, nullptr);
        if (got == 0)
        {
            if ((r = endget<F>(f)) != 0)
                break;
        }
        else if (got == FL_GROUP)
        {
            // Groups of known size are jumped over. Only those of unknown size are entered, and
            // inner counts the levels opened in this way.
            if (known<F>(f->ctx->size))
            {
                if ((r = endget<F>(f)) != 0)
                    break;
            }
            else if ((r = bgnrgroup<F>(f, nullptr, nullptr)) != 0)
                break;
            else
                ++inner;
        }
        else if (got == FL_END)
        {
            // With inner at 0 the end belongs to the group being left. Otherwise it closes one
            // nested group, and the walk goes on in the level around it.
            if (inner == 0)
                break;
            leaveLevel<F>(f, true);
            --inner;
        }
        else
        {
            r = got;
            break;
        }
    }
    // After an error nested levels may still be open. They are dropped without further reading,
    // until the level this call started from is current again.
    while (f->ctx != c)
        freeContext<F>(f);
    // A terminator is looked for only after a clean walk, because after an error the position need
    // not be at the group's end.
    leaveLevel<F>(f, r == 0);
    return r;
}

// Closes chunks and levels from the innermost one outwards, ending at the top level. It goes on
// after errors and returns the first.
template <class F>
int endAll(typename F::File* f)
{
    int r = 0;
    while (f->ctx)
    {
        typename F::Ctx* c = f->ctx;
        if (c->writing || c->wbPending)
        {
            const int e = endput<F>(f);
            r = r ? r : e;
        }
        if (c->depth == 0)
            break;
        const int e = c->reading ? endrgroup<F>(f) : endwgroup<F>(f);
        r = r ? r : e;
        // If the level did not change, the loop would never finish, so it stops here.
        if (f->ctx == c)
            break;
    }
    return r;
}

// The header only declares the template, so both versions are instantiated here for the other
// sources to link against.
template int endAll<Fam4>(_FLfile*);
template int endAll<Fam8>(_FLfile8*);

// Writes within the current chunk. Data that would pass the announced size is refused whole: with
// size 10 and 8 bytes written, a request for 4 writes nothing and returns 0. A chunk of unknown
// size has no such limit.
template <class F>
int64_t put(typename F::File* f, const void* data, int64_t n)
{
    if (n < 0)
    {
        fail(FL_EBADSIZE);
        return 0;
    }
    typename F::Ctx* c = f->ctx;
    if (c->writing && known<F>(c->size))
    {
        const int64_t left = static_cast<int64_t>(c->size) - (f->pos - c->dataPos);
        if (n > left)
        {
            fail(FL_ETOOLONG);
            return 0;
        }
    }
    return writeBytes<F>(f, data, n);
}

// Reads within the current chunk. A request past its end is shortened and still sets FL_ETOOLONG:
// with 2 bytes left, asking for 4 returns 2.
template <class F>
int64_t get(typename F::File* f, void* buffer, int64_t n)
{
    if (n <= 0)
        return 0;
    typename F::Ctx* c = f->ctx;
    if (c->headerRead && known<F>(c->size) && !isGroup(c->kind))
    {
        // A seek may have moved the position past the chunk's end, which would make the difference
        // negative.
        const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(c->size) - (f->pos - c->dataPos));
        if (n > left)
        {
            fail(FL_ETOOLONG);
            n = left;
        }
    }
    const int64_t got = readBytes<F>(f, buffer, n);
    if (got < n)
        readFail<F>(f, got);
    return got;
}

template <class F>
int unget(typename F::File* f, const void* data, int64_t n)
{
    typename F::Ctx* c = f->ctx;
    // Within a chunk, bytes can be put back only as far as the start of its data, so its header is
    // never overlaid.
    if (n < 0 || (c->headerRead && n > f->pos - c->dataPos))
        return fail(FL_ETOOLONG);
    return unreadBytes<F>(f, data, n);
}

template <class F>
int puts(typename F::File* f, const char* text)
{
    if (!text)
        return fail(FL_EMODE);
    const int64_t n = static_cast<int64_t>(std::strlen(text));
    // Inside a chunk the closing zero is written too, so "abc" takes 4 bytes of the chunk's size;
    // outside a chunk only the 3 characters go out.
    if (f->ctx->writing)
        return put<F>(f, text, n + 1) == n + 1 ? 0 : (FLerror() ? FLerror() : fail(FL_ETOOLONG));
    return writeBytes<F>(f, text, n) == n ? 0 : (FLerror() ? FLerror() : fail(FL_ESYSTEM));
}

// Reads up to n - 1 bytes and stops after a zero, a line feed or a carriage return, which is kept
// in the buffer. A pair of carriage return and line feed therefore comes back as two results. Null
// means that not even one byte was read.
template <class F>
char* gets(typename F::File* f, char* buffer, int64_t n)
{
    if (!buffer || n < 2)
        return nullptr;
    const bool inChunk = f->ctx->headerRead;
    int64_t i = 0;
    while (i < n - 1)
    {
        char b = 0;
        // In a chunk get stops at the chunk's end, so text without a line end does not run into
        // the next header.
        const int64_t got = inChunk ? get<F>(f, &b, 1) : readBytes<F>(f, &b, 1);
        if (got != 1)
            break;
        buffer[i++] = b;
        if (b == 0 || b == '\n' || b == '\r')
            break;
    }
    buffer[i] = 0;
    return i == 0 ? nullptr : buffer;
}

template <class F>
int seek(typename F::File* f, int64_t offset, int whence)
{
    int64_t target = 0;
    switch (whence)
    {
    case 0:
        target = offset;
        break;
    case 1:
        target = f->pos + offset;
        break;
    case 2:
        if (f->seekEnd == kUnknownEnd)
            return fail(FL_ENOEND);
        // From the end the offset counts backwards: with the end at 100, an offset of 10 leads to
        // 90.
        target = f->seekEnd - offset;
        break;
    default:
        return fail(FL_EMODE);
    }
    return seekTo<F>(f, target);
}

template <class F>
void* bgnread(typename F::File* f, int64_t n)
{
    if (n < 0 || n >= (int64_t(1) << 32) || (f->lengthKnown && n > f->length - f->pos))
    {
        fail(FL_EBADSIZE);
        return nullptr;
    }
    if (f->isImage)
    {
        void* at = f->image + f->pos;
        // The data is used in place, so the position has to be moved here; for other files the
        // read inside sget moves it.
        f->pos += n;
        return at;
    }
    typename F::Ctx* c = f->ctx;
    const bool wasChunk = c->headerRead;
    c->headerRead = false; // a raw read, not bounded by the chunk
    void* data = sget<F>(f, n);
    // Restored whether or not the read succeeded. Without it endget would take the chunk as not
    // begun and would not skip to its end.
    c->headerRead = wasChunk;
    return data;
}

template <class F>
void* bgnwrite(typename F::File* f, int64_t n)
{
    if (n < 0 || n >= (int64_t(1) << 32) - 8)
    {
        fail(FL_EBADSIZE);
        return nullptr;
    }
    f->reserved = n;
    if (f->isImage)
    {
        // The 8 extra bytes match endwrite, which accepts up to 8 bytes more than were reserved.
        if (!f->imageWritable || n + 8 > f->imageRegion - f->pos)
        {
            fail(FL_ETOOLONG);
            return nullptr;
        }
        return f->image + f->pos;
    }
    return sharedBuffer<F>(f, static_cast<size_t>(n) + 8);
}

template <class F>
int endwrite(typename F::File* f, int64_t n)
{
    // As in endwbchunk, 0 stands for the full reserved amount.
    if (n == 0)
        n = f->reserved;
    if (n < 0 || n > f->reserved + 8)
        return fail(FL_EBADSIZE);
    if (f->isImage)
    {
        if (n > f->imageRegion - f->pos)
            return fail(FL_ETOOLONG);
        // The caller has already put the bytes into the image, so only the position moves. The
        // length grows with it but does not shrink when existing content is overwritten.
        f->pos += n;
        f->length = std::max(f->length, f->pos);
        f->seekEnd = f->length;
        return 0;
    }
    return writeBytes<F>(f, f->shared, n) == n ? 0 : (FLerror() ? FLerror() : fail(FL_ESYSTEM));
}

// Opens a gap of n bytes at the current position of an image, or removes bytes there if n is
// negative. The position stays at the start of the gap, whose old contents are not cleared.
template <class F>
void* insbytes(typename F::File* f, int64_t n)
{
    if (!f->isImage || !f->imageWritable)
    {
        fail(FL_EMODE);
        return nullptr;
    }
    typename F::Ctx* c = f->ctx;
    if (c->writing || c->headerRead)
        n = n >= 0 ? alignUp(n, c->chunkMask) : -alignUp(-n, c->chunkMask);
    const int64_t tail = f->length - f->pos;
    // An insertion must fit in the writable region behind the content, and a removal may not reach
    // past the content's end.
    if (tail < 0 || (n > 0 && n > f->imageRegion - f->length) || (n < 0 && -n > tail))
    {
        fail(FL_ETOOLONG);
        return nullptr;
    }
    unsigned char* at = f->image + f->pos;
    // Source and target overlap, hence memmove. For a removal only the bytes behind the removed
    // part move: with a tail of 20 and n = -8, that is 12.
    if (n > 0)
        std::memmove(at + n, at, static_cast<size_t>(tail));
    else if (n < 0)
        std::memmove(at, at - n, static_cast<size_t>(tail + n));
    f->length += n;
    f->seekEnd = f->length;
    // The current chunk and each enclosing group contain the change, so their known sizes are
    // adjusted both in the record and in the header inside the image. Sizes still marked unknown
    // are left alone, since they are measured when the chunk ends.
    for (typename F::Ctx* k = c; k; k = parentOf<F>(k))
        if ((k->writing || k->headerRead || k->entered) && k->kind != kNone && known<F>(k->size))
        {
            k->size = static_cast<uint64_t>(static_cast<int64_t>(k->size) + n);
            putBE(f->image + k->hdrPos + F::kHeader - F::kSizeBytes, k->size, F::kSizeBytes);
        }
    return at;
}

} // namespace flib

using flib::Fam4;
using flib::Fam8;

// ------------------------------------------------------------------ 32-bit family

int FLsetid(_FLfile* f, uint32_t id, int32_t size) { return flib::setid<Fam4>(f, id, size < 0 ? Fam4::kUnknownFile : static_cast<uint64_t>(size)); }
int FLbgnput(_FLfile* f, uint32_t id, int32_t size) { return flib::bgnput<Fam4>(f, id, size); }
int FLendput(_FLfile* f) { return flib::endput<Fam4>(f); }
int FLputchunk(_FLfile* f, uint32_t id, int32_t size, const void* data) { return flib::putchunk<Fam4>(f, id, size, data); }
int FLputchunkTyped(_FLfile* f, uint32_t id, int32_t size, const void* data, uint32_t type) { return flib::putchunkTyped<Fam4>(f, id, size, data, type); }
void* FLbgnwbchunk(_FLfile* f, uint32_t id, int32_t size) { return flib::bgnwbchunk<Fam4>(f, id, size); }
int FLendwbchunk(_FLfile* f, int32_t size) { return flib::endwbchunk<Fam4>(f, size); }
int FLbgnget(_FLfile* f, uint32_t* id, int32_t* size) { return flib::bgnget<Fam4>(f, id, size); }
int FLendget(_FLfile* f) { return flib::endget<Fam4>(f); }
void* FLgetchunk(_FLfile* f, uint32_t* id, int32_t* size) { return flib::getchunk<Fam4>(f, id, size); }
void* FLreadchunk(_FLfile* f, uint32_t* id, int32_t* size) { return flib::readchunk<Fam4>(f, id, size); }
int FLbgnwgroup(_FLfile* f, uint32_t id, uint32_t type) { return flib::bgnwgroup<Fam4>(f, id, type); }
int FLendwgroup(_FLfile* f) { return flib::endwgroup<Fam4>(f); }
int FLbgnrgroup(_FLfile* f, uint32_t* id, uint32_t* type) { return flib::bgnrgroup<Fam4>(f, id, type); }
int FLendrgroup(_FLfile* f) { return flib::endrgroup<Fam4>(f); }
// Entering and leaving at once skips the whole group. The results of FLbgnrgroup for an end or a
// plain chunk are passed on, and a plain chunk then remains current.
int FLskipgroup(_FLfile* f)
{
    const int r = FLbgnrgroup(f, nullptr, nullptr);
    return r != 0 ? r : FLendrgroup(f);
}
int FLnewcontext(_FLfile* f) { return flib::newContext<Fam4>(f); }
int FLfreecontext(_FLfile* f) { return flib::freeContext<Fam4>(f); }
_FLcontext* FLgetcontext() { return flib::peekContext<Fam4>(); }
void FLputcontext(_FLcontext* c) { flib::giveContext<Fam4>(c); }
int FLdepth(_FLfile* f) { return f->ctx ? f->ctx->depth : 0; }
// The narrowing is harmless, as the count returned does not exceed the 32-bit n passed in.
int32_t FLput(_FLfile* f, const void* data, int32_t n) { return static_cast<int32_t>(flib::put<Fam4>(f, data, n)); }
int32_t FLget(_FLfile* f, void* buffer, int32_t n) { return static_cast<int32_t>(flib::get<Fam4>(f, buffer, n)); }
void* FLsget(_FLfile* f, int32_t n) { return flib::sget<Fam4>(f, n); }
int FLunget(_FLfile* f, const void* data, int32_t n) { return flib::unget<Fam4>(f, data, n); }
int FLputs(_FLfile* f, const char* text) { return flib::puts<Fam4>(f, text); }
char* FLgets(_FLfile* f, char* buffer, int32_t n) { return flib::gets<Fam4>(f, buffer, n); }
// Goes straight to the byte layer, so unlike FLget it is not stopped by the end of the current
// chunk.
int32_t FLread(_FLfile* f, void* buffer, int32_t n) { return static_cast<int32_t>(flib::readBytes<Fam4>(f, buffer, n)); }
// Not checked against the current chunk's size, unlike FLput; a mismatch shows up only when endput
// compares the sizes.
int32_t FLwrite(_FLfile* f, const void* data, int32_t n) { return static_cast<int32_t>(flib::writeBytes<Fam4>(f, data, n)); }
int FLunread(_FLfile* f, const void* data, int32_t n) { return flib::unreadBytes<Fam4>(f, data, n); }
int FLseek(_FLfile* f, int32_t offset, int whence) { return flib::seek<Fam4>(f, offset, whence); }
int32_t FLtell(_FLfile* f) { return static_cast<int32_t>(f->pos); }
int FLflushBuffer(_FLfile* f) { return flib::flushBuffer<Fam4>(f); }
// Same path as FLwrite, so the two can be mixed freely.
int32_t FLbufferedWrite(_FLfile* f, const void* data, int32_t n) { return static_cast<int32_t>(flib::writeBytes<Fam4>(f, data, n)); }
int FLbufferedSeek(_FLfile* f, int32_t offset, int whence) { return flib::seek<Fam4>(f, offset, whence); }
void* FLbgnread(_FLfile* f, int32_t n) { return flib::bgnread<Fam4>(f, n); }
void* FLbgnwrite(_FLfile* f, int32_t n) { return flib::bgnwrite<Fam4>(f, n); }
int FLendwrite(_FLfile* f, int32_t n) { return flib::endwrite<Fam4>(f, n); }
void* FLinsbytes(_FLfile* f, int32_t n) { return flib::insbytes<Fam4>(f, n); }

// ------------------------------------------------------------------ 64-bit family

int FLsetid8(_FLfile8* f, uint32_t id, int64_t size) { return flib::setid<Fam8>(f, id, size < 0 ? Fam8::kUnknownFile : static_cast<uint64_t>(size)); }
int FLbgnput8(_FLfile8* f, uint32_t id, int64_t size) { return flib::bgnput<Fam8>(f, id, size); }
int FLendput8(_FLfile8* f) { return flib::endput<Fam8>(f); }
int FLputchunk8(_FLfile8* f, uint32_t id, int64_t size, const void* data) { return flib::putchunk<Fam8>(f, id, size, data); }
int FLputchunkTyped8(_FLfile8* f, uint32_t id, int64_t size, const void* data, uint32_t type) { return flib::putchunkTyped<Fam8>(f, id, size, data, type); }
void* FLbgnwbchunk8(_FLfile8* f, uint32_t id, int64_t size) { return flib::bgnwbchunk<Fam8>(f, id, size); }
int FLendwbchunk8(_FLfile8* f, int64_t size) { return flib::endwbchunk<Fam8>(f, size); }
int FLbgnget8(_FLfile8* f, uint32_t* id, int64_t* size) { return flib::bgnget<Fam8>(f, id, size); }
int FLendget8(_FLfile8* f) { return flib::endget<Fam8>(f); }
void* FLgetchunk8(_FLfile8* f, uint32_t* id, int64_t* size) { return flib::getchunk<Fam8>(f, id, size); }
void* FLreadchunk8(_FLfile8* f, uint32_t* id, int64_t* size) { return flib::readchunk<Fam8>(f, id, size); }
int FLbgnwgroup8(_FLfile8* f, uint32_t id, uint32_t type) { return flib::bgnwgroup<Fam8>(f, id, type); }
int FLendwgroup8(_FLfile8* f) { return flib::endwgroup<Fam8>(f); }
int FLbgnrgroup8(_FLfile8* f, uint32_t* id, uint32_t* type) { return flib::bgnrgroup<Fam8>(f, id, type); }
int FLendrgroup8(_FLfile8* f) { return flib::endrgroup<Fam8>(f); }
// Behaves as FLskipgroup does, including the results passed on.
int FLskipgroup8(_FLfile8* f)
{
    const int r = FLbgnrgroup8(f, nullptr, nullptr);
    return r != 0 ? r : FLendrgroup8(f);
}
int FLnewcontext8(_FLfile8* f) { return flib::newContext<Fam8>(f); }
int FLfreecontext8(_FLfile8* f) { return flib::freeContext<Fam8>(f); }
_FLcontext8* FLgetcontext8() { return flib::peekContext<Fam8>(); }
void FLputcontext8(_FLcontext8* c) { flib::giveContext<Fam8>(c); }
int FLdepth8(_FLfile8* f) { return f->ctx ? f->ctx->depth : 0; }
int64_t FLput8(_FLfile8* f, const void* data, int64_t n) { return flib::put<Fam8>(f, data, n); }
int64_t FLget8(_FLfile8* f, void* buffer, int64_t n) { return flib::get<Fam8>(f, buffer, n); }
void* FLsget8(_FLfile8* f, int64_t n) { return flib::sget<Fam8>(f, n); }
int FLunget8(_FLfile8* f, const void* data, int64_t n) { return flib::unget<Fam8>(f, data, n); }
int FLputs8(_FLfile8* f, const char* text) { return flib::puts<Fam8>(f, text); }
char* FLgets8(_FLfile8* f, char* buffer, int64_t n) { return flib::gets<Fam8>(f, buffer, n); }
// Like FLread, not bounded by the current chunk; FLget8 is the bounded form.
int64_t FLread8(_FLfile8* f, void* buffer, int64_t n) { return flib::readBytes<Fam8>(f, buffer, n); }
int64_t FLwrite8(_FLfile8* f, const void* data, int64_t n) { return flib::writeBytes<Fam8>(f, data, n); }
int FLunread8(_FLfile8* f, const void* data, int64_t n) { return flib::unreadBytes<Fam8>(f, data, n); }
int FLseek8(_FLfile8* f, int64_t offset, int whence) { return flib::seek<Fam8>(f, offset, whence); }
int64_t FLtell8(_FLfile8* f) { return f->pos; }
int FLflushBuffer8(_FLfile8* f) { return flib::flushBuffer<Fam8>(f); }
int64_t FLbufferedWrite8(_FLfile8* f, const void* data, int64_t n) { return flib::writeBytes<Fam8>(f, data, n); }
int FLbufferedSeek8(_FLfile8* f, int64_t offset, int whence) { return flib::seek<Fam8>(f, offset, whence); }
void* FLbgnread8(_FLfile8* f, int64_t n) { return flib::bgnread<Fam8>(f, n); }
void* FLbgnwrite8(_FLfile8* f, int64_t n) { return flib::bgnwrite<Fam8>(f, n); }
int FLendwrite8(_FLfile8* f, int64_t n) { return flib::endwrite<Fam8>(f, n); }
void* FLinsbytes8(_FLfile8* f, int64_t n) { return flib::insbytes<Fam8>(f, n); }
