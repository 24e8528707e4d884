// The track select's drawing: the scrolling backdrop of textured bands behind the
// screen (installed as the custom background), the easing of the grid scroll, the
// background load of the highlighted track and its preview window (viewport 0), the
// 3 x 3 tiles around the scroll position, and the set-up screen over the zoomed
// preview.
#include <cstdint>

#include "recomp/mips.h"
#include "track_select_internal.h"

using recomp::arg;
using recomp::set_result;
using recomp::stack_arg;
using namespace game::data::menus;
using namespace game::menus::track;

namespace {

namespace st = game::records::settings;
namespace image = game::records::menu_image;
namespace th = game::records::texture_header;
using game::gfx::append;

// Doubles as the end mark of the band table: the drawing loop stops at the first entry whose band
// byte is 42 or more, so the table must end with one.
constexpr int32_t last_band = 42;
// Bytes of one table entry: band number, texture slot, alpha of the top edge, alpha of the bottom
// edge, horizontal texel offset.
constexpr uint32_t band_entry = 5;
// Upper limit of strips per frame. Stacked layers count too, since each layer is an entry of its
// own.
constexpr int32_t band_entries = 16;
constexpr uint32_t backdrop_slots = 10;
constexpr uint32_t pipe_sync = 0xE7000000;
constexpr uint32_t translucent_band = 0x08000100;
// Largest distance of the choice timer from 0, in either direction, at which the tiles are still
// drawn.
constexpr int32_t drawn_within = 22;
constexpr uint32_t tile_size = 16;
// Draw flag for the left half of a panel. The panel image holds one half, and the other is the
// same image flipped about the tile's centre.
constexpr uint32_t mirrored = 0x1000;
constexpr uint32_t box = 7;
constexpr int32_t racer_text = 136;
constexpr int32_t adventure_texts[2] = {146, 147};
constexpr int32_t record_texts[2] = {9, 10};

namespace tile {
// Layout of the 16-byte tile record that passes data from fill_tile to the drawing loop. The flags
// byte holds four arrow bits (1 up, 2 right, 4 down, 8 left) below the preview bit.
constexpr uint32_t world = 0x00, track = 0x04, x = 0x08, y = 0x0A, kind = 0x0C, opacity = 0x0D, flags = 0x0E,
                   frame = 0x0F;
constexpr uint8_t shown = 0x80;
} // namespace tile

int32_t screen_height(const uint8_t* rdram) { return s32(rdram, postrace_screen_height); }
int32_t half_height(const uint8_t* rdram) { return s32(rdram, postrace_half_height); }

// Frame model of a column: races share element 4, the trophy column has 6 and the extra column 5.
int32_t frame_element(int32_t k) { return k == trophy_column ? 6 : k == extra_column ? 5 : 4; }

void text_colour(uint8_t* rdram, recomp_context* ctx, uint32_t r, uint32_t g, uint32_t b, uint32_t a, int32_t opacity) {
    recomp::call(set_text_colour, rdram, ctx, r, g, b, a, opacity);
}
void text(uint8_t* rdram, recomp_context* ctx, int32_t x, int32_t y, uint32_t string, int32_t align) {
    recomp::call(draw_text, rdram, ctx, menu_dlist, x, y, string, align);
}
void images(uint8_t* rdram, recomp_context* ctx, uint32_t list, int32_t x, int32_t y, uint32_t alpha = 255) {
    recomp::call(texrect_draw, rdram, ctx, menu_dlist, list, x, y, 255, 255, 255, alpha);
}
// Coordinates are measured from the screen centre with y upward, unlike texts and images, which
// count from the top left. The position stays in the shared element record, so place an element
// right before rendering it.
void place_element(uint8_t* rdram, int32_t n, float x, float y) {
    recomp::write_f32(rdram, element(rdram, n) + image::x, x);
    recomp::write_f32(rdram, element(rdram, n) + image::y, y);
}
void render_element(uint8_t* rdram, recomp_context* ctx, int32_t n) {
    recomp::call(menu_element_render, rdram, ctx, n);
}

void menu_view(uint8_t* rdram, recomp_context* ctx) {
    recomp::call(camDisableUserView, rdram, ctx, 0, 1);
    recomp::call(menu_camera_centre, rdram, ctx);
    recomp::call(mtx_ortho, rdram, ctx, menu_dlist, menu_matrix);
}

// One easing step of a scroll axis toward its target.
float ease(float x, float target, double k) {
    // With x 0, target 320 and k 0.1 one step gives 32, the next 60.8: the step shrinks with the
    // distance left. The sum is formed in double and rounded to float once per step.
    return static_cast<float>(k * static_cast<double>(target - x) + static_cast<double>(x));
}

// The 2-bit trophy field of a world is 3 once its trophy race is won.
bool trophy_won(uint8_t* rdram, recomp_context* ctx, int32_t w) {
    // World 2 sits in bits 4 and 5, so a field of 0x30 shifted right by 4 gives 3, which counts as
    // won. The values 0 to 2 do not.
    const uint32_t field = recomp::read_u16(rdram, settings(rdram, ctx) + st::trophies);
    return (static_cast<uint32_t>(mips::srl32(static_cast<int32_t>(field), static_cast<uint32_t>(2 * w))) & 3) == 3;
}

uint32_t name_of(uint8_t* rdram, recomp_context* ctx, int32_t level) {
    return recomp::call<uint32_t>(level_name, rdram, ctx, level);
}
// A world has no name of its own here: its id is turned into a level id and that level's name is
// used.
uint32_t world_name(uint8_t* rdram, recomp_context* ctx, int32_t world) {
    return name_of(rdram, ctx, recomp::call<int32_t>(level_world_id, rdram, ctx, world));
}

// Fills one tile record from grid row r and column k. Text pointers, position, fade and arrows are
// all settled here, so the drawing loop needs only the record.
void fill_tile(uint8_t* rdram, recomp_context* ctx, uint32_t at, int32_t r, int32_t k, int32_t bottom) {
    const int32_t height = screen_height(rdram);
    // The caller asks for neighbours of the scroll position, which may lie off the grid. Kind 0
    // makes the drawing loop skip the record, and its other fields keep their old contents.
    if (r < 0 || r > bottom || k < 0 || k >= columns) {
        recomp::write_u8(rdram, at + tile::kind, 0);
        return;
    }
    uint8_t kind = 1;
    // Grid rows count from 0 and worlds from 1, so row 0 shows the name of world 1.
    recomp::write_u32(rdram, at + tile::world, world_name(rdram, ctx, r + 1));
    const int32_t cell = grid_cell(rdram, r, k);
    if (cell == no_level) {
        recomp::write_u32(rdram, at + tile::track, trackmenu_empty_name);
    } else {
        recomp::write_u32(rdram, at + tile::track, name_of(rdram, ctx, cell));
        // A trophy cell is done when the world's trophy race is won, which is kept in the
        // settings' trophy field. The other columns use the won bit of the level's own status.
        // Kind 2 selects the second panel list.
        const bool done =
            k == trophy_column ? trophy_won(rdram, ctx, r) : (course_status(rdram, ctx, cell) & status_won) != 0;
        kind = done ? 2 : 1;
    }
    recomp::write_u8(rdram, at + tile::kind, kind);
    const float sx = recomp::read_f32(rdram, trackmenu_scroll_x);
    const float sy = recomp::read_f32(rdram, trackmenu_scroll_y);
    // Rows run toward negative y. With a height of 240 and the scroll at (640, -240), the tile in
    // row 1, column 2 lands at (0, 0), the screen centre, and the one in row 2 at y -240, below
    // it.
    recomp::write_s16(rdram, at + tile::x, static_cast<int16_t>(do_trunc_w_s(static_cast<float>(k * tile_width) - sx)));
    recomp::write_s16(rdram, at + tile::y, static_cast<int16_t>(do_trunc_w_s(static_cast<float>(-(r * height)) - sy)));
    uint8_t opacity = 255;
    uint8_t flags = 0;
    // Only the tile that holds the preview fades its panel. The panel lies over the preview, so
    // opacity 0 reveals the track and 255 hides it.
    if (k == s32(rdram, trackmenu_shown_column) && r == s32(rdram, trackmenu_shown_row)) {
        flags = tile::shown;
        // Fade 31 gives 248. From 32 on the value stays at 255, because 32 * 8 = 256 would wrap to
        // 0 in a byte and uncover the preview.
        if (const int32_t fade = s32(rdram, menu_aux); fade < 32) {
            opacity = static_cast<uint8_t>(fade * 8);
        }
    }
    // Arrows appear only while no transition runs. Each bit says that the grid goes on in that
    // direction.
    if (s32(rdram, menu_choice_timer) == 0) {
        flags |= r > 0 ? 1 : 0;
        flags |= k < extra_column ? 2 : 0;
        flags |= r < bottom ? 4 : 0;
        flags |= k > 0 ? 8 : 0;
        // The two exceptions close the ways into row 4 of the extra column: no right arrow from
        // the trophy cell beside it, and no down arrow from the cell above it.
        if (k == trophy_column && r == 4) {
            flags &= ~2;
        }
        if (k == extra_column && r == 3) {
            flags &= ~4;
        }
    }
    recomp::write_u8(rdram, at + tile::opacity, opacity);
    recomp::write_u8(rdram, at + tile::flags, flags);
    recomp::write_u8(rdram, at + tile::frame, static_cast<uint8_t>(frame_element(k)));
}

// True when two players on a race course have reached the racer count step. The count box then
// takes the place of the badges and vehicle rows, and confirming moves one option further.
bool racer_mode(const uint8_t* rdram) {
    return players(rdram) == 2 && race_column(rdram) && s32(rdram, menu_option_count) >= 2;
}

// A button box around a text, as the menus' button frames build it.
void button_box(uint8_t* rdram, recomp_context* ctx, uint32_t layout, int32_t width, uint32_t colour) {
    const auto field = [&](uint32_t at) { return int32_t{recomp::read_s16(rdram, layout + at)}; };
    recomp::call(func_80080580, rdram, ctx, menu_dlist, -width / 2, 120 - field(0x00), width, field(0x04), field(0x0A),
                 field(0x08), colour, recomp::read_u32(rdram, trackmenu_button_texture));
    recomp::call(menu_geometry_end, rdram, ctx);
}

// Measured in font 0, so the texts must be drawn in font 0 as well, or the box would not match
// them.
int32_t text_width(uint8_t* rdram, recomp_context* ctx, int32_t n) {
    return recomp::call<int32_t>(get_text_width, rdram, ctx, game::menus::menu_text(rdram, n), 0, 0);
}

void adventure_box(uint8_t* rdram, recomp_context* ctx, int32_t alpha, int32_t p) {
    const uint32_t layout = trackmenu_adventure_layout;
    const int32_t w0 = text_width(rdram, ctx, adventure_texts[0]);
    const int32_t w1 = text_width(rdram, ctx, adventure_texts[1]);
    // The box is sized for the wider of the two texts, so it does not change when the choice
    // moves.
    const int32_t w = w0 > w1 ? w0 : w1;
    const int32_t lw = recomp::read_s16(rdram, layout + 0x06);
    button_box(rdram, ctx, layout, lw > w ? lw : w + 12, 0xB0E0C000u + static_cast<uint32_t>(alpha));
    recomp::call(set_text_font, rdram, ctx, 0);
    // One line of the box is 16 below the other. The PAL shift moves both by the same amount.
    const int32_t y0 = recomp::read_s16(rdram, layout + 0x0E) + recomp::read_s16(rdram, layout + 0x02) + pal(rdram) + 1;
    for (int32_t i = 0; i < 2; ++i) {
        const uint32_t string = game::menus::menu_text(rdram, adventure_texts[i]);
        const int32_t y = y0 + 16 * i;
        // The shadow goes first, at half opacity and 2 units right of and below the text, so that
        // the white text covers it.
        text_colour(rdram, ctx, 0, 0, 0, 255, alpha / 2);
        text(rdram, ctx, 161, y, string, align_centre);
        // The pulse goes to the chosen line alone. The other gets 0 and stays plain white.
        const uint32_t q = i == s32(rdram, trackmenu_adventure_choice) ? static_cast<uint32_t>(p) : 0;
        text_colour(rdram, ctx, 255, 255, 255, q, alpha);
        text(rdram, ctx, 159, y - 2, string, align_centre);
    }
}

void racer_count_box(uint8_t* rdram, recomp_context* ctx, int32_t p) {
    const uint32_t layout = trackmenu_racer_layout;
    const auto field = [&](uint32_t at) { return int32_t{recomp::read_s16(rdram, layout + at)}; };
    const int32_t w = text_width(rdram, ctx, racer_text);
    const int32_t lw = field(0x06);
    // Keeps at least 12 units of spare width around the text: with a layout width of 100, a text
    // of 80 leaves the box at 100, while one of 95 widens it to 107.
    button_box(rdram, ctx, layout, w > lw - 12 ? w + 12 : lw, 0xB0E0C0FF);
    recomp::call(set_text_font, rdram, ctx, 0);
    const uint32_t string = game::menus::menu_text(rdram, racer_text);
    const int32_t x = field(0x00) + field(0x0C);
    const int32_t y = field(0x02) + field(0x0E) + pal(rdram);
    text_colour(rdram, ctx, 0, 0, 0, 255, 128);
    text(rdram, ctx, x + 1, y + 1, string, align_centre);
    text_colour(rdram, ctx, 255, 255, 255, 0, 255);
    text(rdram, ctx, x - 1, y - 1, string, align_centre);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 1);
    recomp::call(sprite_opaque, rdram, ctx, 0);
    const int32_t chosen = s32(rdram, racer_count_option);
    // Red is left alone, so lowering green and blue together turns the element from white toward
    // red.
    const auto tint = [&](uint8_t value) {
        recomp::write_u8(rdram, menu_tint_g, value);
        recomp::write_u8(rdram, menu_tint_b, value);
    };
    for (int32_t i = 0; i < 3; ++i) {
        const uint32_t offset = 4 * static_cast<uint32_t>(i);
        // The layout counts from the top left and elements from the centre: a layout point of
        // (200, 150) becomes (40, -30).
        place_element(rdram, 0, static_cast<float>(field(0x00) + field(0x10 + offset) - 160),
                      static_cast<float>(120 - field(0x02) - field(0x12 + offset)));
        // One element serves all three choices, with its frame changed before each render: 2, 4
        // and 6.
        recomp::write_s16(rdram, element(rdram, 0) + image::frame, static_cast<int16_t>(2 * (i + 1)));
        if (i == chosen) {
            // The chosen one pulses while the count is being picked and turns solid red once the
            // option has moved on to 3.
            tint(s32(rdram, menu_option_count) < 3 ? static_cast<uint8_t>(255 - p) : 0);
        }
        render_element(rdram, ctx, 0);
        // The tint is global, so it goes back to white after each render; otherwise the next
        // choice and later elements would be coloured too.
        tint(255);
    }
    // Both sprite settings go back to the values that the rest of the menu's drawing expects.
    recomp::call(sprite_opaque, rdram, ctx, 1);
    recomp::call(cam_set_sprite_anim_mode, rdram, ctx, 0);
}

