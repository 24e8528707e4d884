// Scenery and ambient kinds that dress a track: props (behaviour 2) that shake with a
// damped roll, sound and burst particles when hit; torch mist (28), an animation run
// at the speed of its entry; lava spurts (68), hidden between eruptions of one run of
// their animation; and effect boxes (73), invisible turned boxes that give every racer
// inside them an area effect, which the racer code applies and clears.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_s16;
using recomp::read_u8;
using recomp::write_s16;
using recomp::write_s32;

namespace {

using namespace game::behaviours;
using game::objects::word;
namespace hdr = game::records::object_header;
namespace rd = game::records::racer_data;
namespace so = game::records::scenery_object;
namespace lava = game::records::lava_spurt;

constexpr uint32_t roll = game::records::obj_transform::z_rotation;

constexpr uint8_t smallest_size = 10;
constexpr float size_unit = 64.0f;

// Scenery entry bytes and the hit.
constexpr uint32_t scenery_model_byte = 8, scenery_size_byte = 9, scenery_yaw_byte = 10, scenery_contact_byte = 11;
constexpr int32_t yaw_unit = 1024;
constexpr uint16_t hit_sound = 316;
constexpr int16_t hit_wobble = 1820; // about 10 degrees
constexpr int16_t hit_ticks = 10;
constexpr int32_t wobble_damping = -25; // x / 32 per frame
constexpr uint32_t hit_burst = 2;
// The interaction settings of a prop that can be hit.
constexpr uint16_t prop_contact_flags = 1;
constexpr uint8_t prop_contact_kind = ia::kind_window, prop_contact_radius = 20;
constexpr int8_t prop_window_low = -5;

// Torch mist and lava spurt entry bytes.
constexpr uint32_t mist_speed_byte = 8, mist_size_byte = 9;
constexpr uint32_t mist_speed = obj::related; // s32 animation frames per tick
constexpr uint32_t lava_interval_byte = 8, lava_first_delay_byte = 9;
constexpr int32_t lava_frames_per_tick = 4;
constexpr int32_t lava_last_frame = 255;
constexpr int32_t lava_extra_delay = 30;

// Effect box entry bytes (read every frame); sizes are in units of 3.
constexpr uint32_t box_width_byte = 8, box_height_byte = 9, box_length_byte = 10, box_turn_byte = 11,
                   box_kind_byte = 12, box_strength_byte = 13;
constexpr int32_t box_size_unit = 3;
constexpr int32_t box_turn_unit = 256;
constexpr uint8_t fading_kind = 1; // strength falls from half height to the top

// Scale = max(size, 10) / 64 x the header's scale; returns the factor.
float scale_from(uint8_t* rdram, uint32_t object, uint8_t size) {
    const float factor = static_cast<float>(size < smallest_size ? smallest_size : size) / size_unit;
    recomp::write_f32(rdram, object + obj::scale,
                      factor * recomp::read_f32(rdram, game::objects::header_of(rdram, object) + hdr::scale));
    return factor;
}

// The prop's hit: sound, shake, and a burst from one of its emitters in a one-player game.
void hit(uint8_t* rdram, recomp_context* ctx, uint32_t prop, uint32_t record) {
    const game::objects::Vec3 at = game::objects::position_of(rdram, prop);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, hit_sound, at.x, at.y, at.z, one_shot_point, no_handle);
    recomp::write_u32(rdram, prop + so::hitter, word(rdram, record + ia::nearest));
    write_s16(rdram, prop + so::wobble, hit_wobble);
    write_s16(rdram, prop + so::hit_timer, hit_ticks);
    const int32_t emitters = recomp::read_s8(rdram, game::objects::header_of(rdram, prop) + hdr::emitter_count);
    if (recomp::call<int32_t>(get_number_of_active_players, rdram, ctx) >= 2 || emitters <= 0) {
        return;
    }
    const int32_t e = emitters == 1 ? 0 : recomp::call<int32_t>(rand_range, rdram, ctx, 0, emitters - 1);
    recomp::write_s32(rdram, prop + obj::particle_flags, mips::sll32(1, static_cast<uint32_t>(e)));
    recomp::call(obj_spawn_particle, rdram, ctx, prop, hit_burst);
}

} // namespace

