// The spectator camera: follows the leading racer from the level's spectate points,
// cutting when the spectate point changes and blending over 180 ticks when the
// followed racer changes at the same point. With no racer to follow the spectate
// indices are still kept up to date and the camera and its state are left alone.
// Game thread only.
#include <cmath>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

using recomp::arg;

namespace {

using namespace game::data;
namespace obj = game::records::object;
namespace cam = game::records::camera;
namespace racer = game::records::racer_data;

// The blend is counted down by the update rate, so at a rate of 2 it lasts 90 updates.
constexpr int32_t blend_ticks = 180;
constexpr float blend_divisor = 16.0f;

uint32_t word(const uint8_t* rdram, uint32_t address) { return recomp::read_u32(rdram, address); }
// Gives the address of the object's behaviour data, where the racer fields are read; the object
// must not be 0.
uint32_t data_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::behaviour_data); }

} // namespace

// (update rate)
RECOMP_FUNC void ttcam_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ttcam_update", game::vram::ttcam_update);
    const int32_t rate = arg<int32_t>(ctx, 0);
    const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera_no_cutscenes, rdram, ctx);
    // Scratch space on the game stack, because the callees return their results through game
    // addresses: the racer count in the first word, the spectate index in the second.
    const recomp::StackFrame frame(ctx, 8);
    const uint32_t count_out = frame.address(), index_io = frame.address(4);
    const uint32_t racers = recomp::call<uint32_t>(get_racer_objects, rdram, ctx, count_out);
    const int32_t count = recomp::read_s32(rdram, count_out);
    uint32_t regular = 0, fallback = 0;
    // One pass does two jobs: it refreshes the spectate index of each racer present and picks the
    // one to follow.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t r = word(rdram, racers + 4 * static_cast<uint32_t>(i));
        if (r == 0) {
            continue;
        }
        const uint32_t d = data_of(rdram, r);
        // The index is stored as a signed byte but passed in and out as a full word, so it is
        // widened before the call and narrowed after it.
        recomp::write_s32(rdram, index_io, recomp::read_s8(rdram, d + racer::spectate_index));
        recomp::call(spectate_nearest, rdram, ctx, r, index_io);
        recomp::write_u8(rdram, d + racer::spectate_index, static_cast<uint8_t>(recomp::read_s32(rdram, index_io)));
        // Among unfinished racers the lowest display position wins, and the strict compare keeps
        // the earlier one on a tie. Positions 3, 1 and 2 select the second racer.
        if (recomp::read_s8(rdram, d + racer::finished) == 0) {
            if (regular == 0 || recomp::read_s16(rdram, d + racer::display_position) <
                                    recomp::read_s16(rdram, data_of(rdram, regular) + racer::display_position)) {
                regular = r;
            }
        } else if (recomp::read_s16(rdram, d + racer::finish_position) == 1) {
            fallback = r;
        }
    }
    // The racer that finished first is followed only when no unfinished one is left.
    const uint32_t followed = regular != 0 ? regular : fallback;
    if (followed == 0) {
        return;
    }
    const uint32_t d = data_of(rdram, followed);
    const int32_t point_index = recomp::read_s8(rdram, d + racer::spectate_index);
    const uint32_t point = recomp::call<uint32_t>(spectate_object, rdram, ctx, point_index);
    // ttcam_point still holds the point of the last completed update, which is what tells a cut
    // from a change of racer at the same point.
    if (point_index == recomp::read_s32(rdram, ttcam_point)) {
        const int32_t player = recomp::read_s16(rdram, d + racer::player_index);
        if (player != recomp::read_s32(rdram, ttcam_player)) {
            recomp::write_s32(rdram, ttcam_blend, blend_ticks);
            recomp::write_s32(rdram, ttcam_player, player);
        }
    } else {
        recomp::write_s32(rdram, ttcam_blend, 0);
    }
    // Leaves before ttcam_point is written, so the next update compares against the old point
    // again.
    if (point == 0) {
        return;
    }
    const float px = recomp::read_f32(rdram, point + obj::x_position);
    const float py = recomp::read_f32(rdram, point + obj::y_position);
    const float pz = recomp::read_f32(rdram, point + obj::z_position);
    // The position jumps straight to the spectate point in every case; only yaw and pitch are ever
    // blended.
    recomp::write_f32(rdram, camera + cam::x, px);
    recomp::write_f32(rdram, camera + cam::y, py);
    recomp::write_f32(rdram, camera + cam::z, pz);
    const float dx = px - recomp::read_f32(rdram, followed + obj::x_position);
    const float dy = py - recomp::read_f32(rdram, followed + obj::y_position);
    const float dz = pz - recomp::read_f32(rdram, followed + obj::z_position);
    // Horizontal distance only, as the height difference goes into the pitch separately. With dx
    // 300 and dz 400 it is 500.
    const float dist = recomp::call<float>(sqrtf_recomp, rdram, ctx, dx * dx + dz * dz);
    // The deltas run from the racer to the camera, and the yaw is taken as 0x8000, half the 16-bit
    // angle range, minus their angle.
    const int32_t target_yaw =
        mips::sub32(0x8000, recomp::call<int32_t>(atan2s, rdram, ctx, do_trunc_w_s(dx), do_trunc_w_s(dz)));
    const int32_t target_pitch = recomp::call<int32_t>(atan2s, rdram, ctx, do_trunc_w_s(dy), do_trunc_w_s(dist));
    int32_t blend = recomp::read_s32(rdram, ttcam_blend);
    if (blend == 0) {
        recomp::write_s16(rdram, camera + cam::yaw, static_cast<int16_t>(target_yaw));
        recomp::write_s16(rdram, camera + cam::pitch, static_cast<int16_t>(target_pitch));
    } else {
        // The divisor shrinks with the ticks left, 16 at 180 and 8 at 90, so each step covers a
        // growing share of the remaining turn. The literal 180 must match blend_ticks for it to
        // start at 16.
        const float divisor = (static_cast<float>(blend) / 180.0f) * blend_divisor;
        const auto turn = [&](uint32_t field, int32_t target) {
            const int32_t current = recomp::read_s16(rdram, camera + field);
            // Narrowing to 16 bits picks the shorter way round. From 32000 to -32000 the raw
            // difference is -64000, which wraps to 1536; with divisor 16 the step is 96 and the
            // angle becomes 32096.
            const auto delta = static_cast<int16_t>(target - current);
            recomp::write_s16(rdram, camera + field,
                              static_cast<int16_t>(current + do_trunc_w_s(static_cast<float>(delta) / divisor)));
        };
        turn(cam::yaw, target_yaw);
        turn(cam::pitch, target_pitch);
        blend -= rate;
        // Clamped at 0 because a negative count would still take the blending branch, and its
        // negative divisor would turn the camera away from the target.
        recomp::write_s32(rdram, ttcam_blend, blend < 0 ? 0 : blend);
    }
    recomp::write_s16(rdram, camera + cam::roll, 0);
    // The lookup uses the camera's x and z but the racer's rear_y as the height, which decides
    // between segments whose boxes overlap in x and z. A miss stores -1.
    recomp::write_s16(rdram, camera + cam::segment,
                      static_cast<int16_t>(recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, px,
                                                                 recomp::read_f32(rdram, d + racer::rear_y), pz)));
    // Written last, since the cut test above needs the previous value.
    recomp::write_s32(rdram, ttcam_point, point_index);
}
