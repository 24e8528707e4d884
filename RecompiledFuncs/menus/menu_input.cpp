// Menu input: the sticks turned into steps with auto-repeat, the pressed buttons and
// steps of each player and of all taking part players together, and the image lists
// that take the loaded arrow and vehicle textures.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using namespace game::data::menus;

namespace {

// One axis of one player: a step on the frame the stick goes beyond the threshold from
// inside it, then one more every 16 frames while it stays beyond.
void stick_axis(uint8_t* rdram, int32_t value, uint32_t hold, uint32_t step, uint32_t prev) {
    // Still last frame's value, because stick_hold stores the new one later in the same update.
    const int32_t previous = recomp::read_s8(rdram, prev);
    // Cleared on each update, so a step lasts one frame however long the stick is held.
    recomp::write_s8(rdram, step, 0);
    if (value < -menu_stick_threshold) {
        // A stick thrown straight from right to left also passes this test, so it steps at once
        // without resting in the middle.
        if (previous >= -menu_stick_threshold) {
            recomp::write_s8(rdram, step, -1);
            recomp::write_s8(rdram, hold, 0);
        }
    } else if (value > menu_stick_threshold) {
        if (previous <= menu_stick_threshold) {
            recomp::write_s8(rdram, step, 1);
            recomp::write_s8(rdram, hold, 0);
        }
    }
}

// Second half of the update for an axis. It overwrites the previous value, so it must run after
// stick_axis, which would otherwise compare the new value with itself and give no step.
void stick_hold(uint8_t* rdram, int32_t value, uint32_t hold, uint32_t prev) {
    recomp::write_s8(rdram, prev, static_cast<int8_t>(value));
    if (value < -menu_stick_threshold || value > menu_stick_threshold) {
        recomp::write_s8(rdram, hold, static_cast<int8_t>(recomp::read_s8(rdram, hold) + 1));
    } else {
        recomp::write_s8(rdram, hold, 0);
    }
    // Auto-repeat: a zero stored as the previous value makes a stick that is still pushed look
    // like a fresh push to stick_axis on the next frame. Clearing the count starts the next wait.
    if (recomp::read_s8(rdram, hold) > menu_stick_repeat) {
        recomp::write_s8(rdram, prev, 0);
        recomp::write_s8(rdram, hold, 0);
    }
}

// The texture field of entry `entry` of the image list at `list`.
void set_image(uint8_t* rdram, uint32_t list, uint32_t entry, uint32_t asset) {
    // Entries are 8 bytes with the texture in the first word. The pointer is copied as it is now,
    // so the assets must be loaded before the lists are filled.
    recomp::write_u32(rdram, list + 8 * entry, recomp::read_u32(rdram, menu_asset_ptrs + 4 * asset));
}

} // namespace

// menu_loop calls this before the current menu's loop, so the steps a menu reads belong to the
// same frame. On each axis stick_axis runs before stick_hold; x and y keep separate arrays, so
// their order does not matter.
RECOMP_FUNC void update_controller_sticks(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_controller_sticks", game::vram::update_controller_sticks);
    for (uint32_t p = 0; p < menu_players; ++p) {
        const auto x = static_cast<int8_t>(recomp::call<int32_t>(input_clamp_stick_x, rdram, ctx, p));
        const auto y = static_cast<int8_t>(recomp::call<int32_t>(input_clamp_stick_y, rdram, ctx, p));
        stick_axis(rdram, x, menu_stick_hold_x + p, menu_stick_step_x + p, menu_stick_prev_x + p);
        stick_axis(rdram, y, menu_stick_hold_y + p, menu_stick_step_y + p, menu_stick_prev_y + p);
        stick_hold(rdram, y, menu_stick_hold_y + p, menu_stick_prev_y + p);
        stick_hold(rdram, x, menu_stick_hold_x + p, menu_stick_prev_x + p);
    }
}

// The four bytes between the two step arrays are not part of the stick state.
RECOMP_FUNC void reset_controller_sticks(uint8_t* rdram, recomp_context*) {
    // With the previous values at zero, a stick still pushed when a menu is entered counts as a
    // new push on the first update.
    const recomp::GameFunction tracked("reset_controller_sticks", game::vram::reset_controller_sticks);
    for (const uint32_t array : {menu_stick_hold_x, menu_stick_hold_y, menu_stick_step_x, menu_stick_step_y,
                                 menu_stick_prev_x, menu_stick_prev_y}) {
        for (uint32_t p = 0; p < menu_players; ++p) {
            recomp::write_s8(rdram, array + p, 0);
        }
    }
}

