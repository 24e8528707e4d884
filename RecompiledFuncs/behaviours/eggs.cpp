// Collectable eggs and egg creators: a creator keeps one egg in play; racers pick eggs
// up, carry and throw them; an egg landing in a nest hatches there after 600 ticks and
// counts for the nest's owner, whose third hatched egg finishes its race.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace ed = game::records::collect_egg_data;
namespace rd = game::records::racer_data;
namespace tf = game::records::obj_transform;
using game::records::egg_creator::egg;

// These three are addresses in game memory, not values: fly reads the drags from there with
// read_f64, and frames_of is handed the first one.
constexpr uint32_t egg_pal_factor = 0x800E65A0;  // f64
constexpr uint32_t horizontal_drag = 0x800E65A8; // f64
constexpr uint32_t vertical_drag = 0x800E65B0;   // f64
constexpr uint16_t egg_interaction = 2;
constexpr uint8_t egg_radius = 20;
constexpr float flight_radius = 9.0f;
constexpr double gravity = 0.5;
constexpr float lowest_y = -2000.0f;
// The floor comes directly before the nests, so fly can accept all five with one range test, 5 to
// 9. Renumbering one means keeping them contiguous.
constexpr int8_t floor_surface = 5, first_nest_surface = 6, last_nest_surface = 9;
// The gap between the two is a grace period: an egg that has just landed in a nest can't be taken
// until more than 60 ticks have passed.
constexpr int16_t hatch_ticks = 600, takeable_below = 540;
constexpr int8_t eggs_to_finish = 2; // more than this many hatched finishes the racer
constexpr int16_t hatched_frame = 128;
constexpr uint32_t reach = 40;
constexpr uint32_t egg_type = 52;

// The sum is narrowed back to a signed byte, so 127 plus 1 would wrap to -128.
void add_s8(uint8_t* rdram, uint32_t address, int32_t step) {
    recomp::write_s8(rdram, address, static_cast<int8_t>(recomp::read_s8(rdram, address) + step));
}

int8_t state_of(const uint8_t* rdram, uint32_t data) { return recomp::read_s8(rdram, data + ed::state); }
void set_state(uint8_t* rdram, uint32_t data, int8_t state) { recomp::write_s8(rdram, data + ed::state, state); }

// The data holds the owner as a racer index, not an address, so the object is looked up on every
// call. Callers treat 0 as a nest with no racer behind it.
uint32_t owner_of(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    return recomp::call<uint32_t>(get_racer_object, rdram, ctx, uint32_t{recomp::read_u8(rdram, data + ed::owner)});
}

// The creator makes a new egg once its slot is empty.
void release_creator(uint8_t* rdram, uint32_t data) {
    // An egg whose creator link is 0 has no slot to empty.
    if (const uint32_t creator = word(rdram, data + ed::creator); creator != 0) {
        recomp::write_u32(rdram, creator + egg, 0);
    }
}

// Vertical velocity is left as it was.
void stop_horizontally(uint8_t* rdram, uint32_t egg_object) {
    recomp::write_f32(rdram, egg_object + obj::x_velocity, 0.0f);
    recomp::write_f32(rdram, egg_object + obj::z_velocity, 0.0f);
}

