// Channels: the time model (regular grid turning irregular, previous and next
// times) and the memory store.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "components/aw/awCache/awcachechannel.h"

namespace
{
// Adds the times in the order given, which lets tests check that order does not matter. The caller
// owns the returned channel; the tests put it in a unique_ptr.
awCacheChannel* channelWithTimes(std::initializer_list<int> times, awCacheData::awCacheDataType type = awCacheData::kFloatVectorArray)
{
    auto* c = new awCacheChannel(awString::IString("shape"), awString::IString("positions"), type);
    for (const int t : times)
        c->addDataTime(t);
    return c;
}
} // namespace

TEST(AwCacheChannel, RegularGridTurnsIrregularOffTheGrid)
{
    std::unique_ptr<awCacheChannel> c(channelWithTimes({0, 250, 500}));
    EXPECT_EQ(c->samplingType(), awCacheChannel::kRegular);
    EXPECT_EQ(c->startTime(), 0);
    EXPECT_EQ(c->endTime(), 500);
    EXPECT_EQ(c->samplingRate(), 250);
    EXPECT_EQ(c->getDataCount(), 3u);
    c->addDataTime(250); // on the grid: nothing changes
    EXPECT_EQ(c->samplingType(), awCacheChannel::kRegular);
    // 375 is not a multiple of 250 away from the start, so the grid has to become an explicit list
    // that keeps the three old times and puts the new one in its sorted place.
    c->addDataTime(375);
    EXPECT_EQ(c->samplingType(), awCacheChannel::kIrregular);
    EXPECT_EQ(c->timeList(), (std::vector<int>{0, 250, 375, 500}));
    EXPECT_EQ(c->getDataCount(), 4u);
    int t = 0;
    // The index follows sorted time, not the order of adding: 375 was added last but is third.
    // Index 4 equals the count and is refused.
    ASSERT_TRUE(c->getDataTime(2, t));
    EXPECT_EQ(t, 375);
    EXPECT_FALSE(c->getDataTime(4, t));

    // A second time earlier than the first becomes the start, and the rate stays positive: 500,
    // not -500.
    std::unique_ptr<awCacheChannel> backwards(channelWithTimes({500, 0}));
    EXPECT_EQ(backwards->startTime(), 0);
    EXPECT_EQ(backwards->endTime(), 500);
    EXPECT_EQ(backwards->samplingRate(), 500);
    // 0 lies one step of 250 before the start, so the grid grows at its front and stays regular.
    std::unique_ptr<awCacheChannel> extended(channelWithTimes({250, 500, 750, 0}));
    EXPECT_EQ(extended->samplingType(), awCacheChannel::kRegular);
    EXPECT_EQ(extended->startTime(), 0);
    EXPECT_EQ(extended->getDataCount(), 4u);
}

TEST(AwCacheChannel, PreviousAndNextTimes)
{
    std::unique_ptr<awCacheChannel> regular(channelWithTimes({0, 250, 500, 750, 1000}));
    std::unique_ptr<awCacheChannel> irregular(channelWithTimes({0, 250, 500, 750, 1000}));
    // One time off the grid switches this channel to the list, so the same questions are put to
    // both ways of storing times.
    irregular->addDataTime(100);
    struct Case
    {
        awCacheChannel* channel;
        int t;
        bool previousFound;
        int previous;
        bool nextFound;
        int next;
    };
    // The neighbours are strict: at 500, which is itself a sample, they are 250 and 750. Beyond
    // the last sample only a previous time exists, and before the first only a next one, so -5
    // finds 0 as its next time.
    const Case cases[] = {
        {regular.get(), 500, true, 250, true, 750},   {regular.get(), 600, true, 500, true, 750},
        {regular.get(), 1000, true, 750, false, 0},   {regular.get(), 1200, true, 1000, false, 0},
        {regular.get(), 0, false, 0, true, 250},      {regular.get(), -5, false, 0, true, 0},
        {irregular.get(), 100, true, 0, true, 250},   {irregular.get(), 101, true, 100, true, 250},
        {irregular.get(), 1000, true, 750, false, 0}, {irregular.get(), 50, true, 0, true, 100},
    };
    for (const Case& k : cases)
    {
        int previous = -1;
        int next = -1;
        EXPECT_EQ(k.channel->getPreviousTime(k.t, previous), k.previousFound) << k.t;
        // When no neighbour is expected, the 0 in the table is a filler and the output is not
        // compared.
        if (k.previousFound)
        {
            EXPECT_EQ(previous, k.previous) << k.t;
        }
        EXPECT_EQ(k.channel->getNextTime(k.t, next), k.nextFound) << k.t;
        if (k.nextFound)
        {
            EXPECT_EQ(next, k.next) << k.t;
        }
    }
    EXPECT_TRUE(regular->hasTime(750));
    EXPECT_FALSE(regular->hasTime(600));
    EXPECT_TRUE(irregular->hasTime(100));
}

