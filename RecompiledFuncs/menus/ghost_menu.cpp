// The ghost data menu (MenuId 24), entered from the save options menu: the time-trial
// ghosts on a controller pak listed in the game's track order, three rows on screen,
// each erased after a prompt. A pak whose ghost directory cannot be read sends the
// player straight back to the save options menu without a frame drawn.
#include <cstdint>
#include <utility>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::set_result;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;
using namespace game::data::menus;

namespace {

namespace image = game::records::menu_image;

// The words the menu keeps in the menus' shared state.
constexpr uint32_t ghost_scroll = menu_aux;
// These words are shared with other menus, and the game select keeps its last option number and
// settling count in them. Their values on entry mean nothing here, so menu_ghost_data_init sets
// them to zero.
constexpr uint32_t ghost_menu_state = menu_option_count;
constexpr uint32_t pulse_timer = menu_flash_counter;

// The loop acts on this state and ghostmenu_render draws the prompt for the two prompt values.
// Each of those also says which answer is highlighted.
enum State : int32_t { browsing = 0, prompt_erase = 1, prompt_keep = 2 };

constexpr uint8_t empty_slot = 0xFF;
constexpr uint8_t order_end = 0xFF;
constexpr uint32_t order_most = 256; // the order holds level ids, a byte each
constexpr int32_t save_options_menu = 14;
// The first loop adds its delta to this, which takes the timer past leave_after at once. Being
// above drawn_within, it also keeps that loop from drawing.
constexpr int32_t failed_read_timer = 30;
constexpr int32_t leave_after = 30;
constexpr int32_t drawn_within = 20;
constexpr int32_t rows_on_screen = 3;
// The three rows start at y 56, 110 and 164.
constexpr int32_t first_row_y = 56, row_step = 54;
constexpr int32_t prompt_box = 7;
constexpr int32_t align = 12;
constexpr uint32_t white = 0xFFFFFFFF;
// The badges use ten textures in a row, numbers 14 to 23, two for each of the five worlds.
constexpr uint32_t badge_textures_first = 14;
// The ten tiles of 8 bytes take up 80 of the 88 bytes between one badge and the next.
constexpr uint32_t badge_stride = 0x58, badge_tiles = 10, tile_size = 8;
// Room for 63 characters and the closing zero.
constexpr uint32_t name_buffer = 64;

int32_t s32(const uint8_t* rdram, uint32_t at) { return read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }
// Address of entry n in a table of bytes; at16 does the same for 16-bit entries such as the times.
uint32_t at(uint32_t table, int32_t n) { return table + static_cast<uint32_t>(n); }
uint32_t at16(uint32_t table, int32_t n) { return table + 2 * static_cast<uint32_t>(n); }
void sound(uint8_t* rdram, recomp_context* ctx, int32_t id) { recomp::call(sound_play, rdram, ctx, id, 0); }

// Starts the way out, for B, for A on an empty list and for a failed erase. Nothing is freed yet:
// the timer set here lets the transition play, and menu_ghost_data_loop frees the menu when it
// runs out.
void leave(uint8_t* rdram, recomp_context* ctx) {
    put(rdram, menu_choice_timer, 1);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    sound(rdram, ctx, sound_menu_back);
}

// Position of a level in the track order, or -1 when it is not there.
int32_t order_of(const uint8_t* rdram, uint32_t order, uint8_t level) {
    // The search stops at the end mark or after 256 bytes, so an order without a mark still ends.
    // The mark is tested before the match, so level 0xFF is never found.
    for (uint32_t k = 0; k < order_most; ++k) {
        const uint8_t id = read_u8(rdram, order + k);
        if (id == order_end) {
            break;
        }
        if (id == level) {
            return static_cast<int32_t>(k);
        }
    }
    return -1;
}

// Offset k of the row layout: (x, y).
int16_t layout(const uint8_t* rdram, uint32_t k) { return read_s16(rdram, ghost_row_layout + k); }

// Draws one list entry with its top edge at y. The rectangles and text measure y downwards from
// the top, while the image element and the times measure it upwards from the middle, hence the 120
// + y0 - y further down. The name argument is the address of a scratch buffer of name_buffer bytes
// in game memory.
void draw_row(uint8_t* rdram, recomp_context* ctx, int32_t entry, int32_t y, bool lit, int32_t p, int32_t y0,
              uint32_t name) {
    const uint8_t level = read_u8(rdram, at(ghost_list_levels, entry));
    int32_t world = recomp::call<int32_t>(leveltable_world, rdram, ctx, int32_t{level}) - 1;
    // Worlds 1 to 5 become badges 0 to 4. Any other world, such as 0 or 6, gets badge 0 so that
    // the image table is not read outside its five entries.
    world = world < 0 || world > 4 ? 0 : world;
    recomp::call(texrect_draw_scaled, rdram, ctx, menu_dlist, read_u32(rdram, ghost_badge_images + 4 * world), 40.0f,
                 static_cast<float>(y), 0.75f, 0.8125f, white, 0);
    // The panel's colours go in as the four side words.
    recomp::call(func_80080E90, rdram, ctx, menu_dlist, 40, y, 240, 52, 4, 4, 32, 80, 176, 128);
    // The row under the cursor gets a second panel on top, with the pulse value p in all four side
    // words.
    if (lit) {
        recomp::call(func_80080E90, rdram, ctx, menu_dlist, 40, y, 240, 52, 4, 4, p, p, p, p);
    }

    // The track's name in capitals, outlined in black.
    const uint32_t source = recomp::call<uint32_t>(level_name, rdram, ctx, int32_t{level});
    uint32_t n = 0;
    // Copying stops at the terminator or after 63 characters, which leaves a byte for the zero
    // written after the loop. A null name gives an empty string.
    for (; source != 0 && n < name_buffer - 1; ++n) {
        uint8_t c = read_u8(rdram, source + n);
        if (c == 0) {
            break;
        }
        if (c >= 'a' && c <= 'z') {
            c = static_cast<uint8_t>(c - 'a' + 'A');
        }
        write_u8(rdram, name + n, c);
    }
    write_u8(rdram, name + n, 0);
    // The layout is addressed in bytes, so offsets 0 and 2 are the first pair of 16-bit values.
    // The x offsets count from the row's left edge at 40.
    const int32_t name_x = layout(rdram, 0) + 40, name_y = y + layout(rdram, 2);
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 255);
    // Four black copies are drawn at small signed offsets read from the outline table, and the
    // coloured name goes over them. It has to come last or the outline would cover it.
    for (uint32_t k = 0; k < 4; ++k) {
        recomp::call(draw_text, rdram, ctx, menu_dlist, name_x + read_s8(rdram, ghost_name_outline + 2 * k),
                     name_y + read_s8(rdram, ghost_name_outline + 2 * k + 1), name, align);
    }
    recomp::call(set_text_colour, rdram, ctx, 200, 228, 80, 255, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, name_x, name_y, name, align);

