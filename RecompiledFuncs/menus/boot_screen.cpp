// The boot screen (MenuId 26): the maker's logo on black while controller 1's pak is
// checked, then the controller-pak menu when it was asked for or has a message to
// show, else straight on to the logos. Also the pak scan and the error check that the
// pak menu runs again after a deletion or a message.
#include <algorithm>
#include <cstdint>
#include <string>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

namespace el = game::records::menu_screen_element;

// These times share boot_timer and are counted in the units of the frame delta. Stage 0 runs to
// 32, stage 1 carries on from there to 140, and the logo is drawn up to 128. Keep the hiding time
// below the stage end, because the logo's assets are freed once the stage end is reached.
constexpr int32_t logo_appears = 32;
constexpr int32_t logo_hidden_after = 128;
constexpr int32_t logo_stage_end = 140;
constexpr int32_t menu_skipped = 20;
constexpr uint32_t strings_block = pak_notes * pak_string_size;
constexpr uint32_t pool_colour = 0xFFFFFFFF;
constexpr uint32_t pak = 0; // only controller 1's pak is scanned
constexpr uint32_t kind_needs_repair = 2;
constexpr uint32_t kind_needs_format = 3;
constexpr uint32_t kind_error = 9;
constexpr int32_t first_controller_text = 86;
constexpr uint32_t error_items = 6;

// Texts of the messages' items 0 (and its shadow 1), 3, 4 and 5; item 2 names the pak.
struct Message {
    int32_t title;
    // A -1 marks an unused line. It is stored as a null text address, which also clears the text
    // an earlier message left in that item.
    int32_t lines[3];
};
constexpr Message messages[] = {
    {64, {95, 163, 164}},  // 1 damaged
    {152, {68, 98, -1}},   // 2 full
    {152, {184, 185, -1}}, // 3 error
};

int32_t stage(const uint8_t* rdram) { return recomp::read_s32(rdram, boot_stage); }

// `message` must be 1 to 3, since it indexes the table as message - 1; 0 stands for no message and
// must not be passed. Message 2 fills the six items with texts 152, 152, 86, 68, 98 and a null
// address. The addresses are looked up here, so the menu texts must be loaded before a message is
// raised.
void raise_message(uint8_t* rdram, int32_t message) {
    const Message& m = messages[message - 1];
    const int32_t texts[error_items] = {m.title,    m.title,    first_controller_text + static_cast<int32_t>(pak),
                                        m.lines[0], m.lines[1], m.lines[2]};
    for (uint32_t k = 0; k < error_items; ++k) {
        const uint32_t text = texts[k] < 0 ? 0 : game::menus::menu_text(rdram, texts[k]);
        recomp::write_u32(rdram, pak_error_items + el::size * k + el::data, text);
    }
    recomp::write_s32(rdram, pak_error_message, message);
}

// Up to `limit` bytes of the 0-terminated string at `from`.
std::string read_string(const uint8_t* rdram, uint32_t from, uint32_t limit) {
    std::string out;
    // The size is tested before the byte is read, so a string without a terminator costs at most
    // `limit` reads.
    for (uint8_t c = 0; out.size() < limit && (c = recomp::read_u8(rdram, from + out.size())) != 0;) {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// "name.ext", "name", or "-" for a note without a name, cut to its 32-byte buffer: the
// names come from the pak.
void note_string(uint8_t* rdram, uint32_t i) {
    const uint32_t name = recomp::read_u32(rdram, pak_file_names + 4 * i);
    const uint32_t ext = recomp::read_u32(rdram, pak_file_exts + 4 * i);
    std::string shown;
    if (name != 0) {
        shown = read_string(rdram, name, pak_string_size);
        // An empty name with an extension still counts as a name: it is shown as a dot and the
        // extension. When both are empty the note gets the dash.
        if (ext != 0 && recomp::read_u8(rdram, ext) != 0) {
            shown += '.' + read_string(rdram, ext, pak_string_size);
        }
    }
    if (shown.empty()) {
        shown = "-";
    }
    // One byte stays free for the terminator. A 20-character name with a 15-character extension
    // makes 36 characters with the dot and is cut to 31. The next note's buffer follows directly
    // in the same block, so a longer string would overwrite it.
    shown.resize(std::min<size_t>(shown.size(), pak_string_size - 1));
    const uint32_t out = recomp::read_u32(rdram, pak_file_strings + 4 * i);
    for (uint32_t k = 0; k < shown.size(); ++k) {
        recomp::write_u8(rdram, out + k, static_cast<uint8_t>(shown[k]));
    }
    recomp::write_u8(rdram, out + static_cast<uint32_t>(shown.size()), 0);
}

} // namespace

// Stage and timer restart together, because stage 1 does not reset the timer but continues from
// the value stage 0 left.
RECOMP_FUNC void menu_boot_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_boot_init", game::vram::menu_boot_init);
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(bgdraw_primcolour, rdram, ctx, 0, 0, 0);
    recomp::call(menu_assetgroup_load, rdram, ctx, boot_assets);
    game::menus::set_logo_textures(rdram);
    recomp::write_s32(rdram, boot_stage, 0);
    recomp::write_s32(rdram, boot_timer, 0);
}

