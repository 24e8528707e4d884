// Read access to the race's three racer lists (slot, race-position and controller-port
// order, filled by the race set-up), the course distance between two racers along the
// checkpoint route, and the spectate points the finish and attract cameras cycle
// through (camera-control objects in camera-number order).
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

// The behaviour id that marks an object as a spectate point; spectate_update gathers its list by
// this value alone.
constexpr int32_t camera_point_behaviour = 10;

// (count address) -> the list; stores the racer count.
void give_list(uint8_t* rdram, recomp_context* ctx, uint32_t list) {
    // The list argument is the address of a pointer, not of the entries, so one read yields the
    // array handed back. The count goes out through the caller's address because the result
    // register is taken by the array.
    recomp::write_s32(rdram, arg<uint32_t>(ctx, 0), recomp::read_s32(rdram, racer_count));
    set_result(ctx, word(rdram, list));
}

// Entry `index` of the list, 0 outside the racers.
uint32_t list_racer(const uint8_t* rdram, uint32_t list, int32_t index) {
    const int32_t count = racers_in_race(rdram);
    // With four racers, indices 0 to 3 read an entry while -1 and 4 give 0. The inner read fetches
    // the array's address and the outer one the four-byte entry, so index 2 lies 8 bytes in.
    return count == 0 || index < 0 || index >= count
               ? 0u
               : word(rdram, word(rdram, list) + 4 * static_cast<uint32_t>(index));
}

// Does no range check: callers keep the index below spectate_count, since later words may be left
// over from an earlier list.
uint32_t spectate_entry(const uint8_t* rdram, int32_t index) {
    return word(rdram, word(rdram, spectate_objects) + 4 * static_cast<uint32_t>(index));
}

// Left squared because spectate_nearest merely compares the values, and squaring keeps their order
// without a square root.
float squared_distance(const uint8_t* rdram, uint32_t a, uint32_t b) {
    const Vec3 d = read_vec3(rdram, a + obj::x_position) - read_vec3(rdram, b + obj::x_position);
    return d.dot(d);
}

} // namespace

RECOMP_FUNC void get_racer_objects_by_port(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_racer_objects_by_port", game::vram::get_racer_objects_by_port);
    give_list(rdram, ctx, racers_by_port);
}

RECOMP_FUNC void get_racer_objects_by_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_racer_objects_by_position", game::vram::get_racer_objects_by_position);
    give_list(rdram, ctx, racers_by_position);
}

RECOMP_FUNC void get_racer_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_racer_object", game::vram::get_racer_object);
    set_result(ctx, list_racer(rdram, racers_by_slot, arg<int32_t>(ctx, 0)));
}

RECOMP_FUNC void get_racer_object_by_port(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_racer_object_by_port", game::vram::get_racer_object_by_port);
    set_result(ctx, list_racer(rdram, racers_by_port, arg<int32_t>(ctx, 0)));
}

// (racer data a, racer data b) -> f0: the course from a to b, positive when b is
// ahead.
RECOMP_FUNC void racer_calc_distance_to_opponent(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_calc_distance_to_opponent", game::vram::racer_calc_distance_to_opponent);
    uint32_t behind = arg<uint32_t>(ctx, 0), ahead = arg<uint32_t>(ctx, 1);
    const int32_t count = main_count(rdram);
    // Without checkpoints there is no route to measure, and the walk below would have no node to
    // start from.
    if (count <= 0) {
        set_result(ctx, 0.0f);
        return;
    }
    // The walk runs forward along the route, so it has to start from the racer with fewer
    // checkpoints passed. The swap is remembered and undone as a sign on the result. Equal counts
    // are not swapped: the loop then adds nothing and the two fractions alone decide, which can
    // come out negative.
    const bool exchanged = recomp::read_s16(rdram, ahead + rd::checkpoints_passed) <
                           recomp::read_s16(rdram, behind + rd::checkpoints_passed);
    if (exchanged) {
        std::swap(behind, ahead);
    }
    float total = 0.0f;
    int32_t n = recomp::read_s8(rdram, behind + rd::next_checkpoint);
    const int32_t to = recomp::read_s16(rdram, ahead + rd::checkpoints_passed);
    for (int32_t passed = recomp::read_s16(rdram, behind + rd::checkpoints_passed); passed < to; ++passed) {
        // Walks from the rear racer's next checkpoint, adding one node's distance for each
        // checkpoint it lacks. Passed counts keep growing over the laps while node numbers restart
        // at 0, hence the wrap on n but not on passed.
        total += recomp::read_f32(rdram, node_at(rdram, n) + node::distance);
        if (++n >= count) {
            n = 0;
        }
    }
    // The fraction is the share of the current segment still to run, so it adds for the rear racer
    // and subtracts for the front one. Example: two nodes of 100 and 200 between them, the rear
    // racer with 0.5 of 80 left and the front one with 0.25 of 200 left, give 300 + 40 - 50 = 290,
    // or -290 after a swap.
    total += recomp::read_f32(rdram, behind + rd::checkpoint_fraction) *
             segment_length_before(rdram, recomp::read_s8(rdram, behind + rd::next_checkpoint));
    total -= recomp::read_f32(rdram, ahead + rd::checkpoint_fraction) *
             segment_length_before(rdram, recomp::read_s8(rdram, ahead + rd::next_checkpoint));
    set_result(ctx, exchanged ? -total : total);
}

