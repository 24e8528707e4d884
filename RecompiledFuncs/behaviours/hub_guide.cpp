// The hub guide (behaviour 62): he walks the hub's AI-node loop, comes to the player
// who bumps him or sounds the horn facing him, talks through the NPC dialogue menu,
// changes the player's vehicle by magic, vanishes into and out of the vehicle
// challenges, hands out the challenge balloons, and while idle plays his theme on music
// channels 10, 11 and 15 (following the player's distance) and 14 (at random). Also his
// voice clips, the height of the character in a conversation, and the empty
// behaviour 80.
#include <cmath>
#include <cstdint>

#include "hub_characters.h"

using recomp::arg;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u16;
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
namespace cam = game::records::camera;

// Game data.
constexpr uint32_t pal_rate_factor = 0x800E65F0;     // f64
// Compared with Head::dist, which is measured to the point 50 units from the racer, not to the
// racer itself.
constexpr uint32_t talk_distance = 0x800E65F8;       // f64
// The animation position past which the first talk gives way to the menu.
constexpr uint32_t first_talk_end = 0x800E66D0;      // f64
constexpr uint32_t turn_step_length = 0x800E66E0;    // f64
constexpr uint32_t turn_animation_rate = 0x800E66E8; // f64
// An f32, unlike the doubles around it; reading it as f64 would take in the next word.
constexpr uint32_t goodbye_start = 0x800E66D8;       // f32
constexpr uint32_t vehicle_magic_transition = 0x800DCEE0;
constexpr uint32_t challenge_transition = 0x800DCEE8;

// HubGuideData past the path-following record.
constexpr uint32_t talk_ended = 0x18;    // f32
// Starts at 240 and counts down. From 120 up the guide turns on the spot, below that he walks on,
// and at 0 he may look again.
constexpr uint32_t look_timer = 0x1C;    // s16
constexpr uint32_t look_yaw = 0x1E;      // s16
constexpr uint32_t channel_mask = 0x28;  // u16
// Used in two ways: counts up towards theme_wait while channel 14 is silent, and counts down from
// a drawn length while it plays.
constexpr uint32_t theme_timer = 0x2C;   // s32
// 0 means that no waiting time has been drawn yet.
constexpr uint32_t theme_wait = 0x30;    // s32
constexpr uint32_t theme_volume = 0x34;  // u16, fade x 256
// 1 while channel 14 fades in and holds; 0 while it fades out or waits.
constexpr uint32_t theme_playing = 0x36; // s8

// Kept in the object's `related` word. state_step sends a value without a case of its own, such as
// idle or after_challenge, to the idle walk.
enum State : int32_t {
    idle = 0,
    come_to_player = 1,
    face_player = 2,
    first_talk = 3,
    menu = 4,
    vehicle_magic = 5,
    new_vehicle = 6,
    goodbye = 7,
    goodbye_with_reward = 8,
    vanish_to_player = 10,
    appear_near_player = 11,
    vanish_into_challenge = 15,
    vanish_to_return = 20,
    appear_at_telepoint = 21,
    challenge_running = 30,
    after_challenge = 31,
};

enum Animation : int8_t {
    anim_walk = 0,
    anim_talk = 1,
    anim_wave = 2,
    anim_puff = 3,
    anim_listen = 4,
    anim_magic = 5,
    anim_wait = 6,
};

constexpr int32_t dialogue_guide = 0;
constexpr uint16_t button_z = 0x2000;
// Just under an eighth of a full turn of 0x10000, so about 45 degrees to either side.
constexpr int32_t talk_cone = 0x1FFF;
constexpr uint32_t no_handle = 0;
constexpr int32_t puff_type = 12;
// These two are compared as whole values, before the two flag bits below are tested.
constexpr uint32_t result_goodbye = 3, result_reward = 4;
constexpr uint32_t result_vehicle = 0x80, result_challenge = 0x40;
// Bit 7 is the sign bit of the s8, so a stored choice with a challenge waiting reads as negative,
// which is how fade_in_racer recognises it.
constexpr int8_t challenge_waits = static_cast<int8_t>(0x80);
constexpr int32_t voice_goodbye = 273, voice_challenge = 272, voice_vehicle_first = 565;
constexpr int32_t sound_vanish = 272, sound_new_vehicle = 275;
constexpr int32_t guide_music = 32, guide_voices = 24;
constexpr int32_t menu_option_vehicles = 98, menu_option_main = 2;
constexpr int32_t theme_channels[] = {10, 11, 15};
constexpr int32_t level_channel = 3, random_channel = 14;
constexpr uint32_t random_channel_bit = 0x4000;
constexpr uint32_t random_channel_quiet = 0xB; // channels 0, 1 and 3 switched, the rest not
constexpr int32_t theme_range = 1000;
// 127 x 256: shifted right by 8 it gives the full channel fade of 127.
constexpr int32_t max_theme_volume = 0x7F00;

// Worked out afresh each frame. Without a racer the addresses and distances stay 0, so users test
// `racer` or `racer_data` first. Setting `puff` asks for one puff effect at the end of the frame,
// wherever the guide then stands.
struct Head {
    uint32_t racer = 0, racer_data = 0;
    float dx = 0.0f, dz = 0.0f, dist = 0.0f;
    bool puff = false;
};

