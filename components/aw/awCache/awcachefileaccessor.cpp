/*
 * Holds the channels of one cache and moves their samples to data files through an awCacheFileIO,
 * which it owns. Writing runs in a fixed order: channels are added, each time is bracketed by
 * beginWriteAtTime and endWriteAtTime with addArrayData calls between them, and endFileWrite
 * closes the data and writes the description last. Reading starts with readDescriptionFile, which
 * rebuilds the channels. The distribution, one data file or one per frame, decides file names,
 * when files are opened and closed, and where times are recorded. A failed write is remembered in
 * fWriteFailed and blocks the description.
 */
#include "components/aw/awCache/awcachefileaccessor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "components/aw/awCache/awcachedescriptionio.h"

namespace
{
awString::IString decimalText(int64_t value)
{
    // Room for the longest 64-bit value, 20 characters with its sign, and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return awString::IString(text);
}
} // namespace

awCacheFileAccessor::awCacheFileAccessor() = default;

awCacheFileAccessor* awCacheFileAccessor::createAwCacheFileAccessor()
{
    return new awCacheFileAccessor();
}

// The channels and both file objects belong to the accessor. The result of this close is dropped,
// so a writer learns of failures from endWriteAtTime and endFileWrite.
awCacheFileAccessor::~awCacheFileAccessor()
{
    for (awCacheChannel* c : fChannels)
        delete c;
    if (fFileIO)
        fFileIO->close();
    delete fFileIO;
    delete fThreadFileIO;
}

void awCacheFileAccessor::ref()
{
    const std::lock_guard<std::mutex> lock(fStateMutex);
    ++fRefCount;
}

void awCacheFileAccessor::unref()
{
    bool last = false;
    {
        // The lock lives in an inner block because the mutex is a member: it must be released
        // before delete this destroys it.
        const std::lock_guard<std::mutex> lock(fStateMutex);
        last = --fRefCount <= 0;
    }
    if (last)
        delete this;
}

// Takes ownership of io and deletes the previous object. Setting the same pointer again must do
// nothing, or the object just installed would be deleted.
void awCacheFileAccessor::setFileAccessor(awCacheFileIO* io)
{
    if (io == fFileIO)
        return;
    delete fFileIO;
    fFileIO = io;
}


// Names are unique within an accessor. On a duplicate the result is false and index holds the
// channel count, not the position of the existing channel; use hasChannelByName to find that one.
bool awCacheFileAccessor::addChannel(const awString::IString& name, const awString::IString& interpretation,
                                     awCacheData::awCacheDataType type, unsigned& index)
{
    index = numChannels();
    unsigned existing = 0;
    if (hasChannelByName(name, existing))
        return false;
    fChannels.push_back(new awCacheChannel(name, interpretation, type));
    return true;
}

bool awCacheFileAccessor::addChannel(const awCacheChannel& channel, unsigned& index)
{
    if (!addChannel(channel.name(), channel.interpretation(), channel.dataType(), index))
        return false;
    // The other overload has just appended the new channel, so it is the last one.
    fChannels.back()->copyTimeModel(channel);
    return true;
}

bool awCacheFileAccessor::getDescriptionInfo(unsigned n, awString::IString& line) const
{
    if (n >= fInfo.size())
        return false;
    line = fInfo[n];
    return true;
}

bool awCacheFileAccessor::hasChannelByName(const awString::IString& name, unsigned& index) const
{
    for (unsigned i = 0; i < fChannels.size(); ++i)
        if (fChannels[i]->hasName(name))
        {
            index = i;
            return true;
        }
    return false;
}

bool awCacheFileAccessor::channelName(unsigned n, awString::IString& name) const
{
    if (n >= fChannels.size())
        return false;
    name = fChannels[n]->name();
    return true;
}

bool awCacheFileAccessor::channelDataType(unsigned n, awCacheData::awCacheDataType& type) const
{
    if (n >= fChannels.size())
        return false;
    type = fChannels[n]->dataType();
    return true;
}

