/*
 * Checks how a renderer state turns RDP commands into recorded workload data: game calls,
 * framebuffer pairs, tiles, load operations and sprite groups. Most tests issue commands through
 * the RDP, which builds up the current draw call; a flush records that call in a framebuffer pair,
 * and submitting the pair updates the tracked framebuffers. Tests that look at a framebuffer
 * therefore draw, flush and submit in that order before they look it up. The remaining tests cover
 * address translation, extended settings, the return stack and the interrupt bits. Log counters
 * are static and shared between tests, so the fixture zeroes them for each one.
 */
#include "hle/ve64_state.h"

#include <gtest/gtest.h>

#include "hle/ve64_interpreter.h"
#include "state_fixture.h"

namespace {

using VE64::DrawAttribute;
using VE64::FramebufferPair;
using ve64_test::CombineTexel0;
using ve64_test::CombineTexel1;
using ve64_test::StateTest;

using StateRecordTest = StateTest;

// A 16-bit colour image, a texel-0 combiner and a 32 x 32 16-bit texture loaded into tile 0.
void loadTexture(VE64::RDP& rdp) {
    rdp.setColorImage(0, 2, 320, 0x100000);
    rdp.setCombine(CombineTexel0);
    rdp.setTextureImage(0, 2, 32, 0x1000);
    // A line of 8 is eight 64-bit TMEM words, 64 bytes, which is exactly one row of 32 texels at
    // 16 bits.
    rdp.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    // Tile bounds are in quarter texels and inclusive, so 31 * 4 on both axes loads 32 x 32
    // texels.
    rdp.loadTile(0, 0, 0, 31 * 4, 31 * 4);
}

// The environment colour changes before any flush, so the first call must still record the colour
// that was current when its rectangle was drawn: green stays 0 there and becomes 0x22 / 255 in the
// second call. The count of two also proves that the empty flush and the dropped rectangle record
// nothing.
TEST_F(StateRecordTest, EveryRectangleIsOneGameCallWithTheStateOfItsTime) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    rdp().fillRect(0, 0, 40, 40);
    rdp().setEnvColor(0x11223344);
    rdp().fillRect(40, 0, 80, 40);
    state.flush();
    state.flush();                  // nothing left to record
    rdp().fillRect(40, 40, 30, 80); // lower-right before upper-left: dropped
    state.flush();
    const FramebufferPair& pair = workload().fbPairs[0];
    ASSERT_EQ(pair.gameCallCount, 2u);
    const auto& calls = pair.projections[0].gameCalls;
    EXPECT_EQ(calls[0].callDesc.triangleCount, 2u);
    EXPECT_FLOAT_EQ(calls[0].callDesc.envColor.y, 0.0f);
    EXPECT_FLOAT_EQ(calls[1].callDesc.envColor.y, 0x22 / 255.0f);
    EXPECT_EQ(calls[1].callDesc.callIndex, 1u);
    // A flush leaves the current call empty, which is what makes a repeated flush harmless.
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    // A new state loads every attribute into its first call, as a reset does, so the
    // first call carries the RDP's scissor like every later one.
    EXPECT_EQ(calls[0].callDesc.scissorRect, rdp().scissorRects[0]);
    // Needed beside the equality above, which would also hold if both rectangles were null.
    EXPECT_FALSE(calls[0].callDesc.scissorRect.isNull());
}

// The second submission has no new drawing behind it, so it must neither advance the count nor
// replace the flush reason stored by the first.
TEST_F(StateRecordTest, APairIsSubmittedOnce) {
    drawRows(0x100000, 0, 10);
    state.flush();
    state.submitFramebufferPair(FramebufferPair::FlushReason::ColorImageChanged);
    state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    EXPECT_EQ(workload().fbPairSubmitted, 1u);
    EXPECT_EQ(workload().fbPairs[0].flushReason, FramebufferPair::FlushReason::ColorImageChanged);
    EXPECT_TRUE(rdp().colorImageChanged);
}

TEST_F(StateRecordTest, SubmissionStampsTheWrittenFramebuffer) {
    state.displayListCounter = 3;
    drawRows(0x100000, 0, 10);
    state.flush();
    state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    const VE64::Framebuffer* fb = state.framebufferManager.find(0x100000);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->height, 10u);
    // 320 pixels of 2 bytes make a 640-byte row, and ten rows make 6400 bytes.
    EXPECT_EQ(fb->RAMBytes, 6400u);
    EXPECT_EQ(fb->lastWriteTimestamp, 1u);
    EXPECT_FALSE(fb->widthChanged); // consumed by the submission
    EXPECT_TRUE(workload().fbPairs[0].colorFormatChanged);
    EXPECT_TRUE(workload().fbPairs[0].syncRequired);
    EXPECT_EQ(workload().fbPairs[0].displayListCounter, 3u);
}