    const uint8_t character = read_u8(rdram, at(ghost_list_characters, entry));
    recomp::call(texrect_draw, rdram, ctx, menu_dlist,
                 read_u32(rdram, game::data::race_menus::character_portrait_lists + 4 * uint32_t{character}),
                 layout(rdram, 4) + 40, y + layout(rdram, 6), 255, 255, 255, 255);
    const uint8_t vehicle = read_u8(rdram, at(ghost_list_vehicles, entry));
    // Each vehicle's icon starts 24 bytes after the one before, so vehicles 1 and 2 are at 24 and
    // 48. Any other value uses the first icon.
    const uint32_t icon = vehicle_images + (vehicle == 1 || vehicle == 2 ? 24u * vehicle : 0u);
    recomp::call(texrect_draw_scaled, rdram, ctx, menu_dlist, icon, static_cast<float>(layout(rdram, 8) + 40),
                 static_cast<float>(y + layout(rdram, 10)), 0.625f, 0.625f, white, 0);
    recomp::call(rendermode_reset, rdram, ctx, menu_dlist);

    // All rows share image record 7, so it must be moved to this row before menu_element_render
    // draws it. For the second row, y 110 with y0 0 gives 10 less the layout offset.
    if (const uint32_t images = read_u32(rdram, menu_images); images != 0) {
        const uint32_t record = images + image::size * 7;
        recomp::write_f32(rdram, record + image::x, static_cast<float>(layout(rdram, 12) - 120));
        recomp::write_f32(rdram, record + image::y, static_cast<float>(120 + y0 - y - layout(rdram, 14)));
        recomp::write_f32(rdram, record + image::scale, recomp::read_f32(rdram, ghost_element_scale));
    }
    recomp::call(menu_element_render, rdram, ctx, 7);

