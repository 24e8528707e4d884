// The file select (MenuId 6): the three save files as buttons with name, adventure
// emblem and progress count; continuing a file, naming and starting an empty one,
// copying a used file onto an empty one and erasing a file. B goes back to the game
// select. In a two-player adventure player 1's buttons and stick count too, except in
// the name entry.
#include <cstdint>

#include "race_menus_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using recomp::stack_arg;
using namespace game::data::menus;
using namespace game::data::race_menus;

namespace {

namespace st = game::records::settings;
namespace image = game::records::menu_image;

// Runs the file select as a per-frame state machine whose state lives in console memory. Init asks
// for the saves to be read, and the loop soon condenses them into three small summaries, from
// which the screen is drawn. Each frame draws first and then gives input to one handler: copy,
// erase, name entry or the root choice. Leaving sets a signed timer that stops input at once; when
// it has run far enough, a positive timer starts the file and a negative one returns to the game
// select. Copying and erasing update the summaries directly, so the buttons change without another
// read.
constexpr uint32_t summary_size = 12;
constexpr uint32_t summary_adventure = 0; // u8
constexpr uint32_t summary_in_use = 1;    // u8
constexpr uint32_t summary_count = 2;     // s16
constexpr uint32_t summary_name = 4;      // char[4]

// Offsets of the signed 16-bit fields in a button's record. Positions count from the top left of
// the screen, and fileselect_render converts them for the buttons.
constexpr uint32_t box_size = 16;
constexpr uint32_t box_x = 0, box_y = 2, box_width = 4, box_height = 6, box_border_a = 8, box_border_b = 10;

constexpr uint32_t second_adventure_flag = 0x4;
// Marks a one-time bonus: start_file clears the bit and adds one to the file's count.
constexpr uint32_t progress_code_bit = 0x04000000;
constexpr int32_t files = 3;
// menu_aux starts at 1 and is raised before the test, so the summaries are built in the second
// loop call after init.
constexpr int32_t summaries_at_frame = 3;
// The screen is drawn while the leaving timer is within 20 of zero, and the move to the next
// screen happens at 36, so nothing is drawn by this menu in between.
constexpr int32_t drawn_within = 20;
constexpr int32_t started_after = 36;
constexpr int32_t game_select = 19;
constexpr int32_t cinematic_menu = 23;
constexpr int32_t button_asset = 67;
constexpr int32_t shown_count_limit = 99;
constexpr uint32_t in_use_colour = 0xB0E0C0FF;
constexpr uint32_t other_adventure_colour = 0x6A9073FF;
// The first letter is in the top byte because console memory is big-endian: one 32-bit write
// stores the letters in reading order with the 0 last.
constexpr uint32_t default_name = 'Q' << 24 | 'M' << 16 | 'R' << 8; // "QMR" and its 0 byte

// Menu texts.
constexpr int32_t text_empty = 75;
constexpr int32_t text_copy_source = 77;
constexpr int32_t text_copy_destination = 78;
constexpr int32_t text_erase_file = 79;
constexpr int32_t text_copy = 80;
constexpr int32_t text_erase = 81;
constexpr int32_t text_title = 188;

// Drawn menu elements.
constexpr int32_t element_digit = 0;
constexpr int32_t element_icon = 10;
constexpr int32_t element_first_emblem = 11;
constexpr int32_t element_second_emblem = 12;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }

uint32_t summary(int32_t file) { return fileselect_summaries + summary_size * static_cast<uint32_t>(file); }
uint32_t box(int32_t file) { return fileselect_boxes + box_size * static_cast<uint32_t>(file); }
int32_t box_field(const uint8_t* rdram, int32_t file, uint32_t field) {
    return recomp::read_s16(rdram, box(file) + field);
}
// Offsets from a button's corner, in x, y pairs: 0 and 1 for the name, 2 and 3 the emblem, 4 and 5
// the empty text, 6 and 7 the digits, 8 and 9 the icon.
int32_t layout(const uint8_t* rdram, uint32_t n) { return recomp::read_s16(rdram, fileselect_layout + 2 * n); }

bool in_use(const uint8_t* rdram, int32_t file) { return recomp::read_u8(rdram, summary(file) + summary_in_use) != 0; }

// A file of the other adventure, which cannot be started here.
bool foreign(const uint8_t* rdram, int32_t file) {
    // An empty file is not foreign whatever its adventure byte holds, so it can be named and
    // started in either adventure.
    return in_use(rdram, file) &&
           recomp::read_u8(rdram, summary(file) + summary_adventure) != s32(rdram, menu_second_adventure);
}

