// The magic codes (MenuId 10): a word entered on a letter grid and matched against the
// game's code table, clearing every code, and the way to the code list (MenuId 11),
// which switches the entered codes on and off under their exclusive groups. All four
// players steer: pressed buttons are ORed, stick steps summed.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

namespace code_entry = game::records::magic_code_entry;
using game::menus::menu_text;

// The first three constants share menu_item_cursor with the row numbers 0 to 3, so one field is
// both the highlighted row and the screen's state. A new row would collide with 4.
constexpr int16_t state_message = 4;
constexpr int16_t state_letters = 5;
constexpr int16_t state_cleared = 6;
constexpr int32_t row_enter = 0;
constexpr int32_t row_clear = 1;
constexpr int32_t row_list = 2;
constexpr int32_t row_back = 3;
// These answers live in menu_option_count while the question about clearing is open; 0 there means
// no question is open.
constexpr int32_t answer_yes = 1;
constexpr int32_t answer_no = 2;
constexpr int16_t grid_rows = 4;
constexpr int16_t grid_columns = 7;
constexpr int16_t delete_column = 5;
constexpr int16_t end_column = 6;
// With its closing zero, a word of 19 letters fills the 20 bytes of the entry.
constexpr int16_t most_letters = 19;
constexpr int32_t message_frames = 240;
// Drawing stops once the timer reaches 20 either way, while the screen is released only at 31, so
// nothing is drawn with the font once it is unloaded.
constexpr int32_t drawn_above = -20;
constexpr int32_t drawn_below = 20;
constexpr int32_t leave_after = 31;
constexpr uint32_t button_a = 0x8000;
constexpr uint32_t button_start = 0x1000;
constexpr int32_t sound_letter_deleted = 174;
constexpr uint32_t credits_code = 0x400;
constexpr uint32_t kept_unlocks = 0x3;
constexpr uint32_t rom_sum_code = 0x10000000;
constexpr int32_t credits_menu = 25;
constexpr int32_t options_menu = 12;
constexpr int32_t code_list_menu = 11;
constexpr int32_t magic_codes_menu = 10;
constexpr int32_t list_asset = 63;
constexpr int32_t message_box = 7;
constexpr int32_t confirm_box = 6;
constexpr int32_t centred = -0x8000;
constexpr int32_t text_centred = 12;
constexpr int32_t align_left = 0;
constexpr int32_t align_centre = 4;

// The summed range of the ROM, in chunks through one pool buffer.
constexpr uint32_t rom_sum_start = 0x1000;
// Not a multiple of the chunk size: 591 chunks of 0x5000 bytes leave a last one of 0xFD0.
constexpr uint32_t rom_sum_length = 0xB8BFD0;
constexpr uint32_t rom_sum_chunk = 0x5000;
constexpr uint32_t rom_sum_colour = 0xFF;

// Texts of the grid's last two positions and of the sum, which the game keeps beside
// its code.
constexpr const char* grid_delete_text = "DEL";
constexpr const char* grid_end_text = "OK";
constexpr const char* rom_sum_format = "%08X %08X";

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }
int16_t s16(const uint8_t* rdram, uint32_t at) { return recomp::read_s16(rdram, at); }
void put16(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s16(rdram, at, static_cast<int16_t>(value)); }
uint32_t u32(const uint8_t* rdram, uint32_t at) { return recomp::read_u32(rdram, at); }

// The bit of code i, as the console's shift gives it (the count is the game's data).
uint32_t code_bit(uint32_t i) { return static_cast<uint32_t>(mips::sll32(1, i)); }

// Address of field `field` of the table's entry i.
uint32_t code_text(const uint8_t* rdram, uint32_t i, uint32_t field) {
    const uint32_t table = u32(rdram, magic_code_table);
    // The halfword read is an offset from the start of the table, not an address, so the table's
    // address is added to it.
    return table + recomp::read_u16(rdram, table + code_entry::first + code_entry::size * i + field);
}

// A string of the host's put on a console frame for the call of `draw`.
template <typename Draw> void with_console_string(uint8_t* rdram, recomp_context* ctx, const char* text, Draw draw) {
    uint32_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    // The frame lasts only as long as this function, so `draw` must not hand the address to
    // anything that reads it later. The extra byte holds the closing zero, which the copy loop
    // reaches with k == length.
    const recomp::StackFrame frame(ctx, length + 1);
    for (uint32_t k = 0; k <= length; ++k) {
        recomp::write_u8(rdram, frame.address(k), static_cast<uint8_t>(text[k]));
    }
    draw(frame.address());
}

