// The controller-pak menu, the last stage of the boot screen: a pak message until it is
// dismissed, or the 16 notes of controller 1's pak with their sizes, any of this game's
// or another game's notes deleted after a yes/no question. Leaving goes on to the logos
// with the menu background level loaded.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

using game::menus::menu_text;

// `menu_selection` runs from -1 for the heading, through 0 to 15 for the notes, to 16 for the exit
// line.
constexpr int32_t header_row = -1;
constexpr int32_t exit_row = 16;
constexpr int32_t last_note = 15;
// Larger than `drawn_below`, so the screen stops being drawn before the menu is freed.
constexpr int32_t leave_after = 35;
constexpr int32_t drawn_below = 20;
// Values of `menu_option_count` while the question is open; 0 means that there is no question.
constexpr int32_t answer_yes = 1;
constexpr int32_t answer_no = 2;
// Counted in frames, not in delta units. Each frame draws before it counts down, so the waiting
// message is on screen for three frames before the deletion begins.
constexpr int32_t delete_wait = 3;
constexpr int32_t logos_menu = 1;
constexpr int32_t menu_background_level = 21;
// A single dialogue box serves the heading, each row and the question. Each use sets it up and
// draws it before the next one begins.
constexpr int32_t box = 6;
constexpr int32_t centred = -0x8000;
constexpr int32_t text_centred = 12;
constexpr int32_t align_centre = 4;
constexpr int32_t align_left = 0;

// Filled in by the input handlers so that the loop can play one sound at the end, even when a step
// sets more than one flag.
struct Flags {
    bool back = false, chosen = false, move = false;
};

int32_t read(const uint8_t* rdram, uint32_t address) { return recomp::read_s32(rdram, address); }
void write(uint8_t* rdram, uint32_t address, int32_t value) { recomp::write_s32(rdram, address, value); }

void leave(uint8_t* rdram, recomp_context* ctx, Flags& flags) {
    flags.back = true;
    // Any timer other than 0 makes the loop ignore input and count toward leaving, so this starts
    // the fade just once.
    write(rdram, menu_choice_timer, 1);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
}

bool deletable(const uint8_t* rdram, int32_t note) {
    const uint8_t type = recomp::read_u8(rdram, pak_file_types + static_cast<uint32_t>(note));
    // Other types are refused, and `browse_input` answers with the back sound instead of opening
    // the question.
    return type >= 3 && type <= 6;
}

// The message on show: A or START rescans; the menu leaves once nothing is left to show.
// A damaged pak's message is dismissed like the others (the rescan raises it again while
// the pak stays damaged), so a damaged pak never locks the game at boot.
void message_input(uint8_t* rdram, recomp_context* ctx, uint32_t buttons, Flags& flags) {
    if ((buttons & buttons_a_or_start) == 0) {
        return;
    }
    recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
    // A result of 0 removes the message, and if the menu was requested the note list appears in
    // the next frame. Otherwise the pak is checked a second way, and a 0 there withdraws the
    // request for the menu.
    if (recomp::call<int32_t>(func_80087F14, rdram, ctx, menu_option_cursor, 0) == 0) {
        write(rdram, pak_error_message, 0);
    } else if (recomp::call<int32_t>(check_for_controller_pak_errors, rdram, ctx) == 0) {
        write(rdram, pak_menu_requested, 0);
    }
    // Both values must be 0 to leave. While either is set, there is still a message or a list to
    // show.
    if (read(rdram, pak_error_message) == 0 && read(rdram, pak_menu_requested) == 0) {
        leave(rdram, ctx, flags);
    }
}

