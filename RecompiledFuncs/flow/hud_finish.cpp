// The displays of a racer who has finished: the time-trial banner, the one-player
// winner banner and the placing of every other race with its finish times, each a
// small state machine in the spare bytes of one element; and the voice comment of a
// finished time trial.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using recomp::arg;
using recomp::call;
using recomp::params;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_s8;
using recomp::write_u8;

namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace hsc = game::records::hud_sound_channel;
namespace st = game::records::settings;
namespace sr = game::records::settings_racer;

namespace {

// Advances three finish displays from state bytes kept in HUD elements 14, 56 and 47: a call reads
// the state, moves the elements by a step scaled with the rate, and then draws them. A call that
// finds state 0 does the set-up and returns without drawing. The displays share the first HUD
// sound channel, whose owner byte tells which player holds it, and one voice handle, which must be
// zero before the arrival comments are played. The placing display also uses elements 11 and 23
// for two times, and hands the drawing to hud_finish_position whatever its later state.
constexpr int32_t slide_step = 13;
constexpr uint32_t channel = hud_sound_channels; // the first HUD sound channel
constexpr uint32_t no_handle = 0;
// White with an alpha of 0xD2, or 210 of 255, so the winner banner is slightly see-through.
constexpr uint32_t banner_tint = 0xFFFFFFD2;

// The distance moved grows with the rate, so a slower frame covers the same ground: rate 1 gives
// 13.0 and rate 2 gives 26.0.
float step_of(int32_t rate) { return CVT_S_W(mips::mul32(slide_step, rate)); }

int32_t player_of(const uint8_t* rdram, uint32_t data) { return read_s16(rdram, data + rd::player_index); }
// Players 0 and 2 sit on the left of a split screen, and any other index counts as the right side.
bool left_side(int32_t player) { return player == 0 || player == 2; }

// Channel 0 at full volume, held, for this racer.
void take_channel(uint8_t* rdram, uint32_t data) {
    write_u8(rdram, channel + hsc::volume, 127);
    // Clears a fade left by an earlier holder, which would otherwise still be set on the channel
    // this racer now owns.
    write_s8(rdram, channel + hsc::fade_step, 0);
    write_s8(rdram, channel + hsc::owner, static_cast<int8_t>(player_of(rdram, data)));
}
// Channel 0 fades out when this racer holds it.
void release_channel(uint8_t* rdram, uint32_t data) {
    // The owner test keeps one racer's finish from fading a channel that another player has taken
    // since.
    if (read_s8(rdram, channel + hsc::owner) == player_of(rdram, data)) {
        write_s8(rdram, channel + hsc::fade_step, -1);
    }
}

bool voice_free(const uint8_t* rdram) { return read_u32(rdram, hud_voice_handle) == 0; }

// Moves element n toward `target` by at most `step` (right for direction 1, left for
// -1): true once it has arrived.
bool approach(uint8_t* rdram, uint32_t n, float target, float step, int32_t direction) {
    // Measured along the direction of travel, so an element already beyond its target gives a
    // negative distance. Going left from 70 to a target of 75 gives -5, and the element is moved 5
    // to the right and counts as arrived.
    const float remaining = direction > 0 ? target - get_f(rdram, n, he::x) : get_f(rdram, n, he::x) - target;
    bool arrived = false;
    if (remaining <= step) {
        // The last step is cut to whole units, so a fractional start keeps its fraction: from
        // 129.5 to 140 the remaining 10.5 becomes 10 and x stops at 139.5. Later calls then move
        // it by 0 and still return true, which lets a display wait for its slower parts.
        step = CVT_S_W(do_trunc_w_s(remaining));
        arrived = true;
    }
    add_f(rdram, n, he::x, direction > 0 ? step : -step);
    return arrived;
}

// Turns a frame count into three numbers through stack slots, and keeps them in the state, timer
// and counter bytes of element n. For elements 11 and 23 these bytes therefore hold a time, not a
// state machine, and draw_time_line reads them back in the same order.
void split_time(uint8_t* rdram, recomp_context* ctx, uint32_t n, int32_t frames) {
    const recomp::StackFrame frame(ctx, 12);
    call(get_timestamp_from_frames, rdram, ctx, frames, frame.address(), frame.address(4),
         frame.address(8));
    set_b(rdram, n, he::state, read_s32(rdram, frame.address()));
    set_b(rdram, n, he::timer, read_s32(rdram, frame.address(4)));
    set_b(rdram, n, he::counter, read_s32(rdram, frame.address(8)));
}

// The placing display's set-up: targets, frames, the time lines' places and times.
void set_up_placing(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    const int32_t player = player_of(rdram, data);
    const int32_t l = layout(rdram);
    const bool pal = is_pal(rdram);
    // Arena races, whose type has bit 0x40, skip both the channel and the sound.
    if ((hud_race_type(rdram) & arena_race_bit) == 0) {
        take_channel(rdram, data);
        play(rdram, ctx, 22, no_handle);
    }
    // Resting places are kept 160 too small so that they fit a signed byte: 55 stands for x 215,
    // which would not fit. State 1 of hud_race_finish_multiplayer adds the 160 back.
    int32_t placing = -20, times = -15;
    if (l >= 2) {
        placing = left_side(player) ? -90 : 55;
        times = left_side(player) ? -85 : 60;
    }
    if (pal) {
        placing -= 4;
        times -= 4;
    }
    set_b(rdram, 47, he::last_value, placing);
    set_b(rdram, 11, he::last_value, times);
    set_b(rdram, 23, he::last_value, times);
    const int32_t position = read_s16(rdram, data + rd::finish_position);
    // Element 48 has its frame capped at 3, so fourth place and below share one: position 6 gives
    // frame 3 here but frame 5 on element 47.
    set_h(rdram, 48, he::frame, position - 1 > 3 ? 3 : position - 1);
    set_h(rdram, 47, he::frame, position - 1);
    set_b(rdram, 47, he::state, 1);

    const uint32_t count = viewport_count(rdram);
    const auto place = [&](float x11, float y11, float x23, float y23, uint32_t factor, bool lower) {
        // On PAL both heights are scaled by the factor at the given address and cut to whole
        // numbers before the fixed offsets come off, so the 4 and the 9 are not scaled.
        if (pal) {
            const double d = read_f64(rdram, factor);
            y11 = CVT_S_W(do_trunc_w_d(static_cast<double>(y11) * d));
            y23 = CVT_S_W(do_trunc_w_d(static_cast<double>(y23) * d));
            x11 -= 4.0f;
            x23 -= 4.0f;
            // Both callers pass their top flag here, so the extra 9 comes off the displays of the
            // upper viewports.
            if (lower) {
                y11 -= 9.0f;
                y23 -= 9.0f;
            }
        }
        set_f(rdram, 11, he::x, x11);
        set_f(rdram, 11, he::y, y11);
        set_f(rdram, 23, he::x, x23);
        set_f(rdram, 23, he::y, y23);
    };
    if (count == 2) {
        const bool top = player == 0;
        // The two time lines start on opposite sides, element 11 at the right and element 23 at
        // the left, and state 1 slides them towards each other. The lower player's lines sit 108
        // further down.
        place(360.0f, top ? 75.0f : 183.0f, -40.0f, top ? 90.0f : 198.0f, hud_pal_finish_y_two, top);
    } else if (count >= 3) {
        const bool top = player == 0 || player == 1;
        const bool left = left_side(player);
        place(left ? 70.0f : 230.0f, top ? 75.0f : 183.0f, left ? -230.0f : -70.0f, top ? 90.0f : 198.0f,
              hud_pal_finish_y_four, top);
    }
    if (count > 1) {
        const int32_t laps = read_s8(rdram, read_u32(rdram, hud_level_header) + lh::laps);
        int32_t total = 0, best = 0;
        // Adds up the laps and keeps the shortest, reading five lap times at most whatever the
        // level header says. Laps of 600, 580 and 610 frames give a total of 1790 and a best of
        // 580; with no laps both stay 0.
        for (int32_t i = 0; i < laps && i < 5; ++i) {
            const int32_t t = read_s32(rdram, data + rd::lap_times + 4 * static_cast<uint32_t>(i));
            total = mips::add32(total, t);
            // The first lap is taken unconditionally, because best starts at 0 and no real lap
            // time would be below that.
            if (i == 0 || t < best) {
                best = t;
            }
        }
        split_time(rdram, ctx, 23, best);
        split_time(rdram, ctx, 11, total);
    }
}

// Enters the hold before looking at the voice, so a busy voice handle costs the comment but not
// the change of state. Starting the timer at -120 and the counter at 0 gives hold two full rounds.
void placing_arrived(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    set_b(rdram, 47, he::state, 2);
    set_b(rdram, 47, he::timer, -120);
    set_b(rdram, 47, he::counter, 0);
    if (!voice_free(rdram)) {
        return;
    }
    if (hud_race_type(rdram) == race_type_battle) {
        const int32_t position = read_s16(rdram, data + rd::finish_position);
        // In battles the first two places share sound 326, third place gets 332 and any later
        // place 333.
        play(rdram, ctx, position <= 2 ? 326 : position == 3 ? 332 : 333, hud_voice_handle);
    } else if (call<uint32_t>(timetrial_ghost_staff, rdram, ctx) == 0) {
        call(hud_time_trial_message, rdram, ctx, data);
    }
}

// Counts the hold of state 2 in two rounds of 240 frames: true once done.
bool hold(uint8_t* rdram, uint32_t n, int32_t rate) {
    // The timer runs from -120 up to 120 because a signed byte cannot count to 240. At rate 2 a
    // round takes 120 calls, so two rounds take 240 calls.
    int32_t timer = get_b(rdram, n, he::timer) + rate;
    // Wrapping before the store keeps the saved timer below 120 and inside its byte. The overshoot
    // is dropped: 119 plus 2 goes back to -120, not -119.
    if (timer >= 120) {
        timer = -120;
        set_b(rdram, n, he::counter, get_b(rdram, n, he::counter) + 1);
    }
    set_b(rdram, n, he::timer, timer);
    return get_b(rdram, n, he::counter) >= 2;
}

void draw_time_line(uint8_t* rdram, recomp_context* ctx, uint32_t n, uint32_t label) {
    const float x = get_f(rdram, n, he::x), y = get_f(rdram, n, he::y);
    // The label starts 40 to the left of the time and shares its height, so both move together as
    // the element slides.
    call(draw_text, rdram, ctx, hud_dlist, do_trunc_w_s(x - 40.0f), do_trunc_w_s(y), label, 0u);
    call(hud_timer_render, rdram, ctx, do_trunc_w_s(x), do_trunc_w_s(y), get_b(rdram, n, he::state),
         get_b(rdram, n, he::timer), get_b(rdram, n, he::counter), 1);
}

} // namespace