bool awCacheFileAccessor::channelInterpretation(unsigned n, awString::IString& interpretation) const
{
    if (n >= fChannels.size())
        return false;
    interpretation = fChannels[n]->interpretation();
    return true;
}

// Doubles as a range check: allocateDataForChannel relies on it before indexing fChannels.
bool awCacheFileAccessor::isArrayData(unsigned n) const
{
    return n < fChannels.size() && awCacheData::isArrayType(fChannels[n]->dataType());
}

// count is in elements, not scalars: 100 triples of doubles need 24 * 100 = 2400 bytes. The memory
// comes from malloc and is released by the caller with std::free, as copyChannelData does.
void* awCacheFileAccessor::allocateDataForChannel(unsigned n, unsigned count) const
{
    if (!isArrayData(n))
        return nullptr;
    const size_t bytes = awCacheData::elementSize(fChannels[n]->dataType()) * count;
    // malloc(0) may return null, so one byte is requested for an empty array and null keeps
    // meaning failure.
    return std::malloc(bytes ? bytes : 1);
}

bool awCacheFileAccessor::isChannelSamplingRegular(unsigned n) const
{
    return n < fChannels.size() && fChannels[n]->samplingType() == awCacheChannel::kRegular;
}

bool awCacheFileAccessor::channelSamplingRate(unsigned n, int& rate) const
{
    if (n >= fChannels.size())
        return false;
    if (fChannels[n]->samplingType() != awCacheChannel::kRegular)
    {
        // An irregular channel has no rate: the output is cleared as well as false returned. Past
        // the end, rate is left as it was.
        rate = 0;
        return false;
    }
    rate = fChannels[n]->samplingRate();
    return true;
}

bool awCacheFileAccessor::setChannelSamplingRate(unsigned n, int rate)
{
    if (n >= fChannels.size())
        return false;
    fChannels[n]->setSamplingRate(rate);
    return true;
}

bool awCacheFileAccessor::getChannelStartTime(unsigned n, int& t) const
{
    if (n >= fChannels.size())
        return false;
    t = fChannels[n]->startTime();
    return true;
}

bool awCacheFileAccessor::setChannelStartTime(unsigned n, int t)
{
    if (n >= fChannels.size())
        return false;
    fChannels[n]->setStartTime(t);
    return true;
}

bool awCacheFileAccessor::getChannelEndTime(unsigned n, int& t) const
{
    if (n >= fChannels.size())
        return false;
    t = fChannels[n]->endTime();
    return true;
}

bool awCacheFileAccessor::setChannelEndTime(unsigned n, int t)
{
    if (n >= fChannels.size())
        return false;
    fChannels[n]->setEndTime(t);
    return true;
}

bool awCacheFileAccessor::channelInterpolation(unsigned n, awCacheChannel::awCacheInterpolation& i) const
{
    if (n >= fChannels.size())
        return false;
    i = fChannels[n]->interpolation();
    return true;
}

bool awCacheFileAccessor::setChannelInterpolation(unsigned n, awCacheChannel::awCacheInterpolation i)
{
    if (n >= fChannels.size())
        return false;
    fChannels[n]->setInterpolation(i);
    return true;
}

bool awCacheFileAccessor::channelSamplingType(unsigned n, awCacheChannel::awCacheSamplingType& type) const
{
    if (n >= fChannels.size())
        return false;
    type = fChannels[n]->samplingType();
    return true;
}

// Leaving the regular grid means the times can no longer be computed from start and rate, so the
// channel is scanned again. Changing to regular starts no scan.
bool awCacheFileAccessor::setChannelSamplingType(unsigned n, awCacheChannel::awCacheSamplingType type)
{
    if (n >= fChannels.size())
        return false;
    fChannels[n]->setSamplingType(type);
    if (type != awCacheChannel::kRegular)
    {
        // The mark is cleared before the scan, so an earlier scan does not count as done. fScanned
        // can be shorter than the channel list, hence the test.
        if (n < fScanned.size())
            fScanned[n] = 0;
        scanForData(n);
    }
    return true;
}

