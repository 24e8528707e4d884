// The collision record of a solid object: two sets of matrices that take world
// positions into the object's space and back. Each refresh writes the other set, so
// the set written before it keeps the previous frame's transform for the model
// collision to carry a racer along with a moving object.
#include <array>
#include <bit>
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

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
            recomp::call(model_init_collision, rdram, ctx, word(rdram, instance));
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

// Object-model collision: a racer's spheres against the collision meshes of the solid
// objects near it, in each object's own space. Positions go into object space with
// the object's previous transform and come back with its current one, so a moving
// object carries a racer resting on it; the contact records keep where the spheres
// ended in object space for the next frame.
namespace {

namespace ia = game::records::object_interaction;
namespace model = game::records::object_model;
namespace contact = game::records::contact_record;

constexpr uint32_t max_spheres = 4;
constexpr uint32_t candidate_capacity = 10;
constexpr int32_t max_pushes = 10;
constexpr float over_face_slack = 4.0f;
constexpr float candidate_margin = 25.0f;

uint32_t contact_table(const uint8_t* rdram) { return word(rdram, game::data::model_collision_records); }
uint32_t contact_at(const uint8_t* rdram, uint32_t i) {
    return contact_table(rdram) + game::data::contact_record_size * i;
}

struct Plane {
    float a, b, c, d;
    float distance(const Vec3& p) const { return a * p.x + b * p.y + c * p.z + d; }
};
Plane plane_at(const uint8_t* rdram, uint32_t planes, uint16_t index) {
    const uint32_t at = planes + model::plane_size * index;
    return {recomp::read_f32(rdram, at), recomp::read_f32(rdram, at + 4), recomp::read_f32(rdram, at + 8),
            recomp::read_f32(rdram, at + 12)};
}

uint32_t current_model(const uint8_t* rdram, uint32_t object) {
    return word(rdram, model_slot(rdram, object, recomp::read_u8(rdram, object + obj::model_index)));
}

// Pushes one sphere out of the mesh's faces; the number of pushes.
int32_t push_sphere(const uint8_t* rdram, uint32_t mesh, const Vec3& from, Vec3& to, float r) {
    const uint32_t faces = word(rdram, mesh + model::collision_faces);
    const uint32_t planes = word(rdram, mesh + model::collision_planes);
    const int32_t face_count = recomp::read_s16(rdram, mesh + model::face_count);
    const double front_side = recomp::read_f64(rdram, game::data::mesh_front_side);
    const double crossed = recomp::read_f64(rdram, game::data::mesh_crossed);
    const double floor = recomp::read_f64(rdram, game::data::mesh_floor);
    int32_t pushes = 0;
    for (bool pushed = true; pushed;) {
        pushed = false;
        for (int32_t f = 0; f < face_count; ++f) {
            const uint32_t face = faces + model::face_size * static_cast<uint32_t>(f);
            const Plane p = plane_at(rdram, planes, recomp::read_u16(rdram, face));
            const float d_from = p.distance(from) - r;
            const float d_to = p.distance(to) - r;
            if (!(static_cast<double>(d_from) >= front_side && static_cast<double>(d_to) < crossed)) {
                continue;
            }
            const float t = d_from == d_to ? 0.0f : d_from / (d_from - d_to);
            const Vec3 cross = from + (to - from) * t;
            bool over = true;
            for (uint32_t e = 0; e < 3; ++e) {
                over = over && plane_at(rdram, planes, recomp::read_u16(rdram, face + 2 + 2 * e)).distance(cross) <=
                                   over_face_slack;
            }
            if (!over) {
                continue;
            }
            if (static_cast<double>(p.b) > floor) {
                to.y = (r - (p.a * to.x + p.c * to.z + p.d)) / p.b;
            } else {
                to = to - Vec3{p.a, p.b, p.c} * d_to;
            }
            ++pushes;
            pushed = true;
        }
        if (pushes > max_pushes) {
            to = from;
            break;
        }
    }
    return pushes;
}

} // namespace

