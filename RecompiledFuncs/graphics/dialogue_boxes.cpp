// Dialogue boxes: rectangles with a background, a frame and lines of text taken from
// a pool of 64 records, kept in each box's list by descending line number and drawn
// by the main loop every frame (box 0, the full-screen text box, never).
//
// A line's number lives in one byte whose 0xFF marks a free record, so larger numbers
// are kept as 254; a line's text with its number in place of "~" is built in a
// 256-byte scratch on the console stack and cut at its end.
#include <algorithm>
#include <cstdint>
#include <string>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

#include "text_internal.h"

using namespace game::data;
using namespace game::text;
using recomp::arg;
using recomp::params;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace db = game::records::dialogue_box;
namespace ln = game::records::dialogue_text_line;
namespace fnt = game::records::font;

namespace {

// The lowest 16-bit value serves as a marker in place of a coordinate; render_dialogue_text
// replaces it with half the box's width or height.
constexpr int32_t centred = -0x8000;
// Nine places and the units digit that decimal adds itself make up the ten digits a 32-bit value
// can need.
constexpr uint32_t place_value_count = 9;
constexpr uint8_t number_mark = '~';

// Box 0 is refused along with numbers out of range, so the setters that use this test cannot
// change the full-screen text box. set_dialogue_font has its own test and accepts box 0.
bool settable(int32_t box) { return box >= 1 && box < static_cast<int32_t>(db::count); }
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // Each component is cut to a byte so that a large one cannot spill into its neighbour. (255,
    // 128, 0, 255) packs to 0xFF8000FF, with alpha in the last byte, where render_dialogue_box
    // looks for it.
    return (r & 0xFF) << 24 | (g & 0xFF) << 16 | (b & 0xFF) << 8 | (a & 0xFF);
}
uint32_t line_record(const uint8_t* rdram, uint32_t k) { return read_u32(rdram, dialogue_lines) + ln::size * k; }

// Reads the flag word, changes the one bit and writes it back, so the other flags of the box
// survive. The box number must name an existing record.
void set_flag(uint8_t* rdram, int32_t box, uint16_t bit, bool on) {
    const uint32_t at = box_record(rdram, box) + db::flags;
    const uint16_t flags = read_u16(rdram, at);
    write_u16(rdram, at, on ? flags | bit : flags & ~bit);
}

// The decimal form of value by the game's place-value table: "-" for a negative
// value, leading zeros left out, "0" for zero.
std::string decimal(const uint8_t* rdram, int32_t value) {
    std::string out;
    if (value < 0) {
        out += '-';
        value = static_cast<int32_t>(0u - static_cast<uint32_t>(value));
    }
    // Zeros are dropped only until the first digit is written. For 305 the hundreds give 3 and
    // leave 5, the tens then give 0 because a digit came before, and the last step adds 5.
    bool started = false;
    for (uint32_t k = 0; k < place_value_count; ++k) {
        const int32_t place = read_s32(rdram, place_values + 4 * k);
        // A zero in the table would otherwise be a divisor below.
        if (place == 0) {
            continue;
        }
        if (value >= place) {
            started = true;
        }
        if (started) {
            out += static_cast<char>('0' + value / place);
            value %= place;
        }
    }
    // The units digit is written whether or not a digit came before it, which is how 0 becomes "0"
    // and not an empty string.
    out += static_cast<char>('0' + value);
    return out;
}

// Copies source to destination with number in place of every "~", storing at most
// capacity - 1 bytes and the terminator; capacity 0 stores nothing.
void expand_number(uint8_t* rdram, uint32_t source, uint32_t destination, uint64_t capacity, int32_t number) {
    if (capacity == 0) {
        return;
    }
    // The digits are made once and reused for each mark in the text.
    const std::string digits = decimal(rdram, number);
    uint64_t stored = 0;
    const auto put = [&](uint8_t byte) {
        // Holds back one byte for the terminator and drops whatever no longer fits, so a number
        // that meets the end of the buffer is cut between its digits. A capacity of 256 takes 255
        // bytes.
        if (stored + 1 < capacity) {
            write_u8(rdram, destination + static_cast<uint32_t>(stored++), byte);
        }
    };
    // The range check ends the copy at the end of console memory when the source has no terminator
    // before it.
    for (uint32_t at = source; recomp::console_range_valid(at, 1); ++at) {
        const uint8_t ch = read_u8(rdram, at);
        if (ch == 0 || stored + 1 >= capacity) {
            break;
        }
        if (ch == number_mark) {
            for (const char d : digits) {
                put(static_cast<uint8_t>(d));
            }
        } else {
            put(ch);
        }
    }
    // At most capacity - 1 bytes were stored, so the terminator always has its place.
    write_u8(rdram, destination + static_cast<uint32_t>(stored), 0);
}

