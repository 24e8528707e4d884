// The front end for tests: the menu text of the ROM (asset table 9: the text count N and
// the starts of the language blocks, stored in the order of languages 0, 2, 1 and 3,
// then the end; section 8: the blocks, each N offsets from its start, -1 for a missing
// text, then the texts), the menu asset table (section 18: one kind code per menu asset,
// ended by -1), the menu image defaults of the game's data, scripted controllers, reads
// of the menu input words and a runner that calls menu_loop frame by frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recomp.h"
#include "test_support/game_rom.h"

namespace test_support {

using MenuTexts = std::vector<std::optional<std::string>>; // nullopt: missing in the language

// One language block: N offsets, then the texts, each ended by a zero byte.
Bytes menu_text_block(const MenuTexts& texts);
// Sections 8 and 9 for languages 0-3; N is the size of the longest list.
void add_menu_text(GameRomBuilder& rom, const std::array<MenuTexts, 4>& languages);
// Section 18: the codes, then -1.
Bytes menu_asset_codes(const std::vector<uint16_t>& codes);

struct MenuImagePlan {
    int16_t rot_y = 0, rot_x = 0, rot_z = 0;
    int16_t asset = 0;
    float scale = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    int16_t frame = 0;
    int8_t anim_frame = 0;
};
// Record n of the game's menu image defaults.
void write_menu_image_default(uint8_t* rdram, uint32_t n, const MenuImagePlan& plan);

struct PadState {
    uint16_t buttons = 0;
    int8_t x = 0, y = 0; // raw stick values: 43 clamps to 35, 78 to 70
};
// The four players on ports 0-3 with these pads.
void set_pads(uint8_t* rdram, const std::array<PadState, 4>& pads);

// What menu_input left for entry e (players 0-3, 4 the taking part players together).
struct MenuInputEntry {
    uint32_t pressed = 0;
    uint32_t held_prev = 0;
    int16_t stick_x = 0, stick_y = 0;
    bool operator==(const MenuInputEntry&) const = default;
};
MenuInputEntry menu_input_entry(const uint8_t* rdram, uint32_t e);

// The game loop's side of the menu mode: four graphics write pointers at `cursors`
// (display list, matrices, vertices, triangles, one word each) and menu_loop called
// with their addresses once per frame.
class MenuRunner {
public:
    static constexpr uint32_t default_cursors = 0x80470000;
    static constexpr uint32_t default_dlist = 0x80470100;
    static constexpr uint32_t default_matrices = 0x80474000;
    static constexpr uint32_t default_vertices = 0x80478000;
    static constexpr uint32_t default_triangles = 0x8047C000;

    MenuRunner(uint8_t* rdram, recomp_context* ctx, uint32_t cursors = default_cursors);
    // Sets the pads, runs one frame; returns the menu's result.
    int32_t frame(const std::array<PadState, 4>& pads = {}, int32_t delta = 1);
    uint32_t cursor(uint32_t k) const; // the game loop's pointer k after the last frame
    uint32_t cursor_address(uint32_t k) const { return cursors_ + 4 * k; }

private:
    uint8_t* rdram_;
    recomp_context* ctx_;
    uint32_t cursors_;
};

} // namespace test_support
