// Putting a racer back at the start of the course: beside the last gate of the
// checkpoint route, facing along it, or at the level's racer setup point where the
// level has no gates; its speeds, progress and camera history are reset with it.
#include <algorithm>
#include <cstdint>

#include "object_internal.h"
#include "recompiled_funcs/race_progress.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
using namespace game::race_progress;
namespace node = game::records::checkpoint_node;
namespace rd = game::records::racer_data;
namespace cam = game::records::camera;
namespace inter = game::records::object_interaction;

constexpr int32_t setup_point_behaviour = 11;
// Sideways distance from the gate's centre, applied along the horizontal perpendicular of its
// normal.
constexpr float gate_side_offset = 35.0f;
constexpr float contact_point_lift = 15.0f;

} // namespace

// (object, racer data) -> the node the racer was placed beside, or 0 without gates.
RECOMP_FUNC void func_800230D0(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800230D0", game::vram::func_800230D0);
    const uint32_t object = arg<uint32_t>(ctx, 0), racer = arg<uint32_t>(ctx, 1);
    const int32_t count = main_count(rdram);
    // Position, segment and heading start as the racer's current ones, so a level with neither
    // gates nor a matching setup point still reaches the writes below with usable values.
    Vec3 p = read_vec3(rdram, object + obj::x_position);
    int16_t segment = recomp::read_s16(rdram, object + obj::segment_index);
    int16_t heading = recomp::read_s16(rdram, racer + rd::heading);
    uint32_t gate = 0;
    if (count != 0) {
        gate = node_at(rdram, count - 1);
        const Vec3 at = read_vec3(rdram, gate + node::x);
        const float nx = recomp::read_f32(rdram, gate + node::normal_x);
        // The normal is three consecutive floats, so + 8 skips y and reads z.
        const float nz = recomp::read_f32(rdram, gate + node::normal_x + 8);
        // (-nz, nx) is the normal turned a quarter in the ground plane. A normal of (0, 1) puts
        // the racer at x - 35, and one of (1, 0) at z + 35.
        p = {at.x - gate_side_offset * nz, at.y, at.z + gate_side_offset * nx};
        // Looked up for the shifted point rather than the gate's centre, because the ground search
        // below looks only in this segment.
        segment = static_cast<int16_t>(
            recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, p.x, p.y, p.z));
        heading = static_cast<int16_t>(recomp::call<uint32_t>(arctan2_f, rdram, ctx, nx, nz));
    } else {
        // The last setup point of the first parameter 0 gives the position, and its
        // own yaw the heading; without one the racer keeps both.
        for (int32_t i = 0; i < list_count(rdram); ++i) {
            // The particle test comes first so that behaviour and parameter are read only from
            // entries that aren't particles.
            const uint32_t point = list_entry(rdram, i);
            if (!is_particle(rdram, point) && behaviour_of(rdram, point) == setup_point_behaviour &&
                recomp::read_s32(rdram, point + obj::related) == 0) {
                p = read_vec3(rdram, point + obj::x_position);
                segment = recomp::read_s16(rdram, point + obj::segment_index);
                heading = recomp::read_s16(rdram, point + obj::trans);
            }
        }
    }
    {
        // The buffer for the heights lies on the game's stack, with one float per triangle of the
        // segment and a spare word: 200 triangles take 804 bytes.
        const int32_t capacity = segment_triangles(rdram, segment);
        const recomp::StackFrame frame(ctx, 4 * static_cast<uint32_t>(capacity) + 4);
        const int32_t found = recomp::call<int32_t>(collision_get_y, rdram, ctx, static_cast<int32_t>(segment), p.x,
                                                    p.z, frame.address());
        // The last height found becomes the ground: with 3 found it is read at offset 8. With
        // none, y keeps the gate's or setup point's value.
        if (found != 0) {
            p.y = recomp::read_f32(rdram, frame.address(4 * static_cast<uint32_t>(found - 1)));
        }
    }
    // All positions are written after the ground search, so object, spawn point, contact points,
    // interaction and camera share the same corrected height.
    write_vec3(rdram, object + obj::x_position, p);
    recomp::write_s16(rdram, object + obj::segment_index, segment);
    write_vec3(rdram, racer + rd::spawn_x, p);
    recomp::write_s16(rdram, racer + rd::heading, heading);
    recomp::write_s8(rdram, racer + rd::next_checkpoint, 0);
    // Progress is counted as if the racer had just begun its lap, in keeping with next_checkpoint
    // 0: lap 2 of a route with 12 gates gives 24. Without gates it is 0.
    recomp::write_s16(rdram, racer + rd::checkpoints_passed,
                      static_cast<int16_t>(recomp::read_s8(rdram, racer + rd::lap) * count));
    recomp::write_s16(rdram, object + obj::trans, heading);
    // The four contact points collapse onto one spot 15 units above the racer, so none keeps a
    // position from before the move.
    for (const uint32_t point : {rd::contact_point_a, rd::contact_point_b, rd::contact_point_c, rd::contact_point_d}) {
        write_vec3(rdram, racer + point, {p.x, p.y + contact_point_lift, p.z});
    }
    // Not every object has an interaction record, hence the null test.
    if (const uint32_t interaction = word(rdram, object + obj::interaction); interaction != 0) {
        write_vec3(rdram, interaction + inter::x, p);
    }
    recomp::write_f32(rdram, racer + rd::forward_speed, 0.0f);
    recomp::write_f32(rdram, racer + rd::side_speed, 0.0f);
    recomp::write_f32(rdram, object + obj::x_velocity, 0.0f);
    recomp::write_f32(rdram, object + obj::z_velocity, 0.0f);
    // Ends any temporary change of vehicle by going back to the real one.
    recomp::write_s8(rdram, racer + rd::vehicle, recomp::read_s8(rdram, racer + rd::vehicle_real));
    const int16_t player = recomp::read_s16(rdram, racer + rd::player_index);
    // A player index of -1 marks a racer without a camera of its own. For the others the camera
    // must be made active first, since the getter takes no index. It remains the active one
    // afterwards.
    if (player != -1) {
        recomp::call(set_active_camera, rdram, ctx, static_cast<int32_t>(player));
        const uint32_t camera = recomp::call<uint32_t>(cam_get_active_camera_no_cutscenes, rdram, ctx);
        write_vec3(rdram, camera + cam::x, p);
    }
    set_result(ctx, gate);
}
