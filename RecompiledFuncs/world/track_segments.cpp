// Segment queries: which segment holds a point, whether a position is still near a
// segment, which segments a point or a box may touch, and the segment and box
// records by index. Membership is decided on the 16-bit bounding boxes alone; each
// query has its own margin and its own strict or inclusive compares.
//
// The list queries have no capacity of their own: callers give room for one s32 per
// segment of the model.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "track_internal.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::track;

struct Box {
    int32_t x1, y1, z1, x2, y2, z2;
};

Box read_box(const uint8_t* rdram, uint32_t address) {
    return {recomp::read_s16(rdram, address + box::x1), recomp::read_s16(rdram, address + box::y1),
            recomp::read_s16(rdram, address + box::z1), recomp::read_s16(rdram, address + box::x2),
            recomp::read_s16(rdram, address + box::y2), recomp::read_s16(rdram, address + box::z2)};
}

int32_t truncate(float v) { return do_trunc_w_s(v); }

} // namespace

// (x, y, z) -> the segment whose box holds the point strictly in x and z with the
// nearest vertical centre (lowest index on ties), or -1.
RECOMP_FUNC void get_level_segment_index_from_position(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_level_segment_index_from_position",
                                       game::vram::get_level_segment_index_from_position);
    const auto [fx, fy, fz] = recomp::params<float, float, float>(rdram, ctx);
    const uint32_t model = current_model(rdram);
    if (model == 0) {
        set_result(ctx, -1);
        return;
    }
    const int32_t x = truncate(fx), y = truncate(fy), z = truncate(fz);
    int32_t best = 1000000;
    int32_t result = -1;
    const int32_t count = segment_count(rdram, model);
    for (int32_t i = 0; i < count; ++i) {
        const Box b = read_box(rdram, box_at(rdram, model, i));
        if (b.x1 < x && x < b.x2 && b.z1 < z && z < b.z2) {
            const int32_t centre = mips::sra32(b.y1 + b.y2, 1);
            const int32_t diff = mips::sub32(y, centre);
            const int32_t distance = diff < 0 ? mips::neg32(diff) : diff;
            if (distance < best) {
                best = distance;
                result = i;
            }
        }
    }
    set_result(ctx, result);
}

// (ObjTransform, segment) -> 1 when the position lies within 25 units of the box.
RECOMP_FUNC void check_if_inside_segment(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("check_if_inside_segment", game::vram::check_if_inside_segment);
    constexpr int32_t margin = 25;
    const uint32_t position = arg<uint32_t>(ctx, 0);
    const int32_t segment = arg<int32_t>(ctx, 1);
    const uint32_t model = current_model(rdram);
    if (segment < 0 || segment >= segment_count(rdram, model)) {
        set_result(ctx, 0);
        return;
    }
    const Box b = read_box(rdram, box_at(rdram, model, segment));
    const int32_t x = truncate(recomp::read_f32(rdram, position + 0x0C));
    const int32_t y = truncate(recomp::read_f32(rdram, position + 0x10));
    const int32_t z = truncate(recomp::read_f32(rdram, position + 0x14));
    const bool inside = x < b.x2 + margin && b.x1 - margin < x && z < b.z2 + margin && b.z1 - margin < z &&
                        y < b.y2 + margin && b.y1 - margin < y;
    set_result(ctx, inside ? 1 : 0);
}

// (x, z, list) -> the number of segments listed whose box lies within 4 units of the
// point in x and z.
RECOMP_FUNC void get_inside_segment_count_xz(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_inside_segment_count_xz", game::vram::get_inside_segment_count_xz);
    constexpr int32_t margin = 4;
    const int32_t x = arg<int32_t>(ctx, 0);
    const int32_t z = arg<int32_t>(ctx, 1);
    const uint32_t list = arg<uint32_t>(ctx, 2);
    const uint32_t model = current_model(rdram);
    const int32_t count = segment_count(rdram, model);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Box b = read_box(rdram, box_at(rdram, model, i));
        if (x < b.x2 + margin && b.x1 - margin < x && z < b.z2 + margin && b.z1 - margin < z) {
            recomp::write_s32(rdram, list + 4 * static_cast<uint32_t>(n++), i);
        }
    }
    set_result(ctx, n);
}

// (list, min x, y, z, max x, y, z as s16) -> the number of segments listed whose box
// meets the query box grown by 4 (grown bounds wrap at 16 bits).
RECOMP_FUNC void get_inside_segment_count_xyz(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_inside_segment_count_xyz", game::vram::get_inside_segment_count_xyz);
    const auto [list, min_x, min_y, min_z, max_x, max_y, max_z] =
        recomp::params<uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    const auto grown = [](int32_t v, int32_t by) { return static_cast<int32_t>(static_cast<int16_t>(v + by)); };
    const int32_t lx = grown(min_x, -4), ly = grown(min_y, -4), lz = grown(min_z, -4);
    const int32_t hx = grown(max_x, 4), hy = grown(max_y, 4), hz = grown(max_z, 4);
    const uint32_t model = current_model(rdram);
    const int32_t count = segment_count(rdram, model);
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Box b = read_box(rdram, box_at(rdram, model, i));
        if (b.x2 >= lx && b.x1 <= hx && b.z2 >= lz && b.z1 <= hz && b.y2 >= ly && b.y1 <= hy) {
            recomp::write_s32(rdram, list + 4 * static_cast<uint32_t>(n++), i);
        }
    }
    set_result(ctx, n);
}

// (segment) -> the LevelSegment address, or 0 out of range.
RECOMP_FUNC void block_get(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("block_get", game::vram::block_get);
    const int32_t segment = arg<int32_t>(ctx, 0);
    const uint32_t model = current_model(rdram);
    set_result(ctx, segment < 0 || segment >= segment_count(rdram, model) ? 0u : segment_at(rdram, model, segment));
}

// (segment) -> the SegmentBoundBox address, or 0 out of range.
RECOMP_FUNC void block_boundbox(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("block_boundbox", game::vram::block_boundbox);
    const int32_t segment = arg<int32_t>(ctx, 0);
    const uint32_t model = current_model(rdram);
    set_result(ctx, segment < 0 || segment >= segment_count(rdram, model) ? 0u : box_at(rdram, model, segment));
}
