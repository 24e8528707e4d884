// The frame of the hub characters' dialogue menus: dialogue box 1 prepared each frame,
// the menu of the dialogue kind run, the finish and close handshake with the object
// that talks, and the option list the menus share (options drawn one under another, a
// cursor moved with the stick, the highlighted option's value).
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_s8;
using recomp::read_u32;
using recomp::set_result;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;
using namespace game::data::menus;

namespace {

constexpr int32_t dialogue_box = 1;
// Passed in place of an x coordinate to centre the text in the box.
constexpr int32_t centred = -0x8000;
constexpr int32_t cursor_sound = 178;

enum Kind : int32_t { guide = 0, time_trial = 2, challenge_box = 3, trophy_cabinet = 4, race_defeat = 5 };
// Kind 1 has no menu of its own but lies within this range, so it has a done flag and takes part
// in the finish handshake.
constexpr int32_t kind_count = 6;

uint32_t done_flag(int32_t kind) { return npc_dialogue_done + static_cast<uint32_t>(kind); }

// An unknown kind gives a null pointer, which `npc_dialogue_loop` turns into a result of 0 after
// the box has been set up.
recomp_func_ptr menu_of(int32_t kind) {
    switch (kind) {
    case guide:
        return dav_menu_loop;
    case time_trial:
        return tt_menu_loop;
    case challenge_box:
        return dialogue_challenge_loop;
    case trophy_cabinet:
        return trophy_race_cabinet_menu_loop;
    case race_defeat:
        return dialogue_race_defeat;
    default:
        return nullptr;
    }
}

} // namespace

// Runs one frame of a dialogue kind and returns what its menu returns. A result of 0 can also mean
// that the menu didn't run, because text is still showing, a finish is pending or the kind has no
// menu.
RECOMP_FUNC void npc_dialogue_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("npc_dialogue_loop", game::vram::npc_dialogue_loop);
    const int32_t kind = arg<int32_t>(ctx, 0);
    // Only kinds 0-5 have a done flag; the bytes after them belong to other state.
    if (kind >= 0 && kind < kind_count) {
        // Re-arms `dialogue_npc_finish` for this kind. It comes before the early return, so frames
        // spent waiting for the text box re-arm it as well.
        write_u8(rdram, done_flag(kind), 0);
    }
    // The menus wait while the character speaks; the challenge box is the text box's own.
    if ((kind != challenge_box && recomp::call<int32_t>(textbox_visible, rdram, ctx) != 0) ||
        read_s8(rdram, npc_dialogue_finished) != 0) {
        // A raised finish flag also stops the menu here until `dialogue_try_close` lowers it, so a
        // finished dialogue can't take more input before its box is closed.
        set_result(ctx, int32_t{0});
        return;
    }
    if (kind != challenge_box) {
        recomp::call(set_pause_lockout_timer, rdram, ctx, 1);
    }
    recomp::call(update_controller_sticks, rdram, ctx);
    recomp::call(dialogue_clear, rdram, ctx, dialogue_box);
    recomp::call(open_dialogue_box, rdram, ctx, dialogue_box);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, dialogue_box, 0, 0, 0, 128);
    recomp::call(func_8001F450, rdram, ctx);
    // The box is cleared, opened and coloured before the menu is called, so a menu can add its
    // text straight away.
    const recomp_func_ptr menu = menu_of(kind);
    set_result(ctx, menu == nullptr ? int32_t{0} : recomp::call<int32_t>(menu, rdram, ctx));
}

// Asks for the dialogue to be closed, once per conversation. The kind's done flag makes repeated
// calls do nothing until `npc_dialogue_loop` runs for that kind again. Without it, an object
// calling this every frame would raise the finish again after each close.
RECOMP_FUNC void dialogue_npc_finish(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_npc_finish", game::vram::dialogue_npc_finish);
    const int32_t kind = arg<int32_t>(ctx, 0);
    if (kind < 0 || kind >= kind_count || read_s8(rdram, done_flag(kind)) != 0) {
        return;
    }
    // The next conversation starts on the first page and option. The challenge box leaves the page
    // and the cursor as they are.
    if (kind != challenge_box) {
        write_s8(rdram, dialogue_page, 0);
        write_s8(rdram, dialogue_cursor, 0);
    }
    write_s8(rdram, npc_dialogue_finished, 1);
    write_u8(rdram, done_flag(kind), 1);
}

// The second half of the handshake: it acts only on a raised finish flag and lowers it, so the box
// is closed once per finish and calls at other times have no effect.
RECOMP_FUNC void dialogue_try_close(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_try_close", game::vram::dialogue_try_close);
    if (read_s8(rdram, npc_dialogue_finished) == 0) {
        return;
    }
    write_s8(rdram, npc_dialogue_finished, 0);
    recomp::call(dialogue_close, rdram, ctx, dialogue_box);
    recomp::call(reset_controller_sticks, rdram, ctx);
}

RECOMP_FUNC void set_option_text_colour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_option_text_colour", game::vram::set_option_text_colour);
    if (arg<int32_t>(ctx, 0) != 0) {
        recomp::call(set_current_text_colour, rdram, ctx, dialogue_box, 207, 207, 207, 90, 255);
    } else {
        // A dimmed option first gets the normal colour and then the same colour with 120 in place
        // of 255 as the last value, so the later call decides.
        recomp::call(set_current_text_colour, rdram, ctx, dialogue_box, 0, 0, 127, 90, 255);
        if (read_s8(rdram, dialogue_option_dimmed) != 0) {
            recomp::call(set_current_text_colour, rdram, ctx, dialogue_box, 0, 0, 127, 90, 120);
        }
    }
    // The dimming lasts for a single option. It is cleared after a highlighted option too,
    // although that one ignores it, so it can't carry over to the next option.
    write_s8(rdram, dialogue_option_dimmed, 0);
}

