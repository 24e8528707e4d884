// The per-player HUD pass: for one viewport after its 3D scene, the start sequence
// (music, slide-in and bounce), the HUD buttons, the magnet reticle in world space,
// then in 2D the layout of the race type, the finish display and the texture batch;
// and the layouts themselves with the balloon counter of the hub.
//
// A viewport whose element set hud_init did not allocate (more viewports than sets)
// draws no HUD, and a frame without a level header draws none either.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using recomp::arg;
using recomp::call;
using recomp::params;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace ob = game::records::object;
namespace hsc = game::records::hud_sound_channel;
namespace st = game::records::settings;

namespace {

constexpr int32_t balloon_cutscene = 10;
constexpr int32_t menus_mode = 1;
constexpr uint32_t no_hud_flag = 2;
constexpr uint32_t c_down = 0x0004, c_right = 0x0001;
constexpr int32_t slide_step = 13;
constexpr uint32_t pipe_sync = 0xE7000000;
constexpr uint32_t env_colour_command = 0xFB000000;
// A zero address in place of a handle, for sounds whose voice the HUD does not keep.
constexpr uint32_t no_handle = 0;
constexpr uint32_t alternative_balloon_flag = 4;

// Shortens the call for sounds that need no handle. hud_balloons does need one and calls the
// four-argument form by its full name.
void play(uint8_t* rdram, recomp_context* ctx, uint32_t id) { game::hud::play(rdram, ctx, id, no_handle); }

bool in_time_trial(uint8_t* rdram, recomp_context* ctx) { return call<int32_t>(is_in_time_trial, rdram, ctx) != 0; }
int32_t cutscene(uint8_t* rdram, recomp_context* ctx) { return call<int32_t>(cutscene_id, rdram, ctx); }
bool two_player_adventure(uint8_t* rdram, recomp_context* ctx) {
    return call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0;
}

// The C-button toggles of a racer who races with the HUD in place.
void buttons(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    // Relies on hud_input_port, which hud_render_player writes for this viewport just before it
    // calls here.
    const uint32_t pressed = call<uint32_t>(input_pressed, rdram, ctx, read_s32(rdram, hud_input_port));
    if (read_s8(rdram, data + rd::finished) != 0 || read_u8(rdram, hud_in_place) == 0) {
        return;
    }
    const int32_t type = hud_race_type(rdram);
    const int32_t l = layout(rdram);
    const int32_t player = read_s16(rdram, data + rd::player_index);
    if ((pressed & c_down) != 0) {
        // In layout 0, C-down switches the course arrows for race types 0 and 3. In layouts 1 to 3
        // it steps the player's own option instead, outside arena races.
        if (l == 0 && (type == 0 || type == 3)) {
            const uint8_t on = static_cast<uint8_t>(1 - read_u8(rdram, hud_course_arrows_enabled));
            write_u8(rdram, hud_course_arrows_enabled, on);
            play(rdram, ctx, 0x14F + on);
            // Starts the flashing notice that hud_course_arrows counts down; switching off clears
            // it at once.
            write_u8(rdram, hud_course_arrows_timer, on != 0 ? 120 : 0);
        } else if (l >= 1 && l <= 3 && (type & arena_race_bit) == 0 && player >= 0 && player <= 3) {
            // Four option bytes per layout, one per player: layout 2, player 3 is at offset 11.
            // The bounds on player keep the index inside its own row.
            const uint32_t option = hud_player_option + 4 * static_cast<uint32_t>(l) + static_cast<uint32_t>(player);
            // Cycles 0, 1, 2, 3 and back to 0; hud_bananas tests for the value 2.
            const uint8_t next = static_cast<uint8_t>((read_u8(rdram, option) + 1) & 3);
            write_u8(rdram, option, next);
            play(rdram, ctx, next != 0 ? 336 : 335);
        }
    }
    // Ignored while the minimap is faded even partly. The byte flips between 0 and 1, and
    // hud_speedometre draws its dial on 0.
    if ((pressed & c_right) != 0 && read_s8(rdram, hud_minimap_fade) == 0 && l >= 0 && l <= 4) {
        const uint32_t setting = hud_setting_table + static_cast<uint32_t>(l);
        const int8_t next = static_cast<int8_t>(1 - read_s8(rdram, setting));
        write_s8(rdram, setting, next);
        play(rdram, ctx, next != 0 ? 94 : 93);
    }
}

void music_start(uint8_t* rdram, recomp_context* ctx) {
    // Race types 0 and 3, boss and arena races stop the current music, reset its channels and play
    // sequence 30; the rest start the level's own music.
    const int32_t type = hud_race_type(rdram);
    if (type == 0 || type == 3 || type == race_type_boss || (type & arena_race_bit) != 0) {
        for (uint32_t c = 0; c < 2; ++c) {
            write_u8(rdram, hud_sound_channels + hsc::size * c + hsc::volume, 127);
        }
        call(music_stop, rdram, ctx);
        call(music_channel_reset_all, rdram, ctx);
        call(music_play, rdram, ctx, 30);
        call(sndp_set_active_sound_limit, rdram, ctx, 12);
    } else {
        call(level_music_start, rdram, ctx, 1.0f);
    }
    // Leaving stage 0 keeps this from running again on the next pass, and stage 1 tells slide_in
    // that its opening sound is still due.
    write_s8(rdram, hud_race_start_stage, 1);
}

// The slide-in from the right, then the bounce in four shrinking humps.
void slide_in(uint8_t* rdram, recomp_context* ctx, int32_t rate) {
    if (read_u8(rdram, hud_slide_done) == 0) {
        // Stage 2 marks the sound as played, since this branch runs on every call of the slide.
        if (read_s8(rdram, hud_race_start_stage) == 1) {
            play(rdram, ctx, 22);
            write_s8(rdram, hud_race_start_stage, 2);
        }
        // At rate 2 the HUD moves 26 units a call, and the clamp makes it land exactly on 0, the
        // value that ends the slide.
        int32_t x = mips::sub32(read_s32(rdram, hud_slide_x), mips::mul32(slide_step, rate));
        if (x < 0) {
            x = 0;
        }
        write_s32(rdram, hud_slide_x, x);
        if (x == 0) {
            write_u8(rdram, hud_slide_done, 1);
            play(rdram, ctx, 23);
            write_s32(rdram, hud_bounce_x, 0);
        }
        // The bounce waits for the next call, so the frame that lands is shown without an offset.
        return;
    }
    const uint16_t angle = read_u16(rdram, hud_bounce_angle);
    const float amplitude = read_f32(rdram, hud_bounce_amplitude);
    const float sine = call<float>(sins_f, rdram, ctx, static_cast<int32_t>(angle));
    // The angle is kept within the first half turn, where sine is not negative, so every hump goes
    // to the same side. Amplitude 1 peaks at 8 units.
    write_s32(rdram, hud_bounce_x, do_trunc_w_s(sine * amplitude * 8.0f));
    uint32_t next = static_cast<uint32_t>(angle) + static_cast<uint32_t>(mips::mul32(rate, 2048));
    next &= 0xFFFF;
    // Passing 0x8000 ends a hump; the remainder carries into the next one so the speed stays even.
    // At rate 2 the angle moves 4096 a call, eight calls per hump.
    if (next >= 0x8000) {
        next -= 0x8000;
        const float halved = amplitude * 0.5f;
        write_f32(rdram, hud_bounce_amplitude, halved);
        // Each hump halves the amplitude: a start of 2 would go 1, 0.5, 0.25, 0.125 and stop after
        // the fourth. Setting hud_in_place ends the calls to slide_in and lets the HUD buttons
        // work.
        if (halved <= 0.125f) {
            write_u8(rdram, hud_in_place, 1);
            write_s32(rdram, hud_slide_x, 0);
        }
    }
    write_u16(rdram, hud_bounce_angle, static_cast<uint16_t>(next));
}

void layout_for_race_type(uint8_t* rdram, recomp_context* ctx, int32_t countdown, uint32_t racer, int32_t rate) {
    // The order matters: a time trial wins over everything, then the balloon cutscene, and only
    // then does the level type choose the layout.
    if (in_time_trial(rdram, ctx)) {
        call(hud_main_time_trial, rdram, ctx, countdown, racer, rate);
        return;
    }
    if (cutscene(rdram, ctx) == balloon_cutscene) {
        // hud_balloons does not set the sprite mode itself, so it is set around the call here; the
        // hud_main layouts in this file set their own.
        sprite_anim_mode(rdram, ctx, 1);
        call(hud_balloons, rdram, ctx, racer_data_of(rdram, racer));
        sprite_anim_mode(rdram, ctx, 0);
        return;
    }
    switch (call<int32_t>(level_type, rdram, ctx)) {
    case 0:
    case 3:
        if (call<int32_t>(is_dav_challenge, rdram, ctx) != 0) {
            call(hud_main_dav, rdram, ctx, countdown, racer, rate);
        } else {
            call(hud_main_race, rdram, ctx, countdown, racer, rate);
        }
        break;
    case race_type_battle:
        call(hud_main_battle, rdram, ctx, countdown, racer, rate);
        break;
    case race_type_boss:
        call(hud_main_boss, rdram, ctx, countdown, racer, rate);
        break;
    case race_type_eggs:
        call(hud_main_eggs, rdram, ctx, countdown, racer, rate);
        break;
    case race_type_treasure:
        call(hud_main_treasure, rdram, ctx, countdown, racer, rate);
        break;
    default:
        // Level types without a case of their own get the hub layout, which takes no countdown.
        call(hud_main_hub, rdram, ctx, racer, rate);
        break;
    }
}

void finish_display(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t rate) {
    sprite_anim_mode(rdram, ctx, 1);
    if (in_time_trial(rdram, ctx)) {
        call(hud_time_trial_finish, rdram, ctx, data, rate);
    } else if (call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 0 &&
               read_s16(rdram, data + rd::finish_position) == 1 &&
               !(two_player_adventure(rdram, ctx) && hud_race_type(rdram) != race_type_boss)) {
        call(hud_race_finish_1player, rdram, ctx, data, rate);
    } else {
        call(hud_race_finish_multiplayer, rdram, ctx, data, rate);
    }
    sprite_anim_mode(rdram, ctx, 0);
}

// The widgets that take (RacerData, rate), (Object, rate) and the countdown.
void with_data(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr widget, uint32_t data, int32_t rate) {
    // The fourth argument is either RacerData or the racer object, whichever the widget expects:
    // hud_speedometre and hud_weapon take the object. Both are plain addresses, so the compiler
    // will not notice a mix-up.
    call(widget, rdram, ctx, data, rate);
}
void start_countdown(uint8_t* rdram, recomp_context* ctx, int32_t countdown, int32_t rate) {
    call(hud_race_start, rdram, ctx, countdown, rate);
}

// Arguments shared by the race, boss, battle, treasure and eggs layouts, with the racer's data
// address looked up once so that widgets of either kind can be fed.
struct Layout {
    int32_t countdown;
    uint32_t racer, data;
    int32_t rate;
};
Layout layout_args(uint8_t* rdram, recomp_context* ctx) {
    const auto [countdown, racer, rate] = params<int32_t, uint32_t, int32_t>(rdram, ctx);
    return {countdown, racer, racer_data_of(rdram, racer), rate};
}

} // namespace