// Leaves the name alone, so each caller sees to it separately. naming_step depends on this, since
// the letters have already been entered into the summary.
void set_summary(uint8_t* rdram, int32_t file, int32_t adventure, bool used, int32_t count) {
    recomp::write_u8(rdram, summary(file) + summary_adventure, static_cast<uint8_t>(adventure));
    recomp::write_u8(rdram, summary(file) + summary_in_use, used ? 1 : 0);
    recomp::write_s16(rdram, summary(file) + summary_count, static_cast<int16_t>(count));
}

void set_default_name(uint8_t* rdram, int32_t file) {
    recomp::write_u32(rdram, summary(file) + summary_name, default_name);
}

uint32_t live_settings(uint8_t* rdram, recomp_context* ctx) { return recomp::call<uint32_t>(get_settings, rdram, ctx); }

// The balloons field holds an address, not a number; the count used here is the first 16-bit value
// at that address.
int32_t progress_of(const uint8_t* rdram, uint32_t record) {
    return recomp::read_s16(rdram, recomp::read_u32(rdram, record + st::balloons));
}

int32_t adventure_of(const uint8_t* rdram, uint32_t record) {
    return (recomp::read_u32(rdram, record + st::events) & second_adventure_flag) != 0 ? 1 : 0;
}

// Turns the three save records into summaries. A record with new_game set counts as empty and gets
// the default name, so the name entry starts from known letters. The records must have been read
// by then, which is why the loop waits before calling this.
void build_summaries(uint8_t* rdram, recomp_context* ctx) {
    for (int32_t i = 0; i < files; ++i) {
        const uint32_t record = recomp::read_u32(rdram, menu_save_files + 4 * static_cast<uint32_t>(i));
        if (recomp::read_u8(rdram, record + st::new_game) == 0) {
            set_summary(rdram, i, adventure_of(rdram, record), true, progress_of(rdram, record));
            recomp::call(filename_decompress, rdram, ctx, recomp::read_u32(rdram, record + st::file_name),
                         summary(i) + summary_name, 3);
        } else {
            set_summary(rdram, i, 0, false, 0);
            set_default_name(rdram, i);
        }
    }
}

struct Input {
    uint32_t buttons = 0;
    int32_t x = 0, y = 0;
};

// Merges the pads into one input. Buttons are combined and stick steps added, so opposite pushes
// cancel out. Two pushes the same way give 2, but the handlers test only the sign and still move
// one place.
Input read_input(uint8_t* rdram, recomp_context* ctx) {
    Input in;
    const int32_t players = s32(rdram, menu_player_count) == 2 ? 2 : 1;
    for (int32_t p = 0; p < players; ++p) {
        in.buttons |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
        in.x += recomp::read_s8(rdram, menu_stick_step_x + static_cast<uint32_t>(p));
        in.y += recomp::read_s8(rdram, menu_stick_step_y + static_cast<uint32_t>(p));
    }
    return in;
}

void sound(uint8_t* rdram, recomp_context* ctx, int32_t id) { recomp::call(sound_play, rdram, ctx, id, 0); }

// A file index moved by the x step within 0-2; the move sound when it changed.
void step_file(uint8_t* rdram, recomp_context* ctx, uint32_t at, int32_t x) {
    const int32_t file = s32(rdram, at);
    // Stops at both ends without wrapping: from file 2 a step right stays at 2 and is silent.
    const int32_t moved = x < 0 && file > 0 ? file - 1 : x > 0 && file < files - 1 ? file + 1 : file;
    if (moved != file) {
        put(rdram, at, moved);
        sound(rdram, ctx, sound_menu_move);
    }
}

// Starts the way out towards the game. A timer of 1 is enough to stop input from the next frame
// on, and its positive sign later selects start_file. Both callers ask for the save file to be
// read first.
void leave_forward(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(music_fade, rdram, ctx, -128);
    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
    put(rdram, menu_choice_timer, 1);
}

// Opens the name entry on the highlighted empty file. The position given is the one at which
// fileselect_render draws that file's name, and the buffer is the summary's own name, so entered
// letters land there directly. On a PAL console both heights move down by 12.
void start_naming(uint8_t* rdram, recomp_context* ctx) {
    const int32_t file = s32(rdram, menu_save_file_index);
    const int32_t p = game::menus::pal_console(rdram) ? 12 : 0;
    put(rdram, fileselect_naming, 1);
    put(rdram, fileselect_name_letter, 0);
    recomp::call(filename_init, rdram, ctx, 187 + p, box_field(rdram, file, box_x) + layout(rdram, 0),
                 box_field(rdram, file, box_y) + layout(rdram, 1) + p, 0, fileselect_name_letter,
                 summary(file) + summary_name, 3);
}

