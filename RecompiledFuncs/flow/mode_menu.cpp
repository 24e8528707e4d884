// Game mode 1, one frame per call: the level behind the menus kept alive, the current
// menu run, and its result turned into the start of a game level, a return into one,
// or another menu. Also the loads and unloads of the menu levels.
//
// load_level_for_menu also runs on the background-loading thread (console thread 30)
// while the main game thread is in this mode. That is safe only because the console OS
// runs one console thread at a time: the main thread skips the menu level's update
// while bgload_active reports a load, the load leaves the display list alone while one
// runs, and menu_level_absent marks the level gone for the whole of an unload.
#include <cstdint>

#include "flow_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using namespace game::data::flow;

namespace {

namespace rr = game::records::race_return_record;
namespace st = game::records::settings;

// Tested before the other negative results, which mean only that the menu goes on.
constexpr int32_t result_stop_scene = -2;
// These three are bits tested from the highest down, and the low bits carry the operand: 0x205
// starts level 5, 0x103 resumes with code 3, and 0x81 takes door variant 1.
constexpr uint32_t result_start_level = 0x200;
constexpr uint32_t result_resume = 0x100;
constexpr uint32_t result_door_variant = 0x80;
constexpr int32_t title_menu = 0;
constexpr int32_t track_select_menu = 15;
constexpr int32_t start_cutscene = 100;
constexpr int32_t menu_vehicle = 2;
constexpr uint32_t sound_groups = 3;

int32_t s32(const uint8_t* rdram, uint32_t address) { return recomp::read_s32(rdram, address); }

void request_save(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(safe_mark_write_save_file, rdram, ctx, recomp::call<int32_t>(get_save_file_index, rdram, ctx));
}

// The vehicle is a parameter here because start_door_variant loads with the player's choice and
// not with the default.
void load_ingame_level(uint8_t* rdram, recomp_context* ctx, int32_t vehicle) {
    recomp::call(load_level_game, rdram, ctx, s32(rdram, ingame_map_id), s32(rdram, ingame_player_code),
                 s32(rdram, ingame_entrance), vehicle);
}

void enter_game(uint8_t* rdram) { recomp::write_s32(rdram, game_mode, mode_game_id); }

// The destination goes into the in-game globals as well as into the load call, because mode_game
// reads those globals when it reloads the level. The menu level is unloaded first, while the game
// is still in menu mode.
void start_level(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    recomp::call(unload_level_menu, rdram, ctx);
    game::flow::restart_display_list(rdram);
    recomp::write_s32(rdram, ingame_map_id, level);
    recomp::write_s32(rdram, level_default_vehicle,
                      recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, level));
    recomp::write_s32(rdram, ingame_entrance, 0);
    recomp::write_s32(rdram, ingame_cutscene, start_cutscene);
    enter_game(rdram);
    recomp::write_u8(rdram, game_paused, 0);
    recomp::write_u8(rdram, postrace_screen, 0);
    recomp::call(load_level_game, rdram, ctx, level, s32(rdram, ingame_player_code), 0,
                 s32(rdram, level_default_vehicle));
    request_save(rdram, ctx);
}

