// Rain, the second weather kind: its start and release, fades of its intensity and
// opacity, and per frame (one view only) the rain sound placed round the camera,
// splashes on the water near the first player, lightning with its two sounds and
// screen flash, the two screen-space texture layers, and the rain fog.
//
// Threads: game thread only. The ring of four vertex quads and the advancing triangle
// cursor keep a frame's rain data untouched while the next frame is built.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"
#include "weather_internal.h"

using recomp::arg;
using recomp::call;
using recomp::read_f32;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;

namespace wd = game::data::weather;
namespace wv = game::records::weather_value;
namespace rl = game::records::rain_layer;
namespace sp = game::records::rain_splash;
namespace th = game::records::texture_header;
namespace cam = game::records::camera;
using game::weather::append;
using game::weather::current;
using game::weather::free_word;
using game::weather::physical;
using game::weather::set_value;
using mips::add32;
using mips::mul32;
using mips::sra32;
using mips::sub32;

namespace {

// Full intensity is 65536. rain_lightning also measures the excess over this value to shorten its
// waits.
constexpr int32_t lightning_threshold = 48000;
// A quarter of full strength. Since splashes are placed only above it, the bonus in place_splash
// runs from 16 to 64.
constexpr int32_t splash_strength = 0x4000;
constexpr float splash_reach = 200.0f;
// Distance given to a missing second surface. That one can win only when the first is 1000 or more
// away, and then the reach test refuses it.
constexpr float no_second_surface = 1000.0f;

void set_current(uint8_t* rdram, uint32_t value, int32_t v) { write_s32(rdram, value + wv::current, v); }
bool one_view(uint8_t* rdram, recomp_context* ctx) { return call<int32_t>(cam_get_viewport_layout, rdram, ctx) == 0; }
uint32_t layer_at(uint32_t index) { return wd::rain_layers + rl::size * index; }
uint32_t splash_at(uint32_t index) { return wd::rain_splashes + sp::size * index; }

// Rain strength: intensity times a quarter of the opacity, 0 .. 65536.
int32_t strength(const uint8_t* rdram) {
    // Quartering the opacity first keeps the product inside 32 signed bits: full values give 16384
    // * 65536 = 2^30, which the shift turns into 65536.
    return sra32(mul32(sra32(current(rdram, wd::rain_opacity), 2), current(rdram, wd::rain_intensity)), 14);
}

// The water surface a splash lands on, given the surfaces' heights (highest first),
// or none when the nearer candidate is more than 200 units from the racer's height.
bool choose_surface(const std::vector<float>& heights, float ry, float& y) {
    // The list must not be empty, because heights[0] is read untested. With one surface, or a
    // racer at or above the highest, that top surface is the only candidate.
    const auto n = static_cast<int32_t>(heights.size());
    float height_a = heights[0], height_b = 0.0f;
    float da = std::fabs(ry - heights[0]), db = no_second_surface;
    if (n >= 2 && ry < heights[0]) {
        // Looks for the surfaces just above and below the racer; k stays at the lowest if the loop
        // finds none. Heights 300, 200, 100 with ry 180 leave k at 2: 200 is 20 away and 100 is 80
        // away, so y becomes 200.
        int32_t k = n - 1;
        for (int32_t i = 1; i <= n - 2; ++i) {
            if (ry >= heights[i]) {
                k = i;
                break;
            }
        }
        height_a = heights[k - 1];
        da = std::fabs(ry - height_a);
        height_b = heights[k];
        db = std::fabs(ry - height_b);
    }
    // At equal distances the lower surface wins, and a distance of exactly 200 is still accepted.
    const bool first = da < db;
    if ((first ? da : db) > splash_reach) {
        return false;
    }
    y = first ? height_a : height_b;
    return true;
}

void place_splash(uint8_t* rdram, recomp_context* ctx, int32_t dt, int32_t s) {
    const uint32_t racer = call<uint32_t>(get_racer_object_by_port, rdram, ctx, 0);
    // The countdown runs even without a racer and may pass below zero. An exit before a splash is
    // stored leaves it there, so the next call tries again.
    write_s32(rdram, wd::splash_countdown, sub32(read_s32(rdram, wd::splash_countdown), dt));
    if (read_s32(rdram, wd::splash_countdown) >= 1 || racer == 0) {
        return;
    }
    uint32_t slot = 0;
    while (slot < wd::rain_splash_count && read_s16(rdram, splash_at(slot) + sp::active) != 0) {
        ++slot;
    }
    if (slot == wd::rain_splash_count) {
        return;
    }
    namespace obj = game::records::object;
    const int32_t turn = call<int32_t>(rand_range, rdram, ctx, -0x2000, 0x2000);
    // A full turn is 0x10000, so the angle lies within an eighth of a turn of the racer's own
    // angle plus half a turn. The cast wraps the sum: 0x1000 + 0x8000 becomes -0x7000.
    const auto angle = static_cast<int16_t>(read_s16(rdram, racer + obj::trans) + turn + 0x8000);
    const auto dist = static_cast<float>(call<int32_t>(rand_range, rdram, ctx, 50, 500));
    const float rx = read_f32(rdram, racer + obj::x_position), ry = read_f32(rdram, racer + obj::y_position);
    const float rz = read_f32(rdram, racer + obj::z_position);
    const float x = rx + call<float>(sins_f, rdram, ctx, angle) * dist;
    const float z = rz + call<float>(coss_f, rdram, ctx, angle) * dist;
    const int32_t segment = call<int32_t>(get_level_segment_index_from_position, rdram, ctx, x, ry, z);
    std::vector<float> heights;
    {
        // These four bytes of game stack receive the address of the wave list, which is read
        // before the frame's scope ends.
        const recomp::StackFrame frame(ctx, 4);
        const int32_t n = call<int32_t>(get_level_segment_waves, rdram, ctx, segment, x, z, frame.address());
        const uint32_t list = read_u32(rdram, frame.address());
        for (int32_t i = 0; i < n && list != 0; ++i) {
            // Each list entry is an address whose first float is the height. Nothing is sorted
            // here, so choose_surface depends on the list already running from highest to lowest.
            heights.push_back(read_f32(rdram, read_u32(rdram, list + 4 * static_cast<uint32_t>(i))));
        }
    }
    float y = 0.0f;
    // The slot is still free and the countdown still spent here, so the next call draws a new
    // random spot.
    if (heights.empty() || !choose_surface(heights, ry, y)) {
        return;
    }
    const uint32_t splash = splash_at(slot);
    write_f32(rdram, splash + sp::x, x);
    write_f32(rdram, splash + sp::y, y);
    write_f32(rdram, splash + sp::z, z);
    write_s16(rdram, splash + sp::age, 0);
    write_s16(rdram, splash + sp::active, 1);
    // At full strength the bonus is 64, which puts the top of the alpha range at 255, the largest
    // value a byte holds.
    const int32_t bonus = sra32(s, 10);
    write_s16(rdram, splash + sp::alpha, static_cast<int16_t>(call<int32_t>(rand_range, rdram, ctx, 128, 191 + bonus)));
    // Overdue ticks shorten the next wait: a countdown of -3 with bonus 32 gives 29. At full
    // strength the result is 0, so another splash may follow on the next call.
    const int32_t next = add32(sub32(read_s32(rdram, wd::splash_countdown), bonus), 64);
    write_s32(rdram, wd::splash_countdown, next < 0 ? 0 : next);
}

} // namespace