int32_t state_of(const uint8_t* rdram, uint32_t guide) { return read_s32(rdram, guide + obj::related); }
void set_state(uint8_t* rdram, uint32_t guide, int32_t state) { write_s32(rdram, guide + obj::related, state); }
void set_animation(uint8_t* rdram, uint32_t guide, Animation a) { write_s8(rdram, guide + obj::animation_index, a); }
float anim_position(const uint8_t* rdram, uint32_t data) { return read_f32(rdram, data + walker::animation); }
void set_animation_position(uint8_t* rdram, uint32_t data, float a) { write_f32(rdram, data + walker::animation, a); }
void advance_animation(uint8_t* rdram, uint32_t data, float by) {
    set_animation_position(rdram, data, anim_position(rdram, data) + by);
}
int16_t yaw_of(const uint8_t* rdram, uint32_t object) { return read_s16(rdram, object + tf::y_rotation); }
// The cast wraps the angle round the circle: 0x7FF0 + 0x20 becomes -0x7FF0.
void turn(uint8_t* rdram, uint32_t object, int32_t by) {
    write_s16(rdram, object + tf::y_rotation, static_cast<int16_t>(yaw_of(rdram, object) + by));
}
int8_t vehicle_of(const uint8_t* rdram, const Head& h) {
    return h.racer_data == 0 ? int8_t{0} : read_s8(rdram, h.racer_data + rd::vehicle);
}
void camera_on_talk(uint8_t* rdram, recomp_context* ctx) { recomp::call(racer_set_dialogue_camera, rdram, ctx); }

// Undoes the music change of start_on_request by taking the voice limit, tune and channel set from
// the level's header again.
void level_music_back(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    recomp::call(music_voicelimit_set, rdram, ctx, uint32_t{read_u8(rdram, header + lh::music_voice_limit)});
    recomp::call(music_play, rdram, ctx, uint32_t{read_u8(rdram, header + lh::music)});
    recomp::call(music_dynamic_set, rdram, ctx, uint32_t{read_u16(rdram, header + lh::music_channels)});
}

// Counterpart of the racer_sound_free in start_on_request. It reads the vehicle as it is now, so
// after a change the racer gets the sound of the new one.
void engine_sound_back(uint8_t* rdram, recomp_context* ctx, const Head& h) {
    if (h.racer_data == 0) {
        return;
    }
    write_u32(rdram, h.racer_data + rd::engine_sound,
              recomp::call<uint32_t>(racer_sound_init, rdram, ctx,
                                     int32_t{read_s8(rdram, h.racer_data + rd::character_id)},
                                     int32_t{read_s8(rdram, h.racer_data + rd::vehicle)}));
}

void move_by_velocity(uint8_t* rdram, recomp_context* ctx, uint32_t guide, float rate) {
    const float vx = read_f32(rdram, guide + obj::x_velocity) * rate;
    const float vy = read_f32(rdram, guide + obj::y_velocity) * rate;
    const float vz = read_f32(rdram, guide + obj::z_velocity) * rate;
    recomp::call(move_object, rdram, ctx, guide, vx, vy, vz);
}

// Moves the guide to the teleport point furthest from him, facing the way the racer faces
// away from.
void to_furthest_telepoint(uint8_t* rdram, recomp_context* ctx, uint32_t guide, const Head& h) {
    const auto at = game::objects::position_of(rdram, guide);
    const uint32_t point = recomp::call<uint32_t>(find_furthest_telepoint, rdram, ctx, at.x, at.z);
    if (point == 0) {
        return;
    }
    // Only x, z and the segment are taken over. The height stays, until standing_height at the end
    // of the frame finds a surface in the new segment.
    write_f32(rdram, guide + obj::x_position, read_f32(rdram, point + obj::x_position));
    write_f32(rdram, guide + obj::z_position, read_f32(rdram, point + obj::z_position));
    write_s16(rdram, guide + obj::segment_index, read_s16(rdram, point + obj::segment_index));
    if (h.racer != 0) {
        write_s16(rdram, guide + tf::y_rotation, static_cast<int16_t>(yaw_of(rdram, h.racer) + 0x8000));
    }
}

// The vanish of states 10, 15 and 20: true once the guide has gone.
bool vanish(uint8_t* rdram, uint32_t guide, uint32_t data, float rate, int32_t update_rate) {
    set_animation(rdram, guide, anim_puff);
    // The path record is dropped because the guide will be somewhere else: the next idle walk has
    // to join the path at the node nearest to him there.
    write_u8(rdram, data + node, no_node);
    write_f32(rdram, data + speed, 0.0f);
    float a = anim_position(rdram, data) + 2.0f * rate;
    if (a > 79.0f) {
        a = 79.0f;
    }
    set_animation_position(rdram, data, a);
    // The puff animation plays up to position 20 before the fade begins. From then on opacity
    // falls by 8 per tick: at rate 1, from 255, it stands at 7 after 31 frames and the next call
    // returns true.
    const int32_t step = a >= 20.0f ? 8 * update_rate : 0;
    const int32_t opacity = read_u8(rdram, guide + obj::opacity);
    if (opacity > step) {
        write_u8(rdram, guide + obj::opacity, static_cast<uint8_t>(opacity - step));
        return false;
    }
    // The last remainder of opacity is not cleared here; what the guide's opacity becomes is up to
    // the state that follows.
    return true;
}

// The appearance of states 11 and 21: true once the guide is fully there.
bool appear(uint8_t* rdram, uint32_t guide, uint32_t data, float rate, int32_t update_rate) {
    // Plays the puff animation backwards, from where vanish left it down to 0, while opacity rises
    // by 4 per tick. At rate 1, from 0, that takes 64 frames. The return value depends on opacity
    // alone.
    set_animation(rdram, guide, anim_puff);
    float a = anim_position(rdram, data) - 2.0f * rate;
    if (a < 0.0f) {
        a = 0.0f;
    }
    set_animation_position(rdram, data, a);
    const int32_t opacity = read_u8(rdram, guide + obj::opacity);
    if (opacity < 255 - 4 * update_rate) {
        write_u8(rdram, guide + obj::opacity, static_cast<uint8_t>(opacity + 4 * update_rate));
        return false;
    }
    write_u8(rdram, guide + obj::opacity, 255);
    return true;
}

// The flag 1 makes the new clip stop one that is still playing; with 0 the new one would be
// dropped.
void dav_clip(uint8_t* rdram, recomp_context* ctx, int32_t id) { recomp::call(play_dav_voice_clip, rdram, ctx, id, 1); }