// The result spans all channels: 0 to 500 and 250 to 1000 give 0 to 1000. Without channels the
// outputs stay untouched.
bool awCacheFileAccessor::getStartEndTime(int& start, int& end) const
{
    if (fChannels.empty())
        return false;
    start = fChannels[0]->startTime();
    end = fChannels[0]->endTime();
    for (const awCacheChannel* c : fChannels)
    {
        start = std::min(start, c->startTime());
        end = std::max(end, c->endTime());
    }
    return true;
}

// Narrows and never widens: with the window 250 to 2000, a channel from 0 to 1000 becomes 250 to
// 1000. The arguments are not changed.
bool awCacheFileAccessor::setStartEndTime(int& start, int& end)
{
    for (awCacheChannel* c : fChannels)
    {
        if (c->startTime() < start)
            c->setStartTime(start);
        if (c->endTime() > end)
            c->setEndTime(end);
    }
    return true;
}

// An empty path means the ticks per frame are not positive, so no file name can be formed.
bool awCacheFileAccessor::openPerFrameFile(awCacheFileIO* io, int t)
{
    const awString::IString path = constructDataFilePathForOneFilePerFrame(t);
    return io && path.length() > 0 && io->open(path);
}

bool awCacheFileAccessor::beginWriteAtTime(int t)
{
    if (!fFileIO)
        return false;
    // Each time gets a file of its own, so the header's range starts and ends at t. A failed open
    // is caught by the isValid test that follows.
    if (fDistribution == kOneFilePerFrame && openPerFrameFile(fFileIO, t))
        fFileIO->writeHeader(awString::IString("0.1"), t, t);
    if (!fFileIO->isValid())
        return false;
    fFileIO->beginWriteChunk();
    // One file holds many times, so each chunk must say which it is; with a file per frame the
    // header has already said it.
    if (fDistribution == kOneFile)
        fFileIO->writeTime(t);
    return true;
}

// Depending on the mode, the values are kept in the channel, written to the data file, or both.
// data must have the layout of the channel's type, and count is in elements.
bool awCacheFileAccessor::addArrayData(unsigned n, int t, void* data, unsigned count)
{
    if (n >= fChannels.size())
        return false;
    if (fStoreInMemory)
    {
        if (!fChannels[n]->addArrayData(data, count, true, t, true))
            return false;
    }
    else
    {
        // The values go straight to the file, but the channel still has to learn the time: the
        // description takes its start and end from there.
        fChannels[n]->addDataTime(t);
    }
    if (fDistribution == kOneFile || fDistribution == kOneFilePerFrame)
        return writeArrayDataToFile(n, t, data, count);
    return true;
}

// Single numbers exist in memory only; writeArrayDataToFile has no case for them.
bool awCacheFileAccessor::addData(unsigned n, int t, double value)
{
    if (n >= fChannels.size() || !fStoreInMemory)
        return false;
    fChannels[n]->addData(value, t);
    return true;
}

// The time is unnamed because beginWriteAtTime has already recorded it for the whole chunk.
bool awCacheFileAccessor::writeArrayDataToFile(unsigned n, int, void* data, unsigned count)
{
    if (n >= fChannels.size() || !fFileIO || !fFileIO->isValid())
        return false;
    // The name goes ahead of its array, so the two writes must stay together and in this order.
    fFileIO->writeChannelName(fChannels[n]->name());
    switch (fChannels[n]->dataType())
    {
    case awCacheData::kDoubleArray:
        return fFileIO->writeDoubleArray(static_cast<const double*>(data), count);
    case awCacheData::kDoubleVectorArray:
        return fFileIO->writeDoubleVectorArray(static_cast<const double*>(data), count);
    case awCacheData::kInt32Array:
        return fFileIO->writeInt32Array(static_cast<const int*>(data), count);
    case awCacheData::kFloatArray:
        return fFileIO->writeFloatArray(static_cast<const float*>(data), count);
    case awCacheData::kFloatVectorArray:
        return fFileIO->writeFloatVectorArray(static_cast<const float*>(data), count);
    default:
        return false;
    }
}

