// The in-race pause menu: a list of options in dialogue box 7 over the frozen race,
// built from the level's kind, tracks mode, the player count and the trophy or hub
// challenge race in progress; quitting and leaving a trophy race ask yes or no first.
// Also the close from outside and the racer portraits the later screens draw.
#include <cstdint>

#include "race_menus_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::data::race_menus;
namespace text = game::menus::race_text;

namespace {

namespace st = game::records::settings;

constexpr uint32_t button_start = 0x1000;
constexpr uint32_t max_options = 5;
using game::menus::is_text;
// Five is the longest list menu_pause_init can build: a one-player race in tracks mode gets
// resume, restart race, choose track, choose character and quit game. A new option has to be
// checked against this limit.
constexpr game::menus::TextList options{pause_option_texts, pause_option_count, max_options};
constexpr int32_t level_type_race = 0;
constexpr int32_t level_type_boss = 8;
constexpr int32_t level_type_challenge_bit = 0x40;
// Counted in calls of menu_pause_loop, not in frame deltas. The choice sets the timer to 1, the
// next two calls raise it to 2 and 3, and the third reaches 4 and acts.
constexpr int32_t chosen_frames = 4;
constexpr int32_t volume_normal = 0;
constexpr int32_t volume_paused = 1;
constexpr int32_t min_width = 160;

// PauseResult
constexpr int32_t result_none = 0;
constexpr int32_t result_resume = 1;
constexpr int32_t result_restart = 2;
constexpr int32_t result_leave = 3;
constexpr int32_t result_quit = 4;
constexpr int32_t result_track_select = 5;
constexpr int32_t result_end_challenge = 7;
constexpr int32_t result_character_select = 12;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

bool trophy_race(const uint8_t* rdram) { return s32(rdram, menu_trophy_race_world) != 0; }

// The mask keeps the port in 0 to 3, so it can index the colour tables, which hold four bytes per
// port.
int32_t port_of_pause_player(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(input_player_id, rdram, ctx, s32(rdram, pause_player)) & 3;
}

// The chosen option's result, in the frame the menu closes.
int32_t act(uint8_t* rdram, recomp_context* ctx) {
    // Closing also zeroes pause_option_count. Until menu_pause_init builds a new list, further
    // calls of menu_pause_loop just set the normal volume and return result_none.
    recomp::call(menu_dialogue_end, rdram, ctx);
    const bool tracks = s32(rdram, menu_tracks_mode) != 0;
    // A nonzero choice means yes here. The timer that leads to this function is started either
    // from the list, with the choice at 0, or from the question, with the choice at 1; answering
    // no goes back to the list instead.
    if (s32(rdram, menu_confirm_choice) != 0) {
        if (trophy_race(rdram)) {
            // Clearing the world is what ends the trophy race, as trophy_race() tests this word.
            // It has to come after the test above, and the result then depends on the mode alone.
            put(rdram, menu_trophy_race_world, 0);
            return tracks ? result_track_select : result_leave;
        }
        return result_quit;
    }
    const uint32_t chosen = options.at(rdram, s32(rdram, menu_option_cursor));
    // Options are recognised by their text and not by their position, because the same position
    // holds different options from one kind of level to another.
    if (is_text(rdram, chosen, text::resume)) {
        recomp::call(sound_volume_change, rdram, ctx, volume_normal);
        return result_resume;
    }
    if (is_text(rdram, chosen, text::restart_race) || is_text(rdram, chosen, text::restart_challenge)) {
        game::menus::queue_leave_voice(rdram, ctx);
        return result_restart;
    }
    if (is_text(rdram, chosen, text::leave_level)) {
        return result_leave;
    }
    if (is_text(rdram, chosen, text::choose_track)) {
        return result_track_select;
    }
    if (is_text(rdram, chosen, text::choose_character)) {
        return result_character_select;
    }
    if (is_text(rdram, chosen, text::end_challenge)) {
        recomp::call(sound_volume_change, rdram, ctx, volume_normal);
        return result_end_challenge;
    }
    // A text that matches none of the above resumes the race. Quit game and leave trophy race
    // don't get this far, since they pass through the question and are handled at the top.
    return result_resume;
}

// The choice is 1 for yes and 2 for no. Yes starts the closing timer and leaves the 1 in place for
// act() to find; no, or B, sets it to 0, which brings the list back.
void confirmation_input(uint8_t* rdram, uint32_t buttons, recomp_context* ctx) {
    if ((buttons & buttons_a_or_start) != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        if (s32(rdram, menu_confirm_choice) == 1) {
            put(rdram, menu_choice_timer, 1);
        } else {
            put(rdram, menu_confirm_choice, 0);
        }
    } else if ((buttons & button_b) != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        put(rdram, menu_confirm_choice, 0);
    } else if (recomp::read_s8(rdram, menu_stick_step_y + static_cast<uint32_t>(s32(rdram, pause_player) & 3)) != 0) {
        // Swaps the two answers whichever way the stick goes: 3 - 2 = 1 and 3 - 1 = 2.
        put(rdram, menu_confirm_choice, 3 - s32(rdram, menu_confirm_choice));
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    }
}

// Runs while no question is open. A choice either opens the question or starts the closing timer;
// the cursor itself stays put, because act() reads the option through it some frames later.
void list_input(uint8_t* rdram, uint32_t buttons, recomp_context* ctx) {
    const int32_t count = s32(rdram, pause_option_count);
    const int32_t cursor = s32(rdram, menu_option_cursor);
    if ((buttons & buttons_a_or_start) != 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        const uint32_t chosen = options.at(rdram, cursor);
        if (is_text(rdram, chosen, text::quit_game) ||
            (trophy_race(rdram) && is_text(rdram, chosen, text::leave_trophy))) {
            // The question opens on no, so pressing A twice by accident does not quit.
            put(rdram, menu_confirm_choice, 2);
        } else {
            put(rdram, menu_choice_timer, 1);
        }
        // A stick step in the same frame as the choice is dropped; moving the cursor now would
        // make act() carry out a different option.
        return;
    }
    const int32_t step =
        recomp::read_s8(rdram, menu_stick_step_y + static_cast<uint32_t>(s32(rdram, pause_player) & 3));
    int32_t moved = cursor;
    // A negative step goes to the next option in the list and a positive one to the previous.
    if (step < 0) {
        moved += 1;
    } else if (step > 0) {
        moved -= 1;
    }
    // The cursor wraps at both ends. With four options, going back from 0 gives -1 and so 3, and
    // going on from 3 gives 4 and so 0.
    if (moved < 0) {
        moved = count - 1;
    } else if (moved >= count) {
        moved = 0;
    }
    if (moved != cursor) {
        put(rdram, menu_option_cursor, moved);
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    }
}

} // namespace