using Input = game::menus::PlayersInput;

Input read_input(uint8_t* rdram, recomp_context* ctx) {
    // A running transition blocks input as well, so a choice already made cannot be repeated or
    // changed while the screen goes away. The loops reset menu_input_delay after this read, so a
    // delay set beforehand costs one frame of input.
    if (s32(rdram, menu_input_delay) != 0 || s32(rdram, menu_choice_timer) != 0) {
        return {};
    }
    return game::menus::read_players_input(rdram, ctx);
}

bool drawn(const uint8_t* rdram) {
    const int32_t timer = s32(rdram, menu_choice_timer);
    return timer > drawn_above && timer < drawn_below;
}

// The sounds of one frame: at most one of back, chosen and move, in that precedence.
struct Sounds {
    bool back = false, chosen = false, move = false;
    void play(uint8_t* rdram, recomp_context* ctx) const {
        // Handlers only raise flags and the loop plays the result once. Moving and entering a
        // letter in the same frame therefore gives the chosen sound alone. The letter deletion
        // sound is outside this scheme and can be heard together with one of these.
        const int32_t id = back ? sound_menu_back : (chosen ? sound_menu_chosen : (move ? sound_menu_move : 0));
        if (id != 0) {
            recomp::call(sound_play, rdram, ctx, id, 0);
        }
    }
};

// The closing zero at the start is enough to empty the word, as both the drawing and the matching
// stop there. The result of the last word is left alone.
void clear_entry(uint8_t* rdram) {
    put16(rdram, magic_entry_row, 0);
    put16(rdram, magic_entry_column, 0);
    put16(rdram, magic_entry_length, 0);
    recomp::write_u8(rdram, magic_entry_text, 0);
}

// The index of the code whose word is the entered one, or -1. The entered word is
// compared within its own 20 bytes.
int32_t matching_code(const uint8_t* rdram) {
    const uint32_t count = u32(rdram, magic_code_count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t word = code_text(rdram, i, code_entry::word);
        // A match needs the closing zeros to coincide too, so a mere beginning does not count:
        // "AB" against "ABC" fails at k = 2, where 0 meets 'C'. Stopping at the first difference
        // also keeps the read from running past the end of the table's word. If two entries had
        // the same word, the lower index would win.
        for (uint32_t k = 0; k < magic_entry_size; ++k) {
            const uint8_t entered = recomp::read_u8(rdram, magic_entry_text + k);
            if (entered != recomp::read_u8(rdram, word + k)) {
                break;
            }
            if (entered == 0) {
                return static_cast<int32_t>(i);
            }
        }
    }
    return -1;
}

void end_entry(uint8_t* rdram) {
    // Ending an empty word is a way out, not a wrong code: it returns to the first row without a
    // message.
    if (s16(rdram, magic_entry_length) == 0) {
        put16(rdram, menu_item_cursor, 0);
        return;
    }
    const int32_t code = matching_code(rdram);
    if (code >= 0) {
        const uint32_t bit = code_bit(static_cast<uint32_t>(code));
        // A matched code is both listed and switched on at once. The two masks are separate so
        // that the list can later switch a code off without losing it.
        recomp::write_u32(rdram, magic_code_unlocked, u32(rdram, magic_code_unlocked) | bit);
        recomp::write_u32(rdram, magic_code_flags, u32(rdram, magic_code_flags) | bit);
        // The result is stored as three times the index, and cheatmenu_render divides by 3 again,
        // so both places must change together. Code 5 is stored as 15. Any negative value means no
        // match.
        put16(rdram, magic_entry_result, 3 * code);
    } else {
        put16(rdram, magic_entry_result, -1);
    }
    put16(rdram, menu_item_cursor, state_message);
    put(rdram, menu_aux, message_frames);
}