// For a racer already in the right vehicle. With another vehicle the magic comes first, and
// fade_in_racer then enters the same state.
void start_challenge(uint8_t* rdram, recomp_context* ctx, uint32_t guide, uint32_t data, Head& h) {
    set_state(rdram, guide, vanish_into_challenge);
    h.puff = true;
    recomp::call(transition_begin, rdram, ctx, challenge_transition);
    dav_clip(rdram, ctx, voice_challenge);
    set_animation_position(rdram, data, 0.0f);
}

// Acts on the dialogue's answer; 0 or a value without a known flag leaves the guide in the menu
// state.
void menu_result(uint8_t* rdram, recomp_context* ctx, uint32_t guide, uint32_t data, Head& h, uint32_t result) {
    if (result == result_goodbye || result == result_reward) {
        set_state(rdram, guide, result == result_goodbye ? goodbye : goodbye_with_reward);
        // The goodbye states wait until the position is 0 again, so the wave starts at a later
        // position and runs on until obj_loop_parkwarden resets it.
        set_animation_position(rdram, data, read_f32(rdram, goodbye_start));
        set_animation(rdram, guide, anim_wave);
        // Lets him look at the player again as soon as he is back to walking.
        write_s16(rdram, data + look_timer, 0);
        dav_clip(rdram, ctx, voice_goodbye);
        restore_fog(rdram, ctx, data, 180);
        level_music_back(rdram, ctx);
        recomp::call(audspat_jingle_on, rdram, ctx);
        return;
    }
    const int8_t current = vehicle_of(rdram, h);
    if ((result & result_vehicle) != 0) {
        // The low seven bits are the vehicle: 0x82 asks for vehicle 2. They can include the 0x40
        // bit, which is why this flag is tested before the challenge one.
        const auto choice = static_cast<int8_t>(result & 0x7F);
        write_s8(rdram, dav_vehicle_choice, choice);
        // Nothing to change, so no magic: only the menu page is switched and the state stays at
        // the menu.
        if (choice == current) {
            recomp::call(set_menu_id_if_option_equal, rdram, ctx, menu_option_vehicles, menu_option_main);
            return;
        }
        set_state(rdram, guide, vehicle_magic);
        set_animation_position(rdram, data, 0.0f);
        // The clip follows the vehicle being left, not the chosen one: 565 for vehicle 0, 566 for
        // vehicle 1.
        dav_clip(rdram, ctx, voice_vehicle_first + current);
        return;
    }
    if ((result & result_challenge) != 0) {
        const auto choice = static_cast<int8_t>(result & 15);
        write_s8(rdram, dav_vehicle_choice, choice);
        if (choice == current) {
            start_challenge(rdram, ctx, guide, data, h);
            return;
        }
        // Bit 7 remembers the challenge across the vehicle change; without it fade_in_racer would
        // go back to the menu.
        write_s8(rdram, dav_vehicle_choice, static_cast<int8_t>(choice | challenge_waits));
        set_state(rdram, guide, vehicle_magic);
        set_animation_position(rdram, data, 0.0f);
        dav_clip(rdram, ctx, voice_vehicle_first + current);
    }
}

// The look-at-player turn and the walk along the path.
void idle_walk(uint8_t* rdram, recomp_context* ctx, uint32_t guide, uint32_t data, const Head& h, float rate,
               int32_t update_rate) {
    set_animation(rdram, guide, anim_walk);
    write_f32(rdram, data + speed, 0.0f);
    // The frame that looks for a node is spent on that alone; walking starts with the next one.
    if (join_path(rdram, ctx, guide, data)) {
        return;
    }
    int32_t timer = read_s16(rdram, data + look_timer);
    if (h.dist < 55.0f && timer == 0 && h.racer != 0) {
        timer = 240;
        // dist can be 0 when the guide stands exactly on the point, hence quotient instead of a
        // plain division.
        const auto a = recomp::call<int32_t>(arctan2_f, rdram, ctx, quotient(h.dx, h.dist), quotient(h.dz, h.dist));
        write_s16(rdram, data + look_yaw, static_cast<int16_t>(a + 0x4000));
    }
    // The timer can overshoot to -1 (1 at rate 2). The next frame makes it 0, and only from there
    // can a new look start.
    timer = timer < 1 ? 0 : timer - update_rate;
    write_s16(rdram, data + look_timer, static_cast<int16_t>(timer));
    // At rate 2 a look of 240 ticks gives 60 frames of turning (238 down to 120); after that he
    // follows the path while the timer runs out.
    if (timer < 120) {
        advance_animation(rdram, data, recomp::call<float>(func_8001C6C4, rdram, ctx, data, guide, rate, 1.0f, 0));
        return;
    }
    int32_t d = read_s16(rdram, data + look_yaw) - yaw_of(rdram, guide);
    if (d <= -0x8001) {
        d += 0xFFFF;
    }
    // A sixteenth of the difference per tick: 0x1000 at rate 2 turns him by 0x200, so the turn
    // slows down as he nears the heading.
    turn(rdram, guide, mips::sra32(mips::mul32(d, update_rate), 4));
    // The step uses the plain rate, without the PAL factor.
    const auto r = static_cast<float>(update_rate);
    const double length = read_f64(rdram, turn_step_length);
    // Forward for the guide is the opposite of his yaw vector, so the small step taken while
    // turning uses yaw plus half a turn.
    const auto back = static_cast<int16_t>(yaw_of(rdram, guide) + 0x8000);
    const float sx = r * recomp::call<float>(sins_f, rdram, ctx, int32_t{back});
    const float sz = r * recomp::call<float>(coss_f, rdram, ctx, int32_t{back});
    const auto mx = static_cast<float>(length * static_cast<double>(sx));
    const auto mz = static_cast<float>(length * static_cast<double>(sz));
    recomp::call(move_object, rdram, ctx, guide, mx, 0.0f, mz);
    const auto advance = static_cast<float>(read_f64(rdram, turn_animation_rate) * static_cast<double>(update_rate));
    advance_animation(rdram, data, advance);
}

