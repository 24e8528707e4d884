/*
 * Checks the arithmetic and state rules of a framebuffer, the hashing of framebuffer tiles and the
 * reuse of pooled changes. The framebuffer and tile tests need no device. The pool tests create
 * textures on a recording fake device, so both the log and the texture descriptions can be
 * compared. A pooled change stays taken from use until release or reset.
 */
#include "hle/ve64_framebuffer.h"
#include "hle/ve64_framebuffer_change.h"

#include <gtest/gtest.h>

#include "test_support/fake_render_device.h"

namespace {

// Bytes a pixel double with each size step: half a byte at 0, then 1, 2 and 4. An odd 4-bit width
// rounds down, so 5 pixels give 2 bytes. Address ranges exclude their end, which is why ranges
// that only touch do not overlap.
TEST(Framebuffer, RowBytesAndRanges) {
    VE64::Framebuffer fb;
    const struct {
        uint8_t siz;
        uint32_t width, bytes;
    } rows[] = {{2, 320, 640}, {3, 320, 1280}, {1, 320, 320}, {0, 320, 160}, {0, 5, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "siz " << int(r.siz) << " width " << r.width);
        fb.siz = r.siz;
        EXPECT_EQ(fb.imageRowBytes(r.width), r.bytes);
    }
    fb.addressStart = 0x1000;
    fb.addressEnd = 0x2000;
    EXPECT_FALSE(fb.overlaps(0x800, 0x1000));  // touching below
    EXPECT_FALSE(fb.overlaps(0x2000, 0x2100)); // touching above
    EXPECT_TRUE(fb.overlaps(0xFFF, 0x1001));
    EXPECT_TRUE(fb.contains(0x1000, 0x2000));
    EXPECT_FALSE(fb.contains(0x1000, 0x2001));
}

// On a tie the lowest index wins: counts 1, 2, 2, 2 give pattern 1. With no counts at all the
// answer is 0.
TEST(Framebuffer, BestDitherPattern) {
    const struct {
        uint32_t counts[4];
        uint32_t best;
    } cases[] = {{{3, 3, 1, 0}, 0}, {{0, 0, 0, 0}, 0}, {{1, 2, 2, 2}, 1}, {{0, 0, 0, 9}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.best);
        VE64::Framebuffer fb;
        fb.addDitherPatterns(c.counts);
        EXPECT_EQ(fb.bestDitherPattern(), c.best);
    }
}

TEST(Framebuffer, LastWrite) {
    VE64::Framebuffer fb;
    // A new framebuffer has no last write, and that does not count as a different one.
    EXPECT_FALSE(fb.isLastWriteDifferent(VE64::Framebuffer::Type::Color));
    fb.lastWriteType = VE64::Framebuffer::Type::Depth;
    fb.lastWriteRect = VE64::FixedRect(0, 0, 4, 4);
    EXPECT_TRUE(fb.isLastWriteDifferent(VE64::Framebuffer::Type::Color));
    EXPECT_FALSE(fb.isLastWriteDifferent(VE64::Framebuffer::Type::Depth));
    // Clears both the type and the rectangle, so nothing of the depth write remains to be compared
    // with.
    fb.discardLastWrite();
    EXPECT_EQ(fb.lastWriteType, VE64::Framebuffer::Type::None);
    EXPECT_TRUE(fb.lastWriteRect.isNull());
}

// Tiles are hashed as raw bytes: every field, the dither pattern included, counts.
TEST(FramebufferTile, HashAndValidity) {
    VE64::FramebufferTile a;
    a.address = 0x100000;
    a.siz = 2;
    a.left = 0;
    a.top = 0;
    a.right = 32;
    a.bottom = 16;
    a.lineWidth = 32;
    VE64::FramebufferTile b = a;
    EXPECT_EQ(a.hash(), b.hash());
    b.ditherPattern = 1;
    EXPECT_NE(a.hash(), b.hash());
    EXPECT_TRUE(a.valid());
    // A tile with no height covers no pixels and is not valid, even though its other fields are
    // set.
    a.bottom = a.top;
    EXPECT_FALSE(a.valid());
}

// The worker keeps the device's address, so the device must be declared before it.
struct ChangePoolTest : ::testing::Test {
    test_support::FakeRenderDevice device;
    VE64::RenderWorker worker{&device, "Workload Graphics", ruzid::RenderCommandListType::DIRECT};
    VE64::FramebufferChangePool pool;
    using Type = VE64::FramebufferChange::Type;
};

// Sizes round up to 32; a released change of the same kind is handed out again with its
// id and textures; a second use in one frame gets another entry.
TEST_F(ChangePoolTest, ReuseBySizeAndType) {
    VE64::FramebufferChange& first = pool.use(&worker, Type::Color, 320, 240, false);
    EXPECT_EQ(first.width, 320u);
    EXPECT_EQ(first.height, 256u);
    const uint64_t id = first.id;
    pool.release(id);
    device.log.clear();
    EXPECT_EQ(pool.use(&worker, Type::Color, 320, 240, false).id, id);
    EXPECT_TRUE(device.log.matching("device.createTexture").empty());
    // The entry handed out just above is in use again, so the same request must get another id.
    EXPECT_NE(pool.use(&worker, Type::Color, 320, 240, false).id, id);

    VE64::FramebufferChange& odd = pool.use(&worker, Type::Color, 321, 240, false);
    // One pixel over 320 takes a whole further step: 11 * 32 = 352. The height of 240 rounds to
    // 256.
    EXPECT_EQ(odd.width, 352u);
    EXPECT_EQ(odd.height, 256u);
    EXPECT_EQ(pool.get(999), nullptr);
    // Releasing an id that the pool does not know must simply return.
    pool.release(999);
}

// Colour and depth never mix, and a colour change made for the other precision is not
// reused.
TEST_F(ChangePoolTest, TypeAndFormatMustMatch) {
    const uint64_t color = pool.use(&worker, Type::Color, 64, 64, false).id;
    const uint64_t depth = pool.use(&worker, Type::Depth, 64, 64, false).id;
    pool.reset();
    // Asked for in the opposite order to their creation, so the match has to come from the type
    // and not from the position in the pool.
    EXPECT_EQ(pool.use(&worker, Type::Depth, 64, 64, false).id, depth);
    EXPECT_EQ(pool.use(&worker, Type::Color, 64, 64, false).id, color);
    pool.reset();
    // Both earlier changes are in use or free at this point, but the only free colour one has the
    // other precision, so a new entry is needed.
    VE64::FramebufferChange& hdr = pool.use(&worker, Type::Color, 64, 64, true);
    EXPECT_NE(hdr.id, color);
    auto* texture = static_cast<test_support::FakeRenderTexture*>(hdr.pixelTexture.get());
    EXPECT_EQ(texture->desc.format, ruzid::RenderFormat::R16G16B16A16_UNORM);
    EXPECT_EQ(static_cast<test_support::FakeRenderTexture*>(pool.get(depth)->pixelTexture.get())->desc.format,
              ruzid::RenderFormat::R32_FLOAT);
    EXPECT_EQ(static_cast<test_support::FakeRenderTexture*>(hdr.booleanTexture.get())->desc.format,
              ruzid::RenderFormat::R8_UINT);
}

// A new change binds its pixel texture twice and its flag texture once in each set.
TEST_F(ChangePoolTest, NewChangeBindsItsTextures) {
    VE64::FramebufferChange& change = pool.use(&worker, Type::Color, 32, 32, false);
    // One set is for drawing the change and the other for reading it; each receives three texture
    // bindings.
    EXPECT_EQ(device.log.matching("device.createDescriptorSet").size(), 2u);
    EXPECT_EQ(device.log.matching("set1.setTexture").size(), 3u);
    EXPECT_EQ(device.log.matching("set2.setTexture").size(), 3u);
    EXPECT_NE(change.drawDescriptorSet, nullptr);
    EXPECT_NE(change.readDescriptorSet, nullptr);
}

} // namespace