void letter_entry(uint8_t* rdram, recomp_context* ctx, const Input& in, Sounds& sounds) {
    int32_t row = s16(rdram, magic_entry_row);
    int32_t column = s16(rdram, magic_entry_column);
    const int32_t was_row = row, was_column = column;
    // Both axes wrap: left from column 0 goes to column 6, and down from row 3 goes to row 0. A
    // negative y step means down.
    if (in.x < 0) {
        column = column == 0 ? grid_columns - 1 : column - 1;
    } else if (in.x > 0) {
        column = column == grid_columns - 1 ? 0 : column + 1;
    }
    if (in.y < 0) {
        row = row == grid_rows - 1 ? 0 : row + 1;
    } else if (in.y > 0) {
        row = row == 0 ? grid_rows - 1 : row - 1;
    }
    put16(rdram, magic_entry_row, row);
    put16(rdram, magic_entry_column, column);
    sounds.move = row != was_row || column != was_column;
    // The move has already been applied, so A pressed together with a stick step acts on the new
    // position, not on the one highlighted in the last drawn frame.
    const int32_t length = s16(rdram, magic_entry_length);
    bool erase = false;
    bool end = false;
    if ((in.buttons & button_a) != 0) {
        if (row == grid_rows - 1 && column == delete_column) {
            erase = true;
        } else if (row == grid_rows - 1 && column == end_column) {
            end = true;
        } else if (length < most_letters) {
            // Seven letters to a row: row 2, column 3 gives 'A' + 17, which is 'R'. The last row
            // holds 'V' to 'Z' in columns 0 to 4, and its two remaining positions were handled
            // above. draw_grid uses the same formula, so the letter shown is the letter entered.
            recomp::write_u8(rdram, magic_entry_text + static_cast<uint32_t>(length),
                             static_cast<uint8_t>('A' + grid_columns * row + column));
            // The word is kept closed after each letter because it is drawn while being typed. At
            // length 18 this zero lands on byte 19, the last of the entry.
            recomp::write_u8(rdram, magic_entry_text + static_cast<uint32_t>(length) + 1, 0);
            put16(rdram, magic_entry_length, length + 1);
            sounds.chosen = true;
        }
    }
    if ((in.buttons & button_b) != 0) {
        // The length is read again because A may have added a letter just above; A and B together
        // on a letter add it and then remove it. With nothing entered, B leaves the grid for the
        // first row.
        if (s16(rdram, magic_entry_length) > 0) {
            erase = true;
        } else {
            put16(rdram, menu_item_cursor, 0);
        }
    }
    if ((in.buttons & button_start) != 0) {
        end = true;
    }
    // Deleting comes before ending, so when both happen in one frame the shortened word is the one
    // matched. The sound plays even if there is nothing to delete; only the length is guarded
    // against going below zero.
    if (erase) {
        recomp::call(sound_play, rdram, ctx, sound_letter_deleted, 0);
        if (const int32_t now = s16(rdram, magic_entry_length); now > 0) {
            put16(rdram, magic_entry_length, now - 1);
            recomp::write_u8(rdram, magic_entry_text + static_cast<uint32_t>(now - 1), 0);
        }
    }
    if (end) {
        sounds.chosen = true;
        end_entry(rdram);
    }
}

void leave(uint8_t* rdram, recomp_context* ctx, bool forward, Sounds& sounds) {
    // The sign chooses the way out and the loop waits for the timer to reach 31 on that side:
    // positive leads to the code list, negative back. From here on read_input returns nothing,
    // since the timer is no longer 0.
    put(rdram, menu_choice_timer, forward ? 1 : -1);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    (forward ? sounds.chosen : sounds.back) = true;
}

