/*
 * Turns C strings into the library's string type and back, and hands nearly all work to one
 * reference-counted accessor that holds the cache's state. The code here mainly decides how a
 * cache is opened: it picks the layout, installs an IFF reader or writer in the accessor and, for
 * a one-file cache, opens the data file at once. Writing runs from initFileWrite through
 * addChannel, then beginWriteAtTime, addArrayData and endWriteAtTime for each time, and finishes
 * with endFileWrite. Reading starts with initFileRead, after which the query methods ask the
 * accessor.
 */
#include "components/aw/awCache/awcachefileinterface.h"

#include <cstdlib>
#include <cstring>

#include "components/aw/awCache/awcachefileaccessor.h"
#include "components/aw/awCache/awcachefileiffio.h"

namespace
{
// The caller owns the returned buffer, so each getter call makes a fresh copy to be freed.
char* copyUTF8(const awString::IString& text)
{
    return text.copyAsMultibyte(awString::kUTF8);
}

awString::IString fromUTF8(const char* text)
{
    // A null pointer becomes an empty string, so callers may leave out a name or location without
    // a null reaching the string class.
    return awString::IString(text ? text : "", awString::kUTF8);
}
} // namespace

awCacheFileInterface::awCacheFileInterface() : fAccessor(awCacheFileAccessor::createAwCacheFileAccessor())
{
    // This reference keeps the accessor alive for the lifetime of the object; the destructor gives
    // it back with unref instead of deleting.
    fAccessor->ref();
}

awCacheFileInterface::~awCacheFileInterface()
{
    fAccessor->unref();
}

bool awCacheFileInterface::initFileRead(const char* baseFileName, const char* storageLocation)
{
    if (!fAccessor->readDescriptionFile(fromUTF8(baseFileName), fromUTF8(storageLocation)))
        return false;
    // The description has to be read first, because both the format passed here and the
    // distribution tested below come from it.
    fAccessor->setFileAccessor(new awCacheFileIffIO(awCacheFileIO::kRead, fAccessor->format()));
    switch (fAccessor->distribution())
    {
    case awCacheFileAccessor::kOneFile:
        return fAccessor->fileAccessor()->open(fAccessor->constructDataFilePathForOneFile());
    // There is no single data file to open, so true only means that the description was read.
    case awCacheFileAccessor::kOneFilePerFrame:
        return true;
    default:
        return false;
    }
}

bool awCacheFileInterface::initFileWrite(const char* storageLocation, const char* baseFileName,
                                         cacheFileFormat fileFormat, const char* format, int ticksPerFrame)
{
    fAccessor->setStorageLocation(fromUTF8(storageLocation));
    fAccessor->setBaseFileName(fromUTF8(baseFileName));
    // Checked before the conditional below, which would otherwise turn a stray value such as 2
    // into one file per frame.
    if (fileFormat != kOneFile && fileFormat != kOneFilePerFrame)
        return false;
    if (ticksPerFrame <= 0) // times become file names and rates by dividing by it
        return false;
    fAccessor->setDistribution(fileFormat == kOneFile ? awCacheFileAccessor::kOneFile
                                                      : awCacheFileAccessor::kOneFilePerFrame);
    fAccessor->setTicksPerFrame(ticksPerFrame);
    const awString::IString dataFormat(format ? format : "");
    fAccessor->setFileAccessor(new awCacheFileIffIO(awCacheFileIO::kWrite, dataFormat));
    fAccessor->setFormat(dataFormat);
    if (fileFormat == kOneFilePerFrame)
        return true;
    awCacheFileIO* io = fAccessor->fileAccessor();
    // The path call takes no arguments and works from what the accessor holds, so the setters
    // above must run before it.
    if (!io->open(fAccessor->constructDataFilePathForOneFile()))
        return false;
    // The header group has to precede the first time group. Its start 0 and end 1 are fixed,
    // whatever times are written later.
    io->writeHeader(awString::IString("0.1"), 0, 1);
    return true;
}

bool awCacheFileInterface::addChannel(const char* name, const char* interpretation,
                                      awCacheData::awCacheDataType type, unsigned& index)
{
    return fAccessor->addChannel(fromUTF8(name), fromUTF8(interpretation), type, index);
}

bool awCacheFileInterface::beginWriteAtTime(int t)
{
    return fAccessor->beginWriteAtTime(t);
}

// No type is passed, so the layout of data must match the type given to addChannel for this
// channel.
bool awCacheFileInterface::addArrayData(unsigned channel, int t, void* data, unsigned count)
{
    return fAccessor->addArrayData(channel, t, data, count);
}

bool awCacheFileInterface::endWriteAtTime()
{
    return fAccessor->endWriteAtTime();
}

bool awCacheFileInterface::endFileWrite()
{
    return fAccessor->endFileWrite();
}

bool awCacheFileInterface::reOpenForWrite()
{
    awCacheFileIO* io = new awCacheFileIffIO(awCacheFileIO::kWrite, fAccessor->format());
    // On success the accessor keeps io; on failure it is still ours and is deleted below.
    if (fAccessor->reOpenForWrite(io))
        return true;
    delete io;
    return false;
}