// Block of n players in the per-player position tables.
uint32_t player_block(int32_t n) { return static_cast<uint32_t>(n * (n - 1) / 2); }

// Each vehicle has three list pointers: offset 0 is the compact image, 4 the row image when chosen
// and 8 the row image when not chosen.
uint32_t vehicle_list(const uint8_t* rdram, int32_t v, uint32_t which) {
    return recomp::read_u32(rdram, trackmenu_vehicle_images + 12 * static_cast<uint32_t>(v) + which);
}

// Draws the choices of the set-up screen. One player steps through vehicle and then time trial, so
// only the current step's rows show; with more players the vehicle rows stay up until the racer
// count box replaces them.
void option_rows(uint8_t* rdram, recomp_context* ctx, int32_t level, uint32_t allowed, int32_t p) {
    const int32_t n = players(rdram);
    const int32_t option = s32(rdram, menu_option_count);
    const int32_t y0 = pal(rdram);
    // Set by trackmenu_setup_render just before the call, so the badges fade together with the
    // texts.
    const int32_t alpha = s32(rdram, menu_text_alpha);
    const bool racers = racer_mode(rdram);
    if (n == 1) {
        recomp::call(set_current_dialogue_box_coords, rdram, ctx, box, 134, y0 + 112, 186, y0 + 137);
        recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, box);
        if (option < 1) {
            images(rdram, ctx, trackmenu_setup_box_images, 136, y0 + 114);
            images(rdram, ctx, trackmenu_setup_box_images + 0x10, 136, y0 + 114);
        } else {
            const int32_t value = s32(rdram, trackmenu_time_trial);
            for (int32_t v = 0; v < 2; ++v) {
                const uint32_t entry = trackmenu_tt_images + 12 * static_cast<uint32_t>(v);
                // The same three-pointer layout as the vehicles: the row equal to the current
                // setting takes the image at offset 4, the other the one at 8.
                images(rdram, ctx, recomp::read_u32(rdram, entry + (v == value ? 4u : 8u)), 104, y0 + 151 + 24 * v);
            }
        }
    }
    if (!racers) {
        for (int32_t i = 0; i < n; ++i) {
            // Badge places are x and y pairs of 4 bytes. For three players the block starts at
            // entry 3, so player index 2 reads entry 5.
            const uint32_t at = trackmenu_badge_places + 4 * (player_block(n) + static_cast<uint32_t>(i));
            const int32_t bx = recomp::read_s16(rdram, at), by = recomp::read_s16(rdram, at + 2);
            // The pulsing box marks a player who still has to choose: the single player during the
            // vehicle step, or in a group each one whose vehicle is not locked yet. It is drawn
            // before the badge so that it lies behind it.
            if ((n == 1 && option == 0) ||
                (n > 1 && recomp::read_u8(rdram, menu_vehicle_locked + static_cast<uint32_t>(i)) == 0)) {
                recomp::call(set_current_dialogue_box_coords, rdram, ctx, box, bx - 2, by + y0 - 2, bx + 50,
                             by + y0 + 23);
                recomp::call(render_dialogue_box, rdram, ctx, menu_dlist, 0, 0, box);
            }
            recomp::call(texrect_draw, rdram, ctx, menu_dlist,
                         recomp::read_u32(rdram, trackmenu_badges + 4 * static_cast<uint32_t>(i)), bx, by + y0, 255,
                         255, 255, alpha);
        }
        if (n > 1 || option == 0) {
            // Until the course is won, the vehicles not chosen are drawn at half opacity;
            // afterwards all rows are at full strength.
            const bool faded = (course_status(rdram, ctx, level) & status_won) == 0;
            int32_t y = y0 + 139;
            for (int32_t v = 0; v < 3; ++v) {
                // A vehicle that is not allowed takes no row, since y moves on only after a drawn
                // one. Mask 5 puts the car at y0 + 139 and the plane at y0 + 163, with no gap
                // between them.
                if ((allowed & (1u << v)) == 0) {
                    continue;
                }
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t x = recomp::read_s16(rdram, trackmenu_vehicle_columns +
                                                                  2 * (player_block(n) + static_cast<uint32_t>(i)));
                    const bool chosen = recomp::read_s8(rdram, menu_player_vehicle + static_cast<uint32_t>(i)) == v;
                    // There is one image per player and vehicle, so each player's column shows
                    // that player's own choice.
                    images(rdram, ctx, vehicle_list(rdram, v, chosen ? 4 : 8), x, y, !chosen && faded ? 128 : 255);
                }
                y += 24;
            }
        }
    }
    const auto compact = [&](int32_t player, int32_t x) {
        const int32_t v = recomp::read_s8(rdram, menu_player_vehicle + static_cast<uint32_t>(player));
        images(rdram, ctx, vehicle_list(rdram, v, 0), x, y0 + (v == 2 ? 141 : 139));
    };
    if (n == 1) {
        compact(0, 149);
        if (option != 0) {
            images(rdram, ctx,
                   recomp::read_u32(rdram,
                                    trackmenu_tt_images + 12 * static_cast<uint32_t>(s32(rdram, trackmenu_time_trial))),
                   149, y0 + 139);
        }
    } else if (n == 2 && !racers) {
        compact(0, 79);
        compact(1, 176);
    }
    if (racers) {
        racer_count_box(rdram, ctx, p);
    }
    if (n < 3 && !racers) {
        if (n == 1) {
            // The same element record is rendered twice, once on each side of the centre, so it
            // has to be placed again between the two calls.
            place_element(rdram, 7, -48.0f, -52.0f);
            render_element(rdram, ctx, 7);
            place_element(rdram, 7, 48.0f, -52.0f);
            render_element(rdram, ctx, 7);
        } else {
            recomp::write_f32(rdram, element(rdram, 7) + image::y, -52.0f);
            render_element(rdram, ctx, 7);
        }
    }
}

} // namespace