// (racer data, rate)
RECOMP_FUNC void hud_time_trial_finish(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_time_trial_finish", game::vram::hud_time_trial_finish);
    const auto [data, rate] = params<uint32_t, int32_t>(rdram, ctx);
    constexpr uint32_t banner = 14;
    const int32_t player = player_of(rdram, data);
    // Layouts from 2 up divide the screen into left and right halves, so the banner needs a
    // resting place for each side.
    const bool split = layout(rdram) >= 2;
    const float s = step_of(rate);
    switch (get_b(rdram, banner, he::state)) {
    case 0:
        take_channel(rdram, data);
        play(rdram, ctx, 22, no_handle);
        if (!split || left_side(player)) {
            set_f(rdram, banner, he::x, -200.0f);
            // The resting x goes into last_value, where state 1 finds it: 0 on an undivided width,
            // -80 on the left half and 80 on the right.
            set_b(rdram, banner, he::last_value, split ? -80 : 0);
        } else {
            set_f(rdram, banner, he::x, -40.0f);
            set_b(rdram, banner, he::last_value, 80);
        }
        set_b(rdram, banner, he::state, 1);
        return;
    case 1: {
        const float target = CVT_S_W(get_b(rdram, banner, he::last_value));
        // Snaps to the target once it is within one step, so the banner cannot overshoot. At rate
        // 2, from -200 to 0, seven steps of 26 reach -18, and the next call sets x to 0.
        if (target - s <= get_f(rdram, banner, he::x)) {
            set_f(rdram, banner, he::x, target);
            set_b(rdram, banner, he::state, 2);
            set_b(rdram, banner, he::timer, -120);
            // The comment is skipped while another voice holds the handle or when the staff ghost
            // byte is set. It is tried once, since the state has already moved on.
            if (voice_free(rdram) && read_u8(rdram, hud_staff_ghost) == 0) {
                call(hud_time_trial_message, rdram, ctx, data);
            }
        } else {
            add_f(rdram, banner, he::x, s);
        }
        break;
    }
    case 2: {
        const int32_t timer = get_b(rdram, banner, he::timer) + rate;
        set_b(rdram, banner, he::timer, timer);
        // Tests the full integer, not the stored byte: 119 plus 10 is 129, which ends the hold
        // although the byte would wrap to -127.
        if (timer >= 120) {
            set_b(rdram, banner, he::state, 3);
            set_b(rdram, banner, he::last_value, !split || left_side(player) ? 56 : -40);
            play(rdram, ctx, 22, no_handle);
        }
        break;
    }
    case 3:
        add_f(rdram, banner, he::x, -s);
        if (get_f(rdram, banner, he::x) < CVT_S_W(get_b(rdram, banner, he::last_value))) {
            set_b(rdram, banner, he::state, 4);
        }
        break;
    case 4:
        write_s8(rdram, channel + hsc::fade_step, -1);
        // State 5 has no case, so later calls fall to the default and return before the draw.
        set_b(rdram, banner, he::state, 5);
        set_b(rdram, banner, he::timer, 0);
        return;
    default:
        return;
    }
    draw(rdram, ctx, banner);
}