// Here it is the game level that gets unloaded, not a menu level. The code then picks whether the
// record, the globals or a menu supplies what is loaded next.
void resume(uint8_t* rdram, recomp_context* ctx, int32_t code) {
    recomp::call(unload_level_game, rdram, ctx);
    recomp::write_u8(rdram, game_paused, 0);
    recomp::write_u8(rdram, postrace_screen, 0);
    switch (code) {
    case 1:
        // The record has to be read before the load, which takes its map, player code and entrance
        // from the globals. The default vehicle is not looked up again, unlike in case 3.
        game::flow::read_race_return(rdram, true, true);
        enter_game(rdram);
        load_ingame_level(rdram, ctx, s32(rdram, level_default_vehicle));
        request_save(rdram, ctx);
        return;
    case 2:
        // Loads with the globals as they stand, so it is the same level once more, and no save is
        // requested.
        enter_game(rdram);
        load_ingame_level(rdram, ctx, s32(rdram, level_default_vehicle));
        return;
    case 3:
        enter_game(rdram);
        // The record is read before the vehicle look-up, so that the default belongs to the map
        // now in ingame_map_id.
        game::flow::read_race_return(rdram, false, false);
        recomp::write_s32(rdram, level_default_vehicle,
                          recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, s32(rdram, ingame_map_id)));
        load_ingame_level(rdram, ctx, s32(rdram, level_default_vehicle));
        return;
    case 5:
        // Stays among the menus: the loader stores the menu mode itself, so enter_game is not
        // called. These are the same arguments as next menu 1 of mode_game.
        recomp::call(load_menu_with_level_background, rdram, ctx, track_select_menu, -1, 1);
        return;
    case 14:
        // Level 0 by entrance 0 with the same cut-scene number as a fresh start, but with the
        // default vehicle that was already stored.
        recomp::write_s32(rdram, ingame_map_id, 0);
        recomp::write_s32(rdram, ingame_entrance, 0);
        recomp::write_s32(rdram, ingame_cutscene, start_cutscene);
        enter_game(rdram);
        recomp::call(load_level_game, rdram, ctx, 0, s32(rdram, ingame_player_code), 0,
                     s32(rdram, level_default_vehicle));
        request_save(rdram, ctx);
        return;
    default:
        // Any code without a case ends at the title menu, so a level that has just been unloaded
        // always has a successor.
        recomp::call(load_menu_with_level_background, rdram, ctx, title_menu, -1, 0);
        return;
    }
}

// Needs k to be 0 or 1, which the caller ensures with r & 1. It selects one element from each of
// the record's arrays.
void start_door_variant(uint8_t* rdram, recomp_context* ctx, uint32_t k) {
    recomp::call(unload_level_menu, rdram, ctx);
    game::flow::restart_display_list(rdram);
    recomp::write_u8(rdram, race_return_record + rr::variant, static_cast<uint8_t>(k));
    // Must be stored before the next line overwrites ingame_map_id, or the level to come back to
    // would be lost.
    recomp::write_u8(rdram, race_return_record + rr::level, static_cast<uint8_t>(s32(rdram, ingame_map_id)));
    // Read as a signed byte, so a stored 0xFF becomes -1 and not 255.
    recomp::write_s32(rdram, ingame_map_id, recomp::read_s8(rdram, race_return_record + rr::variant_levels + k));
    recomp::write_s32(rdram, ingame_entrance, recomp::read_s8(rdram, race_return_record + rr::variant_entrances + k));
    enter_game(rdram);
    recomp::write_s32(rdram, ingame_cutscene, recomp::read_s8(rdram, race_return_record + rr::start_cutscenes + k));
    const int32_t vehicle = recomp::call<int32_t>(get_player_selected_vehicle, rdram, ctx, 0);
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // The load expects the number of players less one, so two players give code 1.
    recomp::write_s32(rdram, ingame_player_code, int32_t{recomp::read_u8(rdram, settings + st::players)} - 1);
    load_ingame_level(rdram, ctx, vehicle);
    // Cleared after the load, so a request raised before or during it cannot make mode_game leave
    // the new level at once.
    recomp::write_s32(rdram, leave_level_pending, 0);
    // The level was loaded with the selected vehicle of player 0; from here on reloads take the
    // vehicle chosen in the menu.
    recomp::write_s32(rdram, level_default_vehicle, s32(rdram, menu_vehicle_id));
}

// The menu result itself is the player count handed to the loader, with no bits masked off.
void start_new_game(uint8_t* rdram, recomp_context* ctx, int32_t players) {
    recomp::call(unload_level_menu, rdram, ctx);
    game::flow::restart_display_list(rdram);
    enter_game(rdram);
    recomp::call(load_next_ingame_level, rdram, ctx, players, -1, s32(rdram, level_default_vehicle));
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    // The new-game mark is used once: the music call is made and the mark cleared. In tracks mode
    // it stays set for a later start.
    if (recomp::read_u8(rdram, settings + st::new_game) != 0 &&
        recomp::call<int32_t>(is_in_tracks_mode, rdram, ctx) == 0) {
        recomp::call(music_change_on, rdram, ctx);
        recomp::write_u8(rdram, settings + st::new_game, 0);
    }
}

} // namespace