char* awCacheFileInterface::storageLocation() const
{
    return copyUTF8(fAccessor->storageLocation());
}

char* awCacheFileInterface::baseFileName() const
{
    return copyUTF8(fAccessor->baseFileName());
}

int awCacheFileInterface::format() const
{
    // Any distribution other than one file reports 1.
    return fAccessor->distribution() == awCacheFileAccessor::kOneFile ? 0 : 1;
}

unsigned awCacheFileInterface::numChannels() const
{
    return fAccessor->numChannels();
}

bool awCacheFileInterface::hasChannelByName(const char* name, unsigned& index) const
{
    return fAccessor->hasChannelByName(fromUTF8(name), index);
}

bool awCacheFileInterface::channelName(unsigned n, char** name) const
{
    awString::IString text;
    // On failure the caller's pointer is left untouched, so there is nothing to free.
    if (!name || !fAccessor->channelName(n, text))
        return false;
    *name = copyUTF8(text);
    return true;
}

bool awCacheFileInterface::channelDataType(unsigned n, awCacheData::awCacheDataType& type) const
{
    return fAccessor->channelDataType(n, type);
}

bool awCacheFileInterface::channelInterpretation(unsigned n, char** interpretation) const
{
    awString::IString text;
    if (!interpretation || !fAccessor->channelInterpretation(n, text))
        return false;
    *interpretation = copyUTF8(text);
    return true;
}

bool awCacheFileInterface::isChannelSamplingRegular(unsigned n) const
{
    return fAccessor->isChannelSamplingRegular(n);
}

bool awCacheFileInterface::channelSamplingRate(unsigned n, int& rate) const
{
    return fAccessor->channelSamplingRate(n, rate);
}

bool awCacheFileInterface::getChannelStartTime(unsigned n, int& t) const
{
    return fAccessor->getChannelStartTime(n, t);
}

bool awCacheFileInterface::getChannelEndTime(unsigned n, int& t) const
{
    return fAccessor->getChannelEndTime(n, t);
}

unsigned awCacheFileInterface::getDataCount(unsigned n)
{
    return fAccessor->getDataCount(n);
}

bool awCacheFileInterface::getDataTime(unsigned n, unsigned i, int& t)
{
    return fAccessor->getDataTime(n, i, t);
}

bool awCacheFileInterface::getNextTimeWithData(unsigned n, int t, int& next)
{
    return fAccessor->getNextTimeWithData(n, t, next);
}

bool awCacheFileInterface::getNextTimeWithData(int t, int& next)
{
    return fAccessor->getNextTimeWithData(t, next);
}

bool awCacheFileInterface::getArrayDataAtTime(unsigned n, int t, void*& buffer, unsigned& count)
{
    // count is both input and output: it arrives as the number of elements the caller expects.
    const unsigned expected = count;
    unsigned length = 0;
    if (!fAccessor->getArrayDataAtTime(n, t, expected, buffer, length))
        return false;
    // A length of 0 means the accessor reported no count of its own, so the expected one stands.
    // With count 100 on entry, length 80 returns 80 and length 0 returns 100.
    count = length != 0 ? length : expected;
    return true;
}

bool awCacheFileInterface::getArrayLengthAtTime(unsigned n, int t, unsigned& length)
{
    return fAccessor->readArrayLengthAtTime(n, t, length);
}

int awCacheFileInterface::getTicksPerFrame() const
{
    return fAccessor->ticksPerFrame();
}

void awCacheFileInterface::setOptimizeMultiChannelRead(bool on)
{
    fAccessor->setOptimizeMultiChannelRead(on);
    // The scan runs whether the option is switched on or off.
    fAccessor->scanForAllData();
}

unsigned awCacheFileInterface::getDataFileCount()
{
    return fAccessor->getDataFileCount();
}

bool awCacheFileInterface::getDataFilePath(unsigned n, char** path)
{
    awString::IString text;
    if (!path || !fAccessor->getDataFilePath(n, text))
        return false;
    *path = copyUTF8(text);
    return true;
}

bool awCacheFileInterface::copyChannelData(awCacheFileAccessor& source, unsigned sourceChannel,
                                           awCacheFileAccessor& destination, unsigned destinationChannel, int t)
{
    // Works on the two given accessors alone and touches no interface object.
    return awCacheFileAccessor::copyChannelData(source, sourceChannel, destination, destinationChannel, t, false);
}

bool awCacheFileInterface::startMultiThreadRead(bool verbose)
{
    return fAccessor->startMultiThreadRead(verbose);
}

bool awCacheFileInterface::stopMultiThreadRead()
{
    return fAccessor->stopMultiThreadRead();
}

bool awCacheFileInterface::isInMultiThreadReadMode()
{
    return fAccessor->isInMultiThreadReadMode();
}

void awCacheFileInterface::setMemoryPreLoadQueueSize(unsigned n)
{
    // Counts sample times per channel, not bytes, and is passed on without a range check here.
    fAccessor->setMemoryPreLoadQueueSize(n);
}
