// What the menus' drawing and loops share: menu texts by number, the highlight pulse,
// the OR of the players' pressed buttons and the sums of their stick steps, the menu
// image records. Main game thread only.
#pragma once

#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::menus {

// Menu image record n, or 0 when no images are loaded or n is past them (the element
// renderer then draws nothing, so nothing need be placed outside the records).
inline uint32_t menu_image_record(const uint8_t* rdram, int32_t n) {
    const uint32_t images = recomp::read_u32(rdram, game::data::menus::menu_images);
    return images == 0 || n < 0 || n >= static_cast<int32_t>(game::data::menus::menu_image_count)
               ? 0
               : images + game::records::menu_image::size * static_cast<uint32_t>(n);
}

// How many texts the loaded menu-text table holds: its count, within the buffer.
inline int32_t menu_text_entries(const uint8_t* rdram) {
    constexpr auto most = static_cast<int32_t>(game::data::menus::menu_text_buffer_size / 4);
    const uint32_t table = recomp::read_u32(rdram, game::data::menus::menu_text_table);
    if (table == 0) {
        return most;
    }
    const int32_t n = recomp::read_s32(rdram, table);
    return n < 0 ? 0 : (n > most ? most : n);
}

// The address of menu text n of the loaded language (0 when it is missing). Only the
// table's own texts were made addresses: the words past its count are a block's raw
// offsets or its texts, so a text past the count is missing too.
inline uint32_t menu_text(const uint8_t* rdram, int32_t n) {
    if (n < 0 || n >= menu_text_entries(rdram)) {
        return 0;
    }
    const uint32_t buffer = recomp::read_u32(rdram, game::data::menus::menu_text_buffer);
    return recomp::read_u32(rdram, buffer + 4 * static_cast<uint32_t>(n));
}

// 0 to 255 and back over the flash counter's 64 steps.
inline int32_t highlight_pulse(const uint8_t* rdram) {
    const int32_t p = recomp::read_s32(rdram, game::data::menus::menu_flash_counter) * 8;
    return p < 256 ? p : 511 - p;
}

// One frame's step of the flash counter, and of the choice timer away from 0 by the
// delta while it runs; returns the timer.
inline int32_t step_flash_and_timer(uint8_t* rdram, int32_t delta) {
    using namespace game::data::menus;
    recomp::write_s32(rdram, menu_flash_counter, (recomp::read_s32(rdram, menu_flash_counter) + delta) & 63);
    int32_t timer = recomp::read_s32(rdram, menu_choice_timer);
    if (timer != 0) {
        timer += timer > 0 ? delta : -delta;
        recomp::write_s32(rdram, menu_choice_timer, timer);
    }
    return timer;
}

// The four players steering one cursor: pressed buttons ORed, stick steps summed (so
// opposite pushes of two players cancel).
struct PlayersInput {
    uint32_t buttons = 0;
    int32_t x = 0, y = 0;
};
inline PlayersInput read_players_input(uint8_t* rdram, recomp_context* ctx) {
    using namespace game::data::menus;
    PlayersInput in;
    for (uint32_t p = 0; p < menu_players; ++p) {
        in.buttons |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
        in.x += recomp::read_s8(rdram, menu_stick_step_x + p);
        in.y += recomp::read_s8(rdram, menu_stick_step_y + p);
    }
    return in;
}

inline bool pal_console(const uint8_t* rdram) {
    return recomp::read_s32(rdram, game::data::tv_type) == game::data::tv_type_pal;
}

// Menu image n drawn with the vertical scale at `pal_factor` on a PAL console (1.0
// elsewhere); the scale is 1.0 again afterwards.
inline void render_with_pal_scale(uint8_t* rdram, recomp_context* ctx, uint32_t pal_factor, int32_t n) {
    using game::data::menus::menu_pal_scale;
    if (pal_console(rdram)) {
        recomp::write_u32(rdram, menu_pal_scale, recomp::read_u32(rdram, pal_factor));
    }
    recomp::call(menu_element_render, rdram, ctx, n);
    recomp::write_f32(rdram, menu_pal_scale, 1.0f);
}

// The textures of the 11 logo images: the loaded menu assets of the boot asset ids.
inline void set_logo_textures(uint8_t* rdram) {
    using namespace game::data::menus;
    for (uint32_t i = 0; i < boot_logo_entries; ++i) {
        const auto asset = static_cast<uint32_t>(recomp::read_s16(rdram, boot_assets + 2 * i));
        recomp::write_u32(rdram, boot_logo_images + 8 * i,
                          asset < menu_asset_places ? recomp::read_u32(rdram, menu_asset_ptrs + 4 * asset) : 0);
    }
}

// The character-select stage's variant: 1 with the hidden character, 3 with the
// time-trial host, 2 with both.
inline int32_t stage_variant(uint8_t* rdram, recomp_context* ctx) {
    const int32_t hidden = recomp::call<int32_t>(is_roostel_unlocked, rdram, ctx) != 0 ? 1 : 0;
    const int32_t host = recomp::call<int32_t>(is_tt_unlocked, rdram, ctx) != 0 ? 3 : 0;
    return hidden ^ host;
}

// The selection tune of the game and file selects: sequence 26 with only the current
// character's two channels of the character select kept, the spare channel 6 off, and
// no music changes by the level.
inline void start_selection_music(uint8_t* rdram, recomp_context* ctx) {
    using namespace game::data::menus;
    constexpr int32_t selection_music = 26;
    constexpr int32_t character_ids = 10;
    constexpr uint32_t spare_channel = 6;
    recomp::call(music_play, rdram, ctx, selection_music);
    const int32_t kept =
        recomp::read_s8(rdram, charselect_music_current + game::records::charselect_music_slot::character);
    for (int32_t id = 0; id < character_ids; ++id) {
        if (id == kept) {
            continue;
        }
        for (uint32_t k = 0; k < 2; ++k) {
            recomp::call(music_channel_off, rdram, ctx,
                         recomp::read_u8(rdram, character_music_channels + 2 * static_cast<uint32_t>(id) + k));
        }
    }
    recomp::call(music_channel_off, rdram, ctx, spare_channel);
    recomp::call(music_change_off, rdram, ctx);
}

} // namespace game::menus