// (update rate)
RECOMP_FUNC void mode_menu(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("mode_menu", game::vram::mode_menu);
    const int32_t rate = arg<int32_t>(ctx, 0);
    // Cleared in each menu frame, so is_game_paused and is_postrace_viewport_active report 0 here
    // whatever the last level left behind.
    recomp::write_u8(rdram, game_paused, 0);
    recomp::write_u8(rdram, postrace_screen, 0);
    if (recomp::read_u8(rdram, menu_level_absent) == 0 && s32(rdram, menu_scene_active) != 0) {
        recomp::call(update_menu_scene, rdram, ctx, rate);
    }
    // Runs after the scene update, so the menu's drawing follows the level's in the same display
    // list.
    const int32_t result =
        recomp::call<int32_t>(menu_loop, rdram, ctx, dl_current, mtx_current, vtx_current, tri_current, rate);
    // Switched on again in each frame, so the scene stands still only as long as the menu keeps
    // returning -2.
    recomp::write_s32(rdram, menu_scene_active, 1);
    if (result == result_stop_scene) {
        recomp::write_s32(rdram, menu_scene_active, 0);
        return;
    }
    if (result <= 0) {
        return;
    }
    const uint32_t r = static_cast<uint32_t>(result);
    // The mask 0x7F limits the level to 0 to 127 and drops the flag bits.
    if ((r & result_start_level) != 0) {
        start_level(rdram, ctx, static_cast<int32_t>(r & 0x7F));
    } else if ((r & result_resume) != 0) {
        resume(rdram, ctx, static_cast<int32_t>(r & 0x7F));
    } else if ((r & result_door_variant) != 0) {
        start_door_variant(rdram, ctx, r & 1);
    } else {
        // Reached with none of the three flag bits set: result 2 starts a game with two players.
        start_new_game(rdram, ctx, result);
    }
}

// (menu, level behind it or negative for none, cut-scene)
RECOMP_FUNC void load_menu_with_level_background(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_menu_with_level_background", game::vram::load_menu_with_level_background);
    const int32_t menu = arg<int32_t>(ctx, 0);
    const int32_t level = arg<int32_t>(ctx, 1);
    const int32_t cutscene = arg<int32_t>(ctx, 2);
    recomp::call(alloc_displaylist_heap, rdram, ctx, 0);
    recomp::write_s32(rdram, game_mode, mode_menu_id);
    recomp::write_s32(rdram, menu_scene_active, 1);
    // Sets groups 0 to 2 to 0x7FFF, the largest signed 16-bit value, so a volume lowered in the
    // last level does not carry over into the menu.
    for (uint32_t g = 0; g < sound_groups; ++g) {
        recomp::call(sndp_set_group_volume, rdram, ctx, g, 0x7FFFu);
    }
    recomp::call(cam_init, rdram, ctx);
    // If the flag is already 1, no level is loaded even when one is given. If it is 0, a negative
    // level turns it to 1, so that mode_menu does not update a scene that does not exist.
    if (recomp::read_u8(rdram, menu_level_absent) == 0) {
        if (level < 0) {
            recomp::write_u8(rdram, menu_level_absent, 1);
        } else {
            recomp::call(load_level_menu, rdram, ctx, level, -1, 0, menu_vehicle, cutscene);
        }
    }
    if (menu >= 0 && menu <= 2) {
        recomp::call(reset_title_logo_scale, rdram, ctx);
    }
    recomp::call(menu_init, rdram, ctx, menu);
    // Reset so that a level started from the menu without its own entrance begins at entrance 0.
    recomp::write_s32(rdram, ingame_entrance, 0);
}