void browse_input(uint8_t* rdram, recomp_context* ctx, uint32_t buttons, int32_t y, Flags& flags) {
    int32_t row = read(rdram, menu_selection);
    const bool choose = (buttons & buttons_a_or_start) != 0;
    if ((buttons & button_b) != 0) {
        leave(rdram, ctx, flags);
        return;
    }
    if (row == exit_row) {
        if (choose) {
            leave(rdram, ctx, flags);
        } else if (y > 0) {
            // The list's scroll position needs no change here, because reaching the exit line has
            // already scrolled it to the last notes.
            write(rdram, menu_selection, last_note);
            flags.move = true;
        }
        return;
    }
    if (row == header_row) {
        if (y < 0) {
            write(rdram, menu_selection, 0);
            flags.move = true;
        }
        return;
    }
    if (choose) {
        if (deletable(rdram, row)) {
            // The countdown must be 0, or the loop would go straight to `delete_countdown` and
            // skip the question. The answer starts on no, so pressing A twice by accident deletes
            // nothing.
            write(rdram, pak_delete_countdown, 0);
            write(rdram, menu_option_count, answer_no);
            flags.chosen = true;
        } else {
            flags.back = true;
        }
    } else if (y > 0) {
        // Moving up stops at note 0 and doesn't go on to the heading row.
        if (row > 0) {
            --row;
            flags.move = true;
        }
    } else if (y < 0) {
        // From note 15 this gives 16, the exit line.
        ++row;
        flags.move = true;
    }
    write(rdram, menu_selection, row);
    const int32_t rows = read(rdram, pak_menu_rows);
    int32_t first = read(rdram, menu_aux);
    // Scrolls just far enough to keep the selected row visible. With 8 rows and a first note of 7,
    // moving to the exit line gives 16 - 8 + 1 = 9, and the limit below brings that back to 8, so
    // notes 8 to 15 stay on show.
    if (row >= first + rows) {
        first = row - rows + 1;
    }
    if (row < first) {
        first = row;
    }
    first = std::min(first, static_cast<int32_t>(pak_notes) - rows);
    // The lower limit matters when more rows fit than there are notes, which would make the first
    // note negative.
    write(rdram, menu_aux, std::max(first, 0));
}

void confirm_input(uint8_t* rdram, uint32_t buttons, int32_t y, Flags& flags) {
    const int32_t answer = read(rdram, menu_option_count);
    if ((buttons & button_b) != 0) {
        flags.back = true;
        write(rdram, menu_option_count, 0);
    } else if ((buttons & buttons_a_or_start) != 0) {
        if (answer == answer_yes) {
            // The answer is left in place, since the loop needs it to be nonzero to reach
            // `delete_countdown` in the following frames.
            write(rdram, pak_delete_countdown, delete_wait);
        } else {
            flags.back = true;
            write(rdram, menu_option_count, 0);
        }
    } else if (y > 0 && answer == answer_no) {
        write(rdram, menu_option_count, answer_yes);
        flags.move = true;
    } else if (y < 0 && answer == answer_yes) {
        write(rdram, menu_option_count, answer_no);
        flags.move = true;
    }
}

void delete_countdown(uint8_t* rdram, recomp_context* ctx, int32_t x, Flags& flags) {
    // Goes 3, 2, 1, 0, one step per frame, and the deletion runs on reaching 0.
    const int32_t left = read(rdram, pak_delete_countdown) - 1;
    write(rdram, pak_delete_countdown, left);
    if (left != 0) {
        return;
    }
    const int32_t status =
        recomp::call<int32_t>(delete_file, rdram, ctx, read(rdram, menu_option_cursor), read(rdram, menu_selection));
    if (status == 0) {
        flags.chosen = true;
        // The notes are read again after a deletion, so the list doesn't show the old contents. If
        // that fails, or the deletion itself failed, the menu is left.
        if (recomp::call<int32_t>(func_80087F14, rdram, ctx, menu_option_cursor, x) != 0) {
            leave(rdram, ctx, flags);
        }
    } else {
        leave(rdram, ctx, flags);
    }
    // Closes the question after success and failure alike. The countdown is already 0, so a menu
    // that stays open returns to browsing.
    write(rdram, menu_option_count, 0);
}

void box_geometry(uint8_t* rdram, recomp_context* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    recomp::call(dialogue_clear, rdram, ctx, box);
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, box, x1, y1, x2, y2);
}

void box_background(uint8_t* rdram, recomp_context* ctx, int32_t r, int32_t g, int32_t b, int32_t a) {
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, box, r, g, b, a);
}

void box_text_colour(uint8_t* rdram, recomp_context* ctx, int32_t r, int32_t g, int32_t b, int32_t a) {
    recomp::call(set_current_text_colour, rdram, ctx, box, r, g, b, a, 255);
}

void box_line(uint8_t* rdram, recomp_context* ctx, int32_t x, int32_t y, uint32_t text, int32_t number,
              int32_t alignment) {
    recomp::call(render_dialogue_text, rdram, ctx, box, x, y, text, number, alignment);
}

void draw_box(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, box);
}

