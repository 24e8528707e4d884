// Silver coins (behaviours 88 and 110), world keys (64), the treasure vacuum (66) and
// the flying coin (76). Silver coins exist only in the adventure's silver-coin
// challenges, each racer taking each coin once; a world key is taken once per save and
// kept in the Settings key word; the vacuum drains one racer's bananas, one every 8
// ticks, each as a coin that arcs into it and, landing, counts for the racer.
#include <cstdint>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;
using recomp::read_f32;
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

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace rd = game::records::racer_data;
namespace st = game::records::settings;
namespace entry = game::records::level_object_entry;

constexpr uint32_t suck_radius_squared = 0x800E6710; // f32
constexpr uint32_t coin_pal_factor = 0x800E6718;     // f64

// Racer fields: the vacuum's delivered coins share the lap byte, and the tenth marks
// the finish byte, which also stops the racer taking silver coins.
constexpr uint32_t delivered_coins = rd::lap;
constexpr uint32_t coins_done = rd::finished;

// Silver coin words.
constexpr uint32_t taken = obj::related;                // s32 bit per player; 3: removed
constexpr uint32_t sparkle_ticks = obj::behaviour_word; // s32
constexpr int32_t removed = 3;
constexpr uint16_t coin_taken_flag = 0x200; // << player
constexpr uint16_t coin_gone_flags = 0x600;
constexpr uint8_t coin_reach = 80;
constexpr int32_t sparkle_time = 16;
constexpr uint32_t first_coin_jingle = 43;

// World key words and settings.
constexpr uint32_t key_id = obj::related; // s32
constexpr uint32_t key_byte = 0x08;
constexpr uint8_t key_mask = 0x0F;
constexpr uint8_t key_reach = 50;
constexpr uint32_t key_jingle = 54;
constexpr int32_t key_spin = 256;

// Treasure vacuum words and settings.
constexpr uint32_t racer_slot = obj::related;         // s32
constexpr uint32_t drain_timer = obj::behaviour_word; // s32 ticks
constexpr uint32_t slot_byte = 0x08;                  // racer number 1-4
constexpr int16_t vacuum_frame = 120;
constexpr int32_t drain_ticks = 8;
constexpr uint32_t flying_coin_type = 97;
constexpr uint8_t coin_entry_length = 8;
constexpr uint32_t spawn_listed = 1;
constexpr float launch_height = 10.0f, launch_speed = 10.0f;
constexpr double flight_divisor = 40.0;

// Flying coin words.
constexpr uint32_t flight_time = obj::related;     // s32 ticks
constexpr uint32_t credited = obj::behaviour_word; // u32 RacerData
constexpr int32_t flight_ticks = 40;
constexpr double coin_gravity = 0.5;
constexpr int8_t coins_for_done = 10;
constexpr uint32_t landing_sound = 34;

constexpr int32_t spin_per_tick = 8;

// Whether a touch reaches the object and the toucher is a human's racer; its RacerData.
uint32_t human_within(const uint8_t* rdram, const Contact& c, uint8_t reach) {
    if (c.distance >= reach || !is_racer(rdram, c.toucher)) {
        return 0;
    }
    const uint32_t data = racer_data_of(rdram, c.toucher);
    return player_of(rdram, data) == computer_player ? 0 : data;
}

void spin(uint8_t* rdram, uint32_t object, uint32_t field, int32_t step) {
    write_s16(rdram, object + field, static_cast<int16_t>(read_s16(rdram, object + field) + step));
}

// Both coin kinds: a coin of the adventure in play stays for a silver-coin challenge
// outside tracks mode; any other removes itself.
void init_silvercoin(uint8_t* rdram, recomp_context* ctx, uint32_t coin, bool second_adventure, int32_t sparkle) {
    set_interaction(rdram, coin, 2, 0, 30);
    write_s32(rdram, coin + taken, removed);
    write_s32(rdram, coin + sparkle_ticks, sparkle);
    if (recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) == 0 &&
        static_cast<int8_t>(recomp::call<int32_t>(check_if_silver_coin_race, rdram, ctx)) != 0 &&
        (static_cast<int8_t>(recomp::call<int32_t>(is_in_adventure_two, rdram, ctx)) != 0) == second_adventure) {
        write_s32(rdram, coin + taken, 0);
    }
    if (read_s32(rdram, coin + taken) == removed) {
        set_flags(rdram, coin, coin_gone_flags);
        recomp::call(free_object, rdram, ctx, coin);
    }
}