// (racer data, rate)
RECOMP_FUNC void hud_race_finish_1player(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_race_finish_1player", game::vram::hud_race_finish_1player);
    const auto [data, rate] = params<uint32_t, int32_t>(rdram, ctx);
    const float s = step_of(rate);
    switch (get_b(rdram, 56, he::state)) {
    case 0:
        call(music_voicelimit_set, rdram, ctx, 24);
        call(music_play, rdram, ctx, 25);
        play(rdram, ctx, 22, no_handle);
        play(rdram, ctx, 258, hud_voice_handle);
        take_channel(rdram, data);
        set_b(rdram, 56, he::state, 1);
        return;
    case 1: {
        const float x56 = get_f(rdram, 56, he::x) + s, x58 = get_f(rdram, 58, he::x) - s;
        // Element 56 comes in from the left and 58 from the right, each clamped so that they rest
        // at -23 and 22, 45 apart.
        set_f(rdram, 56, he::x, x56 > -23.0f ? -23.0f : x56);
        set_f(rdram, 58, he::x, x58 < 22.0f ? 22.0f : x58);
        // The exact comparison works because the clamp above stores the same 22.0. Until then the
        // short circuit keeps hold from running, so the time of the slide does not count towards
        // the wait.
        if (get_f(rdram, 58, he::x) == 22.0f && hold(rdram, 56, rate)) {
            set_b(rdram, 56, he::state, 2);
            play(rdram, ctx, 22, no_handle);
            release_channel(rdram, data);
        }
        break;
    }
    case 2:
        // Both halves leave to the right at the same speed and keep their gap of 45, so once
        // element 56 is past 200 element 58 is past 245. At rate 2 this takes nine calls from -23.
        add_f(rdram, 56, he::x, s);
        add_f(rdram, 58, he::x, s);
        if (get_f(rdram, 56, he::x) > 200.0f) {
            set_b(rdram, 56, he::state, 3);
        }
        break;
    default:
        return;
    }
    prim_colour(rdram, banner_tint);
    draw(rdram, ctx, 56);
    draw(rdram, ctx, 58);
    // The tint stays in force for whatever is drawn next, so it is put back to white after the two
    // banner halves.
    prim_colour(rdram, white);
}

