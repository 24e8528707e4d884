// The race widgets of the HUD: the start countdown and start signal with the engine
// revs of the grid, the lap counter with its final-lap flash and the lap banners, the
// race position with its pulse, the race clock with the previous lap's time, and the
// minutes-seconds-hundredths readout these share.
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
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace hsc = game::records::hud_sound_channel;
namespace sr = game::records::settings_racer;

namespace {

// The low byte is the alpha: 0xA0, or 160 of 255, so what is drawn with this colour stays partly
// see-through.
constexpr uint32_t banner_colour = 0xFFFFFFA0;
// The alpha byte is zero so that hud_race_start can add a computed alpha without carrying into the
// colour bytes.
constexpr uint32_t countdown_colour = 0xFFFFFF00;
constexpr uint32_t no_handle = 0;
// Distance a banner half moves per unit of update rate: 13 at rate 1, 26 at rate 2.
constexpr int32_t banner_step = 13;
constexpr int32_t boss_race = 8;

// What the widgets read of a racer.
struct Racer {
    // Laps count from zero, so lap + 1 is what gets compared with the level's lap count. The
    // fields are a snapshot, while data keeps the guest address through which lap times are read.
    int32_t player, lap, highest, finished;
    uint32_t data;
};
Racer racer_of(const uint8_t* rdram, uint32_t data) {
    return {read_s16(rdram, data + rd::player_index), read_s8(rdram, data + rd::lap),
            read_s8(rdram, data + rd::lap_timer_index), read_s8(rdram, data + rd::finished), data};
}
int32_t lap_time(const uint8_t* rdram, const Racer& r, int32_t lap) {
    return read_s32(rdram, r.data + rd::lap_times + 4 * static_cast<uint32_t>(lap));
}
int32_t lap_count(const uint8_t* rdram) { return read_s8(rdram, read_u32(rdram, hud_level_header) + lh::laps); }

// The engine revs of a racer of the grid while the countdown runs.
void engine_revs(uint8_t* rdram, recomp_context* ctx) {
    // A nonzero handle means an earlier rev is still held, so no second one is started over it.
    if (read_u32(rdram, hud_engine_rev_handle) != 0 || call<int32_t>(func_80023568, rdram, ctx) != 0) {
        return;
    }
    uint32_t racers = 0;
    int32_t count = 0;
    {
        // The count comes back through a guest stack slot, so it has to be read before this scope
        // gives the frame back.
        const recomp::StackFrame frame(ctx, 8);
        racers = call<uint32_t>(get_racer_objects, rdram, ctx, frame.address());
        count = read_s32(rdram, frame.address());
    }
    const int32_t pick = call<int32_t>(rand_range, rdram, ctx, 1, count);
    // With a count of 0, whatever number was drawn fails one of these two tests, which keeps the
    // read at pick - 1 inside the list.
    if (pick < 1 || pick > count) {
        return; // an empty racer list has no engine to rev
    }
    const uint32_t object = read_u32(rdram, racers + 4 * static_cast<uint32_t>(pick - 1));
    const uint32_t data = read_u32(rdram, object + game::records::object::behaviour_data);
    // Draws of 96 to 100 get through, so few calls start a sound. The vehicle is tested first, and
    // a racer with a nonzero vehicle uses up no second random number.
    if (read_s8(rdram, data + rd::vehicle) != 0 || call<int32_t>(rand_range, rdram, ctx, 0, 100) < 96) {
        return;
    }
    const int32_t p = call<int32_t>(rand_range, rdram, ctx, 0, 7);
    // Pitch falls evenly with p: 0 gives 1.25 and 7 gives 0.75, passed on below as 125 and 75.
    const float pitch = static_cast<float>(1.25 - static_cast<double>(p) * 0.5 / 7.0);
    const int32_t v = call<int32_t>(rand_range, rdram, ctx, 0, 7);
    namespace ob = game::records::object;
    // The sound is placed at the racer object's position. The term 24 + v * 63 / 7 runs from 24 to
    // 87 in steps of 9.
    call(audspat_play_sound_direct, rdram, ctx, 76u, recomp::read_f32(rdram, object + ob::x_position),
         recomp::read_f32(rdram, object + ob::y_position), recomp::read_f32(rdram, object + ob::z_position), 4u,
         24 + v * 63 / 7, pitch * 100.0f, hud_engine_rev_handle);
}

// One banner half moving toward its target: true once it sits on it.
bool approach_right(uint8_t* rdram, uint32_t n, float s) {
    // The target lives in the element's counter, a signed byte, so targets must fit -128 to 127.
    // Once x is within one step it is set to the target itself, which makes the exact float
    // comparison below reliable. From -200 to -21 at step 13, thirteen moves reach -31 and the
    // fourteenth lands on -21.
    const float target = CVT_S_W(get_b(rdram, n, he::counter));
    const float x = get_f(rdram, n, he::x);
    set_f(rdram, n, he::x, target - s <= x ? target : x + s);
    return get_f(rdram, n, he::x) == target;
}
bool approach_left(uint8_t* rdram, uint32_t n, float s) {
    const float target = CVT_S_W(get_b(rdram, n, he::counter));
    const float x = get_f(rdram, n, he::x);
    // Mirror of approach_right: it snaps as soon as x is no more than one step to the right of the
    // target, so the half cannot overshoot.
    set_f(rdram, n, he::x, x <= target + s ? target : x - s);
    return get_f(rdram, n, he::x) == target;
}

// Targets are integers because they are stored in the counter byte; starts go straight into x. The
// "other" half is element 31 for the second lap and 29 for the final lap.
struct BannerPlace {
    int32_t target30, target_other;
    float start30, start_other;
};
BannerPlace banner_place(int32_t layout, int32_t player, bool second_lap) {
    // Used for layouts other than 0 and 1, where players 0 and 2 take the left-hand positions. For
    // the second lap the right-hand values are the left-hand ones plus 150, for example -90 and
    // 60.
    const bool left = player == 0 || player == 2;
    if (second_lap) {
        if (layout == 0)
            return {-21, 32, -200.0f, 211.0f};
        if (layout == 1)
            return {-16, 27, -200.0f, 211.0f};
        return left ? BannerPlace{-90, -59, -220.0f, 71.0f} : BannerPlace{60, 91, -70.0f, 221.0f};
    }
    if (layout == 0)
        return {51, -41, 210.0f, -200.0f};
    if (layout == 1)
        return {41, -31, 210.0f, -200.0f};
    return left ? BannerPlace{-50, -100, 50.0f, -200.0f} : BannerPlace{100, 50, 100.0f, -50.0f};
}

// Element 30 carries the state for both halves: state is 0 when idle, 2 for the second lap and 3
// for the final lap; timer gives the direction of travel as 1 or -1; last_value records that the
// voice has had its turn. hud_lap_count calls this while the game is not paused.
void lap_banners(uint8_t* rdram, recomp_context* ctx, const Racer& r, int32_t rate) {
    const int32_t laps = lap_count(rdram);
    const int32_t time = lap_time(rdram, r, r.lap);
    // A banner starts early in a lap and when none is running. It turns back at 60, so by the time
    // its state returns to 0 this window has closed and the same lap cannot start it twice.
    if (time < 30 && get_b(rdram, 30, he::state) == 0 && r.finished == 0) {
        bool start = false, second = false;
        // Three laps or more are needed here, so in a two-lap race lap 1 falls through to the
        // final-lap banner. The r.lap != 0 test below keeps a one-lap race from showing a
        // final-lap banner at its start.
        if (r.lap == 1 && laps >= 3) {
            set_b(rdram, 30, he::state, 2);
            set_b(rdram, 30, he::timer, 1);
            start = second = true;
        } else if (r.lap + 1 == laps && r.lap != 0) {
            set_b(rdram, 30, he::state, 3);
            set_b(rdram, 30, he::timer, -1);
            start = true;
        }
        if (start) {
            // Cleared for each new banner; otherwise the voice of the second lap would silence
            // that of the final lap.
            set_b(rdram, 30, he::last_value, 0);
            play(rdram, ctx, 0x16, no_handle);
            const BannerPlace p = banner_place(layout(rdram), r.player, second);
            const uint32_t other = second ? 31 : 29;
            set_b(rdram, 30, he::counter, p.target30);
            set_b(rdram, other, he::counter, p.target_other);
            set_f(rdram, 30, he::x, p.start30);
            set_f(rdram, other, he::x, p.start_other);
        }
    }
    const float s = CVT_S_W(mips::mul32(banner_step, rate));
    const int32_t state = get_b(rdram, 30, he::state);
    if (state != 2 && state != 3) {
        return;
    }
    const bool second = state == 2;
    const uint32_t other = second ? 31 : 29;
    // Matches the timer value set at the start of the banner: 1 for the second lap, -1 for the
    // final lap. The same sign serves below as the direction of the move, so both banners share
    // one piece of code.
    const int32_t arriving = second ? 1 : -1;
    if (get_b(rdram, 30, he::timer) == -arriving) {
        // leaving: element 30 goes back the way it came
        set_f(rdram, 30, he::x, get_f(rdram, 30, he::x) - CVT_S_W(arriving) * s);
        // The halves part in opposite directions. Element 30 alone decides when the banner is
        // over: left of -200 for the second lap, right of 200 for the final lap.
        set_f(rdram, other, he::x, get_f(rdram, other, he::x) + CVT_S_W(arriving) * s);
        if (second ? get_f(rdram, 30, he::x) < -200.0f : get_f(rdram, 30, he::x) > 200.0f) {
            set_b(rdram, 30, he::state, 0);
        }
    } else if (get_b(rdram, 30, he::timer) == arriving) {
        // Both results are taken before they are combined, so both halves move in every call.
        // Written directly inside the && below, the second move would be skipped until the first
        // half had arrived.
        const bool here30 = second ? approach_right(rdram, 30, s) : approach_left(rdram, 30, s);
        const bool here_other = second ? approach_left(rdram, other, s) : approach_right(rdram, other, s);
        // The turn takes effect from the next call; the arrival test below still uses the
        // positions just reached.
        if (time >= 60) {
            set_b(rdram, 30, he::timer, -arriving);
            play(rdram, ctx, 0x16, no_handle);
        }
        if (here30 && here_other && get_b(rdram, 30, he::last_value) == 0) {
            // If another voice holds the handle, this one is dropped rather than delayed, because
            // last_value is set either way.
            if (read_u32(rdram, hud_voice_handle) == 0) {
                play(rdram, ctx, second ? 0x100 : 0x101, hud_voice_handle);
            }
            set_b(rdram, 30, he::last_value, 1);
        }
    }
    prim_colour(rdram, banner_colour);
    draw(rdram, ctx, other);
    draw(rdram, ctx, 30);
    prim_colour(rdram, white);
}

} // namespace

