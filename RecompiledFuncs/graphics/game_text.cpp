// The game text table: entries of the text section, found through the offset table
// in four languages, are either a text for the on-screen text box (dialogue box 1,
// paged by the text-box drawer) or a group of timed, fading subtitle lines (box 6).
// Two text slots and two subtitle buffers are used in turn, so the text being shown
// stays intact while the next one loads.
//
// The table and texts come from the user's ROM: an entry longer than its slot is cut
// to 959 bytes with its end marker inside the slot, an entry of no length loads
// nothing, an entry the asset area refuses to load shows nothing, and a walk over a
// subtitle group stops at the end of its buffer.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "text_internal.h"

using namespace game::data;
using game::text::load_text_bytes;
using game::text::pal;
using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace sub = game::records::subtitle_line;

namespace {

constexpr uint8_t text_end = 2;
constexpr uint32_t text_window_size = 16; // four table words from the even entry below
constexpr uint8_t line_continues = 0x0A;
constexpr uint8_t group_ends = 0x0C;
constexpr uint32_t max_group_lines = 2;
constexpr int32_t subtitle_line_step = 14;

bool loaded(const uint8_t* rdram) { return read_u8(rdram, text_loaded) != 0; }
uint32_t subtitle_buffer(const uint8_t* rdram, int32_t k) {
    return read_u32(rdram, subtitle_buffers + 4 * static_cast<uint32_t>(k));
}

// The length of an entry that fits a slot with its end marker, or 0 for none.
uint32_t loadable_length(int32_t length) {
    if (length <= 0) {
        return 0;
    }
    return static_cast<uint32_t>(length) < text_slot_size ? static_cast<uint32_t>(length) : text_slot_size - 1;
}

// As an entry that cannot be shown: the text box advances (or closes) at once.
void request_advance(uint8_t* rdram) { write_u8(rdram, textbox_advance, 1); }

void show_text(uint8_t* rdram, recomp_context* ctx, uint32_t offset, uint32_t length) {
    const int32_t k = read_s32(rdram, text_slot_next);
    const uint32_t slot = read_u32(rdram, text_slots + 4 * static_cast<uint32_t>(k));
    if (!load_text_bytes(rdram, ctx, text_data_section, slot, offset, length)) {
        request_advance(rdram);
        return;
    }
    write_u32(rdram, current_text, slot);
    write_s32(rdram, text_slot_next, k ^ 1);
    write_u8(rdram, textbox_style, 0);
    write_u8(rdram, textbox_timer_seconds, 0);
    write_u8(rdram, textbox_advance, 0);
    write_u8(rdram, textbox_a_allowed, 1);
    write_u8(rdram, slot + length, text_end);
    if (read_u8(rdram, textbox_shown) == 0) {
        write_s16(rdram, textbox_page, 0);
        write_u8(rdram, textbox_first_frame, 1);
        write_u8(rdram, textbox_shown, 1);
    }
}

void show_subtitles(uint8_t* rdram, recomp_context* ctx, uint32_t offset, uint32_t length) {
    const int32_t k = read_s32(rdram, subtitle_buffer_next);
    const uint32_t buffer = subtitle_buffer(rdram, k);
    if (!load_text_bytes(rdram, ctx, text_data_section, buffer, offset, length)) {
        request_advance(rdram);
        return;
    }
    write_u8(rdram, buffer + length, 0);
    write_u32(rdram, subtitle_read, buffer);
    recomp::call(find_next_subtitle, rdram, ctx);
    write_s32(rdram, subtitle_buffer_next, k ^ 1);
}

void close_subtitle_box(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(dialogue_close, rdram, ctx, subtitle_box);
    recomp::call(dialogue_clear, rdram, ctx, subtitle_box);
}

} // namespace

RECOMP_FUNC void load_game_text_table(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_game_text_table", game::vram::load_game_text_table);
    const uint32_t buffer = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, text_buffer_size, text_block_tag);
    write_u32(rdram, text_buffer, buffer);
    write_u32(rdram, text_slots, buffer + text_slot_offsets[0]);
    write_u32(rdram, text_slots + 4, buffer + text_slot_offsets[1]);
    write_s32(rdram, text_slot_next, 0);
    recomp::call(init_dialogue_text, rdram, ctx);
    const uint32_t table_size = recomp::call<uint32_t>(asset_table_size, rdram, ctx, text_table_section);
    write_s16(rdram, text_entry_count, static_cast<int16_t>(static_cast<int32_t>(table_size / 4) - 2));
    write_u8(rdram, text_loaded, 1);
}

