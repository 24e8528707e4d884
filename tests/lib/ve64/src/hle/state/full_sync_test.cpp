/*
 * Checks what the state does at the end of a frame, first the helper functions one at a time and
 * then whole runs of fullSync(). The helpers are driven by tables of inputs and expected results.
 * For the whole runs, the fixture puts a recording renderer behind the state and a hook into the
 * seam that hands the workload over. A test issues draws, calls fullSync() and then reads the copy
 * the hook took, because the state clears its workload for the next frame. Later tests call the
 * tile step directly or fill the preset libraries first.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ve64_math.h"
#include "hle/ve64_full_sync.h"
#include "hle/ve64_interpreter.h"
#include "hle/ve64_workload_queue.h"
#include "state_fixture.h"
#include "test_support/vi_modes.h"

namespace {

using interop::ExtraParams;
using VE64::DrawCall;
using VE64::DrawCallTile;
using VE64::FramebufferOperation;
using VE64::Projection;
using VE64::ShaderFlagSettings;
using ve64_test::CombineTexel0;
using ve64_test::StateTest;

TEST(FullSyncExtraParams, DefaultsFollowTheDepthMode) {
    struct Case {
        const char* name;
        uint32_t otherModeL;
        float depthBias;
        float selfLight;
        int32_t lightGroupMask;
    };
    // Bits 0x10 and 0x20 are depth compare and update, and 0xC00 selects decal depth. Decal is
    // decided first: 0xC00 has neither compare nor update, yet it gets the bias and no self light.
    // Only a call with none of these bits is lit by itself and leaves every light group.
    const Case cases[] = {
        {"decal depth", 0xC30, 0.02f, 0.0f, -1},
        {"decal depth without compare or update", 0xC00, 0.02f, 0.0f, -1},
        {"neither compare nor update", 0x000, 0.0f, 1.0f, 0},
        {"compare only", 0x010, 0.0f, 0.0f, -1},
        {"update only", 0x020, 0.0f, 0.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExtraParams p = VE64::defaultExtraParams(c.otherModeL, 0x123, false, 0.7f);
        EXPECT_EQ(p.depthOrderBias, c.depthBias);
        EXPECT_EQ(p.depthDecalBias, c.depthBias);
        EXPECT_EQ(float(p.selfLight.x), c.selfLight);
        EXPECT_EQ(float(p.selfLight.z), c.selfLight);
        EXPECT_EQ(p.lightGroupMaskBits, c.lightGroupMask);
        EXPECT_EQ(p.enabledAttributes, 0x123u);
        EXPECT_EQ(p.uvDetailScale, 1.0f);
        EXPECT_EQ(p.specularExponent, 5.0f);
        EXPECT_EQ(float(p.specularColor.y), 0.5f);
        EXPECT_EQ(p.shadowRayBias, 1.0f);
        EXPECT_EQ(p.rspLightDiffuseMix, 0.0f);
    }
    // The mix value is used only when the third argument is true; the loop above passes the same
    // 0.7 with false and gets 0.
    EXPECT_EQ(VE64::defaultExtraParams(0x30, 0, true, 0.7f).rspLightDiffuseMix, 0.7f);
}

TEST(FullSyncExtraParams, OnlyEnabledMembersAreCopied) {
    ExtraParams source = VE64::defaultExtraParams(0x30, 0, false, 0.0f);
    source.depthOrderBias = 3.0f;
    source.depthDecalBias = 4.0f;
    // Given a value although no bit stands for it, to show that this member is never carried over.
    source.reserved = 9;
    source.lightGroupMaskBits = 7;
    struct Case {
        const char* name;
        uint32_t bits;
        float depthOrderBias, depthDecalBias;
        int32_t lightGroupMask;
    };
    const Case cases[] = {
        {"0x40000 copies the decal bias", 0x40000, 0.0f, 4.0f, -1},
        {"0x1000 copies nothing", 0x1000, 0.0f, 0.0f, -1},
        {"0x800 copies the order bias", 0x800, 3.0f, 0.0f, -1},
        {"0x8000 copies the light groups", 0x8000, 0.0f, 0.0f, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.enabledAttributes = c.bits;
        // A fresh target for each case, whose defaults are zero biases and a mask of -1, so any
        // other value must have come from the source. The source's bits choose what is copied, and
        // the target keeps its own 0x5.
        ExtraParams target = VE64::defaultExtraParams(0x30, 0x5, false, 0.0f);
        VE64::applyExtraAttributes(target, source);
        EXPECT_EQ(target.depthOrderBias, c.depthOrderBias);
        EXPECT_EQ(target.depthDecalBias, c.depthDecalBias);
        EXPECT_EQ(target.lightGroupMaskBits, c.lightGroupMask);
        EXPECT_EQ(target.reserved, 0u);
        EXPECT_EQ(target.enabledAttributes, 0x5u);
    }
}

TEST(FullSyncRates, AnOverrideOfNoneKeepsTheVIRate) {
    VE64::VIHistory history;
    for (int i = 0; i < 3; i++) {
        history.pushFactor(2);
    }
    // A steady factor of 2 means each picture stays for two updates: 60 / 2 = 30. Once a factor of
    // 1 is mixed in there is no steady rate, and the result is 0.
    EXPECT_EQ(VE64::originalRefreshRate(0xFFFF, history), 30u);
    EXPECT_EQ(VE64::originalRefreshRate(50, history), 50u);
    history.pushFactor(1);
    EXPECT_EQ(VE64::originalRefreshRate(0xFFFF, history), 0u);
}

TEST(FullSyncEarlyPresent, OlderSnapshotsAreTriedByAge) {
    VE64::VIHistory history;
    // Three pushes from slot 0: the newest lands in slot 0, the oldest in slot 1.
    for (uint32_t frame = 1; frame <= 3; frame++) {
        VE64::VI vi;
        // The history moves its index on before it stores, so the pushes land in slots 1, 2 and 0.
        // Going by slot number would give the wrong ages.
        history.pushVI(vi, frame * 10);
    }
    const auto order = VE64::earlyPresentCandidates(history);
    EXPECT_EQ(order[0]->frameCounter, 30u);
    EXPECT_EQ(order[1]->frameCounter, 20u);
    EXPECT_EQ(order[2]->frameCounter, 10u);
}

// Render flags of one call, by the rule each bit follows.
TEST(FullSyncShaderFlags, EachBitFollowsItsRule) {
    using Upscale = VE64::UserConfiguration::Upscale2D;
    struct Case {
        const char* name;
        Projection::Type type;
        uint32_t omH;
        uint32_t geometryMode;
        uint8_t noN;
        int16_t dsdx;
        uint32_t extendedFlags;
        Upscale upscale;
        bool scaleLOD;
        uint32_t sampleCode;
        uint32_t mask;
        uint32_t expected;
    };
    // Mode bits that go into a call, followed by masks that pick out the result bits a case looks
    // at.
    constexpr uint32_t Cull = 0x3000, Smooth = 0x200, LOD = 0x10000, Copy = 0x200000;
    constexpr uint32_t Geometry = 0xF, Upscaled = 1u << 27, ScaledLOD = 1u << 28, Samples = 3u << 30;
    constexpr uint32_t Texels = 3u << 17;
    // Steps are in units of 1/1024 texel, so 0x400 is one texel a pixel and 0x800 two. Under
    // ScaledOnly a rectangle counts as scaled when the size of its step is not one, so -0x400 is
    // still unscaled. Of the extended flags, 1 forces upscaling and 8 forces LOD scaling, which
    // still needs the LOD mode bit. In the first row, 0xB leaves bit 2 clear although the call
    // asks for culling.
    const Case cases[] = {
        {"rectangle: no near clipping, smooth, no culling", Projection::Rectangle, 0, Cull, 0, 0x400, 0, Upscale::All,
         false, 0, Geometry, 0xB},
        {"viewport: the call's own culling, shading and NoN", Projection::Perspective, 0, Cull | Smooth, 1, 0, 0,
         Upscale::All, false, 0, Geometry, 0xE},
        {"viewport without them", Projection::Orthographic, 0, 0, 0, 0, 0, Upscale::All, false, 0, Geometry, 0x0},
        {"viewports always upscale", Projection::Perspective, 0, 0, 0, 0, 0, Upscale::Original, false, 0, Upscaled,
         Upscaled},
        {"unscaled rectangle, scaled only", Projection::Rectangle, 0, 0, 0, 0x400, 0, Upscale::ScaledOnly, false, 0,
         Upscaled, 0},
        {"mirrored unit rectangle, scaled only", Projection::Rectangle, 0, 0, 0, -0x400, 0, Upscale::ScaledOnly, false,
         0, Upscaled, 0},
        {"scaled rectangle, scaled only", Projection::Rectangle, 0, 0, 0, 0x800, 0, Upscale::ScaledOnly, false, 0,
         Upscaled, Upscaled},
        {"scaled rectangle, original", Projection::Rectangle, 0, 0, 0, 0x800, 0, Upscale::Original, false, 0, Upscaled,
         0},
        {"forced 2D upscaling", Projection::Rectangle, 0, 0, 0, 0x400, 1, Upscale::Original, false, 0, Upscaled,
         Upscaled},
        {"LOD with the enhancement", Projection::Rectangle, LOD, 0, 0, 0x400, 0, Upscale::All, true, 0, ScaledLOD,
         ScaledLOD},
        {"LOD forced by the display list", Projection::Rectangle, LOD, 0, 0, 0x400, 8, Upscale::All, false, 0,
         ScaledLOD, ScaledLOD},
        {"LOD without either", Projection::Rectangle, LOD, 0, 0, 0x400, 0, Upscale::All, false, 0, ScaledLOD, 0},
        {"scaling without LOD", Projection::Rectangle, 0, 0, 0, 0x400, 8, Upscale::All, true, 0, ScaledLOD, 0},
        {"sample code", Projection::Rectangle, 0, 0, 0, 0x400, 0, Upscale::All, false, 2, Samples, 2u << 30},
        {"copy mode reads texel 0 only", Projection::Rectangle, Copy, 0, 0, 0x400, 0, Upscale::All, false, 0, Texels,
         1u << 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawCall call;
        call.otherMode.H = c.omH;
        call.geometryMode = c.geometryMode;
        call.cullBothMask = Cull;
        call.shadingSmoothMask = Smooth;
        call.noN = c.noN;
        call.rectDsdx = c.dsdx;
        // The vertical step stays at one texel, so that the horizontal one alone decides whether a
        // rectangle is scaled.
        call.rectDtdy = 0x400;
        call.extendedFlags = c.extendedFlags;
        ShaderFlagSettings settings;
        settings.upscale2D = c.upscale;
        settings.scaleLOD = c.scaleLOD;
        settings.sampleCountCode = c.sampleCode;
        // Masked because each row states only the bits its rule governs; the remaining flags may
        // take other values.
        EXPECT_EQ(VE64::shaderFlags(call, c.type, nullptr, nullptr, settings) & c.mask, c.expected);
    }
}

TEST(FullSyncShaderFlags, TilesGiveTheirModesSamplersAndRawTMEM) {
    DrawCall call;
    call.tileCount = 2;
    call.otherMode.H = 0x10000; // texture LOD
    interop::RDPTile rdpTiles[2];
    DrawCallTile callTiles[2];
    rdpTiles[0].cms = 1;
    rdpTiles[0].cmt = 2;
    rdpTiles[0].nativeSampler = 5;
    rdpTiles[1].cms = 3;
    rdpTiles[1].nativeSampler = 7;
    callTiles[1].rawTMEM = true;
    const uint32_t flags = VE64::shaderFlags(call, Projection::Perspective, rdpTiles, callTiles, ShaderFlagSettings());
    EXPECT_EQ(flags & (1u << 7), 1u << 7) << "tiles that differ are dynamic";
    EXPECT_EQ(flags & (1u << 8), 1u << 8);
    // Each tile takes four bits from bit 9 on, S mode first and then T mode: 1 + (2 << 2) for tile
    // 0 and 3 << 4 for tile 1, together 57. The samplers follow the same pattern from bit 19, four
    // bits a tile: 5 + (7 << 4) = 117.
    EXPECT_EQ((flags >> 9) & 0xFF, 1u | 2u << 2 | 3u << 4);
    EXPECT_EQ((flags >> 19) & 0xFF, 5u | 7u << 4);

    rdpTiles[1] = rdpTiles[0];
    const uint32_t uniform =
        VE64::shaderFlags(call, Projection::Perspective, rdpTiles, callTiles, ShaderFlagSettings());
    // Only the RDP tiles were made equal; callTiles[1] is still raw. Bit 7 therefore compares the
    // tiles' settings and does not look at the raw flag.
    EXPECT_EQ(uniform & (1u << 7), 0u);
    EXPECT_EQ((uniform >> 13) & 0xF, 1u | 2u << 2);
}

TEST(FullSyncTiles, ValidationDropsShortCopiesAndWarnsInDeveloperMode) {
    struct Case {
        const char* name;
        bool copy;
        uint16_t copySize;
        int32_t maxTexcoord;
        uint16_t lrs;
        bool developer;
        bool copyKept;
        size_t warnings;
    };
    // Tile bounds are in quarter texels, so 124 stands for texel 31 and 60 for texel 15. Sampling
    // up to texel 31 needs more than 16 columns, so the second copy is dropped. In the third case
    // the clamp stops sampling at texel 15 even though coordinates reach 200, and 16 columns are
    // enough.
    const Case cases[] = {
        {"a copy that holds what is sampled", true, 32, 31, 124, false, true, 0},
        {"a copy narrower than what is sampled", true, 16, 31, 124, false, false, 0},
        {"clamped bounds limit the sampled range", true, 16, 200, 60, false, true, 0},
        {"a reversed clamp warns in developer mode", true, 32, 31, 0, true, true, 1},
        {"and only there", true, 32, 31, 0, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawCallTile tile;
        tile.valid = true;
        tile.tileCopyUsed = c.copy;
        tile.tmemHashOrID = 9;
        tile.tileCopyWidth = c.copySize;
        tile.tileCopyHeight = 32;
        // Starts as true so that both outcomes show: validation clears it when the copy is kept,
        // and it is true when the copy is dropped.
        tile.rawTMEM = true;
        tile.loadTile.cms = 2;
        tile.loadTile.cmt = 2;
        // The left bound is texel 1, so the cases with a right bound of 0 have a reversed clamp
        // range.
        tile.loadTile.uls = 4;
        tile.loadTile.lrs = c.lrs;
        tile.loadTile.lrt = 124;
        tile.minTexcoordS = 1;
        tile.minTexcoordT = 0;
        tile.maxTexcoordS = c.maxTexcoord;
        tile.maxTexcoordT = 31;
        std::vector<VE64::CommandWarning> warnings;
        VE64::validateTile(tile, 3, c.developer, warnings);
        EXPECT_EQ(tile.tileCopyUsed, c.copyKept);
        // A dropped copy also loses its id, so that nothing goes on to look up a copy that no
        // longer applies.
        EXPECT_EQ(tile.tmemHashOrID, c.copyKept ? 9u : 0u);
        EXPECT_EQ(tile.rawTMEM, !c.copyKept);
        ASSERT_EQ(warnings.size(), c.warnings);
        if (c.warnings > 0) {
            EXPECT_EQ(warnings[0].kind, 1u);
            EXPECT_EQ(warnings[0].fbPairIndex, 3u);
            // A search that may only match at position 0, so this tests how the text begins and
            // leaves the rest of it open.
            EXPECT_EQ(warnings[0].text.rfind("Texture tile #3: The tile uses horizontal clamp", 0), 0u);
        }
    }
}

// What the state asked of the GPU half, in order.
class RecordingRenderer final : public VE64::FullSyncRenderer {
public:
    void submitShader(const VE64::ShaderDescription& d) override { shaders.push_back(d); }
    bool usesHDR() const override { return false; }
    bool nativeSamplers() const override { return true; }
    // The flag is written into the recorded name, so one comparison of the call list checks both
    // the order and the way of uploading.
    void uploadDrawData(VE64::Workload&, bool renderToRAM) override {
        calls.push_back(renderToRAM ? "upload with geometry pass" : "upload");
    }
    void waitForUberShader() override { calls.push_back("uber"); }
    void finishUploads(VE64::Workload&) override { calls.push_back("finish"); }
    void renderToRAM(VE64::Workload&, uint32_t&, uint32_t&) override { calls.push_back("render"); }
    // Reports whatever hashes the test has placed in evicted, and returns true only if there are
    // some.
    bool evict(uint64_t, std::vector<uint64_t>& hashes) override {
        hashes = evicted;
        return !evicted.empty();
    }
    void endRenderToRAM() override { calls.push_back("end"); }
    void updateMultisampling() override { calls.push_back("multisampling"); }

    std::vector<std::string> calls;
    std::vector<VE64::ShaderDescription> shaders;
    std::vector<uint64_t> evicted;
};

class FullSyncTest : public StateTest {
protected:
    // The raw pointer is taken before ownership moves to the state, so that tests can still reach
    // the recorder; it stays valid for as long as the state keeps this renderer. The seam is
    // replaced by the hook alone, so without a workload queue the state goes on using the same
    // workload.
    FullSyncTest() {
        auto owned = std::make_unique<RecordingRenderer>();
        renderer = owned.get();
        state.fullSyncRenderer = std::move(owned);
        state.ext.interpreter = &interpreter;
        state.queueSeams.advanceToNextWorkload = [this] { handOver(); };
    }

    // What the workload held when it was handed over.
    struct HandedOver {
        uint32_t pairs = 0;
        uint32_t colorAddress = 0;
        size_t startOperations = 0;
        std::vector<uint32_t> discards;
        std::vector<interop::RenderParams> renderParams;
        size_t extraParams = 0;
        uint64_t workloadId = 0;
        std::vector<interop::ExtraParams> extra;
        std::vector<interop::PointLight> presetLights;
        std::vector<bool> interpolation; // per game call, in order
    };
    // Copies by value what the tests look at, since fullSync() empties the workload after this
    // call. The first pair is read only if there is one, and the game calls are walked pair by
    // pair within the counts, which gives them in drawing order.
    void handOver() {
        const VE64::Workload& w = workload();
        HandedOver h;
        h.pairs = w.fbPairCount;
        if (w.fbPairCount > 0) {
            h.colorAddress = w.fbPairs[0].colorImage.address;
            h.startOperations = w.fbPairs[0].startFbOperations.size();
            h.discards = w.fbPairs[0].discards;
        }
        h.renderParams = w.drawData.renderParams;
        h.extraParams = w.drawData.extraParams.size();
        h.workloadId = w.workloadId;
        h.extra = w.drawData.extraParams;
        h.presetLights = w.presetPointLights;
        for (uint32_t f = 0; f < w.fbPairCount; f++) {
            for (uint32_t p = 0; p < w.fbPairs[f].projectionCount; p++) {
                const VE64::Projection& projection = w.fbPairs[f].projections[p];
                for (uint32_t c = 0; c < projection.gameCallCount; c++) {
                    h.interpolation.push_back(projection.gameCalls[c].interpolationEnabled);
                }
            }
        }
        handedOver.push_back(h);
    }

    VE64::Interpreter interpreter{VE64::GBISetups{}};
    RecordingRenderer* renderer = nullptr;
    std::vector<HandedOver> handedOver;
};

TEST_F(FullSyncTest, PendingOperationsWithoutDrawsGetAPairOfTheirOwn) {
    // The pair made for the pending work takes the colour image that is set at this point, so its
    // address is what the test expects back.
    rdp().setColorImage(0, 2, 320, 0x200000);
    FramebufferOperation op;
    op.type = FramebufferOperation::Type::WriteChanges;
    state.pendingOperations.push_back(op);
    state.pendingDiscards.push_back(0x180000);
    state.fullSync();
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver[0].pairs, 1u);
    EXPECT_EQ(handedOver[0].colorAddress, 0x200000u);
    EXPECT_EQ(handedOver[0].startOperations, 1u);
    EXPECT_EQ(handedOver[0].discards, std::vector<uint32_t>{0x180000});
    EXPECT_TRUE(state.pendingOperations.empty());
}

TEST_F(FullSyncTest, EveryCallGetsItsRecordsAndOnlyNonFillCallsAreSpecialised) {
    // The "Ubershaders Only" switch is the workload queue's: the developer window sets it
    // there, and the state reads it through the queue it is connected to.
    VE64::WorkloadQueue queue;
    queue.connect(state);
    // The capture reads the connected seam before the assignment replaces it, so advance is the
    // queue's own function. The copy has to come first: after advancing, workload() refers to the
    // next slot of the ring.
    state.queueSeams.advanceToNextWorkload = [this, advance = state.queueSeams.advanceToNextWorkload] {
        handOver();
        advance();
    };
    for (bool onlyUbershaders : {false, true}) {
        SCOPED_TRACE(onlyUbershaders);
        queue.ubershadersOnly = onlyUbershaders;
        // Both passes share the recorders, so the results of the first must go before the second
        // starts.
        renderer->shaders.clear();
        handedOver.clear();
        drawRows(0x100000, 0, 16);                  // fill cycle
        rdp().setOtherMode(0x00000000, 0x00000C30); // one cycle, decal depth
        rdp().setCombine(CombineTexel0);
        rdp().fillRect(0, 0, 40, 40);
        state.fullSync();
        ASSERT_EQ(handedOver.size(), 1u);
        const HandedOver& h = handedOver[0];
        ASSERT_EQ(h.renderParams.size(), 2u);
        EXPECT_EQ(h.extraParams, 2u);
        // The cycle type fill sits in 0x00300000 of the high mode word. This call still gets its
        // parameter records, but no shader is submitted for it.
        EXPECT_EQ(h.renderParams[0].omH, 0x00300000u);
        EXPECT_EQ(h.renderParams[1].omL, 0x00000C30u);
        EXPECT_EQ(h.renderParams[1].flags & 1u, 1u); // a rectangle
        if (onlyUbershaders) {
            EXPECT_TRUE(renderer->shaders.empty());
        } else {
            ASSERT_EQ(renderer->shaders.size(), 1u);
            EXPECT_EQ(renderer->shaders[0].omL, 0x00000C30u);
            // The specialised shader must be built from the very flags the call is drawn with.
            EXPECT_EQ(renderer->shaders[0].flags, h.renderParams[1].flags);
        }
    }
}

TEST_F(FullSyncTest, ADumpHoldsTheBytesAndTheDescriptionOfTheLoadBehindItsTile) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() /
        ("ve64-full-sync-dump-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // An earlier run that stopped at a failed assertion does not reach the cleanup at the end, so
    // a folder of this name may still hold its files.
    fs::remove_all(folder);
    fs::create_directories(folder);
    state.dumpingTexturesDirectory = folder;
    fillConsole(0x1000, 0x1000);
    // A 16 x 8 RGBA16 texture: loaded through tile 7, drawn through tile 0.
    rdp().setColorImage(0, 2, 320, 0x100000);
    rdp().setTextureImage(0, 2, 16, 0x1000);
    rdp().setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Tile coordinates are in quarter texels: 15 x 4 = 60 and 7 x 4 = 28, the values that the
    // description must give back below. Both bounds are inclusive, which makes 16 x 8 texels.
    rdp().loadTile(7, 0, 0, 15 * 4, 7 * 4);
    // The drawing tile has a line of four 64-bit words, 32 bytes, which is one row of 16 texels at
    // 2 bytes each.
    rdp().setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp().setTileSize(0, 0, 0, 15 * 4, 7 * 4);
    rdp().setOtherMode(0x00000000, 0x00000000);
    rdp().setCombine(CombineTexel0);
    // Positions are in quarter pixels and steps in 1/1024 texel, so this draws the texture at one
    // texel a pixel.
    rdp().drawTexRect(0, 0, 16 * 4, 8 * 4, 0, 0, 0, 1 << 10, 1 << 10, false);
    emulatorConfig.renderToRAM = false; // the replay runs here, not in the geometry pass
    state.fullSync();

    fs::path base;
    // The base name is not known beforehand, so it is found by the 10-character suffix
    // ".tile.json"; the other files of the dump share what stands before it.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 10 && name.compare(name.size() - 10, 10, ".tile.json") == 0) {
            base = folder / name.substr(0, name.size() - 10);
        }
    }
    ASSERT_FALSE(base.empty()) << "no texture was dumped";
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The load read 8 rows of 32 bytes from the texture image, as host memory holds them.
    const std::string bytes = read(base.string() + ".rice.rdram");
    // 8 rows x 32 bytes = 256 bytes, compared in the order they lie in host memory, without any
    // swapping.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(rdram()) + 0x1000, 256));
    const nlohmann::json load = nlohmann::json::parse(read(base.string() + ".rice.json"));
    EXPECT_EQ(load["type"], "Tile");
    EXPECT_EQ(load["texture"]["address"], 0x1000u);
    EXPECT_EQ(load["texture"]["width"], 16u);
    EXPECT_EQ(load["texture"]["siz"], 2u);
    EXPECT_EQ(load["tile"]["lrs"], 60u);
    EXPECT_EQ(load["tile"]["lrt"], 28u);
    fs::remove_all(folder);
}

TEST_F(FullSyncTest, RenderToRAMFollowsTheOverrideElseTheConfiguration) {
    struct Case {
        const char* name;
        uint8_t override;
        bool configured;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> rendered = {"upload with geometry pass", "uber", "render", "end"};
    const std::vector<std::string> uploaded = {"upload", "uber", "finish"};
    // An override of 255 means that the list said nothing and the configuration decides; 0 and 1
    // win over it. Only a run without the geometry pass finishes its uploads separately.
    const Case cases[] = {
        {"configured on", 255, true, rendered},
        {"configured off", 255, false, uploaded},
        {"turned on by the list", 1, false, rendered},
        {"turned off by the list", 0, true, uploaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->calls.clear();
        emulatorConfig.renderToRAM = c.configured;
        // One state serves all four cases, so the flag must be cleared or a rendered case would
        // show through in the next one.
        state.rdramCheckPending = false;
        state.setRenderToRAM(c.override);
        drawRows(0x100000, 0, 16);
        state.fullSync();
        EXPECT_EQ(renderer->calls, c.calls);
        // A check of RDRAM is due only after a frame that was rendered to it.
        EXPECT_EQ(state.rdramCheckPending, c.calls == rendered);
        EXPECT_EQ(state.extended.renderToRAM, 255) << "the override lasts one frame";
    }
}

TEST_F(FullSyncTest, TheNextWorkloadBeginsWithTheExtendedStateCleared) {
    interpreter.extendedOpcode = 0x42;
    state.setRefreshRate(50);
    state.setDitherNoiseStrength(0.25f);
    state.textureManager.uploadedHashes = {7, 8};
    // The renderer will report hash 7 as evicted, so the texture manager must forget it and keep
    // 8, which was not evicted.
    renderer->evicted = {7};
    drawRows(0x100000, 0, 16);
    // Read before the synchronisation, because the next workload takes this value as its id and
    // the counter then moves on by one.
    const uint64_t counter = state.workloadCounter;
    state.fullSync();
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver[0].workloadId, 1u);
    EXPECT_EQ(interpreter.extendedOpcode, 0);
    EXPECT_EQ(state.extended.refreshRate, 0xFFFF);
    EXPECT_EQ(state.extended.ditherNoiseStrength, 1.0f);
    EXPECT_EQ(state.textureManager.uploadedHashes, (std::set<uint64_t>{8}));
    EXPECT_EQ(workload().id, counter);
    EXPECT_EQ(workload().fbPairCount, 0u);
    EXPECT_EQ(state.workloadCounter, counter + 1);
}

TEST_F(FullSyncTest, AnEarlyPresentTakesTheNewestMatchingSnapshot) {
    enhancementConfig.presentationMode = VE64::EnhancementConfiguration::PresentationMode::PresentEarly;
    std::vector<uint32_t> presented;
    // Stands in for the present path and notes the vertical start of each VI, which the loop below
    // makes different for each snapshot.
    state.queueSeams.updateScreen = [&](const VE64::VI& vi, bool fromFullSync) {
        EXPECT_TRUE(fromFullSync);
        presented.push_back(vi.v_start);
    };
    // Two matching snapshots of different ages and a newest one of another framebuffer.
    for (uint32_t frame = 1; frame <= 3; frame++) {
        VE64::VI vi = test_support::vi_modes::progressive320();
        vi.v_start += frame;
        // Moves the newest snapshot to another framebuffer. The search has to pass over it and
        // settle on frame 2, the younger of the two that match.
        if (frame == 3) {
            vi.origin += 0x100000;
        }
        state.viHistory.pushVI(vi, frame);
    }
    drawRows(0x100000, 0, 16);
    drawRows(0x100000, 16, 32);
    state.fullSync();
    // Exactly one entry: the two draws into the same framebuffer lead to a single present.
    EXPECT_EQ(presented, std::vector<uint32_t>{test_support::vi_modes::progressive320().v_start + 2});
}

// A tile that reads 64 x 32 tile copy `copyId`, made of a 16-bit framebuffer, as 8-bit
// texels from upper-left S `uls`.
DrawCallTile eightBitReadOf(uint64_t copyId, uint16_t uls = 0) {
    DrawCallTile tile;
    tile.valid = true;
    tile.tileCopyUsed = true;
    tile.reinterpretTile = true;
    tile.tmemHashOrID = copyId;
    tile.tileCopyWidth = 64;
    tile.tileCopyHeight = 32;
    // The copy was made of 16-bit texels (size code 2) and is read as 8-bit ones (size code 1),
    // which is why a reinterpretation is needed.
    tile.reinterpretSiz = 2;
    tile.loadTile.siz = 1;
    tile.loadTile.uls = uls;
    return tile;
}

TEST_F(FullSyncTest, ReinterpretationsAreKeyedByCopyPaletteAndParameters) {
    VE64::Workload& w = workload();
    w.addFramebufferPair(0x100000, 0, 2, 320, 0);
    VE64::FramebufferPair& pair = w.fbPairs[0];
    pair.changeProjection(0, Projection::Rectangle);
    // 8-bit reads of a 16-bit copy by rectangles stepping 4 texels a pixel.
    const uint16_t upperLefts[] = {8, 8, 12, 6};
    const uint64_t copyId = state.framebufferManager.findTileCopyId(64, 32);
    for (uint32_t i = 0; i < 4; i++) {
        w.drawData.callTiles.push_back(eightBitReadOf(copyId, upperLefts[i]));
        VE64::GameCall call;
        call.callDesc.tileIndex = i;
        call.callDesc.tileCount = 1;
        // 0x1000 / 0x400 = 4 texels a pixel, the step that gives the mask 0xFFFFFFFC, which clears
        // the low two bits.
        call.callDesc.rectDsdx = 0x1000;
        pair.addGameCall(call);
    }
    // Both cursors are passed by reference and run on across the tiles; four calls of one tile
    // each leave the tile cursor at 4.
    uint32_t loadCursor = 0, tileCursor = 0;
    state.fullSyncFramebufferPairTiles(w, pair, loadCursor, tileCursor);
    EXPECT_EQ(tileCursor, 4u);

    struct Expected {
        uint32_t shift;
        bool ulScaleS;
    };
    // uls 2 and 3 texels start inside a 4-texel step; 6 quarter texels is no whole texel.
    const Expected expected[] = {{2, false}, {3, true}, {0, true}};
    // Four tiles but three operations, because the second tile asks for the same thing as the
    // first.
    ASSERT_EQ(pair.startFbOperations.size(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const FramebufferOperation::ReinterpretTile& r = pair.startFbOperations[i].reinterpretTile;
        EXPECT_EQ(pair.startFbOperations[i].type, FramebufferOperation::Type::ReinterpretTile);
        EXPECT_EQ(r.texelShift[0], expected[i].shift);
        // The first two entries start on a whole texel and get the step's mask. The last does not,
        // so its mask keeps every bit and its shift is 0.
        EXPECT_EQ(r.texelMask[0], i < 2 ? 0xFFFFFFFCu : 0xFFFFFFFFu);
        EXPECT_EQ(r.ulScaleS, expected[i].ulScaleS);
        EXPECT_TRUE(r.ulScaleT);
        EXPECT_EQ(r.srcSiz, 2u);
        EXPECT_EQ(r.dstSiz, 1u);
    }
    const std::vector<DrawCallTile>& tiles = w.drawData.callTiles;
    EXPECT_EQ(tiles[0].tmemHashOrID, tiles[1].tmemHashOrID) << "the same reinterpretation is shared";
    EXPECT_NE(tiles[0].tmemHashOrID, tiles[2].tmemHashOrID);
    // After the step a tile no longer names the source copy but the one its reinterpretation
    // writes, and the operation must write under that same id.
    EXPECT_EQ(tiles[0].tmemHashOrID, pair.startFbOperations[0].reinterpretTile.dstTileCopyId);
}

// Leaves `byte` in the stack that the locals of the caller's next call take (outside the
// address sanitizer, which would move the array off the stack).
[[gnu::noinline, gnu::no_sanitize_address]] void fillStack(uint8_t byte) {
    // Volatile keeps the writes from being dropped as having no effect, since nothing reads the
    // array afterwards.
    volatile uint8_t bytes[8192];
    for (volatile uint8_t& b : bytes) {
        b = byte;
    }
}

TEST_F(FullSyncTest, EqualReinterpretationsOfOneFrameShareACopyWhateverTheStackHeld) {
    // Two pairs of the frame read one 16-bit copy as 8-bit in the same way; each pair's
    // tiles are synchronised over other leftovers in the stack.
    VE64::Workload& w = workload();
    const uint64_t copyId = state.framebufferManager.findTileCopyId(64, 32);
    for (uint32_t p = 0; p < 2; p++) {
        // The pairs differ in their colour image, 0x100000 and 0x140000, while the tiles they read
        // are the same.
        w.addFramebufferPair(0x100000 + p * 0x40000, 0, 2, 320, 0);
        VE64::FramebufferPair& pair = w.fbPairs[p];
        pair.changeProjection(0, Projection::Rectangle);
        w.drawData.callTiles.push_back(eightBitReadOf(copyId));
        VE64::GameCall call;
        call.callDesc.tileIndex = p;
        call.callDesc.tileCount = 1;
        pair.addGameCall(call);
    }
    ASSERT_EQ(w.fbPairCount, 2u);
    // Shared by both calls below: the second pair's tile is entry 1 of the workload's list, so its
    // call must carry on where the first stopped.
    uint32_t loadCursor = 0, tileCursor = 0;
    // Two different patterns, so that a key which included uninitialised bytes, such as padding,
    // would come out different for the second pair.
    const uint8_t leftovers[] = {0x00, 0xA5};
    for (uint32_t p = 0; p < 2; p++) {
        VE64::FramebufferPair& pair = w.fbPairs[p]; // no call between the filling and the use
        fillStack(leftovers[p]);
        state.fullSyncFramebufferPairTiles(w, pair, loadCursor, tileCursor);
    }
    const std::vector<DrawCallTile>& tiles = w.drawData.callTiles;
    ASSERT_EQ(w.fbPairs[0].startFbOperations.size(), 1u);
    EXPECT_EQ(tiles[0].tmemHashOrID, w.fbPairs[0].startFbOperations[0].reinterpretTile.dstTileCopyId);
    EXPECT_EQ(tiles[1].tmemHashOrID, tiles[0].tmemHashOrID);
    // The operation of the first pair already makes the copy for this frame, so the second pair
    // refers to its id and adds none.
    EXPECT_TRUE(w.fbPairs[1].startFbOperations.empty());
}

// A synthetic frame through the full synchronisation with libraries filled in code: the
// preset that matches the one-cycle call applies its material's specular colour and
// interpolation flag and places its light preset's lights around the call; the frame
// also gets the enabled lights of enabled light presets. Empty libraries change nothing.
TEST_F(FullSyncTest, PresetMaterialsApplyToTheCallsTheyMatch) {
    // Draws the same two calls on each use, so that a frame with filled libraries can be compared
    // call by call with one drawn before they were filled. The transform's index is taken before
    // it is appended.
    auto frame = [this] {
        handedOver.clear();
        std::vector<hlslpp::float4x4>& transforms = workload().drawData.worldTransforms;
        const auto world = static_cast<uint16_t>(transforms.size());
        transforms.push_back(VE64::matrixTranslation(hlslpp::float3(10.0f, 20.0f, 30.0f)));
        drawRows(0x100000, 0, 16);                  // a fill call
        rdp().setOtherMode(0x00000000, 0x00000C30); // one cycle
        rdp().setCombine(CombineTexel0);
        rdp().fillRect(0, 0, 40, 40);
        // As if the rectangle were a model drawn with the world transform above.
        state.drawCall.minWorldMatrix = world;
        state.fullSync();
        EXPECT_EQ(handedOver.size(), 1u);
        // A failed expectation does not end the lambda, so an empty list must not be indexed here.
        return handedOver.empty() ? HandedOver() : handedOver[0];
    };
    const HandedOver plain = frame();
    ASSERT_EQ(plain.extra.size(), 2u);
    EXPECT_TRUE(plain.presetLights.empty());
    EXPECT_EQ(plain.interpolation, (std::vector<bool>{true, true}));

    VE64::PresetDrawCall& call = state.presetDrawCallLibrary.presets["textured"];
    // The combiner is a 64-bit value, and the key holds its low and high halves separately.
    call.key.combineL = static_cast<uint32_t>(CombineTexel0);
    call.key.combineH = static_cast<uint32_t>(CombineTexel0 >> 32);
    // The fill call keeps the combiner of the frame before: the cycle type tells them apart.
    call.mask.attribute = VE64::DrawCallMask::CombineBit | VE64::DrawCallMask::OtherModeBit;
    // Only the cycle type bits of the mode are compared. The key's mode is left at its default,
    // which matches the one-cycle call's zero and not the 0x00300000 of the fill call.
    call.mask.otherModeH = 0x00300000;
    call.materialPresetName = "shiny";
    VE64::PresetMaterial& material = state.presetMaterialLibrary.presets["shiny"];
    // Enables the specular colour alone, so the roughness set below must not reach the call.
    material.description.enabledAttributes = 0x80;
    material.description.specularColor = interop::float3(0.5f, 0.25f, 1.0f);
    material.description.roughnessFactor = 0.75f; // its bit is not set
    material.lightPresetName = "lamps";
    material.lightScale = 2.0f;
    material.interpolationEnabled = false;
    VE64::PresetLights::Light lamp;
    lamp.enabled = true;
    lamp.description.position = interop::float3(1.0f, 2.0f, 3.0f);
    lamp.description.attenuationRadius = 50.0f;
    VE64::PresetLights& lamps = state.presetLightsLibrary.presets["lamps"];
    // Turned off so that the frame does not add these lights by itself; the material still
    // attaches them to the calls it matches.
    lamps.enabled = false; // only what materials attach
    lamps.lights["lamp"] = lamp;
    // The map already holds its own copy of the lamp, so this new position goes only to the sun.
    lamp.description.position = interop::float3(100.0f, 0.0f, 0.0f);
    state.presetLightsLibrary.presets["sky"].lights["sun"] = lamp;

    const HandedOver matched = frame();
    ASSERT_EQ(matched.extra.size(), 2u);
    // The fill call's record must be the same byte for byte as in the frame without presets.
    EXPECT_EQ(std::memcmp(&matched.extra[0], &plain.extra[0], sizeof(interop::ExtraParams)), 0);
    EXPECT_EQ(matched.extra[1].specularColor, interop::float3(0.5f, 0.25f, 1.0f));
    EXPECT_EQ(matched.extra[1].roughnessFactor, plain.extra[1].roughnessFactor);
    EXPECT_EQ(matched.interpolation, (std::vector<bool>{true, false}));
    ASSERT_EQ(matched.presetLights.size(), 2u);
    // The frame's own lights come first and those attached by materials follow.
    EXPECT_EQ(matched.presetLights[0].position, interop::float3(100.0f, 0.0f, 0.0f));
    // The light's offset is scaled and added to the call's translation: 10 + 1 x 2 = 12, 20 + 2 x
    // 2 = 24 and 30 + 3 x 2 = 36. The radius scales as well, 50 x 2 = 100.
    EXPECT_EQ(matched.presetLights[1].position, interop::float3(12.0f, 24.0f, 36.0f));
    EXPECT_EQ(matched.presetLights[1].attenuationRadius, 100.0f);
}

} // namespace