// (model, n, hit count address, previous x, y, z arrays, wanted x, y, z arrays, radii,
// surfaces, inverse scale) -> bit i set for each sphere pushed; the wanted arrays are
// corrected in place.
RECOMP_FUNC void func_80017A18(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80017A18", game::vram::func_80017A18);
    const uint32_t mesh = arg<uint32_t>(ctx, 0);
    const int32_t n = arg<int32_t>(ctx, 1);
    const uint32_t hit_count = arg<uint32_t>(ctx, 2);
    const uint32_t px = arg<uint32_t>(ctx, 3);
    const auto on_stack = [&](unsigned slot) { return recomp::stack_arg<uint32_t>(rdram, ctx, slot); };
    const uint32_t py = on_stack(4), pz = on_stack(5), wx = on_stack(6), wy = on_stack(7), wz = on_stack(8);
    const uint32_t radii = on_stack(9), surfaces = on_stack(10);
    const float inverse_scale = recomp::stack_arg<float>(rdram, ctx, 11);
    uint32_t mask = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t at = 4 * static_cast<uint32_t>(i);
        const Vec3 from{recomp::read_f32(rdram, px + at), recomp::read_f32(rdram, py + at),
                        recomp::read_f32(rdram, pz + at)};
        Vec3 to{recomp::read_f32(rdram, wx + at), recomp::read_f32(rdram, wy + at), recomp::read_f32(rdram, wz + at)};
        const float r = recomp::read_f32(rdram, radii + at) * inverse_scale;
        if (push_sphere(rdram, mesh, from, to, r) == 0) {
            continue;
        }
        recomp::write_f32(rdram, wx + at, to.x);
        recomp::write_f32(rdram, wy + at, to.y);
        recomp::write_f32(rdram, wz + at, to.z);
        recomp::write_u8(rdram, surfaces + static_cast<uint32_t>(i), 0);
        recomp::write_s32(rdram, hit_count, recomp::read_s32(rdram, hit_count) + 1);
        mask |= 1u << (i & 31);
    }
    recomp::set_result(ctx, mask);
}

// (racer, n, hit count address, previous, wanted, radii, surfaces) -> bit i set for
// each sphere pushed by a solid object; wanted[i] is rewritten for those spheres.
RECOMP_FUNC void collision_objectmodel(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("collision_objectmodel", game::vram::collision_objectmodel);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const int32_t n = arg<int32_t>(ctx, 1);
    const uint32_t hit_count = arg<uint32_t>(ctx, 2);
    const uint32_t previous = arg<uint32_t>(ctx, 3);
    const uint32_t wanted = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    const uint32_t radii = recomp::stack_arg<uint32_t>(rdram, ctx, 5);
    const uint32_t surfaces = recomp::stack_arg<uint32_t>(rdram, ctx, 6);
    // More spheres than the racer physics ever passes would overrun the arrays below.
    const uint32_t spheres = n < 0                                   ? 0u
                             : n > static_cast<int32_t>(max_spheres) ? max_spheres
                                                                     : static_cast<uint32_t>(n);

    // The candidates, nearest first; when more qualify the 10 nearest are kept.
    std::array<uint32_t, candidate_capacity> candidates{};
    std::array<float, candidate_capacity> distances{};
    uint32_t found = 0;
    const Vec3 at = position_of(rdram, racer);
    const uint32_t solids = word(rdram, game::data::solid_objects);
    const int32_t solid_count = recomp::read_s32(rdram, game::data::solid_object_count);
    for (int32_t i = 0; i < solid_count; ++i) {
        const uint32_t object = word(rdram, solids + 4 * static_cast<uint32_t>(i));
        const float dist = length_of(rdram, ctx, position_of(rdram, object) - at);
        const uint32_t record = word(rdram, object + obj::interaction);
        if (record != 0) {
            int32_t e = do_trunc_w_s(dist);
            if ((recomp::read_u16(rdram, record + ia::flags) & ia::flag_far_reach) != 0) {
                e >>= 3;
            }
            e = e > 255 ? 255 : e;
            if (e < recomp::read_u8(rdram, record + ia::distance)) {
                recomp::write_u8(rdram, record + ia::distance, static_cast<uint8_t>(e));
                recomp::write_u32(rdram, record + ia::nearest, racer);
            }
        }
        const float reach = recomp::read_f32(rdram, object + obj::scale) *
                            recomp::read_f32(rdram, current_model(rdram, object) + model::radius);
        if (!(dist - candidate_margin < reach)) {
            continue;
        }
        uint32_t place = found;
        while (place > 0 && distances[place - 1] > dist) {
            --place;
        }
        if (place >= candidate_capacity) {
            continue;
        }
        const uint32_t last = found < candidate_capacity ? found : candidate_capacity - 1;
        for (uint32_t k = last; k > place; --k) {
            candidates[k] = candidates[k - 1];
            distances[k] = distances[k - 1];
        }
        candidates[place] = object;
        distances[place] = dist;
        found = last + 1;
    }

    // Object-space positions: previous x, y, z then wanted x, y, z, four f32 each.
    const recomp::StackFrame frame(ctx, 6 * 4 * max_spheres);
    const auto local = [&](uint32_t array, uint32_t i) { return frame.address(16 * array + 4 * i); };
    uint32_t total = 0;
    for (uint32_t c = 0; c < found; ++c) {
        const uint32_t object = candidates[c];
        const uint32_t record = word(rdram, object + obj::collision);
        const uint32_t set = recomp::read_u8(rdram, record + col::current_set) & 1;
        const uint32_t inverse = record + col::world_to_object + matrix_bytes * (1 - set);
        const uint32_t forward = record + col::object_to_world + matrix_bytes * set;
        const auto transform = [&](uint32_t matrix, const Vec3& p, uint32_t array, uint32_t i) {
            recomp::call(mtxf_transform_point, rdram, ctx, matrix, p.x, p.y, p.z, local(array, i), local(array + 1, i),
                         local(array + 2, i));
        };
        const uint32_t kept = recomp::call<uint32_t>(func_8001790C, rdram, ctx, racer, object);
        for (uint32_t i = 0; i < spheres; ++i) {
            if (kept != 0) {
                const Vec3 p = read_vec3(rdram, kept + contact::spheres + 12 * i);
                for (uint32_t axis = 0; axis < 3; ++axis) {
                    recomp::write_f32(rdram, local(axis, i), axis == 0 ? p.x : axis == 1 ? p.y : p.z);
                }
            } else {
                transform(inverse, read_vec3(rdram, previous + 12 * i), 0, i);
            }
            transform(inverse, read_vec3(rdram, wanted + 12 * i), 3, i);
        }
        const auto inverse_scale =
            static_cast<float>(1.0 / static_cast<double>(recomp::read_f32(rdram, object + obj::scale)));
        const uint32_t mask =
            recomp::call<uint32_t>(func_80017A18, rdram, ctx, current_model(rdram, object),
                                   static_cast<int32_t>(spheres), hit_count, local(0, 0), local(1, 0), local(2, 0),
                                   local(3, 0), local(4, 0), local(5, 0), radii, surfaces, inverse_scale);
        if (mask != 0) {
            recomp::write_u32(rdram, record + col::pushed_racer, racer);
        }
        uint32_t contact_record = 0;
        if (recomp::read_u8(rdram, game::data::contact_record_lock) == 0) {
            contact_record = recomp::call<uint32_t>(func_80017978, rdram, ctx, racer, object);
        }
        for (uint32_t i = 0; i < spheres; ++i) {
            const Vec3 p{recomp::read_f32(rdram, local(3, i)), recomp::read_f32(rdram, local(4, i)),
                         recomp::read_f32(rdram, local(5, i))};
            if (contact_record != 0) {
                write_vec3(rdram, contact_record + contact::spheres + 12 * i, p);
            }
            if ((mask & (1u << i)) != 0) {
                recomp::call(mtxf_transform_point, rdram, ctx, forward, p.x, p.y, p.z, wanted + 12 * i,
                             wanted + 12 * i + 4, wanted + 12 * i + 8);
            }
        }
        total |= mask;
    }
    recomp::write_s32(rdram, hit_count, std::popcount(total & 0xFu));
    recomp::set_result(ctx, total);
}

