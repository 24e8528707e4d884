// The hub guide's menu (dialogue kind 0): the main page, the vehicle and challenge
// pages, the hand-over to a challenge race and the result pages on which the guide
// speaks after one. Each frame draws the page into dialogue box 1 and returns a code
// for the guide's object: 3 the player leaves, 4 the conversation ends after a result,
// 0x80 | n vehicle n chosen, 0x40 | n challenge n chosen or repeated.
#include <cstdint>

#include "dialogue_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::read_s8;
using recomp::set_result;
using recomp::write_s8;
using namespace game::data::menus;

namespace {

namespace st = game::records::settings;

// Runs the guide's conversation as a page number kept in console memory. Each call picks up the
// stored page, draws its title and options, then handles buttons for that page and stores the page
// for the next frame. A pending value in guide_next_challenge opens the conversation on a negative
// page, where the guide speaks before handing over, returning to the main page or ending. Options
// have to be drawn before input is handled, because the choice is read back from the shared option
// state.
constexpr int32_t box = 1;
constexpr uint32_t button_a = 0x8000;
constexpr int32_t sound_choose = 239, sound_back = 577;
constexpr int32_t clip_vehicles = 564, clip_vehicles_back = 568, clip_challenges = 569, clip_challenges_back = 570;
constexpr int32_t code_leave = 3, code_result_over = 4, code_vehicle = 0x80, code_challenge = 0x40;

// Page 0 in memory means no conversation is open, and negative pages are the spoken ones taken
// from guide_next_challenge. Pages 98 and 99 have drawing but no case in the switch, so a choice
// stays on screen while its code is returned for a single frame.
enum Page : int8_t {
    main_page = 1,
    vehicles = 2,
    challenges = 3,
    hand_over = 4,
    handed_over = 5,
    result_over = 6,
    leaving = 7,
    vehicle_chosen = 98,
    challenge_chosen = 99,
};
// The value of the way back on both lists. On the vehicle page it is the loop's fourth option,
// text 41 + 3 = 44, the same text the challenge page draws by itself.
constexpr int32_t back_option = 3;

void title(uint8_t* rdram, recomp_context* ctx, int32_t text) { game::menus::npc_line(rdram, ctx, text, 6); }
void option(uint8_t* rdram, recomp_context* ctx, int32_t text, int32_t value) {
    game::menus::npc_option(rdram, ctx, text, value);
}
// Changes the stored page but not the loop's local copy, so the new page is first drawn and
// handled on the next frame.
void go(uint8_t* rdram, int8_t page, int8_t cursor) {
    write_s8(rdram, dialogue_page, page);
    write_s8(rdram, dialogue_cursor, cursor);
}
void sound(uint8_t* rdram, recomp_context* ctx, int32_t id) { game::menus::npc_sound(rdram, ctx, id); }
void clip(uint8_t* rdram, recomp_context* ctx, int32_t id) { recomp::call(play_dav_voice_clip, rdram, ctx, id, 1); }
int8_t chosen(const uint8_t* rdram) { return read_s8(rdram, dialogue_option_value); }

} // namespace

