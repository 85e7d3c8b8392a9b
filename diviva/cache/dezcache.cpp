/*
 * Reads and writes animated point data in Maya caches and PC2 files through one object, with the
 * CacheFileType property choosing the path. OpenFile turns the stored names and that property into
 * an open awCacheFileInterface or awPointCache2IO held in DezCache_internal, and the other methods
 * work on that handle until CloseFile or Destruct drops it. Names and format must therefore be set
 * before opening, and the format left alone while a file is open. Maya samples are addressed by
 * DezTime, converted to 1/6000 second ticks; PC2 samples by frame number. Values are converted
 * between double and float on the way. The two ConvertFrom methods need no open file: they resolve
 * the names and hand whole files to awCacheFileInterface.
 */
#include "diviva/cache/dezcache.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "components/aw/awCache/awcachefileaccessor.h"
#include "components/aw/awCache/awcachefileinterface.h"
#include "components/aw/awCache/awpointcache2io.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezpath.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezCache)

DezCache::DezCache(DezManager& manager, const char* name) : DezObject(manager, name) {}

/// The open files of a cache object.
struct DezCache_internal
{
    // One flag serves both handles and means something only while one of them is set, since
    // CloseFile leaves it as it was.
    int mOpenMode = DezCache::eReadOnly;          ///< the flag the files were opened with
    // Kept between calls so that reading or writing many frames does not allocate for each; it
    // holds three floats per point.
    std::vector<float> mPC2Buffer;                ///< a PC2 sample narrowed to float
    // WriteValues looks at this to decide whether it must open and close a time block itself.
    bool mWriteBlock = false;                     ///< between BeginWriteAt and EndWriteAt
    std::unique_ptr<awCacheFileInterface> mMaya;  ///< an open Maya cache
    std::unique_ptr<awPointCache2IO> mPC2;        ///< an open PC2 file
};

namespace
{

// Cache files count ticks of 1/6000 second; DezTime counts 141,120,000 per second.
constexpr long long kDezTicksPerCacheTick = 23520;
// 6000 cache ticks of 23,520 make up this second. A frame at 30 fps is 4,704,000 of these ticks,
// or 200 cache ticks.
constexpr long long kDezTicksPerSecond = 141120000;

// The status is optional throughout, so these helpers take the null test off the callers. The
// message goes through "%s" so that a percent sign in it is not read as a format.
void CacheFail(DezStatus* status, const char* message)
{
    if (status)
        status->SetCode(DezStatus::eFailure, "%s", message);
}

void CacheCode(DezStatus* status, DezStatus::EStatusCode code)
{
    if (status)
        status->SetCode(code);
}

// Methods call this first so that a failure left in the caller's status by an earlier call is not
// taken for theirs.
void CacheClear(DezStatus* status)
{
    if (status)
        status->Clear();
}

// A DezTime as cache ticks, when it fits.
bool CacheTicks(const DezTime& time, int& ticks)
{
    // The division drops the remainder towards zero, so a time between two ticks becomes the tick
    // nearer zero: 47,039 gives 1, and 47,040 gives 2.
    const long long t = time.Get() / kDezTicksPerCacheTick;
    // An int of ticks reaches about 357,913 seconds, a little over 99 hours. Times beyond that are
    // refused instead of wrapping, and ticks is left unchanged.
    if (t < INT_MIN || t > INT_MAX)
        return false;
    ticks = static_cast<int>(t);
    return true;
}

// The names a cache's files are opened by: the folder (with its "/") and the
// file name without its extension.
struct CacheNames
{
    DezString absolute;
    DezString folder;
    DezString base;
};

// Backslashes are turned into slashes first, because the splitting and joining here work with "/".
// "a\b\run.xml" gives the absolute name "a/b/run.xml", the folder "a/b/" and the base "run".
CacheNames CacheSplit(const DezString& absoluteName)
{
    CacheNames n;
    n.absolute = absoluteName;
    n.absolute.ReplaceAll('\\', '/');
    // The folder comes back empty for a bare name as well as for a file directly below the root,
    // so the first character has to tell them apart: "run.pc2" keeps an empty folder, "/run.pc2"
    // gets "/".
    const DezString dir = DezPathUtils::GetFolderName(n.absolute.Buffer());
    // A bare file name is taken in the working folder, never at the root.
    if (!dir.IsEmpty())
        n.folder = dir + "/";
    else if (n.absolute.Buffer()[0] == '/')
        n.folder = "/";
    n.base = DezPathUtils::GetFileName(n.absolute.Buffer(), false);
    return n;
}

// Any format other than PC2 and Maya ends up with ".abc", the unknown one included, so OpenFile
// turns the unknown format away before asking.
const char* CacheExtension(int format)
{
    switch (format)
    {
    case DezCache::eMaxPointCacheV2:
        return ".pc2";
    case DezCache::eMayaCache:
        return ".xml";
    default:
        return ".abc";
    }
}

// Ticks per frame of a frame rate, 0 when the rate leaves none (above 6000 fps).
int CacheTicksPerFrame(double rate)
{
    // The fraction is dropped: 24 fps gives 250 ticks, 29.97 gives 200.2 and so 200, and 7000
    // gives 0.86 and so 0. A rate so low that the ticks exceed an int also gives 0.
    const double ticks = 6000.0 / rate;
    return ticks >= 1.0 && ticks <= double(INT_MAX) ? static_cast<int>(ticks) : 0;
}

// Whether the cache has the wanted format, is open and (for a mode of 0 or 1) was
// opened with that flag; otherwise the status says which of them fails.
bool CacheReady(int format, int wanted, bool open, int openMode, int mode, DezStatus* status)
{
    // The tests go from format to handle to flag, so the status names the first thing that is
    // wrong. A mode of -1 skips the flag test. Success leaves the status untouched, which is why
    // callers clear it themselves.
    if (format != wanted)
    {
        CacheFail(status, "Invalid/unspecified cache format");
        return false;
    }
    if (!open)
    {
        CacheFail(status, "Cache file not opened");
        return false;
    }
    if (mode >= 0 && openMode != mode)
    {
        CacheFail(status, "Invalid open flag");
        return false;
    }
    return true;
}

} // namespace

// Bytes of one scalar, not of one element: a vector of doubles gives 8. The 0 for other types
// makes AllocateReadBuffer refuse, which stops ReadMayaCache on a type it cannot convert.
unsigned int GetTypeSize(int type)
{
    switch (type)
    {
    case DezCache::eDoubleArray:
    case DezCache::eDoubleVectorArray:
        return 8;
    case DezCache::eInt32Array:
    case DezCache::eFloatArray:
    case DezCache::eFloatVectorArray:
        return 4;
    default:
        return 0;
    }
}

// Scalars in one element. Buffer sizes multiply it by the element count, so 100 vectors take 300
// scalars.
unsigned int GetTypeLength(int type)
{
    switch (type)
    {
    case DezCache::eDoubleArray:
    case DezCache::eInt32Array:
    case DezCache::eFloatArray:
        return 1;
    case DezCache::eDoubleVectorArray:
    case DezCache::eFloatVectorArray:
        return 3;
    default:
        return 0;
    }
}

