// The front end's switch between menus: entering a menu by its MenuId, running the
// current one once per frame for the game loop's menu mode, and the records and buffers
// the menus share, prepared once at start-up.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace game::menus {

// Ids without a menu keep an empty row; each menu fills its own row as it lands.
std::array<MenuEntry, menu_id_count> menu_table = [] {
    std::array<MenuEntry, menu_id_count> rows{};
    rows[0] = {menu_title_screen_init, menu_title_screen_loop};
    rows[1] = {menu_logos_screen_init, menu_logo_screen_loop};
    rows[3] = {menu_character_select_init, menu_character_select_loop};
    rows[5] = {menu_adventure_track_init, menu_adventure_track_loop};
    rows[6] = {menu_file_select_init, menu_file_select_loop};
    rows[10] = {menu_magic_codes_init, menu_magic_codes_loop};
    rows[11] = {menu_magic_codes_list_init, menu_magic_codes_list_loop};
    rows[12] = {menu_options_init, menu_options_loop};
    rows[13] = {menu_audio_options_init, menu_audio_options_loop};
    rows[14] = {menu_save_options_init, menu_save_options_loop};
    rows[15] = {menu_track_select_init, menu_track_select_loop};
    rows[17] = {menu_results_init, menu_results_loop};
    rows[19] = {menu_game_select_init, menu_game_select_loop};
    rows[20] = {menu_trophy_race_round_init, menu_trophy_race_round_loop};
    rows[21] = {menu_trophy_race_rankings_init, menu_trophy_race_rankings_loop};
    rows[23] = {menu_cinematic_init, menu_cinematic_loop};
    rows[24] = {menu_ghost_data_init, menu_ghost_data_loop};
    rows[25] = {menu_credits_init, menu_credits_loop};
    rows[menu_id_boot] = {menu_boot_init, menu_boot_loop};
    rows[28] = {menu_caution_init, menu_caution_loop};
    return rows;
}();

} // namespace game::menus

namespace {

constexpr uint32_t cursor_count = 4;
constexpr uint32_t cursors[cursor_count] = {menu_dlist, menu_matrix, menu_vertices, menu_triangles};

// The row of an id that has a menu, or null. Only 0 <= id < 29 is a menu: the game's
// own test ("below 29") would let a negative id index before the table.
const game::menus::MenuEntry* entry_of(int32_t id) {
    if (id < 0 || id >= menu_id_count) {
        return nullptr;
    }
    return &game::menus::menu_table[static_cast<size_t>(id)];
}

} // namespace

RECOMP_FUNC void menu_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_init", game::vram::menu_init);
    const int32_t id = arg<int32_t>(ctx, 0);
    recomp::write_s32(rdram, menu_current_id, id);
    recomp::call(reset_controller_sticks, rdram, ctx);
    recomp::write_s32(rdram, menu_flash_counter, 0);
    recomp::write_s32(rdram, menu_input_delay, 1);
    recomp::write_s32(rdram, menu_input_delay_next, 0);
    recomp::write_u8(rdram, menu_entry_flag, 0);
    for (uint32_t p = 0; p < menu_player_voices; ++p) {
        recomp::write_u32(rdram, menu_player_voice + 4 * p, 0);
    }
    recomp::call(music_stop, rdram, ctx);
    if (const game::menus::MenuEntry* menu = entry_of(id); menu != nullptr && menu->init != nullptr) {
        recomp::call(menu->init, rdram, ctx);
    }
    recomp::write_u32(rdram, menu_entry_button_mask, menu_reset_held);
}

// (dl cursor, matrix cursor, vertex cursor, triangle cursor addresses, frame delta on the
// stack) -> the menu's result; 0 for an id without a menu. A positive result is handed
// to the game loop as it stands (a player count or level request, by the menu).
RECOMP_FUNC void menu_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_loop", game::vram::menu_loop);
    uint32_t callers[cursor_count];
    for (uint32_t k = 0; k < cursor_count; ++k) {
        callers[k] = arg<uint32_t>(ctx, k);
    }
    const int32_t delta = recomp::stack_arg<int32_t>(rdram, ctx, 4);
    for (uint32_t k = 0; k < cursor_count; ++k) {
        recomp::write_u32(rdram, cursors[k], recomp::read_u32(rdram, callers[k]));
    }
    recomp::call(update_controller_sticks, rdram, ctx);
    int32_t result = 0;
    if (const game::menus::MenuEntry* menu = entry_of(recomp::read_s32(rdram, menu_current_id));
        menu != nullptr && menu->loop != nullptr) {
        result = recomp::call<int32_t>(menu->loop, rdram, ctx, delta);
    }
    for (uint32_t k = 0; k < cursor_count; ++k) {
        recomp::write_u32(rdram, callers[k], recomp::read_u32(rdram, cursors[k]));
    }
    set_result(ctx, result);
}

RECOMP_FUNC void init_save_data(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("init_save_data", game::vram::init_save_data);
    uint32_t levels = 0;
    uint32_t worlds = 0;
    {
        const recomp::StackFrame frame(ctx, 8);
        recomp::call(level_count, rdram, ctx, frame.address(0), frame.address(4));
        levels = recomp::read_u32(rdram, frame.address(0));
        worlds = recomp::read_u32(rdram, frame.address(4));
    }
    // The head, one word per level and one half-word per world, rounded up to a word.
    const uint32_t slot = (levels * 4 + worlds * 2 + save_file_head + 3) & ~3u;
    const uint32_t block =
        recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, menu_save_file_count * slot, menu_colour);
    for (uint32_t i = 0; i < menu_save_file_count; ++i) {
        recomp::write_u32(rdram, menu_save_files + 4 * i, block + i * slot);
    }
    for (uint32_t i = 0; i < menu_save_file_count; ++i) {
        const uint32_t record = recomp::read_u32(rdram, menu_save_files + 4 * i);
        recomp::write_u32(rdram, record + game::records::settings::progress, record + save_file_head);
        recomp::write_u32(rdram, record + game::records::settings::balloons,
                          recomp::read_u32(rdram, record + game::records::settings::progress) + levels * 4);
    }
    const uint32_t codes = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, magic_code_asset);
    recomp::write_u32(rdram, magic_code_table, codes);
    recomp::write_u32(rdram, magic_code_count, recomp::read_u16(rdram, codes));
    recomp::write_u32(rdram, menu_text_buffer,
                      recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, menu_text_buffer_size, menu_colour));
    recomp::call(load_menu_text, rdram, ctx, 0);
    for (uint32_t n = 0; n < menu_asset_places; ++n) {
        recomp::write_u32(rdram, menu_asset_ptrs + 4 * n, 0);
    }
}
