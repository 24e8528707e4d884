// The cinematic menu (MenuId 23): a script of level cut-scenes played behind the menu,
// one after another as each reports its end, with the winners' portraits for a trophy
// presentation; the script's end, or a permitted skip, hands the prepared result to the
// menu mode.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::data::race_menus;

namespace {

// An entry is three signed bytes, passed in order to load_level_for_menu. A negative first byte
// marks the end of the script.
constexpr uint32_t entry_size = 3;
constexpr int32_t portrait_x = 24;
constexpr int32_t portrait_top = 16;
// Portrait i has its top at 16 + 44 * i, so the third one starts at 104.
constexpr int32_t portrait_step = 44;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

void load_entry(uint8_t* rdram, recomp_context* ctx, uint32_t entry) {
    recomp::call(load_level_for_menu, rdram, ctx, static_cast<int32_t>(recomp::read_s8(rdram, entry)),
                 static_cast<int32_t>(recomp::read_s8(rdram, entry + 1)),
                 static_cast<int32_t>(recomp::read_s8(rdram, entry + 2)));
}

// Frees the cinematic and hands `result` to the menu mode.
void leave(uint8_t* rdram, recomp_context* ctx, int32_t result) {
    recomp::call(cinematic_free, rdram, ctx);
    // The result goes in after the call, which is handed the same ctx, so that it is the last
    // value put there.
    set_result(ctx, result);
}

} // namespace

RECOMP_FUNC void menu_cinematic_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_cinematic_init", game::vram::menu_cinematic_init);
    // A zero list pointer means no trophy presentation. cinematic_free tests the same word to
    // decide whether to free the group, so it must not change while the menu runs.
    if (recomp::read_u32(rdram, cinematic_characters) != 0) {
        recomp::call(menu_assetgroup_load, rdram, ctx, cinematic_asset_group);
        recomp::call(menu_racer_portraits, rdram, ctx);
    }
    // The first entry is loaded without a test for the end mark, so a script needs at least one
    // real entry.
    load_entry(rdram, ctx, recomp::read_u32(rdram, cinematic_script));
    put(rdram, menu_choice_timer, 0);
    put(rdram, menu_option_count, 0);
}

// (frame delta) -> 0 while playing, else the result of the end or of the skip.
RECOMP_FUNC void menu_cinematic_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_cinematic_loop", game::vram::menu_cinematic_loop);
    uint32_t buttons = 0;
    // While the delay is nonzero the buttons count as not pressed. The loop sets it to 0 before it
    // returns 0, so a delay set beforehand hides one frame of input.
    if (s32(rdram, menu_input_delay) == 0) {
        for (int32_t p = 0; p < s32(rdram, menu_player_count); ++p) {
            buttons |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
        }
    }
    if (recomp::call<int32_t>(func_800214C4, rdram, ctx) != 0) {
        // The script pointer in memory is itself the playing position. It is moved on for good, so
        // whoever opens the menu again has to set it anew.
        const uint32_t entry = recomp::read_u32(rdram, cinematic_script) + entry_size;
        recomp::write_u32(rdram, cinematic_script, entry);
        // The end is tested before the buttons: on the frame the script runs out, cinematic_result
        // wins over a skip.
        if (recomp::read_s8(rdram, entry) < 0) {
            if (s32(rdram, cinematic_music_stop) != 0) {
                recomp::call(music_change_off, rdram, ctx);
            }
            leave(rdram, ctx, s32(rdram, cinematic_result));
            return;
        }
        load_entry(rdram, ctx, entry);
    }
    // A zero result forbids this skip, since 0 also means "still playing" to the caller. Confirm
    // comes before cancel, so pressing both gives the confirm result.
    if (const int32_t confirm = s32(rdram, cinematic_confirm); confirm != 0 && (buttons & buttons_a_or_start) != 0) {
        leave(rdram, ctx, confirm);
        return;
    }
    if (const int32_t cancel = s32(rdram, cinematic_cancel); cancel != 0 && (buttons & button_b) != 0) {
        leave(rdram, ctx, cancel);
        return;
    }
    if (const uint32_t characters = recomp::read_u32(rdram, cinematic_characters); characters != 0) {
        // The list has no count; a negative byte ends it, and the index sets both the portrait and
        // its height on the screen.
        for (uint32_t i = 0;; ++i) {
            const int8_t character = recomp::read_s8(rdram, characters + i);
            if (character < 0) {
                break;
            }
            recomp::call(texrect_draw, rdram, ctx, menu_dlist,
                         recomp::read_u32(rdram, character_portrait_lists + 4 * static_cast<uint32_t>(character)),
                         portrait_x, portrait_top + portrait_step * static_cast<int32_t>(i), 255, 255, 255, 255);
        }
    }
    put(rdram, menu_input_delay, 0);
    set_result(ctx, 0);
}

RECOMP_FUNC void cinematic_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("cinematic_free", game::vram::cinematic_free);
    if (recomp::read_u32(rdram, cinematic_characters) != 0) {
        recomp::call(menu_assetgroup_free, rdram, ctx, cinematic_asset_group);
    }
}

// Empty in the game.
RECOMP_FUNC void func_8009BE54(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8009BE54", game::vram::func_8009BE54);
    (void)rdram;
    (void)ctx;
}