// Bytes from a console address to the end of console memory.
uint64_t room_to_end(uint32_t address) {
    // An invalid address gives 0, for which expand_number writes nothing at all, not even a
    // terminator.
    return recomp::console_range_valid(address, 1) ? recomp::rdram_accessible_size - recomp::rdram_offset(address) : 0;
}

// Goes through the game's own rectangle function, so its rules for dropping rectangles apply to
// the background and frame as well.
void fill_rectangle(uint8_t* rdram, recomp_context* ctx, uint32_t dl, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    recomp::call(render_fill_rectangle, rdram, ctx, dl, x1, y1, x2, y2);
}

} // namespace

// (box, x1, y1, x2, y2 on the stack)
RECOMP_FUNC void set_current_dialogue_box_coords(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_current_dialogue_box_coords", game::vram::set_current_dialogue_box_coords);
    const auto [box, x1, y1, x2, y2] = params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    if (!settable(box)) {
        return;
    }
    const uint32_t r = box_record(rdram, box);
    // The corners may come in either order; sorting them keeps the width and height from being
    // computed backwards.
    const int16_t left = static_cast<int16_t>(std::min(x1, x2)), right = static_cast<int16_t>(std::max(x1, x2));
    const int16_t top = static_cast<int16_t>(std::min(y1, y2)), bottom = static_cast<int16_t>(std::max(y1, y2));
    write_s16(rdram, r + db::left, left);
    write_s16(rdram, r + db::top, top);
    write_s16(rdram, r + db::right, right);
    write_s16(rdram, r + db::bottom, bottom);
    // Both edges belong to the box, hence the + 1: from 10 to 19 the width is 10.
    write_s16(rdram, r + db::width, static_cast<int16_t>(right - left + 1));
    write_s16(rdram, r + db::height, static_cast<int16_t>(bottom - top + 1));
    // The text cursor returns to the corner, so the next render_global_dialogue_text starts at 0,
    // 0.
    write_s16(rdram, r + db::cursor_x, 0);
    write_s16(rdram, r + db::cursor_y, 0);
}

// (box, r, g, b, a on the stack)
RECOMP_FUNC void set_current_dialogue_background_colour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_current_dialogue_background_colour",
                                       game::vram::set_current_dialogue_background_colour);
    const auto [box, r, g, b, a] = params<int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    if (settable(box)) {
        write_u32(rdram, box_record(rdram, box) + db::background, rgba(r, g, b, a));
    }
}

// (box, r, g, b, a and opacity on the stack)
RECOMP_FUNC void set_current_text_colour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_current_text_colour", game::vram::set_current_text_colour);
    const auto [box, r, g, b, a, opacity] =
        params<int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t>(rdram, ctx);
    if (settable(box)) {
        // Each line copies this colour and the opacity when it is added, so a change affects later
        // lines only. Drawing the box overwrites both with those of its lines, so set them again
        // before adding lines after a draw.
        write_u32(rdram, box_record(rdram, box) + db::text_colour, rgba(r, g, b, a));
        write_u8(rdram, box_record(rdram, box) + db::opacity, opacity);
    }
}

// (box, r, g, b, a on the stack)
RECOMP_FUNC void set_current_text_background_colour(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_current_text_background_colour",
                                       game::vram::set_current_text_background_colour);
    const auto [box, r, g, b, a] = params<int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    if (settable(box)) {
        // Copied into lines as they are added, like the text colour, and likewise replaced in the
        // box while its lines are drawn.
        write_u32(rdram, box_record(rdram, box) + db::text_background, rgba(r, g, b, a));
    }
}

