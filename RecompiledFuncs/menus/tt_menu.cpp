// The time-trial host's menu (dialogue kind 2): the introduction at the first meeting,
// then the main page with the status page, time trial on or off, saving the last
// recorded ghost to the controller pak and leaving; the saving page with its message
// pages; and the status page itself, drawn from menu images inside the dialogue box.
#include <bit>
#include <cstdint>
#include <optional>

#include "dialogue_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::set_result;
using recomp::write_s32;
using recomp::write_s8;
using namespace game::data::menus;
using game::menus::npc_line;
using game::menus::npc_option;
using game::menus::npc_sound;

namespace {

namespace st = game::records::settings;
namespace image = game::records::menu_image;

constexpr uint32_t button_a = 0x8000, button_start = 0x1000;
// Bits of the events word in the settings. They are tested and set by mask, so the word's other
// bits stay as they are.
constexpr uint32_t met_host = 2, second_picture = 4;
constexpr int32_t clip_status = 558, clip_status_back = 559, clip_off = 560, clip_on = 561;
constexpr int32_t code_time_trial = 1, code_save = 2, code_leave = 3;
constexpr int32_t introduction_first = 52;
// Counted in calls of the loop, not in frame delta: the counter goes 1, 2, 3, 4 with only the text
// shown, and the save runs at 5.
constexpr int32_t save_frames = 4;
constexpr uint8_t status_retry = 5;

// These values are stored in dialogue_page and, for the page after a save, in tt_page_after_save.
// The loop draws an extra line on pages 1 to 3, so renumbering a page can change what it shows.
enum Page : int8_t {
    main_page = 0,
    messages = 1,
    status_page = tt_status_page,
    introduction = 5,
    retry = 6,
    retried = 7,
    saving = 8,
    leaving = 10,
};
// Identifiers handed to npc_option and compared with dialogue_option_value, not positions on
// screen: the status row is drawn first but has the value 3.
enum Option : int8_t { time_trial_option = 0, save_option = 1, leave_option = 2, status_option = 3 };

void go(uint8_t* rdram, int8_t page) { write_s8(rdram, dialogue_page, page); }
void clip(uint8_t* rdram, recomp_context* ctx, int32_t id) { recomp::call(play_tt_voice_clip, rdram, ctx, id, 1); }

// The save, retried once when the pak was not ready; then the page its status leads to.
void save_ghost(uint8_t* rdram, recomp_context* ctx) {
    int32_t status = recomp::call<int32_t>(timetrial_save_player_ghost, rdram, ctx, 0);
    // Only the low byte of the result is compared. A second 5 in a row is not retried again and
    // ends in the default case, with the general failure messages.
    if ((status & 0xFF) == status_retry) {
        status = recomp::call<int32_t>(timetrial_save_player_ghost, rdram, ctx, 0);
    }
    uint32_t list = tt_save_failed_messages;
    switch (static_cast<uint8_t>(status)) {
    case 0:
        // Success leads to the page chosen when the save was started: the main page for a first
        // save, the retried page for one started from the retry page.
        go(rdram, static_cast<int8_t>(read_s32(rdram, tt_page_after_save)));
        return;
    case 7:
        go(rdram, retry);
        return;
    case 1:
        list = tt_no_pak_messages;
        break;
    case 4:
    case 6:
        list = tt_pak_full_messages;
        break;
    case 9:
        list = tt_bad_pak_messages;
        break;
    default:
        break;
    }
    // The list is stored before the page changes, because message_lines reads it on the next
    // frame.
    recomp::write_u32(rdram, tt_message_list, list);
    go(rdram, messages);
}

// Draws the rows, lets the joystick handler move the choice, then acts on it. The loop has already
// read the page for this frame, so a page set here is first drawn on the next one.
int32_t main_page_frame(uint8_t* rdram, recomp_context* ctx, int8_t page, uint32_t buttons, bool two_player,
                        bool ghost) {
    npc_line(rdram, ctx, 189, 6);
    npc_option(rdram, ctx, 71, status_option);
    if (!two_player) {
        const bool on = recomp::call<int32_t>(is_time_trial_enabled, rdram, ctx) != 0;
        npc_option(rdram, ctx, on ? 65 : 66, time_trial_option);
        if (ghost) {
            npc_option(rdram, ctx, 27, save_option);
        }
    }
    npc_option(rdram, ctx, 5, leave_option);
    recomp::call(handle_menu_joystick_input, rdram, ctx);
    const int8_t chosen = read_s8(rdram, dialogue_option_value);
    if (chosen == time_trial_option) {
        const int8_t stick = read_s8(rdram, menu_stick_step_x);
        // The setting is read before it is changed, so a clip plays only on a real change. Pushing
        // right while time trial is already on sets it again in silence.
        const bool on = recomp::call<int32_t>(is_time_trial_enabled, rdram, ctx) != 0;
        if (stick > 0) {
            recomp::call(set_time_trial_enabled, rdram, ctx, 1);
            if (!on) {
                clip(rdram, ctx, clip_on);
            }
        } else if (stick < 0) {
            recomp::call(set_time_trial_enabled, rdram, ctx, 0);
            if (on) {
                clip(rdram, ctx, clip_off);
            }
        }
    }
    int32_t code = 0;
    if ((buttons & button_a) != 0 && page != leaving) {
        switch (chosen) {
        case save_option:
            npc_sound(rdram, ctx, sound_menu_chosen);
            // Both values must be reset for each save. An old counter above 4 would start the save
            // on the first frame, and an old target page would send a first save to the retried
            // page.
            write_s32(rdram, tt_save_delay, 0);
            write_s32(rdram, tt_page_after_save, 0);
            go(rdram, saving);
            code = code_save;
            break;
        case status_option:
            npc_sound(rdram, ctx, sound_menu_chosen);
            clip(rdram, ctx, clip_status);
            // The pictures are loaded before the page opens. The 1 in tt_status_shown makes
            // dialogue_tt_gamestatus skip its first call.
            recomp::call(menu_assetgroup_load, rdram, ctx, tt_status_assets);
            recomp::call(menu_imagegroup_load, rdram, ctx, tt_status_images);
            write_s8(rdram, tt_status_shown, 1);
            go(rdram, status_page);
            break;
        // A only reports the code here, whatever the setting is; the setting itself changes with
        // the stick above.
        case time_trial_option:
            code = code_time_trial;
            break;
        case leave_option:
            code = code_leave;
            break;
        default:
            break;
        }
    } else if ((buttons & button_b) != 0) {
        npc_sound(rdram, ctx, sound_menu_back);
        code = code_leave;
    }
    // Once the leaving page is set it keeps itself set: every later frame comes back here and
    // returns 3, and A no longer picks a row.
    if (code == code_leave || page == leaving) {
        go(rdram, leaving);
        code = code_leave;
    }
    return code;
}

// The message list's lines, centred on y 58. A list is at most its five words long.
void message_lines(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t list = read_u32(rdram, tt_message_list);
    uint32_t n = 0;
    // A zero word ends a shorter list; the limit stops a full list, which has no such end mark.
    while (n < tt_message_words && read_u32(rdram, list + 4 * n) != 0) {
        ++n;
    }
    // Lines are 16 apart, so half of that is taken off for each line after the first: three lines
    // sit at 42, 58 and 74, two at 50 and 66.
    int32_t y = 58 - 8 * (static_cast<int32_t>(n) - 1);
    for (uint32_t i = 0; i < n; ++i, y += 16) {
        game::menus::npc_text_line(rdram, ctx, read_u32(rdram, list + 4 * i), y);
    }
}

} // namespace