// `y` is both input and output: it moves on by 16 per row, 14 for the box and 2 for the gap, and
// the caller places the arrow or the exit line where it ends. With 7 rows it goes from 82 to 210,
// as the column headings take a row too.
void draw_rows(uint8_t* rdram, recomp_context* ctx, int32_t pulse, int32_t& y) {
    const int32_t rows = read(rdram, pak_menu_rows);
    const int32_t first = read(rdram, menu_aux);
    const int32_t row = read(rdram, menu_selection);
    for (int32_t r = -1; r < rows; ++r) {
        box_geometry(rdram, ctx, 28, y, 292, y + 14);
        if (r < 0) {
            box_background(rdram, ctx, 224, 48, 48, 224);
            box_text_colour(rdram, ctx, 224, 224, 48, 255);
            box_line(rdram, ctx, 26, 2, menu_text(rdram, 115), 0, align_centre);
            box_line(rdram, ctx, 56, 2, menu_text(rdram, 116), 0, align_left);
            box_line(rdram, ctx, 240, 2, menu_text(rdram, 117), 0, align_centre);
        } else {
            const int32_t note = first + r;
            // Compares note numbers and not screen rows, so the highlight stays on its note while
            // the list scrolls.
            if (note == row) {
                box_background(rdram, ctx, 255, 255, 255, 128 + pulse / 2);
            } else {
                box_background(rdram, ctx, 224, 224, 48, 224);
            }
            box_text_colour(rdram, ctx, 16, 16, 160, 255);
            const auto n = static_cast<uint32_t>(note);
            // Notes are counted from 0 inside and shown from 1.
            box_line(rdram, ctx, 26, 2, pak_note_format, note + 1, align_centre);
            box_line(rdram, ctx, 56, 2, recomp::read_u32(rdram, pak_file_strings + 4 * n), 0, align_left);
            box_line(rdram, ctx, 240, 2, pak_note_format, read(rdram, pak_file_pages + 4 * n), align_centre);
        }
        // Kerning is on only while the row is drawn and is switched off again so that later text
        // isn't affected.
        recomp::call(set_kerning, rdram, ctx, 1);
        draw_box(rdram, ctx);
        recomp::call(set_kerning, rdram, ctx, 0);
        y += 16;
    }
}

void draw_confirmation(uint8_t* rdram, recomp_context* ctx, int32_t pulse) {
    const int32_t b = game::menus::pal_console(rdram) ? 134 : 120;
    const int32_t answer = read(rdram, menu_option_count);
    const int32_t number = read(rdram, menu_selection) + 1;
    box_geometry(rdram, ctx, 76, b - 28, 244, b + 28);
    recomp::call(set_dialogue_font, rdram, ctx, box, 0);
    box_background(rdram, ctx, 0, 0, 0, 160);
    box_text_colour(rdram, ctx, 255, 0, 255, 64);
    box_line(rdram, ctx, centred, 4, menu_text(rdram, 111), number, align_centre);
    box_text_colour(rdram, ctx, 255, 255, 255, answer == answer_yes ? pulse : 0);
    box_line(rdram, ctx, centred, 24, menu_text(rdram, 112), number, align_centre);
    box_text_colour(rdram, ctx, 255, 255, 255, answer == answer_no ? pulse : 0);
    box_line(rdram, ctx, centred, 40, menu_text(rdram, 113), number, align_centre);
    draw_box(rdram, ctx);
}

} // namespace

// (frame delta) -> 0.
RECOMP_FUNC void menu_controller_pak_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_controller_pak_loop", game::vram::menu_controller_pak_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    // Keeps the counter within 0 to 63 for the pulse and the blinking arrow: 63 plus a delta of 2
    // gives 1.
    write(rdram, menu_flash_counter, (read(rdram, menu_flash_counter) + delta) & 63);
    Flags flags;
    const int32_t timer = read(rdram, menu_choice_timer);
    // Drawing comes before the input, so each frame shows the state left by the one before.
    if (timer < drawn_below) {
        recomp::call(pakmenu_render, rdram, ctx, delta);
    }
    if (timer != 0) {
        write(rdram, menu_choice_timer, timer + delta);
        // Starting from 1 with a delta of 2, the timer reaches 37 before this holds. The menu's
        // memory is released first, then the next menu is started and its background level loaded.
        if (timer + delta > leave_after) {
            recomp::call(pakmenu_free, rdram, ctx);
            recomp::call(menu_init, rdram, ctx, logos_menu);
            recomp::call(load_level_for_menu, rdram, ctx, menu_background_level, -1, 0);
        }
        set_result(ctx, 0);
        return;
    }
    uint32_t buttons = 0;
    int32_t x = 0;
    int32_t y = 0;
    // The controllers are merged: a button counts from whichever player presses it, and opposite
    // stick steps cancel out.
    for (uint32_t p = 0; p < menu_players; ++p) {
        buttons |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
        x += recomp::read_s8(rdram, menu_stick_step_x + p);
        y += recomp::read_s8(rdram, menu_stick_step_y + p);
    }
    // The order sets the priority: a message hides everything else, then comes browsing while no
    // question is open, then the question, and last the countdown after a yes.
    if (read(rdram, pak_error_message) != 0) {
        message_input(rdram, ctx, buttons, flags);
    } else if (read(rdram, menu_option_count) == 0) {
        browse_input(rdram, ctx, buttons, y, flags);
    } else if (read(rdram, pak_delete_countdown) == 0) {
        confirm_input(rdram, buttons, y, flags);
    } else {
        delete_countdown(rdram, ctx, x, flags);
    }
    // The back sound wins over the others. When a deletion succeeds but reading the notes again
    // fails, both `chosen` and `back` are set and only the back sound plays.
    if (flags.back) {
        recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
    } else if (flags.chosen) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
    } else if (flags.move) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    }
    set_result(ctx, 0);
}

