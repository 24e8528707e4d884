/*
 * Checks how HUD elements reach the display list. render() writes an element into emulated memory
 * and calls hud_element_render, which batches a plain white texture or draws a scaled, tinted or
 * fading one at once, and hands sprites, models and objects to their own routines. Replaced
 * texrect routines copy the list they receive, so tests can compare texture frames and positions
 * as well as call names. The batch, its count and the slide offset persist between renders, which
 * is why SetUp puts them in a known state. The last test calls hud_draw_model directly and
 * compares the command words it emits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/hud_builders.h"

using namespace test_support;
using namespace game::data::hud;

namespace {

constexpr uint32_t element_at = 0x80480000;
constexpr uint32_t pointers = 0x80481000; // the caller's display-list, matrix and vertex pointers
// Bytes from one animation frame of a texture to the next. SetUp stores it in each texture record
// and frame_of() relies on the same value.
constexpr uint32_t frame_size = 0x200;

// A table of textures at 0-59 except the sprite at 60, the model at 61 and the object
// at 62.
std::vector<uint16_t> table() {
    std::vector<uint16_t> entries;
    for (uint16_t i = 0; i < 60; ++i) {
        entries.push_back(hud_texture_asset(i));
    }
    // An element's asset number is its index here, so the order of these three entries gives 60,
    // 61 and 62. The table has 63 entries, which makes 63 the first number outside it.
    entries.push_back(hud_sprite_asset(5));
    entries.push_back(hud_model_asset(6));
    entries.push_back(hud_object_asset(0x107));
    return entries;
}

struct Drawn {
    uint32_t frame;
    int16_t x, y;
    bool operator==(const Drawn&) const = default;
};

class HudRenderTest : public HudTest {
protected:
    void SetUp() override {
        init_hud(table());
        for (uint16_t i = 0; i < 60; ++i) {
            recomp::write_u16(rdram(), loaded_record(hud_kind_texture, i) + 0x16, frame_size);
        }
        // With this colour an unscaled texture joins the batch. Tests that need an immediate draw
        // change the colour or the scale.
        recomp::write_u32(rdram(), hud_texture_colour, hud_white_batched);
        recomp::write_u32(rdram(), loaded_record(hud_kind_model, 6), 0x80498000); // a model of no batches
        recomp::write_s32(rdram(), hud_slide_x, 0);
        const uint32_t words = recomp::read_u32(rdram(), hud_assets);
        for (uint16_t i = 0; i < 60; ++i) {
            // A filled asset word means the texture counts as loaded, so render() does not reach
            // load_texture.
            recomp::write_u32(rdram(), words + 4 * i, loaded_record(hud_kind_texture, i));
        }
        recomp::write_u32(rdram(), pointers, display_list);
        recomp::write_u32(rdram(), pointers + 4, 0x80710000);
        recomp::write_u32(rdram(), pointers + 8, 0x80720000);
        for (const char* name : {"texrect_draw", "texrect_draw_scaled"}) {
            log_.actions[name] = [this](uint8_t* rdram, recomp_context* ctx) {
                const uint32_t list = recomp::arg<uint32_t>(ctx, 1);
                // Copied during the call, because the list memory may be reused afterwards. An
                // entry is a frame address followed by 16-bit x and y.
                lists_.push_back({recomp::read_u32(rdram, list), recomp::read_s16(rdram, list + 4),
                                  recomp::read_s16(rdram, list + 6)});
                // The word where a second entry would begin. Zero there ends the list.
                list_ends_.push_back(recomp::read_u32(rdram, list + 8));
            };
        }
        // Setup may have logged calls of its own, which would upset tests that compare the full
        // list of names.
        forget();
    }
    // Passes the addresses of the three pointers, not their values, so the routine can read and
    // update them.
    void render(const HudElementValues& values) {
        write_hud_element(rdram(), element_at, values);
        call(hud_element_render, pointers, pointers + 4, pointers + 8, element_at);
    }
    uint32_t frame_of(uint32_t asset, uint32_t frame) const {
        return loaded_record(hud_kind_texture, asset) + frame_size * frame;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : calls()) {
            out.push_back(c.name);
        }
        return out;
    }
    // forget() belongs to the base class and does not empty these, so a test that renders in a
    // loop clears lists_ itself.
    std::vector<Drawn> lists_;
    std::vector<uint32_t> list_ends_;
};

TEST_F(HudRenderTest, UnscaledWhiteTexturesGoToTheBatch) {
    render({.asset = 3, .x = 12.7f, .y = 30.2f, .frame = 2});
    EXPECT_EQ(names(), (std::vector<std::string>{}));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_texture_batch_count), 1);
    EXPECT_EQ(recomp::read_u32(rdram(), hud_texture_batch), frame_of(3, 2));
    // x and y are truncated and packed into one word: 12.7 becomes 12 (0x000C) and 30.2 becomes 30
    // (0x001E).
    EXPECT_EQ(recomp::read_u32(rdram(), hud_texture_batch + 4), 0x000C001Eu);
}

TEST_F(HudRenderTest, TexturePathsByScaleAndColour) {
    const struct {
        const char* name;
        float scale;
        uint32_t colour;
        std::vector<std::string> calls;
        Drawn list;
    } cases[] = {
        {"scaled white", 0.999f, hud_white_batched, {"texrect_draw_scaled", "rendermode_reset"}, {0, 0, 0}},
        {"tinted", 1.0f, 0x80402010, {"texrect_draw", "rendermode_reset"}, {0, 10, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        lists_.clear();
        recomp::write_u32(rdram(), hud_texture_colour, c.colour);
        render({.asset = 3, .scale = c.scale, .x = 10.0f, .y = 20.0f});
        EXPECT_EQ(names(), c.calls);
        ASSERT_EQ(lists_.size(), 1u);
        EXPECT_EQ(lists_[0], (Drawn{frame_of(3, 0), c.list.x, c.list.y}));
        EXPECT_EQ(list_ends_[0], 0u);
        EXPECT_EQ(recomp::read_s32(rdram(), hud_texture_batch_count), 0);
    }
    const auto tinted = log_.named("texrect_draw")[0];
    // The list address is the routine's own choice, so it is compared with itself. The colour
    // 0x80402010 is split into its four bytes, red first.
    EXPECT_EQ(tinted.args, (std::vector<uint32_t>{hud_dlist, tinted.args[1], 0, 0, 0x80, 0x40, 0x20, 0x10}));
}

TEST_F(HudRenderTest, OffsetsMoveAllButAsset40AndAreUndone) {
    recomp::write_s32(rdram(), hud_slide_x, 300);
    recomp::write_s32(rdram(), hud_bounce_x, 20);
    // Plain 0xFFFFFFFF is not the batched white, so both textures are drawn at once and their
    // positions land in lists_.
    recomp::write_u32(rdram(), hud_texture_colour, 0xFFFFFFFF);
    render({.asset = 40, .x = 5.0f, .y = 6.0f});
    render({.asset = 39, .x = 5.0f, .y = 6.0f});
    ASSERT_EQ(lists_.size(), 2u);
    EXPECT_EQ(lists_[0].x, 5);
    // 5 + 300 + 20: slide and bounce are added together. Asset 40 above ignores both.
    EXPECT_EQ(lists_[1].x, 325);
    EXPECT_EQ(read_hud_element(rdram(), element_at).x, 5.0f);
}

// Rendering may shift an element for the duration of the call, but the caller's copy must come
// back unchanged. Slide, fade and camera angle are all non-zero so that a change left behind would
// show, and the four assets cover texture, sprite, model and object.
TEST_F(HudRenderTest, ElementFieldsAreBitExactAfterEveryKind) {
    recomp::write_s32(rdram(), hud_slide_x, 128);
    recomp::write_s8(rdram(), hud_minimap_fade, 16);
    recomp::write_u8(rdram(), hud_minimap_fade_flags, 1);
    recomp::write_s16(rdram(), camera_area + 4, 0x1234);
    for (const int16_t asset : {3, 60, 61, 62}) {
        SCOPED_TRACE(::testing::Message() << "asset " << asset);
        const HudElementValues before{.rotation_z = 0x0100, .asset = asset, .x = 0.5f, .y = -3.25f};
        render(before);
        EXPECT_EQ(read_hud_element(rdram(), element_at), before);
    }
    const auto sprite = log_.named("render_ortho_triangle_image");
    ASSERT_EQ(sprite.size(), 1u);
    EXPECT_EQ(sprite[0].args, (std::vector<uint32_t>{hud_dlist, hud_matrix, hud_vertices, element_at,
                                                     loaded_record(hud_kind_sprite, 5), 0}));
}

TEST_F(HudRenderTest, FadingTextsReachAlphaZeroAtTheFadeMaximum) {
    recomp::write_u8(rdram(), hud_minimap_fade_flags, 2);
    recomp::write_s8(rdram(), hud_minimap_fade, 51);
    for (const int16_t asset : {47, 50, 53}) {
        SCOPED_TRACE(::testing::Message() << "asset " << asset);
        forget();
        render({.asset = asset, .x = 10.0f, .y = 20.0f});
        const auto drawn = log_.named("texrect_draw");
        ASSERT_EQ(drawn.size(), 1u);
        // Argument 7 is alpha and argument 4 is red, so at a fade of 51 the text turns transparent
        // without losing its red. These assets skip the batch although the colour is still the
        // batched white.
        EXPECT_EQ(drawn[0].args[7], 0u);
        EXPECT_EQ(drawn[0].args[4], 255u);
    }
}

TEST_F(HudRenderTest, SpriteModelAndObjectAreDrawnThroughTheirRoutines) {
    render({.asset = 61, .x = 1.0f});
    EXPECT_EQ(log_.named("object_model_init"), (std::vector<game_test::Call>{{"object_model_init", {6, 0}}}));
    // 0x3F800000 is the float 1.0 as it travels in an integer argument. The push must be matched
    // by the single pop below.
    EXPECT_EQ(log_.named("mtx_cam_push"),
              (std::vector<game_test::Call>{{"mtx_cam_push", {hud_dlist, hud_matrix, element_at, 0x3F800000, 0}}}));
    EXPECT_EQ(log_.named("mtx_pop"), (std::vector<game_test::Call>{{"mtx_pop", {hud_dlist}}}));

    uint32_t spawned_bytes = 0;
    log_.actions["spawn_object"] = [&](uint8_t* rdram, recomp_context* ctx) {
        // Read inside the call, since the spawn entry is an argument that need not outlive it.
        spawned_bytes = recomp::read_u32(rdram, recomp::arg<uint32_t>(ctx, 0));
        recomp::set_result(ctx, loaded_record(hud_kind_object, 7));
    };
    render({.rotation_y = 9, .asset = 62, .scale = 2.0f, .x = 1.0f, .y = 2.0f, .z = 3.0f});
    // Object 0x107 does not fit in one byte: its low byte 0x07 comes first, and its ninth bit
    // appears as 0x80 in the second byte.
    EXPECT_EQ(spawned_bytes, 0x07880000u);
    const uint32_t object = loaded_record(hud_kind_object, 7);
    // The element's rotation, scale and position are copied to the spawned object before it is
    // rendered.
    EXPECT_EQ(recomp::read_s16(rdram(), object), 9);
    EXPECT_EQ(recomp::read_f32(rdram(), object + 0x08), 2.0f);
    EXPECT_EQ(recomp::read_f32(rdram(), object + 0x14), 3.0f);
    EXPECT_EQ(recomp::read_u8(rdram(), object + 0x39), 255);
    EXPECT_EQ(log_.named("render_object").size(), 1u);
}

TEST_F(HudRenderTest, FailedLoadsAndAssetsOutsideTheTableDrawNothing) {
    log_.actions["load_texture"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, 0); };
    const uint32_t words = recomp::read_u32(rdram(), hud_assets);
    // Word 4 of the table, at 4 * 4 bytes. Clearing it makes asset 4 look unloaded, so the failing
    // load_texture is called.
    recomp::write_u32(rdram(), words + 16, 0);
    // Differs from display_list, so the checks below would reveal a routine that took over the
    // caller's pointer before finding out that it has nothing to draw.
    recomp::write_u32(rdram(), pointers, 0x80730000);
    for (const int16_t asset : {4, 63, -1}) {
        SCOPED_TRACE(::testing::Message() << "asset " << asset);
        render({.asset = asset, .scale = 0.5f, .x = 10.0f});
        EXPECT_EQ(recomp::read_u32(rdram(), pointers), 0x80730000u);
        EXPECT_EQ(recomp::read_u32(rdram(), hud_dlist), display_list);
        EXPECT_EQ(read_hud_element(rdram(), element_at).x, 10.0f);
    }
    // The failed load is not remembered as a texture.
    EXPECT_EQ(recomp::read_u32(rdram(), words + 16), 0u);
    // One call in total: asset 4 asks for its texture, while 63 and -1 are turned away before any
    // load.
    EXPECT_EQ(names(), (std::vector<std::string>{"load_texture"}));
}

// The batch holds 127 entries of 8 bytes. The 128th render first draws those 127 as one list and
// then starts again, so its own entry lands in slot 0.
TEST_F(HudRenderTest, AFullBatchIsDrawnBeforeTheNextEntry) {
    for (int i = 0; i < 127; ++i) {
        render({.asset = 1, .x = static_cast<float>(i)});
    }
    EXPECT_EQ(names(), (std::vector<std::string>{}));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_texture_batch_count), 127);
    render({.asset = 2, .x = 7.0f});
    const auto drawn = log_.named("texrect_draw");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].args, (std::vector<uint32_t>{hud_dlist, hud_texture_batch, 0, 0, 255, 255, 255, 255}));
    // The end marker goes into slot 127, directly after the last entry, so the buffer needs room
    // for 128.
    EXPECT_EQ(recomp::read_u32(rdram(), hud_texture_batch + 8 * 127), 0u);
    EXPECT_EQ(recomp::read_s32(rdram(), hud_texture_batch_count), 1);
    EXPECT_EQ(recomp::read_u32(rdram(), hud_texture_batch), frame_of(2, 0));
    // The word after the count belongs to something else and must survive both the end marker and
    // the reset.
    EXPECT_EQ(recomp::read_s32(rdram(), hud_texture_batch_count + 4), static_cast<int32_t>(settings_area));
}

class HudModelTest : public HudTest {};

// A batch has no counts of its own: they come from the next row's start indices, so three batches
// need a fourth row as an end mark. The first has 10 - 6 = 4 vertices and 2 triangles, the third
// 20 - 13 = 7 vertices and 4 triangles.
TEST_F(HudModelTest, BatchesGiveVertexAndTriangleCommands) {
    constexpr uint32_t model = 0x80490000, textures = 0x80491000, batches = 0x80492000;
    // Vertices take 10 bytes, so vertex 6 is 60 (0x3C) past this address, which gives a round
    // number to look for.
    constexpr uint32_t vertices = 0x800FFFC4; // vertex 6 at physical 0x00100000
    constexpr uint32_t triangles = 0x80493000;
    recomp::write_u32(rdram(), model + 0x00, textures);
    recomp::write_u32(rdram(), model + 0x04, vertices);
    recomp::write_u32(rdram(), model + 0x08, triangles);
    recomp::write_s16(rdram(), model + 0x28, 3);
    recomp::write_u32(rdram(), model + 0x38, batches);
    // Texture entries take 8 bytes, so this is texture 1.
    recomp::write_u32(rdram(), textures + 8, 0x80494000);
    const struct {
        uint8_t texture;
        int16_t vertex, triangle;
        uint32_t flags;
    } rows[] = {{0xFF, 6, 0, 0x00A}, {1, 10, 2, 0x100}, {1, 13, 5, 0x8}, {0, 20, 9, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        recomp::write_u8(rdram(), batches + 12 * i, rows[i].texture);
        recomp::write_s16(rdram(), batches + 12 * i + 2, rows[i].vertex);
        recomp::write_s16(rdram(), batches + 12 * i + 4, rows[i].triangle);
        recomp::write_u32(rdram(), batches + 12 * i + 8, rows[i].flags);
    }
    call(hud_draw_model, model);
    EXPECT_EQ(log_.named("material_set_no_tex_offset"),
              (std::vector<game_test::Call>{{"material_set_no_tex_offset", {hud_dlist, 0, 0x8}},
                                            {"material_set_no_tex_offset", {hud_dlist, 0x80494000, 0x8}}}));
    std::vector<uint32_t> words;
    for (uint32_t a = display_list; a < recomp::read_u32(rdram(), hud_dlist); a += 4) {
        words.push_back(recomp::read_u32(rdram(), a));
    }
    // Seven vertices give 0x04360086: 6 << 3 is 0x30, the address bits 0x46 & 6 add 6, and the
    // length is 7 * 18 + 8 = 0x86. Four triangles give 0x05310040: 3 << 4, plus 1 for textured,
    // with 4 * 16 bytes. Addresses are physical, without the 0x80000000.
    EXPECT_EQ(words, (std::vector<uint32_t>{0x04180050, 0x00100000, 0x05100020, 0x00493000, //
                                            0x04360086, 0x00100046, 0x05310040, 0x00493050}));
}

} // namespace
