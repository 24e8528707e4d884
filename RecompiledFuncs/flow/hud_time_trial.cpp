// The time-trial HUD: the stopwatch character whose hands show the total time and
// which dances to the music's beat or plays its reactions, the list of completed lap
// times, the voice comments (best lap, near the ghost, reactions), the race widgets
// and the controller-pak message when the ghost cannot be saved; and the texture and
// animation switch of the stopwatch.
//
// The stopwatch's assets must lie in the loaded table; without them no time-trial HUD
// is drawn.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "hud_internal.h"

using namespace game::hud;
using recomp::call;
using recomp::params;
using recomp::read_f32;
using recomp::read_f64;
using recomp::read_s16;
using recomp::read_s32;
using recomp::read_s8;
using recomp::read_u16;
using recomp::read_u32;
using recomp::read_u8;
using recomp::write_f32;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_s8;
using recomp::write_u16;
using recomp::write_u32;
using recomp::write_u8;

namespace rd = game::records::racer_data;
namespace lh = game::records::level_header;
namespace ob = game::records::object;
namespace om = game::records::object_model;
namespace tb = game::records::triangle_batch;
namespace st = game::records::settings;
namespace cc = game::records::colour_cycle;

namespace {

constexpr int32_t stopwatch_asset = 20, hand_asset = 34;
constexpr uint32_t stopwatch_element = 26, hand_element = 34;
constexpr uint32_t lap_list = 23, lap_icon = 24, lap_number = 25;
constexpr uint8_t dance = 4, frozen = 0xFF;
constexpr uint32_t face_flags = 0x810000;
constexpr uint32_t reaction_request = 0x04;
constexpr uint32_t instance_cleared_byte = 0x20;
constexpr uint32_t face_flag_field = om::animated_batches; // s16 set with the dancing face

uint32_t asset_word(const uint8_t* rdram, int32_t asset) {
    return read_u32(rdram, hud_assets) + 4 * static_cast<uint32_t>(asset);
}
uint32_t stopwatch(const uint8_t* rdram) {
    return valid_asset(rdram, stopwatch_asset) ? read_u32(rdram, asset_word(rdram, stopwatch_asset)) : 0;
}
// The stopwatch's first model instance and its model (0 when it has none).
uint32_t instance_of(const uint8_t* rdram, uint32_t object) {
    const uint32_t list = read_u32(rdram, object + ob::models);
    return list == 0 ? 0 : read_u32(rdram, list);
}
uint32_t model_of(const uint8_t* rdram, uint32_t object) {
    const uint32_t instance = instance_of(rdram, object);
    return instance == 0 ? 0 : read_u32(rdram, instance);
}

void face(uint8_t* rdram, recomp_context* ctx, int32_t texture, int32_t texture2, int32_t anim, int32_t step,
          int32_t bounce) {
    call(hud_stopwatch_face, rdram, ctx, texture, texture2, anim, step, bounce);
}

// Spawns the object of an asset when it is not there yet.
void spawn_asset(uint8_t* rdram, recomp_context* ctx, int32_t asset, uint32_t n) {
    if (!valid_asset(rdram, asset) || read_u32(rdram, asset_word(rdram, asset)) != 0) {
        return;
    }
    uint32_t object = 0;
    {
        const recomp::StackFrame frame(ctx, 8);
        const uint32_t entry = frame.address();
        write_u8(rdram, entry, static_cast<uint8_t>(asset_entry(rdram, asset)));
        write_u8(rdram, entry + 1, 8);
        write_s16(rdram, entry + 2, 0);
        write_s16(rdram, entry + 4, 0);
        write_s16(rdram, entry + 6, 0);
        object = call<uint32_t>(spawn_object, rdram, ctx, entry, 0);
    }
    write_u32(rdram, asset_word(rdram, asset), object);
    set_h(rdram, n, he::rotation_y, 0x8000);
    if (object != 0) {
        write_s16(rdram, object + ob::animation_frame, 0);
    }
}

int32_t lap_time(const uint8_t* rdram, uint32_t data, int32_t lap) {
    return read_s32(rdram, data + rd::lap_times + 4 * static_cast<uint32_t>(lap));
}

void animate(uint8_t* rdram, recomp_context* ctx, uint32_t object, int32_t countdown, uint32_t data, int32_t rate) {
    const uint8_t anim = read_u8(rdram, hud_stopwatch_anim);
    write_u8(rdram, object + ob::animation_index, anim);
    const uint32_t model = model_of(rdram, object);
    if (model == 0) {
        return;
    }
    write_s16(rdram, model + om::animation_ticks, static_cast<int16_t>(rate));
    if (anim == frozen) {
        return;
    }
    const uint32_t animations = read_u32(rdram, model + om::animations);
    const int32_t keys = animations == 0 ? 0
                                         : read_s32(rdram, animations + game::records::model_animation::size * anim +
                                                               game::records::model_animation::keyframes);
    const int32_t end = mips::mul32(keys - 1, 16);
    int32_t frame = read_s16(rdram, object + ob::animation_frame);
    if (anim == dance) {
        if (countdown != 0 || call<int32_t>(music_is_playing, rdram, ctx) == 0) {
            frame = 16;
        } else {
            const float p = call<float>(game::external::music_animation_fraction, rdram, ctx);
            const float e = CVT_S_W(end);
            if (p == -1.0f) {
                frame = 0;
            } else if (p <= 0.5f) {
                frame = do_trunc_w_s(2.0f * p * e);
            } else {
                frame = do_trunc_w_s(e - 2.0f * (p - 0.5f) * e);
            }
        }
    } else if (!paused(rdram, ctx)) {
        const int32_t step = read_s8(rdram, hud_stopwatch_anim_step);
        const int32_t s = mips::mul32(step, rate);
        if (s >= 0) {
            frame += s;
            if (frame >= end) {
                if (read_u8(rdram, hud_stopwatch_anim_bounce) != 0) {
                    frame = end - 1;
                    write_s8(rdram, hud_stopwatch_anim_step, static_cast<int8_t>(-step));
                } else {
                    frame = 0;
                    if (read_u8(rdram, data + rd::wrong_way) == 0 && read_s8(rdram, data + rd::finished) == 0) {
                        face(rdram, ctx, 4, 0, 4, 1, 1);
                    }
                }
            }
        } else if (-s < frame) {
            frame += s;
        } else {
            frame = 1;
            write_s8(rdram, hud_stopwatch_anim_step, static_cast<int8_t>(-step));
        }
    }
    write_s16(rdram, object + ob::animation_frame, static_cast<int16_t>(frame));
    call(obj_animate_recomp, rdram, ctx, object);
}

void hands(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    int32_t t = 0;
    const int32_t current = read_s8(rdram, data + rd::lap);
    for (int32_t i = 0; i <= current && i < 5; ++i) {
        t = mips::add32(t, lap_time(rdram, data, i));
    }
    if (is_pal(rdram)) {
        t = do_trunc_w_d(CVT_D_W(t) * read_f64(rdram, hud_pal_time_factor));
    }
    const int32_t cap = call<int32_t>(normalise_time, rdram, ctx, 36000);
    if (t > cap) {
        t = cap;
    }
    const bool message = call<int32_t>(get_contpak_error, rdram, ctx) > 0;
    set_h(rdram, hand_element, he::rotation_z, mips::add32(mips::mul32(t, 0x444), 0x7FF8));
    if (!message) {
        draw(rdram, ctx, hand_element);
    }
    set_h(rdram, hand_element, he::rotation_z, mips::mul32((t / 60 + 30) % 60, 0x444));
    set_f(rdram, hand_element, he::y, get_f(rdram, stopwatch_element, he::y) + 28.0f);
    if (call<int32_t>(get_contpak_error, rdram, ctx) <= 0) {
        draw(rdram, ctx, hand_element);
    }
}

void lap_times(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    const int32_t highest = read_s8(rdram, data + rd::lap_timer_index);
    if (highest <= 0) {
        return;
    }
    const int32_t laps = read_s8(rdram, read_u32(rdram, hud_level_header) + lh::laps);
    const int32_t x = do_trunc_w_s(get_f(rdram, lap_list, he::x));
    int32_t y = do_trunc_w_s(get_f(rdram, lap_list, he::y));
    int32_t lines = 0;
    for (int32_t i = 0; i < highest && i < laps && i < 5; ++i) {
        int32_t minutes = 0, seconds = 0, hundredths = 0;
        {
            const recomp::StackFrame frame(ctx, 12);
            call(get_timestamp_from_frames, rdram, ctx, lap_time(rdram, data, i), frame.address(),
                 frame.address(4), frame.address(8));
            minutes = read_s32(rdram, frame.address());
            seconds = read_s32(rdram, frame.address(4));
            hundredths = read_s32(rdram, frame.address(8));
        }
        write_u32(rdram, hud_texture_colour, read_u32(rdram, hud_lap_time_colours + 4 * static_cast<uint32_t>(i)));
        call(hud_timer_render, rdram, ctx, x, y, minutes, seconds, hundredths, 1);
        write_u32(rdram, hud_texture_colour, hud_white_batched);
        y += 12;
        prim_colour(rdram, white);
        set_h(rdram, lap_number, he::frame, i + 1);
        draw(rdram, ctx, lap_number);
        draw(rdram, ctx, lap_icon);
        for (const uint32_t n : {lap_number, lap_icon}) {
            set_f(rdram, n, he::y, get_f(rdram, n, he::y) + 12.0f);
        }
        ++lines;
    }
    for (const uint32_t n : {lap_number, lap_icon}) {
        set_f(rdram, n, he::y, get_f(rdram, n, he::y) - CVT_S_W(12 * lines));
    }
}

// A comment from `first` onwards, never the one spoken last.
void comment(uint8_t* rdram, recomp_context* ctx, int32_t first, int32_t range) {
    int32_t v = 0;
    do {
        v = first + call<int32_t>(rand_range, rdram, ctx, 0, range);
    } while (v == read_u16(rdram, hud_stopwatch_last_voice));
    write_u16(rdram, hud_stopwatch_last_voice, static_cast<uint16_t>(v));
    play(rdram, ctx, static_cast<uint32_t>(v), hud_voice_handle);
}

void reactions(uint8_t* rdram, recomp_context* ctx, uint32_t data, int32_t rate) {
    const uint8_t fx = read_u8(rdram, data + rd::fx_flags);
    if ((fx & reaction_request) != 0 && read_s32(rdram, hud_stopwatch_reaction_timer) < 1) {
        face(rdram, ctx, 7, 3, 0, 4, 0);
        write_s32(rdram, hud_stopwatch_reaction_timer, 60);
        write_u8(rdram, data + rd::fx_flags, static_cast<uint8_t>(fx & ~reaction_request));
    }
    int32_t timer = read_s32(rdram, hud_stopwatch_reaction_timer);
    if (timer > 0) {
        timer = timer - rate < 0 ? 0 : timer - rate;
        write_s32(rdram, hud_stopwatch_reaction_timer, timer);
        if (timer == 0) {
            write_s32(rdram, hud_stopwatch_reaction_timer, -100);
            if (read_u32(rdram, hud_voice_handle) == 0) {
                comment(rdram, ctx, 331, read_u8(rdram, hud_stopwatch_voice_range) + 2);
                write_u8(rdram, hud_stopwatch_voice_range, 1);
            }
        }
    }
}

void best_lap_comment(uint8_t* rdram, recomp_context* ctx, uint32_t data) {
    const int32_t c = read_s8(rdram, data + rd::lap);
    const int32_t laps = read_s8(rdram, read_u32(rdram, hud_level_header) + lh::laps);
    const int32_t vehicle = read_s8(rdram, data + rd::vehicle);
    if (c < 1 || c > laps - 1 || c > 4 || lap_time(rdram, data, c) >= 20 || read_u32(rdram, hud_voice_handle) != 0 ||
        vehicle >= 3 || vehicle < 0) {
        return;
    }
    const uint32_t settings = call<uint32_t>(get_settings, rdram, ctx);
    write_u32(rdram, hud_settings, settings);
    const uint32_t records = read_u32(rdram, settings + st::best_lap_second + 4 * static_cast<uint32_t>(vehicle));
    const int32_t level = call<int32_t>(level_id, rdram, ctx);
    const int32_t record = read_u16(rdram, records + 2 * static_cast<uint32_t>(level));
    const int32_t prev = lap_time(rdram, data, c - 1);
    if (prev >= record) {
        return;
    }
    for (int32_t j = 0; j < c - 1; ++j) {
        if (prev >= lap_time(rdram, data, j)) {
            return;
        }
    }
    play(rdram, ctx, 0x144, hud_voice_handle);
}

void ghost_comment(uint8_t* rdram, recomp_context* ctx, uint32_t racer, uint32_t data, int32_t rate) {
    if (call<int32_t>(timetrial_valid_player_ghost, rdram, ctx) == 0) {
        return;
    }
    const uint32_t ghost = call<uint32_t>(timetrial_player_ghost, rdram, ctx);
    if (ghost == 0 || call<int32_t>(get_race_countdown, rdram, ctx) != 0 || read_s8(rdram, data + rd::finished) != 0) {
        return;
    }
    const float dx = read_f32(rdram, ghost + ob::x_position) - read_f32(rdram, racer + ob::x_position);
    const float dy = read_f32(rdram, ghost + ob::y_position) - read_f32(rdram, racer + ob::y_position);
    const float dz = read_f32(rdram, ghost + ob::z_position) - read_f32(rdram, racer + ob::z_position);
    const float distance = call<float>(sqrtf_recomp, rdram, ctx, dx * dx + dy * dy + dz * dz);
    if (distance < 600.0f && read_u32(rdram, hud_voice_handle) == 0 && read_s32(rdram, hud_ghost_comment_timer) == 0) {
        comment(rdram, ctx, 327, 2);
        write_s32(rdram, hud_ghost_comment_timer, call<int32_t>(rand_range, rdram, ctx, 120, 1200));
    }
    const int32_t left = read_s32(rdram, hud_ghost_comment_timer) - rate;
    write_s32(rdram, hud_ghost_comment_timer, left < 0 ? 0 : left);
}

void pak_message(uint8_t* rdram, recomp_context* ctx, int32_t code, int32_t rate) {
    constexpr uint32_t lines[3][3] = {{0x800E8BD0, 0x800E8BD8, 0x800E8BE0},
                                      {0x800E8BE8, 0x800E8BF4, 0x800E8BF8},
                                      {0x800E8C00, 0x800E8C0C, 0x800E8C10}};
    if (code < 1 || code > 3) {
        return; // no lines for other codes
    }
    const uint32_t* text = lines[code - 1];
    call(set_kerning, rdram, ctx, 1);
    call(set_text_font, rdram, ctx, 0);
    const int32_t x = mips::add32(mips::add32(read_s32(rdram, hud_slide_x), read_s32(rdram, hud_pak_message_x)),
                                  read_s32(rdram, hud_bounce_x));
    const int32_t y = read_s32(rdram, hud_pak_message_y);
    call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 255);
    for (int32_t i = 0; i < 3; ++i) {
        call(draw_text, rdram, ctx, hud_dlist, x + 1, y + 1 + 14 * i, text[i], 12u);
    }
    const uint32_t cycle = read_u32(rdram, hud_colour_cycle);
    call(set_text_colour, rdram, ctx, read_u8(rdram, cycle + cc::colour), read_u8(rdram, cycle + cc::colour + 1),
         read_u8(rdram, cycle + cc::colour + 2), 0x80, read_u8(rdram, cycle + cc::colour + 3));
    for (int32_t i = 0; i < 3; ++i) {
        call(draw_text, rdram, ctx, hud_dlist, x, y + 14 * i, text[i], 12u);
    }
    call(update_colour_cycle, rdram, ctx, cycle, rate);
    call(set_kerning, rdram, ctx, 0);
}

} // namespace

