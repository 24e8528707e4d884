// Weapon balloons: a racer that drives through one takes the weapon of its kind, one
// level up when it takes the kind it already holds; the balloon pops, stays away while
// racers are near and grows back. Their pop effect kind does nothing.
#include <array>
#include <cstdint>
#include <cstdio>

#include "behaviour_internal.h"
#include "recomp/mips.h"

using recomp::arg;

namespace {

using namespace game::behaviours;
using game::objects::Vec3;
using game::objects::word;
namespace bd = game::records::weapon_balloon_data;
namespace rd = game::records::racer_data;
namespace hdr = game::records::object_header;

// These three are addresses of floating-point values in game memory, and the widths differ: the
// two thresholds are doubles, the replacement scale is a single.
constexpr uint32_t smallest_scale = 0x800E6738;     // f64
constexpr uint32_t replaced_scale = 0x800E6740;     // f32
constexpr uint32_t hidden_below_scale = 0x800E6748; // f64

constexpr uint32_t kind_byte = 9, size_byte = 10, unused_byte = 8;
constexpr uint8_t unused_byte_limit = 5;
constexpr uint8_t last_balloon_kind = 4; // the weapon table has five rows
constexpr uint8_t smallest_size = 10;
constexpr float size_unit = 64.0f;
constexpr uint16_t balloon_interaction = 2;
constexpr uint8_t balloon_interaction_kind = 4, balloon_radius = 20;

// The kind cheats, the first set bit winning.
struct KindCheat {
    uint32_t bit;
    uint8_t kind;
};
// Order is priority, not bit order: with 0x8000 and 0x20000 both on, the balloon becomes kind 0.
constexpr std::array<KindCheat, 5> kind_cheats = {
    {{0x20000, 0}, {0x8000, 1}, {0x10000, 2}, {0x40000, 3}, {0x80000, 4}}};
constexpr uint32_t no_balloons_cheat = 0x800;
constexpr uint32_t top_weapons_cheat = 0x100000;

constexpr int16_t popped_ticks = 90;
constexpr uint32_t pickup_reach = 45;
constexpr int8_t first_boss_vehicle = 5;
constexpr int32_t one_level_type = 0x40; // level types whose weapons stop at level 1
constexpr uint8_t two_level_kind = 2;    // in those, always level 1
// Levels run from 0 to 2. The value 3 marks one step too many and is never stored in the racer.
constexpr int32_t top_level = 3, highest_level = 2;
constexpr uint32_t weapon_table_asset = 12;
constexpr uint32_t weapon_table_row = 10;
constexpr uint8_t took_balloon = 0x01;
constexpr int32_t particle_ticks = 16;
constexpr int32_t particle_player_limit = 2;
constexpr uint32_t pop_sound = 14, level_up_sound = 318, first_level_sound = 160;
constexpr float level_up_delay = 1.0f;
constexpr uint32_t pop_emitter = 1;

// Overwrites the balloon's particle flags, so emitter 1 is the only one left on for the spawn.
void emit(uint8_t* rdram, recomp_context* ctx, uint32_t balloon, int32_t rate) {
    recomp::write_u32(rdram, balloon + obj::particle_flags, pop_emitter);
    recomp::call(obj_spawn_particle, rdram, ctx, balloon, rate);
}

void pop_sound_at(uint8_t* rdram, recomp_context* ctx, uint32_t balloon) {
    const Vec3 at = game::objects::position_of(rdram, balloon);
    recomp::call(audspat_play_sound_at_position, rdram, ctx, pop_sound, at.x, at.y, at.z, one_shot_point, no_handle);
}

void level_up_voice(uint8_t* rdram, recomp_context* ctx, int32_t player) {
    recomp::call(hud_sound_play_delayed, rdram, ctx, level_up_sound, level_up_delay, player);
}

// The racer takes the balloon's weapon.
void take(uint8_t* rdram, recomp_context* ctx, uint32_t balloon, uint32_t racer, int32_t rate) {
    // The kind was checked against the table's five rows at init, so it can index the table below.
    const auto kind = static_cast<int8_t>(recomp::read_s32(rdram, balloon + obj::related));
    // Read before the next line replaces it, since the level depends on whether the kind stays the
    // same.
    const int8_t previous_kind = recomp::read_s8(rdram, racer + rd::weapon_kind);
    recomp::write_s8(rdram, racer + rd::weapon_kind, kind);
    int32_t level = 0;
    // A racer moves up only from a weapon it still has. With the count at 0, the same kind starts
    // again at level 0.
    if (previous_kind == kind && recomp::read_s8(rdram, racer + rd::weapon_count) != 0) {
        level = recomp::read_s8(rdram, racer + rd::weapon_level) + 1;
    }
    // The limit comes before the cheat below, so the top weapons cheat still gives level 2 in
    // these levels.
    if ((recomp::call<int32_t>(level_type, rdram, ctx) & one_level_type) != 0) {
        if (level >= 2) {
            level = 1;
        }
        if (kind == two_level_kind) {
            level = 1;
        }
    }
    // top tells the sound choice below whether the racer was already at the highest level. It
    // starts at 3, which the final level cannot equal. Taking the same kind at level 2 gives 3, so
    // level and top both become 2 and match; going from 1 to 2 leaves top at 3.
    int32_t top = top_level;
    if ((recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & top_weapons_cheat) != 0) {
        level = highest_level;
    }
    if (level >= top_level) {
        level = highest_level;
        top = highest_level;
    }
    recomp::write_s8(rdram, racer + rd::weapon_level, static_cast<int8_t>(level));
    recomp::write_u8(rdram, racer + rd::ai_flags,
                     static_cast<uint8_t>(recomp::read_u8(rdram, racer + rd::ai_flags) | took_balloon));
    // Kept from before the overwrite, to tell below whether the pickup changed anything.
    const int8_t previous_weapon = recomp::read_s8(rdram, racer + rd::weapon_count);
    const uint32_t table = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, weapon_table_asset);
    // A row holds two bytes per level and the count is the second of them: kind 2 at level 1 reads
    // byte 20 + 2 + 1 = 23.
    const auto weapon = recomp::read_s8(rdram, table + static_cast<uint32_t>(kind) * weapon_table_row +
                                                   static_cast<uint32_t>(level) * 2 + 1);
    recomp::write_s8(rdram, racer + rd::weapon_count, weapon);
    // With two or more active players the balloon gives only the single burst at the end of this
    // function; otherwise the loop goes on emitting for 16 ticks.
    if (recomp::call<int32_t>(get_number_of_active_players, rdram, ctx) < particle_player_limit) {
        recomp::write_s32(rdram, balloon + obj::behaviour_word, particle_ticks);
    }

