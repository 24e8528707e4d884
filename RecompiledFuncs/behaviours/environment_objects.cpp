// Small kinds that hand a level's surroundings to the world's services or drive
// particles: the texture scroller that slides the coordinates of one texture's track
// triangles, the level light, the weather volume, the lens flare and the places that
// hide it, the wave generator, the gurgler's random bubbles, the boost's effect record
// and the range trigger that lights emitters while a player is near.
#include <cstdint>

#include "behaviour_internal.h"

using recomp::arg;

namespace {

namespace obj = game::records::object;
namespace lm = game::records::level_model;
namespace seg = game::records::level_segment;
namespace bat = game::records::triangle_batch;
namespace tri = game::records::triangle;
namespace lt = game::records::level_texture;
namespace th = game::records::texture_header;
namespace rd = game::records::racer_data;
using game::objects::word;

// Texture scroller data: s16 texture index, u and v speed, u and v remainder.
namespace scroll {
constexpr uint32_t texture = 0x00, u_speed = 0x04, v_speed = 0x06, u_remainder = 0x08, v_remainder = 0x0A;
}

// Entry bytes.
constexpr uint32_t scroll_texture_entry = 0x08; // s16
constexpr uint32_t scroll_u_entry = 0x0A;       // s8
constexpr uint32_t scroll_v_entry = 0x0B;       // s8
constexpr uint32_t weather_radius_entry = 0x08; // s16
constexpr uint32_t weather_first_entry = 0x0A;  // three s16
constexpr uint32_t weather_fourth_entry = 0x10; // two u8
constexpr uint32_t weather_ticks_entry = 0x12;  // s16
constexpr uint32_t switch_size_entry = 0x08;    // s16
constexpr uint32_t gurgler_kind_entry = 0x08;
constexpr uint32_t gurgler_behaviour_entry = 0x09;
constexpr uint32_t gurgler_threshold_entry = 0x0A; // u16
constexpr uint32_t boost_index_entry = 0x08;
constexpr uint32_t range_radius_entry = 0x08; // u16
constexpr uint32_t range_mask_entry = 0x0A;   // u16

// Object words.
constexpr uint32_t light_word = obj::behaviour_data;
constexpr uint32_t boost_record_word = obj::behaviour_data;
constexpr uint32_t weather_radius_squared = obj::related; // f32
constexpr uint32_t gurgler_threshold = obj::related;      // s32
constexpr uint32_t emitter_mask = obj::particle_flags;

constexpr int32_t boost_asset = 20;
constexpr uint32_t boost_record_size = 128;
constexpr int32_t gurgler_roll_max = 1024;
constexpr int32_t particle_player_limit = 2;

uint32_t entry_of(const uint8_t* rdram, uint32_t object) { return word(rdram, object + obj::spawn_entry); }

// Brings three s16 coordinates of a triangle back by `wrap` when the first has run past
// it (or below 0), then moves all three by `step`: the corners keep their spacing.
void scroll_coordinates(uint8_t* rdram, uint32_t triangle, uint32_t first, int32_t wrap, int32_t step) {
    int32_t c[3];
    for (uint32_t i = 0; i < 3; ++i) {
        c[i] = recomp::read_s16(rdram, triangle + first + 4 * i);
    }
    if (c[0] > wrap) {
        for (int32_t& v : c) {
            v -= wrap;
        }
    }
    if (static_cast<int16_t>(c[0]) < 0) {
        for (int32_t& v : c) {
            v += wrap;
        }
    }
    for (uint32_t i = 0; i < 3; ++i) {
        recomp::write_s16(rdram, triangle + first + 4 * i, static_cast<int16_t>(c[i] + step));
    }
}

// Adds rate x speed to a remainder kept in quarter units: the whole units leave as the
// step, the quarters stay.
int32_t step_of(uint8_t* rdram, uint32_t remainder, uint32_t speed, int32_t rate) {
    const int32_t sum = recomp::read_s16(rdram, remainder) + rate * recomp::read_s16(rdram, speed);
    recomp::write_s16(rdram, remainder, static_cast<int16_t>(sum & 3));
    return sum >> 2;
}

} // namespace

// (scroller, entry): the index is kept inside the level model's textures; a model
// without textures leaves it at 0, and the per-frame step then does nothing.
RECOMP_FUNC void obj_init_texscroll(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_texscroll", game::vram::obj_init_texscroll);
    const uint32_t scroller = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t data = word(rdram, scroller + obj::behaviour_data);
    const uint32_t model = recomp::call<uint32_t>(get_current_level_model, rdram, ctx);
    int32_t index = recomp::read_s16(rdram, entry + scroll_texture_entry);
    if (index < 0) {
        index = 0;
    }
    const int32_t count = model == 0 ? 0 : recomp::read_s16(rdram, model + lm::texture_count);
    if (count > 0 && index >= count) {
        index = count - 1;
    }
    recomp::write_s16(rdram, data + scroll::texture, static_cast<int16_t>(index));
    recomp::write_s16(rdram, data + scroll::u_speed, recomp::read_s8(rdram, entry + scroll_u_entry));
    recomp::write_s16(rdram, data + scroll::v_speed, recomp::read_s8(rdram, entry + scroll_v_entry));
    recomp::write_s16(rdram, data + scroll::u_remainder, 0);
    recomp::write_s16(rdram, data + scroll::v_remainder, 0);
}

