// The texture cache and its load lists: the RDP commands per pixel format, wrap and
// clamp, the cache's sharing, slots and ids, compressed assets, the palette store and
// the loads it refuses, the frame and size queries.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recomp/rom.h"
#include "recompiled_funcs.h"
#include "test_support/display_list.h"
#include "test_support/rdram_fixture.h"
#include "test_support/texture_assets.h"

namespace textures_test {

namespace {

using namespace test_support;
using namespace game::data;
namespace th = game::records::texture_header;

constexpr uint32_t tag = 0x12345600;
constexpr uint32_t scratch_header = 0x80500000;

Bytes palettes() {
    Bytes out(256);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return out;
}

// Word k of an offset table as the ROM stores it (big-endian).
uint32_t table_word(const Bytes& table, uint32_t k) {
    return uint32_t{table[4 * k]} << 24 | uint32_t{table[4 * k + 1]} << 16 | uint32_t{table[4 * k + 2]} << 8 |
           table[4 * k + 3];
}
void set_table_word(Bytes& table, uint32_t k, uint32_t v) {
    for (uint32_t b = 0; b < 4; ++b) {
        table[4 * k + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
    }
}

class TextureCacheTest : public RdramTest {
protected:
    void install(const TextureRomPlan& plan) {
        bring_up_textures(rdram(), ctx(), plan);
        call(set_texture_colour_tag, tag);
    }
    void install_2d(const std::vector<TexturePlan>& plans) {
        TextureRomPlan rom;
        for (const TexturePlan& p : plans) {
            rom.textures_2d.push_back(build_texture(p));
        }
        rom.palettes = palettes();
        install(rom);
    }
    uint32_t load(uint32_t id) { return call<uint32_t>(load_texture, id); }
    uint8_t users(uint32_t tex) const { return recomp::read_u8(rdram(), tex + th::ref_count); }
    int32_t in_use() const { return recomp::read_s32(rdram(), tex_cache_count); }
    // Texture blocks in the pool, once the deferred frees have run.
    int32_t blocks() {
        call(mempool_free_timer, 0);
        return call<int32_t>(get_memory_colour_tag_count, tag);
    }
    int32_t palette_used() const { return recomp::read_s32(rdram(), tex_palette_used); }

    std::vector<Command> list_of(uint32_t tex) const {
        std::vector<Command> out;
        const uint32_t list = recomp::read_u32(rdram(), tex + th::list);
        for (int32_t i = 0; i < recomp::read_s16(rdram(), tex + th::list_count); ++i) {
            out.push_back({recomp::read_u32(rdram(), list + 8 * i), recomp::read_u32(rdram(), list + 8 * i + 4)});
        }
        return out;
    }
    // Builds the list of a header written at a scratch address.
    std::vector<Command> build_list(uint8_t width, uint8_t height, uint8_t format, uint16_t flags, uint8_t high = 0) {
        TexturePlan p;
        p.width = width, p.height = height, p.format = format, p.flags = flags, p.format_high = high;
        const Bytes image = texture_image(p);
        recomp::copy_to_rdram(rdram(), scratch_header, image.data(), th::size);
        call(material_init, scratch_header, scratch_header + 0x1000);
        return list_of(scratch_header);
    }
    uint16_t built_flags() const { return recomp::read_u16(rdram(), scratch_header + th::flags); }
};

TEST_F(TextureCacheTest, A32By32Rgba16TextureGetsTheSevenCommandLoad) {
    TexturePlan p;
    p.width = 32, p.height = 32;
    install_2d({p});
    const uint32_t tex = load(0);
    ASSERT_NE(tex, 0u);
    const uint32_t pixels = tex + th::pixels + 0x80000000u;
    const std::vector<Command> expected = {{0xFD100000, pixels},     {0xF5100000, 0x07014050}, {0xE6000000, 0},
                                           {0xF3000000, 0x073FF100}, {0xE7000000, 0},          {0xF5101000, 0x00014050},
                                           {0xF2000000, 0x0007C07C}};
    EXPECT_EQ(list_of(tex), expected);
    // The list sits behind the pixels, 16-aligned.
    EXPECT_EQ(recomp::read_u32(rdram(), tex + th::list), (tex + th::size + 2048 + 15) & ~15u);
    EXPECT_EQ(recomp::read_u16(rdram(), tex + th::flags), th::flag_blend);
}

TEST_F(TextureCacheTest, EachFormatLoadsItsTexelsAndLineWidth) {
    install_2d({});
    const struct {
        const char* name;
        uint8_t w, h, format, high;
        uint16_t flags;
        int commands;
        uint32_t load_block, render_tile;
        uint16_t added_flags;
    } cases[] = {
        {"RGBA32", 16, 16, 0, 0, 0, 7, 0x070FF100, 0xF5180800, th::flag_blend},
        {"RGBA16 high nibble 1", 32, 32, 1, 1, 0, 7, 0x073FF100, 0xF5101000, 0},
        {"RGBA16 high nibble 2", 32, 32, 1, 2, 0, 7, 0x073FF100, 0xF5101000, th::flag_blend},
        {"RGBA16 without line steps", 32, 32, 1, 1, th::flag_no_line_step, 7, 0x073FF000, 0xF5101000, 0},
        {"RGBA16 beyond 2048 texels", 64, 64, 1, 1, 0, 7, 0x077FF080, 0xF5102000, 0},
        {"I8", 16, 16, 2, 0, 0, 7, 0x0707F400, 0xF5880400, 0},
        {"I4", 32, 16, 3, 0, 0, 7, 0x0707F400, 0xF5800400, 0},
        {"IA16", 8, 8, 4, 0, 0, 7, 0x0703F400, 0xF5700400, th::flag_blend},
        {"IA8", 16, 8, 5, 0, 0, 7, 0x0703F400, 0xF5680400, th::flag_blend},
        {"IA4", 16, 16, 6, 0, 0, 7, 0x0703F800, 0xF5600200, th::flag_blend},
        {"CI4 width 8", 8, 8, 7, 0, 0, 13, 0x0700F000, 0xF5400200, th::flag_blend | th::flag_palette},
        {"CI4 high nibble 1", 8, 8, 7, 1, 0, 13, 0x0700F000, 0xF5400200, th::flag_palette},
        {"CI8", 8, 8, 8, 0, 0, 0, 0, 0, 0},
        {"format 9", 8, 8, 9, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Command> list = build_list(c.w, c.h, c.format, c.flags, c.high);
        ASSERT_EQ(list.size(), static_cast<size_t>(c.commands));
        EXPECT_EQ(recomp::read_u32(rdram(), scratch_header + th::list), scratch_header + 0x1000);
        EXPECT_EQ(built_flags(), c.flags | c.added_flags);
        if (c.commands == 0) {
            continue;
        }
        EXPECT_EQ(list[3], (Command{0xF3000000, c.load_block}));
        EXPECT_EQ(list[5].w0, c.render_tile);
    }
}

TEST_F(TextureCacheTest, TheCi4PaletteLoadFollowsTheBlockLoad) {
    TexturePlan p;
    p.format = th::format_ci4;
    p.palette = 64;
    install_2d({p});
    const uint32_t tex = load(0);
    ASSERT_NE(tex, 0u);
    const uint32_t store = recomp::read_u32(rdram(), tex_palettes);
    const std::vector<Command> list = list_of(tex);
    ASSERT_EQ(list.size(), 13u);
    const std::vector<Command> palette_load(list.begin() + 7, list.end());
    const std::vector<Command> expected = {{0xFD100000, store}, {0xE8000000, 0},          {0xF5000100, 0x07000000},
                                           {0xE6000000, 0},     {0xF0000000, 0x0703C000}, {0xE7000000, 0}};
    EXPECT_EQ(palette_load, expected);
    // The palette went to the store's start; the texture points 32 bytes before the
    // bytes now in use.
    EXPECT_EQ(palette_used(), 32);
    EXPECT_EQ(recomp::read_s16(rdram(), tex + th::palette), 0);
    EXPECT_EQ(recomp::read_u8(rdram(), store), 0xA0 + 64);
    EXPECT_EQ(call<uint32_t>(tex_palette_id, -32), store - 32);
}

TEST_F(TextureCacheTest, SizesUpTo64WrapWithTheirMaskAndOthersClamp) {
    install_2d({});
    const struct {
        uint8_t w, h;
        uint16_t flags;
        uint32_t modes;
    } cases[] = {
        {32, 32, 0, 0x00014050},                // wrap 5, wrap 5
        {48, 16, 0, 0x00010200},                // clamp S with mask 0
        {64, 16, th::flag_clamp_s, 0x00010200}, // the flag clamps a power of two too
        {64, 16, 0, 0x00010060},                // wrap with mask 6
        {1, 2, 0, 0x00004010},                  // width 1: mask 1
        {16, 16, th::flag_clamp_t, 0x00080040}, // clamp T
        {128, 128, 0, 0x00080200},              // past 64 both clamp
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const std::vector<Command> list = build_list(c.w, c.h, th::format_rgba16, c.flags);
        ASSERT_EQ(list.size(), 7u);
        EXPECT_EQ(list[1].w1, 0x07000000u | c.modes);
        EXPECT_EQ(list[5].w1, c.modes);
    }
}

TEST_F(TextureCacheTest, FramesGetTheirOwnListsBehindThePixels) {
    TexturePlan rgba;
    rgba.frames = 3;
    TexturePlan ci = rgba;
    ci.format = th::format_ci4;
    install_2d({rgba, ci});
    const struct {
        uint32_t id;
        uint32_t room;
    } cases[] = {{0, 96}, {1, 144}};
    for (const auto& c : cases) {
        SCOPED_TRACE("texture " + std::to_string(c.id));
        const uint32_t tex = load(c.id);
        ASSERT_NE(tex, 0u);
        const uint32_t step = recomp::read_u16(rdram(), tex + th::frame_size);
        const uint32_t first_list = recomp::read_u32(rdram(), tex + th::list);
        for (uint32_t f = 0; f < 3; ++f) {
            const uint32_t frame = tex + f * step;
            EXPECT_EQ(recomp::read_u32(rdram(), frame + th::list), first_list + f * c.room);
            EXPECT_EQ(list_of(frame).front().w1, frame + th::pixels + 0x80000000u);
            if (c.id == 1) {
                EXPECT_EQ(recomp::read_s16(rdram(), frame + th::palette), 0);
            }
        }
    }
}

TEST_F(TextureCacheTest, ASecondLoadSharesTheTextureUntilTheLastFree) {
    TexturePlan p;
    p.ref_count = 7; // the asset's own byte is not the count
    install_2d({p});
    const uint32_t tex = load(0);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(users(tex), 1);
    EXPECT_EQ(load(0), tex);
    EXPECT_EQ(users(tex), 2);
    EXPECT_EQ(in_use(), 1);
    EXPECT_EQ(blocks(), 1);
    call(tex_free, tex);
    EXPECT_EQ(users(tex), 1);
    EXPECT_EQ(blocks(), 1);
    call(tex_free, tex);
    EXPECT_EQ(blocks(), 0);
    EXPECT_EQ(call<uint32_t>(get_cached_texture_by_slot, 0), 0u);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 0), -1);
    EXPECT_EQ(in_use(), 1);
}

TEST_F(TextureCacheTest, FreeingAReleasedOrUnknownRecordChangesNothing) {
    install_2d({TexturePlan{}, TexturePlan{}});
    const uint32_t tex = load(0);
    const uint32_t kept = load(1);
    call(tex_free, tex);
    ASSERT_EQ(blocks(), 1);
    // The freed block's count stays 0 (no wrap to 255), the live texture keeps its one.
    call(tex_free, tex);
    EXPECT_EQ(users(tex), 0);
    EXPECT_EQ(users(kept), 1);
    // A header that was never cached.
    recomp::write_u8(rdram(), scratch_header + th::ref_count, 3);
    call(tex_free, scratch_header);
    call(tex_free, 0u);
    EXPECT_EQ(users(scratch_header), 3);
    EXPECT_EQ(blocks(), 1);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 1), 1);
}