// Channels 10, 11 and 15 follow the player's distance and pan; channel 3 yields to them.
void theme_channels_follow(uint8_t* rdram, recomp_context* ctx, uint32_t guide) {
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t racers = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, frame.address());
    // A count of 0 leaves nothing to follow, and the list is then not read.
    const uint32_t racer = read_s32(rdram, frame.address()) > 0 ? read_u32(rdram, racers) : 0;
    if (racer == 0) {
        return;
    }
    const auto g = game::objects::position_of(rdram, guide);
    const auto p = game::objects::position_of(rdram, racer);
    const float ex = p.x - g.x, ey = p.y - g.y, ez = p.z - g.z;
    // Includes the height and runs to the racer itself, unlike Head::dist, which is horizontal and
    // aims at a point beside the racer.
    const float d3 = std::sqrt(ex * ex + ey * ey + ez * ez);
    // Out of range the three channels are switched off and the function returns before it sets
    // channel 3.
    if (d3 >= static_cast<float>(theme_range)) {
        for (const int32_t c : theme_channels) {
            recomp::call(music_channel_off, rdram, ctx, c);
        }
        return;
    }
    // Falls in a straight line from 127 at the guide to 0 at 1000 units. At 250 units it is 750 *
    // 127 / 1000 = 95, cut from 95.25, and channel 3 is set to 32.
    const int32_t v = do_trunc_w_s((static_cast<float>(theme_range) - d3) * 127.0f / static_cast<float>(theme_range));
    const uint32_t camera = recomp::call<uint32_t>(cam_get_cameras, rdram, ctx);
    const float cx = g.x - read_f32(rdram, camera + cam::x), cz = g.z - read_f32(rdram, camera + cam::z);
    const uint32_t pan = recomp::call<uint32_t>(audspat_calculate_spatial_pan, rdram, ctx, cx, cz,
                                                int32_t{read_s16(rdram, camera + cam::yaw)}) &
                         0xFF;
    // Fade and pan are set on all three channels before any is switched on, so that a channel
    // coming back starts with this frame's values.
    for (const int32_t c : theme_channels) {
        recomp::call(music_channel_fade_set, rdram, ctx, c, v);
    }
    for (const int32_t c : theme_channels) {
        recomp::call(music_channel_pan_set, rdram, ctx, c, pan);
    }
    for (const int32_t c : theme_channels) {
        recomp::call(music_channel_on, rdram, ctx, c);
    }
    recomp::call(music_channel_fade_set, rdram, ctx, level_channel, 127 - v);
}

// Channel 14 waits 600-900 ticks while exactly channels 0, 1 and 3 are off, fades in,
// plays 600-900 ticks and fades out again.
void random_channel_step(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t update_rate) {
    // Channel 14's own bit is taken out, or its being switched on and off here would change the
    // comparison that controls it.
    const uint32_t m = recomp::call<uint32_t>(music_channel_get_mask, rdram, ctx) & ~random_channel_bit & 0xFFFF;
    // A full fade from 0 to 0x7F00 takes 254 ticks.
    const int32_t step = 128 * update_rate;
    int32_t timer = read_s32(rdram, data + theme_timer);
    int32_t wait = read_s32(rdram, data + theme_wait);
    int32_t volume = read_u16(rdram, data + theme_volume);
    int8_t playing = read_s8(rdram, data + theme_playing);
    // Captures volume by reference, so it plays the value just updated above the call.
    const auto sound = [&] {
        recomp::call(music_channel_on, rdram, ctx, random_channel);
        recomp::call(music_channel_fade_set, rdram, ctx, random_channel, volume >> 8);
    };
    const auto draw = [&] { return recomp::call<int32_t>(rand_range, rdram, ctx, 600, 900); };
    if (playing == 1) {
        // Another set of channels ends the tune early. The volume is kept, and the fade-out branch
        // lowers it from the next frame on.
        if (m != random_channel_quiet) {
            playing = 0;
            timer = wait = 0;
        } else {
            volume = volume + step > max_theme_volume ? max_theme_volume : volume + step;
            timer -= update_rate;
            // The playing time is over; the fade-out starts with the next frame.
            if (timer < 0) {
                playing = 0;
            }
            sound();
        }
    } else if (volume > step) {
        volume -= step;
        sound();
        timer = wait = 0;
    } else {
        volume = 0;
        recomp::call(music_channel_off, rdram, ctx, random_channel);
        if (wait == 0) {
            wait = draw();
            timer = 0;
        }
        if (m == random_channel_quiet) {
            timer += update_rate;
            if (wait < timer) {
                playing = 1;
                timer = draw();
            }
        } else {
            // The wait has to pass without a break: any other set of channels discards the drawn
            // time, and a new one is drawn next frame.
            timer = wait = 0;
        }
    }
    write_s32(rdram, data + theme_timer, timer);
    write_s32(rdram, data + theme_wait, wait);
    write_u16(rdram, data + theme_volume, static_cast<uint16_t>(volume));
    write_s8(rdram, data + theme_playing, playing);
    // The mask is asked for again, since the calls above may have switched channel 14, and is
    // stored without its bit.
    write_u16(rdram, data + channel_mask,
              static_cast<uint16_t>(recomp::call<uint32_t>(music_channel_get_mask, rdram, ctx) & 0xBFFF));
}