// (scroller, update rate): wraps each triangle of its texture's batches before stepping
// it; triangles flagged without collision (bit 7) stay where they are.
RECOMP_FUNC void obj_loop_texscroll(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_texscroll", game::vram::obj_loop_texscroll);
    const uint32_t scroller = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, scroller + obj::behaviour_data);
    const uint32_t model = recomp::call<uint32_t>(get_current_level_model, rdram, ctx);
    const int32_t index = recomp::read_s16(rdram, data + scroll::texture);
    if (model == 0 || index < 0 || index >= recomp::read_s16(rdram, model + lm::texture_count)) {
        return;
    }
    const uint32_t header = word(rdram, word(rdram, model + lm::textures) + lt::size * static_cast<uint32_t>(index));
    const int32_t width = recomp::read_u8(rdram, header + th::width) * 256;
    const int32_t height = recomp::read_u8(rdram, header + th::height) * 256;
    const int32_t u_step = step_of(rdram, data + scroll::u_remainder, data + scroll::u_speed, rate);
    const int32_t v_step = step_of(rdram, data + scroll::v_remainder, data + scroll::v_speed, rate);

    const uint32_t segments = word(rdram, model + lm::segments);
    const int32_t segment_count = recomp::read_s16(rdram, model + lm::segment_count);
    for (int32_t s = 0; s < segment_count; ++s) {
        const uint32_t segment = segments + seg::size * static_cast<uint32_t>(s);
        const uint32_t batches = word(rdram, segment + seg::batches);
        const uint32_t triangles = word(rdram, segment + seg::triangles);
        const int32_t batch_count = recomp::read_s16(rdram, segment + seg::batch_count);
        for (int32_t b = 0; b < batch_count; ++b) {
            const uint32_t batch = batches + bat::size * static_cast<uint32_t>(b);
            if (recomp::read_u8(rdram, batch + bat::texture) != index) {
                continue;
            }
            const int32_t end = recomp::read_s16(rdram, batch + bat::size + bat::first_triangle);
            for (int32_t t = recomp::read_s16(rdram, batch + bat::first_triangle); t < end; ++t) {
                const uint32_t triangle = triangles + tri::size * static_cast<uint32_t>(t);
                if ((recomp::read_u8(rdram, triangle + tri::flags) & tri::no_collision) != 0) {
                    continue;
                }
                scroll_coordinates(rdram, triangle, tri::uvs + 2, height, v_step);
                scroll_coordinates(rdram, triangle, tri::uvs, width, u_step);
            }
        }
    }
}

// (light, entry): the object system removes the light with the object.
RECOMP_FUNC void obj_init_rgbalight(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_rgbalight", game::vram::obj_init_rgbalight);
    const uint32_t light = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    recomp::write_u32(rdram, light + light_word,
                      recomp::call<uint32_t>(light_add_from_level_object_entry, rdram, ctx, light, entry));
}

// (volume, entry)
RECOMP_FUNC void obj_init_weather(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_weather", game::vram::obj_init_weather);
    const uint32_t volume = arg<uint32_t>(ctx, 0);
    const float radius = static_cast<float>(recomp::read_s16(rdram, arg<uint32_t>(ctx, 1) + weather_radius_entry));
    recomp::write_f32(rdram, volume + weather_radius_squared, radius * radius);
}

// (volume, update rate): the racer of the viewport being drawn (the last racer when no
// earlier one is) inside the flat radius asks for the volume's weather; the weather
// ignores a request for what it is already moving to.
RECOMP_FUNC void obj_loop_weather(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_weather", game::vram::obj_loop_weather);
    const uint32_t volume = arg<uint32_t>(ctx, 0);
    const int32_t viewport = recomp::call<int32_t>(get_current_viewport, rdram, ctx);
    const game::behaviours::Racers racers = game::behaviours::all_racers(rdram, ctx);
    if (racers.count <= 0) {
        return;
    }
    uint32_t racer = 0;
    for (int32_t i = 0; i < racers.count; ++i) {
        racer = racers.at(rdram, i);
        if (i == racers.count - 1 ||
            recomp::read_s16(rdram, word(rdram, racer + obj::behaviour_data) + rd::player_index) == viewport) {
            break;
        }
    }
    const float dx =
        recomp::read_f32(rdram, volume + obj::x_position) - recomp::read_f32(rdram, racer + obj::x_position);
    const float dz =
        recomp::read_f32(rdram, volume + obj::z_position) - recomp::read_f32(rdram, racer + obj::z_position);
    if (dx * dx + dz * dz > recomp::read_f32(rdram, volume + weather_radius_squared)) {
        return;
    }
    const uint32_t entry = entry_of(rdram, volume);
    const auto setting = [&](uint32_t i) { return recomp::read_s16(rdram, entry + weather_first_entry + 2 * i) * 256; };
    recomp::call(weather_set, rdram, ctx, setting(0), setting(1), setting(2),
                 recomp::read_u8(rdram, entry + weather_fourth_entry) * 257,
                 recomp::read_u8(rdram, entry + weather_fourth_entry + 1) * 257,
                 int32_t{recomp::read_s16(rdram, entry + weather_ticks_entry)});
}

