// The trophy race's rankings (MenuId 21) after each round: the points won by place
// slide through, then the cup totals in order count up with a tick; a confirm goes on
// to the next round's card or, after the last round, to the trophy presentation for a
// podium place, and in the adventure records the world's trophy.
#include <cstdint>
#include <utility>

#include "menu_internal.h"
#include "race_menus_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "trophy_menus_internal.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::data::race_menus;

namespace {

namespace st = game::records::settings;
namespace sr = game::records::settings_racer;
namespace el = game::records::menu_screen_element;

using game::menus::trophy_racers;

// The words the rankings keep in the menus' shared state.
constexpr uint32_t rankings_pulse_timer = menu_flash_counter;
constexpr uint32_t rankings_tick_timer = menu_aux;
constexpr uint32_t rankings_state = menu_option_count;

// The first two elements hold the title and the rows follow it. A row is three elements wide: the
// first takes the portrait, the third the points.
constexpr uint32_t row_elements = rankings_elements + 2 * el::size;
constexpr uint32_t row_size = 3 * el::size;
constexpr uint32_t option_slots = 5;
constexpr game::menus::TextList options{postrace_option_texts, postrace_option_count, option_slots};
constexpr int32_t resume_text = 98, leave_text = 129, finish_text = 145;
constexpr int32_t by_place_title = 31, totals_title = 33;
constexpr int32_t tick_frames = 10;
// Both limits are compared with menu_choice_timer, which moves only in state 3: the table stops
// being drawn at 20, and the screen is left once the timer passes 30.
constexpr int32_t leave_after = 30;
constexpr int32_t drawn_within = 20;
constexpr int32_t sound_tick = 94;
constexpr int32_t round_card_menu = 20;
constexpr int32_t track_select_menu = 15;
constexpr int32_t cinematic_menu = 23;
constexpr int32_t podium_places = 3;
constexpr int32_t result_hub = 1;
constexpr int32_t result_track_select = 0x105;
// Or'ed with the hub's level number, so a hub of 5 is returned as 0x205.
constexpr int32_t result_level_and_save = 0x200;
constexpr uint8_t list_end = 0xFF;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }
uint32_t racer_entry(uint32_t settings, uint32_t racer) { return settings + st::racers + sr::size * racer; }
// The rows shown; the rows' tables hold eight racers.
int32_t racer_count(const uint8_t* rdram) {
    // The stored count may be above eight, because the init writes it unclamped. Zero or a
    // negative count comes through as it is and makes the row loops run no times.
    const int32_t n = s32(rdram, rankings_racer_count);
    return n < static_cast<int32_t>(trophy_racers) ? n : static_cast<int32_t>(trophy_racers);
}
int32_t players(const uint8_t* rdram) { return s32(rdram, menu_player_count); }
bool two_player_adventure(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0;
}

// The points for a finishing place; a place outside the table wins none.
int32_t place_points(const uint8_t* rdram, int32_t place) {
    // The place comes from a signed byte, so negative values are turned away as well as those of
    // eight and above.
    if (place < 0 || place >= static_cast<int32_t>(trophy_racers)) {
        return 0;
    }
    return s32(rdram, trophy_place_points + 4 * static_cast<uint32_t>(place));
}

// Adds what racer j still has to win to its points, all of it or one point.
bool pay_out(uint8_t* rdram, uint32_t settings, uint32_t j, bool all) {
    const uint32_t pending = rankings_pending_points + 4 * j;
    const int32_t left = s32(rdram, pending);
    if (left <= 0) {
        return false;
    }
    const int32_t paid = all ? left : 1;
    const uint32_t points = racer_entry(settings, j) + sr::points;
    put(rdram, points, s32(rdram, points) + paid);
    put(rdram, pending, left - paid);
    return true;
}

