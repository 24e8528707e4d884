// The character select (MenuId 3): players join, move their cursors over the
// character grid, pick and take picks back; the confirmed characters become the first
// racer slots and the others are drawn at random. The screen's music has two channels
// per character: those of the character under the last moved cursor fade in, the
// previous character's fade out. During this menu the player index is the controller
// port.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

namespace cell = game::records::character_grid_entry;
namespace slot = game::records::charselect_music_slot;

constexpr uint32_t ports = 4;
constexpr uint32_t cursor_bytes = 8; // the cursors and the four bytes after them
constexpr int32_t no_character = -1;
constexpr int32_t character_ids = 10;
constexpr int32_t host_character = 9;
constexpr int32_t join_delay = 20;
constexpr int32_t full_volume = 127;
constexpr int32_t fade_step = 4;
// menu_choice_timer carries the direction in its sign: 0 while players choose, negative on the way
// back to the title, positive on the way forward. Both ways end 31 units from zero, and the texts
// disappear earlier, at 22, while the transition is still running.
constexpr int32_t left_after = -31;
constexpr int32_t chosen_after = 31;
constexpr int32_t drawn_within = 22;
constexpr uint32_t bit_two_players_go_on = 0x01000000;
constexpr uint32_t cheat_shared_cells = 0x00400000;
constexpr int32_t title_text = 135;
constexpr int32_t align_centre = 12;
constexpr int32_t ready_y = 208;
constexpr int32_t ready_y_pal = 234; // the taller PAL picture
constexpr uint32_t sound_joined = 239;
constexpr uint32_t sound_moved = 236;
constexpr uint32_t sound_blocked = 348;
constexpr uint32_t voice_picked = 135;
constexpr uint32_t voice_unpicked = 147;
constexpr uint32_t voice_confirmed = 414;
constexpr int32_t charselect_music = 26;
constexpr uint32_t spare_channel = 6;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

bool joined(const uint8_t* rdram, uint32_t port) { return recomp::read_u8(rdram, player_joined + port) != 0; }
// The cursor is an index into the current grid, not a character id, and is read as signed because
// -1 marks a port without a cursor. Use character_of where an id is needed.
int32_t cursor(const uint8_t* rdram, uint32_t port) { return recomp::read_s8(rdram, player_character + port); }

// The character id of grid entry `index`, -1 for no entry.
int32_t character_at(const uint8_t* rdram, int32_t index) {
    // Just the lower end is checked, so an index of 0 or more must lie inside the grid chosen by
    // menu_character_select_init.
    if (index < 0) {
        return no_character;
    }
    return recomp::read_s16(rdram, recomp::read_u32(rdram, charselect_grid) +
                                       cell::size * static_cast<uint32_t>(index) + cell::character);
}
int32_t character_of(const uint8_t* rdram, uint32_t port) { return character_at(rdram, cursor(rdram, port)); }

uint32_t pressed(const uint8_t* rdram, uint32_t port) { return recomp::read_u32(rdram, menu_input_pressed + 4 * port); }

// Character and delay are stored in signed bytes and the volume in 16 bits, so a delay has to stay
// within 127.
void set_slot(uint8_t* rdram, uint32_t at, int32_t character, int32_t delay, int32_t volume) {
    recomp::write_s8(rdram, at + slot::character, static_cast<int8_t>(character));
    recomp::write_s8(rdram, at + slot::delay, static_cast<int8_t>(delay));
    recomp::write_s16(rdram, at + slot::volume, static_cast<int16_t>(volume));
}
int32_t slot_character(const uint8_t* rdram, uint32_t at) { return recomp::read_s8(rdram, at + slot::character); }
int32_t slot_volume(const uint8_t* rdram, uint32_t at) { return recomp::read_s16(rdram, at + slot::volume); }

// Calls `f` with each of a character's two music channels; ids outside the channel
// table have none.
template <typename F> void for_channels(const uint8_t* rdram, int32_t character, F f) {
    // The table holds two bytes per character, so id 3 uses bytes 6 and 7. Because -1 is turned
    // away here, callers can pass an empty slot's character without testing it first.
    if (character < 0 || character >= character_ids) {
        return;
    }
    for (uint32_t k = 0; k < 2; ++k) {
        f(recomp::read_u8(rdram, character_music_channels + 2 * static_cast<uint32_t>(character) + k));
    }
}
void channels_off(uint8_t* rdram, recomp_context* ctx, int32_t character) {
    for_channels(rdram, character, [&](uint32_t c) { recomp::call(music_channel_off, rdram, ctx, c); });
}
void channels_fade(uint8_t* rdram, recomp_context* ctx, int32_t character, int32_t volume) {
    for_channels(rdram, character, [&](uint32_t c) { recomp::call(music_channel_fade_set, rdram, ctx, c, volume); });
}

