// The per-frame object update: the race countdown, the interactions, every object's
// behaviour loop, the racers and their effects, the particles, the lights, the
// checkpoints and race progress and the positioned sounds, in one fixed order that
// the rest of the game relies on; and the small per-object routines it and the
// drawing use (model tick counters, texture scrolling, footsteps), the race-timer
// accessors and the conversion of 60 Hz tick counts to the console's video rate.
//
// The AI's adaptation to the player's driving watches the first human racer: it is
// updated once a frame for that racer only, so a two-player race adapts at the same
// pace as a one-player race.
#include <cstdint>

#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
using namespace game::external;
namespace racer = game::records::racer_data;
namespace ia = game::records::object_interaction;
namespace om = game::records::object_model;
namespace tb = game::records::triangle_batch;
namespace tri = game::records::triangle;

// The main pass of obj_update steps over this behaviour number and the two below it. Numbers 5 and
// 15 get their loop in a later pass, once the racers have moved, and 33 gets a turn in neither of
// the two passes.
constexpr int32_t behaviour_weapon = 5;
constexpr int32_t behaviour_fog_changer = 15;
constexpr int32_t behaviour_without_loop = 33;
// The header's texture index 255 means no scrolling. The scroll slot byte also uses 255, but there
// it selects all the model slots.
constexpr uint8_t no_scroll = 255;
constexpr uint32_t instance_tick = 0x20; // s8 of a model instance
constexpr uint16_t button_start = 0x8000, button_skip = 0x4000;
constexpr int32_t players = 4;
constexpr int32_t start_challenge = 100;

int32_t first_index(const uint8_t* rdram) { return recomp::read_s32(rdram, first_object_index); }

bool has_3d_models(const uint8_t* rdram, uint32_t object) {
    return header_u8(rdram, header_of(rdram, object), hdr::model_kind) == hdr::kind_3d;
}

// The models of the object's non-empty model slots.
template <typename F> void for_each_model_instance(const uint8_t* rdram, uint32_t object, F&& f) {
    // The slot count comes from the shared header, while the slots belong to the object and may be
    // empty. The callers check has_3d_models first, and f receives the instance, whose first word
    // points to the model.
    const uint32_t count = header_u8(rdram, header_of(rdram, object), hdr::model_count);
    for (uint32_t slot = 0; slot < count; ++slot) {
        if (const uint32_t instance = model_slot(rdram, object, slot); instance != 0) {
            f(instance);
        }
    }
}

// Lets the main pass leave out the loop call for objects that the solid pass is expected to have
// run, so that they do not advance twice in a frame. A zero interaction pointer counts as not
// solid.
bool runs_in_solid_pass(const uint8_t* rdram, uint32_t object) {
    const uint32_t record = word(rdram, object + obj::interaction);
    return record != 0 && recomp::read_u8(rdram, record + ia::kind) == ia::kind_solid_model;
}

// Calls func on the entries of the solid list, in list order. The list address and the count are
// read once before the loop, so a change that func makes to either takes effect at the next walk.
// A zero list address means no calls. with_rate decides whether func gets the rate as a second
// argument.
void run_solid_objects(uint8_t* rdram, recomp_context* ctx, recomp_func_ptr func, bool with_rate, int32_t rate) {
    const uint32_t solids = word(rdram, solid_objects);
    const int32_t count = recomp::read_s32(rdram, solid_object_count);
    for (int32_t i = 0; solids != 0 && i < count; ++i) {
        const uint32_t object = word(rdram, solids + 4 * static_cast<uint32_t>(i));
        if (with_rate) {
            recomp::call(func, rdram, ctx, object, rate);
        } else {
            recomp::call(func, rdram, ctx, object);
        }
    }
}

// The first human racer of the position order, 0 when every racer is computer-driven.
uint32_t first_human(const uint8_t* rdram) {
    // The walk follows race position and not slot order, so with two human racers the one placed
    // ahead is returned, and the answer can change between frames. Empty entries and racers
    // without behaviour data are passed over, and a player index of -1 marks a computer-driven
    // racer.
    for (int32_t i = 0; i < racers_in_race(rdram); ++i) {
        const uint32_t object = racer_at(rdram, racers_by_position, i);
        const uint32_t data = object == 0 ? 0 : word(rdram, object + obj::behaviour_data);
        if (data != 0 && recomp::read_s16(rdram, data + racer::player_index) != -1) {
            return object;
        }
    }
    return 0;
}

