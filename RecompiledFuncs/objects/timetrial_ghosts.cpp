// The ghosts of a time trial: whether the course offers its staff ghost (only for its
// default vehicle, once the player's course record reaches the qualifying time), the
// loading of the staff ghost's samples, the identity of the player's own ghost (level,
// vehicle, character and time) and what happens when the staff ghost is beaten: a
// permanent EEPROM bit per course, and an unlock once every course is done.
//
// The ghost buffers, their samples and the controller-pak files belong to the ghost
// recorder and the save code; this file only decides and remembers.
#include <cstdint>

#include "object_internal.h"
#include "recompiled_funcs/race_progress.h"

using recomp::arg;
using recomp::set_result;

namespace {

using namespace game::data;
using namespace game::objects;
using namespace game::external;
namespace st = game::records::settings;

constexpr uint32_t index_entry_size = 8;
constexpr uint8_t index_end = 255;
constexpr uint32_t index_vehicle = 1, index_offset = 4;
constexpr int32_t record_vehicles = 3;
// One bit per course, shifted down to bit 0: 4 courses would give binary 1111. The shift is 32
// bits wide, so the number of courses must stay below 32.
constexpr uint32_t all_staff_ghosts = (1u << staff_ghost_courses) - 1;
constexpr uint16_t jingle_all = 590, jingle_all_tail = 591, jingle_one = 588, jingle_one_tail = 589;
constexpr int32_t text_all = 84, text_one = 83;
constexpr int32_t magic_flag_all_ghosts = 1;

int16_t s16_of(const uint8_t* rdram, uint32_t address) { return recomp::read_s16(rdram, address); }

// k: the index of the level in the staff-ghost course list, or of its ending -1.
int32_t course_index(uint8_t* rdram, recomp_context* ctx, int32_t level, bool& listed) {
    const uint32_t courses = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, staff_ghost_courses_asset);
    int32_t k = 0;
    // The ids are signed bytes ended by -1. In a list 5, 9, -1, level 9 returns 1 with listed set,
    // while level 7 returns 2, the place of the ending, with listed false. Callers have to check
    // listed before they use k as a course.
    for (int32_t id = recomp::read_s8(rdram, courses); id != -1; id = recomp::read_s8(rdram, courses + uint32_t(++k))) {
        if (id == level) {
            listed = true;
            return k;
        }
    }
    listed = false;
    return k;
}

// The EEPROM settings bit of course k, through the masked 64-bit shift.
uint64_t course_bit(int32_t k) { return uint64_t{1} << ((staff_ghost_first_bit + k) & 63); }

// True when the remembered ghost belongs to the current level and the vehicle now chosen.
// Character and time play no part.
bool player_ghost_fits(uint8_t* rdram, recomp_context* ctx) {
    return recomp::call<int32_t>(timetrial_map_id, rdram, ctx) == recomp::call<int32_t>(level_id, rdram, ctx) &&
           s16_of(rdram, ghost_vehicle) == s16_of(rdram, time_trial_vehicle);
}

} // namespace

// (level) -> staff_ghost_active.
RECOMP_FUNC void timetrial_init_staff_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_init_staff_ghost", game::vram::timetrial_init_staff_ghost);
    const int32_t level = arg<int32_t>(ctx, 0);
    // Both flags are cleared before any test, so each early return leaves no ghost active and none
    // marked unbeaten from an earlier course.
    recomp::write_u8(rdram, staff_ghost_unbeaten, 0);
    recomp::write_u8(rdram, staff_ghost_active, 0);
    const int32_t vehicle = s16_of(rdram, time_trial_vehicle);
    if (recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, level) != vehicle) {
        set_result(ctx, 0);
        return;
    }
    bool listed = false;
    const int32_t k = course_index(rdram, ctx, level, listed);
    if (!listed) {
        set_result(ctx, 0);
        return;
    }
    // The course record of a vehicle without a record table counts as none.
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // Each vehicle has its own table of 16-bit times, indexed by level. The range test keeps a
    // vehicle outside 0-2 from picking a pointer beyond the three tables.
    const uint32_t record =
        vehicle < 0 || vehicle >= record_vehicles
            ? 0u
            : recomp::read_u16(rdram, word(rdram, settings + st::course_second + 4 * uint32_t(vehicle)) +
                                          2 * static_cast<uint32_t>(level));
    const uint32_t qualifying = recomp::read_u16(
        rdram, recomp::call<uint32_t>(get_misc_asset, rdram, ctx, staff_ghost_times_asset) + 2 * uint32_t(k));
    // Lower times are better, so the ghost is refused while the record is slower than the
    // qualifying time: with 3600 to reach, 3601 is refused and 3600 is enough.
    if (qualifying < record) {
        set_result(ctx, 0);
        return;
    }
    // A clear bit means this course's ghost hasn't been beaten yet. The flag is set before the
    // load and doesn't depend on its result.
    if ((recomp::call<uint64_t>(get_eeprom_settings, rdram, ctx) & course_bit(k)) == 0) {
        recomp::write_u8(rdram, staff_ghost_unbeaten, 1);
    }
    // The loader reports success as 0, so the sense is reversed here into an active flag of 1.
    if (recomp::call<int32_t>(timetrial_load_staff_ghost, rdram, ctx, level) == 0) {
        recomp::write_u8(rdram, staff_ghost_active, 1);
    }
    set_result(ctx, uint32_t{recomp::read_u8(rdram, staff_ghost_active)});
}