// (racer data, place offset, distance address) -> the racer `offset` places ahead
// (negative: behind), or 0 with the distance left alone.
RECOMP_FUNC void racer_find_nearest_opponent_relative(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("racer_find_nearest_opponent_relative",
                                       game::vram::racer_find_nearest_opponent_relative);
    const uint32_t racer = arg<uint32_t>(ctx, 0);
    const int32_t offset = arg<int32_t>(ctx, 1);
    const uint32_t distance = arg<uint32_t>(ctx, 2);
    // Race positions count from 1 and the list from 0. From third place, offset 1 gives index 1,
    // the second-placed racer; offset -1 gives index 3, the fourth; offset 0 gives the racer
    // itself.
    const int32_t i = recomp::read_s16(rdram, racer + rd::race_position) - offset - 1;
    const uint32_t other =
        i < 0 || i >= racers_in_race(rdram) ? 0u : word(rdram, word(rdram, racers_by_position) + 4 * uint32_t(i));
    if (other == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    // The distance is measured from this racer to the other one, so it comes out positive for an
    // opponent further along the route.
    const float d = recomp::call<float>(racer_calc_distance_to_opponent, rdram, ctx, racer,
                                        word(rdram, other + obj::behaviour_data));
    recomp::write_f32(rdram, distance, d);
    set_result(ctx, other);
}

RECOMP_FUNC void spectate_update(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("spectate_update", game::vram::spectate_update);
    const uint32_t points = word(rdram, spectate_objects);
    int32_t count = 0;
    for (int32_t i = 0; i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        // Particles are ruled out first, so their behaviour is not read. Once the list holds
        // max_spectate_points, further camera points are left out, in object-list order and before
        // any sorting.
        if (!is_particle(rdram, object) && behaviour_of(rdram, object) == camera_point_behaviour &&
            count < max_spectate_points) {
            recomp::write_u32(rdram, points + 4 * static_cast<uint32_t>(count++), object);
        }
    }
    recomp::write_s32(rdram, spectate_count, count);
    // Bubble passes by camera number; equal numbers stay in list order.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (int32_t i = 0; i + 1 < count; ++i) {
            const uint32_t a = spectate_entry(rdram, i), b = spectate_entry(rdram, i + 1);
            if (recomp::read_s32(rdram, a + obj::related) > recomp::read_s32(rdram, b + obj::related)) {
                recomp::write_u32(rdram, points + 4 * static_cast<uint32_t>(i), b);
                recomp::write_u32(rdram, points + 4 * static_cast<uint32_t>(i + 1), a);
                exchanged = true;
            }
        }
    }
}

RECOMP_FUNC void spectate_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("spectate_object", game::vram::spectate_object);
    const int32_t index = arg<int32_t>(ctx, 0);
    // A negative index or one at or past the count gives 0, so a caller can detect the end of the
    // points.
    const bool inside = index >= 0 && index < recomp::read_s32(rdram, spectate_count);
    set_result(ctx, inside ? spectate_entry(rdram, index) : uint32_t{0});
}

// (object, index address) -> the nearest of the current point and its two
// neighbours; a tie keeps the current point.
RECOMP_FUNC void spectate_nearest(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("spectate_nearest", game::vram::spectate_nearest);
    const uint32_t object = arg<uint32_t>(ctx, 0), index = arg<uint32_t>(ctx, 1);
    const int32_t count = recomp::read_s32(rdram, spectate_count);
    if (count == 0) {
        set_result(ctx, uint32_t{0});
        return;
    }
    // The stored index must already be within the list, as it is used as it stands. Both
    // neighbours wrap: with five points, index 4 has neighbours 0 and 3, and index 0 has 1 and 4.
    // A single point is its own neighbour on both sides.
    const int32_t c = recomp::read_s32(rdram, index);
    const int32_t next = c + 1 >= count ? 0 : c + 1;
    const int32_t previous = c - 1 < 0 ? count - 1 : c - 1;
    uint32_t chosen = spectate_entry(rdram, c);
    float nearest = squared_distance(rdram, object, chosen);
    for (const int32_t candidate : {next, previous}) {
        const uint32_t point = spectate_entry(rdram, candidate);
        const float d = squared_distance(rdram, object, point);
        // The index moves by at most one point per call and is written just when a neighbour is
        // strictly nearer. The next point is tried first, so it also wins a tie with the previous
        // one.
        if (d < nearest) {
            nearest = d;
            chosen = point;
            recomp::write_s32(rdram, index, candidate);
        }
    }
    set_result(ctx, chosen);
}
