// Cut-scene actors of the boss races: the rocket that shows the boost flame of the
// racer being updated behind itself, the ghosts whose model animates without end, and
// the boss ship that fires laser bolts from its guns while its path arms them.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::objects;
namespace boost = game::records::boost_placement;

// Stands in for a racer number in both the boost lookup and the later boost call, so both must
// keep using the same value.
constexpr int32_t current_racer = -1;
constexpr uint8_t full_flame = 2;
// At 8 frames per tick the 256-frame cycle comes round every 32 ticks.
constexpr int32_t ghost_frame_step = 8;

namespace ship = game::records::boss_ship;
namespace att = game::records::attachment_record;
namespace om = game::records::object_model;
namespace vtx = game::records::vertex;
namespace tf = game::records::obj_transform;
// Reloaded into the ship's timer at each shot; it counts ticks, not updates, so the gap hardly
// depends on the frame rate.
constexpr int32_t refire_ticks = 20;
constexpr uint32_t guns_armed = 0x1;
constexpr uint32_t bolt_type = 198;
constexpr int32_t bolt_lifetime = 60;
// Negative because the ship's front points along its own -z axis.
constexpr float bolt_speed = -30.0f;
// Angles are 16-bit with 0x10000 as the full circle, so 0x8000 turns an object right round.
constexpr int32_t half_turn = 0x8000;
constexpr uint32_t shot_sound = 307;

// The vertex a gun's point number names in the ship's current vertices, or 0 when the
// point is no gun or names nothing the model has.
uint32_t gun_vertex(const uint8_t* rdram, uint32_t ship_object, uint32_t model, int8_t point) {
    const uint32_t vertices = word(rdram, ship_object + obj::vertex_buffer);
    // A negative point number fails here first, which matters because the table offset below is
    // computed unsigned.
    if (point < 0 || point >= recomp::read_s16(rdram, model + om::attach_point_count) || vertices == 0) {
        return 0;
    }
    // The table holds 16-bit vertex indices, hence the factor 2. The mask changes nothing for a
    // point that passed the check above, as that lies between 0 and 127.
    const int32_t index =
        recomp::read_s16(rdram, word(rdram, model + om::attach_points) + 2 * static_cast<uint32_t>(point & 0x7F));
    // The index comes from model data, so it is held against the vertex count before it is turned
    // into an address.
    if (index < 0 || index >= recomp::read_s16(rdram, model + om::vertex_count)) {
        return 0;
    }
    return vertices + vtx::size * static_cast<uint32_t>(index);
}

// One bolt from the world point of a gun, flying along the ship's -z axis.
void fire_from(uint8_t* rdram, recomp_context* ctx, uint32_t ship_object, uint32_t rotation, const Vec3& at) {
    // When no object could be spawned the result is 0, and the shot is dropped together with its
    // sound.
    const uint32_t bolt = game::behaviours::spawn_at(rdram, ctx, bolt_type, at);
    if (bolt == 0) {
        return;
    }
    const int32_t yaw = recomp::read_s16(rdram, ship_object + tf::y_rotation);
    const int32_t pitch = recomp::read_s16(rdram, ship_object + tf::x_rotation);
    // The bolt faces the opposite way to the ship, so its pitch changes sign to keep the same
    // slope. The sum may leave the 16-bit range and wraps: a yaw of 0x6000 becomes 0xE000, stored
    // as -0x2000.
    recomp::write_s16(rdram, bolt + tf::y_rotation, static_cast<int16_t>(yaw + half_turn));
    recomp::write_s16(rdram, bolt + tf::x_rotation, static_cast<int16_t>(-pitch));
    recomp::write_s32(rdram, bolt + game::records::laser_bolt::lifetime, bolt_lifetime);
    // Turns (0, 0, -30) by the ship's rotation and has the result written straight into the bolt's
    // velocity fields. The matrix must be the one built from the angles alone; the placement
    // matrix would add the ship's position to the velocity.
    recomp::call(mtxf_transform_point, rdram, ctx, rotation, 0.0f, 0.0f, bolt_speed, bolt + obj::x_velocity,
                 bolt + obj::y_velocity, bolt + obj::z_velocity);
    // The sound comes from the ship's own position, not the gun's, and is started once for each
    // bolt.
    const Vec3 from = position_of(rdram, ship_object);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, shot_sound, from.x, from.y, from.z,
                 game::behaviours::one_shot_point, game::behaviours::no_handle);
}

} // namespace

