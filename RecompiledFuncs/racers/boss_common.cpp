// The boss races' shared per-frame scheme and services: the one-time set-up of a boss
// racer, its voice clips, its fading while it stands between the camera and the
// player, and the hazards it drops at the level's trigger markers.
#include <cstdint>

#include "boss_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data::racers;
using namespace game::racers;
namespace ob = game::records::object;
namespace ia = game::records::object_interaction;
namespace om = game::records::object_model;
namespace mi = game::records::model_instance;
namespace ma = game::records::model_animation;
namespace cp = game::records::checkpoint_node;
using game::objects::position_of, game::objects::read_vec3, game::objects::write_vec3, game::objects::Vec3;
using recomp::read_f32, recomp::read_s16, recomp::read_s32, recomp::read_s8, recomp::read_u16, recomp::read_u32,
    recomp::read_u8, recomp::write_f32, recomp::write_s16, recomp::write_s32, recomp::write_s8, recomp::write_u16,
    recomp::write_u32, recomp::write_u8;

constexpr uint16_t boss_interaction_flags = 5;
constexpr uint8_t boss_interaction_radius = 30;
// Opacity values written to the racer data by fade_when_near_camera, which picks one of the two on
// each call.
constexpr uint8_t faded = 64, opaque = 255;
constexpr int16_t trigger_marker = 107;
// Byte offsets into a trigger marker's spawn entry. The lap byte is 0 for any lap, otherwise
// counted from 1. The radius byte is in steps of 4 units, and the life byte is in seconds.
constexpr uint32_t marker_lap = 8, marker_radius = 9, marker_life = 10; // entry bytes
constexpr int32_t ticks_per_second = 60;
constexpr uint32_t positioned = 4;
constexpr uint32_t interaction_touched = ia::flag_touched;
// A clip's length in frames is its key count times 16, less 17, as anim_length works it out.
constexpr float anim_frames_per_key = 16.0f, anim_length_trim = 17.0f;

// Follows the object's model array to its first entry. The result is 0 when there is no array or
// the entry itself is null, so callers test it before using it as an address.
uint32_t first_instance(const uint8_t* rdram, uint32_t object) {
    const uint32_t models = read_u32(rdram, object + ob::models);
    return models == 0 ? 0 : read_u32(rdram, models);
}

// Leaves -1 in the instance's animation field as a sign that the frame wrapped. wrapped() looks
// for this same value, so the two must agree.
void mark_wrapped(uint8_t* rdram, uint32_t object) {
    if (const uint32_t instance = first_instance(rdram, object); instance != 0) {
        write_s16(rdram, instance + mi::animation, -1);
    }
}

// The clip of `offset`: entry 0 for the start clip, entry offset or offset + 1 at even
// odds for the others. The draw is made for offset 0 too, so the random sequence moves
// on by one whatever clip is asked for.
uint16_t pick_clip(uint8_t* rdram, recomp_context* ctx, int32_t offset) {
    // Table entries are two bytes wide. Offset 3 reads entry 3 or 4, at byte 6 or 8, so a table
    // needs one entry beyond the highest offset asked for.
    const int32_t r = recomp::call<int32_t>(rand_range, rdram, ctx, 0, 1);
    const int32_t index = offset + (offset != 0 ? r : 0);
    return read_u16(rdram, read_u32(rdram, boss_voice_table) + 2 * static_cast<uint32_t>(index));
}

float distance(uint8_t* rdram, recomp_context* ctx, float dx, float dy, float dz) {
    return recomp::call<float>(sqrtf_recomp, rdram, ctx, dx * dx + dy * dy + dz * dz);
}

} // namespace

