// Level changes in game mode 0: the five change starters and the timer they arm, the
// hidden-character unlock scene, the race-return record of doors, the game-level load
// and unload wrappers, and the per-frame step of the in-game mode that carries the
// changes out. Main game thread only.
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

constexpr int16_t change_ticks = 40;
constexpr int16_t instant_ticks = 2;
constexpr int16_t long_change_ticks[2] = {282, 360};
constexpr uint8_t unlock_ticks = 44;
constexpr int32_t rocket_level = 45;
constexpr int32_t rocket_return_level = 35;
constexpr int32_t unlock_level = 43;
constexpr int32_t unlock_cutscene = 10;
constexpr int32_t return_cutscene_default = 100;
constexpr uint32_t button_a = 0x8000;
constexpr uint32_t lighthouse_event = 0x1;
constexpr int32_t swap_and_return = -10;

enum Kind : uint8_t { leave = 0, reload = 1, trophy_round = 2, rocket = 3, teleport = 4 };

bool change_pending(const uint8_t* rdram) { return recomp::read_s16(rdram, level_change_timer) != 0; }

void arm(uint8_t* rdram, int16_t ticks, Kind kind) {
    recomp::write_s16(rdram, level_change_timer, ticks);
    recomp::write_u8(rdram, level_change_kind, kind);
}

void begin_transition(uint8_t* rdram, recomp_context* ctx, uint32_t descriptor) {
    recomp::call(transition_begin, rdram, ctx, descriptor);
}

uint32_t record_byte(uint32_t offset) { return race_return_record + offset; }

// The return-stack pop of a level change. `keep_leave` keeps leave_level_pending for a
// level to return to (the cut-scene return).
void pop_level(uint8_t* rdram, recomp_context* ctx, game::flow::FrameExit& exit, bool keep_leave) {
    if (recomp::read_s16(rdram, level_return_depth) == 0) {
        return;
    }
    recomp::call(set_frame_blackout_timer, rdram, ctx);
    {
        const recomp::StackFrame frame(ctx, 8);
        recomp::call(level_properties_pop, rdram, ctx, ingame_map_id, ingame_entrance, frame.address(0),
                     ingame_cutscene);
    }
    const int32_t level = recomp::read_s32(rdram, ingame_map_id);
    if (level >= 0) {
        if (!keep_leave) {
            recomp::write_s32(rdram, leave_level_pending, 0);
        }
        recomp::write_s32(rdram, reload_level_pending, 1);
        exit.flags = 0;
    } else if (level == -1 || level == swap_and_return) {
        if (level == swap_and_return && recomp::call<int32_t>(is_in_two_player_adventure, rdram, ctx) != 0) {
            recomp::call(swap_lead_player, rdram, ctx);
        }
        exit.flags = game::flow::exit_leave;
        recomp::write_s32(rdram, leave_level_pending, 2);
    } else {
        exit.flags = 0;
        recomp::write_s32(rdram, leave_level_pending, 1);
        exit.next_menu = game::flow::next_menu_credits;
    }
}

} // namespace

void game::flow::read_race_return(uint8_t* rdram, bool entrance_floor, bool cutscene_default) {
    recomp::write_s32(rdram, ingame_map_id, recomp::read_s8(rdram, record_byte(rr::level)));
    const int32_t entrance = recomp::read_s8(rdram, record_byte(rr::return_entrance));
    recomp::write_s32(rdram, ingame_entrance, entrance_floor && entrance < 0 ? 0 : entrance);
    const uint32_t k = static_cast<uint32_t>(recomp::read_s8(rdram, record_byte(rr::variant))) & 1;
    const int32_t cutscene = recomp::read_s8(rdram, record_byte(rr::return_cutscenes + k));
    recomp::write_s32(rdram, ingame_cutscene, cutscene_default && cutscene < 0 ? return_cutscene_default : cutscene);
}