// (racer, object) -> the in-use contact record of the pair, now freed, or 0.
RECOMP_FUNC void func_8001790C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8001790C", game::vram::func_8001790C);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const uint32_t object = arg<uint32_t>(ctx, 1);
    for (uint32_t i = 0; i < game::data::contact_record_count; ++i) {
        const uint32_t r = contact_at(rdram, i);
        if (recomp::read_s32(rdram, r + contact::frames_left) != 0 && word(rdram, r + contact::racer) == racer &&
            word(rdram, r + contact::solid) == object) {
            recomp::write_s32(rdram, r + contact::frames_left, 0);
            recomp::set_result(ctx, r);
            return;
        }
    }
    recomp::set_result(ctx, uint32_t{0});
}

// (racer, object) -> a new contact record living two frames, or 0 when all are in use.
RECOMP_FUNC void func_80017978(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80017978", game::vram::func_80017978);
    for (uint32_t i = 0; i < game::data::contact_record_count; ++i) {
        const uint32_t r = contact_at(rdram, i);
        if (recomp::read_s32(rdram, r + contact::frames_left) == 0) {
            recomp::write_s32(rdram, r + contact::frames_left, 2);
            recomp::write_u32(rdram, r + contact::racer, arg<uint32_t>(ctx, 0));
            recomp::write_u32(rdram, r + contact::solid, arg<uint32_t>(ctx, 1));
            recomp::set_result(ctx, r);
            return;
        }
    }
    recomp::set_result(ctx, uint32_t{0});
}

// (): one frame off every contact record in use.
RECOMP_FUNC void func_800179D0(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800179D0", game::vram::func_800179D0);
    (void)ctx;
    for (uint32_t i = 0; i < game::data::contact_record_count; ++i) {
        const uint32_t r = contact_at(rdram, i);
        const int32_t left = recomp::read_s32(rdram, r + contact::frames_left);
        if (left != 0) {
            recomp::write_s32(rdram, r + contact::frames_left, left - 1);
        }
    }
}