TEST_F(StateRecordTest, TallNarrowImagesAreTrackedAs240RowsOnlyInGameAddressing) {
    for (bool game : {false, true}) {
        SCOPED_TRACE(game);
        // Each pass draws to its own address, so the second lookup can't find the framebuffer
        // tracked by the first.
        const uint32_t address = game ? 0x200000 : 0x100000;
        state.rsp->qmr.addressingMode = game;
        drawRows(address, 0, 300);
        state.flush();
        state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
        EXPECT_EQ(state.framebufferManager.find(address)->height, game ? 240u : 300u);
    }
}

// The log variable has to be set before the submission that prints. The first half checks the
// exact text, the second half starts the counters near their limits instead of submitting hundreds
// of pairs.
TEST_F(StateRecordTest, SubmissionLogsAreCapped) {
    ve64_test::ScopedEnvironment log("VE64_QMR_FB_OVERLAP_LOG", "1");
    testing::internal::CaptureStderr();
    drawRows(0x100000, 0, 10);
    state.flush();
    state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[VE64] color fb 00100000 flags: width=1 siz=1 rdram=0\n"), std::string::npos);
    EXPECT_NE(err.find("[VE64] fbPair 0 sync: colorFmtChg=1 addr=100000 w=320 siz=2 | depthFmtChg=0 addr=000000 | "
                       "reason=5\n"),
              std::string::npos);

    VE64::State::colorSyncLogCount = 256;
    // Starting at 511 leaves room for one more line: the first of the two submissions below prints
    // it and the second prints nothing, hence the expected count of one. The colour counter starts
    // at 256, where no line is left.
    VE64::State::pairSyncLogCount = 511;
    testing::internal::CaptureStderr();
    drawRows(0x300000, 0, 10);
    state.flush();
    state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    drawRows(0x400000, 0, 10);
    state.flush();
    state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
    const std::string later = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ve64_test::countLines(later, "[VE64] color fb"), 0u);
    EXPECT_EQ(ve64_test::countLines(later, "sync: colorFmtChg"), 1u);
}

