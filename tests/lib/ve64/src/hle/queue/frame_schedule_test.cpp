/*
 * Checks the arithmetic that decides how many display frames a game frame gets, with which blend
 * weights, at which size and rate, and how much of a workload is drawn. The tests call these
 * functions directly with plain numbers; no queue is set up and no render device is made. The
 * schedule tests drive one stateful object: plan() fixes the frame count of a game frame, then
 * weights() is asked once for each of those frames. The remaining tests mostly walk tables of
 * named cases, and the log tests pass in their own time points instead of reading a clock.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_workload_queue.h"

namespace {

using VE64::FrameSchedule;
using VE64::PerformanceLog;
using VE64::SharedQueueResources;
using VE64::UserConfiguration;
using VE64::WorkloadQueue;

// Frame counts over consecutive game frames, and the weights of every drawn frame.
struct Drawn {
    std::vector<uint32_t> counts;
    // Flat over all game frames: with counts {2, 2, 2} it has six entries, and entries 0 and 1
    // belong to the first game frame.
    std::vector<std::pair<float, float>> weights; // (cur, prev)
};

// Runs game frames that are matched, not paused and have a presented framebuffer, so the counts
// depend on the two rates and on what the schedule carried in from earlier calls.
Drawn drawFrames(FrameSchedule& schedule, uint32_t o, uint32_t l, uint32_t gameFrames) {
    Drawn d;
    for (uint32_t f = 0; f < gameFrames; f++) {
        const uint32_t e = schedule.plan(true, false, o, l, false);
        d.counts.push_back(e);
        for (uint32_t i = 0; i < e; i++) {
            float cur = 0.0f;
            float prev = 0.0f;
            // Takes the same arguments each time, yet moves on by one frame: the position lies in
            // the schedule, so the calls must match the count plan() just returned.
            schedule.weights(false, 0.0f, cur, prev);
            d.weights.emplace_back(cur, prev);
        }
    }
    return d;
}

TEST(FrameSchedule, ThirtyToSixtyDrawsHalfAndWholeFrames) {
    FrameSchedule schedule;
    const Drawn d = drawFrames(schedule, 30, 60, 3);
    EXPECT_EQ(d.counts, (std::vector<uint32_t>{2, 2, 2}));
    // One step covers the two frames of a game frame. The prev weight of the second, 0.5, is the
    // cur weight of the first.
    for (size_t i = 0; i < d.weights.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(d.weights[i].first, 0.5f);
        EXPECT_FLOAT_EQ(d.weights[i].second, 0.0f);
        EXPECT_FLOAT_EQ(d.weights[i + 1].first, 1.0f);
        EXPECT_FLOAT_EQ(d.weights[i + 1].second, 0.5f);
    }
    EXPECT_FLOAT_EQ(schedule.deltaTime(), 1.0f / 60.0f);
}

TEST(FrameSchedule, RemaindersCarryOverBetweenGameFrames) {
    FrameSchedule schedule;
    // 144 / 20 is 7 with 4 left over. The rest grows to 4, 8, 12 and 16, and the fifth frame has
    // 16 + 144 = 160, which gives 8.
    EXPECT_EQ(drawFrames(schedule, 20, 144, 5).counts, (std::vector<uint32_t>{7, 7, 7, 7, 8}));
}

TEST(FrameSchedule, ARateChangeStartsTheAccumulatorsAgain) {
    FrameSchedule schedule;
    drawFrames(schedule, 20, 144, 4);
    // Without the reset the remainder of 16 would give the first 30 fps frame 5 frames.
    EXPECT_EQ(drawFrames(schedule, 30, 144, 1).counts, (std::vector<uint32_t>{4}));
    drawFrames(schedule, 30, 144, 3);
    // The count alone would not show the reset: four frames from 30 to 144 leave 576 - 19 * 30 =
    // 6, and 126 / 30 is 4 as well. Hence the check of Q.
    EXPECT_EQ(drawFrames(schedule, 30, 120, 1).counts, (std::vector<uint32_t>{4}));
    EXPECT_EQ(schedule.Q, 120);
}

TEST(FrameSchedule, PlainFramesWhenNothingIsInterpolated) {
    const struct {
        const char* name;
        bool matched;
        bool paused;
        uint32_t o;
        uint32_t l;
        bool keyEmpty;
        bool clears;
    } cases[] = {
        {"target not above the game rate", true, false, 60, 60, false, true},
        {"game rate 0", true, false, 0, 60, false, true},
        {"paused", true, true, 30, 60, false, true},
        {"no presented framebuffer", true, false, 30, 60, true, true},
        {"not matched keeps the accumulators", false, false, 30, 60, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSchedule schedule;
        // Leaves state from another pair of rates behind, so that clearing it and keeping it can
        // be told apart below.
        drawFrames(schedule, 20, 144, 2);
        EXPECT_EQ(schedule.plan(c.matched, c.paused, c.o, c.l, c.keyEmpty), 1u);
        EXPECT_FALSE(schedule.interpolating);
        // Tests both directions: where the case does not clear, at least one of the two must still
        // be non-zero.
        EXPECT_EQ(schedule.Q == 0 && schedule.D == 0, c.clears);
        float cur = 0.0f;
        float prev = 0.0f;
        schedule.weights(c.paused, 0.25f, cur, prev);
        EXPECT_FLOAT_EQ(cur, c.paused ? 0.25f : 1.0f);
        EXPECT_FLOAT_EQ(prev, c.paused ? 0.75f : 0.0f);
    }
}

TEST(FrameSchedule, ADroppedFrameIsTakenFromTheNextInterpolatedGameFrame) {
    FrameSchedule schedule;
    drawFrames(schedule, 30, 60, 1);
    // The flag works once: the next plan gives one frame less, 1 instead of 2, and clears it.
    schedule.frameDrop = true;
    EXPECT_EQ(drawFrames(schedule, 30, 60, 1).counts, (std::vector<uint32_t>{1}));
    EXPECT_FALSE(schedule.frameDrop);
    // The dropped frame counted as drawn: the frame shown is the game frame itself.
    EXPECT_EQ(drawFrames(schedule, 30, 60, 1).counts, (std::vector<uint32_t>{2}));
}

TEST(WorkloadConfiguration, SizesAndRatesFollowTheUserSettings) {
    using R = UserConfiguration::Resolution;
    using A = UserConfiguration::AspectRatio;
    using Rate = UserConfiguration::RefreshRate;
    // In each row scaleX is scaleY * target / source. The 40-row VI keeps its aspect of 320 / 40 =
    // 8, but its scale is 720 / 60 = 12; 721 / 240 is just over 3 and becomes 4. The original rate
    // gives a target rate of 0, whatever the display runs at.
    const struct {
        const char* name;
        uint32_t viWidth, viHeight;
        uint32_t swapWidth, swapHeight, swapRate;
        R resolution;
        A aspect;
        Rate rate;
        int32_t rateTarget;
        float source, target, scaleX, scaleY;
        uint32_t targetRate;
    } cases[] = {
        {"no VI height: 4:3 and integer scale from 240", 320, 0, 960, 720, 60, R::WindowIntegerScale, A::Original,
         Rate::Original, 60, 4.0f / 3.0f, 4.0f / 3.0f, 3.0f, 3.0f, 0},
        {"a 40-row VI counts as 60 rows", 320, 40, 960, 720, 60, R::WindowIntegerScale, A::Original, Rate::Original, 60,
         8.0f, 8.0f, 12.0f, 12.0f, 0},
        {"integer scale rounds up", 320, 240, 1280, 721, 60, R::WindowIntegerScale, A::Original, Rate::Display, 60,
         4.0f / 3.0f, 4.0f / 3.0f, 4.0f, 4.0f, 60},
        {"expand takes the wider window", 320, 240, 1920, 1080, 144, R::Original, A::Expand, Rate::Manual, 120,
         4.0f / 3.0f, 16.0f / 9.0f, 4.0f / 3.0f, 1.0f, 120},
        {"manual rate is lowered to the display's", 320, 240, 0, 0, 50, R::Manual, A::Expand, Rate::Manual, 120,
         4.0f / 3.0f, 4.0f / 3.0f, 2.0f, 2.0f, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedQueueResources shared;
        shared.swapChainWidth = c.swapWidth;
        shared.swapChainHeight = c.swapHeight;
        shared.swapChainRate = c.swapRate;
        shared.userConfig.resolution = c.resolution;
        // Set for every case, but only the manual resolution takes its scale from it.
        shared.userConfig.resolutionMultiplier = 2.0;
        shared.userConfig.aspectRatio = c.aspect;
        shared.userConfig.refreshRate = c.rate;
        shared.userConfig.refreshRateTarget = c.rateTarget;
        const VE64::WorkloadConfiguration w =
            WorkloadQueue::computeConfiguration(hlslpp::uint2(c.viWidth, c.viHeight), shared);
        EXPECT_FLOAT_EQ(w.aspectRatioSource, c.source);
        EXPECT_FLOAT_EQ(w.aspectRatioTarget, c.target);
        EXPECT_FLOAT_EQ(float(w.resolutionScale.x), c.scaleX);
        EXPECT_FLOAT_EQ(float(w.resolutionScale.y), c.scaleY);
        EXPECT_EQ(w.targetRate, c.targetRate);
    }
}

TEST(PairTargets, TallFramesAreDrawnAtHalfTheScale) {
    // The limit is inclusive: row 360 halves the scale, row 359 does not. A scale under 2 is left
    // alone, and the downsample multiplier halves with the scale but stays at least 1.
    const struct {
        const char* name;
        float scale;
        int32_t downsample;
        uint32_t viHeight, fbHeight;
        float expectedScale;
        int32_t expectedDownsample;
    } cases[] = {
        {"reaching row 360 of a 240-row VI", 2.0f, 1, 240, 360, 1.0f, 1},
        {"downsampling halves too", 4.0f, 4, 240, 480, 2.0f, 2},
        {"one row short", 2.0f, 4, 240, 359, 2.0f, 4},
        {"scale under 2", 1.5f, 1, 240, 480, 1.5f, 1},
        {"without a VI height the limit is 360", 2.0f, 2, 0, 360, 1.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VE64::PairScale s =
            VE64::tallFrameScale(hlslpp::float2(c.scale, c.scale), c.downsample, c.viHeight, c.fbHeight);
        EXPECT_FLOAT_EQ(float(s.scale.x), c.expectedScale);
        EXPECT_FLOAT_EQ(float(s.scale.y), c.expectedScale);
        EXPECT_EQ(s.downsampleMultiplier, c.expectedDownsample);
    }
}

TEST(PairTargets, DeveloperLimitsCountPairsAndCallsInOrder) {
    // A negative setting means no limit. Others are the index of the last pair drawn, so 0 still
    // draws one pair, and 7 is cut to the 3 that exist.
    EXPECT_EQ(VE64::framebufferPairLimit(-1, 3), 3u);
    EXPECT_EQ(VE64::framebufferPairLimit(0, 3), 1u);
    EXPECT_EQ(VE64::framebufferPairLimit(7, 3), 3u);
    // Three pairs of 4 calls with a call limit of 5: 4, then 2, then none.
    const uint32_t pairCalls[] = {4, 4, 4};
    std::vector<uint32_t> drawn;
    uint32_t earlier = 0;
    for (uint32_t calls : pairCalls) {
        // The call limit is an index too: 5 lets calls 0 to 5 through, six in all, of which the
        // second pair gets 6 - 4 = 2.
        drawn.push_back(VE64::pairGameCallLimit(5, 12, earlier, calls));
        earlier += calls;
    }
    EXPECT_EQ(drawn, (std::vector<uint32_t>{4, 2, 0}));
    EXPECT_EQ(VE64::pairGameCallLimit(-1, 12, 8, 4), 4u);
}

TEST(PerformanceLog, PrintsOncePerSecondWithAverages) {
    PerformanceLog log;
    const VE64::TimePoint start{std::chrono::seconds(100)};
    std::optional<std::string> line;
    for (int i = 0; i < 60; i++) {
        // Spreads 60 frames over exactly one second: frame 58 falls at 983050 microseconds and
        // prints nothing, frame 59 at 1000000 prints. The second runs from the first frame added,
        // not from the clock's zero.
        line = log.add(4.0, 2, 300, start + std::chrono::microseconds(1000000 * i / 59));
        if (i < 59) {
            ASSERT_FALSE(line.has_value()) << i;
        }
    }
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "[VE64 PERF] frames=60 gpu_avg=4.00 ms gpu_max=4.00 ms fbPairs_avg=2.0 calls_avg=300.0\n");
    // Printing starts a new count, and the frame that caused the line is already in its 60.
    EXPECT_EQ(log.frames, 0u);
}

TEST(PerformanceLog, SlowFramesAreThoseOverTwentyMilliseconds) {
    EXPECT_EQ(PerformanceLog::slowFrame(25.0, 2, 300).value_or(""), "[VE64] GPU frame 25.0 ms, fbPairs=2, calls=300\n");
    // The bound is exclusive: a frame of exactly 20 ms is not reported.
    EXPECT_FALSE(PerformanceLog::slowFrame(20.0, 2, 300).has_value());
}

} // namespace