// (display-list, matrix and vertex pointer addresses, racer object or 0, rate on the stack)
RECOMP_FUNC void hud_render_player(uint8_t* rdram, recomp_context* ctx) {
    // Works in stages: pick the racer and leave if there is no HUD to draw, update the fade,
    // select the viewport's elements, then build the display list. Every early return comes before
    // the first append, so the caller's list pointers are still right when it stops early.
    const recomp::GameFunction tracked("hud_render_player", game::vram::hud_render_player);
    auto [dl, mtx, vtx, racer, rate] = params<uint32_t, uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    const int32_t viewport = call<int32_t>(get_current_viewport, rdram, ctx);
    write_s32(rdram, hud_viewport, viewport);
    const bool second_started = read_u8(rdram, hud_player_two_started) != 0;
    if (second_started) {
        // When player two started, the ports are swapped: viewport 0 shows the racer of port 1 and
        // the other way round.
        racer = call<uint32_t>(get_racer_object_by_port, rdram, ctx, 1 - viewport);
    }
    const uint32_t header = call<uint32_t>(level_header, rdram, ctx);
    write_u32(rdram, hud_level_header, header);
    // The balloon cutscene may run without a racer for the viewport, yet its counter still needs
    // one, so port 0 supplies it.
    if (racer == 0 && cutscene(rdram, ctx) == balloon_cutscene) {
        racer = call<uint32_t>(get_racer_object_by_port, rdram, ctx, 0);
    }
    // Has to precede the flag test below, which reads through the header address.
    if (racer == 0 || header == 0) {
        return;
    }
    if ((read_u8(rdram, header + lh::hud_flags) & no_hud_flag) != 0 ||
        call<int32_t>(get_game_mode, rdram, ctx) == menus_mode) {
        return;
    }
    // The working copies are what the widgets advance; the caller's own pointers are updated only
    // at the end.
    write_u32(rdram, hud_dlist, read_u32(rdram, dl));
    write_u32(rdram, hud_matrix, read_u32(rdram, mtx));
    write_u32(rdram, hud_vertices, read_u32(rdram, vtx));
    // The batch is refilled on each pass, so entries of the previous viewport must not be drawn
    // again.
    write_s32(rdram, hud_texture_batch_count, 0);

    int32_t fade = read_s8(rdram, hud_minimap_fade);
    // The fade moves by the update rate and stops at 0 or at its maximum. At rate 2, a fade of 1
    // without a request goes to 0, not -1. It runs before the hidden test, so a hidden HUD keeps
    // fading.
    if (read_u8(rdram, hud_minimap_fade_request) == 0) {
        fade = fade - rate < 0 ? 0 : fade - rate;
    } else {
        const int32_t most = read_u8(rdram, hud_minimap_fade_max);
        fade = fade + rate > most ? most : fade + rate;
    }
    write_s8(rdram, hud_minimap_fade, static_cast<int8_t>(fade));
    if (read_u8(rdram, hud_hidden) != 0) {
        return;
    }

    const uint32_t data = racer_data_of(rdram, racer);
    const int32_t player = read_s16(rdram, data + rd::player_index);
    // Follows the same port swap as the racer above, so that the buttons are read from the pad of
    // the player on screen.
    write_s32(rdram, hud_input_port, second_started ? 1 - player : player);
    // The cast comes after the negative test, so a viewport of -1 cannot turn into a huge index.
    if (viewport < 0 || static_cast<uint32_t>(viewport) >= built_sets(rdram)) {
        return; // no set was allocated for this viewport
    }
    // One 4-byte pointer per viewport. It has to be in place before any widget runs, since the
    // widgets keep their animation state in these elements.
    write_u32(rdram, hud_current_elements, read_u32(rdram, hud_element_sets + 4 * static_cast<uint32_t>(viewport)));

    if (cutscene(rdram, ctx) != balloon_cutscene) {
        buttons(rdram, ctx, data);
    }
    // Runs before slide_in, which can then find stage 1 and play its opening sound in the same
    // pass.
    if (read_s8(rdram, hud_race_start_stage) == 0) {
        music_start(rdram, ctx);
    }

    // The RDP needs a pipe sync between earlier drawing and a change of its state, and the init
    // calls that follow change it.
    game::gfx::append(rdram, hud_dlist, pipe_sync, 0);
    call(rsp_init, rdram, ctx, hud_dlist);
    call(rdp_init, rdram, ctx, hud_dlist);
    call(tex_enable_modes, rdram, ctx, -1);
    call(tex_disable_modes, rdram, ctx, 2);
    opaque(rdram, ctx, 0);

    // The slide and bounce values are shared by all viewports, so only player 0 advances them;
    // otherwise they would run several times a frame in split screen.
    if (call<int32_t>(check_if_showing_cutscene_camera, rdram, ctx) == 0 && read_u8(rdram, hud_in_place) == 0 &&
        player == 0) {
        slide_in(rdram, ctx, rate);
    }

    prim_colour(rdram, white);
    // The reticle sits in the 3D world, so it is drawn before the orthographic matrix that the
    // flat widgets use.
    call(hud_magnet_reticle, rdram, ctx, racer);
    call(mtx_ortho, rdram, ctx, hud_dlist, hud_matrix);
    game::gfx::append(rdram, hud_dlist, env_colour_command, 0xFFFFFF00u);

    // Halves the race countdown before it reaches the layouts: 61 becomes 30.
    const int32_t countdown = call<int32_t>(get_race_countdown, rdram, ctx) >> 1;
    layout_for_race_type(rdram, ctx, countdown, racer, rate);

    if (read_s8(rdram, data + rd::finished) == 1) {
        finish_display(rdram, ctx, data, rate);
    }

    // A fade request lasts for one pass; it has to be set again before the next one or the fade
    // starts to fall back.
    write_u8(rdram, hud_minimap_fade_request, 0);
    opaque(rdram, ctx, 1);
    if (const int32_t count = read_s32(rdram, hud_texture_batch_count); count != 0) {
        // A zero word after the last 8-byte entry ends the list: with 3 entries it goes at offset
        // 24. The array therefore needs room for one entry more than the count.
        write_u32(rdram, hud_texture_batch + 8 * static_cast<uint32_t>(count), 0);
        call(texrect_draw, rdram, ctx, hud_dlist, hud_texture_batch, 0, 0, 255, 255, 255, 255);
    }
    // Hands the advanced pointers back so that the caller goes on after the HUD's commands and
    // does not overwrite them.
    write_u32(rdram, dl, read_u32(rdram, hud_dlist));
    write_u32(rdram, mtx, read_u32(rdram, hud_matrix));
    write_u32(rdram, vtx, read_u32(rdram, hud_vertices));
    call(tex_enable_modes, rdram, ctx, -1);
}

