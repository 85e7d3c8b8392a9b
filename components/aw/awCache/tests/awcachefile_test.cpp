// Whole caches through the front end: written and read back in every layout,
// format and array type; file names; interpolation; caches of other programs;
// failures and the preload worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "components/aw/awCache/awcachefileaccessor.h"
#include "components/aw/awCache/awcachefileinterface.h"
#include "components/aw/awCache/tests/cachetestfiles.h"

namespace
{
using cachetest::Iff;
using Interface = awCacheFileInterface;

// Values of sample s, element e, scalar k, exact in every type.
double value(int s, unsigned e, unsigned k)
{
    // The half added to scalar 1 is a fraction that float and double both hold exactly. For s =
    // 250, e = 2, k = 1 the result is 25000 + 6 + 1 + 0.5 = 25007.5.
    return s * 100.0 + e * 3.0 + k + 0.5 * (k == 1);
}

// Builds the raw bytes of one sample in the storage type of the channel. The round trip uses it
// both for what is written and for what is expected back, so a comparison of bytes is enough.
std::vector<unsigned char> sampleBytes(int type, int s, unsigned count)
{
    const unsigned scalars = count * awCacheData::elementScalars(type);
    std::vector<unsigned char> out(awCacheData::elementSize(type) * count);
    for (unsigned i = 0; i < scalars; ++i)
    {
        // The flat index splits into element and component. With three scalars per element, i = 4
        // is element 1, component 1, which at s = 250 gives 25000 + 3 + 1 + 0.5 = 25004.5.
        const double v = value(s, i / awCacheData::elementScalars(type), i % awCacheData::elementScalars(type));
        if (type == awCacheData::kDoubleArray || type == awCacheData::kDoubleVectorArray)
            std::memcpy(out.data() + 8 * i, &v, 8);
        else if (type == awCacheData::kInt32Array)
        {
            // The cast drops a fraction. That does no harm to the comparison, because the written
            // and the expected bytes both pass through here.
            const int n = static_cast<int>(v);
            std::memcpy(out.data() + 4 * i, &n, 4);
        }
        else
        {
            const float f = static_cast<float>(v);
            std::memcpy(out.data() + 4 * i, &f, 4);
        }
    }
    return out;
}

// Takes ownership of a string allocated with malloc and frees it once copied. A null pointer
// becomes an empty string, and free accepts null, so a getter that left its pointer unset still
// compares cleanly.
std::string text(char* malloced)
{
    std::string s = malloced ? malloced : "";
    std::free(malloced);
    return s;
}

// Reads one sample of any type as bytes. True means that the read succeeded and that it delivered
// exactly count elements, so callers need not check the length again.
bool readAt(Interface& cache, unsigned channel, int t, std::vector<unsigned char>& out, unsigned count)
{
    awCacheData::awCacheDataType type = awCacheData::kUnknownData;
    cache.channelDataType(channel, type);
    out.assign(awCacheData::elementSize(type) * count, 0);
    // Both buffer and n are passed by reference: the read may point buffer at other storage and
    // changes n to what it delivered.
    void* buffer = out.data();
    unsigned n = count;
    if (!cache.getArrayDataAtTime(channel, t, buffer, n))
        return false;
    // When the pointer was changed, the data lies outside out and has to be copied over. Without
    // this step the caller would compare the zeros assigned above.
    if (buffer != out.data())
        std::memcpy(out.data(), buffer, out.size());
    return n == count;
}

// A one-channel cache of floats with samples at the given times (value = time / 250 per scalar).
void writeFloats(const std::string& folder, const char* base, Interface::cacheFileFormat layout,
                 std::initializer_list<int> times, unsigned count = 2, int ticksPerFrame = 250)
{
    Interface out;
    // A failing ASSERT in a helper returns from the helper only, not from the test that called it.
    // The calling test then runs on and fails at its own checks.
    ASSERT_TRUE(out.initFileWrite(folder.c_str(), base, layout, "mcx", ticksPerFrame));
    unsigned index = 0;
    ASSERT_TRUE(out.addChannel("c", "positions", awCacheData::kFloatArray, index));
    for (const int t : times)
    {
        // The divisor stays 250 whatever ticksPerFrame is. With count 2, time 500 gives {4, 2}:
        // the first scalar is the square of the second.
        std::vector<float> v(count, t / 250.0f);
        v[0] = (t / 250.0f) * (t / 250.0f); // not a line: spline and linear differ
        // Each sample is framed by its own begin and end, and the description is finished by one
        // endFileWrite after the last of them.
        ASSERT_TRUE(out.beginWriteAtTime(t));
        ASSERT_TRUE(out.addArrayData(0, t, v.data(), count));
        ASSERT_TRUE(out.endWriteAtTime());
    }
    ASSERT_TRUE(out.endFileWrite());
}
} // namespace