// The best total rank of a human and the characters of it and of the humans tied with
// it on points (none with one player outside a two-player adventure), ended by 0xFF.
int32_t list_winners(uint8_t* rdram, recomp_context* ctx, uint32_t settings) {
    const bool listed = players(rdram) != 1 || two_player_adventure(rdram, ctx);
    // Eight stands for "no human found yet". If none turns up it is also the return value, and
    // being above the podium places it counts as no podium.
    int32_t best = static_cast<int32_t>(trophy_racers);
    int32_t best_points = 0;
    uint32_t written = 0;
    for (int32_t i = 0; i < racer_count(rdram); ++i) {
        const auto rank = static_cast<uint32_t>(i);
        // Computer racers are passed over but still take up their rank, so a human behind two of
        // them gets rank 2.
        if (recomp::read_u8(rdram, rankings_sorted_human + rank) == 0) {
            continue;
        }
        const uint32_t entry = racer_entry(settings, recomp::read_u8(rdram, rankings_sorted_order + rank));
        const int32_t points = s32(rdram, entry + sr::points);
        // The order is by falling total, so the first human met is the best one. This relies on
        // all pending points having been paid into the settings, which the confirm in totals_frame
        // does before the screen leaves.
        if (best == static_cast<int32_t>(trophy_racers)) {
            best = i;
            best_points = points;
        } else if (points != best_points) {
            continue;
        }
        if (listed) {
            recomp::write_u8(rdram, trophy_winner_characters + written++,
                             recomp::read_u8(rdram, entry + sr::character));
        }
    }
    // Written even when nobody is listed, so the list handed to the cinematic has its end in every
    // case.
    recomp::write_u8(rdram, trophy_winner_characters + written, list_end);
    return best;
}

// The cup is over: the result for the menu mode, or 0 when another menu follows.
int32_t end_cup(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const int32_t place = list_winners(rdram, ctx, settings);
    const bool podium = place < podium_places;
    // Kept in a local because the shared word is cleared at the end, while the trophy bits and the
    // cinematic's index still need the number.
    const int32_t world = s32(rdram, menu_trophy_race_world);
    int32_t result = 0;
    if (s32(rdram, menu_tracks_mode) != 0) {
        if (podium) {
            result = result_track_select;
        } else {
            // Without a podium the track select is opened right here, so the result stays 0.
            recomp::call(menu_init, rdram, ctx, track_select_menu);
        }
    } else {
        const int32_t hub =
            recomp::call<int32_t>(level_world_id, rdram, ctx, recomp::read_u8(rdram, settings + st::world));
        // The hub becomes the current level in the settings, whatever place was reached.
        recomp::write_u8(rdram, settings + st::level, static_cast<uint8_t>(hub));
        result = result_hub;
        if (recomp::read_u8(rdram, trophy_race_flag) != 0) {
            // Cleared as it is used, so the trophy and the save are handled once for this cup.
            recomp::write_u8(rdram, trophy_race_flag, 0);
            result = hub | result_level_and_save;
            if (podium) {
                // Each world has two bits in the trophies word, counted from world 1: world 1 uses
                // shift 0 and world 3 shift 4.
                const uint32_t shift = static_cast<uint32_t>(world - 1) * 2 & 31;
                const uint32_t bits = recomp::read_u16(rdram, settings + st::trophies);
                // First place gives 3, second 2 and third 1, so a larger number is a better
                // trophy.
                const auto won = static_cast<uint32_t>(podium_places - place);
                // A worse or equal finish leaves the stored trophy alone. For world 2 with 1
                // stored and a first place, the shift is 2, 1 is below 3, and bits 0b0100 become
                // 0b1100; the other worlds' bits are kept by the mask.
                if (((bits >> shift) & 3) < won) {
                    recomp::write_u16(rdram, settings + st::trophies,
                                      static_cast<uint16_t>((bits & ~(3u << shift)) | won << shift));
                }
                // Asked for on any podium place, including one that did not improve the stored
                // trophy.
                recomp::call(safe_mark_write_save_file, rdram, ctx,
                             recomp::call<int32_t>(get_save_file_index, rdram, ctx));
            }
        }
    }
    if (podium) {
        const uint32_t scripts = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, trophy_cinematic_asset);
        // The scripts are indexed three to a world, by place: world 2 with a second place gives (2
        // - 1) * 3 + 1 = 4. The result goes along as an argument.
        recomp::call(cinematic_start, rdram, ctx, scripts, (world - 1) * podium_places + place, result, 0, 0,
                     trophy_winner_characters);
        // The cinematic has taken over the result, so the menu mode must get 0 here or it would
        // act on it before the presentation.
        result = 0;
        recomp::call(menu_init, rdram, ctx, cinematic_menu);
    }
    put(rdram, menu_trophy_race_world, 0);
    return result;
}

