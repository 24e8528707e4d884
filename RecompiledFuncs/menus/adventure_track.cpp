// The adventure track menu (MenuId 5), shown when a racer drives through a race door of
// the hub: the course's name and records, the vehicle to use once the course is won
// twice, and a confirmation. Doors whose level needs no such screen only play the
// level's voice and enter the level at once.
#include <cstdint>

#include "recomp/mips.h"
#include "track_select_internal.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::menus::track;

namespace {

namespace st = game::records::settings;
namespace rr = game::records::race_return_record;

// Decides whether a hub door needs a screen before its race and, if so, runs that screen until the
// player enters or backs out. Init sets menu_option_count to -1 when no screen is needed, and the
// loop then returns the entry result on its first call. Otherwise the count is 0 while the player
// looks over the course and 1 while the choice is being confirmed. Leaving is driven by the sign
// of menu_choice_timer: it counts up to enter and down to back out. The loop draws through
// adventuretrack_render before it reads input, and frees the screen itself just before it returns
// a final result.
constexpr int32_t hub_music = 24;
// The choice timer has to pass this value in either direction before the loop returns, which
// leaves the closing transition time to run.
constexpr int32_t leave_after = 30;
// Added to the chosen index in the result, so index 0 is returned as 128 and stays distinct from
// the 0 that means still running.
constexpr int32_t enter_flag = 0x80;
constexpr int32_t backed_out = 0x100 | 3;
// Tested as a bit within the level type, whereas types 5 and 8 are compared as whole values.
constexpr uint32_t challenge_type = 0x40;
constexpr int32_t challenge_text_base = 59;
// Given to set_current_text when a challenge's screen is left by either button, replacing the text
// that init selected.
constexpr int32_t clear_text = 10000;
constexpr int32_t challenge_line = 11;
constexpr int32_t time_trial_line = 191;
constexpr int32_t own_lines_language = 2;
constexpr int32_t centred = -0x8000;
constexpr int32_t screen_element = 21;
constexpr uint32_t sound_vehicle_done = 305;
constexpr uint32_t voice_countdown = 30;

// The image records' texture words and the menu assets they show.
constexpr std::pair<uint32_t, int32_t> record_slots[] = {{0, 31},  {16, 30}, {32, 33},  {48, 32},
                                                         {64, 35}, {80, 34}, {224, 48}, {320, 105}};

// menu_chosen_level is an index into the return record's signed level bytes, not a level number.
// Init must therefore clear it before asking for the level, or an index left from an earlier menu
// would pick another entry.
int32_t door_level(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t record = recomp::read_u32(rdram, settings(rdram, ctx) + st::race_return);
    return recomp::read_s8(rdram, record + rr::variant_levels + static_cast<uint32_t>(s32(rdram, menu_chosen_level)));
}

int32_t level_type(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    return recomp::call<int32_t>(leveltable_type, rdram, ctx, level);
}

int32_t default_vehicle(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    return recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, level);
}

// The vehicle is held as a single signed byte, so readers must use read_s8 as the loop and the
// renderer do.
void set_vehicle(uint8_t* rdram, int32_t v) { recomp::write_s8(rdram, menu_player_vehicle, static_cast<int8_t>(v)); }

// 0 not won, 1 won, 2 won again.
int32_t progress(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    // The second win counts only together with the first: a status with just status_won_again set
    // gives 0, not 2.
    const uint32_t status = course_status(rdram, ctx, level);
    int32_t p = (status & status_won) != 0 ? 1 : 0;
    if ((status & (status_won | status_won_again)) == (status_won | status_won_again)) {
        p = 2;
    }
    return p;
}

// An offer needs exactly one win and the time trial not already enabled. World 5 then qualifies at
// once, while another world needs its own bit in the boss results: world 2, for example, tests bit
// value 4.
bool time_trial_offer(uint8_t* rdram, recomp_context* ctx, int32_t p) {
    if (recomp::call<int32_t>(is_time_trial_enabled, rdram, ctx) != 0 || p != 1) {
        return false;
    }
    const uint32_t set = settings(rdram, ctx);
    const int32_t world = recomp::read_s8(rdram, set + st::world);
    const uint32_t bosses = recomp::read_u16(rdram, set + st::boss_results);
    return world == 5 || (bosses & static_cast<uint32_t>(mips::sll32(1, static_cast<uint32_t>(world)))) != 0;
}

