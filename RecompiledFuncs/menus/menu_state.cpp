// The accessors through which the rest of the game reads the front end's choices, and
// the filter that decides which of the active magic codes apply in the current mode
// and level. None keeps state of its own.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

// Codes kept in the adventure and in time trial.
constexpr uint32_t adventure_codes = 0x1B400133;
// Codes cleared on levels whose type has the challenge bit.
constexpr uint32_t challenge_cleared_codes = 0xF9880;
// This bit is absent from adventure_codes, so masking with that constant drops it, and
// get_filtered_cheats has to put it back as its last step.
constexpr uint32_t adventure_two_code = 0x4;
// Tested with a bitwise and, since other bits may be set beside it: a type of 0x41 counts as a
// challenge, a type of 5 does not.
constexpr int32_t challenge_type_bit = 0x40;
constexpr int32_t full_racer_count = 6;

int32_t s32(const uint8_t* rdram, uint32_t address) { return recomp::read_s32(rdram, address); }

// The player's byte of a per-player array; the index is the caller's, unchecked.
uint32_t player_byte(uint32_t array, int32_t player) { return array + static_cast<uint32_t>(player); }

} // namespace

RECOMP_FUNC void get_save_file_index(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_save_file_index", game::vram::get_save_file_index);
    set_result(ctx, s32(rdram, menu_save_file_index));
}

RECOMP_FUNC void get_trophy_race_world_id(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_trophy_race_world_id", game::vram::get_trophy_race_world_id);
    set_result(ctx, s32(rdram, menu_trophy_race_world));
}

// Restores the identity mapping, so slot 0 holds character 0, slot 1 holds character 1 and so on,
// which is what get_character_id_from_slot then reads back.
RECOMP_FUNC void reset_character_id_slots(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("reset_character_id_slots", game::vram::reset_character_id_slots);
    recomp::write_s32(rdram, track_select_position, 1);
    for (uint32_t i = 0; i < character_slot_count; ++i) {
        recomp::write_s8(rdram, menu_character_slots + i, static_cast<int8_t>(i));
    }
}

// Picks the level from one of two sources: the level requested by the menus, or the one recorded
// in Settings. It is not a pure getter, because asking for the level also uses up a pending
// request.
RECOMP_FUNC void get_track_id_to_load(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_track_id_to_load", game::vram::get_track_id_to_load);
    if (s32(rdram, menu_tracks_mode) != 0 || s32(rdram, menu_level_request) != 0) {
        // The request counts once. Outside tracks mode a second call finds 0 here and falls
        // through to the Settings level, while in tracks mode the requested level is returned
        // however often it is asked for.
        recomp::write_s32(rdram, menu_level_request, 0);
        set_result(ctx, s32(rdram, menu_requested_level));
        return;
    }
    // Without a Settings record the game starts at its first level.
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // The zero test must come first, as the new_game byte is read at an offset from this address.
    if (settings == 0 || recomp::read_u8(rdram, settings + game::records::settings::new_game) != 0) {
        set_result(ctx, 0);
        return;
    }
    set_result(ctx, uint32_t{recomp::read_u8(rdram, settings + game::records::settings::level)});
}

// The slot must lie below character_slot_count. The byte is sign-extended, so a stored 0xFF comes
// back as -1.
RECOMP_FUNC void get_character_id_from_slot(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_character_id_from_slot", game::vram::get_character_id_from_slot);
    set_result(ctx, int32_t{recomp::read_s8(rdram, player_byte(menu_character_slots, arg<int32_t>(ctx, 0)))});
}

RECOMP_FUNC void get_character_id_from_slot_unused(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_character_id_from_slot_unused",
                                       game::vram::get_character_id_from_slot_unused);
    set_result(ctx, int32_t{recomp::read_s8(rdram, player_byte(menu_character_slots, arg<int32_t>(ctx, 0)))});
}