// Finds who paused, builds the option list and resets the state that menu_pause_loop works on. It
// must run before the loop can show anything, since an empty list counts as a closed menu.
RECOMP_FUNC void menu_pause_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_pause_init", game::vram::menu_pause_init);
    recomp::call(rumble_init, rdram, ctx, 0);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // -1 stands for nobody found yet and also ends the search below, so the lowest-numbered player
    // holding Start gets the menu.
    put(rdram, pause_player, -1);
    const int32_t players = recomp::call<int32_t>(get_active_player_count, rdram, ctx);
    for (int32_t p = 0; p < players && s32(rdram, pause_player) < 0; ++p) {
        if ((recomp::call<uint32_t>(input_held, rdram, ctx, p) & button_start) != 0) {
            put(rdram, pause_player, p);
        }
    }
    // Start may already have been let go by this time; player 0 then controls the menu, so that
    // the index used for input and colours stays valid.
    if (s32(rdram, pause_player) < 0) {
        put(rdram, pause_player, 0);
    }
    put(rdram, pause_option_count, 0);
    options.add(rdram, text::resume);
    // In a trophy race the list is just resume and leave trophy race, whatever the level's type.
    if (trophy_race(rdram)) {
        options.add(rdram, text::leave_trophy);
    } else {
        const int32_t type =
            recomp::call<int32_t>(leveltable_type, rdram, ctx, recomp::read_u8(rdram, settings + st::level));
        const int32_t world = recomp::read_u8(rdram, settings + st::world);
        const bool tracks = s32(rdram, menu_tracks_mode) != 0;
        // Boss levels are left out here because they have their own pair of options below. The
        // challenge bit is tested with a mask, while an ordinary race must have type 0 exactly.
        if (world != 0 && type != level_type_boss) {
            const bool challenge = (type & level_type_challenge_bit) != 0;
            if (challenge || type == level_type_race) {
                options.add(rdram, challenge ? text::restart_challenge : text::restart_race);
                options.add(rdram, tracks ? text::choose_track : text::leave_level);
            }
        }
        // The hub challenge is asked about in world 0 alone, where the block above has added
        // nothing.
        if (world == 0 && recomp::call<int32_t>(is_dav_challenge, rdram, ctx) != 0) {
            options.add(rdram, text::end_challenge);
        }
        // In tracks mode a boss level gets neither restart nor leave; the list then goes from
        // resume to choose character, for one player, and quit game.
        if (type == level_type_boss && !tracks) {
            options.add(rdram, text::restart_race);
            options.add(rdram, text::leave_level);
        }
        if (tracks && s32(rdram, menu_player_count) == 1) {
            options.add(rdram, text::choose_character);
        }
        options.add(rdram, text::quit_game);
    }
    put(rdram, menu_option_cursor, 0);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_choice_timer, 0);
    // Makes the first menu_pause_loop call ignore the buttons, so the Start press that opened the
    // menu can't also choose resume.
    put(rdram, menu_input_delay, 1);
    put(rdram, menu_confirm_choice, 0);
    recomp::call(reset_controller_sticks, rdram, ctx);
}