namespace game::menus::track {

void draw_records(uint8_t* rdram, recomp_context* ctx, int32_t level, int32_t vehicle, int32_t y0, int32_t opacity) {
    const uint32_t set = settings(rdram, ctx);
    // Each record field is a row of pointers, one per vehicle, to an array of 16-bit values, one
    // per level. Level and vehicle index these directly, so the level must be a real one, not -1.
    const auto record = [&](uint32_t field) {
        const uint32_t array = recomp::read_u32(rdram, set + field + 4 * static_cast<uint32_t>(vehicle));
        return uint32_t{recomp::read_u16(rdram, array + 2 * static_cast<uint32_t>(level))};
    };
    recomp::call(set_text_font, rdram, ctx, 0);
    text_colour(rdram, ctx, 255, 64, 64, 96, opacity);
    text(rdram, ctx, 56, y0 + 72, game::menus::menu_text(rdram, record_texts[0]), align_left);
    text(rdram, ctx, 56, y0 + 92, game::menus::menu_text(rdram, record_texts[1]), align_left);
    text_colour(rdram, ctx, 255, 128, 255, 96, opacity);
    // The unpacking routine writes through a game address, so the buffer has to lie in the game's
    // stack rather than in a host variable.
    const recomp::StackFrame locals(ctx, 8);
    const uint32_t initials = locals.address(0);
    // The initials are packed into one 16-bit value and unpacked to 3 characters. Both rows share
    // the buffer, so the course initials are drawn before the lap initials overwrite it.
    recomp::call(filename_decompress, rdram, ctx, record(st::course_first), initials, 3);
    text(rdram, ctx, 250, y0 + 72, initials, align_centre);
    recomp::call(filename_decompress, rdram, ctx, record(st::best_lap_first), initials, 3);
    text(rdram, ctx, 250, y0 + 92, initials, align_centre);
    recomp::call(menu_timestamp_render, rdram, ctx, record(st::course_second), 22, 53, 128, 255, 255, 0);
    recomp::call(menu_timestamp_render, rdram, ctx, record(st::best_lap_second), 22, 33, 255, 192, 255, 0);
}

} // namespace game::menus::track