TEST(AwCacheFile, RoundTripEveryLayoutFormatAndType)
{
    for (const auto layout : {Interface::kOneFile, Interface::kOneFilePerFrame})
        for (const char* format : {"mcc", "mcx"})
        {
            // A new folder for each combination keeps the file count at the end of the loop free
            // of files from the previous one.
            cachetest::Folder folder;
            const unsigned count = 3;
            // Equal steps of 250 make the channels regular with rate 250, and the negative times
            // check that the sign survives in both layouts.
            const int times[] = {-500, -250, 0, 250, 500};
            {
                // The writer lives in its own scope, so it is destroyed before the reader opens
                // the same files.
                Interface out;
                ASSERT_TRUE(out.initFileWrite(folder.path.c_str(), "b", layout, format, 250));
                // The type's number doubles as the channel's position: type 2 becomes channel 0
                // and type 6 becomes channel 4. The reading half relies on the same offset of 2.
                for (int type = 2; type <= 6; ++type)
                {
                    // Starts at a value no channel here can get, so the check below proves that
                    // addChannel set it.
                    unsigned index = 99;
                    const std::string name = "ch" + std::to_string(type);
                    ASSERT_TRUE(out.addChannel(name.c_str(), ("interp" + std::to_string(type)).c_str(),
                                               static_cast<awCacheData::awCacheDataType>(type), index));
                    EXPECT_EQ(index, unsigned(type - 2));
                    // A second channel of the same name is refused, yet index still changes to the
                    // number of channels present. After type 2 it goes from 0 to 1, although
                    // nothing was added.
                    EXPECT_FALSE(out.addChannel(name.c_str(), "again", awCacheData::kDoubleArray, index));
                    EXPECT_EQ(index, unsigned(type - 1));
                }
                for (const int t : times)
                {
                    ASSERT_TRUE(out.beginWriteAtTime(t));
                    for (int type = 2; type <= 6; ++type)
                    {
                        std::vector<unsigned char> bytes = sampleBytes(type, t, count);
                        ASSERT_TRUE(out.addArrayData(type - 2, t, bytes.data(), count));
                    }
                    ASSERT_TRUE(out.endWriteAtTime());
                }
                ASSERT_TRUE(out.endFileWrite());
                EXPECT_EQ(out.format(), layout == Interface::kOneFile ? 0 : 1);
            }
            Interface in;
            // Reading takes the base name first and the folder second, the reverse of
            // initFileWrite. Both are strings, so the compiler would not notice a swap.
            ASSERT_TRUE(in.initFileRead("b", folder.path.c_str())) << format;
            EXPECT_EQ(in.getTicksPerFrame(), 250);
            ASSERT_EQ(in.numChannels(), 5u);
            for (int type = 2; type <= 6; ++type)
            {
                const unsigned c = type - 2;
                char* name = nullptr;
                ASSERT_TRUE(in.channelName(c, &name));
                EXPECT_EQ(text(name), "ch" + std::to_string(type));
                char* interpretation = nullptr;
                ASSERT_TRUE(in.channelInterpretation(c, &interpretation));
                EXPECT_EQ(text(interpretation), "interp" + std::to_string(type));
                awCacheData::awCacheDataType stored = awCacheData::kUnknownData;
                ASSERT_TRUE(in.channelDataType(c, stored));
                EXPECT_EQ(stored, type);
                EXPECT_TRUE(in.isChannelSamplingRegular(c));
                int rate = 0;
                ASSERT_TRUE(in.channelSamplingRate(c, rate));
                EXPECT_EQ(rate, 250);
                EXPECT_EQ(in.getDataCount(c), 5u);
                for (const int t : times)
                {
                    unsigned length = 0;
                    ASSERT_TRUE(in.getArrayLengthAtTime(c, t, length));
                    EXPECT_EQ(length, count);
                    std::vector<unsigned char> got;
                    ASSERT_TRUE(readAt(in, c, t, got, count)) << format << " type " << type << " t " << t;
                    EXPECT_EQ(got, sampleBytes(type, t, count)) << format << " type " << type << " t " << t;
                }
                // Three elements are stored and four are asked for. The read must not pass off a
                // shorter sample as a full one.
                std::vector<unsigned char> got;
                EXPECT_FALSE(readAt(in, c, 0, got, count + 1)); // another count than stored
            }
            // The count includes the description: one XML file plus one data file, or one XML file
            // plus five frame files.
            EXPECT_EQ(in.getDataFileCount(), layout == Interface::kOneFile ? 2u : 6u);
        }
}