// (a0 not read, frame delta) -> PauseResult. The game loop passes its display-list
// cursor first; the menu draws through the dialogue boxes and needs none.
RECOMP_FUNC void menu_pause_loop(uint8_t* rdram, recomp_context* ctx) {
    // One frame of the menu, in this order: closed check, closing timer, input, drawing. Any
    // result other than result_none comes from act(), in the frame the menu closes.
    const recomp::GameFunction tracked("menu_pause_loop", game::vram::menu_pause_loop);
    const int32_t delta = arg<int32_t>(ctx, 1);
    if (s32(rdram, pause_option_count) == 0) {
        recomp::call(sound_volume_change, rdram, ctx, volume_normal);
        set_result(ctx, result_none);
        return;
    }
    recomp::call(sound_volume_change, rdram, ctx, volume_paused);
    // The counter runs from 0 to 63 and wraps: 62 with a delta of 3 gives 65, which the mask turns
    // into 1.
    put(rdram, menu_flash_counter, (s32(rdram, menu_flash_counter) + delta) & 63);
    recomp::call(update_controller_sticks, rdram, ctx);
    const uint32_t buttons = s32(rdram, menu_input_delay) != 0
                                 ? 0u
                                 : recomp::call<uint32_t>(input_pressed, rdram, ctx, s32(rdram, pause_player));
    // While the timer runs neither input function is called, so the cursor and the answer can't
    // change before act() reads them.
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer != 0) {
        put(rdram, menu_choice_timer, timer + 1);
        if (timer + 1 >= chosen_frames) {
            // Returns without drawing, because pausemenu_render would open the box that act() has
            // just closed.
            set_result(ctx, act(rdram, ctx));
            return;
        }
        recomp::call(pausemenu_render, rdram, ctx, delta);
        set_result(ctx, result_none);
        return;
    }
    if (s32(rdram, menu_confirm_choice) != 0) {
        confirmation_input(rdram, buttons, ctx);
    } else {
        list_input(rdram, buttons, ctx);
    }
    recomp::call(pausemenu_render, rdram, ctx, delta);
    // Cleared after the input was handled, so the delay covers exactly one call.
    put(rdram, menu_input_delay, 0);
    set_result(ctx, result_none);
}

