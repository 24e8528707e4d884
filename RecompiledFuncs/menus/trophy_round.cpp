// The trophy race's round card (MenuId 20): the world's name, the cup's heading, the
// round's number and its track's name over the round's track, loaded behind the menu;
// a confirm fades it out and hands the round to the game as an ordinary race. Also the
// start of a trophy race from inside a world of the adventure.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "trophy_menus_internal.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

namespace st = game::records::settings;
namespace sr = game::records::settings_racer;
namespace rr = game::records::race_return_record;

constexpr int32_t voice_delay = 10;
// The choice timer starts at 1 on the confirm and grows by the frame delta. With a delta of 2 the
// card is last drawn at 21, is skipped from 23 on, and the screen leaves at 31, fifteen frames
// after the confirm.
constexpr int32_t drawn_up_to = 21;
constexpr int32_t leave_after = 31;
constexpr int32_t card_font = 2;
constexpr int32_t heading_text = 70;
// The round, counted from 0, is added to this index: round 2 shows text 140. The rounds' texts
// therefore have to stay consecutive in the table.
constexpr int32_t first_round_text = 138;
constexpr uint32_t centred = 12;
constexpr int32_t pal_shift = 18;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

void line(uint8_t* rdram, recomp_context* ctx, int32_t x, int32_t y, uint32_t text) {
    recomp::call(draw_text, rdram, ctx, menu_dlist, x, y, text, centred);
}

} // namespace

// Sets up state only and loads no level. Starting at round 0 is also what makes
// menu_trophy_race_round_init clear the racers' points.
RECOMP_FUNC void trophyround_adventure(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trophyround_adventure", game::vram::trophyround_adventure);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    put(rdram, menu_trophy_race_world, recomp::read_u8(rdram, settings + st::world));
    put(rdram, trophy_race_round, 0);
    // The settings hold the address of this record, so it has to be in place before the call.
    // Variant and entrance are zeroed along with the new level, so nothing from an earlier race
    // stays beside it.
    const uint32_t back = recomp::read_u32(rdram, settings + st::race_return);
    recomp::write_u8(rdram, back + rr::level, recomp::read_u8(rdram, settings + st::level));
    recomp::write_u8(rdram, back + rr::variant, 0);
    recomp::write_u8(rdram, back + rr::return_entrance, 0);
    recomp::write_u8(rdram, trophy_race_flag, 1);
    recomp::call(set_time_trial_enabled, rdram, ctx, 0);
}

// Looks up the round's level once and uses it for the vehicles and the track behind the card. The
// world and round must be set beforehand: worlds count from 1, and the table index is (world - 1)
// * stride + round.
RECOMP_FUNC void menu_trophy_race_round_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_trophy_race_round_init", game::vram::menu_trophy_race_round_init);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t rounds = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, trophy_round_asset);
    // Points are cleared before the first round only, so that later rounds add to the running
    // totals. All eight racers are reset, whatever the number of players.
    if (s32(rdram, trophy_race_round) == 0) {
        for (uint32_t r = 0; r < game::menus::trophy_racers; ++r) {
            put(rdram, settings + st::racers + sr::size * r + sr::points, 0);
        }
    }
    const int32_t level = game::menus::trophy_round_level(rdram, rounds, s32(rdram, trophy_race_round));
    const int32_t vehicle = recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, level);
    for (int32_t p = 0; p < s32(rdram, menu_player_count); ++p) {
        recomp::write_s8(rdram, menu_player_vehicle + static_cast<uint32_t>(p), static_cast<int8_t>(vehicle));
    }
    recomp::call(set_level_default_vehicle, rdram, ctx,
                 recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, level));
    recomp::call(load_level_for_menu, rdram, ctx, level, -1, 1);
    // Zero means that nothing is confirmed yet. A value left over from an earlier card would block
    // the input and let this one run out by itself.
    put(rdram, menu_choice_timer, 0);
    put(rdram, trackmenu_voice_timer, voice_delay);
    game::menus::start_trophy_music(rdram, ctx);
}

