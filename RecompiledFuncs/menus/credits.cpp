// The credits (MenuId 25): a script of text pages over letterboxed scenes that load in
// the background one after another, the ten portraits circling while a scene is dark.
// A button or the script's end mark fades out to the logo screen.
#include <cstdint>
#include <vector>

#include "menu_internal.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;
using namespace game::data::race_menus;

namespace {

namespace st = game::records::settings;
namespace el = game::records::menu_screen_element;
namespace code = game::records::magic_code_entry;
using game::gfx::append;
using game::gfx::physical;

// The words the credits keep in the menus' shared state.
constexpr uint32_t credits_scene_state = menu_option_count;
// The init leaves this word alone: step_scenes sets it on leaving state 1, before a later state
// relies on it.
constexpr uint32_t credits_scene_timer = menu_flash_counter;
constexpr uint32_t credits_scene_fade = menu_aux;
constexpr uint32_t credits_portrait_angle = menu_selection;

// Script commands, in the top four bits of a word; the low twelve are the value.
constexpr uint32_t command_mask = 0xF000;
// For example 0x61F4 splits into command 0x6000 and value 0x1F4, which is 500.
constexpr uint32_t value_mask = 0x0FFF;
constexpr uint32_t cmd_line = 0x0000;
constexpr uint32_t cmd_end = 0x1000;
constexpr uint32_t cmd_page = 0x2000;
constexpr uint32_t cmd_more = 0x3000;
constexpr uint32_t cmd_wait = 0x4000;
constexpr uint32_t cmd_track_page = 0x6000;

// The init writes this word on every visit. With the end mark there the script stops at word 130;
// with a track page there it runs on into the words behind it.
constexpr uint32_t end_word = 130;           // the script word the init sets
constexpr uint16_t long_track_page = 0x61F4; // a track page shown for 500 frames
constexpr uint32_t ending_text = 84;         // credits texts the init fills
constexpr uint32_t code_name_text = 85;
constexpr uint32_t code_word_text = 86;
constexpr int32_t code_masks = 21;
constexpr uint16_t second_ending_bit = 0x20;
constexpr int32_t second_ending_scene = 9;
constexpr int32_t credits_music = 8;
constexpr int32_t second_ending_music = 37;
// The fade level counts frames, and the loop draws it at 8 times its value. 40 gives 320, cut to
// 255, so the picture stays fully black until the level falls below 32; 31 gives 248.
constexpr int32_t dark = 40;
constexpr int32_t fade_frames = 40;
constexpr int32_t shown_frames = 600;
constexpr int32_t leave_after = 30;
constexpr int32_t logo_menu = 1;
constexpr int32_t behind_logos = 21;
constexpr uint32_t portraits = 10;
// A tenth of the 65536 units of a full turn, rounded down. The tenth portrait sits at 58977, so
// the gap back to the first is 6559 rather than 6553.
constexpr int32_t portrait_spacing = 6553;
constexpr int32_t circle_radius = 72;
constexpr uint32_t unset = 0x8000;

// Display-list commands of the fade.
constexpr uint32_t call_list = 0x06000000;
constexpr uint32_t prim_colour = 0xFA000000;
constexpr uint32_t combine = 0xFCFFFFFF;
constexpr uint32_t combine_primitive = 0xFFFDF6FB;
constexpr uint32_t fill_rectangle = 0xF6000000;
constexpr uint32_t pipe_sync = 0xE7000000;

int32_t s32(const uint8_t* rdram, uint32_t at) { return recomp::read_s32(rdram, at); }
void put(uint8_t* rdram, uint32_t at, int32_t value) { recomp::write_s32(rdram, at, value); }
bool pal(const uint8_t* rdram) { return game::menus::pal_console(rdram); }

// Word `pos` of the script; past the end of console memory it reads as the end mark.
uint32_t script_word(const uint8_t* rdram, int32_t pos) {
    const uint32_t at = credits_script + 2 * static_cast<uint32_t>(pos);
    // The first test catches a sum that wrapped round 32 bits. Answering with the end mark also
    // stops read_lines, which goes on only while it meets line words.
    if (at < credits_script || at + 2 > 0x80000000u + recomp::rdram_accessible_size) {
        return cmd_end;
    }
    return recomp::read_u16(rdram, at);
}
uint32_t element(uint32_t k) { return credits_elements + el::size * k; }
uint32_t text_of(const uint8_t* rdram, uint32_t table, uint32_t value) {
    return recomp::read_u32(rdram, table + 4 * value);
}
void set_credits_text(uint8_t* rdram, uint32_t n, uint32_t text) {
    recomp::write_u32(rdram, credits_texts + 4 * n, text);
}

void set_y(uint8_t* rdram, uint32_t e, int32_t y) {
    // All three stages share one height, so a line moves only sideways when it enters and leaves.
    for (const uint32_t field : {el::enter_y, el::rest_y, el::leave_y}) {
        recomp::write_s16(rdram, e + field, static_cast<int16_t>(y));
    }
}

// transition_begin with new transitions allowed for this call only: the credits block
// them otherwise.
void transition(uint8_t* rdram, recomp_context* ctx, uint32_t descriptor) {
    recomp::call(disable_new_screen_transitions, rdram, ctx);
    recomp::call(transition_begin, rdram, ctx, descriptor);
    recomp::call(enable_new_screen_transitions, rdram, ctx);
}

// The lines that follow a page's command at `pos`: their values, and the position after them.
struct Lines {
    std::vector<uint32_t> values;
    int32_t next = 0;
};
Lines read_lines(const uint8_t* rdram, int32_t pos) {
    Lines lines;
    lines.next = pos + 1;
    // Any word whose top four bits are not zero ends the run. With 0x2078, 0x0005, 0x0006, 0x3078
    // from position 0, the values are 5 and 6 and next is 3, the word that tells whether the page
    // is continued.
    while ((script_word(rdram, lines.next) & command_mask) == cmd_line) {
        lines.values.push_back(script_word(rdram, lines.next) & value_mask);
        ++lines.next;
    }
    return lines;
}

void start_page(uint8_t* rdram, recomp_context* ctx, int32_t time) {
    put(rdram, credits_page_time, time);
    // The time is in frames and is divided by 60 on every console, so 500 frames become about 8.33
    // seconds.
    recomp::call(postrace_offsets, rdram, ctx, credits_elements, 0.5f, static_cast<float>(time) / 60.0f, 0.5f, 0, 0);
    // The loop has already passed its own postrace_render call when a page starts, so this one
    // handles the new page in its first frame without advancing it.
    recomp::call(postrace_render, rdram, ctx, 0);
    put(rdram, credits_page_running, 1);
}

// A new page of texts (0x2000) or of track names with their second texts (0x6000).
void new_page(uint8_t* rdram, recomp_context* ctx, uint32_t command, int32_t pos, uint32_t tracks) {
    const Lines lines = read_lines(rdram, pos);
    const auto n = static_cast<int32_t>(lines.values.size());
    const int32_t base = pal(rdram) ? 134 : 120;
    const bool track_page = command == cmd_track_page;
    // The block is centred by its line count. Three text lines on a base of 120 start at 120 - 48
    // + 8 = 80 and follow at 100 and 132; a single line sits at 106. Two tracks start at 91 and
    // 123, each with its second text 14 lower.
    int32_t y = n == 1 ? base - 14 : base - 16 * n + (track_page ? 3 : 8);
    uint32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t value = lines.values[static_cast<size_t>(i)];
        if (track_page) {
            // The script value is not a level number: it indexes the track asset, whose signed
            // byte is the level. The second text below is looked up by the script value itself.
            const int32_t level = recomp::read_s8(rdram, tracks + value);
            // A track uses two elements, so k runs ahead of i and must be the index for elements.
            const uint32_t name = element(k++);
            recomp::write_u32(rdram, name + el::data, recomp::call<uint32_t>(level_name, rdram, ctx, level));
            recomp::write_u8(rdram, name + el::param1, 0);
            recomp::write_u8(rdram, name + el::green, 0);
            recomp::write_u8(rdram, name + el::alpha, 48);
            set_y(rdram, name, y);
            const uint32_t second = element(k++);
            recomp::write_u32(rdram, second + el::data, text_of(rdram, credits_second_texts, value));
            recomp::write_u8(rdram, second + el::param1, 0);
            set_y(rdram, second, y + 14);
        } else {
            const uint32_t e = element(k++);
            recomp::write_u32(rdram, e + el::data, text_of(rdram, credits_texts, value));
            // The first line of a page with several lines is its heading and gets 0; the lines
            // below it, and a line standing alone, get 2.
            recomp::write_u8(rdram, e + el::param1, n != 1 && i == 0 ? 0 : 2);
            if (i % 2 == 1) {
                recomp::write_u8(rdram, e + el::green, 255);
                recomp::write_u8(rdram, e + el::alpha, 0);
            }
            set_y(rdram, e, y);
        }
        // Only the step from a text page's heading to its first line is the short one.
        y += track_page || i != 0 ? 32 : 20;
    }
    const bool more = (script_word(rdram, lines.next) & command_mask) == cmd_more;
    recomp::write_s16(rdram, element(0) + el::enter_x, 480);
    // The resting place is x 160. When a continued page follows, the heading "leaves" to 160 and
    // so stays put, and continued_page lets it enter from 160 again; otherwise it goes off to the
    // left.
    recomp::write_s16(rdram, element(0) + el::leave_x, static_cast<int16_t>(more ? 160 : -160));
    // Zero data after the last element in use closes the list, so lines left over from a longer
    // page do not show.
    recomp::write_u32(rdram, element(k) + el::data, 0);
    put(rdram, credits_script_pos, lines.next);
    // The time is the low twelve bits of the page's own command word, so a page can ask for at
    // most 4095 frames.
    start_page(rdram, ctx, static_cast<int32_t>(script_word(rdram, pos) & value_mask));
}