// (box, dx, dy): moves the text origin.
RECOMP_FUNC void set_current_text_offset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_current_text_offset", game::vram::set_current_text_offset);
    const auto [box, dx, dy] = params<int32_t, int32_t, int32_t>(rdram, ctx);
    if (settable(box)) {
        const uint32_t r = box_record(rdram, box);
        // The offset is added to the present origin, so calls accumulate: two calls with dx = 5
        // move the text by 10. reset_current_text_offset takes it back to 0.
        write_s16(rdram, r + db::origin_x, static_cast<int16_t>(read_s16(rdram, r + db::origin_x) + dx));
        write_s16(rdram, r + db::origin_y, static_cast<int16_t>(read_s16(rdram, r + db::origin_y) + dy));
    }
}

RECOMP_FUNC void reset_current_text_offset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("reset_current_text_offset", game::vram::reset_current_text_offset);
    const int32_t box = arg<int32_t>(ctx, 0);
    if (settable(box)) {
        write_s16(rdram, box_record(rdram, box) + db::origin_x, 0);
        write_s16(rdram, box_record(rdram, box) + db::origin_y, 0);
    }
}

// (box 0-7, font below the font count)
RECOMP_FUNC void set_dialogue_font(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_dialogue_font", game::vram::set_dialogue_font);
    const auto [box, font] = params<int32_t, int32_t>(rdram, ctx);
    if (box >= 0 && box < static_cast<int32_t>(db::count) && font_record(rdram, font)) {
        // Lines take over the font when they are added, so a change leaves existing lines in their
        // old font.
        write_u8(rdram, box_record(rdram, box) + db::font, static_cast<uint8_t>(font));
    }
}

// Only sets the bit that render_dialogue_boxes tests; nothing is drawn here. Setting it for box 0
// has no effect on that loop, which starts at box 1.
RECOMP_FUNC void open_dialogue_box(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("open_dialogue_box", game::vram::open_dialogue_box);
    set_flag(rdram, arg<int32_t>(ctx, 0), db::flag_open, true);
}

// The box is no longer drawn but keeps its lines, and they go on occupying the shared pool until
// dialogue_clear or move_dialogue_box_to_front frees them.
RECOMP_FUNC void dialogue_close(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_close", game::vram::dialogue_close);
    set_flag(rdram, arg<int32_t>(ctx, 0), db::flag_open, false);
}

// With this bit render_dialogue_boxes hands the box the matrix and vertex cursors, and
// render_dialogue_box then calls dialogue_ortho before the text.
RECOMP_FUNC void enable_dialogue_box_vertices(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("enable_dialogue_box_vertices", game::vram::enable_dialogue_box_vertices);
    set_flag(rdram, arg<int32_t>(ctx, 0), db::flag_ortho, true);
}

// Clears the orthographic set-up bit; the open bit stays.
RECOMP_FUNC void clear_dialogue_box_open_flag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("clear_dialogue_box_open_flag", game::vram::clear_dialogue_box_open_flag);
    set_flag(rdram, arg<int32_t>(ctx, 0), db::flag_ortho, false);
}

RECOMP_FUNC void set_dialogue_box_unused_flag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_dialogue_box_unused_flag", game::vram::set_dialogue_box_unused_flag);
    set_flag(rdram, arg<int32_t>(ctx, 0), db::flag_unused, true);
}

RECOMP_FUNC void dialogue_box_clear_unused_flag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_box_clear_unused_flag", game::vram::dialogue_box_clear_unused_flag);
    set_flag(rdram, arg<int32_t>(ctx, 0), db::flag_unused, false);
}

// Frees every line of the box.
RECOMP_FUNC void dialogue_clear(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_clear", game::vram::dialogue_clear);
    const uint32_t box = box_record(rdram, arg<int32_t>(ctx, 0));
    for (uint32_t line = read_u32(rdram, box + db::lines); line != 0; line = read_u32(rdram, line + ln::next)) {
        // Freeing changes the number byte and nothing else, so the link to the next line can still
        // be read afterwards.
        write_u8(rdram, line + ln::number, ln::free_number);
    }
    // The list must be emptied as well, or the box would keep pointing at records that another box
    // may take.
    write_u32(rdram, box + db::lines, 0);
}

