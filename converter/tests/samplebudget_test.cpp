// The memory and file bounds on sampled animation, checked before a stack is sampled.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "converter/animextract.h"
#include "converter/samplebudget.h"

using namespace diviva;
using namespace scenebridge;

namespace
{

// What one frame of each kind of entry takes grows with the entries and their channels.
TEST(SampleBudget, BytesPerFrameCountEveryEntry)
{
    const long long pose = sample_bytes_per_frame({1, 0, 0, 0});
    EXPECT_GE(pose, static_cast<long long>(sizeof(MyPoseKey)) + 150);
    EXPECT_EQ(sample_bytes_per_frame({3, 0, 0, 0}), 3 * pose);
    EXPECT_GT(sample_bytes_per_frame({0, 1, 40, 0}), sample_bytes_per_frame({0, 1, 4, 0}));
    EXPECT_GT(sample_bytes_per_frame({0, 0, 0, 1}), 0);
    EXPECT_EQ(sample_bytes_per_frame({0, 0, 0, 0}), 0);
    // Counts no real scene holds saturate instead of wrapping.
    EXPECT_EQ(sample_bytes_per_frame({1LL << 62, 0, 0, 0}), std::numeric_limits<long long>::max());
    EXPECT_GT(sample_memory_budget(), 0);
}

// Stacks count against one budget; the stack that passes it is named with its span,
// and what was counted before stays.
TEST(SampleBudget, SpansPastTheMemoryBudgetAreRefusedByName)
{
    const MySampledEntries one{1, 0, 0, 0};
    const long long frame = sample_bytes_per_frame(one);
    const struct
    {
        long long frames;
        long long before;
        bool refused;
    } cases[] = {{10, 0, false}, {100, 0, false}, {101, 0, true}, {50, 50 * frame, false},
                 {51, 50 * frame, true}, {1LL << 40, 0, true}, {0, 0, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frames);
        long long used = c.before;
        if (!c.refused)
        {
            EXPECT_NO_THROW(check_sample_memory("Take 001", c.frames, one, used, 100 * frame));
            EXPECT_EQ(used, c.before + c.frames * frame);
            continue;
        }
        try
        {
            check_sample_memory("Take 001", c.frames, one, used, 100 * frame);
            ADD_FAILURE() << "not refused";
        }
        catch (const MyAnimationTooLarge& failure)
        {
            const std::string expected = "the sampled animation of stack \"Take 001\": " + std::to_string(c.frames) +
                                         " frames of 1 node take at least ";
            EXPECT_EQ(std::string(failure.what()).rfind(expected, 0), 0u) << failure.what();
            EXPECT_NE(std::string(failure.what()).find(" bytes of a quarter of the memory the program may use"),
                      std::string::npos);
        }
        EXPECT_EQ(used, c.before);
    }
}

// Many samples from a small file are named on standard error; a large file, or few
// samples, or a file of unknown size say nothing.
TEST(SampleBudget, ManySamplesFromASmallFileAreNamed)
{
    const struct
    {
        long long sampled;
        long long file_bytes;
        bool noted;
    } cases[] = {{1048660, 1624, true}, {1000000, 1624, false}, {1048660, 1000000, false},
                 {1048660, 999999, true}, {1048660, -1, false}, {1LL << 40, 0, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampled);
        ::testing::internal::CaptureStderr();
        note_many_samples("small.3ds", c.file_bytes, "Take 001", 262165, 4, c.sampled);
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, !c.noted ? std::string()
                                   : "Reading \"small.3ds\": the animation of stack \"Take 001\" samples 262165 frames "
                                     "of 4 nodes (" + std::to_string(c.sampled) + " samples so far) from a file of " +
                                         std::to_string(c.file_bytes) + " bytes.\n");
    }
}

// A span longer than a frame number holds with no key that far out (a span the file
// states) is left unsampled with a word; an ordinary span says nothing.
TEST(SampleBudget, SpansPastTheFrameCounterWithoutAFarKeyAreNoted)
{
    const DezTime period = DezTime(4704000); // one frame at 30 frames a second
    const DezTime far = DezTime(3400000000000000000LL);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(check_frame_counter(nullptr, "in.dez", "Take 001", DezTime(0), far, period));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Reading \"in.dez\": the animation of stack \"Take 001\" spans 0 s to 24092970521.54195 s, more "
              "frames than a frame number holds; it is not sampled.\n");
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(check_frame_counter(nullptr, "in.dez", "Take 001", DezTime(0), DezTime(1000 * 4704000LL),
                                        period));
    EXPECT_NO_THROW(check_frame_counter(nullptr, "in.dez", "Take 001", DezTime(0), far, DezTime(0)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