void game::flow::level_change_step(uint8_t* rdram, recomp_context* ctx, int32_t rate, uint32_t pressed,
                                   FrameExit& exit) {
    if (recomp::read_u8(rdram, rocket_return_pending) != 0 && recomp::call<int32_t>(func_800214C4, rdram, ctx) != 0) {
        recomp::write_s32(rdram, ingame_map_id, rocket_return_level);
        recomp::write_s32(rdram, reload_level_pending, 1);
        recomp::write_s32(rdram, ingame_entrance, 0);
        recomp::write_u8(rdram, rocket_return_pending, 0);
    }
    bool popped = false;
    if (const int32_t countdown = recomp::read_u8(rdram, unlock_countdown); countdown != 0) {
        const int32_t left = countdown - rate;
        recomp::write_u8(rdram, unlock_countdown, static_cast<uint8_t>(left < 1 ? 0 : left));
        if (left < 1) {
            recomp::call(level_properties_push, rdram, ctx, 0, 0, 0, 0);
            recomp::call(level_properties_push, rdram, ctx, unlock_level, 0, -1, unlock_cutscene);
            popped = true;
        }
    }
    if (const int32_t timer = recomp::read_s16(rdram, level_change_timer); timer > 0) {
        const int32_t left = timer - rate;
        recomp::write_s16(rdram, level_change_timer, static_cast<int16_t>(left));
        if (left < 1) {
            exit.flags = exit_leave;
            switch (static_cast<Kind>(recomp::read_u8(rdram, level_change_kind))) {
            case leave:
                break;
            case reload:
                exit.flags = exit_leave | exit_reload;
                break;
            case trophy_round:
                exit.next_menu = next_menu_trophy_round;
                recomp::call(trophyround_adventure, rdram, ctx);
                recomp::write_s32(rdram, leave_level_pending, 2);
                break;
            case rocket:
                recomp::write_u8(rdram, rocket_return_pending, 1);
                [[fallthrough]];
            case teleport:
                recomp::write_s32(rdram, reload_level_pending, 1);
                recomp::write_s32(rdram, ingame_map_id, recomp::read_u8(rdram, level_change_target));
                recomp::write_s32(rdram, ingame_entrance, 0);
                recomp::write_s32(rdram, ingame_cutscene, 0);
                exit.flags = 0;
                break;
            }
            recomp::write_u8(rdram, level_change_kind, leave);
            recomp::write_s16(rdram, level_change_timer, 0);
            popped = true;
        }
    }
    if (popped) {
        pop_level(rdram, ctx, exit, false);
        return;
    }
    const int32_t skip = recomp::call<int32_t>(func_8006C300, rdram, ctx);
    if (recomp::read_s16(rdram, level_return_depth) == 0 || change_pending(rdram)) {
        return;
    }
    const bool ended = recomp::call<int32_t>(func_800214C4, rdram, ctx) != 0;
    if (ended || ((pressed & button_a) != 0 && skip != 0)) {
        if (skip != 0) {
            recomp::call(music_change_on, rdram, ctx);
        }
        pop_level(rdram, ctx, exit, true);
    }
}

// (style)
RECOMP_FUNC void level_transition_begin(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("level_transition_begin", game::vram::level_transition_begin);
    const int32_t style = arg<int32_t>(ctx, 0);
    if (change_pending(rdram)) {
        return;
    }
    arm(rdram, change_ticks, leave);
    if (style == 1) {
        begin_transition(rdram, ctx, transition_level_change);
    } else if (style == 3 || style == 4) {
        recomp::write_s16(rdram, level_change_timer, long_change_ticks[style - 3]);
        begin_transition(rdram, ctx, transition_long_level_change);
    } else if (style == 0) {
        recomp::write_s16(rdram, level_change_timer, instant_ticks);
    }
}

RECOMP_FUNC void func_8006F20C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8006F20C", game::vram::func_8006F20C);
    if (!change_pending(rdram)) {
        begin_transition(rdram, ctx, transition_level_change);
        arm(rdram, change_ticks, reload);
    }
}

RECOMP_FUNC void begin_trophy_race_teleport(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("begin_trophy_race_teleport", game::vram::begin_trophy_race_teleport);
    if (!change_pending(rdram)) {
        begin_transition(rdram, ctx, transition_level_change);
        arm(rdram, change_ticks, trophy_round);
    }
}

RECOMP_FUNC void begin_lighthouse_rocket_cutscene(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("begin_lighthouse_rocket_cutscene",
                                       game::vram::begin_lighthouse_rocket_cutscene);
    if (change_pending(rdram)) {
        return;
    }
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    if ((recomp::read_u16(rdram, settings + st::trophies) & 0xFF) != 0xFF ||
        (recomp::read_u16(rdram, settings + st::boss_results) & 1) == 0 ||
        (recomp::read_u32(rdram, settings + st::events) & lighthouse_event) != 0) {
        return;
    }
    recomp::write_u32(rdram, settings + st::events, recomp::read_u32(rdram, settings + st::events) | lighthouse_event);
    begin_transition(rdram, ctx, transition_level_change);
    arm(rdram, change_ticks, rocket);
    recomp::write_u8(rdram, level_change_target, rocket_level);
}