// One frame of the totals counting up: the ticks, the cursor and the confirm.
void totals_frame(uint8_t* rdram, recomp_context* ctx, int32_t delta) {
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const int32_t n = racer_count(rdram);
    int32_t ticks = s32(rdram, rankings_tick_timer) + delta;
    // At most one tick is taken per frame and the remainder carries over: a timer of 9 with a
    // delta of 3 makes 12, pays one point to each racer still owed some, and leaves 2.
    if (ticks > tick_frames) {
        ticks -= tick_frames;
        bool moved = false;
        for (int32_t j = 0; j < n; ++j) {
            // pay_out stands before the "or" on purpose. The other way round, the first racer paid
            // would short-circuit the rest and only one would count up per tick.
            moved = pay_out(rdram, settings, static_cast<uint32_t>(j), false) || moved;
        }
        // Once all pending points are paid the ticking falls silent, though the timer goes on
        // running.
        if (moved) {
            recomp::call(sound_play, rdram, ctx, sound_tick, 0);
        }
    }
    put(rdram, rankings_tick_timer, ticks);
    const uint32_t buttons = game::menus::players_pressed(rdram, ctx, players(rdram));
    const int32_t cursor = s32(rdram, menu_option_cursor);
    // A positive step moves towards the first option. The cursor is then held between 0 and the
    // last counted option and does not wrap round.
    int32_t moved = cursor - game::menus::players_step_y(rdram, players(rdram));
    const int32_t last = s32(rdram, postrace_option_count) - 1;
    moved = moved > last ? last : moved;
    moved = moved < 0 ? 0 : moved;
    put(rdram, menu_option_cursor, moved);
    // Compared after the clamp, so pushing against either end makes no sound.
    if (moved != cursor) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    }
    if ((buttons & buttons_a_or_start) != 0) {
        recomp::call(music_fade, rdram, ctx, -128);
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        // State 3 ends input handling, since the loop calls this function only in state 2. A
        // second confirm during the fade therefore does nothing.
        put(rdram, rankings_state, 3);
        // Whatever has not counted up yet is paid at once. The settings must hold the full totals
        // before the screen goes, because the next rankings add to them and list_winners compares
        // them.
        for (int32_t j = 0; j < n; ++j) {
            pay_out(rdram, settings, static_cast<uint32_t>(j), true);
        }
    }
}

} // namespace