// (display-list cursor address, matrix cursor address) -> 0 when drawn, 1 past the last
// band. The bands of the backdrop table from the band at the screen's top down, each a
// textured strip of 320 x the band height.
RECOMP_FUNC void func_8008F618(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8008F618", game::vram::func_8008F618);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    recomp::call(camDisableUserView, rdram, ctx, 0, 1);
    recomp::call(camera_init_tracks_menu, rdram, ctx, dl, mtx);
    recomp::call(mtx_ortho, rdram, ctx, dl, mtx);
    recomp::call(rendermode_reset, rdram, ctx, dl);
    append(rdram, dl, pipe_sync, 0);
    const int32_t sx = do_trunc_w_s(recomp::read_f32(rdram, trackmenu_scroll_x));
    // The scroll y falls as the view moves down, so it is negated to give a distance from the top
    // of the grid.
    const int32_t sy = do_trunc_w_s(-recomp::read_f32(rdram, trackmenu_scroll_y));
    // A screen is 8 bands high. With a height of 240 a band is 30, and a scroll of 250 units down
    // starts in band 8.
    const int32_t bh = mips::sra32(screen_height(rdram), 3);
    const int32_t band = mips::div32(sy, bh).quotient;
    // Past the last band there is nothing to draw, and this return also guarantees that the search
    // below finds a stopping entry.
    if (band >= last_band) {
        set_result(ctx, 1);
        return;
    }
    append(rdram, dl, 0xFA000000, 0xFFFFFFFF);
    append(rdram, dl, 0xFB000000, 0xFFFFFF00);
    const int32_t hh = half_height(rdram);
    // Top edge of the first strip, measured from the centre. For 250 units down, 250 - 240 + 120 =
    // 130, so the first 10 units of the band lie above the screen's top at 120.
    int32_t y = sy - bh * band + hh;
    // Two sets of vertices and triangles are used in turn, so that the set still being read for
    // the previous frame is not overwritten. func_8008FF1C flips the index after drawing the
    // tiles.
    const uint32_t index = recomp::read_u32(rdram, trackmenu_buffer_index) & 1;
    uint32_t vertices = recomp::read_u32(rdram, trackmenu_bg_vertices + 4 * index);
    uint32_t triangles = recomp::read_u32(rdram, trackmenu_bg_triangles + 4 * index);
    // Every entry is 5 bytes, also one whose slot has no texture: that is the table's
    // layout and the step of the start search.
    uint32_t entry = trackmenu_band_table;
    // The table is sorted by band, so the first entry not below the wanted band is the first layer
    // of the topmost visible strip.
    while (recomp::read_u8(rdram, entry) < band) {
        entry += band_entry;
    }
    int32_t s = 0, t = 0;
    for (int32_t drawn = 0; drawn < band_entries && recomp::read_u8(rdram, entry) < last_band; ++drawn) {
        const uint32_t slot = recomp::read_u8(rdram, entry + 1);
        const uint8_t top = recomp::read_u8(rdram, entry + 2);
        const uint8_t bottom = recomp::read_u8(rdram, entry + 3);
        const uint32_t tex = slot < backdrop_slots ? recomp::read_u32(rdram, world_backdrop_textures + 4 * slot) : 0;
        // Only height and alpha change per frame. Vertices 0 and 1 are the top edge and 2 and 3
        // the bottom one; the other vertex fields keep what the buffer already holds.
        for (uint32_t v = 0; v < 4; ++v) {
            const uint32_t at = vertices + 10 * v;
            recomp::write_s16(rdram, at + 2, static_cast<int16_t>(v < 2 ? y : y - bh));
            recomp::write_u8(rdram, at + 9, v < 2 ? top : bottom);
        }
        if (tex != 0) {
            const int32_t w = recomp::read_u8(rdram, tex + th::width);
            // Texture coordinates have 5 fraction bits, hence the 32. The mask wraps the scroll to
            // one texture width, which must be a power of two, and keeps the result within 16
            // bits: scroll 1000 at width 64 becomes 40, plus an entry offset of 8 gives 48 * 32 =
            // 1536.
            s = (recomp::read_u8(rdram, entry + 4) + (sx & (w - 1))) * 32;
            t = recomp::read_u8(rdram, tex + th::height) * 32;
        }
        // 0x2800 is 320 * 32, so the strip shows one texel per unit across its 320 units. The two
        // triangles share the edge from bottom left to top right.
        const int32_t uv[2][3][2] = {{{s, 0}, {s, t}, {s + 0x2800, 0}}, {{s + 0x2800, 0}, {s, t}, {s + 0x2800, t}}};
        for (uint32_t k = 0; k < 2; ++k) {
            for (uint32_t c = 0; c < 3; ++c) {
                recomp::write_s16(rdram, triangles + 16 * k + 4 + 4 * c, static_cast<int16_t>(uv[k][c][0]));
                recomp::write_s16(rdram, triangles + 16 * k + 6 + 4 * c, static_cast<int16_t>(uv[k][c][1]));
            }
        }
        // The sum is 510 only when both edges have alpha 255. Any other pair needs the translucent
        // mode for its fade to show.
        recomp::call(material_set, rdram, ctx, dl, tex, top + bottom == 510 ? 0u : translucent_band, 0);
        // The display list takes physical addresses, so the exclusive or clears the top bit of the
        // cached-segment address. The triangle command below does the same and sets its low bit
        // only when there is a texture.
        append(rdram, dl, 0x04000050u | ((0x18u | (vertices & 6)) << 16), vertices ^ 0x80000000u);
        append(rdram, dl, 0x05000020u | ((0x10u | (tex != 0 ? 1u : 0u)) << 16), triangles ^ 0x80000000u);
        vertices += 40;
        triangles += 32;
        const uint32_t next = entry + band_entry;
        // Entries with the same band number are layers on one strip, so y moves only when the
        // number changes. For bands 8, 8, 9 the first two share a place and the third lies one
        // band lower. The move is always a single band, so the table must not leave out a number.
        if (recomp::read_u8(rdram, next) != recomp::read_u8(rdram, entry)) {
            y -= bh;
        }
        entry = next;
        // The next strip's top edge is already below the screen, so nothing further down can be
        // seen.
        if (y < -hh) {
            break;
        }
    }
    recomp::call(camEnableUserView, rdram, ctx, 0, 1);
    set_result(ctx, 0);
}

