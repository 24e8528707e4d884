// The effect spawner: a short-lived effect object (an explosion, a puff, a flash)
// spawned from an entry on the stack at a point, at rest, scaled, with an optional
// positioned sound there.
#include <cstdint>

#include "../objects/object_internal.h"
#include "recomp/mips.h"

namespace {

using namespace game::objects;
namespace entry = game::records::level_object_entry;

constexpr uint8_t effect_entry_length = 10;
constexpr int32_t effect_rise = 36; // the effect starts this far above the point
constexpr uint32_t spawn_listed = 1;
constexpr uint32_t one_shot_point = 4;
constexpr uint32_t no_handle = 0;
constexpr double effect_scale = 3.5;

} // namespace

// (f32 x, f32 y, f32 z, object type, sound id or 0, f32 scale factor, entry byte 8)
RECOMP_FUNC void obj_spawn_effect(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_spawn_effect", game::vram::obj_spawn_effect);
    const auto [x, y, z, type, sound, factor, setting] =
        recomp::params<float, float, float, uint32_t, uint32_t, float, uint32_t>(rdram, ctx);
    const recomp::StackFrame frame(ctx, 16);
    const uint32_t at = frame.address(0);
    recomp::write_u8(rdram, at + entry::type_low, static_cast<uint8_t>(type));
    recomp::write_u8(rdram, at + entry::type_length, effect_entry_length);
    recomp::write_s16(rdram, at + entry::x, static_cast<int16_t>(do_trunc_w_s(x)));
    recomp::write_s16(rdram, at + entry::y, static_cast<int16_t>(do_trunc_w_s(y) + effect_rise));
    recomp::write_s16(rdram, at + entry::z, static_cast<int16_t>(do_trunc_w_s(z)));
    recomp::write_u8(rdram, at + entry::settings, static_cast<uint8_t>(setting));
    // No effect kind reads the tenth byte; it is cleared so that a spawn never sees the
    // stack's leftovers.
    recomp::write_u8(rdram, at + entry::settings + 1, 0);
    if (const uint32_t effect = recomp::call<uint32_t>(spawn_object, rdram, ctx, at, spawn_listed); effect != 0) {
        recomp::write_u32(rdram, effect + obj::spawn_entry, 0);
        recomp::write_f32(rdram, effect + obj::x_velocity, 0.0f);
        recomp::write_f32(rdram, effect + obj::y_velocity, 0.0f);
        recomp::write_f32(rdram, effect + obj::z_velocity, 0.0f);
        const double scale = static_cast<double>(recomp::read_f32(rdram, effect + obj::scale));
        recomp::write_f32(rdram, effect + obj::scale,
                          static_cast<float>(static_cast<double>(factor) * (effect_scale * scale)));
    }
    if (const auto id = static_cast<uint16_t>(sound); id != 0) {
        recomp::call(audspat_play_sound_at_position, rdram, ctx, uint32_t{id}, x, y, z, one_shot_point, no_handle);
    }
}
