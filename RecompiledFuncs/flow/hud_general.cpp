// The general HUD pass, once a frame after every viewport: the HUD sounds, the ageing
// of loaded assets, the arena widgets in the screen area a split-screen layout leaves
// free, the texture batch and, when the level, the layout and the race allow it, the
// minimap.
//
// Assets are aged and idle bytes written only inside the loaded table; the fourth
// element set is used only when hud_init allocated four; a frame without a level
// header draws no arena widgets and no minimap.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using recomp::call;
using recomp::params;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;

namespace {

// Runs the shared part of a HUD frame: it ages the loaded assets, then draws the arena widgets
// through the HUD's own copies of the caller's display-list, matrix and vertex pointers. The batch
// gathered meanwhile is flushed, the advanced pointers are handed back, and the minimap comes
// last. The widget helpers borrow elements of the set in use: they save the positions, move the
// elements, draw, and put them back, so the set must not change between save and restore. The
// sprites listed here have their idle bytes cleared before the ageing and so never reach the
// release age.
constexpr int32_t preloaded_sprites[] = {1, 23, 8, 17};
// The asset at this index is skipped by age_assets and stays loaded however long it goes unused.
constexpr int32_t never_aged = 40;
constexpr uint8_t release_age = 61;
constexpr uint32_t no_minimap_flag = 1;
constexpr int32_t three_players = 2;

// Address of the one-byte idle count of asset i. The index is not checked here, so callers must
// keep it below asset_count.
uint32_t idle_byte(const uint8_t* rdram, int32_t i) {
    return read_u32(rdram, hud_asset_idle_frames) + static_cast<uint32_t>(i);
}

void age_assets(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t words = read_u32(rdram, hud_assets);
    for (int32_t i = 0; i < asset_count(rdram); ++i) {
        const uint32_t word = words + 4 * static_cast<uint32_t>(i);
        const uint32_t loaded = read_u32(rdram, word);
        if (loaded == 0 || i == never_aged) {
            continue;
        }
        // Counts one more idle frame. Starting from 0, an asset whose byte nothing clears passes
        // 60 calls and is released on the 61st.
        const uint8_t age = static_cast<uint8_t>(read_u8(rdram, idle_byte(rdram, i)) + 1);
        write_u8(rdram, idle_byte(rdram, i), age);
        if (age < release_age) {
            continue;
        }
        release_asset(rdram, ctx, i, loaded);
        // Clearing the word marks the asset as not loaded, so the next pass skips it instead of
        // releasing it twice.
        write_u32(rdram, word, 0);
    }
}

int32_t minimap_opacity(const uint8_t* rdram) {
    if ((read_u8(rdram, hud_minimap_fade_flags) & 2) == 0) {
        return 255;
    }
    const float f = CVT_S_W(read_s8(rdram, hud_minimap_fade));
    const float m = CVT_S_W(read_u8(rdram, hud_minimap_fade_max));
    // Falls from 255 as the fade value nears its maximum: a fade of 10 out of 40 gives 255 -
    // 63.75, which is cut to 191.
    return do_trunc_w_s(255.0f - f * 255.0f / m);
}

// An element's x and y kept as whole numbers while a case moves it.
struct Saved {
    // An index and not an address: restore looks it up in whichever set is then in use.
    uint32_t n;
    int32_t x, y;
};
Saved save(const uint8_t* rdram, uint32_t n) {
    // The fraction is cut off, so an element saved at 12.75 comes back at 12.0.
    return {n, do_trunc_w_s(get_f(rdram, n, he::x)), do_trunc_w_s(get_f(rdram, n, he::y))};
}
void restore(uint8_t* rdram, const Saved& s) {
    set_f(rdram, s.n, he::x, CVT_S_W(s.x));
    set_f(rdram, s.n, he::y, CVT_S_W(s.y));
}

// The RacerData of the last computer racer in port order, or 0.
uint32_t computer_racer(const uint8_t* rdram, const RacerList& racers) {
    uint32_t found = 0;
    for (int32_t i = 0; i < racers.count; ++i) {
        const uint32_t data = racer_data_of(rdram, racers.object(rdram, i));
        // A player index of -1 marks a computer racer. The loop does not stop at the first, so a
        // later one replaces it.
        if (data != 0 && read_s16(rdram, data + rd::player_index) == -1) {
            found = data;
        }
    }
    return found;
}

// The banana counter of set 3 moved into the fourth quarter (sign 1) and back (-1).
void move_bananas(uint8_t* rdram, int32_t dx, int32_t dy, int32_t sign) {
    // Elements 27, 7 and 28 move by dy, while 8, 9 and 18 move the opposite way, the first two of
    // them by dy + 1. With dy at -40, element 27 moves by -40, elements 8 and 9 by 39 and element
    // 18 by 40. Calling again with the same distances and the other sign undoes it.
    const float x = CVT_S_W(sign * dx), y = CVT_S_W(sign * dy), y1 = CVT_S_W(sign * (dy + 1));
    for (const uint32_t n : {27u, 7u, 28u, 8u, 9u, 18u}) {
        add_f(rdram, n, he::x, x);
    }
    for (const uint32_t n : {27u, 7u, 28u}) {
        add_f(rdram, n, he::y, y);
    }
    add_f(rdram, 8, he::y, -y1);
    add_f(rdram, 9, he::y, -y1);
    add_f(rdram, 18, he::y, -y);
}

void battle_quarter(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t rate) {
    // The fourth set exists only when three viewports were set up; with fewer than four sets the
    // pointer read below would not belong to an allocated one.
    if (built_sets(rdram) < 4) {
        return;
    }
    // Offset 12 is the fourth pointer of the table. The switch comes before the save, so that the
    // portrait saved, moved and restored is the one of this set.
    write_u32(rdram, hud_current_elements, read_u32(rdram, hud_element_sets + 12));
    const Saved portrait = save(rdram, 50);
    opaque(rdram, ctx, 0);
    call(mtx_ortho, rdram, ctx, hud_dlist, hud_matrix);
    sprite_anim_mode(rdram, ctx, 1);
    const bool pal = is_pal(rdram);
    set_f(rdram, 50, he::x, 225.0f);
    set_f(rdram, 50, he::y, pal ? read_f32(rdram, hud_pal_battle_quarter_y) : 165.0f);
    const float x27 = get_f(rdram, 27, he::x), y27 = get_f(rdram, 27, he::y);
    // Taken from where element 27 stands now and cut to whole numbers. The same two values serve
    // for the move back, so they must not be worked out again after the move.
    const int32_t dx = do_trunc_w_s((pal ? 62.0f : 66.0f) - x27);
    const int32_t dy = do_trunc_w_s((pal ? -114.0f : -100.0f) - y27);
    move_bananas(rdram, dx, dy, 1);
    set_h(rdram, 50, he::asset, 56 + read_s8(rdram, data + rd::character_id));
    if (pal) {
        add_f(rdram, 50, he::x, -4.0f);
    }
    // The stretch applies to the portrait alone and is switched off again before the bananas are
    // drawn.
    write_u8(rdram, hud_pal_stretch, 1);
    draw(rdram, ctx, 50);
    write_u8(rdram, hud_pal_stretch, 0);
    // Starts the timer at 10 when the racer holds ten bananas and the timer has run out. A timer
    // still running is left alone.
    if (get_b(rdram, 7, he::timer) == 0 && read_s8(rdram, data + rd::banana_count) == 10) {
        set_b(rdram, 7, he::timer, 10);
    }
    call(hud_bananas, rdram, ctx, data, rate);
    move_bananas(rdram, dx, dy, -1);
    restore(rdram, portrait);
    // Puts back the opacity, render mode and sprite mode changed at the top, so what is drawn next
    // does not inherit them.
    opaque(rdram, ctx, 1);
    call(rendermode_reset, rdram, ctx, hud_dlist);
    sprite_anim_mode(rdram, ctx, 0);
}

void eggs_quarter(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t rate) {
    const Saved saved[] = {save(rdram, 50), save(rdram, 51)};
    const struct {
        uint32_t n;
        float x, y;
    } places[] = {{50, 225.0f, 165.0f}, {51, 221.0f, 197.0f}};
    const bool pal = is_pal(rdram);
    for (const auto& p : places) {
        set_f(rdram, p.n, he::x, p.x);
        set_f(rdram, p.n, he::y, p.y);
        if (pal) {
            add_f(rdram, p.n, he::x, -4.0f);
            // Replaces the height set just above with the scaled one. It keeps its fraction,
            // unlike the one in treasure_quarter.
            set_f(rdram, p.n, he::y,
                  static_cast<float>(static_cast<double>(p.y) * read_f64(rdram, hud_pal_eggs_quarter_y)));
        }
    }
    call(hud_eggs_portrait, rdram, ctx, data, rate);
    write_u32(rdram, hud_texture_colour, hud_white_batched);
    for (const Saved& s : saved) {
        restore(rdram, s);
    }
}

void treasure_column(uint8_t* rdram, recomp_context* ctx) {
    const Saved saved[] = {save(rdram, 50), save(rdram, 32)};
    const RacerList racers = racer_list(rdram, ctx, get_racer_objects);
    const bool pal = is_pal(rdram);
    for (int32_t i = 0; i < racers.count; ++i) {
        // One pair of elements serves all the racers: it is drawn and then moved down a row, 55
        // units outside PAL, so the rows lie at offsets 0, 55, 110 and so on. Restoring after the
        // loop stops the column from sinking further each frame.
        call(hud_treasure, rdram, ctx, racer_data_of(rdram, racers.object(rdram, i)));
        for (const uint32_t n : {50u, 32u}) {
            if (pal) {
                set_f(rdram, n, he::y,
                      static_cast<float>(static_cast<double>(get_f(rdram, n, he::y)) +
                                         read_f64(rdram, hud_pal_treasure_row)));
            } else {
                add_f(rdram, n, he::y, 55.0f);
            }
        }
    }
    for (const Saved& s : saved) {
        restore(rdram, s);
    }
}

void treasure_quarter(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    const Saved saved[] = {save(rdram, 50), save(rdram, 32)};
    const struct {
        uint32_t n;
        float x, y;
    } places[] = {{50, 225.0f, 165.0f}, {32, 209.0f, 193.0f}};
    const bool pal = is_pal(rdram);
    for (const auto& p : places) {
        set_f(rdram, p.n, he::x, pal ? p.x - 4.0f : p.x);
        // On PAL the scaled height is cut to a whole number and x moves 4 to the left, giving 221
        // for element 50 and 205 for element 32.
        set_f(rdram, p.n, he::y,
              pal ? CVT_S_W(do_trunc_w_d(static_cast<double>(p.y) * read_f64(rdram, hud_pal_treasure_quarter_y)))
                  : p.y);
    }
    call(hud_treasure, rdram, ctx, data);
    for (const Saved& s : saved) {
        restore(rdram, s);
    }
}

void arena_widgets(uint8_t* rdram, recomp_context* ctx, const RacerList& racers, int32_t rate) {
    const int32_t type = hud_race_type(rdram);
    const uint32_t count = viewport_count(rdram);
    // Needs a setting byte of 0 for this layout, while minimap_allowed needs 1 in the same table,
    // so a two-viewport game shows either these widgets or the minimap.
    const bool two = count == 2 && read_s8(rdram, hud_setting_table + static_cast<uint32_t>(layout(rdram))) == 0;
    // Three viewports leave a quarter free, which goes to a computer racer. With any other count,
    // or no such racer, this is 0 and no quarter is drawn.
    const uint32_t computer = count == 3 ? computer_racer(rdram, racers) : 0;
    switch (type) {
    case race_type_battle:
        if (two) {
            sprite_anim_mode(rdram, ctx, 1);
            opaque(rdram, ctx, 0);
            call(mtx_ortho, rdram, ctx, hud_dlist, hud_matrix);
            call(hud_battle_portraits, rdram, ctx, 0, rate);
            sprite_anim_mode(rdram, ctx, 0);
            call(rendermode_reset, rdram, ctx, hud_dlist);
            opaque(rdram, ctx, 1);
        } else if (computer != 0) {
            battle_quarter(rdram, ctx, computer, rate);
        }
        break;
    case race_type_eggs:
        if (two) {
            call(hud_draw_eggs, rdram, ctx, 0, rate);
            call(rendermode_reset, rdram, ctx, hud_dlist);
        } else if (computer != 0) {
            eggs_quarter(rdram, ctx, computer, rate);
        }
        break;
    case race_type_treasure:
        if (two) {
            treasure_column(rdram, ctx);
        } else if (computer != 0) {
            treasure_quarter(rdram, ctx, computer);
        }
        break;
    default:
        break;
    }
}

bool minimap_allowed(uint8_t* rdram, recomp_context* ctx, const RacerList& racers) {
    // Reads through the level header, so the caller must have found it non-zero first.
    if ((read_u8(rdram, read_u32(rdram, hud_level_header) + lh::hud_flags) & no_minimap_flag) != 0) {
        return false;
    }
    // Stays true unless a human racer is still unfinished. Computer racers do not count, and an
    // empty list therefore also hides the minimap.
    bool all_finished = true;
    for (int32_t i = 0; i < racers.count; ++i) {
        const uint32_t data = racer_data_of(rdram, racers.object(rdram, i));
        if (data != 0 && read_s16(rdram, data + rd::player_index) != -1 && read_s8(rdram, data + rd::finished) == 0) {
            all_finished = false;
        }
    }
    if (layout(rdram) == three_players && call<int32_t>(is_postrace_viewport_active, rdram, ctx) != 0) {
        return false;
    }
    if (call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) != 0 || all_finished) {
        return false;
    }
    const int32_t l = layout(rdram);
    // The range test comes first because the layout indexes the table, and a value outside 0 to 4
    // must not be read.
    return l >= 0 && l <= 4 && read_s8(rdram, hud_setting_table + static_cast<uint32_t>(l)) == 1;
}