// (flare, entry)
RECOMP_FUNC void obj_init_lensflare(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_lensflare", game::vram::obj_init_lensflare);
    recomp::call(lensflare_init, rdram, ctx, arg<uint32_t>(ctx, 0));
}

// (switch, entry): a place that hides the flare, its size from the entry.
RECOMP_FUNC void obj_init_lensflareswitch(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_lensflareswitch", game::vram::obj_init_lensflareswitch);
    const uint32_t flare_switch = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    recomp::call(lensflare_override_add, rdram, ctx, flare_switch);
    const float size = static_cast<float>(recomp::read_s16(rdram, entry + switch_size_entry));
    recomp::write_f32(rdram, flare_switch + obj::scale, static_cast<float>(static_cast<double>(size) / 40.0));
}

// (generator, entry)
RECOMP_FUNC void obj_init_wavegenerator(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_wavegenerator", game::vram::obj_init_wavegenerator);
    recomp::call(wavegen_add, rdram, ctx, arg<uint32_t>(ctx, 0), arg<uint32_t>(ctx, 1));
}

// (gurgler, entry): a header without emitters leaves nothing to set up.
RECOMP_FUNC void obj_init_gurgler(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_gurgler", game::vram::obj_init_gurgler);
    const uint32_t gurgler = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    const uint32_t emitters = word(rdram, gurgler + obj::emitters);
    if (emitters != 0) {
        recomp::call(emitter_change_settings, rdram, ctx, emitters,
                     int32_t{recomp::read_u8(rdram, entry + gurgler_behaviour_entry)},
                     int32_t{recomp::read_u8(rdram, entry + gurgler_kind_entry)}, 0, 0, 0);
    }
    recomp::write_s32(rdram, gurgler + gurgler_threshold, recomp::read_u16(rdram, entry + gurgler_threshold_entry));
}

// (gurgler, update rate): bubbles when a roll of 0-1024 does not pass the threshold;
// none at all in a game of two or more players.
RECOMP_FUNC void obj_loop_gurgler(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_gurgler", game::vram::obj_loop_gurgler);
    const uint32_t gurgler = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t roll = recomp::call<int32_t>(rand_range, rdram, ctx, 0, gurgler_roll_max);
    recomp::write_s32(rdram, gurgler + emitter_mask, recomp::read_s32(rdram, gurgler + gurgler_threshold) >= roll);
    if (recomp::call<int32_t>(get_number_of_active_players, rdram, ctx) < particle_player_limit) {
        recomp::call(obj_spawn_particle, rdram, ctx, gurgler, rate);
    }
}

// (boost, entry): the racer effects and the rocket actors write into the record, so an
// index whose record would end past the boost asset takes the first record instead.
RECOMP_FUNC void obj_init_boost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_boost", game::vram::obj_init_boost);
    const uint32_t boost = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    recomp::write_u32(rdram, boost + obj::spawn_entry, 0);
    uint32_t index = recomp::read_u8(rdram, entry + boost_index_entry);
    if ((index + 1) * boost_record_size > game::objects::misc_asset_bytes(rdram, boost_asset)) {
        index = 0;
    }
    recomp::write_u32(rdram, boost + boost_record_word,
                      recomp::call<uint32_t>(get_misc_asset, rdram, ctx, boost_asset) + boost_record_size * index);
}

// (object, entry) and (object, update rate): a kind whose data is reserved and unused.
RECOMP_FUNC void obj_init_unknown94(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_unknown94", game::vram::obj_init_unknown94);
    (void)rdram;
    (void)ctx;
}

RECOMP_FUNC void obj_loop_unknown94(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_unknown94", game::vram::obj_loop_unknown94);
    (void)rdram;
    (void)ctx;
}

// (trigger, entry)
RECOMP_FUNC void obj_init_rangetrigger(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_rangetrigger", game::vram::obj_init_rangetrigger);
    (void)rdram;
    (void)ctx;
}

// (trigger, update rate): the entry's emitters are on while a human racer is within the
// flat radius.
RECOMP_FUNC void obj_loop_rangetrigger(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_rangetrigger", game::vram::obj_loop_rangetrigger);
    const uint32_t trigger = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t entry = entry_of(rdram, trigger);
    const game::objects::Vec3 at{recomp::read_f32(rdram, trigger + obj::x_position),
                                 recomp::read_f32(rdram, trigger + obj::y_position),
                                 recomp::read_f32(rdram, trigger + obj::z_position)};
    const int32_t near =
        game::behaviours::near_racers(rdram, ctx, at,
                                      static_cast<float>(recomp::read_u16(rdram, entry + range_radius_entry)), true)
            .count;
    recomp::write_s32(rdram, trigger + emitter_mask, near >= 1 ? recomp::read_u16(rdram, entry + range_mask_entry) : 0);
    recomp::call(obj_spawn_particle, rdram, ctx, trigger, rate);
}