RECOMP_FUNC void menu_trophy_race_rankings_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_trophy_race_rankings_init", game::vram::menu_trophy_race_rankings_init);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t rounds = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, trophy_round_asset);
    // State 0 and a zero choice timer are what the loop starts from; a timer left over from an
    // earlier leave would keep the table from being drawn.
    for (const uint32_t word : {rankings_state, menu_choice_timer, rankings_pulse_timer, rankings_tick_timer}) {
        put(rdram, word, 0);
    }
    recomp::call(reset_controller_sticks, rdram, ctx);
    recomp::call(menu_assetgroup_load, rdram, ctx, rankings_asset_group);
    recomp::call(menu_imagegroup_load, rdram, ctx, rankings_image_group);

    int32_t round = s32(rdram, trophy_race_round);
    put(rdram, trophy_race_prev_round, round);
    // Worlds count from 1, so world 1 reads the first row of the round table.
    const uint32_t world_rounds =
        rounds + static_cast<uint32_t>(s32(rdram, menu_trophy_race_world) - 1) * trophy_round_stride;
    // Moves on by at least one round, then past entries of -1. From round 0 with a -1 at entry 1,
    // it stops at 2. The bound is tested first, so the table is not read past the world's rounds;
    // reaching trophy_rounds means the cup is over.
    do {
        ++round;
    } while (round < trophy_rounds && recomp::read_s8(rdram, world_rounds + static_cast<uint32_t>(round)) == -1);
    put(rdram, trophy_race_round, round);

    put(rdram, postrace_option_count, 0);
    if (round < trophy_rounds) {
        options.add(rdram, resume_text);
        options.add(rdram, leave_text);
        // The game counts a third, empty option under these two.
        put(rdram, postrace_option_count, 3);
    } else {
        options.add(rdram, finish_text);
    }
    put(rdram, menu_option_cursor, 0);
    recomp::call(menu_racer_portraits, rdram, ctx);

    const int32_t humans = players(rdram);
    const bool two_adventure = two_player_adventure(rdram, ctx);
    // One player outside a two-player adventure races a full field of eight. Three or four players
    // race among themselves, and the remaining cases ask for the multiplayer count.
    int32_t n = static_cast<int32_t>(trophy_racers);
    if (humans == 3 || humans == 4) {
        n = humans;
    } else if (humans == 2 || two_adventure) {
        n = recomp::call<int32_t>(get_multiplayer_racer_count, rdram, ctx);
    }
    // Stored before clamping: the layout code tests the raw number and gives up above eight, while
    // the loops below use the clamped one.
    put(rdram, rankings_racer_count, n);
    // The rows' tables hold eight racers.
    const int32_t rows = n < static_cast<int32_t>(trophy_racers) ? n : static_cast<int32_t>(trophy_racers);

    const auto place_of = [&](int32_t j) {
        return recomp::read_s8(rdram, racer_entry(settings, static_cast<uint32_t>(j)) + sr::start_position);
    };
    // Turns "racer j finished at place i" into "place i belongs to racer j". Should two racers
    // hold the same place, the later one is kept; a place nobody holds is not written.
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            if (place_of(j) == i) {
                recomp::write_u8(rdram, rankings_place_order + static_cast<uint32_t>(i), static_cast<uint8_t>(j));
                // The humans have the first entries among the racers, so the racer's number tells
                // whether one is human.
                recomp::write_u8(rdram, rankings_place_human + static_cast<uint32_t>(i), j < humans ? 1 : 0);
            }
        }
    }
    int32_t totals[trophy_racers] = {};
    for (int32_t j = 0; j < rows; ++j) {
        const auto k = static_cast<uint32_t>(j);
        const int32_t won = place_points(rdram, place_of(j));
        // The round's points are set aside and not added yet, so that the totals table can count
        // them up on screen.
        put(rdram, rankings_pending_points + 4 * k, won);
        // The sort uses the total with the pending points included, so the rows already stand in
        // their final order while the numbers are still climbing.
        totals[k] = s32(rdram, racer_entry(settings, k) + sr::points) + won;
        recomp::write_u8(rdram, rankings_sorted_order + k, static_cast<uint8_t>(j));
    }
    // Only a strictly higher total moves up, so equal totals keep the racers' order.
    for (int32_t pass = rows - 1; pass > 0; --pass) {
        for (int32_t k = 0; k < pass; ++k) {
            const auto left = static_cast<uint32_t>(k);
            if (totals[left] < totals[left + 1]) {
                std::swap(totals[left], totals[left + 1]);
                const uint8_t a = recomp::read_u8(rdram, rankings_sorted_order + left);
                recomp::write_u8(rdram, rankings_sorted_order + left,
                                 recomp::read_u8(rdram, rankings_sorted_order + left + 1));
                recomp::write_u8(rdram, rankings_sorted_order + left + 1, a);
            }
        }
    }
    // A two-player adventure has two humans even if the menus count a different number of players.
    const int32_t human_limit = two_adventure ? 2 : humans;
    for (int32_t i = 0; i < rows; ++i) {
        const auto k = static_cast<uint32_t>(i);
        recomp::write_u8(rdram, rankings_sorted_human + k,
                         recomp::read_u8(rdram, rankings_sorted_order + k) < human_limit ? 1 : 0);
    }
    game::menus::start_trophy_music(rdram, ctx);
    // The elements must be filled before postrace_offsets is given them on the next line.
    recomp::call(func_80098774, rdram, ctx, 0);
    recomp::call(postrace_offsets, rdram, ctx, rankings_elements, 0.5f, 20.0f, 0.5f, 0, 0);
}

