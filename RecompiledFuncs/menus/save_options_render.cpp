// The save options on screen: the title, the scrolling rows of entry boxes with the
// arrows between them, the waiting and confirmation texts, and the pak message in
// dialogue box 7 whose answer decides how the menu goes on.
#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "save_options_internal.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::menus::save_menu;

namespace {

namespace entry = game::records::save_menu_entry;
namespace settings = game::records::settings;
namespace image = game::records::menu_image;
using game::menus::menu_text;

// Draws the save options screen and handles the answers of its message box. savemenu_render takes
// the menu state from menu_option_count and draws the rows through draw_row; each box comes back
// in through savemenu_render_element, which asks look_of for its image, texts and colours.
// savemenu_render_error fills the dialogue box from a message definition and sets the message bit
// in the state. savemenu_input_message then moves the choice and, on an answer, clears that bit
// before cancel_message or answer_message adjusts the state and the pak modes. What has to last
// from call to call is kept in rdram.
constexpr int32_t box_width = 164; // boxes are 160 wide and 164 apart
// A box 160 wide at x 80 spans 80 to 240, the middle of a 320-wide screen; the entry at a whole
// scroll position rests here.
constexpr int32_t settled_x = 80;
constexpr uint32_t message_box = 7;
constexpr int32_t centred = -0x8000;
constexpr int32_t text_centred = 12;
constexpr int32_t align_centre = 4;
constexpr uint32_t cartridge_colour = 0xB0E0C0FF;
constexpr uint32_t erase_colour = 0x808080FF;
constexpr uint32_t viewer_colour = 0xFFFFFFFF;
constexpr int32_t digit_image = 2;
constexpr int32_t balloon_image = 11;
constexpr int32_t balloon_two_image = 12;
constexpr uint32_t adventure_two_flag = 0x4;
// Bounds the scan for the 0 that ends a list, so a list without one stops after 64 words instead
// of running on through rdram.
constexpr uint32_t message_words = 64; // a definition's words read at most
constexpr uint32_t line_alpha = 0x13;  // the alpha of a dialogue line's text colour
// Size of the stack buffer that savemenu_render_element lends to look_of; append and append_char
// keep their text and its ending 0 inside it.
constexpr uint32_t label_room = 64;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }
uint32_t u32(const uint8_t* rdram, uint32_t at) { return recomp::read_u32(rdram, at); }
uint32_t asset(const uint8_t* rdram, uint32_t n) { return u32(rdram, menu_asset_ptrs + 4 * n); }
uint32_t save_image(uint32_t k) { return save_menu_images + image_list_size * k; }

// How an entry is drawn; 0 for no heading or label.
struct Look {
    // An rdram address, as are heading, label and texture. The label may point into the caller's
    // buffer, so a Look must not be used once that buffer is released.
    uint32_t image = 0;
    uint32_t heading = 0;
    uint32_t label = 0;
    uint32_t colour = 0;
    uint32_t texture = 0;
    // Any value from 0 up makes the count appear, so a game with no balloons still shows two
    // zeros; only a negative value hides it.
    int32_t balloons = -1; // -1: no count
    int32_t icon = balloon_image;
};

// Appends a zero-ended string at `at`, at most up to `end`; returns the new end.
uint32_t append(uint8_t* rdram, uint32_t at, uint32_t end, uint32_t string) {
    // The test on at + 1 keeps one byte for the ending 0: with at on end - 1 nothing is copied and
    // the 0 lands in the last byte. A null string copies nothing but still ends the text.
    for (uint32_t k = 0; string != 0 && at + 1 < end; ++k) {
        const uint8_t c = recomp::read_u8(rdram, string + k);
        if (c == 0) {
            break;
        }
        recomp::write_u8(rdram, at++, c);
    }
    recomp::write_u8(rdram, at, 0);
    return at;
}

// Works like append for one character, and returns the address of the ending 0 so that calls can
// be chained. A zero character adds nothing.
uint32_t append_char(uint8_t* rdram, uint32_t at, uint32_t end, uint8_t c) {
    if (c != 0 && at + 1 < end) {
        recomp::write_u8(rdram, at++, c);
    }
    recomp::write_u8(rdram, at, 0);
    return at;
}