void option_list(uint8_t* rdram, recomp_context* ctx, const Input& in, Sounds& sounds) {
    const bool choose = (in.buttons & buttons_a_or_start) != 0;
    // An open question takes all the input and returns early, so the rows beneath it cannot move
    // or be chosen meanwhile.
    const int32_t answer = s32(rdram, menu_option_count);
    if (answer != 0) {
        if (choose) {
            if (answer == answer_yes) {
                recomp::write_u32(rdram, magic_code_flags, 0);
                // The codes of bits 0 and 1 stay listed, though switched off like the rest:
                // unlocked 0x407 becomes 0x3, while the flags become 0.
                recomp::write_u32(rdram, magic_code_unlocked, u32(rdram, magic_code_unlocked) & kept_unlocks);
                put16(rdram, menu_item_cursor, state_cleared);
                put(rdram, menu_aux, message_frames);
                sounds.chosen = true;
            } else {
                sounds.back = true;
            }
            put(rdram, menu_option_count, 0);
        } else if ((in.buttons & button_b) != 0) {
            sounds.back = true;
            put(rdram, menu_option_count, 0);
        } else if (in.y < 0 && answer == answer_yes) {
            // The two answers do not wrap: down only leads from yes to no, and up only from no to
            // yes.
            put(rdram, menu_option_count, answer_no);
            sounds.move = true;
        } else if (in.y > 0 && answer == answer_no) {
            put(rdram, menu_option_count, answer_yes);
            sounds.move = true;
        }
        return;
    }
    int32_t row = s16(rdram, menu_item_cursor);
    // Unlike the letter grid, the rows stop at both ends.
    if (in.y < 0 && row < row_back) {
        ++row;
        sounds.move = true;
    } else if (in.y > 0 && row > row_enter) {
        --row;
        sounds.move = true;
    }
    // The row must be stored before the choice is handled, because entering a word replaces this
    // field with state_letters; storing it afterwards would undo that.
    put16(rdram, menu_item_cursor, row);
    if (choose) {
        switch (row) {
        case row_enter:
            clear_entry(rdram);
            put16(rdram, menu_item_cursor, state_letters);
            sounds.chosen = true;
            break;
        case row_clear:
            // The question opens on "no", so pressing A twice in a row clears nothing.
            put(rdram, menu_option_count, answer_no);
            sounds.chosen = true;
            break;
        case row_list:
            leave(rdram, ctx, true, sounds);
            break;
        default:
            leave(rdram, ctx, false, sounds);
            break;
        }
    } else if ((in.buttons & button_b) != 0) {
        leave(rdram, ctx, false, sounds);
    }
}

// The texts of the grid, the list and the message; `pulse` is the highlight alpha.
void draw_grid(uint8_t* rdram, recomp_context* ctx, int32_t pulse) {
    const bool entering = s16(rdram, menu_item_cursor) == state_letters;
    const int32_t cursor_row = s16(rdram, magic_entry_row);
    const int32_t cursor_column = s16(rdram, magic_entry_column);
    recomp::call(set_text_font, rdram, ctx, 0);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    // One two-byte frame, a letter and its closing zero, serves all the letters and is rewritten
    // before each draw.
    const recomp::StackFrame letter(ctx, 2);
    for (int32_t r = 0; r < grid_rows; ++r) {
        for (int32_t c = 0; c < grid_columns; ++c) {
            const bool highlighted = entering && r == cursor_row && c == cursor_column;
            if (highlighted) {
                // The highlight runs in the upper half of the range: a pulse of 100 gives 178, and
                // a pulse of 0 still gives 128.
                recomp::call(set_text_colour, rdram, ctx, 128, 255, 192, 128 + pulse / 2, 255);
            }
            // The columns run from x 64 to 256 and the rows from y 60 to 126.
            const int32_t x = 64 + 32 * c, y = 60 + 22 * r;
            if (r == grid_rows - 1 && c >= delete_column) {
                with_console_string(
                    rdram, ctx, c == delete_column ? grid_delete_text : grid_end_text,
                    [&](uint32_t text) { recomp::call(draw_text, rdram, ctx, menu_dlist, x, y, text, text_centred); });
            } else {
                recomp::write_u8(rdram, letter.address(), static_cast<uint8_t>('A' + grid_columns * r + c));
                recomp::write_u8(rdram, letter.address(1), 0);
                recomp::call(draw_text, rdram, ctx, menu_dlist, x, y, letter.address(), text_centred);
            }
            if (highlighted) {
                // The colour stays set between draws, so it is put back or every later cell would
                // look highlighted.
                recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
            }
        }
    }
}