// (prop, entry)
RECOMP_FUNC void obj_init_scenery(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_scenery", game::vram::obj_init_scenery);
    const uint32_t prop = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t header = game::objects::header_of(rdram, prop);
    set_flags(rdram, prop, obj::flag_spawned);
    const float factor = scale_from(rdram, prop, read_u8(rdram, entry + scenery_size_byte));
    if (const uint32_t shadow = word(rdram, prop + obj::shadow); shadow != 0) {
        recomp::write_f32(rdram, shadow, factor * recomp::read_f32(rdram, header + hdr::shadow_scale));
    }
    uint8_t model = read_u8(rdram, entry + scenery_model_byte);
    write_s16(rdram, prop + obj::trans, static_cast<int16_t>(read_u8(rdram, entry + scenery_yaw_byte) * yaw_unit));
    const uint32_t record = word(rdram, prop + obj::interaction);
    if (const uint8_t window = read_u8(rdram, entry + scenery_contact_byte); window != 0 && record != 0) {
        set_unpushed_interaction(rdram, prop, prop_contact_flags, prop_contact_kind, prop_contact_radius);
        recomp::write_s8(rdram, record + ia::height_low, prop_window_low);
        recomp::write_u8(rdram, record + ia::height_high, window);
    }
    if (model >= game::objects::header_u8(rdram, header, hdr::model_count)) {
        model = 0;
    }
    recomp::write_u8(rdram, prop + obj::model_index, model);
    write_s32(rdram, prop + so::hitter, 0);
    write_s32(rdram, prop + obj::behaviour_word, 0);
}

// (prop, update rate): the roll is damped once per frame, whatever the rate.
RECOMP_FUNC void obj_loop_scenery(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_scenery", game::vram::obj_loop_scenery);
    const uint32_t prop = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t record = word(rdram, prop + obj::interaction);
    if (record == 0) {
        return;
    }
    int32_t timer = read_s16(rdram, prop + so::hit_timer);
    if (timer > 0) {
        timer = mips::sub32(timer, rate);
        write_s16(rdram, prop + so::hit_timer, static_cast<int16_t>(timer));
    }
    if ((recomp::read_u16(rdram, record + ia::flags) & ia::flag_bumped) != 0 && timer <= 0) {
        hit(rdram, ctx, prop, record);
    } else if (timer <= 0) {
        recomp::write_u32(rdram, prop + so::hitter, 0);
    }
    const int32_t wobble = read_s16(rdram, prop + so::wobble);
    write_s16(rdram, prop + roll, static_cast<int16_t>(wobble));
    write_s16(rdram, prop + so::wobble, static_cast<int16_t>(mips::sra32(mips::mul32(wobble, wobble_damping), 5)));
}

// (mist, entry)
RECOMP_FUNC void obj_init_torch_mist(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_torch_mist", game::vram::obj_init_torch_mist);
    const uint32_t mist = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    scale_from(rdram, mist, read_u8(rdram, entry + mist_size_byte));
    write_s32(rdram, mist + mist_speed, read_u8(rdram, entry + mist_speed_byte));
}

// (mist, update rate)
RECOMP_FUNC void obj_loop_torch_mist(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_torch_mist", game::vram::obj_loop_torch_mist);
    const uint32_t mist = arg<uint32_t>(ctx, 0);
    const int32_t step = mips::mul32(arg<int32_t>(ctx, 1), recomp::read_s32(rdram, mist + mist_speed));
    write_s16(rdram, mist + obj::animation_frame,
              static_cast<int16_t>(mips::add32(read_s16(rdram, mist + obj::animation_frame), step)));
}

