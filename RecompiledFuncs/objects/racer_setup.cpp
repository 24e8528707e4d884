// The racers of a level: the set-up that decides how many racers take part and which
// are human, gives each a grid slot, a vehicle and a character, spawns them, the
// time-trial ghosts beside them, and settles them on the ground; and the hub's change
// of the player's vehicle, which removes the racer and spawns a new one four frames
// later at the same place.
//
// Level data indexes the object-type tables by vehicle, so a setup point's vehicle
// outside 0-13 is ignored. A racer that cannot be spawned ends the program with the
// box of damaged game data, naming its object type; a ghost that cannot be spawned is
// left out.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../platform/damaged_data.h"
#include "object_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::data;
using namespace game::objects;
using namespace game::external;
namespace racer = game::records::racer_data;
namespace lh = game::records::level_header;
namespace st = game::records::settings;
namespace sr = game::records::settings_racer;
namespace ia = game::records::object_interaction;

constexpr int32_t behaviour_setup_point = 11;
constexpr int32_t behaviour_ghost = 58;
constexpr uint32_t setup_slot = obj::related;            // entry byte 8: the grid slot
constexpr uint32_t setup_entrance = obj::behaviour_word; // entry byte 9: the entrance
constexpr uint32_t setup_vehicle = 11;                   // entry byte: vehicle override, -1 none
constexpr uint32_t entry_size = 16;
// The tag handed to the allocator with the spawn entry of the set-up.
constexpr uint32_t entry_tag = 0xFFFF00FF;
constexpr uint32_t entry_yaw = 12, entry_player = 14; // s16 of a racer's spawn entry
// Stored as the player number of a racer without a human driver. Humans use their own record
// number, counted from 0.
constexpr int16_t ai_player = 4;
// The first two are whole values compared for equality, while the challenge value is a bit tested
// with a mask, so a race type can carry it along with other bits.
constexpr int32_t race_type_time_trial = 5, race_type_pair = 8, race_type_challenge = 0x40;
// How the field is chosen: from the settings records, as a fixed pair of racers, or as a demo with
// its own characters. The pair and demo kinds bypass the start positions.
constexpr int32_t kind_normal = 0, kind_pair = 1, kind_demo = 2;
constexpr uint32_t flag_time_trial_only = 0x20, flag_one_player_only = 0x40; // ObjectHeader flags
constexpr uint32_t cheat_big_racers = 0x10, cheat_small_racers = 0x20, cheat_ten_bananas = 0x80;
constexpr uint8_t ghost_opacity = 0x60;
constexpr int32_t staff_character = 9;
constexpr int32_t settle_updates = 10;
// The countdown is held at the first value while the racers settle and then replaced by the
// second, or by 0 for race types that have no countdown.
constexpr int32_t settle_countdown = 100, start_countdown = 80;
constexpr uint32_t marker_type = 50;
constexpr int32_t challenge_voice_line = 592;
constexpr uint32_t character_weights_asset = 3, challenge_thresholds_asset = 16;
constexpr uint32_t instance_tick = 0x20; // s8 of a model instance

// The race cannot start without every racer: a model or animation the loaders refused
// ends the program with the box of damaged game data.
[[noreturn]] void racer_not_spawned(uint32_t type) {
    // Does not return, which is why the callers use the spawned object afterwards without another
    // test.
    game::damaged_game_data("The racer of object type " + std::to_string(type) + " could not be spawned");
}

bool flies(int32_t vehicle) { return vehicle == 2 || vehicle == 7 || vehicle == 8; }

// The object type of a racer on `vehicle` driven by `character`.
uint32_t racer_type(const uint8_t* rdram, int32_t vehicle, int32_t character) {
    // The boss table is indexed by the vehicle number itself, not by its distance from
    // player_vehicles.
    if (vehicle >= player_vehicles) {
        return recomp::read_u16(rdram, boss_object_types + 2 * static_cast<uint32_t>(vehicle));
    }
    // The table has rows of ten characters, one row per vehicle: vehicle 2 with character 4 is
    // entry 24, read 48 bytes in.
    return recomp::read_u16(rdram, racer_object_types + 2 * static_cast<uint32_t>(vehicle * 10 + character));
}

// A 16-byte racer spawn entry at `entry`.
void fill_entry(uint8_t* rdram, uint32_t entry, uint32_t type, int16_t x, int16_t y, int16_t z, int16_t yaw,
                int16_t player) {
    // An object type has nine bits. The low eight go in their own byte and the ninth shares the
    // length byte: type 0x123 stores 0x23 here and sets the high-bit flag beside the length 16
    // below.
    recomp::write_u8(rdram, entry + entry_fields::type_low, static_cast<uint8_t>(type));
    recomp::write_u8(rdram, entry + entry_fields::type_length,
                     static_cast<uint8_t>(entry_size | ((type & 0x100) != 0 ? entry_fields::type_high_bit : 0)));
    recomp::write_s16(rdram, entry + entry_fields::x, x);
    recomp::write_s16(rdram, entry + entry_fields::y, y);
    recomp::write_s16(rdram, entry + entry_fields::z, z);
    recomp::write_s16(rdram, entry + entry_yaw, yaw);
    recomp::write_s16(rdram, entry + entry_player, player);
}

