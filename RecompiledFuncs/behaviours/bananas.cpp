// Bananas and banana creators: bananas lie on the track or fly and bounce once thrown,
// and raise the banana count of the racer that drives through them; a creator keeps
// one banana at its place and makes a new one 1200 ticks after it is taken.
#include <cmath>
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace bd = game::records::banana_data;
namespace rd = game::records::racer_data;
namespace entry = game::records::level_object_entry;

// These three are addresses in game memory, not values: the f64 pair is read at each use, and the
// f32's address is handed to water_under as its starting height.
constexpr uint32_t banana_pal_factor = 0x800E6720;  // f64
constexpr uint32_t banana_drag = 0x800E6728;        // f64
constexpr uint32_t water_height_start = 0x800E6730; // f32

using namespace game::records::banana_object;
using namespace game::records::banana_creator;

constexpr uint16_t banana_interaction = 2;
constexpr uint8_t banana_radius = 30;
constexpr int16_t pickup_delay_ticks = 20, fade_ticks = 16;
constexpr uint32_t no_bananas_cheat = 0x1000;
constexpr float banana_radius_in_flight = 8.0f;
constexpr int8_t still_variant = 2; // larger reach, no flight
constexpr float resting_speed = 0.5f;
// Compared with the contact's distance byte (0 to 255). The largest sum used is 70 + 30 = 100,
// below the 120 gate, so that gate turns away no computer racer who is close enough to collect.
constexpr uint32_t reach = 55, still_reach = 70, computer_extra_reach = 30, computer_extra_range = 120;
constexpr int32_t few_bananas_level_type = 65;
constexpr int8_t few_bananas_limit = 2;
constexpr uint32_t pickup_sound = 34;
constexpr int8_t voiced_count = 9; // the tenth banana is voiced
constexpr uint32_t first_voice_sound = 123;
constexpr uint32_t emitter = 1;

constexpr int16_t creator_frame = 100;
constexpr uint32_t banana_type = 83;
constexpr uint8_t banana_entry_length = 8;
constexpr float banana_drop = 3.0f;
constexpr double flash_drop = 14.0;
constexpr uint32_t flash_type = 44;
constexpr float flash_scale = 0.25f;
constexpr int32_t respawn_ticks = 1200;
constexpr uint32_t spawn_listed = 1;

// The sum is formed in 32 bits and cut back to 16, so a growing field wraps: 32760 + 16 is stored
// as -32760. A negative step counts down.
void add_s16(uint8_t* rdram, uint32_t address, int32_t step) {
    recomp::write_s16(rdram, address, static_cast<int16_t>(recomp::read_s16(rdram, address) + step));
}

// The call passes just the banana and the rate, so the choice of emitter travels in the object's
// particle_flags and has to be written first.
void emit(uint8_t* rdram, recomp_context* ctx, uint32_t banana, int32_t rate) {
    recomp::write_u32(rdram, banana + obj::particle_flags, emitter);
    recomp::call(obj_spawn_particle, rdram, ctx, banana, rate);
}

// A thrown banana's flight: through the track, under gravity and drag once a frame,
// to rest when it touches the ground slowly or falls into water.
void fly(uint8_t* rdram, recomp_context* ctx, uint32_t banana, uint32_t data, float frames) {
    const Vec3 from = game::objects::position_of(rdram, banana);
    const TrackStep step = track_step(rdram, ctx, banana, frames, banana_radius_in_flight);
    // Velocity is rebuilt from the distance really covered, so whatever the collision stopped or
    // deflected carries into the next step. Moving 6 units in x over 2 frames gives 3 per frame.
    // The division needs a nonzero frame count.
    const Vec3 moved = step.to - from;
    Vec3 velocity{moved.x / frames, moved.y / frames, moved.z / frames};
    game::objects::write_vec3(rdram, banana + obj::x_position, step.to);
    if (recomp::read_s8(rdram, data + bd::variant) == still_variant) {
        velocity = {};
    } else {
        // Gravity and drag apply once per call and are not scaled by the frame count. The sums run
        // in double and are narrowed at the end, which keeps the rounding of the f64 constant.
        const double drag = recomp::read_f64(rdram, banana_drag);
        velocity.y = static_cast<float>(static_cast<double>(velocity.y) - 1.0);
        velocity.x = static_cast<float>(static_cast<double>(velocity.x) * drag);
        velocity.z = static_cast<float>(static_cast<double>(velocity.z) * drag);
    }
    game::objects::write_vec3(rdram, banana + obj::x_velocity, velocity);
    // Tested after drag and on x and z alone, so vertical speed does not keep a banana moving. A
    // still_variant banana has zero velocity here and rests on its first hit.
    if (step.hits >= 1 && std::fabs(velocity.x) < resting_speed && std::fabs(velocity.z) < resting_speed) {
        recomp::write_s32(rdram, banana + state, resting);
    }
    // Needs the position stored above, since the height test reads y back from the object. Once
    // the state is resting, obj_loop_banana no longer calls this function, so the banana stays at
    // the surface height.
    if (const Water water = water_under(rdram, ctx, banana, water_height_start);
        water.found && recomp::read_f32(rdram, banana + obj::y_position) < water.height) {
        recomp::write_s32(rdram, banana + state, resting);
        recomp::write_f32(rdram, banana + obj::y_position, water.height); // it floats
    }
}