// A page that keeps the heading of the one before and changes the lines below it.
void continued_page(uint8_t* rdram, recomp_context* ctx, int32_t pos) {
    const Lines lines = read_lines(rdram, pos);
    const bool more = (script_word(rdram, lines.next) & command_mask) == cmd_more;
    recomp::write_s16(rdram, element(0) + el::enter_x, 160);
    recomp::write_s16(rdram, element(0) + el::leave_x, static_cast<int16_t>(more ? 160 : -160));
    // Element 0 is left out, which keeps the heading's text. For the others only the data changes:
    // heights and colours stay as earlier pages left them, so the lines fall into the places laid
    // out by the page being continued.
    uint32_t k = 1;
    for (const uint32_t value : lines.values) {
        recomp::write_u32(rdram, element(k++) + el::data, text_of(rdram, credits_texts, value));
    }
    recomp::write_u32(rdram, element(k) + el::data, 0);
    put(rdram, credits_script_pos, lines.next);
    start_page(rdram, ctx, static_cast<int32_t>(script_word(rdram, pos) & value_mask));
}

// Reads the script until a page or a wait starts; true when the end mark was met. The
// script is the game's data: a frame reads it at most once round, so a script without
// a page or a wait ends the frame at its second end mark, and a word with a command of
// no meaning is passed over.
bool run_script(uint8_t* rdram, recomp_context* ctx, uint32_t tracks) {
    // This goes true at the first end mark, but reading carries on from word 0. The first page is
    // therefore started again in the same call, and the caller learns of the end while that page
    // is on screen.
    bool finished = false;
    for (;;) {
        const int32_t pos = s32(rdram, credits_script_pos);
        const uint32_t command = script_word(rdram, pos) & command_mask;
        if (command == cmd_end) {
            put(rdram, credits_script_pos, 0);
            // With the delay at 0 the loop starts to read the buttons, so from the first end mark
            // on the credits can be left by hand.
            put(rdram, menu_input_delay, 0);
            if (finished) {
                return true;
            }
            finished = true;
        } else if (command == cmd_page || command == cmd_track_page) {
            new_page(rdram, ctx, command, pos, tracks);
            return finished;
        } else if (command == cmd_more) {
            continued_page(rdram, ctx, pos);
            return finished;
        } else if (command == cmd_wait) {
            // The position moves past the wait before the flag goes up. The loop then leaves the
            // script alone until step_scenes finds the next scene loaded and clears the flag,
            // which ties the following page to that scene.
            put(rdram, credits_script_pos, pos + 1);
            put(rdram, credits_wait_scene, 1);
            return finished;
        } else {
            // This also passes over a line word that no page command precedes. Moving on by one
            // word is what keeps the loop from standing still.
            put(rdram, credits_script_pos, pos + 1);
        }
    }
}