namespace game::racers::boss {

// The first four arguments come from registers and the rest from the stack. held and timer are
// addresses of words in game memory, not values; drive reads and writes through them.
Frame read_frame(uint8_t* rdram, recomp_context* ctx) {
    Frame f;
    f.rate = arg<int32_t>(ctx, 0);
    f.rate_f = arg<float>(ctx, 1);
    f.object = arg<uint32_t>(ctx, 2);
    f.racer = arg<uint32_t>(ctx, 3);
    f.held = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    f.second = recomp::stack_arg<uint32_t>(rdram, ctx, 5);
    f.timer = recomp::stack_arg<uint32_t>(rdram, ctx, 6);
    return f;
}

// The voice table is one shared global, so this has to run before any clip is played for the boss,
// including the start clip in drive.
void select_voices(uint8_t* rdram, recomp_context* ctx, const Values& v) {
    recomp::call(set_boss_voice_clip_offset, rdram, ctx, v.voices);
}

void drive(uint8_t* rdram, recomp_context* ctx, Frame& f, const Values& v) {
    // 3. The boss animates itself: what the physics does to these is undone below.
    f.saved_anim = read_s8(rdram, f.object + ob::animation_index);
    // Saved before the physics call and written back at the end of drive, together with the
    // animation index and head angle. Saving any of them later would keep the physics' values
    // instead of the boss's.
    f.saved_frame = read_s16(rdram, f.object + ob::animation_frame);
    f.saved_head = read_s16(rdram, f.racer + rd::head_angle);
    // 4. The level's finish sequence, once.
    if (read_s8(rdram, f.racer + rd::finished) == 1 &&
        (!v.gated || recomp::call<int32_t>(func_80023568, rdram, ctx) != 0)) {
        recomp::call(func_80021400, rdram, ctx, finish_sequence);
        // Moving the byte from 1 to 2 makes the test above fail on later frames, which keeps the
        // sequence from starting again. finish_frame tests the player's byte for non-zero, so it
        // accepts either value.
        write_s8(rdram, f.racer + rd::finished, static_cast<int8_t>(read_s8(rdram, f.racer + rd::finished) + 1));
    }
    const uint32_t start_byte = v.start_byte;
    // 5-6.
    const int32_t countdown = read_s32(rdram, f.timer);
    // While the countdown is frozen the result latch is cleared, so finish_frame can report a
    // result for the coming race.
    if (v.finish_reset && countdown == countdown_frozen) {
        write_u8(rdram, v.finish_byte, 0);
    }
    if (v.clears_zipper_hit) {
        write_u8(rdram, f.racer + rd::zipper_hit, 0);
    }
    // 7. A computer-driven boss starts `start_lead` ticks early, with its start clip.
    f.saved_timer = countdown;
    // With a lead of 30, a countdown of 100 is shown to the physics as 70, and one of 20 gives
    // -10, which counts as started. A frozen countdown is left alone, since subtracting from it
    // would make it look like a running one.
    if (read_s16(rdram, f.racer + rd::player_index) == computer && countdown != countdown_frozen) {
        const int32_t early = mips::sub32(countdown, v.start_lead);
        write_s32(rdram, f.timer, early);
        if (early < 0) {
            // The start byte is a latch: the clip and the boost happen on the first started frame,
            // while it is still 0. A negative start_boost means this boss gets no boost.
            if (read_u8(rdram, start_byte) == 0) {
                recomp::call(play_random_boss_sound, rdram, ctx, 0);
                if (v.start_boost >= 0) {
                    write_s8(rdram, f.racer + rd::boost_timer, v.start_boost);
                }
            }
            // From here on the latch stays set, the timer is held at 0 rather than below it, and A
            // is added to whatever buttons are already held. With a positive lead this branch is
            // also taken once the countdown has reached 0, so the boss keeps accelerating through
            // the race.
            write_u8(rdram, start_byte, 1);
            write_s32(rdram, f.timer, 0);
            write_u32(rdram, f.held, read_u32(rdram, f.held) | button_a);
        } else {
            // Still waiting, so the latch is re-armed for the coming start.
            write_u8(rdram, start_byte, 0);
        }
    }
    // 8-10. Only the physics sees the boss's countdown and vehicle byte.
    const bool plane = v.plane_vehicle >= 0;
    if (plane) {
        write_s8(rdram, f.racer + rd::vehicle, v.plane_vehicle);
    }
    recomp::call(plane ? func_80049794 : func_8004F7F4, rdram, ctx, f.rate, f.rate_f, f.object,
                 f.racer);
    // The real countdown goes back at once, because the early value must not reach code that runs
    // after the physics.
    write_s32(rdram, f.timer, f.saved_timer);
    if (plane) {
        // The vehicle byte was swapped for the physics call alone; vehicle_real holds the value to
        // return to.
        write_s8(rdram, f.racer + rd::vehicle, read_s8(rdram, f.racer + rd::vehicle_real));
        write_u32(rdram, f.object + ob::particle_flags, 0);
    } else {
        // A ground boss loses its sideways speed after each physics step, so none carries over
        // into the next frame.
        write_f32(rdram, f.racer + rd::side_speed, 0.0f);
    }
    // 11.
    write_s16(rdram, f.racer + rd::head_angle, f.saved_head);
    write_s8(rdram, f.object + ob::animation_index, f.saved_anim);
    write_s16(rdram, f.object + ob::animation_frame, f.saved_frame);
}

// Clip offset 1 picks entry 1 or 2 of the voice table, never the start clip at entry 0.
void hit_effects(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(play_random_boss_sound, rdram, ctx, 1);
    recomp::call(sound_play, rdram, ctx, hit_sound, uint32_t{0});
    recomp::call(set_camera_shake, rdram, ctx, hit_shake);
}

// factor is the address of a double, not the factor itself. The product is formed in double and
// then narrowed to float. Vertical speed is left alone, so a slowed boss keeps rising or falling
// as before.
void slow_horizontal(uint8_t* rdram, uint32_t object, uint32_t factor) {
    const double k = constant(rdram, factor);
    for (const uint32_t axis : {ob::x_velocity, ob::z_velocity}) {
        write_f32(rdram, object + axis, static_cast<float>(static_cast<double>(read_f32(rdram, object + axis)) * k));
    }
}

// The kick is added to the current vertical speed, so a boss that is already falling rises less
// than one at rest.
void kick_up(uint8_t* rdram, uint32_t object, double kick) {
    write_f32(rdram, object + ob::y_velocity, add_d(read_f32(rdram, object + ob::y_velocity), kick));
}

// Does nothing unless stop_request is set, so the speed left by the physics stands in normal
// racing.
void led_speed(uint8_t* rdram, recomp_context* ctx, const Frame& f, bool plane) {
    if (read_u32(rdram, f.racer + rd::stop_request) == 0) {
        return;
    }
    // Each component is squared twice before the sum, as the game does; the result is
    // only seen while a cut-scene actor leads the boss.
    const float vx = read_f32(rdram, f.object + ob::x_velocity);
    const float vz = read_f32(rdram, f.object + ob::z_velocity);
    const float vx2 = vx * vx, vz2 = vz * vz;
    // Because of the double squaring, velocities of 3 and 4 give the root of 81 + 256, about 18.4,
    // and not 5. The sign is turned because forward speed is stored as a negative number here.
    const float speed = -recomp::call<float>(sqrtf_recomp, rdram, ctx, vx2 * vx2 + vz2 * vz2);
    write_f32(rdram, f.racer + rd::forward_speed, speed);
    // A plane slower than 0.5 by this measure is brought to a full stop, vertical speed included,
    // so it does not creep.
    if (plane && speed > -0.5f) {
        write_f32(rdram, f.racer + rd::forward_speed, 0.0f);
        write_vec3(rdram, f.object + ob::x_velocity, Vec3{});
    }
}

void particles_and_fade(uint8_t* rdram, recomp_context* ctx, const Frame& f, const Values& v, bool particles) {
    if (particles) {
        recomp::call(obj_spawn_particle, rdram, ctx, f.object, f.rate);
    }
    recomp::call(fade_when_near_camera, rdram, ctx, f.object, f.racer, v.fade_distance);
}

// Returns the player's object whether or not the head was turned, so a caller can go on using it;
// 0 means there is no player. distance_limit is the address of a double, while limit is a plain
// angle.
uint32_t turn_head(uint8_t* rdram, recomp_context* ctx, const Frame& f, uint32_t distance_limit, int32_t limit) {
    const uint32_t player = recomp::call<uint32_t>(get_racer_object, rdram, ctx, 0);
    if (player == 0) {
        return 0;
    }
    const Vec3 delta = position_of(rdram, player) - position_of(rdram, f.object);
    // Height is left out, so a player far above or below still counts as near.
    const float d = distance(rdram, ctx, delta.x, 0.0f, delta.z);
    if (static_cast<double>(d) < constant(rdram, distance_limit)) {
        const int32_t toward = recomp::call<int32_t>(arctan2_f, rdram, ctx, delta.x, delta.z);
        const int32_t turn = toward - read_s16(rdram, f.object + ob::trans);
        // The added 0x8000 is half a turn, because the heading and the direction to the player are
        // measured from opposite ends. A difference of exactly 0x8000 becomes a full turn, wraps
        // to 0 and leaves the head straight. Clamping has to follow the wrap, or a small turn
        // across the wrap point would be cut to the limit.
        const int32_t head = clamp_i(wrap_angle(turn + 0x8000), -limit, limit);
        write_s16(rdram, f.racer + rd::head_target, static_cast<int16_t>(head));
    }
    return player;
}

void damp_head(uint8_t* rdram, const Frame& f) {
    // The target is halved on 10 of every 32 counter values, which eases the head back to the
    // middle in bursts. Ten halvings take 1600 down to 1. The shift rounds downwards, so a
    // negative target settles at -1 and not at 0.
    if ((read_u8(rdram, f.racer + rd::frame_counter) & 0x1F) < 10) {
        write_s16(rdram, f.racer + rd::head_target,
                  static_cast<int16_t>(read_s16(rdram, f.racer + rd::head_target) >> 1));
    }
}

void finish_frame(uint8_t* rdram, recomp_context* ctx, const Frame& f, const Values& v) {
    const uint32_t player = recomp::call<uint32_t>(get_racer_object, rdram, ctx, 0);
    if (player == 0) {
        return; // a race without a player racer: nobody to knock and no result
    }
    // The player's racer data, not the boss's: both the knock and the finish test below act on the
    // player.
    const uint32_t player_racer = racer_of(rdram, player);
    // 20. A player running into the boss during its animation 1 is knocked.
    if (const uint32_t touch = read_u32(rdram, player + ob::interaction); touch != 0) {
        // All three tests must hold: the player's nearest object is this boss, the two touched,
        // and the boss is in animation 1. In any other animation a touch has no effect here.
        if (read_u32(rdram, touch + ia::nearest) == f.object &&
            (read_u16(rdram, touch + ia::flags) & interaction_touched) != 0 &&
            read_s8(rdram, f.object + ob::animation_index) == 1) {
            write_s8(rdram, player_racer + rd::pending_hit, player_knocked);
        }
    }
    // 21. The result, once per race.
    if (read_s8(rdram, player_racer + rd::finished) != 0 && read_u8(rdram, v.finish_byte) == 0) {
        // The latch is set before the call, and its address is passed on, so racer_boss_finish
        // finds it already at 1. drive clears it again for bosses with finish_reset.
        write_u8(rdram, v.finish_byte, 1);
        recomp::call(racer_boss_finish, rdram, ctx, player_racer, v.finish_byte);
    }
}

// Tuning values are doubles in game memory, and callers pass addresses. The value is read afresh
// on each use.
double constant(const uint8_t* rdram, uint32_t address) { return recomp::read_f64(rdram, address); }

// Both ends are excluded: a speed equal to low or high is outside the band.
bool in_band(const uint8_t* rdram, float speed, uint32_t low, uint32_t high) {
    const double s = speed;
    return constant(rdram, low) < s && s < constant(rdram, high);
}

float anim_length(const uint8_t* rdram, uint32_t object, int32_t anim) {
    const uint32_t instance = first_instance(rdram, object);
    const uint32_t model = instance == 0 ? 0 : read_u32(rdram, instance + mi::model);
    // The model test comes first so that the animation count is not read through a null address. A
    // length of 0 makes both wrap functions return the frame unchanged.
    if (model == 0 || anim < 0 || anim >= read_s16(rdram, model + om::animation_count)) {
        return 0.0f; // an animation the model lacks (patched model data): nothing to wrap by
    }
    const uint32_t table = read_u32(rdram, model + om::animations);
    const int32_t keys = read_s32(rdram, table + ma::size * static_cast<uint32_t>(anim) + ma::keyframes);
    // Five keys give 5 * 16 - 17 = 63 frames, and two give 15. A single key gives -1, which the
    // wrap functions must refuse.
    return static_cast<float>(keys) * anim_frames_per_key - anim_length_trim;
}

// The loops run only on a positive length: an animation of fewer than two key frames
// would otherwise loop for ever.
float wrap_ground(uint8_t* rdram, uint32_t object, float a, float length) {
    if (length <= 0.0f) {
        return a;
    }
    // With a length of 63, frame 70 becomes 7 and -5 becomes 58. Both 0 and 63 are kept as they
    // are and do not count as a wrap.
    while (a < 0.0f) {
        a += length;
        mark_wrapped(rdram, object);
    }
    while (a > length) {
        a -= length;
        mark_wrapped(rdram, object);
    }
    return a;
}

float wrap_plane(uint8_t* rdram, uint32_t object, float a, float length) {
    if (length <= 0.0f) {
        return a;
    }
    // Unlike wrap_ground, both ends count as a wrap here, and the result is above 0 and at most
    // length. With a length of 63, frame 70 becomes 7 and 0 becomes 63. The order matters: frame
    // 63 first drops to 0, then the second loop lifts it back to 63.
    while (a >= length) {
        a -= length;
        mark_wrapped(rdram, object);
    }
    while (a <= 0.0f) {
        a += length;
        mark_wrapped(rdram, object);
    }
    return a;
}

// Meaningful after a wrap function has run and before anything else writes the instance's
// animation field, since nothing here clears the mark.
bool wrapped(const uint8_t* rdram, uint32_t object) {
    const uint32_t instance = first_instance(rdram, object);
    return instance != 0 && read_s16(rdram, instance + mi::animation) == -1;
}

// The fraction is cut off, so 12.9 is shown as frame 12. settle_frame keeps the full value in the
// racer data, so slow animations still advance.
void store_frame(uint8_t* rdram, uint32_t object, float a) {
    write_s16(rdram, object + ob::animation_frame, static_cast<int16_t>(do_trunc_w_s(a)));
}

int16_t settle_frame(uint8_t* rdram, const Frame& f, float a) {
    // Read before store_frame overwrites it; the return value lets the caller compare the frame
    // before with the one now.
    const int16_t old_frame = read_s16(rdram, f.object + ob::animation_frame);
    write_f32(rdram, f.racer + rd::boss_anim_frame, a);
    write_u32(rdram, f.object + ob::particle_flags, 0);
    store_frame(rdram, f.object, a);
    return old_frame;
}

// The node depends on the racer's next checkpoint and on whether it is on the alternative route.
// The racer's route byte then picks one of the node's lane_action bytes, and the flag is set for
// the value 1 alone.
bool checkpoint_flag(uint8_t* rdram, recomp_context* ctx, uint32_t racer) {
    const uint32_t node = recomp::call<uint32_t>(find_next_checkpoint_node, rdram, ctx,
                                                 static_cast<int32_t>(read_s8(rdram, racer + rd::next_checkpoint)),
                                                 static_cast<int32_t>(read_u8(rdram, racer + rd::alt_route)));
    if (node == 0) {
        return false;
    }
    const int32_t route = read_s8(rdram, racer + rd::ai_route_byte);
    return read_s8(rdram, node + cp::lane_action + static_cast<uint32_t>(route)) == 1;
}

void hazards(uint8_t* rdram, recomp_context* ctx, const Frame& f, float scale, uint32_t type, uint16_t sound) {
    recomp::call(spawn_boss_hazard, rdram, ctx, f.object, f.racer, scale, type, static_cast<uint32_t>(sound));
}

} // namespace game::racers::boss