// The texture step, on a tile described by a table row.
TEST_F(StateRecordTest, TextureStepDescribesTheSampledTiles) {
    const struct {
        const char* name;
        uint64_t combine;
        uint32_t otherModeH;
        uint8_t levels;
        uint8_t siz, masks, cms;
        uint16_t lr;
        uint32_t tiles;
        uint16_t sampleWidth;
        bool raw;
        uint32_t sampler;
    } cases[] = {
        {"one cycle reading texel 1 samples the base tile", CombineTexel1, 0, 1, 2, 5, 2, 124, 1, 32, false, 9},
        {"texel 0", CombineTexel0, 0, 1, 2, 5, 2, 124, 1, 32, false, 9},
        {"no texel", 0, 0, 1, 2, 5, 2, 124, 0, 0, false, 0},
        {"LOD with no levels", CombineTexel0, 0x10000, 0, 2, 5, 2, 124, 0, 0, false, 0},
        {"two cycles read both tiles", CombineTexel0, 0x100000, 1, 2, 5, 2, 124, 2, 32, false, 9},
        {"wrapping S, clamped T", CombineTexel0, 0, 1, 2, 5, 0, 124, 1, 32, false, 3},
        {"clamp narrower than the mask", CombineTexel0, 0, 1, 2, 5, 2, 60, 1, 16, false, 0},
        {"mask 0 clamps by its bounds", CombineTexel0, 0, 1, 2, 0, 0, 252, 1, 64, false, 9},
        {"wide 32-bit tile is raw TMEM", CombineTexel0, 0, 1, 3, 0, 0, 1020, 1, 256, true, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Begins each row with an empty workload, so the tile count and index 0 below refer to
        // this row alone.
        workload().begin(1);
        rdp().setOtherMode(c.otherModeH, 0);
        rdp().setCombine(c.combine);
        rdp().setTile(0, 0, c.siz, 8, 0, 0, 2, c.cms, 5, c.masks, 0, 0);
        rdp().setTile(1, 0, c.siz, 8, 0, 0, 2, c.cms, 5, c.masks, 0, 0);
        rdp().setTileSize(0, 0, 0, c.lr, 124);
        rdp().setTileSize(1, 0, 0, c.lr, 124);
        // A marker value: a call without tiles must leave it alone, while a call with tiles must
        // overwrite it with the index of its first tile.
        state.drawCall.tileIndex = 77;
        state.drawCall.textureOn = 1;
        state.drawCall.textureTile = 0;
        state.drawCall.textureLevels = c.levels;
        // The texture fields above are assigned directly, not through a command, so the attribute
        // is marked as changed by hand for loadDrawState to process it.
        state.updateDrawStatusAttribute(DrawAttribute::Texture);
        state.loadDrawState();
        const VE64::DrawData& data = workload().drawData;
        ASSERT_EQ(data.callTiles.size(), c.tiles);
        if (c.tiles == 0) {
            EXPECT_EQ(state.drawCall.tileIndex, 77u);
            continue;
        }
        EXPECT_EQ(state.drawCall.tileIndex, 0u);
        EXPECT_EQ(state.drawCall.tileCount, c.tiles);
        EXPECT_TRUE(data.callTiles[0].valid);
        EXPECT_EQ(data.callTiles[0].sampleWidth, c.sampleWidth);
        EXPECT_EQ(data.callTiles[0].sampleHeight, 32u);
        EXPECT_EQ(data.callTiles[0].rawTMEM, c.raw);
        EXPECT_EQ(data.rdpTiles[0].nativeSampler, c.sampler);
        // The line of 8 words times 8 bytes, whatever the texel size or sampled width of the row.
        EXPECT_EQ(data.rdpTiles[0].stride, 64);
    }
}

// The framebuffer must be submitted before the load, so that the manager knows the address the
// texture is read from. Both passes count one load operation; only the pass with the setting on
// also queues a pending operation and marks the tile as a copy.
TEST_F(StateRecordTest, TilesUseCopiesOfDrawnFramebuffersOnlyWithCopyWithGPU) {
    for (bool copyWithGPU : {true, false}) {
        SCOPED_TRACE(copyWithGPU);
        emulatorConfig.copyWithGPU = copyWithGPU;
        drawRows(0x100000, 0, 32);
        state.flush();
        state.submitFramebufferPair(FramebufferPair::FlushReason::ProcessDisplayListsEnd);
        // 32 x 32 pixels of the framebuffer into a 16-bit tile of line 8.
        rdp().setTextureImage(0, 2, 320, 0x100000);
        rdp().setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp().loadTile(0, 0, 0, 31 * 4, 31 * 4);
        rdp().setCombine(CombineTexel0);
        // drawRows leaves the RDP in fill mode (0x00300000), so one-cycle mode is restored for the
        // combiner to read its texel.
        rdp().setOtherMode(0, 0);
        state.drawCall.textureOn = 1;
        state.loadDrawState();
        const VE64::DrawCallTile& tile = workload().drawData.callTiles.back();
        EXPECT_EQ(tile.tileCopyUsed, copyWithGPU);
        EXPECT_EQ(tile.tileCopyWidth, copyWithGPU ? 32u : 0u);
        EXPECT_EQ(state.pendingOperations.size(), copyWithGPU ? 1u : 0u);
        EXPECT_EQ(state.drawCall.loadOperationCount, 1u);
        // Pending operations and TMEM regions outlast the pass, and would otherwise let the second
        // one see the copy made by the first.
        state.pendingOperations.clear();
        state.framebufferManager.regionsTMEM.clear();
    }
}

// loadTexture performs one load and the next line another, so the first rectangle owns operations
// 0 and 1. The single load after it starts at 2, so the ranges of successive calls don't overlap.
TEST_F(StateRecordTest, LoadOperationsAreAttributedToTheNextCall) {
    loadTexture(rdp());
    rdp().loadTile(0, 0, 0, 31 * 4, 31 * 4);
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    EXPECT_EQ(state.drawCall.loadOperationStart, 0u);
    EXPECT_EQ(state.drawCall.loadOperationCount, 2u);
    rdp().loadTile(0, 0, 0, 31 * 4, 31 * 4);
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    EXPECT_EQ(state.drawCall.loadOperationStart, 2u);
    EXPECT_EQ(state.drawCall.loadOperationCount, 1u);
    const VE64::DrawCallTile& tile = workload().drawData.callTiles.back();
    EXPECT_EQ(tile.minTexcoordS, 0);
    // The rectangle is 40 quarter pixels, or 10 pixels, wide, and a step of 1024 is 1.0 in s5.10,
    // so S runs from 0 to 10 texels.
    EXPECT_EQ(tile.maxTexcoordS, 10);
}

// A call that samples nothing has no tiles: its geometry must not widen the texcoord
// bounds of the textured call before it, and its own record names no tile.
TEST_F(StateRecordTest, AnUntexturedCallAfterATexturedOneHasNoTiles) {
    loadTexture(rdp());
    rdp().drawTexRect(0, 0, 40, 40, 0, 0, 0, 1024, 1024, false);
    ASSERT_EQ(state.drawCall.tileCount, 1u);
    rdp().setCombine(0);
    // Coordinates are s10.5, so 100 << 5 starts at texel 100. If this rectangle widened the
    // earlier tile's bounds, their maximum would be about 110 instead of 10.
    rdp().drawTexRect(0, 0, 40, 40, 0, 100 << 5, 100 << 5, 1024, 1024, false);
    EXPECT_EQ(state.drawCall.tileCount, 0u);
    EXPECT_EQ(state.drawCall.tileIndex, 0u); // kept, as the count says it names nothing
    state.flush();
    const auto& calls = workload().fbPairs[0].projections[0].gameCalls;
    ASSERT_EQ(workload().fbPairs[0].gameCallCount, 2u);
    EXPECT_EQ(calls[0].callDesc.tileCount, 1u);
    EXPECT_EQ(calls[1].callDesc.tileCount, 0u);
    ASSERT_EQ(workload().drawData.callTiles.size(), 1u);
    const VE64::DrawCallTile& tile = workload().drawData.callTiles[0];
    EXPECT_EQ(tile.maxTexcoordS, 10);
    EXPECT_EQ(tile.maxTexcoordT, 10);
}

// No flush is called here, so the count of two shows that both rectangles are in the record once
// the command ends. The extra end must not add a second record.
TEST_F(StateRecordTest, SpriteCommandsGroupTheirCalls) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    state.startSpriteCommand(0xABCD);
    rdp().fillRect(0, 0, 40, 40);
    rdp().setEnvColor(1);
    rdp().fillRect(0, 0, 40, 40);
    state.endSpriteCommand();
    state.endSpriteCommand(); // none active
    ASSERT_EQ(workload().spriteCommands.size(), 1u);
    const VE64::SpriteCommand& record = workload().spriteCommands[0];
    EXPECT_EQ(record.command, 0xABCDu);
    EXPECT_EQ(record.gameCallCount, 2u);
    EXPECT_EQ(record.gameCallIndex, 0u);
}