// (intensity, opacity): rain at once, with its textures and splash sprite.
RECOMP_FUNC void rain_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_init", game::vram::rain_init);
    set_value(rdram, wd::rain_intensity, arg<int32_t>(ctx, 0));
    set_value(rdram, wd::rain_opacity, arg<int32_t>(ctx, 1));
    // Zero countdowns let the first splash and the first thunder come without a wait once the rain
    // is strong enough, and zero transition ticks mean no fade is running.
    for (const uint32_t word : {wd::rain_transition_ticks, wd::lightning_countdown, wd::lightning_delay,
                                wd::splash_countdown, wd::rain_vertex_slot}) {
        write_s32(rdram, word, 0);
    }
    // A missing asset leaves a zero word, which rain_render and rain_render_splashes take as
    // nothing to draw.
    const int32_t texture = game::weather::weather_asset(rdram, wd::asset_rain_texture);
    for (uint32_t l = 0; l < wd::rain_layer_count; ++l) {
        // The texture is loaded once for each layer, to match the one tex_free per layer in
        // free_rain_memory.
        write_u32(rdram, layer_at(l) + rl::texture,
                  texture < 0 ? 0u : call<uint32_t>(load_texture, rdram, ctx, texture));
    }
    const int32_t sprite = game::weather::weather_asset(rdram, wd::asset_splash_sprite);
    write_u32(rdram, wd::rain_splash_sprite, sprite < 0 ? 0u : call<uint32_t>(tex_load_sprite, rdram, ctx, sprite, 0));
    write_s32(rdram, wd::rain_active, 1);
}