// The look of entry `e`; a built label goes into `buffer` (label_room bytes).
Look look_of(uint8_t* rdram, recomp_context* ctx, uint32_t e, uint32_t buffer) {
    const uint8_t kind = recomp::read_u8(rdram, e + entry::kind);
    // For pak entries this byte is the controller, for cartridge files the save file. The mask
    // keeps the colour and heading lookups within four entries, whichever of the two it holds.
    const uint32_t controller = recomp::read_u8(rdram, e + entry::file) & 3;
    const uint32_t pak_colour = u32(rdram, pak_colours + 4 * controller);
    const uint32_t pak_heading = menu_text(rdram, 86 + static_cast<int32_t>(controller));
    const uint32_t end = buffer + label_room;
    Look look;
    switch (kind) {
    case kind_cartridge_file: {
        look = {save_image(0), menu_text(rdram, 119), 0, cartridge_colour, asset(rdram, 67)};
        // The remainder keeps the index inside the three save file pointers whatever the byte
        // holds: 3 would give file 0.
        const uint32_t f = recomp::read_u8(rdram, e + entry::file) % cartridge_files;
        const uint32_t record = u32(rdram, menu_save_files + 4 * f);
        if (recomp::read_u8(rdram, record + settings::new_game) == 0) {
            // The name is unpacked into the caller's buffer and then trimmed in place, so the
            // buffer is both source and destination of the second call.
            recomp::call(filename_decompress, rdram, ctx, u32(rdram, record + settings::file_name), buffer, 3);
            recomp::call(filename_trim, rdram, ctx, buffer, buffer);
            look.label = buffer;
            // The record's field holds a pointer, hence the two reads; the count is the first
            // 16-bit value it points to.
            look.balloons = recomp::read_s16(rdram, u32(rdram, record + settings::balloons));
            look.icon =
                (u32(rdram, record + settings::events) & adventure_two_flag) != 0 ? balloon_two_image : balloon_image;
        } else {
            // An unused file gets one of three consecutive menu texts, 72 to 74, and keeps
            // balloons at -1, so no count is drawn for it.
            look.label = menu_text(rdram, 72 + static_cast<int32_t>(f));
        }
        break;
    }
    case kind_cartridge_times:
        look = {save_image(1), menu_text(rdram, 119), menu_text(rdram, 120), cartridge_colour, asset(rdram, 67)};
        break;
    case kind_pak_game: {
        look = {save_image(0), pak_heading, buffer, pak_colour, asset(rdram, 68)};
        recomp::call(filename_decompress, rdram, ctx, int32_t{recomp::read_s16(rdram, e + entry::file_name)}, buffer,
                     3);
        uint32_t at = buffer;
        // Finds the end of the unpacked name so the rest can be appended. The scan stops at the
        // buffer's last byte even without a 0, and the next append then writes one there.
        while (at < end - 1 && recomp::read_u8(rdram, at) != 0) {
            ++at;
        }
        at = append(rdram, at, end, u32(rdram, pak_file_separator));
        // Here the entry's label is the address of a string of which only the first character is
        // used. A null address becomes a zero character, which append_char skips, so the text goes
        // straight on to the closing bracket.
        const uint32_t letter = u32(rdram, e + entry::label);
        at = append_char(rdram, at, end, letter == 0 ? uint8_t{0} : recomp::read_u8(rdram, letter));
        append_char(rdram, at, end, ')');
        look.balloons = recomp::read_u8(rdram, e + entry::balloons);
        look.icon = recomp::read_u8(rdram, e + entry::adventure_two) != 0 ? balloon_two_image : balloon_image;
        break;
    }
    case kind_pak_times:
        // The label comes straight from the entry; if it is 0, savemenu_render_element leaves the
        // label out.
        look = {save_image(1), pak_heading, u32(rdram, e + entry::label), pak_colour, asset(rdram, 68)};
        break;
    case kind_pak_ghost:
        look = {save_image(2), pak_heading, menu_text(rdram, 121), pak_colour, asset(rdram, 68)};
        break;
    case kind_pak_other:
        look = {save_image(3), pak_heading, u32(rdram, e + entry::label), pak_colour, asset(rdram, 68)};
        break;
    case kind_pak_room:
        look = {save_image(4), pak_heading, menu_text(rdram, 122), pak_colour, asset(rdram, 68)};
        break;
    case kind_ghost_viewer:
        look = {save_image(2), 0, menu_text(rdram, 123), viewer_colour, asset(rdram, 69)};
        break;
    case kind_cartridge_data:
        look = {save_image(0), menu_text(rdram, 119), menu_text(rdram, 181), cartridge_colour, asset(rdram, 67)};
        break;
    default: // erase, and any kind the menu does not know
        look = {save_image(5), 0, menu_text(rdram, 81), erase_colour, asset(rdram, 69)};
        break;
    }
    return look;
}

