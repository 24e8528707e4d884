// The sprite cache and frame lists: the vertices, triangles and commands of a frame,
// vertex loads of five textures, sharing and release, the loads it refuses and what
// they leave, and the measures the minimap set-up takes.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/display_list.h"
#include "test_support/rdram_fixture.h"
#include "test_support/texture_assets.h"

namespace sprites_test {

namespace {

using namespace test_support;
using namespace game::data;
namespace th = game::records::texture_header;
namespace sp = game::records::sprite;
namespace vtx = game::records::vertex;
namespace tri = game::records::triangle;

// Texture and sprite assets are built on the host, installed as a ROM and loaded by the game's own
// code, and the tests then walk the block that results. frame_list follows a frame's pointer to
// its commands, and the second words of the vertex and triangle commands lead vertex and triangle
// to the geometry. install has to run before the first load, as it brings up the asset tables and
// caches. Sprites hold references on their textures, so the tests check the sprite cache, the
// texture cache and the tagged memory blocks together to see that nothing is left over. The
// address below is spare memory for functions that write results through pointers.
constexpr uint32_t outputs = 0x80500000;

// Position of a vertex in the plane. The defaulted comparison lets whole corner lists be compared
// in one check.
struct Point {
    int16_t x, y;
    bool operator==(const Point&) const = default;
};

// Lets a failed check print the coordinates. It has to stay in the namespace of Point, where the
// test library finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ")"; }

class SpriteTest : public RdramTest {
protected:
    // Ids follow from the order of the lists. Raw sprites come after the planned ones, so with
    // four plans the first raw asset is sprite 4.
    void install(const std::vector<TexturePlan>& textures, const std::vector<SpritePlan>& sprites,
                 std::vector<Bytes> raw_sprites = {}) {
        TextureRomPlan rom;
        for (const TexturePlan& t : textures) {
            rom.textures_2d.push_back(build_texture(t));
        }
        for (const SpritePlan& s : sprites) {
            rom.sprites.push_back(build_sprite(s));
        }
        rom.sprites.insert(rom.sprites.end(), raw_sprites.begin(), raw_sprites.end());
        bring_up_textures(rdram(), ctx(), rom);
    }
    // Returns the sprite's address, or 0 if the load was refused.
    uint32_t load(int32_t id) { return call<uint32_t>(tex_load_sprite, id, 0); }
    // Counts the cache entries taken so far, including those free for reuse: after a sprite's last
    // release the count stays the same.
    int32_t in_use() const { return recomp::read_s32(rdram(), sprite_cache_count); }
    // The sprite holds a pointer to a list of texture addresses, one word per texture.
    uint32_t texture(uint32_t sprite, uint32_t t) const {
        return recomp::read_u32(rdram(), recomp::read_u32(rdram(), sprite + sp::textures) + 4 * t);
    }
    uint8_t users(uint32_t tex) const { return recomp::read_u8(rdram(), tex + th::ref_count); }