// (countdown, update rate)
RECOMP_FUNC void hud_race_start(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_race_start", game::vram::hud_race_start);
    const int32_t countdown = arg<int32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // Leaving here freezes the fade, the counter, the slide and the stage together, so the
    // sequence resumes where it stopped.
    if (paused(rdram, ctx)) {
        return;
    }
    // The owner of the first channel is tested, but the fade step is set on the first two channel
    // records.
    if (countdown == 0 && read_s8(rdram, hud_sound_channels + hsc::owner) == -1) {
        write_s8(rdram, hud_sound_channels + hsc::fade_step, -1);
        write_s8(rdram, hud_sound_channels + hsc::size + hsc::fade_step, -1);
    }
    if (layout(rdram) == 1) {
        call(sprite_opaque, rdram, ctx, 1);
    }
    // The stage makes one-time events happen once although this runs on every update: 2 becomes 3
    // with the first countdown sound, 3 becomes 4 with the start sound, and 4 becomes 5 when the
    // music starts.
    const int32_t stage = read_s8(rdram, hud_race_start_stage);
    if (countdown > 0) {
        if (read_u8(rdram, hud_in_place) != 0) {
            // The mask makes the alpha run down again for each 40 counts: 80 gives 510, masked to
            // 254; 41 gives 261, masked to 5; 40 gives 255; and 20 gives 127.
            const uint32_t alpha = static_cast<uint32_t>(mips::div32(mips::mul32(countdown, 255), 40).quotient) & 0xFF;
            prim_colour(rdram, countdown_colour + alpha);
            draw(rdram, ctx, 13);
            prim_colour(rdram, white);
            if (stage == 2) {
                play(rdram, ctx, 0x18, hud_voice_handle);
                write_s8(rdram, hud_race_start_stage, 3);
            }
        }
        engine_revs(rdram, ctx);
    } else if (get_f(rdram, 12, he::x) > -200.0f) {
        // Reached once the countdown is no longer positive, and only until element 12 has slid to
        // -200 or beyond; after that the signal and its stages are left alone.
        prim_colour(rdram, banner_colour);
        draw(rdram, ctx, 12);
        prim_colour(rdram, white);
        const uint32_t viewport = static_cast<uint32_t>(read_s32(rdram, hud_viewport)) & 3;
        // Four consecutive bytes from the element's state field on serve as separate counters, one
        // per viewport. The mask on the viewport keeps the index within 0 to 3.
        const uint32_t counted = element(rdram, 12) + he::state + viewport;
        write_s8(rdram, counted, static_cast<int8_t>(read_s8(rdram, counted) + rate));
        // The signal holds still until its counter reaches 60, for example 30 calls at rate 2 from
        // zero, and then slides left by 8 per unit of rate.
        if (read_s8(rdram, counted) >= 60) {
            if (read_s8(rdram, hud_race_start_stage) == 4) {
                if (call<int32_t>(cam_get_viewport_layout, rdram, ctx) <= 1) {
                    call(level_music_start, rdram, ctx, 1.0f);
                } else {
                    call(music_play, rdram, ctx, 0);
                }
                play(rdram, ctx, 0x16, no_handle);
                write_s8(rdram, hud_race_start_stage, 5);
            }
            set_f(rdram, 12, he::x, get_f(rdram, 12, he::x) - CVT_S_W(mips::mul32(8, rate)));
        }
        // Tested after the stage 4 block, so the start sound and the music cannot both be
        // triggered in the same call.
        if (read_s8(rdram, hud_race_start_stage) == 3) {
            play(rdram, ctx, 0x19, hud_voice_handle);
            if (call<uint32_t>(timetrial_ghost_staff, rdram, ctx) != 0 &&
                call<int32_t>(timetrial_staff_unbeaten, rdram, ctx) == 0) {
                // Sound and text are given the same delay of 1.7 so that they appear together.
                call(hud_sound_play_delayed, rdram, ctx, 0x24Bu, 1.7f, 0);
                call(set_delayed_text, rdram, ctx, 0x52, 1.7f);
            }
            write_u8(rdram, hud_restore_sound_limit, 1);
            write_s8(rdram, hud_race_start_stage, 4);
        }
    }
    // Puts back what layout 1 changed above; harmless for the other layouts.
    call(sprite_opaque, rdram, ctx, 0);
}