// State 1: walk to the point behind the racer.
void come_to(uint8_t* rdram, recomp_context* ctx, uint32_t guide, uint32_t data, const Head& h, float rate) {
    set_animation(rdram, guide, anim_walk);
    // He leaves the path here; with the node cleared, his later idle walk joins it again from
    // wherever he ends up.
    write_u8(rdram, data + node, no_node);
    // The talk camera is already in use for the last 100 units of the approach.
    if (h.dist < 100.0f) {
        camera_on_talk(rdram, ctx);
    }
    // The x and z velocities were cleared at the start of the frame, so he does not move sideways
    // in the frame that changes the state.
    if (h.dist <= 10.0f) {
        set_state(rdram, guide, face_player);
    } else {
        const auto a = recomp::call<int32_t>(arctan2_f, rdram, ctx, quotient(h.dx, h.dist), quotient(h.dz, h.dist));
        // Half a turn is added because he walks against his yaw vector. A difference of 5 is
        // raised to 16, as 5 >> 4 would be 0 and he would stop turning; negative differences
        // always shift to at least -1.
        const int32_t d = at_least_16(wrap_angle(a - yaw_of(rdram, guide) + 0x8000));
        turn(rdram, guide, d >> 4);
        // Within 0x800 of the right heading, about 11 degrees, he walks at full speed, otherwise
        // at a quarter of it, which keeps him from circling the point.
        const float target = d >= -0x800 && d <= 0x800 ? -2.0f : -0.5f;
        float s = read_f32(rdram, data + speed);
        // Closes an eighth of the gap per frame: from rest towards -2 the speed is -0.25, then
        // about -0.47. The update rate does not enter into it.
        const float change = (target - s) * 0.125f;
        s += change;
        write_f32(rdram, data + speed, s);
        const int16_t yaw = yaw_of(rdram, guide);
        write_f32(rdram, guide + obj::x_velocity, s * recomp::call<float>(sins_f, rdram, ctx, int32_t{yaw}));
        write_f32(rdram, guide + obj::z_velocity, s * recomp::call<float>(coss_f, rdram, ctx, int32_t{yaw}));
        const float twice = 2.0f * s;
        // Speed is negative when walking forward, so the minus sign makes the animation run
        // forward.
        advance_animation(rdram, data, -(twice * rate));
    }
    move_by_velocity(rdram, ctx, guide, rate);
}

// State 2: turn to the racer's heading and close in.
void face(uint8_t* rdram, recomp_context* ctx, uint32_t guide, uint32_t data, const Head& h, float rate) {
    camera_on_talk(rdram, ctx);
    set_animation(rdram, guide, anim_walk);
    advance_animation(rdram, data, 2.0f * rate);
    const int32_t racer_yaw = h.racer == 0 ? 0 : yaw_of(rdram, h.racer);
    const int32_t d = wrap_angle(racer_yaw - yaw_of(rdram, guide) + 0x8000);
    // Differences of 1 to 7 would shift to 0 and leave him just off the heading, so 1 to 15 turn
    // by 2.
    turn(rdram, guide, d >= 1 && d <= 15 ? 2 : d >> 3);
    // Both must hold before he speaks: less than 0x400 off the heading, about 5.6 degrees, and
    // less than 2 units from the point.
    if (d > -0x400 && d < 0x400 && h.dist < 2.0f) {
        set_state(rdram, guide, first_talk);
        set_animation_position(rdram, data, 0.0f);
        dav_clip(rdram, ctx, read_s16(rdram, dav_voice_line));
        // A clip chosen through set_dav_voice_line opens one conversation only; the next has the
        // default again unless it is set anew.
        write_s16(rdram, dav_voice_line, first_voice_line);
    }
    // Slides him straight to the point by an eighth of the remaining offset, whichever way he is
    // facing.
    write_f32(rdram, guide + obj::x_velocity, 0.125f * h.dx);
    write_f32(rdram, guide + obj::y_velocity, 0.0f);
    write_f32(rdram, guide + obj::z_velocity, 0.125f * h.dz);
    move_by_velocity(rdram, ctx, guide, rate);
}

void fade_out_racer(uint8_t* rdram, recomp_context* ctx, uint32_t guide, const Head& h, int32_t update_rate) {
    if (h.racer_data == 0) {
        return;
    }
    const int32_t step = 16 * update_rate;
    const int32_t opacity = read_u8(rdram, h.racer_data + rd::opacity);
    // vehicle_magic stays the state until the racer is gone: at rate 1, 255 falls to 15 in 15
    // frames and the 16th replaces the racer.
    if (opacity > step) {
        write_u8(rdram, h.racer_data + rd::opacity, static_cast<uint8_t>(opacity - step));
        return;
    }
    write_u8(rdram, h.racer_data + rd::opacity, 0);
    // The mask removes the flag of a waiting challenge, leaving the vehicle number.
    recomp::call(despawn_player_racer, rdram, ctx, h.racer, int32_t{read_s8(rdram, dav_vehicle_choice) & 15});
    set_state(rdram, guide, new_vehicle);
    recomp::call(sound_play, rdram, ctx, sound_new_vehicle, no_handle);
    recomp::call(transition_begin, rdram, ctx, vehicle_magic_transition);
}

void fade_in_racer(uint8_t* rdram, recomp_context* ctx, uint32_t guide, uint32_t data, Head& h, int32_t update_rate) {
    // With no racer to be found this frame the state simply waits; obj_loop_parkwarden looks the
    // racer up anew on every frame.
    if (h.racer == 0) {
        return;
    }
    // Lets the magic animation run out: it goes on by 8 per frame until the main loop resets the
    // position to 0.
    if (anim_position(rdram, data) != 0.0f) {
        advance_animation(rdram, data, 8.0f);
    }
    // Capped at 128, so however long the frame, fading in from 0 takes at least two frames.
    const int32_t step = 32 * (update_rate < 4 ? update_rate : 4);
    const int32_t opacity = read_u8(rdram, h.racer_data + rd::opacity);
    if (opacity < 255 - step) {
        write_u8(rdram, h.racer_data + rd::opacity, static_cast<uint8_t>(opacity + step));
        return;
    }
    write_u8(rdram, h.racer_data + rd::opacity, 255);
    // Both the fade and the animation have to be finished before the state changes.
    if (anim_position(rdram, data) != 0.0f) {
        return;
    }
    // Not negative means that no challenge waits, so the conversation goes back to the menu.
    if (read_s8(rdram, dav_vehicle_choice) >= 0) {
        set_state(rdram, guide, menu);
        recomp::call(set_menu_id_if_option_equal, rdram, ctx, menu_option_vehicles, menu_option_main);
        return;
    }
    h.puff = true;
    recomp::call(transition_begin, rdram, ctx, challenge_transition);
    set_state(rdram, guide, vanish_into_challenge);
    recomp::call(sound_play, rdram, ctx, sound_vanish, no_handle);
    set_animation_position(rdram, data, 0.0f);
}