// () -> 1 the player switched to time trial with A, 2 the save starts, 3 the player
// leaves (every frame from then on), 0 otherwise.
RECOMP_FUNC void tt_menu_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tt_menu_loop", game::vram::tt_menu_loop);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const bool two_player = recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0;
    const uint32_t events = settings + st::events;
    // In a two-player adventure the host counts as met from the first frame, which skips the
    // introduction.
    if (two_player) {
        write_s32(rdram, events, read_s32(rdram, events) | static_cast<int32_t>(met_host));
    }
    // The introduction is forced on every frame until the bit is set, so changing the page alone
    // could not end it.
    if ((read_s32(rdram, events) & static_cast<int32_t>(met_host)) == 0) {
        go(rdram, introduction);
    }
    const int8_t page = read_s8(rdram, dialogue_page);
    const bool ghost = recomp::call<int32_t>(has_ghost_to_save, rdram, ctx) != 0;
    if (page == status_page || page == introduction) {
        game::menus::npc_box_at(rdram, ctx, 24, 16, 184, 220);
    } else {
        game::menus::npc_box_at(rdram, ctx, 24, 16, 192, ghost ? 136 : 120);
    }
    const uint32_t buttons = recomp::call<uint32_t>(input_pressed, rdram, ctx, 0);
    const bool back = (buttons & (button_a | button_b)) != 0;
    // The rows are registered afresh each frame. Without this reset they would pile up on those of
    // the frame before.
    write_s8(rdram, dialogue_option_count, 0);
    write_s8(rdram, dialogue_option_y, 32);
    int32_t code = 0;

    switch (page) {
    case main_page:
    case leaving:
        code = main_page_frame(rdram, ctx, page, buttons, two_player, ghost);
        break;
    case messages:
        message_lines(rdram, ctx);
        if (back) {
            go(rdram, main_page);
        }
        break;
    case status_page:
        if (back) {
            go(rdram, main_page);
            write_s8(rdram, tt_status_shown, 0);
            recomp::call(menu_assetgroup_free, rdram, ctx, tt_status_assets);
            clip(rdram, ctx, clip_status_back);
        }
        break;
    case introduction: {
        // Up to the first missing text; the table's end bounds it too.
        const int32_t end = game::menus::menu_text_entries(rdram);
        int32_t y = 6;
        for (int32_t n = introduction_first; n < end; ++n, y += 16) {
            const uint32_t text = game::menus::menu_text(rdram, n);
            if (text == 0) {
                break;
            }
            game::menus::npc_text_line(rdram, ctx, text, y);
        }
        if (back) {
            // Setting the bit must go with the page change, or the check at the top would bring
            // the introduction back on the next frame.
            write_s32(rdram, events, read_s32(rdram, events) | static_cast<int32_t>(met_host));
            go(rdram, main_page);
        }
        break;
    }
    case retry:
        npc_line(rdram, ctx, 159, 34);
        npc_line(rdram, ctx, 160, 50);
        npc_line(rdram, ctx, 161, 66);
        if ((buttons & (button_a | button_start)) != 0) {
            npc_sound(rdram, ctx, sound_menu_chosen);
            write_s32(rdram, tt_save_delay, 0);
            // Sends a successful second save to the retried page. If the save reports 7 again,
            // save_ghost returns to this page instead.
            write_s32(rdram, tt_page_after_save, retried);
            go(rdram, saving);
        } else if ((buttons & button_b) != 0) {
            npc_sound(rdram, ctx, sound_menu_back);
            go(rdram, main_page);
        }
        break;
    case retried:
        npc_line(rdram, ctx, 162, 34);
        npc_line(rdram, ctx, 186, 50);
        npc_line(rdram, ctx, 187, 66);
        if ((buttons & (button_a | button_b | button_start)) != 0) {
            go(rdram, main_page);
        }
        break;
    case saving: {
        npc_line(rdram, ctx, 124, 50);
        const int32_t frames = read_s32(rdram, tt_save_delay) + 1;
        write_s32(rdram, tt_save_delay, frames);
        // Every path through save_ghost moves on to another page, so the save is made once per
        // visit.
        if (frames > save_frames) {
            save_ghost(rdram, ctx);
        }
        break;
    }
    default:
        break;
    }
    // The page is read again because the switch may have changed it: the line follows the page
    // being entered, not the one just drawn.
    const int8_t now = read_s8(rdram, dialogue_page);
    if (now >= 1 && now <= 3) {
        npc_line(rdram, ctx, 64, 6);
    }
    set_result(ctx, code);
}