    const int32_t time = recomp::read_u16(rdram, at16(ghost_list_times, entry));
    const int32_t time_x = layout(rdram, 16), time_y = layout(rdram, 18);
    // The time is drawn twice: a black copy at half alpha, two units right and two down, then the
    // coloured one over it. The alpha is a shared word, so it is put back to 255 before the second
    // copy.
    put(rdram, menu_text_alpha, 128);
    recomp::call(menu_timestamp_render, rdram, ctx, time, time_x - 119, 119 + y0 - y - time_y, 0, 0, 0, 0);
    put(rdram, menu_text_alpha, 255);
    recomp::call(menu_timestamp_render, rdram, ctx, time, time_x - 121, 121 + y0 - y - time_y, 255, 192, 255, 0);
}

// Sets up box 7 anew on every call and then renders it. The state passed in is one of the two
// prompt states, and the matching answer is tinted with the pulse p while the other gets 0.
void draw_prompt(uint8_t* rdram, recomp_context* ctx, int32_t state, int32_t p) {
    recomp::call(clear_dialogue_box_open_flag, rdram, ctx, prompt_box);
    recomp::call(dialogue_clear, rdram, ctx, prompt_box);
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, prompt_box, 92, 102, 228, 138);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, prompt_box, 0, 0, 0, 192);
    recomp::call(set_dialogue_font, rdram, ctx, prompt_box, 0);
    recomp::call(set_current_text_background_colour, rdram, ctx, prompt_box, 0, 0, 0, 0);
    // Erase is the upper line at 12 and keep the lower at 28, which matches the stick in
    // menu_ghost_data_loop: up selects erase, down selects keep.
    for (const int32_t answer : {prompt_erase, prompt_keep}) {
        recomp::call(set_current_text_colour, rdram, ctx, prompt_box, 255, 255, 255, answer == state ? p : 0, 255);
        recomp::call(render_dialogue_text, rdram, ctx, prompt_box, -0x8000, answer == prompt_erase ? 12 : 28,
                     game::menus::menu_text(rdram, answer == prompt_erase ? 84 : 85), 1, align);
    }
    recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, prompt_box);
}

// A half-transparent black copy, offset by two each way, serves as the shadow and must be drawn
// before the white arrow.
void draw_arrow(uint8_t* rdram, recomp_context* ctx, uint32_t arrow, int32_t y) {
    recomp::call(texrect_draw, rdram, ctx, menu_dlist, arrow, 161, y + 2, 0, 0, 0, 128);
    recomp::call(texrect_draw, rdram, ctx, menu_dlist, arrow, 159, y, 255, 255, 255, 255);
}

} // namespace