// Plays a character voice on the port's handle, stopping the one still playing there.
void voice(uint8_t* rdram, recomp_context* ctx, uint32_t port, uint32_t sound) {
    const uint32_t handle = menu_player_voice + 4 * port;
    if (const uint32_t playing = recomp::read_u32(rdram, handle); playing != 0) {
        recomp::call(sndp_stop, rdram, ctx, playing);
    }
    recomp::call(sound_play, rdram, ctx, sound, handle);
}

// The cursor stays where it is, so the voice belongs to the character just given up. Count and
// state must change together: the loop compares the picked count with the player count to decide
// whether everyone is ready.
void take_back(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    put(rdram, charselect_picked_count, s32(rdram, charselect_picked_count) - 1);
    recomp::write_u8(rdram, charselect_state + port, 0);
    voice(rdram, ctx, port, voice_unpicked + static_cast<uint32_t>(character_of(rdram, port)));
}

// Each call restarts the 20-unit delay, so a cursor moving quickly over several cells does not
// start music for each of them. Volume 0 makes the new character fade in from silence.
void pending_music(uint8_t* rdram, int32_t character) {
    set_slot(rdram, charselect_music_pending, character, join_delay, 0);
}

// The leaver's character must be read before the cursor becomes -1, because the music test depends
// on it. The port's joined flag is cleared first, so the search for a replacement cannot find the
// leaver again.
void leave(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    const int32_t count = s32(rdram, menu_player_count) - 1;
    put(rdram, menu_player_count, count);
    recomp::write_u8(rdram, player_joined + port, 0);
    // New music is needed only if the leaver's character is the one now playing and no other is
    // waiting. The lowest joined port then supplies it; a change already counting down is left
    // alone.
    if (count > 0 && character_of(rdram, port) == slot_character(rdram, charselect_music_current) &&
        recomp::read_s8(rdram, charselect_music_pending + slot::delay) <= 0) {
        for (uint32_t p = 0; p < ports; ++p) {
            if (joined(rdram, p)) {
                pending_music(rdram, character_of(rdram, p));
                break;
            }
        }
    }
    recomp::write_s8(rdram, player_character + port, -1);
    if (count <= 0) {
        // The last player leaving starts the way back. From the next frame on the nonzero timer
        // shuts out all joining and input.
        put(rdram, menu_choice_timer, -1);
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    }
}

// The port must have joined, since its cursor is used as a grid index without a check.
void steer(uint8_t* rdram, recomp_context* ctx, uint32_t port) {
    const int32_t before = character_of(rdram, port);
    // The entry is taken once, before any move, so on a diagonal both directions use the
    // neighbours of the starting cell. If both moves succeed, the horizontal one is written last
    // and decides where the cursor ends; if it is blocked, the vertical result stays.
    const uint32_t entry =
        recomp::read_u32(rdram, charselect_grid) + cell::size * static_cast<uint32_t>(cursor(rdram, port));
    const int32_t y = recomp::read_s16(rdram, menu_input_stick_y + 2 * port);
    const int32_t x = recomp::read_s16(rdram, menu_input_stick_x + 2 * port);
    const auto move = [&](uint32_t list, uint32_t length) {
        recomp::call(charselect_move, rdram, ctx, port, entry + list, length, sound_moved, sound_blocked);
    };
    if (y > 0) {
        move(cell::up, cell::up_count);
    } else if (y < 0) {
        move(cell::down, cell::down_count);
    }
    if (x < 0) {
        move(cell::left, cell::left_count);
    } else if (x > 0) {
        move(cell::right, cell::right_count);
    }
    // Comparing characters instead of stick input keeps a blocked move from restarting the music
    // delay.
    if (const int32_t now = character_of(rdram, port); now != before) {
        pending_music(rdram, now);
    }
}

bool unlocked(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr test) {
    return recomp::call<int32_t>(test, rdram, ctx) != 0;
}

