// The stopwatch man (behaviour 31), host of the time trials: he patrols the hub's
// AI-node loop; when the player, heading toward him, bumps him or sounds the horn, he
// walks up behind the racer, turns to it, greets the player and runs the time-trial
// menu under blue fog and his own music, says goodbye when it closes and patrols again
// after a pause. Also his voice clips.
#include <cmath>
#include <cstdint>

#include "hub_characters.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u32;
using recomp::write_u8;

namespace {

using namespace game::behaviours::hub;
using namespace game::behaviours::hub::walker;
namespace obj = game::records::object;
namespace tf = game::records::obj_transform;
namespace ia = game::records::object_interaction;
namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;

// Game data.
constexpr uint32_t pal_rate_factor = 0x800E65B8; // f64
// The talk distance and both gains are addresses of doubles in game memory, not the values
// themselves, so they have to go through read_f64 before use.
constexpr uint32_t talk_distance = 0x800E65C0;   // f64
constexpr uint32_t turn_gain = 0x800E65C8;       // f64
constexpr uint32_t talk_gain = 0x800E65D0;       // f64

// One counter serves two purposes: it times the farewell and then holds off the next meeting. The
// main loop counts it down in each state, and a new talk needs it to be exactly 0.
constexpr uint32_t pause_timer = obj::behaviour_word; // s32 ticks

// The state lives in the man's obj::related word. The numeric order matters, because the main loop
// picks the dialogue states with a range test from turn_to_player to farewell.
enum State : int32_t { patrol = 0, walk_to_player = 1, turn_to_player = 2, talking = 3, farewell = 4 };

constexpr int8_t animation_walk = 0, animation_talk = 1;
constexpr int32_t dialogue_time_trial = 2;
constexpr uint16_t button_z = 0x2000;
// Angles are 65536 to a full turn, so 8191 is just under 45 degrees to either side and the facing
// cone of 1279 is about 7 degrees.
constexpr int32_t talk_cone = 8191;
constexpr int32_t facing_cone = 1279;
constexpr uint32_t result_closed = 3;
constexpr int32_t voice_greeting = 321, voice_trial_on = 322, voice_trial_off = 323;
constexpr int32_t own_music = 36;
// With a rate of 2, the frame that closes the menu leaves the timer at 178. Farewell lasts until
// it reads 138, the first value below 140, then adds 60 to make 198 and returns to patrol. The
// rest of that count must run out before he can be engaged again.
constexpr int32_t talk_pause = 180, patrol_pause_below = 140, pause_after = 60;

int32_t state_of(const uint8_t* rdram, uint32_t man) { return read_s32(rdram, man + obj::related); }
void set_state(uint8_t* rdram, uint32_t man, int32_t state) { write_s32(rdram, man + obj::related, state); }
float anim_position(const uint8_t* rdram, uint32_t data) { return read_f32(rdram, data + walker::animation); }
void advance_animation(uint8_t* rdram, uint32_t data, float by) {
    write_f32(rdram, data + walker::animation, anim_position(rdram, data) + by);
}
int16_t yaw_of(const uint8_t* rdram, uint32_t object) { return read_s16(rdram, object + tf::y_rotation); }
void turn(uint8_t* rdram, uint32_t object, int32_t by) {
    // The cast back to 16 bits lets the yaw wrap past half a turn instead of leaving its range.
    write_s16(rdram, object + tf::y_rotation, static_cast<int16_t>(yaw_of(rdram, object) + by));
}
void camera_on_talk(uint8_t* rdram, recomp_context* ctx) { recomp::call(racer_set_dialogue_camera, rdram, ctx); }

void move_by_velocity(uint8_t* rdram, recomp_context* ctx, uint32_t man, float k) {
    const float vx = read_f32(rdram, man + obj::x_velocity) * k;
    const float vy = read_f32(rdram, man + obj::y_velocity) * k;
    const float vz = read_f32(rdram, man + obj::z_velocity) * k;
    recomp::call(move_object, rdram, ctx, man, vx, vy, vz);
}

// The approach velocity of states 2 and 3: the offset to the point behind the racer
// times a gain, formed in double precision.
void approach(uint8_t* rdram, uint32_t man, float dx, float dz, uint32_t gain) {
    const double g = read_f64(rdram, gain);
    write_f32(rdram, man + obj::x_velocity, static_cast<float>(static_cast<double>(dx) * g));
    write_f32(rdram, man + obj::z_velocity, static_cast<float>(static_cast<double>(dz) * g));
}

// Snapshot of the player's racer, rebuilt each frame. dx, dz and dist lead from the man to the
// spot where he will stand, while rel is the bearing from the man to the racer itself, measured
// against the racer's yaw. Without a racer all fields stay zero, so the handlers must cope with a
// null racer and a zero distance.
struct Head {
    uint32_t racer = 0, racer_data = 0;
    float dx = 0.0f, dz = 0.0f, dist = 0.0f;
    int32_t rel = 0;
};

// Runs only from patrol and with a racer present. Either a touch whose nearest object is this
// racer or a press of Z starts the meeting; Z sounds the horn even if the touch alone would have
// been enough.
void start_talk(uint8_t* rdram, recomp_context* ctx, uint32_t man, uint32_t data, const Head& h, uint32_t pressed) {
    const uint32_t record = read_u32(rdram, man + obj::interaction);
    const bool touched = record != 0 && (read_u16(rdram, record + ia::flags) & ia::flag_touched) != 0 &&
                         read_u32(rdram, record + ia::nearest) == h.racer;
    const bool z = (pressed & button_z) != 0;
    if (z) {
        recomp::call(play_char_horn_sound, rdram, ctx, h.racer, h.racer_data);
    }
    if (!touched && !z) {
        return;
    }
    set_state(rdram, man, walk_to_player);
    // The level's fog has to be captured into the man's data before the blue blend begins, since
    // talk restores it from there when the menu closes.
    recomp::call(get_fog_settings, rdram, ctx, 0, data + fog_near, data + fog_far, data + fog_red, data + fog_green,
                 data + fog_blue);
    recomp::call(slowly_change_fog, rdram, ctx, 0, 128, 128, 255, 900, 998, 240);
    recomp::call(music_channel_reset_all, rdram, ctx);
    recomp::call(music_play, rdram, ctx, own_music);
    recomp::call(racer_sound_free, rdram, ctx, h.racer);
    // The engine sound has just been freed, so its handle is zeroed to leave no stale reference in
    // the racer data. Talk creates a new one at the end.
    write_u32(rdram, h.racer_data + rd::engine_sound, 0);
}

// Steers toward the standing spot until it is within 10 units, then hands over to turn_to. The
// turn and the speed easing are fixed fractions per frame; only the movement and the animation
// scale with k.
void walk_up(uint8_t* rdram, recomp_context* ctx, uint32_t man, uint32_t data, const Head& h, float k) {
    write_s8(rdram, man + obj::animation_index, animation_walk);
    write_u8(rdram, data + node, no_node);
    if (h.dist < 100.0f) {
        camera_on_talk(rdram, ctx);
    }
    if (h.dist > 10.0f) {
        // The distance is above 10 here, so dividing by it cannot hit zero.
        const auto b = recomp::call<int32_t>(arctan2_f, rdram, ctx, quotient(h.dx, h.dist), quotient(h.dz, h.dist));
        // He moves at negative speed, so his yaw must point directly away from the target; the
        // added 0x8000 is that half turn. The shift by 4 below then takes a sixteenth of the
        // remaining angle each frame: 4096 gives a step of 256.
        const int32_t d = at_least_16(wrap_angle(b - yaw_of(rdram, man) + 0x8000));
        turn(rdram, man, d >> 4);
        // Full pace is allowed only within 2048 of the right heading, about 11 degrees; otherwise
        // he slows so that he can turn without swinging wide. The speed closes an eighth of the
        // gap per frame: from 0 toward -2 it goes to -0.25, then -0.46875.
        const float target = d >= -2048 && d <= 2048 ? -2.0f : -0.5f;
        float s = read_f32(rdram, data + speed);
        const float change = (target - s) * 0.125f;
        s += change;
        write_f32(rdram, data + speed, s);
        // The yaw is read again after the turn, so the velocity follows the new heading.
        const int16_t yaw = yaw_of(rdram, man);
        write_f32(rdram, man + obj::x_velocity, s * recomp::call<float>(sins_f, rdram, ctx, int32_t{yaw}));
        write_f32(rdram, man + obj::z_velocity, s * recomp::call<float>(coss_f, rdram, ctx, int32_t{yaw}));
        const float twice = s * 2.0f;
        // Speed is negative while walking, so the sign is flipped to run the animation forward.
        advance_animation(rdram, data, -(twice * k));
    } else {
        set_state(rdram, man, turn_to_player);
    }
    move_by_velocity(rdram, ctx, man, k);
    recomp::call(set_pause_lockout_timer, rdram, ctx, 1);
}

// Turns him until his yaw is opposite to the racer's while the approach velocity still draws him
// to the standing spot. Once within the facing cone he enters talking, and since that leaves this
// state the greeting is played once per meeting.
void turn_to(uint8_t* rdram, recomp_context* ctx, uint32_t man, uint32_t data, const Head& h, float k) {
    camera_on_talk(rdram, ctx);
    write_s8(rdram, man + obj::animation_index, animation_walk);
    advance_animation(rdram, data, 3.0f * k);
    const int32_t racer_yaw = h.racer == 0 ? 0 : yaw_of(rdram, h.racer);
    const int32_t d = at_least_16(wrap_angle(racer_yaw - yaw_of(rdram, man) + 0x8000));
    turn(rdram, man, d >> 4);
    approach(rdram, man, h.dx, h.dz, turn_gain);
    if (d >= -facing_cone && d <= facing_cone) {
        set_state(rdram, man, talking);
        recomp::call(play_tt_voice_clip, rdram, ctx, voice_greeting, 1);
    }
    move_by_velocity(rdram, ctx, man, k);
}

// Holds him at the standing spot while the menu is open. When the result says it has closed,
// everything start_talk changed is put back: fog, level music with its channels, and the racer's
// engine sound.
void talk(uint8_t* rdram, recomp_context* ctx, uint32_t man, uint32_t data, const Head& h, uint32_t result, float k) {
    approach(rdram, man, h.dx, h.dz, talk_gain);
    write_s8(rdram, man + obj::animation_index, animation_talk);
    advance_animation(rdram, data, k);
    camera_on_talk(rdram, ctx);
    if (result == result_closed) {
        set_state(rdram, man, farewell);
        const bool trial_on = recomp::call<int32_t>(is_time_trial_enabled, rdram, ctx) != 0;
        recomp::call(play_tt_voice_clip, rdram, ctx, trial_on ? voice_trial_on : voice_trial_off, 1);
        restore_fog(rdram, ctx, data, 180);
        const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
        recomp::call(music_play, rdram, ctx, uint32_t{read_u8(rdram, header + lh::music)});
        recomp::call(music_dynamic_set, rdram, ctx, uint32_t{read_u16(rdram, header + lh::music_channels)});
        // The racer may be gone by now, and a null data address must not be written through.
        if (h.racer_data != 0) {
            write_u32(rdram, h.racer_data + rd::engine_sound,
                      recomp::call<uint32_t>(racer_sound_init, rdram, ctx,
                                             int32_t{recomp::read_s8(rdram, h.racer_data + rd::character_id)},
                                             int32_t{recomp::read_s8(rdram, h.racer_data + rd::vehicle)}));
        }
    }
    // Written on each talking frame, including the closing one, so the farewell countdown starts
    // from the end of the talk and not from its beginning.
    write_s32(rdram, man + pause_timer, talk_pause);
    move_by_velocity(rdram, ctx, man, k);
}

void patrol_step(uint8_t* rdram, recomp_context* ctx, uint32_t man, uint32_t data, float k) {
    write_s8(rdram, man + obj::animation_index, animation_walk);
    // The walking speed is reset here so that the next walk_up eases in from a standstill.
    write_f32(rdram, data + speed, 0.0f);
    if (join_path(rdram, ctx, man, data)) {
        return;
    }
    const float s = recomp::call<float>(func_8001C6C4, rdram, ctx, data, man, k, 1.0f, 0);
    advance_animation(rdram, data, s * 1.5f);
}

} // namespace