// (box, x, y, text, number and flags on the stack) -> the new line, or 0.
RECOMP_FUNC void render_dialogue_text(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_dialogue_text", game::vram::render_dialogue_text);
    auto [n, x, y, text, number, flags] = params<int32_t, int32_t, int32_t, uint32_t, int32_t, uint32_t>(rdram, ctx);
    if (text == 0) {
        set_result(ctx, 0u);
        return;
    }
    uint32_t line = 0;
    // Takes the first free record of the pool. It does not count as taken until its number is
    // written further down.
    for (uint32_t k = 0; k < ln::count && line == 0; ++k) {
        if (read_u8(rdram, line_record(rdram, k) + ln::number) == ln::free_number) {
            line = line_record(rdram, k);
        }
    }
    // With all records in use nothing has been changed yet, so the box keeps its list and the
    // caller gets 0.
    if (line == 0) {
        set_result(ctx, 0u);
        return;
    }
    const uint32_t box = box_record(rdram, n);
    // Centring is relative to the box: a width of 200 puts x at 100. An odd size rounds down.
    if (x == centred) {
        x = read_s16(rdram, box + db::width) >> 1;
    }
    if (y == centred) {
        y = read_s16(rdram, box + db::height) >> 1;
    }
    const uint8_t font_number = read_u8(rdram, box + db::font);
    // If the box's font has no record, alignment is skipped and the line is still added at the
    // given position.
    if (const auto font = font_record(rdram, font_number)) {
        // Bit 0x1 makes x the right edge and bit 0x4 makes it the centre. Both need the width, and
        // the right edge wins when both are set.
        if (flags & 0x5) {
            const recomp::StackFrame frame(ctx, expansion_scratch_size);
            // The width has to be measured on the text with its number filled in, since "~" and
            // the digits differ in width. The scratch lasts until the end of this block, after the
            // measurement.
            expand_number(rdram, text, frame.address(), expansion_scratch_size, number);
            const int32_t width = recomp::call<int32_t>(get_text_width, rdram, ctx, frame.address(), x,
                                                        static_cast<int32_t>(font_number));
            // With x = 100 and a width of 40, right alignment starts at 61 so that the last pixel
            // is 100; centring starts at 80.
            x = (flags & 0x1) ? x - width + 1 : x - (width >> 1);
        }
        const int32_t line_height = read_u16(rdram, *font + fnt::line_height);
        // With y = 100 and a line height of 12, bit 0x2 makes 100 the bottom row and starts the
        // line at 89; bit 0x8 centres it and starts at 94.
        if (flags & 0x2) {
            y = y - line_height + 1;
        }
        if (flags & 0x8) {
            y -= line_height >> 1;
        }
    }
    // The comparison is unsigned, so negative numbers also become 254. This byte is both the
    // sorting key and the number later drawn in place of "~"; 255 would mark the record as free.
    const uint8_t key = static_cast<uint32_t>(number) > ln::max_number ? ln::max_number : static_cast<uint8_t>(number);

    // link is the address of the pointer to change, first the box's list head and then a line's
    // next field, so inserting at the front needs no case of its own.
    uint32_t link = box + db::lines;
    // Stops at the first number not above the key, so a new line goes ahead of lines with the same
    // number. In a list of 9, 5, 1 a new 5 lands right after the 9.
    for (uint32_t at = read_u32(rdram, link); at != 0 && read_u8(rdram, at + ln::number) > key;
         at = read_u32(rdram, link)) {
        link = at + ln::next;
    }
    // The rest of the list must be attached to the new line before the link is overwritten, or it
    // would be lost.
    write_u32(rdram, line + ln::next, read_u32(rdram, link));
    write_u32(rdram, link, line);
    write_u8(rdram, line + ln::number, key);
    // Only the address is kept and the text is read again at each draw, so it must stay in place
    // for as long as the line exists.
    write_u32(rdram, line + ln::text, text);
    write_s16(rdram, line + ln::x, static_cast<int16_t>(x));
    write_s16(rdram, line + ln::y, static_cast<int16_t>(y));
    write_s16(rdram, line + ln::extra_x, 0);
    write_s16(rdram, line + ln::extra_y, 0);
    // The line takes its own copy of the box's look, so lines of different colours and fonts can
    // share a box.
    write_u32(rdram, line + ln::text_colour, read_u32(rdram, box + db::text_colour));
    write_u32(rdram, line + ln::text_background, read_u32(rdram, box + db::text_background));
    write_u8(rdram, line + ln::opacity, read_u8(rdram, box + db::opacity));
    write_u8(rdram, line + ln::font, font_number);
    // These are the box's flags. The alignment flags of the call are not stored, because x and y
    // already include their effect.
    write_u16(rdram, line + ln::flags, read_u16(rdram, box + db::flags));
    set_result(ctx, line);
}

