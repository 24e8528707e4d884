// Short names: three to a few characters packed five bits each (first character
// highest), trimmed of trailing blanks for display, and entered on a wheel of 31
// entries (the letters, one extra character, delete and end) turned with the stick.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using recomp::stack_arg;
using namespace game::data::menus;

namespace {

// Filler for unused positions: `filename_compress` packs it past the string's end, `handle_input`
// pads a finished name with it, and `filename_trim` drops it again at the end of a name.
constexpr uint8_t blank = 32;
constexpr int32_t wheel_entries = 31;
// Entry 28 is drawn from the label table instead of the alphabet, yet it still types a character,
// because `handle_input` compares with `delete_entry` and not with this bound.
constexpr int32_t letter_entries = 28; // entries below are letters of the alphabet
constexpr int32_t delete_entry = 29;
constexpr int32_t end_entry = 30;
// The one five-bit value that is no wheel entry. `alphabet_index` returns it for a character the
// table lacks, so such a character still fits its five bits.
constexpr int32_t missing_index = 31;
constexpr int32_t stick_threshold = 35;
// Time a direction must be held before it repeats, with `repeat_step` between later steps. At a
// delta of 2 the first step comes at time 2, the next at 28, then the timer falls back to 22 and
// steps again every 6.
constexpr int32_t repeat_start = 28;
constexpr int32_t repeat_step = 6;
constexpr int32_t entry_spacing = 40;
constexpr int32_t text_centred = 12;

uint8_t alphabet(const uint8_t* rdram, int32_t index) {
    return recomp::read_u8(rdram, name_alphabet + static_cast<uint32_t>(index));
}

int32_t alphabet_index(const uint8_t* rdram, uint8_t c) {
    if (c == alphabet(rdram, 0)) {
        return 0;
    }
    for (int32_t j = 1; j < wheel_entries; ++j) {
        if (alphabet(rdram, j) == c) {
            return j;
        }
    }
    return missing_index;
}

// Advances the held direction's repeat timer; true when a step is taken this frame.
int32_t stick_step(uint8_t* rdram, int32_t x, int32_t delta) {
    // Both limits count as tilted: -35 gives -1, 35 gives 1, and -34 to 34 is centred, which
    // clears the timer so that the next tilt steps at once.
    const int32_t dir = x <= -stick_threshold ? -1 : x >= stick_threshold ? 1 : 0;
    if (dir == 0) {
        recomp::write_s32(rdram, name_stick_dir, 0);
        recomp::write_s32(rdram, name_stick_time, 0);
        return 0;
    }
    int32_t time = recomp::read_s32(rdram, name_stick_time);
    // Swinging straight from one side to the other restarts the timer, so the new direction steps
    // in this frame instead of inheriting the old repeat rate.
    if (dir != recomp::read_s32(rdram, name_stick_dir)) {
        time = 0;
        recomp::write_s32(rdram, name_stick_dir, dir);
    }
    time += delta;
    bool step = false;
    // Equal only when the stored time was 0, meaning the first frame of this direction.
    if (time == delta) {
        step = true;
    } else if (time >= repeat_start) {
        // Subtracting the step instead of resetting keeps the time that ran past the limit, so
        // uneven frame deltas don't slow the repeat: 29 becomes 23, not 22.
        time -= repeat_step;
        step = true;
    }
    recomp::write_s32(rdram, name_stick_time, time);
    return step ? dir : 0;
}

void play(uint8_t* rdram, recomp_context* ctx, int32_t sound) { recomp::call(sound_play, rdram, ctx, sound, 0); }

// Removes the last typed character, or with none typed drops a default name.
void remove_last(uint8_t* rdram, uint32_t buffer) {
    int32_t length = recomp::read_s32(rdram, name_length);
    if (length > 0) {
        --length;
        recomp::write_s32(rdram, name_length, length);
        recomp::write_u8(rdram, buffer + static_cast<uint32_t>(length), 0);
    } else {
        // With nothing typed the buffer may still show a default name. Ending it at its first byte
        // empties it, while the length is already 0. Only button B gets here, as the delete entry
        // calls this with a positive length.
        recomp::write_u8(rdram, buffer, 0);
    }
}

// Handles one frame of input in a fixed priority: A or START, then B, then the stick. The repeat
// timer is stepped before any of these are looked at, so it keeps running while a button is
// handled or the name is full.
void handle_input(uint8_t* rdram, recomp_context* ctx, int32_t delta) {
    const uint32_t buttons = recomp::call<uint32_t>(input_pressed, rdram, ctx, 0);
    const int32_t x = recomp::call<int32_t>(input_clamp_stick_x, rdram, ctx, 0);
    const int32_t step = stick_step(rdram, x, delta);
    const uint32_t buffer = recomp::read_u32(rdram, name_buffer_ptr);
    const uint32_t letter = recomp::read_u32(rdram, name_letter_ptr);
    const int32_t max = recomp::read_s32(rdram, name_max_length);
    int32_t length = recomp::read_s32(rdram, name_length);
    // A full name accepts just two actions, finishing and removing a character, and the stick
    // can't turn the wheel. No padding is needed here because all `max` positions hold typed
    // characters.
    if (length >= max) {
        if ((buttons & buttons_a_or_start) != 0) {
            play(rdram, ctx, sound_menu_chosen);
            recomp::write_s32(rdram, name_done, 1);
        } else if ((buttons & button_b) != 0) {
            remove_last(rdram, buffer);
            play(rdram, ctx, sound_menu_back);
        }
        return;
    }
    const int32_t entry = recomp::read_s32(rdram, letter);
    if ((buttons & buttons_a_or_start) != 0) {
        // Entries 0 to 28 type the character at the same index of the alphabet table.
        if (entry < delete_entry) {
            recomp::write_u8(rdram, buffer + static_cast<uint32_t>(length), alphabet(rdram, entry));
            ++length;
            // The string is ended after each character so it can be drawn at once. Since `length`
            // was below `max`, this writes at `max` at the furthest, and the buffer therefore
            // needs `max` + 1 bytes.
            recomp::write_u8(rdram, buffer + static_cast<uint32_t>(length), 0);
            recomp::write_s32(rdram, name_length, length);
            play(rdram, ctx, sound_menu_chosen);
            // The wheel is sent to the end entry once the name is full. It stays there if B then
            // removes a character, so the next A finishes the name unless the stick is moved
            // first.
            if (length == max) {
                recomp::write_s32(rdram, letter, end_entry);
            }
        } else if (entry == delete_entry) {
            if (length > 0) {
                remove_last(rdram, buffer);
            }
            play(rdram, ctx, sound_menu_back);
        } else {
            // Finishing without typing accepts the default name. Padding from position 0 would
            // overwrite it, so the padding is skipped in that case.
            const bool keeps_default = length == 0 && recomp::read_u8(rdram, buffer) != 0;
            if (!keeps_default) {
                // Pads a short name to the full width, overwriting its 0 byte. With `max` 3 and
                // one typed character, positions 1 and 2 become blanks and position 3 gets the new
                // 0 byte. An empty name without a default becomes all blanks.
                for (int32_t i = length; i < max; ++i) {
                    recomp::write_u8(rdram, buffer + static_cast<uint32_t>(i), blank);
                }
            }
            recomp::write_u8(rdram, buffer + static_cast<uint32_t>(max), 0);
            play(rdram, ctx, sound_menu_chosen);
            recomp::write_s32(rdram, name_done, 1);
        }
    } else if ((buttons & button_b) != 0) {
        remove_last(rdram, buffer);
        play(rdram, ctx, sound_menu_back);
    } else if (step != 0) {
        int32_t next = entry + step;
        // The ends of the wheel meet: stepping back from 0 gives 30, and stepping on from 30 gives
        // 0.
        next = next < 0 ? end_entry : next > end_entry ? 0 : next;
        if (next != entry) {
            recomp::write_s32(rdram, letter, next);
            play(rdram, ctx, sound_menu_move);
        }
    }
}

// Turns the shown wheel toward the letter index the short way round the ring.
void turn_wheel(uint8_t* rdram) {
    // The letter index jumps a whole entry at a time, while the shown position is a float that
    // follows it. Each call covers a fraction, `name_wheel_factor`, of the distance left.
    const float target = static_cast<float>(recomp::read_s32(rdram, recomp::read_u32(rdram, name_letter_ptr)));
    float e = recomp::read_f32(rdram, name_wheel_pos);
    const float d1 = target - e;
    // The same target reached the other way round the 31 entries. From position 30 to entry 0,
    // `d1` is -30 and `d2` is 1, so the wheel moves forward by one entry and doesn't run back
    // through thirty.
    const float d2 = d1 > 0.0f ? d1 - 31.0f : d1 + 31.0f;
    // Squares compare the two distances by size without regard to sign.
    const float move = d1 * d1 < d2 * d2 ? d1 : d2;
    e += move * recomp::read_f32(rdram, name_wheel_factor);
    // Positions 0 and 31 are the same place on the ring, so a move across the seam is brought back
    // by one full turn.
    if (e < 0.0f) {
        e += 31.0f;
    } else if (e >= 31.0f) {
        e -= 31.0f;
    }
    recomp::write_f32(rdram, name_wheel_pos, e);
}

void text(uint8_t* rdram, recomp_context* ctx, int32_t r, int32_t g, int32_t b, int32_t a, int32_t opacity, int32_t x,
          int32_t y, uint32_t string) {
    recomp::call(set_text_colour, rdram, ctx, r, g, b, a, opacity);
    recomp::call(draw_text, rdram, ctx, menu_dlist, x, y, string, text_centred);
}

void draw_entry(uint8_t* rdram, recomp_context* ctx, int32_t entry, int32_t x, int32_t y, bool selected) {
    uint32_t string = 0;
    if (entry < letter_entries) {
        recomp::call(set_text_font, rdram, ctx, 2);
        // One two-byte string is shared by all the letters and rewritten for each one drawn.
        recomp::write_u8(rdram, name_char_text, alphabet(rdram, entry));
        recomp::write_u8(rdram, name_char_text + 1, 0);
        string = name_char_text;
    } else {
        recomp::call(set_text_font, rdram, ctx, 0);
        // The labels are strings stored four bytes apart: entry 28 uses offset 0, entry 29 offset
        // 4 and entry 30 offset 8. Each has at most three characters and its 0 byte.
        string = name_wheel_labels + 4 * static_cast<uint32_t>(entry - letter_entries);
    }
    if (selected) {
        text(rdram, ctx, 255, 255, 255, 255, 255, x, y, string);
    } else {
        text(rdram, ctx, 0, 0, 0, 128, 255, x, y, string);
    }
}

} // namespace