// Places two shared menu images by overwriting their records, so their position and digit frame
// stay changed afterwards. Expects y with the PAL shift already added.
void draw_balloons(uint8_t* rdram, recomp_context* ctx, const Look& look, int32_t x, int32_t y) {
    const int32_t b = game::menus::pal_console(rdram) ? 134 : 120;
    const uint32_t digit = u32(rdram, menu_images) + image::size * digit_image;
    const uint32_t icon = u32(rdram, menu_images) + image::size * static_cast<uint32_t>(look.icon);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 1);
    // Menu images count y upwards, so y is subtracted. For a row at 64 the icon lands at 120 - 64
    // - 24 = 32; on PAL y arrives as 76 and gives 134 - 76 - 24 = 34.
    recomp::write_f32(rdram, icon + image::y, static_cast<float>(b - y - 24));
    recomp::write_f32(rdram, digit + image::y, static_cast<float>(b - y - 49));
    recomp::call(sprite_opaque, rdram, ctx, 0);
    recomp::write_f32(rdram, digit + image::x, static_cast<float>(x - 133));
    // One digit image is drawn twice, its frame being the digit: a count of 47 draws frame 4, then
    // frame 7 eight units to the right.
    recomp::write_s16(rdram, digit + image::frame, static_cast<int16_t>(look.balloons / 10));
    recomp::call(menu_element_render, rdram, ctx, digit_image);
    recomp::write_f32(rdram, digit + image::x, static_cast<float>(x - 125));
    recomp::write_s16(rdram, digit + image::frame, static_cast<int16_t>(look.balloons % 10));
    recomp::call(menu_element_render, rdram, ctx, digit_image);
    // The digits are drawn with the opaque setting at 0 and the icon with it at 1, so it has to
    // change between them.
    recomp::call(sprite_opaque, rdram, ctx, 1);
    recomp::write_f32(rdram, icon + image::x, static_cast<float>(x - 128));
    recomp::call(menu_element_render, rdram, ctx, look.icon);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
}

// A row of entries from its scroll position: the entry under the position, those to its
// right while on screen, then those to its left.
void draw_row(uint8_t* rdram, recomp_context* ctx, uint32_t entries, uint32_t count_at, uint32_t scroll_at, int32_t y,
              int32_t width) {
    const int32_t count = s32(rdram, count_at);
    const float p = recomp::read_f32(rdram, scroll_at);
    const int32_t first = do_trunc_w_s(p);
    // The fraction of the scroll position slides the row left. At 1.5 the first entry is 1 and its
    // x is 80 - 82 = -2. The 164.0 repeats box_width and must change with it.
    const int32_t first_x = settled_x - do_trunc_w_d(static_cast<double>(p - static_cast<float>(first)) * 164.0);
    const auto draw = [&](int32_t i, int32_t x) {
        // The scroll position can lie outside the list, so the range is checked here for both
        // directions; an empty list draws nothing.
        if (i >= 0 && i < count) {
            recomp::call(savemenu_render_element, rdram, ctx, entries + entry::size * static_cast<uint32_t>(i), x, y);
        }
    };
    if (first_x < width) {
        draw(first, first_x);
        // At scroll position 1.0 on a 320-wide screen, entry 1 is at 80 and entry 2 at 244; entry
        // 3 would start at 408, so the loop ends.
        for (int32_t i = first + 1, x = first_x + box_width; x < width && i < count; ++i, x += box_width) {
            draw(i, x);
        }
    }
    // A box further left can show only while the current one starts right of the screen's edge.
    // From x 80 the next goes to -84 and still shows up to 76; from x -2 it would end at -6, so it
    // is skipped.
    for (int32_t i = first, x = first_x; x > 0 && i > 0;) {
        --i;
        x -= box_width;
        draw(i, x);
    }
}

// The words of a message definition before its first 0, from `at`; at most `most`.
uint32_t count_words(const uint8_t* rdram, uint32_t at, uint32_t most) {
    // The 0 itself is not counted, so a list that follows starts n + 1 words after this one.
    uint32_t n = 0;
    while (n < most && u32(rdram, at + 4 * n) != 0) {
        ++n;
    }
    return n;
}

