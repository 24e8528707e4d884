// What changes on an object just for its drawing: the animated textures of its 3D
// model, the digits of a door's number display, and a racer's visual tumble, added
// to its transform for one pass and taken off again.
#include <cstdint>

#include "object_internal.h"

using recomp::arg;

namespace {

using namespace game::objects;
namespace model = game::records::object_model;
namespace batch = game::records::triangle_batch;
namespace racer = game::records::racer_data;
namespace tf = game::records::obj_transform;

constexpr int32_t racer_behaviour = 1;
constexpr uint32_t door_number = 0x10;       // byte of the door's behaviour data
constexpr uint32_t door_digit_frames = 2304; // 9 frames x 256
constexpr uint8_t last_car_kind = 4;
constexpr float tumble_lift_height = 24.0f;

// Calls `visit(batch, texture header)` for each animated, textured batch of a model
// that has animated batches.
template <typename Visit> void for_animated_batches(const uint8_t* rdram, uint32_t m, Visit visit) {
    if (recomp::read_s16(rdram, m + model::animated_batches) <= 0) {
        return;
    }
    const uint32_t batches = word(rdram, m + model::batches);
    const int32_t count = recomp::read_s16(rdram, m + model::batch_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t b = batches + batch::size * static_cast<uint32_t>(i);
        const uint8_t texture = recomp::read_u8(rdram, b + batch::texture);
        if ((word(rdram, b + batch::flags) & model::flag_animated) == 0 || texture == batch::untextured) {
            continue;
        }
        visit(b, word(rdram, word(rdram, m + model::textures) + model::texture_entry_size * texture));
    }
}

void add_angle(uint8_t* rdram, uint32_t at, int32_t delta) {
    recomp::write_s16(rdram, at, static_cast<int16_t>(recomp::read_s16(rdram, at) + delta));
}

// Adds (sign 1) or takes off (sign -1) a racer's visual angle offsets.
void turn_by_offsets(uint8_t* rdram, uint32_t object, uint32_t data, int32_t sign) {
    add_angle(rdram, object + tf::y_rotation, sign * recomp::read_s16(rdram, data + racer::visual_rot_y));
    add_angle(rdram, object + tf::x_rotation, sign * recomp::read_s16(rdram, data + racer::visual_rot_x));
    add_angle(rdram, object + tf::z_rotation, sign * recomp::read_s16(rdram, data + racer::visual_rot_z));
}

void raise(uint8_t* rdram, uint32_t object, float by) {
    recomp::write_f32(rdram, object + obj::y_position, recomp::read_f32(rdram, object + obj::y_position) + by);
}

} // namespace

// (object, ticks): advances the animated textures of the model in the object's current
// slot.
RECOMP_FUNC void obj_tex_animate(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_tex_animate", game::vram::obj_tex_animate);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t ticks = arg<int32_t>(ctx, 1);
    const uint32_t m = word(rdram, model_slot(rdram, object, recomp::read_u8(rdram, object + obj::model_index)));
    const recomp::StackFrame frame(ctx, 4);
    const uint32_t position = frame.address(0);
    for_animated_batches(rdram, m, [&](uint32_t b, uint32_t texture) {
        recomp::write_s32(rdram, position, recomp::read_u8(rdram, b + batch::animation_frame) * 64);
        recomp::call(::tex_animate_texture, rdram, ctx, texture, b + batch::flags, position, ticks);
        recomp::write_u8(rdram, b + batch::animation_frame,
                         static_cast<uint8_t>(recomp::read_s32(rdram, position) / 64));
    });
}

// (ObjectModel, door object): shows the door's number; textures of more than nine
// frames show the ones digit, the others the tens digit (from 1 up). A door object
// without behaviour data leaves the frames as they are.
RECOMP_FUNC void obj_door_number(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_door_number", game::vram::obj_door_number);
    const uint32_t m = arg<uint32_t>(ctx, 0);
    const uint32_t object = arg<uint32_t>(ctx, 1);
    const uint32_t data = word(rdram, object + obj::behaviour_data);
    if (data == 0) {
        return; // a door without its record shows no number
    }
    const uint32_t number = recomp::read_u8(rdram, data + door_number);
    const uint32_t tens = number / 10, ones = number % 10;
    for_animated_batches(rdram, m, [&](uint32_t b, uint32_t texture) {
        if (recomp::read_u16(rdram, texture + game::records::texture_header::frames) > door_digit_frames) {
            recomp::write_u8(rdram, b + batch::animation_frame, static_cast<uint8_t>(4 * ones));
        } else if (tens >= 1) {
            recomp::write_u8(rdram, b + batch::animation_frame, static_cast<uint8_t>(4 * (tens - 1)));
        }
    });
}

// (object): adds a racer's visual tumble to its angles and lifts it; other objects are
// left alone.
RECOMP_FUNC void object_do_player_tumble(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("object_do_player_tumble", game::vram::object_do_player_tumble);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    if (behaviour_of(rdram, object) != racer_behaviour) {
        return;
    }
    const uint32_t data = word(rdram, object + obj::behaviour_data);
    turn_by_offsets(rdram, object, data, 1);
    float lift = 0.0f;
    if (recomp::read_u8(rdram, data + racer::vehicle_real) <= last_car_kind) {
        const int32_t roll = recomp::read_s16(rdram, data + racer::visual_rot_z);
        const int32_t pitch = recomp::read_s16(rdram, data + racer::visual_rot_x) -
                              recomp::read_s16(rdram, data + racer::visual_rot_x_target);
        const float p = recomp::call<float>(coss_f, rdram, ctx, roll) * recomp::call<float>(coss_f, rdram, ctx, pitch);
        const float q = p >= 0.0f ? p * p : 0.0f;
        lift = (1.0f - q) * tumble_lift_height + recomp::read_f32(rdram, data + racer::extra_height);
    }
    raise(rdram, object, lift);
    recomp::write_f32(rdram, game::data::tumble_lift, lift);
}

// (object): takes the tumble of the last object_do_player_tumble off a racer.
RECOMP_FUNC void object_undo_player_tumble(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("object_undo_player_tumble", game::vram::object_undo_player_tumble);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    if (behaviour_of(rdram, object) != racer_behaviour) {
        return;
    }
    turn_by_offsets(rdram, object, word(rdram, object + obj::behaviour_data), -1);
    raise(rdram, object, -recomp::read_f32(rdram, game::data::tumble_lift));
}