TEST(AwCacheFile, DataFileNames)
{
    cachetest::Folder folder;
    writeFloats(folder.path, "b", Interface::kOneFilePerFrame, {0, 250, 500});
    Interface in;
    ASSERT_TRUE(in.initFileRead("b", folder.path.c_str()));
    ASSERT_EQ(in.getDataFileCount(), 4u);
    const char* expected[] = {"b.xml", "bFrame0.mcx", "bFrame1.mcx", "bFrame2.mcx"};
    // Index 0 is the description, and the data files follow in order of time.
    for (unsigned i = 0; i < 4; ++i)
    {
        char* path = nullptr;
        ASSERT_TRUE(in.getDataFilePath(i, &path));
        EXPECT_EQ(text(path), folder + expected[i]);
    }
    char* path = nullptr;
    EXPECT_FALSE(in.getDataFilePath(4, &path));

    // Ticks between frames, and negative times named by floor division so that no two share a file.
    awCacheFileAccessor* a = awCacheFileAccessor::createAwCacheFileAccessor();
    a->setStorageLocation(awString::IString("/x/"));
    a->setBaseFileName(awString::IString("b"));
    a->setFormat(awString::IString("mcc"));
    // Worked through at 250 ticks per frame: 625 = 2 * 250 + 125, -300 = -2 * 250 + 200 and -1 =
    // -1 * 250 + 249. Division towards zero would put both -1 and 1 in frame 0. The format mcc
    // gives the extension .mc.
    const struct
    {
        int t;
        const char* name;
    } names[] = {{625, "/x/bFrame2Tick125.mc"}, {500, "/x/bFrame2.mc"}, {-300, "/x/bFrame-2Tick200.mc"},
                 {-250, "/x/bFrame-1.mc"}, {-1, "/x/bFrame-1Tick249.mc"}};
    for (const auto& k : names)
        EXPECT_STREQ(a->constructDataFilePathForOneFilePerFrame(k.t).asUTF8(), k.name);
    // With no ticks per frame there is no frame number to compute, so the path comes back empty
    // instead of dividing by zero.
    a->setTicksPerFrame(0);
    EXPECT_EQ(a->constructDataFilePathForOneFilePerFrame(500).length(), 0u);
    // The accessor was created directly, not through an interface, so the test owns it.
    delete a;

    cachetest::Folder one;
    writeFloats(one.path, "b", Interface::kOneFile, {0, 250});
    Interface single;
    ASSERT_TRUE(single.initFileRead("b", one.path.c_str()));
    EXPECT_EQ(single.getDataFileCount(), 2u);
    ASSERT_TRUE(single.getDataFilePath(1, &path));
    EXPECT_EQ(text(path), one + "b.mcx");
}

TEST(AwCacheFile, NegativeAndOffGridTimesKeepTheirOwnFiles)
{
    cachetest::Folder folder;
    // The four times cover a negative time off the grid, a negative one on it, zero and a positive
    // one off it: 375 is frame 1 with 125 ticks left over.
    writeFloats(folder.path, "b", Interface::kOneFilePerFrame, {-300, -250, 0, 375});
    EXPECT_TRUE(std::filesystem::exists(folder + "bFrame-2Tick200.mcx"));
    EXPECT_TRUE(std::filesystem::exists(folder + "bFrame-1.mcx"));
    // Another extension with the same names counts its times too.
    std::filesystem::copy_file(folder + "bFrame-1.mcx", folder + "bFrame4.bak");
    Interface in;
    ASSERT_TRUE(in.initFileRead("b", folder.path.c_str()));
    EXPECT_FALSE(in.isChannelSamplingRegular(0));
    // Four is the number of samples written. A fifth, at tick 1000 from bFrame4.bak, would break
    // the count.
    ASSERT_EQ(in.getDataCount(0), 4u);
    int t = 0;
    // Index 0 is the earliest time, so negative times have to sort before zero.
    ASSERT_TRUE(in.getDataTime(0, 0, t));
    EXPECT_EQ(t, -300);
    for (const int time : {-300, -250, 375})
    {
        std::vector<unsigned char> got;
        ASSERT_TRUE(readAt(in, 0, time, got, 2)) << time;
        float f = 0;
        // Offset 4 skips the squared first scalar and takes the second, which is plainly time /
        // 250. At -300 that is -1.2. The comparison can be exact because the writer evaluated the
        // same expression.
        std::memcpy(&f, got.data() + 4, 4);
        EXPECT_EQ(f, time / 250.0f);
    }
    cachetest::Folder wide;
    writeFloats(wide.path, "b", Interface::kOneFilePerFrame, {0, 250, 500});
    // Frame 1 with 100 extra ticks is 250 + 100 = 350, a time that was never written. It can only
    // come from the file's name.
    std::filesystem::copy_file(wide + "bFrame2.mcx", wide + "bFrame1Tick100.bak");
    Interface other;
    ASSERT_TRUE(other.initFileRead("b", wide.path.c_str()));
    std::vector<int> found;
    ASSERT_TRUE(other.accessor().searchDirectoryForDataTimes(found));
    // A directory is listed in no fixed order, so the times are sorted before they are compared.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int>{0, 250, 350, 500}));
}