void naming_step(uint8_t* rdram, recomp_context* ctx, int32_t delta) {
    const int32_t file = s32(rdram, menu_save_file_index);
    // B leaves the entry only while no letter has been entered; with letters present the press is
    // left to filename_enter. The test has to come first, so that an empty entry is closed before
    // filename_enter runs.
    if ((recomp::call<uint32_t>(input_pressed, rdram, ctx, 0) & button_b) != 0 && s32(rdram, name_length) == 0) {
        recomp::call(menu_unload_bigfont, rdram, ctx);
        put(rdram, fileselect_naming, 0);
        // The entry works on the summary's name itself, so cancelling puts the default back.
        set_default_name(rdram, file);
        return;
    }
    // A result of 0 means the name is not finished, and the entry goes on next frame.
    if (recomp::call<int32_t>(filename_enter, rdram, ctx, delta) == 0) {
        return;
    }
    recomp::call(menu_unload_bigfont, rdram, ctx);
    put(rdram, fileselect_naming, 0);
    // The file now counts as used with a count of 0. The name stays as entered and is also stored,
    // compressed to 32 bits, in the live settings.
    set_summary(rdram, file, s32(rdram, menu_second_adventure) != 0 ? 1 : 0, true, 0);
    const uint32_t settings = live_settings(rdram, ctx);
    recomp::write_u32(rdram, settings + st::file_name,
                      recomp::call<uint32_t>(filename_compress, rdram, ctx, summary(file) + summary_name, 3));
    recomp::call(mark_read_save_file, rdram, ctx, file);
    leave_forward(rdram, ctx);
}

// The file is started: the game (1) or, for a new game, the intro cinematic (0).
int32_t start_file(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t settings = live_settings(rdram, ctx);
    // The bit is cleared in both code words as the bonus is given, so starting another file does
    // not give it again. A count of 5 becomes 6.
    if ((recomp::read_u32(rdram, magic_code_flags) & progress_code_bit) != 0) {
        recomp::write_u32(rdram, magic_code_flags, recomp::read_u32(rdram, magic_code_flags) & ~progress_code_bit);
        recomp::write_u32(rdram, magic_code_unlocked,
                          recomp::read_u32(rdram, magic_code_unlocked) & ~progress_code_bit);
        const uint32_t progress = recomp::read_u32(rdram, settings + st::balloons);
        recomp::write_s16(rdram, progress, static_cast<int16_t>(recomp::read_s16(rdram, progress) + 1));
    }
    // The choice of two players must be saved before the count is set to 1 below. From there on
    // menu_two_player_adventure carries it, and the cinematic is started with a player count of 1.
    const bool two = s32(rdram, menu_player_count) == 2;
    put(rdram, menu_two_player_adventure, two ? 1 : 0);
    if (two) {
        recomp::call(reset_lead_player_index, rdram, ctx);
    }
    put(rdram, menu_player_count, 1);
    put(rdram, postrace_name_from_file, 1);
    recomp::call(fileselect_free, rdram, ctx);
    recomp::call(music_change_on, rdram, ctx);
    recomp::call(init_racer_headers, rdram, ctx);
    put(rdram, menu_trophy_race_world, 0);
    // A new game takes its adventure from the menu and records it in its events. A used file works
    // the other way round: its events decide the menu's adventure at the end of this function.
    if (recomp::read_u8(rdram, settings + st::new_game) != 0) {
        if (s32(rdram, menu_second_adventure) == 1) {
            recomp::write_u32(rdram, settings + st::events,
                              recomp::read_u32(rdram, settings + st::events) | second_adventure_flag);
        }
        const uint32_t script = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, cinematic_asset);
        recomp::call(cinematic_start, rdram, ctx, script, 0, s32(rdram, menu_player_count), 0, 0, 0);
        // The next menu has already been set up here, so the result is 0 rather than the 1 that
        // stands for entering the game.
        recomp::call(menu_init, rdram, ctx, cinematic_menu);
        return 0;
    }
    put(rdram, menu_second_adventure, adventure_of(rdram, settings));
    return 1;
}

// The file that the frame highlights, or -1 on the copy and erase buttons.
int32_t highlighted(const uint8_t* rdram) {
    // In copy mode the frame follows the source in stage 0 and the destination in stages 1 and 2,
    // so the confirmation shows where the copy will go. Erasing uses the source throughout.
    if (s32(rdram, fileselect_copy_mode) != 0) {
        return s32(rdram, fileselect_stage) == 0 ? s32(rdram, fileselect_source_file)
                                                 : s32(rdram, fileselect_dest_file);
    }
    if (s32(rdram, fileselect_erase_mode) != 0) {
        return s32(rdram, fileselect_source_file);
    }
    return s32(rdram, menu_option_count) == 0 ? s32(rdram, menu_save_file_index) : -1;
}