// Releases what rain_init loaded, and also the sound point that rain_sound starts later. Clearing
// the active word then stops rain_update and rain_fog at their first tests.
RECOMP_FUNC void free_rain_memory(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("free_rain_memory", game::vram::free_rain_memory);
    for (uint32_t l = 0; l < wd::rain_layer_count; ++l) {
        free_word(rdram, ctx, layer_at(l) + rl::texture, tex_free);
    }
    free_word(rdram, ctx, wd::rain_splash_sprite, sprite_free);
    free_word(rdram, ctx, wd::rain_sound_point, audspat_point_stop);
    write_s32(rdram, wd::rain_active, 0);
}

// (intensity, opacity, f32 seconds): a fade to new values. A fade shorter than one
// tick takes the new values at once.
RECOMP_FUNC void rain_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_set", game::vram::rain_set);
    const auto [intensity, opacity, seconds] = recomp::params<int32_t, int32_t, float>(rdram, ctx);
    const double rate = read_s32(rdram, game::data::tv_type) == game::data::tv_type_pal ? 50.0 : 60.0;
    // Half a second gives 30 ticks, or 25 on PAL. For 0.01 seconds the product is 0.6, which
    // truncates to 0 and takes the immediate branch below.
    const int32_t ticks = do_trunc_w_d(static_cast<double>(seconds) * rate);
    write_s32(rdram, wd::rain_transition_ticks, ticks);
    for (const auto& [value, target] : {std::pair{wd::rain_intensity, intensity}, {wd::rain_opacity, opacity}}) {
        write_s32(rdram, value + wv::target, target);
        if (ticks == 0) {
            set_current(rdram, value, target);
            write_s32(rdram, value + wv::step, 0);
        } else {
            // The step starts from the current value, so a new fade can take over from a running
            // one without a jump. Division drops the remainder: 0 to 65536 in 60 ticks gives steps
            // of 1092, 65520 in all, and rain_update closes the gap by storing the target.
            write_s32(rdram, value + wv::step, mips::div32(sub32(target, current(rdram, value)), ticks).quotient);
        }
    }
}

// Draws the fog nearer as intensity grows: near and far go from 1018 and 1023 without rain to 980
// and 1003 at 65536. Opacity has no part in it.
RECOMP_FUNC void rain_fog(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_fog", game::vram::rain_fog);
    if (read_s32(rdram, wd::rain_active) == 0 || !one_view(rdram, ctx)) {
        return;
    }
    const int32_t i = current(rdram, wd::rain_intensity);
    const auto near = static_cast<int16_t>(sra32(mul32(i, -38), 16) + 1018);
    const auto far = static_cast<int16_t>(sra32(mul32(i, -20), 16) + 1023);
    call(set_fog, rdram, ctx, 0, near, far, 28, 15, 36);
}

// Changes only the current value. A fade in progress goes on from here with its old step and still
// ends on its old target.
RECOMP_FUNC void rain_opacity_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_opacity_set", game::vram::rain_opacity_set);
    set_current(rdram, wd::rain_opacity, arg<int32_t>(ctx, 0));
}