// (frame delta) -> 0.
RECOMP_FUNC void menu_boot_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_boot_loop", game::vram::menu_boot_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const int32_t y = game::menus::pal_console(rdram) ? 132 : 120;
    bool draw = true;
    int32_t result = 0;
    int32_t timer = recomp::read_s32(rdram, boot_timer);
    // Reaching a time limit and acting on it take two frames: one clamps the timer to the limit,
    // the next finds it full and changes the stage. The first two stages return 0; after that the
    // result is whatever the pak menu's loop returns.
    switch (stage(rdram)) {
    case 0:
        if (timer < logo_appears) {
            recomp::write_s32(rdram, boot_timer, std::min(timer + delta, logo_appears));
        } else {
            // The pak work is held back until the timer is full, so that its duration falls while
            // the logo is on screen.
            recomp::call(bootscreen_init_cpak, rdram, ctx);
            recomp::write_s32(rdram, boot_stage, 1);
        }
        break;
    case 1:
        if (timer < logo_stage_end) {
            timer = std::min(timer + delta, logo_stage_end);
            recomp::write_s32(rdram, boot_timer, timer);
        } else {
            recomp::call(bootscreen_free, rdram, ctx);
            recomp::write_s32(rdram, boot_stage, 2);
        }
        // The frame that reaches 140 already draws nothing, and the assets are freed on the frame
        // after it. Even a long step from 120 straight to 140 therefore leaves one frame without
        // the logo before its textures go.
        draw = timer <= logo_hidden_after;
        break;
    default:
        draw = false;
        // A nonzero choice timer means the menu is being left. The second test keeps the fade from
        // being started again on each following frame.
        if (recomp::read_s32(rdram, menu_choice_timer) != 0 &&
            recomp::call<int32_t>(check_fadeout_transition, rdram, ctx) == 0) {
            recomp::call(transition_begin, rdram, ctx, boot_transition_out);
        }
        result = recomp::call<int32_t>(menu_controller_pak_loop, rdram, ctx, delta);
        break;
    }
    if (draw) {
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, boot_logo_images, 160, y, 255, 255, 255, 255);
        recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
    }
    set_result(ctx, result);
}

// Prepares the controller-pak menu once the logo is up: its note strings, the scan, and
// whether it is shown at all (menu_choice_timer 20: passed on to the logos).
RECOMP_FUNC void bootscreen_init_cpak(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bootscreen_init_cpak", game::vram::bootscreen_init_cpak);
    const uint32_t block = recomp::call<uint32_t>(mempool_alloc_safe, rdram, ctx, strings_block, pool_colour);
    for (uint32_t i = 0; i < pak_notes; ++i) {
        // The scan writes its texts through these addresses, so they must be set before
        // func_80087F14 is called.
        recomp::write_u32(rdram, pak_file_strings + 4 * i, block + pak_string_size * i);
    }
    // Clearing this once here, and not in the scan, is what limits the full message to one showing
    // per boot.
    recomp::write_u8(rdram, pak_full_shown + pak, 0);
    recomp::write_s32(rdram, pak_delete_countdown, 0);
    recomp::write_s32(rdram, menu_option_count, 0);
    recomp::write_s32(rdram, menu_flash_counter, 0);
    // The scan overwrites the -1 only when it gets as far as listing a usable pak.
    recomp::write_s32(rdram, menu_option_cursor, -1);
    // The texts must be in place before the error check below, because raising a message looks up
    // their addresses.
    recomp::call(load_menu_text, rdram, ctx, recomp::call<int32_t>(get_language, rdram, ctx));
    // A scan that fails without a message, such as one finding no pak, skips the menu even if it
    // was requested. A clean scan leaves the timer at 0, and the next test then skips the menu
    // unless it was asked for.
    if (recomp::call<int32_t>(func_80087F14, rdram, ctx, menu_option_cursor, 0) == 0) {
        recomp::write_s32(rdram, menu_choice_timer, 0);
    } else if (recomp::call<int32_t>(check_for_controller_pak_errors, rdram, ctx) == 0) {
        recomp::write_s32(rdram, menu_choice_timer, menu_skipped);
    }
    if (recomp::read_s32(rdram, pak_error_message) == 0 && recomp::read_s32(rdram, pak_menu_requested) == 0) {
        recomp::write_s32(rdram, menu_choice_timer, menu_skipped);
    }
    recomp::write_s32(rdram, menu_selection, 0);
    recomp::write_s32(rdram, menu_aux, 0);
    recomp::call(menu_asset_load, rdram, ctx, pak_menu_asset);
    recomp::call(menu_init_arrow_textures, rdram, ctx);
    recomp::write_s32(rdram, pak_menu_rows, game::menus::pal_console(rdram) ? 8 : 7);
    recomp::call(load_font, rdram, ctx, 2);
    recomp::call(rumble_enable, rdram, ctx, 0);
}

