// Moving objects: the one way to move an object by a displacement, refusing moves of
// objects that have left the level's bounding volume and keeping the object's level
// segment current as it crosses from one segment to another.
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
namespace box = game::records::segment_box;

// The level's bounds as stored (s16), in the order least x, greatest x, least y,
// greatest y, least z, greatest z.
enum Bound : uint32_t { min_x = 0, max_x = 2, min_y = 4, max_y = 6, min_z = 8, max_z = 10 };

// A bound moved by a margin, summed in double precision and rounded to f32.
float limit(const uint8_t* rdram, uint32_t level, Bound bound, double margin) {
    const double stored = recomp::read_s16(rdram, level + game::records::level_model::bounds + bound);
    return static_cast<float>(stored + margin);
}

} // namespace

// (): the next move_object skips its bounds test.
RECOMP_FUNC void ignore_bounds_check(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("ignore_bounds_check", game::vram::ignore_bounds_check);
    (void)ctx;
    recomp::write_u8(rdram, ignore_bounds_flag, 1);
}

// (object, dx, dy, dz) -> 1 when the object is out of the level's bounds (not moved,
// segment index -1), else 0.
RECOMP_FUNC void move_object(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("move_object", game::vram::move_object);
    const auto [object, dx, dy, dz] = recomp::params<uint32_t, float, float, float>(rdram, ctx);
    const float x = recomp::read_f32(rdram, object + obj::x_position);
    const float y = recomp::read_f32(rdram, object + obj::y_position);
    const float z = recomp::read_f32(rdram, object + obj::z_position);
    const float new_x = x + dx, new_y = y + dy, new_z = z + dz;

    const uint32_t level = recomp::call<uint32_t>(get_current_level_model, rdram, ctx);
    if (level == 0) {
        recomp::write_u8(rdram, ignore_bounds_flag, 0);
        set_result(ctx, 0);
        return;
    }
    const double xz = recomp::read_f64(rdram, bounds_margin_xz);
    const double up = recomp::read_f64(rdram, bounds_margin_up);
    const double down = recomp::read_f64(rdram, bounds_margin_down);
    // Only the greatest-x test looks at the new position.
    bool out = new_x > limit(rdram, level, max_x, xz) || x < limit(rdram, level, min_x, -xz) ||
               y > limit(rdram, level, max_y, up) || y < limit(rdram, level, min_y, -down) ||
               z > limit(rdram, level, max_z, xz) || z < limit(rdram, level, min_z, -xz);
    if (recomp::read_u8(rdram, ignore_bounds_flag) != 0) {
        recomp::write_u8(rdram, ignore_bounds_flag, 0);
        out = false;
    }
    if (out) {
        recomp::write_s16(rdram, object + obj::segment_index, -1);
        set_result(ctx, 1);
        return;
    }
    recomp::write_f32(rdram, object + obj::x_position, new_x);
    recomp::write_f32(rdram, object + obj::y_position, new_y);
    recomp::write_f32(rdram, object + obj::z_position, new_z);

    const int16_t segment = recomp::read_s16(rdram, object + obj::segment_index);
    const uint32_t bounds = recomp::call<uint32_t>(block_boundbox, rdram, ctx, int32_t{segment});
    // The FPU's own conversion: round to nearest, ties to even.
    const int32_t ix = do_cvt_w_s(new_x), iy = do_cvt_w_s(new_y), iz = do_cvt_w_s(new_z);
    const auto lookup = [&] {
        return recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, static_cast<float>(ix),
                                     static_cast<float>(iy), static_cast<float>(iz));
    };
    if (bounds != 0) {
        const auto at = [&](uint32_t field) { return int32_t{recomp::read_s16(rdram, bounds + field)}; };
        if (ix > at(box::x2) || ix < at(box::x1) || iy > at(box::y2) || iy < at(box::y1) || iz > at(box::z2) ||
            iz < at(box::z1)) {
            // A move into a gap between segments keeps the segment it came from.
            const int32_t found = lookup();
            if (found != -1) {
                recomp::write_s16(rdram, object + obj::segment_index, static_cast<int16_t>(found));
            }
        }
    } else {
        recomp::write_s16(rdram, object + obj::segment_index, static_cast<int16_t>(lookup()));
    }
    set_result(ctx, 0);
}