TEST_F(StateRecordTest, RDRAMAddressesStayInsideTheReadWriteRDRAM) {
    EXPECT_EQ(state.fromRDRAM(0x400000), rdram() + 0x400000);
    EXPECT_EQ(state.fromRDRAM(0x7FFFFFFF), nullptr); // an extended address past 512 MiB
    state.rsp->qmr.addressingMode = true;
    // With game addressing on, a KSEG0 address resolves to the same byte as its physical offset
    // 0x400000.
    EXPECT_EQ(state.fromRDRAM(0x80400000), rdram() + 0x400000);
}

TEST_F(StateRecordTest, ExtendedStateClearsAndRoutesTheInterpreter) {
    VE64::Interpreter interpreter{VE64::GBISetups{}};
    VE64::State::External ext;
    ext.interpreter = &interpreter;
    state.setup(ext);
    interpreter.setup(&state);
    EXPECT_EQ(interpreter.state->handlerState(), &state);
    state.enableExtendedGBI(0x64);
    EXPECT_EQ(interpreter.extendedOpcode, 0x64);
    state.disableExtendedGBI();
    EXPECT_EQ(interpreter.extendedOpcode, 0);

    state.setTexcoordWrapPoint(400, -8);
    state.setRenderToRAM(1);
    rdp().forceScaleLOD(true);
    state.clearExtended();
    EXPECT_FLOAT_EQ(state.extended.texcoordWrapPoint.x, 8092.0f);
    // The cleared value is 255, which differs from both an explicit 0 and the 1 set above.
    EXPECT_EQ(state.extended.renderToRAM, 255);
    EXPECT_EQ(rdp().extendedFlags, 0u);
}

TEST_F(StateRecordTest, ReturnStackAndInterrupts) {
    VE64::DisplayList commands[2] = {};
    // Popping an empty stack yields null instead of failing.
    EXPECT_EQ(state.popReturnAddress(), nullptr);
    state.pushReturnAddress(&commands[1]);
    EXPECT_EQ(state.returnStackSize(), 1u);
    EXPECT_EQ(state.popReturnAddress(), &commands[1]);

    state.dpInterrupt();
    state.spInterrupt();
    // The SP bit (0x01) and the DP bit (0x20) accumulate in the register, so the second interrupt
    // must not erase the first. Each one also runs the check callback once.
    EXPECT_EQ(miRegister, 0x21u);
    EXPECT_EQ(interruptChecks, 2);
}

} // namespace