// Tells ReadMayaCache whether the stored values can be handed out as they are or need the
// conversion buffer.
bool GetTypeIsFloat(int type)
{
    return type == DezCache::eFloatArray || type == DezCache::eFloatVectorArray;
}

// Null buffers with zero capacities let the first AllocateReadBuffer go through the same growing
// step as later ones. The other methods use mInternal without testing it, so it has to exist from
// here until Destruct.
void DezCache::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mReadBuffer = nullptr;
    mReadBufferCapacity = 0;
    mElementSize = mElementLength = mElementCount = mValueCount = 0;
    mConvertBuffer = nullptr;
    mConvertCapacity = 0;
    mInternal = new DezCache_internal();
}

void DezCache::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    CacheFileName.StaticInit(this, "CacheFileName", DezStringDT, DezString(""), forceSet);
    CacheAbsoluteFileName.StaticInit(this, "CacheAbsoluteFileName", DezStringDT, DezString(""), forceSet);
    // Starting with the unknown format makes OpenFile fail until SetCacheFileFormat has been
    // called.
    CacheFileType.StaticInit(this, "CacheFileType", DezEnumDT, int(eUnknownFileFormat), forceSet);
}

// Besides closing the files this frees the buffers whose pointers Read(float**) gave out, so
// callers must not use those afterwards. The parent's Destruct comes last, after this class's own
// members are gone.
void DezCache::Destruct(bool recursive)
{
    // The files close with their objects; a Maya cache written without CloseFile
    // gets no description.
    delete mInternal;
    mInternal = nullptr;
    DezFree(mReadBuffer);
    mReadBuffer = nullptr;
    DezFree(mConvertBuffer);
    mConvertBuffer = nullptr;
    ParentClass::Destruct(recursive);
}

// A null name is stored as an empty one. Nothing is looked up or opened here, so a wrong path
// shows up in OpenFile, and a file already open is not affected.
bool DezCache::SetCacheFileName(const char* relative, const char* absolute, DezStatus* status)
{
    CacheClear(status);
    CacheFileName.Set(DezString(relative ? relative : ""));
    CacheAbsoluteFileName.Set(DezString(absolute ? absolute : ""));
    return true;
}

void DezCache::GetCacheFileName(DezString& relative, DezString& absolute) const
{
    relative = CacheFileName.Get();
    absolute = CacheAbsoluteFileName.Get();
}

// The property decides which handle the other methods look at. With a PC2 file open, switching to
// the Maya format makes IsOpen and CloseFile look at the Maya handle while the PC2 one stays open.
void DezCache::SetCacheFileFormat(EFileFormat format, DezStatus* status)
{
    CacheClear(status);
    CacheFileType.Set(int(format));
}

DezCache::EFileFormat DezCache::GetCacheFileFormat() const
{
    return static_cast<EFileFormat>(CacheFileType.Get());
}

// ---------------------------------------------------------------- opening and closing

bool DezCache::OpenFile(EOpenFlag flag, EMCFileCount fileCount, double samplingFrameRate, const char* channelName,
                        const char* interpretation, unsigned int sampleCount, unsigned int pointCount,
                        double frameStartOffset, DezStatus* status, EMCDataType dataType,
                        EMCBinaryFormat binaryFormat)
{
    CacheClear(status);
    const int format = GetCacheFileFormat();
    if (format == eUnknownFileFormat)
    {
        CacheFail(status, "Invalid/unspecified cache format");
        return false;
    }
    // A second open of the same format succeeds when the flag matches and fails otherwise. The
    // open file stays as it is and the other arguments are ignored, so changed names take effect
    // only after CloseFile.
    if ((format == eMayaCache && mInternal->mMaya) || (format == eMaxPointCacheV2 && mInternal->mPC2))
        return mInternal->mOpenMode == flag;
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // rates.
    if (!(samplingFrameRate >= DBL_EPSILON))
    {
        CacheFail(status, "Invalid sampling rate");
        return false;
    }
    DezString relative;
    DezString absolute;
    GetCacheFileName(relative, absolute);
    // The extension in the stored name is replaced by the format's own, so a Maya cache is looked
    // up by its ".xml" description.
    CacheNames names = CacheSplit(absolute);
    DezString full = names.folder + names.base + CacheExtension(format);
    // Only reading needs an existing file. If the absolute name leads to none, the relative name
    // is resolved and tried with the same extension.
    if (flag == eReadOnly && !DezIsRegularFile(full.Buffer()))
    {
        DezString resolved = DezPathUtils::Resolve(relative.Buffer());
        resolved.ReplaceAll('\\', '/');
        CacheNames second = CacheSplit(resolved);
        const DezString secondFull = second.folder + second.base + CacheExtension(format);
        if (!DezIsRegularFile(secondFull.Buffer()))
        {
            if (status)
                status->SetCode(DezStatus::eFailure, "Cache file not found: %s, %s", full.Buffer(),
                                secondFull.Buffer());
            return false;
        }
        // Both variables must switch together: the Maya branch opens by folder and base, the PC2
        // branch by the absolute name or the full one.
        names = second;
        full = secondFull;
    }
    if (format == eMayaCache)
    {
        // The new object stays local until it is fully set up, so an early return destroys it and
        // leaves this cache closed.
        auto maya = std::make_unique<awCacheFileInterface>();
        if (flag == eWriteOnly)
        {
            const int ticks = CacheTicksPerFrame(samplingFrameRate);
            if (ticks <= 0) // above 6000 frames per second no tick is left for a frame
            {
                CacheFail(status, "Invalid sampling rate");
                return false;
            }
            unsigned int index = 0;
            // The && adds the channel only to a cache that could be created. Without names from
            // the caller the channel is called after the file and interpreted as "Points". The
            // data type is cast by number, so both enumerations have to keep the same values.
            const bool made =
                maya->initFileWrite(names.folder.Buffer(), names.base.Buffer(),
                                    fileCount == eMCOneFilePerFrame ? awCacheFileInterface::kOneFilePerFrame
                                                                    : awCacheFileInterface::kOneFile,
                                    binaryFormat != eMCC ? "mcx" : "mcc", ticks) &&
                maya->addChannel(channelName ? channelName : names.base.Buffer(),
                                 interpretation ? interpretation : "Points",
                                 static_cast<awCacheData::awCacheDataType>(dataType), index);
            if (!made)
            {
                if (status)
                    status->SetCode(DezStatus::eFailure, "Cache file could not be created: %s%s",
                                    names.folder.Buffer(), names.base.Buffer());
                return false;
            }
        }
        else
        {
            if (!maya->initFileRead(names.base.Buffer(), names.folder.Buffer()))
                return false;
            // Reading starts with this on; EnableMultiChannelFetching can change it while the
            // cache is open.
            maya->setOptimizeMultiChannelRead(true);
        }
        mInternal->mMaya = std::move(maya);
    }
    else if (format == eMaxPointCacheV2)
    {
        // Writing goes to the name exactly as given, whatever its extension. Reading prefers that
        // name too when it is a regular file, and otherwise takes the one ending in ".pc2".
        auto pc2 = std::make_unique<awPointCache2IO>();
        if (flag == eWriteOnly)
        {
            // The counts are compared with INT_MAX before the casts to int, and the && keeps a
            // count that is too large from creating a file. The sampling rate was checked above
            // but is not passed on to the PC2 file.
            const bool made = pointCount <= INT_MAX && sampleCount <= INT_MAX &&
                              pc2->initialize(names.absolute.Buffer(), awPointCache2IO::kWrite) &&
                              pc2->beginWriteData(static_cast<int>(pointCount), static_cast<int>(sampleCount),
                                                  static_cast<float>(frameStartOffset), 1.0f);
            if (!made)
            {
                // A failed start ends with abandon() rather than the endWriteData() that CloseFile
                // uses for a file that was properly begun.
                pc2->abandon();
                if (status)
                    status->SetCode(DezStatus::eFailure, "Cache file could not be created: %s%s",
                                    names.folder.Buffer(), names.base.Buffer());
                return false;
            }
        }
        else if (!pc2->initialize(names.absolute.IsEmpty() || !DezIsRegularFile(names.absolute.Buffer())
                                      ? full.Buffer()
                                      : names.absolute.Buffer(),
                                  awPointCache2IO::kRead))
        {
            return false;
        }
        // Widening to size_t first keeps the product from wrapping at 32 bits. Opening for reading
        // passes 0 points, so the buffer starts empty and the frame-based Read enlarges it when
        // needed.
        mInternal->mPC2Buffer.assign(size_t(pointCount) * 3, 0.0f);
        mInternal->mPC2 = std::move(pc2);
    }
    else if (format == eAlembic && flag == eWriteOnly)
    {
        CacheFail(status, "Alembic Cache file write is not supported");
        return false;
    }
    else
    {
        return false; // no Alembic reader in this build; other values name no format
    }
    // Set only after the handle is in place, so a failed open does not change the recorded flag.
    mInternal->mOpenMode = flag;
    return true;
}