// Takes the address of the list pointer, like the list readers, and does not check the index;
// callers stay below max_racers.
void set_racer(uint8_t* rdram, uint32_t array, int32_t index, uint32_t object) {
    recomp::write_u32(rdram, word(rdram, array) + 4 * static_cast<uint32_t>(index), object);
}

uint32_t cheats(uint8_t* rdram, recomp_context* ctx) { return recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx); }

// The factor is the address of a float in game memory. The scale is multiplied in place, so a
// second call on the same object would compound it.
void scale_by(uint8_t* rdram, uint32_t object, uint32_t factor) {
    recomp::write_f32(rdram, object + obj::scale,
                      recomp::read_f32(rdram, object + obj::scale) * recomp::read_f32(rdram, factor));
}

void apply_size_cheats(uint8_t* rdram, recomp_context* ctx, uint32_t object, uint32_t big, uint32_t small) {
    // The two cheats are tested separately, so with both active the object is multiplied by both
    // factors in turn.
    const uint32_t active = cheats(rdram, ctx);
    if ((active & cheat_big_racers) != 0) {
        scale_by(rdram, object, big);
    }
    if ((active & cheat_small_racers) != 0) {
        scale_by(rdram, object, small);
    }
}

// Starts as all zeros, so a grid slot that no setup point fills places its racer at the origin
// with yaw 0.
struct Grid {
    std::array<int32_t, max_racers> x{}, y{}, z{}, yaw{};
};

// Spawns a ghost racer of `type` at grid slot 0 from the entry; 0 when it fails.
uint32_t spawn_ghost(uint8_t* rdram, recomp_context* ctx, uint32_t entry, uint32_t type, const Grid& grid,
                     uint32_t shadow_float) {
    // The entry keeps the player index of the last racer spawned.
    fill_entry(rdram, entry, type, static_cast<int16_t>(grid.x[0]), static_cast<int16_t>(grid.y[0]),
               static_cast<int16_t>(grid.z[0]), static_cast<int16_t>(grid.yaw[0]),
               recomp::read_s16(rdram, entry + entry_player));
    const uint32_t ghost = recomp::call<uint32_t>(spawn_object, rdram, ctx, entry, 1);
    if (ghost == 0) {
        return 0;
    }
    // The entry is a shared buffer that is refilled for the next spawn and freed at the end of the
    // set-up, so the object must not keep its address.
    recomp::write_u32(rdram, ghost + obj::spawn_entry, 0);
    // The object is spawned as an ordinary racer type and becomes a ghost by this change of
    // behaviour. The shadow value, the cleared interaction flags and the opacity complete it, each
    // skipped where the object lacks that part.
    recomp::write_s16(rdram, ghost + obj::behaviour_id, behaviour_ghost);
    if (const uint32_t shadow = word(rdram, ghost + obj::shadow); shadow != 0) {
        recomp::write_f32(rdram, shadow, recomp::read_f32(rdram, shadow_float));
    }
    if (const uint32_t interaction = word(rdram, ghost + obj::interaction); interaction != 0) {
        recomp::write_u16(rdram, interaction + ia::flags, 0);
    }
    if (const uint32_t data = word(rdram, ghost + obj::behaviour_data); data != 0) {
        recomp::write_u8(rdram, data + racer::opacity, ghost_opacity);
    }
    return ghost;
}

} // namespace