// (update rate): the grid scroll eases toward its target, the cursor's level loads in
// the background once the preview has faded, and the preview window follows its tile.
RECOMP_FUNC void trackmenu_track_view(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_track_view", game::vram::trackmenu_track_view);
    const int32_t rate = arg<int32_t>(ctx, 0);
    recomp::call(bgload_tick, rdram, ctx);
    float x = recomp::read_f32(rdram, trackmenu_scroll_x);
    float y = recomp::read_f32(rdram, trackmenu_scroll_y);
    const float tx = recomp::read_f32(rdram, trackmenu_target_x);
    const float ty = recomp::read_f32(rdram, trackmenu_target_y);
    // One easing step per update, so the scroll speed does not depend on the frame rate.
    for (int32_t i = 0; i < rate; ++i) {
        // The first rate mod 4 steps take one factor and the rest the other: at rate 5 one step
        // uses the first and four use the second, at rate 4 all use the second.
        const double k = recomp::read_f64(rdram, i < (rate & 3) ? trackmenu_ease_first : trackmenu_ease_rest);
        x = ease(x, tx, k);
        y = ease(y, ty, k);
    }
    recomp::write_f32(rdram, trackmenu_scroll_x, x);
    recomp::write_f32(rdram, trackmenu_scroll_y, y);
    // At 32 the panel covers the preview completely, so the level behind it can be replaced
    // unseen. A load still running has to finish before another starts.
    if (s32(rdram, menu_aux) == 32 && recomp::call<int32_t>(bgload_active, rdram, ctx) == 0) {
        const int32_t level = s32(rdram, menu_chosen_level);
        // The window's cell is stored apart from the cursor, so the preview stays on its old tile
        // until the new level is taken on.
        const auto show_cursor = [&] {
            put(rdram, trackmenu_shown_column, column(rdram));
            put(rdram, trackmenu_shown_row, row(rdram));
        };
        // The cursor is back on the level already loaded, so the window only has to move to its
        // cell and no load is needed.
        if (level == s32(rdram, trackmenu_preview_level)) {
            show_cursor();
        } else if (level != no_level && recomp::call<int32_t>(bgload_start, rdram, ctx, level, 1) != 0) {
            put(rdram, trackmenu_preview_level, level);
            show_cursor();
            recomp::call(set_level_default_vehicle, rdram, ctx,
                         recomp::call<int32_t>(leveltable_vehicle_default, rdram, ctx, level));
        }
    }
    const int32_t height = screen_height(rdram);
    const int32_t hh = half_height(rdram);
    // Left edge of a window 160 wide, centred on its tile: column 2 at scroll 640 gives 80, so the
    // window spans 80 to 240.
    const int32_t x1 =
        do_trunc_w_s(static_cast<float>(s32(rdram, trackmenu_shown_column) * tile_width) - x + 160.0f - 80.0f);
    // The window is half a screen high. For row 1 at scroll y -240 and height 240 the top is 120 -
    // 0 - 60 = 60 and the bottom 180.
    const int32_t y1 =
        do_trunc_w_s(static_cast<float>(hh) - (static_cast<float>(-(height * s32(rdram, trackmenu_shown_row))) - y) -
                     static_cast<float>(mips::sra32(height, 2)));
    recomp::call(viewport_menu_set, rdram, ctx, 0, x1, y1, x1 + 160, y1 + hh);
    recomp::call(camEnableUserView, rdram, ctx, 0, 0);
}