// (RacerData, update rate)
RECOMP_FUNC void hud_lap_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_lap_count", game::vram::hud_lap_count);
    const Racer r = racer_of(rdram, arg<uint32_t>(ctx, 0));
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t laps = lap_count(rdram);
    const int32_t l = layout(rdram);
    const bool split = l >= 1 && l <= 3;
    // Must stay the same test as lap_start in hud_race_time: while that widget shows the previous
    // lap's time in a split layout, the lap counter gives way to it. Checking r.lap first also
    // keeps lap 0 from counting as a new lap.
    const bool lap_time_shown = r.lap >= 1 && lap_time(rdram, r, r.lap) < 180;
    // In the split layouts a player sees the lap counter with option 3, whereas hud_race_time
    // looks for option 1. Layout 0 shows both.
    if (r.finished == 0 && !(split && (lap_time_shown || player_option(rdram, r.player) != 3))) {
        if (r.highest + 1 == laps && (l == 0 || l == 1)) {
            set_b(rdram, 16, he::state, get_b(rdram, 16, he::state) + rate);
            // State collects the update rate and the remainder is carried over. At rate 2 it goes
            // 2, 4, 6, 8; the 8 advances the frame and leaves 2. The frames run from 0 to 4 and
            // wrap.
            if (get_b(rdram, 16, he::state) > 6) {
                set_h(rdram, 16, he::frame, get_h(rdram, 16, he::frame) + 1);
                set_b(rdram, 16, he::state, get_b(rdram, 16, he::state) - 6);
            }
            if (get_h(rdram, 16, he::frame) > 4) {
                set_h(rdram, 16, he::frame, 0);
            }
            draw(rdram, ctx, 16);
        }
        draw(rdram, ctx, 3);
        // Turns the zero-based highest lap into a number to show and holds it at the lap count:
        // with 3 laps, 0 shows 1, 2 shows 3, and 3 still shows 3.
        set_h(rdram, 4, he::frame, r.highest < laps - 1 ? r.highest + 1 : laps);
        set_h(rdram, 6, he::frame, laps);
        draw(rdram, ctx, 4);
        draw(rdram, ctx, 5);
        draw(rdram, ctx, 6);
    }
    if (l == 1) {
        call(sprite_opaque, rdram, ctx, 1);
    }
    // Movement and drawing both sit in lap_banners, so a pause hides a running banner as well as
    // stopping it. The counter above is still drawn.
    if (!paused(rdram, ctx)) {
        lap_banners(rdram, ctx, r, rate);
    }
    call(sprite_opaque, rdram, ctx, 0);
}

