// The collision record of a solid object: two sets of matrices that take world
// positions into the object's space and back. Each refresh writes the other set, so
// the set written before it keeps the previous frame's transform for the model
// collision to carry a racer along with a moving object.
#include <cstdint>

#include "object_internal.h"

using recomp::arg;

namespace {

using namespace game::objects;
namespace col = game::records::object_collision;
namespace tf = game::records::obj_transform;

constexpr uint32_t matrix_bytes = col::matrix_size;

// Writes a transform of the given angles, scale and position at `at`.
void write_transform(uint8_t* rdram, uint32_t at, int16_t yaw, int16_t pitch, int16_t roll, float scale, float x,
                     float y, float z) {
    recomp::write_s16(rdram, at + tf::y_rotation, yaw);
    recomp::write_s16(rdram, at + tf::x_rotation, pitch);
    recomp::write_s16(rdram, at + tf::z_rotation, roll);
    recomp::write_u16(rdram, at + tf::flags, 0);
    recomp::write_f32(rdram, at + tf::scale, scale);
    recomp::write_f32(rdram, at + tf::x_position, x);
    recomp::write_f32(rdram, at + tf::y_position, y);
    recomp::write_f32(rdram, at + tf::z_position, z);
}

} // namespace

// (object): collision set-up; both matrix sets end holding the present transform and
// every model of the object gets its collision faces and planes.
RECOMP_FUNC void func_80016BC4(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80016BC4", game::vram::func_80016BC4);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    recomp::write_u8(rdram, word(rdram, object + obj::collision) + col::current_set, 0);
    recomp::call(obj_collision_transform, rdram, ctx, object);
    recomp::call(obj_collision_transform, rdram, ctx, object);
    const uint32_t slots = header_u8(rdram, header_of(rdram, object), hdr::model_count);
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t instance = model_slot(rdram, object, i);
        if (instance != 0) {
            recomp::call(game::external::model_init_collision, rdram, ctx, word(rdram, instance));
        }
    }
}

// (object): the object has a collision record.
RECOMP_FUNC void obj_collision_transform(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_collision_transform", game::vram::obj_collision_transform);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const uint32_t record = word(rdram, object + obj::collision);
    const uint32_t set = 1u - recomp::read_u8(rdram, record + col::current_set);
    recomp::write_u8(rdram, record + col::current_set, static_cast<uint8_t>(set));

    const int16_t yaw = recomp::read_s16(rdram, object + tf::y_rotation);
    const int16_t pitch = recomp::read_s16(rdram, object + tf::x_rotation);
    const int16_t roll = recomp::read_s16(rdram, object + tf::z_rotation);
    const float x = recomp::read_f32(rdram, object + tf::x_position);
    const float y = recomp::read_f32(rdram, object + tf::y_position);
    const float z = recomp::read_f32(rdram, object + tf::z_position);
    const float inverse_scale =
        static_cast<float>(1.0 / static_cast<double>(recomp::read_f32(rdram, object + tf::scale)));

    const recomp::StackFrame frame(ctx, tf::size + matrix_bytes);
    const uint32_t transform = frame.address(0);
    const uint32_t scaling = frame.address(tf::size);

    // World to object: the inverse rotations and translation, then 1 / scale.
    const uint32_t to_object = record + col::world_to_object + matrix_bytes * set;
    write_transform(rdram, transform, static_cast<int16_t>(-yaw), static_cast<int16_t>(-pitch),
                    static_cast<int16_t>(-roll), 1.0f, -x, -y, -z);
    recomp::call(mtxf_from_inverse_transform, rdram, ctx, to_object, transform);
    for (uint32_t k = 0; k < 16; ++k) {
        const bool diagonal = k % 5 == 0;
        recomp::write_f32(rdram, scaling + 4 * k, diagonal ? (k == 15 ? 1.0f : inverse_scale) : 0.0f);
    }
    recomp::call(mtxf_mul, rdram, ctx, to_object, scaling, to_object);

    // Object to world: the object's own transform, its scale taken back from 1 / scale.
    const float scale = static_cast<float>(1.0 / static_cast<double>(inverse_scale));
    write_transform(rdram, transform, yaw, pitch, roll, scale, x, y, z);
    recomp::call(mtxf_from_transform, rdram, ctx, record + col::object_to_world + matrix_bytes * set, transform);

    recomp::write_u32(rdram, record + col::pushed_racer, 0);
}