// Ends the menu on the forward path. Up to `allowance` players go to menu 19, or to 28 for a
// single player who has not had the caution; more than that go to menu 15. A nonzero return mode
// leaves the allowance at 0, so any number of players goes to 15.
void leave_forward(uint8_t* rdram, recomp_context* ctx) {
    int32_t allowance = 0;
    // This must be read before charselect_free, which resets the return mode to 0. With two
    // players in mode 0, the allowance is 1 and they go to menu 15, unless the magic code raises
    // it to 2.
    if (s32(rdram, charselect_return_mode) == 0) {
        allowance = (recomp::read_u32(rdram, magic_code_flags) & bit_two_players_go_on) != 0 ? 2 : 1;
    }
    recomp::call(charselect_free, rdram, ctx);
    int32_t filled = 0;
    for (uint32_t p = 0; p < ports; ++p) {
        if (joined(rdram, p)) {
            // Joined ports are packed without gaps: players on ports 0 and 2 fill slots 0 and 1.
            // The count reached here tells charselect_assign_ai where to go on.
            recomp::write_s8(rdram, menu_character_slots + static_cast<uint32_t>(filled++),
                             static_cast<int8_t>(character_of(rdram, p)));
        }
    }
    recomp::call(charselect_assign_ai, rdram, ctx, filled);
    recomp::call(charselect_assign_players, rdram, ctx, player_joined);
    put(rdram, menu_tracks_mode, 1);
    const int32_t players = s32(rdram, menu_player_count);
    if (allowance < players) {
        recomp::call(music_change_on, rdram, ctx);
        recomp::call(trackmenu_set_records, rdram, ctx);
        recomp::call(init_racer_headers, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, 15);
        return;
    }
    recomp::call(music_change_off, rdram, ctx);
    recomp::call(load_level_for_menu, rdram, ctx, 39, -1, 0);
    recomp::call(menu_init, rdram, ctx, players == 1 && s32(rdram, caution_shown) == 0 ? 28 : 19);
}

} // namespace

// (port that started the game at the title).
RECOMP_FUNC void titlescreen_controller_assign(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("titlescreen_controller_assign", game::vram::titlescreen_controller_assign);
    const auto port = arg<uint32_t>(ctx, 0);
    put(rdram, menu_player_count, 1);
    for (uint32_t k = 0; k < cursor_bytes; ++k) {
        // The starting port's cursor is placed on grid cell 1 and each other byte gets -1. The
        // ports that have not joined need that -1, because charselect_move compares cursors
        // without looking at the joined flags.
        recomp::write_s8(rdram, player_character + k, k == port ? 1 : -1);
    }
    for (uint32_t p = 0; p < ports; ++p) {
        recomp::write_u8(rdram, player_joined + p, p == port ? 1 : 0);
    }
}

// (mode, address of the word kept in mode 2).
RECOMP_FUNC void charselect_prev(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_prev", game::vram::charselect_prev);
    const int32_t mode = arg<int32_t>(ctx, 0);
    int32_t kept = 0;
    // Modes 1 and 3 are stored alike, and any mode outside 1 to 3 becomes 0. The second argument
    // is used as an address in mode 2 alone, so other callers need not supply a valid one.
    if (mode == 1 || mode == 3) {
        kept = 1;
    } else if (mode == 2) {
        kept = 2;
        recomp::write_u32(rdram, charselect_return_word, recomp::read_u32(rdram, arg<uint32_t>(ctx, 1)));
    }
    put(rdram, charselect_return_mode, kept);
}

