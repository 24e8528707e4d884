// The on-screen text box's pages: the current text-box text laid out page by page in
// dialogue box 1, its control codes setting the box, font, colour and layout on the
// way, and the page turned or the box closed on the A button, the text's timer or an
// advance request.
//
// The text is ROM data in a 960-byte slot: walks over it stop at the slot's end as if
// the text ended there.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

#include "text_internal.h"

using namespace game::data;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u8;

namespace tl = game::records::text_box_layout;

namespace {

// Byte 0 ends a string, 1 a page and 2 the text; 3 to 12 are control codes, and a byte from 13 up
// starts a string to draw.
constexpr uint8_t page_end = 1;
constexpr uint8_t text_end = 2;
constexpr uint8_t first_code = 3, last_code = 12;
constexpr uint32_t button_a = 0x8000;

// The current text's bytes by offset; past its slot every byte reads as the text end.
struct Text {
    const uint8_t* rdram;
    uint32_t start;
    // Readers may look past the current byte without a check of their own: offset 960, like a
    // negative one, reads as 2, and every walk stops on that value.
    uint8_t operator[](int32_t offset) const {
        return offset >= 0 && static_cast<uint32_t>(offset) < text_slot_size
                   ? read_u8(rdram, start + static_cast<uint32_t>(offset))
                   : text_end;
    }
};

Text current(const uint8_t* rdram) { return {rdram, read_u32(rdram, current_text)}; }
bool control_code(uint8_t b) { return b >= first_code && b <= last_code; }

// Moves on by at least two bytes when a control code stands at offset, so the walks that call it
// cannot stall there.
int32_t apply_codes(uint8_t* rdram, recomp_context* ctx, int32_t offset, uint32_t layout) {
    return recomp::call<int32_t>(func_800C38B4, rdram, ctx, offset, layout);
}

// The offset past the string at offset (two-byte characters whole) and its terminator.
int32_t past_string(const Text& text, int32_t offset) {
    // Only 0 or 2 in a lead position ends the string; a second byte is never tested. The bytes 41
    // 82 00 42 00 (hex) step through offsets 0, 1, 3 and 4, and the result is 5.
    while (text[offset] != 0 && text[offset] != text_end) {
        offset += text[offset] >= 0x80 ? 2 : 1;
    }
    // The text end is not consumed, so the caller reads it next and stops there too.
    return text[offset] == 0 ? offset + 1 : offset;
}

// The offset where page p starts, applying the codes of the pages before it.
int32_t page_start(uint8_t* rdram, recomp_context* ctx, const Text& text, int32_t page, uint32_t layout) {
    // The layout is rebuilt on every call, so the walk replays the text from its first byte to
    // recover the font, box and colour that earlier pages left. Skipped strings do not move y, but
    // code 8 does.
    int32_t offset = 0;
    for (int32_t passed = 0; passed < page;) {
        const uint8_t b = text[offset];
        // With fewer pages than asked for, the offset stays on the text end, and the caller draws
        // nothing and sees the text as finished.
        if (b == text_end) {
            break;
        }
        if (b == page_end) {
            ++offset;
            ++passed;
        } else if (control_code(b)) {
            offset = apply_codes(rdram, ctx, offset, layout);
        } else if (b == 0) {
            ++offset;
        } else {
            offset = past_string(text, offset);
        }
    }
    return offset;
}

} // namespace

// () -> 1: lays out, draws and advances the current page of the text box.
RECOMP_FUNC void dialogue_challenge_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_challenge_loop", game::vram::dialogue_challenge_loop);
    const recomp::StackFrame frame(ctx, tl::size);
    const uint32_t layout = frame.address();
    // One value per 32-bit word of the record, in field order. Words 1 to 4 are the same box
    // corners that are passed to the dialogue box below, so record and box start out equal.
    constexpr int32_t start_values[] = {0, 10, 15, 180, 125, 0, 0, 0, 0, 4, 5, 10, 15};
    for (uint32_t k = 0; k < tl::size / 4; ++k) {
        write_s32(rdram, layout + 4 * k, start_values[k]);
    }
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, textbox_box, 10, 15, 180, 125);
    recomp::call(set_dialogue_font, rdram, ctx, textbox_box, 0);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, textbox_box, 0, 16, 16, 128);
    recomp::call(set_current_text_colour, rdram, ctx, textbox_box, 0, 0, 0, 0, 255);

    const Text text = current(rdram);
    int32_t offset = page_start(rdram, ctx, text, read_s16(rdram, textbox_page), layout);
    uint8_t ended = text_end;
    // Each branch either advances the offset or leaves, and the slot's end reads as the text end,
    // so the loop finishes even on text without a terminator.
    for (;;) {
        const uint8_t b = text[offset];
        if (b == 0) {
            ++offset;
        } else if (control_code(b)) {
            offset = apply_codes(rdram, ctx, offset, layout);
        } else if (b < first_code) {
            ended = b;
            break;
        } else {
            const int32_t alignment = read_s32(rdram, layout + tl::alignment);
            // Any alignment but 0 takes half the box width, measured from the box's left edge:
            // corners 10 and 180 give x = 85.
            const int32_t x = alignment == 0
                                  ? read_s32(rdram, layout + tl::left_x)
                                  : (read_s32(rdram, layout + tl::right) - read_s32(rdram, layout + tl::left)) >> 1;
            const int32_t y = read_s32(rdram, layout + tl::y);
            recomp::call(render_dialogue_text, rdram, ctx, textbox_box, x, y,
                         text.start + static_cast<uint32_t>(offset),
                         static_cast<int32_t>(read_s16(rdram, textbox_display_value)), alignment);
            // Each string takes one line. The spacing is read again every time, so a code 9
            // between two strings changes the step only from there on.
            write_s32(rdram, layout + tl::y, y + read_s32(rdram, layout + tl::spacing));
            offset = past_string(text, offset);
        }
    }

    bool pressed = (recomp::call<uint32_t>(input_pressed, rdram, ctx, 0) & button_a) != 0;
    // Tested after the walk, so a code 11 on this page already counts in this call. It blocks the
    // button only; an advance request still gets through.
    if (read_u8(rdram, textbox_a_allowed) == 0) {
        pressed = false;
    }
    // The first call after the flag is set only draws. An advance request made by then is not
    // cleared and takes effect on the next call.
    if (read_u8(rdram, textbox_first_frame) == 0 && (pressed || read_u8(rdram, textbox_advance) != 0)) {
        if (ended == page_end) {
            write_s16(rdram, textbox_page, static_cast<int16_t>(read_s16(rdram, textbox_page) + 1));
        } else {
            write_u8(rdram, textbox_shown, 0);
            recomp::call(dialogue_npc_finish, rdram, ctx, 3);
        }
        write_u8(rdram, textbox_advance, 0);
        // Code 10 starts a timer only when the seconds are zero, so this lets the next page start
        // its own.
        write_u8(rdram, textbox_timer_seconds, 0);
    }
    write_u8(rdram, textbox_first_frame, 0);
    set_result(ctx, 1);
}