RECOMP_FUNC void render_dialogue_option(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_dialogue_option", game::vram::render_dialogue_option);
    const auto [text, line_height, value] = recomp::params<uint32_t, int32_t, int32_t>(rdram, ctx);
    // The number of options drawn so far doubles as this option's index. It must be 0 before a
    // list's first option, or the cursor would highlight the wrong one.
    const int8_t count = read_s8(rdram, dialogue_option_count);
    const bool highlighted = read_s8(rdram, dialogue_cursor) == count;
    recomp::call(set_option_text_colour, rdram, ctx, highlighted ? 1 : 0);
    if (highlighted) {
        // Saved as a signed byte, so only values from -128 to 127 survive. If the cursor matches
        // no option, the previous value stays.
        write_s8(rdram, dialogue_option_value, static_cast<int8_t>(value));
    }
    const int8_t y = read_s8(rdram, dialogue_option_y);
    recomp::call(render_dialogue_text, rdram, ctx, dialogue_box, centred, int32_t{y}, text, 1, 4);
    // The next option's height is also a signed byte, so the list has to stay within 127: a height
    // of 120 plus a line of 16 would be stored as -120.
    write_s8(rdram, dialogue_option_y, static_cast<int8_t>(y + line_height));
    write_s8(rdram, dialogue_option_count, static_cast<int8_t>(count + 1));
}

// Moves the cursor within the options counted so far, so it belongs after the list's last
// `render_dialogue_option` call. The value saved during drawing then belongs to the cursor before
// this move.
RECOMP_FUNC void handle_menu_joystick_input(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("handle_menu_joystick_input", game::vram::handle_menu_joystick_input);
    const int8_t direction = read_s8(rdram, menu_stick_step_y);
    int32_t cursor = read_s8(rdram, dialogue_cursor);
    if (direction != 0) {
        // A negative step means down, toward higher option indexes.
        cursor += direction < 0 ? 1 : -1;
        recomp::call(sound_play, rdram, ctx, cursor_sound, 0);
    }
    const int32_t count = read_s8(rdram, dialogue_option_count);
    // Wraps at both ends: with three options, up from 0 gives 2 and down from 2 gives 0. The upper
    // check also catches a cursor left over from a longer list, so 4 becomes 0 even without stick
    // movement.
    if (cursor < 0) {
        cursor = count - 1;
    }
    if (cursor >= count) {
        cursor = 0;
    }
    write_s8(rdram, dialogue_cursor, static_cast<int8_t>(cursor));
}

RECOMP_FUNC void set_next_dav_challenge_menu(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_next_dav_challenge_menu", game::vram::set_next_dav_challenge_menu);
    write_s8(rdram, guide_next_challenge, static_cast<int8_t>(arg<uint32_t>(ctx, 0)));
}

// Changes the page only when the current page, not the cursor, equals the first argument. Calls in
// a row can chain: on page 2, (2, 5) followed by (5, 7) ends on page 7.
RECOMP_FUNC void set_menu_id_if_option_equal(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_menu_id_if_option_equal", game::vram::set_menu_id_if_option_equal);
    const auto [expected, next] = recomp::params<int32_t, int32_t>(rdram, ctx);
    if (read_s8(rdram, dialogue_page) == expected) {
        write_s8(rdram, dialogue_page, static_cast<int8_t>(next));
    }
}

RECOMP_FUNC void func_8009D324(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("func_8009D324", game::vram::func_8009D324);
    write_u8(rdram, dialogue_unused_byte, 0);
}

RECOMP_FUNC void dialogue_open_stub(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("dialogue_open_stub", game::vram::dialogue_open_stub);
}

RECOMP_FUNC void dialogue_close_stub(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("dialogue_close_stub", game::vram::dialogue_close_stub);
}

RECOMP_FUNC void dialogue_ortho(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_ortho", game::vram::dialogue_ortho);
    const auto [box, dl, mtx, vtx] = recomp::params<uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    (void)box;
    // The menu drawing routines write through these shared pointers, so the caller's positions are
    // loaded into them first. They are copied back at the end, or the caller would overwrite the
    // commands added here.
    write_u32(rdram, menu_dlist, read_u32(rdram, dl));
    write_u32(rdram, menu_matrix, read_u32(rdram, mtx));
    write_u32(rdram, menu_vertices, read_u32(rdram, vtx));
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    // The status is drawn only while its flag is set and its own page is open, and after the
    // projection has been set up.
    if (read_s8(rdram, tt_status_shown) != 0 && read_s8(rdram, dialogue_page) == tt_status_page) {
        recomp::call(dialogue_tt_gamestatus, rdram, ctx);
    }
    write_u32(rdram, dl, read_u32(rdram, menu_dlist));
    write_u32(rdram, mtx, read_u32(rdram, menu_matrix));
    write_u32(rdram, vtx, read_u32(rdram, menu_vertices));
    // The result is a floating-point constant, so a caller must read it as a float and not as an
    // integer.
    set_result(ctx, 1.0f);
}