// (string, length) -> the packed name. Positions past the string's end pack as blanks.
RECOMP_FUNC void filename_compress(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("filename_compress", game::vram::filename_compress);
    const uint32_t string = arg<uint32_t>(ctx, 0);
    const int32_t length = arg<int32_t>(ctx, 1);
    // Indexes 1, 2 and 3 pack as 1, then 34, then 1091. Six characters use 30 of the 32 bits; with
    // a seventh the top bits of the first would be shifted out. A length of 0 or less gives 0.
    uint32_t value = 0;
    bool ended = false;
    for (int32_t i = 0; i < length; ++i) {
        // Once the 0 byte is met the string isn't read again, so a short string needs no valid
        // memory up to `length`.
        uint8_t c = ended ? 0 : recomp::read_u8(rdram, string + static_cast<uint32_t>(i));
        ended = ended || c == 0;
        c = ended ? blank : c;
        value = value << 5 | static_cast<uint32_t>(alphabet_index(rdram, c));
    }
    set_result(ctx, value);
}

// (value, buffer, length): the characters and a 0 byte after them.
RECOMP_FUNC void filename_decompress(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("filename_decompress", game::vram::filename_decompress);
    uint32_t value = arg<uint32_t>(ctx, 0);
    const uint32_t buffer = arg<uint32_t>(ctx, 1);
    const int32_t length = arg<int32_t>(ctx, 2);
    // The 0 byte goes to position `length`, so the buffer must have room for `length` + 1 bytes.
    recomp::write_u8(rdram, buffer + static_cast<uint32_t>(length), 0);
    // Filled from the end because the last character sits in the lowest five bits: 1091 gives 3,
    // then 34 gives 2, then 1. `length` must match the one used for packing, or the characters
    // land in the wrong positions.
    for (int32_t i = length - 1; i >= 0; --i) {
        // The mask allows 31 as well as the wheel's entries 0 to 30, so a character that had no
        // match when packed comes back as the table's byte at position 31.
        recomp::write_u8(rdram, buffer + static_cast<uint32_t>(i), alphabet(rdram, static_cast<int32_t>(value & 31)));
        value >>= 5;
    }
}

