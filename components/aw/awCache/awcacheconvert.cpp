// Conversions between Maya caches and PC2 files.
#include <climits>
#include <cmath>
#include <vector>

#include "components/aw/Base/Utility/awosfilename.h"
#include "components/aw/awCache/awcachefileaccessor.h"
#include "components/aw/awCache/awcachefileinterface.h"
#include "components/aw/awCache/awpointcache2io.h"

// Samples one channel of triples at evenly spaced times and writes each sample as floats. A
// regular channel is read on its own grid and ignores ticksPerFrame; an irregular one is read
// every ticksPerFrame ticks from its first time to its last.
bool awCacheFileInterface::convertToPc2(const char* pc2Path, const char* storageLocation, const char* baseFileName,
                                        unsigned channel, int ticksPerFrame)
{
    // The Maya cache is checked whole before anything is created.
    awCacheFileInterface maya;
    if (!pc2Path || !maya.initFileRead(baseFileName, storageLocation) || channel >= maya.numChannels())
        return false;
    awCacheFileAccessor& a = maya.accessor();
    awCacheData::awCacheDataType type = awCacheData::kUnknownData;
    maya.channelDataType(channel, type);
    // A PC2 sample holds three floats per point: only channels of triples fill it.
    if (type != awCacheData::kDoubleVectorArray && type != awCacheData::kFloatVectorArray)
        return false;
    const int cacheTicks = maya.getTicksPerFrame();
    if (cacheTicks <= 0)
        return false;
    // Must come before the sampling type, start and end are read below, because
    // setChannelSamplingType scans the channel again.
    if (maya.isChannelSamplingRegular(channel) && a.getDataCount(channel) > 1 &&
        a.getDataCount(channel) > a.maximumSampleCount())
    {
        // A grid the data files cannot hold: sample the times they really hold.
        a.setChannelSamplingType(channel, awCacheChannel::kIrregular);
    }
    int step = 0;
    if (maya.isChannelSamplingRegular(channel))
    {
        if (!maya.channelSamplingRate(channel, step))
            return false;
    }
    else
    {
        step = ticksPerFrame;
    }
    int start = 0;
    int end = 0;
    if (!maya.getChannelStartTime(channel, start) || !maya.getChannelEndTime(channel, end))
        return false;
    int64_t samples = 0;
    if (maya.isChannelSamplingRegular(channel))
    {
        samples = maya.getDataCount(channel);
        // A lone sample may have rate 0, since step is then multiplied by an index of 0.
        if (samples <= 0 || (samples > 1 && step <= 0))
            return false;
    }
    else if (end >= start)
    {
        if (step <= 0) // would never reach the end
            return false;
        // Widened first, as end - start can overflow int. From 0 to 1100 by 250 this gives 4 + 1 =
        // 5 samples, the last at 1000; a remainder shorter than step is not sampled.
        samples = (int64_t(end) - start) / step + 1;
    }
    if (samples > INT_MAX)
        return false;
    unsigned points = 0;
    // The length at the first time becomes the point count of the whole file. The upper bound
    // keeps three floats per point within int.
    if (samples > 0 && (!maya.getArrayLengthAtTime(channel, start, points) || points == 0 || points > INT_MAX / 3))
        return false;

    awPointCache2IO pc2;
    if (!pc2.initialize(pc2Path, awPointCache2IO::kWrite))
        return false;
    // PC2 counts time in frames: at 250 ticks per frame, start 500 becomes frame 2 and step 125 a
    // rate of 0.5.
    const float startFrame = static_cast<float>(start) / static_cast<float>(cacheTicks);
    const float rate = static_cast<float>(step) / static_cast<float>(cacheTicks);
    // A step of 0 or less gets this far with at most one sample; the rate is then written as 1.
    if (!pc2.beginWriteData(static_cast<int>(points), static_cast<int>(samples), startFrame, rate > 0.0f ? rate : 1.0f))
    {
        pc2.abandon();
        return false;
    }
    // points was vouched for by the data file's chunk of that many elements.
    std::vector<float> floats(size_t(points) * 3);
    std::vector<double> doubles(type == awCacheData::kDoubleVectorArray ? size_t(points) * 3 : 0);
    bool ok = true;
    for (int64_t i = 0; ok && i < samples; ++i)
    {
        const int t = static_cast<int>(start + i * step);
        void* buffer = type == awCacheData::kDoubleVectorArray ? static_cast<void*>(doubles.data()) : floats.data();
        unsigned count = points;
        // buffer can come back pointing at other storage than it was given, so the values below
        // are read through it. A different count ends the conversion, since the PC2 file has one
        // point count for all samples.
        ok = maya.getArrayDataAtTime(channel, t, buffer, count) && count == points;
        if (!ok)
            break;
        if (type == awCacheData::kDoubleVectorArray)
        {
            const double* d = static_cast<const double*>(buffer);
            for (size_t k = 0; k < floats.size(); ++k)
                floats[k] = static_cast<float>(d[k]);
        }
        else if (buffer != floats.data())
        {
            const float* f = static_cast<const float*>(buffer);
            floats.assign(f, f + floats.size());
        }
        ok = pc2.writeSample(static_cast<int>(i), floats.data());
    }
    // A failed conversion leaves no file: the PC2 file takes its name only when whole.
    if (!ok)
    {
        pc2.abandon();
        return false;
    }
    return pc2.endWriteData();
}