// (level, players - 1, entrance, vehicle, cut-scene on the stack)
RECOMP_FUNC void load_level_menu(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_level_menu", game::vram::load_level_menu);
    const auto [level, players, entrance, vehicle, cutscene] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // The free timer goes to 0 for the whole load and back to 2 at the end; unload_level_menu
    // brackets its work in the same way. A new early return between the two would leave it at 0.
    recomp::call(mempool_free_timer, rdram, ctx, 0);
    recomp::call(cam_init, rdram, ctx);
    recomp::call(load_game_text_table, rdram, ctx);
    recomp::call(level_load, rdram, ctx, level, players, entrance, vehicle, cutscene);
    // The viewport layout is asked for only after level_load, so the HUD is built for the layout
    // in force once the level is there.
    recomp::call(hud_init, rdram, ctx, recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx));
    recomp::call(init_particle_buffers, rdram, ctx, 4, 4, 110, 48, 32, 0);
    recomp::call(ainode_update, rdram, ctx);
    // Sets the console's OS time to 0; the 64-bit value is passed as two words.
    recomp::call(game::external::os_set_time, rdram, ctx, 0u, 0u);
    recomp::call(mempool_free_timer, rdram, ctx, 2);
}

// Frees only if a level is there, but ends with the flag at 0 either way. A caller that wants no
// level afterwards must therefore set the flag to 1 itself, as load_level_for_menu does.
RECOMP_FUNC void unload_level_menu(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("unload_level_menu", game::vram::unload_level_menu);
    if (recomp::read_u8(rdram, menu_level_absent) == 0) {
        // Set before the first release, so that the flag does not promise a level while its parts
        // are being freed.
        recomp::write_u8(rdram, menu_level_absent, 1);
        recomp::call(mempool_free_timer, rdram, ctx, 0);
        recomp::call(level_free, rdram, ctx);
        recomp::call(transition_begin, rdram, ctx, transition_level_unload);
        recomp::call(reset_particles, rdram, ctx);
        recomp::call(hud_free, rdram, ctx);
        recomp::call(free_game_text_table, rdram, ctx);
        recomp::call(mempool_free_timer, rdram, ctx, 2);
    }
    recomp::write_u8(rdram, menu_level_absent, 0);
}

// (update rate)
RECOMP_FUNC void update_menu_scene(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("update_menu_scene", game::vram::update_menu_scene);
    const int32_t rate = arg<int32_t>(ctx, 0);
    // While a load runs, the menu alone is drawn; the level's objects may be only partly there.
    if (recomp::call<int32_t>(bgload_active, rdram, ctx) != 0) {
        return;
    }
    // The same order as a frame of mode_game, but without HUD, pause or post-race screens.
    recomp::call(obj_update, rdram, ctx, rate);
    recomp::call(gParticlePtrList_flush, rdram, ctx);
    recomp::call(ainode_update, rdram, ctx);
    recomp::call(render_scene, rdram, ctx, dl_current, mtx_current, vtx_current, tri_current, rate);
    recomp::call(process_onscreen_textbox, rdram, ctx, rate);
    recomp::call(rdp_init, rdram, ctx, dl_current);
    recomp::call(divider_draw, rdram, ctx, dl_current);
    recomp::call(divider_clear_coverage, rdram, ctx, dl_current);
}

// (level or -1 for none, players - 1, cut-scene)
RECOMP_FUNC void load_level_for_menu(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_level_for_menu", game::vram::load_level_for_menu);
    const int32_t level = arg<int32_t>(ctx, 0);
    const int32_t players = arg<int32_t>(ctx, 1);
    const int32_t cutscene = arg<int32_t>(ctx, 2);
    if (recomp::read_u8(rdram, menu_level_absent) == 0) {
        recomp::call(unload_level_menu, rdram, ctx);
        if (recomp::call<int32_t>(bgload_active, rdram, ctx) == 0) {
            game::flow::restart_display_list(rdram);
        }
    }
    // Only -1 means none here, while load_menu_with_level_background accepts any negative level.
    if (level != -1) {
        recomp::call(load_level_menu, rdram, ctx, level, players, 0, menu_vehicle, cutscene);
    }
    // Written last, since unload_level_menu leaves 0 behind even when no level follows. If the
    // flag was 1 on entry, it stays 1 until the new level is complete.
    recomp::write_u8(rdram, menu_level_absent, level == -1 ? 1 : 0);
}
