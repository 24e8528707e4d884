// The pieces the hub's characters and golden balloons share (hub_characters.h).
#include "hub_characters.h"

#include <cmath>
#include <limits>

namespace game::behaviours::hub {

namespace {

namespace ia = game::records::object_interaction;
namespace sh = game::records::surface_hit;
namespace obj = game::records::object;

constexpr uint32_t any_route = 0;
// Passed for the first step of a path, which has no earlier node to keep away from.
constexpr int32_t no_node_to_avoid = -1;

} // namespace

void set_interaction(uint8_t* rdram, uint32_t object, uint16_t flags, uint8_t kind, uint8_t radius) {
    const uint32_t record = recomp::read_u32(rdram, object + obj::interaction);
    // An object without a record is left alone, so callers need not check.
    if (record == 0) {
        return;
    }
    recomp::write_u16(rdram, record + ia::flags, flags);
    recomp::write_u8(rdram, record + ia::kind, kind);
    recomp::write_u8(rdram, record + ia::radius, radius);
    recomp::write_u8(rdram, record + ia::byte_12, 0);
}

float scaled_rate(const uint8_t* rdram, int32_t rate, uint32_t pal_factor) {
    const auto r = static_cast<float>(rate);
    if (recomp::read_s32(rdram, game::data::tv_type) != game::data::tv_type_pal) {
        return r;
    }
    // Multiplied as doubles and rounded to float once, at the end.
    return static_cast<float>(static_cast<double>(r) * recomp::read_f64(rdram, pal_factor));
}

float quotient(float a, float b) {
    if (b != 0.0f) {
        return a / b;
    }
    // C++ does not define division by zero, so the results are spelled out: 0 / 0 and NaN / 0 give
    // NaN, 1 / 0 gives +infinity and 1 / -0 gives -infinity.
    if (a == 0.0f || std::isnan(a)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return std::signbit(a) != std::signbit(b) ? -std::numeric_limits<float>::infinity()
                                              : std::numeric_limits<float>::infinity();
}

bool join_path(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t data) {
    using namespace walker;
    if (recomp::read_u8(rdram, data + node) != no_node) {
        return false;
    }
    const auto at = game::objects::position_of(rdram, object);
    const auto first =
        recomp::call<uint32_t>(ainode_find_nearest, rdram, ctx, at.x, at.y, at.z, any_route) & 0xFF;
    // With no node found, true is still returned and the record stays empty, so the caller does
    // not walk this frame and the search is repeated on its next call.
    if (first == no_node) {
        return true;
    }
    const auto next = [&](uint32_t from, int32_t avoid) {
        return static_cast<uint8_t>(
            recomp::call<uint32_t>(ainode_find_next, rdram, ctx, from, avoid, any_route));
    };
    recomp::write_u8(rdram, data + node, static_cast<uint8_t>(first));
    const uint8_t second = next(first, no_node_to_avoid);
    recomp::write_u8(rdram, data + next_nodes, second);
    // Each further step names the node before it as the one to avoid, so the path does not double
    // back: first to second, second to third avoiding first, third to fourth avoiding second.
    const uint8_t third = next(second, static_cast<int32_t>(first));
    recomp::write_u8(rdram, data + next_nodes + 1, third);
    recomp::write_u8(rdram, data + next_nodes + 2, next(third, second));
    recomp::write_u8(rdram, data + node_behind, static_cast<uint8_t>(first));
    return true;
}

float standing_height(uint8_t* rdram, recomp_context* ctx, uint32_t object, float y) {
    // Room on the game's stack for the list address that get_level_segment_waves hands back.
    const recomp::StackFrame frame(ctx, 8);
    const auto at = game::objects::position_of(rdram, object);
    const int32_t n = recomp::call<int32_t>(get_level_segment_waves, rdram, ctx,
                                            int32_t{recomp::read_s16(rdram, object + obj::segment_index)}, at.x, at.z,
                                            frame.address());
    const uint32_t list = recomp::read_u32(rdram, frame.address());
    // Runs from the last surface down and overwrites y at each match, so the lowest index wins:
    // with matches at 2 and 0, the height of 0 is returned. An empty or null list leaves y as
    // passed in.
    for (int32_t i = n - 1; i >= 0 && list != 0; --i) {
        const uint32_t surface = recomp::read_u32(rdram, list + 4 * static_cast<uint32_t>(i));
        const int8_t kind = recomp::read_s8(rdram, surface + sh::type);
        if (kind != sh::type_track_water && kind != sh::type_segment_water &&
            recomp::read_f32(rdram, surface + sh::normal + 4) > 0.0f) {
            y = recomp::read_f32(rdram, surface + sh::height);
        }
    }
    return y;
}

void play_voice_clip(uint8_t* rdram, recomp_context* ctx, uint32_t handle, uint32_t id, uint32_t flags) {
    // `handle` is the address of the word holding the sound handle; a non-zero word counts as a
    // clip still playing.
    if (const uint32_t playing = recomp::read_u32(rdram, handle); playing != 0) {
        if ((flags & 1) == 0) {
            return;
        }
        recomp::call(sndp_stop, rdram, ctx, playing);
        recomp::write_u32(rdram, handle, 0);
    }
    recomp::call(sound_play, rdram, ctx, id & 0xFFFF, handle);
}

// Reads what get_fog_settings stored in the data, so the fog must have been saved there before
// this is called.
void restore_fog(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t ticks) {
    using namespace walker;
    recomp::call(slowly_change_fog, rdram, ctx, 0, uint32_t{recomp::read_u8(rdram, data + fog_red)},
                 uint32_t{recomp::read_u8(rdram, data + fog_green)}, uint32_t{recomp::read_u8(rdram, data + fog_blue)},
                 int32_t{recomp::read_s16(rdram, data + fog_near)}, int32_t{recomp::read_s16(rdram, data + fog_far)},
                 ticks);
}

} // namespace game::behaviours::hub