    // The frame's commands up to its end command.
    std::vector<Command> frame_list(uint32_t sprite, uint32_t k) const {
        std::vector<Command> out;
        for (uint32_t at = recomp::read_u32(rdram(), sprite + sp::frame_lists + 4 * k);; at += 8) {
            out.push_back({recomp::read_u32(rdram(), at), recomp::read_u32(rdram(), at + 4)});
            // 0xB8000000 ends a list. The limit on the size stops the walk if the end command is
            // missing; a frame of 11 textures needs 27 commands, well below it.
            if (out.back().w0 == 0xB8000000 || out.size() > 64) {
                return out;
            }
        }
    }
    Point vertex(uint32_t physical, uint32_t i) const {
        // Setting the top bit turns a physical address from a command into one that RDRAM reads
        // accept, and leaves an address that already has it unchanged.
        const uint32_t at = (physical | 0x80000000u) + vtx::size * i;
        return {recomp::read_s16(rdram(), at + vtx::x), recomp::read_s16(rdram(), at + vtx::y)};
    }
    // A triangle is 16 bytes: a flag byte, three vertex numbers, then an s and t pair for each of
    // the three vertices.
    std::vector<uint32_t> triangle(uint32_t physical, uint32_t i) const {
        const uint32_t at = (physical | 0x80000000u) + tri::size * i;
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < 4; ++b) {
            out.push_back(recomp::read_u8(rdram(), at + b));
        }
        for (uint32_t h = 0; h < 6; ++h) {
            out.push_back(recomp::read_u16(rdram(), at + 4 + 2 * h));
        }
        return out;
    }
    static Command list_call(uint32_t tex, const uint8_t* rdram) {
        const uint32_t count = static_cast<uint32_t>(recomp::read_s16(rdram, tex + th::list_count));
        // A list of 3 commands gives 0x07030018, as 3 x 8 = 24 bytes. Adding 0x80000000 wraps
        // around in 32 bits and leaves the physical address.
        return {0x07000000 | count << 16 | count * 8, recomp::read_u32(rdram, tex + th::list) + 0x80000000u};
    }
};

TEST_F(SpriteTest, AOneTextureFrameDrawsAQuadAroundTheCentre) {
    TexturePlan t;
    t.width = 16, t.height = 8, t.flags = 0x1FF;
    SpritePlan s;
    s.centre_x = 8, s.centre_y = 4;
    install({t}, {s});
    const uint32_t sprite = load(0);
    ASSERT_NE(sprite, 0u);
    EXPECT_EQ(recomp::read_s16(rdram(), sprite + sp::frame_count), 1);
    EXPECT_EQ(recomp::read_s16(rdram(), sprite + sp::texture_count), 1);
    EXPECT_EQ(recomp::read_s16(rdram(), sprite + sp::ref_count), 1);
    // The sprite keeps just the bits in 0x3B. All of them are set in 0x1FF, so the expected value
    // is 0x3B.
    EXPECT_EQ(recomp::read_s16(rdram(), sprite + sp::flags), (0x1FF | th::flag_blend) & 0x3B);
    const uint32_t tex = texture(sprite, 0);
    const std::vector<Command> list = frame_list(sprite, 0);
    // The texture's load list, a vertex load, the triangles, a pipe sync and the end command.
    ASSERT_EQ(list.size(), 5u);
    const uint32_t v = list[1].w1;
    EXPECT_EQ(list[0], list_call(tex, rdram()));
    // Bits 1 and 2 of the vertex address are repeated in the command's first word, so the expected
    // value depends on where the pool placed the block.
    EXPECT_EQ(list[1].w0, 0x04190050u | (v & 6) << 16);
    EXPECT_EQ(list[2].w0, 0x05110020u);
    EXPECT_EQ(list[3], (Command{0xE7000000, 0}));
    EXPECT_EQ(list[4], (Command{0xB8000000, 0}));
    // x runs from 0 - 8 = -8 to -8 + 15 = 7. y points up, so the top is 4 - 1 = 3 and the bottom 3
    // - 7 = -4. The corners go from top left to top right, bottom right and bottom left.
    EXPECT_EQ((std::vector<Point>{vertex(v, 0), vertex(v, 1), vertex(v, 2), vertex(v, 3)}),
              (std::vector<Point>{{-8, 3}, {7, 3}, {7, -4}, {-8, -4}}));
    EXPECT_EQ(recomp::read_u8(rdram(), (v | 0x80000000u) + vtx::alpha), 255);
    // Vertex numbers start at 1, so 3 is the corner read as vertex(v, 2). Texture coordinates are
    // in 1/32 texel: the last column is 15 x 32 = 480 and the last row 7 x 32 = 224. The left edge
    // uses 1 instead of 0.
    EXPECT_EQ(triangle(list[2].w1, 0), (std::vector<uint32_t>{0x40, 3, 2, 1, 480, 224, 480, 0, 1, 0}));
    EXPECT_EQ(triangle(list[2].w1, 1), (std::vector<uint32_t>{0x40, 4, 3, 1, 1, 224, 480, 224, 1, 0}));
}

TEST_F(SpriteTest, TheSixthTextureOfAFrameStartsASecondVertexLoad) {
    std::vector<TexturePlan> textures(7);
    for (uint8_t i = 0; i < 7; ++i) {
        // Offsets of 10 per texture make it possible to tell from a vertex which texture it
        // belongs to.
        textures[i].x_offset = static_cast<int8_t>(10 * i);
    }
    SpritePlan s;
    s.frame_starts = {0, 7};
    install(textures, {s});
    const uint32_t sprite = load(0);
    ASSERT_NE(sprite, 0u);
    const std::vector<Command> list = frame_list(sprite, 0);
    // Per texture a list call and a triangle command; vertex loads before textures 1 and 6.
    ASSERT_EQ(list.size(), 7u * 2 + 2 + 2);
    // The mask takes out the two bits copied from the vertex address, which vary with the block's
    // place in memory.
    EXPECT_EQ(list[1].w0 & 0xFFF9FFFFu, 0x04990170u); // five textures
    // The first five textures take eleven commands, entries 0 to 10, and entry 11 is the sixth
    // texture's list call, so its vertex load is entry 12.
    const Command second = list[12];
    EXPECT_EQ(second.w0 & 0xFFF9FFFFu, 0x04390098u); // n = 2
    // The sixth texture has an x offset of 50, so this vertex shows that the second load starts
    // with it.
    EXPECT_EQ(vertex(second.w1, 0), (Point{50, -1}));
    // Vertex numbers start again at 1 after a load, so the sixth texture has the same numbers as
    // the first.
    EXPECT_EQ(triangle(list[13].w1, 0)[1], 3u);
    EXPECT_EQ(triangle(list[10].w1, 1)[1], 20u); // the fifth texture: vertices 17 to 20
}

TEST_F(SpriteTest, ALoadedSpriteIsSharedAndReleasedWithItsTextures) {
    SpritePlan s;
    s.frame_starts = {0, 1, 2};
    install({TexturePlan{}, TexturePlan{}}, {s});
    const uint32_t sprite = load(0);
    ASSERT_NE(sprite, 0u);
    const int32_t textures_cached = recomp::read_s32(rdram(), tex_cache_count);
    // The second load finds the cached sprite and raises the sprite's own count. The textures are
    // not loaded again and still have one user, the sprite.
    EXPECT_EQ(load(0), sprite);
    EXPECT_EQ(recomp::read_s16(rdram(), sprite + sp::ref_count), 2);
    EXPECT_EQ(recomp::read_s32(rdram(), tex_cache_count), textures_cached);
    EXPECT_EQ(users(texture(sprite, 0)), 1);
    EXPECT_EQ(call<uint32_t>(sprite_cache_index, 0), sprite);
    EXPECT_EQ(call<int32_t>(sprite_cache_asset_id, 0), 0);
    EXPECT_EQ(call<int32_t>(sprite_table_size), 1);

    // One user is left after this call, so the textures have to stay cached. The next call
    // releases the last one and frees both entries.
    call(sprite_free, sprite);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 0), 0);
    call(sprite_free, sprite);
    EXPECT_EQ(call<uint32_t>(sprite_cache_index, 0), 0u);
    EXPECT_EQ(call<int32_t>(sprite_cache_asset_id, 0), -1);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 0), -1);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 1), -1);
    // Freeing it again, or an address never cached, touches nothing.
    const uint32_t other = call<uint32_t>(load_texture, 1);
    // Texture 1 was loaded on its own just before, so a second release that reached the sprite's
    // old textures could take away its one user.
    call(sprite_free, sprite);
    // A made-up record with three users: if the free went by the address alone, the count would
    // drop to 2.
    recomp::write_s16(rdram(), outputs + sp::ref_count, 3);
    call(sprite_free, outputs);
    EXPECT_EQ(recomp::read_s16(rdram(), outputs + sp::ref_count), 3);
    EXPECT_EQ(users(other), 1);
    EXPECT_EQ(call<int32_t>(sprite_cache_index, 1), 0);
    EXPECT_EQ(in_use(), 1);
}