// (mode: 0 the points by place, else the totals in order)
RECOMP_FUNC void func_80098774(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80098774", game::vram::func_80098774);
    const bool by_place = arg<int32_t>(ctx, 0) == 0;
    const uint32_t title = game::menus::menu_text(rdram, by_place ? by_place_title : totals_title);
    // Both title elements get the same text; their positions are not touched here.
    recomp::write_u32(rdram, rankings_elements + el::data, title);
    recomp::write_u32(rdram, rankings_elements + el::size + el::data, title);
    const int32_t n = s32(rdram, rankings_racer_count);
    const bool pal = game::menus::pal_console(rdram);
    // A count outside 1-8 has no layout: the table ends after its titles.
    uint32_t xs = 0, ys = 0;
    if (n >= 1 && n <= static_cast<int32_t>(trophy_racers)) {
        // Each count has a pair of pointers, x table then y table. The first eight pairs, 16
        // words, are for the other consoles and the next eight for PAL: three racers on PAL read
        // words 20 and 21.
        const uint32_t pair = rankings_layouts + 4 * ((pal ? 16u : 0u) + 2 * static_cast<uint32_t>(n - 1));
        xs = recomp::read_u32(rdram, pair);
        ys = recomp::read_u32(rdram, pair + 4);
    }
    if (xs == 0 || ys == 0) {
        // An element with no data ends the list, so only the title would be shown.
        recomp::write_u32(rdram, row_elements + el::data, 0);
        return;
    }
    const int32_t height = pal ? 264 : 240;
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    for (int32_t r = 0; r < n; ++r) {
        const auto row = static_cast<uint32_t>(r);
        // With five or more racers the second half of the rows comes in from the opposite side.
        // For five racers n / 2 is 2, so rows 2 to 4 are reversed.
        const int32_t from = n >= 5 && r >= n / 2 ? -height : height;
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t element = row_elements + row_size * row + el::size * e;
            const int16_t x = recomp::read_s16(rdram, xs + 2 * (3 * row + e));
            const int16_t y = recomp::read_s16(rdram, ys + 2 * (3 * row + e));
            // The x is the same for entering, resting and leaving, so a row moves straight up or
            // down.
            for (const uint32_t field : {el::enter_x, el::rest_x, el::leave_x}) {
                recomp::write_s16(rdram, element + field, x);
            }
            // Entering and leaving lie a screen height to either side of the rest position, so the
            // row carries on in one direction: a rest at 40 with 240 enters from 280 and leaves
            // towards -200.
            recomp::write_s16(rdram, element + el::enter_y, static_cast<int16_t>(y + from));
            recomp::write_s16(rdram, element + el::rest_y, y);
            recomp::write_s16(rdram, element + el::leave_y, static_cast<int16_t>(y - from));
        }
        // Picks the colour step within a column of rows. Eight racers give 0 to 3 twice, five give
        // 0, 1, 2, 0, 1, and the last of seven gets 3. The step stays within 0 to 3, so green runs
        // 255, 191, 127, 63 and does not wrap.
        const int32_t k = n % 4 == 0 ? r % 4 : (r <= 2 ? r : r - 3);
        const uint32_t first = row_elements + row_size * row;
        const uint32_t third = first + 2 * el::size;
        recomp::write_u8(rdram, third + el::green, static_cast<uint8_t>(255 - 64 * k));
        uint32_t racer = 0;
        if (by_place) {
            racer = recomp::read_u8(rdram, rankings_place_order + row);
            // The data is the address of a number. By place it points into the fixed table of
            // points, the same for any racer holding that place.
            recomp::write_u32(rdram, third + el::data, trophy_place_points + 4 * row);
        } else {
            racer = recomp::read_u8(rdram, rankings_sorted_order + row);
            // Points at the racer's live total in the settings, so each point paid by pay_out
            // shows up without filling the table again.
            recomp::write_u32(rdram, third + el::data, racer_entry(settings, racer) + sr::points);
        }
        const uint32_t character = recomp::read_u8(rdram, racer_entry(settings, racer) + sr::character);
        recomp::write_u32(rdram, first + el::data, recomp::read_u32(rdram, character_portrait_lists + 4 * character));
    }
    // Ends the list after the last row. It matters when an earlier table was longer, whose rows
    // would otherwise follow on.
    recomp::write_u32(rdram, row_elements + row_size * static_cast<uint32_t>(n) + el::data, 0);
}