RECOMP_FUNC void dav_menu_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dav_menu_loop", game::vram::dav_menu_loop);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint16_t flags = recomp::read_u16(rdram, settings + st::challenges);
    const int8_t next = read_s8(rdram, guide_next_challenge);
    int8_t page = read_s8(rdram, dialogue_page);
    // A pending value is taken up only when no page is open, so it cannot interrupt a
    // conversation. Negating it keeps spoken pages apart from menu pages: 7 becomes page -7.
    if (next != 0 && page == 0) {
        page = static_cast<int8_t>(-next);
    }
    if (page == 0) {
        page = main_page;
    }
    write_s8(rdram, dialogue_page, page);
    if (page >= main_page && page <= challenges) {
        game::menus::npc_box_at(rdram, ctx, 24, 16, 184, 124);
    }
    const uint32_t buttons = recomp::call<uint32_t>(input_pressed, rdram, ctx, 0);
    // The option list is rebuilt from nothing each frame, with its first option at y 30.
    write_s8(rdram, dialogue_option_count, 0);
    write_s8(rdram, dialogue_option_y, 30);

    if (page == vehicles || page == vehicle_chosen) {
        title(rdram, ctx, 40);
        for (int32_t v = 0; v < 4; ++v) {
            option(rdram, ctx, 41 + v, v);
        }
    } else if (page == challenges || page == challenge_chosen) {
        title(rdram, ctx, 45);
        for (int32_t n = 0; n < 3; ++n) {
            // Bits 0-2 list a challenge and bits 3-5 dim it. With flags 0x0B, challenges 0 and 1
            // are listed and 0 is dimmed. The value stays n when an earlier challenge is left out,
            // so the returned code still names the right one.
            if ((flags >> n & 1) != 0) {
                write_s8(rdram, dialogue_option_dimmed, static_cast<int8_t>(flags >> (n + 3) & 1));
                option(rdram, ctx, 46 + n, n);
            }
        }
        option(rdram, ctx, 44, back_option);
    }

    int32_t code = 0;
    const auto speak = [&](int32_t text) { recomp::call(set_current_text, rdram, ctx, text); };
    switch (page) {
    case main_page:
        write_s8(rdram, guide_next_challenge, 0);
        title(rdram, ctx, 190);
        option(rdram, ctx, 37, 0);
        // The challenge option appears once at least one challenge is listed. Its neighbours keep
        // the values 0 and 2 either way, which the switch below relies on.
        if ((flags & 7) != 0) {
            option(rdram, ctx, 39, 1);
        }
        option(rdram, ctx, 5, 2);
        recomp::call(handle_menu_joystick_input, rdram, ctx);
        if ((buttons & button_b) != 0) {
            code = code_leave;
            sound(rdram, ctx, sound_back);
        } else if ((buttons & button_a) != 0) {
            sound(rdram, ctx, sound_choose);
            switch (chosen(rdram)) {
            case 0:
                go(rdram, vehicles, 0);
                clip(rdram, ctx, clip_vehicles);
                break;
            case 1:
                go(rdram, challenges, 0);
                clip(rdram, ctx, clip_challenges);
                break;
            case 2:
                code = code_leave;
                break;
            default:
                break;
            }
        }
        break;
    case vehicles:
        recomp::call(handle_menu_joystick_input, rdram, ctx);
        if ((buttons & button_b) != 0) {
            sound(rdram, ctx, sound_back);
            clip(rdram, ctx, clip_vehicles_back);
            go(rdram, main_page, 0);
        } else if ((buttons & button_a) != 0) {
            const int8_t v = chosen(rdram);
            if (v == back_option) {
                go(rdram, main_page, 0);
                clip(rdram, ctx, clip_vehicles_back);
            } else if (v >= 0 && v < back_option) {
                // Vehicle 2 gives 0x82. Moving to the chosen page stops a second press from
                // returning another code.
                code = code_vehicle | v;
                write_s8(rdram, dialogue_page, vehicle_chosen);
            }
        }
        break;
    case challenges:
        recomp::call(handle_menu_joystick_input, rdram, ctx);
        // B and the back option share one path, tested first, so value 3 does not reach the
        // challenge code below.
        if ((buttons & button_b) != 0 || ((buttons & button_a) != 0 && chosen(rdram) == back_option)) {
            sound(rdram, ctx, sound_back);
            clip(rdram, ctx, clip_challenges_back);
            go(rdram, main_page, back_option);
        } else if ((buttons & button_a) != 0 && chosen(rdram) >= 0 && chosen(rdram) < back_option) {
            code = code_challenge | chosen(rdram);
            sound(rdram, ctx, sound_choose);
            write_s8(rdram, dialogue_page, challenge_chosen);
        }
        break;
    case hand_over:
        // Challenge numbers are pending as 1-3 but returned from 0, so 2 gives 0x41. The pending
        // value must survive until this frame and is cleared on the next page.
        code = code_challenge | (next - 1);
        write_s8(rdram, dialogue_page, handed_over);
        recomp::call(dialogue_close, rdram, ctx, box);
        break;
    case handed_over:
        write_s8(rdram, guide_next_challenge, 0);
        recomp::call(dialogue_close, rdram, ctx, box);
        break;
    // Both endings clear the pending value together with the page. With page 0 and a value still
    // pending, the next call would open the same speech again.
    case result_over:
    case leaving:
        code = page == leaving ? code_leave : code_result_over;
        write_s8(rdram, npc_dialogue_finished, 0);
        recomp::call(dialogue_close, rdram, ctx, box);
        write_s8(rdram, guide_next_challenge, 0);
        write_s8(rdram, dialogue_page, 0);
        break;
    case -1:
    case -2:
    case -3:
        // Pages -1 to -3 speak texts 9-11, and the next frame hands over the challenge.
        speak(8 - page);
        write_s8(rdram, dialogue_page, hand_over);
        break;
    case -4:
        speak(17);
        write_s8(rdram, guide_next_challenge, 0);
        go(rdram, main_page, back_option);
        break;
    case -5:
        speak(21);
        write_s8(rdram, guide_next_challenge, 0);
        go(rdram, leaving, 0);
        break;
    case -6:
    case -7:
    case -8:
        // Pages -6 to -8 speak texts 18-20, after which result_over returns code 4.
        speak(12 - page);
        go(rdram, result_over, 0);
        break;
    default:
        break;
    }
    set_result(ctx, code);
}