void text_line(uint8_t* rdram, recomp_context* ctx, int32_t font, int32_t x, int32_t y, uint32_t text, int32_t alpha,
               uint32_t flags = text_flags) {
    recomp::call(set_text_font, rdram, ctx, font);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, alpha, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, x, y, text, flags);
}

// Draws with a black shadow of alpha 128. The element itself takes whatever tint and alpha are set
// in memory at the time of the call.
void draw_element(uint8_t* rdram, recomp_context* ctx, int32_t element, int32_t x, int32_t y) {
    recomp::call(fileselect_render_element, rdram, ctx, element, x, y, 0, 0, 0, 128);
}

// Draws what is inside a button except the name. The PAL shift p is added to the text's height but
// not to the elements, whose positions go through fileselect_render_element, just as the buttons
// are drawn without it.
void draw_file_contents(uint8_t* rdram, recomp_context* ctx, int32_t file, int32_t p) {
    const int32_t x = box_field(rdram, file, box_x), y = box_field(rdram, file, box_y);
    if (!in_use(rdram, file)) {
        recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 64, 255);
        recomp::call(draw_text, rdram, ctx, menu_dlist, x + layout(rdram, 4), p + y + layout(rdram, 5),
                     game::menus::menu_text(rdram, text_empty), text_flags);
        return;
    }
    recomp::call(sprite_opaque, rdram, ctx, 0);
    const bool second = recomp::read_u8(rdram, summary(file) + summary_adventure) != 0;
    draw_element(rdram, ctx, second ? element_second_emblem : element_first_emblem, x + layout(rdram, 2),
                 y + layout(rdram, 3));
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 1);
    // Two digit frames exist: a count above 99 shows as 99.
    int32_t count = recomp::read_u16(rdram, summary(file) + summary_count);
    count = count > shown_count_limit ? shown_count_limit : count;
    // Both digits share one image record, so the frame has to be set immediately before each draw.
    // A count of 47 sets frame 4 and draws at 6 left, then sets frame 7 and draws at 6 right; a
    // count of 7 shows as 07. Without a record the write is skipped, since address 0 is no record.
    const uint32_t digit = game::menus::menu_image_record(rdram, element_digit);
    const auto set_digit_frame = [&](int32_t frame) {
        if (digit != 0) {
            recomp::write_s16(rdram, digit + image::frame, static_cast<int16_t>(frame));
        }
    };
    set_digit_frame(count / 10);
    draw_element(rdram, ctx, element_digit, x + layout(rdram, 6) - 6, y + layout(rdram, 7));
    set_digit_frame(count % 10);
    draw_element(rdram, ctx, element_digit, x + layout(rdram, 6) + 6, y + layout(rdram, 7));
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
    // Lowering green and blue turns the icon reddish. fileselect_render_element saves this tint
    // and uses it for the element after the shadow. It must go back to 255 afterwards, or later
    // elements would be tinted too.
    recomp::write_u8(rdram, menu_tint_g, 64);
    recomp::write_u8(rdram, menu_tint_b, 64);
    draw_element(rdram, ctx, element_icon, x + layout(rdram, 8), y + layout(rdram, 9));
    recomp::write_u8(rdram, menu_tint_g, 255);
    recomp::write_u8(rdram, menu_tint_b, 255);
    recomp::call(sprite_opaque, rdram, ctx, 1);
}

// Draws the prompt for the current mode and stage, or the copy and erase buttons. While a name is
// entered nothing is drawn here, as the name entry was given this same height, 187 plus the PAL
// shift.
void draw_bottom_line(uint8_t* rdram, recomp_context* ctx, int32_t y, int32_t pulse) {
    using game::menus::menu_text;
    if (s32(rdram, fileselect_copy_mode) != 0) {
        switch (s32(rdram, fileselect_stage)) {
        case 0:
            text_line(rdram, ctx, 0, 160, y, menu_text(rdram, text_copy_source), 0);
            break;
        case 1:
            text_line(rdram, ctx, 0, 160, y, menu_text(rdram, text_copy_destination), 0);
            break;
        default:
            text_line(rdram, ctx, 2, 160, y, fileselect_copy_confirm_text, 0);
            break;
        }
    } else if (s32(rdram, fileselect_erase_mode) != 0) {
        if (s32(rdram, fileselect_stage) == 0) {
            text_line(rdram, ctx, 0, 160, y, menu_text(rdram, text_erase_file), 0);
        } else {
            text_line(rdram, ctx, 2, 160, y, fileselect_erase_confirm_text, 0);
        }
    } else if (s32(rdram, fileselect_naming) == 0) {
        const int32_t row = s32(rdram, menu_option_count);
        // The chosen button gets the changing pulse value and the other one 0, so only the button
        // on the current row flashes.
        text_line(rdram, ctx, 2, 90, y, menu_text(rdram, text_copy), row == 1 ? pulse : 0);
        text_line(rdram, ctx, 2, 230, y, menu_text(rdram, text_erase), row == 2 ? pulse : 0);
    }
}

} // namespace