RECOMP_FUNC void get_player_selected_vehicle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_player_selected_vehicle", game::vram::get_player_selected_vehicle);
    set_result(ctx, int32_t{recomp::read_s8(rdram, player_byte(menu_player_vehicle, arg<int32_t>(ctx, 0)))});
}

// Keeps only the low byte of the second argument. get_player_selected_vehicle reads it back
// signed, so 2 returns as 2 but 255 returns as -1.
RECOMP_FUNC void set_player_selected_vehicle(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_player_selected_vehicle", game::vram::set_player_selected_vehicle);
    recomp::write_u8(rdram, player_byte(menu_player_vehicle, arg<int32_t>(ctx, 0)),
                     static_cast<uint8_t>(arg<uint32_t>(ctx, 1)));
}

// Hands back charselect_state itself without reading rdram, so the caller receives the address and
// not the value stored there.
RECOMP_FUNC void charselect_status(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("charselect_status", game::vram::charselect_status);
    set_result(ctx, charselect_state);
}

// Unlike the slot and vehicle getters, this one checks its index, and answers -1 both for a player
// out of range and for one who has not joined.
RECOMP_FUNC void get_player_character(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_player_character", game::vram::get_player_character);
    const int32_t player = arg<int32_t>(ctx, 0);
    // The range tests stand before the read so that player_joined is indexed only with 0 to
    // menu_players - 1.
    if (player < 0 || player >= static_cast<int32_t>(menu_players) ||
        recomp::read_s8(rdram, player_byte(player_joined, player)) == 0) {
        set_result(ctx, -1);
        return;
    }
    set_result(ctx, int32_t{recomp::read_s8(rdram, player_byte(player_character, player))});
}

// Stores the argument unchanged. The other functions here test it against zero, and
// is_in_tracks_mode returns it as stored, so a value of 2 reads back as 2 and not as 1.
RECOMP_FUNC void enable_tracks_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("enable_tracks_mode", game::vram::enable_tracks_mode);
    recomp::write_s32(rdram, menu_tracks_mode, arg<int32_t>(ctx, 0));
}

RECOMP_FUNC void is_in_tracks_mode(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_in_tracks_mode", game::vram::is_in_tracks_mode);
    set_result(ctx, s32(rdram, menu_tracks_mode));
}

// Adds codes and never removes any: the mask is ORed into both the active and the unlocked word,
// so bits already set survive and a mask of 0 changes nothing.
RECOMP_FUNC void set_magic_code_flags(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_magic_code_flags", game::vram::set_magic_code_flags);
    const uint32_t mask = arg<uint32_t>(ctx, 0);
    recomp::write_u32(rdram, magic_code_flags, recomp::read_u32(rdram, magic_code_flags) | mask);
    recomp::write_u32(rdram, magic_code_unlocked, recomp::read_u32(rdram, magic_code_unlocked) | mask);
}

// Works on a local copy, leaving magic_code_flags as it was. The order matters: the masks clear
// bits first, and the adventure two bit is added after them.
RECOMP_FUNC void get_filtered_cheats(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_filtered_cheats", game::vram::get_filtered_cheats);
    uint32_t codes = recomp::read_u32(rdram, magic_code_flags);
    // Time trial is asked about only in tracks mode, as any other mode already takes the mask.
    // With codes 0x107 the result is 0x103: bit 0x4 is lost.
    if (s32(rdram, menu_tracks_mode) == 0 || recomp::call<int32_t>(is_time_trial_enabled, rdram, ctx) != 0) {
        codes &= adventure_codes;
    }
    if (recomp::call<int32_t>(level_is_race, rdram, ctx) == 0) {
        codes &= ~adventure_two_code;
    }
    // Before the Settings record exists there is no current level to look at.
    if (const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx); settings != 0) {
        const int32_t level = recomp::read_u8(rdram, settings + game::records::settings::level);
        // The cleared bits share none with adventure_codes, so this changes the result only when
        // the mask above was not applied.
        if ((recomp::call<int32_t>(leveltable_type, rdram, ctx, level) & challenge_type_bit) != 0) {
            codes &= ~challenge_cleared_codes;
        }
    }
    // Sets the bit even if the player never entered the code. Placed before the adventure mask, it
    // would be wiped out again.
    if (s32(rdram, menu_second_adventure) != 0 &&
        recomp::call<int32_t>(level_is_race, rdram, ctx) != 0) {
        codes |= adventure_two_code;
    }
    set_result(ctx, codes);
}