// (offset, layout) -> the offset past the control codes that start there.
RECOMP_FUNC void func_800C38B4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800C38B4", game::vram::func_800C38B4);
    const auto [start, layout] = recomp::params<int32_t, uint32_t>(rdram, ctx);
    const Text text = current(rdram);
    int32_t offset = start;
    const auto set = [&](uint32_t field, int32_t value) { write_s32(rdram, layout + field, value); };
    const auto get = [&](uint32_t field) { return read_s32(rdram, layout + field); };
    for (uint8_t code = text[offset]; control_code(code); code = text[offset]) {
        // Operands are fetched before the code is known; short codes use b1 alone, and the rest
        // may already belong to the following bytes.
        const int32_t b1 = text[offset + 1], b2 = text[offset + 2], b3 = text[offset + 3], b4 = text[offset + 4];
        const bool long_code = code == 4 || code == 5;
        switch (code) {
        case 3:
            set(tl::font, b1);
            recomp::call(set_dialogue_font, rdram, ctx, textbox_box, b1);
            break;
        case 4: {
            // On PAL the top is scaled by 264/240 and the bottom shifted by the same amount, which
            // keeps the height: 100 and 200 become 110 and 210. The division truncates, so a top
            // of 15 becomes 16.
            int32_t top = b2, bottom = b4;
            if (game::text::pal(rdram)) {
                top = static_cast<int32_t>(static_cast<uint32_t>(b2) * 264u / 240u);
                bottom += top - b2;
            }
            set(tl::left, b1);
            set(tl::top, top);
            set(tl::right, b3 + 65);
            set(tl::bottom, bottom);
            // The offset of 65 lets a one-byte operand cover right edges from 65 to 320; an
            // operand of 115 gives 180.
            recomp::call(set_current_dialogue_box_coords, rdram, ctx, textbox_box, b1, top, b3 + 65, bottom);
            break;
        }
        case 5:
            set(tl::red, b1);
            set(tl::green, b2);
            set(tl::blue, b3);
            set(tl::alpha, b4);
            recomp::call(set_current_text_colour, rdram, ctx, textbox_box, b1, b2, b3, b4, 255);
            break;
        // The operand is inverted: 0 selects the centred layout, anything else the left_x
        // position.
        case 6:
            set(tl::alignment, b1 == 0 ? 4 : 0);
            break;
        case 7:
            set(tl::left_x, b1);
            break;
        // Relative to the current y and unsigned, so it can only increase y.
        case 8:
            set(tl::y, get(tl::y) + b1);
            break;
        case 9:
            set(tl::spacing, b1);
            break;
        case 10:
            // The codes are replayed on every call; without this test the timer would be set back
            // to its full time each frame.
            if (read_u8(rdram, textbox_timer_seconds) == 0) {
                write_u8(rdram, textbox_timer_seconds, static_cast<uint8_t>(b1));
                write_s8(rdram, textbox_timer_frames,
                         static_cast<int8_t>(recomp::call<int32_t>(normalise_time, rdram, ctx, 60)));
            }
            break;
        // Unlike the layout fields, this and the style below are kept outside the record and
        // outlast the call.
        case 11:
            write_u8(rdram, textbox_a_allowed, static_cast<uint8_t>(b1));
            break;
        case 12:
            write_u8(rdram, textbox_style, static_cast<uint8_t>(b1));
            break;
        default:
            break;
        }
        // Codes 4 and 5 carry four operand bytes, the others one: a code 4 followed by a code 6
        // moves the offset by 5 + 2 = 7.
        offset += long_code ? 5 : 2;
    }
    set_result(ctx, offset);
}