TEST(AwCacheChannel, DamagedGridsNeverDivideByZero)
{
    // Only a description can give these; asking them anything must not fault.
    for (const int rate : {0, -250})
    {
        // With a start, an end and a rate of 0 or -250 there is no usable step, so the searches
        // must fail and the count must be 0.
        awCacheChannel c(awString::IString("c"), awString::IString("p"), awCacheData::kDoubleArray);
        c.setStartTime(0);
        c.setEndTime(1000);
        c.setSamplingRate(rate);
        int t = 0;
        EXPECT_FALSE(c.getPreviousTime(500, t));
        EXPECT_FALSE(c.getNextTime(500, t));
        EXPECT_EQ(c.getDataCount(), 0u);
        // Adding a time must work without a usable rate, and it leaves an irregular channel that
        // knows the new time.
        c.addDataTime(300);
        EXPECT_EQ(c.samplingType(), awCacheChannel::kIrregular);
        EXPECT_TRUE(c.hasTime(300));
    }
    awCacheChannel wide(awString::IString("c"), awString::IString("p"), awCacheData::kDoubleArray);
    wide.setStartTime(INT_MIN);
    wide.setEndTime(INT_MAX);
    wide.setSamplingRate(1);
    // The full int range at a step of 1 holds 2^32 times, one more than an unsigned can count, so
    // the result is held at UINT_MAX instead of wrapping to 0.
    EXPECT_EQ(wide.getDataCount(), UINT_MAX);
    int t = 0;
    // The next time is the largest int, so the search has to reach it without overflowing.
    EXPECT_TRUE(wide.getNextTime(INT_MAX - 1, t));
    EXPECT_EQ(t, INT_MAX);
}

TEST(AwCacheChannel, InterpolationDefaultsByType)
{
    const struct
    {
        awCacheData::awCacheDataType type;
        awCacheChannel::awCacheInterpolation interpolation;
    } cases[] = {{awCacheData::kUnknownData, awCacheChannel::kPrevious}, {awCacheData::kDouble, awCacheChannel::kLinear},
                 {awCacheData::kDoubleVectorArray, awCacheChannel::kLinear},
                 {awCacheData::kInt32Array, awCacheChannel::kPrevious}, {awCacheData::kFloatArray, awCacheChannel::kLinear}};
    // Floating-point types blend between samples, while integers and unknown data hold the
    // previous one.
    for (const auto& k : cases)
        EXPECT_EQ(awCacheChannel(awString::IString("c"), awString::IString("p"), k.type).interpolation(),
                  k.interpolation);
}

TEST(AwCacheChannel, MemoryStore)
{
    awCacheChannel c(awString::IString("c"), awString::IString("p"), awCacheData::kFloatArray);
    float first[2] = {1, 2};
    float second[2] = {3, 4};
    ASSERT_TRUE(c.addArrayData(first, 2, true, 250, true));
    // A second store at 250 replaces the first, which is why three calls leave two entries.
    ASSERT_TRUE(c.addArrayData(second, 2, true, 250, true));
    ASSERT_TRUE(c.addArrayData(first, 2, true, 0, true));
    EXPECT_EQ(c.getDataInMemoryCount(), 2u);
    second[0] = 99; // the store holds a copy
    float out[2] = {-1, -1};
    // Room for one value where two are stored is refused as a whole, and the buffer stays
    // untouched.
    EXPECT_FALSE(c.copyArrayDataForTime(out, 1, 250));
    EXPECT_EQ(out[0], -1.0f);
    ASSERT_TRUE(c.copyArrayDataForTime(out, 2, 250));
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 4.0f);
    unsigned long position = 9;
    ASSERT_TRUE(c.hasDataInMemoryAtTime(250, position, true));
    // Time 0 was stored last but sorts ahead of 250, which therefore sits at position 1.
    EXPECT_EQ(position, 1u);
    // The list names the times to keep, so 250 is dropped and 0 survives; an empty list drops
    // everything.
    c.makeRoomInMemoryCache({0});
    EXPECT_FALSE(c.hasDataInMemoryAtTime(250, position, false));
    EXPECT_TRUE(c.hasDataInMemoryAtTime(0, position, false));
    c.makeRoomInMemoryCache({});
    EXPECT_EQ(c.getDataInMemoryCount(), 0u);
    // Emptying the memory store leaves the channel's time range as it was.
    EXPECT_EQ(c.startTime(), 0);
    EXPECT_EQ(c.endTime(), 250);
}