// (update rate, not used): the tiles within one row and one column of the scroll
// position, drawn while no transition has gone far.
RECOMP_FUNC void func_8008FF1C(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("func_8008FF1C", game::vram::func_8008FF1C);
    const int32_t timer = s32(rdram, menu_choice_timer);
    if (timer < -drawn_within || timer > drawn_within) {
        return;
    }
    // Row 4 belongs to the grid only when its first cell holds a level; otherwise the last row is
    // 3, and row 4 gets neither tiles nor a down arrow leading to it.
    const int32_t bottom = grid_cell(rdram, 4, 0) != no_level ? 4 : 3;
    // Truncation gives the cell at or before the scroll position: x 480 gives column 1, so columns
    // 0 to 2 are filled, which covers both tiles in view halfway between them.
    const int32_t c0 = do_trunc_w_s(recomp::read_f32(rdram, trackmenu_scroll_x) / 320.0f);
    const int32_t r0 =
        do_trunc_w_s(recomp::read_f32(rdram, trackmenu_scroll_y) / static_cast<float>(-screen_height(rdram)));
    uint32_t at = trackmenu_tiles;
    for (int32_t r = r0 - 1; r <= r0 + 1; ++r) {
        for (int32_t k = c0 - 1; k <= c0 + 1; ++k, at += tile_size) {
            fill_tile(rdram, ctx, at, r, k, bottom);
        }
    }
    menu_view(rdram, ctx);
    recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
    append(rdram, menu_dlist, pipe_sync, 0);
    // Tiles of one world follow each other in the records. Clearing the last name here makes
    // trackmenu_render_2D draw each world's name once per frame, with the first visible tile of
    // its row.
    recomp::write_u32(rdram, trackmenu_last_world_name, 0);
    for (uint32_t n = 0; n < 9; ++n) {
        const uint32_t t = trackmenu_tiles + tile_size * n;
        const uint8_t kind = recomp::read_u8(rdram, t + tile::kind);
        if (kind != 1 && kind != 2) {
            continue;
        }
        const uint8_t flags = recomp::read_u8(rdram, t + tile::flags);
        recomp::call(trackmenu_render_2D, rdram, ctx, int32_t{recomp::read_s16(rdram, t + tile::x)},
                     int32_t{recomp::read_s16(rdram, t + tile::y)}, recomp::read_u32(rdram, t + tile::world),
                     recomp::read_u32(rdram, t + tile::track), uint32_t{recomp::read_u8(rdram, t + tile::opacity)},
                     uint32_t{recomp::read_u8(rdram, t + tile::frame)}, (flags & tile::shown) != 0 ? 1u : 0u,
                     trackmenu_tile_frames + (kind == 2 ? 0x20u : 0u), uint32_t{flags & 0x0Fu});
    }
    // Flips 0 and 1 so that the backdrop builds its next strips in the other buffer.
    put(rdram, trackmenu_buffer_index, 1 - s32(rdram, trackmenu_buffer_index));
}