// Adds one centred line to the message box. With keep_at set, the address of the line is stored
// there, which lets savemenu_input_message change the line's alpha later.
void box_line(uint8_t* rdram, recomp_context* ctx, int32_t y, uint32_t text, int32_t number, uint32_t keep_at = 0) {
    const uint32_t line =
        recomp::call<uint32_t>(render_dialogue_text, rdram, ctx, message_box, centred, y, text, number, text_centred);
    if (keep_at != 0) {
        recomp::write_u32(rdram, keep_at, line);
    }
}

// The cancel of a message: the state below it, and the pak modes and waits its kind asks.
void cancel_message(uint8_t* rdram, uint32_t kind, int32_t below, bool chose) {
    // Sends the menu back to its waiting state with the given wait in menu_aux. This overwrites
    // the state the caller has just restored, so it must run after that write.
    const auto rebuild = [rdram](int32_t wait) {
        put(rdram, menu_aux, wait);
        put(rdram, menu_option_count, state_waiting);
    };
    switch (below) {
    case state_leaving:
        // Backing out with B alone returns to the menu, while choosing the last answer leaves the
        // state at leaving.
        if (!chose) {
            rebuild(6);
        }
        break;
    case state_listing_sources:
        // With these kinds the first pak's mode is set to 0; the other kinds either start the
        // lists again or set the mode to -1 or 1. The state stays at listing the sources unless
        // rebuild changes it.
        if (kind == pak_none || kind == pak_repair || kind == pak_format || kind == pak_error) {
            put(rdram, save_menu_pak1_mode, 0);
        } else if (kind == pak_changed) {
            rebuild(5);
        } else {
            put(rdram, save_menu_pak1_mode, kind == pak_rumble ? -1 : 1);
        }
        break;
    case state_listing_dests:
        // The destination side differs from the source side in one point: a missing pak starts the
        // lists again here, as a changed one does.
        if (kind == pak_none || kind == pak_changed) {
            rebuild(5);
        } else if (kind == pak_repair || kind == pak_format || kind == pak_error) {
            put(rdram, save_menu_pak2_mode, 0);
        } else {
            put(rdram, save_menu_pak2_mode, kind == pak_rumble ? -1 : 1);
        }
        break;
    case state_writing:
        if (kind == pak_none || kind == pak_repair || kind == pak_format || kind == pak_changed || kind == pak_rumble) {
            rebuild(5);
        } else if (kind == pak_error || kind == pak_adventure_locked) {
            // The source is kept and only the destinations are listed again.
            put(rdram, menu_option_count, state_listing_dests);
        }
        break;
    default:
        break;
    }
}

// The chosen answer of a message other than the last: repair, rumble or reformat.
void answer_message(uint8_t* rdram, recomp_context* ctx, uint32_t kind, int32_t below) {
    const uint32_t pak = static_cast<uint32_t>(s32(rdram, save_message_pak));
    // An error is answered like a damaged pak: both try a repair, and the mode of the pak being
    // listed is then set to 1.
    if (kind == pak_repair || kind == pak_error) {
        recomp::call(repair_controller_pak, rdram, ctx, pak);
        if (below == state_listing_dests) {
            put(rdram, save_menu_pak2_mode, 1);
        } else if (below == state_listing_sources) {
            put(rdram, save_menu_pak1_mode, 1);
        }
    } else if (kind == pak_rumble) {
        // Writes the same -1 that cancel_message writes for this kind while listing, so either
        // answer gives the same pak mode there.
        put(rdram, below == state_listing_dests ? save_menu_pak2_mode : save_menu_pak1_mode, -1);
    } else if (kind == pak_format) {
        recomp::call(reformat_controller_pak, rdram, ctx, pak);
        if (below == state_listing_dests) {
            put(rdram, save_menu_pak2_mode, 0);
        } else if (below == state_writing) {
            put(rdram, save_menu_pak1_mode, 0);
        }
    }
}

} // namespace