// Only the logo's assets go. The note strings and the pak menu's own assets stay loaded, since
// stage 2 still uses them.
RECOMP_FUNC void bootscreen_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("bootscreen_free", game::vram::bootscreen_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, boot_assets);
}

// (pak index address, stick step) -> 1 when no pak is usable or a problem was flagged,
// else the listing's status (0 listed).
RECOMP_FUNC void func_80087F14(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_80087F14", game::vram::func_80087F14);
    using namespace game::external;
    const uint32_t index_address = arg<uint32_t>(ctx, 0);
    // The flags describe the latest scan alone, so the error check must follow a scan to give a
    // current answer. pak_full_shown is left as it is, because it has to outlast repeated scans.
    for (const uint32_t flags : {pak_damaged, pak_full, pak_faulty}) {
        recomp::write_u8(rdram, flags + pak, 0);
    }
    int32_t usable = 0;
    int32_t problems = 0;
    {
        const recomp::StackFrame locals(ctx, 8);
        const auto status =
            recomp::call<uint32_t>(get_free_space, rdram, ctx, pak, locals.address(0), locals.address(4));
        if (status == 0) {
            recomp::write_u8(rdram, pak_usable + pak, 1);
            if (recomp::read_s32(rdram, locals.address(0)) == 0 || recomp::read_s32(rdram, locals.address(4)) == 0) {
                recomp::write_u8(rdram, pak_full + pak, 1);
                // A full pak counts as a problem until its message has been shown. The first scan
                // returns 1 and leads to message 2; the next one goes on to the listing, so the
                // notes can be seen and deleted.
                problems += recomp::read_u8(rdram, pak_full_shown + pak) == 0 ? 1 : 0;
            }
            ++usable;
        } else {
            recomp::write_u8(rdram, pak_usable + pak, 0);
            uint32_t kind = status & 0xFF;
            if (kind == kind_error) {
                recomp::write_u8(rdram, pak_faulty + pak, 1);
                ++problems;
            }
            if (kind == kind_needs_repair) {
                // The repair's own result replaces the kind, so a repair that answers 3 is handled
                // below just like a pak that reported 3 at once.
                kind = recomp::call<uint32_t>(repair_controller_pak, rdram, ctx, pak) & 0xFF;
            }
            if (kind == kind_needs_format) {
                recomp::write_u8(rdram, pak_damaged + pak, 1);
                ++problems;
            }
        }
    }
    if (usable == 0 || problems != 0) {
        set_result(ctx, 1);
        return;
    }
    // Only controller 1's pak is scanned, so the choice of pak always lands on it.
    recomp::write_s32(rdram, index_address, static_cast<int32_t>(pak));
    const int32_t status = recomp::call<int32_t>(get_controller_pak_file_list, rdram, ctx, pak, pak_notes,
                                                 pak_file_names, pak_file_exts, pak_file_pages, pak_file_types);
    if (status == 0) {
        for (uint32_t i = 0; i < pak_notes; ++i) {
            // Sizes arrive in bytes and a pak page holds 256 of them, so 512 becomes 2 pages. The
            // same conversion is applied to the free space below.
            recomp::write_u32(rdram, pak_file_pages + 4 * i, recomp::read_u32(rdram, pak_file_pages + 4 * i) >> 8);
            // The names are copied into the menu's own buffers before cpak_free_files runs, so the
            // menu does not depend on the listing's name addresses afterwards.
            note_string(rdram, i);
        }
        recomp::call(cpak_free_files, rdram, ctx);
        recomp::call(get_free_space, rdram, ctx, pak, pak_free_pages, 0);
        recomp::write_u32(rdram, pak_free_pages, recomp::read_u32(rdram, pak_free_pages) >> 8);
    }
    set_result(ctx, status);
}

// () -> the message raised for controller 1's pak (0 none, 1 damaged, 2 full, 3 error);
// the full message only once per boot.
RECOMP_FUNC void check_for_controller_pak_errors(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("check_for_controller_pak_errors", game::vram::check_for_controller_pak_errors);
    // Starting from 0 makes this the answer when no branch applies. A full pak gives 2 on the
    // first call and 0 on the next, although its pak_full flag may still be set.
    recomp::write_s32(rdram, pak_error_message, 0);
    if (recomp::read_u8(rdram, pak_damaged + pak) != 0) {
        raise_message(rdram, 1);
    } else if (recomp::read_u8(rdram, pak_full + pak) != 0 && recomp::read_u8(rdram, pak_full_shown + pak) == 0) {
        raise_message(rdram, 2);
        recomp::write_u8(rdram, pak_full_shown + pak, 1);
    } else if (recomp::read_u8(rdram, pak_faulty + pak) != 0) {
        raise_message(rdram, 3);
    }
    set_result(ctx, recomp::read_s32(rdram, pak_error_message));
}