// Builds one entry per player and a combined one, each with pressed buttons and stick steps.
// Pressed means held now and not held at the last call, so it should run once per frame: a second
// call would find no new presses.
RECOMP_FUNC void menu_input(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_input", game::vram::menu_input);
    // While the delay runs, nothing counts as pressed and no stick moves. Buttons in
    // menu_reset_held are recorded as already down, so holding them through the delay gives no
    // press when it ends.
    if (recomp::read_s32(rdram, menu_input_delay) != 0) {
        for (uint32_t e = 0; e < menu_input_entries; ++e) {
            recomp::write_u32(rdram, menu_input_held_prev + 4 * e, menu_reset_held);
            recomp::write_u32(rdram, menu_input_pressed + 4 * e, 0);
            recomp::write_s16(rdram, menu_input_stick_x + 2 * e, 0);
            recomp::write_s16(rdram, menu_input_stick_y + 2 * e, 0);
        }
        return;
    }
    // Must start at zero, because the combined slot is built up by ORing into it.
    uint32_t held[menu_input_entries] = {};
    int16_t sum_x = 0;
    int16_t sum_y = 0;
    const int32_t players = recomp::read_s32(rdram, menu_player_count);
    for (uint32_t p = 0; p < menu_players; ++p) {
        held[p] = recomp::call<uint32_t>(input_held, rdram, ctx, p);
        const int8_t x = recomp::read_s8(rdram, menu_stick_step_x + p);
        const int8_t y = recomp::read_s8(rdram, menu_stick_step_y + p);
        recomp::write_s16(rdram, menu_input_stick_x + 2 * p, x);
        recomp::write_s16(rdram, menu_input_stick_y + 2 * p, y);
        // Players beyond the count still get their own entries but do not reach the combined one.
        if (static_cast<int32_t>(p) < players) {
            held[menu_input_combined] |= held[p];
            // Two players pushing the same way give a combined step of 2, and opposite pushes give
            // 0.
            sum_x = static_cast<int16_t>(sum_x + x);
            sum_y = static_cast<int16_t>(sum_y + y);
        }
    }
    recomp::write_s16(rdram, menu_input_stick_x + 2 * menu_input_combined, sum_x);
    recomp::write_s16(rdram, menu_input_stick_y + 2 * menu_input_combined, sum_y);
    for (uint32_t e = 0; e < menu_input_entries; ++e) {
        const uint32_t before = recomp::read_u32(rdram, menu_input_held_prev + 4 * e);
        // Held 0x9000 after 0x8000 gives pressed 0x1000. In the combined entry, a button one
        // player keeps down hides another player's new press of it. The old word must be used
        // before the next line replaces it.
        recomp::write_u32(rdram, menu_input_pressed + 4 * e, held[e] & ~before);
        recomp::write_u32(rdram, menu_input_held_prev + 4 * e, held[e]);
    }
}

// Car, hovercraft and plane: two textures each, menu assets 24 to 29.
RECOMP_FUNC void menu_init_vehicle_textures(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("menu_init_vehicle_textures", game::vram::menu_init_vehicle_textures);
    constexpr uint32_t list_size = 24;
    constexpr uint32_t first_asset = 24;
    for (uint32_t v = 0; v < 3; ++v) {
        for (uint32_t e = 0; e < 2; ++e) {
            // For v = 2 and e = 1 this is asset 24 + 4 + 1 = 29, written 48 + 8 = 56 bytes into
            // vehicle_images. Each 24-byte list has room for three entries and the third is left
            // as it was.
            set_image(rdram, vehicle_images + list_size * v, e, first_asset + 2 * v + e);
        }
    }
}

RECOMP_FUNC void menu_init_arrow_textures(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("menu_init_arrow_textures", game::vram::menu_init_arrow_textures);
    constexpr uint32_t list_size = 16;
    // The position in this table is the arrow list's number, so the order matters: list 0 takes
    // asset 61, list 1 takes 60, and the second pair is swapped in the same way.
    constexpr uint32_t assets[] = {61, 60, 63, 62};
    for (uint32_t k = 0; k < 4; ++k) {
        set_image(rdram, arrow_images + list_size * k, 0, assets[k]);
    }
}