RECOMP_FUNC void obj_init_stopwatchman(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_stopwatchman", game::vram::obj_init_stopwatchman);
    const uint32_t man = arg<uint32_t>(ctx, 0);
    set_interaction(rdram, man, 1, 0, 30);
    const uint32_t data = data_of(rdram, man);
    write_u8(rdram, data + node, no_node);
    write_f32(rdram, data + segment_position, 0.0f);
    write_u32(rdram, tt_voice_handle, 0);
}

// (stopwatch man, update rate)
RECOMP_FUNC void obj_loop_stopwatchman(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_stopwatchman", game::vram::obj_loop_stopwatchman);
    const uint32_t man = arg<uint32_t>(ctx, 0);
    const int32_t u = arg<int32_t>(ctx, 1);
    const uint32_t data = data_of(rdram, man);
    const float k = scaled_rate(rdram, u, pal_rate_factor);

    // The end of the loop stores the truncated position as the frame, so a position above 1 should
    // have left a frame of at least 1. Finding 0 means the frame was reset elsewhere, and the
    // position restarts with it.
    if (read_s16(rdram, man + obj::animation_frame) == 0 && anim_position(rdram, data) > 1.0f) {
        write_f32(rdram, data + walker::animation, 0.0f);
    }
    // Horizontal velocity does not carry over between frames; a state handler that wants movement
    // sets it anew.
    write_f32(rdram, man + obj::x_velocity, 0.0f);
    write_f32(rdram, man + obj::z_velocity, 0.0f);
    // Height before any movement this frame, kept for standing_height below.
    const float y = read_f32(rdram, man + obj::y_position);
    Head h;
    h.racer = recomp::call<uint32_t>(get_racer_object, rdram, ctx, 0);
    if (h.racer != 0) {
        h.racer_data = data_of(rdram, h.racer);
        const auto at = game::objects::position_of(rdram, man);
        const auto p = game::objects::position_of(rdram, h.racer);
        // The standing spot is the racer's position less 50 times its rear vector and 5 times its
        // side vector, so it moves and turns with the racer.
        const float px = p.x - 50.0f * read_f32(rdram, h.racer_data + rd::rear_x) -
                         5.0f * read_f32(rdram, h.racer_data + rd::side_x);
        const float pz = p.z - 50.0f * read_f32(rdram, h.racer_data + rd::rear_z) -
                         5.0f * read_f32(rdram, h.racer_data + rd::side_z);
        h.dx = px - at.x;
        h.dz = pz - at.z;
        h.dist = std::sqrt(h.dx * h.dx + h.dz * h.dz);
        const auto a = recomp::call<int32_t>(arctan2_f, rdram, ctx, p.x - at.x, p.z - at.z);
        h.rel = wrap_angle(a - yaw_of(rdram, h.racer));
        // A nonzero door state forces patrol. Setting the timer to 1 also blocks start_talk on
        // this same frame, as that needs 0, and repeats for as long as the door state lasts.
        if (read_u32(rdram, h.racer_data + rd::door_state) != 0) {
            set_state(rdram, man, patrol);
            write_s32(rdram, man + pause_timer, 1);
        }
    }
    const uint32_t pressed = recomp::call<uint32_t>(input_pressed, rdram, ctx, 0);
    if (state_of(rdram, man) == patrol && h.racer != 0 &&
        static_cast<double>(h.dist) < read_f64(rdram, talk_distance) && read_s32(rdram, man + pause_timer) == 0 &&
        h.rel >= -talk_cone && h.rel <= talk_cone) {
        start_talk(rdram, ctx, man, data, h, pressed);
    }
    // Read after start_talk, so a meeting that began this frame already takes the input away and
    // starts walking. The switch uses this copy even if a handler changes the stored state.
    int32_t state = state_of(rdram, man);
    if (state != patrol) {
        recomp::call(disable_racer_input, rdram, ctx);
        recomp::call(minimap_fade, rdram, ctx, 3);
    }
    uint32_t result = 0;
    if (state >= turn_to_player && state <= farewell) {
        result = recomp::call<uint32_t>(npc_dialogue_loop, rdram, ctx, dialogue_time_trial);
    } else {
        // While he patrols or walks up, the dialogue is told to finish on each frame.
        recomp::call(dialogue_npc_finish, rdram, ctx, dialogue_time_trial);
    }
    switch (state) {
    case walk_to_player:
        walk_up(rdram, ctx, man, data, h, k);
        break;
    case turn_to_player:
        turn_to(rdram, ctx, man, data, h, k);
        break;
    case talking:
        talk(rdram, ctx, man, data, h, result, k);
        break;
    case farewell:
        advance_animation(rdram, data, k);
        camera_on_talk(rdram, ctx);
        if (read_s32(rdram, man + pause_timer) < patrol_pause_below) {
            write_s32(rdram, man + pause_timer, read_s32(rdram, man + pause_timer) + pause_after);
            set_state(rdram, man, patrol);
            write_s8(rdram, man + obj::animation_index, animation_walk);
        }
        break;
    default:
        patrol_step(rdram, ctx, man, data, k);
        break;
    }

    // The height found for the ground replaces whatever vertical movement the handlers made, and
    // pitch and roll are zeroed to keep him upright.
    const float stand = standing_height(rdram, ctx, man, y);
    write_f32(rdram, man + obj::y_position, stand);
    write_s16(rdram, man + tf::x_rotation, 0);
    write_s16(rdram, man + tf::z_rotation, 0);
    // The handlers may have changed the state, so it is read again before deciding whether to
    // publish his height.
    state = state_of(rdram, man);
    if (state != patrol) {
        write_f32(rdram, npc_pos_y, stand);
    }
    write_s16(rdram, man + obj::animation_frame, static_cast<int16_t>(do_trunc_w_s(anim_position(rdram, data))));
    recomp::call(func_80061C0C, rdram, ctx, man);
    const int32_t timer = read_s32(rdram, man + pause_timer);
    // A step can overshoot: 1 at a rate of 2 becomes -1, and the next frame brings it to 0. The
    // exact test for 0 therefore passes one frame later in that case.
    write_s32(rdram, man + pause_timer, timer >= 1 ? timer - u : 0);
}

// (sound id, flags): the stopwatch man's voice, one clip at a time.
RECOMP_FUNC void play_tt_voice_clip(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("play_tt_voice_clip", game::vram::play_tt_voice_clip);
    play_voice_clip(rdram, ctx, tt_voice_handle, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1));
}