// (RacerData, update rate)
RECOMP_FUNC void hud_race_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_race_position", game::vram::hud_race_position);
    const uint32_t data = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    if (read_s8(rdram, data + rd::finished) != 0) {
        return;
    }
    int32_t p = read_s16(rdram, data + rd::display_position);
    // Before the start the place comes from the grid rather than from display_position. Boss races
    // and the challenge tested here use a fixed 2.
    if (call<int32_t>(get_race_countdown, rdram, ctx) != 0) {
        if (call<int32_t>(level_type, rdram, ctx) == boss_race ||
            call<int32_t>(is_dav_challenge, rdram, ctx) != 0) {
            p = 2;
        } else {
            const uint32_t entry = read_u32(rdram, hud_settings) + game::records::settings::racers +
                                   sr::size * (static_cast<uint32_t>(read_s32(rdram, hud_input_port)) & 7);
            const int32_t start = read_s8(rdram, entry + sr::start_position);
            // Writing the frame directly makes the change test further down find nothing new, so
            // showing the grid place starts no pulse.
            set_h(rdram, 0, he::frame, start);
            p = start + 1;
        }
    }
    if (layout(rdram) == 0 || layout(rdram) == 1) {
        // Places 1 to 3 use frames 0 to 2, and later places share frame 3.
        set_h(rdram, 1, he::frame, p < 4 ? p - 1 : 3);
        draw(rdram, ctx, 1);
    }
    // Maps the timer's -127 to 127 onto about half a turn of a 16-bit angle: -127 gives 256, 0
    // gives 16512, close to a quarter turn, and 127 gives 32768, which wraps to -32768. The sine
    // therefore rises from about 0 to 1 and returns, and the scale swells from about 1 to 1.5 and
    // back before the counter's share is added.
    const int16_t angle = static_cast<int16_t>(do_trunc_w_s(CVT_S_W(get_b(rdram, 0, he::timer) + 129) * 128.0f));
    const double sine = call<float>(sins_f, rdram, ctx, static_cast<int32_t>(angle));
    const float scale =
        static_cast<float>(1.0 + 0.5 * sine + static_cast<double>(get_b(rdram, 0, he::counter)) / 127.0);
    set_f(rdram, 0, he::scale, scale);
    const float x = get_f(rdram, 0, he::x);
    // The shift grows with the scale, 24 at 1.0 and 36 at 1.5. The saved x is written back after
    // the draw, so the shifts do not add up from call to call.
    set_f(rdram, 0, he::x, x - 24.0f * scale);
    draw(rdram, ctx, 0);
    set_f(rdram, 0, he::x, x);
    if (get_b(rdram, 0, he::state) != 0) {
        const int32_t t = get_b(rdram, 0, he::timer) + 16 * rate;
        // Clamped before it is stored as a signed byte. At rate 1 the sixteenth step from -127
        // comes to 129, which would otherwise wrap to -127 and keep the pulse from ending.
        set_b(rdram, 0, he::timer, t > 127 ? 127 : t);
    }
    if (p - 1 != get_h(rdram, 0, he::frame)) {
        // At rest or in the growing half, a new place starts the pulse from the beginning. In the
        // shrinking half the timer is mirrored instead, say from 60 to -60, where the sine is
        // nearly the same, so the number grows again without a visible jump.
        if (get_b(rdram, 0, he::state) == 0 || get_b(rdram, 0, he::timer) < 1) {
            set_b(rdram, 0, he::timer, -127);
            set_b(rdram, 0, he::state, 1);
        } else {
            set_b(rdram, 0, he::timer, -get_b(rdram, 0, he::timer));
        }
        // Set after the draw, so the new number first appears in the next call, together with the
        // restarted pulse.
        set_h(rdram, 0, he::frame, p - 1);
    }
    // Comes after the change test: a place gained just as the timer hits 127 has already turned it
    // to -127, and the pulse goes on.
    if (get_b(rdram, 0, he::state) != 0 && get_b(rdram, 0, he::timer) == 127) {
        set_b(rdram, 0, he::state, 0);
    }
}