// (racer data, rate)
RECOMP_FUNC void hud_race_finish_multiplayer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_race_finish_multiplayer", game::vram::hud_race_finish_multiplayer);
    const auto [data, rate] = params<uint32_t, int32_t>(rdram, ctx);
    constexpr uint32_t moved[] = {47, 48, 11, 23};
    const bool adventure = call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0;
    // Moves the four elements once for the viewport shown after a two-player adventure race. The
    // byte set at the end of the block stops a second shift, which would add up on every later
    // call.
    if (read_u8(rdram, hud_multiplayer_finish) == 0 && adventure &&
        call<int32_t>(is_postrace_viewport_active, rdram, ctx) != 0) {
        if (call<int32_t>(is_player_two_in_control, rdram, ctx) != 0) {
            for (const uint32_t n : moved) {
                // With player two in control the lines first go up by 108, the distance between
                // the two players' rows, so with the 35 below the net move is 73 up.
                add_f(rdram, n, he::y, -108.0f);
            }
        }
        for (const uint32_t n : moved) {
            add_f(rdram, n, he::y, 35.0f);
        }
        // Makes this racer the owner, so that release_channel in state 4 passes its owner test.
        write_s8(rdram, channel + hsc::owner, static_cast<int8_t>(player_of(rdram, data)));
        write_u8(rdram, hud_multiplayer_finish, 1);
    }
    const bool several = viewport_count(rdram) > 1;
    const bool battle = hud_race_type(rdram) == race_type_battle;
    float s = step_of(rate);
    const int32_t state = get_b(rdram, 47, he::state);
    switch (state) {
    case 0:
        set_up_placing(rdram, ctx, data);
        return;
    case 1: {
        const float placing = CVT_S_W(get_b(rdram, 47, he::last_value) + 160);
        const float before = get_f(rdram, 47, he::x);
        bool arrived = approach(rdram, 47, placing, s, 1);
        // Element 48 copies the distance element 47 really moved, including a shortened last step,
        // so the two stay aligned.
        add_f(rdram, 48, he::x, get_f(rdram, 47, he::x) - before);
        if (several) {
            // The call stands before the && so that each line keeps moving even when an earlier
            // element has not arrived. The other way round, the lines would wait for element 47.
            arrived = approach(rdram, 11, CVT_S_W(get_b(rdram, 11, he::last_value) + 160), s, -1) && arrived;
            arrived = approach(rdram, 23, CVT_S_W(get_b(rdram, 23, he::last_value) + 160), s, 1) && arrived;
        }
        if (arrived) {
            placing_arrived(rdram, ctx, data);
        }
        break;
    }
    case 2:
        if (hold(rdram, 47, rate)) {
            // With several viewports outside the two-player adventure the slide-out is skipped,
            // and the placing stays where it came to rest.
            if (several && !adventure) {
                set_b(rdram, 47, he::state, 4);
            } else {
                set_b(rdram, 47, he::state, 3);
                play(rdram, ctx, 22, no_handle);
            }
        }
        break;
    case 3:
        if (battle) {
            set_b(rdram, 47, he::state, 4);
            break;
        }
        add_f(rdram, 47, he::x, -s);
        add_f(rdram, 48, he::x, -s);
        add_f(rdram, 11, he::x, s);
        add_f(rdram, 23, he::x, s);
        // Element 47 alone decides when the slide is over. From x 140 at rate 2 it takes fourteen
        // steps of 26 to pass -200.
        if (get_f(rdram, 47, he::x) < -200.0f) {
            set_b(rdram, 47, he::state, 4);
        }
        break;
    case 4:
        release_channel(rdram, data);
        set_b(rdram, 47, he::state, 5);
        set_b(rdram, 47, he::timer, 0);
        break;
    default:
        break;
    }
    // Runs for every state but 0, and state 5 changes nothing, so a placing that never slid out
    // goes on being drawn.
    call(hud_finish_position, rdram, ctx, data);
}