void draw_portraits(uint8_t* rdram, recomp_context* ctx, int32_t delta) {
    const int32_t fade = s32(rdram, credits_scene_fade);
    // 256 units a frame make a full turn in 256 frames. The stored angle keeps growing and is cut
    // to 16 bits only where it is used.
    const int32_t angle = s32(rdram, credits_portrait_angle) + 256 * delta;
    put(rdram, credits_portrait_angle, angle);
    // The circle widens as the scene lights up: radius 72 at level 40, 222 at level 10. When the
    // scene darkens again the portraits close in the same way.
    const int32_t radius = fade < dark ? circle_radius + 5 * (dark - fade) : circle_radius;
    // The height is the upper half of the size.
    const auto height = static_cast<int32_t>(recomp::call<uint32_t>(fb_size, rdram, ctx) >> 16);
    for (uint32_t k = 0; k < portraits; ++k) {
        const uint32_t a = static_cast<uint32_t>(angle + portrait_spacing * static_cast<int32_t>(k)) & 0xFFFF;
        const int32_t sine = recomp::call<int32_t>(static_0_80070A70, rdram, ctx, a);
        const int32_t cosine = recomp::call<int32_t>(coss_s16, rdram, ctx, a);
        // 140 is 160 - 20, just as the height uses half the screen less 20, so the offset puts the
        // portraits' circle round the middle of a 320 wide screen.
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, recomp::read_u32(rdram, character_portrait_lists + 4 * k),
                     140 + ((sine * radius) >> 16), height / 2 - 20 + ((cosine * radius) >> 16), 255, 255, 255, 255);
    }
    recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
}