// (box, text, number, flags): a line at the box's text cursor.
RECOMP_FUNC void render_global_dialogue_text(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_global_dialogue_text", game::vram::render_global_dialogue_text);
    const auto [n, text, number, flags] = params<int32_t, uint32_t, int32_t, uint32_t>(rdram, ctx);
    const uint32_t box = box_record(rdram, n);
    const uint32_t line =
        recomp::call<uint32_t>(render_dialogue_text, rdram, ctx, n, static_cast<int32_t>(read_s16(rdram, box)),
                               static_cast<int32_t>(read_s16(rdram, box + db::cursor_y)), text, number, flags);
    set_result(ctx, line);
}

// (box, line): takes the line out of the box's list and frees it.
RECOMP_FUNC void move_dialogue_box_to_front(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("move_dialogue_box_to_front", game::vram::move_dialogue_box_to_front);
    const auto [n, line] = params<int32_t, uint32_t>(rdram, ctx);
    uint32_t link = box_record(rdram, n) + db::lines;
    for (uint32_t at = read_u32(rdram, link); at != 0; at = read_u32(rdram, link)) {
        // A line that is not in this box's list is neither unlinked nor freed. After a match the
        // caller must drop the address, since the next added line may reuse the record.
        if (at == line) {
            write_u32(rdram, link, read_u32(rdram, at + ln::next));
            write_u8(rdram, at + ln::number, ln::free_number);
            return;
        }
        link = at + ln::next;
    }
}

// (box, line, dx, dy, mode on the stack): 4 clears the extra offsets; 1 moves by dy
// lines, 2 by dy boxfuls of whole lines, others by dx and dy pixels.
RECOMP_FUNC void align_text_in_box(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("align_text_in_box", game::vram::align_text_in_box);
    const auto [n, line, dx, dy, mode] = params<int32_t, uint32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    if (line == 0) {
        return;
    }
    // The font is the line's own, not the box's present one, because its height is the unit of
    // movement. Without a font record nothing changes, mode 4 included.
    const auto font = font_record(rdram, read_u8(rdram, line + ln::font));
    if (!font) {
        return;
    }
    if (mode == 4) {
        write_s16(rdram, line + ln::extra_x, 0);
        write_s16(rdram, line + ln::extra_y, 0);
        return;
    }
    const int32_t line_height = read_u16(rdram, *font + fnt::line_height);
    int32_t step = dy;
    if (mode == 1) {
        step = dy * line_height;
    } else if (mode == 2) {
        // A font without a line height has no whole lines to move by.
        const int32_t height = read_s16(rdram, box_record(rdram, n) + db::height);
        // Integer division counts whole lines: a box 100 high with lines of 12 holds 8, so dy = 1
        // moves by 96 pixels and dy = -1 by -96.
        step = line_height == 0 ? 0 : dy * (height / line_height) * line_height;
    }
    // dx counts as pixels in modes 1 and 2 as well. Both offsets add to earlier ones, and
    // render_dialogue_box adds them to the line's base position.
    write_s16(rdram, line + ln::extra_x, static_cast<int16_t>(read_s16(rdram, line + ln::extra_x) + dx));
    write_s16(rdram, line + ln::extra_y, static_cast<int16_t>(read_s16(rdram, line + ln::extra_y) + step));
}

