// A one-player race level through the whole HUD: the minimap set up with the track,
// hud_init, ten frames of the per-player and general passes with the real widgets and
// element renderer over synthetic assets, then hud_free and the map sprite's release.
// One frame is decoded into a listing of its draws and display-list commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/game_tables.h"
#include "test_support/hud_builders.h"

namespace {

using namespace game::data::hud;
namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace lm = game::records::level_model;
namespace ob = game::records::object;
using test_support::hud_sprite_asset;
using test_support::hud_texture_asset;

// These addresses are hand-placed in the emulated memory and must stay apart, since nothing
// allocates them. Objects have room for eight entries before they would run into racer_array.
constexpr uint32_t level_header = 0x806F3000;
constexpr uint32_t hud_level_model = 0x806E8000;
constexpr uint32_t racer_array = 0x806F7000;
constexpr uint32_t hud_pointers = 0x806F7800;
constexpr uint32_t matrices = 0x80710000;
constexpr uint32_t vertices = 0x80720000;
constexpr uint32_t map_sprite_id = 77;

uint32_t object(int32_t i) { return 0x806F5000 + 0x400 * static_cast<uint32_t>(i); }
uint32_t data(int32_t i) { return 0x806E0000 + 0x400 * static_cast<uint32_t>(i); }

// Holds the synthetic level and two kinds of bookkeeping: the text of the draws, and the addresses
// handed out and given back. SetUp installs fakes for the surrounding game while the HUD code
// itself runs for real.
class HudEndToEndTest : public test_support::HudTest {
protected:
    void SetUp() override {
        game_test::write_trig_tables(rdram(), 32768.0);
        for (uint16_t i = 0; i < 64; ++i) {
            // Elements with these assets are drawn as sprites and the rest as textures, which
            // decides whether they appear in the listing as sprite lines or inside the texrect
            // batch.
            const bool sprite = i == 1 || i == 8 || i == 14 || i == 17 || i == 23 || i == 27;
            entries_.push_back(sprite ? hud_sprite_asset(i) : hud_texture_asset(i));
        }
        // Templates: element n shows asset n at (n, 2n), unscaled.
        for (uint32_t n = 0; n < hud_set_elements; ++n) {
            // Distinct positions make the listing readable: a draw at 12,24 can be traced to
            // element 12 unless a widget moved it.
            test_support::write_hud_template(rdram(), n,
                                             {.asset = static_cast<int16_t>(n),
                                              .scale = 1.0f,
                                              .x = static_cast<float>(n),
                                              .y = static_cast<float>(2 * n)});
        }
        answer("level_header", level_header);
        answer("get_current_level_model", hud_level_model);
        recomp::write_s8(rdram(), level_header + lh::laps, 3);
        recomp::write_s8(rdram(), level_header + lh::race_type, 0);
        recomp::write_s8(rdram(), hud_setting_table, 1);
        recomp::write_u32(rdram(), hud_texture_colour, hud_white_batched);
        // The level's map: bounds 0..100, 64 x 64.
        recomp::write_u32(rdram(), hud_level_model + lm::minimap_sprite, map_sprite_id);
        // The colour comes back in the listing as 406080A0, with the alpha placed in the low byte.
        recomp::write_u32(rdram(), hud_level_model + lm::minimap_colour, 0x00406080);
        recomp::write_s16(rdram(), hud_level_model + lm::bounds + 2, 100);
        recomp::write_s16(rdram(), hud_level_model + lm::bounds + 10, 100);
        recomp::write_f32(rdram(), hud_level_model + lm::minimap_scale_x, 1.0f);
        recomp::write_f32(rdram(), hud_level_model + lm::minimap_scale_z, 1.0f);
        // The size is returned through the two pointer arguments, so the fake writes 64 to both
        // instead of returning it.
        log_.actions["load_sprite_info"] = [](uint8_t* rdram, recomp_context* ctx) {
            recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 1), 64);
            recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 2), 64);
            recomp::set_result(ctx, 1);
        };
        // Three racers: the player and two computer racers.
        const struct {
            int16_t player;
            int8_t character;
            float x, z;
        } racers[] = {{0, 1, 50.0f, 50.0f}, {-1, 2, 25.0f, 75.0f}, {-1, 3, 90.0f, 10.0f}};
        for (int32_t i = 0; i < 3; ++i) {
            recomp::write_u32(rdram(), object(i) + ob::behaviour_data, data(i));
            recomp::write_f32(rdram(), object(i) + ob::x_position, racers[i].x);
            recomp::write_f32(rdram(), object(i) + ob::z_position, racers[i].z);
            recomp::write_s16(rdram(), data(i) + rd::player_index, racers[i].player);
            recomp::write_s8(rdram(), data(i) + rd::character_id, racers[i].character);
            recomp::write_s16(rdram(), data(i) + rd::race_position, static_cast<int16_t>(i + 1));
            recomp::write_u32(rdram(), racer_array + 4 * static_cast<uint32_t>(i), object(i));
            for (uint32_t c = 0; c < 3; ++c) {
                // Colours are indexed by character and the racers use characters 1 to 3, hence the
                // 1 + i. The bytes 0x40, 0x80 and 0xC0 reappear as the marker colour 4080C0FF.
                recomp::write_u8(rdram(), hud_racer_colours + 3 * (1 + i) + c, static_cast<uint8_t>(0x40 * (c + 1)));
            }
        }
        // The count goes out through the first argument and the array is the result. Both getters
        // share the list, so racer order and port order are the same here.
        const auto list = [](uint8_t* rdram, recomp_context* ctx) {
            recomp::write_s32(rdram, recomp::arg<uint32_t>(ctx, 0), 3);
            recomp::set_result(ctx, racer_array);
        };
        log_.actions["get_racer_objects"] = list;
        log_.actions["get_racer_objects_by_port"] = list;
        // What is loaded and allocated, and what is released and freed.
        for (const char* name : {"load_texture", "tex_load_sprite", "object_model_init", "spawn_object",
                                 "mempool_alloc_safe", "asset_table_load"}) {
            // The existing fake is copied before it is replaced; the wrapper can then call it for
            // the real result without calling itself.
            const auto inner = log_.actions[name];
            // Memory blocks and loaded assets are kept in separate sets because they go back
            // through different functions. A table from asset_table_load counts as a block, since
            // mempool_free releases it.
            const bool block = std::string(name).rfind("mempool", 0) == 0 || std::string(name) == "asset_table_load";
            log_.actions[name] = [this, inner, block](uint8_t* rdram, recomp_context* ctx) {
                inner(rdram, ctx);
                // A null result means nothing was handed out, so it must not be expected back.
                if (const uint32_t made = recomp::result<uint32_t>(ctx); made != 0) {
                    (block ? blocks_ : loaded_).insert(made);
                }
            };
        }
        for (const char* name : {"tex_free", "sprite_free", "free_3d_model", "free_object", "mempool_free"}) {
            const bool block = std::string(name) == "mempool_free";
            log_.actions[name] = [this, block](uint8_t*, recomp_context* ctx) {
                (block ? freed_ : released_).insert(recomp::arg<uint32_t>(ctx, 0));
            };
        }
    }
    void answer(const char* name, uint32_t value) { log_.returns(name, value); }
    // The three pointers are rewound each time, so every frame overwrites the one before and
    // listing() sees only the latest. The passes advance the pointers through their addresses, so
    // the general pass continues where the player pass stopped.
    void frame(int32_t f) {
        // The race runs: the player's lap clock and bananas change every frame.
        recomp::write_s32(rdram(), data(0) + rd::lap_times, 60 * f);
        recomp::write_s8(rdram(), data(0) + rd::banana_count, static_cast<int8_t>(f));
        recomp::write_u32(rdram(), hud_pointers, display_list);
        recomp::write_u32(rdram(), hud_pointers + 4, matrices);
        recomp::write_u32(rdram(), hud_pointers + 8, vertices);
        call(hud_render_player, hud_pointers, hud_pointers + 4, hud_pointers + 8, object(0), 1);
        call(hud_render_general, hud_pointers, hud_pointers + 4, hud_pointers + 8, 1);
    }

    // The draws as they are made, one line each.
    void list_draws() {
        // Entries are 8 bytes: a texture address followed by signed x and y offsets. A zero
        // address ends the list.
        const auto entries = [](const uint8_t* rdram, uint32_t list) {
            std::string s;
            char item[40];
            for (uint32_t e = list; recomp::read_u32(rdram, e) != 0; e += 8) {
                std::snprintf(item, sizeof item, " %08X@%d,%d", recomp::read_u32(rdram, e),
                              recomp::read_s16(rdram, e + 4), recomp::read_s16(rdram, e + 6));
                s += item;
            }
            return s;
        };
        log_.actions["texrect_draw"] = [this, entries](uint8_t* rdram, recomp_context* ctx) {
            const auto [dl, list, x, y, r, g, b, a] =
                recomp::params<uint32_t, uint32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram,
                                                                                                             ctx);
            char line[64];
            std::snprintf(line, sizeof line, "texrect %02X%02X%02X%02X:", r, g, b, a);
            draws_ += line + entries(rdram, list) + "\n";
        };
        log_.actions["render_ortho_triangle_image"] = [this](uint8_t* rdram, recomp_context* ctx) {
            // The transform holds the turn at offset 4 and the position at 0x0C and 0x10; the
            // sprite itself is passed on the stack.
            const uint32_t t = recomp::arg<uint32_t>(ctx, 3);
            char line[96];
            std::snprintf(line, sizeof line, "sprite %08X at %g,%g turned %d\n",
                          recomp::stack_arg<uint32_t>(rdram, ctx, 4), recomp::read_f32(rdram, t + 0x0C),
                          recomp::read_f32(rdram, t + 0x10), recomp::read_s16(rdram, t + 4));
            draws_ += line;
        };
    }
    // The frame's draws, then its display-list commands.
    std::string listing() const {
        std::string out = draws_;
        char line[64];
        // The end of the commands is wherever the passes left the display-list pointer, and each
        // command is two words.
        for (uint32_t a = display_list; a < recomp::read_u32(rdram(), hud_pointers); a += 8) {
            std::snprintf(line, sizeof line, "dl %08X %08X\n", recomp::read_u32(rdram(), a),
                          recomp::read_u32(rdram(), a + 4));
            out += line;
        }
        return out;
    }

    std::string draws_;
    std::vector<uint16_t> entries_;
    // Multisets keep duplicates, so an asset loaded twice has to be released twice, and a double
    // release shows up as a difference.
    std::multiset<uint32_t> loaded_, released_, blocks_, freed_;
};