// Works as a small state machine: the first call with state 0 only arms it by storing 1, and later
// calls look at the buttons. obj_update calls it last, so the countdown it compares has already
// been lowered for this frame.
void pre_race_check(uint8_t* rdram, recomp_context* ctx) {
    const uint8_t state = recomp::read_u8(rdram, pre_race_state);
    if (state == 0) {
        recomp::write_u8(rdram, pre_race_state, 1);
        return;
    }
    // The buttons count only while the countdown equals this exact tick and no cutscene is set.
    // obj_update leaves the countdown unchanged while race_starting returns 0, so if it rests on
    // this tick the buttons are polled again each frame.
    if (state != 1 || recomp::read_s32(rdram, race_countdown) != pre_race_check_tick ||
        recomp::read_s16(rdram, cutscene_id_value) != 0) {
        return;
    }
    // The presses of all four controllers are merged, so any of them can trigger the action.
    uint32_t pressed = 0;
    for (int32_t p = 0; p < players; ++p) {
        pressed |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
    }
    // Start is tested first and wins when both buttons are down. The skip button works only when
    // the trophy race world is 0 and the game is not in tracks mode.
    if ((pressed & button_start) != 0) {
        recomp::call(func_8001E45C, rdram, ctx, start_challenge);
    } else if ((pressed & button_skip) != 0 && recomp::call<int32_t>(get_trophy_race_world_id, rdram, ctx) == 0 &&
               recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) == 0) {
        recomp::call(level_transition_begin, rdram, ctx, 1);
    }
}

// The 1-based list position of the footstep that fired, or 0.
int32_t footstep(uint8_t* rdram, recomp_context* ctx, uint32_t object, int32_t table, int32_t previous_frame,
                 uint32_t sound_odd, uint32_t sound_even) {
    // The table number is relative to the header's first footstep asset. With a first asset of 40
    // and a count of 3, table 2 fetches asset 42, while table 3 or a negative table gives 0 before
    // any asset is requested.
    const uint32_t header = header_of(rdram, object);
    if (table < 0 || table >= static_cast<int32_t>(header_u8(rdram, header, hdr::footstep_count))) {
        return 0;
    }
    const uint32_t d = recomp::call<uint32_t>(get_misc_asset, rdram, ctx,
                                              static_cast<int32_t>(header_u8(rdram, header, hdr::footsteps)) + table);
    if (d == 0) {
        return 0;
    }
    // Animation frames are kept in sixteenths, so the shift leaves whole frames: 47 becomes 2. The
    // caller's previous frame must be in the same scale.
    const int32_t now = recomp::read_s16(rdram, object + obj::animation_frame) >> 4;
    const int32_t before = previous_frame >> 4;
    // The asset holds the number of entries in byte 0, two camera shake values in bytes 1 and 2,
    // and the footstep frames from byte 3 on.
    const uint32_t n = recomp::read_u8(rdram, d);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t k = recomp::read_u8(rdram, d + 3 + i);
        // Each range leaves out the frame the animation came from and includes the one it reached,
        // so a step does not fire again on the next call. Going from 3 to 5 matches 4 and 5, going
        // back from 5 to 3 matches 4 and 3, and standing still matches nothing. The first match in
        // list order ends the search, even if several frames were crossed.
        if ((before < k && k <= now) || (now <= k && k < before)) {
            const Vec3 p = position_of(rdram, object);
            recomp::call(set_camera_shake_by_distance, rdram, ctx, p.x, p.y, p.z,
                         static_cast<float>(8 * recomp::read_u8(rdram, d + 1)),
                         static_cast<float>(recomp::read_s8(rdram, d + 2)));
            // The parity is that of the zero-based index, not of the returned position: result 1
            // goes with sound_even and result 2 with sound_odd.
            recomp::call(audspat_play_sound_at_position, rdram, ctx, (i & 1) == 0 ? sound_even : sound_odd, p.x, p.y,
                         p.z, 4, 0);
            return static_cast<int32_t>(i + 1);
        }
    }
    return 0;
}

} // namespace