// A thrown or dropped egg: through the track under gravity and drag, to the floor, into
// a nest, or destroyed on any other surface and below the world.
void fly(uint8_t* rdram, recomp_context* ctx, uint32_t egg_object, uint32_t data, float frames) {
    // Undoes the hiding done by try_to_collect_egg when the egg was picked up.
    clear_flags(rdram, egg_object, obj::flag_hidden);
    const Vec3 from = game::objects::position_of(rdram, egg_object);
    const TrackStep step = track_step(rdram, ctx, egg_object, frames, flight_radius, 0);
    // The new velocity comes from the distance really covered, not from the old velocity, so
    // whatever the track did to the path carries into the next update. The divisions below need
    // frames to be non-zero.
    const Vec3 moved = step.to - from;
    const double vy = static_cast<double>(moved.y / frames);
    const double drag = recomp::read_f64(rdram, horizontal_drag);
    game::objects::write_vec3(rdram, egg_object + obj::x_position, step.to);
    recomp::write_f32(rdram, egg_object + obj::x_velocity,
                      static_cast<float>(static_cast<double>(moved.x / frames) * drag));
    // Gravity comes off before the drag factor is applied, so drag scales it too: a vy of 4
    // becomes 3.5 times the factor.
    recomp::write_f32(rdram, egg_object + obj::y_velocity,
                      static_cast<float>((vy - gravity) * recomp::read_f64(rdram, vertical_drag)));
    recomp::write_f32(rdram, egg_object + obj::z_velocity,
                      static_cast<float>(static_cast<double>(moved.z / frames) * drag));

    const bool hit = step.hits != 0;
    const bool known = step.surface >= floor_surface && step.surface <= last_nest_surface;
    // The creator link lives in the egg's own data, so the slot has to be emptied before the
    // object is freed, and nothing may touch the egg afterwards.
    if (step.to.y < lowest_y || (hit && !known)) {
        release_creator(rdram, data);
        recomp::call(free_object, rdram, ctx, egg_object);
        return;
    }
    if (!hit) {
        return;
    }
    if (step.surface == floor_surface) {
        set_state(rdram, data, ed::lying);
        stop_horizontally(rdram, egg_object);
        return;
    }
    // Surfaces 6 to 9 become owners 0 to 3, so surface 8 belongs to racer 2. This must be stored
    // before owner_of reads it back below.
    recomp::write_u8(rdram, data + ed::owner, static_cast<uint8_t>(step.surface - first_nest_surface));
    set_state(rdram, data, ed::in_nest);
    if (const uint32_t owner = owner_of(rdram, ctx, data); owner != 0) {
        // Counts the egg as waiting in the nest; in_nest takes it off again when the egg leaves
        // that state.
        add_s8(rdram, racer_data_of(rdram, owner) + rd::nest_eggs, 1);
    }
    recomp::write_s16(rdram, data + ed::hatch_timer, hatch_ticks);
    stop_horizontally(rdram, egg_object);
}

void in_nest(uint8_t* rdram, recomp_context* ctx, uint32_t egg_object, uint32_t data, int32_t rate) {
    // The countdown uses the raw tick rate, not the frames value that flight uses.
    const int16_t timer = static_cast<int16_t>(recomp::read_s16(rdram, data + ed::hatch_timer) - rate);
    recomp::write_s16(rdram, data + ed::hatch_timer, timer);
    const uint32_t owner = owner_of(rdram, ctx, data);
    if (timer <= 0) {
        if (owner != 0) {
            add_s8(rdram, racer_data_of(rdram, owner) + rd::hatched_eggs, 1);
        }
        // Leaving the in_nest state stops the next update from counting this hatching again.
        set_state(rdram, data, ed::hatched);
        // The slot is emptied at hatching, so the creator can make another egg while the hatched
        // one still sits in the nest.
        release_creator(rdram, data);
    }
    // At rate 2 the timer reads 540 after 30 updates, which is still too early; the first attempt
    // comes at 538.
    if (timer < takeable_below) {
        recomp::call(try_to_collect_egg, rdram, ctx, egg_object, data);
        // try_to_collect_egg returns nothing, so the state is read again. The test covers both
        // ways out of the nest, hatching and being carried off, and lowers the waiting count for
        // either.
        if (owner != 0 && state_of(rdram, data) != ed::in_nest) {
            add_s8(rdram, racer_data_of(rdram, owner) + rd::nest_eggs, -1);
        }
    }
}

} // namespace

RECOMP_FUNC void obj_init_collectegg(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_collectegg", game::vram::obj_init_collectegg);
    set_unpushed_interaction(rdram, arg<uint32_t>(ctx, 0), egg_interaction, 0, egg_radius);
}

// (egg, rate)
RECOMP_FUNC void obj_loop_collectegg(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_collectegg", game::vram::obj_loop_collectegg);
    const uint32_t egg_object = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, egg_object + obj::behaviour_data);
    const float frames = frames_of(rdram, rate, egg_pal_factor);
    // A state set by one of these handlers is acted on at the next update, since only one case
    // runs per call.
    switch (state_of(rdram, data)) {
    case ed::in_flight:
        fly(rdram, ctx, egg_object, data, frames);
        break;
    case ed::in_nest:
        in_nest(rdram, ctx, egg_object, data, rate);
        break;
    case ed::hatched:
        // Checked on every update while the egg is hatched; writing the flag again changes
        // nothing.
        if (const uint32_t owner = owner_of(rdram, ctx, data);
            owner != 0 && recomp::read_s8(rdram, racer_data_of(rdram, owner) + rd::hatched_eggs) > eggs_to_finish) {
            recomp::write_u8(rdram, racer_data_of(rdram, owner) + rd::finished, 1);
        }
        recomp::write_s16(rdram, egg_object + obj::animation_frame, hatched_frame);
        break;
    case ed::lying:
        recomp::call(try_to_collect_egg, rdram, ctx, egg_object, data);
        break;
    default: // carried: the carrier moves it
        break;
    }
}