// Loads the menu's assets and puts its state at the start. The save files are only asked for here;
// setting menu_aux to 1 starts the short wait after which the loop summarises them.
RECOMP_FUNC void menu_file_select_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_file_select_init", game::vram::menu_file_select_init);
    recomp::call(menu_assetgroup_load, rdram, ctx, fileselect_asset_group);
    recomp::call(menu_imagegroup_load, rdram, ctx, fileselect_image_group);
    recomp::call(func_8007FFEC, rdram, ctx, 6);
    recomp::call(mark_read_all_save_files, rdram, ctx);
    put(rdram, menu_aux, 1);
    // The stage and the source file are not reset here because entering copy or erase sets them,
    // and the destination is set when a source is accepted.
    for (const uint32_t word : {menu_save_file_index, menu_choice_timer, menu_option_count, menu_flash_counter,
                                fileselect_copy_mode, fileselect_erase_mode, fileselect_naming}) {
        put(rdram, word, 0);
    }
    recomp::call(transition_begin, rdram, ctx, menu_transition_in);
    recomp::call(load_font, rdram, ctx, 2);
    game::menus::start_selection_music(rdram, ctx);
}

// (frame delta) -> 1 when a saved game is continued, else 0.
RECOMP_FUNC void menu_file_select_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_file_select_loop", game::vram::menu_file_select_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    recomp::call(charselect_music_channels, rdram, ctx, delta);
    // Counts the wait up: the first call makes it 2, the second makes it 3, builds the summaries
    // and sets it to 0. File contents and input stay off until then, so no choice is made from old
    // summaries.
    if (const int32_t settling = s32(rdram, menu_aux); settling != 0) {
        put(rdram, menu_aux, settling + 1);
        if (settling + 1 >= summaries_at_frame) {
            build_summaries(rdram, ctx);
            put(rdram, menu_aux, 0);
        }
    }
    // The mask wraps the counter at 64: 62 with a delta of 3 becomes 1.
    put(rdram, menu_flash_counter, (s32(rdram, menu_flash_counter) + delta) & 63);
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer != 0) {
        // The timer moves away from zero on the side it started on, so its sign keeps the
        // direction. With a delta of 2 it goes 1, 3, 5 and passes 36 at 37.
        put(rdram, menu_choice_timer, timer > 0 ? timer + delta : timer - delta);
    }
    // Drawing uses the state from before this frame's input, so a change made by a handler is seen
    // on the next frame.
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer >= -drawn_within && timer <= drawn_within) {
        recomp::call(fileselect_render, rdram, ctx, delta);
        // One handler runs per frame, copy before erase before name entry. A mode opened by the
        // root handler gets its first input on the next frame, so the press that opened it does
        // not also confirm something in it.
        if (timer == 0 && s32(rdram, menu_aux) == 0) {
            if (s32(rdram, fileselect_copy_mode) != 0) {
                recomp::call(fileselect_input_copy, rdram, ctx, delta);
            } else if (s32(rdram, fileselect_erase_mode) != 0) {
                recomp::call(fileselect_input_erase, rdram, ctx, delta);
            } else if (s32(rdram, fileselect_naming) == 1) {
                naming_step(rdram, ctx, delta);
            } else {
                const int32_t root = recomp::call<int32_t>(fileselect_input_root, rdram, ctx, delta);
                // The root input has played the choice sound; starting a used file adds
                // none of its own, so one press is heard once.
                if (root == 1 && in_use(rdram, s32(rdram, menu_save_file_index))) {
                    recomp::call(mark_read_save_file, rdram, ctx, s32(rdram, menu_save_file_index));
                    leave_forward(rdram, ctx);
                } else if (root == 1) {
                    start_naming(rdram, ctx);
                } else if (root == -1) {
                    // The way back uses a timer of -1 and, unlike leave_forward, does not fade the
                    // music.
                    recomp::call(transition_begin, rdram, ctx, menu_transition_out);
                    put(rdram, menu_choice_timer, -1);
                }
            }
        }
    }
    // Read again, because a handler may have just started the timer. The step to the next screen
    // happens once the timer reaches 36 on either side, and start_file's result becomes the
    // loop's.
    const int32_t timer = s32(rdram, menu_choice_timer);
    if (timer >= started_after) {
        set_result(ctx, start_file(rdram, ctx));
        return;
    }
    if (timer <= -started_after) {
        recomp::call(fileselect_free, rdram, ctx);
        recomp::call(menu_init, rdram, ctx, game_select);
    }
    set_result(ctx, 0);
}

