// The hub's two-choice questions in dialogue box 1: the trophy cabinet's (dialogue
// kind 4) and the one after a lost race (kind 5). Each frame draws the question and
// its two answers; the result is 1 or 2 once the player decides, 0 before.
#include <cstdint>

#include "dialogue_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::read_s8;
using recomp::set_result;
using recomp::write_s8;
using namespace game::data::menus;
using game::menus::npc_line;

namespace {

constexpr uint32_t button_a = 0x8000;

} // namespace

// () -> 1 the first answer, 2 the second or B, 0 undecided. The cursor stops at
// either answer rather than wrapping, and moves silently.
RECOMP_FUNC void trophy_race_cabinet_menu_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trophy_race_cabinet_menu_loop", game::vram::trophy_race_cabinet_menu_loop);
    game::menus::npc_box_at(rdram, ctx, 24, 16, 184, 120);
    npc_line(rdram, ctx, 70, 6);
    const int8_t stick = read_s8(rdram, menu_stick_step_y);
    int32_t cursor = read_s8(rdram, dialogue_cursor);
    if (stick < 0) {
        ++cursor;
    } else if (stick > 0) {
        --cursor;
    }
    cursor = cursor < 0 ? 0 : (cursor > 1 ? 1 : cursor);
    write_s8(rdram, dialogue_cursor, static_cast<int8_t>(cursor));
    // Drawn directly: the option list's count and value stay as they are.
    recomp::call(set_option_text_colour, rdram, ctx, cursor == 0 ? 1 : 0);
    npc_line(rdram, ctx, 180, 30);
    recomp::call(set_option_text_colour, rdram, ctx, cursor == 1 ? 1 : 0);
    npc_line(rdram, ctx, 51, 50);
    const uint32_t buttons = recomp::call<uint32_t>(input_pressed, rdram, ctx, 0);
    int32_t result = 0;
    if ((buttons & button_a) != 0) {
        result = cursor + 1;
    }
    if ((buttons & button_b) != 0) {
        result = 2;
    }
    set_result(ctx, result);
}

// () -> 1 the first answer, 2 the second, 0 undecided; only A decides. A defeat leaves
// no hub-guide challenge result pending.
RECOMP_FUNC void dialogue_race_defeat(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_race_defeat", game::vram::dialogue_race_defeat);
    game::menus::npc_box_at(rdram, ctx, 24, 16, 184, 135);
    write_s8(rdram, dialogue_option_count, 0);
    write_s8(rdram, guide_next_challenge, 0);
    npc_line(rdram, ctx, 49, 6);
    npc_line(rdram, ctx, 50, 20);
    write_s8(rdram, dialogue_option_y, 50);
    game::menus::npc_option(rdram, ctx, 23, 0);
    game::menus::npc_option(rdram, ctx, 51, 1);
    recomp::call(handle_menu_joystick_input, rdram, ctx);
    int32_t result = 0;
    if ((recomp::call<uint32_t>(input_pressed, rdram, ctx, 0) & button_a) != 0) {
        game::menus::npc_sound(rdram, ctx, sound_menu_chosen);
        // The value is the last highlighted option's: with a cursor another menu left
        // outside these two, it may be none of theirs, and nothing is chosen.
        const int8_t value = read_s8(rdram, dialogue_option_value);
        result = value == 0 ? 1 : (value == 1 ? 2 : 0);
    }
    set_result(ctx, result);
}