// (x, y, world name, track name; opacity, frame element, preview flag, panel list, arrow
// bits on the stack)
RECOMP_FUNC void trackmenu_render_2D(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_render_2D", game::vram::trackmenu_render_2D);
    const int32_t x = arg<int32_t>(ctx, 0);
    const int32_t y = arg<int32_t>(ctx, 1);
    const uint32_t world = arg<uint32_t>(ctx, 2);
    const uint32_t track = arg<uint32_t>(ctx, 3);
    const int32_t opacity = stack_arg<int32_t>(rdram, ctx, 4);
    const int32_t frame = stack_arg<int32_t>(rdram, ctx, 5);
    const bool shown = stack_arg<int32_t>(rdram, ctx, 6) != 0;
    const uint32_t panel = stack_arg<uint32_t>(rdram, ctx, 7);
    const uint32_t arrows = stack_arg<uint32_t>(rdram, ctx, 8);
    const int32_t height = screen_height(rdram);
    // Tile positions count from the centre with y upward; texts and panels need the top left with
    // y downward.
    const int32_t cx = x + 160;
    const int32_t cy = half_height(rdram) - y;
    const int32_t p = pal(rdram);
    recomp::call(set_text_font, rdram, ctx, 2);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    int32_t a = 255;
    if (const int32_t timer = s32(rdram, menu_choice_timer); timer > 0) {
        // Texts fade out as a track is chosen: timer 10 gives 95, and from 16 on the value is held
        // at 0, since it would turn negative.
        a = 255 - 16 * timer < 0 ? 0 : 255 - 16 * timer;
    }
    // Names are compared by address, not by their characters. The name is drawn at a fixed x of
    // 160, so it stays centred while the columns slide by.
    if (world != recomp::read_u32(rdram, trackmenu_last_world_name)) {
        // World 3's name alone is drawn with kerning on; it is switched off again below so that
        // other texts are not affected.
        if (world == world_name(rdram, ctx, 3)) {
            recomp::call(set_kerning, rdram, ctx, 1);
        }
        text_colour(rdram, ctx, 0, 0, 0, 255, a / 2);
        text(rdram, ctx, 161, cy - p - 85, world, align_centre);
        text_colour(rdram, ctx, 255, 255, 255, 0, a);
        text(rdram, ctx, 160, cy - p - 88, world, align_centre);
        recomp::write_u32(rdram, trackmenu_last_world_name, world);
        recomp::call(set_kerning, rdram, ctx, 0);
    }
    text_colour(rdram, ctx, 255, 255, 255, 0, a);
    text(rdram, ctx, cx, cy + p + 88, track, align_centre);
    // Skips a panel that is fully faded or lies wholly above or below the screen.
    if (opacity >= 1 && cy - height / 4 < height && cy + height / 4 > 0) {
        // The panel is 128 by 96 at scale 1, so 1.25 makes it 160 by 120, the size of the preview
        // window on a 240-line screen.
        float scale_x = 1.25f;
        float scale_y = game::menus::pal_console(rdram)
                            ? static_cast<float>(1.25 * recomp::read_f64(rdram, trackmenu_pal_frame_factor))
                            : 1.25f;
        int32_t left = cx - 80, right = cx + 80;
        if (shown) {
            // The panel over the preview takes its size from the viewport itself, so that it
            // covers the picture exactly. The four coordinates come back through game memory, in
            // the order left, top, right, bottom.
            const recomp::StackFrame locals(ctx, 16);
            recomp::call(copy_viewport_frame_size_to_coords, rdram, ctx, 0, locals.address(0), locals.address(4),
                         locals.address(8), locals.address(12));
            left = s32(rdram, locals.address(0));
            right = s32(rdram, locals.address(8));
            scale_x = static_cast<float>(right - left) / 128.0f;
            scale_y = static_cast<float>(s32(rdram, locals.address(12)) - s32(rdram, locals.address(4))) / 96.0f;
        }
        const uint32_t colour = 0xFFFFFF00u | static_cast<uint32_t>(opacity & 0xFF);
        // Each half is drawn only when its part of the panel reaches the screen: the left one
        // spans left to cx, the right one cx to right.
        if (left < 320 && cx > 0) {
            recomp::call(texrect_draw_scaled, rdram, ctx, menu_dlist, panel, static_cast<float>(cx),
                         static_cast<float>(cy), scale_x, scale_y, colour, mirrored);
        }
        if (cx < 320 && right > 0) {
            recomp::call(texrect_draw_scaled, rdram, ctx, menu_dlist, panel, static_cast<float>(cx),
                         static_cast<float>(cy), scale_x, scale_y, colour, 0u);
        }
        recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
    }
    place_element(rdram, frame, static_cast<float>(x), static_cast<float>(y));
    game::menus::render_with_pal_scale(rdram, ctx, trackmenu_pal_model_scale, frame);
    // The PAL offsets follow the first set: four arrows of 4 bytes each, 0x10 in all.
    const uint32_t offsets = trackmenu_arrow_offsets + (game::menus::pal_console(rdram) ? 0x10u : 0u);
    for (uint32_t i = 0; i < 4; ++i) {
        if ((arrows & (1u << i)) == 0) {
            continue;
        }
        const uint32_t list = recomp::read_u32(rdram, trackmenu_arrow_lists + 4 * i);
        const int32_t ax = cx + recomp::read_s16(rdram, offsets + 4 * i);
        const int32_t ay = cy + recomp::read_s16(rdram, offsets + 4 * i + 2);
        // A half-opaque black copy, 2 units right and down, forms the shadow and has to be drawn
        // before the white arrow.
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, list, ax + 1, ay + 1, 0, 0, 0, 128);
        recomp::call(texrect_draw, rdram, ctx, menu_dlist, list, ax - 1, ay - 1, 255, 255, 255, 255);
    }
    recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
}

