// The cache object: opening, writing, reading and closing both formats with
// their statuses, the pointer-returning reads, conversions; the cached effect and
// the deformer's channel types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezcachedeffect.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"

using namespace diviva;

namespace
{
// 141120000 / 30 divides evenly to 4704000, so multiples of it land exactly on frames.
constexpr long long kFrame30 = 141120000 / 30; // one frame at 30 fps in DezTime ticks

// Gives each test its own manager and temporary folder, so files of one test cannot meet those of
// another. The destructor destroys the manager before it removes the folder.
struct CacheTest : ::testing::Test
{
    DezManager* manager = DezManager::Create();
    std::string folder;
    CacheTest()
    {
        // mkdtemp overwrites the six trailing X characters in place, so it needs a writable buffer
        // rather than a literal. It returns null on failure, which leaves folder empty.
        std::string patternText = ::testing::TempDir() + "dezcachetestXXXXXX";
        char* pattern = patternText.data();
        const char* made = mkdtemp(pattern);
        folder = made ? made : "";
    }
    ~CacheTest() override
    {
        manager->Destroy();
        std::filesystem::remove_all(folder);
    }
    std::string Path(const char* name) const { return folder + "/" + name; }
    // Without a relative name the absolute path serves as both names; tests of the file lookup
    // pass a different one.
    DezCache* Cache(const char* file, DezCache::EFileFormat format, const char* relative = nullptr)
    {
        DezCache* cache = DezCache::Create(manager, "cache");
        cache->SetCacheFileName(relative ? relative : Path(file).c_str(), Path(file).c_str());
        cache->SetCacheFileFormat(format);
        return cache;
    }
    // A Maya cache of one channel of two float triples at frames 0, 1, 2 (30 fps).
    void WriteMaya(const char* file, DezCache::EMCFileCount layout = DezCache::eMCOneFile)
    {
        DezCache* out = Cache(file, DezCache::eMayaCache);
        // A failed ASSERT returns from this helper alone, so the calling test still runs on after
        // it.
        ASSERT_TRUE(out->OpenFileForWrite(layout, 30.0, "pts", DezCache::eMCX, DezCache::eFloatVectorArray,
                                          "positions"));
        for (int f = 0; f < 3; ++f)
        {
            // The first float of a sample is its frame number, so a value read back tells which
            // time it came from. The count of 2 passed to Write is in triples, not floats.
            float values[6] = {float(f), 1, 2, 3, 4, 5};
            DezTime t(kFrame30 * f);
            ASSERT_TRUE(out->Write(0, t, values, 2));
        }
        // The XML description is written on closing; a cache destroyed while open leaves just its
        // data file, as WritingRules checks.
        ASSERT_TRUE(out->CloseFile());
        out->Destroy();
    }
};
} // namespace