// (frame delta) -> 1 start the highlighted file, -1 back, else 0.
RECOMP_FUNC void fileselect_input_root(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fileselect_input_root", game::vram::fileselect_input_root);
    const Input in = read_input(rdram, ctx);
    const int32_t row = s32(rdram, menu_option_count);
    const int32_t column = s32(rdram, menu_save_file_index);
    if ((in.buttons & buttons_a_or_start) != 0) {
        // Row 0 is the files, row 1 the copy button and row 2 the erase button. The column keeps
        // the last file while the cursor is on a button.
        if (row == 0) {
            if (!foreign(rdram, column)) {
                sound(rdram, ctx, sound_menu_chosen);
                set_result(ctx, 1);
                return;
            }
            // A refused file does not end the call, so a stick step in the same frame still moves
            // the cursor.
            sound(rdram, ctx, sound_refused);
        } else {
            sound(rdram, ctx, sound_menu_chosen);
            // Copy and erase begin at the file that was last highlighted, in the choosing stage.
            put(rdram, fileselect_source_file, column);
            put(rdram, row == 1 ? fileselect_copy_mode : fileselect_erase_mode, 1);
            put(rdram, fileselect_stage, 0);
            set_result(ctx, 0);
            return;
        }
    } else if ((in.buttons & button_b) != 0) {
        set_result(ctx, -1);
        return;
    }
    int32_t new_row = row, new_column = column;
    if (row == 0) {
        if (in.x < 0 && column > 0) {
            new_column = column - 1;
        } else if (in.x > 0 && column < files - 1) {
            new_column = column + 1;
        }
        // Down from the third file leads to erase, from the other two to copy. The new column is
        // used, so a diagonal from file 1 to the right and down ends on file 2 in memory and on
        // erase.
        if (in.y < 0) {
            new_row = new_column == files - 1 ? 2 : 1;
        }
    } else {
        if (in.x < 0 && row == 2) {
            new_row = 1;
        } else if (in.x > 0 && row == 1) {
            new_row = 2;
        }
        // Going up returns to the remembered file unless it lies under the other button: from
        // copy, file 2 becomes 0, and from erase, file 0 becomes 2. The middle file is kept from
        // both. The sideways step is applied first, so new_row decides.
        if (in.y > 0) {
            if (new_row == 1 && column == 2) {
                new_column = 0;
            } else if (new_row == 2 && column == 0) {
                new_column = 2;
            }
            new_row = 0;
        }
    }
    if (new_row != row || new_column != column) {
        put(rdram, menu_option_count, new_row);
        put(rdram, menu_save_file_index, new_column);
        sound(rdram, ctx, sound_menu_move);
    }
    set_result(ctx, 0);
}

// (frame delta)
RECOMP_FUNC void fileselect_input_copy(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fileselect_input_copy", game::vram::fileselect_input_copy);
    const Input in = read_input(rdram, ctx);
    const bool go = (in.buttons & buttons_a_or_start) != 0;
    const bool back = (in.buttons & button_b) != 0;
    const int32_t source = s32(rdram, fileselect_source_file);
    const int32_t dest = s32(rdram, fileselect_dest_file);
    switch (s32(rdram, fileselect_stage)) {
    case 0:
        if (back) {
            sound(rdram, ctx, sound_menu_back);
            put(rdram, fileselect_copy_mode, 0);
        } else if (go && in_use(rdram, source)) {
            sound(rdram, ctx, sound_menu_chosen);
            // Asked for as soon as the source is accepted, because stage 2 takes the copy's
            // adventure and count from the live settings, not from the source's summary.
            recomp::call(mark_read_save_file, rdram, ctx, source);
            // The destination cursor starts on the source, which is in use, so a second press
            // without moving is turned down.
            put(rdram, fileselect_dest_file, source);
            put(rdram, fileselect_stage, 1);
        } else if (go) {
            sound(rdram, ctx, sound_menu_back);
        } else {
            step_file(rdram, ctx, fileselect_source_file, in.x);
        }
        break;
    case 1:
        if (back) {
            sound(rdram, ctx, sound_menu_back);
            // The source cursor takes over the destination's position, so the highlight does not
            // jump when stepping back.
            put(rdram, fileselect_source_file, dest);
            put(rdram, fileselect_stage, 0);
        } else if (go && !in_use(rdram, dest)) {
            sound(rdram, ctx, sound_menu_chosen);
            put(rdram, fileselect_stage, 2);
        } else if (go) {
            sound(rdram, ctx, sound_menu_back);
        } else {
            step_file(rdram, ctx, fileselect_dest_file, in.x);
        }
        break;
    case 2:
        // Here A or Start is tested before B, the reverse of the two stages before, so pressing
        // both confirms.
        if (go) {
            sound(rdram, ctx, sound_menu_chosen);
            recomp::call(force_mark_write_save_file, rdram, ctx, dest);
            const uint32_t settings = live_settings(rdram, ctx);
            set_summary(rdram, dest, adventure_of(rdram, settings), true, progress_of(rdram, settings));
            // Copies the name up to and including its 0 byte, and at most the four bytes the field
            // holds.
            for (uint32_t k = 0; k < 4; ++k) {
                const uint8_t c = recomp::read_u8(rdram, summary(source) + summary_name + k);
                recomp::write_u8(rdram, summary(dest) + summary_name + k, c);
                if (c == 0) {
                    break;
                }
            }
            // Returns to the file row with the cursor on the new copy.
            put(rdram, menu_save_file_index, dest);
            put(rdram, menu_option_count, 0);
            put(rdram, fileselect_copy_mode, 0);
        } else if (back) {
            sound(rdram, ctx, sound_menu_back);
            put(rdram, fileselect_stage, 1);
        }
        break;
    default:
        break;
    }
}