// (racer data)
RECOMP_FUNC void hud_finish_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_finish_position", game::vram::hud_finish_position);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    draw(rdram, ctx, 47);
    draw(rdram, ctx, 48);
    if ((hud_race_type(rdram) & arena_race_bit) != 0 || call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0 ||
        viewport_count(rdram) < 2) {
        return;
    }
    call(set_text_font, rdram, ctx, 0);
    const RacerList racers = racer_list(rdram, ctx, get_racer_objects);
    // A position equal to the number of racers means last place, such as 8 of 8. That racer gets
    // the text instead of the two times.
    if (read_s16(rdram, data + rd::finish_position) == racers.count) {
        call(draw_text, rdram, ctx, hud_dlist, do_trunc_w_s(get_f(rdram, 11, he::x) - 35.0f),
             do_trunc_w_s(get_f(rdram, 11, he::y)), hud_last_place_text, 0u);
        return;
    }
    call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    draw_time_line(rdram, ctx, 11, hud_finish_total_label);
    draw_time_line(rdram, ctx, 23, hud_finish_best_label);
}

// (racer data or 0)
RECOMP_FUNC void hud_time_trial_message(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_time_trial_message", game::vram::hud_time_trial_message);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    // Must come before player_of, which reads the player index through this address.
    if (data == 0) {
        return;
    }
    const uint32_t settings = read_u32(rdram, hud_settings);
    const uint32_t flags =
        settings + st::racers + sr::size * static_cast<uint32_t>(player_of(rdram, data)) + sr::record_flags;
    // Read as signed, the byte is negative exactly when its top bit, 0x80, is set.
    const bool new_course_time = read_s8(rdram, flags) < 0;
    // Sound 325 needs both the flag and a level type of 0; without the flag level_type is not
    // called at all, and sound 258 is played.
    const uint32_t sound = new_course_time && call<int32_t>(level_type, rdram, ctx) == 0 ? 325 : 258;
    play(rdram, ctx, sound, hud_voice_handle);
}