// (frame delta)
RECOMP_FUNC void rankings_render_order(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rankings_render_order", game::vram::rankings_render_order);
    // The mask keeps the timer in 0 to 63, one full pulse.
    const int32_t timer = (s32(rdram, rankings_pulse_timer) + arg<int32_t>(ctx, 0)) & 63;
    put(rdram, rankings_pulse_timer, timer);
    // Rises from 0 to 248 over the first 32 steps, then falls from 255 at 32 to 7 at 63.
    const int32_t brightness = timer < 32 ? 8 * timer : 511 - 8 * timer;
    const int32_t state = s32(rdram, rankings_state);
    // The flags must match the table on screen: by place in state 0, by total from state 1 on,
    // when the rows have been refilled.
    const uint32_t humans = state == 0 ? rankings_place_human : rankings_sorted_human;
    // With three or more players no row pulses and all portraits stay at full brightness.
    const bool pulsing = players(rdram) < 3;
    for (int32_t r = 0; r < racer_count(rdram); ++r) {
        const auto row = static_cast<uint32_t>(r);
        const bool lit = pulsing && recomp::read_u8(rdram, humans + row) != 0;
        // Halving and adding 128 keeps the pulse between 128 and 255, so a human's portrait dims
        // but does not go dark.
        const auto shade = static_cast<uint8_t>(lit ? (brightness >> 1) + 128 : 255);
        const uint32_t first = row_elements + row_size * row;
        for (const uint32_t field : {el::red, el::green, el::blue}) {
            recomp::write_u8(rdram, first + field, shade);
        }
    }
    // States 0 and 1 go through postrace_render in the loop, so for them only the shades are set
    // here.
    if (state == 2 || state == 3) {
        recomp::call(draw_menu_elements, rdram, ctx, 1, rankings_elements, 1.0f);
    }
}

// (frame delta) -> 0 while the screen runs or another menu follows, else the result
// for the menu mode: 1 (the hub), 0x200 + level (load it and save) or 0x105 (back to
// the track select).
RECOMP_FUNC void menu_trophy_race_rankings_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_trophy_race_rankings_loop", game::vram::menu_trophy_race_rankings_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    // Runs before the state is handled, so the shades are in place when postrace_render is called
    // in the same frame.
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer > -drawn_within && timer < drawn_within) {
        recomp::call(rankings_render_order, rdram, ctx, delta);
    }
    recomp::call(update_controller_sticks, rdram, ctx);
    int32_t result = 0;
    switch (s32(rdram, rankings_state)) {
    case 0:
        // A non-zero return ends the first table's slide. The elements are then refilled with the
        // totals and the slide is started anew for them.
        if (recomp::call<int32_t>(postrace_render, rdram, ctx, delta) != 0) {
            put(rdram, rankings_state, 1);
            recomp::call(func_80098774, rdram, ctx, 1);
            recomp::call(postrace_offsets, rdram, ctx, rankings_elements, 0.5f, 0.0f, 0.0f, 0, 0);
        }
        break;
    case 1:
        if (recomp::call<int32_t>(postrace_render, rdram, ctx, delta) != 0) {
            put(rdram, rankings_state, 2);
            // rankings_render_order has already run this frame and did not draw in state 1, so the
            // table is drawn here; from the next frame it does so itself.
            recomp::call(draw_menu_elements, rdram, ctx, 1, rankings_elements, 1.0f);
        }
        break;
    case 2:
        totals_frame(rdram, ctx, delta);
        break;
    case 3: {
        const int32_t timer = s32(rdram, menu_choice_timer) + delta;
        put(rdram, menu_choice_timer, timer);
        if (timer > leave_after) {
            // The screen's own assets and boxes are released before menu_init or end_cup brings in
            // what follows.
            recomp::call(rankings_free, rdram, ctx);
            recomp::call(dialogue_close, rdram, ctx, pause_box);
            recomp::call(dialogue_clear, rdram, ctx, pause_box);
            // The init has already moved the round on, so this asks whether the round to come
            // exists.
            if (s32(rdram, trophy_race_round) < trophy_rounds) {
                recomp::call(menu_init, rdram, ctx, round_card_menu);
            } else {
                result = end_cup(rdram, ctx);
            }
        }
        break;
    }
    default:
        break;
    }
    put(rdram, menu_input_delay, 0);
    set_result(ctx, result);
}

RECOMP_FUNC void rankings_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rankings_free", game::vram::rankings_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, rankings_asset_group);
    recomp::call(unload_font, rdram, ctx, 2);
}