// Expects the joined flags and cursors to be set already, as titlescreen_controller_assign does,
// and keeps them; just the picks and the music slots start afresh.
RECOMP_FUNC void menu_character_select_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_character_select_init", game::vram::menu_character_select_init);
    recomp::call(input_assign_players, rdram, ctx);
    // The two unlock tests form a two-bit index into four grids: neither gives 0, the first alone
    // 1, the second alone 2, both 3. The grid must be chosen before any cursor is turned into a
    // character.
    const uint32_t grid =
        (unlocked(rdram, ctx, is_roostel_unlocked) ? 1u : 0u) | (unlocked(rdram, ctx, is_tt_unlocked) ? 2u : 0u);
    recomp::write_u32(rdram, charselect_grid, character_grids[grid]);
    for (uint32_t p = 0; p < ports; ++p) {
        recomp::write_u8(rdram, charselect_state + p, 0);
    }
    put(rdram, menu_choice_timer, 0);
    put(rdram, charselect_picked_count, 0);
    put(rdram, charselect_entry_word, 0);
    put(rdram, menu_flash_counter, 0);
    for (uint32_t p = 0; p < ports; ++p) {
        if (joined(rdram, p)) {
            // Delay 1 with full volume makes the first music update promote this character at once
            // and without a fade-in, unlike a character reached by moving the cursor.
            set_slot(rdram, charselect_music_pending, character_of(rdram, p), 1, full_volume);
            break;
        }
    }
    // Empty current and previous slots mean that the first promotion has no older character to
    // fade out.
    set_slot(rdram, charselect_music_current, no_character, 0, 0);
    set_slot(rdram, charselect_music_previous, no_character, 0, 0);
    recomp::call(music_play, rdram, ctx, charselect_music);
    const int32_t kept = slot_character(rdram, charselect_music_pending);
    for (int32_t id = 0; id < character_ids; ++id) {
        // The tune is started with its channels in place, then the channels of the characters not
        // waiting to play are switched off. The waiting one is spared so that it is heard from the
        // start.
        if (id != kept) {
            channels_off(rdram, ctx, id);
        }
    }
    recomp::call(music_channel_off, rdram, ctx, spare_channel);
    recomp::call(music_change_off, rdram, ctx);
    recomp::call(menu_assetgroup_load, rdram, ctx, recomp::read_u32(rdram, charselect_asset_group));
    recomp::call(menu_imagegroup_load, rdram, ctx, recomp::read_u32(rdram, charselect_image_group));
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(load_font, rdram, ctx, 2);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_character_select_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_character_select_loop", game::vram::menu_character_select_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    recomp::call(charselect_render_text, rdram, ctx);
    recomp::call(charselect_music_channels, rdram, ctx, delta);
    recomp::call(menu_input, rdram, ctx);
    for (uint32_t p = 0; p < ports; ++p) {
        // State 1 lasts from the pick until the next frame gets here, and 2 stands for an older
        // pick. This menu's own tests treat both simply as picked.
        if (recomp::read_u8(rdram, charselect_state + p) == 1) {
            recomp::write_u8(rdram, charselect_state + p, 2);
        }
    }
    put(rdram, menu_input_delay, 0);
    if (s32(rdram, menu_choice_timer) == 0) {
        // Who had joined before this frame's joining: a new player waits a frame.
        const recomp::StackFrame locals(ctx, 4);
        // The four one-byte flags are copied as a single word. Without the copy, the press of A
        // that joins a player would also pick a character in the same frame.
        recomp::write_u32(rdram, locals.address(0), recomp::read_u32(rdram, player_joined));
        recomp::call(charselect_new_player, rdram, ctx);
        // Joining comes first, so a newcomer makes the counts differ and reopens the choosing even
        // after all the others had picked. The last pick itself happens in charselect_input, so
        // confirming takes a new press on a later frame.
        if (s32(rdram, menu_player_count) == s32(rdram, charselect_picked_count)) {
            recomp::call(charselect_pick, rdram, ctx);
        } else {
            recomp::call(charselect_input, rdram, ctx, locals.address(0));
        }
    }
    // The timer is read again because the calls above may have just started it. A departure begun
    // this frame is therefore advanced at once, from -1 to -3 for a delta of 2.
    int32_t timer = s32(rdram, menu_choice_timer);
    if (timer < 0) {
        timer -= delta;
        put(rdram, menu_choice_timer, timer);
        if (timer <= left_after) {
            recomp::call(music_change_on, rdram, ctx);
            recomp::call(charselect_free, rdram, ctx);
            // The count is 0 at this point, after the last player left, and is set back to 1 for
            // the title.
            put(rdram, menu_player_count, 1);
            recomp::call(menu_init, rdram, ctx, 0);
        }
    } else if (timer > 0) {
        timer += delta;
        put(rdram, menu_choice_timer, timer);
        if (timer >= chosen_after) {
            leave_forward(rdram, ctx);
        }
    }
    set_result(ctx, 0);
}

