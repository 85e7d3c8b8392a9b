/*
 * Stores channel values per time in an IFF file, in a 32-bit or 64-bit variant reached through the
 * one object behind fFile. A CACH group holds the version and time range; after it, each time has
 * a MYCH group with a TIME chunk and, per channel, a CHNM, a SIZE and a data chunk. Callers must
 * write and read these in that order, because a value read takes the next chunk and fails if it is
 * a different one. Writing goes to a temporary file, and errors gather in fWriteFailed until close
 * reports them. Reading by time uses an index in memory, built at the first findTime.
 */
#include "components/aw/awCache/awcachefileiffio.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "components/aw/awCache/awcachefiles.h"
#include "components/iff/awifffile4.h"
#include "components/iff/awifffile8.h"

// swapInto and swapFrom reverse the bytes unconditionally, so on a big-endian host they would
// store little-endian values. loadBE32 and storeBE32 work by shifts and do not depend on the host
// order.
static_assert(std::endian::native == std::endian::little, "values are swapped to big-endian on their way");

// These codes are stored in the files and compared on reading, so changing one would stop the
// readers from recognising data already written.
const awIffTag awCacheFileIffIO::awCacheTag("CACH");
const awIffTag awCacheFileIffIO::awVersionTag("VRSN");
const awIffTag awCacheFileIffIO::awStartTimeTag("STIM");
const awIffTag awCacheFileIffIO::awEndTimeTag("ETIM");
const awIffTag awCacheFileIffIO::awChunkTag("MYCH");
const awIffTag awCacheFileIffIO::awTimeTag("TIME");
const awIffTag awCacheFileIffIO::awChannelNameTag("CHNM");
const awIffTag awCacheFileIffIO::awSizeTag("SIZE");
const awIffTag awCacheFileIffIO::awDoubleArrayTag("DBLA");
const awIffTag awCacheFileIffIO::awDoubleVectorArrayTag("DVCA");
const awIffTag awCacheFileIffIO::awIntArrayTag("INTA");
const awIffTag awCacheFileIffIO::awFloatArrayTag("FBCA");
const awIffTag awCacheFileIffIO::awFloatVectorArrayTag("FVCA");
const awIffTag awCacheFileIffIO::awInt32Tag("INT3");
const awIffTag awCacheFileIffIO::awBoolTag("BOOL");