TEST(AwCacheFile, Interpolation)
{
    cachetest::Folder folder;
    // At frames 0 to 3 the first scalar holds 0, 1, 4, 9 and the second 0, 1, 2, 3. Each mode
    // below can be told from the others by these numbers.
    writeFloats(folder.path, "b", Interface::kOneFile, {0, 250, 500, 750});
    Interface in;
    ASSERT_TRUE(in.initFileRead("b", folder.path.c_str()));
    auto at = [&](int t, float& first, float& second) {
        std::vector<unsigned char> got;
        if (!readAt(in, 0, t, got, 2))
            return false;
        std::memcpy(&first, got.data(), 4);
        std::memcpy(&second, got.data() + 4, 4);
        return true;
    };
    float a = 0;
    float b = 0;
    ASSERT_TRUE(at(375, a, b));
    EXPECT_FLOAT_EQ(b, 1.5f); // the mean of the samples at 250 and 500
    // Linear mixing of the squares 1 and 4 gives 2.5, while the true square of 1.5 is 2.25. This
    // is the value that shows linear interpolation is in force before any mode is set.
    EXPECT_FLOAT_EQ(a, 2.5f);
    ASSERT_TRUE(at(-100, a, b));
    EXPECT_EQ(b, 0.0f); // before the start: the start sample
    ASSERT_TRUE(at(5000, a, b));
    EXPECT_EQ(b, 3.0f); // after the end: the end sample
    // Catmull-Rom between the middle two of four equally spaced samples of a line gives the line;
    // the squares of the first scalar come out exact as well (the spline holds quadratics).
    ASSERT_TRUE(in.accessor().setChannelInterpolation(0, awCacheChannel::kCatmullRom));
    ASSERT_TRUE(at(375, a, b));
    EXPECT_FLOAT_EQ(b, 1.5f);
    // Halfway through 0, 1, 4, 9 the spline gives (-0 + 9 * 1 + 9 * 4 - 9) / 16 = 2.25.
    EXPECT_FLOAT_EQ(a, 2.25f);
    ASSERT_TRUE(in.accessor().setChannelInterpolation(0, awCacheChannel::kPrevious));
    ASSERT_TRUE(at(375, a, b));
    EXPECT_EQ(b, 1.0f);
    ASSERT_TRUE(in.accessor().setChannelInterpolation(0, awCacheChannel::kNext));
    ASSERT_TRUE(at(375, a, b));
    EXPECT_EQ(b, 2.0f);
    // Without interpolation a time between samples fails, while a time that has its own sample is
    // still read.
    ASSERT_TRUE(in.accessor().setChannelInterpolation(0, awCacheChannel::kNone));
    EXPECT_FALSE(at(375, a, b));
    EXPECT_TRUE(at(500, a, b));
    EXPECT_EQ(awCacheFileAccessor::catmullRom(0.0, 1.0, 2.0, 3.0, 0.25), 1.25);
}