// (rate): advances the object world by one frame of `rate` 60 Hz ticks.
RECOMP_FUNC void obj_update(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_update", game::vram::obj_update);
    const int32_t rate = arg<int32_t>(ctx, 0);
    recomp::call(func_800245B4, rdram, ctx, -1);

    // The start timer takes the countdown as it was before this frame's step, so it trails by one
    // update. With a countdown of 3 and a rate of 2, the timer gets 3 and the countdown becomes 1;
    // the next frame gives timer 1 and countdown -1, stored as 0.
    int32_t countdown = recomp::read_s32(rdram, race_countdown);
    recomp::write_s32(rdram, race_start_timer, countdown);
    // race_starting is asked only while ticks remain. If it returns 0 the countdown is held, and
    // those frames add to the idle ticks just as frames after the countdown do.
    if (countdown >= 1 && recomp::call<int32_t>(race_starting, rdram, ctx) != 0) {
        countdown -= rate;
        recomp::write_s32(rdram, idle_ticks, 0);
    } else {
        recomp::write_s32(rdram, idle_ticks, recomp::read_s32(rdram, idle_ticks) + rate);
    }
    recomp::write_s32(rdram, race_countdown, countdown < 1 ? 0 : countdown);

    recomp::write_u8(rdram, frame_flag_start, 0);
    // The parity bit flips each frame and picks one of two flag bytes. Only the byte for the new
    // parity is cleared, so the other keeps what the previous frame left in it.
    const uint8_t parity = recomp::read_u8(rdram, frame_parity) ^ 1;
    recomp::write_u8(rdram, frame_parity, parity);
    recomp::write_u8(rdram, parity_flags + (parity & 1), 0);

    // Records where each racer stands before any behaviour runs, so during the rest of the frame
    // these fields hold the position from the start of the frame. This must stay ahead of the
    // passes that move objects.
    for (int32_t i = 0; i < racers_in_race(rdram); ++i) {
        const uint32_t object = racer_at(rdram, racers_by_slot, i);
        const uint32_t data = object == 0 ? 0 : word(rdram, object + obj::behaviour_data);
        if (data != 0) {
            write_vec3(rdram, data + racer::spawn_x, position_of(rdram, object));
        }
    }

    recomp::call(obj_tick_anims, rdram, ctx);
    recomp::call(process_object_interactions, rdram, ctx);
    recomp::call(func_8001E89C, rdram, ctx);
    // Solid models run ahead of the other objects, and their collision transforms are handled in a
    // second walk, after the whole list has had its loop. Merging the two walks would transform
    // some solids before later ones had run.
    run_solid_objects(rdram, ctx, run_object_loop_func, true, rate);
    // The matching call with 0 comes after the lighting, so the main, racer, weapon and particle
    // passes all run between the two.
    recomp::call(func_8001E6EC, rdram, ctx, 1);
    run_solid_objects(rdram, ctx, obj_collision_transform, false, rate);

    // Objects appended by a behaviour during this pass wait for the next frame.
    const int32_t first = first_index(rdram);
    // The same two bounds serve the weapon and particle passes below, so an object appended now is
    // left out of those as well. The lighting pass reads the bounds afresh and does reach it.
    const int32_t end = list_count(rdram);
    for (int32_t i = first; i < end; ++i) {
        const uint32_t object = list_entry(rdram, i);
        if (is_particle(rdram, object)) {
            continue;
        }
        const int32_t behaviour = behaviour_of(rdram, object);
        // Skipping here also skips the animation ticks and texture scrolling further down, not
        // just the behaviour loop.
        if (behaviour == behaviour_without_loop || behaviour == behaviour_weapon ||
            behaviour == behaviour_fog_changer) {
            continue;
        }
        // Only the loop call is withheld from solid models; they still get their animation ticks
        // and scrolling below.
        if (!runs_in_solid_pass(rdram, object)) {
            recomp::call(run_object_loop_func, rdram, ctx, object, rate);
        }
        if (has_3d_models(rdram, object)) {
            for_each_model_instance(rdram, object, [&](uint32_t instance) {
                // The rate is stored in the model, not in the instance, and it replaces the old
                // value. Several instances of one model therefore write the same number and do not
                // add up.
                recomp::write_s16(rdram, word(rdram, instance) + om::animation_ticks, static_cast<int16_t>(rate));
            });
            if (header_u8(rdram, header_of(rdram, object), hdr::scroll_texture) != no_scroll) {
                recomp::call(func_80014090, rdram, ctx, object, rate);
            }
        }
    }

    for (int32_t i = 0; i < racers_in_race(rdram); ++i) {
        recomp::call(update_player_racer, rdram, ctx, racer_at(rdram, racers_by_slot, i), rate);
    }
    // The adaptation runs only on levels of type 0 and uses the position order as the racers'
    // update just above left it. Without a human racer it is skipped.
    if (recomp::call<int32_t>(level_type, rdram, ctx) == 0) {
        if (const uint32_t human = first_human(rdram); human != 0) {
            recomp::call(increment_ai_behaviour_chances, rdram, ctx, human, word(rdram, human + obj::behaviour_data),
                         rate);
        }
    }
    recomp::call(racerfx_update, rdram, ctx, rate);

    // Weapons and fog changers run after every racer and racer effect has moved.
    for (int32_t i = first; i < end && i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        if ((!is_particle(rdram, object) && behaviour_of(rdram, object) == behaviour_weapon) ||
            behaviour_of(rdram, object) == behaviour_fog_changer) {
            recomp::call(run_object_loop_func, rdram, ctx, object, rate);
        }
    }
    if (recomp::read_s32(rdram, particle_count_word) >= 1) {
        for (int32_t i = first; i < end && i < list_count(rdram); ++i) {
            const uint32_t object = list_entry(rdram, i);
            if (is_particle(rdram, object)) {
                recomp::call(particle_update, rdram, ctx, object, rate);
            }
        }
    }

    // The lights are updated before the objects' shading, so shading works from this frame's
    // lights. With no lights the walk is skipped, as are objects whose shading pointer is 0.
    recomp::call(light_update_all, rdram, ctx, rate);
    if (recomp::call<int32_t>(light_count, rdram, ctx) >= 1) {
        for (int32_t i = first_index(rdram); i < list_count(rdram); ++i) {
            const uint32_t object = list_entry(rdram, i);
            if (!is_particle(rdram, object) && word(rdram, object + obj::shading) != 0) {
                recomp::call(light_update_shading, rdram, ctx, object);
            }
        }
    }
    recomp::call(func_8001E6EC, rdram, ctx, 0);
    if (recomp::read_u8(rdram, start_dav_race) != 0) {
        recomp::call(mode_init_dav_race, rdram, ctx);
    }
    // Zero means a rebuild was requested through path_enable. The flag is set to 1 near the end of
    // this update, so one request leads to one rebuild.
    if (recomp::read_s32(rdram, path_update_flag) == 0) {
        recomp::call(gParticlePtrList_flush, rdram, ctx);
        recomp::call(checkpoint_update_all, rdram, ctx);
        recomp::call(spectate_update, rdram, ctx);
        recomp::call(func_8001E93C, rdram, ctx);
    }
    if (recomp::read_s32(rdram, racer_count) != 0) {
        // A running transition replaces the finish check, so only one of the two runs in a frame,
        // and neither does without racers.
        if (recomp::read_s16(rdram, race_transition_running) != 0) {
            recomp::call(race_transition_adventure, rdram, ctx, rate);
        } else {
            recomp::call(race_check_finish, rdram, ctx, rate);
        }
    }
    recomp::call(audspat_update_all, rdram, ctx, word(rdram, racers_by_port), recomp::read_s32(rdram, racer_count),
                 rate);

    recomp::write_s32(rdram, path_update_flag, 1);
    recomp::write_f32(rdram, previous_update_rate, static_cast<float>(rate));
    recomp::write_u8(rdram, setup_complete, 0);
    recomp::write_u8(rdram, frame_flag_end, 0);

    recomp::call(transform_player_vehicle, rdram, ctx);
    recomp::call(dialogue_try_close, rdram, ctx);
    recomp::call(func_800179D0, rdram, ctx);
    pre_race_check(rdram, ctx);
}

