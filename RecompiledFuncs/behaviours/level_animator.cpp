// The level-model animator (behaviour 4): an invisible object inside a level segment
// that makes one batch of the segment's triangles flow (running water, lava, belts) by
// shifting their texture coordinates every frame, in the level geometry itself. The
// coordinates are brought back by the texture's width whenever a triangle's first
// corner leaves 0..2 x width x 128, so the three corners keep their spacing.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_s16;
using recomp::write_s16;

namespace {

using game::objects::word;
namespace obj = game::records::object;
namespace ad = game::records::animator_data;
namespace lm = game::records::level_model;
namespace seg = game::records::level_segment;
namespace batch = game::records::triangle_batch;
namespace tri = game::records::triangle;
namespace tex = game::records::texture_header;

constexpr uint32_t batch_byte = 8, u_speed_byte = 9, v_speed_byte = 10;
constexpr int32_t no_segment = -1;
constexpr int32_t first_rate = 0x20000; // shifts nothing: only brings the batch into range
constexpr uint32_t carry_bits = 4;
constexpr int32_t range_per_texel = 128;
constexpr uint8_t not_scrolled = tri::no_collision; // the same flag bit

// The segment record of an index, 0 outside the current level model.
uint32_t segment_of(uint8_t* rdram, recomp_context* ctx, int32_t index) {
    const uint32_t model = recomp::call<uint32_t>(get_current_level_model, rdram, ctx);
    if (model == 0 || index < 0 || index >= read_s16(rdram, model + lm::segment_count)) {
        return 0;
    }
    return word(rdram, model + lm::segments) + seg::size * static_cast<uint32_t>(index);
}

// The carried 16-bit accumulator of one axis: adds rate x speed in 1/16 steps and
// returns the whole steps, keeping the remainder.
int32_t step(uint8_t* rdram, uint32_t carry, int32_t rate, int32_t speed) {
    const auto sum =
        static_cast<int16_t>(mips::add32(read_s16(rdram, carry), mips::sll32(mips::mul32(rate, speed), carry_bits)));
    write_s16(rdram, carry, static_cast<int16_t>(sum & 0xF));
    return mips::sra32(sum, carry_bits);
}

// One axis of a triangle's three corners (`first` the first corner's field, corners 4
// bytes apart): back into 0..2R by R, then shifted by d.
void flow(uint8_t* rdram, uint32_t first, int32_t range, int32_t d) {
    const auto shift_all = [&](int32_t by) {
        for (uint32_t corner = 0; corner < 3; ++corner) {
            const uint32_t at = first + 4 * corner;
            write_s16(rdram, at, static_cast<int16_t>(mips::add32(read_s16(rdram, at), by)));
        }
    };
    if (read_s16(rdram, first) > 2 * range) {
        shift_all(-range);
    }
    if (read_s16(rdram, first) < 0) {
        shift_all(range);
    }
    shift_all(d);
}

} // namespace

// (animator, entry, 0)
RECOMP_FUNC void obj_init_animator(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_animator", game::vram::obj_init_animator);
    const uint32_t animator = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t data = word(rdram, animator + obj::behaviour_data);
    int32_t index = recomp::read_s8(rdram, entry + batch_byte);
    write_s16(rdram, data + ad::u_speed, recomp::read_s8(rdram, entry + u_speed_byte));
    write_s16(rdram, data + ad::v_speed, recomp::read_s8(rdram, entry + v_speed_byte));
    const game::objects::Vec3 at = game::objects::position_of(rdram, animator);
    const int32_t segment = recomp::call<int32_t>(get_level_segment_index_from_position, rdram, ctx, at.x, at.y, at.z);
    write_s16(rdram, data + ad::segment, static_cast<int16_t>(segment));
    write_s16(rdram, data + ad::u_carry, 0);
    write_s16(rdram, data + ad::v_carry, 0);
    if (segment != no_segment) {
        const uint32_t s = segment_of(rdram, ctx, segment);
        const int32_t batches = s == 0 ? 0 : read_s16(rdram, s + seg::batch_count);
        if (index >= batches) {
            index = batches - 1;
        }
        if (index < 0) {
            index = 0;
        }
    }
    write_s16(rdram, data + ad::batch, static_cast<int16_t>(index));
    recomp::call(obj_loop_animator, rdram, ctx, animator, first_rate);
}

// (animator, update rate): a segment without batches (or a batch index past them)
// leaves the animator idle.
RECOMP_FUNC void obj_loop_animator(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_animator", game::vram::obj_loop_animator);
    const uint32_t animator = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, animator + obj::behaviour_data);
    const int32_t du = step(rdram, data + ad::u_carry, rate, read_s16(rdram, data + ad::u_speed));
    const int32_t dv = step(rdram, data + ad::v_carry, rate, read_s16(rdram, data + ad::v_speed));
    const int32_t segment = read_s16(rdram, data + ad::segment);
    if (segment == no_segment) {
        return;
    }
    const uint32_t s = segment_of(rdram, ctx, segment);
    const int32_t index = read_s16(rdram, data + ad::batch);
    if (s == 0 || index < 0 || index >= read_s16(rdram, s + seg::batch_count)) {
        return;
    }
    const uint32_t b = word(rdram, s + seg::batches) + batch::size * static_cast<uint32_t>(index);
    const uint32_t texture_index = recomp::read_u8(rdram, b + batch::texture);
    if (texture_index == batch::untextured) {
        return;
    }
    const uint32_t model = recomp::call<uint32_t>(get_current_level_model, rdram, ctx);
    const uint32_t texture =
        word(rdram, word(rdram, model + lm::textures) + game::records::level_texture::size * texture_index +
                        game::records::level_texture::texture);
    if (texture == 0) {
        return;
    }
    const int32_t range = static_cast<int32_t>(recomp::read_u8(rdram, texture + tex::width)) * range_per_texel;
    const uint32_t triangles = word(rdram, s + seg::triangles);
    const int32_t end = read_s16(rdram, b + batch::size + batch::first_triangle);
    for (int32_t t = read_s16(rdram, b + batch::first_triangle); t < end; ++t) {
        const uint32_t at = triangles + tri::size * static_cast<uint32_t>(t);
        if ((recomp::read_u8(rdram, at + tri::flags) & not_scrolled) != 0) {
            continue;
        }
        flow(rdram, at + tri::uvs + 2, range, dv);
        flow(rdram, at + tri::uvs, range, du);
    }
}