TEST(AwCacheFile, WrongGridTurnsIrregularAndOtherProducersCaches)
{
    // A description announcing a grid the data file does not hold, with extra elements,
    // a second channel, and values written by another program (64-bit padding, extra chunks).
    cachetest::Folder folder;
    cachetest::writeText(folder + "shape.xml",
                         "<?xml version=\"1.0\"?>\n<Alias_Cache_File>\n"
                         "  <cacheType Type=\"OneFile\" Format=\"mcx\"/>\n  <time Range=\"0-1000\"/>\n"
                         "  <cacheTimePerFrame TimePerFrame=\"250\"/>\n  <cacheVersion Version=\"2.0\"/>\n"
                         "  <extra>maya 2020</extra><extra>by hand</extra><unknown/>\n"
                         "  <Channels>\n"
                         "    <channel0 ChannelName=\"pts\" ChannelType=\"FloatVectorArray\" "
                         "ChannelInterpretation=\"positions\" SamplingType=\"Regular\" SamplingRate=\"250\" "
                         "StartTime=\"0\" EndTime=\"1000\"/>\n"
                         "    <channel1 ChannelName=\"w\" ChannelType=\"DoubleArray\" ChannelInterpretation=\"weights\" "
                         "SamplingType=\"Irregular\" SamplingRate=\"0\" StartTime=\"0\" EndTime=\"1000\"/>\n"
                         "  </Channels>\n</Alias_Cache_File>\n");
    Iff f(true);
    f.header(0, 1000);
    for (const int t : {0, 500, 1000}) // every second frame of the announced grid
    {
        f.begin("MYCH");
        f.chunk("TIME", Iff::int32(t));
        f.chunk("CHNM", Iff::text("pts"));
        f.chunk("SIZE", Iff::int32(1));
        // The first component equals the time, so a linear interpolation between any two samples
        // must return the requested time itself.
        f.chunk("FVCA", Iff::floats({float(t), 1, 2}));
        f.chunk("XTRA", Iff::text("ignored"));
        // Channel w is left out at 500, which gives it two samples against three for pts.
        if (t != 500)
        {
            f.chunk("CHNM", Iff::text("w"));
            f.chunk("SIZE", Iff::int32(1));
            // Eight zero bytes are the double 0 in either byte order, so no conversion is needed.
            std::vector<unsigned char> d(8, 0);
            f.chunk("DBLA", d);
        }
        f.end();
    }
    cachetest::writeAll(folder + "shape.mcx", f.bytes);
    Interface in;
    ASSERT_TRUE(in.initFileRead("shape", folder.path.c_str()));
    // The two extra elements are counted and the unknown one is not.
    EXPECT_EQ(in.accessor().descriptionInfoCount(), 2u);
    std::vector<unsigned char> got;
    ASSERT_TRUE(readAt(in, 0, 250, got, 1));
    float x = 0;
    std::memcpy(&x, got.data(), 4);
    EXPECT_FLOAT_EQ(x, 250.0f); // between the real samples at 0 and 500
    // The announced grid is still believed here: the read at 250 did not change the channel's
    // state.
    EXPECT_TRUE(in.isChannelSamplingRegular(0));
    ASSERT_TRUE(readAt(in, 0, 600, got, 1)); // the sample at 750 is missing: the real times are looked up
    std::memcpy(&x, got.data(), 4);
    // Between the real samples at 500 and 1000, a fifth of the way: 500 + 0.2 * 500 = 600.
    EXPECT_FLOAT_EQ(x, 600.0f);
    EXPECT_FALSE(in.isChannelSamplingRegular(0));
    EXPECT_EQ(in.getDataCount(0), 3u);
    EXPECT_EQ(in.getDataCount(1), 2u);
    int next = 0;
    // The call starts from the value in next, 0, and replaces it. The answer is the next time
    // really stored, not the announced 250.
    ASSERT_TRUE(in.getNextTimeWithData(0, next));
    EXPECT_EQ(next, 500);
    // Multi-channel reading gives the same values.
    in.setOptimizeMultiChannelRead(true);
    // The order jumps back and forth, so the values cannot depend on reading forwards. 750 has no
    // sample and is interpolated between 500 and 1000.
    for (const int t : {1000, 0, 500, 750})
    {
        ASSERT_TRUE(readAt(in, 0, t, got, 1)) << t;
        std::memcpy(&x, got.data(), 4);
        EXPECT_FLOAT_EQ(x, float(t));
    }
}