// (): steps the tick byte of every 3D model instance: a positive value v becomes
// (v AND 3) - 1.
RECOMP_FUNC void obj_tick_anims(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_tick_anims", game::vram::obj_tick_anims);
    (void)ctx;
    for (int32_t i = first_index(rdram); i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        if (is_particle(rdram, object) || !has_3d_models(rdram, object)) {
            continue;
        }
        for_each_model_instance(rdram, object, [&](uint32_t instance) {
            const int8_t tick = recomp::read_s8(rdram, instance + instance_tick);
            // Small values count down and stop: 3, 2, 1, 0. The mask drops the higher bits first,
            // so 7 becomes 2, and 4 becomes -1, which later calls leave alone because only
            // positive values are stepped.
            if (tick > 0) {
                recomp::write_s8(rdram, instance + instance_tick, static_cast<int8_t>((tick & 3) - 1));
            }
        });
    }
}

// (object, rate): scrolls the texture the header names across the object's models.
// Texture sizes are powers of two: the coordinates wrap with masks.
RECOMP_FUNC void func_80014090(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80014090", game::vram::func_80014090);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t header = header_of(rdram, object);
    const uint32_t t = header_u8(rdram, header, hdr::scroll_texture);
    // The header's speeds are signed and multiplied by the rate, so a longer frame scrolls
    // further: speed -3 at rate 2 moves the coordinate by -6.
    const int16_t du = static_cast<int16_t>(recomp::read_s8(rdram, header + hdr::scroll_u) * rate);
    const int16_t dv = static_cast<int16_t>(recomp::read_s8(rdram, header + hdr::scroll_v) * rate);
    const uint32_t chosen = header_u8(rdram, header, hdr::scroll_slot);
    const uint32_t count = header_u8(rdram, header, hdr::model_count);
    for (uint32_t slot = 0; slot < count; ++slot) {
        if (chosen != 255 && chosen != slot) {
            continue;
        }
        const uint32_t instance = model_slot(rdram, object, slot);
        const uint32_t model = instance == 0 ? 0 : word(rdram, instance);
        // The same texture index is applied to each slot's model, so a model with too few textures
        // is skipped instead of being read past its table.
        if (model == 0 || static_cast<int32_t>(t) >= recomp::read_s16(rdram, model + om::texture_count)) {
            continue;
        }
        const uint32_t texture = word(rdram, word(rdram, model + om::textures) + om::texture_entry_size * t);
        if (texture == 0) {
            continue;
        }
        // Texture coordinates are in 1/32 texel, so a 32 texel width gives 32 * 32 - 1 = 1023. A
        // size byte of 0 gives -1, a mask that keeps all bits and so does not wrap.
        const int32_t u_mask = 32 * recomp::read_u8(rdram, texture) - 1;
        const int32_t v_mask = 32 * recomp::read_u8(rdram, texture + 1) - 1;
        const uint32_t batches = word(rdram, model + om::batches);
        const uint32_t triangles = word(rdram, model + om::triangles);
        const int32_t batch_count = recomp::read_s16(rdram, model + om::batch_count);
        for (int32_t b = 0; b < batch_count; ++b) {
            const uint32_t batch = batches + tb::size * static_cast<uint32_t>(b);
            if (recomp::read_u8(rdram, batch + tb::texture) != t) {
                continue;
            }
            const int32_t from = recomp::read_s16(rdram, batch + tb::first_triangle);
            // A batch ends where the next one starts, so the table needs one more entry after the
            // last batch. Starts of 0 and 12 mean triangles 0 to 11.
            const int32_t to = recomp::read_s16(rdram, batch + tb::size + tb::first_triangle);
            for (int32_t k = from; k < to; ++k) {
                const uint32_t at = triangles + tri::size * static_cast<uint32_t>(k);
                const int32_t u0 = recomp::read_s16(rdram, at + 4), v0 = recomp::read_s16(rdram, at + 6);
                // Only the first corner is wrapped; the other two move by the same total shift,
                // which keeps the mapping from stretching. With mask 1023, a first u of 1020 and a
                // step of 6, the result is 1026 AND 1023 = 2, and a corner at 1100 becomes 2 +
                // 1100 - 1020 = 82. A negative step wraps too: 2 - 6 gives 1020.
                const int32_t nu = (u0 + du) & u_mask, nv = (v0 + dv) & v_mask;
                recomp::write_s16(rdram, at + 4, static_cast<int16_t>(nu));
                recomp::write_s16(rdram, at + 6, static_cast<int16_t>(nv));
                for (const uint32_t pair : {8u, 12u}) {
                    recomp::write_s16(rdram, at + pair,
                                      static_cast<int16_t>(nu + recomp::read_s16(rdram, at + pair) - u0));
                    recomp::write_s16(rdram, at + pair + 2,
                                      static_cast<int16_t>(nv + recomp::read_s16(rdram, at + pair + 2) - v0));
                }
            }
        }
    }
}