RECOMP_FUNC void free_game_text_table(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_game_text_table", game::vram::free_game_text_table);
    if (!loaded(rdram)) {
        return;
    }
    recomp::call(mempool_free, rdram, ctx, read_u32(rdram, text_buffer));
    write_u32(rdram, text_buffer, 0);
    write_u8(rdram, text_loaded, 0);
    write_u8(rdram, textbox_shown, 0);
    recomp::call(dialogue_try_close, rdram, ctx);
    recomp::call(free_message_box, rdram, ctx);
}

RECOMP_FUNC void init_dialogue_text(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_dialogue_text", game::vram::init_dialogue_text);
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, subtitle_block_size, text_block_tag);
    write_u32(rdram, subtitle_buffers, block);
    write_u32(rdram, subtitle_buffers + 4, block + text_slot_size);
    write_s32(rdram, subtitle_buffer_next, 0);
    write_s16(rdram, subtitle_shown, 0);
    write_s16(rdram, subtitle_opacity, 0);
    write_s16(rdram, subtitle_fade_speed, 32);
    write_s16(rdram, subtitle_line_count, 0);
    const bool on_pal = pal(rdram);
    write_s16(rdram, subtitle_left, 32);
    write_s16(rdram, subtitle_right, 288);
    write_s16(rdram, subtitle_top, on_pal ? 224 : 202);
    write_s16(rdram, subtitle_bottom, on_pal ? 248 : 222);
    recomp::call(clear_dialogue_box_open_flag, rdram, ctx, subtitle_box);
}

RECOMP_FUNC void free_message_box(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_message_box", game::vram::free_message_box);
    recomp::call(mempool_free, rdram, ctx, subtitle_buffer(rdram, 0));
    write_u32(rdram, subtitle_buffers, 0);
    write_u32(rdram, subtitle_buffers + 4, 0);
    write_s16(rdram, subtitle_shown, 0);
    close_subtitle_box(rdram, ctx);
}

// (entry): shows a text-box text or a subtitle group; an entry that cannot be shown,
// or whose offsets or bytes the asset area refuses, requests the text box's advance and
// leaves the texts, slots and buffers as they were.
RECOMP_FUNC void set_current_text(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_current_text", game::vram::set_current_text);
    int32_t entry = arg<int32_t>(ctx, 0);
    if (!loaded(rdram) || entry < 0 || entry >= read_s16(rdram, text_entry_count)) {
        request_advance(rdram);
        return;
    }
    entry += recomp::call<int32_t>(get_language, rdram, ctx) * text_language_stride;
    const uint32_t window = read_u32(rdram, text_buffer);
    if (!load_text_bytes(rdram, ctx, text_table_section, window, static_cast<uint32_t>(entry & ~1) * 4,
                         text_window_size)) {
        request_advance(rdram);
        return;
    }
    const uint32_t word = window + 4 * static_cast<uint32_t>(entry & 1);
    const uint32_t offset = read_u32(rdram, word);
    const uint32_t next = read_u32(rdram, word + 4) & 0xFFFFFF;
    const uint32_t start = offset & 0xFFFFFF;
    const uint32_t length = loadable_length(static_cast<int32_t>(next - start));
    if (length == 0) {
        return;
    }
    if ((offset >> 24) == 0) {
        show_text(rdram, ctx, start, length);
    } else {
        show_subtitles(rdram, ctx, start, length);
    }
}

// (entry, f32 seconds): shows the entry after that many seconds of unpaused play.
RECOMP_FUNC void set_delayed_text(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_delayed_text", game::vram::set_delayed_text);
    const auto [entry, seconds] = recomp::params<int32_t, float>(rdram, ctx);
    const double rate = pal(rdram) ? 50.0 : 60.0;
    write_s32(rdram, delayed_text_timer, do_trunc_w_d(CVT_D_S(seconds) * rate));
    write_s32(rdram, delayed_text_entry, entry);
}