// The racer takes the banana.
void collect(uint8_t* rdram, recomp_context* ctx, uint32_t banana, uint32_t data, uint32_t racer_object, int32_t rate) {
    const uint32_t racer = racer_data_of(rdram, racer_object);
    const Vec3 at = game::objects::position_of(rdram, racer_object);
    // Read before the new sound starts, because the play call is given the address of this same
    // field for its own handle. The old sound is then stopped through the saved value.
    const uint32_t earlier = word(rdram, racer + rd::sound_point);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, pickup_sound, at.x, at.y, at.z, one_shot_point,
                 racer + rd::sound_point);
    if (earlier != 0) {
        recomp::call(audspat_point_stop, rdram, ctx, earlier);
    }
    const int8_t count = recomp::read_s8(rdram, racer + rd::banana_count);
    // The count is the one before this banana is added. The voice is picked by character: id 3
    // plays sound 126. Computer racers get no voice.
    if (player_of(rdram, racer) != computer_player && count == voiced_count) {
        const uint32_t voice =
            first_voice_sound + static_cast<uint32_t>(recomp::read_s8(rdram, racer + rd::character_id));
        recomp::call(sound_play_spatial, rdram, ctx, voice, at.x, at.y, at.z, no_handle);
    }
    recomp::write_s8(rdram, racer + rd::banana_count, static_cast<int8_t>(count + 1));
    // Setting this word is what starts the creator's countdown. A banana with no creator holds 0
    // here and is not replaced.
    if (const uint32_t creator = word(rdram, data + bd::creator); creator != 0) {
        recomp::write_s32(rdram, creator + taken, 1);
    }
    // With several players the banana is freed at once, so nothing may touch it after this call.
    // With one player it lives on as collected, and obj_loop_banana hides it, emits particles and
    // frees it when the fade time runs out.
    if (recomp::call<int32_t>(get_number_of_active_players, rdram, ctx) > 1) {
        recomp::call(free_object, rdram, ctx, banana);
    } else {
        recomp::write_s32(rdram, banana + state, collected);
        emit(rdram, ctx, banana, rate);
    }
}

} // namespace

// (banana, entry): pickable after 20 ticks; none at all under the cheat that removes
// them.
RECOMP_FUNC void obj_init_banana(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_banana", game::vram::obj_init_banana);
    const uint32_t banana = arg<uint32_t>(ctx, 0);
    set_interaction(rdram, banana, banana_interaction, 0, banana_radius);
    recomp::write_s16(rdram, banana + pickup_delay, pickup_delay_ticks);
    recomp::write_s16(rdram, banana + fade_time, fade_ticks);
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & no_bananas_cheat) != 0) {
        recomp::call(free_object, rdram, ctx, banana);
    }
}

