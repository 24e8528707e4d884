// What the in-race menus share (the pause menu, the post-race screens and the results):
// the dialogue box they draw in, the lines of a choice list with the highlighted one
// pulsing, and the players' input together. Main game thread only.
#pragma once

#include <cstdint>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

namespace game::menus {

// Menu-text numbers of the in-race menus.
namespace race_text {
constexpr int32_t try_again = 23;
constexpr int32_t choose_track = 24;
constexpr int32_t leave_level = 25;
constexpr int32_t continue_on = 25;
constexpr int32_t choose_character = 26;
constexpr int32_t save_ghost = 27;
constexpr int32_t quit = 28;
constexpr int32_t results_title = 33;
constexpr int32_t no = 85;
constexpr int32_t resume = 98;
constexpr int32_t saving_ghost = 124;
constexpr int32_t restart_race = 126;
constexpr int32_t restart_challenge = 127;
constexpr int32_t end_challenge = 128;
constexpr int32_t leave_trophy = 129;
constexpr int32_t trophy_question = 130;
constexpr int32_t quit_game = 131;
constexpr int32_t quit_question = 132;
constexpr int32_t paused_title = 133;
constexpr int32_t yes = 134;
} // namespace race_text

// The box's text colour is white with this alpha and full opacity.
inline void white_line(uint8_t* rdram, recomp_context* ctx, int32_t alpha) {
    recomp::call(set_current_text_colour, rdram, ctx, game::data::race_menus::pause_box, 255, 255, 255, alpha, 255);
}

// One centred line of box 7.
inline void box_line(uint8_t* rdram, recomp_context* ctx, int32_t y, uint32_t text, int32_t value) {
    using namespace game::data::race_menus;
    recomp::call(render_dialogue_text, rdram, ctx, pause_box, text_centred, y, text, value, text_flags);
}

// The `count` texts of `texts` (menu-text addresses, one word each) from y `top`,
// `spacing` apart; the highlighted one takes the pulse as its alpha.
inline void choice_lines(uint8_t* rdram, recomp_context* ctx, uint32_t texts, int32_t count, int32_t cursor,
                         int32_t top, int32_t spacing) {
    const int32_t pulse = highlight_pulse(rdram);
    for (int32_t i = 0; i < count; ++i) {
        white_line(rdram, ctx, i == cursor ? pulse : 0);
        box_line(rdram, ctx, top + spacing * i, recomp::read_u32(rdram, texts + 4 * static_cast<uint32_t>(i)), 1);
    }
}

// The yes and no lines of a confirmation below its question.
inline void confirm_lines(uint8_t* rdram, recomp_context* ctx, int32_t yes_y, int32_t no_y) {
    const int32_t pulse = highlight_pulse(rdram);
    const int32_t choice = recomp::read_s32(rdram, game::data::race_menus::menu_confirm_choice);
    white_line(rdram, ctx, choice == 1 ? pulse : 0);
    box_line(rdram, ctx, yes_y, menu_text(rdram, race_text::yes), 1);
    white_line(rdram, ctx, choice == 2 ? pulse : 0);
    box_line(rdram, ctx, no_y, menu_text(rdram, race_text::no), 1);
}

// A list of up to `capacity` menu-text addresses and the word counting them.
struct TextList {
    uint32_t texts;
    uint32_t count;
    uint32_t capacity;

    // Appends text n; a full list keeps what it holds.
    void add(uint8_t* rdram, int32_t n) const {
        const auto held = static_cast<uint32_t>(recomp::read_s32(rdram, count));
        if (held < capacity) {
            recomp::write_u32(rdram, texts + 4 * held, menu_text(rdram, n));
            recomp::write_s32(rdram, count, static_cast<int32_t>(held) + 1);
        }
    }
    uint32_t at(const uint8_t* rdram, int32_t i) const {
        return recomp::read_u32(rdram, texts + 4 * static_cast<uint32_t>(i));
    }
};

inline bool is_text(const uint8_t* rdram, uint32_t address, int32_t n) { return address == menu_text(rdram, n); }

// Restarting outside tracks mode queues the level's voice, a second later.
inline void queue_leave_voice(uint8_t* rdram, recomp_context* ctx) {
    if (recomp::read_s32(rdram, game::data::menus::menu_tracks_mode) != 0) {
        return;
    }
    const auto level = static_cast<uint32_t>(recomp::call<int32_t>(get_ingame_map_id, rdram, ctx));
    const int16_t voice = recomp::read_s16(rdram, game::data::menus::leave_voice_table + 2 * level);
    if (voice != -1) {
        recomp::call(sound_play_delayed, rdram, ctx, static_cast<int32_t>(voice), 0, 1.0f);
    }
}

// One frame of a yes/no question that opened on no: A or START on yes sets `yes`, on
// no and B close the question; a stick step up picks yes, down no. The frame's sound,
// or 0.
inline int32_t confirmation_input(uint8_t* rdram, uint32_t buttons, int32_t step, bool& yes) {
    using namespace game::data::menus;
    using game::data::race_menus::menu_confirm_choice;
    const int32_t confirm = recomp::read_s32(rdram, menu_confirm_choice);
    yes = false;
    if ((buttons & buttons_a_or_start) != 0 && confirm == 1) {
        yes = true;
        return sound_menu_chosen;
    }
    if ((buttons & (buttons_a_or_start | button_b)) != 0) {
        recomp::write_s32(rdram, menu_confirm_choice, 0);
        return sound_menu_back;
    }
    const int32_t moved = step > 0 ? 1 : step < 0 ? 2 : confirm;
    recomp::write_s32(rdram, menu_confirm_choice, moved);
    return moved != confirm ? sound_menu_move : 0;
}

// The cursor of a list of `count` that does not wrap: down (a negative step) adds one,
// up takes one. The move sound when it moved, else 0.
inline int32_t cursor_input(uint8_t* rdram, int32_t step, int32_t count) {
    using game::data::menus::menu_option_cursor;
    const int32_t cursor = recomp::read_s32(rdram, menu_option_cursor);
    int32_t moved = cursor;
    if (step < 0 && cursor < count - 1) {
        moved = cursor + 1;
    } else if (step > 0 && cursor > 0) {
        moved = cursor - 1;
    }
    recomp::write_s32(rdram, menu_option_cursor, moved);
    return moved != cursor ? game::data::menus::sound_menu_move : 0;
}

// menu_element_tint: red, green and blue of the menu elements drawn next.
inline void set_element_tint(uint8_t* rdram, int32_t r, int32_t g, int32_t b) {
    recomp::write_u8(rdram, game::data::menus::menu_tint_r, static_cast<uint8_t>(r));
    recomp::write_u8(rdram, game::data::menus::menu_tint_g, static_cast<uint8_t>(g));
    recomp::write_u8(rdram, game::data::menus::menu_tint_b, static_cast<uint8_t>(b));
}

// The pressed buttons of players 0 to players - 1 together.
inline uint32_t players_pressed(uint8_t* rdram, recomp_context* ctx, int32_t players) {
    uint32_t buttons = 0;
    for (int32_t p = 0; p < players; ++p) {
        buttons |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
    }
    return buttons;
}

// The sum of the vertical stick steps of players 0 to players - 1.
inline int32_t players_step_y(const uint8_t* rdram, int32_t players) {
    int32_t step = 0;
    for (int32_t p = 0; p < players && p < static_cast<int32_t>(game::data::menus::menu_players); ++p) {
        step += recomp::read_s8(rdram, game::data::menus::menu_stick_step_y + static_cast<uint32_t>(p));
    }
    return step;
}

} // namespace game::menus