// (RacerData, update rate)
RECOMP_FUNC void hud_race_time(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_race_time", game::vram::hud_race_time);
    const Racer r = racer_of(rdram, arg<uint32_t>(ctx, 0));
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t laps = lap_count(rdram);
    const int32_t l = layout(rdram);
    const bool lap_start = r.lap >= 1 && lap_time(rdram, r, r.lap) < 180;
    if ((l >= 1 && l <= 3 && player_option(rdram, r.player) != 1 && !lap_start) || r.finished != 0) {
        return;
    }
    // The blink time left is stored less 127 so that a signed byte can hold it: 180 is kept as 53,
    // and -127 means none left.
    int32_t t = get_b(rdram, 10, he::state) + 127;
    int32_t value = 0;
    bool ticking = false;
    // For the first 180 counts of a later lap the time of the lap just finished is shown in place
    // of the running total.
    if (lap_start && r.lap < laps) {
        value = lap_time(rdram, r, r.lap - 1);
        if (t == 0) {
            t = 180;
        }
    } else {
        // Sums the laps from 0 to the highest one reached, but none beyond the last: with 3 laps
        // and a highest of 1, laps 0 and 1 are added.
        const int32_t last = r.highest < laps - 1 ? r.highest : laps - 1;
        for (int32_t lap = 0; lap <= last; ++lap) {
            value = mips::add32(value, lap_time(rdram, r, lap));
        }
        ticking = !(value == 0 || r.highest < 0 || laps < 1 || paused(rdram, ctx));
        // Ends the blink countdown, so the next lap starts again from a full 180.
        set_b(rdram, 10, he::state, -127);
        t = 0;
    }
    if (l == 0) {
        // Drawn ahead of the blink's early return, so this element stays visible while the digits
        // blink.
        draw(rdram, ctx, 10);
    }
    const int32_t cap = call<int32_t>(normalise_time, rdram, ctx, 36000);
    if (value > cap) {
        value = cap;
    }
    int32_t minutes = 0, seconds = 0, hundredths = 0;
    {
        const recomp::StackFrame frame(ctx, 12);
        call(get_timestamp_from_frames, rdram, ctx, value, frame.address(0), frame.address(4),
             frame.address(8));
        minutes = read_s32(rdram, frame.address(0));
        seconds = read_s32(rdram, frame.address(4));
        hundredths = read_s32(rdram, frame.address(8));
    }
    if (ticking && value < cap) {
        const int32_t digit = get_b(rdram, 10, he::timer);
        // The last digit shown while the clock runs is not measured: it cycles from 0 to 9, one
        // step per call. With 43 hundredths and a digit of 7 the readout shows 47. At the cap or
        // while standing still the real value is shown.
        hundredths = hundredths - hundredths % 10 + digit;
        set_b(rdram, 10, he::timer, digit + 1 >= 10 ? 0 : digit + 1);
    } else {
        t = t - rate < 0 ? 0 : t - rate;
        set_b(rdram, 10, he::state, t - 127);
        // Hides the digits while the remainder is 21 to 29, that is 9 counts out of 30. At rate 1
        // a fresh 180 drops to 179, so the digits are hidden at first and appear at 170. A stopped
        // clock has t at 0 and stays visible.
        if (t % 30 > 20) {
            write_u8(rdram, hud_time_blink_hidden, 1);
            return;
        }
        // The flag marks the change from hidden to shown, so the sound plays once per reappearance
        // and not on every visible call.
        if (read_u8(rdram, hud_time_blink_hidden) != 0) {
            if (l == 0) {
                play(rdram, ctx, 0xFE, no_handle);
            }
            write_u8(rdram, hud_time_blink_hidden, 0);
        }
    }
    call(hud_timer_render, rdram, ctx, do_trunc_w_s(get_f(rdram, 10, he::x)), do_trunc_w_s(get_f(rdram, 10, he::y)),
         minutes, seconds, hundredths, read_u8(rdram, hud_viewport_count) == 1 ? 0 : 1);
    prim_colour(rdram, white);
}