// Writes each PC2 sample as one time of a new cache with a single channel named after the PC2
// file. The floats are widened because that channel is declared as triples of doubles.
bool awCacheFileInterface::convertFromPc2(const char* pc2Path, const char* storageLocation,
                                          const char* baseFileName, cacheFileFormat fileFormat, const char* format,
                                          int ticksPerFrame)
{
    awPointCache2IO pc2;
    if (!pc2Path || !pc2.initialize(pc2Path, awPointCache2IO::kRead))
        return false;
    awCacheFileInterface maya;
    if (!maya.initFileWrite(storageLocation, baseFileName, fileFormat, format, ticksPerFrame))
        return false;
    const awString::IString name = awOS::Filename(awString::IString(pc2Path)).baseTrunk();
    unsigned index = 0;
    if (!maya.addChannel(name.asUTF8(), "Points", awCacheData::kDoubleVectorArray, index) || pc2.version() != 1)
        return false;
    const unsigned points = static_cast<unsigned>(pc2.pointCount());
    std::vector<float> floats;
    std::vector<double> doubles;
    bool ok = true;
    for (int i = 0; ok && i < pc2.sampleCount(); ++i)
    {
        // Frames become ticks: sample 2 at rate 0.5 from start frame 1 is frame 2, so tick 500 at
        // 250 ticks per frame.
        const float time = (static_cast<float>(i) * pc2.sampleRate() + pc2.startFrame()) * static_cast<float>(ticksPerFrame);
        // Room is made only for a sample the file really holds.
        if (!std::isfinite(time) || time <= float(INT_MIN) || time >= float(INT_MAX) || !pc2.holdsSample(unsigned(i)))
        {
            ok = false;
            break;
        }
        // Truncates toward zero. The bounds above keep the cast defined: float(INT_MAX) rounds up
        // to 2147483648, which is why equality is refused too.
        const int t = static_cast<int>(time);
        floats.resize(size_t(points) * 3);
        doubles.resize(floats.size());
        unsigned count = points;
        if (!pc2.readSample(unsigned(i), floats.data(), count))
        {
            ok = false;
            break;
        }
        for (size_t k = 0; k < floats.size(); ++k)
            doubles[k] = floats[k];
        ok = maya.beginWriteAtTime(t) && maya.addArrayData(index, t, doubles.data(), points) && maya.endWriteAtTime();
    }
    // Runs after a failed sample as well; ok keeps that failure in the result.
    const bool written = maya.endFileWrite();
    return ok && written;
}