TEST(AwCacheFile, WriteFailuresAreReported)
{
    cachetest::Folder folder;
    Interface bad;
    // Zero ticks per frame, a layout outside the two known ones and a missing folder are each
    // refused before any sample is written.
    EXPECT_FALSE(bad.initFileWrite(folder.path.c_str(), "b", Interface::kOneFile, "mcx", 0));
    EXPECT_FALSE(bad.initFileWrite(folder.path.c_str(), "b", static_cast<Interface::cacheFileFormat>(2), "mcx", 250));
    EXPECT_FALSE(bad.initFileWrite((folder + "missing/").c_str(), "b", Interface::kOneFile, "mcx", 250));

    // The description cannot replace a folder of its name: the final call says so.
    std::filesystem::create_directory(folder + "d.xml");
    // The inner folder keeps d.xml from being empty, so a plain remove cannot clear it out of the
    // way.
    std::filesystem::create_directory(folder + "d.xml/keep");
    Interface out;
    ASSERT_TRUE(out.initFileWrite(folder.path.c_str(), "d", Interface::kOneFile, "mcc", 250));
    unsigned index = 0;
    ASSERT_TRUE(out.addChannel("c", "p", awCacheData::kDoubleArray, index));
    const double v[2] = {1, 2};
    ASSERT_TRUE(out.beginWriteAtTime(0));
    ASSERT_TRUE(out.addArrayData(0, 0, const_cast<double*>(v), 2));
    ASSERT_TRUE(out.endWriteAtTime());
    EXPECT_FALSE(out.endFileWrite());
    // Per-frame files that cannot be created fail the sample.
    Interface frames;
    // In this layout a missing folder passes the start, unlike the single file above: the failure
    // shows only when the first frame's file is needed.
    ASSERT_TRUE(frames.initFileWrite((folder + "gone/").c_str(), "f", Interface::kOneFilePerFrame, "mcc", 250));
    ASSERT_TRUE(frames.addChannel("c", "p", awCacheData::kDoubleArray, index));
    // Once a sample fails to begin, adding to it and ending it must fail too, so a caller who
    // checks only the last call still learns of it.
    EXPECT_FALSE(frames.beginWriteAtTime(0));
    EXPECT_FALSE(frames.addArrayData(0, 0, const_cast<double*>(v), 2));
    EXPECT_FALSE(frames.endWriteAtTime());
    // No temporary files are left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        EXPECT_TRUE(entry.path().filename() == "d.mc" || entry.path().filename() == "d.xml") << entry.path();
}

TEST(AwCacheFile, PreloadWorker)
{
    cachetest::Folder folder;
    writeFloats(folder.path, "b", Interface::kOneFilePerFrame, {0, 250, 500, 750});
    Interface in;
    ASSERT_TRUE(in.initFileRead("b", folder.path.c_str()));
    awCacheFileAccessor& a = in.accessor();
    a.setMemoryPreLoadQueueSize(2);
    // The request for 2 is raised to 3, the smallest size the queue takes.
    EXPECT_EQ(a.memoryPreLoadQueueSize(), 3u);
    // Each pair is the size set and the size after one reduction. The last pair shows that a
    // reduction stops at 3.
    for (const auto& k : std::vector<std::pair<unsigned, unsigned>>{{25, 23}, {4, 3}, {3, 3}})
    {
        a.setMemoryPreLoadQueueSize(k.first);
        a.reduceMemoryPreLoadQueueSize();
        EXPECT_EQ(a.memoryPreLoadQueueSize(), k.second);
    }
    ASSERT_TRUE(in.startMultiThreadRead(false));
    // Only one worker may run, so a second start is refused until the first has been stopped.
    EXPECT_FALSE(in.startMultiThreadRead(false));
    std::vector<unsigned char> got;
    // Going from 500 back to 0 and then on to 750 breaks the forward order, and the values must
    // still be right.
    for (const int t : {250, 500, 0, 750})
    {
        ASSERT_TRUE(readAt(in, 0, t, got, 2)) << t;
        float v = 0;
        std::memcpy(&v, got.data() + 4, 4);
        EXPECT_EQ(v, t / 250.0f);
    }
    // A file the worker cannot load ends the wait with a failure.
    std::filesystem::remove(folder + "bFrame2.mcx");
    // Sample 500 was read above and may still be in memory. Clearing it forces a load of the file
    // that has just been removed.
    in.accessor().channel(0)->clearMemoryCache();
    float values[2] = {};
    void* buffer = values;
    unsigned length = 0;
    EXPECT_FALSE(a.getStoredArrayDataAtTime(0, 500, 2, buffer, length));
    // The failed load must leave the worker in a state that can still be stopped. The second stop
    // finds nothing running and says so.
    EXPECT_TRUE(in.stopMultiThreadRead());
    EXPECT_FALSE(in.stopMultiThreadRead());
}