// (object, racer data): a boss racer has no engine sound and owns its animation.
RECOMP_FUNC void racer_special_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_special_init", game::vram::racer_special_init);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    // The interaction record is optional, so its fields are set up only when it exists.
    if (const uint32_t interaction = read_u32(rdram, object + ob::interaction); interaction != 0) {
        write_u16(rdram, interaction + ia::flags, boss_interaction_flags);
        write_u8(rdram, interaction + ia::kind, 0);
        write_u8(rdram, interaction + ia::radius, boss_interaction_radius);
        write_u8(rdram, interaction + ia::byte_12, 0);
    }
    write_f32(rdram, racer + rd::boss_anim_frame, 0.0f);
    // The peak height starts from the boss's own height at set-up, not from the player's.
    write_f32(rdram, boss_player_peak_height, read_f32(rdram, object + ob::y_position));
    if (read_u32(rdram, racer + rd::engine_sound) != 0) {
        recomp::call(racer_sound_free, rdram, ctx, object);
    }
    write_u8(rdram, stompa_finish_state, 0);
}

RECOMP_FUNC void set_boss_voice_clip_offset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_boss_voice_clip_offset", game::vram::set_boss_voice_clip_offset);
    // Stores the address of the table, not its contents. One table is current at a time, and the
    // latest call decides which one pick_clip reads.
    write_u32(rdram, boss_voice_table, arg<uint32_t>(ctx, 0));
}