// (update rate, not used): the set-up screen over the zoomed preview.
RECOMP_FUNC void trackmenu_setup_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("trackmenu_setup_render", game::vram::trackmenu_setup_render);
    menu_view(rdram, ctx);
    const int32_t timer = s32(rdram, menu_choice_timer);
    const int32_t k = column(rdram);
    // The frame is drawn before the range check below, so it stays visible through the whole zoom,
    // even while the texts are not. It follows the preview's column rather than the cursor's.
    if (timer < 0) {
        const int32_t n = frame_element(s32(rdram, trackmenu_shown_column));
        place_element(rdram, n, 0.0f, 0.0f);
        game::menus::render_with_pal_scale(rdram, ctx, trackmenu_pal_setup_scale, n);
    }
    if (timer < -drawn_within || timer > 30) {
        return;
    }
    int32_t alpha = 255;
    if (timer < 0) {
        // Fades the screen in as the timer rises to 0: -10 gives 95, and at -16 or below the value
        // is held at 0.
        alpha = 255 + 16 * timer < 0 ? 0 : 255 + 16 * timer;
    }
    // Shared with option_rows, which reads it back. It is stored only after the early return, so
    // each path that changes it also reaches the reset at the end.
    put(rdram, menu_text_alpha, alpha);
    const int32_t level = s32(rdram, menu_chosen_level);
    const uint32_t allowed = allowed_vehicles(rdram, ctx, level);
    const int32_t y0 = pal(rdram);
    recomp::call(set_text_font, rdram, ctx, 2);
    text_colour(rdram, ctx, 192, 192, 255, 0, alpha);
    recomp::call(set_text_background_colour, rdram, ctx, 0, 0, 0, 0);
    text(rdram, ctx, -0x8000, 43, name_of(rdram, ctx, level), align_centre);
    const int32_t p = game::menus::highlight_pulse(rdram);
    // Sets the colour of the boxes that option_rows draws, so it has to come first. The green part
    // follows the pulse, which swings the box between red and yellow tones.
    recomp::call(set_current_dialogue_background_colour, rdram, ctx, box, 255, p, 0, alpha);
    const int32_t option = s32(rdram, menu_option_count);
    // The adventure choice shows at option -1, before the other rows exist, and again on the
    // trophy column's last step once adventure two is unlocked.
    if (option == -1 || (option == 2 && k == trophy_column && adventure_two(rdram, ctx))) {
        adventure_box(rdram, ctx, alpha, p);
    }
    if (k < trophy_column) {
        draw_records(rdram, ctx, level, recomp::read_s8(rdram, menu_player_vehicle), y0, alpha);
    }
    if (option != -1) {
        option_rows(rdram, ctx, level, allowed, p);
    }
    if (k < trophy_column) {
        const uint32_t status = course_status(rdram, ctx, level);
        const bool all = adventure_two(rdram, ctx);
        const int32_t second = s32(rdram, menu_second_adventure);
        // The second adventure uses its own element, shifted 2 units to the right: the marks stand
        // at -128 and 120 for the first adventure, and at -126 and 122 for the second.
        const int32_t n = second != 0 ? 12 : 11;
        recomp::call(sprite_opaque, rdram, ctx, 0);
        // With adventure two unlocked both marks are drawn whatever the level's status says.
        if ((status & status_won) != 0 || all) {
            place_element(rdram, n, static_cast<float>(2 * second - 128), 42.0f);
            render_element(rdram, ctx, n);
        }
        if ((status & status_won_again) != 0 || all) {
            place_element(rdram, n, static_cast<float>(2 * second + 120), 42.0f);
            render_element(rdram, ctx, n);
        }
        recomp::call(sprite_opaque, rdram, ctx, 1);
    }
    if (players(rdram) == 1 && option >= 0 && recomp::call<int32_t>(trackmenu_staff_beaten, rdram, ctx, level) >= 0) {
        images(rdram, ctx, trackmenu_staff_mark, 204, y0 + 122);
        recomp::call(rendermode_reset, rdram, ctx, menu_dlist);
    }
    // The confirm text belongs to the last step. That is option 2, but with a racer count to pick
    // option 2 is the picking itself and confirming moves to 3.
    if (option == (racer_mode(rdram) ? 3 : 2) && k != extra_column) {
        recomp::call(set_text_font, rdram, ctx, 2);
        text_colour(rdram, ctx, 255, 255, 255, 0, alpha);
        // The trophy column's text sits 24 units lower than that of the race columns.
        text(rdram, ctx, 160, y0 + 172 + (k == trophy_column ? 24 : 0), trackmenu_confirm_text, align_centre);
    }
    // Back to full opacity, so that later menu drawing does not inherit this screen's fade.
    put(rdram, menu_text_alpha, 255);
}