void draw_confirmation(uint8_t* rdram, recomp_context* ctx, int32_t pulse) {
    const int32_t answer = s32(rdram, menu_option_count);
    // The box is centred on this height and reaches 28 either way: 106 to 162 on a PAL console, 92
    // to 148 otherwise.
    const int32_t c = game::menus::pal_console(rdram) ? 134 : 120;
    recomp::call(dialogue_clear, rdram, ctx, confirm_box);
    recomp::call(set_dialogue_font, rdram, ctx, confirm_box, 0);
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, confirm_box, 76, c - 28, 244, c + 28);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, confirm_box, 0, 0, 0, 160);
    recomp::call(set_current_text_colour, rdram, ctx, confirm_box, 255, 0, 255, 64, 255);
    recomp::call(render_dialogue_text, rdram, ctx, confirm_box, centred, 4, menu_text(rdram, 148), 1, text_centred);
    // The answer numbers also pick the texts: 148 is the question, 149 the first answer and 150
    // the second. Renumbering the answers would change what is shown.
    for (int32_t k = answer_yes; k <= answer_no; ++k) {
        recomp::call(set_current_text_colour, rdram, ctx, confirm_box, 255, 255, 255, k == answer ? pulse : 0, 255);
        recomp::call(render_dialogue_text, rdram, ctx, confirm_box, centred, k == answer_yes ? 24 : 40,
                     menu_text(rdram, 148 + k), 1, text_centred);
    }
    recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, confirm_box);
}

void draw_title(uint8_t* rdram, recomp_context* ctx, int32_t text_number) {
    const uint32_t title = menu_text(rdram, text_number);
    recomp::call(set_text_font, rdram, ctx, 2);
    // A translucent black copy, one pixel right and three down, is drawn first as a shadow; the
    // white title has to follow so that it lies on top.
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 161, 35, title, text_centred);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 32, title, text_centred);
}

// The entered codes in bit order into magic_list_codes; returns their number.
int32_t list_codes(uint8_t* rdram) {
    const uint32_t unlocked = u32(rdram, magic_code_unlocked);
    int32_t n = 0;
    // Unlocked 0x403 gives the list 0, 1, 10 and the number 3. The list's loop and its drawing
    // both rebuild it, so a position in the list always refers to the current mask; entries past
    // the returned number are stale.
    for (uint32_t i = 0; i < 32; ++i) {
        if ((unlocked & (1u << i)) != 0) {
            put16(rdram, magic_list_codes + 2 * static_cast<uint32_t>(n), static_cast<int32_t>(i));
            ++n;
        }
    }
    return n;
}

// When the code just switched on is in `group`, all of `cleared` goes off. No row clears a bit of
// its own group, so the new code survives. The last five rows let only one of bits 0x8000 to
// 0x80000 stay on: 0x20000, for example, clears 0xD8000, the other four.
struct ExclusiveRow {
    uint32_t group, cleared;
};
// Applied in this order each time a code is switched.
constexpr ExclusiveRow exclusive_rows[] = {
    {0x10, 0x20},       {0x20, 0x10},       {0x1000, 0x6080},   {0x6080, 0x1000},
    {0x800, 0x1F8000},  {0x1F8000, 0x800},  {0x8000, 0xF0000},  {0x10000, 0xE8000},
    {0x20000, 0xD8000}, {0x40000, 0xB8000}, {0x80000, 0x78000},
};

} // namespace