// (dl, mtx, vtx): every open box but box 0; boxes with their own orthographic set-up
// get the matrix and vertex cursors.
RECOMP_FUNC void render_dialogue_boxes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_dialogue_boxes", game::vram::render_dialogue_boxes);
    const auto [dl, mtx, vtx] = params<uint32_t, uint32_t, uint32_t>(rdram, ctx);
    if (read_u8(rdram, dialogue_hook_flag) != 0) {
        // Each box drawn with the orthographic set-up puts the countdown back to 2. Once none is
        // drawn, the next call lowers it to 1 and the one after to 0, which calls the closing stub
        // and clears the flag, so one frame without such a box does not close it.
        const int8_t left = static_cast<int8_t>(read_s8(rdram, dialogue_hook_countdown) - 1);
        write_s8(rdram, dialogue_hook_countdown, left);
        if (left == 0) {
            recomp::call(dialogue_close_stub, rdram, ctx);
            write_u8(rdram, dialogue_hook_flag, 0);
        }
    }
    for (int32_t n = 1; n < static_cast<int32_t>(db::count); ++n) {
        const uint16_t flags = read_u16(rdram, box_record(rdram, n) + db::flags);
        if (flags & db::flag_open) {
            const bool ortho = (flags & db::flag_ortho) != 0;
            // Zeros in place of the cursors tell render_dialogue_box to leave out the orthographic
            // set-up. The boxes share one display-list cursor, so higher-numbered boxes are drawn
            // later.
            recomp::call(render_dialogue_box, rdram, ctx, dl, ortho ? mtx : 0u, ortho ? vtx : 0u, n);
        }
    }
}

// (dl, mtx or 0, vtx or 0, box): background, frame and lines of one box.
RECOMP_FUNC void render_dialogue_box(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_dialogue_box", game::vram::render_dialogue_box);
    const auto [dl, mtx, vtx, n] = params<uint32_t, uint32_t, uint32_t, int32_t>(rdram, ctx);
    const uint32_t box = box_record(rdram, n);
    const int32_t left = read_s16(rdram, box + db::left), top = read_s16(rdram, box + db::top);
    const int32_t right = read_s16(rdram, box + db::right), bottom = read_s16(rdram, box + db::bottom);
    // This byte is the alpha of the background. When it is 0, both background and frame are
    // skipped, but the lines are still drawn.
    if (read_u8(rdram, box + db::background + 3) != 0) {
        game::gfx::append(rdram, dl, g_dl, text_setup_list);
        game::gfx::append_list_call(rdram, dl, 2, rm_text_fill);
        game::gfx::append(rdram, dl, g_setenvcolor, 0);
        // A box at least 10 by 10 gets four strips, each reaching 2 pixels to either side of its
        // edge, so a left edge at 20 is covered from 18 to 22 and the inside stays free. A smaller
        // box gets a single rectangle instead.
        if (right - left < 10 || bottom - top < 10) {
            fill_rectangle(rdram, ctx, dl, left - 2, top - 2, right + 2, bottom + 2);
        } else {
            fill_rectangle(rdram, ctx, dl, left - 2, top + 2, left + 2, bottom - 2);
            fill_rectangle(rdram, ctx, dl, left - 2, top - 2, right + 2, top + 2);
            fill_rectangle(rdram, ctx, dl, right - 2, top + 2, right + 2, bottom - 2);
            fill_rectangle(rdram, ctx, dl, left - 2, bottom - 2, right + 2, bottom + 2);
        }
        // The edge rectangles have to finish before the colour changes, or they could be drawn
        // with the background colour.
        pipe_sync(rdram, dl);
        game::gfx::append(rdram, dl, g_setenvcolor, read_u32(rdram, box + db::background));
        // A band is five signed bytes: the inset from the sides, then an edge selector and an
        // offset for the upper y, then the same pair for the lower y. A negative inset ends the
        // table.
        for (uint32_t band = frame_bands;; band += 5) {
            const int8_t inset = read_s8(rdram, band);
            if (inset < 0) {
                break;
            }
            const auto edge = [&](uint32_t selector) { return read_s8(rdram, band + selector) == 0 ? top : bottom; };
            // For a box from (20, 30) to (100, 60), a band of 2, 0, 1, 1, -1 would fill from (22,
            // 31) to (98, 59).
            fill_rectangle(rdram, ctx, dl, left + inset, edge(1) + read_s8(rdram, band + 2), right - inset,
                           edge(3) + read_s8(rdram, band + 4));
        }
        pipe_sync(rdram, dl);
    }
    if (mtx != 0 && vtx != 0) {
        // The opening stub runs only when the hook is not yet active, so several such boxes, or
        // the same box in later frames, do not call it again.
        if (read_u8(rdram, dialogue_hook_flag) == 0) {
            recomp::call(dialogue_open_stub, rdram, ctx);
            write_u8(rdram, dialogue_hook_flag, 1);
        }
        // Renewed at each draw, which keeps render_dialogue_boxes from closing the hook while such
        // a box is still shown.
        write_s8(rdram, dialogue_hook_countdown, 2);
        recomp::call(dialogue_ortho, rdram, ctx, box, dl, mtx, vtx);
    }
    for (uint32_t line = read_u32(rdram, box + db::lines); line != 0; line = read_u32(rdram, line + ln::next)) {
        // render_text_string receives the box and not the line, so the line's position, colours,
        // opacity and font are first copied into the box. The box keeps the last line's values
        // afterwards.
        write_s16(rdram, box + db::cursor_x,
                  static_cast<int16_t>(read_s16(rdram, line + ln::x) + read_s16(rdram, line + ln::extra_x)));
        write_s16(rdram, box + db::cursor_y,
                  static_cast<int16_t>(read_s16(rdram, line + ln::y) + read_s16(rdram, line + ln::extra_y)));
        write_u32(rdram, box + db::text_colour, read_u32(rdram, line + ln::text_colour));
        write_u32(rdram, box + db::text_background, read_u32(rdram, line + ln::text_background));
        write_u8(rdram, box + db::opacity, read_u8(rdram, line + ln::opacity));
        write_u8(rdram, box + db::font, read_u8(rdram, line + ln::font));
        // The scratch belongs to one pass of the loop, so stack use does not grow with the number
        // of lines.
        const recomp::StackFrame frame(ctx, expansion_scratch_size);
        expand_number(rdram, read_u32(rdram, line + ln::text), frame.address(), expansion_scratch_size,
                      read_u8(rdram, line + ln::number));
        recomp::call(render_text_string, rdram, ctx, dl, box, frame.address(), 0u, 1.0f);
    }
}