// (frame delta, unused).
RECOMP_FUNC void savemenu_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_render", game::vram::savemenu_render);
    const int32_t width = static_cast<int32_t>(recomp::call<uint32_t>(fb_size, rdram, ctx) & 0xFFFF);
    const int32_t full_state = s32(rdram, menu_option_count);
    // The message bit is masked off, so the rows beneath an open message are still drawn. The
    // comparisons below depend on the numeric order of the states.
    const int32_t state = full_state & state_mask;
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    recomp::call(set_text_font, rdram, ctx, 2);
    const uint32_t title = menu_text(rdram, 165);
    // The title is drawn twice, first as a half-transparent black shadow one pixel right and three
    // down, then in white on top.
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 161, 35, title, text_centred);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 32, title, text_centred);
    if (state >= state_choosing_dest) {
        // The offset runs from 0 to 15: a flash counter of 20 gives 10, so y is 130 on NTSC. The
        // second arrow sits 16 lower, and both are drawn before the rows so that the boxes cover
        // their ends.
        const int32_t y = (game::menus::pal_console(rdram) ? 132 : 120) + ((s32(rdram, menu_flash_counter) >> 1) & 15);
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, menu_arrow_down, 160, y, 255, 255, 255, 255);
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, menu_arrow_down, 160, y + 16, 255, 255, 255, 255);
    }
    if (state >= state_choosing_source) {
        draw_row(rdram, ctx, u32(rdram, save_menu_entries), save_menu_source_count, save_menu_source_scroll, 64, width);
    }
    if (state >= state_choosing_dest) {
        draw_row(rdram, ctx, u32(rdram, save_menu_dest_entries), save_menu_dest_count, save_menu_dest_scroll, 144,
                 width);
    }
    // Drawing the boxes changes the font and text colour, so both are set again before the texts
    // between the rows.
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    if (state == state_confirming) {
        recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 128, save_menu_confirm_text, text_centred);
    } else if (state == state_waiting || state == state_listing_sources || state == state_writing) {
        recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 128, menu_text(rdram, 124), text_centred);
    }
    // Comes after the rows and texts so that the message lies over them.
    if ((full_state & state_message) != 0) {
        recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, message_box);
    }
    recomp::call(menu_geometry_end, rdram, ctx, menu_dlist);
}

// (entry, x, y of the box's top-left corner).
RECOMP_FUNC void savemenu_render_element(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_render_element", game::vram::savemenu_render_element);
    const uint32_t e = arg<uint32_t>(ctx, 0);
    const int32_t x = arg<int32_t>(ctx, 1);
    int32_t y = arg<int32_t>(ctx, 2);
    // Must stay alive to the end of the function, because look.label may point into this frame.
    const recomp::StackFrame locals(ctx, label_room);
    const Look look = look_of(rdram, ctx, e, locals.address());
    // This call takes coordinates from the screen's middle with y upwards: a box at 80, 64 is
    // passed as -80, 56. It uses y before the PAL shift, which applies to the contents of the box
    // alone.
    recomp::call(func_80080580, rdram, ctx, menu_dlist, x - 160, 120 - y, 160, 64, 4, 4, look.colour, look.texture);
    if (game::menus::pal_console(rdram)) {
        y += 12;
    }
    if (look.balloons >= 0) {
        draw_balloons(rdram, ctx, look, x, y);
    }
    recomp::call(texrect_draw, rdram, ctx, menu_dlist, look.image, x + 60, y + 6, 255, 255, 255, 255);
    if (look.heading != 0) {
        recomp::call(set_text_font, rdram, ctx, 0);
        recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
        recomp::call(draw_text, rdram, ctx, menu_dlist, x + 81, y + 1, look.heading, text_centred);
        recomp::call(set_text_colour, rdram, ctx, 255, 64, 255, 64, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, x + 79, y - 1, look.heading, text_centred);
    }
    if (look.label != 0) {
        recomp::call(set_text_font, rdram, ctx, 1);
        recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 160);
        recomp::call(draw_text, rdram, ctx, menu_dlist, x + 81, y + 48, look.label, align_centre);
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 255, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, x + 80, y + 47, look.label, align_centre);
    }
}