TEST_F(SpriteTest, LaterTexturesTakeTheFirstTexturesPalette) {
    TexturePlan ci;
    ci.format = th::format_ci4;
    SpritePlan s;
    s.frame_starts = {0, 3};
    install({ci, ci, ci}, {s});
    const uint32_t sprite = load(0);
    ASSERT_NE(sprite, 0u);
    // One palette of 16 two-byte colours is 32 bytes, so the three textures share a single copy.
    EXPECT_EQ(recomp::read_s32(rdram(), tex_palette_used), 32);
    // The switch for reusing a palette and the memory tag are back at their usual values after the
    // load, so later texture loads are not affected. The three textures themselves carry the
    // sprite tag.
    EXPECT_EQ(recomp::read_s32(rdram(), tex_palette_reuse), 0);
    EXPECT_EQ(recomp::read_u32(rdram(), texture_colour_tag), 0xFF00FFFFu);
    EXPECT_EQ(call<int32_t>(get_memory_colour_tag_count, sprite_texture_tag), 3);
}

TEST_F(SpriteTest, AFailingTextureReleasesTheOthersAndCachesNothing) {
    TexturePlan bad;
    bad.frames = 2;
    bad.frame_size = 0x4000; // its second frame lies outside it: the load fails
    SpritePlan s;
    // One frame of three textures whose middle one fails, so there is a loaded texture to release
    // and another that is not reached.
    s.frame_starts = {0, 3};
    install({TexturePlan{}, bad, TexturePlan{}}, {s});
    EXPECT_EQ(load(0), 0u);
    EXPECT_EQ(in_use(), 0);
    // Frees in the pool can be delayed by some frames, so the delay is set to 0 before the blocks
    // are counted.
    call(mempool_free_timer, 0);
    EXPECT_EQ(call<int32_t>(get_memory_colour_tag_count, sprite_texture_tag), 0);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 0), -1);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 1), -1);
    EXPECT_EQ(recomp::read_s32(rdram(), tex_palette_reuse), 0);
}

