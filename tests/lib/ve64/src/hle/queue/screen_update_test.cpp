/*
 * Drives the renderer state's screen update with hand-made VI registers and checks which calls
 * queue a present and what that present holds. The fixture hands the state a present queue and an
 * enhancement configuration, and each test then reads the ring's write cursor and slots directly.
 * An update is judged against the registers and image bytes of earlier ones, so the order of the
 * calls within a test matters. The last tests connect a workload queue, which fills in the state's
 * seams and takes over where its workloads live.
 */
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "common/ve64_rdram.h"
#include "hle/ve64_present_queue.h"
#include "hle/ve64_state.h"
#include "hle/ve64_workload_queue.h"
#include "test_support/rdram_fixture.h"
#include "test_support/vi_modes.h"

namespace {

using VE64::EnhancementConfiguration;
using VE64::PresentQueue;
using VE64::State;
using VE64::VI;

// A state with a present queue whose thread is not running, so published presents stay
// in the ring where the test reads them.
class ScreenUpdateTest : public ::testing::Test {
protected:
    // The state is handed pointers to sibling members. It is declared last, so it is built after
    // them and destroyed before them.
    ScreenUpdateTest() : state(rdram.get(), nullptr, nullptr) {
        State::External ext;
        ext.presentQueue = &presents;
        ext.enhancementConfig = &enhancement;
        state.setup(ext);
    }

    // The presents published so far.
    uint32_t published() const { return uint32_t(presents.writeCursor); }
    // The index is a raw ring position. The cursor wraps after four presents, so published()
    // equals the number of presents only up to three.
    const VE64::Present& slot(uint32_t i) const { return presents.presents[i]; }