// Ports are handled in order and each is marked as joined at once, so two players joining in one
// frame get different cells. The music then follows the higher port, whose request overwrites the
// earlier one.
RECOMP_FUNC void charselect_new_player(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_new_player", game::vram::charselect_new_player);
    for (uint32_t port = 0; port < ports; ++port) {
        if (joined(rdram, port) || (pressed(rdram, port) & buttons_a_or_start) == 0) {
            continue;
        }
        int32_t free_cell = 0;
        // Looks for the lowest cell without a joined player's cursor. With cursors on 0 and 1 the
        // search passes both and stops at 2. At most three others can be joined, so it ends at
        // cell 3 at the latest.
        for (bool taken = true; taken; free_cell += taken ? 1 : 0) {
            taken = false;
            for (uint32_t p = 0; p < ports; ++p) {
                taken = taken || (joined(rdram, p) && cursor(rdram, p) == free_cell);
            }
        }
        recomp::write_s8(rdram, player_character + port, static_cast<int8_t>(free_cell));
        recomp::write_u8(rdram, player_joined + port, 1);
        put(rdram, menu_player_count, s32(rdram, menu_player_count) + 1);
        pending_music(rdram, character_at(rdram, free_cell));
        recomp::call(sound_play, rdram, ctx, sound_joined, 0);
    }
}

// (address of the four joined flags before this frame's joining).
RECOMP_FUNC void charselect_input(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_input", game::vram::charselect_input);
    const auto copy = arg<uint32_t>(ctx, 0);
    for (uint32_t port = 0; port < ports; ++port) {
        if (recomp::read_u8(rdram, copy + port) == 0) {
            continue;
        }
        const uint32_t buttons = pressed(rdram, port);
        // B is tested before A in both states, so it wins when both are pressed. On a picked
        // character it only undoes the pick; leaving the menu takes another press. The cursor
        // moves solely on frames without any of these buttons.
        if (recomp::read_u8(rdram, charselect_state + port) != 0) {
            if ((buttons & button_b) != 0) {
                take_back(rdram, ctx, port);
            }
        } else if ((buttons & button_b) != 0) {
            leave(rdram, ctx, port);
        } else if ((buttons & buttons_a_or_start) != 0) {
            put(rdram, charselect_picked_count, s32(rdram, charselect_picked_count) + 1);
            recomp::write_u8(rdram, charselect_state + port, 1);
            voice(rdram, ctx, port, voice_picked + static_cast<uint32_t>(character_of(rdram, port)));
        } else {
            steer(rdram, ctx, port);
        }
    }
}

// (port, candidate list, its length, sound on a move, sound on the stack when blocked).
RECOMP_FUNC void charselect_move(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_move", game::vram::charselect_move);
    const auto port = arg<uint32_t>(ctx, 0);
    const auto list = arg<uint32_t>(ctx, 1);
    const int32_t length = arg<int32_t>(ctx, 2);
    const auto moved = arg<uint32_t>(ctx, 3);
    const auto blocked = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    // An empty list is the edge of the grid and stays silent; the blocked sound is kept for
    // neighbours that exist but are all occupied.
    if (length <= 0 || recomp::read_s8(rdram, list) == -1) {
        return;
    }
    const bool shared = (recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & cheat_shared_cells) != 0;
    int32_t taken = -1;
    // The list is in order of preference and ends at -1 or at its length. With candidates 3 and 4
    // and another player on 3, the cursor goes to 4. The cheat drops the occupancy test, so the
    // first candidate is taken.
    for (int32_t k = 0; k < length && taken < 0; ++k) {
        const int32_t candidate = recomp::read_s8(rdram, list + static_cast<uint32_t>(k));
        if (candidate == -1) {
            break;
        }
        bool free_cell = true;
        for (uint32_t p = 0; p < ports && !shared; ++p) {
            // The port's own cursor is left out. Ports that have not joined hold -1, which never
            // equals a candidate because -1 ends the list.
            free_cell = free_cell && (p == port || cursor(rdram, p) != candidate);
        }
        if (shared || free_cell) {
            taken = candidate;
        }
    }
    if (taken < 0) {
        recomp::call(sound_play, rdram, ctx, blocked, 0);
        return;
    }
    recomp::write_s8(rdram, player_character + port, static_cast<int8_t>(taken));
    recomp::call(sound_play, rdram, ctx, moved, 0);
}