// (level)
RECOMP_FUNC void begin_level_teleport(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("begin_level_teleport", game::vram::begin_level_teleport);
    if (!change_pending(rdram)) {
        recomp::write_u8(rdram, level_change_target, static_cast<uint8_t>(arg<uint32_t>(ctx, 0)));
        begin_transition(rdram, ctx, transition_level_change);
        arm(rdram, change_ticks, teleport);
    }
}

RECOMP_FUNC void set_roostel_unlock_transition(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_roostel_unlock_transition", game::vram::set_roostel_unlock_transition);
    recomp::write_u8(rdram, unlock_countdown, unlock_ticks);
    recomp::write_u8(rdram, game_paused, 0);
    recomp::call(menu_close_dialogue, rdram, ctx);
    begin_transition(rdram, ctx, transition_unlock_scene);
}

// (the door's spawn entry)
RECOMP_FUNC void func_8006D968(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8006D968", game::vram::func_8006D968);
    if (recomp::read_s32(rdram, game_mode) == 4) {
        return;
    }
    const uint32_t entry = arg<uint32_t>(ctx, 0);
    // Record bytes 2-15 from the entry bytes 8-15 and 18-23.
    constexpr uint8_t from[14] = {8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23};
    recomp::write_u8(rdram, record_byte(rr::level), static_cast<uint8_t>(recomp::read_s32(rdram, ingame_map_id)));
    for (uint32_t i = 0; i < 14; ++i) {
        recomp::write_u8(rdram, record_byte(rr::variant_levels + i), recomp::read_u8(rdram, entry + from[i]));
    }
    recomp::write_s32(rdram, leave_level_pending, 1);
}

RECOMP_FUNC void func_8006D8F0(uint8_t* rdram, recomp_context*) {
    const recomp::GameFunction tracked("func_8006D8F0", game::vram::func_8006D8F0);
    if (recomp::read_s32(rdram, game_mode) == 4) {
        return;
    }
    game::flow::read_race_return(rdram, true, true);
    recomp::write_s32(rdram, reload_level_pending, 1);
}

// (players, level or -1 for the menus' choice, vehicle)
RECOMP_FUNC void load_next_ingame_level(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_next_ingame_level", game::vram::load_next_ingame_level);
    const int32_t players = arg<int32_t>(ctx, 0);
    int32_t level = arg<int32_t>(ctx, 1);
    const int32_t vehicle = arg<int32_t>(ctx, 2);
    if (level == -1) {
        level = recomp::call<int32_t>(get_track_id_to_load, rdram, ctx);
    }
    recomp::write_s32(rdram, ingame_player_code, players - 1);
    recomp::write_s32(rdram, ingame_map_id, level);
    recomp::call(load_level_game, rdram, ctx, level, players - 1, recomp::read_s32(rdram, ingame_entrance), vehicle);
}

// (level, players - 1, entrance, vehicle)
RECOMP_FUNC void load_level_game(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("load_level_game", game::vram::load_level_game);
    const auto [level, players, entrance, vehicle] = recomp::params<int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    recomp::call(alloc_displaylist_heap, rdram, ctx, players);
    recomp::call(mempool_free_timer, rdram, ctx, 0);
    recomp::call(cam_init, rdram, ctx);
    recomp::call(load_game_text_table, rdram, ctx);
    recomp::call(level_load, rdram, ctx, level, players, entrance, vehicle, recomp::read_s32(rdram, ingame_cutscene));
    recomp::call(hud_init, rdram, ctx, recomp::call<int32_t>(cam_get_viewport_layout, rdram, ctx));
    recomp::call(init_particle_buffers, rdram, ctx, 8, 16, 150, 100, 50, 0);
    recomp::call(ainode_update, rdram, ctx);
    recomp::call(game::external::os_set_time, rdram, ctx, 0u, 0u);
    recomp::call(mempool_free_timer, rdram, ctx, 2);
    recomp::call(rumble_init, rdram, ctx, 1);
}

RECOMP_FUNC void unload_level_game(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("unload_level_game", game::vram::unload_level_game);
    recomp::call(mempool_free_timer, rdram, ctx, 0);
    if (recomp::read_u8(rdram, skip_task_wait) == 0) {
        if (recomp::read_u8(rdram, frame_blackout) != 1) {
            recomp::call(gfxtask_wait, rdram, ctx);
        }
        recomp::write_u8(rdram, skip_task_wait, 1);
    }
    recomp::call(level_free, rdram, ctx);
    begin_transition(rdram, ctx, transition_level_unload);
    recomp::call(reset_particles, rdram, ctx);
    recomp::call(hud_free, rdram, ctx);
    recomp::call(free_game_text_table, rdram, ctx);
    game::flow::restart_display_list(rdram);
    recomp::call(mempool_free_timer, rdram, ctx, 2);
}