// (pak status or message kind): opens the message in dialogue box 7. A kind the table
// has no message for opens the pak error's.
RECOMP_FUNC void savemenu_render_error(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_render_error", game::vram::savemenu_render_error);
    const uint32_t status = arg<uint32_t>(ctx, 0);
    uint32_t kind = pak_kind(status);
    const auto definition = [rdram](uint32_t k) { return u32(rdram, save_message_table + 4 * k); };
    // Kind 0 counts as having no message, so even a pak that is fine opens the error text here.
    // The range test comes first so that the table is not read outside its entries.
    if (kind < 1 || kind > pak_kinds || definition(kind) == 0) {
        kind = pak_error;
    }
    const uint32_t def = definition(kind);
    // Kept for answer_message, which hands this controller to the repair or reformat call. For the
    // status 0x80000003 the controller is 2 and the kind 3.
    put(rdram, save_message_pak, static_cast<int32_t>(pak_controller(status)));
    put(rdram, save_message_kind, static_cast<int32_t>(kind));
    recomp::write_u32(rdram, save_message_def, def);
    const uint32_t lines = def == 0 ? 0 : count_words(rdram, def, message_words);
    // A definition is the text lines, a 0, the options and another 0. With three lines the options
    // begin 16 bytes in.
    const uint32_t options_at = def + 4 * (lines + 1);
    const uint32_t options = def == 0 ? 0 : count_words(rdram, options_at, save_message_option_slots);
    put(rdram, save_message_option_count, static_cast<int32_t>(options));
    // The last option starts selected, and it is the one that cancels, so pressing A at once
    // changes nothing on the pak. With no options the value is -1, which still equals count - 1
    // and cancels too.
    put(rdram, save_message_option, static_cast<int32_t>(options) - 1);
    recomp::call(dialogue_clear, rdram, ctx, message_box);
    // The box is centred on y 120: three lines give a height of 92, from 74 to 166.
    const int32_t h = 16 * static_cast<int32_t>(lines) + 44;
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, message_box, 40, 120 - (h >> 1), 280, 120 + (h >> 1));
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, message_box, 0, 0, 0, 160);
    recomp::call(set_current_text_background_colour, rdram, ctx, message_box, 0, 0, 0, 0);
    recomp::call(set_dialogue_font, rdram, ctx, message_box, 2);
    recomp::call(set_current_text_colour, rdram, ctx, message_box, 255, 255, 255, 0, 255);
    // The heading follows the definition rather than the kind, so kinds that share a definition
    // also share their heading.
    int32_t heading = 64;
    if (def == save_message_repair_def || def == save_message_format_def) {
        heading = 152;
    } else if (def == save_message_rumble_def) {
        heading = 125;
    }
    box_line(rdram, ctx, 20, menu_text(rdram, heading), 1);
    recomp::call(set_dialogue_font, rdram, ctx, message_box, 0);
    int32_t y = 52;
    for (uint32_t k = 0; k < lines; ++k, y += 16) {
        // The number handed to the text is the controller counted from 1.
        box_line(rdram, ctx, y, u32(rdram, def + 4 * k), static_cast<int32_t>(pak_controller(status)) + 1);
    }
    y += 16;
    for (uint32_t k = 0; k < options; ++k, y += 16) {
        box_line(rdram, ctx, y, u32(rdram, options_at + 4 * k), 1, save_message_option_lines + 4 * k);
    }
    // The low bits keep the state beneath the message, which decides what the answer does.
    put(rdram, menu_option_count, s32(rdram, menu_option_count) | state_message);
}

// (buttons, summed y steps) -> 0.
RECOMP_FUNC void savemenu_input_message(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("savemenu_input_message", game::vram::savemenu_input_message);
    const uint32_t buttons = arg<uint32_t>(ctx, 0);
    const int32_t y = arg<int32_t>(ctx, 1);
    const int32_t pulse = game::menus::highlight_pulse(rdram);
    const int32_t count = s32(rdram, save_message_option_count);
    const int32_t option = s32(rdram, save_message_option);
    // The selected option gets the pulsing alpha and the others 0. The choice was read before this
    // frame's input, so a move shows on the next frame.
    for (int32_t k = 0; k < count && k < static_cast<int32_t>(save_message_option_slots); ++k) {
        if (const uint32_t line = u32(rdram, save_message_option_lines + 4 * static_cast<uint32_t>(k)); line != 0) {
            recomp::write_u8(rdram, line + line_alpha, static_cast<uint8_t>(k == option ? pulse : 0));
        }
    }
    const int32_t below = s32(rdram, menu_option_count) & state_mask;
    const auto kind = static_cast<uint32_t>(s32(rdram, save_message_kind));
    const bool chose = (buttons & buttons_a_or_start) != 0;
    // B and the last option both cancel; with A pressed together with B, chose is still true.
    if ((buttons & button_b) != 0 || (chose && option == count - 1)) {
        recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
        // The state beneath is restored first, because cancel_message may replace it with another.
        put(rdram, menu_option_count, below);
        cancel_message(rdram, kind, below, chose);
    } else if (chose) {
        recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        put(rdram, menu_option_count, below);
        answer_message(rdram, ctx, kind, below);
    } else if (y < 0 && option < count - 1) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
        put(rdram, save_message_option, option + 1);
    } else if (y > 0 && option > 0) {
        recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
        put(rdram, save_message_option, option - 1);
    }
    set_result(ctx, 0);
}