// (): the status page inside the dialogue box, from the frame after it opened.
RECOMP_FUNC void dialogue_tt_gamestatus(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("dialogue_tt_gamestatus", game::vram::dialogue_tt_gamestatus);
    // The first call after opening only turns 1 into 2. It returns before the sprite mode is
    // changed, so there is nothing to restore.
    if (read_s8(rdram, tt_status_shown) == 1) {
        write_s8(rdram, tt_status_shown, 2);
        return;
    }
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 1);
    // Taken off each y on this page: the picture at 65 lands on 55 when the TV type is 0 and on 45
    // otherwise.
    const int32_t v = read_s32(rdram, game::data::tv_type) == 0 ? 10 : 20;
    const uint32_t images = read_u32(rdram, menu_images);
    // Without image records (no group loaded) the renderer draws nothing either.
    const auto draw = [&](int32_t n, int32_t x, int32_t y, std::optional<int32_t> frame = std::nullopt) {
        if (images != 0) {
            const uint32_t record = images + image::size * static_cast<uint32_t>(n);
            recomp::write_f32(rdram, record + image::x, static_cast<float>(x));
            recomp::write_f32(rdram, record + image::y, static_cast<float>(y));
            if (frame) {
                recomp::write_s16(rdram, record + image::frame, static_cast<int16_t>(*frame));
            }
        }
        recomp::call(menu_element_render, rdram, ctx, n);
    };
    const bool second = (read_s32(rdram, settings + st::events) & static_cast<int32_t>(second_picture)) != 0;
    draw(second ? 9 : 8, -74, 65 - v);

    recomp::call(sprite_opaque, rdram, ctx, 0);
    const int32_t number = recomp::read_s16(rdram, read_u32(rdram, settings + st::balloons));
    // Record 0 is drawn once per digit. For 47 the 4 goes to x -35 and the 7 to -23; for 5 there
    // is no leading zero and the 5 takes -35. The layout has room for 0 to 99.
    int32_t x = -35;
    if (number / 10 != 0) {
        draw(0, x, 98 - v, number / 10);
        x += 12;
    }
    draw(0, x, 98 - v, number % 10);
    draw(10, -49, 98 - v);
    recomp::call(sprite_opaque, rdram, ctx, 1);

    draw(15, -89, 45 - v, recomp::read_u8(rdram, settings + st::counter_b));
    draw(16, -29, 45 - v, recomp::read_u8(rdram, settings + st::counter_a));

    const uint32_t trophies = recomp::read_u16(rdram, settings + st::trophies);
    int32_t firsts = 0;
    // Eight two-bit fields, of which only those equal to 3 count: 0x00CF holds 3, 3, 0, 3 in its
    // low byte and gives three.
    for (uint32_t shift = 0; shift < 16; shift += 2) {
        firsts += ((trophies >> shift) & 3) == 3 ? 1 : 0;
    }
    const int32_t keys = std::popcount(recomp::read_u16(rdram, settings + st::keys));
    constexpr int32_t icon_x[] = {-104, -74, -44, -14};
    // Icons fill from the left by the total, not by which field earned them; a total above four
    // still lights four.
    for (int32_t i = 0; i < 4; ++i) {
        draw(13, icon_x[i], -5 - v, i < firsts ? 1 : 0);
    }
    // The keys work the same way: 0x000A has two bits set, so the first two icons get frame 1 and
    // the others frame 0.
    for (int32_t i = 0; i < 4; ++i) {
        draw(14, icon_x[i], -50 - v, i < keys ? 1 : 0);
    }
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
}