bool awCacheFileAccessor::endWriteAtTime()
{
    if (!fFileIO || !fFileIO->isValid())
        return false;
    fFileIO->endWriteChunk();
    // Asked after the chunk is ended, so that errors from ending it count too.
    bool ok = !fFileIO->writeFailed();
    // close stands first in the expression so that it runs even when the write has failed.
    if (fDistribution == kOneFilePerFrame)
        ok = fFileIO->close() && ok;
    // Kept for endFileWrite, which comes later and would otherwise describe a cache with a time
    // missing.
    if (!ok)
        fWriteFailed = true;
    return ok;
}

bool awCacheFileAccessor::endFileWrite()
{
    // The one data file is completed first: a description never names data that
    // could not be written.
    bool ok = !fWriteFailed;
    // Files written per frame were closed in endWriteAtTime, so only the single file is left to
    // close here.
    if (fDistribution == kOneFile && fFileIO && fFileIO->isValid())
        ok = fFileIO->close() && ok;
    if (!ok)
        return false;
    return writeDescriptionFile(constructDescriptionFileFullPath(fLocation, fBase));
}

// The cache type is passed as the plain value of fDistribution, so kOneFile and kOneFilePerFrame
// must stay 1 and 2, the two values that writeFile accepts.
bool awCacheFileAccessor::writeDescriptionFile(const awString::IString& path)
{
    fStoreInMemory = false;
    awCacheDescriptionIO description(path);
    description.setCacheType(fDistribution);
    description.setCacheFormat(fFormat);
    description.setTicksPerFrame(fTicksPerFrame);
    int start = 0;
    int end = 0;
    // Without channels the range is still written, as 0-0.
    if (!getStartEndTime(start, end))
        start = end = 0;
    description.setStartEnd(start, end);
    description.setCacheFileVersion(awString::IString("2.0"));
    for (const awString::IString& line : fInfo)
        description.addHeaderInfo(line);
    // The sampling type is passed as a number too: the description takes 0 as regular and 1 as
    // irregular, and awCacheChannel has to agree.
    for (const awCacheChannel* c : fChannels)
        description.addChannel(c->name(), c->dataType(), c->interpretation(), c->samplingType(), c->samplingRate(),
                               c->startTime(), c->endTime());
    return description.writeFile();
}

// Location and base are stored before the file is read, so they stay set after a failure. Channels
// and extra lines are added to those already present.
bool awCacheFileAccessor::readDescriptionFile(const awString::IString& base, const awString::IString& location)
{
    fLocation = location;
    fBase = base;
    awCacheDescriptionIO description(constructDescriptionFileFullPath(location, base));
    if (!description.readFile())
        return false;
    fStoreInMemory = false;
    fDistribution = static_cast<awCacheFileDistribution>(description.cacheType());
    fFormat = description.cacheFormat();
    fTicksPerFrame = description.ticksPerFrame();
    for (unsigned i = 0; i < description.headerInfoCount(); ++i)
    {
        awString::IString line;
        description.headerInfo(i, line);
        fInfo.push_back(line);
    }
    for (unsigned i = 0; i < description.numChannels(); ++i)
    {
        awString::IString name;
        awString::IString interpretation;
        awCacheData::awCacheDataType type = awCacheData::kUnknownData;
        description.channelName(i, name);
        description.channelInterpretation(i, interpretation);
        description.channelType(i, type);
        unsigned index = 0;
        // A repeated name is skipped, after which index and i differ: for channels A, A, B the
        // last has i = 2 but index = 1. Description values are therefore looked up by i and stored
        // by index.
        if (!addChannel(name, interpretation, type, index))
            continue;
        awCacheChannel* c = fChannels[index];
        // Set on the channel directly, because setChannelSamplingType would start a scan for
        // irregular channels here.
        c->setSamplingType(description.samplingType(i) == 0 ? awCacheChannel::kRegular : awCacheChannel::kIrregular);
        c->setSamplingRate(description.samplingRate(i));
        c->setStartTime(description.channelStartTime(i));
        c->setEndTime(description.channelEndTime(i));
    }
    return true;
}