// The rate of 1.0 is there to pass the check in OpenFile. The channel and file layout arguments
// are fillers that the read branches do not look at.
bool DezCache::OpenFileForRead(DezStatus* status)
{
    return OpenFile(eReadOnly, eMCOneFile, 1.0, nullptr, nullptr, 0, 0, 0.0, status, eDoubleVectorArray, eMCX);
}

// The overload for Maya caches: the point count, sample count and frame offset are passed as 0
// because the Maya branch does not use them.
bool DezCache::OpenFileForWrite(EMCFileCount fileCount, double samplingFrameRate, const char* channelName,
                                EMCBinaryFormat binaryFormat, EMCDataType dataType, const char* interpretation,
                                DezStatus* status)
{
    return OpenFile(eWriteOnly, fileCount, samplingFrameRate, channelName, interpretation, 0, 0, 0.0, status,
                    dataType, binaryFormat);
}

// The overload for PC2 files, which need both counts when writing begins. If the format is Maya,
// the same call makes one "mcx" file with a channel of double vectors under the default names.
bool DezCache::OpenFileForWrite(double frameStartOffset, double samplingFrameRate, unsigned int sampleCount,
                                unsigned int pointCount, DezStatus* status)
{
    return OpenFile(eWriteOnly, eMCOneFile, samplingFrameRate, nullptr, nullptr, sampleCount, pointCount,
                    frameStartOffset, status, eDoubleVectorArray, eMCX);
}

// Looks at the handle of the current format alone. A closed file and an unset format give the same
// message, so the text does not tell them apart.
bool DezCache::IsOpen(DezStatus* status) const
{
    CacheClear(status);
    const int format = GetCacheFileFormat();
    if ((format == eMayaCache && mInternal->mMaya) || (format == eMaxPointCacheV2 && mInternal->mPC2))
        return true;
    CacheFail(status, "Invalid/unspecified cache format");
    return false;
}

// Finishes a written file and drops the handle. Closing when nothing is open succeeds, so callers
// may call it without asking first.
bool DezCache::CloseFile(DezStatus* status)
{
    CacheClear(status);
    bool ok = true;
    const int format = GetCacheFileFormat();
    if (format == eMayaCache)
    {
        // Without this a BeginWriteAt left unfinished would make WriteValues believe that the next
        // file opened is already inside a block.
        mInternal->mWriteBlock = false;
        if (mInternal->mMaya && mInternal->mOpenMode == eWriteOnly)
            ok = mInternal->mMaya->endFileWrite();
        // The handle goes even when finishing failed, so the false returned below is final and a
        // second CloseFile would report success.
        mInternal->mMaya.reset();
    }
    else if (format == eMaxPointCacheV2)
    {
        // A file opened for reading has nothing to finish and skips this step.
        if (mInternal->mPC2 && mInternal->mOpenMode == eWriteOnly)
            ok = mInternal->mPC2->endWriteData();
        mInternal->mPC2.reset();
    }
    else if (format == eAlembic)
    {
        mInternal->mWriteBlock = false;
    }
    if (!ok)
        CacheFail(status, "Error writing sample data");
    return ok;
}

// ---------------------------------------------------------------- channels

bool DezCache::AddChannel(const char* name, EMCDataType dataType, const char* interpretation, unsigned int& index,
                          DezStatus* status)
{
    CacheClear(status);
    // A cache that is not open counts as an invalid parameter here, like a missing name. OpenFile
    // has already added the first channel of a written cache, so this call is for further ones;
    // index receives the number from addChannel.
    if (!name || !interpretation || !mInternal->mMaya)
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    return mInternal->mMaya->addChannel(name, interpretation, static_cast<awCacheData::awCacheDataType>(dataType),
                                        index);
}

// A PC2 file holds one set of points and counts as one channel. Failure gives -1, which keeps it
// apart from a Maya cache with no channels.
int DezCache::GetChannelCount(DezStatus* status)
{
    CacheClear(status);
    switch (GetCacheFileFormat())
    {
    case eMayaCache:
        if (mInternal->mMaya)
            return static_cast<int>(mInternal->mMaya->numChannels());
        break;
    case eMaxPointCacheV2:
        if (mInternal->mPC2)
            return 1;
        break;
    case eUnknownFileFormat:
        return -1;
    default:
        break;
    }
    CacheFail(status, "Cache file not opened");
    return -1;
}

bool DezCache::GetChannelName(int index, DezString& name, DezStatus* status)
{
    CacheClear(status);
    if (index < 0)
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    const int format = GetCacheFileFormat();
    if (format == eMayaCache && mInternal->mMaya)
    {
        char* text = nullptr;
        // On success the text belongs to this method and has to be released with free(), so name
        // takes it over first.
        if (!mInternal->mMaya->channelName(static_cast<unsigned>(index), &text))
            return false;
        name = text;
        std::free(text);
        return true;
    }
    if (format == eMaxPointCacheV2 && mInternal->mPC2)
    {
        // The single PC2 channel has no name; the empty string with a true result says so, and the
        // index is not looked at further.
        name = "";
        return true;
    }
    if (format != eUnknownFileFormat)
        CacheFail(status, "Cache file not opened");
    return false;
}