TEST_F(SpriteTest, MalformedAssetsAndAFullCacheAreRefused) {
    Bytes oversized = build_sprite(SpritePlan{});
    oversized.resize(sprite_asset_buffer_size + 4);
    SpritePlan no_frames;
    no_frames.frame_starts = {0};
    SpritePlan descending;
    // Frame 0 would run from texture 1 back to 0, a negative length.
    descending.frame_starts = {1, 0, 1};
    SpritePlan past_table;
    past_table.frame_starts = {0, 1};
    // The asset claims 40 frames but its table has entries for one.
    past_table.frame_count = 40;
    install({TexturePlan{}}, {SpritePlan{}, no_frames, descending, past_table}, {oversized});
    // 1 to 3 are the malformed plans, 4 is the asset larger than the load buffer, and -1 and 5 lie
    // outside the table of five sprites.
    for (const int32_t id : {1, 2, 3, 4, -1, 5}) {
        SCOPED_TRACE("sprite " + std::to_string(id));
        EXPECT_EQ(load(id), 0u);
        EXPECT_EQ(in_use(), 0);
        EXPECT_EQ(recomp::read_s32(rdram(), tex_cache_count), 0);
    }
    // 99 sprites in use and none free: the hundredth entry is never taken.
    const uint32_t cache = recomp::read_u32(rdram(), sprite_cache);
    for (uint32_t i = 0; i < 99; ++i) {
        // A cache entry is 8 bytes and starts with the asset id. Ids from 500 up match no sprite
        // here, so the load cannot find sprite 0 as already cached.
        recomp::write_s32(rdram(), cache + 8 * i, static_cast<int32_t>(500 + i));
    }
    recomp::write_s32(rdram(), sprite_cache_count, 99);
    EXPECT_EQ(load(0), 0u);
    EXPECT_EQ(in_use(), 99);
    // An id of -1 marks an entry as free. The load then takes entry 40 although the cache is
    // otherwise full.
    recomp::write_s32(rdram(), cache + 8 * 40, -1);
    EXPECT_NE(load(0), 0u);
    EXPECT_EQ(call<int32_t>(sprite_cache_asset_id, 40), 0);
}

TEST_F(SpriteTest, AnEmptyFrameLeavesTheOtherFramesIntact) {
    SpritePlan s;
    // Frame k covers the textures from start k up to, but not including, start k + 1, so frame 0
    // has one texture and frames 1 and 2 have none.
    s.frame_starts = {0, 1, 1, 1};
    install({TexturePlan{}}, {s});
    const uint32_t sprite = load(0);
    ASSERT_NE(sprite, 0u);
    const std::vector<Command> first = frame_list(sprite, 0);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(vertex(first[1].w1, 0), (Point{0, -1}));
    EXPECT_EQ(vertex(first[1].w1, 3), (Point{0, -8}));
    for (uint32_t k : {1u, 2u}) {
        EXPECT_EQ(frame_list(sprite, k), (std::vector<Command>{{0xE7000000, 0}, {0xB8000000, 0}}));
    }
}