// (object, table, previous frame, sound odd, sound even) -> the 1-based list position
// of the footstep frame the animation passed, or 0.
RECOMP_FUNC void play_footstep_sounds(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("play_footstep_sounds", game::vram::play_footstep_sounds);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t table = arg<int32_t>(ctx, 1);
    const int32_t previous_frame = arg<int32_t>(ctx, 2);
    const uint32_t sound_odd = arg<uint32_t>(ctx, 3);
    // The calling convention passes the first four arguments in registers, so the fifth has to be
    // read from the stack in emulated memory.
    const uint32_t sound_even = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
    set_result(ctx, footstep(rdram, ctx, object, table, previous_frame, sound_odd, sound_even));
}

// () -> 1 when the checkpoint and path lists wait to be rebuilt.
RECOMP_FUNC void path_update_check(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("path_update_check", game::vram::path_update_check);
    // The sense is inverted: the stored word is 0 while a rebuild is pending and 1 once obj_update
    // has dealt with it.
    set_result(ctx, recomp::read_s32(rdram, path_update_flag) == 0 ? int32_t{1} : int32_t{0});
}

// (): the next update rebuilds the checkpoint and path lists.
RECOMP_FUNC void path_enable(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("path_enable", game::vram::path_enable);
    (void)ctx;
    recomp::write_s32(rdram, path_update_flag, 0);
}