// (racer object)
RECOMP_FUNC void hud_magnet_reticle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_magnet_reticle", game::vram::hud_magnet_reticle);
    const uint32_t data = racer_data_of(rdram, arg<uint32_t>(ctx, 0));
    const uint32_t target = read_u32(rdram, data + rd::item_target);
    // Only the racer's own viewport shows the reticle, and only while there is a target.
    if (target == 0 || call<int32_t>(get_current_viewport, rdram, ctx) != read_s16(rdram, data + rd::player_index)) {
        return;
    }
    constexpr uint32_t reticle = 17;
    // Copies the position as raw words, using the element's offsets on the target too; this holds
    // only while both records keep x, y and z in the same places.
    for (const uint32_t field : {he::x, he::y, he::z}) {
        write_u32(rdram, element(rdram, reticle) + field, read_u32(rdram, target + field));
    }
    const int32_t asset = get_h(rdram, reticle, he::asset);
    if (!valid_asset(rdram, asset)) {
        return;
    }
    const uint32_t sprite = read_u32(rdram, read_u32(rdram, hud_assets) + 4 * static_cast<uint32_t>(asset));
    if (sprite == 0) {
        return;
    }
    // The sprite is taken straight from the asset table without going through draw, so its idle
    // count is reset here by hand.
    write_u8(rdram, read_u32(rdram, hud_asset_idle_frames) + static_cast<uint32_t>(asset), 0);
    // Sets up the viewport and the world matrix first, because the copied position is in world
    // coordinates.
    call(viewport_main, rdram, ctx, hud_dlist, hud_matrix);
    call(mtx_world_origin, rdram, ctx, hud_dlist, hud_matrix);
    call(render_sprite_billboard, rdram, ctx, hud_dlist, hud_matrix, hud_vertices, element(rdram, reticle), sprite,
         0x100u);
}