TEST_F(SpriteTest, TheMeasuresReportFramesSizesAndTextureUse) {
    TexturePlan a;
    a.width = 16, a.height = 8, a.format = th::format_ia8;
    TexturePlan b;
    b.width = 8, b.height = 8, b.x_offset = 12, b.y_offset = 6;
    SpritePlan s;
    s.first_texture = 1, s.centre_x = 8, s.centre_y = 4;
    // Frame 0 uses textures a and b; frame 1 is empty. The starts count from first_texture, so
    // they refer to texture ids 1 and 2.
    s.frame_starts = {0, 2, 2};
    install({TexturePlan{}, a, b}, {s});
    const uint32_t a_size = static_cast<uint32_t>(texture_image(a).size()) + 96;
    const uint32_t b_size = static_cast<uint32_t>(texture_image(b).size()) + 96;

    // The five outputs are the centre's x and y, the frame count, the format of the sprite's first
    // texture and the size of its textures together.
    EXPECT_EQ(call<int32_t>(load_sprite_info, 0, outputs, outputs + 4, outputs + 8, outputs + 12, outputs + 16), 1);
    EXPECT_EQ(memory_.read_u32(outputs), 8u);
    EXPECT_EQ(memory_.read_u32(outputs + 4), 4u);
    EXPECT_EQ(memory_.read_u32(outputs + 8), 2u);
    EXPECT_EQ(memory_.read_u32(outputs + 12), uint32_t{th::format_ia8});
    EXPECT_EQ(memory_.read_u32(outputs + 16), a_size + b_size);
    // Two textures were measured, yet the cache count is 1 and that entry is free again, so
    // measuring leaves no texture in use.
    EXPECT_EQ(recomp::read_s32(rdram(), tex_cache_count), 1);
    EXPECT_EQ(call<int32_t>(tex_cache_asset_id, 0), -1); // released again

    // Texture a spans x -8..8, y 4..-4; b spans x 4..12, y -2..-10.
    call(func_8007CA68, 0, 0, outputs + 20, outputs + 24, outputs + 28);
    // Both textures together reach from x = -8 to 12, a width of 20, and from y = 4 down to -10, a
    // height of 14.
    EXPECT_EQ(memory_.read_u32(outputs + 20), 20u);
    EXPECT_EQ(memory_.read_u32(outputs + 24), 14u);
    EXPECT_EQ(memory_.read_u32(outputs + 28), a_size + b_size);
    // Frame 2 is past the last frame and frame 1 has no textures. Both give zeros, size included,
    // and the 9s written beforehand show that the zeros are really stored.
    for (const int32_t k : {2, 1}) {
        SCOPED_TRACE("frame " + std::to_string(k));
        memory_.write_u32(outputs + 20, 9), memory_.write_u32(outputs + 24, 9), memory_.write_u32(outputs + 28, 9);
        call(func_8007CA68, 0, k, outputs + 20, outputs + 24, outputs + 28);
        EXPECT_EQ(memory_.read_u32(outputs + 20), 0u);
        EXPECT_EQ(memory_.read_u32(outputs + 24), 0u);
        EXPECT_EQ(memory_.read_u32(outputs + 28), 0u);
    }
    // Out of range: zeros, and the size word left alone.
    memory_.write_u32(outputs + 28, 9);
    call(func_8007CA68, 1, 0, outputs + 20, outputs + 24, outputs + 28);
    EXPECT_EQ(memory_.read_u32(outputs + 28), 9u);
    EXPECT_EQ(call<int32_t>(load_sprite_info, 1, outputs, outputs + 4, outputs + 8, outputs + 12, outputs + 16), 0);
    EXPECT_EQ(memory_.read_u32(outputs), 0u);

    const struct {
        int32_t id;
        // The sprite uses textures 1 and 2. 0x8001 must not be taken for texture 1 although its
        // low bits match.
        int32_t used;
    } uses[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {0x8001, 0}};
    for (const auto& u : uses) {
        SCOPED_TRACE("texture " + std::to_string(u.id));
        EXPECT_EQ(call<int32_t>(func_8007C660, u.id), u.used);
    }
}

} // namespace