// (source, destination): the string without the blanks at its end.
RECOMP_FUNC void filename_trim(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("filename_trim", game::vram::filename_trim);
    const uint32_t source = arg<uint32_t>(ctx, 0);
    const uint32_t destination = arg<uint32_t>(ctx, 1);
    // Length up to the last character that isn't blank. Blanks inside the name are kept: for A,
    // blank, B, blank it ends at 3. A string of blanks alone leaves 0 and becomes empty.
    uint32_t kept = 0;
    uint32_t i = 0;
    for (;; ++i) {
        const uint8_t c = recomp::read_u8(rdram, source + i);
        if (c == 0) {
            break;
        }
        // Trailing blanks are copied too and cut off afterwards, so the destination must hold the
        // whole source and its 0 byte, not just the trimmed text.
        recomp::write_u8(rdram, destination + i, c);
        if (c != blank) {
            kept = i + 1;
        }
    }
    recomp::write_u8(rdram, destination + kept, 0);
}

// (wheel y, name x, name y, name font; letter index address, buffer address, max length
// on the stack). The buffer may already hold a default name.
RECOMP_FUNC void filename_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("filename_init", game::vram::filename_init);
    recomp::write_s32(rdram, name_wheel_y, arg<int32_t>(ctx, 0));
    recomp::write_s32(rdram, name_text_x, arg<int32_t>(ctx, 1));
    recomp::write_s32(rdram, name_text_y, arg<int32_t>(ctx, 2));
    recomp::write_s32(rdram, name_text_font, arg<int32_t>(ctx, 3));
    const uint32_t letter = stack_arg<uint32_t>(rdram, ctx, 4);
    // The letter index and the buffer stay in the caller's memory and only their addresses are
    // stored. Both must remain valid for as long as `filename_enter` or `filename_render` is
    // called.
    recomp::write_u32(rdram, name_letter_ptr, letter);
    recomp::write_u32(rdram, name_buffer_ptr, stack_arg<uint32_t>(rdram, ctx, 5));
    recomp::write_s32(rdram, name_max_length, stack_arg<int32_t>(rdram, ctx, 6));
    // Starting the shown wheel on the current letter keeps it from spinning there in the first
    // frames.
    recomp::write_f32(rdram, name_wheel_pos, static_cast<float>(recomp::read_s32(rdram, letter)));
    // The typed length starts at 0 even when the buffer holds a default name, so the first typed
    // character replaces the default instead of being added to it.
    for (const uint32_t word : {name_done, name_stick_dir, name_stick_time, name_length}) {
        recomp::write_s32(rdram, word, 0);
    }
    recomp::call(load_font, rdram, ctx, 2);
}