// (frame delta) -> 0 while the card is up, the player count on the frame it leaves.
RECOMP_FUNC void menu_trophy_race_round_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_trophy_race_round_loop", game::vram::menu_trophy_race_round_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const uint32_t rounds = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, trophy_round_asset);
    const auto level = [&] { return game::menus::trophy_round_level(rdram, rounds, s32(rdram, trophy_race_round)); };
    // Zero means the voice is done. With a delta of 2 the count goes 8, 6, 4, 2, 0 and the sound
    // plays on the fifth frame; a count that passes below zero is set back to 0, so it plays once.
    if (int32_t voice = s32(rdram, trackmenu_voice_timer); voice != 0) {
        voice -= delta;
        if (voice <= 0) {
            // The table has one signed 16-bit entry per level, hence the factor 2; -1 marks a
            // level without a sound.
            const int16_t sound = recomp::read_s16(rdram, leave_voice_table + 2 * static_cast<uint32_t>(level()));
            if (sound != -1) {
                recomp::call(sound_play, rdram, ctx, static_cast<int32_t>(sound), 0);
            }
            voice = 0;
        }
        put(rdram, trackmenu_voice_timer, voice);
    }
    bool drawn = true;
    // The timer moves only once a confirm has made it non-zero. The confirm is read further down,
    // so the frame it falls on still draws the card.
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer != 0) {
        put(rdram, menu_choice_timer, timer + delta);
        drawn = timer + delta <= drawn_up_to;
    }
    if (drawn) {
        recomp::call(trophyround_render, rdram, ctx, delta);
    }
    // A pending input delay holds off the confirm for one frame, as it is cleared below while the
    // card stays up. A running timer blocks a second confirm, which would restart the fade.
    if (s32(rdram, menu_input_delay) == 0 && s32(rdram, menu_choice_timer) == 0) {
        recomp::call(menu_input, rdram, ctx);
        if ((recomp::read_u32(rdram, menu_input_pressed + 4 * menu_input_combined) & buttons_a_or_start) != 0) {
            recomp::call(transition_begin, rdram, ctx, menu_transition_out);
            put(rdram, menu_choice_timer, 1);
            recomp::call(music_fade, rdram, ctx, -128);
        }
    }
    if (s32(rdram, menu_choice_timer) < leave_after) {
        put(rdram, menu_input_delay, 0);
        set_result(ctx, 0);
        return;
    }
    // The font is released before the level is requested. The level is looked up again here, with
    // the same -1 to 0 rule as in the init, so the race runs on the track that was shown.
    recomp::call(trophyround_free, rdram, ctx);
    put(rdram, menu_requested_level, level());
    put(rdram, menu_level_request, 1);
    set_result(ctx, s32(rdram, menu_player_count));
}

// (frame delta, not read)
RECOMP_FUNC void trophyround_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trophyround_render", game::vram::trophyround_render);
    const uint32_t rounds = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, trophy_round_asset);
    const int32_t round = s32(rdram, trophy_race_round);
    const int32_t hub = recomp::call<int32_t>(level_world_id, rdram, ctx, s32(rdram, menu_trophy_race_world));
    const uint32_t world_name = recomp::call<uint32_t>(level_name, rdram, ctx, hub);
    const uint32_t track_name =
        recomp::call<uint32_t>(level_name, rdram, ctx, game::menus::trophy_round_level(rdram, rounds, round));
    const uint32_t heading = game::menus::menu_text(rdram, heading_text);
    // Only the two lower lines move on a PAL console: the round's text from 176 to 194 and the
    // track's name from 208 to 226.
    const int32_t y0 = game::menus::pal_console(rdram) ? pal_shift : 0;
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    recomp::call(set_text_font, rdram, ctx, card_font);
    // The black copies go first, one pixel right and three down, so that the white text drawn
    // afterwards covers them and leaves a shadow.
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    line(rdram, ctx, 161, 35, world_name);
    line(rdram, ctx, 161, 67, heading);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    line(rdram, ctx, 160, 32, world_name);
    line(rdram, ctx, 160, 64, heading);
    line(rdram, ctx, 160, y0 + 176, game::menus::menu_text(rdram, first_round_text + round));
    line(rdram, ctx, 160, y0 + 208, track_name);
}

// Releases the font that start_trophy_music loaded during the init, so card_font has to match the
// number used there.
RECOMP_FUNC void trophyround_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trophyround_free", game::vram::trophyround_free);
    recomp::call(unload_font, rdram, ctx, card_font);
}