// (level) -> 0 when the staff ghost of the level's default vehicle was loaded. The walk
// of the ghost index stops at the section's end; a ghost of no size loads nothing.
RECOMP_FUNC void timetrial_load_staff_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_load_staff_ghost", game::vram::timetrial_load_staff_ghost);
    const int32_t level = arg<int32_t>(ctx, 0);
    const int32_t vehicle = recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, level);
    // Stored before the index is searched, so it changes even when no ghost gets loaded.
    recomp::write_s16(rdram, staff_ghost_vehicle, static_cast<int16_t>(vehicle));
    // The table is a temporary allocation owned by this function. The null return has nothing to
    // free; every other path runs on to the mempool_free at the end, which is why the loop leaves
    // by break and not by return.
    const uint32_t table = recomp::call<uint32_t>(asset_table_load, rdram, ctx, staff_ghost_index_section);
    if (table == 0) {
        set_result(ctx, 1);
        return;
    }
    // Division drops an incomplete entry at the end: 84 bytes make 10 entries.
    const uint32_t entries =
        recomp::call<uint32_t>(asset_table_size, rdram, ctx, staff_ghost_index_section) / index_entry_size;
    int32_t result = 1;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t e = table + index_entry_size * i;
        const uint32_t entry_level = recomp::read_u8(rdram, e);
        if (entry_level == index_end) {
            break;
        }
        // The index holds level and vehicle as single bytes, so both values are cut to their low
        // byte before comparing.
        if (entry_level == static_cast<uint32_t>(level & 0xFF) &&
            recomp::read_u8(rdram, e + index_vehicle) == static_cast<uint32_t>(vehicle & 0xFF)) {
            // An entry stores only where its ghost starts; the size is the distance to the next
            // entry's offset, so 0x100 followed by 0x4C0 gives 0x3C0 bytes. The ending entry
            // therefore needs a proper offset too, as it closes the last ghost. An entry with
            // nothing after it can't be measured and isn't loaded.
            if (i + 1 < entries) {
                const int32_t offset = recomp::read_s32(rdram, e + index_offset);
                const int32_t size = recomp::read_s32(rdram, e + index_entry_size + index_offset) - offset;
                if (size > 0) {
                    result = recomp::call<int32_t>(load_tt_ghost, rdram, ctx, offset, size, staff_ghost_time);
                }
            }
            // The first match decides. If its ghost has no size the result stays 1, even if a
            // later entry would match as well.
            break;
        }
    }
    recomp::call(mempool_free, rdram, ctx, table);
    set_result(ctx, result);
}

// (pak) -> the controller-pak status; the remembered ghost changes only on success.
RECOMP_FUNC void timetrial_init_player_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_init_player_ghost", game::vram::timetrial_init_player_ghost);
    const int32_t pak = arg<int32_t>(ctx, 0);
    const int32_t vehicle = s16_of(rdram, time_trial_vehicle);
    // When the remembered ghost already fits, zeros are passed in place of the output addresses,
    // and its vehicle, character and time are left as they are.
    if (player_ghost_fits(rdram, ctx)) {
        set_result(ctx, recomp::call<int32_t>(timetrial_load_player_ghost, rdram, ctx, pak,
                                              recomp::call<int32_t>(level_id, rdram, ctx), vehicle, 0, 0));
        return;
    }
    const int32_t level = recomp::call<int32_t>(level_id, rdram, ctx);
    // Four bytes on the game's stack hold two 16-bit outputs, character at 0 and time at 2. The
    // loader writes there rather than to the globals, so a failed read can't leave a half-changed
    // identity.
    const recomp::StackFrame frame(ctx, 4);
    const uint32_t character = frame.address(0), time = frame.address(2);
    const int32_t status =
        recomp::call<int32_t>(timetrial_load_player_ghost, rdram, ctx, pak, level, vehicle, character, time);
    if (status == 0) {
        // Vehicle, character and time are replaced together, since timetrial_save_player_ghost
        // writes them out as one set.
        recomp::write_s16(rdram, ghost_vehicle, static_cast<int16_t>(vehicle));
        recomp::write_s16(rdram, ghost_character, s16_of(rdram, character));
        recomp::write_s16(rdram, player_ghost_time, s16_of(rdram, time));
    }
    set_result(ctx, status);
}

// (pak) -> the controller-pak status of writing the player ghost.
RECOMP_FUNC void timetrial_save_player_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_save_player_ghost", game::vram::timetrial_save_player_ghost);
    const int32_t pak = arg<int32_t>(ctx, 0);
    const int32_t level = recomp::call<int32_t>(timetrial_map_id, rdram, ctx);
    // The level is the ghost's own map id, not the level being played, and the three 16-bit values
    // are widened with their sign.
    set_result(ctx, recomp::call<int32_t>(
                        timetrial_write_player_ghost, rdram, ctx, pak, level, int32_t{s16_of(rdram, ghost_vehicle)},
                        int32_t{s16_of(rdram, ghost_character)}, int32_t{s16_of(rdram, player_ghost_time)}));
}