RECOMP_FUNC void get_number_of_active_players(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_number_of_active_players", game::vram::get_number_of_active_players);
    set_result(ctx, s32(rdram, menu_player_count));
}

// Differs from get_number_of_active_players in one case: a two-player adventure, outside tracks
// mode, on a level of race type 0 or with the challenge bit, gives 2 whatever the stored count.
// Without a level header the stored count is used.
RECOMP_FUNC void get_active_player_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_active_player_count", game::vram::get_active_player_count);
    const uint32_t header = recomp::call<uint32_t>(level_header, rdram, ctx);
    if (s32(rdram, menu_two_player_adventure) != 0 && s32(rdram, menu_tracks_mode) == 0 && header != 0) {
        const int32_t race_type = recomp::read_s8(rdram, header + game::records::level_header::race_type);
        if (race_type == 0 || (race_type & challenge_type_bit) != 0) {
            set_result(ctx, 2);
            return;
        }
    }
    set_result(ctx, s32(rdram, menu_player_count));
}

RECOMP_FUNC void get_multiplayer_racer_count(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_multiplayer_racer_count", game::vram::get_multiplayer_racer_count);
    if (s32(rdram, menu_tracks_mode) != 0 && s32(rdram, menu_trophy_race_world) == 0) {
        // Option values 0, 1 and 2 give 2, 4 and 6 racers. Outside tracks mode, or during a trophy
        // race, the option is ignored and the full field is used.
        set_result(ctx, 2 + 2 * s32(rdram, racer_count_option));
        return;
    }
    set_result(ctx, full_racer_count);
}

// Returns the address of the save files, not a copy, so what a caller writes through it changes
// the menus' own data.
RECOMP_FUNC void get_all_save_files_ptr(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_all_save_files_ptr", game::vram::get_all_save_files_ptr);
    set_result(ctx, menu_save_files);
}

RECOMP_FUNC void menu_title_reset(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("menu_title_reset", game::vram::menu_title_reset);
    recomp::write_s32(rdram, menu_title_active, 0);
}

// Tracks mode overrides the two-player setting without clearing it, so the setting shows again
// once tracks mode is off.
RECOMP_FUNC void is_in_two_player_adventure(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_in_two_player_adventure", game::vram::is_in_two_player_adventure);
    set_result(ctx, s32(rdram, menu_tracks_mode) != 0 ? 0 : s32(rdram, menu_two_player_adventure));
}

// Reads bit 0 of the low settings word, giving exactly 0 or 1.
RECOMP_FUNC void is_adventure_two_unlocked(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_adventure_two_unlocked", game::vram::is_adventure_two_unlocked);
    set_result(ctx, recomp::read_u32(rdram, eeprom_settings_low) & 1);
}

RECOMP_FUNC void is_in_adventure_two(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_in_adventure_two", game::vram::is_in_adventure_two);
    set_result(ctx, s32(rdram, menu_second_adventure));
}

// Looks at the unfiltered codes, so mode and level have no effect. After set_magic_code_flags with
// 3, this gives 1 and is_roostel_unlocked gives 2.
RECOMP_FUNC void is_tt_unlocked(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_tt_unlocked", game::vram::is_tt_unlocked);
    set_result(ctx, recomp::read_u32(rdram, magic_code_flags) & 1);
}

// 0 or 2: callers test for non-zero.
RECOMP_FUNC void is_roostel_unlocked(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("is_roostel_unlocked", game::vram::is_roostel_unlocked);
    set_result(ctx, recomp::read_u32(rdram, magic_code_flags) & 2);
}
