// Short-lived effects that play their animation once and remove themselves: drifting
// smoke, a plain puff, the hub guide's rising smoke, and the bomb explosion, which
// grows, fades, chains further blasts above itself and bursts particles.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
namespace hdr = game::records::object_header;

constexpr uint32_t smoke_pal_factor = 0x800E65E0;        // f64
constexpr uint32_t warden_smoke_pal_factor = 0x800E65E8; // f64
constexpr int32_t last_frame = 255;
constexpr int32_t smoke_step = 16, puff_step = 8, warden_smoke_step = 4;
constexpr float warden_smoke_rise = 0.25f;

// Bomb explosion words: the age in ticks, and the fade value (bits 0-7) with the
// blasts still to chain above (bits 8-15).
constexpr uint32_t age_word = obj::related;
constexpr uint32_t fade_word = obj::behaviour_word;
constexpr uint32_t fade_bits = 0xFF, chain_bits = 0xFF00;
constexpr uint32_t chain_shift = 8;
constexpr uint32_t chain_byte = 8;
constexpr float first_scale = 0.5f;
constexpr int32_t chain_age = 11, grown_age = 20, end_age = 40;
constexpr uint32_t explosion_type = 44, no_sound = 0;
constexpr float chained_scale = 1.0f;
constexpr uint32_t burst_emitter = 1;
constexpr int32_t burst_rate = 2;
constexpr int32_t particle_player_limit = 2;

// The frame advances by `step` a tick; past the last frame the effect is freed there.
void advance(uint8_t* rdram, recomp_context* ctx, uint32_t effect, int32_t step) {
    const int32_t frame = recomp::read_s16(rdram, effect + obj::animation_frame) + step;
    if (frame > last_frame) {
        recomp::call(free_object, rdram, ctx, effect);
        recomp::write_s16(rdram, effect + obj::animation_frame, last_frame);
    } else {
        recomp::write_s16(rdram, effect + obj::animation_frame, static_cast<int16_t>(frame));
    }
}

} // namespace

RECOMP_FUNC void obj_init_smoke(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_init_smoke", game::vram::obj_init_smoke);
}

// (smoke, rate): drifts with its velocity.
RECOMP_FUNC void obj_loop_smoke(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_smoke", game::vram::obj_loop_smoke);
    const uint32_t smoke = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const float f = frames_of(rdram, rate, smoke_pal_factor);
    const Vec3 velocity = game::objects::read_vec3(rdram, smoke + obj::x_velocity);
    game::objects::write_vec3(rdram, smoke + obj::x_position, game::objects::position_of(rdram, smoke) + velocity * f);
    advance(rdram, ctx, smoke, smoke_step * rate);
}

RECOMP_FUNC void obj_init_unknown25(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_init_unknown25", game::vram::obj_init_unknown25);
}

// (puff, rate): stays where it is.
RECOMP_FUNC void obj_loop_unknown25(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_unknown25", game::vram::obj_loop_unknown25);
    advance(rdram, ctx, arg<uint32_t>(ctx, 0), puff_step * arg<int32_t>(ctx, 1));
}

RECOMP_FUNC void obj_init_wardensmoke(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_init_wardensmoke", game::vram::obj_init_wardensmoke);
}

// (smoke, rate): rises slowly.
RECOMP_FUNC void obj_loop_wardensmoke(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_wardensmoke", game::vram::obj_loop_wardensmoke);
    const uint32_t smoke = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const float f = frames_of(rdram, rate, warden_smoke_pal_factor);
    recomp::write_f32(rdram, smoke + obj::y_position,
                      recomp::read_f32(rdram, smoke + obj::y_position) + warden_smoke_rise * f);
    advance(rdram, ctx, smoke, warden_smoke_step * rate);
}

// (explosion, entry): small, one of the header's models at random, opaque, with entry
// byte 8 blasts to chain above it.
RECOMP_FUNC void obj_init_bombexplosion(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_bombexplosion", game::vram::obj_init_bombexplosion);
    const uint32_t explosion = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    recomp::write_s16(rdram, explosion + obj::animation_frame, 0);
    recomp::write_f32(rdram, explosion + obj::scale, first_scale);
    const uint32_t models =
        game::objects::header_u8(rdram, game::objects::header_of(rdram, explosion), hdr::model_count);
    recomp::write_s8(
        rdram, explosion + obj::model_index,
        static_cast<int8_t>(recomp::call<int32_t>(rand_range, rdram, ctx, 0, static_cast<int32_t>(models) - 1)));
    recomp::write_s32(rdram, explosion + age_word, 0);
    uint32_t fade = fade_bits;
    if (const uint32_t chain = recomp::read_u8(rdram, entry + chain_byte); chain != 0) {
        fade += chain << chain_shift;
    }
    recomp::write_u32(rdram, explosion + fade_word, fade);
    recomp::write_u32(rdram, explosion + obj::particle_flags, burst_emitter);
}

// (explosion, rate): grows for 20 ticks, then grows on while it fades until it is
// freed at age 40; the next blast of a chain starts 36 units higher at age 11.
RECOMP_FUNC void obj_loop_bombexplosion(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_bombexplosion", game::vram::obj_loop_bombexplosion);
    const uint32_t explosion = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t age = recomp::read_s32(rdram, explosion + age_word) + rate;
    recomp::write_s32(rdram, explosion + age_word, age);
    uint32_t fade = recomp::read_u32(rdram, explosion + fade_word);
    if (const uint32_t chain = (fade & chain_bits) >> chain_shift; age >= chain_age && chain > 0) {
        fade &= ~chain_bits;
        recomp::write_u32(rdram, explosion + fade_word, fade);
        const Vec3 at = game::objects::position_of(rdram, explosion);
        recomp::call(obj_spawn_effect, rdram, ctx, at.x, at.y, at.z, explosion_type, no_sound, chained_scale,
                     chain - 1);
    }
    if (age < grown_age) {
        recomp::write_f32(rdram, explosion + obj::scale, static_cast<float>(age) / 20.0f * 10.0f + 0.5f);
        recomp::write_u32(rdram, explosion + fade_word, recomp::read_u32(rdram, explosion + fade_word) | fade_bits);
    } else if (age < end_age) {
        recomp::write_f32(rdram, explosion + obj::scale, static_cast<float>(age - 20) / 20.0f * 5.0f + 10.5f);
        recomp::write_u32(rdram, explosion + fade_word, static_cast<uint32_t>(495 - 12 * age));
    } else {
        recomp::call(free_object, rdram, ctx, explosion);
    }
    if (recomp::read_u32(rdram, explosion + obj::particle_flags) != 0 &&
        recomp::call<int32_t>(get_number_of_active_players, rdram, ctx) < particle_player_limit) {
        recomp::call(obj_spawn_particle, rdram, ctx, explosion, burst_rate);
        recomp::write_u32(rdram, explosion + obj::particle_flags, 0);
    }
}