RECOMP_FUNC void reset_delayed_text(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("reset_delayed_text", game::vram::reset_delayed_text);
    write_s32(rdram, delayed_text_timer, 0);
}

RECOMP_FUNC void set_textbox_display_value(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_textbox_display_value", game::vram::set_textbox_display_value);
    write_s16(rdram, textbox_display_value, static_cast<int16_t>(arg<int32_t>(ctx, 0)));
}

RECOMP_FUNC void set_subtitles(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_subtitles", game::vram::set_subtitles);
    write_s32(rdram, subtitles_enabled, arg<int32_t>(ctx, 0));
}

// () -> 0 without a text box, else 1 for style 0 and 2 for any other style.
RECOMP_FUNC void textbox_visible(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("textbox_visible", game::vram::textbox_visible);
    int32_t visible = 0;
    if (loaded(rdram) && read_u8(rdram, textbox_shown) != 0) {
        visible = read_u8(rdram, textbox_style) == 0 ? 1 : 2;
    }
    set_result(ctx, visible);
}

// (frames): the delayed text, the subtitles and the text box, once per frame.
RECOMP_FUNC void process_onscreen_textbox(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("process_onscreen_textbox", game::vram::process_onscreen_textbox);
    const int32_t frames = arg<int32_t>(ctx, 0);
    if (!loaded(rdram)) {
        return;
    }
    const int32_t countdown = read_s32(rdram, delayed_text_timer);
    if (countdown != 0 && recomp::call<int32_t>(is_game_paused, rdram, ctx) == 0) {
        write_s32(rdram, delayed_text_timer, countdown - frames);
        if (countdown - frames <= 0) {
            recomp::call(set_current_text, rdram, ctx, read_s32(rdram, delayed_text_entry));
            write_s32(rdram, delayed_text_timer, 0);
        }
    }
    recomp::call(process_subtitles, rdram, ctx, frames);
    if (read_u8(rdram, textbox_shown) == 0) {
        return;
    }
    recomp::call(disable_racer_input, rdram, ctx);
    uint8_t seconds = read_u8(rdram, textbox_timer_seconds);
    if (seconds > 0) {
        int32_t left = read_s8(rdram, textbox_timer_frames) - frames;
        while (left < 0 && seconds > 0) {
            left += recomp::call<int32_t>(normalise_time, rdram, ctx, 60);
            --seconds;
        }
        write_s8(rdram, textbox_timer_frames, static_cast<int8_t>(left));
        write_u8(rdram, textbox_timer_seconds, seconds);
        if (seconds == 0) {
            write_u8(rdram, textbox_advance, 1);
        }
    }
    recomp::call(npc_dialogue_loop, rdram, ctx, 3);
}

// Reads the next subtitle group (up to two lines) from the read position.
RECOMP_FUNC void find_next_subtitle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("find_next_subtitle", game::vram::find_next_subtitle);
    uint32_t at = read_u32(rdram, subtitle_read);
    // The buffer the read position lies in bounds the walk.
    uint32_t end = at;
    for (int32_t k = 0; k < 2; ++k) {
        const uint32_t buffer = subtitle_buffer(rdram, k);
        if (buffer != 0 && at >= buffer && at < buffer + text_slot_size) {
            end = buffer + text_slot_size;
        }
    }
    const auto byte = [&](uint32_t address) { return address < end ? read_u8(rdram, address) : uint8_t{0}; };
    uint32_t lines = 0;
    int32_t time = 0;
    while (byte(at) != 0 && lines < max_group_lines) {
        write_u32(rdram, subtitle_lines + 4 * lines, at);
        time = recomp::call<int32_t>(normalise_time, rdram, ctx, byte(at + sub::tenths) * 6);
        at += sub::text;
        while (byte(at) != 0) {
            at += byte(at) >= 0x80 ? 2 : 1;
        }
        ++at;
        ++lines;
        const uint8_t after = byte(at);
        if (after == line_continues) {
            ++at;
        } else if (after == group_ends) {
            ++at;
            break;
        } else if (after == 0) {
            break;
        }
    }
    write_u32(rdram, subtitle_read, at);
    write_s16(rdram, subtitle_line_count, static_cast<int16_t>(lines));
    write_s16(rdram, subtitle_time, static_cast<int16_t>(time));
    if (lines > 0) {
        write_s16(rdram, subtitle_shown, 1);
    }
}