// (countdown, racer object, rate)
RECOMP_FUNC void hud_main_race(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_main_race", game::vram::hud_main_race);
    const Layout a = layout_args(rdram, ctx);
    sprite_anim_mode(rdram, ctx, 1);
    with_data(rdram, ctx, hud_course_arrows, a.data, a.rate);
    with_data(rdram, ctx, hud_wrong_way, a.data, a.rate);
    start_countdown(rdram, ctx, a.countdown, a.rate);
    // Race type 3 shares this layout but has no lap counter.
    if (hud_race_type(rdram) == 0) {
        with_data(rdram, ctx, hud_lap_count, a.data, a.rate);
    }
    with_data(rdram, ctx, hud_bananas, a.data, a.rate);
    with_data(rdram, ctx, hud_race_time, a.data, a.rate);
    with_data(rdram, ctx, hud_race_position, a.data, a.rate);
    with_data(rdram, ctx, hud_speedometre, a.racer, a.rate);
    // The coin column disappears once the racer has finished, while the other widgets are still
    // called and decide for themselves.
    if (read_u8(rdram, hud_silver_coin_race) != 0 && read_s8(rdram, a.data + rd::finished) == 0) {
        with_data(rdram, ctx, hud_silver_coins, a.data, a.rate);
    }
    with_data(rdram, ctx, hud_weapon, a.racer, a.rate);
    sprite_anim_mode(rdram, ctx, 0);
}