// (vehicle of the lead player, entrance, human players minus one): creates the racers
// of the level.
RECOMP_FUNC void track_setup_racers(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("track_setup_racers", game::vram::track_setup_racers);
    int32_t vehicle = arg<int32_t>(ctx, 0);
    const int32_t entrance = arg<int32_t>(ctx, 1);
    const int32_t players_minus_one = arg<int32_t>(ctx, 2);

    // 1-2. Race types 6 and 7 have no racers.
    recomp::write_s8(rdram, mixed_vehicles, 0);
    recomp::write_s32(rdram, race_countdown, 0);
    recomp::write_u8(rdram, setup_cleared_byte, 0);
    recomp::write_s32(rdram, racer_count, 0);
    recomp::write_u8(rdram, pre_race_state, 0);
    recomp::call(set_dav_status, rdram, ctx, 0);
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    if (header == 0) {
        return;
    }
    const int32_t race_type = recomp::read_s8(rdram, header + lh::race_type);
    if (race_type == 6 || race_type == 7) {
        return;
    }
    // 3-4. Time trials, and camera 0's zoom while the racers settle.
    if (race_type == race_type_pair || (race_type & race_type_challenge) != 0) {
        recomp::write_u8(rdram, time_trial_enabled, 0);
        recomp::write_u8(rdram, in_time_trial, 0);
    }
    // -1 means that nothing was saved. The zoom is read as an unsigned byte, 0 to 255, so no real
    // value can be mistaken for it.
    int32_t saved_zoom = -1;
    if (recomp::call<int32_t>(is_time_trial_enabled, rdram, ctx) != 0 && race_type == 0) {
        const uint32_t cameras = recomp::call<uint32_t>(cam_get_cameras, rdram, ctx);
        saved_zoom = recomp::read_u8(rdram, cameras + game::records::camera::zoom);
        recomp::write_u8(rdram, cameras + game::records::camera::zoom, 1);
    }
    // 5. The level's first visit switches the pre-race check off.
    const int32_t game_mode = recomp::call<int32_t>(::get_game_mode, rdram, ctx);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint32_t weights = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, character_weights_asset);
    // Address of a racer's record in the settings, where its start position and character are
    // kept. The index is a record number, which is not the grid slot in an ordinary race.
    const auto entry_of = [&](int32_t r) { return settings + st::racers + sr::size * static_cast<uint32_t>(r); };
    if (const uint32_t progress = word(rdram, settings + st::progress); progress != 0) {
        // Progress holds one four-byte word per level, so level 3 is 12 bytes in. Bit 0 marks a
        // visited level; it is set here, so the branch runs once per level for as long as the
        // progress is kept.
        const uint32_t at = progress + 4 * recomp::read_u8(rdram, settings + st::level);
        if ((word(rdram, at) & 1) == 0) {
            recomp::write_u32(rdram, at, word(rdram, at) | 1);
            recomp::write_u8(rdram, pre_race_state, 2);
        }
    }
    if (race_type != 0) {
        recomp::write_u8(rdram, pre_race_state, 2);
    }

    // 6-8. Setup points: grid positions, and a vehicle override.
    Grid grid;
    for (int32_t i = 0; i < list_count(rdram); ++i) {
        const uint32_t object = list_entry(rdram, i);
        // A point counts only for the entrance the level was entered by. If several points claim
        // one slot, the last in the object list wins, and the same goes for vehicle overrides.
        if (is_particle(rdram, object) || behaviour_of(rdram, object) != behaviour_setup_point ||
            recomp::read_s32(rdram, object + setup_entrance) != entrance) {
            continue;
        }
        const uint32_t slot = word(rdram, object + setup_slot);
        // The slot is read as unsigned, so a negative number turns into a huge one and this single
        // comparison rejects both ends. Such a point can still override the vehicle below.
        if (slot < static_cast<uint32_t>(max_racers)) {
            const Vec3 p = position_of(rdram, object);
            // Truncation goes towards zero, so 12.7 becomes 12 and -12.7 becomes -12. Whole
            // numbers suit the s16 fields of the spawn entry.
            grid.x[slot] = do_trunc_w_s(p.x);
            grid.y[slot] = do_trunc_w_s(p.y);
            grid.z[slot] = do_trunc_w_s(p.z);
            grid.yaw[slot] = recomp::read_s16(rdram, object + game::records::obj_transform::y_rotation);
        }
        const uint32_t entry = word(rdram, object + obj::spawn_entry);
        // A point without a spawn entry has nowhere to hold an override and is treated as having
        // none.
        const int32_t override = entry == 0 ? -1 : recomp::read_s8(rdram, entry + setup_vehicle);
        if (override >= 0 && override < vehicle_count) {
            vehicle = override;
        }
    }
    // Stored after the scan so that both copies, one s8 and one s16, hold the overridden vehicle
    // and not the argument.
    recomp::write_s8(rdram, lead_vehicle, static_cast<int8_t>(vehicle));
    recomp::write_s16(rdram, lead_vehicle_s16, static_cast<int16_t>(vehicle));

    // 9-12. How many racers, and how many of them human.
    int32_t count = max_racers;
    int32_t humans = players_minus_one + 1;
    recomp::write_s8(rdram, two_player_adventure, 0);
    if (recomp::call<int32_t>(race_is_adventure_2P, rdram, ctx) != 0) {
        // Two-player adventure forces two humans whatever the argument says. The flag is read
        // again when vehicles are chosen and when the marker objects are considered.
        humans = 2;
        recomp::write_s8(rdram, two_player_adventure, 1);
        recomp::call(set_scene_viewport_num, rdram, ctx, 1);
    }
    // Race type 5 and the time-trial flag both lead to a working type of 5, but for race type 5
    // the flag is cleared first. Tests on time_trial below, such as the one for ghosts, therefore
    // skip race type 5, while tests on working_type include it.
    if (race_type == race_type_time_trial) {
        recomp::write_u8(rdram, time_trial_enabled, 0);
    }
    const uint8_t time_trial = recomp::read_u8(rdram, time_trial_enabled);
    recomp::write_u8(rdram, in_time_trial, time_trial);
    const int32_t working_type = time_trial != 0 ? race_type_time_trial : race_type;
    int32_t challenge = working_type & race_type_challenge;
    // Turns grid slot 0 by a stored yaw and then clears it, so one pending turn is applied once.
    // It stays pending when level_properties_get returns non-zero, or when the race takes a branch
    // that does not call this.
    const auto pending_yaw = [&] {
        const int16_t pending = recomp::read_s16(rdram, pending_grid_yaw);
        if (recomp::call<int32_t>(level_properties_get, rdram, ctx) == 0 && pending != 0) {
            grid.yaw[0] += pending;
            recomp::write_s16(rdram, pending_grid_yaw, 0);
        }
    };
    // One human outside a time trial matches no branch and keeps the full field; two ask for the
    // multiplayer count; three or more race among themselves.
    if (working_type == race_type_time_trial) {
        challenge = 0;
        count = humans;
        pending_yaw();
    } else if (humans > 2) {
        count = humans;
        pending_yaw();
    } else if (humans == 2) {
        count = recomp::call<int32_t>(get_multiplayer_racer_count, rdram, ctx);
    }
    // A challenge has four racers however many humans play, overriding the count chosen above. In
    // a time trial challenge is already 0, so this does not apply.
    if (challenge != 0) {
        count = 4;
    }
    int32_t kind = kind_normal;
    if (race_type == race_type_pair) {
        count = 2;
        humans = 1;
        kind = kind_pair;
    }
    recomp::write_s8(rdram, demo_race, 0);
    // The demo replaces the count but leaves the number of humans alone, so the records below that
    // number still get human player numbers.
    if (game_mode == 1 && race_type == 0) {
        count = 6;
        recomp::write_s8(rdram, demo_race, 1);
        kind = kind_demo;
    }
    // The grid and the taken flags have max_racers elements and are indexed by this count, so it
    // is clamped before any loop uses it.
    count = count < 0 ? 0 : count > max_racers ? max_racers : count;
    recomp::write_s8(rdram, special_setup_kind, static_cast<int8_t>(kind));
    recomp::write_s32(rdram, racer_count, count);

    // 13. Grid slots: starting positions first come, the rest take the lowest free slot.
    std::array<bool, max_racers> taken{};
    std::vector<int32_t> unplaced;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = recomp::read_s8(rdram, entry_of(i) + sr::start_position);
        if (p >= 0 && p < count && !taken[static_cast<size_t>(p)]) {
            taken[static_cast<size_t>(p)] = true;
        } else {
            unplaced.push_back(i);
        }
    }
    // There are as many free slots as unplaced racers, so the inner loop finds one for each, and
    // the new position is written back to the settings.
    for (const int32_t i : unplaced) {
        for (int32_t slot = 0; slot < count; ++slot) {
            if (!taken[static_cast<size_t>(slot)]) {
                taken[static_cast<size_t>(slot)] = true;
                recomp::write_s8(rdram, entry_of(i) + sr::start_position, static_cast<int8_t>(slot));
                break;
            }
        }
    }

    // 14-15. One racer per grid slot.
    const uint32_t entry = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, int32_t{entry_size}, entry_tag);
    // fill_entry does not set these two fields, so they are cleared once here and stay 0 while the
    // buffer is refilled.
    recomp::write_s16(rdram, entry + 8, 0);
    recomp::write_s16(rdram, entry + 10, 0);
    // A first value from the level's own vehicle. The spawn loop can raise it to 1 when a racer
    // gets a flying vehicle, but does not lower it.
    recomp::write_s8(rdram, racer_flies, recomp::read_u8(rdram, header + lh::vehicle) != 0 ? 1 : 0);
    const uint8_t pair_index = recomp::read_u8(rdram, header + lh::pair_vehicles);
    recomp::write_u8(rdram, level_byte_b8, pair_index);
    // Only an ordinary race lines racers up by start position. Time trials, challenges, pairs and
    // demos put record i straight into grid slot i.
    const bool ordinary = working_type != race_type_time_trial && challenge == 0 && kind == kind_normal;
    int32_t previous_vehicle = -1;
    for (int32_t i = 0; i < count; ++i) {
        int32_t r = i;
        // Looks up which record owns grid slot i, the reverse of the assignment above. With
        // positions 2, 1, 0, 3, slot 0 goes to record 2. From here on i is the grid slot and r the
        // record.
        if (ordinary) {
            r = 0;
            for (int32_t e = 0; e < count; ++e) {
                if (recomp::read_s8(rdram, entry_of(e) + sr::start_position) == i) {
                    r = e;
                    break;
                }
            }
        }
        const int16_t player = r < humans ? static_cast<int16_t>(r) : ai_player;
        // A time trial has no computer racers; their slots are passed over without a spawn.
        if (time_trial != 0 && player == ai_player) {
            continue;
        }
        const int32_t demo_character = recomp::read_s8(rdram, demo_characters + static_cast<uint32_t>(i));
        int32_t v = vehicle;
        if (kind == kind_pair) {
            // The table holds two bytes per pair, one for each racer: pair 3 uses byte 6 for the
            // first and byte 7 for the second.
            v = recomp::read_s8(rdram, vehicle_pairs + 2 * uint32_t{pair_index} + (i == 0 ? 0 : 1));
        } else if (kind == kind_demo) {
            v = recomp::read_s8(rdram, header + lh::vehicle);
        } else if (player == ai_player || recomp::read_s8(rdram, two_player_adventure) != 0) {
            v = recomp::call<int32_t>(get_player_selected_vehicle, rdram, ctx, 0);
        } else if (humans >= 2) {
            v = recomp::call<int32_t>(get_player_selected_vehicle, rdram, ctx, int32_t{player});
        }
        const int32_t character =
            kind == kind_demo ? demo_character : recomp::read_s8(rdram, entry_of(r) + sr::character);
        // In a demo, a boss vehicle is replaced by vehicle 0 for the object type, so that the demo
        // character is looked up in the character table. The racer data below still receives v
        // itself.
        const uint32_t type = kind == kind_demo ? racer_type(rdram, v < player_vehicles ? v : 0, demo_character)
                                                : racer_type(rdram, v, character);
        fill_entry(rdram, entry, type, static_cast<int16_t>(grid.x[i]), static_cast<int16_t>(grid.y[i]),
                   static_cast<int16_t>(grid.z[i]), static_cast<int16_t>(grid.yaw[i]), player);
        // The spawn flags end as 1 for a boss vehicle, 5 for a computer racer with one human, 13
        // with more, 0x11 for a lone human and 1 for humans in multiplayer.
        uint32_t flags = 1;
        if (v >= player_vehicles) {
            recomp::call(model_anim_offset, rdram, ctx, 0);
        } else if (player == ai_player) {
            flags = humans == 1 ? 5 : 13;
            recomp::call(model_anim_offset, rdram, ctx, 1);
        } else if (humans == 1) {
            flags |= 0x10;
        }
        const uint32_t object = recomp::call<uint32_t>(spawn_object, rdram, ctx, entry, flags);
        if (object == 0) {
            racer_not_spawned(type);
        }
        recomp::write_s16(rdram, object + game::records::obj_transform::y_rotation, static_cast<int16_t>(grid.yaw[i]));
        // Slot and position lists start in grid order, so the initial race order is the grid
        // order. The port list goes by record number r instead, which puts human player 0 in entry
        // 0 wherever they start.
        set_racer(rdram, racers_by_slot, i, object);
        set_racer(rdram, racers_by_position, i, object);
        set_racer(rdram, racers_by_port, r, object);
        recomp::write_u32(rdram, object + obj::spawn_entry, 0);

        const uint32_t data = word(rdram, object + obj::behaviour_data);
        // Without racer data there is nothing to fill in below; the racer stays in the three
        // lists.
        if (data == 0) {
            continue;
        }
        recomp::write_s8(rdram, data + racer::vehicle, static_cast<int8_t>(v));
        recomp::write_s8(rdram, data + racer::vehicle_real, static_cast<int8_t>(v));
        // Comparing with the previous racer is enough: if any two vehicles differ, some
        // neighbouring pair differs too. -1 stands for no racer yet.
        if (previous_vehicle != -1 && previous_vehicle != v) {
            recomp::write_s8(rdram, mixed_vehicles, 1);
        }
        previous_vehicle = v;
        if (flies(v)) {
            recomp::write_s8(rdram, racer_flies, 1);
        }
        // Vehicles 0 to 2 are their own class and all others count as class 0.
        recomp::write_u8(rdram, data + racer::vehicle_class, static_cast<uint8_t>(v >= 0 && v <= 2 ? v : 0));
        recomp::write_s8(rdram, data + racer::racer_slot, static_cast<int8_t>(r));
        recomp::write_s8(rdram, data + racer::character_id, static_cast<int8_t>(character));
        // The eight bananas need a race type of exactly 0x40, with no other bit set. The cheat's
        // ten replace the default for racers whose player index is not -1, but not in a challenge
        // of any type.
        int8_t bananas = working_type == race_type_challenge ? 8 : 0;
        if ((cheats(rdram, ctx) & cheat_ten_bananas) != 0 && challenge == 0 &&
            recomp::read_s16(rdram, data + racer::player_index) != -1) {
            bananas = 10;
        }
        recomp::write_s8(rdram, data + racer::banana_count, bananas);
        uint32_t engine = 0;
        // In game mode 1 the engine sound is created just for the demo kind, and boss vehicles go
        // without one. The field is written in either case, so it holds 0 when there is no sound.
        if ((game_mode != 1 || kind == kind_demo) && v < player_vehicles) {
            engine = recomp::call<uint32_t>(racer_sound_init, rdram, ctx, character, v);
        }
        recomp::write_u32(rdram, data + racer::engine_sound, engine);
        if (const uint32_t interaction = word(rdram, object + obj::interaction); interaction != 0) {
            const int32_t weight =
                weights == 0 ? 0 : recomp::read_s8(rdram, weights + static_cast<uint32_t>(character));
            // One is added to the table value, so a racer weighs 1 when the table is missing, and
            // a table value of 4 gives 5.
            recomp::write_u8(rdram, interaction + ia::weight, static_cast<uint8_t>(weight + 1));
        }
        // Runs after the fields above are set, as it is given the racer data. Vehicle 10 is left
        // out.
        if (v >= player_vehicles && v < vehicle_count && v != 10) {
            recomp::call(racer_special_init, rdram, ctx, object, data);
        }
    }

    // 16-17. The kind survives only for race type 8; objects of other race kinds go.
    if (race_type != race_type_pair) {
        kind = kind_normal;
        recomp::write_s8(rdram, special_setup_kind, 0);
    }
    if (kind != kind_normal) {
        recomp::write_s8(rdram, mixed_vehicles, 0);
    }
    if (game_mode == 0) {
        for (int32_t i = 0; i < list_count(rdram); ++i) {
            const uint32_t object = list_entry(rdram, i);
            if (is_particle(rdram, object)) {
                continue;
            }
            const uint32_t flags = recomp::read_u16(rdram, header_of(rdram, object) + hdr::flags);
            // An object with flag 0x20 is removed when a time trial runs, and one with flag 0x40
            // when more than one human plays.
            if (((flags & flag_time_trial_only) != 0 && time_trial != 0) ||
                ((flags & flag_one_player_only) != 0 && humans > 1)) {
                recomp::call(free_object, rdram, ctx, object);
            }
        }
    }

    // 18. Ghosts.
    recomp::write_u32(rdram, staff_ghost, 0);
    recomp::call(timetrial_free_staff_ghost, rdram, ctx);
    recomp::write_s32(rdram, contpak_status, -1);
    if (time_trial != 0 && humans == 1) {
        recomp::call(timetrial_reset_player_ghost, rdram, ctx);
        recomp::write_s32(rdram, contpak_status, recomp::call<int32_t>(timetrial_init_player_ghost, rdram, ctx, 0));
        recomp::write_u8(rdram, ghost_flag, 0);
        // Ghosts use the character table, so a boss vehicle number is replaced by 0 before
        // racer_type could take the boss branch.
        if (recomp::read_s16(rdram, ghost_vehicle) >= player_vehicles) {
            recomp::write_s16(rdram, ghost_vehicle, 0);
        }
        if (recomp::call<int32_t>(timetrial_valid_player_ghost, rdram, ctx) != 0) {
            const uint32_t type =
                racer_type(rdram, recomp::read_s16(rdram, ghost_vehicle), recomp::read_s16(rdram, ghost_character));
            // A failed spawn stores 0 here. Ghosts are not entered in the racer lists and do not
            // raise racer_count, so the settling loop below passes them by.
            recomp::write_u32(rdram, player_ghost, spawn_ghost(rdram, ctx, entry, type, grid, player_ghost_shadow));
        }
        const int32_t level = recomp::call<int32_t>(level_id, rdram, ctx);
        if (recomp::call<int32_t>(timetrial_init_staff_ghost, rdram, ctx, level) != 0) {
            const uint32_t type = racer_type(rdram, recomp::read_s16(rdram, staff_ghost_vehicle), staff_character);
            recomp::write_u32(rdram, staff_ghost, spawn_ghost(rdram, ctx, entry, type, grid, staff_ghost_shadow));
        }
    }

    // 19. Settle the racers on the ground.
    recomp::write_s32(rdram, race_countdown, settle_countdown);
    bool next_ai_tick = true;
    for (int32_t i = 0; i < recomp::read_s32(rdram, racer_count); ++i) {
        const uint32_t object = word(rdram, word(rdram, racers_by_slot) + 4 * static_cast<uint32_t>(i));
        if (object == 0) {
            continue;
        }
        // Runs the racer's normal update ten times before the level is shown, so that it comes to
        // rest from its grid position.
        for (int32_t n = 0; n < settle_updates; ++n) {
            recomp::call(update_player_racer, rdram, ctx, object, 2);
        }
        const uint32_t data = word(rdram, object + obj::behaviour_data);
        // A racer without data is treated as a computer racer here.
        const bool human = data != 0 && recomp::read_s16(rdram, data + racer::player_index) != -1;
        const uint32_t slots = header_u8(rdram, header_of(rdram, object), hdr::model_count);
        // Computer racers alternate between 2 and 0, and humans get 0: a human followed by three
        // computer racers gives 0, 2, 0, 2. Neighbouring computer racers thus differ.
        const int8_t tick = human ? 0 : next_ai_tick ? 2 : 0;
        for (uint32_t slot = 0; slot < slots; ++slot) {
            const uint32_t instance = model_slot(rdram, object, slot);
            // An instance whose value is already 0 is left at 0, even when the racer's turn would
            // give it 2.
            if (instance != 0 && recomp::read_s8(rdram, instance + instance_tick) != 0) {
                recomp::write_s8(rdram, instance + instance_tick, tick);
            }
        }
        if (!human) {
            next_ai_tick = !next_ai_tick;
        }
        // Applied after the settling updates and once per racer, because the scaling multiplies
        // what is there.
        apply_size_cheats(rdram, ctx, object, racer_scale_small, racer_scale_large);
        if (data != 0) {
            // Puts the squish back to its neutral value, with the target equal to it, so that the
            // settling updates leave no deformation in progress.
            recomp::write_f32(rdram, data + racer::squish, 1.0f);
            recomp::write_f32(rdram, data + racer::squish_target, 1.0f);
        }
    }

    // 20-22.
    recomp::write_s32(rdram, race_countdown,
                      working_type == 0 || challenge != 0 || time_trial != 0 || kind != kind_normal ? start_countdown
                                                                                                    : 0);
    if (race_type == 0 && players_minus_one == 0 && recomp::call<int32_t>(is_in_adventure_two, rdram, ctx) == 0 &&
        recomp::read_s8(rdram, two_player_adventure) == 0) {
        for (uint32_t n = 0; n < 3; ++n) {
            for (uint32_t b = 0; b < entry_fields::min_size; ++b) {
                // The buffer still holds the last racer or ghost, so it is wiped before being
                // reused as a shorter entry of min_size bytes.
                recomp::write_u8(rdram, entry + b, 0);
            }
            recomp::write_u8(rdram, entry + entry_fields::type_low, static_cast<uint8_t>(marker_type));
            recomp::write_u8(rdram, entry + entry_fields::type_length, static_cast<uint8_t>(entry_fields::min_size));
            const uint32_t marker = recomp::call<uint32_t>(spawn_object, rdram, ctx, entry, 1);
            if (marker != 0) {
                // Numbers the three objects 0 to 2. One that cannot be spawned is skipped, unlike
                // a racer, and the others keep their numbers.
                recomp::write_u32(rdram, marker + obj::related, n);
                recomp::write_u32(rdram, marker + obj::spawn_entry, 0);
            }
        }
    }
    recomp::write_s16(rdram, race_transition_running, 0);
    recomp::write_s32(rdram, setup_cleared_word, 0);
    // Clears the pending challenge first; the block below may replace it, so the two must stay in
    // this order.
    recomp::call(set_next_dav_challenge_menu, rdram, ctx, 0);

    // 23. The hub guide's challenges, once enough balloons are collected.
    if (recomp::read_u8(rdram, settings + st::world) == 0 &&
        recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) == 0) {
        const uint32_t balloons_array = word(rdram, settings + st::balloons);
        const uint32_t thresholds = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, challenge_thresholds_asset);
        if (balloons_array != 0 && thresholds != 0) {
            const int32_t balloons = recomp::read_s16(rdram, balloons_array);
            const uint32_t marks = recomp::read_u16(rdram, settings + st::challenges);
            // Finds the lowest challenge that is unmarked and whose threshold is reached, then
            // stops, so one set-up announces at most one. With marks 1, thresholds 5, 10 and 15
            // and 12 balloons, challenge 1 is passed over, challenge 2 is chosen and the marks
            // become 3.
            for (int32_t k = 1; k <= 3; ++k) {
                const uint32_t bit = 1u << (k - 1);
                if ((marks & bit) == 0 &&
                    balloons >= recomp::read_s8(rdram, thresholds + static_cast<uint32_t>(k - 1))) {
                    recomp::call(set_dav_voice_line, rdram, ctx, challenge_voice_line);
                    // Marked before the save is requested, so the saved settings can include it
                    // and the challenge is not offered again.
                    recomp::write_u16(rdram, settings + st::challenges, static_cast<uint16_t>(marks | bit));
                    recomp::call(set_dav_status, rdram, ctx, 2);
                    recomp::call(set_next_dav_challenge_menu, rdram, ctx, k);
                    recomp::call(safe_mark_write_save_file, rdram, ctx,
                                 recomp::call<int32_t>(get_save_file_index, rdram, ctx));
                    break;
                }
            }
        }
    }

    // 24-26.
    recomp::write_u8(rdram, setup_complete, 1);
    // Undoes the temporary zoom. The camera address is asked for again instead of being kept
    // across the whole set-up.
    if (saved_zoom != -1) {
        const uint32_t cameras = recomp::call<uint32_t>(cam_get_cameras, rdram, ctx);
        recomp::write_u8(rdram, cameras + game::records::camera::zoom, static_cast<uint8_t>(saved_zoom));
    }
    // A demo starts at once: this zero overrides the countdown chosen above, so it has to come
    // after it.
    if (recomp::call<int32_t>(racetype_demo, rdram, ctx) != 0) {
        recomp::call(rumble_init, rdram, ctx, 0);
        recomp::write_s32(rdram, race_countdown, 0);
        recomp::call(level_music_start, rdram, ctx, 1.0f);
    }
    // The timer is 0 just for the release of the entry and is set to 2 afterwards. By now each
    // spawned object has had its pointer to the entry cleared.
    recomp::call(mempool_free_timer, rdram, ctx, 0);
    recomp::call(mempool_free, rdram, ctx, entry);
    recomp::call(mempool_free_timer, rdram, ctx, 2);
}