// (): the display list from the slots, in track order and then by vehicle.
RECOMP_FUNC void ghostmenu_generate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ghostmenu_generate", game::vram::ghostmenu_generate);
    const uint32_t order = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, ghost_track_order_asset);
    // Two parallel arrays: slots[n] is the pak slot of the n-th listed ghost and keys[n] its sort
    // key. They must be swapped together.
    int32_t slots[ghost_slots] = {};
    int32_t keys[ghost_slots] = {};
    int32_t count = 0;
    for (int32_t s = 0; s < static_cast<int32_t>(ghost_slots); ++s) {
        const uint8_t level = read_u8(rdram, at(ghost_slot_levels, s));
        if (level == empty_slot) {
            continue;
        }
        // A track missing from the order is not listed.
        const int32_t k = order_of(rdram, order, level);
        if (k < 0) {
            continue;
        }
        slots[count] = s;
        // The track's position outweighs the vehicle as long as the vehicle number is below 8.
        // Position 3 with vehicle 2 gives 26, and position 4 with vehicle 0 gives 32, so the
        // earlier track comes first.
        keys[count] = k * 8 + read_u8(rdram, at(ghost_slot_vehicles, s));
        ++count;
    }
    // Only a strictly smaller key moves left, so equal keys keep the lower slot first.
    for (int32_t pass = count - 1; pass > 0; --pass) {
        for (int32_t i = 0; i < pass; ++i) {
            if (keys[i + 1] < keys[i]) {
                std::swap(keys[i], keys[i + 1]);
                std::swap(slots[i], slots[i + 1]);
            }
        }
    }
    // The lists are copies in display order. The slot number is kept beside them because
    // ghostmenu_erase needs it to name the ghost on the pak.
    for (int32_t n = 0; n < count; ++n) {
        const int32_t s = slots[n];
        write_u8(rdram, at(ghost_list_slots, n), static_cast<uint8_t>(s));
        write_u8(rdram, at(ghost_list_levels, n), read_u8(rdram, at(ghost_slot_levels, s)));
        write_u8(rdram, at(ghost_list_characters, n), read_u8(rdram, at(ghost_slot_characters, s)));
        write_u8(rdram, at(ghost_list_vehicles, n), read_u8(rdram, at(ghost_slot_vehicles, s)));
        write_u16(rdram, at16(ghost_list_times, n), recomp::read_u16(rdram, at16(ghost_slot_times, s)));
    }
    put(rdram, ghost_count, count);
}

// (display entry) -> 0, or the pak status of a failed erase (the list unchanged). An
// entry outside the list does nothing.
RECOMP_FUNC void ghostmenu_erase(uint8_t* rdram, recomp_context* ctx) {
    // The pak is changed first, and the tables in memory follow only if that worked, so a failure
    // leaves the screen matching the old list.
    const recomp::GameFunction tracked("ghostmenu_erase", game::vram::ghostmenu_erase);
    const int32_t entry = arg<int32_t>(ctx, 0);
    const int32_t count = s32(rdram, ghost_count);
    if (entry < 0 || entry >= count) {
        set_result(ctx, int32_t{0});
        return;
    }
    sound(rdram, ctx, sound_menu_chosen);
    // The slot is read before the lists are shifted, since afterwards this entry holds the next
    // ghost.
    const uint8_t slot = read_u8(rdram, at(ghost_list_slots, entry));
    const int32_t status =
        recomp::call<int32_t>(func_800753D8, rdram, ctx, s32(rdram, ghost_menu_controller), int32_t{slot});
    if (status != 0) {
        set_result(ctx, status);
        return;
    }
    if (slot < ghost_slots) {
        write_u8(rdram, at(ghost_slot_levels, slot), empty_slot);
    }
    put(rdram, ghost_count, count - 1);
    // Entries after the erased one move up a place. With five ghosts and entry 2 erased, 3 goes to
    // 2 and 4 to 3; erasing the last entry copies nothing. Here count is still the old number.
    for (int32_t n = entry; n < count - 1; ++n) {
        for (const uint32_t list : {ghost_list_slots, ghost_list_levels, ghost_list_characters, ghost_list_vehicles}) {
            write_u8(rdram, at(list, n), read_u8(rdram, at(list, n + 1)));
        }
        write_u16(rdram, at16(ghost_list_times, n), recomp::read_u16(rdram, at16(ghost_list_times, n + 1)));
    }
    // The pak file closes the gap: the later slots move down one.
    for (int32_t n = 0; n < count - 1; ++n) {
        const uint8_t s = read_u8(rdram, at(ghost_list_slots, n));
        if (s > slot) {
            write_u8(rdram, at(ghost_list_slots, n), static_cast<uint8_t>(s - 1));
        }
    }
    set_result(ctx, int32_t{0});
}