void step_scenes(uint8_t* rdram, recomp_context* ctx, int32_t delta, uint32_t scenes) {
    // Timer and fade are read once, before the switch, so each state works from the values the
    // frame began with. The new state is acted on in the next frame.
    const int32_t timer = s32(rdram, credits_scene_timer);
    const int32_t fade = s32(rdram, credits_scene_fade);
    // A scene entry takes four bytes. Bytes 0 and 2 go to bgload_start, and a negative byte 0 ends
    // the list.
    const uint32_t scene = scenes + 4 * static_cast<uint32_t>(s32(rdram, credits_scene));
    switch (s32(rdram, credits_scene_state)) {
    case 0:
        recomp::call(bgload_start, rdram, ctx, static_cast<int32_t>(recomp::read_s8(rdram, scene)),
                     static_cast<int32_t>(recomp::read_s8(rdram, scene + 2)));
        put(rdram, credits_scene_state, 1);
        put(rdram, credits_scene_fade, dark);
        break;
    case 1:
        // The load is driven by the bgload_tick call in menu_credits_loop; this state only waits
        // for it, with the picture still dark.
        if (recomp::call<int32_t>(bgload_active, rdram, ctx) == 0) {
            put(rdram, credits_scene_state, 2);
            put(rdram, credits_scene_timer, fade_frames);
            // Releases a script held by a wait command.
            put(rdram, credits_wait_scene, 0);
        }
        break;
    case 2:
        put(rdram, credits_scene_fade, fade - delta);
        put(rdram, credits_scene_timer, timer - delta);
        if (timer - delta <= 0) {
            // Frames beyond the end of the fade are taken off the showing time: a timer of 1 with
            // a delta of 3 gives -2 + 600 = 598.
            put(rdram, credits_scene_timer, timer - delta + shown_frames);
            put(rdram, credits_scene_state, 3);
        }
        break;
    case 3:
        put(rdram, credits_scene_timer, timer - delta);
        // State 2 counts fade and timer down together from 40, so the fade can end slightly below
        // zero. This brings it back to exactly 0, from which state 4 counts up.
        put(rdram, credits_scene_fade, fade > 0 && fade - delta > 0 ? fade - delta : 0);
        if (timer - delta <= 0) {
            put(rdram, credits_scene_timer, fade_frames);
            put(rdram, credits_scene_state, 4);
        }
        break;
    case 4:
        put(rdram, credits_scene_timer, timer - delta);
        put(rdram, credits_scene_fade, fade + delta);
        if (timer - delta <= 0) {
            put(rdram, credits_scene_state, 0);
            const int32_t next = s32(rdram, credits_scene) + 1;
            // Looks at the following entry before moving to it. At the end mark the scenes start
            // over from the first, and the buttons are opened just as at the script's end.
            if (recomp::read_s8(rdram, scenes + 4 * static_cast<uint32_t>(next)) < 0) {
                put(rdram, credits_scene, 0);
                put(rdram, menu_input_delay, 0);
            } else {
                put(rdram, credits_scene, next);
            }
        }
        break;
    default:
        break;
    }
}