bool DezCache::GetChannelDataType(int index, EMCDataType& type, DezStatus* status)
{
    CacheClear(status);
    if (index < 0)
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    const int format = GetCacheFileFormat();
    if (format == eUnknownFileFormat)
        return false;
    // Only Maya caches store a data type per channel, so an open PC2 file is refused here too.
    if (format != eMayaCache)
    {
        CacheFail(status, "Invalid/unspecified cache format");
        return false;
    }
    if (!mInternal->mMaya)
    {
        CacheFail(status, "Cache file not opened");
        return false;
    }
    // The result goes through a local of the library's type and is cast by number, so the caller's
    // type changes only on success.
    awCacheData::awCacheDataType t = awCacheData::kUnknownData;
    if (!mInternal->mMaya->channelDataType(static_cast<unsigned>(index), t))
        return false;
    type = static_cast<EMCDataType>(t);
    return true;
}

int DezCache::GetChannelIndex(const char* name, DezStatus* status)
{
    const int format = GetCacheFileFormat();
    if (format == eUnknownFileFormat)
        return -1;
    CacheClear(status);
    const bool open = (format == eMayaCache && mInternal->mMaya) || (format == eMaxPointCacheV2 && mInternal->mPC2);
    if (!open)
    {
        CacheFail(status, "Cache file not open!");
        return -1;
    }
    // PC2 has the one channel 0, and a null or empty name stands for the first channel of a Maya
    // cache.
    if (format == eMaxPointCacheV2 || !name || !*name)
        return 0;
    unsigned index = 0;
    // An unknown name gives -1 with the status still clear, unlike a closed cache, which sets a
    // failure.
    return mInternal->mMaya->hasChannelByName(name, index) ? static_cast<int>(index) : -1;
}

bool DezCache::GetChannelInterpretation(int index, DezString& interpretation, DezStatus* status)
{
    if (!CacheReady(GetCacheFileFormat(), eMayaCache, mInternal->mMaya != nullptr, mInternal->mOpenMode, -1, status))
        return false;
    // The index is tested for being negative before it is cast to unsigned, where -1 would turn
    // into a huge number.
    if (index < 0 || index >= static_cast<int>(mInternal->mMaya->numChannels()))
    {
        CacheCode(status, DezStatus::eIndexOutOfRange);
        return false;
    }
    char* text = nullptr;
    if (!mInternal->mMaya->channelInterpretation(static_cast<unsigned>(index), &text))
    {
        CacheFail(status, "Error retrieving channel interpretation data");
        return false;
    }
    interpretation = text;
    std::free(text);
    // CacheReady does not clear the status, and neither does the start of this method, so an old
    // failure is wiped here once the call has succeeded.
    CacheClear(status);
    return true;
}

namespace
{
// The open Maya cache and a channel index within it, or a status saying why not.
awCacheFileInterface* CacheMayaChannel(int format, awCacheFileInterface* maya, int index, DezStatus* status)
{
    if (status)
        status->Clear();
    // The -1 switches off the flag test, so the 0 given as open mode has no effect and these
    // queries also work on a cache opened for writing.
    if (!CacheReady(format, DezCache::eMayaCache, maya, 0, -1, status))
        return nullptr;
    if (index < 0 || index >= static_cast<int>(maya->numChannels()))
    {
        CacheCode(status, DezStatus::eIndexOutOfRange);
        return nullptr;
    }
    // The pointer is borrowed from mInternal and ends with CloseFile, so callers use it within
    // their own call.
    return maya;
}
} // namespace

bool DezCache::GetChannelSamplingType(int index, EMCSamplingType& type, DezStatus* status)
{
    awCacheFileInterface* maya = CacheMayaChannel(GetCacheFileFormat(), mInternal->mMaya.get(), index, status);
    if (!maya)
        return false;
    type = maya->isChannelSamplingRegular(static_cast<unsigned>(index)) ? eSamplingRegular : eSamplingIrregular;
    return true;
}

bool DezCache::GetChannelSamplingRate(int index, DezTime& rate, DezStatus* status)
{
    awCacheFileInterface* maya = CacheMayaChannel(GetCacheFileFormat(), mInternal->mMaya.get(), index, status);
    if (!maya)
        return false;
    // An irregular channel has no single step between samples, so it is a failure here;
    // GetDataTime gives its times one by one.
    if (!maya->isChannelSamplingRegular(static_cast<unsigned>(index)))
    {
        CacheFail(status, "Sampling type for this channel is irregular");
        return false;
    }
    int ticks = 0;
    if (!maya->channelSamplingRate(static_cast<unsigned>(index), ticks))
    {
        CacheFail(status, "Error retrieving channel sampling rate");
        return false;
    }
    // The rate is returned as the duration of one step. Multiplying before dividing keeps it
    // exact: 200 ticks become 4,704,000, a thirtieth of a second.
    rate = DezTime(static_cast<long long>(ticks) * kDezTicksPerSecond / 6000);
    return true;
}

bool DezCache::GetChannelSampleCount(int index, unsigned int& count, DezStatus* status)
{
    awCacheFileInterface* maya = CacheMayaChannel(GetCacheFileFormat(), mInternal->mMaya.get(), index, status);
    if (!maya)
        return false;
    count = maya->getDataCount(static_cast<unsigned>(index));
    return true;
}

bool DezCache::GetChannelPointCount(int index, DezTime time, unsigned int& count, DezStatus* status)
{
    awCacheFileInterface* maya = CacheMayaChannel(GetCacheFileFormat(), mInternal->mMaya.get(), index, status);
    if (!maya)
        return false;
    int start = 0;
    int end = 0;
    int ticks = 0;
    maya->getChannelStartTime(static_cast<unsigned>(index), start);
    maya->getChannelEndTime(static_cast<unsigned>(index), end);
    // Both ends of the range are included. For a channel from tick 0 to 1800, tick 1800 passes and
    // 1801 is reported as out of range.
    if (!CacheTicks(time, ticks) || ticks < start || ticks > end)
    {
        CacheFail(status, "Specified time is out of range");
        return false;
    }
    if (!maya->getArrayLengthAtTime(static_cast<unsigned>(index), ticks, count))
    {
        CacheFail(status, "Error retrieving channel point count");
        return false;
    }
    return true;
}