    const int32_t player = player_of(rdram, racer);
    const bool finished = recomp::read_s8(rdram, racer + rd::finished) != 0;
    // Computer racers get a sound placed at the balloon, human players one of their own. A human
    // who has finished passes every branch and hears nothing.
    if (player == computer_player) {
        pop_sound_at(rdram, ctx, balloon);
    } else if (!finished && level != top) {
        if (level >= 1) {
            level_up_voice(rdram, ctx, player);
        }
        // The sounds for the three levels are consecutive: level 0 plays 160, level 2 plays 162.
        recomp::call(sound_play, rdram, ctx, first_level_sound + static_cast<uint32_t>(level), no_handle);
    } else if (!finished) {
        // Past the top level: the weapon only changes when a cheat or the level's type
        // held the level down before.
        if (weapon != previous_weapon) {
            // The new count differs from the old one, for instance when part of the weapon was
            // used up, so this still sounds like a gain.
            level_up_voice(rdram, ctx, player);
            recomp::call(sound_play, rdram, ctx, first_level_sound + static_cast<uint32_t>(level), no_handle);
        } else {
            pop_sound_at(rdram, ctx, balloon);
        }
    }
    emit(rdram, ctx, balloon, rate);
}

} // namespace

// (balloon, entry): the balloon's kind (from a kind cheat when one is on), model and
// size; no balloons under the cheat that removes them.
RECOMP_FUNC void obj_init_weaponballoon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_init_weaponballoon", game::vram::obj_init_weaponballoon);
    const uint32_t balloon = arg<uint32_t>(ctx, 0);
    const uint32_t entry = arg<uint32_t>(ctx, 1);
    set_interaction(rdram, balloon, balloon_interaction, balloon_interaction_kind, balloon_radius);

    const uint32_t cheats = recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx);
    for (const KindCheat& cheat : kind_cheats) {
        if ((cheats & cheat.bit) != 0) {
            // The cheat's kind is written into the spawn entry itself and read back from there
            // below.
            recomp::write_u8(rdram, entry + kind_byte, cheat.kind);
            break;
        }
    }
    if (recomp::read_u8(rdram, entry + unused_byte) > unused_byte_limit) {
        recomp::write_u8(rdram, entry + unused_byte, 0);
    }
    uint8_t kind = recomp::read_u8(rdram, entry + kind_byte);
    if (kind > last_balloon_kind) {
        // The weapon table has a row for kinds 0-4 only; a further kind would read the
        // weapons of the data behind it.
        std::fprintf(stderr, "[Behaviours] weapon balloon of kind %u taken as kind 0\n", kind);
        kind = 0;
    }
    const uint32_t header = game::objects::header_of(rdram, balloon);
    // Only the model falls back to 0 when the object has too few of them; the weapon kind is kept.
    // With three models, kind 4 looks like model 0 but still gives weapon 4.
    recomp::write_s8(rdram, balloon + obj::model_index,
                     static_cast<int8_t>(kind < game::objects::header_u8(rdram, header, hdr::model_count) ? kind : 0));
    // take() reads the kind from here, not from the entry, so it has to be stored after the limit
    // above.
    recomp::write_s32(rdram, balloon + obj::related, kind);

    const uint8_t size = recomp::read_u8(rdram, entry + size_byte);
    // Size 64 gives the header's own scale and 32 half of it. Sizes under 10 count as 10, which is
    // 0.15625 of it.
    const float scale = static_cast<float>(size < smallest_size ? smallest_size : size) / size_unit *
                        recomp::read_f32(rdram, header + hdr::scale);
    recomp::write_f32(rdram, balloon + obj::scale, scale);
    const uint32_t data = word(rdram, balloon + obj::behaviour_data);
    // The loop rewrites the object's scale every frame, so the full size needs its own copy to
    // shrink from and grow back to.
    recomp::write_f32(rdram, data + bd::full_scale, scale);
    recomp::write_s16(rdram, data + bd::pop_timer, 0);
    recomp::write_s32(rdram, balloon + obj::behaviour_word, 0);
    // Freed last, because the lines above still write to the balloon and its data.
    if ((cheats & no_balloons_cheat) != 0) {
        recomp::call(free_object, rdram, ctx, balloon);
    }
}