// (racer object, vehicle): removes the player's racer; transform_player_vehicle
// spawns the new one on its fourth call after this.
RECOMP_FUNC void despawn_player_racer(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("despawn_player_racer", game::vram::despawn_player_racer);
    const uint32_t object = arg<uint32_t>(ctx, 0);
    const int32_t vehicle = arg<int32_t>(ctx, 1);
    recomp::write_u32(rdram, removed_racer, object);
    recomp::write_s8(rdram, vehicle_change_vehicle, static_cast<int8_t>(vehicle));
    // Frames 4 to 2 merely count down; the call that finds 1 does the spawn. A value of 0 means no
    // change is pending.
    recomp::write_s8(rdram, vehicle_change_frames, 4);
    // Position and yaw must be copied before free_object below, since the object is not to be read
    // after that. The position is stored as three whole s16 values, two bytes apart.
    const Vec3 p = position_of(rdram, object);
    recomp::write_s16(rdram, vehicle_change_position, static_cast<int16_t>(do_trunc_w_s(p.x)));
    recomp::write_s16(rdram, vehicle_change_position + 2, static_cast<int16_t>(do_trunc_w_s(p.y)));
    recomp::write_s16(rdram, vehicle_change_position + 4, static_cast<int16_t>(do_trunc_w_s(p.z)));
    recomp::write_s16(rdram, vehicle_change_yaw,
                      recomp::read_s16(rdram, object + game::records::obj_transform::y_rotation));
    recomp::call(free_object, rdram, ctx, object);
    // With a count of 0 the lists read as empty until the new racer exists, although their entries
    // still hold the removed object.
    recomp::write_s32(rdram, racer_count, 0);
}