void state_step(uint8_t* rdram, recomp_context* ctx, uint32_t guide, uint32_t data, Head& h, uint32_t result,
                float rate, int32_t update_rate) {
    const int32_t state = state_of(rdram, guide);
    switch (state) {
    case come_to_player:
        come_to(rdram, ctx, guide, data, h, rate);
        return;
    case face_player:
        face(rdram, ctx, guide, data, h, rate);
        return;
    case first_talk: {
        set_animation(rdram, guide, anim_talk);
        write_f32(rdram, data + speed, 0.0f);
        advance_animation(rdram, data, rate);
        // The game's constant is a double, so the position is widened for the comparison.
        if (static_cast<double>(anim_position(rdram, data)) > read_f64(rdram, first_talk_end)) {
            set_animation_position(rdram, data, 77.0f);
            write_f32(rdram, data + talk_ended, -1.0f);
            set_state(rdram, guide, menu);
        }
        const int32_t racer_yaw = h.racer == 0 ? 0 : yaw_of(rdram, h.racer);
        const int32_t d = wrap_angle(racer_yaw - yaw_of(rdram, guide) + 0x8000);
        // Keeps him turned towards the racer; 1 to 15 would shift to 0, so they turn by 1.
        turn(rdram, guide, d >= 1 && d <= 15 ? 1 : d >> 4);
        camera_on_talk(rdram, ctx);
        return;
    }
    case menu:
        set_animation(rdram, guide, anim_listen);
        advance_animation(rdram, data, rate);
        camera_on_talk(rdram, ctx);
        menu_result(rdram, ctx, guide, data, h, result);
        return;
    case vehicle_magic: {
        set_animation(rdram, guide, anim_magic);
        camera_on_talk(rdram, ctx);
        advance_animation(rdram, data, 2.0f * rate);
        const float a = anim_position(rdram, data);
        // The main loop clears the particle flags every frame, so they have to be set again on
        // each frame of this stretch.
        if (a > 25.0f && a <= 50.0f) {
            write_u32(rdram, guide + obj::particle_flags, 11);
        } else if (a > 50.0f) {
            write_u32(rdram, guide + obj::particle_flags, 0);
        }
        // The position is held at 60 so that the pose lasts while the racer fades out, however
        // many frames that takes.
        if (a > 60.0f) {
            set_animation_position(rdram, data, 60.0f);
            fade_out_racer(rdram, ctx, guide, h, update_rate);
        }
        return;
    }
    case new_vehicle:
        camera_on_talk(rdram, ctx);
        fade_in_racer(rdram, ctx, guide, data, h, update_rate);
        return;
    case goodbye:
    case goodbye_with_reward:
        // The wave runs on until the main loop has reset the position to 0; only then does he hand
        // out the reward and vanish.
        if (anim_position(rdram, data) != 0.0f) {
            advance_animation(rdram, data, 0.5f * rate);
            return;
        }
        h.puff = true;
        if (state == goodbye_with_reward && h.racer_data != 0) {
            // The balloon is made while the guide is still at the place of the talk, 50 units from
            // him at his height and in his segment.
            const auto at = game::objects::position_of(rdram, guide);
            const float bx = at.x - 50.0f * read_f32(rdram, h.racer_data + rd::rear_x);
            const float bz = at.z - 50.0f * read_f32(rdram, h.racer_data + rd::rear_z);
            recomp::call(obj_dav_create_balloon, rdram, ctx, int32_t{read_s16(rdram, guide + obj::segment_index)},
                         bx, at.y, bz);
        }
        set_state(rdram, guide, vanish_to_return);
        recomp::call(sound_play, rdram, ctx, sound_vanish, no_handle);
        // start_on_request freed the engine sound, so each way out of a conversation has to create
        // it again.
        engine_sound_back(rdram, ctx, h);
        return;
    case vanish_to_player:
        if (!vanish(rdram, guide, data, rate, update_rate)) {
            return;
        }
        h.puff = true;
        recomp::call(sound_play, rdram, ctx, sound_vanish, no_handle);
        write_u8(rdram, guide + obj::opacity, 0);
        set_state(rdram, guide, appear_near_player);
        if (h.racer != 0) {
            const auto at = game::objects::position_of(rdram, h.racer);
            // 150 units along the same direction as the 50-unit target of come_to_player, so he
            // appears about 100 units short of it and walks the rest.
            const float x = at.x - 150.0f * read_f32(rdram, h.racer_data + rd::rear_x);
            const float z = at.z - 150.0f * read_f32(rdram, h.racer_data + rd::rear_z);
            write_f32(rdram, guide + obj::x_position, x);
            write_f32(rdram, guide + obj::z_position, z);
            const float y = read_f32(rdram, guide + obj::y_position);
            // The segment has to match the new position because standing_height looks up surfaces
            // by it at the end of this frame.
            write_s16(rdram, guide + obj::segment_index,
                      static_cast<int16_t>(
                          recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, x, y, z)));
            write_s16(rdram, guide + tf::y_rotation, static_cast<int16_t>(yaw_of(rdram, h.racer) + 0x8000));
        }
        return;
    case appear_near_player:
        if (appear(rdram, guide, data, rate, update_rate)) {
            set_state(rdram, guide, come_to_player);
        }
        return;
    case vanish_into_challenge:
        if (!vanish(rdram, guide, data, rate, update_rate)) {
            return;
        }
        // The conversation's sound, fog and music are undone before the racer is set up for the
        // challenge and the guide is moved away.
        engine_sound_back(rdram, ctx, h);
        restore_fog(rdram, ctx, data, 180);
        level_music_back(rdram, ctx);
        recomp::call(init_racer_for_challenge, rdram, ctx, int32_t{vehicle_of(rdram, h)});
        to_furthest_telepoint(rdram, ctx, guide, h);
        // challenge_running sets opacity back to 255, so he is visible again at the teleport point
        // without an appearance.
        set_state(rdram, guide, challenge_running);
        return;
    case vanish_to_return:
        if (!vanish(rdram, guide, data, rate, update_rate)) {
            return;
        }
        // vanish may leave a rest of opacity; cleared so that the appearance starts from nothing.
        write_u8(rdram, guide + obj::opacity, 0);
        set_state(rdram, guide, appear_at_telepoint);
        to_furthest_telepoint(rdram, ctx, guide, h);
        return;
    case appear_at_telepoint:
        if (appear(rdram, guide, data, rate, update_rate)) {
            set_state(rdram, guide, idle);
        }
        return;
    case challenge_running: {
        const uint32_t record = read_u32(rdram, guide + obj::interaction);
        // start_on_request sets these flags to 1 earlier in each frame, so they must be cleared
        // here every time, not just once.
        if (record != 0) {
            recomp::write_u16(rdram, record + ia::flags, 0);
        }
        set_animation(rdram, guide, anim_wait);
        write_u8(rdram, guide + obj::opacity, 255);
        advance_animation(rdram, data, rate);
        return;
    }
    // Also reached by after_challenge. The theme channels are updated only here, so they stand
    // still during a conversation.
    default:
        idle_walk(rdram, ctx, guide, data, h, rate, update_rate);
        theme_channels_follow(rdram, ctx, guide);
        random_channel_step(rdram, ctx, data, update_rate);
        return;
    }
}