void no_beat(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, -1.0f); }

} // namespace

namespace game::external {
// Starts out pointing at no_beat, so a call through it gives -1.0 until another function is
// assigned.
recomp_func_ptr music_animation_fraction = no_beat;
} // namespace game::external

// (display-list, matrix and vertex pointer addresses, rate)
RECOMP_FUNC void hud_render_general(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_render_general", game::vram::hud_render_general);
    const auto [dl, mtx, vtx, rate] = params<uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    call(hud_audio_update, rdram, ctx, rate);
    for (const int32_t asset : preloaded_sprites) {
        // A table smaller than these indices has no idle byte for them, so the write is skipped.
        if (asset < asset_count(rdram)) {
            write_u8(rdram, idle_byte(rdram, asset), 0);
        }
    }
    const int32_t opacity = minimap_opacity(rdram);
    // Emptied before the widgets are drawn, so the count tested further down covers this pass
    // alone.
    write_s32(rdram, hud_texture_batch_count, 0);
    age_assets(rdram, ctx);

    const uint32_t header = call<uint32_t>(level_header, rdram, ctx);
    // Stored before any drawing, because hud_race_type and minimap_allowed find the level through
    // this variable.
    write_u32(rdram, hud_level_header, header);
    const RacerList racers = racer_list(rdram, ctx, get_racer_objects_by_port);
    write_u32(rdram, hud_dlist, read_u32(rdram, dl));
    write_u32(rdram, hud_matrix, read_u32(rdram, mtx));
    write_u32(rdram, hud_vertices, read_u32(rdram, vtx));

    if (header != 0) {
        arena_widgets(rdram, ctx, racers, rate);
    }
    if (const int32_t count = read_s32(rdram, hud_texture_batch_count); count != 0) {
        // Entries are 8 bytes, so with three of them the zero goes to offset 24, just past the
        // last, and ends the list for texrect_draw. An empty batch is not drawn.
        write_u32(rdram, hud_texture_batch + 8 * static_cast<uint32_t>(count), 0);
        call(texrect_draw, rdram, ctx, hud_dlist, hud_texture_batch, 0, 0, 255, 255, 255, 255);
    }
    // Comes after the batch, which also advances the display list, and before draw_minimap, which
    // gets the caller's addresses and does not write them back when the level has no model.
    write_u32(rdram, dl, read_u32(rdram, hud_dlist));
    write_u32(rdram, mtx, read_u32(rdram, hud_matrix));
    write_u32(rdram, vtx, read_u32(rdram, hud_vertices));

    if (header != 0 && minimap_allowed(rdram, ctx, racers)) {
        draw_minimap(rdram, ctx, dl, mtx, vtx, racers, opacity);
    }
}