// (x, y, minutes, seconds, hundredths, small; the last two on the stack)
RECOMP_FUNC void hud_timer_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_timer_render", game::vram::hud_timer_render);
    const auto [x, y, minutes, seconds, hundredths, small] =
        params<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // Picks the assets for digits and separators and the distances between them. A pair with its
    // separator takes 31 in the large look and 25 in the small one.
    const struct {
        int16_t digit, separator;
        float pair, to_separator, from_separator, drop;
    } look =
        small == 0 ? decltype(look){9, 11, 11.0f, 10.0f, 10.0f, 2.0f} : decltype(look){10, 12, 10.0f, 8.0f, 7.0f, 0.0f};
    // The renderer takes a guest address, so one temporary element is built on the guest stack and
    // reused for all eight glyphs. Clearing it first gives the fields not set here a value of
    // zero.
    const recomp::StackFrame frame(ctx, he::size);
    const uint32_t e = frame.address();
    for (uint32_t b = 0; b < he::size; b += 4) {
        write_u32(rdram, e + b, 0);
    }
    // Without this the cleared scale would be 0. Exactly 1.0 also matches the renderer's test for
    // unscaled textures.
    write_f32(rdram, e + he::scale, 1.0f);
    write_f32(rdram, e + he::x, CVT_S_W(x));
    write_f32(rdram, e + he::y, CVT_S_W(y));
    const auto step = [&](float d) { write_f32(rdram, e + he::x, recomp::read_f32(rdram, e + he::x) + d); };
    const auto digit = [&](int32_t value) {
        write_s16(rdram, e + he::asset, look.digit);
        write_s16(rdram, e + he::frame, static_cast<int16_t>(value));
        call(hud_element_render, rdram, ctx, hud_dlist, hud_matrix, hud_vertices, e);
    };
    const auto separator = [&]() {
        write_s16(rdram, e + he::asset, look.separator);
        write_s16(rdram, e + he::frame, 0);
        // The separator is lowered for its own draw and raised again, so the next digits return to
        // the original line.
        write_f32(rdram, e + he::y, recomp::read_f32(rdram, e + he::y) + look.drop);
        call(hud_element_render, rdram, ctx, hud_dlist, hud_matrix, hud_vertices, e);
        write_f32(rdram, e + he::y, recomp::read_f32(rdram, e + he::y) - look.drop);
    };
    const int32_t pairs[] = {minutes, seconds, hundredths};
    for (int32_t i = 0; i < 3; ++i) {
        // Expects values of 0 to 99, since the quotient is used directly as a frame: 7 draws
        // frames 0 and 7. In the large look the first tens digit is at x, its units at x + 11, the
        // separator at x + 21 and the next pair at x + 31.
        digit(pairs[i] / 10);
        step(look.pair);
        digit(pairs[i] % 10);
        if (i < 2) {
            step(look.to_separator);
            separator();
            step(look.from_separator);
        }
    }
}