// Runs when every joined player has picked. One press of A or Start by any of them confirms for
// all and outweighs a B pressed in the same frame; otherwise B takes back that player's own pick.
RECOMP_FUNC void charselect_pick(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_pick", game::vram::charselect_pick);
    uint32_t all = 0;
    for (uint32_t port = 0; port < ports; ++port) {
        all |= joined(rdram, port) ? pressed(rdram, port) : 0;
    }
    if ((all & buttons_a_or_start) == 0) {
        for (uint32_t port = 0; port < ports; ++port) {
            if (joined(rdram, port) && recomp::read_u8(rdram, charselect_state + port) != 0 &&
                (pressed(rdram, port) & button_b) != 0) {
                take_back(rdram, ctx, port);
            }
        }
        return;
    }
    // Leaving 0 stops the loop from calling this again, so the steps below run once for each
    // confirmation.
    put(rdram, menu_choice_timer, 1);
    recomp::call(mark_read_all_save_files, rdram, ctx);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    uint32_t confirming = 0;
    // Stops at the first port that pressed and falls back to port 3 untested, since one of them
    // must have. The joined flag need not be checked: an outsider pressing A would have joined
    // earlier in the frame, and this would not have been called.
    while (confirming + 1 < ports && (pressed(rdram, confirming) & buttons_a_or_start) == 0) {
        ++confirming;
    }
    voice(rdram, ctx, confirming, voice_confirmed + static_cast<uint32_t>(character_of(rdram, confirming)));
    const int32_t players = s32(rdram, menu_player_count);
    const bool two_go_on = (recomp::read_u32(rdram, magic_code_flags) & bit_two_players_go_on) != 0;
    // In return mode 0 these are exactly the player counts that leave_forward sends to menu 15.
    // Mode 1 fades the music for any count.
    if (players >= 3 || (players == 2 && !two_go_on) || s32(rdram, charselect_return_mode) == 1) {
        recomp::call(music_fade, rdram, ctx, -128);
    }
}

// (slots already filled): character 9 next unless chosen, then distinct random ones.
RECOMP_FUNC void charselect_assign_ai(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_assign_ai", game::vram::charselect_assign_ai);
    int32_t filled = arg<int32_t>(ctx, 0);
    filled = filled < 0 ? 0 : filled;
    // This is the last grid index, not a count: 7 for the basic grid and 9 with both characters
    // unlocked. Random draws pick a cell and then look up its id, so they stay within the grid in
    // use.
    const int32_t max =
        7 + (unlocked(rdram, ctx, is_roostel_unlocked) ? 1 : 0) + (unlocked(rdram, ctx, is_tt_unlocked) ? 1 : 0);
    const auto slot_of = [rdram](int32_t k) {
        return recomp::read_s8(rdram, menu_character_slots + static_cast<uint32_t>(k));
    };
    // Only the slots before `end` are compared, because the later ones may still hold ids from an
    // earlier selection.
    const auto held_before = [&](int32_t id, int32_t end) {
        for (int32_t k = 0; k < end; ++k) {
            if (slot_of(k) == id) {
                return true;
            }
        }
        return false;
    };
    const int32_t slots = static_cast<int32_t>(character_slot_count);
    // When the players already fill all slots there is no room left, and the fixed character is
    // dropped rather than written past the end.
    if (filled < slots && !held_before(host_character, filled)) {
        recomp::write_s8(rdram, menu_character_slots + static_cast<uint32_t>(filled++), host_character);
    }
    for (int32_t k = filled; k < slots; ++k) {
        // Drawing again only helps while the grid still has an id no slot holds; a grid
        // with fewer distinct ids than slots keeps the drawn id instead of never ending.
        bool spare = false;
        for (int32_t index = 0; index <= max && !spare; ++index) {
            spare = !held_before(character_at(rdram, index), k);
        }
        int32_t id = 0;
        do {
            id = character_at(rdram, recomp::call<int32_t>(rand_range, rdram, ctx, 0, max));
        } while (spare && held_before(id, k));
        recomp::write_s8(rdram, menu_character_slots + static_cast<uint32_t>(k), static_cast<int8_t>(id));
    }
}