// The same test by which timetrial_init_player_ghost decides whether to keep the remembered
// identity.
RECOMP_FUNC void timetrial_valid_player_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_valid_player_ghost", game::vram::timetrial_valid_player_ghost);
    set_result(ctx, player_ghost_fits(rdram, ctx) ? 1 : 0);
}

RECOMP_FUNC void timetrial_player_ghost(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_player_ghost", game::vram::timetrial_player_ghost);
    set_result(ctx, word(rdram, player_ghost));
}

RECOMP_FUNC void timetrial_ghost_staff(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_ghost_staff", game::vram::timetrial_ghost_staff);
    set_result(ctx, word(rdram, staff_ghost));
}

// Compares object addresses. tt_ghost_beaten sets staff_ghost to 0, and from then on no live
// object matches.
RECOMP_FUNC void timetrial_staff_ghost_check(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_staff_ghost_check", game::vram::timetrial_staff_ghost_check);
    set_result(ctx, arg<uint32_t>(ctx, 0) == word(rdram, staff_ghost) ? 1 : 0);
}

// Returns the opposite of the flag: 1 when nothing is left to beat. That covers a ghost beaten
// earlier as well as a course that offers none, because the init clears the flag in both cases.
RECOMP_FUNC void timetrial_staff_unbeaten(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("timetrial_staff_unbeaten", game::vram::timetrial_staff_unbeaten);
    set_result(ctx, recomp::read_u8(rdram, staff_ghost_unbeaten) == 0 ? 1 : 0);
}

RECOMP_FUNC void has_ghost_to_save(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("has_ghost_to_save", game::vram::has_ghost_to_save);
    set_result(ctx, uint32_t{recomp::read_u8(rdram, ghost_to_save)});
}

// Only the map id and the save flag are reset; the ghost's vehicle, character and time keep their
// old values.
RECOMP_FUNC void set_ghost_none(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("set_ghost_none", game::vram::set_ghost_none);
    recomp::write_s16(rdram, ghost_map_id, -1);
    recomp::write_u8(rdram, ghost_to_save, 0);
}

// (level, racer data): the run beat the staff time.
RECOMP_FUNC void tt_ghost_beaten(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("tt_ghost_beaten", game::vram::tt_ghost_beaten);
    const int32_t level = arg<int32_t>(ctx, 0);
    const uint32_t racer = arg<uint32_t>(ctx, 1);
    // The pointer is cleared before the ghost is freed, so timetrial_staff_ghost_check can't match
    // an object that is going away.
    recomp::write_u32(rdram, staff_ghost, 0);
    recomp::call(timetrial_free_staff_ghost, rdram, ctx);
    recomp::write_u8(rdram, staff_ghost_active, 0);
    bool listed = false;
    const int32_t k = course_index(rdram, ctx, level, listed);
    // A ghost whose bit was already set earns only the HUD message: no EEPROM write, jingle or
    // unlock. Past this point the flag shows that timetrial_init_staff_ghost found its course in
    // the list, so k is a real course as long as the level is the same.
    if (recomp::read_u8(rdram, staff_ghost_unbeaten) == 0) {
        recomp::call(hud_time_trial_message, rdram, ctx, racer);
        return;
    }
    // Only this course's bit is passed. The settings are read back afterwards so that the test for
    // all courses includes the one just won.
    recomp::call(set_eeprom_settings_value, rdram, ctx, course_bit(k));
    const auto low = static_cast<uint32_t>(recomp::call<uint64_t>(get_eeprom_settings, rdram, ctx));
    // Moves the course bits down to bit 0 and compares them with the full mask, so a single
    // missing course fails the test. Only the low 32 bits are looked at, so all course bits have
    // to lie there.
    if (((low >> staff_ghost_first_bit) & all_staff_ghosts) == all_staff_ghosts) {
        recomp::call(set_magic_code_flags, rdram, ctx, magic_flag_all_ghosts);
        recomp::call(sound_play, rdram, ctx, jingle_all, 0);
        // Each jingle is a pair, the tail queued with a delay fitted to its first part: 1.5 here
        // and 1.0 for a single course. Changing a sound id means checking its delay.
        recomp::call(sound_play_delayed, rdram, ctx, jingle_all_tail, 0, 1.5f);
        recomp::call(set_current_text, rdram, ctx, text_all);
    } else {
        recomp::call(sound_play, rdram, ctx, jingle_one, 0);
        recomp::call(sound_play_delayed, rdram, ctx, jingle_one_tail, 0, 1.0f);
        recomp::call(set_current_text, rdram, ctx, text_one);
    }
    // Cleared last, because the test above needs it. A further call on the same course then ends
    // at the HUD message and doesn't repeat the reward.
    recomp::write_u8(rdram, staff_ghost_unbeaten, 0);
}