// States 1-4, 7, 10, 11, 15, 20 and 21 keep the pause menu shut; the reward goodbye (8)
// does not.
bool locks_pause(int32_t state) {
    switch (state) {
    case come_to_player:
    case face_player:
    case first_talk:
    case menu:
    case goodbye:
    case vanish_to_player:
    case appear_near_player:
    case vanish_into_challenge:
    case vanish_to_return:
    case appear_at_telepoint:
        return true;
    default:
        return false;
    }
}

// Steps 2-4 of a frame: whether the player starts a talk (Z or a bump while facing the
// guide), and the start of a talk or a teleport.
void start_on_request(uint8_t* rdram, recomp_context* ctx, uint32_t guide, uint32_t data, Head& h) {
    bool talk_starts = false;
    const uint32_t record = read_u32(rdram, guide + obj::interaction);
    const uint32_t pressed = recomp::call<uint32_t>(input_pressed, rdram, ctx, 0);
    // Talks start from idle alone, whereas a teleport request is also accepted after a challenge.
    if (state_of(rdram, guide) == idle && h.racer != 0 &&
        static_cast<double>(h.dist) < read_f64(rdram, talk_distance)) {
        const bool touched = record != 0 && (recomp::read_u16(rdram, record + ia::flags) & ia::flag_touched) != 0 &&
                             read_u32(rdram, record + ia::nearest) == h.racer;
        const bool z = (pressed & button_z) != 0;
        // The horn sounds within talking distance even if the racer faces the wrong way and no
        // talk follows.
        if (z) {
            recomp::call(play_char_horn_sound, rdram, ctx, h.racer, h.racer_data);
        }
        if (touched || z) {
            const auto g = game::objects::position_of(rdram, guide);
            const auto p = game::objects::position_of(rdram, h.racer);
            const auto a = recomp::call<int32_t>(arctan2_f, rdram, ctx, p.x - g.x, p.z - g.z);
            // The yaw is read unsigned, so the difference can be nearly a full turn and is
            // wrapped: 0x100 - 0xFF00 = -0xFE00 becomes 0x1FF, which lies inside the cone.
            const int32_t rel = wrap_angle(a - read_u16(rdram, h.racer + tf::y_rotation));
            talk_starts = rel >= -talk_cone && rel <= talk_cone;
        }
    }
    // Must follow the touch test above, as it overwrites the flags which that test reads.
    if (record != 0) {
        recomp::write_u16(rdram, record + ia::flags, 1);
    }
    // The request is asked for first, so one that comes while the guide is busy is
    // used up all the same.
    const bool teleport = recomp::call<int32_t>(should_dav_teleport, rdram, ctx) == 1;
    const int32_t state = state_of(rdram, guide);
    if (!(teleport || talk_starts) || (state != idle && state != after_challenge)) {
        return;
    }
    recomp::call(music_channel_reset_all, rdram, ctx);
    recomp::call(music_voicelimit_set, rdram, ctx, guide_voices);
    recomp::call(music_play, rdram, ctx, guide_music);
    if (h.racer != 0) {
        recomp::call(racer_sound_free, rdram, ctx, h.racer);
        // The handle is cleared with the sound it named, until engine_sound_back stores a new one.
        write_u32(rdram, h.racer_data + rd::engine_sound, 0);
    }
    recomp::call(audspat_jingle_off, rdram, ctx);
    // If both came in the same frame, the talk wins and he walks over instead of vanishing.
    if (talk_starts) {
        set_state(rdram, guide, come_to_player);
    } else {
        set_state(rdram, guide, vanish_to_player);
        h.puff = true;
    }
    // Saved before the change below, or restore_fog would later fade to the fog of the
    // conversation itself.
    recomp::call(get_fog_settings, rdram, ctx, 0, data + fog_near, data + fog_far, data + fog_red, data + fog_green,
                 data + fog_blue);
    recomp::call(slowly_change_fog, rdram, ctx, 0, 255, 0, 120, 960, 1100, 240);
    set_animation_position(rdram, data, 0.0f);
}

} // namespace

RECOMP_FUNC void obj_init_parkwarden(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_parkwarden", game::vram::obj_init_parkwarden);
    const uint32_t guide = arg<uint32_t>(ctx, 0);
    set_interaction(rdram, guide, 1, 0, 30);
    const uint32_t data = data_of(rdram, guide);
    write_u8(rdram, data + node, no_node);
    write_f32(rdram, data + segment_position, 0.0f);
    write_u16(rdram, data + channel_mask, 0);
    write_s32(rdram, data + theme_timer, 0);
    write_u16(rdram, data + theme_volume, 0);
    write_s8(rdram, data + theme_playing, 0);
    // play_voice_clip takes a non-zero word for a playing clip and would try to stop it.
    write_u32(rdram, dav_voice_handle, 0);
    write_s16(rdram, dav_voice_line, first_voice_line);
}