// (clip offset): a clip of the current boss as a plain sound.
RECOMP_FUNC void play_random_boss_sound(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("play_random_boss_sound", game::vram::play_random_boss_sound);
    const uint16_t clip = pick_clip(rdram, ctx, arg<int32_t>(ctx, 0));
    recomp::call(sound_play, rdram, ctx, clip, uint32_t{0});
}

// (f32 x, y, z, clip offset): a clip of the current boss at a position.
RECOMP_FUNC void racer_boss_sound_spatial(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_boss_sound_spatial", game::vram::racer_boss_sound_spatial);
    const auto [x, y, z, offset] = recomp::params<float, float, float, int32_t>(rdram, ctx);
    const uint16_t clip = pick_clip(rdram, ctx, offset);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, clip, x, y, z, positioned, uint32_t{0});
}

// (object, racer data, distance): once the race runs, a boss nearer to the camera than
// the player by more than `distance` is drawn faded.
RECOMP_FUNC void fade_when_near_camera(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fade_when_near_camera", game::vram::fade_when_near_camera);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const int32_t gap = arg<int32_t>(ctx, 2);
    const uint32_t player = recomp::call<uint32_t>(get_racer_object, rdram, ctx, 0);
    // Opaque is written first, so any frame that fails the test below also undoes an earlier fade.
    write_u8(rdram, racer + rd::opacity, opaque);
    // With a distance of 40 and a boss key of 100, the boss fades once the player's key is above
    // 140; at exactly 140 it stays opaque. A countdown that is still running or frozen keeps it
    // opaque as well.
    if (recomp::call<int32_t>(get_race_countdown, rdram, ctx) == 0 && player != 0 &&
        read_f32(rdram, player + ob::sort_key) > static_cast<float>(gap) + read_f32(rdram, object + ob::sort_key)) {
        write_u8(rdram, racer + rd::opacity, faded);
    }
}