// The caller passes a negative timer to back out. It must not be 0, because the loop reads 0 as no
// choice made and would go on taking input behind the transition.
void leave_with(uint8_t* rdram, recomp_context* ctx, int32_t timer) {
    recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    put(rdram, menu_choice_timer, timer);
}

} // namespace

RECOMP_FUNC void menu_adventure_track_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_adventure_track_init", game::vram::menu_adventure_track_init);
    // Cleared ahead of door_level, which uses it as its index. The two counters start at 0 so that
    // the first frame accepts input.
    put(rdram, menu_chosen_level, 0);
    put(rdram, menu_flash_counter, 0);
    put(rdram, menu_choice_timer, 0);
    const int32_t level = door_level(rdram, ctx);
    set_vehicle(rdram, default_vehicle(rdram, ctx, level));
    const int32_t type = level_type(rdram, ctx, level);
    const bool challenge = (static_cast<uint32_t>(type) & challenge_type) != 0;
    const int32_t voice = level_voice(rdram, level);
    // A level type with the challenge bit cannot equal 5 or 8, so a challenge gets the screen
    // whatever its course status. Any other level gets it only after a first win.
    if (type == 5 || type == 8 || (!challenge && (course_status(rdram, ctx, level) & status_won) == 0)) {
        // A voice of -1 means the level has none. The delay is 1.0 on the direct way in and 0.5
        // when the screen opens.
        if (voice != -1) {
            recomp::call(sound_play_delayed, rdram, ctx, voice, 0, 1.0f);
        }
        // Marks the direct way in. Nothing has been loaded on this branch, so the loop returns
        // without calling adventuretrack_free.
        put(rdram, menu_option_count, -1);
    } else {
        if (voice != -1) {
            recomp::call(sound_play_delayed, rdram, ctx, voice, 0, 0.5f);
        }
        recomp::call(music_voicelimit_set, rdram, ctx, hub_music);
        recomp::call(music_play, rdram, ctx, hub_music);
        // Paired with music_change_on in adventuretrack_free, so the free routine has to run
        // whenever this branch was taken.
        recomp::call(music_change_off, rdram, ctx);
        put(rdram, menu_option_count, 0);
        recomp::call(menu_assetgroup_load, rdram, ctx, adventuretrack_group);
        recomp::call(menu_imagegroup_load, rdram, ctx, adventuretrack_images);
        recomp::call(menu_init_vehicle_textures, rdram, ctx);
        // Follows the asset group's load, since each record's texture word is filled from
        // menu_asset. The first number of a pair is a byte offset into adventuretrack_records and
        // the second an asset number.
        for (const auto& [offset, asset] : record_slots) {
            recomp::write_u32(rdram, adventuretrack_records + offset, menu_asset(rdram, asset));
        }
        put(rdram, trackmenu_voice_timer, voice_countdown);
        recomp::call(transition_begin, rdram, ctx, menu_transition_in);
        recomp::call(load_font, rdram, ctx, 2);
        recomp::call(load_level_for_menu, rdram, ctx, level, -1, 1);
    }
    recomp::call(dialogue_clear, rdram, ctx, 7);
    // Reached with a challenge only when the screen is shown. The text number follows the level's
    // world, so world 1 selects text 60.
    if (challenge) {
        recomp::call(set_current_text, rdram, ctx,
                     recomp::call<int32_t>(leveltable_world, rdram, ctx, level) + challenge_text_base);
    }
}