// Returns the ticks left before the start, as already lowered and held at 0 or above by the latest
// obj_update.
RECOMP_FUNC void get_race_countdown(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_race_countdown", game::vram::get_race_countdown);
    set_result(ctx, recomp::read_s32(rdram, race_countdown));
}

// Returns the countdown from before the latest update's step. On a counting frame with rate 2 this
// gives 80 where get_race_countdown gives 78; once the countdown rests, the two agree.
RECOMP_FUNC void get_race_start_timer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_race_start_timer", game::vram::get_race_start_timer);
    set_result(ctx, recomp::read_s32(rdram, race_start_timer));
}

// () -> the ticks elapsed while the countdown has not been running.
RECOMP_FUNC void func_800113BC(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_800113BC", game::vram::func_800113BC);
    // The sum falls back to 0 on each frame in which the countdown moves, so it measures only the
    // current stretch.
    set_result(ctx, recomp::read_s32(rdram, idle_ticks));
}

// (ticks) -> a 60 Hz tick count in the console's video rate: five sixths on a PAL
// console (truncated), negative counts unchanged.
RECOMP_FUNC void normalise_time(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("normalise_time", game::vram::normalise_time);
    const int32_t ticks = arg<int32_t>(ctx, 0);
    if (recomp::read_s32(rdram, tv_type) == tv_type_pal && ticks >= 0) {
        // Multiplying before dividing keeps the precision: 60 ticks give 300 / 6 = 50, and 7 give
        // 35 / 6 = 5.
        set_result(ctx, mips::mul32(ticks, 5) / 6);
    } else {
        set_result(ctx, ticks);
    }
}

// Keeps an entry point for callers, but changes no game memory and sets no result.
RECOMP_FUNC void do_nothing_func_80011364(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("do_nothing_func_80011364", game::vram::do_nothing_func_80011364);
    (void)rdram;
    (void)ctx;
}