TEST_F(TextureCacheTest, TheHighestFreeSlotIsReused) {
    install_2d(std::vector<TexturePlan>(4));
    const uint32_t t0 = load(0);
    const uint32_t t1 = load(1);
    load(2);
    call(tex_free, t0);
    call(tex_free, t1);
    load(3);
    EXPECT_EQ(in_use(), 3);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 1), 3);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 0), -1);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 2), 2);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 3), -1);
    EXPECT_EQ(call<uint32_t>(get_cached_texture_by_slot, -1), 0u);
    EXPECT_EQ(call<uint32_t>(get_cached_texture_by_slot, 3), 0u);
    EXPECT_NE(call<uint32_t>(get_cached_texture_by_slot, 1), 0u);
}

TEST_F(TextureCacheTest, Bit15SelectsThe3dTablesAndBadIndexesLoadTexture0) {
    TextureRomPlan rom;
    for (uint8_t i = 0; i < 6; ++i) {
        TexturePlan p;
        p.width = static_cast<uint8_t>(8 + i);
        rom.textures_2d.push_back(build_texture(p));
        p.width = static_cast<uint8_t>(40 + i);
        rom.textures_3d.push_back(build_texture(p));
    }
    rom.textures_3d.resize(2);
    install(rom);
    EXPECT_EQ(call<int32_t>(tex_get_table_2D), 6);
    EXPECT_EQ(call<int32_t>(tex_get_table_3D), 2);
    const struct {
        uint32_t id;
        uint8_t width;
        int32_t key;
    } cases[] = {{0x8001, 41, 0x8001}, {5, 13, 5}, {0x10005, 13, 5}, {6, 8, 0}, {0x8002, 8, 0}, {0x7FFF, 8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        const uint32_t tex = load(c.id);
        ASSERT_NE(tex, 0u);
        EXPECT_EQ(recomp::read_u8(rdram(), tex + th::width), c.width);
        EXPECT_EQ(call<int32_t>(tex_cache_asset_id, in_use() - 1), c.key);
    }
    // Texture 0 was loaded once and then shared.
    EXPECT_EQ(in_use(), 3);
}

TEST_F(TextureCacheTest, ACompressedTextureLoadsAsItsPlainForm) {
    TexturePlan plain;
    plain.width = 16, plain.height = 16, plain.frames = 2, plain.seed = 9;
    TexturePlan packed = plain;
    packed.compressed = true;
    install_2d({plain, packed});
    const uint32_t a = load(0);
    const uint32_t b = load(1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const uint32_t size = static_cast<uint32_t>(texture_image(plain).size());
    for (uint32_t i = 0; i < size; ++i) {
        if (i % texture_frame_bytes(plain) == th::compressed || i % texture_frame_bytes(plain) == th::list ||
            (i % texture_frame_bytes(plain) > th::list && i % texture_frame_bytes(plain) < th::list + 4)) {
            continue; // the compressed mark and the list address differ
        }
        ASSERT_EQ(recomp::read_u8(rdram(), a + i), recomp::read_u8(rdram(), b + i)) << "byte " << i;
    }
    EXPECT_EQ(recomp::read_u32(rdram(), b + th::list) - b, recomp::read_u32(rdram(), a + th::list) - a);
    EXPECT_EQ(call<uint32_t>(tex_asset_size, 0), size + 2 * 96);
    EXPECT_EQ(call<uint32_t>(tex_asset_size, 1), size + 2 * 96);
    EXPECT_EQ(call<uint32_t>(tex_asset_size, 2), 0u);
    EXPECT_EQ(call<uint32_t>(tex_asset_size, 0x8000), 0u);
}

TEST_F(TextureCacheTest, BytesOutsideTheBlockRefuseTheLoadWithoutATrace) {
    TexturePlan packed;
    packed.compressed = true;
    Bytes short_size = build_texture(packed);
    // The decompressed size (little-endian at +0x20) says 8: the stored bytes would
    // start before the block.
    short_size[0x20] = 8, short_size[0x21] = 0, short_size[0x22] = 0, short_size[0x23] = 0;
    TexturePlan far;
    far.frames = 2;
    far.frame_size = 0x4000;
    TexturePlan back = far;
    back.frame_size = -64;
    TexturePlan tiny;
    tiny.width = 1, tiny.height = 1, tiny.format = th::format_i4;
    Bytes truncated = build_texture(tiny);
    truncated.resize(16);
    TextureRomPlan rom;
    rom.textures_2d = {build_texture(TexturePlan{}), short_size, build_texture(far),
                       build_texture(back),          truncated,  build_texture(TexturePlan{}),
                       build_texture(TexturePlan{})};
    // Offset-table entries whose size would wrap: texture 5 ends 20 bytes before it
    // starts, texture 6 ends just below 4 GiB.
    std::vector<uint32_t> sizes;
    for (const Bytes& t : rom.textures_2d) {
        sizes.push_back(static_cast<uint32_t>(t.size()));
    }
    Bytes table = offset_table_bytes(sizes);
    uint32_t start_5 = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        start_5 += sizes[i];
    }
    set_table_word(table, 6, start_5 - 20);
    set_table_word(table, 7, 0xFFFFFF80);
    rom.table_2d = table;
    install(rom);
    for (const uint32_t id : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("texture " + std::to_string(id));
        EXPECT_EQ(load(id), 0u);
        EXPECT_EQ(in_use(), 0);
        EXPECT_EQ(blocks(), 0);
    }
    EXPECT_NE(load(0), 0u);
}

TEST_F(TextureCacheTest, APaletteThatDoesNotFitFailsAndLaterLoadsGoOn) {
    TexturePlan ci;
    ci.format = th::format_ci4;
    TexturePlan ci8 = ci;
    ci8.format = th::format_ci8;
    install_2d({ci, TexturePlan{}, ci, ci8});
    recomp::write_s32(rdram(), tex_palette_used, 640 - 32);
    const uint32_t fitted = load(0); // ends the store exactly
    ASSERT_NE(fitted, 0u);
    EXPECT_EQ(palette_used(), 640);
    EXPECT_NE(load(1), 0u); // needs no palette
    EXPECT_EQ(blocks(), 2);
    for (const uint32_t id : {2u, 3u}) {
        SCOPED_TRACE("texture " + std::to_string(id));
        EXPECT_EQ(load(id), 0u);
        EXPECT_EQ(blocks(), 2);
        EXPECT_EQ(in_use(), 2);
        EXPECT_EQ(palette_used(), 640);
    }
    EXPECT_EQ(load(0), fitted);
}

TEST_F(TextureCacheTest, TheReuseFlagTakesTheLastPaletteWithoutLoadingOne) {
    TexturePlan first;
    first.format = th::format_ci4;
    first.palette = 0;
    TexturePlan second = first;
    second.palette = 128;
    install_2d({first, second});
    ASSERT_NE(load(0), 0u);
    const uint32_t store = recomp::read_u32(rdram(), tex_palettes);
    recomp::write_s32(rdram(), tex_palette_reuse, 1);
    const uint32_t tex = load(1);
    ASSERT_NE(tex, 0u);
    EXPECT_EQ(palette_used(), 32);
    EXPECT_EQ(recomp::read_s16(rdram(), tex + th::palette), 0);
    EXPECT_EQ(recomp::read_u32(rdram(), store + 32), 0u); // nothing from section 14 at 128
    EXPECT_EQ(recomp::read_s32(rdram(), tex_palette_reuse), 0);
    EXPECT_EQ(list_of(tex)[7].w1, store);
}

TEST_F(TextureCacheTest, AFullCacheRefusesAndFreesTheBlock) {
    install_2d({TexturePlan{}});
    const uint32_t cache = recomp::read_u32(rdram(), tex_cache);
    for (uint32_t i = 0; i < tex_cache_capacity; ++i) {
        recomp::write_s32(rdram(), cache + 8 * i, static_cast<int32_t>(1000 + i));
        recomp::write_u32(rdram(), cache + 8 * i + 4, 0x80600000 + 64 * i);
    }
    recomp::write_s32(rdram(), tex_cache_count, static_cast<int32_t>(tex_cache_capacity));
    EXPECT_EQ(load(0), 0u);
    EXPECT_EQ(blocks(), 0);
    EXPECT_EQ(in_use(), static_cast<int32_t>(tex_cache_capacity));
}

// A compressed texture whose bytes cannot be loaded, because its section is refused,
// loads nothing: not what its earlier load left in the block it is given again.
TEST_F(TextureCacheTest, ACompressedTextureWhoseBytesAreRefusedLoadsNothing) {
    TexturePlan p;
    p.compressed = true;
    install_2d({p});
    const uint32_t first = load(0);
    ASSERT_NE(first, 0u);
    call(tex_free, first);
    ASSERT_EQ(blocks(), 0);
    const RefusedSection refused(rdram(), tex_section_2d_data);
    EXPECT_EQ(load(0), 0u);
    EXPECT_EQ(blocks(), 0);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 0), -1);
}