// (frame delta) -> 0 while running, menu_chosen_level | 0x80 to enter the level, 259
// after backing out.
RECOMP_FUNC void menu_adventure_track_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_adventure_track_loop", game::vram::menu_adventure_track_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const int32_t enter = s32(rdram, menu_chosen_level) | enter_flag;
    // No frame is drawn and nothing is freed here, because init loaded no assets for this door.
    if (s32(rdram, menu_option_count) == -1) {
        set_result(ctx, enter);
        return;
    }
    const int32_t level = door_level(rdram, ctx);
    const int32_t p = progress(rdram, ctx, level);
    // Worked out anew each frame from the course status, and passed on to the renderer so that the
    // drawn lines and the accepted buttons agree.
    const bool offer = time_trial_offer(rdram, ctx, p);
    const bool challenge = (static_cast<uint32_t>(level_type(rdram, ctx, level)) & challenge_type) != 0;
    // The mask keeps the counter within 0 to 63: 62 plus a delta of 3 becomes 1.
    put(rdram, menu_flash_counter, (s32(rdram, menu_flash_counter) + delta) & 63);
    recomp::call(adventuretrack_render, rdram, ctx, delta, p, offer ? 1 : 0);
    // Until the second win the vehicle is put back to the level's default every frame, so the race
    // starts with that one whatever the byte held before.
    if (p < 2) {
        set_vehicle(rdram, default_vehicle(rdram, ctx, level));
    }
    recomp::call(menu_input, rdram, ctx);
    const uint32_t buttons = recomp::read_u32(rdram, menu_input_pressed);
    // Once a choice is made the timer moves away from 0 by the frame delta and no further input is
    // acted on, though the screen is still drawn. From 1 with a delta of 2 it reads 3, 5 and so
    // on, and at 31 the screen is freed and the result returned.
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer != 0) {
        const int32_t moved = timer < 0 ? timer - delta : timer + delta;
        put(rdram, menu_choice_timer, moved);
        if (moved > leave_after || moved < -leave_after) {
            recomp::call(adventuretrack_free, rdram, ctx);
            set_result(ctx, moved > 0 ? enter : backed_out);
            return;
        }
    } else if (s32(rdram, menu_option_count) == 1 || offer || challenge) {
        // An offer or a challenge skips the vehicle step, so its first A or Start already enters.
        // Other courses come here only after a first press has set the option count to 1.
        if ((buttons & buttons_a_or_start) != 0) {
            if (challenge) {
                recomp::call(set_current_text, rdram, ctx, clear_text);
            }
            put(rdram, menu_choice_timer, 1);
            recomp::call(transition_begin, rdram, ctx, menu_transition_out);
            recomp::call(sound_play, rdram, ctx, sound_menu_chosen, 0);
        } else if ((buttons & button_b) != 0) {
            // From a plain confirmation B goes back one step to the vehicle. An offer or a
            // challenge has no earlier step, so B leaves the screen.
            if (!offer && !challenge) {
                recomp::call(sound_play, rdram, ctx, sound_menu_back, 0);
                put(rdram, menu_option_count, 0);
            } else {
                if (challenge) {
                    recomp::call(set_current_text, rdram, ctx, clear_text);
                }
                leave_with(rdram, ctx, -1);
            }
        }
    } else if ((buttons & button_b) != 0) {
        leave_with(rdram, ctx, -1);
    } else if ((buttons & buttons_a_or_start) != 0) {
        // The first A or Start only moves on to the confirmation; the vehicle can no longer be
        // changed unless B sets the count back to 0.
        put(rdram, menu_option_count, 1);
        recomp::call(sound_play, rdram, ctx, sound_vehicle_done, 0);
    } else if (p == 2) {
        const int32_t y = recomp::read_s16(rdram, menu_input_stick_y);
        const int32_t current = recomp::read_s8(rdram, menu_player_vehicle);
        const uint32_t allowed = recomp::call<uint32_t>(leveltable_vehicle_usable, rdram, ctx, level);
        // Starting from the current vehicle means that a search with no usable result changes
        // nothing and plays no sound. Stick up looks at lower numbers and stick down at higher
        // ones, without wrapping. With usable bits 0 and 2 set, down from vehicle 0 passes over 1
        // and stops at 2.
        int32_t found = current;
        if (y > 0) {
            for (int32_t v = current - 1; v >= 0; --v) {
                if ((allowed & (1u << v)) != 0) {
                    found = v;
                    break;
                }
            }
        } else if (y < 0) {
            for (int32_t v = current + 1; v <= 2; ++v) {
                if ((allowed & (1u << v)) != 0) {
                    found = v;
                    break;
                }
            }
        }
        if (found != current) {
            set_vehicle(rdram, found);
            recomp::call(sound_play, rdram, ctx, sound_menu_move, 0);
        }
    }
    put(rdram, menu_input_delay, 0);
    set_result(ctx, 0);
}