// (frames): fades the shown subtitle in, counts its time, reads the next group and
// fades out after the last.
RECOMP_FUNC void process_subtitles(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("process_subtitles", game::vram::process_subtitles);
    const int32_t frames = arg<int32_t>(ctx, 0);
    if (read_s32(rdram, subtitles_enabled) == 0) {
        write_s16(rdram, subtitle_shown, 0);
    }
    if (read_s16(rdram, subtitle_shown) != 0) {
        const int32_t step = frames * read_s16(rdram, subtitle_fade_speed);
        int32_t opacity = read_s16(rdram, subtitle_opacity);
        const int32_t time = read_s16(rdram, subtitle_time);
        if (time <= 0) {
            opacity -= step;
            if (opacity < 0) {
                opacity = 0;
                write_s16(rdram, subtitle_shown, 0);
                close_subtitle_box(rdram, ctx);
            }
            write_s16(rdram, subtitle_opacity, static_cast<int16_t>(opacity));
        } else {
            write_s16(rdram, subtitle_opacity, static_cast<int16_t>(opacity + step > 256 ? 256 : opacity + step));
            write_s16(rdram, subtitle_time, static_cast<int16_t>(time - frames));
            if (time - frames <= 0) {
                recomp::call(find_next_subtitle, rdram, ctx);
            }
        }
    }
    if (read_s16(rdram, subtitle_shown) != 0) {
        recomp::call(render_subtitles, rdram, ctx);
    }
}

// Fills dialogue box 6 with the shown lines, each over a black copy one pixel down
// and right, and opens it.
RECOMP_FUNC void render_subtitles(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_subtitles", game::vram::render_subtitles);
    recomp::call(dialogue_clear, rdram, ctx, subtitle_box);
    const int32_t lines = read_s16(rdram, subtitle_line_count);
    const int32_t left = read_s16(rdram, subtitle_left), right = read_s16(rdram, subtitle_right);
    const int32_t bottom = read_s16(rdram, subtitle_bottom);
    const int32_t top = read_s16(rdram, subtitle_top) - (lines == 2 ? subtitle_line_step : 0);
    const int32_t opacity = read_s16(rdram, subtitle_opacity);
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, subtitle_box, left, top, right, bottom);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, subtitle_box, 0x40, 0x60, 0x60,
                 (opacity * 160) >> 8);
    recomp::call(set_current_text_background_colour, rdram, ctx, subtitle_box, 0, 0, 0, 0);
    int32_t y = (bottom - top - subtitle_line_step * lines + 2) >> 1;
    for (int32_t k = 0; k < lines && k < static_cast<int32_t>(max_group_lines); ++k) {
        const uint32_t header = read_u32(rdram, subtitle_lines + 4 * static_cast<uint32_t>(k));
        const int32_t alignment = read_u8(rdram, header + sub::alignment);
        const int32_t x = alignment == 4 ? (right - left) >> 1 : alignment == 1 ? right - left - 8 : 8;
        recomp::call(set_dialogue_font, rdram, ctx, subtitle_box,
                     static_cast<int32_t>(read_u8(rdram, header + sub::font)));
        recomp::call(set_current_text_colour, rdram, ctx, subtitle_box, read_u8(rdram, header + sub::red),
                     read_u8(rdram, header + sub::green), read_u8(rdram, header + sub::blue), 255,
                     (opacity * read_u8(rdram, header + sub::alpha)) >> 8);
        recomp::call(render_dialogue_text, rdram, ctx, subtitle_box, x, y, header + sub::text, 1, alignment);
        recomp::call(set_current_text_colour, rdram, ctx, subtitle_box, 0, 0, 0, 255, (opacity * 255) >> 8);
        recomp::call(render_dialogue_text, rdram, ctx, subtitle_box, x + 1, y + 1, header + sub::text, 1, alignment);
        y += subtitle_line_step;
    }
    recomp::call(open_dialogue_box, rdram, ctx, subtitle_box);
}