// Reads the pak's ghosts into the slot tables, builds the display list and loads what the screen
// needs. A failed read skips the list but still does the loading, because the menu leaves through
// the same ghostmenu_free either way.
RECOMP_FUNC void menu_ghost_data_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_ghost_data_init", game::vram::menu_ghost_data_init);
    const int32_t status =
        recomp::call<int32_t>(func_800756D4, rdram, ctx, s32(rdram, ghost_menu_controller), ghost_slot_levels,
                              ghost_slot_vehicles, ghost_slot_characters, ghost_slot_times);
    if (status == 0) {
        recomp::call(ghostmenu_generate, rdram, ctx);
    }
    // The badge loop below takes its texture pointers from menu_asset_ptrs, so this group has to
    // be loaded before it.
    recomp::call(menu_assetgroup_load, rdram, ctx, ghost_asset_group);
    recomp::call(menu_imagegroup_load, rdram, ctx, ghost_image_group);
    recomp::call(load_font, rdram, ctx, 2);

    // Two textures per world badge: A and B in halves, or alternating tile by tile.
    for (uint32_t b = 0; b < 5; ++b) {
        const uint32_t tiles = ghost_badge_tiles + badge_stride * b;
        const uint32_t a = read_u32(rdram, menu_asset_ptrs + 4 * (badge_textures_first + 2 * b));
        const uint32_t second = read_u32(rdram, menu_asset_ptrs + 4 * (badge_textures_first + 2 * b + 1));
        // Badges 1 and 4 alternate, so tiles 0 to 9 run A, B, A, B to the end. The others have A
        // in tiles 0 to 4 and B in tiles 5 to 9.
        const bool alternating = b == 1 || b == 4;
        // Each turn fills tile i and tile i + 5 with opposite textures. Since 5 is odd, the
        // alternation carries on unbroken from tile 4 to tile 5. Only the first word of a tile is
        // written.
        for (uint32_t i = 0; i < badge_tiles / 2; ++i) {
            const bool first_is_a = !alternating || i % 2 == 0;
            write_u32(rdram, tiles + tile_size * i, first_is_a ? a : second);
            write_u32(rdram, tiles + tile_size * (i + badge_tiles / 2), first_is_a ? second : a);
        }
    }
    recomp::call(menu_init_vehicle_textures, rdram, ctx);
    recomp::call(menu_racer_portraits, rdram, ctx);
    recomp::call(menu_init_arrow_textures, rdram, ctx);
    for (const uint32_t word : {pulse_timer, ghost_menu_state, ghost_scroll, menu_choice_timer, ghost_cursor}) {
        put(rdram, word, 0);
    }
    // On a failed read no transition is begun, and the timer is started near its end instead. This
    // must follow the loop above, which sets the same timer to zero.
    if (status == 0) {
        recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    } else {
        put(rdram, menu_choice_timer, failed_read_timer);
    }
}