RECOMP_FUNC void menu_magic_codes_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_magic_codes_init", game::vram::menu_magic_codes_init);
    clear_entry(rdram);
    put16(rdram, menu_item_cursor, 0);
    // Negative, so that no code counts as matched before a word has been entered.
    put16(rdram, magic_entry_result, -1);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_choice_timer, 0);
    put(rdram, menu_aux, 0);
    // The code list uses this same field for its first visible row, so a leftover value from there
    // would open the question here.
    put(rdram, menu_option_count, 0);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, message_box, 50, 50, 270, 132);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, message_box, 0, 0, 0, 128);
    recomp::call(dialogue_clear, rdram, ctx, message_box);
    // Paired with the unloading in cheatmenu_free, which the loop calls on either way out.
    recomp::call(load_font, rdram, ctx, 2);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_magic_codes_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_magic_codes_loop", game::vram::menu_magic_codes_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    if (const int32_t aux = s32(rdram, menu_aux); aux != 0) {
        // Held at 0 when a long frame overshoots: 3 left and a delta of 4 gives 0, not -1.
        put(rdram, menu_aux, aux - delta < 0 ? 0 : aux - delta);
    }
    game::menus::step_flash_and_timer(rdram, delta);
    // Drawing comes before input, so a frame shows the state the previous one left, and the effect
    // of a button appears a frame later.
    if (drawn(rdram)) {
        recomp::call(cheatmenu_render, rdram, ctx);
    }
    const Input in = read_input(rdram, ctx);
    Sounds sounds;
    // Read once, so a state entered during this frame is first handled in the next one. The button
    // press that ends a word therefore cannot also dismiss its message.
    const int16_t state = s16(rdram, menu_item_cursor);
    if (state == state_letters) {
        letter_entry(rdram, ctx, in, sounds);
    } else if (state == state_message || state == state_cleared) {
        if (s32(rdram, menu_aux) <= 0 || (in.buttons & buttons_a_or_start) != 0) {
            // Each message returns to the row it came from: entering a word to row 0, clearing to
            // row 1.
            put16(rdram, menu_item_cursor, state == state_message ? 0 : 1);
        }
    } else {
        option_list(rdram, ctx, in, sounds);
    }
    sounds.play(rdram, ctx);
    put(rdram, menu_input_delay, 0);
    // Read after the handlers, though a departure begun in this frame only stands at 1 or -1 and
    // is far from the limit.
    const int32_t timer = s32(rdram, menu_choice_timer);
    if (timer <= -leave_after) {
        recomp::call(cheatmenu_free, rdram, ctx);
        // Going back with this code on leads to the credits instead of the options. Its flag is
        // then dropped so that the next departure is an ordinary one, but it stays unlocked and
        // can be switched on again in the list. Going forward to the list does not test it.
        if ((u32(rdram, magic_code_flags) & credits_code) != 0) {
            recomp::call(music_change_on, rdram, ctx);
            put(rdram, credits_from_magic_code, 1);
            recomp::call(menu_init, rdram, ctx, credits_menu);
            recomp::write_u32(rdram, magic_code_flags, u32(rdram, magic_code_flags) & ~credits_code);
        } else {
            recomp::call(menu_init, rdram, ctx, options_menu);
        }
    } else if (timer >= leave_after) {
        recomp::call(cheatmenu_free, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, code_list_menu);
    }
    set_result(ctx, 0);
}

RECOMP_FUNC void cheatmenu_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cheatmenu_render", game::vram::cheatmenu_render);
    const int32_t pulse = game::menus::highlight_pulse(rdram);
    const int16_t state = s16(rdram, menu_item_cursor);
    const int32_t answer = s32(rdram, menu_option_count);
    // The message below leaves a coloured text background behind, so each frame starts by making
    // it transparent again.
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, message_box);
    draw_title(rdram, ctx, 17);
    draw_grid(rdram, ctx, pulse);
    // The four rows start at y 164 and end at 236 on a PAL console, at 212 otherwise.
    const int32_t spacing = game::menus::pal_console(rdram) ? 24 : 16;
    for (int32_t i = 0; i <= row_back; ++i) {
        // States 4 to 6 equal no row, so nothing is highlighted here during a message or letter
        // entry, nor while the question is open.
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, i == state && answer == 0 ? pulse : 0, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, centred, 164 + i * spacing,
                     u32(rdram, magic_option_labels + 4 * static_cast<uint32_t>(i)), text_centred);
    }
    uint32_t message = 0;
    if (state == state_message) {
        const int32_t result = s16(rdram, magic_entry_result);
        message =
            result < 0 ? menu_text(rdram, 18) : code_text(rdram, static_cast<uint32_t>(result / 3), code_entry::name);
    } else if (state == state_letters) {
        // The word is drawn straight from the entry's own memory, so it grows and shrinks as
        // letters are typed and deleted.
        message = magic_entry_text;
    } else if (state == state_cleared) {
        message = menu_text(rdram, 19);
    }
    if (message != 0) {
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 128, 128, 255);
        recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 128, 128);
        recomp::call(draw_text, rdram, ctx, menu_dlist, centred, 144, message, text_centred);
    }
    if (answer != 0) {
        // Drawn after the grid and the rows so that the question covers them.
        draw_confirmation(rdram, ctx, pulse);
    }
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & rom_sum_code) != 0) {
        recomp::call(cheatmenu_checksum, rdram, ctx);
    }
}