// (countdown, racer object, rate)
RECOMP_FUNC void hud_main_time_trial(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_main_time_trial", game::vram::hud_main_time_trial);
    const auto [countdown, racer, rate] = params<int32_t, uint32_t, int32_t>(rdram, ctx);
    spawn_asset(rdram, ctx, stopwatch_asset, stopwatch_element);
    spawn_asset(rdram, ctx, hand_asset, hand_element);
    const uint32_t watch = stopwatch(rdram);
    if (watch == 0) {
        return;
    }
    const uint32_t data = racer_data_of(rdram, racer);
    animate(rdram, ctx, watch, countdown, data, rate);
    draw(rdram, ctx, stopwatch_element);
    hands(rdram, ctx, data);
    if (const uint32_t instance = instance_of(rdram, watch); instance != 0) {
        write_u8(rdram, instance + instance_cleared_byte, 0);
    }
    sprite_anim_mode(rdram, ctx, 1);
    call(hud_course_arrows, rdram, ctx, data, rate);
    if (read_s8(rdram, data + rd::finished) == 0) {
        lap_times(rdram, ctx, data);
        reactions(rdram, ctx, data, rate);
    }
    best_lap_comment(rdram, ctx, data);
    ghost_comment(rdram, ctx, racer, data, rate);

    const int32_t current = read_s8(rdram, data + rd::lap);
    if (current >= 0 && current < 5 && lap_time(rdram, data, current) < 30 && current != 0) {
        face(rdram, ctx, 5, 1, 2, 2, 0);
    } else if (read_s8(rdram, data + rd::boost_timer) > 0) {
        face(rdram, ctx, 6, 2, 3, 2, 0);
    } else if (read_u8(rdram, data + rd::wrong_way) >= 121) {
        face(rdram, ctx, 6, 3, 1, 4, 0);
    }
    for (const recomp_func_ptr widget : {hud_lap_count, hud_race_time, hud_bananas, hud_wrong_way}) {
        call(widget, rdram, ctx, data, rate);
    }
    call(hud_race_start, rdram, ctx, countdown, rate);
    call(hud_speedometre, rdram, ctx, racer, rate);
    if (const int32_t code = call<int32_t>(get_contpak_error, rdram, ctx); code > 0) {
        pak_message(rdram, ctx, code, rate);
    }
    sprite_anim_mode(rdram, ctx, 0);
}