// One banana leaves the racer as a coin flying from it into the vacuum.
void launch_coin(uint8_t* rdram, recomp_context* ctx, uint32_t vacuum, uint32_t racer) {
    const Vec3 from = game::objects::position_of(rdram, racer);
    uint32_t coin = 0;
    {
        const recomp::StackFrame frame(ctx, coin_entry_length);
        const uint32_t at = frame.address(0);
        write_u8(rdram, at + entry::type_low, static_cast<uint8_t>(flying_coin_type));
        write_u8(rdram, at + entry::type_length, coin_entry_length);
        write_s16(rdram, at + entry::x, static_cast<int16_t>(do_trunc_w_s(from.x)));
        write_s16(rdram, at + entry::y, static_cast<int16_t>(do_trunc_w_s(from.y + launch_height)));
        write_s16(rdram, at + entry::z, static_cast<int16_t>(do_trunc_w_s(from.z)));
        coin = recomp::call<uint32_t>(spawn_object, rdram, ctx, at, spawn_listed);
    }
    if (coin == 0) {
        return;
    }
    const Vec3 to = game::objects::position_of(rdram, vacuum);
    write_u32(rdram, coin + obj::spawn_entry, 0);
    write_f32(rdram, coin + obj::y_velocity, launch_speed);
    write_f32(rdram, coin + obj::x_velocity, static_cast<float>(static_cast<double>(to.x - from.x) / flight_divisor));
    write_f32(rdram, coin + obj::z_velocity, static_cast<float>(static_cast<double>(to.z - from.z) / flight_divisor));
    write_u32(rdram, coin + credited, racer_data_of(rdram, racer));
    write_s32(rdram, coin + flight_time, flight_ticks);
}

} // namespace

// (coin, entry)
RECOMP_FUNC void obj_init_silvercoin_adv2(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_silvercoin_adv2", game::vram::obj_init_silvercoin_adv2);
    init_silvercoin(rdram, ctx, arg<uint32_t>(ctx, 0), true, sparkle_time);
}

// (coin, entry)
RECOMP_FUNC void obj_init_silvercoin(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_silvercoin", game::vram::obj_init_silvercoin);
    init_silvercoin(rdram, ctx, arg<uint32_t>(ctx, 0), false, 0);
}

// (coin, update rate): each human racer takes it once; in a two-player adventure both
// players can.
RECOMP_FUNC void obj_loop_silvercoin(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_silvercoin", game::vram::obj_loop_silvercoin);
    const uint32_t coin = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const int32_t mask = read_s32(rdram, coin + taken);
    const bool live =
        static_cast<int8_t>(recomp::call<int32_t>(race_is_adventure_2P, rdram, ctx)) != 0 ? mask != removed : mask == 0;
    if (live) {
        const uint32_t data = human_within(rdram, contact_of(rdram, coin), coin_reach);
        if (data != 0 && read_s8(rdram, data + coins_done) == 0) {
            const int32_t player = player_of(rdram, data);
            const int32_t bit = mips::sll32(1, static_cast<uint32_t>(player));
            if ((mask & bit) == 0) {
                write_s32(rdram, coin + taken, mask | bit);
                write_s32(rdram, coin + sparkle_ticks, sparkle_time);
                set_flags(rdram, coin,
                          static_cast<uint16_t>(mips::sll32(coin_taken_flag, static_cast<uint32_t>(player))));
                const int8_t count = read_s8(rdram, data + rd::silver_coins);
                recomp::call(music_jingle_play, rdram, ctx, (first_coin_jingle + static_cast<uint32_t>(count)) & 0xFF);
                write_s8(rdram, data + rd::silver_coins, static_cast<int8_t>(count + 1));
            }
        }
        spin(rdram, coin, obj::animation_frame, spin_per_tick * rate);
    }
    if (const int32_t ticks = read_s32(rdram, coin + sparkle_ticks); ticks > 0) {
        write_s32(rdram, coin + sparkle_ticks, ticks - rate);
        write_u32(rdram, coin + obj::particle_flags, 1);
        recomp::call(obj_spawn_particle, rdram, ctx, coin, rate);
    }
}

// (key, entry)
RECOMP_FUNC void obj_init_worldkey(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_worldkey", game::vram::obj_init_worldkey);
    const uint32_t key = arg<uint32_t>(ctx, 0);
    const uint32_t spawn_entry = arg<uint32_t>(ctx, 1);
    set_interaction(rdram, key, 2, 0, 30);
    const uint8_t id = read_u8(rdram, spawn_entry + key_byte) & key_mask;
    write_u8(rdram, spawn_entry + key_byte, id);
    write_s32(rdram, key + key_id, id);
    if (recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) != 0) {
        recomp::call(free_object, rdram, ctx, key);
        return;
    }
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    if ((read_u16(rdram, settings + st::keys) & (1u << id)) != 0) {
        recomp::call(free_object, rdram, ctx, key);
    }
}