// (countdown, racer object, rate)
RECOMP_FUNC void hud_main_dav(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_main_dav", game::vram::hud_main_dav);
    const Layout a = layout_args(rdram, ctx);
    sprite_anim_mode(rdram, ctx, 1);
    with_data(rdram, ctx, hud_wrong_way, a.data, a.rate);
    with_data(rdram, ctx, hud_lap_count, a.data, a.rate);
    with_data(rdram, ctx, hud_race_position, a.data, a.rate);
    with_data(rdram, ctx, hud_race_time, a.data, a.rate);
    start_countdown(rdram, ctx, a.countdown, a.rate);
    with_data(rdram, ctx, hud_speedometre, a.racer, a.rate);
    sprite_anim_mode(rdram, ctx, 0);
}

// (countdown, racer object, rate)
RECOMP_FUNC void hud_main_boss(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_main_boss", game::vram::hud_main_boss);
    const Layout a = layout_args(rdram, ctx);
    sprite_anim_mode(rdram, ctx, 1);
    with_data(rdram, ctx, hud_wrong_way, a.data, a.rate);
    start_countdown(rdram, ctx, a.countdown, a.rate);
    with_data(rdram, ctx, hud_race_time, a.data, a.rate);
    with_data(rdram, ctx, hud_weapon, a.racer, a.rate);
    // A boss course with a single lap shows no lap counter.
    if (read_s8(rdram, read_u32(rdram, hud_level_header) + lh::laps) > 1) {
        with_data(rdram, ctx, hud_lap_count, a.data, a.rate);
    }
    with_data(rdram, ctx, hud_speedometre, a.racer, a.rate);
    with_data(rdram, ctx, hud_race_position, a.data, a.rate);
    sprite_anim_mode(rdram, ctx, 0);
}