// The byte sum of the ROM, computed once and only shown.
RECOMP_FUNC void cheatmenu_checksum(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cheatmenu_checksum", game::vram::cheatmenu_checksum);
    // The first call reads the whole range within a single frame; later calls only print the
    // stored sum.
    if (s32(rdram, rom_sum_done) == 0) {
        const uint32_t buffer = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, rom_sum_chunk, rom_sum_colour);
        // Without a buffer nothing is printed and the sum stays marked as not done, so the next
        // drawn frame tries again.
        if (buffer == 0) {
            return;
        }
        // The range can add at most 255 * 12,107,728 = 3,087,470,640, which fits in 32 bits when
        // the stored value starts at 0.
        uint32_t sum = u32(rdram, rom_sum);
        for (uint32_t done = 0; done < rom_sum_length;) {
            const uint32_t chunk = rom_sum_length - done < rom_sum_chunk ? rom_sum_length - done : rom_sum_chunk;
            recomp::call(dmacopy, rdram, ctx, rom_sum_start + done, buffer, chunk);
            for (uint32_t k = 0; k < chunk; ++k) {
                sum += recomp::read_u8(rdram, buffer + k);
            }
            done += chunk;
        }
        recomp::write_u32(rdram, rom_sum, sum);
        recomp::call(mempool_free, rdram, ctx, buffer);
        // Set only once the sum is stored and the buffer returned, so an attempt that found no
        // memory is not taken for a finished one.
        put(rdram, rom_sum_done, 1);
    }
    recomp::call(set_render_printf_background_colour, rdram, ctx, 0, 0, 0, 128);
    recomp::call(set_render_printf_position, rdram, ctx, 32, 136);
    with_console_string(rdram, ctx, rom_sum_format, [&](uint32_t format) {
        // The second number printed is the end of the summed range, 0xB8CFD0, not a second sum.
        recomp::call(render_printf, rdram, ctx, format, u32(rdram, rom_sum), rom_sum_start + rom_sum_length);
    });
}

RECOMP_FUNC void cheatmenu_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cheatmenu_free", game::vram::cheatmenu_free);
    recomp::call(unload_font, rdram, ctx, 2);
}

RECOMP_FUNC void menu_magic_codes_list_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_magic_codes_list_init", game::vram::menu_magic_codes_list_init);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_choice_timer, 0);
    // On this screen the field is the index of the first visible row; with the cursor at 0 as
    // well, the list opens at its top.
    put(rdram, menu_option_count, 0);
    put16(rdram, menu_item_cursor, 0);
    recomp::call(load_font, rdram, ctx, 2);
    recomp::call(menu_asset_load, rdram, ctx, list_asset);
    recomp::call(menu_init_arrow_textures, rdram, ctx);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    // Rows that fit on the screen, counting the line for going back when it is in view.
    put(rdram, magic_list_rows, game::menus::pal_console(rdram) ? 11 : 10);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_magic_codes_list_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_magic_codes_list_loop", game::vram::menu_magic_codes_list_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    game::menus::step_flash_and_timer(rdram, delta);
    if (drawn(rdram)) {
        recomp::call(cheatlist_render, rdram, ctx);
    }
    const Input in = read_input(rdram, ctx);
    const int32_t n = list_codes(rdram);
    const int32_t was = s16(rdram, menu_item_cursor);
    int32_t cursor = was;
    // The cursor runs from 0 to n, and n is the line for going back, which has nothing to switch.
    // A step either way toggles the code. This comes before the vertical move, so a diagonal step
    // switches the row the cursor was on.
    if (in.x != 0 && cursor < n) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        const uint32_t bit =
            code_bit(static_cast<uint32_t>(s16(rdram, magic_list_codes + 2 * static_cast<uint32_t>(cursor))));
        // The flag must be flipped before the exclusive rows are applied, because
        // cheatlist_exclusive reads it to tell switching on from switching off.
        recomp::write_u32(rdram, magic_code_flags, u32(rdram, magic_code_flags) ^ bit);
        for (const ExclusiveRow& row : exclusive_rows) {
            recomp::call(cheatlist_exclusive, rdram, ctx, bit, row.group, row.cleared);
        }
    }
    if (in.y < 0 && cursor < n) {
        ++cursor;
    } else if (in.y > 0 && cursor > 0) {
        --cursor;
    }
    const int32_t rows = s32(rdram, magic_list_rows);
    const int32_t first = s32(rdram, menu_option_count);
    // The window moves just far enough to hold the cursor: with 10 rows from 0, moving to row 10
    // makes row 1 the first one.
    if (cursor < first) {
        put(rdram, menu_option_count, cursor);
    } else if (cursor >= first + rows) {
        put(rdram, menu_option_count, cursor - rows + 1);
    }
    put16(rdram, menu_item_cursor, cursor);
    if (cursor != was) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
    }
    // A or Start counts only on the line for going back, judged after this frame's move; B works
    // from any row.
    if (((in.buttons & buttons_a_or_start) != 0 && cursor == n) || (in.buttons & button_b) != 0) {
        put(rdram, menu_choice_timer, -1);
        recomp::call(transition_begin, rdram, ctx, menu_transition_out);
        recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
    }
    if (s32(rdram, menu_choice_timer) <= -leave_after) {
        recomp::call(cheatlist_free, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, magic_codes_menu);
    } else {
        // Skipped when leaving, so whatever menu_init has set up for the next menu is not
        // overwritten.
        put(rdram, menu_input_delay, 0);
    }
    set_result(ctx, 0);
}