// Shows one magic code, picked at random among the masks, as credits texts 85 and 86.
void reveal_magic_code(uint8_t* rdram, recomp_context* ctx) {
    // Both bounds are indexes into the masks, so the upper one is 20 for 21 masks.
    const int32_t r = recomp::call<int32_t>(rand_range, rdram, ctx, 0, code_masks - 1);
    const uint32_t mask = recomp::read_u32(rdram, credits_code_masks + 4 * static_cast<uint32_t>(r));
    const uint32_t table = recomp::read_u32(rdram, magic_code_table);
    int32_t bit = 31;
    // The highest set bit is the code's index in the table: a mask of 0x00000400 gives bit 10 and
    // so the entry at index 10.
    while (bit >= 0 && (mask >> bit & 1) == 0) {
        --bit;
    }
    // An empty mask, or a bit past the table's codes, names no code: the texts stay.
    if (bit < 0 || static_cast<uint32_t>(bit) >= recomp::read_u16(rdram, table)) {
        return;
    }
    const uint32_t entry = table + code::first + code::size * static_cast<uint32_t>(bit);
    // The entry holds 16-bit offsets counted from the start of the table, not addresses.
    set_credits_text(rdram, code_word_text, table + recomp::read_u16(rdram, entry + code::word));
    set_credits_text(rdram, code_name_text, table + recomp::read_u16(rdram, entry + code::name));
}

} // namespace