// (guide, update rate)
RECOMP_FUNC void obj_loop_parkwarden(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_parkwarden", game::vram::obj_loop_parkwarden);
    const uint32_t guide = arg<uint32_t>(ctx, 0);
    const int32_t update_rate = arg<int32_t>(ctx, 1);
    const uint32_t data = data_of(rdram, guide);
    const float rate = scaled_rate(rdram, update_rate, pal_rate_factor);

    // Taken before any movement: it is the height he returns to when standing_height finds no
    // surface.
    const float y = read_f32(rdram, guide + obj::y_position);
    write_u32(rdram, guide + obj::particle_flags, 0);
    // The last frame ended by storing the whole part of the position here, so 0 with a position
    // above 1 means that the frame number was set back since. The position follows it to 0, which
    // the goodbye and new_vehicle states wait for.
    if (read_s16(rdram, guide + obj::animation_frame) == 0 && anim_position(rdram, data) > 1.0f) {
        set_animation_position(rdram, data, 0.0f);
    }
    write_f32(rdram, guide + obj::x_velocity, 0.0f);
    write_f32(rdram, guide + obj::z_velocity, 0.0f);
    Head h;
    // Looked up every frame, since a vehicle change removes the old racer object and its address
    // must not be kept.
    h.racer = recomp::call<uint32_t>(get_racer_object, rdram, ctx, 0);
    if (h.racer != 0) {
        h.racer_data = data_of(rdram, h.racer);
        const auto g = game::objects::position_of(rdram, guide);
        const auto p = game::objects::position_of(rdram, h.racer);
        h.dx = p.x - 50.0f * read_f32(rdram, h.racer_data + rd::rear_x) - g.x;
        h.dz = p.z - 50.0f * read_f32(rdram, h.racer_data + rd::rear_z) - g.z;
        h.dist = std::sqrt(h.dx * h.dx + h.dz * h.dz);
    }
    // Runs before the state is read, so a talk or teleport started now takes effect in this same
    // frame.
    start_on_request(rdram, ctx, guide, data, h);

    uint32_t result = 0;
    const int32_t state = state_of(rdram, guide);
    // In these states the player is free to drive. In all others, after_challenge included, racer
    // input is disabled for the frame and the minimap faded.
    if (state == idle || state == vanish_to_return || state == appear_at_telepoint || state == challenge_running) {
        recomp::call(dialogue_npc_finish, rdram, ctx, dialogue_guide);
    } else {
        recomp::call(disable_racer_input, rdram, ctx);
        recomp::call(minimap_fade, rdram, ctx, 3);
        if (state >= first_talk && state <= new_vehicle) {
            result = recomp::call<uint32_t>(npc_dialogue_loop, rdram, ctx, dialogue_guide);
        } else {
            recomp::call(dialogue_npc_finish, rdram, ctx, dialogue_guide);
        }
    }
    if (locks_pause(state)) {
        // Renewed each frame with the smallest count, so the lock ends by itself soon after such a
        // state is left.
        recomp::call(set_pause_lockout_timer, rdram, ctx, 1);
    }
    // The dialogue runs only in states 3 to 6, so in practice an answer during the first talk gets
    // here. It skips the rest of the speech, and state_step handles the same answer as a menu
    // choice at once.
    if (state >= come_to_player && state <= first_talk && result != 0) {
        set_state(rdram, guide, menu);
    }
    state_step(rdram, ctx, guide, data, h, result, rate, update_rate);

    const float stand = standing_height(rdram, ctx, guide, y);
    write_f32(rdram, guide + obj::y_position, stand);
    write_s16(rdram, guide + tf::x_rotation, 0);
    write_s16(rdram, guide + tf::z_rotation, 0);
    // Tests the state after the step, so a conversation that began in this frame already has its
    // height stored.
    if (state_of(rdram, guide) != idle) {
        write_f32(rdram, npc_pos_y, stand);
    }
    // Uses the position after the step: when he teleports to the player, the second puff appears
    // where he arrives.
    if (h.puff) {
        const auto at = game::objects::position_of(rdram, guide);
        recomp::call(obj_spawn_effect, rdram, ctx, at.x, at.y, at.z, puff_type, 0, 1.0f, 0);
    }
    // Done after the state step so the frame shown matches the new position, and before the call
    // that receives the guide.
    write_s16(rdram, guide + obj::animation_frame, static_cast<int16_t>(do_trunc_w_s(anim_position(rdram, data))));
    recomp::call(func_80061C0C, rdram, ctx, guide);
    recomp::call(obj_spawn_particle, rdram, ctx, guide, update_rate);
}

// (sound id, flags): the guide's voice, one clip at a time.
RECOMP_FUNC void play_dav_voice_clip(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("play_dav_voice_clip", game::vram::play_dav_voice_clip);
    // The guide has a handle word of his own, so his clips replace or block only one another.
    play_voice_clip(rdram, ctx, dav_voice_handle, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1));
}

// (clip): the clip the next conversation opens with.
RECOMP_FUNC void set_dav_voice_line(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_dav_voice_line", game::vram::set_dav_voice_line);
    // Kept as an s16; used by the next face_player that reaches the racer, which then puts the
    // default back.
    write_s16(rdram, dav_voice_line, static_cast<int16_t>(arg<uint32_t>(ctx, 0)));
}

// () -> f32 height of the character in the current conversation.
RECOMP_FUNC void get_npc_pos_y(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_npc_pos_y", game::vram::get_npc_pos_y);
    // The guide updates it only while he is not idle, so between his conversations it keeps the
    // last height written.
    recomp::set_result(ctx, read_f32(rdram, npc_pos_y));
}

// Behaviour 80 does nothing.
RECOMP_FUNC void obj_loop_gbparkwarden(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_loop_gbparkwarden", game::vram::obj_loop_gbparkwarden);
}