// (countdown, racer object, rate)
RECOMP_FUNC void hud_main_treasure(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_main_treasure", game::vram::hud_main_treasure);
    const Layout a = layout_args(rdram, ctx);
    sprite_anim_mode(rdram, ctx, 1);
    start_countdown(rdram, ctx, a.countdown, a.rate);
    const uint32_t count = viewport_count(rdram);
    // With three or four viewports each shows its own racer's treasure, and a single viewport
    // shows everyone's. With two, this layout draws none.
    if (count == 3 || count == 4) {
        call(hud_treasure, rdram, ctx, a.data);
    } else if (count == 1) {
        const RacerList racers = racer_list(rdram, ctx, get_racer_objects);
        const auto move = [&](float d) {
            set_f(rdram, 50, he::x, get_f(rdram, 50, he::x) + d);
            set_f(rdram, 32, he::x, get_f(rdram, 32, he::x) + d);
        };
        for (int32_t i = 0; i < racers.count; ++i) {
            call(hud_treasure, rdram, ctx, racer_data_of(rdram, racers.object(rdram, i)));
            move(55.0f);
            // The extra step after the second racer leaves a gap between the pairs: four racers
            // are drawn at offsets 0, 55, 165 and 220.
            if (i == 1) {
                move(55.0f);
            }
        }
        // Undoes the moves made in the loop, which come to 275 for four racers. If the spacing or
        // number of racers changes, this value has to match or elements 50 and 32 drift a little
        // every frame.
        move(-read_f32(rdram, hud_treasure_step_back));
    }
    call(rendermode_reset, rdram, ctx, hud_dlist);
    with_data(rdram, ctx, hud_bananas, a.data, a.rate);
    with_data(rdram, ctx, hud_weapon, a.racer, a.rate);
    sprite_anim_mode(rdram, ctx, 0);
}

// (countdown, racer object, rate)
RECOMP_FUNC void hud_main_battle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_main_battle", game::vram::hud_main_battle);
    const Layout a = layout_args(rdram, ctx);
    sprite_anim_mode(rdram, ctx, 1);
    const uint32_t count = viewport_count(rdram);
    // A finished racer in a single viewport sees none of these widgets; in split screen they stay.
    if (!(count == 1 && read_s8(rdram, a.data + rd::finished) != 0)) {
        start_countdown(rdram, ctx, a.countdown, a.rate);
        with_data(rdram, ctx, hud_weapon, a.racer, a.rate);
        if (count == 1) {
            call(hud_battle_portraits, rdram, ctx, a.racer, a.rate);
        } else if (count == 3 || count == 4) {
            with_data(rdram, ctx, hud_bananas, a.data, a.rate);
        }
    }
    sprite_anim_mode(rdram, ctx, 0);
}