// (ticks): the rain's frame in the one-view layout.
RECOMP_FUNC void rain_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_update", game::vram::rain_update);
    const int32_t dt = arg<int32_t>(ctx, 0);
    if (!one_view(rdram, ctx) || read_s32(rdram, wd::rain_active) == 0) {
        return;
    }
    if (const int32_t ticks = read_s32(rdram, wd::rain_transition_ticks); ticks > 0) {
        const bool done = sub32(ticks, dt) <= 0;
        // With 5 ticks left and frames of 2, the count goes 3, 1, 0, and the last frame stores the
        // exact targets.
        write_s32(rdram, wd::rain_transition_ticks, done ? 0 : sub32(ticks, dt));
        for (const uint32_t value : {wd::rain_intensity, wd::rain_opacity}) {
            set_current(rdram, value,
                        done ? read_s32(rdram, value + wv::target)
                             : add32(current(rdram, value), mul32(read_s32(rdram, value + wv::step), dt)));
        }
    }
    call(rain_sound, rdram, ctx, dt);
    // Splashes stand in the 3D scene, so they must be drawn before mtx_ortho switches to screen
    // space for the layers.
    call(rain_render_splashes, rdram, ctx, dt);
    call(rain_lightning, rdram, ctx, dt);
    // At 255 or less both layers would come out with alpha 0 anyway: 255 times the largest scale,
    // 255, is 65025, which the shift by 16 in rain_render reduces to 0.
    if (current(rdram, wd::rain_intensity) > 255) {
        call(mtx_ortho, rdram, ctx, wd::gfx, wd::mtx);
        call(rain_render, rdram, ctx, layer_at(0), dt);
        call(rain_render, rdram, ctx, layer_at(1), dt);
        append(rdram, wd::gfx, 0xFA000000, 0xFFFFFFFF);
        append(rdram, wd::gfx, 0xFB000000, 0xFFFFFF00);
        call(rendermode_reset, rdram, ctx, wd::gfx);
        call(viewport_reset, rdram, ctx, wd::gfx);
    }
}

// (ticks): places a splash on the water behind the first player now and then, and
// draws the living ones.
RECOMP_FUNC void rain_render_splashes(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_render_splashes", game::vram::rain_render_splashes);
    const int32_t dt = arg<int32_t>(ctx, 0);
    const uint32_t sprite = read_u32(rdram, wd::rain_splash_sprite);
    if (sprite == 0) {
        return;
    }
    // In weaker rain the splash countdown stands still, while splashes already placed go on ageing
    // below.
    if (const int32_t s = strength(rdram); s > splash_strength) {
        place_splash(rdram, ctx, dt, s);
    }
    bool first = true;
    for (uint32_t k = 0; k < wd::rain_splash_count; ++k) {
        const uint32_t splash = splash_at(k);
        if (read_s16(rdram, splash + sp::active) == 0) {
            continue;
        }
        // A splash lives less than 16 ticks. At one tick a frame it is drawn at ages 16 to 240 and
        // its slot is freed at 256.
        const auto age = static_cast<int16_t>(read_s16(rdram, splash + sp::age) + dt * 16);
        write_s16(rdram, splash + sp::age, age);
        if (age > 255) {
            write_s16(rdram, splash + sp::active, 0);
            continue;
        }
        if (first) {
            append(rdram, wd::gfx, 0xFB000000, 0xFFFFFF00);
            first = false;
        }
        // The mask keeps a sign-extended alpha from spilling into the colour bytes.
        append(rdram, wd::gfx, 0xFA000000,
               0xC0C0FF00u | (static_cast<uint32_t>(read_s16(rdram, splash + sp::alpha)) & 0xFF));
        call(render_sprite_billboard, rdram, ctx, wd::gfx, wd::mtx, wd::vtx, splash, sprite, 0x10E);
    }
    append(rdram, wd::gfx, 0xFA000000, 0xFFFFFFFF);
}

// (ticks): in heavy rain a lightning now and then: its sound at once, then after a
// delay the flash and the second sound.
RECOMP_FUNC void rain_lightning(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_lightning", game::vram::rain_lightning);
    const int32_t dt = arg<int32_t>(ctx, 0);
    // A strike under way is finished first, even if the rain has since weakened, and the countdown
    // to the next one waits until it is over.
    if (const int32_t delay = read_s32(rdram, wd::lightning_delay); delay >= 1) {
        const int32_t left = sub32(delay, dt);
        write_s32(rdram, wd::lightning_delay, left);
        if (left < 1) {
            // The flash needs more than half opacity and no transition in progress; the second
            // sound plays either way.
            if (current(rdram, wd::rain_opacity) > 0x8000 && call<int32_t>(check_fadeout_transition, rdram, ctx) == 0) {
                call(transition_begin, rdram, ctx, wd::lightning_transition);
            }
            call(sound_play, rdram, ctx, wd::thunder_echo_sound, 0u);
            write_s32(rdram, wd::lightning_delay, 0);
        }
        return;
    }
    const int32_t intensity = current(rdram, wd::rain_intensity);
    if (intensity < lightning_threshold) {
        return;
    }
    const int32_t countdown = read_s32(rdram, wd::lightning_countdown);
    if (countdown >= 1) {
        write_s32(rdram, wd::lightning_countdown, sub32(countdown, dt));
        return;
    }
    call(sound_play, rdram, ctx, wd::thunder_sound, 0u);
    // The excess shortens both waits. At 48000 it is 0, so the delay is 600 ticks; at 65536 it is
    // 548, giving a delay of 52 and a countdown of 352 to 592.
    const int32_t e = sra32(intensity - lightning_threshold, 5);
    write_s32(rdram, wd::lightning_delay, 600 - e);
    write_s32(rdram, wd::lightning_countdown, call<int32_t>(rand_range, rdram, ctx, 900, 1140) - e);
}