TEST_F(TextureCacheTest, AnAnimationPositionPicksItsFrame) {
    TexturePlan p;
    p.frames = 3;
    install_2d({p});
    const uint32_t tex = load(0);
    const uint32_t step = texture_frame_bytes(p);
    const struct {
        int32_t pos;
        uint32_t frame;
    } cases[] = {{0, 0}, {-5, 0}, {0xFFFF, 0}, {0x10000, 1}, {5 * 0x10000, 2}, {3 * 0x10000 - 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.pos));
        EXPECT_EQ(call<uint32_t>(set_animated_texture_header, tex, c.pos), tex + c.frame * step);
    }
}

} // namespace

namespace {

// Damaged assets (random header bytes, cut short, wrong compressed sizes, size words
// from 0xFFFFFF80 up or below what the stream decodes) and damaged offset-table entries
// (an end just below its start, flipped bits, bytes running past the ROM's end) either
// load into a block that holds every frame and load list, or leave nothing behind;
// neither writes outside the blocks it was granted.
TEST_F(TextureCacheTest, DamagedAssetsLoadWholeOrLeaveNoTrace) {
    std::mt19937 rng(20261215);
    TextureRomPlan rom;
    constexpr uint32_t count = 240;
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < count; ++i) {
        TexturePlan p;
        p.width = static_cast<uint8_t>(1 + rng() % 64);
        p.height = static_cast<uint8_t>(1 + rng() % 32);
        p.format = static_cast<uint8_t>(rng() % 10);
        p.frames = static_cast<uint8_t>(1 + rng() % 3);
        p.compressed = rng() % 2 == 0;
        Bytes asset = build_texture(p);
        if (p.compressed && rng() % 4 == 0) {
            // The stream's size word: 2 GiB short of wrapping, or below what it decodes.
            const uint32_t real = asset[th::size] | asset[th::size + 1] << 8;
            const uint32_t size = rng() % 2 == 0 ? 0xFFFFFF80u + rng() % 128 : real - 1 - rng() % (real - 1);
            for (uint32_t b = 0; b < 4; ++b) {
                asset[th::size + b] = static_cast<uint8_t>(size >> (8 * b));
            }
        }
        for (uint32_t k = rng() % 4; k > 0; --k) {
            // Header fields, the compressed size or the stream's first bytes.
            asset[rng() % std::min<size_t>(asset.size(), 0x28)] = static_cast<uint8_t>(rng());
        }
        if (rng() % 5 == 0) {
            asset.resize(rng() % asset.size() + 1);
        }
        rom.textures_2d.push_back(asset);
        sizes.push_back(static_cast<uint32_t>(asset.size()));
    }
    Bytes table = offset_table_bytes(sizes);
    for (uint32_t i = 0; i < count; ++i) {
        switch (rng() % 10) {
        case 0: // the entry's end just below its start
            set_table_word(table, i + 1, table_word(table, i) - 1 - rng() % 40);
            break;
        case 1: // a flipped bit in its end (the end mark stays)
            set_table_word(table, i + 1, table_word(table, i + 1) ^ (1u << (rng() % 31)));
            break;
        default:
            break;
        }
    }
    rom.table_2d = table;
    rom.palettes = palettes();
    install(rom);
    ASSERT_EQ(call<int32_t>(tex_get_table_2D), static_cast<int32_t>(count));
    // Entries that start close enough to the ROM's end to run past it (the palettes'
    // section is the last one, and the entries around them are refused for it).
    const uint32_t past_end = static_cast<uint32_t>(recomp::rom_size()) - call<uint32_t>(asset_rom_offset, 4, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = recomp::read_u32(rdram(), tex_table_2d) + 4 * i;
        const uint32_t size = recomp::read_u32(rdram(), word + 4) - recomp::read_u32(rdram(), word);
        if (rng() % 12 == 0 && size > 0 && size < 0x10000) {
            set_u32(word, past_end - 1 - rng() % size);
            set_u32(word + 4, recomp::read_u32(rdram(), word) + size);
        }
    }
    int loaded = 0;
    for (uint32_t id = 0; id < count; ++id) {
        SCOPED_TRACE("texture " + std::to_string(id));
        const PoolGuard guard(rdram(), ctx());
        const uint32_t tex = load(id);
        // The frame count and format that sized the block: those of the asset's first
        // bytes, which the load left in the scratch buffer.
        const uint32_t scratch = recomp::read_u32(rdram(), tex_header_scratch);
        const uint32_t frames = recomp::read_u8(rdram(), scratch + th::frames);
        if (tex == 0) {
            EXPECT_EQ(blocks(), 0);
            EXPECT_EQ(call<int32_t>(tex_cache_asset_id, in_use() - 1), -1);
            EXPECT_EQ(guard.blocks(), guard.blocks_before());
            // At most the block of what the header claims, when the pool can grant it.
            const uint32_t word = recomp::read_u32(rdram(), tex_table_2d) + 4 * id;
            const uint64_t request =
                (recomp::read_u8(rdram(), scratch + th::compressed) != 0
                     ? uint64_t{call<uint32_t>(byteswap32, scratch + th::size)} + th::size
                     : uint64_t{recomp::read_u32(rdram(), word + 4) - recomp::read_u32(rdram(), word)}) +
                144 * frames;
            EXPECT_TRUE(guard.untouched(request < 0x80000000u ? request : 0));
            continue;
        }
        ++loaded;
        EXPECT_TRUE(guard.untouched());
        EXPECT_EQ(users(tex), 1);
        const uint8_t format = recomp::read_u8(rdram(), scratch + th::format) & 0x0F;
        const uint32_t room = format == th::format_ci4 || format == th::format_ci8 ? 144 : 96;
        const uint64_t end = uint64_t{tex} + call<uint32_t>(tex_asset_size, id) + 48 * frames + 32;
        if (frames == 1) {
            // Behind the pixels, never before the block (with more frames, headers that
            // overlap may hold a later frame's bytes where the list address was).
            EXPECT_GE(recomp::read_u32(rdram(), tex + th::list), tex + th::size);
        }
        uint32_t frame = tex;
        for (uint32_t f = 0; f < frames; ++f) {
            ASSERT_GE(frame, tex);
            ASSERT_LE(uint64_t{frame} + th::size, end);
            const uint32_t list = recomp::read_u32(rdram(), frame + th::list);
            EXPECT_LE(uint64_t{list} + 8 * recomp::read_s16(rdram(), frame + th::list_count), end);
            EXPECT_LE(uint64_t{list} + room, end + 16);
            frame += static_cast<uint32_t>(int32_t{recomp::read_s16(rdram(), frame + th::frame_size)});
        }
        call(tex_free, tex);
        EXPECT_EQ(blocks(), 0);
    }
    // Most damage leaves a loadable texture; the test means nothing if none loads.
    EXPECT_GT(loaded, 20);
}

} // namespace

} // namespace textures_test