// (object, racer data, f32 scale, object type, sound id): a hazard at each trigger
// marker whose radius the boss has just entered, `scale` units back along the racer's
// rear vector; a marker re-arms once the boss has left its radius.
RECOMP_FUNC void spawn_boss_hazard(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("spawn_boss_hazard", game::vram::spawn_boss_hazard);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    const float scale = arg<float>(ctx, 2);
    // Object types are kept to their low nine bits.
    const uint32_t type = arg<uint32_t>(ctx, 3) & 0x1FF;
    const uint16_t sound = recomp::stack_arg<uint16_t>(rdram, ctx, 4);
    const Vec3 at = position_of(rdram, object);
    // The scaled vector is subtracted from the boss's position further down, so the sign of scale
    // decides which side of the boss the hazard appears on.
    const Vec3 back = read_vec3(rdram, racer + rd::rear_x) * scale;
    const auto coordinate = [](float v) { return static_cast<int16_t>(do_trunc_w_s(v)); };
    const recomp::StackFrame frame(ctx, 16);
    // One entry, built once on the game's stack, serves each hazard spawned in this call. They
    // therefore all start from the same place, even when several markers trigger together.
    const uint32_t entry = frame.address(0);
    write_spawn_entry(rdram, entry, type, coordinate(at.x - back.x), coordinate(at.y - back.y),
                      coordinate(at.z - back.z));
    int32_t first = 0, count = 0;
    uint32_t list = 0;
    {
        // The two words for the list's bounds are needed just for this call, so their stack frame
        // ends with the block, before the loop makes further calls.
        const recomp::StackFrame counts(ctx, 8);
        list = recomp::call<uint32_t>(objGetObjList, rdram, ctx, counts.address(0), counts.address(4));
        first = read_s32(rdram, counts.address(0));
        count = read_s32(rdram, counts.address(4));
    }
    const int32_t lap = read_s8(rdram, racer + rd::lap);
    for (int32_t i = first; i < count; ++i) {
        const uint32_t marker = read_u32(rdram, list + 4 * static_cast<uint32_t>(i));
        if (read_s16(rdram, marker + ob::behaviour_id) != trigger_marker) {
            continue;
        }
        const uint32_t e = read_u32(rdram, marker + ob::spawn_entry);
        const int32_t marker_lap_byte = read_s8(rdram, e + marker_lap);
        // The racer's lap counts from 0 and the marker's from 1, so a marker byte of 2 matches a
        // racer lap of 1. A marker for another lap is skipped before the distance test, so its
        // armed state does not change.
        if (marker_lap_byte != 0 && marker_lap_byte != lap + 1) {
            continue;
        }
        const Vec3 d = position_of(rdram, marker) - at;
        // A radius byte of 50 reaches 200 units, and the largest, 255, reaches 1020. Height counts
        // in this distance, unlike in turn_head.
        const float reach = 4.0f * static_cast<float>(read_u8(rdram, e + marker_radius));
        if (distance(rdram, ctx, d.x, d.y, d.z) >= reach) {
            // On a marker, related is used as a latch: 0 is armed and 1 is already triggered.
            // Clearing it out here is what allows a new hazard at the next entry.
            write_u32(rdram, marker + ob::related, 0);
            continue;
        }
        if (read_u32(rdram, marker + ob::related) != 0) {
            continue;
        }
        write_u32(rdram, marker + ob::related, 1);
        const uint32_t hazard = recomp::call<uint32_t>(spawn_object, rdram, ctx, entry, 1);
        if (hazard == 0) {
            continue; // stays armed-off until the boss leaves the radius
        }
        // The spawn entry lies in this function's stack frame, so the hazard must not hold on to
        // its address after the return.
        write_u32(rdram, hazard + ob::spawn_entry, 0);
        // The hazard starts with the boss's velocity, so it does not stand still at the moment it
        // is dropped.
        write_vec3(rdram, hazard + ob::x_velocity, read_vec3(rdram, object + ob::x_velocity));
        // On a hazard the same field holds the address of its marker, not a latch value.
        write_u32(rdram, hazard + ob::related, marker);
        // The life byte is in seconds and is stored in ticks: 5 becomes 300.
        write_s32(rdram, hazard + ob::behaviour_word, read_s8(rdram, e + marker_life) * ticks_per_second);
        // A random starting frame keeps hazards from animating in step with each other.
        write_s16(rdram, hazard + ob::animation_frame,
                  static_cast<int16_t>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, 255)));
        // The position is read back from the spawned hazard, so the sound comes from where the
        // hazard is and not from the boss.
        const Vec3 h = position_of(rdram, hazard);
        recomp::call(audspat_play_sound_at_position, rdram, ctx, sound, h.x, h.y, h.z, positioned, uint32_t{0});
    }
}