// (source, destination, number): copies the text with number in place of every "~".
RECOMP_FUNC void parse_string_with_number(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("parse_string_with_number", game::vram::parse_string_with_number);
    const auto [source, destination, number] = params<uint32_t, uint32_t, int32_t>(rdram, ctx);
    // The limit here is the end of console memory, not the size of the caller's buffer. The caller
    // must leave enough room: one "~" can grow to 11 characters, a sign and ten digits.
    expand_number(rdram, source, destination, room_to_end(destination), number);
}

// (cursor address, value): the decimal form at the cursor, which it advances; no
// terminator.
RECOMP_FUNC void s32_to_string(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("s32_to_string", game::vram::s32_to_string);
    const auto [cursor, value] = params<uint32_t, int32_t>(rdram, ctx);
    uint32_t at = read_u32(rdram, cursor);
    // For -42 with the cursor at address A, three bytes are written and the cursor becomes A + 3,
    // so calls can be chained; the caller ends the string.
    for (const char d : decimal(rdram, value)) {
        write_u8(rdram, at++, static_cast<uint8_t>(d));
    }
    write_u32(rdram, cursor, at);
}

// (dl, x1, y1, x2, y2 on the stack): one fill rectangle, dropped when it starts
// outside the framebuffer or ends left of or above it.
RECOMP_FUNC void render_fill_rectangle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_fill_rectangle", game::vram::render_fill_rectangle);
    // x1 and y1 are read as unsigned, so a negative start such as -2 becomes a huge number and
    // fails the size test. x2 and y2 stay signed for their test against 0.
    const auto [dl, x1, y1, x2, y2] = params<uint32_t, uint32_t, uint32_t, int32_t, int32_t>(rdram, ctx);
    const uint32_t size = recomp::call<uint32_t>(fb_size, rdram, ctx);
    // The size word has the height in its upper half and the width in its lower half: 0x00F00140
    // means 320 by 240.
    if (x2 >= 0 && y2 >= 0 && x1 < (size & 0xFFFF) && y1 < (size >> 16)) {
        // The command has ten bits for whole pixels, 0 to 1023, in each coordinate. The shifts by
        // 14 and 2 leave the two fraction bits below them at zero.
        const auto c = [](uint32_t v) { return v & 0x3FF; };
        game::gfx::append(rdram, dl,
                          g_fillrect | c(static_cast<uint32_t>(x2)) << 14 | c(static_cast<uint32_t>(y2)) << 2,
                          c(x1) << 14 | c(y1) << 2);
    }
}