namespace
{
uint32_t loadBE32(const unsigned char* p)
{
    // The bytes are widened before shifting, since a first byte of 0x80 or more shifted by 24
    // would not fit a signed int. Example: 00 00 01 02 gives 258.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void storeBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// One value of 4 or 8 bytes between host order and big-endian.
template <class T>
void swapInto(unsigned char* out, const T& value)
{
    if constexpr (sizeof(T) == 8)
    {
        // bit_cast compiles only when the sizes match, so a type that is neither 4 nor 8 bytes is
        // rejected at compile time. memcpy is used because the output position need not be
        // aligned. Example: the float 1.0 is 0x3F800000 and is stored as 3F 80 00 00.
        const uint64_t v = __builtin_bswap64(std::bit_cast<uint64_t>(value));
        std::memcpy(out, &v, 8);
    }
    else
    {
        const uint32_t v = __builtin_bswap32(std::bit_cast<uint32_t>(value));
        std::memcpy(out, &v, 4);
    }
}

template <class T>
T swapFrom(const unsigned char* in)
{
    if constexpr (sizeof(T) == 8)
    {
        uint64_t v = 0;
        std::memcpy(&v, in, 8);
        return std::bit_cast<T>(__builtin_bswap64(v));
    }
    else
    {
        uint32_t v = 0;
        std::memcpy(&v, in, 4);
        return std::bit_cast<T>(__builtin_bswap32(v));
    }
}

// Bytes per element of a data chunk, 0 for any other tag.
size_t dataElementBytes(const awIffTag& tag)
{
    // A vector counts as one element of three scalars: 3 x 8 = 24 bytes for doubles, 3 x 4 = 12
    // for floats.
    if (tag == awCacheFileIffIO::awDoubleArrayTag)
        return 8;
    if (tag == awCacheFileIffIO::awDoubleVectorArrayTag)
        return 24;
    if (tag == awCacheFileIffIO::awIntArrayTag || tag == awCacheFileIffIO::awFloatArrayTag)
        return 4;
    if (tag == awCacheFileIffIO::awFloatVectorArrayTag)
        return 12;
    return 0;
}

// The largest chunk the 32-bit family can size (its sizes are signed).
constexpr size_t kLargestChunk = 0x7FFFFFF0u;
} // namespace

awCacheFileIffIO::awCacheFileIffIO(awCacheFileAccess access, const awString::IString& format)
    : awCacheFileIO(access), fFormat(format)
{
    // fFile owns the object; fFile4 and fFile8 are plain pointers to the same one, kept for the
    // calls that differ between the variants. Any other format leaves all of them unset until open
    // looks at the file itself.
    if (format.compare(awString::IString("mcc")) == 0)
    {
        fFile4 = new awIffFile4();
        fFile.reset(fFile4);
    }
    else if (format.compare(awString::IString("mcx")) == 0)
    {
        fFile8 = new awIffFile8();
        fFile.reset(fFile8);
    }
}

awCacheFileIffIO::~awCacheFileIffIO()
{
    // An object destroyed while still open finishes its temporary file just as an explicit close
    // does, but the result is lost, so writers should call close themselves.
    close();
}

bool awCacheFileIffIO::open(const awString::IString& path)
{
    assert(path.length() > 0 && "data-file names always carry an extension");
    if (path.length() == 0)
        return false;
    if (isValid())
        close();
    // The name is kept because close needs the final name for the temporary file and rewind opens
    // the same path again.
    fName = path;
    fIndexed = false;
    fIndex.clear();
    fWriteFailed = false;
    const std::string name = path.asMultibyte();
    // The probe runs only while no variant has been chosen; later opens of this object, including
    // those made by rewind, keep the first choice.
    if (!fFile)
    {
        // The first four bytes choose the variant; anything but "FOR4" reads as 64-bit.
        char head[4] = {};
        bool four = false;
        if (std::FILE* probe = std::fopen(name.c_str(), "rb"))
        {
            four = std::fread(head, 1, 4, probe) == 4 && std::memcmp(head, "FOR4", 4) == 0;
            std::fclose(probe);
        }
        if (four)
        {
            fFile4 = new awIffFile4();
            fFile.reset(fFile4);
        }
        else
        {
            fFile8 = new awIffFile8();
            fFile.reset(fFile8);
        }
    }
    switch (fAccess)
    {
    case kWrite:
        // The data goes to a temporary name and not to the requested path. close later hands both
        // names, with the verdict on the whole write, to awCacheFinishTemporary.
        fWriting = awCacheTemporaryBeside(name);
        if (fWriting.empty())
            return false;
        fFile->open(fWriting.c_str(), "w");
        if (!fFile->isActive())
        {
            awCacheFinishTemporary(fWriting, name, false);
            fWriting.clear();
            return false;
        }
        return true;
    case kAppend:
        fFile->open(name.c_str(), "r+");
        if (!fFile->isActive())
            return false;
        // Appending continues after the existing content; the header is not read in this mode.
        fFile->seek(0, 2);
        return true;
    default:
        fFile->open(name.c_str(), "r");
        // A file opened for reading counts as open only if its header can be read, which also
        // leaves the position at the first group after the header.
        return fFile->isActive() && readHeader();
    }
}

bool awCacheFileIffIO::close()
{
    if (!isValid())
        return true;
    // The stream's error state is asked for before closing, while the stream still exists.
    const bool streamOk = !fFile->fileError();
    const bool closed = fFile->close() == 0;
    fIndexed = false;
    fIndex.clear();
    // An empty fWriting means that no temporary file is involved. Reading has nothing to lose, so
    // its close reports success, while an append reports errors from the stream, the close or any
    // earlier write.
    if (fWriting.empty())
        return fAccess == kRead || (closed && streamOk && !fWriteFailed);
    const bool ok = awCacheFinishTemporary(fWriting, fName.asMultibyte(), closed && streamOk && !fWriteFailed);
    fWriting.clear();
    return ok;
}

bool awCacheFileIffIO::isValid() const
{
    return fFile && fFile->isActive();
}

bool awCacheFileIffIO::readHeader()
{
    if (fAccess == kWrite || !isValid())
        return false;
    awIffTag id;
    awIffTag type;
    if (fFile->beginReadGroup(id, type) != 0 || type != awCacheTag)
        return false;
    // An unreadable version is tolerated and becomes empty. readIstring consumes the chunk even
    // when it fails, so the start time is still taken from the chunk after it.
    if (!readIstring(awVersionTag, fVersion))
        fVersion = awString::IString();
    if (!readInt32WithTag(awStartTimeTag, fStartTime) || !readInt32WithTag(awEndTimeTag, fEndTime))
        return false;
    return fFile->endReadGroup() == 0;
}

bool awCacheFileIffIO::writeHeader(const awString::IString& version, int start, int end)
{
    // The result only says whether a file was open. Failures while writing the values are
    // collected in fWriteFailed and show up when close returns false.
    if (!writeTag(awCacheTag))
        return false;
    writeIstring(awVersionTag, version);
    writeInt32WithTag(awStartTimeTag, start);
    writeInt32WithTag(awEndTimeTag, end);
    endWriteChunk();
    return true;
}

bool awCacheFileIffIO::beginWriteChunk()
{
    return writeTag(awChunkTag);
}

void awCacheFileIffIO::endWriteChunk()
{
    // There is no result to return here, so a group that could not be completed is remembered for
    // close.
    if (isValid() && fFile->endWriteGroup() != 0)
        fWriteFailed = true;
}

bool awCacheFileIffIO::beginReadChunk()
{
    // On success the group stays open for reading its chunks, and the caller leaves it with
    // endReadChunk.
    return findTag(awChunkTag);
}

void awCacheFileIffIO::endReadChunk()
{
    if (isValid())
        fFile->endReadGroup();
}

bool awCacheFileIffIO::writeTime(int time)
{
    // Must directly follow beginWriteChunk: buildIndex and findTime expect the time in the first
    // chunk of the group, and a group that starts with another chunk is left out of the index.
    return writeInt32WithTag(awTimeTag, time);
}

bool awCacheFileIffIO::readTime(int& time)
{
    return readInt32WithTag(awTimeTag, time);
}

bool awCacheFileIffIO::readNextTime(int& time)
{
    return readTime(time);
}

int64_t awCacheFileIffIO::tell() const
{
    // The position comes from the handle of whichever variant is in use; -1 means there is no
    // handle.
    if (fFile8)
        return fFile8->handle() ? FLtell8(fFile8->handle()) : -1;
    return fFile4 && fFile4->handle() ? FLtell(fFile4->handle()) : -1;
}

bool awCacheFileIffIO::seekTop(int64_t position)
{
    if (fFile8)
        return fFile8->handle() && FLseek8(fFile8->handle(), position, 0) == 0;
    // The 32-bit variant takes a 32-bit offset, so a larger position is refused before the cast
    // could cut it short.
    return fFile4 && fFile4->handle() && position <= INT32_MAX &&
           FLseek(fFile4->handle(), static_cast<int32_t>(position), 0) == 0;
}

void awCacheFileIffIO::leaveGroups()
{
    // The positions in the index lie between top-level groups, so groups still open from an
    // earlier read are left before seeking. The limit of 64 ends the loop even if the depth does
    // not fall.
    for (int guard = 0; guard < 64; ++guard)
    {
        const int depth = fFile8 ? FLdepth8(fFile8->handle()) : FLdepth(fFile4->handle());
        if (depth <= 0 || fFile->endReadGroup() != 0)
            return;
    }
}

// One pass over the file records where each time group starts, so that finding a
// time is a search in memory and one seek, in whatever order times are asked.
bool awCacheFileIffIO::buildIndex()
{
    fIndex.clear();
    // rewind closes and reopens the file, which clears the index and its flag. That is why
    // fIndexed is set only at the end of this function.
    if (!rewind())
        return false;
    for (;;)
    {
        // The position is taken before the group is entered, so that a later seek lands on its
        // start and beginReadGroup can enter it again.
        const int64_t position = tell();
        awIffTag id;
        awIffTag type;
        if (position < 0 || fFile->beginReadGroup(id, type) != 0)
            break;
        int time = 0;
        // Groups of another type, or without a readable time at their start, are passed over and
        // do not stop the scan.
        if (type == awChunkTag && readTime(time))
            fIndex.emplace_back(time, position);
        if (fFile->endReadGroup() != 0)
            break;
    }
    // The stable sort keeps equal times in file order and unique keeps the first of them, so the
    // earliest group wins. Example: times 5, 3, 5 at positions 100, 200, 300 become (3, 200), (5,
    // 100).
    std::stable_sort(fIndex.begin(), fIndex.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    fIndex.erase(std::unique(fIndex.begin(), fIndex.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 fIndex.end());
    fIndexed = true;
    return true;
}

bool awCacheFileIffIO::findTime(int time, int& found)
{
    if (fAccess == kWrite || !isValid())
        return false;
    if (!fIndexed && !buildIndex())
        return false;
    // lower_bound gives the first entry not below the wanted time, so the comparison after it is
    // what limits the search to exact matches. With times 1 and 4 in the index, asking for 3 lands
    // on 4 and fails.
    const auto it = std::lower_bound(fIndex.begin(), fIndex.end(), time,
                                     [](const auto& entry, int t) { return entry.first < t; });
    if (it == fIndex.end() || it->first != time)
        return false;
    leaveGroups();
    awIffTag id;
    awIffTag type;
    int read = 0;
    if (!seekTop(it->second) || fFile->beginReadGroup(id, type) != 0)
        return false;
    // The time is read again from the file to confirm the entry, and this also moves past the TIME
    // chunk. On success the group is left open at its first channel.
    if (type != awChunkTag || !readTime(read) || read != time)
        return false;
    found = time;
    return true;
}

unsigned awCacheFileIffIO::readArraySize(int type)
{
    static const awIffTag* const kTypeTags[] = {nullptr, nullptr, &awDoubleArrayTag, &awDoubleVectorArrayTag,
                                                &awIntArrayTag, &awFloatArrayTag, &awFloatVectorArrayTag};
    // Call this before the matching array read, which expects the data chunk next and does not
    // skip a SIZE chunk. A result of 0 stands for an empty array as well as for a refused one.
    int count = 0;
    if (!readInt32WithTag(awSizeTag, count))
        return 0;
    // The count is outside input: it counts only when the data chunk after it
    // holds exactly that many elements, so no caller allocates what the file lacks.
    awIffTag tag;
    unsigned size = 0;
    if (fFile->beginGet(tag, size) != 0 || !sizeKnown(size))
        return 0;
    const size_t element = dataElementBytes(tag);
    // The product is formed in 64 bits so it cannot wrap. A count of 4 needs a DVCA chunk of
    // exactly 96 bytes; a count of -1 becomes 4294967295, whose product exceeds any 32-bit size
    // and is refused.
    if (element == 0 || uint64_t(uint32_t(count)) * element != size)
        return 0;
    // Types 2 to 6 demand their own data tag; with any other type value, each of the five known
    // data tags is accepted.
    if (type >= 2 && type <= 6 && tag != *kTypeTags[type])
        return 0;
    return static_cast<unsigned>(count);
}

bool awCacheFileIffIO::beginChunk(awIffTag& tag, unsigned& size)
{
    // The chunk stays begun on success, so the caller must fetch its contents or end it. Tag and
    // size are filled in for the caller to check.
    const int r = fFile->beginGet(tag, size);
    if (r == FL_GROUP)
        fFile->endGet(); // a group where a chunk belongs is passed over
    return r == 0;
}

bool awCacheFileIffIO::sizeKnown(unsigned size) const
{
    // A chunk of unknown length (a stream chunk) reports a size the file need not
    // hold; only sizes within the file are taken for buffers.
    return size <= fFile->size();
}

bool awCacheFileIffIO::putChunk(const awIffTag& tag, size_t size, const void* data)
{
    if (!isValid())
        return false;
    // The limit is checked before the size is narrowed to unsigned. A failure is both returned and
    // remembered, so callers that ignore the result still get a failing close.
    if (size > kLargestChunk || fFile->putChunk(tag, static_cast<unsigned>(size), data) != 0)
    {
        fWriteFailed = true;
        return false;
    }
    return true;
}

bool awCacheFileIffIO::writeSize(unsigned n)
{
    return writeInt32WithTag(awSizeTag, static_cast<int>(n));
}

template <class T>
bool awCacheFileIffIO::writeValues(const awIffTag& tag, const T* data, size_t scalars)
{
    if (!isValid())
        return false;
    // SIZE counts elements, not scalars, which is what readArraySize compares with the data chunk.
    // Four double vectors arrive as 12 scalars and give a SIZE of 4 and 96 bytes of data.
    writeSize(static_cast<unsigned>(tag == awDoubleVectorArrayTag || tag == awFloatVectorArrayTag ? scalars / 3 : scalars));
    const size_t bytes = scalars * sizeof(T);
    // Checked before the buffer grows. The limit of 2147483632 bytes allows 268435454 doubles; one
    // more is refused and makes close report failure.
    if (bytes > kLargestChunk)
    {
        fWriteFailed = true;
        return false;
    }
    // The scratch buffer is a member, so its memory is reused from one array to the next, and the
    // caller's data stays in host order.
    fScratch.resize(bytes);
    unsigned char* out = fScratch.data();
    for (size_t i = 0; i < scalars; ++i)
        swapInto(out + i * sizeof(T), data[i]);
    return putChunk(tag, bytes, out);
}

template <class T>
bool awCacheFileIffIO::readValues(const awIffTag& tag, T* data, size_t scalars)
{
    if (!isValid())
        return false;
    awIffTag found;
    unsigned size = 0;
    if (!beginChunk(found, size))
        return false;
    // Tag and size are checked before anything is converted: a refused chunk is
    // consumed and leaves the destination untouched.
    if (found != tag || uint64_t(size) != uint64_t(scalars) * sizeof(T))
    {
        fFile->endGet();
        return false;
    }
    // An empty array is valid: the chunk is just ended, with no buffer fetched, and data is not
    // touched.
    if (size == 0)
        return fFile->endGet() == 0;
    const unsigned char* in = static_cast<const unsigned char*>(fFile->getChunk(found, size));
    if (!in)
        return false;
    for (size_t i = 0; i < scalars; ++i)
        data[i] = swapFrom<T>(in + i * sizeof(T));
    return true;
}

bool awCacheFileIffIO::writeDoubleArray(const double* data, unsigned n)
{
    return writeValues(awDoubleArrayTag, data, n);
}

bool awCacheFileIffIO::readDoubleArray(double* data, unsigned n)
{
    // n must equal the stored count, normally the result of readArraySize; readValues refuses a
    // shorter request as well as a longer one. The same holds for the other array reads.
    return readValues(awDoubleArrayTag, data, n);
}

bool awCacheFileIffIO::writeFloatArray(const float* data, unsigned n)
{
    return writeValues(awFloatArrayTag, data, n);
}

bool awCacheFileIffIO::readInt32Array(int* data, unsigned n)
{
    return readValues(awIntArrayTag, data, n);
}

bool awCacheFileIffIO::writeInt32Array(const int* data, unsigned n)
{
    return writeValues(awIntArrayTag, data, n);
}

bool awCacheFileIffIO::readFloatArray(float* data, unsigned n)
{
    return readValues(awFloatArrayTag, data, n);
}

bool awCacheFileIffIO::writeDoubleVectorArray(const double* data, unsigned n)
{
    // n counts vectors, so data must hold 3 * n values. The conversion comes before the
    // multiplication: in 32 bits, 1431655766 * 3 would wrap to 2.
    return writeValues(awDoubleVectorArrayTag, data, size_t(n) * 3);
}

bool awCacheFileIffIO::readDoubleVectorArray(double* data, unsigned n)
{
    return readValues(awDoubleVectorArrayTag, data, size_t(n) * 3);
}

bool awCacheFileIffIO::writeFloatVectorArray(const float* data, unsigned n)
{
    return writeValues(awFloatVectorArrayTag, data, size_t(n) * 3);
}

bool awCacheFileIffIO::readFloatVectorArray(float* data, unsigned n)
{
    return readValues(awFloatVectorArrayTag, data, size_t(n) * 3);
}

bool awCacheFileIffIO::writeChannelName(const awString::IString& name)
{
    return writeIstring(awChannelNameTag, name);
}

bool awCacheFileIffIO::findChannelName(const awString::IString& name)
{
    if (!isValid())
        return false;
    // The search runs forward from the current position to the end of the open group and does not
    // go back, so a name already passed is not found. On success the next chunk is the one after
    // the name, where readArraySize can start.
    const std::string wanted = name.asUTF8();
    for (;;)
    {
        awIffTag tag;
        unsigned size = 0;
        const int r = fFile->beginGet(tag, size);
        if (r != 0 && r != FL_GROUP)
            return false;
        if (r == 0 && tag == awChannelNameTag)
        {
            awString::IString text;
            // readIstring begins the chunk again and consumes it whether or not the name matches,
            // so the loop can go straight on without ending it here.
            if (readIstring(awChannelNameTag, text) && std::strcmp(text.asUTF8(), wanted.c_str()) == 0)
                return true;
            continue;
        }
        if (fFile->endGet() != 0)
            return false;
    }
}

bool awCacheFileIffIO::readChannelName(awString::IString& name)
{
    // Values of a channel the caller passed over are skipped on the way to the next name.
    if (!isValid())
        return false;
    for (;;)
    {
        awIffTag tag;
        unsigned size = 0;
        const int r = fFile->beginGet(tag, size);
        if (r != 0 && r != FL_GROUP)
            return false;
        if (r == 0 && tag == awChannelNameTag)
            return readIstring(awChannelNameTag, name);
        if (fFile->endGet() != 0)
            return false;
    }
}

bool awCacheFileIffIO::rewind()
{
    if (!isValid())
        return false;
    // Reopening for reading goes through the header again, so the next group is the first one
    // after it. The time index is dropped as well and is rebuilt when findTime next needs it.
    close();
    return open(fName);
}

awString::IString awCacheFileIffIO::extension() const
{
    // Only the exact format mcx has its own extension; mcc and any other format share mc.
    return awString::IString(fFormat.compare(awString::IString("mcx")) == 0 ? "mcx" : "mc");
}

bool awCacheFileIffIO::writeTag(const awIffTag& type)
{
    if (!isValid())
        return false;
    // A group that could not be begun does not change the result, which only tells whether a file
    // is open; the failure reaches the caller through close.
    if (fFile->beginWriteGroup(fFile->getTag(awIffFile::kFormTag), type) != 0)
        fWriteFailed = true;
    return true;
}

bool awCacheFileIffIO::findTag(const awIffTag& type)
{
    if (!isValid())
        return false;
    for (;;)
    {
        awIffTag id;
        awIffTag found;
        const int r = fFile->beginReadGroup(id, found);
        // Plain chunks and groups of other types are skipped at the current level, without
        // searching inside those groups. The matching group is left open for the caller.
        if (r == FL_PLAINCHUNK)
        {
            if (fFile->endGet() != 0)
                return false;
            continue;
        }
        if (r != 0)
            return false;
        if (found == type)
            return true;
        if (fFile->endReadGroup() != 0)
            return false;
    }
}

bool awCacheFileIffIO::nextTag()
{
    awIffTag id;
    awIffTag type;
    // Enters the next group whatever its type and does not pass the type on; a plain chunk in its
    // place gives false.
    return isValid() && fFile->beginReadGroup(id, type) == 0;
}

bool awCacheFileIffIO::readInt32WithTag(const awIffTag& tag, int& value)
{
    if (!isValid())
        return false;
    awIffTag found;
    unsigned size = 0;
    if (!beginChunk(found, size))
        return false;
    // A chunk with the wrong tag or size is consumed all the same, so a failed read still moves
    // the file on by one chunk. value keeps its old content.
    if (found != tag || size != 4)
    {
        fFile->endGet();
        return false;
    }
    const unsigned char* data = static_cast<const unsigned char*>(fFile->getChunk(found, size));
    if (!data)
        return false;
    value = static_cast<int>(loadBE32(data));
    return true;
}

bool awCacheFileIffIO::writeInt32WithTag(const awIffTag& tag, int value)
{
    unsigned char data[4];
    storeBE32(data, static_cast<uint32_t>(value));
    return putChunk(tag, 4, data);
}

int awCacheFileIffIO::readInt32()
{
    int value = 0;
    // A failed read also gives 0, so the caller cannot tell it from a stored 0; readInt32WithTag
    // keeps the two apart.
    return readInt32WithTag(awInt32Tag, value) ? value : 0;
}

bool awCacheFileIffIO::writeInt32(int value)
{
    return writeInt32WithTag(awInt32Tag, value);
}

bool awCacheFileIffIO::readbool(bool& value)
{
    if (!isValid())
        return false;
    awIffTag found;
    unsigned size = 0;
    if (!beginChunk(found, size))
        return false;
    if (found != awBoolTag || size != 1)
    {
        fFile->endGet();
        return false;
    }
    const char* data = static_cast<const char*>(fFile->getChunk(found, size));
    // The value is stored as a single letter, T or F. Anything else fails and leaves value
    // unchanged.
    if (!data || (*data != 'T' && *data != 'F'))
        return false;
    value = *data == 'T';
    return true;
}

bool awCacheFileIffIO::writebool(bool value)
{
    const char data = value ? 'T' : 'F';
    return putChunk(awBoolTag, 1, &data);
}

bool awCacheFileIffIO::readIstring(const awIffTag& tag, awString::IString& text)
{
    if (!isValid())
        return false;
    awIffTag found;
    unsigned size = 0;
    if (!beginChunk(found, size))
        return false;
    bool ok = false;
    // The size is checked against the file before the buffer is allocated. The extra zero byte
    // ends the text even if the chunk holds no terminator.
    if (size > 0 && sizeKnown(size))
    {
        // The chunk's own size bounds the text (the FL layer has checked it against the file).
        std::vector<char> buffer(size_t(size) + 1, '\0');
        if (fFile->getString(buffer.data(), size))
        {
            // text is replaced even when the tag is not the wanted one, so callers must go by the
            // result and not by the text.
            text = awString::IString(buffer.data(), awString::kUTF8);
            ok = found == tag;
        }
    }
    fFile->endGet();
    return ok;
}

bool awCacheFileIffIO::writeIstring(const awIffTag& tag, const awString::IString& text)
{
    const char* bytes = text.asUTF8();
    // The terminator is stored too, so "abc" takes 4 bytes and an empty text 1 byte, which keeps
    // it acceptable to readIstring, where a chunk of size 0 fails.
    return putChunk(tag, std::strlen(bytes) + 1, bytes);
}
