// The flight step, the water query, the explosion, the listed spawn at a point and the
// rotation matrix that the racing items share.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

namespace game::behaviours {

namespace {

// These helpers wrap guest routines that take or return data through addresses: each builds the
// points or record the routine needs in a stack frame, makes the call and copies out results
// before returning. Nothing is kept between calls. track_step and explode_at only read the object
// they are given, so moving or freeing it stays with the caller.
constexpr int32_t one_point = 1;
constexpr int32_t every_segment = -1;
constexpr uint32_t explosion_type = 44;
constexpr uint32_t explosion_sound = 17;
constexpr float explosion_scale = 1.0f;
constexpr uint32_t single_blast = 1;
constexpr uint32_t with_waves = 1;
constexpr uint8_t spawn_entry_length = 8;
constexpr uint32_t spawn_listed = 1;

} // namespace

// Works out where the object would end up but does not move it. With x 10, x velocity 2 and 3
// frames the target is 16 before collisions; the returned point is the target after they are
// resolved.
TrackStep track_step(uint8_t* rdram, recomp_context* ctx, uint32_t object, float frames, float radius,
                     int8_t surface_start) {
    using objects::Vec3;
    // The collision routines read and rewrite their points through addresses: old and
    // new position, radius, surface byte and hit counter live in a stack frame.
    const recomp::StackFrame frame(ctx, 40);
    // Two 12-byte vectors fill 0-23, then radius, surface and hits take a 4-byte slot each, ending
    // at 36 inside the 40-byte frame.
    const uint32_t from = frame.address(0);
    const uint32_t to = frame.address(12);
    const uint32_t radii = frame.address(24);
    const uint32_t surface = frame.address(28);
    const uint32_t hits = frame.address(32);
    const Vec3 position = objects::position_of(rdram, object);
    const Vec3 velocity = objects::read_vec3(rdram, object + obj::x_velocity);
    objects::write_vec3(rdram, from, position);
    objects::write_vec3(rdram, to, position + velocity * frames);
    recomp::write_f32(rdram, radii, radius);
    recomp::write_s8(rdram, surface, surface_start);
    recomp::write_s32(rdram, hits, 0);
    recomp::call(generate_collision_candidates, rdram, ctx, one_point, from, to, every_segment);
    recomp::call(resolve_collisions, rdram, ctx, from, to, radii, surface, one_point, hits);
    return {objects::read_vec3(rdram, to), recomp::read_s32(rdram, hits), recomp::read_s8(rdram, surface)};
}

Water water_under(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t fallback) {
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t height = frame.address(0);
    // The fallback is the address of a float, not a height. Its value is put in the slot first, so
    // the caller still gets a usable height if the query writes none.
    recomp::write_f32(rdram, height, recomp::read_f32(rdram, fallback));
    const int32_t found = recomp::call<int32_t>(func_8002B9BC, rdram, ctx, object, height, uint32_t{0}, with_waves);
    return {found != 0, recomp::read_f32(rdram, height)};
}

void explode_at(uint8_t* rdram, recomp_context* ctx, uint32_t object) {
    const objects::Vec3 at = objects::position_of(rdram, object);
    recomp::call(obj_spawn_effect, rdram, ctx, at.x, at.y, at.z, explosion_type, explosion_sound, explosion_scale,
                 single_blast);
}

uint32_t spawn_at(uint8_t* rdram, recomp_context* ctx, uint32_t type, const objects::Vec3& at) {
    namespace entry = records::level_object_entry;
    const recomp::StackFrame frame(ctx, spawn_entry_length);
    const uint32_t spawn_entry = frame.address(0);
    // Just the low eight bits of the type are stored: 198 fits, but 300 would become 44.
    recomp::write_u8(rdram, spawn_entry + entry::type_low, static_cast<uint8_t>(type));
    recomp::write_u8(rdram, spawn_entry + entry::type_length, spawn_entry_length);
    // Entry coordinates are 16-bit whole units cut toward zero, so 12.9 becomes 12 and -12.9
    // becomes -12.
    recomp::write_s16(rdram, spawn_entry + entry::x, static_cast<int16_t>(do_trunc_w_s(at.x)));
    recomp::write_s16(rdram, spawn_entry + entry::y, static_cast<int16_t>(do_trunc_w_s(at.y)));
    recomp::write_s16(rdram, spawn_entry + entry::z, static_cast<int16_t>(do_trunc_w_s(at.z)));
    const uint32_t made = recomp::call<uint32_t>(spawn_object, rdram, ctx, spawn_entry, spawn_listed);
    if (made != 0) {
        // The entry lives in this function's frame, so the new object must not keep a pointer to
        // it after the return.
        recomp::write_u32(rdram, made + obj::spawn_entry, 0);
    }
    return made;
}

void rotation_matrix(uint8_t* rdram, recomp_context* ctx, uint32_t matrix, int16_t yaw, int16_t pitch) {
    namespace tf = records::obj_transform;
    const recomp::StackFrame frame(ctx, tf::size);
    const uint32_t transform = frame.address(0);
    recomp::write_s16(rdram, transform + tf::y_rotation, yaw);
    recomp::write_s16(rdram, transform + tf::x_rotation, pitch);
    recomp::write_s16(rdram, transform + tf::z_rotation, 0);
    recomp::write_u16(rdram, transform + tf::flags, 0);
    recomp::write_f32(rdram, transform + tf::scale, 1.0f);
    // With zero position and unit scale the matrix only turns, so a velocity sent through it keeps
    // its length and gains no offset.
    objects::write_vec3(rdram, transform + tf::x_position, {});
    recomp::call(mtxf_from_transform, rdram, ctx, matrix, transform);
}

} // namespace game::behaviours