bool DezCache::GetAnimationRange(int index, DezTime& start, DezTime& end, DezStatus* status)
{
    if (index < 0)
    {
        // This test comes before CacheMayaChannel so that a negative index gives
        // eInvalidParameter; an index that is too high gives eIndexOutOfRange.
        CacheClear(status);
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    awCacheFileInterface* maya = CacheMayaChannel(GetCacheFileFormat(), mInternal->mMaya.get(), index, status);
    if (!maya)
        return false;
    int s = 0;
    int e = 0;
    maya->getChannelStartTime(static_cast<unsigned>(index), s);
    maya->getChannelEndTime(static_cast<unsigned>(index), e);
    // The constant is a long long, so the product is formed in 64 bits. Tick 1800 gives
    // 42,336,000, which is 0.3 seconds.
    start = DezTime(s * kDezTicksPerCacheTick);
    end = DezTime(e * kDezTicksPerCacheTick);
    return true;
}

bool DezCache::GetCacheType(EMCFileCount& fileCount, DezStatus* status)
{
    CacheClear(status);
    if (!CacheReady(GetCacheFileFormat(), eMayaCache, mInternal->mMaya != nullptr, mInternal->mOpenMode, -1, status))
        return false;
    // A format() of 0 is taken as a single file and other values as one file per frame.
    fileCount = mInternal->mMaya->format() == 0 ? eMCOneFile : eMCOneFilePerFrame;
    return true;
}

bool DezCache::GetNextTimeWithData(DezTime current, DezTime& next, int channel, DezStatus* status)
{
    CacheClear(status);
    int ticks = 0;
    int found = 0;
    awCacheFileInterface* maya = GetCacheFileFormat() == eMayaCache ? mInternal->mMaya.get() : nullptr;
    // Channel -1 asks about the cache as a whole, 0 and above about one channel, and other
    // negative numbers fail. The && keeps a null handle or a time that does not fit from reaching
    // the library, and next is written only on success.
    const bool ok = maya && CacheTicks(current, ticks) &&
                    (channel == -1 ? maya->getNextTimeWithData(ticks, found)
                                   : channel >= 0 && maya->getNextTimeWithData(static_cast<unsigned>(channel), ticks, found));
    if (!ok)
    {
        CacheCode(status, DezStatus::eFailure);
        return false;
    }
    next = DezTime(found * kDezTicksPerCacheTick);
    return true;
}

int DezCache::GetDataCount(int channel, DezStatus* status)
{
    CacheClear(status);
    if (!CacheReady(GetCacheFileFormat(), eMayaCache, mInternal->mMaya != nullptr, mInternal->mOpenMode, -1, status))
        return 0;
    // A negative channel is turned into a count of 0 so that it is not cast. A count of 0 sets a
    // failure below, so an empty channel and a wrong number look alike to the caller.
    const unsigned count = channel >= 0 ? mInternal->mMaya->getDataCount(static_cast<unsigned>(channel)) : 0;
    if (count == 0)
        CacheCode(status, DezStatus::eFailure);
    return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

bool DezCache::GetDataTime(int channel, unsigned int n, DezTime& time, DezStatus* status)
{
    CacheClear(status);
    int t = 0;
    awCacheFileInterface* maya = GetCacheFileFormat() == eMayaCache ? mInternal->mMaya.get() : nullptr;
    // The three causes of failure share one code: no open Maya cache, a negative channel, or a
    // sample number the cache does not accept.
    if (!maya || channel < 0 || !maya->getDataTime(static_cast<unsigned>(channel), n, t))
    {
        CacheCode(status, DezStatus::eFailure);
        return false;
    }
    time = DezTime(t * kDezTicksPerCacheTick);
    return true;
}

bool DezCache::EnableMultiChannelFetching(bool on, DezStatus* status)
{
    CacheClear(status);
    if (GetCacheFileFormat() != eMayaCache || !mInternal->mMaya)
    {
        CacheFail(status, GetCacheFileFormat() != eMayaCache ? "Invalid/unspecified cache format" : "Cache file not opened");
        return false;
    }
    mInternal->mMaya->setOptimizeMultiChannelRead(on);
    return true;
}

int DezCache::GetCacheDataFileCount(DezStatus* status) const
{
    CacheClear(status);
    if (GetCacheFileFormat() != eMayaCache || !mInternal->mMaya)
        return 0;
    const unsigned count = mInternal->mMaya->getDataFileCount();
    // The first entry of the library's file list is left out, so a list of 5 counts as 4. The test
    // for 0 keeps the unsigned subtraction from wrapping.
    return count == 0 ? 0 : static_cast<int>(std::min<unsigned>(count - 1, INT_MAX));
}

bool DezCache::GetCacheDataFileName(int index, DezString& relative, DezString& absolute, DezStatus* status)
{
    CacheClear(status);
    if (GetCacheFileFormat() != eMayaCache)
    {
        CacheFail(status, "Invalid/unspecified cache format");
        return false;
    }
    if (!mInternal->mMaya)
    {
        CacheFail(status, "The cache file can not be opened");
        return false;
    }
    // Asked without a status, so the count does not disturb the one being filled here.
    if (index < 0 || index >= GetCacheDataFileCount())
    {
        CacheFail(status, "The file index is invalid");
        return false;
    }
    char* path = nullptr;
    // Adds 1 to step over the list entry that GetCacheDataFileCount leaves out: index 0 is the
    // second entry.
    if (!mInternal->mMaya->getDataFilePath(static_cast<unsigned>(index) + 1, &path))
    {
        CacheFail(status, "Failed to get the cache file's name");
        return false;
    }
    absolute = path;
    std::free(path);
    absolute.ReplaceAll('\\', '/');
    DezString name = CacheFileName.Get();
    name.ReplaceAll('\\', '/');
    const DezString folder = DezPathUtils::GetFolderName(name.Buffer());
    const DezString file = DezPathUtils::GetFileName(absolute.Buffer(), true);
    // The relative name joins the folder of the stored relative name with the file actually found:
    // "fx/run.xml" and "/p/fx/part.mcx" give "fx/part.mcx". With no folder the slash is left out,
    // as it would point at the root.
    relative = folder.IsEmpty() ? file : folder + "/" + file;
    return true;
}

double DezCache::GetSamplingFrameRate(DezStatus* status)
{
    CacheClear(status);
    switch (GetCacheFileFormat())
    {
    case eMayaCache:
        if (mInternal->mMaya)
        {
            // 250 ticks per frame give 24 fps. A tick count of 0 would divide by zero, so it is
            // answered with a rate of 0.
            const int ticks = mInternal->mMaya->getTicksPerFrame();
            return ticks > 0 ? 6000.0 / ticks : 0.0;
        }
        break;
    case eMaxPointCacheV2:
        if (mInternal->mPC2)
        {
            // A PC2 file answers for its rate only when opened for reading, as do the count and
            // offset queries below.
            if (mInternal->mOpenMode != eReadOnly)
            {
                CacheFail(status, "Invalid open flag");
                return 0.0;
            }
            return mInternal->mPC2->sampleRate();
        }
        break;
    case eAlembic:
        return 0.0;
    default:
        CacheFail(status, "Invalid/unspecified cache format");
        return 0.0;
    }
    CacheFail(status, "Cache file not opened");
    return 0.0;
}

DezTime DezCache::GetCacheTimePerFrame(DezStatus* status)
{
    // Uses the status filled by GetSamplingFrameRate, so a failure there arrives here as a time of
    // 0.
    const double rate = GetSamplingFrameRate(status);
    // The fraction of the rate is dropped before dividing: 24 and 24.9 both give 5,880,000 ticks.
    // Rates below 1, NaN and very large ones become 0 frames, which avoids a division by zero and
    // a cast that would not fit.
    const long long frames = rate >= 1.0 && rate < 1e15 ? static_cast<long long>(rate) : 0;
    return frames == 0 ? DezTime(0) : DezTime(kDezTicksPerSecond / frames);
}

unsigned int DezCache::GetSampleCount(DezStatus* status)
{
    CacheClear(status);
    awPointCache2IO* pc2 = mInternal->mPC2.get();
    // The pointer is set to null when the cache is not ready, so the line below needs a single
    // test. The 0 then returned is explained by the status.
    pc2 = CacheReady(GetCacheFileFormat(), eMaxPointCacheV2, pc2, mInternal->mOpenMode, eReadOnly, status) ? pc2 : nullptr;
    return pc2 ? static_cast<unsigned>(pc2->sampleCount()) : 0;
}

unsigned int DezCache::GetPointCount(DezStatus* status)
{
    CacheClear(status);
    awPointCache2IO* pc2 = mInternal->mPC2.get();
    pc2 = CacheReady(GetCacheFileFormat(), eMaxPointCacheV2, pc2, mInternal->mOpenMode, eReadOnly, status) ? pc2 : nullptr;
    // Counts coordinates, three for each point, so a file of 100 points gives 300. The frame-based
    // Read expects the plain 100.
    return pc2 ? static_cast<unsigned>(pc2->pointCount()) * 3 : 0;
}

double DezCache::GetFrameStartOffset(DezStatus* status)
{
    CacheClear(status);
    awPointCache2IO* pc2 = mInternal->mPC2.get();
    pc2 = CacheReady(GetCacheFileFormat(), eMaxPointCacheV2, pc2, mInternal->mOpenMode, eReadOnly, status) ? pc2 : nullptr;
    // An offset of 0.0 may also be a real one, so the status is what tells a failure apart.
    return pc2 ? pc2->startFrame() : 0.0;
}

// ---------------------------------------------------------------- writing

bool DezCache::BeginWriteAt(DezTime& time, DezStatus* status)
{
    CacheClear(status);
    awCacheFileInterface* maya = mInternal->mMaya.get();
    if (!CacheReady(GetCacheFileFormat(), eMayaCache, maya, mInternal->mOpenMode, eWriteOnly, status))
        return false;
    int ticks = 0;
    if (!CacheTicks(time, ticks))
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    // From here until EndWriteAt, WriteValues just adds its arrays, which lets several channels be
    // stored under one time.
    mInternal->mWriteBlock = true;
    if (!maya->beginWriteAtTime(ticks))
    {
        CacheFail(status, "Error writing sample data");
        return false;
    }
    return true;
}

bool DezCache::EndWriteAt(DezStatus* status)
{
    CacheClear(status);
    awCacheFileInterface* maya = mInternal->mMaya.get();
    if (!CacheReady(GetCacheFileFormat(), eMayaCache, maya, mInternal->mOpenMode, eWriteOnly, status))
        return false;
    // Cleared before the library call, so the block counts as ended even if closing it fails.
    mInternal->mWriteBlock = false;
    if (!maya->endWriteAtTime())
    {
        CacheFail(status, "Error writing sample data");
        return false;
    }
    return true;
}

// Shared by the three typed Write overloads. "given" is the scalar type of the caller's array, and
// count is in elements of the channel: for a vector channel, 100 means 300 scalars that the caller
// must supply.
bool DezCache::WriteValues(int channel, DezTime& time, void* values, unsigned int count, int given, DezStatus* status)
{
    CacheClear(status);
    if (!values)
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    awCacheFileInterface* maya = mInternal->mMaya.get();
    if (!CacheReady(GetCacheFileFormat(), eMayaCache, maya, mInternal->mOpenMode, eWriteOnly, status))
        return false;
    awCacheData::awCacheDataType stored = awCacheData::kUnknownData;
    if (channel < 0 || !maya->channelDataType(static_cast<unsigned>(channel), stored))
        return false;
    const int type = stored;
    const bool doubles = type == eDoubleArray || type == eDoubleVectorArray;
    const bool floats = type == eFloatArray || type == eFloatVectorArray;
    // Integers go only into an integer channel, while float and double arrays go into any channel
    // of either width. A channel of another type fits none of them.
    if (given == eInt32Array ? type != eInt32Array : !(doubles || floats))
    {
        CacheCode(status, DezStatus::eFailure);
        return false;
    }
    int ticks = 0;
    if (!CacheTicks(time, ticks))
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    // A block made for a single call would hold just this channel, so a cache with several needs
    // BeginWriteAt first.
    if (!mInternal->mWriteBlock && maya->numChannels() > 1)
    {
        CacheFail(status, "BeginWriteAt not called");
        return false;
    }
    // Values of the other width go through a buffer of the channel's.
    const size_t scalars = size_t(count) * GetTypeLength(type);
    // These buffers are declared outside the branches because data may point into them until the
    // array has been added.
    std::vector<double> wide;
    std::vector<float> narrow;
    void* data = values;
    // At most one of the two conversions runs. When the widths match, the caller's own memory goes
    // to the library without a copy.
    if (given == eFloatArray && doubles)
    {
        const float* f = static_cast<const float*>(values);
        wide.assign(f, f + scalars);
        data = wide.data();
    }
    else if (given == eDoubleArray && floats)
    {
        const double* d = static_cast<const double*>(values);
        narrow.resize(scalars);
        for (size_t i = 0; i < scalars; ++i)
            narrow[i] = static_cast<float>(d[i]);
        data = narrow.data();
    }
    bool ok = true;
    // Outside a block the call wraps its one array in a block of its own; inside one, opening
    // another would break up the time the caller began.
    if (!mInternal->mWriteBlock)
        ok = maya->beginWriteAtTime(ticks) && maya->addArrayData(static_cast<unsigned>(channel), ticks, data, count) &&
             maya->endWriteAtTime();
    else
        ok = maya->addArrayData(static_cast<unsigned>(channel), ticks, data, count);
    if (!ok)
        CacheFail(status, "Error writing sample data");
    return ok;
}

// The overloads pass a scalar type even when the channel holds vectors, since the number of
// scalars per element is taken from the channel.
bool DezCache::Write(int channel, DezTime& time, double* values, unsigned int count, DezStatus* status)
{
    return WriteValues(channel, time, values, count, eDoubleArray, status);
}

bool DezCache::Write(int channel, DezTime& time, float* values, unsigned int count, DezStatus* status)
{
    return WriteValues(channel, time, values, count, eFloatArray, status);
}

bool DezCache::Write(int channel, DezTime& time, int* values, unsigned int count, DezStatus* status)
{
    return WriteValues(channel, time, values, count, eInt32Array, status);
}

// Stores one PC2 sample. There is no count argument: points must hold three doubles for each point
// announced to OpenFileForWrite.
bool DezCache::Write(unsigned int frame, double* points, DezStatus* status)
{
    CacheClear(status);
    if (!points)
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    awPointCache2IO* pc2 = mInternal->mPC2.get();
    if (!CacheReady(GetCacheFileFormat(), eMaxPointCacheV2, pc2, mInternal->mOpenMode, eWriteOnly, status))
        return false;
    std::vector<float>& sample = mInternal->mPC2Buffer;
    const size_t scalars = size_t(pc2->pointCount()) * 3;
    // OpenFile already sized the buffer for the announced points, so this normally changes
    // nothing.
    if (sample.size() < scalars)
        sample.resize(scalars);
    for (size_t i = 0; i < scalars; ++i)
        sample[i] = static_cast<float>(points[i]);
    // The frame is compared before the cast, so a number above INT_MAX fails instead of turning
    // negative.
    if (frame > INT_MAX || !pc2->writeSample(static_cast<int>(frame), sample.data()))
    {
        CacheFail(status, "Error writing sample data");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- reading

bool DezCache::ReadValues(int channel, DezTime& time, void* values, unsigned int count, int wanted, DezStatus* status)
{
    CacheClear(status);
    if (!values)
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    awCacheFileInterface* maya = mInternal->mMaya.get();
    if (!CacheReady(GetCacheFileFormat(), eMayaCache, maya, mInternal->mOpenMode, -1, status))
        return false;
    awCacheData::awCacheDataType stored = awCacheData::kUnknownData;
    if (channel < 0 || !maya->channelDataType(static_cast<unsigned>(channel), stored))
        return false;
    const int type = stored;
    const bool doubles = type == eDoubleArray || type == eDoubleVectorArray;
    const bool floats = type == eFloatArray || type == eFloatVectorArray;
    int ticks = 0;
    // The same type rules as in WriteValues, but here a time that does not fit shares the eFailure
    // code with a wrong type.
    if ((wanted == eInt32Array ? type != eInt32Array : !(doubles || floats)) || !CacheTicks(time, ticks))
    {
        CacheCode(status, DezStatus::eFailure);
        return false;
    }
    const size_t scalars = size_t(count) * GetTypeLength(type);
    std::vector<double> wide;
    std::vector<float> narrow;
    void* buffer = values;
    // When the widths differ the library fills a temporary array in the channel's type; otherwise
    // it writes straight into the caller's.
    if (wanted == eFloatArray && doubles)
    {
        wide.resize(scalars);
        buffer = wide.data();
    }
    else if (wanted == eDoubleArray && floats)
    {
        narrow.resize(scalars);
        buffer = narrow.data();
    }
    // The library takes the pointer and the count by reference and may change both, so copies are
    // passed and the originals stay for comparison.
    void* into = buffer;
    unsigned n = count;
    // A read has to deliver exactly the count asked for: zero is refused, and so is a sample of
    // another length.
    if (count == 0 || !maya->getArrayDataAtTime(static_cast<unsigned>(channel), ticks, into, n) || n != count)
    {
        CacheFail(status, "Error reading sample data");
        return false;
    }
    // If the library answered with memory of its own, the data is copied back first, since the
    // conversions below read from wide and narrow. 100 double vectors are 300 times 8, or 2400
    // bytes.
    if (into != buffer)
        std::memcpy(buffer, into, scalars * GetTypeSize(type));
    if (wanted == eFloatArray && doubles)
        for (size_t i = 0; i < scalars; ++i)
            static_cast<float*>(values)[i] = static_cast<float>(wide[i]);
    else if (wanted == eDoubleArray && floats)
        for (size_t i = 0; i < scalars; ++i)
            static_cast<double*>(values)[i] = narrow[i];
    return true;
}

bool DezCache::Read(int channel, DezTime& time, float* values, unsigned int count, DezStatus* status)
{
    return ReadValues(channel, time, values, count, eFloatArray, status);
}

bool DezCache::Read(int channel, DezTime& time, double* values, unsigned int count, DezStatus* status)
{
    return ReadValues(channel, time, values, count, eDoubleArray, status);
}

bool DezCache::Read(int channel, DezTime& time, int* values, unsigned int count, DezStatus* status)
{
    return ReadValues(channel, time, values, count, eInt32Array, status);
}

// Reads one PC2 sample as doubles. pointCount is in points and must match the file; points needs
// room for three times as many doubles.
bool DezCache::Read(unsigned int frame, double* points, unsigned int pointCount, DezStatus* status)
{
    CacheClear(status);
    awPointCache2IO* pc2 = mInternal->mPC2.get();
    pc2 = CacheReady(GetCacheFileFormat(), eMaxPointCacheV2, pc2, mInternal->mOpenMode, eReadOnly, status) ? pc2 : nullptr;
    if (!pc2)
        return false;
    if (!points)
    {
        CacheCode(status, DezStatus::eInvalidParameter);
        return false;
    }
    unsigned count = pointCount;
    // Room is made only for a sample of the file's point count that the file holds.
    const bool fits = count == static_cast<unsigned>(pc2->pointCount()) && pc2->holdsSample(frame);
    std::vector<float>& sample = mInternal->mPC2Buffer;
    if (fits && sample.size() < size_t(count) * 3)
        sample.resize(size_t(count) * 3);
    // The && keeps readSample from running with a buffer that was not enlarged because the request
    // did not fit.
    if (!fits || !pc2->readSample(frame, sample.data(), count))
    {
        CacheFail(status, "Error reading sample data");
        return false;
    }
    for (size_t i = 0; i < size_t(count) * 3; ++i)
        points[i] = sample[i];
    return true;
}

// Prepares the buffers behind Read(float**). For 100 double vectors size is 8, length 3 and count
// 100, which takes 2400 bytes for reading and, with convert, 300 floats for the result.
bool DezCache::AllocateReadBuffer(unsigned int size, unsigned int length, unsigned int count, bool convert)
{
    if (size == 0 || length == 0 || count == 0)
        return false;
    if (mReadBuffer && size == mElementSize && length == mElementLength && count == mElementCount)
        return !convert || mConvertBuffer;
    const size_t values = size_t(length) * count;
    const size_t bytes = values * size;
    bool grew = false;
    // The read buffer grows but does not shrink, so a smaller sample reuses the larger block.
    if (mReadBufferCapacity < bytes)
    {
        // The result goes to a separate pointer so that the old block is still owned, and later
        // freed, if growing fails.
        void* grown = DezRealloc(mReadBuffer, bytes);
        if (!grown)
            return false;
        mReadBuffer = grown;
        mReadBufferCapacity = bytes;
        grew = true;
    }
    mElementSize = size;
    mElementLength = length;
    mElementCount = count;
    mValueCount = static_cast<unsigned>(values);
    // This capacity counts floats, whereas the one above counts bytes. A conversion buffer that
    // already exists is also considered when the read buffer grew, so that it keeps up with larger
    // samples.
    if ((convert || (mConvertBuffer && grew)) && mConvertCapacity < values)
    {
        void* grown = DezRealloc(mConvertBuffer, values * sizeof(float));
        if (!grown)
            return false;
        mConvertBuffer = static_cast<float*>(grown);
        mConvertCapacity = values;
    }
    return mReadBuffer && (!convert || mConvertBuffer);
}

// Hands out a buffer that belongs to the cache: the caller must not free it, and the next such
// Read may overwrite or move it. A null data asks just for the length.
bool DezCache::Read(float** data, unsigned int& length, const DezTime& time, unsigned int channel)
{
    bool ok = false;
    switch (GetCacheFileFormat())
    {
    case eMayaCache:
        ok = ReadMayaCache(data, length, time, channel);
        break;
    case eMaxPointCacheV2:
        ok = ReadMaxCache(data, length, time);
        break;
    case eAlembic:
        ok = ReadAlembicCache(data, length, time, channel);
        break;
    default:
        break;
    }
    // A failure in any of the readers is turned into a null pointer and a length of 0, so the
    // caller is not left with values from an earlier call.
    if (!ok)
    {
        if (data)
            *data = nullptr;
        length = 0;
    }
    return ok;
}

bool DezCache::ReadMayaCache(float** data, unsigned int& length, const DezTime& time, unsigned int channel)
{
    awCacheFileInterface* maya = mInternal->mMaya.get();
    awCacheData::awCacheDataType type = awCacheData::kUnknownData;
    int ticks = 0;
    unsigned count = 0;
    // The && and || order matters: the handle is tested before it is used, and the time is
    // converted before ticks is passed on.
    if (!maya || !maya->channelDataType(channel, type) || !CacheTicks(time, ticks) ||
        !maya->getArrayLengthAtTime(channel, ticks, count))
        return false;
    // count was vouched for by a data chunk of that many elements.
    if (!AllocateReadBuffer(GetTypeSize(type), GetTypeLength(type), count, !GetTypeIsFloat(type)))
        return false;
    if (data)
    {
        void* into = mReadBuffer;
        unsigned n = count;
        if (!maya->getArrayDataAtTime(channel, ticks, into, n) || n != count)
            return false;
        // As in ReadValues, the library may point into to its own memory; copying brings the data
        // under this object's control before a pointer is returned.
        if (into != mReadBuffer)
            std::memcpy(mReadBuffer, into, size_t(mValueCount) * mElementSize);
        // Doubles and integers are turned into floats in mConvertBuffer, while float data is
        // returned from mReadBuffer directly. Integers beyond 16,777,216 may lose their last
        // digits as floats.
        switch (static_cast<int>(type))
        {
        case eDoubleArray:
        case eDoubleVectorArray:
            for (unsigned i = 0; i < mValueCount; ++i)
                mConvertBuffer[i] = static_cast<float>(static_cast<const double*>(mReadBuffer)[i]);
            *data = mConvertBuffer;
            break;
        case eInt32Array:
            for (unsigned i = 0; i < mValueCount; ++i)
                mConvertBuffer[i] = static_cast<float>(static_cast<const int*>(mReadBuffer)[i]);
            *data = mConvertBuffer;
            break;
        case eFloatArray:
        case eFloatVectorArray:
            *data = static_cast<float*>(mReadBuffer);
            break;
        default:
            return false;
        }
    }
    // The length counts floats, not elements, so 100 vectors give 300.
    length = mValueCount;
    return true;
}

bool DezCache::ReadMaxCache(float** data, unsigned int& length, const DezTime& time)
{
    awPointCache2IO* pc2 = mInternal->mPC2.get();
    if (!pc2 || mInternal->mOpenMode != eReadOnly || pc2->pointCount() <= 0)
        return false;
    // The frame number comes from the time alone; the start frame and rate stored in the file are
    // not applied.
    const long long frame = time.GetFrameCount();
    // Room is made only for a sample the file holds.
    if (frame < 0 || frame >= pc2->sampleCount() || !pc2->holdsSample(static_cast<unsigned>(frame)))
        return false;
    // PC2 samples are read as three 4-byte floats per point, so no conversion buffer is asked for.
    // 10,000 points take 120,000 bytes and give a length of 30,000.
    const unsigned points = static_cast<unsigned>(pc2->pointCount());
    if (!AllocateReadBuffer(4, 3, points, false))
        return false;
    if (data)
    {
        unsigned count = points;
        if (!pc2->readSample(static_cast<unsigned>(frame), static_cast<float*>(mReadBuffer), count))
            return false;
        *data = static_cast<float*>(mReadBuffer);
    }
    length = points * 3;
    return true;
}

bool DezCache::ReadAlembicCache(float**, unsigned int&, const DezTime&, unsigned int)
{
    return false; // no Alembic reader in this build
}

// ---------------------------------------------------------------- conversions

namespace
{
// The folder and base name of a cache whose source file has the given extension:
// the absolute name, or the relative one resolved when the absolute file is missing.
bool CacheSourceNames(const DezString& relativeName, const DezString& absoluteName, const char* extension,
                      CacheNames& names, DezStatus* status)
{
    // The absolute name is accepted as it stands, whatever its extension. Only the fallback
    // through the relative name replaces the extension with the one wanted.
    names = CacheSplit(absoluteName);
    if (DezIsRegularFile(names.absolute.Buffer()))
        return true;
    // Kept for the message, because names is about to be overwritten by the second attempt.
    const DezString kept = names.absolute;
    DezString resolved = DezPathUtils::Resolve(relativeName.Buffer());
    resolved.ReplaceAll('\\', '/');
    names = CacheSplit(resolved);
    const DezString candidate = names.folder + names.base + extension;
    if (!DezIsRegularFile(candidate.Buffer()))
    {
        if (status)
            status->SetCode(DezStatus::eFailure, "Cache file not found: %s, %s", kept.Buffer(), candidate.Buffer());
        return false;
    }
    return true;
}
} // namespace

// Works from the stored names and does not use the open handle. The format must be Maya, since the
// property says what the source is.
bool DezCache::ConvertFromMCToPC2(double samplingFrameRate, unsigned int channel, DezStatus* status,
                                  DezString* pc2Path, const char* target)
{
    CacheClear(status);
    if (!(samplingFrameRate >= DBL_EPSILON))
    {
        CacheFail(status, "Invalid sampling rate");
        return false;
    }
    if (GetCacheFileFormat() != eMayaCache)
        return false;
    CacheNames names;
    DezString relative;
    DezString absolute;
    GetCacheFileName(relative, absolute);
    if (!CacheSourceNames(relative, absolute, ".xml", names, status))
        return false;
    // Without a target, the PC2 file is named after the description actually read, beside it.
    const DezString path = target && *target ? DezString(target) : names.folder + names.base + ".pc2";
    // The rate becomes the distance between two samples in ticks, for example 250 at 24 fps.
    if (!awCacheFileInterface::convertToPc2(path.Buffer(), names.folder.Buffer(), names.base.Buffer(), channel,
                                            CacheTicksPerFrame(samplingFrameRate)))
    {
        CacheFail(status, "Conversion from MC to PC2 failed");
        return false;
    }
    // The path is reported only once the file has been made, so a failed conversion leaves the
    // caller's string alone.
    if (pc2Path)
        *pc2Path = path;
    return true;
}

// The counterpart of ConvertFromMCToPC2: the new Maya cache goes into the folder of the PC2 file
// found and takes its base name.
bool DezCache::ConvertFromPC2ToMC(EMCFileCount fileCount, double samplingFrameRate, EMCBinaryFormat binaryFormat,
                                  DezStatus* status)
{
    CacheClear(status);
    if (!(samplingFrameRate >= DBL_EPSILON))
    {
        CacheFail(status, "Invalid sampling rate");
        return false;
    }
    if (GetCacheFileFormat() != eMaxPointCacheV2)
        return false;
    CacheNames names;
    DezString relative;
    DezString absolute;
    GetCacheFileName(relative, absolute);
    if (!CacheSourceNames(relative, absolute, ".pc2", names, status))
        return false;
    // Follows the two ways CacheSourceNames can succeed: the name as given if it is a file,
    // otherwise the resolved one with ".pc2".
    const DezString source = DezIsRegularFile(names.absolute.Buffer()) ? names.absolute
                                                                       : names.folder + names.base + ".pc2";
    if (!awCacheFileInterface::convertFromPc2(source.Buffer(), names.folder.Buffer(), names.base.Buffer(),
                                              fileCount == eMCOneFilePerFrame ? awCacheFileInterface::kOneFilePerFrame
                                                                              : awCacheFileInterface::kOneFile,
                                              binaryFormat != eMCC ? "mcx" : "mcc",
                                              CacheTicksPerFrame(samplingFrameRate)))
    {
        CacheFail(status, "Conversion from PC2 to MC failed");
        return false;
    }
    return true;
}

} // namespace diviva