    test_support::Rdram rdram;
    EnhancementConfiguration enhancement;
    PresentQueue presents;
    State state;
};

TEST_F(ScreenUpdateTest, AnUnchangedScreenQueuesNoPresent) {
    const VI vi = test_support::vi_modes::progressive320();
    state.updateScreen(vi, false);
    EXPECT_EQ(published(), 1u);
    EXPECT_EQ(slot(0).presentId, 1u);
    state.updateScreen(vi, false);
    state.updateScreen(vi, false);
    EXPECT_EQ(published(), 1u);
    // Both repeated updates were counted instead of queued; the count feeds the factor checked
    // below.
    EXPECT_EQ(state.viChangeCount, 2u);
    // A CPU write into the shown image is a new screen.
    rdram.write_u32(0x80000000u | (vi.fbAddress() + 0x100), 0x12345678);
    // The registers are the same as before, so only the changed bytes can cause this present. Two
    // unchanged updates plus this one make the factor 3, and the count starts again at 0.
    state.updateScreen(vi, false);
    EXPECT_EQ(published(), 2u);
    EXPECT_EQ(state.viChangeCount, 0u);
    EXPECT_EQ(state.viHistory.factors[state.viHistory.factorIndex], 3u);
}

TEST_F(ScreenUpdateTest, OnlySixteenAndThirtyTwoBitImagesAreCopied) {
    // The sizes follow from the pixel width: 320 x 240 x 2 = 153600 bytes and 320 x 240 x 4 =
    // 307200. Each status differs from the one before it, so each case still queues a present,
    // with or without an image.
    const struct {
        const char* name;
        uint32_t status;
        size_t bytes;
    } cases[] = {
        {"16-bit 320 x 240", 2, 153600},
        {"32-bit 320 x 240", 3, 307200},
        {"pixel type under 16 bits", 1, 0},
        {"invisible: no colour mode", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VI vi = test_support::vi_modes::progressive320();
        vi.status = c.status;
        const uint32_t before = published();
        state.updateScreen(vi, false);
        // The ring has four slots: the fourth case starts at cursor 3 and ends at (3 + 1) & 3 = 0.
        // The slot to inspect is therefore the cursor as it was before the update.
        ASSERT_EQ(published(), (before + 1) & 3) << "the registers changed";
        EXPECT_EQ(slot(before).fbBytes.size(), c.bytes);
    }
}

TEST_F(ScreenUpdateTest, AnInvisibleVIQueuesOnlyWhenItsRegistersChange) {
    VI vi = test_support::vi_modes::progressive320();
    // A zero horizontal start makes the VI invisible. The repeated update is then neither queued
    // nor counted as an unchanged screen.
    vi.h_start = 0;
    state.updateScreen(vi, false);
    state.updateScreen(vi, false);
    EXPECT_EQ(published(), 1u);
    EXPECT_TRUE(slot(0).fbBytes.empty());
    EXPECT_EQ(state.viChangeCount, 0u);
}

TEST_F(ScreenUpdateTest, TheCopyStopsAtTheEndOfRDRAM) {
    VI vi = test_support::vi_modes::progressive320();
    // A whole image would take 153600 bytes, but only 1000 remain from this start. The origin lies
    // 320 x 2 = 640 bytes further on, which fbAddress() takes off again.
    const uint32_t start = VE64::RDRAMSize - 1000;
    vi.origin = start + 640; // one line past the image start
    ASSERT_EQ(vi.fbAddress(), start);
    state.updateScreen(vi, false);
    EXPECT_EQ(slot(0).fbBytes.size(), 1000u);
}

TEST_F(ScreenUpdateTest, PresentEarlyLeavesPresentsToTheFullSynchronisation) {
    enhancement.presentationMode = EnhancementConfiguration::PresentationMode::PresentEarly;
    VI vi = test_support::vi_modes::progressive320();
    state.updateScreen(vi, false);
    // A changed width would queue a present in the other mode; here it only has to reach lastVI.
    vi.width = 640;
    state.updateScreen(vi, false);
    EXPECT_EQ(published(), 0u);
    EXPECT_EQ(state.lastVI, vi);
    // An update from the full synchronisation queues even when the registers are the same, hence
    // two presents for two equal calls.
    state.updateScreen(vi, true);
    state.updateScreen(vi, true);
    EXPECT_EQ(published(), 2u);
    EXPECT_EQ(slot(1).presentId, 2u);
    // The developer switch that shows RDRAM turns early presents off.
    presents.presentFromRDRAM = true;
    vi.width = 320;
    state.updateScreen(vi, false);
    EXPECT_EQ(published(), 3u);
}

TEST_F(ScreenUpdateTest, TheConnectedEarlyPresentStopsWhileRDRAMIsShown) {
    enhancement.presentationMode = EnhancementConfiguration::PresentationMode::PresentEarly;
    VE64::WorkloadQueue queue;
    queue.connect(state);
    const VI vi = test_support::vi_modes::progressive320();
    state.queueSeams.updateScreen(vi, true);
    EXPECT_EQ(published(), 1u);
    presents.presentFromRDRAM = true;
    // Equal registers do not hold back an update from the full synchronisation, so it is the
    // switch that keeps the cursor at 1.
    state.queueSeams.updateScreen(vi, true);
    EXPECT_EQ(published(), 1u);
}

TEST_F(ScreenUpdateTest, PresentsCarryTheIdsOfTheStateAndTheDebuggerView) {
    state.workloadId = 7;
    state.debuggerInspector.renderer.viewFramebufferIndex = 2;
    state.debuggerInspector.renderer.viewFramebufferAddress = 0x200000;
    // The present takes the workload id as it stands, without raising it, while its own id counts
    // from 1.
    state.updateScreen(test_support::vi_modes::progressive320(), true);
    EXPECT_EQ(slot(0).presentId, 1u);
    EXPECT_EQ(slot(0).workloadId, 7u);
    EXPECT_FALSE(slot(0).paused);
    EXPECT_TRUE(slot(0).debugFramebufferSelected);
    EXPECT_EQ(slot(0).debugFramebufferAddress, 0x200000u);
}

TEST(StateWorkloadRing, TheRingTakesOverWhenConnected) {
    test_support::Rdram rdram;
    State state(rdram.get(), nullptr, nullptr);
    VE64::WorkloadQueue queue;
    EXPECT_FALSE(state.hasWorkloadQueue());
    queue.connect(state);
    EXPECT_TRUE(state.hasWorkloadQueue());
    EXPECT_EQ(&state.workload(), &queue.workloads[0]);
    // The full synchronisation hands its workload over through the connected seam.
    ASSERT_TRUE(state.queueSeams.advanceToNextWorkload);
    ASSERT_TRUE(state.queueSeams.updateScreen);
    state.queueSeams.advanceToNextWorkload();
    EXPECT_EQ(&state.workload(), &queue.workloads[1]);
    EXPECT_EQ(state.workloadWriteIndex(), 1u);
    // The counts are read from the ring's slot: five world indices written into slot 1 show up as
    // five vertices.
    queue.workloads[1].drawData.worldIndices.assign(5, 0);
    EXPECT_EQ(state.workloadCounts(1).vertices, 5u);
}

} // namespace