TEST_F(HudEndToEndTest, ARaceLevelFromSetUpToReleaseAndOneFrameListed) {
    call(minimap_init, hud_level_model);
    // minimap_init has replaced the sprite id 77 in this field with the loaded sprite's address,
    // which is needed again for the release at the end.
    const uint32_t map = recomp::read_u32(rdram(), hud_level_model + lm::minimap_sprite);
    EXPECT_EQ(map, loaded_record(0x8000, map_sprite_id));
    EXPECT_EQ(recomp::read_s32(rdram(), hud_minimap_width), 64);
    init_hud(entries_, 0, 1);

    for (int32_t f = 0; f < 10; ++f) {
        frame(f);
    }
    // The HUD slides in from 320 by 13 per frame, so ten frames leave it at 190.
    EXPECT_EQ(recomp::read_s32(rdram(), hud_slide_x), 320 - 13 * 10);
    // The slide is finished by hand, so the listed frame shows the elements at rest instead of
    // part of the way in.
    recomp::write_u8(rdram(), hud_in_place, 1);
    recomp::write_s32(rdram(), hud_slide_x, 0);
    forget();
    list_draws();
    // This frame has a lap clock of 600 and ten bananas. Asset numbers can be read from the
    // addresses: textures start at 8060C000 and sprites at 80608000, 0x100 apart, so 8060CC00 is
    // texture 12 and 80608E00 sprite 14. The map sprite 77 falls on 8060CD00.
    frame(10);
    // The race layout's two sprite elements and its textures in one batch, then the map
    // and its three markers (two computer dots, the player's arrow); the commands: the
    // pass's sync, white and environment colour, the widgets' colours, the map tint, the
    // markers' colours and the minimap's closing sync.
    const std::string expected = R"(sprite 80608800 at 8,16 turned 0
sprite 80608100 at 1,2 turned 0
texrect FFFFFFFF: 8060CC00@12,24 8060C300@3,6 8060C400@4,8 8060C500@5,10 8060C600@6,12 8060D200@18,36 8060C700@7,14 8060C900@9,18 8060CA00@10,20 8060C900@10,20 8060C900@21,20 8060CB00@31,22 8060C900@41,20 8060C900@52,20 8060CB00@62,22 8060C900@72,20 8060C900@83,20
sprite 8060CD00 at 135,-98 turned 0
sprite 80608E00 at 125,-40 turned 0
sprite 80608E00 at 86,-79 turned 0
sprite 80609B00 at 101,-65 turned 0
dl E7000000 00000000
dl FA000000 FFFFFFFF
dl FB000000 FFFFFF00
dl FA000000 FFFFFFA0
dl FA000000 FFFFFFFF
dl FA000000 FFFFFFFF
dl FA000000 FFFFFFFF
dl FA000000 FFFFFFFF
dl FA000000 406080A0
dl FA000000 4080C0FF
dl FA000000 4080C0FF
dl FA000000 4080C0FF
dl E7000000 00000000
)";
    // The comparison covers order as well as content. Among the markers the racer at x 90 comes
    // first, then the one at x 25 and the player last, at screen x 125, 86 and 101.
    EXPECT_EQ(listing(), expected);

    // hud_free leaves the map sprite alone because it was loaded with the track; without the
    // separate release below the two sets would differ by one.
    call(hud_free);
    call(sprite_free, map); // the track's release
    EXPECT_EQ(released_, loaded_);
    EXPECT_EQ(freed_, blocks_);
    // Two empty sets would also compare equal, so this makes sure that something was really
    // loaded.
    EXPECT_GE(loaded_.size(), 6u);
}

} // namespace