// (): spawns the new racer of a pending vehicle change.
RECOMP_FUNC void transform_player_vehicle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("transform_player_vehicle", game::vram::transform_player_vehicle);
    const int8_t frames = recomp::read_s8(rdram, vehicle_change_frames);
    if (frames == 0) {
        return;
    }
    // The counter is stored before the test, so after the spawn it is 0 and later calls return at
    // once.
    recomp::write_s8(rdram, vehicle_change_frames, static_cast<int8_t>(frames - 1));
    if (frames - 1 != 0) {
        return;
    }
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const int32_t vehicle = recomp::read_s8(rdram, vehicle_change_vehicle);
    // Reads the first record, as the hub change concerns the lead player alone.
    const int32_t character = recomp::read_s8(rdram, settings + st::racers + sr::character);
    const uint32_t type = racer_type(rdram, vehicle, character);
    const int16_t y = recomp::read_s16(rdram, vehicle_change_position + 2);
    const int16_t yaw = recomp::read_s16(rdram, vehicle_change_yaw);
    // The entry lives on the game's stack for the length of this call, so it needs no free, but
    // the object's pointer to it must be cleared before returning.
    const recomp::StackFrame frame(ctx, entry_size);
    const uint32_t entry = frame.address();
    recomp::write_s16(rdram, entry + 8, 0);
    recomp::write_s16(rdram, entry + 10, 0);
    fill_entry(rdram, entry, type, recomp::read_s16(rdram, vehicle_change_position), y,
               recomp::read_s16(rdram, vehicle_change_position + 4), yaw, 0);
    recomp::call(set_level_default_vehicle, rdram, ctx, vehicle);
    recomp::call(set_dav_status, rdram, ctx, 1);
    // Flags 0x11 match those of a lone human racer in the level set-up.
    const uint32_t object = recomp::call<uint32_t>(spawn_object, rdram, ctx, entry, 0x11);
    if (object == 0) {
        racer_not_spawned(type);
    }
    // The count returns to 1 together with entry 0 of all three lists, so the readers find the new
    // racer again.
    recomp::write_s32(rdram, racer_count, 1);
    set_racer(rdram, racers_by_slot, 0, object);
    set_racer(rdram, racers_by_port, 0, object);
    set_racer(rdram, racers_by_position, 0, object);
    if (const uint32_t data = word(rdram, object + obj::behaviour_data); data != 0) {
        recomp::write_s8(rdram, data + racer::vehicle, static_cast<int8_t>(vehicle));
        recomp::write_s8(rdram, data + racer::vehicle_real, static_cast<int8_t>(vehicle));
        recomp::write_s8(rdram, data + racer::racer_slot, 0);
        // The new racer is player 0, in slot 0. Its engine sound field is cleared, as this path
        // does not create one.
        recomp::write_s16(rdram, data + racer::player_index, 0);
        recomp::write_u32(rdram, data + racer::engine_sound, 0);
        recomp::write_s8(rdram, data + racer::character_id, static_cast<int8_t>(character));
    }
    apply_size_cheats(rdram, ctx, object, vehicle_scale_small, vehicle_scale_large);
    recomp::write_u32(rdram, object + obj::spawn_entry, 0);
    // Yaw and height are written again after the spawn, so the racer keeps the stored values
    // whatever the spawn made of them. The height is the truncated whole number: a racer removed
    // at 35.8 returns at 35.
    recomp::write_s16(rdram, object + game::records::obj_transform::y_rotation, yaw);
    recomp::write_f32(rdram, object + obj::y_position, static_cast<float>(y));
}