// (ticks): the rain sound, nearer the camera the heavier the rain.
RECOMP_FUNC void rain_sound(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_sound", game::vram::rain_sound);
    const uint32_t camera = read_u32(rdram, wd::camera);
    // From 1152 without rain down to 128 at full intensity.
    const float d = 1152.0f - static_cast<float>(sra32(current(rdram, wd::rain_intensity), 6));
    const int16_t yaw = read_s16(rdram, camera + cam::yaw);
    const float sn = call<float>(sins_f, rdram, ctx, yaw) * d;
    const float cs = call<float>(coss_f, rdram, ctx, yaw) * d;
    // Adds two horizontal axes of length d at right angles, both turned by the yaw, so the sound
    // sits on their diagonal at d times the root of two: about 181 units at full intensity.
    const float x = read_f32(rdram, camera + cam::x) + (cs - sn);
    const float y = read_f32(rdram, camera + cam::y);
    const float z = read_f32(rdram, camera + cam::z) + (-cs - sn);
    // The call gets the address of the point word, so that later frames find the point there and
    // only move it.
    if (const uint32_t point = read_u32(rdram, wd::rain_sound_point); point == 0) {
        call(audspat_play_sound_at_position, rdram, ctx, wd::rain_sound, x, y, z, uint8_t{1}, wd::rain_sound_point);
    } else {
        call(audspat_point_set_position, rdram, ctx, point, x, y, z);
    }
}