// (face texture, second texture, animation, signed step, bounce flag on the stack)
RECOMP_FUNC void hud_stopwatch_face(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("hud_stopwatch_face", game::vram::hud_stopwatch_face);
    const auto [texture, texture2, anim, step, bounce] =
        params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    const uint32_t watch = stopwatch(rdram);
    if (call<int32_t>(is_in_time_trial, rdram, ctx) == 0 || watch == 0) {
        return;
    }
    if (const uint32_t model = model_of(rdram, watch); model != 0) {
        const uint8_t shown = read_u8(rdram, hud_stopwatch_texture), shown2 = read_u8(rdram, hud_stopwatch_texture2);
        const uint32_t batches = read_u32(rdram, model + om::batches);
        for (int32_t i = 0; i < read_s16(rdram, model + om::batch_count); ++i) {
            const uint32_t batch = batches + tb::size * static_cast<uint32_t>(i);
            const uint8_t slot = read_u8(rdram, batch + tb::texture);
            const uint32_t flags = read_u32(rdram, batch + tb::flags);
            if (slot == shown) {
                write_u8(rdram, batch + tb::texture, static_cast<uint8_t>(texture));
                const bool dancing = texture == 4;
                write_u32(rdram, batch + tb::flags, dancing ? flags | face_flags : flags & ~face_flags);
                write_s16(rdram, model + face_flag_field, dancing ? 1 : 0);
            } else if (slot == shown2) {
                write_u8(rdram, batch + tb::texture, static_cast<uint8_t>(texture2));
            }
        }
    }
    write_u8(rdram, hud_stopwatch_texture, static_cast<uint8_t>(texture));
    write_u8(rdram, hud_stopwatch_texture2, static_cast<uint8_t>(texture2));
    write_u8(rdram, hud_stopwatch_anim, static_cast<uint8_t>(anim));
    write_s8(rdram, hud_stopwatch_anim_step, static_cast<int8_t>(step));
    write_u8(rdram, hud_stopwatch_anim_bounce, static_cast<uint8_t>(bounce));
}