// (frame delta)
RECOMP_FUNC void fileselect_input_erase(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fileselect_input_erase", game::vram::fileselect_input_erase);
    const Input in = read_input(rdram, ctx);
    const bool go = (in.buttons & buttons_a_or_start) != 0;
    const bool back = (in.buttons & button_b) != 0;
    const int32_t file = s32(rdram, fileselect_source_file);
    if (s32(rdram, fileselect_stage) == 0) {
        if (back) {
            sound(rdram, ctx, sound_menu_back);
            put(rdram, fileselect_erase_mode, 0);
        } else if (go && in_use(rdram, file)) {
            sound(rdram, ctx, sound_menu_chosen);
            put(rdram, fileselect_stage, 1);
        } else if (go) {
            sound(rdram, ctx, sound_menu_back);
        } else {
            step_file(rdram, ctx, fileselect_source_file, in.x);
        }
    } else if (go) {
        sound(rdram, ctx, sound_menu_chosen);
        recomp::call(mark_save_file_to_erase, rdram, ctx, file);
        // The summary is emptied at once, so the button shows an empty file on the next frame and
        // the file can be named again.
        set_summary(rdram, file, 0, false, 0);
        set_default_name(rdram, file);
        put(rdram, menu_save_file_index, file);
        put(rdram, menu_option_count, 0);
        put(rdram, fileselect_erase_mode, 0);
    } else if (back) {
        sound(rdram, ctx, sound_menu_back);
        put(rdram, fileselect_stage, 0);
    }
}

