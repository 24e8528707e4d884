// The menu drawing kit under test: real RDRAM and pool, the menu frame's display list
// captured, the drawing, text, sound, input and asset routines of the other modules
// wrapped at link time and recorded (the render-mode reset is recorded and then run),
// and the slots of the pak services, the file deletion and the menu level load pointed
// at recording fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/display_list.h"
#include "test_support/rdram_fixture.h"

// (name, arguments) of the routines faked in this binary (see CMakeLists.txt).
#define QMR_MENU_KIT_FAKES(X)                                                                                          \
    X(menu_element_render, 1)                                                                                          \
    X(cam_set_sprite_anim_mode, 1)                                                                                     \
    X(sprite_opaque, 1)                                                                                                \
    X(mtx_ortho, 2)                                                                                                    \
    X(set_text_background_colour, 4)                                                                                   \
    X(set_text_colour, 5)                                                                                              \
    X(set_text_font, 1)                                                                                                \
    X(draw_text, 5)                                                                                                    \
    X(texrect_draw, 8)                                                                                                 \
    X(texrect_draw_scaled, 8)                                                                                          \
    X(sound_play, 2)                                                                                                   \
    X(input_pressed, 1)                                                                                                \
    X(input_clamp_stick_x, 1)                                                                                          \
    X(load_menu_text, 1)                                                                                               \
    X(load_font, 1)                                                                                                    \
    X(unload_font, 1)                                                                                                  \
    X(transition_begin, 1)                                                                                             \
    X(check_fadeout_transition, 0)                                                                                     \
    X(bgdraw_primcolour, 3)                                                                                            \
    X(menu_assetgroup_load, 1)                                                                                         \
    X(menu_assetgroup_free, 1)                                                                                         \
    X(menu_asset_load, 1)                                                                                              \
    X(menu_asset_free, 1)                                                                                              \
    X(menu_init_arrow_textures, 0)                                                                                     \
    X(rumble_enable, 1)                                                                                                \
    X(dialogue_clear, 1)                                                                                               \
    X(set_current_dialogue_box_coords, 5)                                                                              \
    X(set_current_dialogue_background_colour, 5)                                                                       \
    X(set_current_text_colour, 6)                                                                                      \
    X(set_current_text_background_colour, 5)                                                                           \
    X(set_dialogue_font, 2)                                                                                            \
    X(render_dialogue_text, 6)                                                                                         \
    X(render_dialogue_box, 4)                                                                                          \
    X(set_kerning, 1)                                                                                                  \
    X(menu_init, 1)                                                                                                    \
    X(get_settings, 0)                                                                                                 \
    X(level_count, 2)                                                                                                  \
    X(load_level_for_menu, 3)

namespace menu_kit {

namespace m = game::data::menus;
using game_test::Call;
using test_support::Command;

// Where the fixture keeps its records.
constexpr uint32_t menu_images_at = 0x80500000; // 18 MenuImages
constexpr uint32_t text_table_at = 0x80501000;  // the menu text buffer's address words
constexpr uint32_t texts_at = 0x80700000;       // text n "is" at texts_at + 16 n
constexpr uint32_t menu_list_at = 0x80510000;   // the menu frame's display list
constexpr uint32_t dl_cursor_at = 0x80520000;   // a caller's own cursor
constexpr uint32_t dl_at = 0x80520010;

constexpr uint32_t text_address(int32_t n) { return texts_at + 16 * static_cast<uint32_t>(n); }

// One call of menu_element_render with the image's placement at that moment.
struct ElementDraw {
    int32_t image;
    float x, y;
    int32_t frame;
    uint32_t tint; // red, green, blue of menu_element_tint, then the opacity
    bool operator==(const ElementDraw&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ElementDraw& d);

// A note of a fake pak's listing; without a name the entry is empty (name address 0).
constexpr uint8_t no_note = 0xFF;
struct PakNote {
    std::optional<std::string> name;
    std::string ext;
    uint32_t bytes = 0;
    uint8_t type = no_note;
};

class MenuKitTest : public test_support::RdramTest {
protected:
    MenuKitTest();
    ~MenuKitTest() override;

    // Every recorded call, or those of one routine.
    const std::vector<Call>& calls() const { return log_.calls; }
    std::vector<Call> named(const std::string& name) const { return log_.named(name); }
    std::vector<std::string> names() const;
    void answer(const std::string& name, uint32_t value);
    // input_pressed answers these masks per player (index 0-3).
    void press(std::vector<uint32_t> masks);

    // The ids of the sounds played, in order.
    std::vector<uint32_t> sounds() const;
    // A 0-terminated string in console memory.
    void put_string(uint32_t at, const std::string& s);
    std::string get_string(uint32_t at) const;
    // Fills the arrays of a get_controller_pak_file_list call with `notes` (16 entries,
    // the rest empty); the names and extensions live in the fixture's memory.
    void list_pak_notes(recomp_context* ctx, const std::vector<PakNote>& notes);

    std::vector<Command> menu_commands() const { return menu_list_.commands(); }
    std::vector<Command> own_commands() const { return own_list_.commands(); }

    game_test::CallLog log_;
    std::vector<ElementDraw> element_draws_;
    std::vector<uint32_t> pressed_;
    test_support::DisplayListCapture menu_list_;
    test_support::DisplayListCapture own_list_;
};

// The two commands the render-mode reset appends.
std::vector<Command> reset_commands();

} // namespace menu_kit