RECOMP_FUNC void menu_credits_init(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_credits_init", game::vram::menu_credits_init);
    for (const uint32_t word : {menu_choice_timer, credits_script_pos, credits_scene, credits_scene_state,
                                credits_portrait_angle, credits_wait_scene, credits_page_running, credits_spare_word}) {
        put(rdram, word, 0);
    }
    // Comes after the zeroing, so the first frames are black with the portraits circling until a
    // scene has loaded.
    put(rdram, credits_scene_fade, dark);
    recomp::call(bgdraw_fillcolour, rdram, ctx, 0, 0, 0);
    if (pal(rdram)) {
        recomp::call(viewport_menu_set, rdram, ctx, 0, 0, 38, 320, 224);
    } else {
        recomp::call(viewport_menu_set, rdram, ctx, 0, 0, 40, 320, 196);
    }
    recomp::call(set_viewport_properties, rdram, ctx, 0, unset, unset, 320, pal(rdram) ? 284 : 240);
    recomp::call(copy_viewports_to_stack, rdram, ctx);
    recomp::call(camEnableUserView, rdram, ctx, 0, 1);
    recomp::call(menu_assetgroup_load, rdram, ctx, credits_asset_group);
    recomp::call(menu_imagegroup_load, rdram, ctx, credits_image_group);
    recomp::call(menu_racer_portraits, rdram, ctx);
    recomp::call(load_font, rdram, ctx, 2);
    recomp::call(music_voicelimit_set, rdram, ctx, 24);
    // The script is changed in memory, so the end mark has to be put back on each visit; an
    // earlier one may have left the long track page here.
    recomp::write_u16(rdram, credits_script + 2 * end_word, static_cast<uint16_t>(cmd_end));
    uint32_t ending = credits_ending_texts;
    // Three ways in, three ending texts: the first for the usual ending, the second at +4 when the
    // boss bit is set, the third at +8 when a magic code opened the credits.
    if (s32(rdram, credits_from_magic_code) == 0) {
        const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
        if ((recomp::read_u16(rdram, settings + st::boss_results) & second_ending_bit) == 0) {
            recomp::call(music_play, rdram, ctx, credits_music);
        } else {
            recomp::call(music_play, rdram, ctx, second_ending_music);
            ending = credits_ending_texts + 4;
            recomp::write_u16(rdram, credits_script + 2 * end_word, long_track_page);
            // Replaces the 0 written above, so this ending begins at scene 9; when the list runs
            // out, step_scenes carries on from scene 0.
            put(rdram, credits_scene, second_ending_scene);
        }
        reveal_magic_code(rdram, ctx);
    } else {
        recomp::call(music_play, rdram, ctx, credits_music);
        ending = credits_ending_texts + 8;
        // Here fixed texts take the place of a randomly revealed code. The flag is used up at the
        // end of this branch, so the next visit counts as a usual one unless it is set again.
        set_credits_text(rdram, code_name_text, recomp::read_u32(rdram, credits_code_texts));
        set_credits_text(rdram, code_word_text, recomp::read_u32(rdram, credits_code_texts + 4));
        put(rdram, credits_from_magic_code, 0);
    }
    set_credits_text(rdram, ending_text, recomp::read_u32(rdram, ending));
    // Comes after the music has been started; menu_credits_loop calls music_change_on again before
    // it leaves.
    recomp::call(music_change_off, rdram, ctx);
    // From here on transitions are blocked, and only the transition helper lets one through, until
    // credits_free lifts the block.
    recomp::call(enable_new_screen_transitions, rdram, ctx);
    recomp::call(set_gIntDisFlag, rdram, ctx, 1);
}

// (x, y, width, height, alpha on the stack)
RECOMP_FUNC void credits_fade(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("credits_fade", game::vram::credits_fade);
    const auto [x, y, width, height, alpha] = recomp::params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // The caller passes 8 times the fade level, which runs from slightly below 0 up to 320 and
    // beyond. Unclamped, it would spill into the colour bytes of the primitive colour word.
    const auto a = static_cast<uint32_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    const auto field = [](int32_t v, uint32_t shift) { return (static_cast<uint32_t>(v) & 0x3FF) << shift; };
    append(rdram, menu_dlist, call_list, physical(credits_fill_list));
    // Only the lowest byte, the alpha, is filled, so the rectangle is black at that strength.
    append(rdram, menu_dlist, prim_colour, a);
    append(rdram, menu_dlist, combine, combine_primitive);
    // The rectangle's coordinates have two fraction bits, hence whole pixels at shifts 14 and 2,
    // lower right corner first. For 0, 40, 320, 156 the words are 0xF6500310 and 0x000000A0.
    append(rdram, menu_dlist, fill_rectangle | field(x + width, 14) | field(y + height, 2), field(x, 14) | field(y, 2));
    // The drawing pipe has to finish the rectangle before the primitive colour changes; the next
    // command then puts back opaque white for what is drawn later.
    append(rdram, menu_dlist, pipe_sync, 0);
    append(rdram, menu_dlist, prim_colour, 0xFFFFFFFF);
    recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
}