// (layer, ticks): one screen-space rain layer, scrolled with time and the camera's yaw
// and turned with its roll.
RECOMP_FUNC void rain_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("rain_render", game::vram::rain_render);
    const uint32_t layer = arg<uint32_t>(ctx, 0);
    const int32_t dt = arg<int32_t>(ctx, 1);
    const uint32_t texture = read_u32(rdram, layer + rl::texture);
    if (texture == 0) {
        return;
    }
    const int32_t w = read_u8(rdram, texture + th::width), h = read_u8(rdram, texture + th::height);
    // Coordinates count 32 to a texel, so the scroll wraps after two texture widths or heights.
    // Masking works only for sizes that are powers of two: width 64 gives 4095.
    const int32_t mask_u = 64 * w - 1, mask_v = 64 * h - 1;
    const int32_t su = add32(call<int32_t>(normalise_time, rdram, ctx, mul32(read_s16(rdram, layer + rl::speed_u), dt)),
                             read_s16(rdram, layer + rl::scroll_u)) &
                       mask_u;
    const int32_t sv = add32(call<int32_t>(normalise_time, rdram, ctx, mul32(dt, read_s16(rdram, layer + rl::speed_v))),
                             read_s16(rdram, layer + rl::scroll_v)) &
                       mask_v;
    // Stored before the alpha test, so a layer too faint to draw keeps scrolling. The yaw is added
    // later and not stored, or it would pile up each frame.
    write_s16(rdram, layer + rl::scroll_u, static_cast<int16_t>(su));
    write_s16(rdram, layer + rl::scroll_v, static_cast<int16_t>(sv));
    // A stored span of 256 covers the texture once: for width 64, 256 * 2048 >> 8 = 2048, which is
    // 64 texels.
    const int32_t span_u = sra32(mul32(read_s16(rdram, layer + rl::span_u), 32 * w), 8);
    const int32_t span_v = sra32(mul32(read_s16(rdram, layer + rl::span_v), 32 * h), 8);
    // The same product as strength(), scaled by the layer's byte. Half intensity at full opacity
    // with a scale of 200 gives 100.
    const int32_t alpha =
        sra32(mul32(sra32(mul32(current(rdram, wd::rain_intensity), sra32(current(rdram, wd::rain_opacity), 2)), 14),
                    read_u8(rdram, layer + rl::alpha_scale)),
              16);
    if (alpha <= 0) {
        return;
    }
    const uint32_t camera = read_u32(rdram, wd::camera);
    // A full turn shifts the layer by six spans. With span 2048 and width 64 that is 12288, three
    // whole wraps of 4096, so the yaw's sign change shows no jump.
    const int32_t u0 = add32(sra32(mul32(mul32(6, span_u), read_s16(rdram, camera + cam::yaw)), 16), su) & mask_u;
    // The far edges stay unmasked so that the texture runs on across the quad instead of folding
    // back.
    const int32_t u1 = u0 + span_u, v0 = sv, v1 = sv + span_v;
    const int16_t roll = read_s16(rdram, camera + cam::roll);
    const float sn = call<float>(sins_f, rdram, ctx, roll), cs = call<float>(coss_f, rdram, ctx, roll);
    // The slot counts vertices and takes the values 0, 4, 8 and 12. With two layers a frame, a
    // quad is rewritten every second frame.
    const int32_t slot = read_s32(rdram, wd::rain_vertex_slot);
    const uint32_t ring = wd::rain_vertices + game::records::vertex::size * static_cast<uint32_t>(slot);
    for (uint32_t k = 0; k < 4; ++k) {
        const float x = read_f32(rdram, wd::rain_corners + 8 * k), y = read_f32(rdram, wd::rain_corners + 8 * k + 4);
        const uint32_t v = ring + game::records::vertex::size * k;
        write_s16(rdram, v + game::records::vertex::x, static_cast<int16_t>(do_trunc_w_s(x * cs - y * sn)));
        write_s16(rdram, v + game::records::vertex::y, static_cast<int16_t>(do_trunc_w_s(x * sn + y * cs)));
    }
    const uint32_t tri = read_u32(rdram, wd::tri);
    // A triangle takes 16 bytes: a head word whose low three bytes are vertex indices, then a u, v
    // pair for each.
    const auto put = [&](uint32_t t, uint32_t head, const int32_t(&uv)[6]) {
        write_u32(rdram, t, head);
        for (uint32_t i = 0; i < 6; ++i) {
            write_s16(rdram, t + 4 + 2 * i, static_cast<int16_t>(uv[i]));
        }
    };
    // Indices 0, 1, 2 and 2, 3, 0 share the diagonal, so rain_corners must go round the quad in
    // order.
    put(tri, 0x40000102, {u0, v0, u1, v0, u1, v1});
    put(tri + 16, 0x40020300, {u1, v1, u0, v1, u0, v0});
    const auto rgb = [&](uint32_t at) {
        return (static_cast<uint32_t>(read_u8(rdram, at)) << 24) |
               (static_cast<uint32_t>(read_u8(rdram, at + 1)) << 16) |
               (static_cast<uint32_t>(read_u8(rdram, at + 2)) << 8);
    };
    call(gfx_init_basic_xlu, rdram, ctx, wd::gfx, 0, rgb(layer + rl::prim_rgb) | static_cast<uint32_t>(alpha & 0xFF),
         rgb(layer + rl::env_rgb));
    // Runs the texture's own command list, at 8 bytes a command: n = 7 gives 0x07070038.
    const auto n = static_cast<uint32_t>(read_s16(rdram, texture + th::list_count));
    append(rdram, wd::gfx, 0x07000000u | ((n & 0xFF) << 16) | ((n << 3) & 0xFFF8),
           physical(read_u32(rdram, texture + th::list)));
    const uint32_t a = physical(ring);
    append(rdram, wd::gfx, 0x04000000u | (((a & 6) | 0x18) << 16) | 0x50, a);
    append(rdram, wd::gfx, 0x05110020, physical(tri));
    append(rdram, wd::gfx, 0xE7000000, 0);
    write_s32(rdram, wd::rain_vertex_slot, (slot + 4) & 15);
    // Steps over the two triangles just written. The cursor was read before the calls above, so
    // none of them may advance it, or this store would undo that.
    write_u32(rdram, wd::tri, tri + 32);
}