// (frame delta, unused)
RECOMP_FUNC void ghostmenu_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ghostmenu_render", game::vram::ghostmenu_render);
    // The 12 on a PAL console goes into the upward-measured positions and the empty-list message;
    // the row rectangles do not use it.
    const int32_t y0 = game::menus::pal_console(rdram) ? 12 : 0;
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    const uint32_t heading = game::menus::menu_text(rdram, 82);
    // The heading's shadow goes first, one unit right and three down, and the white text is drawn
    // over it.
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 161, 35, heading, align);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 32, heading, align);
    const int32_t count = s32(rdram, ghost_count);
    // With nothing listed, the message takes the place of the rows, and the prompt and arrows are
    // skipped too.
    if (count <= 0) {
        recomp::call(draw_text, rdram, ctx, menu_dlist, 160, y0 + 120, game::menus::menu_text(rdram, 83), align);
        return;
    }
    const int32_t timer = s32(rdram, pulse_timer);
    // The pulse rises and falls once in 64 steps: timer 31 gives 248, 32 gives 255 and 63 gives 7,
    // so it stays within a byte.
    const int32_t p = 8 * timer > 255 ? 511 - 8 * timer : 8 * timer;
    recomp::call(set_text_font, rdram, ctx, 1);
    const int32_t scroll = s32(rdram, ghost_scroll);
    const int32_t cursor = s32(rdram, ghost_cursor);
    int32_t y = first_row_y;
    {
        // The name buffer is taken from the game's own stack because draw_text is given an address
        // in game memory. The block ends its use before the prompt is drawn.
        const recomp::StackFrame locals(ctx, name_buffer);
        // The window starts at the scroll position and ends after three rows or at the end of the
        // list, whichever comes first.
        for (int32_t entry = scroll; entry < scroll + rows_on_screen && entry < count; ++entry, y += row_step) {
            if (entry >= 0 && entry < static_cast<int32_t>(ghost_slots)) {
                draw_row(rdram, ctx, entry, y, entry == cursor, p, y0, locals.address());
            }
        }
    }
    const int32_t state = s32(rdram, ghost_menu_state);
    if (state == prompt_erase || state == prompt_keep) {
        draw_prompt(rdram, ctx, state, p);
    }
    // Bit 16 is set for timer values 16 to 31 and 48 to 63, so the arrows blink on for half of the
    // time.
    if ((timer & 16) != 0) {
        // More entries below means that three rows were drawn and y has reached 56 + 3 * 54 = 218,
        // so the arrow sits just under the last row.
        if (scroll + rows_on_screen < count) {
            draw_arrow(rdram, ctx, menu_arrow_down, y + 1);
        }
        if (scroll > 0) {
            draw_arrow(rdram, ctx, arrow_images, 52);
        }
        recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
    }
}