// (frame delta)
RECOMP_FUNC void pausemenu_render(uint8_t* rdram, recomp_context* ctx) {
    // Rebuilds the whole dialogue box on each call, first sizing it to the options. The colours
    // depend on the controller port of the player who paused.
    const recomp::GameFunction tracked("pausemenu_render", game::vram::pausemenu_render);
    const int32_t count = s32(rdram, pause_option_count);
    int32_t width = min_width;
    for (int32_t i = 0; i < count; ++i) {
        // The box is as wide as its widest option plus 8, but at least 160.
        const int32_t w = recomp::call<int32_t>(get_text_width, rdram, ctx, options.at(rdram, i), 0, 0) + 8;
        width = w > width ? w : width;
    }
    // Sixteen per option plus 28 for the title and edges. Five options give 108, which around
    // centre 120 spans 66 to 174.
    const int32_t height = count * 16 + 28;
    const int32_t centre_y = s32(rdram, game::data::tv_type) != 0 ? 120 : 132;
    recomp::call(clear_dialogue_box_open_flag, rdram, ctx, pause_box);
    recomp::call(dialogue_clear, rdram, ctx, pause_box);
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, pause_box, 160 - (width >> 1), centre_y - (height >> 1),
                 160 + (width >> 1), centre_y + (height >> 1));
    const auto port = static_cast<uint32_t>(port_of_pause_player(rdram, ctx));
    const uint32_t box_colour = pause_box_colours + 4 * port;
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, pause_box, recomp::read_u8(rdram, box_colour),
                 recomp::read_u8(rdram, box_colour + 1), recomp::read_u8(rdram, box_colour + 2),
                 recomp::read_u8(rdram, box_colour + 3));
    recomp::call(set_dialogue_font, rdram, ctx, pause_box, 0);
    recomp::call(set_current_text_background_colour, rdram, ctx, pause_box, 128, 128, 255, 0);
    const uint32_t text_colour = pause_text_colours + 4 * port;
    recomp::call(set_current_text_colour, rdram, ctx, pause_box, recomp::read_u8(rdram, text_colour),
                 recomp::read_u8(rdram, text_colour + 1), recomp::read_u8(rdram, text_colour + 2),
                 recomp::read_u8(rdram, text_colour + 3), 255);
    // The question uses the box size worked out from the option list, so its lines are placed from
    // the middle. With two options the height is 60, which puts the question at 12 and the answers
    // at 32 and 48.
    if (s32(rdram, menu_confirm_choice) == 0) {
        game::menus::box_line(rdram, ctx, 12, game::menus::menu_text(rdram, text::paused_title),
                              s32(rdram, pause_player) + 1);
        // The spacing of 16 must match the 16 per option in the height above; the last of five
        // options then starts at 96 in a box of 108.
        game::menus::choice_lines(rdram, ctx, pause_option_texts, count, s32(rdram, menu_option_cursor), 32, 16);
    } else {
        const int32_t question = trophy_race(rdram) ? text::trophy_question : text::quit_question;
        game::menus::box_line(rdram, ctx, height / 2 - 18, game::menus::menu_text(rdram, question), 1);
        game::menus::confirm_lines(rdram, ctx, height / 2 + 2, height / 2 + 18);
    }
    recomp::call(open_dialogue_box, rdram, ctx, pause_box);
}

RECOMP_FUNC void menu_dialogue_end(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_dialogue_end", game::vram::menu_dialogue_end);
    recomp::call(rumble_init, rdram, ctx, 1);
    recomp::call(dialogue_close, rdram, ctx, pause_box);
    recomp::call(dialogue_clear, rdram, ctx, pause_box);
    // Zero options is the mark of a closed menu that menu_pause_loop tests first.
    put(rdram, pause_option_count, 0);
}

// Closes without giving a result and without touching the volume; the next menu_pause_loop call
// finds no options and sets the normal volume.
RECOMP_FUNC void menu_close_dialogue(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_close_dialogue", game::vram::menu_close_dialogue);
    recomp::call(menu_dialogue_end, rdram, ctx);
}

RECOMP_FUNC void menu_racer_portraits(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_racer_portraits", game::vram::menu_racer_portraits);
    (void)ctx;
    // Asset slot for each portrait in turn. The order is not a plain run: portrait 3 takes slot 54
    // and portrait 4 takes slot 53, so the table can't be replaced by 50 + i.
    static constexpr uint32_t slots[racer_portraits] = {50, 51, 52, 54, 53, 55, 56, 57, 58, 59};
    // Copies the image pointers as they are at this moment, so the portrait assets must be loaded
    // before the call, and it must be repeated after they are loaded anew.
    for (uint32_t i = 0; i < racer_portraits; ++i) {
        recomp::write_u32(rdram, racer_portrait_images + portrait_list_size * i,
                          recomp::read_u32(rdram, menu_asset_ptrs + 4 * slots[i]));
    }
}