// (frame delta, unused).
RECOMP_FUNC void pakmenu_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("pakmenu_render", game::vram::pakmenu_render);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    const int32_t pulse = game::menus::highlight_pulse(rdram);
    // A message replaces the whole list, so nothing else is drawn with it.
    if (read(rdram, pak_error_message) != 0) {
        recomp::call(draw_menu_elements, rdram, ctx, 1, pak_error_items, 1.0f);
        return;
    }
    if (read(rdram, pak_menu_requested) == 0) {
        return;
    }
    const uint32_t title = menu_text(rdram, 35);
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 161, 33, title, text_centred);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 30, title, text_centred);

    const int32_t row = read(rdram, menu_selection);
    box_geometry(rdram, ctx, 58, 48, 262, 78);
    if (row == header_row) {
        box_background(rdram, ctx, 255, 255, 255, 128 + pulse / 2);
    } else {
        box_background(rdram, ctx, 96, 192, 92, 224);
    }
    recomp::call(set_dialogue_font, rdram, ctx, box, 0);
    box_text_colour(rdram, ctx, 255, 255, 255, 0);
    recomp::call(set_current_text_background_colour, rdram, ctx, box, 0, 0, 0, 0);
    box_line(rdram, ctx, centred, 2, menu_text(rdram, 86 + read(rdram, menu_option_cursor)), 1, align_centre);
    box_line(rdram, ctx, centred, 16, menu_text(rdram, 114), read(rdram, pak_free_pages), align_centre);
    draw_box(rdram, ctx);
    recomp::call(set_dialogue_font, rdram, ctx, box, 1);

    // Four lines below the heading box, which ends at 78.
    int32_t y = 48 + 34;
    draw_rows(rdram, ctx, pulse, y);
    // While there are notes below the visible ones, an arrow takes the place of the exit line.
    // With 8 rows it shows for first notes 0 to 7, and the exit line appears at 8.
    if (read(rdram, menu_aux) < static_cast<int32_t>(pak_notes) - read(rdram, pak_menu_rows)) {
        // Bit 3 of the counter is on for 8 counts and off for 8, which makes the arrow blink.
        if ((read(rdram, menu_flash_counter) & 8) != 0) {
            recomp::call(texrect_draw, rdram, ctx, menu_dlist, menu_arrow_down, 160, y + 8, 255, 255, 255, 255);
            recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
        }
    } else {
        recomp::call(set_text_font, rdram, ctx, 0);
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, row == exit_row ? pulse : 0, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, centred, y, menu_text(rdram, 51), align_centre);
    }
    const int32_t countdown = read(rdram, pak_delete_countdown);
    // Once yes is chosen the question gives way to the waiting message, although the answer is
    // still stored.
    if (read(rdram, menu_option_count) != 0 && countdown == 0) {
        draw_confirmation(rdram, ctx, pulse);
    }
    if (countdown != 0) {
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
        recomp::call(set_text_font, rdram, ctx, 2);
        recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 128, menu_text(rdram, 124), text_centred);
    }
}

RECOMP_FUNC void pakmenu_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("pakmenu_free", game::vram::pakmenu_free);
    recomp::call(menu_asset_free, rdram, ctx, pak_menu_asset);
    // Frees the block that the first entry of the string table points to, so that entry must hold
    // the start of an allocation when the menu is left.
    recomp::call(mempool_free, rdram, ctx, recomp::read_u32(rdram, pak_file_strings));
    recomp::call(unload_font, rdram, ctx, 2);
    recomp::call(rumble_enable, rdram, ctx, 1);
}
