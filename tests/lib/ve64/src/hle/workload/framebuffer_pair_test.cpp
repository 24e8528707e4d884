/*
 * Checks what a framebuffer pair learns from the game calls added to it, and how framebuffer
 * storage keeps copies by pair index and address. A projection must be opened with
 * changeProjection before calls are added, since its type decides how they count. Each call then
 * updates the pair's clear, depth and dither state along with its counts. Reset empties pairs and
 * storage logically while their allocations remain for reuse.
 */
#include "hle/ve64_framebuffer_pair.h"

#include <gtest/gtest.h>

namespace {

VE64::GameCall callWith(uint32_t otherModeL, uint32_t otherModeH) {
    VE64::GameCall call;
    call.callDesc.otherMode.L = otherModeL;
    call.callDesc.otherMode.H = otherModeH;
    return call;
}

// These values sit in bits 20-21 of the high mode word, so they can be combined with the dither
// bits 6-7 used below.
constexpr uint32_t Fill = 0x00300000;
constexpr uint32_t OneCycle = 0x00000000;
constexpr uint32_t TwoCycle = 0x00100000;

// Fill calls in a rectangle projection keep the pair clear-only; one other call ends it.
TEST(FramebufferPair, ClearOnlyDepthAndDither) {
    VE64::FramebufferPair pair;
    pair.reset();
    pair.changeProjection(0, VE64::Projection::Rectangle);
    pair.addGameCall(callWith(0, Fill));
    EXPECT_TRUE(pair.clearOnly);
    // 0x30 sets both depth bits, and 0xC0 >> 6 selects dither pattern 3. The fill that follows
    // must not restore clearOnly, and the two fills account for the count of 2 under pattern 0.
    pair.addGameCall(callWith(0x30, OneCycle | 0xC0));
    EXPECT_FALSE(pair.clearOnly);
    pair.addGameCall(callWith(0, Fill));
    EXPECT_FALSE(pair.clearOnly);
    EXPECT_TRUE(pair.depthRead);
    EXPECT_TRUE(pair.depthWrite);
    EXPECT_EQ(pair.ditherPatternCounts[3], 1u);
    EXPECT_EQ(pair.ditherPatternCounts[0], 2u);
    EXPECT_EQ(pair.gameCallCount, 3u);
}

// A call filed from its draw call counts towards the pair as one filed whole.
TEST(FramebufferPair, CallsOfDrawCallsCount) {
    VE64::FramebufferPair pair;
    pair.reset();
    pair.changeProjection(0, VE64::Projection::Rectangle);
    pair.addGameCallOf(callWith(0, Fill).callDesc);
    EXPECT_TRUE(pair.clearOnly);
    pair.addGameCallOf(callWith(0x30, TwoCycle | 0x40).callDesc);
    EXPECT_FALSE(pair.clearOnly);
    EXPECT_TRUE(pair.depthRead);
    EXPECT_TRUE(pair.depthWrite);
    EXPECT_EQ(pair.ditherPatternCounts[1], 1u);
    EXPECT_EQ(pair.ditherPatternCounts[0], 1u);
    EXPECT_EQ(pair.gameCallCount, 2u);
    EXPECT_EQ(pair.projections[0].gameCallCount, 2u);
}

// A fill in a triangle projection is not a clear.
TEST(FramebufferPair, FillOutsideRectangleIsNotAClear) {
    VE64::FramebufferPair pair;
    pair.changeProjection(0, VE64::Projection::Triangle);
    pair.addGameCall(callWith(0, Fill));
    EXPECT_FALSE(pair.clearOnly);
}

// Projections are reused across frames; inProjection looks at the last one only.
TEST(FramebufferPair, ProjectionReuse) {
    VE64::FramebufferPair pair;
    for (int i = 0; i < 3; i++) {
        pair.changeProjection(i, VE64::Projection::Perspective);
    }
    // Leaves a stale count in slot 0, which reopening the slot after the reset has to clear.
    pair.projections[0].addGameCall({});
    pair.reset();
    EXPECT_EQ(pair.changeProjection(5, VE64::Projection::Orthographic), 0u);
    EXPECT_EQ(pair.projections.size(), 3u);
    EXPECT_EQ(pair.projections[0].gameCallCount, 0u);
    EXPECT_TRUE(pair.inProjection(5, VE64::Projection::Orthographic));
    EXPECT_FALSE(pair.inProjection(5, VE64::Projection::Perspective));
    // Neither a discard nor an open projection without calls makes the pair non-empty; a pending
    // end operation does.
    pair.discards.push_back(0x100);
    EXPECT_TRUE(pair.isEmpty());
    pair.endFbOperations.emplace_back();
    EXPECT_FALSE(pair.isEmpty());
}

TEST(FramebufferPair, EarlyPresentCandidate) {
    // Bit 14 (0x4000) is force blend, and the upper half selects the blender inputs. 0x0321 is
    // 0x0C84 shifted right by two, the same selection moved from the first cycle's bits to the
    // second's. That is why 0x03214000 rules the pair out in 2-cycle mode but not in 1-cycle mode.
    const struct {
        const char* name;
        VE64::Projection::Type type;
        uint32_t otherModeL, otherModeH;
        bool candidate;
    } cases[] = {
        {"1-cycle without force blend", VE64::Projection::Rectangle, 0x0C840000, OneCycle, true},
        {"1-cycle force blend, memory alpha", VE64::Projection::Rectangle, 0x0C844000, OneCycle, false},
        {"1-cycle force blend, other blender", VE64::Projection::Rectangle, 0x00004000, OneCycle, true},
        {"2-cycle without force blend blends once", VE64::Projection::Rectangle, 0x03210000, TwoCycle, true},
        {"2-cycle force blend, second cycle", VE64::Projection::Rectangle, 0x03214000, TwoCycle, false},
        {"1-cycle force blend, second pattern ignored", VE64::Projection::Rectangle, 0x03214000, OneCycle, true},
        {"fill", VE64::Projection::Rectangle, 0x0C844000, Fill, true},
        {"triangle projection", VE64::Projection::Triangle, 0x0C844000, OneCycle, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VE64::FramebufferPair pair;
        pair.changeProjection(0, c.type);
        pair.addGameCall(callWith(c.otherModeL, c.otherModeH));
        EXPECT_EQ(pair.earlyPresentCandidate(), c.candidate);
    }
    // A call that disqualifies the pair when alone no longer does so when there are two.
    VE64::FramebufferPair two;
    two.changeProjection(0, VE64::Projection::Rectangle);
    two.addGameCall(callWith(0x0C844000, OneCycle));
    two.addGameCall(callWith(0x0C844000, OneCycle));
    EXPECT_TRUE(two.earlyPresentCandidate());
}

// Storage grows by half again; get takes the last copy at or before the pair index.
TEST(FramebufferStorage, GrowthAndLookup) {
    VE64::FramebufferStorage storage;
    std::vector<uint8_t> data(100, 7);
    const uint32_t a = 0x00200000;
    storage.store(0, a, data.data(), 100);
    EXPECT_EQ(storage.bytes.size(), 150u);
    // 200 bytes are needed and 150 are there, so the buffer grows to 200 * 3 / 2 = 300. The third
    // copy fits exactly; the fourth needs 400 and grows it to 600.
    storage.store(1, a, data.data(), 100);
    EXPECT_EQ(storage.bytes.size(), 300u);
    storage.store(3, a, data.data(), 100);
    storage.store(2, a + 4, data.data(), 100);
    // Address a has copies at indices 0, 1 and 3, so index 2 falls back to 1, whose bytes follow
    // the first 100. The copy stored at index 2 belongs to a + 4 and must not match, even though
    // the ranges overlap.
    const VE64::FramebufferStorage::Handle* handle = storage.get(2, a);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->index, 1u);
    EXPECT_EQ(handle->offset, 100u);
    EXPECT_EQ(storage.getRDRAM(*handle)[0], 7);
    EXPECT_EQ(storage.get(2, 0x300000), nullptr);
    storage.reset();
    EXPECT_EQ(storage.get(5, a), nullptr);
    EXPECT_EQ(storage.bytes.size(), 600u); // never shrinks
}

} // namespace