// (key, update rate)
RECOMP_FUNC void obj_loop_worldkey(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_worldkey", game::vram::obj_loop_worldkey);
    const uint32_t key = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    if (human_within(rdram, contact_of(rdram, key), key_reach) != 0) {
        recomp::call(music_jingle_play, rdram, ctx, key_jingle);
        const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
        const auto bit = static_cast<uint32_t>(mips::sll32(1, static_cast<uint32_t>(read_s32(rdram, key + key_id))));
        write_u16(rdram, settings + st::keys, static_cast<uint16_t>(read_u16(rdram, settings + st::keys) | bit));
        recomp::call(free_object, rdram, ctx, key);
        return;
    }
    spin(rdram, key, obj::trans, key_spin * rate);
}

// (vacuum, entry)
RECOMP_FUNC void obj_init_treasuresucker(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_treasuresucker", game::vram::obj_init_treasuresucker);
    const uint32_t vacuum = arg<uint32_t>(ctx, 0);
    write_s16(rdram, vacuum + obj::animation_frame, vacuum_frame);
    write_s32(rdram, vacuum + racer_slot, (read_u8(rdram, arg<uint32_t>(ctx, 1) + slot_byte) - 1) & 3);
}

// (vacuum, update rate): once its racer comes near with bananas, they all go, one
// every 8 ticks, wherever the racer drives.
RECOMP_FUNC void obj_loop_treasuresucker(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_treasuresucker", game::vram::obj_loop_treasuresucker);
    const uint32_t vacuum = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t racer =
        recomp::call<uint32_t>(get_racer_object, rdram, ctx, uint32_t(read_s32(rdram, vacuum + racer_slot)));
    if (racer == 0) {
        return;
    }
    const uint32_t bananas = racer_data_of(rdram, racer) + rd::banana_count;
    if (read_s8(rdram, bananas) != 0 && read_s32(rdram, vacuum + drain_timer) == 0) {
        const Vec3 d = game::objects::position_of(rdram, vacuum) - game::objects::position_of(rdram, racer);
        if (d.x * d.x + d.y * d.y + d.z * d.z < read_f32(rdram, suck_radius_squared)) {
            write_s32(rdram, vacuum + drain_timer, drain_ticks);
            launch_coin(rdram, ctx, vacuum, racer);
        }
    }
    int32_t timer = read_s32(rdram, vacuum + drain_timer);
    if (timer < 1) {
        return;
    }
    timer -= rate;
    if (timer < 1) {
        if (const int8_t count = read_s8(rdram, bananas); count >= 1) {
            write_s8(rdram, bananas, static_cast<int8_t>(count - 1));
            timer = drain_ticks;
            if (count - 1 > 0) {
                launch_coin(rdram, ctx, vacuum, racer);
            }
        } else {
            timer = 0;
        }
    }
    write_s32(rdram, vacuum + drain_timer, timer);
}

RECOMP_FUNC void obj_init_flycoin(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_flycoin", game::vram::obj_init_flycoin);
    (void)rdram;
    (void)ctx;
}

// (coin, update rate): falls along its arc; landing, it counts for its racer.
RECOMP_FUNC void obj_loop_flycoin(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_flycoin", game::vram::obj_loop_flycoin);
    const uint32_t coin = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const float frames = frames_of(rdram, rate, coin_pal_factor);
    const float vy = static_cast<float>(static_cast<double>(read_f32(rdram, coin + obj::y_velocity)) -
                                        coin_gravity * static_cast<double>(frames));
    write_f32(rdram, coin + obj::y_velocity, vy);
    recomp::call(move_object, rdram, ctx, coin, read_f32(rdram, coin + obj::x_velocity) * frames, vy * frames,
                 read_f32(rdram, coin + obj::z_velocity) * frames);
    const int32_t left = read_s32(rdram, coin + flight_time) - rate;
    write_s32(rdram, coin + flight_time, left);
    if (left < 1) {
        // A coin no vacuum launched (placed by level data) has no racer to count for.
        const uint32_t data = word(rdram, coin + credited);
        if (data == 0) {
            recomp::call(free_object, rdram, ctx, coin);
            return;
        }
        const auto count = static_cast<int8_t>(read_s8(rdram, data + delivered_coins) + 1);
        write_s8(rdram, data + delivered_coins, count);
        if (count >= coins_for_done) {
            write_s8(rdram, data + coins_done, 1);
        }
        recomp::call(free_object, rdram, ctx, coin);
        if (player_of(rdram, data) != computer_player) {
            recomp::call(sound_play, rdram, ctx, landing_sound, no_handle);
        }
        return;
    }
    spin(rdram, coin, obj::animation_frame, spin_per_tick * rate);
}