// (spurt, entry)
RECOMP_FUNC void obj_init_lavaspurt(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_lavaspurt", game::vram::obj_init_lavaspurt);
    const uint32_t spurt = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    write_s32(rdram, spurt + lava::delay, 2 * read_u8(rdram, entry + lava_first_delay_byte));
    write_s32(rdram, spurt + lava::interval, read_u8(rdram, entry + lava_interval_byte));
}

// (spurt, update rate): hidden while it waits, then one run of its animation.
RECOMP_FUNC void obj_loop_lavaspurt(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_lavaspurt", game::vram::obj_loop_lavaspurt);
    const uint32_t spurt = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t delay = recomp::read_s32(rdram, spurt + lava::delay);
    if (delay >= 1) {
        write_s32(rdram, spurt + lava::delay, mips::sub32(delay, rate));
        set_flags(rdram, spurt, obj::flag_hidden);
        return;
    }
    const auto frame = static_cast<int16_t>(
        mips::add32(read_s16(rdram, spurt + obj::animation_frame), mips::mul32(rate, lava_frames_per_tick)));
    write_s16(rdram, spurt + obj::animation_frame, frame);
    clear_flags(rdram, spurt, obj::flag_hidden);
    if (frame > lava_last_frame) {
        write_s16(rdram, spurt + obj::animation_frame, 0);
        write_s32(rdram, spurt + lava::delay,
                  mips::add32(recomp::read_s32(rdram, spurt + lava::interval),
                              recomp::call<int32_t>(rand_range, rdram, ctx, 0, lava_extra_delay)));
    }
}

// (box, entry): an effect box keeps no state.
RECOMP_FUNC void obj_init_effectbox(uint8_t* rdram, recomp_context* ctx) {
    (void)rdram;
    (void)ctx;
    const recomp::GameFunction tracked("obj_init_effectbox", game::vram::obj_init_effectbox);
}

// (box, update rate): the effect kind and strength for every racer strictly inside
// the box; kind 1 fades out over the upper half.
RECOMP_FUNC void obj_loop_effectbox(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_effectbox", game::vram::obj_loop_effectbox);
    const uint32_t box = arg<uint32_t>(ctx, 0);
    const uint32_t entry = word(rdram, box + obj::spawn_entry);
    const auto turn = static_cast<int16_t>(mips::neg32(read_u8(rdram, entry + box_turn_byte) * box_turn_unit));
    const float cs = recomp::call<float>(coss_f, rdram, ctx, int32_t{turn});
    const float sn = recomp::call<float>(sins_f, rdram, ctx, int32_t{turn});
    const auto half = [&](uint32_t byte) { return static_cast<float>(read_u8(rdram, entry + byte) * box_size_unit); };
    const float across = half(box_width_byte), height = half(box_height_byte), along = half(box_length_byte);
    const uint8_t kind = read_u8(rdram, entry + box_kind_byte);
    const uint8_t strength = read_u8(rdram, entry + box_strength_byte);
    const game::objects::Vec3 at = game::objects::position_of(rdram, box);

    const Racers racers = all_racers(rdram, ctx);
    for (int32_t i = 0; i < racers.count; ++i) {
        const uint32_t racer = racers.at(rdram, i);
        const game::objects::Vec3 d = game::objects::position_of(rdram, racer) - at;
        const float x = cs * d.x + sn * d.z;
        const float z = cs * d.z - sn * d.x;
        if (!(-height < d.y && d.y < height && -across < x && x < across && -along < z && z < along)) {
            continue;
        }
        const uint32_t data = racer_data_of(rdram, racer);
        recomp::write_u8(rdram, data + rd::surface_kind, kind);
        recomp::write_u8(rdram, data + rd::surface_value, strength);
        const float mid = height / 2.0f;
        if (d.y > mid && kind == fading_kind) {
            recomp::write_u8(
                rdram, data + rd::surface_value,
                static_cast<uint8_t>(do_trunc_w_s((1.0f - (d.y - mid) / mid) * static_cast<float>(strength))));
        }
    }
}
