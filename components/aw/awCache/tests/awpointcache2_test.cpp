// PC2 files (bytes, refusals, early stops) and the conversions between Maya
// caches and PC2 files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "components/aw/awCache/awcachefileinterface.h"
#include "components/aw/awCache/awpointcache2io.h"
#include "components/aw/awCache/tests/cachetestfiles.h"

namespace
{
// A PC2 header built from the public layout, little-endian.
std::vector<unsigned char> pc2Header(int version, int points, float start, float rate, int samples)
{
    // The fill with zeros also supplies byte 11, which ends the eleven-character signature. The
    // five fields of four bytes then follow from offset 12 to the end at 32.
    std::vector<unsigned char> b(32, 0);
    std::memcpy(b.data(), "POINTCACHE2", 11);
    std::memcpy(b.data() + 12, &version, 4);
    std::memcpy(b.data() + 16, &points, 4);
    std::memcpy(b.data() + 20, &start, 4);
    std::memcpy(b.data() + 24, &rate, 4);
    std::memcpy(b.data() + 28, &samples, 4);
    return b;
}

// The offset counts bytes, and memcpy lets it be unaligned. Nothing checks the range, so the tests
// assert the size of the bytes before they call this or floatAt.
int int32At(const std::vector<unsigned char>& b, size_t at)
{
    int v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float floatAt(const std::vector<unsigned char>& b, size_t at)
{
    float v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
} // namespace

TEST(AwPointCache2, WrittenBytesAndReadBack)
{
    cachetest::Folder folder;
    const std::string path = folder + "a.pc2";
    {
        awPointCache2IO out;
        ASSERT_TRUE(out.initialize(path.c_str(), awPointCache2IO::kWrite));
        EXPECT_FALSE(std::filesystem::exists(path)) << "written beside its name until complete";
        // The order is points, samples, start, rate, which differs from pc2Header above, where the
        // samples come last.
        ASSERT_TRUE(out.beginWriteData(3, 2, 1.0f, 1.0f));
        const float sample[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // Samples are accepted strictly in sequence from 0. A refused one leaves the writer
        // usable, as the next calls show.
        EXPECT_FALSE(out.writeSample(1, sample)); // not the next one
        ASSERT_TRUE(out.writeSample(0, sample));
        ASSERT_TRUE(out.writeSample(1, sample));
        EXPECT_FALSE(out.writeSample(2, sample)); // past the announced count
        ASSERT_TRUE(out.endWriteData());
    }
    const std::vector<unsigned char> b = cachetest::readAll(path);
    // Two samples of three points with three floats each are 2 * 3 * 3 * 4 = 72 bytes after the
    // header.
    ASSERT_EQ(b.size(), 32u + 72u);
    EXPECT_EQ(std::memcmp(b.data(), "POINTCACHE2\0", 12), 0);
    EXPECT_EQ(int32At(b, 12), 1);
    EXPECT_EQ(int32At(b, 16), 3);
    EXPECT_EQ(floatAt(b, 20), 1.0f);
    EXPECT_EQ(floatAt(b, 24), 1.0f);
    EXPECT_EQ(int32At(b, 28), 2);
    // Skips the header (32), the first sample (36) and eight floats of the second (32), which
    // lands on its ninth float.
    EXPECT_EQ(floatAt(b, 32 + 36 + 32), 9.0f);

    awPointCache2IO in;
    ASSERT_TRUE(in.initialize(path.c_str(), awPointCache2IO::kRead));
    float read[12] = {};
    // The count must match the file's points. A wrong one fails the read but comes back corrected
    // to 3, and the next call succeeds with it.
    unsigned count = 10;
    EXPECT_FALSE(in.readSample(0, read, count));
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(in.readSample(1, read, count));
    EXPECT_EQ(read[4], 5.0f);
    EXPECT_FALSE(in.readSample(2, read, count));
}

TEST(AwPointCache2, WriterStoppingEarlyAnnouncesWhatItHolds)
{
    cachetest::Folder folder;
    const std::string path = folder + "a.pc2";
    // An older file stands at the target, so the test also shows that a finished write replaces
    // it.
    cachetest::writeAll(path, {'o', 'l', 'd'});
    {
        awPointCache2IO out;
        ASSERT_TRUE(out.initialize(path.c_str(), awPointCache2IO::kWrite));
        // Five samples are announced, but the scope ends after two. The destructor then has to
        // complete the file without endWriteData.
        ASSERT_TRUE(out.beginWriteData(1, 5, 0.0f, 1.0f));
        const float p[3] = {1, 2, 3};
        ASSERT_TRUE(out.writeSample(0, p));
        ASSERT_TRUE(out.writeSample(1, p));
    } // destroyed after two of five samples
    const std::vector<unsigned char> b = cachetest::readAll(path);
    ASSERT_EQ(b.size(), 32u + 24u);
    // The header first said 5. It is corrected to 2, so a reader does not look for samples that
    // were never written.
    EXPECT_EQ(int32At(b, 28), 2);
    // A write given up leaves the old file as it was.
    {
        awPointCache2IO out;
        ASSERT_TRUE(out.initialize(path.c_str(), awPointCache2IO::kWrite));
        ASSERT_TRUE(out.beginWriteData(1, 1, 0.0f, 1.0f));
        out.abandon();
    }
    // Still 32 + 24 bytes, the file of the previous block. The abandoned one would have been
    // smaller.
    EXPECT_EQ(cachetest::readAll(path).size(), 56u);
    awPointCache2IO refused;
    ASSERT_TRUE(refused.initialize((folder + "b.pc2").c_str(), awPointCache2IO::kWrite));
    // A rate of zero and a negative number of points are refused before a header is written, which
    // is why the end that follows has nothing to keep.
    EXPECT_FALSE(refused.beginWriteData(1, 1, 0.0f, 0.0f));
    EXPECT_FALSE(refused.beginWriteData(-1, 1, 0.0f, 1.0f));
    EXPECT_FALSE(refused.endWriteData()) << "a file without its header is not kept";
    EXPECT_FALSE(std::filesystem::exists(folder + "b.pc2"));
}

TEST(AwPointCache2, RefusesBadHeaders)
{
    cachetest::Folder folder;
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        bool ok;
    };
    std::vector<unsigned char> good = pc2Header(1, 2, 0.0f, 1.0f, 1);
    // Two points in one sample need 2 * 3 * 4 = 24 bytes after the header.
    good.resize(32 + 24, 0);
    std::vector<unsigned char> lastByte = good;
    lastByte[11] = 'X'; // only eleven characters decide
    std::vector<unsigned char> signature = good;
    signature[3] = 'x';
    // Only the header, with no sample behind it. It still opens below, so the header-only cases in
    // the table are refused for their fields and not for their missing data.
    std::vector<unsigned char> tooFew = pc2Header(1, 1000000, 0.0f, 1.0f, 1);
    const Case cases[] = {
        {"good", good, true},
        {"twelfth byte", lastByte, true},
        {"signature", signature, false},
        {"version 2", pc2Header(2, 2, 0.0f, 1.0f, 1), false},
        {"no points", pc2Header(1, 0, 0.0f, 1.0f, 1), false},
        {"rate 0", pc2Header(1, 2, 0.0f, 0.0f, 1), false},
        {"no samples", pc2Header(1, 2, 0.0f, 1.0f, 0), false},
        {"short", std::vector<unsigned char>(good.begin(), good.begin() + 20), false},
    };
    for (const Case& k : cases)
    {
        cachetest::writeAll(folder + "h.pc2", k.bytes);
        awPointCache2IO in;
        EXPECT_EQ(in.initialize((folder + "h.pc2").c_str(), awPointCache2IO::kRead), k.ok) << k.what;
    }
    // A header announcing more than the file holds reads nothing past it.
    cachetest::writeAll(folder + "t.pc2", tooFew);
    awPointCache2IO in;
    ASSERT_TRUE(in.initialize((folder + "t.pc2").c_str(), awPointCache2IO::kRead));
    EXPECT_FALSE(in.holdsSample(0));
    // Equal to the announced number, so the count cannot be the reason for the refusal. What
    // remains is the file's length: a sample would need 12,000,000 bytes.
    unsigned count = 1000000;
    std::vector<float> buffer(3);
    EXPECT_FALSE(in.readSample(0, buffer.data(), count));
}

TEST(AwCacheConvert, MayaCacheToPC2)
{
    cachetest::Folder folder;
    // A channel from tick 250 at 250 ticks per frame, sampled every frame.
    {
        awCacheFileInterface out;
        ASSERT_TRUE(out.initFileWrite(folder.path.c_str(), "b", awCacheFileInterface::kOneFile, "mcx", 250));
        unsigned index = 0;
        // Three channels, of which just the first holds three components per element. The other
        // two are there to be refused.
        ASSERT_TRUE(out.addChannel("pts", "positions", awCacheData::kDoubleVectorArray, index));
        ASSERT_TRUE(out.addChannel("ints", "ids", awCacheData::kInt32Array, index));
        ASSERT_TRUE(out.addChannel("flat", "weights", awCacheData::kFloatArray, index));
        for (const int t : {250, 500, 750})
        {
            const double p[6] = {t / 250.0, 0, 0, 0, 0, -1};
            const int ids[2] = {1, 2};
            const float w[2] = {1, 2};
            ASSERT_TRUE(out.beginWriteAtTime(t));
            ASSERT_TRUE(out.addArrayData(0, t, const_cast<double*>(p), 2));
            ASSERT_TRUE(out.addArrayData(1, t, const_cast<int*>(ids), 2));
            ASSERT_TRUE(out.addArrayData(2, t, const_cast<float*>(w), 2));
            ASSERT_TRUE(out.endWriteAtTime());
        }
        ASSERT_TRUE(out.endFileWrite());
    }
    const std::string pc2 = folder + "b.pc2";
    // The step of 200 is not used for a regular channel, which keeps its own spacing. Otherwise
    // the rate would be 200 / 250 = 0.8 and the last sample would be taken at 650 instead of 750.
    ASSERT_TRUE(awCacheFileInterface::convertToPc2(pc2.c_str(), folder.path.c_str(), "b", 0, 200));
    std::vector<unsigned char> bytes = cachetest::readAll(pc2);
    ASSERT_EQ(bytes.size(), 32u + 3 * 24);
    EXPECT_EQ(int32At(bytes, 16), 2);
    EXPECT_EQ(floatAt(bytes, 20), 1.0f); // start frame = 250 / 250
    EXPECT_EQ(floatAt(bytes, 24), 1.0f);
    EXPECT_EQ(int32At(bytes, 28), 3);
    // The first float of the third sample, 750 / 250 = 3. The one 20 bytes further on is the
    // sixth, the z of the second point, narrowed from double.
    EXPECT_EQ(floatAt(bytes, 32 + 2 * 24), 3.0f);
    EXPECT_EQ(floatAt(bytes, 32 + 2 * 24 + 20), -1.0f);
    // Channels that cannot fill a PC2 sample, a channel past the end and a missing
    // cache are refused before any file is made, and an old file stays as it was.
    cachetest::writeAll(folder + "keep.pc2", {'k'});
    // Channel 1 holds integers, channel 2 single floats, and channel 3 does not exist.
    for (const unsigned channel : {1u, 2u, 3u})
        EXPECT_FALSE(awCacheFileInterface::convertToPc2((folder + "keep.pc2").c_str(), folder.path.c_str(), "b",
                                                        channel, 200));
    EXPECT_FALSE(awCacheFileInterface::convertToPc2((folder + "x.pc2").c_str(), folder.path.c_str(), "missing", 0, 200));
    EXPECT_EQ(cachetest::readAll(folder + "keep.pc2").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder + "x.pc2"));
}

TEST(AwCacheConvert, IrregularChannelsAreSampledEveryFrame)
{
    cachetest::Folder folder;
    {
        awCacheFileInterface out;
        ASSERT_TRUE(out.initFileWrite(folder.path.c_str(), "b", awCacheFileInterface::kOneFilePerFrame, "mcc", 250));
        unsigned index = 0;
        ASSERT_TRUE(out.addChannel("pts", "positions", awCacheData::kFloatVectorArray, index));
        // Gaps of 250 and 750 make the channel irregular, so the conversion has to choose its own
        // times. The value equals the time, which makes the expected results easy to read.
        for (const int t : {0, 250, 1000})
        {
            const float p[3] = {float(t), 0, 0};
            ASSERT_TRUE(out.beginWriteAtTime(t));
            ASSERT_TRUE(out.addArrayData(0, t, const_cast<float*>(p), 1));
            ASSERT_TRUE(out.endWriteAtTime());
        }
        ASSERT_TRUE(out.endFileWrite());
    }
    const std::string pc2 = folder + "b.pc2";
    ASSERT_TRUE(awCacheFileInterface::convertToPc2(pc2.c_str(), folder.path.c_str(), "b", 0, 200));
    const std::vector<unsigned char> bytes = cachetest::readAll(pc2);
    // From 0 to 1000 in steps of 200 there are 1000 / 200 + 1 = 6 samples, the end included, each
    // of one point in 12 bytes.
    ASSERT_EQ(bytes.size(), 32u + 6 * 12); // 0, 200, 400, 600, 800, 1000
    EXPECT_EQ(int32At(bytes, 28), 6);
    EXPECT_EQ(floatAt(bytes, 24), 0.8f); // 200 of the cache's 250 ticks per frame
    // 400, for example, lies 150 of 750 ticks after 250, so it comes out as 250 + 0.2 * 750 = 400.
    const float expected[] = {0, 200, 400, 600, 800, 1000}; // interpolated between 250 and 1000
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(floatAt(bytes, 32 + 12 * i), expected[i]) << i;
    // A step of 0 ticks would never reach the end.
    EXPECT_FALSE(awCacheFileInterface::convertToPc2((folder + "z.pc2").c_str(), folder.path.c_str(), "b", 0, 0));
    EXPECT_FALSE(std::filesystem::exists(folder + "z.pc2"));
}

TEST(AwCacheConvert, PC2ToMayaCache)
{
    cachetest::Folder folder;
    {
        awPointCache2IO out;
        ASSERT_TRUE(out.initialize((folder + "anim.pc2").c_str(), awPointCache2IO::kWrite));
        // Start frame 1 and one frame per sample: sample i belongs to frame 1 + i.
        ASSERT_TRUE(out.beginWriteData(2, 3, 1.0f, 1.0f));
        for (int i = 0; i < 3; ++i)
        {
            const float p[6] = {float(i), 1, 2, 3, 4, 5};
            ASSERT_TRUE(out.writeSample(i, p));
        }
        ASSERT_TRUE(out.endWriteData());
    }
    // The last argument is the ticks per frame of the new cache, and it turns the PC2 frames into
    // times.
    ASSERT_TRUE(awCacheFileInterface::convertFromPc2((folder + "anim.pc2").c_str(), folder.path.c_str(), "anim",
                                                     awCacheFileInterface::kOneFile, "mcc", 200));
    awCacheFileInterface in;
    ASSERT_TRUE(in.initFileRead("anim", folder.path.c_str()));
    char* name = nullptr;
    ASSERT_TRUE(in.channelName(0, &name));
    EXPECT_STREQ(name, "anim");
    // The name was allocated for the caller, who has to free it.
    std::free(name);
    for (unsigned i = 0; i < 3; ++i)
    {
        int t = 0;
        ASSERT_TRUE(in.getDataTime(0, i, t));
        // Frame 1 + i at 200 ticks per frame gives 200, 400 and 600.
        EXPECT_EQ(t, 200 * int(i + 1));
        // The buffer is made of doubles, so the test expects the PC2 floats to be stored as double
        // vectors. The count of 2 means points, which fill all six values.
        double values[6] = {};
        void* buffer = values;
        unsigned count = 2;
        ASSERT_TRUE(in.getArrayDataAtTime(0, t, buffer, count));
        EXPECT_EQ(values[0], double(i));
        EXPECT_EQ(values[5], 5.0);
    }
}