// (frame delta, course progress 0-2, time-trial offer)
RECOMP_FUNC void adventuretrack_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("adventuretrack_render", game::vram::adventuretrack_render);
    // Both arguments are taken before the first recomp::call, as calls hand over their own
    // arguments through ctx. The frame delta in argument 0 is not used.
    const int32_t p = arg<int32_t>(ctx, 1);
    const bool offer = arg<int32_t>(ctx, 2) != 0;
    const int32_t level = door_level(rdram, ctx);
    const bool challenge = (static_cast<uint32_t>(level_type(rdram, ctx, level)) & challenge_type) != 0;
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    const uint32_t name = recomp::call<uint32_t>(level_name, rdram, ctx, level);
    recomp::call(set_text_font, rdram, ctx, 2);
    // The name is drawn twice: a half-opaque black copy one pixel right and three down, then the
    // white one over it. Swapping the two would put the shadow on top.
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 161, 46, name, align_centre);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 43, name, align_centre);
    // Added to the vertical position of the lines, boxes and images drawn below; the course name
    // above stays at its fixed height.
    const int32_t y0 = pal(rdram);
    if (challenge || offer) {
        // Language 2 sets these two lines in the small font.
        if (recomp::call<int32_t>(get_language, rdram, ctx) == own_lines_language) {
            recomp::call(set_text_font, rdram, ctx, 0);
        }
    }
    if (challenge) {
        recomp::call(draw_text, rdram, ctx, menu_dlist, centred, y0 + 190,
                     game::menus::menu_text(rdram, challenge_line), align_centre);
    }
    if (offer) {
        recomp::call(draw_text, rdram, ctx, menu_dlist, centred, y0 + 206,
                     game::menus::menu_text(rdram, time_trial_line), align_centre);
    }
    const int32_t chosen = recomp::read_s8(rdram, menu_player_vehicle);
    draw_records(rdram, ctx, level, chosen, y0, 255);
    // The box reaches two pixels beyond the image's corner at 136, y0 + 114, and must be drawn
    // first so that the image lies on top of its pulsing background.
    recomp::call(set_current_dialogue_box_coords, rdram, ctx, 7, 134, y0 + 112, 186, y0 + 137);
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, 7, 255, game::menus::highlight_pulse(rdram), 0,
                 255);
    recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, 7);
    recomp::call(texrect_draw, rdram, ctx, menu_dlist, trackmenu_setup_box_images, 136, y0 + 114, 255, 255, 255, 255);
    const uint32_t allowed = recomp::call<uint32_t>(leveltable_vehicle_usable, rdram, ctx, level);
    const int32_t fallback = default_vehicle(rdram, ctx, level);
    // Counts the images drawn rather than the vehicle number, so an unusable vehicle leaves no
    // gap. With vehicles 0 and 2 usable they appear at y0 + 139 and y0 + 163.
    int32_t drawn = 0;
    for (int32_t v = 0; v < 3; ++v) {
        if ((allowed & (1u << v)) == 0) {
            continue;
        }
        // Each vehicle has 12 bytes of image words: the one at +4 is used when it is chosen, the
        // one at +8 otherwise. Before the second win, a vehicle that is neither chosen nor the
        // default is drawn at half opacity; after it every usable vehicle is opaque.
        const uint32_t entry = trackmenu_vehicle_images + 12 * static_cast<uint32_t>(v);
        // The chosen vehicle's image is white and opaque.
        const uint32_t alpha = v != chosen && p < 2 && v != fallback ? 128 : 255;
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, recomp::read_u32(rdram, entry + (v == chosen ? 4u : 8u)),
                     104, y0 + 139 + 24 * drawn, 255, 255, 255, alpha);
        ++drawn;
    }
    if (recomp::call<int32_t>(trackmenu_staff_beaten, rdram, ctx, level) >= 0) {
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, trackmenu_staff_mark, 204, y0 + 122, 255, 255, 255, 255);
    }
    // The element renderer takes one image number and no camera: image 21 is drawn.
    recomp::call(menu_element_render, rdram, ctx, screen_element);
    // The screen closes with the confirm prompt, centred in yellow.
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 0, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, centred, y0 + 172, trackmenu_confirm_text, align_centre);
}

// Undoes the asset group, font and music-change steps of init. It belongs only to a screen that
// was really opened, which is why the loop skips it when the option count is -1.
RECOMP_FUNC void adventuretrack_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("adventuretrack_free", game::vram::adventuretrack_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, adventuretrack_group);
    recomp::call(unload_font, rdram, ctx, 2);
    recomp::call(music_change_on, rdram, ctx);
}