// (egg, its data): a racer close enough and carrying nothing takes the egg, which from
// then on sits at its offset in the racer's frame.
RECOMP_FUNC void try_to_collect_egg(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("try_to_collect_egg", game::vram::try_to_collect_egg);
    const uint32_t egg_object = arg<uint32_t>(ctx, 0);
    const uint32_t data = arg<uint32_t>(ctx, 1);
    const Contact touch = contact_of(rdram, egg_object);
    // The limit is exclusive: a racer at distance 39 can take the egg, one at 40 can't.
    if (touch.distance >= reach || !is_racer(rdram, touch.toucher)) {
        return;
    }
    const uint32_t racer = racer_data_of(rdram, touch.toucher);
    // A racer holds one egg at a time; a second egg stays in the state it was in.
    if (word(rdram, racer + rd::carried_egg) != 0) {
        return;
    }
    set_state(rdram, data, ed::carried);
    set_flags(rdram, egg_object, obj::flag_hidden);
    recomp::write_u32(rdram, racer + rd::carried_egg, egg_object);

    // The stack block holds the transform first and the 64-byte matrix right behind it.
    const recomp::StackFrame frame(ctx, tf::size + 64);
    const uint32_t transform = frame.address(0), matrix = frame.address(tf::size);
    // Angles and position are negated to build the transform that undoes the racer's placement.
    // Negating -32768 wraps back to -32768 in 16 bits.
    for (const uint32_t angle : {tf::y_rotation, tf::x_rotation, tf::z_rotation}) {
        recomp::write_s16(rdram, transform + angle,
                          static_cast<int16_t>(-recomp::read_s16(rdram, touch.toucher + angle)));
    }
    recomp::write_u16(rdram, transform + tf::flags, 0);
    // Scale stays at 1 here because the racer's scale is divided out at the end.
    recomp::write_f32(rdram, transform + tf::scale, 1.0f);
    const Vec3 at = game::objects::position_of(rdram, touch.toucher);
    game::objects::write_vec3(rdram, transform + tf::x_position, Vec3{-at.x, -at.y, -at.z});
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, matrix, transform);
    const Vec3 p = game::objects::position_of(rdram, egg_object);
    // The result overwrites the egg's world position with an offset. With an unrotated racer at x
    // 100 and scale 2, an egg at x 110 becomes 10, then 5 after the division below. Since fly
    // treats these fields as world coordinates, they must be converted back before the egg flies
    // again.
    recomp::call(mtxf_transform_point, rdram, ctx, matrix, p.x, p.y, p.z, egg_object + obj::x_position,
                 egg_object + obj::y_position, egg_object + obj::z_position);
    const float scale = recomp::read_f32(rdram, touch.toucher + obj::scale);
    for (const uint32_t axis : {obj::x_position, obj::y_position, obj::z_position}) {
        recomp::write_f32(rdram, egg_object + axis, recomp::read_f32(rdram, egg_object + axis) / scale);
    }
}

RECOMP_FUNC void obj_init_eggcreator(uint8_t* rdram, recomp_context* ctx) {
    // The egg slot isn't written here, so the first egg appears only if the slot already holds 0.
    const recomp::GameFunction tracked("obj_init_eggcreator", game::vram::obj_init_eggcreator);
    (void)rdram;
    (void)ctx;
}

// (creator, rate): a new egg whenever the creator has none.
RECOMP_FUNC void obj_loop_eggcreator(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_eggcreator", game::vram::obj_loop_eggcreator);
    const uint32_t creator = arg<uint32_t>(ctx, 0);
    // The slot stays filled while the egg lies, flies, is carried or waits in a nest;
    // release_creator empties it.
    if (word(rdram, creator + egg) != 0) {
        return;
    }
    const uint32_t made = spawn_at(rdram, ctx, egg_type, game::objects::position_of(rdram, creator));
    // The slot is still 0 after a failed spawn, so the next update tries again.
    if (made == 0) {
        return;
    }
    // This link back is what release_creator follows; without it the slot would never empty and no
    // further egg would be made.
    if (const uint32_t data = word(rdram, made + obj::behaviour_data); data != 0) {
        recomp::write_u32(rdram, data + ed::creator, creator);
    }
    recomp::write_u32(rdram, creator + egg, made);
}