// (balloon, rate): the balloon's size, its burst of particles, its return after a pop
// and the pickup.
RECOMP_FUNC void obj_loop_weaponballoon(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("obj_loop_weaponballoon", game::vram::obj_loop_weaponballoon);
    const uint32_t balloon = arg<uint32_t>(ctx, 0);
    const int32_t rate = arg<int32_t>(ctx, 1);
    const uint32_t data = word(rdram, balloon + obj::behaviour_data);
    const int16_t popped = recomp::read_s16(rdram, data + bd::pop_timer);

    // The pop timer drives the size directly: 90 gives 0, 45 gives half and 0 the full scale.
    float scale = static_cast<float>(static_cast<double>(recomp::read_f32(rdram, data + bd::full_scale)) *
                                     (1.0 - static_cast<double>(popped) / 90.0));
    // The replacement is made before the visibility test, so the test sees the replaced scale and
    // not the computed one.
    if (static_cast<double>(scale) < recomp::read_f64(rdram, smallest_scale)) {
        scale = recomp::read_f32(rdram, replaced_scale);
    }
    recomp::write_f32(rdram, balloon + obj::scale, scale);
    // Decided anew every frame, so a balloon that grows back past the threshold shows itself again
    // with no further step.
    if (static_cast<double>(scale) < recomp::read_f64(rdram, hidden_below_scale)) {
        set_flags(rdram, balloon, obj::flag_hidden);
    } else {
        clear_flags(rdram, balloon, obj::flag_hidden);
    }

    // Placed before the returns below, so the burst goes on while the balloon is popped. At rate 3
    // the counter runs 16, 13, 10, 7, 4, 1 and ends at -2, which the test for 1 or more ignores.
    if (const int32_t particles = recomp::read_s32(rdram, balloon + obj::behaviour_word); particles >= 1) {
        emit(rdram, ctx, balloon, rate);
        recomp::write_s32(rdram, balloon + obj::behaviour_word, particles - rate);
    }

    const Contact touch = contact_of(rdram, balloon);
    if (popped != 0) {
        // Held away while a racer stays within reach, then back over 45 ticks.
        if (popped != popped_ticks || touch.distance >= pickup_reach) {
            // Twice the rate is what turns 90 into 45 ticks. The floor of 0 matters: a negative
            // timer would count as popped and make the scale larger than full.
            const int32_t left = popped - 2 * rate;
            recomp::write_s16(rdram, data + bd::pop_timer, static_cast<int16_t>(left < 0 ? 0 : left));
        }
        // Returns even when the timer has just reached 0, so the earliest pickup is one frame
        // later.
        return;
    }
    // The toucher must be known to be a racer before its racer data is read.
    if (touch.distance >= pickup_reach || !is_racer(rdram, touch.toucher)) {
        return;
    }
    const uint32_t racer = racer_data_of(rdram, touch.toucher);
    // Computer racers in vehicles numbered 5 and up leave the balloon in place; a human in the
    // same vehicle takes it.
    if (player_of(rdram, racer) == computer_player &&
        recomp::read_s8(rdram, racer + rd::vehicle) >= first_boss_vehicle) {
        return;
    }
    take(rdram, ctx, balloon, racer, rate);
    // Starts the absence at its full 90: the next frame computes a scale of 0, and the pickup
    // stays closed until the timer is back at 0.
    recomp::write_s16(rdram, data + bd::pop_timer, popped_ticks);
}

// The pop effect kind: nothing to set up and nothing to do.
RECOMP_FUNC void obj_init_wballoonpop(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_init_wballoonpop", game::vram::obj_init_wballoonpop);
}

RECOMP_FUNC void obj_loop_wballoonpop(uint8_t*, recomp_context*) {
    const recomp::GameFunction tracked("obj_loop_wballoonpop", game::vram::obj_loop_wballoonpop);
}