awString::IString awCacheFileAccessor::constructDataFilePathForOneFile() const
{
    awString::IString path(fLocation);
    path.append(fBase);
    path.append(L'.');
    // The open file object knows its extension; without one the format decides, and anything but
    // "mcx", such as the default "mcc", gives "mc".
    path.append(fFileIO ? fFileIO->extension() : awString::IString(fFormat.compare(awString::IString("mcx")) == 0 ? "mcx" : "mc"));
    return path;
}

awString::IString awCacheFileAccessor::constructDataFilePathForOneFilePerFrame(int t) const
{
    // Frames are counted by floor division, so every time (negative ones too) has
    // a name of its own; times on whole frames keep the plain "Frame" name.
    if (fTicksPerFrame <= 0)
        return awString::IString();
    int64_t frame = t / fTicksPerFrame;
    int64_t tick = t % fTicksPerFrame;
    // C++ division rounds toward zero: at 250 ticks per frame, -100 gives frame 0 and tick -100,
    // corrected here to frame -1 and tick 150, or "Frame-1Tick150". Time 600 needs no correction
    // and gives "Frame2Tick100".
    if (tick < 0)
    {
        --frame;
        tick += fTicksPerFrame;
    }
    awString::IString path(fLocation);
    path.append(fBase);
    path.append(L"Frame");
    path.append(decimalText(frame));
    if (tick > 0)
    {
        path.append(L"Tick");
        path.append(decimalText(tick));
    }
    path.append(L'.');
    path.append(fFileIO ? fFileIO->extension() : awString::IString(fFormat.compare(awString::IString("mcx")) == 0 ? "mcx" : "mc"));
    return path;
}

// The parts are joined as they are, so location must already end with its separator.
awString::IString awCacheFileAccessor::constructDescriptionFileFullPath(const awString::IString& location,
                                                                         const awString::IString& base)
{
    awString::IString path(location);
    path.append(base);
    path.append(L".xml");
    return path;
}

// The description counts as a file, so a cache with one data file gives 2. These numbers match the
// indices that getDataFilePath accepts.
unsigned awCacheFileAccessor::getDataFileCount()
{
    if (fDistribution == kOneFile)
        return 2;
    if (fDistribution != kOneFilePerFrame)
        return 0;
    scanForAllData();
    int start = 0;
    bool any = false;
    for (const awCacheChannel* c : fChannels)
        if (!c->isEmpty())
        {
            // Channels without data are passed over, as their start time would say nothing about
            // the files.
            start = any ? std::min(start, c->startTime()) : c->startTime();
            any = true;
        }
    if (!any)
        return 0;
    // A grid announced by the description is not checked against the files: the
    // walk stops at the number of data files the folder holds, so a damaged
    // description cannot make it count billions of times.
    std::vector<int> files;
    searchDirectoryForDataTimes(files);
    // One for the description plus the data files found, and at least 2 in all: three files give a
    // limit of 4.
    const size_t limit = 1 + std::max<size_t>(files.size(), 1);
    unsigned count = 2;
    // The count starts at 2, for the description and the file at start. The next > t test ends the
    // walk if time stops advancing.
    for (int t = start, next = 0; count < limit && getNextTimeWithData(t, next) && next > t; t = next)
        ++count;
    return count;
}

// Index 0 is the description and data files follow from 1 in order of time. With a file per frame
// each call walks from the first time again, so the cost grows with n.
bool awCacheFileAccessor::getDataFilePath(unsigned n, awString::IString& path)
{
    if (fDistribution == kOneFile)
    {
        if (n == 0)
            path = constructDescriptionFileFullPath(fLocation, fBase);
        else if (n == 1)
            path = constructDataFilePathForOneFile();
        else
            return false;
        return true;
    }
    if (fDistribution != kOneFilePerFrame)
        return false;
    if (n == 0)
    {
        path = constructDescriptionFileFullPath(fLocation, fBase);
        return true;
    }
    scanForAllData();
    int start = 0;
    bool any = false;
    for (const awCacheChannel* c : fChannels)
        if (!c->isEmpty())
        {
            start = any ? std::min(start, c->startTime()) : c->startTime();
            any = true;
        }
    if (!any)
        return false;
    int t = start;
    // File 1 is at start, so n takes n - 1 steps: with times 0, 250 and 500, n = 3 ends at 500.
    for (unsigned i = 1; i < n; ++i)
    {
        int next = 0;
        if (!getNextTimeWithData(t, next) || next <= t)
            return false;
        t = next;
    }
    path = constructDataFilePathForOneFilePerFrame(t);
    return path.length() > 0;
}