// (frame delta)
RECOMP_FUNC void fileselect_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fileselect_render", game::vram::fileselect_render);
    const int32_t p = game::menus::pal_console(rdram) ? 12 : 0;
    recomp::call(menu_camera_centre, rdram, ctx);
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
    const uint32_t button = recomp::read_u32(rdram, menu_asset_ptrs + 4 * button_asset);
    for (int32_t i = 0; i < files; ++i) {
        // Buttons are placed from the centre of a 320 by 240 screen with y pointing up, so a
        // corner at 160, 120 becomes 0, 0. Files of the other adventure get the darker colour.
        recomp::call(func_80080580, rdram, ctx, 0, box_field(rdram, i, box_x) - 160, 120 - box_field(rdram, i, box_y),
                     box_field(rdram, i, box_width), box_field(rdram, i, box_height), box_field(rdram, i, box_border_a),
                     box_field(rdram, i, box_border_b), foreign(rdram, i) ? other_adventure_colour : in_use_colour,
                     button);
    }
    recomp::call(func_80080BC8, rdram, ctx, menu_dlist);
    // Until the summaries are built, the buttons are drawn without emblem, count or empty text.
    if (s32(rdram, menu_aux) == 0) {
        recomp::call(set_text_font, rdram, ctx, 2);
        recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
        for (int32_t i = 0; i < files; ++i) {
            draw_file_contents(rdram, ctx, i, p);
        }
    }
    const int32_t pulse = game::menus::highlight_pulse(rdram);
    recomp::call(set_text_font, rdram, ctx, 0);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    const int32_t lit = highlighted(rdram);
    const bool naming = s32(rdram, fileselect_naming) != 0;
    // The trimmed name needs a buffer in console memory, as filename_trim and draw_text work on
    // console addresses. These 16 bytes are used again for each file and must stay reserved
    // through the loop.
    const recomp::StackFrame frame(ctx, 16);
    for (int32_t i = 0; i < files; ++i) {
        const int32_t x = box_field(rdram, i, box_x), y = box_field(rdram, i, box_y);
        if (i == lit) {
            // White with the pulse as the lowest byte, the alpha, so the frame fades in and out.
            // The pulse has to stay within 0-255 or it would reach into the colour bytes.
            const uint32_t colour = 0xFFFFFF00u | static_cast<uint32_t>(pulse);
            recomp::call(func_80080E90, rdram, ctx, menu_dlist, x, p + y, box_field(rdram, i, box_width),
                         box_field(rdram, i, box_height), box_field(rdram, i, box_border_a),
                         box_field(rdram, i, box_border_b), colour, colour, colour, colour);
        }
        // The name being entered is left out here, since the name entry was set up for this same
        // position.
        if (naming && i == s32(rdram, menu_save_file_index)) {
            continue;
        }
        // An empty file shows a name from a separate table of addresses, so the default letters in
        // its summary are not displayed. An entry of 0 means there is no name to draw.
        const uint32_t name = in_use(rdram, i)
                                  ? summary(i) + summary_name
                                  : recomp::read_u32(rdram, fileselect_empty_names + 4 * static_cast<uint32_t>(i));
        if (name == 0) {
            continue;
        }
        recomp::call(filename_trim, rdram, ctx, name, frame.address(0));
        recomp::call(draw_text, rdram, ctx, menu_dlist, x + layout(rdram, 0), p + y + layout(rdram, 1),
                     frame.address(0), text_flags);
    }
    const uint32_t title = game::menus::menu_text(rdram, text_title);
    recomp::call(set_text_font, rdram, ctx, 2);
    // The title is drawn twice, first dark and one right and three down, then white on top. The
    // order matters, as the second draw has to cover the first.
    recomp::call(set_text_colour, rdram, ctx, 0, 0, 0, 255, 128);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 161, 19, title, 4);
    recomp::call(set_text_colour, rdram, ctx, 255, 255, 255, 0, 255);
    recomp::call(draw_text, rdram, ctx, menu_dlist, 160, 16, title, 4);
    draw_bottom_line(rdram, ctx, 187 + p, pulse);
}

// (element, x, y, shadow red; shadow green, blue and alpha on the stack): the element
// with its shadow one pixel right of and below it. Without a record for the element
// (no images loaded) there is nothing to place and nothing would be drawn.
RECOMP_FUNC void fileselect_render_element(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fileselect_render_element", game::vram::fileselect_render_element);
    const auto [element, x, y, r, g, b, a] =
        recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // The tint and alpha on entry belong to the element itself. They are saved because the shadow
    // pass overwrites the same globals, and they are put back before the second draw, which also
    // leaves them unchanged for the caller.
    const uint8_t saved[3] = {recomp::read_u8(rdram, menu_tint_r), recomp::read_u8(rdram, menu_tint_g),
                              recomp::read_u8(rdram, menu_tint_b)};
    const int32_t saved_alpha = s32(rdram, menu_text_alpha);
    const uint32_t record = game::menus::menu_image_record(rdram, element);
    // Leaves before any global is changed, so nothing needs restoring.
    if (record == 0) {
        return;
    }
    game::menus::set_element_tint(rdram, r, g, b);
    put(rdram, menu_text_alpha, a);
    // Screen positions become centred ones with y up. For x 160 and y 120 the shadow goes to 1, -1
    // and the element below to -1, 1. Both use the same record, so the position is written before
    // each draw and the element, drawn last, covers its shadow.
    recomp::write_f32(rdram, record + image::x, static_cast<float>(x - 159));
    recomp::write_f32(rdram, record + image::y, static_cast<float>(119 - y));
    recomp::call(menu_element_render, rdram, ctx, element);
    game::menus::set_element_tint(rdram, saved[0], saved[1], saved[2]);
    put(rdram, menu_text_alpha, saved_alpha);
    recomp::write_f32(rdram, record + image::x, static_cast<float>(x - 161));
    recomp::write_f32(rdram, record + image::y, static_cast<float>(121 - y));
    recomp::call(menu_element_render, rdram, ctx, element);
}

// Called on both ways out, from start_file and from the return to the game select, before the next
// menu is set up. The big font is unloaded here as well as at the end of a name entry.
RECOMP_FUNC void fileselect_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("fileselect_free", game::vram::fileselect_free);
    recomp::call(menu_assetgroup_free, rdram, ctx, fileselect_asset_group);
    recomp::call(menu_button_free, rdram, ctx);
    recomp::call(menu_unload_bigfont, rdram, ctx);
}