// (frame delta) -> 1 once the name is finished. Reads player 0 only.
RECOMP_FUNC void filename_enter(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("filename_enter", game::vram::filename_enter);
    const int32_t delta = arg<int32_t>(ctx, 0);
    handle_input(rdram, ctx, delta);
    // The wheel turns once per unit of the delta, so it settles at about the same speed when
    // frames take longer. This follows the input and precedes the drawing, so a new letter begins
    // to show in the same frame.
    for (int32_t k = 0; k < delta; ++k) {
        turn_wheel(rdram);
    }
    recomp::call(filename_render, rdram, ctx, delta);
    set_result(ctx, recomp::read_s32(rdram, name_done));
}

// (frame delta, unused): the title, the wheel row and the name typed so far.
RECOMP_FUNC void filename_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("filename_render", game::vram::filename_render);
    const int32_t wheel_y = recomp::read_s32(rdram, name_wheel_y);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    recomp::call(set_text_font, rdram, ctx, 0);
    const uint32_t title = game::menus::menu_text(rdram, name_title_text);
    text(rdram, ctx, 0, 0, 0, 255, 128, 162, wheel_y - 22, title);
    text(rdram, ctx, 255, 128, 255, 96, 255, 160, wheel_y - 24, title);
    const float pos = recomp::read_f32(rdram, name_wheel_pos);
    // The whole part picks the entry near the centre and the fraction shifts the row in pixels. At
    // 2.25, `i` is 2 and `offset` is 10, so entry 2 is drawn at x 150 and entry 3 at 190.
    const int32_t i = do_trunc_w_s(pos);
    const int32_t offset = do_trunc_w_s((pos - static_cast<float>(i)) * 40.0f);
    // The highlight follows the letter index and not the moving position, so it jumps to the new
    // entry at once while the row still slides toward it.
    const int32_t selected = recomp::read_s32(rdram, recomp::read_u32(rdram, name_letter_ptr));
    // The remainder of a negative number is negative in C++, so the count is added before the
    // second remainder: -1 becomes 30.
    const auto wrap = [](int32_t e) { return ((e % wheel_entries) + wheel_entries) % wheel_entries; };
    // Draws from the centre to the right edge; the second loop goes from the entry before it to
    // the left edge. Together they cover the row without drawing an entry twice.
    for (int32_t x = 160 - offset, e = wrap(i); x < 336; x += entry_spacing, e = wrap(e + 1)) {
        if (x >= -15) {
            draw_entry(rdram, ctx, e, x, wheel_y, e == selected);
        }
    }
    for (int32_t x = 160 - offset - entry_spacing, e = wrap(i - 1); x >= -15; x -= entry_spacing, e = wrap(e - 1)) {
        if (x < 336) {
            draw_entry(rdram, ctx, e, x, wheel_y, e == selected);
        }
    }
    const int32_t max = recomp::read_s32(rdram, name_max_length);
    // The trimmed copy is built in a temporary stack frame, which leaves the padding in the real
    // buffer untouched. It has room for `max` characters and the 0 byte, and a negative `max`
    // counts as 0.
    const recomp::StackFrame locals(ctx, static_cast<uint32_t>(max < 0 ? 0 : max) + 1);
    recomp::call(filename_trim, rdram, ctx, recomp::read_u32(rdram, name_buffer_ptr), locals.address(0));
    recomp::call(set_text_font, rdram, ctx, recomp::read_s32(rdram, name_text_font));
    const int32_t x = recomp::read_s32(rdram, name_text_x);
    const int32_t y = recomp::read_s32(rdram, name_text_y);
    text(rdram, ctx, 0, 0, 0, 255, 128, x + 1, y + 3, locals.address(0));
    text(rdram, ctx, 255, 255, 255, 255, 255, x, y, locals.address(0));
}
