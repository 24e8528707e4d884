// The flying carpet: the plane driver with the carpet's physics kind, which has no
// speed-dependent gravity and no nose tilt, keeps reverse thrust at any speed and no
// least throttle in the air. A carpet that carries a rider (the hub guide in a hub
// challenge) places it on the carpet after each flight step.
#include <cstdint>

#include "recompiled_funcs/external_calls.h"
#include "vehicle_internal.h"

using recomp::arg;

namespace {

using namespace game::racers;
namespace ob = game::records::object;
namespace tr = game::records::obj_transform;
namespace ia = game::records::object_interaction;
using recomp::read_s16, recomp::read_s8, recomp::read_u32, recomp::write_s16, recomp::write_s8, recomp::write_u16;

constexpr int8_t carpet_physics = 10;

} // namespace

// (rate, f32 scaled rate as raw bits, object, racer data).
RECOMP_FUNC void update_carpet(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_carpet", game::vram::update_carpet);
    const int32_t rate = arg<int32_t>(ctx, 0);
    const float ratef = arg<float>(ctx, 1);
    const uint32_t object = arg<uint32_t>(ctx, 2);
    const uint32_t racer = arg<uint32_t>(ctx, 3);
    if (read_u32(rdram, racer + rd::engine_sound) != 0) {
        recomp::call(racer_sound_free, rdram, ctx, object);
    }
    if (recomp::call<int32_t>(is_dav_challenge, rdram, ctx) != 0 &&
        read_s8(rdram, racer + rd::vehicle) == carpet_physics) {
        if (const uint32_t interaction = read_u32(rdram, object + ob::interaction); interaction != 0) {
            write_u16(rdram, interaction + ia::flags, 0);
        }
    }
    const int16_t frame = read_s16(rdram, object + ob::animation_frame);
    write_s8(rdram, racer + rd::vehicle, carpet_physics);
    recomp::call(func_80049794, rdram, ctx, rate, ratef, object, racer);
    write_s8(rdram, racer + rd::vehicle, read_s8(rdram, racer + rd::vehicle_real));
    write_s8(rdram, object + ob::animation_index, 0);
    const uint32_t rider = read_u32(rdram, racer + rd::ai_target_node);
    if (read_s8(rdram, racer + rd::vehicle) != carpet_physics || rider == 0) {
        return;
    }
    for (const uint32_t field : {tr::x_position, tr::y_position, tr::z_position}) {
        recomp::write_f32(rdram, rider + field, recomp::read_f32(rdram, object + field));
    }
    write_s16(rdram, rider + ob::segment_index, read_s16(rdram, object + ob::segment_index));
    for (const uint32_t field : {tr::y_rotation, tr::x_rotation, tr::z_rotation}) {
        write_s16(rdram, rider + field, read_s16(rdram, object + field));
    }
    write_s8(rdram, object + ob::animation_index, 0);
    write_s16(rdram, object + ob::animation_frame, static_cast<int16_t>(frame + rate));
    recomp::call(func_80061C0C, rdram, ctx, object);
}