// (switched, group, cleared): switching on a code of the group switches the cleared
// codes off; switching a code off changes nothing else.
RECOMP_FUNC void cheatlist_exclusive(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cheatlist_exclusive", game::vram::cheatlist_exclusive);
    const uint32_t switched = arg<uint32_t>(ctx, 0);
    const uint32_t group = arg<uint32_t>(ctx, 1);
    const uint32_t cleared = arg<uint32_t>(ctx, 2);
    // Read afresh for each row, because an earlier row may already have cleared bits. With 0x20800
    // on, switching on 0x8000 gives 0x28800; the row for 0x1F8000 leaves 0x28000, and the one for
    // 0x8000 leaves 0x8000.
    const uint32_t flags = u32(rdram, magic_code_flags);
    if ((switched & group) != 0 && (flags & switched) != 0) {
        recomp::write_u32(rdram, magic_code_flags, flags & ~cleared);
    }
}

RECOMP_FUNC void cheatlist_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cheatlist_render", game::vram::cheatlist_render);
    const int32_t pulse = game::menus::highlight_pulse(rdram);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    draw_title(rdram, ctx, 20);
    const int32_t n = list_codes(rdram);
    const int32_t cursor = s16(rdram, menu_item_cursor);
    const int32_t rows = s32(rdram, magic_list_rows);
    const uint32_t flags = u32(rdram, magic_code_flags);
    recomp::call(set_text_font, rdram, ctx, 0);
    int32_t row = s32(rdram, menu_option_count);
    int32_t shown = 0;
    int32_t y = 54;
    // Ends at a full window or at the last code, whichever comes first; y is then already the
    // place of the next line, which the code below uses.
    for (; shown < rows && row < n; ++shown, ++row, y += 16) {
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, row == cursor ? pulse : 0, 255);
        const auto code = static_cast<uint32_t>(s16(rdram, magic_list_codes + 2 * static_cast<uint32_t>(row)));
        recomp::call(draw_text, rdram, ctx, menu_dlist, 48, y, code_text(rdram, code, code_entry::name), align_left);
        recomp::call(draw_text, rdram, ctx, menu_dlist, 256, y,
                     menu_text(rdram, (flags & code_bit(code)) != 0 ? 21 : 22), align_left);
    }
    // Room left means the codes ran out, so the line for going back follows the last one. With 12
    // codes, 10 rows and the cursor at 12, the window starts at 3 and shows 9 codes and this line.
    // A full window means that line is still below, which the arrow signals, 8 counts on and 8
    // off.
    if (shown < rows) {
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, cursor == n ? pulse : 0, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, centred, y, menu_text(rdram, 5), align_centre);
    } else if ((s32(rdram, menu_flash_counter) & 8) != 0) {
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, menu_arrow_down, 160, y + 8, 255, 255, 255, 255);
    }
}

RECOMP_FUNC void cheatlist_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cheatlist_free", game::vram::cheatlist_free);
    // Releases the asset and the font that menu_magic_codes_list_init loaded; the loop calls this
    // before starting the next menu, which loads the font again for itself.
    recomp::call(menu_asset_free, rdram, ctx, list_asset);
    recomp::call(unload_font, rdram, ctx, 2);
}