// (rocket, rate)
RECOMP_FUNC void obj_loop_boarrocketeer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_boarrocketeer", game::vram::obj_loop_boarrocketeer);
    const uint32_t rocket = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    // Comes before the early returns, so the rocket keeps moving even when there is no flame to
    // show.
    recomp::call(func_8001F460, rdram, ctx, rocket, rate, rocket);
    const uint32_t flame = recomp::call<uint32_t>(racerfx_get_boost, rdram, ctx, current_racer);
    if (flame == 0) {
        return;
    }
    recomp::write_s32(rdram, flame + obj::related, 0);
    const uint32_t settings = word(rdram, flame + obj::behaviour_data);
    if (settings == 0) {
        return;
    }
    // The phase is a single byte and wraps: 255 at a rate of 2 becomes 1.
    recomp::write_u8(rdram, settings + boost::pulse_phase,
                     static_cast<uint8_t>(recomp::read_u8(rdram, settings + boost::pulse_phase) + rate));
    // Stage and size are forced in every update, so the flame shows at full strength whatever was
    // stored in them before.
    recomp::write_u8(rdram, settings + boost::stage, full_flame);
    recomp::write_f32(rdram, settings + boost::size_factor, 1.0f);
    // The rocket is handed over as the object here, which puts the racer's flame behind the
    // rocket.
    recomp::call(func_8000B750, rdram, ctx, rocket, current_racer, 2, 1, 1);
}

// (ghosts, rate): an 8-bit frame kept in the 16-bit field.
RECOMP_FUNC void obj_loop_gorvghosts(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_gorvghosts", game::vram::obj_loop_gorvghosts);
    const uint32_t ghosts = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    recomp::call(func_8001F460, rdram, ctx, ghosts, rate, ghosts);
    // Read after the playback call, so the step is added to whatever frame that call left.
    const int32_t frame = recomp::read_s16(rdram, ghosts + obj::animation_frame);
    // The mask keeps the frame within 0 to 255: frame 250 at a rate of 2 gives 266, stored as 10.
    recomp::write_s16(rdram, ghosts + obj::animation_frame,
                      static_cast<int16_t>((frame + ghost_frame_step * rate) & 255));
}

// (ship, rate): the path's playback, then a shot from every gun each 20 ticks while the
// playback keeps the guns armed.
RECOMP_FUNC void obj_loop_gorvikship(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_gorvikship", game::vram::obj_loop_gorvikship);
    const uint32_t ship_object = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    recomp::call(func_8001F460, rdram, ctx, ship_object, rate, ship_object);
    const uint32_t instance = model_slot(rdram, ship_object, 0);
    // Without a model there are no gun vertices; the refire timer also stands still in that case.
    if (instance == 0) {
        return;
    }
    const int32_t timer = recomp::read_s32(rdram, ship_object + ship::refire_timer);
    // The timer may step below 0 and is then set to 0 one update later. At a rate of 3 it runs 20,
    // 17, 14, 11, 8, 5, 2, -1, 0, so the next shot falls on the eighth update.
    recomp::write_s32(rdram, ship_object + ship::refire_timer, timer < 1 ? 0 : timer - rate);
    const uint32_t guns = word(rdram, ship_object + obj::attachments);
    // Only an exact 0 fires, so a negative timer waits one more update. The timer also runs down
    // while the guns are not armed, which lets the first armed update fire at once.
    if (guns == 0 || recomp::read_s32(rdram, ship_object + ship::refire_timer) != 0 ||
        (recomp::read_u32(rdram, ship_object + ship::emitter_mask) & guns_armed) == 0) {
        return;
    }
    // Reloaded before the guns are looked at, so the pause applies even if no gun yields a bolt.
    recomp::write_s32(rdram, ship_object + ship::refire_timer, refire_ticks);
    // Scratch space in game memory for two matrices and, after them, the three floats of one
    // point.
    const recomp::StackFrame frame(ctx, 2 * game::behaviours::matrix_size + 12);
    const uint32_t placement = frame.address(0);
    const uint32_t rotation = frame.address(game::behaviours::matrix_size);
    const uint32_t point = frame.address(2 * game::behaviours::matrix_size);
    // Two matrices are needed: placement carries gun vertices from model space into the world,
    // while rotation only turns the bolt's velocity.
    recomp::call(mtxf_from_transform, rdram, ctx, placement, ship_object + obj::trans);
    game::behaviours::rotation_matrix(rdram, ctx, rotation, recomp::read_s16(rdram, ship_object + tf::y_rotation),
                                      recomp::read_s16(rdram, ship_object + tf::x_rotation));
    const uint32_t model = word(rdram, instance + game::records::model_instance::model);
    const int32_t count = recomp::read_s32(rdram, guns + att::count);
    const uint32_t points = word(rdram, guns + att::attach_points);
    for (int32_t i = 0; i < count; ++i) {
        const auto gun = recomp::read_s8(rdram, points + static_cast<uint32_t>(i));
        const uint32_t vertex = gun_vertex(rdram, ship_object, model, gun);
        // A point without a vertex is skipped and the remaining guns still fire.
        if (vertex == 0) {
            continue;
        }
        // The scratch point is overwritten for each gun, so it is read back before the next pass.
        recomp::call(mtxf_transform_point, rdram, ctx, placement,
                     static_cast<float>(recomp::read_s16(rdram, vertex + vtx::x)),
                     static_cast<float>(recomp::read_s16(rdram, vertex + vtx::y)),
                     static_cast<float>(recomp::read_s16(rdram, vertex + vtx::z)), point, point + 4, point + 8);
        fire_from(rdram, ctx, ship_object, rotation, read_vec3(rdram, point));
    }
}