// On success io belongs to the accessor; on false it stays with the caller.
bool awCacheFileAccessor::reOpenForWrite(awCacheFileIO* io)
{
    if (fDistribution != kOneFilePerFrame || !io)
        return false;
    setFileAccessor(io);
    // What earlier scans found is dropped for all channels, so the scan that follows covers them
    // again.
    fScanned.assign(fScanned.size(), 0);
    scanForAllData();
    return true;
}

// An upper bound and not a count: it lets a caller recognise a regular grid that claims more
// samples than the data could hold. Files that cannot be found or opened give 0.
uint64_t awCacheFileAccessor::maximumSampleCount()
{
    if (fDistribution == kOneFilePerFrame)
    {
        std::vector<int> times;
        searchDirectoryForDataTimes(times);
        return times.size();
    }
    if (fDistribution != kOneFile)
        return 0;
    // Every time group takes at least a group header and its type.
    FILE* f = std::fopen(constructDataFilePathForOneFile().asMultibyte(), "rb");
    if (!f)
        return 0;
    uint64_t size = 0;
    if (std::fseek(f, 0, SEEK_END) == 0)
    {
        const long end = std::ftell(f);
        size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    std::fclose(f);
    // A file of 1200 bytes can hold at most 100 time groups.
    return size / 12;
}

bool awCacheFileAccessor::copyChannels(awCacheFileAccessor& destination)
{
    for (unsigned i = 0; i < fChannels.size(); ++i)
    {
        // Scanned before the copy, so that the time model handed to the destination reflects the
        // data found.
        scanForData(i);
        unsigned index = 0;
        // A name the destination already has stops the copy; channels added before it remain
        // there, and the extra lines are not copied.
        if (!destination.addChannel(*fChannels[i], index))
            return false;
    }
    for (const awString::IString& line : fInfo)
        destination.addDescriptionInfo(line);
    return true;
}

// Copies one sample between accessors without conversion, which is why both channels must have the
// same array type. With usePrevious a time without data is filled from the source and stored at t
// itself.
bool awCacheFileAccessor::copyChannelData(awCacheFileAccessor& source, unsigned sourceChannel,
                                          awCacheFileAccessor& destination, unsigned destinationChannel, int t,
                                          bool usePrevious)
{
    awCacheChannel* from = source.channel(sourceChannel);
    awCacheChannel* to = destination.channel(destinationChannel);
    if (!from || !to || from->dataType() != to->dataType() || !awCacheData::isArrayType(from->dataType()))
        return false;
    // Only the length is looked up at the earlier time; the read and the store below both use t.
    int lengthTime = t;
    if (!source.hasDataAtTime(sourceChannel, t))
    {
        if (!usePrevious || !source.getPreviousTimeWithData(t, lengthTime))
            return false;
    }
    unsigned expected = 0;
    if (!source.getArrayLengthAtTime(sourceChannel, lengthTime, expected) || expected == 0)
        return false;
    void* buffer = source.allocateDataForChannel(sourceChannel, expected);
    if (!buffer)
        return false;
    unsigned length = 0;
    // The read may redirect values to other storage, so buffer keeps the original pointer for
    // std::free.
    void* values = buffer;
    bool ok = source.getArrayDataAtTime(sourceChannel, t, expected, values, length);
    if (ok && length == 0)
        length = expected; // reads into the caller's buffer report no length
    // A length other than the one the buffer was sized for is refused before anything reaches the
    // destination.
    ok = ok && length == expected && destination.addArrayData(destinationChannel, t, values, length);
    std::free(buffer);
    return ok;
}