namespace {

// Random frame tables (frame counts, ranges in any order, tables cut short): a sprite
// either loads with every frame's commands, vertices and triangles inside its block,
// or nothing of it stays.
TEST_F(SpriteTest, RandomFrameTablesLoadInsideTheBlockOrNotAtAll) {
    // The fixed seed gives the same tables on every run, so a failing sprite number can be looked
    // at again.
    std::mt19937 rng(20261215);
    std::vector<Bytes> assets;
    for (int i = 0; i < 150; ++i) {
        SpritePlan s;
        s.centre_x = static_cast<int16_t>(rng() % 40), s.centre_y = static_cast<int16_t>(rng() % 40);
        const uint32_t frames = rng() % 6;
        s.frame_starts.clear();
        uint8_t at = 0;
        // A table has one start more than it has frames, so frames = 0 still writes a single
        // start.
        for (uint32_t k = 0; k <= frames; ++k) {
            // One start in four is drawn freely from 0 to 11 and may go backwards; the others move
            // on by 0 to 3, up to 11. The table's own ranges therefore stay within the 12
            // textures.
            at = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 12 : std::min<uint32_t>(at + rng() % 4, 11));
            s.frame_starts.push_back(at);
        }
        if (rng() % 6 == 0) {
            // Replaces the frame count without changing the table, so the count may be far larger
            // than the number of starts present.
            s.frame_count = static_cast<int16_t>(rng() % 300);
        }
        assets.push_back(build_sprite(s));
    }
    std::vector<TexturePlan> textures(12);
    for (uint8_t i = 0; i < textures.size(); ++i) {
        textures[i].width = static_cast<uint8_t>(4 + 4 * (i % 3));
    }
    install(textures, {}, assets);
    // Taken after install, because the set-up's own blocks carry this tag too. The count has to
    // come back to this value after every sprite.
    const int32_t base_blocks = call<int32_t>(get_memory_colour_tag_count, 0xFF00FFFFu);
    int loaded = 0;
    for (int32_t id = 0; id < static_cast<int32_t>(assets.size()); ++id) {
        SCOPED_TRACE("sprite " + std::to_string(id));
        const uint32_t sprite = load(id);
        if (sprite != 0) {
            ++loaded;
            const auto n = static_cast<uint32_t>(recomp::read_s16(rdram(), sprite + sp::frame_count));
            const auto t = static_cast<uint32_t>(recomp::read_s16(rdram(), sprite + sp::texture_count));
            // The block ends with the texture list.
            const uint32_t end = recomp::read_u32(rdram(), sprite + sp::textures) + 4 * t;
            for (uint32_t k = 0; k < n; ++k) {
                for (const Command& c : frame_list(sprite, k)) {
                    ASSERT_NE(c.w0, 0u); // every command was written, none overwritten
                    // Vertex and triangle commands point into the sprite's own block. List calls
                    // are left out because they point to the textures' load lists.
                    if (c.w0 >> 24 == 0x04 || c.w0 >> 24 == 0x05) {
                        EXPECT_GT(c.w1 | 0x80000000u, sprite);
                        EXPECT_LT(c.w1 | 0x80000000u, end);
                    }
                }
                EXPECT_LT(recomp::read_u32(rdram(), sprite + sp::frame_lists + 4 * k), end);
            }
            // Releasing the sprite inside the loop means the cache does not fill up over the 150
            // assets, and the block counts below cover one sprite at a time.
            call(sprite_free, sprite);
        }
        call(mempool_free_timer, 0);
        EXPECT_EQ(call<int32_t>(get_memory_colour_tag_count, 0xFF00FFFFu), base_blocks);
        EXPECT_EQ(call<int32_t>(get_memory_colour_tag_count, sprite_texture_tag), 0);
    }
    // Guards against a run in which nearly all sprites are refused and the checks inside the
    // branch hardly take place.
    EXPECT_GT(loaded, 20);
}

} // namespace

} // namespace sprites_test