// (banana, rate)
RECOMP_FUNC void obj_loop_banana(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_banana", game::vram::obj_loop_banana);
    const uint32_t banana = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, banana + obj::behaviour_data);
    const float frames = frames_of(rdram, rate, banana_pal_factor);
    add_s16(rdram, banana + obj::animation_frame, 8 * rate);

    // Returning here keeps a collected banana from flying or being picked up twice. At rate 2 the
    // 16 ticks last 8 calls, the eighth freeing the object.
    if (recomp::read_s32(rdram, banana + state) == collected) {
        set_flags(rdram, banana, obj::flag_hidden);
        add_s16(rdram, banana + fade_time, -rate);
        emit(rdram, ctx, banana, rate);
        if (recomp::read_s16(rdram, banana + fade_time) < 1) {
            recomp::call(free_object, rdram, ctx, banana);
        }
        return;
    }
    // The timer is tested before it is lowered, so thrown_word is cleared on the call after it
    // runs out: at rate 2, a timer of 3 goes to 1, then -1, and the next call resets both fields.
    if (const int8_t timer = recomp::read_s8(rdram, data + bd::timer); timer < 1) {
        recomp::write_s8(rdram, data + bd::timer, 0);
        recomp::write_u32(rdram, data + bd::thrown_word, 0);
    } else {
        recomp::write_s8(rdram, data + bd::timer, static_cast<int8_t>(timer - rate));
    }
    if (recomp::read_s32(rdram, banana + state) == moving) {
        fly(rdram, ctx, banana, data, frames);
    }

    uint32_t within = recomp::read_s8(rdram, data + bd::variant) == still_variant ? still_reach : reach;
    // Pickup below requires exactly 0, so an overshoot costs one more call: at rate 3, 2 becomes
    // -1 and the next call sets it to 0. At rate 2 the delay lands on 0 and the banana can be
    // taken in that same call.
    if (const int16_t delay = recomp::read_s16(rdram, banana + pickup_delay); delay < 1) {
        recomp::write_s16(rdram, banana + pickup_delay, 0);
    } else {
        recomp::write_s16(rdram, banana + pickup_delay, static_cast<int16_t>(delay - rate));
    }
    // The contact names one object, the nearest. If that is not a racer, nobody collects the
    // banana on this call.
    const Contact touch = contact_of(rdram, banana);
    const bool few_bananas = recomp::call<int32_t>(level_type, rdram, ctx) == few_bananas_level_type;
    const bool racer = is_racer(rdram, touch.toucher);
    // The racer test has to come before racer_data_of, since the toucher may be 0 or an object
    // whose behaviour data has another layout.
    if (touch.distance < computer_extra_range && few_bananas && racer &&
        player_of(rdram, racer_data_of(rdram, touch.toucher)) == computer_player) {
        within += computer_extra_reach;
    }
    // On the level type with few bananas, a racer already holding 2 is refused and the banana
    // stays. collect may free the object, so it comes last.
    if (touch.distance < within && recomp::read_s16(rdram, banana + pickup_delay) == 0 && racer &&
        (!few_bananas ||
         recomp::read_s8(rdram, racer_data_of(rdram, touch.toucher) + rd::banana_count) < few_bananas_limit)) {
        collect(rdram, ctx, banana, data, touch.toucher, rate);
    }
}

RECOMP_FUNC void obj_init_bananacreator(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_bananacreator", game::vram::obj_init_bananacreator);
    recomp::write_s16(rdram, arg<uint32_t>(ctx, 0) + obj::animation_frame, creator_frame);
}

// (creator, rate): a banana on the first frame, then one 1200 ticks after each is
// taken; a failed spawn is tried again 1200 ticks later.
RECOMP_FUNC void obj_loop_bananacreator(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_bananacreator", game::vram::obj_loop_bananacreator);
    const uint32_t creator = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // The countdown runs only while the banana is gone. With one in place the timer stands at 1200
    // and the function returns below.
    if (recomp::read_s32(rdram, creator + taken) != 0) {
        recomp::write_s32(rdram, creator + respawn_timer, recomp::read_s32(rdram, creator + respawn_timer) - rate);
    }
    if (recomp::read_s32(rdram, creator + respawn_timer) >= 1) {
        return;
    }
    const Vec3 at = game::objects::position_of(rdram, creator);
    uint32_t banana = 0;
    {
        // The spawn entry lives on the game stack for this block alone, so spawn_object has to be
        // called inside it.
        const recomp::StackFrame frame(ctx, banana_entry_length);
        const uint32_t spawn_entry = frame.address(0);
        recomp::write_u8(rdram, spawn_entry + entry::type_low, static_cast<uint8_t>(banana_type));
        recomp::write_u8(rdram, spawn_entry + entry::type_length, banana_entry_length);
        recomp::write_s16(rdram, spawn_entry + entry::x, static_cast<int16_t>(do_trunc_w_s(at.x)));
        // Coordinates are truncated toward zero, after the drop is taken off: a y of 10.75 becomes
        // 7.75 and is stored as 7.
        recomp::write_s16(rdram, spawn_entry + entry::y, static_cast<int16_t>(do_trunc_w_s(at.y - banana_drop)));
        recomp::write_s16(rdram, spawn_entry + entry::z, static_cast<int16_t>(do_trunc_w_s(at.z)));
        banana = recomp::call<uint32_t>(spawn_object, rdram, ctx, spawn_entry, spawn_listed);
    }
    // Marked as taken first and cleared again only on success, so after a failed spawn the
    // countdown runs and leads to another try.
    recomp::write_s32(rdram, creator + taken, 1);
    if (banana != 0) {
        // The entry was on the stack frame released above, so the pointer to it must not stay in
        // the object.
        recomp::write_u32(rdram, banana + obj::spawn_entry, 0);
        if (const uint32_t data = word(rdram, banana + obj::behaviour_data); data != 0) {
            // This link is how collect finds the creator; without it the creator would not learn
            // that its banana was taken.
            recomp::write_u32(rdram, data + bd::creator, creator); // not when the type is no banana
        }
        recomp::call(obj_spawn_effect, rdram, ctx, at.x, static_cast<float>(static_cast<double>(at.y) - flash_drop),
                     at.z, flash_type, pickup_sound, flash_scale, uint32_t{0});
        recomp::write_s32(rdram, creator + taken, 0);
    }
    recomp::write_s32(rdram, creator + respawn_timer, respawn_ticks);
}
