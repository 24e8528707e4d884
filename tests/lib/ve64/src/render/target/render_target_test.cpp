/*
 * Checks how render targets are sized, grown, drawn into, resolved and downsampled, and how the
 * managers hand out targets and framebuffers. The size tests call static functions and need no
 * device. The RecordedTarget tests use a fake device that logs its calls: a test sets up its
 * targets, mostly clears the log, runs one operation and counts the entries with a given prefix.
 * The expected strings therefore depend on the log's wording and on the worker's list being called
 * list1. The manager tests compare pointers to tell a reused object from a new one.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "render/ve64_render_target.h"
#include "render/ve64_render_target_manager.h"
#include "test_support/fake_render_device.h"

namespace {

using hlslpp::float2;
using VE64::Framebuffer;
using VE64::RenderFramebufferKey;
using VE64::RenderTarget;
using VE64::RenderTargetKey;

// Comparisons with NaN are false, so a clamp has to be written with care to turn it into a valid
// size.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(RenderTargetSize, ScaledSizeRoundsClampsAndAlignsTheMargin) {
    struct Case {
        const char* name;
        uint32_t width, height;
        float2 scale;
        uint32_t scaledWidth, scaledHeight, misalignment;
    };
    // The plain cases multiply and round: 320 * 1.3333334 = 426.67 gives 427. For 3 x 1 at 2.5 the
    // products 7.5 and 2.5 become 8 and 3, where rounding halves to even would give 2 for the
    // height. 320 * 100 = 32000 is cut to 16384, and 320 * 0.001 = 0.32 would round to 0 and is
    // raised to 1.
    const Case cases[] = {
        {"widened 4:3 at scale 1", 320, 240, {1.3333334f, 1.0f}, 427, 240, 0},
        // n = 960, d = 160, k = 3: the margin moves by 2 to reach a multiple of 3.
        {"widened at scale 3", 320, 240, {4.0f, 3.0f}, 1280, 720, 2},
        {"square pixels", 320, 240, {2.0f, 2.0f}, 640, 480, 0},
        {"half rounds away from zero", 3, 1, {2.5f, 2.5f}, 8, 3, 0},
        {"too large", 320, 240, {100.0f, 100.0f}, 16384, 16384, 0},
        {"rounds to 0", 320, 240, {0.001f, 0.001f}, 1, 1, 0},
        {"not a number", 320, 240, {NaN, NaN}, 1, 1, 0},
        {"width 0", 0, 240, {2.0f, 2.0f}, 1, 480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the misalignment at a value no case expects, so the function has to write it even
        // when it is 0.
        uint32_t w = 0, h = 0, m = 99;
        RenderTarget::computeScaledSize(c.width, c.height, c.scale, w, h, m);
        EXPECT_EQ(w, c.scaledWidth);
        EXPECT_EQ(h, c.scaledHeight);
        EXPECT_EQ(m, c.misalignment);
    }
}

TEST(RenderTargetSize, FixedScaleMakesTheScaledWidthEven) {
    struct Case {
        const char* name;
        uint32_t width;
        float2 scale;
        float2 expected;
    };
    // The scale is worked back from the even width: 320 * 1.3333334 rounds to 427, goes up to 428,
    // and 428 / 320 = 1.3375. A width of 3 becomes 4, hence 4 / 3. The vertical scale passes
    // through unchanged.
    const Case cases[] = {
        {"427 becomes 428", 320, {1.3333334f, 1.0f}, {1.3375f, 1.0f}},
        {"already even", 320, {2.0f, 3.0f}, {2.0f, 3.0f}},
        {"odd width at scale 1", 3, {1.0f, 1.0f}, {4.0f / 3.0f, 1.0f}},
        {"clamped to the largest side", 320, {100.0f, 1.0f}, {16384.0f / 320.0f, 1.0f}},
        // No division by a width of 0.
        {"width 0 keeps the scale", 0, {1.5f, 2.0f}, {1.5f, 2.0f}},
        // Clamped like any other value: nearest gives 1, rounded up to 2.
        {"not a number", 320, {NaN, 1.0f}, {2.0f / 320.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float2 fixed = RenderTarget::computeFixedResolutionScale(c.width, c.scale);
        EXPECT_FLOAT_EQ(fixed.x, c.expected.x);
        EXPECT_FLOAT_EQ(fixed.y, c.expected.y);
    }
}

// A recording device with one open command list.
class RecordedTarget : public ::testing::Test {
protected:
    // The list has to be open before a target can record into it. Clearing the log afterwards
    // drops the entries made by the setup itself.
    RecordedTarget() : worker(&device, "Test", ruzid::RenderCommandListType::DIRECT) {
        worker.commandList->begin();
        device.log.clear();
    }
    // Takes only the start of an entry, so a test can leave out the arguments it does not care
    // about.
    size_t count(const std::string& prefix) const { return device.log.matching(prefix).size(); }

    // The worker holds a pointer to the device, so the device is declared first: it is built
    // before the worker and destroyed after it.
    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker;
    VE64::ShaderLibrary library{false, false};
};

TEST_F(RecordedTarget, ResizeOnlyGrowsAndCountsRevisions) {
    RenderTarget target(0x100000, Framebuffer::Type::Color, {}, false);
    EXPECT_TRUE(target.isEmpty());
    struct Step {
        uint32_t width, height;
        bool recreated;
        uint32_t expectedWidth, expectedHeight;
        uint64_t revision;
    };
    // The steps run on one target and build on each other. Each side grows on its own: 640x200
    // after 320x240 gives 640x240, and 100x480 then gives 640x480. The revision goes up only when
    // the texture is made anew.
    const Step steps[] = {{320, 240, true, 320, 240, 1},
                          {300, 200, false, 320, 240, 1},
                          {320, 240, false, 320, 240, 1},
                          {640, 200, true, 640, 240, 2},
                          {100, 480, true, 640, 480, 3}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        EXPECT_EQ(target.resize(&worker, s.width, s.height), s.recreated);
        EXPECT_EQ(target.width, s.expectedWidth);
        EXPECT_EQ(target.height, s.expectedHeight);
        EXPECT_EQ(target.textureRevision, s.revision);
    }
    EXPECT_FALSE(target.isEmpty());
    EXPECT_EQ(target.format, RenderTarget::colorBufferFormat(false));
    // The address appears in decimal: 0x100000 is 1048576.
    EXPECT_EQ(static_cast<test_support::FakeRenderTexture*>(target.texture.get())->name,
              "Render Target Color #1048576");
    // With a single sample there is nothing to resolve, so the texture serves as its own resolved
    // version.
    EXPECT_FALSE(target.usesResolve());
    EXPECT_EQ(target.getResolvedTexture(), target.texture.get());
}

TEST_F(RecordedTarget, DerivedObjectsAreMadeOnceAndDroppedWithTheTexture) {
    RenderTarget depth(0x200000, Framebuffer::Type::Depth, {}, true);
    depth.resize(&worker, 64, 32);
    EXPECT_EQ(depth.format, ruzid::RenderFormat::D32_FLOAT);
    depth.clearDepthTarget(&worker);
    depth.clearDepthTarget(&worker);
    // The first clear makes the framebuffer and the second one reuses it.
    EXPECT_EQ(count("device.createFramebuffer"), 1u);
    ASSERT_NE(depth.dummyTexture, nullptr);
    EXPECT_EQ(static_cast<test_support::FakeRenderTexture*>(depth.dummyTexture.get())->desc.format,
              RenderTarget::colorBufferFormat(true));
    EXPECT_EQ(count("list1.clearDepthStencil true false 1 0"), 2u);

    depth.resize(&worker, 128, 32);
    // These objects were made for the old texture and its size, so growing the target has to drop
    // them; the next clear makes them again.
    EXPECT_EQ(depth.textureFramebuffer, nullptr);
    EXPECT_EQ(depth.dummyTexture, nullptr);
    depth.clearDepthTarget(&worker);
    EXPECT_EQ(count("device.createFramebuffer"), 2u);
    EXPECT_TRUE(depth.resolvedTextureDirty);
}

TEST_F(RecordedTarget, ChangesKeepConsolePixelsSquareAndCentred) {
    struct Case {
        const char* name;
        float2 scale;
        uint32_t rowStart;
        const char* viewport;
        const char* scissor;
    };
    // The smaller scale is used both ways and the rest becomes margin. At (2, 1.5) the picture is
    // 480 x 360 and starts at (640 - 480) / 2 = 80. At (1.5, 2) from row 10 the top is 10 * 2 plus
    // a margin of (480 - 360) / 2, so 80. Scissors give right and bottom edges, not sizes, and
    // widen to whole pixels: 0.25 to 240.25 becomes 0 to 241.
    const Case cases[] = {
        {"wider than tall", {2.0f, 1.5f}, 0, "list1.setViewports 1 80,0,480,360", "list1.setScissors 1 80,0,560,360"},
        {"taller than wide, from row 10",
         {1.5f, 2.0f},
         10,
         "list1.setViewports 1 0,80,480,360",
         "list1.setScissors 1 0,80,480,440"},
        {"fractional edges", {1.25f, 1.0f}, 1, "list1.setViewports 1 40,1,320,240", "list1.setScissors 1 40,1,360,241"},
        {"fractional start",
         {1.0f, 1.0f + 1.0f / 480.0f},
         0,
         "list1.setViewports 1 0,0.25,320,240",
         "list1.setScissors 1 0,0,320,241"},
    };
    VE64::FramebufferChange change;
    change.drawDescriptorSet = std::make_unique<VE64::FramebufferDrawChangesDescriptorSet>(&device);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderTarget target(0, Framebuffer::Type::Color, {}, false);
        target.resize(&worker, 640, 480);
        target.resolutionScale = c.scale;
        // Drops the entries of the texture's creation, so the counts below belong to the copy
        // alone.
        device.log.clear();
        target.copyFromChanges(&worker, change, 320, 240, c.rowStart, &library);
        EXPECT_EQ(count(c.viewport), 1u);
        EXPECT_EQ(count(c.scissor), 1u);
        // One triangle of three vertices covers the area, and the viewport and scissor above limit
        // it.
        EXPECT_EQ(count("list1.drawInstanced 3 1 0 0"), 1u);
        // Drawing changes the texture, so an earlier resolved copy no longer matches it.
        EXPECT_TRUE(target.resolvedTextureDirty);
    }
}

TEST_F(RecordedTarget, ResolvingFromASourceUsesRegionsWhereTheDeviceCan) {
    struct Case {
        const char* name;
        bool hardwareResolve, regionResolve;
        const char* expected;
    };
    // The region call needs both abilities; if either is absent, a draw does the work. Its
    // viewport is the part both targets share: 32x64 and 48x16 overlap in 32x16.
    const Case cases[] = {
        {"by region", true, true, "list1.resolveTextureRegion"},
        {"no region resolve", true, false, "list1.setViewports 1 0,0,32,16"},
        {"by shader", false, true, "list1.setViewports 1 0,0,32,16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ruzid::RenderMultisampling four;
        four.sampleCount = 4;
        RenderTarget source(0x100, Framebuffer::Type::Color, four, false);
        RenderTarget single(0x100, Framebuffer::Type::Color, {}, false);
        source.resize(&worker, 32, 64);
        single.resize(&worker, 48, 16);
        // Values that differ from a new target's, so that the checks at the end can tell they were
        // taken over from the source.
        source.resolutionScale = {2.0f, 3.0f};
        source.downsampleMultiplier = 2;
        source.invMisalignX = 1;
        // The two abilities sit on different objects, the shader library and the device. The
        // fixture's objects last through the loop, so each case sets both.
        library.hardwareResolve = c.hardwareResolve;
        device.capabilities.regionResolve = c.regionResolve;
        device.log.clear();
        single.resolveFromTarget(&worker, &source, &library);
        EXPECT_EQ(count(c.expected), 1u);
        const bool byRegion = c.hardwareResolve && c.regionResolve;
        if (byRegion) {
            const auto id = [](const RenderTarget& t) {
                return static_cast<test_support::FakeRenderTexture*>(t.texture.get())->id;
            };
            // The destination comes first and the source second.
            EXPECT_EQ(count("list1.resolveTextureRegion " + id(single) + " 0,0 " + id(source) + " mode=2"), 1u);
        }
        // The two ways exclude each other: a region resolve records no draw, the shader way
        // records exactly one.
        EXPECT_EQ(count("list1.drawInstanced"), byRegion ? 0u : 1u);
        // The pixels keep the source's layout, so the scale and the alignment values have to
        // travel with them.
        EXPECT_FLOAT_EQ(single.resolutionScale.x, 2.0f);
        EXPECT_FLOAT_EQ(single.resolutionScale.y, 3.0f);
        EXPECT_EQ(single.downsampleMultiplier, 2u);
        EXPECT_EQ(single.invMisalignX, 1u);
    }
}

TEST_F(RecordedTarget, DownsampledSizeDividesAndKeepsAtLeastOnePixel) {
    struct Case {
        uint32_t width, height, multiplier;
        const char* texture;
        const char* dispatch;
    };
    // Sizes divide downwards and groups cover 8 x 8 pixels, rounded up. 1280 / 2 = 640 needs 80
    // groups; 9 / 2 gives 4, which still needs one; 2 / 3 would give 0 and is raised to 1.
    const Case cases[] = {
        {1280, 960, 2, "device.createTexture 640x480x1", "list1.dispatch 80 60 1"},
        {2, 2, 3, "device.createTexture 1x1x1", "list1.dispatch 1 1 1"},
        {9, 17, 2, "device.createTexture 4x8x1", "list1.dispatch 1 1 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << c.multiplier);
        RenderTarget target(0, Framebuffer::Type::Color, {}, false);
        target.resize(&worker, c.width, c.height);
        target.downsampleMultiplier = c.multiplier;
        device.log.clear();
        target.downsampleTarget(&worker, &library);
        // The second call finds a texture of the right multiplier and only dispatches again, hence
        // one texture but two dispatches.
        target.downsampleTarget(&worker, &library);
        EXPECT_EQ(count(c.texture), 1u);
        EXPECT_EQ(count("device.createTexture"), 1u);
        EXPECT_EQ(count(c.dispatch), 2u);
        EXPECT_EQ(target.downsampledTextureMultiplier, c.multiplier);
    }
}

TEST_F(RecordedTarget, ConversionBetweenTargetsOfOneKindIsRefused) {
    RenderTarget a(0, Framebuffer::Type::Color, {}, false);
    RenderTarget b(0, Framebuffer::Type::Color, {}, false);
    a.resize(&worker, 8, 8);
    b.resize(&worker, 8, 8);
    device.log.clear();
    // In a debug build the statement has to die with this message, and it runs in a child process,
    // so the log here stays empty. In a release build it runs in place, and the check below shows
    // that it returned without recording.
    EXPECT_DEBUG_DEATH(a.copyFromTarget(&worker, &b, 0, 0, 8, 8, &library), "colour and a depth");
    EXPECT_EQ(count("list1."), 0u);
}

TEST(RenderTargetManager, KeysPickTargetsAndOverridesRedirectThem) {
    VE64::RenderTargetManager manager;
    // The two keys differ in their type alone, which must be enough to give two targets.
    const RenderTargetKey color(0x00100000, 320, 2, Framebuffer::Type::Color);
    const RenderTargetKey depth(0x00100000, 320, 2, Framebuffer::Type::Depth);
    RenderTarget* colorTarget = manager.get(color);
    RenderTarget* depthTarget = manager.get(depth);
    ASSERT_NE(colorTarget, nullptr);
    EXPECT_NE(colorTarget, depthTarget);
    EXPECT_EQ(manager.get(color), colorTarget);
    EXPECT_EQ(colorTarget->type, Framebuffer::Type::Color);
    EXPECT_EQ(depthTarget->type, Framebuffer::Type::Depth);
    EXPECT_EQ(colorTarget->addressForName, 0x00100000u);
    EXPECT_TRUE(colorTarget->isEmpty());

    // A width of 0 or the type None makes a key empty, but asking for it still yields a target and
    // not null.
    for (const RenderTargetKey& empty : {RenderTargetKey(0x100, 0, 2, Framebuffer::Type::Color),
                                         RenderTargetKey(0x100, 320, 2, Framebuffer::Type::None)}) {
        SCOPED_TRACE(testing::Message() << "width " << empty.width << " type " << empty.type);
        EXPECT_TRUE(empty.isEmpty());
        EXPECT_NE(manager.get(empty), nullptr);
    }
    EXPECT_FALSE(color.isEmpty());

    RenderTarget elsewhere(0, Framebuffer::Type::Color, {}, false);
    manager.setOverride(color, &elsewhere);
    EXPECT_EQ(manager.get(color), &elsewhere);
    // Passing true looks past the override to the manager's own target.
    EXPECT_EQ(manager.get(color, true), colorTarget);
    // Frees the manager's targets, so colorTarget must not be used from here on. The override
    // survives, as it is kept apart from them.
    manager.destroyAll();
    EXPECT_TRUE(manager.targets.empty());
    EXPECT_EQ(manager.get(color), &elsewhere);
    manager.removeOverride(color);
    // Removing an override that is already gone does nothing.
    manager.removeOverride(color);
    EXPECT_NE(manager.get(color), &elsewhere);
}

TEST(RenderTargetManager, NewTargetsTakeTheCurrentSettings) {
    VE64::RenderTargetManager manager;
    const RenderTargetKey before(0x100, 320, 2, Framebuffer::Type::Color);
    const RenderTargetKey after(0x200, 320, 2, Framebuffer::Type::Color);
    RenderTarget* first = manager.get(before);
    ruzid::RenderMultisampling four;
    four.sampleCount = 4;
    manager.setMultisampling(four);
    manager.setUsesHDR(true);
    RenderTarget* second = manager.get(after);
    // Settings are read when a target is made; the existing one keeps its own until it is
    // destroyed.
    EXPECT_EQ(first->multisampling.sampleCount, 1u);
    EXPECT_FALSE(first->usesHDR);
    EXPECT_EQ(second->multisampling.sampleCount, 4u);
    EXPECT_TRUE(second->usesHDR);
}

TEST_F(RecordedTarget, FramebufferStoragesAreReusedAndDroppedWithTheirTargets) {
    RenderTarget color(0x100, Framebuffer::Type::Color, {}, false);
    RenderTarget depth(0x200, Framebuffer::Type::Depth, {}, false);
    RenderTarget other(0x300, Framebuffer::Type::Color, {}, false);
    color.resize(&worker, 16, 16);
    depth.resize(&worker, 16, 16);
    other.resize(&worker, 16, 16);
    // The textures made by the resizes are not part of what is counted below.
    device.log.clear();

    VE64::RenderFramebufferManager manager(&device);
    const RenderTargetKey colorKey(0x100, 16, 2, Framebuffer::Type::Color);
    const RenderTargetKey depthKey(0x200, 16, 2, Framebuffer::Type::Depth);
    const RenderFramebufferKey both{colorKey, depthKey, 0};
    const RenderFramebufferKey colorOnly{colorKey, {}, 0};
    const RenderFramebufferKey otherKey{{0x300, 16, 2, Framebuffer::Type::Color}, {}, 0};
    // The same pair of targets under a different discriminator has to get a storage of its own.
    RenderFramebufferKey discriminated = both;
    discriminated.discriminator = 7;

    VE64::RenderFramebufferStorage* pair = manager.get(both, &color, &depth);
    EXPECT_NE(pair->framebuffer, nullptr);
    EXPECT_NE(pair->depthReadFramebuffer, nullptr);
    // Each target was resized once, so its texture stands at revision 1. The storage notes this
    // number at creation.
    EXPECT_EQ(pair->colorTargetRevision, 1u);
    EXPECT_EQ(pair->depthTargetRevision, 1u);
    // One framebuffer for drawing and one for reading depth.
    EXPECT_EQ(count("device.createFramebuffer"), 2u);
    // The key alone finds the storage: other targets passed with a known key neither replace it
    // nor make a new framebuffer.
    EXPECT_EQ(manager.get(both, &other, nullptr), pair);
    EXPECT_EQ(count("device.createFramebuffer"), 2u);

    VE64::RenderFramebufferStorage* single = manager.get(colorOnly, &color, nullptr);
    EXPECT_NE(single, pair);
    EXPECT_NE(single->framebuffer, nullptr);
    // There is no depth target here, so the second framebuffer is left out and the depth revision
    // stays 0.
    EXPECT_EQ(single->depthReadFramebuffer, nullptr);
    EXPECT_EQ(single->depthTargetRevision, 0u);
    EXPECT_NE(manager.get(discriminated, &color, &depth), pair);
    manager.get(otherKey, &other, nullptr);
    // The pair, the colour-only one, the discriminated one and the one for the other target.
    EXPECT_EQ(manager.storages.size(), 4u);

    // Takes the pair and the discriminated storage, which both use depth. The colour-only one then
    // goes with the colour target, so a target must be dropped here before its texture goes away.
    manager.destroyAllWithRenderTarget(&depth);
    EXPECT_EQ(manager.storages.size(), 2u);
    manager.destroyAllWithRenderTarget(&color);
    ASSERT_EQ(manager.storages.size(), 1u);
    EXPECT_EQ(manager.storages.begin()->second.colorTarget, &other);
    manager.destroyAll();
    EXPECT_TRUE(manager.storages.empty());
}

TEST(RenderTargetKeys, HashTheKeyBytes) {
    const RenderTargetKey a(0x100, 320, 2, Framebuffer::Type::Color);
    RenderTargetKey b = a;
    EXPECT_EQ(a.hash(), b.hash());
    // Goes through the fields by pointer to member, so each one is shown to take part in the hash.
    // A field added to the key needs adding here too.
    for (uint32_t RenderTargetKey::*field :
         {&RenderTargetKey::address, &RenderTargetKey::width, &RenderTargetKey::siz, &RenderTargetKey::type}) {
        // Starts again from a, so that the two keys differ in one field at a time.
        b = a;
        b.*field += 1;
        EXPECT_NE(a.hash(), b.hash());
    }
    RenderFramebufferKey f{a, {}, 0};
    RenderFramebufferKey g = f;
    // The targets are the same, so only the discriminator can change the hash.
    g.discriminator = 1;
    EXPECT_NE(f.hash(), g.hash());
}

} // namespace