// (frame delta) -> 0; the credits leave through menu_init.
RECOMP_FUNC void menu_credits_loop(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_credits_loop", game::vram::menu_credits_loop);
    const int32_t delta = arg<int32_t>(ctx, 0);
    const uint32_t tracks = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, credits_track_asset);
    const uint32_t scenes = recomp::call<uint32_t>(get_misc_asset, rdram, ctx, credits_scene_asset);
    recomp::call(bgload_tick, rdram, ctx);
    // Asked for on each frame until the leave timer starts, and not after that, so it does not
    // compete with the transition out.
    if (s32(rdram, menu_choice_timer) == 0) {
        transition(rdram, ctx, 0);
    }
    const int32_t darkness = 8 * s32(rdram, credits_scene_fade);
    if (pal(rdram)) {
        // The fade is drawn before the portraits and the page, so it darkens the scene but not
        // them.
        recomp::call(credits_fade, rdram, ctx, 0, 38, 320, 186, darkness);
    } else {
        recomp::call(credits_fade, rdram, ctx, 0, 40, 320, 156, darkness);
    }
    if (s32(rdram, credits_scene_fade) > 0) {
        draw_portraits(rdram, ctx, delta);
    }
    if (s32(rdram, credits_page_running) != 0) {
        // A nonzero answer from postrace_render means the page is done. The flag then drops to 0
        // and the script can start the next page within the same frame.
        put(rdram, credits_page_running, recomp::call<int32_t>(postrace_render, rdram, ctx, delta) == 0 ? 1 : 0);
    }
    bool finished = false;
    if (s32(rdram, credits_wait_scene) == 0 && s32(rdram, credits_page_running) == 0) {
        finished = run_script(rdram, ctx, tracks);
    }
    uint32_t buttons = 0;
    // Once the leave timer runs the buttons are no longer read, so a second press cannot start the
    // leaving again.
    if (s32(rdram, menu_input_delay) == 0 && s32(rdram, menu_choice_timer) == 0) {
        for (uint32_t p = 0; p < menu_players; ++p) {
            buttons |= recomp::call<uint32_t>(input_pressed, rdram, ctx, p);
        }
    }
    // Runs after the drawing, so a changed fade level shows from the next frame.
    step_scenes(rdram, ctx, delta, scenes);
    if ((buttons & (buttons_a_or_start | button_b)) != 0 || finished) {
        put(rdram, menu_choice_timer, 1);
        transition(rdram, ctx, menu_transition_out);
        recomp::call(music_fade, rdram, ctx, -128);
    }
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer > 0) {
        // The timer starts at 1 and gains delta in that same frame. With a delta of 2 it reaches
        // 31, the first value past 30, on the fifteenth frame.
        put(rdram, menu_choice_timer, timer + delta);
        // The scenes keep stepping during the fade-out and may be loading. Leaving waits for the
        // load to end, however long the timer has run, so the level for the next menu is not
        // loaded on top of it.
        if (recomp::call<int32_t>(bgload_active, rdram, ctx) == 0 && timer + delta > leave_after) {
            recomp::call(music_change_on, rdram, ctx);
            // The credits give back their own state before the next level and menu set up theirs.
            recomp::call(credits_free, rdram, ctx);
            recomp::call(load_level_for_menu, rdram, ctx, behind_logos, -1, 0);
            recomp::call(menu_init, rdram, ctx, logo_menu);
        }
    }
    set_result(ctx, 0);
}

// Undoes the init's settings: the voice limit goes from 24 to 18, the transition block is lifted,
// and the user view, viewport, asset group, font and flag are released or reset. A new setting in
// the init needs its counterpart here.
RECOMP_FUNC void credits_free(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("credits_free", game::vram::credits_free);
    recomp::call(music_voicelimit_set, rdram, ctx, 18);
    recomp::call(disable_new_screen_transitions, rdram, ctx);
    recomp::call(camDisableUserView, rdram, ctx, 0, 0);
    recomp::call(set_viewport_properties, rdram, ctx, 0, unset, unset, unset, unset);
    recomp::call(menu_assetgroup_free, rdram, ctx, credits_asset_group);
    recomp::call(unload_font, rdram, ctx, 2);
    recomp::call(set_gIntDisFlag, rdram, ctx, 0);
}