// (countdown, racer object, rate)
RECOMP_FUNC void hud_main_eggs(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_main_eggs", game::vram::hud_main_eggs);
    const Layout a = layout_args(rdram, ctx);
    sprite_anim_mode(rdram, ctx, 1);
    if (read_s8(rdram, a.data + rd::finished) == 0) {
        start_countdown(rdram, ctx, a.countdown, a.rate);
        with_data(rdram, ctx, hud_weapon, a.racer, a.rate);
        // A running value kept inside a signed byte: at rate 2, 126 + 4 = 130 becomes -125. It
        // advances with two viewports as well, although the eggs are not drawn there.
        int32_t pulse = get_b(rdram, 51, he::state) + 2 * a.rate;
        if (pulse > 127) {
            pulse -= 255;
        }
        set_b(rdram, 51, he::state, pulse);
        if (viewport_count(rdram) != 2) {
            call(hud_draw_eggs, rdram, ctx, a.racer, a.rate);
        }
    }
    sprite_anim_mode(rdram, ctx, 0);
}

// (racer object, rate)
RECOMP_FUNC void hud_main_hub(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_main_hub", game::vram::hud_main_hub);
    const auto [racer, rate] = params<uint32_t, int32_t>(rdram, ctx);
    sprite_anim_mode(rdram, ctx, 1);
    // The hub HUD is drawn only for the full-screen layout.
    if (call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 0) {
        const uint32_t data = racer_data_of(rdram, racer);
        call(hud_balloons, rdram, ctx, data);
        with_data(rdram, ctx, hud_speedometre, racer, rate);
        if (two_player_adventure(rdram, ctx)) {
            const uint32_t settings = read_u32(rdram, hud_settings);
            // Portrait assets start at 56, so portrait 1 uses asset 57.
            set_h(rdram, 57, he::asset, read_s8(rdram, settings + st::adventure_portrait) + 56);
            draw(rdram, ctx, 57);
        }
    }
    sprite_anim_mode(rdram, ctx, 0);
}

// (racer data, not used)
RECOMP_FUNC void hud_balloons(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_balloons", game::vram::hud_balloons);
    // The moment in the cutscene timer when the new balloon is counted; it comes earlier on PAL.
    const int32_t threshold = is_pal(rdram) ? 646 : 840;
    const uint32_t settings = read_u32(rdram, hud_settings);
    if ((read_u32(rdram, settings + st::events) & alternative_balloon_flag) != 0) {
        set_h(rdram, 19, he::asset, 69);
    }
    int32_t count = read_s16(rdram, read_u32(rdram, settings + st::balloons));
    if (cutscene(rdram, ctx) == balloon_cutscene) {
        const int32_t timer = call<int32_t>(get_balloon_cutscene_timer, rdram, ctx);
        // Until that moment the counter shows one balloon fewer than the settings hold, so the
        // number goes up during the scene.
        if (timer < threshold) {
            --count;
        }
        // The window is eight units wide so that a timer moving several units per frame cannot
        // step over it. The handle test keeps the sound from starting twice while it is playing.
        if (timer >= threshold && timer < threshold + 8 && read_u32(rdram, hud_balloon_sound_handle) == 0) {
            game::hud::play(rdram, ctx, 254, hud_balloon_sound_handle);
        }
    }
    // The subtraction above turns a stored 0 into -1, which is no valid digit frame.
    if (count < 0) {
        count = 0;
    }
    // Element 21 holds the tens when there are two digits and the only digit otherwise: 23 gives
    // frames 2 and 3, and 7 gives frame 7 with element 22 left out.
    if (count >= 10) {
        set_h(rdram, 21, he::frame, count / 10);
        set_h(rdram, 22, he::frame, count % 10);
        draw(rdram, ctx, 22);
    } else {
        set_h(rdram, 21, he::frame, count);
    }
    draw(rdram, ctx, 21);
    call(enable_pal_viewport_height_adjust, rdram, ctx, 1);
    if (is_pal(rdram)) {
        opaque(rdram, ctx, 1);
    }
    draw(rdram, ctx, 19);
    opaque(rdram, ctx, 0);
    // Switched off before element 20, which is drawn without the PAL height adjustment.
    call(enable_pal_viewport_height_adjust, rdram, ctx, 0);
    draw(rdram, ctx, 20);
}