// (frame delta): also run by the game select and the file select to finish the fades.
RECOMP_FUNC void charselect_music_channels(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_music_channels", game::vram::charselect_music_channels);
    const int32_t delta = arg<int32_t>(ctx, 0);
    int32_t delay = recomp::read_s8(rdram, charselect_music_pending + slot::delay);
    if (delay > 0) {
        delay -= delta;
        recomp::write_s8(rdram, charselect_music_pending + slot::delay, static_cast<int8_t>(delay));
        // A character moves from pending to current to previous. The delay stays at or below 0
        // afterwards, so each request is promoted once.
        if (delay <= 0) {
            const int32_t previous = slot_character(rdram, charselect_music_previous);
            if (previous != no_character) {
                // A character still fading out is cut off here, as there is room for just one.
                // This must come before the new channels are switched on: going from one character
                // to another and quickly back makes the same character both the old previous and
                // the new current.
                channels_off(rdram, ctx, previous);
            }
            const int32_t current = slot_character(rdram, charselect_music_current);
            recomp::write_s8(rdram, charselect_music_previous + slot::character, static_cast<int8_t>(current));
            if (current != no_character) {
                // The volume moves along with the character, so the fade-out starts from the level
                // reached and not from full volume.
                recomp::write_s16(rdram, charselect_music_previous + slot::volume,
                                  static_cast<int16_t>(slot_volume(rdram, charselect_music_current)));
            }
            const int32_t next = slot_character(rdram, charselect_music_pending);
            recomp::write_s8(rdram, charselect_music_current + slot::character, static_cast<int8_t>(next));
            if (next != no_character) {
                recomp::write_s16(rdram, charselect_music_current + slot::volume,
                                  static_cast<int16_t>(slot_volume(rdram, charselect_music_pending)));
            }
            for_channels(rdram, next, [&](uint32_t c) { recomp::call(music_channel_on, rdram, ctx, c); });
        }
    }
    const int32_t current = slot_character(rdram, charselect_music_current);
    if (current != no_character) {
        // Scaling by the delta keeps the fade's speed independent of the frame rate. From 0 with a
        // delta of 1 it takes 32 updates: 124 after 31, then 128, which is capped at 127.
        int32_t volume = slot_volume(rdram, charselect_music_current) + fade_step * delta;
        volume = volume > full_volume ? full_volume : volume;
        recomp::write_s16(rdram, charselect_music_current + slot::volume, static_cast<int16_t>(volume));
        channels_fade(rdram, ctx, current, volume);
    }
    const int32_t previous = slot_character(rdram, charselect_music_previous);
    if (previous != no_character) {
        const int32_t volume = slot_volume(rdram, charselect_music_previous) - fade_step * delta;
        recomp::write_s16(rdram, charselect_music_previous + slot::volume, static_cast<int16_t>(volume));
        // Both slots can hold one character, for instance when a cursor leaves a cell and returns
        // before the delay ends. The channels then belong to the current slot, so the previous one
        // just counts down without touching them.
        if (previous != current) {
            if (volume < 0) {
                channels_off(rdram, ctx, previous);
            } else {
                channels_fade(rdram, ctx, previous, volume);
            }
        }
        // Falling below 0 empties the slot, so the channels are switched off once. From 127 with a
        // delta of 1 that happens on the 32nd update.
        if (volume < 0) {
            recomp::write_s8(rdram, charselect_music_previous + slot::character, no_character);
        }
    }
}

// The title with its shadow, and the ready text once every joined player has picked.
RECOMP_FUNC void charselect_render_text(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_render_text", game::vram::charselect_render_text);
    const int32_t timer = s32(rdram, menu_choice_timer);
    if (timer <= -drawn_within || timer >= drawn_within) {
        return;
    }
    const uint32_t title = game::menus::menu_text(rdram, title_text);
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    // The half-transparent black copy is drawn first, one pixel right and three down, so that the
    // white title covers it.
    recomp::call(draw_text, rdram, ctx, menu_dlist, 161, 35, title, align_centre);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 32, title, align_centre);
    const int32_t picked = s32(rdram, charselect_picked_count);
    // Once the last player has left, both counts are 0 and equal while the title is still drawn;
    // the second test keeps the ready text away then.
    if (picked == s32(rdram, menu_player_count) && picked > 0) {
        const int32_t y = game::menus::pal_console(rdram) ? ready_y_pal : ready_y;
        recomp::call(draw_text, rdram, ctx, menu_dlist, 160, y, charselect_ready_text, align_centre);
    }
    recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
    recomp::call(cam_set_fov, rdram, ctx, 40.0f);
}

// Resets the return mode, so a caller that needs the mode must read it first, and charselect_prev
// has to set it again before a later visit that should not use mode 0. The free timer is 0 while
// the font is unloaded and 2 afterwards; keep that order.
RECOMP_FUNC void charselect_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_free", game::vram::charselect_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, recomp::read_u32(rdram, charselect_asset_group));
    recomp::call(mempool_free_timer, rdram, ctx, 0);
    recomp::call(unload_font, rdram, ctx, 2);
    recomp::call(mempool_free_timer, rdram, ctx, 2);
    put(rdram, charselect_return_mode, 0);
}