TEST_F(CacheTest, MayaCacheWrittenAndReadBack)
{
    WriteMaya("b.xml");
    EXPECT_TRUE(std::filesystem::exists(Path("b.mcx")));
    std::ifstream description(Path("b.xml"));
    const std::string text((std::istreambuf_iterator<char>(description)), std::istreambuf_iterator<char>());
    // 200 units a frame at 30 fps means the description counts 6000 units a second, unlike the
    // 4704000 ticks a frame of DezTime.
    EXPECT_NE(text.find("TimePerFrame=\"200\""), std::string::npos);

    DezCache* in = Cache("b.xml", DezCache::eMayaCache);
    DezStatus status;
    ASSERT_TRUE(in->OpenFileForRead(&status)) << status.GetErrorString();
    // Opening for reading again while already open for reading succeeds, but a switch to writing
    // is refused until the cache is closed.
    EXPECT_TRUE(in->OpenFileForRead());
    EXPECT_FALSE(in->OpenFileForWrite(DezCache::eMCOneFile, 30.0, nullptr, DezCache::eMCX, DezCache::eFloatVectorArray,
                                      nullptr));
    EXPECT_EQ(in->GetChannelCount(), 1);
    EXPECT_EQ(in->GetSamplingFrameRate(), 30.0);
    EXPECT_EQ(in->GetCacheTimePerFrame().Get(), kFrame30);
    EXPECT_EQ(in->GetChannelIndex("pts"), 0);
    EXPECT_EQ(in->GetChannelIndex("none"), -1);
    // A null or empty name stands for the first channel, whereas an unknown name gives -1.
    EXPECT_EQ(in->GetChannelIndex(nullptr), 0);
    EXPECT_EQ(in->GetChannelIndex(""), 0);
    DezString interpretation;
    ASSERT_TRUE(in->GetChannelInterpretation(0, interpretation, &status));
    EXPECT_STREQ(interpretation.Buffer(), "positions");
    EXPECT_FALSE(in->GetChannelInterpretation(5, interpretation, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eIndexOutOfRange);
    DezTime rate;
    ASSERT_TRUE(in->GetChannelSamplingRate(0, rate));
    EXPECT_EQ(rate.Get(), kFrame30);
    DezTime start, end;
    ASSERT_TRUE(in->GetAnimationRange(0, start, end));
    // The last of the three samples is at frame 2, so the range ends at 2 * 4704000 = 9408000
    // ticks.
    EXPECT_EQ(end.Get(), 2 * kFrame30);
    unsigned int points = 0;
    ASSERT_TRUE(in->GetChannelPointCount(0, DezTime(kFrame30), points));
    EXPECT_EQ(points, 2u);
    // Frame 5 lies past the last sample at frame 2, and the point count is refused rather than
    // taken from the nearest sample.
    EXPECT_FALSE(in->GetChannelPointCount(0, DezTime(5 * kFrame30), points, &status));
    EXPECT_STREQ(status.GetErrorString(), "Specified time is out of range");
    EXPECT_EQ(in->GetCacheDataFileCount(), 1);
    DezString relative, absolute;
    ASSERT_TRUE(in->GetCacheDataFileName(0, relative, absolute));
    EXPECT_EQ(std::string(absolute.Buffer()), Path("b.mcx"));
    EXPECT_FALSE(in->GetCacheDataFileName(1, relative, absolute, &status));
    EXPECT_STREQ(status.GetErrorString(), "The file index is invalid");

    // Reads in every width: stored samples and one between frames.
    DezTime t(kFrame30 / 2 + kFrame30);
    // t is 2352000 + 4704000 = 7056000 ticks, or frame 1.5. The first value is 1 at frame 1 and 2
    // at frame 2, so interpolation gives 1.5, here widened from the stored floats to doubles.
    double wide[6] = {};
    ASSERT_TRUE(in->Read(0, t, wide, 2, &status)) << status.GetErrorString();
    EXPECT_DOUBLE_EQ(wide[0], 1.5);
    int ints[6] = {};
    // Float data converts to double but not to int, so the integer read of the same channel fails.
    EXPECT_FALSE(in->Read(0, t, ints, 2, &status));
    float* data = nullptr;
    unsigned int length = 0;
    // This form sets the pointer itself instead of filling the caller's array, and length counts
    // single floats: two triples make 6.
    ASSERT_TRUE(in->Read(&data, length, DezTime(2 * kFrame30), 0));
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(data[0], 2.0f);
    EXPECT_TRUE(in->CloseFile());
    EXPECT_FALSE(in->IsOpen());
}

TEST_F(CacheTest, OpeningFailures)
{
    DezStatus status;
    // Each row has one reason to fail: the rows about the format use a valid rate of 30, so the
    // message must come from the format check.
    struct Case
    {
        DezCache::EFileFormat format;
        double rate;
        const char* message;
    } cases[] = {{DezCache::eMayaCache, 0.0, "Invalid sampling rate"},
                 {DezCache::eMaxPointCacheV2, -1.0, "Invalid sampling rate"},
                 {DezCache::eMayaCache, 7000.0, "Invalid sampling rate"},
                 {DezCache::eUnknownFileFormat, 30.0, "Invalid/unspecified cache format"},
                 {DezCache::eAlembic, 30.0, "Alembic Cache file write is not supported"}};
    for (const Case& c : cases)
    {
        DezCache* cache = Cache("c.xml", c.format);
        // Point cache files have their own overload, taking start frame, rate, sample count and
        // point count in place of a layout and channel.
        const bool opened = c.format == DezCache::eMaxPointCacheV2
                                ? cache->OpenFileForWrite(0.0, c.rate, 2, 3, &status)
                                : cache->OpenFileForWrite(DezCache::eMCOneFile, c.rate, nullptr, DezCache::eMCX,
                                                          DezCache::eDoubleVectorArray, nullptr, &status);
        EXPECT_FALSE(opened) << c.message;
        EXPECT_STREQ(status.GetErrorString(), c.message);
        cache->Destroy();
    }
    DezCache* missing = Cache("missing.xml", DezCache::eMayaCache, "also/missing.xml");
    EXPECT_FALSE(missing->OpenFileForRead(&status));
    // rfind with position 0 returns 0 just when the text starts with the given prefix. The message
    // goes on after the comma, and that part is left unchecked.
    EXPECT_EQ(std::string(status.GetErrorString()).rfind("Cache file not found: " + Path("missing.xml") + ", ", 0), 0u)
        << status.GetErrorString();
    DezCache* alembic = Cache("a.abc", DezCache::eAlembic);
    EXPECT_FALSE(alembic->OpenFileForRead(&status));
    // The absolute name is missing but the relative one leads to the cache.
    WriteMaya("found.xml");
    DezCache* moved = DezCache::Create(manager, "moved");
    // The relative name comes first and the absolute one second, so the lookup has to fall back
    // from the second to the first.
    moved->SetCacheFileName(Path("found.xml").c_str(), "/nowhere/found.xml");
    moved->SetCacheFileFormat(DezCache::eMayaCache);
    EXPECT_TRUE(moved->OpenFileForRead(&status)) << status.GetErrorString();
    DezCache* never = Cache("n.xml", DezCache::eMayaCache);
    // Closing a cache that was never opened counts as success, so callers need not ask IsOpen
    // first.
    EXPECT_TRUE(never->CloseFile(&status));
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    // Both queries give -1 on a closed cache, but their messages differ in wording and each is
    // compared exactly.
    EXPECT_EQ(never->GetChannelCount(&status), -1);
    EXPECT_STREQ(status.GetErrorString(), "Cache file not opened");
    EXPECT_EQ(never->GetChannelIndex("x", &status), -1);
    EXPECT_STREQ(status.GetErrorString(), "Cache file not open!");
}

TEST_F(CacheTest, WritingRules)
{
    DezStatus status;
    DezCache* two = Cache("two.xml", DezCache::eMayaCache);
    ASSERT_TRUE(two->OpenFileForWrite(DezCache::eMCOneFile, 30.0, "a", DezCache::eMCC, DezCache::eDoubleArray, "x"));
    unsigned int index = 0;
    // The channel named on opening takes index 0, so the first one added gets 1.
    ASSERT_TRUE(two->AddChannel("b", DezCache::eInt32Array, "y", index, &status));
    EXPECT_EQ(index, 1u);
    // Channel names must be unique within a cache, and a null name is refused as an invalid
    // parameter.
    EXPECT_FALSE(two->AddChannel("b", DezCache::eInt32Array, "y", index, &status));
    EXPECT_FALSE(two->AddChannel(nullptr, DezCache::eInt32Array, "y", index, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidParameter);
    DezTime t(0);
    double d[2] = {1, 2};
    int n[2] = {3, 4};
    // With two channels, the writes for one time must stand between BeginWriteAt and EndWriteAt.
    // The single-channel caches in these tests write without that pair.
    EXPECT_FALSE(two->Write(0, t, d, 2, &status));
    EXPECT_STREQ(status.GetErrorString(), "BeginWriteAt not called");
    ASSERT_TRUE(two->BeginWriteAt(t, &status));
    EXPECT_TRUE(two->Write(0, t, d, 2, &status));
    // Values must match the channel's declared type on writing; the integers on the next line are
    // accepted at the same index.
    EXPECT_FALSE(two->Write(1, t, d, 2, &status)) << "doubles into an integer channel";
    EXPECT_TRUE(two->Write(1, t, n, 2, &status));
    // The cast selects the double overload, as a bare nullptr could match any of the pointer types
    // Write accepts.
    EXPECT_FALSE(two->Write(0, t, static_cast<double*>(nullptr), 2, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidParameter);
    ASSERT_TRUE(two->EndWriteAt(&status));
    ASSERT_TRUE(two->CloseFile(&status));
    // The eMCC format gives the data file the extension .mc, while eMCX gives .mcx.
    EXPECT_TRUE(std::filesystem::exists(Path("two.mc")));

    // A description that cannot be written makes CloseFile say so.
    std::filesystem::create_directories(Path("dir.xml/keep"));
    // dir.xml is now a directory, so no description file can take that name. The data file has
    // another name, which is why opening and writing still succeed and the error appears on
    // closing.
    DezCache* blocked = Cache("dir.xml", DezCache::eMayaCache);
    ASSERT_TRUE(blocked->OpenFileForWrite(DezCache::eMCOneFile, 30.0, "a", DezCache::eMCX, DezCache::eDoubleArray, "x"));
    ASSERT_TRUE(blocked->Write(0, t, d, 2, &status));
    EXPECT_FALSE(blocked->CloseFile(&status));
    EXPECT_STREQ(status.GetErrorString(), "Error writing sample data");

    // Destroyed while open: the data file is closed, no description is written.
    DezCache* dropped = Cache("dropped.xml", DezCache::eMayaCache);
    ASSERT_TRUE(dropped->OpenFileForWrite(DezCache::eMCOneFile, 30.0, "a", DezCache::eMCX, DezCache::eDoubleArray, "x"));
    ASSERT_TRUE(dropped->Write(0, t, d, 2, &status));
    dropped->Destroy();
    EXPECT_TRUE(std::filesystem::exists(Path("dropped.mcx")));
    EXPECT_FALSE(std::filesystem::exists(Path("dropped.xml")));
}

TEST_F(CacheTest, PC2Files)
{
    DezStatus status;
    DezCache* out = Cache("p.pc2", DezCache::eMaxPointCacheV2);
    // The arguments are start frame 1, 24 fps, 3 samples and 2 points a sample.
    ASSERT_TRUE(out->OpenFileForWrite(1.0, 24.0, 3, 2, &status)) << status.GetErrorString();
    double points[6] = {1, 2, 3, 4, 5, 6};
    // Samples must be written in order from 0; sample 1 is refused here and accepted further down,
    // once sample 0 is in.
    EXPECT_FALSE(out->Write(1u, points, &status));
    EXPECT_STREQ(status.GetErrorString(), "Error writing sample data");
    ASSERT_TRUE(out->Write(0u, points, &status));
    // The sample count can be asked for when the cache is open for reading; during writing it
    // gives 0 and an error status.
    EXPECT_EQ(out->GetSampleCount(&status), 0u);
    EXPECT_STREQ(status.GetErrorString(), "Invalid open flag");
    // This format has a single unnamed channel, so whatever name is asked for leads to index 0.
    EXPECT_EQ(out->GetChannelIndex("anything"), 0);
    DezTime t(0);
    EXPECT_FALSE(out->BeginWriteAt(t, &status));
    EXPECT_STREQ(status.GetErrorString(), "Invalid/unspecified cache format");
    ASSERT_TRUE(out->Write(1u, points, &status));
    ASSERT_TRUE(out->CloseFile(&status)); // stopped after two of three samples
    // A sample takes 2 points * 3 floats * 4 bytes = 24 bytes after a header of 32, so two samples
    // make 80 bytes.
    EXPECT_EQ(std::filesystem::file_size(Path("p.pc2")), 32u + 2 * 24);

    DezCache* in = Cache("p.pc2", DezCache::eMaxPointCacheV2);
    ASSERT_TRUE(in->OpenFileForRead(&status)) << status.GetErrorString();
    // The count read back is the 2 samples stored, not the 3 announced on opening.
    EXPECT_EQ(in->GetSampleCount(), 2u);
    // The result is 6 for two points of three coordinates each, while Read below takes its count
    // in points.
    EXPECT_EQ(in->GetPointCount(), 6u);
    EXPECT_EQ(in->GetFrameStartOffset(), 1.0);
    // The 24 fps given for writing does not come back: a file read again reports a rate of 1.
    EXPECT_EQ(in->GetSamplingFrameRate(), 1.0);
    EXPECT_EQ(in->GetChannelCount(), 1);
    double back[6] = {};
    ASSERT_TRUE(in->Read(1u, back, 2, &status));
    EXPECT_EQ(back[5], 6.0);
    // Asking for 3 points when each sample holds 2 fails instead of filling part of the array.
    EXPECT_FALSE(in->Read(1u, back, 3, &status));
    EXPECT_STREQ(status.GetErrorString(), "Error reading sample data");
    EXPECT_FALSE(in->Read(2u, back, 2, &status));
    float* data = nullptr;
    unsigned int length = 0;
    DezTime frame1;
    // Frame 1 is the start offset given on writing, so it is the earliest time with a sample.
    frame1.SetTime(0, 0, 0, 1);
    ASSERT_TRUE(in->Read(&data, length, frame1, 0));
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(data[0], 1.0f);
    frame1.SetTime(0, 0, 0, 5);
    // A failed read also clears both outputs, which still held the previous result, so no stale
    // pointer or length remains.
    EXPECT_FALSE(in->Read(&data, length, frame1, 0));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST_F(CacheTest, Conversions)
{
    std::filesystem::create_directories(Path("a"));
    WriteMaya("a/b.xml");
    DezCache* maya = Cache("a/b.xml", DezCache::eMayaCache);
    DezStatus status;
    EXPECT_FALSE(maya->ConvertFromMCToPC2(0.0, 0, &status));
    EXPECT_STREQ(status.GetErrorString(), "Invalid sampling rate");
    DezString pc2;
    // With no target the result goes next to the description under the same base name, and pc2
    // receives its full path. Three samples give 32 + 3 * 24 = 104 bytes.
    ASSERT_TRUE(maya->ConvertFromMCToPC2(30.0, 0, &status, &pc2)) << status.GetErrorString();
    EXPECT_EQ(std::string(pc2.Buffer()), Path("a/b.pc2"));
    EXPECT_EQ(std::filesystem::file_size(Path("a/b.pc2")), 32u + 3 * 24);
    // A target given takes the file instead of the description's folder.
    ASSERT_TRUE(maya->ConvertFromMCToPC2(30.0, 0, &status, &pc2, Path("t.pc2").c_str()))
        << status.GetErrorString();
    EXPECT_EQ(std::string(pc2.Buffer()), Path("t.pc2"));
    EXPECT_EQ(std::filesystem::file_size(Path("t.pc2")), 32u + 3 * 24);
    // The second argument is a channel index, and this cache has channel 0 alone.
    EXPECT_FALSE(maya->ConvertFromMCToPC2(30.0, 1, &status));
    EXPECT_STREQ(status.GetErrorString(), "Conversion from MC to PC2 failed");

    DezCache* wrong = Cache("a/b.pc2", DezCache::eMaxPointCacheV2);
    // The source must be a Maya cache. Here the return value alone reports the refusal, as the
    // status stays eSuccess.
    EXPECT_FALSE(wrong->ConvertFromMCToPC2(30.0, 0, &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    // The result takes the name a/b.xml, replacing the one-file description written at the start
    // of the test.
    ASSERT_TRUE(wrong->ConvertFromPC2ToMC(DezCache::eMCOneFilePerFrame, 30.0, DezCache::eMCC, &status))
        << status.GetErrorString();
    EXPECT_TRUE(std::filesystem::exists(Path("a/bFrame0.mc")));
    DezCache* back = Cache("a/b.xml", DezCache::eMayaCache);
    ASSERT_TRUE(back->OpenFileForRead(&status));
    // Starting from the other layout makes sure the value compared below was really set by
    // GetCacheType.
    DezCache::EMCFileCount layout = DezCache::eMCOneFile;
    ASSERT_TRUE(back->GetCacheType(layout));
    EXPECT_EQ(layout, DezCache::eMCOneFilePerFrame);
    // One file per frame means a data file for each of the three samples.
    EXPECT_EQ(back->GetCacheDataFileCount(), 3);
    DezCache* lost = Cache("gone.xml", DezCache::eMayaCache, "gone/too.xml");
    EXPECT_FALSE(lost->ConvertFromMCToPC2(30.0, 0, &status));
    EXPECT_EQ(std::string(status.GetErrorString()).rfind("Cache file not found: ", 0), 0u);
}

TEST_F(CacheTest, CachedEffectAndDeformer)
{
    DezCachedEffect* effect = DezCachedEffect::Create(manager, "fx");
    EXPECT_EQ(effect->GetCategory(), 3);
    // The number itself is compared, so renumbering the attribute types would fail here.
    EXPECT_EQ(effect->GetAttributeType(), 20);
    EXPECT_STREQ(effect->GetTypeName(), "CachedEffect");
    DezCache* first = DezCache::Create(manager, "first");
    DezCache* second = DezCache::Create(manager, "second");
    effect->SetCache(first, DezCachedEffect::eGeneric);
    effect->SetCache(second, DezCachedEffect::eGeneric);
    EXPECT_EQ(effect->GetCache(), second);
    EXPECT_EQ(effect->GetSrcObjectCount<DezCache>(), 1);
    // A null cache still changes the category, from 3 to 1, while the second cache stays
    // connected.
    effect->SetCache(nullptr, static_cast<DezCachedEffect::ECategory>(1));
    EXPECT_EQ(effect->GetCache(), second);
    EXPECT_EQ(effect->GetCategory(), 1);
    DezCachedEffect* copy = DezCachedEffect::Create(manager, "copy");
    copy->Copy(*effect);
    // The copy shares the same cache object with its source; the cache is not duplicated.
    EXPECT_EQ(copy->GetCache(), second);
    EXPECT_EQ(copy->GetCategory(), 1);
    effect->ClearCacheConnections();
    EXPECT_EQ(effect->GetCache(), nullptr);
    DezNode* node = DezNode::Create(manager, "node");
    EXPECT_EQ(node->GetCachedEffect(), nullptr);
    node->SetNodeAttribute(effect);
    // The effect has lost its cache by now, yet the node still returns it, as the lookup checks
    // the attribute's type and class alone.
    EXPECT_EQ(node->GetCachedEffect(), effect);

    DezVertexCacheDeformer* deformer = DezVertexCacheDeformer::Create(manager, "d");
    EXPECT_EQ(deformer->ChannelType.Get(), 0);
    ASSERT_EQ(deformer->ChannelType.GetEnumCount(), 4);
    EXPECT_STREQ(deformer->ChannelType.GetEnumValue(3), "UserDefined");
}