// (frame delta) -> 0; the menu leaves through menu_init(14).
RECOMP_FUNC void menu_ghost_data_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_ghost_data_loop", game::vram::menu_ghost_data_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    // The timer as it was on entry decides whether this loop draws. A choice made further down
    // affects drawing from the next loop on.
    const int32_t before = s32(rdram, menu_choice_timer);
    put(rdram, pulse_timer, (s32(rdram, pulse_timer) + delta) & 63);
    if (before > -drawn_within && before < drawn_within) {
        recomp::call(ghostmenu_render, rdram, ctx, delta);
    }
    // The timer counts up once it is nonzero. After leave sets it to 1, a delta of 2 brings it to
    // 31 in fifteen loops.
    if (before != 0) {
        put(rdram, menu_choice_timer, before + delta);
    }
    // Input is ignored for the whole way out. A leftover input delay blocks a single loop, since
    // the word is cleared at the end of each one.
    if (s32(rdram, menu_input_delay) == 0 && s32(rdram, menu_choice_timer) == 0) {
        const game::menus::PlayersInput in = game::menus::read_players_input(rdram, ctx);
        const bool confirm = (in.buttons & buttons_a_or_start) != 0;
        const bool back = (in.buttons & button_b) != 0;
        const int32_t count = s32(rdram, ghost_count);
        int32_t cursor = s32(rdram, ghost_cursor);
        switch (s32(rdram, ghost_menu_state)) {
        case browsing:
            // A on a ghost opens the prompt with keep highlighted, so pressing A twice erases
            // nothing. On an empty list A does the same as B and leaves.
            if (confirm && count > 0) {
                put(rdram, ghost_menu_state, prompt_keep);
                sound(rdram, ctx, sound_menu_chosen);
            } else if (back || confirm) {
                leave(rdram, ctx);
            } else if (in.y != 0) {
                const int32_t was = cursor;
                if (in.y < 0 && cursor < count - 1) {
                    ++cursor;
                    // The scroll moves just enough to keep the cursor in the bottom row: with
                    // scroll 0, moving to entry 3 sets it to 1, and entries 1 to 3 are shown.
                    if (cursor >= s32(rdram, ghost_scroll) + rows_on_screen) {
                        put(rdram, ghost_scroll, cursor - 2);
                    }
                } else if (in.y > 0 && cursor > 0) {
                    --cursor;
                    // Going up, the cursor's entry becomes the top row once it would lie above the
                    // window.
                    if (cursor < s32(rdram, ghost_scroll)) {
                        put(rdram, ghost_scroll, cursor);
                    }
                }
                put(rdram, ghost_cursor, cursor);
                if (cursor != was) {
                    sound(rdram, ctx, sound_menu_move);
                }
            }
            break;
        case prompt_erase:
            if (back) {
                put(rdram, ghost_menu_state, browsing);
                sound(rdram, ctx, sound_menu_back);
            } else if (confirm) {
                // The erase shortens the list, so the cursor is checked against the new count.
                // Erasing the last of four moves it from 3 to 2. Erasing the only ghost makes last
                // -1, and the second clamp brings the cursor back to 0.
                if (recomp::call<int32_t>(ghostmenu_erase, rdram, ctx, cursor) == 0) {
                    const int32_t last = s32(rdram, ghost_count) - 1;
                    cursor = cursor > last ? last : cursor;
                    cursor = cursor < 0 ? 0 : cursor;
                    put(rdram, ghost_cursor, cursor);
                    // The window must not start below the cursor. If one ghost remains with scroll
                    // 1, the cursor goes to 0 and the scroll follows.
                    if (s32(rdram, ghost_scroll) > cursor) {
                        put(rdram, ghost_scroll, cursor);
                    }
                    sound(rdram, ctx, sound_menu_chosen);
                } else {
                    // A failed erase closes the whole menu. The state still returns to browsing
                    // below, so the prompt is not drawn during the way out.
                    leave(rdram, ctx);
                }
                put(rdram, ghost_menu_state, browsing);
            } else if (in.y < 0) {
                put(rdram, ghost_menu_state, prompt_keep);
                sound(rdram, ctx, sound_menu_move);
            }
            break;
        case prompt_keep:
            // A and B do the same here: the prompt closes and the ghost stays.
            if (back || confirm) {
                put(rdram, ghost_menu_state, browsing);
                sound(rdram, ctx, sound_menu_back);
            } else if (in.y > 0) {
                put(rdram, ghost_menu_state, prompt_erase);
                sound(rdram, ctx, sound_menu_move);
            }
            break;
        default:
            break;
        }
    }
    put(rdram, menu_input_delay, 0);
    // By now the timer is past the range in which rows are drawn. The assets are freed before
    // menu_init sets up the save options menu.
    if (s32(rdram, menu_choice_timer) > leave_after) {
        recomp::call(ghostmenu_free, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, save_options_menu);
    }
    set_result(ctx, int32_t{0});
}

// Releases the asset group and font 2 loaded by menu_ghost_data_init. It also runs after a failed
// pak read, which is why that path loads them too.
RECOMP_FUNC void ghostmenu_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ghostmenu_free", game::vram::ghostmenu_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, ghost_asset_group);
    recomp::call(unload_font, rdram, ctx, 2);
}
