// RDRAM for the font, dialogue-box and game-text tests: a 320 x 240 NTSC framebuffer,
// the game data the text code reads (place values, frame bands), two fonts over two
// glyph textures loaded by load_fonts, the game texts a test gives, a display list, and the recording fakes of the
// menu, racer and game-flow calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/display_list.h"
#include "test_support/rom_data.h"
#include "test_support/text_assets.h"

namespace text_test {

using test_support::Command;

namespace db = game::records::dialogue_box;
namespace ln = game::records::dialogue_text_line;

// Font 0: glyphs A (texture 0, advance 8), B (texture 1, advance 6), C (texture 0,
// advance 5) and 2 (texture 1, advance 7, texels from column 16), line height 12, space 4, tab 16. Font 1: a fixed
// advance of 10, no tab width, and an A whose texture index lies past its one texture (so A has no texture).
inline std::vector<test_support::FontPlan> standard_fonts() {
    test_support::FontPlan first;
    first.texture_ids = {0, 1};
    first.glyphs = {{'A', 0, 8, 0, 0, 1, 2, 8, 8},
                    {'B', 1, 6, 1, 2, 0, 0, 6, 8},
                    {'C', 0, 5, 0, 0, 8, 0, 5, 8},
                    {'2', 1, 7, 0, 0, 16, 0, 7, 8}};
    test_support::FontPlan second;
    second.fixed_advance = 10;
    second.tab_width = 0;
    second.texture_ids = {0};
    second.glyphs = {{'A', 1, 8, 0, 0, 0, 0, 8, 8}};
    return {first, second};
}

// A texture rectangle: (ulx, uly, lrx, lry) in quarter pixels, then s, t.
struct Rect {
    uint32_t ulx, uly, lrx, lry, s, t;
    bool operator==(const Rect&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "{" << r.ulx << ", " << r.uly << ", " << r.lrx << ", " << r.lry << " / " << r.s << ", " << r.t << "}";
}

class TextTest : public game_test::FakeCallsTest {
protected:
    static constexpr uint32_t strings = 0x80470000; // test-owned strings
    static constexpr uint32_t scratch = 0x80478000;

    explicit TextTest(const std::vector<test_support::FontPlan>& fonts = standard_fonts(),
                      const test_support::TextTablePlan& texts = {}) {
        test_support::TextureRomPlan textures;
        textures.textures_2d = {test_support::build_texture({}), test_support::build_texture({})};
        test_support::bring_up_fonts(rdram(), ctx(), fonts, textures, texts);
        recomp::write_s32(rdram(), game::data::tv_type, 1);
        recomp::write_u32(rdram(), game::data::fb_current_slot, 0);
        recomp::write_u32(rdram(), game::data::fb_widths, 320);
        recomp::write_u32(rdram(), game::data::fb_heights, 240);
        test_support::RomData data(rdram());
        data.words(game::data::place_values, {1000000000, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10});
        // One band filling the box between its edges, then the end.
        data.bytes(game::data::frame_bands, {2, 0, 2, 1, 0xFE, 0xFF});
        call(load_fonts);
    }

    uint32_t box(int32_t n) const {
        return recomp::read_u32(rdram(), game::data::dialogue_boxes) + db::size * static_cast<uint32_t>(n);
    }
    uint32_t font(int32_t n) const {
        return recomp::read_u32(rdram(), game::data::fonts) + game::records::font::size * static_cast<uint32_t>(n);
    }
    // A zero-terminated string placed in test memory.
    uint32_t text(const std::string& s, uint32_t at = strings) {
        recomp::copy_to_rdram(rdram(), at, s.c_str(), s.size() + 1);
        return at;
    }
    std::string read_string(uint32_t at) const { return recomp::read_console_string(rdram(), at).value_or("?"); }

    // The lines of a box in list order, by their texts.
    std::vector<std::string> line_texts(int32_t n) const {
        std::vector<std::string> out;
        for (uint32_t l = recomp::read_u32(rdram(), box(n) + db::lines); l != 0 && out.size() < 70;
             l = recomp::read_u32(rdram(), l + ln::next)) {
            out.push_back(read_string(recomp::read_u32(rdram(), l + ln::text)));
        }
        return out;
    }

    // Texture rectangles of the list, with their texture starts.
    std::vector<Rect> glyph_rects() const {
        std::vector<Rect> out;
        const auto list = gfx_.commands();
        for (size_t k = 0; k + 1 < list.size(); ++k) {
            if ((list[k].w0 >> 24) == 0xE4) {
                out.push_back({list[k].w1 >> 12 & 0xFFF, list[k].w1 & 0xFFF, list[k].w0 >> 12 & 0xFFF,
                               list[k].w0 & 0xFFF, list[k + 1].w1 >> 16, list[k + 1].w1 & 0xFFFF});
            }
        }
        return out;
    }
    std::vector<Command> with_opcode(uint32_t opcode) const {
        std::vector<Command> out;
        for (const Command& c : gfx_.commands()) {
            if ((c.w0 >> 24) == opcode) {
                out.push_back(c);
            }
        }
        return out;
    }

    test_support::DisplayListCapture gfx_{rdram()};
};

} // namespace text_test
