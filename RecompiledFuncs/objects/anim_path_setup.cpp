// Puts a sequence's actor where its path says it is, without advancing it: on the
// current segment at the current fraction, with the scale and orientation the
// playback would give it. A node's initialisation calls it; a result of 1 tells the
// node that its sequence still lacks an actor.
#include <cstdint>

#include "anim_path_internal.h"
#include "recomp/mips.h"

using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s8;
using recomp::read_u32;

namespace {

using namespace game::objects;
using namespace game::data;
namespace node = game::records::anim_node;
namespace st = game::records::anim_actor_state;
namespace tf = game::records::obj_transform;

} // namespace

// (sequence id) -> 1 when nothing was placed, 0 after placing the actor.
RECOMP_FUNC void func_80021600(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80021600", game::vram::func_80021600);
    const int32_t sequence = recomp::arg<int32_t>(ctx, 0);
    // The result starts at 1 so that each early return below reports "nothing placed"; it becomes
    // 0 only on the last line, once the actor has its position, scale and orientation.
    recomp::set_result(ctx, 1);
    if (read_s16(rdram, cutscene_id_value) < 0) {
        return;
    }
    const anim::Range r = anim::sequence_range(rdram, sequence);
    // A path needs two nodes to have a segment, and a negative first index is the Range default
    // for a sequence without nodes.
    if (r.first < 0 || r.count < 2) {
        return;
    }
    const uint32_t first = anim::path_node(rdram, r, 0);
    const uint32_t actor = read_u32(rdram, first + node::actor);
    if (actor == 0) {
        return;
    }
    const uint32_t s = read_u32(rdram, actor + obj::behaviour_data);
    const float inverse_scale = anim::inverse_header_scale(rdram, first);

    // The window takes 4 * 5 * 7 = 140 bytes, and the 16 bytes behind it, from offset 140, receive
    // the slopes.
    const recomp::StackFrame frame(ctx, anim::window_size + 16);
    const uint32_t window = frame.address(), derivative = frame.address(anim::window_size);
    anim::build_window(rdram, ctx, window, r, read_s16(rdram, s + st::segment),
                       read_s8(rdram, s + st::camera_viewport));
    const auto arr = [window](anim::Quantity q) { return anim::window_array(window, q); };
    const float t = read_f32(rdram, s + st::path_t);
    const bool linear = read_s8(rdram, s + st::linear_path) != 0;

    // move_object takes a displacement, so each axis is target minus current position: path 120,
    // actor at 100, gives 20. The quantities x, y, z are 0, 1, 2, so c picks both the window array
    // and the position field.
    float d[3];
    for (uint32_t c = 0; c < 3; ++c) {
        d[c] = anim::path_value(rdram, ctx, arr(static_cast<anim::Quantity>(c)), 0, t, linear) -
               read_f32(rdram, actor + tf::x_position + 4 * c);
    }
    recomp::call(move_object, rdram, ctx, actor, d[0], d[1], d[2]);
    // The scale goes through the Catmull-Rom routine even on a linear path. Spline 2.0, node
    // header scale 0.5 (inverse 2.0) and actor header scale 0.25 give 1.0.
    recomp::write_f32(rdram, actor + tf::scale,
                      recomp::call<float>(catmull_rom_interpolation, rdram, ctx, arr(anim::scale), 0, t) *
                          inverse_scale * read_f32(rdram, read_u32(rdram, actor + obj::header) + hdr::scale));

    switch (recomp::read_u8(rdram, s + st::rotation_mode)) {
    case 1:
        break;
    case 2: {
        float slope[3];
        for (uint32_t c = 0; c < 3; ++c) {
            // Only the slope matters here, so the returned value is dropped. It is read back at
            // once because the next axis reuses the same slot.
            recomp::call<float>(linear ? lerp_and_get_derivative : cubic_spline_interpolation, rdram, ctx,
                                arr(static_cast<anim::Quantity>(c)), 0, t, derivative);
            slope[c] = read_f32(rdram, derivative);
        }
        anim::face_along(rdram, ctx, actor, slope[0], slope[1], slope[2]);
        break;
    }
    case 3:
        anim::face_actor(rdram, ctx, actor, read_s8(rdram, s + st::face_sequence));
        break;
    default:
        // Unwrapping must come before the evaluation. Halfway on a line from 28672 to -28672 would
        // be 0, facing the opposite way; unwrapped, the second angle is 36864 and the midpoint
        // 32768, which is -32768 as s16.
        anim::unwrap_angles(rdram, window);
        for (const auto& [q, angle] :
             {std::pair{anim::angle_y, tf::y_rotation}, std::pair{anim::angle_x, tf::x_rotation},
              std::pair{anim::angle_z, tf::z_rotation}}) {
            recomp::write_s16(rdram, actor + angle,
                              static_cast<int16_t>(do_trunc_w_s(anim::path_value(rdram, ctx, arr(q), 0, t, linear))));
        }
        break;
    }
    recomp::set_result(ctx, 0);
}
