/*
 * Runs a framebuffer manager's uploads, tile copies and reinterpretations on a recording fake
 * device, then checks the calls logged and the state left behind. The fixture tracks one
 * framebuffer, gives the pipelines names that show in the log, and hands the same worker, library,
 * targets, change pool and palettes to each perform call. An id links a copy operation to the
 * reinterpretation that reads its texture. A pass ends with clearUsedTileCopies, and tests that
 * compare a later step clear the log first so that earlier calls do not count.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "hle/ve64_framebuffer_manager.h"
#include "render/ve64_render_target.h"
#include "render/ve64_render_target_manager.h"
#include "render/ve64_shader_library.h"
#include "shared/ve64_gpu_records.h"
#include "test_support/fake_render_device.h"
#include "test_support/rdram_fixture.h"
#include "test_support/workload_builder.h"

namespace {

using test_support::FakeRenderBuffer;
using test_support::FakeRenderPipeline;
using test_support::FakeRenderTexture;
using VE64::Framebuffer;
using VE64::FramebufferManager;
using VE64::FramebufferOperation;

// The tracked framebuffer takes 153600 (0x25800) bytes and so ends at 0x125800. The tests use
// 0x200000, which lies past that, as an address where nothing is tracked.
constexpr uint32_t FbAddress = 0x100000;

// Null becomes "-", so a texture that was never made shows up as a readable mismatch in a
// comparison instead of a null dereference.
std::string idOf(const ruzid::RenderTexture* texture) {
    return texture != nullptr ? static_cast<const FakeRenderTexture*>(texture)->id : "-";
}

// The palettes a test hands out by hash.
class FakePalettes final : public VE64::PaletteTextures {
public:
    // The frame number is recorded on a miss as well. An unknown hash gives null, which is the
    // case where the manager has to bind its dummy palette.
    ruzid::RenderTexture* usePaletteTexture(uint64_t hash, uint64_t frameNumber) override {
        lastFrame = frameNumber;
        auto it = textures.find(hash);
        return it != textures.end() ? it->second : nullptr;
    }
    // The pointers are not owned: a texture put in here must outlive the perform calls that may
    // look it up.
    std::unordered_map<uint64_t, ruzid::RenderTexture*> textures;
    uint64_t lastFrame = 0;
};

// A manager with one 320x240 16-bit colour framebuffer, on a recording device with an
// open command list, and a library whose pipelines the log names.
class FramebufferOperationsTest : public ::testing::Test {
protected:
    // The command list is opened before anything else, because the operations record into it. The
    // pipelines are replaced by named fakes before a test can perform anything.
    FramebufferOperationsTest() : worker(&device, "Test", ruzid::RenderCommandListType::DIRECT), library(false, false) {
        worker.commandList->begin();
        name(library.textureCopy, "copyPipeline");
        name(library.fbReinterpret, "reinterpretPipeline");
        name(library.fbChangesDrawColor, "drawChangesPipeline");
        track(manager);
    }

    // Static and given the manager, so that a second manager can be set up with the same
    // framebuffer. The colour write type matters: with None, pending changes are not drawn to the
    // target. RAMBytes is 320 * 240 * 2 = 153600.
    static void track(FramebufferManager& tracking) {
        Framebuffer& fb = tracking.get(FbAddress, 2, 320, 240);
        fb.lastWriteType = Framebuffer::Type::Color;
        fb.lastWriteFmt = 0;
        fb.RAMBytes = 153600;
    }

    // The id given here is what follows "setPipeline" in the log, so it must match the strings the
    // tests compare with.
    void name(VE64::ShaderLibraryEntry& entry, const std::string& id) {
        entry.pipeline = std::make_unique<FakeRenderPipeline>(&device.log, id);
    }
    // Dereferenced without a check: the constructor has already tracked this address, so find has
    // an entry to return.
    Framebuffer& fb() { return *manager.find(FbAddress); }
    // Uses the same address, width, size and type as the tracked framebuffer, so this is the
    // target that the operations resolve to. Getting it does not set it up; setupColor or a copy
    // does that.
    VE64::RenderTarget* colorTarget() {
        return targets.get(VE64::RenderTargetKey(FbAddress, 320, 2, Framebuffer::Type::Color));
    }
    // Coordinates are in unscaled framebuffer pixels with right and bottom exclusive: 10 to 30 is
    // 20 pixels wide, or 40 at scale two.
    static FramebufferOperation copyOperation(uint64_t id, uint32_t left, uint32_t top, uint32_t right,
                                              uint32_t bottom) {
        return test_support::WorkloadBuilder::tileCopy(FbAddress, id, left, top, right, bottom);
    }
    // Zero shifts and full masks leave the tile addressing neutral, so the sizes and the palette
    // hash are what differ between tests. A hash of 0 means no palette.
    FramebufferOperation reinterpretOperation(uint64_t src, uint8_t srcSiz, uint64_t dst, uint8_t dstSiz,
                                              uint64_t tlutHash) const {
        const uint32_t shift[2] = {0, 0};
        const uint32_t mask[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        return manager.makeTileReintepretation(src, srcSiz, 0, dst, dstSiz, 2, true, true, shift, mask, tlutHash, 1);
    }
    void perform(const std::vector<FramebufferOperation>& operations, hlslpp::float2 scale = {1.0f, 1.0f}) {
        perform(manager, operations, scale);
    }
    void perform(FramebufferManager& performing, const std::vector<FramebufferOperation>& operations,
                 hlslpp::float2 scale) {
        // The 7 is the frame number that reaches the palette lookup; the palette test reads it
        // back. Targets that had to grow are added to resized, which the fixture does not empty
        // between calls.
        performing.performOperations(&worker, pool, nullptr, &library, &palettes, operations, targets, scale, 0, 7,
                                     &resized);
    }
    // The recorded calls that show what ran, in order.
    std::vector<std::string> work() const {
        // Keeps only pipeline binds, draws, dispatches and discards, so bindings and other calls
        // do not disturb the comparison. The text up to the first dot names the recording object
        // and is cut off; a line without a dot stays whole, since npos + 1 wraps to 0.
        std::vector<std::string> lines;
        for (const std::string& line : device.log.calls()) {
            for (const char* kind : {"setPipeline", "drawInstanced", "dispatch", "discardTexture"}) {
                if (line.find(kind) != std::string::npos) {
                    lines.push_back(line.substr(line.find('.') + 1));
                }
            }
        }
        return lines;
    }
    // Gives access to the recorded push constants, whose last entry belongs to the latest draw or
    // dispatch that pushed any.
    const test_support::FakeRenderCommandList& list() const {
        return static_cast<const test_support::FakeRenderCommandList&>(*worker.commandList);
    }

    // The device comes first because the worker takes its address. Members are destroyed in
    // reverse order, so the objects that hold its resources go before it does.
    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker;
    VE64::ShaderLibrary library;
    VE64::RenderTargetManager targets;
    VE64::FramebufferChangePool pool;
    FakePalettes palettes;
    std::unordered_set<VE64::RenderTarget*> resized;
    FramebufferManager manager;
};

// The discard decision adds the bytes changed earlier to those changed now. 19199 pixels are 38398
// bytes, just under the limit of 38400; with 2 earlier bytes the sum reaches it exactly, and that
// is enough.
TEST_F(FramebufferOperationsTest, UploadDiscardsOnceTheCPURewroteAQuarter) {
    struct Case {
        const char* name;
        uint32_t changedPixels;
        uint32_t earlierBytes;
        bool canDiscard;
        bool discarded;
    };
    // 153600 bytes: a quarter is 38400 bytes, 19200 16-bit pixels.
    const Case cases[] = {
        {"a quarter", 19200, 0, true, true},
        {"one pixel under a quarter", 19199, 0, true, false},
        {"under a quarter with earlier changes", 19199, 2, true, true},
        {"a quarter when discarding is not allowed", 19200, 0, false, false},
    };
    test_support::Rdram rdram;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer* list[] = {&fb()};
        // Starts with three leftover entries. The later checks for an empty list or exactly one
        // operation hold only if uploadRAM clears what it is given.
        std::vector<FramebufferOperation> operations(3);
        std::vector<uint32_t> discards;
        // The first upload of a native target is a full read; the difference uploads follow.
        manager.uploadRAM(&worker, list, 1, pool, rdram.get(), false, operations, discards, &library);
        // Gives back the change taken by the first upload, so the second one starts with a free
        // pool.
        pool.reset();
        // Set after the first upload, so the sum starts from a known value whatever that upload
        // added.
        fb().modifiedBytes = c.earlierBytes;
        auto* readback = static_cast<FakeRenderBuffer*>(fb().nativeTarget.changeCountReadback.get());
        // The fake device runs no shader, so the count of changed pixels is written by hand into
        // the buffer that the next upload reads it from.
        std::memcpy(readback->bytes.data(), &c.changedPixels, 4);

        manager.uploadRAM(&worker, list, 1, pool, rdram.get(), c.canDiscard, operations, discards, &library);
        if (c.discarded) {
            EXPECT_EQ(discards, std::vector<uint32_t>{FbAddress});
            EXPECT_TRUE(operations.empty());
        } else {
            EXPECT_TRUE(discards.empty());
            ASSERT_EQ(operations.size(), 1u);
            EXPECT_EQ(operations[0].type, FramebufferOperation::Type::WriteChanges);
            EXPECT_EQ(operations[0].writeChanges.address, FbAddress);
            // The operation carries only an id, so the change must still be found in the pool when
            // the operation is performed later.
            EXPECT_NE(pool.get(operations[0].writeChanges.changeId), nullptr);
        }
        // The bytes are added whether or not the framebuffer was discarded, at 2 bytes for a
        // 16-bit pixel.
        EXPECT_EQ(fb().modifiedBytes, c.earlierBytes + c.changedPixels * 2);
        pool.reset();
    }
}

// Two conditions are taken away in turn: the target must have been set up, and the framebuffer's
// last write must be colour. Only the third attempt, with both met, records a draw.
TEST_F(FramebufferOperationsTest, ChangesReachOnlyATargetTheGPUDrew) {
    VE64::FramebufferChange& change = pool.use(&worker, VE64::FramebufferChange::Type::Color, 320, 240, false);
    FramebufferOperation op;
    op.type = FramebufferOperation::Type::WriteChanges;
    op.writeChanges = {FbAddress, change.id};

    // The target exists but holds nothing yet.
    perform({op});
    EXPECT_TRUE(work().empty());

    colorTarget()->setupColor(&worker, 320, 240);
    fb().lastWriteType = Framebuffer::Type::None;
    perform({op});
    EXPECT_TRUE(work().empty());

    fb().lastWriteType = Framebuffer::Type::Color;
    perform({op});
    EXPECT_EQ(work(), (std::vector<std::string>{"setPipeline drawChangesPipeline", "drawInstanced 3 1 0 0"}));
}

TEST_F(FramebufferOperationsTest, ACopyIsScaledIntoATextureOf32PixelSteps) {
    // The lookup takes the unscaled size of the tile, 20x10, and the first id handed out is 1. The
    // operation below has to carry the same id.
    ASSERT_EQ(manager.findTileCopyId(20, 10), 1u);
    perform({copyOperation(1, 10, 10, 30, 20)}, {2.0f, 2.0f});
    const FramebufferManager::TileCopy& copy = manager.tileCopies.at(1);
    // At scale two the tile from (10, 10) to (30, 20) starts at (20, 20) and measures 40x20. The
    // texture rounds each side up to a multiple of 32, giving 64x32, and the dither offset is the
    // scaled corner.
    EXPECT_EQ(copy.left, 20u);
    EXPECT_EQ(copy.top, 20u);
    EXPECT_EQ(copy.width, 40u);
    EXPECT_EQ(copy.height, 20u);
    EXPECT_EQ(copy.textureWidth, 64u);
    EXPECT_EQ(copy.textureHeight, 32u);
    EXPECT_EQ(copy.ditherOffset[0], 20u);
    EXPECT_EQ(copy.ditherOffset[1], 20u);
    // The source target grew to the framebuffer at that scale.
    EXPECT_TRUE(copy.colorResized);
    EXPECT_EQ(colorTarget()->width, 640u);
    EXPECT_EQ(resized.count(colorTarget()), 1u);

    // The texture is discarded before its first use, then drawn with the copied area.
    EXPECT_EQ(work(), (std::vector<std::string>{"discardTexture " + idOf(copy.texture.get()),
                                                "setPipeline copyPipeline", "drawInstanced 3 1 0 0"}));
    // The size is checked before the copy, so the four floats are not read from a push that is too
    // short. They are left, top, width and height of the scaled area.
    const std::vector<uint8_t>& pushed = list().pushConstants.back();
    ASSERT_EQ(pushed.size(), sizeof(interop::TextureCopyCB));
    float values[4];
    std::memcpy(values, pushed.data(), sizeof(values));
    EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{20, 20, 40, 20}));

    // The next pass reuses the copy and its texture without discarding it again.
    const ruzid::RenderTexture* texture = copy.texture.get();
    // Ends the pass. Without this, copy 1 would still count as used and the same size would not
    // get its id back.
    manager.clearUsedTileCopies();
    device.log.clear();
    EXPECT_EQ(manager.findTileCopyId(20, 10), 1u);
    perform({copyOperation(1, 10, 10, 30, 20)}, {2.0f, 2.0f});
    EXPECT_EQ(manager.tileCopies.at(1).texture.get(), texture);
    // The target already has the scaled size from the first pass, so it does not grow again.
    EXPECT_FALSE(manager.tileCopies.at(1).colorResized);
    EXPECT_EQ(work(), (std::vector<std::string>{"setPipeline copyPipeline", "drawInstanced 3 1 0 0"}));
}

TEST_F(FramebufferOperationsTest, ACopyOfAnUntrackedFramebufferOrPastTheTargetDrawsNothing) {
    FramebufferOperation untracked = copyOperation(1, 0, 0, 8, 8);
    untracked.createTileCopy.address = 0x200000;
    perform({untracked});
    // The entry is created even though nothing can be copied; the skip flag tells later steps that
    // it holds no new contents.
    EXPECT_TRUE(manager.tileCopies.at(1).skip);
    EXPECT_TRUE(work().empty());

    // A tile right of the framebuffer's width would copy a negative width.
    perform({copyOperation(2, 330, 0, 340, 8)});
    const std::vector<std::string> recorded = work();
    // Only draws are counted, which leaves open whether a discard or a pipeline bind was recorded
    // before the copy was dropped.
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "drawInstanced 3 1 0 0"), 0);
}

// The row keeps its byte count while the pixel size changes. 40 pixels of 16 bits are 80 bytes, so
// 80 pixels of 8 bits; 40 pixels of 8 bits make 20 of 16 bits. sampleScale leads back from
// destination to source: 80 * 0.5 = 40.
TEST_F(FramebufferOperationsTest, AReinterpretationRescalesTheWidthBySize) {
    struct Case {
        const char* name;
        uint8_t srcSiz, dstSiz;
        uint32_t width;
        float sampleScale;
    };
    const Case cases[] = {
        {"16-bit read as 8-bit", 2, 1, 80, 0.5f},
        {"8-bit read as 16-bit", 1, 2, 20, 2.0f},
        {"the same size", 2, 2, 40, 1.0f},
    };
    uint64_t dstId = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to a new id, starting at 3, so the values checked cannot be left over
        // from the case before.
        dstId++;
        perform({copyOperation(1, 0, 0, 40, 10), reinterpretOperation(1, c.srcSiz, dstId, c.dstSiz, 0)});
        const FramebufferManager::TileCopy& dst = manager.tileCopies.at(dstId);
        EXPECT_EQ(dst.width, c.width);
        EXPECT_EQ(dst.height, 10u);
        EXPECT_EQ(dst.sampleScale, c.sampleScale);
        // Rounded up to a multiple of 32: 80 gives 96, 20 gives 32 and 40 gives 64.
        EXPECT_EQ(dst.textureWidth, (c.width + 31) / 32 * 32);
        EXPECT_TRUE(dst.ulScale[0] && dst.ulScale[1]);
        manager.clearUsedTileCopies();
    }
}

TEST_F(FramebufferOperationsTest, OperationsRecordChangesThenCopiesThenReinterpretations) {
    colorTarget()->setupColor(&worker, 320, 240);
    // Set up the source copy first, so the reinterpretation finds its texture.
    perform({copyOperation(1, 0, 0, 40, 10)});
    device.log.clear();
    VE64::FramebufferChange& change = pool.use(&worker, VE64::FramebufferChange::Type::Color, 320, 240, false);
    FramebufferOperation write;
    write.type = FramebufferOperation::Type::WriteChanges;
    write.writeChanges = {FbAddress, change.id};
    manager.writeTimestamp = 5;

    // The operations are passed in the reverse of the order they must run in, so the log shows
    // that the manager orders them by kind. A reinterpretation needs its copy, and the copy needs
    // the changes already in the target.
    perform({reinterpretOperation(1, 2, 2, 1, 0), copyOperation(1, 0, 0, 40, 10), write});
    const std::string dstTexture = idOf(manager.tileCopies.at(2).texture.get());
    // Only the new destination texture is discarded, since the copy's texture was used in the
    // earlier pass. The dispatch covers 80x10 pixels in groups of 8x8: 80 / 8 = 10, and 10 / 8
    // rounds up to 2.
    EXPECT_EQ(work(), (std::vector<std::string>{"setPipeline drawChangesPipeline", "drawInstanced 3 1 0 0",
                                                "discardTexture " + dstTexture, "setPipeline copyPipeline",
                                                "drawInstanced 3 1 0 0", "setPipeline reinterpretPipeline",
                                                "dispatch 10 2 1"}));
    interop::FbReinterpretCB cb;
    const std::vector<uint8_t>& pushed = list().pushConstants.back();
    ASSERT_EQ(pushed.size(), sizeof(cb));
    std::memcpy(&cb, pushed.data(), sizeof(cb));
    EXPECT_EQ(cb.sampleScale, 0.5f);
    EXPECT_EQ(cb.srcSiz, 2u);
    EXPECT_EQ(cb.dstSiz, 1u);
    EXPECT_EQ(cb.dstFmt, 2u);
    EXPECT_EQ(cb.tlutFormat, 0u); // no palette
    // The 5 is the writeTimestamp set above, so the dither seed changes as the timestamp does.
    EXPECT_EQ(cb.ditherRandomSeed, 2u + 5u);
}

// A copy made in an earlier pass keeps its texture when a later pass cannot make it
// again (its framebuffer is no longer tracked); a reinterpretation of it in a pass
// after that still runs, from that texture.
TEST_F(FramebufferOperationsTest, AReinterpretationRunsFromTheLastCopyOfItsSource) {
    colorTarget()->setupColor(&worker, 320, 240);
    perform({copyOperation(1, 0, 0, 40, 10)});
    manager.clearUsedTileCopies();
    FramebufferOperation untracked = copyOperation(1, 0, 0, 40, 10);
    // The id stays 1 while the address points at nothing tracked, so the entry is marked as
    // skipped but keeps the texture of the first pass.
    untracked.createTileCopy.address = 0x200000;
    perform({untracked});
    ASSERT_TRUE(manager.tileCopies.at(1).skip);
    ASSERT_NE(manager.tileCopies.at(1).texture, nullptr);
    manager.clearUsedTileCopies();
    device.log.clear();

    perform({reinterpretOperation(1, 2, 2, 1, 0)});
    // Using the copy as a source clears the mark, because the texture still holds the earlier
    // copy.
    EXPECT_FALSE(manager.tileCopies.at(1).skip);
    const std::string dstTexture = idOf(manager.tileCopies.at(2).texture.get());
    EXPECT_EQ(work(), (std::vector<std::string>{"discardTexture " + dstTexture, "setPipeline reinterpretPipeline",
                                                "dispatch 10 2 1"}));
}

// The palette format depends on the hash alone, not on whether the texture was found: a missing
// palette still gives format 2, and only a hash of 0 gives format 0. In both of those cases the
// dummy is bound.
TEST_F(FramebufferOperationsTest, AMissingPaletteBindsTheDummy) {
    FakeRenderTexture cached(&device.log, "cachedPalette", ruzid::RenderTextureDesc());
    palettes.textures[0xAB] = &cached;
    struct Case {
        const char* name;
        uint64_t hash;
        bool dummy;
        uint32_t tlutFormat;
    };
    const Case cases[] = {
        {"no palette", 0, true, 0},
        {"a cached palette", 0xAB, false, 2},
        {"a palette the cache does not hold", 0xCD, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a binding recorded by an earlier one cannot satisfy the search
        // below.
        device.log.clear();
        perform({copyOperation(1, 0, 0, 40, 10), reinterpretOperation(1, 2, 2, 2, c.hash)});
        const std::string expected = c.dummy ? idOf(manager.dummyTLUTTexture.get()) : "cachedPalette";
        const VE64::ReinterpretDescriptorSet& set = *manager.reinterpretDescriptorSets[0];
        // The slot number is part of the text searched for, so the texture counts only when it is
        // bound as the palette input.
        const std::string binding = ".setTexture " + std::to_string(set.gInputTLUT) + " " + expected;
        const std::vector<std::string> calls = device.log.calls();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                [&](const std::string& line) { return line.find(binding) != std::string::npos; }));
        interop::FbReinterpretCB cb;
        std::memcpy(&cb, list().pushConstants.back().data(), sizeof(cb));
        EXPECT_EQ(cb.tlutFormat, c.tlutFormat);
        manager.clearUsedTileCopies();
    }
    EXPECT_EQ(palettes.lastFrame, 7u);
    // One reusable set, and one dummy made once.
    EXPECT_EQ(manager.reinterpretDescriptorSets.size(), 1u);
}

TEST_F(FramebufferOperationsTest, ThePoolStaysBoundedAcrossPassesAtScaleTwo) {
    // Sizes that change from pass to pass (as scaled requests seldom meet an earlier
    // copy) would add copies every pass; idle ones are freed instead. So on the manager
    // that hands the ids out and on one that only receives them (the workload thread's),
    // while the copy drawn every pass keeps its texture on both.
    FramebufferManager receiving;
    track(receiving);
    struct Side {
        const char* name;
        FramebufferManager& manager;
        size_t largest = 0;
        const ruzid::RenderTexture* steadyTexture = nullptr;
    };
    Side sides[] = {{"handing ids out", manager}, {"receiving ids", receiving}};
    for (uint32_t pass = 0; pass < 40; pass++) {
        std::vector<FramebufferOperation> operations;
        for (uint32_t i = 0; i < 10; i++) {
            // Makes 400 different widths: pass 0 asks for 8 to 17, pass 1 for 18 to 27, and so on.
            // No request meets the size of an earlier copy.
            const uint32_t width = 8 + pass * 10 + i;
            // Ids come from this manager alone; the other one sees them only inside the
            // operations.
            const uint64_t id = manager.findTileCopyId(width, 8);
            operations.push_back(copyOperation(id, 0, 0, width, 8));
        }
        const uint64_t steady = manager.findTileCopyId(4, 4);
        operations.push_back(copyOperation(steady, 0, 0, 4, 4));
        for (Side& side : sides) {
            SCOPED_TRACE(side.name);
            SCOPED_TRACE(pass);
            perform(side.manager, operations, {2.0f, 2.0f});
            const ruzid::RenderTexture* texture = side.manager.tileCopies.at(steady).texture.get();
            // The first pass has no earlier texture to compare with.
            if (pass > 0) {
                EXPECT_EQ(texture, side.steadyTexture);
            }
            side.steadyTexture = texture;
            side.manager.clearUsedTileCopies();
            side.largest = std::max(side.largest, side.manager.tileCopies.size());
        }
    }
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        // At most 10 new copies a pass stay for the pass they were used in and the idle passes
        // after it, plus the one steady copy.
        EXPECT_LE(side.largest, 10 * (FramebufferManager::TileCopyIdlePasses + 1) + 1);
    }

    // Over the cap the least recently used go; a freed id is never handed out again.
    for (uint32_t i = 0; i < FramebufferManager::TileCopyCap + 5; i++) {
        // All of these are requested within one pass, so it is the cap and not idleness that
        // removes the surplus.
        manager.findTileCopyId(1000 + i, 1);
    }
    const uint64_t newest = manager.largestTileCopyId;
    manager.clearUsedTileCopies();
    EXPECT_EQ(manager.tileCopies.size(), FramebufferManager::TileCopyCap);
    EXPECT_EQ(manager.tileCopies.count(newest), 1u);
    // The next id follows the largest handed out, although entries with smaller ids have just been
    // freed. An operation holding an old id therefore cannot reach a newer copy.
    EXPECT_EQ(manager.findTileCopyId(5000, 1), newest + 1);
}

} // namespace
